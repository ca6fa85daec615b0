#include "view/user_interaction.h"

#include "layers/layer.h"
#include "view/vevozad_view.h"

void TIEUserInteraction::VirtualKey(uint32_t VKey, uint32_t, bool KeyDown) {
  if (!KeyDown || !fParent || !fParent->KeyboardShortcuts()) return;
  if (VKey == 13)
    Enact();
  else if (VKey == 27)
    Cancel();
}

void TIEUserInteraction::ImageChanged() {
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

// Through the current layer's last drawing rectangles: the layer's pixels are OriginalWidth wide
// and drawn Width wide.
double TIEUserInteraction::XScr2BmpD(double x) const {
  TIELayer* l = fParent ? fParent->CurrentLayer() : nullptr;
  if (!l || l->Width() == 0 || fParent->ZoomX() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  return double(l->OriginalWidth()) * ((x - d.XDst) / (fParent->ZoomX() / 100) + d.XSrc) / l->Width();
}

double TIEUserInteraction::YScr2BmpD(double y) const {
  TIELayer* l = fParent ? fParent->CurrentLayer() : nullptr;
  if (!l || l->Height() == 0 || fParent->ZoomY() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  return double(l->OriginalHeight()) * ((y - d.YDst) / (fParent->ZoomY() / 100) + d.YSrc) / l->Height();
}

double TIEUserInteraction::XBmp2ScrD(double x) const {
  TIELayer* l = fParent ? fParent->CurrentLayer() : nullptr;
  if (!l || l->OriginalWidth() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  return (double(l->Width()) * x / l->OriginalWidth() - d.XSrc) * fParent->ZoomX() / 100 + d.XDst;
}

double TIEUserInteraction::YBmp2ScrD(double y) const {
  TIELayer* l = fParent ? fParent->CurrentLayer() : nullptr;
  if (!l || l->OriginalHeight() == 0) return 0;
  const TIEDrawingInfo& d = l->DrawingInfo();
  return (double(l->Height()) * y / l->OriginalHeight() - d.YSrc) * fParent->ZoomY() / 100 + d.YDst;
}
