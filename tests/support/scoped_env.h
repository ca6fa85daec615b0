#pragma once
// An environment variable set (or unset) for one scope and put back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace pixtest {

class TScopedEnv {
public:
  // Value nullopt unsets the variable.
  TScopedEnv(const char* Name, const std::optional<std::string>& Value) : fName(Name) {
    if (const char* old = std::getenv(Name)) fOld = old;
    if (Value)
      setenv(Name, Value->c_str(), 1);
    else
      unsetenv(Name);
  }
  ~TScopedEnv() {
    if (fOld)
      setenv(fName.c_str(), fOld->c_str(), 1);
    else
      unsetenv(fName.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string fName;
  std::optional<std::string> fOld;
};

} // namespace pixtest
