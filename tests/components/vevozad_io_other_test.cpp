// TVevozAdIO's icon saving (checked with icotool), HD Photo (checked with JxrDecApp), images from
// program resources, replacing a TIFF page and the print log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/pe_builder.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

// Each test here drives a TVevozAdIO attached to the fixture's bitmap: Fill gives that bitmap a
// size, format and pattern, the component writes it out, and the result is checked by an outside
// tool or by loading it into a second component with its own bitmap. The print log test needs no
// picture and uses the static log members alone. Parameters set on the fixture's component stay in
// force for the rest of a test, and streams are rewound before they are read or edited.
class VevozAdIOOther : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTemp.Ok());
    fTemp.UseAsConfigHome();
    pixtest::UseCodecs();
    // Attached once by pointer, so a later Fill changes what the next save writes without
    // attaching again.
    fIO.SetIEBitmap(&fBitmap);
  }
  // A bitmap of the format whose rows differ.
  void Fill(int32_t W, int32_t H, TIEPixelFormat Format) {
    fBitmap.Allocate(W, H, Format);
    for (int32_t y = 0; y < H; ++y) {
      auto* row = static_cast<uint8_t*>(fBitmap.GetScanLine(y));
      // The cast wraps modulo 256: byte 50 of row 2 is 250 + 34 = 284, stored as 28. Adjacent rows
      // always differ by 17 at the same offset.
      for (int64_t i = 0; i < fBitmap.RowLen(); ++i) row[i] = uint8_t(i * 5 + y * 17);
    }
  }
  pixtest::TTempDir fTemp{"pixmora-io-other"};
  // Declared before fIO, so it is destroyed after the component that points to it.
  TIEBitmap fBitmap;
  TVevozAdIO fIO;
};

TEST_F(VevozAdIOOther, IconSizesListedOrTheBitmapsOwn) {
  ASSERT_TRUE(pixtest::ToolAvailable("icotool", "icoutils"));
  const struct {
    const char* Name;
    std::vector<TSize> Sizes;
    std::string Listing;
  } cases[] = {
      {"none", {}, "--icon --index=1 --width=20 --height=10 --bit-depth=24 --palette-size=0\n"},
      {"two", {{32, 32}, {16, 16}},
       "--icon --index=1 --width=32 --height=32 --bit-depth=24 --palette-size=0\n"
       "--icon --index=2 --width=16 --height=16 --bit-depth=24 --palette-size=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Fill(20, 10, ie8g);
    // Starts all zero, so entries past the listed ones stay 0 x 0; the "none" case leaves the
    // whole array that way.
    TIOICOSizes sizes{};
    TIOICOBitCount bits = fIO.Params()->ICO_BitCount();
    // The comma keeps both assignments in the loop body, pairing each size with a depth of 24.
    for (size_t i = 0; i < c.Sizes.size(); ++i) sizes[i] = c.Sizes[i], bits[i] = 24;
    fIO.Params()->SetICO_Sizes(sizes);
    fIO.Params()->SetICO_BitCount(bits);
    const std::string file = fTemp.File(std::string(c.Name) + ".ico");
    fIO.SaveToFile(file);
    ASSERT_FALSE(fIO.Aborting()) << fIO.LastError();
    const auto listing = pixtest::RunTool({"icotool", "-l", file});
    ASSERT_TRUE(pixtest::Succeeded(listing));
    EXPECT_EQ(listing.Out, c.Listing);
    EXPECT_EQ(fBitmap.PixelFormat(), ie8g); // written from a 24-bit copy
    if (c.Sizes.empty()) {
      // The save also puts the size it used, 20 x 10, into the first entry of the parameters.
      EXPECT_EQ(fIO.Params()->ICO_Sizes()[0], (TSize{20, 10}));
    }
  }
}

TEST_F(VevozAdIOOther, ResourceOfAProgramFileLoads) {
  Fill(7, 5, ie24RGB);
  TMemoryStream png;
  fIO.SaveToStream(&png, iofPNG);
  const auto* p = static_cast<const uint8_t*>(png.Memory());
  const pebuild::Bytes data(p, p + png.Size());
  using namespace pebuild;
  // The resource tree is nested as type "PNG", id 3000, language 1033.
  const PE pe = BuildPE(BuildResources({{Name(u"PNG"), {{Id(3000), {{1033, data}}}}}}, kRsrcRva), false);
  const std::string dll = fTemp.File("images.dll");
  pixtest::WriteFileBytes(dll, pe.file);
  TIEBitmap loaded;
  TVevozAdIO io;
  io.SetIEBitmap(&loaded);
  // The "#3000" form names a resource by its number, matching Id(3000) above.
  ASSERT_TRUE(io.LoadFromResource(dll, "PNG", "#3000", iofPNG));
  EXPECT_EQ(loaded.Width(), 7);
  EXPECT_EQ(loaded.Height(), 5);
  EXPECT_FALSE(io.Params()->IsResource());
  EXPECT_FALSE(io.LoadFromResource(dll, "PNG", "#3001", iofPNG));
  EXPECT_TRUE(io.Aborting());
}

TEST_F(VevozAdIOOther, ReplaceStreamTIFFSwapsOnePage) {
  TMemoryStream tiff;
  // Distinct widths identify the pages when they are read back.
  for (int32_t w : {4, 6, 8}) {
    Fill(w, 3, ie24RGB);
    fIO.Params()->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
    tiff.SetPosition(0);
    fIO.InsertToStreamTIFF(&tiff);
  }
  Fill(11, 3, ie24RGB);
  fIO.Params()->SetTIFF_ImageIndex(1);
  tiff.SetPosition(0);
  fIO.ReplaceStreamTIFF(&tiff);
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap page;
    TVevozAdIO reader;
    reader.SetIEBitmap(&page);
    reader.Params()->SetTIFF_ImageIndex(i);
    tiff.SetPosition(0);
    // A result of 3 for every page shows the replacement neither added nor dropped one.
    ASSERT_EQ(reader.LoadFromStreamTIFF(&tiff), 3) << i;
    widths.push_back(page.Width());
  }
  // Each page went in at index 0, so the file held 8, 6, 4 before the middle one was replaced.
  EXPECT_EQ(widths, (std::vector<int32_t>{8, 11, 4}));
}

TEST_F(VevozAdIOOther, PrintLogFileIsCreatedAndClosed) {
  const std::string first = fTemp.File("first.log"), second = fTemp.File("second.log");
  // Existing content must be gone afterwards: the final comparison expects only the new line.
  pixtest::WriteFileText(first, "old text");
  TVevozAdIO::SetPrintLogFile(first);
  EXPECT_EQ(TVevozAdIO::PrintLogFile(), first);
  TVevozAdIO::WritePrintLog("page 1");
  TVevozAdIO::SetPrintLogFile(second);
  TVevozAdIO::WritePrintLog("page 2");
  TVevozAdIO::SetPrintLogFile("");
  // Must reach neither file; the exact comparisons below would reveal it in either.
  TVevozAdIO::WritePrintLog("nowhere");
  EXPECT_EQ(TVevozAdIO::PrintLogFile(), "");
  EXPECT_EQ(pixtest::ReadFileText(first), "page 1\n");
  EXPECT_EQ(pixtest::ReadFileText(second), "page 2\n");
}

// The HD Photo members: a lossless file that JxrDecApp decodes to our pixels and that loads back
// the same, from a file and from a stream; content of another format fails as an HD Photo load.
TEST_F(VevozAdIOOther, HdPhotoMembersRoundTripAndOpenInJxrDecApp) {
  ASSERT_TRUE(pixtest::ToolAvailable("JxrDecApp", "libjxr-tools"));
  Fill(29, 13, ie24RGB);
  // Needed because the comparisons below accept no difference at all.
  fIO.Params()->SetHDP_Lossless(true);
  const std::string file = fTemp.File("photo.jxr"), decoded = fTemp.File("photo.pnm");
  fIO.SaveToFileHDP(file);
  ASSERT_FALSE(fIO.Aborting());
  EXPECT_EQ(fIO.Params()->FileType(), iofHDP);
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"JxrDecApp", "-i", file, "-o", decoded})));
  const pixtest::TPnmImage ref = pixtest::ReadPnmFile(decoded);
  ASSERT_TRUE(ref.Valid());
  ASSERT_EQ(ref.Width, 29);
  ASSERT_EQ(ref.Height, 13);
  // Returns the largest channel difference from the decoded picture, 0 meaning identical. It loops
  // over the reference's size.
  auto same = [&](TIEBitmap& B) {
    int32_t worst = 0;
    for (int32_t y = 0; y < ref.Height; ++y) {
      // Bitmap rows hold blue, green, red while the reference holds red first, hence 2 - c: for x
      // = 1, red (c = 0) is byte 5.
      const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
      for (int32_t x = 0; x < ref.Width; ++x)
        for (int32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(row[3 * x + 2 - c] - ref.At(x, y)[c]));
    }
    return worst;
  };
  EXPECT_EQ(same(fBitmap), 0);

  TIEBitmap fromFile;
  TVevozAdIO reader;
  reader.SetIEBitmap(&fromFile);
  ASSERT_TRUE(reader.LoadFromFileHDP(file));
  EXPECT_EQ(reader.Params()->FileType(), iofHDP);
  EXPECT_EQ(same(fromFile), 0);

  TMemoryStream ms;
  fIO.SaveToStreamHDP(&ms);
  ASSERT_FALSE(fIO.Aborting());
  ms.SetPosition(0);
  TIEBitmap fromStream;
  // A fresh bitmap, so pixels left from the file load cannot make the stream load pass.
  reader.SetIEBitmap(&fromStream);
  ASSERT_TRUE(reader.LoadFromStreamHDP(&ms));
  EXPECT_EQ(same(fromStream), 0);

  TMemoryStream png;
  fIO.SaveToStreamPNG(&png);
  png.SetPosition(0);
  EXPECT_FALSE(reader.LoadFromStreamHDP(&png));
  EXPECT_FALSE(reader.LastError().empty());
}

} // namespace
