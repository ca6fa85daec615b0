/*
 * Answers small questions about file names, files, times and the system. The name functions work
 * on the text alone, while the file tests go through statPath and so look at what a symbolic link
 * points to. File times travel as Unix seconds and milliseconds and become local date-times in
 * unixToLocalDateTime; IEDateTimeToFileTime goes the other way. Failed lookups come back as false,
 * 0 or an empty string. IEOpenClipboard and the format list serve the clipboard code, which must
 * close what it opened.
 */
#include "core/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/gui/clipboard.h"
#include "platform/gui/screens.h"
#include "platform/rtl/errors.h"
#include "core/rounding.h"
#include "core/string_helpers.h"

namespace fs = std::filesystem;

namespace {

// The one place where a UTF-8 name becomes a file-system path.
fs::path toPath(const std::string& name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return fs::u8path(name);
#pragma GCC diagnostic pop
}

// The name part: everything after the last '/'.
std::string namePart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool statPath(const std::string& name, struct stat& st) {
  if (name.empty()) return false;
  return ::stat(toPath(name).c_str(), &st) == 0;
}

constexpr int64_t kMsPerDay = 86400000;
// Seconds from 1601-01-01 (the FILETIME origin) to 1970-01-01.
constexpr int64_t kFileTimeUnixDelta = 11644473600LL;

// Rounds towards minus infinity where C++ division rounds towards zero, so the remainder is never
// negative for a positive b: -1 by 1000 gives -1 with 999 left over, not 0 with -1.
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Local wall-clock milliseconds since 1970 (no zone) as a TDateTime; before 1899-12-30 the
// integral part counts days backwards and the fraction still counts forwards.
TDateTime localMsToDateTime(int64_t localMs) {
  const int64_t days = floorDiv(localMs, kMsPerDay);
  const double fraction = static_cast<double>(localMs - days * kMsPerDay) / kMsPerDay;
  const int64_t day = days + static_cast<int64_t>(UnixDateDelta);
  // A day before the origin has its fraction subtracted: 06:00 on 1899-12-29 is day -1 with
  // fraction 0.25, hence -1.25. From day 0 on it is added, so 06:00 on 1970-01-01 is 25569.25.
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

TDateTime unixToLocalDateTime(int64_t seconds, int64_t ms) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return localMsToDateTime(seconds * 1000 + ms);
  // tm_gmtoff is the zone offset in force at that moment, daylight saving included; an hour east
  // of UTC adds 3600 seconds. If the system cannot place the time, the line above uses it as UTC.
  return localMsToDateTime((seconds + local.tm_gmtoff) * 1000 + ms);
}

// Birth time where the file system keeps one, else the last-write time.
bool birthTime(const std::string& name, int64_t& seconds, int64_t& ms) {
#ifdef STATX_BTIME
  struct statx sx {};
  // The mask must be checked as well, because statx can succeed without supplying a birth time. On
  // false the outputs are untouched, which IEGetFileDetails relies on.
  if (::statx(AT_FDCWD, toPath(name).c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    seconds = sx.stx_btime.tv_sec;
    ms = sx.stx_btime.tv_nsec / 1000000;
    return true;
  }
#else
  (void)name;
  (void)seconds;
  (void)ms;
#endif
  return false;
}

} // namespace

// ---- Names and extensions ----

std::string IEExtractFileExt(const std::string& Name, bool WithDot) {
  // Only the name part is searched, so a dot in a folder name does not count: "/a.b/c" has no
  // extension. "x.tar.gz" gives ".gz", and ".profile" is all extension.
  const std::string part = namePart(Name);
  const size_t dot = part.rfind('.');
  if (dot == std::string::npos) return std::string();
  return IEAnsiLowerCase(part.substr(WithDot ? dot : dot + 1));
}
std::string IEExtractFileExtW(const std::string& Name, bool WithDot) {
  return IEExtractFileExt(Name, WithDot);
}
std::string IEExtractFileExtA(const std::string& Name, bool WithDot) {
  return IEExtractFileExt(Name, WithDot);
}

bool IEHasFileExt(const std::string& Name, const std::string& Ext) {
  // Ext needs its leading dot, since the extracted extension has one; letter case does not matter.
  return IEExtractFileExt(Name, true) == IEAnsiLowerCase(Ext);
}

bool IEExtInList(const std::string& Ext, const std::string& List) {
  if (List == "*.*" || List == "*.*;") return true;
  std::string ext = IEAnsiLowerCase(Ext);
  // The dot is added when missing, so "jpg" and ".jpg" find the same entries. An empty extension
  // becomes a lone "." and is refused below.
  if (ext.empty() || ext[0] != '.') ext.insert(ext.begin(), '.');
  if (ext.size() < 2) return false;
  // The added ';' closes the last entry of the list, and the one after ext forces a match up to
  // the entry's end: ".jp" is not found in "*.jpg;*.png", but ".png" is.
  return (IEAnsiLowerCase(List) + ";").find(ext + ";") != std::string::npos;
}

bool IEFileExtInList(const std::string& Name, const std::string& List) {
  return IEExtInList(IEExtractFileExt(Name, true), List);
}

std::string IEFirstExtOfList(const std::string& List) {
  const size_t dot = List.find('.');
  if (dot == std::string::npos) return std::string();
  const size_t semi = List.find(';', dot);
  // For "*.jpg;*.jpeg" the text from the first dot up to the ';' is ".jpg". A list with a single
  // entry is taken to its end.
  return List.substr(dot, semi == std::string::npos ? std::string::npos : semi - dot);
}

std::string IEExtractMaskExtension(const std::string& List) { return IEFirstExtOfList(List); }

std::string IEAddBackSlash(const std::string& Path) {
  // An empty path stays empty; with a '/' added it would name the root folder.
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + "/";
}

std::string IEExtractFileNameNoExt(const std::string& Name) {
  const std::string part = namePart(Name);
  const size_t dot = part.rfind('.');
  // Cuts at the same dot that IEExtractFileExt uses, so this part and the dotted extension add up
  // to the name, apart from the lowered case: ".profile" leaves an empty string.
  return dot == std::string::npos ? part : part.substr(0, dot);
}

std::string IEExtractFileDirW(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  if (slash == std::string::npos) return std::string();
  // A slash at index 0 is the root itself and is kept, so "/a" gives "/", while "/a/b" gives "/a".
  return slash == 0 ? std::string("/") : Name.substr(0, slash);
}

std::string IEExtractFileNameW(const std::string& Name) {
  return namePart(Name);
}

std::string IEGetDriveOrShare(const std::string& Path) {
  if (Path.size() >= 2 && Path[1] == ':') return Path.substr(0, 2);
  // For "\\srv\share\dir" the server ends at the first backslash after the leading pair and the
  // share at the next, giving "\\srv\share". If either backslash is missing, the whole path is
  // returned.
  if (Path.size() >= 2 && Path[0] == '\\' && Path[1] == '\\') {
    const size_t serverEnd = Path.find('\\', 2);
    if (serverEnd == std::string::npos) return Path;
    const size_t shareEnd = Path.find('\\', serverEnd + 1);
    return shareEnd == std::string::npos ? Path : Path.substr(0, shareEnd);
  }
  return std::string();
}

int32_t IEGetURLType(const std::string& URL) {
  const std::string u = IEAnsiLowerCase(URL.substr(0, 8));
  if (u.rfind("http://", 0) == 0) return 1;
  if (u.rfind("https://", 0) == 0) return 2;
  if (u.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

// ---- File tests and details ----

bool IEFileExists(const std::string& FileName) {
  struct stat st {};
  // Anything that can be reached and is not a directory counts, devices and pipes included. A link
  // whose target is missing counts as absent.
  return statPath(FileName, st) && !S_ISDIR(st.st_mode);
}
bool IEFileExistsW(const std::string& FileName) {
  return IEFileExists(FileName);
}

bool IEDirectoryExists(const std::string& Dir) {
  struct stat st {};
  return statPath(Dir, st) && S_ISDIR(st.st_mode);
}

bool IEFileIsReadOnly(const std::string& FileName) {
  struct stat st {};
  // Looks at the permission bits alone: mode 0444 is read-only and 0644 is not, whoever runs the
  // program. A missing file gives false.
  return statPath(FileName, st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The three outputs are written only when the file can be read by stat; on false they keep their
// old values.
bool IEGetFileDetails(const std::string& FileName, int64_t& Size, TDateTime& Created, TDateTime& Modified) {
  struct stat st {};
  if (!statPath(FileName, st)) return false;
  Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  const int64_t mSec = st.st_mtim.tv_sec, mMs = st.st_mtim.tv_nsec / 1000000;
  Modified = unixToLocalDateTime(mSec, mMs);
  // Starts from the modification time, so Created equals Modified when birthTime finds nothing.
  int64_t bSec = mSec, bMs = mMs;
  birthTime(FileName, bSec, bMs);
  Created = unixToLocalDateTime(bSec, bMs);
  return true;
}

int64_t IEGetFileSize(const std::string& FileName) {
  struct stat st {};
  // A missing file, a directory and an empty file all give 0, so callers that must tell them apart
  // need another test.
  if (!statPath(FileName, st) || S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool IEIsDirectory(const std::string& FileName) {
  return IEDirectoryExists(FileName);
}

void IEUpdateFileAccessTime(const std::string& FileName) {
  if (FileName.empty()) return;
  // Access time now, modification time untouched.
  const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  (void)utimensat(AT_FDCWD, FileName.c_str(), times, 0);
}

bool IEGetFileAccessTime(const std::string& FileName, double& UnixSeconds) {
  struct stat st {};
  if (!statPath(FileName, st)) return false;
  // A double near present-day Unix times resolves about a quarter of a microsecond, so the last
  // digits of the nanoseconds are lost.
  UnixSeconds = static_cast<double>(st.st_atim.tv_sec) + static_cast<double>(st.st_atim.tv_nsec) * 1e-9;
  return true;
}

TDateTime IEFileTimeToDateTime(TIEFileTime FileTime) {
  if (FileTime == 0) return 0;
  // One unit is 100 ns, so 10000 of them make a millisecond; anything finer is dropped.
  const int64_t ms100ns = static_cast<int64_t>(FileTime / 10000); // milliseconds since 1601
  const int64_t unixMs = ms100ns - kFileTimeUnixDelta * 1000;
  // Rounding down keeps the millisecond part within 0 to 999 for times before 1970 too.
  const int64_t seconds = floorDiv(unixMs, 1000);
  return unixToLocalDateTime(seconds, unixMs - seconds * 1000);
}

TIEFileTime IEDateTimeToFileTime(TDateTime DateTime) {
  // A zero date-time maps to a zero file time, matching IEFileTimeToDateTime; infinities and NaN
  // are stopped before the integer casts, which are undefined for them.
  if (DateTime == 0 || !std::isfinite(DateTime)) return 0;
  // Local wall-clock milliseconds since 1970 of the date-time.
  const double whole = std::trunc(DateTime);
  // The fraction counts forwards on both sides of the origin, hence fabs: -1.25 is day -1 plus
  // 21600000 ms, that is 06:00.
  const int64_t dayMs = IERound(std::fabs(DateTime - whole) * kMsPerDay);
  const int64_t localMs =
      (static_cast<int64_t>(whole) - static_cast<int64_t>(UnixDateDelta)) * kMsPerDay + dayMs;
  const int64_t localSec = floorDiv(localMs, 1000);
  // The zone offset in force at that local time, found by asking the system to place it.
  const time_t asUtc = static_cast<time_t>(localSec);
  std::tm fields{};
  int64_t utcSec = localSec;
  // gmtime_r splits the local seconds into calendar fields without shifting them, and mktime reads
  // the same fields as local time. An hour east of UTC, 3600 becomes 01:00 and is placed at 0.
  if (gmtime_r(&asUtc, &fields)) {
    // -1 lets the system decide whether daylight saving applies at that time.
    fields.tm_isdst = -1;
    const time_t placed = mktime(&fields);
    // mktime reports failure as -1; the local time is then used as if it were UTC.
    if (placed != static_cast<time_t>(-1)) utcSec = static_cast<int64_t>(placed);
  }
  const int64_t ticks = ((utcSec + kFileTimeUnixDelta) * 1000 + (localMs - localSec * 1000)) * 10000;
  // The result is unsigned, so a time before 1601 becomes 0 rather than wrapping to a huge value.
  return ticks < 0 ? 0 : static_cast<TIEFileTime>(ticks);
}

std::string IEGetFileVersion(const std::string& /*FileName*/) {
  return std::string();
}

// ---- System ----

uint32_t IEGetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days. Compare ticks through
  // IEElapsedTicks, not with '<'.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

bool IEElapsedTicks(uint32_t Start, uint32_t Ms) {
  // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, that is
  // 32 ms.
  return IEGetTickCount() - Start >= Ms;
}

namespace {

// The kernel's estimate of the memory new work can have without swapping (free pages and the caches
// it can drop), in bytes; 0 when /proc does not tell.
int64_t MemAvailable() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  long long kb = -1;
  // Reads until the line is found or the file ends; each line that does not match puts kb back to
  // -1, so the loop goes on.
  while (kb < 0 && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) != 1) kb = -1;
  std::fclose(f);
  return kb > 0 ? static_cast<int64_t>(kb) * 1024 : 0;
}

} // namespace

int64_t IEGetPhysicalMemory(bool Available) {
  // Free pages alone leave out the page cache, which a busy system fills with most of its memory.
  if (Available)
    if (const int64_t m = MemAvailable(); m > 0) return m;
  const long pages = ::sysconf(Available ? _SC_AVPHYS_PAGES : _SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // The cast comes before the multiplication so that the product is 64-bit even where long has 32
  // bits.
  return static_cast<int64_t>(pages) * pageSize;
}

bool IEIsMMXPresent() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

bool IEIsRemoteSession() {
  return false;
}

TIEOpSys IEGetOpSys() {
  return ieosUnknown;
}

// IEIsKeyPressed and IEIsPrimaryMouseButtonDown live in platform/gui/input_state.cpp: the host
// widget knows the input state.

int32_t IEGetDisplayOrientation() {
  return IEPrimaryScreenRotation();
}

bool IEOpenClipboard() {
  if (!IEClipboardAvailable()) return false;
  // Another program may hold the clipboard for a moment, so up to ten tries are made with 20 ms
  // after each failure. The caller can thus be blocked for about 200 ms before it gets false.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (IEClipboardOpen()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::pair<std::string, uint32_t>> IEGetClipboardFormatNames() {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (uint32_t f : IEClipboardFormats()) {
    std::string name = IEGetClipboardFormatName(f);
    // Formats without a name are left out, so callers can search by name without meeting empty
    // strings.
    if (!name.empty()) out.emplace_back(std::move(name), f);
  }
  return out;
}

uint32_t IEGetClipboardFormatByName(const std::string& Name) {
  for (const auto& [name, id] : IEGetClipboardFormatNames())
    if (name == Name) return id;
  // 0 stands for "not found". The name must match exactly, letter case included.
  return 0;
}
