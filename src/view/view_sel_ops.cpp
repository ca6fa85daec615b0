// The selection's shapes and the operations on it as a whole: ellipses, rounded rectangles,
// points and arcs, inverting, moving, the mask's depth, feathering and antialiasing.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/gaussian_blur.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"
#include "view/view_render_cache.h"

// ---- Shared steps ----

void TVevozAdView::startShape(TIESelOp Op) {
  // Only a replacing shape drops the earlier polygons; otherwise the new one joins them. A
  // subtracting polygon carries the value 0, any other the current Intensity, which
  // SetSelectionMaskDepth sets to 255 or 1 when the depth changes.
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  if (Op == iespReplace) vs.Clear();
  vs.BeginNewPolygon(Op == iespSubtract ? 0 : fSel.Intensity);
}

// Polygons take precedence over the mask as the source of Box. The mask counts only once the
// polygons are gone, as after InvertSelection or MakeSelectionFeather.
void TVevozAdView::syncBoxToPolygons() {
  const TIEVectorizedSelection& vs = *fSel.Vectorized;
  if (vs.IsEmpty()) syncBoxToMask();
  else fSel.Box = TRect{vs.RX1, vs.RY1, vs.RX2, vs.RY2};
}

// The mask's X2 and Y2 are the last selected pixels, while Box ends one past them, hence the + 1:
// a single pixel at (5, 5) gives {5, 5, 6, 6}. A missing or empty mask gives an empty rectangle.
void TVevozAdView::syncBoxToMask() {
  const TIEMask* m = fSel.Mask.get();
  fSel.Box = m && !m->IsEmpty() ? TRect{m->X1(), m->Y1(), m->X2() + 1, m->Y2() + 1} : TRect{};
}

// While painting is locked the request is dropped, not stored.
void TVevozAdView::selectionRepaint() {
  if (fLockPaint == 0) Invalidate();
}

// Order matters here: on a replace the old mask pixels go before EndSelect runs, and Box is read
// only after it. Adding and subtracting keep the mask they have to work on.
void TVevozAdView::finishShape(TIESelOp Op) {
  if (Op == iespReplace && fSel.Mask) fSel.Mask->Empty();
  EndSelect();
  syncBoxToPolygons();
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
  if (fSel.Selected) ShowSelectionOutline(true);
}

// The three flags are copied into the polygons' object because the painting code reads them there
// and not from fSel.Options.
void TVevozAdView::SetSelectionOptions(TIESelectionOptions Value) {
  fSel.Options = Value;
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  vs.Animated = Value.Contains(iesoAnimated);
  vs.Sizeable = Value.Contains(iesoSizeable);
  vs.ShowCenter = Value.Contains(iesoShowCenter);
  fUpdateReason = ieurSelectionChanged;
  Update();
}

// Pass false when a repaint follows anyway, as InvertSelection does; true draws the outline at
// once.
void TVevozAdView::ShowSelectionOutline(bool Draw) {
  fSel.Vectorized->Enabled = true;
  if (Draw) PaintSelection(false);
}

// PaintSelection gives up while Enabled is false, but ants already on the surface stay until
// something repaints. Repaint asks for that.
void TVevozAdView::HideSelectionOutline(bool Repaint) {
  fSel.Vectorized->Enabled = false;
  if (Repaint) selectionRepaint();
}

// ---- Shapes ----

void TVevozAdView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op) {
  // A navigator shows the rectangle over its own picture: it is drawn once the paint is done.
  if (fNav->IsNavigator()) LockPaint();
  SelectRect(x1, y1, x2, y2, Op, false, false);
  // On a replace the old mask is emptied before EndSelect, in the same order as in finishShape.
  if (Op == iespReplace && fSel.Mask) fSel.Mask->Empty();
  EndSelect();
  if (!fNav->IsNavigator() || fSel.Options.Contains(iesoMarkOuter)) fRender->UpdateBackBuffer = true;
  if (fNav->IsNavigator()) {
    // The lock has to go first: PaintSelection returns without drawing while fLockPaint is above
    // zero.
    NPUnlockPaint();
    PaintSelection(false);
  }
  selectionRepaint();
}

void TVevozAdView::SetSelectedRect(const TIERectangle& Value) {
  // Both corners are converted, not the size, so width and height follow from two mapped
  // positions.
  const int32_t x1 = XScr2Bmp(Value.x), y1 = YScr2Bmp(Value.y);
  const int32_t x2 = XScr2Bmp(Value.x + Value.width), y2 = YScr2Bmp(Value.y + Value.height);
  // The corners are bitmap pixels now: Select must not convert them once more.
  const TIESelectionBase saved = fSel.Base;
  fSel.Base = iesbBitmap;
  try {
    Select(x1, y1, x2, y2, iespReplace);
  } catch (...) {
    // Base is put back on this path too, or a failed Select would leave later client coordinates
    // read as bitmap pixels.
    fSel.Base = saved;
    throw;
  }
  fSel.Base = saved;
}

// Steps round the ellipse in n equal angles. With n below 1 the count comes from the smaller
// radius, at least 50: radii of 100 and 150 give trunc(628.3) = 628 points.
void TVevozAdView::addEllipsePoints(int32_t cx, int32_t cy, int32_t Width, int32_t Height, int32_t n) {
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  const int32_t rx = Width / 2, ry = Height / 2;
  if (n < 1) n = std::max(int32_t(std::trunc(std::min(rx, ry) * 2 * std::numbers::pi)), 50);
  const bool wasEmpty = vs.IsEmpty();
  const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
  for (int32_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const int32_t x = int32_t(IERound(std::cos(a) * rx + cx)), y = int32_t(IERound(std::sin(a) * ry + cy));
    // The upper limits are W and H, not W - 1 and H - 1, because points lie on pixel edges and the
    // right edge of the last column is W.
    vs.AddPt(std::clamp(x, 0, W), std::clamp(y, 0, H));
  }
  // Layout 2 is set only when the ellipse is the first shape; PaintSelectionGrips then follows
  // iesoCircleSizeable for its side grips.
  if (wasEmpty) vs.Layout = 2;
  fSel.Selected = true;
}

void TVevozAdView::SelectEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, TIESelOp Op) {
  if (fSel.Base == iesbClientArea) {
    CenterX = XScr2Bmp(CenterX, true);
    CenterY = YScr2Bmp(CenterY, true);
    // Lengths are only scaled, whereas the centre goes through the full position mapping.
    // Truncation can bring a small length to 0, and the next test then returns with the existing
    // selection untouched.
    Width = int32_t(std::trunc(Width * fMapping.D100ZoomX()));
    Height = int32_t(std::trunc(Height * fMapping.D100ZoomY()));
  }
  if (Width < 1 || Height < 1) return;
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  fSel.Selected = true;
  startShape(Op);
  const int32_t r = std::min(Width / 2, Height / 2);
  // A quarter of the smaller circumference is enough points, with a minimum of three. For 100 by
  // 60, r is 30, trunc(188.5) is 188 and n becomes 47.
  const int32_t n = std::max(int32_t(std::trunc(r * 2 * std::numbers::pi)) / 4, 3);
  addEllipsePoints(CenterX, CenterY, Width, Height, n);
  finishShape(Op);
}

void TVevozAdView::SelectRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t RoundWidth,
                                   int32_t RoundHeight, TIESelOp Op) {
  WaitForImageReady();
  int32_t rw = RoundWidth, rh = RoundHeight;
  if (fSel.Base == iesbClientArea) {
    Left = XScr2Bmp(Left, true);
    Top = YScr2Bmp(Top, true);
    Right = XScr2Bmp(Right, true);
    Bottom = YScr2Bmp(Bottom, true);
    rw = int32_t(std::trunc(RoundWidth * fMapping.D100ZoomX()));
    rh = int32_t(std::trunc(RoundHeight * fMapping.D100ZoomY()));
  }
  // Points per corner: radii of 10 and 8 give 80. Negative radii count as 0.
  const int32_t n = std::max(rw, 0) * std::max(rh, 0);
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  fSel.Selected = true;
  startShape(Op);
  const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
  std::vector<TPoint> pts(size_t(std::max(n, 0)));
  // Each corner is a Bezier curve from one side to the next, pulled towards the sharp corner
  // point; the end point is passed twice as the last two controls. The buffer is reused, so its
  // points are added before the next call.
  auto corner = [&](TPoint from, TPoint over, TPoint to, bool backwards) {
    if (n < 1) return;
    IEBezierPoints(from, over, to, to, pts.data(), n);
    if (backwards) std::reverse(pts.begin(), pts.end());
    for (const TPoint& p : pts) fSel.Vectorized->AddPt(std::clamp(p.X, 0, W), std::clamp(p.Y, 0, H));
  };
  // The corners run clockwise from the top left. The second and fourth curves are computed from
  // the vertical side and reversed, so that each corner ends where the next straight edge starts;
  // without that the edges would cross.
  corner({Left, Top + rh}, {Left, Top}, {Left + rw, Top}, false);
  corner({Right, Top + rh}, {Right, Top}, {Right - rw, Top}, true);
  corner({Right, Bottom - rh}, {Right, Bottom}, {Right - rw, Bottom}, false);
  corner({Left, Bottom - rh}, {Left, Bottom}, {Left + rw, Bottom}, true);
  finishShape(Op);
}

// Takes the mask as it stands: Selected and Box are derived from its pixels, so a mask filled
// directly becomes the selection through this call.
void TVevozAdView::SelectCustom() {
  fSel.Selected = fSel.Mask && !fSel.Mask->IsEmpty();
  syncBoxToMask();
  ShowSelectionOutline(true);
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
}

// ---- Points ----

void TVevozAdView::AddSelPoint(int32_t x, int32_t y) {
  // A point needs a polygon to belong to. AppendSelPoint does not open one itself, so the first
  // point does it here.
  if (fSel.Vectorized->IsEmpty()) fSel.Vectorized->BeginNewPolygon(fSel.Intensity);
  AppendSelPoint(x, y);
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
}

void TVevozAdView::AppendSelPoint(int32_t x, int32_t y) {
  if (fSel.Base == iesbClientArea) {
    x = XScr2Bmp(x, true);
    y = YScr2Bmp(y, true);
  }
  const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
  // The mask is fitted to the bitmap before the point goes in, using the same W and H that limit
  // the point.
  fSel.FitMask(W, H);
  fSel.Vectorized->AddPt(std::clamp(x, 0, W), std::clamp(y, 0, H));
  fSel.Selected = true;
  syncBoxToPolygons();
  ShowSelectionOutline(true);
}

// The arc starts at the last point of the polygons, in bitmap pixels: the end is converted the
// same way so that both ends are measured alike.
void TVevozAdView::AddSelCurve(int32_t EndX, int32_t EndY, double RadiusMult, int32_t PtCount) {
  const std::vector<TPoint>& pts = fSel.Vectorized->Points;
  // Breaks between polygons are stored in the same list as points, so the search from the end
  // skips them.
  auto last = std::find_if(pts.rbegin(), pts.rend(), [](const TPoint& p) { return !TIEVectorizedSelection::IsBreak(p); });
  if (fSel.Base == iesbClientArea) {
    EndX = XScr2Bmp(EndX, true);
    EndY = YScr2Bmp(EndY, true);
  }
  double startAngle = 0, radius = 0, sweep = 0;
  if (last != pts.rend()) IECalcCurveArc(*last, TPoint{EndX, EndY}, RadiusMult, startAngle, radius, sweep);
  // With no earlier point the radius is still 0, so this throw also keeps the next line from
  // dereferencing an iterator at the end.
  if (radius < 1.0) throw EIEException("Cannot generate selection curve");
  // The centre lies one radius from the last point, in the direction opposite to the start angle.
  const TPoint centre = IEPointOnEllipse(*last, radius, radius, startAngle - 180);
  const TIESelectionBase savedBase = fSel.Base;
  // The arc's points are already bitmap pixels, so AppendSelPoint must not convert them. The paint
  // lock keeps it from drawing the outline for each one.
  fSel.Base = iesbBitmap;
  LockPaint();
  // k starts at 1 because the arc's first point is already in the polygon. A sweep of 90 degrees
  // with PtCount 3 adds points at 30, 60 and 90 degrees from the start.
  for (int32_t k = 1; k <= PtCount; ++k) {
    const TPoint p = IEPointOnEllipse(centre, radius, radius, startAngle + k * sweep / PtCount);
    AppendSelPoint(p.X, p.Y);
  }
  fSel.Base = savedBase;
  UnlockPaint();
}

void TVevozAdView::DelLastSelPoint() {
  if (fSel.Vectorized->IsEmpty()) return;
  fSel.Vectorized->RemoveLastPoint();
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
}

void TVevozAdView::AddSelBreak() { fSel.Vectorized->BeginNewPolygon(fSel.Intensity); }

// The index runs over the raw list, so breaks between polygons take up positions too. An index out
// of range gives (0, 0), which a real point may also have.
TPoint TVevozAdView::GetPolySel(int32_t idx) const {
  const std::vector<TPoint>& pts = fSel.Vectorized->Points;
  if (idx < 0 || idx >= int32_t(pts.size())) return TPoint{0, 0};
  return pts[size_t(idx)];
}

// The mask decides, not the polygons; without a mask no point is inside.
bool TVevozAdView::IsPointInsideSelection(int32_t x, int32_t y) {
  if (fSel.Base == iesbClientArea) {
    x = XScr2Bmp(x, true);
    y = YScr2Bmp(y, true);
  }
  return fSel.Mask && fSel.Mask->IsPointInside(x, y);
}

// ---- The selection as a whole ----

void TVevozAdView::InvertSelection() {
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  TIEMask& m = *fSel.Mask;
  // A full mask has nothing left once inverted, so this case ends as a plain deselect.
  if (m.SyncFull()) {
    Deselect();
    return;
  }
  // The polygons still describe the old area. With them gone, PaintSelection traces the outline
  // from the inverted mask.
  fSel.Vectorized->Clear();
  ShowSelectionOutline(false);
  m.Negative(fSel.Intensity);
  fSel.Selected = !m.IsEmpty();
  syncBoxToMask();
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
}

void TVevozAdView::MoveSelection(int32_t MoveX, int32_t MoveY, bool Sizing) {
  if (!Sizing) {
    TranslateSelection(MoveX, MoveY, fSel.Options.Contains(iesoCutBorders));
  } else {
    const TIEVectorizedSelection& vs = *fSel.Vectorized;
    if (fSel.Mask) fSel.Mask->Empty();
    // When sizing, the offsets are added to the corner's client position; in the other branch they
    // go on as bitmap pixels.
    ResizeSelection(ieBottomRight, XBmp2Scr(vs.RX2, true) + MoveX, YBmp2Scr(vs.RY2, true) + MoveY, false, true);
  }
  EndSelect();
  syncBoxToPolygons();
}

void TVevozAdView::TranslateSelection(int32_t ox, int32_t oy, bool CutSel) {
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
  fSel.FitMask(W, H);
  // Decided before the points move, because it selects how the mask is handled below. A
  // rectangle's mask is left empty on return, and MoveSelection calls EndSelect next.
  fSel.RectMoving = vs.IsRectangle();
  // A rectangle is drawn again from its points; any other mask moves with its pixels.
  if (fSel.RectMoving) fSel.Mask->Empty();
  else fSel.Mask->TranslateBitmap(ox, oy, CutSel);
  if (ox == 0 && oy == 0) return;
  vs.Move(ox, oy, W, H, CutSel);
  syncBoxToPolygons();
  selectionRepaint();
  PaintSelection(false);
}

// Without a mask, or with one that has no depth yet, the answer is 1.
int32_t TVevozAdView::SelectionMaskDepth() const {
  return fSel.Mask && fSel.Mask->BitsPerPixel() ? fSel.Mask->BitsPerPixel() : 1;
}

void TVevozAdView::SetSelectionMaskDepth(int32_t Value) {
  if (Value != 1 && Value != 8) return;
  // FitMask comes before the mask is dereferenced. Intensity is reset only when the depth really
  // changes, so a chosen value survives a repeated call.
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  if (fSel.Mask->BitsPerPixel() == Value) return;
  fSel.Mask->SetBitsPerPixel(Value);
  fSel.Intensity = Value == 8 ? 255 : 1;
}

void TVevozAdView::MakeSelectionFeather(double radius) {
  if (!fSel.Selected || radius <= 0) return;
  // The blur reads the mask's rows as one byte per pixel, so the depth must be 8 before they are
  // touched.
  SetSelectionMaskDepth(8);
  fSel.Vectorized->Clear();
  TIEMask& m = *fSel.Mask;
  if (!m.IsEmpty()) {
    // The blur spreads past the old bounds, so the area grows by five radii, at least one pixel,
    // and is cut to the mask: radius 2.5 gives 12 pixels a side, radius 0.1 gives 1.
    const int32_t grow = std::max(int32_t(std::trunc(radius * 5)), 1);
    const int32_t x1 = std::max(m.X1() - grow, 0), y1 = std::max(m.Y1() - grow, 0);
    const int32_t x2 = std::min(m.X2() + grow, m.Width() - 1), y2 = std::min(m.Y2() + grow, m.Height() - 1);
    _IEGaussianBlur8Rect([&m](int32_t Row) { return static_cast<uint8_t*>(m.GetScanLine(Row)); }, m.Width(),
                         m.Height(), x1, y1, x2, y2, radius);
    // The rows were written directly, so the mask's bounds are recomputed before Box is taken from
    // them.
    m.SyncRect();
  }
  syncBoxToMask();
  ShowSelectionOutline(false);
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
}

// The mask doubled without a filter and halved with Filter: its steps become ramps.
void TVevozAdView::MakeSelectionAntiAliased(TResampleFilter Filter) {
  if (!fSel.Selected) return;
  // Both row copies below move W bytes per row, which fits the mask only at 8 bits per pixel.
  SetSelectionMaskDepth(8);
  fSel.Vectorized->Clear();
  TIEMask& m = *fSel.Mask;
  const int32_t W = m.Width(), H = m.Height();
  if (W > 0 && H > 0) {
    TIEBitmap grey(W, H, ie8g);
    for (int32_t y = 0; y < H; ++y)
      std::copy_n(static_cast<const uint8_t*>(m.GetScanLine(y)), W, static_cast<uint8_t*>(grey.GetScanLine(y)));
    grey.Resample(W * 2, H * 2, rfNone);
    grey.Resample(W, H, Filter);
    for (int32_t y = 0; y < H; ++y)
      std::copy_n(static_cast<const uint8_t*>(grey.GetScanLine(y)), W, static_cast<uint8_t*>(m.GetScanLine(y)));
    // Filtering can change which pixels are set, so the bounds are found again after the copy
    // back.
    m.SyncRect();
  }
  syncBoxToMask();
  ShowSelectionOutline(false);
  fRender->UpdateBackBuffer = true;
  selectionRepaint();
}

// ---- Undo ----

void TVevozAdView::SaveSelectionUndo(TStream* Stream) { SaveSelectionToStream(Stream); }

// A selection saved on a bitmap of another size is moved and cut to fit this one.
void TVevozAdView::RestoreSelectionUndo(TStream* Stream) { LoadSelectionFromStream(Stream, iersMoveToAdapt); }
