// Finding the object under a point, whether objects show, and the grips of selected objects.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "platform/gui/input_state.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

using namespace vecttest;


int32_t FilledBox(TVevozAdVect& v, const TRect& r) {
  const int32_t h = v.AddNewObject(iekBOX, r, clBlue);
  v.SetObjBrushStyle(h, bsSolid);
  return h;
}

TEST(VectHitTest, UpperOfOverlappingBoxesWins) {
  auto v = ShownVect();
  const int32_t lower = FilledBox(*v, TRect{10, 10, 60, 60});
  const int32_t upper = FilledBox(*v, TRect{30, 30, 80, 80});
  double d = -5;
  EXPECT_EQ(v->FindObjectAt(40, 40, d), upper);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(v->FindObjectAt(15, 15, d), lower);
  // Brought to the back, the other one answers.
  v->SetObjBackTo(upper, lower);
  EXPECT_EQ(v->FindObjectAt(40, 40, d), lower);
  // Hidden objects are not found.
  v->SetObjStyle(lower, TIEVStyle{ievsSelectable});
  EXPECT_EQ(v->FindObjectAt(40, 40, d), upper);
  // An object that has no kind yet covers nothing, even on top.
  const int32_t kindless = v->AddNewObject();
  ASSERT_EQ(v->GetObjKind(kindless), iekNONE);
  EXPECT_EQ(v->FindObjectAt(40, 40, d), upper);
  EXPECT_EQ(d, 0.0);
}

TEST(VectHitTest, MaxSelectionDistanceIsInViewPixels) {
  auto v = ShownVect();
  const int32_t line = v->AddNewObject(iekLINE, TRect{10, 50, 150, 50}, clBlack);
  double d = 0;
  v->SetMaxSelectionDistance(2);
  EXPECT_EQ(v->FindObjectAt(80, 53, d), -3);
  EXPECT_DOUBLE_EQ(d, 3.0);
  EXPECT_EQ(v->FindObjectAt(80, 52, d), line);
  v->SetMaxSelectionDistance(-1);
  EXPECT_EQ(v->FindObjectAt(80, 53, d), line);
  // A wide pen brings the line nearer by half its width.
  v->SetObjPenWidth(line, 4);
  EXPECT_DOUBLE_EQ(v->ObjPointDistance(line, 80, 53), 1.0);
  // A ruler keeps its full distance.
  v->SetObjKind(line, iekRULER);
  EXPECT_DOUBLE_EQ(v->ObjPointDistance(line, 80, 53), 3.0);
  // At 200 % the same two view pixels reach only one bitmap pixel.
  v->SetObjKind(line, iekLINE);
  v->SetObjPenWidth(line, 1);
  v->SetMaxSelectionDistance(2);
  v->SetZoom(200);
  v->SetViewXY(0, 0);
  EXPECT_EQ(v->FindObjectAt(v->XBmp2Scr(80), v->YBmp2Scr(52), d), -3);
  EXPECT_EQ(v->FindObjectAt(v->XBmp2Scr(80), v->YBmp2Scr(51), d), line);
}

TEST(VectHitTest, InsideOfUnfilledShapes) {
  auto v = ShownVect();
  v->SetMaxSelectionDistance(5);
  const int32_t box = v->AddNewObject(iekBOX, TRect{20, 20, 100, 100}, clBlack);
  double d = 0;
  EXPECT_EQ(v->FindObjectAt(60, 60, d), -3);
  EXPECT_EQ(v->FindObjectAt(22, 60, d), box);
  v->SetObjBoxInnerSelectable(true);
  EXPECT_EQ(v->FindObjectAt(60, 60, d), box);
  EXPECT_EQ(d, 0.0);
  // Texts count as filled whatever their brush.
  v->SetObjBoxInnerSelectable(false);
  v->SetObjKind(box, iekTEXT);
  EXPECT_EQ(v->ObjPointDistance(box, 60, 60), 0.0);
  // An arc is never filled.
  v->SetObjKind(box, iekARC);
  v->SetObjBrushStyle(box, bsSolid);
  EXPECT_GT(v->ObjPointDistance(box, 60, 60), 30.0);
  // A closed, filled polyline answers 0 inside; open, the distance to its outline.
  const int32_t poly = v->AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, clBlack);
  v->SetObjPolylinePoints(poly, {TPoint{120, 20}, TPoint{180, 20}, TPoint{180, 80}, TPoint{120, 80}});
  v->SetObjBrushStyle(poly, bsSolid);
  v->SetObjPolylineClosed(poly, true);
  EXPECT_EQ(v->ObjPointDistance(poly, 150, 50), 0.0);
  v->SetObjPolylineClosed(poly, false);
  EXPECT_NEAR(v->ObjPointDistance(poly, 150, 50), 30.0, 1.0);
}

TEST(VectHitTest, TransparentBitmapPixelsLetObjectsBehindWin) {
  auto v = ShownVect();
  const int32_t behind = FilledBox(*v, TRect{90, 10, 150, 70});
  TIEBitmap pic(10, 10, ie24RGB);
  pic.Fill(double(clRed));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) pic.SetAlpha(x, y, x < 5 ? 0 : 255);
  const int32_t bmp = v->AddNewObject(iekBITMAP, TRect{100, 20, 139, 59}, clBlack);
  v->SetObjBitmap(bmp, &pic);
  double d = 0;
  // Left half transparent: 1000 for the picture, so the box behind is found.
  EXPECT_EQ(v->ObjPointDistance(bmp, 105, 40), 1000.0);
  EXPECT_EQ(v->FindObjectAt(105, 40, d), behind);
  EXPECT_EQ(v->FindObjectAt(135, 40, d), bmp);
  v->SetObjBitmapHandleTransparencyOnSel(false);
  EXPECT_EQ(v->FindObjectAt(105, 40, d), bmp);
  // Without an alpha channel the picture is hit everywhere inside.
  v->SetObjBitmapHandleTransparencyOnSel(true);
  pic.RemoveAlphaChannel();
  v->SetObjBitmap(bmp, &pic);
  EXPECT_EQ(v->FindObjectAt(105, 40, d), bmp);
}

TEST(VectHitTest, AngleWithTwoPointsIsOneSegment) {
  auto v = ShownVect();
  const int32_t a = v->AddNewObject(iekANGLE, TRect{0, 0, 10, 10}, clBlack);
  v->SetObjAnglePoints(a, {TPoint{10, 10}, TPoint{110, 10}, TPoint{IEVUnplaced, IEVUnplaced}});
  EXPECT_DOUBLE_EQ(v->ObjPointDistance(a, 60, 14), 4.0);
  v->SetObjAnglePoints(a, {TPoint{10, 10}, TPoint{110, 10}, TPoint{110, 100}});
  EXPECT_DOUBLE_EQ(v->ObjPointDistance(a, 114, 60), 4.0);
  v->SetObjKind(a, iekNONE);
  EXPECT_EQ(v->ObjPointDistance(a, 60, 14), -1.0);
}

TEST(VectHitTest, VisibilityFollowsStyleAndShownArea) {
  auto v = ShownVect();
  const int32_t in = FilledBox(*v, TRect{10, 10, 20, 20});
  const int32_t out = FilledBox(*v, TRect{300, 300, 320, 320});
  EXPECT_TRUE(v->ObjIsVisible(in));
  EXPECT_FALSE(v->ObjIsVisible(out));
  v->SetObjStyle(in, TIEVStyle{ievsSelectable});
  EXPECT_FALSE(v->ObjIsVisible(in));
  v->SetObjStyle(in, TIEVStyle{ievsSelectable, ievsVisible});
  v->SetAllObjectsHidden(true);
  EXPECT_FALSE(v->ObjIsVisible(in));
}

TEST(VectHitTest, GripImageSetsTheGripSize) {
  auto v = ShownVect();
  EXPECT_EQ(v->ObjGripSize(), 5);
  TIEBitmap grip(16, 12, ie24RGB);
  grip.Fill(double(clRed));
  v->SetObjGripImage(&grip);
  EXPECT_EQ(v->ObjGripSize(), 8);
  // The hit square is 16 x 16, its right and bottom edges excluded.
  EXPECT_TRUE(v->IsOnGrip(42, 42, 50, 50));
  EXPECT_TRUE(v->IsOnGrip(57, 57, 50, 50));
  EXPECT_FALSE(v->IsOnGrip(58, 50, 50, 50));
  EXPECT_FALSE(v->IsOnGrip(50, 41, 50, 50));
  // Drawn, the picture stands centred on the grip point.
  FilledBox(*v, TRect{50, 50, 100, 100});
  v->SelAllObjects();
  TIEBitmap target(200, 150, ie24RGB);
  target.Fill(double(clWhite));
  v->DrawSelectionGrips(&target);
  const TRGB p = target.GetPixels_ie24RGB(42, 44);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, 0);
  EXPECT_EQ(target.GetPixels_ie24RGB(41, 44).b, 255);
}

TEST(VectHitTest, HiddenGripsShowNothingNotEvenTheCentralGrip) {
  auto v = ShownVect();
  const int32_t h = FilledBox(*v, TRect{50, 50, 100, 100});
  v->SetUseCentralGrip(true);
  v->SelAllObjects();
  TIEBitmap plain(200, 150, ie24RGB), target(200, 150, ie24RGB);
  plain.Fill(double(clWhite));
  target.Fill(double(clWhite));
  v->DrawSelectionGrips(&target);
  auto same = [&] {
    for (int32_t y = 0; y < 150; ++y)
      if (std::memcmp(plain.GetScanLine(y), target.GetScanLine(y), 600) != 0) return false;
    return true;
  };
  EXPECT_FALSE(same());
  // A grip at each corner and the central diamond.
  EXPECT_NE(target.GetPixels_ie24RGB(50, 50).b, 255);
  EXPECT_NE(target.GetPixels_ie24RGB(75, 75).b, 255);
  target.Fill(double(clWhite));
  v->SetObjStyle(h, TIEVStyle{ievsSelectable, ievsVisible, ievsHideGrips});
  v->DrawSelectionGrips(&target);
  EXPECT_TRUE(same());
}

TEST(VectHitTest, CtrlOrAltOrTheAltLock) {
  auto v = ShownVect();
  EXPECT_FALSE(v->CtrlOrAltHeld(TShiftState{ssShift}));
  EXPECT_TRUE(v->CtrlOrAltHeld(TShiftState{ssCtrl}));
  EXPECT_TRUE(v->CtrlOrAltHeld(TShiftState{ssAlt}));
  v->SetShiftKeyLock(TIEShiftLocks{iessAlt_MaintainAR});
  EXPECT_TRUE(v->CtrlOrAltHeld(TShiftState{}));
}

} // namespace
