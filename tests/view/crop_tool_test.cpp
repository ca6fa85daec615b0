// The crop tool: dragging, sizing, moving and turning the frame, its locks and bounds, applying
// and cancelling it, and a crop compared with ImageMagick's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "library/init.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "support/tool_runner.h"
#include "view/tool_crop.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A 200 x 150 view showing a 100 x 80 picture whose pixel (x, y) is (b, g, r) = (x, y, 7), with
// the crop tool on; the pointer works in bitmap pixels through the view's mapping.
struct CropFixture {
  std::unique_ptr<TVevozAdView> v;
  TIECropToolInteraction* crop = nullptr;
  std::vector<std::pair<TIEUserInteractionEvent, int32_t>> events;
  explicit CropFixture(double Zoom = 100) {
    IEResetInputState();
    v = viewtest::ShownView(200, 150);
    TIEBitmap* b = v->IEBitmap();
    b->Allocate(100, 80, ie24RGB);
    for (int32_t y = 0; y < 80; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < 100; ++x)
        row[3 * x] = uint8_t(x), row[3 * x + 1] = uint8_t(y), row[3 * x + 2] = 7;
    }
    v->Update();
    v->SetZoom(Zoom);
    v->SetMouseInteractGeneral({miCropTool});
    crop = v->CropTool();
    v->OnUserInteraction = [this](TObject*, TIEUserInteractionEvent e, int32_t i) {
      events.push_back({e, i});
    };
    v->PaintInvalid();
  }
  int32_t X(double bx) const { return int32_t(std::lround(crop->XBmp2ScrD(bx))); }
  int32_t Y(double by) const { return int32_t(std::lround(crop->YBmp2ScrD(by))); }
  // A drag in client pixels, in a few steps.
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TShiftState s = {}) {
    v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x0, y0);
    for (int32_t k = 1; k <= 4; ++k)
      v->DoMouseMove(s + TShiftState{ssLeft}, x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4);
    v->DoMouseUp(mbLeft, s, x1, y1);
    v->PaintInvalid();
  }
  // A frame over bitmap pixels (x0, y0) .. (x1, y1).
  void Frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { Drag(X(x0), Y(y0), X(x1), Y(y1)); }
  bool Fired(TIEUserInteractionEvent e) const {
    for (const auto& p : events)
      if (p.first == e) return true;
    return false;
  }
  void Key(uint16_t k) {
    v->DoKeyDown(k, {});
    v->DoKeyUp(k, {});
  }
};

TEST(CropTool, TheGetterMakesOneToolAfterTheLayerToolsAndTheModeEnablesIt) {
  CropFixture f;
  ASSERT_EQ(f.v->UserInteractions().size(), 3u);
  EXPECT_EQ(f.v->UserInteractions()[2].get(), f.crop);
  EXPECT_EQ(f.v->CropToolInteraction(), f.crop);
  EXPECT_TRUE(f.crop->Enabled());
  EXPECT_TRUE(f.crop->CancelOnModeChange());
  f.Frame(10, 10, 30, 30);
  EXPECT_EQ(f.v->InteractionState(), ieisCropping);
  // Leaving the mode cancels the frame and switches the tool off.
  f.v->SetMouseInteractGeneral({miZoom});
  EXPECT_FALSE(f.crop->Enabled());
  EXPECT_EQ(f.crop->State(), iectisUNSELECTED);
  EXPECT_TRUE(f.Fired(ieiCropCanceled));
  EXPECT_EQ(f.v->UserInteractions().size(), 3u);
}

TEST(CropTool, EnterCropsTheDraggedFrameAndEscapeCancelsIt) {
  CropFixture f;
  f.Frame(10, 20, 40, 50);
  ASSERT_EQ(f.crop->State(), iectisSELECTED);
  EXPECT_TRUE(f.Fired(ieiCropCreating));
  const TIEDPointArray bp = f.crop->BitmapPolygon();
  EXPECT_NEAR(bp[0].X, 10, 1e-9);
  EXPECT_NEAR(bp[2].Y, 50, 1e-9);
  f.Key(VK_ESCAPE);
  EXPECT_EQ(f.crop->State(), iectisUNSELECTED);
  EXPECT_TRUE(f.Fired(ieiCropCanceled));
  EXPECT_EQ(f.v->IEBitmap()->Width(), 100);

  f.Frame(10, 20, 40, 50);
  f.Key(VK_RETURN);
  EXPECT_TRUE(f.Fired(ieiCropEnacted));
  EXPECT_EQ(f.crop->State(), iectisUNSELECTED);
  TIEBitmap* b = f.v->IEBitmap();
  ASSERT_EQ(b->Width(), 31);
  ASSERT_EQ(b->Height(), 31);
  const auto* row = static_cast<const uint8_t*>(b->GetScanLine(0));
  EXPECT_EQ(row[0], 10);
  EXPECT_EQ(row[1], 20);
  EXPECT_EQ(f.v->Proc()->UndoCount(), 1);
  // Nothing left to apply.
  EXPECT_FALSE(f.crop->Enact());
}

TEST(CropTool, AClickWithoutAMoveLeavesNoArea) {
  CropFixture f;
  f.Frame(10, 10, 50, 40);
  f.Key(VK_ESCAPE);
  // A fresh tool and one that had a frame alike.
  for (int32_t i = 0; i < 2; ++i) {
    f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(60), f.Y(60));
    f.v->DoMouseUp(mbLeft, {}, f.X(60), f.Y(60));
    EXPECT_EQ(f.crop->State(), iectisUNSELECTED);
    EXPECT_FALSE(f.crop->NeedBackBufferUpdate());
    EXPECT_FALSE(f.crop->Enact());
  }
  EXPECT_EQ(f.v->IEBitmap()->Width(), 100);
}

TEST(CropTool, APressOutsideTurnsTheFrameUnlessTheRotationGripIsAsked) {
  CropFixture f;
  f.Frame(20, 20, 60, 50);
  const TDPoint c{f.crop->XBmp2ScrD(40), f.crop->YBmp2ScrD(20)};
  // Straight right of the top's middle, then straight above it: a quarter turn counter-clockwise.
  const int32_t x0 = int32_t(c.X) + 70, y0 = int32_t(c.Y);
  f.v->DoMouseDown(mbLeft, {ssLeft}, x0, y0);
  EXPECT_EQ(f.crop->State(), iectisROTATE);
  f.v->DoMouseMove({ssLeft}, int32_t(c.X), int32_t(c.Y) - 70);
  EXPECT_NEAR(f.crop->Rotation(), 90, 1e-9);
  EXPECT_EQ(f.events.back(), std::make_pair(ieiCropRotating, 90));
  f.v->DoMouseUp(mbLeft, {}, int32_t(c.X), int32_t(c.Y) - 70);

  // Shift snaps to 15 degrees: 20 degrees more becomes 15.
  const double a = 20 * 3.14159265358979 / 180;
  f.v->DoMouseDown(mbLeft, {ssLeft}, x0, y0);
  f.v->DoMouseMove({ssLeft, ssShift}, int32_t(std::lround(c.X + 70 * std::cos(a))),
                   int32_t(std::lround(c.Y - 70 * std::sin(a))));
  EXPECT_NEAR(f.crop->Rotation(), 105, 1e-9);
  f.v->DoMouseUp(mbLeft, {}, 0, 0);

  CropFixture g;
  g.crop->SetOptions({iecoAllowResizing, iecoAllowRotating, iecoAllowMoving, iecoRotationGrip});
  g.Frame(20, 20, 60, 50);
  g.v->DoMouseDown(mbLeft, {ssLeft}, g.X(90), g.Y(10));
  EXPECT_EQ(g.crop->State(), iectisCREATING);
  EXPECT_NEAR(g.crop->Rotation(), 0, 1e-9);
}

TEST(CropTool, TheRotationGripSitsTwelveHalfGripsBelowTheBottomAndTurnsTheFrame) {
  CropFixture f;
  f.crop->SetOptions({iecoAllowResizing, iecoAllowRotating, iecoAllowMoving, iecoRotationGrip});
  f.Frame(20, 10, 60, 30);
  ASSERT_EQ(f.v->GetSelectionGripStyle().Size, 5);
  const TRect g = f.crop->GripRects()[8];
  EXPECT_EQ(g.Right - g.Left, 20);
  EXPECT_EQ((g.Left + g.Right) / 2, f.X(40));
  EXPECT_EQ((g.Top + g.Bottom) / 2, f.Y(30) + 60);
  f.v->DoMouseDown(mbLeft, {ssLeft}, (g.Left + g.Right) / 2, (g.Top + g.Bottom) / 2);
  EXPECT_EQ(f.crop->State(), iectisROTATE);
}

TEST(CropTool, SizeLocksAreInBitmapPixels) {
  // At 200 %: the screen frame after a drag from (60, 60), its left, right, top and bottom.
  const struct {
    int32_t LockW, LockH;
    bool Minimums;
    TPoint To;
    double L, R, T, B;
  } cases[] = {
      {100, 0, false, {110, 110}, 60, 260, 60, 110},
      {0, 30, false, {110, 110}, 60, 110, 60, 120},
      // Left of the start the right edge stays at the pointer.
      {20, 0, false, {30, 110}, -10, 30, 60, 110},
      // As minimums a bigger frame stays as dragged, a smaller one grows.
      {10, 0, true, {120, 110}, 60, 120, 60, 110},
      {40, 0, true, {120, 110}, 60, 140, 60, 110},
  };
  for (const auto& c : cases) {
    CropFixture f(200);
    f.crop->SetLockWidth(c.LockW);
    f.crop->SetLockHeight(c.LockH);
    if (c.Minimums) f.crop->SetOptions({iecoAllowResizing, iecoAllowMoving, iecoSizeLocksAreMinimums});
    f.v->DoMouseDown(mbLeft, {ssLeft}, 60, 60);
    f.v->DoMouseMove({ssLeft}, c.To.X, c.To.Y);
    const TIEDPointArray s = f.crop->ScreenPolygon();
    EXPECT_EQ((std::vector<double>{s[0].X, s[1].X, s[0].Y, s[3].Y}),
              (std::vector<double>{c.L, c.R, c.T, c.B}))
        << c.LockW << " " << c.LockH << " " << c.To.X;
  }
}

TEST(CropTool, AHeldAspectKeepsTheFrameInProportion) {
  // A locked ratio of 2 while dragging out: the corner goes onto the diagonal through the start.
  CropFixture f;
  f.crop->SetLockAspectRatio(2);
  f.Frame(10, 10, 50, 50);
  TIEDPointArray bp = f.crop->BitmapPolygon();
  EXPECT_NEAR(bp[2].X, 58, 1e-6);
  EXPECT_NEAR(bp[2].Y, 34, 1e-6);

  // Alt on a side grip that respects the locks: the frame grows keeping its ratio and its middle
  // across the side.
  const struct {
    TPoint From, To;
    bool Horizontal;
  } sides[] = {{{60, 30}, {80, 30}, false},
               {{20, 30}, {5, 30}, false},
               {{40, 20}, {40, 10}, true},
               {{40, 40}, {40, 52}, true}};
  for (const auto& c : sides) {
    CropFixture g;
    g.crop->SetOptions({iecoAllowResizing, iecoAllowMoving, iecoSideGripsRespectLocks});
    g.Frame(20, 20, 60, 40);
    g.Drag(g.X(c.From.X), g.Y(c.From.Y), g.X(c.To.X), g.Y(c.To.Y), {ssAlt});
    bp = g.crop->BitmapPolygon();
    EXPECT_NEAR((bp[2].X - bp[0].X) / (bp[2].Y - bp[0].Y), 41.0 / 21, 1e-6) << c.From.X << "," << c.From.Y;
    if (c.Horizontal)
      EXPECT_NEAR((bp[0].X + bp[2].X) / 2, 40, 1e-6) << c.From.Y;
    else
      EXPECT_NEAR((bp[0].Y + bp[2].Y) / 2, 30, 1e-6) << c.From.X;
    EXPECT_GT(bp[2].X - bp[0].X, 41) << c.From.X << "," << c.From.Y;
  }
}

TEST(CropTool, MovingWithLimitToBoundsStopsAtTheLastColumn) {
  CropFixture f;
  f.crop->SetOptions({iecoAllowResizing, iecoAllowMoving, iecoLimitToBounds});
  f.Frame(10, 10, 40, 30);
  f.Drag(f.X(25), f.Y(20), f.X(25) + 150, f.Y(20));
  const TIEDPointArray bp = f.crop->BitmapPolygon();
  EXPECT_NEAR(bp[1].X, 99, 1e-6);
  EXPECT_NEAR(bp[2].X, 99, 1e-6);
  EXPECT_NEAR(bp[0].X, 69, 1e-6);
  EXPECT_TRUE(f.Fired(ieiCropMoving));
}

TEST(CropTool, SidesAndCornersSizeTheFrame) {
  CropFixture f;
  f.Frame(20, 20, 60, 50);
  struct Case {
    TDPoint From, To;
    TIECropToolInteractionState State;
    int32_t Grip;
    TDPoint P0, P2;
  } cases[] = {
      {{60, 35}, {70, 35}, iectisRIGHT_SIZE, 6, {20, 20}, {70, 50}},
      {{45, 20}, {45, 10}, iectisTOP_SIZE, 7, {20, 10}, {70, 50}},
      {{20, 10}, {15, 5}, iectisTOP_LEFT_SIZE, 1, {15, 5}, {70, 50}},
  };
  for (const Case& c : cases) {
    f.events.clear();
    f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(c.From.X), f.Y(c.From.Y));
    EXPECT_EQ(f.crop->State(), c.State);
    f.v->DoMouseMove({ssLeft}, f.X(c.To.X), f.Y(c.To.Y));
    f.v->DoMouseUp(mbLeft, {}, f.X(c.To.X), f.Y(c.To.Y));
    f.v->PaintInvalid();
    const TIEDPointArray bp = f.crop->BitmapPolygon();
    EXPECT_NEAR(bp[0].X, c.P0.X, 1e-6);
    EXPECT_NEAR(bp[0].Y, c.P0.Y, 1e-6);
    EXPECT_NEAR(bp[2].X, c.P2.X, 1e-6);
    EXPECT_NEAR(bp[2].Y, c.P2.Y, 1e-6);
    ASSERT_FALSE(f.events.empty());
    EXPECT_EQ(f.events.back(), std::make_pair(ieiCropSizing, c.Grip));
  }
}

TEST(CropTool, LeavingPerspectiveTakesTheLargerCoordinateOfEachPair) {
  CropFixture f;
  f.crop->SetMode(iectmPERSPECTIVE);
  f.Frame(20, 20, 60, 50);
  // Pull the top-left corner in and the bottom-right one out.
  f.Drag(f.X(20), f.Y(20), f.X(24), f.Y(27));
  f.Drag(f.X(60), f.Y(50), f.X(66), f.Y(53));
  const TIEDPointArray q = f.crop->BitmapPolygon();
  EXPECT_NEAR(q[0].X, 24, 1e-6);
  EXPECT_NEAR(q[0].Y, 27, 1e-6);
  f.crop->SetMode(iectmRECTANGLE);
  const TIEDPointArray r = f.crop->BitmapPolygon();
  EXPECT_EQ(r, (TIEDPointArray{{24, 27}, {66, 27}, {66, 53}, {24, 53}}));
  EXPECT_EQ(f.crop->State(), iectisSELECTED);
}

TEST(CropTool, CroppingTheBackgroundMovesTheOtherLayersBack) {
  CropFixture f;
  TIEBitmap pic;
  pic.Allocate(10, 10, ie24RGB);
  const int32_t other = f.v->LayersAdd(&pic, 50, 40, true);
  f.v->SetLayersCurrent(0);
  f.v->PaintInvalid();
  f.Frame(10, 20, 40, 50);
  ASSERT_TRUE(f.crop->Enact());
  EXPECT_EQ(f.v->GetLayer(other)->PosX(), 40);
  EXPECT_EQ(f.v->GetLayer(other)->PosY(), 20);
  EXPECT_EQ(f.v->GetLayer(0)->PosX(), 0);
  EXPECT_EQ(f.v->IEBitmap()->Width(), 31);
}

TEST(CropTool, AnotherCurrentLayerIsMovedAndSizedToKeepItsPlace) {
  CropFixture f;
  TIEBitmap pic;
  pic.Allocate(40, 30, ie24RGB);
  const int32_t other = f.v->LayersAdd(&pic, 20, 10, true);
  f.v->SetLayersCurrent(other);
  f.v->PaintInvalid();
  // The frame is in the current layer's pixels.
  f.Frame(5, 5, 25, 20);
  ASSERT_TRUE(f.crop->Enact());
  TIELayer* l = f.v->GetLayer(other);
  EXPECT_EQ(l->PosX(), 25);
  EXPECT_EQ(l->PosY(), 15);
  EXPECT_EQ(l->Width(), 20);
  EXPECT_EQ(l->Height(), 15);
  EXPECT_EQ(f.v->IEBitmap()->Width(), 21);
  EXPECT_EQ(f.v->GetLayer(0)->PosX(), 0);
}

TEST(CropTool, ATurnedFrameCropsWhatItCovers) {
  CropFixture f;
  f.Frame(20, 20, 60, 50);
  // Set without a repaint: the next paint turns the frame.
  f.crop->SetRotation(90);
  f.crop->Refresh();
  f.v->PaintInvalid();
  // The frame's top-left corner, turned a quarter counter-clockwise about the centre (40, 35).
  const TIEDPointArray r = f.crop->RotatedBitmapPolygon();
  EXPECT_NEAR(r[0].X, 25, 1e-6);
  EXPECT_NEAR(r[0].Y, 55, 1e-6);
  ASSERT_TRUE(f.crop->Enact());
  TIEBitmap* b = f.v->IEBitmap();
  EXPECT_EQ(b->Width(), 41);
  EXPECT_EQ(b->Height(), 31);
  // Each pixel holds its own coordinates: the middle stays, the corner comes from (25, 55).
  const TRGB mid = b->GetPixels_ie24RGB(20, 15), corner = b->GetPixels_ie24RGB(0, 0);
  EXPECT_NEAR(mid.b, 40, 1);
  EXPECT_NEAR(mid.g, 35, 1);
  EXPECT_NEAR(corner.b, 25, 1);
  EXPECT_NEAR(corner.g, 55, 1);
}

TEST(CropTool, ATextLayerCannotBeCropped) {
  CropFixture f;
  const int32_t t = f.v->LayersAdd(ielkText, 10, 10, 50, 20);
  f.v->SetLayersCurrent(t);
  try {
    f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(20), f.Y(20));
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Please select image layer");
  }
  EXPECT_EQ(f.crop->State(), iectisUNSELECTED);
}

TEST(CropTool, ACropMatchesImageMagick) {
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  TIEImagingLibraryScope library;
  const std::string file = std::string(PIXMORA_TESTDATA) + "/png/pngsuite/basn2c08.png";
  CropFixture f;
  ASSERT_TRUE(f.v->IO()->LoadFromFile(file));
  f.v->SetZoom(300);
  f.v->PaintInvalid();
  f.Frame(5, 7, 20, 25);
  f.Key(VK_RETURN);
  TIEBitmap* b = f.v->IEBitmap();
  ASSERT_EQ(b->Width(), 16);
  ASSERT_EQ(b->Height(), 19);
  // The sample's gAMA 1.0 would make ImageMagick convert from linear light: it is read as it is.
  const pixtest::TToolResult ref = pixtest::RunTool({"convert", file, "-set", "colorspace", "sRGB", "-crop",
                                                     "16x19+5+7", "+repage", "-depth", "8", "RGB:-"});
  ASSERT_TRUE(pixtest::Succeeded(ref));
  ASSERT_EQ(ref.Out.size(), size_t(16 * 19 * 3));
  for (int32_t y = 0; y < 19; ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 16 * 3; x += 3) {
      const auto* m = reinterpret_cast<const uint8_t*>(ref.Out.data()) + (y * 16 * 3 + x);
      ASSERT_EQ(row[x + 2], m[0]) << x / 3 << "," << y;
      ASSERT_EQ(row[x + 1], m[1]) << x / 3 << "," << y;
      ASSERT_EQ(row[x], m[2]) << x / 3 << "," << y;
    }
  }
}

} // namespace
