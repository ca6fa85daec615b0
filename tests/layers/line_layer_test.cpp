// Line layers: defaults, the bend rule, points and their snapping, turning, moving and resizing,
// the derived box, copying, features, and drawing against the line engine's own output.
#include "layers/line_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "bitmap/point_list.h"
#include "library/init.h"
#include "layers/layer_factory.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"
#include "support/raised_message.h"

namespace {

using pixtest::RaisedMessage;

// Checks a line layer through its public calls: a test builds a layer with no owner, sets points,
// shapes, label or angle, and compares what the getters report with values worked out by hand.
// Some geometry is deferred, so several tests call Update before they read the box, the overhang
// or a pending angle. The drawing test builds its expected picture with IEDrawLine and compares
// pixels. The last test comes from the other side and asks a view and the layer factory for a
// line.
class LineLayer : public pixtest::TGuiSuite<"line_layer_test"> {
protected:
  // gtest builds a new fixture object for each test, so the library scope opens before the test
  // body and closes after the layers declared in that body are gone.
  TIEImagingLibraryScope fScope;
};

TEST_F(LineLayer, FreshLayerHasTheLineDefaults) {
  TIELineLayer l(nullptr);
  EXPECT_EQ(l.Kind(), ielkLine);
  EXPECT_EQ(l.LinePoint1(), Point(0, 0));
  EXPECT_EQ(l.LinePoint2(), Point(100, 0));
  EXPECT_EQ(l.LineColor(), TColor(0));
  EXPECT_EQ(l.LineWidth(), 1);
  EXPECT_EQ(l.LineStyle(), iegpSolid);
  EXPECT_EQ(l.ShapeFillColor(), TColor(0xFFFFFF));
  EXPECT_EQ(l.LabelFillColor(), TColor(0xFFFFFF));
  EXPECT_EQ(l.FillColor2(), clNone);
  EXPECT_EQ(l.FillGradient(), gpgVertical);
  EXPECT_EQ(l.LabelFont()->Name(), "Arial");
  EXPECT_EQ(l.LabelFont()->Size(), 12);
  EXPECT_EQ(l.LabelPosition(), ielpAtEnd);
  EXPECT_EQ(l.LabelShape(), iesRectangle);
  EXPECT_EQ(l.LabelAlignment(), iejCenter);
  EXPECT_EQ(l.TextOverflow(), ieoTruncate);
  EXPECT_EQ(l.StartShape(), ieesNone);
  EXPECT_EQ(l.ShapeSize(), 20);
  EXPECT_EQ(l.Curve(), 0);
  EXPECT_FALSE(l.Modified());
  // The text is built from the length and the angle: (0, 0) to (100, 0) is 100 long at 0 degrees.
  // The escape is the degree sign.
  EXPECT_EQ(l.GetDescription(), "100 pixels 0\u00B0");
}

// A bend too close to zero is pushed out to 0.025 with its sign kept, so -0.01 becomes -0.025,
// while one beyond 10 either way falls back to 0 rather than to the limit. The limits themselves,
// such as -10 and 0.025, are stored as given.
TEST_F(LineLayer, CurveIsKeptAwayFromZeroAndBoundedAtTen) {
  struct Case {
    double set, stored;
  } cases[] = {{0.01, 0.025}, {-0.01, -0.025}, {12, 0}, {-10.5, 0}, {0.5, 0.5}, {-10, -10}, {0.025, 0.025}};
  for (const Case& c : cases) {
    TIELineLayer l(nullptr);
    l.SetCurve(c.set);
    EXPECT_EQ(l.Curve(), c.stored) << c.set;
  }
  TIELineLayer l(nullptr);
  l.SetCurve(0.5);
  // With the flag cleared here, the repeated SetCurve is the one call that could raise it: setting
  // the value already held must not count as a change.
  l.SetModified(false);
  l.SetCurve(0.5);
  EXPECT_FALSE(l.Modified());
}

// The last argument picks the point that stays: true holds the start, false holds the end.
TEST_F(LineLayer, SnappingMovesOnlyTheFreePoint) {
  TIELineLayer l(nullptr);
  l.SetPoints(10, 10, 110, 20, iepbBitmap, true, true);  // 5.7 degrees snaps to 0
  EXPECT_EQ(l.LinePoint1(), Point(10, 10));
  EXPECT_EQ(l.LinePoint2().Y, 10);
  EXPECT_EQ(l.LinePoint2().X, 110);  // |(100, 10)| rounds to 100
  // Now the end stays at (110, 20), so levelling the line has to bring the start to y 20.
  l.SetPoints(10, 10, 110, 20, iepbBitmap, true, false);
  EXPECT_EQ(l.LinePoint2(), Point(110, 20));
  EXPECT_EQ(l.LinePoint1().Y, 20);
}

// The second argument of RotateLine chooses the pivot: 1 is the start, 2 the end, -1 the midpoint.
// Y grows downwards, so a counter-clockwise quarter turn about the start sends the end from (100,
// 0) to (0, -100). About the midpoint (50, 0) both ends move: (0, 0) goes to (50, 50) and (100, 0)
// to (50, -50).
TEST_F(LineLayer, RotateLineTurnsAboutTheChosenPoint) {
  struct Case {
    double angle;
    int32_t fixed;
    TPoint p1, p2;
  } cases[] = {
      {90, 1, {0, 0}, {0, -100}},     // counter-clockwise on screen
      {90, 2, {100, 100}, {100, 0}},  // the end stays
      {90, -1, {50, 50}, {50, -50}},  // about the midpoint
      {180, 1, {0, 0}, {-100, 0}},
  };
  for (const Case& c : cases) {
    TIELineLayer l(nullptr);
    l.RotateLine(c.angle, c.fixed);
    EXPECT_EQ(l.LinePoint1(), c.p1) << c.angle << " " << c.fixed;
    EXPECT_EQ(l.LinePoint2(), c.p2) << c.angle << " " << c.fixed;
    EXPECT_NEAR(l.Rotate(), c.angle, 1e-9);
  }
}

// Unlike RotateLine, SetRotate moves no point by itself. Update applies the pending angle about
// the midpoint, which gives the same points as the 90 degree, -1 case above.
TEST_F(LineLayer, RotateSetterWaitsForTheUpdate) {
  TIELineLayer l(nullptr);
  l.SetRotate(90);
  EXPECT_EQ(l.LinePoint2(), Point(100, 0));  // recorded only
  l.Update();
  EXPECT_EQ(l.LinePoint1(), Point(50, 50));
  EXPECT_EQ(l.LinePoint2(), Point(50, -50));
  EXPECT_NEAR(l.Rotate(), 90, 1e-9);
}

// A line has two points, so an array of one, the indexes 2 and -1, and a three-element output
// vector are refused. The closing checks need the refusal to come before any write.
TEST_F(LineLayer, BadPointCallsRaiseAndChangeNothing) {
  TIELineLayer l(nullptr);
  l.SetModified(false);
  EXPECT_EQ(RaisedMessage([&] { l.SetPointsD({TDPoint{1, 1}}, iepbBitmap, false, true); }), "Invalid Points array");
  EXPECT_EQ(RaisedMessage([&] { l.SetPoints(2, 5, 5, iepbBitmap, false); }), "Index out of bounds (2)");
  EXPECT_EQ(RaisedMessage([&] { l.GetPointEx(-1, iepbBitmap); }), "Index out of bounds (-1)");
  std::vector<TPoint> three(3);
  EXPECT_EQ(RaisedMessage([&] { l.GetPointEx(three, iepbBitmap); }), "Array length invalid");
  EXPECT_EQ(l.LinePoint2(), Point(100, 0));
  EXPECT_FALSE(l.Modified());
}

// Range coordinates run from 0 to 1000 across the rectangle spanned by the two points. Here that
// is x 100 to 300 and y 200 to 400, so (500, 0) means x = 100 + 200 * 500 / 1000 = 200 and y =
// 200.
TEST_F(LineLayer, RangePointsAreRelativeToThePointRectangle) {
  TIELineLayer l(nullptr);
  l.SetPoints(100, 200, 300, 400, iepbBitmap, false, true);
  EXPECT_EQ(l.GetPointR(1), Point(1000, 1000));
  l.SetPointR(0, Point(500, 0));
  EXPECT_EQ(l.LinePoint1(), Point(200, 200));
  // Changing the length holds the start, so it is the end that moves.
  l.SetLineLength(50);
  EXPECT_EQ(l.LineLength(), 50);
  EXPECT_EQ(l.LinePoint1(), Point(200, 200));
}

TEST_F(LineLayer, BoxFollowsPointsAndOverhang) {
  TIELineLayer l(nullptr);
  l.SetPoints(20, 30, 120, 30, iepbBitmap, false, true);
  l.SetEndShape(ieesArrow);
  l.SetStartShape(ieesArrow);
  l.SetLineWidth(3);
  // Update runs before Offset is read, so that the overhang takes in the arrows and the pen width
  // set above.
  const TRect off = [&] { l.Update(); return l.Offset(); }();
  EXPECT_GT(off.Left, 0);
  EXPECT_GT(off.Top, 0);
  EXPECT_EQ(l.PosXD(), 20 - off.Left);
  EXPECT_EQ(l.PosYD(), 30 - off.Top);
  EXPECT_EQ(l.Width(), 100 + off.Left + off.Right);
  // The line is level and has no height of its own, so the box height is overhang alone.
  EXPECT_EQ(l.Height(), off.Top + off.Bottom);
  EXPECT_EQ(l.MinWidth(), 3 + off.Left + off.Right);

  // A move shifts both points by the rounded amount.
  l.SetPosXD(l.PosXD() + 10.4);
  // 10.4 rounds to 10, so x 20 becomes 30 and 120 becomes 130.
  EXPECT_EQ(l.LinePoint1(), Point(30, 30));
  EXPECT_EQ(l.LinePoint2(), Point(130, 30));
  // A resize moves the point with the larger coordinate: the start when it is the larger.
  l.SetWidthD(l.WidthD() + 15);
  EXPECT_EQ(l.LinePoint2(), Point(145, 30));
  // With the start now at the larger x, narrowing the box by 20 pulls it from 200 to 180 and
  // leaves the end at 100.
  l.SetPoints(200, 30, 100, 30, iepbBitmap, false, true);
  l.SetWidthD(l.WidthD() - 20);
  EXPECT_EQ(l.LinePoint1(), Point(180, 30));
  EXPECT_EQ(l.LinePoint2(), Point(100, 30));
}

TEST_F(LineLayer, CopyAtAnotherSizeKeepsTheOnScreenGeometry) {
  TIELineLayer l(nullptr);
  l.SetPoints(0, 0, 200, 80, iepbBitmap, false, true);
  l.SetLabelText("Label");
  l.SetEndShape(ieesCircle);
  l.Update();
  const TRect label = l.LabelRect(), box = l.LayerRect();
  // An empty label rectangle here would make the comparison after the copy prove nothing.
  ASSERT_NE(label.Right, 0);
  std::unique_ptr<TIEBitmap> big;
  l.CopyToBitmap(big, l.Width() * 2, l.Height() * 2, false, false);
  EXPECT_EQ(big->Width(), box.Width() * 2);
  EXPECT_EQ(l.LabelRect(), label);
  EXPECT_EQ(l.LayerRect(), box);
  EXPECT_TRUE(l.SupportsFeature(ielfFont));
}

TEST_F(LineLayer, DrawingIsTheLineEngineAtTheLayersOffsets) {
  TIELineLayer l(nullptr);
  l.SetPoints(10, 60, 150, 20, iepbBitmap, false, true);
  l.SetLineWidth(4);
  l.SetLineColor(0x0000FF);
  l.SetStartShape(ieesArrow);
  l.SetEndShape(ieesBar);
  l.SetCurve(0.2);
  l.SetLabelPosition(ielpHide);
  l.Update();
  std::unique_ptr<TIEBitmap> mine;
  // Zero width and height ask for the layer's own size, as the assertion below confirms.
  l.RenderLayerBitmap(mine, 0, 0, false, false, false, 1, false);
  ASSERT_EQ(mine->Width(), l.Width());

  TIEBitmap ref;
  ref.Allocate(l.Width(), l.Height(), ie24RGB);
  ref.Fill(double(clWhite));
  const TRect off = l.Offset();
  // The points span 140 by 40 and the start is the lower one, so in the bitmap it lies 40 below
  // the top overhang, while the end lies 140 further right, level with that overhang.
  const TPoint pts[2] = {Point(off.Left, off.Top + 40), Point(off.Left + 140, off.Top)};
  // Size 20 and the white fill repeat the layer's defaults, which this test leaves alone. If those
  // defaults change, this call must change with them.
  IEDrawLine(ref.IECanvas(), {.Points = {pts[0], pts[1]}, .Width = ref.Width(), .Height = ref.Height(), .Curve = 0.2},
             {.Color = 0x0000FF, .Width = 4},
             {.Start = ieesArrow, .End = ieesBar, .Size = 20, .FillColor = 0xFFFFFF}, {}, {});
  // Counting painted pixels as well keeps two blank pictures from passing as equal.
  int64_t differing = 0, painted = 0;
  for (int32_t y = 0; y < ref.Height(); ++y)
    for (int32_t x = 0; x < ref.Width(); ++x) {
      const TRGB a = mine->GetPixels_ie24RGB(x, y), b = ref.GetPixels_ie24RGB(x, y);
      if (!(a == b)) ++differing;
      if (!(b == TRGB{255, 255, 255})) ++painted;
    }
  EXPECT_GT(painted, 100);
  EXPECT_EQ(differing, 0);
}

TEST_F(LineLayer, AlphaOutputIsTransparentAwayFromTheLine) {
  TIELineLayer l(nullptr);
  l.SetLineWidth(3);
  std::unique_ptr<TIEBitmap> b;
  l.RenderLayerBitmap(b, 0, 0, false, true, false, 1, false);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->PixelFormat(), ie24RGB);
  const TRect off = l.Offset();
  // The default line is level, so 50 pixels past the left overhang is its middle, which must be
  // opaque. The bitmap's corner lies clear of the 3 pixel pen.
  EXPECT_EQ(b->GetAlpha(off.Left + 50, off.Top), 255);
  EXPECT_EQ(b->GetAlpha(0, 0), 0);
}

// Fill is offered when an end has a shape that takes a fill, such as ieesArrow, or when a label
// with text sits at an end. Gradient and shape need that label. A label above the line brings none
// of the three.
TEST_F(LineLayer, FeaturesFollowLabelAndEndShapes) {
  struct Case {
    TIELineEndShape start, end;
    const char* label;
    TIELineLabelPos pos;
    bool fill, gradient, shape;
  } cases[] = {
      {ieesArrow2, ieesBar, "", ielpAtEnd, false, false, false},
      {ieesDot, ieesNone, "", ielpAtStart, false, false, false},
      {ieesArrow, ieesNone, "", ielpAtEnd, true, false, false},
      {ieesNone, ieesReverseArrow, "", ielpAtEnd, true, false, false},
      {ieesNone, ieesNone, "hi", ielpAtEnd, true, true, true},
      {ieesNone, ieesNone, "hi", ielpAbove, false, false, false},
  };
  for (const Case& c : cases) {
    TIELineLayer l(nullptr);
    l.SetStartShape(c.start);
    l.SetEndShape(c.end);
    l.SetLabelText(c.label);
    l.SetLabelPosition(c.pos);
    EXPECT_EQ(l.SupportsFeature(ielfFill), c.fill) << c.start << c.end << c.label;
    EXPECT_EQ(l.SupportsFeature(ielfGradient), c.gradient);
    EXPECT_EQ(l.SupportsFeature(ielfShape), c.shape);
    EXPECT_TRUE(l.SupportsFeature(ielfPointEditing));
    EXPECT_FALSE(l.SupportsFeature(ielfMoveRotationCenter));
  }
}

TEST_F(LineLayer, BaseColourAccessorsReachTheLine) {
  TIELineLayer l(nullptr);
  // The setters are called through the base type, so this checks that generic border and fill
  // calls land on the line's own colour and width.
  TIELayer* base = &l;
  base->SetBorderColor(0x00FF00);
  base->SetBorderWidth(5);
  base->SetFillColor(0x123456);
  EXPECT_EQ(l.LineColor(), TColor(0x00FF00));
  EXPECT_EQ(l.LabelBorderColor(), TColor(0x00FF00));
  EXPECT_EQ(l.LineWidth(), 5);
  EXPECT_EQ(l.ShapeFillColor(), TColor(0x123456));
  EXPECT_EQ(l.LabelFillColor(), TColor(0x123456));
  l.SetLabelBorderColor(0xFF0000);
  EXPECT_EQ(base->BorderColor(), TColor(0x00FF00));  // the line colour answers
}

TEST_F(LineLayer, AssignAndSwapCarryTheLine) {
  TIELineLayer a(nullptr), b(nullptr);
  a.SetPoints(5, 6, 70, 80, iepbBitmap, false, true);
  a.SetLabelText("a");
  a.SetCurve(1.5);
  a.LabelFont()->SetSize(20);
  b.Assign(&a);
  EXPECT_EQ(b.LinePoint2(), Point(70, 80));
  EXPECT_EQ(b.LabelText(), "a");
  EXPECT_EQ(b.Curve(), 1.5);
  EXPECT_EQ(b.LabelFont()->Size(), 20);

  TIELineLayer c(nullptr);
  c.Swap(&a);
  EXPECT_EQ(c.LabelText(), "a");
  // c was fresh, so after the swap a holds the defaults: no label and an end at (100, 0).
  EXPECT_EQ(a.LabelText(), "");
  EXPECT_EQ(a.LinePoint2(), Point(100, 0));
  EXPECT_EQ(c.LabelFont()->Size(), 20);
  // Each font still reports to its own layer after the exchange.
  c.SetModified(false);
  a.SetModified(false);
  c.LabelFont()->SetSize(9);
  EXPECT_TRUE(c.Modified());
  EXPECT_FALSE(a.Modified());
}

TEST_F(LineLayer, ViewMakesLineLayersThroughTheFactory) {
  TVevozAdView view;
  const int32_t i = view.LayersAdd(ielkLine);
  // A new view already holds a layer at index 0, so an added one lands at 1 or above.
  ASSERT_GE(i, 1);
  EXPECT_EQ(view.GetLayer(i)->Kind(), ielkLine);
  EXPECT_EQ(IECreateLayer(ielkLine, nullptr)->Kind(), ielkLine);
}

}  // namespace
