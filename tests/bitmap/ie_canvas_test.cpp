// The drawing canvas over a TBitmap: the binding's reference count, the shapes with and without
// the antialiased layer, pens and brushes, gradients, and what a freed canvas leaves behind.
#include "bitmap/ie_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/gdip_binding.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "canvas_test_support.h"

namespace {

using canvastest::Painted;
using canvastest::SamePixels;
using canvastest::White;

// Two of the tests switch the global layer setting off. TearDown also runs after a failed
// assertion, so the setting is on again for the next test whichever way this one ended.
class IECanvasTest : public pixtest::TGuiSuite<"ie_canvas_test"> {
protected:
  void TearDown() override { IEGlobalSettings()->SetUseGDIPlus(true); }
};

// Channels in red, green, blue order, the reverse of how the scan line stores them.
struct TCanvasRgb {
  uint8_t r, g, b;
};
// Reads one pixel of a 24-bit bitmap: three bytes a pixel, blue first, so red is at offset 2.
// Neither the pixel format nor the coordinates are checked here.
TCanvasRgb At(TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
  return TCanvasRgb{p[2], p[1], p[0]};
}
bool IsWhite(TBitmap& b, int32_t x, int32_t y) {
  const TCanvasRgb p = At(b, x, y);
  return p.r == 255 && p.g == 255 && p.b == 255;
}

// The pen is cleared too, so what appears is the fill alone and its extent can be checked to the
// pixel. A test that wants an outline afterwards has to set the pen's style again.
void SolidBlack(TIECanvas& c) {
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(0);
  c.Pen()->SetStyle(psClear);
}

// Finalizing first gives a stopped layer to start from, and the count is compared with the value
// read then, not with zero. With the setting off, loading still counts but starts nothing.
TEST_F(IECanvasTest, BindingCountsLoadsAndStaysStartedUntilTheEnd) {
  IEGDIPFinalize();
  IEGlobalSettings()->SetUseGDIPlus(false);
  const int32_t base = IEGDIPReferenceCount();
  IEGDIPLoadLibrary();
  EXPECT_EQ(IEGDIPReferenceCount(), base + 1);
  EXPECT_FALSE(IEGDIPLoaded());
  IEGDIPUnloadLibrary(false);
  EXPECT_EQ(IEGDIPReferenceCount(), base);
  IEGDIPUnloadLibrary(false); // nothing held: nothing changes
  EXPECT_EQ(IEGDIPReferenceCount(), base);

  IEGlobalSettings()->SetUseGDIPlus(true);
  // Three loads matched by three unloads bring the count back, yet the layer stays started. It is
  // IEGDIPFinalize that stops it.
  for (int i = 0; i < 3; ++i)
    IEGDIPLoadLibrary();
  for (int i = 0; i < 3; ++i)
    IEGDIPUnloadLibrary(false);
  EXPECT_TRUE(IEGDIPLoaded());
  EXPECT_TRUE(GdiplusStarted());
  IEGDIPFinalize();
  EXPECT_FALSE(IEGDIPLoaded());
  EXPECT_FALSE(GdiplusStarted());
  // The next canvas starts the layer again.
  auto b = White(4, 4);
  TIECanvas c(b->Canvas());
  EXPECT_TRUE(c.UseGDIPlus());
  EXPECT_TRUE(IEGDIPLoaded());
}

TEST_F(IECanvasTest, FillRectCoversOnePixelLessWithTheLayerAndWholeWithout) {
  for (bool layer : {true, false}) {
    // The second rectangle is the first with its corners swapped; with the layer both must paint
    // the same pixels.
    for (const TRect& r : {TRect{10, 10, 20, 20}, TRect{20, 20, 10, 10}}) {
      if (!layer && r.Left > r.Right) continue; // the toolkit fills ordered rectangles only
      auto b = White(40, 40);
      TIECanvas c(b->Canvas(), true, layer);
      SolidBlack(c);
      c.FillRect(r);
      // Painted gives inclusive bounds. For 10 to 20 the layer fills 10..18, nine pixels, while
      // the toolkit fills 10..19, ten pixels with the right and bottom edges left out.
      const int32_t last = layer ? 18 : 19;
      EXPECT_EQ(Painted(*b), (TRect{10, 10, last, last})) << "layer " << layer;
      EXPECT_EQ(At(*b, 14, 14).r, 0);
    }
  }
}

// With a clear brush and a pen of width 0, Rectangle leaves the bitmap untouched, which Painted
// reports as a negative Right. Polygon with the same pen and brush still draws its outline.
TEST_F(IECanvasTest, RectangleWithoutPenIsUnframedButPolygonIsAlwaysOutlined) {
  auto b = White(40, 40);
  TIECanvas c(b->Canvas());
  c.Brush()->SetStyle(bsClear);
  c.Pen()->SetColor(0x0000FF);
  c.Pen()->SetWidth(0);
  c.Rectangle(5, 5, 30, 30);
  EXPECT_LT(Painted(*b).Right, 0) << "nothing framed";
  c.Polygon({Point(5, 5), Point(30, 5), Point(30, 30)});
  EXPECT_GE(Painted(*b).Right, 29);
}

// The ellipse must match, pixel for pixel, a direct GDI+ call on a canvas set up the same way. The
// box 10..110 by 10..60 becomes 110 - 10 - 1 = 99 wide and 60 - 10 - 1 = 49 high, and the pen's
// width of 4 takes nothing more off it.
TEST_F(IECanvasTest, ThickPenEllipseKeepsItsBox) {
  auto a = White(120, 70), b = White(120, 70);
  {
    TIECanvas c(a->Canvas());
    c.Pen()->SetWidth(4);
    c.Pen()->SetColor(0);
    c.Brush()->SetStyle(bsClear);
    c.Ellipse(10, 10, 110, 60);
  }
  {
    TIECanvas c(b->Canvas());
    c.Pen()->SetWidth(4);
    c.Pen()->SetColor(0);
    GdipDrawEllipse(c.Graphics(), c.Pen()->GHandle(), 10, 10, 99, 49);
  }
  EXPECT_TRUE(SamePixels(*a, *b));
}

TEST_F(IECanvasTest, PieOfOppositePointsIsAHalf) {
  auto b = White(101, 101);
  TIECanvas c(b->Canvas());
  SolidBlack(c);
  // The first four numbers are the box, centred on (50, 50); the last two pairs are points that
  // give the directions of the start and end rays.
  c.Pie(0, 0, 100, 100, 0, 0, 100, 100);
  // Counter-clockwise from the top-left ray to the bottom-right one: the lower-left half.
  EXPECT_EQ(At(*b, 25, 75).r, 0);
  EXPECT_TRUE(IsWhite(*b, 75, 25));
}

// The end points are 100 apart, exactly twice the radius of 50, so the arc is a half circle around
// (60, 60). The limits come back as the box of the whole circle, 10..110 both ways, whichever half
// is drawn.
TEST_F(IECanvasTest, ArcOfARadiusBulgesLeftOfItsTravel) {
  for (bool invert : {false, true}) {
    auto b = White(120, 120);
    TIECanvas c(b->Canvas());
    c.Pen()->SetColor(0);
    c.Pen()->SetWidth(3);
    // Inside-out limits are the neutral start for a union: merging a box into them gives that box.
    TRect plim{2000000000, 2000000000, -2000000000, -2000000000};
    c.Arc(10, 60, 110, 60, 50, invert, false, plim);
    EXPECT_EQ(plim, (TRect{10, 10, 110, 110}));
    // Over the top (smaller y) from the first point to the second; inverted, below.
    EXPECT_EQ(IsWhite(*b, 60, 10), invert);
    EXPECT_EQ(IsWhite(*b, 60, 109), !invert);
  }
  auto b = White(60, 60);
  TIECanvas c(b->Canvas());
  TRect plim{1, 2, 3, 4};
  // Points 30 apart cannot lie on a circle of radius 10, whose diameter is 20. Nothing is drawn
  // and the limits keep their values.
  c.Arc(0, 30, 30, 30, 10, false, false, plim);
  EXPECT_EQ(plim, (TRect{1, 2, 3, 4}));
  EXPECT_LT(Painted(*b).Right, 0);
}

TEST_F(IECanvasTest, WithoutTheLayerOnlyToolkitOperationsDraw) {
  // Must come before the canvas is made, which then runs without the layer.
  IEGlobalSettings()->SetUseGDIPlus(false);
  auto b = White(100, 100);
  TIECanvas c(b->Canvas());
  EXPECT_FALSE(c.UseGDIPlus());
  SolidBlack(c);
  c.Pie(0.0f, 0.0f, 50.0f, 50.0f, 0.0f, 90.0f);
  c.Arc(0.0, 50.0, 50.0, 50.0, 30.0, false);
  c.DrawText("Hello", TRect{0, 0, 90, 90});
  EXPECT_LT(Painted(*b).Right, 0);
  EXPECT_EQ(c.MeasureText("Hello", 0), (TSize{0, 0}));
  // A pie draws its arc only.
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetColor(0);
  // The rays point right and left from the centre (50, 50), so the counter-clockwise arc passes
  // over the top at (50, 0). The brush is still solid black, so a filled pie would have blackened
  // (50, 30).
  c.Pie(0, 0, 100, 100, 100, 50, 0, 50);
  EXPECT_FALSE(IsWhite(*b, 50, 0));
  EXPECT_TRUE(IsWhite(*b, 50, 30));
}

TEST_F(IECanvasTest, TranslateMovesDrawingInBothModesAndIsUndoneWhenFreed) {
  for (bool layer : {true, false}) {
    auto b = White(60, 60);
    // Kept apart from the TIECanvas because its transform is looked at after that canvas is gone.
    TCanvas* tc = b->Canvas();
    {
      TIECanvas c(tc, true, layer);
      SolidBlack(c);
      c.Translate(20, 30);
      c.FillRect(TRect{0, 0, 5, 5});
      // Pixel (1, 1) of the filled square lands at (1 + 20, 1 + 30).
      EXPECT_EQ(At(*b, 21, 31).r, 0) << "layer " << layer;
      EXPECT_TRUE(IsWhite(*b, 1, 1));
      if (layer) {
        c.SetClipRect(TRect{0, 0, 2, 2});
        c.ResetTransform();
      }
    }
    // The viewport offset the canvas made stays only without the layer (nothing restores it).
    EXPECT_EQ(tc->WorldTransform() == TXForm{}, layer) << "layer " << layer;
    tc->SetWorldTransform(TXForm{});
  }
}

TEST_F(IECanvasTest, PenStylesWidthsAndTheColourAfterClear) {
  auto b = White(8, 8);
  TIECanvas c(b->Canvas());
  TIEPen* p = c.Pen();
  p->SetColor(0x0000FF);
  // The count is asked first because GDI+ copies the dashes into a buffer the caller has sized. A
  // pen without a dash array gives an empty vector.
  auto dashes = [&]() {
    int n = 0;
    GdipGetPenDashCount(p->GHandle(), &n);
    std::vector<float> d(static_cast<size_t>(n));
    if (n) GdipGetPenDashArray(p->GHandle(), d.data(), n);
    return d;
  };
  p->SetStyle(psDash);
  EXPECT_EQ(dashes(), (std::vector<float>{5, 5}));
  p->SetStyle(psUserStyle);
  EXPECT_EQ(dashes(), (std::vector<float>{10, 5}));
  p->SetStyle(psClear);
  ARGB argb = 0;
  GdipGetPenColor(p->GHandle(), &argb);
  // The top byte of an ARGB value is alpha, so a cleared pen is a fully transparent one.
  EXPECT_EQ(argb >> 24, 0u);
  // If setting the same colour again rebuilt the pen's colour, the cleared pen would become
  // visible.
  p->SetColor(0x0000FF); // unchanged: nothing happens
  GdipGetPenColor(p->GHandle(), &argb);
  EXPECT_EQ(argb >> 24, 0u);
  p->SetStyle(psSolid);
  GdipGetPenColor(p->GHandle(), &argb);
  // The colour set at the start returns with the solid style. 0x0000FF has red in its low byte,
  // and ARGB has red above green and blue, hence 0xFFFF0000.
  EXPECT_EQ(argb, 0xFFFF0000u);
  p->SetWidth(2.5f);
  float w = 0;
  GdipGetPenWidth(p->GHandle(), &w);
  EXPECT_EQ(w, 2.5f);
  // The toolkit pen holds whole widths, so 2.5 becomes 2 there while the GDI+ pen keeps the
  // fraction.
  EXPECT_EQ(b->Canvas()->Pen()->Width(), 2);
}

TEST_F(IECanvasTest, GradientPointsOfEveryDirection) {
  struct Case {
    TIEGDIPlusGradient Dir;
    TIEGPPointF P1, P2;
  };
  // Expected points for a 100 x 50 rectangle. The centred directions stop at the middle, (50, 25).
  // The one-sided ones reach 75 % beyond the rectangle: 100 + 75 = 175 across, and down 37.5 comes
  // out as 38 and 50 + 37.5 as 88.
  const Case cases[] = {
      {gpgNone, {0, 0}, {100, 0}},          {gpgHorizontal, {0, 0}, {100, 0}},   {gpgVertical, {0, 0}, {0, 50}},
      {gpgHorzCenter, {0, 0}, {50, 0}},     {gpgVertCenter, {0, 0}, {0, 25}},    {gpgDiagonal, {0, 0}, {100, 50}},
      {gpgDiagonal2, {100, 0}, {0, 50}},    {gpgDiagCenter, {0, 0}, {50, 25}},   {gpgDiagCenter2, {100, 0}, {50, 25}},
      {gpgLeft, {-75, 0}, {100, 0}},        {gpgRight, {0, 0}, {175, 0}},        {gpgTop, {0, -38}, {0, 50}},
      {gpgBottom, {0, 0}, {0, 88}},         {gpgTopLeft, {-75, -38}, {100, 50}}, {gpgTopRight, {175, -38}, {0, 50}},
      {gpgBottomLeft, {100, 0}, {-75, 88}}, {gpgBottomRight, {0, 0}, {175, 88}},
  };
  for (const Case& c : cases) {
    TIEGPPointF p1, p2;
    IEGetGradientPoints(c.Dir, TRect{0, 0, 100, 50}, p1, p2);
    EXPECT_EQ(p1, c.P1) << int(c.Dir);
    EXPECT_EQ(p2, c.P2) << int(c.Dir);
  }
}

TEST_F(IECanvasTest, BrushKindsAndTheMirroredRamp) {
  auto b = White(101, 20);
  TIECanvas c(b->Canvas());
  TIEBrush* br = c.Brush();
  // GDI+ numbers its brush types: 1 is a hatch, 4 a linear gradient. Starting from -1 keeps a
  // failed query from passing as either.
  int type = -1;
  br->SetStyle(bsCross);
  GdipGetBrushType(br->GHandle(), &type);
  EXPECT_EQ(type, 1);
  br->SetGradient(gpgHorizontal, TRect{0, 0, 10, 10});
  GdipGetBrushType(br->GHandle(), &type);
  EXPECT_EQ(type, 4) << "a positive gradient point makes a gradient whatever the style";
  // With both gradient numbers at zero the cross style set earlier counts again, so the hatch is
  // back.
  br->SetGradient(gpgNone, 0, 0);
  GdipGetBrushType(br->GHandle(), &type);
  EXPECT_EQ(type, 1);

  // From black at the edges to white at the centre line and back.
  br->SetStyle(bsSolid);
  // A colour that is neither end of the ramp, so the last check can tell whether it was put back.
  br->SetColor(0x123456);
  c.GradientFillRect(TRect{0, 0, 101, 20}, 0x000000, 0xFFFFFF, gpgHorzCenter);
  EXPECT_LT(At(*b, 1, 10).r, 20);
  EXPECT_GT(At(*b, 50, 10).r, 235);
  EXPECT_LT(At(*b, 98, 10).r, 20);
  EXPECT_EQ(br->Color(), 0x123456) << "the brush's colours come back afterwards";
}

TEST_F(IECanvasTest, HatchShowsForeAndBackColours) {
  auto b = White(32, 32);
  TIECanvas c(b->Canvas());
  c.Pen()->SetStyle(psClear);
  c.Brush()->SetColor(0x0000FF);
  c.Brush()->SetBackColor(0x00FF00);
  c.Brush()->SetBackTransparency(255);
  c.Brush()->SetStyle(bsCross);
  // The layer fills one pixel less than asked, so 33 covers the 32 x 32 bitmap exactly.
  c.FillRect(TRect{0, 0, 33, 33});
  int red = 0, green = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const TCanvasRgb p = At(*b, x, y);
      // Pixels that mix the two colours count for neither. Of the 1024 pixels the hatch lines are
      // the red minority and the background the green rest.
      red += p.r == 255 && p.g == 0;
      green += p.g == 255 && p.r == 0;
    }
  EXPECT_GT(red, 50);
  EXPECT_GT(green, 500);
}

TEST_F(IECanvasTest, TransparentBrushBlends) {
  auto b = White(20, 20);
  TIECanvas c(b->Canvas());
  SolidBlack(c);
  c.Brush()->SetTransparency(128);
  c.FillRect(TRect{0, 0, 21, 21});
  // Black at 128 of 255 over white leaves 255 - 128 = 127.
  EXPECT_NEAR(At(*b, 10, 10).r, 127, 2);
}

TEST_F(IECanvasTest, EmptyCanvasMeasuresText) {
  TIEEmptyCanvas c;
  // A negative height asks for the size of the characters without the extra leading, so the
  // measured line is at least 20 high.
  c.Font()->SetHeight(-20);
  const TSize s = c.MeasureText("Hello", 0);
  EXPECT_GT(s.cx, 20);
  EXPECT_GE(s.cy, 20);
}

// The bitmap's own canvas and the canvas of a region of it.
TEST_F(IECanvasTest, BitmapRectangleAndRegionCanvas) {
  TIEBitmap bmp(40, 30, ie24RGB);
  bmp.Fill(double(0xFFFFFF));
  bmp.Rectangle(2, 2, 12, 12, clNone, 1, 255, 0x0000FF, 255);
  // Both sides name red: the fill colour has it in the low byte, TRGB lists it last.
  EXPECT_EQ(bmp.GetPixels_ie24RGB(5, 5), (TRGB{0, 0, 255}));
  EXPECT_EQ(bmp.GetPixels_ie24RGB(12, 12), (TRGB{255, 255, 255}));

  // Drawing all over a region's canvas changes the region (inclusive) and nothing else.
  for (bool compositing : {false, true}) {
    TIEBitmap b(40, 30, ie24RGB);
    b.Fill(double(0xFFFFFF));
    ASSERT_FALSE(b.HasAlphaChannel());
    // The region is inclusive, 20 x 15 pixels. The caller owns the canvas.
    std::unique_ptr<TIECanvas> c(b.CreateROICanvas(TRect{10, 5, 29, 19}, true, true, compositing));
    SolidBlack(*c);
    if (compositing) c->Brush()->SetTransparency(128);
    // Reaches far past the region on all sides, so a missing clip would show in the pixels around
    // it.
    c->FillRect(TRect{-100, -100, 200, 200});
    // The canvas is freed before the checks, which are about the bitmap it leaves behind, its
    // missing alpha channel included.
    c.reset();
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const bool in = x >= 10 && x <= 29 && y >= 5 && y <= 19;
        const uint8_t want = in ? (compositing ? 127 : 0) : 255;
        ASSERT_NEAR(b.GetPixels_ie24RGB(x, y).g, want, 2) << compositing << " " << x << "," << y;
      }
    EXPECT_FALSE(b.HasAlphaChannel()) << "an alpha channel the bitmap lacked goes again";
  }
}

// ---- Text ----

// The box of the pixels that differ from Background; Left > Right when none.
TRect PaintedOn(TBitmap& b, TCanvasRgb Background) {
  // Painted takes the background with red in the high byte, the opposite order to the colours
  // given to pens and brushes.
  return Painted(b, (uint32_t(Background.r) << 16) | (uint32_t(Background.g) << 8) | Background.b);
}

TEST_F(IECanvasTest, TextMeasuresASpaceAsADashAndTurnedTextSwapsItsSides) {
  TIEEmptyCanvas c;
  c.Font()->SetHeight(-24);
  EXPECT_EQ(c.MeasureText(" ", 0), c.MeasureText("-", 0));
  EXPECT_GT(c.MeasureText(" ", 0).cx, 0);
  // A quarter turn exchanges width and height; the tolerance of 1 allows for rounding.
  const TSize flat = c.MeasureText("Pixmora", 0), turned = c.MeasureText("Pixmora", 90);
  EXPECT_NEAR(turned.cx, flat.cy, 1);
  EXPECT_NEAR(turned.cy, flat.cx, 1);
  EXPECT_EQ(c.TextWidth("Pixmora"), flat.cx);
}

TEST_F(IECanvasTest, RotatedTextStaysInItsBoxAndRunsAlongTheAngle) {
  auto b = White(120, 120);
  TIECanvas c(b->Canvas());
  c.Font()->SetHeight(-16);
  c.Font()->SetColor(0);
  c.DrawText("Rotated text", TRect{30, 10, 60, 110}, 90);
  const TRect p = Painted(*b);
  ASSERT_GE(p.Right, p.Left) << "something is drawn";
  EXPECT_GE(p.Left, 30);
  EXPECT_GE(p.Top, 10);
  EXPECT_LE(p.Right, 60);
  EXPECT_LE(p.Bottom, 110);
  EXPECT_GT(p.Bottom - p.Top, 2 * (p.Right - p.Left)) << "upright: taller than wide";
  // The clip went with the call: later drawing reaches everywhere.
  SolidBlack(c);
  c.FillRect(TRect{0, 0, 5, 5});
  EXPECT_EQ(At(*b, 1, 1).r, 0);

  // At a point: the box is the turned text's own extent, its top-left corner at the point.
  auto n = White(200, 200);
  TIECanvas d(n->Canvas());
  d.Font()->SetHeight(-16);
  d.Font()->SetColor(0);
  const TSize turned = d.MeasureText("Free text", 45);
  d.DrawText("Free text", 50, 60, 45);
  const TRect q = Painted(*n);
  ASSERT_GE(q.Right, q.Left);
  EXPECT_GE(q.Left, 50);
  EXPECT_GE(q.Top, 60);
  EXPECT_LE(q.Right, 50 + turned.cx);
  EXPECT_LE(q.Bottom, 60 + turned.cy);
  // An upper bound alone would also accept text that was mostly clipped away.
  EXPECT_GT(q.Right - q.Left, turned.cx / 2);
}

TEST_F(IECanvasTest, StyledTextIsOutlinedThenFilledAndMeasuredWithItsBorder) {
  auto b = White(200, 80);
  TIECanvas c(b->Canvas());
  c.Font()->SetHeight(-48);
  c.Font()->SetColor(0xFF0000); // blue
  const TSize plain = c.MeasureText("HI", 0);
  c.TextStyling()->SetBorderWidth(4);
  c.TextStyling()->BorderColor = 0x0000FF; // red
  const TSize styled = c.MeasureText("HI", 0);
  EXPECT_GT(styled.cx, plain.cx / 2);
  c.DrawText("HI", 10, 10, 0);
  int red = 0, blue = 0;
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const TCanvasRgb p = At(*b, x, y);
      // The thresholds leave out antialiased mixtures. The border of 4 lies astride the glyph's
      // edge and is drawn first, so the fill then covers its inner 2 pixels.
      red += p.r > 200 && p.b < 60;
      blue += p.b > 200 && p.r < 60;
    }
  EXPECT_GT(red, 40) << "the outer half of the outline shows";
  EXPECT_GT(blue, 40) << "the fill covers the inner half";
  // The measured size holds everything drawn.
  const TRect p = Painted(*b);
  // Painted's bounds are inclusive, hence the + 1; two more pixels are allowed for antialiasing at
  // the edges.
  EXPECT_LE(p.Right - p.Left + 1, styled.cx + 2);
  EXPECT_LE(p.Bottom - p.Top + 1, styled.cy + 2);
}

TEST_F(IECanvasTest, BannerBoxAndItsEdgeCases) {
  const TCanvasRgb black{0, 0, 0};
  {
    auto b = White(9, 40);
    // Black ground, because a translucent white box would not show on a white one.
    for (int32_t y = 0; y < 40; ++y)
      std::memset(b->ScanLine(y), 0, size_t(b->RowLength()));
    TIECanvas c(b->Canvas());
    c.DrawBanner(9, 40, "Hello", true);
    EXPECT_LT(PaintedOn(*b, black).Right, 0) << "narrower than 10: nothing";
  }
  auto b = White(1000, 100);
  for (int32_t y = 0; y < 100; ++y)
    std::memset(b->ScanLine(y), 0, size_t(b->RowLength()));
  TIECanvas c(b->Canvas());
  c.DrawBanner(1000, 100, "Hello", true);
  // DrawBanner sets the height of the canvas's font itself, and it is still set after the call.
  EXPECT_EQ(c.Font()->Height(), 15);
  // One line: the box runs from top - m = 3 to top + (15 + 3) = 24, filled one short.
  const TRect p = PaintedOn(*b, black);
  EXPECT_EQ(p.Top, 3);
  EXPECT_EQ(p.Bottom, 22);
  EXPECT_NEAR((p.Left + p.Right) / 2, 500 + 6, 2);
  // The sample is near the box's top-left corner, away from the text in the middle.
  EXPECT_NEAR(At(*b, p.Left + 2, 4).r, 172, 2) << "white at transparency 172 over black";
}

} // namespace
