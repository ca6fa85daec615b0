// The view's selection operations: shapes, points and arcs, inverting, moving, resizing by grips,
// feathering, the keyboard and the mouse on grips.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/rtl/errors.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Selections made through this view are given in bitmap coordinates until a test switches the
// base, so expected points can be written as pixels of the image.
std::unique_ptr<TVevozAdView> WhiteSelectionView(int32_t bw = 100, int32_t bh = 80) {
  return viewtest::SelectionView(bw, bh, clWhite);
}

// Returns a copy, so a list taken earlier does not change with later selections.
std::vector<TPoint> SelectionPoints(const TVevozAdView& v) { return v.VectorizedSelection()->Points; }

bool IsSelected(TVevozAdView& v, int32_t x, int32_t y) { return v.SelectionMask()->GetPixel(x, y) != 0; }

TEST(SelectionOps, SelectMakesARectangleAndItsMask) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    std::vector<TPoint> points;
  } cases[] = {
      {"as given", 10, 10, 50, 30, {{10, 10}, {50, 10}, {50, 30}, {10, 30}}},
      {"corners swapped", 50, 30, 10, 10, {{10, 10}, {50, 10}, {50, 30}, {10, 30}}},
      {"past the edges", -10, 60, 130, 95, {{0, 60}, {100, 60}, {100, 80}, {0, 80}}},
  };
  for (const Case& c : cases) {
    auto v = WhiteSelectionView();
    v->Select(c.x1, c.y1, c.x2, c.y2, iespReplace);
    // The points run clockwise from the top-left corner whichever corner was passed first. In the
    // last case -10 becomes 0, 130 becomes the width 100 and 95 the height 80.
    EXPECT_EQ(SelectionPoints(*v), c.points) << c.name;
    EXPECT_EQ(v->VectorizedSelection()->Layout, 1) << c.name;
    EXPECT_TRUE(v->Selected()) << c.name;
    // The mask's X2 and Y2 are the last selected pixels, whereas the polygon's far corner is
    // exclusive, so one is added before comparing: a corner at 50 goes with a mask ending at 49.
    const TIEMask& m = *v->SelectionMask();
    EXPECT_EQ((TRect{m.X1(), m.Y1(), m.X2() + 1, m.Y2() + 1}),
              (TRect{c.points[0].X, c.points[0].Y, c.points[2].X, c.points[2].Y}))
        << c.name;
  }
}

TEST(SelectionOps, AddKeepsBothPolygonsAndSubtractClears) {
  auto v = WhiteSelectionView();
  v->Select(10, 10, 30, 30, iespReplace);
  v->Select(50, 10, 70, 30, iespAdd);
  // A reference to the view's own polygons, so the checks after the subtraction see its effect
  // without fetching them again.
  const TIEVectorizedSelection& vs = *v->VectorizedSelection();
  EXPECT_EQ(vs.CountPolygons(), 2);
  EXPECT_EQ(vs.Values, (std::vector<int32_t>{v->SelectionIntensity(), v->SelectionIntensity()}));
  EXPECT_TRUE(IsSelected(*v, 15, 15));
  EXPECT_TRUE(IsSelected(*v, 60, 15));
  EXPECT_FALSE(IsSelected(*v, 40, 15));

  v->Select(12, 12, 20, 20, iespSubtract);
  // A subtraction does not cut the existing outlines. It appends a polygon of value 0 that clears
  // the mask where it lies, so the order of the polygons matters.
  EXPECT_EQ(vs.Values.back(), 0);
  EXPECT_FALSE(IsSelected(*v, 15, 15));
  // Inside the first rectangle but beyond the cut, which ends at 20, so only the overlap may have
  // been cleared.
  EXPECT_TRUE(IsSelected(*v, 25, 25));
  EXPECT_TRUE(IsSelected(*v, 60, 15));
}

TEST(SelectionOps, EllipsesAndRoundedRectangles) {
  auto v = WhiteSelectionView();
  // The number of points follows the small radius, 4 / 2 = 2, and not the height of 100, so a very
  // narrow ellipse comes out as a triangle.
  v->SelectEllipse(50, 40, 4, 100, iespReplace);
  EXPECT_EQ(v->PolySelCount(), 3);  // r = 2: trunc(12.57) div 4
  EXPECT_EQ(v->VectorizedSelection()->Layout, 2);

  v->SelectEllipse(50, 40, 40, 20, iespReplace);
  EXPECT_TRUE(IsSelected(*v, 50, 40));
  EXPECT_FALSE(IsSelected(*v, 32, 32));  // the box's corner lies outside the ellipse
  v->SelectEllipse(50, 40, 0, 20, iespReplace);  // no width: unchanged
  EXPECT_TRUE(IsSelected(*v, 50, 40));

  v->SelectRoundRect(10, 10, 60, 50, 10, 10, iespReplace);
  EXPECT_TRUE(IsSelected(*v, 35, 30));
  // The middle of the top side is straight, so a point one pixel below it is selected while the
  // corner at the same height is not.
  EXPECT_TRUE(IsSelected(*v, 35, 11));
  EXPECT_FALSE(IsSelected(*v, 11, 11));  // rounded away
  v->SelectRoundRect(10, 10, 60, 50, 0, 10, iespReplace);  // no points per corner: nothing left
  EXPECT_FALSE(v->Selected());
}

TEST(SelectionOps, PointsBreaksAndCurves) {
  auto v = WhiteSelectionView();
  v->AddSelPoint(10, 10);
  v->AddSelPoint(200, 10);  // clamped to the width
  v->AddSelPoint(10, 50);
  EXPECT_EQ(v->GetPolySel(1), (TPoint{100, 10}));
  // An index outside the list gives (0, 0) and no error. With three points, 3 is the first index
  // past the end.
  EXPECT_EQ(v->GetPolySel(3), (TPoint{0, 0}));
  EXPECT_EQ(v->GetPolySel(-1), (TPoint{0, 0}));
  v->DelLastSelPoint();
  EXPECT_EQ(v->PolySelCount(), 2);

  const int32_t before = v->PolySelCount();
  try {
    v->AddSelCurve(101, 10, 0.5, 8);  // from (100, 10) to (101, 10): radius 0.5
    FAIL() << "a curve too small to draw was accepted";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Cannot generate selection curve");
  }
  // The failed curve must leave the outline as it was, so the valid curve that follows still
  // starts from (100, 10).
  EXPECT_EQ(v->PolySelCount(), before);

  v->AddSelCurve(60, 10, 0.5, 8);  // a half circle of radius 20 back to (60, 10)
  // The count asked for is the number of points appended; the starting point is already in the
  // polygon and is not added twice.
  ASSERT_EQ(v->PolySelCount(), before + 8);
  EXPECT_NEAR(v->GetPolySel(v->PolySelCount() - 1).X, 60, 1);
  EXPECT_NEAR(v->GetPolySel(v->PolySelCount() - 1).Y, 10, 1);
  // The fourth of the eight new points is about half of the way round. Only its distance from the
  // chord is checked, so the side to which the arc bends stays open.
  const TPoint mid = v->GetPolySel(before + 3);
  EXPECT_GT(std::abs(mid.Y - 10), 15);  // the middle of the arc lies a radius off the chord

  // The break ends the current polygon, so the next point opens a second one and is not joined to
  // the curve.
  v->AddSelBreak();
  v->AddSelPoint(70, 60);
  EXPECT_EQ(v->VectorizedSelection()->CountPolygons(), 2);
}

TEST(SelectionOps, EmptyResultsDeselect) {
  auto v = WhiteSelectionView();
  v->Select(10, 10, 30, 30, iespReplace);
  // The mask is filled directly, without touching the polygon. Inverting a full mask leaves no
  // pixel, and an empty result must count as no selection.
  v->SelectionMask()->Fill(255);
  v->InvertSelection();  // the mask covered everything
  EXPECT_FALSE(v->Selected());

  v->Select(10, 10, 30, 30, iespReplace);
  v->InvertSelection();
  EXPECT_TRUE(v->Selected());
  EXPECT_FALSE(IsSelected(*v, 15, 15));
  EXPECT_TRUE(IsSelected(*v, 50, 50));
  // After inverting, the selection lives in the mask alone, since the old rectangle no longer
  // describes its border.
  EXPECT_TRUE(v->VectorizedSelection()->IsEmpty());

  v->Select(10, 10, 30, 30, iespReplace);
  v->VectorizedSelection()->Clear();
  // Polygons and mask are both emptied, because either one could still supply a selection when
  // EndSelect looks for what is left.
  v->SelectionMask()->Empty();
  v->EndSelect();  // nothing left to rasterise
  EXPECT_FALSE(v->Selected());
}

TEST(SelectionOps, MovingStopsAtTheBorderWithoutCutting) {
  struct Case {
    const char* name;
    bool cut;
    int32_t dx;
    // Where the top-left point ends up. The selection spans 60..100 and already touches the right
    // border of the 100 pixel wide image, so without cutting a move by 5 is stopped and a move by
    // -5 is free.
    TPoint first;
  } cases[] = {
      {"inside", false, -5, {55, 10}},
      {"at the right border", false, 5, {60, 10}},
      {"cut at the border", true, 5, {65, 10}},
  };
  for (const Case& c : cases) {
    auto v = WhiteSelectionView();
    TIESelectionOptions o = v->SelectionOptions();
    if (c.cut) o.Include(iesoCutBorders);
    v->SetSelectionOptions(o);
    v->Select(60, 10, 100, 30, iespReplace);
    v->MoveSelection(c.dx, 0, false);
    EXPECT_EQ(v->GetPolySel(0), c.first) << c.name;
    // The mask has to move together with the outline; checking only the polygon would miss a mask
    // left behind.
    EXPECT_EQ(v->SelectionMask()->X1(), c.first.X) << c.name;
  }
}

TEST(SelectionOps, ResizingFlipsTheGripAndKeepsMinimumSizes) {
  auto v = WhiteSelectionView();
  v->Select(10, 10, 50, 30, iespReplace);
  // Dragging the top-left corner past the bottom-right one turns it into the bottom-right grip.
  const TIEGrip g = v->ResizeSelection(ieTopLeft, v->XBmp2Scr(70, true), v->YBmp2Scr(50, true), false, true);
  EXPECT_EQ(g, ieBottomRight);
  // The corner opposite the dragged one stays at (50, 30). Once the pointer has passed it, it
  // becomes the top-left, and the points are put back in their usual order.
  EXPECT_EQ(v->GetPolySel(0), (TPoint{50, 30}));
  EXPECT_EQ(v->GetPolySel(2), (TPoint{70, 50}));

  v->Select(10, 10, 50, 70, iespReplace);
  // With this ratio the absolute sizes act as lower limits, and a width of 0 sets none. The
  // pointer at y = 20 asks for a height of 20 - 10 = 10, which is raised to 50.
  v->SetSelectionLockAspectRatio(-2);
  v->SetSelectionAbsWidth(0);
  v->SetSelectionAbsHeight(50);
  v->ResizeSelection(ieBottomSide, v->XBmp2Scr(30, true), v->YBmp2Scr(20, true), false, true);
  EXPECT_EQ(v->GetPolySel(2).Y - v->GetPolySel(0).Y, 50);

  // Sizing by keyboard moves the bottom-right corner in client pixels.
  v->SetSelectionLockAspectRatio(-1);
  v->Select(10, 10, 50, 30, iespReplace);
  // The last argument turns the move into a resize: the corner goes from (50, 30) to (55, 34) and
  // the mask then ends at column 54.
  v->MoveSelection(5, 4, true);
  EXPECT_EQ(v->GetPolySel(2), (TPoint{55, 34}));
  EXPECT_EQ(v->SelectionMask()->X2(), 54);
}

TEST(SelectionOps, GripsUnderThePointer) {
  auto v = WhiteSelectionView();
  v->SetSelectionBase(iesbClientArea);
  // The client position of bitmap pixel (0, 0). Adding it to the offsets keeps the cases valid
  // wherever the view places the image in its window.
  const int32_t ox = v->XBmp2Scr(0, true), oy = v->YBmp2Scr(0, true);
  v->Select(ox + 10, oy + 10, ox + 60, oy + 70, iespReplace);
  struct Case {
    int32_t x, y;
    TIEGrip grip;
  } cases[] = {
      {15, 5, ieTopLeft},     // the grip's box is inclusive
      {16, 10, ieTopSide},    // on the top side
      {7, 40, ieNone},        // 3 pixels off the left side
      {8, 40, ieLeftSide},    // 2 pixels off
      {60, 70, ieBottomRight},
      {35, 40, ieNone},
  };
  for (const Case& c : cases) EXPECT_EQ(v->GetGripAt(ox + c.x, oy + c.y), c.grip) << c.x << "," << c.y;
  // Adding to the selection never grabs a grip.
  EXPECT_EQ(v->SelectionGripAt(ox + 15, oy + 5, TShiftState{ssShift}), ieNone);
  EXPECT_EQ(v->SelectionGripAt(ox + 15, oy + 5, TShiftState{}), ieTopLeft);
}

TEST(SelectionOps, MouseDragsAGripAndArrowsMoveTheSelection) {
  auto v = WhiteSelectionView();
  v->SetMouseInteractGeneral({miSelect});
  v->SetSelectionBase(iesbClientArea);
  const int32_t ox = v->XBmp2Scr(0, true), oy = v->YBmp2Scr(0, true);
  v->Select(ox + 10, oy + 10, ox + 50, oy + 30, iespReplace);
  v->DoMouseDown(mbLeft, {ssLeft}, ox + 50, oy + 30);
  EXPECT_EQ(v->SelectResizing(), ieBottomRight);
  v->DoMouseMove({ssLeft}, ox + 70, oy + 40);
  v->DoMouseUp(mbLeft, {}, ox + 70, oy + 40);
  EXPECT_EQ(v->SelectResizing(), ieNone);
  EXPECT_EQ(v->GetPolySel(2), (TPoint{71, 41}));  // right and bottom are exclusive
  EXPECT_TRUE(IsSelected(*v, 70, 40));

  v->SetSelectionBase(iesbBitmap);
  // With Shift an arrow key moves the selection by 10 pixels: the left edge goes from 10 to 20,
  // and column 19 has to be free again.
  v->ProcessArrowKey(VK_RIGHT, TShiftState{ssShift});
  EXPECT_EQ(v->GetPolySel(0), (TPoint{20, 10}));
  EXPECT_TRUE(IsSelected(*v, 20, 10));
  EXPECT_FALSE(IsSelected(*v, 19, 10));
}

TEST(SelectionOps, PolygonToolAddsPressedPoints) {
  auto v = WhiteSelectionView();
  v->SetMouseInteractGeneral({miSelectPolygon});
  const int32_t ox = v->XBmp2Scr(0, true), oy = v->YBmp2Scr(0, true);
  // There is no release: the press alone must add the point and count as a selection.
  v->DoMouseDown(mbLeft, {ssLeft}, ox + 10, oy + 20);
  EXPECT_TRUE(v->Selected());
  EXPECT_EQ(v->GetPolySel(0), (TPoint{10, 20}));
}

TEST(SelectionOps, FeatheringSoftensTheEdgeWithinItsReach) {
  auto v = WhiteSelectionView();
  v->Select(30, 30, 60, 60, iespReplace);
  // A width of 0 does nothing, so the mask keeps its single bit; a real feathering needs 8 bits
  // for the values in between.
  v->MakeSelectionFeather(0);
  EXPECT_EQ(v->SelectionMaskDepth(), 1);

  v->MakeSelectionFeather(2);
  EXPECT_EQ(v->SelectionMaskDepth(), 8);
  EXPECT_EQ(v->SelectionIntensity(), 255);
  // An outline cannot express a soft edge, so the polygons are dropped and the mask alone carries
  // the selection.
  EXPECT_TRUE(v->VectorizedSelection()->IsEmpty());
  TIEMask& m = *v->SelectionMask();
  EXPECT_EQ(m.GetPixel(45, 45), 255);
  const int32_t edge = m.GetPixel(30, 45);
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
  EXPECT_GT(m.GetPixel(28, 45), 0);  // softened outside the old border
  EXPECT_EQ(m.GetPixel(19, 45), 0);  // beyond 10 pixels nothing changes
  // The hard selection covers 30..59, so a reach of 10 pixels limits the mask to 30 - 10 = 20 on
  // the left and 59 + 10 = 69 on the right.
  EXPECT_GE(m.X1(), 20);
  EXPECT_LE(m.X2(), 69);
}

TEST(SelectionOps, MaskDepthTakesOnlyOneOrEightBits) {
  auto v = WhiteSelectionView();
  v->Select(10, 10, 20, 20, iespReplace);
  // A depth other than 1 or 8 is ignored, and the depth in use stays.
  v->SetSelectionMaskDepth(4);
  EXPECT_EQ(v->SelectionMaskDepth(), 1);
  v->SetSelectionMaskDepth(8);
  EXPECT_EQ(v->SelectionMaskDepth(), 8);
  // Pixels already selected take the full 8-bit value when the depth changes; keeping the old 1
  // would make them almost unselected.
  EXPECT_EQ(v->SelectionMask()->GetPixel(15, 15), 255);
  EXPECT_TRUE(v->IsPointInsideSelection(15, 15));
  EXPECT_FALSE(v->IsPointInsideSelection(25, 15));
}

TEST(SelectionOps, ANavigatorShowsTheVisibleArea) {
  auto main = viewtest::ShownView(100, 100);
  main->IEBitmap()->Allocate(400, 400, ie24RGB);
  main->Update();
  auto nav = viewtest::ShownView(100, 100);
  nav->IEBitmap()->Allocate(100, 100, ie24RGB);
  nav->Update();
  main->SetNavigator(nav.get(), TIENavigatorOptions{});
  // At 100 percent one client pixel is one bitmap pixel, so the scroll position can be compared
  // directly with the navigator's rectangle: a view at (200, 100) puts its corner there.
  main->SetZoom(100);
  main->SetViewXY(0, 0);
  main->SyncNavigator();
  // The navigator shows the same picture: its rectangle is the part of it in sight.
  EXPECT_TRUE(nav->Selected());
  EXPECT_EQ((TRect{nav->SelX1(), nav->SelY1(), nav->SelX2(), nav->SelY2()}),
            (TRect{0, 0, main->XScr2Bmp(main->OffX() + main->ExtentX()),
                   main->YScr2Bmp(main->OffY() + main->ExtentY())}));
  main->SetViewXY(200, 100);
  main->SyncNavigator();
  EXPECT_EQ(nav->SelX1(), 200);
  EXPECT_EQ(nav->SelY1(), 100);
  EXPECT_EQ(nav->SelX2() - nav->SelX1(), main->ExtentX());
  // nav is declared after main and is therefore destroyed first, so main lets go of it while both
  // still exist.
  main->SetNavigator(nullptr, TIENavigatorOptions{});
}

TEST(SelectionOps, RightClickInsideTheSelectionOffersItsMenu) {
  auto v = WhiteSelectionView(100, 100);
  v->SetPopupMenus(TIEViewModes{ievEditing, ievSelection});
  v->SetSelectionBase(iesbClientArea);
  const int32_t ox = v->XBmp2Scr(0, true), oy = v->YBmp2Scr(0, true);
  v->SelectEllipse(ox + 50, oy + 50, 40, 40, iespReplace);
  struct Case {
    int32_t x, y, menu;
  } cases[] = {{50, 50, ievSelection}, {32, 32, ievEditing}, {90, 90, ievEditing}};
  // The point (32, 32) decides the test: it is inside the ellipse's bounding box, 30..70, but
  // about 25 pixels from a centre with radius 20. The menu must follow the shape and not the box.
  for (const Case& c : cases) {
    bool handled = false;
    v->DoContextPopup(TPoint{ox + c.x, oy + c.y}, handled);
    EXPECT_EQ(v->PopupMenu().Id, 11000 + c.menu) << c.x << "," << c.y;
  }
}

TEST(SelectionOps, AntialiasingAndCustomMasks) {
  auto v = WhiteSelectionView();
  v->SelectEllipse(50, 40, 41, 41, iespReplace);
  v->MakeSelectionAntiAliased(rfLanczos3);
  EXPECT_EQ(v->SelectionMaskDepth(), 8);
  TIEMask& m = *v->SelectionMask();
  EXPECT_EQ(m.GetPixel(50, 40), 255);
  int32_t soft = 0;
  // Counts the partly selected pixels of the middle row on its way in from the left. The hard edge
  // lies near x = 50 - 20 = 30, so the range 25..49 crosses it.
  for (int32_t x = 25; x < 50; ++x) soft += m.GetPixel(x, 40) > 0 && m.GetPixel(x, 40) < 255;
  EXPECT_GT(soft, 0);  // the stepped border became a ramp

  v->Deselect();
  v->SelectionMask()->SetRectangle(5, 5, 9, 9, 255);
  // The pixels were drawn straight into the mask, which alone does not make a selection; this call
  // adopts them. Columns 5..9 then give SelX2 as 10, one past the last.
  v->SelectCustom();
  EXPECT_TRUE(v->Selected());
  EXPECT_EQ(v->SelX1(), 5);
  EXPECT_EQ(v->SelX2(), 10);
}

TEST(SelectionOps, OptionsReachThePolygons) {
  auto v = WhiteSelectionView();
  v->SetSelectionBase(iesbClientArea);
  const int32_t ox = v->XBmp2Scr(0, true), oy = v->YBmp2Scr(0, true);
  v->Select(ox + 10, oy + 10, ox + 50, oy + 30, iespReplace);
  // The options are set after the rectangle exists, so they must reach the polygons already there.
  // What the new set does not name is switched off, hence neither animation nor sizing.
  v->SetSelectionOptions(TIESelectionOptions{iesoShowCenter});
  const TIEVectorizedSelection& vs = *v->VectorizedSelection();
  EXPECT_FALSE(vs.Animated);
  EXPECT_FALSE(vs.Sizeable);
  EXPECT_TRUE(vs.ShowCenter);
  EXPECT_EQ(v->GetGripAt(ox + 10, oy + 10), ieNone);  // not sizeable: no grips
}

}  // namespace
