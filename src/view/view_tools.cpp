// The view's editing tools: the list, the order in which they get the view's notifications and
// how the mouse modes enable them.
#include <memory>
#include <utility>

#include "bitmap/bitmap.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"

// The list takes ownership and the tool goes last in the dispatch order. The returned pointer
// stays good when the list grows, because only the unique_ptrs move, not the tools they own.
TIEUserInteraction* TVevozAdView::AddUserInteraction(std::unique_ptr<TIEUserInteraction> Tool) {
  fTools.List.push_back(std::move(Tool));
  return fTools.List.back().get();
}

namespace {
// "First": the enabled tools in order until one answers true.
template <class F> bool firstTool(const std::vector<std::unique_ptr<TIEUserInteraction>>& Tools, F Call) {
  // Disabled tools are passed over, and those after the one that answered true never hear of the
  // call. The range loop holds iterators into the list, so Call must not add or remove tools.
  for (const auto& t : Tools)
    if (t->Enabled() && Call(*t)) return true;
  return false;
}
// "All": every enabled tool in order. A tool may be switched off by an earlier one's work, so
// each is asked when its turn comes.
template <class F> void allTools(const std::vector<std::unique_ptr<TIEUserInteraction>>& Tools, F Call) {
  // Walking by index and reading the size again on each pass lets a tool add another one during
  // its call; the new tool, being last, then gets the same notification if it is enabled.
  for (size_t i = 0; i < Tools.size(); ++i)
    if (Tools[i]->Enabled()) Call(*Tools[i]);
}
} // namespace

// Only tools that are enabled and say they cancel on a mode change are cancelled; the others keep
// their work in progress.
void TVevozAdView::CancelTools() {
  allTools(fTools.List, [](TIEUserInteraction& t) {
    if (t.CancelOnModeChange()) t.Cancel();
  });
}

bool TVevozAdView::EnactCurrentTool() {
  bool any = false;
  // Enact stands before the || on purpose: with any first, the short circuit would skip the
  // remaining tools once one had answered true.
  allTools(fTools.List, [&](TIEUserInteraction& t) { any = t.Enact() || any; });
  return any;
}

// The Exclusive variants stop at the first tool that answers true and report it, so list order
// decides who wins; their plain counterparts reach every enabled tool and return nothing.
bool TVevozAdView::toolsMouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  return firstTool(fTools.List,
                   [&](TIEUserInteraction& t) { return t.MouseDownExclusive(Button, Shift, X, Y); });
}
void TVevozAdView::toolsMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  allTools(fTools.List, [&](TIEUserInteraction& t) { t.MouseDown(Button, Shift, X, Y); });
}
bool TVevozAdView::toolsMouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  return firstTool(fTools.List,
                   [&](TIEUserInteraction& t) { return t.MouseMoveExclusive(Shift, X, Y, Captured); });
}
void TVevozAdView::toolsMouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  allTools(fTools.List, [&](TIEUserInteraction& t) { t.MouseMove(Shift, X, Y, Captured); });
}
bool TVevozAdView::toolsMouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  return firstTool(fTools.List,
                   [&](TIEUserInteraction& t) { return t.MouseUpExclusive(Button, Shift, X, Y); });
}
void TVevozAdView::toolsMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  allTools(fTools.List, [&](TIEUserInteraction& t) { t.MouseUp(Button, Shift, X, Y); });
}
void TVevozAdView::toolsMouseLeave() {
  allTools(fTools.List, [](TIEUserInteraction& t) { t.MouseLeave(); });
}
void TVevozAdView::toolsVirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown) {
  allTools(fTools.List, [&](TIEUserInteraction& t) { t.VirtualKey(VKey, KeyData, KeyDown); });
}
bool TVevozAdView::toolsDoubleClickExclusive(int32_t X, int32_t Y) {
  return firstTool(fTools.List, [&](TIEUserInteraction& t) { return t.DoubleClickExclusive(X, Y); });
}
// One tool in need is enough, so the walk ends at the first true; toolsPaintBackBuffer then has to
// go to all of them.
bool TVevozAdView::toolsNeedBackBufferUpdate() {
  return firstTool(fTools.List, [](TIEUserInteraction& t) { return t.NeedBackBufferUpdate(); });
}
void TVevozAdView::toolsPaintBackBuffer(TIEBitmap* BackBuffer) {
  allTools(fTools.List, [&](TIEUserInteraction& t) { t.PaintBackBuffer(BackBuffer); });
}
bool TVevozAdView::toolsPaintRectExclusive(const TRect& R) {
  return firstTool(fTools.List, [&](TIEUserInteraction& t) { return t.PaintRectExclusive(R); });
}
void TVevozAdView::toolsPaintRect(const TRect& R) {
  allTools(fTools.List, [&](TIEUserInteraction& t) { t.PaintRect(R); });
}
bool TVevozAdView::toolsNeedLayerBox(int32_t Index) {
  return firstTool(fTools.List, [&](TIEUserInteraction& t) { return t.NeedLayerBox(Index); });
}
void TVevozAdView::toolsImageChanged() {
  allTools(fTools.List, [](TIEUserInteraction& t) { t.ImageChanged(); });
}

// Either pointer may still be null. An enabled tool alone does not count as busy, it must be
// active as well.
bool TVevozAdView::layerToolsBusy() const {
  return (fTools.LayerCreate && fTools.LayerCreate->Enabled() && fTools.LayerCreate->Active()) ||
         (fTools.LayerPoints && fTools.LayerPoints->Enabled() && fTools.LayerPoints->Active());
}

// Both layer tools must have been made before this call, as they are used without a null test.
// Kinds and flags are set first and the tools switched on or off last, so a tool is never enabled
// with the settings of the previous mode.
void TVevozAdView::configureLayerTools(const TIEMouseInteract& General,
                                       const TIEMouseInteractLayers& Layers) {
  // The creation tool: the kind of the last row present wins.
  static const struct {
    TIEMouseInteractLayerItems Item;
    TIELayerKind Kind;
  } createRows[] = {{mlCreateImageLayers, ielkImage}, {mlCreateShapeLayers, ielkShape},
                    {mlCreateLineLayers, ielkLine},   {mlCreatePolylineLayers, ielkPolyline},
                    {mlCreateAngleLayers, ielkAngle}, {mlCreateTextLayers, ielkText}};
  TIELayerCreateInteraction* c = fTools.LayerCreate;
  bool create = false;
  if (General.Contains(miMeasureRect) || General.Contains(miMeasureEllipse)) {
    c->SetLayerKind(ielkText);
    c->SetIsRuler(true);
    create = true;
  }
  // Running after the measures, a matching row overrides them: miMeasureRect with
  // mlCreateLineLayers gives plain line layers, not a text ruler.
  for (const auto& r : createRows)
    if (Layers.Contains(r.Item)) {
      c->SetLayerKind(r.Kind);
      c->SetIsRuler(false);
      create = true;
    }

  // The point tool: the click and draw modes create, the measures measure, point editing edits.
  static const struct {
    TIEMouseInteractLayerItems Item;
    TIELayerKind Kind;
    bool Continuous;
  } pointRows[] = {{mlClickCreateLineLayers, ielkLine, false},
                   {mlClickCreatePolylineLayers, ielkPolyline, false},
                   {mlDrawCreatePolylineLayers, ielkPolyline, true},
                   {mlClickCreateAngleLayers, ielkAngle, false}};
  static const struct {
    TIEMouseInteractItems Item;
    TIELayerKind Kind;
  } measureRows[] = {{miMeasureLength, ielkLine}, {miMeasurePath, ielkPolyline}, {miMeasureAngle, ielkAngle}};
  TIELayerPointsInteraction* p = fTools.LayerPoints;
  const bool edit = Layers.Contains(mlEditLayerPoints);
  // Point editing alone enables the tool but leaves canCreate false, and the tool's layer kind
  // stays what it was.
  bool points = edit, canCreate = false, continuous = false, ruler = false;
  // The last matching row decides both kind and continuous: draw-polyline together with
  // click-angle ends as an angle made by clicks. The creation tool gets the kind too, yet create
  // is untouched, so this does not enable it.
  for (const auto& r : pointRows)
    if (Layers.Contains(r.Item)) {
      p->SetLayerKind(r.Kind);
      continuous = r.Continuous;
      canCreate = points = true;
      // The point modes set the creation tool's kind too.
      c->SetLayerKind(r.Kind);
    }
  // Measures come last and so override the kind of the point rows and end continuous drawing;
  // canCreate keeps what those rows gave it.
  for (const auto& r : measureRows)
    if (General.Contains(r.Item)) {
      p->SetLayerKind(r.Kind);
      continuous = false;
      ruler = points = true;
    }
  p->SetContinuous(continuous);
  p->SetCanCreate(canCreate);
  p->SetCanEdit(edit);
  p->SetIsRuler(ruler);

  c->SetEnabled(create);
  p->SetEnabled(points);
}

// Constructor and destructor are defined here because the header only forward-declares the tools
// and TIEBitmap, and a unique_ptr needs the complete type to delete its object.
TIEViewToolSet::TIEViewToolSet() = default;
TIEViewToolSet::~TIEViewToolSet() = default;
