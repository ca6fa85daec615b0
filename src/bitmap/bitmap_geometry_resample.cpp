// TIEBitmap scaling: completes the requested size and hands the work to the resampling engine.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/resample_bitmap.h"

void TIEBitmap::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                         bool MaintainAspectRatio, bool ShrinkOnly) {
  if (IsEmpty() || (NewWidth == fWidth && NewHeight == fHeight)) return;
  _IEGetResampleSize(NewWidth, NewHeight, fWidth, fHeight, MaintainAspectRatio);
  if (ShrinkOnly && (NewWidth >= fWidth || NewHeight >= fHeight)) {
    Changed();
    return;
  }
  // A request the size completion leaves negative (both sides -1) has no meaning: refuse it
  // before anything changes.
  if (NewWidth < 0 || NewHeight < 0) throw EIEException("Invalid size");
  _IEResampleBitmap(this, FilterType, NewWidth, NewHeight, OnProgress, this);
  Changed();
}

void TIEBitmap::Resample(double ScaleBy, TResampleFilter FilterType) {
  if (IsEmpty() || ScaleBy == 0) return;
  const int64_t w = IERound(fWidth * ScaleBy), h = IERound(fHeight * ScaleBy);
  if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX) throw EIEException("Invalid size");
  Resample(int32_t(w), int32_t(h), FilterType, false, false);
}
