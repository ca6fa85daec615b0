// Media files other than AVI through the media reader (FFmpeg's libraries): frame counts from the
// average frame time, every frame equal to the one ffmpeg decodes at its index, in any order and
// in each container, files that cannot be played or that name other files, damaged files, the
// image size gate, the file loaders and the frame counter of the library; AVI files whose
// compression our reader does not decode, read through the media reader, on a worker too. No
// event loop runs while frames are read. Skipped, saying why, when the media module is missing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/io_media.h"
#include "components/vevozad_mio.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "library/init.h"
#include "platform/gui/media_file.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/screens.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

class MediaFile : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!IEMediaFilesAvailable(fWhy)) return;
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

// Every frame of File as ffmpeg decodes it, one after the other (no frame repeated or dropped):
// rows of blue, green, red.
std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string& File, int32_t Width, int32_t Height) {
  const pixtest::TToolResult r =
      pixtest::RunTool({"ffmpeg", "-v", "error", "-i", File, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                        "bgr24", "-"},
                       {std::string(), 60000});
  EXPECT_TRUE(r.Ok()) << r.Describe();
  const size_t frame = size_t(Width) * size_t(Height) * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; frame > 0 && at + frame <= r.Out.size(); at += frame)
    frames.emplace_back(r.Out.begin() + std::ptrdiff_t(at), r.Out.begin() + std::ptrdiff_t(at + frame));
  return frames;
}

// Frames of the same clip (30 frames at 30 a second) in the containers and codings video files come
// in: the frame count, each frame read forwards, backwards and out of order is the one ffmpeg
// decodes at its index, not a neighbour, and the frame at a frame's position starts there. Among
// them files with B-frames, whose frames leave the decoder in another order than they are stored,
// and files that store no times of their own (AVI, raw MPEG video), whose frames take the time of
// the packet the decoder was given: the first frame comes one frame late and has to be the start.
// AVI files are read through our AVI reader as well.
TEST_F(MediaFile, EveryFrameOfEachContainerInAnyOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Coding;
  } cases[] = {
      {"mpeg4_bframes.mp4", {"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "6"}},
      {"h264_bframes.mov",
       {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "6", "-pix_fmt", "yuv420p"}},
      {"h264_bframes.mkv",
       {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "9", "-pix_fmt", "yuv420p"}},
      {"mjpeg.mkv", {"-c:v", "mjpeg", "-q:v", "3"}},
      {"mpeg2_bframes.mpg", {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "6", "-f", "mpeg"}},
      {"mpeg2_bframes.ts", {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "6", "-f", "mpegts"}},
      {"mpeg4_bframes.avi", {"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "6"}},
      {"mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "3", "-bf", "0", "-g", "6"}},
      {"mpeg1.m1v", {"-c:v", "mpeg1video", "-q:v", "3", "-bf", "0", "-g", "6", "-f", "mpeg1video"}},
      {"mpeg1_bframes.m1v", {"-c:v", "mpeg1video", "-q:v", "3", "-bf", "2", "-g", "6", "-f", "mpeg1video"}},
      {"mpeg2.m2v", {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "0", "-g", "6", "-f", "mpeg2video"}},
      {"mpeg2_bframes.m2v", {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "6", "-f", "mpeg2video"}},
      {"wmv2.wmv", {"-c:v", "wmv2", "-q:v", "3"}},
  };
  constexpr int32_t kFrames = 30;
  constexpr int64_t kFrameTime = 333333; // 100-nanosecond units
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The test pattern moves little from frame to frame; its colours turning a full circle in the
    // second set each frame well apart from its neighbours.
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=64x48:rate=30,hue=h=t*360", "-frames:v", "30"};
    args.insert(args.end(), c.Coding.begin(), c.Coding.end());
    args.push_back(File(c.Name));
    const pixtest::TToolResult made = pixtest::RunTool(args, {std::string(), 60000});
    ASSERT_TRUE(made.Ok()) << made.Describe();
    const std::vector<std::vector<uint8_t>> ref = FfmpegFrames(File(c.Name), 64, 48);
    ASSERT_EQ(ref.size(), size_t(kFrames));
    // The frame loaded is ffmpeg's frame Index, nearer to it than to its neighbours.
    auto expectFrame = [&ref](TIEBitmap* B, int32_t Index) {
      ASSERT_EQ(B->Width(), 64);
      ASSERT_EQ(B->Height(), 48);
      const double here = MeanDifference(B, ref[size_t(Index)]);
      EXPECT_LT(here, 6.0) << "frame " << Index;
      for (int32_t other : {Index - 1, Index + 1})
        if (other >= 0 && other < kFrames)
          EXPECT_LT(here, MeanDifference(B, ref[size_t(other)])) << Index << " against " << other;
    };
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kFrames; ++i) order.push_back(i);
    for (int32_t i = kFrames - 1; i >= 0; --i) order.push_back(i);
    for (int32_t i : {17, 2, 29, 9, 9, 0, 28, 5, 1}) order.push_back(i);

    TVevozAdIO io;
    ASSERT_EQ(io.OpenMediaFile(File(c.Name)), kFrames) << io.LastError();
    EXPECT_EQ(io.MediaFilePosition(1), kFrameTime);
    for (int32_t i : order) {
      ASSERT_TRUE(io.LoadFromMediaFile(i)) << i << ": " << io.LastError();
      expectFrame(io.IEBitmap(), i);
    }
    EXPECT_FALSE(io.LoadFromMediaFile(kFrames));

    // Each frame starts at its own position, the first at 0 (Matroska keeps milliseconds).
    TIEMediaFile media;
    std::string why;
    ASSERT_TRUE(media.Open(File(c.Name), why)) << why;
    for (int32_t i = 0; i < kFrames; ++i) {
      int32_t w = 0, h = 0;
      std::vector<uint8_t> bgr;
      ASSERT_TRUE(media.FrameAt(int64_t(i) * kFrameTime, w, h, bgr, why)) << i << ": " << why;
      EXPECT_NEAR(double(media.LastFrameTime()), double(i) * 1e7 / 30.0, 20000.0) << "frame " << i;
    }

    if (std::string(c.Name).find(".avi") == std::string::npos) continue;
    TVevozAdIO avi;
    ASSERT_EQ(avi.OpenAVIFile(File(c.Name)), kFrames) << avi.LastError();
    for (int32_t i : order) {
      ASSERT_TRUE(avi.LoadFromAVI(i)) << i << ": " << avi.LastError();
      expectFrame(avi.IEBitmap(), i);
    }
  }
}

// MPEG program and transport streams tell no length of their own, and libavformat's estimate
// from the times near the end falls short of the last frames (98 or 95 of 100, as ffprobe shows
// it): every frame ffprobe counts is listed, and the last ones load as ffmpeg decodes them.
TEST_F(MediaFile, MpegStreamsListEveryFrameTheyHold) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Coding;
  } cases[] = {
      {"mpeg1_bframes.mpg", {"-c:v", "mpeg1video", "-bf", "2", "-f", "mpeg"}},
      {"mpeg1.mpg", {"-c:v", "mpeg1video", "-bf", "0", "-f", "mpeg"}},
      {"mpeg2.mpg", {"-c:v", "mpeg2video", "-bf", "0", "-f", "mpeg"}},
      {"mpeg2_bframes.vob", {"-c:v", "mpeg2video", "-bf", "2", "-f", "vob"}},
      {"mpeg2_bframes.ts", {"-c:v", "mpeg2video", "-bf", "2", "-f", "mpegts"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = {"ffmpeg",    "-v",    "error", "-y",
                                     "-f",        "lavfi", "-i",    "testsrc=size=64x48:rate=25,hue=h=t*360",
                                     "-frames:v", "100",   "-q:v",  "3"};
    args.insert(args.end(), c.Coding.begin(), c.Coding.end());
    args.push_back(File(c.Name));
    const pixtest::TToolResult made = pixtest::RunTool(args, {std::string(), 60000});
    ASSERT_TRUE(made.Ok()) << made.Describe();
    const pixtest::TToolResult counted =
        pixtest::RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", File(c.Name)},
                         {std::string(), 60000});
    ASSERT_TRUE(counted.Ok()) << counted.Describe();
    ASSERT_EQ(std::atoi(counted.Out.c_str()), 100) << counted.Out;
    const std::vector<std::vector<uint8_t>> ref = FfmpegFrames(File(c.Name), 64, 48);
    ASSERT_EQ(ref.size(), 100u);

    TVevozAdIO io;
    ASSERT_EQ(io.OpenMediaFile(File(c.Name)), 100) << io.LastError();
    for (int32_t i : {99, 98, 97, 0, 50, 99}) {
      ASSERT_TRUE(io.LoadFromMediaFile(i)) << i << ": " << io.LastError();
      const double here = MeanDifference(io.IEBitmap(), ref[size_t(i)]);
      EXPECT_LT(here, 6.0) << "frame " << i;
      for (int32_t other : {i - 1, i + 1})
        if (other >= 0 && other < 100)
          EXPECT_LT(here, MeanDifference(io.IEBitmap(), ref[size_t(other)])) << i << " against " << other;
    }
    EXPECT_FALSE(io.LoadFromMediaFile(100));
  }
}

// A file whose tables claim more than any video needs (an MP4 of 56 bytes whose chunk table claims
// 134 million entries, 1 GiB) is refused with a reason before FFmpeg allocates for the claim.
TEST_F(MediaFile, TablesClaimingMoreMemoryThanAVideoTakesAreRefused) {
  const std::string findings = std::string(PIXMORA_TESTS_DIR) + "/data/fuzz/media_file/";
  for (const char* name :
       {"mp4-chunk-table-claiming-134m-entries-minimal.mp4", "mp4-chunk-table-claiming-134m-entries.mp4"}) {
    TVevozAdIO io;
    EXPECT_EQ(io.OpenMediaFile(findings + name), 0) << name;
    EXPECT_NE(io.LastError().find("needs more memory than a video may take"), std::string::npos)
        << io.LastError();
  }
  TVevozAdIO io;
  EXPECT_EQ(io.OpenMediaFile(File("clip.mp4")), 15) << io.LastError();
}

// Indices outside the frames (negative, the count, the largest index) read nothing and say so;
// the position of the largest index does not wrap.
TEST_F(MediaFile, IndicesOutsideTheFramesAreRefused) {
  TVevozAdIO io;
  ASSERT_EQ(io.OpenMediaFile(File("clip.mp4")), 15) << io.LastError();
  for (int32_t i : {-1, 15, INT32_MAX}) {
    EXPECT_FALSE(io.LoadFromMediaFile(i)) << i;
    EXPECT_NE(io.LastError().find("frame " + std::to_string(i) + " cannot be read"), std::string::npos)
        << io.LastError();
  }
  EXPECT_EQ(io.MediaFilePosition(INT32_MAX), int64_t(INT32_MAX) * 400000);
  EXPECT_TRUE(io.LoadFromMediaFile(14)) << io.LastError();
}

// Frames larger than the image size gate allows are refused before any is read, from a media
// file and from an AVI file read through the media reader.
TEST_F(MediaFile, TheImageSizeGateRefusesLargeFrames) {
  TIEGlobalSettings* g = GetGlobalSettings();
  const int64_t limit = g->MaxImagePixels();
  g->SetMaxImagePixels(500); // below 64 x 48 and 32 x 24
  TVevozAdIO io;
  EXPECT_EQ(io.OpenMediaFile(File("clip.mp4")), 0);
  EXPECT_NE(io.LastError().find("MaxImagePixels"), std::string::npos) << io.LastError();
  const std::string avi = std::string(PIXMORA_TESTS_DIR) + "/data/video/mpeg4.avi";
  TVevozAdIO aviIO;
  const bool opened = aviIO.OpenAVIFile(avi) > 0;
  const bool loaded = opened && aviIO.LoadFromAVI(0);
  g->SetMaxImagePixels(limit);
  EXPECT_FALSE(loaded);
  EXPECT_NE(aviIO.LastError().find("MaxImagePixels"), std::string::npos) << aviIO.LastError();
}

// A playlist or a concatenation script names other files; the reader opens only the file it is
// given, so neither is read (ffmpeg itself follows both).
TEST_F(MediaFile, FilesThatNameOtherFilesAreNotFollowed) {
  const std::string clip = File("clip.mp4");
  ASSERT_TRUE(pixtest::WriteFileText(File("list.m3u8"),
                                     "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.6,\n" + clip + "\n#EXT-X-ENDLIST\n"));
  ASSERT_TRUE(pixtest::WriteFileText(File("list.ffconcat"), "ffconcat version 1.0\nfile '" + clip + "'\n"));
  for (const char* name : {"list.m3u8", "list.ffconcat"}) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-i", File(name), "-f", "null", "-"};
    if (std::string(name) == "list.ffconcat") args.insert(args.begin() + 3, {"-safe", "0"});
    const pixtest::TToolResult r = pixtest::RunTool(args, {std::string(), 60000});
    EXPECT_TRUE(r.Ok()) << name << ": " << r.Describe();
    TVevozAdIO io;
    EXPECT_EQ(io.OpenMediaFile(File(name)), 0) << name;
    EXPECT_NE(io.LastError().find("cannot be played"), std::string::npos) << io.LastError();
  }
}

// Cut and damaged copies of a video: opening or reading a frame may fail, with a reason, and
// nothing else happens.
TEST_F(MediaFile, DamagedFilesFailWithAReason) {
  const std::string whole = pixtest::ReadFileText(File("clip.mp4"));
  ASSERT_GT(whole.size(), 1000u);
  std::string flipped = whole;
  for (size_t at = whole.size() / 3; at < whole.size(); at += 97) flipped[at] = char(flipped[at] ^ 0x5A);
  const std::vector<std::string> copies = {whole.substr(0, 40), whole.substr(0, whole.size() / 2),
                                           whole.substr(0, whole.size() - 7), flipped};
  for (size_t k = 0; k < copies.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(pixtest::WriteFileText(File("damaged.mp4"), copies[k]));
    TVevozAdIO io;
    const int32_t count = io.OpenMediaFile(File("damaged.mp4"));
    if (count == 0) EXPECT_FALSE(io.LastError().empty());
    for (int32_t i = 0; i < count; ++i)
      if (!io.LoadFromMediaFile(i)) EXPECT_FALSE(io.LastError().empty()) << i;
  }
}

// Frames are read straight, without an event loop of their own: a call queued on the GUI thread
// before the reads still waits for that thread's own loop afterwards.
TEST_F(MediaFile, NoEventLoopRunsWhileFramesAreRead) {
  IEEnsureGuiApplication();
  bool ran = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
  TVevozAdIO io;
  ASSERT_EQ(io.OpenMediaFile(File("clip.mp4")), 15) << io.LastError();
  ASSERT_TRUE(io.LoadFromMediaFile(7)) << io.LastError();
  ASSERT_TRUE(io.LoadFromMediaFile(2)) << io.LastError();
  TVevozAdIO avi;
  ASSERT_EQ(avi.OpenAVIFile(std::string(PIXMORA_TESTS_DIR) + "/data/video/mpeg4.avi"), 4) << avi.LastError();
  ASSERT_TRUE(avi.LoadFromAVI(3)) << avi.LastError();
  EXPECT_FALSE(ran);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
}

// An MPEG-4 AVI (tests/data/video/README.md): frame count and rate from our reader, frames from
// the media reader, each nearer to ffmpeg's decode of its own index than of its neighbours.
class AviThroughMediaReader : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    if (!IEMediaFilesAvailable(why)) GTEST_SKIP() << why;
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

// Loads on a worker (the component in asynchronous mode) get their frames from the media reader
// there: single frames of the open file and a whole load of the file at an index.
TEST_F(AviThroughMediaReader, FramesLoadOnAWorker) {
  TIEImagingLibraryScope library;
  TIEBitmap picture;
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&picture);
  io.SetAsyncMode(true);
  auto finish = [&io] {
    io.WaitThreads(false);
    while (IEProcessQueuedCalls() > 0) {
    }
  };
  ASSERT_EQ(io.OpenAVIFile(Data("mpeg4.avi")), 4) << io.LastError();
  for (int32_t i : {2, 0}) {
    io.LoadFromAVI(i);
    finish();
    EXPECT_FALSE(io.Aborting()) << io.LastError();
    ExpectFrame(&picture, i);
  }
  io.CloseAVIFile();
  io.Params()->SetImageIndex(3);
  io.LoadFromFile(Data("mpeg4.avi"));
  finish();
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.Params()->FileType(), iofAVI);
  ExpectFrame(&picture, 3);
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
