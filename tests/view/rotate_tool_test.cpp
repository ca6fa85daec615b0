// The rotate tool: angles, arrow keys, dragging with its snapping and preview timer, flipping,
// cancelling back to the saved bitmap, and the undo entry of a sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "support/image_samples.h"
#include "view/tool_rotate.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A 200 x 150 view showing a W x H picture of seeded noise with the rotate tool on. The drags stay
// in the lower left quarter of the view, where a move right or down turns the same way.
struct RotateFixture {
  std::unique_ptr<TVevozAdView> v;
  TIERotateToolInteraction* rot = nullptr;
  std::vector<std::pair<TIEUserInteractionEvent, int32_t>> events;
  // Counts the processor's OnFinishWork calls, which lets the timer test tell how many rotations
  // really ran.
  int32_t finished = 0;
  explicit RotateFixture(int32_t W = 60, int32_t H = 40) {
    IEResetInputState();
    v = viewtest::ShownView(200, 150);
    v->IEBitmap()->Allocate(W, H, ie24RGB);
    // The fixed seed gives fixtures of the same size the same picture, and noise makes a misplaced
    // pixel show up in the byte comparisons.
    std::mt19937 rng(7);
    pixtest::FillPixelBytes(*v->IEBitmap(), [&] { return uint8_t(rng()); });
    v->Update();
    v->SetMouseInteractGeneral({miRotateTool});
    rot = v->RotateTool();
    // Must match the colour Turned() passes to Rotate, or the corners uncovered by a turn would
    // differ.
    rot->SetBackgroundColor(clRed);
    v->Proc()->SetAutoUndo(true);
    v->Proc()->OnFinishWork = [this](TObject*) { ++finished; };
    // Both handlers capture this, so a fixture has to stay where it was built and must not be
    // copied or moved.
    v->OnUserInteraction = [this](TObject*, TIEUserInteractionEvent e, int32_t i) {
      events.push_back({e, i});
    };
  }
  void Key(uint16_t k) {
    v->DoKeyDown(k, {});
    v->DoKeyUp(k, {});
  }
  // Moves from (40, 110) by the steps given, the button held.
  void DragBy(const std::vector<int32_t>& Steps, TShiftState s = {}, bool Release = true) {
    // Steps add up: {5, 5, 7} visits x = 45, 50 and 57, and the button is released at 57.
    int32_t x = 40;
    v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x, 110);
    for (int32_t d : Steps)
      v->DoMouseMove(s + TShiftState{ssLeft}, x += d, 110);
    // With Release false the drag stays open, so a test can advance the timer clock before it lets
    // go of the button.
    if (Release) v->DoMouseUp(mbLeft, s, x, 110);
  }
};

// The bitmap's size and bytes.
std::vector<uint8_t> Picture(TIEBitmap& b) {
  std::vector<uint8_t> p = pixtest::PixelBytes(b);
  // The size goes in low byte first, 400 as 144 and 1, so pictures with equal bytes but different
  // dimensions still compare unequal.
  for (int32_t d : {b.Width(), b.Height()})
    p.push_back(uint8_t(d)), p.push_back(uint8_t(d >> 8));
  return p;
}

// Original turned by Angle (after a vertical flip when asked) by the processing component alone.
std::vector<uint8_t> Turned(TIEBitmap* Original, double Angle, bool Flip = false) {
  // Works on a copy, so one original can serve several expected pictures.
  TIEBitmap copy(Original);
  auto p = TVevozAdProc::CreateFromBitmap(&copy);
  // The flip has to come before the turn; in the other order the same angle would give a different
  // picture.
  if (Flip) p->Flip(fdVertical);
  p->Rotate(Angle, ierNone, clRed);
  return Picture(copy);
}

// Values beyond the range move by 360: 190 becomes -170 and -190 becomes 170. Both ends, -180 and
// 180, stay as given.
TEST(RotateTool, AnglesAreWrappedIntoPlusMinus180) {
  RotateFixture f;
  const struct {
    int32_t In, Out;
  } cases[] = {{190, -170}, {-180, -180}, {180, 180}, {360, 0}, {-190, 170}, {45, 45}};
  for (const auto& c : cases) {
    f.rot->SetRotation(c.In);
    EXPECT_EQ(f.rot->Rotation(), c.Out) << c.In;
  }
}

TEST(RotateTool, ArrowKeysTurnByTheStepAndUpFlips) {
  RotateFixture f;
  std::vector<int32_t> angles;
  for (int32_t k = 0; k < 4; ++k) {
    f.Key(VK_LEFT);
    angles.push_back(f.rot->Rotation());
  }
  // The third press goes from -180 to -270, which wraps to 90; the fourth comes back to 0.
  EXPECT_EQ(angles, (std::vector<int32_t>{-90, -180, 90, 0}));
  // Stops the test here if events are lacking, since the next lines index the first three.
  ASSERT_GE(f.events.size(), 3u);
  EXPECT_EQ(f.events[0].first, ieiRotateStart);
  EXPECT_EQ(f.events[1], std::make_pair(ieiRotating, -90));
  EXPECT_EQ(f.events[2].first, ieiRotateEnd);
  f.Key(VK_UP);
  EXPECT_TRUE(f.rot->Flipped());
  EXPECT_EQ(f.events.back().first, ieiFlipped);
  // A step below 1 leaves the arrows alone.
  f.rot->SetKeyboardRotateStep(0);
  f.Key(VK_RIGHT);
  EXPECT_EQ(f.rot->Rotation(), 0);
}

TEST(RotateTool, DraggingTurnsByThePixelsMovedAndShiftSnapsTo15) {
  // The first three drags move 17 pixels, which stays 17 at step 1 and becomes 15 with Shift or at
  // step 5. The last moves 23 and ends at 30, so snapping goes to the nearest multiple of 15 and
  // doesn't just cut down.
  const struct {
    std::vector<int32_t> Steps;
    TShiftState Shift;
    int32_t Step, Expected;
  } cases[] = {{{5, 5, 7}, {}, 1, 17},
               {{5, 5, 7}, {ssShift}, 1, 15},
               {{5, 5, 7}, {}, 5, 15},
               {{10, 13}, {ssShift}, 1, 30}};
  for (const auto& c : cases) {
    RotateFixture f;
    f.rot->SetMouseRotateStep(c.Step);
    f.DragBy(c.Steps, c.Shift);
    EXPECT_EQ(f.rot->Rotation(), c.Expected);
    EXPECT_EQ(f.events.back().first, ieiRotateEnd);
  }
}

TEST(RotateTool, MouseStepZeroKeepsOnlyTheQuadrantCursors) {
  RotateFixture f;
  f.rot->SetMouseRotateStep(0);
  // One point in each quadrant around the centre (30, 20) of the 60 x 40 picture, in bitmap
  // coordinates that are converted to the screen below.
  const struct {
    int32_t X, Y;
    TCursor Cursor;
  } cases[] = {{10, 10, 1814}, {10, 30, 1811}, {50, 10, 1812}, {50, 30, 1813}};
  f.v->DoMouseDown(mbLeft, {ssLeft}, f.v->XBmp2Scr(30), f.v->YBmp2Scr(5));
  for (const auto& c : cases) {
    f.v->DoMouseMove({ssLeft}, f.v->XBmp2Scr(c.X), f.v->YBmp2Scr(c.Y));
    EXPECT_EQ(f.v->Cursor(), c.Cursor) << c.X << "," << c.Y;
  }
  EXPECT_EQ(f.rot->Rotation(), 0);
  EXPECT_FALSE(f.rot->MouseMoveExclusive({ssLeft}, 0, 0, true));
}

TEST(RotateTool, ADragThatDoesNotTurnIsNotTaken) {
  RotateFixture f;
  f.v->DoMouseDown(mbLeft, {ssLeft}, 40, 110);
  EXPECT_TRUE(f.rot->Active());
  // Called directly instead of through DoMouseUp because the return value matters: false leaves
  // the release untaken when nothing was turned.
  EXPECT_FALSE(f.rot->MouseUpExclusive(mbLeft, {}, 40, 110));
  EXPECT_FALSE(f.rot->Active());
  for (const auto& e : f.events)
    EXPECT_NE(e.first, ieiRotateEnd);
  EXPECT_EQ(f.v->Proc()->UndoCount(), 0);
}

TEST(RotateTool, FlippedTurnsTheMirroredPictureTheOtherWay) {
  RotateFixture f;
  TIEBitmap original(f.v->IEBitmap());
  f.rot->SetFlipped(true);
  f.rot->SetRotation(30);
  // Flipped, 30 degrees matches a turn by 360 - 30 = 330 of the mirrored original.
  EXPECT_EQ(Picture(*f.v->IEBitmap()), Turned(&original, 330, true));
  f.rot->SetFlipped(false);
  // Byte equality with a single turn of the original shows that the tool starts again from the
  // saved picture; undoing the flip on already turned pixels would not give the same bytes.
  EXPECT_EQ(Picture(*f.v->IEBitmap()), Turned(&original, 30));
}

TEST(RotateTool, ASequenceSavesOneUndoEntryCaptionedByTheMode) {
  const struct {
    bool AutoCrop;
    const char* Caption;
  } cases[] = {{false, "Rotate"}, {true, "Rotate and Crop"}};
  for (const auto& c : cases) {
    RotateFixture f;
    f.rot->SetAutoCrop(c.AutoCrop);
    f.rot->SetRotation(20);
    f.rot->SetRotation(25);
    // Two angles in one sequence share a single entry. This is an ASSERT because the caption at
    // index 0 is read next.
    ASSERT_EQ(f.v->Proc()->UndoCount(), 1);
    EXPECT_EQ(f.v->Proc()->GetUndoCaptions(0), c.Caption);
  }
}

TEST(RotateTool, CancelRestoresTheSavedPictureExactly) {
  RotateFixture f;
  const std::vector<uint8_t> before = Picture(*f.v->IEBitmap());
  // With no turn pending, cancelling fires no event.
  f.rot->Cancel();
  EXPECT_TRUE(f.events.empty());
  f.rot->SetRotation(30);
  f.rot->SetFlipped(true);
  // Makes sure the picture did change, otherwise the equality after Cancel would prove nothing.
  ASSERT_NE(Picture(*f.v->IEBitmap()), before);
  f.rot->Cancel();
  EXPECT_EQ(Picture(*f.v->IEBitmap()), before);
  EXPECT_EQ(f.rot->Rotation(), 0);
  EXPECT_FALSE(f.rot->Flipped());
  EXPECT_EQ(f.events.back().first, ieiRotateCanceled);
}

TEST(RotateTool, SwitchingTheToolOffAcceptsTheTurn) {
  RotateFixture f;
  TIEBitmap original(f.v->IEBitmap());
  f.rot->SetRotation(30);
  f.v->SetMouseInteractGeneral({miZoom});
  EXPECT_FALSE(f.rot->Enabled());
  // The angle reads 0 again although the picture keeps its 30 degrees: the turn is now part of the
  // bitmap.
  EXPECT_EQ(f.rot->Rotation(), 0);
  EXPECT_EQ(Picture(*f.v->IEBitmap()), Turned(&original, 30));
}

TEST(RotateTool, TheTimerMergesMovesIntoOneRotation) {
  RotateFixture f;
  TIEBitmap original(f.v->IEBitmap());
  f.DragBy({3, 4, 5}, {}, false);
  // The angle already follows the moves, 3 + 4 + 5 = 12, while the pixels wait for the timer.
  EXPECT_EQ(f.finished, 0);
  EXPECT_EQ(f.rot->Rotation(), 12);
  IEAdvanceTimerClock(10);
  EXPECT_EQ(f.finished, 1);
  EXPECT_EQ(Picture(*f.v->IEBitmap()), Turned(&original, 12));
  // Releases at 40 + 12 = 52, where the last move ended, so no further turn is due and the count
  // stays at 1.
  f.v->DoMouseUp(mbLeft, {}, 52, 110);
  EXPECT_EQ(f.finished, 1);

  // Released before the timer ticked: the release makes the turn, and the timer has nothing left.
  RotateFixture g;
  TIEBitmap second(g.v->IEBitmap());
  g.DragBy({6, 2});
  EXPECT_EQ(g.finished, 1);
  IEAdvanceTimerClock(50);
  EXPECT_EQ(g.finished, 1);
  EXPECT_EQ(Picture(*g.v->IEBitmap()), Turned(&second, 8));
}

TEST(RotateTool, AFastPreviewTurnsAReducedCopyAndTheReleaseTheWholePicture) {
  RotateFixture f(400, 300);
  f.v->SetZoom(25);
  f.rot->SetFastPreview(true);
  f.rot->SetAntialiasMode(ierBilinear);
  // Has to be copied before the drag, because the preview puts a smaller bitmap in the view.
  TIEBitmap original(f.v->IEBitmap());
  f.DragBy({4, 6}, {}, false);
  IEAdvanceTimerClock(10);
  EXPECT_TRUE(f.rot->ImageIsPreview());
  // At 25 % the 400 pixel width covers 100 screen pixels, so a reduced copy shown at 100 % can
  // stand in for it. The limit of 200 leaves room for the wider bounds of the turned picture.
  EXPECT_LT(f.v->IEBitmap()->Width(), 200);
  EXPECT_DOUBLE_EQ(f.v->ZoomX(), 100);
  f.v->DoMouseUp(mbLeft, {}, 50, 110);
  EXPECT_FALSE(f.rot->ImageIsPreview());
  EXPECT_DOUBLE_EQ(f.v->ZoomX(), 25);
  // The expected picture comes from the full-size original turned by 4 + 6 = 10 degrees, so a
  // result enlarged from the preview would fail.
  TIEBitmap expected(&original);
  TVevozAdProc::CreateFromBitmap(&expected)->Rotate(10, ierBilinear, clRed);
  EXPECT_EQ(Picture(*f.v->IEBitmap()), Picture(expected));
}

} // namespace
