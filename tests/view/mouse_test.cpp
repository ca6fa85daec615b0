// Mouse, wheel and scroll-bar input of the view, and the rectangle selection the zoom rectangle
// draws with.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// The pressed keys and buttons live outside the view, so they are reset first; otherwise a key
// left down by an earlier test could change what a drag or wheel step does. The bitmap gets its
// size after the view is shown, and Update must follow so that scroll ranges fit it: 800 x 600 in
// a 200 x 150 view leaves 600 x 450 to scroll.
std::unique_ptr<TVevozAdView> MakeView(int32_t w, int32_t h, int32_t bw, int32_t bh) {
  IEResetInputState();
  auto v = viewtest::ShownView(w, h);
  v->IEBitmap()->Allocate(bw, bh, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  return v;
}

// Coordinates are client pixels, not bitmap pixels. The way goes through the midpoint, so from
// (20, 20) to (120, 70) there is a move at (70, 45), and handlers that react to each move run
// twice. The modifiers in s hold throughout, while ssLeft is gone at the release, as the button is
// already up.
void Drag(TVevozAdView& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TShiftState s = {}) {
  v.DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x0, y0);
  v.DoMouseMove(s + TShiftState{ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2);
  v.DoMouseMove(s + TShiftState{ssLeft}, x1, y1);
  v.DoMouseUp(mbLeft, s, x1, y1);
}

// The origin moves by the press point minus the pointer: x goes 100 + (100 - 80) = 120, then 100 +
// (100 - 60) = 140, and y ends at 100 + (100 - 70) = 130. The start at (100, 100) keeps the drag
// away from the scroll limits, which would cut these sums.
TEST(ViewMouse, ScrollDragMovesTheOriginAgainstThePointer) {
  auto v = MakeView(200, 150, 800, 600);
  v->SetMouseInteractGeneral({miScroll});
  v->SetViewXY(100, 100);
  v->DoMouseDown(mbLeft, {ssLeft}, 100, 100);
  // The drag cursor is set by the press alone, before any move, and the release has to bring back
  // crDefault.
  EXPECT_EQ(v->Cursor(), 1782);
  v->DoMouseMove({ssLeft}, 80, 85);
  EXPECT_EQ(v->ViewX(), 120);
  v->DoMouseMove({ssLeft}, 60, 70);
  v->DoMouseUp(mbLeft, {}, 60, 70);
  EXPECT_EQ(v->ViewX(), 140);
  EXPECT_EQ(v->ViewY(), 130);
  EXPECT_EQ(v->Cursor(), crDefault);
}

// With miZoom on, a right click by itself would zoom out. Here the left drag owns the mouse until
// its release, and it must survive the right click: the later move still scrolls by 100 - 90 = 10.
TEST(ViewMouse, ARightPressInsideALeftDragDoesNothing) {
  auto v = MakeView(200, 150, 800, 600);
  v->SetMouseInteractGeneral({miScroll, miZoom});
  v->DoMouseDown(mbLeft, {ssLeft}, 100, 100);
  v->DoMouseDown(mbRight, {ssLeft, ssRight}, 100, 100);
  v->DoMouseUp(mbRight, {ssLeft}, 100, 100);
  EXPECT_EQ(v->Zoom(), 100);  // no zoom-out click
  v->DoMouseMove({ssLeft}, 90, 90);
  v->DoMouseUp(mbLeft, {}, 90, 90);
  EXPECT_EQ(v->ViewX(), 10);
}

TEST(ViewMouse, ZoomRectangleFillsTheViewAndLeavesNoSelection) {
  for (bool keepAspect : {false, true}) {
    auto v = MakeView(200, 150, 400, 300);
    v->SetMouseInteractGeneral({miSelectZoom});
    if (keepAspect) v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen, iedoMaintainAROnZoomSelect});
    int zoomIns = 0;
    v->OnZoomIn = [&](TObject*, double&) { ++zoomIns; };
    Drag(*v, 20, 20, 120, 70);
    EXPECT_EQ(zoomIns, 1);
    // The rectangle is 100 x 50 in a 200 x 150 view, so it fits at 200 % across and 300 % down.
    // Keeping the aspect takes the smaller of the two, which leaves the whole rectangle visible.
    // Its left edge at 20 lands at 20 * 2 = 40 either way.
    EXPECT_DOUBLE_EQ(v->ZoomX(), 200);
    EXPECT_DOUBLE_EQ(v->ZoomY(), keepAspect ? 200 : 300);
    EXPECT_FALSE(v->Selected());
    EXPECT_TRUE(v->VectorizedSelection()->IsEmpty());
    EXPECT_EQ(v->ViewX(), 40);
  }
  auto v = MakeView(200, 150, 400, 300);
  v->SetMouseInteractGeneral({miSelectZoom});
  v->DoMouseDown(mbLeft, {ssLeft}, 50, 50);
  v->DoMouseUp(mbLeft, {}, 50, 50);  // a click draws nothing and zooms nothing
  EXPECT_EQ(v->Zoom(), 100);
}

// The last pixel inside is x = 199, so a pointer at 230 is 31 past the edge, and that distance is
// also the step. The first step comes with the move itself, the next when the timer is due. The
// bitmap is as high as the view, so only x can scroll.
TEST(ViewMouse, ZoomRectangleScrollsEvery200msPastTheEdge) {
  auto v = MakeView(200, 150, 1000, 150);
  v->SetMouseInteractGeneral({miSelectZoom});
  v->DoMouseDown(mbLeft, {ssLeft}, 50, 50);
  v->DoMouseMove({ssLeft}, 230, 60);  // 31 pixels past the right edge
  EXPECT_EQ(v->ViewX(), 31);
  // The clock is moved by hand, first to 1 ms before the tick and then onto it, which pins the
  // interval exactly without waiting in real time.
  IEAdvanceTimerClock(199);
  EXPECT_EQ(v->ViewX(), 31);
  IEAdvanceTimerClock(1);
  EXPECT_EQ(v->ViewX(), 62);
  v->DoMouseMove({ssLeft}, 150, 60);  // back inside: the scrolling stops at the next tick
  IEAdvanceTimerClock(400);
  EXPECT_EQ(v->ViewX(), 62);
  v->DoMouseUp(mbLeft, {}, 150, 60);
  EXPECT_FALSE(v->MouseMoveScrolling());
}

TEST(ViewMouse, ZoomClicksAndShiftDoubleClick) {
  auto v = MakeView(200, 150, 400, 300);
  v->SetMouseInteractGeneral({miZoom});
  v->DoMouseDown(mbLeft, {ssLeft}, 50, 50);
  v->DoMouseUp(mbLeft, {}, 50, 50);
  const double zoomedIn = v->Zoom();
  EXPECT_GT(zoomedIn, 100);
  v->DoMouseDown(mbRight, {ssRight}, 50, 50);
  v->DoMouseUp(mbRight, {}, 50, 50);
  EXPECT_LT(v->Zoom(), zoomedIn);
  v->SetPopupMenus(TIEViewModes{ievViewing});  // the right button now belongs to the menu
  const double before = v->Zoom();
  v->DoMouseDown(mbRight, {ssRight}, 50, 50);
  v->DoMouseUp(mbRight, {}, 50, 50);
  EXPECT_EQ(v->Zoom(), before);

  auto d = MakeView(200, 150, 400, 300);
  d->SetMouseInteractGeneral({miDblClickZoom});
  d->SetZoom(200);
  // DoDblClick gets no shift state, so Shift has to be set in the key state as well as passed to
  // the mouse calls. The second press of the double click arrives as DoDblClick in place of a
  // DoMouseDown, followed by its own release.
  IESetKeyPressed(VK_SHIFT, true);
  d->DoMouseDown(mbLeft, {ssLeft, ssShift}, 60, 40);
  d->DoMouseUp(mbLeft, {ssShift}, 60, 40);
  d->DoDblClick();
  d->DoMouseUp(mbLeft, {ssShift}, 60, 40);
  IESetKeyPressed(VK_SHIFT, false);
  EXPECT_LT(d->Zoom(), 200);
  EXPECT_TRUE(d->DoubleClicking());
}

// The shift argument stays empty throughout, so Alt and Ctrl are recognised from the key state
// alone. Each key is let go right after its step, or it would redirect the next one.
TEST(ViewMouse, WheelActions) {
  auto v = MakeView(200, 150, 800, 600);
  v->MouseWheelParams().Action = iemwVScroll;
  v->MouseWheelParams().Variation = iemwAbsolute;
  v->MouseWheelParams().Value = 10;
  v->DoMouseWheel({}, -120, 10, 10);
  EXPECT_EQ(v->ViewY(), 10);
  IESetKeyPressed(VK_MENU, true);  // Alt turns the wheel sideways
  v->DoMouseWheel({}, -120, 10, 10);
  IESetKeyPressed(VK_MENU, false);
  EXPECT_EQ(v->ViewX(), 10);
  v->MouseWheelParamsAlt().Action = iemwZoom;
  v->MouseWheelParamsAlt().Variation = iemwAbsolute;
  v->MouseWheelParamsAlt().Value = 50;
  IESetKeyPressed(VK_CONTROL, true);  // Ctrl takes the other parameters
  v->DoMouseWheel({}, -120, 10, 10);  // towards the user
  IESetKeyPressed(VK_CONTROL, false);
  EXPECT_EQ(v->Zoom(), 150);

  TIEBitmap pic(5, 5, ie24RGB);
  v->LayersAdd(&pic, 0, 0, true);
  v->LayersAdd(&pic, 0, 0, true);
  // Layer 0 is the background and the two added ones are 1 and 2, with the last one current, so
  // one step back gives 1.
  v->MouseWheelParams().Action = iemwNavigate;
  v->DoMouseWheel({}, 120, 10, 10);  // away from the user: back one
  EXPECT_EQ(v->LayersCurrent(), 1);
}

TEST(ViewMouse, ScrollBarCommandsUseTheLineAndPageSteps) {
  auto v = MakeView(200, 150, 800, 600);
  v->VScrollBarParams().LineStep = 7;
  EXPECT_TRUE(v->DoVertScroll(iescLineDown, 0));
  EXPECT_EQ(v->ViewY(), 7);
  // A page is the view's height: 7 + 150 = 157.
  v->DoVertScroll(iescPageDown, 0);
  EXPECT_EQ(v->ViewY(), 157);
  v->DoHorizScroll(iescBottom, 0);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(v->ViewX(), mx);
  // The return value tells whether the view moved; at the right limit a further line step has
  // nowhere to go.
  EXPECT_FALSE(v->DoHorizScroll(iescLineDown, 0));
  v->DoScroll(sbVertical, 7 /* bottom */, 0);
  EXPECT_EQ(v->ViewY(), my);
}

// ---- Rectangle selection ----

TEST(ViewSelection, RectangleIsOrderedClampedAndOutlinedInsideItsEdges) {
  auto v = MakeView(200, 150, 100, 80);
  v->SetSelectionBase(iesbBitmap);
  // The corners come in reverse order and are sorted. The right and bottom edges are exclusive in
  // the points, 50 and 30, but inclusive in the mask and the drawn outline, 49 and 29.
  v->SelectRect(50, 30, 10, 10, iespReplace, false, false);
  v->EndSelect();
  // A reference to the view's own object, so the checks further down see each later selection
  // without fetching it again.
  const TIEVectorizedSelection& vs = *v->VectorizedSelection();
  ASSERT_EQ(vs.PointsCount(), 4);
  EXPECT_EQ(vs.Points[0], (TPoint{10, 10}));
  EXPECT_EQ(vs.Points[2], (TPoint{50, 30}));
  EXPECT_EQ(vs.Layout, 1);
  EXPECT_EQ(v->SelectionMask()->X1(), 10);
  EXPECT_EQ(v->SelectionMask()->X2(), 49);
  EXPECT_EQ(v->SelectionMask()->Y2(), 29);
  v->Repaint();
  EXPECT_EQ(v->LastSelectionRect(), (TRect{10, 10, 49, 29}));
  TCanvas* c = v->Surface()->Canvas();
  // Dashes of four run from the top-left corner (whose grip covers the first ones).
  EXPECT_EQ(c->Pixels(18, 10), clBlack);
  // Counted from x = 10, pixel 18 starts the third dash, black, and pixel 22 the fourth, white.
  EXPECT_EQ(c->Pixels(22, 10), clWhite);

  v->SelectRect(-20, 70, 300, 200, iespReplace, false, false);  // clamped; right and bottom may equal the size
  EXPECT_EQ(vs.Points[0], (TPoint{0, 70}));
  EXPECT_EQ(vs.Points[2], (TPoint{100, 80}));
  v->SelectRect(5, 5, 5, 40, iespReplace, false, false);  // no width: unchanged
  EXPECT_EQ(vs.Points[0], (TPoint{0, 70}));
  v->Deselect();
  EXPECT_FALSE(v->Selected());
  EXPECT_TRUE(vs.IsEmpty());
}

TEST(ViewSelection, DraggingARectangleSelectsAndAClickDeselects) {
  auto v = MakeView(200, 150, 100, 80);
  v->SetMouseInteractGeneral({miSelect});
  int changes = 0;
  v->OnSelectionChange = [&](TObject*) { ++changes; };
  // One drag reports one change, although the rectangle is redrawn on both moves.
  Drag(*v, 10, 10, 40, 30);
  EXPECT_TRUE(v->Selected());
  EXPECT_EQ(changes, 1);
  v->SetSelectionOptions(TIESelectionOptions{iesoDisableOneClickDeselect});
  v->DoMouseDown(mbLeft, {ssLeft}, 60, 60);
  v->DoMouseUp(mbLeft, {}, 60, 60);
  EXPECT_TRUE(v->Selected());
}

TEST(VectorizedSelection, PolygonsBreaksAndValues) {
  TIEVectorizedSelection s;
  s.BeginNewPolygon(1);
  s.AddPt(5, 7);
  s.AddPt(1, 9);
  s.AddPt(3, 2);
  EXPECT_EQ(s.CountPolygons(), 1);
  EXPECT_EQ(s.Values, (std::vector<int32_t>{1}));
  EXPECT_EQ((TRect{s.RX1, s.RY1, s.RX2, s.RY2}), (TRect{1, 2, 5, 9}));
  // A break takes a slot in Points like a real point, so three points and a break count as 4, yet
  // a break at the end does not count as another polygon.
  s.BeginNewPolygon(0);
  s.BeginNewPolygon(4);  // already ends with a break: no second one, the value is recorded
  EXPECT_EQ(s.PointsCount(), 4);
  EXPECT_EQ(s.CountPolygons(), 1);
  EXPECT_EQ(s.Values.back(), 4);
  s.AddPt(8, 8);
  EXPECT_EQ(s.CountPolygons(), 2);
  s.RemoveLastPoint();  // the exposed break goes too
  EXPECT_EQ(s.PointsCount(), 3);
  s.BeginNewPolygon(1);
  s.AddPt(9, 9);
  s.AddPt(9, 8);
  s.RemoveLastPolygon();
  EXPECT_EQ(s.PointsCount(), 3);
  s.RemoveLastPolygon();
  EXPECT_TRUE(s.IsEmpty());
}

// Both directions round the corners count. The diamond has four equal sides but none along the
// axes, and the last shape fails for its fifth point even though that lies on the left edge.
TEST(VectorizedSelection, RectangleShapes) {
  const struct {
    std::vector<TPoint> Pts;
    bool Rect;
  } cases[] = {
      {{{10, 10}, {20, 10}, {20, 30}, {10, 30}}, true},
      {{{10, 10}, {10, 30}, {20, 30}, {20, 10}}, true},
      {{{15, 10}, {20, 15}, {15, 20}, {10, 15}}, false},
      {{{10, 10}, {20, 10}, {20, 30}, {10, 30}, {10, 20}}, false},
  };
  for (const auto& c : cases) {
    TIEVectorizedSelection s;
    for (const TPoint& p : c.Pts) s.AddPt(p.X, p.Y);
    EXPECT_EQ(s.IsRectangle(), c.Rect) << c.Pts.size();
  }
}

// Without cutting, the whole shape shifts by what fits: the rightmost point at 90 has 10 left of
// the 50 asked, so 10 becomes 20 and the form is kept. With cutting each point takes the full 50
// and is then clamped, 10 to 60 and 140 to 100, which narrows the shape.
TEST(VectorizedSelection, MoveStopsAtTheBorderOrCuts) {
  for (bool cut : {false, true}) {
    TIEVectorizedSelection s;
    s.AddPt(10, 10);
    s.AddPt(90, 10);
    s.AddPt(90, 20);
    s.Move(50, 0, 100, 100, cut);
    EXPECT_EQ(s.Points[0].X, cut ? 60 : 20);
    EXPECT_EQ(s.Points[1].X, 100);
  }
}

TEST(VectorizedSelection, PointsBlockRoundTripsAndOldVersionsGetValueOne) {
  TIEVectorizedSelection s;
  s.BeginNewPolygon(7);
  s.AddPt(1, 1);
  s.AddPt(4, 1);
  s.AddPt(4, 4);
  s.BeginNewPolygon(0);
  s.AddPt(2, 2);
  TMemoryStream m;
  s.SavePointsToStream(&m);
  m.SetPosition(0);
  TIEVectorizedSelection r;
  r.LoadPointsFromStream(&m, 100001);
  EXPECT_EQ(r.Points, s.Points);
  EXPECT_EQ(r.Values, s.Values);
  // The older block ends after the box: every polygon is painted with 1.
  TMemoryStream old;
  // A count of 4 bytes, five points of 8 (three, a break, one) and the box of 16 make 60 bytes.
  // The values that follow are left out, and r still holds 7 and 0 from the load before, so the
  // result also shows that loading replaces them.
  old.WriteBuffer(m.Memory(), 4 + 8 * 5 + 16);
  old.SetPosition(0);
  r.LoadPointsFromStream(&old, 100000);
  EXPECT_EQ(r.Values, (std::vector<int32_t>{1, 1}));
  // A count the stream cannot hold is refused before anything is allocated.
  TMemoryStream bad;
  // Read with the low byte first this is 0x7FFFFFFF, the largest positive count, so a check for
  // negative counts alone would let it through.
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
  bad.WriteBuffer(huge, 4);
  bad.SetPosition(0);
  EXPECT_THROW(r.LoadPointsFromStream(&bad, 100001), EIEException);
}

}  // namespace
