/*
 * Keeps one owning pointer per image in a vector and reshapes that vector as images come, go and
 * change places. UpdateEx hands each kind of change to a private helper, then stores the kind and
 * arguments for IE_ProbeLastOperation. A null pointer is a normal state, an empty slot, which
 * EnsureParams turns into an object on demand.
 */
#include "io/multi_params.h"

#include <algorithm>
#include <functional>

#include "io/io_params.h"
#include "platform/rtl/errors.h"

TIOMultiParams::~TIOMultiParams() { Clear(); }

// Idx must already be in range. Only the direct neighbour is consulted: with slot 0 filled and
// slot 1 empty, slot 2 starts without slot 0's options, and filling slot 1 later does not change
// it.
TIOParams* TIOMultiParams::EnsureParams(int32_t Idx) {
  auto& slot = fParamsList[static_cast<size_t>(Idx)];
  if (!slot) {
    auto p = std::make_unique<TIOParams>(nullptr);
    // An image added after another one is written like it until told otherwise.
    if (Idx > 0 && fParamsList[static_cast<size_t>(Idx) - 1])
      p->AssignCompressionInfo(fParamsList[static_cast<size_t>(Idx) - 1].get(), true);
    slot = std::move(p);
  }
  return slot.get();
}

TIOParams* TIOMultiParams::GetParams(int32_t idx) {
  if (idx < 0 || idx >= Count()) return nullptr;
  return EnsureParams(idx);
}

void TIOMultiParams::Clear() {
  while (!fParamsList.empty()) fParamsList.pop_back();
}

void TIOMultiParams::Allocate(int32_t NewCount) {
  if (NewCount > Count()) fParamsList.resize(static_cast<size_t>(NewCount));
}

void TIOMultiParams::Assign(TObject* Source) {
  auto* src = dynamic_cast<TIOMultiParams*>(Source);
  // A null Source ends up here too, since dynamic_cast gives null for it; nothing has been changed
  // yet.
  if (!src) IERaise(IEERR_INVALID_SOURCE, 0);
  if (src == this) return;
  Allocate(src->Count());
  // GetParams fills the source's empty slots on the way, so the source can change as well.
  for (int32_t i = 0; i < src->Count(); ++i) EnsureParams(i)->Assign(src->GetParams(i));
}

void TIOMultiParams::DuplicateCompressionInfo(bool IncludePDFInfo) {
  if (fParamsList.empty()) return;
  TIOParams tmp(nullptr);
  tmp.AssignCompressionInfo(EnsureParams(0), IncludePDFInfo);
  for (int32_t i = 1; i < Count(); ++i) EnsureParams(i)->AssignCompressionInfo(&tmp, IncludePDFInfo);
}

void TIOMultiParams::InsertAt(int32_t Idx) {
  if (Idx < 0) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Idx);
  if (Idx >= Count())
    fParamsList.emplace_back();
  else
    fParamsList.emplace(fParamsList.begin() + Idx);
}

void TIOMultiParams::DeleteAt(int32_t Idx) {
  if (Idx >= 0 && Idx < Count()) fParamsList.erase(fParamsList.begin() + Idx);
}

void TIOMultiParams::MoveSlot(int32_t Idx, int32_t Dest) {
  if (Idx < 0 || Idx >= Count() || Dest < 0 || Dest == Idx) return;
  // Taken out first, because erase would destroy the parameters with the slot. Dest then counts in
  // the shortened list: moving 0 to 2 in A B C D leaves B C D, then gives B C A D.
  auto item = std::move(fParamsList[static_cast<size_t>(Idx)]);
  fParamsList.erase(fParamsList.begin() + Idx);
  if (Dest >= Count())
    fParamsList.push_back(std::move(item));
  else
    fParamsList.insert(fParamsList.begin() + Dest, std::move(item));
}

void TIOMultiParams::SwapSlots(int32_t A, int32_t B) {
  if (A < 0 || A >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, A);
  if (B < 0 || B >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, B);
  std::swap(fParamsList[static_cast<size_t>(A)], fParamsList[static_cast<size_t>(B)]);
}

// With A B C D E, Group {3, 1} and Dest 1, D goes in at 1 and B at 2; erasing the two vacated
// places leaves A D B C E.
void TIOMultiParams::MoveGroup(const TIEArrayOfInteger& Group, int32_t Dest) {
  // Every slot gets parameters first, so that an empty slot marks only a place being vacated.
  std::vector<TIOParams*> snapshot(fParamsList.size());
  // These pointers identify slots by their old index while inserts shift positions; moving a
  // unique_ptr leaves its object where it is.
  for (int32_t i = 0; i < Count(); ++i) snapshot[static_cast<size_t>(i)] = EnsureParams(i);
  size_t pos = static_cast<size_t>(std::max(Dest, 0));
  for (int32_t g : Group) {
    if (g < 0 || g >= static_cast<int32_t>(snapshot.size())) continue;
    auto it = std::find_if(fParamsList.begin(), fParamsList.end(),
                           [&](const std::unique_ptr<TIOParams>& p) { return p.get() == snapshot[static_cast<size_t>(g)]; });
    if (it == fParamsList.end()) continue;
    // Moved out before the insert, which may invalidate the iterator.
    auto item = std::move(*it);
    pos = std::min(pos, fParamsList.size());
    fParamsList.insert(fParamsList.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    ++pos;
  }
  fParamsList.erase(std::remove(fParamsList.begin(), fParamsList.end(), nullptr), fParamsList.end());
}

void TIOMultiParams::UpdateEx(TIEUpdateParamsOp Operation, int32_t Idx, int32_t ParamEx) {
  UpdateEx(Operation, Idx, ParamEx, TIEArrayOfInteger());
}

void TIOMultiParams::UpdateEx(TIEUpdateParamsOp Operation, int32_t Idx, int32_t ParamEx,
                              const TIEArrayOfInteger& IndexGroup) {
  switch (Operation) {
    case iepuInsert: InsertAt(Idx); break;
    case iepuDelete: DeleteAt(Idx); break;
    case iepuMove: MoveSlot(Idx, ParamEx); break;
    case iepuSwap: SwapSlots(Idx, ParamEx); break;
    case iepuMoveGroup: MoveGroup(IndexGroup, ParamEx); break;
    case iepuClear: Clear(); break;
    case iepuAllocate: Allocate(ParamEx); break;
    default: break;
  }
  // Reached only when the helper did not raise, so a rejected insert or swap keeps the earlier
  // record; an ignored delete or move is recorded all the same.
  fLastOperation = Operation;
  fLastIndex = Idx;
  fLastParamEx = ParamEx;
  fLastIndexGroup = IndexGroup;
}

void TIOMultiParams::IE_ProbeLastOperation(TIEUpdateParamsOp& LastOp, int32_t& LastIdx, int32_t& LastParamEx,
                                           bool ResetOp) {
  LastOp = fLastOperation;
  LastIdx = fLastIndex;
  LastParamEx = fLastParamEx;
  // The index, ParamEx and group keep their values.
  if (ResetOp) fLastOperation = iepuNone;
}

void TIOMultiParams::IE_ProbeLastOperation(TIEUpdateParamsOp& LastOp, int32_t& LastIdx, int32_t& LastParamEx,
                                           TIEArrayOfInteger& LastIndexGroup, bool ResetOp) {
  LastIndexGroup = fLastIndexGroup;
  IE_ProbeLastOperation(LastOp, LastIdx, LastParamEx, ResetOp);
}
