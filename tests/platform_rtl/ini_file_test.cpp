/*
 * Checks reading, editing and saving of ini files by comparing both the values read and the exact
 * bytes left on disk. Most tests write a file or let one TIniFile produce it, then look at the
 * text or open a second TIniFile, so that values come from the file and not from memory. Changes
 * reach the disk through UpdateFile, which throws when it fails, or through the destructor, which
 * does not; the blocks around the objects therefore decide when a save happens.
 */
#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "rtl_test_support.h"

namespace {

using namespace pixtest;

// GoogleTest builds a new fixture for each test, so each one works in a folder of its own and file
// names can't clash.
class IniFileTest : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  TTempDir dir;
};

TEST_F(IniFileTest, TypedValuesRoundTripThroughTheFile) {
  const std::string name = dir.File("converter.ini");
  // Copied into a string because the next setlocale call may overwrite the text behind the
  // returned pointer.
  const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8"); // numbers must still be written with '.'
  {
    TIniFile ini(name);
    ini.WriteString("Settings", "OutputFolder", "/home/u/Bilder Ü/");
    ini.WriteInteger("Settings", "JPEGQuality", -80);
    ini.WriteBool("Settings", "AspectRatio", true);
    ini.WriteBool("Settings", "Resize", false);
    ini.WriteFloat("Settings", "Rate", 0.95);
    ini.WriteInteger("Window", "Left", 10);
    ini.UpdateFile();
  }
  std::setlocale(LC_ALL, oldLocale.c_str());
  EXPECT_EQ(
      ReadFileText(name),
      "[Settings]\nOutputFolder=/home/u/Bilder Ü/\nJPEGQuality=-80\nAspectRatio=1\nResize=0\nRate=0.95\n\n"
      "[Window]\nLeft=10\n");

  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("settings", "outputfolder", ""), "/home/u/Bilder Ü/"); // names without case
  EXPECT_EQ(ini.ReadInteger("SETTINGS", "JPEGQuality", 0), -80);
  EXPECT_TRUE(ini.ReadBool("Settings", "AspectRatio", false));
  EXPECT_FALSE(ini.ReadBool("Settings", "Resize", true));
  // Compared exactly: the text 0.95 has to parse to the very double that was written.
  EXPECT_EQ(ini.ReadFloat("Settings", "Rate", 0), 0.95);
  EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 10);
}

TEST_F(IniFileTest, DefaultsAndLenientNumbers) {
  const std::string name = dir.File("a.ini");
  WriteFileText(name, "[S]\nhex1=0x10\nhex2=$10\nbad=abc\ntwo=2\ncomma=1,25\nquoted=\"  padded  \"\n"
                      "spaced =  value with blanks  \nempty=\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadInteger("S", "hex1", 0), 16);
  EXPECT_EQ(ini.ReadInteger("S", "hex2", 0), 16);
  EXPECT_EQ(ini.ReadInteger("S", "bad", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "two", false)); // any integer but 0
  // Asked with both defaults, so that a fixed answer of either kind fails one of the two checks.
  EXPECT_TRUE(ini.ReadBool("S", "bad", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("S", "bad", false));
  // A comma also passes as the decimal separator, so 1,25 reads as 1.25.
  EXPECT_EQ(ini.ReadFloat("S", "comma", 0), 1.25);
  EXPECT_EQ(ini.ReadFloat("S", "bad", 2.5), 2.5);
  EXPECT_EQ(ini.ReadString("S", "quoted", ""), "  padded  ");
  EXPECT_EQ(ini.ReadString("S", "spaced", ""), "value with blanks");
  // A key that is present with nothing after the '=' gives the empty string; the default is for
  // missing keys.
  EXPECT_EQ(ini.ReadString("S", "empty", "def"), "");
  EXPECT_TRUE(ini.ValueExists("S", "empty"));
  EXPECT_EQ(ini.ReadString("S", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nope", "hex1", "def"), "def");
  EXPECT_FALSE(ini.ValueExists("Nope", "hex1"));
}

TEST_F(IniFileTest, ValuesThatNeedQuotesReadBackAsWritten) {
  const std::string name = dir.File("q.ini");
  // Outer blanks and outer quotes would be lost on reading unless the writer protects them. The
  // last value checks that only the first '=' splits a line and that ';' inside a value starts no
  // comment.
  const std::vector<std::string> values = {"  lead",      "trail\t", "\"quoted\"", "\"",
                                           "a \"mid\" b", "",        "x=y;z"};
  {
    // No UpdateFile here: the file is written when the object goes out of scope, before the second
    // one opens it.
    TIniFile ini(name);
    for (std::size_t i = 0; i < values.size(); ++i)
      ini.WriteString("Q", "k" + std::to_string(i), values[i]);
  }
  TIniFile ini(name);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(ini.ReadString("Q", "k" + std::to_string(i), "?"), values[i]) << i;
}

TEST_F(IniFileTest, NamesAndValuesTheFileCannotHoldAreRefused) {
  const std::string name = dir.File("bad.ini");
  TIniFile ini(name);
  ini.WriteString("S", "k", "v");
  EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), EIEException);
  EXPECT_THROW(ini.WriteString("S", "k", "cr\r"), EIEException);
  // Each of these names would read back as something else: a=b as key a with value b=v, a leading
  // ';' as a comment, [x] as a section header, and " k" without its blank.
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIEException);
  EXPECT_THROW(ini.WriteString("S", "", "v"), EIEException);
  EXPECT_THROW(ini.WriteString("S", ";comment", "v"), EIEException);
  EXPECT_THROW(ini.WriteString("S", "[x]", "v"), EIEException);
  EXPECT_THROW(ini.WriteString("S", " k", "v"), EIEException);
  EXPECT_THROW(ini.WriteString("a]b", "k", "v"), EIEException);
  EXPECT_THROW(ini.WriteString("new\nsection", "k", "v"), EIEException);
  // The saved text shows that a refused write leaves no trace: k still holds v, and neither
  // refused section was added.
  ini.UpdateFile();
  EXPECT_EQ(ReadFileText(name), "[S]\nk=v\n");
}

TEST_F(IniFileTest, KeepsOrderCommentsAndLayoutWhenChanged) {
  const std::string name = dir.File("hand.ini");
  WriteFileText(name, "\xEF\xBB\xBF; written by hand\r\n"
                      "stray line before sections\r\n"
                      "[Window]\r\n"
                      "Left=1\r\n"
                      "# keep me\r\n"
                      "Top = 2\r\n"
                      "\r\n"
                      "[Empty]\r\n"
                      "\r\n"
                      "[Settings]\r\n"
                      "A=1\r\n");
  {
    TIniFile ini(name);
    // The key is found without regard to case and keeps the file's spelling; its line is rewritten
    // as Top=3, without the blanks around '='.
    ini.WriteInteger("window", "top", 3);
    // A new key goes after the section's last key and before the blank line that parts it from the
    // next section.
    ini.WriteInteger("Window", "Width", 400);
    ini.WriteString("Empty", "First", "x");
    ini.WriteString("Settings", "B", "2");
    ini.WriteString("New", "K", "v");
    ini.UpdateFile();
  }
  // The byte order mark, comments and stray line survive, while every CRLF becomes LF once the
  // file is saved.
  EXPECT_EQ(ReadFileText(name), "\xEF\xBB\xBF; written by hand\n"
                                "stray line before sections\n"
                                "[Window]\n"
                                "Left=1\n"
                                "# keep me\n"
                                "Top=3\n"
                                "Width=400\n"
                                "\n"
                                "[Empty]\n"
                                "First=x\n"
                                "\n"
                                "[Settings]\n"
                                "A=1\n"
                                "B=2\n"
                                "\n"
                                "[New]\n"
                                "K=v\n");
}

TEST_F(IniFileTest, SectionListingAndDeletion) {
  const std::string name = dir.File("s.ini");
  WriteFileText(name, "[A]\nx=1\ny=\"2\"\n[B]\nz=3\n[a]\nw=4\nx=dup\n");
  TIniFile ini(name);
  TStringList list;
  ini.ReadSections(list);
  EXPECT_EQ(ItemsOf(list), (Items{"A", "B"})); // a repeated section merges into the first
  ini.ReadSection("a", list);
  EXPECT_EQ(ItemsOf(list), (Items{"x", "y", "w", "x"}));
  // Values are listed without their quotes, so y="2" gives y=2, yet the untouched line keeps its
  // quotes in the file saved below.
  ini.ReadSectionValues("A", list);
  EXPECT_EQ(ItemsOf(list), (Items{"x=1", "y=2", "w=4", "x=dup"}));
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1"); // the first of a repeated key wins

  ini.DeleteKey("A", "X");
  EXPECT_FALSE(ini.ValueExists("A", "x")); // every line of the key goes
  // Deleting a key or section that isn't there does nothing and raises nothing.
  ini.DeleteKey("A", "missing");
  ini.DeleteKey("Missing", "x");
  EXPECT_TRUE(ini.SectionExists("b"));
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("B"));
  // The list still holds four items from the call before, so a count of zero shows that it is
  // emptied even for a missing section.
  ini.ReadSection("B", list);
  EXPECT_EQ(list.Count(), 0);
  ini.UpdateFile();
  EXPECT_EQ(ReadFileText(name), "[A]\ny=\"2\"\nw=4\n");
}

TEST_F(IniFileTest, CorruptOrBinaryFilesLoadWhatTheyCan) {
  const std::string name = dir.File("junk.ini");
  std::string junk;
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    // The fixed seed gives the same junk on every run; unsigned arithmetic wraps by definition,
    // and the upper bits are taken because the low ones of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    junk += static_cast<char>(seed >> 16);
  }
  // The leading newline ends the junk, so that [Good] starts a line of its own.
  junk += "\n[Good]\nkey=value\n[unclosed\n=no key\nnovalue\n[\n]\n";
  // The length is given because the text holds zero bytes, at the first of which a plain C string
  // would end.
  junk.insert(5000, std::string("\0\0[x]\0=\0", 8));
  WriteFileText(name, junk);
  {
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("Good", "key", ""), "value");
    ini.WriteString("Good", "added", "1");
    ini.UpdateFile();
  }
  TIniFile again(name);
  EXPECT_EQ(again.ReadString("Good", "added", ""), "1");
  EXPECT_EQ(again.ReadString("Good", "key", ""), "value");
}

TEST_F(IniFileTest, FailedSavesNeverDestroyTheOldFile) {
  // A save that cannot write its temporary file.
  const std::string crowded = dir.File("crowded.ini");
  WriteFileText(crowded, "[S]\nk=old\n");
  {
    // Declared before ini and so destroyed after it: the limit still holds while ini's destructor
    // tries to save again.
    TFileSizeLimit full(2);
    ASSERT_TRUE(full.Ok());
    TIniFile ini(crowded);
    ini.WriteString("S", "k", "new");
    EXPECT_THROW(ini.UpdateFile(), EIEException);
  } // the destructor tries again and stays quiet
  EXPECT_EQ(ReadFileText(crowded), "[S]\nk=old\n");
  // Counted before the other files are created, while crowded.ini is the only entry expected.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
      1); // no leftovers

  // A file too big to be a settings file is not read, and therefore never overwritten.
  const std::string huge = dir.File("huge.ini");
  WriteFileText(huge, "[S]\nk=v\n");
  // Growing the file pads it with zeros and leaves the valid section at its start, so getting the
  // default back shows that the contents weren't read.
  ASSERT_EQ(truncate(huge.c_str(), 65LL * 1024 * 1024), 0);
  {
    TIniFile ini(huge);
    EXPECT_EQ(ini.ReadString("S", "k", "def"), "def");
    ini.WriteString("S", "k", "new");
    EXPECT_THROW(ini.UpdateFile(), EIEException);
  }
  // Checked after the block, so it covers the destructor's attempt as well as UpdateFile.
  EXPECT_EQ(std::filesystem::file_size(huge), 65u * 1024 * 1024);

  // A folder in the file's place stays a folder.
  const std::string folder = dir.File("folder.ini");
  std::filesystem::create_directory(folder);
  {
    TIniFile ini(folder);
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.UpdateFile(), EIEException);
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(IniFileTest, DestructorSavesAndUnchangedFilesAreNotRewritten) {
  const std::string name = dir.File("auto.ini");
  {
    TIniFile ini(name);
    ini.WriteInteger("S", "n", 1);
  }
  EXPECT_EQ(ReadFileText(name), "[S]\nn=1\n");

  // A save would turn this into LF line ends and n=1 without blanks, so finding the same bytes
  // afterwards proves that none took place.
  WriteFileText(name, "[S]\r\nn = 1\r\n");
  {
    TIniFile ini(name);
    ini.WriteInteger("S", "n", 1); // the same value: nothing to write
    EXPECT_EQ(ini.ReadInteger("S", "n", 0), 1);
  }
  EXPECT_EQ(ReadFileText(name), "[S]\r\nn = 1\r\n");
  {
    TIniFile missing(dir.File("never.ini")); // only reads: no file appears
    EXPECT_EQ(missing.ReadInteger("S", "n", 5), 5);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("never.ini")));
}

} // namespace
