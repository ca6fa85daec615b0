// Moving pictures in the image view, 1920 x 1080: one cross-dissolve step of a transition against
// QPainter drawing the target at that opacity over a copy of the source (RGB888, the layout of our
// frames, and RGB32, Qt's own); and the worst frame of an 800-pixel smooth scroll and of an
// 800-pixel drag pan over a 6000 x 4000 (24 MP) picture at 100 % (each frame: the movement's step
// and the paint of what it uncovered). Counters: ms (best of the rounds for a step, the worst
// frame for the movements) and, for the dissolve, ratio = ours / the faster QPainter.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

#include "bitmap/bitmap.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timer.h"
#include "view/transition_effects.h"
#include "view/vevozad_view.h"

namespace {

constexpr int32_t kVW = 1920, kVH = 1080, kW = 6000, kH = 4000;
constexpr int kRounds = 10;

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

void FillFrame(TBitmap& b, QImage& q, int seed) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(kVW, kVH);
  for (int32_t y = 0; y < kVH; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    uint8_t* qr = q.scanLine(y);
    for (int32_t x = 0; x < 3 * kVW; ++x) row[x] = qr[x] = uint8_t((x / 3 * seed + y) * 5 + x % 3 * 60);
  }
}

void BM_CrossDissolveStep(benchmark::State& state) {
  TBitmap source, target, dest;
  QImage qs(kVW, kVH, QImage::Format_RGB888), qt(kVW, kVH, QImage::Format_RGB888);
  FillFrame(source, qs, 1);
  FillFrame(target, qt, 3);
  TIETransitionEffects fx(nullptr);
  fx.SetSizes(kVW, kVH);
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
  state.counters["ours_ms"] = ours;
  state.counters["qpainter888_ms"] = q888;
  state.counters["qpainter32_ms"] = q32;
  state.counters["ratio"] = ours / std::min(q888, q32);
}
BENCHMARK(BM_CrossDissolveStep)->Iterations(1)->Unit(benchmark::kMillisecond);

struct TBigView {
  TVevozAdView view;
  TBigView() {
    view.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    view.SetBorderStyle(bsNone);
    view.HandleNeeded();
    view.SetSize(kVW, kVH);
    TIEBitmap* b = view.GetIEBitmap();
    b->Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < 3 * kW; ++x) row[x] = uint8_t((x / 3 + y) * 7 + x % 3 * 40);
    }
    view.Update();
    view.SetZoom(100);
    view.Repaint();
  }
};

TBigView& Big() {
  static TBigView v;
  return v;
}

void BM_SmoothScroll800(benchmark::State& state) {
  TVevozAdView& v = Big().view;
  double worst = 0;
  int frames = 0;
  for (auto _ : state) {
    v.SetViewXY(0, 0);
    v.PaintInvalid();
    worst = 0;
    frames = 0;
    v.SetViewXYSmooth(800, 0);
    while (v.SmoothMoving() && frames < 1000) {
      worst = std::max(worst, Ms([&] {
                         IEAdvanceTimerClock(30);  // one step of the movement's timer
                         v.PaintInvalid();
                       }));
      ++frames;
    }
    if (v.ViewX() != 800) state.SkipWithError("the smooth scroll did not arrive");
  }
  state.counters["worst_frame_ms"] = worst;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_SmoothScroll800)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DragPan800(benchmark::State& state) {
  TVevozAdView& v = Big().view;
  v.SetMouseInteractGeneral(TIEMouseInteract{miScroll});
  double worst = 0;
  for (auto _ : state) {
    v.SetViewXY(800, 400);
    v.PaintInvalid();
    worst = 0;
    v.DoMouseDown(mbLeft, {ssLeft}, 1000, 500);
    for (int32_t dx = 16; dx <= 800; dx += 16)  // a move event every 16 pixels
      worst = std::max(worst, Ms([&] {
                         v.DoMouseMove({ssLeft}, 1000 + dx, 500);
                         v.PaintInvalid();
                       }));
    v.DoMouseUp(mbLeft, {}, 1800, 500);
    if (v.ViewX() != 0) state.SkipWithError("the drag did not pan");
  }
  state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_DragPan800)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
