/*
 * Starts programs with posix_spawn, waits for them under a time limit and collects what they
 * print. IERunProgramCaptured ties the parts together: it makes a pipe, starts the program in a
 * process group of its own, drains the pipe and then waits or kills, all against one deadline. A
 * program started through IESpawnProgram has to be reaped by the caller, as IEWaitOrKill does, or
 * it stays behind as a zombie. A separate lookup finds helper programs next to the running
 * executable.
 */
#include "platform/rtl/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <limits>
#include <thread>

extern char** environ;

namespace {
// 64 MiB. Output past this is still read but thrown away, so the program does not block on a full
// pipe.
constexpr size_t kMaxCapturedOutput = size_t(64) << 20;

// RAII holders so every early return releases what it made.
struct FileActions {
  posix_spawn_file_actions_t fa;
  bool ok;
  // Remembers whether init succeeded, because only an initialised object may be destroyed.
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

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, so a last fraction counts as expired. Capped at the int range
// that poll takes.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max()));
}

// Reads the pipe until end of file or the deadline; returns false on time-out.
bool DrainPipe(int fd, Clock::time_point deadline, std::string& out) {
  char chunk[4096];
  for (;;) {
    // Recomputed on every turn, so interrupted calls or a steady trickle of output cannot stretch
    // the deadline.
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
    // End of file comes only once every write end of the pipe is closed.
    if (n == 0) return true;
    if (out.size() < kMaxCapturedOutput)
      out.append(chunk, std::min(static_cast<size_t>(n), kMaxCapturedOutput - out.size()));
  }
}

} // namespace

pid_t IESpawnProgram(const std::vector<std::string>& argv, const TIESpawnOptions& Options, int& Error) {
  // Stands for the early returns below and is cleared once the real steps begin.
  Error = EINVAL;
  if (argv.empty() || argv[0].empty()) return -1;
  FileActions fa;
  SpawnAttr sa;
  if (!fa.ok || !sa.ok) return -1;
  Error = 0;
  // Keeps the first error. Later steps still run, but the check before the spawn then gives up.
  auto step = [&Error](int rc) {
    if (Error == 0) Error = rc;
  };
  if (Options.StdinFd >= 0) step(posix_spawn_file_actions_adddup2(&fa.fa, Options.StdinFd, 0));
  else step(posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0));
  if (Options.OutputFd >= 0) {
    // The copy made by dup2 does not carry close-on-exec, so a pipe opened with O_CLOEXEC still
    // reaches the program as its output.
    step(posix_spawn_file_actions_adddup2(&fa.fa, Options.OutputFd, 1));
    if (!Options.ErrorToNull) step(posix_spawn_file_actions_adddup2(&fa.fa, Options.OutputFd, 2));
  }
  if (Options.ErrorToNull) step(posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0));
  if (!Options.Folder.empty()) step(posix_spawn_file_actions_addchdir_np(&fa.fa, Options.Folder.c_str()));
  // Default signal handling and no blocked signals, whatever this process has set; a group of its
  // own, when asked, so that a kill ends the program together with what it started.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The attributes set below take effect only when their flags are given here.
  step(posix_spawnattr_setflags(&sa.attr, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                               (Options.OwnGroup ? POSIX_SPAWN_SETPGROUP : 0))));
  // Group 0 means a new group whose id is the child's pid, which lets IEWaitOrKill address it as
  // -Pid.
  if (Options.OwnGroup) step(posix_spawnattr_setpgroup(&sa.attr, 0));
  step(posix_spawnattr_setsigmask(&sa.attr, &none));
  step(posix_spawnattr_setsigdefault(&sa.attr, &all));
  if (Error != 0) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  // The array borrows the strings of `argv` and must end with a null pointer.
  args.push_back(nullptr);
  pid_t pid = -1;
  Error = posix_spawnp(&pid, argv[0].c_str(), &fa.fa, &sa.attr, args.data(), environ);
  return Error == 0 ? pid : -1;
}

int IEWaitOrKill(pid_t Pid, int32_t TimeoutMs, bool Group) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int32_t>(TimeoutMs, 0));
  int status = 0;
  for (;;) {
    // Tried before looking at the clock, so a program that has already ended gives its status even
    // with a time of 0.
    const pid_t r = waitpid(Pid, &status, WNOHANG);
    if (r == Pid || (r < 0 && errno != EINTR)) return status;
    if (RemainingMs(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Only right for a program started with OwnGroup. The child is not reaped yet, so its pid cannot
  // have been reused.
  if (Group) kill(-Pid, SIGKILL);
  kill(Pid, SIGKILL);
  while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string IERunProgramCaptured(const std::vector<std::string>& argv, const std::string& folder, int32_t TimeoutMs) {
  if (argv.empty() || argv[0].empty()) return {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);

  int fds[2];
  // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a write end
  // held there would delay end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  TIESpawnOptions options;
  options.OutputFd = fds[1];
  options.Folder = folder;
  options.OwnGroup = true;
  int error = 0;
  const pid_t pid = IESpawnProgram(argv, options, error);
  close(fds[1]); // the child holds the only write end now, so its exit ends our reads
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  std::string out;
  // Output cut off by the deadline leaves the program no more time.
  const bool drained = DrainPipe(fds[0], deadline, out);
  IEWaitOrKill(pid, drained ? RemainingMs(deadline) : 0, true);
  close(fds[0]);
  return out;
}

std::string IEHelperProgramPath(const std::string& Name, const char* BuildTreePath) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    // readlink adds no terminating zero, so the returned length bounds the text.
    std::string path(self, size_t(n));
    // Keeps the folder with its slash: "/opt/bin/app" and the name "tool" give "/opt/bin/tool".
    path = path.substr(0, path.rfind('/') + 1) + Name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  if (BuildTreePath && access(BuildTreePath, X_OK) == 0) return BuildTreePath;
  return std::string();
}
