// The real window on a virtual X display: keys drive it and a screenshot of the view matches the
// fitted image. The test re-runs this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/main_form.h"
#include "app_test_support.h"
#include "platform/gui/control_host.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kChildFlag = "PIXMORA_XVFB_CHILD";
const std::string kSample = PIXMORA_TESTDATA "/jpeg/commons-imaging/jpg_7_DSC6099.jpg";
const std::string kSecond = PIXMORA_TESTDATA "/jpeg/pillow/iptc_roundUp.jpg";

double Psnr(const QImage& A, const QImage& B) {
  double sum = 0;
  const int w = std::min(A.width(), B.width()), h = std::min(A.height(), B.height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      for (int s : {16, 8, 0}) {
        const double d = double((a >> s) & 255) - double((b >> s) & 255);
        sum += d * d;
      }
    }
  const double mse = sum / (3.0 * w * h);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class XvfbWindow : public apptest::TAppFixture {};

TEST_F(XvfbWindow, KeysDriveTheWindowAndTheScreenshotShowsTheFittedImage) {
  if (!std::getenv(kChildFlag)) {
    if (pixtest::FindTool("xvfb-run").empty()) GTEST_SKIP() << "no xvfb-run";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto r = pixtest::RunTool({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "env", "QT_QPA_PLATFORM=xcb",
                                     // The X platform's D-Bus use keeps memory to the end: leaks are
                                     // the offscreen tests' to find.
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                     std::string(kChildFlag) + "=1", self,
                                     "--gtest_filter=XvfbWindow.*"},
                                    {std::string(), 300000});
    EXPECT_TRUE(r.Ok()) << r.Describe() << "\n" << r.Out;
    EXPECT_NE(r.Out.find("[  PASSED  ] 1 test"), std::string::npos) << r.Out;
    const size_t at = r.Out.find("screenshot: ");
    if (at != std::string::npos) std::cout << r.Out.substr(at, r.Out.find('\n', at) - at) << std::endl;
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("photos"));
  fs::copy_file(kSample, Dir("photos/a.jpg"));
  fs::copy_file(kSecond, Dir("photos/b.jpg"));
  TMainForm f({Dir("photos/a.jpg")});
  f.resize(900, 700);
  f.show();
  f.FormShow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QTest::qWait(200);
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  QApplication::setActiveWindow(&f);
  vp->setFocus();

  QTest::keyClick(vp, Qt::Key_Right);
  EXPECT_EQ(f.ActivePage()->TheFileName, Dir("photos/b.jpg"));
  QTest::keyClick(vp, Qt::Key_Left);
  EXPECT_EQ(f.ActivePage()->TheFileName, Dir("photos/a.jpg"));
  TVevozAdView* v = f.ActiveVevozAdView();
  QTest::qWait(100);
  const double fit = v->Zoom();
  QTest::keyClick(vp, Qt::Key_Plus);
  EXPECT_GT(v->Zoom(), fit);
  QTest::keyClick(vp, Qt::Key_Minus);
  QTest::keyClick(vp, Qt::Key_Return);
  EXPECT_TRUE(f.IsFullScreen());
  QTest::qWait(300);
  QTest::keyClick(vp, Qt::Key_Escape);
  EXPECT_FALSE(f.IsFullScreen());
  EXPECT_TRUE(f.ZoomToFit());
  QTest::qWait(500);
  QApplication::processEvents();
  f.ActivePage()->Host()->Sync();
  QTest::qWait(200);

  // The view's image area on screen against the image scaled to the same size.
  QScreen* screen = f.screen();
  const QImage shot = screen->grabWindow(f.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const std::string shotFile = fs::absolute("app_xvfb_screenshot.png").string();
  ASSERT_TRUE(shot.save(QString::fromStdString(shotFile)));
  std::cout << "screenshot: " << shotFile << std::endl;
  const QPoint origin = vp->mapTo(&f, QPoint(v->OffX(), v->OffY()));
  const QRect area(origin, QSize(v->ExtX(), v->ExtY()));
  ASSERT_GT(area.width(), 100);
  ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(area)) << area.x() << "," << area.y();
  QImageReader reader(QString::fromStdString(kSample));
  reader.setAutoTransform(true);
  const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32).scaled(
      area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const double psnr = Psnr(shot.copy(area), expected);
  std::cout << "view PSNR " << psnr << " dB over " << area.width() << " x " << area.height() << std::endl;
  EXPECT_GT(psnr, 22.0);

  // Esc with nothing to cancel closes the window.
  QTest::keyClick(vp, Qt::Key_Escape);
  QTest::qWait(100);
  EXPECT_FALSE(f.isVisible());
}

} // namespace
