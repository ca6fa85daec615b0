#include "platform/rtl/config_folder.h"

#include <cstdlib>

#include "platform/rtl/sysutils.h"

namespace {

// The variable's value when it is an absolute path; empty otherwise (unset, empty or relative).
std::string AbsoluteEnv(const char* Name) {
  const char* v = std::getenv(Name);
  return v && v[0] == PathDelim ? std::string(v) : std::string();
}

} // namespace

std::string IEConfigFolder() {
  std::string base = AbsoluteEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty()) return std::string();
    base = IncludeTrailingPathDelimiter(home) + ".config";
  }
  return IncludeTrailingPathDelimiter(base) + "Pixmora";
}
