// The zone cursor the view draws under the pointer: its rectangle, its shapes and cross-hair, and
// the inverting pen that keeps it visible on any picture.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ZoneCursor, WhatAToolOrAPictureImposes) {
  auto v = viewtest::ShownView(120, 100, false);
  v->SetZoneCursor(iecsRoundRect);
  v->SetZoneCursorSize(30);
  EXPECT_EQ(v->CurrZoneCursor(), iecsRoundRect);  // the user's cursor is the one in force
  TIEBitmap big(8, 6, ie24RGB), small(4, 4, ie24RGB);
  const struct {
    TIECursorShape Shape;
    int32_t W, H;
    TIEBitmap* Bmp;
    TIECursorShape WantShape;
    TPoint WantSize;
    bool WantBitmap;
  } cases[] = {
      {iecsCircle, 10, 20, &big, iecsRectangle, {8, 6}, true},   // a picture: a rectangle of its size
      {iecsCircle, 10, 20, &small, iecsCircle, {10, 20}, false}, // under 5 x 5: not kept
      {iecsCircle, 10, 0, nullptr, iecsCircle, {10, 10}, false}, // no height: the width
      {iecsCircle, 0, 20, nullptr, iecsRoundRect, {30, 30}, false}, // no width: the user's
      {iecsDefault, 10, 20, nullptr, iecsRoundRect, {30, 30}, false},
  };
  for (const auto& c : cases) {
    v->IE_SetCurrentZoneCursor(c.Shape, c.W, c.H, c.Bmp);
    EXPECT_EQ(v->CurrZoneCursor(), c.WantShape) << c.W << "x" << c.H;
    EXPECT_EQ(v->CurrZoneCursorExtent(), c.WantSize) << c.W << "x" << c.H;
    EXPECT_EQ(v->ZoneCursorBitmap() != nullptr, c.WantBitmap) << c.W << "x" << c.H;
    EXPECT_EQ(v->ZoneCursorExtent(), (TPoint{30, 30}));  // the user's size is never overwritten
  }
  // A custom picture: drawn at its own size; too small, the user's size; none, the user's cursor.
  v->SetZoneCursorBitmap(&small);
  EXPECT_EQ(v->CurrZoneCursor(), iecsCustom);
  EXPECT_EQ(v->ZoneCursorBitmap(), nullptr);
  EXPECT_EQ(v->CurrZoneCursorExtent(), (TPoint{30, 30}));
  v->SetZoneCursorBitmap(&big);
  EXPECT_EQ(v->CurrZoneCursor(), iecsCustom);
  ASSERT_NE(v->ZoneCursorBitmap(), nullptr);
  EXPECT_EQ(v->ZoneCursorBitmap()->Width(), 8);
  v->SetZoneCursorBitmap(nullptr);
  EXPECT_EQ(v->CurrZoneCursor(), iecsRoundRect);
  EXPECT_EQ(v->ZoneCursorBitmap(), nullptr);
}

TEST(ZoneCursor, FollowsThePointerAndLeavesNothingBehind) {
  auto v = viewtest::ShownView(120, 100, false);
  v->IEBitmap()->Allocate(120, 100, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  v->Invalidate();
  v->PaintInvalid();
  auto whiteCount = [&](const TRect& r) {
    int32_t n = 0;
    for (int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, 100); ++y)
      for (int32_t x = std::max(r.Left, 0); x < std::min(r.Right, 120); ++x)
        n += v->Surface()->Canvas()->Pixels(x, y) == clWhite;
    return n;
  };
  // A picture drawn at its own size (custom), then a tool's outline scaled by the zoom.
  TIEBitmap red(10, 10, ie24RGB);
  red.Fill(double(clRed));
  for (const bool custom : {true, false}) {
    if (custom)
      v->SetZoneCursorBitmap(&red);
    else
      v->IE_SetCurrentZoneCursor(iecsCircle, 16, 16, nullptr);
    v->DoMouseMove({}, 60, 50);
    v->PaintInvalid();  // no explicit Invalidate: the move asked for what it needs
    const TRect first = v->ZoneCursorRect();
    ASSERT_GT(first.Right, first.Left) << custom;
    EXPECT_EQ((first.Left + first.Right) / 2, 60) << custom;
    EXPECT_LT(whiteCount(first), (first.Right - first.Left) * (first.Bottom - first.Top)) << custom;
    if (custom) {
      EXPECT_EQ(v->Surface()->Canvas()->Pixels(60, 50), clRed);
    }
    v->DoMouseMove({}, 25, 25);
    v->PaintInvalid();
    EXPECT_EQ((v->ZoneCursorRect().Left + v->ZoneCursorRect().Right) / 2, 25) << custom;
    // The old place shows the picture again.
    EXPECT_EQ(whiteCount(first), (first.Right - first.Left) * (first.Bottom - first.Top)) << custom;
  }
  v->IE_SetCurrentZoneCursor(iecsDefault, 0, 0, nullptr);
}

} // namespace
