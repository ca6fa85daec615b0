/*
 * Checks a TRegistry that keeps keys and typed values in a text file below the configuration
 * folder. The fixture points XDG_CONFIG_HOME at a new folder before each test, so the file always
 * starts out missing. Most tests write through one object, close its key or destroy it so that the
 * change reaches the file, and then look at the result through a second object or in the file's
 * text. Failures come in two forms, a false result or an EIEException, and ErrorOf turns the
 * second into text that can be compared.
 */
#include "platform/rtl/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "rtl_test_support.h"

namespace {

using namespace pixtest;

// Every test gets its own config folder, so the user's real one is never touched.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A folder that could not be made is a fatal failure, after which GoogleTest skips the test
    // body, so nothing runs against the real configuration.
    ASSERT_TRUE(dir.Ok());
    env = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", dir.Path());
  }
  // The variable is given back before the folder member goes. After a failed SetUp env is still
  // null, and resetting it does nothing.
  void TearDown() override { env.reset(); }
  std::string StoreFile() const { return dir.File("Pixmora/registry.ini"); }

  TTempDir dir;
  std::unique_ptr<TScopedEnv> env;
};

// Turns the outcome of a call into text, so one comparison checks both that an EIEException was
// raised and what it says. A normal return gives "no error", which none of the expected messages
// equals; other exception types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(RegistryTest, StoreLocationFollowsTheEnvironment) {
  EXPECT_EQ(TRegistry::RegistryFileName(), StoreFile());
  TTempDir home;
  // HOME is replaced as well, because the fallback path is built from it.
  TScopedEnv homeEnv("HOME", home.Path());
  TScopedEnv relative("XDG_CONFIG_HOME", std::string("relative/path")); // not absolute: ignored
  EXPECT_EQ(TRegistry::RegistryFileName(), home.Path() + "/.config/Pixmora/registry.ini");
  TScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(TRegistry::RegistryFileName(), home.Path() + "/.config/Pixmora/registry.ini");
}

TEST_F(RegistryTest, FirstStartHasNoKeyAndCreatingOneMakesItExist) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.KeyExists("\\Software\\Pixmora"));
  // With false as the second argument a missing key is not made, and the refusal is a result, not
  // an exception.
  EXPECT_FALSE(reg.OpenKey("\\Software\\Pixmora", false));
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Pixmora"));
  EXPECT_FALSE(std::filesystem::exists(StoreFile())); // reading writes nothing

  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Pixmora");
  // The file is looked for only after closing, the point by which the new key must have been
  // saved.
  reg.CloseKey();
  EXPECT_TRUE(std::filesystem::exists(StoreFile()));

  TRegistry later;
  EXPECT_TRUE(later.KeyExists("\\Software\\Pixmora")); // even without values
  // Case and a trailing backslash make no difference to a key's path.
  EXPECT_TRUE(later.KeyExists("\\software\\PIXMORA\\"));
  EXPECT_TRUE(later.KeyExists("\\Software")); // a parent of an existing key
  // Path parts must match whole: Soft is merely the beginning of Software.
  EXPECT_FALSE(later.KeyExists("\\Soft"));
  EXPECT_TRUE(later.OpenKeyReadOnly("\\Software\\Pixmora"));
}

TEST_F(RegistryTest, TypedValuesSurviveANewObject) {
  // A zero byte and bytes above 0x7F are included, so storage that stops at zero or mangles high
  // bytes would show.
  const uint8_t blob[] = {0x00, 0xFF, 0x10, 0x7F, 0x80};
  const TDateTime when = 45356.5893;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    reg.WriteInteger("window_x", -120);
    reg.WriteString("en", "de");
    // Outer blanks, a letter outside ASCII and, in the next value, a line break are what a
    // line-based file could easily lose.
    reg.WriteString("ExternalEditor1", "  /opt/Editor Ä/bin  ");
    reg.WriteString("multi", "line one\r\nline two");
    reg.WriteString("", "default value");
    reg.WriteBool("ShowToolbar", true);
    reg.WriteFloat("J2000_Rate", 0.95);
    reg.WriteDateTime("When", when);
    reg.WriteBinaryData("Blob", blob, sizeof(blob));
    reg.WriteBinaryData("Nothing", nullptr, 0);
  } // flushed on destruction
  const std::string file = ReadFileText(StoreFile());
  EXPECT_NE(file.find("[Software\\Pixmora]"), std::string::npos);
  // Each byte becomes two lowercase hex digits, zero included: 00 ff 10 7f 80.
  EXPECT_NE(file.find("Blob=bin:00ff107f80"), std::string::npos);
  EXPECT_NE(file.find("window_x=int:-120"), std::string::npos);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Pixmora"));
  // Value names are found without regard to case, though the file keeps the spelling window_x.
  EXPECT_EQ(reg.ReadInteger("WINDOW_X"), -120);
  EXPECT_EQ(reg.ReadString("en"), "de");
  EXPECT_EQ(reg.ReadString("ExternalEditor1"), "  /opt/Editor Ä/bin  ");
  EXPECT_EQ(reg.ReadString("multi"), "line one\r\nline two");
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_TRUE(reg.ReadBool("ShowToolbar"));
  EXPECT_EQ(reg.ReadFloat("J2000_Rate"), 0.95); // bit for bit
  EXPECT_EQ(reg.ReadDateTime("When"), when);
  uint8_t buffer[8] = {};
  // The result is the stored length, 5, not the buffer's 8.
  EXPECT_EQ(reg.ReadBinaryData("Blob", buffer, sizeof(buffer)), 5);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), std::vector<uint8_t>(blob, blob + 5));
  EXPECT_EQ(reg.ReadBinaryData("Nothing", buffer, 0), 0);
  EXPECT_EQ(reg.GetDataSize("Blob"), 5);
  EXPECT_EQ(reg.GetDataSize("J2000_Rate"), 8);
  EXPECT_EQ(reg.GetDataSize("window_x"), 4);
  // A missing value is told by -1, since 0 would be a possible length.
  EXPECT_EQ(reg.GetDataSize("missing"), -1);

  TStringList names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.Count(), 10);
  EXPECT_GE(names.IndexOf(""), 0); // the default value has an empty name
  EXPECT_GE(names.IndexOf("J2000_Rate"), 0);
}

TEST_F(RegistryTest, ReadErrorsAsTheToolkitRaisesThem) {
  TRegistry reg;
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("x"); }), "Failed to get data for 'x'"); // no key open
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  reg.WriteInteger("int", 2);
  reg.WriteString("str", "5");
  reg.WriteFloat("flt", 1.5);
  // Two bytes cannot fill the eight of a float, so the ReadFloat below must report the type.
  reg.WriteBinaryData("short", "ab", 2);

  EXPECT_FALSE(reg.ValueExists("missing"));
  EXPECT_TRUE(reg.ValueExists("INT"));
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("missing"); }), "Failed to get data for 'missing'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadString("missing"); }), "Failed to get data for 'missing'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadFloat("missing"); }), "Failed to get data for 'missing'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("str"); }), "Invalid data type for 'str'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadString("int"); }), "Invalid data type for 'int'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadFloat("short"); }), "Invalid data type for 'short'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadBinaryData("int", nullptr, 0); }), "Invalid data type for 'int'");
  uint8_t one = 0;
  // The complaint is about the data, not the type: eight bytes do not fit into a buffer of one.
  EXPECT_EQ(ErrorOf([&] { reg.ReadBinaryData("flt", &one, 1); }), "Failed to get data for 'flt'");
  EXPECT_TRUE(reg.ReadBool("int")); // any integer but 0

  // Values edited by hand into something unreadable raise, never crash.
  reg.CloseKey();
  // The key is closed first, so the object's own save is over before the file is replaced. The
  // lines hold a letter after digits, a digit that is not hex, an odd count of hex digits, a
  // number above the 32-bit maximum 2147483647, and text without a type prefix.
  WriteFileText(StoreFile(),
                "[Software\\Pixmora]\nbadint=int:12x\nbadhex=bin:0g\nodd=bin:abc\nhuge=int:99999999999\n"
                "plain=written by hand\n");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", false));
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("badint"); }), "Invalid data type for 'badint'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("huge"); }), "Invalid data type for 'huge'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadBinaryData("badhex", &one, 1); }), "Invalid data type for 'badhex'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadFloat("odd"); }), "Invalid data type for 'odd'");
  // Text without a known prefix is read as a string.
  EXPECT_EQ(reg.ReadString("plain"), "written by hand");
}

TEST_F(RegistryTest, WritesNeedAWritableKeyOfTheCurrentUser) {
  TRegistry reg;
  EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("x", 1); }), "Failed to set data for 'x'");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  reg.WriteInteger("x", 1);
  // In the file the first = ends the name, so such a name could not be read back.
  EXPECT_THROW(reg.WriteString("bad=name", "v"), EIEException); // the file cannot hold the name
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Pixmora"));
  EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("x", 2); }), "Failed to set data for 'x'");
  // Deleting under a read-only key reports false where writing raises; the value must still be 1
  // afterwards.
  EXPECT_FALSE(reg.DeleteValue("x"));
  EXPECT_EQ(reg.ReadInteger("x"), 1);

  reg.SetRootKey(HKEY_LOCAL_MACHINE); // other roots read as empty
  // Changing the root closes the key that was open.
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.KeyExists("\\Software\\Pixmora"));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Pixmora", true));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Pixmora"));
  reg.SetRootKey(HKEY_CURRENT_USER);
  // The key is still there, so the DeleteKey under the other root did not reach it.
  EXPECT_TRUE(reg.KeyExists("\\Software\\Pixmora"));
}

TEST_F(RegistryTest, RelativeKeysDeletionAndValueNames) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  reg.WriteInteger("a", 1);
  reg.WriteInteger("b", 2);
  ASSERT_TRUE(reg.OpenKey("Tools\\Brush", true)); // below the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Pixmora\\Tools\\Brush");
  reg.WriteInteger("size", 50);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", false));
  // Without a leading backslash the name is looked up below the open key.
  EXPECT_TRUE(reg.KeyExists("Tools"));
  EXPECT_TRUE(reg.DeleteValue("A"));
  // The call before removed a under the name A, so nothing is left to delete.
  EXPECT_FALSE(reg.DeleteValue("a"));
  TStringList names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.Text(), "b\n");
  reg.CloseKey();

  EXPECT_TRUE(reg.DeleteKey("\\Software\\Pixmora\\Tools")); // with its sub-keys
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Pixmora\\Tools"));
  TRegistry other;
  EXPECT_FALSE(other.KeyExists("\\Software\\Pixmora\\Tools\\Brush"));
  ASSERT_TRUE(other.OpenKey("\\Software\\Pixmora", false));
  EXPECT_EQ(other.ReadInteger("b"), 2);
}

// Both objects open the key before either writes. If first saved just what it knew, fromSecond
// would be lost, so a save has to merge with what the file holds by then.
TEST_F(RegistryTest, TwoWritersDoNotUndoEachOther) {
  TRegistry first;
  TRegistry second;
  ASSERT_TRUE(first.OpenKey("\\Software\\Pixmora", true));
  ASSERT_TRUE(second.OpenKey("\\Software\\Pixmora", true));
  first.WriteInteger("fromFirst", 1);
  second.WriteInteger("fromSecond", 2);
  second.CloseKey();
  first.CloseKey(); // written after the other: must keep its value

  TRegistry reader;
  ASSERT_TRUE(reader.OpenKey("\\Software\\Pixmora", false));
  EXPECT_EQ(reader.ReadInteger("fromFirst"), 1);
  EXPECT_EQ(reader.ReadInteger("fromSecond"), 2);
}

TEST_F(RegistryTest, AFailedFlushKeepsTheOldStore) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    reg.WriteInteger("kept", 1);
  }
  const std::string before = ReadFileText(StoreFile());
  // The store's name is taken by a folder, so the save must fail (root ignores permissions).
  std::filesystem::rename(StoreFile(), dir.File("saved.ini"));
  std::filesystem::create_directory(StoreFile());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
  reg.WriteInteger("new", 2);
  // The failure must reach the caller here. The object is destroyed later with the folder still in
  // the way, and a destructor that let an exception out would end the process.
  EXPECT_THROW(reg.CloseKey(), EIEException);
  EXPECT_TRUE(std::filesystem::is_directory(StoreFile()));
  EXPECT_EQ(ReadFileText(dir.File("saved.ini")), before);
}

} // namespace
