// The Image menu's dialogs on a virtual X display: each opens from its menu entry over the real
// window and is shown on screen; screenshots go to the folder PIXMORA_SCREENSHOT_DIR names, when
// it is set. The test re-runs this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "app/color_dialogs.h"
#include "app/image_info_form.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kDialogsChildFlag = "PIXMORA_XVFB_CHILD";
// EXIF (a phone's) and IPTC keywords.
const std::string kDialogsSample = PIXMORA_TESTDATA "/jpeg/pillow/iptc_roundUp.jpg";

class ImageDialogsWindow : public apptest::TAppFixture {
protected:
  // Outside the display: runs this test again in a child under xvfb-run and checks it passed
  // (true: the test ends here). Inside: false, the test goes on.
  bool RanInChild() {
    return apptest::RanInXvfbChildEchoing(kDialogsChildFlag, fSkipped, {}, false);
  }
  bool fSkipped = false;
};

TEST_F(ImageDialogsWindow, EachDialogShowsOverTheWindow) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  const char* shots = std::getenv("PIXMORA_SCREENSHOT_DIR");
  fs::create_directories(Dir("pics"));
  fs::copy_file(kDialogsSample, Dir("pics/budapest.jpg"));
  apptest::WritePng(Dir("pics/second.png"), 160, 120, 5);
  TMainForm f({Dir("pics/budapest.jpg")});
  ASSERT_TRUE(apptest::ShowOnScreen(f));
  f.SetViewType(gvtTabsView);
  TVevozAdView* second = nullptr;
  f.OpenFileInNewTab(Dir("pics/second.png"), false, 0, 0, 0, 0, [&](TVevozAdView* V) { second = V; });
  apptest::FinishFileWork(&f);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(f.PageCount(), 2);
  f.TabControl()->setCurrentIndex(0);
  apptest::PumpEvents();

  const auto shoot = [&](QWidget* W, const std::string& Name) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W)) << Name;
    apptest::PumpEvents();
    EXPECT_GT(W->width(), 50) << Name;
    if (!shots) return;
    fs::create_directories(shots);
    const QImage shot = W->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(shots) / (Name + ".png")).string()), "PNG")) << Name;
  };
  apptest::TDialogScript script;
  // The modal dialog comes to the script: shown, photographed, then closed by Close.
  const auto modal = [&](const char* Action, const std::string& Name, std::function<void(QDialog*)> Close) {
    bool seen = false;
    script.Then([&](QDialog* d) {
      seen = true;
      d->show();
      shoot(d, Name);
      if (auto* info = dynamic_cast<TFormImageInfo*>(d))
        for (int page = 1; page < 3; ++page) {
          info->PageControl1->setCurrentIndex(page);
          shoot(d, Name + "_" + std::to_string(page));
        }
      Close(d);
    });
    f.Action(Action)->trigger();
    apptest::PumpEvents();
    EXPECT_TRUE(seen) << Name;
  };
  const auto cancel = [](QDialog* d) { d->reject(); };
  modal("InWindowMode1", "color_selector", cancel);
  modal("miConverttoBW", "convert_bw", cancel);
  modal("miHistogram", "histogram", [](QDialog* d) { d->accept(); });
  modal("miMerge", "merge", [](QDialog* d) {
    auto* m = dynamic_cast<TfrmMergeDialog*>(d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ListBox1->count(), 2);
    m->reject();
  });
  modal("miCalccolornumber", "image_info", cancel);

  f.Action("ReplaceColor1")->trigger();
  TFormColorReplacement* r = f.ColorReplacementForm();
  ASSERT_TRUE(r->isVisible());
  shoot(r, "replace_color");
  // Beside the toolbar's right end, below it.
  EXPECT_LE(r->frameGeometry().right(), f.geometry().right() + 2);
  r->hide();
  EXPECT_EQ(script.Pending(), 0u);
  if (shots) std::cout << "screenshot: " << shots << std::endl;
}

} // namespace
