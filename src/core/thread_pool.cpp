#include "core/thread_pool.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/rtl/errors.h"
#include "core/settings.h"

int32_t IEParkedWorkerCount() {
  return IEParkedWorkers(iewcProcessing);
}

// ---- TIEExecutor ---------------------------------------------------------------------------

TIEExecutor::TIEExecutor(bool execInThread, TIEWorkClass Class) : fExecInThread(execInThread), fClass(Class) {}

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
    // As many processing workers at once as the settings give cores (DefaultCoresCount forces it).
    if (added->fClass == iewcProcessing) {
      const int32_t cores = std::max(1, IEGetProcessorCoreCount());
      if (IEWorkerLimit(iewcProcessing) != cores) IESetWorkerLimit(iewcProcessing, cores);
    }
    {
      TIELock hold(fLock);
      ++fRunning;
    }
    std::function<void()> run = [added] {
      added->fThread = IECurrentWorker();
      added->Run();
    };
    // The worker is parked again before the pool hears of the end, so a caller that adds its
    // next jobs right after Join finds it waiting.
    std::function<void()> done = [this] { JobDone(); };
    if (IERunOnWorker(added->fClass, std::move(run), std::move(done), &added->fTicket)) return;
    // No thread to be had: the work is still done, on this thread.
    TIELock hold(fLock);
    --fRunning;
  }
  added->Run();
}

void TIEThreadPool::JobDone() {
  TIELock hold(fLock);
  // Notified under the lock: the pool may be destroyed as soon as its owner sees the count drop.
  if (--fRunning == 0) fDone.NotifyAll();
}

void TIEThreadPool::WaitAll() {
  // The jobs no worker has taken yet run here, in the order added: a worker that joins its own
  // nested pool must not wait for workers that may all be waiting like it.
  for (auto& job : fThreads) {
    IERunQueuedHere(job->fTicket);
    job->fTicket = nullptr;
  }
  TIELock hold(fLock);
  while (fRunning != 0)
    fDone.Wait(fLock);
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
