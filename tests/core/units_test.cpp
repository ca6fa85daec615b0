/*
 * Checks the unit conversion, snapping, zoom and plane geometry functions against results worked
 * out by hand. The tests share no fixture and no mutable state, only a constant for pi, so they
 * can run in any order or alone. Larger groups of inputs sit in a local table whose loop streams
 * the inputs into the failure text, so that a failing row can be found. Y grows downwards while
 * angles grow counter-clockwise as seen on screen, which explains the negative y values next to
 * positive angles. Results reached by plain arithmetic are compared exactly or to a few ULPs, and
 * those that pass through trigonometry or roots mostly get an explicit tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/rtl/errors.h"
#include "core/geometry.h"
#include "core/units.h"

namespace {

constexpr double kPi = std::numbers::pi;

// ---- Units ----

TEST(Units, Conversions) {
  EXPECT_DOUBLE_EQ(IEConvertUnits(ieuPixels, ieuInches, 300, 300), 1.0);
  EXPECT_DOUBLE_EQ(IEConvertUnits(ieuPixels, ieuCentimeters, 300, 300), 2.54);
  // A DPI of 0 is accepted as long as neither unit is pixels, since physical units convert by
  // fixed factors alone.
  EXPECT_DOUBLE_EQ(IEConvertUnits(ieuCentimeters, ieuCentimeters, 7.5, 0), 7.5);
  EXPECT_DOUBLE_EQ(IEConvertUnits(ieuInches, ieuPixels, 2, 96), 192);
  EXPECT_DOUBLE_EQ(IEConvertUnits(ieuFeet, ieuInches, 1, 0), 12);
  EXPECT_NEAR(IEConvertUnits(ieuMiles, ieuKM, 1, 0), 1.609344, 1e-12);
  EXPECT_NEAR(IEConvertUnits(ieuMillimeters, ieuMicrons, 1, 0), 1000, 1e-9);
  // Caught by hand rather than with EXPECT_THROW because the message text is checked too;
  // ADD_FAILURE covers the path where the call returns normally.
  try {
    IEConvertUnits(ieuPixels, ieuInches, 1, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Cannot convert pixels. DPI not set");
  }
  EXPECT_THROW(IEConvertUnits(ieuMeters, ieuPixels, 1, 0), EIEException);
  double sx = 0, sy = 0;
  // The factors are units per pixel for each axis: 1/100 inch across and 1/50 inch down.
  IEUnitScaleFactors(ieuInches, sx, sy, 100, 50);
  EXPECT_DOUBLE_EQ(sx, 0.01);
  EXPECT_DOUBLE_EQ(sy, 0.02);
  // One missing DPI resets both factors to 1, including the axis whose DPI is valid. The earlier
  // values 0.01 and 0.02 also prove that the outputs are overwritten.
  IEUnitScaleFactors(ieuInches, sx, sy, 100, 0);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 1);
}

TEST(Units, Measurements) {
  const TRect r{0, 0, 100, 50};
  // The flag selects the ellipse inscribed in the rectangle. At 100 DPI the rectangle is 1 by 0.5
  // inch, so the half axes are 0.5 and 0.25 and the area is pi * 0.5 * 0.25 = 0.3927.
  EXPECT_NEAR(IEAreaInUnits(r, ieuInches, true, 100, 100), 0.3927, 1e-4);
  // Pins the approximation 2 * pi * sqrt((a² + b²) / 2) for the ellipse perimeter, with a² = 0.25
  // and b² = 0.0625. A more exact formula would give another value and fail here.
  EXPECT_NEAR(IEPerimeterInUnits(r, ieuInches, true, 100, 100), 2 * kPi * std::sqrt((0.25 + 0.0625) / 2),
              1e-12);
  EXPECT_NEAR(IEPerimeterInUnits(r, ieuInches, true, 100, 100), 2.4836, 1e-4);
  EXPECT_DOUBLE_EQ(IEAreaInUnits(r, ieuInches, false, 100, 100), 0.5);
  EXPECT_DOUBLE_EQ(IEPerimeterInUnits({100, 50, 0, 0}, ieuPixels, false, 0, 0), 300) << "sides are absolute";
  EXPECT_DOUBLE_EQ(IEDistanceInUnits({0, 0}, {300, 400}, ieuPixels, 0, 0), 500);
  // Horizontal and vertical DPI are separate. The line is level, so only 300 counts: 300 pixels
  // are one inch, and the 72 has no effect.
  EXPECT_DOUBLE_EQ(IEDistanceInUnits({0, 0}, {300, 0}, ieuCentimeters, 300, 72), 2.54);
}

TEST(Units, SnapToGrid) {
  // The mode moves the point between two grid lines at which rounding switches. With step 10, mode
  // 0 switches at 15, mode 1 between 16 and 17, and mode -1 between 13 and 14.
  struct Case {
    int32_t mode, offset;
    double value, step;
    int32_t result;
  };
  // The offset shifts the whole grid: 14 with offset 3 is 11 from the grid's origin, rounds to 10
  // and comes back as 13. A step of 0 means no grid, so 7 stays 7 and nothing is divided by zero.
  const Case cases[] = {{0, 0, 14, 10, 10}, {0, 0, 15, 10, 20}, {0, 0, -14, 10, -10}, {0, 0, -16, 10, -20},
                        {1, 0, 16, 10, 10}, {1, 0, 17, 10, 20}, {-1, 0, 13, 10, 10},  {-1, 0, 14, 10, 20},
                        {0, 3, 14, 10, 13}, {0, 0, 7, 0, 7},    {0, 0, 0, 10, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(IESnapToGrid(c.mode, c.offset, c.value, c.step), c.result)
        << c.mode << "/" << c.offset << "/" << c.value;
}

TEST(Units, SnapLineDirection) {
  // ex and ey are the line's end relative to a start at the origin; rx and ry are the expected end
  // after snapping.
  struct Case {
    int32_t ex, ey, rx, ry;
  };
  const Case cases[] = {
      {5, 100, 0, 100}, // steep: vertical
      {100, 5, 100, 0}, // flat: horizontal
      {40, 50, 50, 50}, // near diagonal, down-right: x lengthened
      {-50, -40, -50, -50}, {-40, 50, -50, 50},
      {50, -40, 50, -50},   {0, 20, 20, 20}, // dx 0 with dy positive becomes diagonal
      {20, 0, 20, -20},                      // dy 0 with dx positive becomes diagonal (upward)
      {0, -20, 0, -20},                      // dx 0 and dy not positive: unchanged
      {-20, 0, -20, 0},     {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The end point is passed by reference and changed in place, so each row works on copies and
    // the table keeps the inputs for the failure text.
    int32_t ex = c.ex, ey = c.ey;
    IESnapLineDirection(0, 0, ex, ey);
    EXPECT_EQ(ex, c.rx) << c.ex << "," << c.ey;
    EXPECT_EQ(ey, c.ry) << c.ex << "," << c.ey;
  }
  // A start away from the origin shows that snapping works on the difference: (40, 50) becomes
  // (50, 50), which is added back to (100, 200).
  int32_t ex = 140, ey = 250;
  IESnapLineDirection(100, 200, ex, ey); // relative (40, 50)
  EXPECT_EQ(ex, 150);
  EXPECT_EQ(ey, 250);
}

TEST(Units, ZoomSteps) {
  // The stop is a level that zooming should not jump over, such as a fit-to-window zoom. It takes
  // effect only when it lies between the current level and the next step.
  struct Case {
    bool in;
    double current, stop, next;
  };
  // From 100 the step out is 97, so a stop at 98.5 wins, while from 90 the step in is 97 and a
  // stop at 97.5 is out of reach. A stop only half a unit ahead is passed over: 95 with stop 95.5
  // goes on to 97. Levels never fall below 1, so zooming out from 0.5 gives 1.
  const Case cases[] = {
      {true, 100, 0, 106},  {true, 500, 0, 600},  {true, 550, 0, 600},      {false, 100, 0, 97},
      {false, 1, 0, 1},     {false, 600, 0, 500}, {true, 90, 95, 95},       {false, 100, 98.5, 98.5},
      {true, 0.5, 0, 1},    {false, 501, 0, 500}, {false, 0.5, 0, 1},       {true, 90, 97, 97},
      {true, 90, 97.5, 97}, {true, 95, 95.5, 97}, {true, 1000, 1050, 1050}, {true, 15, 0, 17}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(IENextZoomLevel(c.in, c.current, c.stop), c.next)
        << c.in << " " << c.current << " " << c.stop;
}

// ---- Angles ----

TEST(Geometry, Angles) {
  EXPECT_DOUBLE_EQ(IELineAngle(0, 0, 10, -10), kPi / 4);
  // Straight down on screen is 270 degrees, not -90: the result is kept in the range from 0 up to
  // 2 pi.
  EXPECT_DOUBLE_EQ(IELineAngle(0, 0, 0, 10), 3 * kPi / 2);
  EXPECT_EQ(IELineAngle(0, 0, 10, 0), 0);
  EXPECT_DOUBLE_EQ(IELineAngle(0, 0, -10, 0), kPi);
  EXPECT_DOUBLE_EQ(IELineAngle(0, 0, 0, -10), kPi / 2);
  EXPECT_EQ(IELineAngle(5, 5, 5, 5), 0);
  // Taken literally, an end this slightly below the start would give an angle just under 2 pi, so
  // the tolerance is what keeps a nearly level line at 0.
  EXPECT_EQ(IELineAngle(0, 0, 10, 1e-9), 0) << "tiny differences count as none";
  EXPECT_DOUBLE_EQ(IEArcCos(0), kPi / 2);
  EXPECT_DOUBLE_EQ(IEArcCos(-1), kPi);
  // Rounding can push a cosine slightly past 1, where std::acos returns NaN; here such an argument
  // gives 0.
  EXPECT_EQ(IEArcCos(1.5), 0);
  // The angle is measured at the middle point (1, 0), between the arms to (0, 0) and (1, 1). If an
  // arm has no length, as in the next check, the result is 0.
  EXPECT_DOUBLE_EQ(IEAngleBetweenSegments(0, 0, 1, 0, 1, 1), kPi / 2);
  EXPECT_EQ(IEAngleBetweenSegments(0, 0, 0, 0, 1, 1), 0);
  EXPECT_DOUBLE_EQ(IERadToDeg(IEDegToRad(123)), 123);
}

TEST(Geometry, TurnAndVertexAngles) {
  EXPECT_EQ(IETurnDirection({0, 0}, {10, 0}, {10, 10}), 1);
  EXPECT_EQ(IETurnDirection({0, 0}, {10, 0}, {10, -10}), -1);
  // For three points on one line the sign encodes their order: 1 when the third lies beyond the
  // second, 0 when it lies between the other two, and -1 when the first is in the middle. Callers
  // therefore can't read 0 as "collinear".
  EXPECT_EQ(IETurnDirection({0, 0}, {5, 0}, {10, 0}), 1) << "collinear, nearer first";
  EXPECT_EQ(IETurnDirection({0, 0}, {10, 0}, {5, 0}), 0);
  EXPECT_EQ(IETurnDirection({5, 0}, {0, 0}, {10, 0}), -1) << "P0 between the others";
  // The second point is the vertex, and the angle runs counter-clockwise from the first arm to the
  // third. Exchanging the arms therefore gives the rest of the full turn, 270 degrees instead of
  // 90.
  EXPECT_DOUBLE_EQ(IEVertexAngle({10, 0}, {0, 0}, {0, -10}), kPi / 2);
  EXPECT_DOUBLE_EQ(IEVertexAngle({0, -10}, {0, 0}, {10, 0}), 3 * kPi / 2);
  EXPECT_DOUBLE_EQ(IEVertexAngle({0, 0}, {0, 5}, {0, 10}), kPi);
  EXPECT_DOUBLE_EQ(IEVertexAngle({10, 3}, {5, 3}, {0, 3}), kPi);
  const TPoint three[3] = {{10, 0}, {0, 0}, {0, -10}};
  EXPECT_DOUBLE_EQ(IEVertexAngleOfPoints(three), kPi / 2);
}

TEST(Geometry, AngleWrapping) {
  struct Case {
    // w180 is expected within -180..180 with both ends kept as they are, w360 from 0 up to but
    // excluding 360, and mod is the remainder with the sign of the input. For 541 these are 541 -
    // 720 = -179, 181 and 181.
    double in, w180, w360, mod;
  };
  const Case cases[] = {{180, 180, 180, 180},  {-180, -180, 180, -180},     {540, 180, 180, 180},
                        {541, -179, 181, 181}, {-190, 170, 170, -190},      {720, 0, 0, 0},
                        {-30, -30, 330, -30},  {359.5, -0.5, 359.5, 359.5}, {-360, 0, 0, -360}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(IEWrapAngle180(c.in), c.w180) << c.in;
    EXPECT_DOUBLE_EQ(IEWrapAngle360(c.in), c.w360) << c.in;
    EXPECT_DOUBLE_EQ(IEAngleMod360Signed(c.in), c.mod) << c.in;
  }
  EXPECT_EQ(IEWrapAngle180Int(540), 180);
  EXPECT_EQ(IEWrapAngle180Int(-541), 179);
  // The range ends catch arithmetic that overflows 32 bits. INT32_MIN leaves a remainder of -128,
  // which the second of these checks expects as 232.
  EXPECT_EQ(IEWrapAngle180Int(INT32_MAX), IEWrapAngle180Int(INT32_MAX % 360));
  EXPECT_EQ(IEWrapAngle360Int(-1), 359);
  EXPECT_EQ(IEWrapAngle360Int(INT32_MIN), ((int64_t(INT32_MIN) % 360) + 360) % 360);
  EXPECT_DOUBLE_EQ(IEInvertAngle(170), -170);
  EXPECT_DOUBLE_EQ(IEInvertAngle(-180), 180);
  // A huge angle must not turn one 360 at a time.
  const double big = IEWrapAngle180(1e18);
  // Only the range is checked, since neighbouring doubles near 1e18 are 128 apart and the exact
  // angle carries little meaning.
  EXPECT_GE(big, -180);
  EXPECT_LE(big, 180);
}

// ---- Distances ----

TEST(Geometry, Distances) {
  EXPECT_DOUBLE_EQ(IEDistance(0, 0, 3, 4), 5);
  EXPECT_DOUBLE_EQ(IEDistanceTPoint({1, 1}, {4, 5}), 5);
  EXPECT_DOUBLE_EQ(IEDistanceD(0, 0, 0.3, 0.4), 0.5);
  EXPECT_DOUBLE_EQ(IEDistanceTDPoint({0, 0}, {-3, -4}), 5);
  EXPECT_DOUBLE_EQ(IEDistanceToLine({5, 5}, {0, 0}, {10, 0}), 5);
  // A line given by two equal points has no direction, so the distance to that point is used:
  // 3-4-5 gives 5. The segment and height functions follow the same rule below.
  EXPECT_DOUBLE_EQ(IEDistanceToLine({3, 4}, {0, 0}, {0, 0}), 5);
  // The true distance is 50000, yet the result is 1000000. This value marks "too far" and is not a
  // measurement; an empty polyline and a huge ellipse return it as well.
  EXPECT_EQ(IEDistanceToSegment(0, 0, 50000, 0, 60000, 0), 1000000);
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(5, 5, 0, 0, 10, 0), 5);
  // The foot of the perpendicular, x = 13, lies past the end at 10, so the distance goes to the
  // end point: 3 across and 4 down give 5.
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(13, 4, 0, 0, 10, 0), 5);
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(-3, -4, 0, 0, 10, 0), 5);
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(3, 4, 0, 0, 0, 0), 5);
  EXPECT_DOUBLE_EQ(IEPointToLineHeight({0, 0}, {10, 0}, {4, 3}), 3);
  EXPECT_DOUBLE_EQ(IEPointToLineHeight({0, 0}, {0, 0}, {3, 4}), 5);
  // The sign follows the order of the vertices, so exchanging two of them negates the area.
  EXPECT_DOUBLE_EQ(IETriangleSignedArea({0, 0}, {1, 0}, {0, 1}), 0.5);
  EXPECT_DOUBLE_EQ(IETriangleSignedArea({0, 0}, {0, 1}, {1, 0}), -0.5);
}

TEST(Geometry, PolylineAndShapeDistances) {
  const TPoint pts[] = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(5, 3, pts, false, 3, 0, 0, 0, 0, 1, 1, 1), 3);
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(2, 4, pts, false, 3, 0, 0, 0, 0, 1, 1, 1), 4);
  // Closing adds the side from (10, 10) back to (0, 0). The point (2, 4) is |2 - 4| / sqrt(2) from
  // it, nearer than the 4 to the top side.
  EXPECT_NEAR(IEDistanceToPolyline(2, 4, pts, true, 3, 0, 0, 0, 0, 1, 1, 1), std::sqrt(2.0), 1e-12)
      << "closing side";
  // The second side now runs along x = 20, so a point at x = 22 is 2 away. The test point itself
  // is not scaled.
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(22, 12, pts, false, 3, 0, 0, 0, 0, 2, 2, 1), 2)
      << "points scaled by 2";
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(15, 3, pts, false, 3, 0, 0, 10, 0, 1, 1, 1), 3)
      << "origin moves the points";
  EXPECT_EQ(IEDistanceToPolyline(0, 0, pts, false, 0, 0, 0, 0, 0, 1, 1, 1), 1000000);
  EXPECT_LT(IEDistanceToPolyline(5, 4, pts, false, 3, 0, 0, 0, 0, 1, 1, 8), 4)
      << "a wide pen reaches further";

  const TRect r{0, 0, 10, 10};
  // The last argument says whether the shape is filled. Unfilled, a point inside measures to the
  // nearest side; filled, it counts as a hit with distance 0.
  EXPECT_DOUBLE_EQ(IERectBorderDistance(5, 2, r, 1, false), 2);
  EXPECT_EQ(IERectBorderDistance(5, 2, r, 1, true), 0);
  EXPECT_DOUBLE_EQ(IERectBorderDistance(15, 5, r, 1, true), 5);
  // The tolerance of 0.6 allows for a border that is approximated or rounded to pixels.
  EXPECT_NEAR(IEDistanceToEllipse(50, 50, {0, 0, 100, 100}, 1, false), 50, 0.6);
  EXPECT_EQ(IEDistanceToEllipse(50, 50, {0, 0, 100, 100}, 1, true), 0);
  EXPECT_NEAR(IEDistanceToEllipse(110, 50, {0, 0, 100, 100}, 1, true, true), 10, 0.6);
  // The real gap is about 4.1e8, so the result is the upper bound and not a distance.
  EXPECT_NEAR(IEDistanceToEllipse(5, 0, {0, 0, 2000000000, 2000000000}, 1, false), 1000000, 1e-9)
      << "huge ellipses stay bounded in work";
}

// ---- Hit tests ----

TEST(Geometry, HitTests) {
  EXPECT_TRUE(IEPointInRect(10, 10, 0, 0, 10, 10));
  EXPECT_FALSE(IEPointInRect(11, 10, 0, 0, 10, 10));
  EXPECT_TRUE(IEPointInTRect(0, 0, {0, 0, 1, 1}));
  // The corners may come in any order, unlike for a rectangle with left and top first.
  EXPECT_TRUE(IEPointInCornerRect(5, 5, 10, 10, 0, 0));
  EXPECT_TRUE(IEPointInEllipse(50, 0, {0, 0, 100, 100}));
  // The corner of the bounding box is outside: (45/50)² twice is 1.62, above 1. The top point (50,
  // 0) gives exactly 1 and counts as inside.
  EXPECT_FALSE(IEPointInEllipse(5, 5, {0, 0, 100, 100}));
  EXPECT_FALSE(IEPointInEllipse(0, 0, {0, 0, 0, 10}));
  // This type holds left, top, width and height and excludes its right and bottom edge, so a width
  // of 1 covers x = 0 only. The rectangle tests above include the far edge.
  EXPECT_TRUE(IEPointInTIERectangle(0, 0, {0, 0, 1, 1}));
  EXPECT_FALSE(IEPointInTIERectangle(1, 0, {0, 0, 1, 1}));
  EXPECT_FALSE(IEPointInTIERectangle(INT32_MAX, 0, {INT32_MAX, 0, 0, 1})) << "no overflow at the range end";

  const TPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(IEPointInPolygon(5, 5, square, 4));
  EXPECT_FALSE(IEPointInPolygon(15, 5, square, 4));
  EXPECT_FALSE(IEPointInPolygon(5, 5, square, 2));
  // A bow tie: even-odd keeps both wings, the crossing excluded.
  const TDPoint bow[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  EXPECT_TRUE(IEPointInDPolygon(1, 5, bow, 4));
  EXPECT_TRUE(IEPointInDPolygon(9, 5, bow, 4));
  // The point lies in the notch between the wings, above the crossing at (5, 5).
  EXPECT_FALSE(IEPointInDPolygon(5, 1, bow, 4));
  // Scaled by 3, the square reaches to 30 and contains (25, 25); unscaled it ends at 10.
  EXPECT_TRUE(IEPointInMappedPolygon(25, 25, square, 4, 0, 0, 0, 0, 3, 3));
  EXPECT_FALSE(IEPointInMappedPolygon(25, 25, square, 4, 0, 0, 0, 0, 1, 1));

  EXPECT_TRUE(IERectsOverlap(10, 10, 0, 0, {10, 10, 20, 20})) << "touching edges overlap";
  EXPECT_FALSE(IERectsOverlap(0, 0, 9, 9, {10, 10, 20, 20}));
  EXPECT_FALSE(IERectsIntersect({0, 0, 10, 10}, {10, 0, 20, 10})) << "no shared area";
  EXPECT_TRUE(IERectsIntersect({0, 0, 10, 10}, {9, 9, 20, 20}));
  // The rectangle sticks out by 5, within 0.1 of its width of 100, while the next one sticks out
  // by 15 and fails.
  EXPECT_TRUE(IERectInRectTolerance({-5, 0, 95, 50}, {0, 0, 100, 100}, 0.1));
  EXPECT_FALSE(IERectInRectTolerance({-15, 0, 85, 50}, {0, 0, 100, 100}, 0.1));
  // 2 means that the second rectangle lies wholly inside the first, 1 that only part of it does,
  // and 0 that they are apart. A rectangle that covers the first completely is still 1.
  EXPECT_EQ(IERectVisibility({0, 0, 100, 100}, {10, 10, 20, 20}), 2);
  EXPECT_EQ(IERectVisibility({0, 0, 100, 100}, {90, 90, 120, 120}), 1);
  EXPECT_EQ(IERectVisibility({0, 0, 100, 100}, {-50, -50, 200, 200}), 1);
  EXPECT_EQ(IERectVisibility({0, 0, 100, 100}, {101, 0, 120, 10}), 0);
  EXPECT_TRUE(IEIsEqualPoint({1, 2}, {1, 2}));
  EXPECT_FALSE(IEIsEqualRect({1, 2, 3, 4}, {1, 2, 3, 5}));
}

// ---- Fitting ----

TEST(Geometry, RequestedSizes) {
  struct Case {
    int32_t ow, oh, rw, rh;
    bool fit;
    int32_t w, h;
  };
  // -1 asks for the side to be derived: height 300 gives width 800 * 300 / 600 = 400. A 0 on
  // either side, or an original side of 0, returns the original size. With fit, both sides are
  // limits, so 100 by 100 becomes 100 by 75.
  const Case cases[] = {{800, 600, -1, 300, false, 400, 300},  {800, 600, 400, -1, false, 400, 300},
                        {800, 600, 0, 0, false, 800, 600},     {800, 600, -1, -1, true, 800, 600},
                        {800, 600, 100, 100, false, 100, 100}, {800, 600, 100, 100, true, 100, 75},
                        {800, 600, 0, 300, false, 800, 600},   {800, 0, -1, 300, false, 800, 0}};
  for (const Case& c : cases) {
    // Starting from -7, which no row expects, shows up an output that was left unwritten.
    int32_t w = -7, h = -7;
    IECalcRequestedSize(c.ow, c.oh, c.rw, c.rh, c.fit, w, h);
    EXPECT_EQ(w, c.w) << c.rw << "," << c.rh;
    EXPECT_EQ(h, c.h) << c.rw << "," << c.rh;
  }
}

TEST(Geometry, FittingIntoBoxes) {
  int32_t w = -1, h = -1;
  IEFitSizeInBox(400, 300, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 75);
  IEFitSizeInBox(10, 5, 100, 100, w, h);
  EXPECT_EQ(w, 100) << "small sizes are enlarged";
  EXPECT_EQ(h, 50);
  IEFitSizeInBox(10000, 1, 100, 100, w, h);
  EXPECT_EQ(h, 1) << "at least one pixel";
  w = h = -1;
  IEFitSizeInBox(0, 5, 100, 100, w, h);
  EXPECT_EQ(w, -1) << "nothing written for a zero side";

  int32_t sw, sh, vw, vh;
  // The fifth argument is the percentage of the overhanging side that may be cut off. The outputs
  // are the scaled size, then the part of it that is visible.
  IECalcClippedFitSize(100, 200, 100, 100, 0, sw, sh, vw, vh);
  EXPECT_EQ((std::vector<int32_t>{sw, sh, vw, vh}), (std::vector<int32_t>{50, 100, 50, 100}));
  IECalcClippedFitSize(100, 200, 100, 100, 50, sw, sh, vw, vh);
  EXPECT_EQ((std::vector<int32_t>{sw, sh, vw, vh}), (std::vector<int32_t>{100, 200, 100, 100}));
  // A quarter of the height may be lost, so the height grows to 100 / 0.75 = 133 and the width to
  // 67, with 100 rows visible.
  IECalcClippedFitSize(100, 200, 100, 100, 25, sw, sh, vw, vh);
  EXPECT_EQ((std::vector<int32_t>{sw, sh, vw, vh}), (std::vector<int32_t>{67, 133, 67, 100}));
  // Growth stops once the box is filled. At 100 percent the size is still 200 by 100 instead of
  // growing without limit.
  IECalcClippedFitSize(200, 100, 100, 100, 100, sw, sh, vw, vh);
  EXPECT_EQ((std::vector<int32_t>{sw, sh, vw, vh}), (std::vector<int32_t>{200, 100, 100, 100}));
  IECalcClippedFitSize(0, 100, 100, 100, 10, sw, sh, vw, vh);
  EXPECT_EQ((std::vector<int32_t>{sw, sh, vw, vh}), (std::vector<int32_t>{0, 0, 0, 0}));

  // The image shrinks to 100 by 50, and the 50 spare rows are split evenly: 20 + 25 = 45 for the
  // top.
  EXPECT_EQ(IEFitImageRect(400, 200, 100, 100, 10, 20, true, true, true, true, 0, false),
            (TRect{10, 45, 110, 95}));
  EXPECT_EQ(IEFitImageRect(40, 20, 100, 100, 0, 0, false, true, true, true, 0, false),
            (TRect{30, 40, 70, 60}))
      << "may not enlarge: own size, centred";
  EXPECT_EQ(IEFitImageRect(400, 200, 100, 100, 0, 0, true, false, false, false, 0, false),
            (TRect{0, 0, 400, 200}));
  EXPECT_EQ(IEFitImageRect(400, 200, 100, 100, 0, 0, true, true, true, true, 100, true),
            (TRect{-50, 0, 150, 100}))
      << "fill covers the box";
  EXPECT_EQ(IEFitImageRect(0, 200, 100, 100, 5, 6, true, true, true, true, 0, false), (TRect{5, 6, 5, 6}));
  EXPECT_EQ(IEFitImageRectInRect(400, 200, {10, 10, 110, 110}, true, true, false, false, 0, false),
            (TRect{10, 10, 110, 60}));
  int32_t x = 10, y = 10, aw = 100, ah = 100;
  // Position and size are both input and output: the area goes in and the fitted image rectangle
  // comes out in the same four variables.
  IEFitImageInArea(400, 200, x, y, aw, ah, true, true, true, true, 0, false);
  EXPECT_EQ((std::vector<int32_t>{x, y, aw, ah}), (std::vector<int32_t>{10, 35, 100, 50}));
  EXPECT_EQ(IEFitImageSize(40, 20, 100, 100, false, false), (TSize{40, 20}));
  EXPECT_EQ(IEFitImageSize(40, 20, 100, 100, true, false), (TSize{100, 50}));
  EXPECT_EQ(IEFitImageSize(40, 20, 100, 100, true, true), (TSize{200, 100}));
}

TEST(Geometry, RectangleAdjustments) {
  // Ratio 1:1 needs a height of 100. It grows about the centre, y = 25, to -25..75; with the last
  // flag set the rectangle is moved down to stay inside the image.
  EXPECT_EQ(IEAdjustRectToAspectRatio({0, 0, 100, 50}, 1000, 1000, 1, 1, false), (TRect{0, -25, 100, 75}));
  EXPECT_EQ(IEAdjustRectToAspectRatio({0, 0, 100, 50}, 1000, 1000, 1, 1, true), (TRect{0, 0, 100, 100}));
  EXPECT_EQ(IEAdjustRectToAspectRatio({-10, 0, 50, 100}, 40, 1000, 1, 1, false), (TRect{-30, 0, 70, 100}))
      << "clipped to the image first, then widened about the centre";
  // The clipped rectangle is 40 wide, as is the image, so it can't be widened to 100. The height
  // is cut to 40 about the centre, y = 50, instead.
  EXPECT_EQ(IEAdjustRectToAspectRatio({-10, 0, 50, 100}, 40, 1000, 1, 1, true), (TRect{0, 30, 40, 70}));
  EXPECT_EQ(IEAdjustRectToAspectRatio({0, 0, 30, 30}, 100, 100, 0, 1, false), (TRect{0, 0, 30, 30}));
  EXPECT_EQ(IECenterRectInRect({0, 0, 10, 10}, {0, 0, 101, 51}), (TRect{45, 20, 55, 30}));
  // An inverted rectangle is the starting value for collecting bounds: the first point replaces
  // all four sides, and later points only move the sides they lie beyond.
  TRect r{2000000000, 2000000000, -2000000000, -2000000000};
  IEExpandRectToPoint(r, 5, 7);
  EXPECT_EQ(r, (TRect{5, 7, 5, 7}));
  IEExpandRectToPoint(r, -1, 9);
  EXPECT_EQ(r, (TRect{-1, 7, 5, 9}));
  // Row 49 is the middle of 99 rows, where the full half width applies. Rows outside the ellipse
  // and a negative height give 0.
  EXPECT_EQ(IEEllipseHalfWidth(50, 99, 49), 50);
  EXPECT_EQ(IEEllipseHalfWidth(50, 99, -1), 0);
  EXPECT_EQ(IEEllipseHalfWidth(50, -1, 0), 0);
  EXPECT_EQ(IERectangle(1, 2, 3, 4), (TIERectangle{1, 2, 3, 4}));
  EXPECT_EQ(IERectangleRight({1, 2, 3, 4}), 4);
  EXPECT_EQ(IERectangleBottom({1, 2, 3, 4}), 6);
  EXPECT_EQ(IETRectToIERectangle({1, 2, 4, 6}), (TIERectangle{1, 2, 3, 4}));
}

// ---- Rotation ----

TEST(Geometry, RotationTurnsCounterClockwiseOnScreen) {
  TPoint pts[] = {{10, 0}, {0, 10}};
  IERotatePoints(pts, 2, 90, 0, 0);
  EXPECT_EQ(pts[0], (TPoint{0, -10})) << "right of the centre goes up";
  EXPECT_EQ(pts[1], (TPoint{10, 0}));
  EXPECT_EQ(IERotatePoint({15, 5}, 90, 5, 5), (TPoint{5, -5}));
  // 10 * cos 45° is 7.07, and both coordinates are cut towards zero, so the negative one becomes
  // -7 and not -8.
  EXPECT_EQ(IERotatePoint({10, 0}, 45, 0, 0), (TPoint{7, -7})) << "truncated";
  const TDPoint d = IERotateDPoint({1, 0}, 180, 0, 0);
  EXPECT_NEAR(d.X, -1, 1e-12);
  EXPECT_NEAR(d.Y, 0, 1e-12);
  TDPoint tri[] = {{0, 0}, {6, 0}, {0, 6}};
  const TDPoint c = IEPolygonCentroid(tri, 3);
  EXPECT_NEAR(c.X, 2, 1e-12);
  EXPECT_NEAR(c.Y, 2, 1e-12);
  IERotateDPointsAroundCentroid(tri, 3, 360);
  EXPECT_NEAR(tri[1].X, 6, 1e-9);
  const TDPoint line[] = {{0, 0}, {1, 1}, {2, 2}};
  // The centroid formula divides by the area, which is 0 for points on one line, so (0, 0) is
  // returned instead.
  EXPECT_EQ(IEPolygonCentroid(line, 3), (TDPoint{0, 0})) << "no area";

  int32_t w = 0, h = 0;
  IEGetRotatedSize(100, 50, 90, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  IEGetRotatedSize(100, 50, 0, w, h);
  EXPECT_EQ(w, 100);
  IEGetRotatedSize(100, 100, 45, w, h);
  EXPECT_EQ(w, 141);
  // The centre (49.5, 24.5) is the middle of pixel indexes 0..99 and 0..49.
  IEGetRotatedExtent(100, 50, {49.5, 24.5}, 90, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  double fw = 0, fh = 0;
  IEGetRotatedExtentF(100, 50, 180, fw, fh);
  EXPECT_NEAR(fw, 100, 1e-9);
  EXPECT_NEAR(fh, 50, 1e-9);
  EXPECT_DOUBLE_EQ(IEGetRotatedAspectRatio(90, 2), 0.5);
  // An angle this close to a half turn counts as one, so the ratio comes back as 2 without a small
  // drift.
  EXPECT_DOUBLE_EQ(IEGetRotatedAspectRatio(180.2, 2), 2);
  EXPECT_DOUBLE_EQ(IEGetRotatedAspectRatio(30, 0), 0);
  EXPECT_NEAR(IEGetRotatedAspectRatio(45, 1), 1, 1e-9);
  const TDRect b = IERotatedBounds({0, 0, 10, 10}, 45, 5, 5);
  EXPECT_NEAR(b.Right - b.Left, 10 * std::sqrt(2.0), 1e-9);
}

// ---- Shapes and curves ----

TEST(Geometry, SegmentsClippedToABox) {
  const TDRect box{0, 0, 10, 10};
  // Inside is the expected return value. WantA and WantB are the expected ends afterwards, which
  // equal the input when the segment misses the box.
  const struct {
    TDPoint A, B;
    bool Inside;
    TDPoint WantA, WantB;
  } cases[] = {
      {{1, 1}, {9, 9}, true, {1, 1}, {9, 9}},                // inside: unchanged
      {{-10, 5}, {20, 5}, true, {0, 5}, {10, 5}},            // across
      {{5, -5}, {5, 5}, true, {5, 0}, {5, 5}},               // in from the top
      {{-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},          // through two corners
      {{-5, 20}, {20, -5}, true, {5, 10}, {10, 5}},          // across a corner
      {{11, 0}, {11, 10}, false, {11, 0}, {11, 10}},         // beside, parallel
      {{-5, 12}, {20, 12}, false, {-5, 12}, {20, 12}},       // below
      {{-1e10, 5}, {1e10, 5}, true, {0, 5}, {10, 5}},        // from far away
      {{20, 20}, {30, 40}, false, {20, 20}, {30, 40}},       // away
  };
  for (const auto& c : cases) {
    TDPoint a = c.A, b = c.B;
    EXPECT_EQ(IEClipSegment(a, b, box), c.Inside) << c.A.X << "," << c.A.Y;
    EXPECT_DOUBLE_EQ(a.X, c.WantA.X);
    EXPECT_DOUBLE_EQ(a.Y, c.WantA.Y);
    EXPECT_DOUBLE_EQ(b.X, c.WantB.X);
    EXPECT_DOUBLE_EQ(b.Y, c.WantB.Y);
  }
}

TEST(Geometry, PolylineBoundsAndStretch) {
  // The middle entry separates two strokes and is not a position. Taking it into the bounds or
  // scaling it would spoil the result or lose the break.
  TPoint pts[] = {{10, 20}, {IEPolylineBreak, IEPolylineBreak}, {30, 60}};
  int32_t minX, maxX, minY, maxY;
  IEGetPolylineBounds(pts, 3, minX, maxX, minY, maxY);
  EXPECT_EQ((std::vector<int32_t>{minX, maxX, minY, maxY}), (std::vector<int32_t>{10, 30, 20, 60}));
  IEGetPolylineBounds(pts, 0, minX, maxX, minY, maxY);
  EXPECT_EQ((std::vector<int32_t>{minX, maxX, minY, maxY}), (std::vector<int32_t>{0, 0, 0, 0}));
  IEStretchPolyline(pts, 3, {0, 0, 100, 100}, false);
  EXPECT_EQ(pts[0], (TPoint{0, 0}));
  EXPECT_EQ(pts[1], (TPoint{IEPolylineBreak, IEPolylineBreak}));
  EXPECT_EQ(pts[2], (TPoint{100, 100}));
  TPoint wide[] = {{0, 0}, {20, 10}};
  // Keeping the proportions, 20 by 10 grows by 5 to 100 by 50 and is centred, which leaves 25
  // above and below.
  IEStretchPolyline(wide, 2, {0, 0, 100, 100}, true);
  EXPECT_EQ(wide[0], (TPoint{0, 25}));
  EXPECT_EQ(wide[1], (TPoint{100, 75}));

  // X alone marks the break here. Its Y is still carried along by the stretch: (2 - 1) * 10 / 4 =
  // 2.5.
  TDPoint d[] = {{1, 1}, {IEDPolylineBreak, 2}, {3, 5}};
  double dminX, dmaxX, dminY, dmaxY;
  IEGetDPolylineBounds(d, 3, dminX, dmaxX, dminY, dmaxY);
  EXPECT_EQ((std::vector<double>{dminX, dmaxX, dminY, dmaxY}), (std::vector<double>{1, 3, 1, 5}));
  IEStretchDPolyline(d, 3, {0, 0, 10, 10}, false);
  EXPECT_EQ(d[2], (TDPoint{10, 10}));
  EXPECT_EQ(d[1].X, IEDPolylineBreak);
  EXPECT_DOUBLE_EQ(d[1].Y, 2.5);
}

TEST(Geometry, PointsOnShapes) {
  EXPECT_EQ(IEPointOnCircle({100, 100}, 90, 10), (TPoint{100, 90}));
  EXPECT_EQ(IEPointOnCircle({100, 100}, 0, 10), (TPoint{110, 100}));
  EXPECT_EQ(IEPointOnEllipse({0, 0}, 20, 10, 270), (TPoint{0, 10}));
  const TDPoint e = IEPointOnEllipseD({0, 0}, 20, 10, 180);
  EXPECT_NEAR(e.X, -20, 1e-12);
  EXPECT_EQ(IEEllipseBorderPoint({0, 0, 100, 50}, {100, 25}), (TPoint{100, 25}));
  EXPECT_EQ(IEEllipseBorderPoint({0, 0, 100, 50}, {50, 0}), (TPoint{50, 0}));
  // The centre gives no direction towards the border, so it is returned unchanged.
  EXPECT_EQ(IEEllipseBorderPoint({0, 0, 100, 50}, {50, 25}), (TPoint{50, 25}));
  EXPECT_EQ(IERectBorderPointAtAngle({0, 0, 100, 50}, 0), (TPoint{100, 25}));
  EXPECT_EQ(IERectBorderPointAtAngle({0, 0, 100, 50}, kPi / 2), (TPoint{50, 0}));
  EXPECT_EQ(IERectBorderPointAtAngle({0, 0, 100, 50}, kPi), (TPoint{0, 25}));
  EXPECT_EQ(IERectBorderPointAtAngle({0, 0, 100, 50}, -kPi / 2), (TPoint{50, 50}));
  // The ray leaves through the right side at 50 * tan 22.5° = 20.7 above the middle, so y is 29.3,
  // stored as 29.
  EXPECT_EQ(IERectBorderPointAtAngle({0, 0, 100, 100}, kPi / 8), (TPoint{100, 29}));
  TPoint s, t;
  IELineEndsFromAngle({0, 0, 100, 50}, 0, s, t);
  EXPECT_EQ(s, (TPoint{0, 25}));
  EXPECT_EQ(t, (TPoint{100, 25}));
  IELineEndsFromAngle({0, 0, 100, 50}, 90, s, t);
  EXPECT_EQ(s, (TPoint{50, 0})) << "exchanged for 46..225";
  EXPECT_EQ(t, (TPoint{50, 50}));
  // A rectangle without width has no line to place, and (-1, -1) for both ends reports that.
  IELineEndsFromAngle({0, 0, 0, 50}, 0, s, t);
  EXPECT_EQ(s, (TPoint{-1, -1}));
  EXPECT_EQ(t, (TPoint{-1, -1}));
}

TEST(Geometry, CurveArcs) {
  double start = 0, radius = 0, sweep = 0;
  // The curve value is the height of the bulge divided by the chord: 0.5 * 100 = 50, which equals
  // half the chord and so makes a half circle.
  IECalcCurveArc({0, 0}, {100, 0}, 0.5, start, radius, sweep);
  EXPECT_NEAR(radius, 50, 1e-9);
  EXPECT_NEAR(start, 180, 1e-9);
  EXPECT_NEAR(sweep, -180, 1e-9) << "a half circle bulging up the screen";
  // The arc's points: the centre seen from P1, then P2 at start + sweep.
  const TDPoint centre = IEPointOnEllipseD({0, 0}, radius, radius, start - 180);
  const TDPoint mid = IEPointOnEllipseD(centre, radius, radius, start + sweep / 2);
  const TDPoint end = IEPointOnEllipseD(centre, radius, radius, start + sweep);
  EXPECT_NEAR(mid.Y, -50, 1e-9);
  EXPECT_NEAR(end.X, 100, 1e-9);
  EXPECT_NEAR(end.Y, 0, 1e-9);
  IECalcCurveArc({0, 0}, {100, 0}, -0.1, start, radius, sweep);
  // With a bulge of h = 10 and half a chord of 50, the radius is (50² + h²) / 2h = 130.
  EXPECT_NEAR(radius, (2500 + 100) / 20.0, 1e-9);
  EXPECT_GT(sweep, 0) << "the other side";
  const TDPoint c2 = IEPointOnEllipseD({0, 0}, radius, radius, start - 180);
  EXPECT_NEAR(IEPointOnEllipseD(c2, radius, radius, start + sweep / 2).Y, 10, 1e-9);
  // Equal end points and a curve of 0 have no arc. A radius of 0 is the signal for that, so it
  // must be checked before the arc is used.
  IECalcCurveArc({5, 5}, {5, 5}, 0.3, start, radius, sweep);
  EXPECT_EQ(radius, 0);
  IECalcCurveArc({0, 0}, {10, 0}, 0, start, radius, sweep);
  EXPECT_EQ(radius, 0);

  // Only the part of the point's offset that is perpendicular to the line is returned; the 3 along
  // it is dropped.
  const TDPoint off = IECurveOffset({0, 0}, {10, 0}, {3, 4});
  EXPECT_NEAR(off.X, 0, 1e-12);
  EXPECT_NEAR(off.Y, 4, 1e-12);
  TDPoint foot;
  // The last argument is the slope of the line through the second point. For y = x, the foot of
  // (0, 10) is (5, 5).
  IEPerpendicularFoot({0, 10}, {0, 0}, foot, 1);
  EXPECT_NEAR(foot.X, 5, 1e-12);
  EXPECT_NEAR(foot.Y, 5, 1e-12);
}

TEST(Geometry, SegmentsAndQuads) {
  TDPoint p;
  EXPECT_TRUE(IESegmentsIntersection({0, 0}, {10, 10}, {0, 10}, {10, 0}, p));
  EXPECT_EQ(p, (TDPoint{5, 5}));
  EXPECT_FALSE(IESegmentsIntersection({0, 0}, {10, 0}, {0, 1}, {10, 1}, p)) << "parallel";
  // The infinite lines meet at (5, 5), but the first segment ends at (4, 4).
  EXPECT_FALSE(IESegmentsIntersection({0, 0}, {4, 4}, {0, 10}, {10, 0}, p));
  const TDPoint quad[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  TDPoint x;
  EXPECT_TRUE(IESegmentCrossesQuad({5, 5}, {15, 5}, quad, &x));
  EXPECT_EQ(x, (TDPoint{10, 5}));
  // Crossing means crossing a side, so a segment wholly inside the quad does not count. The
  // pointer for the crossing point may be left out.
  EXPECT_FALSE(IESegmentCrossesQuad({2, 2}, {8, 8}, quad));
  EXPECT_FALSE(IESegmentCrossesQuad({10, 5}, {15, 5}, quad)) << "touching at the segment's own end";
}

TEST(Geometry, PerspectiveAspectRatio) {
  // An axis-aligned rectangle: the side ratio.
  EXPECT_NEAR(IEPerspectiveAspectRatio(50, 50, 0, 0, 200, 0, 200, 100, 0, 100), 2, 1e-12);
  // A 2:1 rectangle in space, tilted about both axes and seen through a pinhole of focal 800.
  const double f = 800, cx = 320, cy = 240;
  // Tilts a point about the horizontal axis by a, then about the vertical axis by b, at a depth of
  // 1500, and divides by the resulting depth. The image centre added here must be the one passed
  // to the function, as the ratio is recovered relative to it.
  auto project = [&](double X, double Y) {
    const double a = 0.5, b = 0.3; // tilts
    double x = X, y = Y * std::cos(a), z = 1500 + Y * std::sin(a);
    const double x2 = x * std::cos(b) + z * std::sin(b), z2 = -x * std::sin(b) + z * std::cos(b);
    return TDPoint{cx + f * x2 / z2, cy + f * y / z2};
  };
  // The corners span 400 by 200, hence the expected 2. They are passed on clockwise from the top
  // left.
  const TDPoint tl = project(-200, -100), tr = project(200, -100), br = project(200, 100),
                bl = project(-200, 100);
  EXPECT_NEAR(IEPerspectiveAspectRatio(cx, cy, tl.X, tl.Y, tr.X, tr.Y, br.X, br.Y, bl.X, bl.Y), 2, 1e-6);
  EXPECT_EQ(IEPerspectiveAspectRatio(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1) << "a degenerate quad gives 1";
}

TEST(Geometry, BilinearInterpolation) {
  EXPECT_EQ(IEBilinearInterpolate(0, 100, 0, 100, 0.5, 0), 50);
  // Interpolates along x first: 25 in the upper pair and 225 in the lower one. Halfway between
  // them is 125.
  EXPECT_EQ(IEBilinearInterpolate(0, 100, 200, 300, 0.25, 0.5), 125);
  EXPECT_EQ(IEBilinearInterpolate(0, 100, 0, 100, 3.75, 7), 75) << "only the fractional parts count";
  EXPECT_EQ(IEBilinearInterpolate(0, 100, 0, 100, -0.25, 0), 75) << "a negative fraction counts as 1 + f";
  EXPECT_EQ(IEBilinearInterpolate(0, 10, 0, 10, 0.99, 0), 9) << "truncated";
}

} // namespace
