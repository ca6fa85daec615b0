// Rendering into TBitmaps and over canvases: the TBitmap's pixels are wrapped in a TIEBitmap and
// drawn by the ordinary pipeline.
#include <algorithm>
#include <cstring>

#include "bitmap/render_internal.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Gate for BlockCopy, which moves three bytes per pixel; pfDevice passes as well as pf24bit.
bool Is24Bit(const TBitmap* b) {
  return b->PixelFormat() == pf24bit || b->PixelFormat() == pfDevice;
}

// A plain copy of Source's pixels to (X, Y) of Dest, clipped to Dest (both 24 bits per pixel).
void BlockCopy(const TBitmap* Source, TBitmap* Dest, int32_t X, int32_t Y) {
  const int32_t sw = Source->Width(), sh = Source->Height();
  // Clips on the destination side: with X = -5 and a source 20 wide, x0 is 0 and x1 at most 15,
  // and the copy starts at source column 5. The sum is formed in 64 bits so that an X near the
  // int32_t limit cannot wrap.
  const int32_t x0 = std::max(X, 0), x1 = std::min<int64_t>(int64_t(X) + sw, Dest->Width());
  const int32_t y0 = std::max(Y, 0), y1 = std::min<int64_t>(int64_t(Y) + sh, Dest->Height());
  if (x1 <= x0 || y1 <= y0) return;
  for (int32_t y = y0; y < y1; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source->ScanLine(y - Y)) + int64_t(x0 - X) * 3;
    auto* d = static_cast<uint8_t*>(Dest->ScanLine(y)) + int64_t(x0) * 3;
    std::memcpy(d, s, size_t(x1 - x0) * 3);
  }
}

} // namespace

void TIEBitmap::RenderToTBitmap(TBitmap* Dest, int32_t** XLUT, int32_t** YLUT, const TRect* UpdRect,
                                int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                                int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                                bool FreeTables, TIERenderOperation RenderOperation, double Opacity) {
  if (!Dest) IERaise(IEERR_INVALID_DESTINATION, 999);
  // wrap stands for Dest's pixels, so drawing into it draws into Dest. The table pointers and
  // FreeTables are handed on as given, which leaves the handling of the tables to the pipeline.
  TIEBitmap wrap;
  wrap.EncapsulateTBitmap(Dest, false);
  RenderToTIEBitmap(&wrap, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    EnableAlpha, SolidBackground, Transparency, Filter, FreeTables, RenderOperation, Opacity);
}

void TIEBitmap::RenderToTBitmapEx(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                                  int32_t Transparency, TResampleFilter Filter,
                                  TIERenderOperation RenderOperation, double Opacity) {
  if (!Dest) IERaise(IEERR_INVALID_DESTINATION, 999);
  const bool whole = xSrc == 0 && ySrc == 0 && dxSrc == Width() && dySrc == Height();
  // The shortcut is taken only for the whole image at its own size, with full opacity, no alpha
  // channel and 24 bits on both sides; the pixels are then copied as stored. xDst and yDst may
  // still reach outside Dest, since BlockCopy clips.
  if (Transparency == 255 && RenderOperation == ielNormal && Opacity == 1 && whole && !HasAlphaChannel() &&
      PixelFormat() == ie24RGB && dxDst == dxSrc && dyDst == dySrc && Is24Bit(Dest)) {
    BlockCopy(VclBitmap(), Dest, xDst, yDst);
    return;
  }
  // The tables start as null and serve this one call: FreeTables is passed as true, so nothing is
  // left here to release.
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  RenderToTBitmap(Dest, &xlut, &ylut, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true,
                  false, Transparency, Filter, true, RenderOperation, Opacity);
}

void TIEBitmap::RenderToCanvasWithAlpha(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                                        int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                        int32_t dySrc, int32_t Transparency, TResampleFilter Filter,
                                        TIERenderOperation RenderOperation, double Opacity) {
  if (!Dest) IERaise(IEERR_INVALID_DESTINATION, 999);
  // A rectangle without area has nothing to read or draw, and the temporary bitmap takes its size
  // from dxDst and dyDst.
  if (dxDst <= 0 || dyDst <= 0) return;
  // What the canvas shows under the destination rectangle, composed with this image, goes back.
  TBitmap under;
  under.SetPixelFormat(pf24bit);
  under.SetSize(dxDst, dyDst);
  {
    // The block ends this canvas before the pixels of under are wrapped and written directly.
    TCanvas c(&under);
    c.CopyRect(TRect{0, 0, dxDst, dyDst}, Dest, TRect{xDst, yDst, xDst + dxDst, yDst + dyDst});
  }
  {
    TIEBitmap wrap;
    wrap.EncapsulateTBitmap(&under, false);
    RenderToTIEBitmapEx(&wrap, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, Transparency, Filter,
                        RenderOperation, Opacity);
  }
  const TCopyMode mode = Dest->CopyMode();
  // cmSrcCopy makes Draw replace the canvas pixels, which fits because under already holds the
  // composed result. The caller's mode is put back on both the normal and the failing way out.
  Dest->SetCopyMode(cmSrcCopy);
  try {
    Dest->Draw(xDst, yDst, &under);
  } catch (...) {
    Dest->SetCopyMode(mode);
    throw;
  }
  Dest->SetCopyMode(mode);
}

// Draws the whole image at its own size, so no filter is needed.
void TIEBitmap::DrawToCanvasWithAlpha(TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t Transparency,
                                      double Opacity) {
  const int32_t w = Width(), h = Height();
  RenderToCanvasWithAlpha(DestCanvas, xDst, yDst, w, h, 0, 0, w, h, Transparency, rfNone, ielNormal, Opacity);
}
