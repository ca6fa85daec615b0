#include "codecs/metafile_content.h"

#include <cstdint>

#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "io/stream_position_guard.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;

// Reads exactly Count bytes at the position; false when fewer are there.
bool ReadAll(TStream* Stream, uint8_t* Buffer, int64_t Count) {
  return Stream->Read(Buffer, Count) == Count;
}

// Runs Test with the stream's position put back afterwards, also when it raises.
template <typename F>
bool Keeping(TStream* Stream, F Test) {
  TIEStreamPositionGuard keep(Stream);
  return Test(keep.Start());
}

} // namespace

bool TryWMFStream(TStream* Stream) {
  return Keeping(Stream, [&](int64_t At) {
    uint8_t b[4];
    if (!ReadAll(Stream, b, 4)) return false;
    if (IEGetLE32(b) == kPlaceableKey) {
      Stream->SetPosition(At + 22);
    } else {
      Stream->SetPosition(At);
    }
    uint8_t h[18];
    if (!ReadAll(Stream, h, 18)) return false;
    return IEGetLE16(h) == 1 && IEGetLE16(h + 2) == 9 && IEGetLE16(h + 16) == 0;
  });
}

bool TryEMFStream(TStream* Stream) {
  return Keeping(Stream, [&](int64_t) {
    uint8_t h[108];
    if (!ReadAll(Stream, h, 108)) return false;
    return IEGetLE32(h) == 1 && IEGetLE32(h + 40) == kEmfSignature;
  });
}
