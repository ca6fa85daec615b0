// The codec bridge: HEIF, WebP and DDS against their own tools and ImageMagick, the reader's
// pixel layouts and progress, the writer's refusals and what it leaves of the caller's bitmap.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/exif.h"
#include "codecs/extra/hdp_helper_wire.h"
#include "codecs/extra/wic.h"
#include "codecs/extra/wic_metadata.h"
#include "codecs/extra/wic_source.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/settings.h"
#include "extra_test_support.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "support/image_samples.h"
#include "support/raised_message.h"
#include "support/without_modules.h"

using namespace extratest;

namespace {

class WicTest : public TExtraCodecTest {
protected:
  // A W x H picture with every pixel distinct; Alpha adds a fourth sample (some fully
  // transparent, some half, most opaque). Written as PAM for the outside tools.
  std::string SourcePam(const std::string& Name, int32_t W, int32_t H, bool Alpha) {
    std::string s = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                    (Alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (Alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        s += char(x * 255 / std::max(1, W - 1));
        s += char(y * 255 / std::max(1, H - 1));
        s += char((x * 7 + y * 13) & 255);
        if (Alpha) s += char(x % 5 == 0 ? 0 : x % 5 == 1 ? 128 : 255);
      }
    const std::string path = Tmp(Name);
    pixtest::WriteFileText(path, s);
    return path;
  }
  // Runs a tool and fails the test when it does not succeed.
  void Tool(const std::vector<std::string>& Args) { ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(Args))); }
  // ImageMagick's decode of a file as PAM samples.
  TRefImage Reference(const std::string& File) {
    const std::string out = File + ".ref.pam";
    pixtest::RunTool({"convert", File, out});
    return ParseRef(Bytes(out));
  }
};

struct TBridgeRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  bool Ok = false;
  std::string Reason;
  std::vector<int32_t> Progress;
};

std::unique_ptr<TBridgeRead> ReadBridge(const std::vector<uint8_t>& Data, int32_t FileType = 0, bool Native = false,
                                        int32_t Index = 0) {
  auto r = std::make_unique<TBridgeRead>();
  r->Params.SetNativePixelFormat(Native);
  r->Params.SetImageIndex(Index);
  auto ms = Mem(Data);
  TProgressRec rec;
  rec.Aborting = &r->Aborting;
  rec.Reason = &r->Reason;
  rec.OnProgress = [p = r.get()](TObject*, int32_t v) { p->Progress.push_back(v); };
  r->Ok = ReadWICStream(ms.get(), FileType, &r->Bitmap, &r->Params, rec, false);
  return r;
}

std::vector<uint8_t> WriteBridge(TIEBitmap* Bitmap, int32_t FileType, TIOParams* Params = nullptr,
                                 std::vector<int32_t>* Progress = nullptr, bool* Aborting = nullptr) {
  TMemoryStream ms;
  TIOParams own;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = Aborting ? Aborting : &aborting;
  if (Progress) rec.OnProgress = [Progress](TObject*, int32_t v) { Progress->push_back(v); };
  WriteWICStream(&ms, FileType, Bitmap, Params ? Params : &own, rec);
  return Contents(ms);
}

// Largest difference between the bitmap (ie24RGB or ie32RGB, alpha channel when Alpha) and the
// reference samples.
int32_t MaxDiff(TIEBitmap& B, const TRefImage& Ref, bool Alpha) {
  if (!Ref.Valid() || B.Width() != Ref.Width || B.Height() != Ref.Height) return 1000;
  const int32_t step = B.PixelFormat() == ie32RGB ? 4 : 3;
  int32_t worst = 0;
  for (int32_t y = 0; y < Ref.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < Ref.Width; ++x) {
      for (int32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(row[step * x + 2 - c] - Ref.At(x, y, c)));
      if (Alpha) {
        const int32_t a = Ref.Depth > 3 ? Ref.At(x, y, 3) : 255;
        const auto* al = static_cast<const uint8_t*>(B.AlphaChannel()->GetScanLine(y));
        worst = std::max(worst, std::abs(al[x] - a));
      }
    }
  }
  return worst;
}

// The file read into both pixel formats (24-bit with an alpha channel, and native, where alpha
// keeps 32 bits) gives the reference's pixels and alpha.
void ExpectBothFormatsDecodeAs(const std::vector<uint8_t>& Data, int32_t FileType, const TRefImage& Ref, bool Alpha) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "24-bit");
    auto r = ReadBridge(Data, FileType, native);
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Bitmap.PixelFormat(), native && Alpha ? ie32RGB : ie24RGB);
    EXPECT_EQ(r->Bitmap.HasAlphaChannel(), Alpha);
    EXPECT_EQ(MaxDiff(r->Bitmap, Ref, Alpha), 0);
  }
}

// A bitmap of the format with distinct rows and columns.
std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat Format, int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>(W, H, Format);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < b->RowLen(); ++i) row[i] = uint8_t(i * 11 + y * 29);
  }
  return b;
}

TEST_F(WicTest, RegistryHoldsTheRowsWhoseBackEndIsBuilt) {
  for (int32_t id : {iofHDP, iofDDS, iofHEIF, iofWEBP}) {
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(id);
    ASSERT_NE(info, nullptr) << id;
    EXPECT_FALSE(IEHasPlaceholderReader(info)) << id;
  }
  EXPECT_EQ(IEFindFileFormatInfo(iofWIC), nullptr);
  EXPECT_FALSE(IEHasPlaceholderWriter(IEFindFileFormatInfo(iofDDS)));
  EXPECT_FALSE(IEHasPlaceholderWriter(IEFindFileFormatInfo(iofHDP)));
}

TEST_F(WicTest, HeifDecodesAsHeifConvertDoes) {
  ASSERT_TRUE(pixtest::ToolAvailable("heif-enc", "libheif-examples"));
  ASSERT_TRUE(pixtest::ToolAvailable("heif-convert", "libheif-examples"));
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const std::string png = Tmp(alpha ? "ha.png" : "h.png"), heic = Tmp(alpha ? "ha.heic" : "h.heic");
    Tool({"convert", SourcePam(alpha ? "ha.pam" : "h.pam", 37, 21, alpha), png});
    Tool({"heif-enc", "-q", "60", png, "-o", heic});
    const std::string out = Tmp(alpha ? "ha_out.png" : "h_out.png");
    Tool({"heif-convert", heic, out});
    auto r = ReadBridge(Bytes(heic));
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Params.FileType(), iofHEIF);
    EXPECT_EQ(r->Params.ImageCount(), 1);
    EXPECT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(r->Bitmap.HasAlphaChannel(), alpha);
    EXPECT_EQ(MaxDiff(r->Bitmap, Reference(out), alpha), 0);
    auto native = ReadBridge(Bytes(heic), iofHEIF, true);
    ASSERT_TRUE(native->Ok);
    EXPECT_EQ(native->Bitmap.PixelFormat(), alpha ? ie32RGB : ie24RGB);
  }
}

TEST_F(WicTest, DeepHeifKeepsSixteenBitsOnlyWithNativeFormat) {
  ASSERT_TRUE(pixtest::ToolAvailable("heif-enc", "libheif-examples"));
  ASSERT_TRUE(pixtest::ToolAvailable("heif-convert", "libheif-examples"));
  const std::string png = Tmp("deep.png");
  Tool({"convert", "-size", "41x23", "gradient:#102030-#f0a0ff", "-depth", "16", png});
  for (const char* bits : {"10", "12"}) {
    SCOPED_TRACE(bits);
    const std::string heic = Tmp(std::string("deep") + bits + ".heic"), out = Tmp(std::string("deep") + bits + ".png");
    Tool({"heif-enc", "-b", bits, "-q", "80", png, "-o", heic});
    Tool({"heif-convert", heic, out});
    const TRefImage ref = Reference(out);
    ASSERT_EQ(ref.MaxVal, 65535);
    auto native = ReadBridge(Bytes(heic), iofHEIF, true);
    ASSERT_TRUE(native->Ok);
    ASSERT_EQ(native->Bitmap.PixelFormat(), ie48RGB);
    auto plain = ReadBridge(Bytes(heic), iofHEIF, false);
    ASSERT_TRUE(plain->Ok);
    ASSERT_EQ(plain->Bitmap.PixelFormat(), ie24RGB);
    int32_t worst = 0, worst8 = 0;
    for (int32_t y = 0; y < ref.Height; ++y)
      for (int32_t x = 0; x < ref.Width; ++x) {
        const TRGB48 p = native->Bitmap.GetPixels_ie48RGB(x, y);
        const auto* row8 = static_cast<const uint8_t*>(plain->Bitmap.GetScanLine(y));
        const int32_t got[3] = {p.r, p.g, p.b};
        for (int32_t c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(got[c] - ref.At(x, y, c)));
          worst8 = std::max(worst8, std::abs(row8[3 * x + 2 - c] - (ref.At(x, y, c) >> 8)));
        }
      }
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(worst8, 0);
  }
}

TEST_F(WicTest, WebPDecodesAsDwebpDoesAndReadsItsExifChunk) {
  ASSERT_TRUE(pixtest::ToolAvailable("cwebp", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("webpmux", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::string png = Tmp("w.png"), webp = Tmp("w.webp"), tagged = Tmp("wx.webp");
  Tool({"convert", SourcePam("w.pam", 29, 17, true), png});
  Tool({"cwebp", "-quiet", "-lossless", "-exact", png, "-o", webp});
  TIOParams tags;
  tags.SetEXIF_Make("Acme");
  tags.SetEXIF_Model("  Bridge 9  ");
  tags.SetEXIF_HasEXIFData(true);
  const std::vector<uint8_t> block = IESaveEXIFToStandardBuffer(&tags, false);
  pixtest::WriteFileBytes(Tmp("w.exif"), block);
  Tool({"webpmux", "-set", "exif", Tmp("w.exif"), webp, "-o", tagged});
  const auto tool = pixtest::RunTool({"exiftool", "-s3", "-Make", tagged});
  ASSERT_TRUE(pixtest::Succeeded(tool));

  auto r = ReadBridge(Bytes(tagged));
  ASSERT_TRUE(r->Ok);
  EXPECT_EQ(r->Params.FileType(), iofWEBP);
  EXPECT_EQ(MaxDiff(r->Bitmap, Reference(png), true), 0);
  EXPECT_EQ(r->Params.EXIF_Make() + "\n", tool.Out);
  EXPECT_EQ(r->Params.RAW_Camera(), "Bridge 9");
  EXPECT_EQ(r->Params.BitsPerSample(), 8);
  EXPECT_EQ(r->Params.SamplesPerPixel(), 3);
}

// Single queries of the frame read last answer what exiftool reads from the file; a frame without
// metadata, and a reader before any frame, leave the result untouched.
TEST_F(WicTest, QueryMetadataAnswersForTheFrameReadLast) {
  ASSERT_TRUE(pixtest::ToolAvailable("webpmux", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::string png = Tmp("q.png"), webp = Tmp("q.webp"), tagged = Tmp("qx.webp");
  Tool({"convert", SourcePam("q.pam", 9, 7, false), png});
  Tool({"cwebp", "-quiet", "-lossless", png, "-o", webp});
  TIOParams tags;
  tags.SetEXIF_Make("Acme");
  tags.SetEXIF_Orientation(6);
  tags.SetEXIF_HasEXIFData(true);
  pixtest::WriteFileBytes(Tmp("q.exif"), IESaveEXIFToStandardBuffer(&tags, false));
  Tool({"webpmux", "-set", "exif", Tmp("q.exif"), webp, "-o", tagged});
  const auto make = pixtest::RunTool({"exiftool", "-s3", "-Make", tagged});
  const auto orientation = pixtest::RunTool({"exiftool", "-s3", "-n", "-Orientation", tagged});
  ASSERT_TRUE(pixtest::Succeeded(make) && pixtest::Succeeded(orientation));

  TIEWICReader reader;
  TIEWICPropVariant v;
  v.Type = wvtUI1;
  EXPECT_FALSE(reader.QueryMetadata("/ifd/{ushort=271}", v));
  EXPECT_EQ(v.Type, wvtUI1); // nothing open: not touched
  auto ms = Mem(Bytes(tagged));
  ASSERT_TRUE(reader.Open(ms.get(), 0));
  TIEBitmap b;
  TIOParams p;
  ASSERT_TRUE(reader.GetFrame(0, &b, &p, nullptr, nullptr));
  ASSERT_TRUE(reader.QueryMetadata("/ifd/{ushort=271}", v));
  EXPECT_EQ(v.Text + "\n", make.Out);
  ASSERT_TRUE(reader.QueryMetadata("/ifd/{ushort=274}", v));
  ASSERT_EQ(v.Values.size(), 1u);
  EXPECT_EQ(std::to_string(v.Values[0]) + "\n", orientation.Out);
  EXPECT_FALSE(reader.QueryMetadata("/ifd/{ushort=305}", v)); // no Software tag
  // A frame without metadata: the query reader of the last frame is gone.
  auto plain = Mem(Bytes(webp));
  ASSERT_TRUE(reader.Open(plain.get(), 0));
  ASSERT_TRUE(reader.GetFrame(0, &b, &p, nullptr, nullptr));
  v.Type = wvtUI2;
  EXPECT_FALSE(reader.QueryMetadata("/ifd/{ushort=271}", v));
  EXPECT_EQ(v.Type, wvtUI2);
}

// Codec information by the open decoder, by content (stream and file), by file-type id, and of the
// encoders: the back end's name, the system component's class identifier of the format's decoder,
// the registry's extensions; ids the bridge has no codec for answer false with every output empty.
TEST_F(WicTest, CodecInformationInEveryForm) {
  auto b = Picture(ie24RGB, 6, 5);
  const std::vector<uint8_t> dds = WriteBridge(b.get(), iofDDS);
  const std::string file = Tmp("info.dds");
  pixtest::WriteFileBytes(file, dds);
  TIEWICReader reader;
  TIEWICCodecDescription info;
  EXPECT_FALSE(reader.DecoderInfo(info)); // nothing open
  auto ms = Mem(dds);
  ASSERT_TRUE(reader.DecoderInfo(ms.get(), info));
  EXPECT_EQ(info.FriendlyName, "DDS Decoder");
  EXPECT_EQ(info.FileType, iofDDS);
  EXPECT_EQ(info.GUID, "{9053699F-A341-429D-9E90-EE437CF80C73}");
  EXPECT_NE(info.Extensions.find("DDS"), std::string::npos);
  EXPECT_EQ(info.Author, "Pixmora");
  EXPECT_EQ(reader.FrameCount(), 1); // the stream form left its decoder open
  TIEWICCodecDescription again;
  ASSERT_TRUE(reader.DecoderInfo(again));
  EXPECT_EQ(again.FriendlyName, info.FriendlyName);
  TIEWICCodecDescription byFile;
  ASSERT_TRUE(reader.DecoderInfo(file, byFile));
  EXPECT_EQ(byFile.FileType, iofDDS);
  EXPECT_EQ(byFile.GUID, info.GUID);
  EXPECT_EQ(reader.FrameCount(), 0); // nothing stays open on the file it closed
  auto again2 = Mem(dds);
  ASSERT_TRUE(reader.DecoderInfo(again2.get(), info));

  struct TCase {
    int32_t Id;
    bool Decoder, Encoder;
    const char* DecoderName;
    const char* EncoderName;
    const char* ClassId;
  } cases[] = {
      {iofHDP, true, true, "WMP Decoder", "WMP Encoder", "{A26CEC36-234C-4950-AE16-E34AACE71D0D}"},
      {iofDDS, true, true, "DDS Decoder", "DDS Encoder", "{9053699F-A341-429D-9E90-EE437CF80C73}"},
      {iofWEBP, true, false, "WebP Decoder", "", "{7693E886-51C9-4070-8419-9F70738EC8FA}"},
      {iofPNG, true, true, "", "", "{389EA17B-5078-4CDE-B6EF-25C15175C751}"},
      {iofUnknown, false, false, "", "", ""},
      {iofPCX, false, false, "", "", ""},
  };
  TIEWICWriter writer;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    TIEWICCodecDescription d, e;
    d.FriendlyName = e.FriendlyName = "stale";
    EXPECT_EQ(reader.DecoderInfo(c.Id, d), c.Decoder);
    EXPECT_EQ(writer.EncoderInfo(c.Id, e), c.Encoder);
    if (c.Decoder) {
      if (*c.DecoderName) {
        EXPECT_EQ(d.FriendlyName, c.DecoderName);
      }
      EXPECT_FALSE(d.FriendlyName.empty());
      EXPECT_EQ(d.GUID, c.ClassId);
      EXPECT_EQ(d.FileType, c.Id);
    } else {
      EXPECT_TRUE(d.FriendlyName.empty() && d.GUID.empty() && d.Extensions.empty());
    }
    if (c.Encoder) {
      if (*c.EncoderName) {
        EXPECT_EQ(e.FriendlyName, c.EncoderName);
      }
      EXPECT_FALSE(e.Extensions.empty());
    } else {
      EXPECT_TRUE(e.FriendlyName.empty());
    }
  }
  // The id form keeps the decoder that is open.
  EXPECT_EQ(reader.FrameCount(), 1);
  // The bridge is what both availability answers speak of.
  EXPECT_TRUE(IsWICAvailable());
  EXPECT_EQ(IEWICAvailable(), IsWICAvailable());
}

// Run without the modules by the test below: codec information and versions of the decoders whose
// library sits in a module, and of one of our own.
TEST_F(WicTest, PrintDecoderInformationWithoutModules) {
  if (!pixtest::InRunWithoutModules()) GTEST_SKIP() << "run without the modules by the test below only";
  TIEWICReader reader;
  for (const TIOFileType id : {iofHEIF, iofWEBP, iofHDP, iofRAW, iofDDS}) {
    try {
      TIEWICCodecDescription d;
      const bool info = reader.DecoderInfo(id, d);
      const std::string version = IEWICDecoderVersion(id);
      std::printf("%d: info %d, version \"%s\", name \"%s\"\n", int(id), int(info), version.c_str(),
                  d.FriendlyName.c_str());
    } catch (const std::exception& e) {
      std::printf("%d: raised %s\n", int(id), e.what());
    }
  }
  auto r = ReadBridge(Bytes(std::string(PIXMORA_TESTS_DIR) + "/data/wic/gradient-12x8-lossless.jxr"), iofHDP);
  std::printf("HD Photo read: %d x %d\n", r->Ok ? r->Bitmap.Width() : 0, r->Ok ? r->Bitmap.Height() : 0);
}

TEST_F(WicTest, DecodersWhoseModuleIsMissingAreNotAvailable) {
  const pixtest::TToolResult r = pixtest::RunWithoutModules("WicTest.PrintDecoderInformationWithoutModules");
  ASSERT_TRUE(r.Ok()) << r.Describe();
  for (const TIOFileType id : {iofHEIF, iofWEBP, iofRAW})
    EXPECT_NE(r.Out.find(std::to_string(id) + ": info 0, version \"\", name \"\"\n"), std::string::npos)
        << id << "\n" << r.Out;
  EXPECT_NE(r.Out.find(std::to_string(iofDDS) + ": info 1, version \"\", name \"DDS Decoder\"\n"), std::string::npos)
      << r.Out;
  // HD Photo decodes in its helper, which needs no module of ours: the module is the encoder's.
  EXPECT_NE(r.Out.find(std::to_string(iofHDP) + ": info 1, version \"\", name \"WMP Decoder\"\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("HD Photo read: 12 x 8\n"), std::string::npos) << r.Out;
}

// Stored choices of the bridge still load and save: the bridge as the JPEG and PNG engine, and
// the fast path through it, give what the codecs give by themselves.
TEST_F(WicTest, BridgeAsJpegAndPngEngineReadsAsTheCodecs) {
  TIEGlobalSettings* g = GetGlobalSettings();
  const TIEImagingEngine jpegEngine = g->JPEGEngine(), pngEngine = g->PNGEngine();
  auto b = Picture(ie24RGB, 21, 11);
  const std::string jpeg = Tmp("engine.jpg"), png = Tmp("engine.png");
  TVevozAdIO writer;
  writer.SetIEBitmap(b.get());
  writer.SaveToFile(jpeg);
  writer.SaveToFile(png);
  auto load = [](const std::string& File, bool Fast, bool Stream) {
    auto out = std::make_unique<TIEBitmap>();
    TVevozAdIO io;
    io.SetIEBitmap(out.get());
    io.SetWicFastLoading(Fast);
    bool ok = false;
    if (Stream) {
      auto ms = Mem(Bytes(File));
      ok = io.LoadFromStream(ms.get());
    } else {
      ok = io.LoadFromFile(File);
    }
    EXPECT_TRUE(ok) << File << " " << io.LastError();
    return out;
  };
  for (const std::string& file : {jpeg, png}) {
    SCOPED_TRACE(file);
    g->SetJPEGEngine(jpegEngine);
    g->SetPNGEngine(pngEngine);
    const auto plain = load(file, false, false);
    g->SetJPEGEngine(ieenWIC);
    g->SetPNGEngine(ieenWIC);
    for (bool fast : {false, true})
      for (bool stream : {false, true}) {
        const auto via = load(file, fast, stream);
        ASSERT_EQ(via->Width(), plain->Width());
        EXPECT_TRUE(pixtest::PixelBytes(*via) == pixtest::PixelBytes(*plain)) << fast << stream;
      }
    TVevozAdIO again;
    again.SetIEBitmap(b.get());
    again.SaveToFile(file); // writing through the engine choice works too
    EXPECT_FALSE(again.Aborting());
  }
  g->SetJPEGEngine(jpegEngine);
  g->SetPNGEngine(pngEngine);
}

// A picture of a million pixels or more into an empty bitmap gets its storage before the decode:
// the same pixels, and a frame that fails to decode leaves no storage behind and no image lost.
TEST_F(WicTest, LargeWebPsFillANewBitmapOrKeepTheOldImage) {
  ASSERT_TRUE(pixtest::ToolAvailable("cwebp", "webp"));
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const std::string png = Tmp(alpha ? "big_a.png" : "big.png"),
                      webp = Tmp(alpha ? "big_a.webp" : "big.webp");
    Tool({"convert", SourcePam(alpha ? "big_a.pam" : "big.pam", 1100, 1000, alpha), png});
    Tool({"cwebp", "-quiet", "-lossless", "-exact", png, "-o", webp});
    const std::vector<uint8_t> data = Bytes(webp);
    auto r = ReadBridge(data);
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(r->Bitmap.HasAlphaChannel(), alpha);
    EXPECT_EQ(MaxDiff(r->Bitmap, Reference(png), alpha), 0);
    ASSERT_FALSE(r->Progress.empty());
    EXPECT_EQ(r->Progress.back(), 100);
    auto native = ReadBridge(data, iofWEBP, true);
    ASSERT_TRUE(native->Ok);
    EXPECT_EQ(native->Bitmap.PixelFormat(), alpha ? ie32RGB : ie24RGB);
    EXPECT_EQ(MaxDiff(native->Bitmap, Reference(png), false), 0);

    // The compressed data overwritten past the header: the container opens, the frame fails.
    std::vector<uint8_t> broken = data;
    std::fill(broken.begin() + std::ptrdiff_t(broken.size() / 3), broken.end(), uint8_t(0xA5));
    for (bool holding : {false, true}) {
      TBridgeRead b;
      if (holding) {
        b.Bitmap.Allocate(10, 10, ie24RGB);
        TRGB c{};
        c.g = 0x77;
        b.Bitmap.SetPixels_ie24RGB(9, 9, c);
      }
      auto ms = Mem(broken);
      TProgressRec rec;
      rec.Aborting = &b.Aborting;
      EXPECT_FALSE(ReadWICStream(ms.get(), iofWEBP, &b.Bitmap, &b.Params, rec, false));
      if (holding) {
        ASSERT_EQ(b.Bitmap.Width(), 10);
        EXPECT_EQ(b.Bitmap.GetPixels_ie24RGB(9, 9).g, 0x77);
      } else {
        EXPECT_TRUE(b.Bitmap.IsEmpty());
      }
    }
  }
}

// Lossy pictures decode a band at a time into a new bitmap: the same pixels as dwebp, the same
// progress as a whole-frame decode, and a file cut short fails without a half-filled bitmap.
TEST_F(WicTest, LossyWebPsDecodeAsDwebpDoes) {
  ASSERT_TRUE(pixtest::ToolAvailable("cwebp", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("dwebp", "webp"));
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const std::string png = Tmp("lossy.png"), webp = Tmp("lossy.webp"), out = Tmp("lossy_dwebp.pam");
    Tool({"convert", SourcePam("lossy.pam", 1100, 1000, alpha), png});
    Tool({"cwebp", "-quiet", "-q", "80", png, "-o", webp});
    Tool({"dwebp", "-quiet", webp, "-pam", "-o", out});
    const std::vector<uint8_t> data = Bytes(webp);
    auto r = ReadBridge(data);
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Bitmap.HasAlphaChannel(), alpha);
    EXPECT_EQ(MaxDiff(r->Bitmap, Reference(out), alpha), 0);
    std::vector<int32_t> expected;
    for (int32_t v = 0; v < 100; ++v)
      expected.push_back(v);
    expected.push_back(100);
    EXPECT_EQ(r->Progress, expected);

    const std::vector<uint8_t> cut(data.begin(), data.begin() + std::ptrdiff_t(data.size() * 9 / 10));
    TBridgeRead b;
    auto ms = Mem(cut);
    TProgressRec rec;
    rec.Aborting = &b.Aborting;
    EXPECT_FALSE(ReadWICStream(ms.get(), iofWEBP, &b.Bitmap, &b.Params, rec, false));
    EXPECT_TRUE(b.Bitmap.IsEmpty());
  }
}

// Still WebPs of every kind at odd sizes, small (decoded whole) and large (decoded in bands into a
// new bitmap), in both pixel formats: the pixels and alpha dwebp gives. The frames are decoded one
// after another, each into memory the one before gave back.
TEST_F(WicTest, StillWebPsOfEveryKindDecodeAsDwebpDoes) {
  ASSERT_TRUE(pixtest::ToolAvailable("cwebp", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("dwebp", "webp"));
  struct TCase {
    int32_t W, H;
    bool Alpha, Lossless;
  };
  const TCase cases[] = {{1, 1, true, false},         {33, 7, true, true},         {101, 67, false, false},
                         {101, 67, true, false},      {1001, 1003, true, false},   {1001, 1003, false, true},
                         {1001, 1003, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + (c.Alpha ? " alpha" : " opaque") +
                 (c.Lossless ? " lossless" : " lossy"));
    const std::string png = Tmp("kind.png"), webp = Tmp("kind.webp"), out = Tmp("kind_dwebp.pam");
    Tool({"convert", SourcePam("kind.pam", c.W, c.H, c.Alpha), png});
    if (c.Lossless)
      Tool({"cwebp", "-quiet", "-lossless", "-exact", png, "-o", webp});
    else
      Tool({"cwebp", "-quiet", "-q", "80", png, "-o", webp});
    Tool({"dwebp", "-quiet", webp, "-pam", "-o", out});
    const TRefImage ref = Reference(out);
    ExpectBothFormatsDecodeAs(Bytes(webp), iofWEBP, ref, c.Alpha);
  }
}

// HEIF pictures at odd sizes (libheif pads its rows past the picture), small and large (moved into
// the bitmap in bands), opaque and with alpha, in both pixel formats: the pixels and alpha
// heif-convert gives; the stored thumbnail reads at its size, with the alpha.
TEST_F(WicTest, HeifPicturesOfEverySizeDecodeAsHeifConvertDoes) {
  ASSERT_TRUE(pixtest::ToolAvailable("heif-enc", "libheif-examples"));
  ASSERT_TRUE(pixtest::ToolAvailable("heif-convert", "libheif-examples"));
  struct TCase {
    int32_t W, H;
    bool Alpha;
  };
  for (const TCase& c : {TCase{3, 5, true}, TCase{101, 67, false}, TCase{1001, 1003, true}, TCase{1001, 1003, false}}) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + (c.Alpha ? " alpha" : " opaque"));
    const std::string png = Tmp("size.png"), heic = Tmp("size.heic"), out = Tmp("size_out.png");
    // 8-bit RGBA: heif-enc takes no alpha from the palette PNG ImageMagick makes of a tiny picture.
    Tool({"convert", SourcePam("size.pam", c.W, c.H, c.Alpha), (c.Alpha ? "PNG32:" : "") + png});
    // A thumbnail of at most 64 pixels a side, for a picture larger than that.
    const bool thumbnail = std::max(c.W, c.H) > 64;
    if (thumbnail)
      Tool({"heif-enc", "-q", "60", "-t", "64", png, "-o", heic});
    else
      Tool({"heif-enc", "-q", "60", png, "-o", heic});
    Tool({"heif-convert", heic, out});
    const TRefImage ref = Reference(out);
    const std::vector<uint8_t> data = Bytes(heic);
    ExpectBothFormatsDecodeAs(data, iofHEIF, ref, c.Alpha);
    if (!thumbnail) continue;
    TBridgeRead thumb;
    thumb.Params.SetGetThumbnail(true);
    auto ms = Mem(data);
    TProgressRec rec;
    rec.Aborting = &thumb.Aborting;
    ASSERT_TRUE(ReadWICStream(ms.get(), iofHEIF, &thumb.Bitmap, &thumb.Params, rec, false));
    EXPECT_EQ(std::max(thumb.Bitmap.Width(), thumb.Bitmap.Height()), 64);
    EXPECT_EQ(thumb.Bitmap.HasAlphaChannel(), c.Alpha);
  }
}

// WebP and HEIF files cut short anywhere (in the header, the first or the last part of the
// compressed data) fail with the format's reason and leave no image.
TEST_F(WicTest, CutWebPAndHeifFilesFailWithTheirReason) {
  ASSERT_TRUE(pixtest::ToolAvailable("cwebp", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("heif-enc", "libheif-examples"));
  const std::string png = Tmp("cut.png");
  Tool({"convert", SourcePam("cut.pam", 211, 143, true), png});
  Tool({"cwebp", "-quiet", "-q", "80", png, "-o", Tmp("cut_lossy.webp")});
  Tool({"cwebp", "-quiet", "-lossless", png, "-o", Tmp("cut_lossless.webp")});
  Tool({"heif-enc", "-q", "60", png, "-o", Tmp("cut.heic")});
  struct TCase {
    const char* File;
    int32_t FileType;
    const char* Reason;
  };
  for (const TCase& c : {TCase{"cut_lossy.webp", iofWEBP, "WebP: "}, TCase{"cut_lossless.webp", iofWEBP, "WebP: "},
                         TCase{"cut.heic", iofHEIF, "HEIF: "}}) {
    const std::vector<uint8_t> data = Bytes(Tmp(c.File));
    for (size_t keep : {size_t(20), data.size() / 3, data.size() * 2 / 3, data.size() - 1}) {
      SCOPED_TRACE(std::string(c.File) + " cut to " + std::to_string(keep) + " of " + std::to_string(data.size()));
      const std::vector<uint8_t> cut(data.begin(), data.begin() + std::ptrdiff_t(keep));
      TBridgeRead b;
      std::string why;
      auto ms = Mem(cut);
      TProgressRec rec;
      rec.Aborting = &b.Aborting;
      rec.Reason = &why;
      EXPECT_FALSE(ReadWICStream(ms.get(), c.FileType, &b.Bitmap, &b.Params, rec, false));
      EXPECT_TRUE(b.Aborting);
      EXPECT_EQ(why.rfind(c.Reason, 0), 0u) << why;
      EXPECT_TRUE(b.Bitmap.IsEmpty());
    }
  }
}

TEST_F(WicTest, HdPhotoFromJxrEncAppDecodesAsJxrDecAppDoes) {
  ASSERT_TRUE(pixtest::ToolAvailable("JxrEncApp", "libjxr-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("JxrDecApp", "libjxr-tools"));
  for (const char* quality : {"1", "0.6"}) {
    SCOPED_TRACE(quality);
    const std::string pnm = Tmp("x.pnm"), jxr = Tmp(std::string("x") + quality + ".jxr");
    Tool({"convert", SourcePam("x.pam", 35, 19, false), pnm});
    pixtest::RunTool({"JxrEncApp", "-i", pnm, "-o", jxr, "-q", quality});
    const std::string out = Tmp(std::string("x") + quality + "_out.pnm");
    pixtest::RunTool({"JxrDecApp", "-i", jxr, "-o", out});
    auto r = ReadBridge(Bytes(jxr));
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Params.FileType(), iofHDP);
    EXPECT_EQ(MaxDiff(r->Bitmap, ParseRef(Bytes(out)), false), 0);
  }
}

TEST_F(WicTest, OurHdPhotoDecodesInJxrDecApp) {
  ASSERT_TRUE(pixtest::ToolAvailable("JxrDecApp", "libjxr-tools"));
  auto b = Picture(ie24RGB, 33, 17);
  const struct {
    const char* Name;
    bool Lossless;
    double Quality;
    int32_t Tolerance;
  } cases[] = {{"lossless", true, 0.9, 0}, {"lossy", false, 0.5, 64}};
  size_t losslessSize = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParams p;
    p.SetHDP_Lossless(c.Lossless);
    p.SetHDP_ImageQuality(c.Quality);
    const std::vector<uint8_t> jxr = WriteBridge(b.get(), iofHDP, &p);
    ASSERT_FALSE(jxr.empty());
    if (c.Lossless) {
      losslessSize = jxr.size();
    } else {
      EXPECT_LT(jxr.size(), losslessSize);
    }
    const std::string file = Tmp(std::string(c.Name) + ".jxr"), out = Tmp(std::string(c.Name) + ".pnm");
    pixtest::WriteFileBytes(file, jxr);
    Tool({"JxrDecApp", "-i", file, "-o", out});
    EXPECT_LE(MaxDiff(*b, ParseRef(Bytes(out)), false), c.Tolerance);
    auto back = ReadBridge(jxr);
    ASSERT_TRUE(back->Ok);
    EXPECT_LE(MaxDiff(back->Bitmap, ParseRef(Bytes(out)), false), 0);
  }
}

// An HD Photo file with its directory moved to the end: the first directory's entries, the entry
// given put in tag order, then Tail (values the entries point at). Count replaces the entry count.
std::vector<uint8_t> HdPhotoWithEntry(std::vector<uint8_t> Data, uint16_t Tag, uint16_t Type, uint32_t N,
                                      uint32_t Value, const std::vector<uint8_t>& Tail = {},
                                      int32_t Count = -1) {
  const uint32_t at = IEGetLE32(Data.data() + 4);
  const uint32_t n = IEGetLE16(Data.data() + at);
  std::vector<std::vector<uint8_t>> entries;
  for (uint32_t i = 0; i < n; ++i)
    entries.emplace_back(Data.begin() + at + 2 + i * 12, Data.begin() + at + 14 + i * 12);
  std::vector<uint8_t> added(12);
  for (int i = 0; i < 2; ++i)
    added[size_t(i)] = uint8_t(Tag >> (8 * i)), added[size_t(2 + i)] = uint8_t(Type >> (8 * i));
  for (int i = 0; i < 4; ++i)
    added[size_t(4 + i)] = uint8_t(N >> (8 * i)), added[size_t(8 + i)] = uint8_t(Value >> (8 * i));
  entries.insert(std::find_if(entries.begin(), entries.end(),
                              [&](const std::vector<uint8_t>& e) { return (e[0] | e[1] << 8) > Tag; }),
                 added);
  const uint32_t end = uint32_t(Data.size());
  for (int i = 0; i < 4; ++i)
    Data[size_t(4 + i)] = uint8_t(end >> (8 * i));
  const uint32_t count = Count < 0 ? uint32_t(entries.size()) : uint32_t(Count);
  Data.push_back(uint8_t(count));
  Data.push_back(uint8_t(count >> 8));
  for (const auto& e : entries)
    Data.insert(Data.end(), e.begin(), e.end());
  Data.insert(Data.end(), 4, 0);
  Data.insert(Data.end(), Tail.begin(), Tail.end());
  return Data;
}

// Directories the HD Photo library would end the process on (an assertion or a read past the
// data) fail to open instead; the same descriptive entries well formed still decode.
TEST_F(WicTest, HdPhotoDirectoriesTheLibraryCannotReadFailCleanly) {
  auto b = Picture(ie24RGB, 20, 12);
  const std::vector<uint8_t> good = WriteBridge(b.get(), iofHDP);
  ASSERT_FALSE(good.empty());
  const uint32_t tail =
      uint32_t(good.size()) + 2 + 12 * (IEGetLE16(good.data() + IEGetLE32(good.data() + 4)) + 1) + 4;
  const std::vector<uint8_t> caption = {'h', 0, 'i', 0, '!', 0, 0, 0},
                             unended = {'a', 'b', 'c', 'd', 'e', 'f'};
  const struct {
    const char* Name;
    uint16_t Tag, Type;
    uint32_t N, Value;
    std::vector<uint8_t> Tail;
    int32_t Count;
    bool Ok;
  } cases[] = {
      {"document name", 0x010D, 2, 3, 0x006261, {}, -1, true},
      {"software at an offset", 0x0131, 2, 6, tail, {'p', 'i', 'x', 'm', 'o', 0}, -1, true},
      {"caption", 0x9C9B, 1, 8, tail, caption, -1, true},
      {"page number", 0x0129, 3, 2, 0x00020001, {}, -1, true},
      {"rating", 0x4746, 3, 1, 3, {}, -1, true},
      {"document name of no known type", 0x010D, 0xFFFF, 1, 0, {}, -1, false},
      {"document name as a number", 0x010D, 4, 1, 7, {}, -1, false},
      {"camera make without its zero", 0x010F, 2, 4, 0x41414141, {}, -1, false},
      {"artist without its zero at an offset", 0x013B, 2, 6, tail, unended, -1, false},
      {"copyright past the end", 0x8298, 2, 0xFFFFFFFF, tail, {}, -1, false},
      {"caption past the end", 0x9C9B, 1, 100, tail, caption, -1, false},
      {"caption of no bytes", 0x9C9B, 1, 0, 0, {}, -1, false},
      {"caption without its zero", 0x9C9B, 7, 3, 0x000041, {}, -1, false},
      {"page number of one value", 0x0129, 3, 1, 1, {}, -1, false},
      {"rating of two values", 0x4749, 3, 2, 0x00030003, {}, -1, false},
      {"entry count past the end", 0x9999, 4, 1, 0, {}, 2048, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto r = ReadBridge(HdPhotoWithEntry(good, c.Tag, c.Type, c.N, c.Value, c.Tail, c.Count), iofHDP);
    EXPECT_EQ(r->Ok, c.Ok);
    if (c.Ok) {
      EXPECT_EQ(r->Bitmap.Width(), 20);
      EXPECT_EQ(r->Bitmap.Height(), 12);
    }
  }
}

// The code stream names its own output format (colour format and bit depth, the byte at 11 after
// its "WMPHOTO"); one that is not the container's pixel format, or a reserved bit depth, made the
// library abort or divide by zero: it fails to read instead.
TEST_F(WicTest, HdPhotoCodeStreamsOfAnotherFormatThanTheContainerFailCleanly) {
  const struct {
    const char* Name;
    uint8_t Format; // colour format << 4 | bit depth
    bool Ok;
  } cases[] = {
      {"RGB, 8 bits: the container's", 0x71, true},
      {"reserved bit depth", 0x7D, false},
      {"another reserved bit depth", 0x7B, false},
      {"one bit, white foreground", 0x70, false},
      {"one bit, black foreground", 0x7F, false},
      {"5-bit RGB", 0x78, false},
      {"grey", 0x01, false},
      {"CMYK stored directly", 0x51, false},
      {"no such colour format", 0x91, false},
  };
  for (const bool alpha : {false, true}) {
    auto b = Picture(alpha ? ie32RGB : ie24RGB, 20, 12);
    const std::vector<uint8_t> good = WriteBridge(b.get(), iofHDP);
    const auto at = std::search(good.begin(), good.end(), std::begin("WMPHOTO"), std::end("WMPHOTO"));
    ASSERT_NE(at, good.end());
    const size_t format = size_t(at - good.begin()) + 11;
    ASSERT_EQ(good[format], 0x71);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (alpha ? ", with alpha" : ""));
      std::vector<uint8_t> data = good;
      data[format] = c.Format;
      auto r = ReadBridge(data, iofHDP);
      EXPECT_EQ(r->Ok, c.Ok);
      if (c.Ok) {
        EXPECT_EQ(r->Bitmap.Width(), 20);
        EXPECT_EQ(r->Bitmap.Height(), 12);
      }
    }
  }
}

// The processes this one started that are still there (ended ones not reaped included).
int ChildProcesses() {
  int n = 0;
  const std::string me = std::to_string(getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = pixtest::ReadFileText(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    n += parent == me;
  }
  return n;
}

// Damaged entropy-coded data that made the library read memory it never mapped: the decoder runs
// in a helper process, so the file fails to read with a reason (the process goes on), and the
// next file decodes as before. A file whose headers the library refuses fails with the library's
// step; no helper is left behind.
TEST_F(WicTest, HdPhotoWhoseDataEndsTheDecoderFailsCleanly) {
  const std::string findings = std::string(PIXMORA_TESTS_DIR) + "/data/fuzz/wic/";
  auto b = Picture(ie24RGB, 20, 12);
  const std::vector<uint8_t> good = WriteBridge(b.get(), iofHDP);
  for (const char* name : {"hdp-damaged-significant-run-bit-flip.jxr", "hdp-damaged-significant-run-minimal.jxr"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bad = Bytes(findings + name);
    ASSERT_FALSE(bad.empty());
    auto r = ReadBridge(bad, iofHDP);
    EXPECT_FALSE(r->Ok);
    EXPECT_EQ(r->Reason, "HD Photo: the file is damaged");
    auto next = ReadBridge(good, iofHDP);
    ASSERT_TRUE(next->Ok) << next->Reason;
    EXPECT_EQ(next->Bitmap.Width(), 20);
    EXPECT_EQ(next->Bitmap.Height(), 12);
  }
  std::vector<uint8_t> junk = {'I', 'I', 0xBC, 0x01, 8, 0, 0, 0, 0, 0};
  junk.resize(64, 0x5A);
  auto r = ReadBridge(junk, iofHDP);
  EXPECT_FALSE(r->Ok);
  EXPECT_NE(r->Reason.find("WIC Failure"), std::string::npos) << r->Reason;
  EXPECT_EQ(ChildProcesses(), 0);
}

// Runs the program at Path as the HD Photo decoder's helper while it lives.
struct THDPHelperStandIn {
  explicit THDPHelperStandIn(const std::string& Path) { IESetHDPHelperProgram(Path); }
  ~THDPHelperStandIn() { IESetHDPHelperProgram(std::string()); }
  THDPHelperStandIn(const THDPHelperStandIn&) = delete;
  THDPHelperStandIn& operator=(const THDPHelperStandIn&) = delete;
};

template <typename T> void WriteRecord(const std::string& Path, const T& Record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&Record);
  pixtest::WriteFileBytes(Path, std::vector<uint8_t>(p, p + sizeof Record));
}

// Stand-ins for the decoding helper that stop making progress: asleep before it answers for the
// file's headers, asleep once the frame's layout is told, looping on where it should decode. The
// read fails as for a damaged file, the stand-in is ended and reaped, and the next file decodes
// with the real helper. One asleep is given up within seconds: the bound here is generous (a busy
// machine), yet below the half minute and the two minutes a stalled helper used to hold its reader.
TEST_F(WicTest, HdPhotoHelperThatStopsMakingProgressIsEnded) {
  const std::vector<uint8_t> file =
      Bytes(std::string(PIXMORA_TESTS_DIR) + "/data/wic/gradient-12x8-lossless.jxr");
  ASSERT_FALSE(file.empty());
  TIEHDPAnswer opened;
  opened.Frames = 1;
  opened.Width = 12;
  opened.Height = 8;
  TIEHDPAnswer layout = opened;
  layout.Stride = IEHDPStride(12, false);
  WriteRecord(Tmp("opened.bin"), opened);
  WriteRecord(Tmp("layout.bin"), layout);
  const std::string answers = "cat '" + Tmp("opened.bin") + "' '" + Tmp("layout.bin") + "' >&0\n";
  const struct {
    const char* Name;
    std::string Body;
    bool Asleep;
  } cases[] = {
      {"asleep-before-the-headers", "exec sleep 600\n", true},
      {"asleep-while-decoding", answers + "exec sleep 600\n", true},
      {"looping-while-decoding", answers + "while :; do :; done\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string script = Tmp(std::string(c.Name) + ".sh"), pidFile = Tmp(std::string(c.Name) + ".pid");
    ASSERT_TRUE(pixtest::WriteFileText(script, "#!/bin/sh\necho $$ > '" + pidFile + "'\n" + c.Body));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::unique_ptr<TBridgeRead> r;
    const auto start = std::chrono::steady_clock::now();
    {
      THDPHelperStandIn standIn(script);
      r = ReadBridge(file, iofHDP);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r->Ok);
    EXPECT_EQ(r->Reason, "HD Photo: the file is damaged");
    if (c.Asleep) {
      EXPECT_LT(took, std::chrono::seconds(25));
    }
    const pid_t pid = pid_t(std::atoi(pixtest::ReadFileText(pidFile).c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "the stand-in " << pid << " still runs";
    EXPECT_EQ(ChildProcesses(), 0);
  }
  auto real = ReadBridge(file, iofHDP);
  ASSERT_TRUE(real->Ok) << real->Reason;
  EXPECT_EQ(real->Bitmap.Width(), 12);
}

// HD Photo files are decoded by the helper and written through the module of libjxr: without the
// helper the decoder is not available (no codec information, files do not read), the encoder is.
TEST_F(WicTest, HdPhotoDecoderIsAvailableWhenItsHelperIs) {
  auto b = Picture(ie24RGB, 20, 12);
  const std::vector<uint8_t> good = WriteBridge(b.get(), iofHDP);
  ASSERT_FALSE(good.empty());
  TIEWICReader reader;
  TIEWICWriter writer;
  TIEWICCodecDescription d, e;
  EXPECT_TRUE(IEWICDecoderAvailable(iofHDP));
  {
    THDPHelperStandIn missing(Tmp("no-such-helper"));
    EXPECT_FALSE(IEWICDecoderAvailable(iofHDP));
    EXPECT_FALSE(reader.DecoderInfo(iofHDP, d));
    EXPECT_TRUE(d.FriendlyName.empty());
    auto r = ReadBridge(good, iofHDP);
    EXPECT_FALSE(r->Ok);
    EXPECT_NE(r->Reason.find("helper"), std::string::npos) << r->Reason;
    EXPECT_TRUE(writer.EncoderInfo(iofHDP, e));
    EXPECT_FALSE(WriteBridge(b.get(), iofHDP).empty());
  }
  EXPECT_TRUE(reader.DecoderInfo(iofHDP, d));
  EXPECT_EQ(d.FriendlyName, "WMP Decoder");
  EXPECT_TRUE(ReadBridge(good, iofHDP)->Ok);
}

TEST_F(WicTest, DdsFromImageMagickDecodesAsImageMagickDoes) {
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  const std::string src = SourcePam("d.pam", 23, 14, true);
  // Block coding is decoded with small rounding differences between decoders.
  const struct {
    const char* Compression;
    int32_t Tolerance;
  } cases[] = {{"none", 0}, {"dxt1", 3}, {"dxt3", 3}, {"dxt5", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Compression);
    const std::string dds = Tmp(std::string(c.Compression) + ".dds");
    Tool({"convert", src, "-define", std::string("dds:compression=") + c.Compression, "-define", "dds:mipmaps=0", dds});
    auto r = ReadBridge(Bytes(dds));
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Params.FileType(), iofDDS);
    EXPECT_LE(MaxDiff(r->Bitmap, Reference(dds), true), c.Tolerance);
  }
}

TEST_F(WicTest, OurDdsOpensInImageMagickWithItsAlpha) {
  auto b = Picture(ie24RGB, 19, 11);
  TIOParams p;
  const std::vector<uint8_t> plain = WriteBridge(b.get(), iofDDS, &p);
  EXPECT_EQ(p.WIC_CodecInfo().Name, "DDS Encoder");
  pixtest::WriteFileBytes(Tmp("ours.dds"), plain);
  EXPECT_EQ(MaxDiff(*b, Reference(Tmp("ours.dds")), false), 0);
  // ie32RGB is written with its fourth byte as alpha.
  auto rgba = Picture(ie32RGB, 19, 11);
  pixtest::WriteFileBytes(Tmp("ours32.dds"), WriteBridge(rgba.get(), iofDDS));
  const TRefImage ref = Reference(Tmp("ours32.dds"));
  ASSERT_EQ(ref.Depth, 4);
  const auto* row = static_cast<const uint8_t*>(rgba->GetScanLine(3));
  EXPECT_EQ(ref.At(5, 3, 3), row[4 * 5 + 3]);
  EXPECT_EQ(ref.At(5, 3, 0), row[4 * 5 + 2]);
}

TEST_F(WicTest, ProgressReportsAtMostAHundredRowsAndEndsAtHundred) {
  const struct {
    int32_t Rows;
    size_t Reports; // row reports, without the final 100
  } cases[] = {{100, 100}, {101, 101}, {250, 125}, {350, 88}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rows);
    auto b = Picture(ie24RGB, 3, c.Rows);
    std::vector<int32_t> written;
    const std::vector<uint8_t> dds = WriteBridge(b.get(), iofDDS, nullptr, &written);
    ASSERT_EQ(written.size(), c.Reports + 1);
    EXPECT_EQ(written.back(), 100);
    auto r = ReadBridge(dds);
    ASSERT_TRUE(r->Ok);
    ASSERT_EQ(r->Progress.size(), c.Reports + 1);
    EXPECT_EQ(r->Progress.back(), 100);
    EXPECT_EQ(r->Progress, written);
  }
}

TEST_F(WicTest, NativeFormatKeepsBgraAsIe32RGBWithTheSameAlpha) {
  auto b = Picture(ie32RGB, 9, 5);
  const std::vector<uint8_t> dds = WriteBridge(b.get(), iofDDS);
  auto plain = ReadBridge(dds);
  auto native = ReadBridge(dds, 0, true);
  ASSERT_TRUE(plain->Ok && native->Ok);
  EXPECT_EQ(plain->Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(native->Bitmap.PixelFormat(), ie32RGB);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const uint8_t a = static_cast<const uint8_t*>(b->GetScanLine(y))[4 * x + 3];
      EXPECT_EQ(static_cast<const uint8_t*>(plain->Bitmap.AlphaChannel()->GetScanLine(y))[x], a);
      EXPECT_EQ(static_cast<const uint8_t*>(native->Bitmap.AlphaChannel()->GetScanLine(y))[x], a);
    }
}

// An animation whose later frames change only a patch: the encoder stores those as small
// rectangles, and each frame read must be the whole picture as it was given to the encoder.
TEST_F(WicTest, WebPAnimationFramesAreComposedOnTheCanvas) {
  ASSERT_TRUE(pixtest::ToolAvailable("img2webp", "webp"));
  ASSERT_TRUE(pixtest::ToolAvailable("webpmux", "webp"));
  constexpr int32_t W = 24, H = 16;
  auto frame = [&](int32_t Patches) {
    std::string s = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const bool a = Patches >= 1 && x >= 8 && x < 13 && y >= 6 && y < 10;
        const bool b = Patches >= 2 && x >= 2 && x < 6 && y >= 10 && y < 14;
        s += char(a ? 250 : b ? 10 : x * 10);
        s += char(a ? 20 : b ? 200 : y * 15);
        s += char(b ? 90 : (x * 7 + y * 13) & 255);
      }
    return s;
  };
  std::vector<std::string> args = {"img2webp", "-lossless"};
  std::vector<std::string> pngs;
  for (int32_t i = 0; i < 3; ++i) {
    const std::string ppm = Tmp("f" + std::to_string(i) + ".ppm"), png = Tmp("f" + std::to_string(i) + ".png");
    pixtest::WriteFileText(ppm, frame(i));
    Tool({"convert", ppm, png});
    pngs.push_back(png);
    args.push_back(png);
  }
  const std::string anim = Tmp("anim.webp");
  args.insert(args.end(), {"-o", anim});
  Tool(args);
  // The later frames are stored smaller than the canvas.
  const auto info = pixtest::RunTool({"webpmux", "-info", anim});
  ASSERT_TRUE(pixtest::Succeeded(info));
  EXPECT_NE(info.Out.find("Number of frames: 3"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("  2:     5     4    no        8        6"), std::string::npos) << info.Out;

  const std::vector<uint8_t> data = Bytes(anim);
  for (int32_t i : {0, 1, 2, 1}) { // in order, then back
    SCOPED_TRACE(i);
    auto r = ReadBridge(data, 0, false, i);
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Params.ImageCount(), 3);
    EXPECT_EQ(MaxDiff(r->Bitmap, Reference(pngs[size_t(i)]), false), 0);
  }
}

TEST_F(WicTest, FrameIndexAtTheCountFailsWithTheRealCount) {
  auto b = Picture(ie24RGB, 4, 4);
  auto r = ReadBridge(WriteBridge(b.get(), iofDDS), 0, false, 1);
  EXPECT_FALSE(r->Ok);
  EXPECT_TRUE(r->Aborting);
  EXPECT_EQ(r->Params.ImageCount(), 1);
  EXPECT_EQ(r->Progress.back(), 100);
}

TEST_F(WicTest, WriterRefusesPalettesAndLeavesTheCallersBitmap) {
  auto pal = Picture(ie8p, 4, 4);
  bool aborting = false;
  EXPECT_EQ(pixtest::RaisedMessage([&] { WriteBridge(pal.get(), iofDDS, nullptr, nullptr, &aborting); }),
            "WIC Failure: Unsupported format: ie8p");
  EXPECT_TRUE(aborting);
  EXPECT_EQ(pixtest::RaisedMessage([&] { WriteBridge(Picture(ie32f, 2, 2).get(), iofDDS); }),
            "WIC Failure: Unsupported format");
  // JPEG goes through a 24-bit copy: the grey bitmap stays grey.
  auto grey = Picture(ie8g, 8, 8);
  const std::vector<uint8_t> jpeg = WriteBridge(grey.get(), iofJPEG);
  EXPECT_EQ(grey->PixelFormat(), ie8g);
  auto back = ReadBridge(jpeg);
  ASSERT_TRUE(back->Ok);
  EXPECT_EQ(back->Params.FileType(), iofJPEG);
  // No encoder for the container: the flag, nothing written.
  bool none = false;
  EXPECT_TRUE(WriteBridge(grey.get(), iofWEBP, nullptr, nullptr, &none).empty());
  EXPECT_TRUE(none);
}

TEST_F(WicTest, PngAlphaIsKeptOnlyWhenItIsNotFull) {
  for (bool partial : {true, false}) {
    SCOPED_TRACE(partial ? "partial" : "full");
    auto b = Picture(ie24RGB, 6, 3);
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < 3; ++y) std::fill_n(static_cast<uint8_t*>(a->GetScanLine(y)), 6, uint8_t(255));
    if (partial) static_cast<uint8_t*>(a->GetScanLine(1))[2] = 40;
    a->SyncFull();
    TIEBitmap before(b.get());
    auto r = ReadBridge(WriteBridge(b.get(), iofPNG));
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Bitmap.HasAlphaChannel(), partial);
    if (partial) {
      EXPECT_EQ(static_cast<uint8_t*>(r->Bitmap.AlphaChannel()->GetScanLine(1))[2], 40);
    }
    EXPECT_EQ(b->PixelFormat(), ie24RGB);
    EXPECT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(1))[2], partial ? 40 : 255);
  }
}

TEST_F(WicTest, TryAnswersForTheDecoderOrAnyDecoder) {
  auto b = Picture(ie24RGB, 5, 5);
  auto png = Mem(WriteBridge(b.get(), iofPNG));
  EXPECT_FALSE(TryWICStream(png.get(), iofJPEG));
  EXPECT_TRUE(TryWICStream(png.get(), iofPNG));
  EXPECT_TRUE(TryWICStream(png.get(), iofWIC));
  EXPECT_EQ(png->Position(), 0);
  auto dds = Mem(WriteBridge(b.get(), iofDDS));
  EXPECT_TRUE(TryWICStream(dds.get(), iofDDS));
  EXPECT_EQ(FindFileFormatFromContent(dds.get()), iofDDS);
  EXPECT_EQ(GetWICImageCount(dds.get(), 0), 1);
  auto junk = Mem({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  EXPECT_FALSE(TryWICStream(junk.get(), iofWIC));
  EXPECT_EQ(GetWICImageCount(junk.get(), 0), 0);
}

TEST_F(WicTest, DamagedDdsFailsCleanly) {
  auto b = Picture(ie32RGB, 8, 8);
  const std::vector<uint8_t> good = WriteBridge(b.get(), iofDDS);
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n : {size_t(0), size_t(3), size_t(60), size_t(128), good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + n);
  auto huge = good;
  huge[12] = huge[13] = huge[14] = 0xFF; // height
  bad.push_back(huge);
  auto fourcc = good;
  fourcc[4 + 76] = 4; // compressed, with an unknown code
  fourcc[4 + 80] = 'Z';
  bad.push_back(fourcc);
  for (const auto& d : bad) {
    auto r = ReadBridge(d, iofDDS);
    EXPECT_FALSE(r->Ok) << d.size();
    EXPECT_TRUE(r->Aborting);
  }
}

TEST_F(WicTest, ComponentLoadsDetectsAndSavesThroughTheBridge) {
  TVevozAdIO io;
  TIEBitmap bmp;
  io.SetIEBitmap(&bmp);
  auto b = Picture(ie24RGB, 12, 7);
  auto dds = Mem(WriteBridge(b.get(), iofDDS));
  ASSERT_TRUE(io.LoadFromStreamWIC(dds.get(), 0));
  EXPECT_EQ(io.Params()->FileType(), iofDDS);
  EXPECT_EQ(bmp.Width(), 12);
  const std::string file = Tmp("saved.dds");
  io.SaveToFile(file);
  EXPECT_FALSE(io.Aborting());
  TIEBitmap again;
  TVevozAdIO reader;
  reader.SetIEBitmap(&again);
  ASSERT_TRUE(reader.LoadFromFile(file));
  EXPECT_EQ(reader.Params()->FileType(), iofDDS);
  EXPECT_EQ(MaxDiff(again, Reference(file), false), 0);
}

} // namespace
