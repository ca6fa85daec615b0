// Back ends are set up on their first use: the library's start-up and loads of other formats
// leave them alone, and concurrent first uses set one up once. The heavy ones load their module
// (pixmora-pdf.so, pixmora-jpeg-ijg.so, pixmora-vision.so, ...) then, and not before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/metafile.h"
#include "codecs/extra/pdf_module.h"
#include "codecs/extra/pdf_render.h"
#include "codecs/extra/wic.h"
#include "codecs/jpeg_high_precision.h"
#include "components/effect_engine.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/url_download.h"
#include "io/detect.h"
#include "io/zip_archive.h"
#include "io/io_params.h"
#include "library/init.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/streams.h"
#include "support/memory_stream.h"
#include "processing/pixel_scramble.h"
#include "support/temp_files.h"
#include "support/wmf_records.h"

namespace {

// A one-page document poppler opens (it rebuilds the missing cross-reference table).
const std::string kOnePagePdf =
    "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
    "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 72 72]>> endobj\n"
    "trailer <</Root 1 0 R>>\n%%EOF\n";

// Plays Bytes (a metafile) at its own size over white: true when it comes out W x H with red at
// (RedX, RedY) and white at (2, 2).
bool PlaysRedOverWhite(const std::vector<uint8_t>& Bytes, int32_t W, int32_t H, int32_t RedX, int32_t RedY) {
  TMemoryStream s;
  pixtest::SetStreamBytes(s, Bytes);
  TVevozAdIO io;
  if (!io.ImportMetafile(&s, -1, -1, false, TColor(0xFFFFFF), true)) return false;
  TIEBitmap* b = io.IEBitmap();
  if (b->Width() != W || b->Height() != H) return false;
  const TRGB red = b->GetPixels_ie24RGB(RedX, RedY), white = b->GetPixels_ie24RGB(2, 2);
  return red.r > 200 && red.g < 60 && red.b < 60 && white == TRGB{255, 255, 255};
}

int32_t PdfPages() {
  TMemoryStream m;
  m.Write(kOnePagePdf.data(), int64_t(kOnePagePdf.size()));
  m.SetPosition(0);
  return IEPDFPageCount(&m, std::string());
}

// Frame 0 of a picture of tests/data/wic through the codec bridge, the content choosing the decoder.
bool BridgeDecode(const std::string& Name, TIEBitmap& B) {
  const pixtest::TBytes bytes =
      pixtest::ReadFileBytes(std::filesystem::path(PIXMORA_TESTS_DIR) / "data/wic" / Name);
  TMemoryStream m;
  pixtest::SetStreamBytes(m, bytes);
  TIOParams params;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  return !bytes.empty() && ReadWICStream(&m, 0, &B, &params, rec, false) && B.PixelFormat() == ie24RGB &&
         B.Width() == 12 && B.Height() == 8;
}

// The lossless WebP: red 20x, green 30y, blue 7x + 13y, alpha 90 in every third column from 0.
bool WebPDecodes() {
  TIEBitmap b;
  if (!BridgeDecode("gradient-12x8-alpha-lossless.webp", b) || !b.AlphaChannelOpt()) return false;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      if (static_cast<TRGB*>(b.GetScanLine(y))[x] !=
              TRGB{uint8_t(7 * x + 13 * y), uint8_t(30 * y), uint8_t(20 * x)} ||
          static_cast<uint8_t*>(b.AlphaChannelOpt()->GetScanLine(y))[x] != (x % 3 == 0 ? 90 : 255))
        return false;
  return true;
}

// The lossless HD Photo (orange at the top, navy at the bottom, every row one colour) written
// losslessly reads back as it was. HD Photo decodes in a helper process; its writer is what loads
// the module.
bool HDPhotoEncodes() {
  TIEBitmap b;
  if (!BridgeDecode("gradient-12x8-lossless.jxr", b)) return false;
  TMemoryStream written;
  TIOParams params;
  params.SetHDP_Lossless(true);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WriteWICStream(&written, iofHDP, &b, &params, rec);
  if (aborting || written.Size() == 0) return false;
  written.SetPosition(0);
  TIOParams back;
  b.FreeImage(true);
  if (!ReadWICStream(&written, 0, &b, &back, rec, false) || b.Width() != 12 || b.Height() != 8) return false;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      if (static_cast<TRGB*>(b.GetScanLine(y))[x] != static_cast<TRGB*>(b.GetScanLine(y))[0]) return false;
  return static_cast<TRGB*>(b.GetScanLine(0))[0] == TRGB{0, 165, 255} &&
         static_cast<TRGB*>(b.GetScanLine(7))[0] == TRGB{128, 0, 0};
}

// An 8 x 8 picture scrambled under a password changes, and scrambled again comes back.
bool ScrambleRoundTrips() {
  TIEBitmap b(8, 8, ie24RGB);
  uint8_t before[8][24];
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t i = 0; i < 24; ++i)
      before[y][i] = uint8_t(y * 24 + i);
    std::memcpy(b.GetScanLine(y), before[y], 24);
  }
  TIEScrambleKey key{};
  IEPasswordToKey("first use", key);
  _IEScrambleBitmap(&b, key, ieeaTEA, nullptr, nullptr);
  bool changed = false;
  for (int32_t y = 0; y < 8; ++y)
    changed |= std::memcmp(b.GetScanLine(y), before[y], 24) != 0;
  _IEScrambleBitmap(&b, key, ieeaTEA, nullptr, nullptr);
  for (int32_t y = 0; y < 8; ++y)
    if (std::memcmp(b.GetScanLine(y), before[y], 24) != 0) return false;
  return changed;
}

} // namespace

TEST(LazyBackEnds, StartUpAndOtherFormatsSetUpNoneTheFirstUseSetsUpItsOwn) {
  IEResetBackEndsForTesting();
  TIEBackEnd* pdf = IEFindBackEnd("PDF");
  ASSERT_NE(pdf, nullptr);
  ASSERT_NE(IEFindBackEnd("HEIF"), nullptr);
  EXPECT_EQ(IEFindBackEnd("no such back end"), nullptr);
  {
    TIEImagingLibraryScope library;
    pixtest::TTempDir dir;
    TVevozAdIO io;
    io.IEBitmap()->Allocate(16, 16, TColor(0x336699), 255);
    io.SaveToFile(dir.File("tiny.tif"));
    ASSERT_FALSE(io.Aborting());
    TVevozAdIO in;
    ASSERT_TRUE(in.LoadFromFile(dir.File("tiny.tif")));
    EXPECT_EQ(in.IEBitmap()->Width(), 16);
    EXPECT_EQ(IEBackEndsSetUp(), std::vector<std::string>());

    EXPECT_EQ(PdfPages(), 1);
    EXPECT_EQ(IEBackEndsSetUp(), std::vector<std::string>({"PDF"}));
    EXPECT_EQ(PdfPages(), 1);
    EXPECT_EQ(pdf->SetUpCount(), 1);
  }
}

TEST(LazyBackEnds, ConcurrentFirstUsesFromTwoJobsSetUpOnce) {
  TIEImagingLibraryScope library;
  for (int round = 0; round < 20; ++round) {
    IEResetBackEndsForTesting();
    std::latch go(2);
    int32_t pages[2] = {-1, -1};
    TIEJob jobs[2];
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(jobs[i].Start(iewcBackground, [&go, &pages, i] {
        go.arrive_and_wait();
        pages[i] = PdfPages();
      }));
    for (TIEJob& j : jobs) j.Wait();
    EXPECT_EQ(pages[0], 1);
    EXPECT_EQ(pages[1], 1);
    EXPECT_EQ(IEFindBackEnd("PDF")->SetUpCount(), 1) << "round " << round;
  }
}

TEST(LazyBackEnds, ASetUpThatRaisesRunsAgainOnTheNextUse) {
  static int calls = 0;
  static TIEBackEnd flaky("test: flaky", [] {
    if (++calls == 1) throw std::runtime_error("not yet");
  });
  calls = 0;
  IEResetBackEndsForTesting();
  EXPECT_THROW(flaky.Ensure(), std::runtime_error);
  EXPECT_FALSE(flaky.IsSetUp());
  EXPECT_EQ(flaky.SetUpCount(), 0);
  flaky.Ensure();
  flaky.Ensure();
  EXPECT_TRUE(flaky.IsSetUp());
  EXPECT_EQ(flaky.SetUpCount(), 1);
  EXPECT_EQ(calls, 2);
}

// Which modules are mapped is the process's state, and earlier cases of this executable load
// them: the case runs in a child process of its own, where only the library's start-up came first.
// Each back end is then first used by two executor jobs at once: its module loads, once, and the
// work goes through it; the other modules stay where they were.
TEST(BackEndModules, NoneIsLoadedBeforeItsFirstUseAndTwoFirstUsesLoadOneOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const pixtest::TBytes jpeg12 =
      pixtest::ReadFileBytes(std::filesystem::path(PIXMORA_TESTS_DIR) / "data/jpeg_high_precision/g12_extended.jpg");
  ASSERT_FALSE(jpeg12.empty());
  const std::filesystem::path archives = std::filesystem::path(PIXMORA_TESTS_DIR) / "data/archive";
  const pixtest::TBytes deflated = pixtest::ReadFileBytes(archives / "expected/b.png");
  ASSERT_FALSE(deflated.empty());
  const char* const names[] = {"pixmora-pdf.so",  "pixmora-heif.so",     "pixmora-url.so",
                               "pixmora-media.so", "pixmora-jpeg-ijg.so", "pixmora-vision.so",
                               "pixmora-archive.so", "pixmora-metafile.so", "pixmora-jpeg2000.so",
                               "pixmora-raw.so", "pixmora-webp.so", "pixmora-jxr.so", "pixmora-crypto.so"};
  constexpr int kPdf = 1, kJpeg = 1 << 4, kVision = 1 << 5, kArchive = 1 << 6, kMetafile = 1 << 7,
                kJpeg2000 = 1 << 8, kRaw = 1 << 9, kWebP = 1 << 10, kJxr = 1 << 11, kCrypto = 1 << 12;
  // A red rectangle over 20 .. 60 of a 100 x 100 WMF; one over (20, 10) .. (60, 40) of a 100 x 50
  // EMF (a red brush, no pen).
  const std::vector<uint8_t> wmf = pixtest::RedRectangleWmf(true);
  const std::vector<uint8_t> emf = pixtest::Emf(
      -1, {39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 20, 10, 60, 40});
  // A picture of the repository loaded whole through the image component.
  const auto load = [](const char* File, TIEBitmap& Into) {
    TVevozAdIO io;
    io.SetIEBitmap(&Into);
    return io.LoadFromFile((std::filesystem::path(PIXMORA_TESTS_DIR) / "data" / File).string()) &&
           !io.Aborting();
  };
  // A first use of a back end, true when its work came out right.
  const struct {
    const char* BackEnd;
    int Module;
    std::function<bool()> Use;
  } uses[] = {
      {"PDF", kPdf, [] { return PdfPages() == 1; }},
      {"JPEG IJG", kJpeg,
       [&jpeg12] {
         TIEJpegSamples s;
         std::string why;
         return IEDecodeJpegSamples(jpeg12.data(), jpeg12.size(), s, why) && s.Header.Precision == 12 &&
                s.Samples.size() == size_t(s.Header.Width) * size_t(s.Header.Height);
       }},
      {"Vision", kVision,
       [] {
         // A box blur of a black and white half: the edge comes out grey.
         TIEBitmap b(8, 8, ie24RGB);
         for (int32_t y = 0; y < 8; ++y)
           for (int32_t x = 0; x < 8; ++x) {
             const uint8_t v = x < 4 ? 0 : 255;
             static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{v, v, v};
           }
         if (!IEVisionSmoothing(&b, 4, 3)) return false;
         const uint8_t edge = static_cast<TRGB*>(b.GetScanLine(4))[4].g;
         return edge > 0 && edge < 255;
       }},
      {"Archive", kArchive,
       [&archives, &deflated] {
         // The list of a ZIP and one deflated item of it, byte for byte.
         TIEZipArchive z;
         TMemoryStream item;
         if (!z.OpenFile((archives / "pictures.zip").string(), "") || z.EntryCount() != 5 ||
             !z.ExtractToStream(z.IndexOfPath("photos/b.png"), &item, -1) || item.Size() != int64_t(deflated.size()))
           return false;
         return std::memcmp(item.Memory(), deflated.data(), deflated.size()) == 0;
       }},
      {"Metafile", kMetafile,
       [&wmf, &emf] { return PlaysRedOverWhite(wmf, 100, 100, 40, 40) && PlaysRedOverWhite(emf, 100, 50, 40, 25); }},
      {"JPEG 2000", kJpeg2000,
       [&load] {
         // Red, green and aqua spots as OpenJPEG's own decoder gives them.
         TIEBitmap b;
         if (!load("samples/jpeg2000/rgb_trns_ycbc.jp2", b) || b.Width() != 64 || b.Height() != 64 ||
             b.PixelFormat() != ie24RGB)
           return false;
         const TRGB red = b.GetPixels_ie24RGB(0, 0), green = b.GetPixels_ie24RGB(32, 16),
                    aqua = b.GetPixels_ie24RGB(10, 50);
         return red.r == 254 && red.g == 0 && green.g == 254 && green.r == 11 && aqua.b == 176 &&
                aqua.g == 255;
       }},
      {"Camera RAW", kRaw,
       [&load] {
         // The mosaic brightens from the top left to the bottom right.
         TIEBitmap b;
         if (!load("codecs/mosaic-64x48.dng", b) || b.Width() != 64 || b.Height() != 48 ||
             b.PixelFormat() != ie24RGB)
           return false;
         const uint8_t g0 = b.GetPixels_ie24RGB(0, 0).g, g1 = b.GetPixels_ie24RGB(32, 24).g,
                       g2 = b.GetPixels_ie24RGB(63, 47).g;
         return g0 < g1 && g1 < g2;
       }},
      {"WebP", kWebP, WebPDecodes},
      {"HD Photo", kJxr, HDPhotoEncodes},
      {"Crypto", kCrypto, ScrambleRoundTrips},
  };
  const auto run = [&]() -> int {
    int failed = 0;
    const auto check = [&failed](bool ok, int bit) {
      if (!ok) failed |= bit;
    };
    const auto loaded = [&names] {
      int mask = 0;
      for (size_t i = 0; i < std::size(names); ++i)
        if (IEBackEndModuleLoaded(names[i])) mask |= 1 << i;
      return mask;
    };
    for (const char* n : names) check(!IEFindBackEndModule(n).empty(), 1);
    check(loaded() == 0, 2);
    TIEImagingLibraryScope library;
    // The format registry offers HEIF on the module being there, without loading it.
    check(IEHEIFDecoderAvailable(), 4);
    pixtest::TTempDir dir;
    TVevozAdIO io;
    io.IEBitmap()->Allocate(16, 16, TColor(0x336699), 255);
    io.SaveToFile(dir.File("tiny.tif"));
    TVevozAdIO in;
    check(in.LoadFromFile(dir.File("tiny.tif")), 8);
    // An address that is no address fails before anything is loaded.
    TMemoryStream sink;
    std::string ext, why;
    check(!IEDownloadURLToStream("nothing", &sink, "", "", "", nullptr, nullptr, static_cast<bool*>(nullptr), ext,
                                 &why),
          16);
    // Metafiles are told by their content and their headers read by our own code.
    for (const std::vector<uint8_t>* m : {&wmf, &emf}) {
      TMemoryStream bytes;
      pixtest::SetStreamBytes(bytes, *m);
      check(FindFileFormatFromContent(&bytes) == (m == &wmf ? iofWMF : iofEMF), 2048);
      bytes.SetPosition(0);
      const TIEMetafile header(&bytes);
      check(header.Width() == 100 && header.Height() == (m == &wmf ? 100 : 50), 2048);
    }
    check(loaded() == 0, 32);

    int expected = 0;
    for (const auto& u : uses) {
      std::latch go(2);
      bool ok[2] = {false, false};
      TIEJob jobs[2];
      for (int i = 0; i < 2; ++i)
        check(jobs[i].Start(iewcBackground,
                            [&go, &ok, &u, i] {
                              go.arrive_and_wait();
                              ok[i] = u.Use();
                            }),
              64);
      for (TIEJob& j : jobs) j.Wait();
      expected |= u.Module;
      check(ok[0] && ok[1], 128);
      check(IEFindBackEnd(u.BackEnd) && IEFindBackEnd(u.BackEnd)->SetUpCount() == 1, 256);
      check(loaded() == expected, 512);
    }
    check(IEHEIFDecoderAvailable(), 1024);
    return failed;
  };
  // An exit status keeps 8 bits only: the failed checks are printed, the status says whether any.
  EXPECT_EXIT(
      {
        const int failed = run();
        if (failed) std::fprintf(stderr, "failed checks %#x\n", failed);
        _exit(failed ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(BackEndModules, AMissingOrForeignModuleIsAClearErrorNamingIt) {
  const struct {
    std::string FileName;
    uint32_t Version;
    std::string Says;
  } cases[] = {
      {"pixmora-none.so", 1, "pixmora-none.so is not installed beside the program"},
      // Only a file name is looked up, never a path.
      {"../pixmora-pdf.so", TIEPDFModule::kVersion, "../pixmora-pdf.so is not installed beside the program"},
      {"/usr/lib/pixmora-pdf.so", TIEPDFModule::kVersion, "is not installed beside the program"},
      {TIEPDFModule::kFileName, TIEPDFModule::kVersion + 1,
       "pixmora-pdf.so is not of this build of the program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FileName);
    try {
      IELoadBackEndModule(c.FileName, c.Version, sizeof(TIEPDFModule));
      ADD_FAILURE() << "loaded";
    } catch (const EIENotAvailable& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    }
  }
  // The module itself is there and whole.
  EXPECT_NE(&IEBackEndModuleTable<TIEPDFModule>(), nullptr);
  EXPECT_TRUE(IEBackEndModuleLoaded(TIEPDFModule::kFileName));
}
