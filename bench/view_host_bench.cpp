// The host on an X server: a synchronous repaint of a 1920 x 1080 view showing a 24 MP picture
// (the back buffer kept, so the frame is the window's paint), against a plain QWidget whose paint
// draws a QImage of the same size. Needs a display: run it under
//   xvfb-run -a -s "-screen 0 2048x1280x24" build/view_host_bench
// Counters: ms (best of the rounds, each ended by a round trip to the server) and ratio = ours /
// the plain widget; ours_new_frame_ms and ratio_new_frame: the first repaint after the view
// painted a new frame (the host converts the new surface once), against the same plain repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "bitmap/bitmap.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

namespace {

constexpr int32_t kVW = 1920, kVH = 1080;
constexpr int kRounds = 20;

// Milliseconds that f takes.
double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double BestMs(const std::function<void()>& f) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < kRounds; ++i) best = std::min(best, Ms(f));
  return best;
}

class TPlainWidget : public QWidget {
public:
  QImage Image{kVW, kVH, QImage::Format_RGB888};

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, Image);
  }
};

void BM_HostRepaint(benchmark::State& state) {
  if (QGuiApplication::platformName() != "xcb") {
    state.SkipWithError("needs an X server (run under xvfb-run)");
    return;
  }
  TVevozAdView view;
  TIEBitmap* b = view.IEBitmap();
  b->Allocate(6000, 4000, ie24RGB);
  for (int32_t y = 0; y < 4000; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 18000; ++x) row[x] = uint8_t((x / 3 + y) * 7 + x % 3 * 40);
  }
  TIEControlHost host(&view);
  host.Widget()->resize(kVW, kVH);
  host.Widget()->show();
  view.SetZoom(100);
  QWidget* vp = host.Viewport();
  auto settle = [&] {
    QApplication::processEvents();
    host.Sync();
    QApplication::processEvents();
  };
  settle();
  // The scroll bars take their room: grow the window until the view's area is 1920 x 1080.
  host.Widget()->resize(2 * kVW - vp->width(), 2 * kVH - vp->height());
  settle();
  TPlainWidget plain;
  for (int32_t y = 0; y < kVH; ++y)
    std::copy_n(static_cast<const uint8_t*>(b->GetScanLine(y)), 3 * kVW, plain.Image.scanLine(y));
  plain.resize(kVW, kVH);
  plain.show();
  settle();
  double ours = 0, oursNew = 0, peer = 0;
  for (auto _ : state) {
    ours = BestMs([&] {
      vp->repaint();
      QApplication::sync();
    });
    // A new frame: the view paints it (not timed), the host shows it.
    oursNew = std::numeric_limits<double>::max();
    for (int i = 0; i < kRounds; ++i) {
      view.Repaint();
      oursNew = std::min(oursNew, Ms([&] {
                           vp->repaint();
                           QApplication::sync();
                         }));
    }
    peer = BestMs([&] {
      plain.repaint();
      QApplication::sync();
    });
  }
  state.counters["ours_ms"] = ours;
  state.counters["plain_qwidget_ms"] = peer;
  state.counters["ratio"] = ours / peer;
  state.counters["ours_new_frame_ms"] = oursNew;
  state.counters["ratio_new_frame"] = oursNew / peer;
  state.counters["viewport_w"] = vp->width();
  state.counters["viewport_h"] = vp->height();
}
BENCHMARK(BM_HostRepaint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
