// The view's picture handed out (DrawTo), emptied (ClearAll, Blank), updated without a repaint,
// the background and layer drawing events, the background on any canvas, the render rectangles;
// the wait cursor of a turn and the pointer following the pen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/cursors.h"
#include "platform/gui/input_state.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_retouch.h"
#include "view/tool_rotate.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A frameless 200 x 150 view over a red Width x Height image (blue top left pixel), centred,
// painted.
std::unique_ptr<TVevozAdView> PaintedView(int32_t Width, int32_t Height) {
  IEResetInputState();
  auto v = viewtest::ShownView(200, 150, false);
  v->SetBackground(clWhite);
  v->IEBitmap()->Allocate(Width, Height, ie24RGB);
  v->IEBitmap()->Fill(double(clRed));
  // The single blue pixel marks the image's origin: a copy shifted by even one pixel would show
  // red at (0, 0).
  v->IEBitmap()->Canvas()->SetPixels(0, 0, clBlue);
  v->SetCenter(true);
  // DrawTo hands out what the last paint composed, so the view has to be painted before a test
  // asks for it.
  v->Repaint();
  return v;
}

TEST(ViewDrawing, DrawToHandsOutTheImageAreaOfTheLastPaint) {
  auto v = PaintedView(100, 50);
  // Deliberately the wrong size and format: the checks below show that DrawTo reallocates a bitmap
  // target to the 100 x 50 image area, not to the 200 x 150 view.
  TIEBitmap dest(3, 3, ie8g);
  v->DrawTo(&dest);
  ASSERT_EQ(dest.Width(), 100);
  ASSERT_EQ(dest.Height(), 50);
  EXPECT_EQ(dest.PixelFormat(), ie24RGB);
  EXPECT_EQ(dest.Canvas()->Pixels(0, 0), clBlue);
  EXPECT_EQ(dest.Canvas()->Pixels(99, 49), clRed);
  // A canvas keeps its size, so this target is 20 pixels wider and 10 taller than the image; (110,
  // 55) lies in that surplus.
  TIEBitmap target(120, 60, ie24RGB);
  target.Fill(double(clBlack));
  v->DrawTo(target.Canvas());
  EXPECT_EQ(target.Canvas()->Pixels(0, 0), clBlue);
  EXPECT_EQ(target.Canvas()->Pixels(99, 49), clRed);
  EXPECT_EQ(target.Canvas()->Pixels(110, 55), clBlack);  // the rest of the canvas untouched
}

TEST(ViewDrawing, ClearAllBlankAndTheChangeSources) {
  auto v = PaintedView(100, 50);
  std::vector<int32_t> sources;
  v->OnImageChangeEx = [&](TObject*, int32_t s) { sources.push_back(s); };
  v->LayersAdd(ielkShape, 10, 10, 20, 20);
  v->LayersAdd(ielkText, 30, 10, 20, 20);
  ASSERT_EQ(v->LayersCount(), 3);
  v->SetLayersCurrent(0);
  v->IE_SetImageHasContent(true);
  v->SetPlaying(true);
  EXPECT_FALSE(v->IsEmpty2());
  // Forgets whatever the setup above reported, so that the source found below can only come from
  // ClearAll.
  sources.clear();
  v->ClearAll();
  EXPECT_EQ(v->LayersCount(), 1);
  EXPECT_EQ(v->IEBitmap()->Width(), 1);
  EXPECT_FALSE(v->ImageHasContent());
  EXPECT_FALSE(v->Playing());  // Blank stops playback
  EXPECT_TRUE(v->IsEmpty2());
  EXPECT_NE(std::find(sources.begin(), sources.end(), 2), sources.end());  // a new, cleared image
  // UpdateNoPaint recomputes without asking for a paint; Update asks.
  v->PaintInvalid();
  // PaintInvalid has just used up the pending rectangle, and a Right of 0 means none is pending.
  // Without that call the rectangle left by ClearAll could hide whether UpdateNoPaint asks for a
  // paint.
  v->UpdateNoPaint();
  EXPECT_EQ(v->InvalidRect().Right, 0);
  v->Update();
  EXPECT_GT(v->InvalidRect().Right, 0);
}

TEST(ViewDrawing, TheBackgroundAndLayerEventsRunInTheComposition) {
  auto v = PaintedView(50, 50);
  const int32_t layer = v->LayersAdd(ielkShape, 10, 10, 20, 20);
  std::vector<int32_t> drawn;
  TRect layerBox{};
  v->OnDrawLayer = [&](TObject*, TIEBitmap* Dest, int32_t Index, const TRect& Box) {
    EXPECT_EQ(Dest, v->BackBuffer());
    drawn.push_back(Index);
    if (Index == layer) layerBox = Box;
  };
  // Captured by reference, so one handler serves both paints. It fills green each time; only the
  // value given to Handled differs.
  bool handle = true;
  v->OnDrawBackground = [&](TObject*, TCanvas* C, const TRect& R, bool& Handled) {
    EXPECT_EQ(R.Right, 200);
    EXPECT_EQ(R.Bottom, 150);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clGreen);
    C->FillRect(R);
    Handled = handle;
  };
  v->Update();
  v->Repaint();
  // The handlers were attached after the paint in PaintedView, so the list holds one composition:
  // the image layer first, then the shape above it.
  EXPECT_EQ(drawn, (std::vector<int32_t>{0, layer}));
  // The centred image starts at (75, 50), so at its 1:1 scale bitmap point (10, 10) lands at (85,
  // 60).
  EXPECT_EQ(layerBox.Left, v->XBmp2Scr(10));
  EXPECT_EQ(layerBox.Top, v->YBmp2Scr(10));
  EXPECT_EQ(v->Surface()->Canvas()->Pixels(5, 5), clGreen);  // outside the image: the handler's
  handle = false;
  v->Update();
  v->Repaint();
  EXPECT_EQ(v->Surface()->Canvas()->Pixels(5, 5), clWhite);  // the view's own background over it
  int32_t x, y, w, h, sx, sy, sw, sh;
  v->GetRenderRectangles(x, y, w, h, sx, sy, sw, sh);
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h, sx, sy, sw, sh}),
            (std::vector<int32_t>{(200 - 50) / 2, (150 - 50) / 2, 50, 50, 0, 0, 50, 50}));
}

TEST(ViewDrawing, TheBackgroundGoesOnAnyCanvas) {
  auto v = PaintedView(50, 50);
  v->SetBackground(clBlue);
  TIEBitmap target(300, 200, ie24RGB);
  target.Fill(double(clBlack));
  // The size counts from the canvas origin: 30 x 20 covers up to (29, 19), and (30, 20) is the
  // first pixel left alone.
  v->DrawBackgroundToCanvas(target.Canvas(), 30, 20);
  EXPECT_EQ(target.Canvas()->Pixels(29, 19), clBlue);
  EXPECT_EQ(target.Canvas()->Pixels(30, 20), clBlack);
  v->DrawBackgroundToCanvas(target.Canvas(), -1, -1);  // the control's size
  EXPECT_EQ(target.Canvas()->Pixels(199, 149), clBlue);
  EXPECT_EQ(target.Canvas()->Pixels(250, 180), clBlack);
}

TEST(ViewDrawing, ATurnShowsTheWaitCursorUntilItIsDone) {
  auto v = PaintedView(60, 40);
  v->SetMouseInteractGeneral({miRotateTool});
  std::vector<int32_t> cursors;
  v->OnSetCursor = [&](TObject*, int32_t& c) { cursors.push_back(c); };
  // Read after the tool was chosen, since the turn has to bring back the cursor in force at that
  // moment.
  const int32_t before = v->Cursor();
  v->RotateTool()->SetRotation(30);
  // Must be fatal: front() and back() are undefined on an empty vector. Cursors reported between
  // the first and the last are not checked.
  ASSERT_GE(cursors.size(), 2u);
  EXPECT_EQ(cursors.front(), crHourGlass);
  EXPECT_EQ(cursors.back(), before);
}

TEST(ViewDrawing, ThePointerFollowsThePenOfTheCloneAndRetouchTools) {
  auto v = PaintedView(100, 50);
  std::vector<TPoint> moves;
  IESetPointerMover(v.get(), [&](TPoint p) { moves.push_back(p); });
  v->SetMouseInteractGeneral({miCloneTool});
  // Hovering moves nothing: of these two events only the move to (41, 52) reaches the mover.
  v->CloneTool()->PointerEvent(iepeHover, mbLeft, {}, 40, 50, 512);
  v->CloneTool()->PointerEvent(iepeMove, mbLeft, {}, 41, 52, 512);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].X, 41);
  EXPECT_EQ(moves[0].Y, 52);
  v->SetMouseInteractGeneral({miBrushTool});
  v->BrushTool()->PointerEvent(iepeMove, mbLeft, {}, 60, 60, 512);
  EXPECT_EQ(moves.size(), 1u);  // the brush leaves the pointer alone
  // Besides setting up the case without a host, this drops a lambda that refers to the local
  // vector, which is destroyed before the view.
  IESetPointerMover(v.get(), nullptr);
  // Without a host nothing moves, quietly.
  v->SetMouseInteractGeneral({miRetouchTool});
  v->RetouchTool()->PointerEvent(iepeMove, mbLeft, {}, 60, 60, 512);
  EXPECT_EQ(moves.size(), 1u);
}

}  // namespace
