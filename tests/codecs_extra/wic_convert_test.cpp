// The bridge's format converter and scaler: the bitmap source's layouts and bounds, refused
// targets, checks that change nothing, CMYK both ways, custom palettes, progress, the scaler's
// modes and its results against Pillow's BOX, BILINEAR and BICUBIC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_reduce.h"
#include "codecs/extra/wic_format_converter.h"
#include "core/settings.h"
#include "extra_test_support.h"
#include "platform/rtl/errors.h"
#include "support/raised_message.h"

using namespace extratest;

namespace {

// Adds nothing to its base, so the tests below get a suite name of their own while running with
// TExtraCodecTest's set-up.
class WicConvertTest : public TExtraCodecTest {};

// A smooth W x H picture (slow waves in each channel).
std::unique_ptr<TIEBitmap> Smooth(int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>();
  // A sine or cosine scaled by 100 around 128 stays within 28 to 228, so the first two channels
  // never wrap in a uint8_t. The third is a ramp from 0 to 255 across the row: with W = 8, x = 1
  // gives 255 / 7 = 36. The max(1, W - 1) keeps a one-pixel-wide picture from dividing by zero.
  b->Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      static_cast<TRGB*>(b->GetScanLine(y))[x] =
          TRGB{uint8_t(128 + 100 * std::sin(x * 0.11 + y * 0.05)), uint8_t(128 + 100 * std::cos(y * 0.13)),
               uint8_t(x * 255 / std::max(1, W - 1))};
  return b;
}

// Convert refuses in two ways, and callers must handle both: a target format it cannot produce
// raises, while a source or palette it cannot use returns false.
TEST_F(WicConvertTest, UnsupportedTargetsRaiseAndChecksLeaveTheDestination) {
  auto src = Smooth(8, 6);
  TIEWICFormatConverter conv;
  // These formats raise even when only a check is asked for, so a check is no way to avoid the
  // exception.
  for (TIEPixelFormat f : {ie32RGB, ie32f, ieCIELab, ieNull})
    for (bool check : {false, true}) {
      TIEBitmap dest;
      EXPECT_EQ(pixtest::RaisedMessage([&] { conv.Convert(src.get(), &dest, f, check, nullptr, nullptr); }),
                "Unsupported pixel format")
          << f << " " << check;
    }
  for (TIEPixelFormat f : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK, ie48RGB}) {
    TIEBitmap dest;
    // The destination starts at 3 x 2 in ie8g while the source is 8 x 6, so a check that really
    // converted would show up in the width, even for the ie8g target where the format alone could
    // not tell.
    dest.Allocate(3, 2, ie8g);
    EXPECT_TRUE(conv.Convert(src.get(), &dest, f, true, nullptr, nullptr)) << f;
    EXPECT_EQ(dest.Width(), 3) << f;
    EXPECT_EQ(dest.PixelFormat(), ie8g) << f;
  }
  // A source the bitmap source does not offer, and a custom palette type without a palette.
  TIEBitmap rgba, dest;
  rgba.Allocate(4, 4, ie32RGB);
  EXPECT_FALSE(conv.Convert(&rgba, &dest, ie24RGB, false, nullptr, nullptr));
  // Type 0 takes its colours from SetPalette, which has not been called on this converter.
  conv.SetPaletteType(0);
  EXPECT_FALSE(conv.Convert(src.get(), &dest, ie8p, false, nullptr, nullptr));
  // Covers both refusals above, since they share this destination: neither may allocate it before
  // failing.
  EXPECT_TRUE(dest.IsEmpty());
}

TEST_F(WicConvertTest, BitmapSourceLayoutsResolutionAndBounds) {
  TIEBitmap rgba;
  rgba.Allocate(4, 4, ie32RGB);
  // Preset to a format the call would not pick for this bitmap, to show that a failing
  // GetPixelFormat leaves its output argument alone.
  TIEWICPixelFormat f = wicpf48bppRGB;
  EXPECT_EQ(TIEWICBitmapWrapper(&rgba, nullptr).GetPixelFormat(f), IEWIC_E_NOTIMPL);
  EXPECT_EQ(f, wicpf48bppRGB);
  double dx = 0, dy = 0;
  TIEWICBitmapWrapper(&rgba, nullptr).GetResolution(dx, dy);
  EXPECT_EQ(dx, GetGlobalSettings()->DefaultDpiX());
  EXPECT_EQ(dy, GetGlobalSettings()->DefaultDpiY());

  // One bit per pixel from bit 3: the row's first bit is the bitmap's bit 3.
  TIEBitmap bw;
  bw.Allocate(16, 2, ie1g);
  static_cast<uint8_t*>(bw.GetScanLine(1))[0] = 0x17; // 0001 0111: bits 3, 5, 6, 7
  static_cast<uint8_t*>(bw.GetScanLine(1))[1] = 0x80; // bit 8
  const TIEWICBitmapWrapper bits(&bw, nullptr);
  uint8_t out[2] = {0xAA, 0xAA};
  // Six pixels from x = 3 in row 1 fit in one byte, so a stride and size of 1 are enough. The
  // pixels are 1, 0, 1, 1, 1, 1; shifted to the top of the byte and followed by two zero bits they
  // make 0xBC. The 0xAA fill shows that those spare bits are cleared and that the second byte is
  // not touched.
  const TIEWICRect r{3, 1, 6, 1};
  ASSERT_EQ(bits.CopyPixels(&r, 1, 1, out), IEWIC_S_OK);
  EXPECT_EQ(out[0], 0xBC); // 1011 11..: bits 3, 5, 6, 7, 8
  EXPECT_EQ(out[1], 0xAA);

  // CMYK reads as ink; bounds and buffer sizes are checked before anything is copied.
  TIEBitmap cmyk;
  cmyk.Allocate(2, 2, ieCMYK);
  static_cast<uint8_t*>(cmyk.GetScanLine(0))[0] = 10;
  const TIEWICBitmapWrapper ink(&cmyk, nullptr);
  std::vector<uint8_t> buf(16, 0xEE);
  // A null rectangle means the whole bitmap: 2 pixels of 4 bytes give a stride of 8, and 2 rows
  // give 16 bytes. The stored 10 comes out inverted, as 255 - 10 = 245.
  ASSERT_EQ(ink.CopyPixels(nullptr, 8, 16, buf.data()), IEWIC_S_OK);
  EXPECT_EQ(buf[0], 245);
  struct TCase {
    TIEWICRect Rect;
    uint32_t Stride, Size;
  };
  // Each case breaks one rule: the right edge at 3 of 2, the bottom edge at 3 of 2, a negative
  // origin, a zero width, a stride of 4 where a row needs 8, and a buffer one byte short of 16.
  const TCase bad[] = {{{1, 0, 2, 1}, 8, 16}, {{0, 1, 2, 2}, 8, 16}, {{-1, 0, 1, 1}, 8, 16},
                       {{0, 0, 0, 1}, 8, 16}, {{0, 0, 2, 2}, 4, 16}, {{0, 0, 2, 2}, 8, 15}};
  for (const TCase& c : bad) {
    std::vector<uint8_t> b(16, 0xEE);
    EXPECT_EQ(ink.CopyPixels(&c.Rect, c.Stride, c.Size, b.data()), IEWIC_E_INVALIDARG)
        << c.Rect.X << "," << c.Rect.Y << " " << c.Rect.Width << "x" << c.Rect.Height << " " << c.Stride << " "
        << c.Size;
    EXPECT_EQ(b, std::vector<uint8_t>(16, 0xEE));
  }
  std::vector<uint32_t> pal;
  EXPECT_EQ(ink.CopyPalette(pal), IEWIC_E_PALETTEUNAVAILABLE);
}

TEST_F(WicConvertTest, CmykBothWaysAndSixteenBits) {
  auto src = Smooth(20, 10);
  TIEWICFormatConverter conv;
  TIEBitmap cmyk, back;
  ASSERT_TRUE(conv.Convert(src.get(), &cmyk, ieCMYK, false, nullptr, nullptr));
  EXPECT_EQ(cmyk.PixelFormat(), ieCMYK);
  // Our own conversion of the same picture gives the same bytes.
  TIEBitmap own(src.get());
  // Converted in place, so own holds the reference CMYK bytes here and becomes the source of the
  // return trip further down. The CMYK comparison has to come before own goes back to RGB.
  own.SetPixelFormat(ieCMYK);
  for (int32_t y = 0; y < 10; ++y)
    ASSERT_EQ(std::memcmp(own.GetScanLine(y), cmyk.GetScanLine(y), size_t(own.RowLen())), 0) << y;
  // And back: the same as our conversion of those bytes (the colour profiles decide both ways).
  ASSERT_TRUE(conv.Convert(&cmyk, &back, ie24RGB, false, nullptr, nullptr));
  own.SetPixelFormat(ie24RGB);
  ASSERT_EQ(back.PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 10; ++y)
    ASSERT_EQ(std::memcmp(own.GetScanLine(y), back.GetScanLine(y), size_t(own.RowLen())), 0) << y;
  // 16-bit grey into 48-bit keeps its sixteen bits.
  TIEBitmap g16, rgb48;
  g16.Allocate(3, 1, ie16g);
  // The low byte differs from the high one, so a detour through 8 bits would lose 0x34 and fail
  // the comparison.
  static_cast<uint16_t*>(g16.GetScanLine(0))[1] = 0x1234;
  ASSERT_TRUE(conv.Convert(&g16, &rgb48, ie48RGB, false, nullptr, nullptr));
  EXPECT_EQ(static_cast<TRGB48*>(rgb48.GetScanLine(0))[1], (TRGB48{0x1234, 0x1234, 0x1234}));
}

TEST_F(WicConvertTest, CustomAndFixedPalettes) {
  auto src = Smooth(32, 16);
  std::vector<TRGB> palette;
  // The first channel steps by 17 from 0 to 255, which makes all sixteen entries distinct. Entry 5
  // is 85, 170 and 265 & 255 = 9.
  for (int32_t i = 0; i < 16; ++i)
    palette.push_back(TRGB{uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t((i * 53) & 255)});
  struct TCase {
    uint32_t Type, Dither;
    int32_t Used;
  };
  const TCase cases[] = {{0, 0, 16}, {0, 8, 16}, {0, 1, 16}, {2, 0, 2}, {3, 0, 8}, {7, 8, 216}, {12, 0, 256}};
  for (const TCase& c : cases) {
    TIEWICFormatConverter conv;
    conv.SetPaletteType(c.Type);
    conv.SetDitherType(c.Dither);
    // The custom palette is handed over for every type, yet only type 0 may use it: the others
    // must still report their own entry counts, such as 8 for type 3, and not 16.
    conv.SetPalette(palette);
    TIEBitmap dest;
    ASSERT_TRUE(conv.Convert(src.get(), &dest, ie8p, false, nullptr, nullptr)) << c.Type;
    EXPECT_EQ(dest.PixelFormat(), ie8p) << c.Type;
    EXPECT_EQ(dest.GetPaletteUsed(), c.Used) << c.Type;
    if (c.Type == 0) {
      for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(dest.GetPalette(i), palette[size_t(i)]);
    }
    // Every index has to point at a used entry, with dithering as well as without.
    for (int32_t y = 0; y < dest.Height(); ++y)
      for (int32_t x = 0; x < dest.Width(); ++x)
        ASSERT_LT(static_cast<uint8_t*>(dest.GetScanLine(y))[x], c.Used) << c.Type;
    if (c.Dither == 0 && c.Type == 0) {
      // Without dithering every pixel takes its nearest entry.
      const TRGB px = static_cast<TRGB*>(src->GetScanLine(5))[7];
      const uint8_t i = static_cast<uint8_t*>(dest.GetScanLine(5))[7];
      EXPECT_EQ(i, _IENearestColorIndex(palette.data(), 16, px));
    }
  }
  // The median cut keeps a picture of few colours exactly.
  TIEBitmap four;
  four.Allocate(4, 1, ie24RGB);
  auto* row = static_cast<TRGB*>(four.GetScanLine(0));
  // Four pixels but three colours, as the last repeats the first. The check goes through the
  // palette, so the order in which the entries are stored does not matter.
  row[0] = {1, 2, 3}, row[1] = {200, 100, 50}, row[2] = {9, 9, 9}, row[3] = {1, 2, 3};
  TIEWICFormatConverter median;
  TIEBitmap dest;
  ASSERT_TRUE(median.Convert(&four, &dest, ie8p, false, nullptr, nullptr));
  for (int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(dest.GetPalette(static_cast<uint8_t*>(dest.GetScanLine(0))[x]), row[x]) << x;
}

TEST_F(WicConvertTest, AThousandRowsReportEachPercentageOnce) {
  // With 1000 rows, ten rows share each whole percentage, so a callback per row would give 1000
  // entries. The expected list is 0 to 99 in order, with no final 100.
  auto src = Smooth(3, 1000);
  TIEWICFormatConverter conv;
  TIEBitmap dest;
  std::vector<int32_t> seen;
  ASSERT_TRUE(conv.Convert(src.get(), &dest, ie8g, false, [&](TObject*, int32_t p) { seen.push_back(p); }, nullptr));
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 100; ++i)
    expected.push_back(i);
  EXPECT_EQ(seen, expected);
}

TEST_F(WicConvertTest, ScalerModesAndRefusals) {
  struct TCase {
    TResampleFilter Filter;
    uint32_t Mode;
  };
  // The last two filters have no mode of their own and fall back to 0, the same as nearest
  // neighbour.
  const TCase cases[] = {{rfWICNearestNeighbor, 0}, {rfWICLinear, 1}, {rfWICCubic, 2}, {rfWICFant, 3},
                         {rfWICCubicHQ, 4},         {rfLanczos3, 0},  {rfNone, 0}};
  for (const TCase& c : cases)
    EXPECT_EQ(IEWICInterpolationMode(c.Filter), c.Mode) << c.Filter;
  auto src = Smooth(8, 8);
  TIEBitmap dest;
  TIEWICBitmapScaler scaler;
  // A zero width and a mode past 4 are both refused with false, before the destination is
  // allocated.
  EXPECT_FALSE(scaler.Resample(src.get(), nullptr, &dest, nullptr, 0, 4, 1, nullptr, nullptr));
  EXPECT_FALSE(scaler.Resample(src.get(), nullptr, &dest, nullptr, 4, 4, 5, nullptr, nullptr));
  EXPECT_TRUE(dest.IsEmpty());
  TIEBitmap alpha, destAlpha;
  alpha.Allocate(8, 8, ie8g);
  // A constant plane must stay constant under scaling, so any pixel of the result has to read 200;
  // weights that did not add up to one would shift it.
  alpha.Fill(200);
  ASSERT_TRUE(scaler.Resample(src.get(), &alpha, &dest, &destAlpha, 4, 3, 3, nullptr, nullptr));
  EXPECT_EQ(dest.Width(), 4);
  EXPECT_EQ(destAlpha.Height(), 3);
  EXPECT_EQ(static_cast<uint8_t*>(destAlpha.GetScanLine(1))[2], 200);
}

TEST_F(WicConvertTest, ScalingFollowsPillow) {
  const std::string in = Tmp("smooth.ppm");
  auto src = Smooth(120, 80);
  std::string ppm = "P6\n120 80\n255\n";
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const TRGB c = static_cast<TRGB*>(src->GetScanLine(y))[x];
      // Written channel by channel, because P6 wants red, green, blue whatever the order of the
      // fields in TRGB.
      ppm += char(c.r), ppm += char(c.g), ppm += char(c.b);
    }
  pixtest::WriteFileText(in, ppm);
  struct TCase {
    const char* Pillow;
    TResampleFilter Filter;
    // MeanLimit is the largest allowed mean absolute difference per channel, in steps of the 0 to
    // 255 scale.
    int32_t W, H;
    double MeanLimit;
  };
  // Our kernels map the first and last pixels onto each other, Pillow the pixels' centres: when
  // shrinking the grids part by up to half a source pixel, hence the wider tolerance there.
  const TCase cases[] = {
      {"BOX", rfWICFant, 30, 20, 5.0},       {"BILINEAR", rfWICLinear, 180, 120, 1.5},
      {"BICUBIC", rfWICCubicHQ, 40, 30, 4.0}, {"BICUBIC", rfWICCubic, 180, 120, 1.5},
  };
  std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n";
  // One Python run makes all the references. Case 0 adds a line that resizes to (30, 20) with
  // Image.BOX and saves to the input path plus ".0.ppm", the name the loop below reads back.
  for (size_t i = 0; i < std::size(cases); ++i)
    script += "im.resize((" + std::to_string(cases[i].W) + ", " + std::to_string(cases[i].H) + "), Image." +
              cases[i].Pillow + ").save(sys.argv[1] + '." + std::to_string(i) + ".ppm')\n";
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({pixtest::ReferencePython(), "-c", script, in})));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TRefImage ref = ParseRef(Bytes(in + "." + std::to_string(i) + ".ppm"));
    TIEBitmap dest;
    // IEWICResample takes no size, so the destination must be allocated at the target size and
    // format first.
    dest.Allocate(c.W, c.H, ie24RGB);
    IEWICResample(src.get(), &dest, nullptr, c.Filter, nullptr, nullptr);
    ASSERT_EQ(ref.Width, c.W);
    double sum = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const TRGB p = static_cast<TRGB*>(dest.GetScanLine(y))[x];
        sum += std::abs(p.r - ref.At(x, y, 0)) + std::abs(p.g - ref.At(x, y, 1)) + std::abs(p.b - ref.At(x, y, 2));
      }
    // The divisor is the number of channel samples: 30 x 20 has 1800, so a limit of 5.0 allows a
    // total difference of 9000. A mean tolerates single pixels that are further off.
    const double mean = sum / (3.0 * c.W * c.H);
    EXPECT_LE(mean, c.MeanLimit) << c.Pillow << " " << c.W << "x" << c.H;
  }
}

} // namespace
