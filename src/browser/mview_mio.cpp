// The thumbnail view's list as the collection component (TVevozAdMIO) works on it: entries are
// inserted, stored and selected through the view so that its selection, per-image information
// and repaint follow what the component loads, acquires and saves.
#include <algorithm>
#include <ctime>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_loader.h"
#include "core/geometry.h"
#include "platform/rtl/sysutils.h"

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

int64_t TIECustomMView::MViewStoredBytes(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  // Reduced as MakeStoredThumbnailAs reduces it: a picture larger than the thumbnail area (any
  // other size when small ones are stretched) becomes an ie24RGB thumbnail of its fitted size.
  const TIEMStoreShape s = StoreShape();
  if (s.Thumb && Width > 0 && Height > 0 && (s.Stretch || Width > s.AreaW || Height > s.AreaH)) {
    int32_t w = 0, h = 0, vw = 0, vh = 0;
    IECalcClippedFitSize(Width, Height, s.AreaW, s.AreaH, s.Clipping, w, h, vw, vh);
    const bool reduced = s.Stretch ? (w != Width || h != Height) : (Width > w || Height > h);
    if (reduced && w >= 1 && h >= 1) return TIEVirtualImageList::ImageDataSize(w, h, 24, ie24RGB, false);
  }
  return std::max<int64_t>(
      TIEVirtualImageList::ImageDataSize(Width, Height, IEBitsPerPixel(PixelFormat), PixelFormat, false), 0);
}

void TIECustomMView::MViewFireImageLoaded(int32_t Idx) {
  if (OnImageLoaded) OnImageLoaded(this, Idx);
}

namespace {

// Seconds since 1970 (UTC) as a local date and time, as a file's dates are shown; 0 stays 0.
TDateTime ArchiveLocalDateTime(int64_t Seconds) {
  if (Seconds <= 0) return 0.0;
  const time_t t = time_t(Seconds);
  std::tm local{};
  return UnixToDateTime(localtime_r(&t, &local) ? Seconds + local.tm_gmtoff : Seconds);
}

} // namespace

void TIECustomMView::MViewSetArchiveItem(int32_t Idx, const std::string& Name, int64_t Size, int64_t Created,
                                         int64_t Modified, int32_t ItemIndex) {
  if (!Info(Idx)) return;
  SetImageFileName(Idx, Name);
  SetImageFileSize(Idx, Size);
  SetImageCreateDate(Idx, ArchiveLocalDateTime(Created));
  SetImageEditDate(Idx, ArchiveLocalDateTime(Modified));
  SetImageTag(Idx, ItemIndex);
}
