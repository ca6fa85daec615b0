#pragma once
// TIEMask: the selection mask. A grid of per-pixel selection values, 1 bit (selected or not) or
// 8 bits (0 not selected, 255 fully selected, values between partly selected) per pixel, with the
// inclusive bounding rectangle X1, Y1, X2, Y2 of the selected pixels.
//
// Layout: rows are padded to 32 bits and stored bottom-up (logical row y lies at memory row
// Height - 1 - y); a 1-bit pixel x is bit 0x80 shr (x mod 8) of byte x div 8. The pixels are
// allocated, zero-filled, on their first access of any kind.
//
// The empty rectangle is X1 = Y1 = 2147483647, X2 = Y2 = 0; IsEmpty only looks at it, never at
// the pixels. Writing operations keep a non-empty rectangle inside the mask. Pixels outside the
// mask are ignored by writes and read 0. A mask has no lock: one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TBitmap;
class TCanvas;
class TIEBitmap;

class TIEMask : public TObject {
public:
  // A polygon point whose X is this value ends one polygon of a DrawPolygon list.
  static constexpr int32_t PolygonSeparator = 0xFFFFF;
  static constexpr int32_t EmptyRectValue = 2147483647;

  // An empty mask: no size, empty rectangle, Full False.
  TIEMask();
  ~TIEMask() override;

  // ---- Size and storage ----
  // Frees everything, stores the size (negative counts as 0) and depth (1 or 8, else
  // EIEException "Unsupported pixel format"); the pixels come on first access. With
  // resetSelRect the rectangle becomes empty and Full False.
  void AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel, bool resetSelRect = true);
  // Back to the sizeless state (size, depth and Rowlen 0).
  void FreeBits();
  // Keeps the top-left content; new pixels are 0.
  void Resize(int32_t NewWidth, int32_t NewHeight);
  // Copies size, depth, pixels (when Source has them), rectangle and Full.
  void Assign(TIEMask* Source);
  // Fills this mask from a bitmap. With AdaptSource a copy of Source is first resampled to this
  // mask's size and converted to ie1g or ie8g by this mask's depth; without it formats other
  // than ie1g, ie8g and ie24RGB are converted to ie8g in a copy. Then the bitmap's
  // CopyToTIEMask fills the mask and the rectangle becomes the whole mask. Source stays as it is.
  void Assign(TIEBitmap* Source, bool AdaptSource);
  // A new mask (the caller owns it) of the given size and the same depth, nearest neighbour.
  std::unique_ptr<TIEMask> CreateResampledMask(int32_t NewWidth, int32_t NewHeight);

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int64_t Rowlen() const { return fRowlen; }
  int32_t BitsPerPixel() const { return fBitsperpixel; }
  // Converts the pixels between 1 and 8 bits (8 -> 1: any non-zero byte selects; 1 -> 8: a set
  // bit becomes 255). Other values, or the current depth, do nothing.
  void SetBitsPerPixel(int32_t Value);
  int32_t X1() const { return fX1; }
  int32_t Y1() const { return fY1; }
  int32_t X2() const { return fX2; }
  int32_t Y2() const { return fY2; }
  void SetX1(int32_t v) { fX1 = v; }
  void SetY1(int32_t v) { fY1 = v; }
  void SetX2(int32_t v) { fX2 = v; }
  void SetY2(int32_t v) { fY2 = v; }
  bool Full() const { return fFull; }
  void SetFull(bool v) { fFull = v; }
  // The pixel buffer (Height x Rowlen bytes), allocated on first use; owned by the mask.
  uint8_t* Bits();
  // Address of logical row Row (0 = top); the caller keeps 0 <= Row < Height.
  void* GetScanLine(int32_t Row);

  // ---- Pixels ----
  // Writes one pixel: 1 bit selects for any non-zero Alpha; 8 bits stores its low byte. A
  // non-zero Alpha grows the rectangle. Outside the mask: ignored.
  void SetPixel(int32_t x, int32_t y, int32_t Alpha);
  // 8 bits: the byte. 1 bit: the pixel's bit within its byte (128 for x mod 8 = 0 down to 1),
  // 0 when clear. 0 outside the mask. Test for zero / non-zero only.
  int32_t GetPixel(int32_t x, int32_t y);
  bool IsPointInside(int32_t x, int32_t y);

  // ---- Shapes (spans: on a 1-bit mask a value of exactly 1 selects, any other clears; rows
  // above or below the mask are written on its top or bottom row) ----
  void SetRectangle(const TRect& Rect, int32_t Alpha);
  void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Alpha);
  void SetEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, int32_t Alpha);
  // Fills the polygons of SelPoly (SelPolyCount points, polygons ended by PolygonSeparator
  // points) with Alpha, or with Alphas[i] for the i-th polygon when Alphas is given (one value
  // per polygon). Ends with SyncFull.
  void DrawPolygon(int32_t Alpha, const int32_t* Alphas, const TPoint* SelPoly, int32_t SelPolyCount);
  void DrawPolygon(int32_t Alpha, const TPoint* SelPoly, int32_t SelPolyCount);

  // ---- Whole mask ----
  // Every byte of the buffer := low 8 bits of Alpha (on a 1-bit mask a byte is 8 pixels). The
  // rectangle is not changed.
  void Fill(int32_t Alpha);
  // Zero pixels, empty rectangle.
  void Empty();
  bool IsEmpty() const { return fX1 == EmptyRectValue; }
  // Recomputes the rectangle from the pixels.
  void SyncRect();
  // Recomputes Full (every pixel fully selected) and returns it.
  bool SyncFull();
  // Inverts the selection: unselected pixels become MaxVal, all others 0. An empty mask stays.
  void Negative(int32_t MaxVal);
  // Clears everything outside the inclusive rectangle, then SyncRect and SyncFull.
  void Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Moves the selected pixels by (ox, oy). Without CutSel the offsets are limited so that the
  // selection stays inside (the limited values are written back); with CutSel the part moved
  // outside is cut away.
  void TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel);
  // Limits the mask by an ie8g / ie8p alpha channel placed at (ox, oy): 8 bits take the
  // minimum, 1 bit is cleared where the alpha is 0. Other formats: no change to the pixels.
  void CombineWithAlpha(TIEBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect);

  // ---- Copying through the mask ----
  // Copies the pixels of Source that the mask selects into Dest over the rectangle. A True
  // dstonlymask / srconlymask means that bitmap holds just the rectangle's area (its pixel 0, 0
  // is (X1, Y1)). 1 bit copies selected pixels of equal formats; 8 bits blend each channel as
  // d + (s - d) * m / 255 to the nearest (255 copies s) for ie32RGB / ie24RGB -> ie32RGB /
  // ie24RGB -> ie24RGB, ie8g and ie8p (index; the palette is then copied), the same for each word
  // of ie16g and ie48RGB and the float of ie32f (equal formats), and copy the bit of ie1g where
  // m > 0. Other pairs copy
  // nothing. Positions outside either bitmap are skipped. With UseAlphaChannel, when Dest
  // or Source has an alpha channel, CopyIEBitmapAlpha runs too.
  void CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask,
                    bool UseAlphaChannel);
  // Each destination alpha of the rectangle becomes min(source alpha, m) where the mask value m
  // is non-zero (255 for a set bit) and 0 elsewhere; a missing source channel reads 255, a
  // missing destination channel is created. The destination channel's Full becomes False.
  void CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask);
  // The same for TBitmap pairs pf24bit -> pf24bit and pf1bit -> pf1bit.
  void CopyBitmap(TBitmap* Dest, TBitmap* Source, bool dstonlymask, bool srconlymask);

  // ---- Display ----
  // The mask window (xMask, yMask, dxMask, dyMask) is stretched, nearest neighbour, onto the
  // destination rectangle (xDst, yDst, dxDst, dyDst). The TBitmap forms draw into the pixels of
  // a pf24bit or pf32bit bitmap (other formats: nothing), as the canvas forms do on a canvas.
  //
  // Inverts the selected area (1-bit masks only).
  void InvertCanvas(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                    int32_t yMask, int32_t dxMask, int32_t dyMask);
  void InvertCanvas(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                    int32_t yMask, int32_t dxMask, int32_t dyMask);
  // Paints the animated border ("marching ants") of the selection: border pixel (x, y) gets
  // Color2 when (x + y + AniCounter) mod 8 < 4, else Color1. actualRect (may be null) receives
  // the inner rectangle of the drawn border. Nothing for dxDst or dyDst below 1 or an empty mask.
  void DrawOutline(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                   int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1,
                   TColor Color2, TRect* actualRect);
  void DrawOutline(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                   int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1,
                   TColor Color2, TRect* actualRect);
  // Paints over everything outside the selection: AlphaBlend -1 is a grey (97, 97, 97) stipple,
  // otherwise Color blended at AlphaBlend / 255.
  void DrawOuter(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                 int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend, TColor Color);

private:
  struct TBlendArea;
  using TPlotFn = void (*)(void* Context, int32_t x, int32_t y, TColor Color);

  uint8_t* RowPtr(int32_t Row);
  void ClampRect();
  void GrowRect(int32_t x, int32_t y);
  void ResetRect();
  int32_t FillSpan(int32_t Value, int32_t x1, int32_t Row, int32_t x2);
  int32_t FillPolygon(int32_t Value, const TPoint* Points, int32_t Count);
  bool CopyArea(int32_t dstW, int32_t dstH, int32_t srcW, int32_t srcH, bool dstonlymask, bool srconlymask,
                bool limitToSource, TBlendArea& Area);
  void CopyIEBitmapPixels(TIEBitmap* Dest, TIEBitmap* Source, const TBlendArea& Area);
  void StretchMaskBits(int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t dxDst,
                       int32_t dyDst);
  bool TmpSelected(int32_t Col, int32_t Row) const;
  void Outline(int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask,
               int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1, TColor Color2,
               TRect* actualRect, TPlotFn Plot, void* Context);

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitsperpixel = 0;
  int64_t fRowlen = 0;
  std::unique_ptr<uint8_t[]> fBits;
  int32_t fX1 = EmptyRectValue, fY1 = EmptyRectValue, fX2 = 0, fY2 = 0;
  bool fFull = false;
  // The mask window stretched to display size: top-down rows of fTmpRowlen bytes, same depth.
  std::vector<uint8_t> fTmpBmp;
  int32_t fTmpBmpWidth = 0;
  int32_t fTmpBmpHeight = 0;
  int64_t fTmpRowlen = 0;
};
