// The thumbnail disk cache: admission, the round trip through a cache file, damaged cache files,
// the folder, clean-up by last access and the write queue.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview_disk_cache.h"
#include "core/file_helpers.h"
#include "platform/rtl/errors.h"
#include "support/image_samples.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace fs = std::filesystem;
using pixtest::TTempDir;

namespace {

// A smooth gradient that JPEG keeps well. At 64 x 48 the largest values are 63 x 3 = 189 and 47 x
// 4 = 188, so no channel wraps round and makes a hard edge.
std::unique_ptr<TIEBitmap> Picture(int32_t W, int32_t H) {
  return pixtest::RgbBitmap(W, H, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 3), uint8_t(y * 4), uint8_t(128)};
  });
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Moves a file's last access Days into the past.
void AgeAccess(const std::string& Path, int Days) {
  const time_t t = time_t(NowSeconds()) - time_t(Days) * 86400;
  // The first time is the access time; UTIME_OMIT leaves the modification time as it is.
  const struct timespec times[2] = {{t, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

// A cache over Dir with one thumbnail written under Name.
void WriteThumb(TIEMDiskCache& Cache, const std::string& Name, int32_t W = 64, int32_t H = 48) {
  // The bitmap is destroyed at the end of this statement, before the writes are waited for, so the
  // cache must not need it once AddToCache has returned.
  Cache.AddToCache(Picture(W, H).get(), Name);
  Cache.WaitWrites();
}

// Gives each test an empty temporary folder and a cache pointed at a subfolder of it. The cache is
// declared after the folder so that it is destroyed first, while the folder still exists.
class DiskCache : public ::testing::Test {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    ASSERT_TRUE(dir.Ok());
    cache.SetFolder(dir.File("cache"));
  }
  TTempDir dir;
  TIEMDiskCache cache;
};

}  // namespace

// The shorter side must reach 800 and the longer one exceed it: 800 x 800 and 799 x 2000 are
// refused, 800 x 801 is taken. A width of -1 leaves the decision to the name. Bitmaps are refused
// in either letter case, and so is a picture inside an archive, however large.
TEST(DiskCacheAdmission, SizesTypesAndArchives) {
  TIEMDiskCache c;
  struct Case {
    const char* Name;
    int32_t W, H;
    bool Cached;
  } cases[] = {
      {"/p/a.jpg", 800, 800, false},  {"/p/a.jpg", 800, 801, true},   {"/p/a.jpg", 799, 2000, false},
      {"/p/a.jpg", -1, 0, true},      {"/p/a.bmp", 3000, 3000, false}, {"/p/A.BMP", -1, 0, false},
      {"", -1, 0, false},             {"/p/set.zip/in/a.jpg", 3000, 3000, false},
  };
  for (const Case& k : cases) EXPECT_EQ(c.CanCache(k.Name, k.W, k.H), k.Cached) << k.Name << " " << k.W << "x" << k.H;
  // With no excluded types the same bitmap is taken, so it was its type and not its size that kept
  // it out.
  c.SetExcludedTypes("");
  EXPECT_TRUE(c.CanCache("/p/a.bmp", 3000, 3000));
}

TEST_F(DiskCache, RoundTripWritesAJpegFileAndReadsItBack) {
  auto src = Picture(64, 48);
  cache.AddToCache(src.get(), "~ieabc");
  cache.WaitWrites();
  const std::string path = dir.File("cache/~ieabc");
  const pixtest::TBytes bytes = pixtest::ReadFileBytes(path);
  // Makes sure there are bytes to look at before the two that open a JPEG file are read.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("cache")), {}), 1) << "no temporary file is left";

  std::unique_ptr<TIEBitmap> got;
  ASSERT_TRUE(cache.LoadFromCache(got, "~ieabc"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Width(), 64);
  EXPECT_EQ(got->Height(), 48);
  // JPEG loses detail, so the pictures are compared by signal-to-noise ratio, with 30 dB as the
  // floor, and not byte by byte.
  EXPECT_GT(pixtest::Psnr(pixtest::PixelBytes(*src), pixtest::PixelBytes(*got)), 30.0);

  std::unique_ptr<TIEBitmap> none;
  EXPECT_FALSE(cache.LoadFromCache(none, "~iemissing"));
  EXPECT_FALSE(none);
  // This path leads back to the file that was just read successfully, so the refusal is due to the
  // name and not to a missing file.
  EXPECT_FALSE(cache.LoadFromCache(none, "../cache/~ieabc")) << "names stay inside the folder";
}

TEST_F(DiskCache, DamagedFileIsAMissAndIsReplaced) {
  WriteThumb(cache, "~iegood");
  const pixtest::TBytes good = pixtest::ReadFileBytes(dir.File("cache/~iegood"));
  // A JPEG header claiming 60000 x 60000 pixels: far beyond any thumbnail.
  pixtest::TBytes huge = good;
  bool patched = false;
  // Looks for the marker FF C0. Two bytes of length and one of precision follow it, then the
  // height at offsets 5 and 6 and the width at 7 and 8; 0xEA60 is 60000. The bound keeps i + 8
  // inside the data.
  for (size_t i = 0; i + 8 < huge.size() && !patched; ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
      patched = true;
    }
  ASSERT_TRUE(patched) << "a baseline frame header";
  // A file cut in half, a bare start of 20 bytes, an empty file, 300 bytes that are no JPEG at
  // all, and the header with the enormous size.
  const std::vector<pixtest::TBytes> damaged = {
      pixtest::TBytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
      pixtest::TBytes(good.begin(), good.begin() + 20),
      pixtest::TBytes(),
      pixtest::TBytes(300, 0x5A),
      huge,
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = dir.File("cache/~iethumb");
    ASSERT_TRUE(pixtest::WriteFileBytes(path, damaged[i]));
    std::unique_ptr<TIEBitmap> got;
    EXPECT_FALSE(cache.LoadFromCache(got, "~iethumb"));
    EXPECT_FALSE(got);
    // Writing under the same name must replace the damaged file. The new picture is 40 wide,
    // unlike the 64 of the good one, so the read below cannot be returning old data.
    WriteThumb(cache, "~iethumb", 40, 30);
    ASSERT_TRUE(cache.LoadFromCache(got, "~iethumb"));
    EXPECT_EQ(got->Width(), 40);
  }
  // A file far above any thumbnail's size is not read at all.
  fs::resize_file(dir.File("cache/~iethumb"), uintmax_t(TIEMDiskCache::MaxFileSize) + 1);
  std::unique_ptr<TIEBitmap> got;
  EXPECT_FALSE(cache.LoadFromCache(got, "~iethumb"));
}

TEST_F(DiskCache, CleanUpByLastAccessAndFolderRemoval) {
  WriteThumb(cache, "~ieshown");
  WriteThumb(cache, "~ieold");
  // Both files are made equally old, so the read below is the only difference between them when
  // CleanUp decides.
  AgeAccess(dir.File("cache/~ieshown"), 40);
  AgeAccess(dir.File("cache/~ieold"), 40);
  std::unique_ptr<TIEBitmap> got;
  ASSERT_TRUE(cache.LoadFromCache(got, "~ieshown")); // a read makes it recent again
  double atime = 0;
  ASSERT_TRUE(IEGetFileAccessTime(dir.File("cache/~ieshown"), atime));
  EXPECT_NEAR(atime, NowSeconds(), 60.0);

  // The limit is 30 days: the file last read 40 days ago goes, the one read just now stays, and
  // the result is the number of files removed.
  EXPECT_EQ(cache.CleanUp(30, true), 1);
  EXPECT_TRUE(fs::exists(dir.File("cache/~ieshown")));
  EXPECT_FALSE(fs::exists(dir.File("cache/~ieold")));

  std::string path;
  int32_t count = 0;
  int64_t size = 0;
  cache.CacheInfo(path, count, size);
  EXPECT_EQ(path, dir.File("cache/"));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, int64_t(fs::file_size(dir.File("cache/~ieshown"))));

  // At 0 days even the thumbnail that was just read is too old. It was the last file, so the
  // folder goes with it.
  EXPECT_EQ(cache.CleanUp(0, true), 1);
  EXPECT_FALSE(fs::exists(dir.File("cache"))) << "an emptied folder goes";
}

TEST_F(DiskCache, ForeignFileKeepsTheFolder) {
  WriteThumb(cache, "~iea");
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("cache/notes.txt"), "mine"));
  // Only the thumbnail is counted and removed. The text file is not the cache's own, so it stays
  // and keeps its folder in place.
  EXPECT_EQ(cache.CleanUp(0, true), 1);
  EXPECT_TRUE(fs::exists(dir.File("cache/notes.txt")));
  EXPECT_FALSE(fs::exists(dir.File("cache/~iea")));
}

TEST_F(DiskCache, ChangedFolderTakesLaterReadsAndWrites) {
  WriteThumb(cache, "~iex");
  cache.SetFolder(dir.File("other"));
  std::unique_ptr<TIEBitmap> got;
  // SetFolder moves nothing: the thumbnail stays in the old folder and is no longer found.
  EXPECT_FALSE(cache.LoadFromCache(got, "~iex"));
  WriteThumb(cache, "~iey");
  EXPECT_TRUE(fs::exists(dir.File("other/~iey")));
  EXPECT_TRUE(fs::exists(dir.File("cache/~iex")));
  EXPECT_FALSE(fs::exists(dir.File("cache/~iey")));
}

TEST_F(DiskCache, BacklogIsWrittenCompletely) {
  // Far more than the asynchronous limit: the rest is written in the calling thread.
  const int n = int(TIEMDiskCache::MaxPendingAsync) * 2;
  auto pic = Picture(32, 32);
  for (int i = 0; i < n; ++i) cache.AddToCache(pic.get(), "~ie" + std::to_string(i));
  // Some of the files may still be in the queue; without this wait the checks below could run
  // before they exist.
  cache.WaitWrites();
  for (int i = 0; i < n; ++i) EXPECT_TRUE(fs::exists(dir.File("cache/~ie" + std::to_string(i)))) << i;
}

TEST(DiskCacheFolder, DefaultIsAPrivateUserCacheFolder) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  // Set before the cache is made, so the default folder falls inside the temporary one and the
  // user's real cache is left alone.
  pixtest::TScopedEnv env("XDG_CACHE_HOME", dir.Path());
  TIEMDiskCache c;
  EXPECT_EQ(c.GetCacheFolder(true), dir.Path() + "/Pixmora/thumbnails/");
  const fs::perms p = fs::status(dir.Path() + "/Pixmora/thumbnails").permissions();
  // No permission bit may be set for the group or for others.
  EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(DiskCacheFolder, FolderThatCannotBeMadeRaises) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("file"), "x"));
  TIEMDiskCache c;
  // The parent is an ordinary file, so no folder can be made below it. The error has to come out
  // of AddToCache itself, where the caller can catch it, and name the folder as it was set.
  c.SetFolder(dir.File("file/sub"));
  try {
    c.AddToCache(Picture(8, 8).get(), "~iea");
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create disk cache folder: " + dir.File("file/sub"));
  }
}

TEST(FileAccessTime, UpdateSetsOnlyTheAccessTime) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string f = dir.File("a");
  ASSERT_TRUE(pixtest::WriteFileText(f, "x"));
  // Two different old times, so that a change to either one shows up.
  const struct timespec old[2] = {{1000000, 0}, {2000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
  IEUpdateFileAccessTime(f);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_NEAR(double(st.st_atim.tv_sec), NowSeconds(), 60.0);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000000);
  // A missing file raises nothing when it is updated; asking for its access time returns false.
  IEUpdateFileAccessTime(dir.File("missing")); // ignored
  double t = 0;
  EXPECT_FALSE(IEGetFileAccessTime(dir.File("missing"), t));
}
