/*
 * Checks the YUV to RGB converters against a second, simpler implementation, against hand-worked
 * frames and against ffmpeg. The reference looks up the Y, U and V of one pixel with SampleAt,
 * using the geometry in kLayouts, and turns them into a colour with Decimal or Integer. The
 * converter fills a 24-bit bitmap whose pixels are compared with that colour, rows flipped when
 * the frame runs bottom-up. Further cases cover DIB headers, strides, refused input and concurrent
 * calls. Several tests share SampleAt and the table, so a change to either reaches them all.
 */
#include "bitmap/yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "bitmap/yuv_internal.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "support/le_bytes.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "bitmap_test_support.h"

using namespace pixtest;

namespace {

// ---- An independent reference: where each pixel's samples lie, and the two colour forms ----

struct TYuvSample {
  int Y, U, V;
};

// Rounds up, for a of zero or more and b above zero: 13 pixels in groups of 4 give (13 + 3) / 4 =
// 4 groups.
int64_t Ceil(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// Round(N / 1000) with halves to even, clamped.
int RoundMilli(int64_t N) {
  // An exact half survives the division, so the tie test below can compare for equality: 219500
  // gives 219.5 and moves up to the even 220, while 2500 gives 2.5 and stays at 2. Negative sums
  // end at 0 through the clamp.
  const long double q = static_cast<long double>(N) / 1000.0L;
  long double f = std::floor(q);
  const long double frac = q - f;
  if (frac > 0.5L || (frac == 0.5L && std::fmod(f, 2.0L) != 0)) f += 1;
  return int(std::clamp<long double>(f, 0, 255));
}

// The factors are in thousandths, so the terms add up as exact integers and are rounded once, at
// the end. The braces fill TRGB as blue, green, red. Y 235 with neutral chroma gives 1164 * 219 =
// 254916, which rounds to 255.
TRGB Decimal(TYuvSample s) {
  const int64_t y = s.Y - 16, u = s.U - 128, v = s.V - 128;
  return TRGB{uint8_t(RoundMilli(1164 * y + 2018 * u)), uint8_t(RoundMilli(1164 * y - 813 * v - 391 * u)),
              uint8_t(RoundMilli(1164 * y + 1596 * v))};
}

uint8_t Clamp(int64_t v) {
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// Here the factors are in 256ths and the 128 is half a unit, for rounding. The division truncates
// toward zero, which differs from a shift just for negative sums, and those clamp to 0 either way.
// Y 235 with neutral chroma gives (298 * 219 + 128) / 256 = 255.
TRGB Integer(TYuvSample s) {
  const int64_t c = s.Y - 16, d = s.U - 128, e = s.V - 128;
  return TRGB{Clamp((298 * c + 516 * d + 128) / 256), Clamp((298 * c - 100 * d - 208 * e + 128) / 256),
              Clamp((298 * c + 409 * e + 128) / 256)};
}

// ChromaDiv decides how the rest is read: 0 means a packed layout described by the group fields,
// while another value means full-size luma followed by two chroma planes reduced by that divisor
// in both directions. IntegerForm picks Integer over Decimal as the expected colour.
struct TYuvLayout {
  const char* Code;
  int GroupPixels, GroupBytes; // packed
  int ChromaDiv;               // planar
  bool IntegerForm;
};

// The order counts: ConvertersRunConcurrently takes I420 by its index, 13, so new entries belong
// at the end.
const TYuvLayout kLayouts[] = {
    {"UYVY", 2, 4, 0, false},  {"UYNV", 2, 4, 0, false}, {"cyuv", 2, 4, 0, false}, {"YVYU", 2, 4, 0, false},
    {"YUY2", 2, 4, 0, true},   {"YUNV", 2, 4, 0, true},  {"IYU1", 4, 6, 0, false}, {"IYU2", 1, 3, 0, false},
    {"Y41P", 8, 12, 0, false}, {"Y211", 4, 4, 0, false}, {"CLJR", 4, 4, 0, false}, {"YVU9", 0, 0, 4, false},
    {"YV12", 0, 0, 2, false},  {"I420", 0, 0, 2, false}, {"IYUV", 0, 0, 2, false},
};

// The first character goes in the lowest byte. The casts to uint8_t keep a negative char from
// spreading sign bits, and s must have at least four characters.
uint32_t Code(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Partial groups and partial chroma cells are stored whole. At 13 x 7, UYVY takes 7 groups * 4
// bytes * 7 rows = 196 bytes, and I420 takes 91 luma bytes plus 2 * 7 * 4 chroma bytes, 147 in
// all.
int64_t ReferenceSize(const TYuvLayout& l, int W, int H) {
  if (l.ChromaDiv == 0) return Ceil(W, l.GroupPixels) * l.GroupBytes * H;
  return int64_t(W) * H + 2 * Ceil(W, l.ChromaDiv) * Ceil(H, l.ChromaDiv);
}

// The samples of pixel x of frame row r.
TYuvSample SampleAt(const TYuvLayout& l, const std::vector<uint8_t>& f, int W, int H, int x, int r) {
  const std::string c = l.Code;
  if (l.ChromaDiv) {
    const int n = l.ChromaDiv;
    const int64_t cw = Ceil(W, n), ch = Ceil(H, n);
    const size_t first = size_t(W) * H, second = first + size_t(cw * ch);
    // Chroma is repeated, not interpolated: with n = 2, pixel 5 of row 3 reads column 2 of chroma
    // row 1.
    const size_t at = size_t((r / n) * cw + x / n);
    const bool vFirst = c == "YVU9" || c == "YV12";
    return TYuvSample{f[size_t(r) * W + x], f[(vFirst ? second : first) + at],
                      f[(vFirst ? first : second) + at]};
  }
  const int64_t rowBytes = Ceil(W, l.GroupPixels) * l.GroupBytes;
  // Each row starts on a whole group, so x first selects a group and then k a place in it. For
  // Y41P, x = 13 means group 1 and k = 5, whose luma is byte 9 and whose chroma is bytes 4 and 6.
  const uint8_t* s = f.data() + r * rowBytes + (x / l.GroupPixels) * l.GroupBytes;
  const int k = x % l.GroupPixels;
  if (c == "UYVY" || c == "UYNV" || c == "cyuv") return TYuvSample{s[1 + 2 * k], s[0], s[2]};
  if (c == "YVYU") return TYuvSample{s[2 * k], s[3], s[1]};
  if (c == "YUY2" || c == "YUNV") return TYuvSample{s[2 * k], s[1], s[3]};
  static const int kIYU1[4] = {1, 2, 4, 5}, kY41P[8] = {1, 3, 5, 7, 8, 9, 10, 11};
  if (c == "IYU1") return TYuvSample{s[kIYU1[k]], s[0], s[3]};
  if (c == "IYU2") return TYuvSample{s[1], s[0], s[2]};
  if (c == "Y41P") return TYuvSample{s[kY41P[k]], s[k < 4 ? 0 : 4], s[k < 4 ? 2 : 6]};
  if (c == "Y211") return TYuvSample{s[k < 2 ? 0 : 2], s[1], s[3]};
  // CLJR: fields widened to 8 bits.
  const uint32_t w = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
  // V lies in bits 0 to 5, U in bits 6 to 11, and four 5-bit lumas follow from bit 12 upwards.
  // Luma 31 widens to 31 * 33 / 4 = 255 and chroma 32 to 128, the neutral value.
  return TYuvSample{int(((w >> (12 + 5 * k)) & 31) * 33 / 4), int(((w >> 6) & 63) * 4), int((w & 63) * 4)};
}

TRGB PixelOf(TIEBitmap& b, int x, int y) {
  return static_cast<const TRGB*>(b.GetScanLine(y))[x];
}

// Converts with the layout's code and compares every pixel with the reference.
void ExpectMatchesReference(const TYuvLayout& l, int W, int H, bool TopDown, TIEBitmap& bmp, uint32_t seed) {
  // The buffer has exactly the size the reference computes, so the next check ties IEYUVFrameSize
  // to it and the converter gets no spare bytes after the last row.
  const std::vector<uint8_t> f = RandomBytes(size_t(ReferenceSize(l, W, H)), seed);
  ASSERT_EQ(IEYUVFrameSize(Code(l.Code), W, H), int64_t(f.size())) << l.Code;
  ASSERT_TRUE(bmp.Allocate(W, H, ie24RGB));
  _IEYUVFrameToRGB(Code(l.Code), f.data(), int64_t(f.size()), &bmp, TopDown);
  int bad = 0;
  for (int r = 0; r < H && bad < 5; ++r)
    for (int x = 0; x < W && bad < 5; ++x) {
      const TYuvSample s = SampleAt(l, f, W, H, x, r);
      const TRGB want = l.IntegerForm ? Integer(s) : Decimal(s);
      const TRGB got = PixelOf(bmp, x, TopDown ? r : H - 1 - r);
      if (!(got == want)) {
        ++bad;
        ADD_FAILURE() << l.Code << " " << W << "x" << H << " pixel " << x << "," << r << " got " << int(got.r)
                      << "," << int(got.g) << "," << int(got.b) << " want " << int(want.r) << ","
                      << int(want.g) << "," << int(want.b);
      }
    }
}

// Turns the vector kernels on or off for one scope.
class SimdScope {
public:
  // IEYUVSetSimd hands back the previous state, which the destructor restores even when a failed
  // assertion leaves the scope early.
  explicit SimdScope(bool On) : fWas(IEYUVSetSimd(On)) {}
  ~SimdScope() { IEYUVSetSimd(fWas); }

private:
  bool fWas;
};

TEST(YUVFrames, EveryLayoutMatchesTheReferenceAtAnyWidth) {
  // Widths that end inside a group or a vector block (16 and 18: the last block ends at the row's
  // end or just before it), one-row frames, and frames large enough to be split into bands on
  // the thread pool; with the vector kernels and with the scalar code alone.
  const int sizes[][2] = {{16, 8}, {18, 2}, {13, 7}, {1, 1}, {5, 3}, {9, 2}, {320, 240}};
  // The seed moves on with every conversion, so each layout, size and direction gets a seed of its
  // own, in both passes.
  uint32_t seed = 1;
  for (bool simd : {true, false}) {
    SimdScope scope(simd);
    for (const TYuvLayout& l : kLayouts)
      for (const auto& s : sizes)
        for (bool topDown : {true, false}) {
          TIEBitmap bmp;
          ExpectMatchesReference(l, s[0], s[1], topDown, bmp, seed++);
        }
  }
}

// Round(N / 1000), halves to even, clamped: integer arithmetic only.
uint8_t RoundMilliInt(int64_t N) {
  // Plain division truncates toward zero, so negatives are handled apart to keep the remainder
  // between 0 and 999. For N = -1500, q is -2 and r is 500; q is even and stays, then clamps to 0.
  int64_t q = N >= 0 ? N / 1000 : -((-N + 999) / 1000); // floor
  const int64_t r = N - q * 1000;
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return Clamp(q);
}

// Both kernels are run over all 2^24 sample triples. The row is 256 pixels long and its pixel
// index is the luma, so each chroma pair needs one call per colour form.
TEST(YUVFrames, VectorKernelsAreExactForEverySample) {
  if (!IEYUVSimd()) GTEST_SKIP() << "this processor has no AVX2 with FMA: only the scalar code runs";
  // Every (Y, U, V): a row of the 256 lumas for each chroma pair.
  std::vector<uint8_t> y(256), u(256), v(256), uv(256), got(3 * 256);
  for (int i = 0; i < 256; ++i)
    y[size_t(i)] = uint8_t(i);
  int bad = 0;
  for (int U = 0; U < 256 && bad < 5; ++U)
    for (int V = 0; V < 256 && bad < 5; ++V) {
      std::fill(u.begin(), u.end(), uint8_t(U));
      std::fill(v.begin(), v.end(), uint8_t(V));
      for (int i = 0; i < 256; i += 2)
        uv[size_t(i)] = uint8_t(U), uv[size_t(i + 1)] = uint8_t(V);
      for (bool decimal : {true, false}) {
        const int32_t done = decimal ? IEYUVPlanarRowSimd(0, y.data(), u.data(), v.data(), got.data(), 256)
                                     : IEYUVNV12RowSimd(y.data(), uv.data(), got.data(), 256);
        // The kernel's return value has to cover the full row; with a smaller count, got could
        // still hold results from an earlier call.
        ASSERT_EQ(done, 256);
        for (int Y = 0; Y < 256; ++Y) {
          const int64_t c = Y - 16, d = U - 128, e = V - 128;
          const TRGB want =
              decimal ? TRGB{RoundMilliInt(1164 * c + 2018 * d), RoundMilliInt(1164 * c - 813 * e - 391 * d),
                             RoundMilliInt(1164 * c + 1596 * e)}
                      : Integer(TYuvSample{Y, U, V});
          const uint8_t* p = &got[size_t(3 * Y)];
          if (p[0] != want.b || p[1] != want.g || p[2] != want.r) {
            ++bad;
            ADD_FAILURE() << (decimal ? "decimal" : "integer") << " Y " << Y << " U " << U << " V " << V;
          }
        }
      }
    }
}

TEST(YUVFrames, FileStoredBitmapsAreWrittenRowByRow) {
  TIEBitmap bmp;
  // Both settings are made before ExpectMatchesReference calls Allocate, so they are in force when
  // the pixels get their storage.
  bmp.SetMinFileSize(0);
  bmp.SetLocation(ieFile);
  for (const char* c : {"UYVY", "I420", "YUY2"}) {
    for (const TYuvLayout& l : kLayouts)
      if (std::string(l.Code) == c) ExpectMatchesReference(l, 300, 250, false, bmp, 77);
  }
  EXPECT_EQ(bmp.Location(), ieFile);
}

// ---- Colours at the ends of the video range ----

TEST(YUVFrames, VideoBlackAndWhite) {
  struct Case {
    const char* Code;
    uint8_t Frame[4];
  };
  // U = V = 128; Y 16 for the first pixel, 235 for the second.
  const Case cases[] = {
      {"UYVY", {128, 16, 128, 235}}, {"YUY2", {16, 128, 235, 128}}, {"YVYU", {16, 128, 235, 128}}};
  for (const Case& c : cases) {
    TIEBitmap bmp(2, 1, ie24RGB);
    _IEYUVFrameToRGB(Code(c.Code), c.Frame, 4, &bmp, true);
    EXPECT_EQ(PixelOf(bmp, 0, 0), (TRGB{0, 0, 0})) << c.Code;
    EXPECT_EQ(PixelOf(bmp, 1, 0), (TRGB{255, 255, 255})) << c.Code;
  }
  EXPECT_EQ(IEYUVToRGBExact(235, 128, 128), (TRGB{255, 255, 255}));
  EXPECT_EQ(IEYUVToRGBExact(16, 128, 128), (TRGB{0, 0, 0}));
  // An exact half rounds to even: 1.164 * -16 + 2.018 * 118 = 219.5 gives blue 220.
  EXPECT_EQ(IEYUVToRGBExact(0, 246, 0).b, 220);
}

TEST(YUVFrames, CLJRFieldsAreWidenedToEightBits) {
  // Y fields 31, 2, 0, 31; U = V = 32 (neutral).
  const uint32_t w = 32u | (32u << 6) | (31u << 12) | (2u << 17) | (0u << 22) | (31u << 27);
  const uint8_t f[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
  TIEBitmap bmp(4, 1, ie24RGB);
  _IECLJRToRGB(f, 4, &bmp, true);
  EXPECT_EQ(PixelOf(bmp, 0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(PixelOf(bmp, 1, 0), IEYUVToRGBExact(16, 128, 128)); // 2 * 33 / 4 = 16: video black
  EXPECT_EQ(PixelOf(bmp, 2, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(PixelOf(bmp, 3, 0), (TRGB{255, 255, 255}));
}

// ---- Row order and chroma rows ----

TEST(YUVFrames, I420UsesOneChromaRowForTwoBitmapRows) {
  // 4 x 4: luma 128 everywhere; chroma row 0 neutral, chroma row 1 strong red.
  std::vector<uint8_t> f(16 + 4 + 4, 128);
  // Each chroma plane has two samples per row, so indexes 2 and 3 are its second row; U starts at
  // byte 16 and V at byte 20.
  f[16 + 2] = f[16 + 3] = 90;  // U of chroma row 1
  f[20 + 2] = f[20 + 3] = 240; // V of chroma row 1
  TIEBitmap bmp(4, 4, ie24RGB);
  _IEI420ToRGB(f.data(), int64_t(f.size()), &bmp, true);
  // For the red, 1.164 * 112 + 1.596 * 112 = 309.12 clamps to 255, while green and blue both come
  // out at 54.
  const TRGB grey = IEYUVToRGBExact(128, 128, 128), red = IEYUVToRGBExact(128, 90, 240);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(PixelOf(bmp, x, y), y < 2 ? grey : red) << x << "," << y;
}

// A 40-byte header for a frame of the code, followed by Frame.
std::vector<uint8_t> FrameDIB(const char* code, int W, int H, uint16_t bits,
                              const std::vector<uint8_t>& Frame) {
  // Fields not set below stay zero. H may be negative: the cast keeps its two's complement bits,
  // from which a reader gets the sign back.
  std::vector<uint8_t> d(40, 0);
  Put32(d, 0, 40);
  Put32(d, 4, uint32_t(W));
  Put32(d, 8, uint32_t(H));
  d[12] = 1;
  d[14] = uint8_t(bits);
  Put32(d, 16, Code(code));
  d.insert(d.end(), Frame.begin(), Frame.end());
  return d;
}

TEST(YUVFrames, DIBFramesKeepTheirRowOrder) {
  // 8 x 2 frames, neutral chroma: the first frame row video black, the second video white.
  struct Case {
    const char* Code;
    int Height;
    bool FirstRowOnTop;
  };
  // A positive height runs top-down; cyuv and Y41P the other way round from the rest.
  const Case cases[] = {{"UYVY", 2, true}, {"UYVY", -2, false}, {"cyuv", 2, false}, {"cyuv", -2, true},
                        {"YUY2", 2, true}, {"Y41P", 2, false},  {"Y41P", -2, true}};
  for (const Case& c : cases) {
    const TYuvLayout* l = nullptr;
    for (const TYuvLayout& k : kLayouts)
      if (std::string(k.Code) == c.Code) l = &k;
    ASSERT_NE(l, nullptr);
    std::vector<uint8_t> frame(size_t(ReferenceSize(*l, 8, 2)), 128);
    // Mark the luma bytes by finding which bytes the reference reads as Y.
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 8; ++x) {
        // With a single byte set to 1, the sample's Y equals 1 only if that byte is the pixel's
        // luma. This needs lumas that fill whole bytes, so it would not work for CLJR, whose luma
        // fields are 5 bits wide.
        std::vector<uint8_t> probe(frame.size(), 0);
        for (size_t i = 0; i < probe.size(); ++i) {
          probe[i] = 1;
          if (SampleAt(*l, probe, 8, 2, x, r).Y == 1) frame[i] = r == 0 ? 16 : 235;
          probe[i] = 0;
        }
      }
    const std::vector<uint8_t> dib = FrameDIB(c.Code, 8, c.Height, 16, frame);
    TIEBitmap bmp;
    _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp);
    ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
    EXPECT_EQ(PixelOf(bmp, 7, c.FirstRowOnTop ? 0 : 1).r, 0) << c.Code << " " << c.Height;
    EXPECT_EQ(PixelOf(bmp, 7, c.FirstRowOnTop ? 1 : 0).r, 255) << c.Code << " " << c.Height;
  }
}

TEST(YUVFrames, EveryFourCCIsDispatchedFromADIB) {
  for (const TYuvLayout& l : kLayouts) {
    const std::vector<uint8_t> f = RandomBytes(size_t(ReferenceSize(l, 8, 4)), 9);
    // The bit count is 16 for each layout, even those that use fewer or more bits per pixel, so
    // the code alone has to select the converter.
    const std::vector<uint8_t> dib = FrameDIB(l.Code, 8, -4, 16, f);
    TIEBitmap viaDib, direct(8, 4, ie24RGB);
    _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &viaDib);
    const bool reversed = std::string(l.Code) == "cyuv" || std::string(l.Code) == "Y41P";
    _IEYUVFrameToRGB(Code(l.Code), f.data(), int64_t(f.size()), &direct, reversed); // negative height
    ASSERT_EQ(viaDib.Width(), 8) << l.Code;
    for (int y = 0; y < 4; ++y)
      EXPECT_EQ(std::memcmp(viaDib.GetScanLine(y), direct.GetScanLine(y), 24), 0) << l.Code << " row " << y;
  }
}

// ---- NV12 strides ----

TEST(YUVFrames, NV12StridesPadRows) {
  const int W = 6, H = 4;
  const std::vector<uint8_t> luma = RandomBytes(W * H, 3), chroma = RandomBytes(6 * 2, 4);
  // Packed tightly in a stride of 10, and with the default stride (8 for luma and chroma).
  for (int stride : {10, 0}) {
    const int s = stride ? stride : 8;
    // Padding is filled with 0xEE, so a converter that ignored the stride would pick up wrong
    // samples. The two chroma rows use the same stride as the luma rows.
    std::vector<uint8_t> f(size_t(s) * H + size_t(s) * 2, 0xEE);
    for (int r = 0; r < H; ++r)
      std::memcpy(&f[size_t(r * s)], &luma[size_t(r * W)], W);
    for (int r = 0; r < 2; ++r)
      std::memcpy(&f[size_t(s * H + r * s)], &chroma[size_t(r * 6)], 6);
    TIEBitmap bmp(W, H, ie24RGB);
    _IENV12ToRGB(f.data(), int64_t(f.size()), &bmp, false, stride);
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) {
        // One U, V pair serves a 2 x 2 block: pixel 5 of row 3 uses bytes 10 and 11, the last
        // pair.
        const uint8_t* uv = &chroma[size_t((r / 2) * 6 + (x / 2) * 2)];
        EXPECT_EQ(PixelOf(bmp, x, H - 1 - r), Integer(TYuvSample{luma[size_t(r * W + x)], uv[0], uv[1]}))
            << stride << " " << x << "," << r;
      }
  }
  TIEBitmap bmp(W, H, ie24RGB);
  std::vector<uint8_t> f(200, 0);
  EXPECT_THROW(_IENV12ToRGB(f.data(), int64_t(f.size()), &bmp, true, 5), EIEException); // below the width
}

// ---- Bad input ----

TEST(YUVFrames, ShortFramesAndWrongBitmapsAreRefusedUntouched) {
  for (const TYuvLayout& l : kLayouts) {
    const int64_t n = ReferenceSize(l, 6, 4);
    const std::vector<uint8_t> f(size_t(n), 200);
    TIEBitmap bmp(6, 4, ie24RGB);
    bmp.Fill(0);
    // The buffer really holds n bytes; just the stated size is one short, so the refusal has to
    // come from the size check.
    EXPECT_THROW(_IEYUVFrameToRGB(Code(l.Code), f.data(), n - 1, &bmp, true), EIEException) << l.Code;
    EXPECT_EQ(PixelOf(bmp, 5, 3), (TRGB{0, 0, 0})) << l.Code;
    EXPECT_THROW(_IEYUVFrameToRGB(Code(l.Code), nullptr, n, &bmp, true), EIEException) << l.Code;
    TIEBitmap grey(6, 4, ie8g), empty;
    EXPECT_THROW(_IEYUVFrameToRGB(Code(l.Code), f.data(), n, &grey, true), EIEException) << l.Code;
    EXPECT_THROW(_IEYUVFrameToRGB(Code(l.Code), f.data(), n, &empty, true), EIEException) << l.Code;
  }
  TIEBitmap bmp(2, 2, ie24RGB);
  const uint8_t f[16] = {};
  EXPECT_THROW(_IEYUVFrameToRGB(Code("ABCD"), f, 16, &bmp, true), EIEException);
  EXPECT_EQ(IEYUVFrameSize(Code("ABCD"), 2, 2), -1);
  EXPECT_EQ(IEYUVFrameSize(Code("I420"), 0, 2), 0);
  // Sizes near the limits are formed without overflow.
  EXPECT_EQ(IEYUVFrameSize(Code("UYVY"), std::numeric_limits<int32_t>::max(), 2),
            int64_t(1073741824) * 4 * 2);
}

TEST(YUVFrames, ConvertersRunConcurrently) {
  const TYuvLayout& l = kLayouts[13]; // I420
  const std::vector<uint8_t> f = RandomBytes(size_t(ReferenceSize(l, 64, 32)), 5);
  TIEBitmap a(64, 32, ie24RGB), b(64, 32, ie24RGB);
  // Both threads read the same frame but write separate bitmaps. The results are compared with
  // each other, not with the reference, which EveryLayoutMatchesTheReferenceAtAnyWidth does.
  std::thread t1([&] { _IEI420ToRGB(f.data(), int64_t(f.size()), &a, true); });
  std::thread t2([&] { _IEI420ToRGB(f.data(), int64_t(f.size()), &b, true); });
  t1.join();
  t2.join();
  for (int y = 0; y < 32; ++y)
    EXPECT_EQ(std::memcmp(a.GetScanLine(y), b.GetScanLine(y), 64 * 3), 0);
}

// ---- Against ffmpeg's own conversion of the same frame ----

class YUVAgainstFfmpeg : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a machine without ffmpeg reports a
    // failure, not a skip.
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(ToolAvailable("ffmpeg", "ffmpeg")) << "it is needed to check the YUV converters";
  }
  // ffmpeg's BGR24 conversion of a raw frame; its accurate rounding is asked for, so that the
  // comparison measures our converters rather than ffmpeg's fast paths.
  std::vector<uint8_t> Ffmpeg(const std::string& fmt, const std::vector<uint8_t>& frame, int W, int H) {
    const std::string in = dir.File("in.yuv"), out = dir.File("out.raw");
    WriteFileBytes(in, frame);
    const TToolResult run = RunTool({"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     fmt,
                                     "-s",
                                     std::to_string(W) + "x" + std::to_string(H),
                                     "-i",
                                     in,
                                     "-sws_flags",
                                     "accurate_rnd+full_chroma_int+bitexact",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgr24",
                                     out});
    // ASSERT macros cannot be used in a function that returns a value; the caller's check on the
    // output size stops the test instead.
    EXPECT_TRUE(Succeeded(run)) << "ffmpeg failed on " << fmt;
    return ReadFileBytes(out);
  }
  TTempDir dir{"pixmora-yuv"};
};

// Planar frame pieces for ffmpeg.
std::vector<uint8_t> Planes(const std::vector<uint8_t>& Y, size_t ChromaCount, uint8_t U, uint8_t V) {
  // The chroma planes are written in argument order, so callers swap U and V for layouts that
  // store V first.
  std::vector<uint8_t> v = Y;
  v.insert(v.end(), ChromaCount, U);
  v.insert(v.end(), ChromaCount, V);
  return v;
}

// Our conversion of a frame and the same frame in a layout ffmpeg reads.
struct PeerCase {
  std::string Name;
  std::vector<uint8_t> Ours; // BGR rows, top first
  std::vector<uint8_t> Peer; // the frame for ffmpeg
};

// Copies just the 3 * Width pixel bytes of each row, leaving out any alignment padding, because
// ffmpeg's raw output has none.
std::vector<uint8_t> RowsOf(TIEBitmap& b) {
  std::vector<uint8_t> v;
  for (int r = 0; r < b.Height(); ++r) {
    const uint8_t* p = static_cast<const uint8_t*>(b.GetScanLine(r));
    v.insert(v.end(), p, p + 3 * b.Width());
  }
  return v;
}

TEST_F(YUVAgainstFfmpeg, EveryLayoutWithinTwoLevels) {
  const int W = 64, H = 32;
  // Random luma over the whole byte range; one chroma pair per frame, so that ffmpeg's chroma
  // interpolation has nothing to smooth and the comparison is of the colour arithmetic.
  const std::vector<uint8_t> Y = RandomBytes(size_t(W * H), 11);
  const uint8_t chroma[][2] = {{90, 200}, {200, 60}, {16, 240}, {128, 128}};
  // The clamp matters for IYU2: its groups are one pixel wide, so at x = 63 the loop below still
  // asks for pixel 64, though it does not use it.
  auto lumaAt = [&](int x, int r) { return Y[size_t(r * W + std::min(x, W - 1))]; };
  std::map<std::string, std::vector<PeerCase>> byFormat; // one ffmpeg run per pixel format
  for (const auto& c : chroma) {
    const uint8_t U = c[0], V = c[1];
    for (const TYuvLayout& l : kLayouts) {
      const std::string code = l.Code;
      if (code == "CLJR") continue; // no raw pixel format of ffmpeg holds it
      std::vector<uint8_t> ours, peer, lumaPeer = Y;
      std::string fmt;
      if (l.ChromaDiv) {
        const size_t n = size_t(Ceil(W, l.ChromaDiv) * Ceil(H, l.ChromaDiv));
        const bool vFirst = code == "YVU9" || code == "YV12";
        ours = Planes(Y, n, vFirst ? V : U, vFirst ? U : V);
        peer = Planes(Y, n, U, V);
        fmt = l.ChromaDiv == 4 ? "yuv410p" : "yuv420p";
      } else {
        for (int r = 0; r < H; ++r)
          for (int x = 0; x < W; x += l.GroupPixels) {
            const uint8_t y0 = lumaAt(x, r), y1 = lumaAt(x + 1, r);
            if (code == "UYVY" || code == "UYNV" || code == "cyuv")
              ours.insert(ours.end(), {U, y0, V, y1});
            else if (code == "YVYU")
              ours.insert(ours.end(), {y0, V, y1, U});
            else if (code == "YUY2" || code == "YUNV")
              ours.insert(ours.end(), {y0, U, y1, V});
            else if (code == "IYU1")
              ours.insert(ours.end(), {U, y0, y1, V, lumaAt(x + 2, r), lumaAt(x + 3, r)});
            else if (code == "IYU2")
              ours.insert(ours.end(), {U, y0, V});
            else if (code == "Y41P")
              ours.insert(ours.end(),
                          {U, y0, V, y1, U, lumaAt(x + 2, r), V, lumaAt(x + 3, r), lumaAt(x + 4, r),
                           lumaAt(x + 5, r), lumaAt(x + 6, r), lumaAt(x + 7, r)});
            else if (code == "Y211") {
              // One luma sample for two pixels: ffmpeg gets it twice.
              ours.insert(ours.end(), {y0, U, lumaAt(x + 2, r), V});
              // Pixels x and x + 1 take the luma at x, and x + 2 and x + 3 the one at x + 2, which
              // is how SampleAt reads this layout.
              lumaPeer[size_t(r * W + x + 1)] = y0;
              lumaPeer[size_t(r * W + x + 2)] = lumaPeer[size_t(r * W + x + 3)] = lumaAt(x + 2, r);
            }
          }
        if (code == "UYVY" || code == "UYNV" || code == "cyuv" || code == "YVYU" || code == "YUY2" ||
            code == "YUNV") {
          fmt = code == "YVYU" ? "yvyu422" : (code == "YUY2" || code == "YUNV") ? "yuyv422" : "uyvy422";
          peer = ours;
        } else if (code == "IYU2") {
          fmt = "yuv444p";
          peer = Planes(lumaPeer, size_t(W * H), U, V);
        } else {
          fmt = "yuv411p";
          // This format has one chroma sample for four pixels across and full height, so 16 * 32 =
          // 512 samples per plane.
          peer = Planes(lumaPeer, size_t(W / 4 * H), U, V);
        }
      }
      ASSERT_EQ(int64_t(ours.size()), IEYUVFrameSize(Code(l.Code), W, H)) << code;
      TIEBitmap bmp(W, H, ie24RGB);
      _IEYUVFrameToRGB(Code(l.Code), ours.data(), int64_t(ours.size()), &bmp, true);
      byFormat[fmt].push_back(
          {code + " U " + std::to_string(U) + " V " + std::to_string(V), RowsOf(bmp), peer});
    }
    // NV12, integer form, luma rows at a stride of the width.
    std::vector<uint8_t> nv = Y;
    for (int i = 0; i < W * H / 4; ++i)
      nv.insert(nv.end(), {U, V});
    TIEBitmap bmp(W, H, ie24RGB);
    _IENV12ToRGB(nv.data(), int64_t(nv.size()), &bmp, true, W);
    byFormat["nv12"].push_back({"NV12 U " + std::to_string(U) + " V " + std::to_string(V), RowsOf(bmp), nv});
  }
  for (const auto& [fmt, cases] : byFormat) {
    // The frames of one format go into a single input and come back in the same order, so case k
    // is compared with the output bytes from k * 6144 on.
    std::vector<uint8_t> input;
    for (const PeerCase& pc : cases)
      input.insert(input.end(), pc.Peer.begin(), pc.Peer.end());
    const std::vector<uint8_t> ref = Ffmpeg(fmt, input, W, H);
    const size_t frame = size_t(W * H * 3);
    ASSERT_EQ(ref.size(), frame * cases.size()) << fmt;
    for (size_t k = 0; k < cases.size(); ++k) {
      int worst = 0;
      for (size_t i = 0; i < frame; ++i)
        worst = std::max(worst, std::abs(int(cases[k].Ours[i]) - int(ref[k * frame + i])));
      EXPECT_LE(worst, 2) << cases[k].Name << " against ffmpeg " << fmt;
    }
  }
}

} // namespace
