// What one dab of each brush fill paints: spray, texture alpha, rotated shapes, the eraser and the
// smart eraser.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/rtl/errors.h"
#include "brush_test_support.h"

using namespace brushtest;

namespace {
std::unique_ptr<TIEBitmap> Transparent(int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  b->Fill(double(clWhite));
  b->AlphaChannel()->Fill(0.0);
  return b;
}

int32_t Painted(TIEBitmap* B) {
  int32_t n = 0;
  for (int32_t y = 0; y < B->Height(); ++y)
    for (int32_t x = 0; x < B->Width(); ++x) n += B->AlphaChannel()->GetPixels_ie8(x, y) > 0;
  return n;
}
} // namespace

TEST(BrushFills, SprayDotsFollowTheDensityAndTheShape) {
  auto v = PaintView(50, 50);
  TIEBrushToolInteraction* t = v->BrushTool();
  auto b = Transparent(10, 10);
  EXPECT_EQ(t->PaintSpray(b.get(), 0, 0, 10, 10, clBlack, iecsRectangle, 1.8, false, 12, 84, 1.0), 19);
  EXPECT_EQ(t->PaintSpray(b.get(), 0, 0, 10, 10, clBlack, iecsRectangle, (10 / 3) * 1.8, false, 12, 84, 1.0), 55);
  // Dots may fall on column 0 and row 0 (the dots are random: a pair of sprays misses the corner
  // one time in ten, twenty pairs practically never).
  auto edge = Transparent(4, 4);
  for (int i = 0; i < 20; ++i) {
    t->PaintSpray(edge.get(), 0, 0, 1, 4, clBlack, iecsCircle, 3, false, 12, 84, 1.0);
    t->PaintSpray(edge.get(), 0, 0, 4, 1, clBlack, iecsCircle, 3, false, 12, 84, 1.0);
  }
  EXPECT_EQ(edge->AlphaChannel()->GetPixels_ie8(0, 0), 255);
  // A round spray stays inside its circle.
  auto round = Transparent(20, 20);
  t->PaintSpray(round.get(), 0, 0, 20, 20, clBlack, iecsCircle, 20, false, 12, 84, 1.0);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {19, 0}, {0, 19}, {19, 19}})
    EXPECT_EQ(round->AlphaChannel()->GetPixels_ie8(x, y), 0);
  EXPECT_GT(Painted(round.get()), 100);
}

// The preview of a textured spray is the spray of one dab at (size div 3) times the density.
TEST(BrushFills, ThePreviewSpraysDenserThanADab) {
  auto v = PaintView(50, 50);
  TIEBrushToolInteraction* t = v->BrushTool();
  t->SetRandomSeed(1234);
  auto preview = t->GetBrushPreview(10, 10, iebfTexturedSpray, iecsRectangle, clBlack, clBlack, gpgNone, 0, nullptr,
                                    0, 1.8, 12, 84);
  auto same = Transparent(10, 10);
  t->PaintSpray(same.get(), 0, 0, 10, 10, clBlack, iecsRectangle, 5.4, true, 12, 84, 1.0);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(preview->AlphaChannel()->GetPixels_ie8(x, y), same->AlphaChannel()->GetPixels_ie8(x, y)) << x << y;
}

TEST(BrushFills, TextureAlphaStaysInItsRange) {
  auto v = PaintView(50, 50);
  TIEBrushToolInteraction* t = v->BrushTool();
  t->SetRandomSeed(99);
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(t->RandomTextureAlpha(0, 12, 84, 2));
  EXPECT_EQ(*seen.begin(), 12);
  EXPECT_EQ(*seen.rbegin(), 83);
  const struct {
    int32_t A, Lo, Hi, Kind, Want;
  } fixed[] = {
      {255, 12, 84, 1, 255},
      // An upper bound at or below the lower one gives the larger of the lower bound and the alpha.
      {50, 80, 20, 1, 80}, {50, 80, 20, 2, 80}, {90, 80, 80, 0, 90}, {0, 12, 12, 2, 12},
  };
  for (const auto& c : fixed)
    EXPECT_EQ(t->RandomTextureAlpha(c.A, c.Lo, c.Hi, uint8_t(c.Kind)), c.Want) << c.A << " " << c.Lo << " " << c.Hi;
  for (int i = 0; i < 200; ++i) {
    const int32_t a = t->RandomTextureAlpha(100, 10, 80, 1);
    EXPECT_GT(a, 100);  // a new dot always raises a painted pixel
  }
}

TEST(BrushFills, ATextureNeedsATwentyFourBitBitmap) {
  auto v = PaintView(50, 50);
  TIEBitmap grey(10, 10, ie8g);
  try {
    v->BrushTool()->PaintTexture(&grey, 0, 0, 9, 9, clBlack, 10, 80, false, false);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected Error (#11026)");
  }
  auto b = Transparent(10, 10);
  v->BrushTool()->PaintTexture(b.get(), 0, 0, 9, 9, clBlack, 10, 80, false, true);
  EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(0, 0), 0);  // outside the ellipse
  EXPECT_GE(b->AlphaChannel()->GetPixels_ie8(5, 5), 10);
  v->BrushTool()->PaintTexture(b.get(), 20, 20, 30, 30, clBlack, 10, 80, true, true);  // off the bitmap: nothing
}

TEST(BrushFills, ARotatedSolidBrushPaintsTheTurnedShape) {
  BrushView b;
  b.Tool->SetBrushSize(10);
  b.Tool->SetBrushRotate(45);
  EXPECT_EQ(b.View->CurrZoneCursorExtent().X, 14);  // the rotated extent, Round(10 * sqrt 2)
  Press(*b.View, 100, 100);
  TIEBitmap* o = b.Tool->CurrentOverlay();
  ASSERT_NE(o, nullptr);
  EXPECT_GE(o->Width(), 14);
  // A turned square leaves the corners of its box clear and its middle full.
  EXPECT_EQ(o->AlphaChannel()->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(o->AlphaChannel()->GetPixels_ie8(o->Width() / 2, o->Height() / 2), 255);
  Release(*b.View, 100, 100);
  EXPECT_TRUE(IsBlack(b.At(100, 100)));
  EXPECT_TRUE(IsWhite(b.At(94, 94)));
}

TEST(BrushFills, ARoundRectangleTextureIsRectangular) {
  BrushView b;
  b.Tool->SetBrushShape(iecsRoundRect);
  b.Tool->SetBrushFill(iebfTextured);
  EXPECT_EQ(b.View->CurrZoneCursor(), iecsRectangle);
  b.Tool->SetBrushFill(iebfSolid);
  EXPECT_EQ(b.View->CurrZoneCursor(), iecsRoundRect);
}

TEST(BrushFills, TheEraserLowersAlphaAndPaintsTheBackgroundUnlessTold) {
  const struct {
    TColor EraserColor;
    double Opacity;
    uint8_t Alpha;
    TRGB Colour;
  } cases[] = {
      {IEEraserNoColor, 1.0, 0, TRGB{0, 0, 255}},        // alpha only: the red stays
      {IEEraserDefaultColor, 1.0, 0, TRGB{0, 255, 0}},   // the view's background, green
      {IEEraserDefaultColor, 0.5, 127, TRGB{0, 128, 127}},
  };
  for (const auto& c : cases) {
    BrushView b(60, 60, TColor(0x0000FF));
    b.View->SetBackground(TColor(0x00FF00));
    b.Tool->SetBrushFill(iebfEraser);
    b.Tool->SetEraserColor(c.EraserColor);
    b.Tool->SetEraserOpacity(c.Opacity);
    Press(*b.View, 30, 30);
    Release(*b.View, 30, 30);
    EXPECT_NEAR(b.AlphaAt(30, 30), c.Alpha, 1) << c.Opacity;
    const TRGB p = b.At(30, 30);
    EXPECT_NEAR(p.r, c.Colour.r, 1) << c.Opacity;
    EXPECT_NEAR(p.g, c.Colour.g, 1) << c.Opacity;
    EXPECT_EQ(b.AlphaAt(40, 30), 255);
    EXPECT_EQ(b.View->Proc()->GetUndoCaptions(0), "Eraser");
  }
}

TEST(BrushFills, TheSmartEraserClearsTheSampledColourAtItsOpacity) {
  BrushView b(80, 40, TColor(0x0000FF));
  TIEBitmap* bmp = b.View->IEBitmap();
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 40; x < 80; ++x) bmp->SetPixels_ie24RGB(x, y, TRGB{255, 0, 0});  // blue right half
  b.Tool->SetBrushFill(iebfSmartEraser);
  b.Tool->SetBrushSize(30);
  b.Tool->SetEraserOpacity(0.5);
  Press(*b.View, 20, 20);  // keyed on red
  Move(*b.View, 50, 20);   // over the blue half too
  Release(*b.View, 50, 20);
  EXPECT_EQ(b.Tool->CurrentOverlay(), nullptr);
  EXPECT_EQ(b.AlphaAt(20, 20), 127);
  EXPECT_EQ(b.AlphaAt(50, 20), 255);  // not the key colour
  EXPECT_EQ(b.AlphaAt(2, 2), 255);    // not under the brush
}

TEST(BrushFills, TheSmartEraserFeathersTheEdgesItErased) {
  // Without feathering the erased disc ends sharply; with it the alpha climbs over a few pixels.
  int32_t ramp[2] = {0, 0};
  for (int32_t i = 0; i < 2; ++i) {
    BrushView b(80, 40, TColor(0x0000FF));
    b.Tool->SetBrushFill(iebfSmartEraser);
    b.Tool->SetBrushSize(20);
    b.Tool->SetFeathering(i == 0 ? 0 : 4);
    Press(*b.View, 40, 20);
    Release(*b.View, 40, 20);
    EXPECT_LT(b.AlphaAt(40, 20), 60) << i;  // the middle is erased either way
    for (int32_t x = 40; x < 80; ++x) {
      const int32_t a = b.AlphaAt(x, 20);
      ramp[i] += a > 0 && a < 255;
    }
  }
  EXPECT_LE(ramp[0], 1);
  EXPECT_GE(ramp[1], 2);
}
