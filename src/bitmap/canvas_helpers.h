#pragma once
// Small drawing helpers the views and dialogs share: frames, hint-box pieces, shadows, dimmed
// surroundings, background textures, text measuring and shortening, shapes drawn into a
// rectangle, owner-drawn list items, tiling; and the dialog helpers that need no window: packed
// positions and file-dialog filter items.
#include <cstdint>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/settings_types.h"
#include "platform/rtl/types.h"

class TCanvas;
class TBitmap;
class TBrush;
class TCustomListControl;
class TFont;
class TForm;
class TIEBitmap;
class TPicture;
class TIECanvas;
struct TIELineStyle;
struct TIEShapeFill;
class TImage;
class TImageList;
class TObject;

// ---- Frames, shadows, dimming ----

// Light left and top edges, dark right and bottom edges (pen mode copy, solid, width 1).
void IEDraw3DFrame(TCanvas* Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TColor LightColor,
                   TColor DarkColor);
// The four bands of Outer around Inner in black at transparency 150, pen off.
void IEDimAroundRect(TIECanvas* Canvas, const TRect& Outer, const TRect& Inner);
// One shadow band of Size pixels to the right of (IEDrawBandShadow) or below
// (IEDrawBandShadowBottom) the rectangle. Style 1 fills it with the canvas's brush; 2 darkens
// each line by exp(-0.1 - x^2 / 6), x = (Size - i) / (Size / 3), i = 0 at the rectangle's edge;
// 3 paints a grey ramp. Pixels of Bitmap (24-bit, may be nullptr) are changed through its rows,
// the others through the canvas.
void IEDrawBandShadow(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Rect, int32_t Size, int32_t Style);
void IEDrawBandShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Rect, int32_t Size, int32_t Style);
// The factor a soft band applies at step i of a band of Size.
double IEBandShadowFactor(int32_t i, int32_t Size);
// A soft shadow in the 5 pixels around Rect (right and bottom exclusive) of a 24-bit bitmap;
// the rectangle itself is left alone.
void IEDrawBlurredShadow(TBitmap* Bitmap, const TRect& Rect);

// ---- Boxes ----

// A text box at (X, Y): the area under it (text size + 12 each way, moved inside ClientWidth x
// ClientHeight) is first copied into Saved (24-bit, resized; may be nullptr) so the caller can
// put it back, then filled with Brush, framed light and dark and written with Font. X and Y
// return the box's position.
void IEDrawTextBox(TCanvas* Canvas, int32_t& X, int32_t& Y, TColor LightColor, TColor DarkColor,
                   int32_t ClientWidth, int32_t ClientHeight, TBitmap* Saved, const TBrush* Brush,
                   const TFont* Font, const std::string& Text);
// The interaction hint: Text (one line, or two separated by a line break) in a box as wide as
// the wider of MinText and Text + 16, in the settings' hint style and the default dialog font;
// its top left at (X, Y), or centred on it. A translucent style draws through the antialiased
// layer. Returns the box.
TRect IEDrawHintBox(TCanvas* Canvas, int32_t X, int32_t Y, bool Centered, const std::string& MinText,
                    const std::string& Text);
// The dialog background of the settings' style: nothing for iedbDefault; otherwise Image (made
// on first use, owned by Form, at the back) takes the form's client size and the paper or metal
// texture, or the tiled background image.
void IEPaintDialogBackground(TForm* Form, TImage*& Image);

// ---- Background textures ----

// N values of a bell curve scaled to Lo .. Hi.
std::vector<double> IEBellCurve(int32_t N, double Lo, double Hi, double S);
// Grey paper rows and brushed metal (the same texture every time: its own generator, seeded
// with 123). Bitmap becomes 24-bit of the given size.
void IEDrawPaperBackground(TBitmap* Bitmap, int32_t Width, int32_t Height);
void IEDrawMetalBackground(TBitmap* Bitmap, int32_t Width, int32_t Height);

// ---- Text ----

// Size of a text in the canvas's font.
TSize IETextExtent(TCanvas* Canvas, const std::string& Text);
int32_t IETextHeight(TCanvas* Canvas, const std::string& Text);
// Text cut to MaxWidth with "...": Mode 0 cuts the end, 1 the start. A text that fits is
// returned as it is. Widths are searched by halving, with the result of cutting one character at
// a time.
std::string IEShortenTextToWidth(const std::string& Text, int32_t Mode, TCanvas* Canvas, int32_t MaxWidth);

// ---- Rotated cursor ----

struct TIECursorImage;
// Rotates a 1- or 8-bit image of Width x Height (rows padded to AlignBits) by Angle degrees
// (counter-clockwise on screen) about its centre: with KeepSize into the same size, else into the
// rotated extent; pixels from outside take Fill (0 or 1 for 1-bit). Angle 0 copies.
void IERotateMaskBits(const uint8_t* Source, int32_t Width, int32_t Height, int32_t& NewH, int32_t& NewW,
                      std::vector<uint8_t>& Dest, bool KeepSize, int32_t Fill, double Angle, int32_t AlignBits,
                      int32_t BitsPerPixel);
// Reads a 1-bit .cur file (its first image). Raises EIEException "Invalid cursor" for anything
// else or for data cut short.
TIECursorImage IEReadCursor(const uint8_t* Data, int64_t Size);
// The id (1818) of the screen cursor that shows the rotation cursor (resource 44) turned by Angle;
// built again only when the whole degrees of Angle change.
int32_t IEGetRotatedCursor(double Angle);

// ---- Packed DIB frames ----

// A drawing session for packed DIB frames; nothing needs holding on this system, the handle only
// pairs an open with its close (0 is never returned).
uintptr_t IEDrawDibOpen();
bool IEDrawDibClose(uintptr_t Handle);
// Draws the DIB (BitmapInfo: its header and colour table, InfoSize bytes; Bits: its rows,
// BitsSize bytes) from the source rectangle stretched onto the destination one; a destination
// width or height of -1 takes the source's. False for a null handle or canvas, or a DIB the
// canvas refuses.
bool IEDrawDibDraw(uintptr_t Handle, TCanvas* Canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                   const void* BitmapInfo, int64_t InfoSize, const void* Bits, int64_t BitsSize, int32_t xSrc,
                   int32_t ySrc, int32_t dxSrc, int32_t dySrc, uint32_t Flags);

// ---- Shapes in rectangles ----

// Mode 1 always, Mode 2 when the shape has a preferred ratio: the rectangle becomes the largest
// box of that ratio (turned by Angle) centred in it.
void IEAdjustRectToShapeAspect(int32_t& X, int32_t& Y, int32_t& Width, int32_t Angle, int32_t Mode, TIEShape Shape,
                               int32_t& Height);
// A shape in Box (right and bottom exclusive) with its border (a colour of clNone or a width of 0:
// none) and fill; the stroke stays inside the box. AspectMode as IEAdjustRectToShapeAspect's;
// Angle: clockwise degrees.
void IEDrawShapeInRect(TIECanvas* Canvas, TIEShape Shape, const TRect& Box, const TIELineStyle& Border,
                       const TIEShapeFill& Fill, int32_t AspectMode = 2, int32_t Angle = 0, int32_t ShapeParam = 0);
// The same with each value given on its own.
void IEDrawShapeInRect(TIECanvas* Canvas, TIEShape Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                       int32_t AspectMode, TColor BorderColor, int32_t BorderWidth, TColor FillColor,
                       TColor FillColor2, TIEGDIPlusGradient Gradient, bool AntiAlias, int32_t Angle,
                       int32_t ShapeParam, int32_t BorderTransparency, int32_t FillTransparency);
// The outline a shape region of the rectangle has: an ellipse or rectangle kind, or a polygon.
// Angle counts counter-clockwise here.
struct TIEShapeRegion {
  enum TKind : int { rkEllipse = 0, rkRectangle = 1, rkPolygon = 2 } Kind = rkPolygon;
  TRect Bounds;                // ellipse and rectangle (right and bottom exclusive)
  std::vector<TPoint> Points;  // polygon, winding fill
  bool Contains(int32_t X, int32_t Y) const;
};
TIEShapeRegion IECreateShapeRegion(TIEShape Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                   int32_t AspectMode, int32_t Angle, bool Unused = false);
// The same over Rect (right and bottom exclusive).
TIEShapeRegion IECreateShapeRegionRect(TIEShape Shape, const TRect& Rect, int32_t AspectMode, int32_t Angle,
                                       bool Unused = false);

// ---- Owner-drawn items and tiling ----

void IEDrawShapeComboItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TIEShape Shape, TColor Color,
                          bool ShowText);
void IEDrawGradientComboItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TIEGDIPlusGradient Gradient,
                             TColor Color1, TColor Color2, const std::string& Caption);
// A sample line with the end decoration EndShape (at the right end with AtEnd, else at the left)
// and, with ShowText, its name.
void IEDrawLineEndComboItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TIELineEndShape EndShape,
                            TColor LineColor, TColor FillColor, bool ShowText, bool AtEnd);
// Glyph ImageIndex of ImageList (greyed and faded when disabled) and the caption shortened to
// the room left; the caption alone without a list or with a negative index.
void IEDrawImageListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, const std::string& Caption,
                         TImageList* ImageList, int32_t ImageIndex);
// Bitmap fitted into GlyphWidth x GlyphHeight (white background, Filter) and the caption.
void IEDrawBitmapListItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, const std::string& Caption,
                          TIEBitmap* Bitmap, int32_t GlyphWidth, int32_t GlyphHeight, TResampleFilter Filter);
// An owner-drawn combo box's item height raised to its font's text height + 2; with Count > 0
// its items become "1" .. Count.
void IESetupOwnerDrawComboBox(TCustomListControl* ComboBox, int32_t Count);
// Appends empty items until the control holds at least Count.
void IEEnsureStringsCount(TCustomListControl* Control, int32_t Count);
// Color (system colours resolved) blended over Rect of the canvas with constant Alpha (0..255):
// each channel becomes (Color * Alpha + old * (255 - Alpha)) / 255, rounded.
void IEAlphaFillRect(TCanvas* Canvas, const TRect& Rect, TColor Color, int32_t Alpha);
// Draws Graphic over Width x Height from (0, 0) in steps of its size; nothing for an empty one.
void IETileBitmap(TCanvas* Canvas, int32_t Width, int32_t Height, TBitmap* Graphic);
// The same routine for any graphic: a bitmap, or the bitmap a picture holds (a view's wallpaper).
void IETileGraphic(TCanvas* Canvas, int32_t Width, int32_t Height, const TBitmap* Graphic);
void IETileGraphic(TCanvas* Canvas, int32_t Width, int32_t Height, const TPicture* Graphic);

// ---- Glyph lists ----

// Fills ImageList (cleared, Size x Size, 32-bit; Size below 1 takes SourceSize) with the PNG
// resources Prefix + id (the id alone for an empty Prefix) for ids First .. Last, resampled (or,
// without Resample, centred on a transparent square) when Size differs from SourceSize. ColorMode
// 0 keeps the colours; others shift hue and lightness. OnImage and every settings instance's
// OnAddToolbarButtonImage may replace each bitmap (Owner is their sender). A missing resource
// raises and leaves the list partly filled.
void IEFillImageListFromResources(int32_t First, int32_t Last, int32_t SourceSize, const std::string& Prefix,
                                  bool Resample, const TIEAddButtonImageEvent& OnImage, int32_t ColorMode,
                                  int32_t Size, TImageList* ImageList, TObject* Owner = nullptr);

// ---- Dialog helpers without a window ----

// The colour dialog, placed at (X, Y) when either is not 0. The custom colours the user edits are
// kept in the settings whether or not the dialog is confirmed; Color changes only on confirmation.
bool IEPromptForColor(TColor& Color, int32_t X, int32_t Y);
// X + (Y + 16000) * 32767 + 16000 for both in -16000 .. 16000, else 0; and back (0 gives (0, 0)).
int32_t IEPackPosition(int32_t X, int32_t Y);
void IEUnpackPosition(int32_t P, int32_t& X, int32_t& Y);
// The 1-based item of a "description|pattern|..." filter holding Ext (lower-cased); 1 when none.
// With SkipAllItem and not Plain, an "all images" first item that lists every extension is
// skipped when a later item holds it.
int32_t IEFindFilterIndex(const std::string& Filter, const std::string& Ext, bool Plain, bool SkipAllItem);
// The extension of item Index's pattern ("*.jpg;*.jpeg" gives ".jpg"); empty below 1.
std::string IEGetFilterExtension(const std::string& Filter, int32_t Index);
// The name a save dialog returns: FileName with the chosen item's extension appended when it has
// none.
std::string IESaveFileNameWithExtension(const std::string& FileName, const std::string& Filter, int32_t FilterIndex);
