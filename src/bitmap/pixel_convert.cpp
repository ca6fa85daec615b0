// CopyAndConvertFormat: the entry of the conversion matrix, the 1-bit expansion table and the
// 24-bit row reader.
#include "bitmap/pixel_convert.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/pixel_convert_rows.h"
#include "core/utility.h"
#include "platform/rtl/errors.h"

// ---- 1-bit expansion ----

namespace {

TIE1BitExpansionEntry gExpansion[256];
std::once_flag gExpansionOnce;

void FillExpansion() {
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t bit = 0; bit < 8; ++bit)
      std::memset(gExpansion[v] + bit * 3, ((v >> (7 - bit)) & 1) ? 255 : 0, 3);
}

} // namespace

void IEInitialize1BitExpansion() {
  std::call_once(gExpansionOnce, FillExpansion);
}

const TIE1BitExpansionEntry* IE1BitExpansionTable() {
  // Conversions may run before (or without) the library's initialisation, as in tests.
  IEInitialize1BitExpansion();
  return gExpansion;
}

void IEExpand1BitRowTo24(const uint8_t* Src, TRGB* Dst, int32_t Width) {
  if (Width <= 0) return;
  const TIE1BitExpansionEntry* table = IE1BitExpansionTable();
  auto* d = reinterpret_cast<uint8_t*>(Dst);
  const int32_t full = Width / 8;
  for (int32_t i = 0; i < full; ++i, d += 24)
    std::memcpy(d, table[Src[i]], 24);
  if (const int32_t rest = Width % 8) std::memcpy(d, table[Src[full]], size_t(rest) * 3);
}

// ---- 24-bit row reader ----

namespace {

template <class S> void GreyRowTo24(TIEBitmap* b, const S* s, TRGB* d, int32_t w, int32_t shift) {
  const int64_t b0 = IETrunc(b->BlackValue()), w0 = IETrunc(b->WhiteValue());
  if (w0 == b0) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t g = uint8_t(s[x] >> shift);
      d[x] = TRGB{g, g, g};
    }
    return;
  }
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t g = IEOwnWindowGrey(s[x], b0, w0);
    d[x] = TRGB{g, g, g};
  }
}

} // namespace

void* _IERowTo24Bit(TIEBitmap* Bitmap, int32_t Row, void* Buffer, bool Copy) {
  const int32_t w = Bitmap->Width();
  auto* d = static_cast<TRGB*>(Buffer);
  switch (Bitmap->PixelFormat()) {
  case ie1g:
    IEExpand1BitRowTo24(static_cast<const uint8_t*>(Bitmap->GetScanLine(Row)), d, w);
    break;
  case ie8p: {
    TRGB pal[256];
    IEReadPalette256(Bitmap, pal);
    const auto* s = static_cast<const uint8_t*>(Bitmap->GetScanLine(Row));
    for (int32_t x = 0; x < w; ++x)
      d[x] = pal[s[x]];
    break;
  }
  case ie8g:
    GreyRowTo24(Bitmap, static_cast<const uint8_t*>(Bitmap->GetScanLine(Row)), d, w, 0);
    break;
  case ie16g:
    GreyRowTo24(Bitmap, static_cast<const uint16_t*>(Bitmap->GetScanLine(Row)), d, w, 8);
    break;
  case ie24RGB: {
    void* row = Bitmap->GetScanLine(Row);
    if (Copy && row && w > 0) std::memcpy(Buffer, row, size_t(w) * 3);
    return row;
  }
  default:
    break;
  }
  return Buffer;
}

// ---- The matrix ----

namespace {

enum class TConvertRoute { Same, Direct, Via24, BW, Quantize };

TConvertRoute CellOf(TIEPixelFormat sf, TIEPixelFormat df) {
  if (sf == df) return TConvertRoute::Same;
  if (df == ie1g) {
    // CMYK, Lab and 32-bit colour sources reach 1 bit through ie24RGB.
    return (sf == ieCMYK || sf == ieCIELab || sf == ie32RGB) ? TConvertRoute::Via24 : TConvertRoute::BW;
  }
  if (sf == ie24RGB && df == ie8p) return TConvertRoute::Quantize;
  return TConvertRoute::Direct;
}

// The source becomes ie24RGB (in place, as the callers know) and the call starts again from it.
// A virtual source only describes its rows, so it is widened into a temporary bitmap instead.
void ConvertVia24(TIEBitmap* dst, TIEBitmap* src, TIEConversion& cv) {
  if (src->IsVirtual()) {
    TIEBitmap temp;
    if (!temp.Allocate(src->Width(), src->Height(), ie24RGB))
      throw EIEException("Unable to allocate the 24-bit image of the pixel-format conversion");
    TIEConversion widen{&temp, src, cv.Coefs, cv.Width};
    IEConvertDirect(widen); // every format has a direct rule to ie24RGB
    dst->CopyAndConvertFormat(&temp);
    return;
  }
  src->SetPixelFormat(ie24RGB);
  if (src->PixelFormat() == ie24RGB) dst->CopyAndConvertFormat(src);
}

} // namespace

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (!Source || Source == this) return;
  if (Width() != Source->Width() || Height() != Source->Height()) return;
  const TIEPixelFormat sf = Source->PixelFormat(), df = PixelFormat();
  if (sf == ieNull || df == ieNull) return;
  if (!IsEmpty() && !Source->IsEmpty()) {
    TIEFPExceptionsDisabler fpGuard; // float narrowing and windows may overflow: no traps
    TIEConversion cv{this, Source, TIEGreyCoefs::FromSettings(), Width()};
    switch (CellOf(sf, df)) {
    case TConvertRoute::Same:
      break;
    case TConvertRoute::BW:
      IEConvertToBW(cv);
      break;
    case TConvertRoute::Quantize:
      IEConvertQuantized(cv);
      break;
    case TConvertRoute::Direct:
      if (!IEConvertDirect(cv)) ConvertVia24(this, Source, cv);
      break;
    case TConvertRoute::Via24:
      ConvertVia24(this, Source, cv);
      break;
    }
  }
  if (TIEBitmap* sa = Source->AlphaChannelOpt()) {
    if (TIEBitmap* da = AlphaChannel()) da->AssignEx(sa, false);
  }
  if (df == ie8p && Location() == ieTBitmap) SyncPaletteToTBitmap();
  Changed();
}
