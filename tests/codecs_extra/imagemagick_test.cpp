// The ImageMagick plug-in: its rows of the registry, reads against Pillow, the density keys,
// frames and page counts, names that are only names, the writer's conversions, and what is left
// when the library is missing. Skipped where ImageMagick 6 is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/imagemagick.h"
#include "codecs/extra/wic.h"
#include "core/dictionary.h"
#include "core/settings.h"
#include "extra_test_support.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"

using namespace extratest;

namespace {

class ImageMagickTest : public TExtraCodecTest {
protected:
  void SetUp() override {
    TExtraCodecTest::SetUp();
    fPlugIns = GetGlobalSettings()->ActivePlugIns();
    if (!TIEMiscPluginsImageMagick::IsAvailable(false)) GTEST_SKIP() << "ImageMagick 6 is not installed";
  }
  void TearDown() override {
    GetGlobalSettings()->SetActivePlugIns(fPlugIns);
    TExtraCodecTest::TearDown();
  }
  void Tool(const std::vector<std::string>& Args) { ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(Args))); }
  // Pillow's decode of a file as 8-bit RGB.
  TRefImage Pillow(const std::string& File) {
    const std::string out = File + ".pil.ppm";
    Tool({pixtest::ReferencePython(), "-c",
          "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('RGB').save(sys.argv[2])", File, out});
    return ParseRef(Bytes(out));
  }

  TIEPlugIns fPlugIns;
};

struct TRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
};

// Reads a file through a file stream, as loading from a file does.
std::unique_ptr<TRead> ReadFile(const std::string& Path, int32_t FileType = 0, int32_t Index = 0,
                                void (*Setup)(TIOParams&) = nullptr) {
  auto r = std::make_unique<TRead>();
  r->Params.SetFileType(FileType);
  r->Params.SetImageIndex(Index);
  if (Setup) Setup(r->Params);
  TFileStream fs(Path, fmOpenRead);
  TProgressRec rec;
  rec.Aborting = &r->Aborting;
  ImageMagickReadStream(&fs, &r->Bitmap, &r->Params, rec, false);
  return r;
}

// Largest sample difference between the bitmap (any format, compared as 24-bit RGB) and Ref.
int32_t MaxDiff(const TIEBitmap& B, const TRefImage& Ref) {
  if (!Ref.Valid() || B.Width() != Ref.Width || B.Height() != Ref.Height) return 1000;
  TIEBitmap rgb(const_cast<TIEBitmap*>(&B));
  if (rgb.PixelFormat() != ie24RGB) rgb.SetPixelFormat(ie24RGB);
  int32_t worst = 0;
  for (int32_t y = 0; y < Ref.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(rgb.GetScanLine(y));
    for (int32_t x = 0; x < Ref.Width; ++x)
      for (int32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(row[3 * x + 2 - c] - Ref.At(x, y, c)));
  }
  return worst;
}

std::vector<int32_t> RegisteredMagickIds() {
  std::vector<int32_t> ids;
  for (int32_t id = 8193; id <= 8224; ++id)
    if (IEFindFileFormatInfo(id)) ids.push_back(id);
  return ids;
}

// After the plug-in registered: HEIF and WebP files still load through the bridge's own rows (HEIF
// only where libheif has a decoder), and the plug-in's rows for the two formats are there besides.
void ExpectOwnHeifAndWebP() {
  const bool heif = IEHEIFDecoderAvailable();
  for (int32_t id : {iofWEBP, iofHEIF}) {
    SCOPED_TRACE(id);
    const TIEFileFormatInfo* row = IEFindFileFormatInfo(id);
    if (id == iofHEIF && !heif) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->ReadFunction && !IEHasPlaceholderReader(row));
  }
  EXPECT_NE(IEFindFileFormatInfo(iofMagickWEBP), nullptr);
  EXPECT_NE(IEFindFileFormatInfo(iofMagickHEIF), nullptr);
  EXPECT_EQ(ExtensionToFileType("x.webp"), iofWEBP);
  EXPECT_EQ(ExtensionToFileType("x.heic"), heif ? iofHEIF : iofMagickHEIF);
}

TEST_F(ImageMagickTest, RegistersTheTableWithDocumentsOnlyWhenAsked) {
  TIEGlobalSettings* s = GetGlobalSettings();
  struct TCase {
    bool GhostScript;
    bool PdfPlugIn;
    size_t Rows;
    bool Pdf, PostScript;
  } cases[] = {{false, true, 30, false, false}, {true, true, 31, false, true}, {true, false, 32, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.GhostScript << c.PdfPlugIn);
    RegisterFileFormats();
    IERegisterCodecs();
    s->SetActivePlugIns(c.PdfPlugIn ? TIEPlugIns{iepiPDFium} : TIEPlugIns());
    ASSERT_EQ(s->ActivePDFPlugIn(), c.PdfPlugIn ? iofPDF : iofUnknown);
    TIEMiscPluginsImageMagick::RegisterPlugin("", c.GhostScript);
    EXPECT_TRUE(s->ActivePlugIns().Contains(iepiImageMagick));
    EXPECT_EQ(RegisteredMagickIds().size(), c.Rows);
    EXPECT_EQ(IEFindFileFormatInfo(iofMagickPDF) != nullptr, c.Pdf);
    EXPECT_EQ(IEFindFileFormatInfo(8211) != nullptr, c.PostScript);
    // The bridge keeps its HEIF and WebP rows while it reads them (the plug-in's rows for them
    // are there too); the bridge's "other images" row comes.
    ExpectOwnHeifAndWebP();
    ASSERT_NE(IEFindFileFormatInfo(iofWIC), nullptr);
    EXPECT_FALSE(IEHasPlaceholderReader(IEFindFileFormatInfo(iofWIC)));
  }
  const TIEFileFormatInfo* json = IEFindFileFormatInfo(8218);
  ASSERT_NE(json, nullptr);
  EXPECT_TRUE(json->WriteFunction && !json->ReadFunction && !json->TryFunction);
  const TIEFileFormatInfo* fits = IEFindFileFormatInfo(8193);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(fits->FullName, "Flexible Image Transport System");
  EXPECT_EQ(fits->Extensions, "FITS;FTS");

  // The settings' plug-in registration, as the program asks for it at start-up, goes the same way
  // (without documents).
  RegisterFileFormats();
  IERegisterCodecs();
  s->SetActivePlugIns(TIEPlugIns());
  EXPECT_TRUE(s->RegisterPlugIns(TIEPlugIns{iepiVIZuz, iepiLanguages, iepiImageMagick, iepiSevenZip}, true)
                  .Contains(iepiImageMagick));
  EXPECT_EQ(RegisteredMagickIds().size(), 30u);
  ExpectOwnHeifAndWebP();
}

TEST_F(ImageMagickTest, ReadsAsPillowDoes) {
  // An X11 pixmap as Pillow reads them: one character a pixel, "#rrggbb" colours.
  const std::string xpm = "/* XPM */\nstatic char *p[] = {\n\"7 3 3 1\",\n\"a c #ff8000\",\n\"b c #102030\",\n"
                          "\"c c #ffffff\",\n\"abcabca\",\n\"bbbaccc\",\n\"cabacba\"\n};\n";
  pixtest::WriteFileText(Tmp("p.xpm"), xpm);
  struct TCase {
    const char* Name;
    int32_t FileType;
    std::vector<std::string> Make; // ImageMagick's convert arguments before the output name
    TIEPixelFormat Format;
    bool Inverted; // Pillow reads X11 bitmaps' set bits as white, X11 (and ImageMagick) as black
  } cases[] = {
      {"g.fits", 8193, {"-size", "16x256", "gradient:black-white", "-depth", "8"}, ie8g, false},
      {"c.sgi", 8220, {"-size", "23x12", "gradient:red-blue", "-depth", "8"}, ie24RGB, false},
      {"k.xbm", 8221, {"-size", "21x9", "pattern:gray25"}, ie1g, true},
      {"p.xpm", 8222, {}, ie24RGB, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Tmp(c.Name);
    if (!c.Make.empty()) {
      std::vector<std::string> args = {"convert"};
      args.insert(args.end(), c.Make.begin(), c.Make.end());
      args.push_back(path);
      Tool(args);
    }
    TRefImage ref = Pillow(path);
    if (c.Inverted)
      for (int32_t& v : ref.Px) v = 255 - v;
    auto r = ReadFile(path, c.FileType);
    ASSERT_FALSE(r->Aborting);
    EXPECT_EQ(r->Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(MaxDiff(r->Bitmap, ref), 0);
    EXPECT_EQ(r->Params.Width(), ref.Width);
    // The content test knows the format by its signature, and only for its own row.
    TFileStream fs(path, fmOpenRead);
    EXPECT_TRUE(ImageMagickTryStream(&fs, c.FileType));
    EXPECT_EQ(fs.Position(), 0);
    EXPECT_FALSE(ImageMagickTryStream(&fs, c.FileType == 8193 ? 8220 : 8193));
  }
}

// A row's file is read from its bytes as the library reads a file by its name: the bytes decide
// wherever they carry a signature the library knows, and the row tells the formats whose bytes
// carry none (of the table's rows the library reads here, AAI), which failed with "no decode
// delegate" when the bytes went alone.
TEST_F(ImageMagickTest, RowsTellFormatsTheBytesDoNot) {
  struct TCase {
    const char* Name;
    std::string Made; // ImageMagick's output, format prefix and all
    int32_t Row;
    int32_t W, H;
  } cases[] = {
      {"AAI through its row", "aai:" + Tmp("a.aai"), 8223, 8, 6},
      {"SGI through the row of RGB and SGI", "sgi:" + Tmp("s.rgb"), 8220, 8, 6},
      {"MIFF through the AAI row", "miff:" + Tmp("m.aai"), 8223, 8, 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tool({"convert", "-size", "8x6", "gradient:red-blue", c.Made});
    const std::string path = c.Made.substr(c.Made.find(':') + 1);
    auto r = ReadFile(path, c.Row);
    ASSERT_FALSE(r->Aborting);
    EXPECT_EQ(r->Bitmap.Width(), c.W);
    EXPECT_EQ(r->Bitmap.Height(), c.H);
    // Red at the top, blue at the bottom.
    EXPECT_GT(r->Bitmap.GetPixels(0, 0).r, 200);
    EXPECT_GT(r->Bitmap.GetPixels(0, c.H - 1).b, 200);
    // The parameters alone, as a preview reads them.
    TIOParams p;
    p.SetFileType(c.Row);
    TFileStream fs(path, fmOpenRead);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    ImageMagickReadStream(&fs, nullptr, &p, rec, true);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(p.Width(), c.W);
  }
}

TEST_F(ImageMagickTest, DensityComesFromTheKeysOrTheWantedSize) {
  // A 400 x 300 document the library reports at 72 DPI.
  const std::string svg = Tmp("d.svg");
  pixtest::WriteFileText(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
                              "<rect width=\"200\" height=\"300\" fill=\"red\"/></svg>");
  auto plain = ReadFile(svg, 8214);
  ASSERT_FALSE(plain->Aborting);
  ASSERT_EQ(plain->Bitmap.Width(), 400);
  ASSERT_EQ(plain->Bitmap.Height(), 300);
  auto byWidth = ReadFile(svg, 8214, 0, [](TIOParams& p) { p.Dict()->Insert("ImageMagick:Width", 800); });
  auto byScale = ReadFile(svg, 8214, 0, [](TIOParams& p) { p.Dict()->Insert("ImageMagick:Scale", 2); });
  auto inBox = ReadFile(svg, 8214, 0, [](TIOParams& p) {
    p.Dict()->Insert("ImageMagick:Width", 200);
    p.Dict()->Insert("ImageMagick:Height", 200);
    p.Dict()->Insert("ImageMagick:AspectRatio", 1);
  });
  auto noScale = ReadFile(svg, 8214, 0, [](TIOParams& p) { p.Dict()->Insert("ImageMagick:Scale", 0); });
  // The wanted width becomes a density (the height follows the aspect ratio), as does the scale.
  for (TRead* r : {byWidth.get(), byScale.get()}) {
    EXPECT_FALSE(r->Aborting);
    EXPECT_EQ(r->Bitmap.Width(), 800);
    EXPECT_EQ(r->Bitmap.Height(), 600);
  }
  EXPECT_EQ(inBox->Bitmap.Width(), 200);
  EXPECT_EQ(inBox->Bitmap.Height(), 150);
  EXPECT_EQ(noScale->Bitmap.Width(), 400);
  // A density key is handed over as it is and wins over a wanted size.
  auto byDensity = ReadFile(svg, 8214, 0, [](TIOParams& p) {
    p.Dict()->Insert("ImageMagick:Density", "10x10");
    p.Dict()->Insert("ImageMagick:Width", 800);
  });
  ASSERT_FALSE(byDensity->Aborting);
  EXPECT_LT(byDensity->Bitmap.Width(), 100);
  // Pixels per centimetre become DPI.
  const std::string cm = Tmp("cm.miff");
  Tool({"convert", "-size", "8x8", "xc:gray", "-units", "PixelsPerCentimeter", "-density", "100", cm});
  auto r = ReadFile(cm, 8206);
  EXPECT_EQ(r->Params.DpiX(), 254);
  EXPECT_EQ(r->Params.DpiY(), 254);
}

TEST_F(ImageMagickTest, FramesPageCountsAndNamesThatAreOnlyNames) {
  const std::string cwd = std::filesystem::current_path().string();
  // Blanks, ";", a command and a frame suffix in the name: the library never sees it.
  const std::string path = Tmp("three pages; touch pwned ;[1].miff");
  Tool({"convert", "-size", "6x4", "xc:red", "xc:lime", "xc:blue", path});
  TFileStream fs(path, fmOpenRead);
  EXPECT_EQ(ImageMagickImageCount(&fs), 3);
  EXPECT_EQ(fs.Position(), 0);
  const uint8_t expect[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    auto r = ReadFile(path, 8206, i);
    ASSERT_FALSE(r->Aborting) << i;
    const auto* px = static_cast<const uint8_t*>(r->Bitmap.GetScanLine(0));
    EXPECT_EQ(px[0], expect[i][0]) << i;
    EXPECT_EQ(px[1], expect[i][1]) << i;
    EXPECT_EQ(px[2], expect[i][2]) << i;
  }
  EXPECT_EQ(std::filesystem::current_path().string(), cwd);
  EXPECT_FALSE(std::filesystem::exists(Tmp("pwned")));
  EXPECT_FALSE(std::filesystem::exists(cwd + "/pwned"));
  // Detection's page count and the bridge's other images see the same frames.
  GetGlobalSettings()->SetActivePlugIns(TIEPlugIns{iepiImageMagick});
  EXPECT_EQ(GetWICFileImageCount(path, 99), 3);
  TMemoryStream junk;
  junk.WriteBuffer("not an image at all", 19);
  junk.SetPosition(0);
  EXPECT_EQ(ImageMagickImageCount(&junk), 0);
}

TEST_F(ImageMagickTest, WriterHandsOverRowsOfOneThreeOrFourBytes) {
  struct TCase {
    TIEPixelFormat Format;
    bool Alpha;
  } cases[] = {{ie8g, false}, {ie48RGB, false}, {ie24RGB, true}, {ie1g, false}, {ie24RGB, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Format) << c.Alpha);
    TIEBitmap b(9, 5, c.Format);
    b.Fill(0);
    if (c.Alpha) b.AlphaChannel()->Fill(128);
    TIOParams p;
    p.SetFileType(8206);
    p.SetDpiX(150);
    p.SetDpiY(150);
    TMemoryStream ms;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    ImageMagickWriteStream(&ms, &b, &p, rec);
    ASSERT_FALSE(aborting);
    ASSERT_GT(ms.Size(), 0);
    EXPECT_EQ(b.PixelFormat(), c.Format); // the caller's bitmap is left as it was
    EXPECT_EQ(b.HasAlphaChannel(), c.Alpha);
    const std::string out = Tmp("w.miff");
    ms.SaveToFile(out);
    auto back = ReadFile(out, 8206);
    ASSERT_FALSE(back->Aborting);
    EXPECT_EQ(back->Bitmap.Width(), 9);
    EXPECT_EQ(back->Bitmap.Height(), 5);
    EXPECT_EQ(back->Bitmap.HasAlphaChannel(), c.Alpha);
    EXPECT_EQ(back->Params.DpiX(), 150);
  }
}

// The two forms of ping read the same header: a file by its name and its bytes as a blob give one
// size and frame count; a name that is no file fails.
TEST_F(ImageMagickTest, PingByNameAndByBlobAgree) {
  using IM = TIEMiscPluginsImageMagick;
  const std::string path = Tmp("ping.gif");
  Tool({"convert", "-size", "13x7", "xc:red", "-size", "13x7", "xc:blue", path});
  const std::vector<uint8_t> data = Bytes(path);
  TIEMagickWand* byName = IM::NewMagickWand();
  TIEMagickWand* byBlob = IM::NewMagickWand();
  ASSERT_TRUE(IM::MagickPingImage(byName, path.c_str()));
  ASSERT_TRUE(IM::MagickPingImageBlob(byBlob, data.data(), data.size()));
  EXPECT_EQ(IM::MagickGetNumberImages(byName), 2u);
  EXPECT_EQ(IM::MagickGetNumberImages(byBlob), 2u);
  ASSERT_TRUE(IM::MagickSetIteratorIndex(byName, 0));
  EXPECT_EQ(IM::MagickGetImageWidth(byName), 13u);
  EXPECT_EQ(IM::MagickGetImageHeight(byName), 7u);
  TIEMagickWand* missing = IM::NewMagickWand();
  EXPECT_FALSE(IM::MagickPingImage(missing, Tmp("no-such-file.gif").c_str()));
  IM::DestroyMagickWand(missing);
  IM::DestroyMagickWand(byBlob);
  IM::DestroyMagickWand(byName);
}

// The library's state is the process's: the case runs in a child process, which unloads the
// library and points the loader at an empty folder.
TEST_F(ImageMagickTest, WithoutTheLibraryNothingIsOffered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = Tmp("x.miff");
  Tool({"convert", "-size", "4x4", "xc:red", path});
  const auto absent = [&]() -> int {
    int failed = 0;
    const auto check = [&failed](bool ok, int bit) {
      if (!ok) failed |= bit;
    };
    setenv("PIXMORA_IMAGEMAGICK_DIR", "/nonexistent-magick", 1);
    TIEMiscPluginsImageMagick::Finalize();
    GetGlobalSettings()->SetDLLLoadingLog("");
    RegisterFileFormats();
    IERegisterCodecs();
    GetGlobalSettings()->SetActivePlugIns(TIEPlugIns());
    check(!TIEMiscPluginsImageMagick::IsAvailable(false), 1);
    check(!GetGlobalSettings()->RegisterPlugIns(TIEPlugIns{iepiImageMagick}).Contains(iepiImageMagick), 2);
    check(IEFindFileFormatInfo(iofWIC) == nullptr, 4);
    check(GetGlobalSettings()->DLLLoadingLog().find("Not found: /nonexistent-magick/") != std::string::npos, 8);
    TFileStream fs(path, fmOpenRead);
    check(ImageMagickImageCount(&fs) == 0, 16);
    check(!ImageMagickTryStream(&fs, 8206), 32);
    auto r = ReadFile(path, 8206);
    check(r->Aborting, 64);
    TMemoryStream out;
    TIEBitmap b(4, 4, ie24RGB);
    TIOParams p;
    p.SetFileType(8206);
    TProgressRec rec;
    ImageMagickWriteStream(&out, &b, &p, rec);
    check(out.Size() == 0, 128);
    return failed;
  };
  EXPECT_EXIT(_exit(absent()), testing::ExitedWithCode(0), "");
  // This process still has the library.
  TFileStream fs(path, fmOpenRead);
  EXPECT_EQ(ImageMagickImageCount(&fs), 1);
}

} // namespace
