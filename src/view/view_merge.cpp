// Merging layers of the view into one, flattening, drawing all layers into a bitmap, merged
// copies, and converting layers into image layers.
//
// Every operation that takes the view apart for a while (current layer, update lock, navigator,
// progress task) puts it back also when the pixel work raises.
#include <algorithm>
#include <functional>

#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "components/vevozad_io.h"
#include "core/message_words_ids.h"
#include "layers/image_layer.h"
#include "layers/layer_merge.h"
#include "layers/polyline_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"

namespace {

// Runs the closing work when the scope ends, also by an exception.
class TOnExit {
public:
  // F runs at the end of the scope and often captures locals by reference. Those locals must be
  // declared before this object, so that they still exist when F runs.
  explicit TOnExit(std::function<void()> F) : fF(std::move(F)) {}
  ~TOnExit() {
    if (fF) fF();
  }
  // Not copyable, since two copies would run the closing work twice.
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;
  // Runs the closing work now (once).
  void Run() {
    // The function is moved out and the member cleared before the call, so the destructor finds
    // nothing left to do, even when the call raises. The explicit nullptr is needed because a
    // moved-from std::function is not sure to be empty.
    auto f = std::move(fF);
    fF = nullptr;
    if (f) f();
  }

private:
  std::function<void()> fF;
};

// The mask layer right above Index, or null.
TIELayer* maskAbove(TVevozAdView* v, int32_t Index) {
  // A mask belongs to the layer directly beneath it, so looking at one place is enough. The test
  // of the count comes first, as the top layer has nothing above it.
  if (Index + 1 < v->LayersCount() && v->GetLayer(Index + 1)->IsMask()) return v->GetLayer(Index + 1);
  return nullptr;
}

// The two-layer merge of the stack (both already image layers), with the result's corner.
void mergePair(TVevozAdView* v, int32_t Lo, int32_t Hi, TIEBitmap* Dest, TPoint* Origin) {
  TIELayer* lower = v->GetLayer(Lo);
  TIELayer* upper = v->GetLayer(Hi);
  if (upper->IsMask()) {
    // The lower layer cut by its mask, over transparency.
    TIEImageLayer blank(nullptr, nullptr, false);
    // Takes over the lower layer's properties, and then its pixels are blanked, so the merge has a
    // transparent ground of the same shape. The mask then acts on the lower layer as the upper one
    // of the pair.
    blank.Assign(lower);
    blank.Bitmap()->Fill(0.0);
    blank.Bitmap()->AlphaFill(0);
    IEMergeLayers(&blank, lower, upper, Dest, v->LayersMergeFilter(), v->Background(), Lo >= 1, false, Origin);
    return;
  }
  IEMergeLayers(lower, upper, maskAbove(v, Hi), Dest, v->LayersMergeFilter(), v->Background(), Lo >= 1, false,
                Origin);
}

}  // namespace

// Replaces layers in their slots, so indices stay valid but pointers to converted layers do not.
// LayerIndex -3 means every layer, -2 the selected ones, and 1 or more a single layer; any other
// value, 0 included, does nothing.
void TVevozAdView::LayersConvertLayersEx(int32_t LayerIndex, TIELayerKind DestType, double QualityFactor,
                                         bool CropAlpha, bool ConvertImages, bool DoSaveUndo, bool SmoothEdges) {
  if (!(LayerIndex == -3 || LayerIndex == -2 || (LayerIndex >= 1 && LayerIndex < LayersCount()))) return;
  if (DestType != ielkImage && DestType != ielkPolyline) return;
  if (DoSaveUndo)
    saveLayersUndo(DestType == ielkImage ? IEMsg_ConvertToImageLayer : IEMsg_ConvertToPolylineLayer, 130);
  // Without multiple selection, -2 stands for the current layer. This has to be settled before
  // fStack.Current is set to -1 below.
  if (LayerIndex == -2 && !fStack.Options.Contains(loAllowMultiSelect)) LayerIndex = fStack.Current;
  const int32_t remembered = fStack.Current;
  StoreCurrentLayerBitmap();
  fStack.Current = -1;
  // Selects the remembered layer again also after an exception, limited to the last index there
  // is.
  TOnExit restore([&] {
    fStack.Current = -1;
    SetLayersCurrentEx(std::min(remembered, LayersCount() - 1), false, true, false);
  });
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    const bool named = LayerIndex == -3 || (LayerIndex == -2 ? l->fSelected : i == LayerIndex);
    if (!named) continue;
    if (DestType == ielkPolyline) {
      // Shapes, lines and texts can become polylines; layers of other kinds are left as they are.
      // The new layer is built from l before the assignment deletes l, so l must not be used after
      // it.
      if (l->Kind() == ielkShape || l->Kind() == ielkLine || l->Kind() == ielkText)
        fStack.Layers[size_t(i)] = std::make_unique<TIEPolylineLayer>(this, l);
      continue;
    }
    if (l->Kind() != ielkImage) {
      auto img = std::make_unique<TIEImageLayer>(this, l, QualityFactor, CropAlpha);
      if (!SmoothEdges) img->IE_ApplySmoothing = clNone;
      fStack.Layers[size_t(i)] = std::move(img);
    } else if (ConvertImages) {
      // An image layer keeps its object; its rotation and opacity are worked into the pixels
      // instead.
      fixRotationOf(l);
      if (l->Opacity() < 1) {
        // Opacity 0.4 goes into the alpha channel as 102. The property is then set to 1, or the
        // layer would be faded twice.
        l->GetBitmap()->AlphaFill(int32_t(IERound(l->Opacity() * 255)), true);
        l->SetOpacity(1);
      }
    }
  }
}

void TVevozAdView::LayersConvertToImageLayers(int32_t LayerIndex, double QualityFactor, bool CropAlpha,
                                              bool ConvertImages) {
  LayersConvertLayersEx(LayerIndex, ielkImage, QualityFactor, CropAlpha, ConvertImages, undoByCode(), false);
  Update();
}

void TVevozAdView::LayersMergeTo(int32_t Layer1, int32_t Layer2, TIEBitmap* Destination) {
  GetLayer(Layer1);
  GetLayer(Layer2);
  // The conversion happens in the view itself and without an undo entry, so a shape or text merged
  // here stays an image layer afterwards.
  for (int32_t i : {Layer1, Layer2})
    if (i > 0 && GetLayer(i)->Kind() != ielkImage) LayersConvertLayersEx(i, ielkImage, 2, true, false, false, true);
  // The arguments may come in either order; the lower index is passed as the lower layer. No
  // origin is wanted, as only the pixels are handed out.
  mergePair(this, std::min(Layer1, Layer2), std::max(Layer1, Layer2), Destination, nullptr);
}

void TVevozAdView::LayersMerge(int32_t Layer1, int32_t Layer2, bool RemoveUpperLayer) {
  if (Layer1 == Layer2 || Layer1 < 0 || Layer2 < 0 || Layer1 >= LayersCount() || Layer2 >= LayersCount()) return;
  const int32_t lo = std::min(Layer1, Layer2), hi = std::max(Layer1, Layer2);
  // Saved before rotation and conversion change the layers, so that undo brings back the layers as
  // they were.
  if (undoByCode()) saveLayersUndo(IEMsg_MergeLayers, 123);
  TVevozAdView* nav = fNav->Linked();
  const TIENavigatorOptions navOptions = fNav->Options();
  SetNavigator(nullptr, TIENavigatorOptions{});
  // The navigator is detached while the layers are exchanged and comes back on every way out, with
  // its former options.
  TOnExit reattach([&] {
    if (nav) SetNavigator(nav, navOptions);
  });
  fixRotationOf(GetLayer(lo));
  fixRotationOf(GetLayer(hi));

  for (int32_t i : {lo, hi})
    if (i > 0 && GetLayer(i)->Kind() != ielkImage) LayersConvertLayersEx(i, ielkImage, 2, true, false, false, true);
  // Fetched after the conversion, which may have replaced the layer objects.
  TIELayer* lower = GetLayer(lo);
  TIELayer* upper = GetLayer(hi);
  auto result = std::make_unique<TIEImageLayer>(this, lower->GetBitmap(), false);
  const bool upperCropped = upper->Cropped();
  if (fStack.Cropped) upper->fCropped = true;
  TPoint origin{};
  try {
    mergePair(this, lo, hi, result->Bitmap(), &origin);
  } catch (...) {
    upper->fCropped = upperCropped;
    throw;
  }
  // The merge's own box: where the layers lay (a shadow widens it), or the lower layer's when
  // cropped to it.
  result->fUpdating = true;
  result->SetPosXD(origin.X);
  result->SetPosYD(origin.Y);
  result->fLocked = lower->Locked();
  result->fVisibleBox = lower->VisibleBox();
  result->fSelectable = lower->Selectable();
  result->fUpdating = false;

  StoreCurrentLayerBitmap();
  // This pointer can lead to the bitmap of a layer erased below, so it is dropped first and set
  // again once the new layer is in place.
  fIEBitmap = nullptr;
  if (RemoveUpperLayer) {
    // The mask is looked up while the upper layer still holds its index. Erasing runs from the top
    // down, so lo stays right: with lo 1, hi 3 and a mask at 4, places 4, 3 and 1 go and the
    // result enters at 1.
    if (TIELayer* m = maskAbove(this, hi)) fStack.Layers.erase(fStack.Layers.begin() + IndexOfLayer(m));
    fStack.Layers.erase(fStack.Layers.begin() + IndexOfLayer(upper));
  }
  fStack.Layers.erase(fStack.Layers.begin() + lo);
  fStack.Layers.insert(fStack.Layers.begin() + lo, std::move(result));
  // The merged layers are gone, for the undo entries as well.
  if (fProc) fProc->FollowLayerChanges();
  // The old index may now name another layer, so it is cleared before the merged layer is
  // selected.
  fStack.Current = -1;
  SetLayersCurrent(lo);
  if (!fIEBitmap) fIEBitmap = fStack.Layers[0]->GetBitmap();
  // Run by hand here so that the navigator is attached again before the change of the image is
  // announced.
  reattach.Run();
  ImageChange(iechgImage);
}

void TVevozAdView::LayersMerge(const std::vector<int32_t>& LayerList) {
  // A layer and its own mask go to the two-layer merge. The collecting below leaves masks out, so
  // it would find one layer and merge nothing.
  if (LayerList.size() == 2 && LayerList[0] >= 0 && LayerList[0] < LayersCount() &&
      GetLayer(LayerList[0])->GetLayerMaskIndex() == LayerList[1]) {
    LayersMerge(LayerList[0], LayerList[1], true);
    return;
  }
  if (LayerList.empty() && LayersCount() == 2 && fStack.Layers[1]->IsMask()) {
    LayersMerge(0, 1, true);
    return;
  }
  if (LayerList.size() == 1) return;
  // One index out of range gives up the whole call before anything is changed.
  for (int32_t i : LayerList)
    if (i < 0 || i >= LayersCount()) return;
  WaitForImageReady();
  if (undoByCode()) saveLayersUndo(IEMsg_MergeLayers, 123);

  // Collect the layers (masks go along with their layers); a repeated index counts once.
  std::vector<TIELayer*> layers;
  // The place in the stack where the result goes. It is also passed on as base > 0, which tells
  // the merge whether the background takes part at the bottom.
  int32_t base = 0;
  if (LayerList.empty()) {
    // An empty list stands for all layers. Pointers are collected and not indices, because each
    // merge step shifts the places in the stack.
    for (auto& l : fStack.Layers)
      if (!l->IsMask()) layers.push_back(l.get());
  } else {
    base = LayerList.front();
    // The order of the list is kept, not that of the stack: for {3, 1}, layer 3 is passed to the
    // merge as the lower one.
    for (int32_t i : LayerList) {
      TIELayer* l = fStack.Layers[size_t(i)].get();
      if (!l->IsMask() && std::find(layers.begin(), layers.end(), l) == layers.end()) layers.push_back(l);
    }
  }
  if (layers.size() < 2) return;

  TVevozAdView* nav = fNav->Linked();
  const TIENavigatorOptions navOptions = fNav->Options();
  SetNavigator(nullptr, TIENavigatorOptions{});
  const int32_t oldCurrent = fStack.Current;
  StoreCurrentLayerBitmap();
  fIEBitmap = nullptr;
  fIEBitmapValid = false;
  CallBitmapChangeEvents(iectGeneral);
  fProgressTask = ietLayers;
  fStack.Current = -1;
  LockUpdate();
  bool done = false;
  // Captures done and base by reference, so it sees their values at the end: the merged layer is
  // selected after success, the former current layer after an exception. UnlockUpdate comes last,
  // when the current layer, the bitmap and the navigator are in order again.
  TOnExit restore([&] {
    fProgressTask = ietUnknown;
    fStack.Current = -1;
    SetLayersCurrentEx(done ? base : std::clamp(oldCurrent, 0, LayersCount() - 1), false, false, false);
    if (!fIEBitmap && !fStack.Layers.empty()) {
      fIEBitmap = fStack.Layers[0]->GetBitmap();
      fIEBitmapValid = true;
    }
    if (nav) SetNavigator(nav, navOptions);
    UnlockUpdate();
  });

  const int32_t n = int32_t(layers.size());
  // Gives back an image layer for l. A conversion deletes l and puts the new layer in the same
  // slot, so callers must go on with the returned pointer. It also selects a layer when it ends,
  // which is why Current is set to -1 again.
  auto asImage = [&](TIELayer* l) {
    if (l->Kind() == ielkImage) {
      fixRotationOf(l);
      return l;
    }
    const int32_t at = IndexOfLayer(l);
    LayersConvertLayersEx(at, ielkImage, 1, true, false, false, true);
    fStack.Current = -1;
    return fStack.Layers[size_t(at)].get();
  };
  TIELayer* first = asImage(layers[0]);
  // Each step merges the result so far with the next layer, so n layers take n - 1 steps.
  for (int32_t k = 1; k < n; ++k) {
    // Four layers report 25, 50 and 75 percent. The 64-bit product keeps a large count from
    // overflowing.
    if (LayerList.empty() && fOnProgress) fOnProgress(this, int32_t(int64_t(k) * 100 / n));
    TIELayer* lk = asImage(layers[size_t(k)]);
    const int32_t ik = IndexOfLayer(lk);
    // Looked up before the insertion below moves the indices; the pointer itself stays valid.
    TIELayer* mask = maskAbove(this, ik);
    auto merged = std::make_unique<TIEImageLayer>(this, first->GetBitmap(), false);
    TPoint origin{};
    IEMergeLayers(first, lk, mask, merged->Bitmap(), fStack.MergeFilter, fBackground, base > 0,
                  fStack.Cropped, &origin);
    merged->fUpdating = true;
    merged->SetPosXD(origin.X);
    merged->SetPosYD(origin.Y);
    merged->fLocked = first->Locked();
    merged->fVisibleBox = first->VisibleBox();
    merged->fSelectable = first->Selectable();
    merged->fUpdating = false;
    TIELayer* newFirst = merged.get();
    // The result goes in before its sources are erased, as first is still needed until then. For
    // layers 0, 1, 2 and base 0, the stack becomes M 0 1 2 and then M 2.
    fStack.Layers.insert(fStack.Layers.begin() + std::min(base, LayersCount()), std::move(merged));
    for (TIELayer* gone : {first, mask, lk})
      if (gone) fStack.Layers.erase(fStack.Layers.begin() + IndexOfLayer(gone));
    first = newFirst;
    // Erasing layers beneath the result moves it down. For {3, 1} in a stack of four it enters at
    // 3 and ends at 2.
    base = IndexOfLayer(first);
  }
  if (fProc) fProc->FollowLayerChanges();
  if (LayerList.empty() && fOnFinishWork) fOnFinishWork(this);
  done = true;
  // Run before ImageChange, so that whoever hears of the change finds a current layer and a valid
  // bitmap.
  restore.Run();
  ImageChange(iechgImage);
}

void TVevozAdView::LayersMerge(bool IncludeBackground) {
  bool any = false;
  for (auto& l : fStack.Layers) any = any || l->Selected();
  if (!any) return;
  // Without multiple selection the pair is the background and the current layer.
  if (IncludeBackground && !fStack.Options.Contains(loAllowMultiSelect)) {
    LayersMerge(std::vector<int32_t>{0, fStack.Current});
    return;
  }
  // Marked as selected so that the loop below collects it with the others.
  if (IncludeBackground) fStack.Layers[0]->fSelected = true;
  std::vector<int32_t> list;
  // Runs from the bottom up, so the list follows the stack and its lowest layer becomes the base.
  // A list of one index is then turned away by the merge.
  for (int32_t i = 0; i < LayersCount(); ++i)
    if (fStack.Layers[size_t(i)]->Selected()) list.push_back(i);
  LayersMerge(list);
}

// With AlphaCompositing the layers are merged one by one with their alpha. Otherwise they are
// drawn over the background colour into a 24-bit image, which has no room for transparency.
void TVevozAdView::LayersMergeAll(bool AlphaCompositing) {
  if (LayersCount() < 2) return;
  if (AlphaCompositing) {
    LayersMerge(std::vector<int32_t>{});
    return;
  }
  WaitForImageReady();
  if (undoByCode()) saveLayersUndo(IEMsg_MergeLayers, 123);
  // Makes the background current, so that fIEBitmap is its bitmap when the flat image is assigned
  // below.
  SetLayersCurrent(0);
  // Read before the layers are cleared, since its corner becomes the position of the flattened
  // background.
  const TIERectangle r = LayersRect();
  TIEBitmap flat(IEBitmap_Width(), IEBitmap_Height(), ie24RGB);
  flat.Fill(double(ColorToRGB(fBackground)));
  LayersDrawTo(&flat, true);
  LayersClear(true);
  fIEBitmap->Assign(&flat);
  fStack.Layers[0]->SetPosXD(r.x);
  fStack.Layers[0]->SetPosYD(r.y);
  Update();
}

// Borrows the view's normal painting: the mapping is set to 100 % for one paint and put back
// afterwards. With AdjustBitmap the destination takes the size of the layers' box, otherwise it
// keeps its own.
void TVevozAdView::LayersDrawTo(TIEBitmap* Destination, bool AdjustBitmap) {
  SetViewStable(true);
  const TIERectangle r = LayersRect();
  if (AdjustBitmap) {
    if (Destination->IsEmpty() || Destination->PixelFormat() != ie24RGB) {
      // A box without extent still gives a bitmap of at least 1 by 1.
      Destination->Allocate(std::max(r.width, 1), std::max(r.height, 1), ie24RGB);
      Destination->Fill(double(ColorToRGB(fBackground)));
    } else {
      Destination->Resize(std::max(r.width, 1), std::max(r.height, 1), double(ColorToRGB(fBackground)), 255,
                          iehLeft, ievTop);
    }
  }
  const TIEViewMapping::TFrame saved = fMapping.Frame();
  fStack.DrawingOutput = true;
  TOnExit restore([&] {
    fStack.DrawingOutput = false;
    fMapping.SetFrame(saved);
    Update();
    UpdateVisibleRect();
  });
  fMapping.SetZoom(100, 100);
  // The box depends on the zoom, so it is worked out again after the zoom is set and before it is
  // read.
  RefreshLayersRect();
  // Every layer at 100 %: the box's corner at the origin of Destination, or scrolled to.
  const TIERectangle box = fMapping.LayersRect();
  // With the box's corner at (-20, 10), AdjustBitmap gives offsets 20 and -10, which brings the
  // corner to the origin of Destination. Without it the offsets are 0 and the view is scrolled to
  // (-20, 10).
  const int32_t offX = AdjustBitmap ? -r.x : 0, offY = AdjustBitmap ? -r.y : 0;
  const int32_t viewX = AdjustBitmap ? 0 : r.x, viewY = AdjustBitmap ? 0 : r.y;
  fMapping.SetFrame({box, offX, offY, box.width, box.height, box.width, box.height, viewX, viewY, 100, 100});
  PaintToEx(Destination, nullptr, false, false);
}

namespace {
// A copy of the view's layers and layer settings, flattened with transparency kept.
std::unique_ptr<TVevozAdView> flattenedCopy(TVevozAdView* From, bool FastOutput, bool WithHandlers) {
  // The merge works on this temporary view, so the layers of From stay as they are.
  auto tmp = std::make_unique<TVevozAdView>();
  // The handlers are called with the temporary view as sender, not with From.
  if (WithHandlers) {
    tmp->SetOnProgress(From->OnProgress());
    tmp->SetOnFinishWork(From->OnFinishWork());
  }
  tmp->SetLayersFastOutput(FastOutput);
  // LayersMergeAll reads the cropping and the merge filter, so both must be set before it runs.
  tmp->SetLayersCropped(From->LayersCropped());
  tmp->SetLayersMergeFilter(From->LayersMergeFilter());
  tmp->Assign(From);
  tmp->LayersMergeAll(true);
  return tmp;
}
}  // namespace

bool TVevozAdView::LayersSaveMergedTo(TIEBitmap* Destination, bool FastOutput) {
  auto tmp = flattenedCopy(this, FastOutput, false);
  // The pixels are taken over before tmp, which owns the merged bitmap, is deleted at the end.
  Destination->Assign(tmp->IEBitmap());
  return true;
}

bool TVevozAdView::LayersSaveMergedTo(const std::string& Filename, bool FastOutput) {
  fProgressTask = ietLayers;
  TOnExit restore([&] { fProgressTask = ietUnknown; });
  auto tmp = flattenedCopy(this, FastOutput, true);
  tmp->IO()->SaveToFile(Filename);
  // False means that the saving was aborted; a failure that raises leaves by the exception, and
  // the progress task is reset either way.
  return !tmp->IO()->Aborting();
}

// The same path as for a file name, but a stream has no name to tell the format from, so the
// caller gives FileType.
bool TVevozAdView::LayersSaveMergedTo(TStream* Stream, int32_t FileType, bool FastOutput) {
  fProgressTask = ietLayers;
  TOnExit restore([&] { fProgressTask = ietUnknown; });
  auto tmp = flattenedCopy(this, FastOutput, true);
  tmp->IO()->SaveToStream(Stream, FileType);
  return !tmp->IO()->Aborting();
}
