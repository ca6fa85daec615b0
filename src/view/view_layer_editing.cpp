// Layer editing by code and the settings the mouse edits with: moving, sizing and turning the
// layers as a whole, snapping positions, when layers are shown for editing and drawn fast.
#include <algorithm>
#include <cmath>

#include "components/vevozad_proc.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "core/units.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"

namespace {
bool measuring(TIEMouseInteract g) {
  return g.Contains(miMeasureLength) || g.Contains(miMeasureRect) || g.Contains(miMeasureEllipse) ||
         g.Contains(miMeasurePath) || g.Contains(miMeasureAngle);
}
// Position values from here up are alignment codes, not positions.
constexpr int32_t kAlignCodes = IELayerPosAlignStart;
}  // namespace

// Decides from the layers themselves when LayerEditingMode() has not already said yes. No layers
// means no; more than one usually means yes; a single layer counts once it has been moved off 0,0,
// turned or shown at another size than its own.
bool TVevozAdView::IsLayerEditingMode() {
  if (LayerEditingMode()) return true;
  const int32_t n = LayersCount();
  // Has to come before the n > 1 test, which would answer true. Only exactly two layers are
  // excepted: with three, measuring still counts as editing.
  if (n == 2 && measuring(fInteract.General)) return false;
  if (n > 1) return true;
  if (n == 0) return false;
  TIELayer* l0 = GetLayer(0);
  return l0->PosX() != 0 || l0->PosY() != 0 || l0->Rotate() != 0 || !l0->IsOriginalSize();
}

// Answers in order of precedence: outside layer editing it is false, then an explicit iefFast or
// iefNormal decides, and only other settings look at what the mouse is doing.
bool TVevozAdView::LayersFastDrawingActive() const {
  if (!const_cast<TVevozAdView*>(this)->IsLayerEditingMode()) return false;
  switch (fStack.FastDrawing) {
    case iefFast: return true;
    case iefNormal: return false;
    default: break;
  }
  if (measuring(fInteract.General)) return false;
  if (fRender->ViewStable != 0) return true;
  // A drag in progress draws the cheap way when the settings leave any effect out.
  const bool dragging = fInteract.Pressed && (fInteract.MovingLayer >= 0 || fInteract.ResizingGrip != ieNone);
  return dragging && !IEGlobalSettings()->LayerFastDrawingEffects().Empty();
}

// Falls back to plain rounding when snapping is off, the distance is below 6 or there is no layer
// 0 to take the grid's offset from.
int32_t TVevozAdView::LayerSnapPos(double Pos) {
  if (!fStack.Options.Contains(loSnapToPos) || fInteract.SnapDist < 6 || LayersCount() == 0)
    return int32_t(IERound(Pos));
  TIELayer* l0 = GetLayer(0);
  // The grid is shifted by the first layer's border width; a border of colour clNone shifts
  // nothing.
  const int32_t offset = l0->BorderColor() != clNone ? l0->BorderWidth() : 0;
  return IESnapToGrid(0, offset, Pos, fInteract.SnapDist);
}

int32_t TVevozAdView::SelectedLayersCount() const {
  return int32_t(
      std::count_if(fStack.Layers.begin(), fStack.Layers.end(), [](const auto& l) { return l->Selected(); }));
}

void TVevozAdView::SelectedLayersToArray(std::vector<int32_t>& Indexes) const {
  Indexes.clear();
  for (int32_t i = 0; i < LayersCount(); ++i)
    if (fStack.Layers[size_t(i)]->Selected()) Indexes.push_back(i);
}

// To be called before the change it guards. With no fProc, or with either undo setting off, it
// does nothing.
void TVevozAdView::saveUserLayerUndo(TMsgLanguageWords Caption, int32_t Operation) {
  if (fProc && fProc->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByUser))
    saveLayersUndo(Caption, Operation);
}

// The handler runs before SetBounds, so the layer still has its old bounds while it is called.
void TVevozAdView::applyLayerBounds(TIELayer* l, TIELayerEvent Event, double PosX, double PosY, double W, double H) {
  if (OnLayerMoveSize) OnLayerMoveSize(this, l, Event, PosX, PosY, W, H);
  l->SetBounds(PosX, PosY, W, H);
}

// Corrects PosX and PosY in place and leaves the size alone. OldX and OldY tell which way the
// layer goes, so at most one edge per axis is tested. Needs at least one layer.
void TVevozAdView::keepInsideBackground(TIELayer* l, double& PosX, double& PosY, double W, double H, double OldX,
                                        double OldY) {
  TIELayer* bg = GetLayer(0);
  if (l == bg || bg->Width() <= 1 || bg->Height() <= 1) return;
  const double bx = bg->PosXD(), by = bg->PosYD(), bw = bg->WidthD(), bh = bg->HeightD();
  // Only the way the layer goes is stopped: a layer already outside may still come back.
  if (PosX < OldX && PosX < bx) PosX = std::max(std::min(OldX, bx), PosX);
  // With a background from 0 to 100 and W 30, going from 60 to 90 stops at 70. A layer already
  // outside at 80 stays at 80 instead of being pulled back to 70.
  if (PosX > OldX && PosX + W > bx + bw) PosX = std::min(std::max(OldX, bx + bw - W), PosX);
  if (PosY < OldY && PosY < by) PosY = std::max(std::min(OldY, by), PosY);
  if (PosY > OldY && PosY + H > by + bh) PosY = std::min(std::max(OldY, by + bh - H), PosY);
}

void TVevozAdView::LayersRepositionAll(int32_t MoveX, int32_t MoveY, bool SelectedOnly, bool Sizing,
                                       bool MaintainRelativePos) {
  // When sizing, the two values are added to width and height, where an alignment code has no
  // meaning.
  if (Sizing) {
    if (MoveX >= kAlignCodes) MoveX = 0;
    if (MoveY >= kAlignCodes) MoveY = 0;
  }
  if (MoveX == 0 && MoveY == 0) return;
  // A value above IELayerPosAlignEnd is neither a code nor a distance: that axis gets offset 0 and
  // no alignment.
  bool alignX = MoveX >= kAlignCodes && MoveX <= IELayerPosAlignEnd, alignY = MoveY >= kAlignCodes && MoveY <= IELayerPosAlignEnd;
  double offX = MoveX >= kAlignCodes ? 0 : MoveX, offY = MoveY >= kAlignCodes ? 0 : MoveY;
  if (MaintainRelativePos && (alignX || alignY) && LayersCount() > 0) {
    // The layers go as one block: its box is aligned, each layer keeps its place in it.
    const TIERectangle r = LayersRect(SelectedOnly, false);
    TIELayer* bg = GetLayer(0);
    auto blockOffset = [](int32_t code, double bgPos, double bgSize, double pos, double size) {
      if (code == IELayerPosAlignStart) return bgPos - pos;
      // A block of 40 at 10 on a background of 101 at 0: half the spare 61 is cut to 30, so the
      // offset is 20.
      if (code == IELayerPosCenter) return bgPos + std::trunc((bgSize - size) / 2) - pos;
      return bgPos + bgSize - (pos + size);
    };
    if (alignX) offX = blockOffset(MoveX, bg->PosXD(), bg->WidthD(), r.x, r.width);
    if (alignY) offY = blockOffset(MoveY, bg->PosYD(), bg->HeightD(), r.y, r.height);
    // The alignment is now a plain offset shared by the layers, so the loop must not align each
    // one by itself as well.
    alignX = alignY = false;
  }
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = GetLayer(i);
    if (l->Locked() || (SelectedOnly && !l->Selected())) continue;
    if (Sizing) {
      // The size never falls below 1: a width of 5 with MoveX -10 becomes 1.
      applyLayerBounds(l, ielResizing, l->PosXD(), l->PosYD(), std::max(l->WidthD() + MoveX, 1.0),
                       std::max(l->HeightD() + MoveY, 1.0));
      continue;
    }
    double x = l->PosXD() + offX, y = l->PosYD() + offY, w = l->WidthD(), h = l->HeightD();
    // On an axis that is being aligned the offset is 0, so the handler is given the layer's
    // present position there, not the aligned one.
    if (OnLayerMoveSize) OnLayerMoveSize(this, l, ielMoving, x, y, w, h);
    // An alignment code left as it is aligns the layer itself.
    if (alignX) l->SetPosX(MoveX);
    else l->SetPosXD(x);
    if (alignY) l->SetPosY(MoveY);
    else l->SetPosYD(y);
  }
  Update();
}

void TVevozAdView::LayersRotateAll(double Value, bool bSelectedOnly, bool bFixRotations) {
  // Saved before the first layer turns, so that the entry holds the old angles.
  if (undoByCode()) saveLayersUndo(IEMsg_RotateLayers, 121);
  for (const auto& l : fStack.Layers)
    if (!l->Locked() && (!bSelectedOnly || l->Selected())) l->SetRotate(l->Rotate() + Value);
  // The same choice of layers is passed on as a negative index: -2 for the selected ones, -3
  // otherwise.
  if (bFixRotations) LayersFixRotations(bSelectedOnly ? -2 : -3);
  Update();
}

void TVevozAdView::LayersSizeAll(double HorzSizing, double VertSizing, bool bSelectedOnly, bool bFixSizes,
                                 bool ScalePosition) {
  // One axis: the new size, and the position that keeps the layer's place.
  auto axis = [ScalePosition](double pos, double size, double factor, double& newPos, double& newSize) {
    newSize = factor == 0 ? 1 : std::max(size * factor, 1.0);
    newPos = pos;
    // A layer that ends at, or starts from, a size of 1 or less keeps its position.
    if (newSize <= 1 || size <= 1) return;
    // At factor 1.5, a layer at 40 with size 100 goes to 60 when positions scale. Otherwise it
    // goes to 40 + (100 - 150) / 2 = 15, which keeps its centre at 90.
    if (ScalePosition) newPos = double(IERound(pos * factor));
    else if (factor != 0.1) newPos = pos + (size - newSize) / 2;
  };
  for (const auto& l : fStack.Layers) {
    if (l->Locked() || (bSelectedOnly && !l->Selected())) continue;
    double x, y, w, h;
    axis(l->PosXD(), l->WidthD(), HorzSizing, x, w);
    axis(l->PosYD(), l->HeightD(), VertSizing, y, h);
    l->SetBounds(x, y, w, h);
  }
  if (bFixSizes) LayersFixSizes(bSelectedOnly ? -2 : -3);
  ImageChange(iechgLayers);
  Update();
}
