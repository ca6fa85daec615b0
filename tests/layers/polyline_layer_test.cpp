// Polyline layers: points and their text form, editing, the box against the points,
// simplification, jagged edges, measures, copying, and drawing against the polyline engine.
#include "layers/polyline_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "library/init.h"
#include "layers/layer_factory.h"
#include "layers/line_layer.h"
#include "layers/shape_layer.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"

namespace {

// Exercises a polyline layer without a view: each test builds layers with a null owner, changes
// them through the public setters and reads the points back, mostly through Pts in bitmap
// coordinates. The fixture holds the library scope as a member, so it is alive while the test body
// runs. Expected values are small enough to work out by hand, except in the drawing test, which
// compares against a direct call to the polyline engine.
class PolylineLayer : public pixtest::TGuiSuite<"polyline_layer_test"> {
protected:
  TIEImagingLibraryScope fScope;
};

std::vector<TPoint> Pts(const TIEPolylineLayer& l) {
  std::vector<TPoint> v;
  l.GetPointEx(v, iepbBitmap);
  return v;
}

TEST_F(PolylineLayer, FreshLayerHasThePolylineDefaults) {
  TIEPolylineLayer l(nullptr);
  EXPECT_EQ(l.Kind(), ielkPolyline);
  EXPECT_EQ(l.PointCount(), 0);
  EXPECT_EQ(l.LineColor(), TColor(0));
  EXPECT_EQ(l.LineWidth(), 1);
  EXPECT_EQ(l.FillColor(), TColor(0xFFFFFF));
  EXPECT_FALSE(l.PolylineClosed());
  EXPECT_TRUE(l.AutoSize());
  EXPECT_EQ(l.WidthD(), 100);
  EXPECT_EQ(l.GetDescription(), "0 Points");
  // With no points, asking for point 0 gives -1 as X instead of failing.
  EXPECT_EQ(l.GetPointEx(0, iepbBitmap).X, -1);
  EXPECT_EQ(IECreateLayer(ielkPolyline, nullptr)->Kind(), ielkPolyline);
}

TEST_F(PolylineLayer, RepeatedPointsAreLeftOut) {
  TIEPolylineLayer l(nullptr);
  // Neighbouring duplicates collapse: five points go in and (0,0), (10,0), (10,5) remain. The
  // later AddPoint repeats the last of these and is dropped as well.
  l.SetPoints({Point(0, 0), Point(0, 0), Point(10, 0), Point(10, 0), Point(10, 5)}, iepbBitmap);
  EXPECT_EQ(l.PointCount(), 3);
  l.AddPoint(10, 5, iepbBitmap, false);
  EXPECT_EQ(l.PointCount(), 3);
}

TEST_F(PolylineLayer, TextFormParsesPairsInRangeCoordinates) {
  TIEPolylineLayer l(nullptr);
  // Commas, blanks, the tab and quotes all act as separators here, so the text gives 10, 20, 30,
  // 40, which makes two pairs.
  l.SetPoints("10, 20 ,30\t\"40\"", false, false);
  ASSERT_EQ(l.PointCount(), 2);
  EXPECT_EQ(l.GetPoint(0, iepbRange), Point(10, 20));
  EXPECT_EQ(l.GetPoint(1, iepbRange), Point(30, 40));
  EXPECT_FALSE(l.PolylineClosed());

  // In order: an odd count of numbers, a value that is no number, and a fraction where whole
  // numbers are required.
  const char* bad[] = {"10,20,30", "10,x", "1.5,2"};
  for (const char* text : bad) {
    TIEPolylineLayer m(nullptr);
    EXPECT_THROW(m.SetPoints(std::string(text), true, false), EIEException) << text;
  }
}

TEST_F(PolylineLayer, RemovePointRanges) {
  struct Case {
    int32_t from, to;
    std::vector<int32_t> kept;
  } cases[] = {{2, 99, {0, 1}}, {1, 2, {0, 3, 4, 5}}, {3, 2, {0, 1, 2, 3, 4, 5}}, {-1, 3, {0, 1, 2, 3, 4, 5}},
               {4, 5, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    TIEPolylineLayer l(nullptr);
    std::vector<TPoint> six;
    for (int32_t i = 0; i < 6; ++i) six.push_back(Point(i * 10, i % 2));
    l.SetPoints(six, iepbBitmap);
    l.RemovePoint(c.from, c.to);
    std::vector<TPoint> expected;
    for (int32_t i : c.kept) expected.push_back(six[size_t(i)]);
    EXPECT_EQ(Pts(l), expected) << c.from << ".." << c.to;
  }
}

TEST_F(PolylineLayer, InsertAndSetPoint) {
  TIEPolylineLayer l(nullptr);
  l.SetPoints({Point(0, 0), Point(100, 0), Point(100, 100)}, iepbBitmap);
  // The new point goes after the given index, so -1 puts it in front. The next call uses index 1,
  // by now the point (0,0), and (50,7) lands at index 2.
  l.InsertPoint(-1, 5, 5, iepbBitmap);
  l.InsertPoint(1, 50, 7, iepbBitmap);
  l.InsertPoint(9, 0, 100, iepbBitmap);  // past the end: appended
  EXPECT_EQ(Pts(l), (std::vector<TPoint>{Point(5, 5), Point(0, 0), Point(50, 7), Point(100, 0), Point(100, 100),
                                         Point(0, 100)}));
  // The reference for snapping is the preceding point, index 1. From there (60,1) lies about one
  // degree off the horizontal.
  l.SetPoint(2, 60, 1, iepbBitmap, true);  // snapped about (0, 0): the direction becomes 0 degrees
  EXPECT_EQ(l.GetPoint(2, iepbBitmap), Point(60, 0));
  l.SetPoint(7, 1, 1, iepbBitmap, false);  // ignored
  EXPECT_EQ(l.PointCount(), 6);
}

// The box is the extent of the points widened by half the pen width on each side. X runs from 10
// to 110 and the pen is 4 wide, so the box starts at 8 and is 100 + 4 = 104 wide; likewise 50 + 4
// = 54 high.
TEST_F(PolylineLayer, BoxFollowsPointsOrPointsFollowTheBox) {
  TIEPolylineLayer l(nullptr);
  l.SetLineWidth(4);
  l.SetPoints({Point(10, 20), Point(110, 20), Point(60, 70)}, iepbBitmap);
  l.Update();
  EXPECT_EQ(l.PosXD(), 8);
  EXPECT_EQ(l.PosYD(), 18);
  EXPECT_EQ(l.WidthD(), 104);
  EXPECT_EQ(l.HeightD(), 54);
  // Moving shifts the points; resizing stretches them into the box inside the pen's half width.
  l.SetPosXD(18);
  EXPECT_EQ(l.GetPoint(0, iepbBitmap), Point(20, 20));
  // The box now spans 18 to 222, so the points are stretched over 20 to 220: the left one stays
  // and the right one moves to 220.
  l.SetWidthD(204);
  l.Update();
  EXPECT_EQ(l.GetPoint(1, iepbBitmap), Point(18 + 204 - 2, 20));
  EXPECT_EQ(l.GetPoint(0, iepbBitmap), Point(20, 20));
}

TEST_F(PolylineLayer, MeasuresOfASquare) {
  for (bool closed : {false, true}) {
    TIEPolylineLayer l(nullptr);
    l.SetPoints({Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)}, closed, iepbBitmap);
    // The area treats the outline as closed even when the layer is open; the length counts the
    // closing side of 10 only when it is closed.
    EXPECT_EQ(l.CalculateArea(ieuPixels), 100);
    EXPECT_EQ(l.CalculateLength(ieuPixels), closed ? 40 : 30);
    EXPECT_EQ(l.CalculateCentroid(iepbBitmap), Point(5, 5));
  }
  TIEPolylineLayer line(nullptr);
  line.SetPoints({Point(0, 0), Point(10, 0)}, iepbBitmap);
  EXPECT_EQ(line.CalculateArea(ieuPixels), 0);
  // Without an area the centroid is (0,0), not the segment's midpoint (5,0).
  EXPECT_EQ(line.CalculateCentroid(iepbBitmap), Point(0, 0));
}

TEST_F(PolylineLayer, SimplifyEndsOnWholePixelsAndEvenBelowTwo) {
  // Limits below two are treated as two, so the results for 1, 0 and -5 still have two points.
  for (int32_t maxPoints : {4, 1, 0, -5}) {
    TIEPolylineLayer l(nullptr);
    std::vector<TDPoint> circle;
    for (int32_t i = 0; i < 100; ++i)
      circle.push_back(TDPoint{500 + 400.3 * std::cos(i * M_PI / 50), 500 + 400.7 * std::sin(i * M_PI / 50)});
    // The radii are fractional so that most input points lie off the pixel grid, and the rounding
    // checked below has something to do.
    l.SetPointsD(circle, 100, iepbBitmap);
    l.SimplifyPolygon(maxPoints);
    EXPECT_LE(l.PointCount(), std::max(maxPoints, 2));
    EXPECT_GE(l.PointCount(), 2);
    for (int32_t i = 0; i < l.PointCount(); ++i) {
      const TDPoint p = l.GetPointEx(i, iepbBitmap);
      EXPECT_EQ(p.X, std::round(p.X));
      EXPECT_EQ(p.Y, std::round(p.Y));
    }
  }
  // Far-apart points still end.
  TIEPolylineLayer far(nullptr);
  // Coordinate differences reach 800 million, so products of them overflow 32 bits; the reduction
  // must still stop at two points.
  far.SetPoints({Point(0, 0), Point(400000000, 1), Point(0, 400000000), Point(-400000000, 5)}, iepbBitmap);
  far.SimplifyPolygon(2);
  EXPECT_EQ(far.PointCount(), 2);
}

TEST_F(PolylineLayer, SimplifyPolylineKeepsTheFarthestPoint) {
  const std::vector<TPoint> in = {Point(0, 0), Point(1, 0), Point(5, 3), Point(9, 0), Point(10, 0)};
  // Point (5,3) lies 3 from the chord between the ends, more than the tolerance 2, so it is kept
  // and splits the line. Against the new chord (0,0) to (5,3), point (1,0) is 3/√34 ≈ 0.51 away
  // and is dropped.
  EXPECT_EQ(IESimplifyPolyline(in, 2), (std::vector<TPoint>{Point(0, 0), Point(5, 3), Point(10, 0)}));
  // The farthest point is 3 away, within 4, so just the two ends remain.
  EXPECT_EQ(IESimplifyPolyline(in, 4), (std::vector<TPoint>{Point(0, 0), Point(10, 0)}));
  // The same 0.51 exceeds 0.5, so (1,0) and (9,0) survive too.
  EXPECT_EQ(IESimplifyPolyline(in, 0.5), in);
}

TEST_F(PolylineLayer, JaggedOutlineBecomesARectangle) {
  TIEPolylineLayer l(nullptr);
  std::vector<TPoint> outline;
  for (int32_t x = 0; x < 10; ++x) outline.push_back(Point(x, 0));
  for (int32_t y = 0; y < 6; ++y) outline.push_back(Point(10, y));
  for (int32_t x = 10; x > 0; --x) outline.push_back(Point(x, 6));
  for (int32_t y = 6; y > 0; --y) outline.push_back(Point(0, y));
  l.SetPoints(outline, true, iepbBitmap);
  ASSERT_TRUE(l.SmoothJaggedEdges());
  // The points along the straight sides go, but the last one in the list, (0,1), stays although it
  // lies on the left side.
  EXPECT_EQ(Pts(l), (std::vector<TPoint>{Point(0, 0), Point(10, 0), Point(10, 6), Point(0, 6), Point(0, 1)}));

  TIEPolylineLayer pixel(nullptr);
  pixel.SetPoints({Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)}, true, iepbBitmap);
  // False reports that nothing was changed: a square of four corners has no points to remove.
  EXPECT_FALSE(pixel.SmoothJaggedEdges());
  EXPECT_EQ(pixel.PointCount(), 4);
}

TEST_F(PolylineLayer, CurvesAddPointsOnTheArc) {
  TIEPolylineLayer l(nullptr);
  // Five points over 180 degrees are 45 degrees apart. In range coordinates the arc is centred on
  // (500,500) with radius 500, and Y grows downwards, so 90 degrees is the top, (500,0).
  l.SetPoints(0, 180, 5);
  ASSERT_EQ(l.PointCount(), 5);
  EXPECT_EQ(l.GetPoint(0, iepbRange), Point(1000, 500));
  EXPECT_EQ(l.GetPoint(2, iepbRange), Point(500, 0));
  EXPECT_EQ(l.GetPoint(4, iepbRange), Point(0, 500));

  TIEPolylineLayer m(nullptr);
  m.SetPoints({Point(0, 0), Point(100, 0)}, iepbBitmap);
  m.InsertCurvePoints(0, 0.5, 3);
  EXPECT_EQ(m.PointCount(), 5);
  m.InsertCurvePoints(7, 0.5, 3);  // out of range
  EXPECT_EQ(m.PointCount(), 5);
}

TEST_F(PolylineLayer, AssignFromALineTakesItsPoints) {
  TIELineLayer line(nullptr);
  line.SetPoints(10, 20, 90, 60, iepbBitmap, false, true);
  line.SetLineStyle(iegpDash);
  TIEPolylineLayer p(nullptr);
  // Closed beforehand so that the later check proves Assign resets the flag and does not merely
  // leave the default.
  p.SetPolylineClosed(true);
  p.Assign(&line);
  EXPECT_EQ(Pts(p), (std::vector<TPoint>{Point(10, 20), Point(90, 60)}));
  EXPECT_FALSE(p.PolylineClosed());
  EXPECT_EQ(p.LineStyle(), iegpDash);

  TIEShapeLayer rect(nullptr);
  rect.SetShape(iesRectangle);
  rect.SetBounds(10, 20, 60, 40);
  TIEPolylineLayer outline(nullptr);
  outline.Assign(&rect);
  EXPECT_TRUE(outline.PolylineClosed());
  ASSERT_GE(outline.PointCount(), 4);
  // The box is brought in line with the copied outline before it is compared with the shape's.
  outline.Update();
  EXPECT_EQ(outline.LayerRect(), rect.LayerRect());

  TIEPolylineLayer q(nullptr);
  q.Assign(&p);
  EXPECT_EQ(Pts(q), Pts(p));
  TIEPolylineLayer r(nullptr);
  // Swapping with an empty layer moves both points across and leaves the source empty.
  r.Swap(&q);
  EXPECT_EQ(q.PointCount(), 0);
  EXPECT_EQ(r.PointCount(), 2);
}

// The reference is drawn on white at the layer's own size from the layer's stored points, with the
// same pen and fill, and no pixel may differ.
TEST_F(PolylineLayer, DrawingIsThePolylineEngineInTheBox) {
  TIEPolylineLayer l(nullptr);
  l.SetLineWidth(3);
  l.SetLineColor(0xFF0000);
  l.SetFillColor(0x00FF00);
  l.SetPoints({Point(0, 0), Point(80, 10), Point(40, 60)}, true, iepbBitmap);
  std::unique_ptr<TIEBitmap> mine;
  l.RenderLayerBitmap(mine, 0, 0, false, false, false, 1, false);
  ASSERT_EQ(mine->Width(), l.Width());

  TIEBitmap ref;
  ref.Allocate(l.Width(), l.Height(), ie24RGB);
  ref.Fill(double(clWhite));
  IEDrawPolyline(ref.IECanvas(), l.Points(), true, {.Width = ref.Width(), .Height = ref.Height()},
                 {.Color = 0xFF0000, .Width = 3}, {.Color = 0x00FF00, .Gradient = gpgVertical}, {});
  int64_t differing = 0, filled = 0;
  for (int32_t y = 0; y < ref.Height(); ++y)
    for (int32_t x = 0; x < ref.Width(); ++x) {
      if (!(mine->GetPixels_ie24RGB(x, y) == ref.GetPixels_ie24RGB(x, y))) ++differing;
      if (ref.GetPixels_ie24RGB(x, y) == TRGB{0, 255, 0}) ++filled;
    }
  // Guards against two blank bitmaps matching: the triangle covers about 2200 pixels, so many must
  // show the pure fill colour.
  EXPECT_GT(filled, 500);
  EXPECT_EQ(differing, 0);
}

}  // namespace
