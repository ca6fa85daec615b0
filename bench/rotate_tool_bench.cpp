// The rotate tool dragged over a 6000 x 4000 (24 MP) ie24RGB picture shown at fit in a 1920 x 1080
// view painting off screen (AutoShrink on, so the fit zoom is 27 %), with FastPreview and bilinear
// antialiasing for the final pass (previews without it).
//   Preview frames: a drag of ten move events 3 pixels (3 degrees) apart; one frame is the move,
//           the 10 ms tick of the tool's timer (the preview rotation of the copy reduced to the
//           zoom) and the paint of the view. The first frame also makes the reduced copy.
//           Counters first_frame_ms, worst_frame_ms (of the others) and ratio_goal = worst / 33 ms.
//           The processing pool runs as the program runs it (ImageProcMaxThreads, 4 by default).
//   Final pass, one thread on both sides: the release after the drag (30 degrees): the saved
//           picture copied back into the view and turned bilinearly, the canvas grown to hold it
//           and the corners filled. Peer: ImageMagick `convert -limit thread 1 picture.ppm
//           -rotate 30 null:` less the same command without -rotate (its start-up and the read of
//           the PPM in /dev/shm); -rotate also turns with interpolation into a grown canvas with
//           filled corners. Ours also pays for copying the saved picture back, which the peer
//           does not. Counters ours_ms, magick_ms and ratio_magick = ours / peer (below 1: ours is
//           faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/timer.h"
#include "view/tool_rotate.h"
#include "view/vevozad_view.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000, kVW = 1920, kVH = 1080;
constexpr double kGoalMs = 33;

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct TFixture {
  TVevozAdView View;
  TIERotateToolInteraction* Tool = nullptr;
  std::string Dir, Ppm;
  TFixture() {
    View.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    View.SetBorderStyle(bsNone);
    View.HandleNeeded();
    View.SetSize(kVW, kVH);
    View.IEBitmap()->SetMinFileSize(std::numeric_limits<int64_t>::max());
    LoadRows(*View.IEBitmap(), PhotoLikePixels(kW, kH), kW, kH);
    View.SetAutoShrink(true);
    View.Update();
    View.Fit();
    View.SetMouseInteractGeneral({miRotateTool});
    Tool = View.RotateTool();
    Tool->SetFastPreview(true);
    Tool->SetAntialiasMode(ierBilinear);
    Tool->SetBackgroundColor(clWhite);
    View.Proc()->SetAutoUndo(false);
    Dir = MakeWorkDir("rotate-tool");
    if (!Dir.empty()) {
      Ppm = Dir + "/picture.ppm";
      WritePPM(*View.IEBitmap(), Ppm);
    }
  }
  ~TFixture() {
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }
  // Drags from the lower left of the view, where a move to the right turns by a degree a pixel,
  // by 30 degrees, timing each frame; the release is left to the caller.
  std::vector<double> DragFrames() {
    std::vector<double> frames;
    View.DoMouseDown(mbLeft, {ssLeft}, 300, 800);
    for (int32_t k = 1; k <= 10; ++k)
      frames.push_back(Ms([&] {
        View.DoMouseMove({ssLeft}, 300 + 3 * k, 800);
        IEAdvanceTimerClock(10);
        View.PaintInvalid();
      }));
    return frames;
  }
  // Back to the picture as loaded, at fit.
  void Restore() {
    Tool->Cancel();
    Tool->Reset();
    View.Fit();
    View.PaintInvalid();
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_RotateToolPreviewFrame(benchmark::State& State) {
  TFixture& f = Fixture();
  double first = 0, worst = 0;
  for (auto _ : State) {
    const std::vector<double> frames = f.DragFrames();
    f.View.DoMouseUp(mbLeft, {}, 330, 800);
    if (f.Tool->Rotation() == 0) {
      State.SkipWithError("the drag did not turn the picture");
      return;
    }
    first = frames.front();
    worst = *std::max_element(frames.begin() + 1, frames.end());
    f.Restore();
  }
  State.counters["first_frame_ms"] = first;
  State.counters["worst_frame_ms"] = worst;
  State.counters["ratio_goal"] = worst / kGoalMs;
}
BENCHMARK(BM_RotateToolPreviewFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RotateToolFinalPass(benchmark::State& State) {
  TWorkers workers(1);
  TFixture& f = Fixture();
  if (f.Ppm.empty()) {
    State.SkipWithError("no folder for ImageMagick's input");
    return;
  }
  std::vector<double> ours, magick, magick0;
  int32_t angle = 0;
  for (auto _ : State) {
    f.DragFrames();
    angle = f.Tool->Rotation();
    const double t = Ms([&] { f.View.DoMouseUp(mbLeft, {}, 330, 800); });
    State.SetIterationTime(t / 1000);
    ours.push_back(t / 1000);
    if (f.Tool->ImageIsPreview() || f.View.IEBitmap()->Width() <= kW) {
      State.SkipWithError("the release made no final pass");
      return;
    }
    f.Restore();
    const double m =
        RunSeconds({"convert", "-limit", "thread", "1", f.Ppm, "-rotate", std::to_string(angle), "null:"});
    const double m0 = RunSeconds({"convert", "-limit", "thread", "1", f.Ppm, "null:"});
    if (m < 0 || m0 < 0) {
      State.SkipWithError("ImageMagick convert failed or is missing");
      return;
    }
    magick.push_back(m);
    magick0.push_back(m0);
  }
  const double o = MedianSeconds(ours), m = MedianSeconds(magick) - MedianSeconds(magick0);
  State.counters["angle"] = angle;
  State.counters["ours_ms"] = o * 1000;
  State.counters["magick_ms"] = m * 1000;
  State.counters["ratio_magick"] = o / m;
}
BENCHMARK(BM_RotateToolFinalPass)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
