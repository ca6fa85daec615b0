#pragma once
// The antialiased drawing layer: a flat interface of graphics objects over a TCanvas, pens, solid,
// hatch and linear-gradient brushes, paths, text, world transform, clip and metafile images, in
// the shape the imaging layer's drawing canvas calls it. Our own layer over the platform's
// painter; it is started and shut down by the imaging layer's binding (a reference count there),
// never loaded as a library.
//
// Conventions: colours are ARGB (alpha in bits 24-31); coordinates are single-precision pixels on
// the canvas, where (x, y) is the top-left corner of pixel (x, y), so a rectangle (10, 10, 9, 9)
// covers exactly the pixels 10 .. 18. Angles are degrees, clockwise on screen (y down), as the
// toolkit's flat interface has them. Every call answers a status: Ok, InvalidParameter for a null
// object or a bad value, GdiplusNotInitialized while the layer is not started, GenericError when
// the work cannot be done. Drawing clips to the canvas's device and clip rectangle. Text uses the
// toolkit's fonts while the application's GUI object exists and the font engine
// (font_engine.h: fontconfig and FreeType) without it; the text calls raise EIEException when no
// font can be found at all, and the metafile calls that play raise EIENotAvailable when the
// metafile players cannot be loaded; nothing else raises.
//
// A graphics object is bound to its canvas (not owned): it takes the canvas's transform at
// creation as its device transform, so later changes of the canvas's viewport do not move its
// drawing. It must not outlive the canvas. Objects are used by one thread at a time.
#include <cstdint>
#include <string>

#include "platform/rtl/types.h"

class TCanvas;
class TBitmap;
class TStream;

enum GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  NotImplemented = 6,
  WrongState = 8,
  GdiplusNotInitialized = 18
};

using ARGB = uint32_t;
struct GpRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};
struct GpPointF {
  float X = 0, Y = 0;
};
struct GpPoint {
  int32_t X = 0, Y = 0;
};

// Opaque objects.
struct GpGraphics;
struct GpPen;
struct GpBrush;
struct GpPath;
struct GpFont;
struct GpFontFamily;
struct GpStringFormat;
struct GpImage;

// ---- Start and stop ----
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};
// Starts the layer; Token receives the key for the shutdown. Version 1 only.
GpStatus GdiplusStartup(uintptr_t* Token, const GdiplusStartupInput* Input, void* Output);
void GdiplusShutdown(uintptr_t Token);
bool GdiplusStarted();

// ---- Enumerations (values of the flat interface) ----
constexpr int UnitPixel = 2;
constexpr int FillModeAlternate = 0, FillModeWinding = 1;
constexpr int MatrixOrderPrepend = 0, MatrixOrderAppend = 1;
constexpr int CombineModeReplace = 0, CombineModeIntersect = 1;
constexpr int WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3,
              WrapModeClamp = 4;
constexpr int DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3,
              DashStyleDashDotDot = 4, DashStyleCustom = 5;
constexpr int LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3;
constexpr int LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3;
// Smoothing: None (3) and HighSpeed (1) draw aliased; HighQuality (2) and AntiAlias (4) smooth;
// Default (0) is aliased. Text hints: SingleBitPerPixel (1, 2) aliased, others smoothed.
constexpr int SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2,
              SmoothingModeNone = 3, SmoothingModeAntiAlias = 4;
constexpr int CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1;
constexpr int HatchStyleHorizontal = 0, HatchStyleVertical = 1, HatchStyleForwardDiagonal = 2,
              HatchStyleBackwardDiagonal = 3, HatchStyleCross = 4, HatchStyleDiagonalCross = 5;
constexpr int FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4, FontStyleStrikeout = 8;
constexpr int FlushIntentionFlush = 0, FlushIntentionSync = 1;

// ---- Graphics ----
// A graphics object drawing on Canvas; the second form names the bitmap the canvas draws on (it
// must be the canvas's own bitmap; nullptr is allowed).
GpStatus GdipCreateFromHDC(TCanvas* Hdc, GpGraphics** Graphics);
GpStatus GdipCreateFromHDC2(TCanvas* Hdc, TBitmap* Device, GpGraphics** Graphics);
GpStatus GdipDeleteGraphics(GpGraphics* Graphics);
GpStatus GdipFlush(GpGraphics* Graphics, int Intention);
GpStatus GdipSetSmoothingMode(GpGraphics* Graphics, int Mode);
GpStatus GdipGetSmoothingMode(GpGraphics* Graphics, int* Mode);
GpStatus GdipSetInterpolationMode(GpGraphics* Graphics, int Mode);
GpStatus GdipSetTextRenderingHint(GpGraphics* Graphics, int Hint);
GpStatus GdipGetTextRenderingHint(GpGraphics* Graphics, int* Hint);
GpStatus GdipSetCompositingMode(GpGraphics* Graphics, int Mode);
GpStatus GdipSetCompositingQuality(GpGraphics* Graphics, int Quality);
// The clip in world coordinates at the time of the call (kept in device space afterwards).
GpStatus GdipSetClipRect(GpGraphics* Graphics, float X, float Y, float Width, float Height, int CombineMode);
GpStatus GdipResetClip(GpGraphics* Graphics);
// Whether a clip is set and its device bounds (a test aid).
GpStatus GdipGetClipBoundsDevice(GpGraphics* Graphics, bool* Clipped, GpRectF* Bounds);
GpStatus GdipRotateWorldTransform(GpGraphics* Graphics, float Angle, int Order);
GpStatus GdipTranslateWorldTransform(GpGraphics* Graphics, float DX, float DY, int Order);
GpStatus GdipScaleWorldTransform(GpGraphics* Graphics, float SX, float SY, int Order);
GpStatus GdipResetWorldTransform(GpGraphics* Graphics);
// The world transform as m11, m12, m21, m22, dx, dy.
GpStatus GdipGetWorldTransform(GpGraphics* Graphics, float Elements[6]);

// ---- Pens ----
GpStatus GdipCreatePen1(ARGB Color, float Width, int Unit, GpPen** Pen);
GpStatus GdipDeletePen(GpPen* Pen);
GpStatus GdipSetPenWidth(GpPen* Pen, float Width);
GpStatus GdipGetPenWidth(GpPen* Pen, float* Width);
GpStatus GdipSetPenColor(GpPen* Pen, ARGB Color);
GpStatus GdipGetPenColor(GpPen* Pen, ARGB* Color);
GpStatus GdipSetPenDashStyle(GpPen* Pen, int DashStyle);
GpStatus GdipGetPenDashStyle(GpPen* Pen, int* DashStyle);
// Lengths in pen widths, alternately dash and gap; Count > 0 and every entry > 0.
GpStatus GdipSetPenDashArray(GpPen* Pen, const float* Dashes, int Count);
GpStatus GdipGetPenDashCount(GpPen* Pen, int* Count);
GpStatus GdipGetPenDashArray(GpPen* Pen, float* Dashes, int Count);
GpStatus GdipSetPenLineJoin(GpPen* Pen, int LineJoin);
GpStatus GdipSetPenStartCap(GpPen* Pen, int Cap);
GpStatus GdipSetPenEndCap(GpPen* Pen, int Cap);

// ---- Brushes ----
GpStatus GdipCreateSolidFill(ARGB Color, GpBrush** Brush);
GpStatus GdipCreateHatchBrush(int HatchStyle, ARGB ForeColor, ARGB BackColor, GpBrush** Brush);
// A linear gradient from Color1 at Point1 to Color2 at Point2; beyond them the ramp repeats by
// WrapMode (tile-flip modes mirror it). Equal points are refused (InvalidParameter... as the
// toolkit answers OutOfMemory).
GpStatus GdipCreateLineBrush(const GpPointF* Point1, const GpPointF* Point2, ARGB Color1, ARGB Color2,
                             int WrapMode, GpBrush** Brush);
GpStatus GdipDeleteBrush(GpBrush* Brush);
// Kind of a brush: 0 solid, 1 hatch, 4 linear gradient (a test aid).
GpStatus GdipGetBrushType(GpBrush* Brush, int* Type);

// ---- Shapes ----
GpStatus GdipDrawLine(GpGraphics* Graphics, GpPen* Pen, float X1, float Y1, float X2, float Y2);
GpStatus GdipDrawLinesI(GpGraphics* Graphics, GpPen* Pen, const GpPoint* Points, int Count);
GpStatus GdipDrawRectangle(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height);
GpStatus GdipFillRectangle(GpGraphics* Graphics, GpBrush* Brush, float X, float Y, float Width, float Height);
GpStatus GdipDrawEllipse(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height);
GpStatus GdipFillEllipse(GpGraphics* Graphics, GpBrush* Brush, float X, float Y, float Width, float Height);
GpStatus GdipDrawPolygonI(GpGraphics* Graphics, GpPen* Pen, const GpPoint* Points, int Count);
GpStatus GdipFillPolygonI(GpGraphics* Graphics, GpBrush* Brush, const GpPoint* Points, int Count, int FillMode);
GpStatus GdipDrawPie(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height,
                     float StartAngle, float SweepAngle);
GpStatus GdipFillPie(GpGraphics* Graphics, GpBrush* Brush, float X, float Y, float Width, float Height,
                     float StartAngle, float SweepAngle);
GpStatus GdipDrawArc(GpGraphics* Graphics, GpPen* Pen, float X, float Y, float Width, float Height,
                     float StartAngle, float SweepAngle);
// A cardinal spline through the points (tension 0.5).
GpStatus GdipDrawCurveI(GpGraphics* Graphics, GpPen* Pen, const GpPoint* Points, int Count);

// ---- Paths ----
GpStatus GdipCreatePath(int FillMode, GpPath** Path);
GpStatus GdipDeletePath(GpPath* Path);
GpStatus GdipAddPathLine(GpPath* Path, float X1, float Y1, float X2, float Y2);
GpStatus GdipAddPathArc(GpPath* Path, float X, float Y, float Width, float Height, float StartAngle,
                        float SweepAngle);
// Text (UTF-8) laid out in Layout (Width or Height 0: no box) as glyph outlines.
GpStatus GdipAddPathString(GpPath* Path, const std::string& Text, const GpFontFamily* Family, int Style,
                           float EmSize, const GpRectF* Layout, const GpStringFormat* Format);
GpStatus GdipClosePathFigure(GpPath* Path);
GpStatus GdipDrawPath(GpGraphics* Graphics, GpPen* Pen, GpPath* Path);
GpStatus GdipFillPath(GpGraphics* Graphics, GpBrush* Brush, GpPath* Path);
// Bounds of the path as drawn with Pen (nullptr: the outline alone); Matrix must be nullptr.
GpStatus GdipGetPathWorldBounds(GpPath* Path, GpRectF* Bounds, const void* Matrix, const GpPen* Pen);

// ---- Text ----
// The font selected in the canvas (its TFont at the canvas's resolution).
GpStatus GdipCreateFontFromDC(TCanvas* Hdc, GpFont** Font);
GpStatus GdipDeleteFont(GpFont* Font);
GpStatus GdipCreateFontFamilyFromName(const std::string& Name, void* Collection, GpFontFamily** Family);
GpStatus GdipDeleteFontFamily(GpFontFamily* Family);
GpStatus GdipCreateStringFormat(int Flags, int Language, GpStringFormat** Format);
// A new copy of the typographic format (tight measures, no padding); delete it as any format.
GpStatus GdipStringFormatGetGenericTypographic(GpStringFormat** Format);
GpStatus GdipDeleteStringFormat(GpStringFormat* Format);
// Text is UTF-8; Layout of Width or Height 0 means no box (one line per line break). In a box,
// lines wrap at its width and what lies outside it is cut.
GpStatus GdipDrawString(GpGraphics* Graphics, const std::string& Text, const GpFont* Font, const GpRectF* Layout,
                        const GpStringFormat* Format, GpBrush* Brush);
GpStatus GdipMeasureString(GpGraphics* Graphics, const std::string& Text, const GpFont* Font,
                           const GpRectF* Layout, const GpStringFormat* Format, GpRectF* Bounds,
                           int* CodepointsFitted, int* LinesFilled);

// ---- Metafile images ----
// A metafile (WMF, placeable WMF, EMF, EMF+) from a file, a stream (read from its position to
// the end; not kept) or memory (copied). Anything that does not start as a metafile is refused
// with InvalidParameter and no image. At most 256 MB are read.
GpStatus GdipCreateMetafileFromFile(const std::string& FileName, GpImage** Image);
GpStatus GdipCreateMetafileFromStream(TStream* Stream, GpImage** Image);
GpStatus GdipCreateMetafileFromMemory(const uint8_t* Data, int64_t Size, GpImage** Image);
// The bytes of a metafile image (owned by the image).
GpStatus GdipGetMetafileBytes(const GpImage* Image, const uint8_t** Data, int64_t* Size);
// Plays the metafile into the rectangle. One the player cannot read answers GenericError; when the
// players' module (pixmora-metafile.so) cannot be loaded it raises EIENotAvailable saying why, and
// the next call tries again. Nothing is drawn then.
GpStatus GdipDrawImageRect(GpGraphics* Graphics, GpImage* Image, float X, float Y, float Width, float Height);
GpStatus GdipDisposeImage(GpImage* Image);
// The metafile as an SVG document (empty with a status other than Ok), for tests and export; raises
// as GdipDrawImageRect does.
GpStatus GdipMetafileToSvg(GpImage* Image, std::string* Svg);
