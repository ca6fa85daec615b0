// Tests write only into their temporary folders: a test after which the working folder holds an
// entry it did not hold before fails, naming the entry. Built into every test executable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

std::set<std::string> WorkingFolderEntries() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path(ec), ec))
    names.insert(e.path().filename().string());
  return names;
}

class TWorkingFolderCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { fBefore = WorkingFolderEntries(); }
  void OnTestEnd(const ::testing::TestInfo& Test) override {
    std::set<std::string> added;
    for (const std::string& name : WorkingFolderEntries())
      if (!fBefore.count(name)) added.insert(name);
    if (added.empty()) return;
    // ctest runs other processes in the same folder: an entry one of them makes and removes at
    // once (a fault of its own all the same) is not this test's.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::set<std::string> now = WorkingFolderEntries();
    for (const std::string& name : added)
      if (now.count(name))
        ADD_FAILURE() << Test.test_suite_name() << "." << Test.name() << " left \"" << name
                      << "\" in the working folder; tests write into their temporary folders";
  }
  std::set<std::string> fBefore;
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TWorkingFolderCheck);
  return true;
}();

} // namespace
