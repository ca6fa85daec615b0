// The clipboard as other programs see it: a virtual X display (Xvfb), xclip reading and writing
// the clipboard, ImageMagick and pngcheck judging what it read.
//
// The Qt platform of a process is fixed when its GUI object is made, and the other tests run on
// the offscreen platform: so the parent test starts Xvfb and runs the checks in a child process of
// this same program (the disabled test below), on the X display.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library/init.h"
#include "core/settings.h"
#include "platform/gui/clipboard.h"
#include "components/vevozad_proc.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/pnm_image.h"
#include "support/spawn.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A program running beside the test while the test keeps answering the X server (the clipboard's
// owner must serve the requests of the program that reads it). Killed by its id when it is still
// running at the end.
class TBackgroundTool {
public:
  explicit TBackgroundTool(const std::vector<std::string>& Args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pixtest::TSpawnOptions o;
    o.Out = pixtest::TChildStream::Of(fds[1]);
    pixtest::SpawnProgram(Args, o, fPid);
    ::close(fds[1]);
    fOut = fds[0];
    ::fcntl(fOut, F_SETFL, ::fcntl(fOut, F_GETFL) | O_NONBLOCK);
  }
  ~TBackgroundTool() {
    if (fPid > 0) {
      ::kill(fPid, SIGKILL);
      ::waitpid(fPid, nullptr, 0);
    }
    if (fOut >= 0) ::close(fOut);
  }
  TBackgroundTool(const TBackgroundTool&) = delete;
  TBackgroundTool& operator=(const TBackgroundTool&) = delete;

  bool Started() const { return fPid > 0; }
  // Waits for the end, serving Qt's events meanwhile; False on a timeout or a failing exit.
  bool Finish(int TimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    int status = 0;
    bool ended = false;
    while (Clock::now() < deadline) {
      Drain();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (!ended && ::waitpid(fPid, &status, WNOHANG) == fPid) {
        ended = true;
        fPid = -1;
      }
      if (ended && !Drain()) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  const std::string& Out() const { return fOutput; }

private:
  // Reads what is there; False at the end of the output.
  bool Drain() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fOut, buf, sizeof buf);
      if (n > 0) {
        fOutput.append(buf, size_t(n));
        continue;
      }
      return n < 0; // 0: end; -1: nothing yet
    }
  }
  pid_t fPid = -1;
  int fOut = -1;
  std::string fOutput;
};

std::string ReadClipboard(const std::string& Target) {
  TBackgroundTool xclip({"xclip", "-selection", "clipboard", "-t", Target, "-o"});
  EXPECT_TRUE(xclip.Started());
  EXPECT_TRUE(xclip.Finish(20000)) << "xclip -t " << Target;
  return xclip.Out();
}

// The checks, on the X display the parent started.
TEST(ClipboardX11Child, DISABLED_Run) {
  const char* work = std::getenv("PIXMORA_X11_WORKDIR");
  if (!work) GTEST_SKIP() << "runs inside ClipboardX11.OtherProgramsShareOurFormats only";
  pixtest::TSuiteGuiApp gui;
  gui.Start("clipboard_x11");
  {
    TIEImagingLibraryScope scope;
    IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefVevozAd, iefPNG});
    std::mt19937 rng(8);
    auto img = pixtest::RgbBitmap(37, 23, [&](int32_t, int32_t) {
      return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    });
    img->AlphaChannel()->SetPixels_ie8(3, 4, 0); // translucent: the PNG goes too
    img->AlphaChannel()->SetFull(false);
    ASSERT_TRUE(TVevozAdProc::CreateFromBitmap(img.get())->CopyToClipboard(iecpFullImage));

    const std::string targets = ReadClipboard("TARGETS");
    for (const char* t : {"image/bmp", "image/png", "VEVOZAD RAW FORMAT"})
      EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;

    const std::string bmpFile = std::string(work) + "/clip.bmp", pngFile = std::string(work) + "/clip.png";
    ASSERT_TRUE(pixtest::WriteFileText(bmpFile, ReadClipboard("image/bmp")));
    const auto ppm = pixtest::RunTool({"convert", bmpFile, "-depth", "8", "ppm:-"});
    ASSERT_TRUE(pixtest::Succeeded(ppm));
    const pixtest::TPnmImage seen = pixtest::ParsePnm(ppm.Out);
    ASSERT_TRUE(seen.Valid());
    ASSERT_EQ(seen.Width, 37);
    ASSERT_EQ(seen.Height, 23);
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) {
        const TRGB c = img->GetPixels_ie24RGB(x, y);
        const uint8_t* p = seen.At(x, y);
        ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{c.r, c.g, c.b})) << x << "," << y;
      }
    ASSERT_TRUE(pixtest::WriteFileText(pngFile, ReadClipboard("image/png")));
    EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool({"pngcheck", pngFile})));

    // A PNG another program owns pastes.
    const std::string sample = std::string(PIXMORA_TESTDATA) + "/png/pngsuite/basn2c08.png";
    TBackgroundTool owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", sample});
    ASSERT_TRUE(owner.Started());
    const uint32_t png = IERegisterClipboardFormat("PNG");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline &&
           (IEClipboardHasFormat(IERAWClipboardFormat()) || !IEClipboardHasFormat(png)))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(IEClipboardHasFormat(png));
    TIEBitmap pasted, direct;
    ASSERT_TRUE(pasted.PasteFromClipboard());
    ASSERT_TRUE(direct.Read(sample));
    EXPECT_EQ(pixtest::PixelBytes(pasted), pixtest::PixelBytes(direct));
  }
  gui.Stop();
}

// Starts Xvfb on a free display number; the display's number, or -1 when it did not come up.
int StartXvfb(pid_t& Pid, std::string& Why) {
  for (int n = 91; n < 140; ++n) {
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n),
                      lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (fs::exists(sock) || fs::exists(lock)) continue;
    const std::string display = ":" + std::to_string(n);
    const int rc = pixtest::SpawnProgram({"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "320x240x24"}, {}, Pid);
    if (rc != 0) {
      Why = "Xvfb could not be started: " + std::string(std::strerror(rc));
      return -1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
      if (fs::exists(sock)) return n;
      int status = 0;
      if (::waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        break; // taken meanwhile, or refused: try the next number
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (Pid > 0) {
      ::kill(Pid, SIGTERM);
      ::waitpid(Pid, nullptr, 0);
      Pid = -1;
    }
    Why = "Xvfb did not open display " + display;
  }
  return -1;
}

TEST(ClipboardX11, OtherProgramsShareOurFormats) {
  ASSERT_TRUE(pixtest::ToolAvailable("Xvfb", "xvfb"));
  ASSERT_TRUE(pixtest::ToolAvailable("xclip", "xclip"));
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  ASSERT_TRUE(pixtest::ToolAvailable("pngcheck", "pngcheck"));
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  pid_t xvfb = -1;
  std::string why;
  const int display = StartXvfb(xvfb, why);
  if (display < 0) GTEST_SKIP() << "the display server cannot start here: " << why;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto child =
      pixtest::RunTool({"env", "DISPLAY=:" + std::to_string(display), "QT_QPA_PLATFORM=xcb",
                        "PIXMORA_X11_WORKDIR=" + dir.Path(), self, "--gtest_also_run_disabled_tests",
                        "--gtest_filter=ClipboardX11Child.DISABLED_Run"},
                       pixtest::TToolOptions{"", 120000});
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  EXPECT_TRUE(child.Ok()) << child.Describe() << "\n" << child.Out;
  EXPECT_NE(child.Out.find("[  PASSED  ] 1 test"), std::string::npos) << child.Out;
}

} // namespace
