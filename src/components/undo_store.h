#pragma once
// The saved states of one of the processing component's undo and redo lists (components/proc_undo.h
// keeps the two and does the work).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h" // TIELocation
#include "components/proc_types.h"
#include "core/string_helpers.h" // TGUID
#include "platform/rtl/object.h"

// Saved states of one kind, oldest first (store index 0). The store owns its objects. Each entry
// knows the number of the picture's state it brings back (TIEProcUndo numbers them), and an entry
// that holds one layer's pixels knows that layer by its index and by its Guid, which the layer keeps
// wherever it moves in the stack.
class TIEUndoStore : public TObject {
public:
  TIEUndoStore() = default;
  ~TIEUndoStore() override;
  // Appends Obj (may be null) with an empty caption, LayerIndex -1 and a zero layer Guid.
  void Add(std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation, int32_t MViewIndex);
  // Removes entry idx, freeing its object; an index outside the store does nothing.
  void ClearAt(int32_t idx);
  // Hands the object of entry idx to the caller; the entry stays, without object.
  std::unique_ptr<TObject> ReleaseObject(int32_t idx);
  void ClearAll();
  int32_t Count() const { return int32_t(fEntries.size()); }

  TObject* GetUndoObjects(int32_t idx) const;
  TIEUndoSource GetUndoSources(int32_t idx) const;
  int32_t GetUndoOperations(int32_t idx) const;
  int32_t GetMViewIndexes(int32_t idx) const;
  int32_t GetLayerIndexes(int32_t idx) const;
  // A zero Guid outside the store.
  TGUID GetLayerGuids(int32_t idx) const;
  // 0 outside the store.
  uint64_t GetStates(int32_t idx) const;
  // Outside the store Result is left as it is.
  void GetCaptions(int32_t idx, std::string& Result) const;
  void SetUndoOperations(int32_t idx, int32_t Value);
  void SetMViewIndexes(int32_t idx, int32_t Value);
  void SetLayerIndexes(int32_t idx, int32_t Value);
  void SetLayerGuids(int32_t idx, const TGUID& Value);
  void SetStates(int32_t idx, uint64_t Value);
  void SetCaptions(int32_t idx, const std::string& Value);

private:
  struct TEntry {
    std::unique_ptr<TObject> Object;
    std::string Caption;
    TIEUndoSource Source = ieuUnknown;
    int32_t Operation = 0;
    int32_t MViewIndex = -1;
    int32_t LayerIndex = -1;
    TGUID LayerGuid;
    uint64_t State = 0;
  };
  bool Valid(int32_t idx) const { return idx >= 0 && idx < Count(); }
  std::vector<TEntry> fEntries;
};

