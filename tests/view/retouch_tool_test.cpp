// The retouch tool: every mode on a stroke, the motion blur's direction, smudge, pixelation
// cells, warp and mode changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "brush_test_support.h"

using namespace brushtest;

namespace {
// A 100 x 100 picture of 6-pixel squares in shades, with a retouch tool enabled.
struct RetouchView {
  std::unique_ptr<TVevozAdView> View = PaintView(100, 100);
  TIERetouchToolInteraction* Tool;
  RetouchView() {
    TIEBitmap* b = View->IEBitmap();
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const uint8_t v = ((x / 6 + y / 6) % 2) ? uint8_t(40 + x) : uint8_t(220 - y);
        b->SetPixels_ie24RGB(x, y, TRGB{v, uint8_t(255 - v), uint8_t(x * 2)});
      }
    View->SetMouseInteractGeneral({miRetouchTool});
    Tool = View->RetouchTool();
    Tool->SetBrushSize(20);
  }
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> p;
    TIEBitmap* b = View->IEBitmap();
    for (int32_t y = 0; y < b->Height(); ++y) {
      const uint8_t* r = static_cast<const uint8_t*>(b->GetScanLine(y));
      p.insert(p.end(), r, r + 3 * b->Width());
    }
    return p;
  }
  TRGB At(int32_t x, int32_t y) const { return View->IEBitmap()->GetPixels(x, y); }
  void Stroke(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Press(*View, x0, y0);
    Move(*View, (x0 + x1) / 2, (y0 + y1) / 2);
    Move(*View, x1, y1);
    Release(*View, x1, y1);
  }
};

bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
} // namespace

TEST(RetouchTool, EveryModeRetouchesUnderTheStrokeOnly) {
  for (int m = iermSmudge; m <= iermCustom; ++m) {
    RetouchView r;
    r.Tool->SetRetouchMode(TIERetouchMode(m));
    const auto before = r.Pixels();
    const TRGB outside = r.At(5, 90);
    std::vector<std::string> events;
    r.View->OnUserInteraction = [&](TObject*, TIEUserInteractionEvent e, int32_t) {
      events.push_back(std::to_string(int(e)));
    };
    r.Stroke(35, 50, 65, 50);
    EXPECT_NE(r.Pixels(), before) << m;
    EXPECT_TRUE(Same(r.At(5, 90), outside)) << m;
    EXPECT_EQ(r.Tool->CurrentOverlay(), nullptr) << m;
    ASSERT_FALSE(events.empty()) << m;
    EXPECT_EQ(events.front(), std::to_string(int(ieiRetouchStart))) << m;
    EXPECT_EQ(events.back(), std::to_string(int(ieiRetouchEnd))) << m;
    EXPECT_EQ(r.View->Proc()->GetUndoCaptions(0), "Retouch") << m;
    if (m == iermCustom) {  // no handler: the painted area turns grey
      const TRGB c = r.At(50, 50);
      EXPECT_TRUE(c.r == c.g && c.g == c.b) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
  }
}

TEST(RetouchTool, TheCustomModeCallsTheViewsHandler) {
  RetouchView r;
  r.Tool->SetRetouchMode(iermCustom);
  r.View->OnCustomRetouch = [](TObject*, TIEBitmap* B) { B->Fill(double(clBlack)); };
  r.Stroke(40, 40, 60, 40);
  const TRGB c = r.At(50, 40);
  EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0);
}

// Angle -1 blurs along the stroke: from the last point back to the start, 180 degrees for a
// stroke drawn from left to right.
TEST(RetouchTool, MotionBlurFollowsTheStroke) {
  std::vector<uint8_t> results[3];
  const double angles[3] = {-1, 180, 90};
  for (int i = 0; i < 3; ++i) {
    RetouchView r;
    r.Tool->SetRetouchMode(iermMotionBlur);
    r.Tool->MotionBlurAngle = angles[i];
    r.Stroke(35, 50, 65, 50);
    results[i] = r.Pixels();
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], results[2]);
}

TEST(RetouchTool, ASmudgeClickCommitsThePixelsUnblurred) {
  RetouchView r;
  r.Tool->SetRetouchMode(iermSmudge);
  const auto before = r.Pixels();
  Press(*r.View, 50, 50);
  Release(*r.View, 50, 50);
  EXPECT_EQ(r.Pixels(), before);
  r.Stroke(30, 50, 70, 50);
  EXPECT_NE(r.Pixels(), before);
}

TEST(RetouchTool, PixelizeSnapsTheDabsToItsCells) {
  RetouchView r;
  r.Tool->SetRetouchMode(iermPixelize);
  r.Tool->SetBrushSize(50);
  for (const auto& [x, expected] : std::vector<std::pair<int, int>>{{52, 25}, {40, 15}, {44, 15}, {60, 35}}) {
    r.Tool->StartPainting(x, x);
    ASSERT_NE(r.Tool->CurrentOverlay(), nullptr);
    EXPECT_EQ(r.Tool->CurrentOverlayPos().X, expected) << x;  // the corner at the middle of a 10-pixel cell
    r.Tool->Cancel();
  }
}

TEST(RetouchTool, AWarpStartedOutsideTheBitmapChangesNothing) {
  RetouchView r;
  r.Tool->SetRetouchMode(iermWarp);
  const auto before = r.Pixels();
  r.Tool->StartPainting(-200, -200);
  r.Tool->AddToPainting(-190, -200);
  const TRect e = r.Tool->EndPainting();
  EXPECT_TRUE(e.Left == 0 && e.Top == 0 && e.Right == 1 && e.Bottom == 1);
  EXPECT_EQ(r.Pixels(), before);
  // Inside it bends the image.
  r.Stroke(40, 50, 60, 50);
  EXPECT_NE(r.Pixels(), before);
}

TEST(RetouchTool, ANewModeDropsTheStrokeAndTheSameModeKeepsIt) {
  RetouchView r;
  r.Tool->SetRetouchMode(iermBlur);
  const auto before = r.Pixels();
  int canceled = 0;
  r.View->OnUserInteraction = [&](TObject*, TIEUserInteractionEvent e, int32_t) { canceled += e == ieiRetouchCanceled; };
  r.Tool->StartPainting(50, 50);
  r.Tool->SetRetouchMode(iermBlur);
  EXPECT_NE(r.Tool->CurrentOverlay(), nullptr);
  EXPECT_EQ(canceled, 0);
  r.Tool->SetRetouchMode(iermSharpen);
  EXPECT_EQ(r.Tool->CurrentOverlay(), nullptr);
  EXPECT_EQ(canceled, 1);
  EXPECT_EQ(r.Pixels(), before);
}

namespace {
// A retouch tool that finds no vision module when it asks.
class TRetouchWithoutVision : public TIERetouchToolInteraction {
public:
  using TIERetouchToolInteraction::TIERetouchToolInteraction;

protected:
  bool visionEngineCheck() const override { return false; }
};

// A grey 80 x 60 picture with noise of +-40 (the same every time).
std::unique_ptr<TVevozAdView> NoisyView() {
  auto v = PaintView(80, 60);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t n = uint8_t(88 + (seed >> 16) % 81);
      v->IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{n, uint8_t(n + 10), uint8_t(n - 10)});
    }
  return v;
}

// The stroke from (20, 30) to (60, 30) by code with Tool (a 16-pixel circle), the picture after.
std::vector<uint8_t> StrokeBy(TIERetouchToolInteraction& Tool, TVevozAdView& V) {
  Tool.SetBrushSize(16);
  Tool.StartPainting(20, 30);
  for (int32_t x = 24; x <= 60; x += 4) Tool.AddToPainting(x, 30);
  Tool.EndPainting();
  std::vector<uint8_t> p;
  for (int32_t y = 0; y < V.IEBitmap()->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(V.IEBitmap()->GetScanLine(y));
    p.insert(p.end(), r, r + 3 * V.IEBitmap()->Width());
  }
  return p;
}

// The spread of the green channel over the middle of the stroke.
double GreenSpread(TVevozAdView& V) {
  double sum = 0, sum2 = 0;
  int32_t n = 0;
  for (int32_t y = 27; y <= 33; ++y)
    for (int32_t x = 30; x <= 50; ++x, ++n) {
      const double g = V.IEBitmap()->GetPixels_ie24RGB(x, y).g;
      sum += g;
      sum2 += g * g;
    }
  return std::sqrt(sum2 / n - (sum / n) * (sum / n));
}
} // namespace

TEST(RetouchTool, InpaintingFillsTheDabFromAroundIt) {
  ASSERT_TRUE(TIERetouchToolInteraction::VisionEngineAvailable());
  RetouchView r;
  // A red blot on an even grey: one dab over it takes it away.
  r.View->IEBitmap()->Fill(double(TColor(0x808080)));
  for (int32_t y = 46; y < 54; ++y)
    for (int32_t x = 46; x < 54; ++x) r.View->IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 255});
  r.Tool->SetRetouchMode(iermZURidezoInpaint);
  r.Tool->SetBrushSize(14);
  const auto before = r.Pixels();
  Press(*r.View, 50, 50);
  Release(*r.View, 50, 50);
  for (int32_t y = 46; y < 54; ++y)
    for (int32_t x = 46; x < 54; ++x) {
      const TRGB c = r.At(x, y);
      ASSERT_LE(std::abs(int(c.r) - 128), 12) << x << "," << y;
      ASSERT_LE(std::abs(int(c.b) - 128), 12) << x << "," << y;
    }
  EXPECT_TRUE(Same(r.At(20, 20), TRGB{128, 128, 128}));  // beyond its range nothing moves
  EXPECT_EQ(r.Tool->CurrentOverlay(), nullptr);
  // One undo entry brings the blot back.
  EXPECT_EQ(r.View->Proc()->GetUndoCaptions(0), "Retouch");
  r.View->Proc()->Undo();
  EXPECT_EQ(r.Pixels(), before);
}

TEST(RetouchTool, DenoisingAndInpaintingUseTheVisionModuleOrFallBackWithoutIt) {
  // Without the module the two modes give exactly what smoothing and smudging give.
  struct Case {
    TIERetouchMode mode, fallback;
  } cases[] = {{iermZURidezoSmooth, iermSmooth}, {iermZURidezoInpaint, iermSmudge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto a = NoisyView();
    TRetouchWithoutVision without(a.get());
    without.SetRetouchMode(c.mode);
    auto b = NoisyView();
    TIERetouchToolInteraction plain(b.get());
    plain.SetRetouchMode(c.fallback);
    plain.SetSmudgeBlur(0);  // inpainting's commit leaves the smudged colour unblurred
    const auto fellBack = StrokeBy(without, *a);
    EXPECT_EQ(fellBack, StrokeBy(plain, *b));
    auto d = NoisyView();
    TIERetouchToolInteraction with(d.get());
    with.SetRetouchMode(c.mode);
    EXPECT_NE(StrokeBy(with, *d), fellBack);
  }
  // The module's denoising evens the noise out under the stroke.
  auto v = NoisyView();
  const double noisy = GreenSpread(*v);
  TIERetouchToolInteraction tool(v.get());
  tool.SetRetouchMode(iermZURidezoSmooth);
  StrokeBy(tool, *v);
  EXPECT_LT(GreenSpread(*v), noisy / 3);
}
