// The layers' part of the mouse: a press picks, moves, resizes or turns layers, a drag carries
// the step out for every selected layer, a release ends it; double clicks on layers.
#include <algorithm>
#include <cmath>

#include "layers/layer.h"
#include "layers/line_layer.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"

void TVevozAdView::dropStaleLayerIndexes() {
  const int32_t n = LayersCount();
  if (fInteract.MovingLayer >= n) fInteract.MovingLayer = -1;
  if (fInteract.RotatingLayer >= n) fInteract.RotatingLayer = -1;
  if (fMovingRotationCenter >= n) fMovingRotationCenter = -1;
}

void TVevozAdView::dblClickLayer(int32_t Idx) {
  const TIEMouseInteractLayers& m = fInteract.Layers;
  if (m.Contains(mlClickCreatePolylineLayers) || m.Contains(mlDrawCreatePolylineLayers))
    IENotAvailableYet("FindLayerPointAt");
  if (Idx < 0) return;
  TIELayer* l = GetLayer(Idx);
  bool onText = l->SupportsFeature(ielfTextEditing);
  if (onText && l->Kind() == ielkLine) {
    // A line edits its text only on its label.
    const TRect box = l->ClientAreaBox();
    TRect r = static_cast<TIELineLayer*>(l)->LabelRect();
    const double zx = ZoomX() / 100, zy = ZoomY() / 100;
    r = Rect(box.Left + int32_t(r.Left * zx), box.Top + int32_t(r.Top * zy), box.Left + int32_t(r.Right * zx),
             box.Top + int32_t(r.Bottom * zy));
    onText = fInteract.MouseDownX >= r.Left && fInteract.MouseDownX < r.Right && fInteract.MouseDownY >= r.Top &&
             fInteract.MouseDownY < r.Bottom;
  }
  if (onText && !fLayerOptions.Contains(loDisableTextEditOnDblClick))
    IENotAvailableYet("LayersActivateTextEditor");
  else if (Idx > 0 && fLayerOptions.Contains(loPropsOnDblClick))
    IENotAvailableYet("LayersShowPropertiesDialog");
}

// ---- Press, drag and release ----

bool TVevozAdView::pickLayerBeforeSelecting(int32_t, int32_t) { IENotAvailableYet("LayerGripAt"); }
bool TVevozAdView::pressIsOnCurrentLayerFrame(int32_t, int32_t) { IENotAvailableYet("LayerGripAt"); }
bool TVevozAdView::selectionMayReact(int32_t, int32_t) { return fInteract.Layers.Empty(); }
void TVevozAdView::hoverLayers(int32_t, int32_t) {}
void TVevozAdView::pressOnLayers(int32_t, int32_t, TShiftState) { IENotAvailableYet("LayerGripAt"); }
bool TVevozAdView::dragLayers(int32_t, int32_t, TShiftState) { return false; }
void TVevozAdView::releaseLayers(int32_t, int32_t) {}
