#include "platform/rtl/executor.h"

#include <pthread.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/thread_annotations.h"
#include "platform/rtl/threads.h"

struct TIEJobState {
  TIEMutex Lock;
  TIECondition Ended;
  bool Done GUARDED_BY(Lock) = false;
  std::function<void()> Stop GUARDED_BY(Lock);
  std::exception_ptr Error GUARDED_BY(Lock);
  std::thread::id Runner GUARDED_BY(Lock);
  TIETaskTicket Ticket GUARDED_BY(Lock); // while the body may wait in the queue

  void RequestStop() EXCLUDES(Lock) {
    TIELock hold(Lock);
    if (!Done && Stop) Stop();
  }
};

// A task handed over: queued until a worker (or a thread waiting for it) takes it.
struct TIEQueuedTask {
  TIEWorkClass Class = iewcProcessing;
  std::function<void()> Task;
  std::function<void()> AfterPark;
  // In its class's queue; read and written under the worker set's lock only.
  bool Queued = false;
};

namespace {

class TIEWorkerThread;
thread_local TIEWorkerThread* tCurrentWorker = nullptr;

// The processors this process may run on: the processing class's limit until the thread pool
// sets the core count.
int32_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1, int32_t(std::min(std::thread::hardware_concurrency(), 4096u)));
}

// A worker: runs the tasks handed to it, one at a time, and parks in between.
class TIEWorkerThread : public TThread {
public:
  explicit TIEWorkerThread(TIEWorkClass Class) : fClass(Class) {}
  // Ends the worker once its current task (if any) is done, and waits for it.
  ~TIEWorkerThread() override {
    Stop();
    WaitFor();
  }
  TIEWorkClass Class() const { return fClass; }
  // Hands one task over; the worker must be idle.
  void Assign(std::shared_ptr<TIEQueuedTask> Item) EXCLUDES(fLock) {
    {
      TIELock hold(fLock);
      fItem = std::move(Item);
    }
    fWake.NotifyOne();
  }
  // Asks the worker to end when it is idle.
  void Stop() EXCLUDES(fLock) {
    {
      TIELock hold(fLock);
      fStop = true;
    }
    Terminate();
    fWake.NotifyOne();
  }

  // Whether the task it runs counts against its class's limit (the worker set's lock guards it).
  bool Counted = false;

protected:
  void Execute() override;

private:
  const TIEWorkClass fClass;
  TIEMutex fLock;
  TIECondition fWake;
  std::shared_ptr<TIEQueuedTask> fItem GUARDED_BY(fLock);
  bool fStop GUARDED_BY(fLock) = false;
};

// The process-wide set of workers. Made on first use and never freed (a static object destroyed
// at exit may still hand out work: it is then done by the caller); at exit it joins every worker.
class TIEWorkerSet {
public:
  static TIEWorkerSet& Get() {
    static TIEWorkerSet* set = [] {
      auto* s = new TIEWorkerSet;
      // A child of fork() has only the forking thread: the workers listed here do not exist in
      // it, and a task handed to one would never run. The set is held across the fork (so no
      // worker is half-way through it) and the child forgets its workers, starting fresh ones.
      pthread_atfork(LockForFork, UnlockAfterFork, ForgetAfterFork);
      std::atexit(StopAtExit);
      return s;
    }();
    return *set;
  }

  bool Run(TIEWorkClass Class, std::function<void()>& Task, std::function<void()>& AfterPark,
           TIETaskTicket* Ticket, TIETaskLoad Load) EXCLUDES(fLock) {
    auto item = std::make_shared<TIEQueuedTask>();
    item->Class = Class;
    const bool counted = Load == ietlWork;
    std::vector<std::unique_ptr<TIEWorkerThread>> ended;
    TIEWorkerThread* worker = nullptr;
    {
      TIELock hold(fLock);
      if (fStopping > 0 || fExited) return false;
      ended.swap(fRetired); // retired workers are past their last task: joining them is short
      if (counted && fCounted[Class] >= fLimit[Class]) {
        Enqueue(item, Task, AfterPark, Ticket);
        return true;
      }
      Occupy(Class, counted);
      worker = TakeIdle(Class, counted);
    }
    ended.clear();
    if (!worker && !(worker = StartWorker(Class, counted))) {
      TIELock hold(fLock);
      Vacate(Class, counted);
      // Another worker of the class will come to the queue; with none, the caller does the work.
      if (!counted || fCounted[Class] == 0 || fStopping > 0 || fExited) return false;
      Enqueue(item, Task, AfterPark, Ticket);
      return true;
    }
    item->Task = std::move(Task);
    item->AfterPark = std::move(AfterPark);
    if (Ticket) *Ticket = item;
    worker->Assign(std::move(item));
    return true;
  }

  bool RunQueuedHere(const TIETaskTicket& Item) EXCLUDES(fLock) {
    if (!Item) return false;
    std::function<void()> task, afterPark;
    {
      TIELock hold(fLock);
      if (!Item->Queued) return false;
      std::deque<TIETaskTicket>& queue = fQueue[Item->Class];
      const auto at = std::find(queue.begin(), queue.end(), Item);
      if (at != queue.end()) queue.erase(at);
      Item->Queued = false;
      task = std::move(Item->Task);
      afterPark = std::move(Item->AfterPark);
    }
    RunHere(task, afterPark);
    return true;
  }

  // A worker whose task has ended: the next task of its class's queue when its class may run one
  // more, else null and the worker is parked again, or retired when enough of its class are parked
  // (then Keep is false: the worker ends).
  TIETaskTicket Finish(TIEWorkerThread* Worker, bool& Keep) EXCLUDES(fLock) {
    Keep = true;
    const TIEWorkClass c = Worker->Class();
    TIELock hold(fLock);
    if (Worker->Counted) {
      Worker->Counted = false;
      --fCounted[c];
    }
    if (!fQueue[c].empty() && fCounted[c] < fLimit[c]) {
      TIETaskTicket next = fQueue[c].front();
      fQueue[c].pop_front();
      next->Queued = false;
      Worker->Counted = true;
      ++fCounted[c];
      return next;
    }
    --fActive;
    fChanged.NotifyAll();
    std::vector<TIEWorkerThread*>& idle = fIdle[c];
    if (fStopping > 0 || fExited || int32_t(idle.size()) < kIEMaxParkedWorkers) {
      idle.push_back(Worker); // a shut-down stops it with the others
      return nullptr;
    }
    for (auto it = fAll.begin(); it != fAll.end(); ++it)
      if (it->get() == Worker) {
        fRetired.push_back(std::move(*it));
        fAll.erase(it);
        break;
      }
    Keep = false;
    return nullptr;
  }

  // The worker's task waits for something outside from now on: it leaves its class's count, and
  // a queued task may start in its place. False when it did not count.
  bool LeaveCount(TIEWorkerThread* Worker) EXCLUDES(fLock) {
    {
      TIELock hold(fLock);
      if (!Worker->Counted) return false;
      Worker->Counted = false;
      --fCounted[Worker->Class()];
    }
    StartQueued(Worker->Class());
    return true;
  }
  // The worker's task works again: it counts once more (over the limit for a while, perhaps: the
  // next task to end then leaves its place).
  void EnterCount(TIEWorkerThread* Worker) EXCLUDES(fLock) {
    TIELock hold(fLock);
    Worker->Counted = true;
    ++fCounted[Worker->Class()];
  }

  int32_t Limit(TIEWorkClass Class) EXCLUDES(fLock) {
    TIELock hold(fLock);
    return fLimit[Class];
  }
  void SetLimit(TIEWorkClass Class, int32_t Limit) EXCLUDES(fLock) {
    {
      TIELock hold(fLock);
      fLimit[Class] = std::max(1, Limit);
    }
    StartQueued(Class);
  }

  bool Register(const std::shared_ptr<TIEJobState>& Job) EXCLUDES(fLock) {
    TIELock hold(fLock);
    if (fStopping > 0 || fExited) return false;
    fJobs.push_back(Job);
    return true;
  }
  void Forget(const TIEJobState* Job) EXCLUDES(fLock) {
    TIELock hold(fLock);
    fJobs.erase(std::remove_if(fJobs.begin(), fJobs.end(), [Job](const auto& j) { return j.get() == Job; }),
                fJobs.end());
  }

  int32_t Parked(TIEWorkClass Class) EXCLUDES(fLock) {
    TIELock hold(fLock);
    return int32_t(fIdle[Class].size());
  }
  int32_t Live() EXCLUDES(fLock) {
    TIELock hold(fLock);
    return int32_t(fAll.size() + fRetired.size());
  }
  int32_t Busy(TIEWorkClass Class) EXCLUDES(fLock) {
    TIELock hold(fLock);
    return fCounted[Class];
  }
  int32_t Queued(TIEWorkClass Class) EXCLUDES(fLock) {
    TIELock hold(fLock);
    return int32_t(fQueue[Class].size());
  }

  void StopAll(bool AtExit) EXCLUDES(fLock) {
    TIEWorkerThread* self = tCurrentWorker;
    std::vector<std::shared_ptr<TIEJobState>> jobs;
    {
      TIELock hold(fLock);
      ++fStopping;
      if (AtExit) fExited = true;
      jobs = fJobs;
    }
    // Outside the set's lock: a Stop function may take locks of its own.
    for (const auto& job : jobs)
      job->RequestStop();
    jobs.clear();
    std::vector<std::unique_ptr<TIEWorkerThread>> all;
    {
      TIEUniqueLock hold(fLock);
      for (;;) {
        // Queued tasks were accepted, and somebody may wait for them: they run here.
        TIETaskTicket item;
        for (std::deque<TIETaskTicket>& queue : fQueue)
          if (!queue.empty()) {
            item = queue.front();
            queue.pop_front();
            item->Queued = false;
            break;
          }
        if (item) {
          std::function<void()> task = std::move(item->Task), afterPark = std::move(item->AfterPark);
          hold.unlock();
          RunHere(task, afterPark);
          hold.lock();
          continue;
        }
        if (fActive <= (self ? 1 : 0)) break;
        fChanged.Wait(fLock);
      }
      for (auto& w : fAll)
        if (w.get() != self) all.push_back(std::move(w));
      fAll.erase(std::remove(fAll.begin(), fAll.end(), nullptr), fAll.end());
      for (auto& w : fRetired)
        all.push_back(std::move(w));
      fRetired.clear();
      for (auto& idle : fIdle)
        idle.clear();
    }
    for (auto& w : all)
      w->Stop();
    all.clear(); // each destructor waits for its thread
    IEJoinEndedThreads();
    TIELock hold(fLock);
    --fStopping;
  }

private:
  TIEWorkerSet() {
    fLimit[iewcProcessing] = UsableProcessors();
    fLimit[iewcBackground] = kIEBackgroundWorkers;
  }

  static void RunHere(std::function<void()>& Task, std::function<void()>& AfterPark) {
    try {
      Task();
    } catch (...) {
      // A task keeps its own failures.
    }
    Task = nullptr;
    if (AfterPark) AfterPark();
  }

  void Enqueue(const TIETaskTicket& Item, std::function<void()>& Task, std::function<void()>& AfterPark,
               TIETaskTicket* Ticket) REQUIRES(fLock) {
    Item->Task = std::move(Task);
    Item->AfterPark = std::move(AfterPark);
    Item->Queued = true;
    fQueue[Item->Class].push_back(Item);
    if (Ticket) *Ticket = Item;
  }
  void Occupy(TIEWorkClass Class, bool Counted) REQUIRES(fLock) {
    if (Counted) ++fCounted[Class];
    ++fActive;
  }
  void Vacate(TIEWorkClass Class, bool Counted) REQUIRES(fLock) {
    if (Counted) --fCounted[Class];
    --fActive;
    fChanged.NotifyAll();
  }
  // A parked worker of Class (the most recently parked: its stack is still in the caches), or null.
  TIEWorkerThread* TakeIdle(TIEWorkClass Class, bool Counted) REQUIRES(fLock) {
    std::vector<TIEWorkerThread*>& idle = fIdle[Class];
    if (idle.empty()) return nullptr;
    TIEWorkerThread* w = idle.back();
    idle.pop_back();
    w->Counted = Counted;
    return w;
  }
  // A new worker of Class, started and listed; null when no thread can be started.
  TIEWorkerThread* StartWorker(TIEWorkClass Class, bool Counted) EXCLUDES(fLock) {
    auto fresh = std::make_unique<TIEWorkerThread>(Class);
    try {
      fresh->Start();
    } catch (const EIEException&) {
      return nullptr;
    }
    TIELock hold(fLock);
    fresh->Counted = Counted;
    fAll.push_back(std::move(fresh));
    return fAll.back().get();
  }
  // Starts queued tasks of Class while it runs fewer than its limit.
  void StartQueued(TIEWorkClass Class) EXCLUDES(fLock) {
    for (;;) {
      TIETaskTicket item;
      TIEWorkerThread* worker = nullptr;
      {
        TIELock hold(fLock);
        if (fQueue[Class].empty() || fCounted[Class] >= fLimit[Class]) return;
        item = fQueue[Class].front();
        fQueue[Class].pop_front();
        item->Queued = false;
        Occupy(Class, true);
        worker = TakeIdle(Class, true);
      }
      if (!worker && !(worker = StartWorker(Class, true))) {
        // No thread now: the task waits for a worker that ends its task, or for its waiter.
        TIELock hold(fLock);
        Vacate(Class, true);
        item->Queued = true;
        fQueue[Class].push_front(item);
        return;
      }
      worker->Assign(std::move(item));
    }
  }

  static void LockForFork() NO_THREAD_SAFETY_ANALYSIS { Get().fLock.lock(); }
  static void UnlockAfterFork() NO_THREAD_SAFETY_ANALYSIS { Get().fLock.unlock(); }
  static void ForgetAfterFork() NO_THREAD_SAFETY_ANALYSIS {
    // The thread objects and the queued tasks are kept, never joined or run: there is nothing to
    // join in this process, and nobody here waits for them. They stay reachable so leak checks of
    // the child do not report them.
    TIEWorkerSet& s = Get();
    static auto* abandoned = new std::vector<std::unique_ptr<TIEWorkerThread>>();
    static auto* abandonedTasks = new std::vector<TIETaskTicket>();
    for (auto& w : s.fAll)
      abandoned->push_back(std::move(w));
    for (auto& w : s.fRetired)
      abandoned->push_back(std::move(w));
    s.fAll.clear();
    s.fRetired.clear();
    for (auto& idle : s.fIdle)
      idle.clear();
    for (auto& queue : s.fQueue) {
      for (auto& item : queue)
        abandonedTasks->push_back(std::move(item));
      queue.clear();
    }
    s.fCounted[0] = s.fCounted[1] = 0;
    s.fActive = 0;
    s.fJobs.clear();
    s.fLock.unlock();
  }
  static void StopAtExit() { Get().StopAll(true); }

  TIEMutex fLock;
  TIECondition fChanged; // a worker ended its task
  std::vector<std::unique_ptr<TIEWorkerThread>> fAll GUARDED_BY(fLock);     // every live worker
  std::vector<TIEWorkerThread*> fIdle[2] GUARDED_BY(fLock);                 // the parked ones, by class
  std::vector<std::unique_ptr<TIEWorkerThread>> fRetired GUARDED_BY(fLock); // ending, joined by the next Run
  std::deque<TIETaskTicket> fQueue[2] GUARDED_BY(fLock);                    // tasks waiting, by class
  std::vector<std::shared_ptr<TIEJobState>> fJobs GUARDED_BY(fLock);        // jobs not yet returned
  int32_t fLimit[2] GUARDED_BY(fLock) = {1, 1}; // tasks of each class that run at once
  int32_t fCounted[2] GUARDED_BY(fLock) = {0, 0}; // tasks of each class counting against it
  int32_t fActive GUARDED_BY(fLock) = 0;   // workers given a task and not parked again
  int32_t fStopping GUARDED_BY(fLock) = 0; // IEStopWorkers calls under way
  bool fExited GUARDED_BY(fLock) = false;  // the process is ending: no more workers
};

void TIEWorkerThread::Execute() {
  tCurrentWorker = this;
  if (fClass == iewcBackground) IEMarkBackgroundThread();
  TIETaskTicket item;
  for (;;) {
    if (!item) {
      TIELock hold(fLock);
      while (!fItem && !fStop)
        fWake.Wait(fLock);
      if (!fItem) return;
      item = std::exchange(fItem, nullptr);
    }
    std::function<void()> task = std::move(item->Task), afterPark = std::move(item->AfterPark);
    item = nullptr;
    try {
      task();
    } catch (...) {
      // A task keeps its own failures; one that lets an exception go has nobody to tell.
    }
    task = nullptr; // what the task captured goes before anybody hears it ended
    bool keep = true;
    item = TIEWorkerSet::Get().Finish(this, keep);
    if (afterPark) afterPark();
    if (!keep) return;
  }
}

} // namespace

bool IERunOnWorker(TIEWorkClass Class, std::function<void()>&& Task, std::function<void()>&& AfterPark,
                   TIETaskTicket* Ticket, TIETaskLoad Load) {
  if (!Task) throw EIEException("Cannot run an empty task on a worker");
  return TIEWorkerSet::Get().Run(Class, Task, AfterPark, Ticket, Load);
}

bool IERunQueuedHere(const TIETaskTicket& Ticket) {
  return TIEWorkerSet::Get().RunQueuedHere(Ticket);
}

int32_t IEWorkerLimit(TIEWorkClass Class) {
  return TIEWorkerSet::Get().Limit(Class);
}

void IESetWorkerLimit(TIEWorkClass Class, int32_t Limit) {
  TIEWorkerSet::Get().SetLimit(Class, Limit);
}

TIEWorkerWait::TIEWorkerWait() {
  if (tCurrentWorker) fLeft = TIEWorkerSet::Get().LeaveCount(tCurrentWorker);
}

TIEWorkerWait::~TIEWorkerWait() {
  if (fLeft) TIEWorkerSet::Get().EnterCount(tCurrentWorker);
}

int32_t IEParkedWorkers(TIEWorkClass Class) {
  return TIEWorkerSet::Get().Parked(Class);
}

int32_t IELiveWorkers() {
  return TIEWorkerSet::Get().Live();
}

int32_t IEBusyWorkers(TIEWorkClass Class) {
  return TIEWorkerSet::Get().Busy(Class);
}

int32_t IEQueuedTasks(TIEWorkClass Class) {
  return TIEWorkerSet::Get().Queued(Class);
}

bool IEOnWorker() {
  return tCurrentWorker != nullptr;
}

TThread* IECurrentWorker() {
  return tCurrentWorker;
}

void IEStopWorkers() {
  TIEWorkerSet::Get().StopAll(false);
}

// ---- TIEJob ----------------------------------------------------------------------------------

TIEJob::~TIEJob() {
  RequestStop();
  try {
    Wait();
  } catch (...) {
    // Nobody asked for the outcome.
  }
}

bool TIEJob::Start(TIEWorkClass Class, std::function<void()> Body, std::function<void()> Stop, TIETaskLoad Load) {
  if (Running()) throw EIEException("Cannot start a job that is still running");
  auto state = std::make_shared<TIEJobState>();
  {
    TIELock hold(state->Lock);
    state->Stop = std::move(Stop);
  }
  TIEWorkerSet& set = TIEWorkerSet::Get();
  if (!set.Register(state)) return false;
  std::function<void()> task = [state, body = std::move(Body)]() mutable {
    {
      TIELock hold(state->Lock);
      state->Runner = std::this_thread::get_id();
    }
    std::exception_ptr error;
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
    body = nullptr; // what the body captured goes before its owner hears it ended
    TIEWorkerSet::Get().Forget(state.get());
    TIELock hold(state->Lock);
    state->Done = true;
    state->Stop = nullptr;
    state->Ticket = nullptr;
    state->Error = error;
    state->Ended.NotifyAll();
  };
  // Kept before the hand-over: the body may ask for its own job (Wait) at once.
  fState = state;
  std::function<void()> none;
  TIETaskTicket ticket;
  if (!IERunOnWorker(Class, std::move(task), std::move(none), &ticket, Load)) {
    set.Forget(state.get());
    fState = nullptr;
    return false;
  }
  TIELock hold(state->Lock);
  if (!state->Done) state->Ticket = std::move(ticket);
  return true;
}

void TIEJob::RequestStop() {
  if (fState) fState->RequestStop();
}

void TIEJob::Wait() {
  if (!fState) return;
  std::exception_ptr error;
  TIEJobState& s = *fState;
  TIETaskTicket ticket;
  {
    TIELock hold(s.Lock);
    if (!s.Done && s.Runner == std::this_thread::get_id()) throw EIEException("A job cannot wait for itself");
    ticket = s.Ticket;
  }
  // A body no worker has taken yet runs here: waiting for a worker could wait for ever when the
  // workers of its class all wait for this thread.
  IERunQueuedHere(ticket);
  {
    TIELock hold(s.Lock);
    while (!s.Done)
      s.Ended.Wait(s.Lock);
    error = std::exchange(s.Error, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

bool TIEJob::Running() const {
  if (!fState) return false;
  TIELock hold(fState->Lock);
  return !fState->Done;
}
