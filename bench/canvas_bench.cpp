// The drawing canvas against a bare QPainter.
//
// 1. 10,000 antialiased primitives into a 1920 x 1080 24-bit bitmap: 3-pixel lines, outlined
//    ellipses, translucent 20-point polygons and diagonal gradient rectangles, 2,500 of each, drawn
//    through TIECanvas; the peer makes the same calls on a QPainter (antialiasing on) over the same
//    QImage. Counters: ours_ms, qpainter_ms, ratio = ours / peer.
// 2. Cutting a 2,000-character line to 200 pixels with "..." by the text box engine (IEDrawText,
//    truncation, calculate only) against QFontMetrics::elidedText of the same font. Counters:
//    ours_ms, elided_ms, ratio.
// Each contender keeps its best time over several rounds, taking turns.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/tbitmap.h"

namespace {

constexpr int32_t kW = 1920, kH = 1080;
constexpr int kPrimitives = 10000;
constexpr int kRounds = 5;

// BENCHMARK_MAIN leaves no place to create the application, so each benchmark calls this first:
// Qt's fonts need a QGuiApplication. Everything is static because Qt keeps a reference to argc and
// uses argv for as long as the application lives.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "canvas_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

struct TPrim {
  int Kind; // 0 line, 1 ellipse, 2 polygon, 3 gradient
  int32_t X, Y, W, H;
  uint32_t Color; // 0xBBGGRR
};

// The fixed seed gives the same list on every run, and the braces evaluate the calls to next from
// left to right. X stays at or below 1799 and W at or below 119, so a shape ends by x = 1918 (and
// by y = 1078), inside the bitmap. Raising the size range means raising the 120 as well.
std::vector<TPrim> MakePrims() {
  std::vector<TPrim> v;
  uint32_t s = 12345;
  auto next = [&s](uint32_t n) {
    s = s * 1664525u + 1013904223u;
    // The low bits of a power-of-two congruential generator repeat quickly, so they are dropped.
    // The 24 bits left exactly cover the colour range.
    return (s >> 8) % n;
  };
  for (int i = 0; i < kPrimitives; ++i)
    v.push_back(TPrim{i % 4, int32_t(next(kW - 120)), int32_t(next(kH - 120)), int32_t(20 + next(100)),
                      int32_t(20 + next(100)), next(0x1000000)});
  return v;
}

// Corners lie 18 degrees apart, alternately at a half and a quarter of the box from its centre.
// With W = 100, corner 0 is at X + 100 and corner 1 at X + 73 (0.5 + 0.25 * 0.951, truncated).
// Both contenders call this inside their timed work, so its cost falls on each.
std::vector<TPoint> Star(const TPrim& p) {
  std::vector<TPoint> pts;
  for (int i = 0; i < 20; ++i) {
    const double r = i % 2 ? 0.25 : 0.5, a = i * M_PI / 10;
    pts.push_back(TPoint{p.X + int32_t(p.W * (0.5 + r * std::cos(a))), p.Y + int32_t(p.H * (0.5 + r * std::sin(a)))});
  }
  return pts;
}

// Red is the low byte: 0x0000FF gives QColor(255, 0, 0).
QColor Q(uint32_t c, int alpha = 255) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), alpha);
}

void Ours(TBitmap& b, const std::vector<TPrim>& prims) {
  TIECanvas c(b.Canvas());
  TIEPen* pen = c.Pen();
  TIEBrush* brush = c.Brush();
  for (const TPrim& p : prims) {
    switch (p.Kind) {
    case 0:
      // The pen keeps its state between primitives and a polygon leaves it clear, so each case
      // sets all it depends on.
      pen->SetStyle(psSolid);
      pen->SetWidth(3);
      pen->SetColor(TColor(p.Color));
      c.DrawLine(p.X, p.Y, p.X + p.W, p.Y + p.H);
      break;
    case 1:
      pen->SetStyle(psSolid);
      pen->SetWidth(3);
      pen->SetColor(TColor(p.Color));
      // Without this the ellipse would be filled with the solid brush left by an earlier polygon.
      brush->SetStyle(bsClear);
      c.Ellipse(p.X, p.Y, p.X + p.W, p.Y + p.H);
      break;
    case 2:
      pen->SetStyle(psClear);
      brush->SetStyle(bsSolid);
      brush->SetColor(TColor(p.Color));
      brush->SetTransparency(128);
      c.Polygon(Star(p));
      // Restores opacity, as the same brush object serves the primitives that follow.
      brush->SetTransparency(255);
      break;
    default:
      c.GradientFillRect(TRect{p.X, p.Y, p.X + p.W, p.Y + p.H}, TColor(p.Color), TColor(~p.Color & 0xFFFFFF),
                         gpgDiagonal);
      break;
    }
  }
}

void Peer(QImage& img, const std::vector<TPrim>& prims) {
  QPainter q(&img);
  q.setRenderHint(QPainter::Antialiasing, true);
  for (const TPrim& p : prims) {
    switch (p.Kind) {
    case 0:
      q.setPen(QPen(Q(p.Color), 3));
      q.drawLine(QPointF(p.X, p.Y), QPointF(p.X + p.W, p.Y + p.H));
      break;
    case 1:
      q.setPen(QPen(Q(p.Color), 3));
      q.setBrush(Qt::NoBrush);
      // QRectF takes a width and height where our call takes the far corner; the peer's box is one
      // pixel smaller each way.
      q.drawEllipse(QRectF(p.X, p.Y, p.W - 1, p.H - 1));
      break;
    case 2: {
      q.setPen(Qt::NoPen);
      q.setBrush(Q(p.Color, 128));
      QPolygon poly;
      for (const TPoint& t : Star(p))
        poly << QPoint(t.X, t.Y);
      q.drawPolygon(poly, Qt::OddEvenFill);
      break;
    }
    default: {
      QLinearGradient g(QPointF(p.X, p.Y), QPointF(p.X + p.W, p.Y + p.H));
      g.setColorAt(0, Q(p.Color));
      g.setColorAt(1, Q(~p.Color & 0xFFFFFF));
      // Points of the rectangle project between 0 and 1 on the corner-to-corner vector, so the
      // spread does not come into play inside it.
      g.setSpread(QGradient::ReflectSpread);
      q.setPen(Qt::NoPen);
      q.fillRect(QRectF(p.X, p.Y, p.W - 1, p.H - 1), QBrush(g));
      break;
    }
    }
  }
}

// Times a single run of f, in seconds; the minimum over the rounds is kept by the callers.
template <typename F> double Best(F&& f) {
  double best = std::numeric_limits<double>::max();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return best;
}

void BM_Primitives(benchmark::State& state) {
  App();
  const std::vector<TPrim> prims = MakePrims();
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(kW, kH);
  QImage* img = IETBitmapImage(b.get());
  double ours = 1e9, peer = 1e9;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      // Both sides draw into this one image, so it is cleared before each, outside the timing; the
      // translucent polygons then blend over the same background.
      img->fill(Qt::white);
      ours = std::min(ours, Best([&] { Ours(*b, prims); }));
      img->fill(Qt::white);
      peer = std::min(peer, Best([&] { Peer(*img, prims); }));
    }
  }
  state.counters["ours_ms"] = ours * 1000;
  state.counters["qpainter_ms"] = peer * 1000;
  state.counters["ratio"] = ours / peer;
}
// One iteration is enough, since the loop over kRounds inside it does the repeating.
BENCHMARK(BM_Primitives)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TruncateText(benchmark::State& state) {
  App();
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += char('a' + (i * 7) % 26);
  // Spaces at 5, 14, 23 and so on leave words of eight letters after a first one of five.
  for (size_t i = 5; i < text.size(); i += 9)
    text[i] = ' ';
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(300, 50);
  TIECanvas c(b->Canvas());
  TFont font;
  font.SetHeight(-14);
  // Both sides measure with the same font: ours gets the TFont, the peer the QFont made from it.
  const QFont qf = IEMakeQFont(font, 96);
  QFontMetricsF fm = IECanvasFontMetrics(b->Canvas(), qf);
  double ours = 1e9, elided = 1e9;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      ours = std::min(ours, Best([&] {
                        IEDrawText(&c, TRect{0, 0, 200, 40}, text, {.Font = &font}, {}, {},
                                   {.Mode = 3, .ScaleWidths = false, .ScaleFont = false});
                      }));
      elided = std::min(elided, Best([&] {
                          // The conversion to QString is part of the peer's time; DoNotOptimize
                          // keeps the unused result from being optimised away.
                          benchmark::DoNotOptimize(fm.elidedText(QString::fromStdString(text), Qt::ElideRight, 200));
                        }));
    }
  }
  state.counters["ours_ms"] = ours * 1000;
  state.counters["elided_ms"] = elided * 1000;
  state.counters["ratio"] = ours / elided;
}
BENCHMARK(BM_TruncateText)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
