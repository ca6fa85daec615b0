/*
 * Sorts the arguments in one pass from left to right. Toolkit options are skipped with their
 * values, while help, version or an unknown option ends the pass at once. What remains is
 * collected as file names. The two name tables decide how many arguments a skipped option takes; a
 * name in neither is unknown.
 */
#include "app/command_line.h"

#include "app/app_dialogs.h"

namespace {

void Usage(std::ostream& To) {
  To << "Usage: pixmora [IMAGE]\n"
        "Shows IMAGE (any format Pixmora reads) in the main window;\n"
        "without one the window opens empty.\n"
        "\n"
        "  -h, --help     show this text and exit\n"
        "      --version  show the version and exit\n"
        "  --             ends the options: a file named \"-x\" opens as\n"
        "                 \"pixmora -- -x\" or \"pixmora ./-x\"\n";
}

// The toolkit's own options (with one dash or two); the first group takes the next argument as
// its value unless it is written "-option=value".
const char* const kToolkitWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                         "qwindowgeometry", "qwindowtitle",  "qwindowicon",   "style",
                                         "stylesheet",      "session",       "display",       "geometry"};
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};

// 0: not a toolkit option; 1: one argument; 2: it and the value after it.
int ToolkitOption(const std::string& Arg) {
  // Arg must start with "-", which the caller has checked; "-style" and "--style" both give
  // "style".
  std::string name = Arg.substr(Arg.rfind("--", 0) == 0 ? 2 : 1);
  const size_t eq = name.find('=');
  const bool inlineValue = eq != std::string::npos;
  // "-style=x" is looked up as "style" and takes one argument, "-style x" takes two.
  if (inlineValue) name.resize(eq);
  for (const char* o : kToolkitWithValue)
    if (name == o) return inlineValue ? 1 : 2;
  for (const char* o : kToolkitFlags)
    if (name == o) return 1;
  return 0;
}

} // namespace

TCommandLine IEParseCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  TCommandLine r;
  bool options = true;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    // The empty test must come before a[0]; an empty argument counts as a file name. A lone "-"
    // goes on to the option tests and ends as unknown.
    if (!options || a.empty() || a[0] != '-') {
      r.Files.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--help" || a == "-h") {
      Usage(Out);
      r.Exit = true;
      return r;
    } else if (a == "--version") {
      Out << "Pixmora " << kProgramVersion << "\n";
      r.Exit = true;
      return r;
    } else if (const int n = ToolkitOption(a)) {
      // The loop's ++i passes the option itself, so 2 adds just 1 for the value. A value missing
      // at the end simply ends the loop.
      i += size_t(n - 1);
    } else {
      Err << "pixmora: unknown option " << a << "\n";
      Usage(Err);
      r.Exit = true;
      r.ExitCode = 2;
      // Names collected before the bad option are dropped; help and version keep theirs.
      r.Files.clear();
      return r;
    }
  }
  return r;
}
