#pragma once
// Plane geometry shared by the layers, the view and its tools, the legacy vector view and the
// drawing canvas: angles, distances and hit tests, fitting an image into a box, rotating points
// and rectangles, and a few curve constructions.
//
// Screen coordinates: y points down. Angles in degrees are negated before use, so a positive
// angle turns counter-clockwise on screen. Rectangles are TRect (left, top, right, bottom) or
// TIERectangle (x, y, width, height). Nothing here raises; degenerate input gives the neutral
// results stated (0, 1000000, empty rectangles, unchanged sizes) and nothing divides by zero.
#include <cstdint>

#include "core/defs.h"
#include "platform/rtl/types.h"

// ---- Angles (radians unless said otherwise) ----
double IEDegToRad(double Angle);
double IERadToDeg(double Angle);
// The angle whose cosine is x for -1 <= x <= 1; 0 otherwise.
double IEArcCos(double x);
// Angle between the segments P1-P2 and P2-P3; 0 when one of them has no length.
double IEAngleBetweenSegments(double x1, double y1, double x2, double y2, double x3, double y3);
// Direction of the line from (x1, y1) to (x2, y2) in [0, 2 pi), counter-clockwise on screen:
// 0 to the right, pi/2 up (y2 < y1). Differences below 1e-8 count as 0; equal points give 0.
double IELineAngle(double x1, double y1, double x2, double y2);
// Orientation of P0, P1, P2: 1 or -1 by the sign of the cross product; for collinear points -1
// when P0 lies between P1 and P2, else 1 when P1 is nearer to P0 than P2, else 0.
int32_t IETurnDirection(TPoint P0, TPoint P1, TPoint P2);
// Angle at P1 between P0 and P2 in [0, 2 pi), the reflex side when IETurnDirection is -1.
double IEVertexAngle(TPoint P0, TPoint P1, TPoint P2);
double IEVertexAngleOfPoints(const TPoint Points[3]);
// Degree helpers. IEWrapAngle180 brings an angle into [-180, 180] (both ends stay);
// IEWrapAngle360 into [0, 360); IEInvertAngle is -Angle wrapped to [-180, 180];
// IEAngleMod360Signed is a - floor(a / 360) * 360, less 360 for negative angles.
double IEInvertAngle(double Angle);
double IEAngleMod360Signed(double Angle);
double IEWrapAngle360(double Angle);
int32_t IEWrapAngle360Int(int32_t Angle);
double IEWrapAngle180(double Angle);
int32_t IEWrapAngle180Int(int32_t Angle);

// ---- Distances ----
double IEDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
double IEDistanceTPoint(TPoint P1, TPoint P2);
double IEDistanceD(double x1, double y1, double x2, double y2);
double IEDistanceTDPoint(TDPoint P1, TDPoint P2);
// Cuts the segment A-B to the part inside Box (edges included), moving A and B along it; false,
// A and B unchanged, when no part lies inside.
bool IEClipSegment(TDPoint& A, TDPoint& B, const TDRect& Box);
// Distance from P to the infinite line through A and B; the distance P-A when A = B.
double IEDistanceToLine(TDPoint P, TDPoint A, TDPoint B);
// Distance from (x, y) to the segment (x1, y1)-(x2, y2): to the nearer end beyond the ends, else
// to the line. 1000000 when the end used lies more than 45000 away in x or in y.
double IEDistanceToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest distance from (X, Y) to a polyline whose points are first mapped to
// (Round((p.x - OffsetX) * ScaleX + OriginX), Round((p.y - OffsetY) * ScaleY + OriginY)); with
// Closed the last point joins the first. Wide pens also try the segments shifted by the pen.
// 1000000 when there is no segment.
double IEDistanceToPolyline(int32_t X, int32_t Y, const TPoint* Points, bool Closed, int32_t Count,
                            double OffsetX, double OffsetY, double OriginX, double OriginY, double ScaleX,
                            double ScaleY, int32_t PenWidth);
// Smallest distance from a point to the sides of R, or to the outline of the ellipse inscribed in
// R (a polygon of Trunc(2 pi * smaller radius) vertices, an eighth of them when Coarse, at least
// 2). A Filled shape gives 0 for a point inside.
double IERectBorderDistance(int32_t X, int32_t Y, const TRect& R, int32_t PenWidth, bool Filled);
double IEDistanceToEllipse(int32_t X, int32_t Y, const TRect& R, int32_t PenWidth, bool Filled,
                           bool Coarse = false);
// Height of the triangle A, B, C over the side AB (Heron's formula); |AC| when A = B.
double IEPointToLineHeight(TDPoint A, TDPoint B, TDPoint C);
// Half the cross product (B - A) x (C - A): positive when C lies clockwise on screen of A->B.
double IETriangleSignedArea(TDPoint A, TDPoint B, TDPoint C);

// ---- Hit tests (edges inclusive unless said) ----
bool IEPointInRect(int32_t x, int32_t y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
bool IEPointInTRect(int32_t x, int32_t y, const TRect& R);
// The rectangle is given by two opposite corners in any order.
bool IEPointInCornerRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Inside or on the ellipse inscribed in R; false for a rectangle of zero width or height.
bool IEPointInEllipse(int32_t x, int32_t y, const TRect& R);
// x <= px < x + width and y <= py < y + height.
bool IEPointInTIERectangle(int32_t px, int32_t py, const TIERectangle& R);
// Even-odd crossing rule.
bool IEPointInPolygon(int32_t x, int32_t y, const TPoint* Points, int32_t Count);
bool IEPointInDPolygon(double x, double y, const TDPoint* Points, int32_t Count);
// The polygon's points mapped as in IEDistanceToPolyline first.
bool IEPointInMappedPolygon(int32_t x, int32_t y, const TPoint* Points, int32_t Count, double OffsetX,
                            double OffsetY, double OriginX, double OriginY, double ScaleX, double ScaleY);
// The rectangle (x1, y1)-(x2, y2), corners in any order, overlaps R.
bool IERectsOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R);
// True when A and B share a positive area.
bool IERectsIntersect(const TRect& A, const TRect& B);
// True when every edge of R1 lies within R2 enlarged by Trunc(Factor * width of R1)
// horizontally and Trunc(Factor * height of R1) vertically.
bool IERectInRectTolerance(const TRect& R1, const TRect& R2, double Factor);
// 0 when R lies outside View, 1 when partly inside, 2 when wholly inside.
int32_t IERectVisibility(const TRect& View, const TRect& R);
inline bool IEIsEqualPoint(TPoint A, TPoint B) {
  return A == B;
}
inline bool IEIsEqualRect(const TRect& A, const TRect& B) {
  return A == B;
}

// ---- Fitting ----
// The size asked for: both requests < 1 keep the original; both positive give the request (with
// Fit, the original fitted into it); a negative side follows the other with the aspect kept
// (800 x 600 asked as (-1, 300) gives 400 x 300); a zero side with a positive other keeps the
// original.
void IECalcRequestedSize(int32_t OrigW, int32_t OrigH, int32_t ReqW, int32_t ReqH, bool Fit, int32_t& OutW,
                         int32_t& OutH);
// W x H scaled by min(BoxW / W, BoxH / H) (also enlarging), each side rounded, at most the box and
// at least 1. Nothing is written when W or H is 0.
void IEFitSizeInBox(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, int32_t& OutW, int32_t& OutH);
// Thumbnail fitting that may cut up to ClipPercent (at most 100) of the image to fill the box:
// the scaled size and the visible part of it. Any zero input gives four zeros.
void IECalcClippedFitSize(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, int32_t ClipPercent,
                          int32_t& ScaledW, int32_t& ScaledH, int32_t& VisibleW, int32_t& VisibleH);
// Where a W x H image goes in a BoxW x BoxH box at (OriginX, OriginY): fitted whole, or with Fill
// covering the box with at most ClipPercent of the image cut off. A side that may not grow
// (CanEnlarge) or shrink (CanShrink) keeps the image's size; centring offsets are
// Trunc(box / 2 - size / 2). A zero image or box gives the empty rectangle at the origin.
TRect IEFitImageRect(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, int32_t OriginX, int32_t OriginY,
                     bool CanEnlarge, bool CanShrink, bool CenterX, bool CenterY, int32_t ClipPercent,
                     bool Fill);
TRect IEFitImageRectInRect(int32_t W, int32_t H, const TRect& Box, bool CanEnlarge, bool CanShrink,
                           bool CenterX, bool CenterY, int32_t ClipPercent, bool Fill);
// The area (X, Y, Width, Height) becomes the image's place in it.
void IEFitImageInArea(int32_t W, int32_t H, int32_t& X, int32_t& Y, int32_t& Width, int32_t& Height,
                      bool CanEnlarge, bool CanShrink, bool CenterX, bool CenterY, int32_t ClipPercent,
                      bool Fill);
// The size alone, shrinking allowed; Fill covers the box, cutting up to FillClipPercent.
TSize IEFitImageSize(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, bool CanEnlarge, bool Fill,
                     int32_t FillClipPercent = 100);
// R clipped to the image (left and top at least 0, width and height at most the image's), then
// widened or heightened about its centre to RatioW : RatioH; with KeepInside also shrunk about its
// centre to fit the image and moved back inside. A non-positive ratio leaves the clipped rectangle.
TRect IEAdjustRectToAspectRatio(const TRect& R, int32_t ImageW, int32_t ImageH, int32_t RatioW,
                                int32_t RatioH, bool KeepInside);
// R moved, keeping its size, to the centre of Container (offsets truncated toward zero).
TRect IECenterRectInRect(const TRect& R, const TRect& Container);
// Grows R to contain (x, y); (2000000000, 2000000000, -2000000000, -2000000000) becomes the point.
void IEExpandRectToPoint(TRect& R, int32_t x, int32_t y);
// Half the width of the ellipse of width a and height h at row y (0 = top).
int32_t IEEllipseHalfWidth(int32_t a, int32_t h, int32_t y);

// ---- Rotation (Angle in degrees, counter-clockwise on screen) ----
// In place about (CX, CY), each coordinate rounded.
void IERotatePoints(TPoint* Points, int32_t Count, double Angle, int32_t CX, int32_t CY);
// One point, coordinates truncated.
TPoint IERotatePoint(TPoint P, double Angle, int32_t CX, int32_t CY);
void IERotateDPoints(TDPoint* Points, int32_t Count, double Angle, double CX, double CY);
TDPoint IERotateDPoint(TDPoint P, double Angle, double CX, double CY);
// In place about IEPolygonCentroid.
void IERotateDPointsAroundCentroid(TDPoint* Points, int32_t Count, double Angle);
// Area-weighted centroid; (0, 0) for a polygon without area.
TDPoint IEPolygonCentroid(const TDPoint* Points, int32_t Count);
// The four corners of R (top-left, top-right, bottom-right, bottom-left) rotated about (CX, CY).
void IERotateRectCorners(const TDRect& R, double Angle, double CX, double CY, TDPoint Corners[4]);
// Bounding box of R rotated about (CX, CY).
TDRect IERotatedBounds(const TDRect& R, double Angle, double CX, double CY);
// Box size of the pixels (0, 0)-(W - 1, H - 1) rotated about Centre: Round(extent + 1) per side;
// the F form rotates about the rectangle's own centre and does not round.
void IEGetRotatedExtent(int32_t W, int32_t H, TDPoint Centre, double Angle, int32_t& NewW, int32_t& NewH);
void IEGetRotatedExtentF(double W, double H, double Angle, double& NewW, double& NewH);
// Width / height of a rectangle of ratio Ratio after rotation by Angle.
double IEGetRotatedAspectRatio(double Angle, double Ratio);
// (Round(|W cos| + |H sin|), Round(|W sin| + |H cos|)); unchanged at angle 0.
void IEGetRotatedSize(int32_t W, int32_t H, double Angle, int32_t& NewW, int32_t& NewH);

// ---- Shapes and curves ----
// Coordinates equal to the break marker are skipped; all zero when nothing is left.
constexpr int32_t IEPolylineBreak = 0xFFFFF;
constexpr double IEDPolylineBreak = 1048575;
void IEGetPolylineBounds(const TPoint* Points, int32_t Count, int32_t& MinX, int32_t& MaxX, int32_t& MinY,
                         int32_t& MaxY);
void IEGetDPolylineBounds(const TDPoint* Points, int32_t Count, double& MinX, double& MaxX, double& MinY,
                          double& MaxY);
// Maps the points from their bounds onto Dest; KeepAspect keeps the proportions and centres the
// result. Break markers stay.
void IEStretchPolyline(TPoint* Points, int32_t Count, const TRect& Dest, bool KeepAspect);
void IEStretchDPolyline(TDPoint* Points, int32_t Count, const TDRect& Dest, bool KeepAspect);
// Where the line through R's centre at Angle (degrees) meets R's sides; start and end exchanged
// for angles 46..225; (-1, -1) twice for an empty rectangle.
void IELineEndsFromAngle(const TRect& R, int32_t Angle, TPoint& StartPt, TPoint& EndPt);
// Centre + (Trunc(cos(-a) * Radius), Trunc(sin(-a) * Radius)), Angle in degrees.
TPoint IEPointOnCircle(TPoint Centre, double Angle, double Radius);
TPoint IEPointOnEllipse(TPoint Centre, double RadiusX, double RadiusY, double Angle);
TDPoint IEPointOnEllipseD(TDPoint Centre, double RadiusX, double RadiusY, double Angle);
// Point of R's inscribed ellipse on the ray from its centre toward P (the centre for P = centre).
TPoint IEEllipseBorderPoint(const TRect& R, TPoint P);
// Point of R's border hit by the ray from its centre at Angle (radians, counter-clockwise on
// screen).
TPoint IERectBorderPointAtAngle(const TRect& R, double Angle);
// The circular arc from P1 to P2 whose middle lies Curve * |P1P2| away from the chord, on the left
// of the direction of travel on screen for positive Curve (0.5 is a half circle). Angles in
// degrees, counter-clockwise on screen: P1 lies at StartAngle (0..360) from the centre and the
// arc sweeps SweepAngle (negative: clockwise) to P2. Radius 0 for Curve 0 or equal points.
void IECalcCurveArc(TPoint P1, TPoint P2, double Curve, double& StartAngle, double& Radius,
                    double& SweepAngle);
void IECalcCurveArcD(TDPoint P1, TDPoint P2, double Curve, double& StartAngle, double& Radius,
                     double& SweepAngle);
// The vector perpendicular to AB that moves the line AB onto C.
TDPoint IECurveOffset(TDPoint A, TDPoint B, TDPoint C);
// Foot of the perpendicular from P onto the line y = Slope * (x - L.x) + L.y.
void IEPerpendicularFoot(TDPoint P, TDPoint L, TDPoint& Foot, double Slope);
// True, with the crossing point, when A-B and C-D cross with both parameters in [0, 1]; false
// for parallel segments.
bool IESegmentsIntersection(TDPoint A, TDPoint B, TDPoint C, TDPoint D, TDPoint& Point);
// True when P1-P2 crosses a side of the quadrilateral at a point that is neither P1 nor P2.
bool IESegmentCrossesQuad(TDPoint P1, TDPoint P2, const TDPoint Quad[4], TDPoint* Crossing = nullptr);
// Width / height of the rectangle whose perspective image is the quadrilateral (top-left,
// top-right, bottom-right, bottom-left), by the pinhole model about the principal point
// (CX, CY). When the model has no solution (a pair of opposite sides parallel, or a non-positive
// focal length or ratio) the bottom side over the left side.
double IEPerspectiveAspectRatio(double CX, double CY, double x0, double y0, double x1, double y1, double x2,
                                double y2, double x3, double y3);
// Trunc of the bilinear blend of the corners a (top left), b (top right), c (bottom left),
// d (bottom right) at the fractional parts of x and y (a negative fraction f counts as 1 + f).
int32_t IEBilinearInterpolate(int32_t a, int32_t b, int32_t c, int32_t d, double x, double y);

// ---- TIERectangle ----
inline TIERectangle IERectangle(int32_t x, int32_t y, int32_t Width, int32_t Height) {
  return TIERectangle{x, y, Width, Height};
}
inline int32_t IERectangleRight(const TIERectangle& R) {
  return R.x + R.width;
}
inline int32_t IERectangleBottom(const TIERectangle& R) {
  return R.y + R.height;
}
inline TIERectangle IETRectToIERectangle(const TRect& R) {
  return TIERectangle{R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top};
}
