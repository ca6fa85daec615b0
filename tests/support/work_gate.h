#pragma once
// Keeping a test in step with work on another thread without sleeping on timing: a gate the
// worker stops at until the test opens it, and a pump of the queued calls (what the GUI thread's
// event loop would run) until something has happened. Waits give up after a minute, so that a
// fault fails the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/gui/queued_call.h"

namespace pixtest {

inline constexpr std::chrono::seconds kWorkWaitLimit{60};

// Runs the queued calls on this thread until Done says so; false when a minute went by first.
inline bool PumpUntil(const std::function<bool()>& Done) {
  const auto until = std::chrono::steady_clock::now() + kWorkWaitLimit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Nothing queued: the worker gets the processor for a moment before the next look.
    if (IEProcessQueuedCalls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits, running nothing, until a call is queued for the GUI thread; false after a minute.
inline bool WaitForQueuedCall() {
  const auto until = std::chrono::steady_clock::now() + kWorkWaitLimit;
  while (IEQueuedCallCount() == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class TWorkGate {
public:
  // On the worker: marks that it got here and waits until the gate opens.
  void Arrive() {
    std::unique_lock<std::mutex> hold(fLock);
    fArrived = true;
    fChanged.notify_all();
    fChanged.wait_for(hold, kWorkWaitLimit, [this] { return fOpen; });
  }
  // On the test's thread: pumps queued calls until a worker has arrived.
  bool WaitArrived() {
    return PumpUntil([this] {
      std::lock_guard<std::mutex> hold(fLock);
      return fArrived;
    });
  }
  bool Arrived() {
    std::lock_guard<std::mutex> hold(fLock);
    return fArrived;
  }
  void Open() {
    std::lock_guard<std::mutex> hold(fLock);
    fOpen = true;
    fChanged.notify_all();
  }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fArrived = false;
  bool fOpen = false;
};

} // namespace pixtest
