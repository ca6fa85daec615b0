#pragma once
// TIECanvas: the drawing surface of the imaging layer over a TCanvas. With the antialiased layer
// (the global setting UseGDIPlus and the constructor's UseGDIPlus both on) it draws smoothed
// lines, curves, shapes, gradients and text with per-pen and per-brush transparency, fractional
// pen widths, joins, caps, hatches and two-colour gradients; otherwise every primitive goes to the
// TCanvas (no antialiasing) and the operations only the antialiased layer has do nothing.
// TIEPen and TIEBrush mirror the TCanvas's pen and brush so both paths see the same settings.
//
// Coordinates are the TCanvas's logical pixels. A canvas is used by one thread at a time and
// never outlives its TCanvas; the TCanvas's transform and clip are saved at creation and
// restored when the canvas is freed. Errors: EIEException "Error creating GDI+ object (#n)" with
// 21001 (graphics), 21002 (pen), 21003 to 21005 (gradient, solid, hatch brush).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/settings_types.h"
#include "platform/gui/canvas.h"
#include "platform/gui/gdiplus.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/object.h"

class TBitmap;
class TIEMetafile;
class TIEDPointsList;

enum TIECanvasSmoothingMode : int {
  iesmInvalid = 0, iesmDefault = 1, iesmBestPerformance = 2, iesmBestRenderingQuality = 3, iesmNone = 4,
  iesmAntialias = 5
};
enum TIECanvasInterpolationMode : int {
  ieiiInvalid = 0, ieiiDefault = 1, ieiiLowQuality = 2, ieiiHighQuality = 3, ieiiBilinear = 4, ieiiBicubic = 5,
  ieiiNearestNeighbor = 6, ieiiHighQualityBilinear = 7, ieiiHighQualityBicubic = 8
};
enum TIETextRenderingHintMode : int {
  ietrTextRenderingHintSystemDefault = 0, ietrTextRenderingHintSingleBitPerPixelGridFit = 1,
  ietrTextRenderingHintSingleBitPerPixel = 2, ietrTextRenderingHintAntiAliasGridFit = 3,
  ietrTextRenderingHintAntiAlias = 4, ietrTextRenderingHintClearTypeGridFit = 5
};
enum TIECanvasPenLineJoin : int { ieljMiter = 0, ieljBevel = 1, ieljRound = 2, ieljMiterClipped = 3 };
enum TIECanvasPenLineCap : int {
  ielcFlat = 0, ielcSquare = 1, ielcRound = 2, ielcTriangle = 3, ielcNoAnchor = 4, ielcSquareAnchor = 5,
  ielcRoundAnchor = 6, ielcDiamondAnchor = 7, ielcArrowAnchor = 8, ielcCustom = 9, ielcAnchorMask = 10
};
enum TIECanvasCompositingQuality : int {
  ieCompositingQualityDefault = 0, ieCompositingQualityHighSpeed = 1, ieCompositingQualityHighQuality = 2,
  ieCompositingQualityGammaCorrected = 3, ieCompositingQualityAssumeLinear = 4
};
enum TIECanvasCompositingMode : int { ieCompositingModeSourceOver = 0, ieCompositingModeSourceCopy = 1 };

struct TIEGPPointF {
  float X = 0, Y = 0;
  friend bool operator==(const TIEGPPointF&, const TIEGPPointF&) = default;
};

// The pen style a TIEGPPenStyle stands for.
TPenStyle IEGPPenStyleToPenStyle(TIEGPPenStyle Style);
// The two points of a linear gradient over Rect in direction Dir (see TIEBrush::SetGradient).
void IEGetGradientPoints(TIEGDIPlusGradient Dir, const TRect& Rect, TIEGPPointF& P1, TIEGPPointF& P2);
// Bold 1, italic 2, underline 4, strikeout 8.
int32_t IEFontStyleToGPStyle(TFontStyles Style);

// How a line or an outline is drawn: its colour (clNone: not drawn), width in pixels, pen style,
// the join of its corners and the caps of its ends, smoothed or not, and its transparency (0
// transparent .. 255 opaque).
struct TIELineStyle {
  TColor Color = clBlack;
  float Width = 1;
  TPenStyle Style = psSolid;
  TIECanvasPenLineJoin Join = ieljMiter;
  TIECanvasPenLineCap StartCap = ielcFlat;
  TIECanvasPenLineCap EndCap = ielcFlat;
  bool AntiAlias = true;
  int32_t Transparency = 255;
};

// The fill of a shape: Color (clNone: none) at Transparency (0 .. 255 opaque), or a gradient in
// direction Gradient from it to Color2 (clNone: no gradient).
struct TIEShapeFill {
  TColor Color = clNone;
  TColor Color2 = clNone;
  TIEGDIPlusGradient Gradient = gpgNone;
  int32_t Transparency = 255;
};

// The pen: the TPen it mirrors (may be nullptr; not owned) and an antialiased pen kept in step
// while the antialiased layer is available. Setters do nothing for an unchanged value, except
// Style, which is applied again for any value but psSolid. Leaving psClear for a visible style
// brings the pen's colour back.
class TIEPen : public TObject {
public:
  explicit TIEPen(TPen* Pen);
  ~TIEPen() override;
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t Value);
  float Width() const { return fWidth; }
  void SetWidth(float Value);
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value);
  TIECanvasPenLineJoin LineJoin() const { return fLineJoin; }
  void SetLineJoin(TIECanvasPenLineJoin Value);
  TIECanvasPenLineCap LineStartCap() const { return fLineStartCap; }
  void SetLineStartCap(TIECanvasPenLineCap Value);
  TIECanvasPenLineCap LineEndCap() const { return fLineEndCap; }
  void SetLineEndCap(TIECanvasPenLineCap Value);
  // The antialiased pen (nullptr while the layer is not in use).
  GpPen* GHandle() const { return fGHandle; }
  TPen* VclPen() const { return fPen; }
  uint32_t GetARGB() const;

private:
  void RecreatePen();
  GpPen* fGHandle = nullptr;
  TPen* fPen;
  TColor fColor = 0xFFFFFF;
  int32_t fTransparency = 255;
  float fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
  TIECanvasPenLineJoin fLineJoin = ieljMiter;
  TIECanvasPenLineCap fLineStartCap = ielcFlat, fLineEndCap = ielcFlat;
};

// The brush: the TBrush it mirrors (may be nullptr) and an antialiased solid, hatch or gradient
// brush. Once either gradient point has a positive coordinate it is a gradient brush whatever
// its style.
class TIEBrush : public TObject {
public:
  explicit TIEBrush(TBrush* Brush);
  ~TIEBrush() override;
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t Value);
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  int32_t BackTransparency() const { return fBackTransparency; }
  void SetBackTransparency(int32_t Value);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value);
  TBitmap* Bitmap() const;
  void SetBitmap(TBitmap* Value);
  // The gradient from the brush colour to the back colour over Rect; gpgNone with an empty
  // rectangle makes the brush plain again.
  void SetGradient(TIEGDIPlusGradient Dir, const TRect& Rect);
  void SetGradient(TIEGDIPlusGradient Dir, int32_t Width, int32_t Height);
  TIEGPPointF GradPoint1() const { return fGradPoint1; }
  TIEGPPointF GradPoint2() const { return fGradPoint2; }
  GpBrush* GHandle() const { return fGHandle; }
  TBrush* VclBrush() const { return fBrush; }
  uint32_t GetARGB() const;

private:
  void RecreateBrush();
  GpBrush* fGHandle = nullptr;
  TBrush* fBrush;
  TColor fColor = 0xFFFFFF;
  int32_t fTransparency = 255;
  TColor fBackColor = 0;
  int32_t fBackTransparency = 0;
  TBrushStyle fStyle = bsSolid;
  TIEGPPointF fGradPoint1, fGradPoint2;
};

// How styled text is drawn: Font (its name, height, style and colour; not owned), an outline of
// BorderWidth pixels in BorderColor around each glyph (clNone or 0: none) with LineJoin at its
// corners, the fill in the font colour at FillTransparency1 (0 transparent .. 255 opaque) or a
// gradient from it to FillColor2 at FillTransparency2, and the typographic (tight) layout or the
// padded one.
struct TIETextStyle {
  const TFont* Font = nullptr;
  int32_t BorderWidth = 0;
  TColor BorderColor = clNone;
  TIECanvasPenLineJoin LineJoin = ieljMiter;
  TColor FillColor2 = clNone;
  int32_t FillTransparency1 = 255;
  int32_t FillTransparency2 = 255;
  TIEGDIPlusGradient FillGradient = gpgNone;
  bool Typographic = true;
};

// Border and fill of text: an outline of BorderWidth pixels around each glyph, the fill in the
// font colour with FillTransparency1, or a gradient from it to FillColor2.
class TIECanvasTextStyling : public TObject {
public:
  TIECanvasTextStyling() { Reset(); }
  void Reset();
  void Assign(const TIECanvasTextStyling* Source);
  int32_t BorderWidth() const { return fBorderWidth; }
  void SetBorderWidth(int32_t Value);
  std::function<void(TObject* Sender)> OnSizeChange;
  TColor BorderColor = 0;
  TIECanvasPenLineJoin BorderLineJoin = ieljMiter;
  int32_t FillTransparency1 = 255;
  int32_t FillTransparency2 = 255;
  TColor FillColor2 = 0x0000FF;
  TIEGDIPlusGradient FillGradient = gpgNone;
  // Takes Style's outline, BorderWidth wide, and its fill (its font and layout are not kept here).
  void SetStyle(const TIETextStyle& Style, int32_t BorderWidth);
  // The style of text in Font drawn with this styling.
  TIETextStyle Style(const TFont* Font, bool Typographic) const {
    return TIETextStyle{.Font = Font,
                        .BorderWidth = fBorderWidth,
                        .BorderColor = BorderColor,
                        .LineJoin = BorderLineJoin,
                        .FillColor2 = FillColor2,
                        .FillTransparency1 = FillTransparency1,
                        .FillTransparency2 = FillTransparency2,
                        .FillGradient = FillGradient,
                        .Typographic = Typographic};
  }

private:
  int32_t fBorderWidth = 0;
};

class TIECanvas : public TObject {
public:
  // A canvas over Canvas (not owned). Bitmap names the bitmap the canvas draws on (nullptr is
  // what every caller passes). Raises "Error creating GDI+ object (#21001)" when the antialiased
  // layer is asked for but cannot draw on the canvas.
  TIECanvas(TCanvas* Canvas, bool AntiAlias = true, bool UseGDIPlus = true, TBitmap* Bitmap = nullptr);
  ~TIECanvas() override;

  // ---- Properties ----
  TIECanvasSmoothingMode SmoothingMode() const { return fSmoothingMode; }
  void SetSmoothingMode(TIECanvasSmoothingMode Value);
  TIECanvasInterpolationMode InterpolationMode() const { return fInterpolationMode; }
  void SetInterpolationMode(TIECanvasInterpolationMode Value);
  TIETextRenderingHintMode TextRendering() const { return fTextRendering; }
  void SetTextRendering(TIETextRenderingHintMode Value);
  bool TypographicDrawText() const { return fTypographicDrawText; }
  void SetTypographicDrawText(bool Value) { fTypographicDrawText = Value; }
  TIECanvasTextStyling* TextStyling() const { return fTextStyling.get(); }
  TObject* ROIBitmap() const { return fROIBitmap; }
  void SetROIBitmap(TObject* Value) { fROIBitmap = Value; }
  std::function<void(TObject* Sender)> OnDestroy;
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(TPoint Value);
  TIEPen* Pen() const { return fPen.get(); }
  TIEBrush* Brush() const { return fBrush.get(); }
  TCanvas* GDICanvas() const { return fCanvas; }
  TFont* Font() const { return fCanvas->Font(); }
  TCanvas* Handle() const { return fCanvas; }
  bool UseGDIPlus() const { return fUseGDIPlus; }
  GpGraphics* Graphics() const { return fGraphics; }

  // ---- Lines and curves ----
  // Takes the line style for what is drawn next: the pen (copying; psClear when the colour is
  // clNone or the width not above 0) and the smoothing mode.
  void SetLineStyle(const TIELineStyle& Style);
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void DrawLine(double X1, double Y1, double X2, double Y2);
  // The circular arc through the two points with the bulge Curve; plim grows by the arc's
  // points. CalcOnly computes without drawing.
  void DrawCurvedLine(double X1, double Y1, double X2, double Y2, double Curve, bool CalcOnly, TRect& plim);
  void DrawCurvedLine(double X1, double Y1, double X2, double Y2, double Curve);
  // A smooth curve through the points (antialiased layer only).
  void DrawCurvedLine(const std::vector<TPoint>& Points);
  void DrawLinesPath(const std::vector<TDPoint>& Points);

  // ---- Shapes (right and bottom exclusive, as the toolkit's) ----
  void FillRect(const TRect& Rect);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& Rect) { Rectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& Rect) { Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  void Polygon(const std::vector<TPoint>& Points);
  void PolygonD(const std::vector<TDPoint>& Points);
  void Polyline(const std::vector<TPoint>& Points);
  void PolylineD(const std::vector<TDPoint>& Points);
  void Pie(float X, float Y, float Width, float Height, float StartAngle, float SweepAngle);
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  // The arc of radius Radius from the first point clockwise to the second, bulging to the left
  // of the travel (Invert or a negative radius: the other side); plim grows by the whole circle.
  // Nothing when the points are farther apart than the diameter (antialiased layer only).
  void Arc(double X1, double Y1, double X2, double Y2, double Radius, bool Invert, bool CalcOnly, TRect& plim);
  void Arc(double X1, double Y1, double X2, double Y2, double Radius, bool Invert);
  void GradientFillRect(const TRect& aRect, TIEGDIPlusGradient Dir);
  void GradientFillRect(const TRect& aRect, TColor FromColor, TColor ToColor, TIEGDIPlusGradient Dir);
  // Plays the metafile into the rectangle (antialiased layer only).
  void Draw(TIEMetafile* Metafile, double x, double y, float width, float height);
  void SetCompositingMode(TIECanvasCompositingMode Mode, TIECanvasCompositingQuality Quality);
  void SetClipRect(const TRect& r);
  void Rotate(double Angle);
  void Translate(double dx, double dy);
  void ResetTransform();
  void Flush();

  // ---- Overlays of detected lines and rectangles ----
  // Each line is X1, Y1, X2, Y2; a colour clNone, a width below 0 or iegpSolid keep the pen's.
  void DrawLines(const std::vector<std::array<int32_t, 4>>& Lines, TColor LineColor, int32_t LineWidth,
                 TIEGPPenStyle LineStyle);
  // Each rectangle's right and bottom are inclusive.
  void DrawRects(const std::vector<TRect>& Rects, TColor LineColor, int32_t LineWidth, bool Ellipses,
                 TBrushStyle BrushStyle);

  // ---- Text (UTF-8) ----
  int32_t TextWidth(const std::string& Text);
  int32_t TextHeight(const std::string& Text);
  TSize TextExtent(const std::string& Text);
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);
  void DrawText(const std::string& Text, const TRect& BoundingRect);
  void DrawText(const std::string& Text, const TRect& BoundingRect, int32_t Angle);
  void DrawText(const std::string& Text, int32_t X, int32_t Y, int32_t Angle);
  TSize MeasureText(const std::string& Text, const TRect& BoundingRect, int32_t Angle);
  TSize MeasureText(const std::string& Text, int32_t Angle = 0);
  TSize GDITextExtent(const std::string& Text);
  int32_t GDITextWidth(const std::string& Text) { return GDITextExtent(Text).cx; }
  int32_t GDITextHeight(const std::string& Text) { return GDITextExtent(Text).cy; }
  void GDITextOut(int32_t X, int32_t Y, const std::string& Text);
  void GDITextOut2(int32_t X, int32_t Y, const std::string& Text) { GDITextOut(X, Y, Text); }
  void GDITextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);
  void GDITextRectEx(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);
  // A centred box of message lines at the top or bottom of a Width x Height area.
  void DrawBanner(int32_t Width, int32_t Height, const std::string& Msg, bool AtTop);

  // ---- Advanced drawing (drawing engines) ----
  TSize AdvancedDrawShape(int32_t X, int32_t Y, int32_t W, int32_t H, TIEShape Shape, int32_t ShapeModifier,
                          int32_t ShapeAngle, TColor BorderColor, int32_t BorderWidth, double BorderOpacity,
                          TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity,
                          bool UsePreferedAR, bool AntiAlias, bool CalculateOnly);
  TRect AdvancedDrawPolyline(const std::vector<TPoint>& Points, bool PolylineClosed, TColor LineColor,
                             int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity, TColor FillColor,
                             TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity, int32_t Angle,
                             double AspectRatio, bool AntiAlias, bool CalculateOnly);
  TSize AdvancedDrawText(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                         int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout, int32_t TextBorderWidth,
                         TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                         TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, TIEShape FrameShape,
                         int32_t FrameWidth, TColor FrameBorderColor, TColor FrameFillColor, TColor FrameFillColor2,
                         TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                         bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly);
  // Without the frame.
  TSize AdvancedDrawText(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                         int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout, int32_t TextBorderWidth,
                         TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                         TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, bool WordWrap, bool AutoShrink,
                         bool AntiAlias, bool CalculateOnly);
  // Without the text styling.
  TSize AdvancedDrawText(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                         int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout, TIEShape FrameShape,
                         int32_t FrameWidth, TColor FrameBorderColor, TColor FrameFillColor, TColor FrameFillColor2,
                         TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                         bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly);
  TRect AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                         TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                         int32_t ShapeSize, TColor ShapeFillColor, TIELineLabelPos LabelPosition,
                         const std::string& LabelText, TFont* LabelFont, bool AutoShrink, TIEShape LabelShape,
                         int32_t LabelBorderWidth, TColor LabelBorderColor, TColor LabelFillColor,
                         TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient, double LabelOpacity,
                         double LabelHorzMargin, double LabelVertMargin, int32_t TextBorderWidth,
                         TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                         TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, double Curve, bool AntiAlias,
                         bool CalculateOnly);
  // The label border takes the line's width and colour; no text styling.
  TRect AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                         TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                         int32_t ShapeSize, TColor ShapeFillColor, TIELineLabelPos LabelPosition,
                         const std::string& LabelText, TFont* LabelFont, bool AutoShrink, TIEShape LabelShape,
                         TColor LabelFillColor, TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient,
                         double LabelOpacity, double LabelHorzMargin, double LabelVertMargin, double Curve,
                         bool AntiAlias, bool CalculateOnly);
  // No label.
  TRect AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                         TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                         int32_t ShapeSize, TColor ShapeFillColor, double Curve, bool AntiAlias, bool CalculateOnly);
  TRect AdvancedDrawAngle(const std::vector<TPoint>& Points, TColor LineColor, int32_t LineWidth,
                          const std::string& LabelText, TFont* LabelFont, int32_t DecimalPlaces,
                          TIEAngleMode AngleMode, bool AntiAlias, bool CalculateOnly);

  // The text engine's own steps (also used by the text boxes).
  void InternalDrawText(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H, bool MeasureOnly,
                        TSize& Size);
  void InternalDrawRotatedText(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t Angle,
                               bool Retry);

  // Releases the antialiased side and restores the TCanvas's saved state: the destructor's work,
  // which an OnDestroy handler that frees the TCanvas must do first. Runs once.
  void ReleaseGraphics();

private:
  TIECanvasSmoothingMode fSmoothingMode = iesmInvalid;
  TIECanvasInterpolationMode fInterpolationMode = ieiiInvalid;
  TIETextRenderingHintMode fTextRendering = ietrTextRenderingHintSystemDefault;
  int32_t fSavedDC = 0;
  GpGraphics* fGraphics = nullptr;
  TCanvas* fCanvas;
  std::unique_ptr<TIEPen> fPen;
  TPoint fPenPos;
  std::unique_ptr<TIEBrush> fBrush;
  bool fUseGDIPlus = false;
  bool fHoldsReference = false;
  TObject* fROIBitmap = nullptr;
  bool fTypographicDrawText = true;
  std::unique_ptr<TIECanvasTextStyling> fTextStyling;
};

// The private bitmap of TIEEmptyCanvas, made before the canvas and freed after it.
struct TIEEmptyCanvasBitmap {
  TIEEmptyCanvasBitmap();
  ~TIEEmptyCanvasBitmap();
  std::unique_ptr<TBitmap> fTempBitmap;
};

// A canvas over a private empty 24-bit bitmap, for measuring text.
class TIEEmptyCanvas : private TIEEmptyCanvasBitmap, public TIECanvas {
public:
  TIEEmptyCanvas();
  ~TIEEmptyCanvas() override;
};
