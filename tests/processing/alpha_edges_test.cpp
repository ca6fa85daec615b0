// Alpha feathering and the smart eraser.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/processing_seams.h"
#include "core/settings.h"
#include "processing/smart_erase.h"

namespace {

using TRow = std::vector<int>;

// A 3-pixel-thick image whose alpha runs along x (or along y when Transposed) as Row does.
std::unique_ptr<TIEBitmap> WithAlpha(const TRow& Row, bool Transposed) {
  // The three lines across the ramp are alike, so a pixel's two neighbours in that direction equal
  // the pixel itself; the smoothed values expected below rest on this.
  const int32_t n = int32_t(Row.size());
  auto b = std::make_unique<TIEBitmap>(Transposed ? 3 : n, Transposed ? n : 3, ie24RGB);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < 3; ++j)
      b->SetAlpha(Transposed ? j : i, Transposed ? i : j, uint8_t(Row[size_t(i)]));
  return b;
}

// Row (or column) j of the alpha.
TRow AlphaLine(TIEBitmap& b, int32_t j, bool Transposed) {
  TRow out;
  const int32_t n = Transposed ? b.Height() : b.Width();
  for (int32_t i = 0; i < n; ++i)
    out.push_back(Transposed ? b.GetAlpha(j, i) : b.GetAlpha(i, j));
  return out;
}

// The step lies between index 4 and 5, which leaves seven opaque pixels, enough for a ramp of
// depth 4 to reach 255.
const TRow kHalf = {0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255};

// The ramps rise by 256 / Depth a pixel, cut at 255: depth 4 gives 64, 128, 192, then 256 cut to
// 255, while depth 1 rises by 256 at once and keeps the hard edge. In the smoothed row index 7 is
// (128 + 255 + 192 + 192) / 4 = 191 and index 8 is (192 + 3 x 255) / 4 = 239, both truncated.
// Depth 0 makes no ramp but still expects one smoothing, (0 + 3 x 255) / 4 = 191; a negative depth
// changes nothing.
TEST(FeatherAlpha, TheAlphaRisesByAtMostTheStepAwayFromLowerValuesThenSmooths) {
  struct TCase {
    int32_t Depth;
    bool Smooth;
    TRow Want;
  };
  const TCase cases[] = {
      {4, false, {0, 0, 0, 0, 0, 64, 128, 192, 255, 255, 255, 255}},
      {2, false, {0, 0, 0, 0, 0, 128, 255, 255, 255, 255, 255, 255}},
      {1, false, kHalf},
      // Deeper than 256 pixels: one level a pixel.
      {512, false, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
      // Each non-zero alpha becomes the mean of its four neighbours (edges repeat the last pixel).
      {4, true, {0, 0, 0, 0, 0, 64, 128, 191, 239, 255, 255, 255}},
      {0, false, {0, 0, 0, 0, 0, 191, 255, 255, 255, 255, 255, 255}},
      {-3, false, kHalf},
  };
  for (const TCase& c : cases)
    for (bool transposed : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "depth " << c.Depth << " smooth " << c.Smooth << " transposed " << transposed);
      auto b = WithAlpha(kHalf, transposed);
      // This method takes the smoothing flag inverted, while _IEFeatherAlphaEdges takes it
      // straight: false there gives the plain ramp.
      b->FeatherAlphaEdges(c.Depth, !c.Smooth);
      for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(AlphaLine(*b, j, transposed), c.Want) << j;
      EXPECT_FALSE(b->AlphaChannel()->Full());
      // Mirrored, the ramp runs the other way.
      TRow mirrored(kHalf.rbegin(), kHalf.rend()), want(c.Want.rbegin(), c.Want.rend());
      auto m = WithAlpha(mirrored, transposed);
      m->FeatherAlphaEdges(c.Depth, !c.Smooth);
      EXPECT_EQ(AlphaLine(*m, 1, transposed), want);
    }
}

TEST(FeatherAlpha, OnlyTheClippedRectangleChangesAndNoChannelIsMade) {
  auto b = WithAlpha(kHalf, false);
  // Right and Bottom are inclusive, so this covers columns 0 to 6 of row 1. Column 7 keeps 255
  // where the full ramp would have 192.
  _IEFeatherAlphaEdges(b.get(), TRect{-5, 1, 6, 1}, 4, false);
  EXPECT_EQ(AlphaLine(*b, 0, false), kHalf);
  EXPECT_EQ(AlphaLine(*b, 1, false), (TRow{0, 0, 0, 0, 0, 64, 128, 255, 255, 255, 255, 255}));
  EXPECT_EQ(AlphaLine(*b, 2, false), kHalf);
  // The layers pass one past the last pixel: cut to the channel.
  _IEFeatherAlphaEdges(b.get(), TRect{0, 0, b->Width(), b->Height()}, 4, false);
  EXPECT_EQ(AlphaLine(*b, 2, false), (TRow{0, 0, 0, 0, 0, 64, 128, 192, 255, 255, 255, 255}));
  // Smoothing is on so that a stray run would show: column 7 would drop from 192 to 191.
  _IEFeatherAlphaEdges(b.get(), TRect{20, 20, 30, 30}, 4, true); // wholly outside
  EXPECT_EQ(AlphaLine(*b, 2, false), (TRow{0, 0, 0, 0, 0, 64, 128, 192, 255, 255, 255, 255}));

  TIEBitmap plain(8, 8, ie24RGB);
  // With no alpha channel there is nothing to feather, and both entry points must return without
  // creating one.
  plain.FeatherAlphaEdges(4, false);
  _IEFeatherAlphaEdges(&plain, TRect{0, 0, 7, 7}, 4, true);
  EXPECT_FALSE(plain.HasAlphaChannel());
  _IEFeatherAlphaEdges(nullptr, TRect{0, 0, 7, 7}, 4, true);
}

// Rows, columns and smoothing split into bands over 1, 3 and 4 threads give the same alpha.
TEST(FeatherAlpha, BandsOfAnyCountGiveTheSameAlpha) {
  TIEGlobalSettings* s = IEGlobalSettings();
  // These settings are global and are put back by hand at the end, so the check in the loop has to
  // be an EXPECT: a failing ASSERT would return early and leave them changed for later tests.
  const int32_t oldMax = s->ImageProcMaxThreads(), oldCores = s->DefaultCoresCount();
  const int64_t oldMin = s->ImageProcThreadsMinSize();
  s->SetImageProcThreadsMinSize(100);
  std::vector<TRow> first;
  for (int32_t threads : {1, 3, 4}) {
    s->SetImageProcMaxThreads(threads);
    s->SetDefaultCoresCount(threads);
    // Seeded anew on each pass, so the three thread counts start from the same alpha.
    std::mt19937 rng(5);
    TIEBitmap b(97, 61, ie24RGB);
    for (int32_t y = 0; y < 61; ++y)
      for (int32_t x = 0; x < 97; ++x)
        b.SetAlpha(x, y, rng() % 5 == 0 ? 0 : 255);
    _IEFeatherAlphaEdges(&b, TRect{3, 2, 90, 58}, 5, true);
    std::vector<TRow> rows;
    for (int32_t y = 0; y < 61; ++y)
      rows.push_back(AlphaLine(b, y, false));
    if (first.empty())
      first = rows;
    else
      EXPECT_EQ(rows, first) << threads;
  }
  s->SetImageProcMaxThreads(oldMax);
  s->SetDefaultCoresCount(oldCores);
  s->SetImageProcThreadsMinSize(oldMin);
}

// The cases show two tests at work. With the grey key the erased pixels have a saturation of at
// most 30, with the green key at least 31. Distance decides where {140, 160, 200} is erased at
// tolerance 0.24 but kept at 0.12, and where {40, 40, 200} is kept although it is as saturated as
// the green key.
TEST(SmartErase, GreyKeysEraseTheLessSaturatedAndColouredKeysTheMoreSaturated) {
  struct TPixel {
    TRGB Colour;
    bool Erased;
  };
  struct TCase {
    const char* What;
    TRGB Key;
    double Tolerance;
    std::vector<TPixel> Pixels; // saturation and chroma distance to the key in the comments
  };
  const TRGB grey{180, 185, 200}, green{40, 200, 40}; // saturations 10 and 78 (TRGB is b, g, r)
  const TCase cases[] = {
      {"grey key",
       grey,
       0.24,
       {{{180, 185, 200}, true},    // 10, 0
        {{78, 80, 90}, true},       // 14, 0.010
        {{255, 255, 255}, true},    // 0, 0.026
        {{140, 160, 200}, true},    // 30, 0.050: the limit itself
        {{130, 150, 200}, false},   // 35, 0.064
        {{120, 140, 200}, false},   // 39, 0.078
        {{200, 130, 100}, false}}}, // 49, 0.148
      {"grey key, narrow tolerance",
       grey,
       0.12,
       {{{78, 80, 90}, true}, {{255, 255, 255}, true}, {{140, 160, 200}, false}}},
      {"green key",
       green,
       0.6,
       {{{40, 200, 40}, true},    // 78, 0
        {{60, 180, 60}, true},    // 66, 0.059
        {{100, 160, 100}, true},  // 36, 0.148
        {{150, 220, 150}, true},  // 31, 0.133
        {{120, 150, 120}, false}, // 18, 0.193
        {{200, 200, 200}, false}, // 0, 0.237
        {{40, 40, 200}, false}}}, // 78, 0.414
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int32_t n = int32_t(c.Pixels.size());
    TIEBitmap b(n, 2, ie24RGB);
    for (int32_t x = 0; x < n; ++x)
      for (int32_t y = 0; y < 2; ++y)
        b.SetPixels_ie24RGB(x, y, c.Pixels[size_t(x)].Colour);
    // Both rows hold the same colours, but the inclusive rectangle covers row 0 only, so row 1 is
    // the control. Erasing to 7 rather than 0 shows that the alpha passed in is the one written.
    _IESmartErase(&b, TRect{0, 0, n - 1, 0}, false, 7, 0, 30, c.Tolerance, c.Key);
    for (int32_t x = 0; x < n; ++x) {
      EXPECT_EQ(b.GetAlpha(x, 0), c.Pixels[size_t(x)].Erased ? 7 : 255) << x;
      EXPECT_EQ(b.GetAlpha(x, 1), 255) << x; // outside the brush
    }
    EXPECT_FALSE(b.AlphaChannel()->Full());
  }
}

TEST(SmartErase, TheEllipseLimitsTheBrushAndTheEdgeIsFeathered) {
  TIEBitmap b(7, 7, TColor(0x00C8C8C8), 255);
  // The whole image has the key's colour, so only the ellipse can spare the corners.
  _IESmartErase(&b, TRect{0, 0, 6, 6}, true, 0, 0, 30, 0.3, TRGB{200, 200, 200});
  EXPECT_EQ(b.GetAlpha(3, 3), 0);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  EXPECT_EQ(b.GetAlpha(6, 6), 255);

  // A brush over the left part, then a feather of depth 4 over it and 4 pixels around.
  TIEBitmap w(14, 3, TColor(0x00FFFFFF), 255);
  // The inclusive rectangle ends at column 4, so columns 0 to 4 become 0. The ramp 64, 128, 192
  // falls on columns 5 to 7, outside the brush, so the feather has to work on a wider rectangle
  // than the erasing.
  _IESmartErase(&w, TRect{-3, -3, 4, 5}, false, 0, 4, 30, 0.3, TRGB{255, 255, 255});
  EXPECT_EQ(AlphaLine(w, 1, false), (TRow{0, 0, 0, 0, 0, 64, 128, 192, 255, 255, 255, 255, 255, 255}));
}

} // namespace
