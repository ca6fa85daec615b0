// TIEColorCurve: points, natural spline tables, curve text, ApplyCurve and the source histograms.
#include "processing/tone_curve.h"

#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "core/string_helpers.h"
#include "platform/gui/control_alerts.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// Text pieces between separators; like a string list, a last empty piece does not count.
std::vector<std::string> Pieces(const std::string& Text, char Separator) {
  // Splitting "1,2," gives "1" and "2", and empty text gives no pieces; only one trailing empty
  // piece is dropped, so empty pieces in the middle stay.
  std::vector<std::string> out;
  size_t from = 0;
  // Equality is allowed so that text ending in a separator yields its empty last piece, which the
  // pop below removes.
  while (from <= Text.size()) {
    const size_t at = Text.find(Separator, from);
    out.push_back(Text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

[[noreturn]] void BadCurveText() {
  throw EIEException("Unsupported curve format");
}

int32_t ClampByte(int32_t v) {
  return std::clamp(v, 0, 255);
}

} // namespace

std::vector<TPoint> IESortCurvePoints(std::vector<TPoint> Points) {
  // The sort must be stable: points with equal x stay in input order, so the overwrite in the loop
  // keeps the one given last.
  std::stable_sort(Points.begin(), Points.end(), [](const TPoint& a, const TPoint& b) { return a.X < b.X; });
  std::vector<TPoint> out;
  for (const TPoint& p : Points) {
    if (!out.empty() && out.back().X == p.X)
      out.back() = p;
    else
      out.push_back(p);
  }
  return out;
}

TIEColorCurve::TIEColorCurve() : fBitmap(std::make_unique<TIEBitmap>()) {
  for (int32_t c = 0; c < 4; ++c) InitChannel(c);
}

TIEColorCurve::~TIEColorCurve() = default;

void TIEColorCurve::SetChannel(TIECurveChannel Value) {
  // The range test protects the four-entry arrays that fChannel indexes later.
  if (Value == fChannel || Value < ieccRGB || Value > ieccBlue) return;
  fChannel = Value;
  // A selected index refers to the old channel's points and means nothing in the new one.
  fSelectedPoint = -1;
  Invalidate();
}

// Sets the identity curve and writes its table directly. The segment widths in fPointU stay 0
// here, so SplineValue, which divides by them, may run only after ComputeSpline.
void TIEColorCurve::InitChannel(int32_t c) {
  fCurves[c].Points = {TPoint{0, 0}, TPoint{255, 255}};
  fPointP[c].fill(0);
  fPointU[c].fill(0);
  for (int32_t i = 0; i < 256; ++i) fLut[c][i] = uint8_t(i);
}

TPoint TIEColorCurve::GetCurvePoint(TIECurveChannel Channel, int32_t Idx) const {
  if (Channel < ieccRGB || Channel > ieccBlue) return TPoint{0, 0};
  const std::vector<TPoint>& p = fCurves[Channel].Points;
  return Idx >= 0 && size_t(Idx) < p.size() ? p[size_t(Idx)] : TPoint{0, 0};
}

int32_t TIEColorCurve::GetCurvePointCount(TIECurveChannel Channel) const {
  return Channel < ieccRGB || Channel > ieccBlue ? 0 : int32_t(fCurves[Channel].Points.size());
}

// Solves for the second derivatives P at the points, with P = 0 at both ends. h holds segment
// widths, d the diagonal and r the right side of a tridiagonal system. For (0,0), (100,200),
// (200,200): d[1] = 400, r[1] = 6 (0 - 2) = -12, so P[1] = -0.03. Two points have no inner row and
// give a straight line.
void TIEColorCurve::ComputeSpline(int32_t c) {
  const std::vector<TPoint>& pt = fCurves[c].Points;
  const int32_t n = int32_t(pt.size());
  std::array<float, MaxPoints> d{}, r{};
  std::array<float, MaxPoints>& h = fPointU[c];
  std::array<float, MaxPoints>& P = fPointP[c];
  h.fill(0);
  P.fill(0);
  for (int32_t i = 0; i + 1 < n; ++i) {
    // Distinct, ascending x keep every width above 0; the slopes below and SplineValue divide by
    // it.
    h[i] = float(pt[i + 1].X - pt[i].X);
    if (i >= 1) {
      d[i] = 2.0f * float(pt[i + 1].X - pt[i - 1].X);
      r[i] = 6.0f * (float(pt[i + 1].Y - pt[i].Y) / h[i] - float(pt[i].Y - pt[i - 1].Y) / h[i - 1]);
    }
  }
  // Forward elimination starts at row 2 because row 1 has no unknown to its left: P[0] is 0.
  for (int32_t i = 2; i + 1 < n; ++i) {
    r[i] -= r[i - 1] * h[i - 1] / d[i - 1];
    d[i] -= h[i - 1] * h[i - 1] / d[i - 1];
  }
  // Back substitution runs downwards since each row needs P[i + 1]; the last point's P is still 0
  // from the fill.
  for (int32_t i = n - 2; i >= 1; --i) P[i] = (r[i] - h[i] * P[i + 1]) / d[i];
}

// Evaluates the segment from point i to i + 1: the straight line between them plus a cubic bend
// that vanishes at both ends. In the example of ComputeSpline, v = 50 gives t = 0.5, a line value
// of 100 and a bend of 18.75.
float TIEColorCurve::SplineValue(int32_t c, int32_t i, float v) const {
  const std::vector<TPoint>& pt = fCurves[c].Points;
  const float h = fPointU[c][i];
  const float t = (v - float(pt[i].X)) / h, s = 1.0f - t;
  return h * h * ((t * t * t - t) * fPointP[c][i + 1] + (s * s * s - s) * fPointP[c][i]) / 6.0f +
         float(pt[i + 1].Y) * t + float(pt[i].Y) * s;
}

// Needs at least two points, sorted, with x within 0..255, since x indexes the table directly.
// Inputs left of the first point take its output.
void TIEColorCurve::ComputeTable(int32_t c, bool FillEndWith255) {
  ComputeSpline(c);
  const std::vector<TPoint>& pt = fCurves[c].Points;
  std::array<uint8_t, 256>& lut = fLut[c];
  uint8_t last = uint8_t(ClampByte(pt[0].Y));
  for (int32_t v = 0; v < pt[0].X; ++v) lut[v] = last;
  for (size_t i = 1; i < pt.size(); ++i)
    for (int32_t v = pt[i - 1].X; v <= pt[i].X; ++v) {
      // Fractions are cut, so 118.75 becomes 118. The spline can overshoot 0..255 between points,
      // hence the clamp before narrowing to a byte.
      const double value = std::trunc(double(SplineValue(c, int32_t(i) - 1, float(v))));
      last = uint8_t(std::clamp(value, 0.0, 255.0));
      lut[v] = last;
    }
  // With a last point of (200,180), inputs 201..255 become 255 when the flag is set and 180
  // otherwise.
  for (int32_t v = pt.back().X + 1; v < 256; ++v) lut[v] = FillEndWith255 ? 255 : last;
}

// Does not check or sort: callers pass points that went through IESortCurvePoints and number
// 2..MaxPoints.
void TIEColorCurve::SetCurve(int32_t c, std::vector<TPoint> Points, bool FillEndWith255) {
  fCurves[c].Points = std::move(Points);
  ComputeTable(c, FillEndWith255);
}

void TIEColorCurve::DoChange() {
  fChanged = true;
  if (OnChange) OnChange(this);
}

void TIEColorCurve::MoveCurvePoint(int32_t idx, TPoint pt) {
  std::vector<TPoint>& p = fCurves[fChannel].Points;
  if (idx < 0 || size_t(idx) >= p.size()) return;
  // Clamping keeps x usable as a table index in ComputeTable.
  p[size_t(idx)] = TPoint{ClampByte(pt.X), ClampByte(pt.Y)};
  ComputeTable(fChannel, false);
  Invalidate();
}

void TIEColorCurve::ShowError(const std::string& Text) const {
  if (fErrorAction == ieeaBeep) IEControlBeep(3);
  if (fErrorAction == ieeaVerbose) IEControlErrorBox(Text);
}

int32_t TIEColorCurve::AddCurvePoint(TPoint pt) {
  std::vector<TPoint>& p = fCurves[fChannel].Points;
  // Tested before the search, so a full channel also refuses a new output for an existing x. The
  // spline arrays hold MaxPoints entries.
  if (p.size() >= size_t(MaxPoints)) {
    ShowError("You cannot add more than " + std::to_string(MaxPoints) + " points");
    return -1;
  }
  pt = TPoint{ClampByte(pt.X), ClampByte(pt.Y)};
  // k becomes the first point with x not below the new one, so inserting there keeps the order: x
  // = 100 between 0 and 255 gives k = 1.
  int32_t k = 0;
  while (size_t(k) < p.size() && p[size_t(k)].X < pt.X) ++k;
  if (size_t(k) < p.size() && p[size_t(k)].X == pt.X)
    p[size_t(k)].Y = pt.Y;
  else
    p.insert(p.begin() + k, pt);
  DoChange();
  ComputeTable(fChannel, false);
  Invalidate();
  return k;
}

void TIEColorCurve::DeleteCurvePoint(int32_t idx) {
  std::vector<TPoint>& p = fCurves[fChannel].Points;
  // Keeping both end points guarantees the two points that ComputeTable and CurveSpecified rely
  // on.
  if (idx <= 0 || size_t(idx) + 1 >= p.size() || p.size() == 2) {
    ShowError("You cannot delete the first and last points.");
    return;
  }
  p.erase(p.begin() + idx);
  fSelectedPoint = -1;
  ComputeTable(fChannel, false);
  DoChange();
  Invalidate();
}

void TIEColorCurve::ResetChannelCurve(TIECurveChannel Channel) {
  if (Channel < ieccRGB || Channel > ieccBlue) return;
  fSelectedPoint = -1;
  InitChannel(Channel);
  DoChange();
  Invalidate();
}

void TIEColorCurve::ResetAllCurves() {
  fSelectedPoint = -1;
  for (int32_t c = 0; c < 4; ++c) InitChannel(c);
  DoChange();
  Invalidate();
}

// Empty text has no groups and changes no curve. Neither fChanged nor OnChange is touched, unlike
// when loading a file.
void TIEColorCurve::ReadCurveFromStr(const std::string& s) {
  // Everything is checked before a curve changes.
  const std::vector<std::string> groups = Pieces(IEAnsiTrim(s), '|');
  if (groups.size() > 4) BadCurveText();
  std::vector<std::vector<TPoint>> curves;
  for (const std::string& group : groups) {
    const std::vector<std::string> items = Pieces(IEAnsiTrim(group), ',');
    // An unpaired last number is ignored: "0,0,255,255,7" gives two points.
    const size_t count = items.size() / 2;
    if (count < 2 || count > size_t(MaxPoints)) BadCurveText();
    std::vector<TPoint> points;
    for (size_t i = 0; i < count; ++i)
      points.push_back(TPoint{ClampByte(StrToIntDef(IEAnsiTrim(items[2 * i]), 0)),
                              ClampByte(StrToIntDef(IEAnsiTrim(items[2 * i + 1]), 0))});
    points = IESortCurvePoints(std::move(points));
    // Counted again because merging can shrink the list: "10,0,10,255" leaves one point.
    if (points.size() < 2) BadCurveText();
    curves.push_back(std::move(points));
  }
  // Channels without a group keep their points, spline and table as they were.
  for (size_t c = 0; c < curves.size(); ++c) SetCurve(int32_t(c), std::move(curves[c]), false);
  Invalidate();
}

std::string TIEColorCurve::WriteCurveToStr() const {
  std::string s;
  for (int32_t c = 0; c < 4; ++c) {
    if (c > 0) s += "|";
    bool first = true;
    for (const TPoint& p : fCurves[c].Points) {
      if (!first) s += ",";
      s += std::to_string(p.X) + "," + std::to_string(p.Y);
      first = false;
    }
  }
  return s;
}

bool TIEColorCurve::CurveSpecified() const {
  for (const TCurve& c : fCurves)
    if (c.Points.size() >= 3 || c.Points[0].Y != 0 || c.Points[1].Y != 255) return true;
  return false;
}

void TIEColorCurve::AssignSource(TIEBitmap* Source) {
  fBitmap->Assign(Source);
  // ApplyCurve and ComputeHistograms step three bytes per pixel, so the copy must be 24-bit.
  if (!fBitmap->IsEmpty() && fBitmap->PixelFormat() != ie24RGB) fBitmap->SetPixelFormat(ie24RGB);
  fChanged = false;
  fHistogramValid = false;
  Invalidate();
}

void TIEColorCurve::Clear() {
  fBitmap->Clear();
  // Zeroed here because ComputeHistograms returns early on an empty bitmap and would leave the old
  // counts visible.
  for (auto& h : fHistograms) h.fill(0);
  fHistogramsMax.fill(0);
  fChanged = false;
  fHistogramValid = false;
  Invalidate();
}

void TIEColorCurve::ApplyCurve(TIEBitmap* Bitmap) {
  if (!Bitmap) return;
  if (Bitmap->IsEmpty()) Bitmap->Assign(fBitmap.get());
  if (Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  // Folds both lookups into one table per channel: if red maps 100 to 120 and the composite maps
  // 120 to 150, r[100] is 150.
  std::array<uint8_t, 256> r, g, b;
  for (int32_t v = 0; v < 256; ++v) {
    r[v] = fLut[ieccRGB][fLut[ieccRed][v]];
    g[v] = fLut[ieccRGB][fLut[ieccGreen][v]];
    b[v] = fLut[ieccRGB][fLut[ieccBlue][v]];
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* px = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, px += 3) {
      px[0] = b[px[0]];
      px[1] = g[px[1]];
      px[2] = r[px[2]];
    }
  }
}

// Counts once per assigned image; fHistogramValid stays set until AssignSource or Clear resets it.
void TIEColorCurve::ComputeHistograms() {
  if (fHistogramValid || fBitmap->IsEmpty()) return;
  for (auto& h : fHistograms) h.fill(0);
  for (int32_t y = 0; y < fBitmap->Height(); ++y) {
    const uint8_t* px = static_cast<const uint8_t*>(fBitmap->GetScanLine(y));
    for (int32_t x = 0; x < fBitmap->Width(); ++x, px += 3) {
      // The mean is cut to an integer: 10, 20 and 31 fall in bin 20.
      ++fHistograms[0][(px[0] + px[1] + px[2]) / 3];
      ++fHistograms[1][px[2]];
      ++fHistograms[2][px[1]];
      ++fHistograms[3][px[0]];
    }
  }
  for (int32_t i = 0; i < 4; ++i) fHistogramsMax[i] = *std::max_element(fHistograms[i].begin(), fHistograms[i].end());
  fHistogramValid = true;
}

int32_t TIEColorCurve::Histogram(int32_t Index, int32_t Bin) {
  ComputeHistograms();
  return Index >= 0 && Index < 4 && Bin >= 0 && Bin < 256 ? fHistograms[Index][Bin] : 0;
}

int32_t TIEColorCurve::HistogramMax(int32_t Index) {
  ComputeHistograms();
  return Index >= 0 && Index < 4 ? fHistogramsMax[Index] : 0;
}
