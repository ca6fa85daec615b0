// Photoshop writing against ImageMagick: an 8000 x 8000 RGB image written as a PackBits PSD at 8
// and at 16 bits per channel.
//
// ImageMagick runs as a process ("convert -limit thread 1 ... -compress RLE out.psd") that also
// reads its raw input; its plain raw-to-raw copy of the same input is timed too and taken off, so
// "im_ms" is ImageMagick's PSD encoding and writing alone. Ours writes the same image from memory
// to a file in the same folder. Counters: ours_ms, im_ms, im_total_ms, ratio = ours / im (below 1
// is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "codecs/psd.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kSide = 8000;

struct TFixture {
  std::string dir;
  std::unique_ptr<TIEBitmap> rgb8, rgb16;
  double imCopy8 = -1, imCopy16 = -1;
  TFixture() {
    dir = MakeWorkDir("psd-bench");
    rgb8 = MakeBandedImage(kSide, kSide);
    WriteRawRows(*rgb8, dir + "/in8.rgb");
    rgb16 = std::make_unique<TIEBitmap>();
    rgb16->SetMinFileSize(std::numeric_limits<int64_t>::max());
    rgb16->Allocate(kSide, kSide, ie48RGB);
    std::ofstream f(dir + "/in16.rgb", std::ios::binary);
    std::vector<uint8_t> be(size_t(kSide) * 6);
    for (int32_t y = 0; y < kSide; ++y) {
      const auto* s = static_cast<const uint8_t*>(rgb8->GetScanLine(y));
      auto* d = static_cast<uint16_t*>(rgb16->GetScanLine(y));
      for (int32_t x = 0; x < kSide * 3; ++x) {
        d[x] = uint16_t(s[x] * 257 + (x & 3));
        be[size_t(x) * 2] = uint8_t(d[x] >> 8);
        be[size_t(x) * 2 + 1] = uint8_t(d[x]);
      }
      f.write(reinterpret_cast<const char*>(be.data()), std::streamsize(be.size()));
    }
    f.close();
    imCopy8 = BestOfThree(Magick(8, dir + "/copy.rgb"));
    imCopy16 = BestOfThree(Magick(16, dir + "/copy.rgb"));
  }
  ~TFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::vector<std::string> Magick(int Depth, const std::string& Out) const {
    const std::string size = std::to_string(kSide) + "x" + std::to_string(kSide);
    std::vector<std::string> a = {"convert", "-limit", "thread", "1", "-size", size, "-depth", std::to_string(Depth),
                                  "rgb:" + dir + "/in" + std::to_string(Depth) + ".rgb"};
    if (Out.ends_with(".psd")) a.insert(a.end(), {"-compress", "RLE"});
    a.push_back(Out.ends_with(".rgb") ? "rgb:" + Out : Out);
    return a;
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

double WriteOurs(TIEBitmap& B, const std::string& File) {
  const auto t0 = std::chrono::steady_clock::now();
  TFileStream fs(File, fmCreate);
  TIOParams p;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  WritePSDStream(&fs, &p, pr, {}, &B);
  const double t = SecondsSince(t0);
  return aborting ? -1 : t;
}

void Run(benchmark::State& state, int Depth) {
  TFixture& f = Fixture();
  TIEBitmap& b = Depth == 8 ? *f.rgb8 : *f.rgb16;
  const double copy = Depth == 8 ? f.imCopy8 : f.imCopy16;
  double ours = -1, im = -1;
  for (auto _ : state) {
    const double o = WriteOurs(b, f.dir + "/ours.psd");
    const double m = RunSeconds(f.Magick(Depth, f.dir + "/im.psd"));
    if (o < 0 || m < 0 || copy < 0) {
      state.SkipWithError("writing failed or ImageMagick is missing");
      return;
    }
    ours = ours < 0 ? o : std::min(ours, o);
    im = im < 0 ? m : std::min(im, m);
    state.SetIterationTime(o);
  }
  state.counters["ours_ms"] = ours * 1000;
  state.counters["im_total_ms"] = im * 1000;
  state.counters["im_ms"] = (im - copy) * 1000;
  state.counters["ratio"] = ours / (im - copy);
}

void BM_WritePSD8(benchmark::State& state) { Run(state, 8); }
void BM_WritePSD16(benchmark::State& state) { Run(state, 16); }

BENCHMARK(BM_WritePSD8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WritePSD16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
