// A video in its tab, played to its end (offscreen): the status line tells the size of its frames
// (and no colour depth), and at the end the track bar stays at the end with the last frame on
// show, also when the progress timer ticks again, and the window does not call the video changed;
// Space plays it again from the start.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "platform/gui/control_host.h"
#include "platform/gui/media_player.h"
#include "platform/gui/timer.h"
#include "support/video_clip.h"
#include "view/vevozad_view.h"

namespace {

constexpr int kVideoDeadlineMs = 60000;

// Mean difference of the view's ie24RGB picture and rows of blue, green, red.
double MeanDifference(TIEBitmap* B, const std::vector<uint8_t>& Ref) {
  const size_t row = size_t(B->Width()) * 3;
  if (Ref.size() != row * size_t(B->Height())) return 1e9;
  double sum = 0;
  for (int32_t y = 0; y < B->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
    for (size_t i = 0; i < row; ++i)
      sum += std::abs(int(p[i]) - int(Ref[size_t(y) * row + i]));
  }
  return sum / double(Ref.size());
}

class VideoTab : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    std::string why;
    if (!IEMediaPlaybackAvailable(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(pixtest::WriteFileText(Dir("program/supported-extensions.txt"), ".png\r\n.mp4\r\n"));
    std::filesystem::create_directories(Dir("video"));
    std::filesystem::copy_file(pixtest::kVideoClip, Dir("video/clip.mp4"));
  }
};

TEST_F(VideoTab, PlayedToTheEndTheTrackBarAndTheLastFrameStay) {
  // No message comes (a dialog would fail the test).
  apptest::TDialogScript script;
  auto form = apptest::ShowForm<TMainForm>({Dir("video/clip.mp4")});
  TMainForm& f = *form;
  TVevozAdView* v = f.ActiveVevozAdView();
  TIEDirectShow* d = v->IO()->DShowParamsIfMade();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->Connected());
  // The size is known as the video starts, before a frame came; a video has no colour depth, and
  // its empty field leaves no separator behind.
  const auto sized = [&] {
    EXPECT_NE(f.StatusText().find("Size: 64 x 48; File Size: "), std::string::npos) << f.StatusText();
    EXPECT_EQ(f.StatusText().find(", ;"), std::string::npos) << f.StatusText();
  };
  sized();

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.PlayPauseImage() == 1 && d->State() == gsStopped; }, kVideoDeadlineMs));
  apptest::PumpEvents();
  QSlider* bar = f.VideoTrackBarControl();
  EXPECT_EQ(bar->value(), 100);
  // The progress timer's next tick finds the video at its end too.
  f.VideoProgressTimer()->Tick();
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(d->Position(), d->Duration());
  ASSERT_EQ(v->IEBitmap()->Width(), 64);
  ASSERT_EQ(v->IEBitmap()->Height(), 48);
  const double last = MeanDifference(v->IEBitmap(), pixtest::VideoClipFrame(4));
  EXPECT_LT(last, 6.0);
  EXPECT_LT(last, MeanDifference(v->IEBitmap(), pixtest::VideoClipFrame(0)));
  sized();
  // Frames shown are no change of the user's: the caption does not say there is one to save.
  EXPECT_FALSE(v->Modified());
  EXPECT_EQ(f.windowTitle().toStdString(), "clip.mp4 - Pixmora");

  // Space plays it again, from the start, to the end.
  QWidget* viewport = f.ActivePage()->Host()->Viewport();
  viewport->setFocus();
  QTest::keyClick(viewport, Qt::Key_Space);
  EXPECT_EQ(f.PlayPauseImage(), 0);
  EXPECT_EQ(d->State(), gsRunning);
  EXPECT_FALSE(d->EndOfStream);
  EXPECT_LT(d->Position(), d->Duration());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.PlayPauseImage() == 1 && d->State() == gsStopped; }, kVideoDeadlineMs));
  apptest::PumpEvents();
  EXPECT_EQ(bar->value(), 100);
  f.close();
  apptest::PumpEvents();
}

} // namespace
