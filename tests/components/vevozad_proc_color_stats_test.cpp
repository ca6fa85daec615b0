// The processing component's measurements (histograms, colour counts, transparency, average and
// dominant colour) and its colour reduction and conversion commands.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"
#include "proc_color_fixture.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using pixtest::PixelBytes;

// Checks measurements and colour conversions against values worked out by hand from small
// pictures, and the colour count also against ImageMagick's identify. Measurements are judged by
// their return value or by the buffers they fill. Conversions change the bitmap in place, so those
// tests look at its pixel format, its pixels and the undo entry. SetBit, White1 and Bit access
// 1-bit rows directly, where a set bit is white. TRGB literals list blue first, while a TColor
// keeps red in its lowest byte.
class ColorStats : public TProcColorFixture {};

// The leftmost pixel is the highest bit of its byte. For x = 13 the byte is 13 >> 3 = 1 and the
// mask 0x80 >> 5 = 0x04; the other seven pixels of the byte are kept. Valid only for 1-bit images
// and coordinates inside them.
void SetBit(TIEBitmap& b, int32_t x, int32_t y, bool v) {
  auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
  const uint8_t m = uint8_t(0x80 >> (x & 7));
  r[x >> 3] = v ? uint8_t(r[x >> 3] | m) : uint8_t(r[x >> 3] & ~m);
}

std::unique_ptr<TIEBitmap> White1(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie1g);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      SetBit(*b, x, y, true);
  return b;
}

// A measurement leaves the image's pixel format alone: a format it does not take is measured on
// a converted copy, with the result the ie24RGB picture gives.
TEST_F(ColorStats, MeasurementsLeaveThePixelFormatAlone) {
  // Each entry reduces its measurement to one double, so that a single loop can compare them all.
  struct TCase {
    const char* Name;
    std::function<double(TVevozAdProc&)> Measure;
  } cases[] = {
      {"GetHistogram", [](TVevozAdProc& p) { return double(p.GetHistogram(THistogramKind{hkGray})[100].Gray); }},
      {"GetHistogram into items",
       [](TVevozAdProc& p) {
         THistogramItem h[256] = {};
         p.GetHistogram(h, THistogramKind{hkRed});
         return double(h[77].R);
       }},
      {"CalcImageNumColors", [](TVevozAdProc& p) { return double(p.CalcImageNumColors()); }},
      {"CalcImagePalette",
       [](TVevozAdProc& p) {
         // The sum of the red values does not depend on the order in which the palette entries
         // come out.
         TRGB pal[4] = {};
         p.CalcImagePalette(pal, 4);
         return double(pal[0].r + pal[1].r + pal[2].r + pal[3].r);
       }},
      {"CalcAverageRGB", [](TVevozAdProc& p) { return double(p.CalcAverageRGB(0).g); }},
      {"CalcStdDev", [](TVevozAdProc& p) { return p.CalcStdDev(); }},
      {"CalcImageTransparency", [](TVevozAdProc& p) { return p.CalcImageTransparency(255); }},
      {"CompareHistogramWith",
       [](TVevozAdProc& p) {
         auto other = Noise(16, 12, 3);
         return p.CompareHistogramWith(other.get(), iecmpRMSE, false);
       }},
      {"SkewDetection", [](TVevozAdProc& p) { return p.SkewDetection(16, 10, 1.0, false); }},
  };
  for (TIEPixelFormat format : {ie32RGB, ie48RGB}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " on " + IEPixelFormatName(format));
      // The comparison relies on Noise giving the same picture for the same size, since the
      // reference and the converted image are built by separate calls.
      auto rgb = Noise(16, 12);
      const double expected = c.Measure(*Proc(*rgb));
      auto b = Noise(16, 12);
      b->SetPixelFormat(format);
      // The doubles are compared exactly, without a tolerance: measuring the converted copy must
      // give the very same number.
      EXPECT_EQ(c.Measure(*Proc(*b)), expected);
      EXPECT_EQ(b->PixelFormat(), format);
    }
  }
}

TEST_F(ColorStats, ColourCountsAgreeWithImageMagick) {
  auto page = White1(20, 10);
  EXPECT_EQ(Proc(*page)->CalcImageNumColors(), 1);
  // A single black pixel has to be found, here in the second byte of a row.
  SetBit(*page, 13, 7, false);
  EXPECT_EQ(Proc(*page)->CalcImageNumColors(), 2);
  // A picture of a few hundred colours, written as PPM for identify.
  std::mt19937 rng(4);
  // The factors keep each level within a byte, at most 240, 240 and 250, and allow no more than 7
  // * 5 * 11 = 385 colours, so colours repeat among the 777 pixels.
  auto pic = pixtest::RgbBitmap(37, 21, [&](int32_t, int32_t) {
    return TRGB{uint8_t(rng() % 7 * 40), uint8_t(rng() % 5 * 60), uint8_t(rng() % 11 * 25)};
  });
  pixtest::TTempDir dir("pixmora-colours");
  const std::string file = dir.File("p.ppm");
  {
    // The enclosing block closes the stream, and so writes out its buffer, before identify opens
    // the file.
    std::ofstream f(file, std::ios::binary);
    f << "P6\n37 21\n255\n";
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 37; ++x) {
        const TRGB c = pic->GetPixels_ie24RGB(x, y);
        // PPM wants red first, the reverse of the order in which TRGB holds the bytes.
        f.put(char(c.r)).put(char(c.g)).put(char(c.b));
      }
  }
  // The format %k prints the number of unique colours.
  const pixtest::TToolResult r = pixtest::RunTool({"identify", "-format", "%k", file});
  ASSERT_TRUE(r.Ok()) << r.Describe() << " (imagemagick is needed)";
  EXPECT_EQ(Proc(*pic)->CalcImageNumColors(), std::stoi(r.Out));
}

TEST_F(ColorStats, HistogramLengthsAndLevels) {
  auto rgb = pixtest::RgbBitmap(4, 3, [](int32_t, int32_t) { return TRGB{128, 128, 128}; });
  // Hue alone gives one entry per degree. Combined with another kind the length is 256, and a
  // 16-bit grey image gets one entry for each of its 65536 levels.
  EXPECT_EQ(Proc(*rgb)->GetHistogram(THistogramKind{hkHue}).size(), 360u);
  EXPECT_EQ(Proc(*rgb)->GetHistogram(THistogramKind{hkRed, hkHue}).size(), 256u);
  const TIEHistogram h = Proc(*rgb)->GetHistogram(THistogramKind{hkGray});
  // All 4 * 3 = 12 pixels fall on the same level.
  EXPECT_EQ(h[128].Gray, 12u);
  TIEBitmap g16(5, 2, ie16g);
  EXPECT_EQ(Proc(g16)->GetHistogram(THistogramKind{hkGray}).size(), 65536u);
  std::vector<THistogramItem> raw(256);
  // This overload writes into the caller's array, which needs room for 256 items here.
  Proc(*rgb)->GetHistogram(raw.data(), THistogramKind{hkRed, hkGray});
  EXPECT_EQ(raw[128].R, 12u);
  EXPECT_EQ(raw[128].Gray, 12u);
}

TEST_F(ColorStats, TransparencyAverageAndDominantColour) {
  auto half = pixtest::RgbBitmap(10, 4, [](int32_t, int32_t) { return TRGB{1, 2, 3}; });
  TIEBitmap* alpha = half->AlphaChannel();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 10; ++x)
      static_cast<uint8_t*>(alpha->GetScanLine(y))[x] = x < 5 ? 0 : 255;
  // The rows were written through raw pointers, which cannot update the channel's full mark, so it
  // is cleared by hand.
  half->AlphaChannel()->SetFull(false);
  EXPECT_DOUBLE_EQ(Proc(*half)->CalcImageTransparency(0), 50);
  TIEBitmap empty(0, 0, ie24RGB);
  // An image without pixels reports 0 instead of dividing by its pixel count.
  EXPECT_EQ(Proc(empty)->CalcImageTransparency(0), 0);
  // Average of black and white halves: Trunc(127.5).
  auto bw = pixtest::RgbBitmap(10, 4, [](int32_t x, int32_t) { return x < 5 ? TRGB{0, 0, 0} : TRGB{255, 255, 255}; });
  EXPECT_EQ(Proc(*bw)->CalcAverageRGB(0), (TRGB{127, 127, 127}));
  // 25 samples of a 100 x 100 image: columns and rows 0, 25, 50, 75 and 99.
  auto grid = pixtest::RgbBitmap(100, 100, [](int32_t x, int32_t y) {
    // Sampled rows carry red 90 and sampled columns blue 200. Any sample taken off these lines
    // would read 0 and pull the average down, so the exact result proves the positions.
    auto on = [](int32_t v) { return v == 0 || v == 25 || v == 50 || v == 75 || v == 99; };
    return TRGB{uint8_t(on(y) ? 90 : 0), 0, uint8_t(on(x) ? 200 : 0)};
  });
  EXPECT_EQ(Proc(*grid)->CalcAverageRGB(25), (TRGB{90, 0, 200}));
  // 60 % red; with red excluded the next colour and its share.
  auto red = pixtest::RgbBitmap(10, 10, [](int32_t x, int32_t y) {
    // Of 100 pixels 60 are red, 7 * 4 = 28 green and 3 * 4 = 12 blue.
    return y < 6 ? TRGB{0, 0, 255} : (x < 7 ? TRGB{0, 255, 0} : TRGB{255, 0, 0});
  });
  TColor c = 0;
  EXPECT_DOUBLE_EQ(Proc(*red)->GetDominantColor(c), 60);
  EXPECT_EQ(c, 255);
  // The share stays relative to the whole image: 28 of 100, not 28 of the 40 pixels left after the
  // exclusion.
  EXPECT_DOUBLE_EQ(Proc(*red)->GetDominantColor(c, {TColor(255)}), 28);
  EXPECT_EQ(c, 0x00FF00);
  TRGB rgb{};
  EXPECT_DOUBLE_EQ(Proc(*red)->GetDominantColor(rgb), 60);
  EXPECT_EQ(rgb, (TRGB{0, 0, 255}));
  auto page = White1(8, 2);
  for (int32_t x = 0; x < 8; ++x)
    SetBit(*page, x, 1, false);
  // Eight white and eight black pixels tie, and white is the one reported.
  EXPECT_DOUBLE_EQ(Proc(*page)->GetDominantColor(c), 50);
  EXPECT_EQ(c, 0xFFFFFF);
  TIEBitmap g8(3, 3, ie8g);
  // An 8-bit grey image is not measured; the result -1 cannot be mistaken for a percentage.
  EXPECT_EQ(Proc(g8)->GetDominantColor(c), -1);
}

TEST_F(ColorStats, DensityPaletteAndDeviation) {
  // An all-black page leaves every density entry 0 (nothing to scale by).
  TIEBitmap black(12, 5, ie1g);
  // The arrays start at 7 so that the zeros expected below must have been written by the call.
  std::vector<int32_t> vert(5, 7), horz(12, 7);
  Proc(black)->CalcDensityHistogram(vert.data(), horz.data(), 100, 100);
  EXPECT_EQ(vert, std::vector<int32_t>(5, 0));
  EXPECT_EQ(horz, std::vector<int32_t>(12, 0));
  // One white column scales to the maximum; the rows share it.
  auto col = White1(12, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 12; ++x)
      SetBit(*col, x, y, x == 4);
  // The vertical array has one entry per row and is scaled to 50, the horizontal one has one entry
  // per column and is scaled to 80. Every row holds one white pixel, so all rows reach the
  // maximum.
  Proc(*col)->CalcDensityHistogram(vert.data(), horz.data(), 50, 80);
  EXPECT_EQ(vert, std::vector<int32_t>(5, 50));
  EXPECT_EQ(horz[4], 80);
  EXPECT_EQ(horz[5], 0);
  // A two-colour image gives those two colours as its palette; a uniform one deviates by 0.
  auto two = pixtest::RgbBitmap(8, 8, [](int32_t x, int32_t) { return x < 4 ? TRGB{0, 0, 255} : TRGB{255, 0, 0}; });
  TRGB pal[2] = {};
  Proc(*two)->CalcImagePalette(pal, 2);
  // The order of the two palette entries is left open.
  EXPECT_TRUE((pal[0] == TRGB{0, 0, 255} && pal[1] == TRGB{255, 0, 0}) ||
              (pal[1] == TRGB{0, 0, 255} && pal[0] == TRGB{255, 0, 0}));
  auto flat = pixtest::RgbBitmap(6, 6, [](int32_t, int32_t) { return TRGB{10, 90, 200}; });
  EXPECT_EQ(Proc(*flat)->CalcStdDev(), 0);
  // Blue and red are 0 in one half and 255 in the other, which deviates by 127.5 each. The mean
  // over the three channels is (127.5 + 0 + 127.5) / 3 = 85.
  EXPECT_NEAR(Proc(*two)->CalcStdDev(), 255.0 * 2 / 3 / 2, 1e-9); // blue and red 127.5 each, green 0
}

TEST_F(ColorStats, ColourReductionCommands) {
  std::mt19937 rng(2);
  // The generator is captured by reference and runs on, so each call returns a different picture.
  auto noise = [&] { return pixtest::RgbBitmap(24, 16, [&](int32_t, int32_t) { return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; }); };
  auto a = noise();
  // Copied before either conversion, so both methods start from the same pixels.
  auto b = std::make_unique<TIEBitmap>(a.get());
  Proc(*a)->ConvertTo(2, ieDithering);
  Proc(*b)->ConvertTo(2, ieThreshold);
  EXPECT_EQ(a->PixelFormat(), ie1g);
  // With two colours the dithering argument makes no difference: both calls give the same 1-bit
  // image.
  EXPECT_EQ(PixelBytes(*a), PixelBytes(*b));
  auto p256 = noise();
  Proc(*p256)->ConvertTo(256, ieDithering);
  EXPECT_EQ(p256->PixelFormat(), ie8p);
  EXPECT_EQ(p256->PaletteUsed(), 256);
  // 256 is the last count that leads to a palette image; from 257 on the picture stays ie24RGB.
  auto p257 = noise();
  Proc(*p257)->ConvertTo(257, ieDithering);
  EXPECT_EQ(p257->PixelFormat(), ie24RGB);
  // 2000 colours: no pixel changes, but the entry is saved with its caption.
  auto big = noise();
  const auto before = PixelBytes(*big);
  auto p = Proc(*big);
  p->ConvertTo(2000, ieThreshold);
  EXPECT_EQ(PixelBytes(*big), before);
  EXPECT_EQ(p->GetUndoCaptions(0), "Convert to 2000 colors");
  // ConvertToPalette 0 does nothing at all; 2 colours fill black and white.
  auto q = Proc(*big);
  // A null palette is accepted here because no colour is asked for.
  q->ConvertToPalette(0, nullptr);
  EXPECT_EQ(q->UndoCount(), 0);
  // The array is an output as well: the 9s must be gone after the call.
  TRGB pal[2] = {{9, 9, 9}, {9, 9, 9}};
  q->ConvertToPalette(2, pal);
  EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(pal[1], (TRGB{255, 255, 255}));
  // The format converter's forms: the web palette's 216 colours, under "Convert to Palette".
  auto conv = noise();
  auto c = Proc(*conv);
  EXPECT_TRUE(c->ConvertTo(ie8p, ieptFixedWebPalette));
  EXPECT_EQ(conv->PixelFormat(), ie8p);
  // The web palette has six levels per channel, 6 * 6 * 6 = 216 colours, fewer than the 256 an
  // ie8p image can hold.
  EXPECT_EQ(conv->GetPaletteUsed(), 216);
  EXPECT_EQ(c->GetUndoCaptions(0), "Convert to Palette");
}

// Reads a pixel with the same byte and mask that SetBit uses.
bool Bit(TIEBitmap& b, int32_t x, int32_t y) {
  return (static_cast<const uint8_t*>(b.GetScanLine(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
}

TEST_F(ColorStats, BlackWhiteGreySepiaAnd24Bit) {
  // The first two cases pin the limit down: a grey equal to the threshold turns white, one level
  // below it turns black.
  struct Case {
    const char* name;
    TRGB colour;
    std::function<void(TVevozAdProc&)> run;
    bool white;
  } cases[] = {
      {"threshold 128, grey 127", TRGB{127, 127, 127}, [](TVevozAdProc& p) { p.ConvertToBWThreshold(128); }, false},
      {"threshold 128, grey 128", TRGB{128, 128, 128}, [](TVevozAdProc& p) { p.ConvertToBWThreshold(128); }, true},
      {"maximum entropy on one grey", TRGB{90, 90, 90}, [](TVevozAdProc& p) { p.ConvertToBWThreshold(-2); }, true},
      {"ordered near white", TRGB{251, 251, 251}, [](TVevozAdProc& p) { p.ConvertToBWOrdered(); }, true},
      {"Floyd-Steinberg grey 128", TRGB{128, 128, 128}, [](TVevozAdProc& p) { p.ConvertToBW_FloydSteinberg(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = pixtest::RgbBitmap(9, 5, [&](int32_t, int32_t) { return c.colour; });
    c.run(*Proc(*b));
    ASSERT_EQ(b->PixelFormat(), ie1g);
    // Error diffusion turns a flat mid grey into a mix of black and white, so only the corner
    // pixel has a fixed result.
    if (std::string(c.name).find("Floyd") != std::string::npos) {
      EXPECT_EQ(Bit(*b, 0, 0), c.white);
      continue;
    }
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x)
        EXPECT_EQ(Bit(*b, x, y), c.white) << x << "," << y;
  }
  // 276 is 256 + 20, and it must act like 20, as if only the low byte of the depth counted. The
  // expected pixel is blue 60, the mean of 30, 60 and 90, with green 20 and red 2 * 20 above it.
  for (int32_t depth : {20, 276}) {
    auto s = pixtest::RgbBitmap(3, 2, [](int32_t, int32_t) { return TRGB{30, 60, 90}; });
    Proc(*s)->ConvertToSepia(depth);
    EXPECT_EQ(s->GetPixels_ie24RGB(2, 1), (TRGB{60, 80, 100})) << depth;
  }
  // ConvertTo24Bit: a 24-bit image stays as it is, with no undo entry; a 1-bit one widens.
  auto rgb = pixtest::RgbBitmap(3, 2, [](int32_t, int32_t) { return TRGB{1, 2, 3}; });
  auto p = Proc(*rgb);
  p->ConvertTo24Bit();
  EXPECT_EQ(p->UndoCount(), 0);
  auto page = White1(10, 2);
  SetBit(*page, 9, 1, false);
  auto q = Proc(*page);
  q->ConvertTo24Bit();
  EXPECT_EQ(page->PixelFormat(), ie24RGB);
  // Pixels 8 and 9 share the second byte of the row, so white next to black shows that single bits
  // are widened and not whole bytes.
  EXPECT_EQ(page->GetPixels_ie24RGB(8, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(page->GetPixels_ie24RGB(9, 1), (TRGB{0, 0, 0}));
  TIEUndoSource src = ieuUnknown;
  int32_t op = 0;
  q->GetUndoInfo(0, src, op);
  EXPECT_EQ(q->GetUndoCaptions(0), "Convert to 24bit");
  EXPECT_EQ(op, 28);
}

} // namespace
