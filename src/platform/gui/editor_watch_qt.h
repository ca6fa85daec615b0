#pragma once
// What the Qt in-place editors' event watchers share: the shift state of Qt's modifiers and a
// guard that reports what the editor's handlers raise. Qt inside: include from .cpp files of
// platform/gui only.
#include <QObject>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/gui/control.h"

// Shift, Ctrl and Alt of M.
inline TShiftState IEQtShiftOf(Qt::KeyboardModifiers M) {
  TShiftState s;
  if (M & Qt::ShiftModifier) s.Include(ssShift);
  if (M & Qt::ControlModifier) s.Include(ssCtrl);
  if (M & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

// An event watcher owned by the edit widget; Guard runs a handler and hands what it raises to
// Error (a warning naming Kind without one).
class TIEGuardedWatch : public QObject {
public:
  TIEGuardedWatch(QObject* Edit, std::function<void(const std::string&)> Error, const char* Kind)
      : QObject(Edit), fError(std::move(Error)), fKind(Kind) {}

  template <typename F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      if (fError) fError(e.what());
      else qWarning("%s: %s", fKind, e.what());
    }
  }

private:
  std::function<void(const std::string&)> fError;
  const char* fKind;
};
