#pragma once
// TIEBaseBitmap: what every image buffer of the imaging layer answers to — size, pixel format,
// row access and palette — so that row loops and copies can take any of them. TIEBitmap is the
// full image; TIEDibbitmap a plain bottom-up device-independent buffer.
#include <cstdint>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"

class TIEBaseBitmap : public TObject {
public:
  TIEBaseBitmap() = default;
  ~TIEBaseBitmap() override = default;

  // How rows of file-stored images are mapped: iedRead fills a mapped row from the store,
  // iedWrite writes it back when it is released. Both by default.
  TIEDataAccess Access() const { return fAccess; }
  void SetAccess(TIEDataAccess Value) { fAccess = Value; }

  // Address of row Row (0 = top row as shown). No bounds check: 0 <= Row < Height.
  virtual void* GetScanLine(int32_t Row) = 0;

  virtual int32_t BitCount() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Width() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual TIEPixelFormat PixelFormat() const = 0;
  // Bytes per stored row (64-bit: a row times the height is formed without overflow).
  virtual int64_t RowLen() const = 0;

  // First palette entry (nullptr without a palette).
  virtual TRGB* GetPaletteBuffer() = 0;
  TRGB* PaletteBuffer() { return GetPaletteBuffer(); }
  // Entry Index; black for an index outside the palette.
  virtual TRGB GetPalette(int32_t Index) const = 0;
  // Stores entry Index; an index outside the palette is ignored.
  virtual void SetPalette(int32_t Index, TRGB Value) = 0;
  virtual int32_t GetPaletteLen() const = 0;
  int32_t PaletteLength() const { return GetPaletteLen(); }
  virtual int32_t GetPaletteUsed() const = 0;
  int32_t PaletteUsed() const { return GetPaletteUsed(); }
  virtual void SetPaletteUsed(int32_t Value) = 0;

  // New storage of the given size and format; False (and an empty image) when it cannot be had.
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) = 0;
  // A 24-bit image filled with FillColor; clNone or Alpha < 255 give it an alpha channel.
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha) = 0;
  // Copies Source (its kind decides what is taken); nullptr does nothing.
  virtual void Assign(TObject* Source) = 0;
  // Copies Source's pixels (size and format) without its attributes.
  virtual void AssignImage(TIEBaseBitmap* Source) = 0;
  virtual void CopyPaletteTo(TIEBaseBitmap* Dest) = 0;

protected:
  TIEDataAccess fAccess{iedRead, iedWrite};
};
