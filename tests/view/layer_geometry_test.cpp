// The layer geometry tools: aligning layers on the background and on each other, baking a layer's
// display size, rotation and border into its pixels, trimming transparent borders, fitting the
// background to the other layers and copying the working image into an alpha channel; and the
// merges, tools and mouse paths that reach them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "layers/polyline_layer.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A white background of W x H in a shown view at 100 %, undo entries by code.
std::unique_ptr<TVevozAdView> WhiteBackground(int32_t W = 200, int32_t H = 100,
                                              TIELayerOptions Options = {loAllowMultiSelect,
                                                                         loAutoUndoChangesByCode}) {
  IEResetInputState();
  auto v = viewtest::ShownView(500, 400);
  v->IEBitmap()->Allocate(W, H, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  // A caller's Options replace the default set as a whole. Tests that pass their own set without
  // loAutoUndoChangesByCode get no undo entries for changes by code.
  v->SetLayerOptions(Options);
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(20);
  v->Update();
  return v;
}

// An image layer of W x H in Colour at (X, Y).
int32_t AddImage(TVevozAdView& v, int32_t X, int32_t Y, int32_t W, int32_t H, TColor Colour = clRed) {
  // The bitmap is released to the view along with false as the last argument; callers reach it
  // afterwards through the returned layer index.
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  b->Fill(double(Colour));
  return v.LayersAdd(b.release(), X, Y, false);
}

TEST(LayersAlign, LinesLayersUpOnTheBackgroundAndOnEachOther) {
  // Three selected layers: x 50, 20, 80 (widths 10, 30, 20), y 10, 40, 25 (heights 20, 10, 30).
  struct Case {
    TIEAlignLayers a;
    // The background is a square with this side. 200 leaves room around the layers, while 1 makes
    // the align-to modes fall back on the layers' own edges.
    int32_t bgSize;
    // Positions expected for layers 1 to 3. Right edges: the furthest is 80 + 20 = 100, so x
    // becomes 90, 70, 80. Horizontal centres: the first layer's centre line is 10 + 20 / 2 = 20,
    // so y becomes 10, 20 - 5 = 15 and 20 - 15 = 5.
    int32_t x[3], y[3];
  } cases[] = {
      {ilaAlignLeftEdges, 200, {20, 20, 20}, {10, 40, 25}},
      {ilaAlignRightEdges, 200, {90, 70, 80}, {10, 40, 25}},
      {ilaAlignTopEdges, 200, {50, 20, 80}, {10, 10, 10}},
      {ilaAlignBottomEdges, 200, {50, 20, 80}, {35, 45, 25}},
      {ilaAlignHorizontalCenters, 200, {50, 20, 80}, {10, 15, 5}},   // on the first layer's centre line
      {ilaAlignVerticalCenters, 200, {50, 40, 45}, {10, 40, 25}},
      {ilaAlignToLeft, 200, {0, 0, 0}, {10, 40, 25}},
      {ilaAlignToRight, 200, {190, 170, 180}, {10, 40, 25}},
      {ilaAlignToBottom, 200, {50, 20, 80}, {180, 190, 170}},
      {ilaAlignToVerticalCenter, 200, {95, 85, 90}, {10, 40, 25}},
      {ilaAlignToHorizontalCenter, 200, {50, 20, 80}, {90, 95, 85}},
      {ilaAlignToLeft, 1, {20, 20, 20}, {10, 40, 25}},  // a 1 x 1 background is no reference
  };
  for (const Case& c : cases) {
    auto v = WhiteBackground(c.bgSize, c.bgSize);
    const int32_t xs[3] = {50, 20, 80}, ys[3] = {10, 40, 25}, ws[3] = {10, 30, 20}, hs[3] = {20, 10, 30};
    for (int k = 0; k < 3; ++k) v->LayersAdd(ielkShape, xs[k], ys[k], ws[k], hs[k]);
    for (int k = 1; k <= 3; ++k) v->GetLayer(k)->SetSelected(true);
    // -2 stands for the selected layers in place of an index. The background is not selected here
    // and must stay at 0.
    v->LayersAlign(c.a, -2);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(v->GetLayer(k + 1)->PosX(), c.x[k]) << c.a << " " << c.bgSize << " layer " << k + 1;
      EXPECT_EQ(v->GetLayer(k + 1)->PosY(), c.y[k]) << c.a << " " << c.bgSize << " layer " << k + 1;
    }
    EXPECT_EQ(v->GetLayer(0)->PosX(), 0);
  }
}

TEST(LayersAlign, MatchingSizesAndItsUndoEntry) {
  auto v = WhiteBackground();
  const int32_t a = v->LayersAdd(ielkShape, 10, 10, 30, 20);
  const int32_t b = v->LayersAdd(ielkShape, 50, 10, 60, 15);
  // Clears the selection first, so that exactly one layer is selected for the first call.
  v->LayersDeselectAll(false);
  v->GetLayer(a)->SetSelected(true);
  int32_t undo = v->Proc()->UndoCount();
  v->LayersAlign(ilaMatchWidth, -2);  // one layer: unchanged, yet undoable
  EXPECT_EQ(v->GetLayer(a)->Width(), 30);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  // Caption 0 belongs to the newest undo entry.
  EXPECT_EQ(v->Proc()->GetUndoCaptions(0), "Resize Layers");
  v->GetLayer(b)->SetSelected(true);
  // The largest size wins: widths 30 and 60 both become 60.
  v->LayersAlign(ilaMatchWidth, -2);
  // -3 addresses all layers, yet the result is 20, the larger of the two shapes' heights, so the
  // background's 100 does not take part.
  v->LayersAlign(ilaMatchHeight, -3);
  for (int32_t i : {a, b}) {
    EXPECT_EQ(v->GetLayer(i)->Width(), 60);
    EXPECT_EQ(v->GetLayer(i)->Height(), 20);
  }
  undo = v->Proc()->UndoCount();
  v->LayersAlign(ilaAlignLeftEdges, a);  // one layer cannot align to itself
  EXPECT_EQ(v->GetLayer(a)->PosX(), 10);
  EXPECT_EQ(v->Proc()->GetUndoCaptions(0), "Move Layers");
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
}

TEST(LayersFix, ARotationIsResampledThenTurnedIntoThePixels) {
  auto v = WhiteBackground(300, 300);
  const int32_t i = AddImage(*v, 40, 90, 100, 50);
  TIELayer* l = v->GetLayer(i);
  // The 100 x 50 bitmap is shown at twice its size. The display size goes into the pixels before
  // the turn, giving 200 x 100 and then 100 x 200.
  l->SetWidth(200);
  l->SetHeight(100);
  l->SetRotate(90);
  v->LayersFixRotations(i);
  // Fetched only after the fix, so the checks read the layer's resulting bitmap.
  TIEBitmap* b = l->GetBitmap();
  EXPECT_EQ(l->Rotate(), 0);
  EXPECT_TRUE(l->IsOriginalSize());
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(b->Height(), 200);
  EXPECT_EQ(l->Width(), 100);
  // The corners of 200 x 100 turned about (100, 50): the box starts at (+50, -50).
  EXPECT_EQ(l->PosX(), 40 + 50);
  EXPECT_EQ(l->PosY(), 90 - 50);
  EXPECT_EQ(b->GetPixels(50, 100).r, 255);
  EXPECT_EQ(b->GetAlpha(50, 100), 255);
}

TEST(LayersFix, TheBackgroundIsNeverCroppedOtherLayersAre) {
  // The same picture with transparent margins as layer 0 and as layer 1, both turned.
  auto v = WhiteBackground(100, 100);
  const int32_t top = AddImage(*v, 0, 0, 100, 100);
  for (int32_t i : {0, top}) {
    TIEBitmap* b = v->GetLayer(i)->GetBitmap();
    b->Fill(double(clRed));
    // The order matters: everything is made transparent first, then the middle 50 x 50 pixels
    // opaque again, leaving a margin of 25 on each side.
    b->AlphaFill(0);
    b->AlphaFillRect(25, 25, 74, 74, 255);
    v->GetLayer(i)->SetRotate(90);
  }
  v->LayersFixRotations(-3);
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->Width(), 100);
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->Height(), 100);
  EXPECT_EQ(v->GetLayer(top)->GetBitmap()->Width(), 50);
  EXPECT_EQ(v->GetLayer(top)->GetBitmap()->Height(), 50);
  // Cropping moves the layer by the margin it removed, so the visible picture stays where it was.
  EXPECT_EQ(v->GetLayer(top)->PosX(), 25);
  EXPECT_EQ(v->GetLayer(top)->PosY(), 25);
}

TEST(LayersFix, TheBorderGoesIntoThePixelsAndPolylinesTurnTheirPoints) {
  auto v = WhiteBackground(300, 300);
  const int32_t img = AddImage(*v, 50, 50, 40, 40, clWhite);
  v->GetLayer(img)->SetBorderColor(clBlue);
  // The turn of 180 degrees keeps the square's size, so the border can be looked for at its usual
  // place, the outer 4 pixels.
  v->GetLayer(img)->SetBorderWidth(4);
  v->GetLayer(img)->SetRotate(180);
  const int32_t poly = v->LayersAdd(ielkPolyline, 0, 0, 0, 0);
  static_cast<TIEPolylineLayer*>(v->GetLayer(poly))->SetPoints({Point(10, 10), Point(60, 10), Point(60, 30)}, false,
                                                               iepbBitmap);
  v->GetLayer(poly)->SetRotate(90);
  const int32_t shape = v->LayersAdd(ielkShape, 10, 10, 30, 30);
  v->GetLayer(shape)->SetRotate(45);
  v->PaintInvalid();  // a polyline turns the points it was drawn with
  v->LayersFixRotations(-3);
  TIEBitmap* b = v->GetLayer(img)->GetBitmap();
  // The width must drop to 0 once the border is in the pixels, or it would be drawn a second time
  // around them.
  EXPECT_EQ(v->GetLayer(img)->BorderWidth(), 0);
  EXPECT_EQ(b->GetPixels(1, 20).b, 255);
  // White has full blue too, so it is the missing red that proves the border colour at (1, 20).
  EXPECT_EQ(b->GetPixels(1, 20).r, 0);
  EXPECT_EQ(b->GetPixels(20, 20).r, 255);
  EXPECT_EQ(v->GetLayer(poly)->Rotate(), 0);
  EXPECT_EQ(v->GetLayer(shape)->Rotate(), 45);  // other kinds keep their turn
}

TEST(LayersFix, SizesAndBordersGoIntoTheBitmap) {
  auto v = WhiteBackground();
  const int32_t a = AddImage(*v, 10, 20, 50, 20);
  v->GetLayer(a)->SetWidth(100);
  v->GetLayer(a)->SetHeight(40);
  v->LayersFixSizes(a);
  EXPECT_TRUE(v->GetLayer(a)->IsOriginalSize());
  EXPECT_EQ(v->GetLayer(a)->GetBitmap()->Width(), 100);
  EXPECT_EQ(v->GetLayer(a)->GetBitmap()->Height(), 40);

  const int32_t t = AddImage(*v, 30, 40, 60, 50);
  TIEBitmap* b = v->GetLayer(t)->GetBitmap();
  b->AlphaFill(0);
  // The opaque part spans 10 to 29 and 5 to 44, both ends included, which is the 20 x 40 expected
  // after trimming.
  b->AlphaFillRect(10, 5, 29, 44, 255);
  v->LayersFixBorders(t);
  // Reads through the pointer taken before the call: the trim works on the layer's own bitmap
  // object and does not replace it.
  EXPECT_EQ(b->Width(), 20);
  EXPECT_EQ(b->Height(), 40);
  EXPECT_EQ(v->GetLayer(t)->PosX(), 30);  // the layer stays where it was
  EXPECT_EQ(v->GetLayer(t)->PosY(), 40);
}

TEST(LayersCropBackground, EnlargesOrReducesOnlyAsAllowed) {
  struct Case {
    bool reduce, enlarge;
    int32_t lx;  // the first layer's x; the layers span x lx .. 150, y 20 .. 70
    // Expected background size and horizontal move of the other layers. With lx = -20 and both
    // flags set, the span -20 to 150 gives width 170, 20 to 70 gives height 50, and the layers
    // move right by 20.
    int32_t w, h, shift;
  } cases[] = {
      {false, true, 30, 200, 100, 0},    // all inside: nothing to enlarge
      {true, false, 30, 120, 50, -30},   // cut to the layers
      {true, true, -20, 170, 50, 20},    // grows left, shrinks elsewhere
      {false, true, -20, 220, 100, 20},  // grows left only
      {false, false, -20, 200, 100, 0},  // nothing allowed: nothing done
  };
  for (const Case& c : cases) {
    auto v = WhiteBackground();
    const int32_t a = v->LayersAdd(ielkShape, c.lx, 20, 40, 30);
    const int32_t b = v->LayersAdd(ielkShape, 110, 40, 40, 30);
    v->LayersCropBackground(false, 255, c.reduce, c.enlarge);
    TIELayer* bg = v->GetLayer(0);
    EXPECT_EQ(bg->GetBitmap()->Width(), c.w) << c.reduce << c.enlarge << " " << c.lx;
    EXPECT_EQ(bg->GetBitmap()->Height(), c.h) << c.reduce << c.enlarge << " " << c.lx;
    // The background itself stays at 0. The other layers move instead, so they keep their place
    // over its picture: with a shift of -30 the second one goes from 110 to 80.
    EXPECT_EQ(bg->PosX(), 0);
    EXPECT_EQ(v->GetLayer(b)->PosX(), 110 + c.shift) << c.reduce << c.enlarge << " " << c.lx;
    EXPECT_EQ(v->GetLayer(a)->PosX(), c.lx + c.shift);
  }
}

TEST(LayersCopyToAlpha, TheWorkingImageBecomesAnotherLayersAlpha) {
  auto v = WhiteBackground(200, 100);
  v->IEBitmap()->FillRect(0, 0, 9, 9, double(clBlack));
  // 20 pixels wider and 50 lower than the 200 x 100 source, to show what happens where the sizes
  // differ.
  const int32_t dest = AddImage(*v, 0, 0, 220, 50);
  v->SetLayersCurrent(0);
  v->LayersCopyToAlpha(dest);
  TIEBitmap* a = v->GetLayer(dest)->GetBitmap()->AlphaChannelOpt();
  ASSERT_NE(a, nullptr);
  // The alpha takes the size of the destination, not that of the source.
  EXPECT_EQ(a->Width(), 220);
  EXPECT_EQ(a->Height(), 50);
  EXPECT_EQ(v->GetLayer(dest)->GetBitmap()->GetAlpha(5, 5), 0);      // black
  EXPECT_EQ(v->GetLayer(dest)->GetBitmap()->GetAlpha(50, 20), 255);  // white
  EXPECT_EQ(v->GetLayer(dest)->GetBitmap()->GetAlpha(210, 20), 0);   // beyond the source

  // The source is the current layer, so making a text layer current must raise, although the
  // destination is still an image.
  v->SetLayersCurrent(v->LayersAdd(ielkText, 10, 10, 50, 20));
  try {
    v->LayersCopyToAlpha(dest);
    ADD_FAILURE() << "did not raise";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Method only supported for image layers");
  }
}

// The paths that bake rotations on their way: merges, turning all layers, leaving the rotate mode.
TEST(LayersFix, MergesAndToolsBakeRotations) {
  struct Case {
    const char* name;
    // Both functions get the index of the turned layer. After a merge that index no longer exists,
    // so the merge check ignores it.
    std::function<void(TVevozAdView&, int32_t)> run;
    std::function<void(TVevozAdView&, int32_t)> check;
  };
  // The turned 40 x 20 layer at (60, 30) shows upright in the merged picture: x 70 .. 89, y 20 .. 59.
  auto merged = [](TVevozAdView& v, int32_t) {
    ASSERT_EQ(v.LayersCount(), 1);
    TIEBitmap* b = v.GetLayer(0)->GetBitmap();
    // TRGB lists blue first, so this is red. (75, 55) lies below the unturned box, which ends at y
    // 49, so it is red only if the turn was applied. (65, 35) and (95, 35) lie inside the unturned
    // box and must have become white.
    EXPECT_EQ(b->GetPixels(75, 55), (TRGB{0, 0, 255}));
    EXPECT_EQ(b->GetPixels(65, 35), (TRGB{255, 255, 255}));
    EXPECT_EQ(b->GetPixels(95, 35), (TRGB{255, 255, 255}));
  };
  const Case cases[] = {
      {"merge two", [](TVevozAdView& v, int32_t i) { v.LayersMerge(0, i, true); }, merged},
      {"merge list", [](TVevozAdView& v, int32_t i) { v.LayersMerge(std::vector<int32_t>{0, i}); }, merged},
      {"rotate all", [](TVevozAdView& v, int32_t) { v.LayersRotateAll(0, false, true); },
       [](TVevozAdView& v, int32_t i) {
         EXPECT_EQ(v.GetLayer(i)->Rotate(), 0);
         EXPECT_EQ(v.GetLayer(i)->GetBitmap()->Width(), 20);
       }},
      {"leave rotating",
       [](TVevozAdView& v, int32_t) {
         // Enters the rotate mode and leaves it again; with loAutoFixRotation set, the second call
         // is what bakes the turn.
         v.SetMouseInteractLayers({mlMoveLayers, mlRotateLayers});
         v.SetMouseInteractLayers({mlMoveLayers});
       },
       [](TVevozAdView& v, int32_t i) { EXPECT_EQ(v.GetLayer(i)->Rotate(), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = WhiteBackground(200, 100, {loAllowMultiSelect, loAutoFixRotation});
    const int32_t i = AddImage(*v, 60, 30, 40, 20);
    v->GetLayer(i)->SetRotate(90);
    v->GetLayer(i)->SetSelected(true);
    c.run(*v, i);
    c.check(*v, i);
  }
}

TEST(LayersFix, LeavingTheRotateModeWithFixBordersTrims) {
  auto v = WhiteBackground(200, 100, {loAllowMultiSelect, loAutoFixBorders});
  const int32_t i = AddImage(*v, 60, 30, 40, 20);
  TIEBitmap* b = v->GetLayer(i)->GetBitmap();
  b->AlphaFill(0);
  // Columns and rows 5 to 14 stay opaque, hence the 10 x 10 expected after the trim.
  b->AlphaFillRect(5, 5, 14, 14, 255);
  v->GetLayer(i)->SetSelected(true);
  v->SetMouseInteractLayers({mlMoveLayers, mlRotateLayers});
  // mlRotateLayers is in both sets, so here the trim comes with adding mlResizeLayers to the
  // modes.
  v->SetMouseInteractLayers({mlMoveLayers, mlRotateLayers, mlResizeLayers});
  EXPECT_EQ(b->Width(), 10);
  EXPECT_EQ(b->Height(), 10);
}

}  // namespace

namespace {

TEST(LayersFix, APressOnAResizeGripBakesTheTurnsFirst) {
  auto v = WhiteBackground(300, 200, {loAllowMultiSelect, loAutoFixRotation});
  const int32_t i = AddImage(*v, 100, 50, 60, 40);
  const int32_t other = AddImage(*v, 10, 10, 20, 20);
  // The turned layer is not the one whose grip is pressed, which shows that the press bakes other
  // layers as well.
  v->GetLayer(other)->SetRotate(90);
  v->SetLayersCurrent(i);
  v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
  v->PaintInvalid();
  // The array has no entry for ieNone, so a grip's rectangle sits at its enum value less one.
  const TRect g = v->GetLayerGripRects(i)[size_t(ieBottomRight) - 1];
  const int32_t x = (g.Left + g.Right) / 2, y = (g.Top + g.Bottom) / 2;
  // Press and release happen at the same point, the middle of the grip, so no resize by dragging
  // is involved and the bake comes from the click alone.
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, x, y);
  v->DoMouseUp(mbLeft, TShiftState{}, x, y);
  EXPECT_EQ(v->GetLayer(other)->Rotate(), 0);
  EXPECT_EQ(v->GetLayer(other)->GetBitmap()->Width(), 20);
}

}  // namespace
