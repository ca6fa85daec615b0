// Shape layers: defaults, drawing through the shape engine, copies, geometry and hit tests, and
// the layer factory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "bitmap/shapes.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "layers/layer_factory.h"
#include "layers/layer_record.h"
#include "layers/shape_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "support/raised_message.h"

namespace {

using pixtest::RaisedMessage;

// Tests shape layers by rendering them into bitmaps and reading pixels back, and by checking
// geometry, hit tests, naming and the stream record. At and InkedColumns turn a rendering into
// colours and widths that can be compared. Where the size in the view, its drawing event or its
// caching matters, a whole view is built; elsewhere the layer has a null owner and its default
// size of 100 x 100, which sets the scale factors the expected numbers come from.
TRGB At(TIEBitmap* b, int32_t x, int32_t y) {
  return b->GetPixels_ie24RGB(x, y);
}
// The members of TRGB are in the order blue, green, red, so the 255 at the end gives red.
const TRGB kRed{0, 0, 255}, kWhite{255, 255, 255};

// Columns of the middle row that are not white.
int32_t InkedColumns(TIEBitmap* b) {
  // For a filled shape the count is its width at half height; for an unfilled one it is the two
  // border strips together.
  int32_t n = 0;
  for (int32_t x = 0; x < b->Width(); ++x)
    if (!(At(b, x, b->Height() / 2) == kWhite)) ++n;
  return n;
}

TEST(ShapeLayer, FreshLayerHasTheShapeDefaults) {
  // The constructor reads the global setting, so the star must be set before the layer is made.
  // The ellipse is put back at once because later tests share the setting; the layer keeps its
  // star.
  IEGlobalSettings()->SetDefaultLayerShape(iesStar5);
  TIEShapeLayer s(nullptr);
  IEGlobalSettings()->SetDefaultLayerShape(iesEllipse);
  EXPECT_EQ(s.Kind(), ielkShape);
  EXPECT_EQ(s.Shape(), iesStar5);
  EXPECT_EQ(s.ShapeModifier(), 0);
  EXPECT_EQ(s.BorderColor(), clBlack);
  EXPECT_EQ(s.BorderWidth(), 1);
  EXPECT_EQ(s.FillColor(), clRed);
  EXPECT_EQ(s.FillColor2(), clNone);
  EXPECT_EQ(s.FillGradient(), gpgVertical);
  EXPECT_EQ(s.Width(), 100);
  EXPECT_EQ(s.Height(), 100);
  EXPECT_FALSE(s.Modified());
  EXPECT_EQ(s.GetDescription(), IEShapeToStr(iesStar5));
}

TEST(ShapeLayer, StarIsWhatTheShapeEngineDraws) {
  TIEShapeLayer s(nullptr);
  s.SetShape(iesStar5);
  s.SetRotate(30);
  s.SetBorderWidth(3);
  std::unique_ptr<TIEBitmap> drawn;
  s.RenderLayerBitmap(drawn, 120, 90, false, false, false, 0, false);

  TIEBitmap expected;
  expected.Allocate(120, 90, ie24RGB);
  expected.Fill(double(clWhite));
  // The scale factors are the bitmap size over the layer's 100 x 100: 120/100 = 1.2 and 90/100 =
  // 0.9.
  IEDrawShape(expected.IECanvas(), iesStar5, {.Width = 120, .Height = 90, .Angle = 30},
              {.Color = clBlack, .Width = 3, .AntiAlias = false}, {.Color = clRed, .Gradient = gpgVertical},
              {.Mode = 0, .XScale = 1.2, .YScale = 0.9});
  ASSERT_EQ(drawn->PixelFormat(), ie24RGB);
  ASSERT_EQ(drawn->Width(), 120);
  ASSERT_EQ(drawn->Height(), 90);
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x)
      ASSERT_EQ(At(drawn.get(), x, y), At(&expected, x, y)) << x << "," << y;
  EXPECT_EQ(At(drawn.get(), 60, 50), kRed);
  EXPECT_EQ(At(drawn.get(), 1, 1), kWhite);
}

TEST(ShapeLayer, AlphaRenderShowsTheShapeAloneInItsColours) {
  TIEShapeLayer s(nullptr);
  s.SetShape(iesEllipse);
  std::unique_ptr<TIEBitmap> b;
  s.RenderLayerBitmap(b, 80, 80, false, true, false, 0, false);
  ASSERT_EQ(b->PixelFormat(), ie24RGB);
  ASSERT_TRUE(b->HasAlphaChannel());
  // The ellipse does not reach the corner, which is therefore fully transparent, while the centre
  // is opaque.
  EXPECT_EQ(b->GetAlpha(1, 1), 0);
  EXPECT_EQ(b->GetAlpha(40, 40), 255);
  EXPECT_EQ(At(b.get(), 40, 40), kRed);
}

TEST(ShapeLayer, NothingVisibleRendersBlankOrTransparent) {
  TIEShapeLayer s(nullptr);
  s.SetFillColor(clNone);
  s.SetBorderWidth(0);
  std::unique_ptr<TIEBitmap> plain, alpha;
  // With neither fill nor border, the plain rendering is the white background without an alpha
  // channel, and the alpha rendering is transparent throughout.
  s.RenderLayerBitmap(plain, 50, 50, false, false, false, 0, false);
  s.RenderLayerBitmap(alpha, 50, 50, false, true, false, 0, false);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 50; ++x) {
      ASSERT_EQ(At(plain.get(), x, y), kWhite);
      ASSERT_EQ(alpha->GetAlpha(x, y), 0);
    }
  EXPECT_FALSE(plain->HasAlphaChannel());
}

TEST(ShapeLayer, MeasuringAndGeometryPurposesDrawNothing) {
  TIEShapeLayer s(nullptr);
  std::unique_ptr<TIEBitmap> b;
  // Purpose 3 leaves the bitmap pointer null, whereas the renderings with 0 in this place allocate
  // one.
  s.RenderLayerBitmap(b, 50, 50, false, false, false, 3, false);
  EXPECT_EQ(b, nullptr);
}

TEST(ShapeLayer, AntialiasedCopiesBelowAMillionPixelsAreDrawnAtTwiceTheSize) {
  TVevozAdView view;
  view.LayersAdd(ielkShape, 0, 0, 800, 800);
  auto* s = static_cast<TIEShapeLayer*>(view.CurrentLayer());
  ASSERT_EQ(s->Kind(), ielkShape);
  int32_t renderedW = 0;
  // The event receives the bitmap being rendered, which reveals the working size before the copy
  // is reduced to the size asked for.
  view.OnBeforeDrawLayer = [&](TObject*, TIEBitmap* b, int32_t) { renderedW = b->Width(); };
  std::unique_ptr<TIEBitmap> copy;
  // 800 x 800 is 640,000 pixels, below the limit, so the drawing is made 1600 wide and then scaled
  // down.
  s->CopyToBitmap(copy, 800, 800, true, false);
  EXPECT_EQ(renderedW, 1600);
  EXPECT_EQ(copy->Width(), 800);
  EXPECT_EQ(copy->Height(), 800);
  // Exactly 1,000,000 pixels is no longer below the limit, so this copy is drawn at its final
  // size.
  s->CopyToBitmap(copy, 1000, 1000, true, false);
  EXPECT_EQ(renderedW, 1000);
  s->SetAntiAlias(false);
  s->CopyToBitmap(copy, 800, 800, true, false);
  EXPECT_EQ(renderedW, 800);
}

TEST(ShapeLayer, LockedBorderKeepsItsWidthAtTwiceTheSize) {
  TIEShapeLayer s(nullptr);
  s.SetShape(iesRectangle);
  s.SetFillColor(clNone);
  s.SetBorderWidth(4);
  std::unique_ptr<TIEBitmap> b;
  s.RenderLayerBitmap(b, 200, 200, false, false, false, 0, false);
  // A 100-pixel layer drawn at 200 doubles the border from 4 to 8, and the middle row crosses it
  // twice. With the border locked it is 2 x 4 = 8.
  EXPECT_EQ(InkedColumns(b.get()), 16); // both sides, scaled by 2
  TIEScaleLocking lock;
  lock.Include(ieslBorder);
  s.SetScaleLocking(lock);
  s.RenderLayerBitmap(b, 200, 200, false, false, false, 0, false);
  EXPECT_EQ(InkedColumns(b.get()), 8);
}

TEST(ShapeLayer, LockedAspectWithoutARecordedRatioUsesTheShapesOwn) {
  TIEShapeLayer s(nullptr);
  s.SetShape(iesHalfEllipse); // designed at 1 : 2
  s.SetBorderColor(clNone);
  s.SetWidth(200);
  s.SetHeight(100);
  std::unique_ptr<TIEBitmap> b;
  s.RenderLayerBitmap(b, 200, 100, false, false, false, 0, false);
  const int32_t free = InkedColumns(b.get());
  s.SetAspectRatioLocked(true);
  // Zero means that no ratio is recorded, which makes the lock fall back on the shape's own.
  s.SetOriginalAspectRatio(0);
  s.RenderLayerBitmap(b, 200, 100, false, false, false, 0, false);
  const int32_t locked = InkedColumns(b.get());
  EXPECT_GT(free, 150);
  EXPECT_LE(locked, 52); // 50 wide at 1 : 2 in a box 100 high
  EXPECT_GE(locked, 40);
  // A shape without a ratio of its own stays free.
  s.SetShape(iesRectangle);
  s.SetOriginalAspectRatio(0);
  s.RenderLayerBitmap(b, 200, 100, false, false, false, 0, false);
  // The filled rectangle covers the full row, so the lock had no effect.
  EXPECT_EQ(InkedColumns(b.get()), 200);
}

TEST(ShapeLayer, AssignSwapAndFeatures) {
  TIEShapeLayer a(nullptr), b(nullptr);
  a.SetShape(iesStar6);
  a.SetShapeModifier(7);
  a.SetBounds(3, 4, 50, 60);
  b.Assign(&a);
  EXPECT_EQ(b.Shape(), iesStar6);
  EXPECT_EQ(b.ShapeModifier(), 7);
  EXPECT_EQ(b.Width(), 50);
  // After Assign both layers are alike; changing b first makes the swap visible.
  b.SetShape(iesHeart);
  b.SetShapeModifier(0);
  a.Swap(&b);
  EXPECT_EQ(a.Shape(), iesHeart);
  EXPECT_EQ(b.Shape(), iesStar6);
  EXPECT_EQ(b.ShapeModifier(), 7);
  TIEImageLayer img(nullptr, 4, 4);
  // A swap between different kinds is refused with an error and not done in part.
  EXPECT_EQ(RaisedMessage([&] { a.Swap(&img); }), "Layers must be of same type");

  for (TIELayerFeatures f : {ielfBorder, ielfFill, ielfGradient, ielfRotation, ielfShape})
    EXPECT_TRUE(a.SupportsFeature(f)) << f;
  for (TIELayerFeatures f : {ielfMoveRotationCenter, ielfTextEditing, ielfPointEditing, ielfFont})
    EXPECT_FALSE(a.SupportsFeature(f)) << f;
  TIEShapeLayer r(nullptr);
  r.SetShape(iesRectangle); // no ratio of its own
  // The layer is now 300 x 100. The feature is offered when there is a known ratio and the present
  // size departs from it, and a rectangle has none.
  r.SetWidth(300);
  EXPECT_FALSE(r.SupportsFeature(ielfAspectRatio));
  r.SetShape(iesStar5); // designed square
  // The star's 1 : 1 differs from 300 x 100, so there is something to restore; at 100 x 100 there
  // is not.
  EXPECT_TRUE(r.SupportsFeature(ielfAspectRatio));
  r.SetWidth(100);
  EXPECT_FALSE(r.SupportsFeature(ielfAspectRatio));
  // A recorded ratio of 2 takes precedence over the star's own, and the square box departs from
  // it.
  r.SetOriginalAspectRatio(2.0);
  EXPECT_TRUE(r.SupportsFeature(ielfAspectRatio));
}

TEST(ShapeLayer, RestoringTheAspectFitsTheShapesRatioCentred) {
  TIEShapeLayer s(nullptr);
  s.SetShape(iesHalfEllipse);
  s.SetBounds(10, 20, 200, 100);
  s.RestoreAspectRatio(true);
  // At 1 : 2 the height of 100 allows a width of 50. The spare 150 is split evenly, which moves
  // the left edge from 10 to 10 + 75 = 85.
  EXPECT_EQ(s.Width(), 50);
  EXPECT_EQ(s.Height(), 100);
  EXPECT_EQ(s.PosX(), 85);
  EXPECT_EQ(s.PosY(), 20);
}

TEST(ShapeLayer, HitTestReadsTheDrawnShapeOnlyThroughTheCache) {
  TVevozAdView view;
  view.LayersAdd(ielkShape, 10, 10, 100, 100);
  auto* s = static_cast<TIEShapeLayer*>(view.CurrentLayer());
  s->SetShape(iesEllipse);
  const TRect box = s->ClientAreaBox();
  const int32_t cornerX = box.Left + 2, cornerY = box.Top + 2;
  const int32_t midX = (box.Left + box.Right) / 2, midY = (box.Top + box.Bottom) / 2;
  // Without caching, the box answers.
  EXPECT_TRUE(s->PointOverLayer(cornerX, cornerY, false, 0));
  // The last argument widens the box, so 3 pixels outside still counts and 4 does not.
  EXPECT_TRUE(s->PointOverLayer(box.Right + 3, midY, true, 3)); // on the widened edge
  EXPECT_FALSE(s->PointOverLayer(box.Right + 4, midY, true, 3));
  s->SetForceLayerCaching(true);
  // With caching on, the drawn shape decides, and the corner lies outside the ellipse. Passing
  // true as the third argument asks for the box again.
  EXPECT_FALSE(s->PointOverLayer(cornerX, cornerY, false, 0));
  EXPECT_TRUE(s->PointOverLayer(midX, midY, false, 0));
  EXPECT_TRUE(s->PointOverLayer(cornerX, cornerY, true, 0));
}

TEST(ShapeLayer, NamedByItsShapeInEnglish) {
  TVevozAdView view;
  view.LayersAdd(ielkShape, 0, 0, 40, 40);
  TIELayer* s = view.CurrentLayer();
  static_cast<TIEShapeLayer*>(s)->SetShape(iesStar5);
  EXPECT_EQ(s->GetDefaultName(true, true), "Layer 1: " + IEShapeToStr(iesStar5));
  // Without the first flag the name gives the kind of layer in place of the particular shape. The
  // number is the layer's index, as the background is layer 0.
  EXPECT_EQ(s->GetDefaultName(false, true), "Layer 1: Shape");
}

TEST(ShapeLayer, RecordIsTheCommonPartAndFiveBytes) {
  TIEShapeLayer a(nullptr);
  a.SetShape(iesStar6);
  a.SetShapeModifier(-7);
  a.SetBounds(3, 4, 50, 60);
  a.SetName("star");
  TMemoryStream common;
  // Writing the common part alone gives its size, from which the tests below work out where the
  // shape's own five bytes begin.
  LayerWriteCommon(&a, &common);
  TMemoryStream s;
  // The padding makes the record start at 3, so reading and writing must work from the current
  // position and not from the stream's start.
  s.WriteBuffer("pad", 3);
  a.SaveToStream(&s, false, IELayersZlibPixels);
  EXPECT_EQ(s.Size() - 3, common.Size() + 5);
  EXPECT_EQ(a.IE_LayerSize(), common.Size() + 5);
  EXPECT_EQ(s.Position(), s.Size());
  s.WriteBuffer("next", 4); // the size field, not the reader, says where the next record starts

  s.SetPosition(3);
  TIEShapeLayer b(nullptr);
  b.LoadFromStream(&s);
  EXPECT_EQ(s.Position(), 3 + common.Size() + 5);
  EXPECT_EQ(b.Shape(), iesStar6);
  EXPECT_EQ(b.ShapeModifier(), -7);
  EXPECT_EQ(b.Width(), 50);
  EXPECT_EQ(b.Name(), "star");
  EXPECT_TRUE(IEIsEqualGUID(b.Guid(), a.Guid()));
  EXPECT_FALSE(b.Modified());

  // A shape byte past the last shape, and every truncation, fail cleanly.
  auto* bytes = static_cast<uint8_t*>(s.Memory());
  // The shape byte comes right after the common part, and the 3 skips the padding.
  bytes[3 + common.Size()] = 116;
  s.SetPosition(3);
  TIEShapeLayer c(nullptr);
  EXPECT_EQ(RaisedMessage([&] { c.LoadFromStream(&s); }).rfind("File stream is corrupt", 0), 0u);
  // A valid shape is put back so that the failures below come from the missing bytes alone.
  bytes[3 + common.Size()] = iesStar5;
  // The record ends 4 bytes before the stream does, because of "next". Cuts run from no record at
  // all to one lacking its last byte.
  for (int64_t cut = 3; cut < s.Size() - 4; ++cut) {
    TMemoryStream t;
    t.WriteBuffer(bytes, cut);
    t.SetPosition(3);
    TIEShapeLayer d(nullptr);
    EXPECT_THROW(d.LoadFromStream(&t), EIEException) << cut;
  }
}

TEST(ShapeLayer, TravelsInTheLayeredStream) {
  TVevozAdView a;
  a.LayersAdd(ielkShape, 10, 20, 30, 40);
  static_cast<TIEShapeLayer*>(a.CurrentLayer())->SetShape(iesHeart);
  TMemoryStream s;
  a.LayersSaveToStream(&s, IELayersRawPixels, false, false, false, false, nullptr);
  s.SetPosition(0);
  TVevozAdView b;
  b.LayersLoadFromStream(&s, false, nullptr);
  // The loaded view holds the background and the shape.
  ASSERT_EQ(b.LayersCount(), 2);
  ASSERT_EQ(b.GetLayer(1)->Kind(), ielkShape);
  EXPECT_EQ(static_cast<TIEShapeLayer*>(b.GetLayer(1))->Shape(), iesHeart);
  // The rectangle stores edges, not sizes: 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(b.GetLayer(1)->LayerRect(), (TRect{10, 20, 40, 60}));
}

TEST(LayerFactory, MakesEachKindOrSaysWhy) {
  EXPECT_EQ(IECreateLayer(ielkImage, nullptr)->Kind(), ielkImage);
  EXPECT_EQ(IECreateLayer(ielkShape, nullptr)->Kind(), ielkShape);
  // An unknown kind raises an error that carries its number instead of returning null.
  EXPECT_EQ(RaisedMessage([] { IECreateLayer(TIELayerKind(9), nullptr); }),
            "Layer insertion error - Invalid Type: 9");
}

} // namespace
