#pragma once
// TIOMultiParams: the TIOParams of every image of an image collection, slot i for image i. The
// collection reports each change of its image order through UpdateEx so that the parameters
// move with their images; the last change is remembered for whoever asks afterwards
// (IE_ProbeLastOperation). Slots are created empty and filled the first time they are read.
// Not thread-safe: the list belongs to the thread that owns its collection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TIOParams;
class TStream;

// The kinds of change UpdateEx reports.
enum TIEUpdateParamsOp : int {
  iepuNone = 0,
  iepuInsert = 1,
  iepuDelete = 2,
  iepuMove = 3,
  iepuSwap = 4,
  iepuMoveGroup = 5,
  iepuClear = 6,
  iepuAllocate = 7
};

class TIOMultiParams : public TObject {
public:
  TIOMultiParams() = default;
  ~TIOMultiParams() override;

  // The number of slots (equal to the owning collection's image count).
  int32_t Count() const { return static_cast<int32_t>(fParamsList.size()); }
  // Slot idx's parameters, created on first use (a new slot takes the writing options of the
  // slot before it, when that one holds parameters); null for an index outside 0 .. Count - 1.
  // Owned by the list.
  TIOParams* GetParams(int32_t idx);
  // Frees every slot and empties the list.
  void Clear();
  // Empty list: Count empty slots. Otherwise empty slots are appended up to Count; never
  // removes slots.
  void Allocate(int32_t Count);
  // Source must be a TIOMultiParams (else EIEException "Invalid Source"): Allocate(Source's
  // count), then slots 0 .. Source.Count - 1 take a copy of the source's parameters. Slots
  // beyond the source's count keep theirs.
  void Assign(TObject* Source);
  // Every slot from 1 on takes the writing options of slot 0.
  void DuplicateCompressionInfo(bool IncludePDFInfo);

  // Applies a change of the image order and remembers it:
  //   iepuInsert Idx: an empty slot at Idx (appended when Idx >= Count);
  //   iepuDelete Idx: slot Idx removed (ignored when out of range);
  //   iepuMove Idx to ParamEx: ignored unless Idx is valid, ParamEx >= 0 and differs from Idx;
  //     ParamEx >= Count moves to the end;
  //   iepuSwap Idx, ParamEx: the two slots exchange their parameters;
  //   iepuMoveGroup IndexGroup to ParamEx: the group's slots end up consecutive from ParamEx in
  //     the group's order, the others keep their relative order (invalid entries are skipped);
  //   iepuClear: Clear; iepuAllocate: Allocate(ParamEx); anything else: nothing.
  // Insert at a negative index and swap with an index out of range raise EIEException "Index out
  // of bounds (n)" and change nothing: the collection never asks for them.
  void UpdateEx(TIEUpdateParamsOp Operation, int32_t Idx, int32_t ParamEx);
  void UpdateEx(TIEUpdateParamsOp Operation, int32_t Idx, int32_t ParamEx, const TIEArrayOfInteger& IndexGroup);
  // The last change's kind and arguments; ResetOp sets the remembered kind back to iepuNone.
  void IE_ProbeLastOperation(TIEUpdateParamsOp& LastOp, int32_t& LastIdx, int32_t& LastParamEx, bool ResetOp);
  void IE_ProbeLastOperation(TIEUpdateParamsOp& LastOp, int32_t& LastIdx, int32_t& LastParamEx,
                             TIEArrayOfInteger& LastIndexGroup, bool ResetOp);

  // Fill the list with the parameters of every page of a file, stream (read from position 0) or
  // buffer, through the multi-image I/O component (Format 0 detects; bUseExtension: the format
  // of the extension). False when a page could not be read; the pages read before stay.
  bool Read(const std::string& FileName, int32_t Format);
  bool Read(const std::string& FileName, bool bUseExtension);
  bool Read(TStream* Stream, int32_t Format);
  bool Read(const void* Buffer, int32_t BufferSize, int32_t Format);

private:
  TIOParams* EnsureParams(int32_t Idx);
  void InsertAt(int32_t Idx);
  void DeleteAt(int32_t Idx);
  void MoveSlot(int32_t Idx, int32_t Dest);
  void SwapSlots(int32_t A, int32_t B);
  void MoveGroup(const TIEArrayOfInteger& Group, int32_t Dest);

  std::vector<std::unique_ptr<TIOParams>> fParamsList;
  TIEUpdateParamsOp fLastOperation = iepuNone;
  int32_t fLastIndex = 0;
  int32_t fLastParamEx = 0;
  TIEArrayOfInteger fLastIndexGroup;
};
