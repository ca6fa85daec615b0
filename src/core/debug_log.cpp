/*
 * Keeps one log for the whole process, with a single mutex held through each call. Setting a name
 * creates the file at once; each write then closes the held handle and reopens the file by name
 * for appending, so a log removed in between is created again.
 */
#include "core/debug_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/rtl/errors.h"

namespace {

// The debug log file. Printing and rendering may log from several threads: one lock covers the
// name, the file and each line.
struct DebugLog {
  std::mutex lock;
  std::string name;
  std::FILE* file = nullptr;
  ~DebugLog() {
    if (file) std::fclose(file);
  }
};
DebugLog& debugLog() {
  // Built on first use; its destructor closes the last handle at exit.
  static DebugLog log;
  return log;
}

std::FILE* openLog(const std::string& name, const char* mode) {
  return std::fopen(std::filesystem::u8path(name).c_str(), mode);
}

} // namespace

void IESetDebugLogFile(const std::string& FileName) {
  DebugLog& log = debugLog();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.file) {
    std::fclose(log.file);
    // Without this, the early return for an empty name would leave a closed handle to be closed
    // again.
    log.file = nullptr;
  }
  log.name = FileName;
  if (FileName.empty()) return;
  log.file = openLog(FileName, "w");
  if (!log.file) throw EIEException("Cannot create log file: " + FileName);
}

std::string IEDebugLogFile() {
  DebugLog& log = debugLog();
  std::lock_guard<std::mutex> hold(log.lock);
  return log.name;
}

void DebugLogWrite(const std::string& Msg) {
  DebugLog& log = debugLog();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.name.empty()) return;
  if (log.file) std::fclose(log.file);
  log.file = openLog(log.name, "a");
  if (!log.file) throw EIEException("Cannot open log file: " + log.name);
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &tmv);
  // The flush brings buffered write errors out here, where they can be raised.
  if (std::fprintf(log.file, "%s : %s\n", stamp, Msg.c_str()) < 0 || std::fflush(log.file) != 0)
    throw EIEException("Cannot write log file: " + log.name);
}
