#pragma once
// The format sniffers' promise: whatever a test reads, and however it ends (an answer or an
// exception), the stream is back where it was.
#include <cstdint>

#include "platform/rtl/streams.h"

class TIEStreamPositionGuard {
public:
  // Notes the stream's position (nothing for a null stream). A stream whose position cannot be
  // read raises here, before anything was moved.
  explicit TIEStreamPositionGuard(TStream* Stream) : fStream(Stream), fAt(Stream ? Stream->Position() : 0) {}
  // Sets the position back; a stream that refuses is left as it is (a destructor cannot raise).
  ~TIEStreamPositionGuard() {
    if (!fStream) return;
    try {
      fStream->SetPosition(fAt);
    } catch (...) {
    }
  }
  TIEStreamPositionGuard(const TIEStreamPositionGuard&) = delete;
  TIEStreamPositionGuard& operator=(const TIEStreamPositionGuard&) = delete;

  // The position noted at the start.
  int64_t Start() const { return fAt; }

private:
  TStream* fStream;
  int64_t fAt;
};
