/*
 * Turns a shape code and a box into the integer points of an outline. Start checks the code and
 * fills a TBuilder with curve quality, aspect factors and orientation switches; Generate then
 * picks a table or an outline function, which adds points in a unit square with y pointing down.
 * IEGenerateShapePoints maps them into the box, applying the switches, and rotates by angles that
 * are no multiple of 90. IEShapePointCount runs the same generators without storing points, so
 * each generator must announce its size through SetPointCount before adding, and add exactly that
 * many.
 */
#include "bitmap/shapes.h"

#include <algorithm>
#include <cmath>

#include "bitmap/shapes_tables.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

using namespace shape_tables;

constexpr double kDeg = M_PI / 180;

// Indexed by the shape's code, 0 to 115, so the order must stay in step with TIEShape and the case
// numbers in Generate.
const char* const kNames[116] = {
    "Ellipse", "Half Ellipse", "Quarter Ellipse", "Ellipse Segment", "Rectangle", "Round Rectangle", "Triangle",
    "Corner", "Diamond", "Pentagon", "Hexagon", "Heptagon", "Octagon", "Custom Shape", "5-Point Star",
    "6-Point Star", "Custom Star", "Arrow Left", "Arrow Right", "Arrow Up", "Arrow Down", "Arrow Left and Right",
    "Arrow Up and Down", "Arrow NW", "Arrow NE", "Arrow SW", "Arrow SE", "Fat Arrow Left", "Fat Arrow Right",
    "Fat Arrow Up", "Fat Arrow Down", "Shooting Arrow NW", "Shooting Arrow NE", "Shooting Arrow SW",
    "Shooting Arrow SE", "Lightning Left", "Lightning Right", "Explosion", "Custom Explosion", "Cross", "Heart",
    "Double Heart", "Cloud", "Moon", "Left Speech Bubble In", "Left Speech Bubble Out", "Right Speech Bubble In",
    "Right Speech Bubble Out", "Left Caption Bubble In", "Left Caption Bubble Out", "Right Caption Bubble In",
    "Right Caption Bubble Out", "Left Thought Bubble", "Right Thought Bubble", "Shield", "Badge", "Name Plate",
    "Frame", "Narrow Frame", "Fat Frame", "Circular Frame", "Pin Left", "Pin Right", "Marker", "Rain Drop",
    "Banner", "Female", "Male", "Music", "Power", "Smile", "Rainbow", "Candy", "Sun", "Brooch", "Cog", "Cog 2",
    "Custom Cog", "Asterisk", "Custom Asterisk", "Clover", "Flower", "Flower 2", "Custom Flower", "Radiance",
    "Custom Radiance", "Custom Radiance 2", "Splat", "Crown", "Envelope", "Hand Pointing Left",
    "Hand Pointing Right", "Tag Left", "Tag Right", "Tag Up", "Tag Down", "Shopping Tag Left",
    "Shopping Tag Right", "Shopping Tag Up", "Shopping Tag Down", "Chevron Left", "Chevron Right", "Chevron Up",
    "Chevron Down", "Simple Arrow Left", "Simple Arrow Right", "Simple Arrow Up", "Simple Arrow Down",
    "Simple Arrow NW", "Simple Arrow NE", "Simple Arrow SW", "Simple Arrow SE", "Flag", "Dinosaur", "Pine Tree",
    "Palm Tree"};

// The normalised outline being built, with the orientation switches.
struct TBuilder {
  std::vector<TDPoint> Pts;
  int32_t Size = 0;
  // Degrees per curve segment, so a larger value gives a coarser curve.
  int32_t Q = 4;
  // Shrink factors that keep circular parts round in an oblong box; the one for the shorter side
  // is 1.
  double xf = 1, yf = 1;
  // Applied when the points are mapped into the box, mirrors first and the swap of x and y after
  // them.
  bool MirrorX = false, MirrorY = false, Swap = false;
  bool CountOnly = false; // sizes only, no points

  // Segments for an arc of this many degrees: 180 with Q 4 gives 45. The minimum of 1 lets a tiny
  // arc still reach its end point.
  int32_t s(double Degrees) const { return std::max<int32_t>(1, int32_t(IETrunc(Degrees)) / Q); }

  void SetPointCount(int64_t n) {
    if (n > IEMaxShapePoints)
      throw EIEException("Too many points to generate shape array (" + std::to_string(n) + ")");
    Size = int32_t(std::max<int64_t>(n, 0));
    Pts.clear();
    if (!CountOnly) Pts.reserve(size_t(Size));
  }
  void Add(double x, double y) {
    if (CountOnly) return;
    if (int32_t(Pts.size()) >= Size)
      throw EIEException("Unexpected point count (" + std::to_string(Pts.size() + 1) + "<>" + std::to_string(Size) + ")");
    Pts.push_back(TDPoint{x, y});
  }
  // With no points yet the origin stands in, so an arc placed first would start from 0, 0.
  TDPoint Last() const { return Pts.empty() ? TDPoint{0, 0} : Pts.back(); }
  // Continues from the last point, which is taken to lie at angle Start on an ellipse of diameters
  // W and H. From (0.5, 0) with Start 90 and both diameters 1, the centre comes out at (0.5, 0.5).
  // Angles grow counter-clockwise on screen, so a negative Sweep runs clockwise. Segs points are
  // added, the starting one not among them.
  void Arc(double Start, double Sweep, double W, double H, int32_t Segs) {
    if (!std::isfinite(Sweep) || Sweep == 0 || Sweep > 360) throw EIEException("Unexpected SweepAngle");
    if (CountOnly) return;
    const TDPoint last = Last();
    const double cx = last.X - W / 2 * std::cos(-Start * kDeg), cy = last.Y - H / 2 * std::sin(-Start * kDeg);
    for (int32_t i = 1; i <= Segs; ++i) {
      const double a = (Start + i * Sweep / Segs) * kDeg;
      Add(cx + W / 2 * std::cos(-a), cy + H / 2 * std::sin(-a));
    }
  }
  // The arc from the last point to (x, y) with the bulge: 1 is the half circle, its sign the
  // turning (negative clockwise on screen).
  void ArcTo(double Bulge, double x, double y, int32_t Segs) {
    if (CountOnly) return;
    double start = 0, radius = 0, sweep = 0;
    // The helper's scale is half of Bulge's, with the opposite sign: a half circle, 1 here, goes
    // in as -0.5.
    IECalcCurveArcD(Last(), TDPoint{x, y}, -Bulge / 2, start, radius, sweep);
    // No arc is added without a radius; the Segs points announced for it are then missing, and
    // Check throws.
    if (radius <= 0) return;
    Arc(start, sweep, 2 * radius, 2 * radius, Segs);
  }
  void Check() const {
    if (!CountOnly && int32_t(Pts.size()) != Size)
      throw EIEException("Unexpected point count (" + std::to_string(Pts.size()) + "<>" + std::to_string(Size) + ")");
  }

  template <size_t N> void FromTable(const TShapePt (&t)[N]) {
    SetPointCount(int64_t(N));
    for (const TShapePt& p : t)
      Add(p.x, p.y);
  }
  template <size_t N> void FromCurveTable(const TShapeCurvePt (&t)[N], double D) {
    int32_t curved = 0, straight = 0;
    for (const TShapeCurvePt& e : t)
      (e.b != 0 ? curved : straight)++;
    int32_t segs = s(D);
    // Holds the curved part to 999 points: 30 arcs of 45 segments would make 1350, so each gets
    // 999 / 30 = 33.
    if (curved > 0 && int64_t(segs) * curved > 999) segs = std::max(1, 999 / curved);
    SetPointCount(int64_t(curved) * segs + straight);
    for (const TShapeCurvePt& e : t) {
      if (e.b == 0)
        Add(e.x, e.y);
      else
        ArcTo(e.b, e.x, e.y, segs);
    }
  }
};

// A slice clockwise from the top. For 90 degrees and Q 4 there are 22 segments and 24 points: the
// start, the arc and the centre. A full ellipse omits the centre, since its arc already returns to
// the start.
void EllipseArc(TBuilder& b, double Sweep) {
  if (Sweep == 0) Sweep = 45;
  if (Sweep > 360) Sweep = 360;
  if (Sweep < 0) Sweep = 45; // a negative sweep has no slice to show
  const int32_t n = b.s(Sweep);
  b.SetPointCount(Sweep < 360 ? n + 2 : n + 1);
  b.Add(0.5, 0);
  b.Arc(90, -Sweep, 1, 1, n);
  if (Sweep < 360) b.Add(0.5, 0.5);
}

enum TStarKind { skPolygon, skStar, skExplosion };

void PolygonStar(TBuilder& b, TStarKind Kind, int32_t n) {
  // A count of 3 or less is replaced by the default, 12 for explosions and 10 otherwise; 50 is the
  // most.
  if (n <= 3) n = Kind == skExplosion ? 12 : 10;
  if (n > 50) n = 50;
  auto at = [&](double r, double deg) { b.Add(0.5 + r * std::cos(deg * kDeg), 0.5 - r * std::sin(deg * kDeg)); };
  if (Kind == skPolygon) {
    b.SetPointCount(n);
    for (int32_t i = 0; i < n; ++i)
      at(0.5, 90 + i * 360.0 / n);
    return;
  }
  // The explosion's extra point repeats the first one, a full turn later at the same inner radius,
  // and so closes the outline.
  const int32_t count = Kind == skStar ? 2 * n : 2 * n + 1;
  b.SetPointCount(count);
  for (int32_t i = 0; i < count; ++i) {
    double r = 0.25;
    if (i % 2 == 1) {
      if (Kind == skStar) {
        r = 0.5;
      } else {
        // Odd points are tips, and every second tip is a long one. With a jitter of 2 the long
        // tips reach 0.5 * 0.9 = 0.45 and the short ones 0.5 * 0.65 = 0.325.
        const double J = ExplosionJitter[i % 30];
        r = i % 4 == 3 ? 0.5 * (1 - J / 20) : 0.5 * (0.85 - J / 10);
      }
    }
    at(r, 270 + i * 180.0 / n);
  }
}

// Gap and Width are angles in degrees, together one ray's share of the circle. Inner, Outer and
// Alt are radii in the unit square; Alt serves alternate rays, and 0 makes it equal to Outer.
struct TRadial {
  double Gap, Inner, Width, Outer, Alt;
  bool Rounded, Curved;
};

// Goes round in 2 * n passes, two per ray. Phases 1 and 3 finish a ray: its outer end, then the
// way down to the inner radius. Phases 0 and 2 follow the inner arc across the gap and go out
// along the next ray. The first pass starts at the far edge of a ray, so that ray is completed
// only at the very end.
void Radial(TBuilder& b, TRadial p) {
  if (p.Alt == 0) p.Alt = p.Outer;
  const int32_t step = std::max<int32_t>(1, int32_t(IETrunc(p.Width + p.Gap)));
  const int32_t n = 360 / step;
  int32_t t = p.Curved ? b.s(180) : 1;
  int32_t g = b.s(double(IERound(p.Gap)));
  // A ray costs 2 points plus g for the gap and t for the tip. With curved tips the first tip
  // point is added singly and its full arc comes at the end, hence the extra 1.
  auto size = [&]() { return 2 * int64_t(n) + int64_t(n) * g + int64_t(n) * t + (p.Curved ? 1 : 0); };
  // Many rays at a fine curve quality would pass the outline's limit: coarser tips and gaps fit.
  while (size() > IEMaxShapePoints && (t > 1 || g > 1)) {
    if (t >= g)
      --t;
    else
      --g;
  }
  b.SetPointCount(size());
  const double a0 = p.Curved ? -p.Gap / 2 : p.Width / 2;
  double th = a0;
  int phase = 1;
  TDPoint first{};
  bool haveFirst = false;
  for (int32_t i = 0; i < 2 * n; ++i) {
    const double c = std::cos(-th * kDeg), sn = std::sin(-th * kDeg);
    const TDPoint pin{0.5 + p.Inner * b.xf * c, 0.5 + p.Inner * b.yf * sn};
    // Phases 2 and 3 draw the alternate rays. With straight tips the last pass reaches 360 - Width
    // / 2 and completes the ray that the first pass began with Outer, so it has to use Outer too,
    // even when an odd n puts it in phase 2.
    const double r = (phase == 2 || phase == 3) && th < 360 - p.Width / 2 ? p.Alt : p.Outer;
    TDPoint pout;
    if (p.Rounded) {
      pout = TDPoint{0.5 + r * b.xf * c, 0.5 + r * b.yf * sn};
    } else {
      // phi is the ray's middle line, ahead of its first edge and behind its second, so both sides
      // run parallel: at Width 40 the first pass has th 20 and phi 0.
      const double phi = (phase == 0 || phase == 2 ? th + p.Width / 2 : th - p.Width / 2) * kDeg;
      pout = TDPoint{pin.X + (r - p.Inner) * b.xf * std::cos(-phi), pin.Y + (r - p.Inner) * b.yf * std::sin(-phi)};
    }
    if (phase == 1 || phase == 3) {
      if (p.Curved && haveFirst)
        b.ArcTo(1, pout.X, pout.Y, t);
      else
        b.Add(pout.X, pout.Y);
      if (!haveFirst) {
        first = pout;
        haveFirst = true;
      }
      b.Add(pin.X, pin.Y);
      th += p.Gap;
    } else {
      b.Arc(th - p.Gap, p.Gap, 2 * p.Inner * b.xf, 2 * p.Inner * b.yf, g);
      b.Add(pout.X, pout.Y);
      th += p.Width;
    }
    phase = (phase + 1) % 4;
  }
  if (p.Curved) b.ArcTo(1, first.X, first.Y, t);
}

void RoundRect(TBuilder& b) {
  const int32_t s = b.s(90);
  const double cw = b.xf / 10, ch = b.yf / 10;
  b.SetPointCount(4 * s + 5);
  b.Add(cw / 2, 0);
  b.Add(1 - cw / 2, 0);
  b.Arc(90, -90, cw, ch, s);
  b.Add(1, 1 - ch / 2);
  b.Arc(0, -90, cw, ch, s);
  b.Add(cw / 2, 1);
  b.Arc(-90, -90, cw, ch, s);
  b.Add(0, ch / 2);
  b.Arc(-180, -90, cw, ch, s);
}

void Heart(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(2 * s + 2);
  b.Add(0.1, 0.5);
  b.ArcTo(-1, 0.5, 0.2, s);
  b.ArcTo(-1, 0.9, 0.5, s);
  b.Add(0.5, 1);
}

void DoubleHeart(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(4 * s + 5);
  b.Add(0.05, 0.25);
  b.ArcTo(-1, 0.275, 0.125, s);
  b.ArcTo(-1, 0.5, 0.25, s);
  b.Add(0.495, 0.26);
  b.ArcTo(-2, 0.625, 0.325, s);
  b.ArcTo(-1, 0.85, 0.45, s);
  b.Add(0.625, 0.825);
  b.Add(0.402, 0.434);
  b.Add(0.275, 0.625);
}

// k counts the arcs in units of s: 6 shared ones, then 2 for the cloud or 9 for the thought
// bubble, whose small loop takes two units.
void Cloud(TBuilder& b, bool Thought) {
  const int32_t k = Thought ? 15 : 8;
  int32_t s = b.s(180);
  if (s * k > 999) s = 999 / k;
  b.SetPointCount(int64_t(k) * s + 1);
  b.Add(0.17, 0.4);
  b.ArcTo(-1, 0.35, 0.16, s);
  b.ArcTo(-1.6, 0.63, 0.13, s);
  b.ArcTo(-1.4, 0.91, 0.25, s);
  b.ArcTo(-1, 0.94, 0.6, s);
  b.ArcTo(-1.5, 0.65, 0.74, s);
  b.ArcTo(-1.5, 0.36, 0.72, s);
  if (!Thought) {
    b.ArcTo(-1, 0.22, 0.62, s);
  } else {
    b.ArcTo(-3, 0.3, 0.75, s);
    b.ArcTo(-2, 0.24, 0.82, s);
    b.ArcTo(-1.7, 0.19, 0.91, s);
    b.Arc(30, -300, 0.075, 0.075, 2 * s);
    b.ArcTo(-2, 0.19, 0.8, s);
    b.ArcTo(-2, 0.23, 0.69, s);
    b.ArcTo(-3, 0.22, 0.62, s);
  }
  b.ArcTo(-1, 0.17, 0.4, s);
}

// Down the right half of the full ellipse, then back up along one of half the width, so the second
// arc ends on the first point.
void Crescent(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(2 * s + 1);
  b.Add(0.5, 0);
  b.Arc(90, -180, 1, 1, s);
  b.Arc(-90, 180, 0.5, 1, s);
}

void SpeechBubble(TBuilder& b, TIEShape Shape) {
  const int32_t s = b.s(90);
  const bool caption = Shape >= iesSpeechBubbleLeftInLong;
  const double B = caption ? 0.5 : 0.6;
  const double cw = caption ? 0.1 * b.xf : 0.6, ch = caption ? 0.1 * b.yf : 0.6 * b.yf;
  // Left edge of the tail, kept clear of the rounded corner. In the short form it equals cw / 2,
  // and the two points that then coincide are both kept, so the count stays 4 * s + 8.
  const double L = std::max(cw / 2, 0.18);
  const bool in = Shape == iesSpeechBubbleLeftInShort || Shape == iesSpeechBubbleRightInShort ||
                  Shape == iesSpeechBubbleLeftInLong || Shape == iesSpeechBubbleRightInLong;
  const double tip = in ? 0.45 : 0.04;
  b.SetPointCount(4 * s + 8);
  b.Add(cw / 2, 0);
  b.Add(1 - cw / 2, 0);
  b.Arc(90, -90, cw, ch, s);
  b.Add(1, B - ch / 2);
  b.Arc(0, -90, cw, ch, s);
  b.Add(L + 0.12, B);
  b.Add(tip, 1);
  b.Add(L, B);
  b.Add(cw / 2, B);
  b.Arc(-90, -90, cw, ch, s);
  b.Add(0, ch / 2);
  b.Arc(-180, -90, cw, ch, s);
}

// One polyline goes round twice, in opposite directions. The first round takes in the top and
// bottom strips, the second the left and right ones, and the hole is enclosed by both, so it stays
// empty under the even-odd and the winding fill rule alike.
void Frame(TBuilder& b, double f) {
  const double fw = f * b.xf, fh = f * b.yf;
  const TShapePt t[] = {{0, 0},           {1, 0},      {1 - fw, fh}, {1 - fw, 1 - fh}, {1, 1},       {0, 1},
                        {fw, 1 - fh},     {fw, fh},    {0, 0},       {0, 1},           {fw, 1 - fh}, {1 - fw, 1 - fh},
                        {1, 1},           {1, 0},      {1 - fw, fh}, {fw, fh}};
  b.FromTable(t);
}

// The same double round as in Frame, by quarters: outer and inner arcs alternate clockwise, then
// alternate the other way with the roles exchanged. Each quarter of the ring lies in one round,
// the hole in both.
void CircularFrame(TBuilder& b) {
  const int32_t s = b.s(90);
  const double fw = 0.125 * b.xf, fh = 0.125 * b.yf, iw = 1 - 2 * fw, ih = 1 - 2 * fh;
  b.SetPointCount(8 * s + 8);
  b.Add(0.5, 0);
  b.Arc(90, -90, 1, 1, s);
  b.Add(1 - fw, 0.5);
  b.Arc(0, -90, iw, ih, s);
  b.Add(0.5, 1);
  b.Arc(270, -90, 1, 1, s);
  b.Add(fw, 0.5);
  b.Arc(180, -90, iw, ih, s);
  b.Add(0.5, 0);
  b.Arc(90, 90, 1, 1, s);
  b.Add(fw, 0.5);
  b.Arc(180, 90, iw, ih, s);
  b.Add(0.5, 1);
  b.Arc(270, 90, 1, 1, s);
  b.Add(1 - fw, 0.5);
  b.Arc(0, 90, iw, ih, s);
}

// The arc stops 5 degrees short of a full circle, which leaves the opening from which the last
// point forms the needle.
void Pin(TBuilder& b) {
  const int32_t s = b.s(360);
  b.SetPointCount(s + 2);
  b.Add(0.4, 0.6);
  b.Arc(222.5, 355, 0.6, 0.6, s);
  b.Add(0, 1);
}

void Drop(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(s + 2);
  b.Add(0.15, 0.4);
  b.Arc(140, 260, 0.9, 0.6, s);
  b.Add(0.5, 0);
}

// The table's 17 points and the 4 single ones make the 21 beside the three arcs; adding or
// removing a point means changing the count.
void Female(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(3 * s + 21);
  b.Add(0, 0.55);
  b.Add(0.14, 0.29);
  b.ArcTo(-4, 0.27, 0.24, s);
  b.Add(0.45, 0.24);
  b.Arc(-99, -350, 0.55, 0.24, s);
  b.Add(0.73, 0.24);
  b.ArcTo(-4, 0.86, 0.29, s);
  const TShapePt rest[] = {{1, 0.55},   {0.88, 0.56}, {0.74, 0.33}, {0.71, 0.33}, {0.89, 0.68}, {0.71, 0.68},
                           {0.71, 1},   {0.52, 1},    {0.52, 0.68}, {0.48, 0.68}, {0.48, 1},    {0.29, 1},
                           {0.29, 0.68}, {0.11, 0.68}, {0.29, 0.33}, {0.26, 0.33}, {0.12, 0.56}};
  for (const TShapePt& p : rest)
    b.Add(p.x, p.y);
}

void Male(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(3 * s + 17);
  b.Add(0, 0.6);
  b.Add(0, 0.33);
  b.ArcTo(-3, 0.17, 0.24, s);
  b.Add(0.47, 0.24);
  b.Arc(-95, -350, 0.66, 0.24, s);
  b.Add(0.83, 0.24);
  b.ArcTo(-3, 1, 0.33, s);
  const TShapePt rest[] = {{1, 0.6},    {0.83, 0.6},  {0.83, 0.33}, {0.77, 0.33}, {0.77, 1},   {0.53, 1},
                           {0.53, 0.64}, {0.47, 0.64}, {0.47, 1},   {0.23, 1},    {0.23, 0.33}, {0.17, 0.33},
                           {0.17, 0.6}};
  for (const TShapePt& p : rest)
    b.Add(p.x, p.y);
}

void Music(TBuilder& b) {
  const int32_t s = b.s(280);
  b.SetPointCount(2 * s + 6);
  b.Add(0.99, 0.01);
  b.Add(0.99, 0.68);
  b.Arc(0, -300, 0.41, 0.28, s);
  b.Add(0.88, 0.2);
  b.Add(0.43, 0.3);
  b.Add(0.43, 0.86);
  b.Arc(0, -300, 0.41, 0.28, s);
  b.Add(0.32, 0.15);
}

void Rainbow(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(2 * s + 2);
  b.Add(0, 1);
  b.Arc(180, -180, 1, 1, s);
  b.Add(0.75, 1);
  b.Arc(0, 180, 0.5, 0.5, s);
}

void Crown(TBuilder& b) {
  const int32_t s = b.s(180);
  b.SetPointCount(11 * s + 1);
  // An almost closed circle on a point of the crown, its 10 missing degrees being the neck. The
  // aspect factors keep it round.
  auto ball = [&](double angle, double d) { b.Arc(angle, -350, d * b.xf, d * b.yf, s); };
  b.Add(0.16, 1);
  b.ArcTo(4.5, 0.06, 0.39, s);
  ball(295, 0.1);
  b.ArcTo(1.25, 0.28, 0.36, s);
  ball(285, 0.1);
  b.ArcTo(1.5, 0.48, 0.23, s);
  ball(265, 0.2);
  b.ArcTo(1.5, 0.72, 0.36, s);
  ball(255, 0.1);
  b.ArcTo(1.25, 0.94, 0.39, s);
  ball(245, 0.1);
  b.ArcTo(4.5, 0.84, 1, s);
}

void ShoppingTag(TBuilder& b) {
  const int32_t s = b.s(90);
  b.SetPointCount(6 * s + 5);
  b.Add(0, 0.5);
  b.ArcTo(-3.5, 0.175, 0, s);
  b.Add(1, 0);
  b.Add(1, 1);
  b.Add(0.175, 1);
  b.ArcTo(-3.5, 0, 0.5, s);
  b.Add(0.175, 0.5);
  b.Arc(180, -359.5, 0.1 * b.xf, 0.1 * b.yf, 4 * s);
}

// Builds the outline of Shape and turns the switches its variant needs.
void Generate(TBuilder& b, TIEShape Shape, int32_t Param) {
  const int k = int(Shape);
  // The base outline is the up or NW variant, and the switches turn it. At Angle 0, right needs
  // two: MirrorY moves a tip at (0.5, 0) to (0.5, 1), and Swap takes it to (1, 0.5). The switches
  // are flipped, not assigned, because Start may have set them for Angle.
  auto variant4 = [&](int base, bool diagonal) {
    const int v = k - base; // 0 left/NW, 1 right/NE, 2 up/SW, 3 down/SE
    if (diagonal) {
      if (v == 1 || v == 3) b.MirrorX = !b.MirrorX;
      if (v == 2 || v == 3) b.MirrorY = !b.MirrorY;
    } else {
      if (v == 1 || v == 3) b.MirrorY = !b.MirrorY;
      if (v == 0 || v == 1) b.Swap = !b.Swap;
    }
  };
  switch (k) {
  case 0: return EllipseArc(b, 360);
  case 1: return EllipseArc(b, 180);
  case 2: return EllipseArc(b, 90);
  case 3: return EllipseArc(b, Param);
  case 4: return b.FromTable(Rectangle);
  case 5: return RoundRect(b);
  case 6: return b.FromTable(Triangle);
  case 7: return b.FromTable(Corner);
  case 8: return b.FromTable(Diamond);
  case 9: case 10: case 11: case 12: return PolygonStar(b, skPolygon, k - 4);
  case 13: return PolygonStar(b, skPolygon, Param);
  case 14: return b.FromTable(Star5);
  case 15: return b.FromTable(Star6);
  case 16: return PolygonStar(b, skStar, Param);
  case 17: case 18: case 19: case 20: variant4(17, false); return b.FromTable(ArrowUp);
  case 21: case 22:
    if (k == 21) b.Swap = !b.Swap;
    return b.FromTable(ArrowUpDown);
  case 23: case 24: case 25: case 26: variant4(23, true); return b.FromTable(ArrowNW);
  case 27: case 28: case 29: case 30: variant4(27, false); return b.FromTable(FatArrowUp);
  case 31: case 32: case 33: case 34: variant4(31, true); return b.FromTable(ShootingArrowNW);
  case 35: case 36:
    if (k == 36) b.MirrorX = !b.MirrorX;
    return b.FromTable(Lightning);
  case 37: return b.FromTable(Explosion);
  case 38: return PolygonStar(b, skExplosion, Param);
  case 39: return b.FromTable(Cross);
  case 40: return Heart(b);
  case 41: return DoubleHeart(b);
  case 42: return Cloud(b, false);
  case 43: return Crescent(b);
  case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51:
    if (k == 46 || k == 47 || k == 50 || k == 51) b.MirrorX = !b.MirrorX;
    return SpeechBubble(b, Shape);
  case 52: case 53:
    if (k == 53) b.MirrorX = !b.MirrorX;
    return Cloud(b, true);
  case 54: return b.FromTable(Shield);
  case 55: return b.FromTable(Badge);
  case 56: return b.FromTable(NamePlate);
  case 57: return Frame(b, 0.0625);
  case 58: return Frame(b, 0.03125);
  case 59: return Frame(b, 0.125);
  case 60: return CircularFrame(b);
  case 61: case 62:
    if (k == 62) b.MirrorX = !b.MirrorX;
    return Pin(b);
  case 63: case 64:
    if (k == 63) b.MirrorY = !b.MirrorY;
    return Drop(b);
  case 65: return b.FromCurveTable(Banner, 180);
  case 66: return Female(b);
  case 67: return Male(b);
  case 68: return Music(b);
  case 69: return b.FromCurveTable(Power, 60);
  case 70:
    b.Swap = !b.Swap;
    return Crescent(b);
  case 71: return Rainbow(b);
  case 88: return Crown(b);
  case 89: return b.FromTable(Envelope);
  case 90: case 91:
    if (k == 90) b.MirrorX = !b.MirrorX;
    return b.FromCurveTable(HandRight, 90);
  case 92: case 93: case 94: case 95: variant4(92, false); return b.FromTable(TagUp);
  case 96: case 97: case 98: case 99:
    if (k == 97 || k == 99) b.MirrorX = !b.MirrorX;
    if (k == 98 || k == 99) b.Swap = !b.Swap;
    return ShoppingTag(b);
  case 100: case 101: case 102: case 103: variant4(100, false); return b.FromTable(ChevronUp);
  case 104: case 105: case 106: case 107: variant4(104, false); return b.FromTable(SimpleArrowUp);
  case 108: case 109: case 110: case 111: variant4(108, true); return b.FromTable(SimpleArrowNW);
  case 112: return b.FromCurveTable(Flag, 180);
  case 113: return b.FromCurveTable(Dinosaur, 60);
  case 114: return b.FromCurveTable(PineTree, 60);
  case 115: return b.FromCurveTable(PalmTree, 60);
  default: break;
  }
  // 72 .. 87: the radial shapes; k is the divisor of 360 the custom ones take.
  const double kd = IEShapeDivisorOf360(Param);
  // kd keeps fractions that ki would cut off: a divisor of 8 gives 180 / 8 = 22.5 for gap and
  // width, which add up to a step of 45 and 8 rays.
  const int32_t ki = IEShapeDivisorOf360(Param);
  switch (k) {
  case 72: return Radial(b, {140, 0.25, 40, 0.5, 0, true, false});
  case 73: return Radial(b, {11, 0.3, 4, 0.5, 0.425, false, false});
  case 74: return Radial(b, {140, 0.4, 40, 0.5, 0, false, false});
  case 75: return Radial(b, {20, 0.375, 25, 0.5, 0, false, false});
  case 76: return Radial(b, {9, 0.4, 15, 0.5, 0, false, true});
  case 77: return Radial(b, {180 / kd, 0.375, 180 / kd, 0.5, 0, false, false});
  case 78: return Radial(b, {5, 0.05, 40, 0.5, 0.45, false, false});
  case 79: return Radial(b, {5, 0.05, 360 / kd - 5, 0.5, 0, false, false});
  case 80: return Radial(b, {5, 0.05, 85, 0.5, 0, true, true});
  case 81: return Radial(b, {5, 0.05, 67, 0.5, 0, true, true});
  case 82: return Radial(b, {1, 0.5, 59, 0.5, 0.5, true, true});
  case 83: return Radial(b, {1, 0.5, double(360 / ki - 1), 0.5, 0.5, true, true});
  case 84: return Radial(b, {5, 0.05, 19, 0.5, 0, true, true});
  case 85: return Radial(b, {5, 0.05, double(360 / ki - 5), 0.5, 0, true, true});
  case 86: return Radial(b, {5, 0.05, double(360 / ki - 5), 0.5, 0.45, true, true});
  case 87: return Radial(b, {1, 0.42, 29, 0.5, 0.42, true, true});
  default: break;
  }
}

TBuilder Start(TIEShape Shape, int32_t Width, int32_t Height, int32_t Angle, double AspectRatio, bool CountOnly) {
  if (int(Shape) < 0 || int(Shape) > 115) throw EIEException("Unexpected Shape");
  TBuilder b;
  b.CountOnly = CountOnly;
  TIEGlobalSettings* s = IEGlobalSettings();
  b.Q = std::max<int32_t>(1, s ? s->LayerCurveQuality() : 4);
  double R = AspectRatio;
  // Exactly 1 means that the ratio is taken from the box; other values are used as given. A height
  // of 0, or a ratio that is not positive and finite, ends up as 1.
  if (R == 1.0) R = Height != 0 ? double(Width) / Height : 1.0;
  if (!std::isfinite(R) || R <= 0) R = 1.0;
  b.xf = R > 1 ? 1 / R : 1;
  b.yf = R <= 1 ? R : 1;
  // Right angles are done by switches: for 90, MirrorY and Swap take the top middle (0.5, 0) to
  // (1, 0.5), a clockwise quarter turn.
  b.MirrorX = Angle == 180 || Angle == 270;
  b.MirrorY = Angle == 90 || Angle == 180;
  b.Swap = Angle == 90 || Angle == 270;
  return b;
}

} // namespace

// Rounds N up to a divisor of 360, so that the rays fill the circle: 7 becomes 8 and 13 becomes
// 15. Values outside 2 to 30 count as 12.
int32_t IEShapeDivisorOf360(int32_t N) {
  if (N < 2 || N > 30) N = 12;
  static const int32_t kDivisors[] = {3, 4, 5, 6, 8, 9, 10, 12, 15, 18, 20, 24, 30, 36, 40, 45, 60, 72};
  for (int32_t d : kDivisors)
    if (d >= N) return d;
  return 72;
}

std::string IEShapeToStr(TIEShape Shape) {
  const int k = int(Shape);
  return k >= 0 && k <= 115 ? kNames[k] : std::string();
}

// Returns 0 for a shape without a preferred ratio, so the result must be tested before it is used
// as a factor.
double IEShapePreferredAspectRatio(TIEShape Shape) {
  switch (Shape) {
  case iesHalfEllipse: case iesMoon: case iesTag2Up: case iesTag2Down: case iesChevronLeft: case iesChevronRight:
    return 0.5;
  case iesSmile: case iesRainbow: case iesCandy: case iesHandPointLeft: case iesHandPointRight: case iesTag2Left:
  case iesTag2Right: case iesChevronUp: case iesChevronDown:
    return 2.0;
  case iesDoubleHeart: case iesBrooch:
    return 1.25;
  case iesCrown: case iesEnvelope:
    return 5.0 / 3.0;
  case iesMarker: case iesRainDrop:
    return 2.0 / 3.0;
  case iesFemale: return 0.45;
  case iesMale: return 0.375;
  case iesPineTree: return 0.9;
  case iesFlag: return 0.8;
  default: break;
  }
  const int k = int(Shape);
  if (k == 2 || (k >= 6 && k <= 16) || (k >= 23 && k <= 26) || (k >= 31 && k <= 36) || k == 39 || k == 40 ||
      k == 61 || k == 62 || k == 68 || k == 69 || k == 73 || (k >= 75 && k <= 86) || (k >= 104 && k <= 111) ||
      k == 113 || k == 115)
    return 1.0;
  return 0;
}

// The count depends on the shape, its parameter and the curve quality, not on the box, so the
// fixed 1000 by 1000 serves for all sizes. A changed quality setting can change the count, and
// buffers sized earlier may then no longer fit.
int32_t IEShapePointCount(TIEShape Shape, int32_t ShapeParam) {
  TBuilder b = Start(Shape, 1000, 1000, 0, 1.0, true);
  Generate(b, Shape, ShapeParam);
  return b.Size;
}

void IEGenerateShapePoints(TPoint* Points, int32_t MaxIndex, int32_t& Count, TIEShape Shape, int32_t Left,
                           int32_t Top, int32_t Width, int32_t Height, int32_t Angle, bool KeepAspect,
                           int32_t ShapeParam, double AspectRatio) {
  TBuilder b = Start(Shape, Width, Height, Angle, AspectRatio, false);
  Generate(b, Shape, ShapeParam);
  b.Check();
  // MaxIndex is the last usable index, hence the + 1. When this throws, nothing has been written
  // and Count is not set.
  if (!Points || MaxIndex + 1 < b.Size) throw EIEException("The shape's point buffer is too small");
  // The bolt keeps a square box, centred across.
  if ((Shape == iesLightningLeft || Shape == iesLightningRight) && Width > Height) {
    Left += (Width - Height) / 2;
    Width = Height;
  }
  Count = b.Size;
  const int64_t w2 = int64_t(Width) - 2, h2 = int64_t(Height) - 2;
  for (int32_t i = 0; i < b.Size; ++i) {
    double x = b.Pts[size_t(i)].X, y = b.Pts[size_t(i)].Y;
    if (Shape == iesNamePlate) {
      // Codes below 0 keep the notches' size relative to the shorter side; below -0.5 they count
      // from the far edge.
      auto code = [](double v, double ratio) {
        // With a ratio of 0.5, -0.1 becomes 0.05 and -0.9 becomes 1 - 0.1 * 0.5 = 0.95, the same
        // notch at the far side.
        if (v < -0.5) return 1 - (1 - std::fabs(v)) * ratio;
        if (v < 0) return std::fabs(v) * ratio;
        return v;
      };
      const double rx = Width > 1 ? double(Height - 1) / (Width - 1) : 1;
      const double ry = Height > 1 ? double(Width - 1) / (Height - 1) : 1;
      x = Width > Height ? code(x, rx) : std::fabs(x);
      y = Height > Width ? code(y, ry) : std::fabs(y);
    }
    if (b.MirrorX) x = 1 - x;
    if (b.MirrorY) y = 1 - y;
    const double u = b.Swap ? y : x, v = b.Swap ? x : y;
    Points[i] = TPoint{int32_t(std::clamp<int64_t>(IERound(w2 * u) + Left, INT32_MIN, INT32_MAX)),
                       int32_t(std::clamp<int64_t>(IERound(h2 * v) + Top, INT32_MIN, INT32_MAX))};
  }
  const TRect box{Left, Top, int32_t(int64_t(Left) + Width - 1), int32_t(int64_t(Top) + Height - 1)};
  IEStretchPolyline(Points, Count, box, false);
  // Multiples of 90 stop here: 90, 180 and 270 were dealt with by the switches.
  if (Angle % 90 != 0) {
    // Clockwise on screen; the geometry helper turns counter-clockwise for positive angles.
    IERotatePoints(Points, Count, -double(Angle), int32_t(Left + (int64_t(Width) - 1) / 2),
                   int32_t(Top + (int64_t(Height) - 1) / 2));
    // The turned points no longer match the box, so they are stretched again, this time with the
    // caller's KeepAspect.
    IEStretchPolyline(Points, Count, box, KeepAspect);
  }
}

std::vector<TPoint> IEGenerateShapePoints(TIEShape Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                          int32_t Angle, bool KeepAspect, int32_t ShapeParam, double AspectRatio) {
  // Room for the largest outline that SetPointCount admits, cut to the real count afterwards.
  std::vector<TPoint> pts(IEMaxShapePoints + 1);
  int32_t count = 0;
  IEGenerateShapePoints(pts.data(), IEMaxShapePoints, count, Shape, Left, Top, Width, Height, Angle, KeepAspect,
                        ShapeParam, AspectRatio);
  pts.resize(size_t(count));
  return pts;
}
