// The rectangle arithmetic and mask handling of the view's selection.
#include "view/view_selection_state.h"

#include <algorithm>

#include "bitmap/mask.h"
#include "platform/rtl/rounding.h"

TIEViewSelectionState::TIEViewSelectionState() : Vectorized(std::make_unique<TIEVectorizedSelection>()) {}

TIEViewSelectionState::~TIEViewSelectionState() = default;

// MaintainAspect counts only while LockAspectRatio is -1; a ratio above 0 sets the height with or
// without it. The sign of the width carries over, so a square dragged 30 to the left also goes 30
// up.
TRect TIEViewSelectionState::FitRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool MaintainAspect, bool Clip,
                                     int32_t W, int32_t H) const {
  const double r = LockAspectRatio;
  if (MaintainAspect && r == -1) {
    y2 = y1 + (x2 - x1);
  } else if (r > 0) {
    y2 = y1 + int32_t(IERound((x2 - x1) / r));
    if (y2 >= H) x2 = int32_t(IERound(((H - 1 - y1) + x1 / r) * r));
    else if (y2 < 0) x2 = int32_t(IERound((x1 / r - y1) * r));
  }
  // Shifting keeps the size: with W = 100, x from 80 to 105 becomes 74 to 99. A rectangle wider
  // than the bitmap gets a negative x1 here, which the clamp below brings back to 0.
  if (Clip) {
    if (x1 < 0) { x2 -= x1; x1 = 0; }
    if (y1 < 0) { y2 -= y1; y1 = 0; }
    if (x2 >= W) { x1 -= x2 - W + 1; x2 = W - 1; }
    if (y2 >= H) { y1 -= y2 - H + 1; y2 = H - 1; }
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
  // bounds even for an empty bitmap.
  x1 = std::clamp(x1, 0, std::max(0, W - 1));
  y1 = std::clamp(y1, 0, std::max(0, H - 1));
  x2 = std::clamp(x2, 0, std::max(0, W));
  y2 = std::clamp(y2, 0, std::max(0, H));
  return TRect{x1, y1, x2, y2};
}

// A replace needs Mask to exist already (FitMask makes it). The new polygon reaches the mask only
// with the next Rasterize.
void TIEViewSelectionState::AddRect(const TRect& R, TIESelOp Op) {
  TIEVectorizedSelection& vs = *Vectorized;
  if (Op == iespReplace) {
    vs.Clear();
    vs.BeginNewPolygon(Intensity);
    Mask->Empty();
  } else {
    vs.BeginNewPolygon(Op == iespAdd ? Intensity : 0);
  }
  vs.AddPt(R.Left, R.Top);
  vs.AddPt(R.Right, R.Top);
  vs.AddPt(R.Right, R.Bottom);
  vs.AddPt(R.Left, R.Bottom);
  vs.Enabled = true;
  if (vs.IsRectangle()) vs.Layout = 1;
  Box = TRect{vs.RX1, vs.RY1, vs.RX2, vs.RY2};
}

void TIEViewSelectionState::FitMask(int32_t W, int32_t H) {
  if (!Mask) Mask = std::make_unique<TIEMask>();
  if (Mask->Width() != W || Mask->Height() != H) Mask->AllocateBits(W, H, 1);
}

bool TIEViewSelectionState::Rasterize(int32_t W, int32_t H) {
  FitMask(W, H);
  Vectorized->Rasterize(Mask.get());
  if (!Mask->IsEmpty()) return true;
  Selected = false;
  Vectorized->Clear();
  Box = TRect{};
  return false;
}

// Selected keeps its value here, unlike in Rasterize when the mask comes out empty.
void TIEViewSelectionState::Clear() {
  Vectorized->Clear();
  if (Mask) Mask->Empty();
  Box = TRect{};
  StopShapes();
  SelectMoving = -1;
}
