// The conversion matrix: every pair of the ten real formats on three-pixel rows whose values were
// worked out by hand, the pairs that pass through 24 bits against two explicit steps, and the
// edge cases of float narrowing, display windows, dithering, palettes, alpha and storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_test_support.h"
#include "bitmap/bw_convert.h"
#include "bitmap/pixel_convert.h"
#include "bitmap/quantizer.h"
#include "core/color_helpers.h"
#include "core/settings.h"

namespace {

// Three pixels of one format as their raw bytes (ie1g: one byte, most significant bit first).
struct Px {
  // With the default ieNull and no bytes, this is also what SourceOf returns for a format it has
  // no sample for.
  TIEPixelFormat pf = ieNull;
  std::vector<uint8_t> bytes;
};

// Copies the values as they lie in memory, so 16-bit and float samples are in the machine's byte
// order. Nothing checks that T matches pf; a wrong pair would give a row of the wrong length.
template <class T> Px Make(TIEPixelFormat pf, std::initializer_list<T> v) {
  Px p{pf, std::vector<uint8_t>(v.size() * sizeof(T))};
  std::memcpy(p.bytes.data(), std::data(v), p.bytes.size());
  return p;
}
// Each argument must be 0 or 1. Bits(0, 1, 1) gives 0x60, with the five low bits clear, as
// PixelsOf leaves them.
Px Bits(int a, int b, int c) {
  return Px{ie1g, {uint8_t(a << 7 | b << 6 | c << 5)}};
}
Px Idx(uint8_t a, uint8_t b, uint8_t c) {
  return Make<uint8_t>(ie8p, {a, b, c});
}
Px G8(uint8_t a, uint8_t b, uint8_t c) {
  return Make<uint8_t>(ie8g, {a, b, c});
}
Px G16(uint16_t a, uint16_t b, uint16_t c) {
  return Make<uint16_t>(ie16g, {a, b, c});
}
Px F32(float a, float b, float c) {
  return Make<float>(ie32f, {a, b, c});
}
Px Rgb(TRGB a, TRGB b, TRGB c) {
  return Make<TRGB>(ie24RGB, {a, b, c});
}
Px Cmyk(TCMYK a, TCMYK b, TCMYK c) {
  return Make<TCMYK>(ieCMYK, {a, b, c});
}
Px Rgb48(TRGB48 a, TRGB48 b, TRGB48 c) {
  return Make<TRGB48>(ie48RGB, {a, b, c});
}
Px Lab(TCIELab a, TCIELab b, TCIELab c) {
  return Make<TCIELab>(ieCIELab, {a, b, c});
}
Px Rgba(TRGBA a, TRGBA b, TRGBA c) {
  return Make<TRGBA>(ie32RGB, {a, b, c});
}

// Takes red first but fills the fields blue first, as TRGB is laid out: C(200, 100, 50) is stored
// as 50, 100, 200. Writing TRGB{...} directly in a table would swap red and blue.
TRGB C(uint8_t r, uint8_t g, uint8_t b) {
  return TRGB{b, g, r};
}
// The same swap as in C, with the alpha last. The default 255 is what conversions to ie32RGB are
// expected to write.
TRGBA C4(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return TRGBA{b, g, r, a};
}
// TRGB48 is laid out red first, so nothing is swapped here, unlike in C.
TRGB48 W(uint16_t r, uint16_t g, uint16_t b) {
  return TRGB48{r, g, b};
}
TRGB48 W3(uint16_t v) {
  return TRGB48{v, v, v};
}
// Brick has three different channels, so swapped channels show. Its grey with the weights 21, 71,
// 8 is (4200 + 7100 + 400) / 100 = 117.
const TRGB kBlack = C(0, 0, 0), kWhite = C(255, 255, 255), kBrick = C(200, 100, 50);
const TCIELab kLab0{20, 10, -30}, kLab1{50, -40, 25}, kLab2{90, 5, 5};

// The palette of every ie8p source: black, brick, white.
void SetSourcePalette(TIEBitmap& b) {
  // Only the entries 0 to 2 are set, so the indexes in an ie8p sample must stay within them.
  b.SetPalette(0, kBlack);
  b.SetPalette(1, kBrick);
  b.SetPalette(2, kWhite);
}

// The sample rows of each source format.
Px SourceOf(TIEPixelFormat pf) {
  // The expected rows in DirectCells are worked out from these values, so a changed sample means
  // new numbers in every cell of that format.
  switch (pf) {
  case ie1g:
    return Bits(0, 1, 1);
  case ie8p:
    return Idx(0, 1, 2);
  case ie8g:
    return G8(0, 100, 255);
  case ie16g:
    return G16(0, 0x1234, 65535);
  case ie24RGB:
    return Rgb(kBlack, kBrick, kWhite);
  case ie32f:
    return F32(0.0f, 0.25f, 1.0f);
  case ieCMYK:
    // A value of 255 means no ink here: {255, 255, 255, 128} is the grey 128, and a first value of
    // 0 takes away all red, giving (0, 255, 255).
    return Cmyk({255, 255, 255, 255}, {255, 255, 255, 128}, {0, 255, 255, 255});
  case ie48RGB:
    return Rgb48(W3(0), W(0x1234, 0x8000, 0xFFFF), W3(65535));
  case ieCIELab:
    return Lab(kLab0, kLab1, kLab2);
  case ie32RGB:
    // The alphas 10, 20 and 30 differ from 255, so a conversion that mixed alpha into the colour
    // would show.
    return Rgba(C4(0, 0, 0, 10), C4(200, 100, 50, 20), C4(255, 255, 255, 30));
  default:
    return {};
  }
}

// Makes a new bitmap on each call. Tests rely on that, because a conversion may turn its source
// into ie24RGB.
std::unique_ptr<TIEBitmap> BitmapOf(const Px& p) {
  auto b = std::make_unique<TIEBitmap>(3, 1, p.pf);
  std::memcpy(b->GetScanLine(0), p.bytes.data(), p.bytes.size());
  if (p.pf == ie8p) SetSourcePalette(*b);
  return b;
}

// The caller gives the size of three pixels, without the padding at the end of the row.
Px PixelsOf(TIEBitmap& b, size_t bytes) {
  Px p{b.PixelFormat(), std::vector<uint8_t>(bytes)};
  std::memcpy(p.bytes.data(), b.GetScanLine(0), bytes);
  // The other five bits are padding, which a conversion may leave as it found them, so they must
  // not take part in the comparison.
  if (p.pf == ie1g) p.bytes[0] &= 0xE0; // the three pixels only
  return p;
}

// Compares a converted row with the expected one (floats to a few ulps).
void ExpectRow(TIEBitmap& got, const Px& want, const std::string& what) {
  // A fatal failure leaves only this helper and the caller goes on, so one wrong cell does not
  // hide the others.
  ASSERT_EQ(got.PixelFormat(), want.pf) << what;
  const Px row = PixelsOf(got, want.bytes.size());
  // Floats are compared by value, as the expected numbers are rounded decimals. The other formats
  // must match byte for byte.
  if (want.pf == ie32f) {
    for (int i = 0; i < 3; ++i) {
      float a, e;
      std::memcpy(&a, row.bytes.data() + 4 * i, 4);
      std::memcpy(&e, want.bytes.data() + 4 * i, 4);
      EXPECT_FLOAT_EQ(a, e) << what << " pixel " << i;
    }
    return;
  }
  EXPECT_EQ(row.bytes, want.bytes) << what;
}

// The source is not const for a reason: pairs without a rule of their own leave it in ie24RGB. Use
// a fresh source, or one whose pairs are all direct, when converting more than once.
std::unique_ptr<TIEBitmap> Convert(TIEBitmap& src, TIEPixelFormat df) {
  auto dst = std::make_unique<TIEBitmap>(src.Width(), src.Height(), df);
  dst->CopyAndConvertFormat(&src);
  return dst;
}

const char* Name(TIEPixelFormat pf) {
  static const char* const names[] = {"ieNull", "ie1g",   "ie8p",    "ie8g",     "ie16g",  "ie24RGB",
                                      "ie32f",  "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
  // The format's number is the index, so the names must stay in the order of the enumeration.
  return names[pf];
}

const TIEPixelFormat kReal[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

class PixelConvert : public BitmapTest {
protected:
  void SetUp() override {
    BitmapTest::SetUp();
    TIEGlobalSettings* s = IEGlobalSettings();
    oldUseProfile = s->UseCMYKProfile();
    // Without this the CMYK results would depend on a colour profile instead of the plain
    // arithmetic the table was computed with.
    s->SetUseCMYKProfile(false); // the CMYK cells below are the formulas
  }
  void TearDown() override {
    TIEGlobalSettings* s = IEGlobalSettings();
    s->SetUseCMYKProfile(oldUseProfile);
    // The expected greys rest on the weights 21, 71 and 8. One test below changes these global
    // values, so they are put back after each test.
    s->SetRedToGrayCoef(21);
    s->SetGreenToGrayCoef(71);
    s->SetBlueToGrayCoef(8);
    BitmapTest::TearDown();
  }
  bool oldUseProfile = true;
};

// ---- The direct cells ----

struct Cell {
  // The destination format is not stored separately: it is the pf of the expected row.
  TIEPixelFormat src;
  Px want;
};

// Destination rows of every cell with a rule of its own. The BW cells use the default dither
// method, a threshold at the grey of the average colour.
const std::vector<Cell>& DirectCells() {
  // The grey cells of one colour cannot be derived from each other. Brick is 117 in ie8g, which
  // widened by 257 would be 30069, but ie16g expects 30184 and ie32f 0.46137255, or 117.65 / 255.
  // In the CMYK cells the last value is the largest channel and the others are relative to it:
  // brick gives 200, then 200 * 255 / 200 = 255, 100 * 255 / 200 = 127 and 50 * 255 / 200 = 63,
  // truncated.
  static const std::vector<Cell> cells = {
      // ie1g: 0, 1, 1
      {ie1g, Idx(0, 1, 1)},
      {ie1g, G8(0, 255, 255)},
      {ie1g, G16(0, 65535, 65535)},
      {ie1g, Rgb(kBlack, kWhite, kWhite)},
      {ie1g, F32(0, 1, 1)},
      {ie1g, Rgb48(W3(0), W3(65535), W3(65535))},
      {ie1g, Rgba(C4(0, 0, 0), C4(255, 255, 255), C4(255, 255, 255))},
      // ie8p: black, brick (grey 117), white
      {ie8p, Bits(0, 0, 1)},
      {ie8p, G8(0, 117, 255)},
      {ie8p, G16(0, 30184, 65535)},
      {ie8p, Rgb(kBlack, kBrick, kWhite)},
      {ie8p, F32(0, 0.46137255f, 1)},
      {ie8p, Rgb48(W3(0), W(51400, 25700, 12850), W3(65535))},
      {ie8p, Rgba(C4(0, 0, 0), C4(200, 100, 50), C4(255, 255, 255))},
      // ie8g: 0, 100, 255
      {ie8g, Bits(0, 0, 1)},
      {ie8g, Idx(0, 100, 255)},
      {ie8g, G16(0, 25700, 65535)},
      {ie8g, Rgb(C(0, 0, 0), C(100, 100, 100), kWhite)},
      {ie8g, F32(0, 0.39215686f, 1)},
      {ie8g, Rgb48(W3(0), W3(25700), W3(65535))},
      {ie8g, Rgba(C4(0, 0, 0), C4(100, 100, 100), C4(255, 255, 255))},
      // ie16g: 0, 0x1234 (high byte 18), 65535
      {ie16g, Bits(0, 0, 1)},
      {ie16g, Idx(0, 18, 255)},
      {ie16g, G8(0, 18, 255)},
      {ie16g, Rgb(kBlack, C(18, 18, 18), kWhite)},
      {ie16g, F32(0, 0.071107042f, 1)},
      {ie16g, Rgb48(W3(0), W3(0x1234), W3(65535))},
      {ie16g, Rgba(C4(0, 0, 0), C4(18, 18, 18), C4(255, 255, 255))},
      // ie24RGB: black, brick, white (three colours: the exact palette, in scan order)
      {ie24RGB, Bits(0, 0, 1)},
      {ie24RGB, Idx(0, 1, 2)},
      {ie24RGB, G8(0, 117, 255)},
      {ie24RGB, G16(0, 30184, 65535)},
      {ie24RGB, F32(0, 0.46137255f, 1)},
      {ie24RGB, Cmyk({255, 255, 255, 0}, {255, 127, 63, 200}, {255, 255, 255, 255})},
      {ie24RGB, Rgb48(W3(0), W(51400, 25700, 12850), W3(65535))},
      {ie24RGB, Lab(IERGBToCIELab(kBlack), IERGBToCIELab(kBrick), IERGBToCIELab(kWhite))},
      {ie24RGB, Rgba(C4(0, 0, 0), C4(200, 100, 50), C4(255, 255, 255))},
      // ie32f: 0, 0.25 (Trunc 63.75 = 63, Trunc 16383.75 = 16383), 1
      {ie32f, Bits(0, 0, 1)},
      {ie32f, Idx(0, 63, 255)},
      {ie32f, G8(0, 63, 255)},
      {ie32f, G16(0, 16383, 65535)},
      {ie32f, Rgb(kBlack, C(63, 63, 63), kWhite)},
      {ie32f, Rgb48(W3(0), W3(16383), W3(65535))},
      {ie32f, Rgba(C4(0, 0, 0), C4(63, 63, 63), C4(255, 255, 255))},
      // ieCMYK by formula: white, grey 128, (0, 255, 255)
      {ieCMYK, Rgb(kWhite, C(128, 128, 128), C(0, 255, 255))},
      {ieCMYK, Rgba(C4(255, 255, 255), C4(128, 128, 128), C4(0, 255, 255))},
      // ie48RGB: black, (0x1234, 0x8000, 0xFFFF), white
      {ie48RGB, Bits(0, 0, 1)},
      {ie48RGB, G8(0, 115, 255)},
      {ie48RGB, G16(0, 29266, 65535)},
      {ie48RGB, Rgb(kBlack, C(0x12, 0x80, 0xFF), kWhite)},
      {ie48RGB, F32(0, 0.44492281f, 1)},
      {ie48RGB, Rgba(C4(0, 0, 0), C4(0x12, 0x80, 0xFF), C4(255, 255, 255))},
      // ieCIELab through the colour helpers
      {ieCIELab, Rgb(IECIELabToRGB(kLab0), IECIELabToRGB(kLab1), IECIELabToRGB(kLab2))},
      {ieCIELab, Rgba(TRGBA{IECIELabToRGB(kLab0).b, IECIELabToRGB(kLab0).g, IECIELabToRGB(kLab0).r, 255},
                      TRGBA{IECIELabToRGB(kLab1).b, IECIELabToRGB(kLab1).g, IECIELabToRGB(kLab1).r, 255},
                      TRGBA{IECIELabToRGB(kLab2).b, IECIELabToRGB(kLab2).g, IECIELabToRGB(kLab2).r, 255})},
      // ie32RGB: the alpha byte is dropped
      {ie32RGB, Rgb(kBlack, kBrick, kWhite)},
  };
  return cells;
}

TEST_F(PixelConvert, EveryDirectCellConvertsAsTheTableSays) {
  for (const Cell& c : DirectCells()) {
    // A new source for each cell, so that no cell sees what an earlier conversion did to the
    // image.
    auto src = BitmapOf(SourceOf(c.src));
    auto dst = Convert(*src, c.want.pf);
    ExpectRow(*dst, c.want, std::string(Name(c.src)) + " -> " + Name(c.want.pf));
  }
}

// Every pair without a rule of its own: the source becomes ie24RGB in place and the result is
// that of the two steps done one after the other.
TEST_F(PixelConvert, PairsWithoutARuleGoThroughTwentyFourBits) {
  auto direct = [](TIEPixelFormat s, TIEPixelFormat d) {
    // Equal formats are left out as well: CopyAndConvertFormat does nothing for them.
    if (s == d) return true;
    for (const Cell& c : DirectCells())
      if (c.src == s && c.want.pf == d) return true;
    return false;
  };
  int pairs = 0;
  for (TIEPixelFormat s : kReal) {
    for (TIEPixelFormat d : kReal) {
      if (direct(s, d)) continue;
      const std::string what = std::string(Name(s)) + " -> " + Name(d);
      auto src = BitmapOf(SourceOf(s));
      auto dst = Convert(*src, d);
      // The widening happens in the caller's own bitmap, a side effect that callers have to reckon
      // with.
      EXPECT_EQ(src->PixelFormat(), ie24RGB) << what;
      // The reference starts from a second source, because src is already 24-bit by now.
      auto step1 = BitmapOf(SourceOf(s));
      auto wide = Convert(*step1, ie24RGB);
      auto want = Convert(*wide, d);
      // The bytes of three pixels: 3 * 24 / 8 = 9 for ie24RGB, while three ie1g pixels share a
      // single byte.
      const size_t bytes = d == ie1g ? 1 : size_t(3 * IEBitsPerPixel(d) / 8);
      ExpectRow(*dst, PixelsOf(*want, bytes), what);
      ++pairs;
    }
  }
  // Ten formats make 90 pairs of different ones, and DirectCells has 55 of them. A cell added
  // there lowers this number by one.
  EXPECT_EQ(pairs, 35); // the via-24 cells of the table, none missed or doubled
}

// A virtual image only describes its rows: relabelling it as 24-bit would read past them, so it
// is widened into a bitmap of its own and stays as it was.
TEST_F(PixelConvert, VirtualSourcesPassThroughTwentyFourBitsWithoutChanging) {
  TIEBitmap virt, plain(4, 3, ie8g);
  ASSERT_TRUE(virt.Allocate(4, 3, ie8g));
  // The callback writes the pixel through p when a row is asked for. The ordinary image below is
  // filled by the same formula, so both conversions must agree.
  virt.SetOnRenderVirtualPixel(
      [](TIEBitmap*, int32_t x, void* p, int32_t y) { *static_cast<uint8_t*>(p) = uint8_t(x * 60 + y); });
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      plain.SetPixels_ie8(x, y, uint8_t(x * 60 + y));
  auto got = Convert(virt, ieCIELab);
  auto want = Convert(plain, ieCIELab);
  EXPECT_EQ(PixelBytes(*got), PixelBytes(*want));
  EXPECT_TRUE(virt.IsVirtual());
  EXPECT_EQ(virt.PixelFormat(), ie8g);
  // The last pixel is 3 * 60 + 2 = 182.
  EXPECT_EQ(got->GetPixels_ieCIELab(3, 2), IERGBToCIELab(C(182, 182, 182)));
}

TEST_F(PixelConvert, SameFormatAndSizeMismatchLeaveTheDestinationAsAllocated) {
  auto src = BitmapOf(SourceOf(ie24RGB));
  TIEBitmap same(3, 1, ie24RGB);
  same.CopyAndConvertFormat(src.get());
  // A new bitmap starts out as zeros, so zeros here mean that not even a plain copy took place.
  EXPECT_EQ(PixelsOf(same, 9).bytes, std::vector<uint8_t>(9, 0));

  TIEBitmap wider(4, 1, ie8g), taller(3, 2, ie8g);
  // Filled with 7, because zeros could not be told apart from a black pixel written by mistake.
  std::memset(wider.GetScanLine(0), 7, 4);
  wider.CopyAndConvertFormat(src.get());
  taller.CopyAndConvertFormat(src.get());
  EXPECT_EQ(PixelsOf(wider, 4).bytes, std::vector<uint8_t>(4, 7));
  EXPECT_EQ(PixelsOf(taller, 3).bytes, std::vector<uint8_t>(3, 0));
  // The sizes are checked before any widening, so a refused call leaves the source in its format.
  EXPECT_EQ(src->PixelFormat(), ie24RGB);

  TIEBitmap null; // an ieNull source converts to nothing
  TIEBitmap dst(3, 1, ie8g);
  dst.CopyAndConvertFormat(&null);
  EXPECT_EQ(PixelsOf(dst, 3).bytes, std::vector<uint8_t>(3, 0));
}

// ---- Edge cases of the conversions ----

TEST_F(PixelConvert, FloatNarrowingTruncatesAndKeepsTheLowBits) {
  struct Case {
    float v;
    uint8_t g8;
    uint16_t g16;
  };
  // Nothing is clamped. 1.5 * 255 = 382.5 is cut to 382, whose low byte is 382 - 256 = 126. -0.5 *
  // 255 = -127.5 is cut towards zero to -127, whose low byte is 129.
  const Case cases[] = {{1.0f, 255, 65535},
                        {0.5f, 127, 32767},
                        {0.0f, 0, 0},
                        {1.5f, 126, 32766}, // 382 and 98302: the low byte and word
                        {-0.5f, 129, 32769}};
  for (const Case& c : cases) {
    TIEBitmap src(1, 1, ie32f);
    src.SetPixels_ie32f(0, 0, c.v);
    EXPECT_EQ(Convert(src, ie8g)->GetPixels_ie8(0, 0), c.g8) << c.v;
    EXPECT_EQ(Convert(src, ie16g)->GetPixels_ie16g(0, 0), c.g16) << c.v;
  }
}

TEST_F(PixelConvert, DestinationWindowMapsGreyAndIsClearedAfterUse) {
  struct Case {
    int32_t v;
    uint8_t g;
  };
  // With black at 100 and white at 200 a grey v becomes (v - 100) * 255 / 100, rounded: 101 gives
  // 2.55 and so 3, 150 gives 127.5 and so 128. Values outside the window end at 0 or 255.
  const Case cases[] = {{0, 0}, {100, 0}, {101, 3}, {150, 128}, {200, 255}, {201, 255}, {255, 255}};
  TIEBitmap src(int32_t(std::size(cases)), 1, ie8g);
  TIEBitmap wide(src.Width(), 1, ie16g);
  for (int32_t i = 0; i < src.Width(); ++i) {
    src.SetPixels_ie8(i, 0, uint8_t(cases[i].v));
    // Values and window are both multiplied by 20, so the 16-bit image must give the same greys.
    // The largest value, 5100, fits.
    wide.SetPixels_ie16g(i, 0, uint16_t(cases[i].v * 20));
  }
  for (TIEBitmap* s : {&src, &wide}) {
    const double scale = s == &wide ? 20 : 1;
    TIEBitmap dst(s->Width(), 1, ie24RGB);
    dst.SetBlackValue(100 * scale);
    dst.SetWhiteValue(200 * scale);
    dst.CopyAndConvertFormat(s);
    for (int32_t i = 0; i < dst.Width(); ++i)
      EXPECT_EQ(dst.GetPixels_ie24RGB(i, 0), C(cases[i].g, cases[i].g, cases[i].g))
          << cases[i].v << " x" << scale;
    // Both limits go back to 0, so a second conversion into the same bitmap would not use the
    // window again.
    EXPECT_EQ(dst.BlackValue(), 0);
    EXPECT_EQ(dst.WhiteValue(), 0);
  }
  // In place: the image's own window is used once and cleared.
  src.SetBlackValue(100);
  src.SetWhiteValue(200);
  src.SetPixelFormat(ie24RGB);
  // Pixel 3 holds 150, the same case as above.
  EXPECT_EQ(src.GetPixels_ie24RGB(3, 0), C(128, 128, 128));
  EXPECT_EQ(src.WhiteValue(), 0);
}

TEST_F(PixelConvert, WithoutADestinationWindowTheSourceWindowApplies) {
  TIEBitmap src(4, 1, ie8g);
  const uint8_t v[] = {50, 100, 150, 250};
  for (int32_t i = 0; i < 4; ++i)
    src.SetPixels_ie8(i, 0, v[i]);
  src.SetBlackValue(100.7); // truncated to 100
  src.SetWhiteValue(200.2); // truncated to 200
  auto dst = Convert(src, ie24RGB);
  // Two differences from a destination window show in 150: (150 - 100) * 255 / 100 = 127.5 is
  // truncated to 127, not rounded to 128, and with the limits left at 100.7 and 200.2 it would be
  // 126.
  const uint8_t want[] = {0, 0, 127, 255};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(dst->GetPixels_ie24RGB(i, 0), C(want[i], want[i], want[i])) << int(v[i]);
  EXPECT_EQ(src.BlackValue(), 100.7); // the source's window is only read
}

TEST_F(PixelConvert, OrderedDitheringOfSixteenBitGrey) {
  // 1024 grey values make one level. 1023 is still level 0 and leaves everything black, while
  // 65535 is level 63.
  for (uint16_t v : {uint16_t(1023), uint16_t(65535)}) {
    TIEBitmap src(8, 8, ie16g);
    src.Fill(v);
    TIEBitmap dst(8, 8, ie1g);
    dst.SetDefaultDitherMethod(ieOrdered);
    dst.CopyAndConvertFormat(&src);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        // A pixel is white where its level is greater than the matrix entry, so even full white
        // leaves the cell holding 63 black. The matrix is indexed by column first.
        const bool white = v == 65535 && IEOrderedDitherMatrix[x][y] != 63;
        EXPECT_EQ(dst.GetPixels_ie1g(x, y), white) << v << " at " << x << "," << y;
      }
  }
}

TEST_F(PixelConvert, OrderedDitheringOfEachGreySource) {
  // Level 1 is white only where the matrix holds 0, that is at (0, 0) of each 8 x 8 tile; the
  // padding bits after the last pixel keep what they held.
  struct Case {
    TIEPixelFormat pf;
    double value;
  };
  // Each value comes to grey 4, or 4 * 256 = 1024 in 16 bits, which is level 1. The float is 4.5 /
  // 255, not 4 / 255, so that truncation cannot fall to 3 through rounding.
  const Case cases[] = {{ie8g, 4}, {ie16g, 1024}, {ie32f, 4.5 / 255}, {ie24RGB, double(0x040404)}};
  for (const Case& c : cases) {
    TIEBitmap src(9, 2, c.pf);
    src.Fill(c.value);
    TIEBitmap dst(9, 2, ie1g);
    dst.SetDefaultDitherMethod(ieOrdered);
    // Pixel 8 starts as black and the padding as ones, so the conversion must set exactly the top
    // bit of this byte and leave the rest.
    static_cast<uint8_t*>(dst.GetScanLine(0))[1] = 0x7F; // pixel 8 and seven padding bits
    dst.CopyAndConvertFormat(&src);
    EXPECT_TRUE(dst.GetPixels_ie1g(0, 0)) << Name(c.pf);
    // Pixel 8 is the first column of the second tile, so it meets the same matrix entry as pixel
    // 0.
    EXPECT_TRUE(dst.GetPixels_ie1g(8, 0)) << Name(c.pf);
    EXPECT_FALSE(dst.GetPixels_ie1g(1, 0)) << Name(c.pf);
    EXPECT_FALSE(dst.GetPixels_ie1g(0, 1)) << Name(c.pf);
    EXPECT_EQ(static_cast<uint8_t*>(dst.GetScanLine(0))[1] & 0x7F, 0x7F) << Name(c.pf);
  }
}

TEST_F(PixelConvert, DitheringMethodDiffusesTheError) {
  TIEBitmap src(6, 2, ie8g);
  src.Fill(128);
  TIEBitmap dst(6, 2, ie1g), want(6, 2, ie1g);
  dst.SetDefaultDitherMethod(ieDithering);
  dst.CopyAndConvertFormat(&src);
  TProgressRec progress;
  // The reference calls the diffusion directly on the same source, so this test checks that
  // ieDithering is routed to it. The pattern itself is checked only in the first pixel.
  _IEConvertToBWFloydSteinberg(&src, &want, progress);
  EXPECT_TRUE(dst.GetPixels_ie1g(0, 0)); // the first pixel of row 0 of grey 128 is white
  EXPECT_EQ(PixelBytes(dst), PixelBytes(want));
  // Unlike with ie48RGB below, no widening to ie24RGB is involved.
  EXPECT_EQ(src.PixelFormat(), ie8g); // the source is only read
}

TEST_F(PixelConvert, ThresholdOfFortyEightBitsWidensTheSourceFirst) {
  auto src = BitmapOf(SourceOf(ie48RGB));
  auto dst = Convert(*src, ie1g);
  EXPECT_EQ(src->PixelFormat(), ie24RGB);
  // After widening the middle pixel is (18, 128, 255) with grey 115. The average colour (91, 127,
  // 170) has grey 122, so the middle pixel becomes black.
  ExpectRow(*dst, Bits(0, 0, 1), "ie48RGB -> ie1g");
}

TEST_F(PixelConvert, CmykToGreyIsTheGreyOfItsColourAndLeavesTheSourceInTwentyFourBits) {
  auto src = BitmapOf(SourceOf(ieCMYK));
  auto dst = Convert(*src, ie8g);
  // The third pixel is (0, 255, 255): (18105 + 2040) / 100 = 201, truncated.
  ExpectRow(*dst, G8(255, 128, (255 * 71 + 255 * 8) / 100), "ieCMYK -> ie8g");
  EXPECT_EQ(src->PixelFormat(), ie24RGB);
}

TEST_F(PixelConvert, OneBitToPaletteSetsOnlyTheFirstTwoEntries) {
  auto src = BitmapOf(SourceOf(ie1g));
  TIEBitmap dst(3, 1, ie8p);
  dst.SetPalette(0, C(1, 2, 3));
  dst.SetPalette(1, C(4, 5, 6));
  dst.SetPalette(2, C(7, 8, 9));
  dst.CopyAndConvertFormat(src.get());
  EXPECT_EQ(dst.GetPalette(0), kBlack);
  EXPECT_EQ(dst.GetPalette(1), kWhite);
  // Entry 2 survives because ie1g pixels need only black and white.
  EXPECT_EQ(dst.GetPalette(2), C(7, 8, 9));
}

TEST_F(PixelConvert, GreyDestinationsOfPaletteGetTheGreyRamp) {
  for (TIEPixelFormat pf : {ie8g, ie16g, ie32f}) {
    auto src = BitmapOf(SourceOf(pf));
    auto dst = Convert(*src, ie8p);
    // With entry i equal to grey i, the grey level of a pixel can serve as its index.
    for (int32_t i : {0, 1, 128, 255})
      EXPECT_EQ(dst->GetPalette(i), C(uint8_t(i), uint8_t(i), uint8_t(i))) << Name(pf);
  }
}

TEST_F(PixelConvert, AlphaChannelTravelsWithTheConversion) {
  auto src = BitmapOf(SourceOf(ie24RGB));
  // Setting one pixel creates the channel, and the pixels not set read as 255.
  src->SetAlpha(1, 0, 77);
  TIEBitmap dst(3, 1, ie8g);
  dst.CopyAndConvertFormat(src.get());
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlpha(0, 0), 255);
  EXPECT_EQ(dst.GetAlpha(1, 0), 77);
  // Through 24 bits as well, and an existing destination channel is never removed.
  auto lab = BitmapOf(SourceOf(ieCIELab));
  TIEBitmap gray(3, 1, ie8g);
  gray.SetAlpha(2, 0, 9);
  // The Lab source has no alpha channel, so the 9 can only be the destination's own.
  gray.CopyAndConvertFormat(lab.get());
  EXPECT_TRUE(gray.HasAlphaChannel());
  EXPECT_EQ(gray.GetAlpha(2, 0), 9);
}

// ---- Palettes by the quantiser ----

TEST_F(PixelConvert, TwentyFourBitsToPaletteTakesTheQuantisersPaletteAndValidIndexes) {
  // 4096 random colours are far more than a palette can hold, so the exact palette of an image
  // with few colours does not come into play.
  TIEBitmap src(64, 64, ie24RGB);
  std::mt19937 rng(7);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      src.SetPixels_ie24RGB(x, y, C(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
  for (int32_t used : {256, 16, 0, 1000}) { // 0 and 1000 are taken as 1 and 256
    TIEBitmap dst(64, 64, ie8p);
    dst.SetPaletteUsed(used);
    dst.CopyAndConvertFormat(&src);
    const int32_t ncol = std::clamp(used, 1, 256);
    // Entries from ncol on stay black in this reference, and all 256 are compared, so the
    // conversion must leave black in the unused ones too.
    std::vector<TRGB> map(256, TRGB{0, 0, 0});
    TIEQuantizer q(&src, std::span<TRGB>(map), ncol);
    for (int32_t i = 0; i < 256; ++i)
      ASSERT_EQ(dst.GetPalette(i), map[size_t(i)]) << used << " entry " << i;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint8_t i = dst.GetPixels_ie8(x, y);
        ASSERT_LT(i, ncol) << used;
        // The conversion must choose the same entry as a quantiser built on its own from the same
        // image and count.
        ASSERT_EQ(i, q.GetNearestRGBIndex(src.GetPixels_ie24RGB(x, y))) << used << " at " << x << "," << y;
      }
  }
}

// ---- Rows, storage and threads ----

TEST_F(PixelConvert, RowTo24BitByFormat) {
  TIEBitmap bits(10, 1, ie1g);
  uint8_t* r = static_cast<uint8_t*>(bits.GetScanLine(0));
  // 0x81 sets pixels 0 and 7. With ten pixels the row runs into a second byte, which is used only
  // in its first two bits.
  r[0] = 0x81;
  r[1] = 0x40; // pixel 8 black, pixel 9 white
  TRGB buf[10];
  EXPECT_EQ(_IERowTo24Bit(&bits, 0, buf, false), buf);
  const TRGB want[10] = {kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite, kBlack, kWhite};
  EXPECT_TRUE(std::equal(buf, buf + 10, want));

  TIEBitmap rgb(2, 1, ie24RGB);
  rgb.SetPixels_ie24RGB(1, 0, kBrick);
  TRGB two[2] = {kWhite, kWhite};
  // A 24-bit row needs no conversion, so without the last argument the result points into the
  // bitmap and buf is not filled. Use the returned pointer, not the buffer.
  EXPECT_EQ(_IERowTo24Bit(&rgb, 0, two, false), rgb.GetScanLine(0));
  EXPECT_EQ(two[1], kWhite);
  // With the last argument true the row is copied into the buffer.
  _IERowTo24Bit(&rgb, 0, two, true);
  EXPECT_EQ(two[1], kBrick);

  TIEBitmap f(2, 1, ie32f);
  f.Fill(1.0);
  two[0] = kBrick;
  // The buffer comes back even for a format that is not handled, so the pointer does not tell
  // whether anything was written.
  EXPECT_EQ(_IERowTo24Bit(&f, 0, two, true), two);
  EXPECT_EQ(two[0], kBrick); // nothing written for other formats

  TIEBitmap g16(2, 1, ie16g);
  g16.SetPixels_ie16g(0, 0, 3000);
  g16.SetBlackValue(1000);
  g16.SetWhiteValue(5000);
  _IERowTo24Bit(&g16, 0, two, false);
  EXPECT_EQ(two[0], C(127, 127, 127)); // Trunc(2000 / 4000 * 255)
}

TEST_F(PixelConvert, ExpansionTableWidensBytesMostSignificantBitFirst) {
  IEInitialize1BitExpansion(); // what the initialisation step calls; a second fill changes nothing
  const TIE1BitExpansionEntry* t = IE1BitExpansionTable();
  const uint8_t want[24] = {255, 255, 255, 0,   0,   0,   255, 255, 255, 0,   0,   0,
                            0,   0,   0,   255, 255, 255, 0,   0,   0,   255, 255, 255};
  // 0xA5 is 10100101 in binary. Each bit becomes three equal bytes, 0 or 255, so one entry covers
  // eight pixels of 24 bits.
  EXPECT_EQ(std::memcmp(t[0xA5], want, 24), 0);
}

// Reference per pixel for the row kernels: the formulas on their own.
uint8_t RefGrey8(TRGB p, int64_t r, int64_t g, int64_t b) {
  // The sum is cut to its low byte, not clamped. The weights are 64-bit so that the products
  // cannot overflow on the way.
  return uint8_t((p.r * r + p.g * g + p.b * b) / 100);
}

TEST_F(PixelConvert, WholeRowKernelsMatchTheFormulasOnLargeImagesAndAnyWeights) {
  // 301 x 240 pixels: split over threads, with row ends that are not a multiple of 16.
  const int32_t w = 301, h = 240;
  TIEBitmap rgb(w, h, ie24RGB), g16(w, h, ie16g);
  std::mt19937 rng(11);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      rgb.SetPixels_ie24RGB(x, y, C(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
      g16.SetPixels_ie16g(x, y, uint16_t(rng()));
    }
  struct Weights {
    int32_t r, g, b;
  };
  TIEGlobalSettings* s = IEGlobalSettings();
  // Weights above 100 in total can go past a byte: 257 on a green of 255 gives 655, which must
  // come out as 143. With a negative weight a pure red of 255 gives -1275 / 100 = -12, which must
  // come out as 244.
  for (Weights k : {Weights{21, 71, 8}, Weights{100, 100, 57}, Weights{0, 257, 0}, Weights{100, 100, 100},
                    Weights{-5, 300, 2}}) {
    s->SetRedToGrayCoef(k.r);
    s->SetGreenToGrayCoef(k.g);
    s->SetBlueToGrayCoef(k.b);
    auto grey = Convert(rgb, ie8g);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(grey->GetPixels_ie8(x, y), RefGrey8(rgb.GetPixels_ie24RGB(x, y), k.r, k.g, k.b))
            << x << "," << y << " weights " << k.r << "," << k.g << "," << k.b;
  }
  auto wide = Convert(g16, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // With no window set, 16-bit grey becomes 8-bit by its high byte: 0x12FF gives 0x12, without
      // rounding.
      const uint8_t v = uint8_t(g16.GetPixels_ie16g(x, y) >> 8);
      ASSERT_EQ(wide->GetPixels_ie24RGB(x, y), C(v, v, v)) << x << "," << y;
    }
}

TEST_F(PixelConvert, FileStoredImagesConvertLikeMemoryOnes) {
  const int32_t w = 37, h = 23;
  TIEBitmap mem(w, h, ie24RGB);
  FillPattern(mem);
  TIEBitmap file;
  // The limit has to be set before Allocate, which chooses the storage. The check of Location
  // below makes sure that the file case is really what is tested.
  file.SetMinFileSize(0);
  ASSERT_TRUE(file.Allocate(w, h, ie24RGB));
  ASSERT_EQ(file.Location(), ieFile);
  // Copied row by row and without padding: 37 * 3 = 111 bytes.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(file.GetScanLine(y), mem.GetScanLine(y), size_t(w) * 3);
  // These four pairs all have a rule of their own, so neither source is widened or changed and
  // both can serve every round.
  for (TIEPixelFormat df : {ie8g, ie1g, ie48RGB, ie8p}) {
    for (TIEDitherMethod dm : {ieThreshold, ieOrdered}) {
      // The destinations differ in storage as well: one run goes from memory to memory, the other
      // from file to file.
      TIEBitmap a(w, h, df), b;
      b.SetMinFileSize(0);
      ASSERT_TRUE(b.Allocate(w, h, df));
      // The method matters only for ie1g; the other formats simply run twice.
      a.SetDefaultDitherMethod(dm);
      b.SetDefaultDitherMethod(dm);
      a.CopyAndConvertFormat(&mem);
      b.CopyAndConvertFormat(&file);
      EXPECT_EQ(PixelBytes(a), PixelBytes(b)) << Name(df) << " dither " << int(dm);
    }
  }
}

} // namespace
