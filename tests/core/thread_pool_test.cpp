#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/settings.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "platform/rtl/errors.h"

namespace {

namespace fs = std::filesystem;

// Restores the three settings the pool reads, whatever a test changed.
class ThreadPoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    fMaxThreads = s->ImageProcMaxThreads();
    fMinSize = s->ImageProcThreadsMinSize();
    fCores = s->DefaultCoresCount();
  }
  void TearDown() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    s->SetImageProcMaxThreads(fMaxThreads);
    s->SetImageProcThreadsMinSize(fMinSize);
    s->SetDefaultCoresCount(fCores);
  }

private:
  int32_t fMaxThreads = 0;
  int64_t fMinSize = 0;
  int32_t fCores = 0;
};

// Fills its quarter (or any band) of a shared buffer.
class TFillBand : public TIEExecutor {
public:
  TFillBand(std::vector<uint8_t>& buffer, std::size_t from, std::size_t to, uint8_t value, bool inThread)
      : TIEExecutor(inThread), fBuffer(buffer), fFrom(from), fTo(to), fValue(value) {}
  void Execute() override { std::fill(fBuffer.begin() + fFrom, fBuffer.begin() + fTo, fValue); }

private:
  std::vector<uint8_t>& fBuffer;
  std::size_t fFrom, fTo;
  uint8_t fValue;
};

// Runs a function; the state it touches lives in the test, outside the pool.
class TFuncJob : public TIEExecutor {
public:
  TFuncJob(std::function<void()> body, bool inThread) : TIEExecutor(inThread), fBody(std::move(body)) {}
  void Execute() override { fBody(); }

private:
  std::function<void()> fBody;
};

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(ThreadPoolTest, JobCountFollowsImageSizeAndSettings) {
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_EQ(s->ImageProcThreadsMinSize(), 65536);
  EXPECT_EQ(s->ImageProcMaxThreads(), 4);
  EXPECT_EQ(s->DefaultCoresCount(), -1);
  const int32_t cores = IEGetProcessorCoreCount();
  EXPECT_GE(cores, 1);
  EXPECT_EQ(IEGetProcessorCoreCount(), cores);   // measured once, the same every time
  EXPECT_EQ(ProcessingThreadCount(200, 300), 1); // 60000 pixels
  EXPECT_EQ(ProcessingThreadCount(256, 256), std::min(4, cores));

  s->SetDefaultCoresCount(8);
  struct Case {
    int32_t w, h, jobs;
  };
  const std::vector<Case> cases = {
      {256, 255, 1},     {256, 256, 4},     {65536, 1, 4},
      {1, 65535, 1},     {65536, 65536, 4}, // 2^32 pixels: wraps to 0 in 32 bits
      {46341, 46341, 4},                    // just past 2^31: negative in 32 bits
      {-5, 100000, 1},   {0, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProcessingThreadCount(c.w, c.h), c.jobs) << c.w << " x " << c.h;
}

TEST_F(ThreadPoolTest, TheApplicationCanForceTheCoreCount) {
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetDefaultCoresCount(2);
  EXPECT_EQ(IEGetProcessorCoreCount(), 2);
  EXPECT_EQ(ProcessingThreadCount(4000, 3000), 2);
  s->SetDefaultCoresCount(3);
  EXPECT_EQ(ProcessingThreadCount(4000, 3000), 3);
  EXPECT_EQ(s->CoreCount(), 3);
  s->SetImageProcMaxThreads(2);
  EXPECT_EQ(ProcessingThreadCount(4000, 3000), 2);
  // Settings that would leave no job at all still give one.
  s->SetImageProcMaxThreads(0);
  EXPECT_EQ(ProcessingThreadCount(4000, 3000), 1);
  s->SetImageProcMaxThreads(4);
  s->SetDefaultCoresCount(0);
  EXPECT_EQ(ProcessingThreadCount(4000, 3000), 1);
  s->SetImageProcThreadsMinSize(0);
  s->SetDefaultCoresCount(4);
  EXPECT_EQ(ProcessingThreadCount(1, 1), 4);
}

TEST(ThreadPoolCores, CountsUniquePackageAndCorePairs) {
  pixtest::TTempDir temp("pixmora-cpu");
  ASSERT_TRUE(temp.Ok());
  const fs::path root = temp.Path();
  auto cpu = [&](const std::string& name, const char* package, const char* core) {
    fs::create_directories(root / name / "topology");
    if (package) std::ofstream(root / name / "topology" / "physical_package_id") << package;
    if (core) std::ofstream(root / name / "topology" / "core_id") << core;
  };
  cpu("cpu0", "0\n", "0\n");
  cpu("cpu1", "0\n", "0\n"); // the second hardware thread of core 0
  cpu("cpu2", "0\n", "1\n");
  cpu("cpu3", "1\n", "0\n");     // core 0 of another package is another core
  cpu("cpu4", nullptr, nullptr); // offline: no topology
  cpu("cpu5", "0", "garbage");
  cpu("cpufreq", "9", "9"); // not a processor folder
  cpu("cpu12", "1", "0");   // a sibling of cpu3
  EXPECT_EQ(IECountPhysicalCores(root.string()), 3);
  EXPECT_EQ(IECountPhysicalCores((root / "missing").string()), 0);
}

TEST(ThreadPoolCores, OnlyTheProcessorsOfTheAffinityMaskCount) {
  pixtest::TTempDir temp("pixmora-cpu");
  ASSERT_TRUE(temp.Ok());
  const fs::path root = temp.Path();
  auto cpu = [&](int n, const char* package, const char* core) {
    const fs::path t = root / ("cpu" + std::to_string(n)) / "topology";
    fs::create_directories(t);
    std::ofstream(t / "physical_package_id") << package;
    std::ofstream(t / "core_id") << core;
  };
  // Two cores of two hardware threads each: cpu0/cpu2 share core 0, cpu1/cpu3 core 1.
  cpu(0, "0", "0");
  cpu(1, "0", "1");
  cpu(2, "0", "0");
  cpu(3, "0", "1");
  const struct {
    std::set<int32_t> allowed;
    int32_t cores;
  } cases[] = {{{}, 2}, {{0}, 1}, {{0, 2}, 1}, {{0, 1}, 2}, {{3}, 1}, {{7}, 0}};
  for (const auto& c : cases) EXPECT_EQ(IECountPhysicalCores(root.string(), c.allowed), c.cores);
}

TEST(ThreadPoolCores, CgroupQuotaOnTheWayToTheRootLimitsTheWorkers) {
  pixtest::TTempDir temp("pixmora-cgroup");
  ASSERT_TRUE(temp.Ok());
  const fs::path root = temp.Path();
  auto limit = [&](const std::string& group, const char* text) {
    fs::create_directories(root / group);
    if (text) std::ofstream(root / group / "cpu.max") << text;
  };
  limit("", "max 100000\n");
  limit("user", "350000 100000\n"); // three and a half processors: four workers
  limit("user/app", "max 100000\n");
  limit("user/app/narrow", "150000 100000\n");
  limit("user/app/odd", "garbage 100000\n");
  limit("free", nullptr);
  const struct {
    const char* group;
    int32_t limit;
  } cases[] = {{"/", 0}, {"/free", 0}, {"/user", 4}, {"/user/app", 4}, {"/user/app/narrow", 2},
               {"/user/app/odd", 4}, {"/user/app/gone", 4}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(IECgroupCpuLimit(root.string(), c.group), c.limit) << c.group;
}

// Run by the test below in a child process started under taskset: prints what it measures.
TEST(ThreadPoolCores, PrintUsableCoresForTheChildProcess) {
  if (!std::getenv("PIXMORA_PRINT_USABLE_CORES")) GTEST_SKIP() << "run as a child process only";
  std::printf("usable cores: %d\n", IEMeasureUsableCores());
}

TEST(ThreadPoolCores, AProcessBoundToOneProcessorUsesOneWorker) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pixtest::TToolResult r =
      pixtest::RunTool({"env", "PIXMORA_PRINT_USABLE_CORES=1", "taskset", "-c", "0", self,
                        "--gtest_filter=ThreadPoolCores.PrintUsableCoresForTheChildProcess"});
  ASSERT_TRUE(r.Ok()) << r.Describe();
  EXPECT_NE(r.Out.find("usable cores: 1\n"), std::string::npos) << r.Out;
}

TEST_F(ThreadPoolTest, AJobWithoutAThreadRunsInsideAdd) {
  TIEThreadPool pool;
  std::thread::id ranOn;
  bool done = false;
  pool.Add(std::make_unique<TFuncJob>(
      [&] {
        ranOn = std::this_thread::get_id();
        done = true;
      },
      false));
  EXPECT_TRUE(done);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(pool.Threads(0)->GetThread(), nullptr);
  pool.WaitFor();
  EXPECT_EQ(pool.Count(), 1); // WaitFor keeps the jobs
  pool.Join();
  EXPECT_EQ(pool.Count(), 0);
}

TEST_F(ThreadPoolTest, JoinOnAnEmptyPoolDoesNothing) {
  TIEThreadPool pool;
  EXPECT_NO_THROW(pool.Join());
  EXPECT_NO_THROW(pool.WaitFor());
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(MessageOf([&] { pool.Threads(0); }), ImagingErrorMessage(IEERR_INDEX_OUT_OF_BOUNDS, 0));
  EXPECT_THROW(pool.Add(nullptr), EIEException);
}

TEST_F(ThreadPoolTest, FourJobsEachFillAQuarter) {
  GetGlobalSettings()->SetDefaultCoresCount(4); // a worker for each
  const std::size_t quarter = 100000;
  std::vector<uint8_t> buffer(4 * quarter, 0);
  TIEThreadPool pool;
  for (int round = 0; round < 2; ++round) { // the pool is reused after Join
    for (std::size_t i = 0; i < 4; ++i)
      pool.Add(std::make_unique<TFillBand>(buffer, i * quarter, (i + 1) * quarter,
                                           static_cast<uint8_t>(10 * round + i + 1), true));
    EXPECT_EQ(pool.Count(), 4);
    pool.WaitFor();
    EXPECT_NE(pool.Threads(3)->GetThread(), nullptr);
    pool.Join();
    EXPECT_EQ(pool.Count(), 0);
    for (std::size_t i = 0; i < 4; ++i) {
      const uint8_t expected = static_cast<uint8_t>(10 * round + i + 1);
      EXPECT_TRUE(std::all_of(buffer.begin() + i * quarter, buffer.begin() + (i + 1) * quarter,
                              [&](uint8_t v) { return v == expected; }))
          << "round " << round << " quarter " << i;
    }
  }
}

TEST_F(ThreadPoolTest, JoinReRaisesTheFirstFailureAfterAllJobsRan) {
  std::atomic<int> ran{0};
  TEvent thirdFailed(true, false);
  TIEThreadPool pool;
  pool.Add(std::make_unique<TFuncJob>([&] { ++ran; }, true));
  pool.Add(std::make_unique<TFuncJob>(
      [&] {
        thirdFailed.WaitFor(INFINITE); // the later job fails first in time
        ++ran;
        throw EIEException("band 1 failed");
      },
      true));
  pool.Add(std::make_unique<TFuncJob>([&] { ++ran; }, false));
  pool.Add(std::make_unique<TFuncJob>(
      [&] {
        ++ran;
        thirdFailed.SetEvent();
        throw EIEException("band 3 failed");
      },
      true));
  pool.Add(std::make_unique<TFuncJob>([&] { ++ran; }, true));
  EXPECT_EQ(MessageOf([&] { pool.Join(); }), "band 1 failed"); // first in the order added
  EXPECT_EQ(ran, 5);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_NO_THROW(pool.Join()); // each failure is reported once
}

TEST_F(ThreadPoolTest, WaitForReRaisesOnceAndKeepsTheJobs) {
  std::atomic<int> ran{0};
  TIEThreadPool pool;
  pool.Add(std::make_unique<TFuncJob>([&] { ++ran; }, true));
  // A job without a thread that fails: Add still returns, the failure comes with the others.
  EXPECT_NO_THROW(pool.Add(std::make_unique<TFuncJob>([] { throw EIEException("inline failed"); }, false)));
  pool.Add(std::make_unique<TFuncJob>([&] { ++ran; }, true));
  EXPECT_EQ(MessageOf([&] { pool.WaitFor(); }), "inline failed");
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(pool.Count(), 3);
  EXPECT_NO_THROW(pool.Join());
}

TEST_F(ThreadPoolTest, ADestroyedPoolWaitsAndSwallowsUncollectedFailures) {
  std::atomic<int> ran{0};
  {
    TIEThreadPool pool;
    for (int i = 0; i < 3; ++i)
      pool.Add(std::make_unique<TFuncJob>(
          [&] {
            ++ran;
            throw EIEException("nobody asks");
          },
          true));
  }
  EXPECT_EQ(ran, 3);
}

// All n arrive, or the wait gives up after a minute (so a fault shows as a failure, not a hang).
class TMeeting {
public:
  explicit TMeeting(int n) : fLeft(n) {}
  bool ArriveAndWait() {
    std::unique_lock<std::mutex> hold(fLock);
    if (--fLeft == 0) fAll.notify_all();
    return fAll.wait_for(hold, std::chrono::seconds(60), [this] { return fLeft <= 0; });
  }

private:
  std::mutex fLock;
  std::condition_variable fAll;
  int fLeft;
};

TEST_F(ThreadPoolTest, WorkersStayParkedBetweenCalls) {
  GetGlobalSettings()->SetDefaultCoresCount(3); // the three may run at once
  auto round = [] {
    std::mutex lock;
    std::set<std::thread::id> ids;
    TMeeting meeting(3); // the three run side by side, so they are three workers
    TIEThreadPool pool;
    for (int i = 0; i < 3; ++i)
      pool.Add(std::make_unique<TFuncJob>(
          [&] {
            EXPECT_TRUE(meeting.ArriveAndWait());
            std::lock_guard<std::mutex> hold(lock);
            ids.insert(std::this_thread::get_id());
          },
          true));
    pool.Join();
    return ids;
  };
  const std::set<std::thread::id> first = round();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_FALSE(first.count(std::this_thread::get_id()));
  // Every worker is parked again by the time Join returns; the next call takes the same ones.
  const int32_t parked = IEParkedWorkerCount();
  EXPECT_GE(parked, 3);
  EXPECT_EQ(round(), first);
  EXPECT_EQ(IEParkedWorkerCount(), parked);
}

// Runs the pool's jobs with a gate: each job counts itself in and waits until the gate opens.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  int Running = 0, Most = 0;
  std::set<std::thread::id> Threads;
  void Pass() {
    std::unique_lock<std::mutex> hold(Lock);
    Threads.insert(std::this_thread::get_id());
    Most = std::max(Most, ++Running);
    Changed.wait_for(hold, std::chrono::seconds(60), [this] { return Open; });
    --Running;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(Lock);
    Open = true;
    Changed.notify_all();
  }
};

TEST_F(ThreadPoolTest, AtMostTheCoreCountOfJobsRunOnWorkersTheRestWait) {
  GetGlobalSettings()->SetDefaultCoresCount(2);
  TGate gate;
  TIEThreadPool pool;
  for (int i = 0; i < 6; ++i) pool.Add(std::make_unique<TFuncJob>([&] { gate.Pass(); }, true));
  // Two handed to workers, four queued: nothing more was started.
  EXPECT_EQ(IEWorkerLimit(iewcProcessing), 2);
  EXPECT_EQ(IEBusyWorkers(iewcProcessing), 2);
  EXPECT_EQ(IEQueuedTasks(iewcProcessing), 4);
  gate.Release();
  pool.Join();
  EXPECT_EQ(IEQueuedTasks(iewcProcessing), 0);
  EXPECT_EQ(IEBusyWorkers(iewcProcessing), 0);
  // The jobs ran on two workers and on this thread, which took queued ones while it joined.
  std::set<std::thread::id> workers = gate.Threads;
  workers.erase(std::this_thread::get_id());
  EXPECT_LE(workers.size(), 2u);
  EXPECT_LE(gate.Most, 3);
}

TEST_F(ThreadPoolTest, JobsJoinNestedPoolsOfTheirOwnOnASingleWorker) {
  // One worker: each outer job joins a pool of its own whose jobs no worker is left to take. The
  // joining job runs them itself instead of waiting for ever.
  GetGlobalSettings()->SetDefaultCoresCount(1);
  constexpr int kOuter = 4, kInner = 4;
  std::atomic<int> innerRan{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  TIEThreadPool pool;
  for (int i = 0; i < kOuter; ++i)
    pool.Add(std::make_unique<TFuncJob>(
        [&] {
          TIEThreadPool nested;
          for (int k = 0; k < kInner; ++k)
            nested.Add(std::make_unique<TFuncJob>(
                [&] {
                  ++innerRan;
                  std::lock_guard<std::mutex> hold(lock);
                  threads.insert(std::this_thread::get_id());
                },
                true));
          nested.Join();
        },
        true));
  pool.Join();
  EXPECT_EQ(innerRan, kOuter * kInner);
  threads.erase(std::this_thread::get_id());
  EXPECT_LE(threads.size(), 1u) << "more workers than the one core";
}

TEST_F(ThreadPoolTest, AtMostTheCapStaysParked) {
  const int n = kIEMaxParkedWorkers + 6;
  GetGlobalSettings()->SetDefaultCoresCount(n); // all of them at once
  TMeeting meeting(n);
  std::atomic<int> ran{0};
  TIEThreadPool pool;
  for (int i = 0; i < n; ++i)
    pool.Add(std::make_unique<TFuncJob>(
        [&] {
          EXPECT_TRUE(meeting.ArriveAndWait());
          ++ran;
        },
        true));
  pool.Join();
  EXPECT_EQ(ran, n);
  EXPECT_EQ(IEParkedWorkerCount(), kIEMaxParkedWorkers);
  // The workers that ended are reaped; the parked ones still serve.
  std::vector<uint8_t> buffer(1000, 0);
  pool.Add(std::make_unique<TFillBand>(buffer, 0, 1000, 7, true));
  pool.Join();
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 7), 1000);
}

TEST_F(ThreadPoolTest, PoolsOnSeveralThreadsAtOnce) {
  // Several operations banding their rows at the same time, as the asynchronous loaders do.
  constexpr int kCallers = 4, kRounds = 40;
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      std::vector<uint8_t> buffer(3 * 4096);
      for (int r = 0; r < kRounds; ++r) {
        TIEThreadPool pool;
        const auto value = uint8_t(c * kRounds + r);
        for (std::size_t i = 0; i < 3; ++i)
          pool.Add(std::make_unique<TFillBand>(buffer, i * 4096, (i + 1) * 4096, value, i != 1));
        if (r % 5 == 0) pool.Add(std::make_unique<TFuncJob>([] { throw EIEException("band failed"); }, true));
        try {
          pool.Join();
          if (r % 5 == 0) ++wrong;
        } catch (const EIEException&) {
          if (r % 5 != 0) ++wrong;
        }
        if (std::count(buffer.begin(), buffer.end(), value) != int(buffer.size())) ++wrong;
      }
    });
  for (auto& t : callers)
    t.join();
  EXPECT_EQ(wrong, 0);
}

// A child of fork() has no workers: jobs there run on fresh threads instead of waiting forever
// for workers that exist only in the parent.
TEST_F(ThreadPoolTest, AForkedChildStartsWorkersOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child of a threaded fork as soon as it starts a thread";
#endif
  auto fill = [] {
    std::vector<uint8_t> buffer(4000, 0);
    TIEThreadPool pool;
    for (std::size_t i = 0; i < 4; ++i)
      pool.Add(std::make_unique<TFillBand>(buffer, i * 1000, (i + 1) * 1000, 7, true));
    pool.Join();
    return std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 7; });
  };
  ASSERT_TRUE(fill()); // the parent's workers are parked now
  ASSERT_GE(IEParkedWorkerCount(), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20); // a hang ends the child with SIGALRM, which the parent reports
    const bool ok = IEParkedWorkerCount() == 0 && fill() && fill();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fill()); // the parent's workers still serve it
}

} // namespace
