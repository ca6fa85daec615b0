#pragma once
// Scripted mouse work on the layer tools: a view with a white 300 x 250 background at 100 % in a
// 400 x 300 client without frame, the given layer options and mouse modes, and automatic undo
// for the user's changes. Positions in the helpers are bitmap pixels.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace viewtest {

struct LayerToolScript {
  std::unique_ptr<TVevozAdView> v;
  std::vector<TIEUserInteractionEvent> events;
  explicit LayerToolScript(TIEMouseInteractLayers Layers, TIELayerOptions Options, TIEMouseInteract General) {
    IEResetInputState();
    IEProcessQueuedCalls();
    v = ShownView(400, 300, false);
    v->IEBitmap()->Allocate(300, 250, ie24RGB);
    v->IEBitmap()->Fill(double(clWhite));
    v->SetLayerOptions(Options);
    v->Proc()->SetAutoUndo(true);
    v->Update();
    if (!General.Empty()) v->SetMouseInteractGeneral(General);
    if (!Layers.Empty()) v->SetMouseInteractLayers(Layers);
    v->OnUserInteraction = [this](TObject*, TIEUserInteractionEvent e, int32_t) { events.push_back(e); };
    v->PaintInvalid();
  }
  int32_t X(int32_t bx) const { return v->XBmp2Scr(bx); }
  int32_t Y(int32_t by) const { return v->YBmp2Scr(by); }
  void Press(int32_t bx, int32_t by, TShiftState s = {}) {
    v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, X(bx), Y(by));
  }
  void Move(int32_t bx, int32_t by, TShiftState s = {}) { v->DoMouseMove(s + TShiftState{ssLeft}, X(bx), Y(by)); }
  void Release(int32_t bx, int32_t by, TShiftState s = {}) {
    v->DoMouseUp(mbLeft, s, X(bx), Y(by));
    v->PaintInvalid();
  }
  // Pressed at the first point, moved through the others, released at the last.
  void DragThrough(const std::vector<TPoint>& Path, TShiftState s = {}) {
    Press(Path.front().X, Path.front().Y, s);
    for (size_t k = 1; k < Path.size(); ++k) Move(Path[k].X, Path[k].Y, s);
    Release(Path.back().X, Path.back().Y, s);
  }
  int32_t Count(TIEUserInteractionEvent e) const { return int32_t(std::count(events.begin(), events.end(), e)); }
  TIELayer* Top() const { return v->GetLayer(v->LayersCount() - 1); }
};

} // namespace viewtest
