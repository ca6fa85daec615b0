// A brush stroke on a 4000 x 3000 ie24RGB image: a 50-pixel antialiased round solid brush drawn
// 2000 pixels to the right in 200 moves of 10 pixels (2001 dabs), then committed into the image.
// Ours: the view's brush tool painting by code (StartPainting, AddToPainting, EndPainting) into
// its overlay, then the commit's merge; automatic undo is off, so that no snapshot of the image
// is in the timed work. The peer: QPainter drawing the same 2001 dabs as antialiased black
// ellipses (no pen) straight into a QImage of the same size in RGB32, the format its raster
// engine blends fastest (RGB888 goes through conversions). Both sides run on one thread
// with everything in memory. Counters: ms per move (best of the rounds; the goal is 8 ms or less),
// commit ms, stroke ms (all moves and the commit) and the peer's, ratio = ours / QPainter for the
// whole stroke and per move, and the overlay's reallocations in one stroke.
// BM_BrushStrokeShown draws the same stroke with the mouse in a 1920 x 1080 view at fit that
// paints off screen after every move (the live view of the overlay over the recomposed image), so
// its ms per move is what a user waits for; its ratio is against the peer's ten dabs of a move.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "view/tool_brush.h"
#include "view/vevozad_view.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000, kBrush = 50, kMoves = 200, kStep = 10, kX0 = 1000, kY = 1500;
constexpr int kRounds = 5;

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The 50-pixel antialiased round black brush, enabled.
void UseRoundBrush(TVevozAdView& View) {
  View.SetMouseInteractGeneral({miBrushTool});
  TIEBrushToolInteraction* t = View.BrushTool();
  t->SetBrushSize(kBrush);
  t->SetBrushShape(iecsCircle);
  t->SetAntiAlias(true);
  t->SetBrushColor(clBlack);
}

struct StrokeTimes {
  double MoveMs = 0, CommitMs = 0, StrokeMs = 0;
  int64_t Reallocations = 0;
};

StrokeTimes OneStroke(TVevozAdView& View) {
  TIEBrushToolInteraction* t = View.BrushTool();
  StrokeTimes r;
  const int64_t reallocs = t->OverlayReallocations();
  const auto t0 = std::chrono::steady_clock::now();
  t->StartPainting(kX0, kY);
  for (int i = 1; i <= kMoves; ++i) t->AddToPainting(kX0 + i * kStep, kY);
  r.MoveMs = Ms(t0) / kMoves;
  const auto t1 = std::chrono::steady_clock::now();
  t->EndPainting();
  r.CommitMs = Ms(t1);
  r.StrokeMs = Ms(t0);
  r.Reallocations = t->OverlayReallocations() - reallocs;
  return r;
}

double PeerStrokeMs(QImage& Image) {
  const auto t0 = std::chrono::steady_clock::now();
  QPainter p(&Image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // The same dab corners as the brush: one per pixel of the path.
  for (int32_t x = kX0; x <= kX0 + kMoves * kStep; ++x)
    p.drawEllipse(QRectF(x - kBrush / 2, kY - kBrush / 2, kBrush, kBrush));
  p.end();
  return Ms(t0);
}

void BM_BrushStroke(benchmark::State& state) {
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  TVevozAdView view;
  view.GetIEBitmap()->Allocate(kW, kH, ie24RGB);
  view.GetIEBitmap()->Fill(double(clWhite));
  view.Proc()->SetAutoUndo(false);
  UseRoundBrush(view);
  QImage peer(kW, kH, QImage::Format_RGB32);
  peer.fill(Qt::white);
  StrokeTimes best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::max(), 0};
  double peerMs = std::numeric_limits<double>::max();
  for (auto _ : state)
    for (int i = 0; i < kRounds; ++i) {
      const StrokeTimes s = OneStroke(view);
      best.MoveMs = std::min(best.MoveMs, s.MoveMs);
      best.CommitMs = std::min(best.CommitMs, s.CommitMs);
      best.StrokeMs = std::min(best.StrokeMs, s.StrokeMs);
      best.Reallocations = s.Reallocations;
      peerMs = std::min(peerMs, PeerStrokeMs(peer));
    }
  state.counters["move_ms"] = best.MoveMs;
  state.counters["commit_ms"] = best.CommitMs;
  state.counters["stroke_ms"] = best.StrokeMs;
  state.counters["qpainter_ms"] = peerMs;
  state.counters["ratio"] = best.StrokeMs / peerMs;
  state.counters["move_ratio"] = best.MoveMs / (peerMs / kMoves);
  state.counters["reallocations"] = double(best.Reallocations);
}
BENCHMARK(BM_BrushStroke)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BrushStrokeShown(benchmark::State& state) {
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  TVevozAdView view;
  view.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  view.SetBorderStyle(bsNone);
  view.HandleNeeded();
  view.SetSize(1920, 1080);
  view.GetIEBitmap()->Allocate(kW, kH, ie24RGB);
  view.GetIEBitmap()->Fill(double(clWhite));
  view.Proc()->SetAutoUndo(false);
  view.Fit();
  UseRoundBrush(view);
  view.Update();
  view.PaintInvalid();
  QImage peer(kW, kH, QImage::Format_RGB32);
  peer.fill(Qt::white);
  double best = std::numeric_limits<double>::max(), peerMs = std::numeric_limits<double>::max();
  for (auto _ : state)
    for (int r = 0; r < kRounds; ++r) {
      const int32_t y = view.YBmp2Scr(kY);
      view.DoMouseDown(mbLeft, {ssLeft}, view.XBmp2Scr(kX0), y);
      view.PaintInvalid();
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 1; i <= kMoves; ++i) {
        view.DoMouseMove({ssLeft}, view.XBmp2Scr(kX0 + i * kStep), y);
        view.PaintInvalid();
      }
      best = std::min(best, Ms(t0) / kMoves);
      view.DoMouseUp(mbLeft, {}, view.XBmp2Scr(kX0 + kMoves * kStep), y);
      peerMs = std::min(peerMs, PeerStrokeMs(peer));
    }
  state.counters["move_ms"] = best;
  state.counters["move_ratio"] = best / (peerMs / kMoves);
}
BENCHMARK(BM_BrushStrokeShown)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // QPainter's raster engine needs no display, but its fonts and hints want an application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
