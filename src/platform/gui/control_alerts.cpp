#include "platform/gui/control_alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace {

TIEControlAlertHook& Hook() {
  static TIEControlAlertHook hook;
  return hook;
}

bool HaveWidgets() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TIEControlAlertHook IESetControlAlertHook(TIEControlAlertHook NewHook) {
  TIEControlAlertHook old = std::move(Hook());
  Hook() = std::move(NewHook);
  return old;
}

void IEControlBeep(uint32_t) {
  if (Hook()) {
    Hook()(iecaBeep, std::string());
    return;
  }
  if (HaveWidgets()) QApplication::beep();
}

void IEControlErrorBox(const std::string& Text) {
  if (Hook()) {
    Hook()(iecaErrorBox, Text);
    return;
  }
  if (HaveWidgets()) QMessageBox::critical(QApplication::activeWindow(), QString(), QString::fromStdString(Text));
}
