// Drawing bitmaps onto canvases through device-independent bitmaps, and printing in strips.
#include "bitmap/render_canvas.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "core/debug_log.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/string_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"

namespace {

// Goes into each bitmap built here as both resolution arguments. The drawn size does not depend on
// it, because the destination rectangle is passed separately.
constexpr int32_t kPrintDpi = 200;
constexpr int64_t kMaxStripBytes = 40LL * 1024 * 1024;

void Log(const std::string& Msg) {
  DebugLogWrite("TIEBitmap.RenderToCanvas: " + Msg);
}

// Declared noreturn, so callers can go on after the call as if the allocation had succeeded.
[[noreturn]] void NoMemory(const char* What, int32_t w, int32_t h) {
  throw EIEException(std::string("Out of memory: ") + What + " of " + std::to_string(w) + " x " +
                     std::to_string(h) + " pixels");
}

// A copy of an ie24RGB bitmap composed onto Background by its alpha channel:
// IEComposeOnBackground. The source keeps its pixels and its channel.
std::unique_ptr<TIEBitmap> ComposedCopy(TIEBitmap* Bitmap, TColor Background) {
  // The caller has already checked that the bitmap is ie24RGB and has an alpha channel; both are
  // used here without another test.
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  auto out = std::make_unique<TIEBitmap>();
  if (!out->Allocate(w, h, ie24RGB)) NoMemory("composed copy", w, h);
  const TRGB bg = ColorToRGBRecord(Background);
  // Blue, green, red: the byte order within a 24-bit pixel, so index c picks the same channel in
  // source, background and output.
  const int32_t bgc[3] = {bg.b, bg.g, bg.r};
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(out->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        d[3 * x + c] = IEComposeOnBackground(s[3 * x + c], bgc[c], a[x]);
  }
  return out;
}

// The whole bitmap as one DIB, scaled by the device.
void DrawUnscaled(TIEBitmap* Src, TCanvas* Canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                  double Gamma) {
  Log("filter=none, gamma=1, gamma=0");
  const int32_t w = Src->Width(), h = Src->Height();
  // The last two coordinates are the right and bottom ends, not sizes; they equal w and h only
  // because the origin is 0, 0.
  TIEPackedDIB dib = _CopyBitmaptoDIBEx(Src, 0, 0, w, h, kPrintDpi, kPrintDpi);
  if (dib.empty()) NoMemory("device-independent bitmap", w, h);
  // Gamma is applied to the converted copy, so the source pixels stay as they are. A Gamma of 0,
  // as DrawToCanvas passes, skips this step.
  if (Gamma > 0 && Gamma != 1) _IEGammaPackedDIB24(dib, Gamma);
  Log("calling _DIBDrawTo");
  _DIBDrawTo(Canvas, dib, 0, 0, w, h, xDst, yDst, dxDst, dyDst);
}

// Src resampled to dxDst x dyDst in the temporary Temp, by the source's format.
void Resample(TIEBitmap* Src, TIEBitmap* Temp, int32_t dxDst, int32_t dyDst, TResampleFilter Filter) {
  const TIEPixelFormat pf = Src->PixelFormat();
  TIEPixelFormat target = pf;
  // A projection filter keeps 1-bit output; the other filters need 24 bits to hold the
  // intermediate shades of a resampled black and white image.
  if (pf == ie1g)
    target = (Filter == rfProjectBW || Filter == rfProjectWB) ? ie1g : ie24RGB;
  else if (pf == ie24RGB)
    target = ie24RGB;
  if (!Temp->Allocate(dxDst, dyDst, target)) NoMemory("print image", dxDst, dyDst);
  if (pf == ie1g) {
    Log("_Resample1BitEx");
    _IEResample1bit(Src, Temp, Filter);
  } else if (pf == ie24RGB) {
    Log("_ResampleEx");
    _IEResampleEngine(Src, Temp, nullptr, Filter, TIEProgressEvent(), nullptr, nullptr);
  } else {
    // Formats other than ie1g and ie24RGB keep their own format in Temp, so pixels are picked
    // rather than averaged and Filter has no effect.
    Log("_IEBmpStretchEx");
    _IENearestStretch(Src, Temp, nullptr, TIEProgressEvent());
  }
}

// Needs an ie24RGB bitmap: each row is treated as Width * 3 channel bytes, which leaves any row
// padding untouched.
void ApplyGamma(TIEBitmap* Bitmap, double Gamma) {
  const std::array<uint8_t, 256> t = IEGammaTable(Gamma);
  const int64_t n = int64_t(Bitmap->Width()) * 3;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int64_t i = 0; i < n; ++i)
      p[i] = t[p[i]];
  }
}

void DrawScaled(TIEBitmap* Src, TCanvas* Canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                TResampleFilter Filter, double Gamma) {
  TIEBitmap temp;
  const int32_t strip = IERenderToCanvasStripHeight(Src->MinFileSize(), dxDst, dyDst, Src->BitAlignment());
  Log("stripHeight=" + std::to_string(strip));
  Log("allocating " + std::to_string(dxDst) + "x" + std::to_string(dyDst));
  Resample(Src, &temp, dxDst, dyDst, Filter);
  Canvas->SetCopyMode(SRCCOPY);
  // The byte table fits only 24-bit rows, so a temporary image in another format is drawn without
  // gamma.
  if (temp.PixelFormat() == ie24RGB && Gamma > 0 && Gamma != 1) {
    Log("gamma");
    ApplyGamma(&temp, Gamma);
  }
  // The last strip is cut to the rows left. With dyDst 1000 and strips of 333 rows, the strips
  // start at 0, 333, 666 and 999, and the last has one row.
  for (int32_t row = 0; row < dyDst; row += strip) {
    Log("PrintPict y=" + std::to_string(row));
    PrintPict(Canvas, xDst, yDst + row, &temp, 0, row, dxDst, std::min(strip, dyDst - row));
  }
}

} // namespace

std::array<uint8_t, 256> IEGammaTable(double Gamma) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    // Gamma above 1 brightens the middle tones while 0 and 255 stay fixed: with Gamma 2, entry 64
    // is sqrt(64 / 255) * 255 = 127.75, stored as 128.
    const double v = std::pow(i / 255.0, 1.0 / Gamma) * 255.0;
    // Limiting the value in 64 bits first makes the narrowing to int32_t harmless; ClampToByte
    // then brings -1 and 256 into range.
    t[size_t(i)] = uint8_t(ClampToByte(int32_t(std::clamp<int64_t>(IERound(v), -1, 256))));
  }
  return t;
}

int32_t IERenderToCanvasStripHeight(int64_t MinFileSize, int32_t dxDst, int32_t dyDst, int32_t BitAlignment) {
  // Both lower limits of 1 keep the division below from dividing by zero.
  const int64_t rowLen = std::max<int64_t>(1, BitmapRowLength(std::max(dxDst, 1), 24, BitAlignment));
  const int64_t lines = (MinFileSize / 4) / rowLen;
  // A small source enlarged a lot can give 0 lines; the minimum of 1 keeps the strip loop in
  // DrawScaled advancing. For MinFileSize 4000000 and dxDst 1000, rows take 3000 bytes, so 1000000
  // / 3000 gives 333.
  int64_t strip = std::max<int64_t>(1, std::min<int64_t>(dyDst, lines));
  // Strips above 40 MiB shrink to the rows that fit (one row at least).
  if (strip > 1 && rowLen * strip > kMaxStripBytes) strip = std::max<int64_t>(1, kMaxStripBytes / rowLen);
  return int32_t(strip);
}

void RenderToCanvas(TIEBitmap* Bitmap, TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst,
                    int32_t dyDst, TResampleFilter Filter, double Gamma, TColor BackgroundColor,
                    bool MaintainAR) {
  if (!Bitmap || !DestCanvas) throw EIEException("RenderToCanvas needs a bitmap and a canvas");
  Log("begin");
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0 || dxDst <= 0 || dyDst <= 0) return;
  // Fitting rewrites the destination rectangle, so it must precede the size comparison that
  // chooses the drawing path. A very elongated image can lose a whole side in it, hence the second
  // size check.
  if (MaintainAR) {
    IEFitImageInArea(w, h, xDst, yDst, dxDst, dyDst, true, true, true, true, 0, false);
    if (dxDst <= 0 || dyDst <= 0) return;
  }
  // Composing onto the background happens on a copy: printing must not change the image.
  std::unique_ptr<TIEBitmap> composed;
  // Points to the caller's bitmap or to the copy owned by composed, which lives until drawing has
  // ended.
  TIEBitmap* src = Bitmap;
  if (Bitmap->PixelFormat() == ie24RGB && Bitmap->AlphaChannelOpt() && !Bitmap->AlphaChannelOpt()->Full()) {
    composed = ComposedCopy(Bitmap, BackgroundColor);
    src = composed.get();
  }
  if (Filter == rfNone || (dxDst == w && dyDst == h))
    DrawUnscaled(src, DestCanvas, xDst, yDst, dxDst, dyDst, Gamma);
  else
    DrawScaled(src, DestCanvas, xDst, yDst, dxDst, dyDst, Filter, Gamma);
  Log("end");
}

void RenderToCanvas(TIEBitmap* Bitmap, TCanvas* DestCanvas, const TRect& DestRect, TResampleFilter Filter,
                    double Gamma, TColor BackgroundColor, bool MaintainAR) {
  // Right and Bottom are exclusive. A reversed rectangle gives a negative size and draws nothing.
  RenderToCanvas(Bitmap, DestCanvas, DestRect.Left, DestRect.Top, DestRect.Right - DestRect.Left,
                 DestRect.Bottom - DestRect.Top, Filter, Gamma, BackgroundColor, MaintainAR);
}

void DrawToCanvas(TIEBitmap* Bitmap, TCanvas* DestCanvas, int32_t xDst, int32_t yDst) {
  // Checked here because Width and Height are read before the call; a null canvas is left to
  // RenderToCanvas.
  if (!Bitmap) throw EIEException("RenderToCanvas needs a bitmap and a canvas");
  RenderToCanvas(Bitmap, DestCanvas, xDst, yDst, Bitmap->Width(), Bitmap->Height(), rfNone, 0, clWhite,
                 false);
}

// ---- Packed DIBs onto canvases ----

void _DIBDrawTo(TCanvas* Canvas, const TIEPackedDIB& DIB, int32_t orgx, int32_t orgy, int32_t orgdx,
                int32_t orgdy, int32_t destx, int32_t desty, int32_t destdx, int32_t destdy) {
  if (!Canvas) throw EIEException("_DIBDrawTo: no canvas");
  // Must come before the header fields are read, since they lie within these first bytes.
  if (DIB.size() < size_t(IEDIB_HeaderSize)) throw EIEException("_DIBDrawTo: no device-independent bitmap");
  const uint8_t* p = DIB.data();
  const int64_t headerSize = IEGetLE32(p);
  // The bit count decides where the pixels start: after a 40-byte header, 8 bits add 4 << 8 = 1024
  // table bytes, giving offset 1064, while 24 bits add none.
  const int32_t bits = IEGetLE16(p + IEDIB_biBitCount);
  // The pixels follow the header and, up to 8 bits, a colour table of 2^bits entries.
  const int64_t offset = headerSize + (bits >= 1 && bits <= 8 ? (int64_t(4) << bits) : 0);
  if (headerSize < IEDIB_HeaderSize || offset > int64_t(DIB.size()))
    throw EIEException("_DIBDrawTo: the device-independent bitmap is cut short");
  // The header with its colour table and the pixels are passed as two pointers into the same
  // block, each with its length.
  StretchDIBits(Canvas, destx, desty, destdx, destdy, orgx, orgy, orgdx, orgdy, p + offset,
                int64_t(DIB.size()) - offset, p, offset, SRCCOPY);
}

void PrintPict(TCanvas* Canvas, int32_t x, int32_t y, TIEBitmap* Bitmap, int32_t sx, int32_t sy,
               int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  DebugLogWrite("PrintPict: calling _CopyBitmaptoDIBEx");
  // Only the requested region is converted, so a strip needs memory for its own rows alone, and
  // the draw below starts at 0, 0 instead of sx, sy.
  TIEPackedDIB dib = _CopyBitmaptoDIBEx(Bitmap, sx, sy, sx + width, sy + height, kPrintDpi, kPrintDpi);
  if (dib.empty()) NoMemory("device-independent bitmap", width, height);
  DebugLogWrite("PrintPict: calling _DIBDrawTo");
  _DIBDrawTo(Canvas, dib, 0, 0, width, height, x, y, width, height);
  DebugLogWrite("PrintPict: calling GlobalFree");
}
