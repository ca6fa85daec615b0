// The layer creation tool under scripted mouse sequences: minimum sizes and dropped creations
// with their undo entry, the move threshold, the size locks, stamps, presses left to the view,
// the area rulers, the previous layer coming back, and the work queued behind the mouse step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "layers/text_layer.h"
#include "layer_tool_script.h"
#include "library/init.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// The tool script, with the layer notifications that begin creations logged.
struct Creating : viewtest::LayerToolScript {
  std::vector<std::string> log;
  explicit Creating(TIEMouseInteractLayers Layers, TIELayerOptions Options = TIELayerOptions{loAutoUndoChangesByUser},
                    TIEMouseInteract General = {})
      : LayerToolScript(Layers, Options, General) {
    v->OnLayerNotifyEx = [this](TObject*, int32_t, TIELayerEvent e) {
      if (e == ielBeginCreating) log.push_back("begin");
    };
  }
  // A dialog script stays installed until it is replaced, and those set here capture test locals
  // by reference, so leaving one behind would let a later dialog call into dead variables.
  ~Creating() { IESetDialogScript({}); }
  // Press, moves of 5 pixels at most on the longer axis, release.
  void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool release = true) {
    Press(x0, y0);
    // The longer axis sets the number of moves and the division truncates: 40 pixels give 8 moves
    // of 5, and a drag of less than 10 on both axes is one single move.
    const int32_t n = std::max({std::abs(x1 - x0) / 5, std::abs(y1 - y0) / 5, 1});
    // Each point is worked out from the start, so rounding does not add up and the last move, k =
    // n, lands exactly on the end.
    for (int32_t k = 1; k <= n; ++k) Move(x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n);
    if (release) Release(x1, y1);
  }
};

TEST(LayerCreateTool, SmallDragsAreDroppedWithTheirUndoEntryButLinesNeedOnlyOneSide) {
  // For shapes the rows bracket the limit: 6 x 6 is kept, while 3 or 4 on one side is enough to
  // drop the layer even when the other is 200. Lines and angles survive with one long side.
  const struct {
    TIEMouseInteractLayerItems Mode;
    int32_t W, H;
    bool Kept;
  } cases[] = {
      {mlCreateLineLayers, 3, 200, true},  {mlCreateShapeLayers, 3, 200, false},
      {mlCreateShapeLayers, 6, 6, true},   {mlCreateShapeLayers, 200, 4, false},
      {mlCreateAngleLayers, 40, 3, true},  {mlCreateTextLayers, 4, 4, false},
  };
  for (const auto& c : cases) {
    Creating t({c.Mode});
    const int32_t undo = t.v->Proc()->UndoCount();
    t.Drag(20, 20, 20 + c.W, 20 + c.H);
    SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.W) + "x" + std::to_string(c.H));
    EXPECT_EQ(t.v->LayersCount(), c.Kept ? 2 : 1);
    // A dropped creation has to take its undo entry back, or the next undo would step over a
    // change that is no longer there.
    EXPECT_EQ(t.v->Proc()->UndoCount(), undo + (c.Kept ? 1 : 0));
    EXPECT_EQ(t.Count(ieiLayerCreateStart), 1);
    EXPECT_EQ(t.Count(ieiLayerCreateEnacted), c.Kept ? 1 : 0);
    EXPECT_EQ(t.Count(ieiLayerCreateCanceled), c.Kept ? 0 : 1);
    EXPECT_EQ(t.v->InteractionState(), ieisNone);
  }
}

TEST(LayerCreateTool, MovesOfTwoPixelsFromTheLastHandledOneAreIgnored) {
  const struct {
    int32_t dx, dy;
    bool Handled;
  } cases[] = {{2, 2, false}, {-2, 1, false}, {3, 0, true}, {0, -3, true}};
  for (const auto& c : cases) {
    Creating t({mlCreateShapeLayers});
    t.Press(100, 100);
    // This move sets the new reference point: the offsets in the table count from (120, 110), not
    // from the press.
    t.Move(120, 110);
    ASSERT_EQ(t.v->LayersCount(), 2);
    EXPECT_EQ(t.Top()->Width(), 20);
    EXPECT_EQ(t.v->InteractionState(), ieisCreatingLayer);
    const int32_t creating = t.Count(ieiLayerCreating);
    t.Move(120 + c.dx, 110 + c.dy);
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    EXPECT_EQ(t.Count(ieiLayerCreating), creating + (c.Handled ? 1 : 0));
    EXPECT_EQ(t.Top()->Width(), c.Handled ? 20 + c.dx : 20);
    EXPECT_EQ(t.Top()->Height(), c.Handled ? 10 + c.dy : 10);
    t.Release(120 + c.dx, 110 + c.dy);
  }
}

TEST(LayerCreateTool, LockWidthFixesTheWidthFromThePressOrTheRightEdgeUnlessAnAspectRatioIsLocked) {
  const struct {
    int32_t LockWidth;
    // -1 leaves it off. With 1.5 the layer comes out 80 x 50, the plain drag, so here the ratio
    // only cancels the width lock and does not shape the box.
    double LockAspect;
    int32_t From, To;
    int32_t PosX, Width;
  } cases[] = {
      {50, -1, 20, 100, 20, 50},   // rightwards: from the press
      {50, -1, 150, 60, 10, 50},   // leftwards: the right edge at the pointer
      {50, 1.5, 20, 100, 20, 80},  // a positive aspect ratio switches the locks off
      {0, -1, 150, 60, 60, 90},
  };
  for (const auto& c : cases) {
    Creating t({mlCreateShapeLayers});
    t.v->LayerCreateInteraction()->SetLockWidth(c.LockWidth);
    t.v->LayerCreateInteraction()->SetLockAspectRatio(c.LockAspect);
    t.Drag(c.From, 40, c.To, 90);
    SCOPED_TRACE(std::to_string(c.From) + "->" + std::to_string(c.To) + " lock " + std::to_string(c.LockWidth));
    ASSERT_EQ(t.v->LayersCount(), 2);
    // Leftwards under a lock of 50 the right edge is at the pointer, 60, so the layer starts at 60
    // - 50 = 10.
    EXPECT_EQ(t.Top()->PosX(), c.PosX);
    EXPECT_EQ(t.Top()->Width(), c.Width);
    EXPECT_EQ(t.Top()->PosY(), 40);
    EXPECT_EQ(t.Top()->Height(), 50);
  }
}

TEST(LayerCreateTool, TheBackgroundBoundsAndTheMoveSizeHandlerShapeTheDrag) {
  const struct {
    bool Prevent, Handler;
    TPoint From, To;
    int32_t Count;
    TRect Box;  // PosX, PosY, Width, Height of the new layer
  } cases[] = {
      {true, false, Point(250, 200), Point(330, 280), 2, Rect(250, 200, 50, 50)},   // clipped at the far edges
      {true, false, Point(60, 60), Point(-20, -30), 2, Rect(0, 0, 60, 60)},        // and at the near ones
      {true, false, Point(310, 100), Point(350, 150), 1, Rect(0, 0, 0, 0)},        // a press outside is the view's
      {false, false, Point(250, 200), Point(330, 280), 2, Rect(250, 200, 80, 80)},
      {false, true, Point(20, 20), Point(100, 60), 2, Rect(20, 20, 40, 40)},        // the handler's size wins
  };
  for (const auto& c : cases) {
    TIELayerOptions o{loAutoUndoChangesByUser};
    if (c.Prevent) o.Include(loPreventOutOfBounds);
    Creating t({mlCreateShapeLayers}, o);
    if (c.Handler)
      t.v->OnLayerMoveSize = [](TObject*, TIELayer*, TIELayerEvent e, double&, double&, double& w, double& h) {
        EXPECT_EQ(e, ielCreating);
        // The handler gets the size by reference and its values replace the dragged 80 x 40, which
        // is how a program can force a size during creation.
        w = h = 40;
      };
    t.Drag(c.From.X, c.From.Y, c.To.X, c.To.Y);
    SCOPED_TRACE(std::to_string(c.From.X) + "->" + std::to_string(c.To.X) + (c.Prevent ? " bounded" : ""));
    ASSERT_EQ(t.v->LayersCount(), c.Count);
    // Without a new layer Top() would be the background, which Box does not describe.
    if (c.Count < 2) continue;
    EXPECT_EQ(t.Top()->PosX(), c.Box.Left);
    EXPECT_EQ(t.Top()->PosY(), c.Box.Top);
    // From 250 to 330 would be 80 wide, but the bounds end at 300, so 50 is left.
    EXPECT_EQ(t.Top()->Width(), c.Box.Right);
    EXPECT_EQ(t.Top()->Height(), c.Box.Bottom);
  }
}

TEST(LayerCreateTool, AStampIsTheDefaultSizeCentredOnTheClickAndKeptAtOnce) {
  Creating t({mlCreateShapeLayers}, TIELayerOptions{loStampMode, loAutoUndoChangesByUser});
  // A shape added without a size in a second view supplies the default width and height, so the
  // test does not depend on fixed numbers.
  auto reference = viewtest::ShownView(100, 100);
  const int32_t dw = reference->GetLayer(reference->LayersAdd(ielkShape))->Width();
  const int32_t dh = reference->GetLayer(reference->LayersCount() - 1)->Height();
  t.Press(150, 120);
  // Kept already at the press; the release that follows must not add a second layer.
  EXPECT_EQ(t.Count(ieiLayerCreateEnacted), 1);
  t.Release(150, 120);
  ASSERT_EQ(t.v->LayersCount(), 2);
  TIELayer* l = t.Top();
  EXPECT_EQ(l->Width(), dw);
  EXPECT_EQ(l->Height(), dh);
  EXPECT_NEAR(l->PosX() + l->Width() / 2.0, 150, 1);
  EXPECT_NEAR(l->PosY() + l->Height() / 2.0, 120, 1);
  EXPECT_EQ(t.v->LayersCurrent(), 1);
}

TEST(LayerCreateTool, APressOnALayerIsLeftToTheViewWhenItMovesLayers) {
  Creating t({mlMoveLayers, mlCreateShapeLayers});
  // The background lies under both presses; left selectable, it could take the second one, which
  // is meant to create.
  t.v->GetLayer(0)->SetSelectable(false);
  t.v->LayersAdd(ielkShape, 50, 30, 40, 20);
  t.v->PaintInvalid();
  // The press falls inside the shape, 50 to 89 by 30 to 49, and the drag of (20, 10) moves it to
  // (70, 40).
  t.Drag(60, 40, 80, 50);
  EXPECT_EQ(t.v->LayersCount(), 2);
  EXPECT_EQ(t.v->GetLayer(1)->PosX(), 70);
  EXPECT_EQ(t.v->GetLayer(1)->PosY(), 40);
  EXPECT_EQ(t.Count(ieiLayerCreateStart), 0);
  // Off the layer the drag creates.
  t.Drag(150, 100, 200, 150);
  EXPECT_EQ(t.v->LayersCount(), 3);
}

TEST(LayerCreateTool, AnAreaRulerShowsARedBorderedWhiteLabelWhileHeldAndLeavesNothing) {
  const struct {
    TIEMouseInteractItems Item;
    TIEShape Shape;
    TIEMeasureType Kind;
  } cases[] = {{miMeasureRect, iesRectangle, iemRectArea}, {miMeasureEllipse, iesEllipse, iemEllipseArea}};
  for (const auto& c : cases) {
    Creating t({}, TIELayerOptions{loAutoUndoChangesByUser}, {c.Item});
    // An entry from earlier work stays.
    t.v->Proc()->SaveUndo(ieuImage);
    // Read after the extra entry, so the final comparison shows that removing the label takes no
    // older entry with it.
    const int32_t undo = t.v->Proc()->UndoCount();
    std::vector<TIEMeasureType> measured;
    t.v->OnMeasure = [&](TObject*, TIEMeasureType k, TIELayer*, double Value, TIEUnits&) {
      measured.push_back(k);
      EXPECT_GT(Value, 0);
    };
    // Not released: the label exists only while the button is held, and the checks up to the
    // release look at it in that state.
    t.Drag(50, 50, 150, 130, false);
    SCOPED_TRACE(c.Item);
    ASSERT_EQ(t.v->LayersCount(), 2);
    EXPECT_EQ(t.v->InteractionState(), ieisMeasuring);
    auto* label = dynamic_cast<TIETextLayer*>(t.Top());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->RulerMode(), iermLabel);
    EXPECT_EQ(label->BorderColor(), TColor(255));
    EXPECT_EQ(label->FillColor(), TColor(0xFFFFFF));
    EXPECT_EQ(label->BorderShape(), c.Shape);
    EXPECT_EQ(label->Width(), 100);
    t.v->PaintInvalid();
    // The label's middle is white, its edge red.
    const TRGB inside = t.v->BackBuffer()->GetPixels(t.X(100), t.Y(60));
    EXPECT_GT(inside.g, 200);
    if (c.Shape == iesRectangle) {
      bool red = false;
      // Starts a pixel outside the left edge at 50 and runs to 52, so a border that lands a pixel
      // off through rounding is still found.
      for (int32_t x = t.X(50) - 1; x <= t.X(52); ++x) {
        const TRGB p = t.v->BackBuffer()->GetPixels(x, t.Y(90));
        red = red || (p.r > 180 && p.g < 100 && p.b < 100);
      }
      EXPECT_TRUE(red);
    }
    EXPECT_GT(t.Count(ieiMeasuringArea), 0);
    ASSERT_FALSE(measured.empty());
    EXPECT_EQ(measured.back(), c.Kind);
    t.Release(150, 130);
    EXPECT_EQ(t.v->LayersCount(), 1);
    EXPECT_EQ(t.v->Proc()->UndoCount(), undo);
    EXPECT_EQ(t.Count(ieiLayerCreateStart) + t.Count(ieiLayerCreateCanceled), 0);
  }
}

TEST(LayerCreateTool, ADroppedCreationGivesBackThePreviousLayerWithPreventDeselection) {
  const struct {
    bool Prevent;
    int32_t Current;
  } cases[] = {{true, 1}, {false, 0}};
  for (const auto& c : cases) {
    TIELayerOptions o{loAutoUndoChangesByUser};
    if (c.Prevent) o.Include(loPreventDeselection);
    Creating t({mlCreateShapeLayers}, o);
    t.v->LayersAdd(ielkShape, 200, 150, 30, 20);
    ASSERT_EQ(t.v->LayersCurrent(), 1);
    // Only 3 pixels wide, too narrow for a shape, so the creation is dropped on release. The press
    // at (10, 10) is clear of the existing layer.
    t.Drag(10, 10, 13, 40);
    EXPECT_EQ(t.v->LayersCount(), 2);
    EXPECT_EQ(t.v->LayersCurrent(), c.Current) << c.Prevent;
  }
}

// The image prompt and the text editor wait for the mouse step to end; a press that comes first
// runs the waiting step, then is handled.
TEST(LayerCreateTool, ThePromptRunsAfterTheMouseStepAndBeforeTheNextPress) {
  Creating t({mlCreateImageLayers}, TIELayerOptions{loAutoUndoChangesByUser, loAutoPromptForImage});
  IESetDialogScript([&](TObject*) {
    t.log.push_back("prompt");
    return false;
  });
  const int32_t undo = t.v->Proc()->UndoCount();
  t.Drag(20, 20, 80, 60);
  // The prompt has not run: the release only queues it, and the new layer stays in the view, not
  // yet kept, until the queue runs.
  EXPECT_EQ(t.log, (std::vector<std::string>{"begin"}));
  EXPECT_EQ(IEQueuedCallCount(), 1);
  EXPECT_EQ(t.v->LayersCount(), 2);
  t.log.clear();
  t.Press(150, 100);
  // The press first runs the waiting prompt, then begins its own creation. That one has announced
  // itself but adds no layer before a move, so the count below is back to the background alone.
  EXPECT_EQ(t.log, (std::vector<std::string>{"prompt", "begin"}));
  EXPECT_EQ(IEQueuedCallCount(), 0);
  // The cancelled prompt dropped the layer and its undo entry.
  EXPECT_EQ(t.v->LayersCount(), 1);
  EXPECT_EQ(t.v->Proc()->UndoCount(), undo);
  t.Release(150, 100);
}

TEST(LayerCreateTool, AChosenImageFillsTheNewLayerWhenTheQueueRunsAndAFileThatFailsDropsIt) {
  TIEImagingLibraryScope library;  // the codecs plug in here
  const struct {
    std::string File;
    bool Kept;
  } cases[] = {
      {std::string(PIXMORA_TESTS_DIR) + "/data/samples/png/pngsuite/basn6a08.png", true},
      {std::string(PIXMORA_TESTS_DIR) + "/view/layer_tool_script.h", false},
  };
  for (const auto& c : cases) {
    Creating t({mlCreateImageLayers}, TIELayerOptions{loAutoUndoChangesByUser, loAutoPromptForImage});
    IESetDialogScript([&](TObject* d) {
      auto* open = dynamic_cast<TOpenDialog*>(d);
      if (!open) return false;
      open->FileName = c.File;
      return true;
    });
    const int32_t undo = t.v->Proc()->UndoCount();
    t.Drag(20, 20, 80, 60);
    // An image layer is not reported as kept on release, as the prompt can still drop it.
    EXPECT_EQ(t.Count(ieiLayerCreateEnacted), 0);
    EXPECT_EQ(IEProcessQueuedCalls(), 1);
    SCOPED_TRACE(c.File);
    EXPECT_EQ(t.v->LayersCount(), c.Kept ? 2 : 1);
    EXPECT_EQ(t.v->Proc()->UndoCount(), undo + (c.Kept ? 1 : 0));
    EXPECT_EQ(t.Count(ieiLayerCreateEnacted), c.Kept ? 1 : 0);
    // The PNG is 32 pixels wide. When the header file fails to load the layer is gone, and Top()
    // is the 300-wide background.
    EXPECT_EQ(t.Top()->GetBitmap()->Width(), c.Kept ? 32 : 300);
    EXPECT_EQ(t.v->InteractionState(), ieisNone);
  }
}

TEST(LayerCreateTool, EscapeAndDeleteDropTheDragWithKeyboardShortcuts) {
  for (const uint16_t key : {uint16_t(27), uint16_t(46)}) {
    Creating t({mlCreateShapeLayers}, TIELayerOptions{loAutoUndoChangesByUser, loKeyboardShortcuts});
    t.Drag(20, 20, 80, 60, false);
    ASSERT_EQ(t.v->LayersCount(), 2);
    uint16_t k = key;
    t.v->DoKeyDown(k, {});
    EXPECT_EQ(t.v->LayersCount(), 1) << key;
    EXPECT_EQ(t.Count(ieiLayerCreateCanceled), 1) << key;
    // The button is still down when the key drops the layer, so its later release must neither
    // finish nor restart the creation.
    t.Release(80, 60);
    EXPECT_EQ(t.v->LayersCount(), 1) << key;
  }
}

TEST(LayerCreateTool, TheTextEditorIsQueuedAfterTheLayerIsKept) {
  Creating t({mlCreateTextLayers}, TIELayerOptions{loAutoUndoChangesByUser, loAutoTextEditing});
  t.Drag(20, 20, 120, 60);
  EXPECT_EQ(t.v->LayersCount(), 2);
  EXPECT_EQ(t.Count(ieiLayerCreateEnacted), 1);
  // For text the layer is kept first and only the editor waits, so enacted is reported before the
  // queue runs.
  EXPECT_EQ(IEQueuedCallCount(), 1);
  // Without a host to report to, what the editor raises comes out of the queue's pump.
  try {
    IEProcessQueuedCalls();
  } catch (const std::exception&) {
  }
  // The call leaves the queue even when it throws, so it is not run again.
  EXPECT_EQ(IEQueuedCallCount(), 0);
}

} // namespace
