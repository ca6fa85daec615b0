// The retouch tool: every mode on a stroke, the motion blur's direction, smudge, pixelation
// cells, warp and mode changes.
#include <gtest/gtest.h>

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
