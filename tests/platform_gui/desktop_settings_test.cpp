// The desktop settings a user's program may change: MIME types of extensions, the default
// application through xdg-mime and the wallpaper's file URI.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/desktop_settings.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

// Checks the desktop helpers without changing the real desktop: the program search path points to
// an empty directory, and the wallpaper call is replaced by one that records its argument. The
// setters return success as a bool and put the reason for a failure in a string.
class DesktopSettings : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sGui.Start("desktop_settings_test"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  static inline pixtest::TSuiteGuiApp sGui;
  pixtest::TTempDir fDir{"pixmora-desktop"};
};

TEST_F(DesktopSettings, ExtensionsGiveEachKnownTypeOnceInTheirOrder) {
  // Case is ignored, empty and unknown extensions are skipped, and a type reached twice, as by
  // .jpg and .jpeg, keeps its first place.
  EXPECT_EQ(IEMimeTypesOfExtensions({".jpg", ".PNG", ".jpeg", "", ".no-such-extension", ".tif", ".tiff"}),
            (std::vector<std::string>{"image/jpeg", "image/png", "image/tiff"}));
  EXPECT_TRUE(IEMimeTypesOfExtensions({}).empty());
}

TEST_F(DesktopSettings, WithoutXdgMimeAssociationsAreNotAvailable) {
  ASSERT_TRUE(fDir.Ok());
  fs::create_directories(fDir.File("empty"));
  pixtest::TScopedEnv path("PATH", fDir.File("empty"));
  std::string error;
  EXPECT_FALSE(IESetDefaultApplication("pixmora.desktop", {"image/png"}, error));
  EXPECT_NE(error.find("not available on this system"), std::string::npos) << error;
  // Nothing to set: nothing is run, nothing fails.
  EXPECT_TRUE(IESetDefaultApplication("pixmora.desktop", {}, error));
}

TEST_F(DesktopSettings, TheWallpaperCallGetsAnEncodedFileUri) {
  std::vector<std::string> uris;
  const TIEWallpaperCall old = IESetWallpaperCall([&](const std::string& Uri, std::string&) {
    uris.push_back(Uri);
    return true;
  });
  std::string error;
  EXPECT_TRUE(IESetDesktopWallpaper("/home/ann/My Pictures/50% é#.png", error));
  EXPECT_FALSE(IESetDesktopWallpaper("", error));
  EXPECT_FALSE(error.empty());
  // The recording call holds a reference to the local list, so it must be replaced before the test
  // returns.
  IESetWallpaperCall(old);
  // One entry shows that the empty path never reached the call. Slashes stay, while other
  // characters are escaped by UTF-8 byte, so é becomes %C3%A9.
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///home/ann/My%20Pictures/50%25%20%C3%A9%23.png"}));
}

} // namespace
