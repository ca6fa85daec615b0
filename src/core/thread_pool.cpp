#include "core/thread_pool.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/rtl/errors.h"
#include "core/settings.h"

// ---- The parked workers ----------------------------------------------------------------------

namespace {

// The process-wide set of workers. Constructed on first use and destroyed at exit, when it stops
// and joins every worker (after their current jobs).
class TWorkerSet {
public:
  TWorkerSet() {
    Instance() = this;
    // A child of fork() has only the forking thread: the workers listed here do not exist in it,
    // and a job handed to one would never end. The set is held across the fork (so no worker is
    // half-way through it) and the child forgets its workers, starting fresh ones when needed.
    pthread_atfork([] { Instance()->fLock.lock(); }, [] { Instance()->fLock.unlock(); },
                   [] { Instance()->ForgetAfterFork(); });
  }

  ~TWorkerSet() {
    std::vector<std::unique_ptr<TIEExecutorThread>> all;
    {
      std::lock_guard<std::mutex> hold(fLock);
      fClosed = true;
      fIdle.clear();
      all = std::move(fAll);
      for (auto& w : fRetired)
        all.push_back(std::move(w));
      fRetired.clear();
    }
    for (auto& w : all)
      w->Stop();
    all.clear(); // each destructor waits for its thread
  }

  // A parked worker, or a new one; null when no thread can be started (or at exit).
  TIEExecutorThread* Acquire() {
    std::vector<std::unique_ptr<TIEExecutorThread>> ended;
    TIEExecutorThread* worker = nullptr;
    {
      std::lock_guard<std::mutex> hold(fLock);
      if (fClosed) return nullptr;
      ended.swap(fRetired);
      if (!fIdle.empty()) {
        worker = fIdle.back(); // the most recently parked: its stack is still in the caches
        fIdle.pop_back();
      }
    }
    ended.clear(); // retired workers are past their last job: joining them is short
    if (worker) return worker;
    auto fresh = std::make_unique<TIEExecutorThread>();
    try {
      fresh->Start();
    } catch (const EIEException&) {
      return nullptr;
    }
    std::lock_guard<std::mutex> hold(fLock);
    fAll.push_back(std::move(fresh));
    return fAll.back().get();
  }

  // A worker whose job has ended: parked again, or retired when enough are parked (then false:
  // the worker ends).
  bool Park(TIEExecutorThread* worker) {
    std::lock_guard<std::mutex> hold(fLock);
    if (fClosed) return true; // the destructor stops it
    if (int32_t(fIdle.size()) < kIEMaxParkedWorkers) {
      fIdle.push_back(worker);
      return true;
    }
    for (auto it = fAll.begin(); it != fAll.end(); ++it)
      if (it->get() == worker) {
        fRetired.push_back(std::move(*it));
        fAll.erase(it);
        break;
      }
    return false;
  }

  int32_t ParkedCount() {
    std::lock_guard<std::mutex> hold(fLock);
    return int32_t(fIdle.size());
  }

  static TWorkerSet*& Instance() {
    static TWorkerSet* set = nullptr;
    return set;
  }

private:
  void ForgetAfterFork() {
    // The thread objects are kept, never joined: there is nothing to join in this process. They
    // stay reachable so leak checks of the child do not report them.
    static auto* abandoned = new std::vector<std::unique_ptr<TIEExecutorThread>>();
    for (auto& w : fAll)
      abandoned->push_back(std::move(w));
    for (auto& w : fRetired)
      abandoned->push_back(std::move(w));
    fAll.clear();
    fRetired.clear();
    fIdle.clear();
    fLock.unlock();
  }

  std::mutex fLock;
  std::vector<std::unique_ptr<TIEExecutorThread>> fAll;     // every live worker
  std::vector<TIEExecutorThread*> fIdle;                    // the parked ones among them
  std::vector<std::unique_ptr<TIEExecutorThread>> fRetired; // ending, joined by the next Acquire
  bool fClosed = false;
};

TWorkerSet& Workers() {
  static TWorkerSet set;
  return set;
}

} // namespace

int32_t IEParkedWorkerCount() {
  return Workers().ParkedCount();
}

// ---- TIEExecutorThread ---------------------------------------------------------------------

TIEExecutorThread::~TIEExecutorThread() {
  Stop();
  WaitFor();
}

void TIEExecutorThread::Assign(TIEExecutor* job, TIEThreadPool* pool) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fJob = job;
    fPool = pool;
  }
  fWake.notify_one();
}

void TIEExecutorThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fStop = true;
  }
  Terminate();
  fWake.notify_one();
}

void TIEExecutorThread::Execute() {
  for (;;) {
    TIEExecutor* job = nullptr;
    TIEThreadPool* pool = nullptr;
    {
      std::unique_lock<std::mutex> hold(fLock);
      fWake.wait(hold, [this] { return fJob != nullptr || fStop; });
      if (!fJob) return;
      job = std::exchange(fJob, nullptr);
      pool = std::exchange(fPool, nullptr);
    }
    job->Run();
    // Parked before the pool hears of the end, so a caller that adds its next jobs right after
    // Join finds this worker waiting.
    const bool keep = Workers().Park(this);
    pool->JobDone();
    if (!keep) return;
  }
}

// ---- TIEExecutor ---------------------------------------------------------------------------

TIEExecutor::TIEExecutor(bool execInThread) : fExecInThread(execInThread) {}

TIEExecutor::~TIEExecutor() = default;

void TIEExecutor::Run() {
  try {
    Execute();
  } catch (...) {
    fError = std::current_exception();
  }
}

// ---- TIEThreadPool -------------------------------------------------------------------------

TIEThreadPool::~TIEThreadPool() {
  try {
    Join();
  } catch (...) {
    // Nobody asked for the outcome; the jobs are freed all the same.
  }
}

void TIEThreadPool::Add(std::unique_ptr<TIEExecutor> job) {
  if (!job) throw EIEException("Cannot add an empty job to the thread pool");
  TIEExecutor* added = job.get();
  fThreads.push_back(std::move(job));
  if (added->fExecInThread) {
    if (TIEExecutorThread* worker = Workers().Acquire()) {
      added->fThread = worker;
      {
        std::lock_guard<std::mutex> hold(fLock);
        ++fRunning;
      }
      worker->Assign(added, this);
      return;
    }
    // No thread to be had: the work is still done, on this thread.
  }
  added->Run();
}

void TIEThreadPool::JobDone() {
  std::lock_guard<std::mutex> hold(fLock);
  // Notified under the lock: the pool may be destroyed as soon as its owner sees the count drop.
  if (--fRunning == 0) fDone.notify_all();
}

void TIEThreadPool::WaitAll() {
  std::unique_lock<std::mutex> hold(fLock);
  fDone.wait(hold, [this] { return fRunning == 0; });
}

std::exception_ptr TIEThreadPool::TakeFirstError() {
  std::exception_ptr first;
  for (auto& job : fThreads) {
    if (job->fError && !first) first = job->fError;
    job->fError = nullptr; // each failure is reported once
  }
  return first;
}

void TIEThreadPool::WaitFor() {
  WaitAll();
  if (std::exception_ptr error = TakeFirstError()) std::rethrow_exception(error);
}

void TIEThreadPool::Join() {
  WaitAll();
  std::exception_ptr error = TakeFirstError();
  fThreads.clear();
  if (error) std::rethrow_exception(error);
}

TIEExecutor* TIEThreadPool::Threads(int32_t index) const {
  if (index < 0 || index >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, index);
  return fThreads[static_cast<std::size_t>(index)].get();
}

// ---- Job count and cores -------------------------------------------------------------------

int32_t ProcessingThreadCount(int32_t width, int32_t height) {
  TIEGlobalSettings* settings = GetGlobalSettings();
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels < settings->ImageProcThreadsMinSize()) return 1;
  const int32_t count = std::min(settings->ImageProcMaxThreads(), IEGetProcessorCoreCount());
  return std::max(count, 1); // a zero or negative setting must not leave the work undone
}

namespace {

// The first integer in a small sysfs file; false when it cannot be read.
bool ReadSmallInt(const std::filesystem::path& file, int64_t& value) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char buf[32] = {};
  in.read(buf, sizeof(buf) - 1);
  const char* end = buf + in.gcount();
  const char* p = buf;
  while (p < end && (*p == ' ' || *p == '\t'))
    ++p;
  auto [ptr, ec] = std::from_chars(p, end, value);
  return ec == std::errc() && ptr != p;
}

bool IsCpuFolderName(const std::string& name) {
  if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The processors this process may run on (its affinity mask), as cpu numbers; empty when the mask
// cannot be read.
std::set<int32_t> AllowedCpus() {
  std::set<int32_t> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int32_t i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.insert(i);
  return cpus;
}

// The cgroup v2 folder of this process ("0::/path" in /proc/self/cgroup), or empty.
std::string OwnCgroup() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  return std::string();
}

} // namespace

int32_t IECountPhysicalCores(const std::string& cpuDir) { return IECountPhysicalCores(cpuDir, {}); }

int32_t IECountPhysicalCores(const std::string& cpuDir, const std::set<int32_t>& Allowed) {
  namespace fs = std::filesystem;
  std::set<std::pair<int64_t, int64_t>> cores;
  std::error_code ec;
  fs::directory_iterator it(fs::path(cpuDir), ec);
  if (ec) return 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!IsCpuFolderName(name)) continue;
    int64_t number = -1;
    std::from_chars(name.data() + 3, name.data() + name.size(), number);
    if (!Allowed.empty() && !Allowed.count(int32_t(number))) continue;
    int64_t package = 0, core = 0;
    const fs::path topology = entry.path() / "topology";
    if (ReadSmallInt(topology / "physical_package_id", package) && ReadSmallInt(topology / "core_id", core))
      cores.emplace(package, core);
  }
  return static_cast<int32_t>(std::min<std::size_t>(cores.size(), 1u << 20));
}

int32_t IECgroupCpuLimit(const std::string& CgroupRoot, const std::string& Cgroup) {
  // A limit anywhere on the way down from the root holds for everything below it.
  int32_t limit = 0;
  std::string path = Cgroup;
  while (true) {
    std::ifstream in(std::filesystem::path(CgroupRoot + path) / "cpu.max");
    std::string quota;
    int64_t period = 0;
    if (in >> quota >> period && quota != "max" && period > 0) {
      int64_t q = 0;
      auto [ptr, ec] = std::from_chars(quota.data(), quota.data() + quota.size(), q);
      if (ec == std::errc() && ptr == quota.data() + quota.size() && q > 0) {
        // A part of a processor still needs a worker.
        const int64_t cpus = std::min<int64_t>((q + period - 1) / period, 1 << 20);
        limit = limit == 0 ? int32_t(cpus) : std::min(limit, int32_t(cpus));
      }
    }
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return limit;
}

int32_t IEMeasureUsableCores() {
  const std::set<int32_t> allowed = AllowedCpus();
  // Physical cores among the processors we may use; without topology, the processors themselves.
  int32_t n = IECountPhysicalCores("/sys/devices/system/cpu", allowed);
  if (n <= 0) n = allowed.empty() ? int32_t(std::min<unsigned>(std::thread::hardware_concurrency(), 1u << 20))
                                  : int32_t(allowed.size());
  if (const int32_t quota = IECgroupCpuLimit("/sys/fs/cgroup", OwnCgroup()); quota > 0) n = std::min(n, quota);
  return n > 0 ? n : 1;
}

int32_t IEGetProcessorCoreCount() {
  const int32_t forced = GetGlobalSettings()->DefaultCoresCount();
  if (forced != -1) return forced;
  // Measured once; the setting is left as it is, so workers only ever read it.
  static std::once_flag once;
  static int32_t measured = 1;
  std::call_once(once, [] { measured = IEMeasureUsableCores(); });
  return measured;
}
