// Replays the inputs the fuzzers found (tests/data/fuzz/<target>/) and the seed corpora
// (fuzz/corpus/<target>/) through the same entry points the fuzz targets call, so a finding that
// comes back fails here under the sanitizers without clang: by what the sanitizers report, an
// exception other than EIEException, or by passing one of the fuzzers' own limits: an allocation
// beyond their cap, memory beyond their limit, or a run longer than theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "entry_points.h"
#include "support/temp_files.h"

// The fuzzers' allocation cap, for the sanitizer build of the tests (ignored without it). Read
// while the sanitizer starts, before any constructor has run: a literal. The leaks of outside
// libraries that LeakSanitizer is told of come with the entries (fuzz/lsan.supp, built into
// entry_points.cpp), as in the fuzz tree; some are named by a function that only a whole stack
// shows (dav1d_data_create: dav1d keeps no frame pointers, so the quick unwinding of an
// allocation stops inside it), so allocations are unwound the thorough way.
static_assert(IEFuzzMaxAllocationMB == 256);
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=256:fast_unwind_on_malloc=0";
}

namespace {

namespace fs = std::filesystem;

// The process's peak resident memory in MB, as libFuzzer measures it for -rss_limit_mb.
int64_t PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_maxrss) >> 10;
}

// Ends the process when one input runs longer than the fuzzers allow (IEFuzzTimeoutSeconds) or
// takes its memory past their limit (IEFuzzMaxRssMB), naming the input: a finding that comes back
// fails the run instead of stalling it or passing unseen. The library is built as the fuzzers'
// is, so an input takes as long here as under them.
class TLimitGuard {
public:
  explicit TLimitGuard(std::string What)
      : fWhat(std::move(What)), fPeakBefore(PeakRssMB()), fStart(std::chrono::steady_clock::now()),
        fThread([this] { Watch(); }) {}
  ~TLimitGuard() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fDone = true;
    }
    fWake.notify_one();
    fThread.join();
    CheckMemory();
  }
  // How long the input has run.
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count(); }

private:
  void Watch() {
    std::unique_lock<std::mutex> lock(fMutex);
    const auto deadline = fStart + std::chrono::seconds(IEFuzzTimeoutSeconds);
    while (!fDone) {
      if (fWake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(250)),
                           [this] { return fDone; }))
        break;
      CheckMemory();
      if (std::chrono::steady_clock::now() >= deadline) {
        std::fprintf(stderr, "timeout: %s still runs after %d s, the fuzzers' limit\n", fWhat.c_str(),
                     IEFuzzTimeoutSeconds);
        std::abort();
      }
    }
  }
  // The peak passed the limit while this input ran (an earlier one would have ended the run).
  void CheckMemory() const {
    const int64_t peak = PeakRssMB();
    if (peak > IEFuzzMaxRssMB && fPeakBefore <= IEFuzzMaxRssMB) {
      std::fprintf(stderr, "out of memory: %s took the process to %lld MB, beyond the fuzzers' %lld MB\n",
                   fWhat.c_str(), static_cast<long long>(peak), static_cast<long long>(IEFuzzMaxRssMB));
      std::abort();
    }
  }
  std::string fWhat;
  const int64_t fPeakBefore;
  const std::chrono::steady_clock::time_point fStart;
  std::mutex fMutex;
  std::condition_variable fWake;
  bool fDone = false;
  std::thread fThread;
};

const fs::path kFindings = fs::path(PIXMORA_TESTS_DIR) / "data" / "fuzz";
const fs::path kCorpus = fs::path(PIXMORA_TESTS_DIR).parent_path() / "fuzz" / "corpus";

// The files of a folder in name order; none when it does not exist.
std::vector<fs::path> FilesOf(const fs::path& Dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<TIEFuzzTarget> {
protected:
  static void SetUpTestSuite() { IEFuzzSetUp(); }

  // Replays the inputs of Dir, What in the log: its slowest input's time, how close the inputs
  // come to the limit.
  void Replay(const fs::path& Dir, const char* What) {
    double slowest = -1;
    std::string name;
    for (const fs::path& file : FilesOf(Dir)) {
      SCOPED_TRACE(file.string());
      const pixtest::TBytes bytes = pixtest::ReadFileBytes(file);
      TLimitGuard guard(file.string());
      GetParam().Entry(bytes.data(), bytes.size());
      if (guard.Seconds() > slowest) slowest = guard.Seconds(), name = file.filename().string();
    }
    if (!name.empty())
      std::printf("%s: slowest %s %s, %.2f s of %d s\n", GetParam().Name, What, name.c_str(), slowest,
                  IEFuzzTimeoutSeconds);
  }
};

TEST_P(FuzzReplay, KeptFindingsAndSeedsPassCleanly) {
  Replay(kFindings / GetParam().Name, "kept finding");
  Replay(kCorpus / GetParam().Name, "seed");
}

// Every target starts from seeds of its own: a new reader's target comes with them.
TEST_P(FuzzReplay, HasSeeds) {
  EXPECT_FALSE(FilesOf(kCorpus / GetParam().Name).empty()) << "no seeds in fuzz/corpus/" << GetParam().Name;
}

// Findings are kept only for targets that exist, so none is silently left out of the replay.
TEST(FuzzReplayFolders, NameExistingTargets) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kFindings, ec))
    EXPECT_NE(IEFuzzFind(e.path().filename().string()), nullptr) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(IEFuzzTargets()),
                         [](const ::testing::TestParamInfo<TIEFuzzTarget>& Info) { return std::string(Info.param.Name); });

} // namespace
