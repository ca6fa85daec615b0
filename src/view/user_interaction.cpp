/*
 * Gives the view's editing tools their common base: keys and image changes become calls to the
 * virtual Enact, Cancel and Reset, and events, cursors and repaints go to the parent view.
 * Coordinates are converted between screen and layer bitmap through the layer's drawing rectangles
 * and the view's zoom. The remaining helpers serve tools that create or edit layers, and these use
 * the parent without a null check.
 */
#include "view/user_interaction.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

void TIEUserInteraction::VirtualKey(uint32_t VKey, uint32_t, bool KeyDown) {
  // Key releases are ignored, so one press doesn't act twice.
  if (!KeyDown || !fParent || !fParent->KeyboardShortcuts()) return;
  if (VKey == 13)
    Enact();
  else if (VKey == 27)
    Cancel();
}

void TIEUserInteraction::ImageChanged() {
  // A tool wraps its own edits in TOwnChangesScope; without that flag its change would reset it
  // halfway.
  if (!fOwnChanges) Reset();
}

void TIEUserInteraction::Refresh() {
  if (fParent) fParent->Invalidate();
}

void TIEUserInteraction::DoUserInteraction(TIEUserInteractionEvent Event, int32_t Info) {
  if (fParent && fParent->OnUserInteraction) fParent->OnUserInteraction(fParent, Event, Info);
}

void TIEUserInteraction::SetTempCursor(TCursor Cursor) {
  if (fParent) fParent->SetTempCursor(Cursor, false);
}

void TIEUserInteraction::RestoreCursor() {
  if (fParent) fParent->RestoreCursor();
}

// Through the layer's last drawing rectangles: the layer's pixels are OriginalWidth wide and
// drawn Width wide.
double TIEUserInteraction::XScr2BmpD(const TIELayer* l, double x) const {
  // Width and zoom are divisors below, so zero gives 0. The parent must exist once a layer is
  // passed.
  if (!l || l->Width() == 0 || fParent->ZoomX() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  // Undoes the offset and zoom, then the layer's stretch: with XDst 10, XSrc 0, zoom 200, Width
  // 100 and OriginalWidth 200, x = 50 gives 20 drawn pixels and bitmap x 40.
  return double(l->OriginalWidth()) * ((x - d.XDst) / (fParent->ZoomX() / 100) + d.XSrc) / l->Width();
}

double TIEUserInteraction::YScr2BmpD(const TIELayer* l, double y) const {
  if (!l || l->Height() == 0 || fParent->ZoomY() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  return double(l->OriginalHeight()) * ((y - d.YDst) / (fParent->ZoomY() / 100) + d.YSrc) / l->Height();
}

double TIEUserInteraction::XBmp2ScrD(const TIELayer* l, double x) const {
  if (!l || l->OriginalWidth() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  // The exact inverse of XScr2BmpD: bitmap x 40 in that example returns to 50.
  return (double(l->Width()) * x / l->OriginalWidth() - d.XSrc) * fParent->ZoomX() / 100 + d.XDst;
}

double TIEUserInteraction::YBmp2ScrD(const TIELayer* l, double y) const {
  if (!l || l->OriginalHeight() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  return (double(l->Height()) * y / l->OriginalHeight() - d.YSrc) * fParent->ZoomY() / 100 + d.YDst;
}

double TIEUserInteraction::XScr2BmpD(double x) const {
  // The short forms take the current layer at the time of the call, so a result shouldn't be kept
  // across a layer change.
  return fParent ? XScr2BmpD(fParent->CurrentLayer(), x) : 0;
}
double TIEUserInteraction::YScr2BmpD(double y) const {
  return fParent ? YScr2BmpD(fParent->CurrentLayer(), y) : 0;
}
double TIEUserInteraction::XBmp2ScrD(double x) const {
  return fParent ? XBmp2ScrD(fParent->CurrentLayer(), x) : 0;
}
double TIEUserInteraction::YBmp2ScrD(double y) const {
  return fParent ? YBmp2ScrD(fParent->CurrentLayer(), y) : 0;
}

// ---- Shared by the layer tools ----

bool TIEUserInteraction::UserUndo() const {
  return fParent->Proc()->AutoUndo() && fParent->LayerOptions().Contains(loAutoUndoChangesByUser);
}

bool TIEUserInteraction::KeepsInsideBackground() const {
  if (!fParent->LayerOptions().Contains(loPreventOutOfBounds)) return false;
  TIEBitmap* b = fParent->GetLayer(0)->GetBitmap();
  // Either side above 1 is enough: a 1 x 200 background still confines points.
  return b && (b->Width() > 1 || b->Height() > 1);
}

void TIEUserInteraction::RestoreCurrentLayer(int32_t Previous, bool DeselectAll, bool DoUpdate) {
  // Layers may have gone since Previous was noted: index 5 with 3 layers left becomes 2.
  if (fParent->SetLayersCurrentEx(std::min(Previous, fParent->LayersCount() - 1), true, DeselectAll, DoUpdate))
    fParent->DoLayerNotify(fParent->LayersCurrent(), ielSelected);
}

double TIEUserInteraction::RulerScale(TIELayer* L) const {
  // The control works in logical pixels of 96 per inch: its resolution factor is 1.
  constexpr double dpiFactor = 1;
  // At zoom 50 the factor is 2, which the view halves again, so the ruler keeps its size on
  // screen; a size-locked layer needs no such correction.
  return L->ScaleLocking().Contains(ieslSize) ? 1 / dpiFactor : dpiFactor * 100 / fParent->ZoomX();
}

void TIEUserInteraction::SetRulerFont(TIELayer* L, double Scale) {
  TFont f;
  // Starting from the layer's own font changes only colour and height.
  f.Assign(L->IE_Font());
  f.SetColor(TColor(255));
  // Scale 2 gives 36; Scale 0.2 gives 3, raised to 5 to stay visible.
  f.SetHeight(std::max<int32_t>(5, int32_t(IETrunc(18 * Scale))));
  // Kind decides which cast is valid; layers of other kinds are left unchanged.
  switch (L->Kind()) {
    case ielkText: static_cast<TIETextLayer*>(L)->SetFont(&f); break;
    case ielkLine: static_cast<TIELineLayer*>(L)->SetLabelFont(&f); break;
    case ielkAngle: static_cast<TIEAngleLayer*>(L)->LabelFont()->Assign(&f); break;
    default: break;
  }
}
