#pragma once
// The workers of an I/O component's asynchronous mode: each handed-off call is a background job
// of the executor, registered in a list under one lock, with a condition that stands for "a worker
// finished or paused, or a pause was lifted". Pausing is cooperative: a worker stops at its next
// PausePoint while a pause is requested.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "platform/rtl/thread_annotations.h"

enum TIEIOMethodTypes : int;

class TIEIOWorkers {
public:
  TIEIOWorkers();
  // The owner waits for the workers (Wait) before it lets this go.
  ~TIEIOWorkers();
  TIEIOWorkers(const TIEIOWorkers&) = delete;
  TIEIOWorkers& operator=(const TIEIOWorkers&) = delete;

  // Registers Call and starts it on a background job; finished workers are reaped first. Stop
  // runs when the executor stops the job (its shut-down): it must not take this lock, since the
  // owner waits for its workers while holding it; a paused worker is let go after it. Raises
  // "Cannot start a worker thread" when the executor has none to give.
  void Start(TIEIOMethodTypes Kind, std::function<void()> Call, std::function<void()> Stop) EXCLUDES(fMutex);
  // Returns once no worker but the calling one runs; a pause requested is lifted first.
  void Wait() EXCLUDES(fMutex);
  // Returns once every running worker (but the calling one) has stopped at a PausePoint or has
  // finished; Resume lets them go on.
  void Suspend() EXCLUDES(fMutex);
  void Resume() EXCLUDES(fMutex);
  // Called by a worker at every progress step: waits while a pause is requested. Cheap otherwise.
  void PausePoint() EXCLUDES(fMutex);
  // Waits for the jobs of finished workers and drops them.
  void Reap() EXCLUDES(fMutex);

  // Registered workers that have not finished (they count before they start).
  int32_t Running() const EXCLUDES(fMutex);
  // The calling thread is a worker that has not finished.
  bool IsInside() const EXCLUDES(fMutex);
  // Counts a finish notification of the calling worker (nothing from another thread), and how
  // many it has sent.
  void NoteFinish() EXCLUDES(fMutex);
  int32_t FinishesSent() const EXCLUDES(fMutex);

private:
  struct TWorker;
  void Run(TWorker* W) EXCLUDES(fMutex);
  void ReapFinished() REQUIRES(fMutex);
  // The calling thread's worker while it has not finished, else null.
  TWorker* Current() const REQUIRES(fMutex);
  bool OthersRunning() const REQUIRES(fMutex);
  bool OthersStopped() const REQUIRES(fMutex);

  mutable TIEMutex fMutex;
  TIECondition fChanged;
  // The workers' thread, Finished and Paused fields are reached through this list, under fMutex.
  std::list<std::unique_ptr<TWorker>> fWorkers GUARDED_BY(fMutex);
  // Written under fMutex (and by a stop, which may not take it); read without it by PausePoint.
  std::atomic<bool> fPauseRequested{false};
};
