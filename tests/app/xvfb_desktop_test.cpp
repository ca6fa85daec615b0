// The main window on a virtual X display scaled by one and a half (as a high-density screen is):
// a stored size larger than the screen, or the designed size, comes back whole on the screen. The
// test re-runs this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <string>

#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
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

} // namespace
