/*
 * Drops stream bytes in pieces of at most 16: 40 bytes go as 16, 16 and 8, and a Count below 1
 * reads nothing.
 */
#include "layers/kind_record.h"

#include "platform/rtl/streams.h"

void IELayerSkip(TStream* Stream, int64_t Count) {
  uint8_t b[16];
  while (Count > 0) {
    const int64_t n = Count < 16 ? Count : 16;
    Stream->ReadBuffer(b, n);
    Count -= n;
  }
}
