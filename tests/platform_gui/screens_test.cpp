// The primary screen's rotation as the display helpers report it, and the GUI application the
// library makes for a process that has none.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/gui/screens.h"
#include "platform/gui/tbitmap.h"
#include "support/tool_runner.h"

namespace {

TEST(Screens, UnturnedScreenHasRotationZero) {
  IEEnsureGuiApplication();
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(IEPrimaryScreenRotation(), 0);
  EXPECT_EQ(IEGetDisplayOrientation(), 0);
}

// Run by the test below in a process of its own, as a command-line user of the library runs: the
// library makes the GUI application, text is drawn with it, and the process ends.
TEST(Screens, DrawTextInTheApplicationTheLibraryMade) {
  if (!std::getenv("PIXMORA_OWN_APPLICATION_CHILD")) GTEST_SKIP() << "run as a child process only";
  IEEnsureGuiApplication();
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(80, 30);
  b.Canvas()->Font()->SetHeight(-16);
  std::printf("text width %d\n", b.Canvas()->TextWidth("Hello"));
}

TEST(Screens, AProcessWhoseApplicationTheLibraryMadeEndsCleanly) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const pixtest::TToolResult r = pixtest::RunTool({"env", "PIXMORA_OWN_APPLICATION_CHILD=1", self,
                                                   "--gtest_filter=Screens.DrawTextInTheApplicationTheLibraryMade"});
  ASSERT_TRUE(r.Ok()) << r.Describe();
  EXPECT_NE(r.Out.find("text width "), std::string::npos) << r.Out;
}

} // namespace
