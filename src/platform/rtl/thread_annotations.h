#pragma once
// Lock annotations for Clang's thread-safety analysis (-Wthread-safety), and a plain mutex, a scoped
// lock and a condition that carry them. Under other compilers the macros expand to nothing.
//
// libstdc++'s std::mutex and std::lock_guard are not annotated, so the analysis cannot see what
// they hold: data guarded by a TIEMutex is reached under a TIELock or a TIEUniqueLock. TIEMutex is a
// standard Lockable as well (std::lock_guard and std::unique_lock take it), but the analysis does
// not see those locks. Waiting on a TIECondition is written as a loop in the function that holds
// the lock (`while (!ready) fCond.Wait(fLock);`): a predicate lambda is a function of its own,
// outside the analysis of the lock it runs under.
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define IE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define IE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) IE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY IE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) IE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) IE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) IE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) IE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) IE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) IE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) IE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS IE_THREAD_ANNOTATION(no_thread_safety_analysis)

// A plain (non-recursive) mutex the analysis knows.
class CAPABILITY("mutex") TIEMutex {
public:
  TIEMutex() = default;
  TIEMutex(const TIEMutex&) = delete;
  TIEMutex& operator=(const TIEMutex&) = delete;
  void lock() ACQUIRE() { fMutex.lock(); }
  void unlock() RELEASE() { fMutex.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return fMutex.try_lock(); }

private:
  friend class TIECondition;
  std::mutex fMutex;
};

// Holds a TIEMutex for its scope.
class SCOPED_CAPABILITY TIELock {
public:
  explicit TIELock(TIEMutex& M) ACQUIRE(M) : fMutex(M) { fMutex.lock(); }
  ~TIELock() RELEASE() { fMutex.unlock(); }
  TIELock(const TIELock&) = delete;
  TIELock& operator=(const TIELock&) = delete;

private:
  TIEMutex& fMutex;
};

// Holds a TIEMutex for its scope, with unlock() and lock() in between.
class SCOPED_CAPABILITY TIEUniqueLock {
public:
  explicit TIEUniqueLock(TIEMutex& M) ACQUIRE(M) : fMutex(M) { fMutex.lock(); }
  ~TIEUniqueLock() RELEASE() {
    if (fOwns) fMutex.unlock();
  }
  TIEUniqueLock(const TIEUniqueLock&) = delete;
  TIEUniqueLock& operator=(const TIEUniqueLock&) = delete;
  void lock() ACQUIRE() {
    fMutex.lock();
    fOwns = true;
  }
  void unlock() RELEASE() {
    fOwns = false;
    fMutex.unlock();
  }

private:
  TIEMutex& fMutex;
  bool fOwns = true;
};

// A condition threads wait on under a TIEMutex they hold. Waits may wake without a notification:
// callers loop on what they wait for.
class TIECondition {
public:
  void Wait(TIEMutex& M) REQUIRES(M) {
    std::unique_lock<std::mutex> held(M.fMutex, std::adopt_lock);
    fCond.wait(held);
    held.release(); // still held, by the caller
  }
  // False when Timeout passed without a notification.
  template <class Rep, class Period>
  bool WaitFor(TIEMutex& M, std::chrono::duration<Rep, Period> Timeout) REQUIRES(M) {
    std::unique_lock<std::mutex> held(M.fMutex, std::adopt_lock);
    const bool woken = fCond.wait_for(held, Timeout) == std::cv_status::no_timeout;
    held.release();
    return woken;
  }
  void NotifyOne() { fCond.notify_one(); }
  void NotifyAll() { fCond.notify_all(); }

private:
  std::condition_variable fCond;
};
