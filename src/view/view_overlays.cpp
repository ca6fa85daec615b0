// The keyboard of the view, the pointer leaving it, the selection's outer marking and the version
// text (the aids drawn over the image are view_overlay.cpp's, the menus view_menus.cpp's).
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_text_editing.h"

// ---- Selection marking ----

void TVevozAdView::SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color, bool LiveUpdate) {
  fOutline.MarkOuterAlpha = Alpha;
  fOutline.MarkOuterColor = Color;
  fOutline.MarkOuterLive = LiveUpdate;
}

// ---- Keyboard ----

void TVevozAdView::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Key travels by reference through the chain, so each later step sees the value the steps before
  // it left in it. The layers' own key handling comes last, after OnVirtualKey and the tools.
  TIEView::KeyDown(Key, Shift);
  fText->RunPending();
  if (OnVirtualKey) OnVirtualKey(this, Key, 0, true);
  toolsVirtualKey(Key, 0, true);
  layerKeyCursors(Key, Shift, true);
  LayersProcessKeyDown(Key, Shift, true, true, true);
}

void TVevozAdView::KeyUp(uint16_t& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  if (OnVirtualKey) OnVirtualKey(this, Key, 0, false);
  toolsVirtualKey(Key, 0, false);
  layerKeyCursors(Key, Shift, false);
}

// OnSpecialKey is asked first, and a key it reports handled goes no further. Of the rest only the
// four arrows are taken, and true tells the caller that the key was used here.
bool TVevozAdView::WantSpecialKey(uint16_t CharCode, TShiftState Shift) {
  if (OnSpecialKey) {
    bool handled = false;
    OnSpecialKey(this, CharCode, Shift, handled);
    if (handled) return true;
  }
  const bool arrow = CharCode == VK_LEFT || CharCode == VK_UP || CharCode == VK_RIGHT || CharCode == VK_DOWN;
  // The arrow must also read as held down at this moment; a code that arrives without its key
  // pressed moves nothing and returns false.
  if (!arrow || !IEIsKeyPressed(CharCode)) return false;
  ProcessArrowKey(CharCode, Shift);
  // Shown rulers get the arrow as well, whatever ProcessArrowKey has already moved with it.
  if (!ShowRulers().Empty()) RulerParams()->HandleKey(CharCode, Shift);
  return true;
}

// One arrow press moves one thing: the selection if there is one and the option allows it, else
// the current layer above layer 0, else the view. Shift+Left gives dx = -10, dy = 0; with Ctrl the
// selection or layer is resized by that step instead of moved.
void TVevozAdView::ProcessArrowKey(uint16_t Key, TShiftState Shift) {
  const int32_t step = Shift.Contains(ssShift) || fInteract.ShiftKeyLock.Contains(iessShift_FastMove) ? 10 : 1;
  const bool sizing = Shift.Contains(ssCtrl) || fInteract.ShiftKeyLock.Contains(iessCtrl_KeySizing);
  int32_t dx = 0, dy = 0;
  switch (Key) {
    case VK_LEFT: dx = -step; break;
    case VK_UP: dy = -step; break;
    case VK_RIGHT: dx = step; break;
    case VK_DOWN: dy = step; break;
    default: return;
  }
  if (fSel.Selected && fSel.Options.Contains(iesoAllowMoveByKeyboard)) {
    MoveSelection(dx, dy, sizing);
    return;
  }
  if (fStack.Current > 0 && fStack.Options.Contains(loKeyboardShortcuts)) {
    LayersRepositionAll(dx, dy, true, sizing, false);
    DoLayerNotify(fStack.Current, sizing ? ielResized : ielMoved);
    return;
  }
  // Scrolling hangs on the same option as moving the selection: without iesoAllowMoveByKeyboard
  // the arrows leave the view where it is.
  if (fSel.Options.Contains(iesoAllowMoveByKeyboard)) SetViewXY(ViewX() + dx, ViewY() + dy);
}

void TVevozAdView::MouseLeave() {
  TIEView::MouseLeave();
  toolsMouseLeave();
  const TRect& zone = fInteract.ZoneCursorRect;
  // An empty rectangle means that no zone cursor is drawn. It is emptied after the invalidation,
  // so a second leave has nothing to erase.
  if (zone.Right > zone.Left && zone.Bottom > zone.Top) {
    InvalidateRect(zone);
    fInteract.ZoneCursorRect = TRect{};
  }
}

std::string TVevozAdView::VersionText() const {
  // The zoom is the horizontal one, rounded to a whole percent: 66.7 reads as 67%.
  const std::string zoom = std::to_string(IERound(ZoomX())) + "%";
  if (LayersCount() > 1 || LayerEditingMode()) {
    const TIELayer* l = CurrentLayer();
    return "Layer " + std::to_string(fStack.Current) + " (" + (l ? l->KindStr() : std::string()) + ") of " +
           std::to_string(LayersCount()) + " - " + zoom;
  }
  return "Image " + std::to_string(IEBitmap_Width()) + " x " + std::to_string(IEBitmap_Height()) + " - " + zoom;
}
