// Scanner sessions run SANE in a helper process: one that is killed in the middle of a page fails
// that page with a reason instead of hanging, is reaped with its session, and the device opens
// again in a new session.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scanner.h"
#include "platform/rtl/errors.h"
#include "support/sane_test_backend.h"

namespace {

// This process's children running the scanner's helper (zombies included).
std::vector<pid_t> Helpers() {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (comm) state ppid ...
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == "pixmora-scan") out.push_back(std::stoi(name));
  }
  return out;
}

TEST(ScannerSession, HelperKilledMidPageFailsThePageAndTheDeviceOpensAgain) {
  pixtest::TSaneTestBackend sane;
  const TIEScannerOptions options = {{"resolution", "30"}, {"mode", "Color"}, {"test-picture", "Color pattern"}};
  {
    TIEScannerSession session("test:0", options);
    const std::vector<pid_t> helpers = Helpers();
    ASSERT_EQ(helpers.size(), 1u);
    TIEScannedPage page;
    int calls = 0;
    try {
      session.ScanPage(page, [&](int32_t) {
        if (calls++ == 0) kill(helpers[0], SIGKILL);
        return true;
      });
      ADD_FAILURE() << "the page was scanned without its helper";
    } catch (const EIEException& e) {
      EXPECT_NE(std::string(e.what()).find("helper ended unexpectedly"), std::string::npos) << e.what();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(page.Width, 0);
    // The session stays failed, with the same reason.
    EXPECT_THROW(session.ScanPage(page), EIEException);
  }
  EXPECT_TRUE(Helpers().empty());

  TIEScannerSession again("test:0", options);
  TIEScannedPage page;
  ASSERT_TRUE(again.ScanPage(page));
  EXPECT_EQ(page.Width, 94);
  EXPECT_EQ(page.DpiX, 30);
  EXPECT_EQ(Helpers().size(), 1u);
}

}  // namespace
