#pragma once
// SANE's "test" backend as the only scanner: a configuration folder (SANE_CONFIG_DIR) whose
// dll.conf names only "test", so tests see test:0 and test:1 whatever the machine has. SANE
// reads the folder's name once a process, so there is one folder for the process, made on first
// use; each scope writes the backends it wants into its dll.conf.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_files.h"

// Where Debian installs SANE's backends.
#ifndef SANE_TEST_BACKEND_PATH
#define SANE_TEST_BACKEND_PATH "/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1"
#endif

namespace pixtest {

class TSaneTestBackend {
public:
  // Backends "" gives a configuration without any scanner.
  explicit TSaneTestBackend(const std::string& Backends = "test") {
    setenv("SANE_CONFIG_DIR", Folder().Path().c_str(), 1);
    std::ofstream(Folder().Path() + "/dll.conf") << Backends << "\n";
  }
  ~TSaneTestBackend() { std::ofstream(Folder().Path() + "/dll.conf") << "test\n"; }
  TSaneTestBackend(const TSaneTestBackend&) = delete;
  TSaneTestBackend& operator=(const TSaneTestBackend&) = delete;
  const std::string& Dir() const { return Folder().Path(); }

private:
  static TTempDir& Folder() {
    static TTempDir dir("pixmora-sane");
    // SANE unloads its backends when it stops; kept loaded, what they leave behind can be told
    // by name (and suppressed) rather than showing as an unknown module.
    static void* const kept = dlopen(SANE_TEST_BACKEND_PATH, RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    return dir;
  }
};

} // namespace pixtest
