/*
 * Stores 32-bit keys in chained buckets while the entries themselves live in a deque, so entry
 * pointers stay valid as the map grows. Insertion and lookup pick a bucket and compare full keys
 * along its chain, and one cursor inside the map walks the same chains. The colour variant packs a
 * colour into an integer key and reuses all of this.
 */
#include "core/maps.h"

#include <algorithm>

#include "platform/rtl/errors.h"

TIEIntegerMap::TIEIntegerMap(int32_t bucketsCount) {
  // The divisor in BucketOf is the bucket count minus one, so a single bucket would divide by
  // zero.
  if (bucketsCount < 2)
    throw EIEException("TIEIntegerMap needs at least 2 buckets (" + std::to_string(bucketsCount) + ")");
  fItems.assign(static_cast<size_t>(bucketsCount), nullptr);
}

size_t TIEIntegerMap::BucketOf(int32_t key) const {
  // The remainder keeps the key's sign, so key and -key share a bucket.
  const int64_t r = int64_t(key) % int64_t(fItems.size() - 1);
  // With 11 buckets the divisor is 10, so 27 and -27 both give bucket 7.
  return static_cast<size_t>(r < 0 ? -r : r);
}

TIEIntegerMapItem* TIEIntegerMap::Find(int32_t key) const {
  for (TIEIntegerMapItem* it = fItems[BucketOf(key)]; it != nullptr; it = it->nextitem)
    if (it->key == key) return it;
  return nullptr;
}

bool TIEIntegerMap::Insert(int32_t key) {
  TIEIntegerMapItem* item = nullptr;
  return Insert(key, item);
}

bool TIEIntegerMap::Insert(int32_t key, TIEIntegerMapItem*& item) {
  TIEIntegerMapItem*& head = fItems[BucketOf(key)];
  for (TIEIntegerMapItem* it = head; it != nullptr; it = it->nextitem) {
    if (it->key == key) {
      item = it;
      return false;
    }
  }
  // The new entry points at the old head, so the newest key comes first.
  fStore.push_back(TIEIntegerMapItem{key, 0, head});
  item = &fStore.back();
  head = item;
  ++fKeysCount;
  return true;
}

bool TIEIntegerMap::KeyExists(int32_t key) const { return Find(key) != nullptr; }

void TIEIntegerMap::Clear() {
  // Bucket heads and the cursor point into fStore, so they are reset along with it.
  std::fill(fItems.begin(), fItems.end(), nullptr);
  fStore.clear();
  fKeysCount = 0;
  fIterateIndex = -1;
  fIterateItem = nullptr;
}

const TIEIntegerMapItem* TIEIntegerMap::Current() const {
  if (fIterateItem == nullptr) throw EIEException("TIEIntegerMap: no current item");
  return fIterateItem;
}

bool TIEIntegerMap::IterateBegin() {
  fIterateIndex = -1;
  fIterateItem = nullptr;
  return IterateNext();
}

bool TIEIntegerMap::IterateNext() {
  if (fIterateItem != nullptr && fIterateItem->nextitem != nullptr) {
    fIterateItem = fIterateItem->nextitem;
    return true;
  }
  const int32_t n = static_cast<int32_t>(fItems.size());
  while (++fIterateIndex < n) {
    if (fItems[size_t(fIterateIndex)] != nullptr) {
      fIterateItem = fItems[size_t(fIterateIndex)];
      return true;
    }
  }
  // Parking the index at n makes further calls return false until IterateBegin.
  fIterateIndex = n;
  fIterateItem = nullptr;
  return false;
}

std::string TIEIntegerMap::DumpStats() const {
  std::string result;
  for (size_t i = 0; i < fItems.size(); ++i) {
    int32_t len = 0;
    for (const TIEIntegerMapItem* it = fItems[i]; it != nullptr; it = it->nextitem) ++len;
    if (len > 0) result += std::to_string(i) + " => " + std::to_string(len) + "\r\n";
  }
  return result;
}

bool TIERGBMap::Insert(TRGB key, int32_t value) {
  TIEIntegerMapItem* item = nullptr;
  const bool added = TIEIntegerMap::Insert(RGBKey(key), item);
  // Insert sets `item` on both paths, so an existing colour is overwritten.
  item->value = value;
  return added;
}

TRGB TIERGBMap::IterateGetKey() const {
  const int32_t k = Current()->key;
  return TRGB{uint8_t(k & 0xFF), uint8_t((k >> 8) & 0xFF), uint8_t((k >> 16) & 0xFF)};
}
