#pragma once
// The executor: every piece of work the program runs off the thread that asked for it runs on one
// process-wide set of workers kept here, at the bottom of the floors, so that the runtime's own
// housekeeping (warming pages, freeing large blocks) uses it as well as everything above. The
// processing thread pool (core/thread_pool.h) hands its bands to it; loads, writes, watches and
// other long-running work start a TIEJob on it.
//
// Each task gets a worker of its own at once: a parked worker of its class, or a new one when all
// are busy. Tasks therefore never wait for each other, and a task may hand out tasks and wait
// for them (nested bands never wait for a worker that waits for them). At most
// kIEMaxParkedWorkers workers of each class stay parked between tasks; the rest end.
//
// IEStopWorkers (called by the library's shut-down, and at process exit) asks every running job
// to stop, waits for every task and joins every worker: no thread of the program outlives it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TThread;

// How a worker is scheduled. A worker keeps its class for life: a thread cannot raise its own
// priority again once it has lowered it.
enum TIEWorkClass : int {
  // Work somebody waits for now (the bands of an operation): normal scheduling.
  iewcProcessing = 0,
  // Loads, writes, watches and housekeeping: batch scheduling (IEMarkBackgroundThread), so that
  // waking such a worker never takes the processor from the thread that paints.
  iewcBackground = 1,
};

// Workers of one class kept parked between tasks; more than this many at once end after their task.
inline constexpr int32_t kIEMaxParkedWorkers = 64;

// Hands Task to a worker of Class; AfterPark, when given, runs on that worker once the task has
// ended and the worker is parked again (so that whoever it tells finds the worker free). Returns
// the worker, or null when no thread can be had (none can be started, or IEStopWorkers runs): the
// two functions are then left as they were, for the caller to run the work itself. An exception
// that leaves Task is dropped: a task keeps its own failures.
TThread* IERunOnWorker(TIEWorkClass Class, std::function<void()>&& Task, std::function<void()>&& AfterPark = {});

// Workers of Class parked now, for tests and diagnostics.
int32_t IEParkedWorkers(TIEWorkClass Class);
// Workers alive now (parked, busy or ending), for tests and diagnostics.
int32_t IELiveWorkers();
// True on a worker of the executor.
bool IEOnWorker();

// Asks every running job to stop (its Stop function), waits until every task has ended and joins
// every worker, and the threads of TThread objects that deleted themselves. Work handed over
// meanwhile is refused. Afterwards workers start afresh when work comes. Called on a worker, it
// leaves that worker (and the task it runs) alone.
void IEStopWorkers();

struct TIEJobState;

// A piece of long-running work on the executor that its owner waits for, and that can be asked to
// stop early. One job object runs one body at a time; the destructor asks it to stop and waits.
class TIEJob {
public:
  TIEJob() = default;
  ~TIEJob();
  TIEJob(const TIEJob&) = delete;
  TIEJob& operator=(const TIEJob&) = delete;

  // Runs Body on a worker of Class. Stop, when given, asks a running Body to return soon: the
  // job's RequestStop and IEStopWorkers call it, from any thread, possibly more than once and
  // possibly before Body has begun. It runs with the job's state held, so it must not block on
  // anything a thread waiting for the job may hold (setting a flag, writing an eventfd,
  // cancelling a device). False when no thread can be had: Body then does not run. Raises
  // EIEException while an earlier body of this job still runs.
  bool Start(TIEWorkClass Class, std::function<void()> Body, std::function<void()> Stop = nullptr);
  // Calls the Stop function when the body has not returned yet.
  void RequestStop();
  // Returns once the body has returned (at once when none was started) and raises the exception
  // that left it, once. Raises EIEException when called from the body itself.
  void Wait();
  // A body was started and has not returned.
  bool Running() const;

private:
  std::shared_ptr<TIEJobState> fState;
};
