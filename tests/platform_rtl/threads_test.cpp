#include "platform/rtl/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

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

TEST(Threads, BackgroundThreadsAreBatchWork) {
  const int before = sched_getscheduler(0);
  int policy = -1;
  std::thread([&] {
    IEMarkBackgroundThread();
    policy = sched_getscheduler(0);
  }).join();
  EXPECT_EQ(policy, SCHED_BATCH);
  // Only the thread that asks.
  EXPECT_EQ(sched_getscheduler(0), before);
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

TEST(Threads, PageWarmerTakesOneBlockAtATimeAndStopsAtOnce) {
  // Large enough that the shared thread is still on it between two calls.
  const size_t n = size_t(64) << 20;
  void* block =
      ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  auto* p = static_cast<uint8_t*>(block);
  {
    TIEPageWarmer w, other;
    EXPECT_FALSE(w.Warm(nullptr, 4096));
    EXPECT_FALSE(w.Warm(block, 0));
    ASSERT_TRUE(w.Warm(block, int64_t(n)));
    // A second block of the same warmer waits for the first to be done with: refused, not
    // queued. Another warmer's block is queued behind it.
    EXPECT_FALSE(w.Warm(block, int64_t(n)));
    // The block is written while it is warmed: the warmer leaves what is written as it is.
    for (size_t at = 0; at < n; at += 4096)
      p[at] = uint8_t(at >> 12 | 1);
    EXPECT_TRUE(other.Warm(p + 4096, 8192));
    w.Stop();
    for (size_t at = 0; at < n; at += 4096)
      ASSERT_EQ(p[at], uint8_t(at >> 12 | 1)) << at;
    EXPECT_EQ(std::count(p + 1, p + 4096, uint8_t(0)), 4095);
    // Stopped, it takes a block again; dropped while it runs, it stops first.
    ASSERT_TRUE(w.Warm(p + 4096, int64_t(n) - 8192));
  }
  ::munmap(block, n);
}

TEST(Threads, StreamWarmedAheadKeepsWhatIsWrittenAndZerosTheRest) {
  // Written in pieces (15 MB in all), shrunk and grown again, and written past its end after a
  // seek: whatever the warmer does ahead of the end, the stream holds what was written and zeros
  // elsewhere.
  TMemoryStream ms;
  ms.SetWarmAhead(int64_t(2) << 20);
  std::vector<uint8_t> expected;
  std::vector<uint8_t> piece(38 * 1024);
  const void* first = nullptr;
  for (int i = 0; i < 400; ++i) {
    for (size_t k = 0; k < piece.size(); ++k)
      piece[k] = uint8_t(i * 7 + k % 251 + 1);
    ASSERT_EQ(ms.Write(piece.data(), int64_t(piece.size())), int64_t(piece.size()));
    expected.insert(expected.end(), piece.begin(), piece.end());
    if (!first) first = ms.Memory();
    if (i % 97 == 50) {
      const int64_t cut = int64_t(expected.size()) - 5000;
      ms.SetSize(cut);
      ms.SetSize(cut + 3000);
      expected.resize(size_t(cut));
      expected.resize(size_t(cut + 3000), 0);
      ms.Seek(0, soEnd);
    }
    if (i % 131 == 70) {
      ms.Seek(70000, soEnd);
      expected.resize(expected.size() + 70000, 0);
    }
  }
  ASSERT_EQ(ms.Size(), int64_t(expected.size()));
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  // The block starts on a huge-page boundary, and grows where it stands: the warmer never has to
  // be stopped for a move.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % (uintptr_t(2) << 20), 0u);
  EXPECT_EQ(m, first);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m));
  // Grown without writing: zeros, although the warmer has been over some of them.
  const int64_t before = ms.Size();
  ms.SetSize(before + (int64_t(3) << 20));
  m = static_cast<const uint8_t*>(ms.Memory());
  EXPECT_EQ(std::count(m + before, m + ms.Size(), uint8_t(0)), ms.Size() - before);
}

} // namespace
