// What the view composes into its back buffer: the zoomed background layer, the background
// styles around it, layers over it with their opacity and masks, soft crop, and the zoom that
// shows a bitmap rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/colors.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "processing/gaussian_blur.h"
#include "view/background.h"
#include "view/vevozad_view.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "view_test_support.h"

namespace {

TRGB Gradient(int32_t x, int32_t y) { return TRGB{uint8_t(x * 2), uint8_t(y * 3), uint8_t((x + y) & 255)}; }

std::unique_ptr<TVevozAdView> GradientView(int32_t Width, int32_t Height, int32_t ImgW, int32_t ImgH) {
  auto v = viewtest::ShownView(Width, Height, false);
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
    auto v = GradientView(320, 240, 100, 80);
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
  // A smaller zoom on the same view: what the picture covered before is background again.
  auto v = GradientView(320, 240, 100, 80);
  v->SetCenter(true);
  v->SetZoom(333);
  v->Repaint();
  v->SetZoom(37);
  v->Repaint();
  for (const TPoint p : {TPoint{5, 5}, TPoint{140, 104}, TPoint{178, 135}, TPoint{300, 230}})
    EXPECT_TRUE(Pixel(v.get(), p.X, p.Y) == (TRGB{255, 0, 0})) << p.X << "," << p.Y;
}

TEST(ViewRender, TheSurfaceShowsTheBackBufferAndKeepsWhatIsDrawnOnItToItself) {
  auto v = GradientView(320, 240, 100, 80);
  v->SetZoom(200);
  v->Repaint();
  // Read without writing: a write gives the surface pixels of its own.
  auto shown = [&](int32_t x, int32_t y) {
    const auto* row = static_cast<const uint8_t*>(static_cast<const TBitmap*>(v->Surface())->ScanLine(y));
    return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  };
  auto showsBackBuffer = [&](const TRect& r) {
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        if (!(shown(x, y) == Pixel(v.get(), x, y))) return false;
    return true;
  };
  const TRect all = Rect(0, 0, 320, 240);
  EXPECT_TRUE(showsBackBuffer(all));
  struct TCase {
    const char* What;
    void (*Change)(TVevozAdView&);
    TRect Repainted;
  };
  const TCase cases[] = {
      {"a part repainted", [](TVevozAdView& w) { w.InvalidateRect(Rect(10, 10, 40, 30)); }, Rect(10, 10, 40, 30)},
      {"all repainted", [](TVevozAdView& w) { w.Invalidate(); }, Rect(0, 0, 320, 240)},
      {"the back buffer drawn on between paints",
       [](TVevozAdView& w) {
         w.Invalidate();
         w.PaintInvalid();  // the surface shares the back buffer's pixels again
         w.BackBuffer()->VclBitmap()->Canvas()->SetPixels(5, 5, clYellow);
         w.Update();
       },
       Rect(0, 0, 320, 240)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // An overlay on the window: the back buffer does not take it.
    const TRGB under = Pixel(v.get(), 100, 100);
    v->Surface()->Canvas()->SetPixels(100, 100, clLime);
    EXPECT_TRUE(Pixel(v.get(), 100, 100) == under);
    c.Change(*v);
    v->PaintInvalid();
    EXPECT_TRUE(showsBackBuffer(c.Repainted));
    const bool overlayKept = c.Repainted.Right <= 100 || c.Repainted.Bottom <= 100;
    EXPECT_EQ(shown(100, 100) == Pixel(v.get(), 100, 100), !overlayKept);
  }
  // A new size: a new back buffer, shown whole.
  v->SetSize(200, 150);
  v->PaintInvalid();
  EXPECT_EQ(v->Surface()->Width(), 200);
  EXPECT_TRUE(showsBackBuffer(Rect(0, 0, 200, 150)));
}

TEST(ViewRender, WholeZoomsMatchImageMagickSampling) {
  using namespace pixtest;
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  TTempDir dir;
  std::string ppm = "P6\n100 80\n255\n";
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const TRGB p = Gradient(x, y);
      ppm += char(p.r);
      ppm += char(p.g);
      ppm += char(p.b);
    }
  ASSERT_TRUE(WriteFileText(dir.File("in.ppm"), ppm));
  for (int zoom : {200, 300}) {
    const std::string out = dir.File("out" + std::to_string(zoom) + ".ppm");
    ASSERT_TRUE(Succeeded(RunTool({"convert", dir.File("in.ppm"), "-sample", std::to_string(zoom) + "%", out})));
    const TPnmImage img = ReadPnmFile(out);
    ASSERT_EQ(img.Width, zoom);
    auto v = GradientView(320, 240, 100, 80);
    v->SetZoom(zoom);
    v->Repaint();
    int bad = 0;
    for (int32_t y = 0; y < std::min(240, img.Height); ++y)
      for (int32_t x = 0; x < std::min(320, img.Width); ++x) {
        const uint8_t* q = img.At(x, y);
        const TRGB want{q[2], q[1], q[0]};
        if (!(Pixel(v.get(), x, y) == want) && bad++ < 3) ADD_FAILURE() << zoom << " at " << x << "," << y;
      }
    EXPECT_EQ(bad, 0) << zoom;
  }
}

TEST(ViewRender, ChessboardCellsOnBothPaths) {
  // Direct path: the first row and column of cells are one pixel larger.
  TIEBitmap direct(20, 12, ie24RGB), cells(20, 12, ie24RGB);
  IEDrawBackground(&direct, iebsChessboard, clBtnFace, clNone, 0, 0, 20, 12, 0, 0, 0, 0, 4, bsSolid, clNone, gpgNone,
                   nullptr, iewoNormal, nullptr, false,
                   false);
  IEDrawBackground(&cells, iebsChessboard, clBtnFace, clRed, 0, 0, 20, 12, 0, 0, 0, 0, 4, bsSolid, clNone, gpgNone,
                   nullptr, iewoNormal, nullptr, true,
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

TRGB Rgb(TColor c) {
  const TColor v = ColorToRGB(c);
  return TRGB{uint8_t((v >> 16) & 255), uint8_t((v >> 8) & 255), uint8_t(v & 255)};
}
int Grey(const TRGB& p) { return (p.r + p.g + p.b) / 3; }

// A 40 x 30 white area with the image at (10, 10) - (30, 20).
std::unique_ptr<TIEBitmap> DrawStyle(TIEBackgroundStyle Style, TIEGDIPlusGradient Dir = gpgVertical,
                                     TPicture* Wallpaper = nullptr, TIEWallpaperStyle WallpaperStyle = iewoNormal,
                                     bool Plain = false) {
  auto b = std::make_unique<TIEBitmap>(40, 30, ie24RGB);
  b->Fill(0.0);
  IEDrawBackground(b.get(), Style, clWhite, clBlack, 0, 0, 40, 30, 10, 10, 30, 20, 8, bsSolid, clBlack, Dir, Wallpaper,
                   WallpaperStyle, nullptr, true, Plain);
  return b;
}

TEST(ViewRender, CanvasDrawnBackgroundStyles) {
  const TRGB white{255, 255, 255};
  {
    // Two antialiased diagonals in the second colour over the fill.
    auto b = DrawStyle(iebsDiagonals);
    EXPECT_LT(Grey(b->GetPixels_ie24RGB(20, 15)), 128);
    EXPECT_LT(Grey(b->GetPixels_ie24RGB(20, 15 - 1)) + Grey(b->GetPixels_ie24RGB(20, 15 + 1)), 2 * 255);
    EXPECT_EQ(b->GetPixels_ie24RGB(20, 3), white);
    EXPECT_EQ(b->GetPixels_ie24RGB(3, 15), white);
  }
  {
    // Vertical: uniform rows darkening downward; horizontal: uniform columns.
    auto v = DrawStyle(iebsGradient), h = DrawStyle(iebsGradient, gpgHorizontal);
    EXPECT_GT(Grey(v->GetPixels_ie24RGB(5, 0)), 240);
    EXPECT_LT(Grey(v->GetPixels_ie24RGB(5, 29)), 20);
    for (int32_t y = 1; y < 30; ++y) {
      EXPECT_LE(Grey(v->GetPixels_ie24RGB(0, y)), Grey(v->GetPixels_ie24RGB(0, y - 1)));
      EXPECT_EQ(v->GetPixels_ie24RGB(0, y), v->GetPixels_ie24RGB(39, y));
    }
    EXPECT_EQ(h->GetPixels_ie24RGB(3, 0), h->GetPixels_ie24RGB(3, 29));
    EXPECT_GT(Grey(h->GetPixels_ie24RGB(0, 5)), Grey(h->GetPixels_ie24RGB(39, 5)));
  }
  {
    // A sunken edge just outside the image (the edge margins are 2 pixels).
    ASSERT_EQ(IEGlobalSettings()->EdgeX(), 2);
    auto b = DrawStyle(iebsCropped);
    EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), Rgb(clBtnFace));
    EXPECT_EQ(b->GetPixels_ie24RGB(8, 12), Rgb(clBtnShadow));
    EXPECT_EQ(b->GetPixels_ie24RGB(9, 12), Rgb(cl3DDkShadow));
    EXPECT_EQ(b->GetPixels_ie24RGB(30, 12), Rgb(cl3DLight));
    EXPECT_EQ(b->GetPixels_ie24RGB(31, 12), Rgb(clBtnHighlight));
    EXPECT_EQ(b->GetPixels_ie24RGB(20, 8), Rgb(clBtnShadow));
    EXPECT_EQ(b->GetPixels_ie24RGB(20, 15), Rgb(clBtnFace));
    // Without room for a frame, or with plain frames, only the fill.
    auto plain = DrawStyle(iebsCropped, gpgVertical, nullptr, iewoNormal, true);
    EXPECT_EQ(plain->GetPixels_ie24RGB(8, 12), white);
  }
  {
    // Shadows fade away from the image's right and bottom edges; the rest keeps the fill.
    for (TIEBackgroundStyle style : {iebsCropShadow, iebsSoftShadow}) {
      auto b = DrawStyle(style);
      EXPECT_LT(Grey(b->GetPixels_ie24RGB(30, 16)), Grey(b->GetPixels_ie24RGB(33, 16))) << style;
      EXPECT_LT(Grey(b->GetPixels_ie24RGB(33, 16)), 255) << style;
      EXPECT_LT(Grey(b->GetPixels_ie24RGB(25, 20)), 255) << style;
      EXPECT_EQ(b->GetPixels_ie24RGB(2, 2), white) << style;
      EXPECT_EQ(b->GetPixels_ie24RGB(20, 15), white) << style;
      EXPECT_EQ(b->GetPixels_ie24RGB(38, 16), white) << style;
    }
  }
  {
    // Paper repeats every fourth row; metal is the same texture every time.
    auto p = DrawStyle(iebsPaper), m1 = DrawStyle(iebsMetal), m2 = DrawStyle(iebsMetal);
    EXPECT_EQ(p->Width(), 40);
    for (int32_t y = 0; y + 4 < 30; ++y) {
      EXPECT_EQ(p->GetPixels_ie24RGB(3, y), p->GetPixels_ie24RGB(3, y + 4));
      EXPECT_EQ(p->GetPixels_ie24RGB(3, y), p->GetPixels_ie24RGB(37, y));
    }
    EXPECT_NE(p->GetPixels_ie24RGB(0, 0), p->GetPixels_ie24RGB(0, 1));
    bool varies = false;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        ASSERT_EQ(m1->GetPixels_ie24RGB(x, y), m2->GetPixels_ie24RGB(x, y));
        varies |= !(m1->GetPixels_ie24RGB(x, y) == m1->GetPixels_ie24RGB(0, 0));
      }
    EXPECT_TRUE(varies);
  }
}

TEST(ViewRender, BlurredImageBackground) {
  auto v = GradientView(120, 80, 60, 40);
  v->SetCenter(true);
  v->SetBackgroundStyle(iebsBlurredImage);
  v->Repaint();
  // The picture fitted into the control (120 x 80) at opacity 0.75 over the background, blurred.
  TIEBitmap expected(120, 80, ie24RGB);
  expected.Fill(double(clBlue));
  v->GetLayer(0)->GetBitmap()->RenderToTIEBitmapEx(&expected, 0, 0, 120, 80, 0, 0, 60, 40, true, 255, rfNone,
                                                    ielNormal, 0.75);
  _IEGaussianBlur(&expected, nullptr, nullptr, 8.0);
  ASSERT_NE(v->LiveBackground(), nullptr);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      ASSERT_EQ(v->LiveBackground()->GetPixels_ie24RGB(x, y), expected.GetPixels_ie24RGB(x, y)) << x << "," << y;
      const bool image = x >= v->OffX() && x < v->OffX() + 60 && y >= v->OffY() && y < v->OffY() + 40;
      if (!image) {
        ASSERT_EQ(Pixel(v.get(), x, y), expected.GetPixels_ie24RGB(x, y)) << x << "," << y;
      }
    }
  // A new picture gives a new blur.
  v->GetIEBitmap()->Fill(double(clRed));
  v->ImageChange(1);
  v->Update();
  v->Repaint();
  EXPECT_NE(Pixel(v.get(), 2, 2), expected.GetPixels_ie24RGB(2, 2));
}

TEST(ViewRender, WallpaperOverTheBackground) {
  TPicture pic;
  pic.Bitmap()->SetPixelFormat(pf24bit);
  pic.Bitmap()->SetSize(4, 4);
  for (int32_t y = 0; y < 4; ++y) {
    uint8_t* row = static_cast<uint8_t*>(pic.Bitmap()->ScanLine(y));
    for (int32_t x = 0; x < 4; ++x) row[3 * x] = 0, row[3 * x + 1] = 0, row[3 * x + 2] = 255;
  }
  const TRGB red{0, 0, 255}, white{255, 255, 255};
  auto normal = DrawStyle(iebsSolid, gpgVertical, &pic, iewoNormal);
  EXPECT_EQ(normal->GetPixels_ie24RGB(3, 3), red);
  EXPECT_EQ(normal->GetPixels_ie24RGB(4, 4), white);
  auto tiled = DrawStyle(iebsSolid, gpgVertical, &pic, iewoTile);
  auto stretched = DrawStyle(iebsSolid, gpgVertical, &pic, iewoStretch);
  for (TIEBitmap* b : {tiled.get(), stretched.get()}) {
    EXPECT_EQ(b->GetPixels_ie24RGB(21, 17), red);
    EXPECT_EQ(b->GetPixels_ie24RGB(39, 29), red);
  }
  // The view keeps its own copy.
  auto v = GradientView(60, 40, 20, 10);
  v->SetWallpaper(&pic);
  v->SetWallpaperStyle(iewoTile);
  pic.Bitmap()->SetSize(0, 0);
  v->Repaint();
  EXPECT_EQ(Pixel(v.get(), 50, 30), red);
  v->SetWallpaper(nullptr);
  v->Repaint();
  EXPECT_EQ(Pixel(v.get(), 50, 30), (TRGB{255, 0, 0}));
}

// A line-like layer that reports the points it drew, put straight into a view's stack.
class TDrawnPointsLayer : public TIELayer {
public:
  TDrawnPointsLayer(TVevozAdView* Owner, TIELayerKind Kind, TDPoint Pt) : TIELayer(Owner) {
    fKind = Kind;
    SetDefaults();
    fDrawnPoints.AddPoint(Pt.X, Pt.Y);
  }
  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>&, int32_t, int32_t, bool, bool, bool, uint8_t, bool) override {}
  void CopyToBitmap(std::unique_ptr<TIEBitmap>&, int32_t, int32_t, bool, bool) override {}
  std::string GetDescription() const override { return "points"; }
};
class TStackView : public TVevozAdView {
public:
  int32_t Push(std::unique_ptr<TIELayer> l) {
    fStack.Layers.push_back(std::move(l));
    return int32_t(fStack.Layers.size()) - 1;
  }
};

TEST(ViewRender, DrawnPointsOfLineKindsGetSmallGrips) {
  struct Case {
    TIELayerKind kind;
    bool locked, sizeLocked, drawn;
  } cases[] = {{ielkLine, false, false, true},   {ielkPolyline, false, true, true}, {ielkAngle, false, false, true},
               {ielkLine, true, false, false},   {ielkShape, false, false, false}};
  for (const Case& c : cases) {
    TStackView v;
    v.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    v.SetBorderStyle(bsNone);
    v.HandleNeeded();
    v.SetSize(400, 300);
    v.GetIEBitmap()->Allocate(150, 100, ie24RGB);  // fits the view at 200 %
    v.Update();
    v.SetZoom(200);
    v.SetLayersGripStyle(clBlack, clRed, bsSolid, 5, iegsBox);
    auto l = std::make_unique<TDrawnPointsLayer>(&v, c.kind, TDPoint{10, 5});
    l->SetPosX(20);
    l->SetPosY(30);
    l->SetWidth(40);
    l->SetHeight(40);
    l->SetLocked(c.locked);
    if (c.sizeLocked) l->SetScaleLocking(TIEScaleLocking{ieslSize});
    const int32_t idx = v.Push(std::move(l));
    TIEBitmap target(400, 300, ie24RGB);
    target.Fill(double(clWhite));
    v.DrawLayerPoints(target.Canvas(), idx);
    // The bounding box of everything drawn.
    int32_t x1 = 400, y1 = 300, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x)
        if (target.GetPixels_ie24RGB(x, y) != TRGB{255, 255, 255}) {
          x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        }
    if (!c.drawn) {
      EXPECT_EQ(x2, -1) << "kind " << int(c.kind);
      continue;
    }
    const TRect box = v.GetLayer(idx)->ClientAreaBox();
    const int32_t cx = box.Left + (c.sizeLocked ? 10 : 20), cy = box.Top + (c.sizeLocked ? 5 : 10);
    // Half-size 4 of a grip size of 5: the square (cx - 4, cy - 4, cx + 4, cy + 4), its antialiased
    // outline a pixel either way.
    EXPECT_NEAR(x1, cx - 4, 1) << "kind " << int(c.kind);
    EXPECT_NEAR(y1, cy - 4, 1) << "kind " << int(c.kind);
    EXPECT_NEAR(x2 + 1, cx + 4, 1) << "kind " << int(c.kind);
    EXPECT_NEAR(y2 + 1, cy + 4, 1) << "kind " << int(c.kind);
  }
}

TEST(ViewRender, LayerGripRectanglesAndBoxes) {
  auto v = GradientView(400, 300, 300, 250);
  TIEBitmap pic(100, 50, ie24RGB);
  pic.Fill(double(clWhite));
  const int32_t idx = v->LayersAdd(&pic, 100, 100, true);
  v->Update();
  v->Repaint();
  TIELayerOptions o = v->LayerOptions();
  o.Exclude(loShowRotationGrip);
  v->SetLayerOptions(o);
  std::array<TRect, 10> r = v->GetLayerGripRects(idx);
  EXPECT_EQ(r[0], Rect(95, 95, 105, 105));
  EXPECT_EQ(r[5], Rect(195, 120, 205, 130));
  EXPECT_EQ(r[8], Rect(145, 120, 155, 130));
  EXPECT_EQ(r[9].Left, r[9].Right);  // no handle unless asked for
  o.Include(loShowRotationGrip);
  v->SetLayerOptions(o);
  r = v->GetLayerGripRects(idx);
  EXPECT_EQ(r[9], Rect(140, 60, 160, 80));
  TIEBitmap narrow(8, 50, ie24RGB);
  EXPECT_EQ(v->GetLayerGripRects(v->LayersAdd(&narrow, 10, 10, true))[9].Left, -1);

  // The dotted box inverts every other pixel of the layer's outline.
  v->SetLayersDrawBox(true);
  v->Repaint();
  int inverted = 0, kept = 0;
  for (int32_t x = 110; x < 190; ++x) {
    const TRGB p = Pixel(v.get(), x, 100);
    if (p == TRGB{0, 0, 0}) ++inverted;
    else if (p == TRGB{255, 255, 255}) ++kept;
  }
  EXPECT_GT(inverted, 20);
  EXPECT_GT(kept, 20);
  EXPECT_EQ(inverted + kept, 80);

  // Grips are painted in the grip style: an outlined, filled box centred on the corner.
  TIEGripStyle g;
  g.Shape = iegsBox;
  g.FillColor = clRed;
  v->SetLayersGripStyle(g);
  TIEBitmap* bb = v->BackBuffer();
  v->DrawLayerGrips(bb, idx);
  EXPECT_EQ(bb->GetPixels_ie24RGB(98, 98), (TRGB{0, 0, 255}));
  EXPECT_LT(Grey(bb->GetPixels_ie24RGB(95, 98)), 128);
  EXPECT_EQ(bb->GetPixels_ie24RGB(93, 98), Gradient(93, 98));
}

TEST(ViewRender, MagnifierLayers) {
  for (TIEMagnifySource source : {iemBackgroundLayer, iemCanvas}) {
    auto v = GradientView(200, 200, 100, 100);
    TIEBitmap pic(20, 20, ie24RGB);
    pic.Fill(double(clRed));
    TIELayer* l = v->GetLayer(v->LayersAdd(&pic, 40, 40, true));
    l->Magnify.Enabled = true;
    l->Magnify.Rate = 2;
    l->Magnify.Source = source;
    v->Update();
    v->Repaint();
    // The box around the layer's centre, twice as large (the box taken from the background
    // holds one pixel more: 11 pixels over 20).
    const int32_t n = source == iemBackgroundLayer ? 11 : 10;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x)
        ASSERT_EQ(Pixel(v.get(), 40 + x, 40 + y), Gradient(45 + x * n / 20, 45 + y * n / 20))
            << source << " " << x << "," << y;
    if (source == iemBackgroundLayer) {
      // Past the background's edge it keeps what it showed.
      l->SetPosX(95);
      v->Update();
      v->Repaint();
      EXPECT_EQ(Pixel(v.get(), 95, 40), Gradient(45, 45));
    } else {
      // An elliptic magnifier lets the corners through.
      l->Magnify.Style = iemEllipse;
      v->Update();
      v->Repaint();
      EXPECT_EQ(Pixel(v.get(), 40, 40), Gradient(40, 40));
      EXPECT_EQ(Pixel(v.get(), 50, 50), Gradient(50, 50));
    }
  }
}

TEST(ViewRender, ATranslucentLayerComposesLikeRenderingOntoTheBackground) {
  auto v = GradientView(200, 150, 100, 80);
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

TEST(ViewRender, BandsOfRowsPaintWhatOneThreadPaints) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t savedThreads = s->ImageProcMaxThreads(), savedCores = s->DefaultCoresCount();
  s->SetDefaultCoresCount(4);
  auto v = GradientView(400, 300, 160, 120);
  TIEBitmap pic(90, 70, ie24RGB);
  for (int32_t y = 0; y < 70; ++y)
    for (int32_t x = 0; x < 90; ++x) pic.SetPixels_ie24RGB(x, y, Gradient(y, x));
  for (int32_t y = 0; y < 70; ++y)
    for (int32_t x = 0; x < 90; ++x) pic.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 2 + y));
  pic.AlphaChannel()->SetFull(false);
  v->GetLayer(v->LayersAdd(&pic, 30, 20, true))->SetOpacity(0.7);
  for (double zoom : {37.0, 100.0, 250.0}) {
    v->SetZoom(zoom);
    auto paint = [&](int32_t threads, TIEBitmap& copy) {
      s->SetImageProcMaxThreads(threads);
      v->Update();
      v->Repaint();
      copy.Assign(v->BackBuffer());
    };
    TIEBitmap one, bands;
    paint(1, one);
    paint(4, bands);
    int bad = 0;
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x)
        if (one.GetPixels_ie24RGB(x, y) != bands.GetPixels_ie24RGB(x, y) && bad++ < 3)
          ADD_FAILURE() << "zoom " << zoom << " at " << x << "," << y;
  }
  s->SetImageProcMaxThreads(savedThreads);
  s->SetDefaultCoresCount(savedCores);
}

TEST(ViewRender, AMaskLayerLimitsTheAlphaOfTheLayerBelow) {
  auto v = GradientView(100, 100, 50, 50);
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
  auto v = GradientView(100, 80, 40, 20);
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

TEST(ViewRender, SoftCropBlendsLayersPastTheBackgroundsEdge) {
  auto v = GradientView(200, 200, 50, 50);
  TIEBitmap pic(20, 20, ie24RGB);
  pic.Fill(double(clRed));
  v->LayersAdd(&pic, 40, 40, true);
  v->SetSoftCrop(iesfAlphaBlend);
  v->SetSoftCropValue(0);
  v->Repaint();
  const TRGB blue{255, 0, 0};
  EXPECT_GE(Pixel(v.get(), 45, 45).r, 254);
  EXPECT_EQ(Pixel(v.get(), 45, 45).b, 0);
  EXPECT_EQ(Pixel(v.get(), 55, 45), blue);
  EXPECT_EQ(Pixel(v.get(), 45, 55), blue);
  v->SetSoftCropValue(128);
  v->Repaint();
  EXPECT_NEAR(Pixel(v.get(), 55, 45).r, 128, 1);
  EXPECT_NEAR(Pixel(v.get(), 55, 45).b, 127, 1);
  EXPECT_FALSE(v->GetLayer(1)->GetBitmap()->HasAlphaChannel());  // the layer's own pixels are untouched
}

// The working image's alpha channel through the view: made on demand, an opaque one dropped on
// validation, and removed (merged onto the background when asked) with the view updated.
TEST(ViewRender, TheAlphaChannelOfTheWorkingImage) {
  auto v = GradientView(100, 80, 40, 20);
  const TRGB blue{255, 0, 0}, red{0, 0, 255};
  EXPECT_FALSE(v->HasAlphaChannel());
  TIEBitmap* a = v->AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, v->IEBitmap()->AlphaChannelOpt());
  EXPECT_EQ(a->Width(), 40);
  EXPECT_EQ(a->Height(), 20);
  EXPECT_TRUE(v->HasAlphaChannel());
  EXPECT_TRUE(v->HasAlphaChannel(false));
  EXPECT_FALSE(v->HasAlphaChannel(true));  // fully opaque: dropped
  EXPECT_EQ(v->IEBitmap()->AlphaChannelOpt(), nullptr);

  auto punchHole = [&] {
    TIEBitmap* alpha = v->AlphaChannel();
    alpha->SetPixels_ie8(5, 5, 0);
    alpha->SyncFull();
    v->Update();
    v->PaintInvalid();
  };
  punchHole();
  EXPECT_TRUE(v->HasAlphaChannel(true));
  EXPECT_EQ(Pixel(v.get(), 5, 5), blue);  // the background shows through
  v->RemoveAlphaChannel();
  EXPECT_FALSE(v->HasAlphaChannel());
  v->PaintInvalid();  // the removal updated the view
  EXPECT_EQ(Pixel(v.get(), 5, 5), Gradient(5, 5));

  // Merged: the transparent pixel takes the view's background colour.
  punchHole();
  v->SetBackground(clRed);
  v->RemoveAlphaChannel(true);
  EXPECT_FALSE(v->HasAlphaChannel());
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(5, 5), red);
  // Every opaque pixel keeps its colour exactly.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      if (x != 5 || y != 5) ASSERT_EQ(v->IEBitmap()->GetPixels_ie24RGB(x, y), Gradient(x, y)) << x << "," << y;
  v->PaintInvalid();
  EXPECT_EQ(Pixel(v.get(), 5, 5), red);

  // A shape layer is current: no working image, nothing to read or remove.
  punchHole();
  v->LayersAdd(ielkShape, 0, 0, 10, 10);
  ASSERT_EQ(v->LayersCurrent(), 1);
  EXPECT_EQ(v->AlphaChannel(), nullptr);
  EXPECT_FALSE(v->HasAlphaChannel());
  v->RemoveAlphaChannel(true);
  EXPECT_NE(v->GetLayer(0)->GetBitmap()->AlphaChannelOpt(), nullptr);
}

// UpdateRect composes the back buffer anew for the rectangle it invalidates, at once when asked.
TEST(ViewRender, UpdateRectRecomposesWhatItInvalidates) {
  auto v = GradientView(100, 80, 40, 20);
  v->Repaint();
  auto shown = [&](int32_t x, int32_t y) { return viewtest::ShownPixel(*v, x, y); };
  const TColor before = shown(20, 5);
  v->IEBitmap()->Fill(double(clLime));  // changed behind the view's back
  v->UpdateRect(Rect(0, 0, 10, 10), false);
  EXPECT_EQ(v->InvalidRect(), Rect(0, 0, 10, 10));
  EXPECT_NE(shown(5, 5), clLime);  // not painted yet
  v->PaintInvalid();
  EXPECT_EQ(shown(5, 5), clLime);
  EXPECT_EQ(shown(20, 5), before);  // outside the rectangle nothing was painted
  v->UpdateRect(Rect(10, 0, 30, 10), true);
  EXPECT_EQ(shown(20, 5), clLime);
  EXPECT_NE(shown(35, 5), clLime);
  EXPECT_EQ(v->InvalidRect().Right, 0);
}

TEST(ViewRender, VisibleBitmapRectSetsTheZoomAndIgnoresFlatRectangles) {
  auto v = GradientView(400, 400, 1000, 1000);
  v->SetVisibleBitmapRect(Rect(0, 0, 200, 100));
  EXPECT_EQ(v->Zoom(), 200);
  v->SetVisibleBitmapRect(Rect(10, 10, 10, 50));  // no width: ignored
  v->SetVisibleBitmapRect(Rect(10, 10, 50, 10));
  EXPECT_EQ(v->Zoom(), 200);
}

}  // namespace
