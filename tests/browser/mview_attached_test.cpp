// The thumbnail view's attached image view: delayed loading of the selected entry, the link's
// lifetime and the Previous and Next buttons. Timers follow the test clock (no event loop here).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "mview_test_support.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "view/tool_buttons.h"
#include "view/vevozad_view.h"

namespace {

// Files 0.bmp .. (Count-1).bmp, file i being (10 + i) x 8 pixels, listed by name in View (nothing
// loaded), which keeps thumbnails only so that the attached view reads the files.
void ListFiles(TVevozAdMView& View, const pixtest::TTempDir& Dir, int32_t Count) {
  View.SetStoreType(ietThumb);
  std::vector<std::string> names;
  for (int32_t i = 0; i < Count; ++i) {
    // The width carries the entry's number: file 4 is 14 pixels wide, so the tests can tell from
    // the size of the shown bitmap which file was read.
    TIEBitmap b(10 + i, 8, ie24RGB);
    b.Fill(0);
    const std::string path = Dir.File(std::to_string(i) + ".bmp");
    TVevozAdIO::CreateFromBitmap(&b)->SaveToFile(path);
    names.push_back(path);
  }
  // Added in one call after every file is written, in the order of i, so entry i is file i.
  pixtest::AddEntries(View, names);
}

// The delay the attached view waits for, and a little more.
constexpr int64_t Settle = 150;

} // namespace

// Every new selection has to start the delay afresh. The five selections are 30 apart, 150 in all,
// which is as long as Settle; a delay counted from the first selection would have run out by the
// end of the loop and loaded an entry on the way.
TEST(MViewAttached, QuickSelectionsLoadOnlyTheLastOne) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  ListFiles(v, dir, 6);
  TVevozAdView iv;
  // The view reports its loads while it sits in a window.
  iv.SetHasParent(true);
  // Widths are kept in the order of the loads, so one comparison checks both how many loads there
  // were and which file each one read.
  std::vector<int32_t> loadedWidths;
  iv.OnImageLoaded = [&](TObject*) { loadedWidths.push_back(iv.IEBitmap()->Width()); };
  v.SetAttachedVevozAdView(&iv);
  // Runs out any delay that attaching may have started. The check for an empty list further down
  // covers this step too.
  IEAdvanceTimerClock(Settle);
  for (int32_t i = 0; i < 5; ++i) {
    v.SetSelectedImage(i);
    IEAdvanceTimerClock(30);
  }
  EXPECT_TRUE(loadedWidths.empty());
  IEAdvanceTimerClock(Settle);

  // Entry 4 was selected last, and 10 + 4 = 14.
  EXPECT_EQ(loadedWidths, (std::vector<int32_t>{14}));
}

// Entry 2 is loaded once. Neither a direct update nor a detour over entry 3 that ends before the
// delay does may load it a second time.
TEST(MViewAttached, TheShownEntryIsNotLoadedAgain) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  ListFiles(v, dir, 4);
  TVevozAdView iv;
  iv.SetHasParent(true);
  int32_t loads = 0;
  iv.OnImageLoaded = [&](TObject*) { ++loads; };
  v.SetAttachedVevozAdView(&iv);
  v.SetSelectedImage(2);
  IEAdvanceTimerClock(Settle);
  ASSERT_EQ(loads, 1);
  // The direct update does not wait for the clock, but it finds the selected entry already shown
  // and leaves the count at 1.
  v.UpdateAttachedVevozAdView(false);
  // The clock stands still between these two selections, so entry 3 never gets its turn; when the
  // delay ends, the selection is back on the shown entry.
  v.SetSelectedImage(3);
  v.SetSelectedImage(2);
  IEAdvanceTimerClock(Settle);
  EXPECT_EQ(loads, 1);
  v.SetSelectedImage(3);
  IEAdvanceTimerClock(Settle);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(iv.IEBitmap()->Width(), 13);
}

// The first list keeps its picture, so the view gets it without a file. The second names a file
// that does not exist, and the view must end up blank rather than go on showing the earlier
// picture.
TEST(MViewAttached, KeptPicturesAreCopiedAndAMissingFileBlanksTheView) {
  pixtest::UseCodecs();
  TVevozAdMView v;
  TIEBitmap b(21, 9, ie24RGB);
  b.Fill(0);
  v.AppendImage(&b);
  TVevozAdView iv;
  v.SetAttachedVevozAdView(&iv);
  // The direct update works at once, which is why this test never advances the clock.
  v.UpdateAttachedVevozAdView(false);
  EXPECT_EQ(iv.IEBitmap()->Width(), 21);
  EXPECT_EQ(iv.IEBitmap()->Height(), 9);

  TVevozAdMView files;
  files.SetStoreType(ietThumb);
  pixtest::AddEntries(files, {"/no/such/file.bmp"});
  // The same view is now handed to a second list while it still holds the 21 x 9 picture, so the 1
  // x 1 size below can only come from the failed read. At the end the second list is destroyed
  // first, then the view, then the first list.
  files.SetAttachedVevozAdView(&iv);
  files.SetSelectedImage(0);
  files.UpdateAttachedVevozAdView(false);
  EXPECT_EQ(iv.IEBitmap()->Width(), 1);
  EXPECT_EQ(iv.IEBitmap()->Height(), 1);
}

// Two reasons for holding a load back: a paint lock that lasts through the whole delay, and a
// bitmap that belongs to the caller.
TEST(MViewAttached, NothingIsLoadedIntoAnOutsideBitmapOrWhilePaintingIsLocked) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  ListFiles(v, dir, 3);
  TVevozAdView iv;
  v.SetAttachedVevozAdView(&iv);
  IEAdvanceTimerClock(Settle);
  v.LockPaint();
  v.SetSelectedImage(1);
  IEAdvanceTimerClock(Settle);
  // Entry 1 would be 10 + 1 = 11 pixels wide, so any other width shows that the delay passed
  // without a load.
  EXPECT_NE(iv.IEBitmap()->Width(), 11);
  // Released here so that the outside bitmap alone can stop the next update.
  v.UnlockPaint();

  // The view shows the caller's bitmap: a load must not write over it.
  TIEBitmap outside(5, 5, ie24RGB);
  outside.Fill(0);
  iv.SetExternalBitmap(&outside);
  v.UpdateAttachedVevozAdView(false);
  EXPECT_EQ(iv.IEBitmap(), &outside);
  EXPECT_EQ(outside.Width(), 5);
  // The outside bitmap is destroyed before the view, so the view lets go of it first. The same
  // update then loads entry 1, which shows that the refused one did not mark the entry as already
  // shown.
  iv.SetExternalBitmap(nullptr);
  v.UpdateAttachedVevozAdView(false);
  EXPECT_EQ(iv.IEBitmap()->Width(), 11);
}

// The load fails while the clock is being advanced, long after SetSelectedImage returned, so there
// is no caller to catch an exception; the message has to reach the host listener's second
// callback.
TEST(MViewAttached, ADelayedFailureGoesToTheHost) {
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  pixtest::AddEntries(v, {"WPD:camera/DCIM/a.jpg"});
  TVevozAdView iv;
  v.SetAttachedVevozAdView(&iv);
  std::string reported;
  v.SetHostListener([] {}, [&](const std::string& Message) { reported = Message; });
  v.SetSelectedImage(0);
  IEAdvanceTimerClock(Settle);
  EXPECT_NE(reported.find("not available on this system"), std::string::npos) << reported;
}

TEST(MViewAttached, EitherSideMayGoFirst) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  {
    TVevozAdMView v;
    ListFiles(v, dir, 2);
    auto iv = std::make_unique<TVevozAdView>();
    v.SetAttachedVevozAdView(iv.get());
    v.SetSelectedImage(1);
    // The view goes while the load of entry 1 is still waiting, as the clock has not moved since
    // the selection. The link must be cleared, and both the old delay and a new selection must
    // pass without touching the destroyed view.
    iv.reset();
    EXPECT_EQ(v.AttachedVevozAdView(), nullptr);
    IEAdvanceTimerClock(Settle);
    v.SetSelectedImage(0);
    IEAdvanceTimerClock(Settle);
  }
  TVevozAdView iv;
  {
    // The other order: the list goes first and the view lives on, so the event raised after this
    // block must not call into the destroyed list.
    TVevozAdMView v;
    v.SetAttachedVevozAdView(&iv);
  }
  // The thumbnail view's listener left with it.
  iv.CallBitmapChangeEvents(iectGeneral);
}

TEST(MViewAttached, PreviousAndNextShowOnlyWithAShownEntryToGoTo) {
  TVevozAdMView v;
  pixtest::AddEntries(v, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  struct Case {
    std::string Filter;
    int32_t Selected;
    bool Previous, Next;
  };
  // With "#1-2" only entries 1 and 2 of 0 to 3 are shown. Entry 1 therefore has no previous one
  // although entry 0 exists, and entry 2 has no next one although entry 3 does.
  const std::vector<Case> cases = {
      {"", 0, false, true},     {"", 2, true, true},
      {"", 3, true, false},     {"#1-2", 1, false, true}, // the entry before is filtered out
      {"#1-2", 2, true, false},
  };
  for (const Case& c : cases) {
    v.SetFilter(c.Filter);
    // The filter has to be applied before the selection is made and the neighbours are looked up.
    v.Update();
    v.SetSelectedImage(c.Selected);
    // Both start as the opposite of what is expected, so a call that leaves its argument alone
    // fails the case.
    bool previous = !c.Previous, next = !c.Next;
    v.AttachedViewButtonState(nullptr, iebtPrevious, previous);
    v.AttachedViewButtonState(nullptr, iebtNext, next);
    EXPECT_EQ(previous, c.Previous) << c.Filter << " " << c.Selected;
    EXPECT_EQ(next, c.Next) << c.Filter << " " << c.Selected;
  }
}

// For the zoom buttons the list must leave handled and visible just as it got them, so that the
// image view goes on to treat them itself.
TEST(MViewAttached, ZoomButtonsAreLeftToTheImageView) {
  TVevozAdMView v;
  pixtest::AddEntries(v, {"a.jpg", "b.jpg"});
  bool handled = false;
  v.AttachedViewButtonClick(nullptr, iebtZoomIn, TShiftState{}, handled);
  EXPECT_FALSE(handled);
  bool visible = true;
  v.AttachedViewButtonState(nullptr, iebtZoomOut, visible);
  EXPECT_TRUE(visible);
  // Next steps to the following entry; Shift goes to the last.
  v.SetSelectedImage(0);
  v.AttachedViewButtonClick(nullptr, iebtNext, TShiftState{}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(v.SelectedImage(), 1);
  v.AttachedViewButtonClick(nullptr, iebtPrevious, TShiftState{ssShift}, handled);
  EXPECT_EQ(v.SelectedImage(), 0);
}

TEST(MViewAttached, TheImageViewsPreviousAndNextStepThroughTheEntries) {
  TVevozAdMView v;
  pixtest::AddEntries(v, {"a.jpg", "b.jpg", "c.jpg"});
  v.SetSelectedImage(0);
  TVevozAdView iv;
  iv.SetSize(200, 150);
  v.SetAttachedVevozAdView(&iv);
  // While attached, the view answers for the list: at entry 0 of three there is nothing before and
  // something after, and Seek moves the list's selection.
  EXPECT_FALSE(iv.CanSeek(ieioSeekPrior));
  EXPECT_TRUE(iv.CanSeek(ieioSeekNext));
  iv.Seek(ieioSeekNext);
  EXPECT_EQ(v.SelectedImage(), 1);
  iv.Seek(ieioSeekLast);
  EXPECT_EQ(v.SelectedImage(), 2);
  EXPECT_FALSE(iv.CanSeek(ieioSeekNext));
  // A click on the view's button takes the same way.
  iv.SetShowButtons({iebtPrevious, iebtNext});
  TIEButtonInteraction* buttons = iv.ButtonParams();
  // Entry 2 is the last, so the list's state hook hides Next and only Previous is left to click.
  EXPECT_EQ(buttons->ButtonState(iebtNext), iebstHidden);
  const TRect r = buttons->ButtonRect(iebtPrevious);
  // Press and release fall on the same point, 10 pixels inside the button, and together make one
  // click that steps from entry 2 to 1.
  iv.DoMouseDown(mbLeft, TShiftState{ssLeft}, r.Left + 10, r.Top + 10);
  iv.DoMouseUp(mbLeft, TShiftState{}, r.Left + 10, r.Top + 10);
  EXPECT_EQ(v.SelectedImage(), 1);
  // Detached, the view steps through its own file again.
  v.SetAttachedVevozAdView(nullptr);
  // Attaching put the list's handlers on the view's buttons; detaching must take both off, or a
  // later click would still move the list. The Seek below leaves the selection at 1 for the same
  // reason.
  EXPECT_FALSE(buttons->OnButtonClick);
  EXPECT_FALSE(buttons->OnButtonState);
  iv.Seek(ieioSeekPrior);
  EXPECT_EQ(v.SelectedImage(), 1);
}
