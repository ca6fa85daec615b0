/*
 * Checks the streams that hash, count, view memory or hold files, along with temporary file names
 * and the byte search, mostly against literal expected values. Hash tests push data through
 * HashOf, which builds one stream, writes in growing pieces and returns the hex digest; the
 * expected digests are fixed text or come from the coreutils. Tests that touch the disk use a
 * fixture whose folder path ends in '/', so names are built by plain concatenation. The fixture
 * saves the TMPDIR variable and the TempPath setting before a test and puts them back afterwards,
 * because both outlive a single test.
 */
#include "core/ie_streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

// A fresh folder for the test, used as TMPDIR and as the TempPath setting; both are restored.
class IEStreamsFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path() + "/";
    // The value is copied into a string because the pointer from getenv may stop being valid once
    // setenv runs. An empty optional means TMPDIR was not set at all, which TearDown must tell
    // apart from a variable set to an empty string.
    if (const char* old = std::getenv("TMPDIR")) oldTmp = old;
    oldTempPath = IEGlobalSettings()->TempPath();
  }
  void TearDown() override {
    if (oldTmp)
      setenv("TMPDIR", oldTmp->c_str(), 1);
    else
      unsetenv("TMPDIR");
    IEGlobalSettings()->SetTempPath(oldTempPath);
  }
  TTempDir fTempDir{"pixmora-iestreams"};
  std::string dir; // the temporary folder, with a trailing '/'
  std::optional<std::string> oldTmp;
  std::string oldTempPath;
};

// The piece sizes run 1, 4, 13, 40, 121 and so on, the last one cut to what is left, so writes end
// at offsets 1, 5, 18, 58 and 179. The first 64-byte block is therefore completed in the middle of
// the fifth write. Empty data skips the loop, and the hash is finished without a single write.
std::string HashOf(uint32_t alg, const std::string& data, bool buffered) {
  TIEHashStream h(alg, buffered);
  // Feed in uneven pieces so block boundaries fall inside writes.
  size_t i = 0, step = 1;
  while (i < data.size()) {
    const size_t n = std::min(step, data.size() - i);
    h.WriteBuffer(data.data() + i, int64_t(n));
    i += n;
    step = step * 3 + 1;
  }
  return h.GetHash();
}

TEST(HashStream, KnownDigests) {
  const std::string million(1000000, 'a');
  const std::string msg448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The data is held by pointer so that the rows share one million-byte string, and text is the
  // short label that a failure prints in its place.
  struct Case {
    uint32_t alg;
    const std::string* data;
    const char* text;
    const char* hex;
  };
  const std::string empty, abc = "abc";
  const Case cases[] = {
      {CALG_MD5, &empty, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {CALG_MD5, &abc, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {CALG_MD5, &million, "a x 1e6", "7707d6ae4e027c70eea2a935c2296f21"},
      {CALG_SHA1, &empty, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {CALG_SHA1, &abc, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {CALG_SHA1, &msg448, "448 bits", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {CALG_SHA1, &million, "a x 1e6", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {CALG_SHA_256, &empty, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {CALG_SHA_256, &abc, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {CALG_SHA_256, &msg448, "448 bits", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {CALG_SHA_256, &million, "a x 1e6", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Each digest is computed in both modes, since keeping the data for reading back must not change
  // the result.
  for (const auto& c : cases) {
    EXPECT_EQ(HashOf(c.alg, *c.data, false), c.hex) << c.alg << " " << c.text;
    EXPECT_EQ(HashOf(c.alg, *c.data, true), c.hex) << c.alg << " " << c.text;
  }
  // Only the low 16 bits of the id count.
  EXPECT_EQ(HashOf(0x12340000u | CALG_MD5, abc, false), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(IEStreamsFiles, HashesMatchTheCoreutilsAtBlockBoundaries) {
  const std::pair<uint32_t, const char*> tools[] = {
      {CALG_MD5, "md5sum"}, {CALG_SHA1, "sha1sum"}, {CALG_SHA_256, "sha256sum"}};
  const std::string name = dir + "data.bin";
  // These hashes pad with at least one byte and an 8-byte length, in blocks of 64. 55 + 9 = 64
  // still fits one block while 56 needs a second, and 119 and 120 make the same step one block
  // later.
  for (size_t size : {55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string data(size, '\0');
    // Adding the size makes the files differ from their first byte on, so a digest left over from
    // another size cannot match.
    for (size_t i = 0; i < size; ++i)
      data[i] = char(i * 13 + size);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(name, std::ios::binary) << data;
    for (const auto& [alg, tool] : tools) {
      const TToolResult r = RunTool({tool, name});
      ASSERT_TRUE(Succeeded(r)) << tool << " (coreutils) is needed: run scripts/setup.sh";
      // The tool prints the digest, then a space and the file name, so the text is cut at the
      // first space.
      EXPECT_EQ(HashOf(alg, data, false), r.Out.substr(0, r.Out.find(' '))) << tool << " " << size;
    }
  }
}

TEST(HashStream, BufferedAndUnbufferedRules) {
  TIEHashStream plain(CALG_MD5, false);
  plain.WriteBuffer("abc", 3);
  char buf[3];
  // The calls are stored and run in the loop below, so they act on the one plain stream that
  // already holds "abc". Each of them needs stored data, which an unbuffered stream does not keep.
  const std::pair<std::function<void()>, std::string> refusals[] = {
      {[&] { plain.Read(buf, 3); }, "Read error - Hash stream not buffered. Create a buffered stream!"},
      {[&] { plain.Seek(0, soBeginning); },
       "Seek error - Hash stream not buffered. Create a buffered stream!"},
      {[&] {
         TMemoryStream m;
         plain.SaveToStream(&m);
       },
       "Save error - Hash stream not buffered. Create a buffered stream!"},
      {[&] {
         TMemoryStream m;
         plain.LoadFromStream(&m);
       },
       "Load error - Hash stream not buffered. Create a buffered stream!"},
  };
  for (const auto& [call, message] : refusals) {
    try {
      call();
      ADD_FAILURE() << "no exception for: " << message;
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // The refused calls must leave the running hash alone, so this is still the digest of "abc".
  // Asking twice gives the same text, as finishing the hash happens once; from then on further
  // data is refused.
  EXPECT_EQ(plain.GetHash(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(plain.GetHash(), "900150983cd24fb0d6963f7d28e17f72");
  try {
    plain.Write("d", 1);
    ADD_FAILURE() << "data added to a finished hash";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Unable to add hash data");
  }

  TIEHashStream copy(CALG_SHA1, true);
  copy.WriteBuffer("hello", 5);
  EXPECT_EQ(copy.Size(), 5);
  // Reading 3 bytes from position 1 leaves the position at 4, yet SaveToStream still copies all 5
  // bytes. The digest afterwards is that of "hello", so seeking, reading and saving feed nothing
  // into the hash.
  copy.SetPosition(1);
  copy.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  TMemoryStream saved;
  copy.SaveToStream(&saved);
  EXPECT_EQ(saved.Size(), 5);
  EXPECT_EQ(copy.GetHash(), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");

  try {
    // An unknown algorithm is rejected in the constructor, before any data is written.
    TIEHashStream bad(0x1234, false);
    ADD_FAILURE() << "unknown algorithm accepted";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Unable to create Crypto Hash");
  }
}

TEST_F(IEStreamsFiles, HashStreamFiles) {
  TIEHashStream a(CALG_MD5, true);
  a.WriteBuffer("abc", 3);
  a.SaveToFile(dir + "h.bin");
  EXPECT_EQ(ReadFileText(dir + "h.bin"), "abc");
  TIEHashStream b(CALG_MD5, true);
  // Loading also hashes what it reads, so b ends with the digest of "abc" without a write of its
  // own.
  b.LoadFromFile(dir + "h.bin");
  EXPECT_EQ(b.GetHash(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THROW(b.LoadFromFile(dir + "missing.bin"), EIEException);
}

TEST(NulStream, CountsWithoutStoring) {
  TNulStream s;
  char buf[16] = "untouched";
  EXPECT_EQ(s.Write(buf, 10), 10);
  // A read claims the full count and moves the position, but leaves the buffer as it was. It also
  // pushes the size, so 10 written and 5 read give 15 for both.
  EXPECT_EQ(s.Read(buf, 5), 5);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(s.Position(), 15);
  EXPECT_EQ(s.Size(), 15);
  // Only the magnitude of an offset from the end counts: 15 - 3 = 12 for either sign. Moving back
  // keeps the size, while moving past the end raises it.
  EXPECT_EQ(s.Seek(3, soEnd), 12);
  EXPECT_EQ(s.Seek(-3, soEnd), 12); // from the end always goes back
  EXPECT_EQ(s.Size(), 15);
  EXPECT_EQ(s.Seek(100, soBeginning), 100);
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.Seek(5, soCurrent), 105);
  EXPECT_EQ(s.Size(), 105);
  // An unknown origin leaves the position at 105.
  EXPECT_EQ(s.Seek(7, TSeekOrigin(9)), 105);
  EXPECT_EQ(s.Write(buf, -4), 0);
  // The expected value is 105 - 2^63, worked out in unsigned arithmetic because INT64_MIN cannot
  // be negated in int64_t.
  EXPECT_EQ(s.Seek(INT64_MIN, soEnd), int64_t(uint64_t(105) - (uint64_t(1) << 63)));
}

TEST(MemStream, ReadOnlyViewOfACallersBlock) {
  char block[] = "0123456789";
  TIEMemStream s(block, 10);
  // Write reports 0 bytes and SetSize does nothing, whereas WriteBuffer at the end of the test
  // turns the short write into an exception.
  EXPECT_EQ(s.Write("XYZ", 3), 0);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_STREQ(block, "0123456789");
  char buf[4] = {};
  // This puts the position at 7, so a request for 4 bytes gets the 3 that remain. The fourth byte
  // of buf stays zero and ends the string.
  s.Seek(-3, soEnd);
  EXPECT_EQ(s.Read(buf, 4), 3);
  EXPECT_STREQ(buf, "789");
  EXPECT_THROW(s.WriteBuffer("a", 1), EIEException);
}

TEST_F(IEStreamsFiles, WideFileStreamModesAndMessages) {
  const std::string name = dir + "wide-\xE6\x97\xA5\xE6\x9C\xAC.bin";
  {
    TIEWideFileStream f(name, fmCreate);
    EXPECT_EQ(f.FileName(), name);
    f.WriteBuffer("data", 4);
  }
  EXPECT_EQ(ReadFileText(name), "data");
  {
    // On a stream opened for reading, Write returns 0 and raises nothing.
    TIEWideFileStream f(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 4);
    EXPECT_EQ(f.Write("x", 1), 0);
  }
  {
    TIEWideFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
    f.Seek(0, soEnd);
    f.WriteBuffer("!", 1);
  }
  EXPECT_EQ(ReadFileText(name), "data!");
  // The last two rows name a file that exists, so their error comes from the mode and not from the
  // path. The system's error text follows the quoted name.
  struct Case {
    std::string name;
    uint16_t mode;
    std::string message;
  } failures[] = {
      {dir + "missing", fmOpenRead, "Cannot open file \"" + dir + "missing\". No such file or directory"},
      {dir + "no/dir", fmCreate, "Cannot create file \"" + dir + "no/dir\". No such file or directory"},
      {name, 0x0003, "Cannot open file \"" + name + "\". Invalid argument"},
      {name, 0x0050, "Cannot open file \"" + name + "\". Invalid argument"},
  };
  for (const auto& c : failures) {
    try {
      TIEWideFileStream f(c.name, c.mode);
      ADD_FAILURE() << "opened " << c.name << " with mode " << c.mode;
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(IEFileOpenWide(dir + "missing", fmCreate), -1); // opening never creates
  EXPECT_FALSE(fs::exists(dir + "missing"));
}

TEST_F(IEStreamsFiles, TemporaryFileIsDeletedOnClose) {
  const std::string name = dir + "scratch.tmp";
  {
    TIETemporaryFileStream t(name);
    EXPECT_TRUE(fs::exists(name));
    // The mask keeps only the permission bits, which must allow the owner to read and write and
    // nobody else to do anything.
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    t.WriteBuffer("scratch", 7);
    t.SetPosition(0);
    char buf[7];
    t.ReadBuffer(buf, 7);
    EXPECT_EQ(std::string(buf, 7), "scratch");
  }
  EXPECT_FALSE(fs::exists(name));
  const std::string bad = dir + "no-such-folder/x.tmp";
  try {
    TIETemporaryFileStream t(bad);
    ADD_FAILURE() << "created " << bad;
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create " + bad);
  }
}

TEST_F(IEStreamsFiles, TemporaryFileNeverTakesOverAnExistingNameOrLink) {
  // A name planted in the shared folder, as a file or as a link to a victim, is refused and
  // left untouched.
  const std::string planted = dir + "planted.tmp";
  std::ofstream(planted) << "someone else's";
  const std::string victim = dir + "victim.txt";
  std::ofstream(victim) << "keep me";
  const std::string link = dir + "link.tmp";
  fs::create_symlink(victim, link);
  // The constructor must fail for both names, and the failed object must not delete them as a
  // successful one does on closing.
  for (const std::string& name : {planted, link})
    EXPECT_THROW(TIETemporaryFileStream t(name), EIEException) << name;
  std::ifstream in(victim);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(fs::exists(planted));

  // rfind with start 0 can match only at the front, so a result of 0 means the name begins with
  // dir.
  auto unique = TIETemporaryFileStream::CreateUnique("", dir, "");
  const std::string made = unique->FileName();
  EXPECT_EQ(made.rfind(dir, 0), 0u);
  EXPECT_TRUE(fs::exists(made));
  unique.reset();
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(IEStreamsFiles, MakeTempFileNameDefaults) {
  setenv("TMPDIR", dir.c_str(), 1);
  // With the setting empty and no folder argument, the folder comes from TMPDIR.
  IEGlobalSettings()->SetTempPath("");
  const std::regex pattern(dir + "~ietemp-[0-9A-F]{8}\\.tmp");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    // The function only picks a name and creates no file. The test creates it, so the next round
    // finds it taken.
    const std::string name = MakeTempFileName("", "", "");
    EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    EXPECT_FALSE(fs::exists(name));
    std::ofstream(name) << "taken"; // taken names are never given again
    EXPECT_TRUE(seen.insert(name).second);
  }
  // The setting wins over the system folder; explicit arguments win over both.
  fs::create_directory(dir + "setting");
  IEGlobalSettings()->SetTempPath(dir + "setting/");
  EXPECT_EQ(MakeTempFileName("IMG", "", "").rfind(dir + "setting/IMG-", 0), 0u);
  // The folder need not exist, and the extension is passed with its dot.
  const std::string own = MakeTempFileName("p", "/elsewhere/", ".dat");
  EXPECT_TRUE(std::regex_match(own, std::regex("/elsewhere/p-[0-9A-F]{8}\\.dat"))) << own;
}

TEST(SearchInStream, FindsBytesBelowTheLimit) {
  struct Case {
    const char* what;
    std::string data;
    std::string bytes;
    int64_t start;
    int64_t limit;
    int64_t found;
    int64_t endPos;
  } cases[] = {
      {"a PDF dictionary opener", "x<<y", "<<", 0, 100, 1, 3},
      {"a prefix that fails", "aab", "ab", 0, 100, 1, 3},
      {"overlapping", "xxaxaxab", "axab", 0, 100, 4, 8},
      {"from the position", "ab--ab", "ab", 1, 100, 4, 6},
      {"absent: stops at the end", "abcdef", "zz", 0, 1000, -1, 6},
      {"absent below the limit", "abcdefxy", "xy", 0, 6, -1, 6},
      {"starts below, ends past the limit", "abcdefxy", "xy", 0, 7, 6, 8},
      {"position at the limit", "abab", "ab", 2, 2, -1, 2},
  };
  // After a match the position is just past it, otherwise where the search stopped. The limit
  // bounds where a match may start: with limit 7, "xy" at 6 is found and ends at 8, but with limit
  // 6 it is not. In "xxaxaxab" the try at 2 fails at 5, and the search must still find the match
  // starting at 4.
  for (const auto& c : cases) {
    TMemoryStream ms;
    ms.WriteBuffer(c.data.data(), int64_t(c.data.size()));
    ms.SetPosition(c.start);
    EXPECT_EQ(IESearchInStream(&ms, c.bytes, c.limit), c.found) << c.what;
    EXPECT_EQ(ms.Position(), c.endPos) << c.what;
  }
  // A match across the search's internal blocks.
  std::string big(200000, '.');
  // The word covers offsets 65534 to 65539 and so straddles 65536.
  big.replace(65534, 6, "stream");
  TMemoryStream ms;
  ms.WriteBuffer(big.data(), int64_t(big.size()));
  ms.SetPosition(0);
  EXPECT_EQ(IESearchInStream(&ms, "stream", INT64_MAX), 65534);
  EXPECT_THROW(IESearchInStream(&ms, "", 10), EIEException);
}

} // namespace
