// Composing translucent objects through the vector view's object cache, against drawing the
// same primitives straight with QPainter.
//
// BM_CompositeTranslucentBoxes: 1,000 filled boxes of 40 to 160 by 30 to 120 pixels at fixed
// pseudo-random places on a 4000 x 3000 picture, each with a 1-pixel outline, half transparent
// (Transparency 128) and laid on with the multiply operation, on one thread (our worker pool and
// Qt's global thread pool, which QPainter's raster engine splits large fills over, both held to
// one thread):
//   - ours: DrawObjectsToBitmap of a vector view holding the boxes onto a 24-bit bitmap of that
//     size (each box goes through the object cache: colour pass, coverage pass, composition);
//   - peer: a QPainter on a QImage of the same size in Format_RGB32 (its fastest raster path),
//     antialiased as the view draws its objects (ObjAntialias), composition mode Multiply,
//     opacity 0.5, drawing each box with drawRect (pen and brush of the box's colours).
// Both targets and the view (with its cache, made by one untimed draw) exist before timing; the
// timed region holds the drawing alone. Timed alternately, each side first in every other run.
// Counters ours_ms, qt_ms and ratio = ours / peer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "library/init.h"
#include "program_bench_main.h"
#include "vector/vect_view.h"

namespace {

using namespace pixbench;

constexpr int32_t kWidth = 4000, kHeight = 3000, kObjects = 1000;

struct TBox {
  TRect R;
  TColor Pen, Brush;
};

std::vector<TBox> Boxes() {
  std::mt19937 rng(60);
  std::vector<TBox> v;
  for (int32_t i = 0; i < kObjects; ++i) {
    const int32_t w = 40 + int32_t(rng() % 121), h = 30 + int32_t(rng() % 91);
    const int32_t x = int32_t(rng() % uint32_t(kWidth - w)), y = int32_t(rng() % uint32_t(kHeight - h));
    v.push_back(TBox{TRect{x, y, x + w - 1, y + h - 1}, TColor(rng() & 0xFFFFFF), TColor(rng() & 0xFFFFFF)});
  }
  return v;
}

QColor ToQt(TColor c) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void BM_CompositeTranslucentBoxes(benchmark::State& state) {
  TIEImagingLibraryScope scope;
  TWorkers one(1);
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  const std::vector<TBox> boxes = Boxes();
  std::unique_ptr<TVevozAdVect> view = TVevozAdVect::CreateInternal();
  view->LockUpdate();
  for (const TBox& b : boxes) {
    const int32_t h = view->AddNewObject(iekBOX, b.R, b.Pen, false);
    view->SetObjBrushStyle(h, bsSolid);
    view->SetObjBrushColor(h, b.Brush);
    view->SetObjTransparency(h, 128);
    view->SetObjBlendOperation(h, ielMul);
  }
  TIEBitmap target(kWidth, kHeight, ie24RGB);
  target.Fill(double(clWhite));
  view->DrawObjectsToBitmap(&target, false);  // makes the cache
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);

  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto runOurs = [&] {
      const double t = SecondsOf([&] { view->DrawObjectsToBitmap(&target, false); });
      state.SetIterationTime(t);
      ours += t;
    };
    auto runPeer = [&] {
      peer += SecondsOf([&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);  // the view antialiases its objects too
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.setOpacity(0.5);
        for (const TBox& b : boxes) {
          p.setPen(QPen(ToQt(b.Pen), 1));
          p.setBrush(ToQt(b.Brush));
          p.drawRect(b.R.Left, b.R.Top, b.R.Right - b.R.Left, b.R.Bottom - b.R.Top);
        }
      });
      benchmark::DoNotOptimize(image.constBits());
    };
    if (runs % 2 == 0) runOurs(), runPeer();
    else runPeer(), runOurs();
    ++runs;
  }
  state.counters["objects"] = kObjects;
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["qt_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_CompositeTranslucentBoxes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunQtBenchmarks(argc, argv);
}
