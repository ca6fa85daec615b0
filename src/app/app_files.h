#pragma once
// Files and folders of the program: the recent-files list, the supported extensions, a folder's
// images in the chosen order with next and previous, the private temporary folder, and the short
// texts the status line shows. Plain C++ (Qt stays inside the .cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/locale_compare.h"

// ---- Places ----
// The configuration folder (IEConfigFolder: "$XDG_CONFIG_HOME/Pixmora" or
// "$HOME/.config/Pixmora", without a trailing '/'); empty when the environment names none.
std::string IEAppDataFolder();
// The folder of the running program, with a trailing '/' (where transl.dt and the other installed
// files are).
std::string IEProgramFolder();
// Makes IEProgramFolder answer Folder (empty: the real one again); for tests.
void IESetProgramFolder(const std::string& Folder);
// The program's own temporary folder ("<tmp>/pixmora-<uid>"), made with mode 0700 when missing; a
// folder of that name owned by someone else or open to others is refused and a fresh one is made.
// Empty when none can be made.
std::string IEPrivateTempFolder();
// Deletes the regular "magick-*" files of the private temporary folder (nothing else, nothing of
// other programs). Returns how many were deleted.
int32_t DeleteMagickTempFiles();

// A file name as the program keeps it: absolute and without "." or ".." steps, so that the folder
// panel, Next and Previous and the recent list see the same folder whatever folder the program
// was started in. Empty names, addresses ("scheme://...") and device paths ("WPD:...") stay.
std::string IEAbsoluteFileName(const std::string& FileName);

// ---- Text files of the program ----
// Lines of a UTF-8 file without its signature; CR LF and LF both end a line; a missing file gives
// false and no lines.
bool IELoadLines(const std::string& FileName, std::vector<std::string>& Lines);

// The recent-files list: most recent first, lookups ignore case.
class TRecentFiles {
public:
  static constexpr size_t MaxEntries = 15;
  // Replaces the list by the lines of the file (a longer file is read whole); empty lines skipped.
  bool LoadFromFile(const std::string& FileName);
  // Plain UTF-8, one path a line, each ended by LF; saved safely (TIESafeSaveFile). False when
  // the file cannot be written (an old file then stays as it was). Files with a signature or CR LF
  // line ends still load.
  bool SaveToFile(const std::string& FileName) const;
  // Moves FileName, made absolute, to the front (or inserts it there), then cuts the list to
  // MaxEntries (a longer list read from a file is cut too). An empty name changes nothing.
  void Add(const std::string& FileName);
  void Clear() { fItems.clear(); }
  const std::vector<std::string>& Items() const { return fItems; }

private:
  std::vector<std::string> fItems;
};

// ---- A folder's images ----
struct TFileDetails {
  std::string Name; // without folder
  int64_t Size = 0;
  int64_t Time = 0; // last write, seconds
};

// Extensions (with their dot) that count as images; the match ignores case.
class TSupportedExtensions {
public:
  bool LoadFromFile(const std::string& FileName);
  void Assign(const std::vector<std::string>& Extensions);
  // Adds more (each extension stays once).
  void Add(const std::vector<std::string>& Extensions);
  bool Contains(const std::string& FileName) const;
  bool Empty() const { return fExt.empty(); }
  // Lower case, with their dot, sorted.
  const std::vector<std::string>& Items() const { return fExt; }

private:
  std::vector<std::string> fExt; // lower case
};

// The extensions (".png", lower case) of every file the program opens: the formats of the registry
// that have a reader (or that the I/O component reads itself: PDF documents, metafiles, vector
// objects), the layered "pxl", and ZIP archives while the archive reader is there.
std::vector<std::string> IEOpenableExtensions();

// Plain order of names (code points).
int IEPlainCompare(const std::string& A, const std::string& B);

// Appends a TFileDetails for every supported regular file of Folder (with or without trailing
// '/'); a folder that cannot be listed appends nothing. A folder inside a ZIP archive
// ("/p/a.zip/" or "/p/a.zip/inner") lists the archive's items there.
void ListSupportedFiles(std::vector<TFileDetails>& List, const std::string& Folder, const TSupportedExtensions& Ext);
// Orders the list by FileListSorting: 0 none, 1 natural names, 2 plain names, 3 time (then plain
// name), 4 size.
void SortFileList(std::vector<TFileDetails>& List, int32_t Sorting);
// The next / previous supported file of Path's folder, or empty (no wrap-around). Path takes its
// place in the order even when the list leaves it out (an extension not listed, a file gone), so
// stepping goes on from there. A relative Path counts from the current folder; the result is
// absolute.
std::string GetNextFile(const std::string& Path, const TSupportedExtensions& Ext, int32_t Sorting);
std::string GetPreviousFile(const std::string& Path, const TSupportedExtensions& Ext, int32_t Sorting);

// ---- Names and texts ----
bool IsVideoFile(const std::string& FileName);
// The extensions IsVideoFile knows, lower case with their dot.
const std::vector<std::string>& VideoExtensions();
// "0.49 KB", "1024 KB", "1 MB": two decimals at most, the locale's decimal separator; KB at least.
std::string FileSizeToStr(int64_t Size);
// "Monochrome", "256 colors", "4,096 colors", "24 bit color"; empty below 1 bit.
std::string IEColorDepthToStr(int32_t Bits);
// The display names of the resampling filters; "ERROR" outside 0..18.
std::string ResampleFilterName(int32_t Index);
