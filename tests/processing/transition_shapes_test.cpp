// The shaped transitions: the target opening through the outline the parameters name (or the
// source closing through it), the target showing through the letters of the word they name, the
// ends of every run exact for every outline, and kinds without a frame routine refused before a
// run starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "processing/transition_effects.h"
#include "processing/transition_masks.h"
#include "support/gui_app.h"
#include "support/raised_message.h"

namespace {

using pixtest::RaisedMessage;

constexpr int32_t kW = 160, kH = 100;
constexpr uint8_t kSource = 20, kTarget = 230;

void Plain(TBitmap& B, uint8_t Value) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(kW, kH);
  for (int32_t y = 0; y < kH; ++y) std::memset(B.ScanLine(y), Value, size_t(kW) * 3);
}

uint8_t At(const TBitmap& B, int32_t x, int32_t y) { return static_cast<const uint8_t*>(B.ScanLine(y))[x * 3 + 1]; }

// The share of the frame (0 .. 1) that shows the target.
double TargetShare(const TBitmap& B) {
  int64_t n = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) n += At(B, x, y) > (kSource + kTarget) / 2;
  return double(n) / (int64_t(kW) * kH);
}

bool AllOf(const TBitmap& B, uint8_t Value) {
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW * 3; ++x)
      if (static_cast<const uint8_t*>(B.ScanLine(y))[x] != Value) return false;
  return true;
}

class ShapedTransitions : public pixtest::TGuiSuite<"transition_shapes_test"> {
protected:
  void SetUp() override {
    Plain(fSource, kSource);
    Plain(fTarget, kTarget);
  }
  // A frame of Kind at Progress percent.
  std::unique_ptr<TBitmap> Frame(TIETransitionType Kind, float Progress) {
    fEngine.SetTransition(Kind);
    fEngine.PrepareBitmap(&fSource, &fTarget);
    auto out = std::make_unique<TBitmap>();
    fEngine.CreateBitmap(Progress, out.get());
    return out;
  }
  TBitmap fSource, fTarget;
  TIETransitionEffects fEngine{nullptr};
};

TEST_F(ShapedTransitions, TheTargetOpensThroughTheOutlineAndTheSourceClosesThroughIt) {
  for (const TIEShape shape : {iesEllipse, iesRectangle, iesStar6, iesHeart, iesFlower2}) {
    SCOPED_TRACE(int(shape));
    fEngine.Params()->TransitionShape = shape;
    double before = -1;
    for (const float p : {10.0f, 30.0f, 50.0f, 70.0f}) {
      const auto open = Frame(iettShapeExpand, p);
      // Out of the centre: the target there, the source in the corners.
      EXPECT_EQ(At(*open, kW / 2, kH / 2), kTarget) << p;
      if (p <= 30) EXPECT_EQ(At(*open, 0, 0), kSource) << p;
      const double share = TargetShare(*open);
      EXPECT_GT(share, before) << p;
      before = share;
      const auto close = Frame(iettShapeReduce, 100 - p);
      EXPECT_EQ(At(*close, kW / 2, kH / 2), kSource) << p;
      if (p <= 30) EXPECT_EQ(At(*close, 0, 0), kTarget) << p;
      // Closing is opening run backwards, with the pictures' places swapped.
      EXPECT_NEAR(TargetShare(*close), 1 - share, 0.03) << p;
    }
    // Before the last eighth the outline has covered the frame; closing, it has not begun.
    EXPECT_TRUE(AllOf(*Frame(iettShapeExpand, 87.4f), kTarget));
    EXPECT_TRUE(AllOf(*Frame(iettShapeReduce, 12.6f), kSource));
  }
}

TEST_F(ShapedTransitions, TheOutlineIsTheOneOfTheParameters) {
  fEngine.Params()->TransitionShape = iesRectangle;
  const auto box = Frame(iettShapeExpand, 40);
  fEngine.Params()->TransitionShape = iesDiamond;
  const auto diamond = Frame(iettShapeExpand, 40);
  // Both outlines cover the same box of the frame's aspect at the same time: the diamond around
  // the rectangle, its points beyond it.
  EXPECT_GT(TargetShare(*box), 0.1);
  int32_t boxOnly = 0, diamondOnly = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      boxOnly += At(*box, x, y) == kTarget && At(*diamond, x, y) == kSource;
      diamondOnly += At(*diamond, x, y) == kTarget && At(*box, x, y) == kSource;
    }
  EXPECT_LT(boxOnly, 10);
  EXPECT_GT(diamondOnly, 500);

  TIEShapeMask masks;
  EXPECT_NEAR(masks.Reach(iesRectangle, 200, 100), 0.97, 0.02);
  EXPECT_NEAR(masks.Reach(iesEllipse, 200, 100), 0.97 / std::sqrt(2.0), 0.02);
  // A frame opens solid: its opening shows the target with it.
  EXPECT_NEAR(masks.Reach(iesFrame, 200, 100), 0.97, 0.02);
  fEngine.Params()->TransitionShape = iesFrame;
  const auto frame = Frame(iettShapeExpand, 30);
  EXPECT_EQ(At(*frame, kW / 2, kH / 2), kTarget);
  fEngine.Params()->TransitionShape = iesRectangle;
  EXPECT_NEAR(TargetShare(*frame), TargetShare(*Frame(iettShapeExpand, 30)), 0.02);
}

TEST_F(ShapedTransitions, EveryOutlineStartsOnTheSourceAndEndsOnTheTarget) {
  for (int32_t shape = 0; shape < IEShapeCount; ++shape) {
    SCOPED_TRACE(shape);
    fEngine.Params()->TransitionShape = TIEShape(shape);
    for (const TIETransitionType kind : {iettShapeExpand, iettShapeReduce}) {
      EXPECT_TRUE(AllOf(*Frame(kind, 0), kSource));
      EXPECT_TRUE(AllOf(*Frame(kind, 100), kTarget));
      const auto middle = Frame(kind, 55);
      const double share = TargetShare(*middle);
      EXPECT_GT(share, 0.0);
      EXPECT_LT(share, 1.0);
    }
  }
}

TEST_F(ShapedTransitions, TheTargetShowsThroughTheLettersOfTheWord) {
  TIETransitionParams* p = fEngine.Params();
  p->WordTransWord = "H";
  p->WordTransFontName = "DejaVu Sans";
  p->WordTransFontStyle = TFontStyles{fsBold};
  EXPECT_TRUE(AllOf(*Frame(iettExpandWord, 0), kSource));
  EXPECT_TRUE(AllOf(*Frame(iettExpandWord, 100), kTarget));
  // Half way to its full zoom the word stands in the frame: some target in its letters, the
  // source around them.
  const auto half = Frame(iettExpandWord, 43.75f);
  const double letters = TargetShare(*half);
  EXPECT_GT(letters, 0.05);
  EXPECT_LT(letters, 0.6);
  EXPECT_EQ(At(*half, 0, 0), kSource);
  // Then a stroke is zoomed into until it fills the frame.
  double before = letters;
  for (const float q : {55.0f, 70.0f, 87.4f}) {
    const double share = TargetShare(*Frame(iettExpandWord, q));
    EXPECT_GT(share, before) << q;
    before = share;
  }
  EXPECT_GT(before, 0.97);

  // The style is the one of the parameters: bold letters show more of the target.
  p->WordTransFontStyle = TFontStyles{};
  EXPECT_LT(TargetShare(*Frame(iettExpandWord, 43.75f)), letters);
  // A word without letters dissolves.
  p->WordTransWord = "";
  const auto dissolved = Frame(iettExpandWord, 50);
  EXPECT_TRUE(AllOf(*dissolved, uint8_t((kSource * 512 + kTarget * 512) >> 10)));
}

TEST_F(ShapedTransitions, AKindWithoutFrameRoutineIsRefusedBeforeItRuns) {
  fEngine.SetSizes(kW, kH);
  fEngine.SetTransition(TIETransitionType(17));
  EXPECT_EQ(RaisedMessage([&] { fEngine.Run(true); }), "Unknown Transition!");
  EXPECT_FALSE(fEngine.Running());
  // A kind changed to one without a routine while running ends the run at the next tick.
  fEngine.SetTransition(iettShapeExpand);
  fEngine.PrepareBitmap(&fSource, &fTarget);
  ASSERT_TRUE(fEngine.Running());
  fEngine.SetTransition(TIETransitionType(17));
  EXPECT_NO_THROW(fEngine.TransitionTimerTick());
  EXPECT_FALSE(fEngine.Running());
}

} // namespace
