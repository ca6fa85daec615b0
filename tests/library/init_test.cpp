/*
 * Checks the library's counted start and end through the trace of steps they record, then the
 * cosine table and the debug log. The start count, the trace, the settings instances and the log's
 * file name are shared by the whole process, so the start tests match their starts with ends and
 * the log tests set the name back to empty. The threaded tests join their threads before they
 * check anything, so the checks read a settled state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_log.h"
#include "library/init.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "support/temp_files.h"

TEST(ImagingLibraryInit, CountedStartAndEnd) {
  FinalizeImagingLibrary();  // before any start: nothing happens, nothing raised
  EXPECT_FALSE(IEImagingLibraryInitialized());

  InitializeImagingLibrary();
  TIEGlobalSettings* master = IEGlobalSettings();
  ASSERT_NE(master, nullptr);
  // A second start only raises the count; the settings object made by the first one has to stay
  // where it is.
  InitializeImagingLibrary();
  EXPECT_EQ(IEImagingLibraryInitCount(), 2);
  // Takes the count from 2 to 1, which must free nothing: the pointer taken above is compared
  // again below.
  FinalizeImagingLibrary();
  EXPECT_TRUE(IEImagingLibraryInitialized());
  EXPECT_EQ(IEGlobalSettingsInstances().size(), 1u);
  EXPECT_EQ(IEGlobalSettings(), master);

  const std::vector<std::string> initOrder = {
      "IECreateGlobalSettings", "IEGDIPInitialize", "IEInitialize_hyiedefs",
      "IEInitialize_hyieutils", "IEInitialize_ievect", "IEInitialize_ietextc",
      "IEInitialize_vevozadio", "IEInitialize_iexBitmaps", "IEInitialize_iexWindowsFunctions",
      "IEInitialize_vevozadproc", "IEVevozAdViewInitialize", "IEInitialize_tifccitt",
      "IELoadTouchGestureAPI"};
  // Still exactly the thirteen start steps, so neither the second start nor the first end added
  // one.
  EXPECT_EQ(IEInitializationTrace(), initOrder);

  FinalizeImagingLibrary();
  EXPECT_FALSE(IEImagingLibraryInitialized());
  EXPECT_TRUE(IEGlobalSettingsInstances().empty());  // the master was freed
  auto trace = IEInitializationTrace();
  // The last end appends its 17 steps to the 13 of the start, 30 in all: index 13 is its first
  // step and index 23 its eleventh. The size is asserted because the lines below index into the
  // trace.
  ASSERT_EQ(trace.size(), initOrder.size() + 17);
  EXPECT_EQ(trace[initOrder.size()], "IEUnloadTouchGestureAPI");
  EXPECT_EQ(trace[initOrder.size() + 10], "IEFinalize_hyieutils");
  EXPECT_EQ(trace.back(), "IEFreeGlobalSettings");

  // A later start runs the whole sequence again.
  InitializeImagingLibrary();
  EXPECT_TRUE(IEImagingLibraryInitialized());
  // Equality also shows that a new start clears the 30 entries of the cycle before.
  EXPECT_EQ(IEInitializationTrace(), initOrder);
  FinalizeImagingLibrary();
}

// Several threads may be the first user (or the last) at once: the sequence runs exactly once
// each way and the count stays exact.
TEST(ImagingLibraryInit, ConcurrentStartsAndEndsRunTheSequenceOnce) {
  constexpr int kThreads = 8;
  auto all = [&](void (*fn)()) {
    // Every thread is running before any of them calls: they call as close together as can be.
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        // Counts this thread in and blocks until all eight have arrived.
        ready.arrive_and_wait();
        fn();
      });
    // The threads hold references to the latch and to fn, so they must end before this call
    // returns.
    for (auto& th : threads)
      th.join();
  };
  // Each round after the first also covers a restart after a complete end.
  for (int round = 0; round < 3; ++round) {
    all(InitializeImagingLibrary);
    EXPECT_EQ(IEImagingLibraryInitCount(), kThreads);
    const std::vector<std::string> trace = IEInitializationTrace();
    ASSERT_EQ(trace.size(), 13u);
    EXPECT_EQ(trace.front(), "IECreateGlobalSettings");
    EXPECT_EQ(trace.back(), "IELoadTouchGestureAPI");
    EXPECT_EQ(IEGlobalSettingsInstances().size(), 1u);
    all(FinalizeImagingLibrary);
    EXPECT_FALSE(IEImagingLibraryInitialized());
    EXPECT_EQ(IEInitializationTrace().size(), 13u + 17u);
    EXPECT_TRUE(IEGlobalSettingsInstances().empty());
  }
  FinalizeImagingLibrary(); // one too many: nothing happens
  EXPECT_EQ(IEImagingLibraryInitCount(), 0);
}

TEST(ImagingLibraryInit, CosineTable) {
  IEBuildCosineTable();
  const auto& t = IECosineTable();
  struct Case { int index, value; };
  // The values climb from 0 to 128, and neighbours at both ends and in the middle share one: 127
  // and 128 both give 64.
  for (auto c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{127, 64}, Case{128, 64}, Case{254, 128},
                 Case{255, 128}})
    EXPECT_EQ(t[c.index], c.value) << c.index;
}

TEST(DebugLog, WritesOnlyWhenNamed) {
  pixtest::TTempDir dir("pixmora-log");
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("print.log");

  IESetDebugLogFile("");
  DebugLogWrite("nothing");
  EXPECT_FALSE(std::filesystem::exists(file));

  // The file gets content first, since only then can truncation be seen.
  pixtest::WriteFileText(file, "old content\n");
  IESetDebugLogFile(file); // truncates
  DebugLogWrite("TIEBitmap.RenderToCanvas: begin");
  DebugLogWrite("second");
  IESetDebugLogFile("");
  const std::string text = pixtest::ReadFileText(file);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find(" : TIEBitmap.RenderToCanvas: begin\n"), std::string::npos);
  EXPECT_NE(text.find(" : second\n"), std::string::npos);
}

// Printing and rendering log from several threads: every line arrives whole.
TEST(DebugLog, LinesFromSeveralThreadsStayWhole) {
  pixtest::TTempDir dir("pixmora-log");
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("print.log");
  IESetDebugLogFile(file);
  constexpr int kThreads = 4, kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        DebugLogWrite("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(200, 'x'));
    });
  // Joined before the name is cleared; a thread still writing after that would lose its lines.
  for (auto& th : threads)
    th.join();
  IESetDebugLogFile("");
  std::istringstream in(pixtest::ReadFileText(file));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    EXPECT_NE(line.find(" : thread "), std::string::npos) << line;
    // The run of x's must close the line, which fails if another thread's text was spliced into
    // it.
    EXPECT_EQ(line.substr(line.size() - 200), std::string(200, 'x'));
  }
  EXPECT_EQ(count, kThreads * kLines);
}
