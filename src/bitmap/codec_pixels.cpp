// Row-level pixel helpers: bit runs, inversion, red/blue exchange and row repacking. Every loop
// here runs over whole rows with plain indexing so the compiler can vectorise it.
#include "bitmap/codec_pixels.h"
#include "bitmap/quantizer.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/errors.h"

// Works on raw rows in three groups: bit runs copied between arbitrary bit positions, red and blue
// exchanged in place or during a copy, and one row repacked to another depth. A bit copy reads its
// source through a shifting view and merges each result byte with the bits the destination must
// keep. Repacking enters through one function that checks the palette, hands the row to the
// routine for its source depth, and returns a length worked out apart from the conversion. The
// constant mask tables are the only data the groups share.
const uint8_t IEBitMask1[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// Indexed by a bit count of 0 to 7; a count of 8 has no entry, so callers must treat a whole byte
// separately.
const uint8_t IELeadingBitsMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
const uint8_t IETrailingBitsMask[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};
const uint8_t IEShiftedFFMask[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};

// ---- Bit runs ----

namespace {

// The source as a stream of bytes that starts at a bit position: byte k holds source bits
// Pos + 8k .. Pos + 8k + 7. Bytes past the readable length read as 0.
class TShiftedSource {
public:
  TShiftedSource(const uint8_t* Src, int64_t Avail, int Shift) : fSrc(Src), fAvail(Avail), fShift(Shift) {}
  uint8_t operator()(int64_t k) const {
    // The copy loop asks for byte -1 when its first destination byte starts mid-byte. The zeros
    // returned fall on bits that the loop's keep mask discards.
    if (k < 0) return 0;
    if (fShift == 0) return raw(k);
    // With a shift of 3, the low five bits of byte k move to the top and the high three bits of
    // byte k + 1 fill the bottom; the cast drops what was shifted out.
    return static_cast<uint8_t>((raw(k) << fShift) | (raw(k + 1) >> (8 - fShift)));
  }

private:
  uint32_t raw(int64_t i) const { return i < fAvail ? fSrc[i] : 0u; }
  const uint8_t* fSrc;
  int64_t fAvail;
  int fShift;
};

} // namespace

void _IECopyBits(void* Dst, const void* Src, int32_t DstBitPos, int32_t SrcLen, int32_t Count,
                 int32_t SrcBitPos) {
  if (Count < 1 || DstBitPos < 0 || SrcBitPos < 0) return;
  uint8_t* d = static_cast<uint8_t*>(Dst) + (DstBitPos >> 3);
  const uint8_t* s = static_cast<const uint8_t*>(Src) + (SrcBitPos >> 3);
  // A start position past the end of the source gives 0 here rather than a negative length, so the
  // whole run reads as zeros.
  const int64_t avail = std::max<int64_t>(0, int64_t(SrcLen) - (SrcBitPos >> 3));
  const int sOff = SrcBitPos & 7;
  const int dOff = DstBitPos & 7;

  // Whole bytes on both sides need no masks. memmove allows the buffers to overlap here; the
  // general loop below makes no such allowance, since it reads later source bytes after writing
  // earlier destination bytes.
  if (sOff == 0 && dOff == 0 && (Count & 7) == 0) {
    const int64_t n = Count >> 3;
    const int64_t copied = std::min(n, avail);
    if (copied > 0) std::memmove(d, s, static_cast<size_t>(copied));
    if (n > copied) std::memset(d + copied, 0, static_cast<size_t>(n - copied));
    return;
  }

  const TShiftedSource src(s, avail, sOff);
  // Widened to 64 bits because offset plus Count can pass the 32-bit limit.
  const int64_t endBit = int64_t(dOff) + Count; // bit after the run, relative to d
  const int64_t nDst = (endBit + 7) >> 3;
  const int tail = static_cast<int>(endBit & 7);
  // Bits of the first and last destination byte that lie outside the run and must stay.
  uint8_t keepFirst = IELeadingBitsMask[dOff];
  // A tail of 0 means the run ends on a byte boundary and nothing after it needs keeping; it would
  // also index the table at 8, past its end.
  uint8_t keepLast = tail ? IETrailingBitsMask[8 - tail] : 0;
  // A run inside one byte must keep bits on both sides. Four bits at offset 3 give endBit 7, so
  // 0xE0 and 0x01 combine to 0xE1 and only bits 3 to 6 change.
  if (nDst == 1) keepFirst = keepLast = static_cast<uint8_t>(keepFirst | keepLast);

  for (int64_t j = 0; j < nDst; ++j) {
    // Each destination byte straddles two source bytes when dOff is not 0: the end of the previous
    // one supplies the top dOff bits, the current one the rest.
    uint8_t v = dOff == 0 ? src(j) : static_cast<uint8_t>((src(j - 1) << (8 - dOff)) | (src(j) >> dOff));
    uint8_t keep = 0;
    if (j == 0) keep = keepFirst;
    if (j == nDst - 1) keep = static_cast<uint8_t>(keep | keepLast);
    d[j] = static_cast<uint8_t>((d[j] & keep) | (v & ~keep));
  }
}

void _IECopyBitsByBit(void* Dst, const void* Src, int32_t DstBitPos, int32_t /*Unused*/, int32_t Count,
                      int32_t SrcBitPos) {
  if (Count < 1 || DstBitPos < 0 || SrcBitPos < 0) return;
  // The 64-bit counter keeps position plus i from overflowing. With no source length to check, the
  // caller must supply a source that covers the whole run.
  for (int64_t i = 0; i < Count; ++i)
    _IESetBit(Dst, DstBitPos + i, _IEGetBit(Src, SrcBitPos + i));
}

void _IEInvertBuffer(void* Buffer, int64_t Count) {
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (int64_t i = 0; i < Count; ++i)
    p[i] = static_cast<uint8_t>(~p[i]);
}

// ---- Red/blue exchange ----

void _IECopySwapRB24(void* Dst, const void* Src, int64_t Count) {
  // The restrict qualifiers promise the compiler that the buffers are disjoint; use the in-place
  // form for a single buffer.
  uint8_t* __restrict d = static_cast<uint8_t*>(Dst);
  const uint8_t* __restrict s = static_cast<const uint8_t*>(Src);
  for (int64_t i = 0; i < Count; ++i) {
    d[3 * i] = s[3 * i + 2];
    d[3 * i + 1] = s[3 * i + 1];
    d[3 * i + 2] = s[3 * i];
  }
}

void _IESwapRB24(void* Buffer, int64_t Count) {
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (int64_t i = 0; i < Count; ++i) {
    const uint8_t t = p[3 * i];
    p[3 * i] = p[3 * i + 2];
    p[3 * i + 2] = t;
  }
}

void _IESwapRedBlue24(void* Buffer, int64_t Count) {
  _IESwapRB24(Buffer, Count);
}

void _IESwapRB48(void* Buffer, int64_t Count) {
  // Words are moved as bytes: the buffer of a codec need not be 2-byte aligned.
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (int64_t i = 0; i < Count; ++i) {
    uint8_t* px = p + 6 * i;
    // Both bytes of the first word are saved before being overwritten. Byte order within each word
    // is kept, and the middle word stays as it is.
    const uint8_t t0 = px[0], t1 = px[1];
    px[0] = px[4];
    px[1] = px[5];
    px[4] = t0;
    px[5] = t1;
  }
}

// ---- Row repacking ----

namespace {

inline int32_t DestRowBytes(int32_t Width, int32_t DstBitCount) {
  switch (DstBitCount) {
  case 1:
    return (Width + 7) / 8;
  case 4:
    return (Width + 1) / 2;
  case 8:
    return Width;
  case 24:
    return 3 * Width;
  default:
    return 0;
  }
}

// Even pixels sit in the high nibble, odd ones in the low nibble.
inline uint8_t Nibble(const uint8_t* Src, int32_t x) {
  return (x & 1) ? (Src[x >> 1] & 0x0F) : (Src[x >> 1] >> 4);
}

inline void OrNibble(uint8_t* Dst, int32_t x, uint32_t v) {
  Dst[x >> 1] = static_cast<uint8_t>(Dst[x >> 1] | ((x & 1) ? (v & 0x0F) : ((v & 0x0F) << 4)));
}

int32_t QuantizerIndex(TIEQuantizer* Quantizer, const TRGB& Color) {
  // The nearest palette entry: a colour the palette lacks must still give a valid index.
  if (!Quantizer) throw EIEException("Repacking to a palette needs a quantiser");
  return Quantizer->GetNearestRGBIndex(Color);
}

void From1(const uint8_t* s, uint8_t* d, const TRGB* Palette, int32_t w, int32_t DstBitCount) {
  switch (DstBitCount) {
  case 1:
    // Copies whole bytes, so the unused bits after the last pixel come along too: 10 pixels copy 2
    // bytes.
    std::memcpy(d, s, static_cast<size_t>((w + 7) / 8));
    break;
  case 4:
    for (int32_t x = 0; x < w; ++x)
      OrNibble(d, x, _IEGetBit(s, x) ? 1 : 0);
    break;
  case 8:
    for (int32_t x = 0; x < w; ++x)
      d[x] = _IEGetBit(s, x) ? 1 : 0;
    break;
  case 24: {
    // Writing through TRGB relies on it being exactly three bytes without padding, to match a row
    // of 3 x Width bytes.
    TRGB* o = reinterpret_cast<TRGB*>(d);
    for (int32_t x = 0; x < w; ++x)
      o[x] = Palette[_IEGetBit(s, x) ? 1 : 0];
    break;
  }
  }
}

void From4(const uint8_t* s, uint8_t* d, const TRGB* Palette, int32_t w, int32_t DstBitCount) {
  switch (DstBitCount) {
  case 4:
    std::memcpy(d, s, static_cast<size_t>((w + 1) / 2));
    break;
  case 8:
    for (int32_t x = 0; x < w; ++x)
      d[x] = Nibble(s, x);
    break;
  case 24: {
    TRGB* o = reinterpret_cast<TRGB*>(d);
    for (int32_t x = 0; x < w; ++x)
      o[x] = Palette[Nibble(s, x)];
    break;
  }
  }
}

void From8(const uint8_t* s, uint8_t* d, const TRGB* Palette, int32_t w, int32_t DstBitCount) {
  switch (DstBitCount) {
  case 1:
    // The loop only ORs bits in, so old contents must be cleared first.
    std::memset(d, 0, static_cast<size_t>((w + 7) / 8));
    // Pixel 10 lands in byte 1, shifted left by 5. Only the index's low bit counts, so index 2
    // becomes 0.
    for (int32_t x = 0; x < w; ++x)
      d[x >> 3] = static_cast<uint8_t>(d[x >> 3] | ((s[x] & 1) << (7 - (x & 7))));
    break;
  case 8:
    std::memcpy(d, s, static_cast<size_t>(w));
    break;
  case 24: {
    TRGB* o = reinterpret_cast<TRGB*>(d);
    for (int32_t x = 0; x < w; ++x)
      o[x] = Palette[s[x]];
    break;
  }
  }
}

void From24(const uint8_t* s, uint8_t* d, TIEQuantizer* Quantizer, int32_t w, int32_t DstBitCount) {
  const TRGB* px = reinterpret_cast<const TRGB*>(s);
  switch (DstBitCount) {
  case 4:
    // OrNibble keeps four bits, so an index of 17 would be stored as 1; the quantiser must return
    // indexes below 16.
    for (int32_t x = 0; x < w; ++x)
      OrNibble(d, x, static_cast<uint32_t>(QuantizerIndex(Quantizer, px[x])));
    break;
  case 8:
    for (int32_t x = 0; x < w; ++x)
      d[x] = static_cast<uint8_t>(QuantizerIndex(Quantizer, px[x]));
    break;
  case 24:
    std::memcpy(d, s, static_cast<size_t>(3 * w));
    break;
  }
}

// Drops the fourth byte of each pixel and keeps the order of the other three.
void From32(const uint8_t* s, uint8_t* d, int32_t w, int32_t DstBitCount) {
  if (DstBitCount != 24) return;
  for (int32_t x = 0; x < w; ++x) {
    d[3 * x] = s[4 * x];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + 2];
  }
}

} // namespace

int32_t _IEConvertRowBitDepth(const void* Src, void* Dst, uint16_t SrcBitCount, TIEQuantizer* Quantizer,
                              const TRGB* Palette, uint16_t Width, uint16_t DstBitCount) {
  const uint8_t* s = static_cast<const uint8_t*>(Src);
  uint8_t* d = static_cast<uint8_t*>(Dst);
  const int32_t w = Width;
  // Checked before any write, because the row routines index Palette without testing it. A zero
  // width passes, since no pixel is then looked up.
  if (DstBitCount == 24 && SrcBitCount <= 8 && !Palette && w > 0)
    throw EIEException("_IEConvertRowBitDepth: a palette is needed for indexed pixels");
  switch (SrcBitCount) {
  case 1:
    From1(s, d, Palette, w, DstBitCount);
    break;
  case 4:
    From4(s, d, Palette, w, DstBitCount);
    break;
  case 8:
    From8(s, d, Palette, w, DstBitCount);
    break;
  case 24:
    From24(s, d, Quantizer, w, DstBitCount);
    break;
  case 32:
    From32(s, d, w, DstBitCount);
    break;
  }
  // Depends only on width and destination depth, so a nonzero length does not prove that pixels
  // were written: 4 to 1 bit returns (Width + 7) / 8 with Dst unchanged.
  return DestRowBytes(w, DstBitCount);
}
