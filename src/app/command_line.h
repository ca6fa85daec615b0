#pragma once
// The program's command line before any window exists: --help and --version answer and end the
// program; anything else is the image to open.
#include <ostream>
#include <string>
#include <vector>

struct TCommandLine {
  // The run ends here with ExitCode (after --help or --version).
  bool Exit = false;
  int ExitCode = 0;
  // What the main window gets: the file names, options taken out.
  std::vector<std::string> Files;
};

// Args are the arguments after the program name; Out receives the usage or the version. "--"
// ends the options, so a file whose name starts with "--" can still be opened.
TCommandLine IEParseCommandLine(const std::vector<std::string>& Args, std::ostream& Out);
