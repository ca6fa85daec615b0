// The thumbnail view's notifications to the application, the selection notice, its button look,
// gesture settings, hints and the key release notice.
#include "browser/mview.h"
#include "core/settings.h"
#include "io/multi_params.h"
#include "platform/gui/input_state.h"

// Passes what happens in the thumbnail view to the application's handlers, and builds the button
// and gesture settings on first request. An added image goes on to DoChanged, which calls the
// general handler, then the detailed one if an operation was recorded, then the selection notice
// if asked for. The change and selection handlers are skipped once fDestroying is set.
void TIEMButtonParams::SetSize(TIEMButtonSize Value) {
  const int32_t side = Value == iebsMedium ? 20 : 16;
  // An unchanged size returns before OnChange, so it causes no repaint through the handler
  // ButtonParams installs.
  if (side == fWidth && side == fHeight) return;
  fWidth = fHeight = side;
  if (OnChange) OnChange(this);
}

// Fires only while fUserAction is set, so selections made without it stay silent.
void TIECustomMView::DoImageSelect(int32_t idx) {
  if (OnImageSelect && fUserAction && !fDestroying) OnImageSelect(this, idx);
}

void TIECustomMView::DoImageDeselect(int32_t idx) {
  if (OnImageDeselect && fUserAction && !fDestroying) OnImageDeselect(this, idx);
}

void TIECustomMView::DoChanged(bool SelectionNotice) {
  if (OnChanged && !fDestroying) OnChanged(this);
  if (TIOMultiParams* params = fIEMBitmap->ParamsList()) {
    TIEUpdateParamsOp op = iepuNone;
    int32_t idx = 0, paramEx = 0;
    // Each recorded change is reported once.
    params->IE_ProbeLastOperation(op, idx, paramEx, true);
    if (op != iepuNone) DoChangedEx(op, idx, paramEx);
  }
  if (SelectionNotice) DoSelectionChanged();
}

void TIECustomMView::DoChangedEx(TIEUpdateParamsOp Operation, int32_t Index, int32_t ParamEx) {
  if (OnChangedEx && !fDestroying) OnChangedEx(this, Operation, Index, ParamEx);
}

void TIECustomMView::DoImageAdded(int32_t idx) {
  if (OnImageAdded) OnImageAdded(this, idx);
  // The selection notice is left out only when adding doesn't select and other images were already
  // there; a first image still raises it.
  DoChanged(!fSel.Options.Contains(iemoDontSelectOnAdd) || ImageCount() <= 1);
}

void TIECustomMView::DoSelectionChanged() {
  if (OnSelectionChanged && !fDestroying) OnSelectionChanged(this);
  UpdateAttachedVevozAdView(true);
}

void TIECustomMView::SetSelectedImageEx(int32_t idx, bool InvalidateOnly) {
  if (fPlaying) return;
  // The current index passes again only while multi-selecting; with 5 images, -1 and 5 are both
  // refused.
  if ((idx == fSel.SelectedImage && !fSel.MultiSelecting) || idx < 0 || idx >= ImageCount()) return;
  // Must precede the selection call, while SelectedImage still names the old cell.
  if (InvalidateOnly && fSel.SelectedImage >= 0) InvalidateImage(fSel.SelectedImage);
  SelectWithoutUpdate(idx, InvalidateOnly);
  fSel.ShiftStartIdx = idx;
  if (!fSel.SelectImages) {
    if (InvalidateOnly)
      InvalidateImage(idx);
    else
      UpdateEx(false, fSel.AlwaysVisible);
  }
  DoSelectionChanged();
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

// ---- Hints ----

void TIECustomMView::SetShowThumbnailHint(bool Value) {
  fShowThumbnailHint = Value;
  // Turning thumbnail hints on also enables hints in general, but turning them off leaves
  // fShowHint as it was.
  if (Value)
    fShowHint = true;
  else
    fHint.clear();
}

void TIECustomMView::HintShow(int32_t& HideTimeout) {
  // Otherwise the caller's timeout stays unchanged.
  if (fShowHint && fShowThumbnailHint) HideTimeout = IEGlobalSettings()->CustomHintTimeout();
}

// ---- Keys ----

void TIECustomMView::KeyUp(uint16_t& Key, TShiftState Shift) {
  // Key is a reference, so the range test below sees whatever value the base call leaves in it.
  TIEView::KeyUp(Key, Shift);
  // Page Up, Page Down, End, Home and the four arrows.
  if (Key >= VK_PRIOR && Key <= VK_DOWN) DoAfterEvent(ieaeKeyUp);
}
