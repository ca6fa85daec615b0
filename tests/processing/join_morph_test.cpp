// Joins of two pictures (placement, background, the strip in which they overlap) and the
// line-field morph (frame times, identity, lines without length).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "processing/compare.h"
#include "processing/join_morph.h"
#include "support/image_samples.h"

namespace {

using namespace pixtest;

// Column x of a picture of period `period`: a colour no other column within the period has.
TRGB Stripe(int32_t x, int32_t y) {
  return TRGB{uint8_t(x * 37 + 11), uint8_t(x * 91 + y), uint8_t(x * 53)};
}

TEST(Join, PlacesTheSecondPictureCentredOnTheBackground) {
  auto a = RgbBitmap(100, 80, [](int32_t, int32_t) { return TRGB{10, 20, 30}; });
  auto b = RgbBitmap(120, 60, [](int32_t, int32_t) { return TRGB{40, 50, 60}; });
  const auto aBefore = PixelBytes(*a);
  // A destination of the very size, whose old picture was transparent: nothing of it stays.
  TIEBitmap dest(220, 80, ie24RGB);
  dest.AlphaChannel()->Fill(0);
  EXPECT_EQ(_IEJoinBitmapsEngine(&dest, a.get(), b.get(), false, clRed, false, 0.99, 0, 0.5, 1, {}, nullptr),
            0);
  ASSERT_EQ(dest.Width(), 220);
  ASSERT_EQ(dest.Height(), 80);
  EXPECT_EQ(dest.GetAlpha(0, 0), 255);
  EXPECT_EQ(dest.GetAlpha(150, 0), 255);
  const TRGB red{0, 0, 255};
  struct {
    int32_t x, y;
    TRGB want;
  } probes[] = {{0, 0, {10, 20, 30}},    {99, 79, {10, 20, 30}}, {100, 9, red}, {100, 10, {40, 50, 60}},
                {219, 69, {40, 50, 60}}, {219, 70, red},         {150, 79, red}};
  for (const auto& p : probes)
    EXPECT_EQ(dest.GetPixels_ie24RGB(p.x, p.y), p.want) << p.x << "," << p.y;
  EXPECT_EQ(PixelBytes(*a), aBefore);

  // One above the other: the narrower one centred across.
  TIEBitmap v;
  _IEJoinBitmapsEngine(&v, a.get(), b.get(), true, clRed, false, 0.99, 0, 0.5, 1, {}, nullptr);
  ASSERT_EQ(v.Width(), 120);
  ASSERT_EQ(v.Height(), 140);
  EXPECT_EQ(v.GetPixels_ie24RGB(9, 0), red);
  EXPECT_EQ(v.GetPixels_ie24RGB(10, 0), (TRGB{10, 20, 30}));
  EXPECT_EQ(v.GetPixels_ie24RGB(0, 80), (TRGB{40, 50, 60}));
}

TEST(Join, RemovesTheStripBothPicturesShare) {
  // The last 30 columns of the first are the first 30 of the second; no smaller strip matches.
  auto a = RgbBitmap(90, 40, [](int32_t x, int32_t y) { return Stripe(x, y); });
  auto b = RgbBitmap(100, 40, [](int32_t x, int32_t y) { return Stripe(x + 60, y); });
  const auto bBefore = PixelBytes(*b);
  std::vector<int32_t> progress;
  TIEBitmap dest;
  const int32_t removed = _IEJoinBitmapsEngine(
      &dest, a.get(), b.get(), false, clWhite, true, 0.99, 0, 0.5, 1,
      [&](TObject*, int32_t p) { progress.push_back(p); }, nullptr);
  EXPECT_EQ(removed, 30);
  ASSERT_EQ(dest.Width(), 90 + 100 - 30);
  for (int32_t x : {0, 59, 60, 100, 159})
    EXPECT_EQ(dest.GetPixels_ie24RGB(x, 7), Stripe(x, 7)) << x;
  EXPECT_EQ(PixelBytes(*b), bBefore);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 30 * 100 / 45); // the search stopped at 30 of at most 45

  // Rows the same way; and nothing shared means nothing cut.
  auto top = RgbBitmap(20, 50, [](int32_t x, int32_t y) { return Stripe(y, x); });
  auto bottom = RgbBitmap(20, 50, [](int32_t x, int32_t y) { return Stripe(y + 38, x); });
  TIEBitmap v;
  EXPECT_EQ(
      _IEJoinBitmapsEngine(&v, top.get(), bottom.get(), true, clWhite, true, 0.99, 0, 0.5, 1, {}, nullptr),
      12);
  EXPECT_EQ(v.Height(), 88);
  auto other = RgbBitmap(20, 50, [](int32_t, int32_t) { return TRGB{0, 0, 0}; });
  EXPECT_EQ(
      _IEJoinBitmapsEngine(&v, top.get(), other.get(), true, clWhite, true, 0.99, 0, 0.5, 1, {}, nullptr), 0);
  EXPECT_EQ(v.Height(), 100);
}

TEST(Join, StripsAreComparedSubsamplingTheLongerSide) {
  // A strip of the join is measured by the rectangle comparison, which subsamples the longer side.
  auto a = RgbBitmap(8, 2, [](int32_t, int32_t) { return TRGB{0, 0, 0}; });
  auto b = RgbBitmap(8, 2, [](int32_t x, int32_t) { return x % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  const TRect strip{0, 0, 8, 2};
  EXPECT_DOUBLE_EQ(_IECompareRectWith(a.get(), strip, b.get(), strip, nullptr, 1.0), 0.5);
  // Every second column: only the black ones are compared.
  EXPECT_DOUBLE_EQ(_IECompareRectWith(a.get(), strip, b.get(), strip, nullptr, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(_IECompareRectWith(a.get(), strip, a.get(), strip, nullptr, 1.0), 1.0);

  // Through the join: one above the other, the odd columns black in one and white in the other,
  // so the shared rows are found only when the comparison skips those columns.
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  auto top = RgbBitmap(8, 20, [&](int32_t x, int32_t y) { return x % 2 ? black : Stripe(y, 0); });
  auto bottom = RgbBitmap(8, 20, [&](int32_t x, int32_t y) { return x % 2 ? white : Stripe(y + 16, 0); });
  TIEBitmap v;
  EXPECT_EQ(
      _IEJoinBitmapsEngine(&v, top.get(), bottom.get(), true, clWhite, true, 0.99, 0, 0.5, 1, {}, nullptr),
      0);
  EXPECT_EQ(
      _IEJoinBitmapsEngine(&v, top.get(), bottom.get(), true, clWhite, true, 0.99, 0, 0.5, 0.5, {}, nullptr),
      4);
  EXPECT_EQ(v.Height(), 36);
}

// ---- Morph ----

TEST(Morph, FramesFollowTheLinesAtEqualSteps) {
  // One line moved 8 pixels right: the picture moves with it, by 8 t at t = 1/4, 2/4, 3/4.
  auto b = RgbBitmap(40, 12, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 0}; });
  const std::vector<TRect> from{{10, 2, 10, 9}}, to{{18, 2, 18, 9}};
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  _IEMorphEngine(b.get(), from, to, 4, frames);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const int32_t shift = 2 * int32_t(k + 1);
    for (int32_t x : {0, 1, 15, 39}) {
      const int32_t sx = std::max(0, x - shift); // from before the left edge: the border pixel
      EXPECT_EQ(frames[k]->GetPixels_ie24RGB(x, 5), (TRGB{uint8_t(sx), 5, 0})) << k << " " << x;
    }
  }
}

TEST(Morph, StillLinesAndLinesWithoutLengthLeaveThePicture) {
  auto b = RgbBitmap(16, 10, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 9), uint8_t(y * 17), 3}; });
  const auto before = PixelBytes(*b);
  struct {
    std::vector<TRect> from, to;
  } cases[] = {
      {{{2, 2, 12, 7}, {1, 8, 14, 1}}, {{2, 2, 12, 7}, {1, 8, 14, 1}}}, // identical
      {{{5, 5, 5, 5}}, {{9, 3, 9, 3}}},                                 // points: no direction
      {{}, {}},                                                         // no lines
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<TIEBitmap>> frames;
    _IEMorphEngine(b.get(), c.from, c.to, 3, frames);
    ASSERT_EQ(frames.size(), 2u);
    for (auto& f : frames)
      EXPECT_EQ(PixelBytes(*f), before);
  }
  std::vector<std::unique_ptr<TIEBitmap>> none;
  _IEMorphEngine(b.get(), {}, {}, 1, none);
  EXPECT_TRUE(none.empty());
}

} // namespace
