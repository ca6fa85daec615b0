// Geometric warps: lens, waves, radial stretch, rounded corners, mesh-warp stroke and reflection.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "filters_test_support.h"
#include "processing/warps.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed = 3) {
  return filtertest::Noise(w, h, ie24RGB, seed);
}

uint8_t AlphaAt(TIEBitmap& b, int32_t x, int32_t y) {
  return static_cast<const uint8_t*>(b.AlphaChannel()->GetScanLine(y))[x];
}

// The columns and rows where a and b differ, as a bounding box (Right, Bottom exclusive).
TRect ChangedBox(TIEBitmap& a, TIEBitmap& b) {
  TRect r{a.Width(), a.Height(), 0, 0};
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (!(a.GetPixels_ie24RGB(x, y) == b.GetPixels_ie24RGB(x, y))) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

TEST(Lens, RefractionOneBendsNothingAndBelowOneDoesNothing) {
  for (double refraction : {1.0, -1.0, 0.5, 0.0}) {
    auto b = Noise(60, 40);
    b->AlphaChannel()->Fill(200.0);
    const auto before = PixelBytes(*b);
    TProgressRec rec;
    _IELens(b.get(), 30, 20, rec, 41, 31, refraction);
    EXPECT_EQ(PixelBytes(*b), before) << refraction;
    EXPECT_EQ(AlphaAt(*b, 30, 20), 200) << refraction;
  }
}

TEST(Lens, Width101CoversOneHundredColumns) {
  auto b = Noise(300, 200);
  TIEBitmap original(b.get());
  TProgressRec rec;
  _IELens(b.get(), 100, 100, rec, 101, 101, 3.0);
  // 101 div 2 = 50 on each side, the far side excluded: columns and rows 50 .. 149.
  const TRect changed = ChangedBox(*b, original);
  EXPECT_GE(changed.Left, 50);
  EXPECT_LE(changed.Right, 150);
  EXPECT_GE(changed.Top, 50);
  EXPECT_LE(changed.Bottom, 150);
  EXPECT_LT(changed.Left, 100);
  EXPECT_GT(changed.Right, 100);
}

TEST(Wave, AmplitudeOrWaveLengthZeroChangesNothing) {
  struct Case {
    int32_t Amplitude, WaveLength;
  };
  for (Case c : {Case{0, 10}, Case{5, 0}}) {
    auto b = Noise(30, 20);
    const auto before = PixelBytes(*b);
    TProgressRec rec;
    _IEWave(b.get(), c.Amplitude, c.WaveLength, rec, false, 0);
    EXPECT_EQ(PixelBytes(*b), before) << c.Amplitude << " " << c.WaveLength;
  }
}

TEST(Wave, AcceptedFormatsChangeAndOthersStay) {
  struct Case {
    TIEPixelFormat Format;
    bool Changes;
  };
  for (Case c : {Case{ie8g, true}, Case{ie24RGB, true}, Case{ie32RGB, true}, Case{ieCMYK, true},
                 Case{ie1g, false}, Case{ie48RGB, false}}) {
    TIEBitmap b(40, 30, c.Format);
    std::mt19937 rng(5);
    pixtest::FillPixelBytes(b, [&] { return uint8_t(rng()); });
    const auto before = PixelBytes(b);
    TProgressRec rec;
    _IEWave(&b, 4, 6, rec, false, 30);
    EXPECT_EQ(PixelBytes(b) != before, c.Changes) << int(c.Format);
  }
}

// A single column or row has no pixel pair to blend inside: the far member reads as 0, so no
// value grows and nothing is read outside the bitmap.
TEST(Wave, OnePixelWideOrHighStaysInside) {
  struct Case {
    int32_t W, H;
  };
  for (Case c : {Case{1, 9}, Case{9, 1}, Case{1, 1}}) {
    for (bool reflective : {false, true}) {
      TIEBitmap b(c.W, c.H, ie8g);
      b.Fill(200.0);
      TProgressRec rec;
      _IEWave(&b, 3, 2, rec, reflective, 45);
      for (uint8_t v : PixelBytes(b))
        EXPECT_LE(v, 200) << c.W << "x" << c.H;
    }
  }
  // A single pixel whose source point lands on a whole position keeps its value (the pair starts
  // at the pixel itself, not one before it).
  TIEBitmap one(1, 1, ie8g);
  one.Fill(200.0);
  TProgressRec rec;
  _IEWave(&one, 3, 4, rec, false, 90);
  EXPECT_EQ(PixelBytes(one)[0], 200);
}

TEST(RadialStretch, IdentityKeepsAndOutsideIsBlackAndTransparent) {
  auto b = Noise(31, 21);
  b->AlphaChannel()->Fill(180.0);
  const auto before = PixelBytes(*b);
  _IERadialStretch(b.get(), nullptr, nullptr, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_EQ(PixelBytes(*b), before);
  EXPECT_EQ(AlphaAt(*b, 0, 0), 180);
  // D = 2 reads twice as far out: the corners come from outside.
  _IERadialStretch(b.get(), nullptr, nullptr, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{30, 0}, std::pair{0, 20}, std::pair{30, 20}}) {
    EXPECT_EQ(b->GetPixels_ie24RGB(x, y), (TRGB{0, 0, 0})) << x << "," << y;
    EXPECT_EQ(AlphaAt(*b, x, y), 0) << x << "," << y;
  }
  // The centre maps onto itself.
  EXPECT_EQ(AlphaAt(*b, 15, 10), 180);
}

TEST(RadialStretch, EachChannelFollowsItsOwnCurve) {
  auto b = Noise(21, 21);
  TIEBitmap original(b.get());
  // Red shrinks toward the centre, green and blue stay.
  _IERadialStretch(b.get(), nullptr, nullptr, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0).r, 0);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0).g, original.GetPixels_ie24RGB(0, 0).g);
  EXPECT_EQ(b->GetPixels_ie24RGB(12, 10).r, original.GetPixels_ie24RGB(14, 10).r);
}

TEST(RoundImage, CornersTransparentCentreOpaqueColoursKept) {
  auto b = Noise(100, 50);
  const auto before = PixelBytes(*b);
  _IERoundImage(b.get(), 10, 10, nullptr, nullptr);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 49}, std::pair{99, 49}, std::pair{1, 1},
                      std::pair{98, 48}})
    EXPECT_EQ(AlphaAt(*b, x, y), 0) << x << "," << y;
  for (auto [x, y] :
       {std::pair{50, 25}, std::pair{50, 0}, std::pair{0, 25}, std::pair{99, 25}, std::pair{50, 49}})
    EXPECT_EQ(AlphaAt(*b, x, y), 255) << x << "," << y;
  EXPECT_EQ(PixelBytes(*b), before);
  EXPECT_FALSE(b->AlphaChannel()->Full());
  // A zero size does nothing, not even make a channel.
  auto c = Noise(10, 10);
  _IERoundImage(c.get(), 0, 10, nullptr, nullptr);
  EXPECT_FALSE(c->HasAlphaChannel());
}

TEST(Reflection, DoublesHeightWithFadingMirror) {
  const int32_t W = 16, H = 40;
  auto b = Noise(W, H);
  TIEBitmap original(b.get());
  _IEReflection(b.get(), 0, 255, nullptr, nullptr, 50);
  ASSERT_EQ(b->Width(), W);
  ASSERT_EQ(b->Height(), 2 * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; x += 5) {
      EXPECT_EQ(b->GetPixels_ie24RGB(x, y), original.GetPixels_ie24RGB(x, y));
      EXPECT_EQ(b->GetPixels_ie24RGB(x, 2 * H - 1 - y), original.GetPixels_ie24RGB(x, y));
    }
  // About half the picture's alpha right under it, nothing at the bottom.
  EXPECT_NEAR(AlphaAt(*b, 3, H), 127, 8);
  EXPECT_EQ(AlphaAt(*b, 3, 2 * H - 1), 0);
  EXPECT_EQ(AlphaAt(*b, 3, H - 1), 255);
  EXPECT_FALSE(b->AlphaChannel()->Full());
}

TEST(Reflection, AlphaRangeBoundsTheFade) {
  auto b = Noise(4, 10);
  _IEReflection(b.get(), 30, 90, nullptr, nullptr, 100);
  for (int32_t y = 10; y < 20; ++y) {
    EXPECT_GE(AlphaAt(*b, 0, y), 30) << y;
    EXPECT_LE(AlphaAt(*b, 0, y), 90) << y;
  }
}

TEST(Warp, StrokeMovesPixelsNearTheBrushOnly) {
  auto b = Noise(80, 80);
  TIEBitmap original(b.get());
  _IEWarp(b.get(), TPoint{40, 40}, TPoint{46, 40}, 8);
  const TRect changed = ChangedBox(*b, original);
  ASSERT_LT(changed.Left, changed.Right);
  // The region is the 4 x brush square around the origin.
  EXPECT_GE(changed.Left, 40 - 16);
  EXPECT_LE(changed.Right, 40 + 16);
}

} // namespace
