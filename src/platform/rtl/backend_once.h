// Back ends set up on their first use. A back end (a codec's outside library, a desktop service)
// registers cheaply with the library: its format rows, content tests and procedures are plain
// records and function pointers. What it must prepare before it can work (a library's global
// set-up, a quiet error handler, ...) runs in TIEBackEnd::Ensure, called at the top of each of its
// entry points: once per process, whichever threads get there first, and never at the library's
// start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TIEBackEnd {
public:
  // Name is a literal ("PDF", "HEIF", ...); SetUp may raise, and then runs again on the next use.
  // Back ends are objects of static storage duration: each adds itself to the list that
  // IEFindBackEnd reads.
  TIEBackEnd(const char* Name, void (*SetUp)());
  TIEBackEnd(const TIEBackEnd&) = delete;
  TIEBackEnd& operator=(const TIEBackEnd&) = delete;

  // Runs the set-up if it has not run yet; the other threads that ask meanwhile wait for it.
  void Ensure() {
    if (!fReady.load(std::memory_order_acquire)) SetUpSlow();
  }
  bool IsSetUp() const { return fReady.load(std::memory_order_acquire); }
  // How often the set-up ran to its end in this process (since the last reset for tests).
  int32_t SetUpCount() const { return fCount.load(std::memory_order_acquire); }
  const char* Name() const { return fName; }

private:
  friend void IEResetBackEndsForTesting();
  void SetUpSlow();

  const char* fName;
  void (*fSetUp)();
  std::mutex fLock;
  std::atomic<bool> fReady{false};
  std::atomic<int32_t> fCount{0};
};

// The back end registered as Name; null when there is none.
TIEBackEnd* IEFindBackEnd(const std::string& Name);
// The names of the back ends set up so far, in the order they registered.
std::vector<std::string> IEBackEndsSetUp();
// Tests only: every back end counts as not set up again (their set-ups may run once more).
void IEResetBackEndsForTesting();
