// The thumbnail view's playback: the delay of each frame, the end of a list without looping,
// frames skipped by the handler, and the processing component's bitmap and undo. Timers follow
// the test clock (no event loop here); skipped frames run through the queued calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "mview_test_support.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/timer.h"
#include "processing/transition_effects.h"

namespace {

// Entries listed by name with the given delays (nothing is loaded).
void ListFrames(TVevozAdMView& View, const std::vector<std::string>& Names, double DTime) {
  // Entries must exist before the loop below, since ImageCount() sets its bound and the delay is
  // stored per index.
  pixtest::AddEntries(View, Names);
  for (int32_t i = 0; i < View.ImageCount(); ++i) View.SetImageDelayTime(i, DTime);
}

// Reads by index through a local copy, so an image can be checked without selecting it. One pixel
// is enough because the tests use images filled with a single colour.
TColor TopLeft(TIECustomMView& View, int32_t idx) {
  TIEBitmap b;
  View.CopyToIEBitmap(idx, &b, false);
  // TColor keeps red in the low byte, so a pixel of r=255, g=0, b=0 packs to 0x0000FF and pure
  // blue to 0xFF0000.
  const TRGB p = b.GetPixels_ie24RGB(0, 0);
  return TColor(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16);
}

}  // namespace

TEST(MViewPlay, FrameDelayFollowsDTimeSpeedAndTheGifRule) {
  struct Case {
    const char* Name;
    double DTime, Speed;
    int32_t Expected;
  };
  // Very short delays are replaced by 100 for GIF names and 10 for the PNG ones: 0.4 gives 100, 5
  // gives 10. The extension matches in any case and with a "::3" suffix. Speed divides the delay,
  // 40 / 2 = 20, while speed 0 leaves it at 40.
  const Case cases[] = {
      {"/pics/a.gif", 0, 1, 100},   {"/pics/a.png", 0, 1, 10},   {"/pics/A.GIF", 0.4, 1, 100},
      {"/pics/a.png", 5, 1, 10},    {"/pics/a.gif", 40, 1, 40},  {"/pics/a.png", 40, 2, 20},
      {"/pics/a.png", 40, 0, 40},   {"/pics/a.gif::3", 0, 1, 100},
  };
  for (const Case& c : cases) {
    TVevozAdMView v;
    // The second entry gives playback a frame to move to; the interval checked below still belongs
    // to frame 0.
    ListFrames(v, {c.Name, "/pics/b.png"}, c.DTime);
    v.SetPlaySpeed(c.Speed);
    v.SetPlaying(true);
    EXPECT_EQ(v.PlayTimerInterval(), c.Expected) << c.Name << " " << c.DTime << " " << c.Speed;
    EXPECT_EQ(v.DisplayMode(), mdSingle);
    v.SetPlaying(false);
  }
}

TEST(MViewPlay, MixedListWaitsPerFrameAndLoops) {
  TVevozAdMView v;
  ListFrames(v, {"/p/a.gif", "/p/b.png", "/p/c.gif"}, 0);
  v.SetPlaying(true);
  // While playing, VisibleFrame() is already one ahead of the frame whose delay is running. Here 1
  // is reported while a.gif (frame 0) waits its 100; after that, 2 is reported while b.png waits
  // its 10.
  EXPECT_EQ(v.VisibleFrame(), 1);
  EXPECT_EQ(v.PlayTimerInterval(), 100);
  IEAdvanceTimerClock(100);
  EXPECT_EQ(v.VisibleFrame(), 2);
  EXPECT_EQ(v.PlayTimerInterval(), 10);
  IEAdvanceTimerClock(10);
  EXPECT_EQ(v.VisibleFrame(), 0);  // looped
  EXPECT_TRUE(v.Playing());
  v.SetPlaying(false);
  EXPECT_EQ(v.PlayTimerInterval(), 0);
}

TEST(MViewPlay, WithoutLoopStopsOnFrameZeroAndRestoresNothing) {
  TVevozAdMView v;
  ListFrames(v, {"/p/a.png", "/p/b.png", "/p/c.png"}, 20);
  v.SetSelectedImage(2);
  v.SetPlayLoop(false);
  v.SetPlaying(true);
  // Starting playback clears the selection, which was 2.
  EXPECT_EQ(v.SelectedImage(), -1);
  IEAdvanceTimerClock(20);
  // The first tick plays frame 1 and the second plays frame 2. With looping off, playback ends at
  // once on reaching the last frame, without waiting out its delay, and the index returns to 0.
  IEAdvanceTimerClock(20);
  EXPECT_FALSE(v.Playing());
  EXPECT_EQ(v.VisibleFrame(), 0);
  EXPECT_EQ(v.DisplayMode(), mdSingle);
  EXPECT_EQ(v.SelectedImage(), -1);
  EXPECT_EQ(v.PlayTimerInterval(), 0);

  // Stopped by the user, the view goes back to what it was.
  TVevozAdMView w;
  ListFrames(w, {"/p/a.png", "/p/b.png"}, 20);
  w.SetSelectedImage(1);
  w.SetPlaying(true);
  // Looping is left at its default, on, so the two-frame list is still playing here and the stop
  // comes from SetPlaying(false).
  IEAdvanceTimerClock(60);
  w.SetPlaying(false);
  EXPECT_EQ(w.DisplayMode(), mdGrid);
  EXPECT_EQ(w.SelectedImage(), 1);
}

TEST(MViewPlay, SkippedFramesFollowWithoutWaiting) {
  TVevozAdMView v;
  ListFrames(v, {"/p/0.png", "/p/1.png", "/p/2.png", "/p/3.png"}, 50);
  std::vector<int32_t> asked;
  v.OnPlayFrame = [&](TObject*, int32_t Index, bool& ShowFrame) {
    asked.push_back(Index);
    ShowFrame = Index != 1 && Index != 2;
  };
  v.SetPlaying(true);
  IEAdvanceTimerClock(50);
  // Frame 1 was skipped: no timer waits, the next step is queued.
  EXPECT_EQ(v.PlayTimerInterval(), 0);
  // Each skipped frame queues the next step, so draining repeats: frame 2 is asked and skipped,
  // then frame 3 is shown. That arms the timer instead of the queue, which ends the loop.
  while (IEProcessQueuedCalls() > 0) {
  }
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(v.PlayTimerInterval(), 50);
  v.SetPlaying(false);
}

TEST(MViewPlay, VisibleFrameIgnoresItsOwnValueAndIndexesOutside) {
  TVevozAdMView v;
  ListFrames(v, {"/p/a.png", "/p/b.png"}, 0);
  // With two entries the valid indexes are 0 and 1, so 0 is the current value and -1 and 2 lie
  // just outside.
  for (int32_t bad : {0, -1, 2}) {
    v.SetVisibleFrame(bad);
    EXPECT_EQ(v.VisibleFrame(), 0);
  }
  v.SetVisibleFrame(1);
  EXPECT_EQ(v.VisibleFrame(), 1);
}

TEST(MViewProc, ReadingProcSelectsImageZeroAndEditsUndoPerImage) {
  TVevozAdMView v;
  TIEBitmap red(8, 6, TColor(0x0000FF), 255), green(8, 6, TColor(0x00FF00), 255);
  v.AppendImage(&red);
  v.AppendImage(&green);
  v.DeselectWithoutUpdate(false);
  // Without this precondition the next check could pass on a selection left by AppendImage rather
  // than one made by Proc().
  ASSERT_EQ(v.SelectedImage(), -1);
  TVevozAdProc* proc = v.Proc();
  EXPECT_EQ(v.SelectedImage(), 0);
  ASSERT_NE(v.IEBitmap(), nullptr);
  EXPECT_EQ(proc->IEBitmap(), v.IEBitmap());

  v.SetSelectedImage(1);
  v.Proc()->Negative();
  // Negative inverts each channel, turning green 0x00FF00 into 0xFF00FF; image 0 must keep its
  // red.
  EXPECT_EQ(TopLeft(v, 1), TColor(0xFF00FF));
  EXPECT_EQ(TopLeft(v, 0), TColor(0x0000FF));

  // The undo entry remembers its image even when another one is selected now.
  v.SetSelectedImage(0);
  v.Proc()->Undo();
  EXPECT_EQ(TopLeft(v, 1), TColor(0x00FF00));
  EXPECT_EQ(TopLeft(v, 0), TColor(0x0000FF));

  // A handler that restores on its own stops the view's restore.
  v.SetSelectedImage(1);
  v.Proc()->Negative();
  int32_t heard = -1;
  v.OnUndoRedo = [&](TObject*, bool, TIEUndoSource, TObject*, int32_t iIndex, bool& Handled) {
    heard = iIndex;
    // The handler restores nothing itself, so the pixel staying at 0xFF00FF below shows that the
    // view left the image alone.
    Handled = true;
  };
  v.Proc()->Undo();
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(TopLeft(v, 1), TColor(0xFF00FF));
}

TEST(MViewProc, EmptyViewHasNoBitmap) {
  TVevozAdMView v;
  EXPECT_EQ(v.IEBitmap(), nullptr);
  EXPECT_EQ(v.Bitmap(), nullptr);
  EXPECT_EQ(v.SelectedImage(), -1);
  // Proc() has no image 0 to select here, so the edit has no bitmap to work on; an exception of
  // any type passes.
  EXPECT_ANY_THROW(v.Proc()->Negative());
}

TEST(MViewPlay, TransitionRunsBetweenFramesAndEnds) {
  TVevozAdMView v;
  pixtest::PrepareShown(v, 80, 60, 40, 30);
  TIEBitmap red(8, 6, TColor(0x0000FF), 255), blue(8, 6, TColor(0xFF0000), 255);
  v.AppendImage(&red);
  v.AppendImage(&blue);
  v.SetDisplayMode(mdSingle);
  v.SetTransitionEffect(iettCrossDissolve);
  v.SetTransitionDuration(200);
  v.TransitionParams()->WipeLineWidth = 3;
  v.SetVisibleFrame(1);
  // The index changes at once, while the transition is still running.
  EXPECT_EQ(v.VisibleFrame(), 1);
  EXPECT_TRUE(v.TransitionRunning());
  // Twice the duration of 200, so the transition is well past its end.
  IEAdvanceTimerClock(400);
  EXPECT_FALSE(v.TransitionRunning());
}
