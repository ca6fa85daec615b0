// The layers panel of 100 layers against QPainter drawing the same thumbnails on the same thread.
// The image view holds a 1600 x 1200 background and 99 image layers of 400 x 300 (24 bits,
// striped patterns); the panel is 300 x 1000 pixels, one column, its default texts (layer name
// and position over size) and its visibility and lock buttons.
//   change    ours: one layer moves by a pixel and the view reports the change; the panel reads
//             the layers again (a layer whose pixels did not change keeps its thumbnail; a
//             changed image layer is sampled at twice the thumbnail size and averaged down) and
//             repaints its back buffer (PaintToEx): cells, pictures, texts and buttons.
//             qpainter: 100 reduced copies with QImage::scaled (fast transformation, its fastest
//             path) from QImages of the layers made beforehand, then on a 300 x 1000 RGB32 QImage
//             the background, and per visible cell at the same place its fill, border, picture,
//             two texts and the panel's two button glyphs (visible, unlocked) with their alpha.
//             qpainter_paint: the same painting from reduced copies kept from the first frame (a
//             QPainter panel that keeps its thumbnails, as ours does); paint_ratio = ours over it.
//   reorder   ours only: one layer moves one place up or down the stack and the panel reads and
//             repaints (entries are made again; unchanged layers keep their reduced pictures).
//   fill      ours only: a new panel is attached to the view and paints its first frame (what
//             showing the paint tools costs the list).
// Counters (milliseconds, medians): ours_ms, read_ms (its part before the paint), qpainter_ms,
// ratio (ours / qpainter, the goal is at most 1.5) and for fill frame (ours as a share of one 60 Hz frame). The goals of 30 ms for a
// change and one frame for the fill are printed, not asserted.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "view_frame_support.h"
#include "bitmap/bitmap.h"
#include "browser/layer_mview.h"
#include "layers/layer.h"
#include "library/init.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/screens.h"
#include "platform/gui/tbitmap.h"
#include "view/vevozad_view.h"

namespace {

constexpr int32_t kLayers = 100, kLayerW = 400, kLayerH = 300, kPanelW = 300, kPanelH = 1000;

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct TFixture {
  TVevozAdView View;
  std::vector<QImage> Layers;
  QImage Glyphs[2]; // the panel's own visibility and lock glyphs, taken after its first paint
  QFont Font;

  TFixture() {
    IEEnsureGuiApplication();
    IERegisterLibraryFormats();
    auto back = pixbench::MakeStripedPattern(1600, 1200, 0);
    View.GetIEBitmap()->Assign(back.get());
    Layers.push_back(viewbench::ToQImage(back.get()));
    for (int32_t i = 1; i < kLayers; ++i) {
      auto pat = pixbench::MakeStripedPattern(kLayerW, kLayerH, i % 4);
      const int32_t idx = View.LayersAdd(pat.get(), (i * 13) % 1200, (i * 7) % 900, true);
      View.GetLayer(idx)->SetName("Layer " + std::to_string(idx));
      Layers.push_back(viewbench::ToQImage(pat.get()));
    }
  }

  // The glyph with its alpha, premultiplied as QPainter draws fastest.
  static QImage GlyphImage(TIEBitmap* G) {
    QImage q = viewbench::ToQImage(G, QImage::Format_ARGB32);
    if (TIEBitmap* a = G->AlphaChannelOpt())
      for (int32_t y = 0; y < q.height(); ++y) {
        const auto* s = static_cast<const uint8_t*>(a->GetScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(q.scanLine(y));
        for (int32_t x = 0; x < q.width(); ++x) d[x] = qRgba(qRed(d[x]), qGreen(d[x]), qBlue(d[x]), s[x]);
      }
    return q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }

  static void Prepare(TVevozAdLayerMView& P) {
    P.SetHasParent(true);
    P.SetBounds(0, 0, kPanelW, kPanelH);
    P.HandleNeeded();
  }

  static void Paint(TVevozAdLayerMView& P, TBitmap& Out) {
    Out.SetSize(P.ClientWidth(), P.ClientHeight());
    Out.SetPixelFormat(pf24bit);
    P.PaintToEx(&Out, P.ClientRect());
  }

  std::vector<QImage> Kept; // the peer's reduced copies of the last frame

  // The peer: the reduced copies (or, without Rescale, those kept), then the visible cells of the
  // panel's layout.
  void PeerFrame(TVevozAdLayerMView& P, QImage& Target, bool Rescale = true) {
    const TPoint area = P.ThumbSizeInfo(itsImage, true), cell = P.ThumbSizeInfo(itsCell);
    if (Rescale || Kept.size() != Layers.size()) {
      Kept.clear();
      Kept.reserve(Layers.size());
      for (int32_t i = kLayers - 1; i >= 0; --i)
        Kept.push_back(Layers[size_t(i)].scaled(area.X, area.Y, Qt::KeepAspectRatio, Qt::FastTransformation));
    }
    const std::vector<QImage>& thumbs = Kept;
    QPainter p(&Target);
    p.fillRect(Target.rect(), Qt::white);
    p.setFont(Font);
    for (int32_t i = 0; i < P.ImageCount(); ++i) {
      const int32_t x = P.GetImageX(i) - P.ViewX(), y = P.GetImageY(i) - P.ViewY();
      if (y > kPanelH || y + cell.Y < 0) continue;
      const QRect r(x, y, cell.X, cell.Y);
      p.setPen(QColor(0xC0, 0xC0, 0xC0));
      p.setBrush(QColor(0xDA, 0xEA, 0xFC));
      p.drawRoundedRect(r, 4, 4);
      const QImage& t = thumbs[size_t(i)];
      p.drawImage(x + 4 + (area.X - t.width()) / 2, y + 4 + (area.Y - t.height()) / 2, t);
      p.setPen(Qt::black);
      p.drawText(x + area.X + 12, y + 14, QString::fromStdString("Layer " + std::to_string(kLayers - 1 - i)));
      p.drawText(x + area.X + 12, y + 30, QStringLiteral("120,80  400 x 300"));
      p.drawImage(x + cell.X - 44, y + 8, Glyphs[0]);
      p.drawImage(x + cell.X - 24, y + 8, Glyphs[1]);
    }
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_LayersPanelChange(benchmark::State& State) {
  TFixture& f = Fixture();
  TVevozAdLayerMView panel;
  TFixture::Prepare(panel);
  panel.SetAttachedVevozAdView(&f.View);
  f.Font = IEMakeQFont(*panel.TopTextFont(), 96);
  TBitmap out;
  TFixture::Paint(panel, out);
  f.Glyphs[0] = TFixture::GlyphImage(panel.ButtonGlyph(0));
  f.Glyphs[1] = TFixture::GlyphImage(panel.ButtonGlyph(3));
  QImage target(kPanelW, kPanelH, QImage::Format_RGB32);
  std::vector<double> ours, peer, peerPaint, readMs;
  int32_t step = 0;
  for (auto _ : State) {
    TIELayer* moved = f.View.GetLayer(50);
    auto t0 = std::chrono::steady_clock::now();
    moved->SetPosX(moved->PosX() + ((++step & 1) ? 1 : -1));
    f.View.ImageChange(3);
    panel.ReadLayers();
    readMs.push_back(Ms(t0));
    TFixture::Paint(panel, out);
    ours.push_back(Ms(t0));
    t0 = std::chrono::steady_clock::now();
    f.PeerFrame(panel, target);
    peer.push_back(Ms(t0));
    t0 = std::chrono::steady_clock::now();
    f.PeerFrame(panel, target, false);
    peerPaint.push_back(Ms(t0));
  }
  const double o = Median(ours), q = Median(peer);
  State.counters["ours_ms"] = o;
  State.counters["qpainter_ms"] = q;
  State.counters["ratio"] = q > 0 ? o / q : 0;
  State.counters["goal_ms"] = 30;
  State.counters["read_ms"] = Median(readMs);
  const double qp = Median(peerPaint);
  State.counters["qpainter_paint_ms"] = qp;
  State.counters["paint_ratio"] = qp > 0 ? o / qp : 0;
}

void BM_LayersPanelReorder(benchmark::State& State) {
  TFixture& f = Fixture();
  TVevozAdLayerMView panel;
  TFixture::Prepare(panel);
  panel.SetAttachedVevozAdView(&f.View);
  TBitmap out;
  TFixture::Paint(panel, out);
  std::vector<double> ours;
  int32_t step = 0;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    if (++step & 1)
      f.View.LayersMove(50, 51);
    else
      f.View.LayersMove(51, 50);
    f.View.ImageChange(3);
    panel.ReadLayers();
    TFixture::Paint(panel, out);
    ours.push_back(Ms(t0));
  }
  State.counters["ours_ms"] = Median(ours);
}

void BM_LayersPanelFill(benchmark::State& State) {
  TFixture& f = Fixture();
  std::vector<double> ours;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    TVevozAdLayerMView panel;
    TFixture::Prepare(panel);
    panel.SetAttachedVevozAdView(&f.View);
    TBitmap out;
    TFixture::Paint(panel, out);
    ours.push_back(Ms(t0));
    State.PauseTiming();
    panel.SetAttachedVevozAdView(nullptr);
    State.ResumeTiming();
  }
  const double o = Median(ours);
  State.counters["ours_ms"] = o;
  State.counters["frame"] = o / (1000.0 / 60.0);
}

}  // namespace

BENCHMARK(BM_LayersPanelChange)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_LayersPanelReorder)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_LayersPanelFill)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
