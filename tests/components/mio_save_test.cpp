// Collections written as one multi-image file: GIF (checked with gifsicle), multi-page TIFF
// (tiffinfo), ICO (icotool), each read back equal; the choice of format by name, by the last file
// loaded and by the first image; and the collection's own Read and Write.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/file_types.h"
#include "io/multi_params.h"
#include "components/vevozad_io.h"
#include "mio_support.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace miotest {
namespace {

// Saves collections through TVevozAdMIO and through the collection's own Write, then reads the
// result back and compares images, parameters or the format found in the bytes. A component works
// on the images of the collection it was created over, so source and result are kept in separate
// collections. A stream has to be set back to the start of the document before it is loaded. The
// environment registered here starts the library before the first test runs, and Google Test owns
// the object from then on.
const auto* const kSaveTestCodecs = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

// Three images of different sizes and colours (few colours, so that every format keeps them).
void FillThree(TIECustomMultiBitmap& mb) {
  const TRGB colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    // The sides are 16, 32 and 48 pixels, so a width alone tells which image came back. Each
    // picture holds just white and one colour, in diagonal stripes.
    auto b = Picture(16 + 16 * i, 16 + 16 * i, [&](int32_t x, int32_t y) {
      return (x + y) % 3 == 0 ? TRGB{255, 255, 255} : colours[i];
    });
    mb.AppendImage(b.get());
  }
}

// Compares count, sizes and colours but not alpha. A failed ASSERT returns from this helper only,
// so the calling test carries on after it.
void ExpectEqualImages(TIECustomMultiBitmap& a, TIECustomMultiBitmap& b, const std::string& What) {
  ASSERT_EQ(a.Count(), b.Count()) << What;
  for (int32_t i = 0; i < a.Count(); ++i) {
    auto x = ImageOf(a, i), y = ImageOf(b, i);
    ASSERT_EQ(x->Width(), y->Width()) << What << " image " << i;
    ASSERT_EQ(x->Height(), y->Height()) << What << " image " << i;
    for (int32_t r = 0; r < x->Height(); ++r)
      for (int32_t c = 0; c < x->Width(); ++c) {
        // GetPixels gives a colour whatever the pixel format, so an image that comes back with a
        // palette can still equal its ie24RGB source.
        const TRGB p = x->GetPixels(c, r), q = y->GetPixels(c, r);
        ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b) << What << " image " << i << " at " << c << "," << r;
      }
  }
}

int32_t CountMatches(const std::string& Text, const std::string& Pattern) {
  const std::regex re(Pattern);
  // Counts matches that do not overlap; the default-constructed iterator marks the end. Pattern is
  // a regular expression, so a literal plus sign has to be escaped, as in the GIF case.
  return int32_t(std::distance(std::sregex_iterator(Text.begin(), Text.end(), re), std::sregex_iterator()));
}

TEST(MioSave, CollectionsGoOutAsOneFileAndComeBackEqual) {
  ASSERT_TRUE(pixtest::ToolAvailable("gifsicle", "gifsicle"));
  ASSERT_TRUE(pixtest::ToolAvailable("tiffinfo", "libtiff-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("icotool", "icoutils"));
  pixtest::TTempDir dir;
  TIEMultiBitmap src;
  FillThree(src);
  struct TCase {
    const char* Name;
    std::vector<std::string> Tool;
    std::string Pattern;  // what the tool prints once per image
    std::string Once;     // printed once per file
  } cases[] = {
      {"three.gif", {"gifsicle", "--info"}, R"(\+ image #)", "loop forever"},
      {"three.tif", {"tiffinfo"}, "TIFF Directory at offset", ""},
      {"three.ico", {"icotool", "-l"}, "--icon --index=", ""},
      {"three.dcx", {}, "", ""},
  };
  for (const TCase& c : cases) {
    const std::string file = dir.File(c.Name);
    // A new component for each format keeps the last file name and the abort state of one case out
    // of the next.
    auto out = TVevozAdMIO::CreateFromIEMBitmap(&src);
    out->SaveToFile(file);
    ASSERT_FALSE(out->Aborting()) << c.Name;
    // The DCX case names no tool, so reading the file back is its whole check.
    if (!c.Tool.empty()) {
      std::vector<std::string> args = c.Tool;
      args.push_back(file);
      const pixtest::TToolResult r = pixtest::RunTool(args);
      ASSERT_TRUE(pixtest::Succeeded(r)) << c.Name;
      // Both output streams are searched, because a match in either counts towards the three
      // images.
      EXPECT_EQ(CountMatches(r.Out + r.Err, c.Pattern), 3) << c.Name << ":\n" << r.Out;
      if (!c.Once.empty()) {
        EXPECT_NE(r.Out.find(c.Once), std::string::npos) << c.Name << ":\n" << r.Out;
      }
    }
    TIEMultiBitmap back;
    // The temporary component is gone after this statement, while the loaded images stay in back.
    ASSERT_TRUE(TVevozAdMIO::CreateFromIEMBitmap(&back)->LoadFromFile(file));
    ExpectEqualImages(src, back, c.Name);
  }
}

TEST(MioSave, IconEntriesKeepTheirSizesAndAlpha) {
  TIEMultiBitmap src;
  FillThree(src);
  // Graded transparency on the second image.
  TIEBitmap* b = src.GetTIEBitmap(1);
  // Image 1 is 32 pixels wide, so the largest alpha is 31 * 7 = 217 and the cast to uint8_t never
  // wraps.
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) b->AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 7));
  b->AlphaChannel()->SyncFull();
  // Ends the access opened by GetTIEBitmap(1) before the collection is saved.
  src.ReleaseBitmap(1, true);
  TMemoryStream s;
  auto out = TVevozAdMIO::CreateFromIEMBitmap(&src);
  out->SaveToStreamICO(&s);
  ASSERT_FALSE(out->Aborting());
  s.SetPosition(0);
  TIEMultiBitmap back;
  ASSERT_TRUE(TVevozAdMIO::CreateFromIEMBitmap(&back)->LoadFromStream(&s, iofUnknown));
  ASSERT_EQ(back.Count(), 3);
  auto second = ImageOf(back, 1);
  EXPECT_EQ(second->Width(), 32);
  // Alpha depends on the column alone: 10 * 7 = 70 in every row. An icon holding only a one-bit
  // mask could not give back this value.
  EXPECT_EQ(PixelAt(*second, 10, 3).a, 70);
  EXPECT_EQ(ImageOf(back, 2)->Width(), 48);
}

TEST(MioSave, FormatComesFromTheNameTheLastFileOrTheFirstImage) {
  pixtest::TTempDir dir;
  TIEMultiBitmap src;
  FillThree(src);
  const std::string gif = dir.File("first.gif");
  {
    auto out = TVevozAdMIO::CreateFromIEMBitmap(&src);
    out->SaveToFile(gif);
    ASSERT_FALSE(out->Aborting());
  }
  struct TCase {
    const char* Name;
    bool LoadGifFirst;      // LastFilename names a GIF
    int32_t FirstFileType;  // the first image's parameters
    int32_t Expected;       // iofUnknown: nothing written
  } cases[] = {
      {"a.png", false, iofUnknown, iofUnknown},   // a format without a multi-image writer
      {"b.gif", false, iofUnknown, iofGIF},
      {"c.zzq", true, iofUnknown, iofGIF},    // the last file's format
      {"d.zzq", false, iofDCX, iofDCX}, // the first image's format
      {"e.zzq", false, iofPNG, iofTIFF},   // that one cannot be saved: TIFF
      {"f.zzq", false, iofUnknown, iofTIFF},
  };
  for (const TCase& c : cases) {
    TIEMultiBitmap mb;
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
    // Only a load gives the component a last file name. The other cases fill the collection
    // directly, so the name or the first image's file type has to decide.
    if (c.LoadGifFirst) {
      ASSERT_TRUE(mio->LoadFromFile(gif));
    } else {
      FillThree(mb);
      mb.GetParams(0)->SetFileType(c.FirstFileType);
    }
    const std::string file = dir.File(c.Name);
    mio->SaveToFile(file);
    EXPECT_EQ(mio->Aborting(), c.Expected == iofUnknown) << c.Name;
    EXPECT_EQ(std::filesystem::exists(file), c.Expected != iofUnknown) << c.Name;
    if (c.Expected != iofUnknown) {
      // The .zzq names say nothing about the format, so this shows what was really written.
      EXPECT_EQ(FindFileFormat(file, 0), c.Expected) << c.Name;
    }
  }
  // A stream takes the format of the last file loaded.
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  ASSERT_TRUE(mio->LoadFromFile(gif));
  TMemoryStream s;
  // iofUnknown leaves the choice to the component, which has just loaded a GIF.
  mio->SaveToStream(&s, iofUnknown, true);  // SelectedOnly without a view: every image
  s.SetPosition(0);
  EXPECT_EQ(FindFileFormatFromContent(&s), iofGIF);
  TIEMultiBitmap back;
  ASSERT_TRUE(LoadBytes(back, std::vector<uint8_t>(static_cast<const uint8_t*>(s.Memory()),
                                                    static_cast<const uint8_t*>(s.Memory()) + s.Size()),
                        iofUnknown));
  EXPECT_EQ(back.Count(), 3);
  // An empty name writes nothing.
  mio->SaveToFile("  ");
  EXPECT_TRUE(mio->Aborting());
}

TEST(MioSave, FailedSaveKeepsTheOldFile) {
  pixtest::TTempDir dir;
  const std::string file = dir.File("keep.dcm");
  ASSERT_TRUE(pixtest::WriteFileText(file, "old"));
  TIEMultiBitmap mb;
  // An 8-bit palette image is what the DICOM save refuses here. The error must come before the
  // existing file is emptied or replaced, or the text "old" would be lost.
  mb.AppendImage(4, 4, ie8p);
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  // Message returns "(no exception)" when nothing is thrown, so a save that wrongly succeeds fails
  // this comparison too.
  EXPECT_EQ(Message([&] { mio->SaveToFile(file); }), "Unsupported pixel format");
  EXPECT_EQ(pixtest::ReadFileText(file), "old");
  // An empty collection writes nothing either.
  TIEMultiBitmap empty;
  auto none = TVevozAdMIO::CreateFromIEMBitmap(&empty);
  int32_t finished = 0;
  none->OnFinishWork = [&](TObject*) { ++finished; };
  none->SaveToFile(dir.File("none.tif"));
  // OnFinishWork has to come exactly once even though there was nothing to save, so that a caller
  // waiting for the end is still told.
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.tif")));
}

TEST(MioSave, StreamsKeepWhatStandsBeforeTheDocument) {
  // The page structures start where the stream stands, not at position 0.
  TIEMultiBitmap src;
  FillThree(src);
  for (int32_t id : {iofTIFF, iofGIF, iofICO, iofDCX, iofDICOM}) {
    TMemoryStream s;
    // Writing six bytes leaves the position at 6, which is where the save then begins.
    s.Write("prefix", 6);
    auto out = TVevozAdMIO::CreateFromIEMBitmap(&src);
    // DICOM states one row and column count for all frames of a file, so it gets three equal 8 x 8
    // grey images instead of the differing sizes in src.
    if (id == iofDICOM) {
      TIEMultiBitmap grey;
      for (int i = 0; i < 3; ++i) grey.AppendImage(8, 8, ie8g);
      TVevozAdMIO::CreateFromIEMBitmap(&grey)->SaveToStream(&s, id);
      s.SetPosition(6);
      TIEMultiBitmap back;
      ASSERT_TRUE(TVevozAdMIO::CreateFromIEMBitmap(&back)->LoadFromStream(&s, id)) << id;
      EXPECT_EQ(back.Count(), 3) << id;
      continue;
    }
    out->SaveToStream(&s, id);
    ASSERT_FALSE(out->Aborting()) << id;
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 6), "prefix") << id;
    // Loading from 6 fails if the writer stored page offsets that the reader resolves from a
    // different base.
    s.SetPosition(6);
    TIEMultiBitmap back;
    ASSERT_TRUE(TVevozAdMIO::CreateFromIEMBitmap(&back)->LoadFromStream(&s, id)) << id;
    ExpectEqualImages(src, back, "id " + std::to_string(id));
  }
}

TEST(MioSave, CollectionReadsAndWritesDocuments) {
  pixtest::TTempDir dir;
  TIEMultiBitmap src;
  FillThree(src);
  const std::string file = dir.File("doc.tif");
  EXPECT_TRUE(src.Write(file));
  TIEMultiBitmap back;
  TIOMultiParams params;
  EXPECT_TRUE(back.Read(file, &params));
  ExpectEqualImages(src, back, "Read");
  ASSERT_EQ(params.Count(), 3);
  // Reading fills one parameter record per image; the third image is 16 + 16 * 2 = 48 wide.
  EXPECT_EQ(params.GetParams(2)->Width(), 48);
  TIEMultiBitmap fromFile(file);
  EXPECT_EQ(fromFile.Count(), 3);
  // Streams and buffers.
  TMemoryStream s;
  EXPECT_TRUE(src.Write(&s, iofGIF));
  TIEMultiBitmap fromStream;
  s.SetPosition(0);
  EXPECT_TRUE(fromStream.Read(&s));
  ExpectEqualImages(src, fromStream, "Read stream");
  TIEMultiBitmap fromBuffer;
  // Reads the GIF bytes straight from the memory of s, which must stay alive and unchanged during
  // the call.
  EXPECT_TRUE(fromBuffer.Read(s.Memory(), int32_t(s.Size()), 2));
  EXPECT_EQ(fromBuffer.Count(), 3);
  // Given parameters choose how the images are written.
  TIOMultiParams lzw;
  lzw.Allocate(3);
  for (int32_t i = 0; i < 3; ++i) lzw.GetParams(i)->SetTIFF_Compression(ioTIFF_LZW);
  EXPECT_TRUE(src.Write(dir.File("lzw.tif"), &lzw));
  // Writing with parameters from outside must leave the collection with one record per image.
  EXPECT_EQ(src.ParamsList()->Count(), 3);
  TIOMultiParams read;
  EXPECT_TRUE(read.Read(dir.File("lzw.tif"), 0));
  // Looks at the second image, since a writer that applied only the first record would pass a
  // check of image 0.
  EXPECT_EQ(read.GetParams(1)->TIFF_Compression(), ioTIFF_LZW);
  // Nothing readable.
  TIEMultiBitmap bad;
  // Both failures are reported as false; an exception would fail the test.
  EXPECT_FALSE(bad.Read(dir.File("missing.zzq")));
  EXPECT_FALSE(bad.Write(dir.File("x.png")));
}

} // namespace
} // namespace miotest
