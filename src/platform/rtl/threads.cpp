#include "platform/rtl/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/sysutils.h"

namespace {

// Threads whose TThread deleted itself from its own Execute, each with the flag its Run sets on
// return: joined once they have returned, by the next one to come or by IEJoinEndedThreads.
struct TEndedThreads {
  TIEMutex Lock;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> List GUARDED_BY(Lock);
};

TEndedThreads& EndedThreads() {
  static auto* ended = [] {
    auto* e = new TEndedThreads; // a static destructor may still delete a thread
    std::atexit(IEJoinEndedThreads);
    return e;
  }();
  return *ended;
}

// Moves the threads out of the list that have returned (all of them with All), except the caller's.
std::vector<std::thread> TakeEndedThreads(TEndedThreads& E, bool All) REQUIRES(E.Lock) {
  std::vector<std::thread> out;
  for (auto it = E.List.begin(); it != E.List.end();) {
    if ((All || it->second->load()) && it->first.get_id() != std::this_thread::get_id()) {
      out.push_back(std::move(it->first));
      it = E.List.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

} // namespace

void IEJoinEndedThreads() {
  TEndedThreads& e = EndedThreads();
  std::vector<std::thread> threads;
  {
    TIELock hold(e.Lock);
    threads = TakeEndedThreads(e, true);
  }
  for (auto& t : threads)
    t.join(); // past the object's end: they only return
}

TThread::~TThread() {
  Terminate();
  TIELock lock(fJoinLock);
  if (!fThread.joinable()) return;
  if (fThread.get_id() != std::this_thread::get_id()) {
    fThread.join();
    return;
  }
  // A thread deleting itself cannot join itself: Run is told the object is gone, and the thread
  // is kept to be joined once it has returned.
  *fDeleted = true;
  TEndedThreads& e = EndedThreads();
  std::vector<std::thread> joinable;
  {
    TIELock hold(e.Lock);
    joinable = TakeEndedThreads(e, false);
    e.List.emplace_back(std::move(fThread), fExited);
  }
  for (auto& t : joinable)
    t.join();
}

void TThread::Start() {
  bool expected = false;
  if (!fStarted.compare_exchange_strong(expected, true))
    throw EIEException("Cannot call Start on a running or finished thread");
  try {
    TIELock lock(fJoinLock);
    fExited = std::make_shared<std::atomic<bool>>(false);
    fThread = std::thread(&TThread::Run, this, fExited);
  } catch (const std::system_error& e) {
    fStarted = false;
    throw EIEException(std::string("Thread creation error: ") + e.what());
  }
}

void TThread::Run(std::shared_ptr<std::atomic<bool>> Exited) {
  bool deleted = false;
  {
    // Set by the thread itself, so its own WaitFor always recognises it.
    TIELock state(fStateLock);
    fThreadId = std::this_thread::get_id();
    fDeleted = &deleted;
  }
  try {
    Execute();
  } catch (...) {
    if (!deleted) {
      TIELock lock(fStateLock);
      fFatalException = std::current_exception();
    }
  }
  if (!deleted) fFinished = true;
  Exited->store(true);
}

int32_t TThread::WaitFor() {
  if (!fStarted) return fReturnValue;
  {
    TIELock state(fStateLock);
    if (std::this_thread::get_id() == fThreadId) throw EIEException("A thread cannot wait for itself");
  }
  TIELock lock(fJoinLock);
  if (fThread.joinable()) fThread.join();
  return fReturnValue;
}

std::exception_ptr TThread::FatalException() const {
  TIELock lock(fStateLock);
  return fFatalException;
}

// The waiter is woken while the lock is held: a waiter that returns may end the event at once,
// and nothing here touches it once the lock is released.
void TEvent::SetEvent() {
  TIELock lock(fLock);
  fSignaled = true;
  if (fManualReset)
    fCond.NotifyAll();
  else
    fCond.NotifyOne();
}

void TEvent::ResetEvent() {
  TIELock lock(fLock);
  fSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  TIELock lock(fLock);
  while (!fSignaled) {
    if (timeoutMs == INFINITE) {
      fCond.Wait(fLock);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return wrTimeout;
    fCond.WaitFor(fLock, until - now);
  }
  if (!fManualReset) fSignaled = false;
  return wrSignaled;
}

namespace {

// The pages to warm, in the order asked, and the one task on the executor that warms them a huge
// page at a time (so that Stop waits for little) while there are any.
class TWarmQueue {
public:
  static TWarmQueue& Get() {
    static auto* queue = new TWarmQueue; // a static destructor may still stop a warmer
    return *queue;
  }

  bool Add(const TIEPageWarmer* Owner, uint8_t* Block, int64_t Size) EXCLUDES(fLock) {
    {
      TIELock lock(fLock);
      if (fUnsupported || fCurrent == Owner) return false;
      for (const TItem& w : fItems)
        if (w.Owner == Owner) return false;
      fItems.push_back({Owner, Block, Size});
      if (fRunning) return true;
      fRunning = true;
    }
    std::function<void()> run = [this] { Run(); };
    std::function<void()> none;
    if (IERunOnWorker(iewcBackground, std::move(run), std::move(none))) return true;
    TIELock lock(fLock); // no worker: nothing is warmed
    fRunning = false;
    fItems.clear();
    fChanged.NotifyAll();
    return false;
  }

  void Withdraw(const TIEPageWarmer* Owner) EXCLUDES(fLock) {
    TIELock lock(fLock);
    fItems.erase(
        std::remove_if(fItems.begin(), fItems.end(), [Owner](const TItem& w) { return w.Owner == Owner; }),
        fItems.end());
    while (fCurrent == Owner)
      fChanged.Wait(fLock);
  }

private:
  struct TItem {
    const TIEPageWarmer* Owner;
    uint8_t* Block;
    int64_t Size;
  };

  void Run() EXCLUDES(fLock) {
    constexpr int64_t kStep = int64_t(2) << 20;
    TIEUniqueLock lock(fLock);
    while (!fItems.empty()) {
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
      fChanged.NotifyAll();
    }
    fRunning = false;
  }

  TIEMutex fLock;
  TIECondition fChanged;
  std::vector<TItem> fItems GUARDED_BY(fLock);
  const TIEPageWarmer* fCurrent GUARDED_BY(fLock) = nullptr;
  bool fRunning GUARDED_BY(fLock) = false; // a task of the executor works the queue
  bool fUnsupported GUARDED_BY(fLock) = false;
};

} // namespace

TIEPageWarmer::~TIEPageWarmer() {
  Stop();
}

bool TIEPageWarmer::Warm(void* Block, int64_t Size) {
  if (!Block || Size <= 0) return false;
  return TWarmQueue::Get().Add(this, static_cast<uint8_t*>(Block), Size);
}

void TIEPageWarmer::Stop() {
  TWarmQueue::Get().Withdraw(this);
}

void IEMarkBackgroundThread() {
  // A batch thread does not preempt the thread that wakes it.
  sched_param p{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &p);
}

void IEFreeInBackground(std::vector<uint8_t>&& Block) {
  constexpr size_t kFromBytes = size_t(8) << 20;
  std::vector<uint8_t> block(std::move(Block));
  if (block.capacity() < kFromBytes) return;
  std::function<void()> free = [b = std::move(block)]() mutable { std::vector<uint8_t>().swap(b); };
  std::function<void()> none;
  IERunOnWorker(iewcBackground, std::move(free), std::move(none));
  // Without a worker the block goes here, with the last reference to it.
}
