#include "platform/rtl/executor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/rtl/errors.h"
#include "platform/rtl/threads.h"

namespace {

// Runs Fn on a worker of Class and waits for it.
void OnWorker(TIEWorkClass Class, std::function<void()> Fn) {
  TIEJob job;
  ASSERT_TRUE(job.Start(Class, std::move(Fn)));
  job.Wait();
}

// The busy workers of Class once they have come to Expected (a worker that has signalled what it
// did still returns before it counts as free), or after ten seconds without.
int BusyWorkersSettledAt(TIEWorkClass Class, int Expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (IEBusyWorkers(Class) != Expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return IEBusyWorkers(Class);
}

TEST(Executor, WorkClassesAreScheduledApart) {
  struct TCase {
    TIEWorkClass Class;
    int Policy;
  };
  for (const TCase c : {TCase{iewcBackground, SCHED_BATCH}, TCase{iewcProcessing, SCHED_OTHER}}) {
    int policy = -1;
    bool onWorker = false;
    OnWorker(c.Class, [&] {
      policy = sched_getscheduler(0);
      onWorker = IEOnWorker();
    });
    EXPECT_EQ(policy, c.Policy) << c.Class;
    EXPECT_TRUE(onWorker);
  }
  EXPECT_FALSE(IEOnWorker());
}

TEST(Executor, AJobIsWaitedForStoppedOnlyWhileItRunsAndRaisesOnce) {
  TIEJob job;
  EXPECT_FALSE(job.Running());
  EXPECT_NO_THROW(job.Wait()); // never started
  std::atomic<bool> stop{false};
  std::atomic<int> stops{0};
  TEvent begun;
  ASSERT_TRUE(job.Start(
      iewcBackground,
      [&] {
        begun.SetEvent();
        while (!stop)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw std::runtime_error("late");
      },
      [&] {
        ++stops;
        stop = true;
      }));
  ASSERT_EQ(begun.WaitFor(10000), wrSignaled);
  EXPECT_TRUE(job.Running());
  EXPECT_THROW(job.Start(iewcBackground, [] {}), EIEException); // one body at a time
  job.RequestStop();
  EXPECT_THROW(job.Wait(), std::runtime_error);
  EXPECT_NO_THROW(job.Wait()); // the failure is reported once
  EXPECT_FALSE(job.Running());
  job.RequestStop(); // ended: the stop function is not called again
  EXPECT_EQ(stops, 1);

  // A body waiting for its own job would wait for ever: refused.
  bool refused = false;
  ASSERT_TRUE(job.Start(iewcProcessing, [&] {
    try {
      job.Wait();
    } catch (const EIEException&) {
      refused = true;
    }
  }));
  job.Wait();
  EXPECT_TRUE(refused);
}

TEST(Executor, StopWorkersStopsJobsJoinsEveryWorkerAndRefusesWorkMeanwhile) {
  std::atomic<bool> stop{false};
  bool refusedDuringStop = false;
  TIEJob job;
  ASSERT_TRUE(job.Start(
      iewcBackground,
      [&] {
        while (!stop)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] {
        std::function<void()> task = [] {};
        std::function<void()> after;
        refusedDuringStop = !IERunOnWorker(iewcProcessing, std::move(task), std::move(after)) &&
                            static_cast<bool>(task); // left to the caller
        stop = true;
      }));
  OnWorker(iewcProcessing, [] {}); // a parked worker of the other class too
  EXPECT_GE(IELiveWorkers(), 2);
  IEStopWorkers();
  EXPECT_TRUE(stop);
  EXPECT_TRUE(refusedDuringStop);
  EXPECT_FALSE(job.Running());
  EXPECT_EQ(IELiveWorkers(), 0);
  EXPECT_EQ(IEParkedWorkers(iewcProcessing), 0);
  // Work is taken again afterwards, on fresh workers.
  bool ran = false;
  OnWorker(iewcProcessing, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

// Sets the background class's limit for a test's time.
class TScopedLimit {
public:
  TScopedLimit(TIEWorkClass Class, int32_t Limit) : fClass(Class), fOld(IEWorkerLimit(Class)) {
    IESetWorkerLimit(Class, Limit);
  }
  ~TScopedLimit() { IESetWorkerLimit(fClass, fOld); }

private:
  TIEWorkClass fClass;
  int32_t fOld;
};

// A body that tells it began and holds its worker until it is let go (or a minute passed).
struct THeldBody {
  TEvent Begun;
  TEvent Go;
  std::function<void()> Body() {
    return [this] {
      Begun.SetEvent();
      Go.WaitFor(60000);
    };
  }
};

TEST(Executor, ABoundedClassQueuesTheRestAndTheWaiterRunsAQueuedJobItself) {
  TScopedLimit limit(iewcBackground, 2);
  THeldBody held[2];
  TIEJob running[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(running[i].Start(iewcBackground, held[i].Body()));
    ASSERT_EQ(held[i].Begun.WaitFor(60000), wrSignaled);
  }
  EXPECT_EQ(BusyWorkersSettledAt(iewcBackground, 2), 2);
  // A third job and a plain task wait for a place, in the order handed over.
  std::atomic<int> order{0};
  int taskAt = -1, jobAt = -1;
  TEvent taskRan;
  std::function<void()> task = [&] {
    taskAt = order++;
    taskRan.SetEvent();
  };
  ASSERT_TRUE(IERunOnWorker(iewcBackground, std::move(task)));
  TIEJob queued;
  std::thread::id ranOn;
  bool onWorker = true;
  ASSERT_TRUE(queued.Start(iewcBackground, [&] {
    jobAt = order++;
    ranOn = std::this_thread::get_id();
    onWorker = IEOnWorker();
  }));
  EXPECT_EQ(IEQueuedTasks(iewcBackground), 2);
  EXPECT_TRUE(queued.Running());
  // Waiting for the queued job runs it here, while both workers are still held.
  queued.Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(onWorker);
  EXPECT_EQ(jobAt, 0);
  EXPECT_EQ(IEQueuedTasks(iewcBackground), 1);
  // A freed worker takes the task next.
  held[0].Go.SetEvent();
  running[0].Wait();
  ASSERT_EQ(taskRan.WaitFor(60000), wrSignaled);
  EXPECT_EQ(taskAt, 1);
  held[1].Go.SetEvent();
  running[1].Wait();
  EXPECT_EQ(IEQueuedTasks(iewcBackground), 0);
}

TEST(Executor, AWaitingTaskLeavesItsPlaceToTheQueuedWork) {
  TScopedLimit limit(iewcBackground, 1);
  struct TCase {
    const char* What;
    TIETaskLoad Load;
    bool MarksItsWait;
  } cases[] = {{"a task started as waiting", ietlWaiting, false},
               {"work that marks its wait", ietlWork, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TEvent waiting, go;
    TIEJob waiter;
    ASSERT_TRUE(waiter.Start(
        iewcBackground,
        [&] {
          std::optional<TIEWorkerWait> wait;
          if (c.MarksItsWait) wait.emplace();
          waiting.SetEvent();
          go.WaitFor(60000);
        },
        nullptr, c.Load));
    ASSERT_EQ(waiting.WaitFor(60000), wrSignaled);
    EXPECT_EQ(BusyWorkersSettledAt(iewcBackground, 0), 0);
    // The one place is free: work starts on a worker at once.
    TEvent ran;
    bool onWorker = false;
    std::function<void()> work = [&] {
      onWorker = IEOnWorker();
      ran.SetEvent();
    };
    ASSERT_TRUE(IERunOnWorker(iewcBackground, std::move(work)));
    EXPECT_EQ(ran.WaitFor(60000), wrSignaled);
    EXPECT_TRUE(onWorker);
    go.SetEvent();
    waiter.Wait();
  }
  EXPECT_EQ(BusyWorkersSettledAt(iewcBackground, 0), 0);
}

TEST(Executor, StopWorkersRunsTheQueuedTasksItAccepted) {
  TScopedLimit limit(iewcProcessing, 1);
  std::atomic<bool> stop{false};
  TIEJob holder;
  TEvent begun;
  ASSERT_TRUE(holder.Start(
      iewcProcessing,
      [&] {
        begun.SetEvent();
        while (!stop)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] { stop = true; }));
  ASSERT_EQ(begun.WaitFor(60000), wrSignaled);
  std::atomic<int> ran{0};
  std::atomic<int> told{0};
  for (int i = 0; i < 3; ++i) {
    std::function<void()> task = [&] { ++ran; };
    std::function<void()> after = [&] { ++told; };
    ASSERT_TRUE(IERunOnWorker(iewcProcessing, std::move(task), std::move(after)));
  }
  EXPECT_EQ(IEQueuedTasks(iewcProcessing), 3);
  IEStopWorkers();
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(told, 3);
  EXPECT_EQ(IEQueuedTasks(iewcProcessing), 0);
  EXPECT_EQ(IELiveWorkers(), 0);
}

} // namespace
