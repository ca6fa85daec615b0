#include "components/io_workers.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"

// One handed-off call.
struct TIEIOWorkers::TWorker {
  TIEIOMethodTypes Kind{};
  std::function<void()> Call; // the work with its arguments (file names copied, streams by pointer)
  TIEJob Job;
  std::thread::id ThreadID;       // set by the worker when it begins
  bool Finished = false;
  bool Paused = false;
  int32_t FinishNotifications = 0;
};

TIEIOWorkers::TIEIOWorkers() = default;

TIEIOWorkers::~TIEIOWorkers() = default;

void TIEIOWorkers::Start(TIEIOMethodTypes Kind, std::function<void()> Call, std::function<void()> Stop) {
  TIELock lock(fMutex);
  ReapFinished();
  auto worker = std::make_unique<TWorker>();
  worker->Kind = Kind;
  worker->Call = std::move(Call);
  TWorker* w = worker.get();
  fWorkers.push_back(std::move(worker));
  // The worker takes the lock first thing, so it starts only once it is fully registered.
  if (!w->Job.Start(iewcBackground, [this, w] { Run(w); }, [this, Stop = std::move(Stop)] {
        if (Stop) Stop();
        fPauseRequested.store(false, std::memory_order_release);
        fChanged.NotifyAll();
      })) {
    fWorkers.pop_back();
    throw EIEException("Cannot start a worker thread");
  }
}

void TIEIOWorkers::Run(TWorker* W) {
  {
    TIELock lock(fMutex);
    W->ThreadID = std::this_thread::get_id();
  }
  W->Call(); // the owner's call reports its own failures
  W->Call = nullptr; // what the call captured (a copied buffer, say) goes now
  {
    TIELock lock(fMutex);
    W->Finished = true;
  }
  // The owner waits for this job before it destroys the condition, so notifying unlocked is safe.
  fChanged.NotifyAll();
}

void TIEIOWorkers::ReapFinished() {
  const std::thread::id self = std::this_thread::get_id();
  for (auto it = fWorkers.begin(); it != fWorkers.end();) {
    TWorker* w = it->get();
    if (w->Finished && w->ThreadID != self) {
      // A finished worker only has its return left to do; it never takes the lock again.
      w->Job.Wait();
      it = fWorkers.erase(it);
    } else {
      ++it;
    }
  }
}

void TIEIOWorkers::Reap() {
  TIELock lock(fMutex);
  ReapFinished();
}

TIEIOWorkers::TWorker* TIEIOWorkers::Current() const {
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& w : fWorkers)
    if (!w->Finished && w->ThreadID == self) return w.get();
  return nullptr;
}

bool TIEIOWorkers::OthersRunning() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(fWorkers.begin(), fWorkers.end(),
                     [&](const auto& w) { return !w->Finished && w->ThreadID != self; });
}

bool TIEIOWorkers::OthersStopped() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::all_of(fWorkers.begin(), fWorkers.end(),
                     [&](const auto& w) { return w->Finished || w->Paused || w->ThreadID == self; });
}

bool TIEIOWorkers::IsInside() const {
  TIELock lock(fMutex);
  return Current() != nullptr;
}

int32_t TIEIOWorkers::Running() const {
  TIELock lock(fMutex);
  return static_cast<int32_t>(
      std::count_if(fWorkers.begin(), fWorkers.end(), [](const auto& w) { return !w->Finished; }));
}

void TIEIOWorkers::NoteFinish() {
  TIELock lock(fMutex);
  if (TWorker* w = Current()) ++w->FinishNotifications;
}

int32_t TIEIOWorkers::FinishesSent() const {
  TIELock lock(fMutex);
  const TWorker* w = Current();
  return w ? w->FinishNotifications : 0;
}

void TIEIOWorkers::Wait() {
  TIELock lock(fMutex);
  if (fPauseRequested.load()) {
    // A paused worker would never finish.
    fPauseRequested.store(false);
    fChanged.NotifyAll();
  }
  while (OthersRunning()) fChanged.Wait(fMutex);
  ReapFinished();
}

void TIEIOWorkers::Suspend() {
  TIELock lock(fMutex);
  fPauseRequested.store(true);
  while (!OthersStopped()) fChanged.Wait(fMutex);
}

void TIEIOWorkers::Resume() {
  TIELock lock(fMutex);
  fPauseRequested.store(false);
  fChanged.NotifyAll();
}

void TIEIOWorkers::PausePoint() {
  // A codec calls this for every few rows, and a pause is seldom asked for: the lock is taken only
  // when one is.
  if (!fPauseRequested.load(std::memory_order_acquire)) return;
  TIELock lock(fMutex);
  if (!fPauseRequested.load()) return;
  TWorker* w = Current();
  if (!w) return;
  w->Paused = true;
  fChanged.NotifyAll();
  // Paused until the owner resumes: the worker leaves its place to other background work.
  TIEWorkerWait waiting;
  // A stop of the executor clears the request without the lock, so its notification can come
  // between a look at the flag and the wait: the wait looks again now and then.
  while (fPauseRequested.load()) fChanged.WaitFor(fMutex, std::chrono::milliseconds(50));
  w->Paused = false;
}
