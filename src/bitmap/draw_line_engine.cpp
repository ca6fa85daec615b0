// The line engine (straight or curved lines, end decorations, labels along the line or at an end,
// measured lengths) and the angle engine.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "core/units.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"

namespace {

// Saturates instead of wrapping: a rounded value beyond 32 bits ends at INT32_MIN or INT32_MAX
// before the cast narrows it.
int32_t RoundInt(double v) {
  return int32_t(std::clamp<int64_t>(IERound(v), INT32_MIN, INT32_MAX));
}
int32_t TruncInt(double v) {
  return int32_t(std::clamp<int64_t>(IETrunc(v), INT32_MIN, INT32_MAX));
}
// Clamped while still a double, because casting a double outside the 32-bit range to an integer is
// undefined in C++.
int32_t CeilInt(double v) {
  return int32_t(std::clamp<double>(std::ceil(v), INT32_MIN, INT32_MAX));
}

// Line width in drawing units.
double LineWidthAt(int32_t LineWidth, bool ScaleLineWidth, double XScale, double YScale) {
  // Unscaled widths pass through as they are, zero and negative ones included; SetLinePen turns
  // those into a clear pen.
  if (!ScaleLineWidth) return LineWidth;
  if (LineWidth <= 0) return 0;
  // The width follows the mean of the two factors and never drops below one pixel, so a zoomed-out
  // line stays visible. Width 4 at scales 2 and 1 gives 4 * 3 / 2 = 6; width 3 at 0.2 and 0.2
  // gives 0.6 and is raised to 1.
  return std::max(1.0, LineWidth * (XScale + YScale) / 2);
}

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Points far out (worked out in 64 bits) are taken at the edge of the coordinate range.
struct TBounds {
  // Starts inside out, so the first Add replaces all four sides. Callers add at least one point
  // before they read the rectangle.
  TRect R{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
  void Add(int64_t x, int64_t y) {
    R.Left = std::min(R.Left, Clamp32(x));
    R.Top = std::min(R.Top, Clamp32(y));
    R.Right = std::max(R.Right, Clamp32(x));
    R.Bottom = std::max(R.Bottom, Clamp32(y));
  }
  // Adds the margin and one more unit on each side: Left 10 and Right 50 with mx 3 become 6 and
  // 54. The sums are made in 64 bits and then clamped, so bounds already at the edge of the range
  // cannot wrap round.
  TRect Grown(int32_t mx, int32_t my) const {
    return TRect{Clamp32(int64_t(R.Left) - 1 - mx), Clamp32(int64_t(R.Top) - 1 - my),
                 Clamp32(int64_t(R.Right) + 1 + mx), Clamp32(int64_t(R.Bottom) + 1 + my)};
  }
};

// Tells whether a 64-bit coordinate can be cast without change. The angle engine skips drawing
// when it cannot, where Clamp32 would move the point and distort the figure.
bool Fits32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// One arm of an angle, cut to the part near the device (2^16 around it) before it reaches the
// canvas, whose far coordinates are clamped one by one and would turn a far arm: cut, it keeps
// its direction, and what is cut off lies off the device.
void DrawArm(TIECanvas* Canvas, TPoint From, TPoint To) {
  const TCanvas* device = Canvas->Handle();
  // Without a device the side counts as 0, which leaves a square reaching 65536 each way from the
  // origin. A device of 1000 x 800 gives a reach of 66536.
  const double side = device ? std::max(device->DeviceWidth(), device->DeviceHeight()) : 0;
  const double reach = side + (1 << 16);
  TDPoint a{double(From.X), double(From.Y)}, b{double(To.X), double(To.Y)};
  // An arm with no part inside the square is not drawn at all. Otherwise a and b are read below as
  // the ends of the part that is left.
  if (!IEClipSegment(a, b, TDRect{-reach, -reach, reach, reach})) return;
  // Each arm sets its own starting position, since the previous arm may have been cut and so may
  // not have ended at the vertex.
  Canvas->MoveTo(RoundInt(a.X), RoundInt(a.Y));
  Canvas->LineTo(RoundInt(b.X), RoundInt(b.Y));
}

// Smoothing mode and text rendering hint, put back when the scope ends.
class TQualityScope {
public:
  // Reads the current settings on construction, so it has to be created before the engine sets its
  // own. The canvas must outlive the scope, as the destructor writes to it on every way out, early
  // returns and exceptions included.
  explicit TQualityScope(TIECanvas* Canvas)
      : fCanvas(Canvas), fSmoothing(Canvas->SmoothingMode()), fHint(Canvas->TextRendering()) {}
  ~TQualityScope() {
    fCanvas->SetSmoothingMode(fSmoothing);
    fCanvas->SetTextRendering(fHint);
  }
  // Not copyable: a second object would put the settings back once more, at a moment of its own.
  TQualityScope(const TQualityScope&) = delete;
  TQualityScope& operator=(const TQualityScope&) = delete;

private:
  TIECanvas* fCanvas;
  TIECanvasSmoothingMode fSmoothing;
  TIETextRenderingHintMode fHint;
};

// The label text with the first "%s" replaced by the value; every other "%" stays as typed.
std::string FormatAngleLabel(const std::string& Label, const std::string& Value) {
  // Done by plain search and not by a printf-style call, so a typed percent sign can't be taken
  // for a format. "Angle %s (100%)" with "45" becomes "Angle 45 (100%)"; a label without "%s" is
  // returned unchanged and shows no value.
  const size_t at = Label.find("%s");
  if (at == std::string::npos) return Label;
  return Label.substr(0, at) + Value + Label.substr(at + 2);
}

// Draws (modes 0, 1) or measures a line's label as a text box (Left, Top)-(Right, Bottom) turned by
// Angle; returns its size, and its text and drawn rectangles.
using TLabelDrawer = std::function<TSize(const TRect& Box, int32_t Angle, uint8_t Mode, uint8_t Anchor,
                                         int32_t MaxWidth, TRect& TextRect, TRect& DrawnRect)>;

// Where a line's label goes and how large it is (object units).
struct TLabelLayout {
  TIELineLabelPos Position;      // as asked
  TIELineLabelPos Side;          // along the line: above or below, the automatic ones resolved
  bool Along = false;            // along the line (else at an end)
  int32_t Angle = 0;             // the text's angle along the line
  double W = 0, H = 0;           // its size at that angle
  // Kept apart from H because the bounding box of a slanted text is higher than the text itself;
  // the distance from the line needs the height of the upright text.
  double H0 = 0;                 // its height at angle 0
  bool Left = false, Up = false; // at an end: the side of the end the label reaches past
};

// The line in object units (P0, P1) and in drawing units (s0, s1), the scale between them and the
// line's width in drawing units.
struct TLineGeometry {
  TPoint P0, P1;
  double XScale, YScale;
  double sx0, sy0, sx1, sy1;
  double Width;
};

// The label above or below the line, the automatic sides chosen by the line's angle A (degrees).
TIELineLabelPos LabelSide(TIELineLabelPos Position, double A) {
  // Only the two automatic positions are resolved; the others, including those at an end, come
  // back as given.
  if (Position != ielpAutoAbove && Position != ielpAutoBelow) return Position;
  // Above and below are meant relative to the text's own direction. A line at 180 degrees carries
  // its text upside down, so its "below" is the upper side on screen: ielpAutoAbove at 180 gives
  // ielpBelow, and DrawPlacedLabel then places the label over the line.
  bool above = A <= 90 || A > 270;
  if (Position == ielpAutoBelow) above = !above;
  return above ? ielpAbove : ielpBelow;
}

// Where the label goes for a line at angle A (degrees): along the line (without a frame, centred)
// or at an end, reaching away from the line; a label at an end is filled white unless a fill is
// given.
TLabelLayout PlanLabel(TIELineLabelPos Position, double A, bool HasLabel, int32_t& BorderWidth,
                       TColor& FillColor, TIEAlignment& Alignment) {
  TLabelLayout L{.Position = Position, .Side = LabelSide(Position, A)};
  // The comparison relies on the order of the TIELineLabelPos values: the positions along the line
  // have to come from ielpAbove on, and the others before it.
  L.Along = HasLabel && Position >= ielpAbove;
  if (L.Along) {
    L.Angle = RoundInt(A);
    // These three are references into the caller's working values. IEDrawLine must therefore call
    // this before it measures or draws the label, or the frame would still take part in the size.
    BorderWidth = 0;
    FillColor = clNone;
    Alignment = iejCenter;
  } else if (FillColor == clNone) {
    FillColor = 0xFFFFFF;
  }
  // Left and Up pick the corner of the line's box where the second point lies, which is the start
  // of the line. At 30 degrees the line runs right and up, so Left is false and Up is true.
  L.Left = A >= 90 && A < 270;
  L.Up = A < 180;
  if (Position == ielpAtEnd) {
    // The end of the line is the first point, in the opposite corner, so both sides are flipped.
    L.Left = !L.Left;
    L.Up = !L.Up;
  }
  return L;
}

// The label's size (measured in mode 2) at its angle and at angle 0, in object units.
void MeasureLineLabel(const TLabelDrawer& Draw, double XScale, double YScale, int32_t Width, int32_t Height,
                      TLabelLayout& L) {
  TRect tr{}, dr{};
  // The box sits at the origin, so the size reported is the label's extent. It comes back in
  // pixels and is divided by the scale, because the layout is worked out in object units. The two
  // rectangles are not needed here.
  const TSize s1 = Draw(TRect{0, 0, Width, Height}, L.Angle, 2, 0, 0, tr, dr);
  L.W = s1.cx / XScale;
  L.H = s1.cy / YScale;
  L.H0 = L.H;
  // A half turn leaves the height as it is, so a second measuring is only needed at other angles.
  // For a text 20 high at 45 degrees, H is the height of the slanted box while H0 stays 20.
  if (L.Angle % 180 != 0) L.H0 = Draw(TRect{0, 0, Width, Height}, 0, 2, 0, 0, tr, dr).cy / YScale;
}

// The canvas's pen for the line (clear for no line) and a clear brush.
void SetLinePen(TIECanvas* Canvas, double LineWidth, const TIELineStyle& Line) {
  TIEPen* pen = Canvas->Pen();
  TIEBrush* brush = Canvas->Brush();
  // The brush is opaque whatever the line's transparency, so the filled end decorations cover the
  // line under them.
  brush->SetTransparency(255);
  pen->SetTransparency(Line.Transparency);
  // Without a line this stays the pen's colour, and the ieesDot decoration reads the pen's colour
  // for its fill.
  pen->SetColor(TColor(0x01010101));
  if (LineWidth > 0 && Line.Color != clNone) {
    pen->SetStyle(Line.Style);
    pen->SetWidth(float(LineWidth));
    pen->SetColor(Line.Color);
  } else {
    // No line is drawn through a clear pen and not by leaving out the calls, so DrawLinePath and
    // DrawLineEnds need no case of their own for it.
    pen->SetStyle(psClear);
  }
  pen->SetMode(pmCopy);
  // DrawLineEnds makes the brush solid again for the decorations, so the path has to be drawn
  // before them.
  brush->SetStyle(bsClear);
}

// The line itself, straight or curved; a curve measured (mode 3) widens the bounds by its arc.
void DrawLinePath(TIECanvas* Canvas, const TLineGeometry& G, double Curve, uint8_t Mode, TBounds& Bounds) {
  // A straight line needs nothing when it is only measured, since the caller has already added
  // both its ends to the bounds. A curve can reach outside the box of its ends, so mode 3 has to
  // work out its arc.
  const bool drawing = Mode == 0 || Mode == 1;
  if (Curve != 0) {
    if (drawing) {
      Canvas->Pen()->SetLineJoin(ieljRound);
      // The curve takes the unrounded ends, while the straight line below is rounded to whole
      // pixels.
      Canvas->DrawCurvedLine(G.sx0, G.sy0, G.sx1, G.sy1, Curve);
    } else if (Mode == 3) {
      // Measured from the points in object units, because Bounds is kept in object units; the
      // scaled ends would give an arc in pixels.
      Canvas->DrawCurvedLine(G.P0.X, G.P0.Y, G.P1.X, G.P1.Y, Curve, true, Bounds.R);
    }
  } else if (drawing) {
    Canvas->DrawLine(RoundInt(G.sx0), RoundInt(G.sy0), RoundInt(G.sx1), RoundInt(G.sy1));
  }
}

// The end decorations, in every mode, and their points in the bounds.
void DrawLineEnds(TIECanvas* Canvas, const TLineGeometry& G, const TIELineEnds& Ends, double Curve,
                  TIELineMarks& Marks, TBounds& Bounds) {
  // Rounded in the same way as the ends of the straight line, so that tip and line meet on the
  // same pixel.
  const TPoint p0{RoundInt(G.sx0), RoundInt(G.sy0)}, p1{RoundInt(G.sx1), RoundInt(G.sy1)};
  const TIEDrawPass scale{.XScale = G.XScale, .YScale = G.YScale};
  // Set for both decorations at once; ieesDot changes the brush for itself and puts it back.
  Canvas->Brush()->SetColor(Ends.FillColor == clNone ? TColor(0xFFFFFF) : Ends.FillColor);
  Canvas->Brush()->SetStyle(bsSolid);
  // The start decoration has its tip at the second point and the end decoration at the first, each
  // pointing away from the other end.
  IEDrawLineEndShape(Canvas, p0, p1, Ends, true, Curve, scale, Marks.Start);
  IEDrawLineEndShape(Canvas, p1, p0, Ends, false, Curve, scale, Marks.End);
  // The stored points are already divided by the scale and so fit the bounds. A decoration that
  // was not drawn has a PointCount of 0 and adds nothing.
  for (const TIEEndShapeDrawInfo* info : {&Marks.Start, &Marks.End})
    for (int32_t i = 0; i < info->PointCount; ++i)
      Bounds.Add(info->Points[i].X, info->Points[i].Y);
}

// The label drawn in its place: along the line it is centred on the line and moved off it by half
// its height and the line's width (and may not be longer than 0.9 of the line); at an end it is
// centred on the end. Returns the label's rectangle; the text's corner goes to TextPos.
TRect DrawPlacedLabel(const TLabelDrawer& Draw, TLabelLayout L, const TLineGeometry& G, uint8_t Mode,
                      TPoint& TextPos, TBounds& Bounds) {
  const TPoint P0 = G.P0, P1 = G.P1;
  double lx = 0, ly = 0;
  int32_t maxWidth = 0;
  uint8_t anchor = 0;
  if (L.Along) {
    // Centres the label's box on the middle of the line's box. With ends at X 100 and 300 and a
    // label 50 wide this gives 100 + 75 = 175, so the label spans 175 to 225 around 200. A label
    // wider than the line gives a negative offset and sticks out equally on both sides.
    lx = std::min(P0.X, P1.X) + RoundInt((std::abs(P1.X - P0.X) - L.W) / 2);
    ly = std::min(P0.Y, P1.Y) + RoundInt((std::abs(P1.Y - P0.Y) - L.H) / 2);
    int32_t o = RoundInt(L.H0 / 2 + G.Width);
    if (L.Side == ielpBelow) o = -o;
    // The angle is negated because it grows counter-clockwise while Y grows downwards. At 0
    // degrees an offset of 12 moves the label 12 up; at 90 degrees, where the text runs upwards,
    // it moves it 12 to the left, which is the text's upper side.
    const double r = -L.Angle * M_PI / 180;
    lx += TruncInt(std::sin(r) * o);
    ly -= TruncInt(std::cos(r) * o);
    maxWidth = TruncInt(0.9 * IEDistance(RoundInt(G.sx0), RoundInt(G.sy0), RoundInt(G.sx1), RoundInt(G.sy1)));
    // The anchor follows the position asked for and not the resolved Side, so an automatic label
    // keeps the same anchor whichever way the line runs.
    anchor = L.Position == ielpAbove || L.Position == ielpAutoAbove ? 1 : 2;
  } else {
    // Half of an odd width is cut on one side and rounded up on the other. For an end at X 100 and
    // a label 31 wide, the left case starts at 85 and the right case at 84.
    lx = L.Left ? std::min(P0.X, P1.X) - TruncInt(L.W / 2) : std::max(P0.X, P1.X) - CeilInt(L.W / 2);
    ly = L.Up ? std::min(P0.Y, P1.Y) - TruncInt(L.H / 2) : std::max(P0.Y, P1.Y) - CeilInt(L.H / 2);
  }
  // Rounded in object units before scaling, as an end label's rectangle is returned in these
  // units.
  const int32_t right = RoundInt(lx + L.W), bottom = RoundInt(ly + L.H);
  // An automatic label is never upside down.
  const bool automatic = L.Position == ielpAutoAbove || L.Position == ielpAutoBelow;
  // Has to come after the offset above, which was worked out from the line's own angle together
  // with Side. Turned earlier, a line at 180 degrees would get its label on the wrong side. The
  // box stays valid, because a half turn does not change the extent of the text: 200 degrees
  // becomes 20.
  if (automatic && L.Angle > 90 && L.Angle <= 270) L.Angle -= 180;
  const double xs = G.XScale, ys = G.YScale;
  TRect tr{}, dr{};
  // The mode is passed on, so the same call draws the label in modes 0 and 1 and only works out
  // its rectangles in mode 3.
  Draw(TRect{TruncInt(lx * xs), TruncInt(ly * ys), TruncInt(right * xs), TruncInt(bottom * ys)}, L.Angle,
       Mode, anchor, maxWidth, tr, dr);
  TextPos = TPoint{tr.Left, tr.Top};
  // Four times -1 is the text engine's mark for nothing drawn. Added as points, it would stretch
  // the bounds to (-1, -1).
  if (!(dr.Left == -1 && dr.Top == -1 && dr.Right == -1 && dr.Bottom == -1)) {
    Bounds.Add(dr.Left, dr.Top);
    Bounds.Add(dr.Right, dr.Bottom);
  }
  // Along the line the label has no frame, so the text's rectangle is the label. At an end the
  // whole planned box is returned, which includes the frame.
  return L.Along ? tr : TRect{TruncInt(lx), TruncInt(ly), right, bottom};
}

} // namespace

std::string IEMeasureLabel(TDPoint P1, TDPoint P2, TIEUnits Units, double DpiX, double DpiY) {
  TIEGlobalSettings* s = IEGlobalSettings();
  // Without global settings the label falls back to 2 decimals and the built-in unit names, so it
  // can also be made when no settings object exists.
  const int32_t decimals = s ? s->MeasureDecimalPlaces() : 2;
  const std::string unit = s ? s->MeasureUnits(Units) : std::string(IEDefaultMeasureUnits[Units]);
  return IEFloatToGroupedStr(decimals, true, IEDistanceInUnits(P1, P2, Units, DpiX, DpiY)) + " " + unit;
}

void IEDrawLineEndShape(TIECanvas* Canvas, TPoint From, TPoint Tip, const TIELineEnds& Ends, bool IsStart,
                        double Curve, const TIEDrawPass& Pass, TIEEndShapeDrawInfo& Info) {
  const TIELineEndShape Shape = IsStart ? Ends.Start : Ends.End;
  const double XScale = Pass.XScale, YScale = Pass.YScale;
  const int32_t FromX = From.X, FromY = From.Y, TipX = Tip.X, TipY = Tip.Y;
  // The smaller factor keeps the decoration's proportions when the scales differ: size 10 at
  // scales 2 and 1.5 becomes 15 pixels.
  const int32_t s = RoundInt(FloatMin(XScale, YScale) * Ends.Size);
  const double h = s / 2.0;
  // Cleared before the size test, so a decoration below 2 pixels leaves no points of an earlier
  // call behind. Info.Shape is not touched in that case; IEDrawLine sets it to ieesNone
  // beforehand.
  Info.PointCount = 0;
  if (s < 2) return;
  Info.Shape = Shape;
  double a = 0;
  if (Curve == 0) {
    // This angle is in radians, unlike the one IEDrawLine plans its label with, which is converted
    // to degrees.
    a = IELineAngle(FromX, FromY, TipX, TipY);
  } else {
    double s1 = 0, r1 = 0, w1 = 0, s2 = 0, r2 = 0, w2 = 0;
    // The arc is worked out for both signs of the curve, and only s1 and s2 are used afterwards;
    // they are in degrees. A negative Curve swaps which of the two serves the start and which the
    // end.
    IECalcCurveArc(Point(FromX, FromY), Point(TipX, TipY), std::fabs(Curve), s1, r1, w1);
    IECalcCurveArc(Point(FromX, FromY), Point(TipX, TipY), -std::fabs(Curve), s2, r2, w2);
    const bool start = Curve < 0 ? !IsStart : IsStart;
    a = (start ? s2 - 90 - 5 : s1 - 270 + 5) * M_PI / 180;
  }
  // The sine is negated because the angle grows counter-clockwise while Y grows downwards on the
  // canvas.
  const double dx = std::cos(a), dy = -std::sin(a); // towards the tip
  const double nx = -std::sin(a), ny = -std::cos(a); // across the line
  const double tx = TipX, ty = TipY;
  // Builds a point relative to the tip: negative "along" goes back towards the line's other end.
  // With the tip at (100, 50), angle 0 and s 10, at(-10, 3) is (90, 47).
  auto at = [&](double along, double across) {
    return Point(RoundInt(tx + along * dx + across * nx), RoundInt(ty + along * dy + across * ny));
  };
  // Keeps the outline in object units, while the shapes are drawn in pixels. Info.Points needs
  // room for four points, the diamond's count and the largest passed here.
  auto store = [&](std::initializer_list<TPoint> pts) {
    int32_t i = 0;
    for (const TPoint& p : pts)
      Info.Points[i++] = Point(RoundInt(p.X / XScale), RoundInt(p.Y / YScale));
    Info.PointCount = i;
  };
  switch (Shape) {
  case ieesArrow: {
    // The head is as long as the size and 0.6 of it wide: with s 10 its base lies 10 behind the
    // tip and reaches 3 to either side. The tip is used as given, so it stays exactly on the
    // line's end.
    const TPoint p1 = at(-s, 0.3 * s), p2 = at(-s, -0.3 * s), tip = Point(TipX, TipY);
    Canvas->Polygon({p1, p2, tip});
    store({p1, p2, tip});
    break;
  }
  case ieesCircle:
    // The circle is centred on the line's end, so half of it reaches past the line. For an odd
    // size the box is widened outwards: s 5 around X 100 gives 97 to 103.
    Canvas->Ellipse(TruncInt(tx - h), TruncInt(ty - h), CeilInt(tx + h), CeilInt(ty + h));
    store({Point(RoundInt(tx - h), RoundInt(ty - h)), Point(RoundInt(tx + h), RoundInt(ty + h))});
    break;
  case ieesDiamond: {
    // Offsets along the line are rounded, across it truncated.
    auto dia = [&](double along, double across) {
      return Point(TipX + RoundInt(along * dx) + TruncInt(across * nx), TipY + RoundInt(along * dy) + TruncInt(across * ny));
    };
    // Also centred on the line's end: p2 lies half the size beyond it and p4 half the size back on
    // the line.
    const TPoint p1 = dia(0, h), p2 = dia(h, 0), p3 = dia(0, -h), p4 = dia(-h, 0);
    Canvas->Polygon({p1, p2, p3, p4});
    store({p1, p2, p3, p4});
    break;
  }
  case ieesArrow2: {
    // The tip stands between the two barbs, since the polyline is left open: it is drawn as two
    // strokes without a fill.
    const TPoint p1 = at(-s, 0.4 * s), tip = Point(TipX, TipY), p2 = at(-s, -0.4 * s);
    Canvas->Polyline({p1, tip, p2});
    store({p1, tip, p2});
    break;
  }
  case ieesReverseArrow: {
    // The base lies across the line's end, and p3 points back along the line.
    const TPoint p1 = at(0, 0.3 * s), p2 = at(0, -0.3 * s), p3 = at(-s, 0);
    Canvas->Polygon({p1, p2, p3});
    store({p1, p2, p3});
    break;
  }
  case ieesBar: {
    const TPoint p1 = at(0, h), p2 = at(0, -h);
    Canvas->DrawLine(p1.X, p1.Y, p2.X, p2.Y);
    store({p1, p2});
    break;
  }
  case ieesDot: {
    // Whole division: a size of 20 gives a radius of 3, and sizes below 6 give 0.
    const int32_t r = s / 6;
    TIEBrush* b = Canvas->Brush();
    // The dot is filled with the line's colour. The brush has to be put back, because the
    // decoration at the other end is drawn with the same brush and expects the fill colour set in
    // DrawLineEnds.
    const TColor savedColor = b->Color();
    const TBrushStyle savedStyle = b->Style();
    b->SetColor(Canvas->Pen()->Color());
    b->SetStyle(bsSolid);
    Canvas->Ellipse(TipX - r, TipY - r, TipX + r, TipY + r);
    b->SetColor(savedColor);
    b->SetStyle(savedStyle);
    store({Point(TipX - r, TipY - r), Point(TipX + r, TipY + r)});
    break;
  }
  default:
    Info.PointCount = 0;
    break;
  }
}

void IEDrawLineEndShape(TIECanvas* Canvas, int32_t FromX, int32_t FromY, int32_t TipX, int32_t TipY,
                        TIELineEndShape Shape, int32_t ShapeSize, double XScale, double YScale, double Curve,
                        bool IsStart, TIEEndShapeDrawInfo& Info) {
  // The shape goes into both ends, so IsStart does not change which one is drawn; it still chooses
  // the direction at the tip of a curved line.
  IEDrawLineEndShape(Canvas, TPoint{FromX, FromY}, TPoint{TipX, TipY},
                     {.Start = Shape, .End = Shape, .Size = ShapeSize}, IsStart, Curve,
                     {.XScale = XScale, .YScale = YScale}, Info);
}

TRect IEDrawLine(TIECanvas* Canvas, const TIELineGeometry& Geometry, const TIELineStyle& Line,
                 const TIELineEnds& Ends, const TIELineLabel& Label, const TIEDrawPass& Pass, TIELineMarks* Marks) {
  const TPoint P0 = Geometry.Points[0], P1 = Geometry.Points[1];
  // Only the first point is tested. The return comes before the canvas or Marks is touched, so the
  // caller's marks keep their values.
  if (P0.X <= IEAbsentPointX) return TRect{0, 0, 0, 0};
  const uint8_t Mode = Pass.Mode;
  const double XScale = Pass.XScale, YScale = Pass.YScale;
  const int32_t LineWidth = IEEngineWidth(Line);
  const bool drawing = Mode == 0 || Mode == 1;
  TBounds bounds;
  // Must stay ahead of the two setters below, or the engine's own settings would be the ones
  // restored.
  TQualityScope quality(Canvas);
  if (drawing) {
    Canvas->SetSmoothingMode(Line.AntiAlias ? iesmAntialias : iesmBestPerformance);
    Canvas->SetTextRendering(Label.AntiAlias ? ietrTextRenderingHintAntiAlias
                                             : ietrTextRenderingHintSingleBitPerPixel);
  }
  // The scaled ends are kept as doubles, so the curve is not snapped to pixels; whoever needs
  // whole pixels rounds them.
  const TLineGeometry g{.P0 = P0,
                        .P1 = P1,
                        .XScale = XScale,
                        .YScale = YScale,
                        .sx0 = P0.X * XScale,
                        .sy0 = P0.Y * YScale,
                        .sx1 = P1.X * XScale,
                        .sy1 = P1.Y * YScale,
                        .Width = LineWidthAt(LineWidth, Pass.ScaleWidths, XScale, YScale)};
  const TDPoint d0{double(P0.X), double(P0.Y)}, d1{double(P1.X), double(P1.Y)};
  // Drawn points are kept unless drawing at another scale.
  if (Pass.DrawnPoints && !(Mode == 1 && (XScale != 1.0 || YScale != 1.0))) {
    TIEDPointsList& drawn = *Pass.DrawnPoints;
    drawn.Allocate(3);
    drawn.PtCount = 2;
    drawn.Pts[0] = d0;
    drawn.Pts[1] = d1;
  }
  bounds.Add(P0.X, P0.Y);
  bounds.Add(P1.X, P1.Y);

  // Direction, label text and placement.
  const double a = IERadToDeg(IELineAngle(P0.X, P0.Y, P1.X, P1.Y));
  // A measured label is first sized with a fixed sample length, except in mode 2, so the space
  // planned for it doesn't change with the line's length. The real length is put in just before
  // the label is drawn.
  std::string labelText = Label.Text;
  if (Label.Measure)
    labelText = Mode == 2 ? IEMeasureLabel(d0, d1, Label.Units, Label.DpiX, Label.DpiY)
                          : IEMeasureLabel(TDPoint{0, 0}, TDPoint{1000, 1000}, Label.Units, Label.DpiX, Label.DpiY);
  // With Measure the text always holds at least a space and so is never empty; only ielpHide
  // suppresses it.
  const bool hasLabel = !labelText.empty() && Label.Position != ielpHide;
  // Frame, border width and alignment are working copies, because PlanLabel overwrites them for a
  // label along the line and the caller's Label is const.
  TIETextFrame frame = Label.Frame;
  int32_t frameBorderWidth = IEEngineWidth(frame.Border);
  TIEAlignment alignment = Label.Alignment;
  TLabelLayout layout = PlanLabel(Label.Position, a, hasLabel, frameBorderWidth, frame.Fill.Color, alignment);
  frame.Border.Width = float(frameBorderWidth);
  TIELineMarks ownMarks;
  TIELineMarks& marks = Marks ? *Marks : ownMarks;
  // Reset first, so that a hidden label reports empty places and not those of an earlier call.
  marks.LabelRect = TRect{0, 0, 0, 0};
  marks.TextPos = TPoint{0, 0};
  marks.Start.Shape = ieesNone;
  marks.End.Shape = ieesNone;

  // The label frame's own drawn points are not kept.
  TIEDrawPass labelPass = Pass;
  // The label's frame would otherwise write its outline into the list that already holds the two
  // ends of the line.
  labelPass.DrawnPoints = nullptr;
  // Captures by reference: it reads frame, alignment and labelText as they stand at each call. So
  // PlanLabel has to run before the first call, and the later change of labelText reaches the
  // final drawing.
  const TLabelDrawer drawLabel = [&](const TRect& Box, int32_t Angle, uint8_t LabelMode, uint8_t Anchor,
                                     int32_t MaxWidth, TRect& TextRect, TRect& DrawnRect) {
    labelPass.Mode = LabelMode;
    const TIETextBoxResult r = IEDrawText(Canvas, Box, labelText, Label.Style,
                                          {.Align = alignment,
                                           .Layout = ielCenter,
                                           .Angle = Angle,
                                           .Overflow = Label.Overflow,
                                           .MaxWidth = MaxWidth,
                                           .ShrinkAnchor = Anchor,
                                           .HorzMargin = Label.HorzMargin,
                                           .VertMargin = Label.VertMargin,
                                           .AntiAlias = Label.AntiAlias},
                                          frame, labelPass);
    TextRect = r.TextRect;
    DrawnRect = r.DrawnRect;
    return r.Size;
  };
  // Fills in W, H and H0, which DrawPlacedLabel needs to centre the label.
  if (hasLabel) MeasureLineLabel(drawLabel, XScale, YScale, Geometry.Width, Geometry.Height, layout);

  // A label at an end takes the end decoration's place.
  TIELineEnds ends = Ends;
  // The margin at the end of this function goes by this copy too, so an arrow replaced by a label
  // no longer widens the bounds.
  if (Label.Position == ielpAtStart) ends.Start = ieesNone;
  if (Label.Position == ielpAtEnd) ends.End = ieesNone;

  // The order sets what lies on top: first the line, then its decorations, and the label last. The
  // decorations are outlined with the pen set here.
  if (drawing) SetLinePen(Canvas, g.Width, Line);
  DrawLinePath(Canvas, g, Geometry.Curve, Mode, bounds);
  DrawLineEnds(Canvas, g, ends, Geometry.Curve, marks, bounds);
  if (hasLabel) {
    if (Label.Measure) labelText = IEMeasureLabel(d0, d1, Label.Units, Label.DpiX, Label.DpiY);
    marks.LabelRect = DrawPlacedLabel(drawLabel, layout, g, Mode, marks.TextPos, bounds);
  }

  // Bounds with room for the line and its arrows.
  if (ends.Start == ieesArrow || ends.End == ieesArrow)
    return bounds.Grown(CeilInt(LineWidth * XScale * 1.6), CeilInt(LineWidth * YScale * 1.6));
  // A plain line needs half its width on each side, an arrow 1.6 widths. At scale 1 a width of 4
  // gives 2 or, rounded up from 6.4, 7; Grown adds one more.
  return bounds.Grown(CeilInt(LineWidth * XScale / 2), CeilInt(LineWidth * YScale / 2));
}

TRect IEDrawLine(TIECanvas* Canvas, int32_t, int32_t, int32_t Width, int32_t Height, const TPoint Points[2],
                 double XScale, double YScale, TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle,
                 bool ScaleLineWidth, TIELineEndShape StartShape, TIELineEndShape EndShape, int32_t ShapeSize,
                 TColor ShapeFillColor, double Curve, TIELineLabelPos LabelPosition, std::string LabelText,
                 TIEAlignment LabelAlignment, TFont* LabelFont, bool ScaleFont, TIETextOverflow LabelTextOverflow,
                 TIEShape LabelShape, int32_t LabelBorderWidth, TColor LabelBorderColor, double LabelBorderOpacity,
                 TColor LabelFillColor, TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient,
                 double LabelFillOpacity, double LabelHorzMargin, double LabelVertMargin, int32_t TextBorderWidth,
                 TColor TextBorderColor, TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                 int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                 bool LineAntiAlias, bool, bool MeasureMode, TIEUnits Units, double DpiX, double DpiY,
                 TRect& LabelRect, TPoint& TextPos, TIEEndShapeDrawInfo& StartShapeInfo,
                 TIEEndShapeDrawInfo& EndShapeInfo, TIEDPointsList& DrawnPoints,
                 TIEDPointsList& CachedShapePoints, uint8_t Mode) {
  // Starts from the caller's values, because all four are copied back below: for an absent line
  // the engine leaves marks alone, and the caller gets its own values back unchanged.
  TIELineMarks marks{.LabelRect = LabelRect, .TextPos = TextPos, .Start = StartShapeInfo, .End = EndShapeInfo};
  const TRect bounds = IEDrawLine(
      Canvas, {.Points = {Points[0], Points[1]}, .Width = Width, .Height = Height, .Curve = Curve},
      IEEngineLine(LineColor, LineWidth, LineStyle, 1.0, LineAntiAlias),
      {.Start = StartShape, .End = EndShape, .Size = ShapeSize, .FillColor = ShapeFillColor},
      {.Position = LabelPosition,
       .Text = std::move(LabelText),
       .Style = IEEngineTextStyle(LabelFont, TextBorderWidth, TextBorderColor, TextBorderLineJoin,
                                  TextFillTransparency1, TextFillTransparency2, TextFillColor2, TextFillGradient),
       .Alignment = LabelAlignment,
       .Overflow = LabelTextOverflow,
       .Frame = {.Shape = LabelShape,
                 .Border = IEEngineLine(LabelBorderColor, LabelBorderWidth, iegpSolid, LabelBorderOpacity,
                                        LineAntiAlias),
                 .Fill = IEEngineFill(LabelFillColor, LabelFillColor2, LabelFillGradient, LabelFillOpacity)},
       .HorzMargin = LabelHorzMargin,
       .VertMargin = LabelVertMargin,
       .AntiAlias = LineAntiAlias,
       .Measure = MeasureMode,
       .Units = Units,
       .DpiX = DpiX,
       .DpiY = DpiY},
      {.Mode = Mode, .XScale = XScale, .YScale = YScale, .ScaleWidths = ScaleLineWidth, .ScaleFont = ScaleFont,
       .CachedShapePoints = &CachedShapePoints, .DrawnPoints = &DrawnPoints},
      &marks);
  LabelRect = marks.LabelRect;
  TextPos = marks.TextPos;
  StartShapeInfo = marks.Start;
  EndShapeInfo = marks.End;
  return bounds;
}

TRect IEDrawAngle(TIECanvas* Canvas, const TIEAngleGeometry& Geometry, const TIELineStyle& Line,
                  const TIEAngleLabel& Label, const TIEDrawPass& Pass, TPoint* TextPos) {
  const TPoint* Points = Geometry.Points;
  const double XScale = Pass.XScale, YScale = Pass.YScale;
  const uint8_t Mode = Pass.Mode;
  const int32_t LineWidth = IEEngineWidth(Line);
  // A copy, since the shown side of the angle or the measuring can replace the value.
  double Sweep = Geometry.Sweep;
  if (Points[0].X <= IEAbsentPointX) return TRect{0, 0, 0, 0};
  const bool drawing = Mode == 0 || Mode == 1;
  TBounds bounds;
  TQualityScope quality(Canvas);
  TIECanvasTextStyling* st = Canvas->TextStyling();
  // Sets the text border back to 0 on every way out, so text drawn later on this canvas does not
  // inherit the label's border.
  struct TResetBorder {
    TIECanvasTextStyling* S;
    ~TResetBorder() { S->SetBorderWidth(0); }
  } resetBorder{st};
  const TIETextStyle& style = Label.Style;
  st->SetStyle(style, Pass.ScaleFont ? RoundInt(FloatMin(XScale, YScale) * style.BorderWidth) : style.BorderWidth);
  const double lw = LineWidthAt(LineWidth, Pass.ScaleWidths, XScale, YScale);
  if (drawing) {
    Canvas->SetSmoothingMode(Line.AntiAlias ? iesmAntialias : iesmBestPerformance);
    Canvas->SetTextRendering(Label.AntiAlias ? ietrTextRenderingHintAntiAlias
                                             : ietrTextRenderingHintSingleBitPerPixel);
  }
  TIEDPointsList* drawn = Mode == 1 && (XScale != 1.0 || YScale != 1.0) ? nullptr : Pass.DrawnPoints;
  if (drawn) drawn->Allocate(3);
  int32_t count = 1;
  bounds.Add(Points[0].X, Points[0].Y);
  // The points of an angle come in drawing units, unlike those of a line, and are therefore
  // divided here and not multiplied: X 200 at scale 2 is kept as 100.
  if (drawn) drawn->Pts[0] = TDPoint{Points[0].X / XScale, Points[0].Y / YScale};
  if (drawing) {
    Canvas->Pen()->SetMode(pmCopy);
    Canvas->Pen()->SetWidth(float(lw));
    Canvas->Pen()->SetStyle(Line.Style);
    Canvas->Pen()->SetColor(Line.Color);
    Canvas->Brush()->SetStyle(bsClear);
  }
  for (int32_t i = 1; i < 3; ++i) {
    // A missing point ends the list, so one arm or a single point can be handled as well; count
    // then stays below 3, and neither arc nor label follows.
    if (Points[i].X <= IEAbsentPointX) break;
    bounds.Add(Points[i].X, Points[i].Y);
    ++count;
    // The arms run from the first end to the vertex and from there to the second end, as the
    // vertex is the middle point.
    if (drawing) DrawArm(Canvas, Points[i - 1], Points[i]);
    if (drawn) drawn->Pts[i] = TDPoint{Points[i].X / XScale, Points[i].Y / YScale};
  }
  if (drawn) drawn->PtCount = count;
  // Taken before the arc and the label are added, so it is the size of the three points alone,
  // against which the label is compared. In 64 bits, since the bounds can span the whole 32-bit
  // range.
  const int64_t bw = int64_t(bounds.R.Right) - bounds.R.Left, bh = int64_t(bounds.R.Bottom) - bounds.R.Top;

  if (count == 3) {
    const TPoint A = Points[0], V = Points[1], B = Points[2];
    // Decides whether the other side of the angle is shown. With ieaSmallOnly a sweep of 270 is
    // inverted to 90, with ieaLargeOnly a sweep of 90 to 270; the normal mode leaves it as it is.
    bool invert = false;
    if (Geometry.Mode == ieaInverted)
      invert = true;
    else if (Geometry.Mode == ieaSmallOnly)
      invert = Sweep >= 180;
    else if (Geometry.Mode == ieaLargeOnly)
      invert = Sweep < 180;
    // While measuring, the label is made with this fixed number, so its bounds do not depend on
    // the angle.
    if (!drawing)
      Sweep = 888.888888;
    else if (invert)
      Sweep = 360 - Sweep;
    // A quarter of the shorter arm, so the arc stays well inside both: arms of 100 and 60 give 25
    // and 15, and 15 is taken.
    const int64_t r = std::min(TruncInt(IEDistanceTPoint(V, B)) / 4, TruncInt(IEDistanceTPoint(V, A)) / 4);
    const int64_t l = int64_t(V.X) - r, t = int64_t(V.Y) - r, rr = int64_t(V.X) + r, rb = int64_t(V.Y) + r;
    // An arc box beyond 32 bits has its vertex near the range's edge and a radius of at most a
    // quarter of the range: all of it lies at least 2^30 from the origin, off any canvas.
    if (drawing && Fits32(l) && Fits32(t) && Fits32(rr) && Fits32(rb)) {
      // Swapping the two end points makes the canvas draw the rest of the circle, matching the
      // inverted sweep in the label.
      if (invert)
        Canvas->Arc(int32_t(l), int32_t(t), int32_t(rr), int32_t(rb), B.X, B.Y, A.X, A.Y);
      else
        Canvas->Arc(int32_t(l), int32_t(t), int32_t(rr), int32_t(rb), A.X, A.Y, B.X, B.Y);
    }
    // The full circle's box is added, whichever part of it is drawn, so the bounds are the same
    // for both sides of the angle.
    bounds.Add(l, t);
    bounds.Add(rr, rb);

    if (!Label.Text.empty()) {
      const std::string label =
          FormatAngleLabel(Label.Text, IEFloatToGroupedStr(Label.DecimalPlaces, true, Sweep));
      if (Mode == 3 && TextPos) *TextPos = V;
      TFont* font = Canvas->Font();
      // Has to come before the scaling, which reads the height of the font now in place. Without a
      // font in the style the canvas's current one is used.
      if (style.Font) font->Assign(style.Font);
      if (Pass.ScaleFont) font->SetHeight(RoundInt(FloatMin(XScale, YScale) * font->Height()));
      TSize m = Canvas->MeasureText(label, 0);
      // The label is shrunk only when it exceeds the figure in both directions; a long text over a
      // tall figure keeps its size.
      if (m.cx > std::max(r, bw) && m.cy > std::max(r, bh) && m.cx > 0 && m.cy > 0) {
        // Scales the font by the tighter direction. A text of 100 x 40 over a figure of 50 x 10
        // gives factors 0.5 and 0.25, so a height of -40 becomes -10. The result is set as a
        // negative height whatever sign it had, which a TFont takes as the character height.
        const int64_t h = IERound(std::min(double(bw) / m.cx, double(bh) / m.cy) * font->Height());
        font->SetHeight(-int32_t(std::min<int64_t>(h < 0 ? -h : h, INT32_MAX)));
        m = Canvas->MeasureText(label, 0);
      }
      const int64_t top = int64_t(V.Y) + m.cy / 3;
      // Over a figure without any height or width the shrinking ends at 0, and the label is then
      // neither drawn nor counted in the bounds.
      if (font->Height() != 0) {
        // A label below the range's edge lies off any canvas.
        if (drawing && Fits32(top)) {
          Canvas->Brush()->SetStyle(bsSolid);
          Canvas->Brush()->SetColor(font->Color());
          Canvas->DrawText(label, V.X, int32_t(top), 0);
        }
        // Added whether or not the text was drawn, so measuring and drawing use the same rule for
        // the label's place.
        bounds.Add(V.X, top);
        bounds.Add(int64_t(V.X) + m.cx, top + m.cy);
      }
    }
  }
  return bounds.Grown(CeilInt(LineWidth * XScale / 2), CeilInt(LineWidth * YScale / 2));
}

TRect IEDrawAngle(TIECanvas* Canvas, const TPoint Points[3], double XScale, double YScale, TColor LineColor,
                  int32_t LineWidth, bool ScaleLineWidth, double Sweep, TIEAngleMode AngleMode,
                  const std::string& LabelText, int32_t DecimalPlaces, TFont* LabelFont, bool ScaleFont,
                  bool LineAntiAlias, bool LabelAntiAlias, int32_t TextBorderWidth, TColor TextBorderColor,
                  TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                  int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                  TPoint& TextPos, TIEDPointsList& DrawnPoints, uint8_t Mode) {
  // This form has no parameter for a line style, so the arms are solid. No list of shape points is
  // passed either, since an angle has no cached outline.
  return IEDrawAngle(Canvas, {.Points = {Points[0], Points[1], Points[2]}, .Sweep = Sweep, .Mode = AngleMode},
                     IEEngineLine(LineColor, LineWidth, iegpSolid, 1.0, LineAntiAlias),
                     {.Text = LabelText,
                      .DecimalPlaces = DecimalPlaces,
                      .Style = IEEngineTextStyle(LabelFont, TextBorderWidth, TextBorderColor, TextBorderLineJoin,
                                                 TextFillTransparency1, TextFillTransparency2, TextFillColor2,
                                                 TextFillGradient),
                      .AntiAlias = LabelAntiAlias},
                     {.Mode = Mode, .XScale = XScale, .YScale = YScale, .ScaleWidths = ScaleLineWidth,
                      .ScaleFont = ScaleFont, .DrawnPoints = &DrawnPoints},
                     &TextPos);
}

TRect TIECanvas::AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                                  TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                                  int32_t ShapeSize, TColor ShapeFillColor, TIELineLabelPos LabelPosition,
                                  const std::string& LabelText, TFont* LabelFont, bool AutoShrink, TIEShape LabelShape,
                                  int32_t LabelBorderWidth, TColor LabelBorderColor, TColor LabelFillColor,
                                  TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient, double LabelOpacity,
                                  double LabelHorzMargin, double LabelVertMargin, int32_t TextBorderWidth,
                                  TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                                  TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, double Curve,
                                  bool AntiAlias, bool CalculateOnly) {
  // Works at scale 1 and without lists, so nothing is kept for hit-testing. The box in which the
  // label is measured is the extent of the line itself, and LabelOpacity applies to the label's
  // border and fill alike.
  return IEDrawLine(
      this,
      {.Points = {Point(X1, Y1), Point(X2, Y2)},
       .Width = std::abs(X2 - X1),
       .Height = std::abs(Y2 - Y1),
       .Curve = Curve},
      IEEngineLine(LineColor, LineWidth, LineStyle, 1.0, AntiAlias),
      {.Start = StartShape, .End = EndShape, .Size = ShapeSize, .FillColor = ShapeFillColor},
      {.Position = LabelPosition,
       .Text = LabelText,
       .Style = IEEngineTextStyle(LabelFont, TextBorderWidth, TextBorderColor, ieljMiter, TextFillTransparency1,
                                  TextFillTransparency2, TextFillColor2, TextFillGradient),
       .Overflow = AutoShrink ? ieoShrink : ieoTruncate,
       .Frame = {.Shape = LabelShape,
                 .Border = IEEngineLine(LabelBorderColor, LabelBorderWidth, iegpSolid, LabelOpacity, AntiAlias),
                 .Fill = IEEngineFill(LabelFillColor, LabelFillColor2, LabelFillGradient, LabelOpacity)},
       .HorzMargin = LabelHorzMargin,
       .VertMargin = LabelVertMargin,
       .AntiAlias = AntiAlias},
      {.Mode = uint8_t(CalculateOnly ? 3 : 1)});
}

TRect TIECanvas::AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                                  TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                                  int32_t ShapeSize, TColor ShapeFillColor, TIELineLabelPos LabelPosition,
                                  const std::string& LabelText, TFont* LabelFont, bool AutoShrink, TIEShape LabelShape,
                                  TColor LabelFillColor, TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient,
                                  double LabelOpacity, double LabelHorzMargin, double LabelVertMargin, double Curve,
                                  bool AntiAlias, bool CalculateOnly) {
  // The label's border takes the line's width and colour, and the text gets no border of its own
  // (width 0).
  return AdvancedDrawLine(X1, Y1, X2, Y2, LineColor, LineWidth, LineStyle, StartShape, EndShape, ShapeSize,
                          ShapeFillColor, LabelPosition, LabelText, LabelFont, AutoShrink, LabelShape, LineWidth,
                          LineColor, LabelFillColor, LabelFillColor2, LabelFillGradient, LabelOpacity, LabelHorzMargin,
                          LabelVertMargin, 0, 0, 255, 255, 0x0000FF, gpgNone, Curve, AntiAlias, CalculateOnly);
}

TRect TIECanvas::AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                                  TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                                  int32_t ShapeSize, TColor ShapeFillColor, double Curve, bool AntiAlias,
                                  bool CalculateOnly) {
  // With ielpHide no label is measured or drawn, so the label values passed after it have no
  // effect.
  return AdvancedDrawLine(X1, Y1, X2, Y2, LineColor, LineWidth, LineStyle, StartShape, EndShape, ShapeSize,
                          ShapeFillColor, ielpHide, std::string(), nullptr, true, iesRectangle, 1, 0, 0xFFFFFF,
                          0xFF0000, gpgNone, 1.0, 0, 0, 0, 0, 255, 255, 0x0000FF, gpgNone, Curve, AntiAlias,
                          CalculateOnly);
}

TRect TIECanvas::AdvancedDrawAngle(const std::vector<TPoint>& Points, TColor LineColor, int32_t LineWidth,
                                   const std::string& LabelText, TFont* LabelFont, int32_t DecimalPlaces,
                                   TIEAngleMode AngleMode, bool AntiAlias, bool CalculateOnly) {
  // Filled with absent points first, so a list shorter than three ends the figure early, and an
  // empty one yields an empty rectangle.
  TIEAngleGeometry geometry{.Points = {Point(IEAbsentPointX, 0), Point(IEAbsentPointX, 0), Point(IEAbsentPointX, 0)},
                            .Mode = AngleMode};
  for (size_t i = 0; i < 3 && i < Points.size(); ++i)
    geometry.Points[i] = Points[i];
  // With fewer than three points the value is worked out from absent ones, but the engine reads it
  // only for a complete angle.
  geometry.Sweep = IERadToDeg(IEVertexAngleOfPoints(geometry.Points));
  return IEDrawAngle(this, geometry, IEEngineLine(LineColor, LineWidth, iegpSolid, 1.0, AntiAlias),
                     {.Text = LabelText,
                      .DecimalPlaces = DecimalPlaces,
                      .Style = {.Font = LabelFont, .BorderColor = 0, .FillColor2 = 0x0000FF},
                      .AntiAlias = AntiAlias},
                     {.Mode = uint8_t(CalculateOnly ? 3 : 1)});
}
