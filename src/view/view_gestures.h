#pragma once
// Pen samples and touch gestures of the image view: the event kinds, the events, and the options
// of each gesture (TIEViewerGestures, the view's Gestures). The thumbnail view uses the pan and
// zoom options too. The arithmetic the view applies to a gesture is here as plain functions.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/gui/control.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

enum TIEPointerEventType : int { iepeDown = 0, iepeMove = 1, iepeUp = 2, iepeHover = 3, iepeOther = 4 };
enum TIEPointerFlag : int {
  ptrNew = 0,
  ptrInRange,
  ptrContact,
  ptrPrimaryAction,
  ptrSecondaryAction,
  ptrThirdButton,
  ptrFourthButton,
  ptrFifthButton,
  ptrPrimaryPointer,
  ptrConfident,
  ptrCanceled
};
using TIEPointerFlags = TIESet<TIEPointerFlag, 16>;
enum TIEGestureFlag : int { iegfBegin = 0, iegfInertia, iegfEnd };
using TIEGestureFlags = TIESet<TIEGestureFlag, 8>;
enum TIEGestureID : int {
  iegiBegin = 0,
  iegiEnd = 1,
  iegiZoom = 2,
  iegiPan = 3,
  iegiRotate = 4,
  iegiTwoFingerTap = 5,
  iegiPressAndTap = 6
};

using TIEPointerEvent = std::function<void(TObject* Sender, TIEPointerEventType Event, TMouseButton Button,
                                           TShiftState Shift, int32_t X, int32_t Y, int32_t Pressure)>;
// The handler may change Event, Button and Shift before a tool gets the sample.
using TIEPointerExEvent =
    std::function<void(TObject* Sender, TIEPointerEventType& Event, TMouseButton& Button, TShiftState& Shift,
                       int32_t X, int32_t Y, int32_t Pressure, TIEPointerFlags Flags, const TIEPointerPenInfo& Info)>;
// Location in screen pixels; Handled stops the view's own handling of the message.
using TIEVevozAdGestureEvent =
    std::function<void(TObject* Sender, TIEGestureFlags Flags, TIEGestureID ID, TSmallPoint Location, int32_t Value,
                       int32_t InertiaX, int32_t InertiaY, int32_t PressAndTapDistance, bool& Handled)>;

// The settings of one gesture.
class TIEGestureOptions : public TObject {
public:
  bool Enabled() const { return fEnabled; }
  // Enabling switches off the options this one excludes (those do not pass it on).
  void SetEnabled(bool Value);
  bool Inertia() const { return fInertia; }
  void SetInertia(bool Value) { fInertia = Value; }
  // Applied to the limited value (not to the change since the gesture began).
  double Multiplier() const { return fMultiplier; }
  void SetMultiplier(double Value) { fMultiplier = Value; }
  bool SnapValues() const { return fSnapValues; }
  void SetSnapValues(bool Value) { fSnapValues = Value; }
  double SnapDelta() const { return fSnapDelta; }
  void SetSnapDelta(double Value) { fSnapDelta = Value; }
  // Other (not owned) is switched off whenever this one is switched on.
  void AddDisables(TIEGestureOptions* Other) { fDisables.push_back(Other); }

protected:
  std::vector<TIEGestureOptions*> fDisables;
  bool fEnabled = false;
  bool fInertia = false;
  double fMultiplier = 1.0;
  bool fSnapValues = false;
  double fSnapDelta = 0.0;
};

inline constexpr TRect IEGestureUnboundedBox{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};

class TIEGesturePanOptions : public TIEGestureOptions {
public:
  // Limits of the view origin.
  TRect BoundingBox = IEGestureUnboundedBox;
  bool PanWithSingleFingerVertically = true;
  bool PanWithSingleFingerHorizontally = true;
};

class TIEGestureZoomOptions : public TIEGestureOptions {
public:
  // Zoom limits in percent.
  double Max = 8000.0;
  double Min = 1.0;
};

class TIEGestureLayerMoveOptions : public TIEGestureOptions {
public:
  // Limits of the layer position in bitmap pixels.
  TRect BoundingBox = IEGestureUnboundedBox;
};

class TIEGestureLayerRotateOptions : public TIEGestureOptions {
public:
  // Angle limits in degrees.
  double Max = std::numeric_limits<double>::max();
  double Min = std::numeric_limits<double>::lowest();
};

class TIEViewerGestures : public TObject {
public:
  // All off; zoom, rotation and layer moves snap within 5; panning and moving the layer exclude
  // each other.
  TIEViewerGestures();
  TIEGesturePanOptions* Pan() const { return fPan.get(); }
  TIEGestureZoomOptions* Zoom() const { return fZoom.get(); }
  TIEGestureLayerRotateOptions* LayerRotate() const { return fLayerRotate.get(); }
  TIEGestureLayerMoveOptions* LayerMove() const { return fLayerMove.get(); }
  // Any of the four is enabled.
  bool Enabled() const;
  // The gestures to ask the platform for.
  std::vector<TIEGestureConfig> Config() const;

private:
  std::unique_ptr<TIEGesturePanOptions> fPan;
  std::unique_ptr<TIEGestureZoomOptions> fZoom;
  std::unique_ptr<TIEGestureLayerRotateOptions> fLayerRotate;
  std::unique_ptr<TIEGestureLayerMoveOptions> fLayerMove;
};

// ---- The arithmetic of the gestures ----
// The greater of Low and Value, then the lesser of High and that.
double IEGestureLimit(double Value, double Low, double High);
// Zoom from a pinch: Distance / StartDistance * BaseZoom, limited, multiplied and snapped to
// 100. False (nothing to do) when the start distance is 0.
bool IEGestureZoomValue(const TIEGestureZoomOptions& Options, uint32_t Distance, uint32_t StartDistance,
                        double BaseZoom, double& Zoom);
// The angle a rotate message's argument stands for, in degrees.
double IEGestureArgumentToDegrees(int32_t Argument);
// Unpacks a host gesture message into the OnVevozAdGesture event of a control (nothing without a handler).
void IEFireVevozAdGesture(const TIEVevozAdGestureEvent& Handler, TObject* Sender, const TIEGestureInfo& Info,
                          bool& Handled);
// Pulls Angle onto a multiple of 45 degrees within Delta (the multiple's sign follows the angle,
// which is compared after bringing it into one turn).
double IEGestureSnapAngle(double Angle, double Delta);
// The pen flags a pointer message's bits stand for, and the button they press (the second wins
// over the first; neither: mbMiddle).
TIEPointerFlags IEPointerFlagsOf(uint16_t Bits, TMouseButton& Button);

// What the image view keeps between gesture and pen messages: the options of each gesture, the
// values a gesture started from and the last pen sample.
struct TIEViewGestureState {
  std::unique_ptr<TIEViewerGestures> Options = std::make_unique<TIEViewerGestures>();
  int32_t StartValue = 0;
  int32_t StartX = 0, StartY = 0;
  double BaseZoom = 100;
  int32_t BaseViewX = 0, BaseViewY = 0;
  double BaseRotate = 0;
  int32_t BasePosX = 0, BasePosY = 0;
  bool PointerDown = false;
  TPoint LastPenPos{0, 0};
  // 99999 after any sample that is no move or hover: the next one counts as changed.
  uint32_t LastPenPres = 99999;
};
