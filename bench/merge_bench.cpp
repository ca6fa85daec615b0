// The two-layer merge of two 4000 x 3000 layers with partial alpha, one thread, against Qt's
// SourceOver of the same pixels in ARGB32_Premultiplied (its fastest layout). Both write a full
// 4000 x 3000 result each iteration; the ratio of the two times is the figure that matters.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>

#include "bitmap/bitmap.h"
#include "layers/image_layer.h"
#include "layers/layer_merge.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000;

// Smooth colour ramps and an alpha that sweeps from clear to opaque with opaque and clear
// stretches, as photographs cut out on a layer have.
std::unique_ptr<TIEBitmap> MakeLayer(uint32_t Seed) {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
  TIEBitmap* a = b->AlphaChannel();
  for (int32_t y = 0; y < kH; ++y) {
    auto* px = static_cast<TRGB*>(b->GetScanLine(y));
    auto* al = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < kW; ++x) {
      px[x] = TRGB{uint8_t(x + Seed), uint8_t(y * 3 + Seed), uint8_t((x ^ y) + Seed)};
      const int32_t v = ((x + y + int32_t(Seed) * 97) % 1200) - 300;
      al[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  a->SetFull(false);
  return b;
}

QImage ToQImage(TIEBitmap* b) {
  QImage q(kW, kH, QImage::Format_ARGB32);
  for (int32_t y = 0; y < kH; ++y) {
    auto* px = static_cast<const TRGB*>(b->GetScanLine(y));
    auto* al = static_cast<const uint8_t*>(b->AlphaChannel()->GetScanLine(y));
    auto* d = reinterpret_cast<uint32_t*>(q.scanLine(y));
    for (int32_t x = 0; x < kW; ++x)
      d[x] = (uint32_t(al[x]) << 24) | (uint32_t(px[x].r) << 16) | (uint32_t(px[x].g) << 8) | px[x].b;
  }
  return q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct TInputs {
  TIEImageLayer Lower{nullptr, MakeLayer(1).release(), true};
  TIEImageLayer Upper{nullptr, MakeLayer(2).release(), true};
  QImage QLower = ToQImage(Lower.Bitmap());
  QImage QUpper = ToQImage(Upper.Bitmap());
};

TInputs& Inputs() {
  static TInputs in;
  return in;
}

void BM_IEMergeLayers(benchmark::State& state) {
  TInputs& in = Inputs();
  TIEBitmap dest;
  for (auto _ : state) {
    IEMergeLayers(&in.Lower, &in.Upper, nullptr, &dest, rfNone, 0, true, false);
    benchmark::DoNotOptimize(dest.GetScanLine(kH / 2));
  }
  state.counters["Mpix/s"] = benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_QPainterSourceOver(benchmark::State& state) {
  TInputs& in = Inputs();
  QImage dest(kW, kH, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The result starts as the lower layer, as the merge's does.
    QPainter p(&dest);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, in.QLower);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, in.QUpper);
    p.end();
    benchmark::DoNotOptimize(dest.constScanLine(kH / 2));
  }
  state.counters["Mpix/s"] = benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_IEMergeLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QPainterSourceOver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
