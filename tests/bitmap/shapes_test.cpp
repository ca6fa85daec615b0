// The outlines of the ready-made shapes: sizes, orientation variants, the custom counts and the
// names and proportions the menus show.
#include "bitmap/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/init.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

// Each test gets a fresh fixture, so the library scope opens before its body runs. It closes only
// when the fixture is destroyed, after TearDown, so the settings are still reachable there.
class Shapes : public ::testing::Test {
protected:
  // The curve quality sits in the global settings, not in the fixture, and the first test ends
  // with it at 2. Resetting it here also covers a test that an ASSERT ended early.
  void TearDown() override { IEGlobalSettings()->SetLayerCurveQuality(4); }
  TIEImagingLibraryScope fScope;
};

// Right and Bottom are the largest coordinates present, not one past them. An empty list leaves
// the box inverted, with Left at INT32_MAX and Right at INT32_MIN.
TRect Bounds(const std::vector<TPoint>& P) {
  TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const TPoint& p : P) {
    r.Left = std::min(r.Left, p.X), r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X), r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

// Every shape writes the size it declares, fills its box and stays inside it, at both curve
// qualities, straight, turned by a right angle and by any other angle, for a spread of custom
// parameters (radial shapes that would exceed the point limit lower their segment counts).
TEST_F(Shapes, EveryShapeWritesTheSizeItDeclaresInsideItsBox) {
  for (int32_t quality : {4, 2}) {
    IEGlobalSettings()->SetLayerCurveQuality(quality);
    // Shapes 0 to 115 are valid. The last test uses 116 as the first unknown value, so a change in
    // the number of shapes touches both places.
    for (int32_t s = 0; s < 116; ++s)
      for (int32_t param : {0, 7, 24, 30})
        for (int32_t angle : {0, 45, 90}) {
          SCOPED_TRACE("quality " + std::to_string(quality) + " shape " + std::to_string(s) + " param " +
                       std::to_string(param) + " angle " + std::to_string(angle));
          std::vector<TPoint> p;
          ASSERT_NO_THROW(p = IEGenerateShapePoints(TIEShape(s), 10, 20, 1000, 600, angle, false, param, 1.0));
          // The count function takes no quality argument, so its answer has to follow the global
          // setting just as the generator does.
          EXPECT_EQ(int32_t(p.size()), IEShapePointCount(TIEShape(s), param));
          EXPECT_LE(p.size(), size_t(IEMaxShapePoints));
          const TRect b = Bounds(p);
          EXPECT_GE(b.Left, 10);
          EXPECT_GE(b.Top, 20);
          // The limits are inclusive: a box at 10 that is 1000 wide ends at 10 + 1000 - 1 = 1009,
          // and one at 20 that is 600 high ends at 619.
          EXPECT_LE(b.Right, 1009);
          EXPECT_LE(b.Bottom, 619);
          // At 45 degrees an outline only has to stay inside. The two lightning shapes are left
          // out because they keep a square box, which cannot fill 1000 x 600.
          if (angle % 90 == 0 && s != iesLightningLeft && s != iesLightningRight) {
            EXPECT_EQ(b, (TRect{10, 20, 1009, 619})) << "fills its box";
          }
        }
  }
}

TEST_F(Shapes, BasicOutlines) {
  // The outline is closed by repeating its first point, so four corners give five points.
  EXPECT_EQ(IEGenerateShapePoints(iesRectangle, 0, 0, 1000, 1000, 0, false, 0, 1.0),
            (std::vector<TPoint>{{0, 0}, {999, 0}, {999, 999}, {0, 999}, {0, 0}}));
  // An odd size of 1001 spans 0 to 1000 and so has a whole centre, 500. The outline starts and
  // ends at the top, where X may be one off through rounding but Y must be exactly 0.
  const std::vector<TPoint> e = IEGenerateShapePoints(iesEllipse, 0, 0, 1001, 1001, 0, false, 0, 1.0);
  ASSERT_EQ(e.size(), 91u);
  for (const TPoint& top : {e.front(), e.back()}) {
    EXPECT_NEAR(top.X, 500, 1);
    EXPECT_EQ(top.Y, 0);
  }
  const std::vector<TPoint> slice = IEGenerateShapePoints(iesEllipseSegment, 0, 0, 1000, 1000, 0, false, 0, 1.0);
  EXPECT_EQ(slice.size(), 13u);
}

TEST_F(Shapes, TurnsAndMirrorsByRightAngles) {
  auto gen = [](TIEShape s, int32_t angle) {
    return IEGenerateShapePoints(s, 5, 7, 300, 200, angle, false, 0, 1.0);
  };
  // Positive angles turn clockwise: up by 90 becomes right.
  EXPECT_EQ(gen(iesArrowUp, 90), gen(iesArrowRight, 0));
  EXPECT_EQ(gen(iesArrowUp, 360), gen(iesArrowUp, 0));
  // A negative angle leaves the arrow unturned instead of turning it the other way.
  EXPECT_EQ(gen(iesArrowUp, -90), gen(iesArrowUp, 0));
  EXPECT_NE(gen(iesArrowUp, 180), gen(iesArrowUp, 0));
}

TEST_F(Shapes, LightningKeepsASquareCentredBox) {
  // The square takes the shorter side, 100, and is centred across the width: (200 - 100) / 2 = 50,
  // up to 50 + 99 = 149.
  const TRect b = Bounds(IEGenerateShapePoints(iesLightningLeft, 0, 0, 200, 100, 0, false, 0, 1.0));
  EXPECT_EQ(b.Left, 50);
  EXPECT_EQ(b.Right, 149);
}

TEST_F(Shapes, CustomCounts) {
  struct Case {
    TIEShape Shape;
    // Param is a count that gets adjusted, SameAs the count it must end up equal to, such as 7
    // becoming 8 for the cog.
    int32_t Param, SameAs;
  } cases[] = {
      {iesCustomShape, 3, 10},    {iesCustomShape, -5, 10},  {iesCustomShape, 60, 50},
      {iesCustomStar, 2, 10},     {iesCustomExplosion, 2, 12}, {iesCustomCog, 7, 8},
      {iesCustomCog, 40, 12},     {iesCustomAsterisk, 11, 12}, {iesCustomFlower, 25, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEShapePointCount(c.Shape, c.Param), IEShapePointCount(c.Shape, c.SameAs))
        << int(c.Shape) << " " << c.Param;
  // The table only compares counts with each other, which would also hold if the parameter were
  // ignored. These fixed numbers rule that out.
  EXPECT_EQ(IEShapePointCount(iesCustomShape, 3), 10);
  EXPECT_EQ(IEShapePointCount(iesCustomShape, 60), 50);
  EXPECT_EQ(IEShapePointCount(iesCustomExplosion, 2), 25);
  const std::vector<int32_t> divisors = {3, 3, 8, 12, 30, 12, 12};
  // Requests from 2 to 30 move up to a divisor of 360, with 3 as the lowest: 7 gives 8 and 25
  // gives 30. Both 1 and 31 lie outside and give 12.
  const std::vector<int32_t> asked = {2, 3, 7, 11, 25, 31, 1};
  for (size_t i = 0; i < asked.size(); ++i)
    EXPECT_EQ(IEShapeDivisorOf360(asked[i]), divisors[i]) << asked[i];
}

// Many rays at the default quality would need more than the point limit: the segment counts
// come down instead, and the rays are all still there.
TEST_F(Shapes, ManyRayedShapesFitThePointLimit) {
  for (TIEShape s : {iesCustomFlower, iesCustomRadiance, iesCustomRadiance2})
    for (int32_t rays : {24, 30}) {
      const std::vector<TPoint> p = IEGenerateShapePoints(s, 0, 0, 1000, 1000, 0, false, rays, 1.0);
      // More than four points per ray, so over 120 for 30 rays. Dropping rays to meet the limit
      // would fall below this.
      EXPECT_GT(p.size(), size_t(4 * rays)) << int(s) << " " << rays;
      EXPECT_LE(p.size(), size_t(IEMaxShapePoints));
    }
}

TEST_F(Shapes, UnknownShapeNamesAndProportions) {
  // A try block is used so that the message can be compared as well as the type. Reaching
  // ADD_FAILURE means nothing was thrown.
  try {
    IEGenerateShapePoints(TIEShape(116), 0, 0, 100, 100, 0, false, 0, 1.0);
    ADD_FAILURE() << "no error";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Unexpected Shape");
  }
  // Unlike generating points, asking for the name of an unknown shape must not throw.
  EXPECT_EQ(IEShapeToStr(TIEShape(116)), "");
  EXPECT_EQ(IEShapeToStr(iesEllipse), "Ellipse");
  EXPECT_EQ(IEShapeToStr(iesSpeechBubbleLeftInLong), "Left Caption Bubble In");
  EXPECT_EQ(IEShapeToStr(iesPalmTree), "Palm Tree");
  EXPECT_EQ(IEShapePreferredAspectRatio(iesRectangle), 0.0);
  // The doubles are compared exactly, so the library has to yield the same value as 5.0 / 3.0, not
  // a shortened decimal.
  EXPECT_EQ(IEShapePreferredAspectRatio(iesCrown), 5.0 / 3.0);
  EXPECT_EQ(IEShapePreferredAspectRatio(iesMarker), 2.0 / 3.0);
  EXPECT_EQ(IEShapePreferredAspectRatio(iesFemale), 0.45);
  EXPECT_EQ(IEShapePreferredAspectRatio(iesCog), 1.0);
}

} // namespace
