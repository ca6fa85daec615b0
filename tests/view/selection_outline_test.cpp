// The selection drawn over the view, read back from the window surface: the mask outline and its
// timer, the grips by shape and the selection grid.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <set>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Paints small black and white images into a view, selects part of them and compares single pixels
// of the window surface with the expected outline, grips, grid or centre cross. SquareView
// supplies the view, except where TSlowOutlineView has to make drawing cost time. The surface
// changes through Repaint or through timer ticks, and IEAdvanceTimerClock produces the ticks, so a
// test repaints or advances the clock before it reads pixels. Tests that depend on this clock skip
// themselves when a QCoreApplication exists. Grips are recognised by kGripFill, which is neither
// black nor white.
constexpr TColor kGripFill = 0x9DF5FF;

// A white W x H image with a black square (x0, y0)-(x0 + 19, y0 + 19), shown whole at 100 %.
void PaintSquare(TVevozAdView& v, int32_t W, int32_t H, int32_t x0, int32_t y0) {
  v.IEBitmap()->Allocate(W, H, ie24RGB);
  v.IEBitmap()->Fill(double(clWhite));
  // Pixels right of or below the image are skipped, so a square at (150, 150) on a 100 x 80 image
  // leaves it all white. Negative corners are not clipped.
  for (int32_t y = y0; y < y0 + 20; ++y)
    for (int32_t x = x0; x < x0 + 20; ++x)
      if (x < W && y < H) v.IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  v.Update();
}

// The input state takes no view argument and is shared, so it is reset first to keep one test from
// inheriting another's.
std::unique_ptr<TVevozAdView> SquareView(int32_t x0 = 20, int32_t y0 = 20) {
  IEResetInputState();
  auto v = viewtest::ShownView(100, 80, false);
  PaintSquare(*v, 100, 80, x0, y0);
  return v;
}

// Draws the mask outline on the test clock as if it took Millis milliseconds.
class TSlowOutlineView : public TVevozAdView {
public:
  int64_t Millis = 0;

protected:
  // The clock moves after the inherited drawing but before the call returns, so a caller that
  // reads the clock around it sees Millis pass.
  void DrawMaskOutline() override {
    TVevozAdView::DrawMaskOutline();
    IEAdvanceTimerClock(Millis);
  }
};

// Takes bitmap coordinates and converts them to surface coordinates. The match must be exact, so a
// grip's border or an ant at that point counts as no grip.
bool IsGripAt(TVevozAdView& v, int32_t bx, int32_t by) {
  return v.Surface()->Canvas()->Pixels(v.XBmp2Scr(bx), v.YBmp2Scr(by)) == kGripFill;
}

TEST(SelectionOutline, MaskOutlineMarchesOnTheTimer) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an event loop drives the timers in this process";
  auto v = SquareView();
  // The range 0 to 10 in each channel takes in the black square and leaves the white ground out.
  v->SelectColors(TRGB{0, 0, 0}, TRGB{10, 10, 10}, iespReplace);  // the square, as mask pixels only
  ASSERT_TRUE(v->VectorizedSelection()->IsEmpty());
  v->Repaint();
  TCanvas* c = v->Surface()->Canvas();
  // Border pixels carry the ants by (x + y + counter) mod 8; inside and outside keep the image.
  auto expectAnts = [&] {
    // Read on each call, so the same lambda serves before and after the ticks. With n = 0, (21,
    // 20) gives 41 mod 8 = 1 and is white, while (20, 25) gives 45 mod 8 = 5 and is black. The
    // points cover all four edges and one corner.
    const int32_t n = v->AniCounter();
    for (const TPoint p : {TPoint{20, 25}, TPoint{21, 20}, TPoint{39, 33}, TPoint{30, 39}, TPoint{20, 20}})
      EXPECT_EQ(c->Pixels(p.X, p.Y), (p.X + p.Y + n) % 8 < 4 ? clWhite : clBlack) << p.X << "," << p.Y << " " << n;
    EXPECT_EQ(c->Pixels(30, 30), clBlack);
    EXPECT_EQ(c->Pixels(50, 30), clWhite);
  };
  expectAnts();
  const int32_t before = v->AniCounter();
  ASSERT_TRUE(v->AnimPolyTimer()->Enabled());
  // Each tick draws straight onto the surface and tells the window to show it.
  v->TakeSurfaceChanged();
  // 840 ms are four intervals of 210 ms. Four steps are half the pattern's period of eight, which
  // turns every border pixel to the other colour.
  IEAdvanceTimerClock(4 * 210);
  EXPECT_EQ(v->AniCounter(), before + 4);
  // The result of the earlier call was thrown away, so this one answers for the ticks and not for
  // the Repaint before them.
  EXPECT_TRUE(v->TakeSurfaceChanged());
  expectAnts();
  EXPECT_NE(c->Pixels(20, 25), (20 + 25 + before) % 8 < 4 ? clWhite : clBlack);  // half a period on: flipped
  // A hole punched into the mask (its box stays) is outlined at the next paint.
  v->SelectionMask()->SetPixel(30, 30, 0);
  v->Repaint();
  const int32_t n = v->AniCounter();
  // The eight neighbours of the hole must carry ants, including (29, 29), which touches it only at
  // a corner. The hole itself is left out because it is no longer selected.
  for (int32_t y = 29; y <= 31; ++y)
    for (int32_t x = 29; x <= 31; ++x)
      if (x != 30 || y != 30) {
        EXPECT_EQ(c->Pixels(x, y), (x + y + n) % 8 < 4 ? clWhite : clBlack) << x << "," << y;
      }
  v->Deselect();
  v->Repaint();
  EXPECT_FALSE(v->AnimPolyTimer()->Enabled());
}

TEST(SelectionOutline, SlowMaskOutlinesStretchTheTimer) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an event loop drives the timers in this process";
  // The expected intervals fit five times the drawing time, but no less than 210 ms: 100 gives
  // 500, 60 gives 300, and 10 would give 50 and is raised to 210.
  struct Case {
    int64_t drawMs;
    uint32_t interval;
  } cases[] = {{100, 500}, {10, 210}, {60, 300}};
  for (const Case& k : cases) {
    IEResetInputState();
    auto v = std::make_unique<TSlowOutlineView>();
    v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    v->SetBorderStyle(bsNone);
    v->HandleNeeded();
    v->SetSize(100, 80);
    PaintSquare(*v, 100, 80, 20, 20);
    v->SelectColors(TRGB{0, 0, 0}, TRGB{10, 10, 10}, iespReplace);
    // Set only now, so that any painting during the setup costs no time on the clock and the
    // Repaint below is the slow one.
    v->Millis = k.drawMs;
    v->Repaint();
    EXPECT_EQ(v->DelayTimer(), -20);
    EXPECT_EQ(v->AnimPolyTimer()->Interval(), k.interval) << k.drawMs;
  }
}

TEST(SelectionOutline, PhaseMovesOnlyWhenAnimated) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an event loop drives the timers in this process";
  auto v = SquareView();
  v->SetSelectionBase(iesbBitmap);
  v->SelectRect(10, 10, 50, 40, iespReplace, false, false);
  v->EndSelect();
  TIEVectorizedSelection& vs = *v->VectorizedSelection();
  vs.Animated = false;
  v->Repaint();
  const int32_t phase = vs.AniFt, counter = v->AniCounter();
  // Longer than nine intervals of 210 ms, so a phase that still moved would show.
  IEAdvanceTimerClock(2000);
  EXPECT_EQ(vs.AniFt, phase);
  EXPECT_EQ(v->AniCounter(), counter);
  EXPECT_FALSE(v->AnimPolyTimer()->Enabled());  // no countdown: the timer rests
  v->SetViewStable(false);                      // the selection settles for a few ticks
  v->Repaint();
  EXPECT_TRUE(v->AnimPolyTimer()->Enabled());
  // Long enough for the settling ticks to run out. The timer stops by itself, and the phase has
  // not moved although the timer was running.
  IEAdvanceTimerClock(2000);
  EXPECT_FALSE(v->AnimPolyTimer()->Enabled());
  EXPECT_EQ(vs.AniFt, phase);
  vs.Animated = true;
  v->Repaint();
  // One interval is enough once the selection is animated again and a Repaint has followed.
  IEAdvanceTimerClock(210);
  EXPECT_NE(vs.AniFt, phase);
}

TEST(SelectionOutline, GripsFollowTheShape) {
  // Bitmap corners of the box (20, 20)-(80, 60); middles at x 50 and y 40.
  const TPoint corners[] = {{20, 20}, {80, 20}, {80, 60}, {20, 60}};
  // These lie on the box sides and also on the ellipse polygon below, so one list serves each
  // shape.
  const TPoint sides[] = {{50, 20}, {20, 40}, {80, 40}, {50, 60}};
  struct Case {
    const char* name;
    int32_t layout;  // 1 rectangle, 2 ellipse
    bool extended;
    bool cornersShown, sidesShown;
  } cases[] = {
      {"rectangle", 1, true, true, true},
      {"rectangle without extended grips", 1, false, true, false},
      {"ellipse", 2, true, false, true},
  };
  for (const Case& k : cases) {
    auto v = SquareView(150, 150);  // nothing black in sight
    v->SetSelectionBase(iesbBitmap);
    v->SetSelectionGripStyle(clBlack, kGripFill, bsSolid, 4, k.extended, iegsBox);
    v->SelectRect(20, 20, 80, 60, iespReplace, false, false);
    v->EndSelect();
    if (k.layout == 2) {
      // An ellipse through the middles of the box sides.
      TIEVectorizedSelection& vs = *v->VectorizedSelection();
      // The rectangle is replaced by eight points with the same extent, x 20 to 80 and y 20 to 60.
      // The box corners then lie off the outline, and the probes need no change.
      vs.Clear();
      vs.BeginNewPolygon(1);
      for (const TPoint& p : {TPoint{50, 20}, TPoint{71, 26}, TPoint{80, 40}, TPoint{71, 54}, TPoint{50, 60},
                              TPoint{29, 54}, TPoint{20, 40}, TPoint{29, 26}})
        vs.AddPt(p.X, p.Y);
      vs.Layout = 2;
    }
    v->Repaint();
    for (const TPoint& p : corners) EXPECT_EQ(IsGripAt(*v, p.X, p.Y), k.cornersShown) << k.name;
    for (const TPoint& p : sides) EXPECT_EQ(IsGripAt(*v, p.X, p.Y), k.sidesShown) << k.name;
  }
}

TEST(SelectionOutline, WandPolygonsShowNoGrips) {
  auto v = SquareView(30, 30);
  // An L-shaped region: its outline is no rectangle.
  for (int32_t y = 30; y < 40; ++y)
    for (int32_t x = 50; x < 70; ++x) v->IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  v->Update();
  TIESelectionOptions o = v->SelectionOptions();
  // Sizing is switched on for polygons, so missing grips come from the shape and not from the
  // option.
  o.Include(iesoPolygonSizeable);
  v->SetSelectionOptions(o);
  v->SetMouseInteractGeneral({miSelectMagicWand});
  const int32_t x = v->XBmp2Scr(40), y = v->YBmp2Scr(40);
  v->DoMouseDown(mbLeft, {ssLeft}, x, y);
  v->DoMouseUp(mbLeft, {}, x, y);
  ASSERT_FALSE(v->VectorizedSelection()->IsEmpty());
  ASSERT_TRUE(v->Selected());
  v->Repaint();
  // The canvas serves two checks. The whole surface is searched for the grip colour, then two
  // pixels of the top edge are tried, as one alone may fall on a black stretch of the ants. The
  // region is black there, so white can only come from the outline.
  TCanvas* c = v->Surface()->Canvas();
  for (int32_t yy = 0; yy < 80; ++yy)
    for (int32_t xx = 0; xx < 100; ++xx) ASSERT_NE(c->Pixels(xx, yy), kGripFill) << xx << "," << yy;
  // The ants run along the region's top edge.
  EXPECT_TRUE(c->Pixels(v->XBmp2Scr(34), v->YBmp2Scr(30)) == clWhite ||
              c->Pixels(v->XBmp2Scr(38), v->YBmp2Scr(30)) == clWhite);
}

TEST(SelectionOutline, GridSplitsTheSelection) {
  auto v = SquareView(150, 150);
  v->SetSelectionBase(iesbBitmap);
  v->SelectRect(20, 20, 80, 60, iespReplace, false, false);
  v->EndSelect();
  v->SetSelectionGridSize(3);
  EXPECT_EQ(v->SelectionGridSize(), 3);
  v->Repaint();
  TCanvas* c = v->Surface()->Canvas();
  const TColor grid = IEGlobalSettings()->SelectionGridColor();
  // If surface and bitmap coordinates coincide, these are 20, 20, 80 and 60. The rows are then
  // expected at 20 + 13 = 33 and 20 + 26 = 46, and the columns at 40 and 60.
  const int32_t l = v->XBmp2Scr(20), t = v->YBmp2Scr(20), r = v->XBmp2Scr(80), b = v->YBmp2Scr(60);
  std::set<int32_t> rows, cols;
  // The scan runs down the middle of the first column, since on a vertical grid line every y would
  // match. It starts and ends one pixel inside the box to leave out the outline.
  for (int32_t y = t + 1; y < b; ++y)
    if (c->Pixels(l + (r - l) / 6, y) == grid) rows.insert(y);
  for (int32_t x = l + 1; x < r; ++x)
    if (c->Pixels(x, t + (b - t) / 6 + 1) == grid) cols.insert(x);
  EXPECT_EQ(rows, (std::set<int32_t>{t + (b - t) / 3, t + 2 * (b - t) / 3}));
  EXPECT_EQ(cols, (std::set<int32_t>{l + (r - l) / 3, l + 2 * (r - l) / 3}));
  // No grip style was set in this test, so the check also needs kGripFill to be the default fill.
  EXPECT_TRUE(IsGripAt(*v, 20, 20));
}

TEST(SelectionOutline, SegmentEventsAndCentreCross) {
  auto v = SquareView(150, 150);
  v->SetSelectionBase(iesbBitmap);
  struct Event {
    int32_t polygon, point, x, y;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  v->OnDrawPolygon = [&](TObject*, int32_t Polygon, int32_t Point, TCanvas*, int32_t x, int32_t y) {
    events.push_back(Event{Polygon, Point, x, y});
  };
  v->SelectRect(10, 10, 50, 30, iespReplace, false, false);
  v->EndSelect();
  v->Repaint();
  // The far sides 50 and 30 are drawn at 49 and 29, the last pixels inside. The closing segment
  // comes last and reports point 0.
  EXPECT_EQ(events, (std::vector<Event>{{0, 1, 49, 10}, {0, 2, 49, 29}, {0, 3, 10, 29}, {0, 0, 10, 10}}));
  TCanvas* c = v->Surface()->Canvas();
  auto blackOnCross = [&] {
    // Row 20 passes through the centre (30, 20) and stays clear of the outline, so on the white
    // image black can only come from the cross.
    bool any = false;
    for (int32_t x = 19; x <= 41; ++x) any = any || c->Pixels(x, 20) == clBlack;
    return any;
  };
  EXPECT_FALSE(blackOnCross());
  v->VectorizedSelection()->ShowCenter = true;
  v->Repaint();
  EXPECT_TRUE(blackOnCross());

  // Two polygons: each is closed, the break is skipped.
  TIEVectorizedSelection& vs = *v->VectorizedSelection();
  vs.ShowCenter = false;
  vs.Clear();
  vs.BeginNewPolygon(1);
  for (const TPoint p : {TPoint{10, 10}, TPoint{40, 10}, TPoint{10, 40}}) vs.AddPt(p.X, p.Y);
  vs.BeginNewPolygon(1);
  for (const TPoint p : {TPoint{60, 10}, TPoint{80, 10}, TPoint{80, 30}}) vs.AddPt(p.X, p.Y);
  // Drops the events of the earlier paints. Point numbers run through the whole list and the break
  // takes number 3, so the second polygon starts at 4.
  events.clear();
  v->Repaint();
  EXPECT_EQ(events, (std::vector<Event>{{0, 0, 10, 10}, {0, 1, 40, 10}, {0, 2, 10, 40}, {1, 4, 60, 10},
                                        {1, 5, 80, 10}, {1, 6, 80, 30}}));
}

TEST(SelectionOutline, GripStyleReadsBackBothWays) {
  auto v = SquareView();
  v->SetSelectionGripStyle(clRed, clBlue, bsClear, 7, false, iegsBox);
  // Each variable starts with a value other than the expected one, so an output left unwritten
  // fails the test.
  TColor c1 = 0, c2 = 0;
  TBrushStyle brush = bsSolid;
  int32_t size = 0;
  bool extended = true;
  TIEGripShape shape = iegsCircle;
  v->GetSelectionGripStyle(c1, c2, brush, size, extended, shape);
  EXPECT_EQ(c1, clRed);
  EXPECT_EQ(c2, clBlue);
  EXPECT_EQ(brush, bsClear);
  EXPECT_EQ(size, 7);
  EXPECT_FALSE(extended);
  EXPECT_EQ(shape, iegsBox);
  EXPECT_EQ(v->GetSelectionGripStyle().Size, 7);
  // The layers keep their own grips.
  v->GetLayersGripStyle(c1, c2, brush, size, shape);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(c2, 0x9DF5FF);
  EXPECT_EQ(shape, iegsCircle);
}

}  // namespace
