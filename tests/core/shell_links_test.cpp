// Shortcuts: symbolic links and desktop link entries, and what stands for itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/shell_links.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

// Each row gives a name, whether it counts as a link, and the path expected from resolving it.
// Anything that is no link, a missing file included, resolves to its own path.
TEST(ShellLinks, ReadAndResolve) {
  pixtest::TTempDir dir("pixmora-shell-links");
  const std::string photo = dir.File("photo.jpg");
  pixtest::WriteFileText(photo, "not read");
  // The link stores only "photo.jpg", yet the full path of the photo is expected, so a relative
  // target counts from the link's own folder.
  fs::create_symlink("photo.jpg", dir.File("relative.lnk"));
  fs::create_symlink(dir.File("gone.jpg"), dir.File("dangling.lnk"));
  pixtest::WriteFileText(dir.File("broken.lnk"), "L\0\0\0 a shortcut of another system");
  // "my photo.jpg" is never created: "%20" must become a space from the text alone, and the target
  // need not exist.
  pixtest::WriteFileText(dir.File("entry.lnk"),
                         "# a link\n[Desktop Entry]\nType=Link\nComment=Holiday\nIcon=image-x-generic\n"
                         "URL=file://" + dir.Path() + "/my%20photo.jpg\n");
  pixtest::WriteFileText(dir.File("app.desktop"), "[Desktop Entry]\nType=Application\nExec=true\nURL=file:///x\n");
  struct TCase {
    const char* Name;
    bool IsLink;
    std::string Target;  // what IEResolveShellLink gives
  };
  for (const TCase& c : {TCase{"photo.jpg", false, photo}, TCase{"relative.lnk", true, photo},
                         TCase{"dangling.lnk", true, dir.File("gone.jpg")}, TCase{"broken.lnk", false, dir.File("broken.lnk")},
                         TCase{"entry.lnk", true, dir.File("my photo.jpg")}, TCase{"app.desktop", false, dir.File("app.desktop")},
                         TCase{"missing.lnk", false, dir.File("missing.lnk")}}) {
    SCOPED_TRACE(c.Name);
    const std::string f = dir.File(c.Name);
    EXPECT_EQ(IEResolveShellLink(f), c.Target);
    TShellLinkInfo info;
    // Resolving falls back to the path itself, but reading throws for the same file. The info is
    // then not checked.
    if (!c.IsLink) {
      EXPECT_THROW(IEReadShellLink(f, info), EIEException);
      continue;
    }
    IEReadShellLink(f, info);
    EXPECT_EQ(info.PathName, c.Target);
    EXPECT_EQ(info.ShowCmd, 1);
    if (std::string(c.Name) == "entry.lnk") {
      EXPECT_EQ(info.Description, "Holiday");
      EXPECT_EQ(info.IconLocation, "image-x-generic");
    }
  }
}
