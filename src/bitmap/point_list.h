#pragma once
// TIEDPointsList: a growable list of double points that the drawing engines fill and the layers
// keep (the cached outline of a shape, the points actually drawn). Pts[0 .. PtCount - 1] and
// PtCount are read and written directly by their users; PtCount never exceeds the room.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TIEDPointsList : public TObject {
public:
  TIEDPointsList() = default;
  ~TIEDPointsList() override { Clear(); }

  // PtCount := NewCount. Room for 2 x NewCount is taken (the old points are dropped) when NewCount
  // exceeds the room; a smaller count keeps the storage and its points. Counts below 1 take none.
  void Allocate(int32_t NewCount);
  void Clear();
  // Appends a point, doubling the room when it is full (the points are kept).
  void AddPoint(double X, double Y);
  void SetPoints(const std::vector<TPoint>& Points, int32_t Count);
  void SetPoints(const std::vector<TPoint>& Points) { SetPoints(Points, int32_t(Points.size())); }
  void SetPoints(const std::vector<TDPoint>& Points, int32_t Count);
  void SetPoints(const std::vector<TDPoint>& Points) { SetPoints(Points, int32_t(Points.size())); }
  // Copies another list; anything else (nullptr too) raises "Invalid Source" and changes nothing.
  void Assign(const TObject* Source);
  int32_t AllocPtCount() const { return fAllocPtCount; }

  int32_t fAllocPtCount = 0;
  TDPoint* Pts = nullptr;
  int32_t PtCount = 0;

private:
  std::unique_ptr<TDPoint[]> fStorage;
};
