// The thumbnail view's entries: insertion, deletion, storing pictures and handing them out.
#include <algorithm>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_loader.h"
#include "core/geometry.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "io/multi_params.h"
#include "layers/layer.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"
#include "view/vevozad_view.h"

namespace {

// TColor keeps red in its lowest byte: r 255, g 128, b 0 gives 0x0080FF.
TColor RGBToColor(const TRGB& c) {
  return static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16));
}

}  // namespace

bool TIECustomMView::IsVirtualList() const { return fIEMBitmap->IsVirtual(); }

void TIECustomMView::CheckNotVirtual() const {
  if (IsVirtualList()) throw EIEException("Unsupported operation for virtual multi-bitmap");
}

void TIECustomMView::AssignEx(TObject* Source, bool CopyParams) {
  CheckNotVirtual();
  // The cast is a second guard: a list of another class is refused with the same exception instead
  // of being used through a null pointer.
  auto* list = dynamic_cast<TIEMultiBitmap*>(fIEMBitmap);
  if (!list) throw EIEException("Unsupported operation for virtual multi-bitmap");
  list->Assign(Source, CopyParams);
  UpdateEx(true, false);
  DoChanged(true);
}

// ---- Insertion ----

void TIECustomMView::InsertImageEx(int32_t Idx, TIEMSelectMode SelectMode) {
  // The basic insertion the other overloads build on for a list that is not virtual. It makes an
  // empty entry, moves the indices held elsewhere, settles the selection and updates the view; the
  // picture, file name and texts are set by the callers afterwards.
  fAllDisplayed = false;
  SetPlaying(false);
  // A negative index inserts at the front and one past the end appends.
  const int32_t at = std::clamp(Idx, 0, ImageCount());
  fIEMBitmap->InsertImage(at);
  // The loader is told of the shift at once, so that it and the selection below follow the same
  // new numbering.
  fLoader->EntriesMoved(at, 1);
  // Entries after the new one move down by one.
  for (int32_t& s : fSel.MultiSelected)
    if (s >= at) ++s;
  // With an insertion at 2, the selected list 1, 2, 4 becomes 1, 3, 5. A SelectedImage of -1 stays
  // as it is, because at is never negative.
  if (fSel.SelectedImage >= at) ++fSel.SelectedImage;
  ++fLay.FilteredCount;
  // imsAuto selects the new entry just when nothing is selected, so an existing selection
  // survives.
  const bool select = SelectMode == imsAlways || (SelectMode == imsAuto && fSel.SelectedImage < 0);
  if (select) SelectWithoutUpdate(at, false);
  if (SelectMode != imsNever && Idx >= ImageCount()) fSel.ShiftStartIdx = fSel.SelectedImage;
  if (OnCreateImage) OnCreateImage(this, at);
  CallBitmapChangeEvents(iectGeneral);
  fCheckedCount = -1;
  UpdateEx(false, SelectMode != imsNever && fSel.AlwaysVisible);
}

void TIECustomMView::InsertImageEx(int32_t Idx, bool bSelectIt) {
  // False does not rule out a selection: with iemoLeaveOneSelected set, the new entry is still
  // selected if there is no other.
  if (bSelectIt) return InsertImageEx(Idx, imsAlways);
  InsertImageEx(Idx, fSel.Options.Contains(iemoLeaveOneSelected) ? imsAuto : imsNever);
}

int32_t TIECustomMView::InsertImageEx(int32_t Idx, const std::string& FileName, bool LoadOnDemand,
                                      TIEVevozAdMViewDefaultText DefaultTopText,
                                      TIEVevozAdMViewDefaultText DefaultInfoText,
                                      TIEVevozAdMViewDefaultText DefaultBottomText, bool bSelectIt, bool bIsFolder) {
  // An index past the end is brought down to the count, so the value returned is where the entry
  // really goes. A virtual list gets no entry, yet the index is still returned.
  const int32_t i = std::min(Idx, ImageCount());
  if (IsVirtualList()) return i;
  InsertImageEx(i, bSelectIt ? imsAlways : imsAuto);
  if (bIsFolder) Info(i)->SourceType = iestFolderIcon;
  SetImageFileName(i, FileName);
  // On demand, the entry just keeps its file name and a mark for later; otherwise the file is read
  // here, before the texts are set.
  if (LoadOnDemand)
    Info(i)->OnDemand = true;
  else
    SetImageFromFile(i, FileName, 0, 0);
  // The file name is turned into fixed text now, while the other kinds store what
  // DefaultTextToMacro gives for them. iedtNone leaves the text empty.
  auto text = [&](TIEVevozAdMViewDefaultText k) -> std::string {
    if (k == iedtNone) return {};
    if (k == iedtFilename) return GetPathDisplayName(FileName, false);
    return DefaultTextToMacro(k);
  };
  SetImageTopText(i, text(DefaultTopText));
  SetImageInfoText(i, text(DefaultInfoText));
  SetImageBottomText(i, text(DefaultBottomText));
  // The notification comes last, when the name, picture and texts are already in place.
  DoImageAdded(i);
  return i;
}

void TIECustomMView::InsertImage(int32_t Idx) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx);
  InsertImageEx(Idx, !fSel.Options.Contains(iemoDontSelectOnAdd));
  // The count has already grown here. Index 10 in a list of three inserts at 3, and min(10, 4 - 1)
  // finds that same entry.
  DoImageAdded(std::min(Idx, ImageCount() - 1));
}

void TIECustomMView::InsertImage(int32_t Idx, TIEBitmap* Bitmap) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx, Bitmap);
  InsertImageEx(Idx, !fSel.Options.Contains(iemoDontSelectOnAdd));
  const int32_t at = std::min(Idx, ImageCount() - 1);
  SetImage(at, Bitmap);
  DoImageAdded(at);
}

void TIECustomMView::InsertImage(int32_t Idx, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx, Width, Height, PixelFormat);
  TIEBitmap b(Width, Height, PixelFormat);
  b.Fill(0);
  InsertImage(Idx, &b);
}

void TIECustomMView::InsertImage(int32_t Idx, const std::string& FileName) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx, FileName);
  InsertImageEx(Idx, !fSel.Options.Contains(iemoDontSelectOnAdd));
  const int32_t at = std::min(Idx, ImageCount() - 1);
  // A name containing "::" is just recorded and not read here; the overload with a frame index
  // makes such names.
  if (FileName.find("::") == std::string::npos)
    SetImageFromFile(at, FileName, 0, 0);
  else
    SetImageFileName(at, FileName);
  DoImageAdded(at);
}

void TIECustomMView::InsertImage(int32_t Idx, TBitmap* Bitmap) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx, Bitmap);
  InsertImageEx(Idx, !fSel.Options.Contains(iemoDontSelectOnAdd));
  const int32_t at = std::min(Idx, ImageCount() - 1);
  SetImage(at, Bitmap);
  DoImageAdded(at);
}

void TIECustomMView::InsertImage(int32_t Idx, TStream* Stream, int32_t FileFormat) {
  if (IsVirtualList()) return fIEMBitmap->InsertImage(Idx, Stream, FileFormat);
  InsertImageEx(Idx, !fSel.Options.Contains(iemoDontSelectOnAdd));
  const int32_t at = std::min(Idx, ImageCount() - 1);
  SetImageFromStream(at, Stream, 0, FileFormat);
  DoImageAdded(at);
}

void TIECustomMView::InsertImage(int32_t Idx, const std::string& FileName, bool LoadOnDemand,
                                 TIEVevozAdMViewDefaultText DefaultTopText, TIEVevozAdMViewDefaultText DefaultInfoText,
                                 TIEVevozAdMViewDefaultText DefaultBottomText, bool bSelectIt) {
  InsertImageEx(Idx, FileName, LoadOnDemand, DefaultTopText, DefaultInfoText, DefaultBottomText, bSelectIt, false);
}

void TIECustomMView::InsertImage(int32_t Idx, const std::string& FileName, int32_t FrameIndex) {
  // Frame 2 of "scan.tif" is stored as "scan.tif::2".
  InsertImage(Idx, FileName + "::" + std::to_string(FrameIndex));
}

int32_t TIECustomMView::AppendImage() {
  // The count before the insertion is the index the new entry gets, so it is taken first and
  // returned.
  const int32_t at = ImageCount();
  InsertImage(at);
  return at;
}

int32_t TIECustomMView::AppendImage(TBitmap* Bitmap) {
  const int32_t at = ImageCount();
  InsertImage(at, Bitmap);
  return at;
}

int32_t TIECustomMView::AppendImage(TStream* Stream, int32_t FileFormat) {
  const int32_t at = ImageCount();
  InsertImage(at, Stream, FileFormat);
  return at;
}

int32_t TIECustomMView::AppendImage(const std::string& FileName, bool LoadOnDemand,
                                    TIEVevozAdMViewDefaultText DefaultTopText,
                                    TIEVevozAdMViewDefaultText DefaultInfoText,
                                    TIEVevozAdMViewDefaultText DefaultBottomText, bool bSelectIt) {
  return InsertImageEx(ImageCount(), FileName, LoadOnDemand, DefaultTopText, DefaultInfoText, DefaultBottomText,
                       bSelectIt, false);
}

int32_t TIECustomMView::AppendImage(TIEBitmap* Bitmap) {
  const int32_t at = ImageCount();
  // A null bitmap still adds an entry, one without a picture, so the returned index stays valid.
  if (Bitmap)
    InsertImage(at, Bitmap);
  else
    InsertImage(at);
  return at;
}

int32_t TIECustomMView::AppendImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  const int32_t at = ImageCount();
  InsertImage(at, Width, Height, PixelFormat);
  return at;
}

int32_t TIECustomMView::AppendImage(const std::string& FileName) {
  const int32_t at = ImageCount();
  InsertImage(at, FileName);
  return at;
}

int32_t TIECustomMView::AppendImage(const std::string& FileName, int32_t FrameIndex) {
  const int32_t at = ImageCount();
  InsertImage(at, FileName, FrameIndex);
  return at;
}

int32_t TIECustomMView::AppendSplit(TIEBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount) {
  // Cell sizes below 1 are refused because the loops advance by them and would never end.
  if (!SourceGrid || cellWidth < 1 || cellHeight < 1) return 0;
  int32_t made = 0;
  // Cells are taken row by row. A grid 100 wide with cells of 40 gives starts at 0, 40 and 80, and
  // the last rectangle still spans 40 columns. A maxCount of 0 or less means no limit.
  for (int32_t y = 0; y < SourceGrid->Height(); y += cellHeight)
    for (int32_t x = 0; x < SourceGrid->Width(); x += cellWidth) {
      if (maxCount > 0 && made >= maxCount) return made;
      SetImageRect(AppendImage(), SourceGrid, x, y, x + cellWidth - 1, y + cellHeight - 1);
      ++made;
    }
  return made;
}

// ---- Deletion ----

bool TIECustomMView::DeleteWithoutUpdate(int32_t idx, bool Bulk) {
  // Removes one entry and repairs the selection, but leaves UpdateEx and DoChanged to the caller.
  // Without Bulk the selection is dropped and a neighbour chosen; with Bulk the remaining selected
  // indices are just renumbered. False means nothing was removed.
  SetPlaying(false);
  if (idx < 0 || idx >= ImageCount() || IsVirtualList()) return false;
  // Read before the deselection below, because the choice of the next entry depends on it.
  const int32_t old = fSel.SelectedImage;
  if (!Bulk) DeselectWithoutUpdate(false);
  // The handler runs while the entry still exists, so idx is still its index.
  if (OnDestroyImage) OnDestroyImage(this, idx);
  // The display bitmap goes with its entry: the cache list would keep it otherwise.
  ClearImageCache(idx);
  fIEMBitmap->DeleteImage(idx);
  fLoader->EntriesMoved(idx, -1);
  --fLay.FilteredCount;
  if (Bulk) {
    // Erasing has to come before the renumbering: otherwise a selected idx + 1 would become idx
    // and be erased too. Deleting 3 from 1, 3, 5 leaves 1, 4.
    std::erase(fSel.MultiSelected, idx);
    for (int32_t& s : fSel.MultiSelected)
      if (s > idx) --s;
    if (fSel.SelectedImage == idx) fSel.SelectedImage = -1;
    else if (fSel.SelectedImage > idx) --fSel.SelectedImage;
  } else if (old >= 0 && ImageCount() > 0) {
    // Deleting the selected entry selects the one that takes its place, or the new last one: of
    // five entries, deleting 4 selects 3. Deleting an entry before the selected one shifts the
    // index down, so the same picture stays selected.
    int32_t next = old;
    if (idx == old && idx >= ImageCount()) next = ImageCount() - 1;
    else if (idx < old) next = old - 1;
    SelectWithoutUpdate(next, false);
  }
  CallBitmapChangeEvents(iectGeneral);
  fCheckedCount = -1;
  return true;
}

void TIECustomMView::DeleteImage(int32_t idx) {
  if (IsVirtualList())
    fIEMBitmap->DeleteImage(idx);
  else if (DeleteWithoutUpdate(idx, false))
    UpdateEx(false, fSel.AlwaysVisible);  // the layout moves the entries after it up
  DoChanged(true);
}

void TIECustomMView::DeleteSelectedImages() {
  if (IsVirtualList()) return;
  // In single mode the entry on show is deleted, whatever the selection holds.
  if (fLay.DisplayMode == mdSingle) {
    DeleteWithoutUpdate(fFrame, false);
  } else if (fSel.EnableMultiSelect) {
    // A copy is needed because the deletions change fSel.MultiSelected while the loop runs.
    std::vector<int32_t> list = fSel.MultiSelected;
    std::sort(list.begin(), list.end());
    // Going from the highest index down keeps the remaining ones right. For 1 and 3, deleting 1
    // first would make 3 point at what used to be 4.
    for (auto it = list.rbegin(); it != list.rend(); ++it) DeleteWithoutUpdate(*it, false);
  } else {
    DeleteWithoutUpdate(fSel.SelectedImage, false);
  }
  UpdateEx(false, fSel.AlwaysVisible);
  DoChanged(true);
}

void TIECustomMView::DeleteAllImages() {
  if (IsVirtualList()) return;
  SetPlaying(false);
  DeselectWithoutUpdate(false);
  // The bulk form avoids choosing and announcing a new selected neighbour for each entry that
  // goes. Counting down means the entries left to delete keep their indices.
  for (int32_t i = ImageCount() - 1; i >= 0; --i) DeleteWithoutUpdate(i, true);
  fSel.ShiftStartIdx = 0;
  DoChanged(true);
}

// ---- Storing pictures ----

TIECustomMView::TIEMStoreShape TIECustomMView::StoreShape() {
  // Takes a snapshot of the settings that decide how a picture is reduced. MakeStoredThumbnailAs
  // works from it alone and does not read the view's current settings. For store types other than
  // ietThumb just the Thumb flag matters.
  TIEMStoreShape s;
  s.Thumb = fStoreType == ietThumb;
  if (!s.Thumb) return s;
  const TPoint area = ThumbSizeInfo(itsImage, true);
  s.AreaW = area.X;
  s.AreaH = area.Y;
  s.Stretch = fThumbnailOptionsEx.Contains(ietxStretchSmallImages);
  s.Clipping = fLook.ThumbnailClipping;
  s.Filter = fThumbnailResampleFilter;
  return s;
}

std::unique_ptr<TIEBitmap> TIECustomMView::MakeStoredThumbnail(TIEBitmap* Src) {
  return MakeStoredThumbnailAs(Src, StoreShape());
}

// Returns a reduced picture, or null when Src should be stored as it is: no thumbnail wanted, no
// source, an empty size, or a picture that already fits.
std::unique_ptr<TIEBitmap> TIECustomMView::MakeStoredThumbnailAs(TIEBitmap* Src, const TIEMStoreShape& Shape) {
  if (!Shape.Thumb || !Src) return nullptr;
  const TPoint area{Shape.AreaW, Shape.AreaH};
  const bool stretch = Shape.Stretch;
  const TResampleFilter filter = Shape.Filter;
  const int32_t sw = Src->Width(), sh = Src->Height();
  if (!stretch && sw <= area.X && sh <= area.Y) return nullptr;
  int32_t w = area.X, h = area.Y;
  if (sw > 0 && sh > 0) {
    int32_t vw = 0, vh = 0;
    IECalcClippedFitSize(sw, sh, area.X, area.Y, Shape.Clipping, w, h, vw, vh);
  }
  // With stretching any change of size counts; without it, only a reduction does, so small
  // pictures are not enlarged.
  const bool needed = stretch ? (w != sw || h != sh) : (sw > w || sh > h);
  if (!needed || sw < 1 || sh < 1 || w < 1 || h < 1) return nullptr;
  auto r = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  const bool alpha = Src->HasAlphaChannel();
  // The caller's picture is never changed: greying transparent pixels and converting the format
  // work on a copy.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* from = Src;
  // Makes the copy at most once and points from at it, so both steps below may ask for it.
  auto ownCopy = [&] {
    if (!copy) {
      copy = std::make_unique<TIEBitmap>(Src);
      from = copy.get();
    }
  };
  // The loop writes TRGB pixels, so it is limited to 24-bit pictures.
  if (alpha && Src->PixelFormat() == ie24RGB) {
    // Fully transparent pixels would bleed their (often black) colour into the reduction.
    ownCopy();
    TIEBitmap* a = from->AlphaChannel();
    for (int32_t y = 0; y < sh; ++y) {
      const auto* arow = static_cast<const uint8_t*>(a->GetScanLine(y));
      auto* row = static_cast<TRGB*>(from->GetScanLine(y));
      for (int32_t x = 0; x < sw; ++x)
        if (arow[x] == 0) row[x] = TRGB{128, 128, 128};
    }
  }
  // Pictures of 1 bit have their own reducer, which takes no filter, so the chosen one has no
  // effect on them.
  if (Src->PixelFormat() == ie1g) {
    _IEFastLinear1bit(from, r.get(), nullptr, nullptr);
  } else {
    // The filtering resampler is given 24-bit pixels only, so other formats are converted first.
    // Without a filter the format can stay.
    if (from->PixelFormat() != ie24RGB && filter != rfNone) {
      ownCopy();
      from->SetPixelFormat(ie24RGB);
    }
    if (filter == rfNone || from->PixelFormat() != ie24RGB) {
      // Nearest-pixel scaling copies pixels unchanged, so the result, made as 24-bit above, is
      // allocated again in the source's format.
      r->Allocate(w, h, from->PixelFormat());
      _IENearestStretch(from, r.get(), nullptr, nullptr);
    } else {
      _IEResampleEngine(from, r.get(), nullptr, filter, nullptr, nullptr, nullptr);
    }
  }
  if (alpha) {
    // The alpha channel is smoothed even when the colours are not: rfNone is replaced by
    // rfFastLinear here.
    const TResampleFilter f = filter == rfNone ? rfFastLinear : filter;
    _IEResampleGray8(Src->AlphaChannel(), r->AlphaChannel(), f, nullptr);
    r->AlphaChannel()->SetFull(Src->AlphaChannel()->Full());
  }
  return r;
}

void TIECustomMView::SetIEBitmapEx(int32_t idx, TIEBaseBitmap* srcImage, TIOParams* Params, bool ParamsOnly,
                                   bool CallOnImageLoaded) {
  TIEImageInfo* info = Info(idx);
  // A null source is refused even with ParamsOnly, as is an index without an entry.
  if (!srcImage || !info || IsVirtualList()) return;
  if (Params) {
    if (TIOParams* own = fIEMBitmap->GetParams(idx)) own->Assign(Params);
    if (Params->FileType() == 2) info->Background = RGBToColor(Params->GIF_Background());
    if (Params->FileType() == 8) info->Background = RGBToColor(Params->PNG_Background());
  }
  if (!ParamsOnly) {
    TIEVirtualImageList* store = fIEMBitmap->ImageList();
    // The old picture is released and the pointer cleared before the new one is added. The cached
    // display bitmap goes as well, since it was made from the old picture.
    if (info->image) store->Delete(info->image);
    info->image = nullptr;
    ClearImageCache(idx);
    auto* src = dynamic_cast<TIEBitmap*>(srcImage);
    // Only a TIEBitmap can be reduced. For other sources, or when no reduction is needed, the
    // source itself is given to the store.
    std::unique_ptr<TIEBitmap> reduced = src ? MakeStoredThumbnail(src) : nullptr;
    info->image = reduced ? store->AddIEBitmap(reduced.get()) : store->AddIEBitmapNoMap(srcImage);
  }
  // The original size describes the picture before the reduction. LoadForGetter compares it with
  // the stored size to find out whether the full picture must be loaded again. Params take
  // precedence over the source's own size.
  if (Params) {
    info->ImageOriginalWidth = Params->OriginalWidth();
    info->ImageOriginalHeight = Params->OriginalHeight();
  } else if (!ParamsOnly) {
    info->ImageOriginalWidth = srcImage->Width();
    info->ImageOriginalHeight = srcImage->Height();
  }
  if (idx == fSel.SelectedImage) {
    // A load finishing on another thread tells the listeners on the GUI thread.
    if (IEIsGUIThread())
      CallBitmapChangeEvents(iectGeneral);
    else
      IEQueueCall(this, [this] { CallBitmapChangeEvents(iectGeneral); });
  }
  if (CallOnImageLoaded && OnImageLoaded) OnImageLoaded(this, idx);
}

void TIECustomMView::SetImage(int32_t idx, TIEBaseBitmap* srcImage) {
  if (IsVirtualList()) return fIEMBitmap->SetImage(idx, srcImage);
  if (!srcImage) return;
  SetIEBitmapEx(idx, srcImage, nullptr, false, false);
  UpdateEx(false, false);
}

// Stores the picture without updating the view; SetImage for a TBitmap calls this and then
// UpdateEx.
void TIECustomMView::SetImageEx(int32_t idx, TBitmap* srcImage) {
  if (IsVirtualList()) return fIEMBitmap->SetImage(idx, srcImage);
  if (!srcImage) return;
  TIEBitmap tmp;
  // A device-dependent bitmap has no rows that can be read directly, so it is copied; the other
  // formats are wrapped.
  if (srcImage->PixelFormat() == pfDevice)
    tmp.CopyFromTBitmap(srcImage);
  else
    tmp.EncapsulateTBitmap(srcImage, false);
  SetIEBitmapEx(idx, &tmp, nullptr, false, false);
}

void TIECustomMView::SetImage(int32_t idx, TBitmap* srcImage) {
  SetImageEx(idx, srcImage);
  ClearImageCache(idx);
  UpdateEx(false, false);
}

void TIECustomMView::SetImage(int32_t idx, int32_t width, int32_t height, TIEPixelFormat PixelFormat) {
  TIEBitmap b(width, height, PixelFormat);
  SetImage(idx, &b);
}

void TIECustomMView::SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TIEImageInfo* info = Info(idx);
  if (!srcImage || !info || IsVirtualList()) return;
  // Both ends are kept inside the source; a rectangle that ends up empty stores nothing.
  const int32_t mx = srcImage->Width() - 1, my = srcImage->Height() - 1;
  // The inner std::max keeps the upper bound at 0 or more, because std::clamp is undefined when
  // its bounds are reversed. An empty source then gives x2 = -1 and is turned away below.
  x1 = std::clamp(x1, 0, std::max(mx, 0));
  y1 = std::clamp(y1, 0, std::max(my, 0));
  x2 = std::min(x2, mx);
  y2 = std::min(y2, my);
  if (x2 < x1 || y2 < y1) return;
  TIEVirtualImageList* store = fIEMBitmap->ImageList();
  if (info->image) store->Delete(info->image);
  ClearImageCache(idx);
  // The ends are inclusive, hence the + 1: columns 10 to 19 are ten wide.
  info->image = store->AddBitmapRect(srcImage, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
  info->ImageOriginalWidth = srcImage->Width();
  info->ImageOriginalHeight = srcImage->Height();
  if (idx == fSel.SelectedImage) CallBitmapChangeEvents(iectGeneral);
  UpdateEx(false, false);
}

void TIECustomMView::SetImageRect(int32_t idx, TIEBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2) {
  if (!srcImage || x2 < x1 || y2 < y1) return;
  // The temporary bitmap has the size of the rectangle, so that is the original size recorded for
  // the entry, not the size of srcImage.
  TIEBitmap tmp(x2 - x1 + 1, y2 - y1 + 1, srcImage->PixelFormat());
  srcImage->CopyRectTo(&tmp, x1, y1, 0, 0, tmp.Width(), tmp.Height(), true);
  if (tmp.HasAlphaChannel()) tmp.SyncFull();
  SetImage(idx, &tmp);
}

// ---- Handing pictures out ----

bool TIECustomMView::LoadForGetter(int32_t idx, bool FullResolution, bool FullStore) {
  // Makes sure the entry has a picture before a getter hands it out, and returns whether it has
  // one in the end. It loads when there is none, or when the full resolution is wanted and the
  // stored picture is a reduced one.
  TIEImageInfo* info = Info(idx);
  if (!info) return false;
  const bool reduced = fStoreType == ietThumb || fStoreType == ietFastThumb;
  bool load = !info->image;
  if (!load && FullResolution && reduced)
    load = GetImageWidth(idx) < GetImageOriginalWidth(idx) || GetImageHeight(idx) < GetImageOriginalHeight(idx);
  if (load) {
    // The full picture is stored only for the caller that asks to keep it.
    const TIEStoreType saved = fStoreType;
    // With ietNormal in force, StoreShape asks for no thumbnail, so the loaded picture is stored
    // at full size.
    if (FullStore && FullResolution && fStoreType == ietThumb) fStoreType = ietNormal;
    try {
      ObtainImageNow(idx, FullResolution, false);
    } catch (...) {
      // The store type is put back on failure too; otherwise later pictures would be stored at
      // full size.
      fStoreType = saved;
      throw;
    }
    fStoreType = saved;
  }
  // The entry is looked up again, since the load may have replaced its picture.
  return Info(idx)->image != nullptr;
}

void TIECustomMView::CopyToIEBitmap(int32_t idx, TIEBitmap* bmp, bool FullResolution) {
  if (IsVirtualList()) return fIEMBitmap->CopyToIEBitmap(idx, bmp);
  // An index without an entry throws here, while GetBitmap and GetTIEBitmap answer it with null.
  if (!Info(idx)) throw EIEException("Index out of bounds (" + std::to_string(idx) + ")");
  if (LoadForGetter(idx, FullResolution, false) && bmp) fIEMBitmap->ImageList()->CopyToIEBitmap(Info(idx)->image, bmp);
}

TBitmap* TIECustomMView::GetBitmap(int32_t idx, bool FullResolution) {
  if (IsVirtualList()) return fIEMBitmap->GetBitmap(idx);
  if (!LoadForGetter(idx, FullResolution, false)) return nullptr;
  TIEBitmap* b = fIEMBitmap->ImageList()->GetBitmap(Info(idx)->image);
  return b ? b->VclBitmap() : nullptr;
}

TIEBitmap* TIECustomMView::GetTIEBitmap(int32_t idx, bool FullResolution) {
  if (IsVirtualList()) return fIEMBitmap->GetTIEBitmap(idx);
  // Unlike GetBitmap, this asks for the full picture to be kept in the store, as the bitmap
  // returned is the stored one.
  if (!LoadForGetter(idx, FullResolution, true)) return nullptr;
  return fIEMBitmap->ImageList()->GetBitmap(Info(idx)->image);
}

void TIECustomMView::ReleaseBitmap(int32_t idx, bool saveChanges) {
  fIEMBitmap->ReleaseBitmap(idx, saveChanges);
  // Saved changes make the cached display bitmap stale, so it is dropped and made again from the
  // new pixels.
  if (saveChanges) ClearImageCache(idx);
}

// ---- Layers ----

namespace {

// What an unnamed layer is called in the list.
std::string LayerCaption(TIELayer* Layer, int32_t L) {
  // The order decides: a given name wins, then position 0 is the background even if it is a mask,
  // then a mask shows its kind. An unnamed plain layer at 2 becomes "Layer 3".
  if (!Layer->Name().empty()) return Layer->Name();
  if (L == 0) return "Background";
  if (Layer->IsMask()) return Layer->KindStr();
  return "Layer " + std::to_string(L + 1);
}

}  // namespace

void TIECustomMView::AssignLayers(TVevozAdView* Source, bool HighlightSel, bool DoClear, TIEMTextPos TextPos,
                                  bool Reversed) {
  if (!Source) return;
  const int32_t count = Source->LayersCount();
  const bool whole = Source->LayersCaching() == -1 || Source->LayersCaching() > count;
  // Reversal maps both ways with the same formula: of four layers, 0 becomes 3 and 3 becomes 0.
  // The selection code below therefore uses it to turn a layer number into a list position as
  // well.
  auto layerToIndex = [&](int32_t i) { return Reversed ? count - 1 - i : i; };
  LockUpdate();
  // The destructor releases the lock on each way out, including an exception while a layer is
  // copied.
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockUpdate(); }
  } unlock{this};
  if (DoClear) {
    DeleteAllImages();
    ClearThumbnailCaches();
  }
  // Without DoClear the entries already there stay in front, so the layers' positions are counted
  // from here.
  const int32_t base = ImageCount();
  const TPoint area = ThumbSizeInfo(itsImage, true);
  std::unique_ptr<TIEBitmap> tmp = std::make_unique<TIEBitmap>();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t L = layerToIndex(i);
    TIELayer* layer = Source->GetLayer(L);
    TIEBitmap* own = layer->GetBitmap();
    // When the source does not keep all its layers cached and thumbnails are stored anyway, the
    // layer is drawn no larger than the thumbnail area.
    if (!whole && fStoreType != ietNormal)
      layer->CopyToBitmap(tmp, area.X, area.Y, true, true);
    else if (own)
      tmp->Assign(own);
    else
      layer->CopyToBitmap(tmp, -1, -1, true, true);
    const int32_t idx = AppendImage(tmp.get());
    const std::string caption = LayerCaption(layer, L);
    if (TextPos == iemtpTop) SetImageTopText(idx, caption);
    else if (TextPos == iemtpBottom) SetImageBottomText(idx, caption);
    else SetImageInfoText(idx, caption);
  }
  if (HighlightSel && count > 0) {
    DeselectWithoutUpdate(false);
    // Every selected layer joins the list; the current one comes last and stays selected.
    const bool multi = fSel.MultiSelecting, inclusive = fSel.SelectInclusive;
    // Both flags are on just for these calls, so that one selection adds to the last instead of
    // replacing it; the user's settings are put back afterwards.
    fSel.MultiSelecting = fSel.SelectInclusive = true;
    for (int32_t i = 0; i < count; ++i)
      if (Source->GetLayer(layerToIndex(i))->Selected()) SelectWithoutUpdate(base + i, false);
    SelectWithoutUpdate(base + layerToIndex(Source->LayersCurrent()), false);
    fSel.MultiSelecting = multi;
    fSel.SelectInclusive = inclusive;
  }
}
