#pragma once
// Typed lists of fixed-size items kept back to back in one block, with an optional range and
// current value for the parameters of processing dialogs and effects; and a quicksort over any
// indexed collection.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/defs.h"
#include "platform/rtl/object.h"

// Asks the owner to refresh (get) or tells it about (set) the current value; `Value` points
// at the list's own field (a double or an Integer).
using TIEListCurrentValueEvent = std::function<void(TObject* Sender, void* Value)>;
// Orders two items given by address: negative, 0 or positive.
using TIEListSortCompareFunc = std::function<int(const void* Item1, const void* Item2)>;

// Base of the typed lists. Items are `ItemSize()` raw bytes each.
// Index rules: ExchangeItems and GetItem raise EIEException "Index out of bounds (i)" for an
// index outside 0..Count-1; Insert raises for a negative index and appends for one >= Count;
// Delete and SetItem ignore an index outside 0..Count-1.
class TIEList : public TObject {
public:
  ~TIEList() override = default;

  int32_t Count() const { return fCount; }
  // Grows by doubling the capacity (or to `n` when that is larger); shrinking keeps the block.
  // Items gained are zero. A negative count raises EIEException (code 4).
  virtual void SetCount(int32_t n);
  virtual void Delete(int32_t idx);
  // Frees the items; the changes set becomes empty.
  virtual void Clear();
  // Copies count, item size, changes and items from `Source` (nullptr: nothing happens).
  virtual void Assign(const TIEList* Source);

  TIEListChanges Changed() const { return fChanged; }
  void SetChanged(TIEListChanges v) { fChanged = v; }
  int32_t Capacity() const { return fCapacity; }
  int32_t ItemSize() const { return fItemSize; }

  void ExchangeItems(int32_t idx1, int32_t idx2);
  // Quicksort of all items (not stable); nothing for fewer than two items.
  void Sort(const TIEListSortCompareFunc& Compare);

protected:
  TIEList(TIEListCurrentValueEvent OnGetCurrentValue, TIEListCurrentValueEvent OnSetCurrentValue);

  int32_t AddItem(const void* p);
  void InsertItem(int32_t idx, const void* p);
  int32_t IndexOfItem(const void* p) const;
  void SetItemData(int32_t idx, const void* p);
  // Address of item `idx`; raises EIEException (code 4) outside 0..Count-1.
  uint8_t* GetItemPtr(int32_t idx) const;
  void DoGetCurrentValue(void* value);
  void DoSetCurrentValue(void* value);
  void FreeData();

  int32_t fCapacity = 0;
  int32_t fCount = 0;
  TIEListCurrentValueEvent fOnGetCurrentValue;
  TIEListCurrentValueEvent fOnSetCurrentValue;
  int32_t fItemSize = 0;
  std::unique_ptr<uint8_t[]> fData;
  TIEListChanges fChanged;

private:
  void Reallocate(int64_t capacity, int32_t keep, int32_t skip = -1);
  void QuickSort(int32_t L, int32_t R, const TIEListSortCompareFunc& Compare, uint8_t* pivot);
};

// The typed list of doubles and of Integers share their shape: items, a range and a current value.
template <typename T>
class TIENumberList : public TIEList {
public:
  int32_t Add(T v) { return AddItem(&v); }
  void Insert(int32_t idx, T v) { InsertItem(idx, &v); }
  // Compares bit patterns: for doubles 0.0 and -0.0 differ.
  int32_t IndexOf(T v) const { return IndexOfItem(&v); }
  T GetItem(int32_t idx) const;
  void SetItem(int32_t idx, T v) { SetItemData(idx, &v); }

  // Also zeroes the range and the current value.
  void Clear() override;
  // `Source` must be a list of the same class (else EIEException "Invalid class typecast").
  void Assign(const TIEList* Source) override;

  T RangeMin() const { return fRangeMin; }
  void SetRangeMin(T v) { fRangeMin = v; fChanged.Include(ielRange); }
  T RangeMax() const { return fRangeMax; }
  void SetRangeMax(T v) { fRangeMax = v; fChanged.Include(ielRange); }
  T RangeStep() const { return fRangeStep; }
  void SetRangeStep(T v) { fRangeStep = v; fChanged.Include(ielRange); }
  // The owner may refresh the value through OnGetCurrentValue before it is returned.
  T CurrentValue();
  // Unchanged value: no event, no change recorded.
  void SetCurrentValue(T v);

protected:
  TIENumberList(TIEListCurrentValueEvent OnGetCurrentValue, TIEListCurrentValueEvent OnSetCurrentValue)
      : TIEList(std::move(OnGetCurrentValue), std::move(OnSetCurrentValue)) {
    TIENumberList::Clear();
  }

  T fRangeMin = 0;
  T fRangeMax = 0;
  T fRangeStep = 0;
  T fCurrentValue = 0;
};

class TIEDoubleList : public TIENumberList<double> {
public:
  explicit TIEDoubleList(TIEListCurrentValueEvent OnGetCurrentValue = nullptr,
                         TIEListCurrentValueEvent OnSetCurrentValue = nullptr)
      : TIENumberList(std::move(OnGetCurrentValue), std::move(OnSetCurrentValue)) {}
};

class TIEIntegerList : public TIENumberList<int32_t> {
public:
  explicit TIEIntegerList(TIEListCurrentValueEvent OnGetCurrentValue = nullptr,
                          TIEListCurrentValueEvent OnSetCurrentValue = nullptr)
      : TIENumberList(std::move(OnGetCurrentValue), std::move(OnSetCurrentValue)) {}
};

// Records of a size fixed at creation, handed in and out by address. The list copies what it
// is given; an address from GetItem stays valid until the list is resized.
class TIERecordList : public TIEList {
public:
  // A record size below 1 raises EIEException.
  explicit TIERecordList(int32_t RecordSize, TIEListCurrentValueEvent OnGetCurrentValue = nullptr,
                         TIEListCurrentValueEvent OnSetCurrentValue = nullptr);

  int32_t Add(const void* v) { return AddItem(v); }
  void Insert(int32_t idx, const void* v) { InsertItem(idx, v); }
  int32_t IndexOf(const void* v) const { return IndexOfItem(v); }
  void* GetItem(int32_t idx) const { return GetItemPtr(idx); }
  void SetItem(int32_t idx, const void* v) { SetItemData(idx, v); }
  void Clear() override;
};

// Sorts items 0..Count-1 of any indexed collection by quicksort (not stable) through `Swap`
// (exchanges two indexes) and `Compare` (index, pivot index: negative, 0 or positive).
// Nothing happens for fewer than two items. A comparator that is not a consistent order
// leaves the items in some order but never drives an index outside 0..Count-1.
void IEQuickSort(int32_t Count, const std::function<void(int32_t, int32_t)>& Swap,
                 const std::function<int(int32_t, int32_t)>& Compare);

namespace ie_detail {
template <typename TSwap, typename TCompare>
void QuickSortRange(int32_t L, int32_t R, TSwap& Swap, TCompare& Compare) {
  while (L < R) {
    int32_t i = L, j = R, p = L + (R - L) / 2;
    do {
      while (i < R && Compare(i, p) < 0) ++i;
      while (j > L && Compare(j, p) > 0) --j;
      if (i <= j) {
        if (i != j) {
          Swap(i, j);
          // The pivot travels with its item.
          if (p == i)
            p = j;
          else if (p == j)
            p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (L < j) QuickSortRange(L, j, Swap, Compare);
      L = i;
    } else {
      if (i < R) QuickSortRange(i, R, Swap, Compare);
      R = j;
    }
  }
}
}  // namespace ie_detail

// IEQuickSort with the exchange and the comparison called directly, for sorts that compare
// often and cheaply: the same steps, so the same final order for the same comparisons.
template <typename TSwap, typename TCompare>
void IEQuickSortWith(int32_t Count, TSwap&& Swap, TCompare&& Compare) {
  if (Count < 2) return;
  ie_detail::QuickSortRange(0, Count - 1, Swap, Compare);
}
