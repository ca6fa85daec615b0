// The desktop's pictures of files: thumbnails of the freedesktop cache (made here by ImageMagick
// in a cache folder of the test's own, or by an installed thumbnailer of the test's own), theme
// icons, the name of "This PC", and the I/O component's thumbnail load.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "core/hash.h"
#include "io/file_formats.h"
#include "platform/gui/desktop_thumbnailer.h"
#include "platform/gui/image_list.h"
#include "platform/gui/tbitmap.h"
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

TEST(ShellThumbnailers, EntriesAreReadAndTheirArgumentsFilledIn) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Ok;
    std::vector<std::string> Exec, Mime;
    std::string TryExec;
  };
  const TCase cases[] = {
      {"plain", "[Thumbnailer Entry]\nTryExec=gdk-pixbuf-thumbnailer\nExec=gdk-pixbuf-thumbnailer -s %s %u %o\n"
                "MimeType=image/png;image/jpeg;\n",
       true, {"gdk-pixbuf-thumbnailer", "-s", "%s", "%u", "%o"}, {"image/png", "image/jpeg"}, "gdk-pixbuf-thumbnailer"},
      {"other groups, CR LF, quotes", "[Desktop Entry]\nExec=wrong\n[Thumbnailer Entry]\r\nExec=tool \"a b\" \"c\\\"d\" %i\r\n"
                                      "MimeType=video/mp4\r\n",
       true, {"tool", "a b", "c\"d", "%i"}, {"video/mp4"}, ""},
      {"no group", "Exec=tool %i\nMimeType=video/mp4;\n", false, {}, {}, ""},
      {"no Exec", "[Thumbnailer Entry]\nMimeType=video/mp4;\n", false, {}, {}, ""},
      {"unclosed quote", "[Thumbnailer Entry]\nExec=tool \"%i\nMimeType=video/mp4;\n", false, {}, {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEThumbnailerEntry e;
    ASSERT_EQ(IEParseThumbnailerEntry(c.Text, e), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(e.Exec, c.Exec);
    EXPECT_EQ(e.MimeTypes, c.Mime);
    EXPECT_EQ(e.TryExec, c.TryExec);
  }
  // Each code becomes its value inside its argument; a name with blanks stays one argument.
  EXPECT_EQ(IEExpandThumbnailerArgs({"t", "-s", "%s", "in=%i", "%u", "%o", "100%%", "%x", ""}, "/a b/c #1.mp4",
                                    "file:///a%20b/c%20%231.mp4", "/out.png", 256),
            (std::vector<std::string>{"t", "-s", "256", "in=/a b/c #1.mp4", "file:///a%20b/c%20%231.mp4", "/out.png",
                                      "100%", ""}));
  int32_t size = 0;
  EXPECT_EQ(IEThumbnailFlavor(64, size), "normal");
  EXPECT_EQ(size, 128);
  EXPECT_EQ(IEThumbnailFlavor(200, size), "large");
  EXPECT_EQ(IEThumbnailFlavor(600, size), "xx-large");
}

namespace {

// The system's data folders (XDG_DATA_DIRS, or its default), where the MIME types are.
std::string SystemDataDirs() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  return dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
}

// A desktop without a session bus whose first thumbnailer is the entry written by Install (the
// system's data folders stay: they hold the MIME types).
class ShellThumbnailer : public ::testing::Test {
protected:
  void Install(const std::string& Exec, const std::string& Mime = "video/mp4;") {
    std::filesystem::create_directories(fDir.File("data/thumbnailers"));
    ASSERT_TRUE(pixtest::WriteFileText(fDir.File("data/thumbnailers/test.thumbnailer"),
                                       "[Thumbnailer Entry]\nExec=" + Exec + "\nMimeType=" + Mime + "\n"));
  }
  // The test's video under a name with a blank and a '#'.
  std::string Video() {
    const std::string v = fDir.File("my clips/clip #1.mp4");
    std::filesystem::create_directories(fDir.File("my clips"));
    if (!std::filesystem::exists(v)) std::filesystem::copy_file(std::string(PIXMORA_TESTS_DIR) + "/data/video/clip.mp4", v);
    return v;
  }

  pixtest::TTempDir fDir{"pixmora-thumbnailer"};
  pixtest::TScopedEnv fCache{"XDG_CACHE_HOME", fDir.File("cache")};
  pixtest::TScopedEnv fData{"XDG_DATA_DIRS", fDir.File("data") + ":" + SystemDataDirs()};
  pixtest::TScopedEnv fHome{"XDG_DATA_HOME", fDir.File("home")};
  pixtest::TScopedEnv fBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fDir.File("no-bus")};
};

}  // namespace

TEST_F(ShellThumbnailer, AVideoNoFileManagerOpenedShowsItsFrame) {
  if (!pixtest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg (package ffmpeg) is not installed";
  pixtest::UseCodecs();
  // The entry takes frame 3 of the video, the frame tests/data/video/frame3.png holds.
  Install("ffmpeg -v error -y -i %i -vf select=eq(n\\,3),scale=%s:-1 -frames:v 1 -f image2 -c:v png %o");
  const std::string video = Video();
  TIEBitmap b;
  ASSERT_TRUE(IEGetShellThumbnail(video, &b, 64, 64));
  ASSERT_EQ(b.Width(), 64);
  ASSERT_EQ(b.Height(), 48);
  TIEBitmap expected;
  auto io = TVevozAdIO::CreateFromBitmap(&expected);
  ASSERT_TRUE(io->LoadFromFile(std::string(PIXMORA_TESTS_DIR) + "/data/video/frame3.png", iofUnknown));
  expected.Resample(64, 48, rfFastLinear);
  double diff = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y), q = expected.GetPixels_ie24RGB(x, y);
      diff += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  EXPECT_LT(diff / (64 * 48 * 3), 12.0);
  // The cache holds it now: it is read without the thumbnailer.
  Install("false %i %o");
  TIEBitmap again;
  EXPECT_TRUE(IEGetShellThumbnail(video, &again, 64, 64));
}

TEST_F(ShellThumbnailer, AThumbnailerThatHangsIsStoppedAndNotAskedAgain) {
  // It writes down each start, then hangs.
  const std::string script = fDir.File("slow-thumbnailer"), log = fDir.File("starts.log");
  ASSERT_TRUE(pixtest::WriteFileText(script, "#!/bin/sh\necho \"$1\" >> '" + log + "'\nexec sleep 60\n"));
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Install(script + " %i %o");
  const std::string video = Video();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(IEMakeDesktopThumbnail(video, 64, 64, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(IEMakeDesktopThumbnail(video, 64, 64, 300));
  EXPECT_EQ(pixtest::ReadFileText(log), video + "\n");
  // A file of a type no entry takes is not handed to it.
  const std::string text = fDir.File("notes.txt");
  ASSERT_TRUE(pixtest::WriteFileText(text, "words"));
  EXPECT_FALSE(IEMakeDesktopThumbnail(text, 64, 64, 300));
  EXPECT_EQ(pixtest::ReadFileText(log), video + "\n");
}

TEST(ShellNames, TheSystemImageListHoldsTheThemeStockIconsBySize) {
  pixtest::TTempDir dir("pixmora-system-icons");
  pixtest::TScopedEnv home("XDG_DATA_HOME", dir.File("home"));
  pixtest::TScopedEnv data("XDG_DATA_DIRS", dir.File("share"));
  std::unique_ptr<TImageList> list;
  // A theme without the icons gives no list.
  EXPECT_FALSE(IEGetSystemImageList(list, SHIL_EXTRALARGE));
  EXPECT_EQ(list, nullptr);
  // A theme of 48 pixel icons, each of its own colour, half transparent.
  const std::vector<std::pair<std::string, TColor>> icons{
      {"text-x-generic", TColor(0x0000C0)}, {"folder", TColor(0x00C000)}, {"drive-harddisk", TColor(0xC00000)}};
  std::filesystem::create_directories(dir.File("share/icons/hicolor/48x48/places"));
  for (const auto& [name, colour] : icons) {
    TIEBitmap b(48, 48, colour, 128);
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    io->SaveToFile(dir.File("share/icons/hicolor/48x48/places/" + name + ".png"));
  }
  ASSERT_TRUE(IEGetSystemImageList(list, SHIL_EXTRALARGE));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Width(), 48);
  ASSERT_EQ(list->Count(), int32_t(IESystemImageListIcons().size()));
  // In the order of IESystemImageListIcons: document, folder, drive, device (a drive too).
  const TColor expected[] = {icons[0].second, icons[1].second, icons[2].second, icons[2].second};
  for (int32_t i = 0; i < list->Count(); ++i) {
    SCOPED_TRACE(i);
    const auto* row = static_cast<const uint8_t*>(list->GetBitmap(i)->ScanLine(24));
    const uint8_t* p = row + 24 * 4;
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(TColor(uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16), expected[i]);
  }
  // Asked again at another size, the same list takes the new size.
  ASSERT_TRUE(IEGetSystemImageList(list, SHIL_LARGE));
  EXPECT_EQ(list->Width(), 32);
}
