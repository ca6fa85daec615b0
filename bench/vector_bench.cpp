// 100,000 box objects (rectangles on a 1000-column grid, one colour each) on one thread:
//   - ours: a vector view with updates locked adds them with AddNewObject(iekBOX, rect, colour),
//     then SelAllObjects and ObjectsExtents;
//   - peer: a QGraphicsScene without an item index (its fastest way to take items) gets the same
//     rectangles with addRect (pen of that colour), then itemsBoundingRect.
// Emptying (RemoveAllObjects, clear()) is outside the timed region on both sides: the scene
// removes its items one by one from a list, which would swamp the comparison.
// The selection has no counterpart in the scene's API at this cost, so ours does more work.
// Timed alternately in the same run; counters ours_ms, qt_ms and ratio = ours / peer.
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
  std::unique_ptr<TVevozAdVect> view = TVevozAdVect::CreateInternal();
  QGraphicsScene scene;
  scene.setItemIndexMethod(QGraphicsScene::NoIndex);
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const double t = SecondsOf([&] {
      view->LockUpdate();
      for (int32_t i = 0; i < kObjects; ++i) view->AddNewObject(iekBOX, BoxOf(i), TColor(i & 0xFFFFFF), false);
      view->SelAllObjects();
      benchmark::DoNotOptimize(view->ObjectsExtents());
    });
    view->RemoveAllObjects();
    view->UnlockUpdateEx();
    state.SetIterationTime(t);
    ours += t;
    peer += SecondsOf([&] {
      for (int32_t i = 0; i < kObjects; ++i) {
        const TRect r = BoxOf(i);
        scene.addRect(QRectF(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1),
                      QPen(QColor::fromRgb(QRgb(i & 0xFFFFFF))));
      }
      benchmark::DoNotOptimize(scene.itemsBoundingRect());
    });
    scene.clear();
    ++runs;
  }
  state.counters["objects"] = kObjects;
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["qt_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
// One run: the scene takes long to empty (untimed), so repetitions would only add waiting.
BENCHMARK(BM_VectorBoxes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
