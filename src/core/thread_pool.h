#pragma once
// The processing thread pool: an operation splits its rows into jobs, adds them to a pool and
// joins it. Jobs with a thread run concurrently; a job without one runs inside Add.
//
// Typical use:
//   TIEThreadPool pool;
//   const int32_t n = ProcessingThreadCount(width, height);
//   for (int32_t i = 0; i < n; ++i) pool.Add(std::make_unique<TMyBand>(i, n, n > 1));
//   pool.Join();  // re-raises the first exception a job raised, after all jobs ended
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/threads.h"

using TIEExecutorFunc = std::function<void()>;

// A thread that calls its function once and ends.
class TIEExecutorThread : public TThread {
public:
  explicit TIEExecutorThread(TIEExecutorFunc execFunc) : fExecFunc(std::move(execFunc)) {}
  // Waits for the thread: the function it runs is a member of this object.
  ~TIEExecutorThread() override;

protected:
  void Execute() override;

private:
  TIEExecutorFunc fExecFunc;
};

// One slice of an operation's work. Subclasses do their slice in Execute.
// A job with a thread must not be destroyed while that thread runs (the pool waits first).
class TIEExecutor : public TObject {
public:
  // With `execInThread` the job gets a suspended thread that Add starts; otherwise it runs on
  // the thread that adds it.
  explicit TIEExecutor(bool execInThread);
  ~TIEExecutor() override;

  // The job's thread, null without one.
  TThread* GetThread() const { return fThread.get(); }
  virtual void Execute() = 0;

private:
  friend class TIEThreadPool;
  // Runs Execute and keeps an exception it raises for the pool.
  void Run();

  std::unique_ptr<TIEExecutorThread> fThread;
  std::exception_ptr fError; // written by the job's thread, read after it was waited for
};

// Starts jobs and waits for them. Add, WaitFor and Join are called from one thread.
class TIEThreadPool : public TObject {
public:
  TIEThreadPool() = default;
  // Joins; an exception of a job that nobody collected is dropped here.
  ~TIEThreadPool() override;

  // Takes the job: starts its thread, or runs it at once when it has none (or when no
  // thread can be started). An exception of the job is kept for WaitFor/Join, not raised
  // here. Raises EIEException for a null job.
  void Add(std::unique_ptr<TIEExecutor> job);
  // Waits for every job's thread, in order; the jobs stay in the pool. Then re-raises the
  // first exception (in the order the jobs were added) not raised before.
  void WaitFor();
  // Waits for every job, frees them all and empties the pool, which can then be reused.
  // Then re-raises the first exception not raised before.
  void Join();

  int32_t Count() const { return static_cast<int32_t>(fThreads.size()); }
  // The job at `index` in the order added; raises EIEException with
  // ImagingErrorMessage(4, index) outside the pool.
  TIEExecutor* Threads(int32_t index) const;

private:
  void WaitAll();
  std::exception_ptr TakeFirstError();

  std::vector<std::unique_ptr<TIEExecutor>> fThreads;
};

// How many jobs an operation on a width x height image is split into: 1 below the setting
// ImageProcThreadsMinSize pixels (the pixel count taken in 64 bits), otherwise the smaller of
// ImageProcMaxThreads and IEGetProcessorCoreCount, never less than 1.
int32_t ProcessingThreadCount(int32_t width, int32_t height);

// The setting DefaultCoresCount when it is not -1 (then nothing is measured); otherwise the
// number of physical processor cores, measured once per process (thread-safe): unique
// (package, core) pairs under /sys/devices/system/cpu, else the hardware's thread count,
// else 1.
int32_t IEGetProcessorCoreCount();

// Counts unique (physical_package_id, core_id) pairs of the cpu<N>/topology folders under
// `cpuDir`; 0 when none can be read.
int32_t IECountPhysicalCores(const std::string& cpuDir);
