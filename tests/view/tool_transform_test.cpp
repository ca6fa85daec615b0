// The transform tool: its mode, the drags of corners, sides and the whole shape, the pixels the
// transform gives, undo, cancelling, and grips that follow zoom and scroll.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "support/image_samples.h"
#include "view/tool_transform.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Pixel (x, y) of the test pictures: every pixel different.
TRGB TransformSample(int32_t x, int32_t y) {
  // The bytes wrap, so x = 26 gives 260 - 256 = 4, yet red repeats only after 128 columns and
  // green after 64 rows. Pictures up to that size have no two equal pixels. The fixed blue of 7
  // also keeps each of them apart from a pure lime background.
  return TRGB{uint8_t(10 * x), uint8_t(20 * y + 1), 7};
}

// A 200 x 150 view showing a W x H picture of TransformSample at Zoom, the transform tool on, in
// nearest-pixel quality and with automatic undo.
struct TransformFixture {
  std::unique_ptr<TVevozAdView> v;
  // Owned by the view, which holds it in its list of interactions; the pointer is good only as
  // long as v lives.
  TIETransformToolInteraction* tool = nullptr;
  // Gathered from the end of the set-up on and never cleared, so Fired tells whether an event came
  // at any time in the test.
  std::vector<TIEUserInteractionEvent> events;
  // The mode has to be set before the tool is fetched, since setting it makes the tool. The event
  // handler keeps a pointer to this fixture, so a fixture must stay where it was built and not be
  // copied or moved.
  explicit TransformFixture(int32_t W = 20, int32_t H = 10, double Zoom = 100) {
    IEResetInputState();
    v = viewtest::ShownView(200, 150);
    v->IEBitmap()->Assign(pixtest::RgbBitmap(W, H, TransformSample).get());
    v->Update();
    v->SetZoom(Zoom);
    v->SetMouseInteractGeneral({miTransformTool});
    tool = v->TransformTool();
    tool->SetAntialiasMode(ierNone);
    v->Proc()->SetAutoUndo(true);
    v->OnUserInteraction = [this](TObject*, TIEUserInteractionEvent e, int32_t) { events.push_back(e); };
    v->PaintInvalid();
  }
  // Bitmap coordinates to client pixels, rounded to the nearest because mouse events take whole
  // numbers. The mapping is the tool's own and includes the zoom and scroll of the moment, so call
  // it after those are set.
  int32_t X(double bx) const { return int32_t(std::lround(tool->XBmp2ScrD(bx))); }
  int32_t Y(double by) const { return int32_t(std::lround(tool->YBmp2ScrD(by))); }
  // A drag in client pixels, in a few steps.
  void Drag(int32_t x0, int32_t y0, int32_t dx, int32_t dy, TShiftState s = {}) {
    v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x0, y0);
    // Whole-number division cuts the steps down: a drag of 5 goes through 1, 2 and 3 and ends at
    // 5. The last step is exact, so the release comes at the place of the last move.
    for (int32_t k = 1; k <= 4; ++k)
      v->DoMouseMove(s + TShiftState{ssLeft}, x0 + dx * k / 4, y0 + dy * k / 4);
    v->DoMouseUp(mbLeft, s, x0 + dx, y0 + dy);
    v->PaintInvalid();
  }
  bool Fired(TIEUserInteractionEvent e) const {
    for (TIEUserInteractionEvent x : events)
      if (x == e) return true;
    return false;
  }
  void Key(uint16_t k) {
    v->DoKeyDown(k, {});
    v->DoKeyUp(k, {});
  }
  TIEBitmap* Bitmap() const { return v->IEBitmap(); }
};

// Corners go round the shape from the top left: top right, bottom right, bottom left. Index 2 is
// therefore the bottom-right one.
TIEDPointArray Corners(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  return {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

void ExpectQuad(const TIEDPointArray& Got, const TIEDPointArray& Want, const std::string& Label) {
  // Keeps the loop from reading past a shorter array. A failed ASSERT leaves this helper only; the
  // calling test goes on.
  ASSERT_EQ(Got.size(), 4u) << Label;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(Got[i].X, Want[i].X, 1e-6) << Label << " corner " << i;
    EXPECT_NEAR(Got[i].Y, Want[i].Y, 1e-6) << Label << " corner " << i;
  }
}

bool SameRgb(TRGB a, TRGB b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST(TransformTool, TheModeMakesTheToolAndShowsThePictureCorners) {
  TransformFixture f(60, 40);
  EXPECT_TRUE(f.v->MouseInteractGeneral() == TIEMouseInteract{miTransformTool});
  EXPECT_EQ(f.v->TransformTool(), f.tool);
  EXPECT_EQ(f.v->UserInteractions().back().get(), f.tool);
  EXPECT_TRUE(f.tool->Enabled());
  EXPECT_TRUE(f.tool->CancelOnModeChange());
  EXPECT_TRUE(f.tool->Selected());
  EXPECT_TRUE(f.tool->NeedBackBufferUpdate());
  ExpectQuad(f.tool->Quad(), Corners(0, 0, 60, 0, 60, 40, 0, 40), "picture corners");
  // Hovering: a sizing cursor over a grip, the moving cursor inside, the user's cursor outside.
  f.v->SetCursor(crDefault);
  f.v->DoMouseMove({}, f.X(60), f.Y(40));
  EXPECT_NE(f.v->Cursor(), crDefault);
  // Cursor 1790 is the one for moving, so over a grip it must be neither that nor the user's own.
  EXPECT_NE(f.v->Cursor(), 1790);
  f.v->DoMouseMove({}, f.X(30), f.Y(20));
  EXPECT_EQ(f.v->Cursor(), 1790);
  f.v->DoMouseMove({}, f.X(100), f.Y(20));
  EXPECT_EQ(f.v->Cursor(), crDefault);
  // A drag is the view's transforming state.
  f.v->DoMouseDown(mbLeft, {ssLeft}, f.X(30), f.Y(20));
  f.v->DoMouseMove({ssLeft}, f.X(32), f.Y(20));
  EXPECT_EQ(f.v->InteractionState(), ieisTransforming);
  f.v->DoMouseUp(mbLeft, {}, f.X(32), f.Y(20));
  EXPECT_EQ(f.v->InteractionState(), ieisNone);
  // The drag above has moved the shape by two pixels. Its corners go back first, so that the grip
  // is again over the picture's corner when the pixel is read.
  f.tool->Cancel();
  f.v->PaintInvalid();
  // The grip is drawn over the picture's top-left corner, and goes with the tool.
  const TColor withGrip = viewtest::ShownPixel(*f.v, f.X(0), f.Y(0));

  f.v->SetMouseInteractGeneral({miZoom});
  f.v->PaintInvalid();
  EXPECT_NE(viewtest::ShownPixel(*f.v, f.X(0), f.Y(0)), withGrip);
  EXPECT_FALSE(f.tool->Enabled());
  EXPECT_EQ(f.tool->State(), iettsUNSELECTED);
  EXPECT_FALSE(f.tool->NeedBackBufferUpdate());
  // Once the mode is gone the tool applies nothing, even when asked directly.
  EXPECT_FALSE(f.tool->Enact());
}

TEST(TransformTool, DragsMoveCornersSidesAndTheWholeShape) {
  // At 200 % a client pixel is half a bitmap pixel: the drags are given in bitmap pixels.
  const struct {
    const char* Label;
    double GripX, GripY;
    int32_t Dx, Dy;
    TShiftState Shift;
    // With Shift the dragged point is projected on the diagonal: (20, 10) goes to (40, 10), and
    // (40 * 20 + 10 * 10) / (20 * 20 + 10 * 10) = 1.8, which gives 36 by 18. A side takes just the
    // part of the drag along its normal, so (5, 3) on the right side moves it by 5; with Ctrl it
    // takes the other part and slides down by 3.
    TIEDPointArray Want;
  } cases[] = {
      {"free corner", 0, 0, 4, 2, {}, Corners(4, 2, 20, 0, 20, 10, 0, 10)},
      {"corner with Shift scales about the opposite corner", 20, 10, 20, 0, {ssShift},
       Corners(0, 0, 36, 0, 36, 18, 0, 18)},
      {"side along its normal", 20, 5, 5, 3, {}, Corners(0, 0, 25, 0, 25, 10, 0, 10)},
      {"side along itself with Ctrl", 20, 5, 5, 3, {ssCtrl}, Corners(0, 0, 20, 3, 20, 13, 0, 10)},
      {"top side", 10, 0, 4, -6, {}, Corners(0, -6, 20, -6, 20, 10, 0, 10)},
      {"inside moves everything", 8, 6, 3, 4, {}, Corners(3, 4, 23, 4, 23, 14, 3, 14)},
  };
  for (const auto& c : cases) {
    TransformFixture f(20, 10, 200);
    // Twice the bitmap distance, because at 200 % one bitmap pixel is two client pixels.
    f.Drag(f.X(c.GripX), f.Y(c.GripY), 2 * c.Dx, 2 * c.Dy, c.Shift);
    ExpectQuad(f.tool->Quad(), c.Want, c.Label);
    EXPECT_TRUE(f.tool->Selected()) << c.Label;
    EXPECT_TRUE(f.Fired(ieiTransforming)) << c.Label;
    // Nothing is applied before Enact.
    EXPECT_EQ(f.Bitmap()->Width(), 20) << c.Label;
  }
}

TEST(TransformTool, APressOutsideTheShapeIsLeftToTheView) {
  TransformFixture f;
  // The press at (60, 60) is well clear of the 20 x 10 picture and its grips.
  f.Drag(f.X(60), f.Y(60), 10, 10);
  ExpectQuad(f.tool->Quad(), Corners(0, 0, 20, 0, 20, 10, 0, 10), "untouched");
  EXPECT_FALSE(f.Fired(ieiTransforming));
}

TEST(TransformTool, GripsFollowZoomAndScroll) {
  const struct {
    double Zoom;
    int32_t ViewX, ViewY;
  } cases[] = {{100, 0, 0}, {250, 150, 80}, {300, 200, 120}, {50, 0, 0}};
  for (const auto& c : cases) {
    TransformFixture f(120, 80, c.Zoom);
    f.v->SetViewXY(c.ViewX, c.ViewY);
    f.v->PaintInvalid();
    const std::string label = std::to_string(c.Zoom) + "% at " + std::to_string(c.ViewX);
    // The bottom-right grip sits on the corner wherever the picture is shown.
    const TRect g = f.tool->GripRects()[iettsBOTTOM_RIGHT - iettsTOP_LEFT];
    EXPECT_NEAR((g.Left + g.Right) / 2.0, f.tool->XBmp2ScrD(120), 1.0) << label;
    EXPECT_NEAR((g.Top + g.Bottom) / 2.0, f.tool->YBmp2ScrD(80), 1.0) << label;
    // Dragging it by 12 client pixels moves the corner by 12 / zoom bitmap pixels.
    f.Drag((g.Left + g.Right) / 2, (g.Top + g.Bottom) / 2, -12, 0);
    // At 250 % the 12 client pixels are 4.8 bitmap pixels, so the corner is expected at 115.2. The
    // tolerance is 0.6 of a client pixel, here 0.24, which leaves room for rounding the grip's
    // centre to a whole pixel.
    EXPECT_NEAR(f.tool->Quad()[2].X, 120 - 12 * 100 / c.Zoom, 0.6 * 100 / c.Zoom) << label;
    EXPECT_NEAR(f.tool->Quad()[2].Y, 80, 0.6 * 100 / c.Zoom) << label;
  }
}

TEST(TransformTool, MovesAndStretchesGiveExactPixels) {
  // Moves keep every pixel in every quality; a double width repeats every column twice, the last
  // one too; a quarter turn clockwise puts the left column on top.
  const struct {
    const char* Label;
    // The result is as large as the box around these corners and begins at its top left, so a
    // plain move gives the same 20 x 10 picture whatever the offset, negative ones included.
    TIEDPointArray Quad;
    TIEAntialiasMode Quality;
    int32_t W, H;
    // The expected pixel at (x, y) of the result. For the quarter turn (0, 0) comes from (0, 9),
    // the old bottom left, and (9, 0) from (0, 0), the old top left.
    TRGB (*Want)(int32_t, int32_t);
  } cases[] = {
      {"move", Corners(5, 3, 25, 3, 25, 13, 5, 13), ierNone, 20, 10, TransformSample},
      {"move, fast quality", Corners(-2, 1, 18, 1, 18, 11, -2, 11), ierFast, 20, 10, TransformSample},
      {"move, best quality", Corners(1, 1, 21, 1, 21, 11, 1, 11), ierBicubic, 20, 10, TransformSample},
      {"double width", Corners(0, 0, 40, 0, 40, 10, 0, 10), ierNone, 40, 10,
       [](int32_t x, int32_t y) { return TransformSample(x / 2, y); }},
      {"double width, fast quality", Corners(0, 0, 40, 0, 40, 10, 0, 10), ierFast, 40, 10,
       [](int32_t x, int32_t y) { return TransformSample(x / 2, y); }},
      {"quarter turn", Corners(10, 0, 10, 20, 0, 20, 0, 0), ierNone, 10, 20,
       [](int32_t x, int32_t y) { return TransformSample(y, 9 - x); }},
  };
  for (const auto& c : cases) {
    TransformFixture f;
    f.tool->SetAntialiasMode(c.Quality);
    f.tool->SetQuad(c.Quad);
    ASSERT_TRUE(f.tool->Enact()) << c.Label;
    TIEBitmap* b = f.Bitmap();
    ASSERT_EQ(b->Width(), c.W) << c.Label;
    ASSERT_EQ(b->Height(), c.H) << c.Label;
    EXPECT_EQ(b->PixelFormat(), ie24RGB) << c.Label;
    // Wrong pixels are counted and reported once, instead of one failure for each. Where there is
    // an alpha channel, a pixel that is not fully opaque counts as wrong too.
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x)
        if (!SameRgb(b->GetPixels_ie24RGB(x, y), c.Want(x, y)) || (b->HasAlphaChannel() && b->GetAlpha(x, y) != 255))
          ++wrong;
    EXPECT_EQ(wrong, 0) << c.Label;
    EXPECT_TRUE(f.Fired(ieiTransformEnacted)) << c.Label;
    // The corners are the new picture's.
    ExpectQuad(f.tool->Quad(), Corners(0, 0, c.W, 0, c.W, c.H, 0, c.H), c.Label);
  }
}

TEST(TransformTool, ThePictureKeepsItsPixelFormat) {
  for (TIEPixelFormat format : {ie8g, ie1g, ie32RGB}) {
    TransformFixture f;
    f.Bitmap()->SetPixelFormat(format);
    // Taken after the change of format, which may itself alter the pixels; the transform alone is
    // to be compared.
    const std::vector<uint8_t> before = pixtest::PixelBytes(*f.Bitmap());
    // A move by whole pixels needs no new colours, so even one-bit and grey pictures must come
    // back byte for byte.
    f.tool->SetQuad(Corners(3, 2, 23, 2, 23, 12, 3, 12));
    ASSERT_TRUE(f.tool->Enact()) << int(format);
    EXPECT_EQ(f.Bitmap()->PixelFormat(), format);
    EXPECT_EQ(pixtest::PixelBytes(*f.Bitmap()), before) << int(format);
  }
}

TEST(TransformTool, OutsideTheShapeIsTransparentOrTheBackground) {
  // A parallelogram whose top-left and bottom-right corners share a row (the engine's own corner
  // order cannot draw it) and a trapezoid.
  const struct {
    const char* Label;
    TIEDPointArray Quad;
    int32_t W, H;
    // The parallelogram has diagonals of 40 and 10, so 40 * 10 / 2 = 200; the trapezoid has
    // parallel sides of 10 and 20 and a height of 10, so 15 * 10 = 150. The count of covered
    // pixels may be off by a tenth, since slanting edges cut through pixels.
    double Area;
  } shapes[] = {{"parallelogram", Corners(0, 5, 20, 0, 40, 5, 20, 10), 40, 10, 200},
                {"trapezoid", Corners(5, 0, 15, 0, 20, 10, 0, 10), 20, 10, 150}};
  for (const auto& s : shapes)
    for (bool alpha : {true, false}) {
      TransformFixture f;
      f.v->SetEnableAlphaChannel(alpha);
      f.v->SetBackground(clLime);
      f.tool->SetQuad(s.Quad);
      ASSERT_TRUE(f.tool->Enact()) << s.Label;
      TIEBitmap* b = f.Bitmap();
      ASSERT_EQ(b->Width(), s.W) << s.Label;
      ASSERT_EQ(b->Height(), s.H) << s.Label;
      EXPECT_EQ(b->HasAlphaChannel(), alpha) << s.Label;
      // With alpha a pixel is covered when it is not fully transparent, without it when it is not
      // lime. The second test works because the samples have a blue of 7 and lime has none.
      int32_t covered = 0;
      for (int32_t y = 0; y < s.H; ++y)
        for (int32_t x = 0; x < s.W; ++x)
          covered += alpha ? b->GetAlpha(x, y) > 0 : !SameRgb(b->GetPixels_ie24RGB(x, y), TRGB{0, 255, 0});
      EXPECT_NEAR(covered, s.Area, 0.1 * s.Area) << s.Label << " alpha " << alpha;
      // Pixel (0, 0) lies outside both shapes, so it must show the filling and not the picture.
      if (alpha)
        EXPECT_EQ(b->GetAlpha(0, 0), 0) << s.Label;
      else
        EXPECT_TRUE(SameRgb(b->GetPixels_ie24RGB(0, 0), TRGB{0, 255, 0})) << s.Label;
    }
}

TEST(TransformTool, ShapesThatGiveNoPictureChangeNothing) {
  const struct {
    const char* Label;
    // Crossed swaps the two right corners, so that two sides intersect. Dented pulls the
    // bottom-right corner in to (5, 3), past the line between its neighbours. Flat has every
    // corner at y = 0 and so no area.
    TIEDPointArray Quad;
  } cases[] = {{"the picture's own corners", Corners(0, 0, 20, 0, 20, 10, 0, 10)},
               {"crossed", Corners(0, 0, 20, 10, 20, 0, 0, 10)},
               {"dented", Corners(0, 0, 20, 0, 5, 3, 0, 10)},
               {"flat", Corners(0, 0, 20, 0, 40, 0, 10, 0)}};
  for (const auto& c : cases) {
    TransformFixture f;
    const std::vector<uint8_t> before = pixtest::PixelBytes(*f.Bitmap());
    f.tool->SetQuad(c.Quad);
    EXPECT_FALSE(f.tool->Enact()) << c.Label;
    EXPECT_EQ(pixtest::PixelBytes(*f.Bitmap()), before) << c.Label;
    // A refusal must not leave an undo step behind, although automatic undo is on.
    EXPECT_EQ(f.v->Proc()->UndoCount(), 0) << c.Label;
  }
  TransformFixture f;
  // A quad needs four corners; two of them raise.
  EXPECT_THROW(f.tool->SetQuad({{0, 0}, {1, 1}}), EIEException);
}

TEST(TransformTool, EnterAppliesAsOneUndoStepThatUndoRestores) {
  TransformFixture f;
  const std::vector<uint8_t> before = pixtest::PixelBytes(*f.Bitmap());
  // Just the bottom-right corner moves, to (40, 10). The box around the shape is then 40 wide,
  // which is the width expected after Enter.
  f.Drag(f.X(20), f.Y(10), 20, 0);
  f.Key(VK_RETURN);
  EXPECT_TRUE(f.Fired(ieiTransformEnacted));
  EXPECT_EQ(f.Bitmap()->Width(), 40);
  ASSERT_EQ(f.v->Proc()->UndoCount(), 1);
  EXPECT_EQ(f.v->Proc()->GetUndoCaptions(0), "Perspective Draw");
  f.v->Proc()->Undo();
  // Stops here if the size is wrong, before the bytes are compared.
  ASSERT_EQ(f.Bitmap()->Width(), 20);
  EXPECT_EQ(pixtest::PixelBytes(*f.Bitmap()), before);
  // The tool follows the restored picture.
  f.v->PaintInvalid();
  ExpectQuad(f.tool->Quad(), Corners(0, 0, 20, 0, 20, 10, 0, 10), "after undo");
}

TEST(TransformTool, EscapeRestoresTheCornersAndADoubleClickInsideApplies) {
  TransformFixture f;
  f.Drag(f.X(0), f.Y(0), 3, 3);
  EXPECT_TRUE(f.tool->Modified());
  // Escape drops the changed corners but leaves the tool on and the shape selected, with neither
  // the picture nor the undo list touched.
  f.Key(VK_ESCAPE);
  EXPECT_TRUE(f.Fired(ieiTransformCanceled));
  EXPECT_FALSE(f.tool->Modified());
  EXPECT_TRUE(f.tool->Selected());
  EXPECT_EQ(f.Bitmap()->Width(), 20);
  EXPECT_EQ(f.v->Proc()->UndoCount(), 0);

  // A picture large enough for a point inside clear of the grips.
  TransformFixture g(60, 40);
  // The shape has to be changed first, because Enact refuses the picture's own corners and the
  // double click would then apply nothing.
  g.Drag(g.X(30), g.Y(20), 4, 0);
  g.v->DoMouseDown(mbLeft, {ssLeft}, g.X(40), g.Y(20));
  // The double click arrives while the button is still down, between press and release. The point
  // (40, 20) is inside the shape, which now reaches from 4 to 64.
  g.v->DoDblClick();
  g.v->DoMouseUp(mbLeft, {}, g.X(40), g.Y(20));
  EXPECT_TRUE(g.Fired(ieiTransformEnacted));
  EXPECT_EQ(g.v->Proc()->UndoCount(), 1);
}

TEST(TransformTool, AnImageLayerIsTransformedInPlaceAndOtherwiseTheBackground) {
  TransformFixture f;
  auto layerPicture = pixtest::RgbBitmap(10, 10, [](int32_t, int32_t) { return TRGB{1, 2, 3}; });
  const int32_t idx = f.v->LayersAdd(layerPicture.get(), 30, 20, true);
  f.v->SetLayersCurrent(idx);
  f.v->Update();
  // The corners are read after an update and a repaint, so that the tool has seen the change of
  // the current layer.
  f.v->PaintInvalid();
  ExpectQuad(f.tool->Quad(), Corners(0, 0, 10, 0, 10, 10, 0, 10), "layer corners");
  // The layer's left side out by 4: its box starts 4 pixels further left.
  f.tool->SetQuad(Corners(-4, 0, 10, 0, 10, 10, -4, 10));
  ASSERT_TRUE(f.tool->Enact());
  TIELayer* l = f.v->GetLayer(idx);
  EXPECT_EQ(l->GetBitmap()->Width(), 14);
  EXPECT_EQ(l->PosX(), 26);
  EXPECT_EQ(l->Width(), 14);
  // The background must keep its width while another layer is being transformed.
  EXPECT_EQ(f.v->GetLayer(0)->GetBitmap()->Width(), 20);

  // With a shape layer current the background is the picture.
  f.v->SetLayersCurrent(f.v->LayersAdd(ielkShape, 0, 0, 5, 5));
  f.v->Update();
  f.v->PaintInvalid();
  ExpectQuad(f.tool->Quad(), Corners(0, 0, 20, 0, 20, 10, 0, 10), "background corners");
}

} // namespace
