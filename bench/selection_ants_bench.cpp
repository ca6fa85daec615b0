// One frame of the marching ants over a magic-wand selection, against its peer in the same run,
// both sides on one thread (run the program pinned, e.g. taskset -c 2 build/selection_ants_bench):
// a 5480 x 3650 (20 MP) ie24RGB picture, white with a black blob of wavy border, in a 1920 x 1080
// view painting off screen at the fitting zoom; the blob is selected with the wand (exclusive
// mode: the selection is mask pixels only).
// - ours: one tick of the ants timer: the outline's pixels, found in the mask the first time (the
//   mask window stretched to the displayed size and its border traced), recoloured in two colours
//   on the window surface; first_ms is the tick that finds them (after every change of the mask
//   or of the placement), ours_ms the ticks after it;
// - the peer: QPainter drawing the same region's outline (traced once beforehand, scaled to the
//   same displayed size) as a closed polygon into a 1920 x 1080 RGB888 QImage, a solid pen of
//   the first colour and a pen dashed 4 on, 4 off of the second, without antialiasing.
// The peer gets its outline ready made; ours finds it in the mask on every frame.
// Counters: ms (best of the rounds), ratio = ours / the peer and first_ratio = first / the peer.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "processing/region_grow.h"
#include "view/vevozad_view.h"
#include "view_frame_support.h"

namespace {

constexpr int kRounds = 20;
constexpr int32_t kMW = 5480, kMH = 3650;

// Can forget the outline it found, so that the next tick finds it again.
struct TBenchView : TVevozAdView {
  void ForgetOutline() { fOutline.MaskOutline.reset(); }
};

struct TFixture {
  TBenchView view;
  QImage target{viewbench::kVW, viewbench::kVH, QImage::Format_RGB888};
  QPolygonF outline;

  TFixture() {
    IEGlobalSettings()->SetImageProcMaxThreads(1);
    IEGlobalSettings()->SetDefaultCoresCount(1);
    view.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    view.SetBorderStyle(bsNone);
    view.HandleNeeded();
    view.SetSize(viewbench::kVW, viewbench::kVH);
    TIEBitmap* b = view.GetIEBitmap();
    b->Allocate(kMW, kMH, ie24RGB);
    const double cx = kMW / 2.0, cy = kMH / 2.0, r = kMH * 0.4;
    for (int32_t y = 0; y < kMH; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < kMW; ++x) {
        const double dx = x - cx, dy = y - cy;
        const double a = std::atan2(dy, dx);
        const bool inside = std::hypot(dx, dy) < r * (0.8 + 0.15 * std::sin(12 * a) + 0.05 * std::sin(57 * a));
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = inside ? 0 : 255;
      }
    }
    view.Update();
    view.SetZoom(view.GetIdealZoom(0));
    view.SetSelectionBase(iesbBitmap);
    view.SetMagicWandMode(iewExclusive);
    view.SelectMagicWand(int32_t(cx), int32_t(cy), iespReplace);
    view.SetViewStable(true);  // the zoom has settled: the outline shows at once
    view.Repaint();
    for (const TPoint& p : _IETraceRegionOutline(b, int32_t(cx), int32_t(cy), 1, 15, false))
      outline << QPointF(view.XBmp2Scr(p.X), view.YBmp2Scr(p.Y));
  }
  double Ours() { return viewbench::BestMs(kRounds, [&] { view.AnimPolyTimerTick(nullptr); }); }
  double OursFirst() {
    return viewbench::BestMs(kRounds, [&] {
      view.ForgetOutline();
      view.AnimPolyTimerTick(nullptr);
    });
  }
  double Painter() {
    return viewbench::BestMs(kRounds, [&] {
      QPainter p(&target);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QPen(Qt::black, 0));
      p.drawPolygon(outline);
      QPen dashed(Qt::white, 0, Qt::CustomDashLine);
      dashed.setDashPattern({4, 4});
      p.setPen(dashed);
      p.drawPolygon(outline);
    });
  }
};

// Some pixels of the window surface differ from the back buffer: the ants were drawn.
bool AntsShown(TVevozAdView& v) {
  TIEBitmap* back = v.BackBuffer();
  TBitmap* s = v.Surface();
  for (int32_t y = 0; y < s->Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(back->GetScanLine(y));
    const auto* b = static_cast<const uint8_t*>(static_cast<const TBitmap*>(s)->ScanLine(y));
    if (!std::equal(a, a + 3 * s->Width(), b)) return true;
  }
  return false;
}

void BM_AntsFrameVsQPainter(benchmark::State& state) {
  static TFixture f;
  double ours = 0, first = 0, peer = 0;
  for (auto _ : state) {
    first = f.OursFirst();
    ours = f.Ours();
    peer = f.Painter();
  }
  if (!AntsShown(f.view)) state.SkipWithError("no ants on the surface");
  state.counters["ours_ms"] = ours;
  state.counters["qpainter_ms"] = peer;
  state.counters["ratio"] = ours / peer;
  state.counters["first_ms"] = first;
  state.counters["first_ratio"] = first / peer;
  state.counters["outline_points"] = double(f.outline.size());
}
BENCHMARK(BM_AntsFrameVsQPainter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
