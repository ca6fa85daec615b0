#include "platform/rtl/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

void TIESpinningLock::lock() {
  if (fMutex.try_lock()) return;
  constexpr auto kSpin = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  do {
    for (int i = 0; i < 32; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (fMutex.try_lock()) return;
    }
  } while (std::chrono::steady_clock::now() < until);
  fMutex.lock();
}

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

namespace {

// The one thread that warms pages, and what it is asked to: blocks in the order asked, a huge
// page at a time, so that Stop waits for little.
class TWarmQueue {
public:
  static TWarmQueue* Get() {
    // Never freed: its thread may outlive every static object.
    static TWarmQueue* queue = [] {
      auto* q = new TWarmQueue;
      try {
        std::thread([q] {
          IEMarkBackgroundThread();
          q->Run();
        }).detach();
      } catch (const std::system_error&) {
        q->fUnsupported = true;
      }
      return q;
    }();
    return queue;
  }

  bool Add(const TIEPageWarmer* Owner, uint8_t* Block, int64_t Size) {
    std::lock_guard<std::mutex> lock(fLock);
    if (fUnsupported || fCurrent == Owner) return false;
    for (const TItem& w : fItems)
      if (w.Owner == Owner) return false;
    fItems.push_back({Owner, Block, Size});
    fChanged.notify_all();
    return true;
  }

  void Withdraw(const TIEPageWarmer* Owner) {
    std::unique_lock<std::mutex> lock(fLock);
    fItems.erase(
        std::remove_if(fItems.begin(), fItems.end(), [Owner](const TItem& w) { return w.Owner == Owner; }),
        fItems.end());
    fChanged.wait(lock, [this, Owner] { return fCurrent != Owner; });
  }

private:
  struct TItem {
    const TIEPageWarmer* Owner;
    uint8_t* Block;
    int64_t Size;
  };

  void Run() {
    constexpr int64_t kStep = int64_t(2) << 20;
    std::unique_lock<std::mutex> lock(fLock);
    for (;;) {
      fChanged.wait(lock, [this] { return !fItems.empty(); });
      TItem& w = fItems.front();
      const int64_t n = std::min(kStep, w.Size);
      uint8_t* p = w.Block;
      w.Block += n;
      w.Size -= n;
      fCurrent = w.Owner;
      if (w.Size <= 0) fItems.erase(fItems.begin());
      lock.unlock();
      const bool ok = IEPopulatePages(p, n);
      lock.lock();
      fCurrent = nullptr;
      if (!ok) {
        fUnsupported = true;
        fItems.clear();
      }
      fChanged.notify_all();
    }
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<TItem> fItems;
  const TIEPageWarmer* fCurrent = nullptr;
  bool fUnsupported = false;
};

} // namespace

TIEPageWarmer::~TIEPageWarmer() {
  Stop();
}

bool TIEPageWarmer::Warm(void* Block, int64_t Size) {
  if (!Block || Size <= 0) return false;
  return TWarmQueue::Get()->Add(this, static_cast<uint8_t*>(Block), Size);
}

void TIEPageWarmer::Stop() {
  TWarmQueue::Get()->Withdraw(this);
}

namespace {
// The argument of the sched_setattr system call, as its manual page lays it out.
struct TIESchedAttr {
  uint32_t size = sizeof(TIESchedAttr), sched_policy = 0;
  uint64_t sched_flags = 0;
  int32_t sched_nice = 0;
  uint32_t sched_priority = 0;
  uint64_t sched_runtime = 0, sched_deadline = 0, sched_period = 0;
};
} // namespace

void IEMarkBackgroundThread() {
  // A batch thread does not preempt the thread that wakes it. A long time slice gives it a late
  // deadline, so that a woken interactive thread is picked before it rather than queued behind
  // it. Systems that know no slice take the policy alone.
  TIESchedAttr a;
  a.sched_policy = SCHED_BATCH;
  a.sched_runtime = uint64_t(20) * 1000 * 1000;
  if (syscall(SYS_sched_setattr, 0, &a, 0) == 0) return;
  sched_param p{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &p);
}

void IEFreeInBackground(std::vector<uint8_t>&& Block) {
  constexpr size_t kFromBytes = size_t(8) << 20;
  std::vector<uint8_t> block(std::move(Block));
  if (block.capacity() < kFromBytes) return;
  try {
    std::thread([b = std::move(block)]() mutable {
      IEMarkBackgroundThread();
      std::vector<uint8_t>().swap(b);
    }).detach();
  } catch (const std::system_error&) {
    // The block went with the thread that could not start.
  }
}
