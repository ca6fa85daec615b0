#include "core/thread_pool.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/rtl/errors.h"
#include "core/settings.h"

// ---- TIEExecutorThread ---------------------------------------------------------------------

TIEExecutorThread::~TIEExecutorThread() {
  Terminate();
  WaitFor();
}

void TIEExecutorThread::Execute() {
  if (fExecFunc) fExecFunc();
}

// ---- TIEExecutor ---------------------------------------------------------------------------

TIEExecutor::TIEExecutor(bool execInThread) {
  if (execInThread) fThread = std::make_unique<TIEExecutorThread>([this] { Run(); });
}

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
  TIEExecutorThread* thread = added->fThread.get();
  if (thread && !thread->Started()) {
    try {
      thread->Start();
      return;
    } catch (const EIEException&) {
      // No thread to be had: the work is still done, on this thread.
    }
  }
  if (!thread || !thread->Started()) added->Run();
}

void TIEThreadPool::WaitAll() {
  for (auto& job : fThreads)
    if (job->fThread) job->fThread->WaitFor();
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

int32_t MeasureCores() {
  int32_t n = IECountPhysicalCores("/sys/devices/system/cpu");
  if (n <= 0) n = static_cast<int32_t>(std::min<unsigned>(std::thread::hardware_concurrency(), 1u << 20));
  return n > 0 ? n : 1;
}

} // namespace

int32_t IECountPhysicalCores(const std::string& cpuDir) {
  namespace fs = std::filesystem;
  std::set<std::pair<int64_t, int64_t>> cores;
  std::error_code ec;
  fs::directory_iterator it(fs::path(cpuDir), ec);
  if (ec) return 0;
  for (const auto& entry : it) {
    if (!IsCpuFolderName(entry.path().filename().string())) continue;
    int64_t package = 0, core = 0;
    const fs::path topology = entry.path() / "topology";
    if (ReadSmallInt(topology / "physical_package_id", package) && ReadSmallInt(topology / "core_id", core))
      cores.emplace(package, core);
  }
  return static_cast<int32_t>(std::min<std::size_t>(cores.size(), 1u << 20));
}

int32_t IEGetProcessorCoreCount() {
  const int32_t forced = GetGlobalSettings()->DefaultCoresCount();
  if (forced != -1) return forced;
  // Measured once; the setting is left as it is, so workers only ever read it.
  static std::once_flag once;
  static int32_t measured = 1;
  std::call_once(once, [] { measured = MeasureCores(); });
  return measured;
}
