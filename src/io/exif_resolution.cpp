/*
 * Turns the resolution in the EXIF fields into whole DpiX and DpiY values. Both entry points read
 * the fields first and put them back last, because setting the dpi overwrites them; they differ
 * only in whether the unit factor is applied.
 */
#include "io/exif_resolution.h"

#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/rounding.h"

double IEResolutionUnitFactor(int32_t ResolutionUnit) {
  return ResolutionUnit == 3 ? 2.54 : 1.0;
}

int32_t IEResolutionToDpi(double PerInch, int32_t Default) {
  if (!std::isfinite(PerInch)) return Default;
  // Clamping before rounding keeps the result inside int32_t, so the cast below cannot wrap. 0.4
  // rounds to 0 and gives Default.
  const int64_t r = IERound(std::clamp(PerInch, double(INT32_MIN), double(INT32_MAX)));
  return r == 0 ? Default : int32_t(r);
}

void IESetDpiFromEXIFResolution(TIOParams* Params) {
  const double x = Params->EXIF_XResolution(), y = Params->EXIF_YResolution();
  const double f = IEResolutionUnitFactor(Params->EXIF_ResolutionUnit());
  const TIEGlobalSettings* s = GetGlobalSettings();
  // With unit 3, 118.11 * 2.54 = 299.9994, which becomes 300 dpi.
  Params->SetDpiX(IEResolutionToDpi(x * f, s->DefaultDpiX()));
  Params->SetDpiY(IEResolutionToDpi(y * f, s->DefaultDpiY()));
  // Setting the resolution writes the EXIF fields too: they keep what was read.
  Params->SetEXIFResolutionKeepDpi(x, y);
}

void IESetDpiFromLoadedEXIF(TIOParams* Params) {
  const double x = Params->EXIF_XResolution(), y = Params->EXIF_YResolution();
  const TIEGlobalSettings* s = GetGlobalSettings();
  Params->SetDpiX(IEResolutionToDpi(x, s->DefaultDpiX()));
  Params->SetDpiY(IEResolutionToDpi(y, s->DefaultDpiY()));
  Params->SetEXIFResolutionKeepDpi(x, y);
}
