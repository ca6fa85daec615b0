#pragma once
// The executor: every piece of work the program runs off the thread that asked for it runs on one
// process-wide set of workers kept here, at the bottom of the floors, so that the runtime's own
// housekeeping (warming pages, freeing large blocks) uses it as well as everything above. The
// processing thread pool (core/thread_pool.h) hands its bands to it; loads, writes, watches and
// other long-running work start a TIEJob on it.
//
// Each class runs at most its limit of tasks at once (IEWorkerLimit): the processing class as many
// as the processor has cores, the background class kIEBackgroundWorkers. A task handed over
// beyond that waits in its class's queue, in the order handed over, for the next worker that
// ends its task. Whoever waits for a task that still waits in the queue takes it out and runs it
// itself (IERunQueuedHere; TIEJob::Wait and the thread pool's Join do so): a task that hands out
// tasks and waits for them (nested bands) never waits for a worker that waits for it. A task that
// spends long stretches waiting for something outside the program (a folder's changes, a device,
// the user's answer) marks them with TIEWorkerWait, or is started as ietlWaiting: meanwhile its
// worker does not count against the limit. At most kIEMaxParkedWorkers workers of each class stay
// parked between tasks; the rest end.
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

// What a task mostly does: work, which counts against its class's limit, or waiting for
// something outside the program (a folder watch), which gets a worker at once and takes none
// from the work.
enum TIETaskLoad : int { ietlWork = 0, ietlWaiting = 1 };

// Workers of one class kept parked between tasks; more than this many at once end after their task.
inline constexpr int32_t kIEMaxParkedWorkers = 64;
// Tasks of the background class that run at once.
inline constexpr int32_t kIEBackgroundWorkers = 4;

// The most tasks of Class that run at once (at least 1). The processing class starts at the
// processors this process may run on; the thread pool sets it to the core count the settings give.
int32_t IEWorkerLimit(TIEWorkClass Class);
// Sets it (values below 1 count as 1). Raising it starts queued tasks at once; lowering it lets
// the running tasks end, the queued ones then wait for the new limit.
void IESetWorkerLimit(TIEWorkClass Class, int32_t Limit);

struct TIEQueuedTask;
// A task handed to the executor, as the one who handed it over may ask after it.
using TIETaskTicket = std::shared_ptr<TIEQueuedTask>;

// Hands Task to a worker of Class, or queues it when the class runs its limit of tasks (a waiting
// task, Load ietlWaiting, is never queued). AfterPark, when given, runs once the task has ended,
// after its worker is free again (so that whoever it tells finds the worker free); also on the
// thread that takes a queued task (IERunQueuedHere). Ticket, when given, receives the task's
// ticket. False when no thread can be had (none can be started and none of the class runs, or
// IEStopWorkers runs): the two functions are then left as they were, for the caller to run the
// work itself. An exception that leaves Task is dropped: a task keeps its own failures.
bool IERunOnWorker(TIEWorkClass Class, std::function<void()>&& Task, std::function<void()>&& AfterPark = {},
                   TIETaskTicket* Ticket = nullptr, TIETaskLoad Load = ietlWork);
// When the task of Ticket still waits in its queue, takes it out and runs it, then its AfterPark,
// on the calling thread, and answers true. False (and nothing runs) when a worker has it already.
bool IERunQueuedHere(const TIETaskTicket& Ticket);

// While it lives, the task that makes it waits for something outside the program: its worker does
// not count against its class's limit, so a queued task may start meanwhile. Nothing off a worker.
class TIEWorkerWait {
public:
  TIEWorkerWait();
  ~TIEWorkerWait();
  TIEWorkerWait(const TIEWorkerWait&) = delete;
  TIEWorkerWait& operator=(const TIEWorkerWait&) = delete;

private:
  bool fLeft = false;
};

// Workers of Class parked now, for tests and diagnostics.
int32_t IEParkedWorkers(TIEWorkClass Class);
// Workers alive now (parked, busy or ending), for tests and diagnostics.
int32_t IELiveWorkers();
// Tasks of Class running on workers and counting against its limit, and tasks of Class waiting in
// its queue, for tests and diagnostics.
int32_t IEBusyWorkers(TIEWorkClass Class);
int32_t IEQueuedTasks(TIEWorkClass Class);
// True on a worker of the executor.
bool IEOnWorker();
// The worker the calling thread is (null elsewhere).
TThread* IECurrentWorker();

// Asks every running job to stop (its Stop function), waits until every task has ended and joins
// every worker, and the threads of TThread objects that deleted themselves. Tasks still queued
// run on the calling thread (their jobs were asked to stop first). Work handed over meanwhile is
// refused. Afterwards workers start afresh when work comes. Called on a worker, it leaves that
// worker (and the task it runs) alone.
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

  // Runs Body on a worker of Class (queued while the class runs its limit of tasks, unless Load
  // is ietlWaiting). Stop, when given, asks a running Body to return soon: the job's RequestStop
  // and IEStopWorkers call it, from any thread, possibly more than once and possibly before Body
  // has begun. It runs with the job's state held, so it must not block on anything a thread
  // waiting for the job may hold (setting a flag, writing an eventfd, cancelling a device). False
  // when no thread can be had: Body then does not run. Raises EIEException while an earlier body
  // of this job still runs.
  bool Start(TIEWorkClass Class, std::function<void()> Body, std::function<void()> Stop = nullptr,
             TIETaskLoad Load = ietlWork);
  // Calls the Stop function when the body has not returned yet.
  void RequestStop();
  // Returns once the body has returned (at once when none was started) and raises the exception
  // that left it, once. A body still queued runs here, on the calling thread. Raises
  // EIEException when called from the body itself.
  void Wait();
  // A body was started and has not returned.
  bool Running() const;

private:
  std::shared_ptr<TIEJobState> fState;
};
