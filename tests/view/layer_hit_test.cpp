// What lies under a point of the view: layer grips, boxes and points; and the layer lookups by
// selection, name, group, hint and link.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"
#include "view_test_support.h"

namespace {

// A frameless 400 x 300 view at 100 % over a bitmap of the same size: client and bitmap
// coordinates agree. Layer 1 has the box (100, 100)-(200, 150), grips of size 5.
std::unique_ptr<TVevozAdView> BoxView(TIELayerKind Kind = ielkShape) {
  auto v = viewtest::ShownView(400, 300, false);
  v->IEBitmap()->Allocate(400, 300, ie24RGB);
  v->Update();
  TIEGripStyle g = v->GetLayersGripStyle();
  g.Size = 5;
  v->SetLayersGripStyle(g);
  v->LayersAdd(Kind, 100, 100, 100, 50);
  v->PaintInvalid();
  return v;
}

TEST(LayerHits, GripRectanglesOfTheBoxAndItsHandle) {
  auto v = BoxView();
  ASSERT_EQ(v->GetLayer(1)->ClientAreaBox(), Rect(100, 100, 200, 150));
  const auto r = v->GetLayerGripRects(1);
  EXPECT_EQ(r[0], Rect(95, 95, 105, 105));   // top-left
  EXPECT_EQ(r[5], Rect(195, 120, 205, 130)); // right side
  EXPECT_EQ(r[9], Rect(140, 60, 160, 80));   // rotation handle, 30 above the top middle
}

TEST(LayerHits, LayerGripAtFollowsTheModes) {
  const TRect centre = BoxView()->GetLayerGripRects(1)[8];
  const int32_t cx = (centre.Left + centre.Right) / 2, cy = (centre.Top + centre.Bottom) / 2;
  const struct {
    TIEMouseInteractLayers Modes;
    int32_t X, Y;
    TIEGrip Expected;
  } cases[] = {
      {{mlResizeLayers}, 100, 100, ieTopLeft},      {{mlResizeLayers}, 205, 130, ieRightSide},
      {{mlResizeLayers}, 206, 130, ieNone},         {{mlRotateLayers}, 150, 70, ieRotate},
      {{mlResizeLayers}, 150, 70, ieNone}, // the handle counts only while rotating
      {{mlRotateLayers}, cx, cy, ieRotationCenter}, {{mlMoveLayers, mlRotateLayers}, cx, cy, ieNone},
  };
  for (const auto& c : cases) {
    auto v = BoxView();
    v->SetMouseInteractLayers(c.Modes);
    v->SetLayersCurrent(1);
    EXPECT_EQ(v->LayerGripAt(c.X, c.Y), c.Expected) << c.X << "," << c.Y;
  }
}

TEST(LayerHits, ANarrowLayerHasNoRotationHandle) {
  auto v = BoxView();
  v->LayersAdd(ielkShape, 300, 100, 8, 50);
  v->SetMouseInteractLayers({mlRotateLayers});
  const auto r = v->GetLayerGripRects(2);
  EXPECT_EQ(r[9].Left, -1);
  EXPECT_EQ(r[9].Right, -1);
  EXPECT_EQ(v->LayerGripAt(304, 70), ieNone);
}

TEST(LayerHits, SideBandsOfTheCurrentBox) {
  auto v = BoxView();
  v->SetLayersCurrent(1);
  EXPECT_EQ(v->LayerSideAt(150, 101), ieTopSide);
  EXPECT_EQ(v->LayerSideAt(199, 125), ieRightSide);
  EXPECT_EQ(v->LayerSideAt(101, 125), ieLeftSide);
  EXPECT_EQ(v->LayerSideAt(150, 149), ieBottomSide);
  EXPECT_EQ(v->LayerSideAt(150, 125), ieNone);
}

TEST(LayerHits, FindGripOfAnySelLayerFindsOtherSelectedLayersButNeverTheBackground) {
  auto v = BoxView();
  v->LayersAdd(ielkShape, 250, 200, 100, 50); // layer 2
  v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
  for (int32_t i = 0; i < 3; ++i)
    v->GetLayer(i)->SetIE_SelectedEx(i > 0);
  v->SetLayersCurrent(1);
  int32_t idx = -5;
  EXPECT_EQ(v->FindGripOfAnySelLayer(100, 100, idx, false), ieTopLeft);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(v->FindGripOfAnySelLayer(350, 250, idx, false), ieBottomRight);
  EXPECT_EQ(idx, 2);
  // The background's corner (0, 0) is never offered, even selected and unlocked.
  v->GetLayer(0)->SetIE_SelectedEx(true);
  v->GetLayer(0)->SetLocked(false);
  EXPECT_EQ(v->FindGripOfAnySelLayer(0, 0, idx, false), ieNone);
  EXPECT_EQ(idx, -1);
  // Without multiple selection only the current layer counts.
  TIELayerOptions o = v->LayerOptions();
  o.Exclude(loAllowMultiSelect);
  v->SetLayerOptions(o);
  EXPECT_EQ(v->FindGripOfAnySelLayer(350, 250, idx, false), ieNone);
  EXPECT_EQ(idx, 1);
}

TEST(LayerHits, NearestGripAndBoxTests) {
  auto v = BoxView();
  TIEGrip g = ieNone;
  EXPECT_DOUBLE_EQ(v->NearestLayerGrip(1, 203, 104, g), 5.0);
  EXPECT_EQ(g, ieTopRight);
  EXPECT_DOUBLE_EQ(v->NearestLayerGrip(-1, 0, 0, g), 2147483647.0);
  EXPECT_EQ(g, ieNone);
  EXPECT_TRUE(v->PointOverLayerBox(205, 100, 1, 5));
  EXPECT_FALSE(v->PointOverLayerBox(206, 100, 1, 5));
  EXPECT_FALSE(v->PointOverLayerBox(150, 120, -1, 0));
  v->GetLayer(1)->SetVisible(false);
  EXPECT_FALSE(v->PointOverLayerBox(150, 120, 1, 0));
}

// FindLayerAt over a grid of client points, top-left first.
std::vector<int32_t> LayersUnderGrid(TVevozAdView& v) {
  std::vector<int32_t> found;
  for (int32_t y = 3; y < 300; y += 6)
    for (int32_t x = 3; x < 400; x += 6) found.push_back(v.FindLayerAt(x, y, false, true));
  return found;
}

// A view not painted yet finds the layers where its first paint shows them: at any zoom and
// scroll, for an image layer turned or not and for a shape layer. A layer moved after a paint is
// found where it is now, and so are the layers after a merged picture was drawn (at 100 %) while
// the view shows another zoom.
TEST(LayerHits, FindLayerAtNeedsNoPaint) {
  struct TCase {
    const char* Name;
    double Zoom;
    int32_t ViewX, ViewY;
    double Rotate;
  };
  const TCase cases[] = {
      {"100 %", 100, 0, 0, 0},
      {"200 %, scrolled", 200, 60, 40, 0},
      {"50 %", 50, 0, 0, 0},
      {"turned image layer", 100, 0, 0, 30},
      {"turned image layer at 200 %, scrolled", 200, 30, 20, 90},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto make = [&c] {
      auto v = viewtest::ShownView(400, 300, false);
      v->IEBitmap()->Allocate(300, 200, ie24RGB);
      auto top = std::make_unique<TIEBitmap>(100, 50, ie24RGB);
      v->LayersAdd(top.get(), 100, 60, true);
      v->GetLayer(1)->SetRotate(c.Rotate);
      v->LayersAdd(ielkShape, 20, 120, 60, 40);
      v->SetZoom(c.Zoom);
      v->SetViewXY(c.ViewX, c.ViewY);
      return v;
    };
    auto fresh = make(), painted = make();
    painted->PaintInvalid();
    const std::vector<int32_t> shown = LayersUnderGrid(*painted);
    for (int32_t layer : {0, 1, 2}) ASSERT_NE(std::count(shown.begin(), shown.end(), layer), 0) << layer;
    EXPECT_EQ(LayersUnderGrid(*fresh), shown);

    // Moved by code after the paint.
    for (TVevozAdView* v : {fresh.get(), painted.get()}) v->GetLayer(1)->SetPosXD(150);
    const std::vector<int32_t> moved = LayersUnderGrid(*fresh);
    EXPECT_EQ(LayersUnderGrid(*painted), moved);
    painted->PaintInvalid();
    EXPECT_EQ(LayersUnderGrid(*painted), moved);

    // The merged picture is drawn at 100 %; the view shows c.Zoom.
    TIEBitmap merged;
    painted->LayersDrawTo(&merged, true);
    EXPECT_EQ(LayersUnderGrid(*painted), moved);

    // Zoomed and scrolled after a paint, before the next one.
    painted->PaintInvalid();
    painted->SetZoom(c.Zoom * 1.5);
    painted->SetViewXY(c.ViewX + 10, c.ViewY + 5);
    const std::vector<int32_t> zoomed = LayersUnderGrid(*painted);
    EXPECT_NE(zoomed, moved);
    painted->PaintInvalid();
    EXPECT_EQ(LayersUnderGrid(*painted), zoomed);
  }
}

// The layer tool of a view that has not drawn yet takes the layer under the press: a drag on the
// upper of two overlapping layers moves it alone, and the view's Undo and Redo take the move back
// and forth with every layer as it was.
TEST(LayerHits, ADragBeforeTheFirstPaintMovesTheLayerUnderIt) {
  IEResetInputState();
  auto v = viewtest::ShownView(400, 300, false);
  v->IEBitmap()->Allocate(300, 200, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(5);
  for (const TRect r : {Rect(20, 20, 120, 100), Rect(80, 60, 180, 140)}) {
    TIEBitmap b(r.Width(), r.Height(), ie24RGB);
    b.Fill(double(r.Left == 20 ? clRed : clBlue));
    v->LayersAdd(&b, r.Left, r.Top, true);
  }
  v->SetLayersCurrent(0);
  v->SetMouseInteractLayers(TIEMouseInteractLayers{mlMoveLayers});
  v->SetZoom(150);
  ASSERT_FALSE(v->GetLayer(2)->IE_BoxPainted);
  struct TLayer {
    int32_t X, Y;
    std::vector<uint8_t> Pixels;
    bool operator==(const TLayer&) const = default;
  };
  const auto layers = [&v] {
    std::vector<TLayer> all;
    for (int32_t i = 0; i < v->LayersCount(); ++i)
      all.push_back({v->GetLayer(i)->PosX(), v->GetLayer(i)->PosY(), pixtest::PixelBytes(*v->GetLayer(i)->GetBitmap())});
    return all;
  };
  const std::vector<TLayer> before = layers();
  // (100, 80) lies in both layers: the upper one is taken.
  const auto at = [&v](int32_t x, int32_t y) { return TPoint{v->XBmp2Scr(x), v->YBmp2Scr(y)}; };
  const TPoint from = at(100, 80), to = at(130, 100);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, from.X, from.Y);
  v->DoMouseMove(TShiftState{ssLeft}, (from.X + to.X) / 2, (from.Y + to.Y) / 2);
  v->DoMouseMove(TShiftState{ssLeft}, to.X, to.Y);
  v->DoMouseUp(mbLeft, {}, to.X, to.Y);
  EXPECT_EQ(v->LayersCurrent(), 2);
  std::vector<TLayer> after = before;
  after[2].X = 110;
  after[2].Y = 80;
  EXPECT_TRUE(layers() == after) << v->GetLayer(2)->PosX() << ", " << v->GetLayer(2)->PosY();
  const struct {
    const char* Name;
    int32_t Command;
    const std::vector<TLayer>& State;
  } steps[] = {{"undone", iecmdUndo, before}, {"redone", iecmdRedo, after}, {"undone again", iecmdUndo, before}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    ASSERT_TRUE(v->MenuCommandEnabled(s.Command));
    v->ExecuteMenuCommand(s.Command);
    EXPECT_EQ(v->LayersCount(), 3);
    EXPECT_TRUE(layers() == s.State);
  }
}

TEST(LayerLookup, GroupingNumbersFromAThousandOn) {
  auto v = BoxView();
  v->LayersAdd(ielkShape, 0, 0, 10, 10);
  v->LayersGroup(false);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(v->GetLayer(i)->GroupIndex(), 1000);
  v->GetLayer(2)->SetGroupIndex(1003);
  for (int32_t i = 0; i < 3; ++i)
    v->GetLayer(i)->SetIE_SelectedEx(i == 1);
  v->LayersGroup(true);
  EXPECT_EQ(v->GetLayer(1)->GroupIndex(), 1004);
  EXPECT_EQ(v->GetLayer(0)->GroupIndex(), 1000);
  v->LayersUngroup(true);
  EXPECT_EQ(v->GetLayer(1)->GroupIndex(), 0);
  EXPECT_EQ(v->GetLayer(2)->GroupIndex(), 1003);
  v->LayersUngroup(false);
  EXPECT_EQ(v->GetLayer(2)->GroupIndex(), 0);
}

TEST(LayerLookup, GroupingSavesUndoOnlyWhenCodeChangesAreUndone) {
  auto v = BoxView();
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(10);
  const int32_t before = v->Proc()->UndoCount();
  v->LayersGroup(false);
  EXPECT_EQ(v->Proc()->UndoCount(), before);
  TIELayerOptions o = v->LayerOptions();
  o.Include(loAutoUndoChangesByCode);
  v->SetLayerOptions(o);
  v->LayersGroup(false);
  v->LayersUngroup(false);
  ASSERT_EQ(v->Proc()->UndoCount(), before + 2);
  EXPECT_EQ(v->Proc()->GetUndoCaptions(0), "Ungroup Layers");
  EXPECT_EQ(v->Proc()->GetUndoCaptions(1), "Group Layers");
}

TEST(LayerLookup, NamesAndTheFirstSelectedLayer) {
  auto v = BoxView();
  v->LayersAdd(ielkShape, 0, 0, 10, 10);
  v->LayersAdd(ielkShape, 0, 0, 10, 10);
  v->GetLayer(1)->SetName("Sky");
  v->GetLayer(2)->SetName("sky");
  v->GetLayer(3)->SetName("Sky");
  const struct {
    const char* Name;
    bool MatchCase;
    int32_t Expected;
  } cases[] = {{"Sky", true, 1}, {"sky", true, 2}, {"SKY", false, 1}, {"SKY", true, -1}, {"", true, 0}};
  // Layer 0 has no name of its own.
  v->GetLayer(0)->SetName("");
  for (const auto& c : cases)
    EXPECT_EQ(v->LayersNameToIndex(c.Name, c.MatchCase), c.Expected) << c.Name;

  v->LayersDeselectAll(false);
  v->SetLayersCurrent(3);
  v->GetLayer(3)->SetIE_SelectedEx(false);
  EXPECT_EQ(v->FirstSelectedLayer(), v->GetLayer(3)); // nothing selected: the current one
  v->GetLayer(2)->SetIE_SelectedEx(true);
  v->GetLayer(1)->SetIE_SelectedEx(true);
  EXPECT_EQ(v->FirstSelectedLayer(), v->GetLayer(1)); // the lowest selected
  v->GetLayer(3)->SetIE_SelectedEx(true);
  EXPECT_EQ(v->FirstSelectedLayer(), v->GetLayer(3)); // the current one when selected
  EXPECT_TRUE(v->LayersMultiSelectEnabled());
}

TEST(LayerLookup, LinksAndHintsOnlyWhileViewing) {
  auto v = BoxView();
  v->SetMouseInteractGeneral({miZoom, miScroll});
  EXPECT_EQ(v->FindLayerLinkAt(150, 120, false), -1); // no URL
  EXPECT_EQ(v->FindLayerLinkAt(390, 290, true), -2);  // not clickable without a handler
  v->OnClickLink = [](TObject*, const std::string&) {};
  EXPECT_EQ(v->FindLayerLinkAt(150, 120, true), -1);
  v->GetLayer(1)->SetURL("https://example.org/");
  v->GetLayer(1)->SetHint("a shape");
  EXPECT_EQ(v->FindLayerLinkAt(150, 120, true), 1);
  EXPECT_EQ(v->FindLayerHintAt(150, 120), "a shape");
  v->SetMouseInteractGeneral({miSelect});
  EXPECT_EQ(v->FindLayerLinkAt(150, 120, true), -2);
  EXPECT_EQ(v->FindLayerLinkAt(150, 120, false), 1);
  EXPECT_EQ(v->FindLayerHintAt(150, 120), "");
}

TEST(LayerLookup, OptionsKeptInOtherSets) {
  auto v = BoxView();
  v->SetAutoFixRotationBorders(false);
  EXPECT_FALSE(v->LayerOptions().Contains(loAutoFixBorders));
  v->SetAutoFixRotationBorders(true);
  EXPECT_TRUE(v->AutoFixRotationBorders());
  v->SetForceALTkey(true);
  EXPECT_TRUE(v->ShiftKeyLock().Contains(iessAlt_MaintainAR));
  v->SetForceALTkey(false);
  EXPECT_FALSE(v->ForceALTkey());
  EXPECT_FALSE(v->LayersRotationAntialias());
  v->SetLayersRotationAntialias(true);
  EXPECT_TRUE(v->LayersRotationAntialias());
  EXPECT_EQ(v->LayersRotationFilter(), ierBicubic);
  v->SetLayersRotationFilter(ierBilinear);
  EXPECT_TRUE(v->LayersRotationAntialias());
}

} // namespace

namespace {

TEST(LayerLookup, PointsAndSegmentsOfALineLayer) {
  auto v = BoxView(ielkLine);
  v->LayersAdd(ielkShape, 0, 0, 50, 50); // above, elsewhere
  v->PaintInvalid();
  int32_t found = -9, point = -9, before = -9;
  // Each end of the line is a point; somewhere between them is its only segment.
  int32_t ends = 0;
  for (const TPoint p : {Point(100, 100), Point(200, 150), Point(100, 150), Point(200, 100)}) {
    v->FindLayerPointAt(p.X, p.Y, -3, found, point, false, before, false);
    if (found == 1) {
      EXPECT_GE(point, 0);
      EXPECT_EQ(before, -1);
      ++ends;
    }
  }
  EXPECT_EQ(ends, 2);
  v->FindLayerPointAt(150, 125, 1, found, point, true, before, false);
  const bool throughMiddle = found == 1;
  if (throughMiddle) {
    EXPECT_EQ(point, -1);
    EXPECT_EQ(before, 0);
  }
  // Without segments a point between the ends is no hit; with the box test it is.
  v->FindLayerPointAt(150, 140, 1, found, point, false, before, false);
  EXPECT_EQ(found, -1);
  v->FindLayerPointAt(150, 140, 1, found, point, false, before, true);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(point, -1);
  // Outside the box widened by the tolerance, locked, or another kind: nothing.
  v->FindLayerPointAt(250, 125, 1, found, point, true, before, true);
  EXPECT_EQ(found, -1);
  v->FindLayerPointAt(10, 10, 2, found, point, true, before, true);
  EXPECT_EQ(found, -1);
  v->GetLayer(1)->SetLocked(true);
  v->FindLayerPointAt(150, 140, 1, found, point, true, before, true);
  EXPECT_EQ(found, -1);
  // A removed index asks nothing.
  v->FindLayerPointAt(150, 140, 7, found, point, true, before, true);
  EXPECT_EQ(found, -1);
}

TEST(LayerLookup, UIRotateValueAndTurnedImages) {
  auto v = BoxView(ielkAngle);
  v->LayersAdd(ielkImage, 10, 10, 40, 40);
  TIELayer* angle = v->GetLayer(1);
  TIELayer* image = v->GetLayer(2);
  image->SetRotate(30);
  EXPECT_DOUBLE_EQ(image->GetUIRotateValue(false), 30);
  EXPECT_DOUBLE_EQ(image->GetUIRotateValue(true), 30);
  auto* arms = static_cast<TIEAngleLayer*>(angle);
  arms->SetStartAngle(20);
  arms->SetEndAngle(75);
  EXPECT_DOUBLE_EQ(angle->GetUIRotateValue(false), arms->EndAngle());
  EXPECT_DOUBLE_EQ(angle->GetUIRotateValue(true), arms->StartAngle());
  EXPECT_NE(arms->EndAngle(), arms->StartAngle());
  v->Update();
  v->PaintInvalid();
  EXPECT_TRUE(image->ImageDrawingIsRotated());
  EXPECT_FALSE(angle->ImageDrawingIsRotated());
  image->SetRotate(0);
  v->Update();
  v->PaintInvalid();
  EXPECT_FALSE(image->ImageDrawingIsRotated());
}

} // namespace
