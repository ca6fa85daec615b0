// IEAffineDraw against a per-pixel reference: every destination pixel is mapped on its own and
// tested against the source's rectangle, so the row spans the routine solves must agree with it
// exactly, whatever the turn, scale or mirror; pixels outside the clip or the source stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "processing/affine_draw.h"

namespace {

constexpr int32_t kSW = 37, kSH = 23, kDW = 90, kDH = 70;

TRGB SourcePixel(int32_t x, int32_t y) { return TRGB{uint8_t(x * 6), uint8_t(y * 11), uint8_t(x * y)}; }

void MakeSource(TIEBitmap& S, bool Alpha) {
  S.Allocate(kSW, kSH, ie24RGB);
  for (int32_t y = 0; y < kSH; ++y)
    for (int32_t x = 0; x < kSW; ++x) S.SetPixels_ie24RGB(x, y, SourcePixel(x, y));
  if (!Alpha) return;
  for (int32_t y = 0; y < kSH; ++y)
    for (int32_t x = 0; x < kSW; ++x) S.AlphaChannel()->SetPixels_ie8(x, y, uint8_t((x * 7 + y * 5) % 256));
  S.AlphaChannel()->SetFull(false);
}

void MakeDest(TIEBitmap& D) {
  D.Allocate(kDW, kDH, ie24RGB);
  for (int32_t y = 0; y < kDH; ++y)
    for (int32_t x = 0; x < kDW; ++x) D.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 77});
}

// Destination pixel centre -> source: turned by Angle degrees, Scale source pixels per
// destination pixel (negative mirrors), centred on destination point (Cx, Cy).
TIEAffineMap Turn(double Angle, double Scale, double Cx, double Cy) {
  const double a = Angle * std::numbers::pi / 180, c = std::cos(a) * Scale, s = std::sin(a) * std::fabs(Scale);
  TIEAffineMap m;
  m.Ux = c;
  m.Uy = -s;
  m.Vx = s;
  m.Vy = std::cos(a) * std::fabs(Scale);
  m.U0 = kSW / 2.0 - (Cx * m.Ux + Cy * m.Uy);
  m.V0 = kSH / 2.0 - (Cx * m.Vx + Cy * m.Vy);
  return m;
}

// d moved toward v by a / 255 of the way, to the nearest level.
uint8_t Mix(int32_t d, int32_t v, int32_t a) { return uint8_t(std::lround(d + double(v - d) * a / 255.0)); }

struct TCase {
  const char* Name;
  TIEAffineMap Map;
  TRect Clip;
  bool Alpha;
  int32_t Transparency;
  double Opacity;
};

TEST(AffineDraw, NearestSamplesMatchAPerPixelReference) {
  const TCase cases[] = {
      {"identity", Turn(0, 1, 40, 30), Rect(0, 0, kDW, kDH), false, 255, 1.0},
      {"quarter turn", Turn(90, 1, 45, 35), Rect(0, 0, kDW, kDH), false, 255, 1.0},
      {"turned and shrunk", Turn(30, 1.4, 45, 35), Rect(0, 0, kDW, kDH), true, 255, 1.0},
      {"turned back, enlarged", Turn(-45, 0.4, 45, 35), Rect(0, 0, kDW, kDH), true, 200, 0.6},
      {"mirrored", Turn(0, -1, 45, 35), Rect(0, 0, kDW, kDH), false, 128, 1.0},
      {"half a turn past the edge", Turn(180, 0.5, 5, 60), Rect(0, 0, kDW, kDH), true, 255, 1.0},
      {"clipped", Turn(20, 0.5, 45, 35), Rect(30, 25, 61, 47), false, 255, 1.0},
      {"clip beyond the destination", Turn(-70, 0.3, 45, 35), Rect(-20, -9, kDW + 40, kDH + 8), true, 255, 1.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap src, dst, before;
    MakeSource(src, c.Alpha);
    MakeDest(dst);
    before.Assign(&dst);
    TIEAffineDrawParams p;
    p.Map = c.Map;
    p.Clip = c.Clip;
    p.Transparency = c.Transparency;
    p.Opacity = c.Opacity;
    IEAffineDraw(&src, &dst, p);
    int drawn = 0, bad = 0;
    for (int32_t y = 0; y < kDH; ++y)
      for (int32_t x = 0; x < kDW; ++x) {
        const TRGB d = before.GetPixels_ie24RGB(x, y);
        TRGB want = d;
        const double u = c.Map.U0 + x * c.Map.Ux + y * c.Map.Uy, v = c.Map.V0 + x * c.Map.Vx + y * c.Map.Vy;
        const bool inClip = x >= c.Clip.Left && x < c.Clip.Right && y >= c.Clip.Top && y < c.Clip.Bottom;
        if (inClip && u >= 0 && u < kSW && v >= 0 && v < kSH) {
          const auto sx = int32_t(u), sy = int32_t(v);
          const int32_t alpha = c.Alpha ? src.AlphaChannel()->GetPixels_ie8(sx, sy) : 255;
          const auto a = int32_t(std::trunc(std::min(c.Transparency, alpha) * c.Opacity));
          const TRGB s = SourcePixel(sx, sy);
          want = TRGB{Mix(d.b, s.b, a), Mix(d.g, s.g, a), Mix(d.r, s.r, a)};
          ++drawn;
        }
        if (dst.GetPixels_ie24RGB(x, y) != want && bad++ < 3) ADD_FAILURE() << "at " << x << "," << y;
      }
    EXPECT_GT(drawn, 20);
  }
}

TEST(AffineDraw, BilinearBlendsNeighboursAndFadesTheOutline) {
  TIEBitmap src, dst;
  src.Allocate(2, 1, ie24RGB);
  src.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  src.SetPixels_ie24RGB(1, 0, TRGB{200, 100, 40});
  dst.Allocate(4, 1, ie24RGB);
  dst.Fill(0.0);
  TIEAffineDrawParams p;
  p.Sampling = ieasBilinear;
  // Destination pixel x samples source position 0.25 + x / 2: 0.25 and 1.75 have a quarter of
  // their neighbourhood outside (alpha 191), 0.75 and 1.25 lie a quarter and three quarters of
  // the way from the first pixel to the second.
  p.Map.U0 = 0.25;
  p.Map.Ux = 0.5;
  p.Map.V0 = 0.5;
  p.Map.Vy = 0;
  p.Clip = Rect(0, 0, 4, 1);
  IEAffineDraw(&src, &dst, p);
  EXPECT_EQ(dst.GetPixels_ie24RGB(1, 0), (TRGB{50, 25, 10}));
  EXPECT_EQ(dst.GetPixels_ie24RGB(2, 0), (TRGB{150, 75, 30}));
  // The outline pixels: the colour held at the edge, mixed in by their coverage (c x 191 / 255 to
  // the nearest: 149.8, 74.9 and 29.96).
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(dst.GetPixels_ie24RGB(3, 0), (TRGB{150, 75, 30}));
}

TEST(AffineDraw, SmoothReductionsAverageWhatEachPixelSpans) {
  // A checkerboard of single pixels reduced four times: nearest picks one colour of it, the
  // smooth reduction the mean of the sixteen pixels each destination pixel spans.
  TIEBitmap src, smooth, nearest;
  src.Allocate(40, 40, ie24RGB);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) src.SetPixels_ie24RGB(x, y, (x + y) % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  TIEAffineDrawParams p;
  p.Map.U0 = p.Map.V0 = 2;
  p.Map.Ux = p.Map.Vy = 4;
  p.Clip = Rect(0, 0, 10, 10);
  p.Sampling = ieasBilinear;
  smooth.Allocate(10, 10, ie24RGB);
  IEAffineDraw(&src, &smooth, p);
  p.Sampling = ieasNearest;
  nearest.Allocate(10, 10, ie24RGB);
  IEAffineDraw(&src, &nearest, p);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      ASSERT_EQ(smooth.GetPixels_ie24RGB(x, y), (TRGB{128, 128, 128})) << x << "," << y;
      ASSERT_EQ(nearest.GetPixels_ie24RGB(x, y), (TRGB{0, 0, 0})) << x << "," << y;
    }
}

TEST(AffineDraw, BandsOfRowsDrawWhatOneThreadDraws) {
  TIEGlobalSettings* s = IEGlobalSettings();
  // The settings go back as they were however the test ends.
  struct TRestore {
    TIEGlobalSettings* S;
    int32_t Threads;
    int64_t MinSize;
    ~TRestore() {
      S->SetImageProcMaxThreads(Threads);
      S->SetImageProcThreadsMinSize(MinSize);
    }
  } restore{s, s->ImageProcMaxThreads(), s->ImageProcThreadsMinSize()};
  s->SetImageProcThreadsMinSize(1);
  TIEBitmap src, one, bands;
  MakeSource(src, true);
  TIEAffineDrawParams p;
  p.Clip = Rect(0, 0, kDW, kDH);
  p.Sampling = ieasBilinear;
  p.Operation = ielMul;
  // Enlarged (bilinear) and reduced (averaged over a grid).
  for (double scale : {0.2, 2.5}) {
    p.Map = Turn(33, scale, 45, 35);
    MakeDest(one);
    MakeDest(bands);
    s->SetImageProcMaxThreads(1);
    IEAffineDraw(&src, &one, p);
    s->SetImageProcMaxThreads(4);
    IEAffineDraw(&src, &bands, p);
    for (int32_t y = 0; y < kDH; ++y)
      for (int32_t x = 0; x < kDW; ++x)
        ASSERT_EQ(one.GetPixels_ie24RGB(x, y), bands.GetPixels_ie24RGB(x, y)) << scale << " at " << x << "," << y;
  }
}

TEST(AffineDraw, OtherPixelFormatsAreRefused) {
  TIEBitmap gray(4, 4, ie8g), rgb(4, 4, ie24RGB), dst(4, 4, ie24RGB);
  const TIEAffineDrawParams p;
  EXPECT_THROW(IEAffineDraw(&gray, &dst, p), EIEException);
  EXPECT_THROW(IEAffineDraw(&rgb, &gray, p), EIEException);
}

}  // namespace
