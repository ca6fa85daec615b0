#pragma once
// Read-only bitmap views that present another TIEBitmap without copying its pixels. Both are
// TIEBitmaps, so anything that reads a bitmap (rendering, scanline and pixel access, the alpha
// channel) reads them; writing pixels into a view is not supported.
//
// A view holds its source by pointer: the source must outlive the view unless the view was made
// with FreeSourceOnDestroy (it then owns the source). Size, pixel format and the display
// adjustments are taken from the source when the view is made; a later change of the source's
// size or format is not followed. Like any virtual bitmap, a view belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

// The source turned by an angle about its centre, nearest neighbour; the corners the source does
// not cover show the background colour. An alpha-channel source gives an ie8g view, any other an
// ie24RGB view of size Round(|sin r| Sh + |cos r| Sw) x Round(|cos r| Sh + |sin r| Sw).
class TIEVirtualRotatedBitmap : public TIEBitmap {
public:
  // Rotation in degrees (positive turns counter-clockwise on screen). Background is a TColor
  // (system colours resolved) for the ie24RGB view; its low byte is the ie8g view's background.
  TIEVirtualRotatedBitmap(TIEBitmap* Source, double Rotation, TColor Background, bool FreeSourceOnDestroy);
  ~TIEVirtualRotatedBitmap() override;

  // Writes view pixel (SrcX, SrcY) to Pixel (3 bytes b, g, r, or 1 byte for an ie8g view).
  void RenderVirtualPixel(TObject* Sender, int32_t SrcX, int32_t SrcY, void* Pixel);

  TIEBitmap* Source() const { return fSource; }
  double Rotation() const { return fRotation; }

private:
  TIEBitmap* fSource;
  std::unique_ptr<TIEBitmap> fOwnedSource;
  int32_t fSourceWidth = 0, fSourceHeight = 0;
  TIEPixelFormat fSourcePixelFormat = ieNull;
  double fRotation = 0, fRotationRad = 0;
  TRGB fBackgroundRGB{0, 0, 0};
  uint8_t fBackgroundGray = 0;
  // The inverse mapping split into a column part and a row part: view pixel (x, y) shows source
  // pixel (Round(fArx1[x] - fAry1[y]), Round(fArx2[x] + fAry2[y])).
  std::vector<double> fArx1, fArx2, fAry1, fAry2;
};

// The inclusive rectangle of the source, clamped into it (so the view is at least 1 x 1): view
// pixel (x, y) is source pixel (Left + x, Top + y). Rows are the source's own memory (no copy),
// except for 1-bit sources whose left edge is not on a byte boundary: their rows are shifted
// into a row buffer. The palette is the source's; when the source has an alpha channel, the
// view's alpha channel is a clipped view of it with the same rectangle.
class TIEVirtualClippedBitmap : public TIEBitmap {
public:
  TIEVirtualClippedBitmap(TIEBitmap* Source, const TRect& Rect, bool FreeSourceOnDestroy);
  ~TIEVirtualClippedBitmap() override;

  TIEBitmap* Source() const { return fSource; }
  // The clip in source coordinates, right and bottom inclusive.
  const TRect& ClipRect() const { return fRect; }

  TRGB* GetPaletteBuffer() override { return fSource->GetPaletteBuffer(); }
  TRGB GetPalette(int32_t Index) const override { return fSource->GetPalette(Index); }
  int32_t GetPaletteLen() const override { return fSource->GetPaletteLen(); }
  int32_t GetPaletteUsed() const override { return fSource->GetPaletteUsed(); }

private:
  TIEBitmap* fSource;
  std::unique_ptr<TIEBitmap> fOwnedSource;
  TRect fRect;
};
