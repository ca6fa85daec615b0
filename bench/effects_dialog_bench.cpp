// The effects dialog's preview on a 24-megapixel image shown in 400 x 300 views: from a slider
// change to the updated result, per adjustment page, the delay timer taken out (the forced
// preview runs at once). Ours: the slider's handler storing the value, the restore of the
// unprocessed preview, the effect on it and the result view's update. Peer: the same description
// applied through the effect engine to a copy of the same 400 x 300 preview image, the copy
// included. Both on the calling thread; run it pinned to one core (taskset -c N). Medians.
// Reports ours_ms, peer_ms and ratio (ours/peer).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSlider>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_dialog.h"
#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "components/vevozad_proc.h"
#include "library/init.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {

std::unique_ptr<TIEBitmap> Photo() {
  auto b = std::make_unique<TIEBitmap>(6000, 4000, ie24RGB);
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      row[3 * x] = uint8_t(x * 7 + y);
      row[3 * x + 1] = uint8_t(y * 3 + x / 5);
      row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
    }
  }
  return b;
}

struct TPageCase {
  TPreviewEffect Kind;
  const char* Slider;
  int Low, High;
};

void BM_SliderToPreviewVsEngineOnPreviewCopy(benchmark::State& State, TPageCase Case) {
  static std::unique_ptr<TIEBitmap> photo = Photo();
  TVevozAdProc owner;
  TIEImageEffect input;
  input.Operation = Case.Kind;
  TfPreviews f(&owner);
  f.PreviewEffects = TPreviewEffects{Case.Kind};
  f.fActiveTab = Case.Kind;
  f.fIPDialogParams = &input;
  f.VevozAd1()->GetIEBitmap()->Assign(photo.get());
  f.VevozAd1()->SetSize(400, 300);
  f.VevozAd2()->SetSize(400, 300);
  f.FormActivate();
  auto* slider = f.findChild<QSlider*>(Case.Slider);
  TIEBitmap base;
  base.Assign(f.VevozAd2()->GetIEBitmap());
  std::vector<double> ours, peer;
  int step = 0;
  for (auto _ : State) {
    const int value = (step++ % 2) ? Case.Low : Case.High;
    ours.push_back(pixbench::SecondsOf([&] {
      slider->setValue(value);
      f.ParamsChanged(true);
    }));
    TIEImageEffect same;
    same.Assign(f.CurrParams());
    peer.push_back(pixbench::SecondsOf([&] {
      TIEBitmap copy;
      copy.Assign(&base);
      TProgressRec pr;
      ApplyEffectToBitmap(&copy, &same, pr);
    }));
    State.SetIterationTime(ours.back());
  }
  const double o = pixbench::MedianSeconds(ours) * 1000, p = pixbench::MedianSeconds(peer) * 1000;
  State.counters["ours_ms"] = o;
  State.counters["peer_ms"] = p;
  State.counters["ratio"] = p > 0 ? o / p : 0;
}

BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, contrast, TPageCase{peContrast, "trkContrast", -30, 40})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, hsv, TPageCase{peHSV, "trkHsvH", -60, 60})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, hsl, TPageCase{peHSL, "trkHslS", -40, 40})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, rgb, TPageCase{peRGB, "trkRgbR", -80, 80})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, gamma, TPageCase{peGamma, "trkGamma", 5, 25})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TIEImagingLibraryScope imaging;
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
