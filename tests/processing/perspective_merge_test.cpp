// Perspective and projected drawing, merging, the dot grid and the pen spot.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "filters_test_support.h"
#include "processing/merge.h"
#include "processing/perspective.h"
#include "processing/warps.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// The seed is a parameter so that a test can give source and destination different noise, as 7 and
// 11 in the transparent merge.
std::unique_ptr<TIEBitmap> Noise24(int32_t w, int32_t h, uint32_t seed = 7) {
  return filtertest::Noise(w, h, ie24RGB, seed);
}
// Pixel (x, y) tells its own position.
std::unique_ptr<TIEBitmap> Coded(int32_t w, int32_t h) {
  // Blue holds the column and green the row. Both are bytes, so positions are unique only up to
  // 256 pixels a side.
  return pixtest::RgbBitmap(w, h, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 77}; });
}

TEST(PerspectiveDraw, IdentityCornersCopyNearlyOneToOne) {
  const int32_t W = 60, H = 40;
  auto src = Coded(W, H);
  auto dst = filtertest::Flat24(W, H, TRGB{1, 2, 3});
  // The corners go round the picture: top left, top right, bottom right, bottom left. The two -1
  // at the end set no alpha range.
  _IEPerspectiveDraw(src.get(), dst.get(), 0, 0, W - 1, 0, W - 1, H - 1, 0, H - 1, 255, false, -1, -1);
  // The unit square maps to W - 1 of W columns: each pixel comes from itself or its right / lower
  // neighbour; the far column and row map past the source and stay.
  for (int32_t y = 0; y < H - 1; ++y)
    for (int32_t x = 0; x < W - 1; ++x) {
      // With 60 source columns over 59, column x reads from x * 60 / 59: column 58 reads at 58.98,
      // so it may give 58 or 59, while column 59 would read at 60, one past the last.
      const TRGB p = dst->GetPixels_ie24RGB(x, y);
      EXPECT_TRUE(p.b == x || p.b == x + 1) << x << "," << y;
      EXPECT_TRUE(p.g == y || p.g == y + 1) << x << "," << y;
    }
  EXPECT_EQ(dst->GetPixels_ie24RGB(0, 0), src->GetPixels_ie24RGB(0, 0));
  EXPECT_EQ(dst->GetPixels_ie24RGB(W - 1, 5), (TRGB{1, 2, 3}));
}

TEST(PerspectiveDraw, DegenerateCornersOrNoOpacityDrawNothing) {
  struct Case {
    int32_t x0, y0, x1, y1, x2, y2, x3, y3, Opacity;
  };
  // In the first case corners 0 and 1 share x = 5, in the second corners 0 and 2 share y = 5. The
  // third is a proper square, so there only the opacity of 0 prevents drawing.
  for (Case c : {Case{5, 5, 5, 0, 30, 30, 0, 30, 255}, Case{0, 5, 30, 0, 30, 5, 0, 30, 255},
                 Case{0, 0, 30, 0, 30, 30, 0, 30, 0}}) {
    auto src = Noise24(20, 20);
    auto dst = filtertest::Flat24(40, 40, TRGB{9, 9, 9});
    const auto before = PixelBytes(*dst);
    _IEPerspectiveDraw(src.get(), dst.get(), c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.Opacity, false,
                       -1, -1);
    EXPECT_EQ(PixelBytes(*dst), before) << c.x0 << "," << c.y0;
  }
}

TEST(PerspectiveDraw, MergingATransparentSourceChangesNothing) {
  auto src = Noise24(20, 20);
  src->AlphaChannel()->Fill(0.0);
  auto dst = Noise24(40, 40, 11);
  const auto before = PixelBytes(*dst);
  // With merging on, an alpha of 0 gives the source no weight, although the opacity is 255.
  _IEPerspectiveDraw(src.get(), dst.get(), 2, 3, 35, 0, 38, 30, 0, 36, 255, true, -1, -1);
  EXPECT_EQ(PixelBytes(*dst), before);
  // Copying instead takes the pixels and the alpha.
  _IEPerspectiveDraw(src.get(), dst.get(), 2, 3, 35, 0, 38, 30, 0, 36, 255, false, -1, -1);
  EXPECT_NE(PixelBytes(*dst), before);
  // Pixel (15, 15) lies well inside the four corners, so its alpha has to be the 0 of the source.
  EXPECT_EQ(static_cast<const uint8_t*>(dst->AlphaChannel()->GetScanLine(15))[15], 0);
  EXPECT_FALSE(dst->AlphaChannel()->Full());
}

// Merging by alpha mixes as the renderer does: white over black by alpha a gives a, so an opaque
// pixel draws exactly (not a level short); an alpha range set past 255 draws as opaque.
TEST(PerspectiveDraw, MergingByAlphaDrawsOpaquePixelsExactly) {
  struct Case {
    uint8_t Alpha;
    int32_t AlphaMin, AlphaMax;
    // The result in each channel of a white source over black; 255 * 64 / 255 = 64. In the last
    // case the range 300 to 400 takes the place of the pixel's own alpha of 200 and is held to
    // 255.
    uint8_t Expect;
  } cases[] = {{255, -1, -1, 255}, {128, -1, -1, 128}, {64, -1, -1, 64}, {0, -1, -1, 0}, {200, 300, 400, 255}};
  for (const Case& c : cases) {
    const int32_t W = 20, H = 20;
    auto src = filtertest::Flat24(W, H, TRGB{255, 255, 255});
    src->AlphaChannel()->Fill(c.Alpha);
    // Marks the channel as not fully opaque in every case, including the one filled with 255.
    src->AlphaChannel()->SetFull(false);
    auto dst = filtertest::Flat24(W, H, TRGB{0, 0, 0});
    _IEPerspectiveDraw(src.get(), dst.get(), 0, 0, W - 1, 0, W - 1, H - 1, 0, H - 1, 255, true, c.AlphaMin,
                       c.AlphaMax);
    EXPECT_EQ(dst->GetPixels_ie24RGB(5, 5), (TRGB{c.Expect, c.Expect, c.Expect})) << int(c.Alpha);
  }
}

TEST(ProjectDraw, UnrotatedCardIsUprightAndCentred) {
  auto src = Noise24(40, 20);
  auto dst = filtertest::Flat24(200, 100, TRGB{0, 0, 0});
  TIEQuadCoords q;
  // The card is 40 x 20 and centred on (100, 50). Without rotation and at depth 10000 it keeps its
  // size, so its corners are 100 - 20 and 100 + 20 across, 50 - 10 and 50 + 10 down.
  _IEProjectDraw(src.get(), dst.get(), 100, 50, 255, false, 2, q, -1, -1, 0, 0, 10000, 0, 0, 40, 20);
  EXPECT_EQ(q, (TIEQuadCoords{80, 40, 120, 40, 120, 60, 80, 60}));
  // The card starts at (80, 40), so (100, 50) shows its pixel (20, 10).
  EXPECT_EQ(dst->GetPixels_ie24RGB(100, 50), src->GetPixels_ie24RGB(20, 10));
  // No specular range: nothing below the card.
  for (int32_t y = 61; y < 100; ++y)
    EXPECT_EQ(dst->GetPixels_ie24RGB(100, y), (TRGB{0, 0, 0})) << y;
  // Mode 0 only computes.
  auto untouched = filtertest::Flat24(200, 100, TRGB{0, 0, 0});
  TIEQuadCoords q0;
  _IEProjectDraw(src.get(), untouched.get(), 100, 50, 255, false, 0, q0, -1, -1, 0, 0, 10000, 0, 0, 40, 20);
  EXPECT_EQ(q0, q);
  EXPECT_EQ(untouched->GetPixels_ie24RGB(100, 50), (TRGB{0, 0, 0}));
}

TEST(ProjectDraw, SpecularRangeDrawsTheMirrorBelow) {
  auto src = filtertest::Flat24(40, 20, TRGB{200, 200, 200});
  auto dst = filtertest::Flat24(200, 100, TRGB{0, 0, 0});
  TIEQuadCoords q;
  // The range 0 to 255 turns the mirror on. The card is centred on row 40 and 20 high, so its
  // lower edge q.y3 is 50 and the probes below read rows 51 and 68.
  _IEProjectDraw(src.get(), dst.get(), 100, 40, 255, true, 2, q, 0, 255, 0, 0, 10000, 0, 0, 40, 20);
  // Under the card the mirror fades out toward its far bottom.
  const uint8_t near = dst->GetPixels_ie24RGB(100, q.y3 + 1).g,
                far = dst->GetPixels_ie24RGB(100, q.y3 + 18).g;
  EXPECT_GT(near, far);
  EXPECT_GT(near, 100);
}

// A corner at or behind the eye has no picture: the old projection divided by zero or flipped
// the card through the eye.
TEST(ProjectDraw, CornerBehindTheEyeDrawsNothing) {
  struct Case {
    double rotateY, depth;
  };
  // Depth 0 puts the card at the eye and -10 behind it. In the second case the card is 200 wide
  // and turned by 60 degrees, so one side comes 100 * sin 60 = 86.6 nearer, more than the depth of
  // 50.
  for (Case c : {Case{0, 0}, Case{60, 50}, Case{0, -10}}) {
    auto src = Noise24(200, 40);
    auto dst = filtertest::Flat24(300, 200, TRGB{4, 5, 6});
    const auto before = PixelBytes(*dst);
    // Starting from ones shows that the corners are really reset to zero, not merely left alone.
    TIEQuadCoords q{1, 1, 1, 1, 1, 1, 1, 1};
    _IEProjectDraw(src.get(), dst.get(), 150, 100, 255, false, 2, q, 0, 255, 0, c.rotateY, c.depth, 0, 0, 200,
                   40);
    EXPECT_EQ(PixelBytes(*dst), before) << c.rotateY << " " << c.depth;
    EXPECT_EQ(q, TIEQuadCoords{}) << c.rotateY << " " << c.depth;
  }
}

TEST(Merge, PercentKeepsImageOrTakesStretchedSource) {
  auto src = Noise24(100, 100);
  auto image = Noise24(400, 200, 8);
  TIEBitmap original(image.get());
  // The percentage is the share of the old image: 100 keeps it, 0 replaces it. The merge writes in
  // place, so the call that changes nothing has to come first.
  _IEMerge(image.get(), src.get(), 100, 0, 0, 400, 200, nullptr, nullptr);
  EXPECT_EQ(PixelBytes(*image), PixelBytes(original));
  _IEMerge(image.get(), src.get(), 0, 0, 0, 400, 200, nullptr, nullptr);
  // Each source pixel covers 4 x 2 image pixels. Steps of 9 and 7 are no multiples of these, so
  // the samples fall on all positions within such a block.
  for (int32_t y = 0; y < 200; y += 7)
    for (int32_t x = 0; x < 400; x += 9)
      ASSERT_EQ(image->GetPixels_ie24RGB(x, y), src->GetPixels_ie24RGB(x / 4, y / 2)) << x << "," << y;
}

TEST(Merge, HalfRoundsHalvesToEven) {
  struct Case {
    uint8_t Old, Src;
    int32_t pcf;
    uint8_t Want;
  };
  // pcf weighs the old value: 100 * 0.25 + 200 * 0.75 = 175. The halves are 0.5, which goes to 0,
  // and 1.5, which goes to 2; rounding up would give 1 for the first. The last case must not run
  // over 255.
  for (Case c : {Case{1, 0, 50, 0}, Case{3, 0, 50, 2}, Case{10, 20, 50, 15}, Case{100, 200, 25, 175},
                 Case{255, 255, 50, 255}}) {
    auto image = filtertest::Flat24(3, 2, TRGB{c.Old, c.Old, c.Old});
    auto src = filtertest::Flat24(3, 2, TRGB{c.Src, c.Src, c.Src});
    _IEMerge(image.get(), src.get(), c.pcf, 0, 0, 3, 2, nullptr, nullptr);
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 1).r, c.Want) << int(c.Old) << " " << int(c.Src) << " " << c.pcf;
  }
}

TEST(Merge, MaskTakesSourceWhereWhite) {
  auto image = filtertest::Flat24(3, 1, TRGB{0, 0, 0});
  auto src = filtertest::Flat24(3, 1, TRGB{200, 200, 200});
  TIEBitmap mask(3, 1, ie8g);
  auto* m = static_cast<uint8_t*>(mask.GetScanLine(0));
  m[0] = 0;
  m[1] = 128;
  m[2] = 255;
  _IEMergeWithMask(image.get(), src.get(), &mask, 0, 0, 3, 1);
  EXPECT_EQ(image->GetPixels_ie24RGB(0, 0).g, 0);
  EXPECT_EQ(image->GetPixels_ie24RGB(1, 0).g, 100); // 200 x 128 / 255 = 100.39
  EXPECT_EQ(image->GetPixels_ie24RGB(2, 0).g, 200);
  // Sizes that differ change nothing.
  auto small = filtertest::Flat24(2, 1, TRGB{50, 50, 50});
  _IEMergeWithMask(image.get(), small.get(), &mask, 0, 0, 3, 1);
  EXPECT_EQ(image->GetPixels_ie24RGB(0, 0).g, 0);
}

TEST(PaintMark, FrequencySpacesTheDots) {
  struct Case {
    int32_t Frequency, Step;
  };
  const TRGB red{0, 0, 255};
  // Frequency counts the pixels left free between dots, so the step is one more: frequency 2 puts
  // dots in columns 1, 4 and 7.
  for (Case c : {Case{0, 1}, Case{2, 3}, Case{4, 5}}) {
    auto b = filtertest::Flat24(10, 8, TRGB{0, 0, 0});
    _IEPaintMark(b.get(), 1, 1, 10, 8, red, c.Frequency, nullptr, nullptr);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        // The grid starts at the corner (1, 1) of the rectangle, not at that of the bitmap, so row
        // 0 and column 0 stay black.
        const bool dot = x >= 1 && y >= 1 && (x - 1) % c.Step == 0 && (y - 1) % c.Step == 0;
        EXPECT_EQ(b->GetPixels_ie24RGB(x, y) == red, dot) << c.Frequency << ": " << x << "," << y;
      }
  }
}

TEST(PenSpot, PaintsOnlyNearTheBackground) {
  // A white page with dark text pixels.
  auto page = pixtest::RgbBitmap(21, 21, [](int32_t x, int32_t y) {
    return (x + y) % 3 == 0 ? TRGB{20, 20, 20} : TRGB{250, 245, 255};
  });
  TIEBitmap original(page.get());
  const TColor yellow = 0x00FFFF, white = 0xFFFFFF;
  // The page colour is off white by at most 10 in a channel, which a tolerance of 50 accepts; the
  // text at 20 is far outside it.
  _IEPaintPenSpot(page.get(), 10, 10, 8, yellow, white, 50);
  int32_t painted = 0;
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 21; ++x) {
      const TRGB was = original.GetPixels_ie24RGB(x, y), now = page->GetPixels_ie24RGB(x, y);
      if (was.r == 20) {
        EXPECT_EQ(now, was) << x << "," << y;
      }
      if (!(now == was)) {
        EXPECT_EQ(now, (TRGB{0, 255, 255}));
        // The spot has size 8, so 5 pixels from the centre is half of it and one to spare.
        EXPECT_LE((x - 10) * (x - 10) + (y - 10) * (y - 10), 5 * 5) << x << "," << y;
        ++painted;
      }
    }
  // Without this check a call that paints nothing would pass the loop above.
  EXPECT_GT(painted, 0);
  // Tolerance 0: only exact white; the off-white page stays. A centre outside: nothing.
  TIEBitmap again(&original);
  _IEPaintPenSpot(&again, 10, 10, 8, yellow, white, 0);
  // The page has columns 0 to 20, so a centre at 21 is just outside, and even a tolerance of 255
  // must paint nothing.
  _IEPaintPenSpot(&again, 21, 10, 8, yellow, 0xFFF5FA, 255);
  EXPECT_EQ(PixelBytes(again), PixelBytes(original));
}

} // namespace

namespace {

// Bands of rows on several threads (memory) and one row at a time (a file-stored image) give
// the same picture.
TEST(WarpBands, ThreadedAndFileStoredAgree) {
  struct Case {
    const char* Name;
    // Run draws into the bitmap it is given, so the memory and the file picture go through the
    // very same call.
    std::function<void(TIEBitmap&)> Run;
  };
  auto src = Noise24(90, 70, 21);
  const std::vector<Case> cases = {
      {"wave",
       [](TIEBitmap& b) {
         TProgressRec rec;
         _IEWave(&b, 5, 9, rec, false, 20);
       }},
      {"perspective",
       [&](TIEBitmap& b) {
         _IEPerspectiveDraw(src.get(), &b, 30, 20, 380, 5, 360, 290, 10, 270, 200, false, -1, -1);
       }},
      {"radial",
       [](TIEBitmap& b) {
         _IERadialStretch(&b, nullptr, nullptr, 0.1, 0, 0, 1, 0, 0.2, 0, 1, 0, 0, 0, 1.3);
       }},
      {"reflection", [](TIEBitmap& b) { _IEReflection(&b, 10, 240, nullptr, nullptr, 70); }},
      {"lens",
       [](TIEBitmap& b) {
         TProgressRec rec;
         _IELens(&b, 200, 150, rec, 181, 121, 1.7);
       }},
      {"specular",
       [&](TIEBitmap& b) {
         // The first two corners are the lower ones here, so the source is drawn upside down,
         // merged by alpha and with an alpha range.
         _IEPerspectiveDraw(src.get(), &b, 30, 290, 380, 270, 360, 10, 10, 20, 255, true, 0, 200);
       }},
  };
  // It needs a name to live until the test ends; a temporary would be gone before the first case.
  const filtertest::TWorkers workers(4);
  for (const Case& c : cases) {
    // The same seed each time gives every case the same fresh picture, so no case builds on the
    // result of another.
    auto mem = Noise24(400, 300, 5);
    TIEBitmap file;
    file.SetMinFileSize(0);
    file.SetLocation(ieFile);
    file.Assign(mem.get());
    // If the picture had stayed in memory, both runs would take the same path and their agreement
    // would show nothing.
    ASSERT_EQ(file.Location(), ieFile);
    c.Run(*mem);
    c.Run(file);
    // The move back to memory comes after Run, so that the operation itself still works on the
    // file.
    file.SetLocation(ieMemory);
    EXPECT_EQ(PixelBytes(*mem), PixelBytes(file)) << c.Name;
    EXPECT_EQ(pixtest::RgbaBytes(*mem), pixtest::RgbaBytes(file)) << c.Name;
  }
}

} // namespace
