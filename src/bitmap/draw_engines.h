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
#include <cstdint>
#include <string>

#include "core/defs.h"
#include "core/settings_types.h"
#include "platform/rtl/types.h"

class TIECanvas;
class TIEDPointsList;
class TFont;
enum TIECanvasPenLineJoin : int;

// First X at or below this marks an absent object.
constexpr int32_t IEAbsentPointX = -1000000;

// An axis-aligned ellipse, rectangle or rounded rectangle (corner RoundSize) filling the box.
void IEDrawEllipseOrRect(TIECanvas* Canvas, int32_t X, int32_t Y, bool AntiAlias, int32_t RoundSize,
                         TIEShape Shape, double FillOpacity, TIEGDIPlusGradient FillGradient, TColor FillColor2,
                         TColor FillColor, double BorderOpacity, int32_t BorderWidth, TColor BorderColor,
                         int32_t Height, int32_t Width);

// Any shape in the box, turned by Angle degrees; AspectRatio 0 lets it fill the box. Size is left
// as it is.
void IEDrawShape(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                 double YScale, TIEShape Shape, int32_t ShapeModifier, int32_t Angle, double AspectRatio,
                 TColor BorderColor, int32_t BorderWidth, double BorderOpacity, bool ScaleBorder, TColor FillColor,
                 TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity, bool AntiAlias,
                 TIEDPointsList& CachedShapePoints, TIEDPointsList& DrawnPoints, uint8_t Mode, TSize& Size);

// The points fitted into the box, turned by Angle, drawn open or closed.
void IEDrawPolyline(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                    double YScale, const TIEDPointsList& Points, bool Closed, TIEDPointsList& DrawnPoints,
                    TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity,
                    bool ScaleBorder, TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient,
                    double FillOpacity, int32_t Angle, double AspectRatio, bool AntiAlias, uint8_t Mode);

// A text box (X, Y)-(Right, Bottom) (exclusive), optionally in a frame. Returns through TextRect
// the text rectangle divided by the scale, through DrawnRect what was drawn ((-1, -1, -1, -1) for
// nothing) and through Size the right and bottom reached plus one.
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

// The distance between the points in Units, as "12.5 mm".
std::string IEMeasureLabel(TDPoint P1, TDPoint P2, TIEUnits Units, double DpiX, double DpiY);

// One end decoration with its tip at (TipX, TipY), along the line from (FromX, FromY) (drawing
// units), with the canvas's pen and brush.
void IEDrawLineEndShape(TIECanvas* Canvas, int32_t FromX, int32_t FromY, int32_t TipX, int32_t TipY,
                        TIELineEndShape Shape, int32_t ShapeSize, double XScale, double YScale, double Curve,
                        bool IsStart, TIEEndShapeDrawInfo& Info);

// A line from Points[0] to Points[1] (object units) with StartShape at the second point, EndShape
// at the first and an optional label. Returns the bounds with a margin.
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

// Two arms from the vertex Points[1], the arc between them and the angle as a label. LabelText's
// first "%s" takes the angle; any other "%" stays as typed. Returns the bounds with a margin.
TRect IEDrawAngle(TIECanvas* Canvas, const TPoint Points[3], double XScale, double YScale, TColor LineColor,
                  int32_t LineWidth, bool ScaleLineWidth, double Sweep, TIEAngleMode AngleMode,
                  const std::string& LabelText, int32_t DecimalPlaces, TFont* LabelFont, bool ScaleFont,
                  bool LineAntiAlias, bool LabelAntiAlias, int32_t TextBorderWidth, TColor TextBorderColor,
                  TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                  int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                  TPoint& TextPos, TIEDPointsList& DrawnPoints, uint8_t Mode);
