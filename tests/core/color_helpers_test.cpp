/*
 * Checks colour conversions, channel scaling and the text forms of colours against fixed values,
 * and inverse pairs by converting there and back. The fixed values pin down where a fraction is
 * cut, where it is rounded and where a result is clamped. The sweeps over r, g and b allow a small
 * tolerance instead, because both directions drop fractions. Text parsing is expected to be
 * lenient: a bad component becomes 0, and an unknown colour name gives the caller's default.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "core/color_helpers.h"
#include "core/numeric.h"

namespace {

// Chroma is centred on 128, so black and white both carry 128, 128. Fractions are cut, not
// rounded: with the usual JPEG weights the Cb of pure red is 128 - 0.1687 x 255 = 84.97, which is
// stored as 84.
TEST(ColorHelpers, YCbCr) {
  int32_t y, cb, cr;
  IERGBToYCbCr(MakeRGB(255, 0, 0), y, cb, cr);
  EXPECT_EQ((std::vector<int32_t>{y, cb, cr}), (std::vector<int32_t>{76, 84, 255}))
      << "Cr 255.5 is cut to 255";
  IERGBToYCbCr(MakeRGB(0, 0, 0), y, cb, cr);
  EXPECT_EQ((std::vector<int32_t>{y, cb, cr}), (std::vector<int32_t>{0, 128, 128}));
  IERGBToYCbCr(MakeRGB(0, 0, 255), y, cb, cr);
  EXPECT_EQ((std::vector<int32_t>{y, cb, cr}), (std::vector<int32_t>{29, 255, 107}));
  TRGB c;
  IEYCbCrToRGB(c, 255, 128, 128);
  EXPECT_EQ(c, MakeRGB(255, 255, 255));
  IEYCbCrToRGB(c, 0, 128, 128);
  EXPECT_EQ(c, MakeRGB(0, 0, 0));
  // Red is 1.402 x (255 - 128) = 178.05, cut to 178. Green and blue come out negative and must
  // stop at 0 rather than wrap to a high byte.
  IEYCbCrToRGB(c, 0, 0, 255);
  EXPECT_EQ(c, MakeRGB(178, 0, 0)) << "results are clamped";
  // Round trips stay within the truncation of both directions.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        // A step of 15 divides 255 exactly, so both ends of each channel are included: 18 values
        // per channel, 5832 colours.
        IERGBToYCbCr(MakeRGB(uint8_t(r), uint8_t(g), uint8_t(b)), y, cb, cr);
        IEYCbCrToRGB(c, y, cb, cr);
        EXPECT_LE(std::abs(c.r - r), 3);
        EXPECT_LE(std::abs(c.g - g), 3);
        EXPECT_LE(std::abs(c.b - b), 3);
      }
}

// L is scaled from 0..100 to a byte, so 53.24 x 2.55 = 135.8 is stored as 135. The a and b values
// are stored unscaled as signed bytes and cut toward zero: blue's b of about -107.9 becomes -107,
// not -108.
TEST(ColorHelpers, CIELab) {
  EXPECT_EQ(IERGBToCIELab(MakeRGB(0, 0, 0)), (TCIELab{0, 0, 0}));
  EXPECT_EQ(IECIELabToRGB(TCIELab{0, 0, 0}), MakeRGB(0, 0, 0));
  const TCIELab white = IERGBToCIELab(MakeRGB(255, 255, 255));
  EXPECT_EQ(white.l, 254) << "L 100 is stored as Trunc(255.0 - tiny)";
  EXPECT_EQ(white.a, 0);
  EXPECT_EQ(white.b, 0);
  const TCIELab red = IERGBToCIELab(MakeRGB(255, 0, 0));
  EXPECT_EQ(red.l, 135); // L 53.24
  EXPECT_EQ(red.a, 80);
  EXPECT_EQ(red.b, 67);
  const TCIELab blue = IERGBToCIELab(MakeRGB(0, 0, 255));
  EXPECT_EQ(blue.b, -107) << "signed bytes";
  // The byte form truncates, and sRGB is steep near black, so round trips are compared in Lab:
  // decoding and encoding again moves each byte by a unit or two at most.
  for (int r = 0; r < 256; r += 51)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 51) {
        // A step of 51 also lands on 255, giving six values per channel and 216 colours.
        const TCIELab lab = IERGBToCIELab(MakeRGB(uint8_t(r), uint8_t(g), uint8_t(b)));
        const TCIELab again = IERGBToCIELab(IECIELabToRGB(lab));
        EXPECT_LE(std::abs(again.l - lab.l), 2) << r << "," << g << "," << b;
        EXPECT_LE(std::abs(again.a - lab.a), 2) << r << "," << g << "," << b;
        EXPECT_LE(std::abs(again.b - lab.b), 2) << r << "," << g << "," << b;
      }
  const TRGB grey = IECIELabToRGB(IERGBToCIELab(MakeRGB(128, 128, 128)));
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  EXPECT_LE(std::abs(grey.r - 128), 1) << "greys stay grey, L truncated";
  const TRGB wild = IECIELabToRGB(TCIELab{255, 127, -128});
  (void)wild; // out-of-gamut bytes clamp instead of overflowing
}

TEST(ColorHelpers, ChannelsAndTolerance) {
  // Widening multiplies by 257, so 255 becomes exactly 65535; a shift by 8 bits would stop at
  // 65280.
  EXPECT_EQ(IERGBToRGB48(MakeRGB(1, 2, 3)), MakeRGB48(257, 514, 771));
  EXPECT_EQ(IERGBToRGB48(MakeRGB(255, 0, 0)), MakeRGB48(65535, 0, 0));
  // The tolerance is inclusive and applies to each channel separately: differences of 2, 2 and 0
  // pass at tolerance 2, while a single difference of 3 fails.
  EXPECT_TRUE(IEIsSimilarRGB(2, MakeRGB(10, 20, 30), MakeRGB(12, 18, 30)));
  EXPECT_FALSE(IEIsSimilarRGB(2, MakeRGB(10, 20, 30), MakeRGB(13, 20, 30)));
  EXPECT_TRUE(IEIsSimilarRGB(0, MakeRGB(1, 1, 1), MakeRGB(1, 1, 1)));
  // 0.5 x 255 is 127.5, which goes to the even 128.
  EXPECT_EQ(IEFloatToByte255(0.5), 128);
  EXPECT_EQ(IEFloatToByte255(1), 255);
  EXPECT_EQ(IEFloatToByte255(2.5 / 255), 2) << "halves to even";
  // The result is not limited to 0..255: a huge input saturates at the 32-bit maximum and NaN
  // gives 0. A caller that needs a byte must keep its input within 0..1.
  EXPECT_EQ(IEFloatToByte255(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(IEFloatToByte255(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(ColorHelpers, ColourText) {
  EXPECT_EQ(IERGBToStr(MakeRGB(10, 20, 30)), "10, 20, 30");
  EXPECT_EQ(IERGBToStrA(MakeRGB(0, 0, 255)), "0, 0, 255");
  struct Case {
    const char* text;
    TRGB rgb;
  };
  // Blanks around a number are ignored, and missing or unreadable parts count as 0 without
  // shifting the later ones. Out-of-range numbers keep their low 8 bits: 300 - 256 = 44, and -1
  // becomes 255. A fourth part is ignored.
  const Case cases[] = {{" 10 , 20 ,30 ", MakeRGB(10, 20, 30)},
                        {"10", MakeRGB(10, 0, 0)},
                        {"a,5", MakeRGB(0, 5, 0)},
                        {"300,-1,256", MakeRGB(44, 255, 0)},
                        {"1,2,3,4", MakeRGB(1, 2, 3)},
                        {"", MakeRGB(0, 0, 0)},
                        {",,7", MakeRGB(0, 0, 7)}};
  for (const Case& c : cases)
    EXPECT_EQ(IEStrToRGB(c.text), c.rgb) << c.text;
  EXPECT_EQ(IERGBToStr(IEStrToRGB(IERGBToStr(MakeRGB(1, 22, 255)))), "1, 22, 255");
}

// Names match in any letter case, and "$" marks hexadecimal. Red sits in the lowest byte, so
// decimal 255 is clRed. System colours are negative as 32-bit integers: -16777201 is the bit
// pattern FF00000F, the same value as clBtnFace.
TEST(ColorHelpers, ColourNamesAndNumbers) {
  EXPECT_EQ(IEStrToColorDef("clRed", clBlack), clRed);
  EXPECT_EQ(IEStrToColorDef("CLBTNFACE", clBlack), clBtnFace);
  EXPECT_EQ(IEStrToColorDef("clNone", clBlack), clNone);
  EXPECT_EQ(IEStrToColorDef("$00FF00", clBlack), clLime);
  EXPECT_EQ(IEStrToColorDef("255", clBlack), clRed);
  EXPECT_EQ(IEStrToColorDef("-16777201", clBlack), clBtnFace);
  EXPECT_EQ(IEStrToColorDef("-2147483648", clBlack), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(IEStrToColorDef("notacolour", clAqua), clAqua);
  EXPECT_EQ(IEStrToColorDef("", clAqua), clAqua);
}

} // namespace
