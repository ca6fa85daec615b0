// TIFF sample conversion: a decompressed row (predictor undone) into the target bitmap and the
// alpha mask, for every supported combination of photometric interpretation, samples per pixel,
// bits per sample and sample format. Source rows are only read (they may lie in the caller's
// memory stream).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "bitmap/mask.h"
#include "io/tiff_format.h"
#include "codecs/tiff_read_internal.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"

namespace {

bool Grey(int32_t P) {
  return P == 0 || P == 1;
}

float Float(const uint8_t* p, bool Swap) {
  const uint32_t u = IEGet32(p, !Swap);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

void Convert(const void* In, TIECMSColorSpace Space, void* Out, int32_t Width, TIOParams* Params) {
  GetGlobalSettings()->ConvertColorFunction()(In, Space, Out, iecmsBGR, Width, Params);
}

// A colour map entry; indexes past the map are black.
TRGB MapEntry(const TTIFFReaderContext& C, uint32_t Index) {
  return Index < C.ColorMap.size() ? C.ColorMap[Index] : TRGB{0, 0, 0};
}

uint8_t* MaskRow(TTIFFReaderContext& C, int32_t Row) {
  if (!C.AlphaChannel || Row >= C.AlphaChannel->Height()) return nullptr;
  C.AlphaChannel->SetFull(false);
  return static_cast<uint8_t*>(C.AlphaChannel->GetScanLine(Row));
}

// ---- Row kernels of the built-in conversions ----

// The byte shuffles of RGB to BGR over 16 pixels (48 bytes, three vectors): output vector o takes
// from input vector i the bytes Masks[o][i] names (0x80: none).
struct TSwapMasks {
  alignas(16) uint8_t Masks[3][3][16];
  TSwapMasks() {
    for (int32_t o = 0; o < 3; ++o)
      for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 16; ++j) {
          const int32_t at = 16 * o + j, from = 3 * (at / 3) + 2 - at % 3;
          Masks[o][i][j] = uint8_t(from / 16 == i ? from % 16 : 0x80);
        }
  }
};

// RGB to BGR, also in place (Src == Dst): 16 pixels a step, read whole before they are written.
__attribute__((target("ssse3"))) void SwapRB24Ssse3(const uint8_t* Src, uint8_t* Dst, int64_t Count) {
  static const TSwapMasks m;
  auto mask = [&](int32_t o, int32_t i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m.Masks[o][i])); };
  const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                m21 = mask(2, 1), m22 = mask(2, 2);
  int64_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(Src + 3 * i);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
    auto* out = reinterpret_cast<__m128i*>(Dst + 3 * i);
    _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                                           _mm_shuffle_epi8(c, m12)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22)));
  }
  for (; i < Count; ++i) {
    const uint8_t r = Src[3 * i], g = Src[3 * i + 1], b = Src[3 * i + 2];
    Dst[3 * i] = b;
    Dst[3 * i + 1] = g;
    Dst[3 * i + 2] = r;
  }
}

void SwapRB24(const uint8_t* Src, uint8_t* Dst, int64_t Count) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3)
    SwapRB24Ssse3(Src, Dst, Count);
  else if (Src == Dst)
    _IESwapRB24(Dst, Count);
  else
    _IECopySwapRB24(Dst, Src, Count);
}

// RGB differences (horizontal predictor) to BGR: one running sum per channel.
void AccumulateRGBToBGR(const uint8_t* __restrict Src, uint8_t* __restrict Dst, int64_t Count) {
  uint8_t r = 0, g = 0, b = 0;
  for (int64_t i = 0; i < Count; ++i) {
    r = uint8_t(r + Src[3 * i]);
    g = uint8_t(g + Src[3 * i + 1]);
    b = uint8_t(b + Src[3 * i + 2]);
    Dst[3 * i] = b;
    Dst[3 * i + 1] = g;
    Dst[3 * i + 2] = r;
  }
}

// x div 255 for x in 0..65025.
inline uint32_t Div255(uint32_t x) {
  return (x + 1 + (x >> 8)) >> 8;
}

// Ink amounts (Stride bytes a pixel, C M Y K first) to BGR by the formula of the stored form:
// red = (255 - cyan) x (255 - black) div 255, and so on.
template <int32_t Stride> void InksToBGR(const uint8_t* __restrict Src, uint8_t* __restrict Dst, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i) {
    const uint8_t* p = Src + Stride * i;
    const uint32_t k = 255u - p[3];
    Dst[3 * i] = uint8_t(Div255((255u - p[2]) * k));
    Dst[3 * i + 1] = uint8_t(Div255((255u - p[1]) * k));
    Dst[3 * i + 2] = uint8_t(Div255((255u - p[0]) * k));
  }
}

void InksToBGR(const uint8_t* Src, int32_t Stride, uint8_t* Dst, int64_t Count) {
  if (Stride == 4) {
    InksToBGR<4>(Src, Dst, Count);
    return;
  }
  for (int64_t i = 0; i < Count; ++i) {
    const uint8_t* p = Src + int64_t(Stride) * i;
    const uint32_t k = 255u - p[3];
    Dst[3 * i] = uint8_t(Div255((255u - p[2]) * k));
    Dst[3 * i + 1] = uint8_t(Div255((255u - p[1]) * k));
    Dst[3 * i + 2] = uint8_t(Div255((255u - p[0]) * k));
  }
}

// Stored CMYK (255 minus each ink) to BGR, the same formula.
void StoredCMYKToBGR(const uint8_t* Src, uint8_t* Dst, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i) {
    const uint8_t* p = Src + 4 * i;
    Dst[3 * i] = uint8_t(Div255(uint32_t(p[2]) * p[3]));
    Dst[3 * i + 1] = uint8_t(Div255(uint32_t(p[1]) * p[3]));
    Dst[3 * i + 2] = uint8_t(Div255(uint32_t(p[0]) * p[3]));
  }
}

// Whether the settings' converter, given the page's parameters, would take its built-in
// conversions (it is the default one and no profile applies).
bool ConvertsBuiltIn(const TTIFFReaderContext& C) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  if (s->ConvertColorFunction() != &DefaultConvertColor) return false;
  if (!s->EnableCMS() || !C.RefParams) return true;
  TIOParams* p = C.RefParams;
  const bool input = p->InputICCProfile_Assigned() && p->InputICCProfile()->IsValid();
  const bool fallback = p->DefaultICCProfile_Assigned() && p->DefaultICCProfile()->IsValid();
  return !input && !fallback;
}

// Whether the page carries a colour profile of its own.
bool PageHasProfile(const TTIFFReaderContext& C) {
  if (C.MainIFD.FindTAG(IETAG_ICCProfile) >= 0) return true;
  TIOParams* p = C.RefParams;
  return p && p->InputICCProfile_Assigned() && p->InputICCProfile()->IsValid();
}

// CMYK goes through the CMYK profile only where colour management is asked for (the setting) or
// the page brings a profile of its own; otherwise the plain formula other TIFF readers use.
bool CMYKByFormula(const TTIFFReaderContext& C, bool BuiltIn) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  return BuiltIn && (!s->UseCMYKProfile() || (!s->EnableCMS() && !PageHasProfile(C)));
}

thread_local std::vector<uint8_t> tScratch;
uint8_t* Scratch(int64_t Bytes) {
  if (int64_t(tScratch.size()) < Bytes) tScratch.resize(size_t(Bytes));
  return tScratch.data();
}

} // namespace

bool TIFFIsBilevelCase(const TTIFFConversion& V) {
  return V.Chunky == 15;
}

bool TIFFCanConvert(const TTIFFReaderContext& C, const TTIFFConversion& V) {
  if (C.Compression == 7) return true;
  if (C.PlanarConfiguration == 2) return V.Planar != 0;
  return V.Chunky != 0 && !(V.Chunky == 13 && C.PhotometricInterpretation != 1);
}

TTIFFConversion TIFFChooseConversion(const TTIFFReaderContext& C, TIEPixelFormat Target) {
  TTIFFConversion v;
  const int32_t P = C.PhotometricInterpretation, S = C.SamplesPerPixel, B = C.BitsPerSample,
                F = C.SampleFormat;
  const TIEPixelFormat target = Target;
  v.SwapBE16 = !C.LittleEndian;
  v.MolliShift = C.Software.compare(0, 15, "Look@Molli v1.1") == 0 && C.Software.size() >= 15;
  if (C.PlanarConfiguration == 2) {
    if (P == 3 && S == 1 && B == 8)
      v.Planar = 1;
    else if (P == 2 && S == 3 && B == 8)
      v.Planar = 2;
    else if (P == 2 && S == 3 && B == 16)
      v.Planar = 3;
    else if (P == 5 && S > 3 && B == 8)
      v.Planar = 4;
    else if (Grey(P) && S > 1 && B == 8)
      v.Planar = 5;
    v.UseAlpha = v.Planar == 5 && !C.IgnoreAlpha;
    v.BuiltIn = ConvertsBuiltIn(C);
    v.CMYKFormula = CMYKByFormula(C, v.BuiltIn);
    return v;
  }
  int32_t c = 0;
  if ((P == 2 || P == 3) && (S == 3 || S == 4) && B == 8)
    c = 1;
  else if (P == 2 && S >= 5 && B == 8 && C.ExtraSamplesCount >= 1)
    c = 2;
  else if (P == 2 && S == 3 && B == 16 && F != 3)
    c = 3;
  else if (F == 3 && P == 2 && S == 3 && B == 32)
    c = 4;
  else if (P == 2 && S == 4 && B == 16 && F != 3)
    c = 5;
  else if (P == 2 && S == 1 && B == 16)
    c = 6;
  else if (P == 3 && B == 1 && S == 1)
    c = 7;
  else if (P == 3 && S == 2 && B == 8)
    c = 8;
  else if (P == 3 && B <= 8)
    c = 9;
  else if (Grey(P) && S == 1 && (B == 8 || B == 4 || B == 2 || B == 7))
    c = 10;
  else if (Grey(P) && S >= 2 && B == 8)
    c = 11;
  else if (Grey(P) && B == 16 && F != 3)
    c = 12;
  else if (Grey(P) && S == 1 && B == 12)
    c = 13;
  else if (P == 1 && B == 32 && S == 1 && F == 3 && target == ie32f)
    c = 14;
  else if (Grey(P) && S == 1 && B == 1)
    c = 15;
  else if (P == 5 && S == 4 && B == 8)
    c = 16;
  else if (P == 5 && S >= 5 && B == 8)
    c = 17;
  else if (P == 5 && S == 4 && B == 16)
    c = 18;
  else if (P == 8 && S == 3 && B == 8)
    c = 19;
  else if (P == 6 && S == 3 && B == 8 && C.YCbCrSubSampling[0] == 2 && C.YCbCrSubSampling[1] == 1)
    c = 20;
  v.Chunky = c;
  v.BuiltIn = ConvertsBuiltIn(C);
  v.CMYKFormula = CMYKByFormula(C, v.BuiltIn);
  v.FusedPredictor = v.BuiltIn && c == 1 && S == 3 && C.Predictor == 2 &&
                     (C.Compression == 5 || C.Compression == 8 || C.Compression == 32946);
  const bool alphaOk = !C.IgnoreAlpha && C.AlphaChannel;
  switch (c) {
  case 1:
    v.UseAlpha = alphaOk && S == 4 && C.ExtraSamples > 0;
    break;
  case 2:
    v.UseAlpha = alphaOk && std::any_of(C.ExtraSamplesVal, C.ExtraSamplesVal + C.ExtraSamplesCount,
                                        [](int32_t e) { return e == 1 || e == 2; });
    break;
  case 8:
  case 11:
    v.UseAlpha = alphaOk;
    break;
  case 17:
    v.UseAlpha = alphaOk && S > 4 && C.ExtraSamples > 0;
    break;
  default:
    break;
  }
  return v;
}

void TIFFConvertChunkyRow(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, uint8_t* Src,
                          int32_t Row, int32_t Col, int32_t Width) {
  const int32_t n = std::min(Width, std::min(C.ImageWidth, Bitmap->Width()) - Col);
  if (n <= 0 || Row < 0 || Row >= Bitmap->Height()) return;
  const uint8_t* src = Src;
  const int32_t S = C.SamplesPerPixel, P = C.PhotometricInterpretation;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  auto* line = static_cast<uint8_t*>(Bitmap->GetScanLine(Row));
  TIOParams* params = C.RefParams;
  const bool swap = V.SwapBE16;

  switch (V.Chunky) {
  case 1: { // 8-bit RGB
    uint8_t* dst = line + int64_t(Col) * 3;
    if (S == 3) {
      if (V.FusedPredictor)
        AccumulateRGBToBGR(src, dst, n);
      else if (V.BuiltIn)
        SwapRB24(src, dst, n);
      else
        Convert(src, iecmsRGB, dst, n, params);
      break;
    }
    for (int32_t x = 0; x < n; ++x) {
      dst[3 * x] = src[4 * x + 2];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x];
    }
    if (V.UseAlpha)
      if (uint8_t* m = MaskRow(C, Row))
        for (int32_t x = 0; x < n; ++x)
          m[Col + x] = src[4 * x + 3];
    break;
  }
  case 2: { // RGB with extra samples
    uint8_t* dst = line + int64_t(Col) * 3;
    uint8_t* m = V.UseAlpha ? MaskRow(C, Row) : nullptr;
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* p = src + int64_t(x) * S;
      uint8_t r = p[0], g = p[1], b = p[2];
      if (m) {
        for (int32_t j = 0; j < C.ExtraSamplesCount && 3 + j < S; ++j) {
          const uint8_t a = p[3 + j];
          if (C.ExtraSamplesVal[j] == 2) {
            m[Col + x] = a;
          } else if (C.ExtraSamplesVal[j] == 1) {
            m[Col + x] = a;
            const double f = std::max(a / 255.0, 1.0 / 255.0);
            r = uint8_t(std::min<int64_t>(255, IETrunc(p[0] / f)));
            g = uint8_t(std::min<int64_t>(255, IETrunc(p[1] / f)));
            b = uint8_t(std::min<int64_t>(255, IETrunc(p[2] / f)));
          }
        }
      }
      dst[3 * x] = b;
      dst[3 * x + 1] = g;
      dst[3 * x + 2] = r;
    }
    break;
  }
  case 3:
  case 5: { // 16-bit RGB (RGBA: alpha dropped)
    const int32_t stride = V.Chunky == 3 ? 6 : 8;
    if (pf == ie48RGB) {
      uint8_t* dst = line + int64_t(Col) * 6;
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 3; ++k) {
          const uint16_t w = IEGet16(src + int64_t(x) * stride + 2 * k, !swap);
          std::memcpy(dst + 6 * x + 2 * k, &w, 2);
        }
    } else {
      const uint8_t* in = src;
      if (V.Chunky == 5) {
        uint8_t* packed = Scratch(int64_t(n) * 6);
        for (int32_t x = 0; x < n; ++x)
          std::memcpy(packed + 6 * x, src + 8 * x, 6);
        in = packed;
      }
      Convert(in, swap ? iecmsRGB48_SE : iecmsRGB48, line + int64_t(Col) * 3, n, params);
    }
    break;
  }
  case 4: { // floating-point RGB through a gamma curve
    const bool fswap = !C.LittleEndian;
    const double gamma = 1.0 / 2.19921875;
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 3; ++k) {
        const float f = Float(src + 12 * x + 4 * k, fswap);
        const double g = std::pow(std::max(0.0, std::isfinite(f) ? double(f) : 0.0), gamma);
        if (pf == ie48RGB) {
          const uint16_t w = uint16_t(std::clamp<int64_t>(IETrunc(g * 65535), 0, 65535));
          std::memcpy(line + int64_t(Col + x) * 6 + 2 * k, &w, 2);
        } else {
          line[int64_t(Col + x) * 3 + (2 - k)] = uint8_t(std::clamp<int64_t>(IERound(g * 255), 0, 255));
        }
      }
    break;
  }
  case 6: { // 5-5-5 RGB
    uint8_t* dst = line + int64_t(Col) * 3;
    for (int32_t x = 0; x < n; ++x) {
      const uint16_t w = IEGetLE16(src + 2 * x);
      dst[3 * x + 2] = uint8_t((w >> 10) * 8);
      dst[3 * x + 1] = uint8_t(((w >> 5) & 31) * 8);
      dst[3 * x] = uint8_t((w & 31) * 8);
    }
    break;
  }
  case 7: { // two-colour palette
    for (int32_t x = 0; x < n; ++x) {
      const uint32_t bit = (src[x >> 3] >> (7 - (x & 7))) & 1;
      if (pf == ie8p) {
        line[Col + x] = uint8_t(bit);
      } else {
        const TRGB e = MapEntry(C, bit);
        std::memcpy(line + int64_t(Col + x) * 3, &e, 3);
      }
    }
    break;
  }
  case 8: { // palette with alpha
    uint8_t* m = V.UseAlpha ? MaskRow(C, Row) : nullptr;
    for (int32_t x = 0; x < n; ++x) {
      const TRGB e = MapEntry(C, src[2 * x]);
      std::memcpy(line + int64_t(Col + x) * 3, &e, 3);
      if (m) m[Col + x] = src[2 * x + 1];
    }
    break;
  }
  case 9: { // palette
    if (pf == ie8p) {
      std::memcpy(line + Col, src, size_t(n));
    } else {
      for (int32_t x = 0; x < n; ++x) {
        const TRGB e = MapEntry(C, src[int64_t(x) * S]);
        std::memcpy(line + int64_t(Col + x) * 3, &e, 3);
      }
    }
    break;
  }
  case 10: { // 8-bit grey (narrow samples arrive expanded)
    if (pf == ie8g) {
      std::memcpy(line + Col, src, size_t(n));
    } else {
      uint8_t* dst = line + int64_t(Col) * 3;
      for (int32_t x = 0; x < n; ++x)
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = P == 1 ? src[x] : uint8_t(255 - src[x]);
    }
    break;
  }
  case 11: { // grey with alpha
    uint8_t* m = V.UseAlpha ? MaskRow(C, Row) : nullptr;
    uint8_t* dst = line + int64_t(Col) * 3;
    if (P == 1) {
      uint8_t* g = Scratch(n);
      for (int32_t x = 0; x < n; ++x)
        g[x] = src[int64_t(x) * S];
      Convert(g, iecmsGray8, dst, n, params);
    } else {
      for (int32_t x = 0; x < n; ++x)
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = uint8_t(255 - src[int64_t(x) * S]);
    }
    if (m)
      for (int32_t x = 0; x < n; ++x)
        m[Col + x] = src[int64_t(x) * S + 1];
    break;
  }
  case 12: { // 16-bit grey, first sample of each pixel
    const int32_t shift = V.MolliShift ? 4 : 8;
    for (int32_t x = 0; x < n; ++x) {
      uint16_t v = IEGet16(src + 2 * int64_t(x) * S, !swap);
      if (pf == ie16g) {
        const uint16_t out = P == 1 ? uint16_t(C.SampleFormat == 2 ? v + 32768 : v) : uint16_t(~v);
        std::memcpy(line + int64_t(Col + x) * 2, &out, 2);
      } else {
        uint8_t g;
        if (P == 1) {
          if (C.SampleFormat == 2) v = uint16_t(v + 32768);
          g = uint8_t(v >> shift);
        } else {
          g = uint8_t((65535 - v) >> shift);
        }
        uint8_t* d = line + int64_t(Col + x) * 3;
        d[0] = d[1] = d[2] = g;
      }
    }
    break;
  }
  case 13: { // 12-bit grey
    if (P != 1) break;
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* p = src + (int64_t(x) / 2) * 3;
      const uint16_t v = (x & 1) ? uint16_t((p[1] & 15) * 256 + p[2]) : uint16_t(p[0] * 16 + (p[1] >> 4));
      if (pf == ie16g) {
        const uint16_t out = uint16_t(v * 16);
        std::memcpy(line + int64_t(Col + x) * 2, &out, 2);
      } else {
        uint8_t* d = line + int64_t(Col + x) * 3;
        d[0] = d[1] = d[2] = uint8_t(v >> 4);
      }
    }
    break;
  }
  case 14: { // floating-point grey
    for (int32_t x = 0; x < n; ++x) {
      const float f = Float(src + 4 * x, !C.LittleEndian);
      std::memcpy(line + int64_t(Col + x) * 4, &f, 4);
    }
    break;
  }
  case 15: { // bi-level
    const bool invert = (P == 0 && (C.Compression == 1 || C.Compression >= 5)) ||
                        (P == 1 && (C.Compression >= 2 && C.Compression <= 4));
    const int64_t bytes = (int64_t(n) + 7) / 8;
    uint8_t* dst = line + Col / 8;
    if (invert)
      for (int64_t i = 0; i < bytes; ++i)
        dst[i] = uint8_t(~src[i]);
    else
      std::memcpy(dst, src, size_t(bytes));
    break;
  }
  case 16:
  case 17: { // CMYK (with extra samples)
    uint8_t* m = V.UseAlpha ? MaskRow(C, Row) : nullptr;
    if (pf == ieCMYK) {
      uint8_t* dst = line + int64_t(Col) * 4;
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 4; ++k)
          dst[4 * x + k] = uint8_t(255 - src[int64_t(x) * S + k]);
    } else if (V.CMYKFormula) {
      InksToBGR(src, S, line + int64_t(Col) * 3, n);
    } else {
      uint8_t* inks = Scratch(int64_t(n) * 4);
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 4; ++k)
          inks[4 * x + k] = uint8_t(255 - src[int64_t(x) * S + k]);
      Convert(inks, iecmsCMYK, line + int64_t(Col) * 3, n, params);
    }
    if (m && S > 4)
      for (int32_t x = 0; x < n; ++x)
        m[Col + x] = src[int64_t(x) * S + 4];
    break;
  }
  case 18: { // 16-bit CMYK
    uint8_t* inks = pf == ieCMYK ? line + int64_t(Col) * 4 : Scratch(int64_t(n) * 4);
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 4; ++k)
        inks[4 * x + k] = uint8_t(255 - (IEGet16(src + 8 * x + 2 * k, !swap) >> 8));
    if (pf != ieCMYK) {
      if (V.CMYKFormula)
        StoredCMYKToBGR(inks, line + int64_t(Col) * 3, n);
      else
        Convert(inks, iecmsCMYK, line + int64_t(Col) * 3, n, params);
    }
    break;
  }
  case 19: // CIE Lab
    Convert(src, iecmsCIELab, line + int64_t(Col) * 3, n, params);
    break;
  case 20: { // YCbCr 4:2:2
    uint8_t* ycc = Scratch(int64_t(n) * 3 + 3);
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* u = src + (x / 2) * 4;
      ycc[3 * x] = u[x & 1];
      ycc[3 * x + 1] = u[2];
      ycc[3 * x + 2] = u[3];
    }
    Convert(ycc, iecmsYCBCR, line + int64_t(Col) * 3, n, params);
    break;
  }
  default:
    break; // a combination left as allocated
  }
}

void TIFFConvertPlanarRow(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap,
                          uint8_t* const* Planes, int32_t Row, int32_t Width) {
  const int32_t n = std::min(Width, std::min(C.ImageWidth, Bitmap->Width()));
  if (n <= 0 || Row < 0 || Row >= Bitmap->Height()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  auto* line = static_cast<uint8_t*>(Bitmap->GetScanLine(Row));
  TIOParams* params = C.RefParams;
  switch (V.Planar) {
  case 1:
    if (pf == ie8p) {
      std::memcpy(line, Planes[0], size_t(n));
    } else {
      for (int32_t x = 0; x < n; ++x) {
        const TRGB e = MapEntry(C, Planes[0][x]);
        std::memcpy(line + 3 * int64_t(x), &e, 3);
      }
    }
    break;
  case 2:
    for (int32_t x = 0; x < n; ++x) {
      line[3 * x] = Planes[2][x];
      line[3 * x + 1] = Planes[1][x];
      line[3 * x + 2] = Planes[0][x];
    }
    break;
  case 3: {
    // Samples in the file's byte order.
    const bool swap = V.SwapBE16;
    if (pf == ie48RGB) {
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 3; ++k) {
          const uint16_t w = IEGet16(Planes[k] + 2 * x, !swap);
          std::memcpy(line + 6 * int64_t(x) + 2 * k, &w, 2);
        }
    } else {
      uint8_t* rgb = Scratch(int64_t(n) * 6);
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 3; ++k) {
          const uint16_t w = IEGet16(Planes[k] + 2 * x, !swap);
          std::memcpy(rgb + 6 * x + 2 * k, &w, 2);
        }
      Convert(rgb, iecmsRGB48, line, n, params);
    }
    break;
  }
  case 4: {
    uint8_t* inks = pf == ieCMYK ? line : Scratch(int64_t(n) * 4);
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 4; ++k)
        inks[4 * x + k] = uint8_t(255 - Planes[k][x]);
    if (pf != ieCMYK) {
      if (V.CMYKFormula)
        StoredCMYKToBGR(inks, line, n);
      else
        Convert(inks, iecmsCMYK, line, n, params);
    }
    break;
  }
  case 5: {
    if (C.PhotometricInterpretation == 0) {
      for (int32_t x = 0; x < n; ++x)
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = uint8_t(255 - Planes[0][x]);
    } else {
      Convert(Planes[0], iecmsGray8, line, n, params);
    }
    if (V.UseAlpha)
      if (uint8_t* m = MaskRow(C, Row)) std::memcpy(m, Planes[1], size_t(n));
    break;
  }
  default:
    break;
  }
}
