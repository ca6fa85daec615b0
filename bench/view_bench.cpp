// A frame of the image view: Update and a paint of a 6000 x 4000 (24 MP) ie24RGB picture in a
// 1920 x 1080 view without zoom filter, at fit, 100 % and 400 %; a 64-pixel scroll; a wheel zoom
// that rebuilds the lookup tables; a repaint that only copies the back buffer; and a 2000 x 2000
// RGBA layer at opacity 0.5 over the picture. The peers are QPainter::drawImage of the same
// pixels (RGB888, no smoothing) into a 1920 x 1080 image at the same scale and pixman's
// nearest-filter composite of them; the final Lanczos3 pass at fit runs on one thread against
// libvips's vips_resize (lanczos3, one thread) of the picture to the size shown. Counters: ms per
// frame (best of the rounds) and, where a peer runs, ratio = ours / the faster peer.
// Threads: QPainter and pixman paint on one thread, our view through the thread pool, so a frame
// runs at 1 thread (Threads:1, where the ratio is given) and at 4 (Threads:4, ours alone beside
// the same peer figures). Peak memory of a frame at fit (ours_peak_mib, qpainter_peak_mib): one
// cold frame in a process of its own less the same process stopped after building the picture
// and the view (PeakBytesOf in bench_support.h).
#include <benchmark/benchmark.h>

// glib's headers name a field "signals", which Qt defines as a keyword: libvips comes first.
#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "bench_support.h"
#include "view_frame_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "view/vevozad_view.h"

namespace {

using namespace viewbench;

constexpr int kRounds = 8;

double BestMs(const std::function<void()>& Frame) { return viewbench::BestMs(kRounds, Frame); }

struct TFixture {
  TVevozAdView view;
  QImage source{kW, kH, QImage::Format_RGB888};
  QImage target{kVW, kVH, QImage::Format_RGB888};
  TFixture() { SetUpView(view, source); }
  double Frame() {
    return BestMs([&] {
      view.Update();
      view.Repaint();
    });
  }
  double Pixman(double zoom) { return PixmanNearestMs(kRounds, source, target, zoom); }
  double Peer(double zoom) {
    return BestMs([&] {
      QPainter p(&target);
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      const double w = kVW / (zoom / 100), h = kVH / (zoom / 100);
      p.drawImage(QRectF(0, 0, std::min<double>(kVW, kW * zoom / 100), std::min<double>(kVH, kH * zoom / 100)), source,
                  QRectF(0, 0, std::min<double>(w, kW), std::min<double>(h, kH)));
    });
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void SetThreads(int32_t n) {
  IEGlobalSettings()->SetImageProcMaxThreads(n);
  IEGlobalSettings()->SetDefaultCoresCount(n);
}

// Peak child "ours" or "qpainter": the picture and the view, then (Run) one frame at fit on one
// thread.
void PeakWork(const std::string& Name, bool Run) {
  SetThreads(1);
  TFixture& f = Fixture();
  const double zoom = f.view.GetIdealZoom(0);
  if (!pixbench::PeakSetupDone(Run)) return;
  if (Name == "ours") {
    f.view.SetZoom(zoom);
    f.view.Update();
    f.view.Repaint();
  } else {
    f.Peer(zoom);
  }
}
const bool kPeakWork = pixbench::SetPeakWork(&PeakWork);

void BM_ViewFrame(benchmark::State& state) {
  TFixture& f = Fixture();
  const int mode = int(state.range(0));  // 0 fit, 1 100 %, 2 400 %
  const int32_t threads = int32_t(state.range(1));
  const int32_t maxThreads = IEGlobalSettings()->ImageProcMaxThreads();
  const int32_t cores = IEGlobalSettings()->DefaultCoresCount();
  SetThreads(threads);
  const double zoom = mode == 0 ? f.view.GetIdealZoom(0) : mode == 1 ? 100.0 : 400.0;
  f.view.SetZoom(zoom);
  double ours = 0, peer = 0, pix = 0;
  for (auto _ : state) {
    ours = f.Frame();
    peer = f.Peer(zoom);
    pix = f.Pixman(zoom);
  }
  IEGlobalSettings()->SetImageProcMaxThreads(maxThreads);
  IEGlobalSettings()->SetDefaultCoresCount(cores);
  state.counters["ours_ms"] = ours;
  state.counters["qpainter_ms"] = peer;
  if (pix > 0) state.counters["pixman_ms"] = pix;
  // The peers paint on one thread: ours beside them at one thread only.
  if (threads == 1) state.counters["ratio"] = ours / (pix > 0 ? std::min(peer, pix) : peer);
  if (mode == 0 && threads == 1) {
    pixbench::ReportPeak(state, "ours_peak_mib", "ours");
    pixbench::ReportPeak(state, "qpainter_peak_mib", "qpainter");
  }
}
BENCHMARK(BM_ViewFrame)
    ->ArgNames({"Zoom", "Threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ViewScroll64(benchmark::State& state) {
  TFixture& f = Fixture();
  f.view.SetZoom(100);
  double ours = 0;
  for (auto _ : state) {
    int step = 64;
    ours = BestMs([&] {
      f.view.SetViewX(f.view.ViewX() + step);
      step = -step;
      f.view.PaintInvalid();
    });
  }
  state.counters["ours_ms"] = ours;
}
BENCHMARK(BM_ViewScroll64)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ViewWheelZoom(benchmark::State& state) {
  TFixture& f = Fixture();
  double ours = 0;
  for (auto _ : state) {
    bool in = true;
    ours = BestMs([&] {
      f.view.SetZoom(in ? 110 : 100);  // a new zoom: the tables are built again
      in = !in;
      f.view.PaintInvalid();
    });
  }
  state.counters["ours_ms"] = ours;
}
BENCHMARK(BM_ViewWheelZoom)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ViewBackBufferOnly(benchmark::State& state) {
  TFixture& f = Fixture();
  f.view.SetZoom(100);
  f.view.Repaint();
  double ours = 0;
  for (auto _ : state) {
    ours = BestMs([&] {
      f.view.Invalidate();  // uncovered window: only the copy of the back buffer
      f.view.PaintInvalid();
    });
  }
  state.counters["ours_ms"] = ours;
}
BENCHMARK(BM_ViewBackBufferOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ViewTranslucentLayer(benchmark::State& state) {
  TFixture& f = Fixture();
  f.view.SetZoom(100);
  TIEBitmap layer(2000, 2000, ie24RGB);
  layer.Fill(double(0x3060C0));
  // A filled alpha is no longer full: without saying so the layer would count as opaque and be
  // mixed at its opacity alone.
  layer.AlphaChannel()->Fill(200);
  layer.AlphaChannel()->SetFull(false);
  const int32_t idx = f.view.LayersAdd(&layer, 100, 100, true);
  f.view.GetLayer(idx)->SetOpacity(0.5);
  f.view.SetViewXY(0, 0);
  double ours = 0;
  for (auto _ : state) ours = f.Frame();
  // Every frame composed the layer: a pixel under it is the picture mixed at 200 x 0.5 / 255.
  const int32_t x = 600 + f.view.OffX(), y = 500 + f.view.OffY();
  const uint8_t* under = static_cast<const uint8_t*>(f.view.GetLayer(0)->GetBitmap()->GetScanLine(500)) + 3 * 600;
  const TRGB got = f.view.BackBuffer()->GetPixels_ie24RGB(x, y);
  const double a = 200 * 0.5 / 255;
  const double want = under[0] * (1 - a) + layer.GetPixels_ie24RGB(0, 0).b * a;
  state.counters["ours_ms"] = ours;
  state.counters["blue_got"] = got.b;
  state.counters["blue_want"] = want;
  if (std::abs(got.b - want) > 2) state.SkipWithError("the layer was not composed as expected");
  f.view.LayersRemove(idx);
}
BENCHMARK(BM_ViewTranslucentLayer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ViewLanczosAtFit(benchmark::State& state) {
  TFixture& f = Fixture();
  // One thread against one thread; the limits go back for whatever runs after this benchmark.
  const int32_t maxThreads = IEGlobalSettings()->ImageProcMaxThreads();
  const int32_t cores = IEGlobalSettings()->DefaultCoresCount();
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  IEGlobalSettings()->SetDefaultCoresCount(1);
  const double zoom = f.view.GetIdealZoom(0);
  f.view.SetZoom(zoom);
  f.view.SetZoomFilter(rfLanczos3);
  double ours = 0, vips = 0;
  for (auto _ : state) {
    ours = f.Frame();
#ifdef PIXMORA_HAVE_VIPS
    static const bool ready = VIPS_INIT("view_bench") == 0;
    if (ready) {
      vips_concurrency_set(1);
      vips_cache_set_max(0);
      vips = BestMs([&] {
        VipsImage* in = vips_image_new_from_memory(f.source.constBits(), size_t(f.source.sizeInBytes()), kW, kH, 3,
                                                   VIPS_FORMAT_UCHAR);
        // Read in sequence, as libvips's loaders mark a file (see resample_bench.cpp).
        if (in) vips_image_set_int(in, VIPS_META_SEQUENTIAL, 1);
        VipsImage* out = nullptr;
        if (in && vips_resize(in, &out, zoom / 100, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0) {
          size_t size = 0;
          g_free(vips_image_write_to_memory(out, &size));
        }
        if (out) g_object_unref(out);
        if (in) g_object_unref(in);
      });
    }
#endif
  }
  f.view.SetZoomFilter(rfNone);
  IEGlobalSettings()->SetImageProcMaxThreads(maxThreads);
  IEGlobalSettings()->SetDefaultCoresCount(cores);
  state.counters["ours_ms"] = ours;
  if (vips > 0) {
    state.counters["vips_ms"] = vips;
    state.counters["ratio"] = ours / vips;
  }
}
BENCHMARK(BM_ViewLanczosAtFit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

PIXBENCH_MAIN();
