#include "processing/chroma_key.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "processing/average_color.h"
#include "processing/morphology.h"

namespace {

// What one colour becomes: a key pixel, a pixel whose saturation was reduced, or one left alone.
enum TKeyVerdict : uint8_t { ckKey, ckReduced, ckKept };

// The per-colour decision of the key; it depends on the colour alone, so it can be remembered.
class TChromaKey {
public:
  TChromaKey(TRGB Key, double Tolerance, int32_t Saturation, int32_t HueReduction)
      : fLimit(Tolerance / 3), fSaturation(Saturation), fReduce(HueReduction > 0) {
    _IEChromaOf(Key, fCb, fCr);
    int32_t s = 0, v = 0;
    IERGBToHSV(Key, fHue, s, v);
    fGreyKey = s <= 20;
    // Exponent and multiplier of the saturation loss by HueReduction.
    static constexpr int32_t kExp[] = {8, 4, 2, 2}, kMul[] = {1, 1, 1, 2};
    const int32_t i = std::clamp(HueReduction, 1, 5) - 1;
    fExponent = i < 4 ? kExp[i] : 2;
    fMultiplier = i < 4 ? kMul[i] : 3;
  }

  // The verdict on c; for ckReduced, Out holds the new colour.
  TKeyVerdict Judge(TRGB c, TRGB& Out) const {
    double cb = 0, cr = 0;
    _IEChromaOf(c, cb, cr);
    const double dist = std::sqrt((cb - fCb) * (cb - fCb) / 2 + (cr - fCr) * (cr - fCr) / 2);
    // The HSV form is needed only near the key's chroma or for the hue reduction.
    if (dist > fLimit && !fReduce) return ckKept;
    int32_t h = 0, s = 0, v = 0;
    IERGBToHSV(c, h, s, v);
    if (dist <= fLimit && (fGreyKey ? s <= fSaturation : s >= fSaturation)) return ckKey;
    if (!fReduce) return ckKept;
    const double hf = 1 - std::abs(h - fHue) / 180.0;
    if (!(hf > 0)) return ckKept;
    const int32_t loss = int32_t(IETrunc(std::pow(hf, fExponent) * s * fMultiplier));
    Out = IEHSVToRGB(h, std::max(s - loss, 0), v);
    return ckReduced;
  }

private:
  double fLimit, fCb = 0, fCr = 0;
  int32_t fSaturation, fHue = 0, fExponent = 2, fMultiplier = 1;
  bool fReduce, fGreyKey = false;
};

// The verdicts of recent colours: a screen holds few colours, each met many times. Direct-mapped,
// keyed by the 24-bit colour; a slot remembers one colour and what it becomes.
class TVerdictCache {
public:
  explicit TVerdictCache(const TChromaKey& Key) : fKey(Key), fSlots(size_t(1) << kBits) {}
  // The verdict on the pixel at p (b, g, r); Out as Judge gives it, white for a key pixel.
  TKeyVerdict Judge(const uint8_t* p, TRGB& Out) {
    const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | kUsed;
    TSlot& slot = fSlots[(c * 0x9E3779B1u) >> (32 - kBits)];
    if (slot.Colour != c) {
      slot.Colour = c;
      slot.Verdict = fKey.Judge(TRGB{p[0], p[1], p[2]}, slot.Out);
      if (slot.Verdict == ckKey) slot.Out = TRGB{255, 255, 255};
    }
    Out = slot.Out;
    return slot.Verdict;
  }

private:
  static constexpr int kBits = 16;
  static constexpr uint32_t kUsed = 1u << 24; // no slot starts out holding black
  struct TSlot {
    uint32_t Colour = 0;
    TRGB Out{};
    TKeyVerdict Verdict = ckKept;
  };
  const TChromaKey& fKey;
  std::vector<TSlot> fSlots;
};

void RemoveRow(TVerdictCache& Cache, uint8_t* Row, uint8_t* Alpha, int32_t Width) {
  TRGB out{};
  for (int32_t x = 0; x < Width; ++x) {
    uint8_t* p = Row + int64_t(x) * 3;
    const TKeyVerdict verdict = Cache.Judge(p, out);
    if (verdict == ckKept) continue;
    p[0] = out.b;
    p[1] = out.g;
    p[2] = out.r;
    Alpha[x] = verdict == ckKey ? 0 : 255;
  }
}

void MaskRow(TVerdictCache& Cache, const uint8_t* Row, int32_t y, int32_t Width, TIEMask* Mask, bool Invert,
             int32_t MaskValue) {
  TRGB unused{};
  for (int32_t x = 0; x < Width; ++x)
    if ((Cache.Judge(Row + int64_t(x) * 3, unused) == ckKey) != Invert) Mask->SetPixel(x, y, MaskValue);
}

} // namespace

void _IEChromaOf(TRGB Color, double& Cb, double& Cr) {
  const double r = Color.r, g = Color.g, b = Color.b;
  Cb = (-0.16874 * r - 0.33126 * g + 0.5 * b) / 255 + 0.5;
  Cr = (0.5 * r - 0.41869 * g - 0.08131 * b) / 255 + 0.5;
}

double _IEChromaDistance(TRGB A, TRGB B) {
  double cb1 = 0, cr1 = 0, cb2 = 0, cr2 = 0;
  _IEChromaOf(A, cb1, cr1);
  _IEChromaOf(B, cb2, cr2);
  return std::sqrt((cb1 - cb2) * (cb1 - cb2) / 2 + (cr1 - cr2) * (cr1 - cr2) / 2);
}

void _IERemoveChromaKey(TIEBitmap* Bitmap, TIEMask* Mask, int32_t Saturation, bool InvertMask,
                        int32_t MaskValue, bool RemoveNoise, int32_t HueReduction, int32_t FeatherEdges,
                        double Tolerance, TRGB KeyColor, const TIEProgressEvent& OnProgress,
                        TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // A 1-bit image has no three-byte pixels to read: removal changes it to colour, a mask only
  // needs to look at a colour copy.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* source = Bitmap;
  if (Bitmap->PixelFormat() == ie1g) {
    if (Mask) {
      copy = std::make_unique<TIEBitmap>(Bitmap);
      copy->SetPixelFormat(ie24RGB);
      source = copy.get();
    } else {
      Bitmap->SetPixelFormat(ie24RGB);
    }
  }
  if (source->PixelFormat() != ie24RGB) return;
  const TChromaKey key(KeyColor, Tolerance, Saturation, HueReduction);
  TVerdictCache cache(key);
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const int32_t w = source->Width(), h = source->Height();
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(source->GetScanLine(y));
    if (Mask)
      MaskRow(cache, row, y, w, Mask, InvertMask, MaskValue);
    else
      RemoveRow(cache, row, static_cast<uint8_t*>(alpha->GetScanLine(y)), w);
    if (OnProgress) OnProgress(Sender, int32_t(int64_t(y) * 100 / h));
  }
  alpha->SetFull(false);
  if (RemoveNoise) _IERemoveNoise(alpha, false, false, false, 6, 6);
  if (!Mask && FeatherEdges > 0) Bitmap->FeatherAlphaEdges(FeatherEdges, false);
}

double _IEChromaTolerance(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          TRGB KeyColor) {
  if (!Bitmap || Bitmap->IsEmpty()) return 0;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  if (x1 >= x2 || y1 >= y2) return 0;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* source = Bitmap;
  if (Bitmap->PixelFormat() != ie24RGB) {
    // Only the rectangle is converted; its pixels then start at (0, 0).
    copy = std::make_unique<TIEBitmap>(Bitmap, TRect{x1, y1, x2 - 1, y2 - 1});
    copy->SetPixelFormat(ie24RGB);
    source = copy.get();
  }
  const int32_t dx = source == Bitmap ? 0 : x1, dy = source == Bitmap ? 0 : y1;
  const bool masked = Mask && !Mask->IsEmpty();
  double largest = 0;
  for (int32_t y = y1; y < y2; ++y) {
    const auto* row = static_cast<const TRGB*>(source->GetScanLine(y - dy));
    for (int32_t x = x1; x < x2; ++x) {
      if (masked && !Mask->IsPointInside(Mask->X1() + x, Mask->Y1() + y)) continue;
      largest = std::max(largest, _IEChromaDistance(row[x - dx], KeyColor));
    }
  }
  return 3 * largest;
}

void _IEGuessChromaKey(TIEBitmap* Bitmap, TRGB& Color, bool WantTolerance, double& Tolerance) {
  Color = TRGB{0, 0, 0};
  if (WantTolerance) Tolerance = 210.0;
  if (!Bitmap || Bitmap->Width() < 3 || Bitmap->Height() < 3) return;
  const int32_t w3 = Bitmap->Width() / 3, h3 = Bitmap->Height() / 3;
  const int32_t sw = MulDiv(w3, 66, 100), sh = MulDiv(h3, 66, 100);
  if (sw < 1 || sh < 1) return;
  // Window offsets inside a band: 10 % in from the image's border for the outer bands, centred.
  const int32_t offX[] = {MulDiv(w3, 10, 100), (w3 - sw) / 2, w3 - MulDiv(w3, 10, 100) - sw};
  const int32_t offY[] = {MulDiv(h3, 10, 100), (h3 - sh) / 2, h3 - MulDiv(h3, 10, 100) - sh};
  int32_t best = std::numeric_limits<int32_t>::max();
  TRect chosen{0, 0, 0, 0};
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t left = i * w3 + offX[i], top = j * h3 + offY[j];
      int32_t spread = 0;
      TRGB mean{0, 0, 0};
      _IESampleAverageRGB(Bitmap, nullptr, left, top, left + sw, top + sh, spread, 225, false, mean);
      if (spread < best) {
        best = spread;
        Color = mean;
        chosen = TRect{left, top, left + sw, top + sh};
      }
    }
  if (WantTolerance && best != std::numeric_limits<int32_t>::max())
    Tolerance =
        _IEChromaTolerance(Bitmap, nullptr, chosen.Left, chosen.Top, chosen.Right, chosen.Bottom, Color);
}
