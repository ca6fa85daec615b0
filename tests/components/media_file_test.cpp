// Media files other than AVI through the media reader: frame counts from the average frame time,
// the frame at an index equal to the one ffmpeg decodes there, files that cannot be played, the
// file loaders and the frame counter of the library. Skipped, saying why, without a media back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "library/init.h"
#include "platform/gui/media_file.h"
#include "platform/gui/screens.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

// FFmpeg keeps what it allocates while probing for hardware decoders, and Qt's media plug-in does
// not free it either; SANE's test backend keeps its device list (tests/support/sane_test_backend.h
// keeps the backend loaded so that it is named). Qt Multimedia, loaded with the media module,
// keeps the frame converter it makes per thread where the leak check does not look. Not ours to find.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libavutil.so\nleak:libavcodec.so\nleak:libavformat.so\nleak:libffmpegmediaplugin.so\n"
         "leak:qImageFromVideoFrame\n"
         "leak:libsane-test.so\nleak:libsane.so\n";
}

namespace {

class MediaFile : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    IEEnsureGuiApplication();
    if (!IEMediaPlaybackAvailable(fWhy)) return;
    if (!pixtest::HaveTool("ffmpeg")) {
      fWhy = "ffmpeg (package ffmpeg) is not installed";
      return;
    }
    fDir = std::make_unique<pixtest::TTempDir>("pixmora-media");
    // 0.6 s at 25 frames a second: 15 frames of 64 x 48 whose picture moves from frame to frame.
    const pixtest::TToolResult r = pixtest::RunTool(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.6", "-c:v",
         "mpeg4", "-q:v", "2", fDir->File("clip.mp4")},
        {std::string(), 60000});
    if (!r.Ok()) fWhy = r.Describe();
    const pixtest::TToolResult a = pixtest::RunTool(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5", fDir->File("sound.mp4")},
        {std::string(), 60000});
    if (!a.Ok()) fWhy = a.Describe();
    std::ofstream(fDir->File("empty.mp4"));
  }
  static void TearDownTestSuite() { fDir.reset(); }
  void SetUp() override {
    if (!fWhy.empty()) GTEST_SKIP() << fWhy;
  }
  static std::string File(const char* Name) { return fDir->File(Name); }

  // Frame Index of the clip as ffmpeg decodes it: rows of blue, green, red.
  static std::vector<uint8_t> FfmpegFrame(int32_t Index) {
    const pixtest::TToolResult r = pixtest::RunTool(
        {"ffmpeg", "-v", "error", "-i", File("clip.mp4"), "-vf", "select=eq(n\\," + std::to_string(Index) + ")",
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
        {std::string(), 60000});
    EXPECT_TRUE(r.Ok()) << r.Describe();
    return std::vector<uint8_t>(r.Out.begin(), r.Out.end());
  }

  static std::string fWhy;
  static std::unique_ptr<pixtest::TTempDir> fDir;
};
std::string MediaFile::fWhy;
std::unique_ptr<pixtest::TTempDir> MediaFile::fDir;

double MeanDifference(TIEBitmap* B, const std::vector<uint8_t>& Ref) {
  double sum = 0;
  const int32_t w = B->Width();
  for (int32_t y = 0; y < B->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(B->GetScanLine(y));
    for (int32_t i = 0; i < w * 3; ++i) sum += std::abs(int(row[i]) - int(Ref[size_t(y) * size_t(w) * 3 + size_t(i)]));
  }
  return sum / (double(w) * B->Height() * 3);
}

TEST_F(MediaFile, FramesByTheAverageFrameTime) {
  TVevozAdIO io;
  ASSERT_EQ(io.OpenMediaFile(File("clip.mp4")), 15) << io.LastError();
  EXPECT_TRUE(io.IsOpenMediaFile());
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params()->ImageCount(), 15);
  EXPECT_EQ(io.Params()->Width(), 64);
  EXPECT_EQ(io.Params()->Height(), 48);
  EXPECT_EQ(io.Params()->FileName(), File("clip.mp4"));
  // 400,000 units of 100 ns a frame.
  EXPECT_EQ(io.MediaFilePosition(10), 4000000);

  ASSERT_TRUE(io.LoadFromMediaFile(10));
  TIEBitmap* b = io.IEBitmap();
  ASSERT_EQ(b->PixelFormat(), ie24RGB);
  ASSERT_EQ(b->Width(), 64);
  ASSERT_EQ(b->Height(), 48);
  EXPECT_EQ(io.Params()->ImageIndex(), 10);
  EXPECT_DOUBLE_EQ(io.Params()->MEDIAFILE_FrameDelayTime(), 40.0);
  // The picture is ffmpeg's frame 10, not its neighbours (colour conversions differ a little).
  const double here = MeanDifference(b, FfmpegFrame(10));
  EXPECT_LT(here, 6.0);
  for (int32_t other : {9, 11}) EXPECT_LT(here, MeanDifference(b, FfmpegFrame(other))) << other;

  EXPECT_FALSE(io.LoadFromMediaFile(15)); // past the end
  io.CloseMediaFile();
  EXPECT_FALSE(io.IsOpenMediaFile());
  EXPECT_FALSE(io.LoadFromMediaFile(0));
}

TEST_F(MediaFile, FilesThatCannotBePlayedGiveNoFrames) {
  struct TCase {
    const char* Name;
    const char* Reason;
  } cases[] = {{"empty.mp4", "cannot be played"}, {"sound.mp4", "holds no video"}, {"missing.mp4", "not found"}};
  for (const TCase& c : cases) {
    TVevozAdIO io;
    EXPECT_EQ(io.OpenMediaFile(File(c.Name)), 0) << c.Name;
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.LastError().find(c.Reason), std::string::npos) << c.Name << ": " << io.LastError();
    EXPECT_FALSE(io.LoadFromMediaFile(0));
  }
}

TEST_F(MediaFile, LoadersAndTheFrameCounter) {
  TIEImagingLibraryScope library;
  TVevozAdIO io;
  io.Params()->SetImageIndex(3);
  ASSERT_TRUE(io.LoadFromFile(File("clip.mp4"))) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->Width(), 64);
  EXPECT_EQ(io.Params()->FileType(), 23);
  EXPECT_FALSE(io.IsOpenMediaFile());
  EXPECT_LT(MeanDifference(io.IEBitmap(), FfmpegFrame(3)), 6.0);
  EXPECT_FALSE(io.LoadFromFile(File("empty.mp4")));

  EXPECT_EQ(IEFileImageCount(File("clip.mp4")), 15);

  TVevozAdMIO mio;
  ASSERT_TRUE(mio.LoadFromMediaFile(File("clip.mp4"))) << mio.LastError();
  ASSERT_EQ(mio.IEMBitmap()->Count(), 15);
  for (int32_t i : {0, 14}) {
    EXPECT_LT(MeanDifference(mio.IEMBitmap()->GetTIEBitmap(i), FfmpegFrame(i)), 6.0) << i;
    mio.IEMBitmap()->ReleaseBitmap(i, false);
  }
  EXPECT_FALSE(mio.LoadFromMediaFile(File("empty.mp4")));
  EXPECT_EQ(mio.IEMBitmap()->Count(), 15);
}

}  // namespace
