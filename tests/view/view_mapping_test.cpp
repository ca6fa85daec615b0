// The view's mapping on its own: placement by alignment, the conversions against plain zoom
// arithmetic, the scroll limits and the frame taken out and put back.
#include <gtest/gtest.h>

#include "view/view_mapping.h"

namespace {

// Layers of W x H at Zoom in a client area of CW x CH, laid out as the view does.
TIEViewMapping Laid(int32_t W, int32_t H, double Zoom, int32_t CW, int32_t CH, TIEHAlign HA = iehLeft,
                    TIEVAlign VA = ievTop) {
  TIEViewMapping m;
  m.SetLayersRect(TIERectangle{0, 0, W, H});
  m.SetZoom(Zoom, Zoom);
  m.SetAlign(HA, VA);
  m.CalcImagePlacement(CW, CH);
  m.UpdateVisibleRect();
  return m;
}

TEST(MappingArithmetic, PlacementFollowsAlignment) {
  struct Case {
    int32_t w, h;
    double zoom;
    TIEHAlign ha;
    TIEVAlign va;
    int32_t offX, offY, extX, extY;
  } cases[] = {
      {100, 50, 100, iehLeft, ievTop, 0, 0, 100, 50},
      {100, 50, 100, iehCenter, ievCenter, 100, 75, 100, 50},
      {100, 50, 100, iehRight, ievBottom, 200, 150, 100, 50},
      {100, 50, 200, iehCenter, ievCenter, 50, 50, 200, 100},
      // Larger than the client area: it is shown from the corner, cut to the client size.
      {400, 300, 100, iehCenter, ievCenter, 0, 0, 300, 200},
      {400, 300, 100, iehRight, ievBottom, 0, 0, 300, 200},
  };
  for (const Case& c : cases) {
    const TIEViewMapping m = Laid(c.w, c.h, c.zoom, 300, 200, c.ha, c.va);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.zoom << " align " << c.ha << "," << c.va);
    EXPECT_EQ(m.OffX(), c.offX);
    EXPECT_EQ(m.OffY(), c.offY);
    EXPECT_EQ(m.ExtX(), c.extX);
    EXPECT_EQ(m.ExtY(), c.extY);
  }
}

TEST(MappingArithmetic, ConversionsMatchTheZoom) {
  // Zooms whose pixel steps are whole: client x is bitmap x times zoom / 100, from the scroll
  // position on.
  struct Case {
    double zoom;
    int32_t view;
  } cases[] = {{100, 0}, {200, 0}, {400, 40}, {50, 0}, {25, 20}};
  for (const Case& c : cases) {
    TIEViewMapping m = Laid(1000, 1000, c.zoom, 120, 80);
    m.SetViewX(c.view);
    m.SetViewY(c.view);
    m.UpdateVisibleRect();
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " view " << c.view);
    for (int32_t x = 0; x < 120; x += 7) {
      const int32_t expected = int32_t((x + c.view) * 100 / c.zoom);
      EXPECT_EQ(m.XScr2Bmp(x), expected) << "x " << x;
      EXPECT_EQ(m.YScr2Bmp(x % 80), int32_t((x % 80 + c.view) * 100 / c.zoom)) << "y " << x % 80;
    }
    // Back from the bitmap when magnified: the first client pixel of each bitmap pixel shown.
    if (c.zoom < 100) continue;
    for (int32_t b = m.XScr2Bmp(0) + 1; b < m.XScr2Bmp(119); ++b) {
      EXPECT_EQ(m.XScr2Bmp(m.XBmp2Scr(b)), b) << "b " << b;
      EXPECT_EQ(m.XScr2Bmp(m.XBmp2Scr(b) - 1), b - 1) << "b " << b;
    }
  }
}

TEST(MappingArithmetic, TablesAreBuiltOnlyWhenTheirShapeChanges) {
  TIEViewMapping m = Laid(300, 300, 150, 100, 100);
  EXPECT_EQ(m.LookupTableBuilds(), 1);
  m.UpdateVisibleRect();
  m.SetViewX(30);
  m.UpdateVisibleRect();
  EXPECT_EQ(m.LookupTableBuilds(), 1);  // scrolling moves the window only
  EXPECT_NE(m.XScr2BmpTable(), nullptr);
  m.SetZoom(200, 200);
  m.CalcImagePlacement(100, 100);
  m.UpdateVisibleRect();
  EXPECT_EQ(m.LookupTableBuilds(), 2);
  // Nothing shown: no tables, the conversions fall back to the zoom.
  m.SetLayersRect(TIERectangle{});
  m.CalcImagePlacement(100, 100);
  m.UpdateVisibleRect();
  EXPECT_EQ(m.XScr2BmpTable(), nullptr);
  EXPECT_EQ(m.YScr2BmpTable(), nullptr);
}

TEST(MappingArithmetic, ScrollLimits) {
  struct Case {
    double zoom;
    bool scrollBars;
    int32_t control;
    int32_t maxX, maxY;
  } cases[] = {
      // 100 x 100 at 200 % in 50 x 50: one more bitmap pixel's worth with scroll bars.
      {200, true, 60, 152, 152},
      {200, false, 60, 150, 150},
      // The zoomed layers fit in the control: nothing to scroll.
      {200, true, 210, 0, 0},
      {40, true, 60, 0, 0},
  };
  for (const Case& c : cases) {
    const TIEViewMapping m = Laid(100, 100, c.zoom, 50, 50);
    int32_t mx = -1, my = -1;
    m.GetMaxViewXY(mx, my, 50, 50, c.scrollBars, c.control, c.control);
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " bars " << c.scrollBars << " control " << c.control);
    EXPECT_EQ(mx, c.maxX);
    EXPECT_EQ(my, c.maxY);
  }
  TIEViewMapping m;
  m.SetLayersRect(TIERectangle{-10, 5, 100, 100});
  int32_t mx = 1, my = 1;
  m.GetMinViewXY(mx, my, true);
  EXPECT_EQ(mx, -10);
  EXPECT_EQ(my, 0);
  m.GetMinViewXY(mx, my, false);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST(MappingArithmetic, FrameComesBackWhole) {
  TIEViewMapping m = Laid(640, 480, 75, 300, 200, iehCenter, ievCenter);
  m.SetViewX(12);
  m.SetViewY(34);
  const TIEViewMapping::TFrame saved = m.Frame();
  m.SetFrame({TIERectangle{0, 0, 10, 10}, -3, -4, 10, 10, 10, 10, 0, 0, 100, 100});
  EXPECT_EQ(m.ZoomD100X(), 1.0);
  m.SetFrame(saved);
  EXPECT_EQ(m.LayersRect(), (TIERectangle{0, 0, 640, 480}));
  EXPECT_EQ(m.ViewX(), 12);
  EXPECT_EQ(m.ViewY(), 34);
  EXPECT_EQ(m.OffX(), saved.OffX);
  EXPECT_EQ(m.ExtY(), saved.ExtY);
  EXPECT_EQ(m.ZoomX(), 75);
  EXPECT_EQ(m.ZoomD100Y(), 0.75);
  EXPECT_EQ(m.D100ZoomX(), 100 / 75.0);
}

}  // namespace
