#pragma once
// Shortcuts: symbolic links and desktop entries of Type=Link stand for another file. Reading one
// gives its target and the texts it carries; anything else (".lnk" shortcuts of another system
// among them) is no shortcut here.
#include <cstdint>
#include <string>

struct TShellLinkInfo {
  std::string PathName;
  std::string Arguments;
  std::string Description;
  std::string WorkingDirectory;
  std::string IconLocation;
  int32_t IconIndex = 0;
  int32_t ShowCmd = 0;
  uint16_t HotKey = 0;
};

// A symbolic link: its target (relative targets taken from the link's folder) as PathName. A
// desktop entry ("[Desktop Entry]" with Type=Link): its URL (a file: URL as a path) as PathName,
// Comment as Description, Icon as IconLocation. ShowCmd is 1 (shown normally). Raises
// EIEException for a file that is neither, or cannot be read.
void IEReadShellLink(const std::string& FileName, TShellLinkInfo& Info);
// The file a ".lnk" name stands for (IEReadShellLink's PathName); any other name, or a link that
// cannot be read, is its own target.
std::string IEResolveShellLink(const std::string& FileName);
