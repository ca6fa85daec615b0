#pragma once
// TObjectList: an indexed list of objects that, by default, owns and frees them.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/object.h"

// Index errors raise EIEException "Index out of bounds (i)". With OwnsObjects false the list
// only refers to its items: it never frees them.
class TObjectList : public TObject {
public:
  explicit TObjectList(bool OwnsObjects = true) : fOwnsObjects(OwnsObjects) {}
  ~TObjectList() override { Clear(); }

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TObject* Items(int32_t idx) const {
    CheckIndex(idx);
    return fItems[size_t(idx)].get();
  }
  // Appends `obj` (taken over when the list owns its objects); returns its index.
  int32_t Add(std::unique_ptr<TObject> obj) {
    fItems.push_back(std::move(obj));
    return Count() - 1;
  }
  // Appends an object the caller keeps (for lists that do not own their objects).
  int32_t AddPointer(TObject* obj) { return Add(std::unique_ptr<TObject>(obj)); }
  // Removes item `idx`, freeing it when the list owns its objects.
  void Delete(int32_t idx) { Drop(Extract(idx)); }
  // Removes item `idx` and hands it to the caller, never freeing it (from a list that does not
  // own its objects, release the pointer rather than let it free the object).
  std::unique_ptr<TObject> Extract(int32_t idx) {
    CheckIndex(idx);
    std::unique_ptr<TObject> obj = std::move(fItems[size_t(idx)]);
    fItems.erase(fItems.begin() + idx);
    return obj;
  }
  void Clear() {
    std::vector<std::unique_ptr<TObject>> items;
    items.swap(fItems);
    for (auto& obj : items) Drop(std::move(obj));
  }
  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool v) { fOwnsObjects = v; }

private:
  void CheckIndex(int32_t idx) const {
    if (idx < 0 || idx >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx);
  }

  // Frees an item the list owns; lets go of one it only refers to.
  void Drop(std::unique_ptr<TObject> obj) {
    if (!fOwnsObjects) (void)obj.release();
  }

  std::vector<std::unique_ptr<TObject>> fItems;
  bool fOwnsObjects;
};
