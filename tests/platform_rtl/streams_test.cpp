/*
 * Drives the memory and file streams and checks the counts they return, their position, size and
 * bytes. Plain Read and Write report a short count as their result, while ReadBuffer, WriteBuffer
 * and CopyFrom raise EIEException for it. Longer sequences on a memory stream run beside a vector
 * that holds the expected bytes, and a count of resident pages shows whether unused memory was
 * given back. The file tests work in a temporary folder and close each stream before they read the
 * file's text.
 */
#include "platform/rtl/streams.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

class StreamsFiles : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  std::string Path(const std::string& name) const { return dir.File(name); }
  TTempDir dir{"pixmora-streams"};
};

TEST(MemoryStream, WriteReadSeekAndSize) {
  TMemoryStream ms;
  EXPECT_EQ(ms.Write("hello", 5), 5);
  EXPECT_EQ(ms.Position(), 5);
  EXPECT_EQ(ms.Size(), 5);
  // Two back from the end at 5 is 3, so the read of 8 finds just two bytes.
  EXPECT_EQ(ms.Seek(-2, soEnd), 3);
  char buf[8] = {};
  EXPECT_EQ(ms.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(ms.Read(buf, 8), 0);
  // Past the end: reading gives nothing, writing fills the gap with zeros.
  ms.SetPosition(8);
  EXPECT_EQ(ms.Read(buf, 1), 0);
  EXPECT_EQ(ms.Write("!", 1), 1);
  // Five bytes, three zeros at 5 to 7 and the mark at 8 make nine.
  ASSERT_EQ(ms.Size(), 9);
  EXPECT_EQ(std::string(static_cast<char*>(ms.Memory()), 9), std::string("hello\0\0\0!", 9));
  // Negative positions and counts move nothing.
  ms.SetPosition(-4);
  EXPECT_EQ(ms.Read(buf, 1), 0);
  EXPECT_EQ(ms.Write("x", 1), 0);
  ms.SetPosition(0);
  EXPECT_EQ(ms.Read(buf, -1), 0);
  EXPECT_EQ(ms.Write("x", -1), 0);
}

TEST(MemoryStream, SetSizeKeepsDataAndClampsPosition) {
  TMemoryStream ms;
  ms.WriteBuffer("abcdef", 6);
  ms.SetSize(3);
  // The position stood at 6 and is pulled back to the new end; growing again does not move it.
  EXPECT_EQ(ms.Position(), 3);
  ms.SetSize(5);
  EXPECT_EQ(ms.Position(), 3);
  EXPECT_EQ(std::string(static_cast<char*>(ms.Memory()), 5), std::string("abc\0\0", 5));
  EXPECT_THROW(ms.SetSize(-1), EIEException);
  // A size that no allocation can satisfy has to raise the same exception type as a negative one.
  EXPECT_THROW(ms.SetSize(INT64_MAX), EIEException);
  EXPECT_EQ(ms.Size(), 5); // a refused resize keeps the data
  ms.Clear();
  EXPECT_EQ(ms.Size(), 0);
  EXPECT_EQ(ms.Position(), 0);
  EXPECT_EQ(ms.Memory(), nullptr);
}

// Bytes the stream never had data for read as zero: after SetSize grows it, in a gap a write past
// the end leaves, after bytes were cut off and the stream grows again, and after Clear. Small
// blocks and mapped ones (from 1 MiB) keep their unused space differently, so sizes cross both.
TEST(MemoryStream, NewBytesReadAsZero) {
  // The steps a case is made of. The argument is a byte count for kWrite, a position for kSeek and
  // a size for kSetSize; kClear and kRelease take none, hence the default of 0.
  enum TKind { kWrite, kSeek, kSetSize, kClear, kRelease };
  struct TOp {
    TKind kind;
    int64_t arg = 0;
  };
  constexpr int64_t M = int64_t(1) << 20;
  const struct {
    const char* name;
    std::vector<TOp> ops;
  } cases[] = {
      {"grow an empty stream", {{kSetSize, 100}, {kSetSize, 3 * M}}},
      {"shrink then grow, small", {{kWrite, 200}, {kSetSize, 50}, {kSetSize, 200}}},
      {"shrink then grow, mapped", {{kWrite, 3 * M}, {kSetSize, 1000}, {kSetSize, 3 * M}}},
      {"gap after seek past the end", {{kWrite, 10}, {kSeek, 40}, {kWrite, 5}}},
      {"gap over cut-off bytes", {{kWrite, 5000}, {kSetSize, 10}, {kSeek, 4000}, {kWrite, 10}}},
      {"gap into a mapped block", {{kWrite, 10}, {kSeek, 2 * M}, {kWrite, 100}}},
      {"mapped gap over cut-off bytes", {{kWrite, 3 * M}, {kSetSize, 5}, {kSeek, 2 * M}, {kWrite, 7}}},
      {"write in pieces past the map size", {{kWrite, 700000}, {kWrite, 700000}, {kWrite, 2 * M}}},
      {"a mapped block moved to a larger one",
       {{kWrite, 1500000}, {kSetSize, 20 * M}, {kSeek, 20 * M - 10}, {kWrite, 100}}},
      {"cut-off bytes in a moved block", {{kWrite, 3 * M}, {kSetSize, 5}, {kSetSize, 40 * M}}},
      {"clear then reuse", {{kWrite, 3 * M}, {kClear}, {kSetSize, 2 * M}, {kSeek, 100}, {kWrite, 10}}},
      {"clear then write past the end", {{kWrite, 300}, {kClear}, {kSeek, 100}, {kWrite, 1}}},
      {"cut, given back, grown again", {{kWrite, 5 * M}, {kSetSize, 5000}, {kRelease}, {kSetSize, 5 * M}}},
      {"given back, then a gap over it", {{kWrite, 5 * M}, {kSetSize, M + 3}, {kRelease}, {kSeek, 4 * M}, {kWrite, 9}}},
      {"given back twice", {{kWrite, 5 * M}, {kSetSize, 2 * M}, {kRelease}, {kSetSize, 10}, {kRelease}, {kWrite, 3 * M}}},
      {"a small block given back", {{kWrite, 3000}, {kSetSize, 100}, {kRelease}, {kSetSize, 3000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream ms;
    // Holds the bytes the stream should have. A vector's resize fills new elements with zero,
    // which is the very rule under test, so it serves as the reference.
    std::vector<uint8_t> model;
    int64_t pos = 0;
    for (size_t k = 0; k < c.ops.size(); ++k) {
      const TOp& op = c.ops[k];
      switch (op.kind) {
        case kWrite: {
          std::vector<uint8_t> data(size_t(op.arg));
          // The values run from 1 to 255 and are never 0, so an old byte left in a gap cannot pass
          // for a cleared one. The step number k shifts the pattern between writes.
          for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(1 + (i * 7 + k * 31) % 255);
          ASSERT_EQ(ms.Write(data.data(), op.arg), op.arg);
          // Covers the gap too: after 10 bytes and a seek to 40, writing 5 grows the model to 45
          // and leaves 10 to 39 zero.
          if (pos + op.arg > int64_t(model.size())) model.resize(size_t(pos + op.arg));
          std::copy(data.begin(), data.end(), model.begin() + pos);
          pos += op.arg;
          break;
        }
        case kSeek:
          ms.SetPosition(op.arg);
          // Seeking alone does not change the size; only a later write does, so the model is left
          // as it is.
          pos = op.arg;
          break;
        case kSetSize:
          ms.SetSize(op.arg);
          model.resize(size_t(op.arg));
          // Shrinking pulls the position back to the new end, and growing leaves it: 200 written
          // and cut to 50 gives 50, which stays 50 at size 200.
          pos = std::min(pos, op.arg);
          break;
        case kClear:
          ms.Clear();
          model.clear();
          pos = 0;
          break;
        case kRelease:
          // Giving memory back must alter neither size, position nor content, so the model has no
          // step for it.
          ms.ReleasePastEnd();
          break;
      }
      // Everything is compared after each step, not just at the end, so a failure names the step
      // that caused it.
      ASSERT_EQ(ms.Size(), int64_t(model.size())) << "after step " << k;
      ASSERT_EQ(ms.Position(), pos) << "after step " << k;
      // An empty stream may have a null block, which must not be passed to memcmp.
      if (!model.empty()) {
        ASSERT_EQ(0, memcmp(ms.Memory(), model.data(), model.size())) << "after step " << k;
      }
    }
  }
}

// How many pages of [p, p + n) the system holds now (p on a page boundary).
int64_t PresentPages(const void* p, int64_t n) {
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  // mincore writes one byte per page, and a part of a page counts as one: with pages of 4096
  // bytes, 4097 bytes need two entries.
  std::vector<unsigned char> present(size_t((n + page - 1) / page));
  // A failed call gives -1, which equals none of the expected counts.
  if (::mincore(const_cast<void*>(p), size_t(n), present.data()) != 0) return -1;
  // Only the lowest bit tells whether the page is resident; the others carry no promise.
  return std::count_if(present.begin(), present.end(), [](unsigned char c) { return (c & 1) != 0; });
}

// A large stream cut short holds on to its pages until it gives them back; then the block stays
// where it is and keeps what lies before its end.
TEST(MemoryStream, ReleasePastEndGivesThePagesBack) {
  constexpr int64_t M = int64_t(1) << 20;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  TMemoryStream ms;
  std::vector<uint8_t> data(size_t(24 * M));
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(1 + i % 251);
  ms.WriteBuffer(data.data(), int64_t(data.size()));
  const auto* block = static_cast<const uint8_t*>(ms.Memory());
  ms.SetSize(8 * M + 100);
  // Starting at 9 MiB keeps clear of the page that holds the new end at 8 MiB + 100. The 15 MiB up
  // to the old end are 3840 pages of 4096 bytes, all still present after the cut.
  EXPECT_EQ(PresentPages(block + 9 * M, 15 * M), 15 * M / page);
  ms.ReleasePastEnd();
  EXPECT_EQ(ms.Memory(), block);
  EXPECT_EQ(PresentPages(block + 9 * M, 15 * M), 0);
  EXPECT_EQ(0, memcmp(ms.Memory(), data.data(), size_t(8 * M + 100)));
}

TEST(MemoryStream, ExactTransfersRaiseOnShortCounts) {
  TMemoryStream ms;
  ms.WriteBuffer("abc", 3);
  ms.SetPosition(0);
  char buf[4];
  try {
    ms.ReadBuffer(buf, 4);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  ms.ReadBuffer(buf, 0); // nothing to move is no error

  // Takes at most two bytes per call. Repeated calls would get all three through, so the expected
  // error also shows that WriteBuffer treats the first short count as a failure.
  class TFullStream : public TMemoryStream {
  public:
    int64_t Write(const void* b, int64_t c) override { return TMemoryStream::Write(b, c > 2 ? 2 : c); }
  } full;
  try {
    full.WriteBuffer("abc", 3);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST(MemoryStream, CopyFromPartAndWhole) {
  TMemoryStream src;
  std::vector<uint8_t> data(3 << 20); // spans several copy blocks
  // i * 7 alone repeats every 256 bytes; the shifted term makes neighbouring blocks of 4096 bytes
  // differ, so a misplaced one shows.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i * 7 + (i >> 12));
  src.WriteBuffer(data.data(), int64_t(data.size()));

  TMemoryStream whole;
  // A count of 0 asks for the whole source. After the write src stands at its end, where copying
  // from the position would give nothing.
  EXPECT_EQ(whole.CopyFrom(&src, 0), int64_t(data.size())); // from the start, wherever src was
  ASSERT_EQ(whole.Size(), int64_t(data.size()));
  EXPECT_EQ(0, memcmp(whole.Memory(), data.data(), data.size()));

  TMemoryStream part;
  src.SetPosition(10);
  // A positive count starts at the source's position, here 10.
  EXPECT_EQ(part.CopyFrom(&src, 5), 5);
  EXPECT_EQ(0, memcmp(part.Memory(), data.data() + 10, 5));

  // Two bytes are left where five are asked for.
  src.SetPosition(int64_t(data.size()) - 2);
  EXPECT_THROW(part.CopyFrom(&src, 5), EIEException);
}

TEST(CustomMemoryStream, ReadOnlyViewDoesNotWrite) {
  // Lays the stream over memory that the test owns; the block is declared before the view and so
  // outlives it.
  class TView : public TCustomMemoryStream {
  public:
    TView(void* p, int64_t n) { SetPointer(p, n); }
  };
  char block[] = "view";
  TView v(block, 4);
  EXPECT_EQ(v.Write("XX", 2), 0);
  EXPECT_STREQ(block, "view");
  char buf[4];
  v.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "view");
  // The position is 4 after the read, so adding INT64_MAX would overflow a signed 64-bit value.
  EXPECT_EQ(v.Seek(INT64_MAX, soCurrent), INT64_MAX); // saturates, no overflow
}

TEST_F(StreamsFiles, FileStreamCreateWriteReopenRead) {
  const std::string name = Path("a.bin");
  {
    TFileStream fs(name, fmCreate);
    fs.WriteBuffer("0123456789", 10);
    EXPECT_EQ(fs.Size(), 10);
    EXPECT_EQ(fs.Position(), 10);
    fs.SetSize(4);
    // Shrinking moves the position from 10 to 4; growing to 6 leaves it there and adds two zero
    // bytes.
    EXPECT_EQ(fs.Position(), 4);
    fs.SetSize(6);
    EXPECT_EQ(fs.Position(), 4);
  }
  // The length is given because the literal contains zero bytes, at which a plain conversion would
  // stop.
  EXPECT_EQ(ReadFileText(name), std::string("0123\0\0", 6));
  {
    TFileStream fs(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(fs.Write("x", 1), 0); // opened read-only
    char buf[3];
    fs.SetPosition(1);
    fs.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "123");
    EXPECT_EQ(fs.Seek(-1, soBeginning), -1); // the system refuses a negative offset
  }
  {
    TFileStream fs(name, fmOpenReadWrite | fmShareExclusive);
    fs.Seek(0, soEnd);
    fs.WriteBuffer("Z", 1);
  }
  EXPECT_EQ(ReadFileText(name), std::string("0123\0\0Z", 7));
  {
    // Opening for writing does not empty the file: AB replaces the first two bytes and the rest
    // stays.
    TFileStream fs(name, fmOpenWrite);
    char c;
    EXPECT_EQ(fs.Read(&c, 1), 0); // write-only
    fs.WriteBuffer("AB", 2);
  }
  EXPECT_EQ(ReadFileText(name), std::string("AB23\0\0Z", 7));
}

TEST_F(StreamsFiles, FileStreamOpenFailuresNameTheFileAndReason) {
  struct Case {
    std::string name;
    uint16_t mode;
    std::string prefix;
    std::string reason;
  } cases[] = {
      {Path("missing.bin"), fmOpenRead, "Cannot open file \"", "No such file or directory"},
      {Path("no/such/dir/x.bin"), fmCreate, "Cannot create file \"", "No such file or directory"},
      {dir.Path(), fmOpenRead, "Cannot open file \"", "Is a directory"},
      {Path("bad-mode"), uint16_t(0x0003), "Cannot open file \"", "Invalid argument"},
      {Path("bad-share"), uint16_t(0x0050), "Cannot open file \"", "Invalid argument"},
  };
  // The two bad modes name files that do not exist, so "Invalid argument" shows that the mode is
  // refused before the file is looked for. The folder needs a check as well, since Linux lets a
  // folder be opened for reading.
  for (const auto& c : cases) {
    try {
      TFileStream fs(c.name, c.mode);
      ADD_FAILURE() << "opened " << c.name;
    } catch (const EIEException& e) {
      const std::string msg = e.what();
      // Searching backwards from position 0 can match only at the start, so this tests the
      // message's beginning.
      EXPECT_EQ(msg.rfind(c.prefix + c.name + "\". ", 0), 0u) << msg;
      EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    }
  }
}

TEST_F(StreamsFiles, Utf8NamesAndMemoryStreamFiles) {
  const std::string name = Path("bild-\xC3\xA4\xE2\x82\xAC.bin"); // "bild-ä€.bin"
  TMemoryStream ms;
  ms.WriteBuffer("payload", 7);
  ms.SaveToFile(name);
  // Going through u8string makes the path take the bytes as UTF-8, whatever the locale.
  EXPECT_TRUE(fs::exists(fs::path(std::u8string(name.begin(), name.end()))));
  TMemoryStream back;
  // Longer than the file's 7 bytes, so any of it left behind would show in the size.
  back.WriteBuffer("old content that goes", 21);
  back.LoadFromFile(name);
  EXPECT_EQ(back.Position(), 0);
  ASSERT_EQ(back.Size(), 7);
  EXPECT_EQ(std::string(static_cast<char*>(back.Memory()), 7), "payload");
  EXPECT_THROW(back.LoadFromFile(Path("missing")), EIEException);
  // The load that failed has not touched the content loaded before.
  EXPECT_EQ(back.Size(), 7);
}

} // namespace
