// C-style and ASCII string helpers, and GUID text.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/string_helpers.h"
#include "core/string_helpers_internal.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

using namespace strhelp;

// ---- Strings ----

std::string IERemoveControlChars(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 128 up are kept, so UTF-8 sequences come through whole; the cast is needed
    // because char may be signed and would make them negative.
    if (u >= 32 && u != 127) out += c;
  }
  return out;
}
std::string IERemoveControlCharsW(const std::string& S) {
  return IERemoveControlChars(S);
}

// Null counts as length 0, which lets IEStrCopyA treat a null source as empty text.
size_t IEStrLenA(const char* S) {
  return S ? std::strlen(S) : 0;
}

size_t IEStrLenW(const char16_t* S) {
  size_t n = 0;
  if (S)
    while (S[n] != 0)
      ++n;
  return n;
}

// Dest needs room for the length plus the terminator. The length is taken first and memmove allows
// overlap, so source and destination may share memory.
char* IEStrCopyA(char* Dest, const char* Source) {
  const size_t n = IEStrLenA(Source);
  if (n) std::memmove(Dest, Source, n);
  Dest[n] = 0;
  return Dest;
}

char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source) {
  const size_t n = IEStrLenW(Source);
  // n counts 16-bit units while memmove counts bytes.
  if (n) std::memmove(Dest, Source, n * sizeof(char16_t));
  Dest[n] = 0;
  return Dest;
}

char* IEStrPCopyA(char* Dest, const std::string& Source) {
  // The length comes from the string object, so embedded zeros are copied too and the terminator
  // follows the last byte.
  if (!Source.empty()) std::memmove(Dest, Source.data(), Source.size());
  Dest[Source.size()] = 0;
  return Dest;
}

char16_t* IEStrPCopyW(char16_t* Dest, const std::u16string& Source) {
  if (!Source.empty()) std::memmove(Dest, Source.data(), Source.size() * sizeof(char16_t));
  Dest[Source.size()] = 0;
  return Dest;
}

void IEArrayOfAnsiCharToPWideChar(const TIEArrayOfAnsiChar& Source, char16_t* Dest) {
  // Each byte becomes the code unit of the same value. Going through unsigned char keeps 0xE9 as
  // 0x00E9; a signed char would extend it to 0xFFE9. Dest needs one unit more than Source has
  // bytes.
  for (size_t i = 0; i < Source.size(); ++i)
    Dest[i] = static_cast<char16_t>(static_cast<unsigned char>(Source[i]));
  Dest[Source.size()] = 0;
}

void IECopyArrayOfByte(const TIEArrayOfByte& Source, TIEArrayOfByte& Dest) {
  Dest.assign(Source.begin(), Source.end());
}

// The copy comes from malloc and belongs to the caller, who must release it with free. The result
// is null for a null S or when memory runs out.
char* IEStrDupA(const char* S) {
  if (!S) return nullptr;
  const size_t n = std::strlen(S);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, S, n + 1);
  return p;
}

char16_t* IEStrDupW(const char16_t* S) {
  if (!S) return nullptr;
  const size_t n = IEStrLenW(S);
  char16_t* p = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
  // Copying n + 1 units brings the terminator along.
  if (p) std::memcpy(p, S, (n + 1) * sizeof(char16_t));
  return p;
}

std::string IEAnsiTrim(const std::string& S) {
  return Trim(S);
}

std::string IECopyA(const std::string& S, int32_t Index, int32_t Count) {
  // Positions start at 1. A lower Index is raised to 1 without shortening Count, so "hello" with
  // Index 0 and Count 2 gives "he". A Count past the end stops at the end.
  if (Index < 1) Index = 1;
  if (Count <= 0 || static_cast<size_t>(Index) > S.size()) return std::string();
  return S.substr(static_cast<size_t>(Index) - 1, static_cast<size_t>(Count));
}

int32_t IEPosA(const std::string& Sub, const std::string& S) {
  return IEPosEx(Sub, S, 1);
}

// Offset and result both count from 1 at the start of S, and 0 means not found: "b" in "abcb" from
// Offset 3 gives 4. An empty Sub is not found anywhere.
int32_t IEPosEx(const std::string& Sub, const std::string& S, int32_t Offset) {
  if (Sub.empty() || Offset < 1 || static_cast<size_t>(Offset) > S.size()) return 0;
  const size_t p = S.find(Sub, static_cast<size_t>(Offset) - 1);
  return p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
}

std::string IEAnsiUpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    c = upperAscii(c);
  return r;
}

std::string IEAnsiLowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    c = lowerAscii(c);
  return r;
}

std::string IEConcatWithSep(const std::string& A, const std::string& B, const std::string& Sep) {
  // Sep is placed only between two non-empty parts, so lists can be built up from an empty text.
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + Sep + B;
}

// ---- GUID ----

std::string IEGUIDToStr(const TGUID& GUID, const std::string& Open, const std::string& Sep,
                        const std::string& Close) {
  std::string s = Open;
  // IEIntToHexA writes capitals and pads to the given width, so each part is lowered and keeps its
  // leading zeros.
  s += IEAnsiLowerCase(IEIntToHexA(GUID.D1, 8)) + Sep;
  s += IEAnsiLowerCase(IEIntToHexA(GUID.D2, 4)) + Sep;
  s += IEAnsiLowerCase(IEIntToHexA(GUID.D3, 4)) + Sep;
  for (int i = 0; i < 8; ++i) {
    // Splits the eight bytes after the second one, which gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 2) s += Sep;
    s += IEAnsiLowerCase(IEIntToHexA(GUID.D4[i], 2));
  }
  return s + Close;
}

TGUID IEStrToGUID(const std::string& S) {
  auto bad = [&S]() -> TGUID { throw EIEException("Invalid GUID text: " + S); };
  // The length is tested first, so the fixed positions read after it are within the text.
  if (S.size() != 38 || S[0] != '{' || S[37] != '}' || S[9] != '-' || S[14] != '-' || S[19] != '-' ||
      S[24] != '-')
    return bad();
  auto hex = [&](size_t pos, size_t len) -> uint64_t {
    uint64_t v = 0;
    auto res = std::from_chars(S.data() + pos, S.data() + pos + len, v, 16);
    // from_chars stops at the first character that is not a hex digit, so the end is checked too;
    // bad throws, and v is returned only for a full group.
    if (res.ec != std::errc() || res.ptr != S.data() + pos + len) bad();
    return v;
  };
  for (size_t i = 1; i < 37; ++i)
    if (S[i] == '+' || S[i] == ' ') return bad();
  TGUID g;
  g.D1 = static_cast<uint32_t>(hex(1, 8));
  g.D2 = static_cast<uint16_t>(hex(10, 4));
  g.D3 = static_cast<uint16_t>(hex(15, 4));
  g.D4[0] = static_cast<uint8_t>(hex(20, 2));
  g.D4[1] = static_cast<uint8_t>(hex(22, 2));
  // The last group starts at position 25 and takes two digits per byte, ending at 36, just before
  // the closing brace.
  for (size_t i = 0; i < 6; ++i)
    g.D4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
  return g;
}

bool IEIsEqualGUID(const TGUID& A, const TGUID& B) {
  return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && std::memcmp(A.D4, B.D4, 8) == 0;
}
