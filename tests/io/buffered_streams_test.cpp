/*
 * Checks the buffered wrappers around a stream, the zlib inflater and two small output helpers.
 * The stream tests wrap a memory stream that counts the calls it receives, so they can tell
 * served-from-buffer from passed-on as well as right bytes from wrong. Source bytes repeat their
 * own position modulo 256, which makes a value read back say where it came from. The inflate tests
 * compress data with zlib itself and look at the result's size, content and growth for whole, cut,
 * oversized and damaged input.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "io/buffered_streams.h"
#include "platform/rtl/streams.h"

namespace {

// A memory stream that counts the reads and the writes its wrapper passes on.
class TCountingStream : public TMemoryStream {
public:
  int64_t Read(void* b, int64_t c) override {
    ++Reads;
    return TMemoryStream::Read(b, c);
  }
  // Keeps the size asked for in each call, so a test sees how the bytes were grouped and not just
  // how many arrived.
  int64_t Write(const void* b, int64_t c) override {
    Writes.push_back(c);
    return TMemoryStream::Write(b, c);
  }
  int Reads = 0;
  std::vector<int64_t> Writes;
};

// Fills s with n bytes counting up from 0 and wrapping after 255, then forgets the writes this
// took and rewinds. Reads is not reset, so tests compare it with a value they noted earlier.
void FillCounting(TCountingStream& s, int n) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  std::iota(bytes.begin(), bytes.end(), uint8_t(0));
  s.WriteBuffer(bytes.data(), n);
  s.Writes.clear();
  s.SetPosition(0);
}

// compressBound gives the worst-case size for the buffer; compress then sets n to the size really
// used, and the vector is cut to it.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& in) {
  uLongf n = compressBound(uLong(in.size()));
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress(out.data(), &n, in.data(), uLong(in.size())), Z_OK);
  out.resize(n);
  return out;
}

// The shifted term changes every 32 bytes, so the sequence doesn't simply repeat after 256.
// Position 100 gives 700 ^ 3 = 703, stored as 191.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = uint8_t((i * 7) ^ (i >> 5));
  return v;
}

} // namespace

TEST(BufferedReadStream, RelativePositionsStartAtTheWrappedPosition) {
  TCountingStream src;
  FillCounting(src, 300);
  src.SetPosition(100);
  TIEBufferedReadStream r(&src, 64, true);
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(r.Size(), 200);
  uint8_t b = 0;
  EXPECT_EQ(r.Seek(0, soBeginning), 0);
  ASSERT_EQ(r.Read(&b, 1), 1);
  EXPECT_EQ(b, 100);
  EXPECT_EQ(r.Seek(50, soBeginning), 50);
  ASSERT_EQ(r.Read(&b, 1), 1);
  EXPECT_EQ(b, 150);
  // Nothing lies before the wrapper's own start.
  EXPECT_EQ(r.Seek(-30, soBeginning), 0);
  ASSERT_EQ(r.Read(&b, 1), 1);
  EXPECT_EQ(b, 100);
}

TEST(BufferedReadStream, SeekFromTheEndIgnoresTheSign) {
  TCountingStream src;
  FillCounting(src, 100);
  for (bool relative : {false, true}) {
    src.SetPosition(0);
    TIEBufferedReadStream r(&src, 16, relative);
    EXPECT_EQ(r.Seek(-10, soEnd), 90);
    EXPECT_EQ(r.Seek(10, soEnd), 90);
    // INT64_MIN has no positive counterpart in 64 bits, so dropping its sign needs care; the
    // distance exceeds the size and the seek stops at 0.
    EXPECT_EQ(r.Seek(INT64_MIN, soEnd), 0);
    EXPECT_FALSE(r.OverPosition());
    // Past the end the position stops at the size, 100, and OverPosition tells that the target lay
    // beyond it.
    EXPECT_EQ(r.Seek(INT64_MAX, soCurrent), 100);
    EXPECT_TRUE(r.OverPosition());
  }
}

TEST(BufferedReadStream, ShortReadSetsOverPositionUntilTheNextSeek) {
  TCountingStream src;
  FillCounting(src, 50);
  TIEBufferedReadStream r(&src, 16);
  r.Seek(45, soBeginning);
  uint8_t buf[20] = {};
  // From 45 only five of the twenty bytes asked for exist, 45 to 49.
  EXPECT_EQ(r.Read(buf, 20), 5);
  EXPECT_EQ(buf[0], 45);
  EXPECT_EQ(buf[4], 49);
  EXPECT_TRUE(r.OverPosition());
  // Even a seek that moves nowhere clears the flag, and so does the empty read below.
  EXPECT_EQ(r.Seek(0, soCurrent), 50);
  EXPECT_FALSE(r.OverPosition());
  EXPECT_EQ(r.Read(buf, 1), 0);
  EXPECT_TRUE(r.OverPosition());
  EXPECT_EQ(r.Read(buf, 0), 0);
  EXPECT_FALSE(r.OverPosition());
}

TEST(BufferedReadStream, ReadsAcrossRefillsMatchTheSource) {
  TCountingStream src;
  FillCounting(src, 1000);
  // 0 means no buffer to speak of, 7 is smaller than the 37-byte reads, and 4096 holds the whole
  // source at once.
  for (int32_t bufSize : {0, 1, 7, 64, 4096}) {
    src.SetPosition(0);
    TIEBufferedReadStream r(&src, bufSize);
    std::vector<uint8_t> got;
    uint8_t chunk[37];
    int64_t n;
    int step = 0;
    // Alternate one-byte reads with larger ones so both paths are walked.
    while ((n = r.Read(chunk, (step++ % 2) ? 37 : 1)) > 0)
      got.insert(got.end(), chunk, chunk + n);
    ASSERT_EQ(got.size(), 1000u) << "buffer " << bufSize;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], uint8_t(i)) << "buffer " << bufSize;
  }
}

TEST(BufferedReadStream, ALargeReadGoesToTheSourceOnceAndLaterReadsStayRight) {
  for (bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    TCountingStream src;
    FillCounting(src, 1000);
    src.SetPosition(100);
    TIEBufferedReadStream r(&src, 64, relative);
    const int64_t origin = relative ? 100 : 0;  // the source's position that r calls 0
    uint8_t b = 0;
    ASSERT_EQ(r.Read(&b, 1), 1);
    EXPECT_EQ(b, uint8_t(100));
    // The buffer's 63 bytes left come from it; the remaining 737 in a single read of the source.
    std::vector<uint8_t> big(800);
    const int before = src.Reads;
    ASSERT_EQ(r.Read(big.data(), 800), 800);
    EXPECT_EQ(src.Reads, before + 1);
    for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i], uint8_t(101 + i)) << i;
    // One byte and then 800 were read from source position 100, which makes 901, or 801 as a
    // relative wrapper counts.
    EXPECT_EQ(r.Position(), 901 - origin);
    // Small reads and seeks afterwards, behind and ahead, read what is there.
    for (int64_t at : {int64_t(950), int64_t(120), int64_t(901), int64_t(999)}) {
      // The targets are source positions, turned into the wrapper's own by taking off origin. The
      // last one, 999, is the final byte, so the read after the loop must find nothing.
      r.Seek(at - origin, soBeginning);
      ASSERT_EQ(r.Read(&b, 1), 1) << at;
      EXPECT_EQ(b, uint8_t(at)) << at;
    }
    EXPECT_EQ(r.Read(&b, 1), 0);
  }
}

TEST(BufferedReadStream, SeeksInsideTheBufferRefillNothing) {
  TCountingStream src;
  FillCounting(src, 1000);
  src.SetPosition(200);
  TIEBufferedReadStream r(&src, 100);
  // The constructor has already filled the buffer with bytes 200 to 299, so the seeks to 250 and
  // 299 cost no further read.
  const int afterCreate = src.Reads;
  uint8_t b = 0;
  r.Seek(250, soBeginning);
  r.Read(&b, 1);
  r.Seek(299, soBeginning);
  r.Read(&b, 1);
  EXPECT_EQ(b, uint8_t(299));
  EXPECT_EQ(src.Reads, afterCreate);
  // Just behind the buffer: refilled from the target.
  r.Seek(199, soBeginning);
  EXPECT_EQ(src.Reads, afterCreate + 1);
  r.Read(&b, 1);
  EXPECT_EQ(b, uint8_t(199));
  r.Read(&b, 1);
  EXPECT_EQ(b, uint8_t(200));
  // The refill began at 199, so byte 200 comes from the buffer too.
  EXPECT_EQ(src.Reads, afterCreate + 1);
}

TEST(BufferedReadStream, DestructionLeavesTheSourceAtTheLogicalPosition) {
  TCountingStream src;
  FillCounting(src, 500);
  src.SetPosition(10);
  {
    TIEBufferedReadStream r(&src, 128, true);
    uint8_t buf[33];
    r.Read(buf, 33);
    EXPECT_NE(src.Position(), 43); // the buffer read ahead
  }
  // 10 + 33 = 43: the destructor moves the source back from where reading ahead had left it, so
  // its owner can go on from the first unread byte. The source must therefore outlive the wrapper.
  EXPECT_EQ(src.Position(), 43);
}

TEST(BufferedReadStream, WritingRaises) {
  TMemoryStream src;
  TIEBufferedReadStream r(&src, 16);
  const uint8_t b = 1;
  try {
    r.Write(&b, 1);
    // Reached only if Write did not throw.
    FAIL();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "TIEBufferedReadStream cannot write!");
  }
}

TEST(BufferedWriteStream, GathersWritesIntoBlocks) {
  TCountingStream dst;
  {
    TIEBufferedWriteStream w(&dst, 4);
    const uint8_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    EXPECT_EQ(w.Write(a, 3), 3);
    EXPECT_TRUE(dst.Writes.empty());
    // The second write tops up the three held bytes to a full block of four, which goes out; the
    // two bytes left over wait for the destructor.
    EXPECT_EQ(w.Write(b, 3), 3);
    ASSERT_EQ(dst.Writes.size(), 1u);
    EXPECT_EQ(dst.Writes[0], 4);
    EXPECT_EQ(w.Write(a, 0), 0);
  }
  ASSERT_EQ(dst.Writes.size(), 2u);
  EXPECT_EQ(dst.Writes[1], 2);
  ASSERT_EQ(dst.Size(), 6);
  const uint8_t* m = static_cast<const uint8_t*>(dst.Memory());
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(m[i], i + 1);
}

TEST(BufferedWriteStream, SeekFlushesAndAnswersTheDestination) {
  TMemoryStream dst;
  TIEBufferedWriteStream w(&dst, 64);
  w.Write("abcde", 5);
  // Asking for the position flushes first, which is why the destination already has all five bytes
  // on the next line.
  EXPECT_EQ(w.Position(), 5);
  EXPECT_EQ(dst.Size(), 5);
  EXPECT_EQ(w.Seek(1, soBeginning), 1);
  // Overwrites the b at position 1 and stays in the buffer until Flush.
  w.Write("X", 1);
  w.Flush();
  EXPECT_EQ(std::string(static_cast<const char*>(dst.Memory()), 5), "aXcde");
  char c;
  EXPECT_THROW(w.Read(&c, 1), EIEException);
}

TEST(BufferedWriteStream, ShortDestinationWriteIsReported) {
  // A destination that takes nothing: the lost bytes must not pass silently.
  uint8_t block[4] = {};
  class TFull : public TMemoryStream {
  public:
    int64_t Write(const void*, int64_t) override { return 0; }
  } dst;
  TIEBufferedWriteStream w(&dst, 8);
  // Four bytes fit in the buffer of eight, so the loss can't show before Flush. With a buffer size
  // of 0 below, the write goes straight through and throws by itself.
  w.Write(block, 4);
  EXPECT_THROW(w.Flush(), EIEException);
  TIEBufferedWriteStream direct(&dst, 0);
  EXPECT_THROW(direct.Write(block, 4), EIEException);
}

TEST(InflateBuffer, RoundTripsAndGrowsInSteps) {
  // Sizes round up to a multiple of 256, with 256 as the least.
  EXPECT_EQ(IEInflateGrowthStep(10), 256);
  EXPECT_EQ(IEInflateGrowthStep(256), 256);
  EXPECT_EQ(IEInflateGrowthStep(257), 512);
  const std::vector<uint8_t> original = Pattern(100000);
  const std::vector<uint8_t> z = Compress(original);
  // The estimate is a hint for the first allocation: none, far too small, exact or too large, it
  // must not change the result.
  for (int32_t estimate : {0, 1, 1000, 100000, 300000}) {
    std::vector<uint8_t> out;
    EXPECT_EQ(IEInflateBuffer(z.data(), int32_t(z.size()), out, estimate), int64_t(original.size()));
    EXPECT_EQ(out, original) << "estimate " << estimate;
  }
}

TEST(InflateBuffer, TinyInputGrowsFromOneStep) {
  // Ten bytes of input that expand to far more than one 256-byte step.
  const std::vector<uint8_t> original(5000, 'a');
  const std::vector<uint8_t> z = Compress(original);
  ASSERT_LT(z.size(), 256u);
  std::vector<uint8_t> out;
  EXPECT_EQ(IEInflateBuffer(z.data(), int32_t(z.size()), out), 5000);
  EXPECT_EQ(out, original);
}

TEST(InflateBuffer, TruncatedInputKeepsWhatWasDecoded) {
  const std::vector<uint8_t> original = Pattern(50000);
  const std::vector<uint8_t> z = Compress(original);
  std::vector<uint8_t> out;
  const int64_t n = IEInflateBuffer(z.data(), int32_t(z.size() / 2), out);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 50000);
  // A cut stream is no error: the output is trimmed to the n bytes decoded, which match the start
  // of the original.
  ASSERT_EQ(out.size(), size_t(n));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));
  // Empty input gives 0 and also clears what the previous call left in out.
  EXPECT_EQ(IEInflateBuffer(nullptr, 0, out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(InflateBuffer, OutputNeverPassesTheLimit) {
  // A small input that would expand to 64 MB.
  const std::vector<uint8_t> bomb = Compress(std::vector<uint8_t>(64 << 20, 0));
  std::vector<uint8_t> out;
  EXPECT_EQ(IEInflateBuffer(bomb.data(), int32_t(bomb.size()), out, 0, 100000), 100000);
  EXPECT_EQ(out.size(), 100000u);
  // Capacity is checked as well as size, since growth in steps could otherwise reserve memory
  // beyond the limit.
  EXPECT_EQ(out.capacity(), 100000u);
}

TEST(InflateBuffer, CorruptDataRaisesAndFreesTheOutput) {
  const std::vector<uint8_t> good = Compress(Pattern(20000));
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> flipped = good;
  // Damages the middle and leaves the header intact, so decoding starts normally and fails on the
  // way.
  flipped[good.size() / 2] ^= 0xFF;
  flipped[good.size() / 2 + 1] ^= 0x55;
  std::vector<uint8_t> badHeader = good;
  badHeader[0] = 0x00;
  // 0x78BB is 31 * 997, so the zlib header check passes, and bit 0x20 of the second byte asks for
  // a preset dictionary, named by the four bytes after it.
  std::vector<uint8_t> dictionary = {0x78, 0xBB, 0, 0, 0, 1}; // FDICT set
  const Case cases[] = {{"not zlib", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
                        {"bad header", badHeader},
                        {"needs dictionary", dictionary},
                        {"damaged body", flipped}};
  for (const Case& c : cases) {
    // Starts with ten bytes in it, so finding it empty proves that the failing call cleared it.
    std::vector<uint8_t> out(10, 1);
    EXPECT_THROW(IEInflateBuffer(c.data.data(), int32_t(c.data.size()), out), EZDecompressionError) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

TEST(StreamOutputHelpers, WriteLineAndByte) {
  TMemoryStream s;
  IEWriteAnsiLineToStream(&s, "abc");
  IEWriteAnsiLineToStream(&s, "");
  IEWriteByteToStream(&s, 0xFE);
  // "abc" with CR LF takes five bytes, the empty line two and the single byte one.
  ASSERT_EQ(s.Size(), 8);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 8), std::string("abc\r\n\r\n\xFE", 8));
}
