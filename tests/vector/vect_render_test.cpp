// Drawing objects onto bitmaps: arrow heads, pen widths under zoom, the highlighter box, layers,
// framed bitmaps, polylines with a flat base, composing through the cache and flattening.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "support/raised_message.h"
#include "vector/vect_render.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

using namespace vecttest;

using pixtest::RaisedMessage;


bool IsColor(TIEBitmap& b, int32_t x, int32_t y, TRGB c) {
  const TRGB p = b.GetPixels_ie24RGB(x, y);
  return p.r == c.r && p.g == c.g && p.b == c.b;
}

constexpr TRGB kRedRGB{0, 0, 255}, kWhiteRGB{255, 255, 255}, kBlueRGB{255, 0, 0};

TEST(VectRender, ArrowTrianglesOfAHorizontalLine) {
  using Tri = std::array<TPoint, 3>;
  EXPECT_EQ(*IEVArrowTriangle(100, 10, 10, 10, iesOutArrow, 10, 20), (Tri{{{80, 15}, {80, 5}, {100, 10}}}));
  EXPECT_EQ(*IEVArrowTriangle(100, 10, 10, 10, iesInArrow, 10, 20), (Tri{{{100, 15}, {100, 5}, {80, 10}}}));
  EXPECT_FALSE(IEVArrowTriangle(100, 10, 10, 10, iesNone, 10, 20));
  // A line of no length points up: the base lies al pixels above the end.
  const Tri z = *IEVArrowTriangle(50, 50, 50, 50, iesOutArrow, 10, 20);
  EXPECT_EQ(z[2], (TPoint{50, 50}));
  EXPECT_EQ(z[0].Y, 30);
  EXPECT_EQ(z[1].Y, 30);
  EXPECT_EQ(std::abs(z[0].X - z[1].X), 10);

  // Drawn: the filled head in the brush colour, nothing beyond it.
  TVevozAdVect v;
  v.SetObjAntialias(false);
  const int32_t h = v.AddNewObject(iekLINE, TRect{10, 10, 100, 10}, clRed);
  v.SetObjEndShape(h, iesOutArrow);
  v.SetObjBrushColor(h, clRed);
  v.SetObjBrushStyle(h, bsSolid);
  auto b = White(120, 30);
  EXPECT_TRUE(v.DrawObject(h, b.get()));
  EXPECT_TRUE(IsColor(*b, 50, 10, kRedRGB));
  EXPECT_TRUE(IsColor(*b, 82, 7, kRedRGB));
  EXPECT_TRUE(IsColor(*b, 82, 13, kRedRGB));
  EXPECT_TRUE(IsColor(*b, 82, 3, kWhiteRGB));
  EXPECT_TRUE(IsColor(*b, 50, 14, kWhiteRGB));
  // A zero-length line with heads draws without trouble.
  const int32_t dot = v.AddNewObject(iekLINE, TRect{60, 25, 60, 25}, clBlue);
  v.SetObjBeginShape(dot, iesInArrow);
  v.SetObjEndShape(dot, iesOutArrow);
  EXPECT_TRUE(v.DrawObject(dot, b.get()));
}

TEST(VectRender, PenWidthsFollowTheZoom) {
  struct TCase {
    double Zoom;
    int32_t PenWidth, Rows;
  };
  for (const TCase& c : {TCase{50, 1, 1}, TCase{250, 3, 8}, TCase{100, 3, 3}}) {
    SCOPED_TRACE(c.Zoom);
    TDrawVect v;
    v.SetObjAntialias(false);
    v.GetIEBitmap()->Allocate(200, 100, ie24RGB);
    v.SetZoom(c.Zoom);
    const int32_t h = v.AddNewObject(iekLINE, TRect{10, 40, 150, 40}, clRed);
    v.SetObjPenWidth(h, c.PenWidth);
    auto b = White(600, 300);
    ASSERT_TRUE(v.DrawObjectEx(h, b.get(), true, false, 1, false, true, -1, false));
    const int32_t x = v.ObjMapX(80, true, 0, 1);
    int32_t rows = 0;
    for (int32_t y = 0; y < b->Height(); ++y) rows += IsColor(*b, x, y, kRedRGB);
    EXPECT_EQ(rows, c.Rows);
  }
}

TEST(VectRender, HighlightKeepsTheImageDetail) {
  // Unit: white keeps everything, yellow takes the blue away, a coverage pass writes the colour.
  auto b = std::make_unique<TIEBitmap>(4, 1, ie24RGB);
  const std::vector<TRGB> detail{{10, 20, 30}, {200, 100, 50}, {255, 255, 255}, {1, 2, 3}};
  for (int32_t x = 0; x < 4; ++x) b->SetPixels_ie24RGB(x, 0, detail[size_t(x)]);
  IEVFillHighlightBox(b.get(), 0, 0, 1, 0, clWhite, false);
  IEVFillHighlightBox(b.get(), 2, 0, 2, 0, clYellow, false);
  IEVFillHighlightBox(b.get(), 3, 0, 3, 0, clYellow, true);
  EXPECT_TRUE(IsColor(*b, 0, 0, detail[0]));
  EXPECT_TRUE(IsColor(*b, 1, 0, detail[1]));
  EXPECT_TRUE(IsColor(*b, 2, 0, (TRGB{0, 255, 255})));
  EXPECT_TRUE(IsColor(*b, 3, 0, (TRGB{0, 255, 255})));
  // Boxes wholly beside the bitmap leave its edges alone.
  IEVFillHighlightBox(b.get(), -9, 0, -3, 0, clBlack, true);
  IEVFillHighlightBox(b.get(), 9, 0, 4, 0, clBlack, true);
  IEVFillHighlightBox(b.get(), 0, -5, 3, -1, clBlack, true);
  EXPECT_TRUE(IsColor(*b, 0, 0, detail[0]));
  EXPECT_TRUE(IsColor(*b, 3, 0, (TRGB{0, 255, 255})));

  // Through the view: a yellow highlighted box over a blue and white picture.
  TVevozAdVect v;
  const int32_t h = v.AddNewObject(iekBOX, TRect{10, 10, 29, 29}, clBlack);
  v.SetObjBoxHighLight(h, true);
  v.SetObjBrushColor(h, clYellow);
  v.SetObjBrushStyle(h, bsSolid);
  auto img = White(40, 40);
  img->FillRect(0, 0, 39, 19, double(TColor(0xFF8040)));
  v.DrawObjectsToBitmap(img.get(), false);
  EXPECT_TRUE(IsColor(*img, 15, 15, (TRGB{0, 0x80, 0x40})));
  EXPECT_TRUE(IsColor(*img, 15, 25, (TRGB{0, 255, 255})));
  EXPECT_TRUE(IsColor(*img, 5, 5, (TRGB{0xFF, 0x80, 0x40})));
  EXPECT_TRUE(IsColor(*img, 35, 35, kWhiteRGB));
}

TEST(VectRender, ObjectsOfAnotherLayerAreNotDrawn) {
  TDrawVect v;
  const int32_t h = v.AddNewObject(iekBOX, TRect{2, 2, 20, 20}, clRed);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjBrushColor(h, clRed);
  v.SetObjLayer(h, 1);
  auto b = White(30, 30);
  EXPECT_FALSE(v.DrawObjectEx(h, b.get(), false, false, 1, false, true, 0, true));
  EXPECT_TRUE(IsColor(*b, 10, 10, kWhiteRGB));
  EXPECT_TRUE(v.DrawObjectEx(h, b.get(), false, false, 1, false, true, 1, true));
  EXPECT_TRUE(IsColor(*b, 10, 10, kRedRGB));
  // Hidden objects are not drawn either.
  v.SetAllObjectsHidden(true);
  EXPECT_FALSE(v.DrawObject(h, b.get()));
}

TEST(VectRender, FramedBitmapObjects) {
  TVevozAdVect v;
  TIEBitmap pic(20, 20, ie24RGB);
  pic.Fill(double(clBlue));
  const int32_t h = v.AddNewObject(iekBITMAP, TRect{10, 10, 29, 29}, clRed);
  v.SetObjBitmap(h, &pic);
  v.SetObjBitmapBorder(h, true);
  v.SetObjPenWidth(h, 3);
  auto b = White(40, 40);
  ASSERT_TRUE(v.DrawObject(h, b.get()));
  for (const TPoint p : {TPoint{10, 10}, TPoint{12, 20}, TPoint{29, 29}, TPoint{27, 15}, TPoint{20, 12}})
    EXPECT_TRUE(IsColor(*b, p.X, p.Y, kRedRGB)) << p.X << "," << p.Y;
  for (const TPoint p : {TPoint{13, 13}, TPoint{20, 20}, TPoint{26, 26}})
    EXPECT_TRUE(IsColor(*b, p.X, p.Y, kBlueRGB)) << p.X << "," << p.Y;
  EXPECT_TRUE(IsColor(*b, 9, 9, kWhiteRGB));
  EXPECT_TRUE(IsColor(*b, 30, 30, kWhiteRGB));
}

TEST(VectRender, ObjectCoordinatesBackToTheBitmapAndTheLayerUnderAPoint) {
  auto v = ShownVect();
  TIEBitmap pic(40, 30, ie24RGB);
  pic.Fill(double(clBlue));
  pic.AlphaChannel()->Fill(0.0);  // wholly transparent
  const int32_t li = v->LayersAdd(&pic, 50, 40, true);
  v->Update();
  v->Repaint();
  // Anchored objects of a valid layer go through the layer; others through the view.
  EXPECT_EQ(v->ObjXBmp2Scr(0, li), 50);
  EXPECT_EQ(v->ObjXScr2Bmp(57, li), 7);
  EXPECT_EQ(v->ObjYScr2Bmp(45, li), 5);
  EXPECT_EQ(v->ObjXScr2Bmp(57, 99), v->XScr2Bmp(57, false));
  v->SetObjAnchorToLayers(false);
  EXPECT_EQ(v->ObjYScr2Bmp(45, li), v->YScr2Bmp(45, false));
  v->SetObjAnchorToLayers(true);
  // A transparent layer is found only when the selection options allow it; no layer at all
  // gives 0.
  EXPECT_EQ(v->ObjLayerAt(60, 50, false), 0);
  TIESelectionOptions opts = v->SelectionOptions();
  opts.Include(iesoSelectTranspLayers);
  v->SetSelectionOptions(opts);
  EXPECT_EQ(v->ObjLayerAt(60, 50, false), li);
  EXPECT_EQ(v->ObjLayerAt(10, 10, false), 0);
  EXPECT_EQ(v->ObjLayerAt(-500, -500, false), 0);
}

// Pixels of b that are neither black nor white.
int32_t BlendedPixels(TIEBitmap& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      if ((p.r != 0 || p.g != 0 || p.b != 0) && (p.r != 255 || p.g != 255 || p.b != 255)) ++n;
    }
  return n;
}

TEST(VectRender, PicturesAreStretchedWithoutFilterWhileObjectsAreDragged) {
  auto v = ShownVect();
  v->SetMouseInteractVt(TIEMouseInteractVt{miPutBox});
  TIEBitmap pic(2, 2, ie24RGB);
  pic.Fill(0.0);
  pic.SetPixels_ie24RGB(0, 0, kWhiteRGB);
  pic.SetPixels_ie24RGB(1, 1, kWhiteRGB);
  const int32_t h = v->AddNewObject(iekBITMAP, TRect{0, 0, 19, 19}, clBlack);
  v->SetObjBitmap(h, &pic);
  v->SetBitmapResampleFilter(rfBilinear);
  auto draw = [&] {
    auto b = White(20, 20);
    v->DrawOneObjectToBitmap(h, b.get(), false);
    return BlendedPixels(*b);
  };
  EXPECT_GT(draw(), 0);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 100, 100);
  v->DoMouseMove(TShiftState{ssLeft}, 150, 140);
  EXPECT_EQ(draw(), 0);
  v->DoMouseUp(mbLeft, TShiftState{}, 150, 140);
  EXPECT_GT(draw(), 0);
}

TEST(VectRender, FramesOnBitmapsThatAreNot24Bit) {
  // Grey and 32-bit destinations get the frame through a 24-bit copy, never 3-byte writes.
  for (TIEPixelFormat pf : {ie8g, ie32RGB}) {
    SCOPED_TRACE(int(pf));
    TIEBitmap b(12, 12, pf);
    b.Fill(0.0);
    int32_t x1 = -2, y1 = 4, x2 = 11, y2 = 11;
    IEVDrawBitmapBorder(&b, x1, y1, x2, y2, 2, clWhite);
    EXPECT_EQ((TRect{x1, y1, x2, y2}), (TRect{0, 6, 9, 9}));
    TIEBitmap rgb(&b);
    rgb.SetPixelFormat(ie24RGB);
    EXPECT_TRUE(IsColor(rgb, 11, 8, kWhiteRGB));
    EXPECT_TRUE(IsColor(rgb, 5, 4, kWhiteRGB));
    EXPECT_TRUE(IsColor(rgb, 5, 5, kWhiteRGB));
    EXPECT_TRUE(IsColor(rgb, 5, 7, (TRGB{0, 0, 0})));
    EXPECT_TRUE(IsColor(rgb, 5, 2, (TRGB{0, 0, 0})));
  }
}

TEST(VectRender, PolylineWithAFlatBaseDrawsOnOneColumn) {
  TVevozAdVect v;
  v.SetObjAntialias(false);
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, clRed);
  v.SetObjPolylinePoints(h, {{20, 5}, {20, 25}});
  v.SetObjRect(h, TRect{20, 5, 30, 25}); // wider than its base: the flat axis scales by 1
  auto b = White(40, 40);
  ASSERT_TRUE(v.DrawObject(h, b.get()));
  EXPECT_TRUE(IsColor(*b, 20, 15, kRedRGB));
  EXPECT_TRUE(IsColor(*b, 25, 15, kWhiteRGB));
  EXPECT_EQ(v.GetObjPolylinePoints(h, 1), (TPoint{20, 25}));
}

TEST(VectRender, TurnedPolylineIsDrawnWhereItsPointsWent) {
  // Turned by 45 degrees two turned corners share one row: the points and the rectangle must still
  // spread out.
  TVevozAdVect v;
  v.SetObjAntialias(false);
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, clRed);
  v.SetObjPolylinePoints(h, {{20, 20}, {30, 20}, {30, 30}, {20, 30}});
  v.SetObjPolylineClosed(h, true);
  v.RotateObject(h, 45, ierObject);
  const TPoint left = v.GetObjPolylinePoints(h, 0), top = v.GetObjPolylinePoints(h, 1),
               bottom = v.GetObjPolylinePoints(h, 3);
  ASSERT_LT(top.Y + 10, bottom.Y);
  auto b = White(50, 50);
  ASSERT_TRUE(v.DrawObject(h, b.get()));
  EXPECT_TRUE(IsColor(*b, top.X, top.Y, kRedRGB));
  EXPECT_TRUE(IsColor(*b, left.X, left.Y, kRedRGB));
  EXPECT_TRUE(IsColor(*b, (left.X + bottom.X) / 2, (left.Y + bottom.Y) / 2, kRedRGB));
  EXPECT_TRUE(IsColor(*b, 25, 25, kWhiteRGB));
}

// Polylines anywhere in the 32-bit range (a stored file's points, bases and rectangles are taken
// as they are) are drawn, shown, given edit grips and turned into layers in a wide type: lines
// from far outside cross the picture where they should, with or without antialiasing.
TEST(VectRender, PolylinesAtTheEndsOfTheCoordinateRangeDrawAndConvert) {
  TVevozAdVect v;
  v.SetObjAntialias(false);
  // Stored points far apart: a line from far left to far right along row 10.
  const int32_t flat = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, clRed);
  v.SetObjPolylinePoints(flat, {{-2000000000, 10}, {2000000000, 10}, {2000000000, 30}});
  // A small polyline stretched over nearly the whole range: a diagonal through (20, 20).
  const int32_t wide = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, clBlue);
  v.SetObjPolylinePoints(wide, {{0, 0}, {10, 10}});
  constexpr int32_t kReach = 2147483000;
  v.SetObjRect(wide, TRect{20 - kReach, 20 - kReach, 20 + kReach, 20 + kReach});
  EXPECT_EQ(v.GetObjPolylinePoints(flat, 0), (TPoint{-2000000000, 10}));
  EXPECT_EQ(v.GetObjPolylinePoints(wide, 1), (TPoint{20 + kReach, 20 + kReach}));
  for (const bool antialias : {false, true}) {
    SCOPED_TRACE(antialias ? "antialiased" : "aliased");
    auto b = White(40, 40);
    v.DrawObjectsToBitmap(b.get(), antialias);
    const TRGB line = b->GetPixels_ie24RGB(30, 10), diagonal = b->GetPixels_ie24RGB(20, 20);
    EXPECT_TRUE(line.r > 200 && line.g < 200 && line.b < 200) << int(line.r) << "," << int(line.g) << "," << int(line.b);
    EXPECT_TRUE(diagonal.b > 200 && diagonal.r < 200) << int(diagonal.r) << "," << int(diagonal.g) << "," << int(diagonal.b);
    EXPECT_TRUE(IsColor(*b, 30, 25, kWhiteRGB));
  }
  // The selected polyline's grips lie far outside.
  v.UnSelAllObjects();
  v.AddSelObject(flat);
  auto grips = White(40, 40);
  v.DrawPolylineEditPoints(grips.get());
  EXPECT_TRUE(IsColor(*grips, 30, 25, kWhiteRGB));
  TVevozAdView layers;
  v.CopyAllObjectsTo(&layers);
  ASSERT_EQ(layers.LayersCount(), 3);
  EXPECT_EQ(layers.GetLayer(1)->Kind(), ielkPolyline);
  EXPECT_EQ(layers.GetLayer(2)->Kind(), ielkPolyline);
}

TEST(VectRender, TranslucentBoxIsDrawnStraightAtHalfOpacity) {
  TVevozAdVect v;
  v.SetObjAntialias(false);
  const int32_t h = v.AddNewObject(iekBOX, TRect{5, 5, 25, 25}, clRed);
  v.SetObjBrushColor(h, clBlue);
  v.SetObjBrushStyle(h, bsSolid);
  v.SetObjTransparency(h, 128);
  auto b = White(30, 30);
  v.DrawObjectsToBitmap(b.get(), false);
  const TRGB p = b->GetPixels_ie24RGB(15, 15);
  EXPECT_EQ(p.b, 255);
  EXPECT_NEAR(p.r, 127, 3);
  EXPECT_NEAR(p.g, 127, 3);
}

TEST(VectRender, DrawingIntoAnEmptyBitmapAllocatesTheExtentsPlusOne) {
  TVevozAdVect v;
  v.AddNewObject(iekBOX, TRect{2, 3, 40, 50}, clRed);
  TIEBitmap b;
  v.DrawObjectsToBitmap(&b, true);
  EXPECT_EQ(b.Width(), v.ObjectsExtents().Right + 1);
  EXPECT_EQ(b.Height(), v.ObjectsExtents().Bottom + 1);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
}

TEST(VectRender, AntialiasedDrawingThroughTheCacheMatchesTheShape) {
  // Supersampled with the antialiased canvas off: the box's inside takes the brush, the
  // surroundings stay as they were.
  TVevozAdVect v;
  const bool gdi = IEGlobalSettings()->UseGDIPlus();
  IEGlobalSettings()->SetUseGDIPlus(false);
  const int32_t h = v.AddNewObject(iekBOX, TRect{10, 10, 40, 30}, clBlue);
  v.SetObjBrushColor(h, clRed);
  v.SetObjBrushStyle(h, bsSolid);
  auto b = White(60, 40);
  v.DrawObjectsToBitmap(b.get(), true);
  IEGlobalSettings()->SetUseGDIPlus(gdi);
  EXPECT_TRUE(IsColor(*b, 25, 20, kRedRGB));
  EXPECT_TRUE(IsColor(*b, 5, 5, kWhiteRGB));
  EXPECT_TRUE(IsColor(*b, 50, 35, kWhiteRGB));
}

TEST(VectRender, FlatteningDrawsIntoTheImage) {
  TVevozAdVect v;
  v.GetIEBitmap()->Allocate(50, 50, ie24RGB);
  v.GetIEBitmap()->Fill(double(clWhite));
  const int32_t h = v.AddNewObject(iekBOX, TRect{10, 10, 30, 30}, clRed);
  v.SetObjBrushColor(h, clRed);
  v.SetObjBrushStyle(h, bsSolid);
  // Only the selected objects: none yet.
  v.CopyObjectToBack(IEV_ALL_SELECTED_OBJECTS, false);
  EXPECT_TRUE(IsColor(*v.GetIEBitmap(), 20, 20, kWhiteRGB));
  v.AddSelObject(h);
  v.SetObjAnchorToLayers(false);
  v.CopyObjectToBack(IEV_ALL_SELECTED_OBJECTS, false);
  EXPECT_TRUE(IsColor(*v.GetIEBitmap(), 20, 20, kRedRGB));
  v.GetIEBitmap()->Fill(double(clWhite));
  v.SetObjAnchorToLayers(true);
  v.CopyObjectsToBack(false);
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_TRUE(IsColor(*v.GetIEBitmap(), 20, 20, kRedRGB));
  EXPECT_TRUE(IsColor(*v.GetIEBitmap(), 40, 40, kWhiteRGB));
}

} // namespace
