// Layers under the mouse: moving, snapping, Ctrl-drag copies, deselecting on empty space,
// turning by the handle with and without Shift, resizing with and without the aspect, keeping
// inside the background, undo entries and what a press is doing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A 200 x 100 background with a 40 x 20 shape layer at (50, 30), current and selected, in a
// view that moves, resizes and turns layers; the pointer works in bitmap pixels (100 % zoom).
struct Fixture {
  std::unique_ptr<TVevozAdView> v;
  int32_t layer = 0;
  // Events in the order they arrived, so a test can count how often a drag reported each kind.
  std::vector<TIELayerEvent> events;
  // The hint box's text at the last layer event (the release clears it).
  std::string hint;
  explicit Fixture(TIELayerOptions Options = TIELayerOptions{loAllowMultiSelect, loAutoUndoChangesByUser,
                                                              loShowRotationGrip, loCtrlClickToCopy}) {
    // The process-wide input state is reset before the view exists, so each fixture starts from
    // the same state.
    IEResetInputState();
    v = viewtest::ShownView(300, 200);
    v->IEBitmap()->Allocate(200, 100, ie24RGB);
    v->IEBitmap()->Fill(double(clWhite));
    v->SetLayerOptions(Options);
    layer = v->LayersAdd(ielkShape, 50, 30, 40, 20);
    v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers, mlRotateLayers});
    v->Proc()->SetAutoUndo(true);
    // Set after the layer is added, so the list starts without the events of adding it. The
    // handler keeps a pointer to this fixture, which must therefore stay where it was built.
    v->OnLayerNotifyEx = [this](TObject*, int32_t, TIELayerEvent e) {
      events.push_back(e);
      hint = v->InteractionHint();
    };
    v->PaintInvalid();
  }
  // Without an index this is the fixture's own layer; 0 gives the background.
  TIELayer* L(int32_t i = -1) const { return v->GetLayer(i < 0 ? layer : i); }
  // Turns a bitmap column into a client one. The mouse calls take client pixels, while layer
  // positions are in bitmap pixels.
  int32_t X(int32_t bx) const { return v->XBmp2Scr(bx); }
  int32_t Y(int32_t by) const { return v->YBmp2Scr(by); }
  // A drag in client pixels, in steps of at most 3 pixels.
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TShiftState s = {}) {
    v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x0, y0);
    // At least one move is sent, so a drag of no length still goes through press, move and
    // release. A drag by (23, -11) gives n = 7.
    const int32_t n = std::max({std::abs(x1 - x0) / 3, std::abs(y1 - y0) / 3, 1});
    // Multiplying before dividing makes the last step land exactly on the end point. For 23 pixels
    // in 7 steps the offsets are 3, 6, 9, 13, 16, 19, 23.
    for (int32_t k = 1; k <= n; ++k) v->DoMouseMove(s + TShiftState{ssLeft}, x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n);
    // The left button is absent from the state here, since it is already up when the release is
    // reported.
    v->DoMouseUp(mbLeft, s, x1, y1);
    v->PaintInvalid();
  }
  TPoint GripCentre(TIEGrip g) {
    // The grip values count from 1 and the rectangles from 0, hence the subtraction.
    const TRect r = v->GetLayerGripRects(layer)[size_t(g) - 1];
    return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  int32_t Count(TIELayerEvent e) const { return int32_t(std::count(events.begin(), events.end(), e)); }
};

TEST(LayerMouse, ADragMovesTheLayerByTheDragWithOneUndoEntry) {
  Fixture f;
  const int32_t undo = f.v->Proc()->UndoCount();
  // The press lies 10 pixels inside the layer on both axes. The layer moves by the difference (23,
  // -11) rather than jumping to the pointer: 50 + 23 = 73 and 30 - 11 = 19.
  f.Drag(f.X(60), f.Y(40), f.X(83), f.Y(29));
  EXPECT_EQ(f.L()->PosX(), 73);
  EXPECT_EQ(f.L()->PosY(), 19);
  // Several moves were sent, yet the whole drag must be undone in one step.
  EXPECT_EQ(f.v->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(f.Count(ielBeginMoving), 1);
  EXPECT_GT(f.Count(ielMoving), 1);
  EXPECT_EQ(f.Count(ielMoved), 1);
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  // The release empties the hint, so the text is checked through the copy taken at the last event.
  EXPECT_EQ(f.hint, "X:73  Y:19");
  EXPECT_EQ(f.v->InteractionHint(), "");
}

TEST(LayerMouse, SnappingPutsTheLayerOnTheGrid) {
  struct Case {
    int32_t dist;
    // The free drag would end at (73, 19). A distance of 10 pulls it to (70, 20), while with 5 the
    // layer stays where the drag put it.
    int32_t x, y;
  } cases[] = {{10, 70, 20}, {5, 73, 19}};
  for (const Case& c : cases) {
    Fixture f(TIELayerOptions{loAllowMultiSelect, loSnapToPos});
    f.v->SetLayersSnapDist(c.dist);
    f.Drag(f.X(60), f.Y(40), f.X(83), f.Y(29));
    EXPECT_EQ(f.L()->PosX(), c.x) << c.dist;
    EXPECT_EQ(f.L()->PosY(), c.y) << c.dist;
  }
}

TEST(LayerMouse, CtrlDragDragsACopyThatStarted10PixelsOff) {
  Fixture f;
  // The copy starts at (60, 40), 10 pixels right of and below the original, and the drag adds 10
  // to x, which gives (70, 40).
  f.Drag(f.X(60), f.Y(40), f.X(70), f.Y(40), {ssCtrl});
  // An assertion, because layer 2 is read below and exists only if the copy was made.
  ASSERT_EQ(f.v->LayersCount(), 3);
  EXPECT_EQ(f.L(1)->PosX(), 50);  // the original stays
  EXPECT_EQ(f.L(1)->PosY(), 30);
  EXPECT_EQ(f.L(2)->PosX(), 70);
  EXPECT_EQ(f.L(2)->PosY(), 40);
  EXPECT_EQ(f.L(2)->Width(), 40);
  EXPECT_EQ(f.v->LayersCurrent(), 2);
  // Without the option Ctrl drags the layer itself.
  Fixture g(TIELayerOptions{loAllowMultiSelect});
  g.Drag(g.X(60), g.Y(40), g.X(70), g.Y(40), {ssCtrl});
  EXPECT_EQ(g.v->LayersCount(), 2);
  EXPECT_EQ(g.L()->PosX(), 60);
}

TEST(LayerMouse, AClickOnEmptySpaceDeselectsUnlessShift) {
  for (bool shift : {false, true}) {
    Fixture f;
    // The background covers the point clicked below. If it could be selected, the press would fall
    // on a layer and not on empty space.
    f.v->GetLayer(0)->SetSelectable(false);
    ASSERT_TRUE(f.L()->Selected());
    const TShiftState s = shift ? TShiftState{ssShift} : TShiftState{};
    // A drag from a point to itself is a click. (150, 80) lies outside the layer, which ends at
    // (90, 50).
    f.Drag(f.X(150), f.Y(80), f.X(150), f.Y(80), s);
    EXPECT_EQ(f.L()->Selected(), shift);
  }
}

TEST(LayerMouse, TheHandleTurnsTheLayerAndShiftSnapsToTheStep) {
  struct Case {
    TShiftState shift;
    int32_t step;
    // Angles run counter-clockwise from straight up, and y grows downwards. (40, -40) is an eighth
    // of a turn clockwise, so 360 - 45 = 315. For (40, -35) the clockwise part is about 48.8
    // degrees, which leaves 311.2.
    double dx, dy;  // the pointer's end from the rotation centre
    double expected;
  } cases[] = {
      {{}, 45, 40, -40, 315},        // up and right: a quarter turn less an eighth, clockwise
      {{}, 45, -50, 0, 90},          // to the left: a quarter turn counter-clockwise
      {{ssShift}, 45, 40, -35, 311.2},  // the pointer says 311.2: a step of 45 or 30 near it
      {{ssShift}, 30, 40, -35, 311.2},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.v->SetLayersRotateStep(c.step);
    const TPoint h = f.GripCentre(ieRotate);
    // The middle of the 40 x 20 layer at (50, 30): 50 + 20 and 30 + 10.
    const TPoint centre = Point(f.X(70), f.Y(40));
    ASSERT_NE(h.X, 0);
    f.Drag(h.X, h.Y, centre.X + int32_t(c.dx), centre.Y + int32_t(c.dy), c.shift);
    const double r = f.L()->Rotate();
    if (c.shift.Contains(ssShift)) {
      // With Shift the angle must be a multiple of the step and less than one step from the
      // pointer's angle. Near 311.2 that allows 270 and 315 for 45, or 300 and 330 for 30.
      EXPECT_DOUBLE_EQ(std::fmod(r, c.step), 0) << c.step << " " << r;
      EXPECT_LT(std::abs(r - c.expected), c.step) << c.step << " " << r;
    } else {
      // Pointer positions are whole pixels, so the free angle gets a tolerance of 1.5 degrees.
      EXPECT_NEAR(r, c.expected, 1.5) << c.dx;
    }
    EXPECT_EQ(f.Count(ielRotated), 1);
  }
}

TEST(LayerMouse, CornerGripsKeepTheAspectByTheResizeRule) {
  struct Case {
    TIELayersResizeAspectRatio rule;
    TIEGrip grip;
    TShiftState shift;
    // The layer starts at 40 x 20, an aspect of 2:1. Pulled 20 pixels to the right it becomes 60
    // wide; the height follows to 30 where the aspect is kept and stays at 20 where it isn't. Alt
    // has no effect under iearDisabled, and a side grip changes the width alone even under
    // iearAlwaysOnCornerGrip.
    int32_t w, h;
  } cases[] = {
      {iearALTKey, ieBottomRight, {}, 60, 30},         {iearALTKey, ieBottomRight, {ssAlt}, 60, 30},
      {iearALTKey, ieBottomRight, {}, 60, 20},         {iearAlwaysOnCornerGrip, ieBottomRight, {}, 60, 30},
      {iearAlwaysOnCornerGrip, ieRightSide, {}, 60, 20}, {iearDisabled, ieBottomRight, {ssAlt}, 60, 20},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    Fixture f;
    f.v->SetLayersResizeAspectRatio(c.rule);
    const TPoint g = f.GripCentre(c.grip);
    // Case 0 ends on the aspect's own line; the others move right only.
    const int32_t dy = k == 0 ? 10 : 0;
    f.Drag(g.X, g.Y, g.X + 20, g.Y + dy, c.shift);
    EXPECT_EQ(f.L()->Width(), c.w) << k;
    EXPECT_EQ(f.L()->Height(), c.h) << k;
    EXPECT_EQ(f.L()->PosX(), 50) << k;  // the opposite edges stay
    EXPECT_EQ(f.L()->PosY(), 30) << k;
  }
}

TEST(LayerMouse, TheLeftGripKeepsTheRightEdge) {
  Fixture f;
  const TPoint g = f.GripCentre(ieLeftSide);
  f.Drag(g.X, g.Y, g.X - 10, g.Y);
  // The right edge stays at 50 + 40 = 90, so moving the left edge to 40 makes the layer 50 wide.
  EXPECT_EQ(f.L()->PosX(), 40);
  EXPECT_EQ(f.L()->Width(), 50);
}

TEST(LayerMouse, PreventOutOfBoundsStopsAtTheLeftEdge) {
  for (bool prevent : {false, true}) {
    Fixture f(prevent ? TIELayerOptions{loAllowMultiSelect, loPreventOutOfBounds} : TIELayerOptions{loAllowMultiSelect});
    // The pointer goes 60 pixels to the left. Unchecked, the layer ends at 50 - 60 = -10; with the
    // option it stops at the background's edge, 0.
    f.Drag(f.X(60), f.Y(40), f.X(0), f.Y(40));
    EXPECT_EQ(f.L()->PosX(), prevent ? 0 : -10);
  }
}

TEST(LayerMouse, WhatAPressIsDoing) {
  Fixture f;
  f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(60), f.Y(40));
  EXPECT_EQ(f.v->InteractionState(), ieisMovingLayer);
  // Each press is let go at the same point before the next one, so the layer keeps its place and
  // each state belongs to a single press.
  f.v->DoMouseUp(mbLeft, {}, f.X(60), f.Y(40));
  const TPoint h = f.GripCentre(ieRotate);
  f.v->DoMouseDown(mbLeft, {ssLeft}, h.X, h.Y);
  EXPECT_EQ(f.v->InteractionState(), ieisRotatingLayer);
  f.v->DoMouseUp(mbLeft, {}, h.X, h.Y);
  const TPoint g = f.GripCentre(ieBottomRight);
  f.v->DoMouseDown(mbLeft, {ssLeft}, g.X, g.Y);
  EXPECT_EQ(f.v->InteractionState(), ieisResizingLayer);
  f.v->DoMouseUp(mbLeft, {}, g.X, g.Y);
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
}

TEST(LayerMouse, ALayerRemovedDuringADragIsLetGo) {
  Fixture f;
  f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(60), f.Y(40));
  // The layer goes while the button is down. The next move must notice this and end the drag, and
  // the release after it must leave the background as the one remaining layer.
  f.v->LayersRemove(f.layer);
  f.v->DoMouseMove({ssLeft}, f.X(70), f.Y(45));
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  f.v->DoMouseUp(mbLeft, {}, f.X(70), f.Y(45));
  EXPECT_EQ(f.v->LayersCount(), 1);
}

}  // namespace

namespace {

TEST(LayerMouse, CursorsOverTheLayerItsGripsAndHandle) {
  Fixture f;
  const TPoint corner = f.GripCentre(ieBottomRight), side = f.GripCentre(ieRightSide), handle = f.GripCentre(ieRotate);
  struct Case {
    TPoint at;
    TCursor cursor;
  } cases[] = {{Point(f.X(60), f.Y(40)), 1790}, {corner, 1786}, {side, 1789}, {Point(f.X(150), f.Y(80)), crDefault}};
  for (const Case& c : cases) {
    // No button is held: the cursor follows from what lies under the pointer, and nothing is
    // dragged.
    f.v->DoMouseMove({}, c.at.X, c.at.Y);
    EXPECT_EQ(f.v->Cursor(), c.cursor) << c.at.X << "," << c.at.Y;
  }
  f.v->DoMouseMove({}, handle.X, handle.Y);
  // The handle's cursor is checked against a range, both ends included, not against one exact
  // value.
  EXPECT_GE(f.v->Cursor(), 1811);
  EXPECT_LE(f.v->Cursor(), 1814);
}

}  // namespace

namespace {

TEST(LayerMouse, TheRotationCentreFollowsTheDrag) {
  Fixture f;
  // The centre grip lies in the middle of the layer's body. With moving switched off, a press
  // there can't start a move of the layer itself.
  f.v->SetMouseInteractLayers({mlRotateLayers});
  f.v->PaintInvalid();
  const TPoint c = f.GripCentre(ieRotationCenter);
  f.v->DoMouseDown(mbLeft, {ssLeft}, c.X, c.Y);
  EXPECT_EQ(f.v->InteractionState(), ieisMovingLayerCenter);
  f.v->DoMouseMove({ssLeft}, f.X(60), f.Y(35));
  f.v->DoMouseUp(mbLeft, {}, f.X(60), f.Y(35));
  // The centre is stored as a fraction of the layer's size: (60 - 50) / 40 = 0.25 across and (35 -
  // 30) / 20 = 0.25 down. One pixel is worth 0.025 and 0.05, so the tolerances allow slightly more
  // than a pixel.
  EXPECT_NEAR(f.L()->RotateCenterX(), 10.0 / 40, 0.03);
  EXPECT_NEAR(f.L()->RotateCenterY(), 5.0 / 20, 0.06);
}

TEST(LayerMouse, ASelectionPressFirstPicksTheLayerUnderIt) {
  Fixture f;
  const int32_t second = f.v->LayersAdd(ielkShape, 120, 50, 30, 30);
  f.v->SetMouseInteractGeneral({miSelect});
  f.v->SetMouseInteractLayers({mlMoveLayers});
  f.v->PaintInvalid();
  // The layer added last is current, so the press on the first one has something to change.
  ASSERT_EQ(f.v->LayersCurrent(), second);
  f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(60), f.Y(40));
  EXPECT_EQ(f.v->LayersCurrent(), f.layer);
  f.v->DoMouseUp(mbLeft, {}, f.X(60), f.Y(40));
}

TEST(ViewMouse, BlackAndWhiteDragWidensTheRangeAndMovesItsCentre) {
  IEResetInputState();
  auto v = viewtest::ShownView(200, 150);
  v->IEBitmap()->Allocate(100, 80, ie24RGB);
  v->SetMouseInteractGeneral({miAdjustBlackWhite});
  int changes = 0;
  v->OnViewChange = [&](TObject*, int32_t) { ++changes; };
  struct Case {
    int32_t dx, dy;
    bool wider, brighter;
  } cases[] = {{40, 0, true, false}, {-40, 0, false, false}, {0, 30, false, true}};
  for (const Case& c : cases) {
    // Both values go back to 0 before each drag, so the cases don't add up.
    v->IEBitmap()->SetBlackValue(0);
    v->IEBitmap()->SetWhiteValue(0);
    v->DoMouseDown(mbLeft, {ssLeft}, 100, 70);
    v->DoMouseMove({ssLeft}, 100 + c.dx, 70 + c.dy);
    v->DoMouseUp(mbLeft, {}, 100 + c.dx, 70 + c.dy);
    const double b = v->IEBitmap()->BlackValue(), w = v->IEBitmap()->WhiteValue();
    // The limits lie just above the full 8-bit range, whose width is 255 and whose centre is
    // 127.5. A sideways drag may change the width and a downward one the centre, each without
    // passing the other's limit.
    EXPECT_EQ(w - b > 255.5, c.wider) << c.dx;
    EXPECT_EQ((b + w) / 2 > 128, c.brighter) << c.dy;
  }
  // One change is reported for each of the three drags.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(v->Cursor(), 1817);
}

TEST(LayerMouse, ADragOverEmptySpaceShowsItsBandUntilTheRelease) {
  Fixture f(TIELayerOptions{loAllowMultiSelect, loDragSelection});
  f.v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});  // a press beside a layer turns none
  f.L(0)->SetSelectable(false);  // the press falls on no layer
  // Reads the painted view, not the bitmap, since the band is drawn over the picture and is never
  // part of it.
  auto shown = [&](int32_t bx, int32_t by) { return f.v->BackBuffer()->GetPixels_ie24RGB(f.X(bx), f.Y(by)); };
  f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(120), f.Y(60));
  // Four moves take the pointer from (120, 60) to (180, 88), so (150, 75) lies inside the band and
  // (110, 75) to the left of it.
  for (int32_t k = 1; k <= 4; ++k) f.v->DoMouseMove({ssLeft}, f.X(120 + 15 * k), f.Y(60 + 7 * k));
  f.v->PaintInvalid();
  // Inside the band: the picture's white half covered by the band's blue-grey.
  const TRGB inside = shown(150, 75);
  // An even mix of white and the band's colour: (255 + 79) / 2 = 167 for red. The tolerance of 3
  // leaves room for rounding in the blend.
  EXPECT_NEAR(inside.r, (255 + 0x4F) / 2, 3);
  EXPECT_NEAR(inside.g, (255 + 0x66) / 2, 3);
  EXPECT_NEAR(inside.b, (255 + 0x85) / 2, 3);
  EXPECT_EQ(shown(110, 75), (TRGB{255, 255, 255}));  // outside it
  f.v->DoMouseUp(mbLeft, {}, f.X(180), f.Y(88));
  f.v->PaintInvalid();
  EXPECT_EQ(shown(150, 75), (TRGB{255, 255, 255}));  // gone with the release
}

}  // namespace
