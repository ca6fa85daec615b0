#pragma once
// The drawing engines of the vector objects: shapes, polylines, text boxes, lines with their end
// decorations and labels, and angles, all drawn on a TIECanvas. The layers call them with their
// own scale, point lists and drawing mode; the TIECanvas::Advanced* methods call them with scale
// 1 and fresh lists.
//
// Shared conventions:
// - Mode: 0 and 1 draw; 2 sizes a box to its content (text); 3 computes geometry and bounds only.
// - XScale, YScale: object units to pixels. Widths that follow the scale use the smaller factor.
// - Opacity 0..1 becomes the pen's or brush's Transparency (Round(opacity * 255)).
// - clNone as a border or fill colour: that part is not drawn.
// - CachedShapePoints: a shape's outline in a 1000 x 1000 box, made when the list is empty.
//   DrawnPoints: the points drawn, divided by the scale, for hit-testing in object units; kept in
//   mode 1 only at scale 1, in the other modes always.
// - A first point whose X is at most -1000000 is an absent object: nothing happens.
// Errors of the canvas pass through.
//
// Each engine has a record form, which holds the work, and the long form of the published
// interface, which builds the records and calls it. The records reuse the canvas's: a line or a
// border is a TIELineStyle (Color, Width in object units, whole; Style; Transparency; AntiAlias:
// the smoothing of what it outlines), a fill a TIEShapeFill, the look of text a TIETextStyle
// (Font and its outline and fill). The engines set the joins and caps of their lines themselves
// and keep the canvas's typographic setting: those fields of the records are not read.
#include <cstdint>
#include <string>

#include "bitmap/ie_canvas.h"
#include "core/defs.h"
#include "core/settings_types.h"
#include "platform/rtl/types.h"

class TIEDPointsList;
class TFont;

// First X at or below this marks an absent object.
constexpr int32_t IEAbsentPointX = -1000000;

// One pass of an engine: the drawing mode, the scale from object units to pixels, whether line
// and border widths (ScaleWidths) and font heights with their text borders (ScaleFont) follow
// it, and the caller's lists of shape points and drawn points (nullptr: the engine keeps none).
struct TIEDrawPass {
  uint8_t Mode = 1;
  double XScale = 1.0;
  double YScale = 1.0;
  bool ScaleWidths = true;
  bool ScaleFont = true;
  TIEDPointsList* CachedShapePoints = nullptr;
  TIEDPointsList* DrawnPoints = nullptr;
};

// A box in drawing units and how a figure sits in it: turned by Angle degrees and kept to the
// width/height ratio AspectRatio (0: it fills the box).
struct TIEDrawBox {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Angle = 0;
  double AspectRatio = 0;
};

// A line style's width as the engines take it: whole units within 32 bits.
int32_t IEEngineWidth(const TIELineStyle& Style);
// The records of the long forms' values: a line (or border) with an opacity of 0..1 and the
// line styles of the vector objects, a fill with its opacity, and the look of text in the order
// the long forms take it.
TIELineStyle IEEngineLine(TColor Color, int32_t Width, TIEGPPenStyle Style, double Opacity, bool AntiAlias);
TIEShapeFill IEEngineFill(TColor Color, TColor Color2, TIEGDIPlusGradient Gradient, double Opacity);
TIETextStyle IEEngineTextStyle(const TFont* Font, int32_t BorderWidth, TColor BorderColor,
                               TIECanvasPenLineJoin LineJoin, int32_t FillTransparency1, int32_t FillTransparency2,
                               TColor FillColor2, TIEGDIPlusGradient FillGradient);

// ---- Shapes and polylines ----

// An axis-aligned ellipse, rectangle or rounded rectangle (corner RoundSize) filling the box (its
// Angle and AspectRatio play no part), with Border's colour, width, style and transparency.
void IEDrawEllipseOrRect(TIECanvas* Canvas, TIEShape Shape, const TIEDrawBox& Box, int32_t RoundSize,
                         const TIELineStyle& Border, const TIEShapeFill& Fill);
void IEDrawEllipseOrRect(TIECanvas* Canvas, int32_t X, int32_t Y, bool AntiAlias, int32_t RoundSize,
                         TIEShape Shape, double FillOpacity, TIEGDIPlusGradient FillGradient, TColor FillColor2,
                         TColor FillColor, double BorderOpacity, int32_t BorderWidth, TColor BorderColor,
                         int32_t Height, int32_t Width);

// Any shape in the box (ShapeModifier shapes a few of them), drawn in modes 0 and 1 only. The
// long form's Size is left as it is.
void IEDrawShape(TIECanvas* Canvas, TIEShape Shape, const TIEDrawBox& Box, const TIELineStyle& Border,
                 const TIEShapeFill& Fill, const TIEDrawPass& Pass, int32_t ShapeModifier = 0);
void IEDrawShape(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                 double YScale, TIEShape Shape, int32_t ShapeModifier, int32_t Angle, double AspectRatio,
                 TColor BorderColor, int32_t BorderWidth, double BorderOpacity, bool ScaleBorder, TColor FillColor,
                 TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity, bool AntiAlias,
                 TIEDPointsList& CachedShapePoints, TIEDPointsList& DrawnPoints, uint8_t Mode, TSize& Size);

// The points fitted into the box, drawn open or closed.
void IEDrawPolyline(TIECanvas* Canvas, const TIEDPointsList& Points, bool Closed, const TIEDrawBox& Box,
                    const TIELineStyle& Line, const TIEShapeFill& Fill, const TIEDrawPass& Pass);
void IEDrawPolyline(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                    double YScale, const TIEDPointsList& Points, bool Closed, TIEDPointsList& DrawnPoints,
                    TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity,
                    bool ScaleBorder, TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient,
                    double FillOpacity, int32_t Angle, double AspectRatio, bool AntiAlias, uint8_t Mode);

// ---- Text boxes ----

// Where the text goes in its box: alignment, layout and angle; what happens to a line that does
// not fit (Overflow within MaxWidth, below 1 the box's; a shrunk text moved to keep its top
// (ShrinkAnchor 1) or bottom (2)); word wrap; the margins inside a frame and the shift of the
// drawn text (fractions of the box); SizeToText grows the box to the text and never hides it.
// AntiAlias smooths the text.
struct TIETextLayout {
  TIEAlignment Align = iejLeft;
  TIELayout Layout = ielTop;
  int32_t Angle = 0;
  TIETextOverflow Overflow = ieoTruncate;
  int32_t MaxWidth = 0;
  uint8_t ShrinkAnchor = 0;
  bool WordWrap = false;
  double HorzMargin = 0;
  double VertMargin = 0;
  double OffsetX = 0;
  double OffsetY = 0;
  bool SizeToText = false;
  bool AntiAlias = true;
};

// The frame of a text box: its shape turned by Rotate degrees and kept to AspectRatio (0: none),
// its border and its fill.
struct TIETextFrame {
  TIEShape Shape = iesRectangle;
  int32_t Rotate = 0;
  double AspectRatio = 0;
  TIELineStyle Border{.Color = clNone};
  TIEShapeFill Fill;
};

// What the text box engine gives back: the text rectangle divided by the scale, what was drawn
// ((-1, -1, -1, -1) for nothing) and the right and bottom reached plus one.
struct TIETextBoxResult {
  TRect TextRect{};
  TRect DrawnRect{};
  TSize Size{};
};

// A text box Box (right and bottom exclusive), optionally in a frame. Mode 2 sizes the box to
// the text.
TIETextBoxResult IEDrawText(TIECanvas* Canvas, const TRect& Box, std::string Text, const TIETextStyle& Style,
                            const TIETextLayout& Layout, const TIETextFrame& Frame, const TIEDrawPass& Pass);
// AutoSize is accepted and plays no part.
void IEDrawText(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Right, int32_t Bottom, double XScale,
                double YScale, std::string Text, TFont* Font, bool ScaleFont, TIEAlignment Align, TIELayout Layout,
                int32_t TextAngle, TIETextOverflow TextOverflow, uint8_t ShrinkAnchor, bool WordWrap,
                int32_t MaxWidth, TColor FrameBorderColor, int32_t FrameBorderWidth, double FrameBorderOpacity,
                bool ScaleBorder, TColor FrameFillColor, TColor FrameFillColor2,
                TIEGDIPlusGradient FrameFillGradient, double FrameFillOpacity, double HorzMargin,
                double VertMargin, double TextOffsetX, double TextOffsetY, bool AutoSize, bool AntiAlias,
                int32_t TextBorderWidth, TColor TextBorderColor, TIECanvasPenLineJoin TextBorderLineJoin,
                int32_t TextFillTransparency1, int32_t TextFillTransparency2, TColor TextFillColor2,
                TIEGDIPlusGradient TextFillGradient, TIEShape FrameShape, int32_t FrameRotate,
                double FrameAspectRatio, TRect& TextRect, TIEDPointsList& CachedShapePoints,
                TIEDPointsList& DrawnPoints, TRect& DrawnRect, uint8_t Mode, bool SizeToText, TSize& Size);

// ---- Lines and angles ----

// The distance between the points in Units, as "12.5 mm".
std::string IEMeasureLabel(TDPoint P1, TDPoint P2, TIEUnits Units, double DpiX, double DpiY);

// A line from Points[0] to Points[1] (object units); Curve 0 keeps it straight, else it is the
// bulge of an arc through both. Its label is measured in a box of Width x Height.
struct TIELineGeometry {
  TPoint Points[2] = {};
  int32_t Width = 0;
  int32_t Height = 0;
  double Curve = 0;
};

// The decorations of a line's ends: Start at its second point, End at its first, Size object
// units large, closed ones filled with FillColor (clNone: white).
struct TIELineEnds {
  TIELineEndShape Start = ieesNone;
  TIELineEndShape End = ieesNone;
  int32_t Size = 0;
  TColor FillColor = clNone;
};

// A line's label: its place (ielpHide: none) and text, or with Measure the line's length in
// Units at DpiX x DpiY; its look, alignment and overflow, its frame and the frame's margins;
// AntiAlias smooths the text.
struct TIELineLabel {
  TIELineLabelPos Position = ielpHide;
  std::string Text;
  TIETextStyle Style;
  TIEAlignment Alignment = iejCenter;
  TIETextOverflow Overflow = ieoTruncate;
  TIETextFrame Frame;
  double HorzMargin = 0;
  double VertMargin = 0;
  bool AntiAlias = true;
  bool Measure = false;
  TIEUnits Units = ieuPixels;
  double DpiX = 1.0;
  double DpiY = 1.0;
};

// Where a line put its label and decorations, in object units: the label's rectangle, the text's
// corner and the outlines of the decorations at the start and at the end.
struct TIELineMarks {
  TRect LabelRect{};
  TPoint TextPos{};
  TIEEndShapeDrawInfo Start;
  TIEEndShapeDrawInfo End;
};

// One end decoration of Ends (its start with IsStart, else its end) with its tip at Tip, along
// the line from From (drawing units), with the canvas's pen and brush; Ends.FillColor is not
// read. Only Pass's scale is.
void IEDrawLineEndShape(TIECanvas* Canvas, TPoint From, TPoint Tip, const TIELineEnds& Ends, bool IsStart,
                        double Curve, const TIEDrawPass& Pass, TIEEndShapeDrawInfo& Info);
void IEDrawLineEndShape(TIECanvas* Canvas, int32_t FromX, int32_t FromY, int32_t TipX, int32_t TipY,
                        TIELineEndShape Shape, int32_t ShapeSize, double XScale, double YScale, double Curve,
                        bool IsStart, TIEEndShapeDrawInfo& Info);

// The line with its decorations and label. Returns the bounds with a margin; Marks (when given)
// receives where the label and decorations went, unless the line is absent.
TRect IEDrawLine(TIECanvas* Canvas, const TIELineGeometry& Geometry, const TIELineStyle& Line,
                 const TIELineEnds& Ends, const TIELineLabel& Label, const TIEDrawPass& Pass,
                 TIELineMarks* Marks = nullptr);
// X and Y are accepted and play no part; LabelAntiAlias neither: the label follows LineAntiAlias.
TRect IEDrawLine(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, const TPoint Points[2],
                 double XScale, double YScale, TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle,
                 bool ScaleLineWidth, TIELineEndShape StartShape, TIELineEndShape EndShape, int32_t ShapeSize,
                 TColor ShapeFillColor, double Curve, TIELineLabelPos LabelPosition, std::string LabelText,
                 TIEAlignment LabelAlignment, TFont* LabelFont, bool ScaleFont, TIETextOverflow LabelTextOverflow,
                 TIEShape LabelShape, int32_t LabelBorderWidth, TColor LabelBorderColor, double LabelBorderOpacity,
                 TColor LabelFillColor, TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient,
                 double LabelFillOpacity, double LabelHorzMargin, double LabelVertMargin, int32_t TextBorderWidth,
                 TColor TextBorderColor, TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                 int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                 bool LineAntiAlias, bool LabelAntiAlias, bool MeasureMode, TIEUnits Units, double DpiX,
                 double DpiY, TRect& LabelRect, TPoint& TextPos, TIEEndShapeDrawInfo& StartShapeInfo,
                 TIEEndShapeDrawInfo& EndShapeInfo, TIEDPointsList& DrawnPoints,
                 TIEDPointsList& CachedShapePoints, uint8_t Mode);

// An angle: the arm ends Points[0] and Points[2] around the vertex Points[1] (a point whose X is
// at most IEAbsentPointX ends the list early), Sweep degrees between the arms, and which side of
// it is shown.
struct TIEAngleGeometry {
  TPoint Points[3] = {};
  double Sweep = 0;
  TIEAngleMode Mode = ieaNormal;
};

// An angle's label: Text's first "%s" takes the angle with DecimalPlaces decimals (any other "%"
// stays as typed), in Style; AntiAlias smooths it.
struct TIEAngleLabel {
  std::string Text;
  int32_t DecimalPlaces = 0;
  TIETextStyle Style;
  bool AntiAlias = true;
};

// Two arms, the arc between them and the angle as a label. The arms take Line's colour, width,
// style and smoothing (the pen keeps its transparency). Returns the bounds with a margin;
// TextPos (when given) receives the label's place when calculating (mode 3).
TRect IEDrawAngle(TIECanvas* Canvas, const TIEAngleGeometry& Geometry, const TIELineStyle& Line,
                  const TIEAngleLabel& Label, const TIEDrawPass& Pass, TPoint* TextPos = nullptr);
TRect IEDrawAngle(TIECanvas* Canvas, const TPoint Points[3], double XScale, double YScale, TColor LineColor,
                  int32_t LineWidth, bool ScaleLineWidth, double Sweep, TIEAngleMode AngleMode,
                  const std::string& LabelText, int32_t DecimalPlaces, TFont* LabelFont, bool ScaleFont,
                  bool LineAntiAlias, bool LabelAntiAlias, int32_t TextBorderWidth, TColor TextBorderColor,
                  TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                  int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                  TPoint& TextPos, TIEDPointsList& DrawnPoints, uint8_t Mode);
