#pragma once
// A window manager for the tests that need the frames and places a real desktop gives windows.
#include <QProcess>
#include <QString>
#include <QTest>

#include <filesystem>
#include <iostream>
#include <string>

#include "app_xvfb_support.h"
#include "support/tool_runner.h"

namespace apptest {

// Starts a window manager (openbox) in Wm and waits until it manages windows (it makes ReadyFile
// then, by its start-up command). False, and a line saying the test skipped, when none is
// installed.
inline bool StartWindowManager(QProcess& Wm, const std::string& ReadyFile) {
  const std::string openbox = pixtest::FindTool("openbox");
  if (openbox.empty()) {
    std::cout << "skipped: no openbox (scripts/setup.sh installs it)" << std::endl;
    return false;
  }
  Wm.start(QString::fromStdString(openbox),
           {"--sm-disable", "--startup", QString::fromStdString(pixtest::FindTool("touch") + " " + ReadyFile)});
  EXPECT_TRUE(Wm.waitForStarted(kDeadlineMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(ReadyFile); }, kDeadlineMs))
      << "the window manager did not start";
  return true;
}

} // namespace apptest
