// TVevozAdIO: the workers of asynchronous mode (background jobs of the executor), the start and
// finish notifications and the progress relay.
//
// A worker never blocks on the GUI thread: what it has to tell (progress, the end of the work)
// goes through the queued-call service, tagged with the component so that the component's
// destruction drops what has not run yet.
#include <exception>
#include <utility>

#include "components/io_workers.h"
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

void TVevozAdIO::HandOff(TIEIOMethodTypes Kind, std::function<void()> Work) {
  // A stop (the executor's shut-down) aborts the work; it takes no lock of the component.
  fWorkers->Start(Kind, [this, Work = std::move(Work)] { RunHandedOff(Work); }, [this] { SetAborting(true); });
}

void TVevozAdIO::RunHandedOff(const std::function<void()>& Work) {
  bool failed = false;
  try {
    PausePoint();
    Work();
  } catch (...) {
    // Nobody waits for the result on this thread: the failure shows in Aborting and LastError.
    fLastError.NoteCurrent();
    failed = true;
  }
  if (failed) SetAborting(true);
  if (fWorkers->FinishesSent() == 0) {
    // Whatever stopped the work early, callers waiting for the end must hear of it.
    try {
      FinishWork(Aborting() ? ieftAborted : ieftAfterOther);
    } catch (...) {
      SetAborting(true);
    }
  }
}

bool TVevozAdIO::IsInsideAsyncThreads() const {
  return fWorkers->IsInside();
}

int32_t TVevozAdIO::AsyncRunning() const {
  return fWorkers->Running();
}

void TVevozAdIO::WaitThreads(bool AbortAll) {
  if (AbortAll) SetAborting(true);
  fWorkers->Wait();
}

void TVevozAdIO::SuspendThreads() {
  fWorkers->Suspend();
}

void TVevozAdIO::ResumeThreads() {
  fWorkers->Resume();
}

void TVevozAdIO::PausePoint() {
  fWorkers->PausePoint();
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
  fWorkers->NoteFinish();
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
