#pragma once
// The picture, the view and the pixman peer the view frame benchmarks share: a 6000 x 4000 (24 MP)
// ie24RGB picture in a 1920 x 1080 view painting off screen, the same pixels as an RGB888 QImage,
// and the best wall-clock time of a number of rounds. Header-only, like bench_support.h.
#ifdef PIXMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

#include "bitmap/bitmap.h"
#include "view/vevozad_view.h"

namespace viewbench {

constexpr int32_t kW = 6000, kH = 4000, kVW = 1920, kVH = 1080;

// An ie24RGB bitmap's pixels as a QImage of format F.
inline QImage ToQImage(TIEBitmap* b, QImage::Format F = QImage::Format_RGB32) {
  QImage q(b->Width(), b->Height(), QImage::Format_RGB888);
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(b->GetScanLine(y));
    uint8_t* d = q.scanLine(y);
    for (int32_t x = 0; x < b->Width(); ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  return F == QImage::Format_RGB888 ? q : q.convertToFormat(F);
}

inline double BestMs(int Rounds, const std::function<void()>& F) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < Rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    F();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Sizes View, gives its picture and Source the same gradient pixels, and brings the view up to date.
inline void SetUpView(TVevozAdView& View, QImage& Source) {
  View.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  View.SetBorderStyle(bsNone);
  View.HandleNeeded();
  View.SetSize(kVW, kVH);
  TIEBitmap* b = View.GetIEBitmap();
  b->Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = static_cast<uint8_t*>(b->GetScanLine(y));
    uint8_t* q = Source.scanLine(y);
    for (int32_t x = 0; x < 3 * kW; ++x) row[x] = q[x] = uint8_t((x / 3 + y) * 7 + x % 3 * 40);
  }
  View.Update();
}

// pixman's nearest-filter composite of Source at Zoom percent into Target (0 without pixman).
inline double PixmanNearestMs(int Rounds, QImage& Source, QImage& Target, double Zoom) {
#ifdef PIXMORA_HAVE_PIXMAN
  return BestMs(Rounds, [&] {
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(Source.bits()),
                                                 int(Source.bytesPerLine()));
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_r8g8b8, kVW, kVH, reinterpret_cast<uint32_t*>(Target.bits()),
                                                 int(Target.bytesPerLine()));
    pixman_transform_t t;
    const double f = 100 / Zoom;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(f), pixman_double_to_fixed(f));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const int w = int(std::min<double>(kVW, kW * Zoom / 100)), h = int(std::min<double>(kVH, kH * Zoom / 100));
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(s);
    pixman_image_unref(d);
  });
#else
  (void)Rounds;
  (void)Source;
  (void)Target;
  (void)Zoom;
  return 0;
#endif
}

} // namespace viewbench
