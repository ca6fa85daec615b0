// GIF reading: frame selection, pixel formats, masks, lookups past the colour table, and
// damaged or hostile input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codec_test_fixture.h"
#include "core/settings.h"
#include "gif_test_support.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "platform/rtl/string_list.h"
#include "raster_support.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const std::vector<uint8_t> kBlackWhite = {0, 0, 0, 255, 255, 255};
const std::vector<uint8_t> kRedGreen = {255, 0, 0, 0, 255, 0};
const std::vector<uint8_t> kFour = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};

class GifRead : public TCodecTest {
protected:
  GifRead() : TCodecTest("gif-read") {}
};

// Three 2x1 frames over a 4-colour table: frame k has indexes k, k+1, a control extension with
// delay 10 (k + 1) and disposal k, and a comment of its own.
std::string ThreeFrames() {
  TGifBuilder g(4, 4, kFour);
  for (int k = 0; k < 3; ++k) {
    g.Control(k, 10 * (k + 1), k == 2, 3);
    g.Comment({"frame " + std::to_string(k)});
    g.Image(k, 1, 2, 1, {uint8_t(k), uint8_t(k + 1)}, 2);
  }
  return g.Done();
}

TEST_F(GifRead, FrameTwoTakesItsOwnControlAndSeesEveryComment) {
  TGifRead r;
  ReadGif(ThreeFrames(), r, 2);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Frames, 3);
  EXPECT_EQ(r.Params.ImageCount(), 3);
  EXPECT_EQ(r.Params.GIF_DelayTime(), 30);
  EXPECT_EQ(r.Params.GIF_Action(), TIEGIFAction(2));
  EXPECT_EQ(r.Params.GIF_XPos(), 2);
  EXPECT_TRUE(r.Params.GIF_FlagTranspColor());
  ASSERT_EQ(r.Params.GIF_Comments()->Count(), 3);
  EXPECT_EQ(r.Params.GIF_Comments()->Strings(0), "frame 0");
  EXPECT_EQ(r.Params.GIF_Comments()->Strings(2), "frame 2");
  EXPECT_EQ(r.Bitmap.GetPixels(0, 0), (TRGB{255, 0, 0}));   // index 2: blue
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0), (TRGB{9, 9, 9}));     // index 3
  ASSERT_TRUE(r.Mask);                                      // index 3 is transparent
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(r.Mask->GetPixel(1, 0), 0);

  // A frame without a control extension of its own takes none of the others'.
  const std::string noControl =
      TGifBuilder(2, 1, kFour).Control(3, 99, true, 0).Image(0, 0, 1, 1, {1}, 2).Image(0, 0, 1, 1, {1}, 2).Done();
  ReadGif(noControl, r, 1);
  EXPECT_EQ(r.Params.GIF_DelayTime(), 0);
  EXPECT_FALSE(r.Params.GIF_FlagTranspColor());
}

TEST_F(GifRead, PixelFormatFollowsTheTable) {
  struct TCase {
    std::vector<uint8_t> Table;
    bool Native;
    TIEPixelFormat Want;
  };
  const TCase cases[] = {{kBlackWhite, false, ie1g}, {kBlackWhite, true, ie1g}, {kRedGreen, false, ie24RGB},
                         {kRedGreen, true, ie8p}};
  for (const TCase& c : cases) {
    // Width 9: the ninth pixel of each 1-bit row lands in the second byte.
    std::vector<uint8_t> idx(18);
    for (size_t i = 0; i < idx.size(); ++i)
      idx[i] = uint8_t((i * 7 / 3) & 1);
    TGifRead r;
    r.Params.SetNativePixelFormat(c.Native);
    ReadGif(TGifBuilder(9, 2, c.Table).Image(0, 0, 9, 2, idx, 1).Done(), r);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Want);
    EXPECT_EQ(r.Params.BitsPerSample(), 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) {
        const uint8_t i = idx[size_t(y * 9 + x)];
        const TRGB want = c.Table == kBlackWhite ? (i ? TRGB{255, 255, 255} : TRGB{0, 0, 0})
                                                 : (i ? TRGB{0, 255, 0} : TRGB{0, 0, 255});
        EXPECT_EQ(r.Bitmap.GetPixels(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(GifRead, TransparencyFlagWithoutSuchPixelGivesNoMask) {
  TGifRead r;
  r.Mask = std::make_unique<TIEMask>();
  ReadGif(TGifBuilder(2, 1, kFour).Control(0, 0, true, 3).Image(0, 0, 2, 1, {0, 1}, 2).Done(), r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Params.GIF_FlagTranspColor());
  EXPECT_FALSE(r.Mask);
}

TEST_F(GifRead, IndexesPastTheTableReadBlack) {
  // A 2-entry table, indexes coded at 2 bits; background 3 and transparent colour 2 are past it.
  TGifRead r;
  ReadGif(TGifBuilder(3, 1, kRedGreen, 3).Control(0, 0, true, 2).Image(0, 0, 3, 1, {0, 3, 2}, 2).Done(), r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.GetPixels(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(r.Params.GIF_Background(), (TRGB{0, 0, 0}));
  EXPECT_EQ(r.Params.GIF_TranspColor(), (TRGB{0, 0, 0}));
  // No colour table at all: every pixel black, nothing read outside.
  TGifRead n;
  ReadGif(TGifBuilder(2, 1).Image(0, 0, 2, 1, {1, 0}, 2).Done(), n);
  ASSERT_FALSE(n.Aborting);
  EXPECT_EQ(n.Bitmap.GetPixels(0, 0), (TRGB{0, 0, 0}));
}

TEST_F(GifRead, CommentsStopAtNulAndSkipEmptyBlocks) {
  TGifRead r;
  ReadGif(TGifBuilder(1, 1, kFour).Comment({"one", std::string("two\0tail", 8), std::string("\0", 1)})
              .Image(0, 0, 1, 1, {0}, 2).Done(),
          r);
  ASSERT_EQ(r.Params.GIF_Comments()->Count(), 2);
  EXPECT_EQ(r.Params.GIF_Comments()->Strings(1), "two");
}

TEST_F(GifRead, ParamsOnlyAndMissingFrames) {
  TGifRead r;
  ReadGif(ThreeFrames(), r, 1, true);
  EXPECT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  EXPECT_EQ(r.Params.GIF_WinWidth(), 4);
  EXPECT_EQ(r.Params.ColorMapCount(), 4);
  EXPECT_EQ(r.Params.GIF_DelayTime(), 20);
  // A frame the file does not have cannot be loaded.
  TGifRead past;
  ReadGif(ThreeFrames(), past, 3);
  EXPECT_TRUE(past.Aborting);
  EXPECT_EQ(past.Frames, 3);
}

TEST_F(GifRead, DamagedInputFailsCleanly) {
  // Every cut of a valid file, and bytes flipped all over it, read without harm.
  const std::string good = ThreeFrames();
  for (size_t n = 0; n < good.size(); ++n) {
    TGifRead r;
    ReadGif(good.substr(0, n), r, 2);
    if (n < 13) {
      EXPECT_TRUE(r.Aborting) << n;
    }
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = char(bad[i] ^ 0xA5);
    for (int32_t f = 0; f < 3; ++f) {
      TGifRead r;
      ReadGif(bad, r, f);
    }
  }
  TGifRead notGif;
  ReadGif("GIX89a" + good.substr(6), notGif);
  EXPECT_TRUE(notGif.Aborting);
}

TEST_F(GifRead, HugeFramesAreRefusedBeforeAllocation) {
  // 65535 x 65535 claimed by a few bytes of data, and a frame above the pixel limit.
  TGifRead r;
  ReadGif(TGifBuilder(1, 1, kFour).Raw({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0}).Done(), r);
  EXPECT_TRUE(r.Aborting);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  GetGlobalSettings()->SetMaxImagePixels(100);
  TGifRead big;
  ReadGif(TGifBuilder(20, 20, kFour).Image(0, 0, 20, 20, std::vector<uint8_t>(400, 1), 2).Done(), big);
  EXPECT_TRUE(big.Aborting);
}

// The data sub-blocks of Indexes coded by a writer that never clears its table: once the table is
// full it goes on coding with the entries it has (codes of 12 bits) up to the end. Codes counts
// the codes sent with the table full.
std::vector<uint8_t> NoClearImageData(const std::vector<uint8_t>& Indexes, int32_t CodeSize, int32_t& Codes) {
  const int32_t clear = 1 << CodeSize;
  std::map<std::pair<int32_t, uint8_t>, int32_t> table;
  int32_t next = clear + 2, width = CodeSize + 1;
  std::vector<uint8_t> data;
  uint32_t acc = 0;
  int32_t bits = 0;
  Codes = 0;
  auto put = [&](int32_t Code) {
    acc |= uint32_t(Code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8)
      data.push_back(uint8_t(acc));
  };
  put(clear);
  int32_t prefix = Indexes[0];
  for (size_t i = 1; i < Indexes.size(); ++i) {
    const auto key = std::make_pair(prefix, Indexes[i]);
    if (const auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    if (next < 4096) {
      table[key] = next++;
      if (next > (1 << width) && width < 12) ++width;
    } else {
      ++Codes;
    }
    prefix = Indexes[i];
  }
  put(prefix);
  put(clear + 1);
  if (bits > 0) data.push_back(uint8_t(acc));
  std::vector<uint8_t> out = {uint8_t(CodeSize)};
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + int64_t(at), data.begin() + int64_t(at + n));
  }
  out.push_back(0);
  return out;
}

// A code stream that goes on with a full table and no Clear (a "deferred clear") decodes as
// ImageMagick decodes it: one built here at 8 bits, and the pygif suite's file of that kind.
TEST_F(GifRead, FullCodeTableWithoutClearGoesOn) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const int32_t w = 200, h = 100;
  std::vector<uint8_t> table, indexes;
  uint32_t seed = 7;
  for (int32_t i = 0; i < 256 * 3; ++i)
    table.push_back(uint8_t((seed = seed * 1103515245u + 12345u) >> 23));
  for (int32_t i = 0; i < w * h; ++i)
    indexes.push_back(uint8_t((seed = seed * 1103515245u + 12345u) >> 26)); // 64 colours
  int32_t codes = 0;
  std::vector<uint8_t> image = {0x2C, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, 0};
  const std::vector<uint8_t> data = NoClearImageData(indexes, 8, codes);
  image.insert(image.end(), data.begin(), data.end());
  ASSERT_GT(codes, 1000); // the table stays full for long
  const fs::path built = Write("no-clear.gif", TGifBuilder(w, h, table).Raw(image).Done());
  const fs::path suite = fs::path(PIXMORA_TESTDATA) / "gif/pygif-suite/4095-codes.gif";

  const TToolResult magick = RunTool({"convert", built.string(), suite.string(), "-depth", "8", "rgb:-"});
  ASSERT_TRUE(Succeeded(magick));
  std::vector<uint8_t> ours;
  for (const fs::path& f : {built, suite}) {
    TGifRead r;
    ReadGif(ReadFileText(f), r);
    ASSERT_FALSE(r.Aborting) << f;
    const std::vector<uint8_t> px = RgbOf(r.Bitmap).Px;
    ours.insert(ours.end(), px.begin(), px.end());
  }
  EXPECT_EQ(ours, std::vector<uint8_t>(magick.Out.begin(), magick.Out.end()));
}

TEST_F(GifRead, FrameReaderWalksOnceAndGivesAlpha) {
  const std::string bytes = ThreeFrames();
  TIEMemStream s(const_cast<char*>(bytes.data()), int64_t(bytes.size()));
  auto reader = OpenGIFFrameReader(&s);
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TIEBitmap frame;
  reader->ReadFrame(0, nullptr, &p, rec);
  EXPECT_EQ(p.GIF_ImageCount(), 3);
  reader->ReadFrame(2, &frame, &p, rec);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(p.GIF_XPos(), 2);
  ASSERT_TRUE(frame.AlphaChannelOpt());
  EXPECT_EQ(frame.AlphaChannelOpt()->GetPixels_ie8(1, 0), 0);
  reader->ReadFrame(3, &frame, &p, rec);
  EXPECT_TRUE(aborting);
}

} // namespace
