// The host on a real X server: what the screen shows of the window is the control's surface, pixel
// for pixel. HostX11 starts a virtual X server (xvfb-run, 24-bit screen) and runs
// HostX11Window in a child of this program there; under any other platform HostX11Window skips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

const char* const kChildTest = "HostX11Window.ImportOfTheWindowEqualsTheSurface";

TEST(HostX11, TheScreenShowsTheControlsSurface) {
  for (const char* tool : {"xvfb-run", "Xvfb", "xauth", "import"})
    if (!pixtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed: no X server test";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  pixtest::TToolOptions o;
  o.TimeoutMs = 120000;
  const pixtest::TToolResult r =
      // The X client libraries keep blocks to the end (D-Bus among them): the child leaves leak
      // checking to the tests that run without them.
      pixtest::RunTool({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "env", "QT_QPA_PLATFORM=xcb",
                        "ASAN_OPTIONS=detect_leaks=0", self, std::string("--gtest_filter=") + kChildTest},
                       o);
  // xvfb-run says so when the server does not come up (no permission, no free display).
  if (!r.Ok() && (r.Err.find("Xvfb failed to start") != std::string::npos ||
                  r.Out.find("could not connect to display") != std::string::npos ||
                  r.Err.find("could not connect to display") != std::string::npos))
    GTEST_SKIP() << "no X server could start: " << r.Err.substr(0, 300);
  EXPECT_TRUE(r.Ok()) << r.Describe() << "\n" << r.Out.substr(0, 4000);
  EXPECT_NE(r.Out.find(std::string("[       OK ] ") + kChildTest), std::string::npos) << r.Out.substr(0, 4000);
}

TRGB Gradient(int32_t x, int32_t y) { return TRGB{uint8_t(x * 2), uint8_t(y * 3), uint8_t((x + y) & 255)}; }

// Grabs the top-level window from the X server and compares the viewport's part with the surface.
void ExpectScreenEqualsSurface(TIEControlHost& Host, TVevozAdView& View, const std::string& File,
                               const std::string& What) {
  QApplication::processEvents();
  Host.Sync();
  Host.Viewport()->repaint();
  QApplication::sync();
  QTest::qWait(150);
  QWidget* top = Host.Widget()->window();
  const pixtest::TToolResult r =
      pixtest::RunTool({"import", "-window", std::to_string(top->winId()), "-depth", "8", "png:" + File});
  ASSERT_TRUE(r.Ok()) << r.Describe();
  QImage shot(QString::fromStdString(File));
  ASSERT_FALSE(shot.isNull()) << What;
  shot = shot.convertToFormat(QImage::Format_RGB32);
  QImage* surface = IETBitmapImage(View.Surface());
  ASSERT_NE(surface, nullptr);
  const QImage want = surface->convertToFormat(QImage::Format_RGB32);
  const QPoint at = Host.Viewport()->mapTo(top, QPoint(0, 0));
  ASSERT_EQ(want.width(), Host.Viewport()->width());
  ASSERT_GE(shot.width(), at.x() + want.width()) << What;
  ASSERT_GE(shot.height(), at.y() + want.height()) << What;
  int bad = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if ((shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) && bad++ < 5)
        ADD_FAILURE() << What << ": screen differs at " << x << "," << y;
  EXPECT_EQ(bad, 0) << What;
}

TEST(HostX11Window, ImportOfTheWindowEqualsTheSurface) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "runs on an X server, started by HostX11";
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TVevozAdView view;
  TIEBitmap* b = view.IEBitmap();
  // Wider than the window at 200 % (a scroll bar to page with), lower than it (chessboard shows).
  b->Allocate(400, 150, ie24RGB);
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 400; ++x) b->SetPixels_ie24RGB(x, y, Gradient(x, y));
  view.SetBackgroundStyle(iebsChessboard);
  TIEControlHost host(&view);
  host.Widget()->resize(640, 480);
  host.Widget()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.Widget()));
  view.SetZoom(200);
  view.SetViewX(0);
  view.Update();
  ExpectScreenEqualsSurface(host, view, dir.File("zoom.png"), "zoom 200");
  auto* bar = static_cast<QScrollBar*>(host.ScrollBarWidget(0));
  ASSERT_TRUE(bar->isVisible());
  const int32_t before = view.ViewX();
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_GT(view.ViewX(), before);
  ExpectScreenEqualsSurface(host, view, dir.File("paged.png"), "after a page step");
  view.SetDisplayGridKind(iedgGuideLines);
  ExpectScreenEqualsSurface(host, view, dir.File("guides.png"), "with guide lines");
}

}  // namespace
