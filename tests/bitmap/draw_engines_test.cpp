// The drawing engines: shapes and polylines, text boxes, lines with end decorations and labels,
// angles; their drawing modes and the points they keep for hit-testing.
#include "bitmap/draw_engines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "core/color_helpers.h"
#include "core/geometry.h"
#include "library/init.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"
#include "canvas_test_support.h"

namespace {

using canvastest::Painted;
using canvastest::Rgb;
using canvastest::SamePixels;
using canvastest::White;

// The scope is a member, so the library is set up before each test body and released after it, as
// the framework builds a new fixture for every test.
class Engines : public pixtest::TGuiSuite<"draw_engines_test"> {
protected:
  TIEImagingLibraryScope fScope;
};

// Packs flat arguments into the records that IEDrawShape takes, with one Scale for both axes. The
// two point lists belong to the caller, who can inspect them after the call; a list passed to
// several calls is shared by them.
void Shape(TIECanvas& c, int32_t X, int32_t Y, int32_t W, int32_t H, TIEShape S, int32_t Angle, TColor Border,
           int32_t BorderWidth, TColor Fill, TIEDPointsList& Cached, TIEDPointsList& Drawn, uint8_t Mode,
           double Scale = 1.0) {
  IEDrawShape(&c, S, {.X = X, .Y = Y, .Width = W, .Height = H, .Angle = Angle},
              {.Color = Border, .Width = float(BorderWidth)}, {.Color = Fill},
              {.Mode = Mode, .XScale = Scale, .YScale = Scale, .CachedShapePoints = &Cached, .DrawnPoints = &Drawn});
}

// ---- Shapes and polylines ----

TEST_F(Engines, ShapesWithNothingToShowAndThinBoxes) {
  auto b = White(60, 60);
  TIECanvas c(b->Canvas());
  TIEDPointsList cached, drawn;
  Shape(c, 5, 5, 40, 40, iesStar5, 0, 0, 0, clNone, cached, drawn, 1);
  // Painted gives a Right below 0 when no pixel differs from white, which is how the tests here
  // recognise an empty canvas.
  EXPECT_LT(Painted(*b).Right, 0) << "no fill and no border";
  // One pixel wide or high: a plain, unsmoothed rectangle.
  Shape(c, 10, 5, 1, 20, iesEllipse, 0, clNone, 0, 0, cached, drawn, 1);
  // Both thin figures go onto the same canvas, one asked for as an ellipse and one as a rectangle,
  // and both must come out as solid bars.
  Shape(c, 20, 30, 25, 1, iesRectangle, 0, clNone, 0, 0, cached, drawn, 1);
  for (int32_t y = 5; y < 25; ++y)
    EXPECT_EQ(Rgb(*b, 10, y), 0u) << y;
  for (int32_t x = 20; x < 45; ++x)
    EXPECT_EQ(Rgb(*b, x, 30), 0u) << x;
  // Right and bottom are inclusive here: the bar in column 10 covers rows 5 to 24 and the bar in
  // row 30 covers columns 20 to 44, so the union ends at 44 and 30. A smoothed edge would widen
  // it.
  EXPECT_EQ(Painted(*b), (TRect{10, 5, 44, 30}));
}

TEST_F(Engines, RoundedCornersFollowTheScale) {
  auto a = White(80, 60), b = White(80, 60);
  {
    TIECanvas c(a->Canvas());
    TIEDPointsList cached, drawn;
    Shape(c, 10, 10, 50, 40, iesRoundRect, 0, clNone, 0, 0x0000FF, cached, drawn, 1, 0.5);
  }
  {
    TIECanvas c(b->Canvas());
    // Without a border in the engine's call, the reference must not draw one either, or its
    // outline would make the pixels differ.
    c.Pen()->SetStyle(psClear);
    c.Brush()->SetColor(0x0000FF);
    // The hand-drawn reference ends one past the box, at 10 + 50 + 1 = 61 and 10 + 40 + 1 = 51,
    // and its corners measure 10, which is what the engine must choose at scale 0.5.
    c.RoundRect(10, 10, 61, 51, 10, 10);
  }
  EXPECT_TRUE(SamePixels(*a, *b));
}

TEST_F(Engines, TurnedShapesStayInTheirBox) {
  // The straight angles and the slanted ones are both tried, each in two drawing modes, since the
  // kept points must stay inside the box in every combination.
  for (int32_t angle : {0, 45, 90, 135}) {
    for (uint8_t mode : {0, 1}) {
      auto b = White(200, 150);
      TIECanvas c(b->Canvas());
      TIEDPointsList cached, drawn;
      Shape(c, 20, 30, 150, 100, iesArrowUp, angle, 0, 3, 0x00FF00, cached, drawn, mode);
      SCOPED_TRACE("angle " + std::to_string(angle) + " mode " + std::to_string(mode));
      EXPECT_EQ(cached.PtCount, 7);
      // Seven corners make up the arrow. This one is an ASSERT because the loop below would pass
      // without checking anything if the list were empty.
      ASSERT_EQ(drawn.PtCount, 7);
      for (int32_t i = 0; i < drawn.PtCount; ++i) {
        // The box is 150 x 100 from (20, 30), so its last column is 169 and its last row 129. The
        // tolerance of 1e-9 allows for rounding in the rotation.
        EXPECT_GE(drawn.Pts[i].X, 20 - 1e-9);
        EXPECT_LE(drawn.Pts[i].X, 169 + 1e-9);
        EXPECT_GE(drawn.Pts[i].Y, 30 - 1e-9);
        EXPECT_LE(drawn.Pts[i].Y, 129 + 1e-9);
      }
      const TRect p = Painted(*b);
      // The border is 3 wide and lies around the outline, so painted pixels may reach two past the
      // columns 20 and 169 that bound the points.
      EXPECT_GE(p.Left, 18);
      EXPECT_LE(p.Right, 171);
    }
  }
  {
    // Sizing and calculating leave shapes alone.
    auto b = White(200, 150);
    TIECanvas c(b->Canvas());
    TIEDPointsList cached, drawn;
    // Both modes write to the same pair of lists, so one check of the summed counts covers the two
    // calls.
    for (uint8_t mode : {2, 3})
      Shape(c, 20, 30, 150, 100, iesArrowUp, 45, 0, 3, 0x00FF00, cached, drawn, mode);
    EXPECT_EQ(cached.PtCount + drawn.PtCount, 0);
    EXPECT_LT(Painted(*b).Right, 0);
  }
  // A right angle reflects and swaps the axes: the tip of an upward arrow turned by 90 degrees
  // (counter-clockwise) lies on the left edge, at mid-height.
  auto b = White(200, 150);
  TIECanvas c(b->Canvas());
  TIEDPointsList cached, drawn;
  // A side of 101 gives coordinates from 0 to 100, so the middle is exactly 50 and the tip can be
  // looked for at a whole number.
  Shape(c, 0, 0, 101, 101, iesArrowUp, 90, clNone, 0, 0, cached, drawn, 0);
  bool tip = false;
  // X is compared exactly because reflecting and swapping axes adds no rounding, while Y gets a
  // small tolerance.
  for (int32_t i = 0; i < drawn.PtCount; ++i)
    tip |= drawn.Pts[i].X == 0 && std::abs(drawn.Pts[i].Y - 50) < 0.1;
  EXPECT_TRUE(tip);
}

TEST_F(Engines, PolylineKeepsDrawnPointsByModeAndScale) {
  auto b = White(100, 100);
  TIECanvas c(b->Canvas());
  TIEDPointsList pts;
  // All three points share one X, so the horizontal range is zero and would make a division by
  // zero if it were used as it is.
  pts.SetPoints(std::vector<TPoint>{{5, 0}, {5, 10}, {5, 40}});
  struct Case {
    uint8_t Mode;
    double XScale;
    // Whether the call fills the list of drawn points. In mode 1 that happens at scale 1 but not
    // at scale 2; modes 0 and 3 fill it at scale 2 as well.
    bool Stored;
  } cases[] = {{1, 2.0, false}, {0, 2.0, true}, {1, 1.0, true}, {3, 2.0, true}};
  for (const Case& k : cases) {
    // A new list for each case, so points kept by one case cannot be mistaken for those of the
    // next.
    TIEDPointsList drawn;
    IEDrawPolyline(&c, pts, false, {.X = 10, .Y = 10, .Width = 50, .Height = 50}, {.Color = 0, .Width = 1}, {},
                   {.Mode = k.Mode, .XScale = k.XScale, .ScaleWidths = false, .DrawnPoints = &drawn});
    EXPECT_EQ(drawn.PtCount > 0, k.Stored) << int(k.Mode) << " " << k.XScale;
    // Points on one vertical line keep to one: the range of 1 maps them all to the left edge.
    for (int32_t i = 0; i < drawn.PtCount; ++i)
      EXPECT_EQ(drawn.Pts[i].X * k.XScale, drawn.Pts[0].X * k.XScale);
  }
}

TEST_F(Engines, AdvancedPolylineReturnsItsBounds) {
  auto b = White(100, 100);
  TIECanvas c(b->Canvas());
  const TRect r = c.AdvancedDrawPolyline({{10, 20}, {60, 25}, {40, 70}}, true, 0, 2, iegpSolid, 1.0, 0x0000FF, clNone,
                                         gpgNone, 1.0, 0, 0.0, true, false);
  // The bounds are those of the points themselves: X from 10 to 60 and Y from 20 to 70, without
  // the pen's width.
  EXPECT_EQ(r, (TRect{10, 20, 60, 70}));
  const TRect p = Painted(*b);
  // A pen of width 2 may reach one pixel past the outline on each side.
  EXPECT_GE(p.Left, 9);
  EXPECT_LE(p.Right, 61);
  // A TColor has red in its low byte, so the fill 0x0000FF reads back as 0xFF0000 from Rgb. The
  // pixel (40, 40) is well inside the triangle, whose span in that row is about 22 to 53.
  EXPECT_EQ(Rgb(*b, 40, 40), 0xFF0000u);
}

// ---- Text boxes ----

// A text box (no border) with the options a test sets; the rectangles and the size it gives.
struct TBoxOptions {
  TIEAlignment Align = iejLeft;
  TIELayout Layout = ielTop;
  TIETextOverflow Overflow = ieoTruncate;
  int32_t Angle = 0;
  // Mode 1 paints the box; tests pass 2 when they want the size alone.
  uint8_t Mode = 1;
  TColor FrameFill = clNone;
  TIEShape Frame = iesRectangle;
  // A fraction of the box, used for both directions: 0.1 of a box of 200 x 80 is 20 across and 8
  // down. It has an effect only when the frame shows something.
  double Margin = 0;
  double Ratio = 0; // of the frame
  int32_t FrameRotate = 0;
  bool WordWrap = false;
  // Says what stays in place when the text is shrunk: 0 the box, 1 the top of the text, 2 its
  // bottom.
  uint8_t ShrinkAnchor = 0;
};
using TBoxResult = TIETextBoxResult;
// Runs IEDrawText at scale 1 with width and font scaling off, so that sizes in the tests are plain
// pixels. The point lists are needed for the call but dropped afterwards; the result carries the
// rectangles and the size.
TBoxResult DrawBox(TIECanvas& c, const TRect& Box, const std::string& Text, TFont* Font,
                   const TBoxOptions& O) {
  TIEDPointsList cached, drawn;
  return IEDrawText(&c, Box, Text, {.Font = Font},
                    {.Align = O.Align,
                     .Layout = O.Layout,
                     .Angle = O.Angle,
                     .Overflow = O.Overflow,
                     .ShrinkAnchor = O.ShrinkAnchor,
                     .WordWrap = O.WordWrap,
                     .HorzMargin = O.Margin,
                     .VertMargin = O.Margin},
                    {.Shape = O.Frame, .Rotate = O.FrameRotate, .AspectRatio = O.Ratio, .Fill = {.Color = O.FrameFill}},
                    {.Mode = O.Mode,
                     .ScaleWidths = false,
                     .ScaleFont = false,
                     .CachedShapePoints = &cached,
                     .DrawnPoints = &drawn});
}

// A shorter way into DrawBox for tests that look at the drawn rectangle and the size. Alignment
// and layout stay at left and top, the defaults of TBoxOptions.
TSize TextBox(TIECanvas& c, int32_t X, int32_t Y, int32_t R, int32_t B, const std::string& Text, TFont* Font,
              TIETextOverflow Overflow, int32_t Angle, TRect& DrawnRect, uint8_t Mode = 1,
              TColor FrameFill = clNone, TIEShape Frame = iesRectangle, double Margin = 0) {
  const TBoxResult r = DrawBox(c, TRect{X, Y, R, B}, Text, Font,
                               {.Overflow = Overflow,
                                .Angle = Angle,
                                .Mode = Mode,
                                .FrameFill = FrameFill,
                                .Frame = Frame,
                                .Margin = Margin});
  DrawnRect = r.DrawnRect;
  return r.Size;
}

TEST_F(Engines, TruncatedTextEndsWithDotsInsideTheBox) {
  auto b = White(400, 60);
  TIECanvas c(b->Canvas());
  TFont font;
  font.SetHeight(-20);
  font.SetColor(0);
  // MeasureText uses the canvas's own font, so it must match the font given to the engine before
  // the width is taken.
  c.Font()->Assign(&font);
  // The huge rectangle keeps the text on one line, so cx is its full width.
  const int32_t full = c.MeasureText("Truncated text", TRect{0, 0, 10000, 10000}, 0).cx;
  TRect drawnRect{};
  // The box is 2 narrower than the text even before the inset on both sides, so the text cannot
  // fit whole and has to be cut.
  TextBox(c, 10, 10, 10 + full - 2, 50, "Truncated text", &font, ieoTruncate, 0, drawnRect);
  const TRect p = Painted(*b);
  ASSERT_GE(p.Right, p.Left);
  EXPECT_LE(p.Right, 10 + full - 2);
  // A rectangle of four times -1 is the mark for text that was not drawn; the tests below compare
  // with it too.
  EXPECT_NE(drawnRect, (TRect{-1, -1, -1, -1}));
  // Spaces only, in no room: nothing is left.
  auto e = White(100, 60);
  TIECanvas d(e->Canvas());
  // Left and right are equal, so the box has no width at all, and a text of spaces has nothing
  // that could be kept before the dots.
  TextBox(d, 10, 10, 10, 50, "          ", &font, ieoTruncate, 0, drawnRect);
  EXPECT_EQ(drawnRect, (TRect{-1, -1, -1, -1}));
  EXPECT_LT(Painted(*e).Right, 0);
}

// The cut is the one that dropping one character at a time from the end gives.
TEST_F(Engines, TruncationCutsWhereOneCharacterAtATimeWould) {
  TFont font;
  font.SetHeight(-15);
  font.SetColor(0);
  const std::string text = "Several words of a caption that is much too long for its box, cut";
  // Four widths move the cut to different places in the text, in words and near spaces.
  for (int32_t width : {40, 97, 180, 333}) {
    auto a = White(400, 40), b = White(400, 40);
    TIECanvas ca(a->Canvas()), cb(b->Canvas());
    TRect drawnRect{};
    TextBox(ca, 5, 5, 5 + width, 35, text, &font, ieoTruncate, 0, drawnRect);
    // The reference: left aligned, so the text is inset by 2 on each side.
    cb.Font()->Assign(&font);
    auto fits = [&](const std::string& s) {
      // The 4 is the inset of 2 on each side; without it the reference would keep text that the
      // engine has to cut.
      return cb.MeasureText(s, TRect{5, 5, 10000, 10000}, 0).cx + 4 <= width;
    };
    std::string want;
    // The search begins one character short of the full text, so it holds only while the whole
    // text is too wide for every width in the list.
    for (size_t k = text.size() - 1; k > 0; --k) {
      std::string kept = text.substr(0, k);
      // Spaces before the cut are dropped first, so the dots follow a letter directly: a cut after
      // "Several " is tried as "Several...".
      while (!kept.empty() && kept.back() == ' ')
        kept.pop_back();
      if (kept.empty() || fits(kept + "...")) {
        // Once only spaces are left the wanted text is empty, and then the reference canvas stays
        // white.
        want = kept.empty() ? "" : kept + "...";
        break;
      }
    }
    if (!want.empty()) cb.DrawText(want, TRect{5, 5, 5 + width, 35 + 20});
    EXPECT_TRUE(SamePixels(*a, *b)) << width << ": " << want;
  }
}

TEST_F(Engines, ShrinkingStopsBelowEightAndDropsTheText) {
  auto b = White(200, 60);
  TIECanvas c(b->Canvas());
  TFont font;
  // A negative height gives the size of the characters in pixels, so this font is 8 high and -7
  // below is one step smaller.
  font.SetHeight(-8);
  font.SetColor(0);
  TRect drawnRect{};
  TextBox(c, 10, 10, 20, 50, "Far too long for the box", &font, ieoShrink, 0, drawnRect);
  // The engine shrinks the font of the canvas itself, so the height it stopped at can be read
  // there afterwards.
  EXPECT_EQ(c.Font()->Height(), -7) << "one step, then dropped";
  EXPECT_EQ(drawnRect, (TRect{-1, -1, -1, -1}));
  EXPECT_LT(Painted(*b).Right, 0);
}

TEST_F(Engines, TextTurnedUprightMayUseTheBoxHeight) {
  TFont font;
  font.SetHeight(-16);
  font.SetColor(0);
  for (int32_t angle : {0, 90}) {
    auto b = White(60, 300);
    TIECanvas c(b->Canvas());
    TRect drawnRect{};
    // The box is 40 wide and 290 high. The line is too long for 40 pixels, but turned by 90
    // degrees it runs along the height and fits.
    TextBox(c, 5, 5, 45, 295, "Standing text line", &font, ieoHide, angle, drawnRect);
    // Compares two truth values: the text is hidden exactly when the angle is 0.
    EXPECT_EQ(drawnRect == (TRect{-1, -1, -1, -1}), angle == 0) << angle;
  }
}

TEST_F(Engines, AdvancedTextOfNoWidthSizesToTheText) {
  auto b = White(300, 100);
  TIECanvas c(b->Canvas());
  TFont font;
  font.SetHeight(-18);
  font.SetColor(0);
  c.Font()->Assign(&font);
  const TSize need = c.MeasureText("Sized to text", 0);
  // Width and height are both 0, which asks the engine to take the size from the text.
  const TSize s = c.AdvancedDrawText(10, 10, 0, 0, "Sized to text", &font, 0, iejLeft, ielTop, iesRectangle, 0, 0,
                                     clNone, clNone, gpgNone, 0.3, 0, false, false, true, false);
  // The size is held against the origin of 10 plus the measured text, not against the text alone.
  EXPECT_GE(s.cx, 10 + need.cx);
  EXPECT_GE(s.cy, 10 + need.cy);
  EXPECT_GE(Painted(*b).Right, 10) << "never hidden";
  // A frame that shows nothing takes no margin, whatever the margin asked.
  auto e = White(300, 100);
  TIECanvas d(e->Canvas());
  // The same call with a margin of 0 in place of 0.3. Fill and border are both absent, so the two
  // sizes must be equal.
  const TSize t = d.AdvancedDrawText(10, 10, 0, 0, "Sized to text", &font, 0, iejLeft, ielTop, iesRectangle, 0, 0,
                                     clNone, clNone, gpgNone, 0.0, 0, false, false, true, false);
  EXPECT_EQ(s, t);
}

TEST_F(Engines, SizingARoundFrameLeavesRoomForOneW) {
  // A tiny canvas is enough, because mode 2 works out sizes and the test reads nothing but those.
  auto b = White(10, 10);
  TIECanvas c(b->Canvas());
  TFont font;
  font.SetHeight(-20);
  c.Font()->Assign(&font);
  const TSize w = c.MeasureText("W", 0);
  TRect dr{};
  const TSize rect = TextBox(c, 0, 0, 100, 40, "Frame", &font, ieoTruncate, 0, dr, 2, 0xFFFFFF, iesRectangle);
  const TSize ell = TextBox(c, 0, 0, 100, 40, "Frame", &font, ieoTruncate, 0, dr, 2, 0xFFFFFF, iesEllipse);
  // The rectangle serves as the base, so the difference is exactly what the round frame adds: the
  // width of one W across and its height down.
  EXPECT_EQ(ell.cx - rect.cx, w.cx);
  EXPECT_EQ(ell.cy - rect.cy, w.cy);
}

// A white canvas of W x H with a black font of Height pixels set on it.
struct TTextCanvas {
  // Must stay declared before Canvas: members are built in this order, and Canvas is made from the
  // bitmap's own canvas. They are destroyed in reverse, so the bitmap also outlives it.
  std::unique_ptr<TBitmap> Bitmap;
  TIECanvas Canvas;
  TFont Font;
  TTextCanvas(int32_t W, int32_t H, int32_t Height) : Bitmap(White(W, H)), Canvas(Bitmap->Canvas()) {
    // Callers pass the height as a positive number; the sign is turned here to mean character
    // height.
    Font.SetHeight(-Height);
    Font.SetColor(0);
    Canvas.Font()->Assign(&Font);
  }
};

// The text's corner by alignment and layout: inset 2 on each side unless centred, or by the
// frame's margin; the rest of the box before it (right, bottom) or half of it (centre).
TEST_F(Engines, TextPlacedByAlignmentLayoutAndFrameMargin) {
  TTextCanvas tc(300, 120, 16);
  TIECanvas& c = tc.Canvas;
  TFont& font = tc.Font;
  // Measured once with the canvas's font and used by all the cases, whose expected corners depend
  // on this width and height.
  const TSize t = c.MeasureText("Placed", TRect{20, 10, 10000, 10000}, 0);
  const TRect box{20, 10, 220, 90};
  const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
  struct TCase {
    TIEAlignment Align;
    TIELayout Layout;
    double Margin; // with a filled frame
    int32_t Left, Top;
  };
  // The box is 200 x 80. Right alignment gives up the text's width and 4 for the two insets,
  // centring takes no inset, and a margin of 0.1 moves the corner inwards by 20 and 8 from
  // whichever sides the text is placed at.
  const TCase cases[] = {
      {iejLeft, ielTop, 0, box.Left, box.Top},
      {iejRight, ielBottom, 0, box.Left + w - t.cx - 4, box.Top + h - t.cy},
      {iejCenter, ielCenter, 0, box.Left + (w - t.cx) / 2, box.Top + (h - t.cy) / 2},
      {iejLeft, ielTop, 0.1, box.Left + 20, box.Top + 8},
      {iejRight, ielBottom, 0.1, box.Left + w - t.cx - 4 - 20, box.Top + h - t.cy - 8},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.Align << " " << k.Layout << " " << k.Margin);
    // The frame is filled exactly in the cases with a margin, since a frame that shows nothing
    // would take none and the expected corners would be wrong.
    const TBoxResult p = DrawBox(c, box, "Placed", &font,
                                 {.Align = k.Align,
                                  .Layout = k.Layout,
                                  .FrameFill = k.Margin > 0 ? TColor(0xFFFFFF) : clNone,
                                  .Margin = k.Margin});
    EXPECT_EQ(p.TextRect.Left, k.Left);
    EXPECT_EQ(p.TextRect.Top, k.Top);
  }
}

// A frame ratio fits the box to it (centred text only): a line that fits the wide box is hidden in
// the square one, and more so in the square turned by 45 degrees, which shrinks to stay inside.
TEST_F(Engines, FrameRatioNarrowsTheTextBox) {
  TTextCanvas tc(300, 120, 14);
  TIECanvas& c = tc.Canvas;
  TFont& font = tc.Font;
  const std::string text = "Mid text";
  const int32_t tw = c.MeasureText(text, TRect{0, 0, 10000, 10000}, 0).cx;
  // A text without a usable width would make the boxes below collapse, and the comparisons would
  // say nothing.
  ASSERT_GT(tw, 10);
  // A box as high as the text is wide (and a little more), three times as wide.
  const int32_t side = tw + tw / 8;
  const TRect box{10, 10, 10 + 3 * side, 10 + side};
  const TRect none{-1, -1, -1, -1};
  // Gives the drawn rectangle for one combination, which equals none when the text was hidden.
  auto hide = [&](TIEAlignment Align, double Ratio, int32_t FrameRotate) {
    return DrawBox(c, box, text, &font,
                   {.Align = Align,
                    .Layout = ielCenter,
                    .Overflow = ieoHide,
                    .Ratio = Ratio,
                    .FrameRotate = FrameRotate})
        .DrawnRect;
  };
  EXPECT_NE(hide(iejCenter, 0, 0), none);
  EXPECT_NE(hide(iejCenter, 1.0, 0), none) << "the square still holds it";
  EXPECT_EQ(hide(iejCenter, 1.0, 45), none) << "the turned square is about 0.7 as wide";
  EXPECT_EQ(hide(iejCenter, 0.5, 0), none);
  // Not centred: the ratio is not applied.
  EXPECT_NE(hide(iejLeft, 0.5, 0), none);
}

// Wrapped text is measured within the box: more lines than one, and no overflow handling.
TEST_F(Engines, WrappedTextTakesTheHeightOfItsLines) {
  TTextCanvas tc(300, 200, 14);
  TIECanvas& c = tc.Canvas;
  TFont& font = tc.Font;
  const std::string text = "several words that wrap into lines";
  const TRect box{10, 10, 90, 190};
  // The wide rectangle leaves no reason to wrap, so this is the height of a single line.
  const int32_t line = c.MeasureText(text, TRect{0, 0, 10000, 10000}, 0).cy;
  // Measured in the real box, 80 wide, where the text has to break. The ASSERT that follows makes
  // sure that it takes more than two lines, or the test would prove nothing.
  const TSize wrapped = c.MeasureText(text, box, 0);
  ASSERT_GT(wrapped.cy, 2 * line);
  // Hiding is requested on purpose, to show that word wrap takes precedence over it.
  const TBoxResult p = DrawBox(c, box, text, &font, {.Overflow = ieoHide, .WordWrap = true});
  EXPECT_EQ(p.TextRect.Bottom - box.Bottom, wrapped.cy) << "angle 0: the text's height below the box";
  EXPECT_NE(p.DrawnRect, (TRect{-1, -1, -1, -1})) << "never hidden";
}

// A shrunk text keeps its top (anchor 1) or its bottom (anchor 2): the box's corner moves by the
// height lost, down or up (its far corner stays); anchor 0 keeps the box.
TEST_F(Engines, ShrunkTextMovesByItsAnchor) {
  // At 30 pixels the text is far wider than the box of 80 x 60, so each anchor has to shrink it.
  TTextCanvas tc(300, 200, 30);
  TIECanvas& c = tc.Canvas;
  TFont& font = tc.Font;
  const TRect box{20, 60, 100, 120};
  const std::string text = "Shrink me down";
  TRect frames[3];
  int32_t heights[3];
  for (uint8_t anchor : {0, 1, 2}) {
    frames[anchor] = DrawBox(c, box, text, &font,
                             {.Overflow = ieoShrink, .FrameFill = TColor(0xFFFFFF), .ShrinkAnchor = anchor})
                         .DrawnRect;
    // Read straight after the call, because the next pass changes the canvas's font again.
    heights[anchor] = c.Font()->Height();
  }
  // Heights are negative, so a value above -30 means a smaller font.
  ASSERT_GT(heights[0], -30) << "shrunk";
  EXPECT_EQ(heights[1], heights[0]);
  // The frame's rectangle ends one past the right and bottom of the box; this offset is part of
  // the base that the other two anchors are compared with.
  EXPECT_EQ(frames[0], (TRect{box.Left, box.Top, box.Right + 1, box.Bottom + 1}));
  const int32_t moved = frames[1].Top - frames[0].Top;
  EXPECT_GT(moved, 0);
  // With anchor 1 the top goes down and with anchor 2 it goes up by the same amount, because both
  // shrink to the same height.
  EXPECT_EQ(frames[2].Top - frames[0].Top, -moved);
  EXPECT_EQ(frames[1].Left, frames[0].Left) << "no sideways move at angle 0";
  EXPECT_EQ(frames[1].Bottom, frames[0].Bottom) << "the far corner stays";
  EXPECT_EQ(frames[2].Bottom, frames[0].Bottom);
}

// ---- Lines and angles ----

TEST_F(Engines, ArrowsAtBothEndsOfAHorizontalLine) {
  auto b = White(120, 40);
  TIECanvas c(b->Canvas());
  // The line is given in its own coordinates and shifted on the canvas. Marks and bounds below are
  // without the shift, while pixels read from the bitmap need 10 and 20 added.
  c.Translate(10, 20);
  const TPoint pts[2] = {{0, 0}, {100, 0}};
  TIEDPointsList drawn;
  TIELineMarks marks;
  const TIELineEnds arrows{.Start = ieesArrow, .End = ieesArrow, .Size = 10};
  const TRect r = IEDrawLine(&c, {.Points = {pts[0], pts[1]}, .Width = 100}, {.Color = 0, .Width = 1}, arrows, {},
                             {.DrawnPoints = &drawn}, &marks);
  const TIEEndShapeDrawInfo &s = marks.Start, &e = marks.End;
  ASSERT_EQ(s.PointCount, 3);
  // The start decoration sits at the second point: its tip is at (100, 0), and its base lies one
  // arrow size back, at X 90, three pixels to either side of the line.
  EXPECT_EQ(s.Points[0], (TPoint{90, -3}));
  EXPECT_EQ(s.Points[1], (TPoint{90, 3}));
  EXPECT_EQ(s.Points[2], (TPoint{100, 0}));
  ASSERT_EQ(e.PointCount, 3);
  // The end decoration is at the first point and mirrors the other: its base is at X 10 and its
  // tip at (0, 0).
  EXPECT_EQ(e.Points[0], (TPoint{10, 3}));
  EXPECT_EQ(e.Points[1], (TPoint{10, -3}));
  EXPECT_EQ(e.Points[2], (TPoint{0, 0}));
  EXPECT_EQ(drawn.PtCount, 2);
  // Arrows grow the bounds by 1.6 line widths.
  EXPECT_EQ(r, (TRect{-3, -6, 103, 6}));
  // X 95 is halfway between the arrow's base at 90 and its tip at 100, so the pixel belongs to the
  // arrow.
  EXPECT_NE(Rgb(*b, 10 + 95, 20), 0xFFFFFFu) << "the arrow is filled";
  // An absent line: nothing.
  EXPECT_EQ(IEDrawLine(&c, {.Points = {{-1000000, 0}, {100, 0}}, .Width = 100}, {.Color = 0, .Width = 1}, arrows, {},
                       {.DrawnPoints = &drawn}, &marks),
            (TRect{0, 0, 0, 0}));
}

TEST_F(Engines, AutoAboveLabelsSitAboveTheLineEitherWay) {
  TFont font;
  font.SetHeight(-14);
  font.SetColor(0);
  for (bool reversed : {false, true}) {
    auto b = White(300, 200);
    TIECanvas c(b->Canvas());
    TPoint pts[2] = {{30, 100}, {270, 100}};
    // The same line drawn from right to left, for which a label that simply followed the direction
    // would be upside down and below.
    if (reversed) std::swap(pts[0], pts[1]);
    IEDrawLine(&c, {.Points = {pts[0], pts[1]}, .Width = 240}, {.Color = 0, .Width = 2}, {.Size = 10},
               {.Position = ielpAutoAbove, .Text = "Label", .Style = {.Font = &font}}, {});
    // The text's pixels lie above the line (rows 99 to 101 hold the line itself).
    int32_t above = 0, below = 0;
    // Rows 98 to 102 count for neither side, which leaves room for the line's thickness and
    // smoothing.
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 300; ++x)
        if (Rgb(*b, x, y) != 0xFFFFFF) {
          above += y < 98;
          below += y > 102;
        }
    // More than 20 pixels are required, so a few stray ones cannot pass for a label.
    EXPECT_GT(above, 20) << reversed;
    EXPECT_EQ(below, 0) << reversed << ": upright, not upside down below";
  }
}

// A line from (20, 50) to (120, 50) with Label at Pos, in Mode; the label's rectangle, the end
// decorations and the painted box.
struct TLabelledLine {
  TRect Bounds{}, LabelRect{};
  TIEEndShapeDrawInfo Start, End;
  TRect Painted{};
};
// Draws one line on a new canvas and copies out everything the tests ask about, since bitmap and
// canvas end with the call. Two calls therefore share nothing but the font passed in.
TLabelledLine LabelledLine(TIELineLabelPos Pos, const std::string& Label, TFont* Font, uint8_t Mode = 1,
                           bool MeasureMode = false, TColor LineColor = 0, TIELineEndShape Ends = ieesArrow) {
  auto b = White(200, 100);
  TIECanvas c(b->Canvas());
  const TPoint pts[2] = {{20, 50}, {120, 50}};
  TLabelledLine l;
  TIELineMarks marks;
  // Scales are left at their defaults and both ends get the same decoration, so a difference
  // between Start and End comes from the label's position.
  l.Bounds = IEDrawLine(&c, {.Points = {pts[0], pts[1]}, .Width = 100}, {.Color = LineColor, .Width = 2},
                        {.Start = Ends, .End = Ends, .Size = 10},
                        {.Position = Pos,
                         .Text = Label,
                         .Style = {.Font = Font},
                         .Measure = MeasureMode,
                         .DpiX = 96,
                         .DpiY = 96},
                        {.Mode = Mode}, &marks);
  l.LabelRect = marks.LabelRect;
  l.Start = marks.Start;
  l.End = marks.End;
  l.Painted = Painted(*b);
  return l;
}

// A label at an end takes the place of its decoration and is centred on that end: the start
// label on the second point, the end label on the first.
TEST_F(Engines, LabelsAtTheEndsReplaceTheirDecoration) {
  TFont font;
  font.SetHeight(-14);
  font.SetColor(0);
  // Halves with integer division, so a centre can be off by one; the checks below allow for that.
  auto centre = [](const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  const TLabelledLine atStart = LabelledLine(ielpAtStart, "Start", &font);
  // No points mean that the decoration was left out; the opposite end still has the three points
  // of its arrow.
  EXPECT_EQ(atStart.Start.PointCount, 0);
  EXPECT_EQ(atStart.End.PointCount, 3);
  // The second point of the line is (120, 50), the place of the start label.
  EXPECT_LE(std::abs(centre(atStart.LabelRect).X - 120), 1);
  EXPECT_LE(std::abs(centre(atStart.LabelRect).Y - 50), 1);
  const TLabelledLine atEnd = LabelledLine(ielpAtEnd, "End", &font);
  EXPECT_EQ(atEnd.Start.PointCount, 3);
  EXPECT_EQ(atEnd.End.PointCount, 0);
  EXPECT_LE(std::abs(centre(atEnd.LabelRect).X - 20), 1);
  EXPECT_LE(std::abs(centre(atEnd.LabelRect).Y - 50), 1);
  EXPECT_LE(atEnd.Bounds.Left, atEnd.LabelRect.Left) << "the label is in the bounds";
}

// Measure mode labels the line with its length: sized (in drawing modes) for the text of a long
// diagonal, then drawn with the length itself.
TEST_F(Engines, MeasureModeLabelsTheLength) {
  TFont font;
  font.SetHeight(-14);
  font.SetColor(0);
  // The line runs from X 20 to 120, so this label stands for a length of 100 pixels.
  const std::string length = IEMeasureLabel(TDPoint{20, 50}, TDPoint{120, 50}, ieuPixels, 96, 96);
  // The diagonal is about 1414 pixels long, so its label has more digits and is wider than that of
  // the real length.
  const std::string sizing = IEMeasureLabel(TDPoint{0, 0}, TDPoint{1000, 1000}, ieuPixels, 96, 96);
  // In mode 1 the rectangle has the room of the diagonal's text, while in mode 2, checked next, it
  // has that of the length itself.
  EXPECT_EQ(LabelledLine(ielpAtEnd, "", &font, 1, true).LabelRect,
            LabelledLine(ielpAtEnd, sizing, &font, 1).LabelRect);
  EXPECT_EQ(LabelledLine(ielpAtEnd, "", &font, 2, true).LabelRect,
            LabelledLine(ielpAtEnd, length, &font, 2).LabelRect);
  // Guards the two checks above: if both texts had the same rectangle, they would pass whichever
  // text was used.
  EXPECT_NE(LabelledLine(ielpAtEnd, sizing, &font, 2).LabelRect,
            LabelledLine(ielpAtEnd, length, &font, 2).LabelRect);
}

// No line colour: the pen is clear, nothing is drawn (the end decorations, white by default,
// still keep their points); a black line shows.
TEST_F(Engines, LineWithoutColourDrawsNothing) {
  const TLabelledLine l = LabelledLine(ielpHide, "", nullptr, 1, false, clNone);
  // The points are worked out even though nothing is painted, so they remain available to the
  // caller.
  EXPECT_EQ(l.Start.PointCount, 3);
  EXPECT_LT(l.Painted.Right, 0);
  // Drawn without decorations, so the painted columns are those of the line alone.
  const TLabelledLine black = LabelledLine(ielpHide, "", nullptr, 1, false, 0, ieesNone);
  EXPECT_EQ(black.Painted.Left, 20);
  // The last pixel of a line may be left out, so 119 is accepted for an end at 120.
  EXPECT_GE(black.Painted.Right, 119);
}

TEST_F(Engines, MeasuredLengthLabel) {
  // At 254 dots per inch a millimetre is 10 dots, so 125 dots are 12.5 mm.
  EXPECT_EQ(IEMeasureLabel(TDPoint{0, 0}, TDPoint{125, 0}, ieuMillimeters, 254, 254), "12.5 mm");
  // Sides of 3 and 4 give a distance of 5, and for pixels the resolution plays no part.
  EXPECT_EQ(IEMeasureLabel(TDPoint{0, 0}, TDPoint{3, 4}, ieuPixels, 96, 96), "5 pixels");
}

TEST_F(Engines, CurvedLineBoundsHoldTheBulgeOnlyWhenCalculated) {
  auto b = White(240, 200);
  TIECanvas c(b->Canvas());
  // The last argument is the one that differs between the two calls: true calculates, false draws.
  // The chord lies at Y 150, so a top above 100 shows that the arc is included.
  const TRect calc = c.AdvancedDrawLine(20, 150, 220, 150, 0, 2, iegpSolid, ieesNone, ieesNone, 10, clNone, 0.5, true,
                                        true);
  const TRect drawn = c.AdvancedDrawLine(20, 150, 220, 150, 0, 2, iegpSolid, ieesNone, ieesNone, 10, clNone, 0.5,
                                         true, false);
  EXPECT_LT(calc.Top, 100) << "the arc bulges far from the chord";
  // When drawing, the returned bounds stay close to the chord, so a caller who needs the extent of
  // the arc has to ask for the calculation.
  EXPECT_GE(drawn.Top, 145);
  EXPECT_LT(Painted(*b).Top, 100) << "but the drawn arc does bulge";
}

// Relies on Painted giving a rectangle with Left beyond Right when it finds no pixel that differs
// from white.
bool Blank(const TBitmap& B) {
  const TRect p = Painted(B);
  return p.Left > p.Right;
}

// Boxes and points at the far ends of the coordinate range: nothing overflows (the sanitizer
// would stop the test) and a canvas near the origin gets nothing of a figure that lies far away.
TEST_F(Engines, FarTextBoxesDrawNothingHere) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  // The boxes touch the ends of the range in one or both directions. The one from kMin to kMax is
  // wider than an int32_t can express, so Right - Left would overflow in 32 bits; it lies at Y
  // 5000, far below the canvas.
  const TRect boxes[] = {{kMax - 100, kMax - 100, kMax, kMax},  {kMin, kMin, kMin + 100, kMin + 100},
                         {kMax - 10, 0, kMax, 40},              {0, kMin, 40, kMin + 10},
                         {kMin, 5000, kMax, 5040},              {kMax - 1, kMax - 1, kMax, kMax}};
  TFont font;
  font.SetHeight(-12);
  for (const TRect& box : boxes)
    for (TIEAlignment align : {iejLeft, iejCenter, iejRight})
      for (int32_t angle : {0, 45, 90})
        for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
          SCOPED_TRACE(testing::Message() << box.Left << "," << box.Top << " " << align << " " << angle);
          auto b = White(60, 60);
          TIECanvas c(b->Canvas());
          // Starts with shrinking in an ellipse and a large margin, then the same options are
          // changed to truncation in a rectangle, so both ways of handling overflow meet the
          // extreme coordinates.
          TBoxOptions o{.Align = align, .Layout = ielCenter, .Overflow = ieoShrink, .Angle = angle, .Mode = mode,
                        .FrameFill = clRed, .Frame = iesEllipse, .Margin = 0.5};
          DrawBox(c, box, "Far away", &font, o);
          o.Overflow = ieoTruncate;
          o.Frame = iesRectangle;
          DrawBox(c, box, "Far away", &font, o);
          // One check after both calls is enough, since a pixel left by either would show.
          EXPECT_TRUE(Blank(*b));
        }
}

TEST_F(Engines, FarAnglePointsDrawOnlyWhatCrossesTheCanvas) {
  // X at or left of IEAbsentPointX means "no point": the far left is one further.
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN, kLeft = IEAbsentPointX + 1;
  TFont font;
  font.SetHeight(-12);
  // All three far away: nothing here, whatever the mode and label.
  const TPoint far[][3] = {{{kMax, kMax}, {kMax - 5, kMax}, {kMax, kMax - 5}},
                           {{kLeft, kMin}, {kMax, kMin}, {kMax, kMin + 1000}},
                           {{kLeft, kMax}, {kLeft, kMin}, {kMax, kMin}}};
  for (const auto& p : far)
    for (TIEAngleMode mode : {ieaNormal, ieaInverted}) {
      auto b = White(60, 60);
      TIECanvas c(b->Canvas());
      // Both the line and the label are requested, with one decimal place, so the arc and the text
      // at the far vertex are placed as well.
      c.AdvancedDrawAngle({p[0], p[1], p[2]}, 0, 3, "%s", &font, 1, mode, false, false);
      EXPECT_TRUE(Blank(*b)) << p[0].X << "," << p[0].Y;
    }
  // An arm from far left to far right along row 30 crosses the canvas: that row is drawn, the
  // arc and label at the far vertex are not.
  auto b = White(60, 60);
  TIECanvas c(b->Canvas());
  c.AdvancedDrawAngle({TPoint{kLeft, 30}, TPoint{kMax, 30}, TPoint{kMax, kMax}}, 0, 1, "%s", &font, 1, ieaNormal,
                      false, false);
  // Rows 20 and 40 show that clipping did not thicken the line or move it, and that nothing of the
  // arc spilled over.
  for (int32_t x = 0; x < 60; ++x) {
    EXPECT_EQ(Rgb(*b, x, 30), 0x000000u) << x;
    EXPECT_EQ(Rgb(*b, x, 20), 0xFFFFFFu) << x;
    EXPECT_EQ(Rgb(*b, x, 40), 0xFFFFFFu) << x;
  }
  // A slanted arm to a far vertex keeps its direction here, y = x / 2 + 10, on either canvas.
  for (bool gdiPlus : {true, false}) {
    auto s = White(60, 60);
    // The third argument chooses between a GDI+ canvas and a plain one.
    TIECanvas d(s->Canvas(), false, gdiPlus);
    // Both ends lie exactly on the line: -999998 / 2 + 10 = -499989 and 2147483646 / 2 + 10 =
    // 1073741833. Clamping a coordinate alone, without moving the other, would change the slope.
    d.AdvancedDrawAngle({TPoint{-999998, -499989}, TPoint{2147483646, 1073741833}, TPoint{kMax, kMax}}, 0, 1, "",
                        &font, 1, ieaNormal, false, false);
    // Even values of X make x / 2 exact, so the expected row needs no rounding: X 40 lies on row
    // 30.
    for (int32_t x : {0, 20, 40, 58})
      EXPECT_EQ(Rgb(*s, x, x / 2 + 10), 0x000000u) << x << (gdiPlus ? " GDI+" : "");
    EXPECT_EQ(Rgb(*s, 40, 10), 0xFFFFFFu);
  }
}

TEST_F(Engines, AngleArcSidesAndTheLabelFormat) {
  // A reflex angle at V: ordered so that the vertex angle is above 180.
  TPoint pts[3] = {{200, 100}, {100, 100}, {100, 0}};
  // The arms form a right angle, so exchanging the outer points turns a sweep of 90 degrees into
  // 270.
  if (IERadToDeg(IEVertexAngleOfPoints(pts)) < 180) std::swap(pts[0], pts[2]);
  const double sweep = IERadToDeg(IEVertexAngleOfPoints(pts));
  ASSERT_GT(sweep, 180);
  // The radius is a quarter of the shorter arm: 25. The small side lies up and to the right.
  for (TIEAngleMode mode : {ieaNormal, ieaSmallOnly}) {
    auto b = White(220, 220);
    TIECanvas c(b->Canvas());
    c.AdvancedDrawAngle({pts[0], pts[1], pts[2]}, 0, 2, "", nullptr, 0, mode, true, false);
    // On the diagonal a radius of 25 reaches 25 * 0.707, about 18, from the vertex at (100, 100),
    // hence (118, 82). A neighbouring pixel is accepted too, as rounding may move the arc by one.
    const bool small = Rgb(*b, 118, 82) != 0xFFFFFF || Rgb(*b, 117, 83) != 0xFFFFFF;
    // The opposite direction, in the middle of the large side.
    const bool large = Rgb(*b, 82, 118) != 0xFFFFFF || Rgb(*b, 83, 117) != 0xFFFFFF;
    EXPECT_EQ(small, mode == ieaSmallOnly);
    EXPECT_EQ(large, mode == ieaNormal);
  }
  // Only the first "%s" takes the value; other "%" stay as typed (calculated: 888.89).
  auto b = White(10, 10);
  TIECanvas c(b->Canvas());
  TFont font;
  font.SetHeight(-12);
  c.Font()->Assign(&font);
  // The arms meet at a right angle, so the 888.89 in the expected text is plainly not the measured
  // value but a fixed one used for calculating the bounds.
  const TPoint tall[3] = {{60, 50}, {50, 50}, {50, 300}};
  const TRect r = c.AdvancedDrawAngle({tall[0], tall[1], tall[2]}, 0, 1, "%n%d %s %s%", &font, 2, ieaNormal, true,
                                      true);
  // The label sets the right edge: it starts from the vertex at X 50, and 2 are added after its
  // width. The second "%s" is measured as typed.
  EXPECT_EQ(r.Right, 50 + c.MeasureText("%n%d 888.89 %s%", 0).cx + 2);
}

// ---- The long forms build the same records ----

// Draws with Long on one white canvas and with Record on another: both give the same pixels, which
// show something or nothing as Paints says (nullopt: either).
template <class TLong, class TRecord>
void ExpectSameDrawing(TLong Long, TRecord Record, std::optional<bool> Paints = true) {
  // Separate bitmaps, so neither form can draw over what the other left. Each canvas is closed at
  // the end of its block, before the pixels are compared.
  auto a = White(160, 120), b = White(160, 120);
  {
    TIECanvas c(a->Canvas());
    Long(c);
  }
  {
    TIECanvas c(b->Canvas());
    Record(c);
  }
  EXPECT_TRUE(SamePixels(*a, *b));
  // Without this check two blank canvases would count as a match. Looking at one bitmap is enough,
  // as the line above has compared it with the other.
  if (Paints) EXPECT_EQ(Painted(*a).Right >= 0, *Paints);
}

bool SameList(const TIEDPointsList& A, const TIEDPointsList& B) {
  // Comes first so that the loop cannot read past the end of the shorter list.
  if (A.PtCount != B.PtCount) return false;
  // Compares the coordinates exactly, without a tolerance: both forms are expected to go through
  // the same arithmetic and so to give the same values to the last bit.
  for (int32_t i = 0; i < A.PtCount; ++i)
    if (A.Pts[i].X != B.Pts[i].X || A.Pts[i].Y != B.Pts[i].Y) return false;
  return true;
}

TEST_F(Engines, RecordAndLongFormsDrawTheSameShapes) {
  // One row holds the values for three comparisons: the shape, a polyline and the plain ellipse or
  // rectangle.
  struct TCase {
    TIEShape Shape;
    int32_t Angle;
    double Ratio;
    TColor Border;
    int32_t BorderWidth;
    double BorderOpacity;
    TColor Fill, Fill2;
    TIEGDIPlusGradient Gradient;
    double FillOpacity;
    bool ScaleBorder, AntiAlias;
    double Scale;
    uint8_t Mode;
  };
  // The cases mix gradients, partial opacity, rotation, scales above and below 1 and a missing
  // border, so that two arguments exchanged in the long form would show in at least some pixels.
  const TCase cases[] = {
      {iesEllipse, 0, 0, 0x0000FF, 3, 0.5, 0x00FF00, clNone, gpgNone, 0.75, true, true, 1.5, 1},
      {iesRoundRect, 180, 0, 0, 2, 1.0, 0xFF0000, 0x00FFFF, gpgVertical, 1.0, false, false, 0.5, 0},
      {iesStar5, 30, 0, 0x800080, 4, 0.8, 0x00FF00, 0x0000FF, gpgHorizontal, 0.6, true, true, 1.2, 1},
      {iesArrowUp, 90, 1.5, clNone, 0, 1.0, 0x808080, clNone, gpgNone, 1.0, true, false, 1.0, 1},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << k.Shape << " angle " << k.Angle);
    // The long form takes opacity as a fraction and the record takes it as a byte. The conversion
    // here has to agree with the one made for the long form, or blended pixels would differ.
    const TIELineStyle border{.Color = k.Border,
                              .Width = float(k.BorderWidth),
                              .AntiAlias = k.AntiAlias,
                              .Transparency = IEFloatToByte255(k.BorderOpacity)};
    const TIEShapeFill fill{
        .Color = k.Fill, .Color2 = k.Fill2, .Gradient = k.Gradient, .Transparency = IEFloatToByte255(k.FillOpacity)};
    // Repeats the position and size written as 10, 12, 100, 80 in the long calls below; change
    // them together.
    const TIEDrawBox box{.X = 10, .Y = 12, .Width = 100, .Height = 80, .Angle = k.Angle, .AspectRatio = k.Ratio};
    TIEDPointsList cachedA, drawnA, cachedB, drawnB;
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          // The long form needs somewhere to put a size, but the comparison is about pixels and
          // points, so it is dropped.
          TSize size{};
          IEDrawShape(&c, 10, 12, 100, 80, k.Scale, k.Scale, k.Shape, 0, k.Angle, k.Ratio, k.Border, k.BorderWidth,
                      k.BorderOpacity, k.ScaleBorder, k.Fill, k.Fill2, k.Gradient, k.FillOpacity, k.AntiAlias,
                      cachedA, drawnA, k.Mode, size);
        },
        [&](TIECanvas& c) {
          IEDrawShape(&c, k.Shape, box, border, fill,
                      {.Mode = k.Mode,
                       .XScale = k.Scale,
                       .YScale = k.Scale,
                       .ScaleWidths = k.ScaleBorder,
                       .CachedShapePoints = &cachedB,
                       .DrawnPoints = &drawnB});
        });
    EXPECT_TRUE(SameList(cachedA, cachedB));
    EXPECT_TRUE(SameList(drawnA, drawnB));
    // The same values as a polyline through the shape's outline, and as a plain ellipse or
    // rectangle of the box.
    TIEDPointsList outline, lineA, lineB;
    outline.SetPoints(std::vector<TPoint>{{0, 0}, {40, 90}, {100, 20}, {70, 100}});
    // Only the case in mode 0 is dashed, so both pen styles are covered without another column in
    // the table.
    const TIEGPPenStyle style = k.Mode == 0 ? iegpDash : iegpSolid;
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          // The ratio also decides whether the outline is closed: it is not 0 in the last case
          // alone, so that one closes the polyline and the others leave it open.
          IEDrawPolyline(&c, 10, 12, 100, 80, k.Scale, k.Scale, outline, k.Ratio != 0, lineA, k.Border, k.BorderWidth,
                         style, k.BorderOpacity, k.ScaleBorder, k.Fill, k.Fill2, k.Gradient, k.FillOpacity, k.Angle,
                         k.Ratio, k.AntiAlias, k.Mode);
        },
        [&](TIECanvas& c) {
          // A copy of the border, because the pen style belongs to the polyline and must not reach
          // the ellipse or rectangle compared afterwards.
          TIELineStyle line = border;
          line.Style = IEGPPenStyleToPenStyle(style);
          IEDrawPolyline(&c, outline, k.Ratio != 0, box, line, fill,
                         {.Mode = k.Mode,
                          .XScale = k.Scale,
                          .YScale = k.Scale,
                          .ScaleWidths = k.ScaleBorder,
                          .DrawnPoints = &lineB});
        });
    EXPECT_TRUE(SameList(lineA, lineB));
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          // In this long form the height stands before the width: the closing 80, 100 describe the
          // same box, 100 wide and 80 high.
          IEDrawEllipseOrRect(&c, 10, 12, k.AntiAlias, 15, k.Shape, k.FillOpacity, k.Gradient, k.Fill2, k.Fill,
                              k.BorderOpacity, k.BorderWidth, k.Border, 80, 100);
        },
        [&](TIECanvas& c) {
          IEDrawEllipseOrRect(&c, k.Shape, box, 15, border, fill);
        });
  }
}

TEST_F(Engines, RecordAndLongFormsDrawTheSameText) {
  TFont font;
  font.SetHeight(-16);
  font.SetColor(0x202020);
  struct TCase {
    TRect Box;
    std::string Text;
    TIEAlignment Align;
    TIELayout Layout;
    int32_t Angle;
    TIETextOverflow Overflow;
    bool WordWrap;
    TColor FrameBorder;
    int32_t FrameWidth;
    TColor FrameFill, FrameFill2;
    TIEShape FrameShape;
    int32_t FrameRotate;
    double Margin, OffsetY;
    int32_t TextBorder;
    TIEGDIPlusGradient TextGradient;
    double Scale;
    bool SizeToText;
    uint8_t Mode;
  };
  // Each way of handling overflow is used, with and without wrapping. The last box has no extent
  // and takes its size from the text; it runs in mode 2, so its canvas is expected to stay blank.
  const TCase cases[] = {
      {{10, 10, 150, 60}, "Framed text", iejCenter, ielCenter, 0, ieoTruncate, false, 0x0000FF, 2, 0xFFFF00,
       0x00FF00, iesEllipse, 0, 0.1, 0, 0, gpgNone, 1.0, false, 1},
      {{5, 5, 100, 110}, "A longer text that wraps in its box", iejLeft, ielTop, 0, ieoHide, true, clNone, 0,
       clNone, clNone, iesRectangle, 0, 0, 0.1, 2, gpgVertical, 1.2, false, 0},
      {{20, 20, 140, 100}, "Turned and shrunk to fit", iejRight, ielBottom, 30, ieoShrink, false, 0, 1, 0xE0E0E0,
       clNone, iesRoundRect, 15, 0.05, 0, 1, gpgNone, 0.8, false, 1},
      {{10, 10, 10, 10}, "Sized", iejLeft, ielTop, 0, ieoTruncate, false, 0, 3, 0xFFFFFF, clNone, iesHexagon, 0,
       0.2, 0, 0, gpgNone, 1.0, true, 2},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Text);
    TIEDPointsList cachedA, drawnA, cachedB, drawnB;
    TRect textRect{}, drawnRect{};
    TSize size{};
    // Declared outside the lambdas so that the result of the record form can be compared once both
    // drawings are done.
    TIETextBoxResult r;
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          // The literals here, such as 0.7 and 0.9 for the opacities or 200 for the text's fill,
          // have to match the record below.
          IEDrawText(&c, k.Box.Left, k.Box.Top, k.Box.Right, k.Box.Bottom, k.Scale, k.Scale, k.Text, &font, true,
                     k.Align, k.Layout, k.Angle, k.Overflow, 0, k.WordWrap, 0, k.FrameBorder, k.FrameWidth, 0.7, true,
                     k.FrameFill, k.FrameFill2, gpgHorizontal, 0.9, k.Margin, k.Margin, 0, k.OffsetY, false, true,
                     k.TextBorder, 0x0000FF, ieljRound, 200, 255, 0x00FF00, k.TextGradient, k.FrameShape,
                     k.FrameRotate, 0, textRect, cachedA, drawnA, drawnRect, k.Mode, k.SizeToText, size);
        },
        [&](TIECanvas& c) {
          // Fields not named here keep their defaults, so the comparison also shows that these
          // defaults equal what the long form is given for them.
          r = IEDrawText(&c, k.Box, k.Text,
                         {.Font = &font,
                          .BorderWidth = k.TextBorder,
                          .BorderColor = 0x0000FF,
                          .LineJoin = ieljRound,
                          .FillColor2 = 0x00FF00,
                          .FillTransparency1 = 200,
                          .FillGradient = k.TextGradient},
                         {.Align = k.Align,
                          .Layout = k.Layout,
                          .Angle = k.Angle,
                          .Overflow = k.Overflow,
                          .WordWrap = k.WordWrap,
                          .HorzMargin = k.Margin,
                          .VertMargin = k.Margin,
                          .OffsetY = k.OffsetY,
                          .SizeToText = k.SizeToText},
                         {.Shape = k.FrameShape,
                          .Rotate = k.FrameRotate,
                          .Border = {.Color = k.FrameBorder,
                                     .Width = float(k.FrameWidth),
                                     .Transparency = IEFloatToByte255(0.7)},
                          .Fill = {.Color = k.FrameFill,
                                   .Color2 = k.FrameFill2,
                                   .Gradient = gpgHorizontal,
                                   .Transparency = IEFloatToByte255(0.9)}},
                         {.Mode = k.Mode,
                          .XScale = k.Scale,
                          .YScale = k.Scale,
                          .CachedShapePoints = &cachedB,
                          .DrawnPoints = &drawnB});
        },
        k.Mode != 2);
    // These comparisons carry the weight for the sizing case, where two blank canvases would match
    // in any event.
    EXPECT_EQ(r.TextRect, textRect);
    EXPECT_EQ(r.DrawnRect, drawnRect);
    EXPECT_EQ(r.Size, size);
    EXPECT_TRUE(SameList(drawnA, drawnB));
  }
}

TEST_F(Engines, RecordAndLongFormsDrawTheSameLines) {
  TFont font;
  font.SetHeight(-13);
  font.SetColor(0x000080);
  struct TCase {
    TPoint P0, P1;
    TColor Color;
    int32_t Width;
    TIEGPPenStyle Style;
    TIELineEndShape Start, End;
    TColor EndFill;
    double Curve;
    TIELineLabelPos Position;
    std::string Label;
    TColor LabelBorder, LabelFill;
    bool Measure, AntiAlias;
    double Scale;
    uint8_t Mode;
  };
  // The cases cover the label beside the line and at either end, curves to both sides, and a
  // measured length in place of a text. The last one calculates, which is why its pixels may or
  // may not show something.
  const TCase cases[] = {
      {{10, 20}, {140, 90}, 0x0000FF, 3, iegpSolid, ieesArrow, ieesCircle, clNone, 0, ielpAutoAbove, "Along",
       clNone, clNone, false, true, 1.0, 1},
      {{20, 100}, {130, 30}, 0x008000, 2, iegpDash, ieesDiamond, ieesBar, 0x00FFFF, 0.4, ielpAtEnd, "End", 0xFF0000,
       0xC0C0FF, false, false, 1.0, 0},
      {{15, 60}, {120, 60}, 0, 4, iegpDot, ieesReverseArrow, ieesDot, 0xFF00FF, 0, ielpAtStart, "", 0, clNone, true,
       true, 0.9, 1},
      {{30, 30}, {100, 110}, 0x800000, 2, iegpSolid, ieesArrow2, ieesArrow, clNone, -0.3, ielpBelow, "Bounds only",
       clNone, clNone, false, true, 1.3, 3},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "line to " << k.P1.X << "," << k.P1.Y);
    const TPoint pts[2] = {k.P0, k.P1};
    TIEDPointsList drawnA, cachedA, drawnB, cachedB;
    TRect labelRect{}, boundsA{}, boundsB{};
    // Out parameters of the long form; the record form returns the same facts together in marks.
    TPoint textPos{};
    TIEEndShapeDrawInfo startInfo, endInfo;
    TIELineMarks marks;
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          // The long form writes its results into separate variables, each of which is compared
          // below with its counterpart in marks.
          boundsA = IEDrawLine(&c, 0, 0, 160, 120, pts, k.Scale, k.Scale, k.Color, k.Width, k.Style, true, k.Start,
                               k.End, 12, k.EndFill, k.Curve, k.Position, k.Label, iejLeft, &font, true, ieoTruncate,
                               iesRoundRect, 2, k.LabelBorder, 0.6, k.LabelFill, clNone, gpgNone, 0.8, 0.1, 0.05, 1,
                               0xFFFFFF, ieljMiter, 255, 255, clNone, gpgNone, k.AntiAlias, !k.AntiAlias, k.Measure,
                               ieuMillimeters, 96, 96, labelRect, textPos, startInfo, endInfo, drawnA, cachedA, k.Mode);
        },
        [&](TIECanvas& c) {
          // Curve is part of the line's geometry here, and the label's frame has its own border
          // and fill, so values that stand side by side in the long call end up in different
          // records.
          boundsB = IEDrawLine(&c, {.Points = {k.P0, k.P1}, .Width = 160, .Height = 120, .Curve = k.Curve},
                               {.Color = k.Color,
                                .Width = float(k.Width),
                                .Style = IEGPPenStyleToPenStyle(k.Style),
                                .AntiAlias = k.AntiAlias},
                               {.Start = k.Start, .End = k.End, .Size = 12, .FillColor = k.EndFill},
                               {.Position = k.Position,
                                .Text = k.Label,
                                .Style = {.Font = &font, .BorderWidth = 1, .BorderColor = 0xFFFFFF},
                                .Alignment = iejLeft,
                                .Frame = {.Shape = iesRoundRect,
                                          .Border = {.Color = k.LabelBorder,
                                                     .Width = 2,
                                                     .AntiAlias = k.AntiAlias,
                                                     .Transparency = IEFloatToByte255(0.6)},
                                          .Fill = {.Color = k.LabelFill, .Transparency = IEFloatToByte255(0.8)}},
                                .HorzMargin = 0.1,
                                .VertMargin = 0.05,
                                .AntiAlias = k.AntiAlias,
                                .Measure = k.Measure,
                                .Units = ieuMillimeters,
                                .DpiX = 96,
                                .DpiY = 96},
                               {.Mode = k.Mode,
                                .XScale = k.Scale,
                                .YScale = k.Scale,
                                .CachedShapePoints = &cachedB,
                                .DrawnPoints = &drawnB},
                               &marks);
        },
        // Calculating still draws the end decorations.
        k.Mode != 3 ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(boundsA, boundsB);
    EXPECT_EQ(labelRect, marks.LabelRect);
    EXPECT_EQ(textPos, marks.TextPos);
    // The pairs hold pointers, so the two ends can share one loop without copying their point
    // data.
    for (const auto& [a, b] : {std::pair{&startInfo, &marks.Start}, std::pair{&endInfo, &marks.End}}) {
      EXPECT_EQ(a->Shape, b->Shape);
      // Stops the test when the counts differ, because the loop below uses one count to index both
      // arrays.
      ASSERT_EQ(a->PointCount, b->PointCount);
      for (int32_t i = 0; i < a->PointCount; ++i)
        EXPECT_EQ(a->Points[i], b->Points[i]);
    }
    EXPECT_TRUE(SameList(drawnA, drawnB));
    // One end decoration on its own, with the canvas's pen and brush.
    TIEEndShapeDrawInfo one, other;
    // These colours are not arguments of the call, so both canvases must be set up alike before
    // drawing, or the pixels would differ for a reason unrelated to the two forms.
    auto penAndBrush = [](TIECanvas& c) {
      c.Pen()->SetColor(0x800000);
      c.Brush()->SetColor(0x00FF00);
      c.Brush()->SetStyle(bsSolid);
    };
    // The result must not be blank, which holds because each case has a start decoration.
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          penAndBrush(c);
          IEDrawLineEndShape(&c, k.P0.X, k.P0.Y, k.P1.X, k.P1.Y, k.Start, 20, k.Scale, k.Scale, k.Curve, true, one);
        },
        [&](TIECanvas& c) {
          penAndBrush(c);
          // The record describes both ends of a line. The shape to draw goes in as Start and End
          // is set to none, to match the single shape that the long form takes.
          IEDrawLineEndShape(&c, k.P0, k.P1, {.Start = k.Start, .End = ieesNone, .Size = 20}, true, k.Curve,
                             {.XScale = k.Scale, .YScale = k.Scale}, other);
        });
    EXPECT_EQ(one.PointCount, other.PointCount);
  }
}

TEST_F(Engines, RecordAndLongFormsDrawTheSameAngles) {
  TFont font;
  font.SetHeight(-14);
  font.SetColor(0x004000);
  struct TCase {
    TPoint Points[3];
    TColor Color;
    int32_t Width;
    TIEAngleMode Mode;
    std::string Label;
    int32_t TextBorder;
    bool LineAntiAlias, LabelAntiAlias;
    double Scale;
    uint8_t DrawMode;
  };
  // The cases use each of the four angle modes once. The third leaves out its last point, and the
  // fourth calculates, so its canvas must stay blank.
  const TCase cases[] = {
      {{{140, 100}, {40, 100}, {90, 10}}, 0x0000FF, 2, ieaNormal, "%s deg", 0, true, true, 1.0, 1},
      {{{20, 20}, {80, 90}, {150, 40}}, 0x000000, 3, ieaInverted, "angle %s", 1, false, true, 0.8, 0},
      {{{10, 110}, {70, 60}, {IEAbsentPointX, 0}}, 0xFF0000, 1, ieaSmallOnly, "%s", 0, true, false, 1.0, 1},
      {{{30, 100}, {100, 100}, {60, 20}}, 0x808000, 2, ieaLargeOnly, "%s%", 2, true, true, 1.1, 3},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Label);
    // Worked out once and handed to both forms, so a difference between them cannot come from the
    // angle itself.
    const double sweep = IERadToDeg(IEVertexAngleOfPoints(k.Points));
    TIEDPointsList drawnA, drawnB;
    // Both start from the same odd value rather than zero. If one form sets the position and the
    // other leaves it alone, the comparison below fails.
    TPoint textA{1, 2}, textB{1, 2};
    TRect boundsA{}, boundsB{};
    ExpectSameDrawing(
        [&](TIECanvas& c) {
          // The 1 after the label is the number of decimals; it appears as DecimalPlaces in the
          // record.
          boundsA = IEDrawAngle(&c, k.Points, k.Scale, k.Scale, k.Color, k.Width, true, sweep, k.Mode, k.Label, 1,
                                &font, true, k.LineAntiAlias, k.LabelAntiAlias, k.TextBorder, 0xFF00FF, ieljBevel,
                                255, 180, 0x00FFFF, gpgVertical, textA, drawnA, k.DrawMode);
        },
        [&](TIECanvas& c) {
          // Two different modes meet here: the one beside Sweep chooses which side of the angle is
          // shown, and the one in the last record says whether to draw or calculate.
          boundsB = IEDrawAngle(&c, {.Points = {k.Points[0], k.Points[1], k.Points[2]}, .Sweep = sweep, .Mode = k.Mode},
                                {.Color = k.Color, .Width = float(k.Width), .AntiAlias = k.LineAntiAlias},
                                {.Text = k.Label,
                                 .DecimalPlaces = 1,
                                 .Style = {.Font = &font,
                                           .BorderWidth = k.TextBorder,
                                           .BorderColor = 0xFF00FF,
                                           .LineJoin = ieljBevel,
                                           .FillColor2 = 0x00FFFF,
                                           .FillTransparency2 = 180,
                                           .FillGradient = gpgVertical},
                                 .AntiAlias = k.LabelAntiAlias},
                                {.Mode = k.DrawMode, .XScale = k.Scale, .YScale = k.Scale, .DrawnPoints = &drawnB},
                                &textB);
        },
        k.DrawMode != 3);
    // Bounds and text position are compared for the calculating case as well, where the pixels
    // have nothing to tell.
    EXPECT_EQ(boundsA, boundsB);
    EXPECT_EQ(textA, textB);
    EXPECT_TRUE(SameList(drawnA, drawnB));
  }
}

} // namespace
