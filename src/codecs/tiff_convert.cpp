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

} // namespace

void TIFFSwapRB24(const uint8_t* Src, uint8_t* Dst, int64_t Count) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3)
    SwapRB24Ssse3(Src, Dst, Count);
  else if (Src == Dst)
    _IESwapRB24(Dst, Count);
  else
    _IECopySwapRB24(Dst, Src, Count);
}

namespace {

// x div 255 for x in 0..65025.
inline uint32_t Div255(uint32_t x) {
  return (x + 1 + (x >> 8)) >> 8;
}

// A 16-bit sample to 8 bits to the nearest (v x 255 / 65535), as libtiff narrows colour:
// (v + 128) / 257 without the division.
inline uint8_t Narrow16(uint32_t v) {
  v += 128;
  return uint8_t((v - (v >> 8)) >> 8);
}

// 16-bit samples (in the file's byte order) to 8 bits to the nearest, eight at a time:
// (v + 128) - ((v + 128) >> 8) with the shift taken apart, so that nothing leaves 16 bits.
template <bool LE> void Narrow16Row(const uint8_t* Src, uint8_t* Dst, int64_t Count) {
  const __m128i one = _mm_set1_epi16(1), half = _mm_set1_epi16(128);
  int64_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * i));
    if (!LE) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i carry = _mm_add_epi16(_mm_srli_epi16(v, 8), _mm_and_si128(_mm_srli_epi16(v, 7), one));
    const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_sub_epi16(v, carry), half), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Dst + i), _mm_packus_epi16(r, r));
  }
  for (; i < Count; ++i)
    Dst[i] = Narrow16(IEGet16(Src + 2 * i, LE));
}

void Narrow16Row(const uint8_t* Src, bool LE, uint8_t* Dst, int64_t Count) {
  if (LE)
    Narrow16Row<true>(Src, Dst, Count);
  else
    Narrow16Row<false>(Src, Dst, Count);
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

// Colour premultiplied by alpha back to straight colour: c x 255 / a to the nearest, which
// multiplied again the way libtiff does ((c x a + 127) / 255) gives the stored value. Pixels of
// no alpha keep theirs.
template <typename T> void UnpremultiplyRow(T* Colour, const uint8_t* Alpha, int32_t Count, uint32_t Max) {
  for (int32_t x = 0; x < Count; ++x) {
    const uint32_t a = Alpha[x];
    if (a == 0 || a == 255) continue;
    for (int32_t k = 0; k < 3; ++k) {
      const uint32_t c = (uint32_t(Colour[3 * x + k]) * 255 + a / 2) / a;
      Colour[3 * x + k] = T(std::min(c, Max));
    }
  }
}

void Unpremultiply(TTIFFReaderContext& C, uint8_t* Line, TIEPixelFormat PF, int32_t Row, int32_t Col, int32_t Count) {
  const uint8_t* m = MaskRow(C, Row);
  if (!m) return;
  if (PF == ie24RGB)
    UnpremultiplyRow(Line + int64_t(Col) * 3, m + Col, Count, 255);
  else if (PF == ie48RGB)
    UnpremultiplyRow(reinterpret_cast<uint16_t*>(Line) + int64_t(Col) * 3, m + Col, Count, 65535);
}

// The samples of one row of each plane side by side, as a chunky row (Bytes a sample).
uint8_t* Interleave(uint8_t* const* Planes, int32_t Count, int32_t Bytes, int32_t Width) {
  thread_local std::vector<uint8_t> chunky;
  const size_t need = size_t(Width) * size_t(Count) * size_t(Bytes);
  if (chunky.size() < need) chunky.resize(need);
  uint8_t* out = chunky.data();
  for (int32_t x = 0; x < Width; ++x)
    for (int32_t k = 0; k < Count; ++k, out += Bytes)
      std::memcpy(out, Planes[k] + int64_t(x) * Bytes, size_t(Bytes));
  return chunky.data();
}

// ---- The chunky layouts ----

// Whether a 16-bit layout reads pages of the photometric interpretation and sample count.
bool Has16BitLayout(int32_t P, int32_t S) {
  return (P == 2 && (S == 1 || S == 3 || S == 4)) || Grey(P) || (P == 5 && S == 4) || (P == 3 && S == 1);
}

// Depths without a layout of their own are widened to one that has: half and double floats to
// single ones, narrow palette indexes to bytes, other integers of up to 32 bits to the target's
// depth (16 bits for 16-bit targets, else 8).
void ChooseWidening(const TTIFFReaderContext& C, TIEPixelFormat Target, TTIFFConversion& v) {
  const int32_t B = C.BitsPerSample, P = C.PhotometricInterpretation, S = C.SamplesPerPixel;
  v.KernelBits = B;
  if (C.Compression == 7) return;
  if (C.SampleFormat == 3) {
    if (B == 16 || B == 64) v.Widen = twFloat32;
  } else if ((B == 1 && S == 1) || B == 8 || (B == 16 && Has16BitLayout(P, S))) {
    // bi-level and two-colour pages, and the depths of the layouts
  } else if (P == 3) {
    if (B < 8) v.Widen = twIndex8;
  } else if (B <= 32) {
    v.Widen = Target == ie16g || Target == ie48RGB ? twTo16 : twTo8;
  }
  static constexpr int32_t kBits[] = {0, 8, 8, 16, 32}; // by TTIFFWiden
  if (v.Widen != twNone) v.KernelBits = kBits[v.Widen];
  TIFFPrepareWidening(v, B, C.SampleFormat == 2);
}

// Which chunky layout a page's photometric interpretation, samples, bits and sample format make.
TTIFFChunkyLayout ChooseChunky(const TTIFFReaderContext& C, TIEPixelFormat Target, int32_t B) {
  const int32_t P = C.PhotometricInterpretation, S = C.SamplesPerPixel, F = C.SampleFormat;
  if ((P == 2 || P == 3) && (S == 3 || S == 4) && B == 8) return tclRGB8;
  if (P == 2 && S >= 5 && B == 8 && C.ExtraSamplesCount >= 1) return tclRGBExtra8;
  if (P == 2 && S == 3 && B == 16 && F != 3) return tclRGB16;
  if (F == 3 && P == 2 && S >= 3 && B == 32) return tclRGBFloat;
  if (P == 2 && S == 4 && B == 16 && F != 3) return tclRGBA16;
  if (P == 2 && S == 1 && B == 16) return tclRGB555;
  if (P == 3 && B == 1 && S == 1) return tclPalette1;
  if (P == 3 && S == 2 && B == 8) return tclPaletteAlpha8;
  if (P == 3 && B <= 8) return tclPalette;
  if (P == 3 && S == 1 && B == 16) return tclPalette16;
  if (Grey(P) && S == 1 && B == 8) return tclGrey8;
  if (Grey(P) && S >= 2 && B == 8) return tclGreyAlpha8;
  if (Grey(P) && B == 16 && F != 3) return tclGrey16;
  if (P == 1 && B == 32 && S == 1 && F == 3 && Target == ie32f) return tclGreyFloat;
  if (Grey(P) && S == 1 && B == 1) return tclBilevel;
  if (P == 5 && S == 4 && B == 8) return tclCMYK8;
  if (P == 5 && S >= 5 && B == 8) return tclCMYKExtra8;
  if (P == 5 && S == 4 && B == 16) return tclCMYK16;
  if (P == 8 && S == 3 && B == 8) return tclLab8;
  // Subsampled planes are not read; chunky blocks are expanded before the kernel.
  const bool full = C.YCbCrSubSampling[0] == 1 && C.YCbCrSubSampling[1] == 1;
  if (P == 6 && S == 3 && B == 8 && (full || C.SubsampledYCbCr())) return tclYCbCr;
  return tclNone;
}

// Whether rows of the layout fill the alpha mask too.
bool ChunkyUsesAlpha(const TTIFFReaderContext& C, TTIFFChunkyLayout Layout) {
  if (C.IgnoreAlpha || !C.AlphaChannel) return false;
  const int32_t S = C.SamplesPerPixel;
  switch (Layout) {
  case tclRGB8:
  case tclRGBA16:
    return S == 4 && C.ExtraSamples > 0;
  case tclRGBExtra8:
    return std::any_of(C.ExtraSamplesVal, C.ExtraSamplesVal + C.ExtraSamplesCount,
                       [](int32_t e) { return e == 1 || e == 2; });
  case tclPaletteAlpha8:
  case tclGreyAlpha8:
    return true;
  case tclCMYKExtra8:
    return S > 4 && C.ExtraSamples > 0;
  default:
    return false;
  }
}

TTIFFPlanarLayout ChoosePlanar(const TTIFFReaderContext& C) {
  const int32_t P = C.PhotometricInterpretation, S = C.SamplesPerPixel, B = C.BitsPerSample;
  if (P == 3 && S == 1 && B == 8) return tplPalette8;
  if (P == 2 && S == 3 && B == 8) return tplRGB8;
  if (P == 2 && S == 3 && B == 16) return tplRGB16;
  if (P == 5 && S > 3 && B == 8) return tplCMYK8;
  if (Grey(P) && S > 1 && B == 8) return tplGreyAlpha8;
  return tplNone;
}

// One chunky row on its way into the bitmap: the first N pixels of Src go to row Row of the
// bitmap from column Col (Line is that row's start).
struct TChunkyRow {
  TTIFFReaderContext& C;
  const TTIFFConversion& V;
  const uint8_t* Src;
  uint8_t* Line;
  int32_t Row, Col, N;
  int32_t S, P; // samples per pixel, photometric interpretation
  TIEPixelFormat PF;
  TIOParams* Params;
  bool Swap; // 16-bit samples of a big-endian file
  uint8_t* RGB() const { return Line + int64_t(Col) * 3; }
  uint8_t* Mask() const { return V.UseAlpha ? MaskRow(C, Row) : nullptr; }
};

void RowRGB8(const TChunkyRow& R) {
  const uint8_t* src = R.Src;
  uint8_t* dst = R.RGB();
  const int32_t n = R.N;
  if (R.S == 3) {
    if (R.V.BuiltIn)
      TIFFSwapRB24(src, dst, n);
    else
      Convert(src, iecmsRGB, dst, n, R.Params);
    return;
  }
  for (int32_t x = 0; x < n; ++x) {
    dst[3 * x] = src[4 * x + 2];
    dst[3 * x + 1] = src[4 * x + 1];
    dst[3 * x + 2] = src[4 * x];
  }
  if (uint8_t* m = R.Mask())
    for (int32_t x = 0; x < n; ++x)
      m[R.Col + x] = src[4 * x + 3];
}

// RGB with several extra samples: the alpha one (V.AlphaExtra) fills the mask.
void RowRGBExtra8(const TChunkyRow& R) {
  uint8_t* dst = R.RGB();
  uint8_t* m = R.Mask();
  const int32_t alpha = 3 + R.V.AlphaExtra;
  for (int32_t x = 0; x < R.N; ++x) {
    const uint8_t* p = R.Src + int64_t(x) * R.S;
    dst[3 * x] = p[2];
    dst[3 * x + 1] = p[1];
    dst[3 * x + 2] = p[0];
    if (m) m[R.Col + x] = p[alpha];
  }
}

// 16-bit RGB and RGBA (the alpha into the mask). Colour and alpha narrow to the nearest, as
// libtiff narrows them.
void RowRGB16(const TChunkyRow& R) {
  const bool rgba = R.V.Chunky == tclRGBA16;
  const int32_t stride = rgba ? 8 : 6, n = R.N;
  if (uint8_t* m = rgba ? R.Mask() : nullptr)
    for (int32_t x = 0; x < n; ++x)
      m[R.Col + x] = Narrow16(IEGet16(R.Src + 8 * x + 6, !R.Swap));
  if (R.PF == ie48RGB) {
    uint8_t* dst = R.Line + int64_t(R.Col) * 6;
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 3; ++k) {
        const uint16_t w = IEGet16(R.Src + int64_t(x) * stride + 2 * k, !R.Swap);
        std::memcpy(dst + 6 * x + 2 * k, &w, 2);
      }
    return;
  }
  if (R.V.BuiltIn && !rgba) {
    Narrow16Row(R.Src, !R.Swap, R.RGB(), int64_t(n) * 3);
    TIFFSwapRB24(R.RGB(), R.RGB(), n);
    return;
  }
  if (R.V.BuiltIn) {
    uint8_t* dst = R.RGB();
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 3; ++k)
        dst[3 * x + 2 - k] = Narrow16(IEGet16(R.Src + 8 * x + 2 * k, !R.Swap));
    return;
  }
  const uint8_t* in = R.Src;
  if (rgba) {
    uint8_t* packed = Scratch(int64_t(n) * 6);
    for (int32_t x = 0; x < n; ++x)
      std::memcpy(packed + 6 * x, R.Src + 8 * x, 6);
    in = packed;
  }
  Convert(in, R.Swap ? iecmsRGB48_SE : iecmsRGB48, R.RGB(), n, R.Params);
}

// Floating-point RGB by the rule of floating-point grey: linear, 0 to 1 over the whole range,
// cut to it (Trunc(v x 255), as the grey bitmap narrows).
void RowRGBFloat(const TChunkyRow& R) {
  const bool fswap = !R.C.LittleEndian;
  const int64_t stride = int64_t(R.S) * 4;
  for (int32_t x = 0; x < R.N; ++x)
    for (int32_t k = 0; k < 3; ++k) {
      const float f = Float(R.Src + stride * x + 4 * k, fswap);
      const double g = std::isfinite(f) ? std::clamp(double(f), 0.0, 1.0) : f > 0 ? 1.0 : 0.0;
      if (R.PF == ie48RGB) {
        const uint16_t w = uint16_t(IETrunc(g * 65535));
        std::memcpy(R.Line + int64_t(R.Col + x) * 6 + 2 * k, &w, 2);
      } else {
        R.Line[int64_t(R.Col + x) * 3 + (2 - k)] = uint8_t(IETrunc(g * 255));
      }
    }
}

void RowRGB555(const TChunkyRow& R) {
  uint8_t* dst = R.RGB();
  for (int32_t x = 0; x < R.N; ++x) {
    const uint16_t w = IEGetLE16(R.Src + 2 * x);
    dst[3 * x + 2] = uint8_t((w >> 10) * 8);
    dst[3 * x + 1] = uint8_t(((w >> 5) & 31) * 8);
    dst[3 * x] = uint8_t((w & 31) * 8);
  }
}

void RowPalette1(const TChunkyRow& R) {
  for (int32_t x = 0; x < R.N; ++x) {
    const uint32_t bit = (R.Src[x >> 3] >> (7 - (x & 7))) & 1;
    if (R.PF == ie8p) {
      R.Line[R.Col + x] = uint8_t(bit);
    } else {
      const TRGB e = MapEntry(R.C, bit);
      std::memcpy(R.Line + int64_t(R.Col + x) * 3, &e, 3);
    }
  }
}

void RowPaletteAlpha8(const TChunkyRow& R) {
  uint8_t* m = R.Mask();
  for (int32_t x = 0; x < R.N; ++x) {
    const TRGB e = MapEntry(R.C, R.Src[2 * x]);
    std::memcpy(R.Line + int64_t(R.Col + x) * 3, &e, 3);
    if (m) m[R.Col + x] = R.Src[2 * x + 1];
  }
}

void RowPalette(const TChunkyRow& R) {
  if (R.PF == ie8p) {
    std::memcpy(R.Line + R.Col, R.Src, size_t(R.N));
    return;
  }
  for (int32_t x = 0; x < R.N; ++x) {
    const TRGB e = MapEntry(R.C, R.Src[int64_t(x) * R.S]);
    std::memcpy(R.Line + int64_t(R.Col + x) * 3, &e, 3);
  }
}

// White-is-zero grey is turned round in every target, the grey bitmap too: 0 shows white.
void RowGrey8(const TChunkyRow& R) {
  if (R.PF == ie8g) {
    if (R.P == 1) {
      std::memcpy(R.Line + R.Col, R.Src, size_t(R.N));
    } else {
      for (int32_t x = 0; x < R.N; ++x)
        R.Line[R.Col + x] = uint8_t(255 - R.Src[x]);
    }
    return;
  }
  uint8_t* dst = R.RGB();
  for (int32_t x = 0; x < R.N; ++x)
    dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = R.P == 1 ? R.Src[x] : uint8_t(255 - R.Src[x]);
}

void RowGreyAlpha8(const TChunkyRow& R) {
  const int32_t n = R.N, S = R.S;
  uint8_t* m = R.Mask();
  uint8_t* dst = R.RGB();
  if (R.P == 1) {
    uint8_t* g = Scratch(n);
    for (int32_t x = 0; x < n; ++x)
      g[x] = R.Src[int64_t(x) * S];
    Convert(g, iecmsGray8, dst, n, R.Params);
  } else {
    for (int32_t x = 0; x < n; ++x)
      dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = uint8_t(255 - R.Src[int64_t(x) * S]);
  }
  if (m)
    for (int32_t x = 0; x < n; ++x)
      m[R.Col + x] = R.Src[int64_t(x) * S + 1];
}

void RowGrey16(const TChunkyRow& R) {
  const int32_t shift = R.V.MolliShift ? 4 : 8;
  const bool isSigned = R.V.SignedGrey16;
  for (int32_t x = 0; x < R.N; ++x) {
    uint16_t v = IEGet16(R.Src + 2 * int64_t(x) * R.S, !R.Swap);
    if (R.PF == ie16g) {
      const uint16_t out = R.P == 1 ? uint16_t(isSigned ? v + 32768 : v) : uint16_t(~v);
      std::memcpy(R.Line + int64_t(R.Col + x) * 2, &out, 2);
      continue;
    }
    uint8_t g;
    if (R.P == 1) {
      if (isSigned) v = uint16_t(v + 32768);
      g = uint8_t(v >> shift);
    } else {
      g = uint8_t((65535 - v) >> shift);
    }
    uint8_t* d = R.Line + int64_t(R.Col + x) * 3;
    d[0] = d[1] = d[2] = g;
  }
}

void RowGreyFloat(const TChunkyRow& R) {
  for (int32_t x = 0; x < R.N; ++x) {
    const float f = Float(R.Src + 4 * x, !R.C.LittleEndian);
    std::memcpy(R.Line + int64_t(R.Col + x) * 4, &f, 4);
  }
}

void RowBilevel(const TChunkyRow& R) {
  const int32_t P = R.P, compression = R.C.Compression;
  const bool invert = (P == 0 && (compression == 1 || compression >= 5)) ||
                      (P == 1 && (compression >= 2 && compression <= 4));
  const int64_t bytes = (int64_t(R.N) + 7) / 8;
  uint8_t* dst = R.Line + R.Col / 8;
  if (invert)
    for (int64_t i = 0; i < bytes; ++i)
      dst[i] = uint8_t(~R.Src[i]);
  else
    std::memcpy(dst, R.Src, size_t(bytes));
}

// 8-bit CMYK, with or without extra samples (the first of them is the alpha).
void RowCMYK8(const TChunkyRow& R) {
  const int32_t n = R.N, S = R.S;
  uint8_t* m = R.Mask();
  if (R.PF == ieCMYK) {
    uint8_t* dst = R.Line + int64_t(R.Col) * 4;
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 4; ++k)
        dst[4 * x + k] = uint8_t(255 - R.Src[int64_t(x) * S + k]);
  } else if (R.V.CMYKFormula) {
    InksToBGR(R.Src, S, R.RGB(), n);
  } else {
    uint8_t* inks = Scratch(int64_t(n) * 4);
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < 4; ++k)
        inks[4 * x + k] = uint8_t(255 - R.Src[int64_t(x) * S + k]);
    Convert(inks, iecmsCMYK, R.RGB(), n, R.Params);
  }
  if (m && S > 4)
    for (int32_t x = 0; x < n; ++x)
      m[R.Col + x] = R.Src[int64_t(x) * S + 4];
}

// 16-bit CMYK. By the plain formula the colour is worked out at 16 bits and narrowed once, to the
// nearest: red = (65535 - cyan) x (65535 - black) / 65535, and so on.
void RowCMYK16(const TChunkyRow& R) {
  const int32_t n = R.N;
  const bool native = R.PF == ieCMYK;
  if (!native && R.V.CMYKFormula) {
    uint8_t* dst = R.RGB();
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* p = R.Src + 8 * int64_t(x);
      const uint32_t k = 65535u - IEGet16(p + 6, !R.Swap);
      for (int32_t c = 0; c < 3; ++c) {
        const uint32_t ink = 65535u - IEGet16(p + 2 * c, !R.Swap);
        dst[3 * x + 2 - c] = Narrow16((ink * k + 32767) / 65535);
      }
    }
    return;
  }
  uint8_t* inks = native ? R.Line + int64_t(R.Col) * 4 : Scratch(int64_t(n) * 4);
  for (int32_t x = 0; x < n; ++x)
    for (int32_t k = 0; k < 4; ++k)
      inks[4 * x + k] = uint8_t(255 - (IEGet16(R.Src + 8 * x + 2 * k, !R.Swap) >> 8));
  if (!native) Convert(inks, iecmsCMYK, R.RGB(), n, R.Params);
}

void RowLab8(const TChunkyRow& R) {
  Convert(R.Src, iecmsCIELab, R.RGB(), R.N, R.Params);
}

// YCbCr by the page's coefficients; a converter of the settings' own (or a profile) gets RGB.
void RowYCbCr(const TChunkyRow& R) {
  if (R.V.BuiltIn) {
    TIFFYCbCrToBGR(*R.V.YCbCr, R.Src, R.RGB(), R.N);
    return;
  }
  uint8_t* bgr = Scratch(int64_t(R.N) * 3);
  TIFFYCbCrToBGR(*R.V.YCbCr, R.Src, bgr, R.N);
  Convert(bgr, iecmsBGR, R.RGB(), R.N, R.Params);
}

// 16-bit palette indexes (the map has 65536 entries).
void RowPalette16(const TChunkyRow& R) {
  for (int32_t x = 0; x < R.N; ++x) {
    const TRGB e = MapEntry(R.C, IEGet16(R.Src + 2 * x, !R.Swap));
    std::memcpy(R.Line + int64_t(R.Col + x) * 3, &e, 3);
  }
}

using TChunkyKernel = void (*)(const TChunkyRow&);
struct TChunkyEntry {
  TTIFFChunkyLayout Layout;
  TChunkyKernel Kernel;
};

// The row kernel of each chunky layout, in the order of the enumeration.
// clang-format off
constexpr TChunkyEntry kChunkyKernels[] = {
    {tclNone, nullptr},
    {tclRGB8, RowRGB8},
    {tclRGBExtra8, RowRGBExtra8},
    {tclRGB16, RowRGB16},
    {tclRGBFloat, RowRGBFloat},
    {tclRGBA16, RowRGB16},
    {tclRGB555, RowRGB555},
    {tclPalette1, RowPalette1},
    {tclPaletteAlpha8, RowPaletteAlpha8},
    {tclPalette, RowPalette},
    {tclGrey8, RowGrey8},
    {tclGreyAlpha8, RowGreyAlpha8},
    {tclGrey16, RowGrey16},
    {tclGreyFloat, RowGreyFloat},
    {tclBilevel, RowBilevel},
    {tclCMYK8, RowCMYK8},
    {tclCMYKExtra8, RowCMYK8},
    {tclCMYK16, RowCMYK16},
    {tclLab8, RowLab8},
    {tclYCbCr, RowYCbCr},
    {tclPalette16, RowPalette16},
};
// clang-format on

constexpr bool KernelsInLayoutOrder() {
  for (size_t i = 0; i < std::size(kChunkyKernels); ++i)
    if (kChunkyKernels[i].Layout != TTIFFChunkyLayout(i)) return false;
  return std::size(kChunkyKernels) == size_t(tclCount);
}
static_assert(KernelsInLayoutOrder(), "one kernel per chunky layout, in the enumeration's order");

} // namespace

bool TIFFIsBilevelCase(const TTIFFConversion& V) {
  return V.Chunky == tclBilevel;
}

bool TIFFCanConvert(const TTIFFReaderContext& C, const TTIFFConversion& V) {
  if (C.Compression == 7) return true;
  if (C.PlanarConfiguration == 2 && V.Planar != tplInterleave) return V.Planar != tplNone;
  return V.Chunky != tclNone;
}

TTIFFConversion TIFFChooseConversion(const TTIFFReaderContext& C, TIEPixelFormat Target) {
  TTIFFConversion v;
  v.SwapBE16 = !C.LittleEndian;
  v.MolliShift = C.Software.compare(0, 15, "Look@Molli v1.1") == 0 && C.Software.size() >= 15;
  v.BuiltIn = ConvertsBuiltIn(C);
  v.CMYKFormula = CMYKByFormula(C, v.BuiltIn);
  ChooseWidening(C, Target, v);
  v.SignedGrey16 = C.SampleFormat == 2 && v.Widen == twNone && C.BitsPerSample == 16;
  v.Chunky = ChooseChunky(C, Target, v.KernelBits);
  if (v.Chunky == tclYCbCr) v.YCbCr = TIFFMakeYCbCrTables(C.YCbCrCoefficients, C.ReferenceBlackWhite);
  if (C.PlanarConfiguration == 2) {
    v.Planar = v.Widen == twNone ? ChoosePlanar(C) : tplNone;
    if (v.Planar == tplNone) v.Planar = tplInterleave;
  }
  v.UseAlpha = C.PlanarConfiguration == 2 && v.Planar != tplInterleave ? v.Planar == tplGreyAlpha8 && !C.IgnoreAlpha
                                                                       : ChunkyUsesAlpha(C, v.Chunky);
  for (int32_t j = C.ExtraSamplesCount - 1; j >= 0; --j)
    if (C.ExtraSamplesVal[j] == 1 || C.ExtraSamplesVal[j] == 2) v.AlphaExtra = j;
  v.Associated = v.UseAlpha && C.PhotometricInterpretation != 3 && C.ExtraSamplesCount > v.AlphaExtra &&
                 C.ExtraSamplesVal[v.AlphaExtra] == 1;
  return v;
}

void TIFFConvertChunkyRow(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, uint8_t* Src,
                          int32_t Row, int32_t Col, int32_t Width) {
  const int32_t n = std::min(Width, std::min(C.ImageWidth, Bitmap->Width()) - Col);
  if (n <= 0 || Row < 0 || Row >= Bitmap->Height()) return;
  const TChunkyRow r{.C = C,
                     .V = V,
                     .Src = Src,
                     .Line = static_cast<uint8_t*>(Bitmap->GetScanLine(Row)),
                     .Row = Row,
                     .Col = Col,
                     .N = n,
                     .S = C.SamplesPerPixel,
                     .P = C.PhotometricInterpretation,
                     .PF = Bitmap->PixelFormat(),
                     .Params = C.RefParams,
                     .Swap = V.SwapBE16};
  if (V.Chunky > tclNone && V.Chunky < tclCount) kChunkyKernels[V.Chunky].Kernel(r);
  if (V.Associated) Unpremultiply(C, r.Line, r.PF, Row, Col, n);
}

void TIFFConvertPlanarRow(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap,
                          uint8_t* const* Planes, int32_t Row, int32_t Col, int32_t Width) {
  if (V.Planar == tplInterleave) {
    TIFFConvertChunkyRow(C, V, Bitmap, Interleave(Planes, C.SamplesPerPixel, V.KernelBits / 8, Width), Row, Col,
                         Width);
    return;
  }
  const int32_t n = std::min(Width, std::min(C.ImageWidth, Bitmap->Width()));
  if (n <= 0 || Row < 0 || Row >= Bitmap->Height()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  auto* line = static_cast<uint8_t*>(Bitmap->GetScanLine(Row));
  TIOParams* params = C.RefParams;
  switch (V.Planar) {
  case tplPalette8:
    if (pf == ie8p) {
      std::memcpy(line, Planes[0], size_t(n));
    } else {
      for (int32_t x = 0; x < n; ++x) {
        const TRGB e = MapEntry(C, Planes[0][x]);
        std::memcpy(line + 3 * int64_t(x), &e, 3);
      }
    }
    break;
  case tplRGB8:
    for (int32_t x = 0; x < n; ++x) {
      line[3 * x] = Planes[2][x];
      line[3 * x + 1] = Planes[1][x];
      line[3 * x + 2] = Planes[0][x];
    }
    break;
  case tplRGB16: {
    // Samples in the file's byte order.
    const bool swap = V.SwapBE16;
    if (pf == ie48RGB) {
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 3; ++k) {
          const uint16_t w = IEGet16(Planes[k] + 2 * x, !swap);
          std::memcpy(line + 6 * int64_t(x) + 2 * k, &w, 2);
        }
    } else if (V.BuiltIn) {
      for (int32_t x = 0; x < n; ++x)
        for (int32_t k = 0; k < 3; ++k)
          line[3 * x + 2 - k] = Narrow16(IEGet16(Planes[k] + 2 * x, !swap));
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
  case tplCMYK8: {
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
  case tplGreyAlpha8: {
    if (C.PhotometricInterpretation == 0) {
      for (int32_t x = 0; x < n; ++x)
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = uint8_t(255 - Planes[0][x]);
    } else {
      Convert(Planes[0], iecmsGray8, line, n, params);
    }
    if (V.UseAlpha)
      if (uint8_t* m = MaskRow(C, Row)) std::memcpy(m, Planes[1], size_t(n));
    if (V.Associated) Unpremultiply(C, line, pf, Row, 0, n);
    break;
  }
  case tplNone:
  case tplInterleave:
    break;
  }
}
