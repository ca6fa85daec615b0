// TVevozAdIO: the workers of asynchronous mode (background jobs of the executor), the start and
// finish notifications and the progress relay.
//
// A worker never blocks on the GUI thread: what it has to tell (progress, the end of the work)
// goes through the queued-call service, tagged with the component so that the component's
// destruction drops what has not run yet.
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"

// ---- Operation records ----

TVevozAdIO::TIEOpProgress::TIEOpProgress(TVevozAdIO* IO) : fIO(IO) {
  Rec = IEInitProgressRec(
      IO,
      [this](TObject* Sender, int32_t per) {
        // A stop the caller asked for is the reason, unless the codec failed on its own first.
        if (!Flag && fIO->Aborting()) IEFailReason(Rec, "The operation was aborted");
        fIO->RelayProgress(Sender, per, Flag);
      },
      Flag);
  Rec.Reason = &Reason;
}

TVevozAdIO::TIEFinishGuard::~TIEFinishGuard() {
  if (!fArmed) return;
  fIO->SetAborting(true);
  MarkLoadedForm();
  try {
    fIO->FinishWork(fKind);
  } catch (...) {
    // Already unwinding: the original error is the one the caller must see.
  }
}

void TVevozAdIO::TIEFinishGuard::Finish() {
  fArmed = false;
  MarkLoadedForm();
  fIO->FinishWork(fKind);
}

void TVevozAdIO::TIEFinishGuard::MarkLoadedForm() {
  // Before the finish event: a form the handler sets is the caller's own.
  if (fKind == ieftAfterLoad) fIO->Params()->MarkSampleFormFromLoad();
}

// ---- Hand-off ----

bool TVevozAdIO::WouldHandOff() const {
  return !fIEBitmapCreated && fAsyncMode.load() && !IsInsideAsyncThreads();
}

void TVevozAdIO::HandOff(TIEIOMethodTypes Kind, std::function<void()> Call) {
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  ReapFinishedWorkers(lock);
  auto worker = std::make_unique<TIEIOThread>();
  worker->MethodType = Kind;
  worker->Call = std::move(Call);
  TIEIOThread* w = worker.get();
  fAsyncThreads.push_back(std::move(worker));
  // The worker takes the lock first thing, so it starts only once it is fully registered. A stop
  // (the executor's shut-down) aborts the call and lets a paused worker go on; it takes no lock,
  // since the component waits for its workers while it holds fAsyncThreadsCS.
  if (!w->Job.Start(iewcBackground, [this, w] { RunWorker(w); }, [this] {
        SetAborting(true);
        fPauseRequested.store(false, std::memory_order_release);
        fAsyncThreadsFinishEvent.notify_all();
      })) {
    fAsyncThreads.pop_back();
    throw EIEException("Cannot start a worker thread");
  }
}

void TVevozAdIO::RunWorker(TIEIOThread* W) {
  {
    std::lock_guard<std::mutex> sync(fAsyncThreadsCS);
    W->ThreadID = std::this_thread::get_id();
  }
  bool failed = false;
  try {
    PausePoint();
    W->Call();
  } catch (...) {
    // Nobody waits for the result on this thread: the failure shows in Aborting and LastError.
    fLastError.NoteCurrent();
    failed = true;
  }
  if (failed) SetAborting(true);
  if (W->FinishNotifications == 0) {
    // Whatever stopped the work early, callers waiting for the end must hear of it.
    try {
      FinishWork(Aborting() ? ieftAborted : ieftAfterOther);
    } catch (...) {
      SetAborting(true);
    }
  }
  W->Call = nullptr; // what the call captured (a copied buffer, say) goes now
  {
    std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
    W->Finished = true;
  }
  // The owner waits for this job before it destroys the condition, so notifying unlocked is safe.
  fAsyncThreadsFinishEvent.notify_all();
}

void TVevozAdIO::ReapFinishedWorkers(std::unique_lock<std::mutex>& /*Lock*/) {
  for (auto it = fAsyncThreads.begin(); it != fAsyncThreads.end();) {
    TIEIOThread* w = it->get();
    if (w->Finished && w->ThreadID != std::this_thread::get_id()) {
      // A finished worker only has its return left to do; it never takes the lock again.
      w->Job.Wait();
      it = fAsyncThreads.erase(it);
    } else {
      ++it;
    }
  }
}

TVevozAdIO::TIEIOThread* TVevozAdIO::CurrentWorker() const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  for (const auto& w : fAsyncThreads)
    if (!w->Finished && w->ThreadID == self) return w.get();
  return nullptr;
}

bool TVevozAdIO::IsInsideAsyncThreads() const {
  return CurrentWorker() != nullptr;
}

int32_t TVevozAdIO::AsyncRunning() const {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  return static_cast<int32_t>(
      std::count_if(fAsyncThreads.begin(), fAsyncThreads.end(), [](const auto& w) { return !w->Finished; }));
}

void TVevozAdIO::WaitThreads(bool AbortAll) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  if (AbortAll) SetAborting(true);
  if (fPauseRequested) {
    // A paused worker would never finish.
    fPauseRequested = false;
    fAsyncThreadsFinishEvent.notify_all();
  }
  fAsyncThreadsFinishEvent.wait(lock, [&] {
    return std::none_of(fAsyncThreads.begin(), fAsyncThreads.end(),
                        [&](const auto& w) { return !w->Finished && w->ThreadID != self; });
  });
  ReapFinishedWorkers(lock);
}

void TVevozAdIO::SuspendThreads() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  fPauseRequested = true;
  fAsyncThreadsFinishEvent.wait(lock, [&] {
    return std::all_of(fAsyncThreads.begin(), fAsyncThreads.end(),
                       [&](const auto& w) { return w->Finished || w->Paused || w->ThreadID == self; });
  });
}

void TVevozAdIO::ResumeThreads() {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  fPauseRequested = false;
  fAsyncThreadsFinishEvent.notify_all();
}

void TVevozAdIO::PausePoint() {
  // A codec calls this for every few rows, and a pause is seldom asked for: the lock is taken only
  // when one is.
  if (!fPauseRequested.load(std::memory_order_acquire)) return;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  if (!fPauseRequested) return;
  auto it = std::find_if(fAsyncThreads.begin(), fAsyncThreads.end(),
                         [&](const auto& w) { return !w->Finished && w->ThreadID == self; });
  if (it == fAsyncThreads.end()) return;
  TIEIOThread* w = it->get();
  w->Paused = true;
  fAsyncThreadsFinishEvent.notify_all();
  // A stop of the executor clears the request without the lock, so its notification can come
  // between a look at the flag and the wait: the wait looks again now and then.
  while (fPauseRequested)
    fAsyncThreadsFinishEvent.wait_for(lock, std::chrono::milliseconds(50));
  w->Paused = false;
}

// ---- Notifications ----

void TVevozAdIO::DoWorkStart(TIEIOWorkType WorkType) {
  switch (WorkType) {
  case ieftBeforeLoad:
    SetProgressTask(ietLoading);
    break;
  case ieftBeforeSave:
    SetProgressTask(ietSaving);
    break;
  case ieftBeforeAcquire:
    SetProgressTask(ietAcquisition);
    break;
  case ieftBeforeOther:
    SetProgressTask(ietOtherIO);
    break;
  default:
    IERaise(IEERR_UNEXPECTED, 11021);
  }
  NotifyAttachedView(WorkType);
}

void TVevozAdIO::FinishWork(TIEIOWorkType WorkType) {
  if (TIEIOThread* w = CurrentWorker()) ++w->FinishNotifications;
  DoFinishWork(WorkType);
}

void TVevozAdIO::DoFinishWork(TIEIOWorkType WorkType) {
  NotifyAttachedView(WorkType);
  if (fOnIntProgress) fOnIntProgress(this, 100);
  if (IsInsideAsyncThreads()) {
    IEQueueCall(this, [this] {
      // A copy: the handler may free the component.
      TIENotifyEvent handler = OnFinishWork;
      if (handler) handler(this);
    });
  } else if (OnFinishWork) {
    TIENotifyEvent handler = OnFinishWork;
    handler(this);
  }
  SetProgressTask(ietUnknown);
}

void TVevozAdIO::DoIntProgress(TObject* Sender, int32_t per) {
  if (IsInsideAsyncThreads()) {
    IEQueueCall(this, [this, Sender, per] {
      TIEProgressEvent handler = OnProgress;
      if (handler) handler(Sender, per);
    });
  } else if (OnProgress) {
    OnProgress(Sender, per);
  }
}

void TVevozAdIO::RelayProgress(TObject* Sender, int32_t per, bool& OperationAborting) {
  if (Aborting()) OperationAborting = true;
  PausePoint();
  if (fOnIntProgress) fOnIntProgress(Sender, per);
}
