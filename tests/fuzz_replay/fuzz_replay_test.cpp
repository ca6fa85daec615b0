// Replays the inputs the fuzzers found (tests/data/fuzz/<target>/) and the seed corpora
// (fuzz/corpus/<target>/) through the same entry points the fuzz targets call, so a finding that
// comes back fails here under the sanitizers without clang: by what the sanitizers report, an
// exception other than EIEException, an allocation beyond the fuzzers' cap, or a hang.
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

// Ends the process when one input runs far longer than the fuzzers allow (10 s), naming it: a
// hang must fail the run instead of stalling it. Generous, since this build is unoptimised.
class THangGuard {
public:
  explicit THangGuard(std::string What) : fWhat(std::move(What)), fThread([this] { Watch(); }) {}
  ~THangGuard() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fDone = true;
    }
    fWake.notify_one();
    fThread.join();
  }

private:
  void Watch() {
    std::unique_lock<std::mutex> lock(fMutex);
    if (!fWake.wait_for(lock, std::chrono::seconds(120), [this] { return fDone; })) {
      std::fprintf(stderr, "hang: %s still runs after 120 s\n", fWhat.c_str());
      std::abort();
    }
  }
  std::string fWhat;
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

  void Replay(const fs::path& Dir) {
    for (const fs::path& file : FilesOf(Dir)) {
      SCOPED_TRACE(file.string());
      const pixtest::TBytes bytes = pixtest::ReadFileBytes(file);
      THangGuard guard(file.string());
      GetParam().Entry(bytes.data(), bytes.size());
    }
  }
};

TEST_P(FuzzReplay, KeptFindingsAndSeedsPassCleanly) {
  Replay(kFindings / GetParam().Name);
  Replay(kCorpus / GetParam().Name);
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
