// What the view composes into its back buffer: the zoomed background layer, the background
// styles around it, layers over it with their opacity and masks, soft crop, and the zoom that
// shows a bitmap rectangle.
#include <gtest/gtest.h>

#include <memory>

#include "bitmap/bitmap.h"
#include "layers/image_layer.h"
#include "view/background.h"
#include "view/vevozad_view.h"

namespace {

TRGB Gradient(int32_t x, int32_t y) { return TRGB{uint8_t(x * 2), uint8_t(y * 3), uint8_t((x + y) & 255)}; }

std::unique_ptr<TVevozAdView> MakeView(int32_t Width, int32_t Height, int32_t ImgW, int32_t ImgH) {
  auto v = std::make_unique<TVevozAdView>();
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v->SetBorderStyle(bsNone);
  v->HandleNeeded();
  v->SetSize(Width, Height);
  v->SetBackground(clBlue);
  TIEBitmap* b = v->GetIEBitmap();
  b->Allocate(ImgW, ImgH, ie24RGB);
  for (int32_t y = 0; y < ImgH; ++y)
    for (int32_t x = 0; x < ImgW; ++x) b->SetPixels_ie24RGB(x, y, Gradient(x, y));
  v->Update();
  return v;
}

TRGB Pixel(TVevozAdView* v, int32_t x, int32_t y) { return v->BackBuffer()->GetPixels_ie24RGB(x, y); }

TEST(ViewRender, ZoomedBackgroundLayerShowsTheMappedPixelsAndBackgroundAround) {
  struct Case {
    double zoom;
    int32_t offX, offY, rw, rh;
  } cases[] = {{200, 60, 40, 200, 160}, {37, 141, 105, 37, 30}, {333, 0, 0, 323, 243}};
  for (const Case& c : cases) {
    auto v = MakeView(320, 240, 100, 80);
    v->SetCenter(true);
    v->SetZoom(c.zoom);
    v->Repaint();
    EXPECT_EQ(v->OffX(), c.offX) << c.zoom;
    EXPECT_EQ(v->OffY(), c.offY) << c.zoom;
    EXPECT_EQ(v->RW(), c.rw) << c.zoom;
    EXPECT_EQ(v->RH(), c.rh) << c.zoom;
    int bad = 0;
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x) {
        // The drawn size may pass the client edge by part of a pixel's run: the buffer clips it.
        const bool inside = x >= c.offX && x < c.offX + c.rw && y >= c.offY && y < c.offY + c.rh;
        const TRGB want = inside ? Gradient(v->XScr2Bmp(x), v->YScr2Bmp(y)) : TRGB{255, 0, 0};
        if (!(Pixel(v.get(), x, y) == want) && bad++ < 3) ADD_FAILURE() << c.zoom << " at " << x << "," << y;
      }
    EXPECT_EQ(bad, 0) << c.zoom;
    // The surface the window shows is the back buffer.
    const uint8_t* s = static_cast<const uint8_t*>(v->Surface()->ScanLine(c.offY));
    EXPECT_EQ(s[3 * c.offX], Pixel(v.get(), c.offX, c.offY).b);
  }
}

TEST(ViewRender, ChessboardCellsOnBothPaths) {
  // Direct path: the first row and column of cells are one pixel larger.
  TIEBitmap direct(20, 12, ie24RGB), cells(20, 12, ie24RGB);
  IEDrawBackground(&direct, iebsChessboard, clBtnFace, clNone, 0, 0, 20, 12, 0, 0, 0, 0, 4, bsSolid, nullptr, false,
                   false);
  IEDrawBackground(&cells, iebsChessboard, clBtnFace, clRed, 0, 0, 20, 12, 0, 0, 0, 0, 4, bsSolid, nullptr, true,
                   false);
  const TRGB face = direct.GetPixels_ie24RGB(0, 0), white{255, 255, 255}, red{0, 0, 255};
  auto cellOf = [](int32_t p) { return p <= 4 ? 0 : 1 + (p - 5) / 4; };
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool firstColour = ((cellOf(x) + cellOf(y)) & 1) == 0;
      EXPECT_EQ(direct.GetPixels_ie24RGB(x, y), firstColour ? face : white) << x << "," << y;
      const bool second = (((x / 4) + (y / 4)) & 1) == 0;  // the canvas path starts with the second colour
      EXPECT_EQ(cells.GetPixels_ie24RGB(x, y), second ? red : face) << x << "," << y;
    }
  EXPECT_EQ(IEBackgroundSecondColor(clBtnFace, clNone), 0xFFFFFF);
  EXPECT_EQ(IEBackgroundSecondColor(0x102030, clNone), 0xEFDFCF);
}

TEST(ViewRender, ATranslucentLayerComposesLikeRenderingOntoTheBackground) {
  auto v = MakeView(200, 150, 100, 80);
  TIEBitmap pic(30, 20, ie24RGB);
  pic.Fill(double(clRed));
  TIELayer* l = v->GetLayer(v->LayersAdd(&pic, 10, 10, true));
  l->SetOpacity(0.5);
  v->Update();
  v->Repaint();
  TIEBitmap expected;
  expected.Assign(v->GetLayer(0)->GetBitmap());
  pic.RenderToTIEBitmap(&expected, nullptr, nullptr, nullptr, 10, 10, 30, 20, 0, 0, 30, 20, true, false, 255, rfNone,
                        true, ielNormal, 0.5);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(Pixel(v.get(), x, y), expected.GetPixels_ie24RGB(x, y)) << x << "," << y;
}

TEST(ViewRender, AMaskLayerLimitsTheAlphaOfTheLayerBelow) {
  auto v = MakeView(100, 100, 50, 50);
  TIEBitmap pic(20, 20, ie24RGB);
  pic.Fill(double(clRed));
  v->LayersAdd(&pic, 0, 0, true);
  TIEBitmap maskPic(10, 20, ie8g);
  maskPic.Fill(255);
  TIELayer* mask = v->GetLayer(v->LayersAdd(&maskPic, 0, 0, true));
  mask->SetIsMask(true);
  v->Update();
  v->Repaint();
  // Under the mask the layer shows (composed through its alpha), beside it the background does.
  EXPECT_NEAR(Pixel(v.get(), 5, 5).r, 255, 1);
  EXPECT_EQ(Pixel(v.get(), 5, 5).g, 0);
  EXPECT_EQ(Pixel(v.get(), 15, 5), v->GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(15, 5));
  mask->SetPosXD(10);
  v->Update();
  v->Repaint();
  EXPECT_NEAR(Pixel(v.get(), 15, 5).r, 255, 1);  // moving the mask moves the visible part
  EXPECT_EQ(Pixel(v.get(), 5, 5), v->GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(5, 5));
}

TEST(ViewRender, OuterBackgroundAndSoftCrop) {
  auto v = MakeView(100, 80, 40, 20);
  v->SetCenter(true);
  v->SetBackgroundOuter(clRed);
  v->Repaint();
  EXPECT_EQ(Pixel(v.get(), 0, 0), (TRGB{0, 0, 255}));
  v->SetSoftCrop(iesfGrid);
  v->Repaint();
  EXPECT_EQ(Pixel(v.get(), 0, 0), (TRGB{0x80, 0x80, 0x80}));
  EXPECT_EQ(Pixel(v.get(), 1, 0), (TRGB{0, 0, 255}));
  v->SetBackgroundOuter(0x101010);
  v->SetSoftCrop(iesfAdd);
  v->SetSoftCropValue(60);
  v->Repaint();
  EXPECT_EQ(Pixel(v.get(), 1, 0), (TRGB{0x4C, 0x4C, 0x4C}));
  EXPECT_EQ(Pixel(v.get(), 30, 30), Gradient(0, 0));  // the image itself is untouched
}

TEST(ViewRender, VisibleBitmapRectSetsTheZoomAndIgnoresFlatRectangles) {
  auto v = MakeView(400, 400, 1000, 1000);
  v->SetVisibleBitmapRect(Rect(0, 0, 200, 100));
  EXPECT_EQ(v->Zoom(), 200);
  v->SetVisibleBitmapRect(Rect(10, 10, 10, 50));  // no width: ignored
  v->SetVisibleBitmapRect(Rect(10, 10, 50, 10));
  EXPECT_EQ(v->Zoom(), 200);
}

}  // namespace
