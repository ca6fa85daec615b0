/*
 * Checks that TIEVCLStreamProvider turns calls on a TStream into status codes, with results handed
 * back through reference arguments. A memory stream serves the working paths, and a stream that
 * throws from every operation serves the failing ones. Provider and stream share one position, so
 * within a test each call starts where the last one ended and the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/stream_provider.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// A stream whose every operation fails, as a broken file would.
class TBrokenStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { throw EIEException("Stream read error"); }
  int64_t Write(const void*, int64_t) override { throw EIEException("Stream write error"); }
  int64_t Seek(int64_t, TSeekOrigin) override { throw EIEException("seek failed"); }
};

} // namespace

TEST(StreamProvider, ReadsSeeksAndTellsThroughTheStream) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetPosition(0);
  TIEVCLStreamProvider p(&s);
  int64_t v = -1;
  EXPECT_EQ(p.size(v), IE_SAFECALL_OK);
  EXPECT_EQ(v, 6);
  char buf[8] = {};
  EXPECT_EQ(p.silent_read(buf, 4, v), IE_SAFECALL_OK);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(p.tell(v), IE_SAFECALL_OK);
  EXPECT_EQ(v, 4);
  // Origins 0, 1 and 2; any other leaves the position.
  struct Case {
    int64_t offset;
    int32_t origin;
    int64_t expect;
  };
  // The cases run in order on one position: 1 from the start gives 1, 2 further gives 3, and 1
  // back from the end of 6 gives 5. Origins 3 and -1 then report success and stay at 5.
  for (const Case& c : {Case{1, 0, 1}, Case{2, 1, 3}, Case{-1, 2, 5}, Case{0, 3, 5}, Case{0, -1, 5}}) {
    EXPECT_EQ(p.seek(c.offset, c.origin), IE_SAFECALL_OK);
    EXPECT_EQ(s.Position(), c.expect) << c.origin;
  }
  int32_t ch = 0;
  // Reading the byte at 5 moves the position to 6, the size, so eof answers -1 next.
  EXPECT_EQ(p.silent_getc(ch), IE_SAFECALL_OK);
  EXPECT_EQ(ch, 'f');
  int32_t e = 0;
  EXPECT_EQ(p.eof(e), IE_SAFECALL_OK);
  EXPECT_EQ(e, -1);
  // Reading at the end is no failure: the code is still OK and the character is -1.
  EXPECT_EQ(p.silent_getc(ch), IE_SAFECALL_OK);
  EXPECT_EQ(ch, -1);
  p.seek(0, 0);
  EXPECT_EQ(p.eof(e), IE_SAFECALL_OK);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(p.silent_read(buf, 0, v), IE_SAFECALL_OK);
  EXPECT_EQ(v, 0);
}

TEST(StreamProvider, WritesThroughTheStream) {
  TMemoryStream s;
  TIEVCLStreamProvider p(&s);
  int64_t v = 0;
  EXPECT_EQ(p.silent_write("xyz", 3, v), IE_SAFECALL_OK);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(s.Size(), 3);
  // A negative count succeeds and writes nothing.
  EXPECT_EQ(p.silent_write("xyz", -5, v), IE_SAFECALL_OK);
  EXPECT_EQ(v, 0);
}

TEST(StreamProvider, EmptyStreamIsAtItsEnd) {
  TMemoryStream s;
  TIEVCLStreamProvider p(&s);
  int32_t e = 0;
  EXPECT_EQ(p.eof(e), IE_SAFECALL_OK);
  EXPECT_EQ(e, -1);
}

TEST(StreamProvider, FailuresBecomeTheFailureCode) {
  TBrokenStream s;
  TIEVCLStreamProvider p(&s);
  // The outputs start at 7 so that the 0 and -1 expected below prove a failing call overwrites
  // them.
  int64_t v = 7;
  char buf[4];
  int32_t c = 7;
  EXPECT_EQ(p.size(v), IE_SAFECALL_FAIL);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(p.seek(1, 0), IE_SAFECALL_FAIL);
  EXPECT_EQ(p.tell(v), IE_SAFECALL_FAIL);
  EXPECT_EQ(p.silent_read(buf, 4, v), IE_SAFECALL_FAIL);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(p.silent_write(buf, 4, v), IE_SAFECALL_FAIL);
  EXPECT_EQ(p.silent_getc(c), IE_SAFECALL_FAIL);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(p.eof(c), IE_SAFECALL_FAIL);
  // Through the engine's own interface as well.
  TZURidezoCustomStreamProvider& engineSide = p;
  EXPECT_EQ(engineSide.size(v), IE_SAFECALL_FAIL);
}
