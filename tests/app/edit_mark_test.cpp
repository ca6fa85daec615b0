// The " *" of the tab and the title, and the save questions, mean "there is an edit to save":
// they follow the undo position against the state the file was opened or saved in, and playing
// the frames of a file is no edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/layer_properties_form.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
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
  // The window with File open and the paint tools out (by their key), a second layer added by its
  // button and then saved: two layers, nothing to save.
  void StartWithASavedLayer(TMainForm& f) {
    ASSERT_NO_FATAL_FAILURE(Start(f));
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    CtrlKey(f, Qt::Key_P);
    ASSERT_TRUE(f.PaintPanel()->isVisible());
    Click(f.PaintPanel()->btnLayerAdd);
    ASSERT_EQ(f.ActiveVevozAdView()->LayersCount(), 2);
    bool saved = false;
    f.SaveActiveImage([&](bool Ok, const std::string&) { saved = Ok; });
    apptest::FinishFileWork(&f);
    ASSERT_TRUE(saved);
    ASSERT_FALSE(f.ActivePage()->Modified());
  }
  static void CtrlKey(TMainForm& f, Qt::Key K) {
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : &f, K, Qt::ControlModifier);
    apptest::PumpEvents();
  }
  static void Click(QToolButton* B) {
    ASSERT_TRUE(B->isEnabled()) << B->objectName().toStdString();
    QTest::mouseClick(B, Qt::LeftButton);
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

// The layers panel's Remove and Duplicate are edits like any other: one undo entry each, undo and
// redo (by their keys) take the layers back and forth, and the mark follows.
TEST_F(EditMark, TheLayerButtonsAreUndoneAndRedoneAndTheMarkFollows) {
  apptest::WritePng(Dir("a.png"), 40, 30, 3);
  TMainForm f({Dir("a.png")});
  ASSERT_NO_FATAL_FAILURE(StartWithASavedLayer(f));
  TVevozAdView* v = f.ActiveVevozAdView();
  TPaintToolsPanel* p = f.PaintPanel();
  struct TStep {
    const char* Name;
    std::function<void()> Do;
    int32_t Layers;
    bool Marked;
  };
  const TStep steps[] = {
      {"duplicated", [&] { Click(p->btnLayerDuplicate); }, 3, true},
      {"the copy removed", [&] { Click(p->btnLayerRemove); }, 2, true},
      {"the removal undone", [&] { CtrlKey(f, Qt::Key_Z); }, 3, true},
      {"the copy undone", [&] { CtrlKey(f, Qt::Key_Z); }, 2, false},
      {"the copy redone", [&] { CtrlKey(f, Qt::Key_Y); }, 3, true},
      {"the removal redone", [&] { CtrlKey(f, Qt::Key_Y); }, 2, true},
      {"the removal undone again", [&] { CtrlKey(f, Qt::Key_Z); }, 3, true},
      {"the copy undone again", [&] { CtrlKey(f, Qt::Key_Z); }, 2, false},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    const int32_t undo = v->Proc()->UndoCount();
    s.Do();
    EXPECT_EQ(v->LayersCount(), s.Layers);
    EXPECT_EQ(f.ActivePage()->Modified(), s.Marked);
    EXPECT_EQ(Starred(f), s.Marked);
    // One step each way: a button adds one entry, an undo takes one.
    EXPECT_EQ(std::abs(v->Proc()->UndoCount() - undo), 1);
  }
  EXPECT_TRUE(f.FormCloseQuery());
  EXPECT_TRUE(fScript.Messages.empty());
}

// A layer's properties dialog: Cancel, also after Apply, leaves no mark and no undo entry; OK gives
// one entry, which undo takes back.
TEST_F(EditMark, ACancelledLayerPropertiesDialogLeavesNoMarkAndNoEntry) {
  apptest::WritePng(Dir("a.png"), 40, 30, 3);
  TMainForm f({Dir("a.png")});
  ASSERT_NO_FATAL_FAILURE(StartWithASavedLayer(f));
  TVevozAdView* v = f.ActiveVevozAdView();
  TPaintToolsPanel* p = f.PaintPanel();
  const int32_t undo = v->Proc()->UndoCount();
  const std::string name = v->CurrentLayer()->Name();
  enum TAnswer { aCancel, aApplyThenCancel, aOk };
  auto rename = [&](TAnswer Answer) {
    fScript.Then([Answer](QDialog* d) {
      auto* form = dynamic_cast<TFormLayerProperties*>(d);
      ASSERT_NE(form, nullptr);
      ASSERT_NE(form->Field("IELP_Name"), nullptr);
      form->Field("IELP_Name")->setText("Renamed");
      if (Answer == aApplyThenCancel) form->Apply();
      Answer == aOk ? form->accept() : form->reject();
    });
    Click(p->btnLayerProperties);
    EXPECT_EQ(fScript.Pending(), 0u);
  };

  for (const TAnswer cancel : {aCancel, aApplyThenCancel}) {
    SCOPED_TRACE(cancel == aCancel ? "cancelled" : "applied, then cancelled");
    rename(cancel);
    EXPECT_EQ(v->CurrentLayer()->Name(), name);
    EXPECT_EQ(v->Proc()->UndoCount(), undo);
    EXPECT_FALSE(f.ActivePage()->Modified());
    EXPECT_FALSE(Starred(f));
  }

  rename(aOk);
  EXPECT_EQ(v->CurrentLayer()->Name(), "Renamed");
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_TRUE(f.ActivePage()->Modified());
  EXPECT_TRUE(Starred(f));
  CtrlKey(f, Qt::Key_Z);
  EXPECT_EQ(v->CurrentLayer()->Name(), name);
  EXPECT_FALSE(f.ActivePage()->Modified());
  EXPECT_TRUE(f.FormCloseQuery());
  EXPECT_TRUE(fScript.Messages.empty());
}

// A new layer made through its dialog (the view's LayersNewLayerDialog, answered in the program's
// layer form): Escape or Cancel takes the layer back and leaves no mark, no undo entry and nothing
// to redo; OK keeps it with one entry, which undo takes back to the saved picture.
TEST_F(EditMark, ACancelledNewLayerDialogLeavesNoMarkAndNoEntry) {
  apptest::WritePng(Dir("a.png"), 40, 30, 3);
  TMainForm f({Dir("a.png")});
  ASSERT_NO_FATAL_FAILURE(StartWithASavedLayer(f));
  TVevozAdView* v = f.ActiveVevozAdView();
  const int32_t undo = v->Proc()->UndoCount(), layers = v->LayersCount(), current = v->LayersCurrent();
  enum TAnswer { aEscape, aCancel, aOk };
  auto newLayer = [&](TAnswer Answer) {
    fScript.Then([Answer](QDialog* d) {
      auto* form = dynamic_cast<TFormLayerProperties*>(d);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->windowTitle().toStdString(), "New Text Layer");
      ASSERT_NE(form->Field("IELP_Name"), nullptr);
      form->Field("IELP_Name")->setText("Label");
      form->show();
      if (Answer == aEscape) {
        QTest::keyClick(form->Field("IELP_Name"), Qt::Key_Escape);
      } else {
        auto* box = form->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(Answer == aOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
      }
      EXPECT_FALSE(form->isVisible());
    });
    const bool ok = v->LayersNewLayerDialog(ielkText, false, -1);
    apptest::PumpEvents();
    EXPECT_EQ(fScript.Pending(), 0u);
    // The window is active again once the dialog is gone.
    f.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    return ok;
  };

  for (const TAnswer cancel : {aEscape, aCancel}) {
    SCOPED_TRACE(cancel == aEscape ? "Escape" : "Cancel");
    EXPECT_FALSE(newLayer(cancel));
    EXPECT_EQ(v->LayersCount(), layers);
    EXPECT_EQ(v->LayersCurrent(), current);
    EXPECT_EQ(v->Proc()->UndoCount(), undo);
    EXPECT_EQ(v->Proc()->RedoCount(), 0);
    EXPECT_FALSE(f.ActivePage()->Modified());
    EXPECT_FALSE(Starred(f));
  }

  EXPECT_TRUE(newLayer(aOk));
  ASSERT_EQ(v->LayersCount(), layers + 1);
  EXPECT_EQ(v->CurrentLayer()->Name(), "Label");
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_TRUE(Starred(f));
  CtrlKey(f, Qt::Key_Z);
  EXPECT_EQ(v->LayersCount(), layers);
  EXPECT_FALSE(f.ActivePage()->Modified());
  EXPECT_FALSE(Starred(f));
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

}  // namespace
