// The view's behaviour around its core: interaction modes, notifications, smooth movement,
// stepping through frames and operations on its content.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "components/vevozad_io.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "support/tool_runner.h"
#include "view/tool_crop.h"
#include "view/tool_rotate.h"
#include "view/tool_transform.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Drives a view through its public setters and event handlers and checks the state and the
// notifications that result. The tests build their own views, so none depends on the modes, layers
// or image left by another. Input state and the timer clock are shared by the process, which is
// why the smooth movement tests reset the first and advance the second by hand instead of waiting.
// Where repainting matters, a test first paints what is pending and then looks at the invalid
// rectangle, so that whatever it finds was caused by the call under test.
const std::string kSamples = std::string(PIXMORA_TESTS_DIR) + "/data/samples/";

std::unique_ptr<TVevozAdView> MakeView(int32_t w = 200, int32_t h = 150) {
  return viewtest::ShownView(w, h);
}

// Gives the view a 24 bit image of one colour. Update has to follow, because the bitmap is changed
// directly and the view must take in its new size.
void Fill(TVevozAdView& v, int32_t w, int32_t h, TColor c = clWhite) {
  v.IEBitmap()->Allocate(w, h, ie24RGB);
  v.IEBitmap()->Fill(double(c));
  v.Update();
}

// ---- Interaction modes ----

TEST(ViewModes, WritingASetMakesItConsistent) {
  struct Case {
    TIEMouseInteract In, Out;
  } cases[] = {
      {{miZoom, miSelect}, {miZoom, miSelect}},
      {{miSmoothZoom, miZoom}, {miSmoothZoom}},
      {{miZoom, miDblClickZoom}, {miZoom}},
      {{miScroll, miSelect}, {miScroll}},  // two exclusive items: the first one wins
      {{miSelectZoom, miMovingScroll}, {miSelectZoom, miMovingScroll}},
  };
  for (const auto& c : cases) {
    // A new view for each case, because the outcome also depends on the set in force before, as
    // the next test shows.
    auto v = MakeView();
    v->SetMouseInteractGeneral(c.In);
    EXPECT_TRUE(v->MouseInteractGeneral() == c.Out) << c.In.Bits64();
  }
}

TEST(ViewModes, NewlyAddedExclusiveItemReplacesTheOldOne) {
  auto v = MakeView();
  v->SetMouseInteractGeneral({miZoom, miSelect});
  // miSelect and miScroll exclude each other. miSelect was already in the set and miScroll is new,
  // so miScroll wins; miZoom goes with either and stays.
  v->SetMouseInteractGeneral({miZoom, miSelect, miScroll});
  EXPECT_TRUE(v->MouseInteractGeneral() == (TIEMouseInteract{miZoom, miScroll}));
}

TEST(ViewModes, TheSameValueAgainChangesNothing) {
  auto v = MakeView();
  Fill(*v, 40, 30);
  v->SetMouseInteractGeneral({miZoom, miSelect});
  // Clears what Fill and the first setter left to repaint. A non-empty rectangle after the second
  // setter could then come from that call alone.
  v->PaintInvalid();
  v->SetMouseInteractGeneral({miZoom, miSelect});
  EXPECT_LE(v->InvalidRect().Width(), 0);
}

TEST(ViewModes, EveryImageToolModeIsTakenAndEnablesItsTool) {
  const struct {
    TIEMouseInteractItems Item;
    // The lambdas capture nothing and so convert to plain function pointers. Their return type
    // must be spelled out: a lambda returning the concrete tool class would not match this pointer
    // type.
    TIEUserInteraction* (*Tool)(TVevozAdView&);
  } cases[] = {
      {miCropTool, [](TVevozAdView& v) -> TIEUserInteraction* { return v.CropTool(); }},
      {miRotateTool, [](TVevozAdView& v) -> TIEUserInteraction* { return v.RotateTool(); }},
      {miTransformTool, [](TVevozAdView& v) -> TIEUserInteraction* { return v.TransformTool(); }},
  };
  for (const auto& c : cases) {
    auto v = MakeView();
    Fill(*v, 40, 30);
    // Starting from an ordinary mode makes the tool mode displace something: afterwards the set
    // must hold the tool's item alone.
    v->SetMouseInteractGeneral({miZoom, miSelect});
    v->SetMouseInteractGeneral({c.Item});
    EXPECT_TRUE(v->MouseInteractGeneral() == (TIEMouseInteract{c.Item})) << int(c.Item);
    EXPECT_TRUE(v->MouseInteractLayers().Empty()) << int(c.Item);
    EXPECT_TRUE(c.Tool(*v)->Enabled()) << int(c.Item);
    v->SetMouseInteractGeneral({miZoom});
    EXPECT_FALSE(c.Tool(*v)->Enabled()) << int(c.Item);
  }
}

TEST(ViewModes, LayerTransformsDropZoomAndRestoreComesBack) {
  auto v = MakeView();
  v->SetMouseInteractGeneral({miZoom});
  // The two sets constrain each other. Asking for layer transforms empties the general set, which
  // held miZoom, and asking for scrolling below empties the layer set in turn.
  v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers});
  EXPECT_TRUE(v->MouseInteractGeneral().Empty());
  EXPECT_TRUE(v->MouseInteractLayers() == (TIEMouseInteractLayers{mlMoveLayers, mlResizeLayers}));
  v->SetMouseInteractGeneral({miScroll});
  EXPECT_TRUE(v->MouseInteractLayers().Empty());  // scrolling leaves no layer transform
  v->RestorePrevMouseInteractions();
  EXPECT_TRUE(v->MouseInteractGeneral() == TIEMouseInteract{miScroll});
}

TEST(ViewModes, TempCursorYieldsToAZoneCursorAndRestoreBringsTheUsersBack) {
  auto v = MakeView();
  v->SetCursor(crCross);
  v->SetTempCursor(1782, true);
  EXPECT_EQ(v->Cursor(), 1782);
  EXPECT_TRUE(v->IsCursorCustom());
  // With a zone cursor active the view draws its own, so the pointer asked for next is not used:
  // the cursor becomes -1, which is crNone in the VCL.
  v->IE_SetCurrentZoneCursor(iecsCircle);
  v->SetTempCursor(1782, false);
  EXPECT_EQ(v->Cursor(), -1);
  v->IE_SetCurrentZoneCursor(iecsDefault);
  // Brings back the cursor given to SetCursor, not the last temporary one, and clears the custom
  // mark.
  v->RestoreCursor();
  EXPECT_EQ(v->Cursor(), crCross);
  EXPECT_FALSE(v->IsCursorCustom());
}

TEST(ViewModes, AHintHandlerThatLengthensTheTextWidensTheMinimum) {
  auto v = MakeView();
  // Text and X are references, so the handler's changes take effect: X goes from 10 to 15, and the
  // text grows past the minimum text "W: 0000", which is then replaced by the longer one.
  v->OnInteractionHint = [](TObject*, int32_t, std::string& Text, int32_t& X, int32_t&) {
    Text = "Width: 1234 px";
    X += 5;
  };
  v->SetInteractionHintEx(3, "W: 1", 10, 20, "W: 0000", false);
  EXPECT_EQ(v->InteractionHint(), "Width: 1234 px");
  EXPECT_EQ(v->InteractionHintMinText(), "Width: 1234 px");
  EXPECT_EQ(v->InteractionHintPt().X, 15);
  EXPECT_EQ(v->InteractionHintOp(), 3);
}

// ---- Notifications ----

TEST(ViewNotify, LoadingTellsTheViewInOrder) {
  TIEImagingLibraryScope library;
  auto v = MakeView();
  v->SetHasParent(true);
  std::vector<std::string> seen;
  // The sender is folded into the recorded word, so the single comparison at the end checks the
  // order of the events and who sent them.
  v->OnImageLoaded = [&](TObject* s) { seen.push_back(s == v->IO() ? "loaded" : "loaded?"); };
  v->OnIONotify = [&](TObject*, TIEIOWorkType e) { seen.push_back("io" + std::to_string(int(e))); };
  ASSERT_TRUE(v->IO()->LoadFromFile(kSamples + "png/pngsuite/basn2c08.png"));
  // The image is announced between the start and the end notification of the load, and nothing is
  // sent twice.
  EXPECT_EQ(seen, (std::vector<std::string>{"io0", "loaded", "io1"}));
}

TEST(ViewNotify, ViewChangesReachTheOwner) {
  auto v = MakeView(100, 100);
  Fill(*v, 400, 400);
  std::vector<int32_t> changes;
  v->OnViewChange = [&](TObject*, int32_t c) { changes.push_back(c); };
  // The zoom arrives by reference before it is applied, so the handler can replace it: 300 is
  // asked for and 250 is set. The codes differ between the two events: a zoom is 2 here but 1 in
  // OnViewChange, where 0 is a scroll.
  v->OnViewChanging = [](TObject*, int32_t c, double& z) {
    if (c == 2 && z == 300) z = 250;
  };
  v->SetViewXY(10, 10);
  v->SetZoom(300);
  EXPECT_EQ(v->Zoom(), 250);
  // Just the first and the last notification are pinned down; further ones in between are allowed.
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.front(), 0);
  EXPECT_EQ(changes.back(), 1);
}

TEST(ViewNotify, SeekStepsThroughTheFramesOfAnIcon) {
  TIEImagingLibraryScope library;
  const std::string ico = kSamples + "ico/pillow/python.ico";
  ASSERT_TRUE(pixtest::ToolAvailable("icotool", "icoutils"));
  const pixtest::TToolResult listed = pixtest::RunTool({pixtest::FindTool("icotool"), "-l", ico});
  ASSERT_TRUE(pixtest::Succeeded(listed));
  // icotool prints one line per entry, so counting line ends gives a number of frames that does
  // not come from the library under test.
  const int32_t entries = int32_t(std::count(listed.Out.begin(), listed.Out.end(), '\n'));
  // With fewer than three frames, index 1 would already be the last one and the steps to next and
  // to last could not be told apart.
  ASSERT_GE(entries, 3);

  auto v = MakeView();
  ASSERT_TRUE(v->IO()->LoadFromFile(ico));
  ASSERT_EQ(v->IO()->Params()->ImageCount(), entries);
  EXPECT_FALSE(v->CanSeek(ieioSeekPrior));
  EXPECT_TRUE(v->CanSeek(ieioSeekNext));
  v->Seek(ieioSeekNext);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 1);
  v->Seek(ieioSeekLast);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), entries - 1);
  EXPECT_FALSE(v->CanSeek(ieioSeekNext));
  // On the last frame the empty-name form loads nothing; a handler may pick the frame.
  EXPECT_EQ(v->IO()->Seek(ieioSeekNext), entries - 1);
  // The handler gets the target index by reference. The seek asks for the last frame, but 0 is
  // what gets loaded and returned.
  v->OnImageSeek = [](TObject*, TIEIOSeekDestination, const std::string&, int32_t& i) { i = 0; };
  EXPECT_EQ(v->IO()->Seek(ieioSeekLast, ico), 0);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 0);
}

TEST(ViewNotify, SeekWithSeveralLayersSelectsTheNeighbouringLayer) {
  auto v = MakeView();
  Fill(*v, 20, 20);
  TIEBitmap pic(5, 5, ie24RGB);
  v->LayersAdd(&pic, 0, 0, true);
  v->LayersAdd(&pic, 0, 0, true);
  ASSERT_EQ(v->LayersCurrent(), 2);
  // No file has been loaded, so there are no frames to step through; the seek moves the current
  // layer from 2 to 1 and back.
  EXPECT_TRUE(v->CanSeek(ieioSeekPrior, true));
  v->Seek(ieioSeekPrior, true);
  EXPECT_EQ(v->LayersCurrent(), 1);
  v->Seek(ieioSeekNext, true);
  EXPECT_EQ(v->LayersCurrent(), 2);
}

// ---- Smooth movement ----

TEST(ViewSmooth, ScrollMovesAnEighthAStepAndEndsExactlyThere) {
  // A mouse button still marked as held by an earlier test would stop the movement, as the zoom
  // test below shows.
  IEResetInputState();
  auto v = MakeView(100, 100);
  // The image is far wider than the view, which puts position 800 within the scrolling range.
  Fill(*v, 2000, 100);
  int finished = 0;
  v->OnFinishSmoothTask = [&](TObject*, TIESmoothTask t) { finished += t == iestScroll; };
  // The way to go is 800, and an eighth of it is the 100 seen right after the call, before the
  // clock has moved.
  v->SetViewXYSmooth(800, 0);
  EXPECT_EQ(v->ViewX(), 100);  // the first step runs at once
  // The limit of 200 rounds keeps a movement that never ends from hanging the test; the checks
  // that follow would then fail.
  for (int i = 0; i < 200 && v->SmoothMoving(); ++i) IEAdvanceTimerClock(30);
  EXPECT_FALSE(v->SmoothMoving());
  EXPECT_EQ(v->ViewX(), 800);
  EXPECT_EQ(finished, 1);
}

TEST(ViewSmooth, ZoomStepsEvery30msAndStopsWhenTheButtonIsHeld) {
  IEResetInputState();
  auto v = MakeView(100, 100);
  Fill(*v, 100, 100);
  std::vector<double> zooms;
  v->OnViewChange = [&](TObject*, int32_t c) {
    if (c == 1) zooms.push_back(v->Zoom());
  };
  // From 100 to 900 an eighth of the way is 100, so the first step reaches 200 at once.
  v->SetZoomSmooth(900);
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(zooms[0], 200);
  // 29 ms and then 1 ms bracket the interval: no step just before 30 ms, one step exactly at it.
  IEAdvanceTimerClock(29);
  EXPECT_EQ(zooms.size(), 1u);
  IEAdvanceTimerClock(1);
  EXPECT_EQ(zooms.size(), 2u);
  int finished = 0;
  v->OnFinishSmoothTask = [&](TObject*, TIESmoothTask t) { finished += t == iestZoom; };
  // The button is looked at when the timer fires. The task then ends short of 900, but it still
  // reports its finish once.
  IESetKeyPressed(VK_LBUTTON, true);
  IEAdvanceTimerClock(30);
  // Must be released before the next smooth zoom, which would otherwise be stopped as well.
  IESetKeyPressed(VK_LBUTTON, false);
  EXPECT_FALSE(v->SmoothMoving());
  EXPECT_EQ(finished, 1);
  EXPECT_LT(v->Zoom(), 900);
  // The zoom is above 200 by now, so this run goes downwards and must also end exactly on its
  // target.
  v->SetZoomSmooth(150);
  for (int i = 0; i < 200 && v->SmoothMoving(); ++i) IEAdvanceTimerClock(30);
  EXPECT_EQ(v->Zoom(), 150);
}

// ---- Content ----

TEST(ViewContent, ChangeResolutionResamplesAndRefusesNonsense) {
  // Sizes scale by new over stored resolution: 600 * 150 / 300 = 300 and 400 * 150 / 300 = 200.
  // One unusable axis stops both: with 300 and 0 stored, the width stays 600 too.
  struct Case {
    int32_t DpiX, DpiY, NewDpi, W, H, OutDpiX, OutDpiY;
  } cases[] = {
      {300, 300, 150, 300, 200, 150, 150},
      {300, 0, 150, 600, 400, 300, 0},     // no stored resolution: nothing
      {300, 300, 0, 600, 400, 300, 300},   // no new resolution: nothing
      {300, -72, 150, 600, 400, 300, -72}, // a negative stored one: nothing
  };
  for (const auto& c : cases) {
    auto v = MakeView();
    Fill(*v, 600, 400);
    v->IO()->Params()->SetDpiX(c.DpiX);
    v->IO()->Params()->SetDpiY(c.DpiY);
    v->ChangeResolution(c.NewDpi, rfNone);
    EXPECT_EQ(v->IEBitmap()->Width(), c.W) << c.NewDpi << " " << c.DpiY;
    EXPECT_EQ(v->IEBitmap()->Height(), c.H);
    EXPECT_EQ(v->DpiX(), c.OutDpiX);
    EXPECT_EQ(v->DpiY(), c.OutDpiY);
  }
}

TEST(ViewContent, AssignTakesBitmapsAndViewsAndRefusesOthers) {
  auto v = MakeView();
  TBitmap b32;
  // The 32 bit source becomes a 24 bit image, while the 1 bit source further down stays at one
  // bit.
  b32.SetPixelFormat(pf32bit);
  b32.SetSize(7, 5);
  v->Assign(&b32);
  EXPECT_EQ(v->IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(v->IEBitmap()->Width(), 7);
  TBitmap b1;
  b1.SetPixelFormat(pf1bit);
  b1.SetSize(9, 3);
  v->Assign(&b1);
  EXPECT_EQ(v->IEBitmap()->PixelFormat(), ie1g);

  auto src = MakeView();
  Fill(*src, 30, 20, clRed);
  TIEBitmap pic(4, 4, ie24RGB);
  src->LayersAdd(&pic, 3, 3, true);
  v->Assign(src.get());
  EXPECT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->Width(), 30);
  EXPECT_EQ(v->GetLayer(1)->PosX(), 3);

  // A bare TObject is neither a bitmap nor a view, so Assign must raise instead of ignoring it.
  TObject other;
  try {
    v->Assign(&other);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid Source");
  }
}

TEST(ViewContent, MoveContentToHandsOverEveryLayer) {
  auto a = MakeView();
  auto b = MakeView();
  Fill(*a, 30, 20);
  TIEBitmap pic(4, 4, ie24RGB);
  a->LayersAdd(&pic, 0, 0, true);
  // The pointer is kept to prove that the layer object itself changes hands. A copy would have
  // another address, and the owner must change along with the move.
  TIELayer* top = a->GetLayer(1);
  a->MoveContentTo(b.get());
  // The source is left with its image layer, but with an empty bitmap in it.
  EXPECT_EQ(a->LayersCount(), 1);
  EXPECT_TRUE(a->IEBitmap()->IsEmpty());
  ASSERT_EQ(b->LayersCount(), 2);
  EXPECT_EQ(b->GetLayer(1), top);
  EXPECT_EQ(top->Owner(), b.get());
  EXPECT_EQ(b->LayersCurrent(), 0);
}

TEST(ViewContent, ExternalBitmapIsShownAndGivenBack) {
  auto v = MakeView();
  // Declared after the view and therefore destroyed before it. Passing null below detaches it in
  // time, so the view is not left pointing at a dead bitmap.
  TIEBitmap outside(12, 8, ie24RGB);
  v->SetExternalBitmap(&outside);
  EXPECT_EQ(v->IEBitmap(), &outside);
  EXPECT_EQ(v->GetLayer(0)->GetBitmap(), &outside);
  v->SetExternalBitmap(nullptr);
  EXPECT_NE(v->IEBitmap(), &outside);
  // Layer 0 must follow the switch back as well, or the view would draw one bitmap and hand out
  // another.
  EXPECT_EQ(v->GetLayer(0)->GetBitmap(), v->IEBitmap());
}

TEST(ViewContent, SetScaleFromAKnownLength) {
  // At 100 dpi, 100 pixels are 1 inch or 2.54 cm, so those lengths give scale 1. The scale starts
  // at 0.5 so that a call which changes nothing can be told from one that computes 1.
  struct Case {
    double Value;
    TIEUnits Units;
    double Scale;
  } cases[] = {
      {2.54, ieuCentimeters, 1},
      {1, ieuInches, 1},
      {2, ieuPixels, 0.5},  // pixels: unchanged
      {0, ieuInches, 0.5},  // no length: unchanged instead of infinite
  };
  for (const auto& c : cases) {
    auto v = MakeView();
    Fill(*v, 10, 10);
    v->SetDPI(100, 100);
    v->SetScaleX(0.5);
    v->SetScaleY(0.5);
    v->SetScale(100, c.Value, c.Units);
    EXPECT_DOUBLE_EQ(v->ScaleX(), c.Scale) << c.Value;
    EXPECT_DOUBLE_EQ(v->ScaleY(), c.Scale) << c.Value;
  }
  auto v = MakeView();
  try {
    v->SetScale(1, 1, TIEUnits(11));
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected Error (#11020)");
  }
}

TEST(ViewContent, UnlockWithoutLockStillUpdates) {
  auto v = MakeView();
  Fill(*v, 10, 10);
  v->PaintInvalid();
  // The count must stay at 0 and not drop to -1, where a later lock would merely bring it back to
  // 0. The call still invalidates the view, which had nothing left to paint.
  v->UnlockUpdate();
  EXPECT_EQ(v->LockUpdateCount(), 0);
  EXPECT_GT(v->InvalidRect().Width(), 0);
}

TEST(ViewContent, ADroppedFileLoadsUnlessRefused) {
  TIEImagingLibraryScope library;
  const std::string png = kSamples + "png/pngsuite/basn2c08.png";
  auto v = MakeView();
  v->DoDropFiles({png});
  // The sample is 32 pixels wide, so the width serves as the sign of whether it was loaded.
  EXPECT_NE(v->IEBitmap()->Width(), 32);  // drops are off by default
  v->SetAllowDrop(true);
  std::string offered;
  v->OnDropFile = [&](TObject*, const std::string& f, bool& allow) {
    offered = f;
    // Setting the flag to false refuses the file. The handler has been given the name by then, but
    // the image stays as it was.
    allow = false;
  };
  v->DoDropFiles({png});
  EXPECT_EQ(offered, png);
  EXPECT_NE(v->IEBitmap()->Width(), 32);
  v->OnDropFile = nullptr;
  v->DoDropFiles({png});
  EXPECT_EQ(v->IEBitmap()->Width(), 32);
}

}  // namespace
