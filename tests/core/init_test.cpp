/*
 * Checks that library start and end are counted, so that only the first start and the last end do
 * the work, and that the recorded trace shows the steps in order. It also samples the cosine table
 * and the debug log. The library count and the log file name are shared by the whole process, so
 * each test puts them back before it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/init.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "support/temp_files.h"

TEST(ImagingLibraryInit, CountedStartAndEnd) {
  FinalizeImagingLibrary();  // before any start: nothing happens, nothing raised
  EXPECT_FALSE(IEImagingLibraryInitialized());

  InitializeImagingLibrary();
  TIEGlobalSettings* master = IEGlobalSettings();
  ASSERT_NE(master, nullptr);
  InitializeImagingLibrary();
  // The second start raises the count only; the trace checked below still holds a single run of
  // the 13 steps.
  EXPECT_EQ(IEImagingLibraryInitCount(), 2);
  FinalizeImagingLibrary();
  EXPECT_TRUE(IEImagingLibraryInitialized());
  EXPECT_EQ(IEGlobalSettingsInstances().size(), 1u);
  // The master settings object must survive the first of two ends, so the same pointer comes back.
  EXPECT_EQ(IEGlobalSettings(), master);

  const std::vector<std::string> initOrder = {
      "IECreateGlobalSettings", "IEGDIPInitialize", "IEInitialize_hyiedefs",
      "IEInitialize_hyieutils", "IEInitialize_ievect", "IEInitialize_ietextc",
      "IEInitialize_vevozadio", "IEInitialize_iexBitmaps", "IEInitialize_iexWindowsFunctions",
      "IEInitialize_vevozadproc", "IEVevozAdViewInitialize", "IEInitialize_tifccitt",
      "IELoadTouchGestureAPI"};
  EXPECT_EQ(IEInitializationTrace(), initOrder);

  FinalizeImagingLibrary();
  EXPECT_FALSE(IEImagingLibraryInitialized());
  EXPECT_TRUE(IEGlobalSettingsInstances().empty());  // the master was freed
  auto trace = IEInitializationTrace();
  // The shutdown steps are appended to the trace: 13 from the start plus 17 make 30 entries, and
  // index 13 is the first shutdown step.
  ASSERT_EQ(trace.size(), initOrder.size() + 17);
  EXPECT_EQ(trace[initOrder.size()], "IEUnloadTouchGestureAPI");
  EXPECT_EQ(trace[initOrder.size() + 10], "IEFinalize_hyieutils");
  EXPECT_EQ(trace.back(), "IEFreeGlobalSettings");

  // A later start runs the whole sequence again.
  InitializeImagingLibrary();
  EXPECT_TRUE(IEImagingLibraryInitialized());
  // The trace starts afresh on a new start, otherwise the earlier 30 entries would come first.
  EXPECT_EQ(IEInitializationTrace(), initOrder);
  FinalizeImagingLibrary();
}

TEST(ImagingLibraryInit, CosineTable) {
  IEBuildCosineTable();
  const auto& t = IECosineTable();
  struct Case { int index, value; };
  // The samples cover both ends and the middle, where neighbouring indexes share a value. The top
  // value is 128, not 127.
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

  pixtest::WriteFileText(file, "old content\n");
  IESetDebugLogFile(file); // truncates
  DebugLogWrite("TIEBitmap.RenderToCanvas: begin");
  DebugLogWrite("second");
  // An empty name switches logging off, so no later message reaches this file.
  IESetDebugLogFile("");
  const std::string text = pixtest::ReadFileText(file);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find(" : TIEBitmap.RenderToCanvas: begin\n"), std::string::npos);
  EXPECT_NE(text.find(" : second\n"), std::string::npos);
}
