// The aids drawn over the image view's picture: pixel grid, guide lines and snap points.
#include "view/view_overlay.h"

#include <algorithm>

#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

TIEGridKind TIEViewOverlay::EffectiveGridKind() const {
  if (GridKind != iedgAuto) return GridKind;
  if (fView.ZoomX() >= MinZoomDisplayGrid || fView.ZoomY() >= MinZoomDisplayGrid) return iedgPixelGrid;
  return ShowRulers.Empty() ? iedgGuideLines : iedgRulerGuides;
}

namespace {
// Lines whose index is a multiple of the major step stand out in the other raster mode.
void gridLine(TCanvas* c, TPenMode normal, int32_t major, int32_t index, int32_t x1, int32_t y1, int32_t x2,
              int32_t y2) {
  const TPenMode majorMode = normal == pmCopy ? pmNotCopy : pmCopy;
  c->Pen()->SetMode(major > 1 && index % major == 0 ? majorMode : normal);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

constexpr TPenMode overlayPenMode = pmNot;
}  // namespace

void TIEViewOverlay::Paint(TCanvas* c) const {
  const TIEGridKind kind = EffectiveGridKind();
  if (kind == iedgNone || kind == iedgRulerGuides) return;
  const TPenMode savedMode = c->Pen()->Mode();
  const TColor savedColor = c->Pen()->Color();
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  if (kind == iedgPixelGrid) paintPixelGrid(c);
  else if (kind == iedgGuideLines) paintGuideLines(c);
  else if (kind == iedgSnapPoints) paintSnapPoints(c);
  c->Pen()->SetMode(savedMode);
  c->Pen()->SetColor(savedColor);
}

void TIEViewOverlay::paintPixelGrid(TCanvas* c) const {
  const TVevozAdView& v = fView;
  const int32_t li = GridLayer < 0 ? v.LayersCurrent() : std::min(GridLayer, v.LayersCount() - 1);
  TIELayer* l = li >= 0 && li < v.LayersCount() ? v.GetLayer(li) : nullptr;
  const TIERectangle& area = v.Mapping().LayersRect();
  if (!l || !l->Visible() || !(v.ZoomX() >= MinZoomDisplayGrid || v.ZoomY() >= MinZoomDisplayGrid) ||
      !(area.width >= 2 || area.height >= 2))
    return;
  const int32_t sw = l->OriginalWidth(), sh = l->OriginalHeight();
  const int32_t x = l->ConvXBmp2Scr(0), y = l->ConvYBmp2Scr(0);
  const double w = l->WidthD() * v.ZoomX() / 100, h = l->HeightD() * v.ZoomY() / 100;
  for (int32_t i = 0; i <= sw && sw > 0; ++i) {
    const int32_t gx = int32_t(IERound(x + i * w / sw));
    gridLine(c, overlayPenMode, GridMajorStep, i, gx, y, gx, int32_t(IERound(y + h)));
  }
  for (int32_t j = 0; j <= sh && sh > 0; ++j) {
    const int32_t gy = int32_t(IERound(y + j * h / sh));
    gridLine(c, overlayPenMode, GridMajorStep, j, x, gy, int32_t(IERound(x + w)), gy);
  }
}

void TIEViewOverlay::paintGuideLines(TCanvas* c) const {
  const TVevozAdView& v = fView;
  const int32_t cw = std::max(v.ClientW(), 1), ch = std::max(v.ClientH(), 1);
  if (v.ExtX() <= 0 || v.ExtY() <= 0) return;
  int32_t n = int32_t(std::max(IERound(double(GuidelineCount) * v.ExtX() / cw),
                               IERound(double(GuidelineCount) * v.ExtY() / ch)));
  n = std::max(n, 1);
  if (ch <= cw) n = std::max<int32_t>(int32_t(IERound(double(v.ExtX()) * n / v.ExtY())), 1);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t gx = v.OffX() + int32_t(IERound(double(i) * v.ExtX() / (n + 1)));
    gridLine(c, overlayPenMode, GridMajorStep, i, gx, v.OffY(), gx, v.OffY() + v.ExtY());
  }
  const int32_t m = std::max<int32_t>(int32_t(IERound(double(GuidelineCount) * v.ExtY() / ch)), 1);
  for (int32_t j = 1; j <= m; ++j) {
    const int32_t gy = v.OffY() + int32_t(IERound(double(j) * v.ExtY() / (m + 1)));
    gridLine(c, overlayPenMode, GridMajorStep, j, v.OffX(), gy, v.OffX() + v.ExtX(), gy);
  }
}

void TIEViewOverlay::paintSnapPoints(TCanvas* c) const {
  const TVevozAdView& v = fView;
  const int32_t D = v.LayersSnapDist();
  if (D < 5 || v.LayersCount() <= 0) return;
  TIELayer* l0 = v.GetLayer(0);
  const int32_t b = l0->BorderColor() != clNone ? l0->BorderWidth() : 0;
  c->Pen()->SetMode(overlayPenMode);
  for (int32_t i = (v.OffX() + b) / D + 1; i <= (v.OffX() + v.ExtX()) / D; ++i)
    for (int32_t j = (v.OffY() + b) / D + 1; j <= (v.OffY() + v.ExtY()) / D; ++j) {
      c->MoveTo(D * i, D * j);
      c->LineTo(D * i + 1, D * j + 1);
    }
}

// ---- The view's overlay members ----

TIEGridKind TVevozAdView::DisplayGridKind() const { return fOverlay->GridKind; }
bool TVevozAdView::DisplayGrid() const { return fOverlay->GridKind != iedgNone; }
int32_t TVevozAdView::DisplayGridLyr() const { return fOverlay->GridLayer; }
TPoint TVevozAdView::HighlightedPixel() const { return fOverlay->HighlightedPixel; }
TRulerDirs TVevozAdView::ShowRulers() const { return fOverlay->ShowRulers; }
int32_t TVevozAdView::GridMajorStep() const { return fOverlay->GridMajorStep; }
double TVevozAdView::MinZoomDisplayGrid() const { return fOverlay->MinZoomDisplayGrid; }
int32_t TVevozAdView::GuidelineCount() const { return fOverlay->GuidelineCount; }
TIEGridKind TVevozAdView::GetEffectiveGridKind() const { return fOverlay->EffectiveGridKind(); }
void TVevozAdView::PaintOverlays(TCanvas* Canvas) { fOverlay->Paint(Canvas); }

void TVevozAdView::SetDisplayGridKind(TIEGridKind Value) {
  fOverlay->GridKind = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TVevozAdView::SetDisplayGrid(bool Value) {
  if (!Value) SetDisplayGridKind(iedgNone);
  else if (fOverlay->GridKind == iedgNone) SetDisplayGridKind(iedgPixelGrid);
}

void TVevozAdView::SetDisplayGridLyr(int32_t Value) {
  fOverlay->GridLayer = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TVevozAdView::SetHighlightedPixel(TPoint Value) {
  fOverlay->HighlightedPixel = Value;
  Invalidate();
}

void TVevozAdView::SetShowRulers(TRulerDirs Value) {
  if (Value == fOverlay->ShowRulers) return;
  if (!Value.Empty()) IENotAvailableYet("TIEViewRulerParams");
  fOverlay->ShowRulers = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TVevozAdView::SetGridMajorStep(int32_t Value) {
  fOverlay->GridMajorStep = Value;
  Invalidate();
}
void TVevozAdView::SetMinZoomDisplayGrid(double Value) {
  fOverlay->MinZoomDisplayGrid = Value;
  Invalidate();
}
void TVevozAdView::SetGuidelineCount(int32_t Value) {
  fOverlay->GuidelineCount = Value;
  Invalidate();
}

// ---- Interaction hint ----

void TVevozAdView::SetInteractionHint(const std::string& Text, int32_t x, int32_t y, const std::string& minText,
                                      bool Center) {
  TIEViewHintBox& h = fOverlay->Hint;
  h.Text = Text;
  h.Pt = TPoint{x, y};
  h.MinText = minText;
  h.Centered = Center;
  h.Op = 0;
}

void TVevozAdView::SetInteractionHintEx(int32_t Op, std::string Text, int32_t x, int32_t y, std::string minText,
                                        bool Center) {
  if (OnInteractionHint) {
    const std::string before = Text;
    OnInteractionHint(this, Op, Text, x, y);
    if (Text != before && Text.size() > minText.size()) minText = Text;
  }
  SetInteractionHint(Text, x, y, minText, Center);
  fOverlay->Hint.Op = Op;
}

const std::string& TVevozAdView::InteractionHint() const { return fOverlay->Hint.Text; }
const std::string& TVevozAdView::InteractionHintMinText() const { return fOverlay->Hint.MinText; }
TPoint TVevozAdView::InteractionHintPt() const { return fOverlay->Hint.Pt; }
int32_t TVevozAdView::InteractionHintOp() const { return fOverlay->Hint.Op; }
bool TVevozAdView::EnableInteractionHints() const { return fOverlay->Hint.Enabled; }
void TVevozAdView::SetEnableInteractionHints(bool Value) { fOverlay->Hint.Enabled = Value; }
