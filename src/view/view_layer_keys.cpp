// The layer keys of the view: each action looks its key up in the global shortcut table, so a
// program can bind them anew. Also the cursors that follow Shift and Ctrl while selecting, and
// the rotation value that follows Alt.
#include <cmath>

#include "bitmap/canvas_helpers.h"
#include "components/vevozad_proc.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/shortcut_word.h"
#include "platform/rtl/errors.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"

namespace {
// The whole shortcut word must match, modifiers included: an action bound to Ctrl+B does not
// answer to Ctrl+Shift+B. Callers that let Shift vary an action therefore test a second word made
// without Shift.
bool bound(uint16_t sc, TIEKeyboardShortcut Action) {
  return IEGlobalSettings()->KeyboardShortcuts(Action) == sc;
}

// One step of a line's curve; beyond 8 either way the line is straight again.
double curveStep(double c, bool Increase) {
  // From 0 a step up gives 8, then 7.2, then 6.48, so on the positive side increasing brings the
  // value nearer to 0. Decreasing goes the other way: 7.2 becomes 7.92, and the next value, 8.712,
  // passes the bound and comes back as 0. Negative curves mirror this.
  double n;
  if (c == 0)
    n = Increase ? 8 : -8;
  else if ((c > 0) == Increase)
    n = c * 0.9;
  else
    n = c * 1.1;
  return n < -8 || n > 8 ? 0 : n;
}

const TIEMouseInteract kSelectionModes{miSelect,          miSelectPolygon, miSelectCircle,
                                       miSelectMagicWand, miSelectLasso,   miSelectChromaKey};
} // namespace

// The handlers are asked in a fixed order and the first to return true ends the search, so when
// two actions share a shortcut the earlier handler wins. Key is passed by reference, but of the
// handlers only layerKeyDelete clears it; after the others the caller still sees the key.
void TVevozAdView::LayersProcessKeyDown(uint16_t& Key, TShiftState Shift, bool AllowDelete, bool AllowArrange,
                                        bool AllowTextChanges) {
  // The current index is checked on every use: a key may come between a removal and the next
  // mouse move.
  if (!KeyboardShortcuts() || checkedLayerIndex(fStack.Current) < 0) return;
  // sc2 is the same key without Shift, for actions where Shift is a variation: with an action
  // bound to Ctrl+L, Ctrl+Shift+L fails against sc but matches through sc2.
  TShiftState noShift = Shift;
  noShift.Exclude(ssShift);
  const uint16_t sc = IEShortCutOf(Key, Shift), sc2 = IEShortCutOf(Key, noShift);
  if (layerKeyDelete(sc, Key, AllowDelete) || layerKeyGeneral(sc, Key, Shift) ||
      layerKeyText(sc, sc2, Shift, AllowTextChanges) || layerKeyArrange(sc, sc2, Shift, AllowArrange))
    return;
  TIELayer* l = CurrentLayer();
  if (bound(sc, iesBackColorSelect) && l->SupportsFeature(ielfFill)) {
    TColor c = l->FillColor();
    if (IEPromptForColor(c, 0, 0)) l->SetFillColor(c);
    Update();
  }
}

// True means the key was meant for deletion, not that a layer went: with the background protected,
// a single layer left or a point being edited, the key is still cleared and consumed. False, when
// deletion is not allowed, lets the later handlers try the same key.
bool TVevozAdView::layerKeyDelete(uint16_t sc, uint16_t& Key, bool AllowDelete) {
  if (!bound(sc, iesDelete) || !AllowDelete || fStack.Options.Contains(loPreventLayerDelete)) return false;
  // Being current is enough to count, as is being selected, so a protected background also blocks
  // the removal of other layers selected along with it.
  const bool backgroundTouched = fStack.Layers[0]->Selected() || fStack.Current == 0;
  const bool editingPoint = fTools.LayerPoints->Active() && fTools.LayerPoints->EditingLayerPoint() >= 0;
  if (!(fStack.Options.Contains(loProtectBackground) && backgroundTouched) && LayersCount() > 1 &&
      !editingPoint)
    LayersRemoveEx(-2, fStack.Options.Contains(loAutoUndoChangesByUser), true,
                   fStack.Options.Contains(loSwapBackgroundProps), true);
  Key = 0;
  return true;
}

bool TVevozAdView::layerKeyGeneral(uint16_t sc, uint16_t Key, TShiftState Shift) {
  TIELayer* l = CurrentLayer();
  if (bound(sc, iesEditText) && l->SupportsFeature(ielfTextEditing)) {
    LayersActivateTextEditor(fStack.Current);
    return true;
  }
  if (bound(sc, iesProperties) && (fStack.Current != 0 || !fStack.Options.Contains(loProtectBackground))) {
    LayersShowPropertiesDialog(-2);
    return true;
  }
  if (bound(sc, iesInvertAngle) && l->Kind() == ielkAngle) {
    static_cast<TIEAngleLayer*>(l)->InvertAngle();
    Update();
    return true;
  }
  for (const bool increase : {true, false})
    if (bound(sc, increase ? iesIncreaseCurve : iesDecreaseCurve) && l->Kind() == ielkLine) {
      auto* line = static_cast<TIELineLayer*>(l);
      line->SetCurve(curveStep(line->Curve(), increase));
      Update();
      return true;
    }
  if (bound(sc, iesSelectAll)) {
    LayersSelectAll(true);
    return true;
  }
  if (bound(sc, iesCopy)) {
    Proc()->CopyToClipboard(iecpAuto);
    return true;
  }
  if (bound(sc, iesCut)) {
    Proc()->CutToClipboard(iecpAuto, false, false);
    return true;
  }
  if (bound(sc, iesPaste)) {
    Proc()->PasteFromClipboard(iecpAuto, true, true, true);
    return true;
  }
  // This combination is fixed and not read from the table. It comes last here, so an action above
  // that is bound to the same keys wins.
  if (Shift.Contains(ssCtrl) && Key == VK_TAB) {
    LayersSelectEx(Shift.Contains(ssShift) ? -9997 : -9998, false);
    return true;
  }
  return false;
}

void TVevozAdView::saveLayerTextUndo() {
  if (fProc && fProc->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByUser))
    saveLayersUndo(IEMsg_EditLayerText, 125);
}

// The undo state must be saved before the layer changes, or it would hold the new text properties;
// the notification comes after, when listeners can read the result.
void TVevozAdView::layerTextChange(TIETextAdjustment Action, int32_t Value) {
  saveLayerTextUndo();
  CurrentLayer()->SetTextProperties(Action, Value);
  DoLayerNotify(fStack.Current, ielEdited);
  Update();
}

// The three groups have their own conditions. Font keys need AllowTextChanges and the font
// feature, border keys need just the border feature and work with text changes forbidden,
// alignment needs AllowTextChanges and the text editing feature.
bool TVevozAdView::layerKeyText(uint16_t sc, uint16_t sc2, TShiftState Shift, bool AllowTextChanges) {
  TIELayer* l = CurrentLayer();
  // The meaning of Value hangs on Action: for ietaAdjustFontSize it is a step up or down, for
  // ietaToggleStyle it tells bold, italic and underline apart as 0, 1 and 2.
  static const struct {
    TIEKeyboardShortcut Key;
    TIETextAdjustment Action;
    int32_t Value;
  } fontKeys[] = {{iesFontSelect, ietaPromptForFont, 0},
                  {iesIncreaseFontSize, ietaAdjustFontSize, 1},
                  {iesDecreaseFontSize, ietaAdjustFontSize, -1},
                  {iesBold, ietaToggleStyle, 0},
                  {iesItalic, ietaToggleStyle, 1},
                  {iesUnderline, ietaToggleStyle, 2},
                  {iesClearFormatting, ietaRemoveFormatting, 0}};
  if (AllowTextChanges && l->SupportsFeature(ielfFont))
    for (const auto& k : fontKeys)
      if (bound(sc, k.Key)) {
        layerTextChange(k.Action, k.Value);
        return true;
      }
  for (const bool increase : {true, false})
    if (bound(sc, increase ? iesIncreaseBorder : iesDecreaseBorder) && l->SupportsFeature(ielfBorder)) {
      saveLayerTextUndo();
      l->SetBorderWidth(increase ? l->BorderWidth() + 1 : std::max(0, l->BorderWidth() - 1));
      DoLayerNotify(fStack.Current, ielEdited);
      Update();
      return true;
    }
  if (!AllowTextChanges || !l->SupportsFeature(ielfTextEditing)) return false;
  static const struct {
    TIEKeyboardShortcut Key;
    TIEAlignment Horizontal;
    TIELayout Vertical;
  } alignKeys[] = {{iesLeftAlign, iejLeft, ielTop},
                   {iesCenterAlign, iejCenter, ielCenter},
                   {iesRightAlign, iejRight, ielBottom}};
  for (const auto& k : alignKeys)
    if (bound(sc, k.Key) || bound(sc2, k.Key)) {
      if (Shift.Contains(ssShift))
        layerTextChange(ietaSetLayout, k.Vertical);
      else
        layerTextChange(ietaSetAlignment, k.Horizontal);
      return true;
    }
  if (bound(sc, iesJustified)) {
    layerTextChange(ietaSetAlignment, iejJustify);
    return true;
  }
  return false;
}

bool TVevozAdView::layerKeyArrange(uint16_t sc, uint16_t sc2, TShiftState Shift, bool AllowArrange) {
  const bool backward = bound(sc, iesSendBackward) || bound(sc2, iesSendBackward);
  const bool forward = !backward && (bound(sc, iesBringForward) || bound(sc2, iesBringForward));
  if ((!backward && !forward) || !AllowArrange) return false;
  if (fStack.Options.Contains(loProtectBackground)) {
    // The background keeps its place: nothing goes below it and it goes nowhere.
    const bool lowSelected =
        fStack.Layers[0]->Selected() || (LayersCount() > 1 && fStack.Layers[1]->Selected());
    // Returning true without a move consumes the key. Index 1 is already the lowest place above
    // the background, so with layer 1 selected or current there is nowhere left to go down to.
    if (backward && (LayersCount() < 2 || lowSelected || fStack.Current <= 1)) return true;
    if (forward && (fStack.Layers[0]->Selected() || fStack.Current == 0)) return true;
  }
  const bool shift = Shift.Contains(ssShift);
  const int32_t to = backward ? (shift ? -9 : -8) : (shift ? -6 : -7);
  LayersArrangeEx(-2, to, fStack.Options.Contains(loAutoUndoChangesByUser), true,
                  fStack.Options.Contains(loSwapBackgroundProps));
  return true;
}

void TVevozAdView::layerKeyCursors(uint16_t Key, TShiftState Shift, bool Down) {
  const bool adding = Shift.Contains(ssShift) || fInteract.ShiftKeyLock.Contains(iessShift_AddToSel);
  const bool subtracting = Shift.Contains(ssCtrl) || fInteract.ShiftKeyLock.Contains(iessCtrl_SubFromSel);
  const TCursor cur = Cursor();
  if (Down) {
    if (!(fInteract.General * kSelectionModes).Empty()) {
      // Shift goes before Ctrl here; with EnableShiftKey off, holding both falls through to the
      // subtracting cursor. Matching on the present cursor number leaves a cursor set for another
      // purpose alone.
      if (adding && fStack.EnableShiftKey) {
        if (cur == 1785)
          SetTempCursor(1791, false);
        else if (cur == 1793)
          SetTempCursor(1794, false);
      } else if (subtracting && cur == 1785) {
        SetTempCursor(1792, false);
      }
    }
  } else if (!adding) {
    // Runs on release. A modifier locked in ShiftKeyLock still counts as held, so its cursor
    // stays; 1792 is restored only once neither Ctrl nor its lock remains.
    if (cur == 1791 || cur == 1794 || (cur == 1792 && !subtracting)) RestoreCursor();
  } else if (cur == 1792 && !subtracting) {
    RestoreCursor();
  }
  // Alt switches the rotation value the grips act on; the rotating index is checked, not trusted.
  if (checkedLayerIndex(fInteract.RotatingLayer) < 0 && fInteract.Layers.Contains(mlRotateLayers) &&
      Key == VK_MENU && LayersCount() > 1) {
    // Blocked while a layer is being turned, because pressLayerRotation took its offset from the
    // value chosen by RotatingAlternate; switching in mid turn would measure the pointer against
    // another value.
    fStack.RotatingAlternate = Shift.Contains(ssAlt);
    Update();
  }
}
