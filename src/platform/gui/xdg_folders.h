#pragma once
// The desktop's base folders (XDG base directories) that the shell services read.
#include <string>
#include <vector>

// $XDG_CACHE_HOME when it is absolute, else ~/.cache; empty without a home folder.
std::string IEXdgCacheHome();
// Sub under the user's data folder ($XDG_DATA_HOME when absolute, else ~/.local/share), then under
// each of $XDG_DATA_DIRS (else /usr/local/share and /usr/share), in the order they are searched.
std::vector<std::string> IEXdgDataFolders(const std::string& Sub);
