/*
 * Finds the file a shortcut stands for. Symbolic links are answered from the link itself, and
 * whatever is no symbolic link goes to the desktop-entry parser, which fills the same
 * TShellLinkInfo. Reading raises when neither way works; resolving catches that exception and
 * hands the name back unchanged.
 */
#include "core/shell_links.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/file_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

// Desktop entries are small text files: a larger file is no shortcut.
constexpr uintmax_t kMaxEntryBytes = 64 * 1024;

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file://host/path" and "file:/path" as a path, percent escapes decoded; other URLs as they are.
std::string UrlToPath(const std::string& Url) {
  std::string p;
  if (Url.rfind("file://", 0) == 0) {
    const size_t slash = Url.find('/', 7);
    p = slash == std::string::npos ? std::string() : Url.substr(slash);
  } else if (Url.rfind("file:", 0) == 0) {
    p = Url.substr(5);
  } else {
    return Url;
  }
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. A '%' without two hex digits behind it is kept as it
    // stands.
    if (p[i] == '%' && i + 2 < p.size() && HexDigit(p[i + 1]) >= 0 && HexDigit(p[i + 2]) >= 0) {
      out.push_back(char(HexDigit(p[i + 1]) * 16 + HexDigit(p[i + 2])));
      i += 2;
    } else {
      out.push_back(p[i]);
    }
  }
  return out;
}

// The keys of the "[Desktop Entry]" group; false when the file has none or is no link entry.
bool ReadDesktopLink(const fs::path& Path, TShellLinkInfo& Info) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(Path, ec);
  if (ec || size > kMaxEntryBytes) return false;
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  bool inGroup = false, seenGroup = false, isLink = false;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line, " \t\r");
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      seenGroup = seenGroup || inGroup;
      continue;
    }
    const size_t eq = line.find('=');
    // Keys of other groups are ignored; of a repeated key the last value wins.
    if (!inGroup || eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq), " \t\r"), value = Trim(line.substr(eq + 1), " \t\r");
    if (key == "Type") isLink = value == "Link";
    else if (key == "URL") Info.PathName = UrlToPath(value);
    else if (key == "Comment") Info.Description = value;
    else if (key == "Icon") Info.IconLocation = value;
  }
  // Info may be partly filled when this is false; IEReadShellLink raises then.
  return seenGroup && isLink && !Info.PathName.empty();
}

}  // namespace

void IEReadShellLink(const std::string& FileName, TShellLinkInfo& Info) {
  Info = TShellLinkInfo{};
  Info.ShowCmd = 1;
  const fs::path p = fs::u8path(FileName);
  std::error_code ec;
  if (fs::is_symlink(p, ec)) {
    fs::path target = fs::read_symlink(p, ec);
    if (ec) throw EIEException("Cannot read the link " + FileName);
    // A link "/a/l" holding "../b" becomes "/a/../b", which is normalised to "/b". The target need
    // not exist.
    if (target.is_relative()) target = p.parent_path() / target;
    const std::u8string u = target.lexically_normal().u8string();
    Info.PathName.assign(u.begin(), u.end());
    return;
  }
  if (!ReadDesktopLink(p, Info)) throw EIEException("Not a shortcut: " + FileName);
}

std::string IEResolveShellLink(const std::string& FileName) {
  if (!IEHasFileExt(FileName, ".lnk")) return FileName;
  try {
    TShellLinkInfo info;
    IEReadShellLink(FileName, info);
    return info.PathName;
  } catch (const EIEException&) {
    return FileName;
  }
}
