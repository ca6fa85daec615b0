/*
 * Keeps double points in one array that is given twice the needed room whenever it grows.
 * SetPoints and Assign size it through Allocate, which may drop the old points, and then overwrite
 * it; AddPoint grows the array on its own because it must keep them. Pts mirrors the owned storage
 * and has to be reset whenever that is replaced.
 */
#include "bitmap/point_list.h"

#include <algorithm>

#include "platform/rtl/errors.h"

namespace {
// Room counts are doubled from counts the callers bound; beyond this the request is refused.
constexpr int32_t kMaxRoom = 1 << 28;
} // namespace

void TIEDPointsList::Allocate(int32_t NewCount) {
  if (NewCount == PtCount) return;
  if (NewCount > fAllocPtCount) {
    if (NewCount > kMaxRoom / 2) throw EIEException("Too many points (" + std::to_string(NewCount) + ")");
    fStorage = std::make_unique<TDPoint[]>(size_t(NewCount) * 2);
    Pts = fStorage.get();
    fAllocPtCount = NewCount * 2;
  }
  // A negative count ends as an empty list.
  PtCount = std::max(NewCount, 0);
  if (!Pts) PtCount = 0;
}

void TIEDPointsList::Clear() {
  fStorage.reset();
  Pts = nullptr;
  fAllocPtCount = 0;
  PtCount = 0;
}

void TIEDPointsList::AddPoint(double X, double Y) {
  const int32_t n = PtCount + 1;
  if (n > fAllocPtCount) {
    if (n > kMaxRoom / 2) throw EIEException("Too many points (" + std::to_string(n) + ")");
    auto grown = std::make_unique<TDPoint[]>(size_t(n) * 2);
    // Must precede the move below, which frees the array Pts still points into.
    if (Pts) std::copy(Pts, Pts + PtCount, grown.get());
    fStorage = std::move(grown);
    Pts = fStorage.get();
    // Starting empty, the first point takes room for 2, the third for 6, the seventh for 14.
    fAllocPtCount = n * 2;
  }
  PtCount = n;
  Pts[n - 1] = TDPoint{X, Y};
}

void TIEDPointsList::SetPoints(const std::vector<TPoint>& Points, int32_t Count) {
  Count = std::clamp<int32_t>(Count, 0, int32_t(Points.size()));
  Allocate(Count);
  for (int32_t i = 0; i < Count && i < PtCount; ++i)
    Pts[i] = TDPoint{double(Points[size_t(i)].X), double(Points[size_t(i)].Y)};
}

void TIEDPointsList::SetPoints(const std::vector<TDPoint>& Points, int32_t Count) {
  Count = std::clamp<int32_t>(Count, 0, int32_t(Points.size()));
  Allocate(Count);
  for (int32_t i = 0; i < Count && i < PtCount; ++i)
    Pts[i] = Points[size_t(i)];
}

void TIEDPointsList::Assign(const TObject* Source) {
  const auto* src = dynamic_cast<const TIEDPointsList*>(Source);
  if (!src) IERaise(IEERR_INVALID_SOURCE, 0);
  if (src == this) return;
  Allocate(src->PtCount);
  for (int32_t i = 0; i < src->PtCount && i < PtCount; ++i)
    Pts[i] = src->Pts[i];
}
