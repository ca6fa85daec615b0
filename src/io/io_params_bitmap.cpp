// What TIEBitmap does with the format parameters it carries (declared with the bitmap).
#include <memory>

#include "bitmap/bitmap.h"
#include "io/io_params.h"

// The delete stands here because TIOParams is a complete type in this file; code that has just a
// forward declaration can still own one through this deleter.
void TIOParamsDeleter::operator()(TIOParams* p) const noexcept {
  delete p;
}

void TIEBitmap::SetParamsEnabled(bool Value) {
  if (!Value) {
    fIOParams.reset();
    return;
  }
  // Existing parameters are kept. The pointer is released from make_unique because fIOParams uses
  // its own deleter.
  if (!fIOParams) fIOParams.reset(std::make_unique<TIOParams>(this).release());
}


void IEAssignBitmapParams(TIOParams* Dest, const TIOParams* Source) { Dest->Assign(Source); }

void IEBitmapParamsDpi(const TIOParams* Params, int32_t& DpiX, int32_t& DpiY) {
  DpiX = Params->DpiX();
  DpiY = Params->DpiY();
}

// A negative value leaves that axis unchanged; zero is passed on.
void IESetBitmapParamsDpi(TIOParams* Params, int32_t DpiX, int32_t DpiY) {
  if (DpiX >= 0) Params->SetDpiX(DpiX);
  if (DpiY >= 0) Params->SetDpiY(DpiY);
}
