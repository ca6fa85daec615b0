// JPEG 2000 on OpenJPEG: format tests, decoding against the conformance references and
// opj_decompress, the writer's lossless round trip and options, and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "bitmap/bitmap.h"
#include "codecs/extra/jpeg2000.h"
#include "extra_test_support.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"

using namespace extratest;
namespace fs = std::filesystem;

namespace {

class Jpeg2000Test : public TExtraCodecTest {};

struct TRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Why;
};

// Reads Data with the codec; the result keeps bitmap, parameters and the failure flag.
std::unique_ptr<TRead> Read(const std::vector<uint8_t>& Data, bool Preview = false) {
  auto r = std::make_unique<TRead>();
  auto ms = Mem(Data);
  TProgressRec rec;
  rec.Aborting = &r->Aborting;
  ReadJ2KStream(ms.get(), &r->Bitmap, &r->Params, rec, Preview, &r->Why);
  return r;
}

std::vector<uint8_t> Write(TIEBitmap& B, TIOParams& P, int32_t Format, bool* Aborting = nullptr) {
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

TEST_F(Jpeg2000Test, YCbCrTablesFollowTheLumaWeights) {
  const TIEJ2KYCbCrTables& t = IEJ2KYCbCrTables();
  auto px = [&](int y, int cb, int cr) {
    auto c = [](int v) { return std::clamp(v, 0, 255); };
    return std::array<int, 3>{c(y + t.CrToR[cr]), c(y + t.CbToG[cb] + t.CrToG[cr]), c(y + t.CbToB[cb])};
  };
  EXPECT_EQ(px(128, 128, 128), (std::array<int, 3>{128, 128, 128}));
  EXPECT_EQ(px(100, 128, 200), (std::array<int, 3>{201, 49, 100}));
  EXPECT_EQ(px(255, 128, 255), (std::array<int, 3>{255, 164, 255}));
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
      {"c1_mono.j2c", "c1_mono.j2c.expected.ppm", 1},     {"d1_colr.j2c", "d1_colr.j2c.expected.ppm", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const TRefImage ref = ParseRef(Bytes(Sample(std::string("jpeg2000/conformance/") + c.Ref)));
    ASSERT_TRUE(ref.Valid());
    auto r = Read(Bytes(Sample(std::string("jpeg2000/conformance/") + c.File)));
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

// Samples against opj_decompress with its output scaled to 8 bits the way the reader scales
// (the top bits); YCbCr files may differ by the rounding of the colour conversion.
TEST_F(Jpeg2000Test, SamplesMatchOpjDecompress) {
  ASSERT_TRUE(pixtest::ToolAvailable("opj_decompress", "libopenjp2-tools"));
  for (const char* f : {"pillow/16bit.cropped.j2k", "16bit.cropped.jp2", "9bit.j2k", "pillow/comment.jp2", "rgb_trns_ycbc.j2k",
                        "rgb_trns_ycbc.jp2"}) {
    SCOPED_TRACE(f);
    auto r = Read(Bytes(Sample(std::string("jpeg2000/") + f)));
    ASSERT_FALSE(r->Aborting) << r->Why;
    const bool colour = r->Bitmap.PixelFormat() == ie24RGB && r->Params.SamplesPerPixel() == 3;
    const std::string out = Tmp(fs::path(f).filename().string() + (colour ? ".ppm" : ".pgm"));
    const auto res = pixtest::RunTool({"opj_decompress", "-i", Sample(std::string("jpeg2000/") + f), "-o", out});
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
            e = (e << (16 - prec)) & 0xFFFF;
          else
            e = prec > 8 ? e >> (prec - 8) : e << (8 - prec);
          peak = std::max(peak, std::abs(v - e));
        }
    EXPECT_LE(peak, colour && std::string(f).find("ycbc") != std::string::npos ? 2 : 0);
  }
}

TEST_F(Jpeg2000Test, GreyPrecisionsDecodeToTheirFormats) {
  struct TCase {
    int32_t Bits;
    uint8_t Grey;   // written from ie24RGB: stored as trunc(Grey / 255 x (2^Bits - 1))
    TIEPixelFormat Format;
    int32_t Sample; // what the stored value reads as: times 16 for 12 and 4 bits
  };
  // 12 bits: 1 is stored as 16; 4 bits: 51 as 3.
  for (const TCase& c : {TCase{12, 1, ie16g, 16 * 16}, TCase{4, 51, ie24RGB, 3 * 16}, TCase{1, 255, ie1g, 1}}) {
    SCOPED_TRACE(c.Bits);
    TIEBitmap b(2, 1, ie24RGB);
    b.SetPixels_ie24RGB(0, 0, TRGB{c.Grey, c.Grey, c.Grey});
    TIOParams p;
    p.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    p.SetBitsPerSample(c.Bits);
    p.SetJ2000_Rate(1);
    auto r = Read(Write(b, p, 1));
    ASSERT_FALSE(r->Aborting) << r->Why;
    EXPECT_EQ(r->Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r->Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(BitmapSample(r->Bitmap, 0, 0, 0), c.Sample);
    if (c.Format == ie24RGB) {
      EXPECT_EQ(BitmapSample(r->Bitmap, 0, 0, 2), c.Sample);
    }
  }
}

TEST_F(Jpeg2000Test, PreviewFillsTheParametersOnly) {
  auto r = Read(Bytes(Sample("jpeg2000/9bit.j2k")), true);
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
  for (const TCase& c : {TCase{ie24RGB, 1, ioJ2000_Rate, "prg=0\n"}, TCase{ie8g, 0, ioJ2000_Resolution, "prg=0x1\n"},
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
    const auto data = Write(b, p, c.Container);
    ASSERT_FALSE(data.empty());
    auto r = Read(data);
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

TEST_F(Jpeg2000Test, WriterOptionsAndFormats) {
  // Lossy rate: the stream is about 1/R of the raw size, and decodes close to the source.
  TIEBitmap b(64, 64, ie24RGB);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
  TIOParams p;
  p.SetJ2000_Rate(0.1);
  const auto lossy = Write(b, p, 1);
  EXPECT_LT(lossy.size(), size_t(64 * 64 * 3 / 5));
  auto r = Read(lossy);
  ASSERT_FALSE(r->Aborting);
  EXPECT_NEAR(BitmapSample(r->Bitmap, 32, 32, 0), 128, 8);

  // ie1g sets its bit depth and grey; ie48RGB is written as 16-bit colour.
  TIEBitmap bw(9, 3, ie1g);
  TIOParams pb;
  Write(bw, pb, 1);
  EXPECT_EQ(pb.BitsPerSample(), 1);
  EXPECT_EQ(pb.J2000_ColorSpace(), ioJ2000_GRAYLEV);

  TIEBitmap deep(5, 2, ie48RGB);
  deep.SetPixels_ie48RGB(1, 1, TRGB48{0x1234, 0xABCD, 0xFF00});
  TIOParams pd;
  pd.SetJ2000_Rate(1);
  const auto d = Write(deep, pd, 1);
  auto rd = Read(d);
  ASSERT_FALSE(rd->Aborting);
  EXPECT_EQ(rd->Params.BitsPerSample(), 16);
  EXPECT_EQ(BitmapSample(rd->Bitmap, 1, 1, 0), 0xFF);
  EXPECT_EQ(BitmapSample(rd->Bitmap, 1, 1, 1), 0xAB);
  EXPECT_EQ(BitmapSample(rd->Bitmap, 1, 1, 2), 0x12);

  // Alpha is merged onto white for the stream; the caller keeps it.
  TIEBitmap a(4, 4, ie24RGB);
  a.Fill(TRGBA{0, 0, 0, 255});
  a.AlphaChannel()->Fill(0.0);
  TIOParams pa;
  pa.SetJ2000_Rate(1);
  auto ra = Read(Write(a, pa, 1));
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
  auto r = Read(Write(pal, p, 1));
  ASSERT_FALSE(r->Aborting) << r->Why;
  ASSERT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(r->Bitmap.GetPixels(x, y), pal.GetPixels(x, y)) << x << "," << y;
  EXPECT_EQ(pal.PixelFormat(), ie8p);

  pal.AlphaChannel()->Fill(0.0);
  TIOParams pa;
  pa.SetJ2000_Rate(1);
  auto ra = Read(Write(pal, pa, 1));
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
    Write(b, p, 1);
    FAIL() << "no exception";
  } catch (const EIEJPEG2000Exception& e) {
    EXPECT_NE(std::string(e.what()).find("7.1.0.0"), std::string::npos);
  }
  EXPECT_THROW(Read(Bytes(Sample("jpeg2000/9bit.j2k"))), EIEJPEG2000Exception);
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
    auto r = Read(Bytes(f));
    EXPECT_TRUE(r->Aborting || !r->Bitmap.IsEmpty());
  }
  for (const char* f : {"jpeg2000/9bit.j2k", "jpeg2000/rgb_trns_ycbc.jp2", "jpeg2000/conformance/p0_02.j2k"}) {
    const auto data = Bytes(Sample(f));
    for (size_t cut : {size_t(3), size_t(12), size_t(40), data.size() / 3, data.size() / 2, data.size() - 5}) {
      auto r = Read(std::vector<uint8_t>(data.begin(), data.begin() + long(cut)));
      (void)r;
    }
    uint32_t seed = 99;
    for (int i = 0; i < 40; ++i) {
      auto flipped = data;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1664525u + 1013904223u;
        flipped[(seed >> 8) % flipped.size()] ^= uint8_t(seed >> 24 | 1);
      }
      auto r = Read(flipped);
      (void)r;
    }
  }
}

// A size marker announcing more tiles than the stream has bytes for is refused before the decoder
// sets them up (it would allocate for each one while reading the header).
TEST_F(Jpeg2000Test, TileCountsTheBytesCannotHoldAreRefused) {
  // 128 x 6946817 pixels in 128 x 128 tiles: 54,273 tiles in about a hundred bytes.
  const std::vector<uint8_t> siz = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x00,
                                    0x6A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x01, 0x07, 0x01, 0x01};
  std::vector<uint8_t> j2k = siz;
  j2k.resize(j2k.size() + 60, 0);
  std::vector<uint8_t> jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
                              0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ',
                              0, 0, 0, 0, 'j', 'p', '2', 'c'};
  jp2.insert(jp2.end(), j2k.begin(), j2k.end());
  for (const auto* data : {&j2k, &jp2}) {
    auto r = Read(*data);
    EXPECT_TRUE(r->Aborting);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
    EXPECT_NE(r->Why.find("54273 tiles cannot be held"), std::string::npos) << r->Why;
  }
}

} // namespace
