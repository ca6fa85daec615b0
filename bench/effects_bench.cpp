// The Fourier transform image and the tone curves against their peers, one thread each, timed
// alternately in the same run.
//   Fourier, 2048 x 2048 RGB (banded picture):
//     ours: TIEFtImage::BuildFT(ieitRGB): per channel a new complex square, the channel loaded and
//           divided by its largest value, centred by (-1)^(x+y), the 2-D unitary transform (our
//           radix-2 rows, then columns through one gather buffer).
//     FFTW: fftwf (single precision, FFTW_ESTIMATE, one thread; the plan made once outside the timed
//           region, as our tables are): per channel a new fftwf_malloc'd complex square, the same
//           loading, normalising and centring, fftwf_execute_dft in place, then the 1/N scaling
//           that makes it unitary.
//   Tone curve, 6000 x 4000 RGB (24 megapixels):
//     ours: TIEColorCurve::ApplyCurve with three points on the composite curve and an inverted red
//           curve, in place on the bitmap in memory (restored outside the timed region).
//     libvips: vips_maplut through its C API with the very three tables ours applies, from the packed
//           pixels in memory to memory (vips_concurrency_set(1), no operation cache).
//   Effect engine overhead, 6000 x 4000 RGB (24 megapixels), contrast 30 and brightness 10:
//     ours: ApplyEffectToBitmap with a peContrast description (a temporary processor, the
//           description copied into it, the average colour, then the two engines).
//     peer: the same work called directly: _IEAverageRGB, _IEContrast, _IEIntensityRGBAll.
//     Both in place on the same bitmap in memory, restored outside the timed region; the ratio
//     is the engine's overhead (target below 1.05).
// Counters: ours_ms, peer_ms and ratio = ours / peer (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "vips_bench_main.h"
#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "processing/average_color.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "processing/tone.h"
#include "processing/tone_curve.h"

#ifdef PIXMORA_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace pixbench;

void Report(benchmark::State& State, const std::vector<double>& Ours, const std::vector<double>& Peer) {
  const double o = MedianSeconds(Ours);
  State.counters["ours_ms"] = o * 1000;
  if (Peer.empty()) return;
  State.counters["peer_ms"] = MedianSeconds(Peer) * 1000;
  State.counters["ratio"] = o / MedianSeconds(Peer);
}

#ifdef PIXMORA_HAVE_FFTW
// The same build as ours with FFTW's transform: three channels, each a fresh square.
double FftwBuild(TIEBitmap& Source, fftwf_plan Plan, int32_t N) {
  return SecondsOf([&] {
    for (int32_t c = 0; c < 3; ++c) {
      auto* square = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(N) * N));
      float largest = 1.0f;
      for (int32_t y = 0; y < N; ++y) {
        const uint8_t* px = static_cast<const uint8_t*>(Source.GetScanLine(y));
        fftwf_complex* row = square + size_t(y) * N;
        for (int32_t x = 0; x < N; ++x) {
          row[x][0] = px[x * 3 + 2 - c];
          row[x][1] = 0;
          largest = std::max(largest, row[x][0]);
        }
      }
      for (int32_t y = 0; y < N; ++y) {
        fftwf_complex* row = square + size_t(y) * N;
        for (int32_t x = 0; x < N; ++x) row[x][0] = ((x + y) & 1 ? -row[x][0] : row[x][0]) / largest;
      }
      fftwf_execute_dft(Plan, square, square);
      const float scale = 1.0f / float(N);
      for (size_t i = 0; i < size_t(N) * N; ++i) {
        square[i][0] *= scale;
        square[i][1] *= scale;
      }
      benchmark::DoNotOptimize(square);
      fftwf_free(square);
    }
  });
}
#endif

void BM_FourierTransform2048(benchmark::State& State) {
  constexpr int32_t N = 2048;
  std::unique_ptr<TIEBitmap> source = MakeBandedImage(N, N);
  source->SetLocation(ieMemory);
#ifdef PIXMORA_HAVE_FFTW
  auto* planBuffer = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(N) * N));
  fftwf_plan plan = fftwf_plan_dft_2d(N, N, planBuffer, planBuffer, FFTW_FORWARD, FFTW_ESTIMATE);
#endif
  TIEFtImage ft;
  std::vector<double> ours, peer;
  for (auto _ : State) {
    const double t = SecondsOf([&] { ft.BuildFT(source.get(), ieitRGB); });
    State.SetIterationTime(t);
    ours.push_back(t);
#ifdef PIXMORA_HAVE_FFTW
    peer.push_back(FftwBuild(*source, plan, N));
#endif
  }
#ifdef PIXMORA_HAVE_FFTW
  fftwf_destroy_plan(plan);
  fftwf_free(planBuffer);
#endif
  Report(State, ours, peer);
}

void BM_ApplyCurve24MP(benchmark::State& State) {
  constexpr int32_t W = 6000, H = 4000;
  std::unique_ptr<TIEBitmap> picture = MakeBandedImage(W, H);
  std::vector<uint8_t> packed(size_t(W) * H * 3);
  for (int32_t y = 0; y < H; ++y) std::memcpy(packed.data() + size_t(y) * W * 3, picture->GetScanLine(y), size_t(W) * 3);
  TIEColorCurve curve;
  curve.ReadCurveFromStr("0,0,100,140,255,255|0,255,255,0");
  // The tables ours applies, per band (b, g, r), read back on a ramp.
  TIEBitmap ramp(256, 1, ie24RGB);
  auto* p = static_cast<uint8_t*>(ramp.GetScanLine(0));
  for (int32_t i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = uint8_t(i);
  curve.ApplyCurve(&ramp);
  const std::vector<uint8_t> table(p, p + 256 * 3);
  TIEBitmap work(picture.get());
  work.SetLocation(ieMemory);
  std::vector<double> ours, peer;
  for (auto _ : State) {
    for (int32_t y = 0; y < H; ++y) std::memcpy(work.GetScanLine(y), packed.data() + size_t(y) * W * 3, size_t(W) * 3);
    const double t = SecondsOf([&] { curve.ApplyCurve(&work); });
    State.SetIterationTime(t);
    ours.push_back(t);
#ifdef PIXMORA_HAVE_VIPS
    peer.push_back(VipsMaplutSeconds(packed, table, W, H));
#endif
  }
  Report(State, ours, peer);
}

void BM_EngineContrast24MP(benchmark::State& State) {
  constexpr int32_t W = 6000, H = 4000;
  std::unique_ptr<TIEBitmap> picture = MakeBandedImage(W, H);
  TIEBitmap work(picture.get());
  work.SetLocation(ieMemory);
  auto restore = [&] {
    for (int32_t y = 0; y < H; ++y) std::memcpy(work.GetScanLine(y), picture->GetScanLine(y), size_t(W) * 3);
  };
  TIEImageEffect effect;
  effect.Operation = peContrast;
  effect.Contrast_Contrast = 30, effect.Contrast_Brightness = 10;
  std::vector<double> ours, peer;
  for (auto _ : State) {
    restore();
    TProgressRec progress;
    const double t = SecondsOf([&] { ApplyEffectToBitmap(&work, &effect, progress); });
    State.SetIterationTime(t);
    ours.push_back(t);
    restore();
    peer.push_back(SecondsOf([&] {
      int32_t r = 0, g = 0, b = 0;
      _IEAverageRGB(&work, r, g, b);
      _IEContrast(&work, r, g, b, 30.0, 0, 0, W, H, {}, nullptr);
      _IEIntensityRGBAll(&work, 10, 10, 10, 0, 0, W, H, {}, nullptr);
    }));
  }
  Report(State, ours, peer);
}

BENCHMARK(BM_FourierTransform2048)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyCurve24MP)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineContrast24MP)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunWithOneThreadVips(argc, argv);
}
