// The view's interaction record on its own: written modes made consistent, the sets put in force
// and the grips around a layer box.
#include <gtest/gtest.h>

#include <cmath>

#include "view/view_layer_interaction.h"

namespace {

using MI = TIEMouseInteract;
using ML = TIEMouseInteractLayers;

TEST(LayerInteraction, WrittenModesAreMadeConsistent) {
  struct Case {
    const char* name;
    MI inForce;
    MI general;
    ML layers;
    bool layersWritten, rotationGrip;
    MI expectedGeneral;
    ML expectedLayers;
    bool transforming, creatingByDrag;
  } cases[] = {
      {"selection with zoom", {}, {miSelect, miZoom}, {}, false, true, {miSelect, miZoom}, {}, false, false},
      {"polygons leave no zoom", {}, {miSelectPolygon, miZoom}, {}, false, true, {miSelectPolygon}, {}, false, false},
      {"the newly written item wins", {miSelect}, {miSelect, miScroll}, {}, false, true, {miScroll}, {}, false,
       false},
      {"moving layers inside a selection", {}, {miSelect, miScroll}, {mlMoveLayers, mlResizeLayers}, true, true,
       {miSelect}, {mlMoveLayers, mlResizeLayers}, true, false},
      {"creating shapes, rotation kept", {}, {miZoom, miSelect}, {mlCreateShapeLayers, mlRotateLayers}, true, true,
       {}, {mlCreateShapeLayers, mlRotateLayers}, true, true},
      {"creating shapes without the rotation grip", {}, {miZoom, miSelect}, {mlCreateShapeLayers, mlRotateLayers},
       true, false, {}, {mlCreateShapeLayers}, true, true},
  };
  // Each case gets a fresh record, because Resolve weighs the written set against the one in
  // force. With miSelect in force and miSelect plus miScroll written, miScroll is the newcomer and
  // stays alone; with nothing in force, the fourth case keeps miSelect from the same pair.
  for (const Case& c : cases) {
    TIEViewLayerInteraction s;
    s.General = c.inForce;
    const TIEInteractModes m = s.Resolve(c.general, c.layers, c.layersWritten, c.rotationGrip);
    EXPECT_EQ(m.General, c.expectedGeneral) << c.name;
    EXPECT_EQ(m.Layers, c.expectedLayers) << c.name;
    EXPECT_EQ(m.Transforming, c.transforming) << c.name;
    EXPECT_EQ(m.CreatingByDrag, c.creatingByDrag) << c.name;
    // No case writes a mode that creates by points, so one expectation serves the whole table.
    EXPECT_FALSE(m.CreatingByPoints) << c.name;
  }
}

TEST(LayerInteraction, ApplyKeepsTheSetsBeforeTheColourPicker) {
  TIEViewLayerInteraction s;
  TIEInteractModes rotate;
  rotate.General = MI{miSelect};
  rotate.Layers = ML{mlRotateLayers};
  EXPECT_TRUE(s.Apply(rotate));  // rotating by hand inside a selection mode shows the grip
  EXPECT_EQ(s.PrevLayers, ML{mlRotateLayers});
  TIEInteractModes picker;
  picker.General = MI{miColorPicker};
  // The picker replaces General but leaves both Prev sets as the rotate call wrote them, so the
  // modes to return to survive it.
  EXPECT_FALSE(s.Apply(picker));
  EXPECT_EQ(s.General, MI{miColorPicker});
  EXPECT_EQ(s.PrevGeneral, MI{miSelect});
  EXPECT_EQ(s.PrevLayers, ML{mlRotateLayers});
}

TEST(LayerInteraction, GripsSurroundTheBox) {
  TIEViewLayerInteraction s;
  // Size is half a grip's side: around the corner (10, 20) the grip runs from (5, 15) to (15, 25).
  s.GripStyle.Size = 5;
  const TRect box{10, 20, 110, 70};
  // The two fractions place the rotation centre in the box: 10 + 0.5 * 100 = 60 and 20 + 0.5 * 50
  // = 45. The last argument asks for the rotation handle in r[9].
  std::array<TRect, 10> r = s.GripRects(box, nullptr, 0.5, 0.5, 0, true);
  EXPECT_EQ(r[0], (TRect{5, 15, 15, 25}));      // top left
  EXPECT_EQ(r[2], (TRect{105, 65, 115, 75}));   // bottom right
  EXPECT_EQ(r[5], (TRect{105, 40, 115, 50}));   // right side
  EXPECT_EQ(r[6], (TRect{55, 15, 65, 25}));     // top side
  EXPECT_EQ(r[8], (TRect{55, 40, 65, 50}));     // rotation centre
  // The handle: twice the size, six grips from the top side's middle.
  EXPECT_EQ(r[9].Right - r[9].Left, 20);
  // Measures the distance only, not the direction: 6 * 5 = 30 from the top side's middle (60, 20),
  // with one pixel allowed for rounding.
  const double d = std::hypot((r[9].Left + r[9].Right) / 2.0 - 60, (r[9].Top + r[9].Bottom) / 2.0 - 20);
  EXPECT_NEAR(d, 30, 1);
  // Fractions 0 and 1 put the centre on the bottom left corner (10, 70). Without a handle r[9] is
  // filled with -1, not left out.
  r = s.GripRects(box, nullptr, 0, 1, 0, false);
  EXPECT_EQ(r[8], (TRect{5, 65, 15, 75}));
  EXPECT_EQ(r[9].Left, -1);
  EXPECT_EQ(r[9].Right, -1);
  // A turned drawing: the grips follow its corners.
  const TPoint corners[4] = {{50, 0}, {100, 50}, {50, 100}, {0, 50}};
  // Given corners override the box: the top grip sits halfway between (50, 0) and (100, 50), at
  // (75, 25), where the box alone would give (50, 0).
  r = s.GripRects(TRect{0, 0, 100, 100}, corners, 0.5, 0.5, 45, false);
  EXPECT_EQ(r[1], (TRect{95, 45, 105, 55}));
  EXPECT_EQ(r[6], (TRect{70, 20, 80, 30}));  // between the first two corners
}

TEST(LayerInteraction, ZoneCursorSizeInOneNumber) {
  struct Case {
    int32_t code;
    TPoint size;
    int32_t readBack;
  } cases[] = {{50, {50, 50}, 50}, {9999, {9999, 9999}, 9999}, {120045, {12, 45}, 120045}, {200020, {20, 20}, 20}};
  for (const Case& c : cases) {
    TIEViewLayerInteraction s;
    // Codes up to 9999 are the side of a square; larger ones hold width * 10000 + height, so
    // 120045 is 12 x 45. A square reads back in the short form, which is why 200020 returns as 20.
    s.SetZoneCursorSizeCode(c.code);
    EXPECT_EQ(s.ZoneCursorSize, c.size) << c.code;
    EXPECT_EQ(s.ZoneCursorSizeCode(), c.readBack) << c.code;
  }
}

TEST(LayerInteraction, ALayerIsUnderTheMouseWhileMovedRotatedOrHeldByAResizeGrip) {
  struct Case {
    int32_t moving, rotating;
    TIEGrip grip;
    bool expected;
  } cases[] = {{-1, -1, ieNone, false}, {0, -1, ieNone, true}, {-1, 2, ieNone, true}, {-1, -1, ieTopLeft, true}};
  // -1 means no layer, while index 0 is a real one: the second row would fail if the test were for
  // a positive index.
  for (const Case& c : cases) {
    TIEViewLayerInteraction i;
    i.MovingLayer = c.moving;
    i.RotatingLayer = c.rotating;
    i.ResizingGrip = c.grip;
    EXPECT_EQ(i.IsMovingResizingRotatingLayer(), c.expected) << c.moving << " " << c.rotating << " " << int(c.grip);
  }
}

}  // namespace
