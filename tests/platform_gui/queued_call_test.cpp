// The queued-call service: calls from worker threads run on the thread that pumps, in order,
// exactly once — by hand without an event loop, by the Qt event loop when there is one.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/queued_call.h"

namespace {

// Every test starts and ends with an empty queue.
class QueuedCall : public ::testing::Test {
protected:
  void SetUp() override { Drain(); }
  void TearDown() override { Drain(); }
  static void Drain() {
    try {
      while (IEProcessQueuedCalls() > 0) {
      }
    } catch (...) {
    }
  }
};

} // namespace

TEST_F(QueuedCall, CallsFromAWorkerRunOnThePumpingThreadInOrder) {
  EXPECT_TRUE(IEIsGUIThread());
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  bool workerIsGUI = true;
  std::thread worker([&] {
    workerIsGUI = IEIsGUIThread();
    for (int i = 0; i < 5; ++i)
      IEQueueCall(nullptr, [&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
  });
  worker.join();
  EXPECT_FALSE(workerIsGUI);
  EXPECT_TRUE(order.empty()); // nothing runs without a pump
  EXPECT_EQ(IEQueuedCallCount(), 5);
  EXPECT_EQ(IEProcessQueuedCalls(), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (auto id : threads)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(IEProcessQueuedCalls(), 0); // each call ran once
  IEQueueCall(nullptr, nullptr);        // an empty call is ignored
  EXPECT_EQ(IEQueuedCallCount(), 0);
}

TEST_F(QueuedCall, CancellingDropsOnlyThatOwnersCalls) {
  int a = 0, b = 0;
  IEQueueCall(&a, [&] { ++a; });
  IEQueueCall(&b, [&] { ++b; });
  IEQueueCall(&a, [&] { ++a; });
  EXPECT_EQ(IECancelQueuedCalls(&a), 2);
  EXPECT_EQ(IECancelQueuedCalls(nullptr), 0);
  EXPECT_EQ(IEProcessQueuedCalls(), 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

TEST_F(QueuedCall, AFailingCallDoesNotStopTheOthers) {
  int ran = 0;
  IEQueueCall(nullptr, [] { throw std::runtime_error("first"); });
  IEQueueCall(nullptr, [&] { ++ran; });
  IEQueueCall(nullptr, [] { throw std::runtime_error("second"); });
  IEQueueCall(nullptr, [&] { ++ran; });
  try {
    IEProcessQueuedCalls();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(IEQueuedCallCount(), 0);
}

TEST_F(QueuedCall, ACallQueuedByACallWaitsForTheNextPump) {
  int inner = 0;
  IEQueueCall(nullptr, [&] { IEQueueCall(nullptr, [&] { ++inner; }); });
  EXPECT_EQ(IEProcessQueuedCalls(), 1);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(IEProcessQueuedCalls(), 1);
  EXPECT_EQ(inner, 1);
}

TEST_F(QueuedCall, ManyWorkersLoseNothing) {
  std::atomic<int> sum{0}, done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 250; ++i)
        IEQueueCall(nullptr, [&] { sum += 1; });
      ++done;
    });
  // Pump while they queue, then once more after they are done.
  int ran = 0;
  while (done.load() < 4)
    ran += IEProcessQueuedCalls();
  for (auto& w : workers)
    w.join();
  ran += IEProcessQueuedCalls();
  EXPECT_EQ(ran, 1000);
  EXPECT_EQ(sum.load(), 1000);
}

TEST_F(QueuedCall, TheQtEventLoopRunsTheQueue) {
  int argc = 1;
  char name[] = "queued_call_test";
  char* argv[] = {name, nullptr};
  // The process's application when a test before made one (a second one must not be made while it
  // lives: the toolkit keeps one), else one of this test's own.
  std::unique_ptr<QCoreApplication> own;
  if (!QCoreApplication::instance()) own = std::make_unique<QCoreApplication>(argc, argv);
  EXPECT_TRUE(IEIsGUIThread());
  int ran = 0;
  std::thread::id where;
  std::thread worker([&] {
    EXPECT_FALSE(IEIsGUIThread());
    IEQueueCall(nullptr, [&] {
      ++ran;
      where = std::this_thread::get_id();
    });
  });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(where, std::this_thread::get_id());
  // A hand pump afterwards finds nothing left to run twice.
  EXPECT_EQ(IEProcessQueuedCalls(), 0);
  EXPECT_EQ(ran, 1);
}
