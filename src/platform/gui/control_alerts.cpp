/*
 * Each alert goes first to one process-wide hook. While that is empty it goes to Qt, provided the
 * application object is a QApplication; with a plain QCoreApplication, or none, nothing happens.
 */
#include "platform/gui/control_alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace {

// Built on first use, so static initialisers elsewhere may already set a hook.
TIEControlAlertHook& AlertHook() {
  static TIEControlAlertHook hook;
  return hook;
}

bool AlertsHaveWidgets() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TIEControlAlertHook IESetControlAlertHook(TIEControlAlertHook NewHook) {
  TIEControlAlertHook old = std::move(AlertHook());
  AlertHook() = std::move(NewHook);
  return old;
}

void IEControlBeep(uint32_t) {
  if (AlertHook()) {
    AlertHook()(iecaBeep, std::string());
    return;
  }
  if (AlertsHaveWidgets()) QApplication::beep();
}

void IEControlErrorBox(const std::string& Text) {
  if (AlertHook()) {
    AlertHook()(iecaErrorBox, Text);
    return;
  }
  if (AlertsHaveWidgets())
    QMessageBox::critical(QApplication::activeWindow(), QString(), QString::fromStdString(Text));
}
