#pragma once
// Where the program keeps its settings (the registry store, the recent-files list and the other
// files of the user's configuration).
#include <string>

// The configuration folder by the XDG rule, read from the environment at each call:
// "$XDG_CONFIG_HOME/Pixmora" when XDG_CONFIG_HOME holds an absolute path, else
// "$HOME/.config/Pixmora" when HOME does. Empty when neither does: no folder is known, and
// nothing should be read or written in one then (a relative path would land wherever the program
// happens to run, and a shared fallback such as /tmp could hold someone else's files).
// Without a trailing '/'.
std::string IEConfigFolder();
