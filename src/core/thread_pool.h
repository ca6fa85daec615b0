#pragma once
// The processing thread pool: an operation splits its rows into jobs, adds them to a pool and
// joins it. Jobs with a thread run concurrently; a job without one runs inside Add.
//
// Typical use:
//   TIEThreadPool pool;
//   const int32_t n = ProcessingThreadCount(width, height);
//   for (int32_t i = 0; i < n; ++i) pool.Add(std::make_unique<TMyBand>(i, n, n > 1));
//   pool.Join();  // re-raises the first exception a job raised, after all jobs ended
//
// The threads are not started per job: each job added with a thread is handed to a worker of the
// executor (platform/rtl/executor.h), which runs as many processing jobs at once as
// IEGetProcessorCoreCount gives (the pool keeps the executor's limit at that count) and queues the
// rest. WaitFor and Join run the pool's own jobs that no worker has taken yet on the calling
// thread, so a job may itself add jobs to a pool of its own and join it (nested bands never wait
// for a worker that waits for them). Jobs are processing work unless they ask for the background
// class.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/executor.h"
#include "platform/rtl/object.h"
#include "platform/rtl/thread_annotations.h"
#include "platform/rtl/threads.h"

using TIEExecutorFunc = std::function<void()>;

class TIEThreadPool;

// One slice of an operation's work. Subclasses do their slice in Execute.
// A job with a thread must not be destroyed while it runs (the pool waits first).
class TIEExecutor : public TObject {
public:
  // With `execInThread` the job runs on a worker of Class once added; otherwise it runs on the
  // thread that adds it, inside Add.
  explicit TIEExecutor(bool execInThread, TIEWorkClass Class = iewcProcessing);
  ~TIEExecutor() override;

  // The worker that runs (or ran) the job; null for a job that runs on the thread that added it
  // (no thread asked for, none to be had, not added yet, still queued, or taken back from the
  // queue by a thread that is no worker).
  TThread* GetThread() const { return fThread.load(); }
  // Whether the job asked for a thread of its own.
  bool ExecInThread() const { return fExecInThread; }
  TIEWorkClass WorkClass() const { return fClass; }
  virtual void Execute() = 0;

private:
  friend class TIEThreadPool;
  // Runs Execute and keeps an exception it raises for the pool.
  void Run();

  const bool fExecInThread;
  const TIEWorkClass fClass;
  std::atomic<TThread*> fThread{nullptr}; // set once a worker runs the job
  TIETaskTicket fTicket; // the job as handed to the executor (written and read by the pool's thread)
  std::exception_ptr fError;  // written by the job's worker, read after it is done
};

// Starts jobs and waits for them. Add, WaitFor and Join are called from one thread.
class TIEThreadPool : public TObject {
public:
  TIEThreadPool() = default;
  // Joins; an exception of a job that nobody collected is dropped here.
  ~TIEThreadPool() override;

  // Takes the job: hands it to a worker (queued while the class runs its limit of jobs), or runs
  // it at once when it asked for no thread (or when no thread can be had). An exception of the
  // job is kept for WaitFor/Join, not raised here. Raises EIEException for a null job.
  void Add(std::unique_ptr<TIEExecutor> job) EXCLUDES(fLock);
  // Waits until every job has ended (running those still queued itself); the jobs stay in the
  // pool. Then re-raises the first exception (in the order the jobs were added) not raised before.
  void WaitFor() EXCLUDES(fLock);
  // Waits for every job, frees them all and empties the pool, which can then be reused.
  // Then re-raises the first exception not raised before.
  void Join() EXCLUDES(fLock);

  int32_t Count() const { return static_cast<int32_t>(fThreads.size()); }
  // The job at `index` in the order added; raises EIEException with
  // ImagingErrorMessage(4, index) outside the pool.
  TIEExecutor* Threads(int32_t index) const;

private:
  void WaitAll() EXCLUDES(fLock);
  // Called by a worker once a job of this pool has ended.
  void JobDone() EXCLUDES(fLock);
  std::exception_ptr TakeFirstError();

  std::vector<std::unique_ptr<TIEExecutor>> fThreads;
  TIEMutex fLock;
  TIECondition fDone;
  int32_t fRunning GUARDED_BY(fLock) = 0; // jobs handed to workers and not ended yet
};

// Processing workers currently parked, for tests and diagnostics.
int32_t IEParkedWorkerCount();

// How many jobs an operation on a width x height image is split into: 1 below the setting
// ImageProcThreadsMinSize pixels (the pixel count taken in 64 bits), otherwise the smaller of
// ImageProcMaxThreads and IEGetProcessorCoreCount, never less than 1.
int32_t ProcessingThreadCount(int32_t width, int32_t height);

// The setting DefaultCoresCount when it is not -1 (then nothing is measured); otherwise
// IEMeasureUsableCores, measured once per process (thread-safe).
int32_t IEGetProcessorCoreCount();

// The cores this process can use: the physical cores among the processors of its affinity mask
// (unique (package, core) pairs under /sys/devices/system/cpu; without topology the processors
// of the mask, else the hardware's thread count), capped by the cgroup v2 CPU quota; at least 1.
// Measured afresh at each call.
int32_t IEMeasureUsableCores();

// Counts unique (physical_package_id, core_id) pairs of the cpu<N>/topology folders under
// `cpuDir`, only of the cpu numbers in Allowed when it is not empty; 0 when none can be read.
int32_t IECountPhysicalCores(const std::string& cpuDir);
int32_t IECountPhysicalCores(const std::string& cpuDir, const std::set<int32_t>& Allowed);

// The CPU limit of cgroup v2 "cpu.max" files on the way from Cgroup (a path as /proc/self/cgroup
// gives it, e.g. "/user.slice/app") up to the root, under CgroupRoot (e.g. "/sys/fs/cgroup"):
// the smallest quota / period, rounded up; 0 when nothing limits it.
int32_t IECgroupCpuLimit(const std::string& CgroupRoot, const std::string& Cgroup);
