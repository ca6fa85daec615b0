// GIF writing and the file operations: tables, transparency, comments, inserting and deleting
// frames, the looping block, damaged files left alone, and what gifsicle, giftext and
// ImageMagick see in our files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "gif_test_support.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/string_list.h"
#include "raster_support.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const std::vector<uint8_t> kFour = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};

class GifWrite : public TCodecTest {
protected:
  GifWrite() : TCodecTest("gif-write") {}
  // A file of Frames frames (frame k: a 3x2 image of index k, delay 10 k, disposal 1), with a
  // comment before frame 0.
  fs::path ThreeFrames(const std::string& Name) {
    TGifBuilder g(3, 2, kFour);
    g.Comment({"first"});
    for (int k = 0; k < 3; ++k)
      g.Control(1, 10 * k, false, 0).Image(0, 0, 3, 2, std::vector<uint8_t>(6, uint8_t(k)), 2);
    return Write(Name, g.Done());
  }
};

// The colour of frame Index of a file, read back at pixel (0, 0) as stored.
TRGB FrameColour(const fs::path& File, int32_t Index, TIOParams* Out = nullptr) {
  TGifRead r;
  ReadGif(ReadFileText(File), r, Index);
  if (Out) Out->Assign(&r.Params);
  return r.Aborting || r.Bitmap.IsEmpty() ? TRGB{1, 2, 3} : r.Bitmap.GetPixels(0, 0);
}

std::unique_ptr<TIEBitmap> Gradient(int32_t W, int32_t H) {
  return RgbBitmap(W, H, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 8), uint8_t(y * 16), uint8_t(x ^ y)}; });
}

TEST_F(GifWrite, ColourImageWithAlphaUsesTheLastEntryForTransparency) {
  auto b = Gradient(40, 10);
  b->AlphaChannel()->Fill(255);
  for (int x = 0; x < 40; ++x)
    b->AlphaChannel()->SetPixels_ie8(x, 3, uint8_t(x * 6));  // partly transparent row
  TIOParams p;
  p.SetBitsPerSample(8);
  const std::string out = WriteGif(*b, p);
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(p.GIF_FlagTranspColor());
  TGifRead r;
  r.Params.SetNativePixelFormat(true);
  ReadGif(out, r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Params.BitsPerSample(), 8);
  EXPECT_TRUE(r.Params.GIF_FlagTranspColor());
  for (int x = 0; x < 40; ++x) {
    const uint8_t i = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(3))[x];
    EXPECT_EQ(i == 255, x * 6 < 255) << x;
    EXPECT_LT(static_cast<const uint8_t*>(r.Bitmap.GetScanLine(2))[x], 255);
  }
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(r.Mask->GetPixel(0, 3), 0);
  EXPECT_EQ(r.Mask->GetPixel(0, 2), 255);
}

// Three visible colours and a fourth under transparent pixels fit 2 bits exactly: the hidden
// colour takes no entry.
TEST_F(GifWrite, ColoursUnderTransparentPixelsTakeNoEntry) {
  const TRGB red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, grey{90, 90, 90};
  auto b = RgbBitmap(4, 2, [&](int32_t x, int32_t y) { return y == 1 ? grey : x < 2 ? red : x < 3 ? green : blue; });
  b->AlphaChannel()->Fill(255);
  for (int32_t x = 0; x < 4; ++x)
    b->AlphaChannel()->SetPixels_ie8(x, 1, 0);
  TIOParams p;
  p.SetBitsPerSample(2);
  TGifRead r;
  ReadGif(WriteGif(*b, p), r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Params.BitsPerSample(), 2);
  const std::vector<uint8_t> px = RgbOf(r.Bitmap).Px;
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 12),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(r.Mask->GetPixel(3, 0), 255);
  EXPECT_EQ(r.Mask->GetPixel(3, 1), 0);
}

// An alpha channel that hides nothing takes no entry: white stays white. With transparency, the
// one bit asked for holds one colour beside the transparent entry.
TEST_F(GifWrite, OneBitImageWithAlphaKeepsWhiteUnlessTransparencyIsUsed) {
  TIEBitmap b(10, 2, ie1g);
  b.Fill(0);
  b.AlphaChannel()->Fill(255);
  TIOParams p;
  p.SetBitsPerSample(1);
  const std::string out = WriteGif(b, p);
  ASSERT_FALSE(out.empty());
  // Header, 2-entry table, then the control extension: no transparency.
  ASSERT_GT(out.size(), 27u);
  EXPECT_EQ(uint8_t(out[10]), 0x80);
  EXPECT_EQ(out.substr(13, 6), std::string("\0\0\0\xFF\xFF\xFF", 6));
  EXPECT_EQ(uint8_t(out[22]) & 1, 0);

  for (int32_t x = 0; x < 3; ++x)
    b.AlphaChannel()->SetPixels_ie8(x, 0, 0);
  const std::string clear = WriteGif(b, p);
  ASSERT_GT(clear.size(), 27u);
  EXPECT_EQ(uint8_t(clear[10]), 0x80);
  EXPECT_EQ(uint8_t(clear[22]) & 1, 1);
  EXPECT_EQ(uint8_t(clear[25]), 1);
  TGifRead r;
  ReadGif(clear, r);
  ASSERT_FALSE(r.Aborting);
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(r.Mask->GetPixel(3, 0), 255);
  EXPECT_EQ(r.Bitmap.GetPixels(3, 0), (TRGB{0, 0, 0}));
}

TEST_F(GifWrite, DepthAboveEightIsStoredAsEight) {
  auto b = Gradient(8, 8);
  TIOParams p;
  p.SetBitsPerSample(12);
  const std::string out = WriteGif(*b, p);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(uint8_t(out[10]), 0x80 + (7 << 4) + 7);
}

TEST_F(GifWrite, ControlExtensionAlwaysCommentsWhenThereAreSome) {
  auto b = Gradient(4, 4);
  TIOParams p;
  std::string out = WriteGif(*b, p);
  ASSERT_GT(out.size(), 4u);
  EXPECT_NE(out.find(std::string("\x21\xF9\x04", 3)), std::string::npos);
  // No empty comment extension: giflib cannot read a file that holds one.
  EXPECT_EQ(out.find(std::string("\x21\xFE", 2)), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), std::string("\x00\x3B", 2));
  p.GIF_Comments()->Add("");
  EXPECT_EQ(WriteGif(*b, p), out);
  p.GIF_Comments()->Clear();
  // Lines longer than a sub-block take several; empty lines are left out.
  const std::string longLine(300, 'x');
  p.GIF_Comments()->Add(longLine);
  p.GIF_Comments()->Add("");
  p.GIF_Comments()->Add("short");
  out = WriteGif(*b, p);
  const size_t at = out.find(std::string("\x21\xFE", 2));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(uint8_t(out[at + 2]), 255);
  EXPECT_EQ(uint8_t(out[at + 3 + 255]), 45);
  EXPECT_EQ(out.substr(at + 3 + 255 + 1 + 45), std::string("\x05short\x00\x3B", 8));
  TGifRead r;
  ReadGif(out, r);
  ASSERT_EQ(r.Params.GIF_Comments()->Count(), 3);
  EXPECT_EQ(r.Params.GIF_Comments()->Strings(0) + r.Params.GIF_Comments()->Strings(1), longLine);
}

TEST_F(GifWrite, RoundTripsAndFindsNearestEntries) {
  // Three colours, none of them the background or transparent colour asked for.
  auto b = RgbBitmap(9, 5, [](int32_t x, int32_t) {
    return x < 3 ? TRGB{0, 0, 200} : x < 6 ? TRGB{0, 200, 0} : TRGB{200, 0, 0};
  });
  for (bool interlaced : {false, true})
    for (int32_t bits : {2, 8}) {
      TIOParams p;
      p.SetBitsPerSample(bits);
      p.SetGIF_Interlaced(interlaced);
      p.SetGIF_Background(TRGB{0, 190, 10});
      p.SetGIF_FlagTranspColor(true);
      p.SetGIF_TranspColor(TRGB{180, 0, 0});
      const std::string out = WriteGif(*b, p);
      TGifRead r;
      ReadGif(out, r);
      ASSERT_FALSE(r.Aborting);
      EXPECT_EQ(RgbOf(r.Bitmap), RgbOf(*b));
      EXPECT_EQ(r.Params.GIF_Background(), (TRGB{0, 200, 0}));
      EXPECT_EQ(r.Params.GIF_TranspColor(), (TRGB{200, 0, 0}));
      ASSERT_TRUE(r.Mask);
      EXPECT_EQ(r.Mask->GetPixel(8, 0), 0);
      EXPECT_EQ(r.Mask->GetPixel(0, 0), 255);
    }
}

TEST_F(GifWrite, InsertPlacesTheFrameByIndex) {
  struct TCase {
    int32_t Index;
    int32_t Frames;
    int32_t NewAt;  // -1: not inserted
  };
  const TCase cases[] = {{0, 4, 0}, {1, 4, 1}, {3, 4, 3}, {4, 3, -1}};
  auto img = RgbBitmap(2, 2, [](int32_t, int32_t) { return TRGB{40, 50, 60}; });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    const fs::path f = ThreeFrames("ins.gif");
    TIOParams p;
    p.SetGIF_ImageIndex(c.Index);
    p.SetGIF_DelayTime(77);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    InsertGIFFrameToFile(f.string(), img.get(), &p, rec);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(DeleteGIFFileFrame(f.string(), -1, false), c.Frames);
    for (int32_t k = 0; k < c.Frames; ++k) {
      TIOParams q;
      const TRGB got = FrameColour(f, k, &q);
      if (k == c.NewAt) {
        EXPECT_EQ(got, (TRGB{40, 50, 60}));
        EXPECT_EQ(q.GIF_DelayTime(), 77);
      } else {
        // The old frames keep their own control values.
        const int32_t old = c.NewAt >= 0 && k > c.NewAt ? k - 1 : k;
        EXPECT_EQ(q.GIF_DelayTime(), 10 * old) << k;
      }
    }
    EXPECT_EQ(std::string(ReadFileText(f).substr(0, 6)), "GIF89a");
  }
  // At index 0 without a control extension the new frame goes before the first descriptor.
  const fs::path bare = Write("bare.gif", TGifBuilder(2, 2, kFour).Image(0, 0, 2, 2, {3, 3, 3, 3}, 2).Done());
  TIOParams p;
  TProgressRec rec;
  InsertGIFFrameToFile(bare.string(), img.get(), &p, rec);
  EXPECT_EQ(FrameColour(bare, 0), (TRGB{40, 50, 60}));
  EXPECT_EQ(FrameColour(bare, 1), (TRGB{9, 9, 9}));
}

TEST_F(GifWrite, DeleteCountsAndDropsTheFramesControl) {
  const fs::path f = ThreeFrames("del.gif");
  const std::string before = ReadFileText(f);
  EXPECT_EQ(DeleteGIFFileFrame(f.string(), -1, false), 3);
  EXPECT_EQ(ReadFileText(f), before);
  EXPECT_EQ(DeleteGIFFileFrame(f.string(), 0, true), 2);
  TIOParams q;
  EXPECT_EQ(FrameColour(f, 0, &q), (TRGB{0, 255, 0}));
  EXPECT_EQ(q.GIF_DelayTime(), 10);
  ASSERT_EQ(q.GIF_Comments()->Count(), 1);  // the comment before frame 0 stays
  const std::string after = ReadFileText(f);
  EXPECT_EQ(after.find(std::string("\x21\xF9\x04\x04\x00\x00", 6)), std::string::npos);  // frame 0's delay 0
}

TEST_F(GifWrite, LoopingBlockIsReplacedNotDoubled) {
  const fs::path f = ThreeFrames("loop.gif");
  UpdateGIFFileHeader(f.string(), 5, 10, 1);
  UpdateGIFFileHeader(f.string(), 0, 0, 0);
  const std::string s = ReadFileText(f);
  const std::string block("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  EXPECT_EQ(s.find(block), 13u + 12u);
  EXPECT_EQ(s.find("NETSCAPE", 30), std::string::npos);
  EXPECT_EQ(uint8_t(s[6]), 10);  // the screen was widened
  EXPECT_EQ(DeleteGIFFileFrame(f.string(), -1, false), 3);
}

TEST_F(GifWrite, DamagedOrForeignFilesAreLeftAlone) {
  const std::string whole = ReadFileText(ThreeFrames("whole.gif"));
  const std::string cut = whole.substr(0, whole.size() - 8);  // inside the last frame's data
  auto img = RgbBitmap(2, 2, [](int32_t, int32_t) { return TRGB{1, 1, 1}; });
  for (const std::string& bytes : {cut, std::string("not a gif at all")}) {
    const fs::path f = Write("bad.gif", bytes);
    TIOParams p;
    p.SetGIF_ImageIndex(1);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    InsertGIFFrameToFile(f.string(), img.get(), &p, rec);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(ReadFileText(f), bytes);
    DeleteGIFFileFrame(f.string(), 0, true);
    EXPECT_EQ(ReadFileText(f), bytes);
  }
}

TEST_F(GifWrite, InsertIntoAStreamAtAnOffsetKeepsWhatFollows) {
  const std::string gif = ReadFileText(ThreeFrames("s.gif"));
  TMemoryStream m;
  const std::string prefix = "PREFIX";
  m.Write(prefix.data(), int64_t(prefix.size()));
  m.Write(gif.data(), int64_t(gif.size()));
  m.SetPosition(int64_t(prefix.size()));
  auto img = RgbBitmap(2, 2, [](int32_t, int32_t) { return TRGB{7, 7, 7}; });
  TIOParams p;
  p.SetGIF_ImageIndex(3);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  InsertGIFFrameToStream(&m, img.get(), &p, rec);
  ASSERT_FALSE(aborting);
  const std::string all(static_cast<const char*>(m.Memory()), size_t(m.Size()));
  EXPECT_EQ(all.substr(0, 6), prefix);
  TGifRead r;
  ReadGif(all.substr(6), r, 3);
  EXPECT_EQ(r.Frames, 4);
  EXPECT_EQ(all.back(), ';');
}

TEST_F(GifWrite, ComponentInsertsAndReplacesFrames) {
  const fs::path f = ThreeFrames("io.gif");
  TVevozAdIO io;
  io.IEBitmap()->Assign(RgbBitmap(5, 4, [](int32_t, int32_t) { return TRGB{90, 80, 70}; }).get());
  io.Params()->SetGIF_ImageIndex(1);
  io.ReplaceFileGIF(f.string());
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(IEFileImageCount(f.string()), 3);
  EXPECT_EQ(FrameColour(f, 1), (TRGB{90, 80, 70}));
  EXPECT_EQ(FrameColour(f, 2), (TRGB{255, 0, 0}));
  // The screen grew to hold the new frame, and the file loops.
  const std::string s = ReadFileText(f);
  EXPECT_EQ(uint8_t(s[6]), 5);
  EXPECT_NE(s.find("NETSCAPE2.0"), std::string::npos);
}

// Replacing leaves the old frame out and puts the new one in within one copy: when the new frame
// cannot be stored, or the file is cut short, the file keeps every frame it had.
TEST_F(GifWrite, AFailedReplaceKeepsTheFile) {
  const fs::path f = ThreeFrames("keep.gif");
  const std::string before = ReadFileText(f);
  TVevozAdIO io;
  // Wider than a GIF can hold.
  io.IEBitmap()->Allocate(65536, 1, ie24RGB);
  io.Params()->SetGIF_ImageIndex(1);
  io.ReplaceFileGIF(f.string());
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileText(f), before);

  const fs::path cut = Write("cut.gif", before.substr(0, before.size() - 6));
  io.IEBitmap()->Allocate(3, 2, ie24RGB);
  io.ReplaceFileGIF(cut.string());
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileText(cut), before.substr(0, before.size() - 6));
}

// giflib stops at an extension without sub-blocks: an animation saved and extended without any
// comment must still read there, every frame of it.
TEST_F(GifWrite, GiflibReadsAnAnimationWithoutComments) {
  ASSERT_TRUE(ToolAvailable("giftext", "giflib-tools"));
  const fs::path f = Path("plain.gif");
  TVevozAdIO io;
  for (int32_t k = 0; k < 3; ++k) {
    TIEBitmap frame(40, 30, ie8p);
    for (int32_t i = 0; i < 256; ++i)
      frame.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int32_t y = 0; y < 30; ++y) {
      auto* r = static_cast<uint8_t*>(frame.GetScanLine(y));
      for (int32_t x = 0; x < 40; ++x)
        r[x] = uint8_t(((x + y + k * 3) / 4) % 200);
    }
    io.IEBitmap()->Assign(&frame);
    io.Params()->SetBitsPerSample(8);
    io.Params()->SetGIF_ImageIndex(k);
    if (k == 0)
      io.SaveToFileGIF(f.string());
    else
      io.InsertToFileGIF(f.string());
    ASSERT_FALSE(io.Aborting());
  }
  EXPECT_EQ(ReadFileText(f).find(std::string("\x21\xFE", 2)), std::string::npos);
  const TToolResult text = RunTool({"giftext", f.string()});
  ASSERT_TRUE(Succeeded(text)) << text.Out << text.Err;
  EXPECT_NE(text.Out.find("Image #3"), std::string::npos) << text.Out;
  EXPECT_EQ(text.Out.find("Image #4"), std::string::npos) << text.Out;
}

TEST_F(GifWrite, ToolsSeeWhatWeWrote) {
  ASSERT_TRUE(ToolAvailable("gifsicle", "gifsicle"));
  ASSERT_TRUE(ToolAvailable("giftext", "giflib-tools"));
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const fs::path f = Path("anim.gif");
  auto first = Gradient(16, 8);
  TVevozAdIO io;
  io.IEBitmap()->Assign(first.get());
  io.Params()->SetGIF_DelayTime(25);
  io.Params()->SetGIF_Action(ioGIF_DrawBackground);
  io.Params()->GIF_Comments()->Add("hello gif");
  io.SaveToFileGIF(f.string());
  ASSERT_FALSE(io.Aborting());
  // ImageMagick decodes our single frame as we wrote it.
  TGifRead back;
  ReadGif(ReadFileText(f), back);
  EXPECT_EQ(MagickRgb(f, 0), RgbOf(back.Bitmap));

  auto second = RgbBitmap(6, 4, [](int32_t x, int32_t) { return x < 3 ? TRGB{0, 0, 0} : TRGB{255, 0, 0}; });
  second->AlphaChannel()->Fill(255);
  second->AlphaChannel()->SetPixels_ie8(0, 0, 0);
  io.IEBitmap()->Assign(second.get());
  io.Params()->SetGIF_ImageIndex(1);
  io.Params()->SetGIF_DelayTime(50);
  io.Params()->SetGIF_Action(ioGIF_RestorePrev);
  io.Params()->SetGIF_XPos(2);
  io.Params()->SetGIF_YPos(3);
  io.InsertToFileGIF(f.string());
  ASSERT_FALSE(io.Aborting());

  const TToolResult info = RunTool({"gifsicle", "--info", f.string()});
  ASSERT_TRUE(Succeeded(info));
  EXPECT_NE(info.Out.find("2 images"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("loop forever"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("delay 0.25s"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("delay 0.50s"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("disposal background"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("disposal previous"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("transparent 255"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("6x4 at 2,3"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("hello gif"), std::string::npos) << info.Out;
  const TToolResult text = RunTool({"giftext", f.string()});
  ASSERT_TRUE(Succeeded(text));
  for (const char* want : {"application block", "comment", "Disposal Mode: 2", "Disposal Mode: 3", "DelayTime: 25",
                           "DelayTime: 50", "Transparent Index: 255", "Left = 2, Top = 3, Width = 6, Height = 4"})
    EXPECT_NE(text.Out.find(want), std::string::npos) << want << "\n" << text.Out;
  // ImageMagick's second frame as stored equals ours.
  TGifRead frame;
  ReadGif(ReadFileText(f), frame, 1);
  const TRgbPicture magick = MagickRgb(f, 1);
  TRgbPicture ours = RgbOf(frame.Bitmap);
  ASSERT_EQ(magick.Width, ours.Width);
  // The transparent pixel's colour is not defined by the file.
  ours.Px[0] = magick.Px[0], ours.Px[1] = magick.Px[1], ours.Px[2] = magick.Px[2];
  EXPECT_EQ(magick, ours);
}

} // namespace

// Colours that fit the table are the table, the transparent entry counted: 255 grey levels beside
// it, or 256 without it, come back exact (a quantiser would put a ramp of its own in their place).
TEST_F(GifWrite, ColoursThatFitTheTableAreKeptExactly) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    const int levels = alpha ? 255 : 256;
    auto b = RgbBitmap(16, 17, [&](int32_t x, int32_t y) {
      const int i = y * 16 + x;
      const uint8_t v = uint8_t(i < levels ? i : 7);
      return TRGB{v, v, v};
    });
    if (alpha) {
      b->AlphaChannel()->Fill(255);
      b->AlphaChannel()->SetPixels_ie8(15, 16, 0);
    }
    TIOParams p;
    p.SetBitsPerSample(8);
    TGifRead r;
    ReadGif(WriteGif(*b, p), r);
    ASSERT_FALSE(r.Aborting);
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 16; ++x)
        if (!(alpha && x == 15 && y == 16)) {
          ASSERT_EQ(r.Bitmap.GetPixels(x, y), b->GetPixels(x, y)) << x << "," << y;
        }
  }
}
