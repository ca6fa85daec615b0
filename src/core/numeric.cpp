/*
 * Supplies shared helpers for progress reporting, colour conversion, geometry, pixel formats, file
 * masks, range lists and platform features. Conversions from a TColor to HSL or HSV first resolve
 * system colours, then split the channels, then do the arithmetic. HSV comes in two integer scales
 * that share the same hue and sector code. Mask matching has two stages: parsing yields an
 * upper-case pattern and a form number, which the matcher needs together. Little is kept between
 * calls: a locked random engine, the touch-gesture flag and a cosine table built on first use.
 */
#include "core/numeric.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>

#include "core/progress.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/gui/input_state.h"
#include "platform/gui/sys_colors.h"

// ---- Progress ----

TProgressRec IEInitProgressRec(TObject* Sender, TIEProgressEvent OnProgress, bool& Aborting) {
  TProgressRec r;
  r.OnProgress = std::move(OnProgress);
  r.Sender = Sender;
  // The record keeps the address of the caller's flag, so that variable must outlive the record.
  r.Aborting = &Aborting;
  return r;
}

void IEInitProgressRec(TObject* Sender, bool* Aborting, TProgressRec& Rec, TIEProgressEvent OnProgress) {
  // Just these three members are set; a Reason pointer already in the record stays as it was.
  Rec.OnProgress = std::move(OnProgress);
  Rec.Sender = Sender;
  Rec.Aborting = Aborting;
}

void IEInitProgressRecP(TObject* Sender, bool* Aborting, TProgressRec& Rec, TIEProgressEvent OnProgress) {
  IEInitProgressRec(Sender, Aborting, Rec, std::move(OnProgress));
}

void IEInitProgressRecNoEvent(bool* Aborting, bool Reset, TProgressRec& Rec) {
  Rec.OnProgress = nullptr;
  Rec.Sender = nullptr;
  Rec.Aborting = Aborting;
  // Without Reset an abort that was already requested stays in force.
  if (Reset && Aborting) *Aborting = false;
}

void IEInitProgressRecNoEventP(bool* Aborting, bool Reset, TProgressRec& Rec) {
  IEInitProgressRecNoEvent(Aborting, Reset, Rec);
}

void IEFail(TProgressRec& Rec, const std::string& Reason) {
  // Both pointers are optional: without an abort flag the reason is still recorded.
  if (Rec.Aborting) *Rec.Aborting = true;
  IEFailReason(Rec, Reason);
}

void IEFailReason(TProgressRec& Rec, const std::string& Reason) {
  // The first cause explains the failure; what breaks after it is a consequence.
  if (Rec.Reason && Rec.Reason->empty()) *Rec.Reason = Reason;
}

bool IEHasFailReason(const TProgressRec& Rec) {
  return Rec.Reason && !Rec.Reason->empty();
}

std::string IEFormatReason(const std::string& Format, const std::string& Text) {
  // A text that already has the prefix is returned as it is, so nested callers do not double it:
  // "TIFF" with "TIFF: bad tag" stays "TIFF: bad tag".
  if (Text.compare(0, Format.size() + 1, Format + ":") == 0) return Text;
  return Format + ": " + Text;
}

bool IEDoProgressIfChanged(TProgressRec& Rec, int32_t per, int32_t& Last) {
  if (Rec.OnProgress && per != Last) {
    try {
      Rec.OnProgress(Rec.Sender, per);
      // Updated after the handler returns, so a percentage whose handler threw is tried again on
      // the next call.
      Last = per;
    } catch (...) {
      // A failing progress display must not stop the operation.
    }
  }
  // True means go on. The flag is read after the handler, so an abort requested there counts at
  // once; without a flag the operation cannot be aborted this way.
  return Rec.Aborting == nullptr || !*Rec.Aborting;
}

bool IEDoProgress(TProgressRec& Rec, int32_t per) {
  // A starting value outside the percentage range makes every real percentage count as changed.
  int32_t last = -99;
  return IEDoProgressIfChanged(Rec, per, last);
}

// Unlike IEDoProgressIfChanged, this lets an exception from the handler reach the caller, and it
// consults no abort flag.
void ReportProgress(TObject* Sender, int32_t per, int32_t& Last, const TIEProgressEvent& OnProgress) {
  if (OnProgress && per != Last) {
    OnProgress(Sender, per);
    Last = per;
  }
}

void ReportProgressAlways(TObject* Sender, int32_t per, const TIEProgressEvent& OnProgress) {
  int32_t last = -99;
  ReportProgress(Sender, per, last, OnProgress);
}

// ---- Colour values ----

TColor IEResolveColor(TColor Color) {
  // A negative value holds a system colour index in its low byte: 0x80000005 asks for system
  // colour 5.
  if (Color < 0) return IEGetSysColor(Color & 0xFF);
  return Color;
}

TRGB ColorToRGBRecord(TColor Color) {
  const TColor c = IEResolveColor(Color);
  return MakeRGB(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Takes the channels as they stand; a value that may be a system colour has to go through
// IEResolveColor first.
TRGBA ColorValueToRGBA(TColor Value, uint8_t Alpha) {
  return MakeRGBA(GetRValue(Value), GetGValue(Value), GetBValue(Value), Alpha);
}

TRGBA ColorToRGBARecord(TColor Color, uint8_t Alpha) {
  return ColorValueToRGBA(IEResolveColor(Color), Alpha);
}

TRGBA ColorWithAlphaToRGBA(TColor Value) {
  const uint32_t c = static_cast<uint32_t>(IEResolveColor(Value));
  return ColorValueToRGBA(static_cast<TColor>(c), static_cast<uint8_t>(c >> 24));
}

TRGB IEAddToRGB(int32_t Delta, TRGB Color) {
  auto add = [Delta](uint8_t v) -> uint8_t {
    // The sum is made in 32 bits and clamped at the end that Delta can cross: 250 + 10 gives 255,
    // and 5 - 10 gives 0.
    const int32_t s = int32_t(v) + Delta;
    if (Delta >= 0) return static_cast<uint8_t>(s > 255 ? 255 : s);
    return static_cast<uint8_t>(s < 0 ? 0 : s);
  };
  return MakeRGB(add(Color.r), add(Color.g), add(Color.b));
}

TRGB IEAverageTwoRGB(TRGB A, TRGB B) {
  // The channels are added as int, so the sum cannot wrap; halves round down, so 10 and 13 give
  // 11.
  return MakeRGB(static_cast<uint8_t>((A.r + B.r) >> 1), static_cast<uint8_t>((A.g + B.g) >> 1),
                 static_cast<uint8_t>((A.b + B.b) >> 1));
}

TColor IEAverageColor(TColor A, TColor B) {
  const TRGB avg = IEAverageTwoRGB(ColorToRGBRecord(A), ColorToRGBRecord(B));
  return MakeColor(avg.r, avg.g, avg.b);
}

namespace {
// One shared generator, as the run-time library of the original design had.
std::mutex gRandomLock;
std::minstd_rand& randomEngine() {
  // The fixed seed makes the sequence repeat from run to run when the draws come in the same
  // order.
  static std::minstd_rand engine(0x5EED);
  return engine;
}
int32_t randomBelow(int32_t n) {
  std::lock_guard<std::mutex> lock(gRandomLock);
  // Both bounds are inclusive, hence n - 1; n must be at least 1. The lock covers the draw because
  // it changes the engine's state.
  return std::uniform_int_distribution<int32_t>(0, n - 1)(randomEngine());
}
} // namespace

TColor IERandomColor(bool Light) {
  auto channel = [Light]() -> uint8_t {
    // Light channels fall in 105..254, the others in 0..254.
    return static_cast<uint8_t>(Light ? 105 + randomBelow(150) : randomBelow(255));
  };
  // Separate statements fix the order of the draws; as function arguments they could be evaluated
  // in any order.
  const uint8_t r = channel();
  const uint8_t g = channel();
  const uint8_t b = channel();
  return MakeColor(r, g, b);
}

std::string IEColorToHex(TColor Color) {
  static const char kHex[] = "0123456789ABCDEF";
  const uint32_t c = static_cast<uint32_t>(Color);
  std::string s = "#";
  // The lowest byte is written first, so 0x0000FF gives "#FF0000". The top byte is ignored and
  // system colours are not resolved.
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t byte = (c >> shift) & 0xFF;
    s += kHex[byte >> 4];
    s += kHex[byte & 0xF];
  }
  return s;
}

// ---- HSL ----

void IERGBToHSL(TRGB RGB, double& H, double& S, double& L) {
  const double r = RGB.r / 255.0, g = RGB.g / 255.0, b = RGB.b / 255.0;
  const double mx = std::fmax(r, std::fmax(g, b));
  const double mn = std::fmin(r, std::fmin(g, b));
  L = (mx + mn) / 2;
  // Greys have no hue, and leaving here keeps the divisions by d below away from zero.
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const double d = mx - mn;
  // The divisor changes at half lightness so that S can reach 1 on both sides: channels 1, 0.5,
  // 0.5 give L 0.75 and S 0.5 / (2 - 1.5) = 1.
  S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (mx == r)
    H = (g - b) / d;
  else if (mx == g)
    H = (b - r) / d + 2;
  else
    H = (r - g) / d + 4;
  // H counts sixths of a turn up to here and becomes a fraction of one. Channels 1, 0, 0.5 give
  // -0.5, then about -0.083, which wraps to 0.917.
  H = H / 6;
  if (H < 0) H = H + 1;
}

void IEColorToHSL(TColor Color, double& H, double& S, double& L) {
  IERGBToHSL(ColorToRGBRecord(Color), H, S, L);
}

// Gives one channel at hue offset T: it climbs from P to Q in the first sixth of the turn, holds Q
// until one half, falls back by two thirds and then stays at P. T is wrapped once, which is enough
// from -1 to 2.
double IEHueToRGBComponent(double P, double Q, double T) {
  if (T < 0) T = T + 1;
  if (T > 1) T = T - 1;
  if (6 * T < 1) return P + (Q - P) * 6 * T;
  if (2 * T < 1) return Q;
  if (3 * T < 2) return P + (Q - P) * (0.6666666666666666 - T) * 6;
  return P;
}

TRGB IEHSLToRGB(double H, double S, double L) {
  // H is a fraction of a turn and is corrected by one turn at most, so callers should keep it near
  // 0..1.
  if (H < 0)
    H = H + 1;
  else if (H > 1)
    H = H - 1;
  S = EnsureRange(S, 0, 1);
  L = EnsureRange(L, 0, 1);
  double r, g, b;
  if (S == 0) {
    r = g = b = L;
  } else {
    // q is the highest and p the lowest channel level. H 0, S 1, L 0.5 give q 1 and p 0: red is
    // read at one third and gets q, green and blue end at p.
    const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double p = 2 * L - q;
    r = IEHueToRGBComponent(p, q, H + 0.3333333333333333);
    g = IEHueToRGBComponent(p, q, H);
    b = IEHueToRGBComponent(p, q, H - 0.3333333333333333);
  }
  auto toByte = [](double c) {
    return static_cast<uint8_t>(ClampToByte(static_cast<int32_t>(IERound(c * 255))));
  };
  return MakeRGB(toByte(r), toByte(g), toByte(b));
}

TColor IEHSLToColor(double H, double S, double L) {
  return static_cast<TColor>(SwapRedBlue(IERGBToValue(IEHSLToRGB(H, S, L))));
}

// ---- HSV ----

void IEMaxMin3(int32_t A, int32_t B, int32_t C, int32_t& Max, int32_t& Min) {
  // Once A and B are ordered, C is compared with the larger for the maximum and with the smaller
  // for the minimum.
  if (B >= A) {
    Max = C > B ? C : B;
    Min = C > A ? A : C;
  } else {
    Max = C > A ? C : A;
    Min = C > B ? B : C;
  }
}

void IEMaxMin3Bytes(uint8_t A, uint8_t B, uint8_t C, uint16_t& Max, int32_t& Min) {
  int32_t mx = 0;
  IEMaxMin3(A, B, C, mx, Min);
  Max = static_cast<uint16_t>(mx);
}

namespace {
// The hue of the HSV pair, in degrees, from channels on any common scale (V the largest, d > 0).
int32_t hsvHue(int32_t r, int32_t g, int32_t b, int32_t V, int32_t d) {
  // Multiplying by 60 before dividing keeps whole degrees. Ties go to red, then green. With r 99,
  // g 0, b 50 the first branch gives -3000 / 99 = -30, returned as 330.
  int32_t h;
  if (r == V)
    h = (g - b) * 60 / d;
  else if (g == V)
    h = (b - r) * 60 / d + 120;
  else
    h = (r - g) * 60 / d + 240;
  return h < 0 ? h + 360 : h;
}

// Red, green, blue of a hue sector: the table shared by both HSV scales.
void hsvSector(int32_t sector, int32_t V, int32_t P, int32_t T1, int32_t T2, int32_t& r, int32_t& g,
               int32_t& b) {
  // V is the highest level and P the lowest; T1 falls and T2 rises across a sector. Sector 5 takes
  // the default branch.
  switch (sector) {
  case 0:
    r = V;
    g = T2;
    b = P;
    break;
  case 1:
    r = T1;
    g = V;
    b = P;
    break;
  case 2:
    r = P;
    g = V;
    b = T2;
    break;
  case 3:
    r = P;
    g = T1;
    b = V;
    break;
  case 4:
    r = T2;
    g = P;
    b = V;
    break;
  default:
    r = V;
    g = P;
    b = T1;
    break;
  }
}
} // namespace

void IERGBToHSV(TRGB RGB, int32_t& H, int32_t& S, int32_t& V) {
  // Channels are reduced to 0..99 before the comparison, so near colours can merge: 128 becomes
  // 50.
  auto scale = [](uint8_t c) { return static_cast<int32_t>(IERound(c / 255.0 * 99)); };
  const int32_t r = scale(RGB.r), g = scale(RGB.g), b = scale(RGB.b);
  int32_t m = 0;
  IEMaxMin3(r, g, b, V, m);
  const int32_t d = V - m;
  S = V != 0 ? d * 99 / V : 0;
  // V is at most 99, so any d above 0 gives S of at least 1. S == 0 therefore means d == 0, and
  // hsvHue is not called with a zero divisor.
  H = S == 0 ? 0 : hsvHue(r, g, b, V, d);
}

void IEColorToHSV(TColor Color, int32_t& H, int32_t& S, int32_t& V) {
  IERGBToHSV(ColorToRGBRecord(Color), H, S, V);
}

TRGB IEHSVToRGB(int32_t H, int32_t S, int32_t V) {
  // A single wrap covers every caller; the full modulo keeps far-out hues inside the table too.
  H %= 360;
  // The remainder keeps the sign of H, so -30 has to be lifted to 330.
  if (H < 0) H += 360;
  S = ClampInt(S, 0, 99);
  V = ClampInt(V, 0, 99);
  int32_t r = V, g = V, b = V;
  if (S != 0) {
    const int32_t f = H % 60, w = V * S;
    const int32_t P = V - w / 99;
    const int32_t T1 = V - w * f / 5940;
    // 5940 is 99 * 60, the saturation scale times the degrees in a sector. H 90, S 99, V 99 give f
    // 30, w 9801 and T1 = 99 - 49 = 50, so sector 1 yields 50, 99, 0.
    const int32_t T2 = V - (60 - f) * w / 5940;
    hsvSector(H / 60, V, P, T1, T2, r, g, b);
  }
  auto unscale = [](int32_t c) {
    return static_cast<uint8_t>(ClampToByte(static_cast<int32_t>(IERound(c / 99.0 * 255))));
  };
  return MakeRGB(unscale(r), unscale(g), unscale(b));
}

void IERGBToHSV255(uint8_t R, uint8_t G, uint8_t B, uint16_t& H, uint16_t& S, uint16_t& V) {
  int32_t mx = 0, mn = 0;
  IEMaxMin3(R, G, B, mx, mn);
  const int32_t d = mx - mn;
  V = static_cast<uint16_t>(mx);
  S = static_cast<uint16_t>(mx != 0 ? d * 255 / mx : 0);
  // As in IERGBToHSV, a nonzero d always gives a nonzero S here, because mx is at most 255.
  H = static_cast<uint16_t>(S == 0 ? 0 : hsvHue(R, G, B, mx, d));
}

void IEHSV255ToRGB(uint16_t H, uint16_t S, uint16_t V, uint8_t& R, uint8_t& G, uint8_t& B) {
  // A hue above 360 leaves R, G and B unchanged, so the caller must have given them values.
  if (H > 360) return;
  // Left at 360, the hue would reach the default sector with f 0 and turn full red into magenta.
  const int32_t h = H == 360 ? 0 : H;
  const int32_t s = S > 255 ? 255 : S, v = V > 255 ? 255 : V;
  int32_t r = v, g = v, b = v;
  if (s != 0) {
    const int32_t f = h % 60, w = v * s;
    const int32_t P = v - w / 255;
    // 15300 is 255 * 60; the largest product, 255 * 255 * 60, still fits in 32 bits.
    const int32_t T1 = v - w * f / 15300;
    const int32_t T2 = v - (60 - f) * w / 15300;
    hsvSector(h / 60, v, P, T1, T2, r, g, b);
  }
  R = static_cast<uint8_t>(r);
  G = static_cast<uint8_t>(g);
  B = static_cast<uint8_t>(b);
}

TRGB IEYUVToRGB(int32_t Y, int32_t U, int32_t V) {
  // Y is counted from 16 and U, V from 128. Y 235 with U and V at 128 gives 1.164 * 219, about
  // 254.9, so every channel becomes 255.
  const double y = Y - 16, u = U - 128, v = V - 128;
  auto toByte = [](double c) {
    // Clamp in double first: a wild input must not overflow the integer conversion.
    c = EnsureRange(c, -1, 256);
    return static_cast<uint8_t>(ClampToByte(static_cast<int32_t>(IERound(c))));
  };
  const uint8_t b = toByte(1.164 * y + 2.018 * u);
  const uint8_t g = toByte(1.164 * y - 0.813 * v - 0.391 * u);
  const uint8_t r = toByte(1.164 * y + 1.596 * v);
  return MakeRGB(r, g, b);
}

// ---- Geometry and pixel formats ----

void IEBezierPoints(TPoint P0, TPoint P1, TPoint P2, TPoint P3, TPoint* Points, int32_t Count) {
  // Points must have room for Count entries. P0 is not written: with Count 4 the points lie at t
  // 0.25, 0.5, 0.75 and 1.
  if (Count < 1 || Points == nullptr) return;
  const double step = 1.0 / Count;
  double t = 0;
  for (int32_t i = 1; i <= Count; ++i) {
    t += step; // accumulated, so the last point is P3 up to the sum's rounding
    const double t2 = t * t, t3 = t2 * t;
    // The four weights add up to 1, so the point stays a weighted mean of the control points; at t
    // 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const double w0 = 1 - 3 * t + 3 * t2 - t3;
    const double w1 = 3 * t - 6 * t2 + 3 * t3;
    const double w2 = 3 * t2 - 3 * t3;
    const double w3 = t3;
    const double x = w0 * P0.X + w1 * P1.X + w2 * P2.X + w3 * P3.X;
    const double y = w0 * P0.Y + w1 * P1.Y + w2 * P2.Y + w3 * P3.Y;
    Points[i - 1] = TPoint{static_cast<int32_t>(IERound(x)), static_cast<int32_t>(IERound(y))};
  }
}

void IEOrderCoordinates(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  // Each axis is ordered on its own, so any two opposite corners work: (10,2)-(3,8) becomes
  // (3,2)-(10,8).
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
}

void IEPixelFormatToBPSSPP(TIEPixelFormat PixelFormat, int32_t& BitsPerSample, int32_t& SamplesPerPixel) {
  switch (PixelFormat) {
  case ie1g:
    BitsPerSample = 1;
    SamplesPerPixel = 1;
    break;
  case ie8p:
  case ie8g:
    BitsPerSample = 8;
    SamplesPerPixel = 1;
    break;
  case ie16g:
    BitsPerSample = 16;
    SamplesPerPixel = 1;
    break;
  case ie32f:
    BitsPerSample = 32;
    SamplesPerPixel = 1;
    break;
  case ie32RGB:
    BitsPerSample = 8;
    SamplesPerPixel = 4;
    break;
  // Formats without a case of their own are reported as three 8-bit samples.
  default:
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    break;
  }
}

void IEBitCountToBPSSPP(int32_t BitCount, bool HasAlpha, int32_t& BitsPerSample, int32_t& SamplesPerPixel) {
  // These defaults also answer for bit counts without a case, such as 24. A count of 15 keeps the
  // three samples, and 32 without alpha does too.
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  switch (BitCount) {
  case 1:
  case 4:
  case 8:
    BitsPerSample = BitCount;
    SamplesPerPixel = 1;
    break;
  case 15:
    BitsPerSample = 5;
    break;
  case 32:
    if (HasAlpha) SamplesPerPixel = 4;
    break;
  default:
    break;
  }
}

// ---- Text helpers ----

void IEBytesToAnsiString(std::string& S, const void* Buffer, int32_t Count) {
  if (Count <= 0 || Buffer == nullptr) {
    S.clear();
    return;
  }
  // Copying by length keeps zero bytes inside the buffer.
  S.assign(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
}

void IEParseFileMask(const std::string& Mask, std::string& Pattern, uint8_t& Form) {
  Pattern = IEAnsiUpperCase(Mask);
  if (Pattern == "*") Pattern.clear();
  // An empty pattern matches every name, so Form is left unset here and the caller should
  // initialise it.
  if (Pattern.empty()) return;
  const size_t n = Pattern.size();
  // Forms are 0 contains, 1 starts with, 2 ends with, 3 equals. Masks with a star at both ends
  // must be tested before those with one. "*.jpg" becomes form 2 with ".JPG"; a star in the middle
  // stays an ordinary character.
  if (n > 1 && Pattern.front() == '"' && Pattern.back() == '"') {
    Form = 3;
    Pattern = Pattern.substr(1, n - 2);
  } else if (n > 1 && Pattern.front() == '*' && Pattern.back() == '*') {
    Form = 0;
    Pattern = Pattern.substr(1, n - 2);
  } else if (Pattern.back() == '*') {
    Form = 1;
    Pattern.pop_back();
  } else if (Pattern.front() == '*') {
    Form = 2;
    Pattern.erase(0, 1);
  } else {
    Form = 0;
  }
}

bool IEMatchFileMask(const std::string& Name, const std::string& Pattern, uint8_t Form) {
  if (Pattern.empty()) return true;
  // Only the name is upper-cased for forms 0 to 2, so Pattern must already be upper-case, as
  // IEParseFileMask leaves it.
  const std::string name = IEAnsiUpperCase(Name);
  switch (Form) {
  case 0:
    return name.find(Pattern) != std::string::npos;
  case 1:
    return name.compare(0, Pattern.size(), Pattern) == 0;
  case 2:
    // The size check comes first because the subtraction would wrap for a name shorter than the
    // pattern.
    return name.size() >= Pattern.size() &&
           name.compare(name.size() - Pattern.size(), Pattern.size(), Pattern) == 0;
  case 3:
    return name == IEAnsiUpperCase(Pattern);
  default:
    return true;
  }
}

bool IEMatchFileMaskText(const std::string& Name, const std::string& Mask) {
  std::string pattern;
  uint8_t form = 0;
  IEParseFileMask(Mask, pattern, form);
  return IEMatchFileMask(Name, pattern, form);
}

namespace {
// One token of a range list: "n+" (open-ended) or "a-b" (inclusive); plain numbers were checked
// before the tokens are read.
bool rangeTokenMatches(const std::string& token, int32_t Index) {
  // The token must not be empty, since its last character is read; IEIndexInRangeList skips empty
  // ones.
  if (token.back() == '+') return IEStrToIntDefA(token.substr(0, token.size() - 1), 2147483647) <= Index;
  const size_t dash = token.find('-');
  if (dash == std::string::npos) return false;
  const int32_t low = IEStrToIntDefA(token.substr(0, dash), 2147483647);
  const int32_t high = IEStrToIntDefA(token.substr(dash + 1), -2147483647);
  // A reversed range such as "9-7" matches nothing.
  return high >= low && low <= Index && Index <= high;
}
} // namespace

bool IEIndexInRangeList(int32_t Index, const std::string& List) {
  std::string list;
  for (char c : List)
    if (c != ' ' && c != '#') list += c;
  // The added commas make whole items match, so 5 is not found in "15". For "#3, 7-9" the list
  // becomes "3,7-9"; index 8 fails here and is accepted by the range below.
  if (("," + list + ",").find("," + std::to_string(Index) + ",") != std::string::npos) return true;
  if (list.find_first_of("-+") == std::string::npos) return false;
  size_t start = 0;
  // After the last token start becomes size + 1, which ends the loop; a start equal to size just
  // gives an empty token.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string token = list.substr(start, end - start);
    if (!token.empty() && rangeTokenMatches(token, Index)) return true;
    start = end + 1;
  }
  return false;
}

void IEPrepareFolderFileTypes(TIEFolderFileTypes FileTypes, const std::string& Custom, bool& AnyType,
                              std::string& ExtList, bool& IncludeVideos) {
  AnyType = FileTypes == iefAllFiles || FileTypes == iefCustom;
  // Custom lists count as including videos; the all-images choice alone leaves them out.
  IncludeVideos = FileTypes != iefAllImages;
  ExtList.clear();
  if (FileTypes != iefCustom) return;
  std::string s;
  for (char c : Custom)
    s += c == ';' ? ',' : c;
  // The search resumes at p because erasing moves the rest of the text there. "*.jpg;*.png" ends
  // as "jpg,png".
  for (size_t p = s.find("*."); p != std::string::npos; p = s.find("*.", p))
    s.erase(p, 2);
  // "*.*" has shrunk to "*" by now and gives an empty list, the same as no restriction by
  // extension.
  ExtList = s == "*" ? std::string() : s;
}

// ---- Bindings ----

namespace {
// Touch gestures come through the toolkit: the binding is "loaded" between the library's start
// and its end, and gestures are there while a touch device is. The gradient fill's system library
// does not exist here: its handle stays 0 and the fill stays off.
std::atomic<bool> gTouchGesturesLoaded{false};
uintptr_t gMsImg32Handle = 0;
} // namespace

void IELoadTouchGestureAPI() {
  gTouchGesturesLoaded = true;
}

void IEUnloadTouchGestureAPI() {
  gTouchGesturesLoaded = false;
}

bool IETouchGesturesAvailable() {
  // The device is queried on each call once the binding is loaded, rather than remembered from
  // loading time.
  return gTouchGesturesLoaded && IETouchDevicePresent();
}

bool IELoadGradientFill() {
  return gMsImg32Handle != 0;
}

bool IEGradientFillRect(const TRect& /*Rect*/, TCanvas* /*Canvas*/, TColor /*Color1*/, TColor /*Color2*/,
                        bool /*Vertical*/) {
  // Nothing is painted; a false result tells the caller that the rectangle still needs filling.
  return IELoadGradientFill();
}

bool IEIsWindowsVistaOrLater() {
  // The comparison relies on the enumerators being ordered from older to newer systems.
  return IEGlobalSettings()->OpSys() >= ieosWinVista;
}

const std::array<int32_t, 256>& IECosineTable() {
  // A local static is initialised once, even when several threads make the first call together.
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    const long double pi = 3.141592653589793238462643383279502884L;
    // Entries follow half a cosine wave from 0 at index 0 to 128 at index 255, passing 64 in the
    // middle.
    for (int i = 0; i < 256; ++i)
      t[i] = static_cast<int32_t>(IERound(64.0L - 64.0L * std::cos(i * pi / 255.0L)));
    return t;
  }();
  return table;
}

// Forces the table to be built now instead of at its first use; repeated calls do no further work.
void IEBuildCosineTable() {
  (void)IECosineTable();
}
