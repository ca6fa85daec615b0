// JPEG 2000 decoding against OpenJPEG's own decode as a library call, on the same code stream.
//
// Input: a grainy photo-like 3000 x 2000 picture (ImageMagick plasma with Gaussian noise, made once
// in a temporary folder), coded by opj_compress lossless (5/3) and at ratio 10 (9/7), six
// resolution levels, one tile. Both sides read the code stream from memory through the same
// OpenJPEG stream callbacks over a memory stream (8 KB chunks) and decode it with the same number of
// OpenJPEG threads: 1 (Arg 0), or our worker count, ProcessingThreadCount for the image's size
// (Arg 1, the reader's default). The peer is opj_read_header, opj_decode and opj_end_decompress
// into its own image (32-bit component planes); ours is ReadJ2KStream, which runs the same calls and
// then fills a 24-bit bitmap from the planes (in bands, on as many threads). Both allocate their
// output inside the timing.
//
// Counters: ours_ms, openjpeg_ms (best wall time of the iterations), ratio = ours / openjpeg,
// cpu_ratio from the best CPU times of all the process's threads (a busy machine moves it less),
// threads. The two sides run interleaved, in alternating order.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/jpeg2000_format.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "io/io_params.h"

namespace {

using namespace pixbench;
using namespace j2kfmt;

constexpr int32_t kWidth = 3000, kHeight = 2000;

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The code streams, made once: Lossless true for 5/3, else ratio 10.
const std::string& CodeStream(bool Lossless) {
  struct TInputs {
    std::string Dir = MakeWorkDir("j2k-bench");
    std::string Lossless, Lossy;
    TInputs() {
      const std::string photo = Dir + "/photo.ppm";
      if (Dir.empty() || !MakeGrainyPhoto(photo, kWidth, kHeight))
        throw std::runtime_error("no input picture");
      if (RunSeconds({"opj_compress", "-i", photo, "-o", Dir + "/lossless.j2k"}) < 0 ||
          RunSeconds({"opj_compress", "-i", photo, "-o", Dir + "/lossy.j2k", "-r", "10", "-I"}) < 0)
        throw std::runtime_error("opj_compress failed");
      Lossless = ReadAll(Dir + "/lossless.j2k");
      Lossy = ReadAll(Dir + "/lossy.j2k");
    }
    ~TInputs() {
      std::error_code ec;
      if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
    }
  };
  static const TInputs inputs;
  return Lossless ? inputs.Lossless : inputs.Lossy;
}

// OpenJPEG alone: the header, the decode into its image, the end of the stream.
void OpenJpegDecode(const std::string& Data, int32_t Threads) {
  TIEMemStream mem(const_cast<char*>(Data.data()), int64_t(Data.size()));
  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
  std::unique_ptr<opj_stream_t, TStreamDeleter> stream(j2kfmt::CreateReadStream(&mem));
  TMessages msgs;
  AttachMessages(codec.get(), msgs);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* raw = nullptr;
  if (!opj_setup_decoder(codec.get(), &dp) || (Threads > 1 && !opj_codec_set_threads(codec.get(), Threads)) ||
      !opj_read_header(stream.get(), codec.get(), &raw))
    throw std::runtime_error("OpenJPEG header");
  std::unique_ptr<opj_image_t, TImageDeleter> image(raw);
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    throw std::runtime_error("OpenJPEG decode");
  benchmark::DoNotOptimize(image->comps[0].data);
}

void OurDecode(const std::string& Data) {
  TIEMemStream mem(const_cast<char*>(Data.data()), int64_t(Data.size()));
  TIEBitmap b;
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadJ2KStream(&mem, &b, &p, rec, false);
  if (aborting) throw std::runtime_error("our decoder failed");
  benchmark::DoNotOptimize(b.GetScanLine(0));
}

// Arg 0: lossless or ratio 10 (1, 0); Arg 1: one thread (0) or our worker count (1).
void BM_Decode(benchmark::State& State) {
  const std::string& data = CodeStream(State.range(0) != 0);
  TIEGlobalSettings* gs = GetGlobalSettings();
  const int32_t was = gs->ImageProcMaxThreads();
  if (State.range(1) == 0) gs->SetImageProcMaxThreads(1);
  const int32_t threads = ProcessingThreadCount(kWidth, kHeight);
  // Wall and CPU seconds (all threads of the process) of one call.
  struct TTimes {
    double Wall = 1e30, Cpu = 1e30;
    void Keep(const TTimes& T) { Wall = std::min(Wall, T.Wall), Cpu = std::min(Cpu, T.Cpu); }
  };
  auto time = [](auto&& F) {
    const double c0 = ProcessCpuSeconds();
    const double wall = SecondsOf(F);
    return TTimes{wall, ProcessCpuSeconds() - c0};
  };
  TTimes ours, peer;
  bool oursFirst = false;
  for (auto _ : State) {
    TTimes o, p;
    if (oursFirst) {
      o = time([&] { OurDecode(data); });
      p = time([&] { OpenJpegDecode(data, threads); });
    } else {
      p = time([&] { OpenJpegDecode(data, threads); });
      o = time([&] { OurDecode(data); });
    }
    oursFirst = !oursFirst;
    State.SetIterationTime(o.Wall);
    ours.Keep(o);
    peer.Keep(p);
  }
  gs->SetImageProcMaxThreads(was);
  State.counters["ours_ms"] = ours.Wall * 1000;
  State.counters["openjpeg_ms"] = peer.Wall * 1000;
  State.counters["ratio"] = ours.Wall / peer.Wall;
  State.counters["cpu_ratio"] = ours.Cpu / peer.Cpu;
  State.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_Decode)
    ->ArgNames({"lossless", "workers"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
