// What the program hooks into the view's paint and commands: the back-buffer and canvas
// handlers, the version overlay, the navigator shading, the command event, the scroll-bar calls,
// and the fit settings and ideal sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// The closing Update leaves a composition pending, so the first Repaint a test makes composes the
// back buffer afresh, with any handler installed since then. The view has no frame, so the sizes
// passed in are the ones the pixel checks count on.
std::unique_ptr<TVevozAdView> MakeView(int32_t w, int32_t h, int32_t bw, int32_t bh, TColor Fill) {
  auto v = viewtest::ShownView(w, h, false);
  v->SetBackground(clWhite);
  v->IEBitmap()->Allocate(bw, bh, ie24RGB);
  v->IEBitmap()->Fill(double(Fill));
  v->Update();
  return v;
}

// Reads the view's surface, not its back buffer, so what the canvas handler draws is seen here
// too.
TColor At(TVevozAdView& v, int32_t x, int32_t y) { return v.Surface()->Canvas()->Pixels(x, y); }

TEST(ViewPaintEvents, BackBufferHandlerRunsWithEachCompositionAndCanvasHandlerWithEachPaint) {
  auto v = MakeView(60, 40, 60, 40, clBlack);
  int composed = 0, painted = 0;
  TRect canvasRect{};
  v->OnDrawBackBuffer = [&](TObject* Sender) {
    EXPECT_EQ(Sender, v.get());
    ++composed;
    // TRGB holds blue first and red last, while TColor keeps red in its lowest byte: {0, 0, 255}
    // here is the 0x0000FF read back from the surface below.
    static_cast<TRGB*>(v->BackBuffer()->GetScanLine(1))[1] = TRGB{0, 0, 255};  // red
  };
  v->OnDrawCanvas = [&](TObject*, TCanvas* C, const TRect& R) {
    ++painted;
    canvasRect = R;
    C->SetPixels(2, 2, TColor(0xFF0000));  // blue
  };
  v->Repaint();
  EXPECT_EQ(composed, 1);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(canvasRect, Rect(0, 0, 60, 40));
  EXPECT_EQ(At(*v, 1, 1), TColor(0x0000FF));
  EXPECT_EQ(At(*v, 2, 2), TColor(0xFF0000));
  // The canvas handler draws on the window only: the back buffer keeps the picture.
  const TRGB kept = static_cast<const TRGB*>(v->BackBuffer()->GetScanLine(2))[2];
  EXPECT_EQ(kept, (TRGB{0, 0, 0}));
  // A paint without a change shows the back buffer again: only the canvas handler runs.
  v->Repaint();
  EXPECT_EQ(composed, 1);
  EXPECT_EQ(painted, 2);
  // Update makes the back buffer stale without composing it; the Repaint after it does that, which
  // takes the count from 1 to 2.
  v->Update();
  v->Repaint();
  EXPECT_EQ(composed, 2);
}

// The overlay measures and draws text: the suite has a GUI application.
class ViewVersion : public pixtest::TGuiSuite<"view_version_test"> {};

TEST_F(ViewVersion, OverlayTellsTheImageOrTheLayerAndItsDebugLine) {
  auto v = MakeView(300, 200, 300, 200, clBlack);
  EXPECT_EQ(v->VersionText(), "Image 300 x 200 - 100%");
  v->SetZoom(50);
  EXPECT_EQ(v->VersionText(), "Image 300 x 200 - 50%");
  TIEBitmap pic(20, 20, ie24RGB);
  // The added layer becomes the current one, so the text turns from the image's size to the layer.
  // The image itself is layer 0, hence "Layer 1" of 2.
  v->LayersAdd(&pic, 10, 10, true);
  EXPECT_EQ(v->VersionText(), "Layer 1 (" + v->GetLayer(1)->KindStr() + ") of 2 - 50%");
  // At 100 % the black 300 x 200 picture fills the client area again, so a pixel that is not black
  // at the right edge can only come from the overlay.
  v->SetZoom(100);
  v->LayersRemove(1);

  // The lowest rows at the right edge that are not the picture's black: where the text boxes are.
  auto overlayTop = [&] {
    v->Repaint();
    int32_t top = v->ClientHeight();
    // Climbs from the bottom row and stops at the first black pixel. If the bottom row is black
    // already, top keeps the client height, which means no overlay; with 15 overlay rows in a
    // height of 200 it would end at 185.
    for (int32_t y = v->ClientHeight() - 1; y >= 0 && At(*v, v->ClientWidth() - 2, y) != clBlack; --y) top = y;
    return top;
  };
  EXPECT_EQ(overlayTop(), v->ClientHeight());
  v->SetDrawVersion(true);
  const int32_t oneLine = overlayTop();
  EXPECT_LT(oneLine, v->ClientHeight());
  EXPECT_EQ(At(*v, v->ClientWidth() - 2, v->ClientHeight() - 1), clWhite);
  // The switch takes no view, so it isn't undone with this one: it is turned off as soon as the
  // height is measured, before a check can fail.
  IESetDebugOverlay(true);
  const int32_t twoLines = overlayTop();
  IESetDebugOverlay(false);
  EXPECT_NEAR(v->ClientHeight() - twoLines, 2 * (v->ClientHeight() - oneLine), 2);
  v->SetDrawVersion(false);
  EXPECT_EQ(overlayTop(), v->ClientHeight());
}

TEST(ViewPaintEvents, NavigatorShadesTheLayerOutsideItsRectangle) {
  // 400 x 400 white shown at 25 % in 100 x 100; the rectangle is the bitmap's top-left quarter.
  auto v = MakeView(100, 100, 400, 400, clWhite);
  v->SetZoom(25);
  v->SetSelectionBase(iesbBitmap);
  // The selection base is the bitmap, so these are bitmap pixels: 200 of them at 25 % cover 50 on
  // the screen.
  v->SelectRect(0, 0, 200, 200, iespReplace, false, false);
  v->Repaint();
  v->PaintAsNavigator(Rect(0, 0, 100, 100));
  const TRect n = v->NavigatorActualRect();
  // Right and Bottom are the last pixels inside, so 50 pixels end at an offset of 49. The corner
  // itself must stay white and the shade starts at Right + 1.
  EXPECT_EQ(n, Rect(v->OffX(), v->OffY(), v->OffX() + 49, v->OffY() + 49));
  EXPECT_EQ(At(*v, n.Left + 10, n.Top + 10), clWhite);
  EXPECT_EQ(At(*v, n.Right, n.Bottom), clWhite);
  const TColor shaded = At(*v, n.Right + 1, n.Top + 10);
  // Each channel of white is halved: 255 / 2 gives 127, which is 0x7F.
  EXPECT_EQ(shaded, TColor(0x7F7F7F)) << std::hex << shaded;
  // Past both edges the shade is the same, so no part is darkened twice.
  EXPECT_EQ(At(*v, n.Right + 30, n.Bottom + 30), shaded);
}

TEST(ViewCommands, MenuCommandsAreToldBeforeTheyRun) {
  auto v = MakeView(100, 100, 100, 100, clWhite);
  std::vector<int32_t> ids;
  std::vector<double> zoomAtCall;
  v->OnActionExecute = [&](TObject* Sender, TObject* Action, int32_t ID) {
    EXPECT_EQ(Sender, v.get());
    EXPECT_EQ(Action, nullptr);
    ids.push_back(ID);
    // The zoom is noted inside the handler: still 100 there shows that the command has not run
    // yet.
    zoomAtCall.push_back(v->Zoom());
  };
  for (const TIEMenuItem& i : v->ToolbarModel(ievEditing).Items)
    if (i.Caption == "Zoom In") v->ExecuteMenuCommand(i.Command);
  // Also fails when no item has the caption, and guards the index into zoomAtCall below.
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(zoomAtCall[0], 100);
  EXPECT_GT(v->Zoom(), 100);
}

TEST(ViewScrollBars, CodesBecomeCommandsAndRangesAreTruncated) {
  // The index is the scroll code. Codes 4 and 5 both give a position, as does a code outside 0 to
  // 8.
  const TIEScrollCommand expected[] = {iescLineUp,   iescLineDown, iescPageUp, iescPageDown, iescPosition,
                                       iescPosition, iescTop,      iescBottom, iescEndScroll};
  for (int32_t code = 0; code < 9; ++code) EXPECT_EQ(IEScrollCodeToCommand(code), expected[code]) << code;
  EXPECT_EQ(IEScrollCodeToCommand(-1), iescPosition);
  EXPECT_EQ(IEScrollCodeToCommand(9), iescPosition);

  auto v = MakeView(100, 100, 100, 100, clWhite);
  IESetScrollRange(v.get(), sbHorizontal, 0, 65535, 1000.9, 20.7, true, true);
  // A reference, so the position set further down is seen through it.
  const TScrollBarState& h = v->ScrollBar(sbHorizontal);
  EXPECT_EQ(h.Max, 65535);
  EXPECT_EQ(h.Page, 1000);
  EXPECT_EQ(h.Position, 20);
  EXPECT_TRUE(h.DisableNoScroll);
  // Rounding would give 100; the fraction is dropped.
  IESetScrollPos(v.get(), sbHorizontal, true, 99.99);
  EXPECT_EQ(h.Position, 99);
  IEShowScrollBar(v.get(), sbVertical, true);
  IEEnableScrollBar(v.get(), sbVertical, false);
  EXPECT_TRUE(v->ScrollBar(sbVertical).Visible);
  EXPECT_FALSE(v->ScrollBar(sbVertical).Enabled);
}

TEST(ViewFit, FitModeAndCroppingRefitOnlyWhenAutoFitIsNotPausedByZoom) {
  // 400 x 100 in 100 x 50: the width allows 25 %, the height 50 %.
  struct TCase {
    TIEFitMode Mode;
    // 0 keeps the whole picture in view and 1 fills the view; values between blend the two zooms:
    // 25 + 0.5 * (50 - 25) = 37.5.
    double Cropping;
    double Zoom;
  } cases[] = {{iefmBoth, 0, 25}, {iefmHeight, 0, 50}, {iefmWidth, 0, 25}, {iefmBoth, 1, 50}, {iefmBoth, 0.5, 37.5}};
  auto v = MakeView(100, 50, 400, 100, clWhite);
  v->SetScrollBars(ssNone);
  // With iedoDisableAutoFitWhenZoom set, the fit setters refit at once, so the loop needs no
  // Update.
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen, iedoDisableAutoFitWhenZoom});
  v->SetAutoFit(true);
  v->Update();
  for (const TCase& c : cases) {
    v->SetFitMode(c.Mode);
    v->SetFitCropping(c.Cropping);
    EXPECT_EQ(v->FitMode(), c.Mode);
    EXPECT_EQ(v->FitCropping(), c.Cropping);
    EXPECT_NEAR(v->Zoom(), c.Zoom, 1e-9) << int(c.Mode) << " " << c.Cropping;
  }
  // Without the option a setter only stores: the next update fits.
  v->SetFitCropping(0);
  EXPECT_NEAR(v->Zoom(), 25, 1e-9);
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v->SetFitMode(iefmHeight);
  EXPECT_NEAR(v->Zoom(), 25, 1e-9);
  v->Update();
  EXPECT_NEAR(v->Zoom(), 50, 1e-9);
}

TEST(ViewFit, IdealSizesFollowTheZoomAndTheFrame) {
  auto v = MakeView(100, 50, 400, 100, clWhite);
  struct TCase {
    double Zoom;
    // The scaled picture plus one pixel: 400 * 0.25 + 1 = 101 and 100 * 0.25 + 1 = 26.
    int32_t W, H;
  } cases[] = {{25, 101, 26}, {50, 201, 51}, {100, 401, 101}};
  for (const TCase& c : cases) {
    v->SetZoom(c.Zoom);
    EXPECT_EQ(v->IdealComponentWidth(), c.W + v->Width() - v->ClientW()) << c.Zoom;
    EXPECT_EQ(v->IdealComponentHeight(), c.H + v->Height() - v->ClientH()) << c.Zoom;
  }
  // The zoom is still 100 from the last case, yet the result is the view's 100 x 50: the ideal
  // image size follows the client area, not the zoom.
  EXPECT_EQ(v->IdealImageWidth(), 100);
  EXPECT_EQ(v->IdealImageHeight(), 50);
  auto framed = viewtest::ShownView(100, 50, true);
  int32_t l, t, r, b;
  framed->CalcEdges(l, t, r, b, true, true);
  // Without a real frame the two checks below would pass even if the edges were ignored.
  EXPECT_GT(l, 0);
  EXPECT_EQ(framed->IdealImageWidth(), 100 - l - r);
  EXPECT_EQ(framed->IdealImageHeight(), 50 - t - b);
}

TEST(ViewLayerList, TheListIsTheStackAndNoLayerIsDraggedWithoutATool) {
  auto v = MakeView(100, 100, 100, 100, clWhite);
  TIEBitmap pic(20, 20, ie24RGB);
  v->LayersAdd(&pic, 10, 10, true);
  ASSERT_EQ(v->LayersList().size(), 2u);
  EXPECT_EQ(v->LayersList()[1].get(), v->GetLayer(1));
  EXPECT_FALSE(v->IsMovingResizingRotatingLayer());
}

} // namespace
