#pragma once
// SANE's "test" backend as the only scanner: a configuration folder (SANE_CONFIG_DIR) whose
// dll.conf names only "test", so tests see test:0 and test:1 whatever the machine has. The
// scanner's helper processes inherit the setting; there is one folder for the process, made on
// first use, and each scope writes the backends it wants into its dll.conf.
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_files.h"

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
    return dir;
  }
};

} // namespace pixtest
