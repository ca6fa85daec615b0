// Editing objects with the mouse: stamped and dragged boxes, grips with the ratio kept, polylines
// and angles placed point by point, click and range selection, polyline point editing, cursors
// and the measure hint.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/undo_store.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_state.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

// A shown view (see vecttest::ShownVect) in the mouse mode Mode.
std::unique_ptr<TVevozAdVect> ShownVectInMode(TIEMouseInteractVtItems Mode) {
  auto v = vecttest::ShownVect();
  v->SetMouseInteractVt(TIEMouseInteractVt{Mode});
  return v;
}

void Click(TVevozAdVect& v, int32_t x, int32_t y, TShiftState s = {}) {
  v.DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x, y);
  v.DoMouseUp(mbLeft, s, x, y);
}

void DoubleClick(TVevozAdVect& v, int32_t x, int32_t y) {
  Click(v, x, y);
  v.DoMouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, x, y);
  v.DoMouseUp(mbLeft, TShiftState{}, x, y);
}

void Drag(TVevozAdVect& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TShiftState s = {}) {
  v.DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x0, y0);
  v.DoMouseMove(s + TShiftState{ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2);
  v.DoMouseMove(s + TShiftState{ssLeft}, x1, y1);
  v.DoMouseUp(mbLeft, s, x1, y1);
}

int32_t SolidBlueBox(TVevozAdVect& v, const TRect& r) {
  const int32_t h = v.AddNewObject(iekBOX, r, clBlue);
  v.SetObjBrushStyle(h, bsSolid);
  return h;
}

TEST(VectMouse, StampedCentredDraggedAndUnstampedBoxes) {
  auto v = ShownVectInMode(miPutBox);
  int created = 0;
  v->OnNewObject = [&](TObject*, int32_t) { ++created; };
  v->SetObjRect(IEV_NEW_OBJECT, TRect{0, 0, 40, 20});
  Click(*v, 50, 40);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(v->GetObjRect(0), (TRect{50, 40, 90, 60}));
  EXPECT_EQ(v->GetObjKind(0), iekBOX);
  EXPECT_TRUE(v->IsSelObject(0));
  v->SetCenterNewObjects(true);
  Click(*v, 50, 40);
  EXPECT_EQ(v->GetObjRect(1), (TRect{30, 30, 70, 50}));
  Drag(*v, 10, 10, 60, 45);
  EXPECT_EQ(v->GetObjRect(2), (TRect{10, 10, 60, 45}));
  EXPECT_EQ(created, 3);
  EXPECT_EQ(v->SelObjectsCount(), 1);
  EXPECT_TRUE(v->IsSelObject(2));
  // Ctrl draws a square, the larger side laid off towards the mouse.
  Drag(*v, 100, 100, 130, 110, TShiftState{ssCtrl});
  EXPECT_EQ(v->GetObjRect(3), (TRect{100, 100, 130, 130}));
  // Un-stamp: a click places nothing, a drag still does.
  v->SetMouseInteractVt(TIEMouseInteractVt{miPutBox, miUnStampMode});
  Click(*v, 50, 40);
  EXPECT_EQ(v->ObjectsCount(), 4);
  Drag(*v, 10, 10, 30, 30);
  EXPECT_EQ(v->ObjectsCount(), 5);
}

int32_t DarkPixelsOnRow(TIEBitmap* b, int32_t y, int32_t x1, int32_t x2) {
  int32_t n = 0;
  for (int32_t x = x1; x <= x2; ++x) n += b->GetPixels_ie24RGB(x, y).g < 128;
  return n;
}

TEST(VectMouse, BandsFollowTheMouseWhileDragging) {
  auto v = ShownVectInMode(miPutBox);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 20, 20);
  v->DoMouseMove(TShiftState{ssLeft}, 80, 60);
  v->Update();
  v->Repaint();
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 20, 21, 79), 10);
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 60, 21, 79), 10);
  v->DoMouseUp(mbLeft, TShiftState{}, 80, 60);
  v->SetObjPenColor(0, clWhite);
  v->UnSelAllObjects();  // no grips on the row either
  v->Update();
  v->Repaint();
  EXPECT_EQ(DarkPixelsOnRow(v->BackBuffer(), 60, 21, 79), 0);
  // The range of a selection drag too.
  v->SetMouseInteractVt(TIEMouseInteractVt{miObjectSelect});
  v->SetMaxSelectionDistance(3);
  v->UnSelAllObjects();
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 100, 100);
  v->DoMouseMove(TShiftState{ssLeft}, 150, 140);
  v->Update();
  v->Repaint();
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 100, 101, 149), 10);
  v->DoMouseUp(mbLeft, TShiftState{}, 150, 140);
}

int32_t DarkPixelsOnColumn(TIEBitmap* b, int32_t x, int32_t y1, int32_t y2) {
  int32_t n = 0;
  for (int32_t y = y1; y <= y2; ++y) n += b->GetPixels_ie24RGB(x, y).g < 128;
  return n;
}

void Repaint(TVevozAdVect& v) {
  v.Update();
  v.Repaint();
}

TEST(VectMouse, RubberLinesLeadFromTheLastPlacedPointToTheMouse) {
  auto v = ShownVectInMode(miPutPolyLine);
  Click(*v, 20, 20);
  Click(*v, 60, 20);
  v->DoMouseMove(TShiftState{}, 60, 80);
  Repaint(*v);
  EXPECT_GT(DarkPixelsOnColumn(v->BackBuffer(), 60, 25, 75), 10);
  // Ctrl lays it along the row of the last point.
  v->DoMouseMove(TShiftState{ssCtrl}, 100, 23);
  Repaint(*v);
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 20, 65, 99), 10);
  EXPECT_EQ(DarkPixelsOnColumn(v->BackBuffer(), 60, 25, 75), 0);
  // A finished polyline has none.
  DoubleClick(*v, 100, 20);
  ASSERT_EQ(v->InsertingPolylineObject(), -1);
  v->DoMouseMove(TShiftState{}, 180, 140);
  Repaint(*v);
  EXPECT_EQ(DarkPixelsOnRow(v->BackBuffer(), 80, 120, 160), 0);

  // An angle shows its placed side and the one to the mouse.
  v = ShownVectInMode(miPutAngle);
  Click(*v, 10, 100);
  v->DoMouseMove(TShiftState{}, 60, 100);
  Repaint(*v);
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 100, 15, 55), 10);
  Click(*v, 60, 100);
  v->DoMouseMove(TShiftState{}, 60, 50);
  Repaint(*v);
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 100, 15, 55), 10);
  EXPECT_GT(DarkPixelsOnColumn(v->BackBuffer(), 60, 55, 95), 10);
}

// A view that counts the band operations it is asked for.
class TBandCountingVect : public TVevozAdVect {
public:
  int lines = 0, boxes = 0, ellipses = 0, angles = 0;
  void DrawInsertingLine(bool Erase) override {
    ++lines;
    TVevozAdVect::DrawInsertingLine(Erase);
  }
  void DrawInsertingBox(bool Erase) override {
    ++boxes;
    TVevozAdVect::DrawInsertingBox(Erase);
  }
  void DrawInsertingEllipse(bool Erase) override {
    ++ellipses;
    TVevozAdVect::DrawInsertingEllipse(Erase);
  }
  void DrawInsertingAngle() override {
    ++angles;
    TVevozAdVect::DrawInsertingAngle();
  }
};

TEST(VectMouse, BandsOfPlacedObjectsGoThroughTheirOperationsWithTheInsertingPen) {
  TBandCountingVect v;
  vecttest::ShowVect(v);
  // The pen inverts by default: black over the white picture, white over a black box.
  EXPECT_EQ(v.InsertingPen()->Mode(), pmNot);
  EXPECT_EQ(v.InsertingPen()->Color(), clBlack);
  EXPECT_EQ(v.InsertingPen()->Width(), 1);
  EXPECT_EQ(v.InsertingPen()->Style(), psSolid);
  const struct {
    TIEMouseInteractVtItems mode;
    int TBandCountingVect::*counter;
  } cases[] = {{miPutLine, &TBandCountingVect::lines},
               {miPutBox, &TBandCountingVect::boxes},
               {miPutEllipse, &TBandCountingVect::ellipses}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    v.SetMouseInteractVt(TIEMouseInteractVt{c.mode});
    v.DoMouseDown(mbLeft, TShiftState{ssLeft}, 20, 20);
    v.DoMouseMove(TShiftState{ssLeft}, 120, 100);
    const int before = v.*c.counter;
    Repaint(v);
    EXPECT_GT(v.*c.counter, before);
    v.DoMouseUp(mbLeft, TShiftState{}, 120, 100);
    v.RemoveAllObjects();
  }
  // Over a black area the inverting band is white; a copying red pen draws red.
  const int32_t dark = v.AddNewObject(iekBOX, TRect{0, 40, 200, 80}, clBlack);
  v.SetObjBrushStyle(dark, bsSolid);
  v.SetObjBrushColor(dark, clBlack);
  v.UnSelAllObjects();
  v.SetMouseInteractVt(TIEMouseInteractVt{miPutLine});
  v.DoMouseDown(mbLeft, TShiftState{ssLeft}, 10, 60);
  v.DoMouseMove(TShiftState{ssLeft}, 190, 60);
  Repaint(v);
  EXPECT_EQ(v.BackBuffer()->GetPixels_ie24RGB(100, 60).g, 255);
  v.InsertingPen()->SetMode(pmCopy);
  v.InsertingPen()->SetColor(clRed);
  Repaint(v);
  const TRGB red = v.BackBuffer()->GetPixels_ie24RGB(100, 60);
  EXPECT_EQ((std::array<int, 3>{red.r, red.g, red.b}), (std::array<int, 3>{255, 0, 0}));
  v.DoMouseUp(mbLeft, TShiftState{}, 190, 60);
}

TEST(VectMouse, AnAngleBeingPlacedShowsItsArcAndValue) {
  TBandCountingVect v;
  vecttest::ShowVect(v);
  v.SetMouseInteractVt(TIEMouseInteractVt{miPutAngle});
  Click(v, 20, 90);
  Click(v, 100, 90);
  const auto belowTheVertex = [&] { // where the arc and the value go; no side passes there
    int32_t n = 0;
    for (int32_t y = 92; y < 115; ++y)
      n += DarkPixelsOnRow(v.BackBuffer(), y, 80, 140);
    return n;
  };
  v.DoMouseMove(TShiftState{}, 100, 20);
  Repaint(v);
  EXPECT_GT(v.angles, 0);
  EXPECT_GT(belowTheVertex(), 5);
  // Placing the last point leaves the angle drawn as an object.
  Click(v, 100, 20);
  Repaint(v);
  EXPECT_EQ(v.GetObjKind(0), iekANGLE);
  EXPECT_GT(belowTheVertex(), 5);
}

TEST(VectMouse, ARulerBeingDrawnShowsItsScale) {
  auto v = ShownVectInMode(miPutRuler);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 20, 75);
  v->DoMouseMove(TShiftState{ssLeft}, 180, 75);
  Repaint(*v);
  // A solid line with ticks beside it, not a dotted band.
  EXPECT_GT(DarkPixelsOnRow(v->BackBuffer(), 75, 21, 179), 150);
  int32_t ticks = 0;
  for (int32_t y = 60; y <= 90; ++y)
    if (y != 75) ticks += DarkPixelsOnRow(v->BackBuffer(), y, 21, 179);
  EXPECT_GT(ticks, 10);
  v->DoMouseUp(mbLeft, TShiftState{}, 180, 75);
  EXPECT_EQ(v->GetObjKind(0), iekRULER);
}

TEST(VectMouse, PlacedBitmapsKeepTheirRatioFixedSizeTemplatesAreCarried) {
  auto v = ShownVectInMode(miPutBitmap);
  TIEBitmap pic(40, 20, ie24RGB);
  v->SetObjBitmap(IEV_NEW_OBJECT, &pic);
  // With Alt the height follows the width, 40 : 20.
  Drag(*v, 10, 10, 70, 100, TShiftState{ssAlt});
  EXPECT_EQ(v->GetObjRect(0), (TRect{10, 10, 70, 40}));
  v->SetObjAspectRatio(IEV_NEW_OBJECT, true);
  Drag(*v, 10, 10, 51, 100);
  EXPECT_EQ(v->GetObjRect(1), (TRect{10, 10, 51, 30}));
  // A template that cannot be sized is placed at its size where the drag ends.
  v->SetMouseInteractVt(TIEMouseInteractVt{miPutBox});
  v->SetObjRect(IEV_NEW_OBJECT, TRect{0, 0, 40, 20});
  TIEVStyle style = v->GetObjStyle(IEV_NEW_OBJECT);
  style.Exclude(ievsSizeable);
  v->SetObjStyle(IEV_NEW_OBJECT, style);
  Drag(*v, 10, 10, 60, 45);
  ASSERT_EQ(v->ObjectsCount(), 3);
  EXPECT_EQ(v->GetObjRect(2), (TRect{60, 45, 100, 65}));
}

TEST(VectMouse, DraggingPastTheEdgeScrollsAndTheObjectKeepsItsAnchor) {
  auto v = ShownVectInMode(miPutBox);
  v->IEBitmap()->Allocate(400, 300, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  // 31 pixels past the right edge: the view scrolls by as much, the box reaches the image point
  // now under the edge, and its start stays where it was pressed.
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 20, 20);
  v->DoMouseMove(TShiftState{ssLeft}, 230, 60);
  EXPECT_EQ(v->ViewX(), 31);
  v->DoMouseUp(mbLeft, TShiftState{}, 230, 60);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(v->GetObjRect(0), (TRect{20, 20, 230, 60}));
  // A grip dragged past the edge follows the scrolled image too.
  v->SetMouseInteractVt(TIEMouseInteractVt{miObjectSelect});
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 199, 60);  // the bottom-right corner, at 230
  v->DoMouseMove(TShiftState{ssLeft}, 220, 60);
  v->DoMouseUp(mbLeft, TShiftState{}, 220, 60);
  EXPECT_EQ(v->ViewX(), 52);
  EXPECT_EQ(v->GetObjRect(0), (TRect{20, 20, 251, 60}));
}

TEST(VectMouse, ASharedUndoStoreLosesOnlyTheGesturesOwnEntry) {
  auto v = ShownVectInMode(miObjectSelect);
  v->SetObjAutoUndo(true);
  v->SetObjUndoMode(ieumShared);
  TVevozAdProc* p = v->Proc();
  p->SetUndoLimit(5);
  SolidBlueBox(*v, TRect{20, 20, 120, 70});
  p->SaveUndo(ieuObject);  // an earlier change's entry
  TIEUndoStore* store = p->UndoStore();
  ASSERT_EQ(store->Count(), 1);
  const TObject* earlier = store->GetUndoObjects(0);
  // A click that only selects takes its entry back, and no other.
  Click(*v, 60, 40);
  ASSERT_EQ(store->Count(), 1);
  EXPECT_EQ(store->GetUndoObjects(0), earlier);
  // A move keeps its entry.
  Drag(*v, 90, 60, 100, 50);
  EXPECT_EQ(store->Count(), 2);
  EXPECT_EQ(store->GetUndoObjects(0), earlier);
}

TEST(VectMouse, GripsResizeAltKeepsTheRatioInteriorMoves) {
  auto v = ShownVectInMode(miObjectSelect);
  const int32_t h = SolidBlueBox(*v, TRect{20, 20, 120, 70});
  v->AddSelObject(h);
  int changed = 0;
  v->OnVectorialChanged = [&](TObject*) { ++changed; };
  // Bottom-right corner with Alt: the width drives, the height follows 100 : 50.
  Drag(*v, 120, 70, 160, 75, TShiftState{ssAlt});
  EXPECT_EQ(v->GetObjRect(h), (TRect{20, 20, 160, 90}));
  EXPECT_EQ(changed, 1);
  // Without Alt the corner follows the mouse.
  Drag(*v, 160, 90, 140, 100);
  EXPECT_EQ(v->GetObjRect(h), (TRect{20, 20, 140, 100}));
  // The left side with Alt acts as the bottom-left corner: width 100 of the 120 x 80 the drag
  // began with gives the height 66.7, rounded to 67.
  Drag(*v, 20, 60, 40, 60, TShiftState{ssAlt});
  EXPECT_EQ(v->GetObjRect(h), (TRect{40, 20, 140, 87}));
  // Dragging inside moves it; off the picture is refused when not allowed: the object stops at
  // the last allowed step.
  Drag(*v, 90, 60, 100, 50);
  EXPECT_EQ(v->GetObjRect(h), (TRect{50, 10, 150, 77}));
  v->SetAllowOutOfBitmapMoving(false);
  Drag(*v, 90, 60, 90, 40);
  EXPECT_EQ(v->GetObjRect(h), (TRect{50, 0, 150, 67}));
  // A drag past the opposite corner leaves the corners in order.
  Drag(*v, 150, 67, 30, 5);
  EXPECT_EQ(v->GetObjRect(h), (TRect{30, 0, 50, 5}));
}

TEST(VectMouse, AGestureThatChangesNothingLeavesNoUndoEntry) {
  auto v = ShownVectInMode(miObjectSelect);
  v->SetObjAutoUndo(true);
  v->SetObjUndoLimit(5);
  const int32_t h = SolidBlueBox(*v, TRect{20, 20, 120, 70});
  // Selecting by a click changes no object: the snapshot of the press goes again.
  Click(*v, 60, 40);
  EXPECT_TRUE(v->IsSelObject(h));
  EXPECT_EQ(v->ObjUndoCount(), 0);
  // A move keeps its snapshot, and undo brings the box back.
  Drag(*v, 90, 60, 100, 50);
  EXPECT_EQ(v->GetObjRect(h), (TRect{30, 10, 130, 60}));
  ASSERT_EQ(v->ObjUndoCount(), 1);
  v->ObjUndo();
  EXPECT_EQ(v->GetObjRect(0), (TRect{20, 20, 120, 70}));
}

TEST(VectMouse, PolylineFinishedByDoubleClickClosesOnlyWhenNear) {
  IEGlobalSettings()->SetPolygonAutoCloseDistance(10);
  const struct {
    int32_t LastX, LastY;
  } cases[] = {{19, 19}, {20, 19}, {19, 20}};
  for (const auto& c : cases) {
    auto v = ShownVectInMode(miPutPolyLine);
    v->SetPolylineClosingMode(iecmOnNearFinish);
    int created = 0;
    v->OnNewObject = [&](TObject*, int32_t) { ++created; };
    Click(*v, 10, 10);
    Click(*v, 100, 10);
    Click(*v, 100, 100);
    EXPECT_EQ(created, 0);
    DoubleClick(*v, c.LastX, c.LastY);
    ASSERT_EQ(v->ObjectsCount(), 1);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(v->InsertingPolylineObject(), -1);
    EXPECT_EQ(v->GetObjPolylinePointsCount(0), 4);
    EXPECT_EQ(v->GetObjPolylineClosed(0), c.LastX == 19 && c.LastY == 19) << c.LastX << "," << c.LastY;
    EXPECT_TRUE(v->IsSelObject(0));
  }
  // Drawn with the button held, every move adds a point.
  auto v = ShownVectInMode(miPutPolyLine);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  for (int32_t x = 20; x <= 60; x += 10) v->DoMouseMove(TShiftState{ssLeft}, x, 10 + x / 2);
  v->DoMouseUp(mbLeft, TShiftState{}, 60, 40);
  EXPECT_EQ(v->GetObjPolylinePointsCount(0), 6);
  EXPECT_EQ(v->InsertingPolylineObject(), 0);
}

TEST(VectMouse, ShiftClickTogglesClickReplacesEmptyClears) {
  auto v = ShownVectInMode(miObjectSelect);
  v->SetMaxSelectionDistance(3);  // -1 would reach the nearest object from anywhere
  const int32_t a = SolidBlueBox(*v, TRect{10, 10, 50, 50});
  const int32_t b = SolidBlueBox(*v, TRect{100, 10, 150, 50});
  Click(*v, 30, 30);
  EXPECT_TRUE(v->IsSelObject(a));
  Click(*v, 120, 30, TShiftState{ssShift});
  EXPECT_EQ(v->SelObjectsCount(), 2);
  Click(*v, 30, 30, TShiftState{ssShift});
  EXPECT_FALSE(v->IsSelObject(a));
  EXPECT_TRUE(v->IsSelObject(b));
  // Empty space with Shift keeps the selection; without it clears it.
  Click(*v, 80, 120, TShiftState{ssShift});
  EXPECT_TRUE(v->IsSelObject(b));
  // A click on an already selected object among others makes it the only one.
  v->AddSelObject(a);
  Click(*v, 120, 30);
  EXPECT_EQ(v->SelObjectsCount(), 1);
  EXPECT_TRUE(v->IsSelObject(b));
  Click(*v, 80, 120);
  EXPECT_EQ(v->SelObjectsCount(), 0);
}

TEST(VectMouse, RangeSelectionNeedsFullCover) {
  auto v = ShownVectInMode(miObjectSelect);
  v->SetMaxSelectionDistance(3);
  const int32_t a = SolidBlueBox(*v, TRect{20, 20, 50, 50});
  const int32_t b = SolidBlueBox(*v, TRect{100, 20, 180, 60});
  Drag(*v, 10, 10, 150, 70);
  EXPECT_TRUE(v->IsSelObject(a));
  EXPECT_FALSE(v->IsSelObject(b));
  Drag(*v, 5, 5, 190, 70);
  EXPECT_EQ(v->SelObjectsCount(), 2);
  // Edges count as inside.
  Drag(*v, 90, 12, 180, 60);
  EXPECT_FALSE(v->IsSelObject(a));
  EXPECT_TRUE(v->IsSelObject(b));
}

TEST(VectMouse, AngleByThreePresses) {
  auto v = ShownVectInMode(miPutAngle);
  int created = 0;
  v->OnNewObject = [&](TObject*, int32_t) { ++created; };
  Click(*v, 10, 100);
  EXPECT_EQ(v->InsertingAngleObject(), 0);
  Click(*v, 60, 100);
  EXPECT_EQ(created, 0);
  Click(*v, 60, 50);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(v->InsertingAngleObject(), -1);
  EXPECT_EQ(v->GetObjAnglePoints(0, 0), (TPoint{10, 100}));
  EXPECT_EQ(v->GetObjAnglePoints(0, 1), (TPoint{60, 100}));
  EXPECT_EQ(v->GetObjAnglePoints(0, 2), (TPoint{60, 50}));
  const double angle = v->GetAngleValue(0);
  EXPECT_TRUE(std::abs(angle - 90.0) < 1e-9 || std::abs(angle - 270.0) < 1e-9) << angle;
  EXPECT_TRUE(v->IsSelObject(0));
  // Its rectangle is the angle rectangle around the vertex.
  const std::array<TPoint, 3> pts{TPoint{10, 100}, TPoint{60, 100}, TPoint{60, 50}};
  EXPECT_EQ(v->GetObjRect(0), IEVAngleRect(pts));
}

// An open polyline through Points, selected alone.
int32_t SelectedPolyline(TVevozAdVect& v, const std::vector<TPoint>& Points) {
  const int32_t h = v.AddNewObject(false);
  v.SetObjKind(h, iekPOLYLINE);
  v.SetObjPolylinePoints(h, Points);
  v.UnSelAllObjects();
  v.AddSelObject(h);
  return h;
}

std::vector<TPoint> PointsOf(TVevozAdVect& v, int32_t h) {
  std::vector<TPoint> r;
  for (int32_t i = 0; i < v.GetObjPolylinePointsCount(h); ++i) r.push_back(v.GetObjPolylinePoints(h, i));
  return r;
}

TEST(VectMouse, PolylinePointsAreDraggedAddedAndDeleted) {
  auto v = ShownVectInMode(miEditPolyline);
  v->SetObjAutoUndo(true);
  v->SetObjUndoLimit(5);
  int changed = 0;
  v->OnVectorialChanged = [&](TObject*) { ++changed; };
  const int32_t h = SelectedPolyline(*v, {{20, 20}, {100, 20}, {100, 100}, {20, 100}});
  changed = 0;
  // A point is caught within 3 pixels, edges included, and follows the drag.
  Drag(*v, 103, 23, 123, 33);
  EXPECT_EQ(PointsOf(*v, h), (std::vector<TPoint>{{20, 20}, {120, 30}, {100, 100}, {20, 100}}));
  EXPECT_EQ(v->GetObjRect(h), (TRect{20, 20, 120, 100}));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(v->ObjUndoCount(), 1);
  // Four pixels off is no point (and no segment): nothing moves, the gesture's undo step goes.
  Drag(*v, 124, 34, 140, 40);
  EXPECT_EQ(v->GetObjPolylinePoints(h, 1), (TPoint{120, 30}));
  EXPECT_EQ(v->ObjUndoCount(), 1);
  // A click on a segment adds a point after its first end; the open polyline has no closing
  // segment until it is closed.
  Click(*v, 60, 101);
  EXPECT_EQ(PointsOf(*v, h), (std::vector<TPoint>{{20, 20}, {120, 30}, {100, 100}, {60, 101}, {20, 100}}));
  Click(*v, 20, 60);
  EXPECT_EQ(v->GetObjPolylinePointsCount(h), 5);
  v->SetObjPolylineClosed(h, true);
  Click(*v, 20, 60);
  EXPECT_EQ(v->GetObjPolylinePoints(h, 5), (TPoint{20, 60}));
  // Ctrl-click deletes a point while three remain.
  for (const TPoint& p : {TPoint{60, 101}, TPoint{20, 60}, TPoint{120, 30}}) Click(*v, p.X, p.Y, TShiftState{ssCtrl});
  EXPECT_EQ(PointsOf(*v, h), (std::vector<TPoint>{{20, 20}, {100, 100}, {20, 100}}));
  Click(*v, 20, 20, TShiftState{ssCtrl});
  EXPECT_EQ(v->GetObjPolylinePointsCount(h), 3);
  EXPECT_EQ(v->GetObjRect(h), (TRect{20, 20, 100, 100}));
  // With two objects selected the points are left alone.
  v->AddSelObject(v->AddNewObject(iekBOX, TRect{150, 10, 190, 40}, clBlue));
  Drag(*v, 100, 100, 110, 110);
  EXPECT_EQ(v->GetObjPolylinePoints(h, 1), (TPoint{100, 100}));
}

TEST(VectMouse, ScaledPolylinePointsMoveInTheirOwnUnits) {
  auto v = ShownVectInMode(miEditPolyline);
  const int32_t h = SelectedPolyline(*v, {{0, 0}, {10, 0}, {10, 10}});
  v->SetObjRect(h, TRect{20, 20, 40, 40});  // twice the points' size
  // The shown point (40, 20) dragged 10 pixels right is 5 of the polyline's own units; halfway
  // it was 2.5 of them, rounded to 2, not added up.
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 40, 20);
  v->DoMouseMove(TShiftState{ssLeft}, 45, 20);
  EXPECT_EQ(v->GetObjPolylinePoints(h, 1), (TPoint{44, 20}));
  v->DoMouseMove(TShiftState{ssLeft}, 50, 20);
  v->DoMouseUp(mbLeft, TShiftState{}, 50, 20);
  EXPECT_EQ(v->GetObjPolylinePoints(h, 1), (TPoint{50, 20}));
  EXPECT_EQ(v->GetObjRect(h), (TRect{20, 20, 50, 40}));
  // A new point on the segment from (50, 20) to (40, 40) is stored in the same units: 12.5 of
  // them, halves to even, shows at 44.
  Click(*v, 45, 30);
  EXPECT_EQ(v->GetObjPolylinePoints(h, 2), (TPoint{44, 30}));
}

TEST(VectMouse, EditPointsAreDrawnOnlyWhileEditingPolylines) {
  auto v = ShownVectInMode(miEditPolyline);
  SelectedPolyline(*v, {{20, 20}, {100, 20}, {100, 100}, {60, 60}});
  v->Update();
  v->Repaint();
  for (const TPoint& at : {TPoint{60, 60}, TPoint{58, 61}}) {
    const TRGB p = v->BackBuffer()->GetPixels_ie24RGB(at.X, at.Y);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
  }
  EXPECT_EQ(v->BackBuffer()->GetPixels_ie24RGB(57, 61).r, 0);  // the black edge
  v->SetMouseInteractVt(TIEMouseInteractVt{miObjectSelect});
  v->Update();
  v->Repaint();
  EXPECT_GT(v->BackBuffer()->GetPixels_ie24RGB(58, 61).g, 200);
}

TEST(VectMouse, CursorsFollowGripsAndPolylinePoints) {
  auto v = ShownVectInMode(miObjectSelect);
  const TCursor own = v->Cursor();
  const int32_t h = SolidBlueBox(*v, TRect{20, 20, 120, 70});
  v->AddSelObject(h);
  const struct {
    int32_t X, Y;
    TCursor Cursor;
  } grips[] = {{20, 20, 1786}, {120, 70, 1786}, {120, 20, 1788}, {20, 45, 1789},
               {70, 70, 1787}, {70, 45, 1790}, {180, 130, own}};
  for (const auto& c : grips) {
    v->DoMouseMove(TShiftState{}, c.X, c.Y);
    EXPECT_EQ(v->Cursor(), c.Cursor) << c.X << "," << c.Y;
  }
  v->SetMouseInteractVt(TIEMouseInteractVt{miEditPolyline});
  SelectedPolyline(*v, {{20, 100}, {100, 100}, {100, 140}});
  const struct {
    int32_t X, Y;
    TShiftState Shift;
    TCursor Cursor;
  } points[] = {{102, 98, {}, 1790}, {100, 100, {ssCtrl}, 1792}, {60, 100, {}, 1791}, {60, 120, {}, own}};
  for (const auto& c : points) {
    v->DoMouseMove(c.Shift, c.X, c.Y);
    EXPECT_EQ(v->Cursor(), c.Cursor) << c.X << "," << c.Y;
  }
}

TEST(VectMouse, MeasureHintFollowsADragLengthAndEndsWithIt) {
  auto v = ShownVectInMode(miDragLen);
  v->MeasureHintBrush()->SetColor(0x00FFFF);
  TCanvas* c = v->Surface()->Canvas();
  const TColor under = c->Pixels(63, 23);
  double shown = 0, ended = -1;
  v->OnMeasureHint = [&](TObject*, std::string&, double Value) { shown = Value; };
  v->OnDragLenEnd = [&](TObject*, double Value) { ended = Value; };
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 10, 20);
  v->DoMouseMove(TShiftState{ssLeft}, 60, 20);
  EXPECT_TRUE(v->HintShown());
  EXPECT_EQ(v->HintPosition(), (TPoint{60, 20}));
  EXPECT_DOUBLE_EQ(shown, std::sqrt(51.0 * 51.0 + 1.0));
  EXPECT_EQ(c->Pixels(63, 23), 0x00FFFF);
  v->DoMouseUp(mbLeft, TShiftState{}, 60, 20);
  EXPECT_DOUBLE_EQ(ended, shown);
  EXPECT_FALSE(v->HintShown());
  EXPECT_EQ(c->Pixels(63, 23), under);
  EXPECT_EQ(v->ObjectsCount(), 0);
  // The length of the view's selection goes with the mouse.
  v->SetMouseInteractVt(TIEMouseInteractVt{miLineLen});
  v->DoMouseMove(TShiftState{}, 30, 40);
  EXPECT_EQ(v->HintPosition(), (TPoint{30, 40}));
  // Chosen again the hint stands at the centre; the next paint puts it back at the mouse, drawn
  // over the new picture.
  v->SetMouseInteractVt(TIEMouseInteractVt{miArea});
  EXPECT_EQ(v->HintPosition(), (TPoint{100, 75}));
  v->Invalidate();
  v->PaintInvalid();
  EXPECT_EQ(v->HintPosition(), (TPoint{30, 40}));
  EXPECT_EQ(c->Pixels(33, 43), 0x00FFFF);
}

} // namespace
