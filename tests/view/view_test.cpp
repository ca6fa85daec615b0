// The image view without a window: zoom steps and fits, scroll limits, the conversions, the layer
// stack and layer selection, listeners and lock counts.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/gui/timer.h"
#include "view/vevozad_view.h"
#include "support/raised_message.h"
#include "view_test_support.h"
#include "support/library_services.h"  // these tests use views without starting the library

namespace {

using pixtest::RaisedMessage;

// Asks for layer 7, so it suits views with fewer than eight layers; with more, nothing would be
// raised and the result would be an empty string.
std::string RaisedOutOfBounds(TVevozAdView* v) {
  return RaisedMessage([v] { v->GetLayer(7); });
}

// A view of Width x Height that lays itself out as if shown, over a background of ImgW x ImgH.
std::unique_ptr<TVevozAdView> MakeView(int32_t Width, int32_t Height, int32_t ImgW, int32_t ImgH) {
  // The border is taken away so that the client area is the full Width x Height, which the
  // expected fits and scroll limits are worked out from.
  auto v = viewtest::ShownView(Width, Height, false);
  v->GetIEBitmap()->Allocate(ImgW, ImgH, ie24RGB);
  // Allocating the bitmap does not lay the view out again; without this call the zoom and offsets
  // would still belong to the previous picture size.
  v->Update();
  return v;
}

TEST(ViewZoom, StepsFollowTheLevelsAndLandOnTheFit) {
  auto v = MakeView(842, 842, 1000, 1000);  // fit: 84.2 %
  EXPECT_NEAR(v->GetIdealZoom(0), 84.2, 1e-9);
  // A start between two levels goes to the nearest one in the direction asked: 550 gives 600 in
  // and 500 out. At 1 there is no lower level, so the zoom stays. The fit counts as a level of its
  // own: from 80 the next stop is 84.2, and from there the ordinary level 88.
  struct Case {
    bool in;
    double from, to;
  } cases[] = {{true, 14, 15}, {true, 15, 17}, {true, 500, 600}, {true, 550, 600}, {false, 600, 500},
               {false, 550, 500}, {false, 1, 1}, {true, 80, 84.2}, {true, 84.2, 88}};
  for (const Case& c : cases) {
    v->SetZoom(c.from);
    if (c.in) v->ZoomIn();
    else v->ZoomOut();
    EXPECT_NEAR(v->Zoom(), c.to, 1e-9) << (c.in ? "in from " : "out from ") << c.from;
  }
}

TEST(ViewZoom, StretchAndFitToOneSide) {
  auto v = MakeView(300, 200, 100, 50);
  // Stretch fits each axis by itself: 300 / 100 gives 300 % across and 200 / 50 gives 400 % down.
  v->Stretch();
  EXPECT_NEAR(v->ZoomX(), 300, 1e-9);
  EXPECT_NEAR(v->ZoomY(), 400, 1e-9);
  v->FitToWidth();
  EXPECT_NEAR(v->Zoom(), 300, 1e-9);
  EXPECT_NEAR(v->ZoomY(), 300, 1e-9);
  v->FitToHeight();
  // The height is 50 bitmap pixels, so the percentage is ClientH / 50 * 100. ClientH is read after
  // the fit, which keeps the check right if a horizontal bar has taken part of the height.
  EXPECT_NEAR(v->Zoom(), v->ClientH() / 0.5, 1e-9);
  EXPECT_GT(v->Zoom(), 300);
  // Too tall for the width: the vertical bar appears and the second pass fits what is left.
  auto tall = MakeView(300, 200, 100, 400);
  tall->FitToWidth();
  EXPECT_NEAR(tall->Zoom(), tall->ClientW() / 1.0, 1e-9);
}

TEST(ViewZoom, AHandlerMayChangeTheNextZoom) {
  auto v = MakeView(200, 200, 100, 100);
  // The handler receives the proposed zoom by reference, and what it writes there replaces the
  // next level.
  v->OnZoomIn = [](TObject*, double& z) { z = 333; };
  v->ZoomIn();
  EXPECT_EQ(v->Zoom(), 333);
  v->SetZoom(0);  // ignored
  v->SetZoom(-5);
  EXPECT_EQ(v->Zoom(), 333);
}

TEST(ViewZoom, ZoomOutAtAPointWithUnequalAxes) {
  // One axis is already at the next level down: the other must still follow.
  auto v = MakeView(200, 200, 400, 400);
  v->SetZoomX(110);
  v->SetZoomY(106);  // the level below 110
  // The target 106 equals the vertical zoom already, so a test for "nothing to do" that looked at
  // that axis alone would leave the horizontal zoom at 110.
  v->ZoomOut(false, 50, 50);
  EXPECT_EQ(v->ZoomX(), 106);
  EXPECT_EQ(v->ZoomY(), 106);
}

TEST(ViewZoom, ZoomSelectionFillsTheControlWithTheBox) {
  // The first box is 100 x 50 in a 200 x 150 view: 200 % by 300 %, scrolled to its corner at 20 *
  // 2 = 40 and 20 * 3 = 60. With the aspect kept, the smaller zoom serves both axes and the box is
  // centred on the other: its middle row 45 lies at 90, less half the view, 75, gives 15. The
  // third box, 40 x 20, allows 500 % and 750 %, so 500 is used; its centre (120, 50) lies at (600,
  // 250), which gives 500 and 175.
  struct Case {
    bool aspect;
    TRect box;  // bitmap coordinates
    double zx, zy;
    int32_t viewX, viewY;
  } cases[] = {{false, {20, 20, 120, 70}, 200, 300, 40, 60},
               {true, {20, 20, 120, 70}, 200, 200, 40, 15},
               {true, {100, 40, 140, 60}, 500, 500, 500, 175}};
  for (const Case& c : cases) {
    auto v = MakeView(200, 150, 400, 300);
    v->SetSelectionBase(iesbBitmap);
    v->SelectRect(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom, iespReplace, false, true);
    ASSERT_TRUE(v->Selected());
    v->ZoomSelection(c.aspect);
    EXPECT_FALSE(v->Selected());
    EXPECT_NEAR(v->ZoomX(), c.zx, 1e-9);
    EXPECT_NEAR(v->ZoomY(), c.zy, 1e-9);
    EXPECT_EQ(v->ViewX(), c.viewX) << c.box.Left;
    EXPECT_EQ(v->ViewY(), c.viewY) << c.box.Top;
  }
  // Too small a box is left alone, selection and all.
  auto v = MakeView(200, 150, 400, 300);
  v->SetSelectionBase(iesbBitmap);
  // One pixel wide and 30 high: a single narrow side is enough to make the call do nothing.
  v->SelectRect(10, 10, 11, 40, iespReplace, false, true);
  v->ZoomSelection(true);
  EXPECT_TRUE(v->Selected());
  EXPECT_EQ(v->Zoom(), 100);
}

TEST(ViewZoom, DeepZoomStopsWhereTheLookupTablesWouldOutgrowTheirLimit) {
  auto v = MakeView(300, 200, 4000, 3000);
  // The wider axis meets the limit first: 4000 * z / 100 + 301 may reach 4194304, so z ends a
  // little below 104851 %. The lower bound of 100000 further down shows that the zoom is cut to
  // the limit and not refused.
  v->SetZoom(1e9);
  // One 32-bit entry per zoomed pixel of the layers area (and a window): at most 2^22 of them.
  EXPECT_LE(4000.0 * v->ZoomX() / 100 + 300 + 1, double(1 << 22));
  EXPECT_LE(3000.0 * v->ZoomY() / 100 + 200 + 1, double(1 << 22));
  EXPECT_GT(v->ZoomX(), 100000.0);
  // At this zoom the left edge of the picture must still map to the first visible column, which an
  // overflow in the conversion would upset.
  EXPECT_EQ(v->XScr2Bmp(v->OffX()), v->ScX());
}

TEST(ViewScroll, MaximumPositionWithTenPixelsOver) {
  // With up to ten pixels over, the limit is the plain difference, 110 - 100 = 10. At 111 it is
  // 12, one more than the difference. A picture that fits, exactly or with room to spare, cannot
  // scroll.
  struct Case {
    int32_t img;
    int32_t max;
  } cases[] = {{110, 10}, {111, 12}, {100, 0}, {95, 0}};
  for (const Case& c : cases) {
    auto v = MakeView(100, 100, c.img, c.img);
    int32_t mx, my;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, c.max) << c.img;
    EXPECT_EQ(my, c.max) << c.img;
  }
}

TEST(ViewScroll, ViewPositionIsClampedAndScrollBarsFollow) {
  auto v = MakeView(100, 80, 400, 300);
  v->SetViewXY(-20, 10000);
  EXPECT_EQ(v->ViewX(), 0);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(v->ViewY(), my);
  EXPECT_TRUE(v->ScrollBar(sbHorizontal).Visible);
  // The bar runs over a fixed range of 65535, not over the picture's pixels, so its position has
  // to be scaled to and from the view position.
  EXPECT_EQ(v->ScrollBar(sbHorizontal).Max, 65535);
  auto small = MakeView(100, 80, 50, 50);
  EXPECT_FALSE(small->ScrollBar(sbVertical).Visible);
}

TEST(ViewMapping, ZoomAtKeepsTheColumnUnderThePoint) {
  auto v = MakeView(200, 200, 800, 600);
  // Starts well away from the borders, so that clamping the view position does not move the point
  // while zooming.
  v->SetViewXY(100, 100);
  for (double z : {200.0, 333.0, 150.0, 100.0}) {
    // Read again before each zoom, so every step is judged against the one before it. One column
    // of tolerance allows for the view position being a whole number of screen pixels.
    const int32_t bx = v->XScr2Bmp(50), by = v->YScr2Bmp(60);
    v->ZoomAt(50, 60, z, false);
    EXPECT_NEAR(v->XScr2Bmp(50), bx, 1) << z;
    EXPECT_NEAR(v->YScr2Bmp(60), by, 1) << z;
  }
}

TEST(ViewMapping, TablesAndFormulasAgreeAndRebuildOnlyOnZoomOrSize) {
  auto v = MakeView(320, 240, 100, 80);
  v->SetCenter(true);
  v->SetZoom(200);
  // Centred: the 100 x 80 picture takes 200 x 160 at 200 %, leaving (320 - 200) / 2 = 60 and (240
  // - 160) / 2 = 40.
  EXPECT_EQ(v->OffX(), 60);
  EXPECT_EQ(v->OffY(), 40);
  EXPECT_EQ(v->RW(), 200);
  EXPECT_EQ(v->RH(), 160);
  // Two screen pixels share each bitmap column, so both 60 and 61 give column 0; the way back
  // gives the first pixel of the pair.
  for (int32_t x = 60; x < 260; ++x) EXPECT_EQ(v->XScr2Bmp(x), (x - 60) / 2) << x;
  for (int32_t b = 0; b < 100; ++b) EXPECT_EQ(v->XBmp2Scr(b), 60 + 2 * b) << b;
  // Kept as a starting value, since the set-up has built the tables some number of times already;
  // the checks below count from here.
  const int64_t builds = v->LookupTableBuilds();
  v->Update();
  v->Update();
  EXPECT_EQ(v->LookupTableBuilds(), builds);
  v->SetZoom(333);
  EXPECT_EQ(v->LookupTableBuilds(), builds + 1);
  v->GetIEBitmap()->Allocate(101, 80, ie24RGB);  // the layers area changed
  v->Update();
  EXPECT_EQ(v->LookupTableBuilds(), builds + 2);
}

// ---- Layer stack ----

TEST(ViewLayers, AnImageInsertedAtZeroBecomesTheBackground) {
  auto v = MakeView(400, 300, 50, 40);
  TIELayer* old0 = v->GetLayer(0);
  TIEBitmap src(10, 10, ie24RGB);
  // The former background is pushed up to index 1 as the same object, and the working image
  // follows the current layer, which is now the new one.
  const int32_t at = v->LayersInsertEx(0, ielkImage, 0, 0, 0, 0, &src, true, false, true, true);
  EXPECT_EQ(at, 0);
  EXPECT_NE(v->GetLayer(0), old0);
  EXPECT_EQ(v->GetLayer(1), old0);
  EXPECT_EQ(v->LayersCurrent(), 0);
  EXPECT_EQ(v->IEBitmap(), static_cast<TIEImageLayer*>(v->GetLayer(0))->Bitmap());
  EXPECT_EQ(RaisedOutOfBounds(v.get()), "Index out of bounds (7)");
}

TEST(ViewLayers, EveryAddFormReportsTheNewLayer) {
  auto v = MakeView(400, 300, 400, 300);
  std::vector<int32_t> added;
  // Installed before the first layer is added, so the list collects one index for each form of add
  // or insert used below.
  v->OnNewLayer = [&](TObject*, int32_t idx, TIELayerKind kind) {
    EXPECT_EQ(kind, ielkImage);
    added.push_back(idx);
  };
  // Right and bottom are exclusive: 60 - 10 = 50 wide and 50 - 20 = 30 high.
  TIELayer* a = v->GetLayer(v->LayersAdd(ielkImage, Rect(10, 20, 60, 50)));
  EXPECT_EQ(a->PosX(), 10);
  EXPECT_EQ(a->PosY(), 20);
  EXPECT_EQ(a->Width(), 50);
  EXPECT_EQ(a->Height(), 30);
  // A width of 0 is raised to 1, while the height of 5 is kept.
  TIELayer* b = v->GetLayer(v->LayersAdd(0, 5, ie8g, 7, 8));
  EXPECT_EQ(b->GetBitmap()->Width(), 1);
  EXPECT_EQ(b->GetBitmap()->Height(), 5);
  EXPECT_EQ(b->GetBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(b->PosX(), 7);
  // A position of -1 and a size of 0 mean "as the model": x 10 and width 50 come from a, y 40 and
  // height 12 from the arguments.
  TIELayer* c = v->GetLayer(v->LayersAdd(a, -1, 40, 0, 12));
  EXPECT_EQ(c->PosX(), 10);  // copied from the model
  EXPECT_EQ(c->PosY(), 40);
  EXPECT_EQ(c->Width(), 50);
  EXPECT_EQ(c->Height(), 12);
  TIEBitmap pic(3, 3, ie24RGB);
  v->LayersAdd(&pic, 0, 0, true);
  v->LayersInsert(1, ielkImage, 0, 0, 4, 4);
  // Four layers went on top, at 1 to 4; the insertion reports the place it was given, 1, and not
  // the new top.
  EXPECT_EQ(added, (std::vector<int32_t>{1, 2, 3, 4, 1}));
}

TEST(ViewLayers, NewLayersCascadeInsideTheVisibleArea) {
  auto v = MakeView(1000, 800, 1000, 800);
  std::vector<int32_t> positions;
  for (int i = 0; i < 4; ++i) {
    // A position of -1 asks for the next cascade place, 40 pixels further right and down each
    // time.
    TIELayer* l = v->GetLayer(v->LayersAdd(ielkImage, -1, -1, 100, 100));
    positions.push_back(l->PosX());
    EXPECT_EQ(l->PosY(), l->PosX());
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{40, 80, 120, 160}));
  TIELayer* wide = v->GetLayer(v->LayersAdd(ielkImage, -1, -1, 1000, 100));
  EXPECT_EQ(wide->PosX(), 0);  // too wide for the cascade: stays where it was made
  // The wide layer did not use up a place: the cascade goes on at 160 + 40 = 200.
  EXPECT_EQ(v->GetLayer(v->LayersAdd(ielkImage, -1, -1, 100, 100))->PosX(), 200);
}

TEST(ViewLayers, RemovingTheOnlyLayerLeavesAOnePixelWhiteBackground) {
  auto v = MakeView(100, 100, 30, 20);
  // The stack is never left empty here: a new background takes the removed layer's place, so the
  // current index 0 stays valid.
  v->LayersRemove(0);
  ASSERT_EQ(v->LayersCount(), 1);
  TIEBitmap* b = v->IEBitmap();
  EXPECT_EQ(b->Width(), 1);
  EXPECT_EQ(b->Height(), 1);
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(v->LayersCurrent(), 0);
}

TEST(ViewLayers, RemovingALayerTakesItsMaskAndKeepsAValidCurrentLayer) {
  auto v = MakeView(100, 100, 30, 20);
  v->LayersAdd(ielkImage, 0, 0, 5, 5);
  v->GetLayer(v->LayersAdd(ielkImage, 0, 0, 5, 5))->SetIsMask(true);
  v->LayersAdd(ielkImage, 0, 0, 5, 5);
  TIELayer* top = v->GetLayer(3);
  // Layer 1 and its mask at 2 both go, and the top layer drops from index 3 to 1. The current
  // layer has to follow it, as the old index would lie outside the stack.
  v->LayersRemove(1);
  EXPECT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->GetLayer(1), top);
  EXPECT_EQ(v->CurrentLayer(), top);
}

TEST(ViewLayers, ArrangeToTheTopTakesTheMaskAlong) {
  auto v = MakeView(100, 100, 30, 20);
  TIELayer* a = v->GetLayer(v->LayersAdd(ielkImage, 0, 0, 5, 5));
  TIELayer* mask = v->GetLayer(v->LayersAdd(ielkImage, 0, 0, 5, 5));
  mask->SetIsMask(true);
  TIELayer* b = v->GetLayer(v->LayersAdd(ielkImage, 0, 0, 5, 5));
  v->SetLayersCurrent(1);
  // The order a, mask, b becomes b, a, mask. The mask has to stay directly above its layer, and
  // the current index moves from 1 to 2 to stay on a.
  v->LayersArrange(1, -6, false);
  EXPECT_EQ(v->GetLayer(1), b);
  EXPECT_EQ(v->GetLayer(2), a);
  EXPECT_EQ(v->GetLayer(3), mask);
  EXPECT_EQ(v->CurrentLayer(), a);
  EXPECT_EQ(a->GetLayerMask(), mask);
}

TEST(ViewLayers, LayersAreAddedByKindAndUnknownKindsRefused) {
  auto v = MakeView(100, 100, 30, 20);
  EXPECT_EQ(RaisedMessage([&] { v->LayersAdd(ielkText); }), "");
  ASSERT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->GetLayer(1)->Kind(), ielkText);
  // The kind is refused before the stack is touched, so the count stays at 2.
  EXPECT_EQ(RaisedMessage([&] { v->LayersAdd(TIELayerKind(9)); }), "Layer insertion error - Invalid Type: 9");
  EXPECT_EQ(v->LayersCount(), 2);
}

// ---- Selection ----

TEST(ViewSelection, BandSelectionNeedsTwentyPixelsAndAnOverlap) {
  auto v = MakeView(400, 300, 400, 300);
  TIELayer* l = v->GetLayer(v->LayersAdd(ielkImage, 100, 100, 50, 50));
  v->LayersDeselectAll(false);
  l->ClientAreaBox();  // as painting keeps it: (100, 100) - (150, 150)
  // This band overlaps the layer, so its size alone rules it out; the next is 20 wide, so the
  // missing overlap alone does.
  v->LayersSelectRange(Rect(140, 140, 155, 155));  // 15 x 15
  EXPECT_FALSE(l->IE_SelectedEx());
  v->LayersSelectRange(Rect(150, 100, 170, 150));  // touches the right edge only
  EXPECT_FALSE(l->IE_SelectedEx());
  // One side of 20 is enough; the other may be shorter.
  v->LayersSelectRange(Rect(140, 140, 155, 160));  // 15 x 20
  EXPECT_TRUE(l->IE_SelectedEx());
}

TEST(ViewSelection, SelectAllAndStepping) {
  auto v = MakeView(400, 300, 400, 300);
  TIELayerOptions o = v->LayerOptions();
  o.Include(loAllowMultiSelect);
  v->SetLayerOptions(o);
  for (int i = 0; i < 3; ++i) v->LayersAdd(ielkImage, 10 * i, 10 * i, 20, 20);
  v->GetLayer(2)->SetLocked(true);
  std::vector<int32_t> selected;
  // Set after the layers were added, so selections made by adding them are not recorded.
  v->OnLayerNotify = [&](TObject*, int32_t idx, TIELayerEvent e) {
    if (e == ielSelected) selected.push_back(idx);
  };
  v->LayersSelectAll(false);
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 3}));  // the background and locked layers stay out
  EXPECT_EQ(v->LayersSelCount(false), 2);
  v->LayersSelectAll(true);
  EXPECT_EQ(v->LayersSelCount(true), 3);
  // Shift-click on a selected layer takes it out; a plain click selects it alone.
  v->LayersSelectEx(1, true);
  EXPECT_FALSE(v->GetLayer(1)->IE_SelectedEx());
  v->LayersSelectEx(1, false);
  EXPECT_EQ(v->LayersSelCount(true), 1);
  EXPECT_EQ(v->LayersCurrent(), 1);
  // Stepping skips hidden layers and wraps at the top.
  v->GetLayer(2)->SetVisible(false);
  // -9998 steps up and -9997 steps down. From 1 the hidden layer 2 is passed over to reach 3, the
  // next step wraps to 0, and the step down from 0 wraps back to 3.
  v->LayersSelectEx(-9998, false);
  EXPECT_EQ(v->LayersCurrent(), 3);
  v->LayersSelectEx(-9998, false);
  EXPECT_EQ(v->LayersCurrent(), 0);
  v->LayersSelectEx(-9997, false);
  EXPECT_EQ(v->LayersCurrent(), 3);
}

TEST(ViewSelection, FindLayerAtPrefersTheTopmostVisibleLayer) {
  auto v = MakeView(400, 300, 400, 300);
  TIELayer* low = v->GetLayer(v->LayersAdd(ielkImage, 10, 10, 100, 100));
  TIELayer* high = v->GetLayer(v->LayersAdd(ielkImage, 50, 50, 100, 100));
  // Brings the client boxes up to date by hand, as no painting has done it here.
  for (TIELayer* l : {v->GetLayer(0), low, high}) l->ClientAreaBox();
  EXPECT_EQ(v->FindLayerAt(60, 60), 2);
  EXPECT_EQ(v->FindLayerAt(20, 20), 1);
  high->SetVisible(false);
  EXPECT_EQ(v->FindLayerAt(60, 60), 1);
  EXPECT_EQ(v->FindLayerAt(300, 250), 0);
  // x = 404 lies past the 400 pixel background, so no layer is hit.
  EXPECT_EQ(v->FindLayerAt(399 + 5, 250), -1);
}

TEST(ViewSelection, LayersRectCountsLayersLeftOfAndAboveTheOrigin) {
  auto v = MakeView(400, 300, 200, 100);
  TIELayer* l = v->GetLayer(v->LayersAdd(ielkImage, 0, 0, 30, 30));
  l->SetPosXD(-50);
  l->SetPosYD(-50);
  // Given as left, top, width and height: from -50 to the background's right edge at 200 is 250,
  // and from -50 to 100 is 150.
  EXPECT_EQ(v->LayersRect(), (TIERectangle{-50, -50, 250, 150}));
  v->LayersDeselectAll(false);
  // With nothing selected the result is an empty rectangle at the origin, not the background's.
  EXPECT_EQ(v->LayersRect(true, true), TIERectangle{});
  l->SetIE_SelectedEx(true);
  EXPECT_EQ(v->LayersRect(true, true), (TIERectangle{-50, -50, 30, 30}));
}

// ---- Listeners and locks ----

TEST(ViewListeners, CalledInOrderTwiceWhenRegisteredTwiceAndToldOfTheEnd) {
  // Declared before the view, because the view calls its listeners while it is destroyed and they
  // write here.
  std::vector<std::string> log;
  auto v = std::make_unique<TVevozAdView>();
  auto a = [&](TObject*, TIEChangeType c) { log.push_back("a" + std::to_string(int(c))); };
  auto b = [&](TObject*, TIEChangeType c) { log.push_back("b" + std::to_string(int(c))); };
  v->RegisterBitmapChangeEvent(a);
  void* hb = v->RegisterBitmapChangeEvent(b);
  void* hb2 = v->RegisterBitmapChangeEvent(b);
  v->CallBitmapChangeEvents(iectImageChange);
  EXPECT_EQ(log, (std::vector<std::string>{"a2", "b2", "b2"}));
  // Each registration has its own handle, so this removes one of the two b entries. A null or
  // unknown handle is ignored.
  v->RemoveBitmapChangeEvent(hb2);
  v->RemoveBitmapChangeEvent(nullptr);
  v->RemoveBitmapChangeEvent(&log);
  log.clear();
  v.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1"}));
  (void)hb;
}

TEST(ViewLocks, PaintLockCountsAndTheUpdateAtZero) {
  auto v = MakeView(100, 100, 30, 20);
  int updates = 0;
  v->OnImageChange = [&](TObject*) { ++updates; };
  auto pending = [&] { v->IE_SetLayerChangePending(true); };  // the next Update reports it
  v->LockPaint();
  v->LockPaint();
  pending();
  EXPECT_EQ(v->UnlockPaint(), 1);
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(v->UnlockPaint(), 0);
  EXPECT_EQ(updates, 1);
  pending();
  EXPECT_EQ(v->UnlockPaint(), 0);  // stays at 0 and updates again
  EXPECT_EQ(updates, 2);
  pending();
  // Reaches 0 without updating, so the change marked just before stays pending. It is this same
  // change that is reported at last when the update lock is released.
  EXPECT_EQ(v->NPUnlockPaint(), 0);
  EXPECT_EQ(updates, 2);
  v->LockUpdate();
  v->Update();
  EXPECT_EQ(updates, 2);
  v->UnlockUpdate();
  EXPECT_EQ(updates, 3);
}

}  // namespace

namespace {

// The working image as a TBitmap shares its pixels; the base view's version text and canvas.
TEST(ViewContent, TheWorkingImageAsATBitmapAndTheBaseViewsAccessors) {
  auto v = MakeView(100, 100, 30, 20);
  v->IEBitmap()->Fill(double(clRed));
  EXPECT_FALSE(v->LegacyBitmap());
  // The TBitmap is made on request, which is why LegacyBitmap turns true only after this call.
  TBitmap* b = v->Bitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 30);
  EXPECT_EQ(b->Height(), 20);
  EXPECT_TRUE(v->LegacyBitmap());
  b->Canvas()->SetPixels(3, 4, clLime);
  // TRGB lists blue, green, red: lime is {0, 255, 0}, and the untouched red neighbour is {0, 0,
  // 255}.
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(3, 4), (TRGB{0, 255, 0}));
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(4, 4), (TRGB{0, 0, 255}));
  // A shape layer is current: no working image.
  v->LayersAdd(ielkShape, 0, 0, 10, 10);
  EXPECT_EQ(v->Bitmap(), nullptr);

  TIEView* base = v.get();
  EXPECT_EQ(base->GetCanvas(), v->Surface()->Canvas());
  const std::string version = base->VevozAdVersion();
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version, GetGlobalSettings()->VevozAdVersion().VersionStr);
  base->SetVevozAdVersion("0.0");  // ignored
  EXPECT_EQ(base->VevozAdVersion(), version);
}

TEST(ViewContent, EmptinessBlankAndZoneCursorSize) {
  auto v = MakeView(100, 100, 1, 100);
  // A single pixel of width is not enough to count as empty; 1 x 1 is.
  EXPECT_FALSE(v->IsEmpty(true));
  v->GetIEBitmap()->Allocate(1, 1, ie24RGB);
  EXPECT_TRUE(v->IsEmpty(true));
  v->SetBackground(clRed);
  v->GetIEBitmap()->Allocate(5, 5, ie24RGB);
  // Set by hand so that the false after Blank shows that Blank itself cleared it.
  v->IE_SetImageHasContent(true);
  v->Blank();
  EXPECT_EQ(v->IEBitmap()->Width(), 1);
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_FALSE(v->ImageHasContent());
  // One number holds both sides as width * 10000 + height: 400020 is 40 x 20. Equal sides read
  // back in the short form, so 300030 returns 30.
  struct Case {
    int32_t set, w, h, read;
  } cases[] = {{30, 30, 30, 30}, {400020, 40, 20, 400020}, {300030, 30, 30, 30}};
  for (const Case& c : cases) {
    v->SetZoneCursorSize(c.set);
    EXPECT_EQ(v->ZoneCursorExtent(), (TPoint{c.w, c.h})) << c.set;
    EXPECT_EQ(v->ZoneCursorSize(), c.read) << c.set;
  }
}

TEST(ViewContent, DelayedZoomFilterDrawsPlainUntilTheViewSettles) {
  // The test moves the timer clock itself and counts the ticks; a running event loop could add its
  // own.
  if (QCoreApplication::instance()) GTEST_SKIP() << "an event loop drives the timers in this process";
  auto v = MakeView(200, 160, 100, 80);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) v->GetIEBitmap()->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 2), 0, 0});
  v->SetZoomFilter(rfFastLinear);
  v->SetDelayZoomFilter(true);
  v->SetZoom(200);
  // The count goes from 4 to 3 with the repaint, to 1 after two timer steps and to 0 after a
  // third; the filter is used once it is 0.
  EXPECT_EQ(v->ViewStableCount(), 4);
  // Reads the blue ramp, which rises by 2 per bitmap column. At 200 % plain drawing makes screen
  // columns 2 and 3 equal, while linear filtering blends neighbours and sets them apart.
  auto column = [&](int32_t x) { return v->BackBuffer()->GetPixels_ie24RGB(x, 10).b; };
  v->Repaint();
  EXPECT_EQ(column(3), column(2));  // plain: both show bitmap column 1
  EXPECT_EQ(v->ViewStableCount(), 3);
  IEAdvanceTimerClock(2 * 210);
  EXPECT_EQ(v->ViewStableCount(), 1);
  v->PaintInvalid();  // nothing new to compose yet
  EXPECT_EQ(column(3), column(2));
  IEAdvanceTimerClock(210);
  EXPECT_EQ(v->ViewStableCount(), 0);
  v->PaintInvalid();  // the final pass with the zoom filter
  EXPECT_NE(column(3), column(2));
}

}  // namespace
