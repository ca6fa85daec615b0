// Merging layers: the two-layer composition against ImageMagick's Over, the merge's effects
// against what painting shows, flattening, merged copies, and a merge that fails part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/layer_merge.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

// Deterministic pixels; alpha in steps of 5 so that an opacity of 0.6 stays a whole alpha for the
// reference tool.
struct TRand {
  uint32_t s;
  uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

std::unique_ptr<TIEBitmap> RandomRGBA(int32_t W, int32_t H, uint32_t Seed) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  TRand r{Seed};
  TIEBitmap* a = b->AlphaChannel();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(r.Next()), uint8_t(r.Next()), uint8_t(r.Next())});
      const uint32_t k = r.Next() % 8;
      a->SetPixels_ie8(x, y, uint8_t(k == 0 ? 0 : k == 1 ? 255 : 5 * (r.Next() % 52)));
    }
  a->SetFull(false);
  return b;
}

// A PAM (RGB_ALPHA) of what a layer shows: alpha limited by transparency and scaled by opacity.
std::string Pam(TIEBitmap* b, int32_t T, double O) {
  std::string s = "P7\nWIDTH " + std::to_string(b->Width()) + "\nHEIGHT " + std::to_string(b->Height()) +
                  "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      const int32_t a = int32_t(std::min<int32_t>(b->GetAlpha(x, y), T) * O + 0.5);
      s += char(p.r);
      s += char(p.g);
      s += char(p.b);
      s += char(a);
    }
  return s;
}

TEST(LayerMerge, TwoLayersMatchImageMagickOver) {
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  pixtest::TTempDir dir;
  struct TCase {
    int32_t x1, y1, x2, y2, T1;
    double O2;
  } cases[] = {{3, 2, 10, 8, 255, 1.0}, {-4, 5, 0, 0, 200, 0.6}, {0, 0, 30, 25, 255, 0.6}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " over " + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    TIEImageLayer lower(nullptr, RandomRGBA(24, 20, 1).release(), true);
    TIEImageLayer upper(nullptr, RandomRGBA(22, 18, 2).release(), true);
    lower.SetPosXD(c.x1);
    lower.SetPosYD(c.y1);
    lower.SetTransparency(c.T1);
    upper.SetPosXD(c.x2);
    upper.SetPosYD(c.y2);
    upper.SetOpacity(c.O2);
    TIEBitmap out;
    TPoint origin;
    IEMergeLayers(&lower, &upper, nullptr, &out, rfNone, clBlack, true, false, &origin);
    const int32_t left = std::min(c.x1, c.x2), top = std::min(c.y1, c.y2);
    EXPECT_EQ(origin, (TPoint{left, top}));
    const int32_t W = std::max(c.x1 + 24, c.x2 + 22) - left, H = std::max(c.y1 + 20, c.y2 + 18) - top;
    ASSERT_EQ(out.Width(), W);
    ASSERT_EQ(out.Height(), H);
    ASSERT_TRUE(out.HasAlphaChannel());

    ASSERT_TRUE(pixtest::WriteFileText(dir.File("lo.pam"), Pam(lower.Bitmap(), c.T1, 1)));
    ASSERT_TRUE(pixtest::WriteFileText(dir.File("up.pam"), Pam(upper.Bitmap(), 255, c.O2)));
    auto at = [](int32_t x, int32_t y) { return (x >= 0 ? "+" : "") + std::to_string(x) + (y >= 0 ? "+" : "") + std::to_string(y); };
    const auto r = pixtest::RunTool({"convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none",
                                     dir.File("lo.pam"), "-geometry", at(c.x1 - left, c.y1 - top), "-compose",
                                     "Over", "-composite", dir.File("up.pam"), "-geometry",
                                     at(c.x2 - left, c.y2 - top), "-compose", "Over", "-composite", "-depth", "8",
                                     "rgba:-"});
    ASSERT_TRUE(pixtest::Succeeded(r));
    ASSERT_EQ(r.Out.size(), size_t(W) * H * 4);
    int32_t worst = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* ref = reinterpret_cast<const uint8_t*>(r.Out.data()) + (size_t(y) * W + x) * 4;
        const int32_t a = out.GetAlpha(x, y);
        worst = std::max(worst, std::abs(a - ref[3]));
        if (a == 0) continue;  // no colour to speak of
        const TRGB p = out.GetPixels_ie24RGB(x, y);
        worst = std::max({worst, std::abs(p.r - ref[0]), std::abs(p.g - ref[1]), std::abs(p.b - ref[2])});
      }
    EXPECT_LE(worst, 1);
  }
}

// Where both layers lie, each channel is (t a2 + p1 (1 - a2) a1) / a rounded to nearest and the
// alpha a x 255 rounded (a1, a2 the alphas as fractions). The upper colour's share is kept in
// 1/32768, so a value within 1/100 of a half may go either way.
TEST(LayerMerge, OverlapRoundsAsTheFormulaSays) {
  TIEImageLayer lower(nullptr, RandomRGBA(64, 64, 7).release(), true);
  TIEImageLayer upper(nullptr, RandomRGBA(64, 64, 8).release(), true);
  TIEBitmap out;
  IEMergeLayers(&lower, &upper, nullptr, &out, rfNone, clBlack, true, false);
  ASSERT_TRUE(out.HasAlphaChannel());
  int32_t checked = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const double a1 = lower.Bitmap()->GetAlpha(x, y) / 255.0, a2 = upper.Bitmap()->GetAlpha(x, y) / 255.0;
      const double k = (1 - a2) * a1, a = a2 + k;
      EXPECT_EQ(out.GetAlpha(x, y), int32_t(std::nearbyint(a * 255)));
      if (a == 0) continue;
      const TRGB p1 = lower.Bitmap()->GetPixels_ie24RGB(x, y), p2 = upper.Bitmap()->GetPixels_ie24RGB(x, y);
      const TRGB o = out.GetPixels_ie24RGB(x, y);
      const uint8_t TRGB::*ch[] = {&TRGB::b, &TRGB::g, &TRGB::r};
      for (auto c : ch) {
        const double v = (p2.*c * a2 + p1.*c * k) / a;
        if (std::abs(v - std::floor(v) - 0.5) < 0.01) continue;
        ASSERT_EQ(o.*c, int32_t(std::nearbyint(v))) << x << "," << y;
        ++checked;
      }
    }
  EXPECT_GT(checked, 10000);
}

// The row kernel over every pair of alphas, with limits and a mask, across block and vector
// edges: the alpha exactly, the colour as above, and the ends exact.
TEST(LayerMerge, RowKernelCoversEveryAlphaPair) {
  struct TCase {
    uint32_t T1, T2;
    bool Masked;
  } cases[] = {{255, 255, false}, {200, 90, true}};
  const int32_t N = 65536 + 37;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.T1) + "/" + std::to_string(c.T2) + (c.Masked ? " masked" : ""));
    std::vector<uint8_t> p1(size_t(N) * 3), p2(size_t(N) * 3), a1(N), a2(N), m(N, 255), out(size_t(N) * 3), outA(N);
    TRand r{uint32_t(c.T1 + c.T2)};
    for (int32_t x = 0; x < N; ++x) {
      a1[x] = uint8_t(x >> 8);
      a2[x] = uint8_t(x);
      if (c.Masked) m[x] = uint8_t(r.Next());
      // Extremes and random colours, so the largest differences occur.
      for (int32_t k = 0; k < 3; ++k) {
        p1[3 * x + k] = k == 0 ? 0 : k == 1 ? 255 : uint8_t(r.Next());
        p2[3 * x + k] = k == 0 ? 255 : k == 1 ? 0 : uint8_t(r.Next());
      }
    }
    IEMergeOverRow(p1.data(), p2.data(), a1.data(), a2.data(), m.data(), c.T1, c.T2, out.data(), outA.data(), N);
    for (int32_t x = 0; x < N; ++x) {
      const int64_t l1 = std::min<uint32_t>(a1[x], c.T1), l2 = std::min<uint32_t>({a2[x], c.T2, m[x]});
      const int64_t w2 = l2 * 255, w1 = (255 - l2) * l1, d = w2 + w1;
      ASSERT_EQ(outA[x], (2 * d + 255) / 510) << x;
      for (int32_t k = 0; k < 3; ++k) {
        const int64_t lo = p1[3 * x + k], up = p2[3 * x + k], o = out[3 * x + k];
        if (d == 0 || l2 == 255) {
          ASSERT_EQ(o, up) << x;
        } else if (l2 == 0) {
          ASSERT_EQ(o, lo) << x;
        } else {
          const double v = double(up * w2 + lo * w1) / double(d);
          if (std::abs(v - std::floor(v) - 0.5) < 0.01) ASSERT_LE(std::abs(double(o) - v), 0.51) << x;
          else ASSERT_EQ(o, int64_t(std::nearbyint(v))) << x;
        }
      }
    }
  }
}

TEST(LayerMerge, CropMaskVisibilityAndOpaqueResult) {
  auto solid = [](int32_t W, int32_t H, TColor C) {
    auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
    b->Fill(double(C));
    return std::make_unique<TIEImageLayer>(nullptr, b.release(), true);
  };
  auto lower = solid(10, 10, clRed), upper = solid(10, 10, clBlue);
  upper->SetPosXD(5);
  TIEBitmap out;
  // Cropped to the lower layer: the upper's right half goes, and an all-opaque result has no alpha.
  IEMergeLayers(lower.get(), upper.get(), nullptr, &out, rfNone, clWhite, false, true);
  EXPECT_EQ(out.Width(), 10);
  EXPECT_FALSE(out.HasAlphaChannel());
  const TRGB red{0, 0, 255}, blue{255, 0, 0};  // blue, green, red
  EXPECT_EQ(out.GetPixels_ie24RGB(2, 2), red);
  EXPECT_EQ(out.GetPixels_ie24RGB(7, 2), blue);

  // A mask 3 pixels wide lets only those columns of the upper layer through.
  auto mask = std::make_unique<TIEImageLayer>(nullptr, new TIEBitmap(3, 10, ie8g), true);
  mask->Bitmap()->Fill(255.0);
  mask->SetPosXD(6);
  IEMergeLayers(lower.get(), upper.get(), mask.get(), &out, rfNone, clWhite, false, false);
  ASSERT_EQ(out.Width(), 15);
  EXPECT_EQ(out.GetPixels_ie24RGB(5, 0), red);
  EXPECT_EQ(out.GetPixels_ie24RGB(7, 0), blue);
  EXPECT_EQ(out.GetAlpha(12, 0), 0);  // upper alone but masked out

  // An opaque layer reaching in from far left of the cropped result (its alpha a constant row).
  auto left = solid(30, 10, clBlue);
  left->SetPosXD(-25);
  IEMergeLayers(lower.get(), left.get(), nullptr, &out, rfNone, clWhite, false, true);
  ASSERT_EQ(out.Width(), 10);
  EXPECT_FALSE(out.HasAlphaChannel());
  EXPECT_EQ(out.GetPixels_ie24RGB(2, 2), blue);
  EXPECT_EQ(out.GetPixels_ie24RGB(7, 2), red);

  // An invisible lower layer adds nothing.
  lower->SetVisible(false);
  IEMergeLayers(lower.get(), upper.get(), nullptr, &out, rfNone, clWhite, false, false);
  EXPECT_EQ(out.GetAlpha(2, 2), 0);
  EXPECT_EQ(out.GetPixels_ie24RGB(7, 2), blue);
  EXPECT_EQ(out.GetAlpha(7, 2), 255);
}

// A 100 x 100 background at 0, 0 and a 50 x 50 layer at 80, 80.
std::unique_ptr<TVevozAdView> TwoLayerView() {
  auto v = std::make_unique<TVevozAdView>();
  v->SetBackground(clLime);
  TIEBitmap* b0 = v->GetLayer(0)->GetBitmap();
  b0->Allocate(100, 100, ie24RGB);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) b0->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 90});
  TIEBitmap top(50, 50, ie24RGB);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 50; ++x) top.SetPixels_ie24RGB(x, y, TRGB{200, uint8_t(4 * x), uint8_t(4 * y)});
  v->LayersAdd(&top, 80, 80, true);
  return v;
}

TEST(LayerMerge, FlatteningEqualsDrawingAndCopiesLeaveTheViewAlone) {
  auto v = TwoLayerView();
  TIEBitmap drawn;
  v->LayersDrawTo(&drawn, true);
  ASSERT_EQ(drawn.Width(), 130);
  ASSERT_EQ(drawn.Height(), 130);

  // The pairwise merge of a copy agrees with the painting where anything lies.
  TIEBitmap merged;
  EXPECT_TRUE(v->LayersSaveMergedTo(&merged, false));
  EXPECT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->LayersCurrent(), 1);
  ASSERT_EQ(merged.Width(), 130);
  ASSERT_TRUE(merged.HasAlphaChannel());
  EXPECT_EQ(merged.GetAlpha(120, 10), 0);
  for (int32_t y = 0; y < 130; y += 3)
    for (int32_t x = 0; x < 130; x += 3)
      if (merged.GetAlpha(x, y) == 255) {
        ASSERT_EQ(merged.GetPixels_ie24RGB(x, y), drawn.GetPixels_ie24RGB(x, y)) << x << "," << y;
      }

  v->LayersMergeAll(false);
  ASSERT_EQ(v->LayersCount(), 1);
  TIEBitmap* flat = v->IEBitmap();
  ASSERT_EQ(flat->Width(), 130);
  ASSERT_EQ(flat->Height(), 130);
  EXPECT_FALSE(flat->HasAlphaChannel() && !flat->AlphaChannel()->Full());
  EXPECT_EQ(v->GetLayer(0)->PosX(), 0);
  const TRGB lime{0, 255, 0};
  EXPECT_EQ(flat->GetPixels_ie24RGB(120, 10), lime);
  EXPECT_EQ(flat->GetPixels_ie24RGB(10, 120), lime);
  EXPECT_EQ(flat->GetPixels_ie24RGB(50, 60), (TRGB{50, 60, 90}));
  EXPECT_EQ(flat->GetPixels_ie24RGB(125, 85), (TRGB{200, 180, 20}));
  for (int32_t y = 0; y < 130; ++y)
    for (int32_t x = 0; x < 130; ++x)
      ASSERT_EQ(flat->GetPixels_ie24RGB(x, y), drawn.GetPixels_ie24RGB(x, y)) << x << "," << y;
}

// A layer whose alpha channel is partly opaque: flattening (drawing the layers) and merging both
// keep its opaque pixels exactly and lay white by alpha a over black as a.
TEST(LayerMerge, OpaquePixelsOfALayerWithPartialAlphaStayExact) {
  auto v = std::make_unique<TVevozAdView>();
  TIEBitmap* b0 = v->GetLayer(0)->GetBitmap();
  b0->Allocate(60, 60, ie24RGB);
  b0->Fill(0.0);
  // Left half opaque in colour, right half white with alpha growing down the rows.
  TIEBitmap top(20, 20, ie24RGB);
  TIEBitmap* a = top.AlphaChannel();
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool opaque = x < 10;
      top.SetPixels_ie24RGB(x, y, opaque ? TRGB{20, 180, 200} : TRGB{255, 255, 255});
      a->SetPixels_ie8(x, y, uint8_t(opaque ? 255 : 13 * y));
    }
  a->SetFull(false);
  v->LayersAdd(&top, 30, 20, true);
  auto check = [](TIEBitmap& b, const char* what) {
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const uint8_t w = uint8_t(13 * y);
        const TRGB want = x < 10 ? TRGB{20, 180, 200} : TRGB{w, w, w};
        ASSERT_EQ(b.GetPixels_ie24RGB(30 + x, 20 + y), want) << what << " " << x << "," << y;
      }
  };
  TIEBitmap merged;
  ASSERT_TRUE(v->LayersSaveMergedTo(&merged, false));
  ASSERT_EQ(merged.Width(), 60);
  check(merged, "merged");
  v->LayersMergeAll(false);
  ASSERT_EQ(v->LayersCount(), 1);
  ASSERT_EQ(v->IEBitmap()->Width(), 60);
  check(*v->IEBitmap(), "flattened");
}

TEST(LayerMerge, ShadowAndGlowLandWherePaintingDrawsThem) {
  struct TCase {
    const char* Name;
    bool Shadow, Glow;
  } cases[] = {{"shadow", true, false}, {"glow", false, true}, {"both", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = std::make_unique<TVevozAdView>();
    TIEBitmap* b0 = v->GetLayer(0)->GetBitmap();
    b0->Allocate(90, 80, ie24RGB);
    b0->Fill(double(TColor(0xC0E0F0)));
    // A disc with soft alpha, so the shadow and the glow have an outline to follow.
    TIEBitmap disc(30, 30, ie24RGB);
    disc.Fill(double(TColor(0x2040A0)));
    TIEBitmap* a = disc.AlphaChannel();
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        const int32_t d2 = (x - 15) * (x - 15) + (y - 15) * (y - 15);
        a->SetPixels_ie8(x, y, uint8_t(d2 < 100 ? 255 : d2 < 144 ? 128 : 0));
      }
    a->SetFull(false);
    v->LayersAdd(&disc, 30, 25, true);
    TIELayer* l = v->GetLayer(1);
    l->SoftShadow->Enabled = c.Shadow;
    l->SoftShadow->Radius = 4;
    l->SoftShadow->SetOffsetX(4);
    l->SoftShadow->SetOffsetY(4);
    l->InnerGlow->Enabled = c.Glow;
    l->InnerGlow->Radius = 3;
    l->InnerGlow->ShadowColor = TRGB{255, 255, 255};

    TIEBitmap drawn;
    v->LayersDrawTo(&drawn, true);
    TIEBitmap merged;
    v->LayersSaveMergedTo(&merged, false);
    ASSERT_EQ(merged.Width(), drawn.Width());
    ASSERT_EQ(merged.Height(), drawn.Height());
    // The effects must show: the same merge without them differs.
    l->SoftShadow->Enabled = l->InnerGlow->Enabled = false;
    TIEBitmap plain;
    v->LayersSaveMergedTo(&plain, false);
    int32_t worst = 0, effect = 0;
    for (int32_t y = 0; y < merged.Height(); ++y)
      for (int32_t x = 0; x < merged.Width(); ++x) {
        const TRGB p = merged.GetPixels_ie24RGB(x, y), q = drawn.GetPixels_ie24RGB(x, y);
        worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        effect += p == plain.GetPixels_ie24RGB(x, y) ? 0 : 1;
      }
    EXPECT_LE(worst, 2);
    EXPECT_GT(effect, 100);
  }
}

TEST(LayerMerge, AFailingMergeLeavesLayersAndViewAsTheyWere) {
  auto v = TwoLayerView();
  // A 16-bit layer: merging reads it as 24-bit without converting the layer's own pixels.
  TIEBitmap deep(8, 6, ie48RGB);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) deep.SetPixels_ie48RGB(x, y, TRGB48{uint16_t(x * 7001 + 3), uint16_t(y * 9001 + 1), 12345});
  v->LayersAdd(&deep, 10, 10, true);
  TIEBitmap out;
  v->LayersMergeTo(1, 2, &out);
  TIEBitmap* kept = v->GetLayer(2)->GetBitmap();
  ASSERT_EQ(kept->PixelFormat(), ie48RGB);
  EXPECT_EQ(kept->GetPixels_ie48RGB(3, 2).g, 2 * 9001 + 1);

  // A progress handler that raises stops the merge part way, after the layers were taken apart.
  v->SetLayersCurrent(1);
  v->SetOnProgress([](TObject*, int32_t) { throw EIEException("stopped"); });
  TIEBitmap* before1 = v->GetLayer(1)->GetBitmap();
  const int32_t w1 = before1->Width();
  EXPECT_THROW(v->LayersMergeAll(true), EIEException);
  EXPECT_EQ(v->LayersCount(), 3);
  EXPECT_EQ(v->LayersCurrent(), 1);
  EXPECT_EQ(v->IEBitmap(), v->GetLayer(1)->GetBitmap());
  EXPECT_TRUE(v->IsIEBitmapValid());
  EXPECT_EQ(v->LockUpdateCount(), 0);
  EXPECT_EQ(v->ProgressTask(), ietUnknown);
  EXPECT_EQ(v->GetLayer(1)->GetBitmap()->Width(), w1);
  EXPECT_EQ(v->GetLayer(2)->GetBitmap()->PixelFormat(), ie48RGB);
  EXPECT_EQ(v->GetLayer(2)->GetBitmap()->GetPixels_ie48RGB(7, 5).r, 7 * 7001 + 3);
}

TEST(LayerMerge, StackMergesReplaceTheMergedLayers) {
  // Layers 0 and 2 of three: the merge at 0, the old layer 1 above it.
  auto v = TwoLayerView();
  TIEBitmap small(5, 5, ie24RGB);
  small.Fill(double(clYellow));
  v->LayersAdd(&small, 2, 2, true);
  TIELayer* middle = v->GetLayer(1);
  v->LayersMerge(std::vector<int32_t>{0, 2});
  ASSERT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->GetLayer(1), middle);
  EXPECT_EQ(v->LayersCurrent(), 0);
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(3, 3), (TRGB{0, 255, 255}));

  // A layer with its own mask (a list of two): the layer cut by the mask over transparency.
  auto w = TwoLayerView();
  TIEBitmap m(50, 50, ie8g);
  m.Fill(0.0);
  m.FillRect(0, 0, 24, 49, 255.0);
  w->LayersAdd(&m, 80, 80, true);
  w->GetLayer(2)->SetIsMask(true);
  w->LayersMerge(std::vector<int32_t>{1, 2});
  ASSERT_EQ(w->LayersCount(), 2);
  TIELayer* r = w->GetLayer(1);
  EXPECT_EQ(r->PosX(), 80);
  EXPECT_EQ(r->GetBitmap()->GetAlpha(10, 10), 255);
  EXPECT_EQ(r->GetBitmap()->GetAlpha(40, 10), 0);

  // Nothing selected: nothing merged.
  auto u = TwoLayerView();
  u->SetLayerOptions(TIELayerOptions{loAllowMultiSelect});
  u->LayersDeselectAll(false);
  u->LayersMerge(true);
  EXPECT_EQ(u->LayersCount(), 2);
}

TEST(LayerMerge, DrawnLayersTakePartAsTheirPixels) {
  auto v = std::make_unique<TVevozAdView>();
  TIEBitmap* b0 = v->GetLayer(0)->GetBitmap();
  b0->Allocate(100, 100, ie24RGB);
  b0->Fill(double(clWhite));
  v->LayersAdd(ielkShape, 30, 30, 40, 40);
  TIEBitmap pic(10, 10, ie24RGB);
  pic.Fill(double(clLime));
  v->LayersAdd(&pic, 80, 80, true);

  // Index 0 is never converted; polylines take shapes and leave pictures alone.
  v->LayersConvertLayersEx(0, ielkImage, 1, true, false, false, true);
  EXPECT_EQ(v->GetLayer(1)->Kind(), ielkShape);
  v->LayersConvertLayersEx(-3, ielkPolyline, 1, true, false, false, false);
  EXPECT_EQ(v->GetLayer(1)->Kind(), ielkPolyline);
  EXPECT_EQ(v->GetLayer(2)->Kind(), ielkImage);
  v->LayersConvertToImageLayers(-3, 1, true, false);
  EXPECT_EQ(v->GetLayer(1)->Kind(), ielkImage);

  auto w = std::make_unique<TVevozAdView>();
  w->GetLayer(0)->GetBitmap()->Allocate(100, 100, ie24RGB);
  w->GetLayer(0)->GetBitmap()->Fill(double(clWhite));
  w->LayersAdd(ielkShape, 30, 30, 40, 40);
  w->LayersAdd(&pic, 80, 80, true);
  w->LayersMergeAll(true);
  ASSERT_EQ(w->LayersCount(), 1);
  TIEBitmap* flat = w->GetLayer(0)->GetBitmap();
  EXPECT_EQ(flat->GetPixels_ie24RGB(50, 50), (TRGB{0, 0, 255}));  // the shape's red fill
  EXPECT_EQ(flat->GetPixels_ie24RGB(5, 5), (TRGB{255, 255, 255}));
  EXPECT_EQ(flat->GetPixels_ie24RGB(85, 85), (TRGB{0, 255, 0}));
}

}  // namespace
