// The image view's pen samples and touch gestures, as the control host delivers them.
#include <cmath>
#include <cstdint>

#include "core/numeric.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/rounding.h"
#include "view/tool_cursor.h"
#include "view/vevozad_view.h"

namespace {
// Reads the keys as they are at this moment, since neither the pen sample nor its flag bits are
// used for the modifiers.
TShiftState keyboardShift() {
  TShiftState s;
  if (IEIsKeyPressed(VK_SHIFT)) s.Include(ssShift);
  if (IEIsKeyPressed(VK_CONTROL)) s.Include(ssCtrl);
  if (IEIsKeyPressed(VK_MENU)) s.Include(ssAlt);
  return s;
}

// Truncated toward zero into the range an Integer holds (a multiplier may push it out).
int32_t truncInt(double v) { return int32_t(IEGestureLimit(double(IETrunc(v)), INT32_MIN, INT32_MAX)); }
} // namespace

// Turns raw pen samples into events by comparing contact now with PointerDown from the last
// sample. Touching gives down, then move; lifting gives up once; after that a pen in range hovers,
// and anything else is iepeOther.
void TVevozAdView::PointerUpdate(uint16_t Bits, TPoint ClientPos, const TIEPointerPenInfo* Pen) {
  TIECursorToolInteraction* tool = FirstEnabledCursorTool();
  // With no handler and no tool to serve, the sample is dropped before PointerDown changes.
  if (!OnPointer && !OnPointerEx && !tool) return;
  if (!Pen) return;
  TMouseButton button;
  const TIEPointerFlags flags = IEPointerFlagsOf(Bits, button);
  TIEPointerEventType event;
  if (Bits & IEPointerFlagInContact) {
    event = fGesture.PointerDown ? iepeMove : iepeDown;
    fGesture.PointerDown = true;
  } else {
    event = fGesture.PointerDown ? iepeUp : (Bits & IEPointerFlagInRange) ? iepeHover : iepeOther;
    fGesture.PointerDown = false;
  }
  TShiftState shift = keyboardShift();
  // The unsigned pressure is capped so that it cannot turn negative as a signed number.
  const int32_t pressure = int32_t(std::min<uint32_t>(Pen->Pressure, INT32_MAX));
  bool changed = true;
  if (event == iepeMove || event == iepeHover) {
    // Pens report tiny pressure wobbles while held still: those are no new sample.
    changed = !(ClientPos == fGesture.LastPenPos && Pen->Pressure / 10 == fGesture.LastPenPres / 10);
    fGesture.LastPenPos = ClientPos;
    fGesture.LastPenPres = Pen->Pressure;
  } else {
    // A down, up or other event leaves a value that ordinary pressures do not match, so the next
    // move or hover counts as new even at the same point.
    fGesture.LastPenPres = 99999;
  }
  if (changed && OnPointer) OnPointer(this, event, button, shift, ClientPos.X, ClientPos.Y, pressure);
  // OnPointerEx gets every sample, including the repeats kept from OnPointer and the tool.
  if (OnPointerEx) OnPointerEx(this, event, button, shift, ClientPos.X, ClientPos.Y, pressure, flags, *Pen);
  // The handler may have switched tools: the first enabled brush-like tool is looked up again.
  if (changed && (event == iepeDown || event == iepeMove || event == iepeUp))
    if (TIECursorToolInteraction* t = FirstEnabledCursorTool())
      t->PointerEvent(event, button, shift, ClientPos.X, ClientPos.Y, pressure);
}

std::vector<TIEGestureConfig> TVevozAdView::GestureNotify() {
  if (!fGesture.Options->Enabled() || !IETouchGesturesAvailable()) return {};
  return fGesture.Options->Config();
}

void TVevozAdView::DoVevozAdGesture(const TIEGestureInfo& Info, bool& Handled) {
  IEFireVevozAdGesture(OnVevozAdGesture, this, Info, Handled);
}

bool TVevozAdView::Gesture(const TIEGestureInfo& Info, TPoint ClientOrigin) {
  // Without touch gestures on the system the message is left to the host, unread.
  if (!fGesture.Options->Enabled() || !IETouchGesturesAvailable()) return false;
  bool handled = false;
  // The application's handler goes first. If it takes the gesture, none of the built-in actions
  // run and they do not record its start either.
  DoVevozAdGesture(Info, handled);
  if (handled) return true;
  const bool begin = Info.Flags & IEGestureFlagBegin, inertia = Info.Flags & IEGestureFlagInertia;
  // Only the low byte of the ID tells the kinds apart.
  switch (Info.ID & 0xFF) {
    case IEGestureIdZoom: return gestureZoom(Info, ClientOrigin, begin, inertia);
    case IEGestureIdPan: return gesturePan(Info, begin, inertia);
    case IEGestureIdRotate: return gestureRotate(Info, begin, inertia);
    default: return false;
  }
}

namespace {
// Messages sent while a gesture coasts on after the fingers lift act only if the options allow
// inertia.
bool gestureActs(const TIEGestureOptions* Options, bool Inertia) {
  return Options->Enabled() && (!Inertia || Options->Inertia());
}
} // namespace

bool TVevozAdView::gestureZoom(const TIEGestureInfo& Info, TPoint ClientOrigin, bool Begin, bool Inertia) {
  const uint32_t distance = uint32_t(Info.Arguments);
  if (Begin) {
    // The start only records the finger distance and the zoom. Later messages work from these two,
    // not from the zoom last set, so rounding does not build up over a long pinch.
    fGesture.StartValue = int32_t(distance);
    fGesture.BaseZoom = ZoomX();
    return false;
  }
  TIEGestureZoomOptions* o = fGesture.Options->Zoom();
  double z;
  if (!gestureActs(o, Inertia) ||
      !IEGestureZoomValue(*o, distance, uint32_t(fGesture.StartValue), fGesture.BaseZoom, z))
    return false;
  // The gesture's location is in screen coordinates; taking off the client origin gives the point
  // in the view to zoom at.
  ZoomAt(Info.Location.x - ClientOrigin.X, Info.Location.y - ClientOrigin.Y, z, false);
  return true;
}

bool TVevozAdView::gesturePan(const TIEGestureInfo& Info, bool Begin, bool Inertia) {
  TIELayer* layer = CurrentLayer();
  const int32_t x = Info.Location.x, y = Info.Location.y;
  if (Begin) {
    // Panning and moving the layer share this start: both origins are kept.
    fGesture.StartX = x;
    fGesture.StartY = y;
    fGesture.BaseViewX = ViewX();
    fGesture.BaseViewY = ViewY();
    fGesture.BasePosX = layer ? layer->PosX() : 0;
    fGesture.BasePosY = layer ? layer->PosY() : 0;
    return false;
  }
  // Panning the view goes before moving the layer: the layer moves only when the pan options do
  // not act.
  if (TIEGesturePanOptions* o = fGesture.Options->Pan(); gestureActs(o, Inertia)) {
    const TRect& b = o->BoundingBox;
    // The view moves against the finger: from 300 to 250 with the view at 100 gives 150. The
    // bounding box limits this value before the multiplier is applied, so the result may lie
    // outside the box.
    SetViewX(truncInt(IEGestureLimit(double(fGesture.StartX) - x + fGesture.BaseViewX, b.Left, b.Right) *
                      o->Multiplier()));
    SetViewY(truncInt(IEGestureLimit(double(fGesture.StartY) - y + fGesture.BaseViewY, b.Top, b.Bottom) *
                      o->Multiplier()));
    return true;
  }
  TIEGestureLayerMoveOptions* o = fGesture.Options->LayerMove();
  if (!layer || !gestureActs(o, Inertia)) return false;
  // Screen distance becomes layer distance by dividing by the zoom. With base 10, start 100, now
  // 200 and zoom 200 the term is -100 / 2 = -50, so the layer goes to 60. The limit, the
  // multiplier and the snap to 0 follow in that order.
  auto position = [o](int32_t Base, int32_t Start, int32_t Now, double Zoom, int32_t Low, int32_t High) {
    double p = double(Base) - double(IETrunc((double(Start) - Now) / (Zoom / 100)));
    p = IEGestureLimit(p, Low, High) * o->Multiplier();
    if (o->SnapValues() && std::fabs(p) <= o->SnapDelta()) p = 0;
    return truncInt(p);
  };
  const TRect& b = o->BoundingBox;
  layer->SetPosX(position(fGesture.BasePosX, fGesture.StartX, x, ZoomX(), b.Left, b.Right));
  layer->SetPosY(position(fGesture.BasePosY, fGesture.StartY, y, ZoomY(), b.Top, b.Bottom));
  Update();
  return true;
}

bool TVevozAdView::gestureRotate(const TIEGestureInfo& Info, bool Begin, bool Inertia) {
  TIELayer* layer = CurrentLayer();
  if (Begin) {
    // Kept without a layer too, as 0, so that no angle from an earlier gesture remains.
    fGesture.BaseRotate = layer ? layer->Rotate() : 0;
    return false;
  }
  TIEGestureLayerRotateOptions* o = fGesture.Options->LayerRotate();
  if (!layer || !gestureActs(o, Inertia)) return false;
  // The angle is the turn since the start added to the layer's rotation then, so each message sets
  // the full angle and does not add to the last. Limits apply to the sum, then the multiplier, and
  // snapping comes last.
  double angle = IEGestureArgumentToDegrees(int32_t(uint32_t(Info.Arguments))) + fGesture.BaseRotate;
  angle = IEGestureLimit(angle, o->Min, o->Max) * o->Multiplier();
  if (o->SnapValues()) angle = IEGestureSnapAngle(angle, o->SnapDelta());
  layer->SetRotate(angle);
  Update();
  return true;
}
