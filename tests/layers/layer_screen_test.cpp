// What the view shows of a layer is what the layer's copies hold: antialiased shapes are smooth on
// screen as in CopyToBitmap, and DrawToCanvas draws the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "bitmap/bitmap.h"
#include "layers/shape_layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"
#include "view/view_test_support.h"

namespace {

// A channel of the copy's pixel laid over white by its alpha.
uint8_t OverWhite(uint8_t c, uint8_t a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

TRGB CopyPixelOverWhite(TIEBitmap* copy, int32_t x, int32_t y) {
  const TRGB c = copy->GetPixels_ie24RGB(x, y);
  const uint8_t a = copy->HasAlphaChannel() ? copy->GetAlpha(x, y) : 255;
  return TRGB{OverWhite(c.b, a), OverWhite(c.g, a), OverWhite(c.r, a)};
}

int32_t Diff(TRGB a, TRGB b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Near enough to full or no intensity on every channel (a filter's ringing is not an edge).
bool Pure(TRGB c) {
  auto edge = [](uint8_t v) { return v < 24 || v > 231; };
  return edge(c.r) && edge(c.g) && edge(c.b);
}

class LayerScreen : public pixtest::TGuiSuite<"layer_screen_test"> {};

TEST_F(LayerScreen, AnAntialiasedShapeOnScreenIsItsCopy) {
  struct TCase {
    TIEShape Shape;
    double Zoom;
  } cases[] = {{iesEllipse, 100}, {iesStar5, 100}, {iesEllipse, 150}};
  for (const TCase& c : cases) {
    auto v = viewtest::ShownView(400, 300, false);
    TIELayerOptions o = v->LayerOptions();
    o.Exclude(loEdgeSmoothing); // the drawing step's own edge colour is not part of the copy
    v->SetLayerOptions(o);
    v->IEBitmap()->Allocate(200, 160, ie24RGB);
    v->IEBitmap()->Fill(double(clWhite));
    v->SetZoom(c.Zoom);
    const int32_t idx = v->LayersAdd(c.Shape, 30, 20, 120, 100);
    auto* s = static_cast<TIEShapeLayer*>(v->GetLayer(idx));
    ASSERT_EQ(s->Kind(), ielkShape);
    ASSERT_TRUE(s->AntiAlias());
    // Neither its box nor its grips over it.
    s->SetVisibleBox(false);
    v->SetLayersCurrentEx(0, false, true, true);
    v->Update();
    v->Repaint();

    const int32_t w = int32_t(120 * c.Zoom / 100), h = int32_t(100 * c.Zoom / 100);
    std::unique_ptr<TIEBitmap> copy;
    s->CopyToBitmap(copy, w, h, true, false);
    ASSERT_EQ(copy->Width(), w);
    TIEBitmap* screen = v->BackBuffer();
    const int32_t x0 = v->XBmp2Scr(30), y0 = v->YBmp2Scr(20);
    SCOPED_TRACE(testing::Message() << "shape " << int(c.Shape) << " zoom " << c.Zoom);
    // The two reductions (the view's box mean, the copy's Lanczos) may place a thin border a
    // fraction of a pixel apart: pixels are compared on average, inside the box's outer pixels.
    int64_t sum = 0, count = 0;
    int32_t smoothScreen = 0, smoothCopy = 0;
    for (int32_t y = 2; y < h - 2; ++y)
      for (int32_t x = 2; x < w - 2; ++x) {
        const TRGB want = CopyPixelOverWhite(copy.get(), x, y), got = screen->GetPixels_ie24RGB(x0 + x, y0 + y);
        sum += Diff(want, got);
        ++count;
        smoothScreen += Pure(got) ? 0 : 1;
        smoothCopy += Pure(want) ? 0 : 1;
      }
    // The edges are smooth on screen as in the copy (drawn without antialiasing they would hold
    // none but the shape's pure colours)...
    EXPECT_GT(smoothCopy, 100);
    EXPECT_GT(smoothScreen, smoothCopy / 2) << smoothScreen << " smooth pixels on screen, " << smoothCopy;
    // ...and the pictures agree.
    EXPECT_LT(double(sum) / double(count), 6.0);
  }
}

TEST_F(LayerScreen, DrawToCanvasDrawsTheCopy) {
  TIEShapeLayer s(nullptr);
  s.SetShape(iesEllipse);
  s.SetWidth(60);
  s.SetHeight(40);
  std::unique_ptr<TIEBitmap> copy;
  s.CopyToBitmap(copy, 60, 40, true, false);
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetWidth(80);
  canvas.SetHeight(50);
  canvas.Canvas()->Brush()->SetColor(clBlue);
  canvas.Canvas()->FillRect(TRect{0, 0, 80, 50});
  s.DrawToCanvas(canvas.Canvas(), 60, 40, false);
  TIEBitmap drawn;
  drawn.CopyFromTBitmap(&canvas);
  int32_t bad = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x)
      if (Diff(drawn.GetPixels_ie24RGB(x, y), CopyPixelOverWhite(copy.get(), x, y)) > 1) ++bad;
  EXPECT_EQ(bad, 0);
  // Outside the drawn size the canvas keeps what it held.
  EXPECT_EQ(drawn.GetPixels_ie24RGB(70, 45), (TRGB{255, 0, 0}));
}

} // namespace
