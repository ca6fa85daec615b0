/*
 * Provides free functions for scaled integer arithmetic, file and folder work on UTF-8 names,
 * conversion between numbers and text, ASCII case handling and memory hints to the Linux kernel.
 * Names that this code opens, tests or renames itself pass through ToPath first, while the
 * path-splitting functions work on plain strings and never touch the disk. File predicates and
 * number parsers report failure through their result (false, -1 or the caller's default), whereas
 * IEReadFileBytes and IEWriteFileAtomic throw EIEException. State kept between calls is limited to
 * system values, the memory total and the page size, cached in function-local statics.
 */
#include "platform/rtl/sysutils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/rtl/blank_char.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace fs = std::filesystem;

namespace {

// The one place where a UTF-8 name becomes a file-system path.
fs::path ToPath(const std::string& name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return fs::u8path(name);
#pragma GCC diagnostic pop
}

std::string ErrorText(int err) {
  return std::system_category().message(err);
}

// Folds ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters pass
// through unchanged and the length stays the same, which StringReplace relies on when it maps
// positions between folded and original text.
char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Closes a descriptor on every path out of a function.
struct FdGuard {
  // -1 means nothing to close. A copied guard would close the same descriptor twice, so keep one
  // guard per descriptor.
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

// ---- Integer arithmetic --------------------------------------------------------------------

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // -1 reports both a zero divisor and a quotient outside 32 bits, so a caller cannot tell either
  // from a true result of -1.
  if (c == 0) return -1;
  // The product of two 32-bit values always fits in 64 bits, so only the quotient needs a range
  // check. Example: 5 * 1 / 2 gives q = 2 and r = 1; 2 * 1 >= 2 bumps q to 3. With -5 the division
  // truncates to -2 with r = -1, and the differing signs move q to -3.
  const int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = p / c;
  const int64_t r = p % c;
  // Halves away from zero: bump the magnitude when the remainder is at least half the divisor.
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<int64_t>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(q);
}

// ---- Files and folders ---------------------------------------------------------------------

bool FileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  // Follows symbolic links. Folders and devices count as not existing, and so does a path whose
  // status cannot be read.
  return fs::is_regular_file(ToPath(fileName), ec);
}

bool DirectoryExists(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return fs::is_directory(ToPath(dir), ec);
}

bool ForceDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  // The delimiter goes first so that the last path component is not empty when the folders are
  // created.
  const fs::path p = ToPath(ExcludeTrailingPathDelimiter(dir));
  fs::create_directories(p, ec);
  // Judged by the final state, because create_directories also returns false when the folder was
  // already there.
  return fs::is_directory(p, ec);
}

bool DeleteFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  const fs::path p = ToPath(fileName);
  // fs::remove would also delete an empty folder, so folders are refused first. symlink_status
  // does not follow links: a link to a folder is deleted as a link and its target stays.
  if (fs::is_directory(fs::symlink_status(p, ec))) return false;
  return fs::remove(p, ec);
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  if (oldName.empty() || newName.empty()) return false;
  const std::string from = ToPath(oldName).string();
  const std::string to = ToPath(newName).string();
  // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename, so
  // an existing file is never overwritten here. Plain rename would replace it silently.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: check, then rename.
  std::error_code ec;
  // symlink_status makes a dangling link count as an existing target too.
  if (fs::exists(fs::symlink_status(ToPath(newName), ec))) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSize(const std::string& fileName) {
  if (fileName.empty()) return -1;
  std::error_code ec;
  const fs::path p = ToPath(fileName);
  // Folders and other non-regular files give -1, the same answer as a missing file; an empty file
  // gives 0.
  if (!fs::is_regular_file(p, ec)) return -1;
  const auto size = fs::file_size(p, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

std::string ExtractFilePath(const std::string& fileName) {
  const std::size_t i = fileName.rfind(PathDelim);
  // Keeps the delimiter, so path plus ExtractFileName restores the input: "a/b.txt" splits into
  // "a/" and "b.txt".
  return i == std::string::npos ? std::string() : fileName.substr(0, i + 1);
}

std::string ExtractFileDir(const std::string& fileName) {
  std::size_t i = fileName.rfind(PathDelim);
  if (i == std::string::npos) return std::string();
  // The delimiter is dropped unless it is the root or follows another delimiter: "/usr/x" gives
  // "/usr", but "/x" gives "/" rather than an empty string.
  if (i > 0 && fileName[i - 1] != PathDelim) return fileName.substr(0, i);
  return fileName.substr(0, i + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  const std::size_t i = fileName.rfind(PathDelim);
  return i == std::string::npos ? fileName : fileName.substr(i + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t delim = fileName.rfind(PathDelim);
  // A dot before the last delimiter belongs to a folder name: "a.b/c" has no extension. The result
  // includes the dot, and a name such as ".profile" counts as extension entirely.
  if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return std::string();
  return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t delim = fileName.rfind(PathDelim);
  // Same dot rule as ExtractFileExt: "a.b/c" with ".png" becomes "a.b/c.png". `ext` must bring its
  // own dot, and an empty one strips the extension.
  if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return fileName + ext;
  return fileName.substr(0, dot) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path becomes the bare delimiter, which names the root folder and not the current one.
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  // The size check keeps the root "/" intact. Only one delimiter is removed, so "a//" becomes
  // "a/".
  if (path.size() > 1 && path.back() == PathDelim) return path.substr(0, path.size() - 1);
  return path;
}

std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  std::error_code ec;
  fs::path p = fs::absolute(ToPath(fileName), ec);
  if (ec) return fileName;
  // Normalisation is purely textual: "." and ".." are folded without consulting the disk, so the
  // file need not exist and symbolic links are not resolved.
  std::string result = p.lexically_normal().string();
  // "a/b/.." normalises to "a/"; keep the delimiter only where the caller wrote one.
  if (fileName.back() != PathDelim) result = ExcludeTrailingPathDelimiter(result);
  return result;
}

std::string GetCurrentDir() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

std::string GetTempDir() {
  const char* env = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to "/tmp". Nothing checks that the folder exists.
  const std::string dir = (env && *env) ? std::string(env) : std::string("/tmp");
  return IncludeTrailingPathDelimiter(dir);
}

void IEWriteFileAtomic(const std::string& fileName, const std::string& data) {
  if (fileName.empty()) throw EIEException("Cannot write a file without a name");
  TIESafeSaveFile file(fileName);
  // Commit must come last, once all bytes have been handed over.
  file.WriteAll(data.data(), int64_t(data.size()));
  file.Commit();
}

std::string IEReadFileBytes(const std::string& fileName, int64_t maxSize) {
  const std::string name = ToPath(fileName).string();
  FdGuard guard;
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the pipe is then
  // rejected by the regular-file test. O_CLOEXEC keeps the descriptor out of programs started
  // meanwhile.
  guard.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (guard.fd < 0) throw EIEException("Cannot open file \"" + fileName + "\": " + ErrorText(errno));
  struct stat st {};
  // fstat asks about the opened descriptor, so type and size belong to the very file being read
  // even if the name is replaced meanwhile.
  if (::fstat(guard.fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw EIEException("Cannot open file \"" + fileName + "\": not a regular file");
  // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
  // exactly maxSize bytes is accepted.
  if (st.st_size > maxSize)
    throw EIEException("File \"" + fileName + "\" is too large (" + std::to_string(st.st_size) +
                       " bytes, limit " + std::to_string(maxSize) + ")");
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    // read may deliver less than requested, hence the loop. The buffer is fixed at the size seen
    // by fstat, so bytes appended later are not picked up.
    const ssize_t n = ::read(guard.fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EIEException("Cannot read file \"" + fileName + "\": " + ErrorText(errno));
    if (n == 0) break; // the file shrank while we read it
    got += static_cast<std::size_t>(n);
  }
  // Cuts the zero fill left over when the file ended early.
  data.resize(got);
  return data;
}

// Asked of the system once: every bitmap allocation checks against it, and each question is a
// system call.
int64_t IEGetPhysicalMemory() {
  static const int64_t total = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // 0 stands for an unknown amount of memory, so callers must not take it as a real limit.
    if (pages <= 0 || pageSize <= 0) return int64_t(0);
    return static_cast<int64_t>(pages) * static_cast<int64_t>(pageSize);
  }();
  return total;
}

// ---- Numbers -------------------------------------------------------------------------------

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

std::string IEIntToHexBits(uint64_t bits, int bitWidth, int digits) {
  // Cuts the sign extension of narrower values: -1 passed as 64 bits with bitWidth 8 leaves FF. A
  // width of 64 skips the mask, since shifting a 64-bit value by 64 is undefined.
  if (bitWidth < 64) bits &= (uint64_t{1} << bitWidth) - 1;
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  // Runs at least once, so zero yields "0" and not an empty string.
  do {
    r.insert(r.begin(), kHex[bits & 15]);
    bits >>= 4;
  } while (bits != 0);
  // `digits` is a minimum: shorter results get leading zeros, longer ones are not cut.
  if (digits > 0 && r.size() < static_cast<std::size_t>(digits))
    r.insert(0, static_cast<std::size_t>(digits) - r.size(), '0');
  return r;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
  std::size_t p = 0;
  while (p < s.size() && IsBlankChar(s[p]))
    ++p;
  bool negative = false;
  // The sign comes before the base prefix, so "-$10" is -16.
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  int base = 10;
  if (p < s.size() && s[p] == '$') {
    base = 16;
    ++p;
  } else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Catches blank input, a lone sign and a bare prefix such as "$" or "0x".
  if (p >= s.size()) return def;
  // Parse the magnitude unsigned so that the most negative value is still accepted.
  uint64_t magnitude = 0;
  const char* first = s.data() + p;
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
  // The number must reach the end of the string, so trailing blanks or letters give `def`. The
  // test on *first refuses a second sign, as in "+-5".
  if (ec != std::errc() || ptr != last || *first == '+' || *first == '-') return def;
  if (base == 16 && !negative) return static_cast<int64_t>(magnitude); // "$FFFFFFFFFFFFFFFF" is -1
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive one. That magnitude, 2^63, is
    // returned as a constant because it cannot be held as a positive int64_t and then negated.
    if (magnitude > kLimit + 1) return def;
    return magnitude == kLimit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kLimit) return def;
  return static_cast<int64_t>(magnitude);
}

int32_t StrToIntDef(const std::string& s, int32_t def) {
  std::size_t p = 0;
  while (p < s.size() && IsBlankChar(s[p]))
    ++p;
  const bool hex =
      p < s.size() && (s[p] == '$' || (s[p] == '0' && p + 1 < s.size() && (s[p + 1] | 0x20) == 'x'));
  // Sentinels outside the 32-bit range tell "not a number" from a number equal to `def`.
  const int64_t v = StrToInt64Def(s, std::numeric_limits<int64_t>::min());
  // The text of the 64-bit minimum itself also lands here, which is harmless because it is far
  // outside 32 bits and gives `def` anyway.
  if (v == std::numeric_limits<int64_t>::min()) return def;
  // Hexadecimal of 32 bits wraps as the classic conversion does ("$FFFFFFFF" is -1).
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(v));
  // Reached by decimal numbers and by hexadecimal wider than 32 bits: "$100000000" gives `def`,
  // while "$FFFFFFFFFFFFFFFF" arrives as -1 and passes.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return def;
  return static_cast<int32_t>(v);
}

double StrToFloatDef(const std::string& s, double def) {
  std::string t = Trim(s);
  if (t.empty()) return def;
  std::size_t p = 0;
  if (t[0] == '+') {
    // from_chars does not accept a leading plus, so it is removed; "+-1" would otherwise slip
    // through as -1.
    t.erase(0, 1);
    if (t.empty() || t[0] == '-') return def;
  } else if (t[0] == '-') {
    p = 1;
  }
  // Only digits, one separator and an exponent: no "inf", "nan" or hexadecimal floats.
  bool digits = false;
  int separators = 0;
  for (std::size_t i = p; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' || c == ',') {
      // Either '.' or ',' is the decimal separator and is rewritten to the '.' that from_chars
      // expects: "1,5" is 1.5. There are no thousands separators, so "1.234,5" gives `def`.
      if (++separators > 1) return def;
      t[i] = '.';
    } else if ((c == 'e' || c == 'E') && digits) {
      // The exponent is left to from_chars; a malformed one such as "1e" stops it early and fails
      // the end-of-text test below.
      break;
    } else {
      return def;
    }
  }
  if (!digits) return def;
  double value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(value)) return def;
  return value;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Also turns negative zero into "0", without a sign.
  if (value == 0) return "0";
  // 15 significant digits in scientific form: "d.dddddddddddddde±x".
  char buf[64];
  // 14 digits after the point plus the one before it make 15; this call also does the rounding, so
  // the code below only moves the point.
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific, 14);
  std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + e + 1);
  std::string mantissa = sci.substr(0, e);
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  // Skips the point at index 1. 1234.5 arrives as "1.23450000000000e+03" and leaves "12345" once
  // the trailing zeros are gone, with exponent 3.
  std::string digitsOnly = mantissa.substr(0, 1) + mantissa.substr(2);
  while (digitsOnly.size() > 1 && digitsOnly.back() == '0')
    digitsOnly.pop_back();

  std::string out;
  // Fixed notation covers exponents -5 to 14: 0.00001 stays "0.00001", while 0.0000015 becomes
  // "1.5E-6" and 1e15 becomes "1E15".
  if (exponent >= 15 || exponent < -5) {
    out = digitsOnly.substr(0, 1);
    if (digitsOnly.size() > 1) out += "." + digitsOnly.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.00012 has exponent -4 and digits "12", so three zeros go in between.
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digitsOnly;
  } else {
    // Exponent 3 means four integer digits: "12345" splits into "1234.5", and "12" is padded to
    // "1200".
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digitsOnly.size() <= intDigits) {
      out = digitsOnly + std::string(intDigits - digitsOnly.size(), '0');
    } else {
      out = digitsOnly.substr(0, intDigits) + "." + digitsOnly.substr(intDigits);
    }
  }
  return negative ? "-" + out : out;
}

// ---- Text ----------------------------------------------------------------------------------

std::string TrimLeft(const std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlankChar(s[b]))
    ++b;
  return s.substr(b);
}

std::string TrimRight(const std::string& s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlankChar(s[e - 1]))
    --e;
  return s.substr(0, e);
}

std::string Trim(const std::string& s) {
  return TrimLeft(TrimRight(s));
}

std::string Trim(const std::string& s, std::string_view Chars) {
  const std::size_t b = s.find_first_not_of(Chars);
  if (b == std::string::npos) return std::string();
  // At least one character outside Chars exists here, so the backward search cannot fail.
  return s.substr(b, s.find_last_not_of(Chars) - b + 1);
}

std::string TrimRight(const std::string& s, std::string_view Chars) {
  const std::size_t e = s.find_last_not_of(Chars);
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string UpperCase(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    c = UpperChar(c);
  return r;
}

std::string LowerCase(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    c = LowerChar(c);
  return r;
}

int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes so that non-ASCII text sorts after ASCII. Folding to upper case
    // also places '_' (95) after the letters (65 to 90).
    const int ca = static_cast<unsigned char>(UpperChar(a[i]));
    const int cb = static_cast<unsigned char>(UpperChar(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(const std::string& a, const std::string& b) {
  // Folding never changes the length, so unequal sizes settle the answer without a comparison.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(const std::string& a, const std::string& b) {
  // Reduces the result of compare, whose magnitude is unspecified, to exactly -1, 0 or 1.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match at every position without advancing, so the loop would never end.
  if (oldPattern.empty()) return s;
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  const std::string hay = ignoreCase ? UpperCase(s) : s;
  const std::string needle = ignoreCase ? UpperCase(oldPattern) : oldPattern;
  std::string result;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = hay.find(needle, pos);
    if (hit == std::string::npos) break;
    // Matches are found in the folded copy but text is taken from `s`, so the untouched parts keep
    // their case.
    result.append(s, pos, hit - pos);
    result += newPattern;
    // The search resumes behind the match and never looks into inserted text: replacing all "aa"
    // by "b" in "aaa" gives "ba".
    pos = hit + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  result.append(s, pos, std::string::npos);
  return result;
}

bool IEPopulatePages(void* Block, int64_t Size, bool Writable) {
  static const uintptr_t page = [] {
    const long s = ::sysconf(_SC_PAGESIZE);
    return uintptr_t(s > 0 ? s : 4096);
  }();
  // Nothing to populate counts as success.
  if (!Block || Size <= 0) return true;
  // madvise requires a page-aligned start, so it is rounded down; the kernel rounds the length up.
  // With 4096-byte pages, a block at 5000 of 100 bytes gives start 4096 and end 5100.
  const uintptr_t start = reinterpret_cast<uintptr_t>(Block) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(Block) + uintptr_t(Size);
#if defined(MADV_POPULATE_WRITE) && defined(MADV_POPULATE_READ)
  // False means the kernel answered EINVAL, as it does for advice it does not know. Other failures
  // still return true, so true does not prove that the pages are present.
  return ::madvise(reinterpret_cast<void*>(start), end - start,
                   Writable ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0 ||
         errno != EINVAL;
#else
  (void)start;
  (void)end;
  (void)Writable;
  return false;
#endif
}

void IEAdviseHugePages(void* Block, int64_t Size) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  // From 4 MiB up, at least one aligned 2 MiB stretch lies within the block wherever it starts.
  if (!Block || Size < int64_t(2 * kHuge)) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(Block);
  // Rounds inwards on both ends so that the advice never touches memory outside the block: a start
  // at 1 MiB with 4 MiB of size gives the range 2 to 4 MiB. The masks need kHuge to be a power of
  // two.
  const uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (start + uintptr_t(Size)) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE
  // Only a hint: the result is ignored, and on refusal the block simply keeps its normal pages.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}
