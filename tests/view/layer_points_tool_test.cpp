// The layer point tool under scripted mouse sequences: lines, click and freehand polylines and
// angles made point by point, points deleted and bent, the length ruler, a creation dropped by
// the right button, and the drawn points of a layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layer_tool_script.h"
#include "platform/gui/control_alerts.h"
#include "platform/rtl/errors.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

using Points = std::vector<TPoint>;

// The tool script with clicks, hovers and double clicks.
struct Pointing : viewtest::LayerToolScript {
  // The default keeps automatic undo on, since several tests count undo entries. An Options
  // argument replaces the whole set, so a test that passes its own has to name
  // loAutoUndoChangesByUser again to keep that.
  explicit Pointing(TIEMouseInteractLayers Layers, TIELayerOptions Options = TIELayerOptions{loAutoUndoChangesByUser},
                    TIEMouseInteract General = {})
      : LayerToolScript(Layers, Options, General) {}
  // The empty shift state means no button is held. That is how the tool sees the pointer travel
  // between two clicks, as opposed to a drag.
  void Hover(int32_t bx, int32_t by) { v->DoMouseMove({}, X(bx), Y(by)); }
  // Press and release fall on the same pixel with no move between them, so the tool can't take the
  // pair for a drag.
  void Click(int32_t bx, int32_t by) {
    Press(bx, by);
    Release(bx, by);
  }
  // The second press of a double click arrives with the double click after it.
  void DoubleClick(int32_t bx, int32_t by) {
    // In full the tool gets down, up, down, double click, up: the place is pressed twice before
    // the double click is known, and the last release comes after it.
    Click(bx, by);
    Press(bx, by);
    v->DoDblClick();
    Release(bx, by);
  }
  // A polyline of Pts (bitmap pixels) added by code, current and drawn.
  TIEPolylineLayer* AddPolyline(const Points& Pts) {
    // LayersAdd gives an index, which GetLayer turns into the layer. The pointer returned from
    // here is good only while that layer stays in the view, so code that runs an undo fetches the
    // layer again.
    auto* pl = static_cast<TIEPolylineLayer*>(v->GetLayer(v->LayersAdd(ielkPolyline)));
    pl->SetPoints(Pts, iepbBitmap);
    // The layer is painted before any mouse event, so the script presses on points that already
    // have their place on the screen.
    v->Update();
    v->PaintInvalid();
    return pl;
  }
};

// Reads the points back in bitmap pixels, the unit AddPolyline sets them in, so the two lists
// compare directly. The cast is unchecked: L has to be a polyline layer.
Points polylinePoints(TIELayer* L) {
  auto* pl = static_cast<TIEPolylineLayer*>(L);
  Points out;
  for (int32_t i = 0; i < pl->PointCount(); ++i) out.push_back(pl->GetPoint(i, iepbBitmap));
  return out;
}

TEST(LayerPointsTool, ClickMoveClickMakesTheSameLineAsADrag) {
  for (const bool clicks : {true, false}) {
    Pointing t({mlClickCreateLineLayers});
    // Taken before the gesture, so the check below measures what the gesture itself adds, whatever
    // the fixture left in the list.
    const int32_t undo = t.v->Proc()->UndoCount();
    if (clicks) {
      t.Click(20, 30);
      t.Hover(70, 55);
      t.Hover(120, 80);
      t.Press(120, 80);
      t.Release(120, 80);
    } else {
      // The same three places as the clicks. The middle one is only passed through and must not
      // show up in the line, which runs from (20, 30) to (120, 80) either way.
      t.DragThrough({{20, 30}, {70, 55}, {120, 80}});
    }
    SCOPED_TRACE(clicks ? "clicks" : "drag");
    ASSERT_EQ(t.v->LayersCount(), 2);
    auto* line = dynamic_cast<TIELineLayer*>(t.Top());
    ASSERT_NE(line, nullptr);
    const TIELineIPoints p = line->GetPointsI(iepbBitmap);
    EXPECT_EQ(p.P[0], Point(20, 30));
    EXPECT_EQ(p.P[1], Point(120, 80));
    // Two clicks with moves between them are still one action of the user: one undo entry, one
    // start and one creation.
    EXPECT_EQ(t.v->Proc()->UndoCount(), undo + 1);
    EXPECT_EQ(t.Count(ieiLayerPointsStart), 1);
    EXPECT_EQ(t.Count(ieiLayerPointsCreated), 1);
    EXPECT_EQ(t.v->InteractionState(), ieisNone);
  }
}

TEST(LayerPointsTool, PointsStayOnTheBackgroundWithPreventOutOfBounds) {
  // The drag ends at (350, 290). With the option on, each axis is held back separately, 350 to 300
  // and 290 to 250; with it off, the end stays where the pointer let go.
  const struct {
    bool Prevent;
    TPoint End;
  } cases[] = {{true, Point(300, 250)}, {false, Point(350, 290)}};
  for (const auto& c : cases) {
    TIELayerOptions o{loAutoUndoChangesByUser};
    if (c.Prevent) o.Include(loPreventOutOfBounds);
    Pointing t({mlClickCreateLineLayers}, o);
    t.DragThrough({{250, 200}, {300, 240}, {350, 290}});
    ASSERT_EQ(t.v->LayersCount(), 2);
    EXPECT_EQ(static_cast<TIELineLayer*>(t.Top())->GetPointsI(iepbBitmap).P[1], c.End) << c.Prevent;
  }
}

TEST(LayerPointsTool, AClickPolylineEndsByDoubleClickOrNearItsStartClosed) {
  // The double click at (40, 120) presses twice there but adds that point once. The click at (24,
  // 23) is 4 and 3 pixels from the start at (20, 20): it closes the line and adds no point of its
  // own, so three remain.
  const struct {
    TPoint Last;
    bool DoubleClick;
    Points Expected;
    bool Closed;
  } cases[] = {
      {Point(40, 120), true, {{20, 20}, {100, 20}, {100, 100}, {40, 120}}, false},
      {Point(24, 23), false, {{20, 20}, {100, 20}, {100, 100}}, true},
  };
  for (const auto& c : cases) {
    Pointing t({mlClickCreatePolylineLayers});
    t.Click(20, 20);
    for (const TPoint p : {Point(100, 20), Point(100, 100)}) {
      t.Hover(p.X, p.Y);
      t.Click(p.X, p.Y);
    }
    t.Hover(c.Last.X, c.Last.Y);
    // No button is down here. The creation stays pending between clicks, and this state is what
    // shows it.
    EXPECT_EQ(t.v->InteractionState(), ieisCreatingLineLayer);
    if (c.DoubleClick)
      t.DoubleClick(c.Last.X, c.Last.Y);
    else
      t.Click(c.Last.X, c.Last.Y);
    SCOPED_TRACE(c.DoubleClick ? "double click" : "near the start");
    ASSERT_EQ(t.v->LayersCount(), 2);
    EXPECT_EQ(t.Count(ieiLayerPointsCreated), 1);
    EXPECT_EQ(polylinePoints(t.Top()), c.Expected);
    EXPECT_EQ(static_cast<TIEPolylineLayer*>(t.Top())->PolylineClosed(), c.Closed);
    EXPECT_FALSE(t.v->LayerPointsInteraction()->Active());
  }
}

TEST(LayerPointsTool, FreehandKeepsAPointOnlyThreePixelsAwayBothWays) {
  // The distance is counted from the last point kept, and both axes must reach 3. In the first row
  // (52, 52) is 2 and 2 away and is dropped, (53, 53) is kept, (60, 54) is 7 and 1 from it and is
  // dropped, and (63, 57) is 10 and 4 from it and is kept.
  const struct {
    Points Moves;
    Points Expected;
  } cases[] = {
      {{{52, 52}, {53, 53}, {60, 54}, {63, 57}}, {{50, 50}, {53, 53}, {63, 57}}},
      {{{55, 51}, {60, 55}, {70, 56}, {80, 60}}, {{50, 50}, {60, 55}, {80, 60}}},
  };
  for (const auto& c : cases) {
    Pointing t({mlDrawCreatePolylineLayers});
    // The press point opens the path and is the first point of the polyline, so it is part of the
    // expected list as well.
    Points path{{50, 50}};
    path.insert(path.end(), c.Moves.begin(), c.Moves.end());
    t.DragThrough(path);
    ASSERT_EQ(t.v->LayersCount(), 2);
    EXPECT_EQ(polylinePoints(t.Top()), c.Expected);
  }
}

TEST(LayerPointsTool, AnAngleTakesThreeClicksAndTheThirdPressEnactsIt) {
  Pointing t({mlClickCreateAngleLayers});
  t.Click(150, 100);
  t.Hover(100, 100);
  t.Click(100, 100);
  t.Hover(100, 50);
  // The third point already follows the pointer, but two clicks alone must not report the angle as
  // created.
  EXPECT_EQ(t.Count(ieiLayerPointsCreated), 0);
  // The count is read between press and release to pin down which of the two finishes the angle.
  t.Press(100, 50);
  EXPECT_EQ(t.Count(ieiLayerPointsCreated), 1);
  t.Release(100, 50);
  ASSERT_EQ(t.v->LayersCount(), 2);
  auto* a = dynamic_cast<TIEAngleLayer*>(t.Top());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->PointCount(), 3);
  // The second click is the vertex. From (100, 100) one arm goes right to (150, 100) and the other
  // up to (100, 50), which makes 90 degrees.
  EXPECT_NEAR(a->SweepAngle(), 90, 0.5);
}

TEST(LayerPointsTool, TheAngleHintPutsTheAngleAtTheFirstPercentSOnly) {
  Pointing t({mlClickCreateAngleLayers});
  // The label is set as soon as the layer appears, because the hint is read while the angle is
  // still being made.
  t.v->OnNewLayer = [&](TObject*, int32_t idx, TIELayerKind) {
    static_cast<TIEAngleLayer*>(t.v->GetLayer(idx))->SetLabelText("%d%% %s deg %s");
  };
  t.Click(150, 100);
  t.Hover(100, 100);
  t.Click(100, 100);
  t.Hover(100, 50);
  EXPECT_EQ(t.v->InteractionHintOp(), 132);
  // Plain replacement of the first %s. A printf-style formatter would also consume %d, shrink %%
  // to one sign and want a value for the second %s.
  EXPECT_EQ(t.v->InteractionHint(), "%d%% 90 deg %s");
}

TEST(LayerPointsTool, CtrlClickDeletesAPointButBeepsOnThreePoints) {
  // Both rows end with three points, so the count alone can't tell them apart. The beep and the
  // removal event do: three points refuse the deletion, four drop to three.
  const struct {
    Points Pts;
    int32_t Beeps, After;
  } cases[] = {
      {{{20, 50}, {60, 80}, {100, 50}}, 1, 3},
      {{{20, 50}, {60, 80}, {100, 50}, {140, 90}}, 0, 3},
  };
  for (const auto& c : cases) {
    Pointing t({mlEditLayerPoints});
    int32_t beeps = 0;
    const TIEControlAlertHook was = IESetControlAlertHook([&](TIEControlAlert a, const std::string&) {
      if (a == iecaBeep) ++beeps;
    });
    TIEPolylineLayer* pl = t.AddPolyline(c.Pts);
    t.Press(60, 80, {ssCtrl});
    t.Release(60, 80, {ssCtrl});
    // The hook refers to the local beeps counter, so the previous one is put back before that
    // counter goes out of scope.
    IESetControlAlertHook(was);
    EXPECT_EQ(beeps, c.Beeps);
    EXPECT_EQ(pl->PointCount(), c.After);
    EXPECT_EQ(t.Count(ieiLayerPointRemoved), c.Beeps ? 0 : 1);
    EXPECT_EQ(t.v->LayersCount(), 2);
  }
}

TEST(LayerPointsTool, AltDragMovesAnEndPointAndBendsAnInnerOneIntoCurvePoints) {
  Pointing t({mlEditLayerPoints});
  // Sets how many points replace a bent one. Three points less the bent one plus ten give the 12
  // expected below, with the old ends at indices 0 and 11.
  t.v->SetLayersCurvePoints(10);
  TIEPolylineLayer* pl = t.AddPolyline({{20, 50}, {60, 50}, {100, 50}});
  // Point 0: moved, not bent.
  t.DragThrough({{20, 50}, {20, 60}, {20, 70}}, {ssAlt});
  ASSERT_EQ(pl->PointCount(), 3);
  EXPECT_EQ(pl->GetPoint(0, iepbBitmap), Point(20, 70));
  EXPECT_EQ(t.Count(ieiLayerPointsEdited), 1);
  // Point 1: replaced by ten points of an arc bulging towards the pointer.
  t.DragThrough({{60, 50}, {60, 40}, {60, 30}, {62, 25}}, {ssAlt});
  ASSERT_EQ(pl->PointCount(), 12);
  EXPECT_EQ(pl->GetPoint(0, iepbBitmap), Point(20, 70));
  EXPECT_EQ(pl->GetPoint(11, iepbBitmap), Point(100, 50));
  // Every arc point lies above the chord from (20, 70) to (100, 50), the highest near the pointer.
  int32_t top = 1000;
  // The chord falls from y 70 to y 50 over 80 pixels, a quarter pixel per pixel: at x 60 it is at
  // y 60. Since y grows downwards, a smaller y lies above it.
  for (int32_t i = 1; i <= 10; ++i) {
    const TPoint p = pl->GetPoint(i, iepbBitmap);
    EXPECT_LT(p.Y, 70 - (p.X - 20) / 4.0) << i;
    top = std::min(top, p.Y);
  }
  // The pointer was let go at y 25. The arc only has to come near that height, hence the margin of
  // 6.
  EXPECT_NEAR(top, 25, 6);
}

TEST(LayerPointsTool, AltDragOnALineBendsItTowardsThePointer) {
  Pointing t({mlEditLayerPoints});
  auto* line = static_cast<TIELineLayer*>(t.v->GetLayer(t.v->LayersAdd(ielkLine)));
  line->SetPoints(20, 100, 120, 100, iepbBitmap, false, true);
  t.v->Update();
  t.v->PaintInvalid();
  // x 70 is the middle of the line from 20 to 120, so the pointer's distance from the chord is
  // simply its change in y.
  t.Press(70, 100, {ssAlt});
  t.v->DoMouseMove({ssAlt, ssLeft}, t.X(70), t.Y(80));
  EXPECT_NEAR(line->Curve(), 0.2, 0.02);  // 20 pixels off a chord of 100, above it
  t.v->DoMouseMove({ssAlt, ssLeft}, t.X(70), t.Y(130));
  // Now 30 pixels below the chord of 100, so the sign turns. The value follows the pointer's
  // present place and doesn't add to the 0.2 of the move before.
  EXPECT_NEAR(line->Curve(), -0.3, 0.02);
  t.Release(70, 130, {ssAlt});
  EXPECT_EQ(t.v->LayersCount(), 2);
  EXPECT_FALSE(t.v->LayerPointsInteraction()->Active());
}

TEST(LayerPointsTool, ALengthRulerIsARedLineWithEndBarsOnlyWhileHeld) {
  Pointing t({}, TIELayerOptions{loAutoUndoChangesByUser}, {miMeasureLength});
  // One entry is put in the list beforehand, so the final comparison would also notice a ruler
  // that removed an entry on release.
  t.v->Proc()->SaveUndo(ieuImage);
  const int32_t undo = t.v->Proc()->UndoCount();
  std::vector<double> lengths;
  t.v->OnMeasure = [&](TObject*, TIEMeasureType k, TIELayer*, double Value, TIEUnits&) {
    EXPECT_EQ(k, iemLength);
    lengths.push_back(Value);
  };
  t.Press(50, 100);
  t.Move(100, 100);
  t.Move(150, 100);
  // While the button is held the ruler is a real line layer on the stack, which is why its colour,
  // ends and ruler mode can be read from it. The release takes it away again.
  ASSERT_EQ(t.v->LayersCount(), 2);
  EXPECT_EQ(t.v->InteractionState(), ieisMeasuring);
  auto* line = dynamic_cast<TIELineLayer*>(t.Top());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->LineColor(), TColor(255));
  EXPECT_EQ(line->StartShape(), ieesBar);
  EXPECT_EQ(line->EndShape(), ieesBar);
  EXPECT_EQ(line->RulerMode(), iermLabel);
  ASSERT_FALSE(lengths.empty());
  EXPECT_NEAR(lengths.back(), 100, 1);
  EXPECT_GT(t.Count(ieiMeasuringLength), 0);
  t.v->PaintInvalid();
  // Scans the screen rows between bitmap y 95 and 105 at x 75, a quarter of the way along the line
  // and clear of the end bars. The colour limits leave room for blended edges; one reddish pixel
  // is enough.
  int32_t red = 0;
  for (int32_t y = t.Y(95); y <= t.Y(105); ++y) {
    const TRGB p = t.v->BackBuffer()->GetPixels(t.X(75), y);
    red += p.r > 200 && p.g < 80 && p.b < 80;
  }
  EXPECT_GT(red, 0);
  t.Release(150, 100);
  EXPECT_EQ(t.v->LayersCount(), 1);
  EXPECT_EQ(t.v->Proc()->UndoCount(), undo);
  // Neither count can be negative, so a sum of 0 means that measuring raised neither event.
  EXPECT_EQ(t.Count(ieiLayerPointsStart) + t.Count(ieiLayerPointsCanceled), 0);
}

TEST(LayerPointsTool, TheRightButtonDropsTheHalfMadeLayerAndGivesBackThePreviousOne) {
  Pointing t({mlClickCreatePolylineLayers}, TIELayerOptions{loAutoUndoChangesByUser, loPreventDeselection});
  // This shape becomes layer 1 and the current one. It is the layer that has to be current again
  // after the cancel, and the undo count is taken after it is added.
  t.v->LayersAdd(ielkShape, 200, 150, 30, 20);
  const int32_t undo = t.v->Proc()->UndoCount();
  t.Click(20, 20);
  t.Hover(80, 20);
  t.Click(80, 20);
  t.Hover(80, 80);
  ASSERT_EQ(t.v->LayersCount(), 3);
  // The entry for the new layer exists while the polyline is still half made, so dropping the
  // creation has to take the entry back as well as the layer.
  EXPECT_EQ(t.v->Proc()->UndoCount(), undo + 1);
  t.v->DoMouseDown(mbRight, {ssRight}, t.X(80), t.Y(80));
  t.v->DoMouseUp(mbRight, {}, t.X(80), t.Y(80));
  EXPECT_EQ(t.v->LayersCount(), 2);
  EXPECT_EQ(t.v->LayersCurrent(), 1);
  EXPECT_EQ(t.v->Proc()->UndoCount(), undo);
  EXPECT_EQ(t.Count(ieiLayerPointsCanceled), 1);
  EXPECT_FALSE(t.v->LayerPointsInteraction()->Active());
}

TEST(LayerPointsTool, DraggingAPointOrASegmentEditsThePolylineWithOneUndoEntry) {
  // (40, 65) is the middle of the segment from (20, 50) to (60, 80). Pressing there inserts a
  // point at index 1 and drags it along, while pressing on (60, 80) moves the existing point.
  const struct {
    TPoint Press, To;
    Points Expected;
    int32_t Added;
  } cases[] = {
      {Point(60, 80), Point(60, 110), {{20, 50}, {60, 110}, {100, 50}}, 0},
      {Point(40, 65), Point(40, 30), {{20, 50}, {40, 30}, {60, 80}, {100, 50}}, 1},
  };
  for (const auto& c : cases) {
    Pointing t({mlEditLayerPoints});
    TIEPolylineLayer* pl = t.AddPolyline({{20, 50}, {60, 80}, {100, 50}});
    const int32_t undo = t.v->Proc()->UndoCount();
    TIEInteractionState during = ieisNone;
    // The state is caught inside the notification, during the drag itself; after the release it
    // could no longer be seen.
    t.v->OnLayerNotifyEx = [&](TObject*, int32_t, TIELayerEvent e) {
      if (e == ielMovedPoint) during = t.v->InteractionState();
    };
    t.DragThrough({c.Press, Point((c.Press.X + c.To.X) / 2, (c.Press.Y + c.To.Y) / 2), c.To});
    EXPECT_EQ(during, ieisEditingLineLayer);
    EXPECT_EQ(polylinePoints(pl), c.Expected);
    EXPECT_EQ(t.Count(ieiLayerPointAdded), c.Added);
    EXPECT_EQ(t.Count(ieiLayerPointsEdited), 1);
    EXPECT_EQ(t.v->Proc()->UndoCount(), undo + 1);
    // One undo takes back the inserted point too.
    t.v->Proc()->Undo();
    // Read through the view instead of pl, so the check doesn't depend on the old layer object
    // living through the undo.
    EXPECT_EQ(polylinePoints(t.v->GetLayer(1)), (Points{{20, 50}, {60, 80}, {100, 50}}));
  }
}

TEST(LayerPointsTool, ADoubleClickOnAPointWhileDrawingPolylinesAsksForNoProperties) {
  Pointing t({mlClickCreatePolylineLayers, mlEditLayerPoints},
             TIELayerOptions{loAutoUndoChangesByUser, loPropsOnDblClick});
  TIEPolylineLayer* pl = t.AddPolyline({{20, 50}, {60, 80}, {100, 50}});
  // Creating and editing are both on here, so the double click could start a polyline, add a point
  // or ask for properties. The layer and point counts show that it does none of these.
  EXPECT_NO_THROW(t.DoubleClick(60, 80));
  EXPECT_EQ(pl->PointCount(), 3);
  EXPECT_EQ(t.v->LayersCount(), 2);
}

TEST(LayerPointsTool, TheCursorTellsAPointASegmentAndADeletion) {
  const struct {
    TPoint At;
    TShiftState Shift;
    TCursor Cursor;
  } cases[] = {
      {Point(60, 80), {}, 1790}, {Point(40, 65), {}, 1791}, {Point(60, 80), {ssCtrl}, 1792}, {Point(200, 200), {}, -99},
  };
  for (const auto& c : cases) {
    Pointing t({mlEditLayerPoints});
    t.AddPolyline({{20, 50}, {60, 80}, {100, 50}});
    // A value the tool doesn't use for its own cursors. The last row, far from the polyline,
    // expects it back untouched.
    t.v->SetCursor(-99);
    t.v->DoMouseMove(c.Shift, t.X(c.At.X), t.Y(c.At.Y));
    EXPECT_EQ(t.v->Cursor(), c.Cursor) << c.At.X << "," << c.At.Y;
  }
}

TEST(LayerPointsTool, ThePointsOfTheCurrentLayerAreShownWhileEditingNotWhileMeasuring) {
  for (const bool editing : {true, false}) {
    Pointing t(editing ? TIEMouseInteractLayers{mlEditLayerPoints} : TIEMouseInteractLayers{},
               TIELayerOptions{loAutoUndoChangesByUser}, editing ? TIEMouseInteract{} : TIEMouseInteract{miMeasureLength});
    t.AddPolyline({{20, 50}, {60, 80}, {100, 50}});
    t.v->Invalidate();
    t.v->PaintInvalid();
    // Beside the first point, off the line: only a point's grip covers it.
    const TColor c = t.v->Surface()->Canvas()->Pixels(t.X(20) - 3, t.Y(50) - 3);
    // The line leaves (20, 50) downwards to the right, so the spot 3 pixels up and left of it
    // stays white unless a grip is drawn there.
    EXPECT_EQ(c != clWhite, editing);
  }
}

TEST(LayerPointsTool, DrawnPointsAreWhereTheLayerDrewThemOnTheClient) {
  // The expected places come from the view's own conversion at each zoom, so drawn points left in
  // bitmap pixels would miss the margin of 1 at zoom 200.
  for (const double zoom : {100.0, 200.0}) {
    auto v = viewtest::ShownView(400, 300, false);
    v->IEBitmap()->Allocate(150, 100, ie24RGB);
    v->SetZoom(zoom);
    auto* line = static_cast<TIELineLayer*>(v->GetLayer(v->LayersAdd(ielkLine)));
    line->SetPoints(10, 20, 60, 40, iepbBitmap, false, true);
    v->Update();
    v->PaintInvalid();
    ASSERT_EQ(line->DrawnPointCount(), 2) << zoom;
    EXPECT_NEAR(line->GetDrawnPoints(0).X, v->XBmp2Scr(10), 1) << zoom;
    EXPECT_NEAR(line->GetDrawnPoints(0).Y, v->YBmp2Scr(20), 1) << zoom;
    EXPECT_NEAR(line->GetDrawnPoints(1).X, v->XBmp2Scr(60), 1) << zoom;
    EXPECT_NEAR(line->GetDrawnPoints(1).Y, v->YBmp2Scr(40), 1) << zoom;
    // Two points make 0 and 1 the valid indices. One past the end and a negative index both raise
    // instead of returning some default point.
    EXPECT_THROW(line->GetDrawnPoints(2), EIEException);
    EXPECT_THROW(line->GetDrawnPoints(-1), EIEException);
  }
  // A layer without a view has never been painted, so it has no drawn points and must answer 0.
  TIELineLayer alone(nullptr);
  EXPECT_EQ(alone.DrawnPointCount(), 0);
}

} // namespace
