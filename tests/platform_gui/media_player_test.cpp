// The video player (TIEDirectShow): Connect returns without running an event loop, with the size
// and the length known at once; the video plays to its end, stays there with its last frame, and
// plays again from the start; a file it cannot play fails at Connect with the reason; without a
// back end named at start-up it says so and leaves the environment as it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/media_player.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/video_clip.h"

namespace {

// As the program does at start-up, before any thread runs: the players' back end is named.
const bool gMediaBackEnd = (IEChooseMediaBackEnd(), true);

// Runs the GUI thread's events until Done; false when it has not come after a minute.
bool RunUntil(const std::function<bool()>& Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

double MeanDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size() || A.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i)
    sum += std::abs(int(A[i]) - int(B[i]));
  return sum / double(A.size());
}


class MediaPlayer : public pixtest::TGuiSuite<"test_platform_gui"> {
protected:
  void SetUp() override {
    ASSERT_TRUE(gMediaBackEnd);
    std::string why;
    if (!IEMediaPlaybackAvailable(why)) GTEST_SKIP() << why;
  }
};

TEST_F(MediaPlayer, PlaysToTheEndStaysThereAndPlaysAgain) {
  TIEDirectShow d;
  d.FileInput = pixtest::kVideoClip;
  d.EnableSampleGrabber = true;
  d.RenderAudio = false;
  int frames = 0;
  bool ended = false;
  d.OnNewFrame = [&] { ++frames; };
  d.OnEvent = [&] {
    int32_t code = 0;
    while (d.GetEventCode(code))
      if (code == IEEC_COMPLETE) ended = true;
  };
  // A call queued before Connect runs only when the GUI thread's own loop comes to it.
  bool ran = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
  d.Connect();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(d.Connected());
  int32_t w = 0, h = 0;
  ASSERT_TRUE(d.GetCurrentVideoFormat(w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(d.Duration(), 5000000);

  d.Run();
  ASSERT_TRUE(RunUntil([&] { return ended; }));
  EXPECT_TRUE(ran);
  EXPECT_GT(frames, 0);
  d.Stop();
  EXPECT_EQ(d.State(), gsStopped);
  EXPECT_EQ(d.Position(), d.Duration());
  // The last frame stays: the one shown is the clip's last, not its first.
  std::vector<uint8_t> shown;
  ASSERT_TRUE(d.GetSample(w, h, shown));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  const double last = MeanDifference(shown, pixtest::VideoClipFrame(4));
  EXPECT_LT(last, 6.0);
  EXPECT_LT(last, MeanDifference(shown, pixtest::VideoClipFrame(0)));

  ended = false;
  frames = 0;
  d.SetPosition(0);
  d.Run();
  EXPECT_EQ(d.State(), gsRunning);
  ASSERT_TRUE(RunUntil([&] { return ended; }));
  EXPECT_GT(frames, 0);
}

TEST_F(MediaPlayer, FilesItCannotPlayFailAtConnect) {
  pixtest::TTempDir dir("pixmora-player");
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("broken.mp4"), "not a video at all"));
  struct TCase {
    std::string File;
    const char* Reason;
  } cases[] = {{dir.File("broken.mp4"), "cannot be played"}, {dir.File("missing.mp4"), "not found"}};
  for (const TCase& c : cases) {
    TIEDirectShow d;
    d.FileInput = c.File;
    try {
      d.Connect();
      ADD_FAILURE() << c.File << " connected";
    } catch (const EIEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
    EXPECT_FALSE(d.Connected());
  }
}

// Qt reads the back end once from the environment; a process that did not name one at start-up
// gets a clear answer, and the environment is not changed under its threads.
TEST_F(MediaPlayer, WithoutABackEndNamedAtStartUpNothingChangesTheEnvironment) {
  pixtest::TScopedEnv none("QT_MEDIA_BACKEND", std::nullopt);
  std::string why;
  EXPECT_FALSE(IEMediaPlaybackAvailable(why));
  EXPECT_NE(why.find("chosen at start-up"), std::string::npos) << why;
  TIEDirectShow d;
  d.FileInput = pixtest::kVideoClip;
  EXPECT_THROW(d.Connect(), EIEException);
  EXPECT_EQ(std::getenv("QT_MEDIA_BACKEND"), nullptr);
}

} // namespace
