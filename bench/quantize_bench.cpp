// Colour reduction on a 24-megapixel photo-like image (6000 x 4000, made here). Absolute times
// only against ImageMagick: its runs are not the same job as ours (a whole process with file
// reading and writing, all cores, an octree over every pixel where we sample), so no ratio is
// printed for them; their times are there for scale, beside ImageMagick's plain PPM copy.
//   - rgb24 -> 1 bit by Floyd-Steinberg (ImageMagick "-dither FloydSteinberg -monochrome");
//   - rgb24 -> 1 bit by local threshold (mean, median, mid-range, window 15) on the thread pool;
//     the running-sum form against the window-by-window form, both ours on one thread on a
//     2-megapixel image (the direct median takes minutes at full size): direct_vs_fast is the one
//     ratio here, the same job on both sides; the mean beside ImageMagick "-lat 15x15-0";
//   - NeuQuant to 256 colours (palette and index of every pixel) beside ImageMagick
//     "+dither -colors 256", time and PSNR of both.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "bitmap/quantizer.h"
#include "core/settings.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;
constexpr int32_t kCropW = 1600, kCropH = 1250;
constexpr int32_t kWin = 15;

// Smooth shading, a few hard-edged shapes and mild noise: enough colours and structure for the
// quantisers and the thresholds to have real work.
std::unique_ptr<TIEBitmap> MakeImage(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28) - 8;
      const double fx = double(x) / w, fy = double(y) / h;
      double r = 128 + 100 * std::sin(fx * 7 + fy * 3), g = 128 + 90 * std::cos(fy * 9 - fx * 2),
             bl = 60 + 150 * fx * fy;
      if ((x / 400 + y / 300) % 5 == 0) {
        r = 255 - r;
        bl = 30;
      }
      auto c = [&](double v) { return uint8_t(std::min(255.0, std::max(0.0, v + n))); };
      row[x] = TRGB{c(bl), c(g), c(r)};
    }
  }
  return b;
}

// The pixels of a binary PPM (P6, maxval 255) as r, g, b bytes; empty when it cannot be read.
std::vector<uint8_t> ReadPPM(const std::string& path, int32_t& w, int32_t& h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return {};
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
  f.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
  return f ? px : std::vector<uint8_t>{};
}

double PsnrRGB(TIEBitmap& src, const std::function<TRGB(int32_t x, int32_t y)>& reduced) {
  double se = 0;
  for (int32_t y = 0; y < src.Height(); ++y) {
    const auto* p = static_cast<const TRGB*>(src.GetScanLine(y));
    for (int32_t x = 0; x < src.Width(); ++x) {
      const TRGB q = reduced(x, y);
      const double dr = p[x].r - q.r, dg = p[x].g - q.g, db = p[x].b - q.b;
      se += dr * dr + dg * dg + db * db;
    }
  }
  const double mse = se / (3.0 * src.Width() * src.Height());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

struct TFixture {
  std::string dir, ppm, cropPpm;
  std::unique_ptr<TIEBitmap> img, crop;
  double imCopy = -1; // ImageMagick's plain PPM -> PPM copy of the full image
  TFixture() {
    dir = (std::filesystem::temp_directory_path() / ("pixmora-quantize-bench-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(dir);
    IEGlobalSettings()->SetTempPath(dir + "/");
    img = MakeImage(kW, kH);
    crop = MakeImage(kCropW, kCropH);
    ppm = dir + "/in.ppm";
    WritePPM(*img, ppm);
    imCopy = RunSeconds({"convert", ppm, dir + "/copy.ppm"});
  }
  ~TFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_FloydSteinberg24MP(benchmark::State& state) {
  TFixture& f = Fixture();
  TIEBitmap dst(kW, kH, ie1g);
  double ours = 0, im = 0;
  for (auto _ : state) {
    TProgressRec p{};
    ours = SecondsOf([&] { _IEConvertToBWFloydSteinberg(f.img.get(), &dst, p); });
    im = RunSeconds({"convert", f.ppm, "-colorspace", "Gray", "-dither", "FloydSteinberg", "-monochrome",
                  f.dir + "/fs.pbm"});
    state.SetIterationTime(ours);
  }
  if (im < 0) {
    state.SkipWithError("ImageMagick convert failed or is missing");
    return;
  }
  state.counters["ours_s"] = ours;
  state.counters["imagemagick_s"] = im;
  state.counters["imagemagick_copy_s"] = f.imCopy;
}

void BM_LocalThreshold24MP(benchmark::State& state) {
  TFixture& f = Fixture();
  const auto mode = TIEThreshMode(state.range(0));
  TIEBitmap dst, cropFast, cropDirect;
  double ours = 0, cropF = 0, cropD = 0, im = -1;
  for (auto _ : state) {
    ours = SecondsOf([&] { _IELocalThreshold(f.img.get(), &dst, kWin, nullptr, nullptr, 0, mode); });
    // The crop compares the two forms on one thread each: the ratio is the algorithm's.
    const int32_t threads = IEGlobalSettings()->ImageProcMaxThreads();
    IEGlobalSettings()->SetImageProcMaxThreads(1);
    cropF = SecondsOf([&] { _IELocalThreshold(f.crop.get(), &cropFast, kWin, nullptr, nullptr, 0, mode); });
    cropD =
        SecondsOf([&] { _IELocalThresholdDirect(f.crop.get(), &cropDirect, kWin, nullptr, nullptr, 0, mode); });
    IEGlobalSettings()->SetImageProcMaxThreads(threads);
    if (mode == ietMean)
      im = RunSeconds({"convert", f.ppm, "-colorspace", "Gray", "-lat", "15x15-0", f.dir + "/lat.pbm"});
    state.SetIterationTime(ours);
  }
  state.counters["ours_24MP_s"] = ours;
  state.counters["crop_fast_s"] = cropF;
  state.counters["crop_direct_s"] = cropD;
  state.counters["direct_vs_fast"] = cropD / cropF;
  if (mode == ietMean && im > 0) {
    state.counters["imagemagick_lat_s"] = im;
    state.counters["imagemagick_copy_s"] = f.imCopy;
    }
}

void BM_NeuQuant256(benchmark::State& state) {
  TFixture& f = Fixture();
  IEGlobalSettings()->SetColorReductionAlgorithm(-1);
  IEGlobalSettings()->SetColorReductionQuality(-1);
  std::vector<TRGB> map(256);
  std::vector<uint8_t> idx(size_t(kW) * kH);
  double ours = 0, im = 0;
  for (auto _ : state) {
    ours = SecondsOf([&] {
      TIEQuantizer q(f.img.get(), map, 256);
      for (int32_t y = 0; y < kH; ++y)
        q.MapRow(static_cast<const TRGB*>(f.img->GetScanLine(y)), idx.data() + size_t(y) * kW, kW);
    });
    im = RunSeconds({"convert", f.ppm, "+dither", "-colors", "256", f.dir + "/q.ppm"});
    state.SetIterationTime(ours);
  }
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> imPx = ReadPPM(f.dir + "/q.ppm", w, h);
  if (im < 0 || w != kW || h != kH) {
    state.SkipWithError("ImageMagick convert failed or is missing");
    return;
  }
  const double oursPsnr = PsnrRGB(*f.img, [&](int32_t x, int32_t y) { return map[idx[size_t(y) * kW + x]]; });
  const double imPsnr = PsnrRGB(*f.img, [&](int32_t x, int32_t y) {
    const uint8_t* p = &imPx[(size_t(y) * kW + x) * 3];
    return TRGB{p[2], p[1], p[0]};
  });
  state.counters["ours_s"] = ours;
  state.counters["imagemagick_s"] = im;
  state.counters["imagemagick_copy_s"] = f.imCopy;
  state.counters["ours_psnr_db"] = oursPsnr;
  state.counters["imagemagick_psnr_db"] = imPsnr;
}

} // namespace

BENCHMARK(BM_FloydSteinberg24MP)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalThreshold24MP)
    ->Arg(ietMean)
    ->Arg(ietMedian)
    ->Arg(ietMeanMinMax)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeuQuant256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
