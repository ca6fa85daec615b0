// TIEBitmap geometry and fills: canvas resize with alignment, moving regions, crops, resampling,
// rotation and flips through the engines, fills and gradients.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_storage_limits.h"
#include "bitmap_test_support.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/alpha_rect.h"
#include "support/raised_message.h"

namespace {

using pixtest::RaisedMessage;

// Adds nothing to BitmapTest beyond a suite name of its own. A typical test paints an image whose
// pixel values encode their coordinates, runs one operation, and then works out with plain
// arithmetic which source pixel each result pixel should show. Expected values are computed from
// coordinates or from a copy or byte snapshot taken before the operation, because the bitmap
// itself is changed in place. Where an operation must do nothing or fail, the snapshot is compared
// whole and OnChanged calls may be counted.
class Geometry : public BitmapTest {};

// The initialiser order is blue, green, red, as the clRed checks further down show (0, 0, 255).
// Pixel (2, 1) gives blue 15, green 15 and red 103. The casts wrap modulo 256 on larger images,
// for example 39 * 7 + 29 = 302 becomes 46, which does no harm because the tests compute their
// expectations with this same function.
TRGB PatternRGB(int32_t x, int32_t y) {
  return TRGB{uint8_t(x * 7 + y), uint8_t(y * 13 + x), uint8_t((x ^ y) + 100)};
}

// An ie24RGB image whose every pixel tells its position, and an alpha that does too.
void MakePattern(TIEBitmap& b, int32_t w, int32_t h, bool alpha) {
  // ASSERT macros need a function returning void, and a failure here leaves only this helper, not
  // the test that called it.
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixels_ie24RGB(x, y, PatternRGB(x, y));
  // Alpha is touched only on request, so that an image made without it has no alpha channel and
  // tests can check whether an operation creates one. Values start at 10, which keeps them apart
  // from a fully transparent 0; the largest image used, 40 x 30, reaches 10 + 39 + 87 = 136.
  if (alpha)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        b.SetAlpha(x, y, uint8_t(10 + x + 3 * y));
}

// Gives 1 + x + 16 * y, so pixels are distinct while the width is at most 16. Pixel (0, 0) is 1
// and not 0, which leaves 0 free to serve as a recognisable fill value.
void MakeGrayPattern(TIEBitmap& b, int32_t w, int32_t h) {
  ASSERT_TRUE(b.Allocate(w, h, ie8g));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixels_ie8(x, y, uint8_t(1 + x + 16 * y));
}

// ---- Resize ----

TEST_F(Geometry, ResizeWithTransparentBackgroundMakesCentredTransparentBorders) {
  TIEBitmap b;
  MakePattern(b, 20, 6, false);
  // Ten extra columns centred means five on each side. The clNone background makes the operation
  // create an alpha channel, with 0 in the border even though 255 is passed as the fill alpha, and
  // 255 over the old opaque image.
  b.Resize(b.Width() + 10, b.Height(), clNone, 255, iehCenter, ievTop);
  ASSERT_EQ(b.Width(), 30);
  ASSERT_EQ(b.Height(), 6);
  ASSERT_TRUE(b.HasAlphaChannel());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const bool border = x < 5 || x >= 25;
      EXPECT_EQ(b.GetAlpha(x, y), border ? 0 : 255) << x << "," << y;
      if (!border) {
        EXPECT_EQ(b.GetPixels_ie24RGB(x, y), PatternRGB(x - 5, y)) << x << "," << y;
      }
    }
}

TEST_F(Geometry, ShrinkingCentredKeepsTheMiddleColumns) {
  TIEBitmap b;
  MakePattern(b, 20, 4, false);
  // Removing four columns centred takes two from each side, so new column x shows old column x +
  // 2. A shrink uncovers no background, hence no alpha channel is expected afterwards.
  b.Resize(b.Width() - 4, b.Height(), 0, 255, iehCenter, ievTop);
  ASSERT_EQ(b.Width(), 16);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), PatternRGB(x + 2, y));
  EXPECT_FALSE(b.HasAlphaChannel());
}

// Every alignment, growing and shrinking, against a plain placement: new pixel (x, y) shows old
// pixel (x - ox, y - oy), or the background (alpha FillAlpha) where there is none.
TEST_F(Geometry, ResizeAlignmentsMatchAPlainPlacement) {
  struct Case {
    int32_t nw, nh;
  };
  // Starting from 8 x 6: grow both, shrink both, the two mixtures, then one side unchanged at a
  // time. The odd differences matter, since they show which side gets the extra pixel when
  // centring.
  const Case sizes[] = {{13, 9}, {5, 3}, {13, 3}, {5, 9}, {8, 9}, {12, 6}};
  for (const Case& c : sizes)
    for (int ha = 0; ha < 3; ++ha)
      for (int va = 0; va < 3; ++va) {
        TIEBitmap b;
        MakeGrayPattern(b, 8, 6);
        // Alpha runs from 200 to 212, so the fill alpha of 77 can't be mistaken for image content.
        // The same holds for background 250 against pixel values of at most 88.
        for (int32_t y = 0; y < 6; ++y)
          for (int32_t x = 0; x < 8; ++x)
            b.SetAlpha(x, y, uint8_t(200 + x + y));
        b.Resize(c.nw, c.nh, 250.0, 77, TIEHAlign(ha), TIEVAlign(va));
        // Position of the old image inside the new one along one axis; a is 0 for the near edge, 1
        // for centre, 2 for the far edge. Growing 8 to 13 centred gives 2, leaving 3 on the far
        // side. Shrinking 8 to 5 centred gives -1, so one column goes on the left and two on the
        // right.
        auto offset = [](int32_t oldS, int32_t newS, int a) {
          if (a == 0) return 0;
          if (newS >= oldS) return a == 1 ? (newS - oldS) / 2 : newS - oldS;
          return a == 1 ? -((oldS - newS) / 2) : -(oldS - newS);
        };
        const int32_t ox = offset(8, c.nw, ha), oy = offset(6, c.nh, va);
        ASSERT_EQ(b.Width(), c.nw);
        ASSERT_EQ(b.Height(), c.nh);
        for (int32_t y = 0; y < c.nh; ++y)
          for (int32_t x = 0; x < c.nw; ++x) {
            const int32_t sx = x - ox, sy = y - oy;
            // A negative offset makes sx start above 0, so this one test covers cutting as well as
            // growing.
            const bool inside = sx >= 0 && sx < 8 && sy >= 0 && sy < 6;
            EXPECT_EQ(b.GetPixels_ie8(x, y), inside ? 1 + sx + 16 * sy : 250)
                << c.nw << "x" << c.nh << " align " << ha << "," << va << " at " << x << "," << y;
            EXPECT_EQ(b.GetAlpha(x, y), inside ? 200 + sx + sy : 77)
                << c.nw << "x" << c.nh << " align " << ha << "," << va << " at " << x << "," << y;
          }
      }
}

// A shrink in both directions is a crop of the aligned part: in every format and storage it
// equals the plain crop of the same rectangle, alpha channel, palette and storage kept.
TEST_F(Geometry, ShrinkingEqualsACropOfTheAlignedPart) {
  const TIEPixelFormat formats[] = {ie1g, ie8g, ie8p, ie24RGB, ie48RGB, ieCMYK};
  const TIELocation places[] = {ieMemory, ieFile, ieTBitmap};
  for (TIEPixelFormat pf : formats)
    for (TIELocation place : places)
      for (bool alpha : {false, true}) {
        // The ieTBitmap storage is exercised with ie24RGB only; the other formats run in memory
        // and file storage.
        if (place == ieTBitmap && pf != ie24RGB) continue;
        TIEBitmap b(23, 9, pf);
        FillPattern(b, 3);
        // Gives palette entries recognisable colours, so that the check of entry 200 at the end
        // can tell a kept palette from a rebuilt one.
        if (pf == ie8p)
          for (int32_t i = 0; i < 256; ++i)
            b.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 7});
        if (alpha)
          for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 23; ++x)
              b.SetAlpha(x, y, uint8_t(x * 9 + y));
        // The size threshold is lowered before the location is set. The assertion after the move
        // makes sure the case really runs in the storage it names.
        if (place == ieFile) b.SetMinFileSize(1);
        b.SetLocation(place);
        ASSERT_EQ(b.Location(), place);
        // Copied after format, alpha and location are all in place, so the reference differs from
        // b only in which operation is applied to it.
        TIEBitmap want(&b);
        // Crop corners are inclusive. Cutting 23 columns to 14 removes 9, of which 9 / 2 = 4 go on
        // the left, so columns 4 to 17 stay; bottom alignment takes all 3 surplus rows off the
        // top, so rows 3 to 8 stay.
        want.Crop(4, 3, 17, 8, clBlack); // 14 x 6, centred across and at the bottom
        b.Resize(14, 6, 0.0, 255, iehCenter, ievBottom);
        const std::string what =
            std::to_string(pf) + " " + std::to_string(place) + " " + std::to_string(alpha);
        ASSERT_EQ(b.Width(), 14) << what;
        ASSERT_EQ(b.Height(), 6) << what;
        EXPECT_EQ(b.PixelFormat(), pf) << what;
        EXPECT_EQ(b.Location(), place) << what;
        EXPECT_EQ(b.HasAlphaChannel(), alpha) << what;
        for (int32_t y = 0; y < 6; ++y)
          for (int32_t x = 0; x < 14; ++x) {
            EXPECT_EQ(b.GetPixels(x, y), want.GetPixels(x, y)) << what << " at " << x << "," << y;
            if (alpha) {
              EXPECT_EQ(b.GetAlpha(x, y), want.GetAlpha(x, y)) << what << " at " << x << "," << y;
            }
          }
        if (pf == ie8p) {
          EXPECT_EQ(b.GetPalette(200), (TRGB{200, 55, 7})) << what;
        }
      }
}

// A shrink whose new storage cannot be had says so and leaves the image and its alpha as they were.
TEST_F(Geometry, AShrinkWithoutMemoryLosesNothing) {
  TIEBitmap b;
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  MakePattern(b, 40, 30, true);
  // Both snapshots must be taken before the failing call, and the limits below come after them so
  // that building the source image isn't affected.
  const std::vector<uint8_t> pixels = PixelBytes(b), alpha = PixelBytes(*b.AlphaChannel());
  // Fragmented and on-disk storage are switched off first, otherwise the bitmap could find another
  // way to hold the new image and the block limit alone would not make the resize fail.
  IEGlobalSettings()->SetAutoFragmentBitmap(false);
  IEGlobalSettings()->SetAutoLocateOnDisk(false);
  IESetBitmapMaxBlockSize(64);
  EXPECT_EQ(RaisedMessage([&] { b.Resize(20, 10, 0, 255, iehCenter, ievCenter); }), "Bitmap is unavailable");
  // The limit isn't tied to one bitmap, so it is put back to 0 as soon as the failing call is
  // over, before anything else allocates.
  IESetBitmapMaxBlockSize(0);
  ASSERT_EQ(b.Width(), 40);
  ASSERT_EQ(b.Height(), 30);
  EXPECT_EQ(PixelBytes(b), pixels);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(PixelBytes(*b.AlphaChannel()), alpha);
}

TEST_F(Geometry, ResizeRefusesNegativeSizesAndLosesNothing) {
  TIEBitmap b;
  MakePattern(b, 6, 5, false);
  const std::vector<uint8_t> before = PixelBytes(b);
  EXPECT_EQ(RaisedMessage([&] { b.Resize(-1, 10, 0, 255, iehLeft, ievTop); }), "Invalid size");
  // Cutting more than the image away on one side leaves a negative size: refused before the
  // image is cleared.
  EXPECT_EQ(RaisedMessage([&] { b.Resize(-10, 0, 0, 0, 0.0, 255); }), "Invalid size");
  EXPECT_EQ(b.Width(), 6);
  // Compares the full bytes after both refused calls, so a resize that cleared or partly moved the
  // pixels before raising would be caught here.
  EXPECT_EQ(PixelBytes(b), before);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST_F(Geometry, ResizeBySidesAddsAndCuts) {
  TIEBitmap b;
  MakeGrayPattern(b, 8, 6);
  // The four amounts are left, top, right, bottom; positive adds, negative cuts. Width becomes 8 +
  // 2 - 3 = 7 and height 6 - 1 + 4 = 9.
  b.Resize(2, -1, -3, 4, 9.0, 255); // two columns on the left, one row off the top, ...
  ASSERT_EQ(b.Width(), 7);
  ASSERT_EQ(b.Height(), 9);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const int32_t sx = x - 2, sy = y + 1;
      // sx stops at 5 because the last three columns are cut away. sy needs no lower bound, as it
      // starts at 1. Background 9 never occurs in the pattern, whose rows run from 1 + 16 * y to 8
      // + 16 * y.
      const bool inside = sx >= 0 && sx < 5 && sy < 6;
      EXPECT_EQ(b.GetPixels_ie8(x, y), inside ? 1 + sx + 16 * sy : 9) << x << "," << y;
    }
  // Everything cut away on the left: only background is left.
  TIEBitmap c;
  MakePattern(c, 10, 4, false);
  // Only the resulting size has to be valid: 10 - 10 + 20 = 20 columns is accepted although no old
  // column survives.
  c.Resize(-c.Width(), 0, 20, 0, double(clRed), 255);
  ASSERT_EQ(c.Width(), 20);
  ASSERT_EQ(c.Height(), 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 20; ++x)
      EXPECT_EQ(c.GetPixels_ie24RGB(x, y), (TRGB{0, 0, 255}));
}

TEST_F(Geometry, FileStoredImagesResizeAlike) {
  // The default has to be set before the bitmap is declared; the location assertion below confirms
  // that the pixels ended up in a file.
  IEGlobalSettings()->SetDefMinFileSize(0);
  TIEBitmap b;
  MakePattern(b, 20, 6, true);
  ASSERT_EQ(b.Location(), ieFile);
  // Right alignment puts the 10 new columns on the left, and centring puts (10 - 6) / 2 = 2 rows
  // above the image.
  b.Resize(30, 10, double(clBlue), 40, iehRight, ievCenter);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const int32_t sx = x - 10, sy = y - 2;
      // No upper bound on sx is needed: the right-aligned image reaches the last column, where sx
      // is 19.
      const bool inside = sx >= 0 && sy >= 0 && sy < 6;
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), (inside ? PatternRGB(sx, sy) : TRGB{255, 0, 0})) << x << "," << y;
      EXPECT_EQ(b.GetAlpha(x, y), inside ? 10 + sx + 3 * sy : 40) << x << "," << y;
    }
}

// ---- MoveRegion ----

TEST_F(Geometry, MoveRegionHandlesOverlapsAndTheImageEdge) {
  TIEBitmap b;
  MakeGrayPattern(b, 10, 4);
  // Columns 2 to 7 and rows 0 to 3, corners included, move by (+2, +1). The destination would
  // reach row 4, which the image lacks, so the last source row is dropped.
  b.MoveRegion(2, 0, 7, 3, 4, 1, 0.0, true); // overlapping source and destination
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      int32_t expect = 1 + x + 16 * y;
      if (x >= 2 && x <= 7) expect = 0; // filled source
      // Must come after the fill rule, because the moved pixels win where source and destination
      // overlap. Pixel (5, 2) is in both and shows old (3, 1), value 20, while (5, 0) is only in
      // the source and becomes 0.
      if (x >= 4 && y >= 1) expect = 1 + (x - 2) + 16 * (y - 1);
      EXPECT_EQ(b.GetPixels_ie8(x, y), expect) << x << "," << y;
    }
  // A region reaching past the left edge: its inside part keeps its place relative to the
  // region's corner.
  TIEBitmap c;
  MakeGrayPattern(c, 10, 2);
  // The region's corner at -3 goes to 5, so column 0 lands on 8 and column 1 on 9, while column 2
  // would land on 10 and is lost. The final false leaves the source unfilled.
  c.MoveRegion(-3, 0, 2, 1, 5, 0, 0.0, false);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const int32_t expect = x >= 8 ? 1 + (x - 8) + 16 * y : 1 + x + 16 * y;
      EXPECT_EQ(c.GetPixels_ie8(x, y), expect) << x << "," << y;
    }
}

// ---- Crop ----

TEST_F(Geometry, CropOutsideTheImageMakesAFrameOfTheFillColour) {
  TIEBitmap b;
  MakePattern(b, 12, 7, true);
  // With inclusive corners, columns -10 to 21 make 32 and rows -10 to 16 make 27, a frame of ten
  // pixels on every side.
  b.Crop(-10, -10, b.Width() + 9, b.Height() + 9, clRed);
  ASSERT_EQ(b.Width(), 32);
  ASSERT_EQ(b.Height(), 27);
  for (int32_t y = 0; y < 27; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 10 && x < 22 && y >= 10 && y < 17;
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), (inside ? PatternRGB(x - 10, y - 10) : TRGB{0, 0, 255}))
          << x << "," << y;
      // A solid fill colour makes the frame opaque in an existing alpha channel.
      EXPECT_EQ(b.GetAlpha(x, y), inside ? 10 + (x - 10) + 3 * (y - 10) : 255) << x << "," << y;
    }
}

TEST_F(Geometry, CropWithTransparentFillLeavesZerosAndAlphaZeroOutside) {
  for (bool hadAlpha : {true, false}) {
    TIEBitmap b;
    MakePattern(b, 6, 5, hadAlpha);
    // Columns -2 to 7 and rows 1 to 3 give 10 x 3, with the six image columns at 2 to 7. The top
    // row is cut, hence y + 1 below.
    b.Crop(-2, 1, 7, 3, clNone);
    ASSERT_EQ(b.Width(), 10);
    ASSERT_EQ(b.Height(), 3);
    ASSERT_TRUE(b.HasAlphaChannel());
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const bool inside = x >= 2 && x < 8;
        EXPECT_EQ(b.GetPixels_ie24RGB(x, y), (inside ? PatternRGB(x - 2, y + 1) : TRGB{0, 0, 0}))
            << x << "," << y;
        // An image that had no alpha gets a channel in which its own pixels are opaque, so both
        // runs end with one.
        const int expectAlpha = !inside ? 0 : hadAlpha ? 10 + (x - 2) + 3 * (y + 1) : 255;
        EXPECT_EQ(b.GetAlpha(x, y), expectAlpha) << hadAlpha << " " << x << "," << y;
      }
  }
}

TEST_F(Geometry, CropInsideKeepsPaletteAndBits) {
  TIEBitmap p(9, 4, ie8p);
  for (int32_t i = 0; i < 256; ++i)
    p.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 7});
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x)
      p.SetPixels_ie8(x, y, uint8_t(x * 20 + y));
  // Inclusive corners again: columns 3 to 7 and rows 1 to 2 leave 5 x 2. The indices move but the
  // palette must stay as it is, since they still refer to it.
  p.Crop(3, 1, 7, 2);
  ASSERT_EQ(p.Width(), 5);
  ASSERT_EQ(p.Height(), 2);
  EXPECT_EQ(p.GetPixels_ie8(0, 0), 3 * 20 + 1);
  EXPECT_EQ(p.GetPalette(200), (TRGB{200, 55, 7}));

  TIEBitmap g(21, 3, ie1g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 21; ++x)
      g.SetPixels_ie1g(x, y, (x * 3 + y) % 5 == 0);
  // Starting at column 5, not a multiple of 8, means one-bit pixels can't be taken over as whole
  // bytes and have to be shifted.
  g.Crop(5, 0, 17, 2);
  ASSERT_EQ(g.Width(), 13);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 13; ++x)
      EXPECT_EQ(g.GetPixels_ie1g(x, y), ((x + 5) * 3 + y) % 5 == 0) << x;
}

TEST_F(Geometry, CropOfTheWholeImageOrAnInvertedRectangleDoesNothing) {
  TIEBitmap b;
  MakePattern(b, 6, 5, false);
  int changes = 0;
  // Attached after the pattern is painted, so that only the crops can raise the count.
  b.OnChanged = [&](TObject*) { ++changes; };
  const std::vector<uint8_t> before = PixelBytes(b);
  // The first call names the full 6 x 5 image with inclusive corners; the next two have left
  // beyond right and top beyond bottom.
  b.Crop(0, 0, 5, 4, clRed);
  b.Crop(4, 0, 3, 4, clRed);
  b.Crop(0, 3, 5, 2, clRed);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(PixelBytes(b), before);
}

TEST_F(Geometry, RotatedPerspectiveCropsAndJoinsReachTheirEngines) {
  TIEBitmap b;
  MakePattern(b, 6, 5, false);
  const TRGB inner = b.GetPixels_ie24RGB(1, 1);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.Crop(TRect{1, 1, 4, 3}, 0.0, ierBilinear);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), inner);
  EXPECT_GT(changes, 0);

  TIEBitmap q;
  MakePattern(q, 6, 5, false);
  const TRGB corner = q.GetPixels_ie24RGB(0, 0);
  // Here the points bound the area, so 0 to 4 gives a width of 4, whereas the inclusive TRect
  // above needs 1 to 4 for the same width.
  q.Crop(std::vector<TDPoint>{{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  EXPECT_EQ(q.Width(), 4);
  EXPECT_EQ(q.GetPixels_ie24RGB(0, 0), corner);
  // A quadrilateral that gives no picture changes nothing.
  const std::vector<uint8_t> before = PixelBytes(q);
  q.Crop(std::vector<TDPoint>{{0, 0}, {4, 0}, {4, 4}});
  EXPECT_EQ(PixelBytes(q), before);

  // Null sources are the bitmap itself.
  TIEBitmap j;
  MakePattern(j, 6, 5, false);
  EXPECT_EQ(j.JoinBitmaps(nullptr, nullptr, false, clWhite, false, 0.99, 1.0), 0);
  EXPECT_EQ(j.Width(), 12);
  // The join is side by side, so column 6 begins the second copy and equals column 0.
  EXPECT_EQ(j.GetPixels_ie24RGB(6, 2), j.GetPixels_ie24RGB(0, 2));
}

TEST_F(Geometry, CropAlphaKeepsTheBoxOfVisiblePixels) {
  // Visible pixels at (2, 1) and (4, 3) only: the box is 2..4 by 1..3, corners included.
  TIEBitmap b;
  MakePattern(b, 7, 5, false);
  // The image was made without alpha; asking for the channel provides one, which is cleared before
  // two pixels are made visible.
  b.AlphaChannel()->Fill(0);
  // An alpha as low as 10 counts as visible: anything above 0 extends the box.
  b.SetAlpha(2, 1, 10);
  b.SetAlpha(4, 3, 200);
  const TRGB corner = b.GetPixels_ie24RGB(2, 1);
  EXPECT_EQ(_IEGetNonTransparentRect(&b), (TRect{2, 1, 4, 3}));
  ASSERT_TRUE(b.CropAlpha());
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), corner);
  EXPECT_EQ(b.GetAlpha(2, 2), 200);

  TIEBitmap clear;
  MakePattern(clear, 4, 4, false);
  clear.AlphaChannel()->Fill(0);
  const std::vector<uint8_t> before = PixelBytes(clear);
  // With nothing visible the result is an inverted rectangle: left and top are the width and
  // height, right and bottom are -1. A caller must check for that before using it as a crop area.
  EXPECT_EQ(_IEGetNonTransparentRect(&clear), (TRect{4, 4, -1, -1}));
  EXPECT_FALSE(clear.CropAlpha()); // nothing shows: nothing changes
  EXPECT_EQ(PixelBytes(clear), before);

  TIEBitmap opaque;
  MakePattern(opaque, 5, 3, false);
  // Without transparent pixels the box is the whole image, and CropAlpha reports success even
  // though the size stays the same.
  EXPECT_EQ(_IEGetNonTransparentRect(&opaque), (TRect{0, 0, 4, 2}));
  EXPECT_TRUE(opaque.CropAlpha());
  EXPECT_EQ(opaque.Width(), 5);
}

// ---- Resample, rotate, flip ----

TEST_F(Geometry, ResampleShrinkOnlyChangesNothingButNotifies) {
  TIEBitmap b;
  MakePattern(b, 8, 6, false);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  const std::vector<uint8_t> before = PixelBytes(b);
  // The last flag permits only shrinking, so a request for twice the size leaves the pixels alone
  // yet still raises OnChanged once.
  b.Resample(16, 12, rfLanczos3, false, true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(PixelBytes(b), before);
  b.Resample(0.0, rfNone); // no scale: nothing at all
  EXPECT_EQ(changes, 1);
}

TEST_F(Geometry, ResampleGoesThroughTheEngineWithItsAlpha) {
  TIEBitmap b;
  MakePattern(b, 8, 6, true);
  b.Resample(0.5, rfNone);
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 3);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->Width(), 4);
  // Nearest stretch by 2: every other pixel.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), PatternRGB(2 * x, 2 * y)) << x << "," << y;
      // Source row 2 * y contributes 3 * 2 * y, hence the 6. Result (3, 2) comes from source (6,
      // 4) with alpha 10 + 6 + 12 = 28.
      EXPECT_EQ(b.GetAlpha(x, y), 10 + 2 * x + 6 * y) << x << "," << y;
    }
  // The image is 4 x 3 by now, so height 6 gives width 6 * 4 / 3 = 8.
  b.Resample(-1, 6, rfNone, false, false); // width from the aspect ratio
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(b.Height(), 6);
}

TEST_F(Geometry, QuarterTurnTurnsCounterClockwiseWithTheAlpha) {
  const TIEAntialiasMode modes[] = {ierNone, ierFast, ierBilinear};
  for (TIEAntialiasMode mode : modes) {
    TIEBitmap b;
    MakePattern(b, 7, 4, true);
    // A quarter turn maps pixels one to one, so the three modes must agree exactly, with no
    // blending. The top right source pixel (6, 0) arrives at (0, 0).
    b.Rotate(90, mode, clBlack);
    ASSERT_EQ(b.Width(), 4) << mode;
    ASSERT_EQ(b.Height(), 7) << mode;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        // result (x, y) = source (W - 1 - y, x)
        EXPECT_EQ(b.GetPixels_ie24RGB(x, y), PatternRGB(6 - y, x)) << mode << " " << x << "," << y;
        EXPECT_EQ(b.GetAlpha(x, y), 10 + (6 - y) + 3 * x) << mode << " " << x << "," << y;
      }
  }
}

// A bitmap that has handed out its drawing canvas keeps its pixels in the platform store: turning
// it swaps the sides of that store, and the canvas must then draw on the turned image.
TEST_F(Geometry, QuarterTurnOfABitmapWithACanvasKeepsItsPixelsAndDrawsAfter) {
  const TIEAntialiasMode modes[] = {ierNone, ierFast};
  for (TIEAntialiasMode mode : modes) {
    TIEBitmap b;
    MakePattern(b, 12, 26, false);
    // Requested before the turn for its effect on the storage, not just for the null check.
    ASSERT_NE(b.IECanvas(), nullptr);
    b.Rotate(90, mode, clBlack);
    ASSERT_EQ(b.Width(), 26) << mode;
    ASSERT_EQ(b.Height(), 12) << mode;
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 26; ++x)
        ASSERT_EQ(b.GetPixels_ie24RGB(x, y), PatternRGB(11 - y, x)) << mode << " " << x << "," << y;
    // Drawn only after the whole turned image has been compared, as it overwrites part of it.
    b.Rectangle(20, 8, 25, 11, clNone, 1, 255, clRed, 255);
    // Without a pen the filled area stops one pixel short of the right and bottom edges.
    EXPECT_EQ(b.GetPixels_ie24RGB(23, 9), (TRGB{0, 0, 255})) << mode;
    // Row 10 is the first one below the filled area and still shows the turned pattern, from
    // source (11 - 10, 23).
    EXPECT_EQ(b.GetPixels_ie24RGB(23, 10), PatternRGB(1, 23)) << mode;
    EXPECT_EQ(b.GetPixels_ie24RGB(2, 2), PatternRGB(9, 2)) << mode;
  }
}

TEST_F(Geometry, QuarterTurnOfOtherFormatsTakesTheirEngines) {
  const TIEPixelFormat formats[] = {ie1g, ie8g, ie16g, ie48RGB, ieCMYK, ie32RGB};
  for (TIEPixelFormat pf : formats) {
    TIEBitmap src(11, 6, pf);
    FillPattern(src, 5);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 11; ++x)
        src.SetAlpha(x, y, uint8_t(x * 20 + y));
    // Turning a copy keeps src as the reference to read expected pixels and alpha from, whatever
    // the format.
    TIEBitmap b(&src);
    b.Rotate(90, ierFast, clWhite);
    ASSERT_EQ(b.Width(), 6) << pf;
    ASSERT_EQ(b.Height(), 11) << pf;
    ASSERT_EQ(b.PixelFormat(), pf);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(b.GetPixels(x, y), src.GetPixels(10 - y, x)) << pf << " " << x << "," << y;
        EXPECT_EQ(b.GetAlpha(x, y), src.GetAlpha(10 - y, x)) << pf << " " << x << "," << y;
      }
  }
}

TEST_F(Geometry, RotationWithTransparentBackgroundUncoversTransparentCorners) {
  TIEBitmap b;
  MakePattern(b, 40, 20, false);
  // The corners uncovered by a 30 degree turn must be transparent, so a channel is created and has
  // to match the new, larger bitmap. The centre remains image and therefore opaque.
  b.Rotate(30, ierNone, clNone);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->Width(), b.Width());
  EXPECT_EQ(b.AlphaChannel()->Height(), b.Height());
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  EXPECT_EQ(b.GetAlpha(b.Width() - 1, b.Height() - 1), 0);
  EXPECT_EQ(b.GetAlpha(b.Width() / 2, b.Height() / 2), 255);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  // A turn by 0 degrees returns without a notification, unlike the shrink-only Resample.
  b.Rotate(0, ierFast, clNone);
  EXPECT_EQ(changes, 0);
}

TEST_F(Geometry, FlipTwiceIsTheIdentityAndFlipsTheAlphaToo) {
  for (TFlipDir dir : {fdHorizontal, fdVertical}) {
    TIEBitmap b;
    MakePattern(b, 9, 5, true);
    b.Flip(dir);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        // Only the axis of the flip is mirrored: in a 9 x 5 image column 0 shows column 8, or row
        // 0 shows row 4.
        const int32_t sx = dir == fdHorizontal ? 8 - x : x, sy = dir == fdVertical ? 4 - y : y;
        EXPECT_EQ(b.GetPixels_ie24RGB(x, y), PatternRGB(sx, sy));
        EXPECT_EQ(b.GetAlpha(x, y), 10 + sx + 3 * sy);
      }
    b.Flip(dir);
    TIEBitmap ref;
    MakePattern(ref, 9, 5, true);
    EXPECT_EQ(PixelBytes(b), PixelBytes(ref));
    EXPECT_EQ(PixelBytes(*b.AlphaChannel()), PixelBytes(*ref.AlphaChannel()));
  }
  TIEBitmap b;
  MakePattern(b, 3, 3, false);
  const std::vector<uint8_t> before = PixelBytes(b);
  // fdNone is a valid argument that leaves the pixels alone.
  b.Flip(fdNone);
  EXPECT_EQ(PixelBytes(b), before);
}

// ---- Fills ----

TEST_F(Geometry, FillSetsFullAsTheValueSays) {
  auto alpha = TIEBitmap::CreateAsAlphaChannel(5, 3, ieMemory);
  // Full is true only for the value meaning opaque: 255 in an 8-bit channel, so 254 already clears
  // it, and 1.0 in the float format below.
  alpha->Fill(255);
  EXPECT_TRUE(alpha->Full());
  alpha->Fill(254);
  EXPECT_FALSE(alpha->Full());

  TIEBitmap f(4, 2, ie32f);
  f.Fill(1.0);
  EXPECT_TRUE(f.Full());
  // Corners are inclusive, so columns 1 to 2 and rows 0 to 1 are written. 0.5 is reduced to 0,
  // while column 0 keeps its 1.0.
  f.FillRect(1, 0, 2, 1, 0.5); // the integer part only
  EXPECT_EQ(f.GetPixels_ie32f(1, 1), 0.0f);
  EXPECT_EQ(f.GetPixels_ie32f(0, 1), 1.0f);

  TIEBitmap g(13, 3, ie1g);
  // Any non-zero value sets a one-bit pixel. Width 13 also checks the bits in the partly used last
  // byte of a row.
  g.Fill(7);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 13; ++x)
      EXPECT_TRUE(g.GetPixels_ie1g(x, y));
}

TEST_F(Geometry, VerticalGradientOverRowsGivesEachRowItsIndex) {
  TIEBitmap b(3, 256, ie8g);
  // Both end rows are included, giving 255 steps for a range of 255, so row y gets exactly y.
  b.GradientFillRect(0, 0, 2, 255, 0, 255, gdVertical);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 3; ++x)
      ASSERT_EQ(b.GetPixels_ie8(x, y), y);
}

TEST_F(Geometry, OnePixelGradientWritesItsStartValue) {
  TIEBitmap g(4, 6, ie8g);
  g.Fill(9);
  // Start and end coincide along the gradient's direction, so there are no steps to divide by; the
  // start value is used for the whole strip.
  g.GradientFillRect(0, 2, 3, 2, 0, 200, gdVertical);   // one row high
  g.GradientFillRect(1, 4, 1, 5, 30, 60, gdHorizontal); // one column wide
  for (int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(g.GetPixels_ie8(x, 2), 0) << x;
  EXPECT_EQ(g.GetPixels_ie8(1, 4), 30);
  EXPECT_EQ(g.GetPixels_ie8(1, 5), 30);
  // The pixel beside the one-column strip keeps the earlier fill of 9.
  EXPECT_EQ(g.GetPixels_ie8(0, 4), 9);

  TIEBitmap c(5, 1, ie24RGB);
  c.GradientFill(double(RGBToTColor(10, 20, 30)), double(RGBToTColor(250, 0, 90)), gdVertical);
  for (int32_t x = 0; x < 5; ++x)
    EXPECT_EQ(c.GetPixels_ie24RGB(x, 0), (TRGB{30, 20, 10}));
}

TEST_F(Geometry, GradientsInterpolateByRoundedMulDivInEveryFormat) {
  // Green falls from 200 to 10 while red and blue rise, so interpolation is tested with negative
  // differences too.
  const TColor c0 = RGBToTColor(0, 200, 17), c1 = RGBToTColor(255, 10, 99);
  const TIEPixelFormat formats[] = {ie24RGB, ie32RGB, ie48RGB, ie8g, ie16g, ie32f, ie1g};
  for (TIEPixelFormat pf : formats) {
    TIEBitmap b(11, 2, pf);
    const bool colour = pf == ie24RGB || pf == ie32RGB || pf == ie48RGB;
    const double s = colour ? double(c0) : 3, e = colour ? double(c1) : 200;
    b.GradientFillRect(0, 0, 10, 1, s, e, gdHorizontal);
    for (int32_t x = 0; x < 11; ++x) {
      const TRGB got = b.GetPixels(x, 1);
      if (colour) {
        // Each channel is start plus x * difference / 10, rounded once. At x = 5 blue is 41 + 17 =
        // 58, green -95 + 200 = 105, and red 127.5 rounds to 128.
        const TRGB want{uint8_t(MulDiv(x, 99 - 17, 10) + 17), uint8_t(MulDiv(x, 10 - 200, 10) + 200),
                        uint8_t(MulDiv(x, 255, 10))};
        EXPECT_EQ(got, want) << pf << " " << x;
      } else if (pf == ie1g) {
        // The ramp from 3 to 200 never reaches 0, so every bit is set.
        EXPECT_TRUE(b.GetPixels_ie1g(x, 1)) << x;
      } else {
        // At x = 1 this is 19.7 rounded to 20, plus 3, giving 23. The float format is expected to
        // hold the same whole numbers, not the unrounded ramp.
        const int32_t v = MulDiv(x, 197, 10) + 3;
        if (pf == ie8g) {
          EXPECT_EQ(b.GetPixels_ie8(x, 1), v) << x;
        } else if (pf == ie16g) {
          EXPECT_EQ(b.GetPixels_ie16g(x, 1), v) << x;
        } else if (pf == ie32f) {
          EXPECT_EQ(b.GetPixels_ie32f(x, 1), float(v)) << x;
        }
      }
    }
  }
}

} // namespace
