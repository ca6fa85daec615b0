#pragma once
// The tests that need a real X display: outside one, the test runs again in a child process under
// xvfb-run, and the parent checks that the child passed.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <string>

#include "support/tool_runner.h"

namespace apptest {

// Outside the display (ChildFlag not set): runs the current test again in a child under xvfb-run
// with ChildFlag=1, checks it passed, leaves its output in Out and returns true (the test ends
// here); Skipped is set when there is no xvfb-run. Inside the child: false, the test goes on.
inline bool RanInXvfbChild(const char* ChildFlag, bool& Skipped, std::string& Out) {
  if (std::getenv(ChildFlag)) return false;
  if (pixtest::FindTool("xvfb-run").empty()) {
    Skipped = true;
    return true;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto r = pixtest::RunTool({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "env", "QT_QPA_PLATFORM=xcb",
                                   // The X platform's D-Bus use keeps memory to the end: leaks are
                                   // the offscreen tests' to find.
                                   "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", std::string(ChildFlag) + "=1",
                                   self,
                                   std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                                  {std::string(), 300000});
  EXPECT_TRUE(r.Ok()) << r.Describe() << "\n" << r.Out;
  EXPECT_NE(r.Out.find("[  PASSED  ] 1 test"), std::string::npos) << r.Out;
  Out = r.Out;
  return true;
}

// Echoes the line of Out that starts at each place Say stands (only the first when Every is false).
inline void EchoChildLines(const std::string& Out, const char* Say, bool Every) {
  for (size_t at = Out.find(Say); at != std::string::npos; at = Every ? Out.find(Say, at + 1) : std::string::npos)
    std::cout << Out.substr(at, Out.find('\n', at) - at) << std::endl;
}

// RanInXvfbChild, then the child's lines that start with each of Says echoed here (every one of
// them when Every, else the first).
inline bool RanInXvfbChildEchoing(const char* ChildFlag, bool& Skipped, std::initializer_list<const char*> Says,
                                  bool Every) {
  std::string out;
  if (!RanInXvfbChild(ChildFlag, Skipped, out)) return false;
  for (const char* say : Says) EchoChildLines(out, say, Every);
  return true;
}

// Where a window test leaves the screenshot Name for a person to look at: in the folder
// PIXMORA_SCREENSHOT_DIR names (made when missing); empty when none is named, and nothing is kept.
inline std::string ScreenshotFile(const std::string& Name) {
  const char* dir = std::getenv("PIXMORA_SCREENSHOT_DIR");
  if (!dir || !*dir) return std::string();
  std::filesystem::create_directories(dir);
  return (std::filesystem::path(dir) / Name).string();
}

// Saves Shot as File and says so, for the parent to echo.
inline void KeepShot(const QPixmap& Shot, const std::string& File) {
  if (Shot.save(QString::fromStdString(File), "PNG")) std::cout << "screenshot: " << File << std::endl;
}

// What a window is waited for is there long before this on any machine.
inline constexpr int kDeadlineMs = 20000;

// Peak signal-to-noise ratio of two pictures over their common top-left part, in dB (99 when equal).
inline double Psnr(const QImage& A, const QImage& B) {
  double sum = 0;
  const int w = std::min(A.width(), B.width()), h = std::min(A.height(), B.height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      for (int s : {16, 8, 0}) {
        const double d = double((a >> s) & 255) - double((b >> s) & 255);
        sum += d * d;
      }
    }
  const double mse = sum / (3.0 * w * h);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace apptest
