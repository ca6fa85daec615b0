// Polyline measures, simplification, alignment and rotation of the vector view's objects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

int32_t addPolyline(TVevozAdVect& v, const std::vector<TPoint>& pts, bool closed) {
  const int32_t h = v.AddNewObject(false);
  v.SetObjKind(h, iekPOLYLINE);
  v.SetObjPolylinePoints(h, pts);
  v.SetObjPolylineClosed(h, closed);
  return h;
}

TEST(VectPolygon, SquareMeasures) {
  TVevozAdVect v;
  const int32_t h = addPolyline(v, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 30.0);  // the closing side is not counted
  EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 100.0);
  EXPECT_EQ(v.GetPolylineCentroid(h), (TPoint{5, 5}));
  EXPECT_DOUBLE_EQ(v.GetObjDiagLen(h), std::sqrt(2.0 * 11 * 11));
  // Shown points follow the rectangle: doubled in width, the length and area grow with it.
  v.SetObjRect(h, TRect{0, 0, 20, 10});
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 50.0);
  EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 200.0);
  EXPECT_EQ(v.GetPolylineCentroid(h), (TPoint{10, 5}));
  // Other kinds measure nothing.
  const int32_t b = v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  EXPECT_EQ(v.GetPolylineLen(b), 0.0);
  EXPECT_EQ(v.GetPolylineArea(b), 0.0);
  EXPECT_EQ(v.GetPolylineCentroid(b), (TPoint{0, 0}));
  EXPECT_FALSE(v.RemovePolygonJaggedEdges(b));
}

TEST(VectPolygon, FlatPolylineDoesNotDivideByZero) {
  TVevozAdVect v;
  const int32_t h = addPolyline(v, {{0, 5}, {10, 5}, {20, 5}}, false);
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 20.0);
  EXPECT_EQ(v.GetPolylineArea(h), 0.0);
  EXPECT_EQ(v.GetPolylineCentroid(h), (TPoint{0, 0}));
}

TEST(VectPolygon, TurnedPolylineKeepsItsShape) {
  // A square turned by 45 degrees: its turned base corners share one row, so the base has no
  // height; its points must still show where they were turned to (scale 1 on that axis).
  TVevozAdVect v;
  const int32_t h = addPolyline(v, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  v.RotateObject(h, 45, ierObject);
  EXPECT_EQ(v.GetObjPolylinePoints(h, 0), (TPoint{-2, 5}));
  EXPECT_EQ(v.GetObjPolylinePoints(h, 1), (TPoint{5, -2}));
  EXPECT_EQ(v.GetObjPolylinePoints(h, 3), (TPoint{5, 12}));
  EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 98.0);
  EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 3 * std::sqrt(98.0));
  EXPECT_EQ(v.GetPolylineCentroid(h), (TPoint{5, 5}));
  // Normalised, the rectangle and the base become the box of the points again.
  v.NormalizePolylineBounds(h);
  EXPECT_EQ(v.GetObjRect(h), (TRect{-2, -2, 12, 12}));
  EXPECT_EQ(v.GetObjPolylinePoints(h, 1), (TPoint{5, -2}));
  EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 98.0);
}

TEST(VectPolygon, ShapesFromTheImage) {
  auto v = vecttest::ShownVect();
  // A black block of 30 x 30 pixels on the white picture.
  for (int32_t y = 10; y < 40; ++y)
    for (int32_t x = 20; x < 50; ++x) v->IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  const int32_t h = v->CreatePolygonFromEdge(30, 20, false, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(v->GetObjKind(h), iekPOLYLINE);
  const int32_t n = v->GetObjPolylinePointsCount(h);
  ASSERT_GE(n, 4);
  // Its outline: closed by repeating its first point, around the block's pixels.
  EXPECT_EQ(v->GetObjPolylinePoints(h, n - 1), v->GetObjPolylinePoints(h, 0));
  EXPECT_EQ(v->GetObjRect(h), (TRect{20, 10, 50, 40}));
  EXPECT_EQ(v->CreatePolygonFromEdge(-50, -50, false, 0), -1);

  // The selected part of the picture as a bitmap object, transparent outside an elliptic selection.
  v->SelectEllipse(35, 25, 31, 31);
  const int32_t b = v->CreateImageFromSelectedArea(0, false);
  ASSERT_GE(b, 0);
  EXPECT_EQ(v->GetObjKind(b), iekBITMAP);
  EXPECT_EQ(v->GetObjRect(b), (TRect{v->SelX1(), v->SelY1(), v->SelX2(), v->SelY2()}));
  TIEBitmap* pic = v->GetObjBitmap(b);
  ASSERT_NE(pic, nullptr);
  ASSERT_TRUE(pic->HasAlphaChannel());
  EXPECT_EQ(pic->AlphaChannel()->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(pic->AlphaChannel()->GetPixels_ie8(pic->Width() / 2, pic->Height() / 2), 255);
  EXPECT_EQ(pic->GetPixels_ie24RGB(pic->Width() / 2, pic->Height() / 2), (TRGB{0, 0, 0}));
}

TEST(VectPolygon, SimplifyCircleIsBounded) {
  TVevozAdVect v;
  std::vector<TPoint> circle;
  for (int i = 0; i < 100; ++i)
    circle.push_back(TPoint{int32_t(std::lround(200 + 150 * std::cos(i * 2 * M_PI / 100))),
                            int32_t(std::lround(200 + 150 * std::sin(i * 2 * M_PI / 100)))});
  for (int32_t maxPoints : {8, 1, 0}) {
    const int32_t h = addPolyline(v, circle, true);
    v.SimplifyPolygon(h, maxPoints);
    EXPECT_LE(v.GetObjPolylinePointsCount(h), std::max(maxPoints, 2)) << maxPoints;
    EXPECT_GE(v.GetObjPolylinePointsCount(h), 2);
  }
  // Far-flung points end too.
  const int32_t far = addPolyline(v, {{-900000, 0}, {0, 900000}, {900000, 0}, {0, -900000}, {-900000, 1}}, true);
  v.SimplifyPolygon(far, 1);
  EXPECT_EQ(v.GetObjPolylinePointsCount(far), 2);
}

TEST(VectPolygon, JaggedStaircaseBecomesStraight) {
  TVevozAdVect v;
  // A staircase triangle traced around pixels: unit steps down the diagonal.
  std::vector<TPoint> pts{{0, 0}};
  for (int i = 1; i <= 10; ++i) pts.push_back({i, i - 1}), pts.push_back({i, i});
  for (int x = 9; x >= 0; --x) pts.push_back({x, 10});
  for (int y = 9; y >= 1; --y) pts.push_back({0, y});
  const int32_t h = addPolyline(v, pts, true);
  ASSERT_TRUE(v.RemovePolygonJaggedEdges(h));
  EXPECT_LT(v.GetObjPolylinePointsCount(h), int32_t(pts.size()));
}

TEST(VectPolygon, AlignObjects) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(200, 100, ie24RGB);
  const int32_t a = v.AddNewObject(iekBOX, TRect{10, 10, 29, 19}, 0, false);  // 20 x 10
  const int32_t b = v.AddNewObject(iekBOX, TRect{50, 30, 99, 59}, 0, false);  // 50 x 30
  v.AddSelObject(a);
  // Object-relative modes need two selected objects.
  v.AlignObjects(ilaAlignLeftEdges, true);
  EXPECT_EQ(v.GetObjLeft(a), 10);
  v.AddSelObject(b);
  v.AlignObjects(ilaAlignLeftEdges, true);
  EXPECT_EQ(v.GetObjLeft(b), 10);
  EXPECT_EQ(v.GetObjWidth(b), 50);
  v.AlignObjects(ilaMatchWidth, true);
  EXPECT_EQ(v.GetObjWidth(a), 50);
  EXPECT_EQ(v.GetObjWidth(b), 50);
  v.AlignObjects(ilaAlignToRight, true);
  EXPECT_EQ(v.GetObjLeft(a), 150);
  v.AlignObjects(ilaAlignToBottom, true);
  EXPECT_EQ(v.GetObjTop(b), 70);
  v.AlignObjects(ilaAlignToHorizontalCenter, true);
  EXPECT_EQ(v.GetObjTop(a), 50 - 5);
  v.AlignObjects(ilaMatchHeight, true);
  EXPECT_EQ(v.GetObjHeight(a), 30);
  // Nothing selected: nothing moves, even for the image modes.
  v.UnSelAllObjects();
  v.AlignObjects(ilaAlignToLeft, false);
  EXPECT_EQ(v.GetObjLeft(a), 150);
}

TEST(VectPolygon, Rotation) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(200, 100, ie24RGB);
  const int32_t box = v.AddNewObject(iekBOX, TRect{0, 0, 20, 10}, 0, false);
  v.RotateObject(box, 90, ierObject);
  const TRect r = v.GetObjRect(box);
  EXPECT_EQ(r.Right - r.Left, 10);
  EXPECT_EQ(r.Bottom - r.Top, 20);
  EXPECT_LE(r.Left, r.Right);
  EXPECT_LE(r.Top, r.Bottom);
  // The whole drawing follows an image turned by a quarter: 200 x 100 becomes 100 x 200.
  const int32_t line = v.AddNewObject(iekLINE, TRect{10, 20, 10, 20}, 0, false);
  v.RotateAllObjects(90, ierImage);
  EXPECT_EQ(v.GetObjLeft(line), 20);
  EXPECT_EQ(v.GetObjTop(line), 190);
  // A text turns its font with it.
  const int32_t t = v.AddNewObject(iekTEXT, TRect{0, 0, 50, 20}, 0, false);
  const double before = v.GetObjFontAngle(t);
  v.RotateObject(t, 30, ierObject);
  EXPECT_NEAR(v.GetObjFontAngle(t), before + 30, 0.11);
  EXPECT_TRUE(v.GetObjTextMaintainAlignmentOnRotate(t));
}

TEST(VectPolygon, TurningObjectsThatShareAPictureTurnsItOnceForEach) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(200, 100, ie24RGB);
  TIEBitmap pic(20, 10, ie24RGB);
  pic.Fill(double(clRed));
  const int32_t a = v.AddNewObject(iekBITMAP, TRect{0, 0, 19, 9}, 0, false);
  const int32_t b = v.AddNewObject(iekBITMAP, TRect{50, 0, 69, 9}, 0, false);
  v.SetObjBitmap(a, &pic);
  v.SetObjBitmap(b, &pic);
  ASSERT_EQ(v.GetObjBitmap(a), v.GetObjBitmap(b));  // one shared picture
  v.RotateAllObjects(90, ierObject);
  for (int32_t h : {a, b}) {
    EXPECT_LT(v.GetObjBitmap(h)->Width(), v.GetObjBitmap(h)->Height()) << h;
    EXPECT_LE(v.GetObjBitmap(h)->Width(), 11) << h;
  }
  // An object turned alone leaves the other's picture as it was.
  v.RotateObject(a, 90, ierObject);
  EXPECT_GT(v.GetObjBitmap(a)->Width(), v.GetObjBitmap(a)->Height());
  EXPECT_LT(v.GetObjBitmap(b)->Width(), v.GetObjBitmap(b)->Height());
}

}  // namespace
