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
#include <vector>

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

// The top-level window as the X server shows it (null when the grab fails).
QImage GrabWindow(QWidget* Top, const std::string& File, std::string& Why) {
  const pixtest::TToolResult r =
      pixtest::RunTool({"import", "-window", std::to_string(Top->winId()), "-depth", "8", "png:" + File});
  if (!r.Ok()) {
    Why = r.Describe();
    return QImage();
  }
  return QImage(QString::fromStdString(File)).convertToFormat(QImage::Format_RGB32);
}

// Pixels of Shot at At that differ from Want (up to the first few, as "x,y").
std::vector<std::string> Differences(const QImage& Shot, const QPoint& At, const QImage& Want) {
  std::vector<std::string> bad;
  if (Shot.width() < At.x() + Want.width() || Shot.height() < At.y() + Want.height()) return {"size"};
  for (int y = 0; y < Want.height(); ++y)
    for (int x = 0; x < Want.width(); ++x)
      if ((Shot.pixel(At.x() + x, At.y() + y) & 0xFFFFFF) != (Want.pixel(x, y) & 0xFFFFFF)) {
        bad.push_back(std::to_string(x) + "," + std::to_string(y));
        if (bad.size() == 5) return bad;
      }
  return bad;
}

// Grabs the top-level window from the X server and compares the viewport's part with the surface.
// The server shows the paint once it has handled the requests: grabs repeat until they agree or
// the deadline passes, and the checks after say what differed.
void ExpectScreenEqualsSurface(TIEControlHost& Host, TVevozAdView& View, const std::string& File,
                               const std::string& What) {
  QApplication::processEvents();
  Host.Sync();
  Host.Viewport()->repaint();
  QApplication::sync();
  QWidget* top = Host.Widget()->window();
  QImage* surface = IETBitmapImage(View.Surface());
  ASSERT_NE(surface, nullptr);
  const QImage want = surface->convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(want.width(), Host.Viewport()->width());
  const QPoint at = Host.Viewport()->mapTo(top, QPoint(0, 0));
  QImage shot;
  std::string why;
  std::vector<std::string> bad{"no grab"};
  static_cast<void>(QTest::qWaitFor(
      [&] {
        shot = GrabWindow(top, File, why);
        bad = shot.isNull() ? std::vector<std::string>{"no grab"} : Differences(shot, at, want);
        return bad.empty();
      },
      20000));
  ASSERT_FALSE(shot.isNull()) << What << ": " << why;
  ASSERT_GE(shot.width(), at.x() + want.width()) << What;
  ASSERT_GE(shot.height(), at.y() + want.height()) << What;
  for (const std::string& p : bad)
    ADD_FAILURE() << What << ": screen differs at " << p;
  EXPECT_TRUE(bad.empty()) << What;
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
