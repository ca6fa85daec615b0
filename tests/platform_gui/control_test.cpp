// The control host stand-ins: a control's window state, input entries and messages to itself,
// and the timers that follow a hand-moved clock when no event loop runs.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "platform/gui/control.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/timer.h"

namespace {

// Drives a control through its public entries and reads back what its overrides recorded in a log
// and two counters. Posted messages wait in a queue shared by the controls until it is pumped. The
// timer tests move a shared clock by hand, so they are skipped when a Qt application exists in the
// process. They check ticks relative to where the clock stands at their start.
class TRecordingControl : public TCustomControl {
public:
  std::vector<std::string> Log;
  int Paints = 0;
  int Created = 0;

protected:
  void CreateWnd() override { ++Created; }
  void Paint() override { ++Paints; }
  void Resize() override { Log.push_back("resize"); }
  void MouseDown(TMouseButton, TShiftState Shift, int32_t X, int32_t Y) override {
    Log.push_back("down " + std::to_string(X) + "," + std::to_string(Y) + (Shift.Contains(ssCtrl) ? " ctrl" : ""));
  }
  bool MouseWheel(TShiftState, int32_t Delta, int32_t, int32_t) override {
    Log.push_back("wheel " + std::to_string(Delta));
    return true;
  }
  void KeyDown(uint16_t& Key, TShiftState) override {
    Log.push_back("key " + std::to_string(Key));
    // The key is passed by reference, so setting it to 0 tells the caller that it was used up.
    Key = 0;
  }
  void MessageReceived(uint32_t Msg, intptr_t W, intptr_t) override {
    Log.push_back("msg " + std::to_string(Msg) + " " + std::to_string(W));
  }
};

TEST(CustomControl, InvalidAreaIsTheClippedUnionAndAPaintClearsIt) {
  TRecordingControl c;
  c.SetSize(100, 50);
  EXPECT_EQ(c.InvalidRect(), Rect(0, 0, 100, 50));  // a resize invalidates everything
  EXPECT_EQ(c.Log, std::vector<std::string>{"resize"});
  c.PaintInvalid();
  EXPECT_EQ(c.Paints, 1);
  EXPECT_EQ(c.Surface()->Width(), 100);
  EXPECT_EQ(c.InvalidRect(), TRect{});
  c.PaintInvalid();  // nothing invalid: no paint
  EXPECT_EQ(c.Paints, 1);

  c.InvalidateRect(Rect(10, 10, 20, 20));
  c.InvalidateRect(Rect(90, -5, 130, 15));
  c.InvalidateRect(Rect(5, 5, 5, 40));  // empty: ignored
  // The union of the first two is (10, -5, 130, 20), cut to the 100 x 50 control. Had the empty
  // rectangle counted, the left edge would be 5 and the bottom 40.
  EXPECT_EQ(c.InvalidRect(), Rect(10, 0, 100, 20));
  c.SetSize(100, 50);  // same size: no resize, nothing more invalid
  EXPECT_EQ(c.Log.size(), 1u);
}

TEST(CustomControl, WindowCreationRunsOncePerWindow) {
  TRecordingControl c;
  EXPECT_FALSE(c.HandleAllocated());
  c.HandleNeeded();
  // The second call finds the window already there and creates nothing; recreating runs the
  // creation again at once.
  c.HandleNeeded();
  EXPECT_EQ(c.Created, 1);
  c.RecreateWnd();
  EXPECT_EQ(c.Created, 2);
}

TEST(CustomControl, ScrollInfoKeepsAFullPageInRange) {
  TRecordingControl c;
  c.SetScrollInfo(sbHorizontal, 0, 65535, 1000, 70000, false);
  const TScrollBarState& h = c.ScrollBar(sbHorizontal);
  EXPECT_EQ(h.Max, 65535);
  EXPECT_EQ(h.Page, 1000);
  // Position 70000 is cut to Max - Page + 1 = 64536, so the last page covers 64536 to 65535, both
  // ends included.
  EXPECT_EQ(h.Position, 65535 - 999);
  c.SetScrollInfo(sbVertical, 0, 0, 0, 0, true);
  c.EnableScrollBar(sbVertical, false);
  c.ShowScrollBar(sbVertical, true);
  EXPECT_TRUE(c.ScrollBar(sbVertical).Visible);
  EXPECT_FALSE(c.ScrollBar(sbVertical).Enabled);
  EXPECT_TRUE(c.ScrollBar(sbVertical).DisableNoScroll);
}

TEST(CustomControl, InputEntriesReachTheControlWithTheirShiftState) {
  TRecordingControl c;
  c.DoMouseDown(mbLeft, TShiftState{ssLeft, ssCtrl}, 3, 4);
  EXPECT_TRUE(c.DoMouseWheel(TShiftState{}, 120, 0, 0));
  uint16_t key = 37;
  c.DoKeyDown(key, TShiftState{});
  EXPECT_EQ(key, 0);  // the control may swallow the key
  EXPECT_EQ(c.Log, (std::vector<std::string>{"down 3,4 ctrl", "wheel 120", "key 37"}));
  c.SetFocus();
  EXPECT_TRUE(c.Focused());
  c.DoExit();
  EXPECT_FALSE(c.Focused());
}

TEST(CustomControl, PostedMessagesRunWhenPumpedAndDieWithTheControl) {
  // Runs calls that earlier tests left queued, until a pass runs none, so that the pump below
  // starts from an empty queue.
  while (IEProcessQueuedCalls() > 0) {
  }
  TRecordingControl a;
  auto b = std::make_unique<TRecordingControl>();
  a.PostMessage(8024, 1, 0);
  b->PostMessage(8025, 2, 0);
  a.PostMessage(8026, 3, 0);
  EXPECT_TRUE(a.Log.empty());  // nothing runs before the pump
  // Drops the message between the two for the other control; those keep their order. Running it
  // after this point would reach a destroyed object.
  b.reset();
  IEProcessQueuedCalls();
  EXPECT_EQ(a.Log, (std::vector<std::string>{"msg 8024 1", "msg 8026 3"}));
}

class TimerClock : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (QCoreApplication::instance()) GTEST_SKIP() << "an event loop drives the timers in this process";
  }
};

TEST_F(TimerClock, TicksFireInTimeOrderAsTheClockMoves) {
  std::vector<std::string> log;
  TTimer fast, slow;
  fast.SetInterval(30);
  slow.SetInterval(50);
  fast.OnTimer = [&](TObject*) { log.push_back("fast"); };
  slow.OnTimer = [&](TObject*) { log.push_back("slow"); };
  const int64_t t0 = IETimerClock();
  EXPECT_EQ(IEAdvanceTimerClock(29), 0);
  EXPECT_EQ(IEAdvanceTimerClock(69), 4);  // fast at 30, 60, 90; slow at 50
  EXPECT_EQ(log.size(), 4u);
  // The order is fast at 30, slow at 50, then fast at 60 and 90, so one long advance still
  // interleaves the timers by due time.
  EXPECT_EQ(log[1], "slow");
  EXPECT_EQ(IETimerClock() - t0, 98);
  // 29 + 69 + 2 = 101 would be too far; the clock stands at 98, and 2 more reach 100, while fast
  // is next due at 120.
  EXPECT_EQ(IEAdvanceTimerClock(2), 1);  // slow at 100
}

TEST_F(TimerClock, StoppingDropsThePendingTickAndStartingRestartsThePeriod) {
  int ticks = 0;
  TTimer t;
  t.SetInterval(100);
  t.OnTimer = [&](TObject* Sender) {
    ++ticks;
    static_cast<TTimer*>(Sender)->SetEnabled(false);  // a handler may stop its own timer
  };
  IEAdvanceTimerClock(90);
  t.SetEnabled(false);
  t.SetEnabled(true);  // the period starts again here
  // Counted from the start of the test, the clock reaches 180. The old tick was due at 100 and the
  // restarted one is due at 190, so neither fires.
  IEAdvanceTimerClock(90);
  EXPECT_EQ(ticks, 0);
  // This span has room for several periods, but the handler stops its timer on the first tick, so
  // the count stays at 1.
  IEAdvanceTimerClock(500);
  EXPECT_EQ(ticks, 1);
  // With an interval of 0 the timer does not tick, even when enabled.
  t.SetInterval(0);
  t.SetEnabled(true);
  IEAdvanceTimerClock(1000);
  EXPECT_EQ(ticks, 1);
  {
    TTimer gone;
    gone.SetInterval(10);
    gone.OnTimer = [&](TObject*) { ++ticks; };
  }
  IEAdvanceTimerClock(100);  // a freed timer never fires
  EXPECT_EQ(ticks, 1);
}

}  // namespace
