// The undo work of the processing component: saving, stepping and restoring states.
#include "components/proc_undo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/rtl/errors.h"
#include "core/clip_rect.h"
#include "core/ie_streams.h"
#include "core/service_record.h"
#include "core/settings.h"
#include "io/layer_stream.h"
#include "platform/rtl/streams.h"
#include "components/vector_services.h"
#include "components/vevozad_proc.h"

TIELayeredView* TIEProcUndo::LayeredView() const {
  TIEAttachedView* view = fProc.AttachedVevozAd();
  return view ? view->LayeredView() : nullptr;
}

// ---- Saving ----

// A copy of From kept where Location says. A TBitmap cannot hold every format: those stay in
// memory. A copy that cannot be made raises, before the operation changes anything.
std::unique_ptr<TIEBitmap> TIEProcUndo::MakeUndoImage(TIEBitmap* From) const {
  auto copy = std::make_unique<TIEBitmap>();
  TIELocation where = fLocation;
  const TIEPixelFormat pf = From->PixelFormat();
  if (where == ieTBitmap && pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB && pf != ie32RGB)
    where = ieMemory;
  // The bitmap's size rule sends images above MinFileSize to a file: always for ieFile, never else.
  copy->SetMinFileSize(where == ieFile ? 0 : INT64_MAX);
  copy->SetLocation(where);
  copy->AssignEx(From, false);
  if (copy->Width() != From->Width() || copy->Height() != From->Height())
    throw EIEException("The undo state cannot be saved: not enough memory or disk space");
  return copy;
}

void TIEProcUndo::AddToStore(TIEUndoStore& Store, std::unique_ptr<TObject> Obj, TIEUndoSource Source,
                             int32_t Operation, const std::string& Caption) {
  while (Store.Count() > 0 && Store.Count() >= fLimit)
    Store.ClearAt(0);
  Store.Add(std::move(Obj), Source, Operation, fProc.IE_MViewIndex());
  if (!Caption.empty()) Store.SetCaptions(Store.Count() - 1, Caption);
}

// The snapshot of a layer or selection entry of View: ieuSelection the selection's stream, ieuLayer
// every record without pixels, ieuFullLayer layer PixelsOf's with them, ieuObjectsAndLayers the
// whole layered stream (and the vector objects of a view that keeps them), ieuObject those objects
// alone. Large snapshots go to a temporary file when the undo location says so. Null for other
// sources, and for ieuObject on a view without objects.
std::unique_ptr<TObject> TIEProcUndo::MakeLayersSnapshot(TIELayeredView* View, TIEUndoSource Source,
                                                         int32_t PixelsOf) {
  if (Source == ieuSelection) {
    auto stream = std::make_unique<TMemoryStream>();
    View->SaveSelectionUndo(stream.get());
    return stream;
  }
  if (Source == ieuObject) {
    // The vector objects of a view that keeps them, as their own stream.
    const auto& saveObjects = IERequireService(IEVectorServices().SaveObjects, "Vector.SaveObjects");
    auto stream = std::make_unique<TMemoryStream>();
    if (!saveObjects(fProc.AttachedVevozAd(), stream.get())) return nullptr;
    return stream;
  }
  if (Source != ieuLayer && Source != ieuFullLayer && Source != ieuObjectsAndLayers) return nullptr;
  std::unique_ptr<TStream> stream;
  if (Source != ieuLayer && fLocation == ieFile)
    stream = TIETemporaryFileStream::CreateUnique("UND", IEGlobalSettings()->TempPath(), ".tmp");
  else
    stream = std::make_unique<TMemoryStream>();
  if (Source == ieuObjectsAndLayers) {
    View->LayersSaveToStream(stream.get(), IELayersRawPixels, false, false, false, false, nullptr);
    // The objects of a vector view follow the layers; the last 8 bytes tell where they start.
    const auto& saveObjects = IERequireService(IEVectorServices().SaveObjects, "Vector.SaveObjects");
    const int64_t objectsAt = stream->Position();
    if (saveObjects(fProc.AttachedVevozAd(), stream.get())) stream->WriteBuffer(&objectsAt, 8);
  } else {
    View->LayersSaveRecords(stream.get(), Source == ieuFullLayer ? PixelsOf : -1);
  }
  return stream;
}

void TIEProcUndo::SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo, int32_t Operation,
                           TIEBitmap* UndoBmp) {
  if (fLimit <= 0) return;
  if (TIELayeredView* view = LayeredView(); view && Source != ieuImage) {
    const int32_t pixelsOf = Source != ieuFullLayer ? -1 : UndoBmp ? LayerOfImage(UndoBmp) : view->LayersCurrent();
    if (std::unique_ptr<TObject> snapshot = MakeLayersSnapshot(view, Source, pixelsOf)) {
      AddToStore(fUndo, std::move(snapshot), Source, Operation, Caption);
      if (Source == ieuFullLayer) SetLayerOfEntry(fUndo, fUndo.Count() - 1, pixelsOf);
      fUndo.SetStates(fUndo.Count() - 1, NoteEntrySaved(Source));
      if (ClearRedo) fProc.ClearAllRedo();
    }
  }
  if (Source == ieuImage) {
    if (!fProc.PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
    // Images of one pixel side are stored like any other: their undo must work too.
    TIEBitmap* image = UndoBmp ? UndoBmp : fProc.IEBitmap();
    AddToStore(fUndo, MakeUndoImage(image), Source, Operation, Caption);
    SetLayerOfEntry(fUndo, fUndo.Count() - 1, LayerOfImage(image));
    fUndo.SetStates(fUndo.Count() - 1, NoteEntrySaved(Source));
    if (ClearRedo) fProc.ClearAllRedo();
  }
  if (fProc.OnSaveUndo) fProc.OnSaveUndo(&fProc, Source);
}

void TIEProcUndo::SaveRedo(const std::string& Caption, TIEUndoSource Source, TIEBitmap* From) {
  if (fLimit <= 0) return;
  if (TIELayeredView* view = LayeredView(); view && Source != ieuImage) {
    const int32_t pixelsOf = Source != ieuFullLayer ? -1 : From ? LayerOfImage(From) : view->LayersCurrent();
    if (std::unique_ptr<TObject> snapshot = MakeLayersSnapshot(view, Source, pixelsOf)) {
      AddToStore(fRedo, std::move(snapshot), Source, 0, Caption);
      if (Source == ieuFullLayer) SetLayerOfEntry(fRedo, fRedo.Count() - 1, pixelsOf);
      fRedo.SetStates(fRedo.Count() - 1, fState);
    }
  }
  if (Source == ieuImage) {
    if (!fProc.PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
    TIEBitmap* image = From ? From : fProc.IEBitmap();
    AddToStore(fRedo, MakeUndoImage(image), Source, 0, Caption);
    SetLayerOfEntry(fRedo, fRedo.Count() - 1, LayerOfImage(image));
    fRedo.SetStates(fRedo.Count() - 1, fState);
  }
}

bool TIEProcUndo::KeepsLayer(const TIEUndoStore& Store, int32_t idx) {
  const TIEUndoSource source = Store.GetUndoSources(idx);
  return (source == ieuImage || source == ieuFullLayer) && Store.GetLayerIndexes(idx) >= 0;
}

bool TIEProcUndo::SameLayer(const TIEUndoStore& Store, int32_t i, int32_t j) {
  const TGUID a = Store.GetLayerGuids(i), b = Store.GetLayerGuids(j);
  if (!IEIsEqualGUID(a, TGUID{}) && !IEIsEqualGUID(b, TGUID{})) return IEIsEqualGUID(a, b);
  return Store.GetLayerIndexes(i) == Store.GetLayerIndexes(j);
}

int32_t TIEProcUndo::LayerOfEntry(const TIEUndoStore& Store, int32_t idx) const {
  TIELayeredView* view = LayeredView();
  const int32_t index = Store.GetLayerIndexes(idx);
  if (!view || !KeepsLayer(Store, idx)) return -1;
  const int32_t n = view->LayersCount();
  const TGUID guid = Store.GetLayerGuids(idx);
  // An entry given its index alone is taken at its word.
  if (IEIsEqualGUID(guid, TGUID{})) return n > 0 ? std::min(index, n - 1) : -1;
  if (index < n && IEIsEqualGUID(view->LayerGuid(index), guid)) return index;
  for (int32_t i = 0; i < n; ++i)
    if (IEIsEqualGUID(view->LayerGuid(i), guid)) return i;
  return -1;
}

TIEBitmap* TIEProcUndo::ImageOfEntry(const TIEUndoStore& Store, int32_t idx) const {
  TIELayeredView* view = LayeredView();
  if (!view || !KeepsLayer(Store, idx)) return fProc.IEBitmap();
  const int32_t layer = LayerOfEntry(Store, idx);
  return layer >= 0 ? view->ImageLayerBitmap(layer) : nullptr;
}

void TIEProcUndo::SetLayerOfEntry(TIEUndoStore& Store, int32_t idx, int32_t Layer) const {
  Store.SetLayerIndexes(idx, Layer);
  TIELayeredView* view = LayeredView();
  Store.SetLayerGuids(idx, view && Layer >= 0 && Layer < view->LayersCount() ? view->LayerGuid(Layer) : TGUID{});
}

int32_t TIEProcUndo::LayerOfImage(TIEBitmap* Image) const {
  TIELayeredView* view = LayeredView();
  if (!view) return -1;
  const int32_t current = view->LayersCurrent();
  if (view->ImageLayerBitmap(current) == Image) return current;
  for (int32_t i = 0; i < view->LayersCount(); ++i)
    if (view->ImageLayerBitmap(i) == Image) return i;
  // A picture of no layer (a copy handed in): the layer being worked on.
  return current;
}

// ---- Restoring ----

namespace {

// Copies Saved's rows into Dest's own storage when both have the same layout; False (nothing
// done) otherwise. Restoring a state of the same geometry, the common case, so costs one copy of
// the pixels and no new storage.
bool CopyRowsInPlace(TIEBitmap* Dest, TIEBitmap* Saved) {
  if (Dest->Width() != Saved->Width() || Dest->Height() != Saved->Height() ||
      Dest->PixelFormat() != Saved->PixelFormat() || Dest->RowLen() != Saved->RowLen() || Dest->IsVirtual() ||
      Saved->IsVirtual() || Dest->IsEmpty())
    return false;
  TIEReadAccess reading(Saved);
  const size_t bytes = size_t(Dest->RowLen());
  for (int32_t y = 0; y < Dest->Height(); ++y) {
    const void* s = Saved->GetScanLine(y);
    std::memcpy(Dest->GetScanLine(y), s, bytes);
  }
  Dest->SetFull(Saved->Full());
  return true;
}

// Dest becomes what Saved holds, as AssignEx without parameters makes it.
void RestoreImage(TIEBitmap* Dest, TIEBitmap* Saved) {
  if (!CopyRowsInPlace(Dest, Saved)) {
    Dest->AssignEx(Saved, false);
    return;
  }
  CopyBitmapAttributes(Dest, Saved, false);
  IEAssignColorProfile(Dest, Saved);
  TIEBitmap* alpha = Saved->AlphaChannelOpt();
  if (!alpha) {
    Dest->RemoveAlphaChannel(false);
  } else if (!CopyRowsInPlace(Dest->AlphaChannel(), alpha)) {
    Dest->AlphaChannel()->AssignEx(alpha, false);
    Dest->AlphaChannel()->SetFull(alpha->Full());
  }
}

} // namespace

void TIEProcUndo::RestoreEntry(const TIEUndoStore& Store, int32_t idx) {
  const TIEUndoSource Source = Store.GetUndoSources(idx);
  TObject* Obj = Store.GetUndoObjects(idx);
  TIEAttachedView* attached = fProc.AttachedVevozAd();
  if (Source == ieuObject) {
    TIELayeredView* view = LayeredView();
    auto* stream = dynamic_cast<TStream*>(Obj);
    if (!view || !stream) return;
    stream->SetPosition(0);
    IERequireService(IEVectorServices().RestoreObjects, "Vector.RestoreObjects")(attached, stream);
    return;
  }
  if (Source == ieuLayer || Source == ieuFullLayer || Source == ieuObjectsAndLayers) {
    TIELayeredView* view = LayeredView();
    auto* stream = dynamic_cast<TStream*>(Obj);
    if (!view || !stream) return;
    if (Source == ieuObjectsAndLayers) {
      const TIEVectorServices& vs = IEVectorServices();
      int64_t objectsAt = -1;
      if (IERequireService(vs.KeepsObjects, "Vector.KeepsObjects")(attached) && stream->Size() >= 8) {
        stream->SetPosition(stream->Size() - 8);
        stream->ReadBuffer(&objectsAt, 8);
      }
      stream->SetPosition(0);
      view->LayersLoadFromStream(stream, false, nullptr);
      if (objectsAt >= 0 && objectsAt <= stream->Size() - 8) {
        stream->SetPosition(objectsAt);
        IERequireService(vs.RestoreObjects, "Vector.RestoreObjects")(attached, stream);
      }
    } else {
      view->LayersRestoreRecords(stream);
    }
    return;
  }
  if (Source == ieuSelection) {
    TIELayeredView* view = LayeredView();
    auto* stream = dynamic_cast<TStream*>(Obj);
    if (!view || !stream) return;
    stream->SetPosition(0);
    view->RestoreSelectionUndo(stream);
    return;
  }
  if (Source != ieuImage) return;
  if (auto* saved = dynamic_cast<TIEBitmap*>(Obj)) {
    TIEBitmap* target = ImageOfEntry(Store, idx);
    if (!target) return;
    RestoreImage(target, saved);
    // The picture is the entry's state: nothing of it is a change of its own.
    target->SetModified(false);
    fProc.Update();
  }
}

// From is the store restored from, To the other one. The undo states saved on the way go through
// the component's (virtual) SaveUndo. The state put in place of an image or full-layer entry keeps
// the pixels of the layer the entry restores, whichever layer is current: the layers of one
// picture take turns in one history. An image entry whose layer is gone restores nothing and
// leaves nothing to step back to.
void TIEProcUndo::Step(bool IsUndo, int32_t Position, bool MoveStates, bool Forget) {
  TIEUndoStore& From = IsUndo ? fUndo : fRedo;
  TIEUndoStore& To = IsUndo ? fRedo : fUndo;
  if (!fProc.PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
  const int32_t n = From.Count();
  if (n == 0 || Position < 0 || Position >= n) return;
  const int32_t t = n - 1 - Position;
  // The changes the step makes bring back a known state; no new one.
  struct TStepping {
    int32_t& Count;
    explicit TStepping(int32_t& C) : Count(C) { ++Count; }
    ~TStepping() { --Count; }
  } stepping(fStepping);
  fChangeAhead = false;
  if (MoveStates && Position > 0) {
    // Restoring entry t alone brings back everything only when the entries stepped over all hold
    // the same thing (the image of one layer, say); else each is undone in its turn.
    bool oneKind = true;
    for (int32_t i = t + 1; i < n && oneKind; ++i)
      oneKind = From.GetUndoSources(i) == From.GetUndoSources(t) && (!KeepsLayer(From, t) || SameLayer(From, i, t));
    if (!oneKind) {
      for (int32_t k = 0; k <= Position; ++k) Step(IsUndo, 0, true);
      return;
    }
  }
  if (MoveStates) {
    for (int32_t i = n - 1; i >= t; --i) {
      const int32_t before = To.Count();
      const TObject* last = To.GetUndoObjects(before - 1);
      if (i == n - 1) {
        const TIEUndoSource source = From.GetUndoSources(i);
        TIEBitmap* image = KeepsLayer(From, i) ? ImageOfEntry(From, i) : nullptr;
        if (source == ieuImage && KeepsLayer(From, i) && !image) {
          // Its layer is gone: nothing to keep.
        } else if (IsUndo) {
          SaveRedo(std::string(), source, image);
        } else {
          fProc.SaveUndo(std::string(), source, false, 0, image);
        }
      } else {
        // The state right after step i is what entry i + 1 saved.
        To.Add(From.ReleaseObject(i + 1), From.GetUndoSources(i), 0, -1);
      }
      const int32_t added = To.Count() - 1;
      if (added < 0 || (To.Count() == before && To.GetUndoObjects(added) == last)) continue;
      // The state the new entry brings back: the one shown, or the one entry i + 1 held.
      To.SetStates(added, i == n - 1 ? fState : From.GetStates(i + 1));
      std::string caption;
      From.GetCaptions(i, caption);
      To.SetCaptions(added, caption);
      To.SetLayerIndexes(added, From.GetLayerIndexes(i));
      To.SetLayerGuids(added, From.GetLayerGuids(i));
      To.SetUndoOperations(added, From.GetUndoOperations(i));
      To.SetMViewIndexes(added, From.GetMViewIndexes(i));
    }
  }
  // A picture of a layer that is gone changes nothing: the state shown stays.
  const uint64_t restored = From.GetUndoSources(t) == ieuImage && !ImageOfEntry(From, t) ? fState : From.GetStates(t);
  auto finish = [&]() {
    if (MoveStates)
      while (From.Count() > t)
        From.ClearAt(From.Count() - 1);
    else if (Forget)
      From.ClearAt(t);
    if (TIEAttachedView* view = fProc.AttachedVevozAd()) view->ImageChange(iechgImage);
  };
  try {
    const TIEUndoSource source = From.GetUndoSources(t);
    TObject* obj = From.GetUndoObjects(t);
    bool handled = false;
    if (fProc.OnUndoRedo) fProc.OnUndoRedo(&fProc, IsUndo, source, obj, From.GetMViewIndexes(t), handled);
    if (!handled) RestoreEntry(From, t);
  } catch (...) {
    // Restored in part, or not at all: a picture no entry knows.
    NoteChange();
    finish();
    throw;
  }
  SetState(restored);
  finish();
}

void TIEProcUndo::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!fProc.PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
  const int32_t n = fUndo.Count();
  if (n == 0 || fUndo.GetUndoSources(n - 1) != ieuImage) return;
  auto* saved = dynamic_cast<TIEBitmap*>(fUndo.GetUndoObjects(n - 1));
  if (!saved) return;
  TIEBitmap* image = fProc.IEBitmap();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Only where both images have pixels.
  const int32_t w = std::min(saved->Width(), image->Width()), h = std::min(saved->Height(), image->Height());
  if (!IEClipRectInPlace(w, h, x1, y1, x2, y2, ircInclusive)) return;
  saved->CopyRectTo(image, x1, y1, x1, y1, x2 - x1 + 1, y2 - y1 + 1, true);
  fProc.Update();
}

// ---- Clearing and information ----

void TIEProcUndo::ClearAt(TIEUndoStore& Store, int32_t Position) {
  const int32_t n = Store.Count();
  if (n > 0 && Position >= 0 && n > Position) Store.ClearAt(n - 1 - Position);
}

void TIEProcUndo::ClearUndoAt(int32_t Position) {
  const int32_t n = fUndo.Count();
  if (n == 0 || Position < 0 || Position >= n) return;
  const uint64_t state = fUndo.GetStates(n - 1 - Position);
  fUndo.ClearAt(n - 1 - Position);
  // Another entry saved for the same change keeps it.
  const bool kept = fUndo.Count() > 0 && fUndo.GetStates(fUndo.Count() - 1) == fBeforeChange;
  if (Position == 0 && fChangeAhead && state == fBeforeChange && !kept) {
    fChangeAhead = false;
    SetState(fBeforeChange);
  }
}

void TIEProcUndo::ClearOfLayer(int32_t LayerIdx) {
  if (fStepping > 0) return;
  TIELayeredView* view = LayeredView();
  for (TIEUndoStore* store : {&fUndo, &fRedo})
    for (int32_t i = store->Count() - 1; i >= 0 && store->GetUndoSources(i) != ieuObjectsAndLayers; --i) {
      if (!KeepsLayer(*store, i)) continue;
      const int32_t index = store->GetLayerIndexes(i);
      int32_t layer = index;
      if (view && !IEIsEqualGUID(store->GetLayerGuids(i), TGUID{}))
        layer = LayerOfEntry(*store, i);
      else if (LayerIdx >= 0 && index >= LayerIdx)
        layer = index == LayerIdx ? -1 : index - 1;
      if (layer < 0 && store->GetUndoSources(i) == ieuImage)
        store->ClearAt(i);
      else
        // A full-layer entry keeps the records of the other layers too: it stays, its pixels
        // without a layer (-1).
        store->SetLayerIndexes(i, layer);
    }
}

void TIEProcUndo::Info(const TIEUndoStore& Store, int32_t index, TIEUndoSource& Source, int32_t& Operation,
                       std::string* Caption, int32_t* UndoIndex) {
  const int32_t idx = Store.Count() - 1 - index;
  Source = Store.GetUndoSources(idx);
  Operation = Store.GetUndoOperations(idx);
  if (Caption) Store.GetCaptions(idx, *Caption);
  if (UndoIndex) {
    *UndoIndex = Store.GetMViewIndexes(idx);
    if (*UndoIndex < 0) *UndoIndex = Store.GetLayerIndexes(idx);
  }
}

// ---- The picture's states ----

void TIEProcUndo::SetState(uint64_t Value) {
  const bool saved = AtSavedState();
  fState = Value;
  if (saved != AtSavedState() && fProc.OnSavedStateChange) fProc.OnSavedStateChange(&fProc);
}

void TIEProcUndo::MarkSaved() {
  const bool saved = AtSavedState();
  fSavedState = fState;
  if (!saved && fProc.OnSavedStateChange) fProc.OnSavedStateChange(&fProc);
}

uint64_t TIEProcUndo::NoteEntrySaved(TIEUndoSource Source) {
  // A step saves the state it leaves through SaveUndo too, and numbers that entry itself; a
  // selection is no change of the picture.
  if (fStepping > 0 || Source == ieuSelection) return fState;
  // A second entry before the change the first was saved for holds the same picture.
  if (fChangeAhead) return fBeforeChange;
  fBeforeChange = fState;
  fChangeAhead = true;
  NoteChange();
  return fBeforeChange;
}

void TIEProcUndo::ImageChanged(int32_t ChangeSource) {
  if (ChangeSource == iechgRead || fStepping > 0) return;
  // The change the newest entry was saved for: its state is counted already.
  if (fChangeAhead) {
    fChangeAhead = false;
    return;
  }
  NoteChange();
}
