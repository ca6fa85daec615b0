#pragma once
// Starting another program from a test or a benchmark: its arguments as a list (never through a
// shell), each standard stream from /dev/null, a descriptor of ours or a file. Header-only, with
// nothing of the library, so the tests and the benchmarks share it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <cerrno>

#include <string>
#include <vector>

extern char** environ;

namespace pixtest {

// Where one standard stream of the child goes.
struct TChildStream {
  int Fd = -1;      // >= 0: this descriptor of ours
  std::string File; // else, when not empty: this file (written ones created and truncated)

  static TChildStream Null() { return {}; }
  static TChildStream Of(int Fd) { return {Fd, {}}; }
  static TChildStream ToFile(std::string Name) { return {-1, std::move(Name)}; }
};

struct TSpawnOptions {
  TChildStream In, Out, Err;    // /dev/null unless said otherwise
  std::vector<std::string> Env; // "NAME=value" entries added after this process's environment
};

// Starts Args[0] (searched in PATH) with Args. The child starts with no signal blocked and SIGPIPE
// at its default, whatever the calling thread has. Returns 0 and the child in Pid, or the error
// number.
inline int SpawnProgram(const std::vector<std::string>& Args, const TSpawnOptions& O, pid_t& Pid) {
  Pid = -1;
  if (Args.empty()) return EINVAL;
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return ENOMEM;
  auto route = [&fa](int Target, const TChildStream& S) {
    if (S.Fd >= 0) return posix_spawn_file_actions_adddup2(&fa, S.Fd, Target);
    const int flags = Target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    return posix_spawn_file_actions_addopen(&fa, Target, S.File.empty() ? "/dev/null" : S.File.c_str(), flags, 0644);
  };
  int rc = route(0, O.In);
  if (rc == 0) rc = route(1, O.Out);
  if (rc == 0) rc = route(2, O.Err);
  posix_spawnattr_t attr;
  if (rc == 0) rc = posix_spawnattr_init(&attr);
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return rc;
  }
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : Args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    envp.push_back(*e);
  for (const std::string& e : O.Env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  rc = posix_spawnp(&Pid, argv[0], &fa, &attr, argv.data(), envp.data());
  if (rc != 0) Pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return rc;
}

} // namespace pixtest
