// The channel engines: every extraction is one row loop with a per-pixel component function.
#include "processing/channels.h"

#include <algorithm>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"

namespace {

// The gate of the extraction engines: null and empty bitmaps fail it as well, so Extract can read
// the source and divide by its height without further tests.
bool Is24(const TIEBitmap* B) {
  return B && !B->IsEmpty() && B->PixelFormat() == ie24RGB;
}

// Writes the grey values Component(pixel, k) of the source to Targets[k] (Count of them), after
// allocating them at the source's size.
template <typename F>
void Extract(TIEBitmap* Src, TIEBitmap* const* Targets, int32_t Count, F Component, const TIEProgressEvent& OnProgress,
             TObject* Sender) {
  // A target that is the source itself is filled from a copy.
  std::unique_ptr<TIEBitmap> copy;
  if (std::find(Targets, Targets + Count, Src) != Targets + Count) {
    copy = std::make_unique<TIEBitmap>(Src);
    Src = copy.get();
  }
  // Size and rows come from Src after the possible switch to the copy, because the Allocate calls
  // below may hit the original bitmap.
  const int32_t w = Src->Width(), h = Src->Height();
  for (int32_t k = 0; k < Count; ++k)
    Targets[k]->Allocate(w, h, ie24RGB);
  std::vector<TRGB> row;
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* s = static_cast<const TRGB*>(Src->GetScanLine(y));
    // The source row is copied before a target row is requested, so the loops below do not depend
    // on the source pointer staying valid across other GetScanLine calls.
    row.assign(s, s + w);
    // Each target gets its own pass over the row, so Component runs Count times per pixel; an HSV
    // split into three targets converts each pixel three times.
    for (int32_t k = 0; k < Count; ++k) {
      TRGB* d = static_cast<TRGB*>(Targets[k]->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t g = Component(row[size_t(x)], k);
        d[x] = TRGB{g, g, g};
      }
    }
    // y is the row just finished, counted from 0: with h = 4 the values are 0, 25, 50 and 75.
    ReportProgress(Sender, int32_t(int64_t(y) * 100 / h), last, OnProgress);
  }
}

// Wraps a component function that takes only the pixel for Extract, dropping the target index
// since there is one target. The source is tested before anything is allocated, and the caller
// owns the result.
template <typename F>
std::unique_ptr<TIEBitmap> ExtractOne(TIEBitmap* Src, F Component, const TIEProgressEvent& OnProgress,
                                      TObject* Sender) {
  if (!Is24(Src)) return nullptr;
  auto result = std::make_unique<TIEBitmap>();
  TIEBitmap* targets[1] = {result.get()};
  Extract(Src, targets, 1, [&](const TRGB& p, int32_t) { return Component(p); }, OnProgress, Sender);
  return result;
}

// Dividing by 99 and 359 maps the top of each range to exactly 255; a saturation of 50 gives
// 128.78 and is cut to 128. The channel numbers match the target order H, S, V in
// _IEGetHSVChannelAll, which passes this function to Extract directly.
uint8_t HSVComponent(const TRGB& p, int32_t Channel) {
  int32_t h = 0, s = 0, v = 0;
  IERGBToHSV(p, h, s, v);
  switch (Channel) {
  case 1:
    return uint8_t(double(s) / 99 * 255);
  case 2:
    return uint8_t(double(v) / 99 * 255);
  default:
    return uint8_t(double(h) / 359 * 255);
  }
}

// Bytes pass through unscaled. The numbers follow the target order C, M, Y, K of _IECMYK
// extraction into four bitmaps, where index 3 reaches the default case.
uint8_t CMYKComponent(const TRGB& p, int32_t Channel) {
  const TCMYK c = IERGBToCMYK(p);
  switch (Channel) {
  case 0:
    return c.c;
  case 1:
    return c.m;
  case 2:
    return c.y;
  default:
    return c.k;
  }
}

// The sum is formed in 32 bits, as three bytes can reach 765; the division truncates, so 10, 20
// and 31 give 20.
uint8_t Mean(const TRGB& p) {
  return uint8_t((int32_t(p.r) + p.g + p.b) / 3);
}

// Channel index within the pixel's samples: bytes b, g, r in ie24RGB, words r, g, b in ie48RGB.
template <typename T> int32_t SampleOf(TIEChannel ch) {
  // This relies on TIEChannel numbering red, green and blue as 0, 1 and 2: red is then byte 2 of a
  // 24-bit pixel but word 0 of a 48-bit one.
  return sizeof(T) == 1 ? 2 - int32_t(ch) : int32_t(ch);
}

// T must be the sample type of B's pixel format, three samples to a pixel. The result is built in
// a separate bitmap, so every read from B sees the unshifted values whatever the direction of the
// move.
template <typename T>
void Shift(TIEBitmap* B, int32_t OffsetX, int32_t OffsetY, TIEChannel ch, int32_t fillValue,
           const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t w = B->Width(), h = B->Height(), c = SampleOf<T>(ch);
  // Narrowing keeps the low bits, so 300 becomes 44 for bytes. With a negative fillValue both
  // coordinates are clamped into the bitmap and this value is never used.
  const T fill = T(fillValue);
  TIEBitmap out(w, h, B->PixelFormat());
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    const T* s = static_cast<const T*>(B->GetScanLine(y));
    T* d = static_cast<T*>(out.GetScanLine(y));
    // The whole row is copied first so that the two other channels keep their place; the loop
    // below then overwrites only sample c.
    std::copy(s, s + int64_t(w) * 3, d);
    // Source coordinates are computed in 64 bits so that extreme offsets cannot overflow. With
    // OffsetX = 3, columns 0 to 2 look at -3 to -1 and get the fill or, when clamped, column 0.
    int64_t sy = int64_t(y) - OffsetY;
    const bool rowOut = sy < 0 || sy >= h;
    if (fillValue < 0) sy = std::clamp<int64_t>(sy, 0, h - 1);
    // A null pointer marks a source row outside the bitmap, so GetScanLine is not asked for it and
    // the whole row of this channel takes the fill.
    const T* from = rowOut && fillValue >= 0 ? nullptr : static_cast<const T*>(B->GetScanLine(int32_t(sy)));
    for (int32_t x = 0; x < w; ++x) {
      int64_t sx = int64_t(x) - OffsetX;
      if (fillValue < 0) sx = std::clamp<int64_t>(sx, 0, w - 1);
      d[int64_t(x) * 3 + c] = (!from || sx < 0 || sx >= w) ? fill : from[sx * 3 + c];
    }
    ReportProgress(Sender, int32_t(int64_t(y) * 100 / h), last, OnProgress);
  }
  B->AssignImage(&out);
}

} // namespace

std::unique_ptr<TIEBitmap> _IEGetRGBChannel(TIEBitmap* Bitmap, int32_t Offset, const TIEProgressEvent& OnProgress,
                                             TObject* Sender) {
  // Offset counts bytes within the pixel, blue first, which is the reverse of the red, green, blue
  // target order in _IEGetRGBChannelAll.
  const int32_t o = std::clamp(Offset, 0, 2);
  return ExtractOne(Bitmap, [o](const TRGB& p) { return o == 0 ? p.b : o == 1 ? p.g : p.r; }, OnProgress, Sender);
}

void _IEGetRGBChannelAll(TIEBitmap* Bitmap, TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24(Bitmap) || !BitmapR || !BitmapG || !BitmapB) return;
  TIEBitmap* targets[3] = {BitmapR, BitmapG, BitmapB};
  Extract(Bitmap, targets, 3, [](const TRGB& p, int32_t k) { return k == 0 ? p.r : k == 1 ? p.g : p.b; },
          OnProgress, Sender);
}

std::unique_ptr<TIEBitmap> _IEGetHSVChannel(TIEBitmap* Bitmap, int32_t Channel, const TIEProgressEvent& OnProgress,
                                            TObject* Sender) {
  return ExtractOne(Bitmap, [Channel](const TRGB& p) { return HSVComponent(p, Channel); }, OnProgress, Sender);
}

void _IEGetHSVChannelAll(TIEBitmap* Bitmap, TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24(Bitmap) || !BitmapH || !BitmapS || !BitmapV) return;
  TIEBitmap* targets[3] = {BitmapH, BitmapS, BitmapV};
  Extract(Bitmap, targets, 3, HSVComponent, OnProgress, Sender);
}

std::unique_ptr<TIEBitmap> _IEGetCMYKChannel(TIEBitmap* Bitmap, int32_t Channel, const TIEProgressEvent& OnProgress,
                                             TObject* Sender) {
  return ExtractOne(Bitmap, [Channel](const TRGB& p) { return CMYKComponent(p, Channel); }, OnProgress, Sender);
}

void _IEGetCMYKChannelAll(TIEBitmap* Bitmap, TIEBitmap* BitmapC, TIEBitmap* BitmapM, TIEBitmap* BitmapY,
                          TIEBitmap* BitmapK, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24(Bitmap) || !BitmapC || !BitmapM || !BitmapY || !BitmapK) return;
  TIEBitmap* targets[4] = {BitmapC, BitmapM, BitmapY, BitmapK};
  Extract(Bitmap, targets, 4, CMYKComponent, OnProgress, Sender);
}

void _IESetFromRGBChannels(TIEBitmap* Bitmap, TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB,
                           const TIEProgressEvent& OnProgress, TObject* Sender) {
  for (const TIEBitmap* s : {BitmapR, BitmapG, BitmapB})
    if (!s || s->PixelFormat() != ie24RGB) throw EIEException("Bitmaps are not 24bit");
  // Comparing red with green and green with blue is enough to prove all three sizes equal.
  if (BitmapR->Width() != BitmapG->Width() || BitmapR->Height() != BitmapG->Height() ||
      BitmapG->Width() != BitmapB->Width() || BitmapG->Height() != BitmapB->Height())
    throw EIEException("Bitmaps are not same size");
  // The target is tested after the sources, so unsuitable sources raise even when there is no
  // target.
  if (!Bitmap) return;
  // Built aside, so a source that is the target itself is read whole before it is replaced.
  const int32_t w = BitmapR->Width(), h = BitmapR->Height();
  TIEBitmap out(w, h, ie24RGB);
  int32_t last = -1;
  // Rows are copied out: two sources may be one bitmap, whose file rows do not stay valid.
  std::vector<TRGB> r, g, b;
  auto rowOf = [](TIEBitmap* B, int32_t y, std::vector<TRGB>& v) {
    const TRGB* p = static_cast<const TRGB*>(B->GetScanLine(y));
    v.assign(p, p + B->Width());
  };
  for (int32_t y = 0; y < h; ++y) {
    rowOf(BitmapR, y, r);
    rowOf(BitmapG, y, g);
    rowOf(BitmapB, y, b);
    TRGB* d = static_cast<TRGB*>(out.GetScanLine(y));
    // TRGB is initialised in the order b, g, r, so the blue source comes first.
    for (size_t x = 0; x < size_t(w); ++x)
      d[x] = TRGB{Mean(b[x]), Mean(g[x]), Mean(r[x])};
    ReportProgress(Sender, int32_t(int64_t(y) * 100 / h), last, OnProgress);
  }
  Bitmap->AssignImage(&out);
}

void _IEShiftChannel(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, TIEChannel channel, int32_t fillValue,
                     const TIEProgressEvent& OnProgress, TObject* Sender) {
  // A channel value outside the enumeration must stop here, because SampleOf would turn it into an
  // index outside the pixel: 3 would give -1 for bytes.
  if (!Bitmap || Bitmap->IsEmpty() || channel < iecRed || channel > iecBlue) return;
  if (Bitmap->PixelFormat() == ie24RGB) Shift<uint8_t>(Bitmap, OffsetX, OffsetY, channel, fillValue, OnProgress, Sender);
  else if (Bitmap->PixelFormat() == ie48RGB)
    Shift<uint16_t>(Bitmap, OffsetX, OffsetY, channel, fillValue, OnProgress, Sender);
}
