#pragma once
// Running the independent tools the tests compare against (ImageMagick, netpbm, exiftool, ...).
// A program gets its arguments as a list, never through a shell; its standard output and standard
// error are captured, standard input is fed from a string (or is /dev/null). Header-only: every
// test folder builds its own executable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/spawn.h"

namespace pixtest {

// What a run of a tool gave.
struct TToolResult {
  std::string Program;   // Args[0]
  bool Started = false;  // false: the program could not be started; Error says why
  bool TimedOut = false; // killed after TToolOptions::TimeoutMs
  int Exit = -1;         // exit status; -1 when it did not end normally (signal, timeout, not started)
  std::string Out;       // standard output, raw bytes
  std::string Err;       // standard error, raw bytes
  std::string Error;     // why it could not be started or did not finish

  // Started and exited with status 0.
  bool Ok() const { return Started && !TimedOut && Exit == 0; }
  // One line for a failed check: the program, what went wrong and the start of its standard error.
  std::string Describe() const {
    std::string s = Program + ": ";
    if (!Error.empty())
      s += Error;
    else
      s += "exit status " + std::to_string(Exit);
    if (!Err.empty()) s += "; stderr: " + Err.substr(0, 500);
    return s;
  }
};

struct TToolOptions {
  std::string Input; // written to standard input; empty: standard input is /dev/null
  int TimeoutMs = 0; // > 0: the program is killed when it has not finished by then
};

// Where a program is found: Name itself when it contains '/', else the first executable of that
// name in PATH. Empty when there is none.
inline std::string FindTool(const std::string& Name) {
  if (Name.empty()) return {};
  if (Name.find('/') != std::string::npos) return access(Name.c_str(), X_OK) == 0 ? Name : std::string();
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + Name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

inline bool HaveTool(const std::string& Name) {
  return !FindTool(Name).empty();
}

// The Python that runs the reference scripts and oracles: the one the build found in PATH with the
// modules they import (a python3 earlier in PATH, a version manager's shim, may lack them), else
// python3 from PATH.
inline std::string ReferencePython() {
#ifdef PIXMORA_REFERENCE_PYTHON
  return PIXMORA_REFERENCE_PYTHON;
#else
  return "python3";
#endif
}

// For ASSERT_TRUE / EXPECT_TRUE: a missing tool fails the check with the package that brings it.
inline ::testing::AssertionResult ToolAvailable(const std::string& Name, const std::string& Package) {
  if (HaveTool(Name)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << Name << " is needed by this test and is not installed (Debian package " << Package
         << "; scripts/setup.sh installs it)";
}

// For ASSERT_TRUE / EXPECT_TRUE: the run started and exited with status 0; a failure says what
// went wrong.
inline ::testing::AssertionResult Succeeded(const TToolResult& R) {
  if (R.Ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << R.Describe();
}

namespace detail {

// A file descriptor closed when it goes out of scope.
class TFd {
public:
  TFd() = default;
  explicit TFd(int Fd) : fFd(Fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fFd; }
  void Reset(int Fd = -1) {
    if (fFd >= 0) ::close(fFd);
    fFd = Fd;
  }
  void Close() { Reset(); }

private:
  int fFd = -1;
};

// A pipe whose ends are not inherited by programs started meanwhile from other threads.
inline bool MakePipe(TFd& ReadEnd, TFd& WriteEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ReadEnd.Reset(fds[0]);
  WriteEnd.Reset(fds[1]);
  return true;
}

// SIGPIPE blocked in this thread while a child's standard input is written (a child that exits
// early must not kill the test); a SIGPIPE raised meanwhile is taken off before the mask returns.
class TSigPipeBlock {
public:
  TSigPipeBlock() {
    sigemptyset(&fPipe);
    sigaddset(&fPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    fWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &fPipe, &fOld);
  }
  ~TSigPipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!fWasPending && sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      sigtimedwait(&fPipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &fOld, nullptr);
  }
  TSigPipeBlock(const TSigPipeBlock&) = delete;
  TSigPipeBlock& operator=(const TSigPipeBlock&) = delete;

private:
  sigset_t fPipe, fOld;
  bool fWasPending = false;
};

// Feeds Input and drains both outputs together, so that a child blocked on a full pipe can never
// wait for us while we wait for it. False when the deadline passed first.
inline bool Exchange(TFd& In, TFd& Out, TFd& Err, const std::string& Input, TToolResult& R, int TimeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  TSigPipeBlock noSigPipe;
  size_t written = 0;
  if (In.Get() >= 0) {
    ::fcntl(In.Get(), F_SETFL, ::fcntl(In.Get(), F_GETFL) | O_NONBLOCK);
    if (Input.empty()) In.Close();
  }
  char buf[65536];
  while (Out.Get() >= 0 || Err.Get() >= 0 || In.Get() >= 0) {
    pollfd fds[3];
    TFd* owners[3];
    std::string* sinks[3];
    nfds_t n = 0;
    if (In.Get() >= 0) fds[n] = {In.Get(), POLLOUT, 0}, owners[n] = &In, sinks[n++] = nullptr;
    if (Out.Get() >= 0) fds[n] = {Out.Get(), POLLIN, 0}, owners[n] = &Out, sinks[n++] = &R.Out;
    if (Err.Get() >= 0) fds[n] = {Err.Get(), POLLIN, 0}, owners[n] = &Err, sinks[n++] = &R.Err;
    int wait = -1;
    if (TimeoutMs > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = int(left);
    }
    const int ready = ::poll(fds, n, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (!sinks[i]) {
        const ssize_t w = ::write(fds[i].fd, Input.data() + written, Input.size() - written);
        if (w > 0) written += size_t(w);
        // Done, or the child closed its input (EPIPE): either way nothing more goes in.
        if (written == Input.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) owners[i]->Close();
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0)
        sinks[i]->append(buf, size_t(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR))
        owners[i]->Close();
    }
  }
  return true;
}

// Reaps the child: its exit status, or -1 with the reason in Why.
inline int WaitFor(pid_t Pid, std::string& Why) {
  int status = 0;
  while (::waitpid(Pid, &status, 0) < 0)
    if (errno != EINTR) {
      Why = std::string("cannot wait for it: ") + std::strerror(errno);
      return -1;
    }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) Why = "killed by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

} // namespace detail

// Runs Args[0] (looked up in PATH when it has no '/') with Args[1..] and waits for it.
inline TToolResult RunTool(const std::vector<std::string>& Args, const TToolOptions& Options = {}) {
  TToolResult r;
  if (Args.empty() || Args[0].empty()) {
    r.Error = "no program given";
    return r;
  }
  r.Program = Args[0];
  detail::TFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  const bool feed = !Options.Input.empty();
  if ((feed && !detail::MakePipe(inRead, inWrite)) || !detail::MakePipe(outRead, outWrite) ||
      !detail::MakePipe(errRead, errWrite)) {
    r.Error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return r;
  }
  pid_t pid = 0;
  TSpawnOptions streams;
  streams.In = TChildStream::Of(feed ? inRead.Get() : -1); // -1: /dev/null
  streams.Out = TChildStream::Of(outWrite.Get());
  streams.Err = TChildStream::Of(errWrite.Get());
  const int rc = SpawnProgram(Args, streams, pid);
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  if (rc != 0) {
    r.Error = "cannot start it (" + std::string(std::strerror(rc)) + "): is it installed?";
    return r;
  }
  r.Started = true;
  if (!detail::Exchange(inWrite, outRead, errRead, Options.Input, r, Options.TimeoutMs)) {
    ::kill(pid, SIGKILL);
    r.TimedOut = true;
    r.Error = "did not finish within " + std::to_string(Options.TimeoutMs) + " ms";
  }
  inWrite.Close();
  outRead.Close();
  errRead.Close();
  std::string why;
  r.Exit = detail::WaitFor(pid, why);
  if (r.TimedOut)
    r.Exit = -1;
  else
    r.Error = why;
  return r;
}

// exiftool's tags of File, "group:name" to value, listed with Options (a -G group option among
// them, so that each line reads "[group] name: value").
inline std::map<std::string, std::string> ExiftoolTags(const std::string& File, const std::vector<std::string>& Options) {
  std::vector<std::string> args = {"exiftool"};
  args.insert(args.end(), Options.begin(), Options.end());
  args.push_back(File);
  const TToolResult r = RunTool(args);
  EXPECT_TRUE(r.Ok()) << r.Describe();
  std::map<std::string, std::string> tags;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.find("] "), colon = line.find(": ", close);
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string name = line.substr(close + 2, colon - close - 2);
    name.erase(0, name.find_first_not_of(' '));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    tags[line.substr(1, close - 1) + ":" + name] = line.substr(colon + 2);
  }
  return tags;
}

} // namespace pixtest
