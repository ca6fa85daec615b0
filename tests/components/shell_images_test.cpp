// The desktop's pictures of files: thumbnails of the freedesktop cache (made here by ImageMagick
// in a cache folder of the test's own), theme icons, the name of "This PC", and the I/O
// component's thumbnail load.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "core/hash.h"
#include "io/file_formats.h"
#include "platform/gui/shell_images.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

class ShellImages : public ::testing::Test {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
    fFile = fDir.File("photo.png");
    pixtest::WriteFileText(fFile, "a picture the thumbnails stand for");
    std::filesystem::create_directories(fDir.File("cache/thumbnails/normal"));
  }

  // A W x H thumbnail of one colour in the cache's normal folder, for fFile, with MTime.
  void MakeThumbnail(int32_t W, int32_t H, const std::string& MTime) {
    const std::string uri = "file://" + fFile;
    auto md5 = IECreateDigest(CALG_MD5);
    md5->Update(uri.data(), uri.size());
    const std::string out = fDir.File("cache/thumbnails/normal/" + IEHexDigest(md5->Final()) + ".png");
    const pixtest::TToolResult r =
        pixtest::RunTool({"convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3060C0", "-set",
                          "Thumb::URI", uri, "-set", "Thumb::MTime", MTime, out});
    ASSERT_TRUE(pixtest::Succeeded(r));
  }

  std::string MTime() const {
    struct stat st {};
    stat(fFile.c_str(), &st);
    return std::to_string(st.st_mtime);
  }

  pixtest::TTempDir fDir{"pixmora-shell-images"};
  pixtest::TScopedEnv fCache{"XDG_CACHE_HOME", fDir.File("cache")};
  std::string fFile;
};

}  // namespace

TEST_F(ShellImages, CachedThumbnailsOfTheFileOnly) {
  struct TCase {
    const char* Name;
    int32_t ThumbW, ThumbH;
    bool Fresh;
    int32_t AskW, AskH;
    bool Result;
    int32_t GotW;  // the bitmap's width afterwards (0: untouched)
  };
  for (const TCase& c : {TCase{"fresh", 128, 96, true, 64, 64, true, 64}, TCase{"stale", 128, 96, false, 64, 64, false, 0},
                         TCase{"8 x 8 asks for 12 x 12", 128, 128, true, 8, 8, true, 12},
                         TCase{"10 wide: filled, yet False", 100, 120, true, 8, 8, false, 10}}) {
    SCOPED_TRACE(c.Name);
    MakeThumbnail(c.ThumbW, c.ThumbH, c.Fresh ? MTime() : "12345");
    TIEBitmap b;
    EXPECT_EQ(IEGetShellThumbnail(fFile, &b, c.AskW, c.AskH), c.Result);
    EXPECT_EQ(b.Width(), c.GotW);
    if (c.GotW > 0) {
      const TRGB p = b.GetPixels_ie24RGB(b.Width() / 2, b.Height() / 2);
      EXPECT_EQ(p.r, 0x30);
      EXPECT_EQ(p.g, 0x60);
      EXPECT_EQ(p.b, 0xC0);
    }
  }
  // Another file's thumbnail is not this one's.
  MakeThumbnail(128, 128, MTime());
  TIEBitmap other;
  EXPECT_FALSE(IEGetShellThumbnail(fDir.File("other.png"), &other, 64, 64));
}

TEST_F(ShellImages, TheComponentLoadsAPreparedThumbnail) {
  MakeThumbnail(128, 96, MTime());
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadThumbnailFromExplorer(fFile, 64, 64));
  EXPECT_EQ(io.IEBitmap()->Width(), 64);
  EXPECT_EQ(io.IEBitmap()->Height(), 48);
  EXPECT_EQ(io.Params()->FileName(), fFile);
  EXPECT_FALSE(io.LoadThumbnailFromExplorer(fDir.File("none.png"), 64, 64));
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.LoadThumbnailFromExplorer("", 64, 64));
}

TEST(ShellNames, ThisPCIsNamedByTheMachineOrSo) {
  pixtest::TTempDir dir("pixmora-this-pc");
  struct TCase {
    const char* Content;  // nullptr: no file
    const char* Name;
  };
  for (const TCase& c : {TCase{nullptr, "This PC"}, TCase{"PRETTY_HOSTNAME=\"Work Box\"\n", "Work Box"},
                         TCase{"CHASSIS=laptop\nPRETTY_HOSTNAME=\n", "This PC"}, TCase{"PRETTY_HOSTNAME=Den\n", "Den"}}) {
    SCOPED_TRACE(c.Name);
    const std::string f = dir.File("machine-info");
    std::filesystem::remove(f);
    if (c.Content) pixtest::WriteFileText(f, c.Content);
    EXPECT_EQ(IEThisPCNameFrom(f), c.Name);
  }
  std::string name;
  IEGetThisPCName(name);
  EXPECT_FALSE(name.empty());
}

TEST(ShellNames, IconNamesFollowTheFileType) {
  pixtest::TTempDir dir("pixmora-icon-names");
  pixtest::WriteFileText(dir.File("a.png"), "x");
  EXPECT_EQ(IEFileIconNames(dir.File("a.png")).front(), "image-png");
  EXPECT_EQ(IEFileIconNames(dir.Path()), (std::vector<std::string>{"folder"}));
  EXPECT_EQ(IEFileIconNames(dir.File("a.png")).back(), "text-x-generic");
  // The theme's icon, where the themes hold one, comes through the icon stream at its own size
  // with its transparency.
  TIEShellImage theme;
  TIEBitmap b;
  const bool themed = IEReadThemeIcon(IEFileIconNames(dir.File("a.png")), 32, theme);
  EXPECT_EQ(IEFileIconToBitmap(dir.File("a.png"), &b), themed);
  if (themed) {
    EXPECT_EQ(b.Width(), theme.Width);
    const bool clear = std::any_of(theme.Pixels.begin(), theme.Pixels.end(), [](uint32_t p) { return p >> 24 == 0; });
    EXPECT_EQ(b.HasAlphaChannel(), clear);
  }
  TIEShellImage none;
  EXPECT_FALSE(IEReadThemeIcon({"no-such-icon-name-anywhere"}, 48, none));
}
