// The region growing of the magic wand is built with the wand; until then it says so.
#include "processing/region_grow.h"

#include "platform/rtl/errors.h"

void _IERegionGrow(TIEBitmap*, int32_t, int32_t, int32_t, int32_t, TIEMask*, int32_t, bool) {
  IENotAvailableYet("_IERegionGrow");
}
