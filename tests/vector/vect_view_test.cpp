// The vector view class: construction, its settings, the measurement of the view's selection and
// of drags and the measuring objects' geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"
#include "support/raised_message.h"
#include "vector/extended_object.h"
#include "vector/vect_measure.h"
#include "vector/vect_view.h"
#include "view/vectorized_selection.h"

namespace {

using pixtest::RaisedMessage;

// The view's selection polygons set directly, as the selection tools leave them.
class TSelectionVect : public TVevozAdVect {
public:
  // Replaces the whole selection with the given polygons, so each call starts afresh. An empty
  // list leaves no points.
  void SetPolygons(const std::vector<std::vector<TPoint>>& Polygons, bool Drawing) {
    auto& pts = fSel.Vectorized->Points;
    pts.clear();
    for (size_t i = 0; i < Polygons.size(); ++i) {
      // The marker goes between polygons and never before the first or after the last, so one
      // polygon is stored as bare points.
      if (i > 0) pts.push_back(TPoint{IESelBreak, IESelBreak});
      pts.insert(pts.end(), Polygons[i].begin(), Polygons[i].end());
    }
    fSel.PolySelecting = Drawing;
  }
};

TEST(VectView, ConstructionAndTheGlobalFlag) {
  // The flag belongs to the global settings and may already be set by a view built earlier in the
  // process, so it is cleared before checking that an internal view leaves it alone.
  IEGlobalSettings()->SetIEVectBeingUsed(false);
  {
    std::unique_ptr<TVevozAdVect> internal = TVevozAdVect::CreateInternal();
    EXPECT_FALSE(IEGlobalSettings()->IEVectBeingUsed());
    EXPECT_TRUE(internal->ShowLegacyWarning());
  }
  // Unlike the internal one, a view built through the ordinary constructor raises the global flag.
  TVevozAdVect v;
  EXPECT_TRUE(IEGlobalSettings()->IEVectBeingUsed());
  EXPECT_TRUE(v.ShowLegacyWarning());
  EXPECT_EQ(v.TextEditing(), -1);
  EXPECT_EQ(v.Inserting(), iekNONE);
  EXPECT_FALSE(v.HintShown());
  v.SetShowLegacyWarning(false);
  EXPECT_FALSE(v.ShowLegacyWarning());
}

TEST(VectView, MouseInteractVtKeepsTheFirstNewMode) {
  struct TCase {
    TIEMouseInteractVt Old, Asked, Result;
    bool Hint;
  };
  // Which new mode stays does not depend on the order in the braces: miPutBox is listed before
  // miPutLine, yet miPutLine stays. A mode already set does not count as new, so from {miPutLine}
  // the request {miPutLine, miPutBox} gives miPutBox. miUnStampMode is no rival and survives
  // beside another mode.
  const TCase cases[] = {
      {{}, {miPutBox, miPutLine}, {miPutLine}, false},
      {{}, {miDragLen, miPutRuler, miUnStampMode}, {miDragLen, miUnStampMode}, false},
      {{}, {miLineLen, miArea}, {miArea}, true},
      {{miPutLine}, {miPutLine, miPutBox}, {miPutBox}, false},
      {{miPutLine}, {miPutLine}, {miPutLine}, false},
      {{}, {miUnStampMode}, {miUnStampMode}, false},
  };
  for (const TCase& c : cases) {
    TVevozAdVect v;
    // The starting state goes through the same setter, so the second call compares its request
    // with modes that are really in force.
    v.SetMouseInteractVt(c.Old);
    v.SetMouseInteractVt(c.Asked);
    EXPECT_EQ(v.MouseInteractVt(), c.Result);
    EXPECT_EQ(v.HintShown(), c.Hint);
  }
  // A placing mode empties the view's own mouse modes; the area and length modes keep them.
  TVevozAdVect v;
  v.SetMouseInteractGeneral(TIEMouseInteract{miZoom});
  v.SetMouseInteractVt(TIEMouseInteractVt{miLineLen});
  EXPECT_TRUE(v.MouseInteractGeneral().Contains(miZoom));
  v.SetMouseInteractVt(TIEMouseInteractVt{miPutBox});
  EXPECT_TRUE(v.MouseInteractGeneral().Empty());
  // Choosing a general mode keeps only the measuring modes of the vector ones.
  v.SetMouseInteractVt(TIEMouseInteractVt{miArea});
  v.SetMouseInteractGeneral(TIEMouseInteract{miScroll});
  EXPECT_EQ(v.MouseInteractVt(), TIEMouseInteractVt{miArea});
}

TEST(VectView, UnitsScaleAndCoefficients) {
  TVevozAdVect v;
  // In pixels the scale factor is itself the coefficient. In inches the resolution enters as well,
  // which the next test covers.
  v.SetScaleFactor(2.5);
  v.SetMUnit(ieuPixels);
  EXPECT_DOUBLE_EQ(v.MeasureCoefX(), 2.5);
  EXPECT_DOUBLE_EQ(v.MeasureCoefY(), 2.5);
  // IEV_NEW_OBJECT addresses the settings for objects still to be added, and a change of the
  // view's unit reaches them too.
  EXPECT_EQ(v.GetObjRulerUnit(IEV_NEW_OBJECT), ieuPixels);
  v.SetMUnit(ieuInches);
  EXPECT_EQ(v.GetObjRulerUnit(IEV_NEW_OBJECT), ieuInches);
  v.SetMUnit(ieuPixels);
  v.SetScaleFactor(1.0);
  // 200 pixels stand for 50 units, so one pixel measures 50 / 200 = 0.25. The factor was put back
  // to 1 first, so the earlier 2.5 plays no part.
  v.SetScaleFromPixels(200, 50);
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 0.25);
  EXPECT_DOUBLE_EQ(v.MeasureCoefX(), 0.25);
}

TEST(VectView, MeasuresFollowTheDpiSetOnTheView) {
  TVevozAdVect v;
  v.SetMUnit(ieuInches);
  // The rows build on each other, because they act on one view in order. SetDpiX(400) gives 1 /
  // 400 = 0.0025 across, while 0.005 down is still 1 / 200 from the first row. Reordering the rows
  // would change the expected values.
  const struct {
    std::function<void()> Set;
    double CoefX, CoefY;
  } cases[] = {
      {[&] { v.SetDPI(100, 200); }, 0.01, 0.005},
      {[&] { v.SetDpiX(400); }, 0.0025, 0.005},
      {[&] { v.SetDpiY(50); }, 0.0025, 0.02},
  };
  for (const auto& c : cases) {
    c.Set();
    EXPECT_DOUBLE_EQ(v.MeasureCoefX(), c.CoefX);
    EXPECT_DOUBLE_EQ(v.MeasureCoefY(), c.CoefY);
  }
  // Resampling to a resolution: the picture grows, a pixel measures less.
  v.IEBitmap()->Allocate(10, 10, ie24RGB);
  v.SetDPI(100, 100);
  // Going from 100 to 200 dpi doubles the 10 pixels to 20, and a pixel then measures 1 / 200 =
  // 0.005 inch.
  v.ChangeResolution(200, rfNone);
  EXPECT_EQ(v.IEBitmap()->Width(), 20);
  EXPECT_DOUBLE_EQ(v.MeasureCoefX(), 0.005);
  EXPECT_DOUBLE_EQ(v.MeasureCoefY(), 0.005);
}

TEST(VectView, SelectionLengthAndArea) {
  TSelectionVect v;
  // The outline is closed for measuring: 30 + 40 for the sides given, plus 50 for the edge back to
  // the start, makes 120.
  v.SetPolygons({{{0, 0}, {30, 0}, {30, 40}}}, false);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 120.0);
  v.SetPolygons({{{5, 5}}}, false);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 0.0);
  // The squares add up to 100 + 25. The marker between them must not be read as a corner, or both
  // sums would be far off.
  v.SetPolygons({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{20, 20}, {25, 20}, {25, 25}, {20, 25}}}, false);
  EXPECT_DOUBLE_EQ(v.GetSelectionArea(), 125.0);
  v.SetScaleFactor(2.0);
  // The scale applies on both axes, so area grows with its square, 125 * 4 = 500, while the length
  // of 60 merely doubles.
  EXPECT_DOUBLE_EQ(v.GetSelectionArea(), 500.0);
  EXPECT_DOUBLE_EQ(v.GetSelectionLen(), 2 * (40 + 20));
}

TEST(VectView, DragLengthHintCountsBothEndPixelsEitherWay) {
  TVevozAdVect v;
  v.SetMouseInteractVt(TIEMouseInteractVt{miDragLen});
  struct TCase {
    TPoint From, To;
    std::string Text;
  };
  const std::string px = " " + IEGlobalSettings()->MeasureUnits(ieuPixels);
  // Each axis counts its distance plus one: from (10, 10) to (13, 14) that is 4 by 5, and the root
  // of 41 is 6.40. A drag that stays on one pixel is 1 by 1, hence 1.41 and not zero.
  const TCase cases[] = {
      {{10, 10}, {13, 14}, "6.40" + px}, {{13, 14}, {10, 10}, "6.40" + px}, {{7, 7}, {7, 7}, "1.41" + px}};
  for (const TCase& c : cases) {
    double value = 0;
    EXPECT_EQ(v.MeasureHintText(c.From.X, c.From.Y, c.To.X, c.To.Y, value), c.Text);
  }
  // The events see (and may change) every hint text, length first.
  std::vector<std::string> seen;
  // Both handlers take the text by reference, so what one writes there can replace the result. The
  // log records the order in which they run.
  v.OnMeasureHint = [&](TObject*, std::string& Text, double) { seen.push_back("hint " + Text); };
  v.OnPresentMeasure = [&](TObject*, std::string& Text, double, TIEVValType t) {
    seen.push_back(t == ievtLength ? "length" : "area");
    Text = "changed";
  };
  double value = 0;
  // The drag counts as 3 by 4, so the first handler sees 5.00. The second runs later, and its text
  // is the one returned.
  EXPECT_EQ(v.MeasureHintText(0, 0, 2, 3, value), "changed");
  EXPECT_EQ(seen, (std::vector<std::string>{"hint 5.00" + px, "length"}));
}

TEST(VectView, AreaHintEndsWithSquaredAndZeroShowsThePreviousValue) {
  TSelectionVect v;
  v.SetMouseInteractVt(TIEMouseInteractVt{miArea});
  v.SetPolygons({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, false);
  double value = 0;
  // The area comes from the selection polygons, so the drag coordinates can all be zero.
  const std::string text = v.MeasureHintText(0, 0, 0, 0, value);
  EXPECT_EQ(text, "100.00 " + IEGlobalSettings()->MeasureUnits(ieuPixels) + "\u00B2");
  v.SetPolygons({}, false);
  // Without polygons there is no new area, and value must still hold the 100 of the call before.
  v.MeasureHintText(0, 0, 0, 0, value);
  EXPECT_DOUBLE_EQ(value, 100.0);
}

TEST(VectView, AngleValueAndItsText) {
  TVevozAdVect v;
  const int32_t h = v.AddNewObject(iekANGLE, TRect{0, 0, 0, 0}, 0, true);
  // From the first arm (pointing right) to the second (pointing down) counter-clockwise: 270.
  v.SetObjAnglePoints(h, {{100, 50}, {50, 50}, {50, 100}});
  // The middle point is the vertex. Screen y grows downwards, so the arm to (50, 100) points down,
  // which is 270 degrees counter-clockwise from the right.
  EXPECT_DOUBLE_EQ(v.GetAngleValue(h), 270.0);
  EXPECT_EQ(v.AngleText(h), "270.00\u00B0");
  // The smaller of the two angles is now shown: 360 - 270 = 90.
  v.SetObjAngleShowSmall(true);
  EXPECT_EQ(v.AngleText(h), "90.00\u00B0");
  // IEVUnplaced as x marks a point not yet set, and an angle missing a point measures 0.
  v.SetObjAnglePoints(h, {{IEVUnplaced, 0}, {50, 50}, {50, 100}});
  EXPECT_DOUBLE_EQ(v.GetAngleValue(h), 0.0);
}

TEST(VectMeasure, DimensionRulerFontSize) {
  // Text width grows 10 pixels a point; the line is 55 pixels long.
  auto width = [](int32_t Size) { return Size * 10; };
  // At 6 points the text would be 60 wide, more than 55; at 5 it is 50.
  EXPECT_EQ(IEVDimensionFontSize(-10, 2.0, 55, width), 5);   // from 8 down: 5 is the first that fits
  // The text would be 200 wide on a line of 55, yet the size stays: a large enough size is not
  // fitted to the line.
  EXPECT_EQ(IEVDimensionFontSize(-20, 1.0, 55, width), 20);  // large enough: kept
  // 2 is the floor, returned even though its width of 20 exceeds 15.
  EXPECT_EQ(IEVDimensionFontSize(-20, 4.0, 15, width), 2);   // nothing fits
  EXPECT_EQ(IEVDimensionFontSize(-20, 4.0, 100, width), 8);
}

TEST(VectMeasure, RulerTicks) {
  // A vertical ruler's ticks run horizontally; every tenth is longer.
  const std::vector<TIEVRulerTick> v = IEVRulerTicks(10, 0, 10, 100, 0.05, 0.05, 1, 1);
  // 100 pixels in steps of 2 give 50 gaps and so 51 ticks. This is an assertion because the lines
  // below index into the result.
  ASSERT_EQ(v.size(), 51u);  // every 2 pixels, both ends included
  EXPECT_EQ(v[0].A.Y, v[0].B.Y);
  // Three lengths are checked: 24 for tick 0, 16 for tick 5, halfway between tenths, and 12 for an
  // ordinary tick.
  EXPECT_EQ(std::abs(v[0].A.X - v[0].B.X), 24);
  EXPECT_EQ(std::abs(v[5].A.X - v[5].B.X), 16);
  EXPECT_EQ(std::abs(v[3].A.X - v[3].B.X), 12);
  EXPECT_EQ(v[37].A.Y, 74);
  // None for a ruler of length 0 or a zero coefficient.
  EXPECT_TRUE(IEVRulerTicks(5, 5, 5, 5, 1, 1, 1, 1).empty());
  EXPECT_TRUE(IEVRulerTicks(0, 0, 50, 0, 0, 1, 1, 1).empty());
  // A tenth of a nanometre per tick would be far below a pixel: the ticks are thinned to 2 pixels
  // or more apart, keeping their numbers.
  struct TCase {
    double Coef;
    int64_t Stride;
  };
  // A tick stands for 0.1 unit, so at 0.04 units a pixel ticks are 2.5 pixels apart and none is
  // dropped. At 1.0 they are 0.1 pixel apart; 20 would reach 2 pixels, but the stride expected is
  // 50, which gives 5. At 1e7 the numbers near the end reach about 1e11, beyond 32 bits.
  for (const TCase& c : {TCase{1.0, 50}, TCase{1e7, 500000000}, TCase{0.5, 10}, TCase{0.04, 1}, TCase{2.0, 50}}) {
    const auto t = IEVRulerTicks(0, 0, 1000, 0, c.Coef, c.Coef, 1, 1);
    ASSERT_GE(t.size(), 2u) << c.Coef;
    EXPECT_EQ(t[1].Index, c.Stride) << c.Coef;
    EXPECT_GE(t[1].A.X - t[0].A.X, 2) << c.Coef;
    EXPECT_LE(t.back().A.X, 1000);
  }
}

TEST(VectMeasure, DimensionTextNeverStandsUpsideDown) {
  struct TCase {
    TRect Line;
    bool Horizon;
    TIEVRulerType Type;
    int32_t Escapement;
    bool FromSecond;
    double Start;
    int32_t BarDX, BarDY;
  };
  // Escapement is in tenths of a degree. With text 20 wide on a line of 100, Start is (100 - 20) /
  // 2 = 40 for the centre, 100 - 20 = 80 for the end and 0 for the beginning. When text is turned
  // by 180 degrees, Start counts from the second end. The bar offset is 9 at right angles to the
  // line; on the diagonal that is about 6.36 on each axis, cut to 6.
  const TCase cases[] = {
      {{0, 0, 100, 0}, true, iertQuoteCenter, 0, false, 40, 0, -9},      // left to right
      {{100, 0, 0, 0}, true, iertQuoteCenter, 0, true, 40, 0, 9},        // right to left: turned
      {{100, 0, 0, 0}, false, iertQuoteEnd, 1800, false, 80, 0, 9},      // without the horizon rule
      {{0, 100, 0, 0}, true, iertQuoteBegin, 900, true, 0, -9, 0},       // upwards on the screen
      {{0, 0, 0, 100}, true, iertQuoteBegin, 900, true, 0, 9, 0},        // downwards: 270 turned
      {{0, 0, 100, 100}, true, iertQuoteEnd, 3150, false, 141.42 - 20, 6, -6},
  };
  for (const TCase& c : cases) {
    const TIEVDimensionLayout l =
        IEVDimensionLayout(c.Line.Left, c.Line.Top, c.Line.Right, c.Line.Bottom, c.Type, c.Horizon, 20, 1, 1);
    EXPECT_EQ(l.Escapement, c.Escapement) << c.Line.Right;
    EXPECT_EQ(l.FromSecond, c.FromSecond) << c.Line.Right;
    EXPECT_NEAR(l.Start, c.Start, 0.01) << c.Line.Right;
    EXPECT_EQ(l.BarDX, c.BarDX) << c.Line.Right;
    EXPECT_EQ(l.BarDY, c.BarDY) << c.Line.Right;
  }
}

TEST(VectMeasure, LabelBoxHangsAwayFromTheFarEnd) {
  TIEVObject o;
  struct TCase {
    TRect Line;
    TIELabelPos Pos;
    TIELabelBorder Border;
    TRect Box;
  };
  // The box is 30 by 10. In the first row the far end lies up and to the left, so the box grows
  // right and down from (100, 100). The ellipse instead straddles its end vertically: 100 - 5 to
  // 100 + 5.
  const TCase cases[] = {
      {{100, 100, 50, 50}, ielBegin, ielRectangle, {100, 100, 130, 110}},  // right of and below
      {{50, 50, 100, 100}, ielBegin, ielRectangle, {20, 40, 50, 50}},      // left of and above
      {{50, 50, 100, 100}, ielEnd, ielRectangle, {100, 100, 130, 110}},    // at the second end
      {{50, 50, 100, 100}, ielEnd, ielEllipse, {100, 95, 130, 105}},       // centred vertically
  };
  for (const TCase& c : cases) {
    o.x1 = c.Line.Left, o.y1 = c.Line.Top, o.x2 = c.Line.Right, o.y2 = c.Line.Bottom;
    o.LabelPosition = c.Pos;
    o.LabelBorder = c.Border;
    const TRect b = IEVLabelBox(o, 30, 10);
    EXPECT_EQ((std::vector<int32_t>{b.Left, b.Top, b.Right, b.Bottom}),
              (std::vector<int32_t>{c.Box.Left, c.Box.Top, c.Box.Right, c.Box.Bottom}));
  }
}

// A minimal extended object that records whether Initialize ran, so the test can tell a prepared
// instance from a merely constructed one.
class TProbeObject : public TIEExtendedObject {
public:
  std::unique_ptr<TIEExtendedObject> Clone() const override { return std::make_unique<TProbeObject>(*this); }
  void Initialize() override { Initialized = true; }
  bool Initialized = false;
  TProbeObject() = default;
  // The base part is built afresh and not copied, so a clone does not inherit the source's links
  // to a view or record; the view has to bind them for the new object.
  TProbeObject(const TProbeObject& o) : TIEExtendedObject() { Initialized = o.Initialized; }
};

TEST(VectView, ExtendedObjectToPut) {
  TVevozAdVect v;
  // An unknown name leaves the new-object settings without an instance and does not raise an
  // error.
  v.SetExtendedObjectToPut("NotRegistered");
  EXPECT_EQ(v.GetObjExtendedObject(IEV_NEW_OBJECT), nullptr);
  // Registration outlives the view, so the name is removed again at the end of the test.
  IERegisterExtendedObject("Probe", [] { return std::make_unique<TProbeObject>(); });
  v.SetExtendedObjectToPut("Probe");
  auto* probe = dynamic_cast<TProbeObject*>(v.GetObjExtendedObject(IEV_NEW_OBJECT));
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->Initialized);
  EXPECT_EQ(probe->Parent, &v);
  v.SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  // The object is built from the IEV_NEW_OBJECT settings and gets its own clone, bound to handle
  // h. The probe stays behind as the template.
  const int32_t h = v.AddNewObject(false);
  TIEExtendedObject* copy = v.GetObjExtendedObject(h);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, probe);
  EXPECT_EQ(copy->HOBJ(), h);
  EXPECT_EQ(v.GetObjText(h), u"");
  // The instance keeps pointing at its own record while the heap grows around it.
  for (int32_t i = 0; i < 1000; ++i) v.AddNewObject(iekBOX, TRect{0, 0, 4, 4}, 0, false);
  ASSERT_EQ(v.GetObjExtendedObject(h), copy);
  // Comparing addresses shows that Object refers to the live record: a pointer left over from
  // before the heap moved would give a different address.
  EXPECT_EQ(&copy->Object->softShadow.v, v.GetObjSoftShadow(h));
  IEUnregisterExtendedObject("Probe");
}

} // namespace

namespace {

TEST(VectView, MeasureHintIsDrawnAndErasedOnTheSurface) {
  TVevozAdVect v;
  // The test shows no window, so painting has to be allowed off screen for the surface to receive
  // anything.
  v.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v.HandleNeeded();
  v.SetSize(200, 150);
  v.IEBitmap()->Allocate(200, 150, ie24RGB);
  v.IEBitmap()->Fill(0.0);
  v.Update();
  v.Repaint();
  TCanvas* c = v.Surface()->Canvas();
  // Sampled after the repaint and before any hint is drawn, this is the colour that erasing must
  // bring back.
  const TColor under = c->Pixels(20, 20);
  v.MeasureHintBrush()->SetColor(0x00FFFF);
  v.DrawMeasureHint(10, 10, "12.00 px");
  EXPECT_EQ(c->Pixels(13, 13), 0x00FFFF);  // inside the frame, before the text
  EXPECT_EQ(v.HintPosition().X, 10);
  // Kept inside the client area.
  v.DrawMeasureHint(195, 145, "12.00 px");
  // Drawing at a new place first restores what the previous hint covered.
  EXPECT_EQ(c->Pixels(13, 13), under);
  EXPECT_EQ(c->Pixels(196, 146), 0x00FFFF);
  v.EraseMeasureHint();
  EXPECT_EQ(c->Pixels(196, 146), under);
  // Choosing the length mode shows the hint at the centre.
  v.SetMouseInteractVt(TIEMouseInteractVt{miLineLen});
  EXPECT_TRUE(v.HintShown());
  // Half of the 200 by 150 client area is (100, 75), so the pixel probed next lies 3 in from the
  // corner on both axes, like (13, 13) for the hint at (10, 10).
  EXPECT_EQ(v.HintPosition().X, 100);
  EXPECT_EQ(c->Pixels(103, 78), 0x00FFFF);
  // Switching to a placing mode takes the hint away and restores the pixels beneath, with no
  // explicit erase.
  v.SetMouseInteractVt(TIEMouseInteractVt{miPutBox});
  EXPECT_FALSE(v.HintShown());
  EXPECT_EQ(c->Pixels(103, 78), under);
}

} // namespace
