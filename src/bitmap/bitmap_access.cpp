// TIEBitmap pixel, palette and alpha-channel access.
#include <algorithm>
#include <cstring>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "bitmap/processing_seams.h"
#include "core/assert.h"
#include "core/clip_rect.h"
#include "core/color_helpers.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Rows of unpadded alignments may leave multi-byte samples unaligned: move them as bytes.
template <typename T> T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T> void Store(void* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}

// GetSegment takes the row before the column, hence the swapped arguments. The typed getters read
// through this helper, while the setters and the GetPPixels methods go through Row.
uint8_t* Seg(TIEBitmap* b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b->GetSegment(y, x, 1));
}
uint8_t* Row(TIEBitmap* b, int32_t y) {
  return static_cast<uint8_t*>(b->GetScanLine(y));
}

int32_t GreyOf(TRGB c) {
  const TIEGlobalSettings* s = IEGlobalSettings();
  // The coefficients act as percentages. When they add up to 100, white gives 255 * 100 / 100 =
  // 255, so the result stays within a byte.
  return (c.r * s->RedToGrayCoef() + c.g * s->GreenToGrayCoef() + c.b * s->BlueToGrayCoef()) / 100;
}

// A float sample 0..1 as a byte; out-of-range and NaN samples are clamped first.
uint8_t FloatToByte(float v) {
  // Written as a negated test because every comparison with NaN is false: NaN lands here and
  // becomes 0, as do zero and negative samples.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // The product is truncated, not rounded: 0.5 gives 127.5 and so 127. Only samples strictly
  // between 0 and 1 get this far, so the cast cannot overflow.
  return uint8_t(IETrunc(double(v) * 255.0));
}

} // namespace

// ---- Typed accessors ----

bool TIEBitmap::GetPixels_ie1g(int32_t x, int32_t y) {
  AssertPixel(x, y);
  // Eight pixels share a byte, with the leftmost in the top bit. For x = 10 the byte is 10 >> 3 =
  // 1 and the mask is 0x80 >> 2 = 0x20. Seg is called with column 0 because the byte offset is
  // added here.
  return (Seg(this, 0, y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

void TIEBitmap::SetPixels_ie1g(int32_t x, int32_t y, bool Value) {
  AssertPixel(x, y);
  uint8_t& b = Row(this, y)[x >> 3];
  if (Value)
    b = uint8_t(b | (0x80 >> (x & 7)));
  else
    b = uint8_t(b & ~(0x80 >> (x & 7)));
  // The argument says whether the sample just written is below the format's maximum. For one bit
  // that means a cleared bit; the wider setters compare with 255, 65535 or 1.0.
  ClearFullIfBelow(!Value);
}

uint8_t TIEBitmap::GetPixels_ie8(int32_t x, int32_t y) {
  AssertPixel(x, y);
  // With a handler installed the stored bytes are not read at all. A handler that leaves v
  // untouched yields 0. GetAlpha and the 8-bit cases of GetPixels come through here too.
  if (fOnRenderVirtualPixel) {
    uint8_t v = 0;
    fOnRenderVirtualPixel(this, x, &v, y);
    return v;
  }
  return *Seg(this, x, y);
}

void TIEBitmap::SetPixels_ie8(int32_t x, int32_t y, uint8_t Value) {
  AssertPixel(x, y);
  Row(this, y)[x] = Value;
  ClearFullIfBelow(Value < 255);
}

uint16_t TIEBitmap::GetPixels_ie16g(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<uint16_t>(Seg(this, x, y));
}

void TIEBitmap::SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value) {
  AssertPixel(x, y);
  Store(Row(this, y) + int64_t(x) * 2, Value);
  ClearFullIfBelow(Value < 65535);
}

float TIEBitmap::GetPixels_ie32f(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<float>(Seg(this, x, y));
}

void TIEBitmap::SetPixels_ie32f(int32_t x, int32_t y, float Value) {
  AssertPixel(x, y);
  Store(Row(this, y) + int64_t(x) * 4, Value);
  // The negated comparison makes a NaN sample count as below the maximum, which Value < 1.0f would
  // not.
  ClearFullIfBelow(!(Value >= 1.0f));
}

TCMYK TIEBitmap::GetPixels_ieCMYK(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<TCMYK>(Seg(this, x, y));
}
void TIEBitmap::SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value) {
  AssertPixel(x, y);
  // The offset is widened to 64 bits before multiplying; in 32 bits, x * 4 would overflow from x =
  // 536870912.
  Store(Row(this, y) + int64_t(x) * 4, Value);
}

TCIELab TIEBitmap::GetPixels_ieCIELab(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<TCIELab>(Seg(this, x, y));
}
void TIEBitmap::SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value) {
  AssertPixel(x, y);
  Store(Row(this, y) + int64_t(x) * 3, Value);
}

TRGB TIEBitmap::GetPixels_ie24RGB(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<TRGB>(Seg(this, x, y));
}

void TIEBitmap::SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value) {
  AssertPixel(x, y);
  Store(Row(this, y) + int64_t(x) * 3, Value);
  // One channel short of 255 is enough to count as below the maximum, so only pure white passes
  // false.
  ClearFullIfBelow(Value.r != 255 || Value.g != 255 || Value.b != 255);
}

TRGBA TIEBitmap::GetPixels_ie32RGB(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<TRGBA>(Seg(this, x, y));
}

void TIEBitmap::SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value) {
  AssertPixel(x, y);
  Store(Row(this, y) + int64_t(x) * 4, Value);
  ClearFullIfBelow(Value.r != 255 || Value.g != 255 || Value.b != 255);
}

TRGB48 TIEBitmap::GetPixels_ie48RGB(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return Load<TRGB48>(Seg(this, x, y));
}

void TIEBitmap::SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value) {
  AssertPixel(x, y);
  Store(Row(this, y) + int64_t(x) * 6, Value);
  ClearFullIfBelow(Value.r != 65535 || Value.g != 65535 || Value.b != 65535);
}

// Returns an address inside the row, not a copy. Writes through it skip the ClearFullIfBelow call
// that SetPixels_ie24RGB makes, and the same holds for the two variants below.
TRGB* TIEBitmap::GetPPixels_ie24RGB(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return reinterpret_cast<TRGB*>(Row(this, y) + int64_t(x) * 3);
}
TRGBA* TIEBitmap::GetPPixels_ie32RGB(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return reinterpret_cast<TRGBA*>(Row(this, y) + int64_t(x) * 4);
}
TRGB48* TIEBitmap::GetPPixels_ie48RGB(int32_t x, int32_t y) {
  AssertPixel(x, y);
  return reinterpret_cast<TRGB48*>(Row(this, y) + int64_t(x) * 6);
}

// ---- Colour accessors ----

TRGB TIEBitmap::GetPixels(int32_t x, int32_t y) {
  // Deeper samples are reduced to 8 bits per channel. Bounds are checked by the typed getter each
  // case calls, so the default case returns black for any coordinates.
  switch (fPixelFormat) {
  case ie1g:
    return GetPixels_ie1g(x, y) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
  case ie8p: {
    const uint8_t i = GetPixels_ie8(x, y);
    // The palette may hold fewer than 256 entries, so an index past its end reads as black instead
    // of running off the vector.
    return i < fRGBPalette.size() ? fRGBPalette[i] : TRGB{0, 0, 0};
  }
  case ie8g: {
    const uint8_t g = GetPixels_ie8(x, y);
    return TRGB{g, g, g};
  }
  case ie16g: {
    const uint8_t g = uint8_t(GetPixels_ie16g(x, y) >> 8);
    return TRGB{g, g, g};
  }
  case ie24RGB:
    return GetPixels_ie24RGB(x, y);
  case ie32f: {
    const uint8_t g = FloatToByte(GetPixels_ie32f(x, y));
    return TRGB{g, g, g};
  }
  case ieCMYK:
    return IECMYKToRGB(GetPixels_ieCMYK(x, y));
  case ie48RGB: {
    const TRGB48 p = GetPixels_ie48RGB(x, y);
    // TRGB is initialised in blue, green, red order. Keeping the high byte maps 65535 to 255 and
    // 0x80FF to 0x80.
    return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
  }
  case ieCIELab:
    return IECIELabToRGB(GetPixels_ieCIELab(x, y));
  case ie32RGB: {
    const TRGBA p = GetPixels_ie32RGB(x, y);
    return TRGB{p.b, p.g, p.r};
  }
  default:
    return TRGB{0, 0, 0};
  }
}

void TIEBitmap::SetPixels(int32_t x, int32_t y, TRGB Value) {
  switch (fPixelFormat) {
  case ie1g: {
    AssertPixel(x, y);
    uint8_t& b = Row(this, y)[x >> 3];
    // Only exact black clears the bit; any other colour sets it, even one as dark as (1, 0, 0). No
    // grey threshold is applied.
    const bool black = Value.r == 0 && Value.g == 0 && Value.b == 0;
    b = black ? uint8_t(b & ~(0x80 >> (x & 7))) : uint8_t(b | (0x80 >> (x & 7)));
    break;
  }
  case ie8g:
    SetPixels_ie8(x, y, uint8_t(GreyOf(Value)));
    break;
  case ie16g:
    // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 128 becomes
    // 0x8080. GetPixels takes the high byte and so gets the same grey back.
    SetPixels_ie16g(x, y, uint16_t(GreyOf(Value) * 257));
    break;
  case ie32f:
    SetPixels_ie32f(x, y, float(GreyOf(Value) / 255.0));
    break;
  case ie24RGB:
    SetPixels_ie24RGB(x, y, Value);
    break;
  case ieCMYK:
    SetPixels_ieCMYK(x, y, IERGBToCMYK(Value));
    break;
  case ie48RGB:
    SetPixels_ie48RGB(x, y, IERGBToRGB48(Value));
    break;
  case ieCIELab:
    SetPixels_ieCIELab(x, y, IERGBToCIELab(Value));
    break;
  case ie32RGB:
    // A colour carries no alpha, so the pixel's fourth byte is overwritten with 255 whatever it
    // held before.
    SetPixels_ie32RGB(x, y, TRGBA{Value.b, Value.g, Value.r, 255});
    break;
  default:
    break; // ie8p: no palette search here; ieNull: no pixels
  }
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
  if (fIsAlpha) return GetPixels_ie8(x, y);
  // AlphaChannel creates a missing channel, so even this read can allocate one. The fIsAlpha test
  // has to come first, because AlphaChannel returns null for a bitmap that is itself an alpha
  // channel.
  return AlphaChannel()->GetPixels_ie8(x, y);
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t Value) {
  if (fIsAlpha)
    SetPixels_ie8(x, y, Value);
  else
    AlphaChannel()->SetPixels_ie8(x, y, Value);
  ClearFullIfBelow(Value < 255);
  Changed();
}

// ---- Palette ----

TRGB TIEBitmap::GetPalette(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= fRGBPalette.size()) return TRGB{0, 0, 0};
  return fRGBPalette[size_t(Index)];
}

void TIEBitmap::SetPalette(int32_t Index, TRGB Value) {
  // An index outside the current palette is ignored; the palette is never grown here.
  if (Index < 0 || size_t(Index) >= fRGBPalette.size()) return;
  fRGBPalette[size_t(Index)] = Value;
  SyncPaletteToTBitmap();
  Changed();
}

void TIEBitmap::SyncPaletteToTBitmap() {
  // Only a bitmap stored in a TBitmap has a second colour table to keep in step. In other cases
  // fRGBPalette alone holds the colours.
  if (fLocation != ieTBitmap || fRGBPalette.empty() || !fBitmap) return;
  std::vector<TRGBQuad> table(fRGBPalette.size());
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = TRGBQuad{fRGBPalette[i].b, fRGBPalette[i].g, fRGBPalette[i].r, 0};
  fBitmap->SetDIBColorTable(0, int32_t(table.size()), table.data());
  Changed();
}

void TIEBitmap::CopyPaletteFromTBitmap(TBitmap* bitmap, int32_t Count) {
  // The palette ends up with 256 entries even when bitmap is null or Count is 0, so any 8-bit
  // index is then in range.
  fRGBPalette.resize(256);
  Count = std::clamp(Count, 0, 256);
  if (bitmap && Count > 0) {
    std::vector<TRGBQuad> table(static_cast<size_t>(Count));
    const int32_t got = bitmap->GetDIBColorTable(0, Count, table.data());
    for (int32_t i = 0; i < Count; ++i) {
      // Entries the bitmap could not supply become black. With Count 16 and 2 colours returned,
      // entries 2 to 15 are black, and entries 16 to 255 stay as resize left them.
      const TRGBQuad q = i < got ? table[size_t(i)] : TRGBQuad{};
      fRGBPalette[size_t(i)] = TRGB{q.rgbBlue, q.rgbGreen, q.rgbRed};
    }
  }
  Changed();
}

void TIEBitmap::AssignColorMap(const TIEArrayOfTRGB& Map) {
  if (Map.empty()) {
    fColorMap.clear();
    return;
  }
  // The size is checked before the assignment, so a rejected map leaves the previous one in place.
  // An empty map is the way to remove it.
  if (Map.size() != 256) throw EIEException("Color map must have 256 entries");
  fColorMap = Map;
}

// ---- Alpha channel ----

TIEBitmap* TIEBitmap::AlphaChannel() {
  // An alpha channel has none of its own, which keeps the nesting one level deep; callers must
  // handle the null. Otherwise the channel is made on first use and stays owned by this bitmap. An
  // existing one is returned as it is, even if its size differs.
  if (fIsAlpha) return nullptr;
  if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
  return fAlphaChannel.get();
}

bool TIEBitmap::HasAlphaChannel(bool Validate) {
  // With Validate set, this query frees the channel when SyncFull returns true, so pointers
  // obtained earlier from AlphaChannel may no longer be valid afterwards.
  if (Validate && fAlphaChannel && fAlphaChannel->SyncFull()) fAlphaChannel.reset();
  return fAlphaChannel != nullptr;
}

void TIEBitmap::ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value) {
  // Two unique_ptrs must not own the same object, so in valid use equal pointers mean that both
  // are null and nothing changes.
  if (Value.get() == fAlphaChannel.get()) return;
  fAlphaChannel = std::move(Value);
  // The mark makes the adopted bitmap follow the alpha paths, for instance returning null from its
  // own AlphaChannel.
  if (fAlphaChannel) fAlphaChannel->fIsAlpha = true;
  Changed();
}

std::unique_ptr<TIEBitmap> TIEBitmap::DetachAlphaChannel(bool CreateIfNotExists) {
  if (CreateIfNotExists) AlphaChannel();
  // Ownership passes to the caller and the member becomes null, so a later AlphaChannel call
  // builds a new channel. The result is null if there was nothing to detach.
  std::unique_ptr<TIEBitmap> a = std::move(fAlphaChannel);
  if (a) Changed();
  return a;
}

void TIEBitmap::SyncAlphaChannel(bool AntiAlias) {
  if (fIsAlpha) return;
  if (!fAlphaChannel) {
    // A new channel is created with the current width and height, so it needs no resampling.
    AlphaChannel();
    return;
  }
  if (fAlphaChannel->PixelFormat() != ie8g) fAlphaChannel->SetPixelFormat(ie8g);
  if (fAlphaChannel->Width() != fWidth || fAlphaChannel->Height() != fHeight)
    _IEResampleBitmap(fAlphaChannel.get(), AntiAlias ? rfBicubic : rfNone, fWidth, fHeight, {});
  // Conversion and resampling may have altered the samples, so SyncFull runs last, on the final
  // pixels.
  fAlphaChannel->SyncFull();
}

void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  if (Merge && fPixelFormat == ie24RGB) {
    const TRGB bg = ColorToRGBRecord(BackgroundColor);
    // Blue, green, red matches the byte order of a 24-bit pixel, so index c addresses the same
    // channel in p and bgc.
    const int32_t bgc[3] = {bg.b, bg.g, bg.r};
    for (int32_t y = 0; y < fHeight; ++y) {
      // Alpha is read at the image's own coordinates, so the channel must be at least as large as
      // the image; SyncAlphaChannel brings it to that size.
      const uint8_t* a = static_cast<const uint8_t*>(fAlphaChannel->GetScanLine(y));
      uint8_t* p = static_cast<uint8_t*>(GetScanLine(y));
      for (int32_t x = 0; x < fWidth; ++x, p += 3)
        for (int c = 0; c < 3; ++c)
          p[c] = IEComposeOnBackground(p[c], bgc[c], a[x]);
    }
  }
  // Without Merge, or in any format other than ie24RGB, the channel is dropped and the colours
  // stay unblended. The merge must come first because it reads the channel freed here.
  fAlphaChannel.reset();
  Changed();
}

void TIEBitmap::FeatherAlphaEdges(int32_t FeatherDepth, bool Quick) {
  if (fIsAlpha || !fAlphaChannel) return;
  // The rectangle's corners are inclusive: a channel 100 wide ends at column 99. The last argument
  // is the inverse of Quick.
  _IEFeatherAlphaEdges(this, TRect{0, 0, fAlphaChannel->Width() - 1, fAlphaChannel->Height() - 1},
                       FeatherDepth, !Quick);
  Changed();
}

void TIEBitmap::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
  _IESetTransparentColors(this, MinColor, MaxColor, Alpha, TRect{0, 0, fWidth - 1, fHeight - 1});
}

void TIEBitmap::SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha) {
  SetTransparentColors(ColorToRGBRecord(MinColor), ColorToRGBRecord(MaxColor), Alpha);
}

void TIEBitmap::SetColorFromAlpha(int32_t MinAlpha, int32_t MaxAlpha, TColor Color) {
  // Unlike AlphaFill, this does not create a missing channel; without one nothing is recoloured.
  // Both limits are inclusive, so a MinAlpha above MaxAlpha selects no pixel.
  if (fPixelFormat != ie24RGB || !fAlphaChannel) return;
  const TRGB c = ColorToRGBRecord(Color);
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* a = static_cast<const uint8_t*>(fAlphaChannel->GetScanLine(y));
    TRGB* p = static_cast<TRGB*>(GetScanLine(y));
    for (int32_t x = 0; x < fWidth; ++x)
      if (a[x] >= MinAlpha && a[x] <= MaxAlpha) Store(p + x, c);
  }
}

void TIEBitmap::AlphaFill(int32_t Value, bool Scaled) {
  // The same choice recurs in the fills below: an alpha bitmap is its own target, while a colour
  // bitmap uses its channel, created if absent.
  TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
  if (Scaled)
    AlphaFillRect(0, 0, INT32_MAX, INT32_MAX, Value, true);
  else
    target->FillRect(0, 0, INT32_MAX, INT32_MAX, double(Value));
}

void TIEBitmap::AlphaFill(int32_t StartValue, int32_t EndValue, TIEGradientDir Direction) {
  TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
  target->GradientFillRect(0, 0, INT32_MAX, INT32_MAX, StartValue, EndValue, Direction);
}

void TIEBitmap::AlphaFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Value, bool Scaled) {
  TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
  if (!Scaled) {
    target->FillRect(x1, y1, x2, y2, double(Value));
    return;
  }
  if (target->fPixelFormat == ie8p || target->fPixelFormat == ie8g) {
    // Clipping lets AlphaFill pass INT32_MAX corners to mean the whole channel. The clipped
    // corners are inclusive, hence the <= in both loops; an empty intersection skips them.
    if (IEClipRectInPlace(target->fWidth, target->fHeight, x1, y1, x2, y2, ircInclusive)) {
      for (int32_t y = y1; y <= y2; ++y) {
        // Scaling multiplies the alpha already there: 200 with Value 128 gives 100.39, rounded to
        // 100, and Value 255 changes nothing. The cap matters for a Value above 255, where 200 *
        // 510 / 255 = 400 is stored as 255.
        uint8_t* p = static_cast<uint8_t*>(target->GetScanLine(y));
        for (int32_t x = x1; x <= x2; ++x)
          p[x] = uint8_t(std::min<int64_t>(255, IERound(double(p[x]) * Value / 255.0)));
      }
    }
    if (target->fIsAlpha) target->SyncFull();
  }
  target->Changed();
}

void TIEBitmap::AlphaFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t StartValue,
                              int32_t EndValue, TIEGradientDir Direction) {
  TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
  target->GradientFillRect(x1, y1, x2, y2, StartValue, EndValue, Direction);
}
