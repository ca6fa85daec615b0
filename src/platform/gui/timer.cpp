/*
 * Drives each timer by a QTimer or by a manual clock. Construction and every change of state or
 * interval go through restart, which leaves the old driver and picks the new one. Timers on the
 * manual clock share one list, which IEAdvanceTimerClock searches for due ticks.
 */
#include "platform/gui/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {
int64_t gClock = 0;
std::vector<TTimer*>& clockTimers() {
  static std::vector<TTimer*> list;
  return list;
}
}  // namespace

struct TTimer::TImpl {
  std::unique_ptr<QTimer> Qt;  // when an event loop drives the timer
  int64_t Due = 0;             // next tick on the test clock
  bool OnClock = false;
};

TTimer::TTimer() : fImpl(std::make_unique<TImpl>()) { restart(); }

TTimer::~TTimer() {
  auto& list = clockTimers();
  // Leaves the shared list so that the clock never reaches a freed timer.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TTimer::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  restart();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == fInterval) return;
  fInterval = Value;
  restart();
}

void TTimer::Tick() {
  if (OnTimer) OnTimer(this);
}

void TTimer::restart() {
  auto& list = clockTimers();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  fImpl->OnClock = false;
  if (fImpl->Qt) fImpl->Qt->stop();
  if (!fEnabled || fInterval == 0) return;
  if (QCoreApplication::instance()) {
    if (!fImpl->Qt) {
      fImpl->Qt = std::make_unique<QTimer>();
      QObject::connect(fImpl->Qt.get(), &QTimer::timeout, [this] { Tick(); });
    }
    // QTimer takes a signed int, so longer intervals are capped at its maximum.
    fImpl->Qt->start(static_cast<int>(std::min<uint32_t>(fInterval, 0x7FFFFFFF)));
    return;
  }
  fImpl->OnClock = true;
  fImpl->Due = gClock + fInterval;
  list.push_back(this);
}

int64_t IETimerClock() { return gClock; }

int64_t IETickCount() {
  if (!QCoreApplication::instance()) return gClock;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t IEAdvanceTimerClock(int64_t Milliseconds) {
  const int64_t target = gClock + std::max<int64_t>(0, Milliseconds);
  int32_t fired = 0;
  for (;;) {
    // The earliest due timer fires first; a handler may stop, restart or free timers.
    TTimer* next = nullptr;
    int64_t due = 0;
    for (TTimer* t : clockTimers()) {
      int64_t d = t->fImpl->Due;
      // On equal due times the timer earlier in the list wins.
      if (d <= target && (!next || d < due)) {
        next = t;
        due = d;
      }
    }
    if (!next) break;
    gClock = due;
    // Rearmed before Tick, since the handler may free the timer. From a fresh start, interval 300
    // advanced by 1000 fires at 300, 600 and 900, and the clock ends at 1000.
    next->fImpl->Due = due + next->fInterval;
    ++fired;
    next->Tick();
  }
  gClock = target;
  return fired;
}
