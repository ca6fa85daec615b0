#include "app/background_task.h"

#include <utility>

#include "core/thread_pool.h"
#include "platform/gui/queued_call.h"

namespace {

class TTaskExecutor : public TIEExecutor {
public:
  explicit TTaskExecutor(std::function<void()> Run) : TIEExecutor(true), fRun(std::move(Run)) {}
  void Execute() override { fRun(); }

private:
  std::function<void()> fRun;
};

} // namespace

TBackgroundTask::TBackgroundTask(std::function<void()> Work, std::function<void(std::exception_ptr)> Done)
    : fWork(std::move(Work)), fDone(std::move(Done)), fPool(std::make_unique<TIEThreadPool>()) {}

TBackgroundTask::~TBackgroundTask() {
  fPool->Join();
  IECancelQueuedCalls(this);
}

void TBackgroundTask::Start() {
  if (fRunning) return;
  fRunning = true;
  fError = nullptr;
  fPool->Add(std::make_unique<TTaskExecutor>([this] {
    try {
      fWork();
    } catch (...) {
      fError = std::current_exception();
    }
    // The last thing the worker does with the task: the GUI thread joins it before Done.
    IEQueueCall(this, [this] { Ended(); });
  }));
}

void TBackgroundTask::Ended() {
  fPool->Join();
  fRunning = false;
  // A copy: the handler may destroy the task.
  const std::function<void(std::exception_ptr)> done = fDone;
  std::exception_ptr error = std::exchange(fError, nullptr);
  if (done) done(error);
}
