// Filling a thumbnail view from a folder of 10,000 small picture files and sorting it in natural
// order, against listing the same folder with std::filesystem and sorting the names with the same
// comparison (the locale's, digits by value, case ignored), one thread each.
//   ours   a thumbnail view without a window: FillFromDirectory (load on demand, no folders, no
//          hidden files) and Sort(iesbFilename, [iesNaturalSorting]). With detection each name the
//          registry does not know by its extension would be opened; here every name is a ".png",
//          so what detection adds is its set-up. Entries carry size and dates from the listing.
//   peer   std::filesystem::directory_iterator collecting the full names, then std::sort with
//          IELocaleCompare(a, b, false, true) < 0.
// Alternating runs; counters are medians: ours_ms, peer_ms and ratio = ours / peer (below 1 is
// faster). The goal, printed not asserted, is a ratio of at most 1.5 for the fill without
// detection (BM_FillNaturalSortedVsSortedListing) against the names-only listing. Extra:
// peer_details_ms and ratio_details for a peer that also reads each file's size and last-write
// time, as the fill does for its entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browser/mview.h"
#include "library/init.h"
#include "platform/gui/locale_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace pixbench;

constexpr int kFiles = 10000;

struct TFolder {
  std::string dir;
  TFolder() {
    IERegisterLibraryFormats();
    dir = "/tmp/browse51b/fill-bench";
    fs::create_directories(dir);
    // A minimal PNG's signature is enough for the listing; the pictures are never read.
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < kFiles; ++i) {
      const std::string n = dir + "/img" + std::to_string((i * 7919) % kFiles) + ".png";
      if (!fs::exists(n)) std::ofstream(n, std::ios::binary).write(kPng, 8);
    }
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all("/tmp/browse51b/fill-bench", ec);
  }
};

const TFolder& Folder() {
  static TFolder f;
  return f;
}

std::vector<std::string> Ours(const std::string& Dir, bool Detect) {
  TVevozAdMView v;
  v.FillFromDirectory(Dir, -1, false, "", Detect, "", false, true, iedtNone, iedtNone, iedtNone, false, false, "");
  v.Sort(iesbFilename, TIEMSortOptions{iesNaturalSorting});
  std::vector<std::string> r;
  r.reserve(size_t(v.ImageCount()));
  for (int32_t i = 0; i < v.ImageCount(); ++i) r.push_back(v.GetImageFileName(i));
  return r;
}

// WithDetails: each entry's size and last-write time are read too, as the fill stores them.
std::vector<std::string> Peer(const std::string& Dir, bool WithDetails = false) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) {
    names.push_back(e.path().string());
    if (WithDetails) {
      benchmark::DoNotOptimize(e.file_size());
      benchmark::DoNotOptimize(e.last_write_time());
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return IELocaleCompare(a, b, false, true) < 0; });
  return names;
}

void Compare(benchmark::State& state, bool Detect) {
  const std::string dir = Folder().dir;
  if (Ours(dir, Detect) != Peer(dir)) {
    state.SkipWithError("the two orders differ");
    return;
  }
  std::vector<double> ours, peer, detailed;
  int turn = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (turn++ % 2 == 0) {
      a = SecondsOf([&] { benchmark::DoNotOptimize(Ours(dir, Detect)); });
      b = SecondsOf([&] { benchmark::DoNotOptimize(Peer(dir)); });
    } else {
      b = SecondsOf([&] { benchmark::DoNotOptimize(Peer(dir)); });
      a = SecondsOf([&] { benchmark::DoNotOptimize(Ours(dir, Detect)); });
    }
    ours.push_back(a);
    peer.push_back(b);
    detailed.push_back(SecondsOf([&] { benchmark::DoNotOptimize(Peer(dir, true)); }));
    state.SetIterationTime(a + b);
  }
  const double o = MedianSeconds(ours), p = MedianSeconds(peer), d = MedianSeconds(detailed);
  state.counters["peer_details_ms"] = d * 1000;
  state.counters["ratio_details"] = d > 0 ? o / d : -1;
  state.counters["ours_ms"] = o * 1000;
  state.counters["peer_ms"] = p * 1000;
  state.counters["ratio"] = p > 0 ? o / p : -1;
}

void BM_FillNaturalSortedWithDetectionVsSortedListing(benchmark::State& state) { Compare(state, true); }
void BM_FillNaturalSortedVsSortedListing(benchmark::State& state) { Compare(state, false); }

BENCHMARK(BM_FillNaturalSortedWithDetectionVsSortedListing)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNaturalSortedVsSortedListing)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
