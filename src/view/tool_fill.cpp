/*
 * Turns mouse input on the view into a colour pick, a colour or alpha fill, or drawn text,
 * depending on the mode. Both mouse handlers first pass the client point to targetAt, which finds
 * the layer hit and the bitmap pixel under the pointer. A move then only sets the cursor and, for
 * the picker, reports the hovered colour; the real work happens on button release. Fills and text
 * make the hit layer current before they call Proc(), while a pick does not change which layer is
 * current.
 */
#include "view/tool_fill.h"

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "view/tool_brush.h"
#include "view/tool_rotate.h"
#include "view/vevozad_view.h"

TIEFillToolInteraction::TIEFillToolInteraction(TVevozAdView* Parent)
    : TIEUserInteraction(Parent), TextFont(std::make_unique<TFont>()) {
  // TColor keeps red in the low byte, so this is yellow.
  TextFont->SetColor(0x00FFFF);
  TextFont->SetSize(48);
  TextString = IEToolText("Click anywhere on the image to draw this text.") + "\r\n" +
               IEToolText("You can keep the window open.") + "\r\n" +
               IEToolText("Click Undo to remove the text from the image.");
}

TIEFillToolInteraction::~TIEFillToolInteraction() = default;

void TIEFillToolInteraction::SetMode(TIEFillToolMode Value) {
  if (Value == fMode) return;
  fMode = Value;
  RestoreCursor();
}

void TIEFillToolInteraction::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  RestoreCursor();
  // The next move always updates the cursor.
  fLastX = fLastY = -1;
}

// Fills and text go only to image layers; the picker reads any layer.
TIEFillToolInteraction::TTarget TIEFillToolInteraction::targetAt(int32_t X, int32_t Y) const {
  TTarget t;
  t.Layer = fParent->FindLayerAt(X, Y, false, true);
  // Layer 0 passes in every mode, since only layers from 1 up are tested for their kind. The -1
  // makes both mouse handlers give up.
  if (t.Layer >= 1 && fMode != ieftmColorPicker && fParent->GetLayer(t.Layer)->Kind() != ielkImage)
    t.Layer = -1;
  if (t.Layer < 0) return t;
  TIELayer* l = fParent->GetLayer(t.Layer);
  t.X = l->ConvXScr2Bmp(X);
  t.Y = l->ConvYScr2Bmp(Y);
  // The upper edges are exclusive: at a width of 100, X = 99 is on the bitmap and X = 100 is not.
  // A point can hit a layer and still miss its bitmap, so callers test OnBitmap as well as Layer.
  t.OnBitmap = t.X >= 0 && t.X < l->OriginalWidth() && t.Y >= 0 && t.Y < l->OriginalHeight();
  return t;
}

TColor TIEFillToolInteraction::colorAt(const TTarget& T) const {
  TIELayer* l = fParent->GetLayer(T.Layer);
  TIEBitmap* b = T.Layer < 1 || l->Kind() == ielkImage ? fParent->IEBitmap() : l->GetBitmap();
  // targetAt checked the point against the layer's original size, which may differ from the size
  // of the bitmap read here; a pixel beyond it yields 0 (black). Negative coordinates are not
  // tested, so T must have OnBitmap set.
  if (!b || T.X >= b->Width() || T.Y >= b->Height()) return 0;
  return TColor(SwapRedBlue(IERGBToValue(b->GetPixels(T.X, T.Y))));
}

bool TIEFillToolInteraction::MouseMoveExclusive(TShiftState, int32_t X, int32_t Y, bool) {
  // A repeated move at the same point ends here, so hovering reports a colour only when the
  // pointer has moved.
  if (X == fLastX && Y == fLastY) return false;
  fLastX = X;
  fLastY = Y;
  const TTarget t = targetAt(X, Y);
  if (!t.OnBitmap) {
    RestoreCursor();
    return false;
  }
  switch (fMode) {
  case ieftmColorPicker:
    SetTempCursor(1806);
    DoUserInteraction(ieiColorPickerHover, int32_t(colorAt(t)));
    break;
  case ieftmText:
    SetTempCursor(1784);
    break;
  default:
    SetTempCursor(1799);
    break;
  }
  return true;
}

// One pick can set several targets at once. The border and fill colours go to the current layer,
// which need not be the layer the colour was read from.
void TIEFillToolInteraction::assignPicked(TColor C) {
  TVevozAdView* v = fParent;
  if (fColorSelectActions.Contains(ieccBackground)) v->SetBackground(C);
  if (fColorSelectActions.Contains(ieccChromaKeyColor)) v->ChromaKeyOptions()->KeyColor = C;
  if (fColorSelectActions.Contains(ieccBrushColor)) v->BrushTool()->SetBrushColor(C);
  if (fColorSelectActions.Contains(ieccFillColor)) v->FillTool()->SetColorFillValue(C);
  if (fColorSelectActions.Contains(ieccRotateBackground)) v->RotateTool()->SetBackgroundColor(C);
  if (v->LayersCurrent() >= 1) {
    TIELayer* l = v->CurrentLayer();
    if (fColorSelectActions.Contains(ieccLayerBorder)) {
      l->SetBorderColor(C);
      v->Update();
    }
    if (fColorSelectActions.Contains(ieccLayerFill)) {
      l->SetFillColor(C);
      v->Update();
    }
  }
}

// The others are deselected, and the lists of the layers show the new current one before the fill
// (whose undo entry names it) changes it. No ielSelected: that tells of a layer the user picked,
// which the program answers with the layer's own tool.
void TIEFillToolInteraction::makeCurrent(int32_t Layer) {
  if (fParent->SetLayersCurrentEx(Layer, true, true, true)) fParent->CallBitmapChangeEvents(iectLayerSelection);
}

bool TIEFillToolInteraction::MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TTarget t = targetAt(X, Y);
  if (t.Layer < 0) {
    RestoreCursor();
    return false;
  }
  if (!t.OnBitmap) return false;
  // Shift widens the tolerance for this click only, e.g. 20 becomes 30, and below it also turns
  // the max filter on.
  const int32_t tol = fTolerance + (Shift.Contains(ssShift) ? 10 : 0);
  TVevozAdView* v = fParent;
  switch (fMode) {
  case ieftmColorPicker: {
    // The left button assigns and reports the colour, the middle one does neither, and the others
    // only report it.
    if (Button == mbMiddle) break;
    const TColor c = colorAt(t);
    if (Button == mbLeft) assignPicked(c);
    DoUserInteraction(ieiColorPickerClick, int32_t(c));
    if (fResetAfterColorSelect) v->RestorePrevMouseInteractions();
    IEGlobalSettings()->UpdateToolbars(false);
    break;
  }
  case ieftmColorFill:
  case ieftmAlphaFill: {
    // Alt swaps the two fills for one click.
    const bool alpha = (fMode == ieftmAlphaFill) != IEIsKeyPressed(VK_MENU);
    makeCurrent(t.Layer);
    const bool maxFilter = fMaxFilter || Shift.Contains(ssShift);
    // With colour fill chosen and Alt held, false != true selects the alpha fill; with alpha fill
    // chosen, true != true selects the colour fill.
    if (alpha) {
      v->Proc()->CastAlpha(t.X, t.Y, fAlphaFillValue, tol, fSampleSize, maxFilter, clNone);
      DoUserInteraction(ieiAlphaFill, fAlphaFillValue);
    } else {
      v->Proc()->CastColor(t.X, t.Y, fColorFillValue, tol, fSampleSize, maxFilter, fColorFillAlpha);
      DoUserInteraction(ieiColorFill, int32_t(fColorFillValue));
    }
    break;
  }
  case ieftmText:
    makeCurrent(t.Layer);
    v->Proc()->TextOut(t.X, t.Y, TextString, TextFont.get(), 0, true, false, false);
    DoUserInteraction(ieiColorFill, int32_t(fColorFillValue));
    break;
  }
  return true;
}
