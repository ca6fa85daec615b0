// Rendering a 4000 x 3000 24-bit image into a 1920 x 1080 24-bit back buffer at 33 %, 100 % and
// 400 % zoom, opaque and at Transparency 128 (no smoothing: nearest source pixels), as the image
// view repaints. Peers, timed in the same run on the same pixels:
//   - QPainter::drawImage on a QImage target, SmoothPixmapTransform off, opacity 128 / 255 for the
//     translucent cases; with 24-bit images (RGB888, the same data as ours) and with 32-bit ones
//     (RGB32, Qt's own fastest format);
//   - pixman's nearest-filter composite (PIXMORA_HAVE_PIXMAN): SRC for opaque, OVER with a solid
//     mask of alpha 128 for translucent; 24-bit (r8g8b8) and 32-bit (x8r8g8b8).
// Ours runs TIEBitmap::RenderToTIEBitmap with rfNone, no tables kept and no solid background; like
// the peers, it draws on the calling thread.
// Ours and the 24-bit peers share the same source and destination memory. The contenders take turns
// over several rounds and each keeps its best time. Counters: ours_ms, the peers' ms, and
// ratio = ours / fastest peer of the four (below 1 means we are faster).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "bitmap/bitmap.h"

#ifdef PIXMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int32_t kSW = 4000, kSH = 3000, kDW = 1920, kDH = 1080;
constexpr int kRounds = 25;

struct TZoom {
  int32_t xs, ys, dxs, dys; // source rectangle
  int32_t dxd, dyd;         // destination rectangle at (0, 0)
};
// 33 %: the whole image; 100 %: a window of the image; 400 %: a quarter-size window.
const TZoom kZooms[] = {
    {0, 0, kSW, kSH, 1320, 990}, {1000, 1000, kDW, kDH, kDW, kDH}, {1000, 1000, 480, 270, kDW, kDH}};

void FillPattern(uint8_t* row, int64_t bytes, int32_t y) {
  uint32_t s = uint32_t(y) * 2654435761u + 1;
  for (int64_t i = 0; i < bytes; ++i) {
    s = s * 1664525u + 1013904223u;
    row[i] = uint8_t((i / 3 + y) / 32 * 7 + (s >> 29));
  }
}

double TimeOnce(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Ours and the 24-bit peers draw from and into the very same memory (our bitmaps wrap the QImages'
// pixels), so that no contender gains or loses by where its buffers lie.
struct TImages {
  QImage qsrc24, qdst24, qsrc32, qdst32;
  std::unique_ptr<TIEBitmap> src, dst;
  TImages() {
    qsrc24 = QImage(kSW, kSH, QImage::Format_RGB888);
    qdst24 = QImage(kDW, kDH, QImage::Format_RGB888);
    for (int32_t y = 0; y < kSH; ++y)
      FillPattern(qsrc24.scanLine(y), int64_t(kSW) * 3, y);
    qsrc32 = qsrc24.convertToFormat(QImage::Format_RGB32);
    qdst32 = QImage(kDW, kDH, QImage::Format_RGB32);
    qdst24.fill(Qt::gray);
    qdst32.fill(Qt::gray);
    src = std::make_unique<TIEBitmap>();
    src->EncapsulateMemory(qsrc24.bits(), kSW, kSH, ie24RGB, false, ieboTOPLEFT);
    dst = std::make_unique<TIEBitmap>();
    dst->EncapsulateMemory(qdst24.bits(), kDW, kDH, ie24RGB, false, ieboTOPLEFT);
  }
};

TImages& Images() {
  static TImages images;
  return images;
}

void Ours(TImages& im, const TZoom& z, int32_t transparency) {
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  im.src->RenderToTIEBitmap(im.dst.get(), &xl, &yl, nullptr, 0, 0, z.dxd, z.dyd, z.xs, z.ys, z.dxs, z.dys,
                            false, false, transparency, rfNone, true, ielNormal, 1.0);
}

void Painter(QImage& dst, const QImage& src, const TZoom& z, int32_t transparency) {
  QPainter p(&dst);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (transparency < 255) p.setOpacity(transparency / 255.0);
  p.drawImage(QRectF(0, 0, z.dxd, z.dyd), src, QRectF(z.xs, z.ys, z.dxs, z.dys));
}

#ifdef PIXMORA_HAVE_PIXMAN
void Pixman(const QImage& srcImg, QImage& dstImg, pixman_format_code_t fmt, const TZoom& z,
            int32_t transparency) {
  pixman_image_t* s = pixman_image_create_bits(
      fmt, srcImg.width(), srcImg.height(),
      reinterpret_cast<uint32_t*>(const_cast<uchar*>(srcImg.constBits())), int(srcImg.bytesPerLine()));
  pixman_image_t* d =
      pixman_image_create_bits(fmt, dstImg.width(), dstImg.height(),
                               reinterpret_cast<uint32_t*>(dstImg.bits()), int(dstImg.bytesPerLine()));
  const double sx = double(z.dxs) / z.dxd, sy = double(z.dys) / z.dyd;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  // Source positions are given in destination space, before the transform.
  const int32_t ox = int32_t(z.xs / sx), oy = int32_t(z.ys / sy);
  if (transparency >= 255) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, ox, oy, 0, 0, 0, 0, z.dxd, z.dyd);
  } else {
    const pixman_color_t c{0, 0, 0, uint16_t(transparency * 257)};
    pixman_image_t* m = pixman_image_create_solid_fill(&c);
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, ox, oy, 0, 0, 0, 0, z.dxd, z.dyd);
    pixman_image_unref(m);
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
#endif

void BM_Render(benchmark::State& state) {
  const TZoom& z = state.range(0) == 33 ? kZooms[0] : state.range(0) == 100 ? kZooms[1] : kZooms[2];
  const auto transparency = int32_t(state.range(1));
  TImages& im = Images();
  constexpr double kNone = std::numeric_limits<double>::max();
  double ours = kNone, painter24 = kNone, painter32 = kNone, pixman24 = 0, pixman32 = 0;
#ifdef PIXMORA_HAVE_PIXMAN
  pixman24 = pixman32 = kNone;
#endif
  for (auto _ : state) {
    // The contenders take turns, so that each meets the same machine load; each keeps its best.
    for (int r = 0; r < kRounds; ++r) {
      ours = std::min(ours, TimeOnce([&] { Ours(im, z, transparency); }));
      painter24 = std::min(painter24, TimeOnce([&] { Painter(im.qdst24, im.qsrc24, z, transparency); }));
      painter32 = std::min(painter32, TimeOnce([&] { Painter(im.qdst32, im.qsrc32, z, transparency); }));
#ifdef PIXMORA_HAVE_PIXMAN
      pixman24 =
          std::min(pixman24, TimeOnce([&] { Pixman(im.qsrc24, im.qdst24, PIXMAN_r8g8b8, z, transparency); }));
      pixman32 = std::min(pixman32,
                          TimeOnce([&] { Pixman(im.qsrc32, im.qdst32, PIXMAN_x8r8g8b8, z, transparency); }));
#endif
    }
    state.SetIterationTime(ours / 1000.0);
  }
  double best = std::min(painter24, painter32);
  if (pixman24 > 0) best = std::min({best, pixman24, pixman32});
  state.counters["ours_ms"] = ours;
  state.counters["qpainter24_ms"] = painter24;
  state.counters["qpainter32_ms"] = painter32;
  if (pixman24 > 0) {
    state.counters["pixman24_ms"] = pixman24;
    state.counters["pixman32_ms"] = pixman32;
  }
  state.counters["ratio"] = ours / best;
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"zoom", "transparency"});
  for (int64_t zoom : {33, 100, 400})
    for (int64_t t : {255, 128})
      b->Args({zoom, t});
}

BENCHMARK(BM_Render)->Apply(Cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
