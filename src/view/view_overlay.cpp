// The aids drawn over the image view's picture: pixel grid, guide lines, ruler guides, snap
// points and the interaction hint box.
#include "view/view_overlay.h"

#include <algorithm>

#include "bitmap/canvas_helpers.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

// Paint settles which grid kind applies, prepares a thin black pen and hands the canvas to one
// painter, then puts the pen's mode and colour back. The painters read zoom, offsets and extents
// from the view each time, so they keep no geometry of their own. The hint box is separate:
// PaintHint records the rectangle it drew, and the setters use that to invalidate the old box. The
// view members at the end work on this object's state, and those that change what is shown ask for
// a repaint.
TIEViewOverlay::TIEViewOverlay(TVevozAdView& View)
    : Rulers(std::make_unique<TIEViewRulerParams>(View)), fView(View) {}

TIEViewOverlay::~TIEViewOverlay() = default;

// A fixed kind is returned as it stands. Under iedgAuto the kind follows the zoom: one axis at the
// threshold is enough for the pixel grid, and below it a visible ruler decides between ruler
// guides and guide lines.
TIEGridKind TIEViewOverlay::EffectiveGridKind() const {
  if (GridKind != iedgAuto) return GridKind;
  if (fView.ZoomX() >= MinZoomDisplayGrid || fView.ZoomY() >= MinZoomDisplayGrid) return iedgPixelGrid;
  return ShowRulers.Empty() ? iedgGuideLines : iedgRulerGuides;
}

namespace {
// Lines whose index is a multiple of the major step stand out in the other raster mode.
void gridLine(TCanvas* c, TPenMode normal, int32_t major, int32_t index, int32_t x1, int32_t y1, int32_t x2,
              int32_t y2) {
  // The overlay passes pmNot as the normal mode, so ordinary lines invert the picture while major
  // lines are drawn with pmCopy, in the pen's black.
  const TPenMode majorMode = normal == pmCopy ? pmNotCopy : pmCopy;
  c->Pen()->SetMode(major > 1 && index % major == 0 ? majorMode : normal);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

// pmNot inverts what lies under the line, so it shows on both dark and light pictures. Drawing the
// same line twice would remove it again.
constexpr TPenMode overlayPenMode = pmNot;
}  // namespace

void TIEViewOverlay::Paint(TCanvas* c) const {
  const TIEGridKind kind = EffectiveGridKind();
  if (kind == iedgNone) return;
  // The painters change the mode, and black is set below; without putting both back, whatever is
  // drawn next on this canvas could come out inverted.
  const TPenMode savedMode = c->Pen()->Mode();
  const TColor savedColor = c->Pen()->Color();
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  if (kind == iedgPixelGrid) paintPixelGrid(c);
  else if (kind == iedgGuideLines) paintGuideLines(c);
  else if (kind == iedgSnapPoints) paintSnapPoints(c);
  else if (kind == iedgRulerGuides) PaintRulerGuides(c);
  c->Pen()->SetMode(savedMode);
  c->Pen()->SetColor(savedColor);
}

void TIEViewOverlay::paintPixelGrid(TCanvas* c) const {
  const TVevozAdView& v = fView;
  // A negative GridLayer means the current layer, and an index past the end falls on the last one:
  // 7 with 3 layers picks layer 2. The next line still checks the range, because an empty stack
  // gives -1.
  const int32_t li = GridLayer < 0 ? v.LayersCurrent() : std::min(GridLayer, v.LayersCount() - 1);
  TIELayer* l = li >= 0 && li < v.LayersCount() ? v.GetLayer(li) : nullptr;
  // The zoom is tested again because EffectiveGridKind returns an explicitly chosen iedgPixelGrid
  // at any zoom. Without the test a low zoom would draw lines closer together than the threshold
  // allows.
  const TIERectangle& area = v.Mapping().LayersRect();
  if (!l || !l->Visible() || !(v.ZoomX() >= MinZoomDisplayGrid || v.ZoomY() >= MinZoomDisplayGrid) ||
      !(area.width >= 2 || area.height >= 2))
    return;
  const int32_t sw = l->OriginalWidth(), sh = l->OriginalHeight();
  const int32_t x = l->ConvXBmp2Scr(0), y = l->ConvYBmp2Scr(0);
  const double w = l->WidthD() * v.ZoomX() / 100, h = l->HeightD() * v.ZoomY() / 100;
  for (int32_t i = 0; i <= sw && sw > 0; ++i) {
    // Each line is computed from the start and not by adding a rounded step, so rounding errors do
    // not build up: 3 pixels over a width of 100 give 0, 33, 67 and 100. The loop includes sw
    // itself, which draws the closing edge.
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
  if (v.ExtentX() <= 0 || v.ExtentY() <= 0) return;
  // GuidelineCount is meant for the full client area and is scaled to the part the image covers.
  // With a count of 4, a client of 800 by 600 and an extent of 400 by 300, both terms give 2. The
  // client is wider than high, so n becomes 400 * 2 / 300, rounded to 3, while m below is 2. Both
  // directions then have a spacing of 100.
  int32_t n = int32_t(std::max(IERound(double(GuidelineCount) * v.ExtentX() / cw),
                               IERound(double(GuidelineCount) * v.ExtentY() / ch)));
  n = std::max(n, 1);
  if (ch <= cw) n = std::max<int32_t>(int32_t(IERound(double(v.ExtentX()) * n / v.ExtentY())), 1);
  for (int32_t i = 1; i <= n; ++i) {
    // Dividing by n + 1 makes equal gaps and leaves the edges of the image without a line: 3 lines
    // over 400 stand at 100, 200 and 300 from the offset.
    const int32_t gx = v.OffX() + int32_t(IERound(double(i) * v.ExtentX() / (n + 1)));
    gridLine(c, overlayPenMode, GridMajorStep, i, gx, v.OffY(), gx, v.OffY() + v.ExtentY());
  }
  const int32_t m = std::max<int32_t>(int32_t(IERound(double(GuidelineCount) * v.ExtentY() / ch)), 1);
  for (int32_t j = 1; j <= m; ++j) {
    const int32_t gy = v.OffY() + int32_t(IERound(double(j) * v.ExtentY() / (m + 1)));
    gridLine(c, overlayPenMode, GridMajorStep, j, v.OffX(), gy, v.OffX() + v.ExtentX(), gy);
  }
}

void TIEViewOverlay::paintSnapPoints(TCanvas* c) const {
  const TVevozAdView& v = fView;
  const int32_t D = v.LayersSnapDist();
  // A snap distance below 5 draws nothing, which also keeps the divisions by D below away from
  // zero.
  if (D < 5 || v.LayersCount() <= 0) return;
  TIELayer* l0 = v.GetLayer(0);
  const int32_t b = l0->BorderColor() != clNone ? l0->BorderWidth() : 0;
  c->Pen()->SetMode(overlayPenMode);
  // The points are multiples of D in client coordinates, not counted from the image's corner. With
  // an offset of 12, no border and D 10, the first i is 2 and the first x is 20. A multiple
  // exactly on the starting edge is skipped because of the + 1.
  for (int32_t i = (v.OffX() + b) / D + 1; i <= (v.OffX() + v.ExtentX()) / D; ++i)
    for (int32_t j = (v.OffY() + b) / D + 1; j <= (v.OffY() + v.ExtentY()) / D; ++j) {
      c->MoveTo(D * i, D * j);
      c->LineTo(D * i + 1, D * j + 1);
    }
}

void TIEViewOverlay::PaintRulerGuides(TCanvas* c) const {
  const TIEViewRulerParams& r = *Rulers;
  const int32_t cw = fView.GetClientWidthEx(), ch = fView.GetClientHeightEx();
  const int32_t L = r.RulerAreaLeft(), T = r.RulerAreaTop(), R = r.RulerAreaRight(), B = r.RulerAreaBottom();
  c->Pen()->SetMode(overlayPenMode);
  for (TRulerDir d : {rdHorizontal, rdVertical}) {
    if (!ShowRulers.Contains(d)) continue;
    for (double p : r.LabelPositions(d)) {
      const int32_t at = r.ValueToClient(d, p);
      // Guides that would fall in the ruler areas are left out. The near limit is included and the
      // far one is not, matching the span of the lines drawn.
      if (d == rdHorizontal && at >= L && at < cw - R) {
        c->MoveTo(at, T);
        c->LineTo(at, ch - B);
      } else if (d == rdVertical && at >= T && at < ch - B) {
        c->MoveTo(L, at);
        c->LineTo(cw - R, at);
      }
    }
  }
}

void TIEViewOverlay::PaintHint(TCanvas* c) {
  // LastRect must be emptied when no box is drawn, or the hint setters would go on invalidating a
  // place where nothing stands.
  if (Hint.Text.empty() || !Hint.Enabled) {
    Hint.LastRect = TRect{};
    return;
  }
  Hint.LastRect = IEDrawHintBox(c, Hint.Pt.X, Hint.Pt.Y, Hint.Centered, Hint.MinText, Hint.Text);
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
  // Turning the grid on keeps a kind that is already chosen, iedgAuto included; only iedgNone
  // changes to the pixel grid. Turning it off forgets the kind, so off and on again ends with the
  // pixel grid.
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
  fOverlay->ShowRulers = Value;
  fUpdateReason = ieurComponentStuffChanged;
  fOverlay->Rulers->Update(false);
  Update();
}

TIEViewRulerParams* TVevozAdView::RulerParams() const { return fOverlay->Rulers.get(); }
int32_t TVevozAdView::RulerAreaLeft() const { return fOverlay->Rulers->RulerAreaLeft(); }
int32_t TVevozAdView::RulerAreaTop() const { return fOverlay->Rulers->RulerAreaTop(); }
int32_t TVevozAdView::RulerAreaRight() const { return fOverlay->Rulers->RulerAreaRight(); }
int32_t TVevozAdView::RulerAreaBottom() const { return fOverlay->Rulers->RulerAreaBottom(); }
void TVevozAdView::RepaintRulers() { fOverlay->Rulers->Repaint(); }
void TVevozAdView::PaintRulerGuides(TCanvas* Canvas) { fOverlay->PaintRulerGuides(Canvas); }

void TVevozAdView::ParentFontChanged(const TFont* Font) {
  TIEViewRulerParams& r = *fOverlay->Rulers;
  // Rulers that do not follow the parent's font keep their own, and a null font changes nothing.
  if (!r.ParentFont || !Font) return;
  r.Font()->Assign(Font);
  r.Update(true);
}

TIERulerClickEvent TVevozAdView::OnRulerClick() const { return fOverlay->Rulers->OnRulerClick; }
void TVevozAdView::SetOnRulerClick(TIERulerClickEvent Value) { fOverlay->Rulers->OnRulerClick = std::move(Value); }
TIERulerGetTextEvent TVevozAdView::OnRulerGetText() const { return fOverlay->Rulers->OnRulerGetText; }
void TVevozAdView::SetOnRulerGetText(TIERulerGetTextEvent Value) {
  fOverlay->Rulers->OnRulerGetText = std::move(Value);
  // The handler can change the labels already on screen, so the rulers are drawn again; the click
  // and grip handlers take effect only at the next event.
  RepaintRulers();
}
TIERulerGripClickEvent TVevozAdView::OnRulerGripClick() const { return fOverlay->Rulers->OnRulerGripClick; }
void TVevozAdView::SetOnRulerGripClick(TIERulerGripClickEvent Value) {
  fOverlay->Rulers->OnRulerGripClick = std::move(Value);
}
TIERulerGripClickEvent TVevozAdView::OnRulerGripDblClick() const { return fOverlay->Rulers->OnRulerGripDblClick; }
void TVevozAdView::SetOnRulerGripDblClick(TIERulerGripClickEvent Value) {
  fOverlay->Rulers->OnRulerGripDblClick = std::move(Value);
}
TIERulerGripPosChangeEvent TVevozAdView::OnRulerGripPosChange() const {
  return fOverlay->Rulers->OnRulerGripPosChange;
}
void TVevozAdView::SetOnRulerGripPosChange(TIERulerGripPosChangeEvent Value) {
  fOverlay->Rulers->OnRulerGripPosChange = std::move(Value);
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
  // The old box goes with the next paint.
  if (h.LastRect.Right > h.LastRect.Left && (Text != h.Text || x != h.Pt.X || y != h.Pt.Y || minText != h.MinText))
    InvalidateRect(h.LastRect);
  // Only the data is stored here. The size of the new box is known once PaintHint has drawn it, so
  // with an empty LastRect nothing is invalidated and the box appears at the next paint that
  // reaches PaintHint.
  h.Text = Text;
  h.Pt = TPoint{x, y};
  h.MinText = minText;
  h.Centered = Center;
  h.Op = 0;
}

void TVevozAdView::SetInteractionHintEx(int32_t Op, std::string Text, int32_t x, int32_t y, std::string minText,
                                        bool Center) {
  if (OnInteractionHint) {
    // The copy shows whether the handler rewrote Text. A rewritten text longer than minText
    // replaces it: with minText "0000 x 0000" of 11 characters, "Width 120, height 80" has 20 and
    // becomes the new minText. A shorter one leaves minText alone.
    const std::string before = Text;
    OnInteractionHint(this, Op, Text, x, y);
    if (Text != before && Text.size() > minText.size()) minText = Text;
  }
  SetInteractionHint(Text, x, y, minText, Center);
  // Has to follow SetInteractionHint, which resets Op to 0.
  fOverlay->Hint.Op = Op;
}

const std::string& TVevozAdView::InteractionHint() const { return fOverlay->Hint.Text; }
const std::string& TVevozAdView::InteractionHintMinText() const { return fOverlay->Hint.MinText; }
TPoint TVevozAdView::InteractionHintPt() const { return fOverlay->Hint.Pt; }
int32_t TVevozAdView::InteractionHintOp() const { return fOverlay->Hint.Op; }
bool TVevozAdView::EnableInteractionHints() const { return fOverlay->Hint.Enabled; }
void TVevozAdView::SetEnableInteractionHints(bool Value) {
  TIEViewHintBox& h = fOverlay->Hint;
  // LastRect still says where the box stands; the next PaintHint finds the hints disabled and
  // empties it. Enabling invalidates nothing, so a stored hint waits for the next paint.
  if (!Value && h.LastRect.Right > h.LastRect.Left) InvalidateRect(h.LastRect);
  h.Enabled = Value;
}
