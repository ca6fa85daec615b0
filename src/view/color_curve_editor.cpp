// The curve editor: painting of the plot, mouse editing of the points and the preview view.
#include "view/color_curve_editor.h"

#include <algorithm>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"

namespace {

// The histogram's colour per channel (RGB mean, red, green, blue) while enabled.
constexpr TColor kHistogramColors[4] = {0xC0C0C0, 0xBEBEFF, 0xBEDCBE, 0xFFDCBE};

// Each channel is averaged on its own, rounding down: 0xC0 and 0xFF give 0xDF. System colours must
// be resolved first, as their numbers hold no channel values.
TColor Mix(TColor a, TColor b) {
  a = ColorToRGB(a);
  b = ColorToRGB(b);
  return RGBToTColor(uint8_t((GetRValue(a) + GetRValue(b)) / 2), uint8_t((GetGValue(a) + GetGValue(b)) / 2),
                     uint8_t((GetBValue(a) + GetBValue(b)) / 2));
}

// All three pen properties are set on every call because the canvas keeps them: the diagonal would
// otherwise come out dotted after the guidelines.
void Pen(TCanvas* C, TColor Color, TPenStyle Style = psSolid) {
  C->Pen()->SetColor(ColorToRGB(Color));
  C->Pen()->SetStyle(Style);
  C->Pen()->SetWidth(1);
}

void Line(TCanvas* C, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  C->MoveTo(x1, y1);
  C->LineTo(x2, y2);
}

// The curve's vertices, thinned: a vertex that continues the last step (nearly the same step, or
// exactly the same slope) replaces the last one, so straight runs become one segment.
class TVertexList {
public:
  // Thinning looks at the last two stored points: with (10, 10) and (12, 12) stored, (14, 14)
  // makes the same step and replaces (12, 12). Value 255 skips the test, so the right end is added
  // without dropping the vertex before it.
  void Add(TPoint p, int32_t Value) {
    if (Value != 255 && fPoints.size() >= 2) {
      const TPoint& last = fPoints.back();
      const TPoint& before = fPoints[fPoints.size() - 2];
      const int32_t dx = p.X - last.X, dy = p.Y - last.Y;
      const int32_t pdx = last.X - before.X, pdy = last.Y - before.Y;
      const bool still = dx == 0 && dy == 0;
      const bool near = std::abs(dx - pdx) < 3 && std::abs(dy - pdy) < 3;
      // Cross-multiplied so that no division is needed, in 64 bits so that the products can't
      // overflow. A step of (2, 2) after (6, 6) matches, as 2 * 6 == 6 * 2, though near fails for
      // it.
      const bool sameSlope = dx != 0 && pdx != 0 && int64_t(dy) * pdx == int64_t(pdy) * dx;
      if (still || near || sameSlope) fPoints.pop_back();
    }
    fPoints.push_back(p);
  }
  const std::vector<TPoint>& Points() const { return fPoints; }

private:
  std::vector<TPoint> fPoints;
};

}  // namespace

TIEColorCurveEditor::TIEColorCurveEditor() {
  SetErrorAction(ieeaBeep);
  SetSize(272, 272);
}

TIEColorCurveEditor::~TIEColorCurveEditor() = default;

void TIEColorCurveEditor::SetMargin(int32_t Value) {
  if (Value == fMargin) return;
  fMargin = Value;
  Update();
}

void TIEColorCurveEditor::SetDisplayOptions(TIECurveDisplayOptions Value) {
  if (Value == fDisplayOptions) return;
  fDisplayOptions = Value;
  Update();
}

void TIEColorCurveEditor::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  Update();
}

void TIEColorCurveEditor::SetPreviewVevozAdView(TVevozAdView* Value) {
  fPreviewView = Value;
  fPreviewValid = false;
  if (fPreviewView) {
    // The handler holds this and replaces any OnResize handler the view had. A full-size copy
    // doesn't depend on the view's size, so in that mode it returns early.
    fPreviewView->OnResize = [this](TObject*) {
      if (fPreviewFullSize) return;
      fPreviewValid = false;
      UpdatePreview();
      ShowPreview();
    };
  }
  Update();
}

void TIEColorCurveEditor::SetPreviewFullSize(bool Value) {
  if (Value == fPreviewFullSize) return;
  fPreviewFullSize = Value;
  // Cleared first, so that ShowPreview does nothing if UpdatePreview returns early, instead of
  // showing the copy of the old size.
  fPreviewValid = false;
  UpdatePreview();
  ShowPreview();
}

// At width 272 and margin 8, sW is 254 / 255, so 0 lands on x = 9, 128 on 136 and 255 on 263.
int32_t TIEColorCurveEditor::ValueToX(int32_t v) const {
  const double sW = (Width() - 2.0 * (fMargin + 1)) / 255.0;
  return std::clamp(int32_t(IERound(v * sW)) + fMargin + 1, 0, Width());
}

int32_t TIEColorCurveEditor::ValueToY(int32_t v) const {
  const double sH = (Height() - 2.0 * (fMargin + 1)) / 255.0;
  return std::clamp(int32_t(IERound((255 - v) * sH)) + fMargin + 1, 0, Height());
}

int32_t TIEColorCurveEditor::XToValue(int32_t x) const {
  const double sW = (Width() - 2.0 * (fMargin + 1)) / 255.0;
  // A margin that eats up the width leaves no scale; without this test the next line would divide
  // by zero or mirror the values.
  if (sW <= 0) return 0;
  return std::clamp(int32_t(IERound((x - fMargin - 1) / sW)), 0, 255);
}

int32_t TIEColorCurveEditor::YToValue(int32_t y) const {
  const double sH = (Height() - 2.0 * (fMargin + 1)) / 255.0;
  if (sH <= 0) return 0;
  return std::clamp(255 - int32_t(IERound((y - fMargin - 1) / sH)), 0, 255);
}

// Works in value units, so the reach in pixels grows with the control. With PointSize 8, h is 4
// and a point at 100 is hit from 95 to 105; where points overlap, the lowest index wins.
int32_t TIEColorCurveEditor::PointHit(TPoint pt) const {
  const int32_t h = PointSize / 2;
  for (int32_t i = 0; i < GetCurvePointCount(Channel()); ++i) {
    const TPoint p = GetCurvePoint(Channel(), i);
    if (p.X - h - 1 <= pt.X && pt.X <= p.X + h + 1 && p.Y - h - 1 <= pt.Y && pt.Y <= p.Y + h + 1) return i;
  }
  return -1;
}

void TIEColorCurveEditor::Update() {
  UpdatePreview();
  ShowPreview();
  Invalidate();
  PaintInvalid();
}

void TIEColorCurveEditor::Resize() {
  TIEColorCurve::Resize();
  Invalidate();
}

void TIEColorCurveEditor::Paint() {
  TBitmap* s = Surface();
  if (s->Width() != Width() || s->Height() != Height()) s->SetSize(Width(), Height());
  s->SetPixelFormat(pf24bit);
  TCanvas* C = s->Canvas();
  // A drag leaves the preview to the next paint, so several mouse moves between two paints cost
  // one run of the curves.
  if (fCurveStale) ShowPreview();
  DrawBackground(C);
  DrawCurve(C);
  if (fEnabled) DrawPoints(C);
  if (fEnabled && fDisplayOptions.Contains(coCursorSight)) DrawSight(C);
}

void TIEColorCurveEditor::DrawBackground(TCanvas* C) {
  const int32_t W = Width(), H = Height(), m = fMargin;
  C->Brush()->SetStyle(bsSolid);
  // The host has no transparent windows: with ParentColor the outside shows the face colour.
  C->Brush()->SetColor(ColorToRGB(ParentColor || Color == clBtnFace || !fEnabled ? clBtnFace : Color));
  C->FillRect(Rect(0, 0, W, H));
  if (ParentColor || (m > 0 && BackgroundColor != Color)) {
    C->Brush()->SetColor(ColorToRGB(fEnabled ? BackgroundColor : clBtnFace));
    C->FillRect(Rect(m, m, W - m, H - m));
  }
  if (fDisplayOptions.Contains(coHistogram)) DrawHistogram(C);
  if (fEnabled && fDisplayOptions.Contains(coGuidelines)) {
    Pen(C, GuidelineColor, psDot);
    for (int32_t k = 1; k <= 3; ++k) {
      // The quarters fall on 64, 128 (127.5 rounded to even) and 191.
      const int32_t v = int32_t(IERound(k * 255 / 4.0));
      Line(C, m + 1, ValueToY(v), W - m - 1, ValueToY(v));
      Line(C, ValueToX(v), m + 1, ValueToX(v), H - m - 1);
    }
  }
  if (fEnabled && fDisplayOptions.Contains(coDiagonal)) {
    Pen(C, GuidelineColor);
    Line(C, m + 1, H - m - 2, W - m - 1, m);
  }
  // With a clear brush the two rectangles below draw outlines alone; a solid one would wipe out
  // the plot.
  C->Brush()->SetStyle(bsClear);
  if (fDisplayOptions.Contains(coBorder) && m >= 1) {
    Pen(C, BorderColor == clWindowFrame || fEnabled ? BorderColor : cl3DDkShadow);
    C->Rectangle(0, 0, W, H);
  }
  if (fDisplayOptions.Contains(coFrame)) {
    Pen(C, fEnabled ? FrameColor : cl3DDkShadow);
    C->Rectangle(m, m, W - m, H - m);
  }
}

void TIEColorCurveEditor::DrawHistogram(TCanvas* C) {
  const int32_t ch = Channel(), maxBin = HistogramMax(ch);
  if (maxBin <= 0) return;
  const int32_t W = Width(), m = fMargin;
  const TColor color = fEnabled ? kHistogramColors[ch] : TColor(0x808080);
  // At 90 percent, hmax is about 230 value units, so a bin half as full as the tallest reaches
  // about 115. The height lambda returns a y coordinate, not a length.
  const int32_t hmax = MulDiv(255, HistogramHeight, 100);
  auto height = [&](int32_t x) { return ValueToY(MulDiv(Histogram(ch, XToValue(x)), hmax, maxBin)); };
  Pen(C, Mix(color, BackgroundColor));
  for (int32_t x = m + 2; x <= W - m - 1; ++x) Line(C, x, ValueToY(0), x, height(x));
  std::vector<TPoint> outline;
  for (int32_t x = m + 1; x <= W - m - 1; ++x) outline.push_back(TPoint{x, height(x)});
  Pen(C, color);
  C->Polyline(outline);
}

void TIEColorCurveEditor::DrawCurve(TCanvas* C) {
  const TIECurveChannel ch = Channel();
  const int32_t n = GetCurvePointCount(ch);
  if (n < 2) return;
  const auto& lut = Lut(ch);
  const TPoint first = GetCurvePoint(ch, 0), last = GetCurvePoint(ch, n - 1);
  TVertexList v;
  // Outside the first and last points the curve is drawn flat, at the y of the nearer end point.
  if (first.X > 0) v.Add(TPoint{ValueToX(0), ValueToY(first.Y)}, 0);
  v.Add(TPoint{ValueToX(first.X), ValueToY(first.Y)}, first.X);
  for (int32_t x = first.X; x <= last.X; ++x) v.Add(TPoint{ValueToX(x), ValueToY(lut[size_t(x)])}, x);
  if (last.X < 255) v.Add(TPoint{ValueToX(255), ValueToY(last.Y)}, 255);
  Pen(C, fEnabled ? CurveColor : cl3DDkShadow);
  C->Polyline(v.Points());
}

void TIEColorCurveEditor::DrawPoints(TCanvas* C) {
  Pen(C, PointColor);
  // The style is set in both cases because DrawBackground leaves the brush clear.
  if (PointFill == clNone) {
    C->Brush()->SetStyle(bsClear);
  } else {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(ColorToRGB(PointFill));
  }
  const int32_t h = PointSize / 2;
  for (int32_t i = 0; i < GetCurvePointCount(Channel()); ++i) {
    const TPoint p = GetCurvePoint(Channel(), i);
    // The + 1 below makes up for the exclusive right and bottom edges, so X is the centre:
    // PointSize 8 covers X - 4 to X + 4.
    const int32_t X = ValueToX(p.X), Y = ValueToY(p.Y);
    if (PointShape == iepsCircle)
      C->Ellipse(X - h, Y - h, X + h + 1, Y + h + 1);
    else
      C->Rectangle(X - h, Y - h, X + h + 1, Y + h + 1);
  }
}

void TIEColorCurveEditor::DrawSight(TCanvas* C) {
  const int32_t x = fMousePos.X, y = fMousePos.Y, W = Width(), H = Height(), m = fMargin;
  if (!(m < x && x <= W - m && m < y && y <= H - m)) return;
  Pen(C, SightColor);
  Line(C, m + 1, y, W - m, y);
  Line(C, x, m + 1, x, H - m);
}

void TIEColorCurveEditor::Edited(TIECurveEditType EditType, int32_t Index) {
  if (OnCurveEdit) OnCurveEdit(this, EditType, Index);
}

void TIEColorCurveEditor::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEColorCurve::MouseDown(Button, Shift, X, Y);
  fMousePos = TPoint{X, Y};
  fLeftDown = Button == mbLeft;
  const TPoint pt{XToValue(X), YToValue(Y)};
  // The selection is dropped before the hit test, so a press on an empty spot leaves nothing
  // selected unless a point is added.
  SetSelectedPoint(-1);
  const int32_t hit = PointHit(pt);
  if (hit >= 0) {
    SetSelectedPoint(hit);
    Edited(ctPointSelected, hit);
  }
  if (Button == mbLeft && hit < 0 && fEditingOptions.Contains(cePointAddition)) {
    SetSelectedPoint(AddCurvePoint(pt));
    Edited(ctPointAdded, SelectedPoint());
  } else if (Button == mbRight && hit >= 0 && fEditingOptions.Contains(cePointRemoval)) {
    // A right press that removes a point has already reported ctPointSelected for it, so handlers
    // see two events.
    DeleteCurvePoint(SelectedPoint());
    Edited(ctPointRemoved, SelectedPoint());
  }
  Invalidate();
}

// Whether point idx may take input x: it stays strictly between its neighbours.
bool TIEColorCurveEditor::DragMovesX(int32_t idx, int32_t x) const {
  const TIECurveChannel ch = Channel();
  const int32_t n = GetCurvePointCount(ch);
  // End points lack one neighbour and are checked on the other side alone. Between neighbours at
  // 50 and 80, inputs 51 to 79 pass.
  const bool hasLeft = idx > 0, hasRight = idx < n - 1;
  if (hasLeft && x <= GetCurvePoint(ch, idx - 1).X) return false;
  if (hasRight && x >= GetCurvePoint(ch, idx + 1).X) return false;
  return true;
}

void TIEColorCurveEditor::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEColorCurve::MouseMove(Shift, X, Y);
  fMousePos = TPoint{X, Y};
  const int32_t sel = SelectedPoint();
  const bool drag = (Shift.Contains(ssLeft) || fLeftDown) && sel >= 0;
  const bool adjust = fEditingOptions.Contains(cePointAdjustment), move = fEditingOptions.Contains(cePointMovement);
  if (drag && (adjust || move)) {
    TPoint p = GetCurvePoint(Channel(), sel);
    const int32_t x = XToValue(X), y = YToValue(Y);
    // The two axes are decided separately: a drag past a neighbour holds x, but y still follows
    // the mouse.
    if (move && DragMovesX(sel, x)) p.X = x;
    if (adjust) p.Y = y;
    MoveCurvePoint(sel, p);
    Edited(ctPointMoved, sel);
    DoChange();
    fCurveStale = true;
    Invalidate();
    return;
  }
  if (fDisplayOptions.Contains(coCursorSight)) Invalidate();
}

void TIEColorCurveEditor::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEColorCurve::MouseUp(Button, Shift, X, Y);
  fLeftDown = false;
  // Also brings points added or removed in MouseDown to the preview, as MouseDown doesn't set
  // fCurveStale itself.
  ShowPreview();
  Invalidate();
}

void TIEColorCurveEditor::MouseLeave() {
  if (fDisplayOptions.Contains(coCursorSight) && fMousePos.X != -1) {
    fMousePos = TPoint{-1, -1};
    Invalidate();
  }
}

void TIEColorCurveEditor::UpdatePreview() {
  TIEBitmap* src = SourceBitmap();
  // A view in the middle of its own update (which may resize it, and so ask for a new preview)
  // must not have its picture replaced under it.
  if (!src || src->IsEmpty() || !fPreviewView || fPreviewView->IsUpdating()) return;
  int32_t w = src->Width(), h = src->Height();
  const int32_t vw = fPreviewView->ClientWidth(), vh = fPreviewView->ClientHeight();
  // A source smaller than the view in both directions keeps its size; anything else is fitted to
  // the view. A view with no client area is ignored, so the copy then stays at the source's size.
  if (!fPreviewFullSize && !(w < vw && h < vh) && vw > 0 && vh > 0) {
    const TSize fit = IEFitImageSize(w, h, vw, vh, false, false);
    w = std::max(1, int32_t(fit.cx));
    h = std::max(1, int32_t(fit.cy));
  }
  fPreviewBitmap = std::make_unique<TIEBitmap>();
  fPreviewBitmap->Assign(src);
  if (w != src->Width() || h != src->Height()) fPreviewBitmap->Resample(w, h, fPreviewView->ZoomFilter());
  fPreviewView->GetIEBitmap()->Assign(fPreviewBitmap.get());
  fPreviewView->Update();
  fPreviewValid = true;
}

// The preview view shows the preview copy through the curves.
void TIEColorCurveEditor::ShowPreview() {
  // Cleared even without a preview, or Paint would come back here each time.
  fCurveStale = false;
  if (!fPreviewView || !fPreviewValid || !fPreviewBitmap) return;
  fPreviewView->LockPaint();
  // The curves start from the uncurved copy every time; applied to the view's picture again and
  // again, they would add up. LockPaint keeps the uncurved picture from showing in between.
  fPreviewView->GetIEBitmap()->Assign(fPreviewBitmap.get());
  ApplyCurve(fPreviewView->GetIEBitmap());
  fPreviewView->UnlockPaint();
}
