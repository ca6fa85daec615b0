// Scrolling the thumbnail view against QPainter drawing the same frames on the same thread.
// 100,000 entries hold their thumbnails already (130 x 98, 24 bits, four patterns; nothing is
// read from files). The view is 1920 x 1080 with cells of the thumbnails' size (filled cells,
// 1-pixel borders: 14 columns, about 150 cells a frame), so both sides draw the thumbnails at
// their size. Two looks: plain (square borders, no texts) and the view's default (rounded
// borders and a bottom text per cell, a name like IMG_000123.jpg in the view's text font). For
// each look two runs from the top: 200 frames scrolled by 64 pixels, and 100 frames scrolled by a
// page (1080 pixels).
//   ours      for each frame ViewY is set and the view repaints its back buffer (PaintTo): the
//             background, then per visible cell its fill, its thumbnail (the first time a cell
//             shows, the display cache takes the held bitmap, as in real scrolling: held at the
//             displayed size and format, its pixels are borrowed from the store, not copied), its
//             text and its border. Our thread pool has one worker.
//   qpainter  for the same frames, a QPainter on a 1920 x 1080 QImage fills the background and,
//             per visible cell at the same position, fills the cell, draws the same-size thumbnail
//             with drawImage, draws the cell's text centred at the bottom of the cell (measured
//             with the font's metrics, as ours measures it) and outlines the cell; the default look
//             fills and outlines rounded rectangles of the same corners. The visible cells come
//             from the grid's arithmetic. Its thumbnails are QImages converted beforehand to the
//             target's format; it runs on an RGB32 target (its fastest blit) and on an RGB888 one
//             (the 24 bits of our back buffer).
//             The view holds 100,000 thumbnails of its own, so a page brings pictures that are
//             not in the processor's caches; the peer draws distinct copies too (kPool QImages of
//             the same four patterns, entry i drawing copy i % kPool: 100 MB, far more than the
//             caches hold), on the RGB32 target. That run is the peer the ratios name; the runs
//             over the four patterns alone (always in the caches) are reported as well.
// Qt's raster engine spreads large fills over its own threads on both sides (our canvas draws
// with it too).
// Counters (milliseconds): worst and median frame of each side, ratios ours / qpainter (below 1
// is faster), median_ratio_rgb888 against QPainter on the 24-bit target alone and
// hot_worst_ratio / hot_median_ratio against the faster run over the four patterns alone. The goals are
// a worst frame of 16 ms and at most 1.5 times QPainter; they are printed, not asserted.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "io/multi_bitmap.h"
#include "library/init.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/graphics.h"
#include "platform/gui/screens.h"
#include "platform/gui/tbitmap.h"
#include "view_frame_support.h"

namespace {

using namespace pixbench;

constexpr int32_t kEntries = 100000, kViewW = 1920, kViewH = 1080, kPicW = 130, kPicH = 98, kPatterns = 4;
constexpr int32_t kLineStep = 64, kLineFrames = 200, kPageFrames = 100;
// The peer's distinct thumbnails: about 14 pages of cells.
constexpr int32_t kPool = 2048;

enum class TLook { Plain, Default };

std::string Name(int32_t i) {
  char b[32];
  std::snprintf(b, sizeof b, "IMG_%06d.jpg", int(i));
  return b;
}

// Pattern p of the thumbnails: a colour of its own with stripes, B, G, R order.
std::unique_ptr<TIEBitmap> Pattern(int32_t p) {
  return pixbench::MakeStripedPattern(kPicW, kPicH, p);
}

// The grid the view laid out: the first cell's corner, the pitch, the columns and the cell and
// picture areas.
struct TGrid {
  int32_t Left = 0, Top = 0, PitchX = 0, PitchY = 0, Cols = 0, CellW = 0, CellH = 0, AreaW = 0, AreaH = 0;
};

struct TFixture {
  TVevozAdMView View;
  TGrid Grid;
  std::vector<QImage> Rgb32, Rgb888, Rgb32Pool;
  std::vector<std::string> Names;
  QFont Font;
  TLook Look = TLook::Plain;
  bool Ok = true;

  TFixture() {
    IEEnsureGuiApplication(); // both sides draw text
    IERegisterLibraryFormats();
    View.SetHasParent(true);
    View.SetBounds(0, 0, kViewW, kViewH);
    // Cells the size of the held thumbnails: they are drawn as they are, never resampled.
    View.SetThumbWidth(kPicW);
    View.SetThumbHeight(kPicH);
    View.HandleNeeded();
    std::vector<std::unique_ptr<TIEBitmap>> pats;
    for (int32_t p = 0; p < kPatterns; ++p) {
      pats.push_back(Pattern(p));
      Rgb32.push_back(viewbench::ToQImage(pats.back().get(), QImage::Format_RGB32));
      Rgb888.push_back(viewbench::ToQImage(pats.back().get(), QImage::Format_RGB888));
    }
    for (int32_t i = 0; i < kPool; ++i) Rgb32Pool.push_back(Rgb32[size_t(i % kPatterns)].copy());
    View.LockUpdate();
    for (int32_t i = 0; i < kEntries; ++i) {
      View.AppendImage(pats[size_t(i % kPatterns)].get());
      Names.push_back(Name(i));
      View.SetImageBottomText(i, Names.back());
    }
    View.UnlockUpdate();
    Font = IEMakeQFont(*View.BottomTextFont(), 96);
    SetLook(TLook::Plain);
  }

  void SetLook(TLook L) {
    Look = L;
    View.SetThumbnailsBorderCurved(L == TLook::Default);
    View.SetShowText(L == TLook::Default);
    // The text's band lies below the picture inside the cell: the picture keeps its size.
    View.SetThumbHeight(kPicH + (L == TLook::Default ? View.BottomTextHeight() : 0));
    View.Update();
    Grid = TGrid{};
    ReadGrid();
  }

  void ReadGrid() {
    const TIEImageInfo* a = View.IEMBitmap()->GetImageInfo(0);
    const TIEImageInfo* b = View.IEMBitmap()->GetImageInfo(1);
    Grid.Left = a->X;
    Grid.Top = a->Y;
    Grid.PitchX = b->X - a->X;
    while (Grid.Cols < kEntries && View.IEMBitmap()->GetImageInfo(Grid.Cols)->row == 0) ++Grid.Cols;
    Grid.PitchY = View.IEMBitmap()->GetImageInfo(Grid.Cols)->Y - a->Y;
    const TPoint cell = View.ThumbSizeInfo(itsCell), area = View.ThumbSizeInfo(itsImage);
    Grid.CellW = cell.X;
    Grid.CellH = cell.Y;
    Grid.AreaW = area.X;
    Grid.AreaH = area.Y;
    // The peer's arithmetic must give every cell the view's position.
    for (int32_t i = 0; i < kEntries; ++i) {
      const TIEImageInfo* e = View.IEMBitmap()->GetImageInfo(i);
      Ok = Ok && e->X == Grid.Left + (i % Grid.Cols) * Grid.PitchX && e->Y == Grid.Top + (i / Grid.Cols) * Grid.PitchY;
    }
    Ok = Ok && Grid.AreaW == kPicW && Grid.AreaH == kPicH;
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// The default look's cell: a rounded fill, the thumbnail, the text and a rounded outline, with
// the corners the view's canvas gives its rounded rectangles.
void PeerRoundedCell(QPainter& p, const QImage& t, const std::string& Text, const QFont& Font, const TGrid& g,
                     int32_t x, int32_t y) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(240, 240, 240));
  p.drawRoundedRect(QRectF(x, y, g.CellW, g.CellH), 2, 2);
  p.drawImage(QPoint(x + (g.AreaW - t.width()) / 2, y + (g.AreaH - t.height()) / 2), t);
  const QString text = QString::fromLatin1(Text.data(), qsizetype(Text.size()));
  const QFontMetrics fm(Font);
  const int32_t tw = fm.horizontalAdvance(text), th = fm.height();
  p.setFont(Font);
  p.setPen(QColor(0, 0, 0));
  p.drawText(QPoint(x + 1 + (g.CellW - tw - 2) / 2, y + g.CellH - th - 1 + fm.ascent()), text);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(x, y, g.CellW - 1, g.CellH - 1), 2, 2);
}

// One QPainter frame at ViewY: what the view draws, from the grid's arithmetic.
void PeerFrame(QImage& Target, const std::vector<QImage>& Thumbs, const TFixture& f, int32_t ViewY) {
  const TGrid& g = f.Grid;
  QPainter p(&Target);
  p.fillRect(0, 0, kViewW, kViewH, QColor(255, 255, 255));
  p.setPen(QColor(128, 128, 128));
  const int32_t firstRow = std::max(0, (ViewY - g.Top - g.CellH + 1) / g.PitchY);
  const int32_t rows = (kEntries + g.Cols - 1) / g.Cols;
  for (int32_t row = firstRow; row < rows; ++row) {
    const int32_t y = g.Top + row * g.PitchY - ViewY;
    if (y >= kViewH) break;
    if (y + g.CellH <= 0) continue;
    for (int32_t col = 0; col < g.Cols; ++col) {
      const int32_t i = row * g.Cols + col;
      if (i >= kEntries) break;
      const int32_t x = g.Left + col * g.PitchX;
      if (f.Look == TLook::Default) {
        PeerRoundedCell(p, Thumbs[size_t(i) % Thumbs.size()], f.Names[size_t(i)], f.Font, g, x, y);
        continue;
      }
      p.fillRect(x, y, g.CellW + 1, g.CellH + 1, QColor(240, 240, 240));
      const QImage& t = Thumbs[size_t(i) % Thumbs.size()];
      p.drawImage(QPoint(x + (g.AreaW - t.width()) / 2, y + (g.AreaH - t.height()) / 2), t);
      p.drawRect(x, y, g.CellW - 1, g.CellH - 1);
    }
  }
}

struct TFrames {
  std::vector<double> Ms;
  bool Same = true;
  double Worst() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
  double Median() const {
    std::vector<double> v = Ms;
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
};

std::vector<int32_t> Origins(int32_t Step, int32_t Frames) {
  std::vector<int32_t> o;
  for (int32_t k = 1; k <= Frames; ++k) o.push_back(k * Step);
  return o;
}

// Our frames: the view starts at the top with its first screen painted (not timed).
TFrames OursRun(TFixture& f, const std::vector<int32_t>& Origins) {
  TVevozAdMView& v = f.View;
  v.SetViewY(0);
  v.UpdateEx(true, false);  // drops the display bitmaps: each run starts alike
  TBitmap* back = v.BackBuffer();
  back->SetSize(kViewW, kViewH);
  back->SetPixelFormat(pf24bit);
  v.PaintTo(back);
  TFrames r;
  // The display bitmap must be the held thumbnail as it is, as the peer draws it.
  const TIEImageInfo* first = v.IEMBitmap()->GetImageInfo(0);
  r.Same = first->cacheImage && v.CacheList()->GetImageWidth(first->cacheImage) == kPicW &&
           v.CacheList()->GetImageHeight(first->cacheImage) == kPicH;
  for (int32_t y : Origins) {
    v.SetViewY(y);
    r.Ms.push_back(1000 * SecondsOf([&] { v.PaintTo(back); }));
  }
  return r;
}

TFrames PeerRun(TFixture& f, const std::vector<QImage>& Thumbs, QImage::Format Format,
                const std::vector<int32_t>& Origins) {
  QImage target(kViewW, kViewH, Format);
  PeerFrame(target, Thumbs, f, 0);
  TFrames r;
  for (int32_t y : Origins) r.Ms.push_back(1000 * SecondsOf([&] { PeerFrame(target, Thumbs, f, y); }));
  return r;
}

void Scroll(benchmark::State& state, TLook Look, int32_t Step, int32_t Frames) {
  TFixture& f = Fixture();
  f.SetLook(Look);
  if (!f.Ok) {
    state.SkipWithError("the view's grid is not the one the peer draws");
    return;
  }
  TWorkers one(1);
  const std::vector<int32_t> origins = Origins(Step, Frames);
  TFrames ours, p32, p24, pool;
  for (auto _ : state) {
    ours = OursRun(f, origins);
    pool = PeerRun(f, f.Rgb32Pool, QImage::Format_RGB32, origins);
    p32 = PeerRun(f, f.Rgb32, QImage::Format_RGB32, origins);
    p24 = PeerRun(f, f.Rgb888, QImage::Format_RGB888, origins);
    state.SetIterationTime(ours.Median() / 1000);
  }
  if (!ours.Same) {
    state.SkipWithError("the view does not draw the thumbnails at their size");
    return;
  }
  const TFrames& hot = p32.Median() <= p24.Median() ? p32 : p24;
  const TFrames& peer = pool;
  state.counters["ours_worst_ms"] = ours.Worst();
  state.counters["ours_median_ms"] = ours.Median();
  state.counters["qp_worst_ms"] = peer.Worst();
  state.counters["qp_median_ms"] = peer.Median();
  state.counters["qp_rgb32_median_ms"] = p32.Median();
  state.counters["qp_rgb888_median_ms"] = p24.Median();
  state.counters["worst_ratio"] = peer.Worst() > 0 ? ours.Worst() / peer.Worst() : 0;
  state.counters["median_ratio"] = peer.Median() > 0 ? ours.Median() / peer.Median() : 0;
  state.counters["median_ratio_rgb888"] = p24.Median() > 0 ? ours.Median() / p24.Median() : 0;
  state.counters["qp_hot_worst_ms"] = hot.Worst();
  state.counters["qp_hot_median_ms"] = hot.Median();
  state.counters["hot_worst_ratio"] = hot.Worst() > 0 ? ours.Worst() / hot.Worst() : 0;
  state.counters["hot_median_ratio"] = hot.Median() > 0 ? ours.Median() / hot.Median() : 0;
}

void BM_ScrollLines(benchmark::State& state) { Scroll(state, TLook::Plain, kLineStep, kLineFrames); }
void BM_ScrollPages(benchmark::State& state) { Scroll(state, TLook::Plain, kViewH, kPageFrames); }
void BM_ScrollLinesDefaultLook(benchmark::State& state) { Scroll(state, TLook::Default, kLineStep, kLineFrames); }
void BM_ScrollPagesDefaultLook(benchmark::State& state) { Scroll(state, TLook::Default, kViewH, kPageFrames); }

BENCHMARK(BM_ScrollLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ScrollPages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ScrollLinesDefaultLook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ScrollPagesDefaultLook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
