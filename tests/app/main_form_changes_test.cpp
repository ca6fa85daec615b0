// Changes are tracked: a command that changes the image or its layers marks the tab, and every
// way of leaving the changed image asks first (Cancel keeps it as it is).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <functional>

#include "app/main_form.h"
#include "app_test_support.h"
#include "components/vevozad_proc.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/timer.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class MainFormChanges : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
    apptest::WritePng(Dir("pics/b.png"), 80, 60, 2);
    apptest::WritePng(Dir("pics/c.png"), 40, 30, 3);
    apptest::WritePng(Dir("stamp.png"), 20, 10, 4);
  }
  std::unique_ptr<TMainForm> Start() {
    auto f = std::make_unique<TMainForm>(std::vector<std::string>{Dir("pics/b.png")});
    f->resize(800, 600);
    f->show();
    f->FormShow();
    apptest::FinishFileWork(&*f);
    QApplication::processEvents();
    return f;
  }
  apptest::TDialogScript fScript;
};

TEST_F(MainFormChanges, EveryWayOfLeavingAChangedImageAsksFirst) {
  struct TCommand {
    const char* Name;
    std::function<void(TMainForm&)> Run;
  };
  auto place = [this](TMainForm& f) {
    IESetDialogScript([this](TObject* d) {
      static_cast<TOpenDialog*>(d)->FileName = Dir("stamp.png");
      return true;
    });
    f.Action("OpenPlace1")->trigger();
    apptest::FinishFileWork(&f);
    IESetDialogScript(nullptr);
  };
  // The placed layer is selected, which shows it in the paint tools panel; the user closes the
  // panel to go on through the folder (while it is open the arrows and Esc are the tools').
  auto closePanel = [](TMainForm& f) {
    if (f.Action("ShowPaintTools1")->isChecked()) f.Action("ShowPaintTools1")->trigger();
  };
  const TCommand commands[] = {
      {"Open & Place",
       [&](TMainForm& f) {
         place(f);
         closePanel(f);
       }},
      // The placed layer's own picture changes after the mark was cleared (as a save clears it);
      // Esc then makes the background the working picture.
      {"a change of a layer's picture",
       [&](TMainForm& f) {
         place(f);
         TVevozAdView* v = f.ActiveVevozAdView();
         f.ActivePage()->MarkSaved();
         f.UpdateActiveTabCaption();
         ASSERT_EQ(v->LayersCurrent(), 1);
         v->Proc()->Negative();
         closePanel(f);
       }},
  };
  struct TLeave {
    const char* Name;
    std::function<void(TMainForm&)> Run;
  };
  const TLeave leaves[] = {
      {"Next", [](TMainForm& f) {
         f.Action("btnNext")->trigger();
         apptest::FinishFileWork(&f);
       }},
      {"Previous", [](TMainForm& f) {
         f.Action("btnPrevious")->trigger();
         apptest::FinishFileWork(&f);
       }},
      {"Right key", [](TMainForm& f) { QTest::keyClick(f.ActivePage()->Host()->Viewport(), Qt::Key_Right); }},
      {"Exit (Alt+F4)", [](TMainForm& f) {
         f.Action("miExit")->trigger();
         apptest::FinishFileWork(&f);
       }},
      {"Esc", [](TMainForm& f) { QTest::keyClick(f.ActivePage()->Host()->Viewport(), Qt::Key_Escape); }},
      {"window close", [](TMainForm& f) { f.close(); }},
      {"tab close", [](TMainForm& f) { emit f.TabControl()->tabCloseRequested(0); }},
      {"open into the tab", [this](TMainForm& f) {
         f.OpenFile(Dir("pics/c.png"));
         apptest::FinishFileWork(&f);
       }},
      {"recent file", [this](TMainForm& f) {
         f.Recent().Add(Dir("pics/a.png"));
         f.RecentItemClick(0);
       }},
      {"New", [](TMainForm& f) {
         f.Action("New1")->trigger();
         apptest::FinishFileWork(&f);
       }},
      {"slideshow", [](TMainForm& f) {
         f.btnSlideshowClick();
         f.TimerSlideshow()->Tick();
       }},
  };
  for (const TCommand& c : commands)
    for (const TLeave& l : leaves) {
      const std::string what = std::string(c.Name) + " then " + l.Name;
      fScript.Reset();
      auto f = Start();
      ASSERT_NE(f->ActivePage(), nullptr) << what;
      c.Run(*f);
      TVevozAdView* v = f->ActiveVevozAdView();
      const int layers = v->LayersCount();
      EXPECT_TRUE(v->Modified()) << what;
      EXPECT_EQ(f->TabCaption(0).toStdString(), "b.png *") << what;

      fScript.Press("Cancel");
      l.Run(*f);
      QApplication::processEvents();
      EXPECT_EQ(fScript.Messages, std::vector<std::string>{"Save changes to file, b.png?"}) << what;
      EXPECT_TRUE(f->isVisible()) << what;
      ASSERT_EQ(f->PageCount(), 1) << what;
      EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/b.png")) << what;
      EXPECT_EQ(f->ActiveVevozAdView()->LayersCount(), layers) << what;
      EXPECT_TRUE(f->ActiveVevozAdView()->Modified()) << what;

      // No: the change goes and the window closes.
      f->SetFullScreen(false);
      fScript.Reset();
      fScript.Press("No");
      f->close();
      QApplication::processEvents();
      EXPECT_FALSE(f->isVisible()) << what;
    }
}

} // namespace
