#include "platform/rtl/threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/rtl/errors.h"

TThread::~TThread() {
  Terminate();
  std::lock_guard<std::mutex> lock(fJoinLock);
  if (fThread.joinable()) {
    if (fThread.get_id() == std::this_thread::get_id())
      fThread.detach(); // a thread deleting itself cannot join itself
    else
      fThread.join();
  }
}

void TThread::Start() {
  bool expected = false;
  if (!fStarted.compare_exchange_strong(expected, true))
    throw EIEException("Cannot call Start on a running or finished thread");
  try {
    std::lock_guard<std::mutex> lock(fJoinLock);
    fThread = std::thread(&TThread::Run, this);
  } catch (const std::system_error& e) {
    fStarted = false;
    throw EIEException(std::string("Thread creation error: ") + e.what());
  }
}

void TThread::Run() {
  {
    // Set by the thread itself, so its own WaitFor always recognises it.
    std::lock_guard<std::mutex> state(fStateLock);
    fThreadId = std::this_thread::get_id();
  }
  try {
    Execute();
  } catch (...) {
    std::lock_guard<std::mutex> lock(fStateLock);
    fFatalException = std::current_exception();
  }
  fFinished = true;
}

int32_t TThread::WaitFor() {
  if (!fStarted) return fReturnValue;
  {
    std::lock_guard<std::mutex> state(fStateLock);
    if (std::this_thread::get_id() == fThreadId) throw EIEException("A thread cannot wait for itself");
  }
  std::lock_guard<std::mutex> lock(fJoinLock);
  if (fThread.joinable()) fThread.join();
  return fReturnValue;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(fStateLock);
  return fFatalException;
}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fSignaled = true;
  }
  if (fManualReset)
    fCond.notify_all();
  else
    fCond.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(fLock);
  fSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(fLock);
  auto signaled = [this] { return fSignaled; };
  if (timeoutMs == INFINITE) {
    fCond.wait(lock, signaled);
  } else if (!fCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), signaled)) {
    return wrTimeout;
  }
  if (!fManualReset) fSignaled = false;
  return wrSignaled;
}

TIEPageWarmer::~TIEPageWarmer() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fQuit = fCancel = true;
  }
  fChanged.notify_all();
  if (fThread.joinable()) fThread.join();
}

bool TIEPageWarmer::Warm(void* Block, int64_t Size) {
  if (!Block || Size <= 0) return false;
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (fBusy || fQuit) return false;
    if (!fThread.joinable()) {
      try {
        fThread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    fBlock = static_cast<uint8_t*>(Block);
    fSize = Size;
    fBusy = true;
    fCancel = false;
  }
  fChanged.notify_all();
  return true;
}

void TIEPageWarmer::Stop() {
  std::unique_lock<std::mutex> lock(fLock);
  fCancel = true;
  fChanged.wait(lock, [this] { return !fBusy; });
}

void TIEPageWarmer::Run() {
  // A sixteenth of a megabyte at a time, so that Stop waits for little.
  constexpr int64_t kStep = int64_t(64) << 10;
  std::unique_lock<std::mutex> lock(fLock);
  for (;;) {
    fChanged.wait(lock, [this] { return fQuit || fBusy; });
    if (fQuit) break;
    for (int64_t at = 0; at < fSize && !fCancel;) {
      const int64_t n = std::min(kStep, fSize - at);
      uint8_t* p = fBlock + at;
      lock.unlock();
      std::memset(p, 0, size_t(n));
      lock.lock();
      at += n;
    }
    fBusy = false;
    fChanged.notify_all();
  }
}

void IEFreeInBackground(std::vector<uint8_t>&& Block) {
  constexpr size_t kFromBytes = size_t(8) << 20;
  std::vector<uint8_t> block(std::move(Block));
  if (block.capacity() < kFromBytes) return;
  try {
    std::thread([b = std::move(block)]() mutable { std::vector<uint8_t>().swap(b); }).detach();
  } catch (const std::system_error&) {
    // The block went with the thread that could not start.
  }
}
