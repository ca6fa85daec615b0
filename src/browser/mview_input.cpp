// Input helpers of the thumbnail view: scrolling while thumbnails are dragged, touch gestures and
// the ready-made context menu.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "browser/mview_user_action.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"

namespace {

// Milliseconds between steps when a drag begins, and again once the pointer stops scrolling.
constexpr uint32_t DragScrollStartInterval = 250;
// Pointer distance from an edge that scrolls.
constexpr int32_t DragScrollZone = 30;
// Every this many steps the interval shrinks to 3/4, up to DragScrollMaxSteps steps.
constexpr int32_t DragScrollSpeedUpEvery = 5, DragScrollMaxSteps = 50;

} // namespace

// ---- Drag scrolling ----

void TIECustomMView::IEBeginDrag(bool /*Immediate*/, int32_t /*Threshold*/) {
  // The drag session itself belongs to the host; the view keeps its state and scrolls.
  fDragging = true;
  // The timer is made at the first drag and reused by later ones; the count and interval below are
  // reset so that a new drag does not inherit the speed of the last.
  if (!fDragScrollTimer) {
    fDragScrollTimer = std::make_unique<TTimer>();
    fDragScrollTimer->SetEnabled(false);
    fDragScrollTimer->OnTimer = [this](TObject*) { DragScrollTimer(); };
  }
  fDragScrollCount = 0;
  fDragScrollTimer->SetInterval(DragScrollStartInterval);
  fDragScrollTimer->SetEnabled(true);
}

void TIECustomMView::IEEndDrag() {
  fDragging = false;
  if (fDragScrollTimer) fDragScrollTimer->SetEnabled(false);
}

bool TIECustomMView::DragScrollAxis(bool Vertical, TPoint P) {
  const int32_t pos = Vertical ? P.Y : P.X;
  // The window's scroll bars lie outside the client area here, so the far edge needs no raise.
  const int32_t extent = Vertical ? ClientHeight() : ClientWidth();
  // With an extent of 400, positions below 30 scroll back, those above 370 scroll forward, and 30
  // to 370 do nothing. The near edge wins if the view is so small that the zones overlap.
  const int32_t dir = pos < DragScrollZone ? -1 : pos > extent - DragScrollZone ? 1 : 0;
  if (dir == 0) return false;
  const TIEScrollBarParams& params = Vertical ? fVScrollBarParams : fHScrollBarParams;
  const TPoint cell = ThumbSizeInfo(itsCell);
  // A LineStep of -1 selects one cell less its gap; another value is used as it is.
  const int32_t line = params.LineStep != -1 ? params.LineStep
                       : Vertical            ? cell.Y - fLay.VertBorder
                                             : cell.X - HorizontalGap();
  if (Vertical)
    SetViewY(fLay.ViewY + dir * line);
  else
    SetViewX(fLay.ViewX + dir * line);
  return true;
}

int32_t TIECustomMView::DragScrollInterval() const {
  return fDragScrollTimer ? int32_t(fDragScrollTimer->Interval()) : 0;
}

void TIECustomMView::DragScrollTimer() {
  // A tick that arrives after the drag has ended stops the timer instead of scrolling.
  if (!fDragging) {
    if (fDragScrollTimer) fDragScrollTimer->SetEnabled(false);
    return;
  }
  const TPoint p = fDragCursor;
  bool scrolled = false;
  if (p.X >= 0 && p.Y >= 0 && p.X < ClientWidth() && p.Y < ClientHeight()) {
    const bool canV = fLay.CurrentGridWidth != 0 && ClientHeight() < fLay.VHeight;
    const bool canH = fLay.CurrentGridWidth != -1 && ClientWidth() < fLay.VWidth;
    // Vertical scrolling is tried first and horizontal only if it did nothing, so a pointer in a
    // corner scrolls vertically while that axis can move.
    if (canV && p.X > 0 && p.X < ClientWidth()) scrolled = DragScrollAxis(true, p);
    if (!scrolled && canH && p.Y > 0 && p.Y < ClientHeight()) scrolled = DragScrollAxis(false, p);
  }
  // Leaving the edge zones forgets the speed gained, but the timer keeps running so that scrolling
  // can start again.
  if (!scrolled) {
    fDragScrollCount = 0;
    fDragScrollTimer->SetInterval(DragScrollStartInterval);
    return;
  }
  {
    TUserAction user(fUserAction);
    DoViewChange(0);
  }
  if (fDragScrollCount >= DragScrollMaxSteps) return;
  ++fDragScrollCount;
  // Integer division takes the interval from 250 to 187 after five steps, 140 after ten and 105
  // after fifteen. Past the step limit scrolling goes on at the pace reached.
  if (fDragScrollCount % DragScrollSpeedUpEvery == 0)
    fDragScrollTimer->SetInterval(fDragScrollTimer->Interval() * 3 / 4);
}

// ---- Gestures ----

std::vector<TIEGestureConfig> TIECustomMView::GestureNotify() {
  std::vector<TIEGestureConfig> config;
  if (!IETouchGesturesAvailable()) return config;
  const TIEGesturePanOptions* pan = Gestures()->Pan();
  if (pan->Enabled()) {
    uint32_t want = IEGestureConfigAll | IEGestureConfigPanInertia;
    if (pan->PanWithSingleFingerVertically) want |= IEGestureConfigPanSingleVertically;
    if (pan->PanWithSingleFingerHorizontally) want |= IEGestureConfigPanSingleHorizontally;
    config.push_back({IEGestureIdPan, want, IEGestureConfigPanGutter});
  }
  if (Gestures()->Zoom()->Enabled()) config.push_back({IEGestureIdZoom, IEGestureConfigAll, 0});
  return config;
}

void TIECustomMView::DoVevozAdGesture(const TIEGestureInfo& Info, bool& Handled) {
  IEFireVevozAdGesture(OnVevozAdGesture, this, Info, Handled);
}

// The event handler comes before the built-in zoom and pan and can claim the gesture, in which
// case neither runs.
bool TIECustomMView::Gesture(const TIEGestureInfo& Info, TPoint /*ClientOrigin*/) {
  if (!Gestures()->Pan()->Enabled() && !Gestures()->Zoom()->Enabled()) return false;
  if (!IETouchGesturesAvailable()) return false;
  bool handled = false;
  DoVevozAdGesture(Info, handled);
  if (handled) return true;
  const bool begin = Info.Flags & IEGestureFlagBegin, inertia = Info.Flags & IEGestureFlagInertia;
  switch (Info.ID & 0xFF) {
  case IEGestureIdZoom:
    return GestureZoom(Info, begin, inertia);
  case IEGestureIdPan:
    return GesturePan(Info, begin, inertia);
  default:
    return false;
  }
}

double TIECustomMView::SnapGestureZoom(double Value) {
  const TIEGestureZoomOptions* o = Gestures()->Zoom();
  // With a SnapDelta of 5, a zoom of 96 becomes 100 and 94 stays.
  return o->SnapValues() && std::abs(Value - 100.0) <= o->SnapDelta() ? 100.0 : Value;
}

bool TIECustomMView::GestureZoom(const TIEGestureInfo& Info, bool Begin, bool Inertia) {
  const uint32_t distance = uint32_t(Info.Arguments);
  // The first message just records the finger distance and the zoom. Later ones are worked out
  // from this start, not from the message before, so rounding does not add up.
  if (Begin) {
    fGestureStartDistance = distance;
    fGestureBaseZoom = fLay.Zoom;
    return false;
  }
  const TIEGestureZoomOptions* o = Gestures()->Zoom();
  double z = 0;
  if (!o->Enabled() || (Inertia && !o->Inertia()) ||
      !IEGestureZoomValue(*o, distance, fGestureStartDistance, fGestureBaseZoom, z))
    return false;
  SetZoom(BoundUserZoom(SnapGestureZoom(z)));
  TUserAction user(fUserAction);
  DoViewChange(1);
  return true;
}

bool TIECustomMView::GesturePan(const TIEGestureInfo& Info, bool Begin, bool Inertia) {
  const int32_t x = Info.Location.x, y = Info.Location.y;
  if (Begin) {
    fGestureStartX = x;
    fGestureStartY = y;
    fGestureBaseViewX = fLay.ViewX;
    fGestureBaseViewY = fLay.ViewY;
    // False tells the caller that nothing was scrolled yet; the recorded start is what the next
    // messages measure from.
    return false;
  }
  const TIEGesturePanOptions* o = Gestures()->Pan();
  if (!o->Enabled() || (Inertia && !o->Inertia())) return false;
  const TRect& b = o->BoundingBox;
  auto origin = [o](int32_t Base, int32_t Start, int32_t Now, int32_t Low, int32_t High) {
    // The view moves against the finger: base 100, start 300 and now 250 give 150 before the
    // limits and the multiplier. Working in double keeps the difference from overflowing.
    const double v = IEGestureLimit(double(Base) + (double(Start) - Now), Low, High) * o->Multiplier();
    // Limiting once more before the cast matters because converting a double outside the int32_t
    // range is undefined.
    return int32_t(IEGestureLimit(double(IERound(v)), INT32_MIN, INT32_MAX));
  };
  SetViewX(origin(fGestureBaseViewX, fGestureStartX, x, b.Left, b.Right));
  SetViewY(origin(fGestureBaseViewY, fGestureStartY, y, b.Top, b.Bottom));
  TUserAction user(fUserAction);
  DoViewChange(0);
  return true;
}

