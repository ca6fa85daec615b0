// The settings' default colour converter: the built-in conversions, or the image parameters'
// colour profiles when colour management is on.
#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "core/settings.h"
#include "io/io_params.h"

void DefaultConvertColor(const void* InputScanline, TIECMSColorSpace InputColorSpace, void* OutputScanline,
                         TIECMSColorSpace OutputColorSpace, int32_t ImageWidth, TIOParams* IOParams) {
  TIEICC *input = nullptr, *fallback = nullptr, *output = nullptr;
  if (IOParams && GetGlobalSettings()->EnableCMS()) {
    // The image's own profiles are only looked at, never created; the output profile is
    // sRGB unless the caller set one.
    if (IOParams->InputICCProfile_Assigned()) input = IOParams->InputICCProfile();
    if (IOParams->DefaultICCProfile_Assigned()) fallback = IOParams->DefaultICCProfile();
    if ((input && input->IsValid()) || (fallback && fallback->IsValid()))
      output = IOParams->OutputICCProfile();
  }
  IEConvertColorWithProfiles(InputScanline, InputColorSpace, OutputScanline, OutputColorSpace, ImageWidth,
                             input, fallback, output);
}
