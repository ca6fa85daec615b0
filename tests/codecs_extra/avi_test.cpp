// AVI: files made by ffmpeg read frame for frame as ffmpeg decodes them, ours read back by ffprobe
// and ffmpeg, RLE8 delta frames and palette changes, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "bitmap/bitmap.h"
#include "codecs/extra/avi.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/multi_bitmap.h"
#include "core/ie_streams.h"
#include "extra_test_support.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/errors.h"

using namespace extratest;

namespace {

// The tests here run the AVI reader and writer against ffmpeg and ffprobe as an outside reference,
// and against small files assembled byte by byte in memory. In the tool-based tests a video is
// made by ffmpeg or by our writer, ffmpeg decodes it into a headerless rgb24 dump, and MaxDiff
// compares our decoded frames with that dump. Files go into the fixture's temporary directory. The
// hand-made files come from MakeAvi, whose chunks are given one by one, so delta frames, palette
// changes and false sizes can be placed exactly.
class AviTest : public TExtraCodecTest {
protected:
  pixtest::TTempDir Dir{"pixmora-avi"};

  // Puts the program name and the common switches in front of Args. The -y switch matters because
  // FfmpegFrames writes to the same frames.rgb each time, and ffmpeg would otherwise not replace
  // the existing file.
  pixtest::TToolResult Ffmpeg(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {"ffmpeg", "-v", "error", "-y"});
    return pixtest::RunTool(Args, {std::string(), 60000});
  }
  // Every frame of File as ffmpeg decodes it: rgb24 rows, top row first.
  std::string FfmpegFrames(const std::string& File) {
    const std::string out = Dir.File("frames.rgb");
    EXPECT_TRUE(pixtest::Succeeded(Ffmpeg({"-i", File, "-f", "rawvideo", "-pix_fmt", "rgb24", out})));
    return pixtest::ReadFileText(out);
  }
};

// Frame Bitmap (ie24RGB) against frame Index of an rgb24 dump: the largest difference of a sample,
// or with Mean the mean difference (lossy frames: decoders upsample chroma differently at edges).
int32_t MaxDiff(TIEBitmap& Bitmap, const std::string& Dump, int32_t Index, bool Mean = false) {
  // The dump has no header and no row padding, so a sample sits at frame * Index + y * w * 3 + x *
  // 3. For 61 x 37 pixels a frame is 6771 bytes, and frame 3 starts at byte 20313.
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  const size_t frame = size_t(w) * h * 3;
  // 256 is one more than two 8-bit samples can differ, so a dump that lacks the frame exceeds the
  // limits the tests use, with or without Mean.
  if (Dump.size() < frame * size_t(Index + 1)) return 256;
  int32_t worst = 0;
  int64_t sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap.GetScanLine(y));
    const auto* ref = reinterpret_cast<const uint8_t*>(Dump.data()) + frame * size_t(Index) + size_t(y) * w * 3;
    for (int32_t x = 0; x < w; ++x) {
      // Samples are matched by field name because TRGB stores blue first while rgb24 stores red
      // first; comparing raw bytes would swap the two channels.
      const int32_t d[3] = {std::abs(row[x].r - ref[x * 3]), std::abs(row[x].g - ref[x * 3 + 1]),
                            std::abs(row[x].b - ref[x * 3 + 2])};
      worst = std::max({worst, d[0], d[1], d[2]});
      sum += d[0] + d[1] + d[2];
    }
  }
  // The integer division rounds down, so a limit of 2 on the mean accepts a true mean of anything
  // below 3.
  return Mean ? int32_t(sum / (int64_t(w) * h * 3)) : worst;
}

// Records the finish notifications.
class TRecordingIO : public TVevozAdIO {
public:
  std::vector<TIEIOWorkType> Finished;
  // Notes the notification before handing it to the base class, so the normal handling still takes
  // place.
  void DoFinishWork(TIEIOWorkType WorkType) override {
    Finished.push_back(WorkType);
    TVevozAdIO::DoFinishWork(WorkType);
  }
};

TEST_F(AviTest, FfmpegFilesOpenWithTheirFramesAndRate) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffmpeg", "ffmpeg"));
  struct TCase {
    const char* Name;
    std::vector<std::string> Codec;
    // The width of 61 is deliberate for the raw cases: a 24-bit row has 183 bytes and is stored as
    // 184, an 8-bit row has 61 and is stored as 64. A reader that ignored the padding would shear
    // the picture.
    bool Lossy; // compared by the mean difference, on smooth frames (decoders upsample chroma differently)
  } cases[] = {
      {"raw24", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, false},
      {"raw8", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}, false},
      {"mjpeg", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.File(std::string(c.Name) + ".avi");
    const std::string source = c.Lossy ? "gradients=size=61x37:rate=25:seed=1" : "testsrc=size=61x37:rate=25";
    std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-frames:v", "7"};
    args.insert(args.end(), c.Codec.begin(), c.Codec.end());
    args.push_back(file);
    ASSERT_TRUE(pixtest::Succeeded(Ffmpeg(args)));
    const std::string dump = FfmpegFrames(file);
    TVevozAdIO io;
    ASSERT_EQ(io.OpenAVIFile(file), 7) << io.LastError();
    EXPECT_TRUE(io.IsOpenAVI());
    // 25 frames a second give 1000 / 25 = 40 ms for a frame.
    EXPECT_DOUBLE_EQ(io.Params()->AVI_FrameDelayTime(), 40.0);
    // The indexes jump forwards and then back, so a frame has to come out right whatever frame was
    // read before it.
    for (int32_t i : {0, 3, 6, 1}) {
      ASSERT_TRUE(io.LoadFromAVI(i)) << io.LastError();
      ASSERT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB);
      ASSERT_EQ(io.IEBitmap()->Width(), 61);
      ASSERT_EQ(io.IEBitmap()->Height(), 37);
      // Lossless codecs must match exactly; for MJPEG the limit of 2 applies to the mean
      // difference, since two decoders need not agree on single samples.
      EXPECT_LE(MaxDiff(*io.IEBitmap(), dump, i, c.Lossy), c.Lossy ? 2 : 0) << "frame " << i;
    }
    io.CloseAVIFile();
    EXPECT_FALSE(io.IsOpenAVI());
    // The general loader takes the frame of Params.ImageIndex.
    TVevozAdIO whole;
    // The index has to be set before the load, because it selects the frame that LoadFromFile
    // decodes.
    whole.Params()->SetImageIndex(5);
    ASSERT_TRUE(whole.LoadFromFile(file, iofAVI)) << whole.LastError();
    EXPECT_EQ(whole.Params()->FileType(), iofAVI);
    EXPECT_LE(MaxDiff(*whole.IEBitmap(), dump, 5, c.Lossy), c.Lossy ? 2 : 0);
  }
}

TEST_F(AviTest, FileWithoutVideoAndFrameOutOfRange) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffmpeg", "ffmpeg"));
  const std::string audio = Dir.File("audio.avi");
  // This is a valid AVI whose one stream is sound, so the refusal must come from the missing video
  // and not from a damaged container.
  ASSERT_TRUE(pixtest::Succeeded(
      Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16le", audio})));
  TVevozAdIO io;
  EXPECT_EQ(io.OpenAVIFile(audio), 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.IsOpenAVI());
  EXPECT_NE(io.LastError().find("no video stream"), std::string::npos) << io.LastError();

  const std::string video = Dir.File("v.avi");
  ASSERT_TRUE(pixtest::Succeeded(
      Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10", "-frames:v", "3", "-c:v", "rawvideo", video})));
  TRecordingIO rec;
  ASSERT_EQ(rec.OpenAVIFile(video), 3);
  // With three frames the valid indexes are 0 to 2, so these are the first index past the end and
  // the one before the start.
  for (int32_t bad : {3, -1}) {
    // Cleared so that the check below sees just the notifications of this one load.
    rec.Finished.clear();
    EXPECT_FALSE(rec.LoadFromAVI(bad));
    // A failed load must still report its end, exactly once; a caller waiting for the notification
    // would otherwise never get it.
    EXPECT_EQ(rec.Finished, std::vector<TIEIOWorkType>{ieftAfterLoad});
  }
}

// Writes Frames (made by Make) with codec Codec at Rate; the file name.
std::string WriteFrames(TVevozAdIO& io, const std::string& File, double Rate, const std::string& Codec, int32_t Frames,
                        const std::function<void(TIEBitmap&, int32_t)>& Make) {
  // Make draws into the io's own bitmap, and SaveToAVI then appends what that bitmap holds. The
  // file must be closed before other tools read it, so this is done here and callers get back a
  // finished file.
  EXPECT_EQ(io.CreateAVIFile(File, Rate, Codec), ieaviOK);
  for (int32_t i = 0; i < Frames; ++i) {
    Make(*io.IEBitmap(), i);
    io.SaveToAVI();
  }
  io.CloseAVIFile();
  return File;
}

// The size and the factors are chosen together. 45 pixels make rows of 135 bytes, which AVI pads
// to 136. The samples stay within a byte for frames 0 to 11: at x = 44, y = 28 and frame 11 the
// largest is (44 + 28) * 2 + 110 = 254. More frames or a larger picture would wrap around and put
// hard edges into the gradient, which the lossy comparison does not tolerate well.
void Gradient(TIEBitmap& B, int32_t Frame) {
  B.Allocate(45, 29, ie24RGB);
  for (int32_t y = 0; y < B.Height(); ++y) {
    auto* row = static_cast<TRGB*>(B.GetScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x)
      row[x] = TRGB{uint8_t(x * 5 + Frame), uint8_t(y * 8), uint8_t((x + y) * 2 + Frame * 10)};
  }
}

TEST_F(AviTest, OurFilesReadByFfprobeAndFfmpeg) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffprobe", "ffmpeg"));
  struct TCase {
    const char* Codec;
    const char* FfCodec;
    bool Lossy; // MJPEG is compared by the mean difference; the others give back what we read ourselves
  } cases[] = {{"DIB ", "rawvideo", false}, {"MJPG", "mjpeg", true}, {"MRLE", "msrle", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Codec);
    TVevozAdIO io;
    const std::string file = WriteFrames(io, Dir.File("ours.avi"), 29.97, c.Codec, 12, Gradient);
    const auto probe = pixtest::RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=codec_name,r_frame_rate,nb_read_frames", "-of",
                                         "csv=p=0", file});
    ASSERT_TRUE(pixtest::Succeeded(probe));
    // The rate must be stored as the fraction 2997/100, which is 29.97 exactly, and not as the
    // nearby 30000/1001. The last number is the count of frames ffprobe really decoded, not one
    // taken from a header.
    EXPECT_EQ(probe.Out, std::string(c.FfCodec) + ",2997/100,12\n");
    const std::string dump = FfmpegFrames(file);
    TVevozAdIO back;
    ASSERT_EQ(back.OpenAVIFile(file), 12);
    // The delay is not rounded to whole milliseconds: 1000 / 29.97 is about 33.37.
    EXPECT_NEAR(back.Params()->AVI_FrameDelayTime(), 1000 / 29.97, 1e-9);
    for (int32_t i = 0; i < 12; ++i) {
      ASSERT_TRUE(back.LoadFromAVI(i)) << back.LastError();
      EXPECT_LE(MaxDiff(*back.IEBitmap(), dump, i, c.Lossy), c.Lossy ? 2 : 0) << "frame " << i;
      // Only the uncompressed file is also held against the source picture. MRLE has at most 256
      // palette colours, while a Gradient frame has 45 * 29 = 1305 different ones, so there the
      // check is that ffmpeg and our reader decode the same thing.
      if (std::string(c.Codec) == "DIB ") {
        TIEBitmap want;
        Gradient(want, i);
        EXPECT_EQ(MaxDiff(want, dump, i), 0);
      }
    }
  }
}

TEST_F(AviTest, GreyFramesArePaletteFramesEachWithItsPalette) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffprobe", "ffmpeg"));
  // Each frame uses grey levels of its own, so one palette for all would be wrong.
  auto grey = [](TIEBitmap& B, int32_t Frame) {
    B.Allocate(20, 10, ie24RGB);
    for (int32_t y = 0; y < 10; ++y) {
      auto* row = static_cast<TRGB*>(B.GetScanLine(y));
      for (int32_t x = 0; x < 20; ++x) {
        // Frame 0 uses levels 0 to 6, frame 1 uses 60 to 66 and frame 3 uses 180 to 186. The
        // ranges do not overlap, so a frame shown with a neighbour's palette fails at once.
        const uint8_t v = uint8_t(Frame * 60 + (x + y) % 7);
        row[x] = TRGB{v, v, v};
      }
    }
  };
  TVevozAdIO io;
  io.Params()->SetBitsPerSample(8);
  io.Params()->SetSamplesPerPixel(1);
  const std::string file = Dir.File("grey.avi");
  EXPECT_EQ(io.CreateAVIFile(file, 25, "DIB "), ieaviOK);
  for (int32_t i = 0; i < 4; ++i) {
    grey(*io.IEBitmap(), i);
    // The 8-bit, one-sample format is requested again before each save as well as before the file
    // is created, so that every frame is written as a palette frame.
    io.Params()->SetBitsPerSample(8);
    io.Params()->SetSamplesPerPixel(1);
    io.SaveToAVI();
  }
  io.CloseAVIFile();
  const auto probe = pixtest::RunTool(
      {"ffprobe", "-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.Out, "pal8\n");
  const std::string dump = FfmpegFrames(file);
  TVevozAdIO back;
  ASSERT_EQ(back.OpenAVIFile(file), 4);
  for (int32_t i = 0; i < 4; ++i) {
    TIEBitmap want;
    grey(want, i);
    // The dump is first compared with the source and then our reader with the dump. A mistake
    // shared by our writer and our reader would cancel out if the file were only read back by
    // ourselves.
    EXPECT_EQ(MaxDiff(want, dump, i), 0) << "ffmpeg, frame " << i;
    ASSERT_TRUE(back.LoadFromAVI(i));
    EXPECT_EQ(MaxDiff(*back.IEBitmap(), dump, i), 0) << "ours, frame " << i;
  }
}

TEST_F(AviTest, OneBitFramesAreWrittenAs24Bits) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffmpeg", "ffmpeg"));
  TVevozAdIO io;
  // 33 pixels do not fill whole bytes at one bit each, so the last pixel of a row lies alone in a
  // fifth byte and shows whether the expansion handles the row's end.
  const std::string file = WriteFrames(io, Dir.File("bw.avi"), 10, "DIB ", 2, [](TIEBitmap& B, int32_t Frame) {
    B.Allocate(33, 9, ie1g);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 33; ++x)
        B.SetPixels_ie1g(x, y, (x + y + Frame) % 3 == 0);
  });
  const std::string dump = FfmpegFrames(file);
  ASSERT_EQ(dump.size(), size_t(33 * 9 * 3 * 2));
  // Checks the red sample of each pixel; a set bit must become 255 and a clear one 0. For frame 1,
  // x = 1, y = 2 the offset is ((9 + 2) * 33 + 1) * 3 = 1092, and (1 + 2 + 1) % 3 is 1, so black
  // is expected.
  for (int32_t f = 0; f < 2; ++f)
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 33; ++x)
        ASSERT_EQ(uint8_t(dump[size_t((f * 9 + y) * 33 + x) * 3]), (x + y + f) % 3 == 0 ? 255 : 0) << x << "," << y;
}

TEST_F(AviTest, CreateRefusalsAndAudio) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffprobe", "ffmpeg"));
  TVevozAdIO io;
  EXPECT_THROW(
      {
        try {
          // The inner handler checks the message and throws again, because EXPECT_THROW looks at
          // the type alone and needs the exception to reach it.
          io.CreateAVIFile(Dir.File("a.avi"), 25, "DIB ", Dir.File("sound.mp3"));
        } catch (const EIEException& e) {
          EXPECT_STREQ(e.what(), "Only WAV supported for AVI audio");
          throw;
        }
      },
      EIEException);
  // No codec and no scripted dialog answer here count as no compressor chosen, which is a
  // different result from a codec name the writer does not support.
  EXPECT_EQ(io.CreateAVIFile(Dir.File("a.avi"), 25, ""), ieaviNOCOMPRESSOR);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.CreateAVIFile(Dir.File("a.avi"), 25, "XVID"), ieaviUNSUPPORTED);
  // All three refusals above used this name, so none of them may have created the file.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("a.avi")));

  // Audio that cannot be read: everything is released, then the error; no file is left.
  pixtest::WriteFileText(Dir.File("bad.wav"), std::string("RIFF\x04\0\0\0WAVE", 12));
  // Creating the file succeeds even with this audio; the error surfaces in CloseAVIFile, so
  // callers have to expect exceptions from closing too.
  ASSERT_EQ(io.CreateAVIFile(Dir.File("b.avi"), 25, "DIB ", Dir.File("bad.wav")), ieaviOK);
  Gradient(*io.IEBitmap(), 0);
  io.SaveToAVI();
  EXPECT_THROW(io.CloseAVIFile(), EIEException);
  EXPECT_FALSE(io.IsOpenAVI());
  EXPECT_FALSE(std::filesystem::exists(Dir.File("b.avi")));
  io.CloseAVIFile(); // nothing left to close

  ASSERT_TRUE(pixtest::Succeeded(Ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le",
                                         Dir.File("tone.wav")})));
  // Five frames at 5 a second last as long as the one second of sound.
  ASSERT_EQ(io.CreateAVIFile(Dir.File("c.avi"), 5, "DIB ", Dir.File("tone.wav")), ieaviOK);
  for (int32_t i = 0; i < 5; ++i) {
    Gradient(*io.IEBitmap(), i);
    io.SaveToAVI();
  }
  io.CloseAVIFile();
  const auto probe = pixtest::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                       "-of", "csv=p=0", Dir.File("c.avi")});
  // ffprobe prints the fields in its own order, codec name first, whatever order was asked for.
  // The lines show that the video is stream 0 and the sound stream 1.
  EXPECT_EQ(probe.Out, "rawvideo,video\npcm_s16le,audio\n");
}

// Without a codec the compression dialog offers our writer's compressors; the one chosen writes
// the file, and cancelling leaves no file and no stream open.
TEST_F(AviTest, EmptyCodecAsksForTheCompressor) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffprobe", "ffmpeg"));
  struct TCase {
    int32_t Choice; // -1: cancelled
    const char* CodecName;
  } cases[] = {{0, "rawvideo"}, {1, "msrle"}, {2, "mjpeg"}, {-1, nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Choice);
    std::vector<std::string> offered;
    // The script stands in for the user: it picks an entry and its result tells whether the dialog
    // was accepted. Dialogs of another type are answered with false.
    IESetDialogScript([&](TObject* d) {
      auto* list = dynamic_cast<TListChoiceDialog*>(d);
      if (!list) return false;
      offered = list->Items;
      EXPECT_EQ(list->Caption, "Video Compression");
      list->ItemIndex = c.Choice;
      return c.Choice >= 0;
    });
    const std::string file = Dir.File("chosen" + std::to_string(c.Choice) + ".avi");
    TVevozAdIO io;
    io.Params()->SetBitsPerSample(8);
    // Microsoft RLE works on palette frames, so that choice asks for one 8-bit sample per pixel,
    // while the other two ask for 24-bit colour.
    io.Params()->SetSamplesPerPixel(c.Choice == 1 ? 1 : 3);
    const TIECreateAVIFileResult r = io.CreateAVIFile(file, 10, "");
    // The script holds references to the loop's locals, so it is removed before they go out of
    // scope and before another dialog could call it.
    IESetDialogScript({});
    // The order matters as much as the names, because the chosen compressor is identified by its
    // index in this list.
    EXPECT_EQ(offered, (std::vector<std::string>{"Full Frames (Uncompressed)", "Microsoft RLE", "Motion JPEG"}));
    if (!c.CodecName) {
      EXPECT_EQ(r, ieaviNOCOMPRESSOR);
      EXPECT_TRUE(io.Aborting());
      EXPECT_FALSE(io.IsOpenAVI());
      Gradient(*io.IEBitmap(), 0);
      io.SaveToAVI(); // nothing open: nothing written
      io.CloseAVIFile();
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    ASSERT_EQ(r, ieaviOK);
    EXPECT_FALSE(io.Aborting());
    for (int32_t i = 0; i < 2; ++i) {
      Gradient(*io.IEBitmap(), i);
      io.SaveToAVI();
    }
    io.CloseAVIFile();
    const auto probe = pixtest::RunTool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                         "stream=codec_name,nb_read_frames", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.Out, std::string(c.CodecName) + ",2\n");
  }
}

TEST_F(AviTest, CollectionsSavedAndLoadedFrameByFrame) {
  ASSERT_TRUE(pixtest::ToolAvailable("ffprobe", "ffmpeg"));
  TIEMultiBitmap mb;
  TIEBitmap frame;
  for (int32_t i = 0; i < 3; ++i) {
    Gradient(frame, i);
    mb.InsertImage(i, &frame);
    // 200 ms for each image correspond to 5 frames a second, which is the 5/1 ffprobe must report;
    // loading turns the rate back into 200.
    mb.SetImageDelayTime(i, 200);
  }
  TVevozAdMIO mio;
  mio.SetAttachedIEMBitmap(&mb);
  const std::string file = Dir.File("collection.avi");
  mio.SaveToFileAVI(file, "DIB ");
  ASSERT_FALSE(mio.Aborting()) << mio.LastError();
  const auto probe = pixtest::RunTool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                       "stream=r_frame_rate,nb_read_frames", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.Out, "5/1,3\n");

  TIEMultiBitmap back;
  TVevozAdMIO loader;
  loader.SetAttachedIEMBitmap(&back);
  ASSERT_TRUE(loader.LoadFromFileAVI(file)) << loader.LastError();
  ASSERT_EQ(back.Count(), 3);
  const std::string dump = FfmpegFrames(file);
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap got;
    back.CopyToIEBitmap(i, &got);
    EXPECT_EQ(MaxDiff(got, dump, i), 0) << "frame " << i;
    EXPECT_EQ(back.GetImageDelayTime(i), 200);
    EXPECT_EQ(back.GetParams(i)->FileType(), iofAVI);
  }
  // Not an AVI: the load fails and the collection keeps what it had.
  pixtest::WriteFileText(Dir.File("not.avi"), "not a video");
  // The same loader, still attached to the filled collection, is used on purpose: a load that
  // emptied the collection before recognising the file would show in the count below.
  EXPECT_FALSE(loader.LoadFromFileAVI(Dir.File("not.avi"))); // nor can the media reader play it
  EXPECT_EQ(back.Count(), 3);
}

// ---- Hand-made files: RLE8 deltas, palette changes, damage ----

struct TChunkSpec {
  std::string Id;
  std::vector<uint8_t> Data;
  // The index flags of the chunk. 0x10 marks a key frame, which is the usual case here; delta
  // frames pass 0 and palette changes 0x100, which says that the chunk takes no time.
  uint32_t Flags = 0x10;
};

std::vector<uint8_t> Le32(uint32_t V) {
  std::vector<uint8_t> b(4);
  IEPutLE32(b.data(), V);
  return b;
}

void Put(std::vector<uint8_t>& Out, const std::string& Id, const std::vector<uint8_t>& Data) {
  Out.insert(Out.end(), Id.begin(), Id.end());
  // The size field counts the data without the padding byte that keeps chunks on even offsets.
  // Three data bytes take 4 + 4 + 3 + 1 = 12 bytes, and the field still says 3.
  const auto n = Le32(uint32_t(Data.size()));
  Out.insert(Out.end(), n.begin(), n.end());
  Out.insert(Out.end(), Data.begin(), Data.end());
  if (Data.size() & 1) Out.push_back(0);
}

// Gives just the type and the contents; the caller's Put adds the LIST id and the size, which
// therefore includes the four bytes of the type.
std::vector<uint8_t> List(const std::string& Type, const std::vector<uint8_t>& Body) {
  std::vector<uint8_t> d(Type.begin(), Type.end());
  d.insert(d.end(), Body.begin(), Body.end());
  return d;
}

// An 8-bit AVI of Width x Height with Compression, a palette of Colours grey entries and Chunks.
std::vector<uint8_t> MakeAvi(int32_t Width, int32_t Height, uint32_t Compression, const std::vector<TChunkSpec>& Chunks) {
  std::vector<uint8_t> strh(56, 0);
  std::memcpy(strh.data(), "vids", 4);
  // Scale 1 at offset 20 and rate 10 at offset 24 make 10 frames a second.
  IEPutLE32(strh.data() + 20, 1);
  IEPutLE32(strh.data() + 24, 10);
  // A 40-byte bitmap header followed by 256 palette entries of four bytes. The colour count in the
  // header stays 0, which for 8 bits means the full 256.
  std::vector<uint8_t> strf(40 + 1024, 0);
  IEPutLE32(strf.data(), 40);
  IEPutLE32(strf.data() + 4, uint32_t(Width));
  IEPutLE32(strf.data() + 8, uint32_t(Height));
  IEPutLE16(strf.data() + 12, 1);
  IEPutLE16(strf.data() + 14, 8);
  IEPutLE32(strf.data() + 16, Compression);
  // Sets blue, green and red of entry i to i and leaves the fourth byte 0, so a decoded grey value
  // is the palette index itself.
  for (int32_t i = 0; i < 256; ++i)
    std::memset(strf.data() + 40 + i * 4, i, 3);
  std::vector<uint8_t> strl, hdrl, movi, idx, riff;
  Put(strl, "strh", strh);
  Put(strl, "strf", strf);
  Put(hdrl, "LIST", List("strl", strl));
  for (const TChunkSpec& c : Chunks) {
    // Index offsets count from the movi type and not from the start of the file, so the first
    // chunk is at 4. After a chunk with 8 data bytes the next one is at 4 + 8 + 8 = 20.
    const auto off = Le32(uint32_t(movi.size() + 4));
    Put(movi, c.Id, c.Data);
    idx.insert(idx.end(), c.Id.begin(), c.Id.end());
    // An index entry is 16 bytes: the id, then flags, offset and size in this order.
    for (uint32_t v : {c.Flags, IEGetLE32(off.data()), uint32_t(c.Data.size())}) {
      const auto b = Le32(v);
      idx.insert(idx.end(), b.begin(), b.end());
    }
  }
  std::vector<uint8_t> body = {'A', 'V', 'I', ' '};
  Put(body, "LIST", List("hdrl", hdrl));
  Put(body, "LIST", List("movi", movi));
  Put(body, "idx1", idx);
  Put(riff, "RIFF", body);
  return riff;
}

// The grey value (= palette index) of every pixel, top row first.
std::vector<uint8_t> Greys(TIEBitmap& B) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      v.push_back(static_cast<TRGB*>(B.GetScanLine(y))[x].r);
  return v;
}

TEST(AviRead, Rle8DeltaFramesAndPaletteChanges) {
  // 4 x 2: a key frame, a delta frame that skips to (1, 0) and sets two pixels, then a palette
  // change that makes index 9 red, and a delta frame that changes nothing.
  const std::vector<uint8_t> key = {4, 5, 0, 0, 4, 6, 0, 1};          // bottom row 5, top row 6
  const std::vector<uint8_t> delta = {0, 2, 1, 0, 2, 9, 0, 1};         // skip right 1, two of index 9
  // First entry 9, one entry, two bytes of flags, then red, green, blue and a flag byte.
  std::vector<uint8_t> pc = {9, 1, 0, 0, 255, 0, 0, 0};                // entry 9: red
  const auto file = MakeAvi(4, 2, 1,
                            {{"00dc", key}, {"00dc", delta, 0}, {"00pc", pc, 0x100}, {"00dc", {0, 1}, 0},
                             {"00dc", {}, 0}});
  TIEMemStream ms(const_cast<uint8_t*>(file.data()), int64_t(file.size()));
  TIEAviReader r;
  std::string why;
  ASSERT_TRUE(r.Open(&ms, why)) << why;
  // Five chunks make four frames, since the palette change is not a frame. The last chunk is empty
  // and still counts, as a repeat of the picture before it.
  ASSERT_EQ(r.FrameCount(), 4);
  TIEBitmap b;
  TProgressRec rec;
  struct TCase {
    int32_t Frame;
    // The order forces work in both directions. Frame 1 is asked for first and needs the key frame
    // decoded before it; then 0 must show neither the delta nor the later palette. In frame 1
    // index 9 is still grey 9, and from frame 2 on it is red, which Greys shows as 255 because it
    // reads the red sample.
    std::vector<uint8_t> Greys;
  } cases[] = {{1, {6, 6, 6, 6, 5, 9, 9, 5}}, {0, {6, 6, 6, 6, 5, 5, 5, 5}}, {3, {6, 6, 6, 6, 5, 255, 255, 5}},
               {2, {6, 6, 6, 6, 5, 255, 255, 5}}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(r.ReadFrame(c.Frame, &b, rec));
    EXPECT_EQ(Greys(b), c.Greys) << "frame " << c.Frame;
  }
  ASSERT_TRUE(r.ReadFrame(2, &b, rec));
  // TRGB lists blue first, so this is pure red. Row 1 is the bottom row, the one the delta frame
  // changed.
  EXPECT_EQ(static_cast<TRGB*>(b.GetScanLine(1))[1], (TRGB{0, 0, 255}));
}

TEST(AviRead, DamagedFilesFailWithoutReadingPastTheirBytes) {
  const std::vector<uint8_t> raw(8, 7);
  const auto good = MakeAvi(4, 2, 0, {{"00db", raw}});
  // Finds a chunk by its id and returns the position of its size field. The data starts 4 bytes
  // later, so for strf the width is at +8 and the height at +12.
  auto sizeAt = [&](const char* Id) {
    const auto at = std::search(good.begin(), good.end(), Id, Id + 4);
    return size_t(at - good.begin()) + 4;
  };
  // Cutting 30 bytes removes the whole 24-byte index chunk and 6 of the frame's 8 bytes. In the
  // short frame case a height of 3 needs 12 bytes where the chunk has 8. A false index size alone
  // must not cost the frame, because its chunk is intact.
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    bool Opens;
    bool Reads; // the frames that were found
  } cases[] = {
      {"truncated in the frame", [](std::vector<uint8_t>& d) { d.resize(d.size() - 30); }, true, false},
      {"huge strf", [&](std::vector<uint8_t>& d) { IEPutLE32(d.data() + sizeAt("strf"), 0x7FFFFFF0); }, false, false},
      {"huge frame chunk", [&](std::vector<uint8_t>& d) { IEPutLE32(d.data() + sizeAt("00db"), 0xFFFFFFF0); }, true,
       false},
      {"huge idx1", [&](std::vector<uint8_t>& d) { IEPutLE32(d.data() + sizeAt("idx1"), 0xFFFFFFF0); }, true, true},
      {"huge width", [&](std::vector<uint8_t>& d) { IEPutLE32(d.data() + sizeAt("strf") + 8, 0x7FFFFFFF); }, true,
       false},
      {"short frame", [&](std::vector<uint8_t>& d) { IEPutLE32(d.data() + sizeAt("strf") + 12, 3); }, true, false},
      {"not RIFF", [](std::vector<uint8_t>& d) { d[0] = 'X'; }, false, false},
      {"empty", [](std::vector<uint8_t>& d) { d.clear(); }, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case damages a fresh copy, so the offsets found in the good file still hold.
    auto d = good;
    c.Damage(d);
    TIEMemStream ms(d.data(), int64_t(d.size()));
    TIEAviReader r;
    std::string why;
    ASSERT_EQ(r.Open(&ms, why), c.Opens) << why;
    if (!c.Opens) continue;
    TIEBitmap b;
    bool aborting = false;
    std::string reason;
    TProgressRec rec;
    rec.Aborting = &aborting;
    rec.Reason = &reason;
    for (int32_t i = 0; i < r.FrameCount(); ++i)
      EXPECT_EQ(r.ReadFrame(i, &b, rec), c.Reads);
    // A failed read must leave a reason and a good one must not. A file opened with no frames at
    // all is accepted too, since then the loop above read nothing.
    EXPECT_EQ(reason.empty(), c.Reads || r.FrameCount() == 0) << reason;
  }
}

} // namespace
