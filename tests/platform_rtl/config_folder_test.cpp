/*
 * Runs a table of XDG_CONFIG_HOME and HOME pairs through the lookup of the config folder. Each row
 * sets both variables, then checks the folder and the registry file name, so the two answers are
 * compared under the same environment.
 */
#include "platform/rtl/config_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/rtl/registry.h"
#include "rtl_test_support.h"

namespace {

using pixtest::TScopedEnv;

struct TEnvCase {
  const char* Name;
  std::optional<std::string> XdgConfigHome; // nullopt: unset
  std::optional<std::string> Home;
  // The full path expected, with no trailing slash; empty when neither variable gives an absolute
  // path.
  std::string Folder;
};

// The XDG rule: an absolute XDG_CONFIG_HOME, else an absolute HOME's .config; nothing else.
const TEnvCase kCases[] = {
    {"xdg wins over home", "/cfg", "/home/u", "/cfg/Pixmora"},
    {"xdg with a trailing slash", "/cfg/", "/home/u", "/cfg/Pixmora"},
    {"xdg without home", "/cfg", std::nullopt, "/cfg/Pixmora"},
    {"xdg unset", std::nullopt, "/home/u", "/home/u/.config/Pixmora"},
    {"xdg empty", "", "/home/u", "/home/u/.config/Pixmora"},
    {"xdg relative is ignored", "cfg", "/home/u", "/home/u/.config/Pixmora"},
    {"home with a trailing slash", std::nullopt, "/home/u/", "/home/u/.config/Pixmora"},
    {"home is the root", std::nullopt, "/", "/.config/Pixmora"},
    {"neither set", std::nullopt, std::nullopt, ""},
    {"home empty", std::nullopt, "", ""},
    {"home relative", "", "home/u", ""},
};

TEST(ConfigFolder, FollowsTheXdgRuleForEveryEnvironment) {
  for (const TEnvCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Both variables are put in place for every row, the unset ones too, since a value inherited
    // from the shell running the tests could otherwise decide the result.
    TScopedEnv xdg("XDG_CONFIG_HOME", c.XdgConfigHome);
    TScopedEnv home("HOME", c.Home);
    EXPECT_EQ(IEConfigFolder(), c.Folder);
    // The registry store lives there, or nowhere when no folder is known.
    EXPECT_EQ(TRegistry::RegistryFileName(), c.Folder.empty() ? "" : c.Folder + "/registry.ini");
  }
}

} // namespace
