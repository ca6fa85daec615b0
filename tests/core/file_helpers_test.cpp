/*
 * Checks the file helpers against small tables of names and against real files with UTF-8 names in
 * a temporary folder, then the conversions between file times and dates. Results that depend on
 * local time run under TimeZoneScope, which sets the zone for the whole process and restores it
 * when its block ends. The last tests cover system queries and what the display and clipboard
 * helpers answer when there is no GUI application.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/file_helpers.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

namespace fs = std::filesystem;

// Runs a test under a fixed time zone and puts the old one back.
class TimeZoneScope {
public:
  // The old value is copied before setenv, which may overwrite or free the text that getenv points
  // to. The C library takes up the new zone once tzset is called.
  explicit TimeZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    fHad = old != nullptr;
    if (fHad) fOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (fHad)
      setenv("TZ", fOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  // Tells an unset TZ from an empty one: the first means the system's own zone and has to be
  // restored by unsetting, not by setting an empty text.
  bool fHad = false;
  std::string fOld;
};

// Going through char8_t makes the path read the name as UTF-8. The name is returned so that a test
// can create a file and keep its name in one step.
std::string writeFile(const std::string& utf8Name, const std::string& bytes) {
  std::ofstream(fs::path(reinterpret_cast<const char8_t*>(utf8Name.c_str())), std::ios::binary) << bytes;
  return utf8Name;
}

TEST(FileHelpers, Extensions) {
  struct Case {
    const char* name;
    const char* withDot;
    const char* without;
  };
  // The extension starts at the last dot of the file name and comes back in small letters. A dot
  // in a folder name does not count, a hidden file's whole name is its extension, and a trailing
  // dot gives "." or, without the dot, nothing.
  const Case cases[] = {{"dir/Photo.JPG", ".jpg", "jpg"}, {"a.b/noext", "", ""},
                        {"x.tar.GZ", ".gz", "gz"},        {"/p/.hidden", ".hidden", "hidden"},
                        {"trailing.", ".", ""},           {"", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(IEExtractFileExt(c.name), c.withDot) << c.name;
    EXPECT_EQ(IEExtractFileExtW(c.name, false), c.without) << c.name;
  }
  EXPECT_EQ(IEExtractFileExtA("a.PnG", true), ".png");
  EXPECT_TRUE(IEHasFileExt("/x/y.TIF", ".tif"));
  EXPECT_TRUE(IEHasFileExt("/x/y.tif", ".TIF"));
  EXPECT_FALSE(IEHasFileExt("/x/y.tiff", ".tif"));
}

TEST(FileHelpers, ExtensionLists) {
  struct Case {
    const char* ext;
    const char* list;
    bool in;
  };
  // An extension matches a whole mask or not at all: "g" is not found in "*.jpg", nor "peg" in
  // "*.jpeg". Its leading dot and letter case do not matter, "*.*" takes "abc", and a semicolon at
  // the end does no harm.
  const Case cases[] = {{"JPG", "*.bmp;*.jpg", true}, {".jpg", "*.BMP;*.JPG", true},
                        {"x", "*.bmp;*.jpg", false},  {"g", "*.bmp;*.jpg", false},
                        {"abc", "*.*", true},         {"abc", "*.*;", true},
                        {"", "*.bmp;*.jpg", false},   {"peg", "*.jpeg", false},
                        {"jpg", "*.jpg;", true},      {"bmp", "*.bmp", true}};
  for (const Case& c : cases)
    EXPECT_EQ(IEExtInList(c.ext, c.list), c.in) << c.ext << " in " << c.list;
  EXPECT_TRUE(IEFileExtInList("/a/b/Archive.ZIP", "*.zip"));
  EXPECT_FALSE(IEFileExtInList("/a/b/archive", "*.zip"));
  EXPECT_EQ(IEExtractMaskExtension("*.jpg;*.jpeg"), ".jpg");
  EXPECT_EQ(IEExtractMaskExtension("*.psd"), ".psd");
  EXPECT_EQ(IEExtractMaskExtension("none"), "");
}

TEST(FileHelpers, FirstExtensionOfAList) {
  // The result runs from the list's first dot to the next semicolon or the end, with its letter
  // case kept. So "*.tar.gz;*.tgz" gives ".tar.gz", and "Images;*.png" gives ".png" because the
  // first entry has no dot.
  const struct {
    const char* list;
    const char* first;
  } cases[] = {{"*.jpg;*.jpeg;*.jpe", ".jpg"}, {"*.PSD", ".PSD"},  {"*.tif;", ".tif"}, {"*.tar.gz;*.tgz", ".tar.gz"},
               {"Images;*.png", ".png"},       {"*.*", ".*"},      {"none", ""},       {"", ""},
               {"*.;*.bmp", "."}};
  for (const auto& c : cases) EXPECT_EQ(IEFirstExtOfList(c.list), c.first) << c.list;
}

TEST(FileHelpers, PathParts) {
  EXPECT_EQ(IEAddBackSlash("/tmp"), "/tmp/");
  EXPECT_EQ(IEAddBackSlash("/tmp/"), "/tmp/");
  // An empty path stays empty; a delimiter added to it would turn "no folder" into the root.
  EXPECT_EQ(IEAddBackSlash(""), "");
  EXPECT_EQ(IEExtractFileNameNoExt("/home/u/pic.v2.png"), "pic.v2");
  EXPECT_EQ(IEExtractFileNameNoExt("noext"), "noext");
  EXPECT_EQ(IEExtractFileDirW("/home/u/pic.png"), "/home/u");
  // The root keeps its delimiter, which tells a file in the root from one without a folder, the
  // next case.
  EXPECT_EQ(IEExtractFileDirW("/pic.png"), "/");
  EXPECT_EQ(IEExtractFileDirW("pic.png"), "");
  EXPECT_EQ(IEExtractFileNameW("/home/u/pic.png"), "pic.png");
  EXPECT_EQ(IEGetDriveOrShare("\\\\server\\share\\dir\\f.jpg"), "\\\\server\\share");
  EXPECT_EQ(IEGetDriveOrShare("\\\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(IEGetDriveOrShare("D:\\photos\\a.jpg"), "D:");
  EXPECT_EQ(IEGetDriveOrShare("/home/u"), "");
  struct Url {
    const char* url;
    int32_t type;
  };
  const Url urls[] = {{"http://a", 1},  {"HTTPS://a", 2},    {"ftp://a", 3},
                      {"file:///a", 0}, {"/tmp/http://", 0}, {"", 0}};
  for (const Url& u : urls)
    EXPECT_EQ(IEGetURLType(u.url), u.type) << u.url;
}

TEST(FileHelpers, FileTestsWithUtf8Names) {
  TTempDir dir("pixmora-fh");
  ASSERT_TRUE(dir.Ok());
  const std::string file = writeFile(dir.File("Bild \xC3\xA4\xF0\x9F\x98\x80.jpg"), "12345");
  const std::string sub = dir.File("Ordner \xC3\xB6");
  fs::create_directory(fs::path(reinterpret_cast<const char8_t*>(sub.c_str())));

  EXPECT_TRUE(IEFileExists(file));
  EXPECT_TRUE(IEFileExistsW(file));
  EXPECT_FALSE(IEFileExists(sub)) << "a folder is not a file";
  EXPECT_FALSE(IEFileExists(dir.File("missing")));
  EXPECT_FALSE(IEFileExists(""));
  EXPECT_TRUE(IEDirectoryExists(sub));
  EXPECT_FALSE(IEDirectoryExists(file));
  EXPECT_TRUE(IEIsDirectory(sub));
  EXPECT_EQ(IEGetFileSize(file), 5);
  // A missing file and a folder both give 0, so the size alone does not tell them from an empty
  // file.
  EXPECT_EQ(IEGetFileSize(dir.File("missing")), 0);
  EXPECT_EQ(IEGetFileSize(sub), 0);

  EXPECT_FALSE(IEFileIsReadOnly(file));
  // Taking away the write permission does not hinder the later removal of the folder, as deleting
  // a file depends on the folder's permissions.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_TRUE(IEFileIsReadOnly(file));
  EXPECT_FALSE(IEFileIsReadOnly(dir.File("missing")));
}

TEST(FileHelpers, FileDetailsInLocalTime) {
  // In TZ texts the sign is the number of hours to add to local time to get UTC, so -1 lies east.
  TimeZoneScope tz("CET-1"); // one hour east of UTC, no daylight saving
  TTempDir dir("pixmora-fh");
  ASSERT_TRUE(dir.Ok());
  const std::string file = writeFile(dir.File("d\xC3\xA9tails.bin"), std::string(1000, 'x'));
  // 2020-01-02 03:04:05 UTC.
  const timespec times[2] = {{1577934245, 0}, {1577934245, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  int64_t size = -1;
  TDateTime created = -1, modified = -1;
  ASSERT_TRUE(IEGetFileDetails(file, size, created, modified));
  EXPECT_EQ(size, 1000);
  // Dates count in days, so the tolerance of 1e-9 is less than a tenth of a millisecond.
  EXPECT_NEAR(modified, EncodeDate(2020, 1, 2) + EncodeTime(4, 4, 5, 0), 1e-9) << "local time is UTC+1";
  EXPECT_GT(created, 40000.0) << "a plausible date either way";

  size = -1;
  created = modified = -1;
  EXPECT_FALSE(IEGetFileDetails(dir.File("missing"), size, created, modified));
  EXPECT_EQ(size, -1) << "outputs untouched when not found";
  EXPECT_EQ(modified, -1);
}

TEST(FileHelpers, FileTimesConvertThroughTheTimeZone) {
  // Zero stands for "no time" in both directions and is not converted to a date in 1601.
  EXPECT_EQ(IEFileTimeToDateTime(0), 0);
  EXPECT_EQ(IEDateTimeToFileTime(0), 0u);
  // File times count steps of 100 ns from 1601, and 11644473600 seconds lie between that and 1970.
  // The added 1230000 steps are 0.123 s.
  const TIEFileTime ft = (1577934245ull + 11644473600ull) * 10000000ull + 1230000; // .123 s
  {
    TimeZoneScope tz("UTC0");
    const TDateTime dt = IEFileTimeToDateTime(ft);
    EXPECT_NEAR(dt, EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 5, 123), 1e-9);
    // Near day 43832 a double moves in steps of about 0.6 microseconds, coarser than 100 ns. Exact
    // equality therefore needs rounding on the way back, and it works for this value because it is
    // in whole milliseconds.
    EXPECT_EQ(IEDateTimeToFileTime(dt), ft);
  }
  {
    // One hour ahead of UTC in winter and two from the last Sunday of March to the last Sunday of
    // October. The offset has to be that of the converted date, not of the day the test runs.
    TimeZoneScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_NEAR(IEFileTimeToDateTime(ft), EncodeDate(2020, 1, 2) + EncodeTime(4, 4, 5, 123), 1e-9);
    EXPECT_EQ(IEDateTimeToFileTime(IEFileTimeToDateTime(ft)), ft);
    // Summer time: 2020-07-01 12:00:00 UTC is 14:00 local.
    const TIEFileTime summer = (1593604800ull + 11644473600ull) * 10000000ull;
    EXPECT_NEAR(IEFileTimeToDateTime(summer), EncodeDate(2020, 7, 1) + EncodeTime(14, 0, 0, 0), 1e-9);
    EXPECT_EQ(IEDateTimeToFileTime(IEFileTimeToDateTime(summer)), summer);
  }
  {
    // Before 1899-12-30 the day counts backwards and the time of day forwards.
    TimeZoneScope tz("UTC0");
    const int64_t unix1890 = -2524521600LL + 6 * 3600; // 1890-01-01 06:00 UTC
    const TIEFileTime old = static_cast<TIEFileTime>((unix1890 + 11644473600LL) * 10000000LL);
    const TDateTime dt = IEFileTimeToDateTime(old);
    // 1890-01-01 is day -3650, and 06:00 makes it -3650.25. Adding the quarter instead would give
    // -3649.75, which reads as 18:00 on the following day.
    EXPECT_NEAR(dt, EncodeDate(1890, 1, 1) - 0.25, 1e-9);
    EXPECT_EQ(IEDateTimeToFileTime(dt), old);
  }
}

TEST(FileHelpers, SystemFacts) {
  EXPECT_EQ(IEGetOpSys(), ieosUnknown);
  EXPECT_FALSE(IEIsRemoteSession());
  EXPECT_EQ(IEGetFileVersion("/bin/sh"), "");
  const int64_t total = IEGetPhysicalMemory(false);
  const int64_t available = IEGetPhysicalMemory(true);
  EXPECT_GT(total, 0);
  EXPECT_GT(available, 0);
  EXPECT_LE(available, total);
#if defined(__x86_64__)
  EXPECT_TRUE(IEIsMMXPresent());
#endif
}

TEST(FileHelpers, ElapsedTicksAcrossTheWrap) {
  // Start values are taken relative to now with unsigned wrap, as a start read before the 32-bit
  // counter wrapped would be.
  const uint32_t now = IEGetTickCount();
  // With a counter at 40000 the start wraps to 4294907296, and the unsigned difference is still
  // 100000. A signed or widened subtraction would go wrong there.
  EXPECT_TRUE(IEElapsedTicks(now - 100000u, 50000u));
  EXPECT_FALSE(IEElapsedTicks(now, 100000000u));
  EXPECT_TRUE(IEElapsedTicks(now, 0));
}

// The core test program has no GUI object: there is no display, so nothing is turned.
TEST(FileHelpers, DisplayOrientationWithoutDisplayIsZero) {
  EXPECT_EQ(IEGetDisplayOrientation(), 0);
}

// The core test program has no GUI object: the clipboard cannot be opened and shows nothing.
TEST(FileHelpers, ClipboardWithoutGuiObjectFailsAtOnce) {
  EXPECT_FALSE(IEOpenClipboard());
  EXPECT_TRUE(IEGetClipboardFormatNames().empty());
  EXPECT_EQ(IEGetClipboardFormatByName("PNG"), 0u);
}

} // namespace
