// The 44 blend modes over a 24-megapixel layer (6000 x 4000 ie24RGB onto another), one row call
// per row on one thread: megapixels per second for each mode ("Mpix/s").
// For scale, where pixman is present, its separable blend operators on the same pixels in
// x8r8g8b8 (its fast layout: 4 bytes a pixel, unlike our 3) run in the same program.
//
// BM_Mix: the translucent mix of the renderer over the same layer pair, the way it rounds now
// ((v a + d (255 - a)) / 255 to the nearest) against the former (v a + d (256 - a)) shr 8, kept
// here as it was (its vector path too), on the same rows: one alpha for the row (IEMixBytes), an
// alpha per byte (IEMixBytesBy) and the per-byte IEMix of the pixel loops. The two forms take
// turns (each first in every other round) over several rounds and each keeps its best time. Counters: old_ms, new_ms and
// ratio = new / old (above 1: the exact form costs that much more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/bitmap.h"
#include "bitmap/blend.h"
#include "bitmap/render_internal.h"

#ifdef PIXMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int32_t kW = 6000, kH = 4000;

const char* const kNames[IERenderOperationCount] = {
    "Normal",
    "Add",
    "Sub",
    "Div",
    "Mul",
    "OR",
    "AND",
    "XOR",
    "MAX",
    "MIN",
    "Average",
    "Screen",
    "Negation",
    "Exclusion",
    "Overlay",
    "HardLight",
    "SoftLight",
    "XFader",
    "ColorEdge",
    "ColorBurn",
    "InverseColorDodge",
    "InverseColorBurn",
    "SoftDodge",
    "SoftBurn",
    "Reflect",
    "Glow",
    "Freeze",
    "Eat",
    "Subtractive",
    "Interpolation",
    "Stamp",
    "Red",
    "Green",
    "Blue",
    "Hue",
    "Saturation",
    "Color",
    "Luminosity",
    "StereoBW",
    "StereoColor",
    "StereoColorDubois",
    "StereoEven",
    "StereoOdd",
    "Luminosity2",
};

// Shading with structure in both images, so that branches of the modes see every side.
void Paint(TIEBitmap& b, int32_t seed) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<TRGB*>(b.GetScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      const double fx = double(x) / b.Width(), fy = double(y) / b.Height();
      row[x] = TRGB{uint8_t(127.5 + 127 * std::sin(fx * 11 + seed)), uint8_t((x * 7 + y * 3 + seed) & 255),
                    uint8_t(255 * fx * fy)};
    }
  }
}

struct TLayers {
  TIEBitmap src{kW, kH, ie24RGB};
  TIEBitmap dst{kW, kH, ie24RGB};
  TIEBitmap pristine{kW, kH, ie24RGB}; // the destination as painted
  TLayers() {
    Paint(src, 1);
    Paint(pristine, 4);
    Restore();
  }
  void Restore() {
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(dst.GetScanLine(y), pristine.GetScanLine(y), size_t(kW) * 3);
  }
};

TLayers& Layers() {
  static TLayers layers;
  return layers;
}

void BM_Blend(benchmark::State& state, TIERenderOperation op) {
  TLayers& l = Layers();
  for (auto _ : state) {
    for (int32_t y = 0; y < kH; ++y)
      IEBlendRGBRow(static_cast<const TRGB*>(l.src.GetScanLine(y)), static_cast<TRGB*>(l.dst.GetScanLine(y)),
                    kW, op, y);
    benchmark::ClobberMemory();
    // Keep the destination's spread of values: some modes drive it to 0 or 255 otherwise.
    state.PauseTiming();
    l.Restore();
    state.ResumeTiming();
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// ---- The mix, old form against new ----

// The former mix: d moves toward v by floor((v - d) a / 256), as (v a + d (256 - a)) shr 8.
inline uint8_t OldMix(int32_t d, int32_t v, int32_t a) { return uint8_t((v * a + d * (256 - a)) >> 8); }

#if defined(__SSE2__)
inline void OldMixSixteen(uint8_t* D, const uint8_t* S, __m128i Alo, __m128i Ahi) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D));
  const __m128i lo =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), Alo),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, Alo))),
                     8);
  const __m128i hi =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), Ahi),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, Ahi))),
                     8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_packus_epi16(lo, hi));
}
#endif

void OldMixBytes(uint8_t* D, const uint8_t* S, int64_t Count, int32_t a) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(int16_t(a));
  for (; i + 16 <= Count; i += 16)
    OldMixSixteen(D + i, S + i, va, va);
#endif
  for (; i < Count; ++i)
    D[i] = OldMix(D[i], S[i], a);
}

void OldMixBytesBy(uint8_t* D, const uint8_t* S, const uint8_t* A, int64_t Count) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= Count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
    OldMixSixteen(D + i, S + i, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero));
  }
#endif
  for (; i < Count; ++i)
    D[i] = OldMix(D[i], S[i], A[i]);
}

enum class TMixKind { One, By, Pixel };

// One pass of a form over every row of the pair: Alphas holds a row of per-byte alphas.
void MixPass(TLayers& l, const std::vector<uint8_t>& Alphas, TMixKind Kind, bool Exact) {
  const int64_t n = int64_t(kW) * 3;
  for (int32_t y = 0; y < kH; ++y) {
    auto* d = static_cast<uint8_t*>(l.dst.GetScanLine(y));
    const auto* s = static_cast<const uint8_t*>(l.src.GetScanLine(y));
    switch (Kind) {
      case TMixKind::One:
        if (Exact)
          IEMixBytes(d, s, n, 160);
        else
          OldMixBytes(d, s, n, 160);
        break;
      case TMixKind::By:
        if (Exact)
          IEMixBytesBy(d, s, Alphas.data(), n);
        else
          OldMixBytesBy(d, s, Alphas.data(), n);
        break;
      case TMixKind::Pixel: {
        const uint8_t* a = Alphas.data();
        if (Exact)
          for (int64_t i = 0; i < n; ++i) d[i] = IEMix(d[i], s[i], a[i]);
        else
          for (int64_t i = 0; i < n; ++i) d[i] = OldMix(d[i], s[i], a[i]);
        break;
      }
    }
  }
  benchmark::ClobberMemory();
}

void BM_Mix(benchmark::State& state, TMixKind Kind) {
  TLayers& l = Layers();
  // Alphas that change from byte to byte, every level present, opaque and clear runs among them.
  std::vector<uint8_t> alphas(size_t(kW) * 3);
  for (size_t i = 0; i < alphas.size(); ++i) {
    const size_t k = i / 48 % 8;
    alphas[i] = k == 0 ? 0 : k == 1 ? 255 : uint8_t(i * 37 + i / 3);
  }
  constexpr int kRounds = 7;
  double best[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r)
      for (int k = 0; k < 2; ++k) {
        const int form = (k + r) % 2; // each form goes first in every other round
        l.Restore();
        const auto t0 = std::chrono::steady_clock::now();
        MixPass(l, alphas, Kind, form == 1);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best[form] = std::min(best[form], ms);
      }
    state.SetIterationTime(best[1] / 1000);
  }
  state.counters["old_ms"] = best[0];
  state.counters["new_ms"] = best[1];
  state.counters["ratio"] = best[1] / best[0];
  state.counters["Mpix/s"] = double(kW) * kH / 1e3 / best[1];
}

#ifdef PIXMORA_HAVE_PIXMAN
void BM_Pixman(benchmark::State& state, pixman_op_t op) {
  static std::vector<uint32_t> src, dst;
  if (src.empty()) {
    TLayers& l = Layers();
    src.resize(size_t(kW) * kH);
    dst.resize(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) {
      const auto* s = static_cast<const TRGB*>(l.src.GetScanLine(y));
      const auto* d = static_cast<const TRGB*>(l.dst.GetScanLine(y));
      for (int32_t x = 0; x < kW; ++x) {
        const size_t k = size_t(y) * kW + size_t(x);
        src[k] = 0xFF000000u | uint32_t(s[x].r) << 16 | uint32_t(s[x].g) << 8 | s[x].b;
        dst[k] = 0xFF000000u | uint32_t(d[x].r) << 16 | uint32_t(d[x].g) << 8 | d[x].b;
      }
    }
  }
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  for (auto _ : state) {
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.counters["Mpix/s"] =
      benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
#endif

const int kRegistered = [] {
  for (int op = 0; op < IERenderOperationCount; ++op)
    benchmark::RegisterBenchmark((std::string("BM_Blend/") + kNames[op]).c_str(), BM_Blend,
                                 TIERenderOperation(op))
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Mix/OneAlpha", BM_Mix, TMixKind::One)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Mix/AlphaPerByte", BM_Mix, TMixKind::By)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Mix/PixelLoop", BM_Mix, TMixKind::Pixel)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef PIXMORA_HAVE_PIXMAN
  const std::pair<const char*, pixman_op_t> peers[] = {
      {"Add", PIXMAN_OP_ADD},
      {"Multiply", PIXMAN_OP_MULTIPLY},
      {"Screen", PIXMAN_OP_SCREEN},
      {"Overlay", PIXMAN_OP_OVERLAY},
      {"Exclusion", PIXMAN_OP_EXCLUSION},
      {"SoftLight", PIXMAN_OP_SOFT_LIGHT},
      {"Hue", PIXMAN_OP_HSL_HUE},
      {"Luminosity", PIXMAN_OP_HSL_LUMINOSITY},
  };
  for (const auto& [name, op] : peers)
    benchmark::RegisterBenchmark((std::string("BM_Pixman/") + name).c_str(), BM_Pixman, op)
        ->Unit(benchmark::kMillisecond);
#endif
  return 0;
}();

} // namespace

BENCHMARK_MAIN();
