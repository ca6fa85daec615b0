#pragma once
// File names, extension lists, file tests and file times, and questions about the system.
// Paths are UTF-8 with '/' as the folder delimiter; they reach the file system through
// std::filesystem::u8path. Extensions are compared in lower case (ASCII letters).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/sysutils.h"

// ---- Names and extensions ----
// Lower-case extension of the name part ("dir/Photo.JPG" -> ".jpg", or "jpg" without the dot);
// "" when the name part has no dot.
std::string IEExtractFileExt(const std::string& Name, bool WithDot = true);
std::string IEExtractFileExtW(const std::string& Name, bool WithDot = true);
std::string IEExtractFileExtA(const std::string& Name, bool WithDot = true);
// True when Name's lower-case extension (with its dot) equals Ext lower-cased.
bool IEHasFileExt(const std::string& Name, const std::string& Ext);
// True when List is "*.*" (or "*.*;"), or when the extension (dot added when missing) followed by
// ";" occurs in List + ";" (both lower-cased): IEExtInList("JPG", "*.bmp;*.jpg") is true. An
// empty extension is never in a list.
bool IEExtInList(const std::string& Ext, const std::string& List);
bool IEFileExtInList(const std::string& Name, const std::string& List);
// The first extension of an extension list: from its first "." up to the next ";"
// ("*.jpg;*.jpeg" -> ".jpg", case kept); "" when there is no ".".
std::string IEFirstExtOfList(const std::string& List);
// The extension a file mask names; the same rule as IEFirstExtOfList.
std::string IEExtractMaskExtension(const std::string& List);
// Path with a trailing '/' added when missing; "" stays "".
std::string IEAddBackSlash(const std::string& Path);
// "dir/name.ext" -> "name".
std::string IEExtractFileNameNoExt(const std::string& Name);
// Split at the last '/': "dir/sub/name" -> "dir/sub" and "name"; "/name" -> "/".
std::string IEExtractFileDirW(const std::string& Name);
std::string IEExtractFileNameW(const std::string& Name);
// "X:" when the second character is ':'; for a name starting with two backslashes
// ("\\server\share\dir") the text up to the backslash after the share name ("\\server\share");
// else "".
std::string IEGetDriveOrShare(const std::string& Path);
// 1 "http://", 2 "https://", 3 "ftp://" (any case), else 0.
int32_t IEGetURLType(const std::string& URL);

// ---- File tests and details ----
// True for an existing entry that is not a folder (links followed).
bool IEFileExists(const std::string& FileName);
bool IEFileExistsW(const std::string& FileName);
bool IEDirectoryExists(const std::string& Dir);
// True for an existing entry that nobody may write to (no write permission bit set).
bool IEFileIsReadOnly(const std::string& FileName);
// Size and the creation and last-write times (local TDateTime) of a file or folder; false, with
// the outputs untouched, when it cannot be found. The creation time is the birth time where the
// file system records one, else the last-write time.
bool IEGetFileDetails(const std::string& FileName, int64_t& Size, TDateTime& Created, TDateTime& Modified);
int64_t IEGetFileSize(const std::string& FileName); // 0 when not found
bool IEIsDirectory(const std::string& FileName);    // false when not found
// Sets only the last-access time of an existing file to now (the last-write time stays); errors
// (a missing file, no permission) are ignored.
void IEUpdateFileAccessTime(const std::string& FileName);
// The last-access time of a file as seconds since 1970 (fractions kept); false when not found.
bool IEGetFileAccessTime(const std::string& FileName, double& UnixSeconds);

// A FILETIME count: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using TIEFileTime = uint64_t;
// UTC file time to local date-time and back, with the system's time-zone rules; 0 gives 0.
TDateTime IEFileTimeToDateTime(TIEFileTime FileTime);
TIEFileTime IEDateTimeToFileTime(TDateTime DateTime);
// Version resource "major.minor.release.build": Linux executables carry none, so always "".
std::string IEGetFileVersion(const std::string& FileName);

// ---- System ----
// Milliseconds of a monotonic clock, wrapping at 32 bits.
uint32_t IEGetTickCount();
// True when at least Ms milliseconds passed since Start, across the 32-bit wrap-around.
bool IEElapsedTicks(uint32_t Start, uint32_t Ms);
// Total or available physical memory in bytes (0 when the system does not tell). Available is
// what new work can have without swapping: free memory and the caches the system can drop. The
// total alone is also IEGetPhysicalMemory() of sysutils.
int64_t IEGetPhysicalMemory(bool Available);
// True when the processor has MMX (every x86-64 one); false on other processors.
bool IEIsMMXPresent();
// Remote desktop sessions are a Windows notion: false.
bool IEIsRemoteSession();
// The Windows version: on this system always ieosUnknown, which comparisons treat as the newest.
TIEOpSys IEGetOpSys();

// Keyboard, mouse and display state come from the desktop layer.
bool IEIsKeyPressed(int32_t Key);
bool IEIsPrimaryMouseButtonDown();
// The primary screen's rotation in degrees (0, 90, 180, 270); 0 without a display.
int32_t IEGetDisplayOrientation();
// Opens the clipboard (platform/gui/clipboard.h), trying 10 times with a 20 ms pause while it is
// busy; False at once when the program has no GUI object.
bool IEOpenClipboard();
// Registered format names on the clipboard with their ids (standard formats have no name), and
// the id of one name that is on the clipboard (0 when absent).
std::vector<std::pair<std::string, uint32_t>> IEGetClipboardFormatNames();
uint32_t IEGetClipboardFormatByName(const std::string& Name);
