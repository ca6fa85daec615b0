// Convolution, the 3 x 3 filters, presets and filter files, sharpening, median and Wallis.
#include <gtest/gtest.h>

#include "filters_test_support.h"
#include "platform/rtl/errors.h"
#include "processing/convolve.h"
#include "processing/filter_presets.h"
#include "processing/median_wallis.h"
#include "processing/sharpen.h"

using namespace filtertest;

namespace {

// Runs the engine over the whole picture without progress. INT32_MAX as right and bottom relies on
// the engine clipping the rectangle to the bitmap.
void Convolve(TIEBitmap* b, std::vector<double> k, int32_t kw, int32_t kh, double f) {
  _IEConvolve(b, k, kw, kh, f, 0, 0, INT32_MAX, INT32_MAX, nullptr, nullptr);
}

TEST(Convolve, ShiftsLeftRepeatsTheLastColumnAndRoundsHalvesToEven) {
  auto b = Noise(9, 4, ie24RGB, 1);
  auto orig = Copy(*b);
  // The kernel is stored row by row, so index 5 is the right cell of the middle row. A pixel takes
  // its right neighbour's value and the picture moves left; the last column has no neighbour and
  // reads itself.
  Convolve(b.get(), {0, 0, 0, 0, 0, 1, 0, 0, 0}, 3, 3, 1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x)
      ASSERT_TRUE(SameRGB(At24(*b, x, y), At24(*orig, std::min(x + 1, 8), y))) << x << "," << y;
  auto h = pixtest::RgbBitmap(4, 1, [](int32_t x, int32_t) { return Grey(uint8_t(5 + 2 * x)); }); // 5 7 9 11
  Convolve(h.get(), {0.5}, 1, 1, 1);
  // Halves go to the even neighbour: 2.5 gives 2 and 4.5 gives 4, where rounding up would give 3
  // and 5.
  const uint8_t want[4] = {2, 4, 4, 6}; // 2.5 3.5 4.5 5.5
  for (int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(At24(*h, x, 0).r, want[x]);
  auto one = Flat24(1, 1, TRGB{1, 2, 3});
  // All nine taps repeat the single pixel, and the sum of nine ninths must come back as the exact
  // value.
  Convolve(one.get(), std::vector<double>(9, 1.0 / 9), 3, 3, 1);
  EXPECT_TRUE(SameRGB(At24(*one, 0, 0), TRGB{1, 2, 3}));
  auto sat = Flat24(2, 2, TRGB{100, 200, 7});
  Convolve(sat.get(), {2}, 1, 1, 1);
  // 2 * 200 = 400 saturates at 255, while 2 * 7 = 14 passes through.
  EXPECT_TRUE(SameRGB(At24(*sat, 1, 1), TRGB{200, 255, 14}));
}

TEST(Convolve, WorkerCountDoesNotChangeTheBytesAndAlphaStays) {
  // Two rows are fewer than the four workers, and 37 rows do not divide evenly among them.
  for (int32_t h : {2, 37}) {
    std::vector<uint8_t> results[2];
    int i = 0;
    for (int32_t workers : {1, 4}) {
      TWorkers scope(workers);
      auto b = Noise(301, h, ie24RGB, 9);
      b->AlphaChannel()->Fill(77.0);
      // Negative weights mixed with large ones push sums past both ends of the byte range, so
      // clamping has to agree between the worker counts too.
      Convolve(b.get(), {0.1, -0.3, 0.2, 0.7, 1.1, 0.05, -0.2, 0.3, 0.4, 0.1, 0.2, 0.3, -0.5, 0.6, 0.7}, 5, 3, 0.9);
      EXPECT_EQ(b->GetAlpha(150, h - 1), 77);
      results[i++] = pixtest::PixelBytes(*b);
    }
    EXPECT_EQ(results[0], results[1]) << h << " rows";
  }
}

TEST(Convolve, RefusesABadKernelBeforeTheUndoEntryAndReportsAtMost100) {
  auto b = Noise(8, 8, ie24RGB, 2);
  auto before = pixtest::PixelBytes(*b);
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  const std::vector<double> k(9, 1.0);
  // An even width has no centre cell, 5 x 3 needs 15 weights where 9 are given, and a width of 0
  // is empty.
  EXPECT_THROW(proc->Convolve(k, 2, 3, 1), EIEException);
  EXPECT_THROW(proc->Convolve(k, 5, 3, 1), EIEException);
  EXPECT_THROW(proc->Convolve(k, 0, 1, 1), EIEException);
  // The kernel is checked before the undo entry is saved, so a refused call leaves no entry that
  // would undo nothing.
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(pixtest::PixelBytes(*b), before);
  TProgressLog log;
  proc->OnProgress = log.Event();
  // A picture of one row is the shortest run there is for the percentage: it has to reach 100 and
  // not pass it.
  auto row = Noise(50, 1, ie24RGB, 3);
  proc->SetAttachedIEBitmap(row.get());
  proc->Convolve(k, 3, 3, 1.0 / 9);
  EXPECT_EQ(log.Max(), 100);
  proc->SetAttachedIEBitmap(b.get());
  proc->Convolve(k, 3, 3, 0); // factor 0: nothing changes, the entry is kept
  EXPECT_EQ(pixtest::PixelBytes(*b), before);
  // The count is a lower bound, because the convolution of the row picture also ran with auto undo
  // on.
  EXPECT_GE(proc->UndoCount(), 1);
}

TEST(ApplyFilter, MagnitudesDivisorsAndPresets) {
  IEInitialize_vevozadproc(); // the unit's start makes the preset list
  // A step from 10 to 50 between columns 3 and 4, identical in all rows.
  auto step = pixtest::RgbBitmap(8, 3, [](int32_t x, int32_t) { return Grey(x < 4 ? 10 : 50); });
  auto proc = TVevozAdProc::CreateFromBitmap(step.get());
  TProgressLog log;
  proc->OnProgress = log.Event();
  proc->ApplyFilterPreset(2); // Laplacian
  // Three neighbours lie across the step, each 40 away: 3 * 40 = 120. The sum has opposite signs
  // on the two sides, and both show 120 because its magnitude is taken.
  EXPECT_EQ(At24(*step, 3, 1).g, 120);
  EXPECT_EQ(At24(*step, 4, 1).g, 120);
  EXPECT_EQ(At24(*step, 0, 1).g, 0);
  EXPECT_LE(log.Max(), 100);
  // Divisor 0 counts as 1 and keeps 200. Divisor -1 makes -200, which is stored as 0, so the
  // magnitude is taken before the division and not after it.
  for (auto [divisor, want] : {std::pair{0, 200}, std::pair{-1, 0}}) {
    auto f = Flat24(4, 4, Grey(200));
    TGraphFilter g = IEBuiltinFilterPreset(0);
    g.Divisor = divisor;
    auto p = TVevozAdProc::CreateFromBitmap(f.get());
    p->ApplyFilter(g);
    EXPECT_EQ(At24(*f, 2, 2).b, want) << divisor;
  }
  // Preset 1 averages nine equal pixels, 9 * 200 / 9 = 200. Preset 7 does not keep the level: 200
  // comes out as 180, nine tenths.
  for (auto [preset, want] : {std::pair{7, 180}, std::pair{1, 200}, std::pair{0, 200}}) {
    auto f = Flat24(5, 5, Grey(200));
    auto p = TVevozAdProc::CreateFromBitmap(f.get());
    p->ApplyFilterPreset(preset);
    EXPECT_EQ(At24(*f, 2, 2).r, want) << preset;
  }
  // Valid indexes end at the count minus one, so the count itself is the first that must throw.
  EXPECT_THROW(proc->ApplyFilterPreset(IEFilterPresetCount()), EIEException);
  // The 8-bit form, and another format handed to an engine directly.
  auto g8 = std::make_unique<TIEBitmap>(4, 4, ie8g);
  g8->Fill(200.0);
  _IEApplyFilterGray8(g8.get(), IEBuiltinFilterPreset(7), 0, 0, 4, 4);
  EXPECT_EQ(At8(*g8, 1, 1), 180);
  auto other = Noise(5, 5, ie8g, 4);
  auto before = pixtest::PixelBytes(*other);
  TProgressRec rec;
  // Called directly, the engines do not convert: a format they do not handle comes back as it was.
  _IEApplyFilter(other.get(), IEBuiltinFilterPreset(2), 0, 0, 5, 5, rec);
  Convolve(other.get(), {1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 3, 1);
  EXPECT_EQ(pixtest::PixelBytes(*other), before);
}

TEST(FilterPresets, ListNamesTextAndFiles) {
  // The list is global and another test may have filled it, so the test empties it first and then
  // builds it again.
  IEFreeFilterPresets();
  EXPECT_EQ(IEFilterPresetCount(), 0);
  EXPECT_THROW(IEGetFilterPreset(0), EIEException);
  IEInitialize_vevozadproc();
  ASSERT_EQ(IEFilterPresetCount(), 9);
  std::string name, text;
  IEGetFilterPresetName(8, name);
  EXPECT_EQ(name, "Low Pass 2");
  IEGraphFilterToStr(IEGetFilterPreset(0), text);
  // Nine weight/divisor pairs written without a separator: 0/0 four times, 1/0 for the centre,
  // then 0/0 four times. This preset's divisor is 0, the value that ApplyFilter treats as 1.
  EXPECT_EQ(text, "0/00/00/00/01/00/00/00/00/0");
  IEGraphFilterToStr(IEGetFilterPreset(1), text);
  EXPECT_EQ(text, "1/91/91/91/91/91/91/91/91/9");
  pixtest::TTempDir dir("pixmora-flt");
  const TGraphFilter p8 = IEGetFilterPreset(8);
  IESaveGraphFilter(dir.File("a.flt"), p8);
  // Starts as another preset, so a load that did nothing would show in the comparison.
  TGraphFilter back = IEGetFilterPreset(0);
  IELoadGraphFilter(dir.File("a.flt"), back);
  EXPECT_EQ(0, std::memcmp(&back, &p8, sizeof back));
  pixtest::TBytes bytes = pixtest::ReadFileBytes(dir.File("a.flt"));
  // A wrong header, a short file: the filter stays as it was (not half overwritten).
  auto wrong = bytes;
  wrong[2] = 4;
  // The first 20 bytes keep the header right but cut the data short.
  auto shortFile = pixtest::TBytes(bytes.begin(), bytes.begin() + 20);
  for (const auto& data : {wrong, shortFile}) {
    ASSERT_TRUE(pixtest::WriteFileBytes(dir.File("b.flt"), data));
    TGraphFilter f = IEGetFilterPreset(3);
    IELoadGraphFilter(dir.File("b.flt"), f);
    const TGraphFilter want = IEGetFilterPreset(3);
    EXPECT_EQ(0, std::memcmp(&f, &want, sizeof f));
  }
  TGraphFilter f;
  // A file that cannot be opened throws, unlike a malformed one, which is ignored silently.
  EXPECT_THROW(IELoadGraphFilter(dir.File("missing.flt"), f), EIEException);
}

TEST(Sharpen, RadiusZeroMultipliesAndTheCentreCrossDoesNotCount) {
  auto b = pixtest::RgbBitmap(3, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(60 + x), uint8_t(100 + y), 200}; });
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  proc->Sharpen(10, 1);
  // Window 1 has no neighbours, so the mean counts as 0 and the difference is the value itself: 61
  // + 61 = 122 and 101 + 101 = 202. 200 + 200 saturates at 255.
  EXPECT_TRUE(SameRGB(At24(*b, 1, 1), TRGB{122, 202, 255}));
  // A pixel whose row and column are flat (100) with diagonals of 40: mean 40, 100 + 60 x 1.
  auto d = pixtest::RgbBitmap(3, 3, [](int32_t x, int32_t y) { return Grey(x != 1 && y != 1 ? 40 : 100); });
  _IESharpen(d.get(), 0, 0, INT32_MAX, INT32_MAX, 10, 3, nullptr, nullptr);
  EXPECT_EQ(At24(*d, 1, 1).g, 160);
  // ie32RGB: the fourth byte stays.
  auto q = std::make_unique<TIEBitmap>(3, 3, ie32RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x)
      q->SetPixels_ie32RGB(x, y, TRGBA{10, 20, 30, 99});
  _IESharpen(q.get(), 0, 0, 3, 3, 10, 1, nullptr, nullptr);
  EXPECT_EQ(q->GetPixels_ie32RGB(1, 1).a, 99);
  EXPECT_EQ(q->GetPixels_ie32RGB(1, 1).r, 60);
}

TEST(Sharpen, EnginesLeaveOtherFormatsAndHighThresholdsAlone) {
  auto b = Noise(30, 20, ie24RGB, 6);
  auto before = pixtest::PixelBytes(*b);
  // The threshold of 2.01 is above what a difference can reach, so no pixel qualifies. The next
  // call passes 0 in place of the 1.5, so nothing is added even with threshold 0.
  _IEUnsharpMask(b.get(), 0, 0, INT32_MAX, INT32_MAX, 2, 1.5, 2.01, nullptr, nullptr);
  EXPECT_EQ(pixtest::PixelBytes(*b), before);
  _IEUnsharpMask(b.get(), 0, 0, INT32_MAX, INT32_MAX, 2, 0, 0, nullptr, nullptr);
  EXPECT_EQ(pixtest::PixelBytes(*b), before);
  for (TIEPixelFormat pf : {ie8g, ie32RGB, ie1g}) {
    auto o = Noise(30, 20, pf, 7);
    auto ob = pixtest::PixelBytes(*o);
    _IEUnsharpMask(o.get(), 0, 0, 30, 20, 2, 1, 0, nullptr, nullptr);
    _IEAutoSharp(o.get(), 10, nullptr, nullptr, 0.9);
    _IEMedianFilter(o.get(), 3, 3, nullptr, nullptr, mfMedianFilter, 0, 0, 0, 50);
    _IEWallisFilter(o.get(), 10, 10, nullptr, nullptr, false, 50, 50, 50, 50, 50);
    EXPECT_EQ(pixtest::PixelBytes(*o), ob) << pf;
  }
  auto flat = Flat24(20, 20, Grey(90));
  // A flat picture has no edges to sharpen and must keep its level.
  _IEAutoSharp(flat.get(), 10, nullptr, nullptr, 0.9);
  EXPECT_TRUE(SameRGB(At24(*flat, 10, 10), Grey(90)));
}

TEST(MedianFilter, ASpeckVanishesAndNothingMoves) {
  auto b = pixtest::RgbBitmap(20, 14, [](int32_t x, int32_t) { return x < 10 ? Grey(60) : Grey(180); });
  static_cast<TRGB*>(b->GetScanLine(6))[4] = Grey(0);
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  proc->MedianFilter(5, 5, 50, 50, 0, 50, mfMedianFilter);
  // Two pixels at each side are left out, half of the 5 x 5 window. The step between columns 9 and
  // 10 must stay in place while the black speck at (4, 6) goes.
  for (int32_t y = 2; y < 12; ++y)
    for (int32_t x = 2; x < 18; ++x)
      ASSERT_TRUE(SameRGB(At24(*b, x, y), x < 10 ? Grey(60) : Grey(180))) << x << "," << y;
  // Windows below 2 pixels and a divisor of 0 change nothing; a threshold past 100 counts as 100.
  auto n = Noise(12, 12, ie24RGB, 8);
  auto before = pixtest::PixelBytes(*n);
  _IEMedianFilter(n.get(), 1, 1, nullptr, nullptr, mfMedianFilter, 0, 0, 0, 50);
  _IEMedianFilter(n.get(), 5, 5, nullptr, nullptr, mfSharpen, 50, 109, 0, 50);
  EXPECT_EQ(pixtest::PixelBytes(*n), before);
  auto a = Copy(*n), c = Copy(*n);
  _IEMedianFilter(a.get(), 3, 3, nullptr, nullptr, mfMedianFilter, 250, 0, 0, 50);
  _IEMedianFilter(c.get(), 3, 3, nullptr, nullptr, mfMedianFilter, 100, 0, 0, 50);
  EXPECT_EQ(pixtest::PixelBytes(*a), pixtest::PixelBytes(*c));
  // Edge extraction paints the border white.
  auto e = Flat24(9, 9, Grey(100));
  _IEMedianFilter(e.get(), 3, 3, nullptr, nullptr, mfEdgeExtract, 50, 0, 50, 50);
  EXPECT_TRUE(SameRGB(At24(*e, 0, 4), Grey(255)));
  // The inside is white as well: a flat picture has no edge to draw.
  EXPECT_TRUE(SameRGB(At24(*e, 4, 4), Grey(255)));
}

TEST(WallisFilter, WindowZeroIs21AndThresholdingIsBlackAndWhite) {
  auto b = Noise(60, 50, ie24RGB, 10);
  // Works on a fresh copy per call, so the runs differ in their settings alone.
  auto run = [&](int32_t win, bool thr) {
    auto c = Copy(*b);
    _IEWallisFilter(c.get(), win, win, nullptr, nullptr, thr, 50, 40, 60, 50, 50);
    return c;
  };
  // base = 79: 5 % is 3 pixels, below the 21 minimum; 60 % is 47.
  EXPECT_EQ(pixtest::PixelBytes(*run(0, false)), pixtest::PixelBytes(*run(5, false)));
  EXPECT_NE(pixtest::PixelBytes(*run(0, false)), pixtest::PixelBytes(*run(60, false)));
  auto t = run(0, true);
  // The picture keeps its 24-bit samples, so all the bytes can be tested for the two allowed
  // levels.
  for (uint8_t v : pixtest::PixelBytes(*t))
    ASSERT_TRUE(v == 0 || v == 255);
}

} // namespace
