#pragma once
// Locks, threads and events under the names the code was written against.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/thread_annotations.h"

// A re-entrant lock: the thread that holds it may enter again (and must leave as often).
class TCriticalSection : public TObject {
public:
  void Enter() { fMutex.lock(); }
  void Leave() { fMutex.unlock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  // True when the lock was taken without waiting.
  bool TryEnter() { return fMutex.try_lock(); }

private:
  std::recursive_mutex fMutex;
};

// A thread whose body is the virtual Execute.
//
// The object is always created suspended and runs from Start(); CreateStarted<T>(...) makes a
// thread that is running when the caller gets it (a thread cannot start from the base
// constructor, before the derived object that Execute uses exists).
// An exception that leaves Execute ends the thread and is kept in FatalException().
// The destructor asks the thread to end (Terminate) and waits for it. A subclass whose Execute
// uses the subclass's own members must wait in its own destructor (`Terminate(); WaitFor();`)
// because those members are gone by the time this destructor runs. A thread may delete its own
// object from Execute: it must not touch the object afterwards, and its thread is joined after
// it has returned (by the next self-deletion, or by IEJoinEndedThreads).
class TThread : public TObject {
public:
  TThread() = default;
  ~TThread() override;

  template <class T, class... Args> static std::unique_ptr<T> CreateStarted(Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    thread->Start();
    return thread;
  }

  // Starts Execute on a new thread. Raises EIEException when the thread was started before.
  void Start();
  // Waits until Execute has returned and gives ReturnValue; returns at once for a thread
  // that was never started. Raises EIEException when called from the thread itself.
  int32_t WaitFor();
  // Asks Execute to end; Execute polls Terminated().
  void Terminate() { fTerminated = true; }
  bool Terminated() const { return fTerminated; }
  bool Started() const { return fStarted; }
  // True once Execute has returned (normally or by an exception).
  bool Finished() const { return fFinished; }
  // The exception that ended Execute, or null. Valid once Finished() is true.
  std::exception_ptr FatalException() const;
  int32_t ReturnValue() const { return fReturnValue; }

  // Id of the calling thread, to tell threads apart.
  static std::thread::id CurrentThreadId() { return std::this_thread::get_id(); }

protected:
  virtual void Execute() = 0;
  void SetReturnValue(int32_t v) { fReturnValue = v; }

private:
  void Run(std::shared_ptr<std::atomic<bool>> Exited);

  TIEMutex fJoinLock; // one starter or joiner at a time
  std::thread fThread GUARDED_BY(fJoinLock);
  mutable TIEMutex fStateLock;
  std::exception_ptr fFatalException GUARDED_BY(fStateLock);
  std::thread::id fThreadId GUARDED_BY(fStateLock);
  // Set by Run on the thread itself, for a destructor that runs there: the object is gone.
  bool* fDeleted = nullptr;
  // Set once Run has returned; outlives the object.
  std::shared_ptr<std::atomic<bool>> fExited GUARDED_BY(fJoinLock);
  std::atomic<bool> fStarted{false};
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::atomic<int32_t> fReturnValue{0};
};

enum TWaitResult : int { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3, wrIOCompletion = 4 };

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// An event threads wait on. A manual-reset event stays signalled until ResetEvent; an
// auto-reset event lets one waiter through and then resets itself.
class TEvent : public TObject {
public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : fManualReset(manualReset), fSignaled(initialState) {}
  void SetEvent();
  void ResetEvent();
  // Waits up to `timeoutMs` milliseconds (INFINITE waits for ever).
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

private:
  TIEMutex fLock;
  TIECondition fCond;
  const bool fManualReset;
  bool fSignaled GUARDED_BY(fLock);
};

// Joins the threads of TThread objects that deleted themselves (IEStopWorkers calls it).
void IEJoinEndedThreads();

// Marks the calling thread as background work (the batch scheduling policy): it keeps its full
// share of the processors, but waking it (a lock it waits for released, an event set) does not
// take the processor from the thread that woke it, nor from any other thread, before the next
// scheduler tick. The executor's background workers run so, so that the painter is not put
// behind them in the middle of a frame each time it hands them work. Without scheduler support,
// does nothing.
void IEMarkBackgroundThread();

// Frees a large block on a background worker of the executor: the caller does not wait while its
// pages go back to the system. Small blocks, and any when no worker can be had, are freed at once.
void IEFreeInBackground(std::vector<uint8_t>&& Block);

// Makes the pages of a block present ahead of the writes that will need them, one block after
// another on a background worker of the executor: on some machines the first write into a fresh
// page costs as much as copying many pages. The pages are faulted in by the system (their content is left as it is),
// so the block may be read and written meanwhile; it must not be unmapped or moved until Stop
// returns. Where the system cannot fault pages in on request, nothing is done.
class TIEPageWarmer {
public:
  TIEPageWarmer() = default;
  // Stops first.
  ~TIEPageWarmer();
  TIEPageWarmer(const TIEPageWarmer&) = delete;
  TIEPageWarmer& operator=(const TIEPageWarmer&) = delete;

  // Queues [Block, Block + Size); false (nothing queued) while an earlier block of this warmer is
  // still in hand, or when no worker can be had.
  bool Warm(void* Block, int64_t Size);
  // Withdraws this warmer's block and returns once it is no longer touched: it may then be moved
  // or freed.
  void Stop();
};

// A manual-reset event that starts non-signalled.
class TSimpleEvent : public TEvent {
public:
  TSimpleEvent() : TEvent(true, false) {}
};
