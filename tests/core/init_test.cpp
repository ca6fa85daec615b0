#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/init.h"
#include "core/numeric.h"
#include "core/settings.h"

TEST(ImagingLibraryInit, CountedStartAndEnd) {
  FinalizeImagingLibrary();  // before any start: nothing happens, nothing raised
  EXPECT_FALSE(IEImagingLibraryInitialized());

  InitializeImagingLibrary();
  TIEGlobalSettings* master = IEGlobalSettings();
  ASSERT_NE(master, nullptr);
  InitializeImagingLibrary();
  EXPECT_EQ(IEImagingLibraryInitCount(), 2);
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
  EXPECT_EQ(IEInitializationTrace(), initOrder);

  FinalizeImagingLibrary();
  EXPECT_FALSE(IEImagingLibraryInitialized());
  EXPECT_TRUE(IEGlobalSettingsInstances().empty());  // the master was freed
  auto trace = IEInitializationTrace();
  ASSERT_EQ(trace.size(), initOrder.size() + 17);
  EXPECT_EQ(trace[initOrder.size()], "IEUnloadTouchGestureAPI");
  EXPECT_EQ(trace[initOrder.size() + 10], "IEFinalize_hyieutils");
  EXPECT_EQ(trace.back(), "IEFreeGlobalSettings");

  // A later start runs the whole sequence again.
  InitializeImagingLibrary();
  EXPECT_TRUE(IEImagingLibraryInitialized());
  EXPECT_EQ(IEInitializationTrace(), initOrder);
  FinalizeImagingLibrary();
}

TEST(ImagingLibraryInit, CosineTable) {
  IEBuildCosineTable();
  const auto& t = IECosineTable();
  struct Case { int index, value; };
  for (auto c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{127, 64}, Case{128, 64}, Case{254, 128},
                 Case{255, 128}})
    EXPECT_EQ(t[c.index], c.value) << c.index;
}

TEST(DebugLog, WritesOnlyWhenNamed) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("pixmora-log-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "print.log";

  IESetDebugLogFile("");
  DebugLogWrite("nothing");
  EXPECT_FALSE(fs::exists(file));

  {
    std::ofstream(file) << "old content\n";
  }
  IESetDebugLogFile(file.string());  // truncates
  DebugLogWrite("TIEBitmap.RenderToCanvas: begin");
  DebugLogWrite("second");
  IESetDebugLogFile("");
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find(" : TIEBitmap.RenderToCanvas: begin\n"), std::string::npos);
  EXPECT_NE(text.find(" : second\n"), std::string::npos);
  fs::remove_all(dir);
}
