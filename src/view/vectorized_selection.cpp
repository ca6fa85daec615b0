/*
 * Keeps a selection as one flat point list with break entries between polygons, plus a parallel
 * list of paint values. BeginNewPolygon stores a value and AddPt then supplies the points;
 * Rasterize hands both lists to the mask. Move shifts the points and the bounding box together.
 * Adding or removing points resets Layout to 0, while Move keeps it. Saving and loading must agree
 * on field order.
 */
#include "view/vectorized_selection.h"

#include <algorithm>

#include "bitmap/mask.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

TIEVectorizedSelection::TIEVectorizedSelection(TColor VColor1, TColor VColor2, bool VAnimated, bool VSizeable)
    : Color1(VColor1), Color2(VColor2), Animated(VAnimated), Sizeable(VSizeable) {}

void TIEVectorizedSelection::Clear() {
  Points.clear();
  Points.shrink_to_fit();
  Layout = 0;
}

// Counts breaks plus the final entry, so a trailing break opens no extra polygon: A B break C D
// gives 2, A B break gives 1.
int32_t TIEVectorizedSelection::CountPolygons() const {
  int32_t n = 0;
  for (size_t i = 0; i < Points.size(); ++i)
    if (i + 1 == Points.size() || IsBreak(Points[i])) ++n;
  return n;
}

void TIEVectorizedSelection::BeginNewPolygon(int32_t Intensity) {
  // Counted before the break is appended, n is the new polygon's index: after A B it is 1. A
  // second call without points in between gets the same n and replaces the intensity.
  const int32_t n = CountPolygons();
  Values.resize(size_t(n) + 1);
  Values[size_t(n)] = Intensity;
  if (Points.empty() || IsBreak(Points.back())) return;
  Points.push_back(TPoint{IESelBreak, IESelBreak});
  Layout = 0;
}

void TIEVectorizedSelection::AddPt(int32_t x, int32_t y) {
  Points.push_back(TPoint{x, y});
  // The second entry sets the box from both points instead of widening the old one; later points
  // only widen it.
  if (Points.size() == 2) {
    RX1 = std::min(Points[0].X, Points[1].X);
    RX2 = std::max(Points[0].X, Points[1].X);
    RY1 = std::min(Points[0].Y, Points[1].Y);
    RY2 = std::max(Points[0].Y, Points[1].Y);
  } else if (Points.size() > 2) {
    RX1 = std::min(RX1, x);
    RY1 = std::min(RY1, y);
    RX2 = std::max(RX2, x);
    RY2 = std::max(RY2, y);
  }
  Layout = 0;
}

void TIEVectorizedSelection::RemoveLastPoint() {
  if (Points.empty()) return;
  Points.pop_back();
  while (!Points.empty() && IsBreak(Points.back())) Points.pop_back();
  Layout = 0;
}

void TIEVectorizedSelection::RemoveLastPolygon() {
  for (size_t i = Points.size(); i-- > 0;) {
    if (IsBreak(Points[i])) {
      Points.resize(i);
      Layout = 0;
      return;
    }
  }
  Clear();
}

void TIEVectorizedSelection::Move(int32_t ox, int32_t oy, int32_t max_x, int32_t max_y, bool CutSel) {
  if (ox == 0 && oy == 0) return;
  // Shortens the offset so that the box stops at the border. With max_x 100, a box from 10 to 30
  // and ox 80, ox becomes 70 and the box 80 to 100.
  auto fit = [&] {
    if (RX1 + ox < 0) ox = -RX1;
    if (RX2 + ox >= max_x) ox = max_x - RX2;
    if (RY1 + oy < 0) oy = -RY1;
    if (RY2 + oy >= max_y) oy = max_y - RY2;
  };
  // Cutting calls fit only when the box would leave the area entirely. In the same example it
  // moves to 90 to 110, and the clamps below flatten the right side to 100.
  if (CutSel) {
    if (RX1 + ox >= max_x) fit();
    if (RY1 + oy >= max_y) fit();
    if (RX2 + ox < 1) fit();
    if (RY2 + oy < 1) fit();
  } else {
    fit();
    if (RX1 + ox >= max_x || RY1 + oy >= max_y || RX2 + ox < 1 || RY2 + oy < 1) return;
  }
  // The inner max keeps the upper bound at 0 or more, because std::clamp is undefined when its
  // bounds are reversed.
  RX1 = std::clamp(RX1 + ox, 0, std::max(0, max_x));
  RX2 = std::clamp(RX2 + ox, 0, std::max(0, max_x));
  RY1 = std::clamp(RY1 + oy, 0, std::max(0, max_y));
  RY2 = std::clamp(RY2 + oy, 0, std::max(0, max_y));
  for (TPoint& p : Points) {
    // A shifted break would no longer equal IESelBreak and would join two polygons.
    if (IsBreak(p)) continue;
    p.X = std::clamp(p.X + ox, 0, std::max(0, max_x));
    p.Y = std::clamp(p.Y + oy, 0, std::max(0, max_y));
  }
}

bool TIEVectorizedSelection::IsRectangle() const {
  if (Points.size() != 4) return false;
  // 1 vertical, 2 horizontal, 0 neither.
  auto kind = [&](size_t a, size_t b) {
    const TPoint &p = Points[a], &q = Points[b];
    if (p.X == q.X && p.Y != q.Y) return 1;
    if (p.Y == q.Y && p.X != q.X) return 2;
    return 0;
  };
  // Starting with the closing edge, from point 3 to point 0, lets one loop compare each edge with
  // its predecessor. A repeated point gives kind 0 and fails.
  int prev = kind(3, 0);
  if (prev == 0) return false;
  for (size_t i = 0; i < 3; ++i) {
    const int k = kind(i, i + 1);
    if (k == 0 || k == prev) return false;
    prev = k;
  }
  return true;
}

void TIEVectorizedSelection::Rasterize(TIEMask* SelectionMask) const {
  if (!SelectionMask || Points.empty()) return;
  // Every polygon needs its value: a list with more polygons than values paints the rest with 1.
  std::vector<int32_t> values = Values;
  values.resize(std::max<size_t>(values.size(), size_t(CountPolygons())), 1);
  SelectionMask->DrawPolygon(-1, values.data(), Points.data(), PointsCount());
}

namespace {
void writeInt(TStream* s, int32_t v) {
  uint8_t b[4];
  IEPutLE32(b, uint32_t(v));
  s->WriteBuffer(b, 4);
}
int32_t readInt(TStream* s) {
  uint8_t b[4];
  s->ReadBuffer(b, 4);
  return int32_t(IEGetLE32(b));
}
// A count the rest of the stream cannot hold is corrupt, whatever it claims.
int32_t readCount(TStream* s, int64_t bytesEach) {
  const int32_t n = readInt(s);
  const int64_t left = s->Size() - s->Position();
  if (n < 0 || int64_t(n) * bytesEach > left) throw EIEException("Selection points: invalid count " + std::to_string(n));
  return n;
}
}  // namespace

void TIEVectorizedSelection::SavePointsToStream(TStream* Stream) const {
  writeInt(Stream, PointsCount());
  for (const TPoint& p : Points) {
    writeInt(Stream, p.X);
    writeInt(Stream, p.Y);
  }
  for (int32_t v : {RX1, RY1, RX2, RY2}) writeInt(Stream, v);
  writeInt(Stream, int32_t(Values.size()));
  for (int32_t v : Values) writeInt(Stream, v);
}

// Old points go before the first count is checked, so an exception does not restore them.
void TIEVectorizedSelection::LoadPointsFromStream(TStream* Stream, int32_t LoadingVersion) {
  const int32_t saveLayout = Layout;
  Clear();
  Layout = saveLayout;
  // Each point takes 8 bytes, and the check precedes the resize, so a corrupt count cannot trigger
  // a huge allocation.
  const int32_t n = readCount(Stream, 8);
  Points.resize(size_t(n));
  for (TPoint& p : Points) {
    p.X = readInt(Stream);
    p.Y = readInt(Stream);
  }
  RX1 = readInt(Stream);
  RY1 = readInt(Stream);
  RX2 = readInt(Stream);
  RY2 = readInt(Stream);
  if (LoadingVersion >= 100001) {
    const int32_t vn = readCount(Stream, 4);
    Values.resize(size_t(vn));
    for (int32_t& v : Values) v = readInt(Stream);
  } else {
    // Needs the points already loaded, since the breaks among them determine the count.
    Values.assign(size_t(CountPolygons()), 1);
  }
}
