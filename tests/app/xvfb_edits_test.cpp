// A quarter turn in the real window is a change like any other: stepping to the next or previous
// file asks to save it first, and no answer loses it unasked. The test re-runs this executable
// under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kEditsChildFlag = "PIXMORA_XVFB_EDITS_CHILD";
using apptest::kDeadlineMs;

class XvfbEdits : public apptest::TAppFixture {
protected:
  bool RanInChild() { return apptest::RanInXvfbChildEchoing(kEditsChildFlag, fSkipped, {"skipped: "}, false); }
  bool fSkipped = false;
  // The size of File's picture as the I/O component reads it alone.
  static QSize SizeOnDisk(const std::string& File) {
    TIEBitmap b;
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&b);
    EXPECT_TRUE(io.LoadFromFile(File, true)) << io.LastError();
    return QSize(b.Width(), b.Height());
  }
};

TEST_F(XvfbEdits, ATurnedPictureIsAskedForBeforeTheNextFileReplacesIt) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
  apptest::WritePng(Dir("pics/b.png"), 80, 60, 2);
  apptest::TDialogScript script;
  TMainForm f({Dir("pics/a.png")});
  f.resize(900, 700);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() != nullptr; }, kDeadlineMs));
  auto* bar = f.findChild<QToolBar*>("pnlToolbar");
  ASSERT_NE(bar, nullptr);
  auto click = [&](const char* Name) {
    QWidget* button = bar->widgetForAction(f.Action(Name));
    ASSERT_NE(button, nullptr) << Name;
    ASSERT_TRUE(button->isEnabled()) << Name;
    QTest::mouseClick(button, Qt::LeftButton);
    apptest::PumpEvents();
  };
  const auto shows = [&](const std::string& Name) {
    return QTest::qWaitFor([&] { return f.ActivePage()->TheFileName == Dir(Name); }, kDeadlineMs);
  };

  struct TStep {
    const char* Name;
    std::function<void()> Turn; // the toolbar's button or the menu's entry
    const char* Leave;          // the toolbar's step
    const char* Answer;
    const char* Shown;          // the file the tab shows after the answer
    QSize OnDisk;               // the turned file on disk then
  };
  const TStep steps[] = {
      {"toolbar turn, Cancel", [&] { click("btnRotateLeftTool"); }, "btnNext", "Cancel", "pics/a.png", {64, 48}},
      {"and Yes", [] {}, "btnNext", "Yes", "pics/b.png", {48, 64}},
      {"menu turn, No", [&] { f.Action("RotateRights1")->trigger(); }, "btnPrevious", "No", "pics/a.png", {80, 60}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    const std::string file = f.ActivePage()->TheFileName;
    const std::string name = fs::u8path(file).filename().string();
    s.Turn();
    TVevozAdView* v = f.ActiveVevozAdView();
    EXPECT_TRUE(v->Modified());
    EXPECT_EQ(f.windowTitle().toStdString(), name + " * - Pixmora");
    script.Reset();
    script.Press(s.Answer);
    click(s.Leave);
    EXPECT_EQ(script.Messages, std::vector<std::string>{"Save changes to file, " + name + "?"});
    EXPECT_TRUE(shows(s.Shown)) << f.ActivePage()->TheFileName;
    EXPECT_EQ(SizeOnDisk(file), s.OnDisk);
    if (std::string(s.Answer) == "Cancel") {
      // Nothing changed: the turned picture stays, still to be saved.
      EXPECT_TRUE(f.ActiveVevozAdView()->Modified());
      EXPECT_EQ(f.ActiveVevozAdView()->IEBitmap()->Width(), 48);
    }
  }
  EXPECT_EQ(script.Pending(), 0u);
  f.close();
}

} // namespace
