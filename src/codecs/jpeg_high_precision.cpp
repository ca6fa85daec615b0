#include "codecs/jpeg_high_precision.h"

#include "codecs/jpeg_engine.h"
#include "core/settings.h"

int32_t VIZuzReadJPEG12Stream(TStream*, TIEBitmap*, TIOParams*, TProgressRec*, bool) {
  if (!VIZuzAvailable(false)) IERaiseJpegLibraryMissing();
  // An available engine library would decode here; none can be loaded on this system.
  IERaiseJpegLibraryMissing();
}

int32_t VIZuzReadJPEG8Stream(TStream*, TIEBitmap*, TIOParams*, TProgressRec*, bool) {
  if (!VIZuzAvailable(false)) IERaiseJpegLibraryMissing();
  IERaiseJpegLibraryMissing();
}
