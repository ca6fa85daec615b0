// Display adjustments: the snapshot the renderer takes and the row helpers it calls.
#include "bitmap/adjustments.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/rounding.h"
#include "core/settings.h"

// Takes a bitmap's display settings into one TIEAdjustments value and applies them to rows of
// pixels. IEGetAdjustments reads the bitmap and the global settings once; the row functions then
// work from that snapshot and return at once when their step is off. IEAdjustmentsMaskRow fills
// the byte row that IEAdjustRow24 takes as Inside; when it returns false the bytes were not
// written, so the caller must pass nullptr instead.
bool TIEAdjustments::Inside(int32_t sx, int32_t sy) const {
  return !Mask || Mask->IsPointInside(sx, sy);
}

double IEContrastFactor(int32_t Contrast) {
  // -25 gives 1 - 5 / 10 = 0.5 and -100 gives 0, which turns every sample into 128; 10 gives 2.0.
  if (Contrast < 0) return 1.0 - std::sqrt(-double(Contrast)) / 10.0;
  return double(Contrast) / 10.0 + 1.0;
}

int32_t IEContrastFactor16(int32_t Contrast) {
  constexpr int64_t kLimit = int64_t(1) << 30;
  // The clamp runs in 64 bits, before the cast could lose the high bits.
  return int32_t(std::clamp<int64_t>(IETrunc(IEContrastFactor(Contrast) * 65536.0), -kLimit, kLimit));
}

TIEAdjustments IEGetAdjustments(TIEBitmap* Bitmap) {
  TIEAdjustments A;
  if (!Bitmap) return A;
  A.Offsets = Bitmap->EnableChannelOffset();
  // Disabled offsets must stay 0 here: with contrast on, IEAdjustPixel24 adds them without testing
  // the flag.
  if (A.Offsets) {
    A.OffsetR = Bitmap->ChannelOffset(0);
    A.OffsetG = Bitmap->ChannelOffset(1);
    A.OffsetB = Bitmap->ChannelOffset(2);
  }
  A.ContrastOn = Bitmap->Contrast() != 0;
  A.K = IEContrastFactor16(Bitmap->Contrast());
  A.K48 = IEContrastFactor(Bitmap->Contrast());
  A.Black = Bitmap->BlackValue();
  A.White = Bitmap->WhiteValue();
  A.Levels = A.White != A.Black;
  A.Mid = (A.White + A.Black) / 2;
  A.Range = A.White - A.Black;
  if (Bitmap->ColorMap().size() == 256) A.ColorMap = Bitmap->ColorMap().data();
  const TIEGlobalSettings* gs = IEGlobalSettings();
  A.GrayR = gs->RedToGrayCoef();
  A.GrayG = gs->GreenToGrayCoef();
  A.GrayB = gs->BlueToGrayCoef();
  TIEMask* m = Bitmap->AdjustmentsMaskOpt();
  // An empty mask counts as no mask, so Inside is then true for every pixel.
  if (m && !m->IsEmpty()) A.Mask = m;
  return A;
}

void IEAdjustRow24(const TIEAdjustments& A, TRGB* Row, int32_t Count, const uint8_t* Inside) {
  if (!A.OffsetOrContrast() && !A.Levels) return;
  for (int32_t i = 0; i < Count; ++i)
    if (!Inside || Inside[i]) IEAdjustPixel24(A, Row[i]);
}

void IELevelsRow24(const TIEAdjustments& A, TRGB* Row, int32_t Count) {
  if (!A.Levels) return;
  for (int32_t i = 0; i < Count; ++i) {
    Row[i].r = IELevels(A, Row[i].r);
    Row[i].g = IELevels(A, Row[i].g);
    Row[i].b = IELevels(A, Row[i].b);
  }
}

void IEColorMapRow(const TIEAdjustments& A, TRGB* Row, int32_t Count) {
  if (!A.ColorMap) return;
  for (int32_t i = 0; i < Count; ++i)
    Row[i] = IEMapColor(A, Row[i]);
}

bool IEAdjustmentsMaskRow(const TIEAdjustments& A, const int32_t* SrcCols, int32_t Count, int32_t SrcRow,
                          uint8_t* Inside) {
  if (!A.Mask) return false;
  for (int32_t i = 0; i < Count; ++i)
    Inside[i] = A.Mask->IsPointInside(SrcCols[i], SrcRow) ? 1 : 0;
  return true;
}
