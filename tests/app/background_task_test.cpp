// TBackgroundTask: the program's work on a background worker of the executor, its end told on the
// GUI thread with the error the work raised.
#include <gtest/gtest.h>

#include <QTest>

#include <sched.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/background_task.h"
#include "app_test_support.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/executor.h"

namespace {

class BackgroundTask : public apptest::TAppFixture {};

TEST_F(BackgroundTask, WorkRunsAsBackgroundWorkAndDoneFollowsOnTheGUIThreadWithItsError) {
  struct TCase {
    bool Raise;
  };
  for (const TCase c : {TCase{false}, TCase{true}}) {
    SCOPED_TRACE(c.Raise);
    bool onWorker = false, gui = false;
    int policy = -1, done = 0;
    std::string error;
    auto task = std::make_unique<TBackgroundTask>(
        [&] {
          onWorker = IEOnWorker();
          policy = sched_getscheduler(0);
          if (c.Raise) throw std::runtime_error("no room");
        },
        [&](std::exception_ptr Error) {
          ++done;
          gui = IEIsGUIThread();
          try {
            if (Error) std::rethrow_exception(Error);
          } catch (const std::exception& e) {
            error = e.what();
          }
        });
    task->Start();
    EXPECT_EQ(done, 0); // told from the event loop, never inside Start
    EXPECT_TRUE(task->Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done > 0; }, 60000));
    apptest::PumpEvents();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(task->Running());
    EXPECT_TRUE(onWorker);
    // Loads and writes must not take the processor from the thread that paints.
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_TRUE(gui);
    EXPECT_EQ(error, c.Raise ? "no room" : "");
  }
}

TEST_F(BackgroundTask, DestroyedBeforeItsEndWaitsForTheWorkAndDropsDone) {
  bool workEnded = false, done = false;
  {
    TBackgroundTask task(
        [&] {
          QTest::qSleep(50);
          workEnded = true;
        },
        [&](std::exception_ptr) { done = true; });
    task.Start();
  }
  EXPECT_TRUE(workEnded);
  apptest::PumpEvents();
  EXPECT_FALSE(done);
}

} // namespace
