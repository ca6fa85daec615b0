// Layers: defaults and identity, copying and exchanging, names, geometry rules and the image
// layer's own operations. Rules of other kinds run on a small layer kind made here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "layers/image_layer.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "support/raised_message.h"
#include "support/library_services.h"  // these tests use views without starting the library

namespace {

using pixtest::RaisedMessage;

// A plain kind with its own size: what the base class does for every non-image layer.
class TPlainLayer : public TIELayer {
public:
  // The kind can be chosen because some base class rules depend on it, while the class stays the
  // same. It is set before SetDefaults, so the defaults are filled in with the kind known.
  explicit TPlainLayer(TVevozAdView* Owner, TIELayerKind Kind = ielkShape) : TIELayer(Owner) {
    fKind = Kind;
    SetDefaults();
  }
  // Drawing does nothing in this kind, so what the tests observe comes from the rules of the base
  // class.
  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>&, int32_t, int32_t, bool, bool, bool, uint8_t, bool) override {}
  void CopyToBitmap(std::unique_ptr<TIEBitmap>&, int32_t, int32_t, bool, bool) override {}
  std::string GetDescription() const override { return "plain"; }
  int32_t Changes() const { return fModified ? 1 : 0; }
  void ClearModified() { fModified = false; }
};

TEST(Layer, FreshImageLayerHasTheDefaultsAndItsOwnIdentity) {
  // Two layers made with the same arguments, so that identifiers that differ cannot come from
  // different input.
  TIEImageLayer a(nullptr, 10, 20), b(nullptr, 10, 20);
  EXPECT_EQ(a.Kind(), ielkImage);
  EXPECT_EQ(a.Transparency(), 255);
  EXPECT_EQ(a.Opacity(), 1.0);
  EXPECT_EQ(a.BorderColor(), clNone);
  EXPECT_EQ(a.BorderWidth(), 1);
  EXPECT_EQ(a.ResampleFilter(), rfFastLinear);
  EXPECT_FALSE(a.UseResampleFilter());
  EXPECT_EQ(a.Magnify.Rate, 2.0);
  EXPECT_EQ(a.Magnify.Source, iemCanvas);
  EXPECT_EQ(a.RotateCenterX(), 0.5);
  EXPECT_EQ(a.Flip(), fdNone);
  EXPECT_TRUE(a.Visible() && a.VisibleBox() && a.Selectable() && a.AntiAlias());
  EXPECT_FALSE(a.SoftShadow->Enabled);
  EXPECT_EQ(a.SoftShadow->Radius, 3.0);
  EXPECT_EQ(a.SoftShadow->OffsetX(), 0);
  EXPECT_EQ(a.InnerGlow->Intensity, 0);
  EXPECT_EQ(a.InnerGlow->ShadowColor, (TRGB{255, 255, 255}));
  EXPECT_FALSE(IEIsEqualGUID(a.Guid(), b.Guid()));
  EXPECT_EQ(a.Width(), 10);  // shown at the bitmap's own size
  EXPECT_TRUE(a.IsOriginalSize());
  // Without a view there is no stack to be in: the index is -1 and the layer does not count as
  // selected.
  EXPECT_EQ(a.LayerIndex(), -1);
  EXPECT_FALSE(a.Selected());
}

TEST(Layer, AssignAcrossKindsCopiesGeometryAndCommonsOnly) {
  TIEImageLayer img(nullptr, 30, 40);
  // The box is made twice the size of the 30 x 40 bitmap, so a copied width of 60 can only be the
  // layer's and not the picture's.
  img.SetBounds(5, 6, 60, 80);
  img.SetOpacity(0.25);
  img.SetName("picture");
  img.SetRotate(30);
  TPlainLayer text(nullptr, ielkText);
  // A tag and an identifier are noted on the target beforehand, because Assign must leave both as
  // they were, along with the kind.
  text.SetTag(77);
  const TGUID guid = text.Guid();
  text.Assign(&img);
  EXPECT_EQ(text.PosX(), 5);
  EXPECT_EQ(text.Width(), 60);
  EXPECT_EQ(text.Height(), 80);
  EXPECT_EQ(text.Opacity(), 0.25);
  EXPECT_EQ(text.Name(), "picture");
  EXPECT_EQ(text.Rotate(), 30);
  EXPECT_EQ(text.Tag(), 77);
  EXPECT_TRUE(IEIsEqualGUID(text.Guid(), guid));
  EXPECT_EQ(text.Kind(), ielkText);
  EXPECT_TRUE(text.Modified());

  // Same kinds copy the picture as well.
  TIEImageLayer other(nullptr, 2, 2);
  img.Bitmap()->Fill(double(clRed));
  other.Assign(&img);
  EXPECT_EQ(other.Bitmap()->Width(), 30);
  // TRGB lists blue, green, red, so pure red reads 0, 0, 255.
  EXPECT_EQ(other.Bitmap()->GetPixels_ie24RGB(3, 3), (TRGB{0, 0, 255}));
}

TEST(Layer, UserDataIsReleasedByDefaultsAndAssignAndTravelsWithSwap) {
  const char data[] = "payload";
  TPlainLayer a(nullptr), b(nullptr);
  // sizeof counts the closing zero of the text too, so the block is 8 bytes long.
  a.SetUserData(data, sizeof data);
  // The block changes hands: b now holds it, and a has taken over the empty state of b.
  b.Swap(&a);
  EXPECT_EQ(a.UserDataLen(), 0);
  ASSERT_EQ(b.UserDataLen(), int32_t(sizeof data));
  EXPECT_EQ(std::memcmp(b.UserData(), data, sizeof data), 0);
  TPlainLayer c(nullptr);
  b.Assign(&c);  // not copied, and the old block does not linger
  EXPECT_EQ(b.UserDataLen(), 0);
  EXPECT_EQ(b.UserData(), nullptr);
  c.SetUserData(data, 3);
  c.SetDefaults();
  EXPECT_EQ(c.UserData(), nullptr);
}

TEST(Layer, SwapExchangesIdentityAndPicturesButNotModifiedOrKindMismatches) {
  TIEImageLayer a(nullptr, 4, 4), b(nullptr, 7, 3);
  a.SetName("a");
  b.SetName("b");
  const TGUID ga = a.Guid();
  a.SetModified(false);
  a.Swap(&b);
  EXPECT_EQ(a.Name(), "b");
  EXPECT_EQ(a.Bitmap()->Width(), 7);
  EXPECT_TRUE(IEIsEqualGUID(b.Guid(), ga));

  // Layers of different kinds are refused with an error. The name compared afterwards shows that
  // nothing had been exchanged before the refusal.
  TPlainLayer shape(nullptr);
  const std::string before = a.Name();
  EXPECT_EQ(RaisedMessage([&] { a.Swap(&shape); }), "Layers must be of same type");
  EXPECT_EQ(a.Name(), before);
}

TEST(Layer, NamesAndDescriptions) {
  TVevozAdView view;
  EXPECT_EQ(view.GetLayer(0)->GetDefaultName(true, true), "Background");
  // An image of a single pixel is described as blank; larger ones give their size in pixels.
  TIEImageLayer loose(nullptr, 1, 1);
  EXPECT_EQ(loose.GetDescription(), "Blank");
  TIEImageLayer pic(nullptr, 640, 480);
  EXPECT_EQ(pic.GetDescription(), "640 x 480 pixels");
  EXPECT_EQ(pic.KindStr(), "Image");
  pic.SetIsMask(true);
  EXPECT_EQ(pic.KindStr(), "Mask");
  TPlainLayer shape(nullptr);
  shape.SetIsMask(true);
  EXPECT_EQ(shape.KindStr(), "Mask (Shape)");
}

TEST(Layer, FeaturesOfTheImageKind) {
  TIEImageLayer pic(nullptr, 200, 100);
  EXPECT_TRUE(pic.SupportsFeature(ielfMoveRotationCenter));
  EXPECT_FALSE(pic.SupportsFeature(ielfFill));
  EXPECT_FALSE(pic.SupportsFeature(ielfAspectRatio));  // shown at its own size
  pic.SetWidthD(400);
  // 200 / 100 * 50 is 100, and 400 / 201 * 50 is about 99.5, which also rounds to 100, so the
  // small distortion does not count.
  pic.SetHeightD(201);  // 2 : 1 against 1.99 : 1 -> equal after scaling by 50 and rounding
  EXPECT_FALSE(pic.SupportsFeature(ielfAspectRatio));
  // 400 / 300 * 50 rounds to 67 against the bitmap's 100, so the proportions now differ and there
  // is something to restore.
  pic.SetHeightD(300);
  EXPECT_TRUE(pic.SupportsFeature(ielfAspectRatio));
  TPlainLayer shape(nullptr);
  EXPECT_TRUE(shape.SupportsFeature(ielfBorder));
  EXPECT_FALSE(shape.SupportsFeature(ielfMoveRotationCenter));
}

// ---- Geometry ----

TEST(LayerGeometry, FractionalMovesAreStoredButOnlyWholeMovesNotify) {
  TPlainLayer l(nullptr);
  l.SetPosXD(10);
  l.ClearModified();
  // 10.4 still truncates to the whole position 10, so the fraction is kept without marking the
  // layer; 11.0 changes the whole position and does mark it.
  l.SetPosXD(10.4);
  EXPECT_EQ(l.PosXD(), 10.4);
  EXPECT_FALSE(l.Modified());
  l.SetPosXD(11.0);
  EXPECT_TRUE(l.Modified());
}

// Sizes round halves to the even neighbour and never fall below 1: 2.5 gives 2, 3.5 gives 4, and
// -1.7 is raised to 1. Positions drop the fraction towards zero, so -1.7 gives -1.
TEST(LayerGeometry, IntegerSizesRoundAndPositionsTruncate) {
  struct Case {
    double value;
    int32_t size, pos;
  } cases[] = {{0.4, 1, 0}, {2.5, 2, 2}, {3.5, 4, 3}, {-0.5, 1, 0}, {-1.7, 1, -1}};
  for (const Case& c : cases) {
    TPlainLayer l(nullptr);
    l.SetWidthD(c.value);
    l.SetPosXD(c.value);
    EXPECT_EQ(l.Width(), c.size) << c.value;
    EXPECT_EQ(l.PosX(), c.pos) << c.value;
  }
}

// Whole turns are removed and a negative remainder is read as its positive equal: 725 less two
// turns is 5, and -400 leaves -40, which reads as 320.
TEST(LayerGeometry, RotationWrapsAndReadsWithinACircle) {
  struct Case {
    double set, stored, read;
  } cases[] = {{720, 0, 0}, {725, 5, 5}, {-400, -40, 320}, {360.5, 0.5, 0.5}};
  for (const Case& c : cases) {
    TPlainLayer l(nullptr);
    l.SetRotate(c.set);
    EXPECT_DOUBLE_EQ(l.Rotate(), c.read) << c.set;
  }
  TPlainLayer l(nullptr);
  l.SetRotate(270);
  l.ClearModified();
  l.SetRotate(270);  // the value it reads: nothing to do
  EXPECT_FALSE(l.Modified());
  l.SetRotate(-90);  // compared as given, not as read: stored and reported
  EXPECT_TRUE(l.Modified());
  EXPECT_DOUBLE_EQ(l.Rotate(), 270);
}

TEST(LayerGeometry, InteractiveTurnsAddToTheAngle) {
  TVevozAdView v;
  TIEBitmap pic(40, 20, ie24RGB);
  TIELayer* l = v.GetLayer(v.LayersAdd(&pic, 0, 0, true));
  l->SetRotate(350);
  // The unrotated size is recorded before the turn starts. It stays the picture's own 40 x 20
  // although the layer already stands at 350 degrees.
  l->IE_SaveUnrotatedSize();
  // The change is added to the present angle: 350 + 30 is 380, which wraps to 20.
  l->SetUIRotateChange(30, false);
  EXPECT_DOUBLE_EQ(l->Rotate(), 20);
  EXPECT_EQ(l->UnrotatedSize(), (TSize{40, 20}));
  TPlainLayer text(nullptr, ielkText);  // without a view the text turns
  text.SetUIRotateChange(5, false);
  EXPECT_DOUBLE_EQ(text.Rotate(), 5);
}

TEST(LayerGeometry, AlignmentPositionsNeedAnOwner) {
  TPlainLayer l(nullptr);
  // A position other than 0 is set first, so the 0 read afterwards is the result of the alignment
  // call and not a leftover.
  l.SetPosXD(33);
  l.SetPosX(IELayerPosCenter);
  EXPECT_EQ(l.PosX(), 0);

  TVevozAdView view;
  view.GetIEBitmap()->Allocate(100, 60, ie24RGB);
  TIEImageLayer* layer = static_cast<TIEImageLayer*>(view.GetLayer(view.LayersAdd(ielkImage, 0, 0, 20, 10)));
  // Centring gives (100 - 20) / 2 = 40 and aligning to the end gives 60 - 10 = 50. Both need the
  // size of the view's image, which is why a layer without an owner cannot use them.
  layer->SetPosX(IELayerPosCenter);
  layer->SetPosY(IELayerPosAlignEnd);
  EXPECT_EQ(layer->PosX(), 40);
  EXPECT_EQ(layer->PosY(), 50);
  layer->SetPosX(IELayerPosAlignEnd + 1);  // above the constants: nothing changes
  EXPECT_EQ(layer->PosX(), 40);
}

TEST(LayerGeometry, PointBasesConvertThroughTheReferenceBox) {
  TPlainLayer l(nullptr);
  double x = 30, y = 60;
  // The reference box starts at 10, 20 and measures 40 x 80; the range counts thousandths of it.
  // (30 - 10) / 40 and (60 - 20) / 80 are both one half, hence 500, and the way back must restore
  // 30 and 60.
  l.ConvertPointBase(x, y, 10, 20, 40, 80, iepbBitmap, iepbRange);
  EXPECT_DOUBLE_EQ(x, 500);
  EXPECT_DOUBLE_EQ(y, 500);
  l.ConvertPointBase(x, y, 10, 20, 40, 80, iepbRange, iepbBitmap);
  EXPECT_DOUBLE_EQ(x, 30);
  EXPECT_DOUBLE_EQ(y, 60);
  // The conversion from the range to the client area raises an error for this layer, which has no
  // view.
  EXPECT_EQ(RaisedMessage([&] { l.ConvertPointBase(x, y, 0, 0, 1, 1, iepbRange, iepbClientArea); }),
            "Base Conversion Error");
}

// ---- Image layer ----

TEST(Layer, PdfPlacementFitsTheLayersOnThePage) {
  TVevozAdView v;
  v.GetIEBitmap()->Allocate(1100, 550, ie24RGB);
  TIELayer* l = v.GetLayer(0);
  TIOParams* p = v.IO()->Params();
  struct Case {
    int32_t paperW, paperH, margin;
    double scale;
  } cases[] = {{0, 0, 0, 720.0 / 1100}, {0, 0, 20, 720.0 / 1100}, {595, 842, 0, 595.0 / 1100},
               {842, 100, 10, 80.0 / 550}};
  // With no paper size the longer side is fitted to 720, and a margin does not change that.
  // Otherwise the tighter direction wins: 595 / 1100 is less than 842 / 550. In the last case the
  // margin is taken off both sides, so 100 - 20 leaves 80 for the height of 550.
  for (const Case& c : cases) {
    p->SetPDF_PaperWidth(c.paperW);
    p->SetPDF_PaperHeight(c.paperH);
    p->SetPDF_PageMargin(c.margin);
    double scale = 0;
    // The outputs start at values the call should not return, so one left unwritten shows up.
    int32_t margin = -1, ox = -1, oy = -1;
    l->GetPDFPlacement(scale, margin, ox, oy);
    EXPECT_NEAR(scale, c.scale, 1e-12) << c.paperW << "x" << c.paperH;
    EXPECT_EQ(margin, c.margin);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
  }
  // A layer without a view has no page settings to consult and gets a scale of 1 with no margin or
  // offsets.
  TPlainLayer loose(nullptr);
  double scale = 0;
  int32_t margin = -1, ox = -1, oy = -1;
  loose.GetPDFPlacement(scale, margin, ox, oy);
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(margin + ox + oy, 0);
}

TEST(ImageLayer, ClearMakesAFilledBitmapAndMovesAOnePixelLayer) {
  TIEImageLayer l(nullptr, 10, 10);
  l.SetBounds(5, 5, 30, 30);
  // A size of 0 x 0 still gives a bitmap of one pixel. The layer moves from 5, 5 to 1, 1 and its
  // 30 x 30 box shrinks to the bitmap's size.
  l.Clear(clRed, 0, 0);
  EXPECT_EQ(l.Bitmap()->Width(), 1);
  EXPECT_EQ(l.Bitmap()->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(l.PosXD(), 1);
  EXPECT_EQ(l.PosYD(), 1);
  EXPECT_TRUE(l.IsOriginalSize());
}

TEST(ImageLayer, CropAlphaKeepsTheVisiblePartInPlace) {
  TIEImageLayer l(nullptr, 20, 10);
  l.Bitmap()->AlphaChannel()->Fill(0);
  // FillRect includes both corners, so the visible part is 4 x 4 pixels.
  l.Bitmap()->AlphaChannel()->FillRect(4, 2, 7, 5, 255);  // visible: columns 4..7, rows 2..5
  l.SetBounds(100, 50, 40, 30);                          // shown twice as wide, three times as tall
  // The cut is carried over at the scale shown, 2 across and 3 down: the left edge moves by 4 * 2
  // to 108 and the top by 2 * 3 to 56, and the 4 x 4 pixels left cover 8 x 12. The visible part
  // thus stays where it was on the view.
  ASSERT_TRUE(l.CropAlpha());
  EXPECT_EQ(l.Bitmap()->Width(), 4);
  EXPECT_EQ(l.Bitmap()->Height(), 4);
  EXPECT_DOUBLE_EQ(l.PosXD(), 108);
  EXPECT_DOUBLE_EQ(l.PosYD(), 56);
  EXPECT_DOUBLE_EQ(l.WidthD(), 8);
  EXPECT_DOUBLE_EQ(l.HeightD(), 12);

  // With nothing visible there is no box to crop to: the call returns false and leaves the bitmap
  // at its size.
  TIEImageLayer clear(nullptr, 5, 5);
  clear.Bitmap()->AlphaChannel()->Fill(0);
  EXPECT_FALSE(clear.CropAlpha());
  EXPECT_EQ(clear.Bitmap()->Width(), 5);
}

TEST(ImageLayer, RenderingForMeasuringLeavesTheDestinationAlone) {
  TIEImageLayer l(nullptr, 8, 8);
  auto dest = std::make_unique<TIEBitmap>(3, 3, ie24RGB);
  // The plain pointer is kept to tell whether the renderer put another bitmap in place of the
  // caller's; ownership stays with dest.
  TIEBitmap* kept = dest.get();
  for (uint8_t purpose : {uint8_t(2), uint8_t(3)}) {
    l.RenderLayerBitmap(dest, 0, 0, false, true, false, purpose, false);
    EXPECT_EQ(dest.get(), kept);
    EXPECT_EQ(dest->Width(), 3);
  }
  // Purpose 1 does render, and the destination takes the requested 16 x 4 whatever size it had
  // before.
  l.RenderLayerBitmap(dest, 16, 4, false, false, false, 1, false);
  EXPECT_EQ(dest->Width(), 16);
  EXPECT_EQ(dest->Height(), 4);
}

TEST(ImageLayer, BorderIsDrawnInsideTheRenderedBox) {
  TIEImageLayer l(nullptr, 6, 5);
  l.Bitmap()->Fill(double(clWhite));
  l.SetBorderColor(clBlack);
  l.SetBorderWidth(1);
  // An empty pointer is allowed as the destination: the renderer makes the bitmap. The sizes of 0
  // passed to it mean the layer's own 6 x 5.
  std::unique_ptr<TIEBitmap> dest;
  l.RenderLayerBitmap(dest, 0, 0, false, false, false, 1, false);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // The border covers the outermost ring of pixels of the 6 x 5 box, so the result does not
      // grow by the border's width.
      const bool edge = x == 0 || y == 0 || x == 5 || y == 4;
      EXPECT_EQ(dest->GetPixels_ie24RGB(x, y), edge ? (TRGB{0, 0, 0}) : (TRGB{255, 255, 255})) << x << "," << y;
    }
}

TEST(LayerTargets, AFittingBitmapIsKeptAndRefilledAnyOtherReplaced) {
  struct Case {
    const char* what;
    int32_t w, h;
    TIEPixelFormat format;
    bool transparent;
    bool kept;
  } cases[] = {
      {"rgb that fits", 8, 6, ie24RGB, false, true},   {"rgb of another size", 9, 6, ie24RGB, false, false},
      {"rgba as rgb", 8, 6, ie32RGB, false, false},    {"rgba that fits", 8, 6, ie32RGB, true, true},
      {"rgb as rgba", 8, 6, ie24RGB, true, false},     {"rgba of another size", 8, 7, ie32RGB, true, false},
  };
  for (const Case& c : cases) {
    auto bmp = std::make_unique<TIEBitmap>();
    bmp->Allocate(c.w, c.h, c.format);
    // Starts from zeros, so a bitmap that is kept but not refilled would fail the pixel checks
    // below.
    bmp->Fill(0.0);
    const TIEBitmap* before = bmp.get();
    if (c.transparent) TIELayer::EnsureTransparentRGBABitmap(bmp, 8, 6);
    else TIELayer::EnsureFilledRGBBitmap(bmp, 8, 6, TColor(0x0080FF));
    ASSERT_TRUE(bmp) << c.what;
    EXPECT_EQ(bmp.get() == before, c.kept) << c.what;
    EXPECT_EQ(bmp->Width(), 8) << c.what;
    EXPECT_EQ(bmp->Height(), 6) << c.what;
    EXPECT_EQ(bmp->PixelFormat(), c.transparent ? ie32RGB : ie24RGB) << c.what;
    if (c.transparent) {
      // Column 7 of row 5 is the last pixel of an 8 x 6 bitmap, so the fill has to reach the far
      // corner. Transparent here means white with an alpha of 0.
      EXPECT_EQ(static_cast<const TRGBA*>(bmp->GetScanLine(5))[7], (TRGBA{255, 255, 255, 0})) << c.what;
    } else {
      // A TColor holds red in its lowest byte: 0x0080FF is red 255, green 128, blue 0, and TRGB
      // lists them from blue to red.
      EXPECT_EQ(static_cast<const TRGB*>(bmp->GetScanLine(5))[7], (TRGB{0, 128, 255})) << c.what;
      EXPECT_FALSE(bmp->HasAlphaChannel()) << c.what;
    }
  }
  // An empty pointer counts as a bitmap that does not fit, so a new one is made.
  std::unique_ptr<TIEBitmap> none;
  TIELayer::EnsureFilledRGBBitmap(none, 3, 2, clWhite);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->PixelFormat(), ie24RGB);
}

}  // namespace
