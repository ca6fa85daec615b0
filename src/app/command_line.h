#pragma once
// The program's command line before any window exists: --help and --version answer and end the
// program; an option the program does not know ends it with the usage on the error stream;
// anything else is the image to open.
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

struct TCommandLine {
  // The run ends here with ExitCode (after --help or --version: 0; after an unknown option: 2).
  bool Exit = false;
  int ExitCode = 0;
  // What the main window gets: the file names, options taken out.
  std::vector<std::string> Files;
};

// Args are the arguments after the program name; Out receives the usage or the version, Err the
// complaint about an unknown option followed by the usage. "--" ends the options, so a file whose
// name starts with "-" can still be opened (so can "./-name"). The options of the toolkit
// ("-platform NAME", "-style NAME", "-reverse", ...) are let through: the application object takes
// them out later.
TCommandLine IEParseCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                                std::ostream& Err = std::cerr);
