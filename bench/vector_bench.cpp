// 100,000 box objects (rectangles on a 1000-column grid, one colour each) on one thread:
//   - ours: a new vector view with updates locked adds them with AddNewObject(iekBOX, rect,
//     colour), then SelAllObjects and ObjectsExtents;
//   - peer: a new QGraphicsScene without an item index (its fastest way to take items) gets the
//     same rectangles with addRect (pen of that colour), then itemsBoundingRect.
// Making and destroying the view and the scene is outside the timed region on both sides (the
// scene removes its items one by one from a list, which would swamp the comparison); each run
// starts both from a new one, so neither reuses memory the other must take from the system.
// A scene that is emptied and refilled instead grows slower to empty with every round.
// The selection has no counterpart in the scene's API at this cost, so ours does more work.
// Timed alternately in the same run, each side first in every other run (the side that runs
// first finds the memory and caches in another state); counters ours_ms, qt_ms and
// ratio = ours / peer over all runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBrush>
#include <QGraphicsScene>
#include <QPen>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bench_support.h"
#include "library/init.h"
#include "vector/vect_view.h"

namespace {

using namespace pixbench;

// PIXMORA_VECTOR_OBJECTS changes the count (for a quick run).
int32_t ObjectCount() {
  const char* e = std::getenv("PIXMORA_VECTOR_OBJECTS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 100000;
}

TRect BoxOf(int32_t i) {
  const int32_t x = (i % 1000) * 12, y = (i / 1000) * 12;
  return TRect{x, y, x + 9 + i % 3, y + 9 + i % 5};
}

void BM_VectorBoxes(benchmark::State& state) {
  TIEImagingLibraryScope scope;
  const int32_t kObjects = ObjectCount();
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto runOurs = [&] {
      std::unique_ptr<TVevozAdVect> view = TVevozAdVect::CreateInternal();
      const double t = SecondsOf([&] {
        view->LockUpdate();
        for (int32_t i = 0; i < kObjects; ++i) view->AddNewObject(iekBOX, BoxOf(i), TColor(i & 0xFFFFFF), false);
        view->SelAllObjects();
        benchmark::DoNotOptimize(view->ObjectsExtents());
      });
      state.SetIterationTime(t);
      ours += t;
    };
    auto runPeer = [&] {
      QGraphicsScene scene;
      scene.setItemIndexMethod(QGraphicsScene::NoIndex);
      peer += SecondsOf([&] {
        for (int32_t i = 0; i < kObjects; ++i) {
          const TRect r = BoxOf(i);
          scene.addRect(QRectF(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1),
                        QPen(QColor::fromRgb(QRgb(i & 0xFFFFFF))));
        }
        benchmark::DoNotOptimize(scene.itemsBoundingRect());
      });
    };
    if (runs % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
    ++runs;
  }
  state.counters["objects"] = kObjects;
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["qt_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
// Four runs, each order twice: a scene takes seconds to destroy (untimed), so more would mostly wait.
BENCHMARK(BM_VectorBoxes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
