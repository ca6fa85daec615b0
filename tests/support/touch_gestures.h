#pragma once
// Touch gestures on offer, as on a machine with a touch pad while the library runs: for the
// object's lifetime the library is started, a GUI application exists (made when there is none)
// and a touch pad is registered with it.
#include <QInputDevice>
#include <QPointingDevice>
#include <QtGui/qtestsupport_gui.h>

#include <memory>

#include "library/init.h"
#include "support/gui_app.h"

namespace pixtest {

class TTouchGestures {
public:
  TTouchGestures() {
    fApp.Start("touch_gestures");
    fPad.reset(QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad));
  }
  ~TTouchGestures() = default; // the pad goes first, the application last
  TTouchGestures(const TTouchGestures&) = delete;
  TTouchGestures& operator=(const TTouchGestures&) = delete;

private:
  TSuiteGuiApp fApp;
  TIEImagingLibraryScope fLibrary;
  std::unique_ptr<QPointingDevice> fPad;
};

} // namespace pixtest
