// The thumbnail view's caches and invalidation: the display bitmaps ("ICACHE"), the thumbnails
// dropped far from the visible range, and the cell rectangles to repaint.
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_icon_cache.h"
#include "browser/mview_loader.h"

TIEVirtualImageList* TIECustomMView::CacheList() {
  if (!fCacheList) {
    // One lock with the thumbnails' store: a display bitmap that is a held thumbnail as it is
    // borrows its pixels from there.
    fCacheList = std::make_unique<TIEVirtualImageList>("ICACHE", fIEMBitmap->ImageCacheUseDisk(),
                                                       fIEMBitmap->ImageList());
    fCacheList->SetMaxImagesInMemory(fIEMBitmap->ImageCacheSize());
  }
  return fCacheList.get();
}

int32_t TIECustomMView::ImageCacheSize() const { return fIEMBitmap->ImageCacheSize(); }

void TIECustomMView::SetImageCacheSize(int32_t Value) {
  fIEMBitmap->SetImageCacheSize(Value);
  CacheList()->SetMaxImagesInMemory(Value);
}

std::string TIECustomMView::CacheIdentifier(int32_t idx, TIEImageInfo* info) const {
  if (info->Filename.empty()) return std::to_string(idx) + "/";
  return info->Filename;
}

void TIECustomMView::ClearImageCache(int32_t idx) {
  TIEImageInfo* info = Info(idx);
  if (!info) return;
  // The picture changes: the attached image view shows it again even for the same entry.
  fVevozAdViewFilename.clear();
  if (!info->cacheImage) return;
  if (fCacheList) fCacheList->Delete(info->cacheImage);
  info->cacheImage = nullptr;
}

void TIECustomMView::ClearThumbnailCaches() {
  for (int32_t i = 0; i < ImageCount(); ++i) ClearImageCache(i);
  if (fIconCache) fIconCache->Clear();
}

void TIECustomMView::UpdateImage(int32_t idx) {
  if (!Info(idx)) return;
  ClearImageCache(idx);
  UpdateEx(false, false);
  InvalidateImage(idx);
}

void TIECustomMView::InvalidateImage(int32_t idx) {
  if (fDestroying || !Info(idx) || !HandleAllocated()) return;
  const int32_t m = std::max(0, fLook.SelectionWidth - 1);
  const TPoint cell = ThumbSizeInfo(itsCell);
  const int32_t x = GetImageX(idx) - fLay.ViewX, y = GetImageY(idx) - fLay.ViewY;
  InvalidateRect(Rect(x - m, y - m, x + cell.X + m, y + cell.Y + m));
}

bool TIECustomMView::CanReloadImage(int32_t idx) {
  const TIEImageInfo* info = Info(idx);
  // Images named by ID come back only through the ID request events, which this view lacks yet:
  // their thumbnails are never dropped.
  return info && !info->Filename.empty() && info->OnDemand;
}

bool TIECustomMView::DropThumbnail(int32_t idx) {
  TIEImageInfo* info = Info(idx);
  if (!info || !info->image || !CanReloadImage(idx)) return false;
  fIEMBitmap->ImageList()->Delete(info->image);
  info->image = nullptr;
  return true;
}

void TIECustomMView::DiscardInvisible(int32_t First, int32_t Last) {
  if (fMaintainInvisibleImages <= -1 || First < 0) return;
  const int32_t count = ImageCount();
  const int64_t keep = std::max(fLookAhead, fMaintainInvisibleImages);
  const int64_t lo = First - keep, hi = Last + 1 + keep;
  // Display bitmaps made from a thumbnail the entry holds are kept as far as the cache keeps
  // bitmaps in memory; beyond that they go, so that scrolling far does not pile them up.
  const int64_t shown = std::max<int64_t>(keep, fCacheList ? fCacheList->MaxImagesInMemory() : 0);
  const int64_t dlo = First - shown, dhi = Last + 1 + shown;
  auto drop = [&](int64_t from, int64_t to) {
    const int64_t end = std::min<int64_t>(to, count);
    for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i) {
      // The entries lie apart in memory: what the checks read is fetched a few entries ahead.
      constexpr int64_t kAhead = 12;
      if (i + kAhead < end) {
        const TIEImageInfo* next = Info(int32_t(i + kAhead));
        __builtin_prefetch(&next->image);
        __builtin_prefetch(&next->Filename);
      }
      if (i >= lo && i <= hi) continue;
      DropThumbnail(int32_t(i));
      TIEImageInfo* info = Info(int32_t(i));
      if ((i < dlo || i > dhi) && info->cacheImage && info->image && fCacheList) {
        fCacheList->Delete(info->cacheImage);
        info->cacheImage = nullptr;
      }
    }
  };
  // A scroll only moves the windows: what they left behind goes at once, and a slice of the
  // rest (thumbnails a getter loaded far away) each paint, so that a frame never walks every
  // entry.
  constexpr int32_t kSweep = 1024;
  if (fDiscard.Full || count <= kSweep) {
    drop(0, count);
    fDiscard.Full = false;
  } else {
    // The entries of the last window still inside the kept one stay as they are.
    drop(fDiscard.Lo, std::min(fDiscard.Hi + 1, lo));
    drop(std::max(fDiscard.Lo, hi + 1), fDiscard.Hi + 1);
    if (fDiscard.Next >= count) fDiscard.Next = 0;
    drop(fDiscard.Next, int64_t(fDiscard.Next) + kSweep);
    fDiscard.Next += kSweep;
  }
  fDiscard.Lo = dlo;
  fDiscard.Hi = dhi;
}

void TIECustomMView::CollectLookAhead(int32_t Last) {
  if (fLookAhead < 1 || ThreadPoolSize() < 1 || ImageCount() <= Last + 1) return;
  fLookAheadList.clear();
  const int32_t a = std::min(fLookAhead, ImageCount() - 1 - Last);
  for (int32_t i = Last + 1; i <= Last + a; ++i) {
    const TIEImageInfo* info = Info(i);
    // The loader queues these at the lowest priority when it takes them.
    if (!info->image && !info->cacheImage && info->row > -1) fLookAheadList.push_back(i);
  }
  if (LoadsInBackground()) fLoader->RequestLookAheads(fLookAheadList);
}

bool TIECustomMView::IsLookAheadRequest(int32_t idx) const {
  return std::find(fLookAheadList.begin(), fLookAheadList.end(), idx) != fLookAheadList.end();
}

void TIECustomMView::ReloadImage(int32_t idx) {
  if (DropThumbnail(idx)) ClearImageCache(idx);
  UpdateEx(false, false);
}

void TIECustomMView::SetEnableImageCaching(bool Value) {
  fEnableImageCaching = Value;
  if (Value) return;
  if (fStoreType == ietFastThumb) fStoreType = ietThumb;
  ClearThumbnailCaches();
  UpdateEx(true, false);
}

void TIECustomMView::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  fIEMBitmap->PrepareSpaceFor(Width, Height, Bitcount, ImageCount);
}

void TIECustomMView::MouseLeave() {
  TIEView::MouseLeave();
  if (fLook.ThumbnailsBackgroundHover == clNone || fLockPaint >= 1 || fHoverLastIdx < 0) return;
  InvalidateImage(fHoverLastIdx);
  fHoverLastIdx = -1;
}

void TIECustomMView::ClearEx(bool ClearImages, bool ResetCache) {
  StopLoading();
  DeselectWithoutUpdate(false);
  if (ClearImages && !IsVirtualList()) {
    for (int32_t i = ImageCount() - 1; i >= 0; --i) DeleteWithoutUpdate(i, true);
    fIEMBitmap->Clear();
    fLay.FilteredCount = 0;
    fSel.ShiftStartIdx = 0;
  }
  FreeOnDemandLoaders();
  if (ResetCache) {
    ClearThumbnailCaches();
    fCacheList.reset();
    CacheList();
  }
  UpdateEx(ResetCache, false);
  DoChanged(ClearImages);
}

void TIECustomMView::SetImageCacheUseDisk(bool Value) {
  if (Value == fIEMBitmap->ImageCacheUseDisk()) return;
  fIEMBitmap->SetImageCacheUseDisk(Value);
  Clear();
}
