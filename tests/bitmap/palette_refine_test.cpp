// Exact palettes, palette refinement and the nearest-entry search the GIF writer maps with.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/palette_refine.h"
#include "bitmap/quantizer.h"

namespace {

// The squared distance, which orders colours as the real one does. Its largest value, 3 * 255 *
// 255 = 195075, fits easily.
int32_t Distance(TRGB A, TRGB B) {
  const int32_t dr = A.r - B.r, dg = A.g - B.g, db = A.b - B.b;
  return dr * dr + dg * dg + db * db;
}

// The first entry of least distance, the long way.
int32_t BruteNearest(const std::vector<TRGB>& P, TRGB C) {
  // Starting at entry 0 and replacing it only on a strictly smaller distance makes the first of
  // several equals win. The palette must not be empty.
  int32_t best = 0;
  for (int32_t i = 1; i < int32_t(P.size()); ++i)
    if (Distance(P[size_t(i)], C) < Distance(P[size_t(best)], C)) best = i;
  return best;
}

// A linear congruential step modulo 2^32. The low 8 bits are dropped because they repeat after
// short periods. With fixed seeds each run sees the same colours.
uint32_t Next(uint32_t& Seed) {
  Seed = Seed * 1664525u + 1013904223u;
  return Seed >> 8;
}

// Smooth shading with noise: colours a palette of 256 cannot hold.
std::unique_ptr<TIEBitmap> Photo(int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  uint32_t seed = 7;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // One offset of -4 .. 4 is shared by the three channels of a pixel. The clamp in c comes
      // before the cast, since 255 + 4 would otherwise wrap to 3.
      const int n = int(Next(seed) % 9) - 4;
      auto c = [&](int v) { return uint8_t(std::clamp(v + n, 0, 255)); };
      b->SetPixels_ie24RGB(x, y, TRGB{c(x * 255 / W), c(y * 255 / H), c((x + y) * 127 / (W + H) + 60)});
    }
  return b;
}

// The mean of squared distances, with no root taken, so a ratio of two results is a ratio of
// squares.
double MeanError(TIEBitmap& B, const std::vector<TRGB>& P) {
  TIENearestColour n(P);
  double e = 0;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixels(x, y);
      e += Distance(P[size_t(n.Find(c))], c);
    }
  return e / (double(B.Width()) * B.Height());
}

} // namespace

TEST(NearestColour, AgreesWithTheLongWayTiesToTheFirstEntry) {
  uint32_t seed = 1;
  for (int32_t size : {1, 2, 7, 64, 256}) {
    SCOPED_TRACE(size);
    std::vector<TRGB> p;
    for (int32_t i = 0; i < size; ++i)
      p.push_back(TRGB{uint8_t(Next(seed)), uint8_t(Next(seed) % 4 * 60), uint8_t(Next(seed))});
    // Equal entries: the first one answers.
    if (size > 2) p[size_t(size - 1)] = p[1];
    // Built only once the palette is final, with its last entry made equal to entry 1. A colour
    // nearest to that pair must get 1, not size - 1.
    TIENearestColour n(p);
    for (int k = 0; k < 2000; ++k) {
      const TRGB c{uint8_t(Next(seed)), uint8_t(Next(seed)), uint8_t(Next(seed))};
      ASSERT_EQ(n.Find(c), BruteNearest(p, c));
      ASSERT_EQ(n.Find(c), BruteNearest(p, c)); // the remembered answer
    }
  }
}

TEST(ExactColours, ListsTheColoursInScanOrderOrGivesUp) {
  // The rows read a a a c c and d d d d a, so the colours first appear in the order a, c, d.
  TIEBitmap b(5, 2, ie24RGB);
  const TRGB a{1, 2, 3}, c{200, 0, 9}, d{0, 0, 0};
  for (int32_t x = 0; x < 5; ++x) {
    b.SetPixels_ie24RGB(x, 0, x < 3 ? a : c);
    b.SetPixels_ie24RGB(x, 1, x == 4 ? a : d);
  }
  std::vector<TRGB> got;
  ASSERT_TRUE(IEExactColours(&b, 3, got));
  EXPECT_EQ(got, (std::vector<TRGB>{a, c, d}));
  // Three colours exceed a limit of 2. The list still holds the earlier answer here and must come
  // back empty, not partly filled.
  EXPECT_FALSE(IEExactColours(&b, 2, got));
  EXPECT_TRUE(got.empty());
  // Refused because of its format: four pixels could not exceed 256 colours.
  TIEBitmap grey(2, 2, ie8g);
  EXPECT_FALSE(IEExactColours(&grey, 256, got));
}

TEST(RefinePalette, LowersTheErrorOfAQuantisedPalette) {
  auto photo = Photo(160, 120);
  std::vector<TRGB> p(64);
  // The constructor writes the palette into p through the span, so the error before refinement can
  // be measured right after it.
  TIEQuantizer q(photo.get(), std::span<TRGB>(p), 64);
  const double before = MeanError(*photo, p);
  IERefinePalette(photo.get(), std::span<TRGB>(p), 8);
  const double after = MeanError(*photo, p);
  EXPECT_LT(after, before * 0.9) << before << " -> " << after;
  // A palette holding every colour stays as it is.
  TIEBitmap two(4, 1, ie24RGB);
  two.SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
  for (int32_t x = 1; x < 4; ++x)
    two.SetPixels_ie24RGB(x, 0, TRGB{90, 80, 70});
  std::vector<TRGB> exact = {TRGB{10, 20, 30}, TRGB{90, 80, 70}};
  // Every pixel is at distance 0 from its own entry, so the mean of the pixels an entry serves is
  // the entry itself.
  IERefinePalette(&two, std::span<TRGB>(exact), 4);
  EXPECT_EQ(exact, (std::vector<TRGB>{TRGB{10, 20, 30}, TRGB{90, 80, 70}}));
}
