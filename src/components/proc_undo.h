#pragma once
// The undo work of the processing component (proc_undo.cpp): the two stores of saved states,
// where new image entries go and how many a store keeps; saving a state (a copy of the image, or
// a snapshot of the attached view's layers, selection or vector objects), one undo or redo step
// and restoring what an entry saved. The component's undo members hand over here.
#include <cstdint>
#include <memory>
#include <string>

#include "components/undo_store.h"

class TIEBitmap;
class TIELayeredView;
class TObject;
class TVevozAdProc;

class TIEProcUndo {
public:
  explicit TIEProcUndo(TVevozAdProc& Proc) : fProc(Proc) {}

  TIEUndoStore& Undos() { return fUndo; }
  TIEUndoStore& Redos() { return fRedo; }
  const TIEUndoStore& Undos() const { return fUndo; }
  const TIEUndoStore& Redos() const { return fRedo; }
  // Where new image entries go; entries already made keep their storage.
  TIELocation Location() const { return fLocation; }
  void SetLocation(TIELocation Value) { fLocation = Value; }
  // How many entries a store keeps (trimmed by the next save); 0 or less: no undo.
  int32_t Limit() const { return fLimit; }
  void SetLimit(int32_t Value) { fLimit = Value; }

  // Image entries have a holder without a view; selection, object and layer entries are skipped
  // without their view. With ClearRedo the component's ClearAllRedo runs after the entry is made.
  // An image entry keeps UndoBmp (else the component's bitmap), a full-layer entry the pixels of
  // the layer whose bitmap UndoBmp is (else the current layer's); on a layered view either knows
  // that layer.
  void SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo, int32_t Operation,
                TIEBitmap* UndoBmp);
  // From, when given, is what UndoBmp is to SaveUndo.
  void SaveRedo(const std::string& Caption, TIEUndoSource Source, TIEBitmap* From = nullptr);
  // One undo (IsUndo) or redo step restoring entry Position (from the newest); MoveStates moves
  // the states stepped over, and the one in place, to the other store. Forget (without
  // MoveStates) removes the entry restored before the step's image change.
  void Step(bool IsUndo, int32_t Position, bool MoveStates, bool Forget = false);
  // Restores the inclusive rectangle from the newest image entry, which stays.
  void UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Removes entry Position (from the newest) of Store; outside the store nothing happens.
  static void ClearAt(TIEUndoStore& Store, int32_t Position);
  // The same on the undo store. The newest entry taken away before the change it was saved for
  // came (a dropped creation) takes that change's state away too.
  void ClearUndoAt(int32_t Position);
  // Layer LayerIdx was taken out of the stack (the layers above it moved down one) with no entry
  // that brings it back: in both stores the image entries of that layer go, and the entries of the
  // layers above it take their indexes now. Only the entries in front of the newest whole-stack
  // entry of a store are touched: that entry's step brings back the stack it saved, the one the
  // entries behind it know. An entry that knows its layer by Guid follows that layer (and goes
  // with it); one that knows an index alone is counted down past LayerIdx. Nothing happens
  // during a step.
  void ClearOfLayer(int32_t LayerIdx);
  // The same after layers went, or others took their places, by any other change of the stack
  // (a merge, a stack cleared, a background read in place): the entries follow their layers by
  // Guid.
  void FollowLayers() { ClearOfLayer(-1); }
  // Fields of entry `index` of Store counted from the newest (see TVevozAdProc::GetUndoInfo).
  static void Info(const TIEUndoStore& Store, int32_t index, TIEUndoSource& Source, int32_t& Operation,
                   std::string* Caption, int32_t* UndoIndex);

  // ---- The picture's states (TVevozAdProc::CurrentState) ----
  uint64_t State() const { return fState; }
  bool AtSavedState() const { return fState == fSavedState; }
  void MarkSaved();
  void NoteChange() { SetState(++fLastState); }
  void ImageChanged(int32_t ChangeSource);

private:
  std::unique_ptr<TIEBitmap> MakeUndoImage(TIEBitmap* From) const;
  void AddToStore(TIEUndoStore& Store, std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation,
                  const std::string& Caption);
  // PixelsOf: the layer whose pixels a full-layer snapshot keeps.
  std::unique_ptr<TObject> MakeLayersSnapshot(TIELayeredView* View, TIEUndoSource Source, int32_t PixelsOf);
  // Restores entry idx of Store (its object and its layer).
  void RestoreEntry(const TIEUndoStore& Store, int32_t idx);
  // Whether entry idx of Store keeps the pixels of a layer it knows: an image or full-layer entry
  // made on a layered view.
  static bool KeepsLayer(const TIEUndoStore& Store, int32_t idx);
  // Whether entries i and j of Store keep the pixels of the same layer.
  static bool SameLayer(const TIEUndoStore& Store, int32_t i, int32_t j);
  // Where the layer of entry idx of Store is now: the layer of its Guid (the one at its index
  // first: copies of a layer may share the Guid); -1 when the entry knows no layer, or its layer
  // is gone.
  int32_t LayerOfEntry(const TIEUndoStore& Store, int32_t idx) const;
  // The bitmap an image entry restores: its layer's on a layered view (null when that layer is
  // gone or holds no bitmap now), else the component's.
  TIEBitmap* ImageOfEntry(const TIEUndoStore& Store, int32_t idx) const;
  // The layer whose bitmap Image is (the current layer first), on a layered view; -1 otherwise.
  int32_t LayerOfImage(TIEBitmap* Image) const;
  // Entry idx of Store keeps the pixels of layer Layer.
  void SetLayerOfEntry(TIEUndoStore& Store, int32_t idx, int32_t Layer) const;
  TIELayeredView* LayeredView() const;

  // The state shown becomes Value; OnSavedStateChange when that changes whether it is the saved one.
  void SetState(uint64_t Value);
  // The state an undo entry saved now brings back, and the change it is saved for.
  uint64_t NoteEntrySaved(TIEUndoSource Source);

  TVevozAdProc& fProc;
  TIEUndoStore fUndo;
  TIEUndoStore fRedo;
  uint64_t fLastState = 0, fState = 0, fSavedState = 0;
  // An entry was saved for a change not told of yet (the state it makes is fState already), and
  // the state that entry brings back.
  bool fChangeAhead = false;
  uint64_t fBeforeChange = 0;
  // An undo or redo step is restoring a state: the changes it makes are no new ones.
  int32_t fStepping = 0;
  TIELocation fLocation = ieFile;
  int32_t fLimit = 1;
};
