/*
 * Decides in which sample form a picture is written when its parameters still carry the form a
 * load left. A scan first gathers facts about the pixels and their transparency: whether there is
 * colour, how many distinct colours there are, and whether alpha is binary or partial. The
 * decision then compares those facts with what the target format can store and widens the form
 * where it would lose something. The scan runs over alpha before colours, because the count of
 * opaque colours needs to know whether alpha matters. The functions keep no state between calls.
 */
#include "codecs/sample_form.h"

#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "io/io_params.h"

namespace {

constexpr int32_t kMostColours = 256;

// Distinct colours, counted up to kMostColours + 1.
class TColourCount {
public:
  int32_t Count() const { return fCount; }
  bool Full() const { return fCount > kMostColours; }
  // Open-addressing insert. Once 257 colours are in, further ones are ignored, so the count stops
  // at 257 and the probe loop can rely on finding an empty slot.
  void Add(TRGB c) {
    if (Full()) return;
    // The key is the packed colour plus one, since 0 marks an empty slot: black is stored as 1.
    const uint32_t key = ((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b) + 1;
    uint32_t i = (key * 2654435761u) >> 22; // 1024 slots: never more than a quarter full
    while (fSlots[i] != 0) {
      if (fSlots[i] == key) return;
      i = (i + 1) & 1023;
    }
    fSlots[i] = key;
    ++fCount;
  }

private:
  uint32_t fSlots[1024] = {};
  int32_t fCount = 0;
};

// The alpha of row Y as bytes (Mask when given, else the bitmap's channel); nullptr when opaque.
const uint8_t* AlphaRow(TIEBitmap* B, TIEMask* Mask, int32_t Y, std::vector<uint8_t>& Buffer) {
  if (Mask) {
    // The result may point into the mask's or channel's own row or into Buffer, so a row from
    // Buffer lasts until the next call that refills it.
    if (Mask->Full()) return nullptr;
    const auto* row = static_cast<const uint8_t*>(Mask->GetScanLine(Y));
    if (Mask->BitsPerPixel() == 8) return row;
    // 1-bit masks: set bits are opaque.
    Buffer.resize(size_t(Mask->Width()));
    for (int32_t x = 0; x < Mask->Width(); ++x)
      Buffer[size_t(x)] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    return Buffer.data();
  }
  TIEBitmap* a = B->AlphaChannelOpt();
  if (!a || a->Full() || (a->PixelFormat() != ie8g && a->PixelFormat() != ie8p)) return nullptr;
  return static_cast<const uint8_t*>(a->GetScanLine(Y));
}

void ScanAlphaRow(const uint8_t* A, int32_t Width, TIEImageContent& C) {
  for (int32_t x = 0; x < Width; ++x) {
    C.Alpha = C.Alpha || A[x] != 255;
    C.PartialAlpha = C.PartialAlpha || (A[x] != 0 && A[x] != 255);
  }
}

// The colours of one row, all of them and those of opaque pixels (A: the row's alpha or nullptr).
struct TColourScan {
  TColourCount All, Opaque;
  bool TwoLevel = true;
  // Nothing a further pixel brings could change the result once both counts are capped and a pixel
  // other than black or white was seen.
  bool Done() const { return All.Full() && Opaque.Full() && !TwoLevel; }
  void Add(TRGB c, uint8_t A) {
    const bool black = c.r == 0 && c.g == 0 && c.b == 0;
    const bool white = c.r == 255 && c.g == 255 && c.b == 255;
    TwoLevel = TwoLevel && (black || white);
    All.Add(c);
    if (A == 255) Opaque.Add(c);
  }
};

void ScanRow(TIEBitmap* B, int32_t Y, const uint8_t* A, TColourScan& S) {
  const int32_t w = B->Width();
  auto alpha = [&](int32_t x) { return A ? A[x] : uint8_t(255); };
  switch (B->PixelFormat()) {
  case ie24RGB: {
    // A pixel equal to its left neighbour in colour and alpha adds nothing and is skipped. The
    // alpha comparison matters: a red pixel at alpha 0 followed by red at 255 must still reach the
    // opaque count.
    const auto* row = static_cast<const TRGB*>(B->GetScanLine(Y));
    for (int32_t x = 0; x < w; ++x)
      if (x == 0 || !(row[x] == row[x - 1]) || (A && A[x] != A[x - 1])) S.Add(row[x], alpha(x));
    break;
  }
  case ie8p: {
    // Colours are counted after the palette lookup, so two indexes with the same colour count
    // once.
    const auto* row = static_cast<const uint8_t*>(B->GetScanLine(Y));
    for (int32_t x = 0; x < w; ++x)
      S.Add(B->GetPalette(row[x]), alpha(x));
    break;
  }
  default:
    for (int32_t x = 0; x < w; ++x)
      S.Add(B->GetPixels(x, Y), alpha(x));
  }
}

void ScanPixels(TIEBitmap* B, TIEMask* Mask, TIEImageContent& C) {
  C.Colour = !B->IsGrayScale();
  const int32_t h = B->Height();
  std::vector<uint8_t> buffer;
  // Partial alpha implies alpha, so both flags are settled when this loop stops early.
  for (int32_t y = 0; y < h && !C.PartialAlpha; ++y)
    if (const uint8_t* a = AlphaRow(B, Mask, y, buffer)) ScanAlphaRow(a, B->Width(), C);
  TColourScan s;
  if (B->PixelFormat() == ie1g) {
    // Black and white, whichever of them are there.
    s.All.Add(TRGB{0, 0, 0});
    s.All.Add(TRGB{255, 255, 255});
    s.Opaque = s.All;
  } else {
    for (int32_t y = 0; y < h && !s.Done(); ++y)
      ScanRow(B, y, C.Alpha ? AlphaRow(B, Mask, y, buffer) : nullptr, s);
  }
  C.TwoLevel = s.TwoLevel;
  C.Colours = s.All.Count();
  C.OpaqueColours = s.Opaque.Count();
  C.TwoColours = C.Colours <= 2;
}

// IEWriteForm for a form of one sample of at most 8 bits.
TIEWriteForm WidenOneSample(TIEWriteForm F, const TIEImageContent& C, const TIEFormatRoom& Room) {
  const int32_t bits = F.BitsPerSample;
  const bool palette = Room.PaletteFrom > 0 && bits >= Room.PaletteFrom;
  const auto widened = [&](int32_t Bits, int32_t Samples, bool Alpha) {
    TIEWriteForm w{Bits, Samples, Alpha, Samples == 1 && C.Colour, true};
    return w;
  };
  // Transparency: in the palette when it has room there, else in an alpha channel.
  bool clear = false;
  // Binary transparency can use a clear entry or a mask beside a palette the present depth already
  // has. Otherwise it takes 8 bits by 3 samples with alpha, even for a grey picture. Without an
  // alpha channel in the format the code falls through and chooses by colours alone.
  if (C.Alpha) {
    const bool binary = !C.PartialAlpha;
    if (binary && palette && Room.PaletteAlpha == iepaClearEntry)
      clear = true;
    else if (!(binary && palette && Room.PaletteAlpha == iepaMask) && Room.AlphaChannel)
      return widened(8, 3, true);
  }
  // Transparent pixels share the one clear entry, so their own colours need no room: 15 opaque
  // colours plus the entry need 16 and fit 4 bits, while 256 opaque ones need 257 and leave the
  // palette. With four colours, no alpha, a 1-bit form and PaletteFrom 1, the 1-bit test fails and
  // the result is a 4-bit palette.
  const int32_t need = clear ? C.OpaqueColours + 1 : C.Colours;
  F.Palette = C.Colour || (bits == 1 && !C.TwoLevel);
  if (bits == 1 && !clear && (C.TwoLevel || (palette && C.TwoColours))) return F;
  if (bits > 1 && bits < 8 && palette && C.Colour && need <= (1 << bits)) return F;
  if (bits == 8 && (!C.Colour || (palette && need <= kMostColours))) return F;
  // Wider: a palette that holds the colours, else colour samples or grey levels of 8 bits.
  if (Room.PaletteFrom > 0 && C.Colour && need <= kMostColours)
    return widened(need <= 16 && Room.PaletteFrom <= 4 && bits < 4 ? 4 : 8, 1, false);
  return C.Colour ? widened(8, 3, false) : widened(8, 1, false);
}

} // namespace

TIEImageContent IEScanImageContent(TIEBitmap* Bitmap, TIEMask* Mask) {
  TIEImageContent c;
  // No picture gives the defaults: no colour, no alpha and counts of 0.
  if (!Bitmap || Bitmap->IsEmpty()) return c;
  ScanPixels(Bitmap, Mask, c);
  return c;
}

bool IEAlphaInUse(TIEBitmap* Bitmap) {
  TIEBitmap* a = Bitmap ? Bitmap->AlphaChannelOpt() : nullptr;
  if (!a || a->IsEmpty() || a->Full()) return false;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < a->Width(); ++x)
      if (r[x] != 255) return true;
  }
  return false;
}

TIEWriteForm IEWriteForm(TIEBitmap* Bitmap, const TIOParams* Params, const TIEFormatRoom& Room,
                         TIEMask* Mask) {
  TIEWriteForm f{Params->BitsPerSample(), Params->SamplesPerPixel(), false, false, false};
  if (!IEMayWidenSampleForm(Params) || !Bitmap || Bitmap->IsEmpty() || f.BitsPerSample > 8) return f;
  // The sample count stays as loaded here; a 5 x 3 form becomes 8 x 3.
  if (f.SamplesPerPixel != 1) {
    // 5-bit channels and the like: 8 bits keep them.
    if (f.BitsPerSample < 8) f.BitsPerSample = 8, f.Widened = true;
    f.Alpha = Room.AlphaChannel && (Mask ? IEScanImageContent(Bitmap, Mask).Alpha : IEAlphaInUse(Bitmap));
    return f;
  }
  return WidenOneSample(f, IEScanImageContent(Bitmap, Mask), Room);
}

bool IEMayWidenSampleForm(const TIOParams* Params) {
  return Params && Params->SampleFormFromLoad();
}

void IEAdjustSampleForm(TIOParams* Params, int32_t BitsPerSample, int32_t SamplesPerPixel) {
  // Read before the setters and marked again after them, so the form still counts as the load's
  // whatever the setters do to the mark.
  const bool fromLoad = Params->SampleFormFromLoad();
  Params->SetBitsPerSample(BitsPerSample);
  Params->SetSamplesPerPixel(SamplesPerPixel);
  if (fromLoad) Params->MarkSampleFormFromLoad();
}
