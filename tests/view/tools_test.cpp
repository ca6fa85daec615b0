// The view's editing tools: dispatch order, cancelling and enacting, image changes, and the mouse
// modes that enable the layer tools.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A tool that writes what it was offered into a shared log and answers as told.
class TLogTool : public TIEUserInteraction {
public:
  TLogTool(TVevozAdView* v, std::string name, std::vector<std::string>& log)
      : TIEUserInteraction(v), fName(std::move(name)), fLog(log) {}
  bool TakeMoves = false, EnactAnswer = false;
  void SetCancelOnModeChange(bool v) { fCancelOnModeChange = v; }
  void SetOwnChanges(bool v) { fOwnChanges = v; }
  bool MouseMoveExclusive(TShiftState, int32_t, int32_t, bool) override { return note("moveX"), TakeMoves; }
  void MouseMove(TShiftState, int32_t, int32_t, bool Captured) override { note(Captured ? "move+" : "move"); }
  bool Enact() override { return note("enact"), EnactAnswer; }
  void Cancel() override { note("cancel"); }
  void Reset() override { note("reset"); }
  void Report(TIEUserInteractionEvent e, int32_t info) { DoUserInteraction(e, info); }

private:
  void note(const char* what) { fLog.push_back(fName + ":" + what); }
  std::string fName;
  std::vector<std::string>& fLog;
};

struct TwoTools {
  std::unique_ptr<TVevozAdView> View = viewtest::ShownView(200, 150);
  std::vector<std::string> Log;
  TLogTool* A;
  TLogTool* B;
  TwoTools() {
    View->IEBitmap()->Allocate(100, 80, ie24RGB);
    View->Update();
    A = static_cast<TLogTool*>(View->AddUserInteraction(std::make_unique<TLogTool>(View.get(), "A", Log)));
    B = static_cast<TLogTool*>(View->AddUserInteraction(std::make_unique<TLogTool>(View.get(), "B", Log)));
    A->SetEnabled(true);
    B->SetEnabled(true);
  }
};

using Log = std::vector<std::string>;

TEST(ViewTools, TheLayerToolsHeadTheListDisabled) {
  auto v = viewtest::ShownView(100, 100);
  ASSERT_EQ(v->UserInteractions().size(), 2u);
  EXPECT_EQ(v->UserInteractions()[0].get(), v->LayerCreateInteraction());
  EXPECT_EQ(v->UserInteractions()[1].get(), v->LayerPointsInteraction());
  EXPECT_FALSE(v->LayerCreateInteraction()->Enabled());
  EXPECT_TRUE(v->LayerPointsInteraction()->CancelOnModeChange());
  EXPECT_FALSE(v->LayerCreateInteraction()->CancelOnModeChange());
}

TEST(ViewTools, AMoveTakenByTheFirstToolNeverReachesTheSecondsExclusiveButBothSeeTheMove) {
  TwoTools t;
  t.A->TakeMoves = true;
  t.View->DoMouseMove({ssLeft}, 10, 10);
  EXPECT_EQ(t.Log, (Log{"A:moveX", "A:move+", "B:move+"}));
  t.Log.clear();
  t.A->TakeMoves = false;
  t.View->DoMouseMove({}, 12, 10);
  EXPECT_EQ(t.Log, (Log{"A:moveX", "B:moveX", "A:move", "B:move"}));
  // A disabled tool hears nothing.
  t.Log.clear();
  t.A->SetEnabled(false);
  t.View->DoMouseMove({}, 14, 10);
  EXPECT_EQ(t.Log, (Log{"B:moveX", "B:move"}));
}

TEST(ViewTools, EnterAndEscapeActOnKeyDownWithKeyboardShortcutsOnly) {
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
    TwoTools t;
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
  EXPECT_FALSE(t.View->EnactCurrentTool());
  t.Log.clear();
  t.A->EnactAnswer = true;
  EXPECT_TRUE(t.View->EnactCurrentTool());
  EXPECT_EQ(t.Log, (Log{"A:enact", "B:enact"}));
  auto bare = viewtest::ShownView(50, 50);
  EXPECT_FALSE(bare->EnactCurrentTool()); // no tool enabled
}

TEST(ViewTools, AnImageChangeResetsATool_UnlessTheToolMadeIt) {
  TwoTools t;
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
  int32_t seen = -1, info = -1;
  t.View->OnUserInteraction = [&](TObject* s, TIEUserInteractionEvent e, int32_t i) {
    sender = s;
    seen = e;
    info = i;
  };
  t.A->Report(ieiLayerPointsEdited, 7);
  EXPECT_EQ(sender, t.View.get());
  EXPECT_EQ(seen, 32);
  EXPECT_EQ(info, 7);
}

TEST(ViewTools, TheModesEnableTheLayerToolsWithTheirKinds) {
  const struct {
    TIEMouseInteract General;
    TIEMouseInteractLayers Layers;
    bool Create;
    TIELayerKind CreateKind;
    bool CreateRuler, Points;
    TIELayerKind PointsKind;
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
    if (!c.General.Empty()) v->SetMouseInteractGeneral(c.General);
    if (!c.Layers.Empty()) v->SetMouseInteractLayers(c.Layers);
    const TIELayerCreateInteraction* cr = v->LayerCreateInteraction();
    const TIELayerPointsInteraction* p = v->LayerPointsInteraction();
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
  for (double x : {0.0, 13.5, 199.25}) {
    EXPECT_NEAR(t->XScr2BmpD(t->XBmp2ScrD(x)), x, 1e-9);
    EXPECT_NEAR(t->YScr2BmpD(t->YBmp2ScrD(x / 2)), x / 2, 1e-9);
  }
  // Two screen pixels per bitmap pixel at 200 %.
  EXPECT_NEAR(t->XBmp2ScrD(10.5) - t->XBmp2ScrD(10), 1.0, 1e-9);
}

} // namespace
