#include "bitmap/blend.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "bitmap/blend_channel.h"
#include "core/numeric.h"
#include "core/settings.h"

// The row loops are the hot path of every repaint: -O2 only runs the vectoriser in a form that
// gives up on loops needing an alias check, which all of these do.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize")
#endif

namespace {

using namespace ie_blend;

// ---- Whole-pixel modes ----

struct TGreyWeights {
  int64_t r, g, b;
};

TGreyWeights CurrentGreyWeights() {
  TIEGlobalSettings* s = IEGlobalSettings();
  return {s->RedToGrayCoef(), s->GreenToGrayCoef(), s->BlueToGrayCoef()};
}

// Only the low 8 bits of the grey are kept, whatever weights the settings hold.
inline uint8_t StereoGrey(TRGB c, const TGreyWeights& w) {
  return uint8_t((w.r * c.r + w.g * c.g + w.b * c.b) / 100);
}

inline TRGB PixelStereoBW(TRGB s, TRGB d, const TGreyWeights& w) {
  const uint8_t gs = StereoGrey(s, w);
  return TRGB{gs, gs, StereoGrey(d, w)};
}

// Round halves to even, as IERound, for |v| < 2^31 without a library call: the conversion cuts
// toward zero, and the fraction left is exact.
inline int32_t RoundHalfEven(double v) {
  const int32_t t = int32_t(v);
  const double f = v - t;
  // Comparisons instead of jumps: the colour modes round three values a pixel, unpredictably.
  return t + int32_t(f > 0.5) - int32_t(f < -0.5) + int32_t(f == 0.5) * (t & 1) -
         int32_t(f == -0.5) * (t & 1);
}

// The weighted sums stay within about -100..700, so the rounded value fits easily.
inline uint8_t RoundClamp(double v) {
  return uint8_t(ClampToByte(RoundHalfEven(v)));
}

// Red-cyan least-squares anaglyph: the destination carries the left (red) view.
inline TRGB PixelDubois(TRGB s, TRGB d) {
  const double dR = d.r, dG = d.g, dB = d.b, sR = s.r, sG = s.g, sB = s.b;
  const double r =
      0.4561 * dR + 0.500484 * dG + 0.176381 * dB - 0.0434706 * sR - 0.0879388 * sG - 0.00155529 * sB;
  const double g =
      -0.0400822 * dR - 0.0378246 * dG - 0.0157589 * dB + 0.378476 * sR + 0.73364 * sG - 0.0184503 * sB;
  const double b =
      -0.0152161 * dR - 0.0205971 * dG - 0.00546856 * dB - 0.0721527 * sR - 0.112961 * sG + 1.2264 * sB;
  return TRGB{RoundClamp(b), RoundClamp(g), RoundClamp(r)};
}

// The HSL and YCbCr modes run the colour helpers' own formulas (IERGBToHSL, IEHSLToRGB,
// IERGBToYCbCr, IEYCbCrToRGB) inline, operation for operation, so the doubles are the same and
// so are the bytes; a call per channel would cost more than the arithmetic.
struct THSL {
  double h, s, l;
};

// v / 255.0 for every byte: the same doubles the division gives, without dividing.
constexpr std::array<double, 256> kUnit = [] {
  std::array<double, 256> a{};
  for (int i = 0; i < 256; ++i)
    a[size_t(i)] = i / 255.0;
  return a;
}();

inline THSL ToHSL(TRGB c) {
  const double r = kUnit[c.r], g = kUnit[c.g], b = kUnit[c.b];
  const double mx = std::max(r, std::max(g, b));
  const double mn = std::min(r, std::min(g, b));
  THSL o{0, 0, (mx + mn) / 2};
  if (mx == mn) return o;
  const double d = mx - mn;
  o.s = o.l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  // One division whichever channel is largest (x + 0 is x, so the first case is unchanged).
  const double num = mx == r ? g - b : (mx == g ? b - r : r - g);
  const double off = mx == r ? 0.0 : (mx == g ? 2.0 : 4.0);
  o.h = num / d + off;
  o.h = o.h / 6;
  if (o.h < 0) o.h = o.h + 1;
  return o;
}

inline double HueComponent(double P, double Q, double T) {
  T = T < 0 ? T + 1 : T;
  T = T > 1 ? T - 1 : T;
  const double rising = P + (Q - P) * 6 * T;
  const double falling = P + (Q - P) * (0.6666666666666666 - T) * 6;
  return 6 * T < 1 ? rising : (2 * T < 1 ? Q : (3 * T < 2 ? falling : P));
}

inline uint8_t UnitToByte(double c) {
  return uint8_t(ClampToByte(RoundHalfEven(c * 255)));
}

inline TRGB FromHSL(double H, double S, double L) {
  if (H < 0)
    H = H + 1;
  else if (H > 1)
    H = H - 1;
  S = EnsureRange(S, 0, 1);
  L = EnsureRange(L, 0, 1);
  if (S == 0) {
    const uint8_t v = UnitToByte(L);
    return TRGB{v, v, v};
  }
  const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double p = 2 * L - q;
  return TRGB{UnitToByte(HueComponent(p, q, H - 0.3333333333333333)), UnitToByte(HueComponent(p, q, H)),
              UnitToByte(HueComponent(p, q, H + 0.3333333333333333))};
}

inline TRGB PixelHSL(TRGB s, TRGB d, TIERenderOperation op) {
  const THSL a = ToHSL(s), b = ToHSL(d);
  switch (op) {
  case ielHue:
    return FromHSL(a.h, b.s, b.l);
  case ielSaturation:
    return FromHSL(b.h, a.s, b.l);
  case ielColor:
    return FromHSL(a.h, a.s, b.l);
  default:
    return FromHSL(b.h, b.s, a.l); // ielLuminosity
  }
}

// Cut toward zero and clamped to a byte, as the YCbCr helpers do.
inline int32_t TruncByte(double v) {
  if (!(v > -1)) return 0;
  if (v >= 256) return 255;
  return ClampToByte(int32_t(v));
}

inline TRGB PixelLuminosity2(TRGB s, TRGB d) {
  const double sr = s.r, sg = s.g, sb = s.b, dr = d.r, dg = d.g, db = d.b;
  const int32_t Y = TruncByte(0.299 * sr + 0.587 * sg + 0.114 * sb);
  const int32_t Cb = TruncByte(-0.16874 * dr - 0.33126 * dg + 0.5 * db + 128);
  const int32_t Cr = TruncByte(0.5 * dr - 0.41869 * dg - 0.08131 * db + 128);
  const double cb = double(Cb) - 128, cr = double(Cr) - 128;
  return TRGB{uint8_t(TruncByte(Y + 1.772 * cb)), uint8_t(TruncByte(Y - 0.34414 * cb - 0.71414 * cr)),
              uint8_t(TruncByte(Y + 1.402 * cr))};
}

inline bool IsChannelMode(int op) {
  return op >= ielAdd && op <= ielStamp;
}

// ---- One channel pair, for the single-pixel entry ----

int BlendChannel(int op, int s, int d) {
  switch (op) {
  case ielAdd:
    return Add(s, d);
  case ielSub:
    return Sub(s, d);
  case ielDiv:
    return Div(s, d);
  case ielMul:
    return Mul(s, d);
  case ielOR:
    return Or(s, d);
  case ielAND:
    return And(s, d);
  case ielXOR:
    return Xor(s, d);
  case ielMAX:
    return Max(s, d);
  case ielMIN:
    return Min(s, d);
  case ielAverage:
    return Average(s, d);
  case ielScreen:
    return Screen(s, d);
  case ielNegation:
    return Negation(s, d);
  case ielExclusion:
    return Exclusion(s, d);
  case ielOverlay:
    return Overlay(s, d);
  case ielHardLight:
    return HardLight(s, d);
  case ielSoftLight:
    return SoftLight(s, d);
  case ielXFader:
    return XFader(s, d);
  case ielColorEdge:
    return ColorEdge(s, d);
  case ielColorBurn:
    return ColorBurn(s, d);
  case ielInverseColorDodge:
    return InverseColorDodge(s, d);
  case ielInverseColorBurn:
    return InverseColorBurn(s, d);
  case ielSoftDodge:
    return SoftDodge(s, d);
  case ielSoftBurn:
    return SoftBurn(s, d);
  case ielReflect:
    return Reflect(s, d);
  case ielGlow:
    return Glow(s, d);
  case ielFreeze:
    return Freeze(s, d);
  case ielEat:
    return Eat(s, d);
  case ielSubtractive:
    return Subtractive(s, d);
  case ielInterpolation:
    return Interpolation(s, d, IECosineTable().data());
  case ielStamp:
    return Stamp(s, d);
  default:
    return d;
  }
}

// ---- Tables of the modes that divide, use floating point or branch ----

// Entry (s << 8) | d holds the blended channel. Built on first use of a mode, then only read.
const uint8_t* ChannelTable(int op) {
  static std::array<std::once_flag, IERenderOperationCount> once;
  static std::array<std::unique_ptr<uint8_t[]>, IERenderOperationCount> tables;
  std::call_once(once[size_t(op)], [op] {
    auto t = std::make_unique<uint8_t[]>(65536);
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d)
        t[size_t(s << 8 | d)] = uint8_t(BlendChannel(op, s, d));
    tables[size_t(op)] = std::move(t);
  });
  return tables[size_t(op)].get();
}

bool UsesTable(int op) {
  switch (op) {
  case ielDiv:
  case ielOverlay:
  case ielHardLight:
  case ielScreen:
  case ielSoftLight:
  case ielColorEdge:
  case ielColorBurn:
  case ielInverseColorDodge:
  case ielInverseColorBurn:
  case ielSoftDodge:
  case ielSoftBurn:
  case ielReflect:
  case ielGlow:
  case ielFreeze:
  case ielEat:
  case ielInterpolation:
    return true;
  default:
    return false;
  }
}

// ---- Row loops over channel bytes (n = 3 * pixels) ----
// Three shapes, so that each loop knows which arrays it writes: into Dst, into Src, or into a
// separate array.

template <class F> void ChannelLoop(const uint8_t* s, const uint8_t* d, uint8_t* o, int64_t n, F f) {
  if (o == d) {
    for (int64_t i = 0; i < n; ++i)
      o[i] = uint8_t(f(s[i], o[i]));
  } else if (o == s) {
    for (int64_t i = 0; i < n; ++i)
      o[i] = uint8_t(f(o[i], d[i]));
  } else {
    const uint8_t* __restrict ss = s;
    const uint8_t* __restrict dd = d;
    uint8_t* __restrict oo = o;
    for (int64_t i = 0; i < n; ++i)
      oo[i] = uint8_t(f(ss[i], dd[i]));
  }
}

void TableLoop(const uint8_t* s, const uint8_t* d, uint8_t* o, int64_t n, const uint8_t* t) {
  for (int64_t i = 0; i < n; ++i)
    o[i] = t[size_t(s[i]) << 8 | d[i]];
}

#define IE_CHANNEL_CASE(mode, fn)                                                                            \
  case mode:                                                                                                 \
    ChannelLoop(s, d, o, n, [](int a, int b) { return fn(a, b); });                                          \
    return;

void ComputedChannelRow(int op, const uint8_t* s, const uint8_t* d, uint8_t* o, int64_t n) {
  switch (op) {
    IE_CHANNEL_CASE(ielAdd, Add)
    IE_CHANNEL_CASE(ielSub, Sub)
    IE_CHANNEL_CASE(ielMul, Mul)
    IE_CHANNEL_CASE(ielOR, Or)
    IE_CHANNEL_CASE(ielAND, And)
    IE_CHANNEL_CASE(ielXOR, Xor)
    IE_CHANNEL_CASE(ielMAX, Max)
    IE_CHANNEL_CASE(ielMIN, Min)
    IE_CHANNEL_CASE(ielAverage, Average)
    IE_CHANNEL_CASE(ielNegation, Negation)
    IE_CHANNEL_CASE(ielExclusion, Exclusion)
    IE_CHANNEL_CASE(ielXFader, XFader)
    IE_CHANNEL_CASE(ielSubtractive, Subtractive)
    IE_CHANNEL_CASE(ielStamp, Stamp)
  default:
    break;
  }
}
#undef IE_CHANNEL_CASE

// ---- Row loops over whole pixels ----

template <class F> void PixelLoop(const TRGB* s, const TRGB* d, TRGB* o, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) {
    const TRGB sp = s[i], dp = d[i];
    o[i] = f(sp, dp);
  }
}

void CopyPixels(TRGB* o, const TRGB* from, int64_t n) {
  if (o != from) std::memmove(o, from, size_t(n) * sizeof(TRGB));
}

void PixelRow(int op, const TRGB* s, const TRGB* d, TRGB* o, int64_t n, int32_t row) {
  switch (op) {
  case ielNormal:
  case ielStereoColor:
    CopyPixels(o, s, n);
    return;
  case ielStereoEven:
    CopyPixels(o, (row & 1) == 0 ? s : d, n);
    return;
  case ielStereoOdd:
    CopyPixels(o, (row & 1) == 1 ? s : d, n);
    return;
  case ielRed:
    PixelLoop(s, d, o, n, [](TRGB a, TRGB b) { return TRGB{b.b, b.g, a.r}; });
    return;
  case ielGreen:
    PixelLoop(s, d, o, n, [](TRGB a, TRGB b) { return TRGB{b.b, a.g, b.r}; });
    return;
  case ielBlue:
    PixelLoop(s, d, o, n, [](TRGB a, TRGB b) { return TRGB{a.b, b.g, b.r}; });
    return;
  case ielHue:
  case ielSaturation:
  case ielColor:
  case ielLuminosity: {
    const auto mode = TIERenderOperation(op);
    PixelLoop(s, d, o, n, [mode](TRGB a, TRGB b) { return PixelHSL(a, b, mode); });
    return;
  }
  case ielStereoBW: {
    const TGreyWeights w = CurrentGreyWeights();
    PixelLoop(s, d, o, n, [&w](TRGB a, TRGB b) { return PixelStereoBW(a, b, w); });
    return;
  }
  case ielStereoColorDubois:
    PixelLoop(s, d, o, n, PixelDubois);
    return;
  case ielLuminosity2:
    PixelLoop(s, d, o, n, PixelLuminosity2);
    return;
  default:
    CopyPixels(o, d, n);
    return; // not an operation: the destination stays
  }
}

} // namespace

void IEBlendRGB(const TRGB* Src, TRGB* Dst, TIERenderOperation Operation, int32_t Row) {
  const int op = Operation;
  const TRGB s = *Src, d = *Dst;
  if (IsChannelMode(op)) {
    Dst->r = uint8_t(BlendChannel(op, s.r, d.r));
    Dst->g = uint8_t(BlendChannel(op, s.g, d.g));
    Dst->b = uint8_t(BlendChannel(op, s.b, d.b));
    return;
  }
  PixelRow(op, &s, &d, Dst, 1, Row);
}

void IEBlendRGBRowTo(const TRGB* Src, const TRGB* Dst, TRGB* Out, int32_t Count, TIERenderOperation Operation,
                     int32_t Row) {
  if (Count <= 0) return;
  const int op = Operation;
  if (!IsChannelMode(op)) {
    PixelRow(op, Src, Dst, Out, Count, Row);
    return;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(Src);
  const auto* d = reinterpret_cast<const uint8_t*>(Dst);
  auto* o = reinterpret_cast<uint8_t*>(Out);
  const int64_t n = int64_t(Count) * 3;
  if (UsesTable(op))
    TableLoop(s, d, o, n, ChannelTable(op));
  else
    ComputedChannelRow(op, s, d, o, n);
}

void IEBlendRGBRow(const TRGB* Src, TRGB* Dst, int32_t Count, TIERenderOperation Operation, int32_t Row) {
  IEBlendRGBRowTo(Src, Dst, Dst, Count, Operation, Row);
}
