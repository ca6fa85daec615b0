#pragma once
// Chained hash maps from 32-bit keys to 32-bit values, used to count and index colours.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"

// One entry. The map owns it; callers may read and write `value` through the pointer that
// Insert hands back, until the map is cleared or destroyed.
struct TIEIntegerMapItem {
  int32_t key = 0;
  int32_t value = 0;
  TIEIntegerMapItem* nextitem = nullptr;
};

class TIEIntegerMap : public TObject {
public:
  // `bucketsCount` must be at least 2 (else EIEException). A key's bucket is
  // |key mod (bucketsCount - 1)|, so the last bucket stays unused.
  explicit TIEIntegerMap(int32_t bucketsCount);
  ~TIEIntegerMap() override = default;

  // True when the key was new (its value starts at 0); false when present (nothing changes).
  bool Insert(int32_t key);
  // As above, also handing back the key's entry, new or existing.
  bool Insert(int32_t key, TIEIntegerMapItem*& item);
  bool KeyExists(int32_t key) const;
  // Frees every entry; the buckets stay.
  void Clear();
  int32_t KeysCount() const { return fKeysCount; }

  // Walks the entries: buckets in increasing order, each chain from the most recent key.
  // Both return false when no entry remains; the getters then raise EIEException.
  bool IterateBegin();
  bool IterateNext();
  int32_t IterateGetKey() const { return Current()->key; }
  int32_t IterateGetValue() const { return Current()->value; }

  // One line "bucket => chain length\r\n" per non-empty bucket, in bucket order.
  std::string DumpStats() const;

protected:
  size_t BucketOf(int32_t key) const;
  TIEIntegerMapItem* Find(int32_t key) const;
  const TIEIntegerMapItem* Current() const;

  std::vector<TIEIntegerMapItem*> fItems;
  int32_t fIterateIndex = -1;
  TIEIntegerMapItem* fIterateItem = nullptr;
  int32_t fKeysCount = 0;

private:
  std::deque<TIEIntegerMapItem> fStore;  // stable addresses for the chains
};

// A map keyed by colour: key = r shl 16 + g shl 8 + b.
class TIERGBMap : public TIEIntegerMap {
public:
  explicit TIERGBMap(int32_t bucketsCount) : TIEIntegerMap(bucketsCount) {}

  using TIEIntegerMap::Insert;
  using TIEIntegerMap::KeyExists;
  bool Insert(TRGB key) { return TIEIntegerMap::Insert(RGBKey(key)); }
  // Stores `value` in the entry whether it is new or not; true when the colour was new.
  bool Insert(TRGB key, int32_t value);
  bool KeyExists(TRGB key) const { return TIEIntegerMap::KeyExists(RGBKey(key)); }
  TRGB IterateGetKey() const;

  static int32_t RGBKey(TRGB c) { return (int32_t(c.r) << 16) + (int32_t(c.g) << 8) + c.b; }
};
