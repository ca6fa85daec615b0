// Rotation engines: geometry, exact quarter turns, every pixel format, and byte-exact agreement with
// an independent reference written from the description (tests/processing/reference/rotate_ref.py);
// bilinear sampling also against OpenCV's warpAffine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/settings.h"
#include "processing/rotate.h"
#include "processing/rotate_kernels.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "noise_test_support.h"

namespace {

using namespace pixtest;

// ---- Images ----

int32_t BytesPerPixel(TIEPixelFormat pf) {
  // Zero stands for the packed 1-bit format. Every other format answers through a throwaway 1 x 1
  // bitmap, so nothing here lists pixel sizes. Code that divides or multiplies by the result must
  // treat 0 as one byte per pixel, as ExpectSameRaw and ReadRaw do with std::max.
  return pf == ie1g ? 0 : TIEBitmap(1, 1, pf).BitCount() / 8;
}

bool Bit(TIEBitmap& b, int32_t x, int32_t y) {
  return b.GetPixels_ie1g(x, y);
}

// Deterministic pseudo-random pixel bytes (xorshift), every byte of every pixel.
void FillNoise(TIEBitmap& b, uint32_t seed) {
  // The multiplication wraps in 32 bits, so equal seeds give equal bytes on every run. The + 1
  // keeps seed 0 away from a zero state, from which a xorshift generator never leaves.
  FillPixelBytes(b, noisetest::TXorshiftBytes{seed * 2654435761u + 1, 7});
}

// A smooth picture whose outer pixels are close to Bg, so that bilinear samples never straddle a
// strong edge (OpenCV quantises the sample position to 1/32 pixel).
void FillSmooth(TIEBitmap& b, uint8_t bg) {
  // n is the byte count of a pixel, so the bitmap needs at least 8 bits per pixel; with ie1g n
  // would be 0 and nothing would be drawn.
  const int32_t w = b.Width(), h = b.Height(), n = b.BitCount() / 8;
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < n; ++c) {
        // x + 1 over w + 1 puts the zeros of the sine just outside the picture. For w = 64 the
        // first column gets sin(pi / 65), about 0.048, so channel 0 rises at most 90 x 0.048,
        // about 4, above bg there.
        const double fx = std::sin(3.14159265358979 * (x + 1) / (w + 1));
        const double fy = std::sin(3.14159265358979 * (y + 1) / (h + 1));
        const double v = bg + (90 + 30 * c) * fx * fy * (0.8 + 0.2 * std::cos((x + 2 * y + 5 * c) / 7.0));
        r[int64_t(x) * n + c] = uint8_t(std::clamp(v, 0.0, 255.0));
      }
  }
}

// Pixel bytes of every row (1-bit: one byte 0/1 per pixel), top row first.
struct TRaw {
  // bpp is 0 for 1-bit images, yet px still holds one byte per pixel for them, so px.size() is w x
  // h x max(bpp, 1).
  int32_t w = 0, h = 0, bpp = 0;
  std::vector<uint8_t> px;
};

// Copies just w x bpp bytes of each row, so padding at the end of a scan line never reaches a
// comparison. For palette images the indices are taken and the palette is not; tests that care
// about the palette check it separately.
TRaw RawOf(TIEBitmap& b) {
  TRaw r{b.Width(), b.Height(), BytesPerPixel(b.PixelFormat()), {}};
  for (int32_t y = 0; y < r.h; ++y) {
    if (r.bpp == 0) {
      for (int32_t x = 0; x < r.w; ++x)
        r.px.push_back(Bit(b, x, y) ? 1 : 0);
    } else {
      const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
      r.px.insert(r.px.end(), p, p + int64_t(r.w) * r.bpp);
    }
  }
  return r;
}

// Sizes are compared first, so the loop can index both buffers with one counter. The ASSERT and
// FAIL macros leave only this function: the calling test goes on with its next image.
void ExpectSameRaw(const TRaw& got, const TRaw& want, const std::string& what) {
  ASSERT_EQ(got.w, want.w) << what;
  ASSERT_EQ(got.h, want.h) << what;
  ASSERT_EQ(got.px.size(), want.px.size()) << what;
  const int32_t n = std::max(got.bpp, 1);
  for (size_t i = 0; i < got.px.size(); ++i) {
    if (got.px[i] != want.px[i]) {
      // Turns a byte index back into a pixel. With 3 bytes per pixel and width 7, byte 50 is pixel
      // 16, reported as (2, 2) channel 2.
      const int64_t p = int64_t(i) / n;
      FAIL() << what << ": first difference at (" << p % got.w << ", " << p / got.w << ") channel " << i % n
             << ": " << int(got.px[i]) << " instead of " << int(want.px[i]);
    }
  }
}

// ---- The reference script ----

class RotateReference : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so no job is written into a
  // directory that does not exist.
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path();
  }

  // The layout shared with the script is three 32-bit integers in the machine's byte order, width,
  // height and bpp, followed by the pixel bytes without padding. ReadRaw expects the same, so a
  // change here has to be made there and in the script too.
  void WriteRaw(const std::string& path, const TRaw& r) {
    std::ofstream f(path, std::ios::binary);
    const int32_t head[3] = {r.w, r.h, r.bpp};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    f.write(reinterpret_cast<const char*>(r.px.data()), std::streamsize(r.px.size()));
  }

  // If the script left no file, the reads fail and the header stays 0, 0, 0. The result is then an
  // empty picture, and ExpectSameRaw reports a width mismatch instead of the test crashing.
  TRaw ReadRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    int32_t head[3] = {0, 0, 0};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    TRaw r{head[0], head[1], head[2], {}};
    r.px.resize(size_t(r.w) * size_t(r.h) * size_t(std::max(r.bpp, 1)));
    f.read(reinterpret_cast<char*>(r.px.data()), std::streamsize(r.px.size()));
    return r;
  }

  // Queues a job of the script on Source as it is now; its result is there after RunAll.
  size_t Queue(const std::string& op, double angle, const std::string& bg, TIEBitmap& source,
               const std::string& flag = "0") {
    // The job number is the queue position and also names the input and output files. Tests that
    // add one entry to got for each Queue call can therefore compare got[i] with Result(i).
    const size_t i = jobs.size();
    const std::string in = dir + "/in" + std::to_string(i) + ".raw",
                      out = dir + "/out" + std::to_string(i) + ".raw";
    // The pixels go to disk at once. The engines rotate in place, so Queue has to be called before
    // the bitmap is rotated, or the script would start from the finished result.
    WriteRaw(in, RawOf(source));
    char angleText[64];
    // Seventeen significant digits are enough to read back the identical double, so the script and
    // the engine work with the same angle down to the last bit.
    std::snprintf(angleText, sizeof angleText, "%.17g", angle);
    jobs.push_back(op + " " + angleText + " " + bg + " " + in + " " + out + " " + flag);
    return i;
  }

  // Runs every queued job in one interpreter (starting Python with NumPy costs more than a job).
  void RunAll() {
    const std::string list = dir + "/jobs.txt";
    {
      // The extra block closes the stream, and so flushes the list, before the script is started
      // and opens it.
      std::ofstream f(list);
      for (const std::string& j : jobs)
        f << j << "\n";
    }
    const std::string script = std::string(PIXMORA_TESTS_DIR) + "/processing/reference/rotate_ref.py";
    const TToolResult r = RunTool({ReferencePython(), script, "--batch", list});
    // A tool that could not be started and one that ran but failed are told apart, because the
    // remedies differ. Either failure returns from RunAll only; the caller's comparisons then find
    // no output files and fail as well.
    ASSERT_TRUE(r.Started) << r.Describe() << " (python3 with numpy and OpenCV is needed)";
    ASSERT_TRUE(Succeeded(r)) << "the reference script failed (it needs python3-numpy and python3-opencv)";
  }

  // Meaningful only after RunAll, since the output files do not exist before then.
  TRaw Result(size_t job) { return ReadRaw(dir + "/out" + std::to_string(job) + ".raw"); }

  std::vector<std::string> jobs;
  TTempDir fTempDir{"pixmora-rotate"};
  std::string dir;
};

// ---- Exact turns ----

// Dst must be Src turned Turns quarter turns counter-clockwise, pixel for pixel.
void ExpectTurned(TIEBitmap& src, TIEBitmap& dst, int turns) {
  // Walks over the destination and computes for each pixel where it must have come from, so a
  // pixel that was never written is noticed as well as a misplaced one.
  const int32_t W = src.Width(), H = src.Height();
  const bool swapSides = turns % 2 != 0;
  ASSERT_EQ(dst.Width(), swapSides ? H : W);
  ASSERT_EQ(dst.Height(), swapSides ? W : H);
  ASSERT_EQ(dst.PixelFormat(), src.PixelFormat());
  const int32_t n = BytesPerPixel(src.PixelFormat());
  for (int32_t y = 0; y < dst.Height(); ++y)
    for (int32_t x = 0; x < dst.Width(); ++x) {
      int32_t sx = x, sy = y;
      if (turns == 1) {
        // For a 7 x 4 source and one turn the result is 4 x 7, and its pixel (0, 0) comes from (6,
        // 0): the top right corner has moved to the top left, which is counter-clockwise.
        sx = W - 1 - y;
        sy = x;
      } else if (turns == 2) {
        sx = W - 1 - x;
        sy = H - 1 - y;
      } else if (turns == 3) {
        // Three turns counter-clockwise equal one clockwise. With H = 4 the pixel (0, 0) comes
        // from (0, 3), the bottom left corner.
        sx = y;
        sy = H - 1 - x;
      }
      // Packed bits have no byte address of their own, so they go through the pixel accessor; the
      // other formats compare the whole pixel as bytes, which also works for floating-point
      // channels.
      if (n == 0) {
        ASSERT_EQ(Bit(dst, x, y), Bit(src, sx, sy)) << x << "," << y;
      } else {
        const auto* d = static_cast<const uint8_t*>(dst.GetScanLine(y)) + int64_t(x) * n;
        const auto* s = static_cast<const uint8_t*>(src.GetScanLine(sy)) + int64_t(sx) * n;
        ASSERT_EQ(0, std::memcmp(d, s, size_t(n))) << "turns " << turns << " at " << x << "," << y;
      }
    }
}

struct TTurnCase {
  double angle;
  int turns;
};
// turns is angle / 90 reduced to 0..3. So 450 is 5 quarter turns and becomes 1, -90 becomes 3, and
// -720 becomes 0. Angles outside one full circle are included to check that reduction.
const TTurnCase kTurns[] = {{90, 1},  {-270, 1}, {450, 1}, {180, 2}, {-180, 2},
                            {-90, 3}, {270, 3},  {360, 0}, {-720, 0}};

TEST(RotateShear, ThirtyDegreesOfAHundredByFifty) {
  for (bool aa : {true, false})
    for (double angle : {30.0, -30.0}) {
      TIEBitmap b(100, 50, ie24RGB);
      FillNoise(b, 3);
      _IERotateEngine(&b, aa, nullptr, {}, TRGB{0, 0, 0}, angle);
      // The exact bounding box is 111.6 x 93.3. This engine arrives at 94 rows where
      // _IERotateNearestAny gives 93 for the same picture, so the expected sizes of the two
      // engines cannot be exchanged.
      EXPECT_EQ(b.Width(), 112) << angle;
      EXPECT_EQ(b.Height(), 94) << angle;
    }
}

TEST(RotateShear, WholeTurnsAreExactCopies) {
  for (const TTurnCase& c : kTurns) {
    TIEBitmap src(7, 4, ie24RGB);
    FillNoise(src, 11);
    // The engine overwrites its argument, so src stays behind as the original for ExpectTurned.
    // The background is a colour of its own, although a whole turn has no uncovered pixels to fill
    // with it.
    TIEBitmap b(&src);
    _IERotateEngine(&b, true, nullptr, {}, TRGB{1, 2, 3}, c.angle);
    SCOPED_TRACE(c.angle);
    ExpectTurned(src, b, c.turns);

    TIEBitmap src8(5, 9, ie8g);
    FillNoise(src8, 12);
    TIEBitmap b8(&src8);
    _IERotateEngine8(&b8, true, 7, nullptr, {}, c.angle);
    ExpectTurned(src8, b8, c.turns);
  }
}

TEST(RotateShear, PositiveAnglesTurnCounterClockwise) {
  // A white dot on the middle of the right edge rises above the centre line.
  TIEBitmap b(41, 41, ie24RGB);
  b.Fill(0.0);
  b.SetPixels_ie24RGB(39, 20, TRGB{255, 255, 255});
  // Antialiasing is off so that the dot keeps the value 255 that the search below looks for. It
  // starts 19 pixels right of the centre, and 30 degrees lifts it by 19 x 0.5, about 9.5 rows,
  // well beyond the 5 asked for.
  _IERotateEngine(&b, false, nullptr, {}, TRGB{0, 0, 0}, 30);
  int32_t fx = -1, fy = -1;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (b.GetPixels_ie24RGB(x, y).r == 255) {
        fx = x;
        fy = y;
      }
  // fx stays -1 when no pixel has the value 255, so this catches a lost dot before its position is
  // judged.
  ASSERT_GE(fx, 0);
  EXPECT_GT(fx, b.Width() / 2);
  EXPECT_LT(fy, b.Height() / 2 - 5);
}

TEST(RotateShear, ZeroAngleAndUnhandledFormatsLeaveTheImage) {
  TIEBitmap b(9, 5, ie24RGB);
  FillNoise(b, 4);
  const TRaw before = RawOf(b);
  _IERotateEngine(&b, true, nullptr, {}, TRGB{0, 0, 0}, 0);
  ExpectSameRaw(RawOf(b), before, "angle 0");
  _IERotateEngine8(&b, true, 0, nullptr, {}, 30); // not an 8-bit image
  ExpectSameRaw(RawOf(b), before, "ie24RGB through the 8-bit engine");
  TIEBitmap g(9, 5, ie16g);
  FillNoise(g, 5);
  const TRaw g0 = RawOf(g);
  _IERotateEngine(&g, true, nullptr, {}, TRGB{0, 0, 0}, 30); // neither ie24RGB nor ie1g
  ExpectSameRaw(RawOf(g), g0, "ie16g");
  TIEBitmap empty;
  // An empty bitmap and a null pointer are both accepted and do nothing. For the null pointer,
  // returning without a crash is all that is tested.
  _IERotateEngine(&empty, true, nullptr, {}, TRGB{0, 0, 0}, 30);
  _IERotateEngine(nullptr, true, nullptr, {}, TRGB{0, 0, 0}, 30);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(RotateShear, ProgressRisesToOneHundred) {
  TIEBitmap b(30, 20, ie24RGB);
  FillNoise(b, 6);
  std::vector<int32_t> seen;
  TObject sender;
  TObject* got = nullptr;
  _IERotateEngine(
      &b, true, &sender, [&](TObject* s, int32_t per) { got = s, seen.push_back(per); }, TRGB{0, 0, 0}, 20);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(got, &sender);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // adjacent_find returns end when no two neighbours are equal. Together with the sorted check
  // this means the percentages rise strictly.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "reported only on change";
  // The shear engine ends on exactly 100. The interpolating and nearest engines stop just below
  // it, as the last expectation of the progress test under RotateBands shows.
  EXPECT_EQ(seen.back(), 100);
}

TEST(RotateShear, OneBitImagesGoToTheNearestEngine) {
  // The background flag is set only when all three bytes are non-zero.
  struct {
    TRGB bg;
    bool corner;
  } cases[] = {{{255, 255, 255}, true}, {{1, 1, 1}, true}, {{255, 255, 0}, false}, {{0, 0, 0}, false}};
  for (const auto& c : cases) {
    TIEBitmap b(40, 20, ie1g);
    b.Fill(0.0);
    _IERotateEngine(&b, true, nullptr, {}, c.bg, 30);
    ASSERT_EQ(b.PixelFormat(), ie1g);
    EXPECT_EQ(b.Width(), 44);  // Trunc(40 x 0.866 + 20 x 0.5)
    EXPECT_EQ(b.Height(), 37); // Trunc(40 x 0.5 + 20 x 0.866)
    // The source is entirely black, so a set corner bit can only come from the background flag.
    // The colour {255, 255, 0} leaves it clear because one of its bytes is zero.
    EXPECT_EQ(Bit(b, 0, 0), c.corner);
    EXPECT_FALSE(Bit(b, 22, 18)); // the centre comes from the black source
  }
}

TEST_F(RotateReference, ShearEngineMatchesTheReference) {
  struct {
    int32_t w, h;
    double angle;
    bool aa;
  } cases[] = {{23, 17, 30, true},      {23, 17, -30, true},    {17, 23, 137.5, true},
               {20, 11, -100.25, true}, {9, 9, 45, true},       {15, 10, -45, true},
               {12, 7, 250.3, true},    {23, 17, 30, false},    {20, 11, -100.25, false},
               {31, 3, 12.3456, true},  {3, 31, -44.999, true}, {1, 1, 30, true}};
  std::vector<std::pair<TRaw, std::string>> got;
  for (const auto& c : cases) {
    for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
      TIEBitmap b(c.w, c.h, pf);
      FillNoise(b, uint32_t(c.w * 31 + c.h));
      // The script gets the background as bytes in the order they lie in a pixel, one number for
      // 8-bit images and three for ie24RGB. The last field tells it whether to antialias.
      Queue("shear", c.angle, pf == ie24RGB ? "10,200,77" : "99", b, c.aa ? "1" : "0");
      if (pf == ie24RGB)
        _IERotateEngine(&b, c.aa, nullptr, {}, TRGB{10, 200, 77}, c.angle);
      else
        _IERotateEngine8(&b, c.aa, 99, nullptr, {}, c.angle);
      got.emplace_back(RawOf(b), "shear " + std::to_string(c.angle) + (c.aa ? " aa " : " plain ") +
                                     std::to_string(int(pf)));
    }
  }
  // All jobs have been queued and all engines have run by now, so the interpreter starts once for
  // the 24 comparisons: 12 cases in two formats.
  RunAll();
  for (size_t i = 0; i < got.size(); ++i)
    ExpectSameRaw(got[i].first, Result(i), got[i].second);
}

// ---- The 1-bit engine and its 8-bit twin ----

TEST_F(RotateReference, TruncatedNearestMatchesTheReference) {
  std::vector<std::pair<TRaw, std::string>> got;
  for (double angle : {30.0, -30.0, 10.5, 135.0, -200.75, 89.9}) {
    TIEBitmap b1(37, 19, ie1g);
    FillNoise(b1, 21);
    // The 1-bit engine takes its background as a flag, so the text "1" here matches the true
    // passed to _IERotate1Bit below.
    Queue("trunc", angle, "1", b1);
    bool aborting = false;
    TProgressRec rec = IEInitProgressRec(nullptr, {}, aborting);
    _IERotate1Bit(&b1, true, rec, angle);
    got.emplace_back(RawOf(b1), "1-bit " + std::to_string(angle));

    TIEBitmap b8(37, 19, ie8g);
    FillNoise(b8, 22);
    Queue("trunc", angle, "200", b8);
    _IERotateNearest8(&b8, 200, angle);
    got.emplace_back(RawOf(b8), "8-bit " + std::to_string(angle));
  }
  RunAll();
  for (size_t i = 0; i < got.size(); ++i)
    ExpectSameRaw(got[i].first, Result(i), got[i].second);
}

TEST(RotateNearest8, WholeTurnsAreExactForBothTwins) {
  for (const TTurnCase& c : kTurns) {
    SCOPED_TRACE(c.angle);
    // A width of 13 ends in the middle of a byte, so the 1-bit turns are also tested where the
    // packed bits do not fill a byte.
    TIEBitmap src1(13, 6, ie1g);
    FillNoise(src1, 31);
    TIEBitmap b1(&src1);
    bool aborting = false;
    TProgressRec rec = IEInitProgressRec(nullptr, {}, aborting);
    _IERotate1Bit(&b1, false, rec, c.angle);
    ExpectTurned(src1, b1, c.turns);

    TIEBitmap src8(13, 6, ie8p);
    FillNoise(src8, 32);
    // The palette entry is set before the copy is made, so it has to survive both the copy and the
    // rotation to be found in b8.
    src8.SetPalette(5, TRGB{1, 2, 3});
    TIEBitmap b8(&src8);
    _IERotateNearest8(&b8, 0, c.angle);
    ExpectTurned(src8, b8, c.turns);
    EXPECT_EQ(b8.GetPalette(5), (TRGB{1, 2, 3}));
  }
}

TEST(RotateNearest8, ASliverKeepsAtLeastOnePixel) {
  // cos truncated to 0.9999 makes a one-pixel image zero pixels wide without the guard.
  TIEBitmap b(1, 1, ie8g);
  b.SetPixels_ie8(0, 0, 77);
  _IERotateNearest8(&b, 0, 0.0001);
  ASSERT_EQ(b.Width(), 1);
  ASSERT_EQ(b.Height(), 1);
}

// ---- Nearest rotation of every format ----

const TIEPixelFormat kAllFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                      ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

TEST(RotateNearestAny, HundredByFiftyAtThirtyDegrees) {
  TIEBitmap b(100, 50, ie24RGB);
  FillNoise(b, 41);
  _IERotateNearestAny(&b, clRed, nullptr, {}, 30);
  EXPECT_EQ(b.Width(), 112);
  EXPECT_EQ(b.Height(), 93);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255})); // the corner takes the background
}

TEST(RotateNearestAny, WholeTurnsAreExactInEveryFormat) {
  for (TIEPixelFormat pf : kAllFormats)
    for (const TTurnCase& c : kTurns) {
      SCOPED_TRACE(testing::Message() << "format " << int(pf) << " angle " << c.angle);
      // The width of 11 leaves a partly used byte at the end of each 1-bit row. In the formats
      // with whole bytes ExpectTurned compares every byte of a pixel.
      TIEBitmap src(11, 6, pf);
      FillNoise(src, uint32_t(pf) * 7);
      TIEBitmap b(&src);
      _IERotateNearestAny(&b, clWhite, nullptr, {}, c.angle);
      ExpectTurned(src, b, c.turns);
    }
}

TEST(RotateNearestAny, NinetyAndAHalfIsNotAnExactTurn) {
  TIEBitmap b(200, 20, ie8g);
  b.Fill(7.0);
  _IERotateNearestAny(&b, 0, nullptr, {}, 90.5);
  // A turn taken as exactly 90 degrees would give 20 columns, so 22 shows that the angle was not
  // snapped.
  EXPECT_EQ(b.Width(), 22); // Round(200 |cos| + 20 |sin|) = Round(1.75 + 20.0)
  EXPECT_EQ(b.Height(), 200);
  // At half a degree past vertical the strip leans left at its top, which uncovers the top right
  // and the bottom left corner.
  EXPECT_EQ(b.GetPixels_ie8(21, 0), 0); // corners come from outside the source
  EXPECT_EQ(b.GetPixels_ie8(0, 199), 0);
  EXPECT_EQ(b.GetPixels_ie8(11, 100), 7);
}

TEST_F(RotateReference, NearestMatchesTheReferenceInEveryFormat) {
  std::vector<std::pair<TRaw, std::string>> got;
  for (TIEPixelFormat pf : kAllFormats)
    for (double angle : {30.0, -71.25, 200.5}) {
      TIEBitmap b(19, 13, pf);
      FillNoise(b, uint32_t(pf) * 13 + 1);
      // The background fill as the engine writes it: 0 for 1-bit, the colour value otherwise.
      TIEBitmap bgPixel(1, 1, pf);
      // Fill converts the colour value to the pixel format, so the background bytes for the script
      // need no table of formats here. They are read back through RawOf and passed as a list
      // separated by commas.
      bgPixel.Fill(double(TColor(0x00336699)));
      std::string bg;
      const TRaw bgRaw = RawOf(bgPixel);
      for (size_t i = 0; i < bgRaw.px.size(); ++i)
        bg += (i ? "," : "") + std::to_string(pf == ie1g ? 0 : int(bgRaw.px[i]));
      Queue("nearest", angle, bg, b);
      _IERotateNearestAny(&b, TColor(0x00336699), nullptr, {}, angle);
      got.emplace_back(RawOf(b), "format " + std::to_string(int(pf)) + " angle " + std::to_string(angle));
    }
  RunAll();
  for (size_t i = 0; i < got.size(); ++i)
    ExpectSameRaw(got[i].first, Result(i), got[i].second);
}

TEST(RotateNearestAny, PaletteAndFillFollowTheFormat) {
  TIEBitmap p(10, 10, ie8p);
  FillNoise(p, 51);
  p.SetPalette(200, TRGB{9, 8, 7});
  _IERotateNearestAny(&p, TColor(0x00AABBC8), nullptr, {}, 30);
  EXPECT_EQ(p.PixelFormat(), ie8p);
  EXPECT_EQ(p.GetPalette(200), (TRGB{9, 8, 7}));
  EXPECT_EQ(p.GetPixels_ie8(0, 0), 0xC8); // the low byte of the colour value

  TIEBitmap one(10, 10, ie1g);
  // An all-white source with a white background colour leaves only one origin for a black corner:
  // the fixed fill of the 1-bit case.
  one.Fill(1.0);
  _IERotateNearestAny(&one, clWhite, nullptr, {}, 30);
  EXPECT_FALSE(Bit(one, 0, 0)); // 1-bit corners are black whatever the colour
  EXPECT_TRUE(Bit(one, one.Width() / 2, one.Height() / 2));
}

// ---- Interpolating rotation ----

TEST_F(RotateReference, BilinearAndBicubicMatchTheReference) {
  std::vector<std::pair<TRaw, std::string>> got;
  for (double angle : {30.0, -17.5, 123.25}) {
    for (TIEAntialiasMode mode : {ierBilinear, ierBicubic}) {
      const std::string op = mode == ierBilinear ? "bilinear" : "bicubic";
      TIEBitmap b(29, 21, ie24RGB);
      FillNoise(b, 61);
      // The three numbers are the bytes b, g, r of the colour 0x001E3C5A passed below: 0x1E is 30,
      // 0x3C is 60 and 0x5A is 90.
      Queue(op, angle, "30,60,90", b);
      _IERotateInterpolated(&b, TColor(0x001E3C5A), mode, nullptr, {}, angle); // r 90, g 60, b 30
      got.emplace_back(RawOf(b), op + " " + std::to_string(angle));

      TIEBitmap g(29, 21, ie8g);
      FillNoise(g, 62);
      Queue(op, angle, "140", g);
      _IERotateInterpolated8(&g, 140, mode, angle);
      got.emplace_back(RawOf(g), op + " 8-bit " + std::to_string(angle));
    }
  }
  RunAll();
  for (size_t i = 0; i < got.size(); ++i)
    ExpectSameRaw(got[i].first, Result(i), got[i].second);
}

TEST_F(RotateReference, FixedPointStaysWithinOneOfDoublePrecision) {
  // The sampling in double precision is what the engines computed before they went to fixed point.
  struct {
    int32_t w, h;
    double angle;
  } cases[] = {{29, 21, 30.0}, {16, 33, -17.5}, {40, 9, 123.25}, {12, 12, 0.3}};
  std::vector<std::pair<TRaw, std::string>> got;
  for (const auto& c : cases)
    for (TIEAntialiasMode mode : {ierBilinear, ierBicubic})
      for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
        // The suffix selects the script's double-precision sampling, while the test before this
        // one names the variant that has to match byte for byte.
        const std::string op = mode == ierBilinear ? "bilinear_double" : "bicubic_double";
        TIEBitmap b(c.w, c.h, pf);
        FillNoise(b, uint32_t(c.w * 7 + c.h + int(pf)));
        // The same colour is written twice: 0x63 is 99, 0x0A is 10 and 0xC8 is 200. If only one of
        // them is changed, the rim pixels differ by far more than the one step allowed.
        Queue(op, c.angle, pf == ie24RGB ? "99,10,200" : "77", b); // bytes b, g, r
        if (pf == ie24RGB)
          _IERotateInterpolated(&b, TColor(0x00630AC8), mode, nullptr, {}, c.angle);
        else
          _IERotateInterpolated8(&b, 77, mode, c.angle);
        got.emplace_back(RawOf(b), op + " " + std::to_string(c.angle) + " format " + std::to_string(int(pf)));
      }
  RunAll();
  for (size_t i = 0; i < got.size(); ++i) {
    const TRaw want = Result(i);
    const TRaw& have = got[i].first;
    ASSERT_EQ(have.w, want.w) << got[i].second;
    ASSERT_EQ(have.h, want.h) << got[i].second;
    // worst is the largest difference of any single channel byte. The limit of 1 leaves room for
    // fixed-point weights but not for a sample taken from a wrong pixel.
    int worst = 0;
    for (size_t k = 0; k < have.px.size(); ++k)
      worst = std::max(worst, std::abs(int(have.px[k]) - int(want.px[k])));
    EXPECT_LE(worst, 1) << got[i].second;
  }
}

TEST_F(RotateReference, BilinearIsWithinOneOfOpenCV) {
  const double angles[] = {30.0, -63.0, 100.0};
  std::vector<TRaw> results;
  for (double angle : angles) {
    TIEBitmap b(64, 40, ie24RGB);
    // The picture fades to 40 at its rim, and the background is 40 as well: 0x28 in each byte of
    // the colour below and 40,40,40 for the script. All three must stay equal to avoid a hard edge
    // at the border.
    FillSmooth(b, 40);
    Queue("cv2bilinear", angle, "40,40,40", b);
    _IERotateInterpolated(&b, TColor(0x00282828), ierBilinear, nullptr, {}, angle);
    results.push_back(RawOf(b));
  }
  RunAll();
  for (size_t k = 0; k < results.size(); ++k) {
    const double angle = angles[k];
    const TRaw& got = results[k];
    const TRaw cv = Result(k);
    ASSERT_EQ(got.w, cv.w);
    ASSERT_EQ(got.h, cv.h);
    ASSERT_EQ(got.px.size(), cv.px.size());
    // differing counts channel bytes, not pixels. It has to end above zero, so the test also
    // notices if the engine starts to round instead of truncating.
    int worst = 0, differing = 0;
    for (size_t i = 0; i < got.px.size(); ++i) {
      worst = std::max(worst, std::abs(int(got.px[i]) - int(cv.px[i])));
      differing += got.px[i] != cv.px[i];
    }
    EXPECT_LE(worst, 1) << "angle " << angle;
    // Truncation against OpenCV's rounding: about half the samples differ by one, never more.
    EXPECT_GT(differing, 0);
  }
}

TEST(RotateInterpolated, EdgesBlendTowardTheBackground) {
  TIEBitmap b(20, 20, ie8g);
  b.Fill(200.0);
  _IERotateInterpolated8(&b, 0, ierBilinear, 30);
  // Along the middle row: 0 outside, 200 inside, and something in between on the rim.
  std::vector<int> row;
  for (int32_t x = 0; x < b.Width(); ++x)
    row.push_back(b.GetPixels_ie8(x, b.Height() / 2));
  EXPECT_EQ(row.front(), 0);
  EXPECT_EQ(row[row.size() / 2], 200);
  // A rim sample mixes source pixels of 200 with the background 0; with half the weight on each it
  // comes out near 100. A nearest-pixel engine would give only 0 and 200 and fail here.
  EXPECT_TRUE(std::any_of(row.begin(), row.end(), [](int v) { return v > 0 && v < 200; }));
}

TEST(RotateInterpolated, RotateToDispatchesByFormat) {
  // Other formats are converted to ie24RGB first; 8-bit ones keep format and palette.
  TIEBitmap src48(12, 8, ie48RGB);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      src48.SetPixels_ie48RGB(x, y, TRGB48{65535, 0, 32896});
  TIEBitmap d;
  _IERotateTo(&src48, &d, clBlack, nullptr, {}, ierBilinear, 20);
  ASSERT_EQ(d.PixelFormat(), ie24RGB);
  const TRGB mid = d.GetPixels_ie24RGB(d.Width() / 2, d.Height() / 2);
  EXPECT_EQ(mid.r, 255);
  EXPECT_EQ(mid.g, 0);
  // 32896 is 128 x 257, the 16-bit form of 128, just as 65535 is 255 x 257. The tolerance of one
  // leaves the rounding of the conversion open.
  EXPECT_NEAR(mid.b, 128, 1);

  TIEBitmap src8(12, 8, ie8p);
  src8.Fill(3.0);
  src8.SetPalette(3, TRGB{4, 5, 6});
  TIEBitmap d8;
  _IERotateTo(&src8, &d8, TColor(0x00FFFF09), nullptr, {}, ierBicubic, 20);
  ASSERT_EQ(d8.PixelFormat(), ie8p);
  EXPECT_EQ(d8.GetPalette(3), (TRGB{4, 5, 6}));
  EXPECT_EQ(d8.GetPixels_ie8(0, 0), 9); // the low byte of the colour
  // Every index in the source is 3, so blending neighbours around the centre gives 3 again.
  // Blended palette indices would mean nothing in a picture with mixed ones.
  EXPECT_EQ(d8.GetPixels_ie8(d8.Width() / 2, d8.Height() / 2), 3);
}

TEST(RotateInterpolated, OtherModesAllocateButDoNotDraw) {
  TIEBitmap src(12, 8, ie24RGB);
  src.Fill(double(clWhite));
  TIEBitmap d;
  _IERotateTo(&src, &d, clWhite, nullptr, {}, ierNone, 30);
  ASSERT_FALSE(d.IsEmpty());
  // Source and background are both white, so black in the middle shows that neither the picture
  // nor the fill was written into the new bitmap.
  EXPECT_EQ(d.GetPixels_ie24RGB(d.Width() / 2, d.Height() / 2), (TRGB{0, 0, 0}));
  // In place, such a mode leaves the image alone instead of blanking it.
  const TRaw before = RawOf(src);
  _IERotateInterpolated(&src, clBlack, ierFast, nullptr, {}, 30);
  ExpectSameRaw(RawOf(src), before, "ierFast in place");
}

// ---- The bitmap around the engines ----

TEST(RotateInPlace, AlphaChannelAndEventsStayWithTheBitmap) {
  TIEBitmap b(30, 20, ie24RGB);
  FillNoise(b, 71);
  // The pointer is kept to compare identity later: the rotation must leave this very object
  // attached, not an equal copy of it.
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->Fill(128.0);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.SetDefaultDitherMethod(ieOrdered);
  _IERotateEngine(&b, true, nullptr, {}, TRGB{0, 0, 0}, 30);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(b.AlphaChannelOpt(), alpha); // the caller rotates the alpha channel itself
  EXPECT_EQ(b.DefaultDitherMethod(), ieOrdered);
  EXPECT_FALSE(b.IsAlpha());
  EXPECT_TRUE(alpha->IsAlpha());
}

TEST(RotateInPlace, FileStoredImagesGiveTheSameResult) {
  TTempDir temp("pixmora-rotfile");
  ASSERT_TRUE(temp.Ok());
  const std::string d = temp.Path();
  // The temporary path is a process-wide setting. It is put back at the end so that later tests do
  // not write into this test's directory.
  TIEGlobalSettings* s = IEGlobalSettings();
  const std::string oldTemp = s->TempPath();
  s->SetTempPath(d + "/");
  for (int engine = 0; engine < 3; ++engine) {
    TIEBitmap mem(33, 21, ie24RGB);
    FillNoise(mem, 81);
    TIEBitmap file;
    // A threshold of 0 lets even this 33 x 21 picture qualify for file storage.
    file.SetMinFileSize(0);
    file.SetLocation(ieFile);
    file.Assign(&mem);
    file.SetMinFileSize(0);
    // Without this check a bitmap that had quietly stayed in memory would be compared with another
    // one in memory, and the test would pass without touching the file path.
    ASSERT_EQ(file.Location(), ieFile);
    for (TIEBitmap* b : {&mem, &file}) {
      if (engine == 0) _IERotateEngine(b, true, nullptr, {}, TRGB{1, 2, 3}, 33);
      if (engine == 1) _IERotateNearestAny(b, clRed, nullptr, {}, -47);
      if (engine == 2) _IERotateInterpolated(b, clRed, ierBicubic, nullptr, {}, 71);
    }
    ExpectSameRaw(RawOf(file), RawOf(mem), "engine " + std::to_string(engine));
  }
  s->SetTempPath(oldTemp);
}

// ---- Row kernels and bands ----

// Random interior positions for a kernel over a W x H source; margins as rotate_kernels.h gives.
void InteriorPositions(int32_t W, int32_t H, int32_t bits, int32_t lo, int32_t hiX, int32_t hiY, uint32_t seed,
                       std::vector<int32_t>& qx, std::vector<int32_t>& qy) {
  // The seed must not be zero, because the three shifts below would then return zero for ever. The
  // caller's count x 977 + n + bicubic is at least 978.
  uint32_t s = seed;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  const int64_t one = int64_t(1) << bits;
  // The number of positions is taken from qx, so qy must be at least as long.
  for (size_t i = 0; i < qx.size(); ++i) {
    // Whole-pixel and extreme fractions too: 0 and one - 1.
    const int32_t kind = int32_t(next() % 4);
    // The whole part of x runs from lo to W - hiX inclusive, with every fraction allowed. For W =
    // 37, lo = 0 and hiX = 2 the span is 36 pixels, so the last whole column is 35 and its right
    // neighbour 36 still exists.
    const int64_t spanX = int64_t(W - hiX - lo) * one + one, spanY = int64_t(H - hiY - lo) * one + one;
    int64_t x = lo * one + int64_t(next() % uint32_t(spanX)), y = lo * one + int64_t(next() % uint32_t(spanY));
    // Clearing the fraction, or setting it to its largest value for y, never changes the whole
    // pixel, so the position stays inside the margins. Kinds 0 and 3 keep their random fractions.
    if (kind == 1) x &= ~(one - 1);
    if (kind == 2) y |= one - 1;
    qx[i] = int32_t(x);
    qy[i] = int32_t(y);
  }
}

TEST(RotateKernels, EveryVectorKernelEqualsThePlainOne) {
  const int32_t W = 37, H = 23;
  for (int n : {1, 3}) {
    TIEBitmap src(W, H, n == 3 ? ie24RGB : ie8g);
    FillNoise(src, uint32_t(n) + 90);
    std::vector<uint8_t*> rows;
    for (int32_t y = 0; y < H; ++y)
      rows.push_back(static_cast<uint8_t*>(src.GetScanLine(y)));
    for (bool bicubic : {false, true}) {
      const int32_t bits = bicubic ? kIEBicubicBits : kIEBilinearBits;
      // Bicubic reads one pixel before the position and two after it, hence lo = 1 and 3 at the
      // far side. With n = 1 and W = 37 the whole columns run from 1 to 34, touching 0 to 36.
      // Three-byte pixels keep a wider margin on the right.
      const int32_t lo = bicubic ? 1 : 0, hiX = bicubic ? (n == 3 ? 5 : 3) : (n == 3 ? 3 : 2), hiY = bicubic ? 3 : 2;
      // Every count up to a few vector widths, so that each tail length is met.
      for (int32_t count = 1; count <= 40; ++count) {
        std::vector<int32_t> qx(static_cast<size_t>(count)), qy(static_cast<size_t>(count));
        InteriorPositions(W, H, bits, lo, hiX, hiY, uint32_t(count * 977 + n + bicubic), qx, qy);
        auto run = [&](const TIERotateKernels& k) {
          // A guard byte after the span: no kernel writes past its pixels.
          std::vector<uint8_t> out(size_t(count * n) + 1, 0xA5);
          const TIERotateRowKernel f =
              n == 3 ? (bicubic ? k.Bicubic3 : k.Bilinear3) : (bicubic ? k.Bicubic1 : k.Bilinear1);
          f(rows.data(), qx.data(), qy.data(), count, out.data());
          return out;
        };
        const std::vector<uint8_t> plain = run(IERotateKernelsOf(iersPlain));
        ASSERT_EQ(plain.back(), 0xA5);
        for (TIERotateKernelSet set : {iersSSE41, iersAVX2}) {
          // Sets this machine cannot run are skipped, so a pass speaks only for the vector kernels
          // available here.
          if (!IERotateKernelsAvailable(set)) continue;
          // The whole vectors are compared, guard byte included, so a vector kernel that writes
          // past its span fails here even if its pixels are right.
          EXPECT_EQ(run(IERotateKernelsOf(set)), plain)
              << "set " << int(set) << " bytes " << n << (bicubic ? " bicubic" : " bilinear") << " count " << count;
        }
      }
    }
  }
}

TEST(RotateKernels, EnginesGiveTheSameBytesWithAndWithoutVectorKernels) {
  for (TIEAntialiasMode mode : {ierBilinear, ierBicubic})
    for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
      TIEBitmap src(61, 47, pf);
      FillNoise(src, 7);
      TIEBitmap a(&src), b(&src);
      // The switch is global and returns its former state, which is restored below so that the
      // order of the tests does not matter.
      const bool was = IESetRotateVectorKernels(false);
      _IERotateInterpolated(&a, clNavy, mode, nullptr, {}, 33.3);
      IESetRotateVectorKernels(true);
      _IERotateInterpolated(&b, clNavy, mode, nullptr, {}, 33.3);
      IESetRotateVectorKernels(was);
      ExpectSameRaw(RawOf(b), RawOf(a), "mode " + std::to_string(int(mode)) + " format " + std::to_string(int(pf)));
    }
}

// Runs Rotate with the pool limited to Threads and bands allowed from small images on.
template <typename F> TRaw WithThreads(int32_t Threads, TIEBitmap& Source, F Rotate) {
  // These settings hold for the whole process, so all three old values are read before any is
  // changed and are written back once Rotate returns.
  TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t oldMax = s->ImageProcMaxThreads(), oldCores = s->DefaultCoresCount();
  const int64_t oldMin = s->ImageProcThreadsMinSize();
  s->SetImageProcMaxThreads(Threads);
  s->SetDefaultCoresCount(Threads); // the machine may have fewer cores than the case asks for
  s->SetImageProcThreadsMinSize(100);
  // Each run rotates its own copy, so Source can be used again for the next thread count.
  TIEBitmap b(&Source);
  Rotate(b);
  s->SetImageProcMaxThreads(oldMax);
  s->SetDefaultCoresCount(oldCores);
  s->SetImageProcThreadsMinSize(oldMin);
  return RawOf(b);
}

TEST(RotateBands, OneThreeAndFourThreadsGiveIdenticalBytes) {
  struct TEngine {
    const char* name;
    std::function<void(TIEBitmap&)> rotate;
  };
  const TEngine engines[] = {
      {"bilinear", [](TIEBitmap& b) { _IERotateInterpolated(&b, clRed, ierBilinear, nullptr, {}, 30); }},
      {"bicubic", [](TIEBitmap& b) { _IERotateInterpolated(&b, clRed, ierBicubic, nullptr, {}, -41.5); }},
      {"nearest", [](TIEBitmap& b) { _IERotateNearestAny(&b, clRed, nullptr, {}, 30); }},
      {"quarter turn", [](TIEBitmap& b) { _IERotateNearestAny(&b, clRed, nullptr, {}, 90); }},
      {"three quarters", [](TIEBitmap& b) { _IERotateNearestAny(&b, clRed, nullptr, {}, -90); }},
      {"half turn", [](TIEBitmap& b) { _IERotateNearestAny(&b, clRed, nullptr, {}, 180); }},
      {"shear", [](TIEBitmap& b) { _IERotateEngine(&b, true, nullptr, {}, TRGB{1, 2, 3}, 21.5); }},
  };
  for (const TEngine& e : engines)
    for (TIEPixelFormat pf : {ie24RGB, ie8g, ie32RGB}) {
      if (std::string(e.name) == "shear" && pf == ie32RGB) continue; // the engine takes 24 and 8 bits only
      // Neither 203 nor 151 is divisible by 3 or 4, so in the quarter and half turns the rows
      // cannot be shared out equally among the threads.
      TIEBitmap src(203, 151, pf);
      FillNoise(src, 5);
      // A copy is taken because the shear case needs another function for ie8g. _IERotateEngine is
      // meant for ie24RGB and ie1g, and an image left untouched would compare equal for any number
      // of threads.
      auto rotate = e.rotate;
      if (std::string(e.name) == "shear" && pf == ie8g)
        rotate = [](TIEBitmap& b) { _IERotateEngine8(&b, true, 9, nullptr, {}, 21.5); };
      const TRaw one = WithThreads(1, src, rotate);
      for (int32_t threads : {3, 4})
        ExpectSameRaw(WithThreads(threads, src, rotate), one,
                      std::string(e.name) + " format " + std::to_string(int(pf)) + " threads " +
                          std::to_string(threads));
    }
}

TEST(RotateBands, ProgressComesFromTheCallingThreadAndEndsTheSame) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const int64_t oldMin = s->ImageProcThreadsMinSize();
  s->SetImageProcThreadsMinSize(100);
  const std::thread::id caller = std::this_thread::get_id();
  for (int engine = 0; engine < 2; ++engine) {
    TIEBitmap b(300, 200, ie24RGB);
    FillNoise(b, 8);
    std::vector<int32_t> seen;
    bool otherThread = false;
    auto onProgress = [&](TObject*, int32_t per) {
      // Once set, the flag stays set, so a single call from another thread is enough to fail the
      // test even if later calls come from the right one.
      otherThread = otherThread || std::this_thread::get_id() != caller;
      seen.push_back(per);
    };
    if (engine == 0)
      _IERotateInterpolated(&b, clBlack, ierBilinear, nullptr, onProgress, 30);
    else
      _IERotateNearestAny(&b, clBlack, nullptr, onProgress, 30);
    EXPECT_FALSE(otherThread) << engine;
    ASSERT_FALSE(seen.empty()) << engine;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << engine;
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << engine;
    // After the last of H2 rows: (H2 - 1) x 100 / H2, as when the rows ran one by one.
    EXPECT_EQ(seen.back(), (b.Height() - 1) * 100 / b.Height()) << engine;
  }
  s->SetImageProcThreadsMinSize(oldMin);
}

} // namespace

// A turned image keeps its colour profile whichever engine turns it.
TEST(RotateProfile, EveryEngineKeepsTheColourProfile) {
  struct Case { TIEPixelFormat Format; TIEAntialiasMode Mode; double Angle; };
  const Case cases[] = {{ie24RGB, ierNone, 30}, {ie24RGB, ierBilinear, 30}, {ie24RGB, ierBicubic, 30},
                        {ie24RGB, ierFast, 30},  {ie24RGB, ierNone, 90},    {ieCMYK, ierNone, 30},
                        {ie8g, ierBilinear, 45}, {ie1g, ierNone, 30}};
  for (const Case& c : cases) {
    TIEBitmap b(20, 12, c.Format);
    // The same profile is attached whatever the pixel format, because the test only asks whether
    // its bytes come through the rotation.
    b.ColorProfile()->Assign_CMYKProfile();
    const TIEICC* p = b.ColorProfileOpt();
    // The bytes are copied out because p need not stay valid once Rotate has replaced the image;
    // the pointer is fetched again afterwards for the same reason.
    const std::vector<uint8_t> before(p->Raw(), p->Raw() + p->RawLength());
    b.Rotate(c.Angle, c.Mode, clWhite);
    ASSERT_NE(b.Width(), 0);
    ASSERT_TRUE(b.ColorProfileOpt() && b.ColorProfileOpt()->IsValid()) << c.Format << " " << c.Mode;
    p = b.ColorProfileOpt();
    EXPECT_TRUE(std::vector<uint8_t>(p->Raw(), p->Raw() + p->RawLength()) == before)
        << c.Format << " " << c.Mode;
  }
}
