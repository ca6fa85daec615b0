/*
 * Builds folder paths from the environment, falling back to defaults when a variable is unset or
 * unusable. The folders are not checked for existence.
 */
#include "platform/gui/xdg_folders.h"

#include <algorithm>
#include <cstdlib>

std::string IEXdgCacheHome() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.cache" : std::string();
}

std::vector<std::string> IEXdgDataFolders(const std::string& Sub) {
  std::vector<std::string> r;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome == '/')
    r.push_back(std::string(dataHome) + "/" + Sub);
  else if (home && *home)
    r.push_back(std::string(home) + "/.local/share/" + Sub);
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string all = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= all.size()) {
    // The last entry has no colon after it, so its end is the string's length. Empty entries are
    // skipped: "/a::/b" gives /a and /b.
    const size_t end = std::min(all.find(':', start), all.size());
    if (end > start) r.push_back(all.substr(start, end - start) + "/" + Sub);
    start = end + 1;
  }
  return r;
}
