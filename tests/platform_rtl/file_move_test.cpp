#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/file_move.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

// A folder on the memory file system, so a move from the temporary folder crosses file systems.
class TShmDir {
public:
  TShmDir() {
    std::string tmpl = "/dev/shm/pixmora-test-XXXXXX";
    if (mkdtemp(tmpl.data())) fPath = tmpl;
  }
  ~TShmDir() {
    std::error_code ec;
    if (!fPath.empty()) fs::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
};

dev_t DeviceOf(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 ? st.st_dev : dev_t(0);
}

bool NoTemporaryIn(const std::string& Folder) {
  for (const auto& e : fs::directory_iterator(Folder))
    if (e.path().filename().string().find(".pixmora-") != std::string::npos) return false;
  return true;
}

// Moved within one file system and across two, the file arrives whole with its permissions and
// modification time, the source goes, and no temporary stays behind; an existing target is kept
// unless replacing was asked for.
TEST(FileMove, MovesWithinAndAcrossFileSystemsLosingNothing) {
  pixtest::TTempDir tmp;
  TShmDir shm;
  ASSERT_TRUE(tmp.Ok());
  struct {
    const char* Name;
    std::string Folder;
  } cases[] = {{"same file system", tmp.File("dest")}, {"other file system", shm.Path()}};
  fs::create_directory(tmp.File("dest"));
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Folder.empty() || (std::string(c.Name) == "other file system" && DeviceOf(c.Folder) == DeviceOf(tmp.Path()))) {
      GTEST_LOG_(INFO) << "no second file system here: " << c.Name << " not run";
      continue;
    }
    const std::string source = tmp.File("a.jpg"), target = c.Folder + "/b.jpg";
    pixtest::WriteFileText(source, "pixels");
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::last_write_time(source, when);

    pixtest::WriteFileText(target, "older");
    EXPECT_EQ(IEMoveFile(source, target, false), EEXIST);
    EXPECT_EQ(pixtest::ReadFileText(target), "older");
    EXPECT_TRUE(fs::exists(source));

    EXPECT_EQ(IEMoveFile(source, target, true), 0);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(pixtest::ReadFileText(target), "pixels");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(target), when);
    EXPECT_TRUE(NoTemporaryIn(c.Folder));
    fs::remove(target);
  }
}

// A copy that cannot be made leaves neither a temporary nor a target.
TEST(FileMove, AFailedCopyLeavesNothing) {
  pixtest::TTempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  EXPECT_EQ(IECopyFileSafely(tmp.File("missing"), tmp.File("copy"), true), ENOENT);
  EXPECT_FALSE(fs::exists(tmp.File("copy")));
  EXPECT_TRUE(NoTemporaryIn(tmp.Path()));
}

// Copied in pieces, the file arrives whole with its permissions and time, each piece is told;
// stopped after a piece, the old target stays and no temporary is left.
TEST(FileMove, ACopyInPiecesTellsEachPieceAndCanBeStopped) {
  pixtest::TTempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  std::string bytes(10000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + 5);
  const std::string source = tmp.File("big.bin"), target = tmp.File("copy.bin");
  pixtest::WriteFileText(source, bytes);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 3);
  fs::last_write_time(source, when);
  pixtest::WriteFileText(target, "older");

  std::vector<int64_t> told;
  const auto stopAt = [&](int64_t Limit) {
    told.clear();
    return [&told, Limit](int64_t Copied) {
      told.push_back(Copied);
      return Copied < Limit;
    };
  };
  EXPECT_EQ(IECopyFileSafely(source, target, true, stopAt(3000), 1000), ECANCELED);
  EXPECT_EQ(told, (std::vector<int64_t>{1000, 2000, 3000}));
  EXPECT_EQ(pixtest::ReadFileText(target), "older");
  EXPECT_TRUE(NoTemporaryIn(tmp.Path()));

  EXPECT_EQ(IECopyFileSafely(source, target, true, stopAt(1 << 20), 4096), 0);
  EXPECT_EQ(told, (std::vector<int64_t>{4096, 8192, 10000}));
  EXPECT_EQ(pixtest::ReadFileText(target), bytes);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(target), when);
  EXPECT_TRUE(NoTemporaryIn(tmp.Path()));
  // An empty file has no piece to tell.
  pixtest::WriteFileText(source, "");
  EXPECT_EQ(IECopyFileSafely(source, target, true, stopAt(1), 1000), 0);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(pixtest::ReadFileText(target), "");
}

// A move across file systems copies in pieces and tells each; stopped after one, the source
// stays whole where it was, and neither the target nor a temporary appears.
TEST(FileMove, AMoveAcrossFileSystemsInPiecesCanBeStopped) {
  pixtest::TTempDir tmp;
  TShmDir shm;
  ASSERT_TRUE(tmp.Ok());
  if (shm.Path().empty() || DeviceOf(shm.Path()) == DeviceOf(tmp.Path()))
    GTEST_SKIP() << "no second file system here";
  std::string bytes(5000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 1);
  const std::string source = tmp.File("a.bin"), target = shm.Path() + "/a.bin";
  pixtest::WriteFileText(source, bytes);
  std::vector<int64_t> told;
  EXPECT_EQ(IEMoveFile(source, target, false,
                       [&](int64_t Copied) {
                         told.push_back(Copied);
                         return false;
                       },
                       2048),
            ECANCELED);
  EXPECT_EQ(told, (std::vector<int64_t>{2048}));
  EXPECT_EQ(pixtest::ReadFileText(source), bytes);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(NoTemporaryIn(shm.Path()));
}

} // namespace
