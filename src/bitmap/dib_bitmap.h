#pragma once
// TIEDibbitmap: an image in a plain bottom-up device-independent bitmap (DIB) — one block of
// rows padded to 32 bits, the top row last in memory — for packed DIBs, metafile import and
// captured video frames. TIEBitmap copies pixels to and from it (CopyFromTDibBitmap,
// CopyToTDibBitmap, MergeFromTDibBitmap).
//
// It cannot be resized in place: a new size means a new AllocateBits. It has no palette; 1-bit
// images are black (0) and white (1). Drawing goes through a canvas over its rows (what a memory
// device context was on Windows).
#include <cstdint>
#include <memory>

#include "bitmap/base_bitmap.h"
#include "core/defs.h"

class TBitmap;
class TCanvas;

class TIEDibbitmap : public TIEBaseBitmap {
public:
  // Empty: all sizes 0, header prepared (40-byte header, one plane, uncompressed, entry 0
  // black and entry 1 white).
  TIEDibbitmap();
  ~TIEDibbitmap() override;

  // New zero-filled storage for BmpWidth x BmpHeight pixels of BmpBitCount bits (1, 4, 8, 16,
  // 24 or 32); the old content is released first. A width or height of 0 returns False with
  // nothing changed; another bit count returns False and leaves the bitmap empty. A size a DIB
  // cannot describe (above 2^31 - 1 pixels a side) or that cannot be allocated raises
  // EIEException and leaves the bitmap empty.
  bool AllocateBits(uint32_t BmpWidth, uint32_t BmpHeight, uint32_t BmpBitCount);
  // Releases the pixels; Bits becomes null and width, height and bit count 0.
  void FreeBits();
  // Dest becomes Width x Height in pf1bit, pf24bit or pf32bit (other depths leave Dest's
  // format) and receives every row.
  void CopyToTBitmap(TBitmap* Dest);

  // Pixel memory (null when empty); row r lies at Bits + (Height - r - 1) x RowLen.
  void* Bits() const { return fBits; }
  int64_t Rowlen() const { return fRowLen; }
  // The header the pixels are described by (biSizeImage is 0 above 4 GB).
  const TBitmapInfoHeader256& BitmapInfoHeader() const { return fBitmapInfoHeader1; }
  // A canvas over the rows, made on first use and dropped when the pixels are reallocated or
  // freed: null while empty; depths other than 1, 24 and 32 bits raise EIEException.
  TCanvas* Canvas() const;
  // The device context: the canvas's address as a handle (0 while empty).
  uintptr_t HDC() const;
  // The section: the pixel memory's address as a handle (0 while empty).
  uintptr_t DIB() const;

  // ---- TIEBaseBitmap ----
  void* GetScanLine(int32_t Row) override {
    return static_cast<uint8_t*>(fBits) + (int64_t(fHeight) - Row - 1) * fRowLen;
  }
  int32_t BitCount() const override { return static_cast<int32_t>(fBitCount); }
  int32_t Height() const override { return static_cast<int32_t>(fHeight); }
  int32_t Width() const override { return static_cast<int32_t>(fWidth); }
  // Both raise EIEException "Cannot resize TIEDibBitmap".
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // ie1g for 1 bit, ie24RGB for 24 bits, ieNull otherwise.
  TIEPixelFormat PixelFormat() const override;
  int64_t RowLen() const override { return fRowLen; }
  // No palette: null, black, ignored, 0.
  TRGB* GetPaletteBuffer() override { return nullptr; }
  TRGB GetPalette(int32_t /*Index*/) const override { return TRGB{0, 0, 0}; }
  void SetPalette(int32_t /*Index*/, TRGB /*Value*/) override {}
  int32_t GetPaletteLen() const override { return 0; }
  int32_t GetPaletteUsed() const override { return 0; }
  void SetPaletteUsed(int32_t /*Value*/) override {}
  // ie1g -> AllocateBits at 1 bit, ie24RGB -> at 24 bits; any other format (or a negative size)
  // returns False with nothing allocated.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
  // Not provided for DIB bitmaps: raises EIEException.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha) override;
  // Copies size, bit count and pixels of another TIEDibbitmap (an empty one empties this one);
  // any other source is ignored.
  void Assign(TObject* Source) override;
  void AssignImage(TIEBaseBitmap* Source) override { Assign(Source); }
  void CopyPaletteTo(TIEBaseBitmap* /*Dest*/) override {}

private:
  uint32_t fWidth = 0;
  uint32_t fHeight = 0;
  uint32_t fBitCount = 0;
  int64_t fRowLen = 0;
  TBitmapInfoHeader256 fBitmapInfoHeader1;
  void* fBits = nullptr;
  mutable std::unique_ptr<TCanvas> fCanvas;
};
