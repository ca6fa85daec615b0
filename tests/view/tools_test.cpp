// The view's editing tools: dispatch order, cancelling and enacting, image changes, and the mouse
// modes that enable the layer tools.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "layers/image_layer.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A tool that writes what it was offered into a shared log and answers as told.
class TLogTool : public TIEUserInteraction {
public:
  // Both tools of a fixture append to one vector through this reference, so the log shows the
  // order of calls across tools as well as within one.
  TLogTool(TVevozAdView* v, std::string name, std::vector<std::string>& log)
      : TIEUserInteraction(v), fName(std::move(name)), fLog(log) {}
  // These are the answers for MouseMoveExclusive and Enact. With both false, the tool declines
  // everything it is offered, so a test switches on just the answer it needs.
  bool TakeMoves = false, EnactAnswer = false;
  // This setter and the next one open flags of the base class, so a test can change them from
  // outside the tool.
  void SetCancelOnModeChange(bool v) { fCancelOnModeChange = v; }
  void SetOwnChanges(bool v) { fOwnChanges = v; }
  // The comma operator writes the log entry first and then returns the answer, so a declined offer
  // is logged too.
  bool MouseMoveExclusive(TShiftState, int32_t, int32_t, bool) override { return note("moveX"), TakeMoves; }
  // The plus sign carries the Captured argument into the log, so comparing strings also checks
  // that flag.
  void MouseMove(TShiftState, int32_t, int32_t, bool Captured) override { note(Captured ? "move+" : "move"); }
  bool Enact() override { return note("enact"), EnactAnswer; }
  void Cancel() override { note("cancel"); }
  void Reset() override { note("reset"); }
  // Passes an event through the base class's own reporting call, as a real tool would while
  // working.
  void Report(TIEUserInteractionEvent e, int32_t info) { DoUserInteraction(e, info); }

private:
  void note(const char* what) { fLog.push_back(fName + ":" + what); }
  std::string fName;
  std::vector<std::string>& fLog;
};

// A shown view with a 100 x 80 image and two enabled logging tools, A added before B. The tests
// compare the whole log straight after construction, so nothing in this setup may write an entry.
struct TwoTools {
  std::unique_ptr<TVevozAdView> View = viewtest::ShownView(200, 150);
  std::vector<std::string> Log;
  TLogTool* A;
  TLogTool* B;
  TwoTools() {
    View->IEBitmap()->Allocate(100, 80, ie24RGB);
    View->Update();
    // The view takes ownership through the unique_ptr and hands back a base pointer. The downcast
    // holds because the object just moved in is a TLogTool.
    A = static_cast<TLogTool*>(View->AddUserInteraction(std::make_unique<TLogTool>(View.get(), "A", Log)));
    B = static_cast<TLogTool*>(View->AddUserInteraction(std::make_unique<TLogTool>(View.get(), "B", Log)));
    A->SetEnabled(true);
    B->SetEnabled(true);
  }
};

using Log = std::vector<std::string>;

TEST(ViewTools, TheLayerToolsHeadTheListDisabled) {
  auto v = viewtest::ShownView(100, 100);
  // A fresh view already owns these two tools, so the tools other tests add are not alone in the
  // list. They stay out of those logs because they are not TLogTool objects.
  ASSERT_EQ(v->UserInteractions().size(), 2u);
  EXPECT_EQ(v->UserInteractions()[0].get(), v->LayerCreateInteraction());
  EXPECT_EQ(v->UserInteractions()[1].get(), v->LayerPointsInteraction());
  EXPECT_FALSE(v->LayerCreateInteraction()->Enabled());
  // The two built-in tools differ in this flag: a mode change cancels the points tool but leaves
  // the create tool alone.
  EXPECT_TRUE(v->LayerPointsInteraction()->CancelOnModeChange());
  EXPECT_FALSE(v->LayerCreateInteraction()->CancelOnModeChange());
}

TEST(ViewTools, AMoveTakenByTheFirstToolNeverReachesTheSecondsExclusiveButBothSeeTheMove) {
  TwoTools t;
  t.A->TakeMoves = true;
  t.View->DoMouseMove({ssLeft}, 10, 10);
  // A move is offered in two rounds. A's true ends the exclusive round before B is asked, but the
  // second round still visits both tools, with Captured set.
  EXPECT_EQ(t.Log, (Log{"A:moveX", "A:move+", "B:move+"}));
  t.Log.clear();
  t.A->TakeMoves = false;
  t.View->DoMouseMove({}, 12, 10);
  // With nobody taking the move, the exclusive round runs through both tools and Captured arrives
  // as false.
  EXPECT_EQ(t.Log, (Log{"A:moveX", "B:moveX", "A:move", "B:move"}));
  // A disabled tool hears nothing.
  t.Log.clear();
  t.A->SetEnabled(false);
  t.View->DoMouseMove({}, 14, 10);
  EXPECT_EQ(t.Log, (Log{"B:moveX", "B:move"}));
}

TEST(ViewTools, EnterAndEscapeActOnKeyDownWithKeyboardShortcutsOnly) {
  // Only the first two rows expect entries. In the others either the key goes up or the shortcuts
  // option is off, and each of those alone is enough to keep the tools from being called.
  const struct {
    uint16_t Key;
    bool Down, Shortcuts;
    Log Expected;
  } cases[] = {
      {13, true, true, {"A:enact", "B:enact"}},
      {27, true, true, {"A:cancel", "B:cancel"}},
      {13, false, true, {}},
      {27, false, true, {}},
      {13, true, false, {}},
      {27, true, false, {}},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps log entries and layer options from carrying over into the
    // next one.
    TwoTools t;
    // The set is read, changed in one flag and written back, so the view's other layer options
    // stay as they were.
    TIELayerOptions o = t.View->LayerOptions();
    if (c.Shortcuts)
      o.Include(loKeyboardShortcuts);
    else
      o.Exclude(loKeyboardShortcuts);
    t.View->SetLayerOptions(o);
    uint16_t key = c.Key;
    if (c.Down)
      t.View->DoKeyDown(key, {});
    else
      t.View->DoKeyUp(key, {});
    EXPECT_EQ(t.Log, c.Expected) << c.Key << " " << c.Down << " " << c.Shortcuts;
  }
}

TEST(ViewTools, CancelToolsLeavesToolsThatStayOverModeChanges) {
  TwoTools t;
  // A keeps the default for this flag, which is to stay, so B's entry is the only one expected.
  t.B->SetCancelOnModeChange(true);
  t.View->CancelTools();
  EXPECT_EQ(t.Log, (Log{"B:cancel"}));
  // A mode change cancels the same way.
  t.Log.clear();
  t.View->SetMouseInteractGeneral({miZoom});
  EXPECT_EQ(t.Log, (Log{"B:cancel"}));
}

TEST(ViewTools, EnactCurrentToolAsksEveryEnabledToolEvenAfterOneApplied) {
  TwoTools t;
  // Both tools answer false here, so the combined result is false even though both were asked.
  EXPECT_FALSE(t.View->EnactCurrentTool());
  t.Log.clear();
  t.A->EnactAnswer = true;
  // A single true makes the result true, and B is still asked after A. Stopping at the first
  // success would lose the second log entry.
  EXPECT_TRUE(t.View->EnactCurrentTool());
  EXPECT_EQ(t.Log, (Log{"A:enact", "B:enact"}));
  auto bare = viewtest::ShownView(50, 50);
  EXPECT_FALSE(bare->EnactCurrentTool()); // no tool enabled
}

TEST(ViewTools, AnImageChangeResetsATool_UnlessTheToolMadeIt) {
  TwoTools t;
  // The flag tells the view that the tool itself is causing the change. A reset at that point
  // would throw away the tool's work in progress, so only B is reset.
  t.A->SetOwnChanges(true);
  t.View->ImageChange(2);
  EXPECT_EQ(t.Log, (Log{"B:reset"}));
  t.Log.clear();
  t.A->SetOwnChanges(false);
  t.View->ImageChange(2);
  EXPECT_EQ(t.Log, (Log{"A:reset", "B:reset"}));
}

TEST(ViewTools, ReportsReachTheViewsEventWithTheViewAsSender) {
  TwoTools t;
  t.A->Report(ieiCropEnacted, 7); // no handler: nothing happens
  TObject* sender = nullptr;
  // Neither start value is one the report delivers, so a handler that never ran would fail the
  // checks below.
  int32_t seen = -1, info = -1;
  t.View->OnUserInteraction = [&](TObject* s, TIEUserInteractionEvent e, int32_t i) {
    sender = s;
    seen = e;
    info = i;
  };
  t.A->Report(ieiLayerPointsEdited, 7);
  EXPECT_EQ(sender, t.View.get());
  // Pins the numeric value of ieiLayerPointsEdited, so renumbering the events fails here.
  EXPECT_EQ(seen, 32);
  EXPECT_EQ(info, 7);
}

TEST(ViewTools, TheModesEnableTheLayerToolsWithTheirKinds) {
  // Each row sets either a general mode or layer modes, then lists the expected state of the
  // create tool and of the points tool. The kinds are checked even for a tool that stays off:
  // mlClickCreatePolylineLayers leaves the create tool disabled, yet its kind is ielkPolyline.
  const struct {
    TIEMouseInteract General;
    TIEMouseInteractLayers Layers;
    bool Create;
    TIELayerKind CreateKind;
    bool CreateRuler, Points;
    TIELayerKind PointsKind;
    // Continuous belongs to the drawing mode alone. CanEdit follows mlEditLayerPoints, also when
    // it is combined with a creating mode. The two measuring rows that use the points tool set
    // PointsRuler and neither create nor edit layers.
    bool Continuous, CanCreate, CanEdit, PointsRuler;
  } cases[] = {
      {{}, {mlCreateImageLayers}, true, ielkImage, false, false, ielkLine, false, false, false, false},
      {{}, {mlCreateTextLayers}, true, ielkText, false, false, ielkLine, false, false, false, false},
      {{},
       {mlMoveLayers, mlCreateAngleLayers},
       true,
       ielkAngle,
       false,
       false,
       ielkLine,
       false,
       false,
       false,
       false},
      {{miMeasureRect}, {}, true, ielkText, true, false, ielkLine, false, false, false, false},
      {{},
       {mlClickCreatePolylineLayers},
       false,
       ielkPolyline,
       false,
       true,
       ielkPolyline,
       false,
       true,
       false,
       false},
      {{},
       {mlDrawCreatePolylineLayers, mlEditLayerPoints},
       false,
       ielkPolyline,
       false,
       true,
       ielkPolyline,
       true,
       true,
       true,
       false},
      {{}, {mlClickCreateAngleLayers}, false, ielkAngle, false, true, ielkAngle, false, true, false, false},
      {{miMeasurePath}, {}, false, ielkShape, false, true, ielkPolyline, false, false, false, true},
      {{miMeasureAngle}, {}, false, ielkShape, false, true, ielkAngle, false, false, false, true},
      {{}, {mlEditLayerPoints}, false, ielkShape, false, true, ielkLine, false, false, true, false},
  };
  for (const auto& c : cases) {
    auto v = viewtest::ShownView(100, 100);
    // An empty set is skipped rather than assigned, so the row's own mode is the only one set on
    // the fresh view.
    if (!c.General.Empty()) v->SetMouseInteractGeneral(c.General);
    if (!c.Layers.Empty()) v->SetMouseInteractLayers(c.Layers);
    const TIELayerCreateInteraction* cr = v->LayerCreateInteraction();
    const TIELayerPointsInteraction* p = v->LayerPointsInteraction();
    // The label is built from the two kinds, not the row number, so rows can share it: both
    // polyline rows do, and so do the text layer and miMeasureRect rows.
    SCOPED_TRACE(int(c.CreateKind) * 10 + int(c.PointsKind));
    EXPECT_EQ(cr->Enabled(), c.Create);
    EXPECT_EQ(cr->LayerKind(), c.CreateKind);
    EXPECT_EQ(cr->IsRuler(), c.CreateRuler);
    EXPECT_EQ(p->Enabled(), c.Points);
    EXPECT_EQ(p->LayerKind(), c.PointsKind);
    EXPECT_EQ(p->Continuous(), c.Continuous);
    EXPECT_EQ(p->CanCreate(), c.CanCreate);
    EXPECT_EQ(p->CanEdit(), c.CanEdit);
    EXPECT_EQ(p->IsRuler(), c.PointsRuler);
    // Another mode switches them off again.
    v->SetMouseInteractGeneral({miZoom});
    // A row may have used either family of modes, so both are replaced before the tools are
    // checked.
    v->SetMouseInteractLayers({});
    EXPECT_FALSE(cr->Enabled());
    EXPECT_FALSE(p->Enabled());
  }
}

TEST(ViewTools, CoordinatesOfTheCurrentLayerRoundTripUnrounded) {
  auto v = viewtest::ShownView(400, 300, false);
  v->IEBitmap()->Allocate(200, 100, ie24RGB);
  v->SetZoom(200);
  v->Update();
  v->PaintInvalid();
  TLogTool* t = nullptr;
  std::vector<std::string> log;
  t = static_cast<TLogTool*>(v->AddUserInteraction(std::make_unique<TLogTool>(v.get(), "T", log)));
  // The fractions expose rounding. At 200 %, 199.25 lies 398.5 screen pixels from the image's left
  // edge, and a whole-pixel result would come back a quarter pixel off. Halving x for the vertical
  // check keeps it inside the 100 rows: 199.25 becomes 99.625.
  for (double x : {0.0, 13.5, 199.25}) {
    EXPECT_NEAR(t->XScr2BmpD(t->XBmp2ScrD(x)), x, 1e-9);
    EXPECT_NEAR(t->YScr2BmpD(t->YBmp2ScrD(x / 2)), x / 2, 1e-9);
  }
  // Two screen pixels per bitmap pixel at 200 %.
  EXPECT_NEAR(t->XBmp2ScrD(10.5) - t->XBmp2ScrD(10), 1.0, 1e-9);
}

} // namespace

namespace {

// A tool that draws a red square into the back buffer, or takes the window over.
class TPaintTool : public TIEUserInteraction {
public:
  using TIEUserInteraction::TIEUserInteraction;
  // Each switch is the answer to one of the view's questions. Draw starts on, so tests that need a
  // clean back buffer must turn it off.
  bool Draw = true, TakeWindow = false, WantBox = false, TakePress = false, TakeDoubleClick = false;
  int32_t Painted = 0, Presses = 0, Releases = 0, Leaves = 0;
  bool NeedBackBufferUpdate() override { return Draw; }
  // Writes through the scan lines as TRGB, so the buffer must have 24-bit pixels and measure at
  // least 20 x 20. The square covers 10 to 19 both ways.
  void PaintBackBuffer(TIEBitmap* B) override {
    if (!Draw) return;
    for (int32_t y = 10; y < 20; ++y) {
      TRGB* row = static_cast<TRGB*>(B->GetScanLine(y));
      for (int32_t x = 10; x < 20; ++x)
        row[x] = TRGB{0, 0, 255};
    }
  }
  bool PaintRectExclusive(const TRect&) override { return TakeWindow; }
  void PaintRect(const TRect&) override { ++Painted; }
  // Index 1 is the first layer added above the background image, the one ToolsAskForLayerBoxes
  // creates.
  bool NeedLayerBox(int32_t idx) override { return WantBox && idx == 1; }
  bool MouseDownExclusive(TMouseButton, TShiftState, int32_t, int32_t) override { return TakePress; }
  void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) override { ++Presses; }
  void MouseUp(TMouseButton, TShiftState, int32_t, int32_t) override { ++Releases; }
  void MouseLeave() override { ++Leaves; }
  bool DoubleClickExclusive(int32_t, int32_t) override { return TakeDoubleClick; }
};

TEST(ViewTools, ToolsDrawIntoTheBackBufferAndMayKeepTheWindow) {
  auto v = viewtest::ShownView(100, 80, false);
  v->IEBitmap()->Allocate(100, 80, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  auto* t = static_cast<TPaintTool*>(v->AddUserInteraction(std::make_unique<TPaintTool>(v.get())));
  t->SetEnabled(true);
  v->Update();
  v->PaintInvalid();
  EXPECT_EQ(v->BackBuffer()->GetPixels(15, 15).r, 255);
  // Green is the telling channel: red is 255 in the white image as well, while green falls to 0
  // only where the square was drawn.
  EXPECT_EQ(v->BackBuffer()->GetPixels(15, 15).g, 0);
  EXPECT_GE(t->Painted, 1);
  // Once the tool stops drawing, the next update shows the layers alone.
  t->Draw = false;
  v->Update();
  v->PaintInvalid();
  EXPECT_EQ(v->BackBuffer()->GetPixels(15, 15).g, 255);
  // A tool that keeps the window: the view's copy and the other paints do not happen.
  t->TakeWindow = true;
  // Taken after the earlier paints, so any further PaintRect call would raise the counter above
  // it.
  const int32_t painted = t->Painted;
  v->Invalidate();
  v->PaintInvalid();
  EXPECT_EQ(t->Painted, painted);
}

TEST(ViewTools, ToolsAskForLayerBoxes) {
  auto v = viewtest::ShownView(200, 150, false);
  v->IEBitmap()->Allocate(200, 150, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  // The layer spans x 50 to 109 with its top edge at y 40, which is the row boxPixels scans.
  v->LayersAdd(ielkImage, 50, 40, 60, 50);
  auto* t = static_cast<TPaintTool*>(v->AddUserInteraction(std::make_unique<TPaintTool>(v.get())));
  t->Draw = false;
  t->SetEnabled(true);
  // A selected layer could show a box of its own, so the selection is removed to leave the tool's
  // request as the only cause.
  v->GetLayer(1)->SetIE_SelectedEx(false);
  // White on a white background makes the layer itself invisible, so any pixel that is not white
  // comes from the box.
  static_cast<TIEImageLayer*>(v->GetLayer(1))->Bitmap()->Fill(double(clWhite));
  auto boxPixels = [&] {
    v->Update();
    v->PaintInvalid();
    // Counts pixels along the top edge whose red value differs from 255. The update and paint come
    // first because the box appears only in a freshly composed back buffer.
    int32_t n = 0;
    for (int32_t x = 50; x < 110; ++x)
      n += v->BackBuffer()->GetPixels(x, 40).r != 255;
    return n;
  };
  EXPECT_EQ(boxPixels(), 0);
  t->WantBox = true;
  EXPECT_GT(boxPixels(), 0);
}

TEST(ViewTools, ATakenPressSkipsTheViewButEveryToolHearsPressAndRelease) {
  auto v = viewtest::ShownView(200, 150);
  v->IEBitmap()->Allocate(200, 150, ie24RGB);
  v->Update();
  // In this mode a press that reaches the view starts a rectangle selection, which makes
  // RectSelecting the sign of whether the view handled it.
  v->SetMouseInteractGeneral({miSelect});
  auto* t = static_cast<TPaintTool*>(v->AddUserInteraction(std::make_unique<TPaintTool>(v.get())));
  t->Draw = false;
  t->SetEnabled(true);
  t->TakePress = true;
  v->DoMouseDown(mbLeft, {ssLeft}, 20, 20);
  EXPECT_FALSE(v->RectSelecting());
  v->DoMouseUp(mbLeft, {}, 20, 20);
  t->TakePress = false;
  v->DoMouseDown(mbLeft, {ssLeft}, 20, 20);
  EXPECT_TRUE(v->RectSelecting());
  v->DoMouseUp(mbLeft, {}, 20, 20);
  // One press was taken and one was not, and both rounds count, since MouseDown and MouseUp are
  // called whatever MouseDownExclusive answered.
  EXPECT_EQ(t->Presses, 2);
  EXPECT_EQ(t->Releases, 2);
  v->DoMouseLeave();
  EXPECT_EQ(t->Leaves, 1);
  // A double click taken by a tool zooms nothing.
  v->SetMouseInteractGeneral({miDblClickZoom});
  t->TakeDoubleClick = true;
  v->DoDblClick();
  // The zoom has not been touched before this point, so 100 shows that the view's own double-click
  // action was skipped.
  EXPECT_EQ(v->Zoom(), 100);
  t->TakeDoubleClick = false;
  v->DoDblClick();
  EXPECT_GT(v->Zoom(), 100);
}

} // namespace
