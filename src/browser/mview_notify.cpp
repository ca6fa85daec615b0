// The thumbnail view's notifications to the application, its button look and gesture settings.
#include "browser/mview.h"

void TIEMButtonParams::SetSize(TIEMButtonSize Value) {
  const int32_t side = Value == iebsMedium ? 20 : 16;
  if (side == fWidth && side == fHeight) return;
  fWidth = fHeight = side;
  if (OnChange) OnChange(this);
}

void TIECustomMView::DoImageSelect(int32_t idx) {
  if (OnImageSelect && fUserAction && !fDestroying) OnImageSelect(this, idx);
}

void TIECustomMView::DoImageDeselect(int32_t idx) {
  if (OnImageDeselect && fUserAction && !fDestroying) OnImageDeselect(this, idx);
}

TIEMButtonParams* TIECustomMView::ButtonParams() {
  if (!fButtonParams) {
    fButtonParams = std::make_unique<TIEMButtonParams>();
    fButtonParams->OnChange = [this](TObject*) { Invalidate(); };
  }
  return fButtonParams.get();
}

TIEViewerGestures* TIECustomMView::Gestures() {
  if (!fGestures) {
    fGestures = std::make_unique<TIEViewerGestures>();
    TIEGesturePanOptions* pan = fGestures->Pan();
    pan->SetInertia(true);
    pan->SetMultiplier(1.0);
    pan->SetSnapValues(false);
    pan->SetSnapDelta(0.0);
    TIEGestureZoomOptions* zoom = fGestures->Zoom();
    zoom->SetInertia(true);
    zoom->SetMultiplier(1.0);
    zoom->SetSnapValues(true);
    zoom->SetSnapDelta(5.0);
    zoom->Min = 1.0;
    zoom->Max = 8000.0;
  }
  return fGestures.get();
}
