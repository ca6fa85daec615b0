#include "platform/rtl/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/errors.h"

namespace {

// Runs a function as its Execute; waits in its own destructor because Execute uses fBody.
class TFuncThread : public TThread {
public:
  explicit TFuncThread(std::function<void(TFuncThread&)> body) : fBody(std::move(body)) {}
  ~TFuncThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::SetReturnValue;

protected:
  void Execute() override { fBody(*this); }

private:
  std::function<void(TFuncThread&)> fBody;
};

TEST(Threads, CriticalSectionIsReentrantAndExclusive) {
  TCriticalSection cs;
  cs.Enter();
  cs.Acquire(); // the holder may enter again
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = cs.TryEnter(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
  cs.Release();
  cs.Leave();

  int counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        cs.Enter();
        ++counter;
        cs.Leave();
      }
    });
  for (auto& w : workers)
    w.join();
  EXPECT_EQ(counter, 40000);
}

TEST(Threads, ThreadRunsOnlyFromStartAndKeepsItsResult) {
  std::atomic<bool> ran{false};
  TFuncThread thread([&](TFuncThread& self) {
    ran = true;
    self.SetReturnValue(42);
  });
  EXPECT_FALSE(thread.Started());
  EXPECT_EQ(thread.WaitFor(), 0); // never started: nothing to wait for
  EXPECT_FALSE(ran);
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), 42);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.FatalException(), nullptr);
  EXPECT_THROW(thread.Start(), EIEException); // a thread runs once
}

TEST(Threads, CreateStartedRunsAtOnce) {
  TSimpleEvent done;
  auto thread = TThread::CreateStarted<TFuncThread>([&](TFuncThread&) { done.SetEvent(); });
  EXPECT_TRUE(thread->Started());
  EXPECT_EQ(done.WaitFor(INFINITE), wrSignaled);
}

TEST(Threads, TerminateEndsAPollingThreadAndTheDestructorWaits) {
  std::atomic<int> loops{0};
  std::atomic<bool> ended{false};
  TSimpleEvent running;
  {
    auto thread = TThread::CreateStarted<TFuncThread>([&](TFuncThread& self) {
      running.SetEvent();
      while (!self.Terminated()) {
        ++loops;
        std::this_thread::yield();
      }
      ended = true;
    });
    ASSERT_EQ(running.WaitFor(INFINITE), wrSignaled);
  } // Terminate and wait: the loop has ended when the object is gone
  EXPECT_TRUE(ended);
  const int after = loops;
  EXPECT_EQ(loops, after);
}

TEST(Threads, AnExceptionEndsTheThreadAndIsKept) {
  TFuncThread thread([](TFuncThread&) { throw EIEException("boom"); });
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  ASSERT_NE(thread.FatalException(), nullptr);
  try {
    std::rethrow_exception(thread.FatalException());
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
}

TEST(Threads, AThreadCannotWaitForItself) {
  std::string error;
  TFuncThread thread([&](TFuncThread& self) {
    try {
      self.WaitFor();
    } catch (const EIEException& e) {
      error = e.what();
    }
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(error, "A thread cannot wait for itself");
}

TEST(Threads, ManualAndAutoResetEvents) {
  TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled); // stays set
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(1), wrTimeout);

  TEvent autoReset(false, true); // starts signalled
  EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoReset.WaitFor(0), wrTimeout); // one waiter went through
  autoReset.SetEvent();
  EXPECT_EQ(autoReset.WaitFor(INFINITE), wrSignaled);

  TSimpleEvent simple;
  EXPECT_EQ(simple.WaitFor(0), wrTimeout);
}

TEST(Threads, AnEventWakesAWaitingThread) {
  TEvent go(false, false);
  TSimpleEvent waiting;
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    waiting.SetEvent();
    result = go.WaitFor(INFINITE);
  });
  ASSERT_EQ(waiting.WaitFor(INFINITE), wrSignaled);
  go.SetEvent();
  waiter.join();
  EXPECT_EQ(result, wrSignaled);
}

TEST(Threads, BlocksFreedInBackgroundLeaveTheCaller) {
  // Large blocks go to threads of their own, small ones are freed at once; either way the
  // caller's vector gives its memory up.
  for (const size_t bytes : {size_t(100), size_t(64) << 20}) {
    for (int i = 0; i < 8; ++i) {
      std::vector<uint8_t> block(bytes, uint8_t(i));
      IEFreeInBackground(std::move(block));
      EXPECT_EQ(block.capacity(), 0u) << bytes;
    }
  }
}

} // namespace
