// The selection modes under the mouse: grips and moves, added rectangles, polygons closed by a
// double click or on their first point, ellipses, the lasso, what a press is doing, and double
// clicks on layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "library/services_testing.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "fake_text_editor.h"
#include "view_test_support.h"

namespace {

// A white 100 x 80 image in a 200 x 150 view; P gives the client point of a bitmap pixel.
struct Fixture {
  std::unique_ptr<TVevozAdView> v;
  // Each test builds its own view in the given mouse mode, so no selection or option carries over.
  // The input state is the exception: it is shared and therefore reset here.
  explicit Fixture(TIEMouseInteract Mode) {
    IEResetInputState();
    v = viewtest::ShownView(200, 150);
    v->IEBitmap()->Allocate(100, 80, ie24RGB);
    v->IEBitmap()->Fill(double(clWhite));
    v->Update();
    v->SetMouseInteractGeneral(Mode);
  }
  // The conversion uses the view's state at the time of the call, so the helpers keep hitting the
  // same bitmap pixel after a test changes the zoom.
  int32_t X(int32_t bx) const { return v->XBmp2Scr(bx); }
  int32_t Y(int32_t by) const { return v->YBmp2Scr(by); }
  void Press(int32_t bx, int32_t by, TShiftState s = {}) { v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, X(bx), Y(by)); }
  void Move(int32_t bx, int32_t by, TShiftState s = {}) { v->DoMouseMove(s + TShiftState{ssLeft}, X(bx), Y(by)); }
  void Release(int32_t bx, int32_t by, TShiftState s = {}) { v->DoMouseUp(mbLeft, s, X(bx), Y(by)); }
  void Click(int32_t bx, int32_t by, TShiftState s = {}) {
    Press(bx, by, s);
    Release(bx, by, s);
  }
  // The pointer passes through the midpoint, so the handlers see an intermediate rectangle before
  // the final one, and the release comes at the place of the last move.
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TShiftState s = {}) {
    Press(x0, y0, s);
    Move((x0 + x1) / 2, (y0 + y1) / 2, s);
    Move(x1, y1, s);
    Release(x1, y1, s);
  }
  // The right and bottom values are exclusive: a box ending at 50 has 49 as its last selected
  // column.
  TRect Box() const { return Rect(v->SelX1(), v->SelY1(), v->SelX2(), v->SelY2()); }
  bool Sel(int32_t bx, int32_t by) const { return v->SelectionMask()->GetPixel(bx, by) != 0; }
};

TEST(SelectionMouse, GripsResizeAndADragInsideMoves) {
  Fixture f({miSelect});
  f.Drag(10, 10, 50, 40);
  ASSERT_TRUE(f.v->Selected());
  // While drawing, the pixel under the pointer stays outside the box, unlike when a grip is
  // dragged: there a pointer at (60, 45) gives ends of 61 and 46.
  EXPECT_EQ(f.Box(), Rect(10, 10, 50, 40));
  // The bottom-right grip follows the pointer (the pixel under it included), the opposite
  // corner stays.
  f.Drag(50, 40, 60, 45);
  EXPECT_EQ(f.Box(), Rect(10, 10, 61, 46));
  EXPECT_TRUE(f.v->Selected());
  // A drag inside carries the whole selection.
  f.Drag(30, 30, 40, 35);
  // The drag goes by (10, 5), so each edge of (10, 10, 61, 46) shifts by that much and the size
  // stays 51 x 36.
  EXPECT_EQ(f.Box(), Rect(20, 15, 71, 51));
  EXPECT_TRUE(f.Sel(20, 15) && f.Sel(70, 50));
  EXPECT_FALSE(f.Sel(15, 12));
  // Without iesoMoveable the same drag draws a new rectangle.
  f.v->SetSelectionOptions(TIESelectionOptions{iesoSizeable});
  f.Drag(30, 30, 40, 35);
  EXPECT_EQ(f.Box(), Rect(30, 30, 40, 35));
}

TEST(SelectionMouse, ShiftDragAddsOneRectangleAtATime) {
  Fixture f({miSelect});
  f.Drag(5, 5, 20, 20);
  f.Press(40, 40, {ssShift});
  // Each move has to reshape the rectangle under way. If a move added a polygon instead, the count
  // would climb to 3 and 4 as the pointer goes on.
  for (int32_t x : {50, 60, 70}) {
    f.Move(x, x - 5, {ssShift});
    EXPECT_EQ(f.v->VectorizedSelection()->CountPolygons(), 2) << x;
  }
  f.Release(70, 65, {ssShift});
  EXPECT_TRUE(f.Sel(10, 10) && f.Sel(60, 50));
  EXPECT_FALSE(f.Sel(30, 30));
}

TEST(SelectionMouse, ADoubleClickClosesAPolygonWithoutTheExtraPoint) {
  Fixture f({miSelectPolygon});
  // Counts the change events, so the test can tell that the polygon is reported once when it
  // closes and not for each point.
  int changes = 0;
  f.v->OnSelectionChange = [&](TObject*) { ++changes; };
  f.Click(10, 10);
  f.Click(60, 10);
  EXPECT_EQ(f.v->InteractionState(), ieisSelectingPolygon);  // open across presses
  f.Click(60, 60);
  // The second press of a double click arrives before the double click itself and on the same
  // pixel as the last point. The count of 3 below shows that it leaves no fourth point behind.
  f.Press(60, 60);
  f.v->DoDblClick();
  f.Release(60, 60);
  EXPECT_EQ(f.v->PolySelCount(), 3);
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  EXPECT_EQ(changes, 1);
  // The diagonal from (10, 10) to (60, 60) splits the picture: (50, 20) lies on the triangle's
  // side of it, (20, 50) on the other.
  EXPECT_TRUE(f.Sel(50, 20));
  EXPECT_FALSE(f.Sel(20, 50));
}

TEST(SelectionMouse, AutoTerminateClosesNearTheFirstPoint) {
  // The limit comes from the settings, so the cases follow it if it changes. It is strict: d - 1
  // closes the polygon, d no longer does.
  const int32_t d = IEGlobalSettings()->PolygonAutoCloseDistance();
  struct Case {
    int32_t offset;
    bool closes;
  } cases[] = {{0, true}, {d - 1, true}, {d, false}};
  for (const Case& c : cases) {
    Fixture f({miSelectPolygon});
    // This call replaces the whole set of options, so sizing and moving are named again next to
    // the one under test.
    f.v->SetSelectionOptions(TIESelectionOptions{iesoSizeable, iesoMoveable, iesoAutoTerminatePolySelect});
    f.Click(10, 10);
    f.Click(70, 10);
    f.Click(70, 60);
    f.Click(10 + c.offset, 10 + c.offset);
    EXPECT_EQ(f.v->InteractionState() == ieisNone, c.closes) << c.offset;
    // Closing also has to produce a selection. (60, 20) lies inside the triangle of the first
    // three points, so the fourth click must not have bent the shape away from it.
    EXPECT_EQ(f.v->Selected() && f.Sel(60, 20), c.closes) << c.offset;
  }
}

TEST(SelectionMouse, TheAspectKeySnapsTheRubberLine) {
  Fixture f({miSelectPolygon});
  f.Click(10, 10);
  // A polygon stays open between clicks, so the pointer moves here with no button held and only
  // the rubber line follows it.
  f.v->DoMouseMove({}, f.X(50), f.Y(14));
  EXPECT_EQ(f.v->InteractionState(), ieisSelectingPolygon);
  f.v->DoMouseMove({ssAlt}, f.X(50), f.Y(14));
  f.Click(50, 14, {ssAlt});  // the point itself is snapped too: horizontal
  // From (10, 10) the click is 40 across and only 4 down, so the nearest snapped direction is
  // horizontal and y falls back from 14 to 10.
  EXPECT_EQ(f.v->GetPolySel(1), (TPoint{50, 10}));
}

TEST(SelectionMouse, EllipseDragsAndTheFixedSize) {
  Fixture f({miSelectCircle});
  f.Drag(50, 40, 70, 50);  // radii 20 and 10 around the press
  EXPECT_TRUE(f.v->Selected());
  const TRect b = f.Box();
  // The ellipse is a polygon with whole-number points, so its box may miss the exact radii by a
  // pixel: 50 - 20 = 30 and 50 + 20 = 70 across.
  EXPECT_NEAR(b.Left, 30, 1);
  EXPECT_NEAR(b.Right, 70, 1);
  EXPECT_NEAR(b.Top, 30, 1);
  EXPECT_NEAR(b.Bottom, 50, 1);
  EXPECT_TRUE(f.Sel(50, 40));
  // With radii 20 and 10 the point gives (18 / 20)^2 + (8 / 10)^2 = 1.45, more than 1, so it is
  // inside the box but outside the ellipse.
  EXPECT_FALSE(f.Sel(32, 32));
  // A click outside drops it; ratio 0 places the fixed size at the press, centred there.
  f.Click(5, 75);
  EXPECT_FALSE(f.v->Selected());
  f.v->SetSelectionLockAspectRatio(0);
  f.v->SetSelectionAbsWidth(30);
  f.v->SetSelectionAbsHeight(20);
  // No move follows: the press alone must create the ellipse, 40 - 15 = 25 to 55 across and 40 -
  // 10 = 30 to 50 down.
  f.Press(40, 40);
  EXPECT_EQ(f.v->InteractionState(), ieisSelectingEllipse);
  EXPECT_TRUE(f.v->Selected());
  f.Release(40, 40);
  const TRect fixed = f.Box();
  EXPECT_NEAR(fixed.Left, 25, 1);
  EXPECT_NEAR(fixed.Right, 55, 1);
  EXPECT_NEAR(fixed.Top, 30, 1);
  EXPECT_NEAR(fixed.Bottom, 50, 1);
}

TEST(SelectionMouse, ShiftEllipsesAddOneAtATime) {
  Fixture f({miSelectCircle});
  f.Drag(20, 20, 30, 30);
  f.Press(70, 50, {ssShift});
  // The radius grows with each move while the ellipse being drawn stays the second and last
  // polygon; the first one, around (20, 20), is left alone.
  for (int32_t r : {4, 8, 12}) {
    f.Move(70 + r, 50 + r, {ssShift});
    EXPECT_EQ(f.v->VectorizedSelection()->CountPolygons(), 2) << r;
  }
  f.Release(82, 62, {ssShift});
  EXPECT_TRUE(f.Sel(20, 20) && f.Sel(70, 50));
}

TEST(SelectionMouse, LassoDrawsFreehandAndAClickDeselects) {
  Fixture f({miSelectLasso});
  f.Press(10, 10);
  // Each move while the button is down extends the outline, here along three sides of a square.
  // The release closes it, whereas the polygon mode stays open across releases.
  for (TPoint p : {TPoint{60, 10}, TPoint{60, 60}, TPoint{10, 60}}) f.Move(p.X, p.Y);
  EXPECT_EQ(f.v->InteractionState(), ieisSelectingPolygon);
  f.Release(10, 60);
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  EXPECT_TRUE(f.Sel(30, 30));
  EXPECT_FALSE(f.Sel(70, 70));
  // A press and release without a move between them gives no area, so it ends in an empty
  // selection and not in a new lasso.
  f.Click(80, 70);
  EXPECT_FALSE(f.v->Selected());
}

TEST(SelectionMouse, InteractionStateFollowsThePress) {
  Fixture f({miSelect});
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  f.Press(10, 10);
  EXPECT_EQ(f.v->InteractionState(), ieisSelectingRect);
  f.Move(40, 40);
  f.Release(40, 40);
  // The drag ended at (40, 40), which is now the bottom-right corner, so a press there takes the
  // grip. (20, 20), further down, is inside and away from the grips, so it starts a move.
  f.Press(40, 40);
  EXPECT_EQ(f.v->InteractionState(), ieisResizingSelection);
  f.Release(40, 40);
  f.Press(20, 20);
  EXPECT_EQ(f.v->InteractionState(), ieisMovingSelection);
  f.Release(20, 20);
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  EXPECT_TRUE(f.v->Selected());  // a click that started a move keeps the selection
}

TEST(SelectionMouse, DoubleClickOnALayerAsksForItsEditor) {
  struct Case {
    TIELayerKind kind;
    TIELayerOptions options;
    int32_t pressX;  // bitmap
    // Only whether this is empty matters: a non-empty text means that the properties dialog must
    // be asked for. The text itself is not compared with anything.
    std::string seam;
    bool editor;  // the text editor opens
  } cases[] = {
      {ielkText, {}, 30, "", true},
      {ielkShape, {loPropsOnDblClick}, 30, "LayersShowPropertiesDialog", false},
      {ielkShape, {}, 30, "", false},
      {ielkText, {loDisableTextEditOnDblClick}, 30, "", false},
      {ielkShape, {loPropsOnDblClick}, 80, "", false},  // the background never
  };
  for (const Case& c : cases) {
    Fixture f({});
    viewtest::TFakeEditorMaker editors(f.v.get());
    // The new layer covers 20..49 on both axes and gets index 1, above the background at index 0.
    // A press at x = 30 therefore meets the layer and one at x = 80 only the background.
    f.v->LayersAdd(c.kind, 20, 20, 30, 30);
    f.v->SetLayerOptions(c.options);
    // Starts at a value that no case expects, so a notification that never comes is told apart
    // from one for layer 0.
    int notified = -2;
    f.v->OnLayerNotify = [&](TObject*, int32_t l, TIELayerEvent e) {
      if (e == ielDblClicked) notified = l;
    };
    f.v->PaintInvalid();
    f.Click(c.pressX, 30);
    f.Press(c.pressX, 30);
    std::string raised;
    bool asked = false;
    // The dialog is replaced by a function that records the request and answers false, so nothing
    // waits for a user. It holds asked by reference, so asked is declared before it.
    TIEScopedServices dialog([&asked](TIEServices& S) {
      S.View.LayerPropertiesDialog = [&asked](TVevozAdView*, int32_t, bool, const std::string&) {
        asked = true;
        return false;
      };
    });
    try {
      f.v->DoDblClick();
    } catch (const EIEException& e) {
      raised = e.what();
    }
    f.Release(c.pressX, 30);
    // Work that the double click put off runs here; the checks of the editor and the dialog have
    // to come after it.
    IEProcessQueuedCalls();
    EXPECT_EQ(f.v->LayersEditingLayer(), c.editor ? 1 : -1) << c.kind;
    if (c.seam.empty()) {
      EXPECT_EQ(raised, "") << c.kind;
      EXPECT_EQ(notified, c.pressX == 30 ? 1 : 0) << c.kind;
    } else {
      EXPECT_TRUE(asked) << c.kind;  // the properties dialog
      EXPECT_EQ(raised, "") << c.kind;
    }
  }
}

TEST(SelectionMouse, EventsOfTheMouseHandlersSeeTheUsersSelectionBase) {
  Fixture f({miSelect});
  f.v->SetSelectionBase(iesbBitmap);
  f.v->SetZoom(150);  // client and bitmap coordinates differ
  std::vector<std::string> seen;
  // Records the base that a handler sees at the moment of its event, since afterwards it could
  // already have been put back.
  auto note = [&](const char* Event) {
    seen.push_back(std::string(Event) + (f.v->SelectionBase() == iesbBitmap ? " bitmap" : " client"));
  };
  f.v->OnBeforeSelectionChange = [&](TObject*) { note("before"); };
  f.v->OnSelectionChanging = [&](TObject*) {
    note("changing");
    // A handler selecting by code in its own coordinates gets what it asked for.
    f.v->SelectRect(5, 6, 7, 8, iespAdd, false, false);
  };
  f.v->OnMouseInResizingGrip = [&](TObject*, TIEGrip) { note("grip"); };
  f.v->OnMouseInSel = [&](TObject*) { note("inside"); };
  f.v->OnZoomIn = [&](TObject*, double&) { note("zoom"); };
  f.Drag(20, 20, 50, 40);
  ASSERT_TRUE(f.v->Selected());
  // Remembers how many events the drag raised, so the hover and the zoom click that follow can be
  // shown to have raised events of their own.
  const int32_t moves = int32_t(seen.size());
  f.v->DoMouseMove(TShiftState{}, f.X(30), f.Y(30));  // over the selection
  f.v->SetMouseInteractGeneral({miZoom});
  f.v->DoMouseDown(mbLeft, TShiftState{ssLeft}, f.X(30), f.Y(30));
  f.v->DoMouseUp(mbLeft, TShiftState{}, f.X(30), f.Y(30));
  ASSERT_GT(moves, 0);
  ASSERT_GT(int32_t(seen.size()), moves);
  for (const std::string& s : seen) EXPECT_NE(s.find(" bitmap"), std::string::npos) << s;
  // Without this the loop over the recorded events would also pass if one of the five never fired.
  for (const char* e : {"before", "changing", "grip", "inside", "zoom"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(e) + " bitmap"), seen.end()) << e;
  EXPECT_EQ(f.v->SelectionBase(), iesbBitmap);
  // The handler's rectangle lies at bitmap (5, 6) whatever the zoom.
  EXPECT_TRUE(f.Sel(5, 6));
}

TEST(SelectionMouse, ABaseSetFromAnEventHoldsAfterTheHandler) {
  for (bool swapped : {true, false}) {
    SCOPED_TRACE(swapped ? "from a swapped event" : "from the change event");
    Fixture f({miSelect});
    // Starts from the other base, so finding iesbBitmap at the end can only be the handler's
    // doing. A view that put back the base it had saved before calling the handler would fail
    // here.
    f.v->SetSelectionBase(iesbClientArea);
    auto set = [&](TObject*) { f.v->SetSelectionBase(iesbBitmap); };
    if (swapped)
      f.v->OnBeforeSelectionChange = set;
    else
      f.v->OnSelectionChange = set;
    f.Drag(20, 20, 50, 40);
    ASSERT_TRUE(f.v->Selected());
    EXPECT_EQ(f.v->SelectionBase(), iesbBitmap);
  }
}

TEST(SelectionMouse, TheAspectRatioIsTheLockedRatioTurned) {
  Fixture f({miSelect});
  // The options are emptied first, so finding iesoSizeable below shows that setting the ratio
  // switched it on.
  f.v->SetSelectionOptions(TIESelectionOptions{});
  f.v->SetSelectionAspectRatio(0.5);
  EXPECT_DOUBLE_EQ(f.v->SelectionLockAspectRatio(), 2.0);
  EXPECT_TRUE(f.v->SelectionOptions().Contains(iesoSizeable));
  f.v->SetSelectionAspectRatio(0);  // no inverse: nothing changes
  EXPECT_DOUBLE_EQ(f.v->SelectionLockAspectRatio(), 2.0);
  // A drag keeps the height half the width.
  f.Drag(10, 10, 50, 60);
  // The pointer itself spans 40 x 50, so a width of twice the height can only come from the lock.
  EXPECT_EQ(f.v->SelX2() - f.v->SelX1(), 2 * (f.v->SelY2() - f.v->SelY1()));
}

TEST(SelectionMouse, AnOpenPolygonShowsALineFromItsLastPointToThePointer) {
  Fixture f({miSelectPolygon});
  f.Click(10, 10);
  f.Click(40, 10);
  f.v->DoMouseMove(TShiftState{}, f.X(40), f.Y(50));
  f.v->PaintInvalid();
  // Halfway along the line the window shows white turned black; the picture itself stays white.
  EXPECT_EQ(viewtest::ShownPixel(*f.v, f.X(40), f.Y(30)), clBlack);
  // The line exists only in the window. The back buffer must not hold it, or the old line would
  // remain when the pointer moves on.
  EXPECT_EQ(f.v->BackBuffer()->GetPixels_ie24RGB(f.X(40), f.Y(30)), (TRGB{255, 255, 255}));
  // This point is halfway between the pointer and the first point (10, 10), so it also shows that
  // no closing side is drawn yet.
  EXPECT_EQ(viewtest::ShownPixel(*f.v, f.X(25), f.Y(30)), clWhite);  // off the line
  // The line follows the pointer.
  f.v->DoMouseMove(TShiftState{}, f.X(80), f.Y(10));
  f.v->PaintInvalid();
  EXPECT_EQ(viewtest::ShownPixel(*f.v, f.X(40), f.Y(30)), clWhite);
  EXPECT_EQ(viewtest::ShownPixel(*f.v, f.X(60), f.Y(10)), clBlack);
}

TEST(SelectionMouse, TheOuterShadingFollowsARectangleWhileItIsDrawn) {
  struct Case {
    const char* what;
    bool live, adding;
  } cases[] = {{"live", true, false}, {"not live", false, false}, {"live, added to a selection", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({miSelect});
    f.v->SetSelectionOptions(TIESelectionOptions{iesoMarkOuter, iesoSizeable, iesoMoveable});
    f.v->SetSelectionMarkOuterStyle(128, clBlack, c.live);
    // The picture is white and the shading black, so a shaded pixel is clearly darker than 255;
    // below 200 in red is enough to tell them apart.
    auto shaded = [&](int32_t bx, int32_t by) { return f.v->BackBuffer()->GetPixels_ie24RGB(f.X(bx), f.Y(by)).r < 200; };
    TShiftState s;
    if (c.adding) {
      f.Drag(70, 50, 90, 70);  // a first rectangle, kept
      // Shift is given both in the event's state and as a held key, so the drag adds whichever of
      // the two is consulted.
      s.Include(ssShift);
      IESetKeyPressed(VK_SHIFT, true);
    }
    f.Press(10, 10, s);
    f.Move(60, 45, s);  // larger than where the drag ends
    f.v->PaintInvalid();
    EXPECT_EQ(shaded(30, 25), false);   // inside the rectangle under way
    EXPECT_EQ(shaded(5, 60), c.live || c.adding);  // outside: shaded at once only when live
    if (c.adding) EXPECT_FALSE(shaded(80, 60));  // the first rectangle stays selected
    f.Move(40, 30, s);
    f.Release(40, 30, s);
    // The key state outlives this view, so it is released before the next case starts.
    IESetKeyPressed(VK_SHIFT, false);
    f.v->PaintInvalid();
    // The selection is what the drag ended with: no trace of the larger rectangle it passed.
    EXPECT_TRUE(f.Sel(30, 25));
    // (50, 40) was inside the rectangle while it reached (60, 45) but is outside the final one
    // that ends at (40, 30).
    EXPECT_FALSE(f.Sel(50, 40));
    EXPECT_EQ(f.Sel(80, 60), c.adding);
    EXPECT_TRUE(shaded(50, 40));
  }
}

}  // namespace
