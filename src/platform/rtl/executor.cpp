#include "platform/rtl/executor.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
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

  void RequestStop() EXCLUDES(Lock) {
    TIELock hold(Lock);
    if (!Done && Stop) Stop();
  }
};

namespace {

class TIEWorkerThread;
thread_local TIEWorkerThread* tCurrentWorker = nullptr;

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
  void Assign(std::function<void()>&& Task, std::function<void()>&& AfterPark) EXCLUDES(fLock) {
    {
      TIELock hold(fLock);
      fTask = std::move(Task);
      fAfterPark = std::move(AfterPark);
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

protected:
  void Execute() override;

private:
  const TIEWorkClass fClass;
  TIEMutex fLock;
  TIECondition fWake;
  std::function<void()> fTask GUARDED_BY(fLock);
  std::function<void()> fAfterPark GUARDED_BY(fLock);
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

  TThread* Run(TIEWorkClass Class, std::function<void()>& Task, std::function<void()>& AfterPark)
      EXCLUDES(fLock) {
    std::vector<std::unique_ptr<TIEWorkerThread>> ended;
    TIEWorkerThread* worker = nullptr;
    {
      TIELock hold(fLock);
      if (fStopping > 0 || fExited) return nullptr;
      ended.swap(fRetired);
      std::vector<TIEWorkerThread*>& idle = fIdle[Class];
      if (!idle.empty()) {
        worker = idle.back(); // the most recently parked: its stack is still in the caches
        idle.pop_back();
        ++fBusy;
      }
    }
    ended.clear(); // retired workers are past their last task: joining them is short
    if (!worker) {
      auto fresh = std::make_unique<TIEWorkerThread>(Class);
      try {
        fresh->Start();
      } catch (const EIEException&) {
        return nullptr;
      }
      TIELock hold(fLock);
      if (fStopping > 0 || fExited) {
        fRetired.push_back(std::move(fresh)); // never given a task; the shut-down joins it
        return nullptr;
      }
      fAll.push_back(std::move(fresh));
      worker = fAll.back().get();
      ++fBusy;
    }
    worker->Assign(std::move(Task), std::move(AfterPark));
    return worker;
  }

  // A worker whose task has ended: parked again, or retired when enough of its class are parked
  // (then false: the worker ends).
  bool Park(TIEWorkerThread* Worker) EXCLUDES(fLock) {
    TIELock hold(fLock);
    --fBusy;
    fChanged.NotifyAll();
    std::vector<TIEWorkerThread*>& idle = fIdle[Worker->Class()];
    if (fStopping > 0 || fExited || int32_t(idle.size()) < kIEMaxParkedWorkers) {
      idle.push_back(Worker); // a shut-down stops it with the others
      return true;
    }
    for (auto it = fAll.begin(); it != fAll.end(); ++it)
      if (it->get() == Worker) {
        fRetired.push_back(std::move(*it));
        fAll.erase(it);
        break;
      }
    return false;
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
      TIELock hold(fLock);
      while (fBusy > (self ? 1 : 0))
        fChanged.Wait(fLock);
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
  TIEWorkerSet() = default;

  static void LockForFork() NO_THREAD_SAFETY_ANALYSIS { Get().fLock.lock(); }
  static void UnlockAfterFork() NO_THREAD_SAFETY_ANALYSIS { Get().fLock.unlock(); }
  static void ForgetAfterFork() NO_THREAD_SAFETY_ANALYSIS {
    // The thread objects are kept, never joined: there is nothing to join in this process. They
    // stay reachable so leak checks of the child do not report them.
    TIEWorkerSet& s = Get();
    static auto* abandoned = new std::vector<std::unique_ptr<TIEWorkerThread>>();
    for (auto& w : s.fAll)
      abandoned->push_back(std::move(w));
    for (auto& w : s.fRetired)
      abandoned->push_back(std::move(w));
    s.fAll.clear();
    s.fRetired.clear();
    for (auto& idle : s.fIdle)
      idle.clear();
    s.fBusy = 0;
    s.fJobs.clear();
    s.fLock.unlock();
  }
  static void StopAtExit() { Get().StopAll(true); }

  TIEMutex fLock;
  TIECondition fChanged; // a busy worker parked
  std::vector<std::unique_ptr<TIEWorkerThread>> fAll GUARDED_BY(fLock);     // every live worker
  std::vector<TIEWorkerThread*> fIdle[2] GUARDED_BY(fLock);                 // the parked ones, by class
  std::vector<std::unique_ptr<TIEWorkerThread>> fRetired GUARDED_BY(fLock); // ending, joined by the next Run
  std::vector<std::shared_ptr<TIEJobState>> fJobs GUARDED_BY(fLock);        // jobs not yet returned
  int32_t fBusy GUARDED_BY(fLock) = 0;     // workers given a task and not parked again
  int32_t fStopping GUARDED_BY(fLock) = 0; // IEStopWorkers calls under way
  bool fExited GUARDED_BY(fLock) = false;  // the process is ending: no more workers
};

void TIEWorkerThread::Execute() {
  tCurrentWorker = this;
  if (fClass == iewcBackground) IEMarkBackgroundThread();
  for (;;) {
    std::function<void()> task, afterPark;
    {
      TIELock hold(fLock);
      while (!fTask && !fStop)
        fWake.Wait(fLock);
      if (!fTask) return;
      task = std::exchange(fTask, nullptr);
      afterPark = std::exchange(fAfterPark, nullptr);
    }
    try {
      task();
    } catch (...) {
      // A task keeps its own failures; one that lets an exception go has nobody to tell.
    }
    task = nullptr; // what the task captured goes before anybody hears it ended
    const bool keep = TIEWorkerSet::Get().Park(this);
    if (afterPark) afterPark();
    if (!keep) return;
  }
}

} // namespace

TThread* IERunOnWorker(TIEWorkClass Class, std::function<void()>&& Task, std::function<void()>&& AfterPark) {
  if (!Task) throw EIEException("Cannot run an empty task on a worker");
  return TIEWorkerSet::Get().Run(Class, Task, AfterPark);
}

int32_t IEParkedWorkers(TIEWorkClass Class) {
  return TIEWorkerSet::Get().Parked(Class);
}

int32_t IELiveWorkers() {
  return TIEWorkerSet::Get().Live();
}

bool IEOnWorker() {
  return tCurrentWorker != nullptr;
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

bool TIEJob::Start(TIEWorkClass Class, std::function<void()> Body, std::function<void()> Stop) {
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
    state->Error = error;
    state->Ended.NotifyAll();
  };
  // Kept before the hand-over: the body may ask for its own job (Wait) at once.
  fState = state;
  std::function<void()> none;
  if (!IERunOnWorker(Class, std::move(task), std::move(none))) {
    set.Forget(state.get());
    fState = nullptr;
    return false;
  }
  return true;
}

void TIEJob::RequestStop() {
  if (fState) fState->RequestStop();
}

void TIEJob::Wait() {
  if (!fState) return;
  std::exception_ptr error;
  {
    TIEJobState& s = *fState;
    TIELock hold(s.Lock);
    if (!s.Done && s.Runner == std::this_thread::get_id()) throw EIEException("A job cannot wait for itself");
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
