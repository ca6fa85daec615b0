// AVI video against ffmpeg, one thread on both sides, files on disk on both sides:
// - decoding: every frame of a 300-frame 1920 x 1080 Motion JPEG AVI made by ffmpeg, ours
//   (TIEAviReader::ReadFrame into 24-bit bitmaps) against `ffmpeg -threads 1 -i x.avi
//   -pix_fmt bgr24 -f null -` (its decoder and the conversion to the same 24-bit pixels);
// - writing: 300 raw 1920 x 1080 frames read from a file of BGR rows, ours (read each frame
//   into a bitmap, TIEAviWriter with "DIB ") against `ffmpeg -f rawvideo ... -c:v rawvideo`.
// The peer's start (the same command on a one-frame input) is taken off its time. Counters:
// ours_ms, ffmpeg_ms, ratio (ours / ffmpeg) and the CPU forms; ratios are printed, not judged.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "codecs/extra/avi.h"
#include "core/progress.h"
#include "platform/rtl/streams.h"

using namespace pixbench;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080, kFrames = 300;

bool Ffmpeg(const std::vector<std::string>& Args) {
  std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y"};
  a.insert(a.end(), Args.begin(), Args.end());
  return RunSeconds(a) >= 0;
}

std::string Size() { return std::to_string(kWidth) + "x" + std::to_string(kHeight); }

void BM_AviDecodeMjpeg(benchmark::State& State) {
  const std::string dir = MakeWorkDir("avi-read");
  const std::string big = dir + "/big.avi", tiny = dir + "/tiny.avi";
  const std::string source = "testsrc2=size=" + Size() + ":rate=25";
  if (!Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", std::to_string(kFrames), "-c:v", "mjpeg", "-q:v", "3", big}) ||
      !Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "3", tiny})) {
    State.SkipWithError("ffmpeg is missing");
    return;
  }
  auto peer = [](const std::string& File) {
    return std::vector<std::string>{"ffmpeg", "-v", "error", "-threads", "1", "-i", File, "-filter_threads", "1",
                                    "-pix_fmt", "bgr24", "-f", "null", "-"};
  };
  TPeerRuns runs;
  for (auto _ : State) {
    bool ok = true;
    const double c0 = ProcessCpuSeconds();
    const double o = SecondsOf([&] {
      TFileStream file(big, fmOpenRead);
      TIEAviReader reader;
      std::string why;
      ok = reader.Open(&file, why) && reader.FrameCount() == kFrames;
      TIEBitmap frame;
      bool aborting = false;
      TProgressRec progress = IEInitProgressRec(nullptr, TIEProgressEvent(), aborting);
      for (int32_t i = 0; ok && i < kFrames; ++i) ok = reader.ReadFrame(i, &frame, progress);
    });
    const double oc = ProcessCpuSeconds() - c0;
    double pc = 0, bc = 0;
    const double p = RunSecondsCpu(peer(big), {}, pc);
    const double b = RunSecondsCpu(peer(tiny), {}, bc);
    if (!ok || p < 0 || b < 0) {
      State.SkipWithError("decoding failed");
      break;
    }
    runs.Add(o, oc, p, pc, b, bc);
    State.SetIterationTime(o);
  }
  if (!runs.Ours.empty()) runs.Report(State, "ffmpeg");
  std::filesystem::remove_all(dir);
}

void BM_AviWriteRaw(benchmark::State& State) {
  const std::string dir = MakeWorkDir("avi-write");
  const std::string raw = dir + "/frames.bgr", one = dir + "/one.bgr";
  const std::string source = "testsrc2=size=" + Size() + ":rate=25";
  if (!Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", std::to_string(kFrames), "-pix_fmt", "bgr24", "-f",
               "rawvideo", raw}) ||
      !Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo", one})) {
    State.SkipWithError("ffmpeg is missing");
    return;
  }
  auto peer = [&](const std::string& In) {
    return std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "rawvideo", "-pix_fmt",
                                    "bgr24", "-s", Size(), "-r", "25", "-i", In, "-c:v", "rawvideo", "-pix_fmt",
                                    "bgr24", dir + "/peer.avi"};
  };
  TPeerRuns runs;
  for (auto _ : State) {
    bool ok = true;
    const double c0 = ProcessCpuSeconds();
    const double o = SecondsOf([&] {
      std::ifstream in(raw, std::ios::binary);
      TFileStream out(dir + "/ours.avi", fmCreate);
      TIEAviWriter writer;
      ok = writer.Start(&out, 25, 1, "DIB ") == ieaviOK;
      TIEBitmap frame;
      frame.Allocate(kWidth, kHeight, ie24RGB);
      for (int32_t i = 0; ok && i < kFrames; ++i) {
        for (int32_t y = 0; y < kHeight && in; ++y)
          in.read(static_cast<char*>(frame.GetScanLine(y)), std::streamsize(kWidth) * 3);
        ok = bool(in);
        if (ok) writer.AddFrame(&frame, false, false, 0);
      }
      if (ok) writer.Finish();
    });
    const double oc = ProcessCpuSeconds() - c0;
    double pc = 0, bc = 0;
    const double p = RunSecondsCpu(peer(raw), {}, pc);
    const double b = RunSecondsCpu(peer(one), {}, bc);
    if (!ok || p < 0 || b < 0) {
      State.SkipWithError("writing failed");
      break;
    }
    runs.Add(o, oc, p, pc, b, bc);
    State.SetIterationTime(o);
  }
  if (!runs.Ours.empty()) runs.Report(State, "ffmpeg");
  std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_AviDecodeMjpeg)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviWriteRaw)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
