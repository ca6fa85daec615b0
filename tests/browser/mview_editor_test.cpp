// The in-place caption editor: which lines it edits, what it selects, the keys that close it and
// the characters a file name refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "mview_select_test_support.h"
#include "platform/gui/control_alerts.h"
#include "platform/gui/input_state.h"

using pixtest::MakeGrid;
using pixtest::TEditors;

namespace {

// A grid of "photo.jpg" entries whose bottom line shows Kind, entry 1 selected.
void Prepare(pixtest::TCaptionView& v, TIEVevozAdMViewDefaultText Kind) {
  MakeGrid(v, 3);
  for (int32_t i = 0; i < 3; ++i) v.SetImageFileName(i, "/p/photo" + std::to_string(i) + ".jpg");
  v.SetDefaultBottomText(Kind);
  v.PlaceBottomText(Rect(0, 60, 100, 76));
  v.SetSelectedImage(1);
}

} // namespace

TEST(MViewCaptionEditor, AFileNameIsEditedWithoutItsExtension) {
  pixtest::TCaptionView v;
  TEditors editors(v);
  Prepare(v, iedtFilename);
  ASSERT_TRUE(v.ShowTextEditor(false));
  pixtest::TLineEditor* e = editors.Last;
  EXPECT_EQ(e->Text(), "photo1.jpg");
  EXPECT_EQ(e->SelectedText(), "photo1");
  const TRect r = v.GetTextRect(1, iemtpBottom);
  // The line's place in the cell, moved to the cell and grown by 2 above and below.
  EXPECT_EQ(r, Rect(v.GetImageX(1), v.GetImageY(1) + 58, v.GetImageX(1) + 100, v.GetImageY(1) + 78));
  EXPECT_EQ(e->BoundsRect(), Rect(r.Left - v.ViewX(), r.Top - v.ViewY(), r.Right - v.ViewX(), r.Bottom - v.ViewY()));
  // A colon beeps and is refused.
  int32_t beeps = 0;
  const TIEControlAlertHook old = IESetControlAlertHook([&](TIEControlAlert a, const std::string&) { beeps += a == iecaBeep; });
  e->Type("a:b");
  IESetControlAlertHook(old);
  EXPECT_EQ(e->Text(), "ab.jpg");
  EXPECT_EQ(beeps, 1);
}

TEST(MViewCaptionEditor, SizesAreNeverEdited) {
  pixtest::TCaptionView v;
  TEditors editors(v);
  Prepare(v, iedtFileSize);
  EXPECT_FALSE(v.ShowTextEditor(false));
  v.DoMouseMove({}, v.GetImageX(1) + 50, v.GetImageY(1) + 68);
  EXPECT_FALSE(v.ShowTextEditor(true));
  EXPECT_EQ(editors.Made, 0);
}

TEST(MViewCaptionEditor, EscKeepsTheTextTabAppliesAndTheHandlerMayRefuse) {
  pixtest::TCaptionView v;
  TEditors editors(v);
  Prepare(v, iedtCustom);
  v.SetImageBottomText(1, "old");
  std::vector<std::string> asked;
  bool allow = true;
  v.OnEditText = [&](TObject*, int32_t idx, TIEMTextPos pos, std::string& text, bool& Allow) {
    asked.push_back(std::to_string(idx) + ":" + std::to_string(int(pos)) + ":" + text);
    Allow = allow;
  };
  v.ShowTextEditor(1, iemtpBottom);
  editors.Last->Type("a:b");  // a colon is fine outside file names
  EXPECT_FALSE(editors.Last->Key(VK_ESCAPE));
  EXPECT_FALSE(v.TextEditorShown());
  EXPECT_EQ(v.GetImageBottomText(1), "old");
  EXPECT_TRUE(asked.empty());

  v.ShowTextEditor(1, iemtpBottom);
  editors.Last->Type("new");
  allow = false;
  EXPECT_FALSE(editors.Last->Key(VK_RETURN));
  EXPECT_EQ(v.GetImageBottomText(1), "old");

  v.ShowTextEditor(1, iemtpBottom);
  editors.Last->Type("a:b");
  allow = true;
  EXPECT_FALSE(editors.Last->Key(VK_TAB));
  EXPECT_EQ(v.GetImageBottomText(1), "a:b");
  EXPECT_EQ(asked, (std::vector<std::string>{"1:1:new", "1:1:a:b"}));
}

TEST(MViewCaptionEditor, SelectingAnotherEntryClosesItWithoutApplying) {
  pixtest::TCaptionView v;
  TEditors editors(v);
  Prepare(v, iedtCustom);
  v.SetImageBottomText(1, "old");
  v.ShowTextEditor(1, iemtpBottom);
  editors.Last->Type("new");
  v.SetSelectedImage(2);
  EXPECT_FALSE(v.TextEditorShown());
  EXPECT_EQ(v.GetImageBottomText(1), "old");
}
