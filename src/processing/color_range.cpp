/*
 * Recolours, counts or makes transparent the pixels of a bitmap that pass a colour test or belong
 * to a region grown from a seed point. The rectangle engines clip their bounds and then test pixel
 * by pixel, against a TColorBox, an HSV interval or, for 1-bit images, a single bit. The region
 * engines let GrowRegion finish a mask before they paint through it, so new colours cannot
 * influence the selection. Bitmaps are changed in place. The pixel walkers do not look at the
 * format, so an engine must settle it before it writes colour bytes.
 */
#include "processing/color_range.h"

#include <algorithm>
#include <optional>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "processing/region_grow.h"
#include "processing/row_progress.h"

namespace {

// The box test on one pixel's three colour bytes (b, g, r at p).
struct TColorBox {
  // Both ends belong to the box and are not sorted: if Lo exceeds Hi in one channel, no pixel
  // matches.
  TRGB Lo, Hi;
  // Only three bytes are read, so the test serves 3-byte and 4-byte pixels alike.
  bool Holds(const uint8_t* p) const {
    return p[0] >= Lo.b && p[0] <= Hi.b && p[1] >= Lo.g && p[1] <= Hi.g && p[2] >= Lo.r && p[2] <= Hi.r;
  }
};

// Takes x2 and y2 as exclusive but yields a rectangle whose Right and Bottom are inclusive, which
// is why the loops over it use <=. No value means there is nothing to process.
std::optional<TRect> Clip(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!Bitmap || Bitmap->IsEmpty()) return std::nullopt;
  return IEClipRect(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive);
}

// Each pixel of rectangle r (inclusive), as a pointer to its bytes, with row progress.
template <typename F>
void ForEachPixel(TIEBitmap* Bitmap, const TRect& r, int32_t PixelBytes, const TIEProgressEvent& OnProgress,
                  TObject* Sender, F&& Pixel) {
  TIERowProgress progress(Sender, OnProgress, int64_t(r.Bottom) - r.Top + 1);
  for (int32_t y = r.Top; y <= r.Bottom; ++y) {
    // PixelBytes must match the bitmap's format, as it sets both the start within the row and the
    // step. The offset is computed in 64 bits.
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(r.Left) * PixelBytes;
    for (int32_t x = r.Left; x <= r.Right; ++x, p += PixelBytes)
      Pixel(p);
    progress.Row(int64_t(y) - r.Top + 1);
  }
}

void PutRGB(uint8_t* p, TRGB c) {
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// A null bitmap counts as outside, so GrowRegion needs no separate test for it.
bool Inside(TIEBitmap* Bitmap, int32_t x, int32_t y) {
  return Bitmap && x >= 0 && y >= 0 && x < Bitmap->Width() && y < Bitmap->Height();
}

// The region of the seed grown into a mask of the bitmap's size; null when nothing was selected.
std::unique_ptr<TIEMask> GrowRegion(TIEBitmap* Bitmap, int32_t BmpX, int32_t BmpY, int32_t SampleSize,
                                    int32_t Tolerance, bool MaxFilter) {
  if (!Inside(Bitmap, BmpX, BmpY)) return nullptr;
  auto mask = std::make_unique<TIEMask>();
  // The mask has the bitmap's size, so its coordinates can be used directly as bitmap coordinates
  // when painting.
  mask->AllocateBits(Bitmap->Width(), Bitmap->Height(), 8);
  _IERegionGrow(Bitmap, BmpX, BmpY, SampleSize, 255, mask.get(), Tolerance, MaxFilter, true);
  // An empty mask becomes null, which leaves callers one condition to test and keeps ForEachMasked
  // from walking a box without pixels.
  if (mask->IsEmpty()) return nullptr;
  return mask;
}

// Each selected pixel of the mask's box, with progress per row of the box.
template <typename F>
void ForEachMasked(TIEMask& Mask, const TIEProgressEvent& OnProgress, TObject* Sender, F&& Pixel) {
  // The box bounds are inclusive. Walking only the box spares the rest of the bitmap, and progress
  // is therefore relative to the box's height, not the image's.
  TIERowProgress progress(Sender, OnProgress, int64_t(Mask.Y2()) - Mask.Y1() + 1);
  for (int32_t y = Mask.Y1(); y <= Mask.Y2(); ++y) {
    for (int32_t x = Mask.X1(); x <= Mask.X2(); ++x)
      if (Mask.GetPixel(x, y) != 0) Pixel(x, y);
    progress.Row(int64_t(y) - Mask.Y1() + 1);
  }
}

} // namespace

void _IECastColorRange(TIEBitmap* Bitmap, TRGB BeginColor, TRGB EndColor, TRGB CastColor, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                       TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const auto r = Clip(Bitmap, x1, y1, x2, y2);
  if (!r) return;
  const TColorBox box{BeginColor, EndColor};
  ForEachPixel(Bitmap, *r, 3, OnProgress, Sender, [&](uint8_t* p) {
    if (box.Holds(p)) PutRGB(p, CastColor);
  });
}

// The count covers matching pixels whether or not they are recoloured, so with both colour flags
// off this only measures. All bounds are inclusive and hue does not wrap: a range from 350 to 10
// matches nothing.
int32_t _IEMatchHSVRange(TIEBitmap* Bitmap, int32_t HueBegin, int32_t HueEnd, int32_t SatBegin,
                         int32_t SatEnd, int32_t ValBegin, int32_t ValEnd, bool ColorizeMatched,
                         TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return 0;
  const auto r = Clip(Bitmap, x1, y1, x2, y2);
  if (!r) return 0;
  int32_t count = 0;
  ForEachPixel(Bitmap, *r, 3, OnProgress, Sender, [&](uint8_t* p) {
    int32_t h = 0, s = 0, v = 0;
    // The conversion works on a copy of the pixel's old bytes, so writing the new colour
    // afterwards cannot affect the test.
    IERGBToHSV(TRGB{p[0], p[1], p[2]}, h, s, v);
    if (h >= HueBegin && h <= HueEnd && s >= SatBegin && s <= SatEnd && v >= ValBegin && v <= ValEnd) {
      ++count;
      if (ColorizeMatched) PutRGB(p, MatchColor);
    } else if (ColorizeNonMatched) {
      PutRGB(p, NonMatchColor);
    }
  });
  return count;
}

void _IECastColorRegion(TIEBitmap* Bitmap, int32_t BmpX, int32_t BmpY, int32_t NewAlpha, bool MaxFilter,
                        int32_t SampleSize, int32_t Tolerance, TColor NewColor,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // clNone leaves the colours alone, and only then are formats other than ie24RGB accepted, since
  // the colour write below assumes three bytes per pixel.
  const bool colour = NewColor != clNone;
  if (colour && Bitmap->PixelFormat() != ie24RGB) throw EIEException("Pixel format must be 24bit");
  const auto mask = GrowRegion(Bitmap, BmpX, BmpY, SampleSize, Tolerance, MaxFilter);
  // HasAlphaChannel is asked first because AlphaChannel creates a missing channel; a negative
  // NewAlpha or a bitmap without alpha thus leaves transparency alone.
  TIEBitmap* alpha = NewAlpha >= 0 && Bitmap->HasAlphaChannel() ? Bitmap->AlphaChannel() : nullptr;
  if (mask) {
    const TRGB c = ColorToRGBRecord(NewColor);
    // Values above 255 are capped. A negative NewAlpha would wrap here, but alpha is null in that
    // case and the byte is not used.
    const uint8_t a = uint8_t(std::min(NewAlpha, 255));
    ForEachMasked(*mask, OnProgress, Sender, [&](int32_t x, int32_t y) {
      if (colour) PutRGB(static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x) * 3, c);
      if (alpha) static_cast<uint8_t*>(alpha->GetScanLine(y))[x] = a;
    });
  }
  // This runs even when no region was found, as long as an alpha channel was chosen.
  if (alpha) alpha->SyncFull();
}

void _IECastColorRegion32(TIEBitmap* Bitmap, int32_t BmpX, int32_t BmpY, bool MaxFilter, int32_t SampleSize,
                          int32_t Tolerance, uint32_t Value, const TIEProgressEvent& OnProgress,
                          TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie32RGB) return;
  const auto mask = GrowRegion(Bitmap, BmpX, BmpY, SampleSize, Tolerance, MaxFilter);
  if (!mask) return;
  // The low byte of Value goes first: 0x40FF8000 is stored as 00, 80, FF, 40, which is blue 0,
  // green 128, red 255 and a fourth byte of 64.
  const uint8_t bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  ForEachMasked(*mask, OnProgress, Sender, [&](int32_t x, int32_t y) {
    std::copy(bytes, bytes + 4, static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x) * 4);
  });
}

void _IESetTransparentColors(TIEBitmap* Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha, int32_t x1,
                             int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                             TObject* Sender) {
  if (!Bitmap) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie24RGB && pf != ie32RGB) return;
  const auto r = Clip(Bitmap, x1, y1, x2, y2);
  if (!r) return;
  // Fetched only after the format and rectangle checks, because the call creates a missing alpha
  // channel and a rejected request should not leave one behind.
  TIEBitmap* alphaChannel = Bitmap->AlphaChannel();
  const uint8_t a = uint8_t(std::clamp(Alpha, 0, 255));
  TIERowProgress progress(Sender, OnProgress, int64_t(r->Bottom) - r->Top + 1);
  const TColorBox box{MinColor, MaxColor};
  // For 1-bit images only MinColor's red decides: above 0 selects the set bits, 0 the clear ones.
  // MaxColor plays no part there.
  const bool white = MinColor.r > 0;
  for (int32_t y = r->Top; y <= r->Bottom; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    auto* alpha = static_cast<uint8_t*>(alphaChannel->GetScanLine(y));
    for (int32_t x = r->Left; x <= r->Right; ++x) {
      bool hit = false;
      // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with the mask 0x80
      // >> 2 = 0x20.
      if (pf == ie1g)
        hit = ((row[x >> 3] & (0x80 >> (x & 7))) != 0) == white;
      else
        hit = box.Holds(row + int64_t(x) * (pf == ie32RGB ? 4 : 3));
      // Pixels that miss keep their alpha, so successive calls with different colour ranges add
      // up.
      if (hit) alpha[x] = a;
    }
    progress.Row(int64_t(y) - r->Top + 1);
  }
  if (pf == ie32RGB) Bitmap->SynchronizeRGBA(false, false);
  alphaChannel->SyncFull();
}

void _IESetTransparentPixelsColor(TIEBitmap* Bitmap, TRGB Color) {
  // The alpha test comes before AlphaChannel is called, so a bitmap without transparency does not
  // gain a channel here.
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || !Bitmap->HasAlphaChannel()) return;
  TIEBitmap* alphaChannel = Bitmap->AlphaChannel();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    const auto* alpha = static_cast<const uint8_t*>(alphaChannel->GetScanLine(y));
    // Only an alpha of exactly 0 counts; a pixel with alpha 1 keeps its colour. The alpha bytes
    // themselves are only read.
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (alpha[x] == 0) PutRGB(row + int64_t(x) * 3, Color);
  }
}
