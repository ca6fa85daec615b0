#pragma once
// TCanvas: the drawing surface of a bitmap, a printer page or (later) a window, with the drawing
// calls the imaging layer makes — pixels, lines, rectangles, ellipses, polygons, text and images —
// and the pen, brush and font they use.
//
// Coordinates are logical pixels: with the identity world transform, (x, y) is the pixel in column
// x and row y of the device (row 0 at the top). Areas follow the toolkit's rules: a rectangle
// (Left, Top, Right, Bottom) covers the columns Left .. Right - 1 and rows Top .. Bottom - 1, and a
// line ends just before its end point. Shapes are drawn without antialiasing; text is smoothed.
// Everything is clipped to the device and to the clip rectangle.
//
// On a bitmap the canvas works on the bitmap's pixels directly, in every pixel format a TBitmap
// has: colours are matched to the colour table in pf1bit and pf8bit, reduced in pf15bit and
// pf16bit; the fourth byte of pf32bit pixels is left as it is. Pen modes other than pmCopy and
// copy modes other than cmSrcCopy combine bits as the toolkit's raster operations do. A printer
// canvas passes the drawing to the printer (raster operations there draw as plain copies), and
// cannot be read back.
//
// A canvas is used by one thread at a time; text needs the application's GUI object (drawing or
// measuring text without one raises EIEException).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TBitmap;
struct TCanvasTarget;

// Raster operations of the copy calls (Draw, StretchDraw, CopyRect, StretchDIBits): the toolkit's
// three-operand codes. Any code in this form works on a bitmap.
using TCopyMode = uint32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmPatInvert = 0x005A0049;
constexpr TCopyMode cmPatPaint = 0x00FB0A09;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;
constexpr TCopyMode SRCCOPY = cmSrcCopy;

// The colour Pixels answers for a point that cannot be read (outside the device or the clip
// rectangle, or on a printer).
constexpr TColor CLR_INVALID = static_cast<TColor>(0xFFFFFFFF);

// A world transform in the toolkit's form: device x = x * eM11 + y * eM21 + eDx, device
// y = x * eM12 + y * eM22 + eDy, applied to pixel positions.
struct TXForm {
  double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  friend bool operator==(const TXForm&, const TXForm&) = default;
};

class TCanvas : public TObject {
public:
  // A canvas over Bitmap's pixels (not owned; it must outlive the canvas). The bitmap may change
  // size or format between calls: every call works on its current pixels. nullptr raises
  // EIEException.
  explicit TCanvas(TBitmap* Bitmap);
  // A canvas over a target of the platform layer (printers, windows).
  explicit TCanvas(std::unique_ptr<TCanvasTarget> Target);
  ~TCanvas() override;

  // ---- Drawing objects (owned by the canvas; assign through them) ----
  TPen* Pen() const { return fPen.get(); }
  TBrush* Brush() const { return fBrush.get(); }
  TFont* Font() const { return fFont.get(); }
  void SetPen(const TPen* Value) { fPen->Assign(Value); }
  void SetBrush(const TBrush* Value) { fBrush->Assign(Value); }
  void SetFont(const TFont* Value) { fFont->Assign(Value); }
  TCopyMode CopyMode() const { return fCopyMode; }
  void SetCopyMode(TCopyMode Value) { fCopyMode = Value; }

  // ---- Pixels ----
  // The colour of the pixel (its RGB value), CLR_INVALID when it cannot be read.
  TColor Pixels(int32_t X, int32_t Y) const;
  // Sets one pixel to Color whatever the pen mode; ignored outside the device or clip rectangle.
  void SetPixels(int32_t X, int32_t Y, TColor Color);

  // ---- Lines and shapes (pen for outlines, brush for interiors; bsClear / psClear draw none) ----
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(TPoint Value) { fPenPos = Value; }
  void MoveTo(int32_t X, int32_t Y) { fPenPos = Point(X, Y); }
  // From PenPos to (X, Y), that point excluded; PenPos becomes (X, Y).
  void LineTo(int32_t X, int32_t Y);
  // Lines through the points, the last point excluded. PenPos is not changed.
  void Polyline(const std::vector<TPoint>& Points);
  // A closed outline filled by the alternate (even-odd) rule. Fewer than 2 points draw nothing.
  void Polygon(const std::vector<TPoint>& Points);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  // The ellipse inscribed in the rectangle.
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // The part of the outline of the ellipse inscribed in (X1, Y1, X2, Y2) that runs
  // counter-clockwise on screen from the ray through (X3, Y3) to the ray through (X4, Y4), both
  // from the centre; the whole outline when the two rays coincide. Pen only.
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  // The brush over R, without outline and whatever the pen mode.
  void FillRect(const TRect& R);
  // A one-pixel border in the brush colour along the inside of R.
  void FrameRect(const TRect& R);

  // ---- Text (font colour; the background is filled with the brush unless bsClear) ----
  // Text is UTF-8. (X, Y) is the top left of the text cell, turned by Font.Orientation; PenPos
  // moves to the end of the text. Without the application's GUI object the font engine draws and
  // measures (font_engine.h); it raises EIEException when no font can be found.
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  // The same, drawn only inside R.
  void TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text);
  // Width of the advance and height of the cell (ascent + descent) in device pixels.
  TSize TextExtent(const std::string& Text) const;
  int32_t TextWidth(const std::string& Text) const { return TextExtent(Text).cx; }
  int32_t TextHeight(const std::string& Text) const { return TextExtent(Text).cy; }

  // ---- Images (CopyMode combines them with the device) ----
  // Bitmap at its own size with its top left at (X, Y). nullptr or an empty bitmap draws nothing.
  void Draw(int32_t X, int32_t Y, const TBitmap* Bitmap);
  // Bitmap scaled to R by nearest pixels (a reversed R mirrors it).
  void StretchDraw(const TRect& R, const TBitmap* Bitmap);
  // The Source area of Canvas scaled into Dest (Canvas may be this canvas: the source is read
  // before anything is written). Raises EIEException when Canvas cannot be read (a printer).
  void CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source);

  // ---- Clipping and transform ----
  // The clip rectangle in logical coordinates: the device area unless narrowed.
  TRect ClipRect() const;
  // Narrows the clip rectangle to its intersection with R (logical coordinates).
  void IntersectClipRect(const TRect& R);
  // Back to the whole device.
  void ResetClipRect();
  const TXForm& WorldTransform() const { return fTransform; }
  // Shapes and text follow the transform exactly; pixels and images go to the device rectangle
  // their corners map to (translations, scales and mirrors; rotations place them unturned).
  void SetWorldTransform(const TXForm& Value) { fTransform = Value; }
  // Moves the viewport origin: everything drawn later lands (DX, DY) device pixels further.
  void OffsetViewportOrg(int32_t DX, int32_t DY);
  // Saves the transform (viewport origin included) and the clip rectangle on a stack and returns
  // the new depth (1, 2, ...). RestoreDC(Level) pops back to the state saved at that depth (a
  // negative Level counts back from the top: -1 is the last save); false when no such state.
  int32_t SaveDC();
  bool RestoreDC(int32_t Level);

  // ---- Device ----
  // Device size in pixels and resolution in pixels per inch.
  int32_t DeviceWidth() const;
  int32_t DeviceHeight() const;
  int32_t DpiX() const;
  int32_t DpiY() const;
  // The platform target (the platform layer's adapters only).
  TCanvasTarget* Target() const { return fTarget.get(); }

private:
  friend struct TCanvasPainting;
  std::unique_ptr<TCanvasTarget> fTarget;
  std::unique_ptr<TPen> fPen;
  std::unique_ptr<TBrush> fBrush;
  std::unique_ptr<TFont> fFont;
  TCopyMode fCopyMode = cmSrcCopy;
  TPoint fPenPos;
  TXForm fTransform;
  bool fClipped = false;
  TRect fClip; // device rectangle, when fClipped
  struct TSavedState {
    TXForm Transform;
    bool Clipped;
    TRect Clip;
  };
  std::vector<TSavedState> fSavedStates;
  // The toolkit fonts (and their metrics) made for this canvas's recent fonts: every text drawn or
  // measured needs one, and making it is the costly part of a short text.
  struct TFontCache;
  mutable std::unique_ptr<TFontCache> fFontCache;
};

// ---- Device capabilities (the indexes the imaging layer asks for) ----
constexpr int32_t HORZRES = 8;
constexpr int32_t VERTRES = 10;
constexpr int32_t BITSPIXEL = 12;
constexpr int32_t LOGPIXELSX = 88;
constexpr int32_t LOGPIXELSY = 90;
constexpr int32_t PHYSICALWIDTH = 110;
constexpr int32_t PHYSICALHEIGHT = 111;
constexpr int32_t PHYSICALOFFSETX = 112;
constexpr int32_t PHYSICALOFFSETY = 113;
// The value of Index for Canvas's device; 0 for an index not listed above or a null canvas.
int32_t GetDeviceCaps(const TCanvas* Canvas, int32_t Index);

// ---- Device-independent bitmaps ----
// Draws the source rectangle of a device-independent bitmap scaled into the destination rectangle
// by nearest pixels, combined with the device by Rop. BitmapInfo holds the 40-byte (or larger)
// header and the colour table or bit-field masks, InfoSize bytes; Bits holds the rows, BitsSize
// bytes, each padded to 4 bytes. Uncompressed 1, 4, 8, 16, 24 and 32 bits and bit fields for 16
// and 32 bits are drawn; bottom-up and top-down rows. As in the toolkit, YSrc counts from the
// bottom row of a bottom-up bitmap, and negative destination sizes mirror.
// Returns the number of rows drawn (0 when the rectangles are empty). Raises EIEException, before
// drawing, for a null canvas or a header, table or row block that does not hold together.
int32_t StretchDIBits(TCanvas* Canvas, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                      int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                      int64_t BitsSize, const void* BitmapInfo, int64_t InfoSize, TCopyMode Rop);
