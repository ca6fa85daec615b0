#pragma once
// File, folder, time, number and text functions under the names the code was written against.
// Paths are UTF-8 with '/' as the delimiter; text functions fold case for ASCII letters only;
// numbers are written with "." whatever the process locale.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

// ---- Integer arithmetic --------------------------------------------------------------------

// a * b / c computed in 64 bits and rounded to nearest, halves away from zero.
// Returns -1 when c is 0 or when the result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// ---- Files and folders ---------------------------------------------------------------------

inline constexpr char PathDelim = '/';

// True for an existing regular file (a link is followed); false for folders.
bool FileExists(const std::string& fileName);
// True for an existing folder (a link is followed).
bool DirectoryExists(const std::string& dir);
// Creates `dir` and every missing parent. True when the folder exists afterwards;
// false for an empty name or when a level cannot be made.
bool ForceDirectories(const std::string& dir);
// Removes a file (not a folder). False when it does not exist or cannot be removed.
bool DeleteFile(const std::string& fileName);
// Renames or moves a file or folder. Like the classic call it never replaces an existing
// target: false when `newName` exists or the rename fails.
bool RenameFile(const std::string& oldName, const std::string& newName);
// Size in bytes of a regular file; -1 when it is missing or not a regular file.
int64_t FileSize(const std::string& fileName);

// "dir/sub/name.ext" -> "dir/sub/" (empty without a delimiter).
std::string ExtractFilePath(const std::string& fileName);
// "dir/sub/name.ext" -> "dir/sub"; "/name" -> "/" (the root keeps its delimiter).
std::string ExtractFileDir(const std::string& fileName);
// "dir/sub/name.ext" -> "name.ext".
std::string ExtractFileName(const std::string& fileName);
// "dir/name.tar.gz" -> ".gz"; "" when the name part has no dot.
std::string ExtractFileExt(const std::string& fileName);
// Replaces (or appends) the extension of the name part; `ext` includes its dot or is empty.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// Adds a trailing '/' unless there is one; "" becomes "/".
std::string IncludeTrailingPathDelimiter(const std::string& path);
// Removes one trailing '/' unless the path is the root "/".
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Absolute form of `fileName` against the current folder, with "." and ".." removed
// (lexically: links are not resolved). "" stays "".
std::string ExpandFileName(const std::string& fileName);
// The process's current folder, without a trailing delimiter ("" if it cannot be read).
std::string GetCurrentDir();
// $TMPDIR when set and not empty, else "/tmp"; always with a trailing '/'.
std::string GetTempDir();

// Writes `data` to `fileName` through a temporary file beside it that is renamed into place,
// so a failed save never destroys the old file. Raises EIEException naming the file on failure.
void IEWriteFileAtomic(const std::string& fileName, const std::string& data);
// Reads a whole file as bytes. Raises EIEException naming the file when it cannot be opened
// or is larger than `maxSize` bytes.
std::string IEReadFileBytes(const std::string& fileName, int64_t maxSize);

// Total physical memory in bytes, 0 when the system does not tell.
int64_t IEGetPhysicalMemory();

// ---- Date and time -------------------------------------------------------------------------

// Days since 1899-12-30 00:00 (the classic epoch); the fraction is the time of day. Before the
// epoch the integral part counts days backwards and the fraction still counts forwards
// (-1.25 is 1899-12-29 06:00), as the classic toolkit stores it.
using TDateTime = double;

inline constexpr double UnixDateDelta = 25569.0; // 1970-01-01 as a TDateTime

// Raise EIEException for a date outside 1..9999 or a time outside the day.
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
// Date and time parts of `dt` (the time rounded to the millisecond).
void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
bool IsLeapYear(uint16_t year);

// Local date and time; Date has no time part, Time no date part.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Seconds since 1970-01-01 00:00 (no time zone applied) and back.
int64_t DateTimeToUnix(TDateTime dt);
TDateTime UnixToDateTime(int64_t unixSeconds);

// Last modification time of a file as local TDateTime. False (and `fileDateTime` untouched)
// when the file is missing.
bool FileAge(const std::string& fileName, TDateTime& fileDateTime);
// Same as FileAge but raises EIEException naming the file when it is missing.
TDateTime FileGetDateTime(const std::string& fileName);

// Formats `dt` with the classic patterns: yyyy yy, m mm mmm mmmm (month; minutes right after
// h or hh), d dd ddd dddd, h hh, n nn, s ss, z zzz, am/pm and a/p (12-hour clock), '/' and ':'
// as themselves, text in '...' or "..." copied as it is. English month and day names.
std::string FormatDateTime(const std::string& format, TDateTime dt);

// ---- Numbers -------------------------------------------------------------------------------

std::string IntToStr(int64_t value);
// Upper-case hexadecimal of the lowest `bitWidth` bits of `bits`, at least `digits` digits.
std::string IEIntToHexBits(uint64_t bits, int bitWidth, int digits);
// Upper-case hexadecimal of the value's two's-complement bits at its own width, at least
// `digits` digits: IntToHex(int32_t(-1), 2) is "FFFFFFFF", IntToHex(255, 4) is "00FF".
template <std::integral T> std::string IntToHex(T value, int digits) {
  return IEIntToHexBits(static_cast<uint64_t>(value), static_cast<int>(sizeof(T) * 8), digits);
}
// Decimal with optional sign, or hexadecimal with "$", "0x" or "0X"; leading blanks allowed.
// `def` when the text is not such a number or does not fit in 32 bits.
int32_t StrToIntDef(const std::string& s, int32_t def);
int64_t StrToInt64Def(const std::string& s, int64_t def);
// A decimal number with "." or "," as separator and an optional exponent, blanks around it
// allowed; `def` for anything else (also for "inf" and "nan").
double StrToFloatDef(const std::string& s, double def);
// 15 significant digits, "." separator, trailing zeros dropped; scientific form ("1E20",
// "1.5E-6") when the value is below 0.00001 or has more than 15 integral digits.
std::string FloatToStr(double value);

// ---- Text ----------------------------------------------------------------------------------

// Remove characters up to ' ' (blanks and control characters) from the ends.
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// Remove the characters of Chars from both ends, or from the end only.
std::string Trim(const std::string& s, std::string_view Chars);
std::string TrimRight(const std::string& s, std::string_view Chars);
std::string UpperCase(const std::string& s);
// Asks the kernel to back the 2 MB-aligned interior of a large block with huge pages, so that
// first touching it costs a fault per 2 MB instead of one per 4 KB. A hint only: blocks below
// 4 MB, and systems that refuse it, are left as they are.
void IEAdviseHugePages(void* Block, int64_t Size);
// Faults in the pages of [Block, Block + Size) in one call instead of one fault per page, leaving
// their content as it is; readable only, or writable too. False when the system cannot do it
// (then nothing was done; it only costs speed).
bool IEPopulatePages(void* Block, int64_t Size, bool Writable = true);

std::string LowerCase(const std::string& s);
// Case-insensitive for ASCII letters; <0, 0 or >0 (letters compare as upper case).
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
// Byte-wise comparison: <0, 0 or >0.
int CompareStr(const std::string& a, const std::string& b);

enum TReplaceFlag : int { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = int; // rfReplaceAll | rfIgnoreCase
// Replaces the first (or, with rfReplaceAll, every) occurrence of `oldPattern`; an empty
// pattern changes nothing.
std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          TReplaceFlags flags);
