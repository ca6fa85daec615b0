// Rereading a folder view of 10,000 small picture files, sorted by name in natural order, against
// the plain fill of the same folder into a thumbnail view, one thread each, no windows.
//   ours   TVevozAdFolderMView::ReloadFolder(true): clears the view, derives the file types, builds
//          the folder list, FillFromDirectory (load on demand, no folders, no hidden files), then
//          sorts by iesbFilename with iesNaturalSorting and selects the first entry.
//   peer   a fresh TVevozAdMView filled by the same FillFromDirectory call, not sorted.
// Alternating runs; counters are medians: ours_ms, peer_ms and ratio = ours / peer (below 1 is
// faster). The goal is a ratio of at most 1.2. The unsorted case shows the reread's own cost.
// A reread sorts names the view has sorted before, whose sort keys it keeps; the first-read case
// makes a new folder view each time (against a new plain view), so every key is made anew.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browser/folder_mview.h"
#include "library/init.h"

namespace {

namespace fs = std::filesystem;
using namespace pixbench;

constexpr int kFiles = 10000;
constexpr const char* kDir = "/tmp/folder52b/reload-bench";

struct TFolder {
  TFolder() {
    IERegisterLibraryFormats();
    fs::create_directories(kDir);
    // A PNG signature is enough for the listing; the pictures are never read.
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < kFiles; ++i) {
      const std::string n = std::string(kDir) + "/img" + std::to_string((i * 7919) % kFiles) + ".png";
      if (!fs::exists(n)) std::ofstream(n, std::ios::binary).write(kPng, 8);
    }
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all("/tmp/folder52b", ec);
  }
};

void EnsureFolder() { static TFolder f; }

void Prepare(TVevozAdFolderMView& View, TIEVevozAdMViewSortBy Order) {
  View.SetShowFolders(false);
  View.SetSortOrderEx(Order, TIEMSortOptions{iesNaturalSorting});
  View.SetFolder(kDir);  // no window: stored, read by ReloadFolder below
}

void Compare(benchmark::State& state, TIEVevozAdMViewSortBy Order, bool FirstRead = false) {
  EnsureFolder();
  TVevozAdFolderMView view;
  Prepare(view, Order);
  const auto ours = [&] {
    if (!FirstRead) {
      view.ReloadFolder(true);
      return;
    }
    TVevozAdFolderMView v;
    Prepare(v, Order);
    v.ReloadFolder(true);
    benchmark::DoNotOptimize(v.ImageCount());
  };
  const auto peer = [] {
    TVevozAdMView v;
    v.FillFromDirectory(kDir, -1, false, "", false, "", false, true, iedtNone, iedtNone, iedtNone, false, false, "");
    benchmark::DoNotOptimize(v.ImageCount());
  };
  view.ReloadFolder(true);
  if (view.ImageCount() != kFiles ||
      (Order == iesbFilename && view.GetImageFileName(0) != std::string(kDir) + "/img0.png")) {
    state.SkipWithError("the folder view did not list the folder in order");
    return;
  }
  std::vector<double> a, b;
  int turn = 0;
  for (auto _ : state) {
    double x = 0, y = 0;
    if (turn++ % 2 == 0) {
      x = SecondsOf(ours);
      y = SecondsOf(peer);
    } else {
      y = SecondsOf(peer);
      x = SecondsOf(ours);
    }
    a.push_back(x);
    b.push_back(y);
    state.SetIterationTime(x + y);
  }
  const double o = MedianSeconds(a), p = MedianSeconds(b);
  state.counters["ours_ms"] = o * 1000;
  state.counters["peer_ms"] = p * 1000;
  state.counters["ratio"] = p > 0 ? o / p : -1;
}

void BM_ReloadFolderSortedVsPlainFill(benchmark::State& state) { Compare(state, iesbFilename); }
// The reread alone, SortOrder iesbNone: what the folder view adds besides its sort.
void BM_ReloadFolderUnsortedVsPlainFill(benchmark::State& state) { Compare(state, iesbNone); }
// A new folder view each time: no keys kept from an earlier sort.
void BM_FirstReadSortedVsPlainFill(benchmark::State& state) { Compare(state, iesbFilename, true); }

BENCHMARK(BM_ReloadFolderSortedVsPlainFill)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadFolderUnsortedVsPlainFill)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstReadSortedVsPlainFill)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
