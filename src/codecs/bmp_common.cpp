// Helpers of the BMP family shared by the BMP and icon codecs: zero-filled reads and the size
// gate before allocation (the bit-field masks are core/channel_scale.h).
#include <algorithm>
#include <cstring>

#include "codecs/bmp_format.h"
#include "core/checked_math.h"
#include "core/settings.h"
#include "platform/rtl/streams.h"

int64_t IEBMPReadZeroFilled(TStream* Stream, void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t got = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  // A stream may hand out fewer bytes than asked before its end: keep asking until it gives none.
  while (got < Count) {
    const int64_t n = Stream->Read(p + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < Count) std::memset(p + got, 0, size_t(Count - got));
  return got;
}

bool IEBMPSizeAllowed(int64_t Width, int64_t Height, int64_t RowBytes, int64_t BytesAvailable,
                      bool Compressed) {
  if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX) return false;
  int64_t pixels = 0, dataBytes = 0;
  if (!IETryMul(Width, Height, pixels) || !IETryMul(RowBytes, Height, dataBytes)) return false;
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (limit > 0 && pixels > limit) return false;
  // Up to this size a short file is simply truncated; beyond it the data must back the claim.
  if (pixels <= IEBMP_SMALL_IMAGE_PIXELS) return true;
  const int64_t avail = std::max<int64_t>(BytesAvailable, 0);
  if (Compressed) return pixels / IEBMP_MAX_RLE_PIXELS_PER_BYTE <= avail;
  return dataBytes / IEBMP_MAX_TRUNCATION <= avail;
}
