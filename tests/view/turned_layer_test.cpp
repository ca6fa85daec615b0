// A turned image layer is drawn by sampling its bitmap for each pixel it covers on screen. The
// reference is the picture turned as a whole (TIEBitmap::Rotate) and shown unturned where the
// turned box lies: inside the shape both agree within a few levels, outside it nothing is drawn,
// and on the outline each pixel is what the reference shows there or one pixel away (smooth
// sampling: within the values around it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "layers/image_layer.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

constexpr int32_t kLW = 160, kLH = 100, kPosX = 70, kPosY = 60;

// Smooth ramps, so that a sample taken a pixel away changes a channel by a level or two.
void FillLayer(TIEBitmap& B, bool Alpha) {
  B.Allocate(kLW, kLH, ie24RGB);
  for (int32_t y = 0; y < kLH; ++y)
    for (int32_t x = 0; x < kLW; ++x)
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(40 + x / 2), uint8_t(200 - y / 2), uint8_t(90 + (x + y) / 4)});
  if (!Alpha) return;
  for (int32_t y = 0; y < kLH; ++y)
    for (int32_t x = 0; x < kLW; ++x) B.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(250 - x / 2 - y / 4));
  B.AlphaChannel()->SetFull(false);
}

std::unique_ptr<TVevozAdView> Scene(double Zoom, TIEAntialiasMode Quality) {
  auto v = viewtest::ShownView(720, 560, false);
  v->SetBackground(clBlue);
  v->GetIEBitmap()->Allocate(340, 260, ie24RGB);
  v->GetIEBitmap()->Fill(double(TColor(0x405060)));
  v->SetLayersRotationFilter(Quality);
  // Smooth turns come with a smooth zoom, and the screen is asked to turn with the filter too.
  if (Quality == ierBilinear) {
    v->SetZoomFilter(rfTriangle);
    v->SetLayersRotationUseFilterOnPreview(true);
  }
  v->SetZoom(Zoom);
  return v;
}

void Paint(TVevozAdView* V, TIEBitmap& Out) {
  V->Update();
  V->Repaint();
  Out.Assign(V->BackBuffer());
}

int32_t Diff(TRGB a, TRGB b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct TCase {
  double Angle;
  bool Alpha;
  double Zoom;
  int32_t Transparency;
  TIEAntialiasMode Quality;
};

std::string Name(const TCase& c) {
  return "angle " + std::to_string(c.Angle) + (c.Alpha ? " alpha" : "") + " zoom " + std::to_string(c.Zoom) +
         " transparency " + std::to_string(c.Transparency) + " quality " + std::to_string(int(c.Quality));
}

// Where screen pixel (X, Y) lies against the layer's outline: 1 inside by a margin, -1 outside
// by a margin, 0 on the outline.
int Side(TVevozAdView* V, const TCase& c, int32_t X, int32_t Y) {
  const double z = c.Zoom / 100, m = 1.5 + 1.5 / z;
  const double bx = (X + 0.5 - V->XBmp2Scr(0)) / z, by = (Y + 0.5 - V->YBmp2Scr(0)) / z;
  const double cx = kPosX + int32_t(IETrunc(kLW * 0.5)), cy = kPosY + int32_t(IETrunc(kLH * 0.5));
  const TDPoint q = IERotateDPoint(TDPoint{bx, by}, -c.Angle, cx, cy);
  const double lx = q.X - kPosX, ly = q.Y - kPosY;
  if (lx >= m && lx <= kLW - m && ly >= m && ly <= kLH - m) return 1;
  if (lx < -m || lx > kLW + m || ly < -m || ly > kLH + m) return -1;
  return 0;
}

// Sampled pixels show what the reference shows at the pixel or one pixel away. Smooth ones fade
// the outline over a pixel of the picture where the turned picture blends in its background and
// grows by about a pixel (less at the corners): each channel lies, give or take a dozen levels,
// between the values the reference shows up to a picture pixel and one more around.
bool OnOutline(const TCase& c, TRGB Got, TIEBitmap& Want, int32_t X, int32_t Y) {
  int32_t nearest = 255, lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  const int32_t g[3] = {Got.r, Got.g, Got.b};
  const int32_t r = c.Quality == ierBilinear ? 1 + int32_t(std::ceil(c.Zoom / 100)) : 1;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) {
      const TRGB w = Want.GetPixels_ie24RGB(X + dx, Y + dy);
      nearest = std::min(nearest, Diff(Got, w));
      const int32_t v[3] = {w.r, w.g, w.b};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
    }
  if (c.Quality != ierBilinear) return nearest <= 3;
  for (int k = 0; k < 3; ++k)
    if (g[k] < lo[k] - 12 || g[k] > hi[k] + 12) return false;
  return true;
}

void Compare(const TCase& c) {
  SCOPED_TRACE(Name(c));
  TIEBitmap pic;
  FillLayer(pic, c.Alpha);
  // The layer turned by the view.
  auto direct = Scene(c.Zoom, c.Quality);
  TIELayer* l = direct->GetLayer(direct->LayersAdd(&pic, kPosX, kPosY, true));
  l->SetRotate(c.Angle);
  l->SetTransparency(c.Transparency);
  direct->LayersDeselectAll(false);
  // The picture turned first, placed where the turned box starts.
  TIEBitmap turned;
  turned.Assign(&pic);
  turned.Rotate(c.Angle, c.Quality == ierBilinear ? ierBilinear : ierNone, clNone);
  TPoint pts[4] = {{0, 0}, {kLW, 0}, {kLW, kLH}, {0, kLH}};
  IERotatePoints(pts, 4, c.Angle, int32_t(IETrunc(kLW * 0.5)), int32_t(IETrunc(kLH * 0.5)));
  int32_t minX = pts[0].X, minY = pts[0].Y;
  for (const TPoint& p : pts) {
    minX = std::min(minX, p.X);
    minY = std::min(minY, p.Y);
  }
  auto reference = Scene(c.Zoom, c.Quality);
  reference->GetLayer(reference->LayersAdd(&turned, kPosX + minX, kPosY + minY, true))->SetTransparency(c.Transparency);
  reference->LayersDeselectAll(false);
  TIEBitmap got, want;
  Paint(direct.get(), got);
  Paint(reference.get(), want);
  ASSERT_EQ(got.Width(), want.Width());
  int32_t worstInside = 0, bad = 0;
  // Around the layer's centre, a few pixels past its turned corners.
  const double z = c.Zoom / 100, reach = std::hypot(kLW, kLH) / 2 * z + 8;
  const double mx = direct->XBmp2Scr(0) + (kPosX + kLW / 2) * z, my = direct->YBmp2Scr(0) + (kPosY + kLH / 2) * z;
  const int32_t x1 = std::max(4, int32_t(mx - reach)), x2 = std::min(got.Width() - 4, int32_t(mx + reach));
  const int32_t y1 = std::max(4, int32_t(my - reach)), y2 = std::min(got.Height() - 4, int32_t(my + reach));
  for (int32_t y = y1; y < y2; ++y)
    for (int32_t x = x1; x < x2; ++x) {
      const TRGB g = got.GetPixels_ie24RGB(x, y);
      const int side = Side(direct.get(), c, x, y);
      if (side == 1) {
        worstInside = std::max(worstInside, Diff(g, want.GetPixels_ie24RGB(x, y)));
        continue;
      }
      if (side == -1) {
        if (g != want.GetPixels_ie24RGB(x, y) && bad++ < 3) ADD_FAILURE() << "drawn outside at " << x << "," << y;
        continue;
      }
      if (!OnOutline(c, g, want, x, y) && bad++ < 3) ADD_FAILURE() << "outline at " << x << "," << y;
    }
  // Smooth reductions average each pixel's footprint; the two-step path's filtered reduction of
  // the turned alpha comes out a few levels lower, which shows as one level more in a channel
  // far from the background's.
  EXPECT_LE(worstInside, c.Quality == ierBilinear && c.Zoom < 100 ? 4 : 3);
}

TEST(TurnedLayer, DrawnStraightFromTheBitmapMatchesTheTurnedPicture) {
  for (double angle : {0.0, 30.0, 90.0, 180.0, -45.0})
    for (bool alpha : {false, true})
      for (double zoom : {25.0, 100.0, 200.0})
        for (int32_t transparency : {255, 128}) Compare({angle, alpha, zoom, transparency, ierFast});
}

TEST(TurnedLayer, SmoothQualityMatchesThePictureTurnedWithInterpolationAndZoomedWithAFilter) {
  for (double angle : {30.0, -45.0})
    for (double zoom : {25.0, 100.0, 200.0}) Compare({angle, true, zoom, 255, ierBilinear});
}

// Black and white cells turned by 30 degrees over red, at 100 %: only a smooth turn mixes the two
// cells into greys.
int32_t GreysOfTheTurnedCells(bool UseFilterOnPreview, bool Output) {
  auto v = viewtest::ShownView(300, 220, false);
  v->GetIEBitmap()->Allocate(200, 150, ie24RGB);
  v->GetIEBitmap()->Fill(double(clRed));
  v->SetLayersRotationFilter(ierBilinear);
  v->SetLayersRotationUseFilterOnPreview(UseFilterOnPreview);
  TIEBitmap cells(80, 60, ie24RGB);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x)
      cells.SetPixels_ie24RGB(x, y, ((x / 3 + y / 3) % 2) ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  v->GetLayer(v->LayersAdd(&cells, 60, 45, true))->SetRotate(30);
  v->LayersDeselectAll(false);
  TIEBitmap shot;
  if (Output) {
    v->LayersDrawTo(&shot, true);
  } else {
    v->Update();
    v->Repaint();
    shot.Assign(v->BackBuffer());
  }
  int32_t greys = 0;
  for (int32_t y = 0; y < shot.Height(); ++y)
    for (int32_t x = 0; x < shot.Width(); ++x) {
      const TRGB p = shot.GetPixels_ie24RGB(x, y);
      greys += p.r == p.g && p.g == p.b && p.r > 16 && p.r < 240;
    }
  return greys;
}

TEST(TurnedLayer, TheScreenTurnsWithTheFilterOnlyWhenAskedWhileOutputAlwaysDoes) {
  struct Case {
    bool useFilterOnPreview, output, smooth;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output ? "merged picture" : "screen") +
                 (c.useFilterOnPreview ? ", filter on preview" : ""));
    const int32_t greys = GreysOfTheTurnedCells(c.useFilterOnPreview, c.output);
    if (c.smooth)
      EXPECT_GT(greys, 500);
    else
      EXPECT_EQ(greys, 0);
  }
}

TEST(TurnedLayer, DelayingTheFilterOnPreviewIsTheDelayedFastDrawing) {
  auto v = viewtest::ShownView(100, 100, false);
  EXPECT_FALSE(v->LayersRotationUseFilterOnPreview());
  EXPECT_TRUE(v->LayersRotationDelayFilterOnPreview());
  v->SetLayersRotationDelayFilterOnPreview(false);
  EXPECT_EQ(v->LayersFastDrawing(), iefNormal);
  EXPECT_FALSE(v->LayersRotationDelayFilterOnPreview());
  v->SetLayersRotationDelayFilterOnPreview(true);
  EXPECT_EQ(v->LayersFastDrawing(), iefDelayed);
  v->SetLayersFastDrawing(iefFast);
  EXPECT_FALSE(v->LayersRotationDelayFilterOnPreview());
}

}  // namespace
