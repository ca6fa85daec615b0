// The thumbnail view's list as the collection component (TVevozAdMIO) works on it: entries are
// inserted, stored and selected through the view so that its selection, per-image information
// and repaint follow what the component loads, acquires and saves.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "browser/mview.h"

void TIECustomMView::MViewSetSelectedImage(int32_t Idx) { SetSelectedImage(Idx); }

void TIECustomMView::MViewSortSelection() { std::sort(fSel.MultiSelected.begin(), fSel.MultiSelected.end()); }

int32_t TIECustomMView::MViewCurrentImage() const {
  return fLay.DisplayMode == mdSingle ? VisibleFrame() : fSel.SelectedImage;
}

void TIECustomMView::MViewInsertBlank(int32_t Idx) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx);
  InsertImageEx(Idx, !fSel.Options.Contains(iemoDontSelectOnAdd));
}

void TIECustomMView::MViewStoreImage(int32_t Idx, TIEBitmap* Bitmap) {
  SetIEBitmapEx(Idx, Bitmap, nullptr, false, false);
}

void TIECustomMView::MViewFireImageLoaded(int32_t Idx) {
  if (OnImageLoaded) OnImageLoaded(this, Idx);
}
