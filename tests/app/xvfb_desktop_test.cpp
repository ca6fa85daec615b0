// The main window on a virtual X display scaled by one and a half (as a high-density screen is):
// a stored size larger than the screen, or the designed size, comes back whole on the screen. The
// test re-runs this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "xvfb_window_manager.h"
#include "support/tool_runner.h"
#include "platform/rtl/registry.h"

namespace {

const char* const kScaledChildFlag = "PIXMORA_XVFB_SCALED_CHILD";

class XvfbScaled : public apptest::TAppFixture {
protected:
  // Outside the display: the child runs with the scale factor set (true: the test ends here).
  bool RanInChild() {
    if (std::getenv(kScaledChildFlag)) return false;
    setenv("QT_SCALE_FACTOR", "1.5", 1);
    const bool ran = apptest::RanInXvfbChildEchoing(kScaledChildFlag, fSkipped, {"skipped: "}, false);
    unsetenv("QT_SCALE_FACTOR");
    return ran;
  }
  bool fSkipped = false;
};

TEST_F(XvfbScaled, TheRestoredWindowFitsTheScreen) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5);
  const QRect avail = screen->availableGeometry();
  ASSERT_LT(avail.width(), 1012); // 1280 x 1024 pixels are 853 x 683 at this scale

  struct TCase {
    const char* Name;
    bool Store;
    int X, Y, W, H;
  } cases[] = {
      {"designed size, nothing stored", false, 0, 0, 0, 0},
      {"stored at 1280 x 1024 pixels", true, 0, 0, 1280, 1000},
      {"stored larger and partly off the screen", true, 300, 200, 1012, 717},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistry reg;
    reg.DeleteKey("\\Software\\Pixmora");
    if (c.Store) {
      ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
      reg.WriteInteger("window_x", c.X);
      reg.WriteInteger("window_y", c.Y);
      reg.WriteInteger("window_w", c.W);
      reg.WriteInteger("window_h", c.H);
      reg.WriteInteger("showtips", 0);
      reg.CloseKey();
    }
    TMainForm f;
    f.show();
    f.FormShow();
    apptest::FinishFileWork(&f);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    apptest::PumpEvents();
    const QRect got = f.frameGeometry();
    EXPECT_TRUE(avail.contains(got)) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height()
                                     << " on " << avail.width() << "x" << avail.height();
    f.close();
    apptest::PumpEvents();
  }
}


// Under a window manager that frames the window, a place stored at the screen's top left (or the
// designed size centred on a small screen) puts the title bar on the screen, and the next start
// comes back there.
TEST_F(XvfbScaled, TheTitleBarStaysOnTheScreenUnderAWindowManager) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  QProcess wm;
  if (!apptest::StartWindowManager(wm, Dir("wm-ready"))) return;
  ASSERT_FALSE(HasFailure());
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // One start: shown and framed; the whole frame is on the screen. The window is closed as a user
  // closes it (which stores its place).
  auto start = [&](const char* Name) {
    SCOPED_TRACE(Name);
    TMainForm f;
    f.show();
    f.FormShow();
    apptest::FinishFileWork(&f);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.frameGeometry().height() > f.geometry().height(); },
                                apptest::kDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return avail.contains(f.frameGeometry()); }, apptest::kDeadlineMs))
        << f.frameGeometry().x() << "," << f.frameGeometry().y() << " " << f.frameGeometry().width() << "x"
        << f.frameGeometry().height() << " on " << avail.width() << "x" << avail.height();
    const QRect placed = f.geometry();
    f.close();
    QApplication::processEvents();
    return placed;
  };
  TRegistry reg;
  reg.DeleteKey("\\Software\\Pixmora");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  reg.WriteInteger("window_x", 0);
  reg.WriteInteger("window_y", 0);
  reg.WriteInteger("window_w", 500);
  reg.WriteInteger("window_h", 400);
  reg.WriteInteger("showtips", 0);
  reg.CloseKey();
  const QRect first = start("stored at the top left");
  EXPECT_EQ(start("the next start"), first);
  reg.DeleteKey("\\Software\\Pixmora");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  reg.WriteInteger("showtips", 0);
  reg.CloseKey();
  start("the designed size");
  wm.terminate();
  wm.waitForFinished(apptest::kDeadlineMs);
}

} // namespace
