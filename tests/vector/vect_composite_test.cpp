// Composing objects onto bitmaps and the view: the object cache cleared only where objects reach,
// translucent texts through the cache, bitmaps sized to the objects, painting live in the view
// and fast drawing while the button is held.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/settings.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

using namespace vecttest;

// A mixed drawing: boxes laid over the image with blend modes, shadows and a highlighter, lines
// with arrows, ellipses and polylines, some of them overlapping, some reaching past the edges.
void BuildDrawing(TVevozAdVect& v) {
  int32_t h = v.AddNewObject(iekBOX, TRect{10, 10, 80, 60}, clRed);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, clBlue);
  v.SetObjPenWidth(h, 3);
  v.SetObjBlendOperation(h, ielMul);
  h = v.AddNewObject(iekELLIPSE, TRect{50, 30, 150, 120}, clGreen);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, clYellow);
  v.SetObjTransparency(h, 128);
  v.GetObjSoftShadow(h)->Enabled = true;
  h = v.AddNewObject(iekLINE, TRect{20, 150, 200, 100}, clBlack);
  v.SetObjPenWidth(h, 2);
  v.SetObjEndShape(h, iesOutArrow);
  v.SetObjBeginShape(h, iesInArrow);
  v.SetObjBlendOperation(h, ielScreen);
  h = v.AddNewObject(iekBOX, TRect{120, 5, 220, 70}, clBlack);
  v.SetObjBoxHighLight(h, true);
  v.SetObjBrushColor(h, clYellow);
  h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, clMaroon);
  v.SetObjPolylinePoints(h, {TPoint{200, 120}, TPoint{290, 130}, TPoint{250, 190}, TPoint{190, 185}});
  v.SetObjPolylineClosed(h, true);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, clAqua);
  v.SetObjBlendOperation(h, ielMIN);
  h = v.AddNewObject(iekBOX, TRect{-20, 170, 60, 230}, clNavy);
  v.SetObjPenWidth(h, 5);
  v.SetObjBlendOperation(h, ielXOR);
  h = v.AddNewObject(iekELLIPSE, TRect{230, 20, 330, 90}, clPurple);
  v.SetObjPenWidth(h, 4);
  v.GetObjSoftShadow(h)->Enabled = true;
  v.GetObjSoftShadow(h)->Radius = 5;
  // Translucent objects: thick pens, texts, a memo and pictures with and without their own alpha.
  h = v.AddNewObject(iekBOX, TRect{150, 100, 320, 215}, clLime);
  v.SetObjPenWidth(h, 6);
  v.SetObjTransparency(h, 90);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, clFuchsia);
  v.GetObjSoftShadow(h)->Enabled = true;
  h = v.AddNewObject(iekLINE, TRect{5, 190, 280, 15}, clTeal);
  v.SetObjPenWidth(h, 3);
  v.SetObjTransparency(h, 70);
  h = v.AddNewObject(iekTEXT, TRect{30, 60, 200, 100}, clRed);
  v.SetObjText(h, u"Translucent text");
  v.SetObjFontHeight(h, 24);
  v.SetObjTransparency(h, 128);
  v.GetObjSoftShadow(h)->Enabled = true;
  h = v.AddNewObject(iekMEMO, TRect{180, 140, 290, 195}, clBlue);
  v.SetObjText(h, u"A memo over the edge of the others");
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, clYellow);
  v.SetObjTransparency(h, 160);
  v.SetObjBlendOperation(h, ielOverlay);
  TIEBitmap pic(24, 16, ie24RGB);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) pic.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 10), uint8_t(255 - y * 12), 90});
  h = v.AddNewObject(iekBITMAP, TRect{90, 110, 170, 170}, clBlack);
  v.SetObjBitmap(h, &pic);
  v.SetObjTransparency(h, 150);
  v.SetObjBlendOperation(h, ielMul);
  TIEBitmap mask(24, 16, ie8g);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) mask.SetPixels_ie8(x, y, uint8_t((x + y) * 6));
  h = v.AddNewObject(iekBITMAP, TRect{250, -10, 310, 50}, clBlack);
  v.SetObjBitmap(h, &pic);
  v.SetObjBitmapAlpha(h, &mask);
  v.GetObjSoftShadow(h)->Enabled = true;
}

std::unique_ptr<TIEBitmap> Picture() {
  auto b = std::make_unique<TIEBitmap>(300, 200, ie24RGB);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 300; ++x) b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
  return b;
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), size_t(a.Width()) * 3) != 0) return false;
  return true;
}

// Every object composed in one run equals each object composed by a view that starts from a new
// cache (as if the whole cache were cleared for every object), in both the direct and the
// supersampling path, for translucent objects with pens, shadows, texts and pictures.
TEST(VectComposite, CacheClearedOnlyWhereObjectsReachGivesTheSamePicture) {
  for (const bool antialias : {false, true}) {
    SCOPED_TRACE(antialias);
    TVevozAdVect all;
    BuildDrawing(all);
    auto got = Picture();
    all.DrawObjectsToBitmap(got.get(), antialias);
    // The supersampling path at the same size leaves its colours in the cache.
    all.SetObjGraphicRender(true);
    auto other = Picture();
    all.DrawObjectsToBitmap(other.get(), false);
    all.SetObjGraphicRender(false);
    // Drawn twice over the same cache, which now holds the last object's leftovers.
    all.DrawObjectsToBitmap(got.get(), antialias);

    auto want = Picture();
    for (int round = 0; round < 2; ++round)
      for (int32_t i = 0; i < all.ObjectsCount(); ++i) {
        TVevozAdVect fresh;
        BuildDrawing(fresh);
        fresh.DrawOneObjectToBitmap(fresh.GetObjFromIndex(i), want.get(), antialias);
      }
    EXPECT_TRUE(SamePixels(*got, *want));
  }
}

// A shown 300 x 200 view whose drawing steps are open (see ShowVect).
std::unique_ptr<TDrawVect> ShownDrawVect() {
  auto v = std::make_unique<TDrawVect>();
  vecttest::ShowVect(*v, 300, 200);
  v->SetObjAnchorToLayers(false);
  v->Update();
  return v;
}

// The view paints onto its back buffer with drawing that is not kept to each object's region; the
// cache's leftovers must not show there either.
TEST(VectComposite, ViewPaintingOverAUsedCacheGivesTheSamePicture) {
  auto v = ShownDrawVect();
  BuildDrawing(*v);
  auto got = Picture();
  for (int round = 0; round < 2; ++round) v->DrawObjects(false, got.get(), true, IEV_ALL_OBJECTS, -1, false);
  auto want = Picture();
  for (int round = 0; round < 2; ++round)
    for (int32_t i = 0; i < v->ObjectsCount(); ++i) {
      auto fresh = ShownDrawVect();
      BuildDrawing(*fresh);
      fresh->DrawObjects(false, want.get(), true, fresh->GetObjFromIndex(i), -1, false);
    }
  EXPECT_TRUE(SamePixels(*got, *want));
}

// A text at transparency 128 goes through the cache and lands at half strength; a box goes
// straight onto the target. (The handler stands in for the text's glyphs: it fills the text's
// rectangle with the pen colour of the pass.)
TEST(VectComposite, TranslucentTextGoesThroughTheCacheABoxStraight) {
  TVevozAdVect v;
  const int32_t text = v.AddNewObject(iekTEXT, TRect{10, 10, 49, 29}, clRed);
  v.SetObjTransparency(text, 128);
  const int32_t box = v.AddNewObject(iekBOX, TRect{60, 10, 99, 29}, clRed);
  v.SetObjTransparency(box, 128);
  v.SetObjBrushStyle(box, bsSolid);
  v.SetObjBrushColor(box, clRed);
  TIEBitmap target(120, 40, ie24RGB);
  target.Fill(double(clWhite));
  int textPasses = 0, textCoverage = 0, boxPasses = 0;
  v.OnBeforeDrawObject = [&](TObject*, int32_t hobj, TIEBitmap*, TIECanvas* canvas, const TRect& r,
                             bool alpha, bool& handled) {
    if (hobj == box) {
      // Straight: one pass, in colour.
      ++boxPasses;
      EXPECT_FALSE(alpha);
      return;
    }
    ++textPasses;
    textCoverage += alpha;
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(canvas->Pen()->Color());
    canvas->Brush()->SetTransparency(255);
    canvas->FillRect(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
    handled = true;
  };
  v.DrawObjectsToBitmap(&target, false);
  EXPECT_EQ(textPasses, 2);
  EXPECT_EQ(textCoverage, 1);
  EXPECT_EQ(boxPasses, 1);
  const TRGB t = target.GetPixels_ie24RGB(30, 20), b = target.GetPixels_ie24RGB(80, 20);
  EXPECT_EQ(t.r, 255);
  EXPECT_NEAR(t.g, 127, 3);
  EXPECT_NEAR(t.b, 127, 3);
  EXPECT_NEAR(b.g, 127, 3);
  EXPECT_EQ(v.GetObjTransparency(text), 128);
  // Outside the objects the target is untouched.
  const TRGB w = target.GetPixels_ie24RGB(55, 35);
  EXPECT_EQ(w.r + w.g + w.b, 3 * 255);
}

// The composing call itself: all objects or one, the objects of one layer or each through its own.
TEST(VectComposite, DrawObjectsDrawsTheObjectsAskedFor) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(60, 40, ie24RGB);
  v.IEBitmap()->Fill(double(clWhite));
  ASSERT_EQ(v.LayersAdd(ielkImage, 0, 0, 60, 40), 1);
  const TRect boxes[] = {{2, 2, 18, 18}, {22, 2, 38, 18}, {42, 2, 58, 18}};
  std::vector<int32_t> h;
  for (const TRect& r : boxes) {
    h.push_back(v.AddNewObject(iekBOX, r, clRed));
    v.SetObjBrushStyle(h.back(), bsSolid);
    v.SetObjBrushColor(h.back(), clRed);
  }
  v.SetObjLayer(h[2], 1);
  auto drawn = [&](TIEBitmap& b) {
    std::vector<bool> red;
    for (const TRect& r : boxes) red.push_back(b.GetPixels_ie24RGB((r.Left + r.Right) / 2, 10) == TRGB{0, 0, 255});
    return red;
  };
  const struct {
    const char* Name;
    int32_t Object;
    int32_t Layer;
    std::vector<bool> Red;
  } cases[] = {
      {"all, each on its own layer", IEV_ALL_OBJECTS, -1, {true, true, true}},
      {"the objects of layer 0", IEV_ALL_OBJECTS, 0, {true, true, false}},
      {"the objects of layer 1", IEV_ALL_OBJECTS, 1, {false, false, true}},
      {"one object", h[1], -1, {false, true, false}},
  };
  for (const auto& c : cases)
    for (const bool antialias : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (antialias ? ", antialiased" : ""));
      auto target = White(60, 20);
      v.DrawObjects(true, target.get(), antialias, c.Object, c.Layer, true);
      EXPECT_EQ(drawn(*target), c.Red);
      EXPECT_EQ(target->Width(), 60);
      EXPECT_EQ(target->Height(), 20);
    }
  v.SetAllObjectsHidden(true);
  auto hidden = White(60, 20);
  v.DrawObjects(true, hidden.get(), false, IEV_ALL_OBJECTS, -1, true);
  EXPECT_EQ(drawn(*hidden), (std::vector<bool>{false, false, false}));
  v.SetAllObjectsHidden(false);
  EXPECT_THROW(v.DrawObjects(true, hidden.get(), false, 12345, -1, true), EIEException);
}

TEST(VectComposite, EmptyBitmapTakesTheExtentsPlusOne) {
  TVevozAdVect v;
  v.AddNewObject(iekBOX, TRect{10, 10, 50, 40}, clRed);
  v.AddNewObject(iekLINE, TRect{5, 60, 30, 70}, clRed);
  const TRect e = v.ObjectsExtents();
  TIEBitmap target;
  v.DrawObjectsToBitmap(&target, false);
  EXPECT_EQ(target.Width(), e.Right + 1);
  EXPECT_EQ(target.Height(), e.Bottom + 1);
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
}


// Composes the back buffer anew and shows it.
void Redraw(TVevozAdVect& v) {
  v.Update();
  v.Repaint();
}

TEST(VectComposite, ObjectsAndGripsShowLiveInTheView) {
  for (const bool anchored : {true, false}) {
    SCOPED_TRACE(anchored);
    auto v = ShownVect();
    v->SetObjAnchorToLayers(anchored);
    const int32_t h = v->AddNewObject(iekBOX, TRect{20, 20, 80, 60}, clRed);
    v->SetObjBrushStyle(h, bsSolid);
    v->SetObjBrushColor(h, clRed);
    Redraw(*v);
    const TRGB in = v->BackBuffer()->GetPixels_ie24RGB(50, 40);
    EXPECT_EQ(in.r, 255);
    EXPECT_EQ(in.g, 0);
    // The image itself keeps its pixels.
    EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(50, 40).g, 255);
    EXPECT_EQ(v->BackBuffer()->GetPixels_ie24RGB(120, 100).g, 255);
    // Selected, it shows its grips; locked, no objects are painted.
    const TRGB beside = v->BackBuffer()->GetPixels_ie24RGB(17, 40);
    v->AddSelObject(h);
    Redraw(*v);
    const TRGB grip = v->BackBuffer()->GetPixels_ie24RGB(17, 40);
    EXPECT_NE(grip.r + grip.g + grip.b, beside.r + beside.g + beside.b);
    v->ObjLockPaint();
    Redraw(*v);
    EXPECT_EQ(v->BackBuffer()->GetPixels_ie24RGB(50, 40).g, 255);
    v->ObjUnLockPaint();
  }
}

// Counts pixels of the ellipse's edge that are neither the brush colour nor white.
int32_t BlendedEdgePixels(TIEBitmap* b) {
  int32_t n = 0;
  for (int32_t y = 10; y < 120; ++y)
    for (int32_t x = 10; x < 150; ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      if (p.r == 0 && p.g == 0 && p.b == 0) continue;
      if (p.r == 255 && p.g == 255 && p.b == 255) continue;
      ++n;
    }
  return n;
}

TEST(VectComposite, DrawnObjectsAreCountedPerPaint) {
  for (const bool anchored : {true, false}) {
    SCOPED_TRACE(anchored);
    auto v = ShownVect();
    v->SetObjAnchorToLayers(anchored);
    v->AddNewObject(iekBOX, TRect{10, 10, 40, 40}, clRed);
    v->AddNewObject(iekELLIPSE, TRect{60, 60, 90, 90}, clBlue);
    Redraw(*v);
    EXPECT_EQ(v->ObjDrawed(), 2);
    Redraw(*v);
    EXPECT_EQ(v->ObjDrawed(), 2);
  }
}

TEST(VectComposite, PlainWhileTheButtonIsHeldAntialiasedAfterTheRelease) {
  auto v = ShownVect();
  const int32_t h = v->AddNewObject(iekELLIPSE, TRect{20, 20, 140, 110}, clBlack);
  v->SetObjBrushStyle(h, bsSolid);
  v->SetObjBrushColor(h, clBlack);
  Redraw(*v);
  EXPECT_GT(BlendedEdgePixels(v->BackBuffer()), 20);
  IESetKeyPressed(VK_LBUTTON, true);
  Redraw(*v);
  EXPECT_TRUE(v->FastDrawingActive());
  EXPECT_TRUE(v->MouseStableTimer()->Enabled());
  Redraw(*v);  // the first paint of the drag already drew without antialiasing
  EXPECT_EQ(BlendedEdgePixels(v->BackBuffer()), 0);
  // The timer's period runs out while the button is still held: fast drawing goes on. Its
  // first period after the release ends it.
  EXPECT_EQ(v->MouseStableTimer()->Interval(), 50u);
  v->MouseStableTimer()->Tick();
  EXPECT_TRUE(v->FastDrawingActive());
  IESetKeyPressed(VK_LBUTTON, false);
  v->MouseStableTimer()->Tick();
  EXPECT_FALSE(v->FastDrawingActive());
  EXPECT_FALSE(v->MouseStableTimer()->Enabled());
  Redraw(*v);
  EXPECT_GT(BlendedEdgePixels(v->BackBuffer()), 20);
}

} // namespace
