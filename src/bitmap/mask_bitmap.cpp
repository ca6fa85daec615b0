// Exchange between TIEMask and TIEBitmap: masks from bitmaps and back, and the bitmap's
// adjustments mask.
#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"

// Moves selections between masks and bitmaps by copying or converting rows, and also deletes masks
// and creates a bitmap's own adjustments mask on first request. One-bit and 8-bit data goes across
// row by row, while 24-bit colour is reduced to grey. Assign brings the source to a usable format,
// working on a temporary copy, and then hands over to CopyToTIEMask. That call reallocates the
// mask and empties its rectangle, so the rectangle must be set afterwards. Both copy directions
// change the bitmap's access mode for the loop and then restore it.
void TIEMaskDeleter::operator()(TIEMask* p) const noexcept {
  delete p;
}

TIEMask* TIEBitmap::AdjustmentsMask() {
  if (!fAdjustmentsMask) fAdjustmentsMask.reset(new TIEMask());
  return fAdjustmentsMask.get();
}

void TIEBitmap::CopyFromTIEMask(TIEMask* Source) {
  if (!Source) {
    Fill(255);
  } else if (Source->BitsPerPixel() == 1 || Source->BitsPerPixel() == 8) {
    const bool oneBit = Source->BitsPerPixel() == 1;
    if (Allocate(Source->Width(), Source->Height(), oneBit ? ie1g : ie8g)) {
      const TIEDataAccess saved = fAccess;
      fAccess = TIEDataAccess{iedWrite};
      // The two classes pad their rows on their own, so only the length both rows have is copied.
      const size_t bytes = size_t(std::min(fRowLen, Source->Rowlen()));
      for (int32_t y = 0; y < fHeight; ++y)
        std::memcpy(GetScanLine(y), Source->GetScanLine(y), bytes);
      fAccess = saved;
    }
    fFull = Source->Full();
  }
  // A 1-bit mask leaves this bitmap as ie1g; one that serves as an alpha channel is turned back
  // into ie8g.
  if (fIsAlpha && fPixelFormat != ie8g) SetPixelFormat(ie8g);
  Changed();
}

void TIEBitmap::CopyToTIEMask(TIEMask* Dest) {
  if (!Dest || IsEmpty()) return;
  const TIEDataAccess saved = fAccess;
  fAccess = TIEDataAccess{iedRead};
  switch (fPixelFormat) {
  case ie1g:
  case ie8g: {
    Dest->AllocateBits(fWidth, fHeight, fPixelFormat == ie1g ? 1 : 8, true);
    const size_t bytes = size_t(std::min(fRowLen, Dest->Rowlen()));
    for (int32_t y = 0; y < fHeight; ++y)
      std::memcpy(Dest->GetScanLine(y), GetScanLine(y), bytes);
    Dest->SetFull(fFull);
    break;
  }
  case ie24RGB: {
    // Grey reduced to 0..63: this is how masks from colour images have always been read.
    TIEGlobalSettings* s = IEGlobalSettings();
    const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
    Dest->AllocateBits(fWidth, fHeight, 8, true);
    for (int32_t y = 0; y < fHeight; ++y) {
      const TRGB* p = static_cast<const TRGB*>(GetScanLine(y));
      uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
      for (int32_t x = 0; x < fWidth; ++x) {
        const int32_t g = (p[x].r * cr + p[x].g * cg + p[x].b * cb) / 100;
        // The clamp comes before the shift, so a grey of 200 gives 50 and the highest result is
        // 63.
        d[x] = uint8_t(std::clamp(g, 0, 255) >> 2);
      }
    }
    break;
  }
  default:
    break;
  }
  fAccess = saved;
}

void TIEMask::Assign(TIEBitmap* Source, bool AdaptSource) {
  if (!Source) return;
  TIEBitmap* from = Source;
  TIEBitmap temp;
  if (AdaptSource) {
    temp.Assign(Source);
    // The mask's current size and depth are read here, before CopyToTIEMask reallocates it.
    temp.Resample(fWidth, fHeight, rfNone, false, false);
    temp.SetPixelFormat(fBitsperpixel == 1 ? ie1g : ie8g);
    from = &temp;
  } else if (Source->PixelFormat() != ie1g && Source->PixelFormat() != ie8g &&
             Source->PixelFormat() != ie24RGB) {
    temp.Assign(Source);
    temp.SetPixelFormat(ie8g);
    from = &temp;
  }
  from->CopyToTIEMask(this);
  // AllocateBits left the rectangle empty, and IsEmpty looks only at the rectangle, so without
  // these lines the filled mask would count as empty.
  fX1 = 0;
  fY1 = 0;
  fX2 = fWidth - 1;
  fY2 = fHeight - 1;
}
