#include "app/background_task.h"

#include <utility>

#include "platform/gui/queued_call.h"

TBackgroundTask::TBackgroundTask(std::function<void()> Work, std::function<void(std::exception_ptr)> Done)
    : fWork(std::move(Work)), fDone(std::move(Done)) {}

TBackgroundTask::~TBackgroundTask() {
  fJob.Wait();
  IECancelQueuedCalls(this);
}

void TBackgroundTask::Start() {
  if (fRunning) return;
  fRunning = true;
  fError = nullptr;
  // Loads and writes are background work: waking their worker never takes the processor from
  // the thread that paints.
  if (!fJob.Start(iewcBackground, [this] { Run(); })) Run();
}

void TBackgroundTask::Run() {
  try {
    fWork();
  } catch (...) {
    fError = std::current_exception();
  }
  // The last thing the worker does with the task: the GUI thread waits for the job before Done.
  IEQueueCall(this, [this] { Ended(); });
}

void TBackgroundTask::Ended() {
  fJob.Wait();
  fRunning = false;
  // A copy: the handler may destroy the task.
  const std::function<void(std::exception_ptr)> done = fDone;
  std::exception_ptr error = std::exchange(fError, nullptr);
  if (done) done(error);
}
