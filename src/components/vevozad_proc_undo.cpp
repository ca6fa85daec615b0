// The store that keeps saved states, and the undo members of TVevozAdProc: they hand over to the
// component's undo work (components/proc_undo.h).
#include <cstdint>

#include "components/proc_undo.h"
#include "components/undo_store.h"
#include "components/vevozad_proc.h"

// ---- TIEUndoStore ----

TIEUndoStore::~TIEUndoStore() {
  // Goes through ClearAll to keep its newest-first order, which the destructor of the entry
  // container would not promise.
  ClearAll();
}

// Takes ownership of the object and appends the entry, so index 0 is the oldest and the last index
// the newest. Caption, layer index, layer GUID and state keep the defaults of TEntry until their
// setters are called with the new index.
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
  // Erasing moves later entries down by one: with four entries, clearing index 1 turns 2 and 3
  // into 1 and 2. Indexes held by a caller must be worked out again. An index that Valid refuses
  // changes nothing.
  if (Valid(idx)) fEntries.erase(fEntries.begin() + idx);
}

std::unique_ptr<TObject> TIEUndoStore::ReleaseObject(int32_t idx) {
  if (!Valid(idx)) return nullptr;
  // Only the object moves out to the caller. The entry stays in its place with an empty Object, so
  // the count and the other indexes hold; ClearAt removes the entry itself.
  return std::move(fEntries[size_t(idx)].Object);
}

void TIEUndoStore::ClearAll() {
  // Newest first, so temporary files go in the reverse order of their making.
  while (!fEntries.empty())
    fEntries.pop_back();
}

TObject* TIEUndoStore::GetUndoObjects(int32_t idx) const {
  // The store keeps ownership: the pointer is good only while the entry holds its object. Null
  // means either a refused index or an object already released.
  return Valid(idx) ? fEntries[size_t(idx)].Object.get() : nullptr;
}
TIEUndoSource TIEUndoStore::GetUndoSources(int32_t idx) const {
  // Like the other getters, this answers a refused index with a neutral value instead of an error:
  // ieuUnknown here, -1 for the view and layer indexes, 0 for the operation and state, and an
  // empty GUID.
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
TGUID TIEUndoStore::GetLayerGuids(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].LayerGuid : TGUID{};
}
uint64_t TIEUndoStore::GetStates(int32_t idx) const {
  return Valid(idx) ? fEntries[size_t(idx)].State : 0;
}
void TIEUndoStore::GetCaptions(int32_t idx, std::string& Result) const {
  // For a refused index Result is left as it was, not emptied, so a caller that wants an empty
  // caption must pass an empty string in.
  if (Valid(idx)) Result = fEntries[size_t(idx)].Caption;
}
void TIEUndoStore::SetUndoOperations(int32_t idx, int32_t Value) {
  // The setters drop a value for a refused index without any report.
  if (Valid(idx)) fEntries[size_t(idx)].Operation = Value;
}
void TIEUndoStore::SetMViewIndexes(int32_t idx, int32_t Value) {
  if (Valid(idx)) fEntries[size_t(idx)].MViewIndex = Value;
}
void TIEUndoStore::SetLayerIndexes(int32_t idx, int32_t Value) {
  if (Valid(idx)) fEntries[size_t(idx)].LayerIndex = Value;
}
void TIEUndoStore::SetLayerGuids(int32_t idx, const TGUID& Value) {
  if (Valid(idx)) fEntries[size_t(idx)].LayerGuid = Value;
}
void TIEUndoStore::SetStates(int32_t idx, uint64_t Value) {
  if (Valid(idx)) fEntries[size_t(idx)].State = Value;
}
void TIEUndoStore::SetCaptions(int32_t idx, const std::string& Value) {
  if (Valid(idx)) fEntries[size_t(idx)].Caption = Value;
}

// ---- The component's undo members ----

bool TVevozAdProc::CanUndo() const { return fUndo->Undos().Count() > 0; }
bool TVevozAdProc::CanRedo() const { return fUndo->Redos().Count() > 0; }
int32_t TVevozAdProc::UndoCount() const { return fUndo->Undos().Count(); }
int32_t TVevozAdProc::RedoCount() const { return fUndo->Redos().Count(); }
int32_t TVevozAdProc::UndoLimit() const { return fUndo->Limit(); }
void TVevozAdProc::SetUndoLimit(int32_t Value) { fUndo->SetLimit(Value); }
TIELocation TVevozAdProc::UndoLocation() const { return fUndo->Location(); }
void TVevozAdProc::SetUndoLocation(TIELocation Value) { fUndo->SetLocation(Value); }
// Points into the store held by fUndo: the caller must not delete it and must not keep it longer
// than fUndo lives.
TIEUndoStore* TVevozAdProc::UndoStore() const { return &fUndo->Undos(); }
TIEUndoStore* TVevozAdProc::RedoStore() const { return &fUndo->Redos(); }

void TVevozAdProc::SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo,
                            int32_t Operation, TIEBitmap* UndoBmp) {
  // Saving must come before the image is changed, as the operations in these files do, since the
  // entry is there to bring the former state back.
  fUndo->SaveUndo(Caption, Source, ClearRedo, Operation, UndoBmp);
}
void TVevozAdProc::SaveRedo(const std::string& Caption, TIEUndoSource Source) { fUndo->SaveRedo(Caption, Source); }
// One Step serves both directions: the first argument is true for undo and false for redo. The
// last flag is named for the opposite store in each case, AutoRedo here and AutoUndo below.
void TVevozAdProc::UndoAt(int32_t Position, bool AutoRedo) { fUndo->Step(true, Position, AutoRedo); }
void TVevozAdProc::RedoAt(int32_t Position, bool AutoUndo) { fUndo->Step(false, Position, AutoUndo); }
// Passes false where UndoAt passes AutoRedo, and sets a fourth argument that the two ordinary
// steps leave at its default.
void TVevozAdProc::RevertNewestUndo() { fUndo->Step(true, 0, false, true); }
void TVevozAdProc::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { fUndo->UndoRect(x1, y1, x2, y2); }

void TVevozAdProc::ClearUndoAt(int32_t Position) { fUndo->ClearUndoAt(Position); }
void TVevozAdProc::ClearRedoAt(int32_t Position) { TIEProcUndo::ClearAt(fUndo->Redos(), Position); }
// Empties only the undo store, newest entry first; the redo store stays as it is.
void TVevozAdProc::ClearAllUndo() { fUndo->Undos().ClearAll(); }
void TVevozAdProc::ClearAllRedo() { fUndo->Redos().ClearAll(); }
void TVevozAdProc::ClearUndoOfLayer(int32_t LayerIdx) { fUndo->ClearOfLayer(LayerIdx); }
void TVevozAdProc::FollowLayerChanges() { fUndo->FollowLayers(); }

uint64_t TVevozAdProc::CurrentState() const { return fUndo->State(); }
bool TVevozAdProc::IsSavedState() const { return fUndo->AtSavedState(); }
void TVevozAdProc::MarkSavedState() { fUndo->MarkSaved(); }
void TVevozAdProc::NoteChange() { fUndo->NoteChange(); }
void TVevozAdProc::NoteImageChange(int32_t ChangeSource) { fUndo->ImageChanged(ChangeSource); }

void TVevozAdProc::GetUndoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                               std::string& UndoCaption, int32_t& UndoIndex) {
  // Info is static and is told which store to read, so undo and redo share it. The short overloads
  // pass null for the caption and index they do not return.
  TIEProcUndo::Info(fUndo->Undos(), index, UndoSource, UndoOperation, &UndoCaption, &UndoIndex);
}
void TVevozAdProc::GetUndoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation) {
  TIEProcUndo::Info(fUndo->Undos(), index, UndoSource, UndoOperation, nullptr, nullptr);
}
void TVevozAdProc::GetRedoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                               std::string& UndoCaption, int32_t& UndoIndex) {
  TIEProcUndo::Info(fUndo->Redos(), index, UndoSource, UndoOperation, &UndoCaption, &UndoIndex);
}
void TVevozAdProc::GetRedoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation) {
  TIEProcUndo::Info(fUndo->Redos(), index, UndoSource, UndoOperation, nullptr, nullptr);
}

std::string TVevozAdProc::GetUndoCaptions(int32_t index) {
  std::string c;
  // The public index counts back from the newest entry while the store counts up from the oldest.
  // With three entries, index 0 reads store index 2 and index 2 reads store index 0. Index 3 gives
  // -1; when the store refuses an index, c stays empty.
  fUndo->Undos().GetCaptions(fUndo->Undos().Count() - 1 - index, c);
  return c;
}
void TVevozAdProc::SetUndoCaptions(int32_t index, const std::string& Value) {
  // Uses the same newest-first count as the getter, so both reach the same entry for one index.
  // Saving another entry shifts the numbering: what was index 0 becomes 1.
  fUndo->Undos().SetCaptions(fUndo->Undos().Count() - 1 - index, Value);
}
std::string TVevozAdProc::GetRedoCaptions(int32_t index) {
  std::string c;
  // Counts from the newest entry of the redo store; its indexes have no link to those of the undo
  // store.
  fUndo->Redos().GetCaptions(fUndo->Redos().Count() - 1 - index, c);
  return c;
}
