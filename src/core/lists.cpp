/*
 * Keeps fixed-size items as raw bytes in one owned block and sorts them in place. The typed lists
 * pass item addresses to the base class, which does all the storage work through byte copies
 * scaled by fItemSize, so a derived constructor has to set that size before items are added.
 * Growth, insertion, deletion and assignment build a new block first and swap it in afterwards, so
 * a failed allocation leaves the old items in place. Changes to items, range or current value are
 * collected in fChanged.
 */
#include "core/lists.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/rtl/errors.h"

namespace {

// No list may claim more than this many bytes: a count that large is a fault, not a request.
constexpr int64_t kMaxListBytes = int64_t(1) << 40;

// make_unique zeroes the block, and SetCount relies on this for the items it gains. A size of zero
// bytes gives a null block, so an empty list owns no memory.
std::unique_ptr<uint8_t[]> AllocateItems(int64_t count, int32_t itemSize) {
  const int64_t bytes = count * itemSize;
  if (count < 0 || bytes > kMaxListBytes)
    throw EIEException("List too large (" + std::to_string(count) + " items)");
  if (bytes == 0) return nullptr;
  try {
    return std::make_unique<uint8_t[]>(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    throw EIEException("Out of memory for a list of " + std::to_string(count) + " items");
  }
}

// memcpy with a null block is undefined even for zero bytes; empty lists have no block.
void CopyBytes(void* dst, const void* src, int64_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

}  // namespace

// ---- TIEList ----

TIEList::TIEList(TIEListCurrentValueEvent OnGetCurrentValue, TIEListCurrentValueEvent OnSetCurrentValue)
    : fOnGetCurrentValue(std::move(OnGetCurrentValue)), fOnSetCurrentValue(std::move(OnSetCurrentValue)) {
  TIEList::Clear();
}

// The item size survives, so the list can be filled again without being set up anew.
void TIEList::FreeData() {
  fData.reset();
  fCapacity = 0;
  fCount = 0;
}

void TIEList::Clear() {
  FreeData();
  fChanged.Clear();
}

void TIEList::SetCount(int32_t n) {
  if (n < 0) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, n);
  if (n > fCapacity) {
    // Doubling is computed in 64 bits and capped at the largest int32_t. With a capacity of 4,
    // asking for 5 items allocates 8, while asking for 20 allocates 20.
    const int64_t capacity = std::max<int64_t>(int64_t(fCapacity) * 2, n);
    Reallocate(std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max()), std::min(fCount, n));
  } else if (n > fCount && fItemSize > 0) {
    // Items regained inside the block start as zero, like freshly grown ones.
    std::memset(fData.get() + int64_t(fCount) * fItemSize, 0, size_t(int64_t(n - fCount) * fItemSize));
  }
  fCount = n;
  fChanged.Include(ielItems);
}

// Moves the first `keep` items into a new block of `capacity` items, leaving out item `skip`.
void TIEList::Reallocate(int64_t capacity, int32_t keep, int32_t skip) {
  // Allocation comes before any member changes, since it can throw. The caller must set fCount
  // afterwards; only the block and the capacity are replaced here.
  std::unique_ptr<uint8_t[]> block = AllocateItems(capacity, fItemSize);
  const int64_t size = fItemSize;
  if (skip < 0 || skip >= keep) {
    if (keep > 0) CopyBytes(block.get(), fData.get(), keep * size);
  } else {
    CopyBytes(block.get(), fData.get(), skip * size);
    // Closes the gap left by the skipped item: with keep 5 and skip 2, items 0 and 1 are copied
    // first, then the two items 3 and 4 land at 2 and 3.
    CopyBytes(block.get() + skip * size, fData.get() + (skip + 1) * size, (keep - skip - 1) * size);
  }
  fData = std::move(block);
  fCapacity = static_cast<int32_t>(capacity);
}

int32_t TIEList::AddItem(const void* p) {
  const int32_t idx = fCount;
  // Without this check fCount + 1 would overflow int32_t.
  if (idx == std::numeric_limits<int32_t>::max()) throw EIEException("List too large");
  SetCount(fCount + 1);
  CopyBytes(fData.get() + int64_t(idx) * fItemSize, p, fItemSize);
  return idx;
}

void TIEList::InsertItem(int32_t idx, const void* p) {
  if (idx < 0) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx);
  if (idx >= fCount) {
    AddItem(p);
    return;
  }
  // Rebuilt to the exact size, as the callers of Insert expect of the capacity.
  const int64_t size = fItemSize;
  const int64_t newCount = int64_t(fCount) + 1;
  std::unique_ptr<uint8_t[]> block = AllocateItems(newCount, fItemSize);
  CopyBytes(block.get(), fData.get(), idx * size);
  CopyBytes(block.get() + idx * size, p, size);
  // Moves the tail up by one place: inserting at 1 into 3 items copies item 0, writes the new one
  // at 1, and puts old items 1 and 2 at 2 and 3.
  CopyBytes(block.get() + (idx + 1) * size, fData.get() + idx * size, (fCount - idx) * size);
  fData = std::move(block);
  fCapacity = fCount = static_cast<int32_t>(newCount);
  fChanged.Include(ielItems);
}

void TIEList::Delete(int32_t idx) {
  if (idx < 0 || idx >= fCount) return;
  // The new block is exactly one item smaller, so spare capacity is given up too and the new
  // capacity doubles as the new count. Deleting the only item leaves a null block.
  Reallocate(fCount - 1, fCount, idx);
  fCount = fCapacity;
  fChanged.Include(ielItems);
}

// Compares whole items byte by byte and returns the first match, so any padding inside a record
// takes part in the comparison.
int32_t TIEList::IndexOfItem(const void* p) const {
  for (int32_t i = 0; i < fCount; ++i)
    if (std::memcmp(fData.get() + int64_t(i) * fItemSize, p, size_t(fItemSize)) == 0) return i;
  return -1;
}

void TIEList::SetItemData(int32_t idx, const void* p) {
  if (idx < 0 || idx >= fCount) return;
  CopyBytes(fData.get() + int64_t(idx) * fItemSize, p, fItemSize);
  fChanged.Include(ielItems);
}

uint8_t* TIEList::GetItemPtr(int32_t idx) const {
  if (idx < 0 || idx >= fCount) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx);
  return fData.get() + int64_t(idx) * fItemSize;
}

void TIEList::Assign(const TIEList* Source) {
  if (Source == nullptr || Source == this) return;
  // The copy is sized to the source's count, not its capacity. The event handlers of this list
  // stay as they are.
  std::unique_ptr<uint8_t[]> block = AllocateItems(Source->fCount, Source->fItemSize);
  if (Source->fCount > 0)
    CopyBytes(block.get(), Source->fData.get(), int64_t(Source->fCount) * Source->fItemSize);
  fData = std::move(block);
  fCount = fCapacity = Source->fCount;
  fItemSize = Source->fItemSize;
  fChanged = Source->fChanged;
}

void TIEList::ExchangeItems(int32_t idx1, int32_t idx2) {
  if (idx1 < 0 || idx1 >= fCount) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx1);
  if (idx2 < 0 || idx2 >= fCount) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx2);
  if (idx1 == idx2) return;
  std::swap_ranges(GetItemPtr(idx1), GetItemPtr(idx1) + fItemSize, GetItemPtr(idx2));
  fChanged.Include(ielItems);
}

void TIEList::DoGetCurrentValue(void* value) {
  if (fOnGetCurrentValue) fOnGetCurrentValue(this, value);
}

void TIEList::DoSetCurrentValue(void* value) {
  if (fOnSetCurrentValue) fOnSetCurrentValue(this, value);
}

void TIEList::Sort(const TIEListSortCompareFunc& Compare) {
  if (fCount < 2) return;
  // One pivot buffer serves every recursion level, because each partition is finished with it
  // before the next one starts.
  auto pivot = std::make_unique<uint8_t[]>(size_t(fItemSize));
  QuickSort(0, fCount - 1, Compare, pivot.get());
  fChanged.Include(ielItems);
}

// Partition around the middle item's value. The scans are bounded so that a comparator that
// is not a consistent order cannot walk off the block; with a consistent one the pivot stops
// them first and the bounds never act. The smaller part is sorted by recursion and the larger
// by the loop, which keeps the stack depth logarithmic without changing the result.
void TIEList::QuickSort(int32_t L, int32_t R, const TIEListSortCompareFunc& Compare, uint8_t* pivot) {
  while (L < R) {
    int32_t i = L, j = R;
    // The pivot is copied out because a swap may move the middle item during the partition. For 3,
    // 1, 2 the pivot is 1: the first swap gives 1, 3, 2 and the loop goes on with the last two
    // items.
    CopyBytes(pivot, GetItemPtr(L + (R - L) / 2), fItemSize);
    do {
      while (i < R && Compare(GetItemPtr(i), pivot) < 0) ++i;
      while (j > L && Compare(GetItemPtr(j), pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap_ranges(GetItemPtr(i), GetItemPtr(i) + fItemSize, GetItemPtr(j));
        // Stepping past equal positions as well guarantees progress and ends the loop when i and j
        // meet.
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j, Compare, pivot);
      L = i;
    } else {
      if (i < R) QuickSort(i, R, Compare, pivot);
      R = j;
    }
  }
}

// ---- TIENumberList ----

template <typename T>
T TIENumberList<T>::GetItem(int32_t idx) const {
  T v;
  // The block holds plain bytes, so the value is copied out rather than read through a cast
  // pointer.
  std::memcpy(&v, GetItemPtr(idx), sizeof(T));
  return v;
}

template <typename T>
void TIENumberList<T>::Clear() {
  TIEList::Clear();
  fRangeMin = fRangeMax = fRangeStep = fCurrentValue = 0;
  // The base constructor leaves the item size at 0; the constructor of this class calls Clear, and
  // this line gives the list its size.
  fItemSize = sizeof(T);
}

template <typename T>
void TIENumberList<T>::Assign(const TIEList* Source) {
  if (Source == nullptr) return;
  const auto* src = dynamic_cast<const TIENumberList<T>*>(Source);
  // The type is checked before anything is copied, so a wrong source leaves this list untouched.
  if (src == nullptr) throw EIEException("Invalid class typecast");
  TIEList::Assign(Source);
  fRangeMin = src->fRangeMin;
  fRangeMax = src->fRangeMax;
  fRangeStep = src->fRangeStep;
  fCurrentValue = src->fCurrentValue;
}

template <typename T>
T TIENumberList<T>::CurrentValue() {
  // The handler writes straight into the field, so a refresh neither marks a change nor fires the
  // set event.
  DoGetCurrentValue(&fCurrentValue);
  return fCurrentValue;
}

template <typename T>
void TIENumberList<T>::SetCurrentValue(T v) {
  if (v == fCurrentValue) return;
  // Stored before the event, so the handler already sees the new value. A NaN never equals itself,
  // so setting one always counts as a change.
  fCurrentValue = v;
  fChanged.Include(ielCurrentValue);
  DoSetCurrentValue(&fCurrentValue);
}

// The member templates are defined in this source file, so another item type needs its own
// instantiation here.
template class TIENumberList<double>;
template class TIENumberList<int32_t>;

// ---- TIERecordList ----

TIERecordList::TIERecordList(int32_t RecordSize, TIEListCurrentValueEvent OnGetCurrentValue,
                             TIEListCurrentValueEvent OnSetCurrentValue)
    : TIEList(std::move(OnGetCurrentValue), std::move(OnSetCurrentValue)) {
  if (RecordSize < 1) throw EIEException("Invalid record size (" + std::to_string(RecordSize) + ")");
  fItemSize = RecordSize;
}

// Keeps the record size, which is fixed at construction.
void TIERecordList::Clear() { TIEList::Clear(); }

// ---- IEQuickSort ----

void IEQuickSort(int32_t Count, const std::function<void(int32_t, int32_t)>& Swap,
                 const std::function<int(int32_t, int32_t)>& Compare) {
  IEQuickSortWith(Count, Swap, Compare);
}
