#pragma once
// TIEControlHost: the one Qt widget that shows any TCustomControl. It paints the control's window
// surface, forwards mouse, wheel (one notch per 120), keys (as virtual-key codes with the shift
// state), focus, size, context menus and file drops, mirrors the control's two scroll bars both
// ways, shows its cursor and its hover toolbar. It polls nothing: the control tells it of every
// change (TCustomControl::SetHostListener) and it syncs once from the event loop for all the
// changes made meanwhile. Exceptions the control raises never unwind through Qt: they are
// reported through OnError (or the log), and so are those of the control's queued messages.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/types.h"

class QWidget;
class TCustomControl;

// ---- Pen and touch input ----
// The host turns tablet events into pointer messages and touch input into gesture messages with
// the flags, ids and argument packing of the window system the program was designed for, and
// hands them to a control that takes them (TIETouchInputTarget).

// Flag bits of a pointer message.
constexpr uint16_t IEPointerFlagNew = 0x0001, IEPointerFlagInRange = 0x0002, IEPointerFlagInContact = 0x0004,
                   IEPointerFlagFirstButton = 0x0010, IEPointerFlagSecondButton = 0x0020,
                   IEPointerFlagThirdButton = 0x0040, IEPointerFlagFourthButton = 0x0080,
                   IEPointerFlagFifthButton = 0x0100, IEPointerFlagPrimary = 0x2000,
                   IEPointerFlagConfidence = 0x4000, IEPointerFlagCanceled = 0x8000;
// PenFlags and PenMask bits of TIEPointerPenInfo.
constexpr uint32_t IEPenFlagBarrel = 0x1, IEPenFlagInverted = 0x2, IEPenFlagEraser = 0x4;
constexpr uint32_t IEPenMaskPressure = 0x1, IEPenMaskRotation = 0x2, IEPenMaskTiltX = 0x4, IEPenMaskTiltY = 0x8;

// What a pen reports with one sample.
struct TIEPointerPenInfo {
  uint32_t PointerId = 0;
  uint32_t PointerFlags = 0;  // the message's flag bits
  TPoint Location{0, 0};      // screen pixels
  uint32_t PenFlags = 0;
  uint32_t PenMask = 0;       // which of the values below the pen measures
  uint32_t Pressure = 0;      // 0 .. 1024
  uint32_t Rotation = 0;      // degrees, 0 .. 359
  int32_t TiltX = 0, TiltY = 0;  // degrees, -90 .. 90
};

struct TSmallPoint {
  int16_t x = 0, y = 0;
};

// Gesture ids and flags of a gesture message.
constexpr uint32_t IEGestureIdBegin = 1, IEGestureIdEnd = 2, IEGestureIdZoom = 3, IEGestureIdPan = 4,
                   IEGestureIdRotate = 5, IEGestureIdTwoFingerTap = 6, IEGestureIdPressAndTap = 7;
constexpr uint32_t IEGestureFlagBegin = 0x1, IEGestureFlagInertia = 0x2, IEGestureFlagEnd = 0x4;
// Configuration bits: any gesture wants 0x01; pan also single-finger vertical (0x02), horizontal
// (0x04), with gutter (0x08) and with inertia (0x10).
constexpr uint32_t IEGestureConfigAll = 0x01, IEGestureConfigPanSingleVertically = 0x02,
                   IEGestureConfigPanSingleHorizontally = 0x04, IEGestureConfigPanGutter = 0x08,
                   IEGestureConfigPanInertia = 0x10;

// One gesture message. Arguments: zoom, the distance between the fingers; pan, that distance
// with the inertia vector (x low, y high 16 bits) in the high 32 bits; rotate, the angle since
// the start as (radians + 2 pi) / (4 pi) * 65535.
struct TIEGestureInfo {
  uint32_t Flags = 0;
  uint32_t ID = 0;
  TSmallPoint Location;  // screen pixels (the fingers' centre)
  uint64_t Arguments = 0;
};

// A gesture the control wants (Want) and the variants it does not (Block).
struct TIEGestureConfig {
  uint32_t ID = 0;
  uint32_t Want = 0;
  uint32_t Block = 0;
};

// A control that takes pen samples and gestures derives from this as well.
class TIETouchInputTarget {
public:
  // One pen sample (Flags: the pointer message's bits; ClientPos: client pixels); Pen is null for
  // a pointer that is no pen.
  virtual void PointerUpdate(uint16_t Flags, TPoint ClientPos, const TIEPointerPenInfo* Pen) = 0;
  // Asked as a gesture starts: the gestures wanted now (none: the host leaves touch alone).
  virtual std::vector<TIEGestureConfig> GestureNotify() = 0;
  // One gesture message; ClientOrigin is the screen position of the client's top left. True
  // when the control used it.
  virtual bool Gesture(const TIEGestureInfo& Info, TPoint ClientOrigin) = 0;
  virtual ~TIETouchInputTarget() = default;
};

class TIEControlHost {
public:
  // Control is not owned and must outlive the host.
  explicit TIEControlHost(TCustomControl* Control, QWidget* Parent = nullptr);
  ~TIEControlHost();
  TIEControlHost(const TIEControlHost&) = delete;
  TIEControlHost& operator=(const TIEControlHost&) = delete;

  // The whole widget (the control's area and its scroll bars).
  QWidget* Widget() const;
  // The control's area: its surface shows here and its input arrives here.
  QWidget* Viewport() const;
  // The scroll bars (0 horizontal, 1 vertical), for tests and styling.
  QWidget* ScrollBarWidget(int Bar) const;
  // The control's hover toolbar (a QToolBar over the viewport), null while it has none.
  QWidget* HoverToolbarWidget() const;
  // Mirrors the scroll bars and cursor and repaints what the control invalidated or painted (the
  // host does this after every event and when the control tells it of a change).
  void Sync();
  TCustomControl* Control() const;

  std::function<void(const std::string& Message)> OnError;
  const std::string& LastError() const;

  struct TImpl;

private:
  std::unique_ptr<TImpl> fImpl;
};

// The virtual-key code of a Qt key (Qt::Key value), 0 when there is none.
uint16_t IEQtKeyToVirtualKey(int QtKey);
