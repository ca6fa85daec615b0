// Folder order and stepping, the recent list, the private temporary folder and the status texts.
#include <gtest/gtest.h>

#include <QLocale>

#include <sys/stat.h>

#include <filesystem>

#include "app/app_files.h"
#include "app_test_support.h"

namespace fs = std::filesystem;

namespace {

// Checks the file helpers of the program on real files in the fixture's folder: listing and
// sorting images, stepping to a neighbour, the recent list, the cleanup of temporary files and the
// texts for sizes, colour depths and filters. Each test builds its own files and compares exact
// results, mostly at the limits where behaviour changes. The order numbers passed to the sorting
// and stepping functions are 1 for natural, 2 for plain, 3 for date and 4 for size.
class AppFiles : public apptest::TAppFixture {};

TEST_F(AppFiles, NaturalAndPlainOrderStepWithoutWrapAround) {
  for (const char* n : {"img10.png", "img2.png", "IMG3.png", "notes.txt"})
    ASSERT_TRUE(pixtest::WriteFileText(Dir(n), "x"));
  fs::create_directory(Dir("sub.png")); // a folder is never an image
  TSupportedExtensions ext;
  ext.Assign({".png"});
  std::vector<TFileDetails> list;
  ListSupportedFiles(list, fDir.Path(), ext);
  ASSERT_EQ(list.size(), 3u);
  // Reads list by reference, so each call shows the order left by the latest sort.
  auto names = [&] {
    std::vector<std::string> v;
    for (auto& f : list) v.push_back(f.Name);
    return v;
  };
  SortFileList(list, 1);
  // Natural order compares digits as numbers, 2 < 3 < 10, and ignores case; otherwise IMG3 would
  // come first.
  EXPECT_EQ(names(), (std::vector<std::string>{"img2.png", "IMG3.png", "img10.png"}));
  SortFileList(list, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"IMG3.png", "img10.png", "img2.png"}));

  EXPECT_EQ(GetNextFile(Dir("img2.png"), ext, 1), Dir("IMG3.png"));
  EXPECT_EQ(GetNextFile(Dir("img10.png"), ext, 1), "");     // last: no wrap
  EXPECT_EQ(GetPreviousFile(Dir("img2.png"), ext, 1), "");  // first
  EXPECT_EQ(GetPreviousFile(Dir("img10.png"), ext, 1), Dir("IMG3.png"));
  EXPECT_EQ(GetNextFile(Dir("img10.png"), ext, 2), Dir("img2.png"));
  EXPECT_EQ(GetNextFile(Dir("notes.txt"), ext, 1), "");     // not in the list
  // A folder that does not exist gives an empty name, not an exception.
  EXPECT_EQ(GetNextFile(Dir("missing/none.png"), ext, 1), "");
}

TEST_F(AppFiles, DateOrderBreaksTiesByNameAndSizeOrderIsAscending) {
  ASSERT_TRUE(pixtest::WriteFileText(Dir("b.png"), "12345"));
  ASSERT_TRUE(pixtest::WriteFileText(Dir("a.png"), "1234567"));
  ASSERT_TRUE(pixtest::WriteFileText(Dir("c.png"), "1"));
  const auto t = fs::file_time_type::clock::now();
  // One common time for all three files, so that only the name can decide in order 3.
  for (const char* n : {"a.png", "b.png", "c.png"}) fs::last_write_time(Dir(n), t);
  TSupportedExtensions ext;
  // Upper case on purpose: the files end in .png and still have to be found.
  ext.Assign({".PNG"});
  EXPECT_EQ(GetNextFile(Dir("a.png"), ext, 3), Dir("b.png"));
  // The sizes are 1, 5 and 7 bytes for c, b and a, so the steps lead from c to b to a.
  EXPECT_EQ(GetNextFile(Dir("c.png"), ext, 4), Dir("b.png"));
  EXPECT_EQ(GetNextFile(Dir("b.png"), ext, 4), Dir("a.png"));
}

TEST_F(AppFiles, RecentListMovesToTopCutsAtFifteenAndReadsLongFilesWhole) {
  TRecentFiles r;
  // Each file goes to the top, so f14 is now first and f0 last, next to be dropped.
  for (int i = 0; i < 15; ++i) r.Add("/p/f" + std::to_string(i) + ".png");
  r.Add("/P/F3.PNG"); // known, other case: moves to the top
  ASSERT_EQ(r.Items().size(), 15u);
  // The entry takes over the new spelling, and the count above shows that the old one is gone.
  EXPECT_EQ(r.Items()[0], "/P/F3.PNG");
  r.Add("/p/new.png"); // the sixteenth distinct file pushes the oldest out
  EXPECT_EQ(r.Items().size(), 15u);
  EXPECT_EQ(r.Items()[0], "/p/new.png");
  EXPECT_EQ(std::count(r.Items().begin(), r.Items().end(), "/p/f0.png"), 0);
  // An empty name is ignored and pushes nothing out.
  r.Add("");
  EXPECT_EQ(r.Items().size(), 15u);

  // Read with a signature and CR LF; written back plain, LF only.
  std::string text = "\xEF\xBB\xBF", plain;
  // Twenty lines, more than the fifteen that Add keeps: loading does not cut the list.
  for (int i = 0; i < 20; ++i) {
    text += "/x/\xC3\xA9" + std::to_string(i) + ".png\r\n";
    plain += "/x/\xC3\xA9" + std::to_string(i) + ".png\n";
  }
  ASSERT_TRUE(pixtest::WriteFileText(Dir("recent.txt"), text));
  ASSERT_TRUE(r.LoadFromFile(Dir("recent.txt")));
  ASSERT_EQ(r.Items().size(), 20u);
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // 0 would become part of \xA9.
  EXPECT_EQ(r.Items()[0], "/x/\xC3\xA9" "0.png");
  EXPECT_EQ(r.Items()[19], "/x/\xC3\xA9" "19.png");
  ASSERT_TRUE(r.SaveToFile(Dir("out.txt")));
  EXPECT_EQ(pixtest::ReadFileText(Dir("out.txt")), plain);
  r.Add("/x/next.png");
  // One Add brings the 20 loaded entries down to the limit at once.
  EXPECT_EQ(r.Items().size(), 15u);
  EXPECT_FALSE(r.LoadFromFile(Dir("none.txt")));
  // A failed load leaves an empty list, not the entries from before.
  EXPECT_TRUE(r.Items().empty());
}

TEST_F(AppFiles, MagickCleanupTouchesOnlyRegularFilesOfThePrivateFolder) {
  const std::string shared = Dir("tmp/magick-other-program");
  ASSERT_TRUE(pixtest::WriteFileText(shared, "theirs"));
  const std::string mine = IEPrivateTempFolder();
  ASSERT_FALSE(mine.empty());
  struct stat st {};
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(pixtest::WriteFileText(mine + "/magick-1234", "ours"));
  ASSERT_TRUE(pixtest::WriteFileText(mine + "/keep.txt", "ours"));
  fs::create_directory(mine + "/magick-dir");
  fs::create_symlink(shared, mine + "/magick-link");
  // Only magick-1234 counts: keep.txt lacks the prefix, and the other two are a folder and a link.
  EXPECT_EQ(DeleteMagickTempFiles(), 1);
  EXPECT_FALSE(fs::exists(mine + "/magick-1234"));
  // Guards against two mistakes: cleaning the shared folder, and following the link to its target.
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(mine + "/keep.txt"));
  EXPECT_TRUE(fs::is_directory(mine + "/magick-dir"));

  // A folder of our name that others may enter is not ours: a fresh private one is used.
  fs::remove_all(mine);
  fs::create_directory(mine);
  // Set in a separate step, because the process umask can take bits away from a newly created
  // folder.
  fs::permissions(mine, fs::perms::all);
  const std::string other = IEPrivateTempFolder();
  EXPECT_NE(other, mine);
  ASSERT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppTexts, FileSizesColourDepthsAndFilterNames) {
  // The default locale holds for the whole process and decides the decimal sign, so it is set
  // before each group of checks.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(FileSizeToStr(500), "0.49 KB");
  // Exactly 1 MB is still written in KB; one byte more switches the unit. The same limit applies
  // between MB and GB below.
  EXPECT_EQ(FileSizeToStr(1048576), "1024 KB");
  EXPECT_EQ(FileSizeToStr(1048577), "1 MB");
  EXPECT_EQ(FileSizeToStr(0), "0 KB");
  EXPECT_EQ(FileSizeToStr(int64_t(1) << 30), "1024 MB");
  // Widened before the shift, since 3 << 30 does not fit a 32-bit int.
  EXPECT_EQ(FileSizeToStr((int64_t(3) << 30)), "3 GB");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FileSizeToStr(500), "0,49 KB");
  EXPECT_EQ(FileSizeToStr(1536 * 1024 + 1), "1,5 MB");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  const std::pair<int, const char*> depths[] = {{0, ""},           {1, "Monochrome"},   {4, "16 colors"},
                                                {8, "256 colors"},  {9, "9 bit color"},  {24, "24 bit color"},
                                                {32, "32 bit color"}, {48, "48 bit color"}};
  for (const auto& [bits, text] : depths) EXPECT_EQ(IEColorDepthToStr(bits), text) << bits;
  // Only the end of 4096 is compared, which leaves open how the thousands are separated; 65536
  // below is treated alike.
  EXPECT_NE(IEColorDepthToStr(12).find("096 colors"), std::string::npos);
  EXPECT_NE(IEColorDepthToStr(16).find("536 colors"), std::string::npos);

  // 18 is the last number with a name; 19 and -1 lie just outside the range.
  EXPECT_EQ(ResampleFilterName(18), "High Quality Bicubic (WIC)");
  EXPECT_EQ(ResampleFilterName(19), "ERROR");
  EXPECT_EQ(ResampleFilterName(-1), "ERROR");
  EXPECT_EQ(ResampleFilterName(5), "Lanczos 3");

  EXPECT_TRUE(IsVideoFile("/a/b.MP4"));
  EXPECT_TRUE(IsVideoFile("x.mpeg"));
  EXPECT_FALSE(IsVideoFile("x.mp3"));
  // Only the extension of the file itself counts, not that of a folder in its path.
  EXPECT_FALSE(IsVideoFile("/a.mp4/b"));
}

} // namespace
