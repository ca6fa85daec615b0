#pragma once
// Helpers shared by the runtime tests: a fresh temporary folder, whole files and scoped
// environment values come from the common test support; what is particular to these tests is here.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/string_list.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"

using Items = std::vector<std::string>;

// The strings of a list, in order.
inline Items ItemsOf(const TStrings& list) {
  Items r;
  for (int32_t i = 0; i < list.Count(); ++i)
    r.push_back(list.Strings(i));
  return r;
}

// While it lives, writing a file past Bytes fails (EFBIG, also for root, who ignores
// permissions): the way to make a save fail after its temporary file was created, as a full disk
// would.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    fOldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
    getrlimit(RLIMIT_FSIZE, &fOld);
    rlimit limit = fOld;
    limit.rlim_cur = Bytes;
    fOk = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &fOld);
    std::signal(SIGXFSZ, fOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  bool Ok() const { return fOk; }

private:
  rlimit fOld{};
  void (*fOldHandler)(int) = SIG_DFL;
  bool fOk = false;
};
