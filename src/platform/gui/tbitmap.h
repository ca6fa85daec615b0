#pragma once
// TBitmap: the desktop toolkit's device-independent bitmap, as the imaging layer uses it — a
// size, a pixel format, rows addressed by ScanLine and, for 1- and 8-bit images, a colour table.
// Rows are padded to 32 bits. Row 0 is the top row. The pixels of one TBitmap are shared with
// another one only through SharePixels: ScanLine addresses stay valid until the size or the
// format changes (for a bitmap showing another one's pixels, also until it is written).
//
// Byte layout of one pixel: pf1bit one bit, most significant first; pf8bit an index; pf15bit and
// pf16bit a little-endian word (x1R5G5B5 / R5G6B5); pf24bit b, g, r; pf32bit b, g, r, a.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/object.h"

class TCanvas;

enum TPixelFormat : int { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// The bits a pixel of Format takes in a row of the raster kernels: 1, 8, 16 (15- and 16-bit), 32,
// and 24 for every other format (device bitmaps are 24-bit here).
inline int32_t IERasterBitsPerPixel(TPixelFormat Format) {
  switch (Format) {
  case pf1bit:
    return 1;
  case pf8bit:
    return 8;
  case pf15bit:
  case pf16bit:
    return 16;
  case pf32bit:
    return 32;
  default:
    return 24;
  }
}

// One colour-table entry in the device-independent order.
struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
// One logical-palette entry.
struct TPaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

class TBitmap : public TObject {
public:
  // An empty bitmap (0 x 0) in pfDevice, which stores pixels as pf24bit.
  TBitmap();
  ~TBitmap() override;

  int32_t Width() const;
  int32_t Height() const;
  // Size changes keep the overlapping pixels at the top left and clear the new area; a negative
  // value counts as 0. A size whose pixels cannot be allocated raises EIEException and leaves
  // the bitmap as it was.
  void SetWidth(int32_t Value);
  void SetHeight(int32_t Value);
  void SetSize(int32_t NewWidth, int32_t NewHeight);

  TPixelFormat PixelFormat() const;
  // Converts the pixels, keeping the colours as far as the new format can hold them (a fresh
  // pf8bit table is a grey ramp, pf1bit black and white); the fourth byte of pf32bit starts at
  // 255. pf4bit and pfCustom cannot be stored here and raise EIEException (the bitmap is left
  // unchanged); pfDevice stores pf24bit.
  void SetPixelFormat(TPixelFormat Value);
  // A pf1bit bitmap with a black-and-white colour table.
  bool Monochrome() const;
  // True makes the bitmap pf1bit with entries black and white; False on a pf1bit bitmap makes
  // it pf8bit.
  void SetMonochrome(bool Value);

  // Address of row Row (0 = top). An index outside 0 .. Height - 1 raises EIEException.
  void* ScanLine(int32_t Row);
  const void* ScanLine(int32_t Row) const;
  // Bytes per row (a multiple of 4); 0 when empty.
  int64_t RowLength() const;

  // The colour table of pf1bit (2 entries) and pf8bit (256) images; others have none. Each call
  // copies at most Count entries from Start on and returns how many it copied.
  int32_t ColorTableSize() const;
  int32_t GetDIBColorTable(int32_t Start, int32_t Count, TRGBQuad* Colors) const;
  int32_t SetDIBColorTable(int32_t Start, int32_t Count, const TRGBQuad* Colors);
  int32_t GetPaletteEntries(int32_t Start, int32_t Count, TPaletteEntry* Entries) const;
  int32_t SetPaletteEntries(int32_t Start, int32_t Count, const TPaletteEntry* Entries);

  // Copies size, format, colour table and pixels of Source (nullptr makes this bitmap empty).
  void Assign(const TBitmap* Source);
  // Takes size, format and colour table of Source and shows its pixels without copying them
  // (a window surface shows a back buffer this way). Both read the same pixels until one of them
  // is written (ScanLine, its canvas, a change of size, format or colour table): this bitmap then
  // takes a copy of its own, and so it does when Source is written, so that Source's pixels never
  // move. Rows Source handed out before stay valid; Source must not be written through them while
  // this bitmap shares them, or this one shows the writes.
  void SharePixels(TBitmap& Source);
  // True while this bitmap and Other show the same pixels (after SharePixels, before a write).
  bool SharesPixelsWith(const TBitmap& Other) const;
  bool Empty() const { return Width() == 0 || Height() == 0; }

  // The canvas that draws on this bitmap's pixels: made on first use, owned by the bitmap.
  TCanvas* Canvas();

  // Whoever changed the pixels through ScanLine says so here: setting True raises OnChange (a
  // TImage showing the bitmap repaints then). Nothing clears the flag but the caller.
  bool Modified() const { return fModified; }
  void SetModified(bool Value);
  std::function<void(TObject* Sender)> OnChange;

  // The stand-in's own storage, for the platform layer's adapters (a QImage).
  struct TImpl;
  TImpl* Impl() const { return fImpl.get(); }
  // Before a write through the storage: bitmaps sharing these pixels take copies of their own.
  void KeepPixels();

private:
  std::unique_ptr<TImpl> fImpl;
  std::unique_ptr<TCanvas> fCanvas;
  bool fModified = false;
};
