#pragma once
// A program that runs beside a test (a loopback server): started with an argument list, it is
// ready once a line of its standard output or standard error holds the given text; it is killed
// and reaped when the object goes. Header-only like tool_runner.h, whose start-up it shares.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace pixtest {

class TBackgroundProcess {
public:
  // Starts Args and waits (up to TimeoutMs) for a line containing Ready. Started() tells whether
  // it came; ReadyLine() is that line, Error() why it did not come.
  TBackgroundProcess(const std::vector<std::string>& Args, const std::string& Ready, int TimeoutMs = 15000) {
    detail::TFd outWrite;
    if (!detail::MakePipe(fOut, outWrite)) {
      fError = "cannot make a pipe";
      return;
    }
    TSpawnOptions streams;
    streams.Out = streams.Err = TChildStream::Of(outWrite.Get());
    const int rc = SpawnProgram(Args, streams, fPid);
    outWrite.Close();
    if (rc != 0) {
      fError = "cannot start " + (Args.empty() ? std::string("nothing") : Args[0]);
      fPid = -1;
      return;
    }
    WaitForLine(Ready, TimeoutMs);
  }
  ~TBackgroundProcess() {
    if (fPid <= 0) return;
    ::kill(fPid, SIGKILL);
    int status = 0;
    while (::waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  TBackgroundProcess(const TBackgroundProcess&) = delete;
  TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;

  bool Started() const { return !fReadyLine.empty(); }
  const std::string& ReadyLine() const { return fReadyLine; }
  const std::string& Error() const { return fError; }
  // The number after the last ':' or ' ' of the ready line ("PORT 8000", "ACCEPT [::]:8000").
  int Port() const {
    const size_t at = fReadyLine.find_last_of(": ");
    return at == std::string::npos ? 0 : std::atoi(fReadyLine.c_str() + at + 1);
  }

private:
  void WaitForLine(const std::string& Ready, int TimeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    std::string seen;
    char buf[4096];
    for (;;) {
      for (size_t nl; (nl = seen.find('\n')) != std::string::npos; seen.erase(0, nl + 1)) {
        const std::string line = seen.substr(0, nl);
        if (line.find(Ready) != std::string::npos) {
          fReadyLine = line;
          return;
        }
        fError += line + "\n";
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fOut.Get(), POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
      const ssize_t r = ::read(fOut.Get(), buf, sizeof buf);
      if (r <= 0) break;
      seen.append(buf, size_t(r));
    }
    fError = "no line with \"" + Ready + "\" came; output: " + fError + seen;
  }

  pid_t fPid = -1;
  detail::TFd fOut;
  std::string fReadyLine;
  std::string fError;
};

} // namespace pixtest
