#pragma once
// The shell operations' test probe for one test: it notes the thread the work runs on and the
// pieces of file copies, and stops the work at the first place StopAt names, at a gate the test
// opens (see work_gate.h). Going, it opens the gate and takes the probe and the piece size away.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/shell_operations.h"
#include "support/work_gate.h"

namespace pixtest {

class TShellProbe {
public:
  explicit TShellProbe(std::function<bool(const std::string& Item, int64_t Copied)> StopAt) {
    IESetShellOperationProbe([this, StopAt = std::move(StopAt)](const std::string& Item, int64_t Copied) {
      Thread = std::this_thread::get_id();
      if (Copied >= 0) ++Pieces;
      if (StopAt(Item, Copied) && !fStopped.exchange(true)) Gate.Arrive();
    });
  }
  ~TShellProbe() {
    Gate.Open();
    IESetShellOperationProbe(nullptr);
    IESetShellCopyPieceSize(0);
  }
  TShellProbe(const TShellProbe&) = delete;
  TShellProbe& operator=(const TShellProbe&) = delete;

  TWorkGate Gate;
  std::atomic<int> Pieces{0};
  // The thread of the last item or piece (read it while the work waits at the gate).
  std::thread::id Thread;

private:
  std::atomic<bool> fStopped{false};
};

} // namespace pixtest
