#pragma once
// JPEG readers for data the linked libjpeg cannot decode (12-bit extended and lossless JPEG, as
// DICOM files hold them), through the external engine library. That library is not part of this
// system (Debian's libjpeg-turbo has no 12-bit decoder either), so both readers raise the
// library-missing EIEJpegException before touching the stream.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

int32_t VIZuzReadJPEG12Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec* Progress,
                              bool NativePixelFormat);
int32_t VIZuzReadJPEG8Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec* Progress,
                             bool NativePixelFormat);
