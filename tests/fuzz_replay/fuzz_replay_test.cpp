// Replays the inputs the fuzzers found (tests/data/fuzz/<target>/) and the seed corpora
// (fuzz/corpus/<target>/) through the same entry points the fuzz targets call, so a finding that
// comes back fails here under the sanitizers without clang. A finding fails this test by what
// the sanitizers report, an exception other than EIEException, or a hang caught by the test's
// timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "entry_points.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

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
