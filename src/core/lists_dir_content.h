#pragma once
// Folder listing by search pattern: a folder followed by a mask such as "*.*" or "*.jpg", or
// the full name of one entry. Paths are UTF-8 with '/' as the delimiter.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/rtl/object.h"
#include "platform/rtl/sysutils.h"

class TStrings;

// Mask rules: '*' matches any run of characters, '?' one character, letters match without
// regard to case; "*.*" and "*" match every name, also one without an extension. A pattern
// without wildcards names one entry, matched exactly.
// Hidden entries are those whose name starts with '.'. A symbolic link is listed as what it
// points at (a link to a folder is a folder); a dangling one as a file of size 0.
class TIEDirContent : public TObject {
public:
  // Starts the listing at once. A missing or unreadable folder is not an error: the first
  // GetItem just returns false. `CheckDirLinks` goes to CheckLinks.
  TIEDirContent(const std::string& dir, bool CheckDirLinks = false);
  ~TIEDirContent() override;

  // The next wanted entry: its name without path goes to `sFilename` (emptied first, also
  // when nothing is left) and its attributes to the properties. False when no entry is left.
  // "." and ".." are never returned. With CheckLinks, a ".lnk" shortcut is resolved to tell
  // whether it points at a folder.
  bool GetItem(std::string& sFilename, bool bGetFiles, bool bGetDirs, bool bGetHidden);

  bool IsFolder() const { return fIsDir; }
  bool IsHiddenFile() const { return fIsHidden; }
  int64_t FileSizeBytes() const { return fFileSizeBytes; }
  // Local date and time of the entry (creation falls back to the last write when the file
  // system does not keep it).
  TDateTime CreateDate() const { return fCreateDate; }
  TDateTime EditDate() const { return fEditDate; }
  TDateTime AccessDate() const { return fAccessDate; }
  bool CheckLinks() const { return fCheckLinks; }
  void SetCheckLinks(bool v) { fCheckLinks = v; }

  // Clears `strings` and adds every wanted entry of the pattern `path`; with IncludePath each
  // entry is the pattern's folder (with a trailing '/') plus the name.
  static void PopulateStrings(const std::string& path, TStrings& strings, bool bGetFiles, bool bGetDirs,
                              bool bGetHidden, bool IncludePath);

private:
  struct TFindState;
  bool AcceptItem(bool isDir, bool isHidden, bool bGetFiles, bool bGetDirs, bool bGetHidden) const;
  // Size and dates from the entry's statx record (nullptr: none could be read).
  void ReadAttributes(const void* Stat);

  bool fFirstGot = false;
  std::unique_ptr<TFindState> fHandle;  // null when nothing matched
  bool fIsDir = false;
  bool fIsHidden = false;
  int64_t fFileSizeBytes = 0;
  TDateTime fCreateDate = 0;
  TDateTime fEditDate = 0;
  TDateTime fAccessDate = 0;
  std::string fDirectory;
  bool fCheckLinks = false;
};

// The folder of `pattern` (with a trailing '/', empty when the pattern has no folder) plus the
// name of its first wanted entry; "" when none. Flags as for TIEDirContent::GetItem.
std::string IEFindFirstMatchingFile(const std::string& pattern, bool bGetFiles, bool bGetDirs, bool bGetHidden);
