// Black-and-white conversion: global threshold, maximum entropy, ordered dithering,
// Floyd-Steinberg and local threshold.
#include "bitmap/bw_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap_test_support.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

using namespace pixtest;

// The tests turn small synthetic images into one-bit bitmaps and compare the result with literal
// bit strings or with a second computation of the same picture. An image is drawn from a formula
// or a seeded generator, passed to a conversion either with a separate destination or in place,
// and flattened to text by Bits for comparison. Error diffusion is checked against ReferenceFS in
// this file, while the fast local threshold is checked against its window-by-window counterpart.
// References for in-place conversions have to be taken before the call, because the source pixels
// are replaced.
class BWConvertTest : public BitmapTest {};

// Narrowing to a byte wraps modulo 256, so a formula that reaches 256 gives black rather than
// white.
TRGB Grey(int v) {
  return TRGB{uint8_t(v), uint8_t(v), uint8_t(v)};
}
std::unique_ptr<TIEBitmap> Uniform(int32_t w, int32_t h, int v) {
  return RgbBitmap(w, h, [v](int32_t, int32_t) { return Grey(v); });
}
// Random greys, reproducible.
std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed) {
  // One generator runs through the whole image, three draws per pixel, so the channels differ and
  // the grey comes from the weighted sum. Equal sizes and seeds give equal pictures, which lets a
  // test rebuild an image after a conversion has replaced it.
  std::mt19937 rng(seed);
  return RgbBitmap(w, h, [&](int32_t, int32_t) {
    return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  });
}
// The image's bits as a string of '0' / '1', rows separated by '/'.
std::string Bits(TIEBitmap& b) {
  // A separator precedes every row but the first, giving w * h + h - 1 characters. ReferenceFS
  // builds the same layout, so the two strings compare directly.
  std::string s;
  for (int32_t y = 0; y < b.Height(); ++y) {
    if (y) s += '/';
    for (int32_t x = 0; x < b.Width(); ++x)
      s += b.GetPixels_ie1g(x, y) ? '1' : '0';
  }
  return s;
}
TProgressRec NoProgress() {
  return TProgressRec{};
}

// ---- Global threshold over every pixel format ----

struct TFormatCase {
  const char* name;
  TIEPixelFormat pf;
  // May change more than the pixel: the palette case also defines the entry that the pixel points
  // to.
  std::function<void(TIEBitmap&, int32_t x, int v)> set; // writes grey level v at (x, 0)
};

// Each setter stores v in the format's own scale so that it must come back as grey v. For ie32f,
// 127 becomes 127.5 / 255 = 0.5, which has to stay below a threshold of 128, and 255 becomes
// slightly more than 1.0, which must still come out white.
std::vector<TFormatCase> FormatCases() {
  return {
      {"ie24RGB", ie24RGB, [](TIEBitmap& b, int32_t x, int v) { b.SetPixels_ie24RGB(x, 0, Grey(v)); }},
      {"ie32RGB", ie32RGB,
       [](TIEBitmap& b, int32_t x, int v) {
         b.SetPixels_ie32RGB(x, 0, TRGBA{uint8_t(v), uint8_t(v), uint8_t(v), 0});
       }},
      {"ie8g", ie8g, [](TIEBitmap& b, int32_t x, int v) { b.SetPixels_ie8(x, 0, uint8_t(v)); }},
      {"ie16g", ie16g,
       [](TIEBitmap& b, int32_t x, int v) { b.SetPixels_ie16g(x, 0, uint16_t(v * 256 + 255)); }},
      {"ie32f", ie32f, [](TIEBitmap& b, int32_t x, int v) { b.SetPixels_ie32f(x, 0, (v + 0.5f) / 255.0f); }},
      {"ie48RGB", ie48RGB,
       [](TIEBitmap& b, int32_t x, int v) {
         // The low byte is nonzero but must not matter: 127 gives 32519, whose high byte is still
         // 127.
         const uint16_t w = uint16_t(v * 256 + 7);
         b.SetPixels_ie48RGB(x, 0, TRGB48{w, w, w});
       }},
      {"ie8p", ie8p,
       [](TIEBitmap& b, int32_t x, int v) {
         // Indices 10 to 13 are unlike the levels they stand for. Reading the index itself as the
         // grey would put all four pixels below 128 and give 0000.
         b.SetPalette(x + 10, Grey(v));
         b.SetPixels_ie8(x, 0, uint8_t(x + 10));
       }},
  };
}

TEST_F(BWConvertTest, ThresholdSplitsAtTheGivenGreyInEveryFormat) {
  for (const auto& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    TIEBitmap src(4, 1, c.pf);
    // 127 and 128 sit on either side of the threshold, so the test fixes that a grey equal to the
    // threshold is white.
    const int levels[4] = {0, 127, 128, 255};
    for (int32_t x = 0; x < 4; ++x)
      c.set(src, x, levels[x]);
    TIEBitmap dst(4, 1, ie1g);
    TProgressRec p = NoProgress();
    _IEConvertToBWThreshold(&src, &dst, 128, p);
    EXPECT_EQ(Bits(dst), "0011");
    EXPECT_EQ(src.PixelFormat(), c.pf); // the source is only read
  }
}

TEST_F(BWConvertTest, ThresholdCodes) {
  TProgressRec p = NoProgress();
  // -2 on one grey level: no candidate scores, the threshold stays -2, everything is white.
  auto flat = Uniform(5, 3, 0);
  TIEBitmap out(5, 3, ie1g);
  _IEConvertToBWThreshold(flat.get(), &out, IEThresholdMaxEntropy, p);
  EXPECT_EQ(Bits(out), "11111/11111/11111");
  // -2 on two levels 50 and 200: every t in 51..200 scores the same, the lowest wins.
  auto two = RgbBitmap(4, 2, [](int32_t x, int32_t) { return Grey(x < 2 ? 50 : 200); });
  TIEGrayHistogram hist;
  _IEGrayHistogram(two.get(), hist);
  EXPECT_EQ(IEMaxEntropyThreshold(hist), 51);
  TIEBitmap out2(4, 2, ie1g);
  // The code must lead to the threshold of 51 found above: 50 falls below it and turns black, 200
  // turns white.
  _IEConvertToBWThreshold(two.get(), &out2, IEThresholdMaxEntropy, p);
  EXPECT_EQ(Bits(out2), "0011/0011");
  // -1 on half black, half white: the grey of the mean colour (127) keeps the halves.
  auto halves = RgbBitmap(6, 2, [](int32_t x, int32_t) { return Grey(x < 3 ? 0 : 255); });
  TIEBitmap out3(6, 2, ie1g);
  _IEConvertToBWThreshold(halves.get(), &out3, IEThresholdAverage, p);
  EXPECT_EQ(Bits(out3), "000111/000111");
}

TEST_F(BWConvertTest, AverageThresholdOfSixteenBitGreyIsOnTheEightBitScale) {
  // The mean of 16-bit samples is 32767; compared unscaled with 8-bit greys it would blacken
  // every pixel. The halves must survive.
  TIEBitmap src(4, 2, ie16g);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      src.SetPixels_ie16g(x, y, x < 2 ? 0 : 65535);
  // Scaled to eight bits, 32767 becomes 127, which separates 0 from 255.
  TIEBitmap dst(4, 2, ie1g);
  TProgressRec p = NoProgress();
  _IEConvertToBWThreshold(&src, &dst, IEThresholdAverage, p);
  EXPECT_EQ(Bits(dst), "0011/0011");
}

TEST_F(BWConvertTest, ThresholdOneBitSourceIsCopiedAndBadDestinationRaises) {
  TIEBitmap src(10, 2, ie1g);
  src.Fill(0.0);
  src.SetPixels_ie1g(3, 0, true);
  // Pixel 9 lies in the second, partly used byte of the row, so a copy of whole bytes only would
  // lose it.
  src.SetPixels_ie1g(9, 1, true);
  TIEBitmap dst(10, 2, ie1g);
  // The destination starts all white, so bits that are not overwritten show up as a mismatch.
  dst.Fill(1.0);
  TProgressRec p = NoProgress();
  _IEConvertToBWThreshold(&src, &dst, 128, p);
  EXPECT_EQ(Bits(dst), Bits(src));

  auto rgb = Uniform(4, 4, 9);
  // Each bitmap breaks one condition only: the first has the right size, the second the right
  // format.
  TIEBitmap wrongFormat(4, 4, ie8g), wrongSize(4, 3, ie1g);
  EXPECT_THROW(_IEConvertToBWThreshold(rgb.get(), &wrongFormat, 128, p), EIEException);
  EXPECT_THROW(_IEConvertToBWThreshold(rgb.get(), &wrongSize, 128, p), EIEException);
  EXPECT_THROW(_IEConvertToBWThreshold(rgb.get(), nullptr, 128, p), EIEException);
}

TEST_F(BWConvertTest, BitmapToThresholdKeepsAlphaReportsRowsAndHonoursAbort) {
  // Levels rise by 30 per column: column 3 holds 90 and column 4 holds 120, so a threshold of 100
  // gives four black and five white pixels.
  auto img = RgbBitmap(9, 3, [](int32_t x, int32_t) { return Grey(x * 30); });
  img->AlphaChannel()->Fill(77.0);
  std::vector<int32_t> seen;
  bool abort = false;
  TProgressRec p = IEInitProgressRec(
      nullptr, [&](TObject*, int32_t per) { seen.push_back(per); }, abort);
  _IEBitmapToBWThreshold(img.get(), 100, p);
  EXPECT_EQ(img->PixelFormat(), ie1g);
  EXPECT_EQ(Bits(*img), "000011111/000011111/000011111");
  ASSERT_TRUE(img->HasAlphaChannel());
  EXPECT_EQ(img->GetAlpha(4, 1), 77);
  EXPECT_EQ(seen, (std::vector<int32_t>{28, 57, 85})); // Trunc((row + 1) * 100 / 3.5)

  // An abort during the work leaves the image as it was.
  auto keep = Uniform(4, 5, 200);
  // The flag is shared with the earlier record and must be false before the second run starts; the
  // handler then raises it at the first report.
  abort = false;
  TProgressRec pa = IEInitProgressRec(
      nullptr, [&](TObject*, int32_t) { abort = true; }, abort);
  _IEBitmapToBWThreshold(keep.get(), 100, pa);
  // The in-place form must not replace the image until the work is complete, so both the format
  // and the grey survive.
  EXPECT_EQ(keep->PixelFormat(), ie24RGB);
  EXPECT_EQ(keep->GetPixels_ie24RGB(2, 2), Grey(200));
}

TEST_F(BWConvertTest, GrayHistogramCountsLevelsAndBits) {
  TIEBitmap bw(11, 2, ie1g);
  bw.Fill(0.0);
  uint8_t* r0 = RowOf(bw, 0);
  r0[1] = 0xFF; // pixels 8..10 are white, the five padding bits after them must not count
  bw.SetPixels_ie1g(0, 1, true);
  TIEGrayHistogram h;
  _IEGrayHistogram(&bw, h);
  EXPECT_EQ(h[1], 4);
  EXPECT_EQ(h[0], 22 - 4);

  TIEBitmap g16(3, 1, ie16g);
  // The first two samples share the high byte 0x12 and differ only in the low one, so they must
  // fall into the same bin.
  g16.SetPixels_ie16g(0, 0, 0x1234);
  g16.SetPixels_ie16g(1, 0, 0x12FF);
  g16.SetPixels_ie16g(2, 0, 0xFF00);
  _IEGrayHistogram(&g16, h);
  EXPECT_EQ(h[0x12], 2);
  EXPECT_EQ(h[0xFF], 1);

  // Colour: the settings' weights (21, 71, 8): (100, 50, 10) -> (2100 + 3550 + 80) div 100 = 57.
  auto rgb = RgbBitmap(2, 1, [](int32_t, int32_t) { return TRGB{10, 50, 100}; });
  _IEGrayHistogram(rgb.get(), h);
  // This also fixes the channel order: with red and blue exchanged the sum would be 210 + 3550 +
  // 800, which gives 45.
  EXPECT_EQ(h[57], 2);
}

// ---- Ordered dithering ----

TEST_F(BWConvertTest, OrderedNearWhiteIsWhiteAndLowLevelsFollowTheMatrix) {
  auto white = Uniform(16, 16, 251);
  TProgressRec p = NoProgress();
  _IEBitmapToBWOrdered(white.get(), p);
  ASSERT_EQ(white->PixelFormat(), ie1g);
  EXPECT_EQ(Bits(*white).find('0'), std::string::npos);

  // Grey 12 is level 3: white only where the matrix holds 0, 1 or 2, that is [x][y] = [0][0],
  // [4][4] and [0][4]; [4][0] holds 3 and stays black (the matrix is not symmetric).
  auto low = Uniform(16, 16, 12);
  _IEBitmapToBWOrdered(low.get(), p);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The matrix repeats every 8 pixels; a 16 x 16 image holds four tiles and so covers the wrap
      // in both directions.
      const int xm = x % 8, ym = y % 8;
      // This bool hides the bitmap of the same name declared above.
      const bool white = (xm == 0 && ym == 0) || (xm == 4 && ym == 4) || (xm == 0 && ym == 4);
      EXPECT_EQ(low->GetPixels_ie1g(x, y), white) << x << "," << y;
    }

  TIEBitmap grey(4, 4, ie8g);
  grey.Fill(200.0);
  _IEBitmapToBWOrdered(&grey, p);
  EXPECT_EQ(grey.PixelFormat(), ie8g); // only 24-bit images are dithered
}

// ---- Floyd-Steinberg ----

// Straightforward serpentine (or plain left-to-right) diffusion over a full error plane.
std::string ReferenceFS(TIEBitmap& src, bool serpentine) {
  const int32_t w = src.Width(), h = src.Height();
  // The plane has a spare column on each side and a spare row below, so the last row can pass its
  // error down without a bounds check.
  std::vector<double> err(size_t((w + 2) * (h + 1)), 0.0);
  auto E = [&](int32_t x, int32_t y) -> double& { return err[size_t(y * (w + 2) + x + 1)]; };
  // Filling with separators first means only pixels need writing. With w = 7, row 1 starts at
  // index 8 and index 7 keeps its slash.
  std::string s(size_t(w * h + h - 1), '/');
  for (int32_t y = 0; y < h; ++y) {
    const int d = (!serpentine || y % 2 == 0) ? 1 : -1;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = d > 0 ? i : w - 1 - i;
      const TRGB c = src.GetPixels_ie24RGB(x, y);
      // The division is done on integers, so the grey is truncated before it becomes a double.
      const double g = (c.r * 21 + c.g * 71 + c.b * 8) / 100;
      // The sum is rounded before the comparison, so 127.5 counts as 128 and turns white.
      const double out = std::floor(g + E(x, y) + 0.5) >= 128 ? 255 : 0;
      s[size_t(y * (w + 1) + x)] = out == 255 ? '1' : '0';
      // The error comes from the unrounded sum. A first pixel of grey 128 turns white and leaves
      // 128 - 255 = -127; its neighbour receives 7 * -127 / 16 = -55.5625, drops to 72.4375 and
      // turns black.
      const double e = g + E(x, y) - out;
      // Ahead and behind follow the direction of travel, so d mirrors the weights on right-to-left
      // rows. A share that would leave the row is dropped, not handed to another neighbour.
      if (x + d >= 0 && x + d < w) E(x + d, y) += 7 * e / 16;
      if (x - d >= 0 && x - d < w) E(x - d, y + 1) += 3 * e / 16;
      E(x, y + 1) += 5 * e / 16;
      if (x + d >= 0 && x + d < w) E(x + d, y + 1) += e / 16;
    }
  }
  return s;
}

TEST_F(BWConvertTest, FloydSteinbergIsSerpentine) {
  auto flat = Uniform(7, 4, 128);
  // Computed first, because the call below turns flat into a one-bit image.
  const std::string expected = ReferenceFS(*flat, true);
  std::vector<int32_t> seen;
  _IEBitmapToBWFloydSteinberg(flat.get(), nullptr, [&](TObject*, int32_t per) { seen.push_back(per); });
  ASSERT_EQ(flat->PixelFormat(), ie1g);
  EXPECT_TRUE(flat->GetPixels_ie1g(0, 0)); // the first pixel of row 0 (leftmost) is white
  EXPECT_EQ(Bits(*flat), expected);
  // The percentage is row * 100 / 4, taken from the rows already finished, so it starts at 0 and
  // does not reach 100.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75}));

  // On noise the right-to-left odd rows make a difference the reference confirms.
  for (uint32_t seed : {1u, 2u, 3u}) {
    auto img = Noise(37, 9, seed);
    const std::string serp = ReferenceFS(*img, true);
    // Proves the picture can tell the two scan orders apart; otherwise the comparison below could
    // pass with either.
    EXPECT_NE(serp, ReferenceFS(*img, false));
    TIEBitmap dst(37, 9, ie1g);
    TProgressRec p = NoProgress();
    _IEConvertToBWFloydSteinberg(img.get(), &dst, p);
    EXPECT_EQ(Bits(dst), serp) << seed;
  }
}

TEST_F(BWConvertTest, FloydSteinbergReadsOtherFormatsAsTheirGrey) {
  TIEBitmap g8(13, 5, ie8g);
  // The last pixel is 12 * 19 + 4 * 7 = 256 and wraps to 0, in this image and in the colour one
  // alike.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 13; ++x)
      g8.SetPixels_ie8(x, y, uint8_t(x * 19 + y * 7));
  auto rgb = RgbBitmap(13, 5, [](int32_t x, int32_t y) { return Grey(x * 19 + y * 7); });
  TIEBitmap a(13, 5, ie1g), b(13, 5, ie1g);
  TProgressRec p = NoProgress();
  _IEConvertToBWFloydSteinberg(&g8, &a, p);
  _IEConvertToBWFloydSteinberg(rgb.get(), &b, p);
  EXPECT_EQ(Bits(a), Bits(b));
  EXPECT_EQ(Bits(a), ReferenceFS(*rgb, true));
}

// Images kept in temporary files hand out one row at a time: every routine must give what it
// gives in memory.
TEST_F(BWConvertTest, FileStoredImagesGiveTheSameBits) {
  auto mem = Noise(43, 21, 8);
  TIEBitmap file;
  // Has to come before Allocate, which picks the storage; the assertion on Location confirms that
  // the file path is really exercised.
  file.SetMinFileSize(0);
  ASSERT_TRUE(file.Allocate(43, 21, ie24RGB));
  ASSERT_EQ(file.Location(), ieFile);
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 43; ++x)
      file.SetPixels_ie24RGB(x, y, mem->GetPixels_ie24RGB(x, y));
  auto fileDest = [] {
    auto d = std::make_unique<TIEBitmap>();
    d->SetMinFileSize(0);
    d->Allocate(43, 21, ie1g);
    return d;
  };
  TProgressRec p = NoProgress();
  for (int32_t threshold : {100, IEThresholdAverage, IEThresholdMaxEntropy}) {
    TIEBitmap a(43, 21, ie1g);
    auto b = fileDest();
    _IEConvertToBWThreshold(mem.get(), &a, threshold, p);
    _IEConvertToBWThreshold(&file, b.get(), threshold, p);
    EXPECT_EQ(Bits(a), Bits(*b)) << threshold;
  }
  TIEBitmap a(43, 21, ie1g);
  auto b = fileDest();
  _IEConvertToBWFloydSteinberg(mem.get(), &a, p);
  _IEConvertToBWFloydSteinberg(&file, b.get(), p);
  EXPECT_EQ(Bits(a), Bits(*b));
  auto c = fileDest();
  // Left empty on purpose: the local threshold gives its destination format and size, whereas the
  // conversions above need a one-bit bitmap of matching size.
  TIEBitmap d;
  _IELocalThreshold(&file, c.get(), 6, nullptr, nullptr, 0, ietMedian);
  _IELocalThreshold(mem.get(), &d, 6, nullptr, nullptr, 0, ietMedian);
  EXPECT_EQ(Bits(*c), Bits(d));
}

// ---- Local threshold ----

TEST_F(BWConvertTest, LocalThresholdEdgeCases) {
  for (TIEThreshMode mode : {ietMean, ietMedian, ietMeanMinMax}) {
    SCOPED_TRACE(int(mode));
    auto flat = Uniform(9, 7, 90);
    _IELocalThreshold(flat.get(), flat.get(), 5, nullptr, nullptr, 0, mode);
    ASSERT_EQ(flat->PixelFormat(), ie1g);
    EXPECT_EQ(Bits(*flat).find('0'), std::string::npos); // every pixel equals its threshold
    auto flat2 = Uniform(9, 7, 90);
    // The offset is subtracted from the window's value: 90 - (-1) = 91, and 90 lies below that.
    _IELocalThreshold(flat2.get(), flat2.get(), 5, nullptr, nullptr, -1, mode);
    EXPECT_EQ(Bits(*flat2).find('1'), std::string::npos); // Offset -1 raises it above every pixel
  }
  // Median of an even count takes the upper middle: the window of (0, 0) is {10, 20} -> 20.
  auto pair = RgbBitmap(2, 1, [](int32_t x, int32_t) { return Grey(x ? 20 : 10); });
  _IELocalThreshold(pair.get(), pair.get(), 2, nullptr, nullptr, 0, ietMedian);
  // The window of the second pixel is cut at the image edge to {20}, so 20 meets its own threshold
  // and is white, while 10 is below 20 and black.
  EXPECT_EQ(Bits(*pair), "01");
}

TEST_F(BWConvertTest, LocalThresholdWindowBelowTwoActsAsTwo) {
  auto ref = Noise(17, 11, 5);
  TIEBitmap expected(17, 11, ie1g);
  _IELocalThresholdDirect(ref.get(), &expected, 2, nullptr, nullptr, 0, ietMean);
  for (int32_t win : {1, 0, -7}) {
    for (TIEThreshMode mode : {ietMean, ietMedian, ietMeanMinMax}) {
      // The same seed as ref, so the mean result can also be compared with the one computed before
      // the loops.
      auto img = Noise(17, 11, 5);
      TIEBitmap out, direct;
      _IELocalThreshold(img.get(), &out, win, nullptr, nullptr, 0, mode);
      _IELocalThresholdDirect(img.get(), &direct, 2, nullptr, nullptr, 0, mode);
      EXPECT_EQ(Bits(out), Bits(direct)) << win << " " << int(mode);
      if (mode == ietMean) {
        EXPECT_EQ(Bits(out), Bits(expected));
      }
    }
  }
}

// The running-sum / sliding-histogram form must give exactly the window-by-window result.
TEST_F(BWConvertTest, LocalThresholdFastFormEqualsDirectForm) {
  struct TCase {
    int32_t w, h, win, offset;
  };
  // The sizes cover a single pixel, a single column, a single row, even and odd windows, and a
  // window of 100 that is larger than its 12 x 10 image.
  const TCase cases[] = {{1, 1, 3, 0},   {1, 23, 4, 0},   {29, 1, 5, 2},    {13, 9, 2, 0},  {31, 17, 3, -4},
                         {40, 33, 8, 0}, {40, 33, 15, 9}, {12, 10, 100, 0}, {70, 64, 11, 3}};
  uint32_t seed = 10;
  for (const auto& c : cases)
    for (TIEThreshMode mode : {ietMean, ietMedian, ietMeanMinMax}) {
      // The seed advances on every run, so the 27 combinations of case and mode each get their own
      // picture.
      auto img = Noise(c.w, c.h, ++seed);
      TIEBitmap fast, direct;
      _IELocalThreshold(img.get(), &fast, c.win, nullptr, nullptr, c.offset, mode);
      _IELocalThresholdDirect(img.get(), &direct, c.win, nullptr, nullptr, c.offset, mode);
      EXPECT_EQ(Bits(fast), Bits(direct)) << c.w << "x" << c.h << " win " << c.win << " mode " << int(mode);
    }
}

TEST_F(BWConvertTest, LocalThresholdSplitOverThreadsEqualsDirectForm) {
  // Large enough for the thread pool to split the rows into bands.
  TIEGlobalSettings* s = IEGlobalSettings();
  // The setting is shared by the whole process, so the old value is kept and put back at the end.
  // The checks in the loop are EXPECT, not ASSERT, so a mismatch does not skip the restoring line.
  const int64_t oldMin = s->ImageProcThreadsMinSize();
  s->SetImageProcThreadsMinSize(1000);
  for (TIEThreshMode mode : {ietMean, ietMedian, ietMeanMinMax}) {
    auto img = Noise(200, 150, 99);
    TIEBitmap fast, direct;
    _IELocalThreshold(img.get(), &fast, 9, nullptr, nullptr, 1, mode);
    _IELocalThresholdDirect(img.get(), &direct, 9, nullptr, nullptr, 1, mode);
    EXPECT_EQ(PixelBytes(fast), PixelBytes(direct)) << int(mode);
  }
  s->SetImageProcThreadsMinSize(oldMin);
}

TEST_F(BWConvertTest, LocalThresholdLeavesASeparateSourceAndReportsProgress) {
  TIEBitmap src(6, 4, ie32RGB);
  src.Fill(TRGBA{10, 200, 30, 255});
  TIEBitmap dst;
  std::vector<int32_t> seen;
  _IELocalThreshold(
      &src, &dst, 3, nullptr, [&](TObject*, int32_t per) { seen.push_back(per); }, 0, ietMean);
  EXPECT_EQ(src.PixelFormat(), ie32RGB);
  EXPECT_EQ(dst.PixelFormat(), ie1g);
  EXPECT_EQ(dst.Width(), 6);
  EXPECT_EQ(dst.Height(), 4);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75}));

  // Grey formats are read as their own level.
  TIEBitmap g16(3, 1, ie16g);
  // A multiple of 256 puts the level in the high byte, so these samples read as 100, 50 and 200.
  g16.SetPixels_ie16g(0, 0, 100 * 256);
  g16.SetPixels_ie16g(1, 0, 50 * 256);
  g16.SetPixels_ie16g(2, 0, 200 * 256);
  TIEBitmap out;
  // WinSize 2: pixel x sees columns x and x + 1, mean 75, 125, 200.
  _IELocalThreshold(&g16, &out, 2, nullptr, nullptr, 0, ietMean);
  // 100 is at least 75, 50 is below 125, and the last pixel, whose window is cut to itself, equals
  // its mean of 200.
  EXPECT_EQ(Bits(out), "101");
}

} // namespace
