// Dragging and turning a 4000 x 3000 image layer over a 4000 x 3000 background in a 1920 x 1080
// view painting off screen. A frame is one pointer step of the drag (the layer moves, or turns by
// its rotation handle, and the back buffer is composed again) and the paint of the window.
// The peer draws the same two pictures with QPainter::drawImage into a 1920 x 1080 image at the
// same zoom: for the drag as RGB888 pictures into an RGB888 image; for the turn with the layer
// rotated about its centre by the same angle, from pictures converted to RGB32 beforehand into an
// RGB32 image (its fastest path), sampling as the view does: nearest for the view's default
// rotation quality (Arg 0), SmoothPixmapTransform for bilinear (Arg 1). The pictures are in
// memory on both sides, and both spread the rows over worker threads (QPainter's raster engine
// over Qt's own pool, the view over the thread pool). Counters: ms (best of the rounds, per
// frame) and ratio = ours / QPainter; the turn at the default quality also gives ratio_smooth,
// against QPainter with SmoothPixmapTransform.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "bitmap/bitmap.h"
#include "layers/image_layer.h"
#include "view/vevozad_view.h"
#include "view_frame_support.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000, kVW = 1920, kVH = 1080;
constexpr int kRounds = 8;

double BestMs(const std::function<void()>& F) { return viewbench::BestMs(kRounds, F); }

void Fill(TIEBitmap* b, QImage& q, int Seed) {
  b->Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    uint8_t* qr = q.scanLine(y);
    for (int32_t x = 0; x < 3 * kW; ++x) row[x] = qr[x] = uint8_t((x / 3 * Seed + y) * 7 + x % 3 * 40);
  }
}

// A view with the background and the layer (layer 1, current and selected) at Zoom (0: fit).
struct Scene {
  TVevozAdView View;
  QImage Back{kW, kH, QImage::Format_RGB888}, Layer{kW, kH, QImage::Format_RGB888};
  explicit Scene(double Zoom) {
    View.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    View.SetBorderStyle(bsNone);
    View.HandleNeeded();
    View.SetSize(kVW, kVH);
    Fill(View.GetIEBitmap(), Back, 1);
    const int32_t i = View.LayersAdd(ielkImage, 0, 0, kW, kH);
    Fill(static_cast<TIEImageLayer*>(View.GetLayer(i))->Bitmap(), Layer, 3);
    if (Zoom > 0) View.SetZoom(Zoom);
    else View.Fit();
    View.SetMouseInteractLayers({mlMoveLayers, mlResizeLayers, mlRotateLayers});
    View.Update();
    View.PaintInvalid();
  }
};

double PeerMs(const Scene& S, double Angle) {
  QImage out(kVW, kVH, QImage::Format_RGB888);
  const double z = S.View.Zoom() / 100;
  return BestMs([&] {
    QPainter p(&out);
    p.scale(z, z);
    p.drawImage(0, 0, S.Back);
    p.translate(kW / 2.0, kH / 2.0);
    p.rotate(-Angle);
    p.drawImage(QPointF(-kW / 2.0, -kH / 2.0), S.Layer);
  });
}

// The turn's peer: pictures converted to RGB32 outside the timed region.
double TurnPeerMs(const Scene& S, double Angle, bool Smooth) {
  QImage out(kVW, kVH, QImage::Format_RGB32);
  const QImage back = S.Back.convertToFormat(QImage::Format_RGB32);
  const QImage layer = S.Layer.convertToFormat(QImage::Format_RGB32);
  const double z = S.View.Zoom() / 100;
  return BestMs([&] {
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, Smooth);
    p.scale(z, z);
    p.drawImage(0, 0, back);
    p.translate(kW / 2.0, kH / 2.0);
    p.rotate(-Angle);
    p.drawImage(QPointF(-kW / 2.0, -kH / 2.0), layer);
  });
}

void BM_DragLayer(benchmark::State& state) {
  Scene s(double(state.range(0)));
  const int32_t x0 = s.View.XBmp2Scr(kW / 2), y0 = s.View.YBmp2Scr(kH / 2);
  int step = 0;
  s.View.DoMouseDown(mbLeft, {ssLeft}, x0, y0);
  double ms = 0;
  for (auto _ : state) {
    ms = BestMs([&] {
      ++step;
      s.View.DoMouseMove({ssLeft}, x0 + step % 40, y0 + step % 30);
      s.View.PaintInvalid();
    });
  }
  s.View.DoMouseUp(mbLeft, {}, x0, y0);
  const double peer = PeerMs(s, 0);
  state.counters["ms"] = ms;
  state.counters["ratio"] = ms / peer;
}
BENCHMARK(BM_DragLayer)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TurnLayerByItsHandle(benchmark::State& state) {
  const bool smooth = state.range(0) != 0;
  Scene s(0);
  if (smooth) s.View.SetLayersRotationFilter(ierBilinear);
  s.View.PaintInvalid();
  const std::array<TRect, 10> g = s.View.GetLayerGripRects(1);
  const int32_t hx = (g[9].Left + g[9].Right) / 2, hy = (g[9].Top + g[9].Bottom) / 2;
  const int32_t cx = s.View.XBmp2Scr(kW / 2), cy = s.View.YBmp2Scr(kH / 2);
  s.View.DoMouseDown(mbLeft, {ssLeft}, hx, hy);
  int step = 0;
  double ms = 0;
  for (auto _ : state) {
    ms = BestMs([&] {
      ++step;
      s.View.DoMouseMove({ssLeft}, cx + 100 + step % 50, cy - 100);
      s.View.PaintInvalid();
    });
  }
  const double angle = s.View.GetLayer(1)->Rotate();
  s.View.DoMouseUp(mbLeft, {}, cx + 100, cy - 100);
  state.counters["ms"] = ms;
  state.counters["ratio"] = ms / TurnPeerMs(s, angle, smooth);
  if (!smooth) state.counters["ratio_smooth"] = ms / TurnPeerMs(s, angle, true);
}
BENCHMARK(BM_TurnLayerByItsHandle)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
