#pragma once
// A stream read through a 64 KB buffer, for decoders that take their data a byte or a packet at a
// time: never reads past Limit bytes from where it starts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"

class TIEBufferedSource {
public:
  explicit TIEBufferedSource(TStream* S, int64_t Limit = std::numeric_limits<int64_t>::max())
      : fStream(S), fLeft(Limit), fBuf(size_t(std::clamp<int64_t>(Limit, 1, 1 << 16))) {}
  // The buffered bytes not taken yet; refills when there are none. Empty at the end of the data.
  std::pair<const uint8_t*, const uint8_t*> Window() {
    if (fPos == fLen) Fill();
    return {fBuf.data() + fPos, fBuf.data() + fLen};
  }
  void Take(size_t N) { fPos += N; }
  // One byte; false at the end of the data.
  bool Byte(uint8_t& B) {
    if (fPos == fLen && !Fill()) return false;
    B = fBuf[fPos++];
    return true;
  }
  // Up to Count bytes; returns how many there were.
  int64_t Read(uint8_t* Dst, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
      if (fPos == fLen && !Fill()) break;
      const int64_t n = std::min<int64_t>(Count - done, int64_t(fLen - fPos));
      std::memcpy(Dst + done, fBuf.data() + fPos, size_t(n));
      fPos += size_t(n);
      done += n;
    }
    return done;
  }
  // Passes Count bytes; false when the data ended first.
  bool Skip(int64_t Count) {
    while (Count > 0) {
      if (fPos == fLen && !Fill()) return false;
      const int64_t n = std::min<int64_t>(Count, int64_t(fLen - fPos));
      fPos += size_t(n);
      Count -= n;
    }
    return true;
  }

private:
  bool Fill() {
    const int64_t want = std::min<int64_t>(fLeft, int64_t(fBuf.size()));
    const int64_t got = want > 0 ? fStream->Read(fBuf.data(), want) : 0;
    fPos = 0;
    fLen = got > 0 ? size_t(got) : 0;
    fLeft -= int64_t(fLen);
    return fLen > 0;
  }
  TStream* fStream;
  int64_t fLeft;
  std::vector<uint8_t> fBuf;
  size_t fPos = 0, fLen = 0;
};
