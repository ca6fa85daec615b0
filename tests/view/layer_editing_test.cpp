// Layer editing by code and its settings: snapping positions, moving and aligning the layers as
// a block, sizing, turning text layers by mode, the box of an aspect-locked shape on a turn, when
// layers are shown for editing and drawn fast.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bitmap/bitmap.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/input_state.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A 200 x 100 background in a shown view.
std::unique_ptr<TVevozAdView> Background() {
  IEResetInputState();
  auto v = viewtest::ShownView(300, 200);
  v->IEBitmap()->Allocate(200, 100, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  return v;
}

TEST(LayerEditing, SnapPositionsOnTheGridFromTheBackgroundsBorder) {
  struct Case {
    bool snap;
    int32_t dist, border;
    double pos;
    // The nearest multiple of the step, counted from the border's inner edge: 14.6 gives 10 at
    // step 10 and 12 at step 6, and 15 goes up to 20. With a border of 3 the grid runs 3, 13, 23,
    // so the result is 13. Without snapping the position is just rounded to 15.
    int32_t expected;
  } cases[] = {
      {false, 10, 0, 14.6, 15}, {true, 10, 0, 14.6, 10}, {true, 10, 0, 15, 20},  {true, 10, 0, -14.6, -10},
      {true, 5, 0, 14.6, 15},   {true, 6, 0, 14.6, 12},  {true, 10, 3, 14.6, 13},
  };
  for (const Case& c : cases) {
    auto v = Background();
    v->SetLayerOptions(c.snap ? TIELayerOptions{loSnapToPos} : TIELayerOptions{});
    v->SetLayersSnapDist(c.dist);
    if (c.border) {
      v->GetLayer(0)->SetBorderColor(clRed);
      v->GetLayer(0)->SetBorderWidth(c.border);
    }
    EXPECT_EQ(v->LayerSnapPos(c.pos), c.expected) << c.snap << " " << c.dist << " " << c.border << " " << c.pos;
  }
}

TEST(LayerEditing, RepositionMovesSizesAndCentresTheSelectedBlock) {
  auto v = Background();
  const int32_t a = v->LayersAdd(ielkShape, 10, 10, 20, 20);
  const int32_t b = v->LayersAdd(ielkShape, 50, 30, 30, 10);
  const int32_t locked = v->LayersAdd(ielkShape, 0, 0, 10, 10);
  // Selected but locked, to show that the lock wins: the layer neither moves nor raises an event,
  // which is why two events are expected and not three.
  v->GetLayer(locked)->SetLocked(true);
  for (int32_t i : {a, b, locked}) v->GetLayer(i)->SetSelected(true);
  int events = 0;
  v->OnLayerMoveSize = [&](TObject*, TIELayer*, TIELayerEvent e, double& x, double&, double&, double&) {
    ++events;
    if (e == ielMoving) x += 0;  // seen, left as it is
  };
  v->LayersRepositionAll(5, -3, true, false, false);
  EXPECT_EQ(v->GetLayer(a)->PosX(), 15);
  EXPECT_EQ(v->GetLayer(b)->PosY(), 27);
  EXPECT_EQ(v->GetLayer(locked)->PosX(), 0);
  EXPECT_EQ(events, 2);
  // With the sizing flag the first two numbers are added to width and height: a goes from 20 to
  // -5, held at 1, and from 20 to 24; b goes from 30 to 5.
  v->LayersRepositionAll(-25, 4, true, true, false);  // sizing never goes below 1
  EXPECT_EQ(v->GetLayer(a)->Width(), 1);
  EXPECT_EQ(v->GetLayer(a)->Height(), 24);
  EXPECT_EQ(v->GetLayer(b)->Width(), 5);
  v->LayersRepositionAll(IELayerPosCenter, 0, true, true, false);  // codes mean nothing when sizing
  EXPECT_EQ(v->GetLayer(b)->Width(), 5);
  // The block a (15..16) - b (55..60) is 45 wide: centred on the 200-wide background at 77.
  v->GetLayer(locked)->SetSelected(false);
  // Both layers shift alike: (200 - 45) / 2 is cut to 77, a shift of 62, so b goes from 55 to 117.
  // Downwards the block reaches from 7 to 41, so a shift of 59 brings b's lower edge to 100.
  v->LayersRepositionAll(IELayerPosCenter, IELayerPosAlignEnd, true, false, true);
  EXPECT_EQ(v->GetLayer(a)->PosX(), 77);
  EXPECT_EQ(v->GetLayer(b)->PosX(), 117);
  EXPECT_EQ(v->GetLayer(b)->PosY() + v->GetLayer(b)->Height(), 100);
  EXPECT_EQ(v->GetLayer(a)->PosY() - v->GetLayer(b)->PosY(), 7 - 27);  // the block keeps its shape
  // Without MaintainRelativePos each layer aligns by itself.
  v->LayersRepositionAll(IELayerPosAlignStart, 0, true, false, false);
  EXPECT_EQ(v->GetLayer(a)->PosX(), 0);
  EXPECT_EQ(v->GetLayer(b)->PosX(), 0);
}

TEST(LayerEditing, SizeAllKeepsCentresOrScalesPositions) {
  auto v = Background();
  TIELayer* l = v->GetLayer(v->LayersAdd(ielkShape, 40, 20, 20, 10));
  v->LayersSizeAll(2, 3, false, false, false);
  EXPECT_EQ(l->Width(), 40);
  EXPECT_EQ(l->Height(), 30);
  EXPECT_EQ(l->PosX(), 30);  // the centre stays at 50
  EXPECT_EQ(l->PosY(), 10);
  // The last flag scales positions instead of keeping the centre: x goes from 30 to 15, where a
  // kept centre would give 40. A factor of 0 still leaves a height of 1.
  v->LayersSizeAll(0.5, 0, false, false, true);
  EXPECT_EQ(l->Width(), 20);
  EXPECT_EQ(l->Height(), 1);
  EXPECT_EQ(l->PosX(), 15);
}

TEST(LayerEditing, TextLayersTurnTheirBorderTheirTextOrBoth) {
  struct Case {
    TIERotateMode mode;
    double border, text;
  } cases[] = {{iermShapeOnly, 30, 0}, {iermTextOnly, 0, 30}, {iermBoth, 30, 30}};
  for (const Case& c : cases) {
    auto v = Background();
    auto* t = static_cast<TIETextLayer*>(v->GetLayer(v->LayersAdd(ielkText, 10, 10, 80, 40)));
    v->SetLayersTextRotateMode(c.mode);
    t->IE_SaveUnrotatedSize();
    // The same turn of 30 degrees goes to the border, the text or both, depending only on the
    // view's mode.
    t->SetUIRotateChange(30, false);
    EXPECT_DOUBLE_EQ(t->BorderRotate(), c.border) << c.mode;
    EXPECT_DOUBLE_EQ(t->Rotate(), c.text) << c.mode;
  }
}

TEST(LayerEditing, AnAspectLockedShapeTakesItsTurnedBox) {
  struct Case {
    bool resizeOnRotate;
    double turn;
    int32_t w, h;
  } cases[] = {{true, 90, 40, 80}, {true, 45, 85, 85}, {false, 90, 80, 40}};
  for (const Case& c : cases) {
    auto v = Background();
    TIELayer* l = v->GetLayer(v->LayersAdd(ielkShape, 10, 10, 80, 40));
    l->SetAspectRatioLocked(true);
    l->RecordAspectRatio();
    v->SetLayerOptions(c.resizeOnRotate ? TIELayerOptions{loResizeOnRotate} : TIELayerOptions{});
    l->IE_SaveUnrotatedSize();
    EXPECT_EQ(l->UnrotatedSize(), (TSize{80, 40}));
    // A quarter turn swaps 80 x 40 to 40 x 80. At 45 degrees both sides are (80 + 40) x 0.7071,
    // about 85. Without the option the box keeps its size.
    l->SetUIRotateChange(c.turn, false);
    EXPECT_NEAR(l->Width(), c.w, 1) << c.turn;
    EXPECT_NEAR(l->Height(), c.h, 1) << c.turn;
    // Saved again while turned, the size is the drawing's own.
    if (c.resizeOnRotate && c.turn == 90) {
      // The box as it stands is 40 x 80; the saved size has to undo the turn and give 80 x 40, or
      // a further turn would start from the wrong shape.
      l->IE_SaveUnrotatedSize();
      EXPECT_NEAR(l->UnrotatedSize().cx, 80, 1);
      EXPECT_NEAR(l->UnrotatedSize().cy, 40, 1);
    }
  }
}

TEST(LayerEditing, PointsSnapToTheViewsRotateStep) {
  struct Case {
    int32_t step;
    double angle;  // of the end point seen from the start, counter-clockwise
  } cases[] = {{45, 45}, {30, 30}};
  for (const Case& c : cases) {
    auto v = Background();
    v->SetLayersRotateStep(c.step);
    auto* line = static_cast<TIELineLayer*>(v->GetLayer(v->LayersAdd(ielkLine, 0, 0, 100, 100)));
    // The line rises 35 over 50 across. Step 45 takes it up to 45, which is 10 away where 0 is 35
    // away, and step 30 takes it down to 30.
    line->SetPoints(10, 90, 60, 55, iepbBitmap, true, true);  // 35 degrees
    const TDPoint a = line->GetPointEx(0, iepbBitmap), b = line->GetPointEx(1, iepbBitmap);
    // Bitmap rows count downwards, so the Y difference is reversed to make the angle
    // counter-clockwise. The 1.5 degrees leave room for end points rounded to pixels.
    EXPECT_NEAR(std::atan2(a.Y - b.Y, b.X - a.X) * 180 / 3.14159265358979, c.angle, 1.5) << c.step;
  }
}

TEST(LayerEditing, EditingModeAndFastDrawing) {
  auto v = Background();
  EXPECT_FALSE(v->IsLayerEditingMode());
  EXPECT_FALSE(v->LayersFastDrawingActive());
  // A lone background is enough for editing mode once it is off the origin.
  v->GetLayer(0)->SetPosX(3);
  EXPECT_TRUE(v->IsLayerEditingMode());
  // Back at the origin, so the next check rests on the added layer and not on the offset.
  v->GetLayer(0)->SetPosX(0);
  v->LayersAdd(ielkShape, 10, 10, 20, 20);
  EXPECT_TRUE(v->IsLayerEditingMode());
  v->SetLayerEditingMode(true);
  EXPECT_TRUE(v->IsLayerEditingMode());
  struct Case {
    TIEFastDrawing mode;
    bool active;
  } cases[] = {{iefFast, true}, {iefNormal, false}, {iefDelayed, false}};
  for (const Case& c : cases) {
    v->SetLayersFastDrawing(c.mode);
    EXPECT_EQ(v->LayersFastDrawingActive(), c.active) << c.mode;
  }
}

}  // namespace
