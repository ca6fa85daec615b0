// Documents of many images loaded into a collection: TIFF pages (damaged ones with and without
// AllowMalformedPages), icons and cursors against icotool, DCX, DICOM series, where loaded images
// go and the general entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "codecs/extra/dicom.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "io/multi_params.h"
#include "components/vevozad_io.h"
#include "mio_support.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace miotest {
namespace {

const auto* const kLoadTestCodecs = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

TRGB Shade(int32_t i) { return TRGB{uint8_t(40 * i), uint8_t(200 - 30 * i), uint8_t(17 * i + 3)}; }

// A collection of Count images, image i (10 + i) x 8 of Shade(i) with a marker pixel.
void Fill(TIECustomMultiBitmap& mb, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    auto b = Solid(10 + i, 8, Shade(i));
    b->SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
    mb.AppendImage(b.get());
  }
}

// A TIFF of Pages pages by our writer (through the component's own writer).
std::vector<uint8_t> TIFFBytes(int32_t Pages) {
  TIEMultiBitmap mb;
  Fill(mb, Pages);
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  TMemoryStream s;
  mio->SaveToStreamTIFF(&s);
  EXPECT_FALSE(mio->Aborting());
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(m, m + s.Size());
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Breaks page Page of a little-endian TIFF: its compression becomes one no reader knows.
void BreakPage(std::vector<uint8_t>& b, int32_t Page) {
  size_t ifd = U32(b, 4);
  for (int32_t p = 0; p < Page; ++p) ifd = U32(b, ifd + 2 + size_t(U16(b, ifd)) * 12);
  const uint16_t n = U16(b, ifd);
  for (uint16_t e = 0; e < n; ++e) {
    const size_t at = ifd + 2 + size_t(e) * 12;
    if (U16(b, at) == 259) {
      b[at + 8] = 0x77;
      b[at + 9] = 0x77;
      return;
    }
  }
  ADD_FAILURE() << "no compression tag on page " << Page;
}

void ExpectShades(TIECustomMultiBitmap& mb, int32_t From, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    auto img = ImageOf(mb, From + i);
    EXPECT_EQ(img->Width(), 10 + i) << "image " << From + i;
    const TRGB c = PixelAt(*img, 5, 5).c;
    EXPECT_TRUE(c.r == Shade(i).r && c.g == Shade(i).g && c.b == Shade(i).b) << "image " << From + i;
  }
}

TEST(MioTiff, PagesLoadInOrderWithTheirParameters) {
  TIEMultiBitmap mb;
  ASSERT_TRUE(LoadBytes(mb, TIFFBytes(3), iofUnknown));
  ASSERT_EQ(mb.Count(), 3);
  ExpectShades(mb, 0, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mb.GetParams(i)->FileType(), iofTIFF);
    EXPECT_EQ(mb.GetParams(i)->ImageIndex(), i);
    EXPECT_EQ(mb.GetImageDelayTime(i), 100);
  }
  EXPECT_FALSE(mb.Modified());
}

TEST(MioTiff, DamagedPageEndsTheLoadUnlessMalformedPagesAreAllowed) {
  std::vector<uint8_t> bytes = TIFFBytes(3);
  BreakPage(bytes, 1);
  for (bool allow : {false, true}) {
    TIEMultiBitmap mb;
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
    mio->SetAllowMalformedPages(allow);
    TMemoryStream s;
    s.Write(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    EXPECT_EQ(mio->LoadFromStream(&s, iofTIFF), allow);
    EXPECT_EQ(mb.Count(), allow ? 3 : 1) << "allow " << allow;
    ExpectShades(mb, 0, 1);
    if (allow) {
      EXPECT_EQ(ImageOf(mb, 2)->Width(), 12);
    }
  }
}

TEST(MioTiff, LoadedImagesGoAfterTheOnesThere) {
  TIEMultiBitmap mb;
  Fill(mb, 2);
  ASSERT_TRUE(LoadBytes(mb, TIFFBytes(3), iofTIFF));
  ASSERT_EQ(mb.Count(), 5);
  ExpectShades(mb, 0, 2);
  ExpectShades(mb, 2, 3);
  EXPECT_EQ(mb.GetParams(4)->ImageIndex(), 4);
  EXPECT_EQ(mb.ParamsList()->Count(), 5);
}

// ---- Icons and cursors against icotool ----

struct TIcoEntry {
  int32_t W, H;
};

std::vector<TIcoEntry> IcotoolList(const std::string& File) {
  const pixtest::TToolResult r = pixtest::RunTool({"icotool", "-l", File});
  EXPECT_TRUE(pixtest::Succeeded(r));
  std::vector<TIcoEntry> out;
  const std::regex line(R"(--width=(\d+) --height=(\d+))");
  for (std::sregex_iterator it(r.Out.begin(), r.Out.end(), line), end; it != end; ++it)
    out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
  return out;
}

class MioIcons : public ::testing::TestWithParam<const char*> {};

TEST_P(MioIcons, EveryEntryLoadsAtTheSizeIcotoolLists) {
  ASSERT_TRUE(pixtest::ToolAvailable("icotool", "icoutils"));
  const std::string file = (kSamples / "ico" / GetParam()).string();
  const std::vector<TIcoEntry> ref = IcotoolList(file);
  ASSERT_FALSE(ref.empty());
  const bool cursor = file.size() > 4 && file.substr(file.size() - 4) == ".cur";
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  // Cursors are not offered by the format test but load by their id.
  ASSERT_TRUE(mio->LoadFromFile(file, cursor ? 7 : 6));
  ASSERT_EQ(mb.Count(), int32_t(ref.size()));
  for (int32_t i = 0; i < mb.Count(); ++i) {
    EXPECT_EQ(mb.GetImageWidth(i), ref[size_t(i)].W) << "entry " << i;
    EXPECT_EQ(mb.GetImageHeight(i), ref[size_t(i)].H) << "entry " << i;
    EXPECT_EQ(mb.GetParams(i)->FileType(), cursor ? 7 : 6);
  }
  EXPECT_EQ(mio->LastFilename(), file);
}

INSTANTIATE_TEST_SUITE_P(Samples, MioIcons,
                         ::testing::Values("twelvemonkeys/favicon.ico", "twelvemonkeys/joypad.ico",
                                           "twelvemonkeys/colors.ico", "pillow/python.ico",
                                           "image-rs/multiple_entries_with_different_bit_depth.ico",
                                           "twelvemonkeys/hand.cur", "twelvemonkeys/zoom.cur",
                                           "pillow/deerstalker.cur"));

// ---- DCX ----

TEST(MioDcx, ThreePagesGoOutAndComeBack) {
  TIEMultiBitmap src;
  Fill(src, 3);
  auto out = TVevozAdMIO::CreateFromIEMBitmap(&src);
  TMemoryStream s;
  out->SaveToStream(&s, iofDCX);
  ASSERT_FALSE(out->Aborting());
  s.SetPosition(0);
  EXPECT_EQ(GetDCXImageCount(&s), 3);
  TIEMultiBitmap back;
  auto in = TVevozAdMIO::CreateFromIEMBitmap(&back);
  ASSERT_TRUE(in->LoadFromStream(&s, iofUnknown));
  ASSERT_EQ(back.Count(), 3);
  ExpectShades(back, 0, 3);
  EXPECT_EQ(back.GetParams(2)->FileType(), iofDCX);
}

// ---- DICOM ----

// A 16-bit grey frame whose left half is Low and right half High.
std::unique_ptr<TIEBitmap> Grey16(int32_t w, int32_t h, uint16_t Low, uint16_t High) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie16g);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint16_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) row[x] = x < w / 2 ? Low : High;
  }
  return b;
}

TEST(MioDicom, SeriesUsesTheFirstFramesWindowAndDefaultDelay) {
  // Frame 0 spans 1000 .. 2000, frame 1 spans 0 .. 60000: a window taken from each frame's own
  // values would show 2000 differently in the two frames.
  TIEMultiBitmap src;
  src.AppendImage(Grey16(8, 4, 1000, 2000).get());
  src.AppendImage(Grey16(8, 4, 2000, 60000).get());
  auto out = TVevozAdMIO::CreateFromIEMBitmap(&src);
  TMemoryStream s;
  out->SaveToStreamDICOM(&s);
  ASSERT_FALSE(out->Aborting());
  s.SetPosition(0);
  ASSERT_EQ(GetDICOMImageCount(&s), 2);

  TIEMultiBitmap back;
  auto in = TVevozAdMIO::CreateFromIEMBitmap(&back);
  ASSERT_TRUE(in->LoadFromStream(&s, iofDICOM));
  ASSERT_EQ(back.Count(), 2);
  auto f0 = ImageOf(back, 0), f1 = ImageOf(back, 1);
  // The value 2000 is the right half of frame 0 and the left half of frame 1.
  const TRGB a = PixelAt(*f0, 6, 1).c, b = PixelAt(*f1, 1, 1).c;
  EXPECT_EQ(int(a.r), int(b.r));
  EXPECT_EQ(int(a.g), int(b.g));
  EXPECT_EQ(back.GetParams(0)->DICOM_WindowWidth(), back.GetParams(1)->DICOM_WindowWidth());
  EXPECT_EQ(back.GetParams(0)->DICOM_WindowCenter(), back.GetParams(1)->DICOM_WindowCenter());
  // No frame-time tag: 100 ms a frame.
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::isnan(back.GetParams(i)->DICOM_FrameTime()) || back.GetParams(i)->DICOM_FrameTime() <= 0);
    EXPECT_EQ(back.GetImageDelayTime(i), 100);
    EXPECT_EQ(back.GetParams(i)->FileType(), iofDICOM);
  }
}

TEST(MioDicom, MultiFrameSampleLoadsEveryFrame) {
  const std::string file = (kSamples / "dicom" / "SC_rgb_rle_2frame.dcm").string();
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  ASSERT_TRUE(mio->LoadFromFile(file, iofUnknown));
  ASSERT_EQ(mb.Count(), GetDICOMFileImageCount(file));
  ASSERT_EQ(mb.Count(), 2);
  // Each frame equals what the single-image component reads for that frame.
  for (int32_t i = 0; i < 2; ++i) {
    TVevozAdIO io;
    io.Params()->SetImageIndex(i);
    ASSERT_TRUE(io.LoadFromFile(file, iofDICOM));
    auto img = ImageOf(mb, i);
    ASSERT_EQ(img->Width(), io.IEBitmap()->Width());
    for (int32_t y = 0; y < img->Height(); y += 7)
      for (int32_t x = 0; x < img->Width(); x += 5) {
        const TRGB p = img->GetPixels(x, y), q = io.IEBitmap()->GetPixels(x, y);
        ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b) << "frame " << i << " at " << x << "," << y;
      }
  }
}

TEST(MioDicom, SavingRefusesFramesItCannotWrite) {
  TIEMultiBitmap palette;
  palette.AppendImage(Solid(4, 4, TRGB{1, 2, 3}).get());
  palette.AppendImage(4, 4, ie8p);
  TIEMultiBitmap sizes;
  sizes.AppendImage(Solid(4, 4, TRGB{1, 2, 3}).get());
  sizes.AppendImage(Solid(4, 4, TRGB{1, 2, 3}).get());
  sizes.AppendImage(Solid(5, 4, TRGB{1, 2, 3}).get());
  struct TCase {
    TIEMultiBitmap* MB;
    const char* Message;
  } cases[] = {{&palette, "Unsupported pixel format"}, {&sizes, "DICOM saving: Frame sizes do not match"}};
  for (const TCase& c : cases) {
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(c.MB);
    TMemoryStream s;
    EXPECT_EQ(Message([&] { mio->SaveToStreamDICOM(&s); }), c.Message);
    EXPECT_TRUE(mio->Aborting());
    EXPECT_EQ(mio->ProgressTask(), ietUnknown);
  }
}

// ---- General entry points ----

TEST(MioGeneral, NamesWithoutAFormatLoadNothing) {
  pixtest::TTempDir dir;
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  EXPECT_FALSE(mio->LoadFromFile(std::string(), false));
  EXPECT_TRUE(mio->Aborting());
  // An unknown extension is not opened at all: the file need not exist.
  EXPECT_FALSE(mio->LoadFromFile(dir.File("missing.zzq"), false));
  EXPECT_TRUE(mio->Aborting());
  // With bCheckUnknown the content decides.
  const std::string tif = dir.File("pages.zzq");
  ASSERT_TRUE(pixtest::WriteFileBytes(tif, TIFFBytes(2)));
  EXPECT_FALSE(mio->LoadFromFile(tif, false));
  EXPECT_TRUE(mio->LoadFromFile(tif, true));
  EXPECT_EQ(mb.Count(), 2);
  // Data that no test recognises change nothing.
  TIEMultiBitmap other;
  EXPECT_FALSE(LoadBytes(other, std::vector<uint8_t>(64, 0x11), iofUnknown));
  EXPECT_EQ(other.Count(), 0);
}

TEST(MioGeneral, FinishAndProgressEndEveryLoadAndAStopKeepsWhatWasLoaded) {
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  int32_t finished = 0;
  std::vector<int32_t> seen;
  mio->OnFinishWork = [&](TObject*) { ++finished; };
  mio->OnProgress = [&](TObject*, int32_t per) {
    seen.push_back(per);
    if (per == 0) mio->SetAborting(true);  // stop after the first page
  };
  TMemoryStream s;
  const std::vector<uint8_t> bytes = TIFFBytes(3);
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  EXPECT_FALSE(mio->LoadFromStream(&s, iofTIFF));
  EXPECT_EQ(mb.Count(), 1);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(mio->ProgressTask(), ietUnknown);
}

TEST(MioGeneral, FilesListLoadsEveryName) {
  pixtest::TTempDir dir;
  const std::string a = dir.File("a.png"), b = dir.File("b.bmp");
  for (const std::string& f : {a, b}) {
    TVevozAdIO io;
    io.IEBitmap()->Assign(Solid(3, 2, TRGB{9, 8, 7}).get());
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting());
  }
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  int32_t finished = 0;
  mio->OnFinishWork = [&](TObject*) { ++finished; };
  mio->LoadFromFiles(a + " | " + b + "|", false, false);
  ASSERT_EQ(mb.Count(), 2);
  EXPECT_EQ(mb.GetParams(0)->FileType(), ExtensionToFileType(a));
  EXPECT_EQ(mb.GetParams(1)->FileType(), ExtensionToFileType(b));
  EXPECT_GE(finished, 1);
}

TEST(MioGeneral, FormatTestsAndWhatIsNotBuiltYet) {
  EXPECT_TRUE(IEMIOCanLoadFileType(iofTIFF));
  EXPECT_TRUE(IEMIOCanLoadFileType(iofZIP));
  EXPECT_FALSE(IEMIOCanLoadFileType(iofCUR));  // cursors load by id but are not offered
  EXPECT_FALSE(IEMIOCanLoadFileType(iofHDP));
  EXPECT_TRUE(IEMIOCanSaveFileType(iofAVI));
  EXPECT_FALSE(IEMIOCanSaveFileType(iofCUR));

  TIEMultiBitmap mb;
  Fill(mb, 1);
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  TMemoryStream s;
  mio->SaveToStream(&s, iofAVI);  // AVI goes only to files
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(s.Size(), 0);

  pixtest::TTempDir dir;
  struct TCase {
    const char* What;
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      // Archives, PostScript and PDF are built: what cannot be read fails without raising.
      {"ZIP stream", [&] { mio->LoadFromStreamZIP(&s); }, "(no exception)"},
      {"ZIP file", [&] { mio->LoadFromFile(dir.File("a.zip"), iofZIP); }, "(no exception)"},
      {"ZIP extraction", [&] { mio->ExtractFromFileZIP(dir.File("a.zip"), 0, dir.Path(), false); }, "(no exception)"},
      {"PS", [&] { mio->SaveToStream(&s, iofPS); }, "(no exception)"},
      {"PDF writing", [&] { mio->SaveToStream(&s, iofPDF); }, "(no exception)"},
      {"PDF reading", [&] { mio->LoadFromStreamPDF(&s); }, "(no exception)"},
      // Media files are read through the media reader: a missing one just fails.
      {"media", [&] { mio->LoadFromMediaFile(dir.File("a.mp4")); }, "(no exception)"},
      // Addresses are downloaded now: one nobody answers fails without raising.
      {"URL", [&] { mio->LoadFromFile(std::string("http://127.0.0.1:1/a.gif")); }, "(no exception)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Message(c.Call), c.Message) << c.What;
  // AVI files are ours now: a missing one fails to load, and without a codec nothing is written
  // (the compression dialog answers "cancelled" without a widget application).
  EXPECT_FALSE(mio->LoadFromFile(dir.File("a.avi"), iofAVI));
  EXPECT_TRUE(mio->Aborting());
  mio->SaveToFile(dir.File("a.avi"));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(mb.Count(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.avi")));
}

TEST(MioGeneral, ComponentOwnsOrAttachesItsCollection) {
  TVevozAdMIO own;
  ASSERT_NE(own.IEMBitmap(), nullptr);
  EXPECT_EQ(own.ParamsCount(), 0);
  TIEMultiBitmap mb;
  Fill(mb, 2);
  own.SetAttachedIEMBitmap(&mb);
  EXPECT_EQ(own.IEMBitmap(), &mb);
  EXPECT_EQ(own.InsertPosition(), 2);
  EXPECT_EQ(own.ParamsCount(), 2);
  own.SetAttachedMView(nullptr);  // back to a collection of its own
  EXPECT_NE(own.IEMBitmap(), &mb);
  EXPECT_EQ(own.InsertPosition(), 0);
  own.SetIEMBitmap(nullptr);
  EXPECT_FALSE(own.LoadFromStreamTIFF(nullptr));
  EXPECT_EQ(own.GetParams(0), nullptr);
}

// ---- Parameters only ----

TEST(MioParams, EveryPageOfATiffFillsTheList) {
  const std::vector<uint8_t> bytes = TIFFBytes(3);
  pixtest::TTempDir dir;
  const std::string file = dir.File("three.tif");
  ASSERT_TRUE(pixtest::WriteFileBytes(file, bytes));
  auto check = [](TIOMultiParams* L, const char* What) {
    ASSERT_EQ(L->Count(), 3) << What;
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(L->GetParams(i)->Width(), 10 + i) << What;
      EXPECT_EQ(L->GetParams(i)->FileType(), iofTIFF) << What;
    }
  };
  TVevozAdMIO mio;
  EXPECT_TRUE(mio.ParamsFromFile(file, true));
  check(mio.ParamsList(), "ParamsFromFile");
  EXPECT_EQ(mio.IEMBitmap()->Count(), 0);  // no pixels were read

  TIOMultiParams list;
  EXPECT_TRUE(list.Read(file, iofUnknown));
  check(&list, "Read file");
  TIOMultiParams fromBuffer;
  EXPECT_TRUE(fromBuffer.Read(bytes.data(), int32_t(bytes.size()), iofTIFF));
  check(&fromBuffer, "Read buffer");
  TMemoryStream s;
  s.Write(bytes.data(), int64_t(bytes.size()));
  TIOMultiParams fromStream;
  EXPECT_TRUE(fromStream.Read(&s, iofUnknown));
  check(&fromStream, "Read stream");
}

TEST(MioParams, SingleImagesAndFailures) {
  pixtest::TTempDir dir;
  // A format whose reader reports no page count still has its one page.
  const std::string bmp = dir.File("one.bmp");
  TVevozAdIO io;
  io.IEBitmap()->Assign(Solid(5, 3, TRGB{1, 1, 1}).get());
  io.SaveToFile(bmp);
  TIOMultiParams list;
  EXPECT_TRUE(list.Read(bmp, true));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetParams(0)->Width(), 5);
  // Nothing readable: False, nothing in the list, no exception.
  TIOMultiParams none;
  EXPECT_FALSE(none.Read(dir.File("missing.tif"), iofUnknown));
  EXPECT_EQ(none.Count(), 0);
  const char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(none.Read(junk, 8, iofUnknown));
  EXPECT_FALSE(none.Read(nullptr, 0, iofUnknown));
}

} // namespace
} // namespace miotest
