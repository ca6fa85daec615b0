// The 44 blend modes over a 24-megapixel layer (6000 x 4000 ie24RGB onto another), one row call
// per row on one thread: megapixels per second for each mode ("Mpix/s").
// For scale, where pixman is present, its separable blend operators on the same pixels in
// x8r8g8b8 (its fast layout: 4 bytes a pixel, unlike our 3) run in the same program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/blend.h"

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
