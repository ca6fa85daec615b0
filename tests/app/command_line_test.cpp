// The command line: --help and --version answer without a window; a folder named on it is
// refused by name.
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

class CommandLineWindow : public apptest::TAppFixture {};

TEST_F(CommandLineWindow, AFolderArgumentIsNotAnImageFile) {
  std::filesystem::create_directories(Dir("pics"));
  apptest::TDialogScript script;
  script.Press("OK");
  TMainForm f({Dir("pics")});
  f.show();
  f.FormShow();
  QApplication::processEvents();
  ASSERT_EQ(script.Messages.size(), 1u);
  EXPECT_EQ(script.Messages[0], "Not an image file: " + Dir("pics"));
  EXPECT_EQ(f.PageCount(), 0);
  EXPECT_TRUE(f.Recent().Items().empty() || f.Recent().Items().front() != Dir("pics"));
  f.close();
}

} // namespace
