// Helpers of the BMP family shared by the BMP and icon codecs: zero-filled reads, resolution
// conversion, bit-field masks and the size gate before allocation.
#include <algorithm>
#include <cstring>

#include "codecs/bmp_format.h"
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

namespace {

// N / D rounded to nearest with halves to even, for N >= 0 and D > 0.
int64_t divRoundHalfEven(int64_t N, int64_t D) {
  const int64_t q = N / D, r = N % D;
  if (2 * r > D || (2 * r == D && (q & 1) != 0)) return q + 1;
  return q;
}

// Signed form: the magnitude rounds the same way on both sides of 0.
int32_t scaleRounded(int64_t Value, int64_t Num, int64_t Den) {
  const int64_t mag = divRoundHalfEven((Value < 0 ? -Value : Value) * Num, Den);
  const int64_t r = Value < 0 ? -mag : mag;
  return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t IEPixelsPerMetreToDpi(int32_t PixelsPerMetre) {
  // ppm / 100 * 2.54 = ppm * 254 / 10000.
  return scaleRounded(PixelsPerMetre, 254, 10000);
}

int32_t IEDpiToPixelsPerMetre(int32_t Dpi) {
  // dpi / 2.54 * 100 = dpi * 10000 / 254.
  return scaleRounded(Dpi, 10000, 254);
}

TIEMaskField IEMakeMaskField(uint32_t Mask) {
  TIEMaskField f;
  f.Mask = Mask;
  if (Mask == 0) return f;
  while (((Mask >> f.Shift) & 1u) == 0)
    ++f.Shift;
  while (f.Shift + f.Length < 32 && ((Mask >> (f.Shift + f.Length)) & 1u) != 0)
    ++f.Length;
  return f;
}

uint8_t IEExtractMaskField(uint32_t Pixel, const TIEMaskField& F) {
  if (F.Length == 0) return 0;
  uint32_t v = (Pixel & F.Mask) >> F.Shift;
  // Bits of a mask that is not one run lie above the run: they can only push the value up.
  v = F.Length >= 8 ? v >> (F.Length - 8) : v << (8 - F.Length);
  return uint8_t(std::min<uint32_t>(v, 255));
}

bool IEBMPSizeAllowed(int64_t Width, int64_t Height, int64_t DataBytes, int64_t BytesAvailable,
                      bool Compressed) {
  if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX) return false;
  const int64_t pixels = Width * Height;
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (limit > 0 && pixels > limit) return false;
  // Up to this size a short file is simply truncated; beyond it the data must back the claim.
  if (pixels <= IEBMP_SMALL_IMAGE_PIXELS) return true;
  const int64_t avail = std::max<int64_t>(BytesAvailable, 0);
  if (Compressed) return pixels / IEBMP_MAX_RLE_PIXELS_PER_BYTE <= avail;
  return DataBytes / IEBMP_MAX_TRUNCATION <= avail;
}
