// Keyboard browsing in a filled thumbnail view: the frame that follows a key against a plain
// repaint of the same frame.
// 10,000 entries hold their thumbnails already (130 x 98, 24 bits, four patterns; nothing is read
// from files), multi-selection on, a 1920 x 1080 view with cells of the thumbnails' size (about
// 150 cells a frame). Three inputs, each from the same starting state for every sample:
//   shift_end   entry 0 selected, Shift+End: the selection grows to all 10,000 entries and the
//               view scrolls to the end;
//   down        an entry in the middle selected, Down: the selection moves a row and the view
//               follows when needed;
//   page        an entry in the middle selected, Page Down: the selection and the view move a page.
// One frame is the key, then Update (the layout pass, which also drops the display bitmaps) and
// the paint of the back buffer (PaintTo). The peer frame is the same view in the state the key
// left it, with only Update and the paint: what any repaint of that frame costs. Both sides run
// on this thread; our thread pool has one worker.
// Counters (milliseconds): worst and median of each side, and their ratios ours / repaint. The
// goal is a worst frame of 16 ms; it is printed, not asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "io/multi_bitmap.h"
#include "library/init.h"
#include "platform/gui/input_state.h"
#include "platform/gui/screens.h"
#include "platform/gui/tbitmap.h"

namespace {

using namespace pixbench;

constexpr int32_t kEntries = 10000, kViewW = 1920, kViewH = 1080, kPicW = 130, kPicH = 98, kPatterns = 4;
constexpr int32_t kSamples = 30;

std::unique_ptr<TIEBitmap> Pattern(int32_t p) {
  return pixbench::MakeStripedPattern(kPicW, kPicH, p);
}

struct TFixture {
  TVevozAdMView View;
  TFixture() {
    IEEnsureGuiApplication();
    IERegisterLibraryFormats();
    View.SetHasParent(true);
    View.SetBounds(0, 0, kViewW, kViewH);
    View.SetThumbWidth(kPicW);
    View.SetThumbHeight(kPicH);
    View.SetShowText(false);
    View.HandleNeeded();
    std::vector<std::unique_ptr<TIEBitmap>> pats;
    for (int32_t p = 0; p < kPatterns; ++p) pats.push_back(Pattern(p));
    View.LockUpdate();
    for (int32_t i = 0; i < kEntries; ++i) View.AppendImage(pats[size_t(i % kPatterns)].get());
    View.UnlockUpdate();
    View.SetEnableMultiSelect(true);
    TBitmap* back = View.BackBuffer();
    back->SetSize(kViewW, kViewH);
    back->SetPixelFormat(pf24bit);
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

struct TTimes {
  std::vector<double> Ms;
  double Worst() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
  double Median() const {
    std::vector<double> v = Ms;
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
};

// Start selected alone and in view, painted (not timed); then the key and the frame, then the
// plain repaint of the frame the key left.
void Browse(benchmark::State& state, int32_t Start, uint16_t Key, TShiftState Shift) {
  TFixture& f = Fixture();
  TVevozAdMView& v = f.View;
  TWorkers one(1);
  TTimes ours, repaint;
  int32_t selected = 0;
  for (auto _ : state) {
    for (int32_t s = 0; s < kSamples; ++s) {
      v.DeselectWithoutUpdate(false);
      v.SetSelectedImage(Start);
      v.CenterSelected();
      v.Update();
      v.PaintTo(v.BackBuffer());
      ours.Ms.push_back(1000 * SecondsOf([&] {
                          uint16_t k = Key;
                          v.DoKeyDown(k, Shift);
                          v.Update();
                          v.PaintTo(v.BackBuffer());
                        }));
      repaint.Ms.push_back(1000 * SecondsOf([&] {
                             v.Update();
                             v.PaintTo(v.BackBuffer());
                           }));
      selected = v.MultiSelectedImagesCount();
    }
    state.SetIterationTime(ours.Median() / 1000);
  }
  state.counters["selected"] = selected;
  state.counters["ours_worst_ms"] = ours.Worst();
  state.counters["ours_median_ms"] = ours.Median();
  state.counters["repaint_worst_ms"] = repaint.Worst();
  state.counters["repaint_median_ms"] = repaint.Median();
  state.counters["worst_ratio"] = repaint.Worst() > 0 ? ours.Worst() / repaint.Worst() : 0;
  state.counters["median_ratio"] = repaint.Median() > 0 ? ours.Median() / repaint.Median() : 0;
}

void BM_ShiftEnd(benchmark::State& state) { Browse(state, 0, VK_END, TShiftState{ssShift}); }
void BM_Down(benchmark::State& state) { Browse(state, kEntries / 2, VK_DOWN, TShiftState{}); }
void BM_PageDown(benchmark::State& state) { Browse(state, kEntries / 2, VK_NEXT, TShiftState{}); }

BENCHMARK(BM_ShiftEnd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Down)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
