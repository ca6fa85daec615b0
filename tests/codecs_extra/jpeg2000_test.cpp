// JPEG 2000 on OpenJPEG: format tests, decoding against the conformance references and
// opj_decompress, the writer's lossless round trip and options, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "bitmap/bitmap.h"
#include "codecs/extra/jpeg2000.h"
#include "components/vevozad_io.h"
#include "extra_test_support.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"

using namespace extratest;
namespace fs = std::filesystem;

namespace {

class Jpeg2000Test : public TExtraCodecTest {};

struct TJ2KRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Why;
};

// Reads Data with the codec; the result keeps bitmap, parameters and the failure flag.
std::unique_ptr<TJ2KRead> ReadJ2K(const std::vector<uint8_t>& Data, bool Preview = false) {
  auto r = std::make_unique<TJ2KRead>();
  auto ms = Mem(Data);
  TProgressRec rec;
  rec.Aborting = &r->Aborting;
  ReadJ2KStream(ms.get(), &r->Bitmap, &r->Params, rec, Preview, &r->Why);
  return r;
}

std::vector<uint8_t> WriteJ2K(TIEBitmap& B, TIOParams& P, int32_t Format, bool* Aborting = nullptr) {
  TMemoryStream ms;
  bool ab = false;
  TProgressRec rec;
  rec.Aborting = &ab;
  WriteJ2KStream(&ms, &B, &P, rec, Format);
  if (Aborting) *Aborting = ab;
  return Contents(ms);
}

TEST_F(Jpeg2000Test, SignatureTestsAndPositionRestore) {
  const std::vector<uint8_t> jp2 = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  auto bad = jp2;
  bad[3] = 13;
  auto s = Mem(jp2);
  EXPECT_TRUE(TryJP2Stream(s.get()));
  EXPECT_EQ(s->Position(), 0);
  EXPECT_FALSE(TryJP2Stream(Mem(bad).get()));
  EXPECT_TRUE(TryJ2KStream(Mem({0xFF, 0x4F, 0xFF, 0x51}).get()));
  EXPECT_FALSE(TryJ2KStream(Mem({0xFF, 0x4F, 0xFF, 0x52}).get()));
  EXPECT_FALSE(TryJ2KStream(Mem({0xFF, 0x4F}).get()));
}

// The conformance streams against their full-size references. Each stream's reference comes at
// the precision of component 0; we compare after the reader's top-bits scaling, within the
// suite's class-0 peak error.
TEST_F(Jpeg2000Test, ConformanceStreamsMatchTheirReferences) {
  struct TCase {
    const char* File;
    const char* Ref;
    int32_t Peak; // in 8-bit units
  };
  const TCase cases[] = {
      {"p0_02.j2k", "p0_02.j2k.expected-class0.pgx", 1}, {"p0_09.j2k", "p0_09.j2k.expected-class0.pgx", 1},
      {"p0_11.j2k", "p0_11.j2k.expected-class0.pgx", 1}, {"p0_12.j2k", "p0_12.j2k.expected-class0.pgx", 1},
      {"p0_13.j2k", "p0_13.j2k.expected-class0.pgx", 1}, {"p1_06.j2k", "p1_06.j2k.expected-class0.pgx", 1},
      {"c1_mono.j2c", "c1_mono.j2c.expected.ppm", 1},    {"d1_colr.j2c", "d1_colr.j2c.expected.ppm", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const TRefImage ref = ParseRef(Bytes(Sample(std::string("jpeg2000/conformance/") + c.Ref)));
    ASSERT_TRUE(ref.Valid());
    auto r = ReadJ2K(Bytes(Sample(std::string("jpeg2000/conformance/") + c.File)));
    ASSERT_FALSE(r->Aborting) << r->Why;
    if (r->Bitmap.Width() != ref.Width || r->Bitmap.Height() != ref.Height) continue; // a reduced reference
    int32_t prec = 0;
    while ((1 << prec) - 1 < ref.MaxVal)
      ++prec;
    int32_t peak = 0;
    for (int32_t y = 0; y < ref.Height; ++y)
      for (int32_t x = 0; x < ref.Width; ++x)
        for (int32_t ch = 0; ch < ref.Channels; ++ch) {
          int32_t v = BitmapSample(r->Bitmap, x, y, ch);
          if (r->Bitmap.PixelFormat() == ie16g) v >>= 8;
          if (r->Bitmap.PixelFormat() == ie1g) v *= 255;
          const uint32_t rv = uint32_t(ref.At(x, y, ch)) & ((1u << prec) - 1);
          const int32_t expect = prec >= 8 ? int32_t(rv >> (prec - 8)) : int32_t((rv << (32 - prec)) >> 24);
          peak = std::max(peak, std::abs(v - expect));
        }
    EXPECT_LE(peak, c.Peak);
  }
}

// Samples against opj_decompress with its output scaled the way the reader scales: to 8 bits by
// the top bits, to 16 bits exactly (V x 65535 / (2^bits - 1), rounded); YCbCr files may differ by
// the rounding of the colour conversion.
TEST_F(Jpeg2000Test, SamplesMatchOpjDecompress) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_decompress", "libopenjp2-tools"));
  for (const char* f : {"pillow/16bit.cropped.j2k", "16bit.cropped.jp2", "9bit.j2k", "pillow/comment.jp2",
                        "rgb_trns_ycbc.j2k", "rgb_trns_ycbc.jp2"}) {
    SCOPED_TRACE(f);
    auto r = ReadJ2K(Bytes(Sample(std::string("jpeg2000/") + f)));
    ASSERT_FALSE(r->Aborting) << r->Why;
    const bool colour = r->Bitmap.PixelFormat() == ie24RGB && r->Params.SamplesPerPixel() == 3;
    const std::string out = Tmp(fs::path(f).filename().string() + (colour ? ".ppm" : ".pgm"));
    const auto res =
        pixtest::RunTool({"opj_decompress", "-i", Sample(std::string("jpeg2000/") + f), "-o", out});
    ASSERT_TRUE(res.Ok()) << res.Describe();
    // opj_decompress writes the alpha component to a file of its own; the colour goes to "out".
    const TRefImage ref = ParseRef(Bytes(out));
    ASSERT_TRUE(ref.Valid());
    ASSERT_EQ(ref.Width, r->Bitmap.Width());
    ASSERT_EQ(ref.Height, r->Bitmap.Height());
    int32_t prec = 0;
    while ((1 << prec) - 1 < ref.MaxVal)
      ++prec;
    int32_t peak = 0;
    for (int32_t y = 0; y < ref.Height; ++y)
      for (int32_t x = 0; x < ref.Width; ++x)
        for (int32_t ch = 0; ch < ref.Channels; ++ch) {
          int32_t v = BitmapSample(r->Bitmap, x, y, ch);
          int32_t e = ref.At(x, y, ch);
          if (r->Bitmap.PixelFormat() == ie16g)
            e = int32_t(std::lround(double(e) * 65535.0 / ((1 << prec) - 1)));
          else
            e = prec > 8 ? e >> (prec - 8) : e << (8 - prec);
          peak = std::max(peak, std::abs(v - e));
        }
    EXPECT_LE(peak, colour && std::string(f).find("ycbc") != std::string::npos ? 2 : 0);
  }
}

// Sets the cdef type of the alpha channel (type 1) of a JP2 file to Type; false when there is none.
bool SetAlphaType(std::vector<uint8_t>& Jp2, uint8_t Type) {
  const std::string box = "cdef";
  const auto at = std::search(Jp2.begin(), Jp2.end(), box.begin(), box.end());
  if (at == Jp2.end() || Jp2.end() - at < 6) return false;
  const size_t n = size_t((at[4] << 8) | at[5]), first = size_t(at - Jp2.begin()) + 6;
  for (size_t i = 0; i < n && first + 6 * i + 6 <= Jp2.size(); ++i)
    if (Jp2[first + 6 * i + 2] == 0 && Jp2[first + 6 * i + 3] == 1) {
      Jp2[first + 6 * i + 3] = Type;
      return true;
    }
  return false;
}

// Sets the enumerated colour space of a JP2 file's colr box; false when there is none.
bool SetEnumeratedSpace(std::vector<uint8_t>& Jp2, uint8_t Space) {
  const std::string box = "colr";
  const auto at = std::search(Jp2.begin(), Jp2.end(), box.begin(), box.end());
  if (at == Jp2.end() || Jp2.end() - at < 11 || at[4] != 1) return false;
  at[10] = Space;
  return true;
}

// A PAM file of W x H pixels of Depth samples from Sample(x, y, channel).
template <typename F> void WritePAM(const std::string& Path, int32_t W, int32_t H, int32_t Depth, F Sample) {
  std::string s = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                  std::to_string(Depth) + "\nMAXVAL 255\nTUPLTYPE " +
                  (Depth == 2   ? "GRAYSCALE_ALPHA"
                   : Depth == 3 ? "RGB"
                                : "RGB_ALPHA") +
                  "\nENDHDR\n";
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < Depth; ++c)
        s += char(Sample(x, y, c));
  pixtest::WriteFileText(Path, s);
}

// A sample of Prec bits (MaxVal 2^Prec - 1) as 8 bits, rounded.
int32_t Exact8(int32_t V, int32_t MaxVal) {
  return MaxVal == 255 ? V : (V * 510 + MaxVal) / (2 * MaxVal);
}

// Files made with opj_compress and samples with palettes, channel definitions and sYCC, against
// opj_decompress's PNM and PAM output: colour scaled exactly to 8 bits, the alpha component as the
// alpha channel, premultiplied colour divided back out.
TEST_F(Jpeg2000Test, ComponentsDecodeAsOpjDecompress) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_compress", "libopenjp2-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("opj_decompress", "libopenjp2-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("mogrify", "imagemagick"));
  // Small images fill in bands too, so that the banded fill is compared as well.
  TIEGlobalSettings* gs = GetGlobalSettings();
  const int32_t minSize = gs->ImageProcThreadsMinSize(), maxThreads = gs->ImageProcMaxThreads();
  gs->SetImageProcThreadsMinSize(0);
  gs->SetImageProcMaxThreads(std::max(maxThreads, 3));
  struct TRestore {
    std::function<void()> Fn;
    ~TRestore() { Fn(); }
  } restore{[&] {
    gs->SetImageProcThreadsMinSize(minSize);
    gs->SetImageProcMaxThreads(maxThreads);
  }};
  const std::string made = Tmp("made"), dir = Tmp("decoded");
  fs::create_directories(made);
  fs::create_directories(dir);
  // RGBA and grey with alpha through PNG, which opj_compress marks with a cdef box; every Cb and
  // Cr pair in a 256 x 256 image stored as it is (no colour transform), to be marked sYCC.
  WritePAM(made + "/rgba.pam", 40, 33, 4, [](int x, int y, int c) {
    const int a = (x * 11 + y * 7) % 256;
    return c == 3 ? a : c == 0 ? a * x / 40 : c == 1 ? a * y / 33 : a / 2;
  });
  WritePAM(made + "/ga.pam", 40, 33, 2,
           [](int x, int y, int c) { return c == 0 ? x * 6 : (x * 5 + y * 9) % 256; });
  WritePAM(made + "/ycc.pam", 256, 256, 3, [](int x, int y, int c) {
    return c == 0 ? (x * 7 + y * 13) % 256 : c == 1 ? x : y;
  });
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"mogrify", "-format", "png", made + "/rgba.pam", made + "/ga.pam", made + "/ycc.pam"})));
  for (const char* f : {"/rgba.pam", "/ga.pam", "/ycc.pam"})
    fs::remove(made + f);
  ASSERT_TRUE(pixtest::Succeeded(
      pixtest::RunTool({"opj_compress", "-ImgDir", made, "-OutFor", "jp2", "-n", "3", "-mct", "0"})));
  // Grey of 4 bits, signed, and of 5 bits.
  std::string s4, u5;
  for (int32_t i = 0; i < 32 * 16; ++i) {
    s4 += char(((i % 16) - 8) & 0xFF);
    u5 += char((i % 32 + i / 32) % 32);
  }
  pixtest::WriteFileText(made + "/s4.raw", s4);
  pixtest::WriteFileText(made + "/u5.raw", u5);
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"opj_compress", "-i", made + "/s4.raw", "-o", dir + "/signed4.j2k", "-F", "32,16,1,4,s", "-n", "3"})));
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"opj_compress", "-i", made + "/u5.raw", "-o", dir + "/grey5.j2k", "-F", "32,16,1,5,u", "-n", "3"})));
  // CMYK: four planes of 8 bits, the colour box then saying CMYK (opj_decompress shows it as RGB).
  std::string cmykPlanes;
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 40; ++x)
        cmykPlanes += char(c == 0   ? x * 6
                           : c == 1 ? y * 7
                           : c == 2 ? (x * 5 + y * 3) % 256
                                    : ((x / 8 + y / 8) % 2) * ((x + y) * 9 % 256));
  pixtest::WriteFileText(made + "/cmyk.raw", cmykPlanes);
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"opj_compress", "-i", made + "/cmyk.raw", "-o", made + "/cmyk.jp2", "-F", "40,33,4,8,u", "-n", "3"})));

  // RGBA and grey with alpha from raw planes, which opj_compress writes without a channel definition:
  // the component after the colour is the opacity all the same (a JP2 file and a code stream).
  std::string rgbaPlanes, gaPlanes;
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        rgbaPlanes += char(c == 0 ? x * 6 : c == 1 ? y * 7 : c == 2 ? (x * 5 + y * 3) % 256 : (x * 11 + y * 7) % 256);
        if (c < 2) gaPlanes += char(c == 0 ? x * 6 : (x * 5 + y * 9) % 256);
      }
  pixtest::WriteFileText(made + "/rgba.raw", rgbaPlanes);
  pixtest::WriteFileText(made + "/ga.raw", gaPlanes);
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"opj_compress", "-i", made + "/rgba.raw", "-o", dir + "/rgba-nocdef.jp2", "-F", "40,33,4,8,u", "-n", "3"})));
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"opj_compress", "-i", made + "/ga.raw", "-o", dir + "/ga-nocdef.j2k", "-F", "40,33,2,8,u", "-n", "3"})));

  auto rgba = Bytes(made + "/rgba.jp2"), premultiplied = rgba, ycc = Bytes(made + "/ycc.jp2");
  ASSERT_TRUE(SetAlphaType(premultiplied, 2));
  ASSERT_TRUE(SetEnumeratedSpace(ycc, 18));
  auto cmyk = Bytes(made + "/cmyk.jp2");
  ASSERT_TRUE(SetEnumeratedSpace(cmyk, 12));
  pixtest::WriteFileBytes(dir + "/cmyk.jp2", cmyk);
  pixtest::WriteFileBytes(dir + "/rgba.jp2", rgba);
  pixtest::WriteFileBytes(dir + "/premultiplied.jp2", premultiplied);
  pixtest::WriteFileBytes(dir + "/sycc444-all.jp2", ycc);
  fs::copy_file(made + "/ga.jp2", dir + "/ga.jp2");
  for (const char* f : {"issue104_jpxstream.jp2", "issue412.jp2", "issue411-ycc444.jp2",
                        "issue411-ycc422.jp2", "issue411-ycc420.jp2", "orb-blue10-lin-jp2.jp2"})
    fs::copy_file(Sample(std::string("jpeg2000/openjpeg-nonregression/") + f), dir + "/" + f);
  // Four components and no channel definition: Pillow's RGB with transparency, as a file and as
  // a code stream.
  for (const char* f : {"rgb_trns_ycbc.jp2", "rgb_trns_ycbc.j2k"})
    fs::copy_file(Sample(std::string("jpeg2000/") + f), dir + "/" + f);
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"opj_decompress", "-ImgDir", dir, "-OutFor", "pnm"})));

  struct TCase {
    const char* File;
    int32_t Channels; // colour channels
    bool Alpha, Premultiplied;
    int32_t Samples = 0; // the file's samples a pixel, when not Channels
    int32_t Tolerance = 0;
  };
  const TCase cases[] = {
      {"rgba.jp2", 3, true, false},
      {"premultiplied.jp2", 3, true, true},
      {"ga.jp2", 1, true, false},
      {"rgba-nocdef.jp2", 3, true, false},
      {"ga-nocdef.j2k", 1, true, false},
      {"orb-blue10-lin-jp2.jp2", 3, true, false},
      {"rgb_trns_ycbc.jp2", 3, true, false},
      {"rgb_trns_ycbc.j2k", 3, true, false},
      {"signed4.j2k", 1, false, false},
      {"grey5.j2k", 1, false, false},
      {"sycc444-all.jp2", 3, false, false},
      {"issue104_jpxstream.jp2", 3, false, false}, // palette
      {"issue412.jp2", 3, false, false},           // palette, channels reordered by cdef
      {"issue411-ycc444.jp2", 3, false, false},
      {"issue411-ycc422.jp2", 3, false, false},
      {"issue411-ycc420.jp2", 3, false, false},
      // opj_decompress cuts 255 (1 - C)(1 - K) toward zero; we round.
      {"cmyk.jp2", 3, false, false, 4, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    auto r = ReadJ2K(Bytes(dir + "/" + c.File));
    ASSERT_FALSE(r->Aborting) << r->Why;
    // Grey, colour and PAM output alike are named ".ppm".
    const TRefImage ref = ParseRef(Bytes(dir + "/" + fs::path(c.File).stem().string() + ".ppm"));
    ASSERT_TRUE(ref.Valid());
    ASSERT_EQ(ref.Channels, c.Channels);
    ASSERT_EQ(ref.Depth, c.Channels + (c.Alpha ? 1 : 0));
    ASSERT_EQ(r->Bitmap.Width(), ref.Width);
    ASSERT_EQ(r->Bitmap.Height(), ref.Height);
    EXPECT_EQ(r->Params.SamplesPerPixel(), c.Samples ? c.Samples : c.Channels);
    ASSERT_EQ(r->Bitmap.HasAlphaChannel(), c.Alpha);
    int32_t wrong = 0;
    for (int32_t y = 0; y < ref.Height; ++y)
      for (int32_t x = 0; x < ref.Width; ++x) {
        const int32_t a = c.Alpha ? Exact8(ref.At(x, y, c.Channels), ref.MaxVal) : 255;
        if (c.Alpha && r->Bitmap.GetAlpha(x, y) != a) ++wrong;
        for (int32_t ch = 0; ch < c.Channels; ++ch) {
          int32_t e = Exact8(ref.At(x, y, ch), ref.MaxVal);
          if (c.Premultiplied) e = a == 0 ? 0 : std::min(255, (e * 255 + a / 2) / a);
          if (std::abs(BitmapSample(r->Bitmap, x, y, c.Channels == 1 ? 0 : ch) - e) > c.Tolerance) ++wrong;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
  // Loaded as a file, the picture keeps its alpha.
  TIEBitmap loaded;
  auto io = TVevozAdIO::CreateFromBitmap(&loaded);
  ASSERT_TRUE(io->LoadFromFile(dir + "/rgba-nocdef.jp2"));
  EXPECT_TRUE(loaded.HasAlphaChannel());
}

TEST_F(Jpeg2000Test, GreyPrecisionsDecodeToTheirFormats) {
  struct TCase {
    int32_t Bits;
    uint8_t Grey; // written from ie24RGB: stored as Grey / 255 x (2^Bits - 1), rounded
    TIEPixelFormat Format;
    int32_t Sample; // what the stored value reads as: times 16 for 12 bits, scaled exactly below 8
  };
  // 12 bits: 1 is stored as 16; 4 bits: 51 as 3, which reads as 3 x 255 / 15.
  for (const TCase& c : {TCase{12, 1, ie16g, 16 * 16}, TCase{4, 51, ie24RGB, 51}, TCase{1, 255, ie1g, 1}}) {
    SCOPED_TRACE(c.Bits);
    TIEBitmap b(2, 1, ie24RGB);
    b.SetPixels_ie24RGB(0, 0, TRGB{c.Grey, c.Grey, c.Grey});
    TIOParams p;
    p.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    p.SetBitsPerSample(c.Bits);
    p.SetJ2000_Rate(1);
    auto r = ReadJ2K(WriteJ2K(b, p, 1));
    ASSERT_FALSE(r->Aborting) << r->Why;
    EXPECT_EQ(r->Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r->Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(BitmapSample(r->Bitmap, 0, 0, 0), c.Sample);
    if (c.Format == ie24RGB) {
      EXPECT_EQ(BitmapSample(r->Bitmap, 0, 0, 2), c.Sample);
    }
  }
}

// Grey of 9 to 15 bits reads as 16-bit grey scaled exactly from the samples opj_decompress gives
// (its PNM keeps them at their own depth): the largest value is 65535 (a shift would give 65472
// for 10 bits and 65520 for 12), V x 65535 / (2^Bits - 1) rounded to nearest for the others.
// Files made with opj_compress from every value of the depth, and the 9-bit sample.
TEST_F(Jpeg2000Test, WideGreyIsScaledExactlyTo16Bits) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_compress", "libopenjp2-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("opj_decompress", "libopenjp2-tools"));
  const std::string dir = Tmp("wide");
  fs::create_directories(dir);
  std::vector<std::string> files = {"9bit.j2k"};
  fs::copy_file(Sample("jpeg2000/9bit.j2k"), dir + "/9bit.j2k");
  for (const int32_t bits : {10, 12, 15}) {
    // Every value once (a sampling of them for 15 bits), big-endian as opj_compress reads raw
    // samples of more than 8 bits, the largest value last.
    const int32_t max = (1 << bits) - 1, step = bits == 15 ? 7 : 1, w = 64;
    std::string raw;
    int32_t n = 0;
    for (int32_t v = 0;; v = std::min(v + step, max)) {
      raw += char(v >> 8);
      raw += char(v & 255);
      ++n;
      if (v == max) break;
    }
    for (; n % w != 0; ++n)
      raw += std::string("\0\0", 2);
    const std::string name = "grey" + std::to_string(bits);
    pixtest::WriteFileText(dir + "/" + name + ".raw", raw);
    ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
        {"opj_compress", "-i", dir + "/" + name + ".raw", "-o", dir + "/" + name + ".j2k", "-F",
         std::to_string(w) + "," + std::to_string(n / w) + ",1," + std::to_string(bits) + ",u", "-n", "3"})));
    fs::remove(dir + "/" + name + ".raw");
    files.push_back(name + ".j2k");
  }
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"opj_decompress", "-ImgDir", dir, "-OutFor", "pnm"})));
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    auto r = ReadJ2K(Bytes(dir + "/" + f));
    ASSERT_FALSE(r->Aborting) << r->Why;
    ASSERT_EQ(r->Bitmap.PixelFormat(), ie16g);
    // Grey output is named ".ppm" too.
    const TRefImage ref = ParseRef(Bytes(dir + "/" + fs::path(f).stem().string() + ".ppm"));
    ASSERT_TRUE(ref.Valid());
    ASSERT_EQ(ref.MaxVal, (1 << r->Params.BitsPerSample()) - 1);
    ASSERT_EQ(r->Bitmap.Width(), ref.Width);
    ASSERT_EQ(r->Bitmap.Height(), ref.Height);
    int32_t wrong = 0, largest = 0;
    for (int32_t y = 0; y < ref.Height; ++y)
      for (int32_t x = 0; x < ref.Width; ++x) {
        const int64_t v = ref.At(x, y, 0);
        const int32_t e = int32_t(std::lround(double(v) * 65535.0 / ref.MaxVal));
        const int32_t got = BitmapSample(r->Bitmap, x, y, 0);
        if (got != e) ++wrong;
        if (v == ref.MaxVal) largest = got;
      }
    EXPECT_EQ(wrong, 0);
    if (f != "9bit.j2k") EXPECT_EQ(largest, 65535);
  }
}

// Every value of Bits bits once, the largest last, then zeros to whole rows of W, four rows at
// least (three resolution levels need them).
std::vector<int32_t> EveryValue(int32_t Bits, int32_t W) {
  std::vector<int32_t> v(size_t(1) << Bits);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = int32_t(i);
  v.resize(std::max<size_t>((v.size() + size_t(W) - 1) / size_t(W), 4) * size_t(W), 0);
  return v;
}

// A grey code stream of Values (rows of W) made by opj_compress from raw samples: a byte each up
// to 8 bits, two big-endian bytes above.
void MakeGreyWithOpj(const std::string& Dir, const std::string& Name, int32_t Bits, const std::vector<int32_t>& Values,
                     int32_t W) {
  std::string raw;
  for (const int32_t v : Values) {
    if (Bits > 8) raw += char(v >> 8);
    raw += char(v & 255);
  }
  pixtest::WriteFileText(Dir + "/" + Name + ".raw", raw);
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {"opj_compress", "-i", Dir + "/" + Name + ".raw", "-o", Dir + "/" + Name + ".j2k", "-F",
       std::to_string(W) + "," + std::to_string(Values.size() / size_t(W)) + ",1," + std::to_string(Bits) + ",u",
       "-n", "3"})));
}

// File (a grey code stream) as opj_decompress reads it.
TRefImage DecodeWithOpj(const std::string& File) {
  const std::string out = File + ".pgm";
  if (!pixtest::Succeeded(pixtest::RunTool({"opj_decompress", "-i", File, "-o", out}))) return {};
  return ParseRef(Bytes(out));
}

// Grey of every depth read and written again at that depth, losslessly, keeps every sample, as
// opj_decompress reads the file written: 9 to 15 bits (read as 16-bit grey, V x 65535 / (2^Bits - 1)
// rounded) and 3 to 7 bits (read as 8-bit RGB, scaled the same way to 255) are narrowed back by
// rounding, the inverse of that widening. Files made with opj_compress from every value.
TEST_F(Jpeg2000Test, GreyReadAndWrittenAtItsDepthKeepsEverySample) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_compress", "libopenjp2-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("opj_decompress", "libopenjp2-tools"));
  const std::string dir = Tmp("depths");
  fs::create_directories(dir);
  const int32_t w = 64;
  for (const int32_t bits : {3, 5, 7, 9, 10, 12, 15}) {
    SCOPED_TRACE(bits);
    const std::string name = "grey" + std::to_string(bits);
    const std::vector<int32_t> values = EveryValue(bits, w);
    MakeGreyWithOpj(dir, name, bits, values, w);
    auto r = ReadJ2K(Bytes(dir + "/" + name + ".j2k"));
    ASSERT_FALSE(r->Aborting) << r->Why;
    ASSERT_EQ(r->Params.BitsPerSample(), bits);
    ASSERT_EQ(r->Bitmap.PixelFormat(), bits > 8 ? ie16g : ie24RGB);
    r->Params.SetJ2000_Rate(1);
    r->Params.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    const std::string again = dir + "/" + name + "-again.j2k";
    pixtest::WriteFileBytes(again, WriteJ2K(r->Bitmap, r->Params, 1));
    EXPECT_EQ(r->Params.BitsPerSample(), bits);
    const TRefImage ref = DecodeWithOpj(again);
    ASSERT_TRUE(ref.Valid());
    ASSERT_EQ(ref.MaxVal, (1 << bits) - 1);
    ASSERT_EQ(size_t(ref.Width) * size_t(ref.Height), values.size());
    int32_t wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
      if (ref.Px[i] != values[i] && ++wrong <= 3) ADD_FAILURE() << "value " << values[i] << " came back as " << ref.Px[i];
    EXPECT_EQ(wrong, 0);
  }
}

// Through the I/O component: a 12-bit file loaded and saved keeps its depth and every sample while
// each sample is a 12-bit one; once one holds what 12 bits cannot, the image is saved with 16 bits,
// which keep it. A depth set by the caller is written as asked.
TEST_F(Jpeg2000Test, ALoadedWideGreyFileIsSavedAtItsDepthWhileItHoldsIt) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_compress", "libopenjp2-tools"));
  ASSERT_TRUE(pixtest::ToolAvailable("opj_decompress", "libopenjp2-tools"));
  const std::string dir = Tmp("loaded");
  fs::create_directories(dir);
  const int32_t w = 64;
  const std::vector<int32_t> values = EveryValue(12, w);
  MakeGreyWithOpj(dir, "grey12", 12, values, w);
  TIEBitmap image;
  auto iop = TVevozAdIO::CreateFromBitmap(&image);
  TVevozAdIO& io = *iop;
  ASSERT_TRUE(io.LoadFromFile(dir + "/grey12.j2k"));
  ASSERT_EQ(image.PixelFormat(), ie16g);
  io.Params()->SetJ2000_Rate(1);
  io.SaveToFile(dir + "/as-read.j2k");
  ASSERT_FALSE(io.Aborting());
  const TRefImage asRead = DecodeWithOpj(dir + "/as-read.j2k");
  ASSERT_TRUE(asRead.Valid());
  EXPECT_EQ(asRead.MaxVal, 4095);
  EXPECT_EQ(asRead.Px, values);

  // 1 of 65535 lies between 12-bit steps.
  static_cast<uint16_t*>(image.GetScanLine(0))[0] = 1;
  io.SaveToFile(dir + "/edited.j2k");
  ASSERT_FALSE(io.Aborting());
  const TRefImage edited = DecodeWithOpj(dir + "/edited.j2k");
  ASSERT_TRUE(edited.Valid());
  EXPECT_EQ(edited.MaxVal, 65535);
  ASSERT_EQ(edited.Px.size(), values.size());
  EXPECT_EQ(edited.Px[0], 1);
  int32_t wrong = 0;
  for (size_t i = 1; i < values.size(); ++i)
    wrong += edited.Px[i] != int32_t(std::lround(values[i] * 65535.0 / 4095));
  EXPECT_EQ(wrong, 0);

  io.Params()->SetBitsPerSample(12);
  io.SaveToFile(dir + "/asked.j2k");
  ASSERT_FALSE(io.Aborting());
  const TRefImage asked = DecodeWithOpj(dir + "/asked.j2k");
  ASSERT_TRUE(asked.Valid());
  EXPECT_EQ(asked.MaxVal, 4095);
  EXPECT_EQ(asked.Px[0], 0);
}

TEST_F(Jpeg2000Test, PreviewFillsTheParametersOnly) {
  auto r = ReadJ2K(Bytes(Sample("jpeg2000/9bit.j2k")), true);
  ASSERT_FALSE(r->Aborting);
  EXPECT_GT(r->Params.Width(), 0);
  EXPECT_EQ(r->Params.BitsPerSample(), 9);
  EXPECT_EQ(r->Params.SamplesPerPixel(), 1);
  EXPECT_EQ(r->Params.ImageCount(), 1);
  EXPECT_TRUE(r->Bitmap.IsEmpty());
}

TEST_F(Jpeg2000Test, LosslessRateRoundTripsExactlyWithTheChosenProgression) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_dump", "libopenjp2-tools"));
  struct TCase {
    TIEPixelFormat Format;
    int32_t Container;
    TIOJ2000ScalableBy By;
    const char* Prg;
  };
  for (const TCase& c :
       {TCase{ie24RGB, 1, ioJ2000_Rate, "prg=0\n"}, TCase{ie8g, 0, ioJ2000_Resolution, "prg=0x1\n"},
        TCase{ie16g, 1, ioJ2000_Rate, "prg=0\n"}, TCase{ie1g, 1, ioJ2000_Rate, "prg=0\n"}}) {
    SCOPED_TRACE(c.Format);
    TIEBitmap b(37, 21, c.Format);
    uint32_t seed = 7;
    for (int32_t y = 0; y < b.Height(); ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int64_t i = 0; i < b.RowLen(); ++i)
        row[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    }
    TIOParams p;
    p.SetJ2000_Rate(1.0);
    p.SetJ2000_ScalableBy(c.By);
    const auto data = WriteJ2K(b, p, c.Container);
    ASSERT_FALSE(data.empty());
    auto r = ReadJ2K(data);
    ASSERT_FALSE(r->Aborting) << r->Why;
    ASSERT_EQ(r->Bitmap.PixelFormat(), c.Format);
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        for (int32_t ch = 0; ch < (c.Format == ie24RGB ? 3 : 1); ++ch)
          ASSERT_EQ(BitmapSample(r->Bitmap, x, y, ch), BitmapSample(b, x, y, ch)) << x << "," << y;
    const std::string file = Tmp(c.Container == 0 ? "rt.jp2" : "rt.j2k");
    pixtest::WriteFileBytes(file, data.data(), data.size());
    const auto dump = pixtest::RunTool({"opj_dump", "-i", file});
    ASSERT_TRUE(dump.Ok()) << dump.Describe();
    EXPECT_NE(dump.Out.find("qmfbid=1"), std::string::npos); // reversible 5/3
    EXPECT_NE(dump.Out.find(c.Prg), std::string::npos);
  }
}

// Just below lossless, a picture too small for its byte budget (the headers alone exceed it) and a
// bi-level page (which the irreversible transform cannot keep, whatever the bytes) are coded
// reversibly and come back exactly.
TEST_F(Jpeg2000Test, ImagesTheByteBudgetCannotHoldAreCodedReversibly) {
  struct TCase {
    int32_t W, H;
    TIEPixelFormat Format;
    int32_t Container;
  };
  for (const TCase& c : {TCase{3, 2, ie24RGB, 1}, TCase{5, 4, ie8g, 0}, TCase{600, 400, ie1g, 1}}) {
    SCOPED_TRACE(c.Format);
    TIEBitmap b(c.W, c.H, c.Format);
    uint32_t seed = 11;
    for (int32_t y = 0; y < b.Height(); ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int64_t i = 0; i < b.RowLen(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // The page: lines of short black runs on white, as text is.
        row[i] = c.Format != ie1g ? uint8_t(seed >> 16) : (y / 12) % 3 == 0 ? uint8_t(seed >> 20) : 0;
      }
    }
    TIOParams p;
    p.SetJ2000_Rate(0.95);
    const auto data = WriteJ2K(b, p, c.Container);
    auto r = ReadJ2K(data);
    ASSERT_FALSE(r->Aborting) << r->Why;
    ASSERT_EQ(r->Bitmap.PixelFormat(), c.Format);
    int32_t wrong = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        for (int32_t ch = 0; ch < (c.Format == ie24RGB ? 3 : 1); ++ch)
          wrong += BitmapSample(r->Bitmap, x, y, ch) != BitmapSample(b, x, y, ch);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Jpeg2000Test, WriterOptionsAndFormats) {
  // Lossy rate: the stream is about 1/R of the raw size, and decodes close to the source.
  TIEBitmap b(64, 64, ie24RGB);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
  TIOParams p;
  p.SetJ2000_Rate(0.1);
  const auto lossy = WriteJ2K(b, p, 1);
  EXPECT_LT(lossy.size(), size_t(64 * 64 * 3 / 5));
  auto r = ReadJ2K(lossy);
  ASSERT_FALSE(r->Aborting);
  EXPECT_NEAR(BitmapSample(r->Bitmap, 32, 32, 0), 128, 8);

  // ie1g sets its bit depth and grey; ie48RGB is written as 16-bit colour.
  TIEBitmap bw(9, 3, ie1g);
  TIOParams pb;
  WriteJ2K(bw, pb, 1);
  EXPECT_EQ(pb.BitsPerSample(), 1);
  EXPECT_EQ(pb.J2000_ColorSpace(), ioJ2000_GRAYLEV);

  TIEBitmap deep(5, 2, ie48RGB);
  deep.SetPixels_ie48RGB(1, 1, TRGB48{0x1234, 0xABCD, 0xFF00});
  TIOParams pd;
  pd.SetJ2000_Rate(1);
  const auto d = WriteJ2K(deep, pd, 1);
  auto rd = ReadJ2K(d);
  ASSERT_FALSE(rd->Aborting);
  EXPECT_EQ(rd->Params.BitsPerSample(), 16);
  EXPECT_EQ(BitmapSample(rd->Bitmap, 1, 1, 0), 0x12);
  EXPECT_EQ(BitmapSample(rd->Bitmap, 1, 1, 1), 0xAB);
  EXPECT_EQ(BitmapSample(rd->Bitmap, 1, 1, 2), 0xFF);

  // Alpha is merged onto white for the stream; the caller keeps it.
  TIEBitmap a(4, 4, ie24RGB);
  a.Fill(TRGBA{0, 0, 0, 255});
  a.AlphaChannel()->Fill(0.0);
  TIOParams pa;
  pa.SetJ2000_Rate(1);
  auto ra = ReadJ2K(WriteJ2K(a, pa, 1));
  EXPECT_EQ(BitmapSample(ra->Bitmap, 2, 2, 0), 255);
  EXPECT_TRUE(a.HasAlphaChannel());
}

// Formats other than grey and RGB are written from a 24-bit copy (alpha merged onto white in the
// copy): lossless, the colours come back; the caller's bitmap keeps its format and alpha.
TEST_F(Jpeg2000Test, OtherFormatsAreWrittenAsRGB) {
  TIEBitmap pal(6, 3, ie8p);
  pal.SetPalette(0, TRGB{10, 20, 30});
  pal.SetPalette(1, TRGB{200, 150, 100});
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      static_cast<uint8_t*>(pal.GetScanLine(y))[x] = uint8_t((x + y) & 1);
  TIOParams p;
  p.SetJ2000_Rate(1);
  auto r = ReadJ2K(WriteJ2K(pal, p, 1));
  ASSERT_FALSE(r->Aborting) << r->Why;
  ASSERT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(r->Bitmap.GetPixels(x, y), pal.GetPixels(x, y)) << x << "," << y;
  EXPECT_EQ(pal.PixelFormat(), ie8p);

  pal.AlphaChannel()->Fill(0.0);
  TIOParams pa;
  pa.SetJ2000_Rate(1);
  auto ra = ReadJ2K(WriteJ2K(pal, pa, 1));
  ASSERT_FALSE(ra->Aborting) << ra->Why;
  EXPECT_EQ(ra->Bitmap.GetPixels(1, 0), (TRGB{255, 255, 255}));
  EXPECT_TRUE(pal.HasAlphaChannel());
  EXPECT_EQ(pal.PixelFormat(), ie8p);
}

TEST_F(Jpeg2000Test, EngineLibraryRaises) {
  GetGlobalSettings()->SetJPEG2000Engine(ieenDLL);
  TIEBitmap b(2, 2, ie8g);
  TIOParams p;
  try {
    WriteJ2K(b, p, 1);
    FAIL() << "no exception";
  } catch (const EIEJPEG2000Exception& e) {
    EXPECT_NE(std::string(e.what()).find("7.1.0.0"), std::string::npos);
  }
  EXPECT_THROW(ReadJ2K(Bytes(Sample("jpeg2000/9bit.j2k"))), EIEJPEG2000Exception);
}

TEST_F(Jpeg2000Test, TheIOComponentLoadsAndSaves) {
  TIEBitmap src(6, 5, ie8p);
  auto iop = TVevozAdIO::CreateFromBitmap(&src);
  TVevozAdIO& io = *iop;
  io.SaveToFileJ2K(Tmp("p.j2k"));
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params()->FileType(), iofJ2K);
  TIEBitmap dst;
  auto inp = TVevozAdIO::CreateFromBitmap(&dst);
  TVevozAdIO& in = *inp;
  EXPECT_TRUE(in.LoadFromFile(Tmp("p.j2k")));
  EXPECT_EQ(dst.Width(), 6);
  EXPECT_EQ(in.Params()->FileType(), iofJ2K);
  io.SaveToFileJP2(Tmp("p.jp2"));
  EXPECT_TRUE(in.LoadFromFileJP2(Tmp("p.jp2")));
  EXPECT_EQ(in.Params()->FileType(), iofJP2);
  TIEBitmap deep(3, 3, ie48RGB);
  auto io48p = TVevozAdIO::CreateFromBitmap(&deep);
  TVevozAdIO& io48 = *io48p;
  TMemoryStream ms;
  io48.SaveToStreamJ2K(&ms);
  EXPECT_EQ(deep.PixelFormat(), ie48RGB);
  EXPECT_EQ(io48.Params()->BitsPerSample(), 16);
}

// Damaged files, truncations and flipped bytes end with Aborting (or decode), never crash.
TEST_F(Jpeg2000Test, DamagedInputFailsCleanly) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Sample("malformed/jpeg2000")))
    if (e.is_regular_file()) files.push_back(e.path().string());
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    auto r = ReadJ2K(Bytes(f));
    EXPECT_TRUE(r->Aborting || !r->Bitmap.IsEmpty());
  }
  for (const char* f :
       {"jpeg2000/9bit.j2k", "jpeg2000/rgb_trns_ycbc.jp2", "jpeg2000/conformance/p0_02.j2k"}) {
    const auto data = Bytes(Sample(f));
    for (size_t cut :
         {size_t(3), size_t(12), size_t(40), data.size() / 3, data.size() / 2, data.size() - 5}) {
      auto r = ReadJ2K(std::vector<uint8_t>(data.begin(), data.begin() + long(cut)));
      (void)r;
    }
    uint32_t seed = 99;
    for (int i = 0; i < 40; ++i) {
      auto flipped = data;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1664525u + 1013904223u;
        flipped[(seed >> 8) % flipped.size()] ^= uint8_t(seed >> 24 | 1);
      }
      auto r = ReadJ2K(flipped);
      (void)r;
    }
  }
}

// A size marker announcing more tiles than the stream has bytes for is refused before the decoder
// sets them up (it would allocate for each one while reading the header).
TEST_F(Jpeg2000Test, TileCountsTheBytesCannotHoldAreRefused) {
  // 128 x 6946817 pixels in 128 x 128 tiles: 54,273 tiles in about a hundred bytes.
  const std::vector<uint8_t> siz = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80,
                                    0x00, 0x6A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x01};
  std::vector<uint8_t> j2k = siz;
  j2k.resize(j2k.size() + 60, 0);
  std::vector<uint8_t> jp2 = {0,   0,   0,   12,  'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0,
                              0,   20,  'f', 't', 'y', 'p', 'j', 'p', '2',  ' ',  0,    0,    0, 0,
                              'j', 'p', '2', ' ', 0,   0,   0,   0,   'j',  'p',  '2',  'c'};
  jp2.insert(jp2.end(), j2k.begin(), j2k.end());
  for (const auto* data : {&j2k, &jp2}) {
    auto r = ReadJ2K(*data);
    EXPECT_TRUE(r->Aborting);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
    EXPECT_NE(r->Why.find("54273 tiles cannot be held"), std::string::npos) << r->Why;
  }
}

} // namespace
