#include "platform/rtl/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

extern char** environ;

namespace {
constexpr size_t kMaxCapturedOutput = size_t(64) << 20;

// RAII holders so every early return releases what it made.
struct FileActions {
  posix_spawn_file_actions_t fa;
  bool ok;
  FileActions() { ok = posix_spawn_file_actions_init(&fa) == 0; }
  ~FileActions() {
    if (ok) posix_spawn_file_actions_destroy(&fa);
  }
};
struct SpawnAttr {
  posix_spawnattr_t attr;
  bool ok;
  SpawnAttr() { ok = posix_spawnattr_init(&attr) == 0; }
  ~SpawnAttr() {
    if (ok) posix_spawnattr_destroy(&attr);
  }
};

bool SetUpChild(FileActions& fa, SpawnAttr& sa, int writeFd, const std::string& folder) {
  if (!fa.ok || !sa.ok) return false;
  if (posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0) != 0) return false;
  if (posix_spawn_file_actions_adddup2(&fa.fa, writeFd, 1) != 0) return false;
  if (posix_spawn_file_actions_adddup2(&fa.fa, writeFd, 2) != 0) return false;
  if (!folder.empty() && posix_spawn_file_actions_addchdir_np(&fa.fa, folder.c_str()) != 0) return false;
  // Own process group, so a time-out can end the program together with what it started;
  // default signal handling and no blocked signals, whatever this process has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (posix_spawnattr_setflags(&sa.attr,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
    return false;
  if (posix_spawnattr_setpgroup(&sa.attr, 0) != 0) return false;
  if (posix_spawnattr_setsigmask(&sa.attr, &none) != 0) return false;
  if (posix_spawnattr_setsigdefault(&sa.attr, &all) != 0) return false;
  return true;
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max()));
}

// Reads the pipe until end of file or the deadline; returns false on time-out.
bool DrainPipe(int fd, Clock::time_point deadline, std::string& out) {
  char chunk[4096];
  for (;;) {
    const int wait = RemainingMs(deadline);
    if (wait == 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int r = poll(&pfd, 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return true; // the pipe is unusable: treat as the end of the output
    }
    if (r == 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;
    }
    if (n == 0) return true;
    if (out.size() < kMaxCapturedOutput)
      out.append(chunk, std::min(static_cast<size_t>(n), kMaxCapturedOutput - out.size()));
  }
}

// Waits for the child to end before the deadline; returns false on time-out.
bool WaitForExit(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (RemainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void KillAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}
} // namespace

std::string IERunProgramCaptured(const std::vector<std::string>& argv, const std::string& folder, int32_t TimeoutMs) {
  if (argv.empty() || argv[0].empty()) return {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = -1;
  int rc = -1;
  {
    FileActions fa;
    SpawnAttr sa;
    if (SetUpChild(fa, sa, fds[1], folder)) {
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      rc = posix_spawnp(&pid, argv[0].c_str(), &fa.fa, &sa.attr, args.data(), environ);
    }
  }
  close(fds[1]); // the child holds the only write end now, so its exit ends our reads
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  std::string out;
  const bool finished = DrainPipe(fds[0], deadline, out) && WaitForExit(pid, deadline);
  if (!finished) KillAndReap(pid);
  close(fds[0]);
  return out;
}

