#pragma once
// Runs one test of the running test executable again, in a process of its own that finds none of
// the back ends' modules (pixmora-pdf.so, pixmora-heif.so, ...): the executable is linked (or, on
// another file system, copied) into a folder outside the build tree, where the module lookup (the
// executable's folder, then the build tree's module folder for executables inside the tree) finds
// nothing. The test run so tells it is that run by InRunWithoutModules, prints what it found, and
// the calling test checks the output.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace pixtest {

inline bool InRunWithoutModules() {
  return std::getenv("PIXMORA_WITHOUT_MODULES") != nullptr;
}

// The test named Test ("Suite.Name") run without the modules; Result.Out holds what it printed.
inline TToolResult RunWithoutModules(const std::string& Test) {
  namespace fs = std::filesystem;
  TTempDir dir("pixmora-no-modules");
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path copy = fs::path(dir.Path()) / self.filename();
  if (!ec) {
    fs::create_hard_link(self, copy, ec);
    if (ec) fs::copy_file(self, copy, ec);
  }
  if (ec) {
    TToolResult r;
    r.Program = copy.string();
    r.Error = "the test executable cannot be put outside the build tree: " + ec.message();
    return r;
  }
  return RunTool({"env", "PIXMORA_WITHOUT_MODULES=1", copy.string(), "--gtest_filter=" + Test});
}

} // namespace pixtest
