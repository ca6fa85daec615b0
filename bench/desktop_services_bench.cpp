// The desktop file services against their peers.
//
// CopyFiles: IEShellCopyFiles of 1,000 files of 1 MB into an empty folder against `cp` of the
// same names into another empty one (same sources, same kind of target, no progress window, no
// confirmation). The sources are 50 distinct files, each under 20 names (hard links), so the work
// folder stays near 1.05 GB while every copy still reads and writes 1,000 files of 1 MB; the
// targets are removed between runs, outside the timing. Runs alternate ours and the peer; the
// ratio is of the best runs.
//
// WatchBurst: 1,000 files created at once in a watched folder; the time from the first creation
// until the watch has reported every one of them on the GUI thread (the queued calls pumped as a
// GUI thread would). Only the watcher's side is timed: it is compared with the time the burst
// itself takes (creating the files), as the views that show the files come later.
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "bench_support.h"
#include "core/folder_watch.h"
#include "core/shell_operations.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/string_list.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;
constexpr int kDistinct = 50;
constexpr size_t kFileBytes = 1 << 20;

std::string WorkRoot() {
  const char* env = std::getenv("PIXMORA_BENCH_DIR");
  return env ? env : "/tmp/desk52";
}

// The source folder: kFiles names over kDistinct distinct files of random bytes.
bool MakeSources(const std::string& Dir, std::vector<std::string>& Names) {
  std::error_code ec;
  fs::create_directories(Dir, ec);
  if (ec) return false;
  std::mt19937 rng(52);
  std::vector<char> bytes(kFileBytes);
  for (int d = 0; d < kDistinct; ++d) {
    for (char& c : bytes)
      c = char(rng());
    const std::string first = Dir + "/img-" + std::to_string(d) + "-0.jpg";
    std::ofstream(first, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    Names.push_back(first);
    for (int k = 1; k < kFiles / kDistinct; ++k) {
      const std::string name = Dir + "/img-" + std::to_string(d) + "-" + std::to_string(k) + ".jpg";
      fs::create_hard_link(first, name, ec);
      if (ec) return false;
      Names.push_back(name);
    }
  }
  return int(Names.size()) == kFiles;
}

void CopyFiles(benchmark::State& State) {
  const std::string root = WorkRoot() + "/copy-bench";
  std::error_code ec;
  fs::remove_all(root, ec);
  std::vector<std::string> names;
  if (!MakeSources(root + "/src", names)) {
    State.SkipWithError("cannot make the source files");
    return;
  }
  TStringList list;
  for (const std::string& n : names)
    list.Add(n);
  std::vector<std::string> cpArgs = {"cp", "--"};
  cpArgs.insert(cpArgs.end(), names.begin(), names.end());
  cpArgs.push_back(root + "/peer");

  double ours = 1e9, peer = 1e9;
  for (auto _ : State) {
    for (int round = 0; round < 3; ++round) {
      fs::create_directories(root + "/peer", ec);
      const double p = pixbench::RunSeconds(cpArgs);
      fs::remove_all(root + "/peer", ec);
      bool ok = false;
      const double o = pixbench::SecondsOf(
          [&] { ok = IEShellCopyFiles(0, &list, root + "/ours", false, false, false, false); });
      fs::remove_all(root + "/ours", ec);
      if (!ok || p < 0) {
        State.SkipWithError("a copy failed");
        fs::remove_all(root, ec);
        return;
      }
      ours = std::min(ours, o);
      peer = std::min(peer, p);
    }
    State.SetIterationTime(ours);
  }
  fs::remove_all(root, ec);
  State.counters["ours_s"] = ours;
  State.counters["cp_s"] = peer;
  State.counters["ratio_vs_cp"] = ours / peer;
}

void WatchBurst(benchmark::State& State) {
  const std::string root = WorkRoot() + "/watch-bench";
  std::error_code ec;
  double watch = 1e9, burst = 1e9;
  int64_t reported = 0;
  for (auto _ : State) {
    for (int round = 0; round < 3; ++round) {
      fs::remove_all(root, ec);
      fs::create_directories(root, ec);
      std::set<std::string> seen;
      TIEFolderWatch w;
      w.SetWatchActions({waAdded});
      w.BufferSize = 256;
      w.OnNotify = [&](TObject*, TWatchAction, const std::string& F) { seen.insert(F); };
      w.Start(root);
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kFiles; ++i)
        std::ofstream(root + "/f" + std::to_string(i) + ".png") << 'x';
      const double b = pixbench::SecondsSince(t0);
      const auto deadline = t0 + std::chrono::seconds(30);
      while (int(seen.size()) < kFiles && std::chrono::steady_clock::now() < deadline) {
        if (IEProcessQueuedCalls() == 0) std::this_thread::yield();
      }
      const double t = pixbench::SecondsSince(t0);
      reported = int64_t(seen.size());
      w.Stop();
      if (reported != kFiles) {
        State.SkipWithError("not every file was reported");
        fs::remove_all(root, ec);
        return;
      }
      watch = std::min(watch, t);
      burst = std::min(burst, b);
    }
    State.SetIterationTime(watch);
  }
  fs::remove_all(root, ec);
  State.counters["reported"] = double(reported);
  State.counters["all_reported_s"] = watch;
  State.counters["burst_s"] = burst;
  State.counters["ratio_vs_burst"] = watch / burst;
}

} // namespace

BENCHMARK(CopyFiles)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
