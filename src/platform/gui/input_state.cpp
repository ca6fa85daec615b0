/*
 * Keeps one process-wide table of the keys and mouse buttons that are down, indexed by virtual-key
 * code and guarded by a mutex. Setters write the table; queries read it first and then fall back
 * to the application's modifier state for Shift, Ctrl and Alt. The device queries do not use the
 * table and walk Qt's device list at each call.
 */
#include "platform/gui/input_state.h"

#include "platform/gui/control.h"

#include <QGuiApplication>
#include <QInputDevice>
#include <algorithm>
#include <bitset>
#include <initializer_list>
#include <mutex>

namespace {
std::mutex gLock;
std::bitset<256> gDown;

// The application knows the modifiers even when the key went down outside our window.
bool modifierFromApp(int32_t Key) {
  // Without a GUI application there is nobody to ask, and only the recorded keys count.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  switch (Key) {
    case VK_SHIFT: return m.testFlag(Qt::ShiftModifier);
    case VK_CONTROL: return m.testFlag(Qt::ControlModifier);
    case VK_MENU: return m.testFlag(Qt::AltModifier);
    default: return false;
  }
}
}  // namespace

bool IEIsKeyPressed(int32_t Key) {
  if (Key < 0 || Key > 255) return false;
  {
    // The lock covers only the table and is released before Qt is asked below.
    std::lock_guard<std::mutex> g(gLock);
    if (gDown.test(size_t(Key))) return true;
  }
  // A modifier recorded as up can therefore still be reported as down when the application sees it
  // held.
  return modifierFromApp(Key);
}

bool IEIsPrimaryMouseButtonDown() { return IEIsKeyPressed(VK_LBUTTON); }

// Each modifier is a separate query, so the set is not one atomic snapshot.
TShiftState IEGetShiftState() {
  TShiftState s;
  if (IEIsKeyPressed(VK_SHIFT)) s.Include(ssShift);
  if (IEIsKeyPressed(VK_CONTROL)) s.Include(ssCtrl);
  if (IEIsKeyPressed(VK_MENU)) s.Include(ssAlt);
  return s;
}

void IESetKeyPressed(int32_t Key, bool Down) {
  if (Key < 0 || Key > 255) return;
  std::lock_guard<std::mutex> g(gLock);
  gDown.set(size_t(Key), Down);
}

void IEResetInputState() {
  std::lock_guard<std::mutex> g(gLock);
  gDown.reset();
}

namespace {
// The devices of the given kinds the application knows of now.
int32_t CountDevices(std::initializer_list<QInputDevice::DeviceType> Types) {
  // The instance may be absent or a plain QCoreApplication; both count as no devices.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  int32_t n = 0;
  for (const QInputDevice* d : QInputDevice::devices())
    if (d && std::find(Types.begin(), Types.end(), d->type()) != Types.end()) ++n;
  return n;
}
}  // namespace

int32_t IEPointerDeviceCount() {
  return CountDevices({QInputDevice::DeviceType::Stylus, QInputDevice::DeviceType::Airbrush,
                       QInputDevice::DeviceType::Puck, QInputDevice::DeviceType::TouchScreen,
                       QInputDevice::DeviceType::TouchPad});
}

bool IETouchDevicePresent() {
  return CountDevices({QInputDevice::DeviceType::TouchScreen, QInputDevice::DeviceType::TouchPad}) > 0;
}
