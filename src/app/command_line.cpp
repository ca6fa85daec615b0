#include "app/command_line.h"

#include "app/app_dialogs.h"

TCommandLine IEParseCommandLine(const std::vector<std::string>& Args, std::ostream& Out) {
  TCommandLine r;
  bool options = true;
  for (const std::string& a : Args) {
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      Out << "Usage: pixmora [IMAGE]\n"
             "Shows IMAGE (any format Pixmora reads) in the main window;\n"
             "without one the window opens empty.\n"
             "\n"
             "  -h, --help     show this text and exit\n"
             "      --version  show the version and exit\n";
      r.Exit = true;
      return r;
    } else if (options && a == "--version") {
      Out << "Pixmora " << kProgramVersion << "\n";
      r.Exit = true;
      return r;
    } else {
      r.Files.push_back(a);
    }
  }
  return r;
}
