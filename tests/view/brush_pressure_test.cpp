// The brush-like tools' size, shape and opacity under pen pressure, and how pen and mouse input
// share the tool.
#include <gtest/gtest.h>

#include <memory>

#include "components/vevozad_proc.h"
#include "platform/gui/timer.h"
#include "brush_test_support.h"

using namespace brushtest;

namespace {
// A pen sample that only sets the pressures (a hover).
void Pressure(TIECursorToolInteraction* T, int32_t P) { T->PointerEvent(iepeHover, mbLeft, {}, 0, 0, P); }
} // namespace

TEST(BrushPressure, SizesReadBackAsOneOrTwoValues) {
  auto v = PaintView(50, 50);
  TIEBrushToolInteraction* t = v->BrushTool();
  const struct {
    int32_t Write;
    int32_t W, H, Read;
  } cases[] = {{25, 25, 25, 25}, {300020, 30, 20, 300020}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    t->SetBrushSize(c.Write);
    EXPECT_EQ(t->BrushWidth(), c.W) << c.Write;
    EXPECT_EQ(t->BrushHeight(), c.H) << c.Write;
    EXPECT_EQ(t->BrushSize(), c.Read) << c.Write;
  }
  EXPECT_EQ(t->CurrentBrushSizeX(), 1);  // a stored 0 is never a dab of 0
  t->SetBrushSize(300020);
  t->SetBrushWidth(40);
  EXPECT_EQ(t->BrushSize(), 400020);
}

TEST(BrushPressure, EachToolKeepsTheShapesItCanPaint) {
  auto v = PaintView(50, 50);
  v->CloneTool()->SetBrushShape(iecsCircle);
  EXPECT_EQ(v->CloneTool()->CursorShape(), iecsRectangle);
  TIERetouchToolInteraction* r = v->RetouchTool();
  EXPECT_EQ(r->BrushShape(), iecsCircle);
  r->SetBrushShape(iecsRoundRect);
  EXPECT_EQ(r->BrushShape(), iecsRectangle);
  r->SetRetouchMode(iermWarp);
  EXPECT_EQ(r->BrushShape(), iecsCircle);  // entering the warp turns a rectangle round
  r->SetBrushShape(iecsRoundRect);
  EXPECT_EQ(r->BrushShape(), iecsCircle);
}

TEST(BrushPressure, PressureScalesSizeAndOpacity) {
  auto v = PaintView(50, 50);
  TIEBrushToolInteraction* t = v->BrushTool();
  t->PenEffects()->SetBrushSizeEnabled(enTrue);
  t->SetBrushSize(40);
  EXPECT_DOUBLE_EQ(t->CurrentOpacity(), 1.0);  // no pen yet
  Pressure(t, 512);
  EXPECT_EQ(t->CurrentBrushSizeX(), 25);
  EXPECT_NEAR(t->CurrentOpacity(), 1 - (1024 - 680.96) / 1024 * 0.9, 1e-9);
  Pressure(t, 1024);
  EXPECT_EQ(t->CurrentBrushSizeX(), 40);
  EXPECT_DOUBLE_EQ(t->CurrentOpacity(), 1.0);
  // The eraser keeps its size; so do smudge and motion blur.
  Pressure(t, 100);
  t->SetBrushFill(iebfEraser);
  EXPECT_EQ(t->CurrentBrushSizeX(), 40);
  TIERetouchToolInteraction* r = v->RetouchTool();
  r->PenEffects()->SetBrushSizeEnabled(enTrue);
  for (TIERetouchMode m : {iermSmudge, iermMotionBlur, iermBlur}) {
    r->SetRetouchMode(m);
    Pressure(r, 100);
    EXPECT_EQ(r->CurrentBrushSizeX(), m == iermBlur ? 16 : 50) << m;
  }
}

// Strengths above 1 would turn the opacity negative at low pressure: they are kept within 0..1.
TEST(BrushPressure, StrengthsStayWithinZeroAndOne) {
  auto v = PaintView(50, 50);
  TIEBrushToolInteraction* t = v->BrushTool();
  TIEPenOptions* o = t->PenEffects();
  const struct {
    double Write, Read;
  } cases[] = {{1.5, 1.0}, {-0.5, 0.0}, {0.3, 0.3}};
  for (const auto& c : cases) {
    o->SetOpacityStrength(c.Write);
    o->SetBrushSizeStrength(c.Write);
    EXPECT_DOUBLE_EQ(o->OpacityStrength(), c.Read) << c.Write;
    EXPECT_DOUBLE_EQ(o->BrushSizeStrength(), c.Read) << c.Write;
  }
  o->SetOpacityStrength(5);
  o->SetBrushSizeEnabled(enTrue);
  t->SetBrushSize(40);
  Pressure(t, 0);
  EXPECT_DOUBLE_EQ(t->CurrentOpacity(), 0.0);  // 1 - strength 1 at no pressure
  EXPECT_EQ(t->CurrentBrushSizeX(), 28);      // 40 less 30 %
}

TEST(BrushPressure, AMousePressSoonAfterThePenIsIgnored) {
  for (const int64_t wait : {200, 400}) {
    BrushView b;
    Pressure(b.Tool, 1024);
    IEAdvanceTimerClock(wait);
    Press(*b.View, 30, 30);
    Release(*b.View, 30, 30);
    EXPECT_EQ(IsBlack(b.At(30, 30)), wait > 333) << wait;
  }
}

TEST(BrushPressure, TheRightButtonErasesOnlyWhenAskedTo) {
  for (const TIEEnabled e : {enAuto, enTrue}) {
    BrushView b;
    b.Tool->SetRightButtonEraser(e);
    b.Tool->SetEraserColor(TColor(0x0000FF));
    b.View->DoMouseDown(mbRight, {ssRight}, 30, 30);
    EXPECT_EQ(b.Tool->Active(), e == enTrue) << e;
    b.View->DoMouseUp(mbRight, {}, 30, 30);
    const TRGB c = b.At(30, 30);
    EXPECT_EQ(c.r == 255 && c.g == 0 && c.b == 0, e == enTrue) << e;  // the eraser's colour, not black
    EXPECT_EQ(b.View->Proc()->UndoCount(), e == enTrue ? 1 : 0) << e;
  }
}

TEST(BrushPressure, ShiftSnapsTheStrokeToATenPixelGridFromItsStart) {
  BrushView b;
  b.Tool->SetBrushSize(4);
  Press(*b.View, 23, 27, {ssShift});  // offset from the grid: (3, -3)
  Move(*b.View, 38, 41, {ssShift});   // becomes (43, 37)
  EXPECT_GT(b.OverlayAlphaAt(43, 37), 0);
  EXPECT_EQ(b.OverlayAlphaAt(38, 41), 0);
  Release(*b.View, 38, 41);
}
