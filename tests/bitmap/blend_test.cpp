// The 44 blend modes: a table of edge values for every mode, the row forms against the
// single-pixel form over every pair of channel values, and the settings-dependent stereo grey.
#include "bitmap/blend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/color_helpers.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"

namespace {

// Colours are written red, green, blue here (the TRGB byte order is b, g, r).
struct TBlendCase {
  // Cast to int in the coverage test. The table also holds the values 44, 255 and -1, for which
  // the destination must come back unchanged.
  TIERenderOperation op;
  // Image row handed to the blend. Only ielStereoEven and ielStereoOdd depend on it, by its
  // parity, and a negative row counts too: -1 is odd.
  int32_t row;
  // The blend overwrites dst, so want is the destination after the call. The pixel form and the
  // row form are both held to it.
  TRGB src, dst, want;
  const char* why;
};

TRGB C(uint8_t r, uint8_t g, uint8_t b) {
  return MakeRGB(r, g, b);
}

// std::to_string promotes the uint8_t channels to int, so a failure prints numbers, not raw
// characters.
std::string Show(TRGB c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Built once, on the first call, and shared by the two table tests. A mode may have several
// entries, and their order does not matter. A new mode needs at least one entry here, or the
// coverage test fails.
const std::vector<TBlendCase>& Cases() {
  static const std::vector<TBlendCase> cases = {
      {ielNormal, 0, C(1, 2, 3), C(9, 9, 9), C(1, 2, 3), "source replaces"},
      {ielAdd, 0, C(200, 10, 0), C(100, 20, 255), C(255, 30, 255), "clamped at 255"},
      {ielSub, 0, C(250, 250, 0), C(10, 255, 0), C(240, 5, 0), "absolute difference, 10 - 250 = 240"},
      {ielDiv, 0, C(0, 2, 255), C(200, 201, 254), C(200, 100, 0), "source 0 divides by 1"},
      {ielMul, 0, C(255, 128, 0), C(255, 128, 77), C(254, 64, 0), "255 * 255 = 254"},
      {ielOR, 0, C(0x0F, 0x00, 0x81), C(0xF0, 0x00, 0x18), C(0xFF, 0x00, 0x99), "bitwise or"},
      {ielAND, 0, C(0x3C, 0xFF, 0x81), C(0x0F, 0x00, 0x18), C(0x0C, 0x00, 0x00), "bitwise and"},
      {ielXOR, 0, C(0xFF, 0x0F, 0x81), C(0x0F, 0x0F, 0x18), C(0xF0, 0x00, 0x99), "bitwise xor"},
      {ielMAX, 0, C(10, 200, 50), C(100, 100, 100), C(100, 200, 100), "larger channel"},
      {ielMIN, 0, C(10, 200, 50), C(100, 100, 100), C(10, 100, 50), "smaller channel"},
      {ielAverage, 0, C(255, 0, 1), C(0, 0, 2), C(127, 0, 1), "255 and 0 average to 127"},
      {ielScreen, 0, C(128, 0, 255), C(128, 77, 3), C(191, 77, 255), "128 with 128 gives 191"},
      {ielNegation, 0, C(100, 200, 0), C(100, 200, 0), C(200, 110, 0), "255 - |255 - s - d|"},
      {ielExclusion, 0, C(255, 255, 128), C(255, 0, 128), C(2, 255, 128), "255 with 255 gives 2"},
      {ielOverlay, 0, C(200, 100, 0), C(100, 200, 0), C(156, 189, 0), "branch on the destination"},
      {ielHardLight, 0, C(100, 200, 0), C(200, 100, 0), C(156, 189, 0), "branch on the source"},
      {ielSoftLight, 0, C(0, 128, 255), C(128, 128, 128), C(64, 128, 180), "each channel its own source"},
      {ielXFader, 0, C(255, 128, 0), C(255, 64, 0), C(254, 64, 0), "cross fade"},
      {ielColorEdge, 0, C(255, 128, 200), C(7, 100, 100), C(255, 201, 255), "source 255 gives 255"},
      {ielColorBurn, 0, C(0, 128, 200), C(7, 100, 200), C(0, 0, 185), "source 0 gives 0"},
      {ielInverseColorDodge, 0, C(9, 100, 0), C(255, 128, 0), C(255, 201, 0), "destination 255 gives 255"},
      {ielInverseColorBurn, 0, C(9, 200, 255), C(0, 200, 10), C(0, 185, 255), "destination 0 gives 0"},
      {ielSoftDodge, 0, C(100, 200, 255), C(100, 100, 0), C(82, 185, 255), "both branches and s = 255"},
      {ielSoftBurn, 0, C(100, 100, 0), C(100, 200, 255), C(82, 185, 255), "both branches and d = 255"},
      {ielReflect, 0, C(255, 128, 0), C(9, 100, 200), C(255, 78, 156), "d^2 / (255 - s)"},
      {ielGlow, 0, C(9, 100, 200), C(255, 128, 0), C(255, 78, 156), "s^2 / (255 - d)"},
      {ielFreeze, 0, C(0, 128, 255), C(9, 200, 0), C(0, 232, 0), "source 0 gives 0"},
      {ielEat, 0, C(9, 200, 0), C(0, 128, 255), C(0, 232, 0), "destination 0 gives 0"},
      {ielSubtractive, 0, C(200, 100, 255), C(100, 100, 255), C(44, 0, 254), "d + s - 256, clamped"},
      {ielInterpolation, 0, C(128, 255, 0), C(128, 255, 0), C(128, 255, 0), "T[128] = 64, 128 + 128 clamped"},
      {ielStamp, 0, C(200, 10, 255), C(100, 10, 255), C(244, 0, 255), "d + 2s - 256, clamped both ways"},
      {ielRed, 0, C(1, 2, 3), C(4, 5, 6), C(1, 5, 6), "only red"},
      {ielGreen, 0, C(1, 2, 3), C(4, 5, 6), C(4, 2, 6), "only green"},
      {ielBlue, 0, C(1, 2, 3), C(4, 5, 6), C(4, 5, 3), "only blue"},
      {ielHue, 0, C(255, 0, 0), C(0, 128, 0), C(128, 0, 0), "red hue, green's saturation and lightness"},
      {ielSaturation, 0, C(50, 50, 50), C(0, 128, 0), C(64, 64, 64), "grey source removes saturation"},
      {ielColor, 0, C(255, 0, 0), C(128, 128, 128), C(255, 1, 1), "red hue and saturation at grey lightness"},
      {ielLuminosity, 0, C(128, 128, 128), C(0, 128, 0), C(1, 255, 1), "green at the source's lightness"},
      {ielStereoBW, 0, C(255, 255, 255), C(0, 0, 0), C(0, 255, 255), "white over black"},
      {ielStereoBW, 0, C(100, 100, 100), C(255, 0, 0), C(53, 100, 100), "red's grey is 255 * 21 div 100"},
      {ielStereoColor, 0, C(1, 2, 3), C(9, 9, 9), C(1, 2, 3), "as ielNormal"},
      {ielStereoColorDubois, 0, C(0, 0, 0), C(255, 255, 255), C(255, 0, 0), "destination is the red view"},
      {ielStereoColorDubois, 0, C(255, 255, 255), C(0, 0, 0), C(0, 255, 255), "source is the cyan view"},
      {ielStereoColorDubois, 0, C(40, 50, 60), C(10, 20, 30), C(14, 49, 64), "rounded weighted sums"},
      {ielStereoEven, 0, C(1, 2, 3), C(9, 9, 9), C(1, 2, 3), "even row copies"},
      {ielStereoEven, 1, C(1, 2, 3), C(9, 9, 9), C(9, 9, 9), "odd row keeps"},
      {ielStereoOdd, 0, C(1, 2, 3), C(9, 9, 9), C(9, 9, 9), "even row keeps"},
      {ielStereoOdd, -1, C(1, 2, 3), C(9, 9, 9), C(1, 2, 3), "row -1 is odd"},
      {ielLuminosity2, 0, C(0, 0, 0), C(255, 0, 0), C(178, 0, 0), "source Y 0 with red's Cb, Cr"},
      {TIERenderOperation(44), 0, C(1, 2, 3), C(9, 8, 7), C(9, 8, 7), "44 is no operation"},
      {TIERenderOperation(255), 0, C(1, 2, 3), C(9, 8, 7), C(9, 8, 7), "nor is 255"},
      {TIERenderOperation(-1), 0, C(1, 2, 3), C(9, 8, 7), C(9, 8, 7), "nor a negative value"},
  };
  return cases;
}

TEST(BlendTest, EdgeTableCoversEveryMode) {
  // A set merges the repeated entries of one mode, such as the two for ielStereoBW. The
  // out-of-range values also land here but do no harm, because the loop below looks up only 0 to
  // IERenderOperationCount - 1. That loop relies on the modes being numbered from 0 without gaps.
  std::set<int> seen;
  for (const TBlendCase& c : Cases())
    seen.insert(c.op);
  for (int op = 0; op < IERenderOperationCount; ++op)
    EXPECT_TRUE(seen.count(op)) << "no case for mode " << op;
}

TEST(BlendTest, EdgeTable) {
  for (const TBlendCase& c : Cases()) {
    // Blends work on a copy, since the destination is overwritten. The table is static and must
    // keep its values for the row form below and for other tests.
    TRGB d = c.dst;
    IEBlendRGB(&c.src, &d, c.op, c.row);
    EXPECT_EQ(d, c.want) << "mode " << int(c.op) << " (" << c.why << "): " << Show(d) << " instead of "
                         << Show(c.want);
    // Starts again from the case's destination, not from d, which already holds a blended result.
    // A row of one pixel must give exactly what the pixel form gives, with the same row number.
    TRGB rowDst = c.dst;
    IEBlendRGBRow(&c.src, &rowDst, 1, c.op, c.row);
    EXPECT_EQ(rowDst, c.want) << "row form, mode " << int(c.op) << " (" << c.why << ")";
  }
}

TEST(BlendTest, SameResultWhenSourceAndDestinationAreOnePixel) {
  // The single-pixel form reads both pixels before writing.
  for (int op = 0; op < IERenderOperationCount; ++op) {
    // p is blended onto itself, while q starts with the same value but has its source at another
    // address. If a channel were written before the inputs were read, modes that mix channels,
    // such as the grey and hue ones, would compute later channels from the new value and p would
    // differ from q.
    TRGB p = C(200, 100, 30), q = p, other = p;
    IEBlendRGB(&p, &p, TIERenderOperation(op), 0);
    IEBlendRGB(&other, &q, TIERenderOperation(op), 0);
    EXPECT_EQ(p, q) << "mode " << op;
  }
}

// Every pair of channel values appears in each channel, with different pairs in the three
// channels so that channel mix-ups show.
void PairRows(std::vector<TRGB>& src, std::vector<TRGB>& dst) {
  // 65536 is 256 x 256, one pixel for each source and destination value pair in the red channel.
  src.resize(65536);
  dst.resize(65536);
  for (int k = 0; k < 65536; ++k) {
    // The high byte of k is the source value and the low byte the destination value. For k =
    // 0x1234, s is 18 and d is 52: red blends 18 over 52, green has them swapped, 52 over 18, and
    // blue gets (18 * 7 + 52) & 255 = 178 over (52 * 13 + 18 + 5) & 255 = 187.
    const int s = k >> 8, d = k & 255;
    src[size_t(k)] = C(uint8_t(s), uint8_t(d), uint8_t((s * 7 + d) & 255));
    dst[size_t(k)] = C(uint8_t(d), uint8_t(s), uint8_t((d * 13 + s + 5) & 255));
  }
}

TEST(BlendTest, RowFormsEqualThePixelFormForEveryPair) {
  std::vector<TRGB> src, dst;
  PairRows(src, dst);
  const int32_t n = int32_t(src.size());
  for (int op = 0; op < IERenderOperationCount; ++op) {
    // One even and one odd row, so that the stereo row modes are seen both copying and keeping.
    for (int32_t row : {0, 7}) {
      const auto mode = TIERenderOperation(op);
      // Only the stereo row modes look at the row.
      if (row != 0 && mode != ielStereoEven && mode != ielStereoOdd) continue;
      // The pixel form reads the destination from the same place it writes, so the expected row
      // has to start as a copy of dst.
      std::vector<TRGB> want = dst;
      for (int32_t i = 0; i < n; ++i)
        IEBlendRGB(&src[size_t(i)], &want[size_t(i)], mode, row);

      std::vector<TRGB> inPlace = dst;
      IEBlendRGBRow(src.data(), inPlace.data(), n, mode, row);
      // The filler shows pixels that were never written. This matters most for a mode that keeps
      // the destination, such as ielStereoEven on row 7: with a separate output it still has to
      // copy dst across.
      std::vector<TRGB> separate(size_t(n), C(1, 2, 3));
      IEBlendRGBRowTo(src.data(), dst.data(), separate.data(), n, mode, row);
      // Here the output is the source buffer itself, so source pixels must be read before results
      // are stored over them. A copy is used because src serves the later modes.
      std::vector<TRGB> intoSource = src;
      IEBlendRGBRowTo(intoSource.data(), dst.data(), intoSource.data(), n, mode, row);
      // An odd length leaves a tail past any vector width.
      std::vector<TRGB> tail = dst;
      // Starts at pixel 3 and covers 1001 pixels, so it ends before pixel 3 + 1001 = 1004.
      IEBlendRGBRow(src.data() + 3, tail.data() + 3, 1001, mode, row);

      for (int32_t i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        ASSERT_EQ(inPlace[k], want[k]) << "in place, mode " << op << " row " << row << " pixel " << i;
        ASSERT_EQ(separate[k], want[k]) << "separate output, mode " << op << " pixel " << i;
        ASSERT_EQ(intoSource[k], want[k]) << "output over source, mode " << op << " pixel " << i;
        // Pixels 0 to 2 and those from 1004 on must still equal dst, which catches a row form that
        // writes before its start or past its count.
        const bool inTail = i >= 3 && i < 1004;
        ASSERT_EQ(tail[k], inTail ? want[k] : dst[k]) << "part of a row, mode " << op << " pixel " << i;
      }
      // The sources are only read.
      std::vector<TRGB> src2, dst2;
      // PairRows gives the same values on each call, so fresh rows serve as the untouched
      // originals to compare with.
      PairRows(src2, dst2);
      ASSERT_EQ(src, src2);
      ASSERT_EQ(dst, dst2);
    }
  }
}

// The whole-pixel colour modes as the colour helpers define them.
TRGB ColourModeReference(TIERenderOperation op, TRGB s, TRGB d) {
  // Lightness comes from the source and both colour differences from the destination. Black over
  // pure red therefore keeps red's Cb and Cr at Y 0, which the edge table expects as (178, 0, 0).
  if (op == ielLuminosity2) {
    int32_t sy, scb, scr, dy, dcb, dcr;
    IERGBToYCbCr(s, sy, scb, scr);
    IERGBToYCbCr(d, dy, dcb, dcr);
    TRGB o{};
    IEYCbCrToRGB(o, sy, dcb, dcr);
    return o;
  }
  if (op == ielStereoColorDubois) {
    // Rounds first, then clamps, and only then narrows to a byte. The weights can push a sum
    // outside 0..255: white over black gives about -34, 279 and 266, which clamp to 0, 255 and
    // 255. Without the clamp 279 would wrap to 23.
    auto px = [](double v) { return uint8_t(ClampToByte(int32_t(IERound(v)))); };
    // For (40, 50, 60) over (10, 20, 30) the red sum is about 13.63, which rounds to the 14 in the
    // edge table.
    return MakeRGB(px(0.4561 * d.r + 0.500484 * d.g + 0.176381 * d.b - 0.0434706 * s.r - 0.0879388 * s.g -
                      0.00155529 * s.b),
                   px(-0.0400822 * d.r - 0.0378246 * d.g - 0.0157589 * d.b + 0.378476 * s.r + 0.73364 * s.g -
                      0.0184503 * s.b),
                   px(-0.0152161 * d.r - 0.0205971 * d.g - 0.00546856 * d.b - 0.0721527 * s.r -
                      0.112961 * s.g + 1.2264 * s.b));
  }
  // The remaining modes differ only in which of hue, saturation and lightness they take from the
  // source; the others stay the destination's.
  double sh, ss, sl, dh, ds, dl;
  IERGBToHSL(s, sh, ss, sl);
  IERGBToHSL(d, dh, ds, dl);
  switch (op) {
  case ielHue:
    return IEHSLToRGB(sh, ds, dl);
  // A grey source has saturation 0, so (50, 50, 50) over (0, 128, 0) leaves only the destination's
  // lightness: (64, 64, 64).
  case ielSaturation:
    return IEHSLToRGB(dh, ss, dl);
  case ielColor:
    return IEHSLToRGB(sh, ss, dl);
  // Stands for ielLuminosity. Another mode passed in without its own branch would also be compared
  // against this result.
  default:
    return IEHSLToRGB(dh, ds, sl);
  }
}

TEST(BlendTest, ColourModesFollowTheColourHelpers) {
  std::vector<TRGB> src, dst;
  PairRows(src, dst);
  // Plus pseudo-random pairs, so that all three channels vary freely.
  uint32_t seed = 7;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of such a
    // generator repeat after short periods. From seed 7 the first value is 61.
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  for (int i = 0; i < 200000; ++i) {
    // C++ leaves the order of the three calls open, so which channel gets which draw may vary
    // between compilers. The test does not depend on it, as the reference is computed from the
    // same stored pixels.
    src.push_back(C(next(), next(), next()));
    dst.push_back(C(next(), next(), next()));
  }
  for (TIERenderOperation op :
       {ielHue, ielSaturation, ielColor, ielLuminosity, ielStereoColorDubois, ielLuminosity2}) {
    std::vector<TRGB> out = dst;
    // Only the row form runs here; the pixel form is tied to it by the pair test above.
    IEBlendRGBRow(src.data(), out.data(), int32_t(out.size()), op, 0);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], ColourModeReference(op, src[i], dst[i]))
          << "mode " << int(op) << ": " << Show(src[i]) << " over " << Show(dst[i]);
  }
}

TEST(BlendTest, EmptyRowsTouchNothing) {
  TRGB s = C(1, 2, 3), d = C(4, 5, 6), o = C(7, 8, 9);
  IEBlendRGBRow(&s, &d, 0, ielNormal, 0);
  // A negative count is treated like 0. Had either of these two calls run, d would have changed:
  // ielNormal gives (1, 2, 3) and ielAdd on the original d gives (5, 7, 9).
  IEBlendRGBRow(&s, &d, -5, ielAdd, 0);
  IEBlendRGBRowTo(&s, &d, &o, 0, ielScreen, 0);
  EXPECT_EQ(d, C(4, 5, 6));
  EXPECT_EQ(o, C(7, 8, 9));
}

TEST(BlendTest, StereoGreyUsesTheSettingsWeights) {
  TIEGlobalSettings* s = IEGlobalSettings();
  // The settings are global to the process, so the weights are saved here and put back at the end.
  // The edge table's ielStereoBW cases depend on them, for example red's weight of 21. The checks
  // in between use EXPECT, which lets a failing test still reach the restore.
  const int32_t r = s->RedToGrayCoef(), g = s->GreenToGrayCoef(), b = s->BlueToGrayCoef();
  s->SetRedToGrayCoef(0);
  s->SetGreenToGrayCoef(0);
  s->SetBlueToGrayCoef(100);
  // With weights 0, 0, 100 grey is just the blue channel: 90 for the destination, which goes to
  // red, and 40 for the source, which goes to green and blue. The 255s would show if another
  // weight were still in use.
  TRGB src = C(255, 255, 40), dst = C(255, 255, 90);
  IEBlendRGB(&src, &dst, ielStereoBW, 0);
  EXPECT_EQ(dst, C(90, 40, 40));
  // Weights summing past 100 wrap to the low 8 bits instead of clamping: 300 * 2 = 600 -> 88.
  s->SetBlueToGrayCoef(300);
  // The row form must pick up the weight changed just before the call, so weights cannot be kept
  // from an earlier blend. The black destination gives grey 0 for red.
  TRGB src2 = C(0, 0, 200), dst2 = C(0, 0, 0);
  IEBlendRGBRow(&src2, &dst2, 1, ielStereoBW, 0);
  EXPECT_EQ(dst2, C(0, 88, 88));
  s->SetRedToGrayCoef(r);
  s->SetGreenToGrayCoef(g);
  s->SetBlueToGrayCoef(b);
}

} // namespace
