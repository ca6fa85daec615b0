// Animated GIFs loaded into a collection: every frame composed as a player shows it, checked
// against ImageMagick's coalescing on public samples and against hand-built animations for the
// disposal, delay and canvas edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "mio_support.h"
#include "view/vevozad_view.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace miotest;

const auto* const kCodecs = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

// The coalesced frames of ImageMagick: width, height and RGBA bytes of every frame.
struct TCoalesced {
  int32_t W = 0, H = 0;
  std::vector<std::vector<uint8_t>> Frames;
};

TCoalesced Coalesce(const std::string& File) {
  TCoalesced c;
  const pixtest::TToolResult info =
      pixtest::RunTool({"convert", File, "-coalesce", "-format", "%w %h\n", "info:"});
  EXPECT_TRUE(pixtest::Succeeded(info));
  int32_t w = 0, h = 0;
  if (sscanf(info.Out.c_str(), "%d %d", &w, &h) != 2) return c;
  const pixtest::TToolResult raw = pixtest::RunTool({"convert", File, "-coalesce", "-depth", "8", "RGBA:-"});
  EXPECT_TRUE(pixtest::Succeeded(raw));
  const size_t frame = size_t(w) * size_t(h) * 4;
  c.W = w;
  c.H = h;
  for (size_t at = 0; frame > 0 && at + frame <= raw.Out.size(); at += frame)
    c.Frames.emplace_back(raw.Out.begin() + long(at), raw.Out.begin() + long(at + frame));
  return c;
}

class GifCoalesce : public ::testing::TestWithParam<const char*> {};

TEST_P(GifCoalesce, FramesEqualImageMagick) {
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  const std::string file = (kSamples / "gif" / GetParam()).string();
  const TCoalesced ref = Coalesce(file);
  ASSERT_FALSE(ref.Frames.empty());
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  ASSERT_TRUE(mio->LoadFromFile(file));
  ASSERT_EQ(mb.Count(), int32_t(ref.Frames.size()));
  for (int32_t f = 0; f < mb.Count(); ++f) {
    auto img = ImageOf(mb, f);
    ASSERT_EQ(img->Width(), ref.W) << "frame " << f;
    ASSERT_EQ(img->Height(), ref.H) << "frame " << f;
    int32_t bad = 0;
    for (int32_t y = 0; y < ref.H && bad < 5; ++y)
      for (int32_t x = 0; x < ref.W && bad < 5; ++x) {
        const uint8_t* r = &ref.Frames[size_t(f)][(size_t(y) * size_t(ref.W) + size_t(x)) * 4];
        const TPixel p = PixelAt(*img, x, y);
        const bool alphaOk = p.a == r[3];
        const bool colourOk = r[3] == 0 || (p.c.r == r[0] && p.c.g == r[1] && p.c.b == r[2]);
        if (!alphaOk || !colourOk) {
          ++bad;
          ADD_FAILURE() << "frame " << f << " at " << x << "," << y << ": ours " << int(p.c.r) << "," << int(p.c.g)
                        << "," << int(p.c.b) << " a" << int(p.a) << ", ImageMagick " << int(r[0]) << "," << int(r[1])
                        << "," << int(r[2]) << " a" << int(r[3]);
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, GifCoalesce,
    ::testing::Values("peterdn-suite/gifs/animated_transparent_frame_norestore_loop.gif",
                      "peterdn-suite/gifs/animated_transparent_frame_restorebackground_loop.gif",
                      "peterdn-suite/gifs/animated_transparent_frame_restoreprev_loop.gif",
                      "peterdn-suite/gifs/animated_transparent_firstframerestoreprev_loop.gif",
                      "peterdn-suite/gifs/animated_transparent_loop.gif",
                      "peterdn-suite/gifs/animated_loop_interlaced.gif", "pygif-suite/animation.gif",
                      "pygif-suite/animation-no-delays.gif", "pygif-suite/dispose-keep.gif",
                      "pygif-suite/dispose-restore-previous.gif", "pygif-suite/images-overlap.gif"));

const TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kGreen{0, 255, 0}, kWhite{255, 255, 255};

bool Same(const TRGB& a, const TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(MioGif, SecondFrameIsDrawnOverTheFirstOnTheWholeScreen) {
  std::vector<TGIFFrame> frames;
  frames.push_back({Solid(100, 100, kRed), 0, 0, ioGIF_DrawBackground, 0});
  frames.push_back({Solid(20, 20, kBlue), 10, 10, ioGIF_None, 0});
  TIEMultiBitmap mb;
  ASSERT_TRUE(LoadBytes(mb, BuildGIF(frames, 100, 100), iofGIF));
  ASSERT_EQ(mb.Count(), 2);
  auto second = ImageOf(mb, 1);
  ASSERT_EQ(second->Width(), 100);
  ASSERT_EQ(second->Height(), 100);
  EXPECT_TRUE(Same(PixelAt(*second, 15, 15).c, kBlue));
  EXPECT_TRUE(Same(PixelAt(*second, 5, 5).c, kRed));
  EXPECT_TRUE(Same(PixelAt(*second, 50, 50).c, kRed));
  // The stored picture is the whole screen: its parameters say so.
  TIOParams* p = mb.GetParams(1);
  EXPECT_EQ(p->GIF_XPos(), 0);
  EXPECT_EQ(p->GIF_YPos(), 0);
  EXPECT_EQ(p->GIF_Action(), ioGIF_DrawBackground);
  EXPECT_EQ(p->FileType(), iofGIF);
  EXPECT_EQ(p->ImageIndex(), 1);
}

TEST(MioGif, DelaysComeFromTheFrameOrTheLastOneGiven) {
  struct TCase {
    std::vector<int32_t> Delays;  // hundredths
    std::vector<double> Expected; // milliseconds
  };
  const TCase cases[] = {
      {{5, 0, 0}, {50, 50, 50}},
      {{0, 7, 0}, {100, 70, 70}},
      {{0, 0}, {100, 100}},
  };
  for (const TCase& c : cases) {
    std::vector<TGIFFrame> frames;
    for (int32_t d : c.Delays) frames.push_back({Solid(4, 4, kGreen), 0, 0, ioGIF_None, d});
    TIEMultiBitmap mb;
    ASSERT_TRUE(LoadBytes(mb, BuildGIF(frames, 4, 4), iofGIF));
    ASSERT_EQ(mb.Count(), int32_t(c.Expected.size()));
    for (int32_t i = 0; i < mb.Count(); ++i)
      EXPECT_EQ(mb.GetImageDelayTime(i), c.Expected[size_t(i)]) << "frame " << i << " of case " << c.Delays[0];
  }
}

TEST(MioGif, RestorePreviousGoesBackToThePictureBeforeTheFrame) {
  // Two restore-previous frames in a row: each is drawn on the picture as it was before the
  // previous frame was drawn, so the third picture shows the first frame and the third only.
  std::vector<TGIFFrame> frames;
  frames.push_back({Solid(30, 30, kRed), 0, 0, ioGIF_None, 0});
  frames.push_back({Solid(10, 10, kBlue), 0, 0, ioGIF_RestorePrev, 0});
  frames.push_back({Solid(10, 10, kGreen), 20, 20, ioGIF_RestorePrev, 0});
  frames.push_back({Solid(1, 1, kWhite), 29, 0, ioGIF_None, 0});
  TIEMultiBitmap mb;
  ASSERT_TRUE(LoadBytes(mb, BuildGIF(frames, 30, 30), iofGIF));
  ASSERT_EQ(mb.Count(), 4);
  auto third = ImageOf(mb, 2);
  EXPECT_TRUE(Same(PixelAt(*third, 5, 5).c, kRed));  // the blue frame was taken back
  EXPECT_TRUE(Same(PixelAt(*third, 25, 25).c, kGreen));
  auto fourth = ImageOf(mb, 3);
  EXPECT_TRUE(Same(PixelAt(*fourth, 5, 5).c, kRed));
  EXPECT_TRUE(Same(PixelAt(*fourth, 25, 25).c, kRed));  // the green frame was taken back
  EXPECT_TRUE(Same(PixelAt(*fourth, 29, 0).c, kWhite));
}

TEST(MioGif, BackgroundDisposalThenRestorePreviousKeepsTheClearedRectangle) {
  std::vector<TGIFFrame> frames;
  frames.push_back({Solid(20, 20, kRed), 0, 0, ioGIF_DrawBackground, 0});
  frames.push_back({Solid(5, 5, kBlue), 15, 15, ioGIF_RestorePrev, 0});
  frames.push_back({Solid(1, 1, kGreen), 0, 19, ioGIF_None, 0});
  TIEMultiBitmap mb;
  ASSERT_TRUE(LoadBytes(mb, BuildGIF(frames, 20, 20), iofGIF));
  ASSERT_EQ(mb.Count(), 3);
  auto third = ImageOf(mb, 2);
  // The first frame's rectangle was cleared to the background (transparent) before the second
  // frame, whose restore goes back to that cleared picture.
  EXPECT_EQ(PixelAt(*third, 5, 5).a, 0);
  EXPECT_EQ(PixelAt(*third, 17, 17).a, 0);
  EXPECT_TRUE(Same(PixelAt(*third, 0, 19).c, kGreen));
  EXPECT_EQ(PixelAt(*third, 0, 19).a, 255);
}

TEST(MioGif, SingleFrameIsStoredAsRead) {
  std::vector<TGIFFrame> frames;
  frames.push_back({Picture(6, 3, [](int32_t x, int32_t) { return x % 2 ? TRGB{0, 0, 0} : TRGB{255, 255, 255}; }),
                    2, 1, ioGIF_RestorePrev, 0, 1});
  TIEMultiBitmap mb;
  ASSERT_TRUE(LoadBytes(mb, BuildGIF(frames, 10, 10), iofGIF));
  ASSERT_EQ(mb.Count(), 1);
  auto img = ImageOf(mb, 0);
  EXPECT_EQ(img->Width(), 6);
  EXPECT_EQ(img->Height(), 3);
  EXPECT_EQ(img->PixelFormat(), ie1g);  // the reader's own format for two black and white colours
  TIOParams* p = mb.GetParams(0);
  EXPECT_EQ(p->GIF_XPos(), 2);
  EXPECT_EQ(p->GIF_YPos(), 1);
  EXPECT_EQ(p->GIF_Action(), ioGIF_RestorePrev);
  EXPECT_EQ(mb.GetImageDelayTime(0), 100);
}

// Two 1 x 1 frames on a logical screen of W x H, by hand: the screen size is the file's word.
std::vector<uint8_t> TinyScreenGIF(uint16_t W, uint16_t H) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8),
                            0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int f = 0; f < 2; ++f) {
    const uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    g.insert(g.end(), frame, frame + sizeof frame);
  }
  g.push_back(0x3B);
  return g;
}

TEST(MioGif, LogicalScreenAboveThePixelLimitFailsClearly) {
  TPixelLimit limit(1000000);
  TIEMultiBitmap mb;
  mb.AppendImage(Solid(2, 2, kRed).get());
  const std::string msg = Message([&] { LoadBytes(mb, TinyScreenGIF(2000, 2000), iofGIF); });
  EXPECT_NE(msg.find("2000 x 2000 pixels exceed the limit of 1000000 pixels"), std::string::npos) << msg;
  EXPECT_EQ(mb.Count(), 1);  // what was there stays, nothing half-loaded is left
  // Within the limit the same file loads.
  TIEMultiBitmap ok;
  ASSERT_TRUE(LoadBytes(ok, TinyScreenGIF(500, 500), iofGIF));
  EXPECT_EQ(ok.Count(), 2);
  EXPECT_EQ(ImageOf(ok, 1)->Width(), 500);
}

TEST(MioGif, DamagedFrameEndsTheLoadKeepingTheFramesBefore) {
  std::vector<TGIFFrame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back({Solid(8, 8, kRed), 0, 0, ioGIF_None, 0});
  std::vector<uint8_t> bytes = BuildGIF(frames, 8, 8);
  // The last frame's LZW code size (the byte after its descriptor and colour table) becomes one
  // the decoder does not take.
  size_t at = bytes.size();
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0x21 && bytes[i + 1] == 0xF9 && bytes[i + 2] == 0x04) at = i + 8;
  ASSERT_LT(at + 10, bytes.size());
  ASSERT_EQ(bytes[at], 0x2C);
  const uint8_t flags = bytes[at + 9];
  const size_t table = (flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : 0;
  bytes[at + 10 + table] = 11;
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  TMemoryStream s;
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  EXPECT_FALSE(mio->LoadFromStreamGIF(&s));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(mb.Count(), 2);
  EXPECT_EQ(mb.ParamsList()->Count(), 2);
}

class MioGifView : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sGui.Start("mio_gif_test"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  static inline pixtest::TSuiteGuiApp sGui;
};

TEST_F(MioGifView, AllFramesCacheServesLaterFramesFromMemory) {
  pixtest::TTempDir dir;
  std::vector<TGIFFrame> frames;
  frames.push_back({Solid(12, 12, kRed), 0, 0, ioGIF_None, 0});
  frames.push_back({Solid(4, 4, kBlue), 2, 2, ioGIF_None, 0});
  frames.push_back({Solid(4, 4, kGreen), 6, 6, ioGIF_None, 0});
  const std::string file = dir.File("anim.gif");
  ASSERT_TRUE(pixtest::WriteFileBytes(file, BuildGIF(frames, 12, 12)));
  TVevozAdView view;
  TVevozAdIO* io = view.IO();
  io->SetGIFFrameCaching(iefcAllFrames);
  io->Params()->SetGIF_ImageIndex(1);
  EXPECT_EQ(io->LoadFromFileGIF(file), 3);
  ASSERT_FALSE(io->Aborting());
  EXPECT_TRUE(Same(PixelAt(*view.IEBitmap(), 3, 3).c, kBlue));
  EXPECT_EQ(io->Params()->ImageIndex(), 1);
  // The file is gone: the next frame can only come from the frames kept.
  std::filesystem::remove(file);
  io->Params()->SetGIF_ImageIndex(2);
  EXPECT_EQ(io->LoadFromFileGIF(file), 3);
  ASSERT_FALSE(io->Aborting());
  EXPECT_TRUE(Same(PixelAt(*view.IEBitmap(), 7, 7).c, kGreen));
  EXPECT_TRUE(Same(PixelAt(*view.IEBitmap(), 3, 3).c, kBlue));
  // A frame past the end fails.
  io->Params()->SetGIF_ImageIndex(5);
  io->LoadFromFileGIF(file);
  EXPECT_TRUE(io->Aborting());
}

} // namespace
