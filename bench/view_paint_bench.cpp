// Frames of the image view, each against its peer in the same run, both sides on one thread (our
// thread pool is limited to one worker; run the program pinned, e.g. taskset -c 2
// build/view_paint_bench): Update and paint of a 6000 x 4000 (24 MP) ie24RGB picture in a
// 1920 x 1080 view, no zoom filter, until the window surface shows it,
// - at the fitting zoom, against QPainter::drawImage of the same RGB888 pixels scaled to the same
//   size, without smoothing, into a 1920 x 1080 RGB888 image, with the part the picture leaves
//   filled (the view fills it with its background);
// - at 100 %, against pixman's nearest-filter composite of the pixels (r8g8b8, identity) into a
//   1920 x 1080 image.
// The cross-dissolve step and the host's repaint have their rows in view_motion_bench and
// view_host_bench. Counters: ms (best of the rounds) and ratio = ours / the peer.
#include <benchmark/benchmark.h>


#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <functional>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "view/vevozad_view.h"
#include "view_frame_support.h"

namespace {

using namespace viewbench;

constexpr int kRounds = 20;

double BestMs(const std::function<void()>& F) { return viewbench::BestMs(kRounds, F); }

void OneThread() {
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  IEGlobalSettings()->SetDefaultCoresCount(1);
}

struct TFixture {
  TVevozAdView view;
  QImage source{kW, kH, QImage::Format_RGB888};
  QImage target{kVW, kVH, QImage::Format_RGB888};
  TFixture() {
    OneThread();
    view.SetBackgroundStyle(iebsSolid);
    SetUpView(view, source);
  }
  double Frame() {
    return BestMs([&] {
      view.Update();
      view.Repaint();
    });
  }
  double Painter(double zoom) {
    return BestMs([&] {
      QPainter p(&target);
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      const double w = std::min<double>(kVW, kW * zoom / 100), h = std::min<double>(kVH, kH * zoom / 100);
      // What the picture leaves uncovered gets the background, as in the view.
      if (w < kVW) p.fillRect(QRectF(w, 0, kVW - w, kVH), Qt::gray);
      if (h < kVH) p.fillRect(QRectF(0, h, w, kVH - h), Qt::gray);
      p.drawImage(QRectF(0, 0, w, h), source, QRectF(0, 0, w * 100 / zoom, h * 100 / zoom));
    });
  }
  double Pixman() { return PixmanNearestMs(kRounds, source, target, 100); }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// The window surface shows what the back buffer holds.
bool SurfaceShowsBackBuffer(TVevozAdView& v) {
  TIEBitmap* back = v.BackBuffer();
  TBitmap* s = v.Surface();
  if (!back || s->Width() != back->Width() || s->Height() != back->Height()) return false;
  for (int32_t y = 0; y < s->Height(); y += 97) {
    const auto* a = static_cast<const uint8_t*>(back->GetScanLine(y));
    const auto* b = static_cast<const uint8_t*>(static_cast<const TBitmap*>(s)->ScanLine(y));
    if (!std::equal(a, a + 3 * s->Width(), b)) return false;
  }
  return true;
}

void BM_FitFrameVsQPainter(benchmark::State& state) {
  TFixture& f = Fixture();
  const double zoom = f.view.GetIdealZoom(0);
  f.view.SetZoom(zoom);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours = f.Frame();
    peer = f.Painter(zoom);
  }
  if (!SurfaceShowsBackBuffer(f.view)) state.SkipWithError("the surface does not show the frame");
  state.counters["ours_ms"] = ours;
  state.counters["qpainter_ms"] = peer;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_FitFrameVsQPainter)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Frame100VsPixman(benchmark::State& state) {
#ifndef PIXMORA_HAVE_PIXMAN
  state.SkipWithError("built without pixman");
  return;
#endif
  TFixture& f = Fixture();
  f.view.SetZoom(100);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours = f.Frame();
    peer = f.Pixman();
  }
  if (!SurfaceShowsBackBuffer(f.view)) state.SkipWithError("the surface does not show the frame");
  state.counters["ours_ms"] = ours;
  state.counters["pixman_ms"] = peer;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_Frame100VsPixman)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
