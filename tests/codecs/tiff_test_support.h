#pragma once
// Our decode of a TIFF as 8-bit RGBA, for comparison with the references of tiff_reference.h.
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/tiff.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "tiff_reference.h"

namespace pixtest {

// Our decode of page 0 through the registry's reader, upright, as RGBA (Reason: why it failed;
// Native: decoded in the page's own pixel format, then seen as RGBA).
inline TRgbaImage DecodeTiffRgba(const std::vector<uint8_t>& Bytes, bool* Aborted = nullptr,
                                 TIEPixelFormat* Format = nullptr, TIOParams* ParamsOut = nullptr,
                                 std::string* Reason = nullptr, bool Native = false) {
  TRgbaImage r;
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  p.SetTIFF_EnableAdjustOrientation(true);
  p.SetNativePixelFormat(Native);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Reason = Reason;
  try {
    IETiffRegistryRead(&s, &b, &p, progress, false);
  } catch (...) {
    aborting = true;
  }
  if (Aborted) *Aborted = aborting;
  if (Format) *Format = b.PixelFormat();
  if (ParamsOut) ParamsOut->Assign(&p);
  if (b.IsEmpty()) return r;
  r.Width = b.Width();
  r.Height = b.Height();
  r.Px.resize(size_t(r.Width) * size_t(r.Height) * 4);
  TIEBitmap* alpha = b.AlphaChannelOpt();
  for (int32_t y = 0; y < r.Height; ++y)
    for (int32_t x = 0; x < r.Width; ++x) {
      const TRGB c = b.GetPixels(x, y);
      uint8_t* d = r.Px.data() + (size_t(y) * size_t(r.Width) + size_t(x)) * 4;
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
      d[3] = alpha ? alpha->GetPixels_ie8(x, y) : 255;
    }
  r.Ok = true;
  return r;
}

} // namespace pixtest
