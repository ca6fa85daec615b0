#pragma once
// Starting other programs: the one place the library starts a process (the scanner's helper, the
// tools whose output it captures), and the one way it waits for one with a deadline.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Runs argv[0] (searched in PATH) with argv, in folder (the current one when empty), with standard
// input from /dev/null and standard output and error captured together (at most 64 MiB kept). The
// program runs in a process group of its own with default signal handling; when it has not ended
// within TimeoutMs (> 0) the group is killed. Empty when it cannot be started.
std::string IERunProgramCaptured(const std::vector<std::string>& argv, const std::string& folder, int32_t TimeoutMs);

// How IESpawnProgram connects the program it starts.
struct TIESpawnOptions {
  int StdinFd = -1;         // its standard input; /dev/null when -1
  int OutputFd = -1;        // its standard output and error; this process's when -1
  bool ErrorToNull = false; // its standard error to /dev/null instead (warnings kept out of output)
  std::string Folder;       // where it starts; the current folder when empty
  bool OwnGroup = false;    // in a process group of its own (IEWaitOrKill then kills the group)
};

// Starts argv[0] (searched in PATH unless it names a path) with argv and default signal handling,
// no signal blocked, whatever this process has set. The process id, or -1 with the reason (an errno
// value) in Error.
pid_t IESpawnProgram(const std::vector<std::string>& argv, const TIESpawnOptions& Options, int& Error);

// Gives Pid up to TimeoutMs (0: none) to end, kills it (and its process group when Group) when it
// has not, and reaps it. Its wait status.
int IEWaitOrKill(pid_t Pid, int32_t TimeoutMs, bool Group);

// A helper program of ours (the scanner's, the HD Photo decoder): the one named Name beside the
// running program, else BuildTreePath (where the build tree makes it; may be null). Empty when
// neither is there and executable.
std::string IEHelperProgramPath(const std::string& Name, const char* BuildTreePath);
