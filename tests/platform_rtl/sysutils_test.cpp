/*
 * Checks path, file, date, number and text helpers, plus the safe-save code that writes a
 * temporary beside the target and swaps it in on commit. Pure functions run through tables of
 * inputs and expected results, while file tests work in a fresh temporary folder and later steps
 * build on the files left by earlier ones. Some cases alter state of the whole process, such as
 * the current folder, environment variables and the C locale, so the order of change, check and
 * restore matters there.
 */
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "rtl_test_support.h"

namespace {

using namespace pixtest;

namespace fs = std::filesystem;

// The product needs more than 32 bits before the division, as INT_MAX * INT_MAX / INT_MAX must
// come back as INT_MAX. A zero divisor and a quotient outside int32_t both give -1, which a caller
// cannot tell from a true -1.
TEST(SysUtils, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t a, b, c, expected;
  };
  // 7 * 3 / 2 is 10.5 and gives 11, and -5 / 2 is -2.5 and gives -3. INT_MIN * -1 is 2147483648,
  // one more than int32_t holds, so it gives -1.
  const std::vector<Case> cases = {
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {3, 1, 2, 2},
      {5, 1, 2, 3},
      {-5, 1, 2, -3},
      {1, -1, 2, -1},
      {5, 1, -2, -3},
      {-5, 1, -2, 3},
      {1, 1, 3, 0},
      {-1, 1, 3, 0},
      {1, 2, 3, 1},
      {10, 10, 3, 33},
      {7, 3, 2, 11},
      {2, 3, 0, -1},
      {0, 5, 7, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MAX, 2, 1, -1},
      {INT_MIN, 1, 1, INT_MIN},
      {INT_MIN, -1, 1, -1},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
      {100000, 100000, 10, 1000000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(SysUtils, PathParts) {
  struct Case {
    std::string name, path, dir, file, ext, png;
  };
  // Only a dot after the last slash starts an extension, so "a.b/c" has none. The path keeps its
  // final slash and the dir drops it, except for the root, where both are "/".
  const std::vector<Case> cases = {
      {"/home/u/pic.jpeg", "/home/u/", "/home/u", "pic.jpeg", ".jpeg", "/home/u/pic.png"},
      {"dir/arc.tar.gz", "dir/", "dir", "arc.tar.gz", ".gz", "dir/arc.tar.png"},
      {"noext", "", "", "noext", "", "noext.png"},
      {"/x", "/", "/", "x", "", "/x.png"},
      {"a.b/c", "a.b/", "a.b", "c", "", "a.b/c.png"},
      {"dir/", "dir/", "dir", "", "", "dir/.png"},
      {"Grüße/bild.PNG", "Grüße/", "Grüße", "bild.PNG", ".PNG", "Grüße/bild.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    // Only the last extension is swapped, so "arc.tar.gz" becomes "arc.tar.png"; a name without
    // one gets the new one appended.
    EXPECT_EQ(ChangeFileExt(c.name, ".png"), c.png) << c.name;
  }
  // The new extension brings its own dot, so an empty one strips the old extension together with
  // its dot.
  EXPECT_EQ(ChangeFileExt("a/b.txt", ""), "a/b");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a/"), "a/");
  // An empty string gains the delimiter too, and the result then names the root, not the current
  // folder.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a/"), "a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a"), "a");
  // The root keeps its slash, since removing it would leave an empty path.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(SysUtils, FilesAndFolders) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  // Three levels that do not exist yet, the last with a non-ASCII letter, so one call has to
  // create the parents as well.
  const std::string nested = dir.File("eins/zwei/drei_ä");
  EXPECT_FALSE(DirectoryExists(nested));
  EXPECT_TRUE(ForceDirectories(nested + "/"));
  EXPECT_TRUE(DirectoryExists(nested));
  EXPECT_TRUE(ForceDirectories(nested)); // already there
  EXPECT_FALSE(ForceDirectories(""));

  const std::string file = nested + "/bild_日本.txt";
  EXPECT_FALSE(FileExists(file));
  // -1 marks "no such file", because 0 is the valid size of an empty file. A folder gives -1 too.
  EXPECT_EQ(FileSize(file), -1);
  WriteFileText(file, "12345");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(nested)); // a folder is no file
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_EQ(FileSize(file), 5);
  EXPECT_EQ(FileSize(nested), -1);

  const std::string other = dir.File("other.txt");
  WriteFileText(other, "keep");
  EXPECT_FALSE(RenameFile(file, other)); // never replaces an existing file
  EXPECT_EQ(ReadFileText(other), "keep");
  const std::string moved = dir.File("moved.txt");
  EXPECT_TRUE(RenameFile(file, moved));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(ReadFileText(moved), "12345");
  EXPECT_FALSE(RenameFile(dir.File("missing"), dir.File("x")));

  // The folder is empty by now, since its only file was moved out above; the refusal is therefore
  // about it being a folder, not about its contents.
  EXPECT_FALSE(DeleteFile(nested)); // folders are not deleted
  EXPECT_TRUE(DirectoryExists(nested));
  EXPECT_TRUE(DeleteFile(moved));
  // Deleting a file that is already gone reports false and does not raise.
  EXPECT_FALSE(DeleteFile(moved));
}

TEST(SysUtils, ExpandFileNameAndFolders) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  // The current folder belongs to the whole process, so it is noted here and put back once the
  // relative names are checked.
  const std::string old = GetCurrentDir();
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  // Read back instead of using dir.Path(), so the expected text matches even if the temporary
  // folder is reached through a symbolic link.
  const std::string here = GetCurrentDir();
  // "." is dropped and ".." cancels "b". None of these folders exist, so the work is done on the
  // text alone.
  EXPECT_EQ(ExpandFileName("a/./b/../c.txt"), here + "/a/c.txt");
  EXPECT_EQ(ExpandFileName("a/b/.."), here + "/a");
  // A trailing slash in the input survives, whereas "a/b/.." above ends without one.
  EXPECT_EQ(ExpandFileName("/x/y/../z/"), "/x/z/");
  EXPECT_EQ(ExpandFileName(""), "");
  ASSERT_EQ(chdir(old.c_str()), 0);

  {
    TScopedEnv tmp("TMPDIR", std::string("/var/tmp"));
    EXPECT_EQ(GetTempDir(), "/var/tmp/");
  }
  {
    // With the variable absent the result falls back to /tmp, and it ends in a slash just as it
    // does for a TMPDIR given without one.
    TScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(GetTempDir(), "/tmp/");
  }
  EXPECT_GT(IEGetPhysicalMemory(), 0);
}

TEST(SysUtils, SafeWriteKeepsTheOldFileAndItsMode) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string name = dir.File("data.bin");
  WriteFileText(name, "old");
  // A mode that a newly created file is unlikely to get by default, so the check below shows that
  // it was carried over to the replacement.
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  // The explicit length of 8 keeps the zero byte and what follows it; a plain literal would stop
  // after "new".
  IEWriteFileAtomic(name, std::string("new\0data", 8));
  EXPECT_EQ(ReadFileText(name), std::string("new\0data", 8));
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // The mask leaves out the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Through a link, the file it points to is replaced and the link stays.
  const std::string link = dir.File("link.bin");
  fs::create_symlink(name, link);
  IEWriteFileAtomic(link, "via link");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileText(name), "via link");

  // A write that fails half-way (a full disk) leaves the old file and no temporary.
  const std::string crowded = dir.File("crowded.bin");
  WriteFileText(crowded, "precious");
  {
    // The limit is below the five bytes of "lost?", so the write cannot complete. The block ends
    // the limit before the remaining checks.
    TFileSizeLimit full(2);
    ASSERT_TRUE(full.Ok());
    try {
      IEWriteFileAtomic(crowded, "lost?");
      ADD_FAILURE() << "a failed write must raise";
    } catch (const EIEException& e) {
      // The message names the file the caller asked for, not the temporary that was being written.
      EXPECT_NE(std::string(e.what()).find("Cannot write file \"" + crowded + "\""), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(ReadFileText(crowded), "precious");
  // The three entries are data.bin, link.bin and crowded.bin.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3); // no leftovers

  EXPECT_THROW(IEReadFileBytes(dir.Path(), 100), EIEException); // a folder
  // The file holds 8 bytes, so a limit of 3 raises while a limit of exactly 8, just below, still
  // reads it all.
  EXPECT_THROW(IEReadFileBytes(name, 3), EIEException);         // over the limit
  EXPECT_EQ(IEReadFileBytes(name, 8), "via link");
}

// Every lead byte followed by exactly its continuation bytes.
bool ValidUtf8(const std::string& s) {
  // No step in the loop header: i moves on by the length of the whole character at the end of the
  // body.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 & 0xE0 is 0xC0, so 2 bytes, and 0xE2 &
    // 0xF0 is 0xE0, so 3. A stray continuation byte such as 0xA9 matches no pattern and gives 0.
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    // A length of 0 must end the loop here, as i would never advance. The second test catches a
    // character cut off at the end and keeps the inner loop from reading past the string.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The temporary used to be the whole name plus a tag, so a file whose name was close to the
// 255-byte limit could not be saved at all.
TEST(SafeSave, FilesWithNamesNearTheLimitAreSaved) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  std::string accented; // 254 bytes of two-byte characters, then a one-byte "x"
  for (int i = 0; i < 127; ++i)
    accented += "\xC3\xA9";
  // Both parities of the cut land inside a character for one of the last two, whatever the tag.
  for (const std::string& name :
       {std::string(255, 'n'), std::string(250, 'n') + ".ini", accented + "x", "x" + accented}) {
    const std::string file = dir.File(name);
    WriteFileText(file, "old");
    {
      TIESafeSaveFile save(file);
      // The 255-byte limit applies to a single path component, so the folder part is left out of
      // the measure.
      const std::string temp = fs::path(save.TempName()).filename().string();
      EXPECT_LE(temp.size(), 255u);
      // The temporary has to share the target's folder, because a rename replaces a file in one
      // step only within the same file system.
      EXPECT_EQ(fs::path(save.TempName()).parent_path(), fs::path(file).parent_path());
      // The cut keeps whole characters: no lone lead or continuation byte is left behind.
      EXPECT_TRUE(ValidUtf8(temp)) << temp;
      save.WriteAll("new", 3);
      save.Commit();
    }
    EXPECT_EQ(ReadFileText(file), "new");
    // The same long name also goes through the one-call route, which needs a temporary of its own.
    IEWriteFileAtomic(file, "newer");
    EXPECT_EQ(ReadFileText(file), "newer");
    // Removing the target each round means that anything still in the folder at the end must be a
    // forgotten temporary.
    fs::remove(file);
  }
  EXPECT_TRUE(fs::is_empty(dir.Path())); // no temporaries left
}

TEST(SafeSave, NamesAreCutAtCharacterBoundaries) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // The limit counts bytes, not characters. Two "é" take 4 bytes, so a limit of 3 falls inside the
  // second one and only the first is kept; a euro sign needs 3, so a limit of 2 leaves nothing.
  const std::vector<Case> cases = {
      {"abc", 5, "abc"},     {"abc", 2, "ab"},     {e + e, 3, e}, {e + e, 4, e + e}, {euro + "a", 2, ""},
      {euro + "a", 3, euro}, {"a" + euro, 3, "a"}, {"", 0, ""},   {"abc", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEUtf8Prefix(c.text, c.max), c.expected) << c.text << " " << c.max;

  // The last argument limits the file name including the tag, and the folder does not count
  // towards it. With 6 bytes and a two-byte tag, 4 remain: "phot", or two "é". With 5, 3 remain,
  // which fit only one "é".
  EXPECT_EQ(IETempNameBeside("/d/photo.jpg", ".~1-0.tmp", 255), "/d/photo.jpg.~1-0.tmp");
  EXPECT_EQ(IETempNameBeside("photo.jpg", ".t", 6), "phot.t");
  EXPECT_EQ(IETempNameBeside("/d/" + e + e + e, ".t", 6), "/d/" + e + e + ".t");
  EXPECT_EQ(IETempNameBeside("/d/" + e + e + e, ".t", 5), "/d/" + e + ".t");
}

TEST(SafeSave, CommitReplacesDiscardKeeps) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("image.png");
  WriteFileText(file, "original");
  {
    TIESafeSaveFile save(file, true); // starts as a copy, for an edit in place
    // The copy already holds the 8 bytes of "original" but the position is at the start, so
    // without the seek below the write would overwrite the text instead of extending it.
    EXPECT_EQ(save.Stream()->Size(), 8);
    EXPECT_EQ(save.Stream()->Position(), 0);
    save.Stream()->SetPosition(8);
    save.WriteAll(" edited", 7);
    EXPECT_EQ(ReadFileText(file), "original"); // nothing shows before the commit
  }                                            // dropped without Commit
  EXPECT_EQ(ReadFileText(file), "original");
  {
    TIESafeSaveFile save(file, true);
    save.Stream()->SetPosition(8);
    save.WriteAll(" edited", 7);
    save.Commit();
    // A commit uses the object up: neither a second commit nor a further write is accepted.
    EXPECT_THROW(save.Commit(), EIEException); // once only
    EXPECT_THROW(save.WriteAll("x", 1), EIEException);
  }
  EXPECT_EQ(ReadFileText(file), "original edited");
  // Only image.png is left, so both the dropped save and the committed one removed their
  // temporaries.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  try {
    // The failure already shows in the constructor, because the temporary is created there and not
    // at the first write.
    TIESafeSaveFile save(dir.File("no/such/folder/x.png"));
    ADD_FAILURE() << "a temporary in a missing folder cannot be made";
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \""), std::string::npos) << e.what();
  }
}

TEST(SysUtils, EncodeAndDecodeDates) {
  struct Case {
    uint16_t y, m, d;
    double serial;
  };
  // Serials count days from 1899-12-30, so dates before it are negative. 1900-03-01 is 61: January
  // 1 is 2, plus 31 days and 28 days, as 1900 is no leap year.
  const std::vector<Case> cases = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},     {1970, 1, 1, 25569}, {2000, 1, 1, 36526},
      {2000, 2, 29, 36585}, {1899, 12, 29, -1},    {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
      {1900, 3, 1, 61},     {2024, 12, 31, 45657},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    uint16_t y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  EXPECT_THROW(EncodeDate(2001, 2, 29), EIEException);
  EXPECT_THROW(EncodeDate(1900, 2, 29), EIEException);
  EXPECT_THROW(EncodeDate(0, 1, 1), EIEException);
  EXPECT_THROW(EncodeDate(2000, 13, 1), EIEException);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EIEException);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EIEException);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));

  uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  // Before the epoch the fraction still counts forward from the day's midnight.
  DecodeDate(-1.25, y, m, d);
  // The sign belongs to the day only: -1.25 is day -1, 1899-12-29, plus a quarter of a day, so
  // 06:00.
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({1899, 12, 29, 6, 0, 0, 0}));
  // A time that rounds up to midnight moves to the next day instead of showing 24:00.
  DecodeDate(1.0 - 1e-10, y, m, d);
  // 1e-10 of a day is about 9 microseconds, which rounds away at millisecond precision. Date and
  // time must round alike, or the result would be midnight of the day before.
  DecodeTime(1.0 - 1e-10, h, n, s, ms);
  EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({1899, 12, 31, 0, 0, 0, 0}));
  const double t = EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 59, 999);
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(std::vector<int>({h, n, s, ms}), std::vector<int>({23, 59, 59, 999}));
  // NaN and values far beyond the year 9999 have no calendar date, so they raise.
  EXPECT_THROW(DecodeDate(NAN, y, m, d), EIEException);
  EXPECT_THROW(DecodeDate(1e12, y, m, d), EIEException);
}

TEST(SysUtils, UnixTimeConversions) {
  EXPECT_EQ(DateTimeToUnix(25569.0), 0);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0)), 1709647629);
  EXPECT_EQ(UnixToDateTime(1709647629), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
  // One second before 1970 and a time before the 1899 epoch keep the forward-counting fraction.
  uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDate(UnixToDateTime(-1), y, m, d);
  DecodeTime(UnixToDateTime(-1), h, n, s, ms);
  EXPECT_EQ(std::vector<int>({y, m, d, h, n, s}), std::vector<int>({1969, 12, 31, 23, 59, 59}));
  // 25569 days of 86400 seconds, the distance from 1899-12-30 to 1970-01-01, negated.
  const int64_t epoch1899 = -2209161600;
  // One day back and six hours on is day -1 with a fraction of 0.25, hence -1.25; plain division
  // by 86400 would give -0.75.
  EXPECT_EQ(UnixToDateTime(epoch1899 - 86400 + 6 * 3600), -1.25);
  EXPECT_EQ(DateTimeToUnix(-1.25), epoch1899 - 86400 + 6 * 3600);
}

TEST(SysUtils, FileAgeAndNowInLocalTime) {
  // With UTC as the local zone, local file times can be compared directly with UnixToDateTime.
  // tzset makes the C library pick up the changed variable.
  TScopedEnv tz("TZ", std::string("UTC"));
  tzset();
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string name = dir.File("stamp.txt");
  WriteFileText(name, "x");
  // The first entry is the access time and the second the modification time; only the latter has
  // the extra quarter second, so reading the wrong one would show.
  timeval times[2] = {{1709647629, 0}, {1709647629, 250000}};
  ASSERT_EQ(utimes(name.c_str(), times), 0);
  TDateTime age = 0;
  ASSERT_TRUE(FileAge(name, age));
  // The tolerance of 1e-9 days is under 0.1 ms, so losing the quarter second, about 2.9e-6 days,
  // would fail.
  EXPECT_NEAR(age, UnixToDateTime(1709647629) + 0.25 / 86400, 1e-9);
  EXPECT_EQ(FileGetDateTime(name), age);
  // A failed call leaves the output as it was; 7 is just a value to recognise.
  TDateTime untouched = 7;
  EXPECT_FALSE(FileAge(dir.File("missing"), untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_THROW(FileGetDateTime(dir.File("missing")), EIEException);

  const TDateTime now = Now();
  EXPECT_NEAR(static_cast<double>(DateTimeToUnix(now)), static_cast<double>(time(nullptr)), 5.0);
  EXPECT_EQ(Date(), std::trunc(Date()));
  EXPECT_LT(Time(), 1.0);
  tzset();
}

TEST(SysUtils, FormatDateTimePatterns) {
  const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  const TDateTime midnight = EncodeDate(2024, 3, 5) + EncodeTime(0, 5, 0, 0);
  struct Case {
    std::string format;
    TDateTime value;
    std::string expected;
  };
  // An am/pm or a/p marker turns the hours to a 12-hour clock, so 14 becomes 2 and 0 becomes 12,
  // and the marker's case is kept. "zzz" pads 45 ms to 045 while "z" does not, so "9.45" is 9
  // seconds and 45 ms, not a decimal fraction.
  const std::vector<Case> cases = {
      {"yyyy-mm-dd hh:nn:ss.zzz", dt, "2024-03-05 14:07:09.045"},
      {"d/m/yy", dt, "5/3/24"},
      {"hh:mm", dt, "14:07"}, // m right after h means minutes
      {"mmm mmmm ddd dddd", dt, "Mar March Tue Tuesday"},
      {"h:nn am/pm", dt, "2:07 pm"},
      {"h:nn AM/PM", midnight, "12:05 AM"},
      {"h a/p", dt, "2 p"},
      {"'yyyy' yyyy \"at\" h", dt, "yyyy 2024 at 14"},
      {"YYYY.MM.DD HH:NN", dt, "2024.03.05 14:07"},
      {"s.z", dt, "9.45"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << c.format;
}

TEST(SysUtils, IntegerText) {
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum and never cuts. A negative number shows every bit of its argument
  // type, so -1 gives 8 digits as int32_t and 16 as int64_t.
  EXPECT_EQ(IntToHex(int32_t{-1}, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint8_t{0xAB}, 0), "AB");
  EXPECT_EQ(IntToHex(0, 0), "0");

  struct Case {
    std::string text;
    int32_t expected;
  };
  // No valid text in the table yields 77, so a result of 77 can only be the fallback.
  const int32_t def = 77;
  // Blanks are allowed before the number but not after it. Hex text fills the 32 bits, so
  // $FFFFFFFF is -1, while $100000000 needs a 33rd bit and falls back, as does decimal 2147483648.
  const std::vector<Case> cases = {
      {"12", 12},
      {"  12", 12},
      {"-12", -12},
      {"+12", 12},
      {"$FF", 255},
      {"0x1f", 31},
      {"$FFFFFFFF", -1},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", def},
      {"$100000000", def},
      {"12a", def},
      {"", def},
      {"12 ", def},
      {"0x", def},
      {"--1", def},
      {"$-1", def},
      {"1.5", def},
      {" ", def},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToIntDef(c.text, def), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
}

TEST(SysUtils, FloatTextIgnoresTheLocale) {
  struct Parse {
    std::string text;
    double expected;
  };
  const double def = -99;
  // Either a point or a comma serves as the decimal mark, but there are no thousands separators,
  // so "1,000.5" falls back. Unlike for integers, blanks are allowed on both sides. 1e999
  // overflows and gives the default, not infinity.
  const std::vector<Parse> parses = {
      {"1.5", 1.5},     {"1,5", 1.5}, {" -2.5e3 ", -2500}, {"+3", 3},     {".5", 0.5},    {"5.", 5},
      {"1,000.5", def}, {"abc", def}, {"inf", def},        {"nan", def},  {"1e999", def}, {"", def},
      {"-", def},       {"1e", def},  {"0x10", def},       {"1.5.", def},
  };
  struct Format {
    double value;
    std::string expected;
  };
  // Output has at most 15 significant digits, which turns 0.1 + 0.2 into "0.3". The exponent form
  // starts at 1E15 and, for small values, below 0.00001.
  const std::vector<Format> formats = {
      {0, "0"},
      {0.95, "0.95"},
      {-1.5, "-1.5"},
      {100, "100"},
      {1e20, "1E20"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {2.5e-7, "2.5E-7"},
      {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {-1234.5678, "-1234.5678"},
  };
  // Run under a comma-decimal locale when the machine has one: the results must not change.
  const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
  // If this locale is not installed, setlocale returns null and changes nothing, so the tables
  // still run under the previous one.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  for (const auto& p : parses)
    EXPECT_EQ(StrToFloatDef(p.text, def), p.expected) << '"' << p.text << '"';
  for (const auto& f : formats)
    EXPECT_EQ(FloatToStr(f.value), f.expected) << f.value;
  // The locale applies to the whole process. Its name was copied into a string because a later
  // setlocale call may overwrite the text behind the returned pointer.
  std::setlocale(LC_ALL, oldLocale.c_str());
}

TEST(SysUtils, TextHelpers) {
  // Control characters such as \x01 are trimmed along with spaces, tabs and line ends; the blank
  // inside the text stays.
  EXPECT_EQ(Trim(" \t\r\n a b \n\x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xC3\xA9 \xC3\xA9"), "\xC3\xA9 \xC3\xA9"); // bytes above 0x7F are text, not blanks
  // With a set of their own: only those characters go, from both ends or the end alone.
  EXPECT_EQ(Trim("\t a\tb \r\n", " \t"), "a\tb \r\n");
  EXPECT_EQ(Trim(" \t ", " \t"), "");
  EXPECT_EQ(TrimRight(" a  ", " "), " a");
  EXPECT_EQ(TrimRight("   ", " "), "");
  EXPECT_EQ(UpperCase("abc äöü xyz"), "ABC äöü XYZ"); // ASCII letters only
  EXPECT_EQ(LowerCase("ABC Ä"), "abc Ä");
  EXPECT_TRUE(SameText("Pixmora", "PIXMORA"));
  EXPECT_FALSE(SameText("a", "ab"));
  // A plain byte comparison would put "Banana" first, since capitals have lower codes.
  EXPECT_LT(CompareText("apple", "Banana"), 0);
  // "_" is 0x5F, above "A" (0x41) but below "a" (0x61), so folding to lower case would reverse
  // this order.
  EXPECT_GT(CompareText("_", "a"), 0); // letters compare as upper case
  EXPECT_LT(CompareText("ab", "ABC"), 0);
  EXPECT_EQ(CompareText("ÄB", "Äb"), 0);
  EXPECT_LT(CompareStr("B", "a"), 0);

  struct Case {
    std::string s, from, to;
    TReplaceFlags flags;
    std::string expected;
  };
  // The search runs left to right and continues after each match, so "aaa" has one "aa" and one
  // "a" left: "ba". Without rfReplaceAll only the first match changes, and an empty search text
  // leaves the string alone.
  const std::vector<Case> cases = {
      {"a-b-c", "-", "+", 0, "a+b-c"},
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"Cat cat CAT", "cat", "dog", rfReplaceAll, "Cat dog CAT"},
      {"Cat cat CAT", "cat", "dog", rfReplaceAll | rfIgnoreCase, "dog dog dog"},
      {"Cat cat", "CAT", "x", rfIgnoreCase, "x cat"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"abc", "b", "", rfReplaceAll, "ac"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s;
}

} // namespace
