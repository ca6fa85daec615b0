#include "core/dictionary_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// Length of a well-formed UTF-8 sequence at `p` and its code point; 0 when malformed.
size_t DecodeUtf8(const std::string& s, size_t p, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[p]);
  size_t n;
  uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (p + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[p + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::u16string IEDictUtf16(const std::string& s) {
  std::u16string r;
  r.reserve(s.size());
  for (size_t p = 0; p < s.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(s, p, cp);
    if (n == 0) {
      r += char16_t(0xFFFD);
      ++p;
      continue;
    }
    p += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += char16_t(0xD800 + (cp >> 10));
      r += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      r += char16_t(cp);
    }
  }
  return r;
}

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
