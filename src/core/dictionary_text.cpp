#include "core/dictionary_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

char IEDictUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string IEDictUpperAscii(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = IEDictUpperAscii(c);
  return r;
}

bool IEDictTryStrToInt(const std::string& s, int32_t& v) {
  // Two different defaults tell a text that is no Integer from one that spells the default.
  const int32_t a = StrToIntDef(s, 0);
  if (a != StrToIntDef(s, 1)) return false;
  v = a;
  return true;
}

int32_t IEDictStrToInt(const std::string& s) {
  int32_t v = 0;
  if (!IEDictTryStrToInt(s, v)) throw EIEException("'" + s + "' is not a valid integer value");
  return v;
}

std::string IEDictClassName(const TObject* obj) {
  if (obj == nullptr) return "nil";
  const char* mangled = typeid(*obj).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  // Our classes live in no namespace; drop a qualifier such as "(anonymous namespace)::".
  const size_t colons = name.rfind("::");
  if (colons != std::string::npos && name.find('<') == std::string::npos) name.erase(0, colons + 2);
  return name;
}
