// The fitting of the image view: auto-fit and the zoom that fits the layers into the control.
#include "view/view_fitting.h"

#include <algorithm>

#include "core/settings.h"
#include "view/vevozad_view.h"

// Works out the zoom, in percent, at which the layers fit the control, and decides whether
// automatic fitting applies. CalcEdges supplies the margins, the IdealZoom overloads divide the
// remaining room by the layers' size, and AutoFitZoom uses them unless fitting is off or paused. A
// zoom by the user either turns both automatic flags off or just sets TempDisableAutoFit, which
// the view's AutoShrink, AutoStretch and AutoFit setters clear again. The view's members at the
// end work on the same state through fFit.
void TIEViewFitting::UserZoomed(bool DisableAutoFit) {
  if (DisableAutoFit) AutoShrink = AutoStretch = false;
  else TempDisableAutoFit = true;
}

// Returns false, leaving Zoom as it was, when neither flag is set, fitting is paused, the layers
// have no area or an edit is in progress.
bool TIEViewFitting::AutoFitZoom(bool Editing, double& Zoom) const {
  const TIERectangle& box = fView.Mapping().LayersRect();
  if (!(AutoStretch || AutoShrink) || TempDisableAutoFit || box.width == 0 || box.height == 0 || Editing)
    return false;
  // The lower limit keeps the zoom above zero even if the margins use up all the room.
  Zoom = std::max(IdealZoom(AutoStretch, AutoShrink, FitMode), 0.01);
  return true;
}

void TIEViewFitting::CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge,
                               bool NoVertSB, bool NoHorizSB) const {
  int32_t e, f;
  TIEGlobalSettings* g = IEGlobalSettings();
  switch (fView.BackgroundStyle()) {
    case iebsCropped: e = g->EdgeX(); f = g->EdgeY(); break;
    case iebsCropShadow: e = f = 5; break;
    case iebsSoftShadow: e = f = 9; break;
    // With the bar flags false, half the difference between outer and client size counts on each
    // side: 204 and 200 give 2.
    default:
      // The window's own frame: this control draws none, so only a border counts.
      if (!NoVertSB) e = (fView.Width() - fView.ClientWidth()) / 2;
      else if (fView.BorderStyle() == bsNone) e = 0;
      else e = g->BorderX();
      if (!NoHorizSB) f = (fView.Height() - fView.ClientHeight()) / 2;
      else if (fView.BorderStyle() == bsNone) f = 0;
      else f = g->BorderY();
      break;
  }
  // Each edge is the ruler area plus the frame, so callers must not subtract the rulers again.
  LeftEdge = fView.RulerAreaLeft() + e;
  TopEdge = fView.RulerAreaTop() + f;
  RightEdge = e + fView.RulerAreaRight();
  BottomEdge = f + fView.RulerAreaBottom();
}

// With Cropping 0 the layers fit entirely; towards 1 the zoom moves to that of the other axis, so
// part of them falls outside. Layers without a size give 0.
double TIEViewFitting::IdealZoom(double Cropping) const {
  const int32_t lw = fView.MaxLayerWidth(), lh = fView.MaxLayerHeight();
  if (lw == 0 || lh == 0) return 0;
  const TScrollStyle bars = fView.ScrollBars();
  const bool always = fView.ScrollBarsAlwaysVisible();
  const bool hA = always && (bars == ssHorizontal || bars == ssBoth);
  const bool vA = always && (bars == ssVertical || bars == ssBoth);
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, !hA, !vA);
  if (Cropping != 0 && !always) {
    if (bars == ssHorizontal || bars == ssBoth) L += IEGlobalSettings()->VScrollWidth();
    if (bars == ssVertical || bars == ssBoth) B += IEGlobalSettings()->HScrollHeight();
  }
  const bool whole = fView.DisplayOptions().Contains(iedoPaintWhenOffScreen) || fView.HasParent();
  const int32_t w = whole ? fView.Width() : fView.GetClientWidthEx();
  const int32_t h = whole ? fView.Height() : fView.GetClientHeightEx();
  // Dividing by a hundredth of the size gives percent: 800 pixels of room for a width of 1600 is
  // 800 / 16 = 50.
  const double zx = (w - L - R) / (lw / 100.0), zy = (h - T - B) / (lh / 100.0);
  double result = std::min(zx, zy);
  // With zx 50, zy 80 and Cropping 0.5 this is 50 + 30 * 0.5 = 65. The uncropped zoom is the lower
  // bound; the recursion ends at once because its Cropping is 0.
  if (Cropping > 0) result = std::max(IdealZoom(0), std::min(zx, zy) + (std::max(zx, zy) - std::min(zx, zy)) * Cropping);
  return result;
}

// Gives each axis its own zoom instead of the smaller one. Both are 0 when the layers have no
// size.
void TIEViewFitting::IdealZoom(double& x, double& y, bool IgnoreScrollBars) const {
  const int32_t lw = fView.MaxLayerWidth(), lh = fView.MaxLayerHeight();
  x = y = 0;
  if (lw == 0 || lh == 0) return;
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, true, true);
  if (!IgnoreScrollBars) {
    x = (fView.Width() - L - R) / (lw / 100.0);
    y = (fView.Height() - T - B) / (lh / 100.0);
  } else {
    // The edges hold the rulers already.
    x = (fView.GetClientWidthEx() - L - R) / (lw / 100.0);
    y = (fView.GetClientHeightEx() - T - B) / (lh / 100.0);
  }
}

double TIEViewFitting::IdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) const {
  double result = 100;
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, false, false);
  const int32_t cw = fView.GetClientWidthEx() - L - R, ch = fView.GetClientHeightEx() - T - B;
  const int32_t w = fView.MaxLayerWidth(), h = fView.MaxLayerHeight();
  // Without room, or with layers under 2 pixels on a side, the zoom stays at 100.
  if (cw <= 0 || ch <= 0 || w < 2 || h < 2) return result;
  // The axis that decides: the width when asked, or when the layers are wider for the client area.
  const bool byWidth = Mode == iefmWidth || (Mode == iefmBoth && double(h) / ch < double(w) / cw);
  double z;
  // True just for an explicit width or height mode; iefmBoth goes to the variant with cropping.
  if (Mode == (byWidth ? iefmWidth : iefmHeight)) {
    double x, y;
    IdealZoom(x, y, true);
    z = byWidth ? x : y;
  } else {
    z = IdealZoom(FitCropping);
  }
  const bool clientSmaller = byWidth ? cw < w : ch < h;
  // The fitted zoom is used only if its direction is allowed: a width of 800 in 400 needs
  // CanShrink, otherwise 100 remains. An equal size counts as stretching.
  if (clientSmaller ? CanShrink : CanStretch) result = z;
  return result;
}

// ---- The view's fitting members ----

bool TVevozAdView::AutoShrink() const { return fFit->AutoShrink; }
void TVevozAdView::SetAutoShrink(bool v) {
  fFit->AutoShrink = v;
  // Ends a pause caused by a user zoom, so that the new setting counts at the next fit.
  fFit->TempDisableAutoFit = false;
}
bool TVevozAdView::AutoStretch() const { return fFit->AutoStretch; }
void TVevozAdView::SetAutoStretch(bool v) {
  fFit->AutoStretch = v;
  fFit->TempDisableAutoFit = false;
}
// True only with both flags set; one alone reads as false.
bool TVevozAdView::AutoFit() const { return fFit->AutoShrink && fFit->AutoStretch; }
void TVevozAdView::SetAutoFit(bool v) {
  fFit->AutoShrink = fFit->AutoStretch = v;
  fFit->TempDisableAutoFit = false;
}
TIEFitMode TVevozAdView::FitMode() const { return fFit->FitMode; }
double TVevozAdView::FitCropping() const { return fFit->FitCropping; }

void TVevozAdView::SetFitMode(TIEFitMode Value) {
  if (Value == fFit->FitMode) return;
  fFit->FitMode = Value;
  // Without this option the new mode is just stored and is used the next time a fit is computed.
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) Update();
}

void TVevozAdView::SetFitCropping(double Value) {
  if (Value == fFit->FitCropping) return;
  fFit->FitCropping = Value;
  if (!fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) return;
  Update();
  // Centring follows Update, so it works on the view as updated.
  if (fFit->FitCropping != 0 && Center()) CenterImage();
}

void TVevozAdView::CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge,
                             bool NoVertSB, bool NoHorizSB) {
  fFit->CalcEdges(LeftEdge, TopEdge, RightEdge, BottomEdge, NoVertSB, NoHorizSB);
}
double TVevozAdView::GetIdealZoom(double Cropping) { return fFit->IdealZoom(Cropping); }
void TVevozAdView::GetIdealZoom(double& x, double& y, bool IgnoreScrollBars) { fFit->IdealZoom(x, y, IgnoreScrollBars); }
double TVevozAdView::GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) {
  return fFit->IdealZoom(CanStretch, CanShrink, Mode);
}
