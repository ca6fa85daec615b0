// Undo and redo of TVevozAdProc, and the store that keeps the saved states.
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
#include "components/undo_store.h"
#include "components/vevozad_proc.h"

// ---- TIEUndoStore ----

TIEUndoStore::~TIEUndoStore() {
  ClearAll();
}

void TIEUndoStore::Add(std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation,
                       int32_t MViewIndex) {
  TEntry e;
  e.Object = std::move(Obj);
  e.Source = Source;
  e.Operation = Operation;
  e.MViewIndex = MViewIndex;
  fEntries.push_back(std::move(e));
}

void TIEUndoStore::ClearAt(int32_t idx) {
  if (Valid(idx)) fEntries.erase(fEntries.begin() + idx);
}

std::unique_ptr<TObject> TIEUndoStore::ReleaseObject(int32_t idx) {
  if (!Valid(idx)) return nullptr;
  return std::move(fEntries[size_t(idx)].Object);
}

void TIEUndoStore::ClearAll() {
  // Newest first, so temporary files go in the reverse order of their making.
  while (!fEntries.empty())
    fEntries.pop_back();
}

TObject* TIEUndoStore::GetUndoObjects(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].Object.get() : nullptr;
}
TIEUndoSource TIEUndoStore::GetUndoSources(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].Source : ieuUnknown;
}
int32_t TIEUndoStore::GetUndoOperations(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].Operation : 0;
}
int32_t TIEUndoStore::GetMViewIndexes(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].MViewIndex : -1;
}
int32_t TIEUndoStore::GetLayerIndexes(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].LayerIndex : -1;
}
void TIEUndoStore::GetCaptions(int32_t idx, std::string& Result) const {
  if (Valid(idx)) Result = fEntries[size_t(idx)].Caption;
}
void TIEUndoStore::SetUndoOperations(int32_t idx, int32_t Value) {
  if (Valid(idx)) fEntries[size_t(idx)].Operation = Value;
}
void TIEUndoStore::SetMViewIndexes(int32_t idx, int32_t Value) {
  if (Valid(idx)) fEntries[size_t(idx)].MViewIndex = Value;
}
void TIEUndoStore::SetLayerIndexes(int32_t idx, int32_t Value) {
  if (Valid(idx)) fEntries[size_t(idx)].LayerIndex = Value;
}
void TIEUndoStore::SetCaptions(int32_t idx, const std::string& Value) {
  if (Valid(idx)) fEntries[size_t(idx)].Caption = Value;
}

// ---- Saving ----

bool TVevozAdProc::CanUndo() const {
  return fUndo->Undo.Count() > 0;
}
bool TVevozAdProc::CanRedo() const {
  return fUndo->Redo.Count() > 0;
}
int32_t TVevozAdProc::UndoCount() const {
  return fUndo->Undo.Count();
}
int32_t TVevozAdProc::RedoCount() const {
  return fUndo->Redo.Count();
}

// Entries already made keep their storage; only new ones go to the new place.
int32_t TVevozAdProc::UndoLimit() const { return fUndo->Limit; }
void TVevozAdProc::SetUndoLimit(int32_t Value) { fUndo->Limit = Value; }
TIELocation TVevozAdProc::UndoLocation() const { return fUndo->Location; }
TIEUndoStore* TVevozAdProc::UndoStore() const { return &fUndo->Undo; }
TIEUndoStore* TVevozAdProc::RedoStore() const { return &fUndo->Redo; }

void TVevozAdProc::SetUndoLocation(TIELocation Value) {
  fUndo->Location = Value;
}

// A copy of From kept where UndoLocation says. A TBitmap cannot hold every format: those stay in
// memory. A copy that cannot be made raises, before the operation changes anything.
std::unique_ptr<TIEBitmap> TVevozAdProc::MakeUndoImage(TIEBitmap* From) const {
  auto copy = std::make_unique<TIEBitmap>();
  TIELocation where = fUndo->Location;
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

void TVevozAdProc::AddToStore(TIEUndoStore& Store, std::unique_ptr<TObject> Obj, TIEUndoSource Source,
                              int32_t Operation, const std::string& Caption) {
  while (Store.Count() > 0 && Store.Count() >= fUndo->Limit)
    Store.ClearAt(0);
  Store.Add(std::move(Obj), Source, Operation, fMViewIndex);
  if (!Caption.empty()) Store.SetCaptions(Store.Count() - 1, Caption);
}

// The snapshot of a layer or selection entry of View: ieuSelection the selection's stream, ieuLayer
// every record without pixels, ieuFullLayer the current layer's with them, ieuObjectsAndLayers the
// whole layered stream (and the vector objects of a view that keeps them), ieuObject those objects
// alone. Large snapshots go to a temporary file when the undo location says so. Null for other
// sources, and for ieuObject on a view without objects.
std::unique_ptr<TObject> TVevozAdProc::MakeLayersSnapshot(TIELayeredView* View, TIEUndoSource Source) {
  if (Source == ieuSelection) {
    auto stream = std::make_unique<TMemoryStream>();
    View->SaveSelectionUndo(stream.get());
    return stream;
  }
  if (Source == ieuObject) {
    // The vector objects of a view that keeps them, as their own stream.
    const auto& saveObjects = IERequireService(IEVectorServices().SaveObjects, "Vector.SaveObjects");
    auto stream = std::make_unique<TMemoryStream>();
    if (!saveObjects(fVevozAdView, stream.get())) return nullptr;
    return stream;
  }
  if (Source != ieuLayer && Source != ieuFullLayer && Source != ieuObjectsAndLayers) return nullptr;
  std::unique_ptr<TStream> stream;
  if (Source != ieuLayer && fUndo->Location == ieFile)
    stream = TIETemporaryFileStream::CreateUnique("UND", IEGlobalSettings()->TempPath(), ".tmp");
  else
    stream = std::make_unique<TMemoryStream>();
  if (Source == ieuObjectsAndLayers) {
    View->LayersSaveToStream(stream.get(), IELayersRawPixels, false, false, false, false, nullptr);
    // The objects of a vector view follow the layers; the last 8 bytes tell where they start.
    const auto& saveObjects = IERequireService(IEVectorServices().SaveObjects, "Vector.SaveObjects");
    const int64_t objectsAt = stream->Position();
    if (saveObjects(fVevozAdView, stream.get())) stream->WriteBuffer(&objectsAt, 8);
  } else {
    View->LayersSaveRecords(stream.get(), Source == ieuFullLayer);
  }
  return stream;
}

// Image entries have a holder without a view; selection, object and layer entries are skipped
// without their view.
void TVevozAdProc::SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo,
                            int32_t Operation, TIEBitmap* UndoBmp) {
  if (fUndo->Limit <= 0) return;
  if (TIELayeredView* view = LayeredView(); view && Source != ieuImage) {
    if (std::unique_ptr<TObject> snapshot = MakeLayersSnapshot(view, Source)) {
      AddToStore(fUndo->Undo, std::move(snapshot), Source, Operation, Caption);
      if (ClearRedo) ClearAllRedo();
    }
  }
  if (Source == ieuImage) {
    if (!PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
    // Images of one pixel side are stored like any other: their undo must work too.
    AddToStore(fUndo->Undo, MakeUndoImage(UndoBmp ? UndoBmp : fIEBitmap), Source, Operation, Caption);
    if (TIELayeredView* view = LayeredView())
      fUndo->Undo.SetLayerIndexes(fUndo->Undo.Count() - 1, view->LayersCurrent());
    if (ClearRedo) ClearAllRedo();
  }
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TVevozAdProc::SaveRedo(const std::string& Caption, TIEUndoSource Source) {
  if (fUndo->Limit <= 0) return;
  if (TIELayeredView* view = LayeredView(); view && Source != ieuImage)
    if (std::unique_ptr<TObject> snapshot = MakeLayersSnapshot(view, Source))
      AddToStore(fUndo->Redo, std::move(snapshot), Source, 0, Caption);
  if (Source == ieuImage) {
    if (!PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
    AddToStore(fUndo->Redo, MakeUndoImage(fIEBitmap), Source, 0, Caption);
  }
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

void TVevozAdProc::RestoreEntry(TIEUndoSource Source, TObject* Obj, int32_t LayerIndex) {
  if (Source == ieuObject) {
    TIELayeredView* view = LayeredView();
    auto* stream = dynamic_cast<TStream*>(Obj);
    if (!view || !stream) return;
    stream->SetPosition(0);
    IERequireService(IEVectorServices().RestoreObjects, "Vector.RestoreObjects")(fVevozAdView, stream);
    return;
  }
  if (Source == ieuLayer || Source == ieuFullLayer || Source == ieuObjectsAndLayers) {
    TIELayeredView* view = LayeredView();
    auto* stream = dynamic_cast<TStream*>(Obj);
    if (!view || !stream) return;
    if (Source == ieuObjectsAndLayers) {
      const TIEVectorServices& vs = IEVectorServices();
      int64_t objectsAt = -1;
      if (IERequireService(vs.KeepsObjects, "Vector.KeepsObjects")(fVevozAdView) && stream->Size() >= 8) {
        stream->SetPosition(stream->Size() - 8);
        stream->ReadBuffer(&objectsAt, 8);
      }
      stream->SetPosition(0);
      view->LayersLoadFromStream(stream, false, nullptr);
      if (objectsAt >= 0 && objectsAt <= stream->Size() - 8) {
        stream->SetPosition(objectsAt);
        IERequireService(vs.RestoreObjects, "Vector.RestoreObjects")(fVevozAdView, stream);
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
    TIEBitmap* target = fIEBitmap;
    TIELayeredView* view = LayeredView();
    if (view && LayerIndex >= 0 && view->LayersCount() > 0) {
      // An entry of a layer that is gone goes into the top layer, never past the end.
      if (TIEBitmap* layerBitmap = view->ImageLayerBitmap(LayerIndex)) target = layerBitmap;
    }
    RestoreImage(target, saved);
    Update();
  }
}

// One undo (IsUndo) or redo step: From is the store restored from, To the other one.
void TVevozAdProc::Step(TIEUndoStore& From, TIEUndoStore& To, int32_t Position, bool MoveStates,
                        bool IsUndo) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
  const int32_t n = From.Count();
  if (n == 0 || Position < 0 || Position >= n) return;
  const int32_t t = n - 1 - Position;
  if (MoveStates) {
    for (int32_t i = n - 1; i >= t; --i) {
      const int32_t before = To.Count();
      const TObject* last = To.GetUndoObjects(before - 1);
      if (i == n - 1) {
        if (IsUndo)
          SaveRedo(From.GetUndoSources(i));
        else
          SaveUndo(From.GetUndoSources(i), false);
      } else {
        // The state right after step i is what entry i + 1 saved.
        To.Add(From.ReleaseObject(i + 1), From.GetUndoSources(i), 0, -1);
      }
      const int32_t added = To.Count() - 1;
      if (added < 0 || (To.Count() == before && To.GetUndoObjects(added) == last)) continue;
      std::string caption;
      From.GetCaptions(i, caption);
      To.SetCaptions(added, caption);
      To.SetLayerIndexes(added, From.GetLayerIndexes(i));
      To.SetUndoOperations(added, From.GetUndoOperations(i));
      To.SetMViewIndexes(added, From.GetMViewIndexes(i));
    }
  }
  auto finish = [&]() {
    if (MoveStates)
      while (From.Count() > t)
        From.ClearAt(From.Count() - 1);
    if (fVevozAdView) fVevozAdView->ImageChange(2);
  };
  try {
    const TIEUndoSource source = From.GetUndoSources(t);
    TObject* obj = From.GetUndoObjects(t);
    bool handled = false;
    if (OnUndoRedo) OnUndoRedo(this, IsUndo, source, obj, From.GetMViewIndexes(t), handled);
    if (!handled) RestoreEntry(source, obj, From.GetLayerIndexes(t));
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TVevozAdProc::UndoAt(int32_t Position, bool AutoRedo) {
  Step(fUndo->Undo, fUndo->Redo, Position, AutoRedo, true);
}

void TVevozAdProc::RedoAt(int32_t Position, bool AutoUndo) {
  Step(fUndo->Redo, fUndo->Undo, Position, AutoUndo, false);
}

void TVevozAdProc::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, false)) return;
  const int32_t n = fUndo->Undo.Count();
  if (n == 0 || fUndo->Undo.GetUndoSources(n - 1) != ieuImage) return;
  auto* saved = dynamic_cast<TIEBitmap*>(fUndo->Undo.GetUndoObjects(n - 1));
  if (!saved) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Only where both images have pixels.
  const int32_t w = std::min(saved->Width(), fIEBitmap->Width()),
                h = std::min(saved->Height(), fIEBitmap->Height());
  if (!IEClipRectInPlace(w, h, x1, y1, x2, y2, ircInclusive)) return;
  saved->CopyRectTo(fIEBitmap, x1, y1, x1, y1, x2 - x1 + 1, y2 - y1 + 1, true);
  Update();
}

// ---- Clearing and information ----

void TVevozAdProc::ClearUndoAt(int32_t Position) {
  const int32_t n = fUndo->Undo.Count();
  if (n > 0 && Position >= 0 && n > Position) fUndo->Undo.ClearAt(n - 1 - Position);
}

void TVevozAdProc::ClearRedoAt(int32_t Position) {
  const int32_t n = fUndo->Redo.Count();
  if (n > 0 && Position >= 0 && n > Position) fUndo->Redo.ClearAt(n - 1 - Position);
}

void TVevozAdProc::ClearAllUndo() {
  fUndo->Undo.ClearAll();
}

void TVevozAdProc::ClearAllRedo() {
  fUndo->Redo.ClearAll();
}

void TVevozAdProc::ClearUndoOfLayer(int32_t LayerIdx) {
  for (TIEUndoStore* store : {&fUndo->Undo, &fUndo->Redo})
    for (int32_t i = store->Count() - 1; i >= 0; --i)
      if (store->GetUndoSources(i) == ieuImage && store->GetLayerIndexes(i) == LayerIdx) store->ClearAt(i);
}

namespace {

void Info(const TIEUndoStore& s, int32_t index, TIEUndoSource& Source, int32_t& Operation,
          std::string* Caption, int32_t* UndoIndex) {
  const int32_t idx = s.Count() - 1 - index;
  Source = s.GetUndoSources(idx);
  Operation = s.GetUndoOperations(idx);
  if (Caption) s.GetCaptions(idx, *Caption);
  if (UndoIndex) {
    *UndoIndex = s.GetMViewIndexes(idx);
    if (*UndoIndex < 0) *UndoIndex = s.GetLayerIndexes(idx);
  }
}

} // namespace

void TVevozAdProc::GetUndoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                               std::string& UndoCaption, int32_t& UndoIndex) {
  Info(fUndo->Undo, index, UndoSource, UndoOperation, &UndoCaption, &UndoIndex);
}
void TVevozAdProc::GetUndoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation) {
  Info(fUndo->Undo, index, UndoSource, UndoOperation, nullptr, nullptr);
}
void TVevozAdProc::GetRedoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                               std::string& UndoCaption, int32_t& UndoIndex) {
  Info(fUndo->Redo, index, UndoSource, UndoOperation, &UndoCaption, &UndoIndex);
}
void TVevozAdProc::GetRedoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation) {
  Info(fUndo->Redo, index, UndoSource, UndoOperation, nullptr, nullptr);
}

std::string TVevozAdProc::GetUndoCaptions(int32_t index) {
  std::string c;
  fUndo->Undo.GetCaptions(fUndo->Undo.Count() - 1 - index, c);
  return c;
}
void TVevozAdProc::SetUndoCaptions(int32_t index, const std::string& Value) {
  fUndo->Undo.SetCaptions(fUndo->Undo.Count() - 1 - index, Value);
}
std::string TVevozAdProc::GetRedoCaptions(int32_t index) {
  std::string c;
  fUndo->Redo.GetCaptions(fUndo->Redo.Count() - 1 - index, c);
  return c;
}
