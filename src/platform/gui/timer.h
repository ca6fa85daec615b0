#pragma once
// TTimer: calls OnTimer every Interval milliseconds while Enabled.
//
// Under a Qt event loop (a QCoreApplication exists when the timer starts) a QTimer drives it.
// Without one (tests, tools) the timers follow a clock of this layer that only moves when
// IEAdvanceTimerClock is called: each call fires, in time order, every tick that falls due.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/object.h"

int32_t IEAdvanceTimerClock(int64_t Milliseconds);

class TTimer : public TObject {
public:
  TTimer();
  ~TTimer() override;

  bool Enabled() const { return fEnabled; }
  // Starting restarts the period; stopping drops a tick not yet fired.
  void SetEnabled(bool Value);
  uint32_t Interval() const { return fInterval; }
  // 0 stops firing (the timer stays enabled but never ticks). A change restarts the period.
  void SetInterval(uint32_t Value);

  std::function<void(TObject* Sender)> OnTimer;

  // Fires the timer as if its period had run out (used by the clock and the Qt timer).
  void Tick();

  struct TImpl;

private:
  friend int32_t IEAdvanceTimerClock(int64_t Milliseconds);
  void restart();
  bool fEnabled = true;
  uint32_t fInterval = 1000;
  std::unique_ptr<TImpl> fImpl;
};

// The test clock, in milliseconds since the program started it.
int64_t IETimerClock();
// Milliseconds on the clock the timers follow: the system's under an event loop, else the test clock.
int64_t IETickCount();
// Moves the test clock by Milliseconds, firing every due tick of timers that are not driven by
// an event loop. Returns how many ticks fired.
int32_t IEAdvanceTimerClock(int64_t Milliseconds);
