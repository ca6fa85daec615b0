// The command line: --help and --version answer without a window, an unknown option is refused;
// a folder named on it is refused by name.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <sstream>

#include "app/command_line.h"
#include "app/main_form.h"
#include "app_test_support.h"

namespace {

TEST(CommandLine, OptionsAnswerAndEndTheRunWhileFilesGoToTheWindow) {
  struct TCase {
    std::vector<std::string> Args;
    bool Exit;
    const char* OutStart; // what the output starts with ("" for none)
    std::vector<std::string> Files;
  } cases[] = {
      {{}, false, "", {}},
      {{"a.png"}, false, "", {"a.png"}},
      {{"--help"}, true, "Usage: pixmora [IMAGE]\n", {}},
      {{"-h", "a.png"}, true, "Usage: pixmora [IMAGE]\n", {}},
      {{"--version"}, true, "Pixmora 2.8\n", {}},
      {{"a.png", "--version"}, true, "Pixmora 2.8\n", {}},
      {{"--", "--help"}, false, "", {"--help"}},
  };
  for (const TCase& c : cases) {
    std::ostringstream out;
    const TCommandLine r = IEParseCommandLine(c.Args, out);
    const std::string where = c.Args.empty() ? "(none)" : c.Args[0];
    EXPECT_EQ(r.Exit, c.Exit) << where;
    EXPECT_EQ(r.ExitCode, 0) << where;
    EXPECT_EQ(out.str().rfind(c.OutStart, 0), 0u) << where << ": " << out.str();
    if (!*c.OutStart) {
      EXPECT_TRUE(out.str().empty()) << where;
    }
    if (!c.Exit) {
      EXPECT_EQ(r.Files, c.Files) << where;
    }
  }
  std::ostringstream help;
  IEParseCommandLine({"--help"}, help);
  EXPECT_NE(help.str().find("--version"), std::string::npos);
}

// An option the program does not know is refused with the usage on the error stream, wherever it
// stands; a file whose name starts with "-" opens after "--" or as "./-name", and the toolkit's
// own options (with their values) pass to it.
TEST(CommandLine, UnknownOptionsAreRefusedAndDashFilesStillOpen) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Refused; // the option named in the complaint; null when the line is accepted
    std::vector<std::string> Files;
  } cases[] = {
      {{"--bogus"}, "--bogus", {}},
      {{"a.png", "-x"}, "-x", {}},
      {{"-"}, "-", {}},
      {{"--platform-x", "a.png"}, "--platform-x", {}},
      {{"--", "-x"}, nullptr, {"-x"}},
      {{"./-x"}, nullptr, {"./-x"}},
      {{"-style", "fusion", "a.png"}, nullptr, {"a.png"}},
      {{"--platform=xcb", "-reverse", "a.png"}, nullptr, {"a.png"}},
      {{"-platform", "offscreen", "--", "--bogus"}, nullptr, {"--bogus"}},
  };
  for (const TCase& c : cases) {
    std::ostringstream out, err;
    const TCommandLine r = IEParseCommandLine(c.Args, out, err);
    SCOPED_TRACE(c.Args[0]);
    EXPECT_TRUE(out.str().empty()) << out.str();
    if (c.Refused) {
      EXPECT_TRUE(r.Exit);
      EXPECT_NE(r.ExitCode, 0);
      EXPECT_EQ(err.str().rfind(std::string("pixmora: unknown option ") + c.Refused + "\n", 0), 0u) << err.str();
      EXPECT_NE(err.str().find("Usage: pixmora [IMAGE]\n"), std::string::npos) << err.str();
    } else {
      EXPECT_FALSE(r.Exit);
      EXPECT_TRUE(err.str().empty()) << err.str();
      EXPECT_EQ(r.Files, c.Files);
    }
  }
}

class CommandLineWindow : public apptest::TAppFixture {};

TEST_F(CommandLineWindow, AFolderArgumentIsNotAnImageFile) {
  std::filesystem::create_directories(Dir("pics"));
  apptest::TDialogScript script;
  script.Press("OK");
  TMainForm f({Dir("pics")});
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  QApplication::processEvents();
  ASSERT_EQ(script.Messages.size(), 1u);
  EXPECT_EQ(script.Messages[0], "Not an image file: " + Dir("pics"));
  EXPECT_EQ(f.PageCount(), 0);
  EXPECT_TRUE(f.Recent().Items().empty() || f.Recent().Items().front() != Dir("pics"));
  f.close();
}

} // namespace
