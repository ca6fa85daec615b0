// The thumbnail view's notices and input helpers: change and selection notices, drag scrolling
// (on the test clock), pinch and pan gestures, the ready-made context menu, hints and key releases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "mview_test_support.h"
#include "core/numeric.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "support/touch_gestures.h"

namespace {

// Paths run /p/0.jpg, /p/1.jpg and so on, and a Count of zero or less gives an empty list.
std::vector<std::string> Names(int32_t Count) {
  std::vector<std::string> n;
  for (int32_t i = 0; i < Count; ++i)
    n.push_back("/p/" + std::to_string(i) + ".jpg");
  return n;
}

// In these tests Arguments carries the distance between the fingers for a zoom message, while pan
// messages pass 0 and speak through X and Y alone.
TIEGestureInfo GestureMessage(uint32_t ID, uint32_t Flags, int16_t X, int16_t Y, uint64_t Arguments) {
  TIEGestureInfo g;
  g.ID = ID;
  g.Flags = Flags;
  g.Location = TSmallPoint{X, Y};
  g.Arguments = Arguments;
  return g;
}

// The system offers touch gestures in these tests: the library runs and a touch pad is there.
class MViewGestures : public ::testing::Test {
protected:
  // gtest builds a fresh fixture for each TEST_F, so touch support exists only for the length of
  // one test. MViewGesturesUnavailable below relies on that: it runs without this member and
  // asserts that the system offers no gestures.
  pixtest::TTouchGestures fTouch;
};

} // namespace

// Records three kinds of notice in one list, so that their order relative to each other is checked
// as well as their number.
TEST(MViewNotify, ChangesReportTheListsLastChangeAndTheSelection) {
  TVevozAdMView v;
  std::vector<std::string> events;
  v.OnChanged = [&](TObject*) { events.push_back("changed"); };
  v.OnChangedEx = [&](TObject*, TIEUpdateParamsOp op, int32_t idx, int32_t) {
    events.push_back("op" + std::to_string(op) + "@" + std::to_string(idx));
  };
  v.OnSelectionChanged = [&](TObject*) { events.push_back("selection"); };
  TIEBitmap b(4, 4, ie24RGB);
  v.AppendImage(&b);
  v.AppendImage(&b);
  // An appended entry becomes the selected one, so each append ends with a selection notice after
  // the plain and the detailed change notice. The index after the @ is that of the new entry.
  EXPECT_EQ(events,
            (std::vector<std::string>{"changed", "op1@0", "selection", "changed", "op1@1", "selection"}));
  events.clear();
  ASSERT_EQ(v.SelectedImage(), 1);
  // Only the first call changes anything: 1 becomes 0 and is reported once. Selecting 0 again is
  // no change, and 7 lies outside the two entries, so it is ignored and the selection stays at 0.
  v.SetSelectedImage(0);
  v.SetSelectedImage(0);
  v.SetSelectedImage(7);
  EXPECT_EQ(events, (std::vector<std::string>{"selection"}));
  EXPECT_EQ(v.SelectedImage(), 0);
}

TEST(MViewNotify, ReleasingANavigationKeyIsReported) {
  TVevozAdMView v;
  int32_t reported = 0;
  // The comparison adds 1 or 0, so after-events of another kind leave the count alone.
  v.OnAfterEvent = [&](TObject*, TIEAfterEvent e) { reported += e == ieaeKeyUp; };
  const std::vector<std::pair<uint16_t, bool>> keys = {
      {VK_PRIOR, true}, {VK_NEXT, true},   {VK_END, true},     {VK_HOME, true},       {VK_LEFT, true},
      {VK_DOWN, true},  {VK_SPACE, false}, {VK_INSERT, false}, {uint16_t('A'), false}};
  for (auto [key, expected] : keys) {
    reported = 0;
    uint16_t k = key;
    v.DoKeyUp(k, TShiftState{});
    EXPECT_EQ(reported, expected ? 1 : 0) << key;
  }
}

// HintShow takes the time by reference and may replace it. With thumbnail hints on, 2500 becomes
// 10000; with them off it comes back as 2500. The text starts as "old" so that the empty hint at
// the end proves it was dropped.
TEST(MViewNotify, ThumbnailHintsTurnHintsOnAndStayTheCustomTime) {
  TVevozAdMView v;
  v.SetHint("old");
  v.SetShowThumbnailHint(true);
  EXPECT_TRUE(v.ShowHint());
  int32_t timeout = 2500;
  v.HintShow(timeout);
  EXPECT_EQ(timeout, 10000);
  v.SetShowThumbnailHint(false);
  EXPECT_EQ(v.Hint(), "");
  timeout = 2500;
  v.HintShow(timeout);
  EXPECT_EQ(timeout, 2500);
}

TEST(MViewDragScroll, TheEdgeScrollsFasterEveryFiveStepsUpToFifty) {
  TVevozAdMView v;
  v.SetSize(300, 300);
  v.SetGridWidth(1);
  pixtest::AddEntries(v, Names(200));
  // Starts at the very bottom of the 200 rows, because the drag below scrolls up sixty lines and
  // must not run into the top, where the origin would stop changing.
  v.SetViewY(v.MaximumViewY());
  // One scroll step is a cell's height less one border.
  const int32_t line = v.ThumbSizeInfo(itsCell).Y - v.VertBorder();
  std::vector<int64_t> times;
  std::vector<int32_t> origins;
  // The handler runs while the test clock is being advanced, so the clock it reads is the moment
  // of that scroll step.
  v.OnViewChange = [&](TObject*, int32_t) {
    times.push_back(IETimerClock());
    origins.push_back(v.ViewY());
  };
  const int32_t start = v.ViewY();
  const int64_t begun = IETimerClock();
  v.IEBeginDrag(true);
  // Height 10 is close to the top edge of the 300 pixel view, which makes the view scroll towards
  // smaller origins.
  v.DragOver(150, 10);
  // The clock moves one unit at a time so that each step is stamped with its exact moment; larger
  // advances would blur the intervals compared below.
  while (times.size() < 60)
    IEAdvanceTimerClock(1);
  // (interval, steps at it): the interval shrinks to 3/4 after every fifth step, then stays.
  const std::vector<std::pair<int64_t, int32_t>> expected = {
      {250, 5}, {187, 5}, {140, 5}, {105, 5}, {78, 5}, {58, 5}, {43, 5}, {32, 5}, {24, 5}, {18, 5}, {13, 10}};
  // Fractions are dropped at each shrink: 250 gives 187.5 and so 187, then 140.25 and so 140, down
  // to 18, which gives 13. Ten groups of five are the fifty steps after which the pace no longer
  // changes, and the last ten steps confirm that 13 stays.
  size_t step = 0;
  int64_t previous = begun;
  for (auto [interval, count] : expected)
    for (int32_t i = 0; i < count; ++i, ++step) {
      // The first interval is measured from the clock read just before the drag began, each later
      // one from the step before it.
      EXPECT_EQ(times[step] - previous, interval) << "step " << step + 1;
      EXPECT_EQ(origins[step], start - int32_t(step + 1) * line) << "step " << step + 1;
      previous = times[step];
    }

  // Away from the edges nothing scrolls and the pace starts over.
  v.DragOver(150, 150);
  // 13 is the interval last in force, so a scroll that was still running would add a step here.
  IEAdvanceTimerClock(13);
  EXPECT_EQ(times.size(), 60u);
  EXPECT_EQ(v.DragScrollInterval(), 250);
  // 295 is near the bottom edge, so the origin now grows by a line, and only after the full first
  // interval of 250.
  v.DragOver(150, 295);
  IEAdvanceTimerClock(250);
  ASSERT_EQ(times.size(), 61u);
  EXPECT_EQ(origins.back(), origins[59] + line);
  v.IEEndDrag();
  // Long enough for four steps at the slowest pace, so an unchanged count shows that ending the
  // drag stopped the scrolling.
  IEAdvanceTimerClock(1000);
  EXPECT_EQ(times.size(), 61u);
  EXPECT_FALSE(v.Dragging());
}

TEST(MViewDragScroll, ASingleRowScrollsSideways) {
  TVevozAdMView v;
  v.SetSize(300, 200);
  v.SetGridWidth(0);
  pixtest::AddEntries(v, Names(50));
  // Sideways the step is a cell's width less one border, the counterpart of the vertical step.
  const int32_t line = v.ThumbSizeInfo(itsCell).X - v.HorizBorder();
  v.IEBeginDrag(false);
  v.DragOver(290, 10); // near the top too, but a single row cannot scroll vertically
  IEAdvanceTimerClock(250);
  EXPECT_EQ(v.ViewX(), line);
  EXPECT_EQ(v.ViewY(), 0);
  v.IEEndDrag();
}

// The new zoom is the zoom at the start times the end distance over the start distance. From 100,
// distance 106 gives 106 and 94 gives 94, both six away and kept. 101 and 95 are within five of
// 100 and snap to it.
TEST_F(MViewGestures, APinchSnapsTo100WithinFive) {
  TVevozAdMView v;
  pixtest::AddEntries(v, Names(10));
  v.Gestures()->Zoom()->SetEnabled(true);
  const std::vector<std::pair<uint64_t, double>> cases = {
      {101, 100}, {106, 106}, {95, 100}, {94, 94}, {200, 200}};
  for (auto [distance, zoom] : cases) {
    v.SetZoom(100);
    // The begin message sets the distance that the later ones are measured against and is reported
    // as not handled; the end message changes the zoom and is reported as handled.
    EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagBegin, 50, 50, 100), TPoint{0, 0}));
    EXPECT_TRUE(v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagEnd, 50, 50, distance), TPoint{0, 0}));
    EXPECT_DOUBLE_EQ(v.Zoom(), zoom) << distance;
  }
  // Inertia messages count only while the option says so.
  v.Gestures()->Zoom()->SetInertia(false);
  v.SetZoom(100);
  v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagBegin, 50, 50, 100), TPoint{0, 0});
  // Distance 150 would have raised the zoom to 150. With inertia switched off the message is
  // declined and the zoom stays at 100.
  EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagInertia, 50, 50, 150), TPoint{0, 0}));
  EXPECT_DOUBLE_EQ(v.Zoom(), 100);
}

TEST_F(MViewGestures, APinchWideApartStopsWhereACellFillsTheView) {
  TVevozAdMView v;
  pixtest::PrepareShown(v, 300, 200, 100, 80);
  pixtest::AddEntries(v, Names(10));
  v.Gestures()->Zoom()->SetEnabled(true);
  v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagBegin, 50, 50, 100), TPoint{0, 0});
  // The fingers end a thousand times as far apart as they began. The zoom still grows, but only as
  // long as a cell fits the client area in both directions.
  v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagEnd, 50, 50, 100000), TPoint{0, 0});
  EXPECT_GT(v.Zoom(), 100.0);
  EXPECT_LE(v.ThumbSizeInfo(itsCell).X, v.ClientWidth());
  EXPECT_LE(v.ThumbSizeInfo(itsCell).Y, v.ClientHeight());
}

TEST_F(MViewGestures, PanMovesTheOriginAndAHandlerMayTakeTheGesture) {
  TVevozAdMView v;
  v.SetSize(200, 200);
  pixtest::AddEntries(v, Names(100));
  // Until a gesture is enabled the view asks the system for none and declines the messages, even
  // though touch support is present.
  EXPECT_TRUE(v.GestureNotify().empty());
  EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdPan, IEGestureFlagBegin, 100, 100, 0), TPoint{0, 0}));
  v.Gestures()->Pan()->SetEnabled(true);
  const std::vector<TIEGestureConfig> config = v.GestureNotify();
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].ID, IEGestureIdPan);
  // Panning is wanted with inertia and with a single finger in both directions, while the gutter
  // is explicitly blocked.
  EXPECT_EQ(config[0].Want, IEGestureConfigAll | IEGestureConfigPanInertia |
                                IEGestureConfigPanSingleVertically | IEGestureConfigPanSingleHorizontally);
  EXPECT_EQ(config[0].Block, IEGestureConfigPanGutter);

  v.SetViewY(100);
  v.Gesture(GestureMessage(IEGestureIdPan, IEGestureFlagBegin, 100, 100, 0), TPoint{0, 0});
  // The finger moves up from 100 to 60, and the contents follow it, so the origin grows by the
  // same 40, from 100 to 140.
  EXPECT_TRUE(v.Gesture(GestureMessage(IEGestureIdPan, 0, 100, 60, 0), TPoint{0, 0}));
  EXPECT_EQ(v.ViewY(), 140);

  std::vector<TIEGestureID> seen;
  v.OnVevozAdGesture = [&](TObject*, TIEGestureFlags, TIEGestureID ID, TSmallPoint, int32_t, int32_t, int32_t,
                           int32_t, bool& Handled) {
    seen.push_back(ID);
    // Once the handler sets Handled, the view reports the message as handled but does no panning
    // of its own: the finger goes up another 60 and the origin stays at 140.
    Handled = true;
  };
  EXPECT_TRUE(v.Gesture(GestureMessage(IEGestureIdPan, 0, 100, 0, 0), TPoint{0, 0}));
  EXPECT_EQ(v.ViewY(), 140);
  EXPECT_EQ(seen, (std::vector<TIEGestureID>{iegiPan}));
}

// Without touch gestures on the system the thumbnail view asks for none and leaves the messages
// alone, its handler unasked.
TEST(MViewGesturesUnavailable, TheViewLeavesGesturesAloneWhenTheSystemOffersNone) {
  ASSERT_FALSE(IETouchGesturesAvailable());
  TVevozAdMView v;
  v.SetSize(200, 200);
  pixtest::AddEntries(v, Names(100));
  // Both gestures are enabled, so the refusals below come from the missing system support and not
  // from the view's settings.
  v.Gestures()->Pan()->SetEnabled(true);
  v.Gestures()->Zoom()->SetEnabled(true);
  int32_t asked = 0;
  v.OnVevozAdGesture = [&](TObject*, TIEGestureFlags, TIEGestureID, TSmallPoint, int32_t, int32_t, int32_t, int32_t,
                           bool&) { ++asked; };
  EXPECT_TRUE(v.GestureNotify().empty());
  v.SetViewY(100);
  EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdPan, IEGestureFlagBegin, 100, 100, 0), TPoint{0, 0}));
  // The same movement takes the origin from 100 to 140 in the pan test above.
  EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdPan, 0, 100, 60, 0), TPoint{0, 0}));
  EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdZoom, IEGestureFlagBegin, 50, 50, 100), TPoint{0, 0}));
  EXPECT_FALSE(v.Gesture(GestureMessage(IEGestureIdZoom, 0, 50, 50, 200), TPoint{0, 0}));
  EXPECT_EQ(v.ViewY(), 100);
  EXPECT_DOUBLE_EQ(v.Zoom(), 100);
  EXPECT_EQ(asked, 0);
}

TEST(MViewContextMenu, TheDefaultMenuComesFromTheSettings) {
  TVevozAdMView v;
  // Starts as true so that the false expected next must have been written by the call.
  bool handled = true;
  v.DoContextPopup(TPoint{5, 5}, handled);
  EXPECT_FALSE(handled);
  v.SetPopupMenus(TIEMPopupModes{impDefault});
  v.DoContextPopup(TPoint{5, 5}, handled);
  ASSERT_TRUE(handled);
  EXPECT_EQ(v.PopupMenu().Id, 12000);
  std::vector<std::string> captions;
  for (const TIEMenuItem& i : v.PopupMenu().Items)
    captions.push_back(i.Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"View Style", "-", "Columns", "-", "Sort by Name", "Sort by Date"}));
  // The default menu is still among the modes, but a view marked as having its own menu leaves the
  // request unhandled.
  v.SetHasOwnPopupMenu(true);
  v.DoContextPopup(TPoint{5, 5}, handled);
  EXPECT_FALSE(handled);
  // On an entry the selection's menu shows, elsewhere the view's.
  v.SetHasOwnPopupMenu(false);
  // The view has no entries yet, so the point cannot hit one and the view's menu is chosen. After
  // an entry is added, a point ten pixels inside it brings up the selection's menu instead.
  v.SetPopupMenus(TIEMPopupModes{impDefault, impSelection});
  v.DoContextPopup(TPoint{5, 5}, handled);
  EXPECT_EQ(v.PopupMenu().Id, 12000);
  pixtest::PrepareShown(v, 300, 200, 100, 80);
  pixtest::AddEntries(v, {"/p/a.jpg"});
  v.DoContextPopup(TPoint{v.GetImageX(0) + 10, v.GetImageY(0) + 10}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(v.PopupMenu().Id, 12001);
}
