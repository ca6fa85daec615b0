#pragma once
// Running another program and capturing what it prints: the one place the library starts a
// process.
#include <cstdint>
#include <string>
#include <vector>

// Runs argv[0] (searched in PATH) with argv, in folder (the current one when empty), with standard
// input from /dev/null and standard output and error captured together (at most 64 MiB kept). The
// program runs in a process group of its own with default signal handling; when it has not ended
// within TimeoutMs (> 0) the group is killed. Empty when it cannot be started.
std::string IERunProgramCaptured(const std::vector<std::string>& argv, const std::string& folder, int32_t TimeoutMs);
