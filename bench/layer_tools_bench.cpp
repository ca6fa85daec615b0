// Two layer tools of the view against ImageMagick, one thread on each side, timed alternately in
// the same run. The picture: a photo-like 4000 x 3000 ie24RGB image (PhotoLikePixels).
//   FixRotations: ours, LayersFixRotations of an image layer holding the picture turned 30
//           degrees, with the view's default layer rotation filter (ierFast, the three-shear
//           engine): an alpha channel is made, picture and alpha are turned with the new corners
//           transparent, and the layer is cut to its visible pixels. Restoring the layer's pixels
//           and its angle between runs is not timed.
//           ImageMagick: convert -limit thread 1 reading the picture from a memory-mapped pixel
//           cache (.mpc in /dev/shm) with "-background none -rotate 30" (its three-shear rotation,
//           corners transparent) to null:, less the same command without the operation.
//   CreateFromSelection: ours, LayersCreateFromSelection of an elliptical selection of 3000 x 2000
//           at (500, 500) with the view's alpha channel on: the selected pixels are copied into a
//           new image layer, transparent outside the ellipse, and the selection removed. Making
//           the selection again and removing the new layer between runs is not timed.
//           ImageMagick: the same box cut out and the same ellipse (a grey mask read from its own
//           .mpc) made its opacity: "-crop 3000x2000+500+500 +repage mask.mpc -compose
//           CopyOpacity -composite" to null:, less reading both caches.
// Counters: ours_ms, magick_ms and ratio = ours / magick (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "layers/layer.h"
#include "view/vevozad_view.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 4000, kH = 3000;
constexpr int32_t kSelX = 500, kSelY = 500, kSelW = 3000, kSelH = 2000;

struct TFixture {
  std::string Dir = MakeWorkDir("layertools");
  std::string Mpc = Dir + "/in.mpc", MaskMpc = Dir + "/mask.mpc";
  bool MagickReady = false;
  TFixture() {
    TIEBitmap picture;
    LoadRows(picture, PhotoLikePixels(kW, kH), kW, kH);
    const std::string ppm = Dir + "/in.ppm";
    WritePPM(picture, ppm);
    const std::string ellipse = "ellipse " + std::to_string(kSelW / 2) + "," + std::to_string(kSelH / 2) + " " +
                                std::to_string(kSelW / 2) + "," + std::to_string(kSelH / 2) + " 0,360";
    MagickReady = RunSeconds({"convert", ppm, Mpc}) >= 0 &&
                  RunSeconds({"convert", "-size", std::to_string(kSelW) + "x" + std::to_string(kSelH), "xc:black",
                              "-fill", "white", "-draw", ellipse, MaskMpc}) >= 0;
    std::filesystem::remove(ppm);
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// Ours with one worker against ImageMagick's command, which is limited to one thread itself.
void Compare(benchmark::State& State, const std::function<void()>& Prepare, const std::function<void()>& Ours,
             const std::vector<std::string>& MagickWith, const std::vector<std::string>& MagickWithout) {
  if (!Fixture().MagickReady) {
    State.SkipWithError("ImageMagick convert failed or is missing");
    return;
  }
  TWorkers workers(1);
  CompareWithMagick(State, Prepare, Ours, MagickWith, MagickWithout);
}

void BM_LayersFixRotations(benchmark::State& State) {
  const TFixture& f = Fixture();
  TVevozAdView view;
  view.GetIEBitmap()->Allocate(kW, kH, ie24RGB);
  auto layerPixels = std::make_unique<TIEBitmap>();
  LoadRows(*layerPixels, PhotoLikePixels(kW, kH), kW, kH);
  const int32_t idx = view.LayersAdd(layerPixels.release(), 0, 0, false);
  TIELayer* layer = view.GetLayer(idx);
  Compare(
      State,
      [&] {
        layer->GetBitmap()->RemoveAlphaChannel();
        LoadRows(*layer->GetBitmap(), PhotoLikePixels(kW, kH), kW, kH);
        layer->SetPosX(0);
        layer->SetPosY(0);
        layer->SetRotate(30);
      },
      [&] { view.LayersFixRotations(idx); },
      {"convert", "-limit", "thread", "1", f.Mpc, "-background", "none", "-rotate", "30", "null:"},
      {"convert", "-limit", "thread", "1", f.Mpc, "null:"});
  State.counters["layer_w"] = layer->GetBitmap()->Width();
  State.counters["layer_h"] = layer->GetBitmap()->Height();
}

void BM_LayersCreateFromSelection(benchmark::State& State) {
  const TFixture& f = Fixture();
  TVevozAdView view;
  LoadRows(*view.GetIEBitmap(), PhotoLikePixels(kW, kH), kW, kH);
  view.SetEnableAlphaChannel(true);
  view.SetSelectionBase(iesbBitmap);
  const std::string box = std::to_string(kSelW) + "x" + std::to_string(kSelH) + "+" + std::to_string(kSelX) + "+" +
                          std::to_string(kSelY);
  Compare(
      State,
      [&] {
        while (view.LayersCount() > 1) view.LayersRemove(view.LayersCount() - 1);
        view.SetLayersCurrent(0);
        view.SelectEllipse(kSelX + kSelW / 2, kSelY + kSelH / 2, kSelW, kSelH);
      },
      [&] { benchmark::DoNotOptimize(view.LayersCreateFromSelection(-1, false)); },
      {"convert", "-limit", "thread", "1", f.Mpc, "-crop", box, "+repage", f.MaskMpc, "-compose", "CopyOpacity",
       "-composite", "null:"},
      {"convert", "-limit", "thread", "1", f.Mpc, f.MaskMpc, "null:"});
  // What both sides made: the box of the ellipse.
  State.counters["layer_w"] = view.CurrentLayer()->GetBitmap()->Width();
  State.counters["layer_h"] = view.CurrentLayer()->GetBitmap()->Height();
}

BENCHMARK(BM_LayersFixRotations)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersCreateFromSelection)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pixbench::RunBenchmarksKeepingHeap(argc, argv); }
