// A lasso selection of 10,000 points on a 24-megapixel picture (6000 x 4000) turned into its mask,
// one thread on both sides, timed alternately in the same run:
// - ours: the image view's EndSelect rasterising the polygon (even-odd) into its 1-bit selection
//   mask, emptied before each run outside the timing;
// - peer: Qt's raster engine filling the same points as a QPainterPath (even-odd, no
//   antialiasing) in white into a Grayscale8 QImage of the picture's size, cleared before each
//   run outside the timing (QPainter's begin and end are timed).
// The polygon is a closed wavy star around the centre. Both sides select about the same number of
// pixels (checked once, outside the timing). Counters: ours_ms, qt_ms, ratio = ours / qt.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"

namespace {

using pixbench::SecondsOf;

constexpr int32_t kW = 6000, kH = 4000, kPoints = 10000;

std::vector<TPoint> Lasso() {
  std::vector<TPoint> pts;
  for (int32_t i = 0; i < kPoints; ++i) {
    const double a = 2 * std::numbers::pi * i / kPoints;
    const double r = 1900 * (0.6 + 0.3 * std::sin(37 * a) + 0.1 * std::cos(91 * a));
    pts.push_back(TPoint{int32_t(kW / 2 + r * std::cos(a) * 1.5), int32_t(kH / 2 + r * std::sin(a))});
  }
  return pts;
}

int64_t Selected(TIEMask& m) {
  int64_t n = 0;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) n += m.GetPixel(x, y) != 0;
  return n;
}

int64_t Selected(const QImage& img) {
  int64_t n = 0;
  for (int32_t y = 0; y < img.height(); ++y) {
    const uchar* r = img.constScanLine(y);
    for (int32_t x = 0; x < img.width(); ++x) n += r[x] != 0;
  }
  return n;
}

void BM_LassoEndSelect(benchmark::State& state) {
  pixbench::TWorkers workers(1);
  const std::vector<TPoint> pts = Lasso();
  TVevozAdView view;
  view.IEBitmap()->Allocate(kW, kH, ie24RGB);
  view.SetSelectionBase(iesbBitmap);
  auto setPolygon = [&] {
    TIEVectorizedSelection& vs = *view.VectorizedSelection();
    vs.Clear();
    vs.BeginNewPolygon(1);
    for (const TPoint& p : pts) vs.AddPt(p.X, p.Y);
  };
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.moveTo(pts[0].X, pts[0].Y);
  for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].X, pts[i].Y);
  path.closeSubpath();
  QImage peerMask(kW, kH, QImage::Format_Grayscale8);
  auto peer = [&] {
    QPainter p(&peerMask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(path, Qt::white);
  };

  setPolygon();
  view.AddSelPoint(pts[0].X, pts[0].Y);  // makes the mask and marks the view selected
  setPolygon();
  view.EndSelect();
  peerMask.fill(0);
  peer();
  const int64_t ours = Selected(*view.SelectionMask()), theirs = Selected(peerMask);
  state.counters["pixels"] = double(ours);
  if (std::llabs(ours - theirs) > theirs / 100) {
    std::fprintf(stderr, "ours %lld, Qt %lld pixels\n", (long long)ours, (long long)theirs);
    state.SkipWithError("the two sides selected different areas");
    return;
  }

  double oursSum = 0, peerSum = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    view.SelectionMask()->Empty();
    const double t = SecondsOf([&] { view.EndSelect(); });
    state.SetIterationTime(t);
    oursSum += t;
    peerMask.fill(0);
    peerSum += SecondsOf(peer);
    ++runs;
  }
  state.counters["ours_ms"] = oursSum / double(runs) * 1000;
  state.counters["qt_ms"] = peerSum / double(runs) * 1000;
  state.counters["ratio"] = oursSum / peerSum;
}

}  // namespace

BENCHMARK(BM_LassoEndSelect)->UseManualTime()->Unit(benchmark::kMillisecond);

PIXBENCH_MAIN();
