// A GIF of one image loads as its logical screen: the image at its offset, cut at the screen's
// edges (also when it is larger than the screen or lies outside it), transparency around it,
// against ImageMagick's coalesced frame; a save and a load keep the screen and the place of the
// image; the views and the thumbnails show the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "codec_test_fixture.h"
#include "components/vevozad_io.h"
#include "gif_test_support.h"
#include "io/io_params.h"
#include "raster_support.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const fs::path kGif = fs::path(PIXMORA_TESTDATA) / "gif";
// Red, green, blue, white: background index 1 is green, index 3 white.
const std::vector<uint8_t> kFour = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

class GifScreen : public TCodecTest {
protected:
  GifScreen() : TCodecTest("gif-screen") {}
};

struct TCase {
  std::string Name;
  fs::path File;
  int32_t ScreenW, ScreenH;
  int32_t X, Y, W, H; // the image on the screen
  bool Transparent;   // the image has transparent pixels
};

// A GIF of one W x H image at (X, Y) on a ScreenW x ScreenH screen whose background is green, its
// indexes running 0, 3, 2, 1, 0, 3, ...; with Transparent, its index 3 pixels are transparent.
std::string OneImage(int ScreenW, int ScreenH, int X, int Y, int W, int H, bool Transparent) {
  TGifBuilder g(ScreenW, ScreenH, kFour, 1);
  if (Transparent) g.Control(0, 0, true, 3);
  std::vector<uint8_t> indexes(size_t(W) * size_t(H));
  for (size_t i = 0; i < indexes.size(); ++i)
    indexes[i] = uint8_t((4 - i % 4) % 4);
  return g.Image(X, Y, W, H, indexes, 2).Done();
}

// ImageMagick's coalesced first frame of each file as R, G, B, A bytes, in one run.
std::vector<std::vector<uint8_t>> MagickCoalesced(const std::vector<fs::path>& Files, const fs::path& Dir) {
  std::vector<std::string> args = {"convert", "-respect-parentheses"};
  std::vector<fs::path> outs;
  for (size_t i = 0; i < Files.size(); ++i) {
    outs.push_back(Dir / ("magick" + std::to_string(i) + ".rgba"));
    args.insert(args.end(), {"(", Files[i].string() + "[0]", "-coalesce", "-depth", "8", "-write",
                             "rgba:" + outs.back().string(), ")"});
  }
  args.push_back("null:");
  std::vector<std::vector<uint8_t>> result;
  if (!RunTool(args).Ok()) return result;
  for (const fs::path& f : outs)
    result.push_back(ReadFileBytes(f));
  return result;
}

// The images built for the cases (the samples are in the repository), in the folder Dir.
struct TBuilt {
  std::string Name;
  int ScreenW, ScreenH, X, Y, W, H;
  bool Transparent;
};
const std::vector<TBuilt> kBuilt = {
    {"offset.gif", 6, 4, 2, 1, 3, 2, false},
    {"offset-transparent.gif", 6, 4, 2, 1, 3, 2, true},
    {"larger.gif", 3, 2, 0, 0, 4, 3, false},
    {"larger-offset-transparent.gif", 3, 2, 1, 1, 4, 3, true},
    {"past-the-edges.gif", 6, 4, 4, 3, 3, 2, false},
    {"outside.gif", 6, 4, 7, 5, 3, 2, false},
};

void WriteBuilt(const fs::path& Dir) {
  for (const TBuilt& b : kBuilt)
    ASSERT_TRUE(WriteFileText(Dir / b.Name, OneImage(b.ScreenW, b.ScreenH, b.X, b.Y, b.W, b.H, b.Transparent)));
}

std::vector<TCase> Cases(const fs::path& Dir) {
  std::vector<TCase> cases = {
      {"pillow first_frame_transparency", kGif / "pillow/first_frame_transparency.gif", 75, 50, 25, 0, 50, 50,
       true},
      {"pygif image-inside-bg", kGif / "pygif-suite/image-inside-bg.gif", 2, 2, 0, 0, 1, 1, false},
      {"pygif image-outside-bg", kGif / "pygif-suite/image-outside-bg.gif", 2, 2, 2, 2, 2, 2, false},
  };
  for (const TBuilt& b : kBuilt)
    cases.push_back({b.Name, Dir / b.Name, b.ScreenW, b.ScreenH, b.X, b.Y, b.W, b.H, b.Transparent});
  return cases;
}

// A picture, the colour of transparent pixels (which a save does not keep) left out.
std::vector<uint8_t> Visible(TIEBitmap& B) {
  std::vector<uint8_t> px = RgbaOf(B);
  for (size_t p = 0; p < px.size(); p += 4)
    if (px[p + 3] == 0) px[p] = px[p + 1] = px[p + 2] = 0;
  return px;
}

// The loaded picture of IO; empty when the load failed.
std::vector<uint8_t> Visible(TVevozAdIO& IO) {
  if (IO.Aborting()) return {};
  return Visible(*IO.IEBitmap());
}

// File loaded by IO: the picture the component composes, or with Raw the image as stored.
std::vector<uint8_t> Load(const fs::path& File, TVevozAdIO& IO, bool Raw = false) {
  IO.Params()->SetGIF_RAWLoad(Raw);
  IO.LoadFromFileGIF(File.string());
  return Visible(IO);
}

TEST_F(GifScreen, OneImageStandsAtItsOffsetOnTheScreen) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  WriteBuilt(fDir);
  const std::vector<TCase> cases = Cases(fDir);
  std::vector<fs::path> files;
  for (const TCase& c : cases)
    files.push_back(c.File);
  const auto magick = MagickCoalesced(files, fDir);
  ASSERT_EQ(magick.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    TVevozAdIO io;
    ASSERT_FALSE(Load(c.File, io).empty());
    // The colour under transparent pixels too: the background.
    const std::vector<uint8_t> got = RgbaOf(*io.IEBitmap());
    ASSERT_EQ(io.IEBitmap()->Width(), c.ScreenW);
    ASSERT_EQ(io.IEBitmap()->Height(), c.ScreenH);
    // The parameters still tell the image's own size and the screen's.
    EXPECT_EQ(io.Params()->Width(), c.W);
    EXPECT_EQ(io.Params()->Height(), c.H);
    EXPECT_EQ(io.Params()->OriginalWidth(), c.W);
    EXPECT_EQ(io.Params()->GIF_WinWidth(), c.ScreenW);
    EXPECT_EQ(io.Params()->GIF_WinHeight(), c.ScreenH);
    ASSERT_EQ(got.size(), magick[i].size());
    for (size_t p = 0; p < got.size(); p += 4) {
      const int32_t x = int32_t(p / 4) % c.ScreenW, y = int32_t(p / 4) / c.ScreenW;
      const bool inside = x >= c.X && x < c.X + c.W && y >= c.Y && y < c.Y + c.H;
      const uint8_t* a = got.data() + p;
      const uint8_t* b = magick[i].data() + p;
      // Around an image without transparency ImageMagick paints the background opaque; the
      // background colour stands there for us too, transparent as in an animation.
      const bool alphaOk = a[3] == (!inside && !c.Transparent ? 0 : b[3]);
      const bool colourOk = (a[3] == 0 && b[3] == 0) || std::equal(a, a + 3, b);
      if (!alphaOk || !colourOk) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(a[0]) << " " << int(a[1]) << " " << int(a[2])
                      << " alpha " << int(a[3]) << ", ImageMagick " << int(b[0]) << " " << int(b[1]) << " "
                      << int(b[2]) << " alpha " << int(b[3]);
        break;
      }
    }
  }
}

TEST_F(GifScreen, SavingAndLoadingKeepTheScreenAndTheOffset) {
  WriteBuilt(fDir);
  for (const TCase& c : Cases(fDir)) {
    SCOPED_TRACE(c.Name);
    TVevozAdIO first;
    const std::vector<uint8_t> before = Load(c.File, first);
    ASSERT_FALSE(before.empty());
    const fs::path saved = Path("saved.gif");
    first.SaveToFileGIF(saved.string());
    ASSERT_FALSE(first.Aborting());
    TVevozAdIO again;
    EXPECT_EQ(Load(saved, again), before);
    EXPECT_EQ(again.Params()->GIF_WinWidth(), c.ScreenW);
    EXPECT_EQ(again.Params()->GIF_WinHeight(), c.ScreenH);

    // The image as stored keeps its offset, on a screen that holds it there.
    TVevozAdIO raw;
    const std::vector<uint8_t> stored = Load(c.File, raw, true);
    ASSERT_FALSE(stored.empty());
    raw.SaveToFileGIF(saved.string());
    ASSERT_FALSE(raw.Aborting());
    TVevozAdIO rawAgain;
    EXPECT_EQ(Load(saved, rawAgain, true), stored);
    EXPECT_EQ(rawAgain.Params()->GIF_XPos(), c.X);
    EXPECT_EQ(rawAgain.Params()->GIF_YPos(), c.Y);
    EXPECT_EQ(rawAgain.Params()->GIF_WinWidth(), c.X + c.W);
    EXPECT_EQ(rawAgain.Params()->GIF_WinHeight(), c.Y + c.H);
  }
}

class GifScreenViews : public GifScreen {
protected:
  static void SetUpTestSuite() { sGui.Start("test_codecs"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  static inline TSuiteGuiApp sGui;
};

TEST_F(GifScreenViews, ViewsAndThumbnailsShowTheScreen) {
  WriteBuilt(fDir);
  for (const TBuilt& c : kBuilt) {
    SCOPED_TRACE(c.Name);
    const std::string file = Path(c.Name).string();
    TVevozAdIO io;
    const std::vector<uint8_t> want = Load(file, io);
    ASSERT_EQ(io.IEBitmap()->Width(), c.ScreenW);
    ASSERT_EQ(io.IEBitmap()->Height(), c.ScreenH);

    // The image view opening the file, and one that keeps every frame of the file it shows.
    for (TIEGIFFrameCaching caching : {iefcAuto, iefcAllFrames}) {
      SCOPED_TRACE(caching);
      TVevozAdView view;
      view.IO()->SetGIFFrameCaching(caching);
      ASSERT_TRUE(view.IO()->LoadFromFile(file)) << view.IO()->LastError();
      EXPECT_EQ(Visible(*view.IEBitmap()), want);
      EXPECT_EQ(view.IO()->Params()->Width(), c.W);
      EXPECT_EQ(view.IO()->Params()->GIF_WinWidth(), c.ScreenW);
      EXPECT_EQ(view.IO()->Params()->GIF_XPos(), 0);
    }

    // A thumbnail view storing whole pictures, and a bitmap read on its own.
    TVevozAdMView thumbs;
    thumbs.SetStoreType(ietNormal);
    thumbs.SetImageFileName(thumbs.IEMBitmap()->AppendImage(), file);
    ASSERT_TRUE(thumbs.ObtainImageNow(0, false, false));
    TIEBitmap thumb;
    thumbs.CopyToIEBitmap(0, &thumb, true);
    EXPECT_EQ(Visible(thumb), want);
    TIEBitmap read;
    ASSERT_TRUE(read.Read(file));
    EXPECT_EQ(Visible(read), want);
  }
}

} // namespace
