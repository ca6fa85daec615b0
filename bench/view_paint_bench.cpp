// Painting the image view, each row against its peer in the same run, every side on one thread
// (our thread pool is limited to one worker; run the program pinned, e.g. under
// `taskset -c 2 xvfb-run -a -s "-screen 0 2048x1280x24" build/view_paint_bench`):
// - fit: Update and paint of a 6000 x 4000 (24 MP) ie24RGB picture in a 1920 x 1080 view at the
//   fitting zoom, no zoom filter, until the window surface shows it, against QPainter::drawImage
//   of the same RGB888 pixels scaled to the same size, without smoothing, into a 1920 x 1080
//   RGB888 image, with the part the picture leaves filled (the view fills it with its background);
// - 100 %: the same at 100 %, against pixman's nearest-filter composite of the pixels
//   (r8g8b8, identity transform) into a 1920 x 1080 image;
// - dissolve: one cross-dissolve frame (50 %) of two 1920 x 1080 24-bit frames into a third,
//   against QPainter drawing the source, then the target at opacity 0.5 over it, in RGB32 (Qt's
//   fastest layout) and RGB888;
// - host: a synchronous repaint of the host's window (a 1920 x 1080 view showing the picture at
//   100 %, nothing changed since the last paint), against a plain QWidget whose paint draws a
//   1920 x 1080 RGB888 QImage of the same pixels; and the first repaint after the view painted a
//   new frame (the host converts the new surface once) against the same plain repaint. Both end
//   with a round trip to the X server; the row is skipped without one.
// Counters: ms (best of the rounds) and ratio = ours / the peer (the faster peer where two run).
#include <benchmark/benchmark.h>

#ifdef PIXMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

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

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "platform/gui/control_host.h"
#include "platform/gui/tbitmap.h"
#include "view/transition_effects.h"
#include "view/vevozad_view.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000, kVW = 1920, kVH = 1080;
constexpr int kRounds = 20;

double BestMs(const std::function<void()>& f) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

uint8_t Sample(int32_t x, int32_t y) { return uint8_t((x / 3 + y) * 7 + x % 3 * 40); }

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
    view.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    view.SetBorderStyle(bsNone);
    view.SetBackgroundStyle(iebsSolid);
    view.HandleNeeded();
    view.SetSize(kVW, kVH);
    TIEBitmap* b = view.GetIEBitmap();
    b->Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y) {
      uint8_t* row = static_cast<uint8_t*>(b->GetScanLine(y));
      uint8_t* q = source.scanLine(y);
      for (int32_t x = 0; x < 3 * kW; ++x) row[x] = q[x] = Sample(x, y);
    }
    view.Update();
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
  double Pixman() {
#ifdef PIXMORA_HAVE_PIXMAN
    return BestMs([&] {
      pixman_image_t* s = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(source.bits()),
                                                   int(source.bytesPerLine()));
      pixman_image_t* d = pixman_image_create_bits(PIXMAN_r8g8b8, kVW, kVH, reinterpret_cast<uint32_t*>(target.bits()),
                                                   int(target.bytesPerLine()));
      pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
      pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kVW, kVH);
      pixman_image_unref(s);
      pixman_image_unref(d);
    });
#else
    return 0;
#endif
  }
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

void FillFrame(TBitmap& b, QImage& q, int seed) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(kVW, kVH);
  for (int32_t y = 0; y < kVH; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    uint8_t* qr = q.scanLine(y);
    for (int32_t x = 0; x < 3 * kVW; ++x) row[x] = qr[x] = uint8_t((x / 3 * seed + y) * 5 + x % 3 * 60);
  }
}

void BM_CrossDissolveStepVsQPainter(benchmark::State& state) {
  TBitmap source, target, dest;
  QImage qs(kVW, kVH, QImage::Format_RGB888), qt(kVW, kVH, QImage::Format_RGB888);
  FillFrame(source, qs, 1);
  FillFrame(target, qt, 3);
  TIETransitionEffects fx(nullptr);
  fx.SetTransition(iettCrossDissolve);
  fx.PrepareBitmap(&source, &target);
  const QImage qs32 = qs.convertToFormat(QImage::Format_RGB32), qt32 = qt.convertToFormat(QImage::Format_RGB32);
  QImage out(kVW, kVH, QImage::Format_RGB888), out32(kVW, kVH, QImage::Format_RGB32);
  auto peer = [](QImage& o, const QImage& s, const QImage& t) {
    QPainter p(&o);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, s);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(0.5);
    p.drawImage(0, 0, t);
  };
  double ours = 0, q888 = 0, q32 = 0;
  for (auto _ : state) {
    ours = BestMs([&] { fx.CreateBitmap(50, &dest); });
    q888 = BestMs([&] { peer(out, qs, qt); });
    q32 = BestMs([&] { peer(out32, qs32, qt32); });
  }
  const auto* a = static_cast<const uint8_t*>(static_cast<const TBitmap&>(source).ScanLine(500));
  const auto* b = static_cast<const uint8_t*>(static_cast<const TBitmap&>(target).ScanLine(500));
  const auto* d = static_cast<const uint8_t*>(static_cast<const TBitmap&>(dest).ScanLine(500));
  if (d[300] != ((a[300] * 512 + b[300] * 512) >> 10)) state.SkipWithError("the frame is not the dissolve");
  state.counters["ours_ms"] = ours;
  state.counters["qpainter888_ms"] = q888;
  state.counters["qpainter32_ms"] = q32;
  state.counters["ratio"] = ours / std::min(q888, q32);
}
BENCHMARK(BM_CrossDissolveStepVsQPainter)->Iterations(1)->Unit(benchmark::kMillisecond);

class TPlainWidget : public QWidget {
public:
  QImage Image{kVW, kVH, QImage::Format_RGB888};

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, Image);
  }
};

void BM_HostRepaintVsPlainWidget(benchmark::State& state) {
  if (QGuiApplication::platformName() != "xcb") {
    state.SkipWithError("needs an X server (run under xvfb-run)");
    return;
  }
  OneThread();
  TVevozAdView view;
  TIEBitmap* b = view.IEBitmap();
  b->Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 3 * kW; ++x) row[x] = Sample(x, y);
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
      const auto t0 = std::chrono::steady_clock::now();
      vp->repaint();
      QApplication::sync();
      oursNew = std::min(oursNew, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    peer = BestMs([&] {
      plain.repaint();
      QApplication::sync();
    });
  }
  state.counters["ours_ms"] = ours;
  state.counters["ours_new_frame_ms"] = oursNew;
  state.counters["plain_qwidget_ms"] = peer;
  state.counters["ratio"] = ours / peer;
  state.counters["ratio_new_frame"] = oursNew / peer;
  state.counters["viewport_w"] = vp->width();
  state.counters["viewport_h"] = vp->height();
}
BENCHMARK(BM_HostRepaintVsPlainWidget)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
