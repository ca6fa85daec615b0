// Gaussian blur, shadows, bump map, motion blur and noise.
#include <gtest/gtest.h>

#include "bitmap/mask.h"
#include "filters_test_support.h"
#include "processing/bump_motion_noise.h"
#include "processing/gaussian_blur.h"
#include "processing/process_random.h"
#include "processing/shadows.h"

using namespace filtertest;

namespace {

// Index 100 is the centre of the weight table and k the half width in use. A centre of -1 in a
// case means that only k is compared.
TEST(GaussianBlur, HalfWidthsFollowTheRoundedWeights) {
  struct {
    double radius;
    int32_t k, centre;
  } cases[] = {{0.3, 1, 65033}, {1, 4, 26145}, {2, 9, -1}, {10, 41, -1}, {50, 100, -1}};
  for (const auto& c : cases) {
    const TIEGaussianKernel K = IEGaussianKernel(c.radius);
    EXPECT_EQ(K.k, c.k) << c.radius;
    if (c.centre >= 0) { EXPECT_EQ(K.w[100], c.centre) << c.radius; }
  }
  // The rounded weights still add up to full scale: 65033 + 2 * 251 = 65535. A lost unit here
  // would darken flat areas.
  EXPECT_EQ(IEGaussianKernel(0.3).w[101], 251);
  EXPECT_EQ(IEGaussianKernel(0.3).w[99], 251);
}

TEST(GaussianBlur, LeavesRadiusZeroOtherFormatsAndUniformImagesAlone) {
  // These formats go straight to the engine, which must return without converting or touching
  // them.
  for (TIEPixelFormat pf : {ie32RGB, ie1g, ie16g}) {
    auto b = Noise(9, 7, pf, 1);
    auto before = pixtest::PixelBytes(*b);
    _IEGaussianBlur(b.get(), nullptr, nullptr, 3);
    EXPECT_EQ(pixtest::PixelBytes(*b), before) << pf;
  }
  for (double r : {0.0, -1.0}) {
    auto b = Noise(9, 7, ie24RGB, 2);
    auto before = pixtest::PixelBytes(*b);
    _IEGaussianBlur(b.get(), nullptr, nullptr, r);
    EXPECT_EQ(pixtest::PixelBytes(*b), before);
  }
  // One row of 12 pixels is far smaller than the blur's reach, so most taps fall outside the
  // picture. The result must still be exact, not a level short.
  auto flat = Flat24(12, 1, TRGB{10, 200, 77});
  _IEGaussianBlur(flat.get(), nullptr, nullptr, 5);
  for (int32_t x = 0; x < 12; ++x)
    EXPECT_TRUE(SameRGB(At24(*flat, x, 0), TRGB{10, 200, 77}));
}

TEST(GaussianBlur, RectFormChangesOnlyItsRectangleCornersIncluded) {
  auto b = Noise(20, 16, ie8g, 4);
  auto orig = Copy(*b);
  // Right and bottom are inclusive here: columns 3 to 11 and rows 4 to 9, 54 pixels in all.
  _IEGaussianBlur8Rect(b.get(), 3, 4, 11, 9, 2);
  int changedInside = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 3 && x <= 11 && y >= 4 && y <= 9;
      if (!inside) { ASSERT_EQ(At8(*b, x, y), At8(*orig, x, y)) << x << "," << y; }
      changedInside += inside && At8(*b, x, y) != At8(*orig, x, y);
    }
  // More than 20 of the 54 is enough, since a blurred noise pixel may by chance keep its value.
  EXPECT_GT(changedInside, 20);
  EXPECT_NE(At8(*b, 3, 4), At8(*orig, 3, 4));
  EXPECT_NE(At8(*b, 11, 9), At8(*orig, 11, 9));
  // The row-buffer form over a selection mask's rows gives the same bytes; radius below 1 nothing.
  TIEMask mask;
  mask.AllocateBits(20, 16, 8);
  for (int32_t y = 0; y < 16; ++y)
    std::memcpy(mask.GetScanLine(y), orig->GetScanLine(y), 20);
  // The callback hands out row pointers, so the same code can run on storage that is not a bitmap.
  // The mask starts with the original pixels and takes the same rectangle and radius, which makes
  // the blurred bitmap its reference.
  _IEGaussianBlur8Rect([&](int32_t y) { return static_cast<uint8_t*>(mask.GetScanLine(y)); }, 20, 16, 3, 4, 11, 9, 2);
  for (int32_t y = 0; y < 16; ++y)
    EXPECT_EQ(0, std::memcmp(mask.GetScanLine(y), b->GetScanLine(y), 20)) << y;
  auto c = Copy(*orig);
  _IEGaussianBlur8Rect(c.get(), 0, 0, 19, 15, 0.9);
  EXPECT_EQ(pixtest::PixelBytes(*c), pixtest::PixelBytes(*orig));
}

TEST(Shadows, MarginAndSoftShadowGrowth) {
  // The margin takes the offsets first and the radius last, while AddSoftShadow below takes the
  // radius first.
  EXPECT_EQ(_IECalcSoftShadowMargin(5, -2, 3), 25);
  EXPECT_EQ(_IECalcSoftShadowMargin(0, 0, 0), 1);
  auto b = Flat24(30, 20, TRGB{0, 0, 255});
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  proc->AddSoftShadow(3, 5, -2, true, 0, 100, 128);
  // The picture grows by the margin of 25 in both directions: 30 + 25 = 55 and 20 + 25 = 45. Half
  // of 25, truncated, is the 12 used as the old picture's position.
  ASSERT_EQ(b->Width(), 55);
  ASSERT_EQ(b->Height(), 45);
  // The old picture sits centred (12 pixels in) with alpha 255; shadow pixels are black.
  EXPECT_EQ(b->GetAlpha(12 + 15, 12 + 10), 255);
  EXPECT_TRUE(SameRGB(At24(*b, 12 + 15, 12 + 10), TRGB{0, 0, 255}));
  // Offset (5, -2): the shadow shows right of the picture, not far left of it.
  EXPECT_GT(b->GetAlpha(12 + 30 + 2, 12 + 5), 100);
  EXPECT_TRUE(SameRGB(At24(*b, 12 + 30 + 2, 12 + 5), TRGB{0, 0, 0}));
  // The shadow's left side starts near 12 + 5 = 17, so column 2 lies beyond the reach of the blur.
  EXPECT_EQ(b->GetAlpha(2, 30), 0);
}

TEST(Shadows, IntensityZeroDividesTheShadowAlphaByThree) {
  // Draws the shadow of an opaque 10 x 10 square on a transparent picture. The size stays 20 x 20,
  // so results for different intensities compare pixel by pixel.
  auto run = [](int32_t intensity) {
    auto b = Flat24(20, 20, TRGB{9, 9, 9});
    b->AlphaChannel()->Fill(0.0);
    b->AlphaChannel()->FillRect(5, 5, 14, 14, 255);
    _IEAddSoftShadow(b.get(), 3, 3, nullptr, nullptr, 0, TRGB{0, 0, 0}, false, intensity, 2);
    return b;
  };
  auto full = run(100), faint = run(0), clamped = run(-50);
  int checked = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // Inside the square the alpha belongs to the picture and not to the shadow.
      if (x >= 5 && x <= 14 && y >= 5 && y <= 14) continue;
      const uint8_t a = full->GetAlpha(x, y);
      // The division truncates: a shadow alpha of 100 at full intensity becomes 33. A negative
      // intensity counts as 0 and gives the same.
      EXPECT_EQ(faint->GetAlpha(x, y), a / 3) << x << "," << y;
      EXPECT_EQ(clamped->GetAlpha(x, y), a / 3);
      checked += a > 0;
    }
  // Without this count the loop would also pass if no shadow had been drawn, as 0 / 3 is 0.
  EXPECT_GT(checked, 30);
}

TEST(Shadows, InnerShadowDarkensOnlyABorderBand) {
  auto b = Flat24(60, 60, TRGB{200, 200, 200});
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  proc->AddInnerShadow(2, 0, 0, 0);
  // With both offsets 0 the shadow comes in from all sides, so the left and the bottom edge are
  // sampled. The centre, 30 pixels from the border, is out of reach for radius 2.
  EXPECT_LT(At24(*b, 0, 30).r, 200);
  EXPECT_LT(At24(*b, 30, 59).g, 200);
  EXPECT_TRUE(SameRGB(At24(*b, 30, 30), TRGB{200, 200, 200}));
  // ie8g: only the alpha channel's Full flag goes.
  auto g = std::make_unique<TIEBitmap>(10, 10, ie8g);
  g->Fill(50.0);
  _IEAddInnerShadow(g.get(), 0, 0, nullptr, nullptr, TRGB{0, 0, 0}, 2);
  EXPECT_FALSE(g->AlphaChannel()->Full());
  EXPECT_EQ(At8(*g, 0, 0), 50);
}

// Where no alpha reaches, the inner shadow's colour is drawn whole (not a level short of it), and
// deep inside the opaque part the picture keeps its colour exactly.
TEST(Shadows, InnerShadowTakesItsColourExactlyWhereNoAlphaReaches) {
  auto b = Flat24(60, 60, TRGB{10, 20, 30});
  b->AlphaChannel()->Fill(0.0);
  b->AlphaChannel()->FillRect(20, 20, 39, 39, 255);
  _IEAddInnerShadow(b.get(), 0, 0, nullptr, nullptr, TRGB{255, 128, 0}, 2);
  EXPECT_EQ(At24(*b, 0, 0), (TRGB{255, 128, 0}));
  EXPECT_EQ(At24(*b, 59, 10), (TRGB{255, 128, 0}));
  // The opaque square runs from 20 to 39, so this pixel is about 10 away from the nearest
  // transparent one.
  EXPECT_EQ(At24(*b, 30, 30), (TRGB{10, 20, 30}));
}

TEST(Noise, RandomFillsMeanLevelsAndRepeatsWithTheSeed) {
  auto g = std::make_unique<TIEBitmap>(7, 5, ie8g);
  auto proc = TVevozAdProc::CreateFromBitmap(g.get());
  // The method takes the mean first, whereas _IERandom takes it last. With no spread each pixel
  // gets the mean itself: 0.5 * 255 = 127.5, stored as 128.
  proc->Random(0.5, 0);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      ASSERT_EQ(At8(*g, x, y), 128);
  auto bits = std::make_unique<TIEBitmap>(9, 3, ie1g);
  bits->Fill(1.0);
  _IERandom(bits.get(), 0, 0, 9, 3, nullptr, nullptr, 0, 0.5);
  // On a 1-bit picture a mean of exactly 0.5 gives a cleared bit, so a pixel must be above the
  // half to be set.
  for (int32_t x = 0; x < 9; ++x)
    EXPECT_FALSE(Bit(*bits, x, 1));
  auto c = Flat24(4, 4, Grey(0));
  // A mean above 1 saturates at 255 instead of wrapping round.
  _IERandom(c.get(), 0, 0, 4, 4, nullptr, nullptr, 0, 2);
  EXPECT_TRUE(SameRGB(At24(*c, 3, 3), Grey(255)));
  auto run = [](uint64_t seed) {
    // The generator's state is shared, so the seed is set right before the fill; otherwise a
    // second run would continue the first one's sequence.
    IERandomize(seed);
    auto b = Flat24(16, 8, Grey(0));
    _IERandom(b.get(), 0, 0, 16, 8, nullptr, nullptr, 0.1, 0.5);
    return pixtest::PixelBytes(*b);
  };
  EXPECT_EQ(run(42), run(42));
  EXPECT_NE(run(42), run(43));
}

// A dark picture with one bright dot at (10, 10).
std::unique_ptr<TIEBitmap> Dot() {
  auto b = std::make_unique<TIEBitmap>(21, 21, ie8g);
  b->Fill(0.0);
  static_cast<uint8_t*>(b->GetScanLine(10))[10] = 255;
  return b;
}

TEST(MotionBlur, SpreadsADotAgainstTheDirection) {
  struct {
    double angle;
    int32_t dx, dy; // direction of the taps
  } cases[] = {{0, 1, 0}, {90, 0, 1}, {45, 1, 1}};
  // Radius 3 gives 7 taps, numbered 0 to 6, that run in the direction of the angle. A pixel lights
  // up when one of its taps lands on the dot, which is why the trail lies on the opposite side.
  for (const auto& c : cases) {
    auto b = Dot();
    _IEMotionBlur(b.get(), 3, 2, nullptr, nullptr, c.angle);
    // Pixels behind the dot (which read it through their taps) light up; pixels ahead stay dark.
    EXPECT_GT(At8(*b, 10 - c.dx, 10 - c.dy), 0) << c.angle;
    EXPECT_GT(At8(*b, 10 - 3 * c.dx, 10 - 3 * c.dy), 0) << c.angle;
    EXPECT_EQ(At8(*b, 10 + c.dx, 10 + c.dy), 0) << c.angle;
    EXPECT_EQ(At8(*b, 10 - 7 * c.dx, 10 - 7 * c.dy), 0) << c.angle; // 7 taps: 0 .. 6
  }
  // Radius 0 keeps three taps; Sigma 0 does nothing.
  auto b = Dot();
  _IEMotionBlur(b.get(), 0, 1, nullptr, nullptr, 0);
  // Taps 0 to 2: column 8 reaches the dot at column 10 with its last tap, column 7 falls one
  // short.
  EXPECT_GT(At8(*b, 8, 10), 0);
  EXPECT_EQ(At8(*b, 7, 10), 0);
  auto d = Dot();
  _IEMotionBlur(d.get(), 3, 0, nullptr, nullptr, 0);
  EXPECT_EQ(At8(*d, 9, 10), 0);
}

TEST(BumpMap, NoLampOrFullPictureShareChangesNothing) {
  // The first pair gives the lamp no width, the second gives the whole result to the picture; both
  // must return the same bytes.
  for (auto [lampX, pcf] : {std::pair{0, 50}, std::pair{40, 100}}) {
    auto b = Noise(30, 20, ie24RGB, 5);
    auto before = pixtest::PixelBytes(*b);
    auto proc = TVevozAdProc::CreateFromBitmap(b.get());
    proc->BumpMapping(15, 10, lampX, 40, pcf, TRGB{255, 255, 255});
    EXPECT_EQ(pixtest::PixelBytes(*b), before);
  }
  // A flat picture is brightest under the light and dark beyond the lamp's reach.
  auto f = Flat24(60, 60, Grey(100));
  auto proc = TVevozAdProc::CreateFromBitmap(f.get());
  proc->BumpMapping(30, 30, 20, 20, 0, TRGB{255, 255, 255});
  // The picture's share is 0 here, so brightness comes from the lamp alone. The corner is about 42
  // pixels from the lamp's centre, well past its size of 20.
  EXPECT_GT(At24(*f, 30, 30).r, 200);
  EXPECT_EQ(At24(*f, 0, 0).r, 0);
}

} // namespace
