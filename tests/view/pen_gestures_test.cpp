// Pen samples and touch gestures of the view, fed as the control host delivers them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "layers/layer.h"
#include "core/numeric.h"
#include "platform/gui/input_state.h"
#include "support/touch_gestures.h"
#include "view/vevozad_view.h"
#include "view/view_gestures.h"
#include "view_test_support.h"

namespace {

// Feeds hand-made pen samples and gesture messages to the view and checks the events, zoom, scroll
// position and layer changes that come out. Msg and RotateArg build the messages, and MakeView
// gives a 200 x 150 view on a white bitmap with the input state reset. A gesture is a sequence:
// the message with the begin flag records the starting point, distance or angle, and later ones
// are measured against it, so the begin has to come first. The ViewGestures fixture makes touch
// available; the last test does without it to show that the view then ignores gestures.
std::unique_ptr<TVevozAdView> MakeView(int32_t bw, int32_t bh) {
  IEResetInputState();
  auto v = viewtest::ShownView(200, 150);
  v->IEBitmap()->Allocate(bw, bh, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  return v;
}

// Args means something different for each gesture: the finger distance for a zoom, a coded angle
// for a rotation, and nothing for the pans here. X and Y are screen coordinates, from which the
// view takes off the origin passed next to the message.
TIEGestureInfo Msg(uint32_t Id, uint32_t Flags, int16_t X, int16_t Y, uint64_t Args = 0) {
  TIEGestureInfo g;
  g.ID = Id;
  g.Flags = Flags;
  g.Location = TSmallPoint{X, Y};
  g.Arguments = Args;
  return g;
}

// Maps -360..360 degrees onto 0..65535, so that negative angles fit an unsigned argument: 0 gives
// 32767.5, rounded to 32768, and 90 gives 40959. One step is about 0.011 degrees, which limits how
// exactly an angle comes back.
uint64_t RotateArg(double Degrees) {
  const double pi = std::numbers::pi;
  return uint64_t(std::lround((Degrees * pi / 180 + 2 * pi) / (4 * pi) * 65535));
}

// The client area starts at the screen's top left, so screen and client coordinates are the same
// wherever this is passed.
const TPoint kOrigin{0, 0};

// The system offers touch gestures in these tests: the library runs and a touch pad is there.
class ViewGestures : public ::testing::Test {
protected:
  // gtest builds a new fixture for each TEST_F, so the touch support lasts just as long as the
  // test that needs it.
  pixtest::TTouchGestures fTouch;
};

TEST_F(ViewGestures, PanAndLayerMoveExcludeEachOtherAndZoomExcludesNothing) {
  TIEViewerGestures g;
  EXPECT_FALSE(g.Enabled());
  struct Step {
    TIEGestureOptions* Option;
    bool Pan, Zoom, Rotate, Move;
  } steps[] = {
      {g.Pan(), true, false, false, false},        {g.Zoom(), true, true, false, false},
      {g.LayerRotate(), true, true, true, false},  {g.LayerMove(), false, true, true, true},
      {g.Zoom(), false, true, true, true},         {g.Pan(), true, true, true, false},
  };
  // The steps build on each other in one object: each row lists all four states after its option
  // is switched on. Row 4 (move) turns pan off, row 6 (pan) turns move off, and zoom and rotation
  // survive both.
  for (const Step& s : steps) {
    s.Option->SetEnabled(true);
    EXPECT_EQ(g.Pan()->Enabled(), s.Pan);
    EXPECT_EQ(g.Zoom()->Enabled(), s.Zoom);
    EXPECT_EQ(g.LayerRotate()->Enabled(), s.Rotate);
    EXPECT_EQ(g.LayerMove()->Enabled(), s.Move);
  }
  EXPECT_TRUE(g.Enabled());
}

TEST_F(ViewGestures, TheViewAsksForTheGesturesItsOptionsEnable) {
  auto v = MakeView(40, 30);
  // Touch is available here, yet with no option enabled there is nothing to ask for.
  EXPECT_TRUE(v->GestureNotify().empty());
  v->Gestures()->LayerMove()->SetEnabled(true);
  v->Gestures()->Pan()->PanWithSingleFingerHorizontally = false;
  v->Gestures()->LayerRotate()->SetEnabled(true);
  const std::vector<TIEGestureConfig> c = v->GestureNotify();
  // Moving a layer uses the pan gesture, so move and rotate make two entries, and zoom, not
  // enabled, has none. Stops here if the size is wrong, since the entries are indexed below.
  ASSERT_EQ(c.size(), 2u);
  // The single-finger choice comes from the view pan's options even while only the layer moves.
  EXPECT_EQ(c[0].ID, IEGestureIdPan);
  EXPECT_EQ(c[0].Want, 0x01u | 0x10u | 0x02u);
  EXPECT_EQ(c[0].Block, 0x08u);
  EXPECT_EQ(c[1].ID, IEGestureIdRotate);
  EXPECT_EQ(c[1].Want, 0x01u);
}

TEST_F(ViewGestures, PenSamplesBecomeEventsAndStillPensAreFiltered) {
  auto v = MakeView(40, 30);
  std::vector<std::string> pointer, ex;
  // Indexed by the event type and the mouse button, so the order of both lists must match the
  // enumerators.
  const char* names[] = {"down", "move", "up", "hover", "other"};
  const char* buttons[] = {"left", "right", "middle"};
  v->OnPointer = [&](TObject*, TIEPointerEventType e, TMouseButton b, TShiftState, int32_t x, int32_t y, int32_t p) {
    pointer.push_back(std::string(names[e]) + " " + buttons[b] + " " + std::to_string(x) + "," + std::to_string(y) +
                      " " + std::to_string(p));
  };
  v->OnPointerEx = [&](TObject*, TIEPointerEventType& e, TMouseButton&, TShiftState&, int32_t, int32_t, int32_t,
                       TIEPointerFlags f, const TIEPointerPenInfo&) {
    ex.push_back(std::string(names[e]) + (f.Contains(ptrContact) ? " contact" : ""));
  };
  struct Sample {
    uint16_t Bits;
    int32_t X, Y;
    uint32_t Pressure;
    const char* Pointer;  // "" when OnPointer stays silent
  } samples[] = {
      {0x0003, 10, 10, 101, "hover middle 10,10 101"},
      {0x0002, 10, 10, 109, ""},  // the same tenth of the pressure: no change
      {0x0002, 10, 10, 110, "hover middle 10,10 110"},
      {0x0016, 12, 10, 300, "down left 12,10 300"},
      {0x0016, 12, 10, 305, "move left 12,10 305"},  // the press left no pressure to compare with
      {0x0016, 12, 10, 309, ""},
      {0x0016, 14, 11, 305, "move left 14,11 305"},
      {0x0002, 14, 11, 0, "up middle 14,11 0"},
      {0x0000, 14, 11, 0, "other middle 14,11 0"},
      {0x0032, 15, 11, 0, "hover right 15,11 0"},  // the second button wins over the first
  };
  std::vector<std::string> want;
  // OnPointer skips a sample when neither the position nor the tenth of the pressure has changed:
  // 101 and 109 both give 10, while 110 gives 11. Moving from 12,10 to 14,11 reports even though
  // the pressure stays in tenth 30. With neither button bit set, the button is reported as middle.
  for (const Sample& s : samples) {
    TIEPointerPenInfo pen;
    pen.Pressure = s.Pressure;
    v->PointerUpdate(s.Bits, TPoint{s.X, s.Y}, &pen);
    if (*s.Pointer) want.push_back(s.Pointer);
  }
  EXPECT_EQ(pointer, want);
  // OnPointerEx is not filtered: all ten samples arrive, including the two that OnPointer left
  // out.
  EXPECT_EQ(ex, (std::vector<std::string>{"hover", "hover", "hover", "down contact", "move contact", "move contact",
                                          "move contact",
                                          "up", "other", "hover"}));
  // A pointer that is no pen is left alone.
  v->PointerUpdate(0x0016, TPoint{1, 1}, nullptr);
  EXPECT_EQ(ex.size(), 10u);
}

TEST_F(ViewGestures, PinchZoomSnapsTo100AndStopsAtItsLimits) {
  struct Case {
    uint32_t Start, Now;
    double Zoom;
  } cases[] = {
      {1000, 1920, 100},   // computes 96 %
      {1000, 1880, 94},    // computes 94 %
      {1000, 1000000, 8000},
      {1000, 1, 1},
      {0, 500, 50},        // no start distance to scale from: the update is ignored
  };
  for (const Case& c : cases) {
    // A new view for each case, so that neither the zoom nor the start distance of the previous
    // one carries over.
    auto v = MakeView(20, 20);
    v->Gestures()->Zoom()->SetEnabled(true);
    v->SetZoom(50);
    // The new zoom is 50 * Now / Start: 1920 / 1000 gives 96, close enough to snap to 100, while
    // 1880 gives 94 and stays. The extreme distances compute 50000 and 0.05 and stop at 8000 and
    // 1.
    v->Gesture(Msg(IEGestureIdZoom, IEGestureFlagBegin, 60, 40, c.Start), kOrigin);
    v->Gesture(Msg(IEGestureIdZoom, 0, 60, 40, c.Now), kOrigin);
    EXPECT_DOUBLE_EQ(v->Zoom(), c.Zoom) << c.Start << " -> " << c.Now;
  }
}

TEST_F(ViewGestures, PinchZoomKeepsThePointBetweenTheFingers) {
  auto v = MakeView(800, 600);
  v->Gestures()->Zoom()->SetEnabled(true);
  v->SetZoom(50);
  v->SetViewXY(40, 30);
  const TPoint origin{300, 200};  // the client's top left on the screen
  // Screen point 390,270 less the origin 300,200 is client point 90,70. The bitmap point under it
  // must be read before the gesture changes the zoom; at 50 % it is (90 + 40) * 2 = 260 across and
  // (70 + 30) * 2 = 200 down.
  const int32_t bx = v->XScr2Bmp(90), by = v->YScr2Bmp(70);
  v->Gesture(Msg(IEGestureIdZoom, IEGestureFlagBegin, 390, 270, 400), origin);
  EXPECT_TRUE(v->Gesture(Msg(IEGestureIdZoom, 0, 390, 270, 1200), origin));
  EXPECT_DOUBLE_EQ(v->Zoom(), 150);
  // The distance grows threefold, 50 % to 150 %, and the same bitmap point has to stay under the
  // fingers. One pixel of tolerance allows for the rounding to whole pixels.
  EXPECT_NEAR(v->XScr2Bmp(90), bx, 1);
  EXPECT_NEAR(v->YScr2Bmp(70), by, 1);
}

TEST_F(ViewGestures, RotationSnapsToMultiplesOf45) {
  struct Case {
    double Degrees, Rotate;
  } cases[] = {{43, 45}, {-88, 270}, {30, 30}, {2, 0}, {-3, 0}};
  for (const Case& c : cases) {
    auto v = MakeView(40, 30);
    TIEBitmap pic;
    pic.Allocate(10, 10, ie24RGB);
    v->LayersAdd(&pic, 5, 5, true);
    v->Gestures()->LayerRotate()->SetEnabled(true);
    v->Gesture(Msg(IEGestureIdRotate, IEGestureFlagBegin, 50, 50, RotateArg(0)), kOrigin);
    EXPECT_TRUE(v->Gesture(Msg(IEGestureIdRotate, 0, 50, 50, RotateArg(c.Degrees)), kOrigin));
    // -88 snaps to -90, which the layer reports as 270. The tolerance covers the steps of
    // RotateArg: 30 degrees comes back as about 29.9986.
    EXPECT_NEAR(v->CurrentLayer()->Rotate(), c.Rotate, 0.02) << c.Degrees;
  }
}

TEST_F(ViewGestures, SnapAngleComparesWithinOneTurn) {
  struct Case {
    double Angle, Delta, Want;
  } cases[] = {{43, 5, 45}, {-88, 5, -90}, {30, 5, 30}, {357, 5, 360}, {-357, 5, -360},
               {405, 5, 45}, {403, 5, 45}, {50, 5, 45}, {51, 5, 51}, {-4, 5, 0}};
  // The allowed distance is inclusive: 50 is 5 away from 45 and snaps, 51 does not and is returned
  // as it is. Whole turns are dropped first, so 403 counts as 43 and becomes 45, while 357 goes up
  // to 360 and not to 0. The sign is kept, so -88 gives -90 here.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(IEGestureSnapAngle(c.Angle, c.Delta), c.Want) << c.Angle;
}

TEST_F(ViewGestures, PanMovesTheViewWithinItsBoxAndInertiaToo) {
  auto v = MakeView(800, 600);
  TIEGesturePanOptions* pan = v->Gestures()->Pan();
  pan->SetEnabled(true);
  v->SetViewXY(100, 100);
  // The begin message only sets the start. The view then moves against the fingers: from 300,300
  // to 280,290 is -20,-10, which takes it from 100,100 to 120,110.
  v->Gesture(Msg(IEGestureIdPan, IEGestureFlagBegin, 300, 300), kOrigin);
  EXPECT_TRUE(v->Gesture(Msg(IEGestureIdPan, 0, 280, 290), kOrigin));
  EXPECT_EQ(v->ViewX(), 120);
  EXPECT_EQ(v->ViewY(), 110);
  // After the fingers left.
  EXPECT_TRUE(v->Gesture(Msg(IEGestureIdPan, IEGestureFlagInertia, 260, 280), kOrigin));
  EXPECT_EQ(v->ViewX(), 140);
  EXPECT_EQ(v->ViewY(), 120);
  pan->BoundingBox = TRect{0, 0, 130, 400};
  // The multiplier scales the resulting position, not the finger's movement: the finger's y stays
  // at 280, yet ViewY doubles from 120 to 240. The box limits x first, from 150 to 130, so the
  // doubled 260 may lie outside it.
  pan->SetMultiplier(2);
  v->Gesture(Msg(IEGestureIdPan, 0, 250, 280), kOrigin);
  EXPECT_EQ(v->ViewX(), 260);  // limited to 130, then doubled
  EXPECT_EQ(v->ViewY(), 240);
}

TEST_F(ViewGestures, LayerMoveSnapsTo0AndIgnoresInertia) {
  auto v = MakeView(400, 300);
  TIEBitmap pic;
  pic.Allocate(20, 20, ie24RGB);
  v->LayersAdd(&pic, 20, 20, true);
  // The rest of the test relies on LayersAdd having made the new layer the current one.
  TIELayer* layer = v->CurrentLayer();
  v->Gestures()->LayerMove()->SetEnabled(true);
  v->SetViewXY(10, 10);
  v->Gesture(Msg(IEGestureIdPan, IEGestureFlagBegin, 100, 100), kOrigin);
  v->Gesture(Msg(IEGestureIdPan, 0, 117, 104), kOrigin);
  EXPECT_EQ(layer->PosX(), 37);
  EXPECT_EQ(layer->PosY(), 24);
  v->Gesture(Msg(IEGestureIdPan, 0, 77, 78), kOrigin);  // -3, -2: within 5 of 0
  EXPECT_EQ(layer->PosX(), 0);
  EXPECT_EQ(layer->PosY(), 0);
  // Unlike the view's pan, a layer stops when the fingers leave: the message is refused, and a
  // jump to 150,150 changes nothing.
  EXPECT_FALSE(v->Gesture(Msg(IEGestureIdPan, IEGestureFlagInertia, 150, 150), kOrigin));
  EXPECT_EQ(layer->PosX(), 0);
  EXPECT_EQ(v->ViewX(), 10);  // the view stays where it was
  // At 200 % a finger's move is half as far in bitmap pixels.
  v->SetZoom(200);
  v->Gesture(Msg(IEGestureIdPan, IEGestureFlagBegin, 100, 100), kOrigin);
  v->Gesture(Msg(IEGestureIdPan, 0, 117, 100), kOrigin);
  // 17 screen pixels are 8.5 bitmap pixels, which ends as 8. That is more than 5 away from 0, so
  // the snap does not interfere.
  EXPECT_EQ(layer->PosX(), 8);
}

TEST_F(ViewGestures, AHandlerThatHandlesStopsTheViewsOwnHandling) {
  auto v = MakeView(20, 20);
  v->Gestures()->Zoom()->SetEnabled(true);
  std::vector<std::string> seen;
  bool handle = false;
  v->OnVevozAdGesture = [&](TObject*, TIEGestureFlags f, TIEGestureID id, TSmallPoint at, int32_t value,
                            int32_t ix, int32_t iy, int32_t tap, bool& Handled) {
    seen.push_back(std::to_string(id) + (f.Contains(iegfBegin) ? " begin" : "") + (f.Contains(iegfEnd) ? " end" : "") +
                   " " + std::to_string(at.x) + "," + std::to_string(at.y) + " " + std::to_string(value) + " " +
                   std::to_string(ix) + " " + std::to_string(iy) + " " + std::to_string(tap));
    Handled = handle;
  };
  v->Gesture(Msg(IEGestureIdZoom, IEGestureFlagBegin, 5, -6, 1000), kOrigin);
  handle = true;
  // The argument packs two halves: the low one is the value 2000, the high one 0xFFFE0003. The
  // handler gets the high half as signed words, 3 and -2, and also whole as the signed number
  // -131069.
  EXPECT_TRUE(v->Gesture(Msg(IEGestureIdZoom, IEGestureFlagEnd, 5, -6, (uint64_t(0xFFFE0003u) << 32) | 2000), kOrigin));
  // The distance went from 1000 to 2000, but the handler claimed the message, so the zoom is
  // untouched.
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_EQ(seen, (std::vector<std::string>{"2 begin 5,-6 1000 0 0 0", "2 end 5,-6 2000 3 -2 -131069"}));
  // Without an enabled gesture the messages are not the view's.
  v->Gestures()->Zoom()->SetEnabled(false);
  // The handler would still claim every message, so the false result and the unchanged count show
  // that it was not asked.
  EXPECT_FALSE(v->Gesture(Msg(IEGestureIdZoom, 0, 5, -6, 2000), kOrigin));
  EXPECT_EQ(seen.size(), 2u);
}

// Without touch gestures on the system (the library not started, no touch device) the view asks
// for none and leaves every gesture message alone, its handler unasked, whatever its options say.
TEST(ViewGesturesUnavailable, TheViewLeavesGesturesAloneWhenTheSystemOffersNone) {
  // A precondition: with touch support present, the checks below would say nothing about a system
  // without it. The test uses plain TEST, and a suite name of its own because gtest does not let
  // TEST and TEST_F share one.
  ASSERT_FALSE(IETouchGesturesAvailable());
  auto v = MakeView(400, 300);
  v->Gestures()->Zoom()->SetEnabled(true);
  v->Gestures()->Pan()->SetEnabled(true);
  v->Gestures()->LayerRotate()->SetEnabled(true);
  int32_t asked = 0;
  v->OnVevozAdGesture = [&](TObject*, TIEGestureFlags, TIEGestureID, TSmallPoint, int32_t, int32_t, int32_t, int32_t,
                            bool&) { ++asked; };
  EXPECT_TRUE(v->GestureNotify().empty());
  EXPECT_FALSE(v->Gesture(Msg(IEGestureIdZoom, IEGestureFlagBegin, 60, 40, 400), kOrigin));
  EXPECT_FALSE(v->Gesture(Msg(IEGestureIdZoom, 0, 60, 40, 800), kOrigin));
  v->SetViewXY(10, 10);
  // Makes sure that the view really scrolled to 10, so that finding 10 again at the end means the
  // pan was ignored. Taken up, the move by -20,-10 would have led to 30,20, and the zoom from 400
  // to 800 would have doubled 100 %.
  ASSERT_EQ(v->ViewX(), 10);
  EXPECT_FALSE(v->Gesture(Msg(IEGestureIdPan, IEGestureFlagBegin, 100, 100), kOrigin));
  EXPECT_FALSE(v->Gesture(Msg(IEGestureIdPan, 0, 80, 90), kOrigin));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_EQ(v->ViewX(), 10);
  EXPECT_EQ(v->ViewY(), 10);
}

} // namespace
