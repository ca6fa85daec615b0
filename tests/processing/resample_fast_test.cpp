// Resizers without kernel weights: nearest stretch (against OpenCV), fast linear, projections,
// the 1-bit area reduction and the quarter turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "processing/resample_fast.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "noise_test_support.h"

namespace {

using namespace pixtest;

// The generator is built afresh from seed on each call, so a test's samples do not depend on which
// tests ran before it.
std::unique_ptr<TIEBitmap> XorshiftNoise(int32_t w, int32_t h, TIEPixelFormat pf, uint32_t seed = 7) {
  return noisetest::NoiseBitmap(w, h, pf, noisetest::TXorshiftBytes{seed, 0});
}

// A one-row grey bitmap with the given samples.
std::unique_ptr<TIEBitmap> Row8(std::initializer_list<int> v) {
  // The width is the number of samples. Each one is cut to a byte below, so values must lie in 0
  // .. 255; 256 would be stored as 0.
  auto b = std::make_unique<TIEBitmap>(int32_t(v.size()), 1, ie8g);
  int32_t x = 0;
  for (int s : v) b->SetPixels_ie8(x++, 0, uint8_t(s));
  return b;
}

// Samples come back as int so that they compare directly with lists of int literals and print as
// numbers when a check fails.
std::vector<int> Row8Of(TIEBitmap& b, int32_t y = 0) {
  std::vector<int> out;
  for (int32_t x = 0; x < b.Width(); ++x) out.push_back(b.GetPixels_ie8(x, y));
  return out;
}

std::unique_ptr<TIEBitmap> WhitePage24(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(double(clWhite));
  return b;
}

} // namespace

// ---- Nearest-neighbour stretch ----

TEST(ResampleNearest, EqualsOpenCVInterNearest) {
  TTempDir temp("pixmora-nearest");
  ASSERT_TRUE(temp.Ok());
  const std::string dir = temp.Path();
  const std::string script = std::string(PIXMORA_TESTS_DIR) + "/processing/reference/resample_nearest_cv.py";
  struct Case {
    TIEPixelFormat pf;
    int32_t sw, sh, dw, dh;
  } cases[] = {{ie24RGB, 97, 61, 40, 25},  {ie24RGB, 13, 7, 100, 33}, {ie24RGB, 64, 48, 37, 120},
               {ie8g, 301, 199, 150, 100}, {ie8g, 3, 2, 2, 5},        {ie24RGB, 640, 480, 333, 251}};
  // One script run serves all cases: after the interpreter and the script come seven arguments per
  // case, namely input file, output file, source size, destination size and channel count. The
  // script depends on this order.
  std::vector<std::string> args = {ReferencePython(), script};
  std::vector<std::vector<uint8_t>> got;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The seed mixes the source width and the destination height, so each case has its own noise:
    // 97 x 31 + 25 = 3032 for the first, 13 x 31 + 33 = 436 for the second.
    auto src = XorshiftNoise(c.sw, c.sh, c.pf, uint32_t(c.sw * 31 + c.dh));
    auto dst = std::make_unique<TIEBitmap>(c.dw, c.dh, c.pf);
    _IENearestStretch(src.get(), dst.get(), nullptr, {});
    // Results are kept in case order until the script has run; got[i] is later compared with
    // out<i>.raw.
    got.push_back(PixelBytes(*dst));
    const std::vector<uint8_t> in = PixelBytes(*src);
    const std::string name = dir + "/in" + std::to_string(i) + ".raw";
    WriteFileBytes(name, in);
    for (const std::string& a : {name, dir + "/out" + std::to_string(i) + ".raw", std::to_string(c.sw),
                                 std::to_string(c.sh), std::to_string(c.dw), std::to_string(c.dh),
                                 std::to_string(c.pf == ie24RGB ? 3 : 1)})
      args.push_back(a);
  }
  const TToolResult r = RunTool(args, {"", 120000});
  // Both streams joined must be exactly one OK line, so even a warning on the error stream fails
  // here. The assertion ends the test before output files that may not exist are read.
  ASSERT_EQ(r.Out + r.Err, "OK\n") << "the OpenCV script failed (it needs python3-opencv): " << r.Describe();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::vector<uint8_t> cv = ReadFileBytes(dir + "/out" + std::to_string(i) + ".raw");
    // Comparing inside EXPECT_TRUE keeps a mismatch to one line with the sizes instead of a dump
    // of two pixel buffers, and the remaining cases still run.
    EXPECT_TRUE(got[i] == cv) << cases[i].sw << "x" << cases[i].sh << " -> " << cases[i].dw << "x" << cases[i].dh;
  }
}

TEST(ResampleNearest, MapsByTruncationAndCopiesWholePixels) {
  // 3 columns to 2: columns 0 and 1 (Trunc(1 x 1.5) = 1), never 2.
  auto row = Row8({10, 20, 30});
  auto d = std::make_unique<TIEBitmap>(2, 1, ie8g);
  _IENearestStretch(row.get(), d.get(), nullptr, {});
  EXPECT_EQ(Row8Of(*d), (std::vector<int>{10, 20}));

  // The formats differ in bits per pixel, from one bit upwards, so a copy that assumed one pixel
  // size would show up here.
  for (TIEPixelFormat pf : {ie1g, ie16g, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB}) {
    // 8 x 6 to 16 x 3 doubles the width and halves the height, so the expected source is (x / 2, y
    // * 2): destination (5, 2) must equal source (2, 4).
    auto src = XorshiftNoise(8, 6, pf);
    auto dst = std::make_unique<TIEBitmap>(16, 3, pf);
    _IENearestStretch(src.get(), dst.get(), nullptr, {});
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        // 1-bit pixels are compared through their own accessor, the other formats through the
        // generic one. A failed ASSERT leaves the whole test, so later formats are then not tried.
        if (pf == ie1g)
          ASSERT_EQ(dst->GetPixels_ie1g(x, y), src->GetPixels_ie1g(x / 2, y * 2)) << pf;
        else
          ASSERT_EQ(dst->GetPixels(x, y), src->GetPixels(x / 2, y * 2)) << pf;
      }
  }
}

TEST(ResampleNearest, CarriesThePaletteAndRefusesMismatches) {
  auto src = XorshiftNoise(4, 4, ie8p);
  // Red carries the entry's index, which lets the check on entry 200 tell a palette copied in
  // order from a shifted one.
  for (int i = 0; i < 256; ++i) src->SetPalette(i, TRGB{uint8_t(i), 1, 2});
  auto dst = std::make_unique<TIEBitmap>(8, 8, ie8p);
  _IENearestStretch(src.get(), dst.get(), nullptr, {});
  EXPECT_EQ(dst->GetPalette(200), (TRGB{200, 1, 2}));

  // A paletted source and a 24-bit destination do not match, so the call must leave the
  // destination as it was. The snapshot taken before the call proves this byte for byte, and
  // serves the empty source below as well.
  auto other = std::make_unique<TIEBitmap>(8, 8, ie24RGB);
  const std::vector<uint8_t> before = PixelBytes(*other);
  _IENearestStretch(src.get(), other.get(), nullptr, {});
  EXPECT_TRUE(PixelBytes(*other) == before);
  auto empty = std::make_unique<TIEBitmap>();
  _IENearestStretch(empty.get(), other.get(), nullptr, {}); // nothing to read: nothing written
  EXPECT_TRUE(PixelBytes(*other) == before);
}

// ---- Fast linear ----

TEST(ResampleFastLinear, RowCases) {
  struct Case {
    std::vector<int> src;
    int32_t dstW;
    std::vector<int> want;
  } cases[] = {
      // 4 -> 2: column 0 averages 0 .. 2, column 1 is column 2 alone.
      {{10, 20, 40, 100}, 2, {23, 40}},
      // Enlarging a, b by 2: a, Round(a + (b - a) / 2), b, b.
      {{10, 21}, 4, {10, 16, 21, 21}},
      {{10, 23}, 4, {10, 16, 23, 23}}, // 16.5 rounds to even
      // Equal sizes copy.
      {{1, 2, 3}, 3, {1, 2, 3}},
  };
  // In the first case s = 2 / 4 = 0.5. Box 0 runs from column 0 to column 2 inclusive, and 70 / 3
  // is cut to 23. Box 1 is column 2 alone, so the sample 100 has no influence on the result.
  for (const Case& c : cases) {
    auto src = std::make_unique<TIEBitmap>(int32_t(c.src.size()), 1, ie8g);
    for (size_t i = 0; i < c.src.size(); ++i) src->SetPixels_ie8(int32_t(i), 0, uint8_t(c.src[i]));
    auto dst = std::make_unique<TIEBitmap>(c.dstW, 1, ie8g);
    _IEFastLinear8(src.get(), dst.get(), nullptr, {}, nullptr);
    EXPECT_EQ(Row8Of(*dst), c.want);
  }
}

// The shrinking boxes by the rule, one sample at a time: source columns (rows) Round(x / s) up to
// Round((x + 1) / s), the last box ending at the last source pixel, their mean cut down.
std::vector<std::pair<int32_t, int32_t>> Boxes(int32_t SrcLen, int32_t DstLen, bool Columns) {
  // Each pair holds the first and last source index of a box, both inclusive. Neighbouring boxes
  // may share an index, since one box ends where the next begins: 4 to 2 gives 0 .. 2 and 2 .. 2.
  std::vector<std::pair<int32_t, int32_t>> out;
  const double s = double(DstLen) / SrcLen;
  for (int32_t x = 0; x < DstLen; ++x) {
    // Rounding can land on SrcLen itself, one past the last pixel, hence the cap.
    const int32_t a = int32_t(std::min<int64_t>(IERound(x / s), SrcLen - 1));
    // Capping x + 1 at DstLen - 1 gives the last box the same quotient for its end as for its
    // start. Columns get 1e-10 added before rounding, so an end of exactly 2.5 becomes 3; rows are
    // rounded without that push, and the two directions can differ on a tie.
    const int64_t b = IERound(std::min(x + 1, DstLen - 1) / s + (Columns ? 1e-10 : 0));
    // The end is never below the start, so a box holds at least one pixel and the divisions by its
    // length cannot divide by zero.
    out.emplace_back(a, int32_t(std::clamp<int64_t>(b, a, SrcLen - 1)));
  }
  return out;
}

TEST(ResampleFastLinear, ShrinkingIsTheFlooredMeanOfEachBox) {
  // Sizes with boxes of several lengths; 16-bit samples near the top of their range.
  struct Case {
    TIEPixelFormat pf;
    int32_t sw, sh, dw, dh;
  } cases[] = {{ie24RGB, 900, 600, 288, 192}, {ie24RGB, 37, 23, 5, 4}, {ie8g, 301, 97, 7, 96},
               {ie8g, 1200, 3, 2, 1}, {ie16g, 41, 29, 6, 5}, {ie16g, 700, 9, 3, 2},
               // A photo decoded at an eighth, to a 130-pixel cell; 16-bit rows too long for
               // 32-bit running sums.
               {ie24RGB, 500, 375, 130, 98}, {ie16g, 70000, 3, 9, 2}};
  for (const Case& c : cases) {
    auto src = XorshiftNoise(c.sw, c.sh, c.pf, uint32_t(c.sw * 31 + c.dw));
    auto dst = std::make_unique<TIEBitmap>(c.dw, c.dh, c.pf);
    const int C = c.pf == ie24RGB ? 3 : 1;
    if (c.pf == ie24RGB) _IEFastLinear24(src.get(), dst.get(), nullptr, {}, nullptr);
    else if (c.pf == ie8g) _IEFastLinear8(src.get(), dst.get(), nullptr, {}, nullptr);
    else _IEFastLinear16(src.get(), dst.get(), nullptr, {});
    // Reads one stored sample. For 24-bit pixels ch is the byte's position in memory, not a named
    // colour; source and destination are read the same way, so the channel order does not matter.
    auto sample = [&](TIEBitmap& b, int32_t x, int32_t y, int ch) -> int64_t {
      if (c.pf == ie16g) return static_cast<const uint16_t*>(b.GetScanLine(y))[x];
      return static_cast<const uint8_t*>(b.GetScanLine(y))[x * C + ch];
    };
    const auto cb = Boxes(c.sw, c.dw, true), rb = Boxes(c.sh, c.dh, false);
    int bad = 0;
    for (int32_t y = 0; y < c.dh; ++y)
      for (int32_t x = 0; x < c.dw; ++x)
        for (int ch = 0; ch < C; ++ch) {
          // The columns first (each source row), then the rows of those means.
          int64_t rows = 0;
          // The mean is cut down twice, once per source row and once over the rows, and the order
          // matters. Rows 1, 2 and 2, 3 give means 1 and 2, then 3 / 2 = 1, whereas a single
          // division would give 8 / 4 = 2.
          for (int32_t sy = rb[size_t(y)].first; sy <= rb[size_t(y)].second; ++sy) {
            int64_t sum = 0;
            for (int32_t sx = cb[size_t(x)].first; sx <= cb[size_t(x)].second; ++sx) sum += sample(*src, sx, sy, ch);
            rows += sum / (cb[size_t(x)].second - cb[size_t(x)].first + 1);
          }
          const int64_t want = rows / (rb[size_t(y)].second - rb[size_t(y)].first + 1);
          // The counter goes up only on a mismatch, and only the first three of each case are
          // reported, so a broken routine does not flood the log.
          if (sample(*dst, x, y, ch) != want && ++bad <= 3)
            ADD_FAILURE() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at " << x << "," << y
                          << " channel " << ch << ": " << sample(*dst, x, y, ch) << " != " << want;
        }
  }
}

TEST(ResampleFastLinear, ChangingOneSideStillAveragesTheOther) {
  // Only the height changes (sx = 1): each column is the mean of columns x and x + 1, the last
  // one alone.
  auto src = std::make_unique<TIEBitmap>(3, 2, ie8g);
  // Both rows are equal, so whatever the vertical step does, the result shows the averaging of
  // columns alone: (10 + 20) / 2 = 15, (20 + 60) / 2 = 40, then 60 by itself.
  const int v[2][3] = {{10, 20, 60}, {10, 20, 60}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src->SetPixels_ie8(x, y, uint8_t(v[y][x]));
  auto dst = std::make_unique<TIEBitmap>(3, 1, ie8g);
  _IEFastLinear8(src.get(), dst.get(), nullptr, {}, nullptr);
  EXPECT_EQ(Row8Of(*dst), (std::vector<int>{15, 40, 60}));
}

TEST(ResampleFastLinear, WideBoxesTruncateTheirMeanExactly) {
  // Shrinking 2 (n - 1) samples to 2 gives the first one the box 0 .. n - 1. In each pixel of
  // the box the first channel is 255, the second 255 but once 254 (mean just below 255) and the
  // third 0 but once 1 (mean just above 0): the truncated means are 255, 254 and 0 for any n,
  // across and down.
  for (int64_t n : {3, 4, 1000, 65535, 65536, 100001}) {
    // With s = 2 / len = 1 / (n - 1), the first box ends at Round(1 / s) = n - 1 and so holds n
    // samples. For n = 3 the length is 4 and the box is 0 .. 2.
    const int32_t len = int32_t(2 * (n - 1));
    for (bool across : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + (across ? " across" : " down"));
      TIEBitmap src(across ? len : 1, across ? 1 : len, ie24RGB), dst(across ? 2 : 1, across ? 1 : 2, ie24RGB);
      for (int32_t i = 0; i < len; ++i) {
        // Across, the pixel is three bytes per step along row 0; down, each pixel is the start of
        // its own row.
        auto* p = static_cast<uint8_t*>(src.GetScanLine(across ? 0 : i)) + (across ? 3 * int64_t(i) : 0);
        p[0] = 255;
        // Index n / 2 lies inside the first box for each n used. With n = 3 the sums are 255 + 254
        // + 255 = 764, cut to 254, and 1 / 3, cut to 0. Rounding to nearest would give 255 for the
        // former.
        p[1] = i == n / 2 ? 254 : 255;
        p[2] = i == n / 2 ? 1 : 0;
      }
      _IEFastLinear24(&src, &dst, nullptr, {}, nullptr);
      // Only the first destination pixel is checked. It is the one made from the n-sample box, in
      // both directions.
      const auto* d = static_cast<const uint8_t*>(dst.GetScanLine(0));
      EXPECT_EQ(int(d[0]), 255);
      EXPECT_EQ(int(d[1]), 254);
      EXPECT_EQ(int(d[2]), 0);
    }
  }
}

TEST(ResampleFastLinear, UpdateRectangle) {
  auto src = XorshiftNoise(20, 20, ie24RGB);
  auto whole = std::make_unique<TIEBitmap>(9, 7, ie24RGB);
  _IEFastLinear24(src.get(), whole.get(), nullptr, {}, nullptr);
  auto all = std::make_unique<TIEBitmap>(9, 7, ie24RGB);
  // Right and bottom of -1 must mean the whole bitmap, the same as passing no rectangle.
  const TRect everything{0, 0, -1, -1};
  _IEFastLinear24(src.get(), all.get(), nullptr, {}, &everything);
  EXPECT_TRUE(PixelBytes(*whole) == PixelBytes(*all));

  // A rectangle partly outside is clamped; pixels outside it are not touched.
  auto part = std::make_unique<TIEBitmap>(9, 7, ie24RGB);
  // The fill marks untouched pixels: any that still read 255, 0, 255 afterwards were not written.
  part->Fill(double(clFuchsia));
  // Clamped to the 9 x 7 bitmap this leaves columns 5 .. 8 and rows 0 .. 2, with the right and
  // bottom edges included.
  const TRect r{5, -3, 40, 2};
  _IEFastLinear24(src.get(), part.get(), nullptr, {}, &r);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const bool inside = x >= 5 && y <= 2;
      // Inside, the pixels must equal those of the full resize, so the rectangle limits what is
      // written and does not change the scale.
      if (inside)
        EXPECT_EQ(part->GetPixels_ie24RGB(x, y), whole->GetPixels_ie24RGB(x, y)) << x << "," << y;
      else
        EXPECT_EQ(part->GetPixels_ie24RGB(x, y), (TRGB{255, 0, 255})) << x << "," << y;
    }
}

TEST(ResampleFastLinear, SixteenBitAndOneBit) {
  auto src = std::make_unique<TIEBitmap>(2, 1, ie16g);
  src->SetPixels_ie16g(0, 0, 1000);
  src->SetPixels_ie16g(1, 0, 65535);
  auto dst = std::make_unique<TIEBitmap>(4, 1, ie16g);
  _IEFastLinear16(src.get(), dst.get(), nullptr, {});
  EXPECT_EQ(dst->GetPixels_ie16g(1, 0), 33268); // Round(1000 + 64535 / 2) = 33267.5 -> even
  EXPECT_EQ(dst->GetPixels_ie16g(3, 0), 65535);

  // 1-bit enlarged: 17-bit fractions, the right neighbour repeated at the end.
  auto bits = std::make_unique<TIEBitmap>(2, 1, ie1g);
  bits->SetPixels_ie1g(0, 0, false);
  bits->SetPixels_ie1g(1, 0, true);
  auto grey = std::make_unique<TIEBitmap>(3, 2, ie24RGB);
  _IEFastLinear1bit(bits.get(), grey.get(), nullptr, {});
  // Column 1: x / s = 2 / 3, q = Trunc(2/3 x 131072) = 87381, 255 x 87381 >> 17 = 169.
  const int want[3] = {0, 169, 255};
  // The single source row is its own lower neighbour, so both destination rows must be equal.
  // Column 2 lies at 4 / 3, past the last source column's start, and stays at 255.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(grey->GetPixels_ie24RGB(x, y), (TRGB{uint8_t(want[x]), uint8_t(want[x]), uint8_t(want[x])}));
}

// ---- Projections ----

TEST(ResampleProject, BlackAndWhiteWins) {
  auto page = WhitePage24(100, 100);
  page->SetPixels_ie24RGB(10, 10, TRGB{0, 0, 0});
  auto bits = std::make_unique<TIEBitmap>(100, 100, ie1g);
  bits->Fill(1);
  bits->SetPixels_ie1g(10, 10, false);
  // Both sources hold the same picture, white with one black pixel at 10, 10, so one set of
  // expectations covers the 24-bit and the 1-bit routine.
  for (TIEBitmap* src : {page.get(), bits.get()}) {
    auto bw = std::make_unique<TIEBitmap>(25, 25, ie24RGB); // made ie1g by the call
    auto wb = std::make_unique<TIEBitmap>(25, 25, ie1g);
    // The third argument picks the colour that wins a block: with false one black pixel makes the
    // result black, with true one white pixel makes it white.
    if (src == page.get()) {
      _IEProject24(src, bw.get(), false, {}, nullptr);
      _IEProject24(src, wb.get(), true, {}, nullptr);
    } else {
      _IEProject1bit(src, bw.get(), false, {}, nullptr);
      _IEProject1bit(src, wb.get(), true, {}, nullptr);
    }
    ASSERT_EQ(bw->PixelFormat(), ie1g);
    for (int32_t y = 0; y < 25; ++y)
      for (int32_t x = 0; x < 25; ++x) {
        EXPECT_EQ(bw->GetPixels_ie1g(x, y), !(x == 3 && y == 3)) << x << "," << y; // block 8 .. 12
        // The block with the black pixel still contains white ones, so when white wins the dot
        // disappears everywhere.
        EXPECT_TRUE(wb->GetPixels_ie1g(x, y));
      }
  }
}

TEST(ResampleProject, IgnoresTheLastRowsAndGrey128) {
  // Shrinking 100 rows to 25 never reads rows 97 .. 99.
  auto page = WhitePage24(4, 100);
  // Black wins in the call below, so a single read of row 98 would turn a destination pixel black.
  for (int32_t x = 0; x < 4; ++x) page->SetPixels_ie24RGB(x, 98, TRGB{0, 0, 0});
  auto d = std::make_unique<TIEBitmap>(4, 25, ie1g);
  _IEProject24(page.get(), d.get(), false, {}, nullptr);
  for (int32_t y = 0; y < 25; ++y) EXPECT_TRUE(d->GetPixels_ie1g(0, y)) << y;
  // Grey 128 is neither white nor black.
  auto grey = std::make_unique<TIEBitmap>(4, 4, ie24RGB);
  grey->Fill(double(RGBToTColor(128, 128, 128)));
  auto bw = std::make_unique<TIEBitmap>(2, 2, ie1g);
  auto wb = std::make_unique<TIEBitmap>(2, 2, ie1g);
  _IEProject24(grey.get(), bw.get(), false, {}, nullptr);
  _IEProject24(grey.get(), wb.get(), true, {}, nullptr);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) {
      // When black wins, grey 128 does not count as black and the result stays white; when white
      // wins, it does not count as white and the result stays black.
      EXPECT_TRUE(bw->GetPixels_ie1g(x, y));
      EXPECT_FALSE(wb->GetPixels_ie1g(x, y));
    }
}

// ---- 1-bit area reduction ----

TEST(ResampleReduce1bit, CheckerboardWindowsOverlap) {
  auto b = std::make_unique<TIEBitmap>(4, 4, ie1g);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) b->SetPixels_ie1g(x, y, (x + y) % 2 == 1);
  auto d = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
  // The rectangle's right and bottom are inclusive, so 0, 0, 3, 3 is the whole 4 x 4 bitmap.
  _IEReduce1bitToGray(b.get(), 0, 0, 3, 3, d.get());
  EXPECT_EQ(d->GetPixels_ie24RGB(0, 0), (TRGB{127, 127, 127}));
  EXPECT_EQ(d->GetPixels_ie24RGB(1, 0), (TRGB{127, 127, 127}));
  EXPECT_EQ(d->GetPixels_ie24RGB(0, 1), (TRGB{127, 127, 127}));
  // Nine bits mean a 3 x 3 window although the scale is only 2, which is the overlap. 255 x 4 / 9
  // = 113.3 is cut to 113; the other windows are half set, and 127.5 is cut to 127.
  EXPECT_EQ(d->GetPixels_ie24RGB(1, 1), (TRGB{113, 113, 113})); // 4 of 9 bits
  // A rectangle: all set bits of the sub-area.
  auto white = std::make_unique<TIEBitmap>(10, 10, ie1g);
  white->Fill(1);
  auto one = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
  _IEReduce1bitToGray(white.get(), 2, 2, 5, 5, one.get());
  EXPECT_EQ(one->GetPixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
  // Wrong formats: nothing.
  auto g = std::make_unique<TIEBitmap>(2, 2, ie8g);
  _IEReduce1bitToGray(b.get(), 0, 0, 3, 3, g.get());
  // The expected 0 is what the new bitmap held before the call.
  EXPECT_EQ(g->GetPixels_ie8(0, 0), 0);
}

// ---- Quarter turns ----

TEST(ResampleRotate90, MappingAndRoundTrip) {
  auto src = XorshiftNoise(2, 3, ie24RGB);
  auto ccw = std::make_unique<TIEBitmap>();
  // The destination starts empty; the routine gives it the swapped size, here 3 x 2 from 2 x 3.
  _IERotate90CCW24(src.get(), ccw.get());
  ASSERT_EQ(ccw->Width(), 3);
  ASSERT_EQ(ccw->Height(), 2);
  // Counter-clockwise, the source's top right pixel (1, 0) comes to the top left.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(ccw->GetPixels_ie24RGB(x, y), src->GetPixels_ie24RGB(2 - 1 - y, x));
  auto cw = std::make_unique<TIEBitmap>();
  _IERotate90CW24(src.get(), cw.get());
  // Clockwise, the source's bottom left pixel (0, 2) comes to the top left.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(cw->GetPixels_ie24RGB(x, y), src->GetPixels_ie24RGB(y, 3 - 1 - x));
  auto back = std::make_unique<TIEBitmap>();
  _IERotate90CCW24(cw.get(), back.get());
  EXPECT_TRUE(PixelBytes(*back) == PixelBytes(*src));

  auto g = XorshiftNoise(5, 7, ie8g);
  auto g1 = std::make_unique<TIEBitmap>(), g2 = std::make_unique<TIEBitmap>();
  _IERotate90CW8(g.get(), g1.get());
  _IERotate90CCW8(g1.get(), g2.get());
  EXPECT_TRUE(PixelBytes(*g2) == PixelBytes(*g));
  // The round trip alone would also pass if both routines turned the wrong way. This pixel fixes
  // the direction: the bottom left of the 5 x 7 source must become the top left.
  EXPECT_EQ(g1->GetPixels_ie8(0, 0), g->GetPixels_ie8(0, 6));
  // A pixel size the routine does not handle: nothing.
  auto wrong = std::make_unique<TIEBitmap>();
  _IERotate90CCW8(src.get(), wrong.get());
  EXPECT_TRUE(wrong->IsEmpty());
}
