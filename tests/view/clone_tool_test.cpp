// The clone tool: picking the source and the offset, copying, clipping at the bitmap's edges and
// forgetting the source.
#include <gtest/gtest.h>

#include <memory>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "brush_test_support.h"

using namespace brushtest;

namespace {
// A 400 x 300 picture whose pixel (x, y) is (x % 256, y % 256, 77), with a square clone brush
// of 50 without feathering on a green background.
struct CloneView {
  std::unique_ptr<TVevozAdView> View = PaintView(400, 300);
  TIECloneToolInteraction* Tool;
  CloneView() {
    TIEBitmap* b = View->IEBitmap();
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x) b->SetPixels_ie24RGB(x, y, TRGB{77, uint8_t(y % 256), uint8_t(x % 256)});
    View->SetBackground(TColor(0x00FF00));
    View->SetMouseInteractGeneral({miCloneTool});
    Tool = View->CloneTool();
    Tool->SetCursorShape(iecsCircle);
    Tool->SetFeathering(0);
  }
  TRGB At(int32_t x, int32_t y) const { return View->IEBitmap()->GetPixels(x, y); }
  void Click(int32_t x, int32_t y) {
    Press(*View, x, y);
    Release(*View, x, y);
  }
};
bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool Green(TRGB c) { return c.r == 0 && c.g == 255 && c.b == 0; }
} // namespace

TEST(CloneTool, TheFirstPressPicksTheSourceTheSecondCopiesFromIt) {
  CloneView c;
  EXPECT_EQ(c.Tool->CursorShape(), iecsRectangle);
  const TRGB original = c.At(300, 150);
  EXPECT_TRUE(c.Tool->StartCloning(100, 100));  // the source only: (0, 0, 1, 1)
  EXPECT_EQ(c.Tool->CurrentOverlay(), nullptr);
  EXPECT_EQ(c.View->Proc()->UndoCount(), 0);
  EXPECT_TRUE(Same(c.At(300, 150), original));
  c.Click(300, 150);
  EXPECT_EQ(c.Tool->SourceOffset().X, -200);
  EXPECT_EQ(c.Tool->SourceOffset().Y, -50);
  EXPECT_EQ(c.Tool->State(), ieclDestSelected);
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {-20, 10}, {24, -25}})
    EXPECT_TRUE(Same(c.At(300 + dx, 150 + dy), TRGB{77, uint8_t(100 + dy), uint8_t(100 + dx)})) << dx << "," << dy;
  EXPECT_EQ(c.View->Proc()->GetUndoCaptions(0), "Clone Brush");
  // Later strokes keep the offset.
  c.Click(350, 250);
  EXPECT_TRUE(Same(c.At(350, 250), TRGB{77, 200, 150}));
}

TEST(CloneTool, ASourceOutsideTheBitmapIsCutOrFilled) {
  const struct {
    bool Clip;
  } cases[] = {{false}, {true}};
  for (const auto& k : cases) {
    CloneView c;
    c.Tool->SetClipToBounds(k.Clip);
    c.Tool->SetSourcePoint(TPoint{10, 100});  // reaches 15 pixels left of the bitmap
    c.Click(200, 100);
    // Destination columns 175..189 lie over the missing source.
    EXPECT_EQ(Green(c.At(180, 100)), !k.Clip) << k.Clip;
    if (k.Clip) {
      EXPECT_TRUE(Same(c.At(180, 100), TRGB{77, 100, 180}));  // left as it was
    }
    EXPECT_TRUE(Same(c.At(190, 100), TRGB{77, 100, 0})) << k.Clip;     // source column 0
  }
  // Past the right edge: the source's last column is the bitmap's.
  CloneView c;
  c.Tool->SetSourcePoint(TPoint{390, 100});
  c.Click(100, 100);
  EXPECT_TRUE(Same(c.At(109, 100), TRGB{77, 100, uint8_t(399 % 256)}));
  EXPECT_TRUE(Green(c.At(110, 100)));
}

TEST(CloneTool, CancelForgetsTheSourceAndTellsOnlyWhenThereWasOne) {
  CloneView c;
  int canceled = 0;
  c.View->OnUserInteraction = [&](TObject*, TIEUserInteractionEvent e, int32_t) { canceled += e == ieiCloneCanceled; };
  c.Tool->Cancel();
  EXPECT_EQ(canceled, 0);
  c.Tool->StartCloning(50, 50);
  c.Tool->StartCloning(150, 60);
  c.Tool->AddToCloning(160, 60);
  EXPECT_TRUE(c.Tool->EndCloning(true));  // commits, then forgets the source
  EXPECT_EQ(canceled, 1);
  EXPECT_FALSE(c.Tool->SourceSelected());
  EXPECT_TRUE(Same(c.At(150, 60), TRGB{77, 50, 50}));
  EXPECT_TRUE(Same(c.At(160, 60), TRGB{77, 50, 60}));
}

TEST(CloneTool, TheSourceOutlineFollowsThePointer) {
  CloneView c;
  c.Tool->SetSourcePoint(TPoint{100, 100});
  c.View->PaintInvalid();
  c.View->DoMouseMove({}, 250, 200);
  const TRect r = c.View->InvalidRect();
  EXPECT_TRUE(r.Left <= 50 && r.Top <= 50 && r.Right >= 150 && r.Bottom >= 150);
  c.Click(300, 150);  // offset (-200, -50): the outline now moves with the pointer
  c.View->PaintInvalid();
  c.View->DoMouseMove({}, 320, 180);
  const TRect s = c.View->InvalidRect();
  EXPECT_TRUE(s.Left <= 70 && s.Top <= 80 && s.Right >= 170 && s.Bottom >= 180);
}
