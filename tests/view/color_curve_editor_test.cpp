// The curve editor headless: the plot mapping, mouse editing (add, delete, drag within the
// neighbours, vertical-only), the hit box, painting (hollow points, the disabled look, the
// cross-hair) and the preview view that shows the source through the curves, left alone while it
// updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "layers/shape_layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "view/color_curve_editor.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

struct Editor {
  Editor() {
    c.SetErrorAction(ieeaSilent);
    c.HandleNeeded();
    c.OnCurveEdit = [this](TObject*, TIECurveEditType t, int32_t i) { edits.push_back({t, i}); };
  }
  TColor At(int32_t x, int32_t y) { return c.Surface()->Canvas()->Pixels(x, y); }
  int32_t Count(TColor color) {
    int32_t n = 0;
    for (int32_t y = 0; y < c.Height(); ++y)
      for (int32_t x = 0; x < c.Width(); ++x) n += At(x, y) == color;
    return n;
  }
  void Press(TMouseButton b, TPoint v) {
    c.DoMouseDown(b, TShiftState{b == mbLeft ? ssLeft : ssRight}, c.ValueToX(v.X), c.ValueToY(v.Y));
  }
  void DragTo(TPoint v) { c.DoMouseMove(TShiftState{ssLeft}, c.ValueToX(v.X), c.ValueToY(v.Y)); }
  void Release(TPoint v) { c.DoMouseUp(mbLeft, TShiftState{}, c.ValueToX(v.X), c.ValueToY(v.Y)); }
  TPoint Point(int32_t i) { return c.GetCurvePoint(c.Channel(), i); }

  struct Edit {
    TIECurveEditType type;
    int32_t index;
  };
  TIEColorCurveEditor c;
  std::vector<Edit> edits;
};

TEST(ColorCurveEditor, Mapping) {
  Editor e;
  ASSERT_EQ(e.c.Width(), 272);
  struct Case {
    int32_t value, x, y;
  } cases[] = {{0, 9, 263}, {255, 263, 9}, {100, 109, 163}, {64, 73, 199}};
  for (const Case& k : cases) {
    EXPECT_EQ(e.c.ValueToX(k.value), k.x) << k.value;
    EXPECT_EQ(e.c.ValueToY(k.value), k.y) << k.value;
    EXPECT_EQ(e.c.XToValue(k.x), k.value) << k.value;
    EXPECT_EQ(e.c.YToValue(k.y), k.value) << k.value;
  }
  EXPECT_EQ(e.c.XToValue(0), 0);  // clamped
  EXPECT_EQ(e.c.XToValue(272), 255);
}

TEST(ColorCurveEditor, ClicksAddAndDeletePointsButNotTheEnds) {
  Editor e;
  e.Press(mbLeft, {100, 50});
  e.Release({100, 50});
  ASSERT_EQ(e.c.GetCurvePointCount(ieccRGB), 3);
  EXPECT_TRUE(e.Point(1) == (TPoint{100, 50}));
  ASSERT_EQ(e.edits.size(), 1u);
  EXPECT_EQ(e.edits[0].type, ctPointAdded);
  EXPECT_EQ(e.edits[0].index, 1);
  EXPECT_TRUE(e.c.CurveChanged());

  e.Press(mbRight, {0, 0});  // the first point stays
  EXPECT_EQ(e.c.GetCurvePointCount(ieccRGB), 3);
  e.Press(mbRight, {102, 52});  // within the hit box of (100, 50)
  EXPECT_EQ(e.c.GetCurvePointCount(ieccRGB), 2);
  EXPECT_EQ(e.edits.back().type, ctPointRemoved);
  EXPECT_EQ(e.edits.back().index, -1);
}

TEST(ColorCurveEditor, PointSizeEightHitsWithinFive) {
  Editor e;
  e.c.AddCurvePoint({100, 100});
  struct Case {
    int32_t dx, dy, want;
  } cases[] = {{0, 0, 1}, {5, 0, 1}, {-5, 5, 1}, {6, 0, -1}, {0, -6, -1}};
  for (const Case& k : cases) EXPECT_EQ(e.c.PointHit({100 + k.dx, 100 + k.dy}), k.want) << k.dx << "," << k.dy;
}

TEST(ColorCurveEditor, DraggingStopsAtTheNeighbourWhileYFollows) {
  Editor e;
  e.c.AddCurvePoint({100, 100});
  e.c.AddCurvePoint({150, 150});
  e.Press(mbLeft, {100, 100});
  e.DragTo({140, 120});
  EXPECT_TRUE(e.Point(1) == (TPoint{140, 120}));
  e.DragTo({200, 30});  // past (150, 150): x stays, y follows
  EXPECT_TRUE(e.Point(1) == (TPoint{140, 30}));
  EXPECT_EQ(e.edits.back().type, ctPointMoved);
  e.Release({200, 30});

  // Adjustment alone: vertical moves only.
  e.c.SetEditingOptions(TIECurveEditingOptions{cePointAdjustment});
  e.Press(mbLeft, {150, 150});
  e.DragTo({170, 200});
  EXPECT_TRUE(e.Point(2) == (TPoint{150, 200}));
  e.Release({170, 200});
  e.Press(mbLeft, {60, 200});  // no addition allowed
  EXPECT_EQ(e.c.GetCurvePointCount(ieccRGB), 4);
}

TEST(ColorCurveEditor, PointsFilledOrHollow) {
  Editor e;
  e.c.BackgroundColor = 0x00FF00;
  e.c.AddCurvePoint({100, 100});
  const int32_t X = e.c.ValueToX(100), Y = e.c.ValueToY(100);
  e.c.Repaint();
  EXPECT_EQ(e.At(X + 3, Y + 3), TColor(0xFFFFFF));
  EXPECT_EQ(e.At(X + 4, Y + 4), TColor(0x000000));  // the outline
  e.c.PointFill = clNone;
  e.c.Repaint();
  EXPECT_EQ(e.At(X + 3, Y + 3), TColor(0x00FF00));
  EXPECT_EQ(e.At(X + 4, Y + 4), TColor(0x000000));
}

TEST(ColorCurveEditor, DisabledDrawsInShadowWithoutGuidesOrPoints) {
  Editor e;
  e.c.Repaint();
  EXPECT_GT(e.Count(TColor(0xEEEEEE)), 0);  // guide lines and diagonal
  EXPECT_GT(e.Count(TColor(0x000000)), 0);  // curve and points
  e.c.SetEnabled(false);
  e.c.Repaint();
  EXPECT_EQ(e.Count(TColor(0xEEEEEE)), 0);
  EXPECT_EQ(e.Count(TColor(0x000000)), 0);
  EXPECT_EQ(e.Count(TColor(0xFFFFFF)), 0);  // no white plot, no point fill
  EXPECT_GT(e.Count(ColorToRGB(cl3DDkShadow)), 500);
}

TEST(ColorCurveEditor, TheCrossHairFollowsTheMouseAndLeavesWithIt) {
  Editor e;
  e.c.DoMouseMove(TShiftState{}, 60, 40);
  e.c.PaintInvalid();
  EXPECT_EQ(e.At(200, 40), TColor(0xC0C0C0));
  EXPECT_EQ(e.At(60, 200), TColor(0xC0C0C0));
  e.c.DoMouseLeave();
  e.c.PaintInvalid();
  EXPECT_TRUE(e.c.MousePos() == (TPoint{-1, -1}));
  EXPECT_EQ(e.Count(TColor(0xC0C0C0)), 0);
}

TEST(ColorCurveEditor, ThePreviewShowsTheSourceThroughTheCurves) {
  Editor e;
  auto view = viewtest::ShownView(200, 150);
  TIEBitmap src(40, 30, ie24RGB);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) src.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 8), 90});
  e.c.AssignSource(&src);
  e.c.SetPreviewVevozAdView(view.get());
  TIEBitmap* shown = view->GetIEBitmap();
  ASSERT_EQ(shown->Width(), 40);  // smaller than the view: full size
  EXPECT_TRUE(shown->GetPixels_ie24RGB(5, 7) == src.GetPixels_ie24RGB(5, 7));

  // Inverting the blue channel shows at once.
  e.c.SetChannel(ieccBlue);
  e.Press(mbLeft, {0, 0});
  e.DragTo({0, 255});
  e.Release({0, 255});
  e.Press(mbLeft, {255, 255});
  e.DragTo({255, 0});
  e.Release({255, 0});
  const TRGB p = shown->GetPixels_ie24RGB(5, 7), s = src.GetPixels_ie24RGB(5, 7);
  EXPECT_EQ(p.b, 255 - s.b);
  EXPECT_EQ(p.r, s.r);
  EXPECT_EQ(p.g, s.g);
  e.c.SetPreviewVevozAdView(nullptr);
}

// A layer that reports each update of its view: as a host does whose viewport shrinks when the
// update shows a scroll bar, its first update resizes the view from inside that update.
class TResizingProbe : public TIEShapeLayer {
public:
  explicit TResizingProbe(TVevozAdView* Owner) : TIEShapeLayer(Owner), fView(Owner) {}
  void Update() override {
    TIEShapeLayer::Update();
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    updatingSeen = updatingSeen || fView->IsUpdating();
    if (resizeOnce) {
      resizeOnce = false;
      if (fView->OnResize) fView->OnResize(fView);
    }
    --depth;
  }
  bool resizeOnce = false, updatingSeen = false;
  int32_t depth = 0, maxDepth = 0;

private:
  TVevozAdView* fView;
};

class TProbedView : public TVevozAdView {
public:
  TResizingProbe* AddProbe() {
    auto probe = std::make_unique<TResizingProbe>(this);
    TResizingProbe* p = probe.get();
    fStack.Layers.push_back(std::move(probe));
    return p;
  }
};

TEST(ColorCurveEditor, APreviewViewIsNotRebuiltFromInsideItsOwnUpdate) {
  Editor e;
  TProbedView view;
  view.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  view.HandleNeeded();
  view.SetSize(200, 150);
  TIEBitmap src(40, 30, ie24RGB);
  src.Fill(double(clRed));
  e.c.AssignSource(&src);
  e.c.SetPreviewVevozAdView(&view);
  TResizingProbe* probe = view.AddProbe();
  EXPECT_FALSE(view.IsUpdating());
  probe->resizeOnce = true;
  view.Update();
  EXPECT_TRUE(probe->updatingSeen);
  EXPECT_FALSE(view.IsUpdating());
  // The resize inside the update asked for a new preview; it waited instead of updating the view
  // once more from within.
  EXPECT_EQ(probe->maxDepth, 1);
  // Outside an update a resize rebuilds the preview as before.
  view.GetIEBitmap()->Fill(double(clBlue));
  view.OnResize(&view);
  EXPECT_TRUE(view.GetIEBitmap()->GetPixels_ie24RGB(3, 3) == src.GetPixels_ie24RGB(3, 3));
  e.c.SetPreviewVevozAdView(nullptr);
}

}  // namespace
