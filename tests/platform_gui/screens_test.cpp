// The primary screen's rotation as the display helpers report it, and the GUI application the
// library makes for a process that has none.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// Run by the test below in a process of its own: the GUI application the library makes, the
// platform it runs on and what the environment says afterwards.
TEST(Screens, PrintThePlatformOfTheApplicationTheLibraryMade) {
  if (!std::getenv("PIXMORA_OWN_APPLICATION_CHILD")) GTEST_SKIP() << "run as a child process only";
  IEEnsureGuiApplication();
  const char* env = std::getenv("QT_QPA_PLATFORM");
  std::printf("platform %s, QT_QPA_PLATFORM %s\n", QGuiApplication::platformName().toUtf8().constData(),
              env ? env : "(unset)");
}

// The library's application runs off screen unless the environment names a platform, and it
// leaves the environment as it found it: other threads may read it meanwhile.
TEST(Screens, TheApplicationTheLibraryMakesLeavesTheEnvironmentAlone) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const struct {
    std::vector<std::string> Env;
    const char* Expected;
  } cases[] = {
      {{"-u", "QT_QPA_PLATFORM"}, "platform offscreen, QT_QPA_PLATFORM (unset)\n"},
      {{"QT_QPA_PLATFORM=minimal"}, "platform minimal, QT_QPA_PLATFORM minimal\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), c.Env.begin(), c.Env.end());
    args.insert(args.end(), {"PIXMORA_OWN_APPLICATION_CHILD=1", self,
                             "--gtest_filter=Screens.PrintThePlatformOfTheApplicationTheLibraryMade"});
    const pixtest::TToolResult r = pixtest::RunTool(args);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_NE(r.Out.find(c.Expected), std::string::npos) << r.Out;
  }
}

} // namespace
