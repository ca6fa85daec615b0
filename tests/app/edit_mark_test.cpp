// The " *" of the tab and the title, and the save questions, mean "there is an edit to save":
// they follow the undo position against the state the file was opened or saved in, and playing
// the frames of a file is no edit.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <functional>
#include <string>

#include "app/edit_state.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class EditMark : public apptest::TAppFixture {
protected:
  // The window with File open, its file work done.
  void Start(TMainForm& f) {
    f.resize(800, 600);
    f.show();
    f.FormShow();
    apptest::FinishFileWork(&f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() != nullptr; }));
    apptest::PumpEvents();
  }
  static bool Starred(TMainForm& f) {
    const bool title = f.windowTitle().contains(" * - ");
    EXPECT_EQ(title, f.TabCaption(f.TabControl()->currentIndex()).endsWith(" *")) << f.windowTitle().toStdString();
    return title;
  }
  apptest::TDialogScript fScript;
};

TEST_F(EditMark, FollowsTheUndoPositionAgainstTheOpenedAndSavedState) {
  apptest::WritePng(Dir("a.png"), 40, 30, 3);
  TMainForm f({Dir("a.png")});
  ASSERT_NO_FATAL_FAILURE(Start(f));
  TVevozAdView* v = f.ActiveVevozAdView();
  TCloseTabSheet* sheet = f.ActivePage();
  const auto act = [&](const char* Name) {
    return [&f, Name] {
      apptest::TriggerAction(&f, Name);
      apptest::PumpEvents();
    };
  };
  struct TStep {
    const char* Name;
    std::function<void()> Do;
    bool Marked;
  };
  const TStep steps[] = {
      {"opened", [] {}, false},
      {"negative", act("miNegative"), true},
      {"undone to the opened image", act("miUndo"), false},
      {"redone", act("miRedo"), true},
      {"undone again", act("miUndo"), false},
      {"grey after the undo (no redo left)", act("miGrayscale"), true},
      {"undone", act("miUndo"), false},
      {"an empty layer", act("EmptyLayer1"), true},
      {"the empty layer undone", act("miUndo"), false},
      {"a selection", act("SelectAll1"), false},
      {"a frame read into the view", [&] { v->ImageChange(0); }, false},
      {"a quarter turn", act("RotateLeft1"), true},
      {"the turn undone", act("miUndo"), false},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Do();
    EXPECT_EQ(sheet->Modified(), s.Marked);
    EXPECT_EQ(Starred(f), s.Marked);
  }
  // The empty layer came and went with its undo entry.
  EXPECT_EQ(v->LayersCount(), 1);

  // Saved after an edit: that state is the file's; undoing past it is an edit again.
  act("miNegative")();
  fScript.Then([&](QDialog*) { ADD_FAILURE() << "no dialog expected"; });
  fScript.Reset();
  bool saved = false;
  f.SaveActiveImage([&](bool Ok, const std::string&) { saved = Ok; });
  apptest::FinishFileWork(&f);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(sheet->Modified());
  EXPECT_FALSE(Starred(f));
  act("miUndo")();
  EXPECT_TRUE(sheet->Modified());
  act("miRedo")();
  EXPECT_FALSE(sheet->Modified());
  // Closing it unchanged asks nothing.
  EXPECT_TRUE(f.FormCloseQuery());
  EXPECT_TRUE(fScript.Messages.empty());
}

TEST_F(EditMark, PlayingAnAnimationIsNoEdit) {
  fs::copy_file(PIXMORA_TESTDATA "/gif/pygif-suite/animation-speed.gif", Dir("speed.gif"));
  TMainForm f({Dir("speed.gif")});
  ASSERT_NO_FATAL_FAILURE(Start(f));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_TRUE(v->Playing());
  // Frames come on the play timer, one after another.
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IO()->Params()->ImageIndex() >= 2; }, 20000));
  EXPECT_FALSE(f.ActivePage()->Modified());
  EXPECT_FALSE(Starred(f));
  // Closing the window asks nothing.
  EXPECT_TRUE(f.FormCloseQuery());
  EXPECT_TRUE(fScript.Messages.empty());
}

// The history alone, with the entry counts as the component reports them: an undo step is told
// while its entry is still in the store, and its image change comes once the entry is gone.
TEST(EditState, StatesFollowTheEntriesThroughTheLimitAndAfterARead) {
  TEditState s;
  s.Reset();
  EXPECT_FALSE(s.Modified());
  const auto edit = [&](int32_t Undo) {
    s.UndoSaved(false, Undo, 0);
    s.ImageChanged(1, Undo, 0);
  };
  const auto undo = [&](int32_t Undo, int32_t Redo) {
    s.Stepped(true, Undo, Redo + 1);
    s.ImageChanged(2, Undo - 1, Redo + 1);
  };
  // Three edits under an undo limit of 2: the oldest entry goes.
  edit(1);
  edit(2);
  edit(2);
  EXPECT_TRUE(s.Modified());
  undo(2, 0);
  undo(1, 1);
  // Two steps back is the state after the first edit, not the opened one.
  EXPECT_TRUE(s.Modified());
  // A redo saves its undo entry first, then steps.
  s.UndoSaved(false, 1, 2);
  s.Stepped(false, 1, 2);
  s.ImageChanged(2, 1, 1);
  undo(1, 1);
  s.MarkSaved();
  EXPECT_FALSE(s.Modified());
  // A read (source 0) is no edit; a change no entry tells of (the counts stayed) is one.
  s.ImageChanged(0, 0, 2);
  EXPECT_FALSE(s.Modified());
  s.ImageChanged(3, 0, 2);
  EXPECT_TRUE(s.Modified());
  // A selection saved for undo is no edit, and undoing it none either.
  s.Reset();
  s.UndoSaved(true, 1, 0);
  EXPECT_FALSE(s.Modified());
  s.Stepped(true, 1, 1);
  s.ImageChanged(2, 0, 1);
  EXPECT_FALSE(s.Modified());
}

}  // namespace
