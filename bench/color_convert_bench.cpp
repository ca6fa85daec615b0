// rgb24 to CMYK through the built-in profiles on a 24-megapixel image, against Little CMS's own
// cmsDoTransform of the same buffer with the same two profiles, formats and intent.
// Each run reports both times and peer_over_ours (above 1: ours is faster):
//   - Rows: IERGBToCMYKRow row by row on the calling thread;
//   - Bitmap: TIEICC::Apply over a whole TIEBitmap, split into bands on the thread pool.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "core/settings.h"

namespace {

using namespace pixbench;

constexpr int32_t kWidth = 6000; // 6000 x 4000: 24 megapixels
constexpr int32_t kHeight = 4000;

// Smooth gradients with a little noise: photographs are neither flat nor random.
void FillImage(uint8_t* p, int64_t rowLen) {
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = p + rowLen * y;
    for (int32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      row[3 * x] = uint8_t(std::clamp((x * 255) / kWidth + noise, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp((y * 255) / kHeight + noise, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(((x + y) * 127) / kHeight + noise, 0, 255));
    }
  }
}

// The peer: one transform between the same profile bytes, the whole buffer in one call.
struct TPeer {
  TPeer() {
    TIEICC srgb, cmyk;
    srgb.Assign_sRGBProfile();
    cmyk.Assign_CMYKProfile();
    cmsHPROFILE in = cmsOpenProfileFromMem(srgb.Raw(), cmsUInt32Number(srgb.RawLength()));
    cmsHPROFILE out = cmsOpenProfileFromMem(cmyk.Raw(), cmsUInt32Number(cmyk.RawLength()));
    xf = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_CMYK_8_REV, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
  }
  ~TPeer() {
    if (xf) cmsDeleteTransform(xf);
  }
  cmsHTRANSFORM xf = nullptr;
};

void Report(benchmark::State& state, double ours, double peer) {
  state.counters["ours_ms"] = ours * 1000;
  state.counters["peer_ms"] = peer * 1000;
  state.counters["peer_over_ours"] = ours > 0 ? peer / ours : 0;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth) * kHeight);
}

void BM_RGBToCMYKRowsVsLittleCMS(benchmark::State& state) {
  GetGlobalSettings()->SetUseCMYKProfile(true);
  TPeer peer;
  if (!IEInitCMYKTransforms() || !peer.xf) {
    state.SkipWithError("the CMYK profiles did not open");
    return;
  }
  const int64_t pixels = int64_t(kWidth) * kHeight;
  std::vector<uint8_t> src(size_t(pixels) * 3), ours(size_t(pixels) * 4), theirs(size_t(pixels) * 4);
  FillImage(src.data(), int64_t(kWidth) * 3);
  double o = 0, p = 0;
  for (auto _ : state) {
    o = SecondsOf([&] {
      for (int32_t y = 0; y < kHeight; ++y)
        IERGBToCMYKRow(reinterpret_cast<const TRGB*>(src.data()) + int64_t(y) * kWidth,
                       reinterpret_cast<TCMYK*>(ours.data()) + int64_t(y) * kWidth, kWidth);
    });
    p = SecondsOf([&] { cmsDoTransform(peer.xf, src.data(), theirs.data(), cmsUInt32Number(pixels)); });
    state.SetIterationTime(o + p);
  }
  if (ours != theirs) state.SkipWithError("ours and the peer's pixels differ");
  Report(state, o, p);
}

void BM_RGBToCMYKBitmapVsLittleCMS(benchmark::State& state) {
  TPeer peer;
  TIEICC srgb, cmyk;
  srgb.Assign_sRGBProfile();
  cmyk.Assign_CMYKProfile();
  TIEBitmap src(kWidth, kHeight, ie24RGB), dst(kWidth, kHeight, ieCMYK);
  if (!peer.xf || src.Location() != ieMemory || dst.Location() != ieMemory) {
    state.SkipWithError("cannot set up the images or the peer");
    return;
  }
  const int64_t pixels = int64_t(kWidth) * kHeight;
  std::vector<uint8_t> flat(size_t(pixels) * 3), theirs(size_t(pixels) * 4);
  FillImage(flat.data(), int64_t(kWidth) * 3);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(src.GetScanLine(y), flat.data() + int64_t(y) * kWidth * 3, size_t(kWidth) * 3);
  double o = 0, p = 0;
  bool ok = true;
  for (auto _ : state) {
    o = SecondsOf([&] { ok = srgb.Apply(&src, iecmsBGR, &dst, iecmsCMYK, &cmyk, 0, 0); });
    p = SecondsOf([&] { cmsDoTransform(peer.xf, flat.data(), theirs.data(), cmsUInt32Number(pixels)); });
    state.SetIterationTime(o + p);
  }
  for (int32_t y = 0; ok && y < kHeight; ++y)
    ok = std::memcmp(dst.GetScanLine(y), theirs.data() + int64_t(y) * kWidth * 4, size_t(kWidth) * 4) == 0;
  if (!ok) state.SkipWithError("ours and the peer's pixels differ");
  Report(state, o, p);
}

BENCHMARK(BM_RGBToCMYKRowsVsLittleCMS)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBToCMYKBitmapVsLittleCMS)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
