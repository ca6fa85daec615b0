// Operations on the set of entries: moving them, removing blank pages and duplicates, a morphing
// sequence between two images, stepping through the shown entries and finding entries and cached
// thumbnails.
#include <cmath>

#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "processing/join_morph.h"
#include "vector/vect_view.h"
#include "view/vevozad_view.h"

namespace {

// Scans from the end and skips entries the filter hides. Gives -1 for an empty list or when every
// entry is filtered out, so callers must test the result before selecting it.
int32_t LastShown(const TIECustomMView& V) {
  for (int32_t i = V.ImageCount() - 1; i >= 0; --i)
    if (!V.GetImageFiltered(i)) return i;
  return -1;
}

}  // namespace

void TIECustomMView::MoveImage(int32_t idx, int32_t destination) {
  CheckNotVirtual();
  if (idx < 0 || idx >= ImageCount() || destination < 0 || destination == idx) return;
  auto* list = dynamic_cast<TIEMultiBitmap*>(fIEMBitmap);
  if (!list) throw EIEException("Unsupported operation for virtual multi-bitmap");
  // Read before the move because the single-selection branch below clears the selection and then
  // needs the old index.
  const int32_t selected = fSel.SelectedImage;
  std::vector<int32_t> moved;
  moved.reserve(fSel.MultiSelected.size());
  for (int32_t v : fSel.MultiSelected) {
    if (v == idx) {
      moved.push_back(destination);
      continue;
    }
    // Follows the list's own step: taking idx out shifts later entries down one, and putting it
    // back at destination shifts entries from there on up one. Moving 1 to 3 turns a selected 2
    // into 1, while a selected 4 goes to 3 and back to 4.
    if (v > idx) --v;
    if (destination <= v) ++v;
    moved.push_back(v);
  }
  // Jobs and requests name entries by index: none may be under way while entries move.
  StopLoading();
  list->MoveImage(idx, destination);
  CallBitmapChangeEvents(iectGeneral);
  if (fSel.EnableMultiSelect && !moved.empty()) {
    // The selection follows the images.
    fSel.MultiSelected = moved;
    fSel.SelectedImage = moved.front();
  } else {
    // A single selection stays at its position.
    DeselectWithoutUpdate(false);
    if (selected >= 0) SelectWithoutUpdate(selected, false);
  }
  UpdateEx(false, false);
  DoChanged(true);
}

// Works out the final order on plain indexes first, then replays it on the list as single moves,
// and last maps the selection through the same order. With multi-selection off it is just a
// MoveImage of the selected entry.
void TIECustomMView::MoveSelectedImagesTo(int32_t beforeImage, bool UseDisplayOrder) {
  if (beforeImage < 0 || beforeImage > ImageCount() || IsVirtualList()) return;
  if (!fSel.EnableMultiSelect) {
    MoveImage(fSel.SelectedImage, beforeImage);
    return;
  }
  auto* list = dynamic_cast<TIEMultiBitmap*>(fIEMBitmap);
  if (!list) return;
  std::vector<int32_t> group = fSel.MultiSelected;
  // Sorted, the group lands in list order; otherwise it lands in the order in which
  // fSel.MultiSelected holds it.
  if (UseDisplayOrder) std::sort(group.begin(), group.end());
  if (group.empty() && fSel.SelectedImage >= 0) group.push_back(fSel.SelectedImage);
  if (group.empty()) return;
  // The new order: each selected entry leaves a placeholder where it stood and goes in front of
  // the entry at beforeImage, after those moved before it; then the placeholders go.
  constexpr int32_t kPlaceholder = -1;
  std::vector<int32_t> order(static_cast<size_t>(ImageCount()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
  int32_t done = 0;
  // With five entries, group {1, 3} and beforeImage 4, the order grows to 0 _ 2 _ 1 3 4 (_ is a
  // placeholder) and ends as 0 2 1 3 4. The placeholders keep every slot before the target in
  // place, so beforeImage + done stays the right insertion point however many group members stood
  // in front of it.
  for (int32_t entry : group) {
    auto at = std::find(order.begin(), order.end(), entry);
    if (at == order.end()) continue;
    *at = kPlaceholder;
    const size_t to = std::min(order.size(), size_t(beforeImage + done));
    order.insert(order.begin() + std::ptrdiff_t(to), entry);
    ++done;
  }
  order.erase(std::remove(order.begin(), order.end(), kPlaceholder), order.end());
  StopLoading();
  {
    // current[k]: the original index of the entry now at k.
    std::vector<int32_t> current(order.size());
    for (size_t i = 0; i < current.size(); ++i) current[i] = int32_t(i);
    // Positions below k are already final, so the search starts at k and an entry is only ever
    // pulled forward. For 0 2 1 3 4 a single move, from 2 to 1, is enough.
    for (size_t k = 0; k < order.size(); ++k) {
      const auto at = std::find(current.begin() + std::ptrdiff_t(k), current.end(), order[k]);
      const int32_t from = int32_t(at - current.begin());
      if (from == int32_t(k)) continue;
      list->MoveImage(from, int32_t(k));
      // Mirrors the list move just made; without it the next search would give positions the list
      // no longer has.
      current.erase(at);
      current.insert(current.begin() + std::ptrdiff_t(k), order[k]);
    }
  }
  // Slots of order are new positions and its values are original indexes, so finding the value
  // gives the new place. In the example above, original 1 is now at 2.
  auto newPosition = [&](int32_t original) {
    return int32_t(std::find(order.begin(), order.end(), original) - order.begin());
  };
  if (!fSel.MultiSelected.empty()) {
    // Must run before any code reads the selection again, since these indexes still refer to the
    // old order.
    for (int32_t& v : fSel.MultiSelected) v = newPosition(v);
    if (UseDisplayOrder) std::sort(fSel.MultiSelected.begin(), fSel.MultiSelected.end());
    fSel.SelectedImage = fSel.MultiSelected.front();
  } else {
    fSel.SelectedImage = newPosition(group.front());
  }
  CallBitmapChangeEvents(iectGeneral);
  UpdateEx(false, false);
  DoChanged(true);
}

// Shared frame for bulk removals: Remove does the deleting and returns how many entries went, and
// this method stops the loader first and repairs the selection afterwards. With a count of 0 the
// selection is left alone and no update or change is reported.
int32_t TIECustomMView::RemoveEntriesBy(const std::function<int32_t(TIEMultiBitmap*)>& Remove) {
  CheckNotVirtual();
  auto* list = dynamic_cast<TIEMultiBitmap*>(fIEMBitmap);
  if (!list) throw EIEException("Unsupported operation for virtual multi-bitmap");
  int32_t removed = 0;
  LockPaint();
  // The paint lock is released by hand, so an exception from the loader or from Remove must
  // release it here before going on to the caller.
  try {
    StopLoading();
    removed = Remove(list);
  } catch (...) {
    UnlockPaint();
    throw;
  }
  if (removed > 0) {
    // Which entries went is not known: a multi-selection keeps only indexes still in the list.
    std::erase_if(fSel.MultiSelected, [this](int32_t v) { return v >= ImageCount(); });
    // ImageCount() is already the reduced count here. A selected index that is still in range is
    // kept, even though another image may now stand there; one past the end falls back to the last
    // shown entry, or to no selection if none is shown.
    if (fSel.SelectedImage >= ImageCount()) {
      const int32_t last = LastShown(*this);
      DeselectWithoutUpdate(false);
      if (last >= 0) SelectWithoutUpdate(last, false);
    }
  }
  UnlockPaint();
  if (removed > 0) {
    UpdateEx(true, false);
    DoChanged(true);
  }
  return removed;
}

int32_t TIECustomMView::RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight) {
  return RemoveEntriesBy([&](TIEMultiBitmap* L) { return L->RemoveBlankPages(Tolerance, Complete, LeftToRight); });
}

int32_t TIECustomMView::RemoveDuplicates() {
  return RemoveEntriesBy([](TIEMultiBitmap* L) { return L->RemoveDuplicates(); });
}

void TIECustomMView::CreateMorphingSequence(TVevozAdView* Source, TVevozAdView* Target, int32_t FramesCount) {
  // The exact same dynamic type is required, which is what makes the static_cast of Target below
  // valid once Source has proved to be a TVevozAdVect.
  if (!Source || !Target || typeid(*Source) != typeid(*Target) || IsVirtualList()) return;
  TIEBitmap* src = Source->IEBitmap();
  TIEBitmap* dst = Target->IEBitmap();
  if (!src || !dst || src->Width() == 0 || dst->Width() == 0) return;
  if (src->PixelFormat() != ie24RGB || dst->PixelFormat() != ie24RGB) return;
  // The pairs of rectangles: the vector objects' of two vector views, else the layers' above the
  // background.
  std::vector<TRect> srcRects, dstRects;
  if (auto* srcVect = dynamic_cast<TVevozAdVect*>(Source)) {
    auto* dstVect = static_cast<TVevozAdVect*>(Target);
    // Objects are paired purely by index, so both views need the same number of them, in matching
    // order.
    const int32_t n = srcVect->ObjectsCount();
    if (n == 0 || n != dstVect->ObjectsCount()) return;
    for (int32_t i = 0; i < n; ++i) {
      srcRects.push_back(srcVect->GetObjRect(srcVect->GetObjFromIndex(i)));
      dstRects.push_back(dstVect->GetObjRect(dstVect->GetObjFromIndex(i)));
    }
  } else {
    const int32_t n = Source->LayersCount();
    // Layer 0 is the background, so at least two layers are needed to get one pair of rectangles.
    if (n < 2 || n != Target->LayersCount()) return;
    for (int32_t i = 1; i < n; ++i) {
      srcRects.push_back(Source->GetLayer(i)->LayerRect());
      dstRects.push_back(Target->GetLayer(i)->LayerRect());
    }
  }
  std::vector<std::unique_ptr<TIEBitmap>> forward, backward;
  {
    // The engine runs on copies, once from source to target and once with images and rectangles
    // swapped. Both runs finish before the first entry is appended, so an exception in them leaves
    // the list as it was.
    TIEBitmap a;
    a.Assign(src);
    _IEMorphEngine(&a, srcRects, dstRects, FramesCount, forward);
    TIEBitmap b;
    b.Assign(dst);
    _IEMorphEngine(&b, dstRects, srcRects, FramesCount, backward);
  }
  // One lock spans all the appends, and the destructor releases it even if one of them throws.
  // DoSelectionChanged below still runs under the lock, as the release comes at the closing brace.
  LockUpdate();
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockUpdate(); }
  } unlock{this};
  AppendImage(src);
  const size_t frames = std::min(forward.size(), backward.size());
  for (size_t i = 0; i < frames; ++i) {
    TIEBitmap scratch;
    scratch.Assign(forward[i].get());
    auto proc = TVevozAdProc::CreateFromBitmap(&scratch);
    // Falls in equal steps from 100 and never reaches 0: four frames give 100, 75, 50 and 25, and
    // three give 100, 66 and 33 because of the truncation.
    const int32_t percent = int32_t(std::trunc(double(frames - i) / double(frames) * 100.0));
    // The backward run starts at the target, so it is read from its end to pair frames at the same
    // stage: of four, forward 0 goes with backward 3.
    proc->Merge(backward[frames - 1 - i].get(), percent);
    AppendImage(&scratch);
  }
  AppendImage(dst);
  DoSelectionChanged();
}

int32_t TIECustomMView::Seek(TIEIOSeekDestination Destination) {
  if (ImageCount() == 0) return -1;
  const int32_t current = fLay.DisplayMode == mdSingle ? fFrame : fSel.SelectedImage;
  auto shown = [this](int32_t i) { return i >= 0 && i < ImageCount() && !GetImageFiltered(i); };
  // Stays at the current entry when no shown entry lies in the requested direction, so stepping
  // past either end doesn't wrap.
  int32_t target = current;
  switch (Destination) {
  case ieioSeekFirst:
    for (int32_t i = 0; i < ImageCount(); ++i)
      if (shown(i)) {
        target = i;
        break;
      }
    break;
  case ieioSeekLast:
    if (const int32_t last = LastShown(*this); last >= 0) target = last;
    break;
  case ieioSeekPrior:
    for (int32_t i = current - 1; i >= 0; --i)
      if (shown(i)) {
        target = i;
        break;
      }
    break;
  case ieioSeekNext:
    // With nothing selected, current is -1 and the search starts at entry 0; the prior case finds
    // nothing then, and the method returns -1.
    for (int32_t i = current + 1; i < ImageCount(); ++i)
      if (shown(i)) {
        target = i;
        break;
      }
    break;
  }
  if (target < 0) return -1;
  if (fLay.DisplayMode == mdSingle) {
    SetVisibleFrame(target);
    return target;
  }
  // Seeking to the entry already selected still counts as a change when several are selected,
  // because the selection must shrink to that one.
  if (target != fSel.SelectedImage || fSel.MultiSelected.size() > 1) {
    DeselectWithoutUpdate(false);
    SelectWithoutUpdate(target, false);
    DoImageSelect(target);
    UpdateEx(false, false);
    DoSelectionChanged();
  }
  EnsureSelectedVisible();
  return target;
}

// Scrolls by the least amount that brings the selected cell into view. It does nothing while
// painting or updates are locked, so callers holding a lock get no scrolling from it.
void TIECustomMView::EnsureSelectedVisible() {
  if (fLockPaint > 0 || fLockUpdate > 0) return;
  if (fSel.SelectedImage >= ImageCount()) {
    const int32_t last = LastShown(*this);
    DeselectWithoutUpdate(false);
    if (last >= 0) SelectWithoutUpdate(last, false);
  }
  if (!HasParent() || fSel.SelectedImage < 0) return;
  const TPoint cell = ThumbSizeInfo(itsCell);
  int32_t x = fLay.ViewX, y = fLay.ViewY;
  // The first column or row snaps the view to 0. Otherwise a cell at 500, 120 wide, in a 400 wide
  // client with origin 0 moves the origin to 500 + 120 - 400 = 220. For a cell larger than the
  // client the second test wins, so its far edge is the one shown.
  auto axis = [](int32_t& origin, int32_t first, int32_t edge, int32_t size, int32_t client) {
    if (first) {
      origin = 0;
      return;
    }
    if (edge < origin) origin = edge;
    if (edge + size > origin + client) origin = edge + size - client;
  };
  axis(x, GetImageCol(fSel.SelectedImage) == 0, GetImageX(fSel.SelectedImage), cell.X, ClientWidth());
  axis(y, GetImageRow(fSel.SelectedImage) == 0, GetImageY(fSel.SelectedImage), cell.Y, ClientHeight());
  if (x != fLay.ViewX || y != fLay.ViewY) SetViewXY(x, y);
}

void TIECustomMView::CopySelection(TIECustomMView* SourceMView) {
  // Selection is copied index by index, which makes sense only between lists of equal length.
  if (!SourceMView || SourceMView->ImageCount() != ImageCount() || !fSel.EnableMultiSelect) return;
  DeselectWithoutUpdate(false);
  for (int32_t i = 0; i < SourceMView->ImageCount(); ++i)
    if (SourceMView->IsSelected(i)) SelectWithoutUpdate(i, true);
  UpdateEx(false, false);
  DoSelectionChanged();
}

void TIECustomMView::DisplayImageAt(int32_t idx, int32_t x, int32_t y) {
  if (idx < 0 || idx >= ImageCount() || GetImageFiltered(idx)) return;
  SetViewXY(GetImageX(idx) + x, GetImageY(idx) + y);
}

void TIECustomMView::SetAllText(TIEVevozAdMViewDefaultText TopText, TIEVevozAdMViewDefaultText InfoText,
                                TIEVevozAdMViewDefaultText BottomText) {
  if (ImageCount() == 0) return;
  LockUpdate();
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockUpdate(); }
  } unlock{this};
  for (int32_t i = 0; i < ImageCount(); ++i) {
    SetImageTopText(i, DefaultTextToMacro(TopText));
    SetImageInfoText(i, DefaultTextToMacro(InfoText));
    SetImageBottomText(i, DefaultTextToMacro(BottomText));
  }
  // A text set to none gives up its row height; other choices leave the height as it is. An empty
  // list returns before this point, so its heights don't change.
  if (TopText == iedtNone) fTopTextHeight = 0;
  if (InfoText == iedtNone) fInfoTextHeight = 0;
  if (BottomText == iedtNone) fBottomTextHeight = 0;
}

// Linear search in which the first match wins, so later entries with the same file name are never
// found.
int32_t TIECustomMView::FilenameToIndex(const std::string& sFilename) const {
  if (sFilename.empty()) return -1;
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (CompareText(GetImageFileName(i), sFilename) == 0) return i;
  return -1;
}

void* TIECustomMView::FindImageInCache(int32_t idx, const std::string& sFilename) {
  if (idx < 0 || sFilename.empty() || fImageCacheReusage == iecrNone) return nullptr;
  // Strict reuse ties the key to the position, as in "a.jpg/3", so the same file at another index
  // misses. Otherwise the name alone is the key and the index plays no part beyond the check for
  // negatives.
  const std::string key = fImageCacheReusage == iecrStrict ? sFilename + "/" + std::to_string(idx) : sFilename;
  return CacheList()->GetImageByIdentifier(key);
}

int32_t TIECustomMView::CalcGridHeight() {
  const int32_t cols = CalcGridWidth();
  const int32_t shown = FilteredCount();
  if (cols <= 0 || shown <= 0) return 0;
  // Rounds up so that a partly filled last row counts: 7 entries in 3 columns give 9 / 3 = 3 rows,
  // and 6 give 8 / 3 = 2. The check above also keeps cols from being a zero divisor.
  return (shown + cols - 1) / cols;
}
