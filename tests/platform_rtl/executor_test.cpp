#include "platform/rtl/executor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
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
        refusedDuringStop = IERunOnWorker(iewcProcessing, std::move(task), std::move(after)) == nullptr &&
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

} // namespace
