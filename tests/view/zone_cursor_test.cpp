// The zone cursor the view draws under the pointer: its rectangle, its shapes and cross-hair, and
// the inverting pen that keeps it visible on any picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A 100 x 100 white canvas and a view of the same client size.
struct ZoneFixture {
  std::unique_ptr<TVevozAdView> v = viewtest::ShownView(100, 100, false);
  TBitmap surface;
  ZoneFixture() {
    surface.SetPixelFormat(pf24bit);
    surface.SetSize(100, 100);
    surface.Canvas()->Brush()->SetColor(clWhite);
    surface.Canvas()->FillRect(Rect(0, 0, 100, 100));
  }
  int32_t Changed() {
    int32_t n = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x)
        n += surface.Canvas()->Pixels(x, y) != clWhite;
    return n;
  }
};

TEST(ZoneCursor, TheRectangleAndWhatIsDrawn) {
  const struct {
    TIECursorShape Shape;
    TPoint Centre;
    int32_t Size;
    bool CrossHair;
    TRect Result;
    bool Draws;
  } cases[] = {
      // Below 6 pixels no outline, but the rectangle is still told.
      {iecsCircle, {50, 50}, 5, false, {49, 49, 52, 52}, false},
      {iecsCircle, {-1, 50}, 20, true, {0, 0, 0, 0}, false},
      {iecsDefault, {50, 50}, 20, true, {0, 0, 0, 0}, false},
      {iecsCircle, {50, 50}, 20, false, {41, 41, 60, 60}, true},
      {iecsRectangle, {50, 50}, 20, false, {41, 41, 60, 60}, true},
      {iecsRoundRect, {50, 50}, 20, false, {41, 41, 60, 60}, true},
      // A small box under a cross-hair of 13-pixel arms; a big one keeps its arms 4 pixels inside.
      {iecsRectangle, {50, 50}, 10, true, {37, 37, 64, 64}, true},
      {iecsRectangle, {50, 50}, 30, true, {36, 36, 65, 65}, true},
  };
  for (const auto& c : cases) {
    ZoneFixture f;
    const TRect r =
        f.v->PaintZoneCursor(f.surface.Canvas(), c.Shape, c.Centre, c.Size, c.Size, c.CrossHair, nullptr);
    EXPECT_EQ(r, c.Result) << int(c.Shape) << " " << c.Size;
    EXPECT_EQ(f.Changed() > 0, c.Draws) << int(c.Shape) << " " << c.Size;
  }
}

TEST(ZoneCursor, TheOutlineInvertsWhatLiesBelowAndLeavesTheInside) {
  ZoneFixture f;
  f.surface.Canvas()->Brush()->SetColor(clBlack);
  f.surface.Canvas()->FillRect(Rect(0, 0, 50, 100));
  f.v->PaintZoneCursor(f.surface.Canvas(), iecsRectangle, Point(50, 50), 20, 20, false, nullptr);
  EXPECT_EQ(f.surface.Canvas()->Pixels(45, 41), clWhite);
  EXPECT_EQ(f.surface.Canvas()->Pixels(55, 41), clBlack);
  EXPECT_EQ(f.surface.Canvas()->Pixels(55, 50), clWhite);
  EXPECT_EQ(f.surface.Canvas()->Pixels(45, 50), clBlack);
  // The canvas keeps its pen mode.
  EXPECT_EQ(f.surface.Canvas()->Pen()->Mode(), pmCopy);
}

TEST(ZoneCursor, ABitmapIsStretchedIntoTheBoxWithAMargin) {
  ZoneFixture f;
  TIEBitmap cursor(4, 4, ie24RGB);
  cursor.Fill(double(clRed));
  const TRect r = f.v->PaintZoneCursor(f.surface.Canvas(), iecsCustom, Point(50, 50), 20, 20, false, &cursor);
  EXPECT_EQ(r, Rect(36, 36, 65, 65));
  EXPECT_EQ(f.surface.Canvas()->Pixels(50, 50), clRed);
  EXPECT_EQ(f.surface.Canvas()->Pixels(30, 50), clWhite);
}

TEST(ZoneCursor, TheViewDrawsTheCurrentShapeAtThePointer) {
  auto v = viewtest::ShownView(120, 100, false);
  v->IEBitmap()->Allocate(120, 100, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  v->SetZoneCursorSize(20);
  v->IE_SetCurrentZoneCursor(iecsCircle);
  v->DoMouseMove({}, 60, 50);
  v->Invalidate();
  v->PaintInvalid();
  const TRect r = v->ZoneCursorRect();
  EXPECT_EQ((r.Left + r.Right) / 2, 60);
  EXPECT_EQ((r.Top + r.Bottom) / 2, 50);
  v->IE_SetCurrentZoneCursor(iecsDefault);
}

} // namespace
