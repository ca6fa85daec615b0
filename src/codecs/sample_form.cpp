#include "codecs/sample_form.h"

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "io/io_params.h"

namespace {

// The colours seen so far, up to the third distinct one.
struct TColourTally {
  TRGB First{}, Second{};
  int32_t Count = 0;
  bool TwoLevel = true;
  void Add(TRGB c) {
    const bool black = c.r == 0 && c.g == 0 && c.b == 0;
    const bool white = c.r == 255 && c.g == 255 && c.b == 255;
    TwoLevel = TwoLevel && (black || white);
    if (Count > 2 || (Count >= 1 && c == First) || (Count == 2 && c == Second)) return;
    if (Count == 0)
      First = c;
    else if (Count == 1)
      Second = c;
    ++Count;
  }
  bool Done() const { return Count > 2 && !TwoLevel; }
};

void ScanColours(TIEBitmap* B, TIEImageContent& C) {
  C.Colour = !B->IsGrayScale();
  TColourTally t;
  const int32_t w = B->Width(), h = B->Height();
  if (B->PixelFormat() == ie1g) {
    t.Add(TRGB{0, 0, 0});
    t.Add(TRGB{255, 255, 255});
  } else {
    for (int32_t y = 0; y < h && !t.Done(); ++y) {
      if (B->PixelFormat() == ie24RGB) {
        const auto* row = static_cast<const TRGB*>(B->GetScanLine(y));
        for (int32_t x = 0; x < w && !t.Done(); ++x)
          t.Add(row[x]);
      } else {
        for (int32_t x = 0; x < w && !t.Done(); ++x)
          t.Add(B->GetPixels(x, y));
      }
    }
  }
  C.TwoLevel = t.TwoLevel;
  C.TwoColours = t.Count <= 2;
}

void ScanAlphaRow(const uint8_t* A, int32_t Width, TIEImageContent& C) {
  for (int32_t x = 0; x < Width; ++x) {
    C.Alpha = C.Alpha || A[x] != 255;
    C.PartialAlpha = C.PartialAlpha || (A[x] != 0 && A[x] != 255);
  }
}

void ScanAlpha(TIEBitmap* B, TIEMask* Mask, TIEImageContent& C) {
  if (Mask) {
    if (Mask->Full()) return;
    for (int32_t y = 0; y < Mask->Height() && !C.PartialAlpha; ++y) {
      const auto* row = static_cast<const uint8_t*>(Mask->GetScanLine(y));
      if (Mask->BitsPerPixel() == 8) {
        ScanAlphaRow(row, Mask->Width(), C);
      } else {
        // 1-bit masks: set bits are opaque.
        for (int32_t x = 0; x < Mask->Width() && !C.Alpha; ++x)
          C.Alpha = (row[x >> 3] & (0x80 >> (x & 7))) == 0;
      }
    }
    return;
  }
  TIEBitmap* a = B->AlphaChannelOpt();
  if (!a || a->Full() || (a->PixelFormat() != ie8g && a->PixelFormat() != ie8p)) return;
  for (int32_t y = 0; y < a->Height() && !C.PartialAlpha; ++y)
    ScanAlphaRow(static_cast<const uint8_t*>(a->GetScanLine(y)), a->Width(), C);
}

} // namespace

TIEImageContent IEScanImageContent(TIEBitmap* Bitmap, TIEMask* Mask) {
  TIEImageContent c;
  if (!Bitmap || Bitmap->IsEmpty()) return c;
  ScanColours(Bitmap, c);
  ScanAlpha(Bitmap, Mask, c);
  return c;
}

bool IEMayWidenSampleForm(const TIOParams* Params) {
  return Params && Params->SampleFormFromLoad();
}

void IEAdjustSampleForm(TIOParams* Params, int32_t BitsPerSample, int32_t SamplesPerPixel) {
  const bool fromLoad = Params->SampleFormFromLoad();
  Params->SetBitsPerSample(BitsPerSample);
  Params->SetSamplesPerPixel(SamplesPerPixel);
  if (fromLoad) Params->MarkSampleFormFromLoad();
}
