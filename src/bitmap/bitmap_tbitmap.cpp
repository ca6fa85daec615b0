// TIEBitmap exchange with the platform TBitmap, and TBitmap storage bookkeeping.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

// Copies each row's first min(a, b) bytes from a TBitmap into the bitmap.
void RowsFromTBitmap(TIEBitmap* dst, TBitmap* src) {
  // The two sides can pad their rows differently, so the shorter length bounds each copy and
  // neither row is overrun. Any tail of a longer destination row keeps what it held.
  const int64_t bytes = std::min(dst->RowLen(), src->RowLength());
  const int32_t rows = std::min(dst->Height(), src->Height());
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(dst->GetScanLine(y), src->ScanLine(y), size_t(bytes));
}

// Each 5-bit field is shifted up to the top of its byte and the low bits stay zero, so full white
// 0x7FFF becomes 248, 248, 248 and not 255. TRGB is filled in blue, green, red order.
TRGB From555(uint16_t w) {
  return TRGB{uint8_t((w & 0x1F) << 3), uint8_t(((w & 0x03E0) >> 5) << 3),
              uint8_t(((w & 0x7C00) >> 10) << 3)};
}
// Green has six bits here, so it moves up by two and peaks at 63 << 2 = 252, while red and blue
// still peak at 248.
TRGB From565(uint16_t w) {
  return TRGB{uint8_t((w & 0x1F) << 3), uint8_t(((w & 0x07E0) >> 5) << 2),
              uint8_t(((w & 0xF800) >> 11) << 3)};
}

uint8_t FloatToByte(float v) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0 along with
  // zero and negatives.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(IETrunc(double(v) * 255.0));
}

} // namespace

// Works in one of two ways. When the pixels live in a TBitmap, the source is copied into fBitmap
// and the fields are read back from it; otherwise storage is allocated in the format closest to
// the source and the rows are copied or expanded. A null Source changes nothing.
void TIEBitmap::CopyFromTBitmap(TBitmap* Source) {
  if (!Source) return;
  if (fLocation == ieTBitmap) {
    EnsureTBitmap();
    const TPixelFormat spf = Source->PixelFormat();
    // The conversion is made on Source itself, so the caller's bitmap changes format, 8-bit
    // palette images included. Only the three formats mapped to fPixelFormat below are left alone.
    if (spf != pf1bit && spf != pf24bit && spf != pf32bit) Source->SetPixelFormat(pf24bit);
    // Source may be this bitmap's own fBitmap; then there is nothing to copy and only the fields
    // below are refreshed.
    if (Source != fBitmap) _IECopyTBitmap(Source, fBitmap);
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    const TPixelFormat bpf = fBitmap->PixelFormat();
    fPixelFormat = bpf == pf1bit ? ie1g : bpf == pf32bit ? ie32RGB : ie24RGB;
    RecomputeLayout();
    RebuildScanlineCache();
    UpdateRowAccess();
    Changed();
    return;
  }
  const int32_t w = Source->Width(), h = Source->Height();
  const TIEDataAccess saved = fAccess;
  fAccess = TIEDataAccess{iedWrite};
  switch (Source->PixelFormat()) {
  case pfDevice: {
    TBitmap temp;
    temp.Assign(Source);
    temp.SetPixelFormat(pf24bit);
    // Access must be restored before the nested call, which saves and restores it again; otherwise
    // it would save the write-only mode and leave the bitmap in it. The 24-bit copy ends the
    // recursion after one level.
    fAccess = saved;
    CopyFromTBitmap(&temp);
    return;
  }
  case pf1bit:
    if (Source->Monochrome()) {
      if (Allocate(w, h, ie1g)) RowsFromTBitmap(this, Source);
    } else if (Allocate(w, h, ie8p)) {
      CopyPaletteFromTBitmap(Source, 2);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(Source->ScanLine(y));
        uint8_t* d = static_cast<uint8_t*>(GetScanLine(y));
        // The highest bit is the leftmost pixel: x = 10 reads byte 1 with mask 0x20.
        for (int32_t x = 0; x < w; ++x)
          d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
      }
    }
    break;
  case pf4bit:
    if (Allocate(w, h, ie8p)) {
      CopyPaletteFromTBitmap(Source, 16);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(Source->ScanLine(y));
        uint8_t* d = static_cast<uint8_t*>(GetScanLine(y));
        // Even pixels take the high half of the byte: 0x3A gives index 3, then 10.
        for (int32_t x = 0; x < w; ++x)
          d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
      }
    }
    break;
  case pf8bit:
    if (Allocate(w, h, ie8p)) {
      CopyPaletteFromTBitmap(Source, 256);
      RowsFromTBitmap(this, Source);
    }
    break;
  case pf15bit:
  case pf16bit:
    if (Allocate(w, h, ie24RGB)) {
      const bool is555 = Source->PixelFormat() == pf15bit;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(Source->ScanLine(y));
        TRGB* d = static_cast<TRGB*>(GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t word = IEGetLE16(s + 2 * x);
          const TRGB c = is555 ? From555(word) : From565(word);
          std::memcpy(d + x, &c, 3);
        }
      }
    }
    break;
  case pf24bit:
    if (Allocate(w, h, ie24RGB)) RowsFromTBitmap(this, Source);
    break;
  case pf32bit:
    if (Allocate(w, h, ie32RGB)) RowsFromTBitmap(this, Source);
    break;
  default:
    break;
  }
  // Reached even when Allocate fails or the format is not handled, so the access mode is put back
  // in those cases too.
  fAccess = saved;
  fFull = false;
  Changed();
}

// The three unsupported formats throw before Dest is touched, so it keeps its contents.
void TIEBitmap::CopyToTBitmap(TBitmap* Dest) {
  if (!Dest) return;
  switch (fPixelFormat) {
  case ieCMYK:
    throw EIEException("CMYK to TBitmap not supported");
  case ie48RGB:
    throw EIEException("RGB48 to TBitmap not supported");
  case ieCIELab:
    throw EIEException("CIELab to TBitmap not supported");
  default:
    break;
  }
  // Shrinking first means the format and palette changes convert a single pixel instead of the
  // whole old image; the real size is set last.
  Dest->SetSize(1, 1);
  std::vector<TRGBQuad> table;
  switch (fPixelFormat) {
  case ie1g:
    Dest->SetMonochrome(true);
    break;
  case ie8p:
    Dest->SetPixelFormat(pf8bit);
    // Entries past the end of a shorter palette stay zero, which is black.
    table.resize(256);
    for (size_t i = 0; i < 256 && i < fRGBPalette.size(); ++i)
      table[i] = TRGBQuad{fRGBPalette[i].b, fRGBPalette[i].g, fRGBPalette[i].r, 0};
    Dest->SetDIBColorTable(0, 256, table.data());
    break;
  case ie8g:
  case ie16g:
  case ie32f:
    Dest->SetPixelFormat(pf8bit);
    _IESetGrayPalette(Dest);
    break;
  case ie24RGB:
    Dest->SetPixelFormat(pf24bit);
    break;
  case ie32RGB:
    Dest->SetPixelFormat(pf32bit);
    break;
  default:
    return;
  }
  Dest->SetSize(fWidth, fHeight);
  // An empty bitmap still leaves Dest with the matching format and size.
  if (IsEmpty()) return;
  const TIEDataAccess saved = fAccess;
  fAccess = TIEDataAccess{iedRead};
  if (fPixelFormat == ie16g || fPixelFormat == ie32f) {
    for (int32_t y = 0; y < fHeight; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(GetScanLine(y));
      uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(y));
      for (int32_t x = 0; x < fWidth; ++x) {
        if (fPixelFormat == ie16g) {
          uint16_t v;
          std::memcpy(&v, s + int64_t(x) * 2, 2);
          // Keeps the high byte, without rounding: 0x80FF becomes 0x80.
          d[x] = uint8_t(v >> 8);
        } else {
          float v;
          std::memcpy(&v, s + int64_t(x) * 4, 4);
          d[x] = FloatToByte(v);
        }
      }
    }
  } else {
    const int64_t bytes = std::min(fRowLen, Dest->RowLength());
    for (int32_t y = 0; y < fHeight; ++y)
      std::memcpy(Dest->ScanLine(y), GetScanLine(y), size_t(bytes));
  }
  fAccess = saved;
}

// Brings the fields back in line after fBitmap was changed from outside. Size, format and the
// address of the first row are compared, so the layout and row cache are rebuilt only when
// something differs.
void TIEBitmap::UpdateFromTBitmap() {
  if (fIsVirtual || !fBitmap) return;
  // Formats our rows cannot describe are brought to 24 bits first, so rows always match.
  const TPixelFormat before = fBitmap->PixelFormat();
  if (before != pf1bit && before != pf8bit && before != pf24bit && before != pf32bit)
    fBitmap->SetPixelFormat(pf24bit);
  TIEPixelFormat pf = ie24RGB;
  switch (fBitmap->PixelFormat()) {
  case pf1bit:
    pf = ie1g;
    break;
  case pf8bit:
    // An alpha bitmap counts as grey whatever its palette holds.
    pf = (fIsAlpha || _IEHasGrayPalette(fBitmap)) ? ie8g : ie8p;
    break;
  case pf32bit:
    pf = ie32RGB;
    break;
  default:
    pf = ie24RGB;
    break;
  }
  const int32_t w = fBitmap->Width(), h = fBitmap->Height();
  if (w != fWidth || h != fHeight || pf != fPixelFormat) {
    fWidth = w;
    fHeight = h;
    fPixelFormat = pf;
    RecomputeLayout();
    // An alpha channel of another size is reallocated and filled with 255, so its old values are
    // lost.
    if (fAlphaChannel && (fAlphaChannel->fWidth != w || fAlphaChannel->fHeight != h)) {
      fAlphaChannel->Allocate(w, h, ie8g);
      fAlphaChannel->Fill(255);
    }
    RebuildScanlineCache();
  } else if (h > 0 && w > 0 &&
             (fBitmapScanlines.empty() || fBitmap->ScanLine(0) != fBitmapScanlines.front())) {
    RebuildScanlineCache();
  }
  if (pf == ie8p && fBitmap->PixelFormat() == pf8bit) {
    // The palette follows the TBitmap's table quietly: this runs on every property read.
    TRGBQuad table[256];
    const int32_t n = fBitmap->GetDIBColorTable(0, 256, table);
    // Entries beyond the n that were read keep their earlier colours.
    fRGBPalette.resize(256);
    for (int32_t i = 0; i < n; ++i)
      fRGBPalette[size_t(i)] = TRGB{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
  }
}

// The TBitmap numbers its rows from the top; with the other origin its canvas draws upside down,
// so that whatever draws on it (through Canvas or straight on VclBitmap's) lands on the rows as
// this bitmap numbers them. Only the transform changes: no pixel does.
void TIEBitmap::AdjustCanvasOrientation() {
  if (!fBitmap) return;
  TXForm xf;
  // Maps y to fHeight - 1 - y: with 100 rows, drawing at y = 0 lands on row 99.
  if (fOrigin == ieboTOPLEFT) {
    xf.eM22 = -1;
    xf.eDy = fHeight - 1;
  }
  TCanvas* c = fBitmap->Canvas();
  if (!(c->WorldTransform() == xf)) c->SetWorldTransform(xf);
}

// Returns the bitmap's own fBitmap, not a copy. The orientation is worked out on each call, after
// the storage exists, because it depends on the current origin and height.
TBitmap* TIEBitmap::VclBitmap() {
  if (fLocation != ieTBitmap) SetLocation(ieTBitmap);
  EnsureTBitmap();
  AdjustCanvasOrientation();
  return fBitmap;
}
