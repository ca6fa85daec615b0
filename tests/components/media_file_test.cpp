// Media files other than AVI through the media reader: frame counts from the average frame time,
// the frame at an index equal to the one ffmpeg decodes there, files that cannot be played, the
// file loaders and the frame counter of the library; AVI files whose compression our reader does
// not decode, read through the media reader. Skipped, saying why, without a media back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/io_media.h"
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

// An MPEG-4 AVI (tests/data/video/README.md): frame count and rate from our reader, frames from
// the media reader, each nearer to ffmpeg's decode of its own index than of its neighbours.
class AviThroughMediaReader : public ::testing::Test {
protected:
  void SetUp() override {
    IEEnsureGuiApplication();
    std::string why;
    if (!IEMediaPlaybackAvailable(why)) GTEST_SKIP() << why;
    fDump = pixtest::ReadFileText(Data("mpeg4.rgb"));
    ASSERT_EQ(fDump.size(), size_t(32 * 24 * 3 * 4));
  }
  static std::string Data(const char* Name) { return std::string(PIXMORA_TESTS_DIR) + "/data/video/" + Name; }
  // Mean difference of an ie24RGB frame against frame Index of the rgb24 dump.
  double Diff(TIEBitmap* B, int32_t Index) const {
    double sum = 0;
    for (int32_t y = 0; y < 24; ++y) {
      const auto* row = static_cast<const uint8_t*>(B->GetScanLine(y));
      const auto* ref = reinterpret_cast<const uint8_t*>(fDump.data()) + size_t(Index) * 32 * 24 * 3 + size_t(y) * 32 * 3;
      for (int32_t x = 0; x < 32; ++x)
        for (int32_t c = 0; c < 3; ++c) sum += std::abs(int(row[x * 3 + c]) - int(ref[x * 3 + 2 - c]));
    }
    return sum / (32.0 * 24 * 3);
  }
  void ExpectFrame(TIEBitmap* B, int32_t Index) const {
    ASSERT_EQ(B->PixelFormat(), ie24RGB);
    ASSERT_EQ(B->Width(), 32);
    ASSERT_EQ(B->Height(), 24);
    const double here = Diff(B, Index);
    EXPECT_LT(here, 6.0) << "frame " << Index;
    for (int32_t other : {Index - 1, Index + 1})
      if (other >= 0 && other < 4) EXPECT_LT(here, Diff(B, other)) << Index << " against " << other;
  }
  std::string fDump;
};

TEST_F(AviThroughMediaReader, SingleFramesAndTheGeneralLoader) {
  TIEImagingLibraryScope library;
  TVevozAdIO io;
  ASSERT_EQ(io.OpenAVIFile(Data("mpeg4.avi")), 4) << io.LastError();
  EXPECT_TRUE(io.IsOpenAVI());
  EXPECT_DOUBLE_EQ(io.Params()->AVI_FrameDelayTime(), 100.0);
  for (int32_t i : {0, 3, 1, 2}) {
    ASSERT_TRUE(io.LoadFromAVI(i)) << i << ": " << io.LastError();
    ExpectFrame(io.IEBitmap(), i);
  }
  EXPECT_FALSE(io.LoadFromAVI(4));
  io.CloseAVIFile();
  EXPECT_FALSE(io.IsOpenAVI());

  TVevozAdIO whole;
  whole.Params()->SetImageIndex(2);
  ASSERT_TRUE(whole.LoadFromFile(Data("mpeg4.avi"))) << whole.LastError();
  EXPECT_EQ(whole.Params()->FileType(), iofAVI);
  ExpectFrame(whole.IEBitmap(), 2);
  EXPECT_EQ(IEFileImageCount(Data("mpeg4.avi")), 4);
}

TEST_F(AviThroughMediaReader, CollectionLoadsEveryFrame) {
  TVevozAdMIO mio;
  ASSERT_TRUE(mio.LoadFromFileAVI(Data("mpeg4.avi"))) << mio.LastError();
  ASSERT_EQ(mio.IEMBitmap()->Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    ExpectFrame(mio.IEMBitmap()->GetTIEBitmap(i), i);
    mio.IEMBitmap()->ReleaseBitmap(i, false);
    EXPECT_DOUBLE_EQ(mio.IEMBitmap()->GetImageDelayTime(i), 100.0);
    EXPECT_EQ(mio.GetParams(i)->FileType(), iofAVI);
  }
}

TEST_F(AviThroughMediaReader, CompressionNeitherReaderDecodesFailsWithItsName) {
  // The same file under a code no decoder knows, in the stream header and in the frame format.
  std::string bytes = pixtest::ReadFileText(Data("mpeg4.avi"));
  size_t codes = 0;
  for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at + 4), ++codes)
    bytes.replace(at, 4, "ZZZZ");
  ASSERT_EQ(codes, 2u);
  pixtest::TTempDir dir("pixmora-avi-media");
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("zzzz.avi"), bytes));
  TVevozAdIO io;
  EXPECT_EQ(io.OpenAVIFile(dir.File("zzzz.avi")), 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.IsOpenAVI());
  EXPECT_NE(io.LastError().find("frames in ZZZZ cannot be decoded"), std::string::npos) << io.LastError();
  TVevozAdMIO mio;
  EXPECT_FALSE(mio.LoadFromFileAVI(dir.File("zzzz.avi")));
  EXPECT_EQ(mio.IEMBitmap()->Count(), 0);
  EXPECT_NE(mio.LastError().find("frames in ZZZZ cannot be decoded"), std::string::npos) << mio.LastError();
}

}  // namespace
