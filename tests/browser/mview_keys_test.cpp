// Keyboard navigation and multi-selection of the thumbnail view.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "mview_select_test_support.h"
#include "platform/gui/control_alerts.h"
#include "platform/gui/input_state.h"

using pixtest::MakeGrid;
using pixtest::Range;
using pixtest::Selection;

namespace {

void Press(TIECustomMView& v, uint16_t Key, TShiftState Shift = {}) { v.DoKeyDown(Key, Shift); }

// Hides the entries in Hidden.
void Hide(TIECustomMView& v, std::set<int32_t> Hidden) {
  // Hidden is captured by value because the handler stays in the view after this function returns.
  // Show is written for shown entries as well as hidden ones.
  v.OnFilter = [Hidden](TObject*, int32_t idx, const std::string&, bool& Show) { Show = !Hidden.contains(idx); };
  // A new filter needs this refresh to reach the layout.
  v.Update();
}

} // namespace

TEST(MViewKeys, ArrowsMoveByACellOrARowAndStopAtTheEnds) {
  // With twelve entries in four columns, Up from 5 gives 1, while Down from 9 would give 13, past
  // the last index 11, so the selection stays.
  struct Case {
    int32_t gridWidth, selected;
    uint16_t key;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {-1, -1, VK_DOWN, 3},  // four columns: k positions ahead of -1
      {-1, 5, VK_UP, 1},     {-1, 9, VK_DOWN, 9}, // no row below 9 of 0..11
      {-1, 11, VK_RIGHT, 11}, {-1, 0, VK_LEFT, 0}, {-1, 4, VK_END, 11}, {-1, 6, VK_HOME, 0},
      {0, 4, VK_DOWN, 5},    {0, 4, VK_UP, 3}, // one row: Up and Down move by one
  };
  for (const Case& c : cases) {
    TVevozAdMView v;
    MakeGrid(v, 12);
    v.SetGridWidth(c.gridWidth);
    if (c.selected >= 0) v.SetSelectedImage(c.selected);
    Press(v, c.key);
    EXPECT_EQ(v.SelectedImage(), c.expected) << c.gridWidth << " " << c.selected << " key " << c.key;
  }
}

TEST(MViewKeys, HomeAndEndWithFilteredEntries) {
  TVevozAdMView v;
  MakeGrid(v, 8);
  Hide(v, {0, 1, 7});
  Press(v, VK_END);
  EXPECT_EQ(v.SelectedImage(), 6);
  Press(v, VK_HOME);
  EXPECT_EQ(v.SelectedImage(), 2);
  // Everything hidden: the nearest search ends at the last entry, which cannot be selected.
  Hide(v, Range(0, 7));
  EXPECT_EQ(v.FindUnfilteredImage(INT32_MAX, 1, 0), 7);
}

TEST(MViewKeys, ShiftDownExtendsFromTheAnchor) {
  TVevozAdMView v;
  MakeGrid(v, 16);
  v.SetEnableMultiSelect(true);
  v.SetSelectedImage(2);
  // The anchor is 2 and a row holds four entries, so two steps down reach 6 and then 10. Up
  // returns to 6 and shrinks the range; an arrow without Shift drops it and moves on to 7.
  Press(v, VK_DOWN, {ssShift});
  Press(v, VK_DOWN, {ssShift});
  EXPECT_EQ(Selection(v), Range(2, 10));
  EXPECT_EQ(v.SelectedImage(), 10);
  Press(v, VK_UP, {ssShift});
  EXPECT_EQ(Selection(v), Range(2, 6));
  Press(v, VK_RIGHT);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{7}));
}

TEST(MViewKeys, LettersJumpToTheNextMatchingNameOrBeep) {
  TVevozAdMView v;
  MakeGrid(v, 0);
  for (const char* n : {"/a/bird.jpg", "/a/cat.jpg", "/a/Boat.png", "/b/apple.jpg"}) pixtest::AddEntry(v, n);
  v.Update();
  v.SetKeyInteract({mkiMoveSelected, mkiLetterNavigation});
  int32_t beeps = 0;
  // Counts beeps only. The hook refers to a local variable, so the old one must be put back before
  // the test ends.
  const TIEControlAlertHook old = IESetControlAlertHook([&](TIEControlAlert a, const std::string&) { beeps += a == iecaBeep; });
  Press(v, 'B');
  EXPECT_EQ(v.SelectedImage(), 0);
  // The search goes on after the selected entry, ignores case and folder, and wraps: bird, then
  // Boat, then bird again. No name starts with Z, so the selection stays and one beep sounds.
  Press(v, 'B');
  EXPECT_EQ(v.SelectedImage(), 2);
  Press(v, 'B');
  EXPECT_EQ(v.SelectedImage(), 0);
  EXPECT_EQ(beeps, 0);
  Press(v, 'Z');
  EXPECT_EQ(v.SelectedImage(), 0);
  EXPECT_EQ(beeps, 1);
  IESetControlAlertHook(old);
}

TEST(MViewKeys, SelectAllMakesTheLastShownEntryTheSelectedOne) {
  TVevozAdMView v;
  MakeGrid(v, 6);
  EXPECT_EQ(v.GetMultiSelectedImages(1), -1);
  v.SetSelectedImage(2);
  EXPECT_EQ(v.GetMultiSelectedImages(0), 2);
  // A position past the selected entries gives -1, with or without a selection.
  EXPECT_EQ(v.GetMultiSelectedImages(1), -1);
  v.SetEnableMultiSelect(true);
  Hide(v, {1, 5});
  Press(v, 'A', {ssCtrl});
  EXPECT_EQ(Selection(v), (std::set<int32_t>{0, 2, 3, 4}));
  // Entry 5 is hidden, so 4 is the last one shown.
  EXPECT_EQ(v.SelectedImage(), 4);
}
