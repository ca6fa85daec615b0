// Histograms, density profiles, colour counts, palettes and transparency counts, checked against
// NumPy (numpy.bincount) and ImageMagick (identify -format %k) on the same pixels.
#include "processing/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;

// Gives each test a temporary directory and the exchange with the NumPy script: WriteRaw stores
// the pixels, Reference runs the script on them and returns its text, and Lines turns that text
// into numbers.
class Histogram : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a directory to write to.
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path();
  }

  // The system interpreter carries NumPy (python3-numpy).
  std::string Reference(std::vector<std::string> args) {
    // Callers pass only the mode and its parameters; the interpreter and script path go in front
    // of them.
    args.insert(args.begin(), {ReferencePython(), std::string(PIXMORA_TESTS_DIR) +
                                                      "/processing/reference/histogram_bincount.py"});
    const TToolResult r = RunTool(args);
    // A failed run yields an empty string and a non-fatal failure. Callers must therefore assert
    // the number of parsed lines before indexing them.
    const std::string said = r.Ok() ? r.Out : std::string();
    EXPECT_FALSE(said.empty()) << "the NumPy reference failed to run (it needs python3-numpy): "
                               << r.Describe();
    return said;
  }

  // The pixel bytes of each row (no padding), top row first.
  std::string WriteRaw(TIEBitmap& b, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::ofstream f(path, std::ios::binary);
    // Scan lines may be padded, so only the pixel bytes are written: 61 pixels of 24 bits give 183
    // bytes. The count is exact only when a row's bits fill whole bytes.
    const int64_t bytes = int64_t(b.Width()) * b.BitCount() / 8;
    for (int32_t y = 0; y < b.Height(); ++y)
      f.write(static_cast<const char*>(b.GetScanLine(y)), bytes);
    return path;
  }

  TTempDir fTempDir{"pixmora-hist"};
  std::string dir;
};

// Each text line becomes one vector, and an empty line an empty vector, so positions keep their
// meaning. Reading a line stops at the first item that is not an integer.
std::vector<std::vector<int64_t>> Lines(const std::string& text) {
  std::vector<std::vector<int64_t>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<int64_t> v;
    int64_t n;
    while (l >> n)
      v.push_back(n);
    out.push_back(v);
  }
  return out;
}

// Noise that covers many levels, the same every run.
uint32_t NextRandom(uint32_t& s) {
  // The generator wraps modulo 2^32 and advances the caller's state. Its lowest bits repeat after
  // short cycles, so they are shifted out before use.
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// The seed is taken by value, so equal seeds give equal images. Padding is not touched, and in a
// 1-bit image an incomplete last byte is left as it was: 50 columns fill 6 bytes, or 48 columns.
void FillNoise(TIEBitmap& b, uint32_t seed) {
  const int64_t bytes = int64_t(b.Width()) * b.BitCount() / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* r = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int64_t i = 0; i < bytes; ++i)
      r[i] = uint8_t(NextRandom(seed));
  }
}

std::string S(int64_t v) {
  return std::to_string(v);
}

TEST_F(Histogram, CountsEqualNumpyBincountForEveryCountedFormat) {
  struct Case {
    TIEPixelFormat pf;
    const char* fmt;
    size_t len;
  };
  const Case cases[] = {
      {ie8g, "u8", 256}, {ie16g, "u16", 65536}, {ie24RGB, "rgb24", 256}, {ie32RGB, "rgba32", 256}};
  // All four kinds are requested together, matching the four lines the script prints: red, green,
  // blue, grey.
  const THistogramKind all{hkRed, hkGreen, hkBlue, hkGray};
  TIEGlobalSettings* s = IEGlobalSettings();
  for (const Case& c : cases) {
    TIEBitmap b(61, 37, c.pf);
    FillNoise(b, 7 + uint32_t(c.pf));
    // Only 2257 pixels are spread over 65536 levels, so row 3 is given 65535 down to 65475 to make
    // sure the last bins are used.
    if (c.pf == ie16g) // also the top of the word range
      for (int32_t x = 0; x < 61; ++x)
        b.SetPixels_ie16g(x, 3, uint16_t(65535 - x));
    const std::string raw = WriteRaw(b, "px.raw");
    // The whole image, and a rectangle whose exclusive bounds reach past the image.
    const int32_t rects[2][4] = {{0, 0, 61, 37}, {5, 9, 1000, 30}};
    for (const auto& r : rects) {
      TIEHistogram h;
      // The library gets the unclipped right bound of 1000 and must clip it itself; the script
      // receives the clipped value. The grey weights come from the settings, so both sides weigh
      // alike.
      _IEComputeHistogram(&b, r[0], r[1], r[2], r[3], nullptr, all, h);
      ASSERT_EQ(h.size(), c.len) << c.fmt;
      const auto ref = Lines(Reference(
          {"histogram", c.fmt, "61", "37", S(r[0]), S(r[1]), S(std::min(r[2], 61)), S(r[3]),
           S(s->RedToGrayCoef()), S(s->GreenToGrayCoef()), S(s->BlueToGrayCoef()), S(int64_t(c.len)), raw}));
      ASSERT_EQ(ref.size(), 4u);
      for (size_t k = 0; k < c.len; ++k) {
        ASSERT_EQ(h[k].R, ref[0][k]) << c.fmt << " level " << k;
        ASSERT_EQ(h[k].G, ref[1][k]) << c.fmt << " level " << k;
        ASSERT_EQ(h[k].B, ref[2][k]) << c.fmt << " level " << k;
        ASSERT_EQ(h[k].Gray, ref[3][k]) << c.fmt << " level " << k;
      }
    }
  }
}

TEST_F(Histogram, AMaskLimitsTheCountedPixels) {
  TIEBitmap b(40, 30, ie24RGB);
  FillNoise(b, 99);
  TIEMask m;
  m.AllocateBits(40, 30, 8);
  m.SetEllipse(20, 15, 30, 20, 255);
  {
    // The script wants one byte per pixel, so any selected mask level becomes 1.
    std::string bytes;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        bytes.push_back(char(m.GetPixel(x, y) ? 1 : 0));
    // The enclosing block ends this stream's life, which flushes and closes the file before the
    // script opens it.
    std::ofstream f(dir + "/mask.raw", std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  TIEHistogram h;
  _IEComputeHistogram(&b, 0, 0, 40, 30, &m, THistogramKind{hkRed, hkGray}, h);
  TIEGlobalSettings* s = IEGlobalSettings();
  const auto ref = Lines(Reference({"histogram", "rgb24", "40", "30", "0", "0", "40", "30",
                                    S(s->RedToGrayCoef()), S(s->GreenToGrayCoef()), S(s->BlueToGrayCoef()),
                                    "256", WriteRaw(b, "px.raw"), dir + "/mask.raw"}));
  ASSERT_EQ(ref.size(), 4u);
  for (size_t k = 0; k < 256; ++k) {
    EXPECT_EQ(h[k].R, ref[0][k]) << k;
    EXPECT_EQ(h[k].Gray, ref[3][k]) << k;
    EXPECT_EQ(h[k].G, 0u); // not asked for
  }
}

TEST_F(Histogram, HueLevelsAndGreyOfPureGrey) {
  TIEBitmap b(4, 1, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, TRGB{128, 128, 128});
  b.SetPixels_ie24RGB(1, 0, TRGB{1, 0, 255}); // red with a trace of blue: hue 359 or so
  b.SetPixels_ie24RGB(2, 0, TRGB{0, 255, 0}); // green: 120
  b.SetPixels_ie24RGB(3, 0, TRGB{255, 0, 0}); // blue: 240
  TIEHistogram hueOnly, mixed;
  // Hue alone gives one bin per degree, 360 in all. Mixed with other kinds it must share their 256
  // levels, so hue h goes to bin h * 256 / 360: 120 lands in 85 and 240 in 170.
  _IEComputeHistogram(&b, 0, 0, 4, 1, nullptr, THistogramKind{hkHue}, hueOnly);
  _IEComputeHistogram(&b, 0, 0, 4, 1, nullptr, THistogramKind{hkRed, hkHue, hkGray}, mixed);
  ASSERT_EQ(hueOnly.size(), 360u);
  ASSERT_EQ(mixed.size(), 256u);
  for (int32_t x = 0; x < 4; ++x) {
    int32_t h, s, v;
    IERGBToHSV(b.GetPixels_ie24RGB(x, 0), h, s, v);
    // At least one, not exactly one, because several pixels may fall into the same hue bin.
    EXPECT_GE(hueOnly[size_t(h)].Hue, 1u) << x;
    EXPECT_GE(mixed[size_t(h) * 256 / 360].Hue, 1u) << x;
    EXPECT_EQ(hueOnly[size_t(h)].R, 0u);
  }
  int32_t h, s, v;
  IERGBToHSV(TRGB{1, 0, 255}, h, s, v);
  // Whether a hue just below 360 ends as 359 depends on the rounding in IERGBToHSV. If it does,
  // 359 * 256 / 360 = 255 is the last bin and must not be overrun.
  if (h == 359) {
    EXPECT_EQ(mixed[255].Hue, 1u);
  }
  EXPECT_EQ(mixed[128].Gray, 1u); // 21 + 71 + 8 = 100
  EXPECT_EQ(mixed[120 * 256 / 360].Hue, 1u);
  EXPECT_EQ(mixed[240 * 256 / 360].Hue, 1u);

  TIEHistogram grey;
  TIEBitmap g(2, 1, ie8g);
  g.SetPixels_ie8(0, 0, 9);
  g.SetPixels_ie8(1, 0, 9);
  _IEComputeHistogram(&g, 0, 0, 2, 1, nullptr, THistogramKind{hkRed, hkGreen, hkBlue, hkGray, hkHue}, grey);
  // A grey level counts for red, green, blue and grey alike, while hue stays 0 although it was
  // requested.
  EXPECT_EQ(grey[9], (THistogramItem{2, 2, 2, 2, 0}));

  // The single prefilled item shows whether an empty source still resizes or clears the caller's
  // histogram.
  TIEHistogram untouched{THistogramItem{5, 5, 5, 5, 5}};
  TIEBitmap empty;
  _IEComputeHistogram(&empty, 0, 0, 10, 10, nullptr, THistogramKind{hkRed}, untouched);
  EXPECT_EQ(untouched.size(), 1u);
}

TEST_F(Histogram, DensityProfilesEqualNumpyRowAndColumnSums) {
  TIEGlobalSettings* s = IEGlobalSettings();
  TIEBitmap rgb(53, 31, ie24RGB);
  FillNoise(rgb, 3);
  // The same pattern is kept twice: packed for the call under test, and one byte per pixel for the
  // raw file the script reads.
  TIEBitmap bits(45, 20, ie1g), bitBytes(45, 20, ie8g);
  uint32_t seed = 11;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 45; ++x) {
      const bool on = NextRandom(seed) % 3 == 0;
      bits.SetPixels_ie1g(x, y, on);
      bitBytes.SetPixels_ie8(x, y, on ? 1 : 0);
    }
  struct Case {
    // b is measured; raw is the bitmap whose bytes go to the script. They differ only for the
    // 1-bit cases.
    TIEBitmap* b;
    TIEBitmap* raw;
    const char* fmt;
    int32_t x1, y1, x2, y2;
  };
  const Case cases[] = {{&rgb, &rgb, "rgb24", 0, 0, 53, 31},
                        {&rgb, &rgb, "rgb24", 7, 4, 99, 20},
                        {&bits, &bitBytes, "bits", 0, 0, 45, 20},
                        {&bits, &bitBytes, "bits", 3, 2, 40, 19}};
  for (const Case& c : cases) {
    // No rectangle has more than 53 rows or columns, so the arrays have spare entries, and -7 in
    // them shows that nothing was written too far.
    std::vector<int32_t> vert(64, -7), horz(64, -7);
    std::vector<int32_t> progress;
    // The first array gets one value per row and the second one per column, on scales of 1000 and
    // 500. Indices count from the rectangle's corner, so with y1 = 4 the first entry is image row
    // 4.
    _IEDensityHistogram(
        c.b, c.x1, c.y1, c.x2, c.y2, [&](TObject*, int32_t p) { progress.push_back(p); }, nullptr,
        vert.data(), horz.data(), 1000, 500);
    const int32_t x2 = std::min(c.x2, c.b->Width()), y2 = std::min(c.y2, c.b->Height());
    const auto ref = Lines(Reference({"density", c.fmt, S(c.b->Width()), S(c.b->Height()), S(c.x1), S(c.y1),
                                      S(x2), S(y2), S(s->RedToGrayCoef()), S(s->GreenToGrayCoef()),
                                      S(s->BlueToGrayCoef()), "1000", "500", WriteRaw(*c.raw, "px.raw")}));
    ASSERT_EQ(ref.size(), 2u);
    // For the second case this is 20 - 4 = 16 rows and 53 - 7 = 46 columns, the bounds being
    // exclusive.
    ASSERT_EQ(ref[0].size(), size_t(y2 - c.y1));
    ASSERT_EQ(ref[1].size(), size_t(x2 - c.x1));
    for (size_t i = 0; i < ref[0].size(); ++i)
      EXPECT_EQ(vert[i], ref[0][i]) << c.fmt << " row " << i;
    for (size_t i = 0; i < ref[1].size(); ++i)
      EXPECT_EQ(horz[i], ref[1][i]) << c.fmt << " column " << i;
    EXPECT_EQ(vert[ref[0].size()], -7); // nothing past the rectangle
    EXPECT_EQ(horz[ref[1].size()], -7);
    // Percentages rise, are reported only when they change, and end at exactly 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 1; i < progress.size(); ++i)
      EXPECT_GT(progress[i], progress[i - 1]);
  }
}

TEST_F(Histogram, DensityOfOneRowNeverReportsPastHundred) {
  TIEBitmap b(8, 5, ie24RGB);
  b.Fill(double(clWhite));
  std::vector<int32_t> progress;
  // The rectangle covers only image row 2, so its value arrives in vert[0], not vert[2].
  int32_t vert[5], horz[8];
  _IEDensityHistogram(
      &b, 0, 2, 8, 3, [&](TObject*, int32_t p) { progress.push_back(p); }, nullptr, vert, horz, 10, 10);
  // With a single row of work the first report is already the last, and it must not overshoot.
  EXPECT_EQ(progress, std::vector<int32_t>{100});
  EXPECT_EQ(vert[0], 10);
}

TEST_F(Histogram, DensitySumsDoNotOverflowOnVeryWideRows) {
  // 8,500,000 x 255 per row is past 2^31: the sums must be 64-bit.
  const int32_t w = 8500000;
  TIEBitmap b(w, 2, ie24RGB);
  b.Fill(double(clWhite));
  // FillRect includes its right edge, so exactly half of row 1 turns black. Row 0 then reaches the
  // full 1000 and row 1 gets 500; the first column is half white and the last one fully white.
  b.FillRect(0, 1, w / 2 - 1, 1, double(clBlack));
  std::vector<int32_t> vert(2);
  std::vector<int32_t> horz(static_cast<size_t>(w));
  _IEDensityHistogram(&b, 0, 0, w, 2, {}, nullptr, vert.data(), horz.data(), 1000, 100);
  EXPECT_EQ(vert[0], 1000);
  EXPECT_EQ(vert[1], 500);
  EXPECT_EQ(horz[0], 50);
  EXPECT_EQ(horz[size_t(w) - 1], 100);
}

TEST_F(Histogram, DensityOfABlackPageStaysZero) {
  TIEBitmap b(30, 10, ie1g);
  b.Fill(0);
  // The arrays start uninitialised, so the zeros checked below must have been written by the call.
  // A scale taken from the largest sum would have 0 to divide by.
  int32_t vert[10], horz[30];
  _IEDensityHistogram(&b, 0, 0, 30, 10, {}, nullptr, vert, horz, 100, 100);
  for (int32_t v : vert)
    EXPECT_EQ(v, 0);
  for (int32_t v : horz)
    EXPECT_EQ(v, 0);
}

// A PPM (P6) or PBM (P4) file of the rectangle, for ImageMagick.
std::string WriteNetpbm(TIEBitmap& b, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  if (b.PixelFormat() == ie1g) {
    f << "P4\n" << b.Width() << " " << b.Height() << "\n";
    for (int32_t y = 0; y < b.Height(); ++y) {
      // P4 packs eight pixels a byte with the leftmost in the highest bit, and each row starts on
      // a new byte: 50 pixels take 7 bytes, and pixel 10 is mask 0x20 of byte 1.
      std::string row(size_t((b.Width() + 7) / 8), '\0');
      for (int32_t x = 0; x < b.Width(); ++x)
        if (!b.GetPixels_ie1g(x, y))
          row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8))); // 1 = black
      f << row;
    }
    return path;
  }
  f << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      // P6 stores red first, unlike the bitmap's own pixel order. Alpha is not written, which
      // agrees with a count that ignores it.
      f.put(char(c.r)).put(char(c.g)).put(char(c.b));
    }
  return path;
}

TEST_F(Histogram, ColourCountEqualsImageMagick) {
  struct Case {
    TIEPixelFormat pf;
    int32_t w, h;
    uint32_t levels; // noise reduced to this many levels a byte, so colours repeat
  };
  const Case cases[] = {
      {ie24RGB, 70, 50, 256}, {ie24RGB, 90, 40, 6}, {ie32RGB, 64, 33, 5}, {ie1g, 50, 20, 2}};
  for (const Case& c : cases) {
    TIEBitmap b(c.w, c.h, c.pf);
    FillNoise(b, c.levels);
    // Six levels leave the bytes 0, 40 to 200, so at most 216 colours occur in 3600 pixels. With
    // 256 levels the product wraps in 8 bits, which does no harm because the file is written from
    // the altered pixels.
    if (c.pf != ie1g)
      for (int32_t y = 0; y < c.h; ++y) {
        uint8_t* r = static_cast<uint8_t*>(b.GetScanLine(y));
        for (int64_t i = 0; i < int64_t(c.w) * b.BitCount() / 8; ++i)
          r[i] = uint8_t((r[i] % c.levels) * 40);
      }
    const std::string file = WriteNetpbm(b, dir + (c.pf == ie1g ? "/img.pbm" : "/img.ppm"));
    // The %k format prints the number of unique colours, and the emptiness check below protects
    // the conversion to a number.
    const TToolResult said = RunTool({"identify", "-format", "%k", file});
    ASSERT_TRUE(said.Ok() && !said.Out.empty())
        << "ImageMagick's identify is needed for this test: " << said.Describe();
    EXPECT_EQ(_IECountColors(&b, 0, 0, c.w, c.h), std::stoi(said.Out)) << c.pf;
  }
}

TEST_F(Histogram, ColourCountEdgeCases) {
  TIEBitmap white(20, 5, ie1g);
  white.Fill(1);
  EXPECT_EQ(_IECountColors(&white, 0, 0, 20, 5), 1);
  white.SetPixels_ie1g(19, 4, false);
  EXPECT_EQ(_IECountColors(&white, 0, 0, 20, 5), 2);
  EXPECT_EQ(_IECountColors(&white, 0, 0, 19, 5), 1); // the exclusive right bound leaves it out
  // Row 5 is past the last row of a 5-row image, so clipping leaves no pixels and the count is 0.
  EXPECT_EQ(_IECountColors(&white, 5, 5, 20, 9), 0); // nothing left

  TIEBitmap rgba(3, 1, ie32RGB);
  rgba.SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 0});
  rgba.SetPixels_ie32RGB(1, 0, TRGBA{1, 2, 3, 200});
  rgba.SetPixels_ie32RGB(2, 0, TRGBA{9, 2, 3, 0});
  EXPECT_EQ(_IECountColors(&rgba, 0, 0, 3, 1), 2); // alpha ignored

  TIEBitmap grey(4, 4, ie8g);
  // The image is not empty; 0 here is the answer for a format that is not counted.
  EXPECT_EQ(_IECountColors(&grey, 0, 0, 4, 4), 0);
}

TEST_F(Histogram, PaletteOfAFewColoursHoldsThem) {
  TIEBitmap b(12, 12, ie24RGB);
  b.Fill(double(clRed));
  b.FillRect(0, 0, 5, 11, double(clBlue));
  // Lime is painted last and covers the top three rows of both halves, which leaves 36 lime, 54
  // blue and 54 red pixels.
  b.FillRect(0, 0, 11, 2, double(clLime));
  TRGB palette[3];
  _IECalcPalette(&b, palette, 3);
  std::vector<TRGB> got(palette, palette + 3);
  // The palette has exactly as many entries as the image has colours, so each must appear
  // unblended. They are searched for because their order is not part of the test.
  for (const TRGB& want : {TRGB{0, 0, 255}, TRGB{255, 0, 0}, TRGB{0, 255, 0}})
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end());

  TRGB untouched[2] = {TRGB{1, 2, 3}, TRGB{1, 2, 3}};
  TIEBitmap g(4, 4, ie8g);
  // For an 8-bit grey image the call leaves the caller's palette as it was.
  _IECalcPalette(&g, untouched, 2);
  EXPECT_EQ(untouched[0], (TRGB{1, 2, 3}));
}

TEST_F(Histogram, TransparentPixelsAreCountedOverTheWholeChannel) {
  TIEBitmap b(10, 6, ie24RGB);
  EXPECT_EQ(_IECountTransparentPixels(&b, 0), 0); // no alpha channel
  // Both corners are inclusive: 5 columns by 6 rows make 30 pixels. The pixels outside the
  // rectangle do not count as transparent.
  b.AlphaFillRect(0, 0, 4, 5, 0);
  EXPECT_EQ(_IECountTransparentPixels(&b, 0), 30); // the left half: 50 %
  b.AlphaFillRect(5, 0, 5, 5, 77);
  // The limit is inclusive: column 5 adds 6 pixels of alpha 77, counted at 77 but not at 76.
  EXPECT_EQ(_IECountTransparentPixels(&b, 77), 36);
  EXPECT_EQ(_IECountTransparentPixels(&b, 76), 30);
}

} // namespace
