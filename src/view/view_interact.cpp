// Interaction modes (what the mouse does), the cursor shown for them and the interaction hint.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap_resources.h"
#include "layers/layer.h"
#include "platform/gui/cursors.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"

void TVevozAdView::SetMouseInteractGeneral(TIEMouseInteract Value) {
  if (Value == fInteract.General) return;
  ApplyMouseInteract(Value, fInteract.Layers, false);
}

void TVevozAdView::SetMouseInteractLayers(TIEMouseInteractLayers Value) {
  if (Value == fInteract.Layers) return;
  ApplyMouseInteract(fInteract.General, Value, true);
}

void TVevozAdView::RestorePrevMouseInteractions() {
  SetMouseInteractGeneral(fInteract.PrevGeneral);
  SetMouseInteractLayers(fInteract.PrevLayers);
}

void TVevozAdView::ApplyMouseInteract(TIEMouseInteract NewGeneral, TIEMouseInteractLayers NewLayers,
                                      bool LayersChanged) {
  CancelTools();
  CancelInteractionDrags();
  fInteract.CurrZoneCursor = iecsDefault;
  RestoreCursor();

  const TIEInteractModes m =
      fInteract.Resolve(NewGeneral, NewLayers, LayersChanged, fStack.Options.Contains(loShowRotationGrip));

  // The other editing tools have not come yet: any mode that needs one stops here, before
  // anything changed.
  static const struct {
    TIEMouseInteractItems Item;
    const char* Tool;
  } tools[] = {{miTransformTool, "TIETransformToolInteraction"}};
  for (const auto& t : tools)
    if (m.General.Contains(t.Item)) IENotAvailableYet(t.Tool);
  if (fInteract.Layers.Contains(mlRotateLayers)) {
    bool anySelected = false;
    for (auto& l : fStack.Layers) anySelected = anySelected || l->Selected();
    if (anySelected && m.Layers.Contains(mlRotateLayers) && fStack.Options.Contains(loAutoFixBorders))
      LayersFixBorders(-2);
    if (anySelected && !m.Layers.Contains(mlRotateLayers) && fStack.Options.Contains(loAutoFixRotation))
      LayersFixRotations(-2);
  }

  if (fInteract.Apply(m)) fStack.Options.Include(loShowRotationGrip);
  configureLayerTools(fInteract.General, fInteract.Layers);
  configureImageTools(fInteract.General);
  configureCursorTools(fInteract.General);
  // The wand's sampling area shows under the pointer.
  if (fInteract.General.Contains(miSelectMagicWand) && fOutline.MagicWandSize > 1)
    IE_SetCurrentZoneCursor(iecsCircle, fOutline.MagicWandSize, fOutline.MagicWandSize, nullptr);
  Update();
}

// ---- Cursors ----

void TVevozAdView::SetCursor(TCursor Value) {
  if (OnSetCursor) OnSetCursor(this, Value);
  fInteract.UserCursor = Value;
  TCustomControl::SetCursor(Value);
}

void TVevozAdView::SetTempCursor(TCursor Value, bool bOnMouseDown) {
  if (fInteract.CurrZoneCursor != iecsDefault) Value = -1;
  if (OnSetCursor) OnSetCursor(this, Value);
  if (!fInteract.AutoCursors) return;
  TCustomControl::SetCursor(Value);
  // There is no global screen cursor here: remember only that the drag replaced it.
  if (bOnMouseDown && fInteract.WasScreenCursor == 65535) fInteract.WasScreenCursor = Value;
}

void TVevozAdView::RestoreCursor() {
  SetTempCursor(fInteract.UserCursor, false);
  if (fInteract.CurrZoneCursor == iecsDefault) fInteract.WasScreenCursor = 65535;
}

bool TVevozAdView::IsCursorCustom() const {
  const TCursor c = Cursor();
  return c != fInteract.UserCursor && c != crDefault && c != 1790 && c != 1791 && c != 1792;
}

// ---- Cursors ----

void IELoadViewCursors() {
  static const uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int32_t id = 1778; id <= 1817; ++id) {
    std::vector<uint8_t> png;
    try {
      png = IEReadResource("IECURSOR_" + std::to_string(id));
    } catch (const EIEException&) {
      continue;
    }
    // The size from the header; anything that is not a small PNG is no cursor of ours.
    if (png.size() < 24 || !std::equal(kPngMagic, kPngMagic + 8, png.begin())) continue;
    const int64_t w = IEGetBE32(png.data() + 16), h = IEGetBE32(png.data() + 20);
    if (w < 1 || h < 1 || w > 256 || h > 256) continue;
    auto cur = std::make_shared<TIECursorImage>();
    cur->Width = int32_t(w);
    cur->Height = int32_t(h);
    // The lassos point with their tail; every other cursor acts at its middle.
    const bool lasso = id == 1793 || id == 1794;
    cur->HotX = lasso ? int32_t(w) / 8 : (int32_t(w) - 1) / 2;
    cur->HotY = lasso ? int32_t(h) - 1 - int32_t(h) / 8 : (int32_t(h) - 1) / 2;
    cur->Png = std::move(png);
    IESetScreenCursor(id, std::move(cur));
  }
}

void IELoadViewCursorsOnce() {
  static std::once_flag once;
  std::call_once(once, IELoadViewCursors);
}
