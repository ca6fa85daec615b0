// The effects dialog's preview on a 24-megapixel image shown in 400 x 300 views: from a control
// change to the updated result, per page (the adjustment pages, Bump map, Lens and an effect of
// All Effects), the delay timer taken out (the forced preview runs at once). Ours: the slider's
// or edit's handler storing the value, the restore of the unprocessed preview, the effect on it
// and the result view's update. Peer: the same description applied through the effect engine to
// a copy of the same preview image, the copy included; for Bump map and Lens the description's
// rectangle is mapped to preview pixels as the dialog maps it, so both light the same region.
// Both on the calling thread; run it pinned to one core (taskset -c N). Medians. Reports
// ours_ms, peer_ms and ratio (ours/peer).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_dialog.h"
#include "bench_support.h"
#include "program_bench_main.h"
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
  const char* Control; // a slider, or an edit where the page has none
  int Low, High;
  int Effect = -1;     // All Effects: the effect chosen first
};

// The peer's description: the dialog's, with the bump map's or lens's rectangle in preview pixels.
void MapRectToPreview(TfPreviews& f, TIEImageEffect& e) {
  const double z = f.VevozAd1()->Zoom() / 100.0;
  const double vx = f.VevozAd1()->ViewX(), vy = f.VevozAd1()->ViewY();
  const auto map = [&](int32_t& l, int32_t& t, int32_t& w, int32_t& h) {
    l = int32_t(std::trunc(l * z - vx));
    t = int32_t(std::trunc(t * z - vy));
    w = int32_t(std::trunc(w * z));
    h = int32_t(std::trunc(h * z));
  };
  if (e.Operation == peBumpMap) map(e.BumpMap_Left, e.BumpMap_Top, e.BumpMap_Width, e.BumpMap_Height);
  if (e.Operation == peLens) map(e.Lens_Left, e.Lens_Top, e.Lens_Width, e.Lens_Height);
}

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
  if (Case.Effect >= 0) f.findChild<QListWidget*>("lbxMethods")->setCurrentRow(Case.Effect);
  auto* slider = f.findChild<QSlider*>(Case.Control);
  auto* edit = f.findChild<QLineEdit*>(Case.Control);
  TIEBitmap base;
  base.Assign(f.VevozAd2()->GetIEBitmap());
  std::vector<double> ours, peer;
  int step = 0;
  for (auto _ : State) {
    const int value = (step++ % 2) ? Case.Low : Case.High;
    ours.push_back(pixbench::SecondsOf([&] {
      if (slider)
        slider->setValue(value);
      else
        edit->setText(QString::number(value));
      f.ParamsChanged(true);
    }));
    TIEImageEffect same;
    same.Assign(f.CurrParams());
    MapRectToPreview(f, same);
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
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, bump_map, TPageCase{peBumpMap, "edtBumpSrc", 20, 60})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, lens, TPageCase{peLens, "edtLensRef", 3, 12})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SliderToPreviewVsEngineOnPreviewCopy, all_effects_contrast,
                  TPageCase{peOtherEffects, "trkParam1", -30, 40, 13})
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pixbench::RunProgramBenchmarks(argc, argv); }
