/*
 * Checks the numeric helpers and the progress reporting that goes with them: clamping, colour
 * conversion, geometry, pixel format tables, file masks, index lists and a few platform bindings.
 * Most cases pass edge values and compare exact results, so rounding and the handling of bad input
 * are part of what is fixed here. The progress tests share ProgressLog, which records what an
 * event receives, while a TProgressRec links the event to the caller's abort flag. Many helpers
 * write to output arguments, so tests often preset these to values that show whether they were
 * written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/numeric.h"
#include "core/progress.h"
#include "platform/gui/sys_colors.h"
#include "platform/rtl/object.h"

namespace {

// Comparisons with NaN are false, so results for it depend on the order of the operands inside a
// helper.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Collects the percentages an event is given, in order, and the sender of the latest call.
struct ProgressLog {
  std::vector<int32_t> calls;
  TObject* sender = nullptr;
  TIEProgressEvent Event() {
    // The closure holds a pointer to this log, so the log must outlive every record or event made
    // from it.
    return [this](TObject* s, int32_t per) {
      sender = s;
      calls.push_back(per);
    };
  }
};

// ---- Progress ----

TEST(Progress, ReportsOnlyWhenThePercentageChanges) {
  TObject owner;
  ProgressLog log;
  bool aborting = true;
  TProgressRec rec = IEInitProgressRec(&owner, log.Event(), aborting);
  EXPECT_TRUE(aborting) << "initialising must not touch the caller's flag";
  // Cleared before the loop, because a set flag would turn the answers below to false.
  aborting = false;
  // Starting at -1 makes the first 0 count as a change. With 0 here, the start of the operation
  // would go unreported.
  int32_t last = -1;
  for (int32_t per : {0, 0, 10, 10, 10, 50, 100, 100})
    EXPECT_TRUE(IEDoProgressIfChanged(rec, per, last));
  // Eight reports lead to four calls, as repeats of 0, 10 and 100 are dropped.
  EXPECT_EQ(log.calls, (std::vector<int32_t>{0, 10, 50, 100}));
  EXPECT_EQ(log.sender, &owner);
  EXPECT_EQ(last, 100);
}

TEST(Progress, AnswersFalseOnceAbortIsSet) {
  ProgressLog log;
  bool aborting = false;
  TProgressRec rec;
  rec.tot = 17;
  IEInitProgressRecP(nullptr, &aborting, rec, log.Event());
  EXPECT_EQ(rec.tot, 17) << "working fields are left alone";
  int32_t last = -1;
  EXPECT_TRUE(IEDoProgressIfChanged(rec, 5, last));
  // The record points to the caller's variable, so setting it here takes effect on the next call
  // without a new initialisation.
  aborting = true;
  EXPECT_FALSE(IEDoProgressIfChanged(rec, 6, last));
  EXPECT_FALSE(IEDoProgress(rec, 7));
  EXPECT_EQ(log.calls, (std::vector<int32_t>{5, 6, 7})) << "the event still reports while aborting";
}

TEST(Progress, DoProgressCallsWheneverAssignedAndWorksWithoutEventOrFlag) {
  ProgressLog log;
  TProgressRec rec;
  rec.OnProgress = log.Event();
  EXPECT_TRUE(IEDoProgress(rec, 3));
  EXPECT_TRUE(IEDoProgress(rec, 3));
  EXPECT_EQ(log.calls, (std::vector<int32_t>{3, 3}));
  TProgressRec empty;
  // 50 differs from 0, yet last stays 0 because it follows only what an event has received.
  int32_t last = 0;
  EXPECT_TRUE(IEDoProgressIfChanged(empty, 50, last));
  EXPECT_EQ(last, 0) << "nothing reported, nothing stored";
}

// A record without a flag borrows one for the scope and is null again after it; a record with
// the caller's flag keeps it, and that flag takes what is set below.
TEST(Progress, AbortFlagScopeLendsAFlagOnlyToARecordWithout) {
  TProgressRec bare;
  {
    // The borrowed flag starts false and belongs to the scope object, so a pointer to it must not
    // be kept past the closing brace.
    TAbortFlagScope scope(bare);
    ASSERT_NE(bare.Aborting, nullptr);
    EXPECT_FALSE(*bare.Aborting);
    *bare.Aborting = true;
    // The record has no event, so the false answer comes from the borrowed flag alone.
    EXPECT_FALSE(IEDoProgress(bare, 1));
  }
  EXPECT_EQ(bare.Aborting, nullptr);
  bool mine = false;
  TProgressRec given;
  given.Aborting = &mine;
  {
    TAbortFlagScope scope(given);
    EXPECT_EQ(given.Aborting, &mine);
    *given.Aborting = true;
  }
  EXPECT_EQ(given.Aborting, &mine);
  EXPECT_TRUE(mine);
}

TEST(Progress, EventExceptionIsSwallowedAndLastKept) {
  TProgressRec rec;
  rec.OnProgress = [](TObject*, int32_t) { throw std::runtime_error("display gone"); };
  int32_t last = 7;
  EXPECT_TRUE(IEDoProgressIfChanged(rec, 8, last));
  // With 7 kept, a later report of 8 still counts as a change and is tried again.
  EXPECT_EQ(last, 7);
}

TEST(Progress, ReportProgressLetsExceptionsPass) {
  int32_t last = -1;
  TIEProgressEvent failing = [](TObject*, int32_t) { throw std::runtime_error("x"); };
  EXPECT_THROW(ReportProgress(nullptr, 1, last, failing), std::runtime_error);
  // last is stored only after the event has returned, so a throwing event leaves it at -1.
  EXPECT_EQ(last, -1);
  ProgressLog log;
  ReportProgress(nullptr, 4, last, log.Event());
  ReportProgress(nullptr, 4, last, log.Event());
  ReportProgressAlways(nullptr, 4, log.Event());
  // The first 4 is a change and the second is dropped. The other 4 comes from
  // ReportProgressAlways, which takes no last value to compare with.
  EXPECT_EQ(log.calls, (std::vector<int32_t>{4, 4}));
  // 9 differs from the stored 4, but without an event last is not moved.
  ReportProgress(nullptr, 9, last, TIEProgressEvent()); // unassigned: nothing
  EXPECT_EQ(last, 4);
}

TEST(Progress, InitNoEventClearsEventAndResetsFlagOnlyWhenAsked) {
  ProgressLog log;
  TObject owner;
  TProgressRec rec;
  rec.OnProgress = log.Event();
  rec.Sender = &owner;
  rec.val = 42;
  bool flag = true;
  // The second argument decides whether the flag is reset. With false, a caller's pending abort
  // survives the initialisation.
  IEInitProgressRecNoEvent(&flag, false, rec);
  EXPECT_FALSE(rec.OnProgress);
  EXPECT_EQ(rec.Sender, nullptr);
  EXPECT_EQ(rec.Aborting, &flag);
  EXPECT_TRUE(flag);
  EXPECT_EQ(rec.val, 42) << "working fields are the operation's";
  IEInitProgressRecNoEventP(&flag, true, rec);
  EXPECT_FALSE(flag);
  // Asks for a reset without giving a flag, so the pointer must be tested before it is written
  // through.
  IEInitProgressRecNoEvent(nullptr, true, rec); // no flag: nothing to reset
  EXPECT_EQ(rec.Aborting, nullptr);
}

// ---- Minimum, maximum, clamping ----

TEST(Numeric, MinMaxAndClampEdges) {
  // When either operand is NaN the first one comes back: 1 for (1, NaN) and NaN for (NaN, 1).
  // Swapping the arguments or the comparison changes the result.
  EXPECT_EQ(FloatMin(1, kNaN), 1);
  EXPECT_EQ(FloatMax(1, kNaN), 1);
  EXPECT_TRUE(std::isnan(FloatMin(kNaN, 1)));
  EXPECT_TRUE(std::isnan(FloatMax(kNaN, 1)));
  EXPECT_EQ(FloatMin(2, 1), 1);
  EXPECT_EQ(FloatMax(2, 1), 2);
  EXPECT_EQ(ClampInt(5, 10, 0), 10) << "Value <= Low is checked first";
  EXPECT_EQ(ClampInt(5, 0, 10), 5);
  EXPECT_EQ(ClampInt(10, 0, 10), 10);
  EXPECT_EQ(ClampInt(11, 0, 10), 10);
  // A plain cast would wrap 70000 to 4464. Likewise 256 would become the byte 0 and -3 the byte
  // 253.
  EXPECT_EQ(ClampToWord(70000), 65535);
  EXPECT_EQ(ClampToWord(-1), 0);
  EXPECT_EQ(ClampToByte(-3), 0);
  EXPECT_EQ(ClampToByte(256), 255);
  EXPECT_EQ(ClampToByte(128), 128);
  // NaN ends at the lower bound, so no NaN leaves this function.
  EXPECT_EQ(EnsureRange(kNaN, 0, 1), 0);
  EXPECT_EQ(EnsureRange(2, 0, 1), 1);
  EXPECT_EQ(EnsureRange(-1, 0, 1), 0);
  EXPECT_EQ(IntMin(-2, 3), -2);
  EXPECT_EQ(IntMax(-2, 3), 3);
  // Read as signed, 0xFFFFFFFF would be -1 and lose against 1. The unsigned 64-bit case below
  // guards the same point.
  EXPECT_EQ(UIntMax(0xFFFFFFFFu, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Int64Min(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(Int64Max(INT64_MIN, 0), 0);
  EXPECT_EQ(UInt64Min(UINT64_MAX, 5), 5u);
}

// ---- Colour values ----

TEST(Numeric, ColourRecordsAndSwaps) {
  EXPECT_EQ(SwapRedBlue(0x2C21160Bu), 0x000B1621u) << "bytes 11,22,33,44 -> 33,22,11,0";
  // Red sits in the lowest byte of a TColor and blue in the third.
  EXPECT_EQ(MakeColor(1, 2, 3), 0x030201);
  const TRGB rgb = MakeRGB(10, 20, 30);
  EXPECT_EQ(rgb.r, 10);
  EXPECT_EQ(rgb.b, 30);
  // IERGBToValue puts blue in the lowest byte, giving 0x0A141E in the low 24 bits. The swap turns
  // that into the TColor 0x1E140A.
  EXPECT_EQ(static_cast<TColor>(SwapRedBlue(IERGBToValue(rgb))), MakeColor(10, 20, 30));
  EXPECT_EQ(IEAddToRGB(-300, MakeRGB(10, 20, 30)), MakeRGB(0, 0, 0));
  EXPECT_EQ(IEAddToRGB(100, MakeRGB(200, 100, 0)), MakeRGB(255, 200, 100));
  // Averages are rounded down: (1 + 2) / 2 gives 1 and (255 + 254) / 2 gives 254. The second sum,
  // 509, does not fit in a byte.
  EXPECT_EQ(IEAverageTwoRGB(MakeRGB(1, 255, 0), MakeRGB(2, 254, 0)), MakeRGB(1, 254, 0));
  EXPECT_TRUE(IEIsEqualRGB(MakeRGB(1, 2, 3), MakeRGB(1, 2, 3)));
  EXPECT_FALSE(IEIsEqualRGB(MakeRGB(1, 2, 3), MakeRGB(1, 2, 4)));
  // The text is in red, green, blue order, the reverse of the bytes in the number, so 255 reads as
  // full red.
  EXPECT_EQ(IEColorToHex(255), "#FF0000");
  EXPECT_EQ(IEColorToHex(MakeColor(0x0A, 0xB0, 0x0C)), "#0AB00C");
}

TEST(Numeric, SystemColoursResolveThroughTheTable) {
  EXPECT_EQ(IEResolveColor(clBtnFace), MakeColor(212, 208, 200));
  EXPECT_EQ(IEResolveColor(clWindow), clWhite);
  EXPECT_EQ(IEResolveColor(clWindowText), clBlack);
  EXPECT_EQ(IEResolveColor(clNone), clNone) << "positive values stay";
  // Bit 31 is clear, so this is no system colour and even its top byte passes through.
  EXPECT_EQ(IEResolveColor(0x40123456), 0x40123456);
  EXPECT_EQ(ColorToRGBRecord(clHighlight), MakeRGB(10, 36, 106));
  // The system colour is resolved to white before averaging, and 255 / 2 is rounded down to 127.
  EXPECT_EQ(IEAverageColor(clBlack, clWindow), MakeColor(127, 127, 127));
  EXPECT_EQ(IEGetSysColor(200), 0) << "an unknown index is black";
  EXPECT_EQ(IEGetSysColor(-1), 0);
}

TEST(Numeric, ColorWithAlphaCarriesOnlyPositiveAlphas) {
  // The top byte 0x40 becomes alpha 64. Values with bit 31 set cannot carry an alpha this way,
  // since that byte marks a system colour.
  const TRGBA a = ColorWithAlphaToRGBA(0x40000000 | MakeColor(1, 2, 3));
  EXPECT_EQ(a, MakeRGBA(1, 2, 3, 64));
  const TRGBA sys = ColorWithAlphaToRGBA(clBtnFace);
  EXPECT_EQ(sys, MakeRGBA(212, 208, 200, 0)) << "bit 31 means a system colour";
  EXPECT_EQ(ColorValueToRGBA(MakeColor(9, 8, 7), 5), MakeRGBA(9, 8, 7, 5));
  EXPECT_EQ(ColorToRGBARecord(clWindow, 200), MakeRGBA(255, 255, 255, 200));
}

TEST(Numeric, RandomColoursStayInTheirRanges) {
  // Random output can only be checked by its range, so many draws are taken.
  for (int i = 0; i < 500; ++i) {
    const TColor dark = IERandomColor(false);
    EXPECT_LE(GetRValue(dark), 254);
    EXPECT_LE(GetGValue(dark), 254);
    EXPECT_LE(GetBValue(dark), 254);
    // An empty top byte keeps the result a plain colour that cannot be taken for a system colour.
    EXPECT_EQ(dark & 0xFF000000, 0);
    const TColor light = IERandomColor(true);
    for (uint8_t c : {GetRValue(light), GetGValue(light), GetBValue(light)}) {
      EXPECT_GE(c, 105);
      EXPECT_LE(c, 254);
    }
  }
}

// ---- HSL, HSV, YUV ----

TEST(Numeric, HSLEdgeCases) {
  double h, s, l;
  IERGBToHSL(MakeRGB(128, 128, 128), h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(l, 0.50196, 1e-5);
  IERGBToHSL(MakeRGB(255, 0, 0), h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 0.5);
  IERGBToHSL(MakeRGB(0, 0, 255), h, s, l);
  // Hue is a fraction of a turn, so blue at 240 degrees is 2/3.
  EXPECT_NEAR(h, 2.0 / 3, 1e-12);
  // Red is the largest channel and blue exceeds green, so the raw hue is -128 / 255 / 6, about
  // -0.084. Adding one turn gives about 0.916.
  IERGBToHSL(MakeRGB(255, 0, 128), h, s, l);
  EXPECT_GT(h, 0.8) << "negative hues are lifted by one turn";
  EXPECT_EQ(IEHSLToRGB(0, 1, 0.5), MakeRGB(255, 0, 0));
  // Only the fractional turn counts: 1.25 and -0.75 both mean 0.25.
  EXPECT_EQ(IEHSLToRGB(1.25, 1, 0.5), IEHSLToRGB(0.25, 1, 0.5));
  EXPECT_EQ(IEHSLToRGB(-0.75, 1, 0.5), IEHSLToRGB(0.25, 1, 0.5));
  EXPECT_EQ(IEHSLToRGB(0.5, 2, -1), MakeRGB(0, 0, 0)) << "S and L are clamped";
  EXPECT_EQ(IEHSLToRGB(0.3, 0, 1), MakeRGB(255, 255, 255));
  EXPECT_EQ(IEHSLToColor(0, 1, 0.5), clRed);
  IEColorToHSL(clBlue, h, s, l);
  EXPECT_NEAR(h, 2.0 / 3, 1e-12);
}

TEST(Numeric, HSLRoundTripsEveryTestColour) {
  // The steps 17, 51 and 85 all divide 255, so each channel includes 0 and 255. That makes 16 * 6
  // * 4 = 384 colours, compared exactly, so rounding on the way back must restore every byte.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        double h, s, l;
        const TRGB c = MakeRGB(uint8_t(r), uint8_t(g), uint8_t(b));
        IERGBToHSL(c, h, s, l);
        EXPECT_EQ(IEHSLToRGB(h, s, l), c) << r << "," << g << "," << b;
      }
}

TEST(Numeric, HSVEdgeCases) {
  struct Case {
    int32_t h, s, v;
    TRGB rgb;
  };
  // Hue is in degrees, while S and V run from 0 to 99 and not to 100. With S at 0 the result is
  // grey: V 50 gives 50 * 255 / 99 = 128.8, rounded to 129.
  const Case toRGB[] = {
      {0, 99, 99, MakeRGB(255, 0, 0)},      {-30, 99, 99, IEHSVToRGB(330, 99, 99)},
      {120, 0, 50, MakeRGB(129, 129, 129)}, {120, 99, 99, MakeRGB(0, 255, 0)},
      {240, 99, 99, MakeRGB(0, 0, 255)},    {360, 99, 99, MakeRGB(255, 0, 0)},
      {60, 200, 200, MakeRGB(255, 255, 0)}, // S and V clamped to 99
  };
  for (const Case& c : toRGB)
    EXPECT_EQ(IEHSVToRGB(c.h, c.s, c.v), c.rgb) << c.h << "," << c.s << "," << c.v;
  // Hues far outside a turn still land in the table.
  EXPECT_EQ(IEHSVToRGB(-400, 99, 99), IEHSVToRGB(320, 99, 99));
  // 1000 is two full turns and 280 degrees, so taking off a single turn would not be enough.
  EXPECT_EQ(IEHSVToRGB(1000, 99, 99), IEHSVToRGB(280, 99, 99));

  int32_t h, s, v;
  IERGBToHSV(MakeRGB(0, 0, 0), h, s, v);
  // Black has neither hue nor saturation, and the conversion must give 0 for both without dividing
  // by a zero maximum.
  EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{0, 0, 0}));
  IERGBToHSV(MakeRGB(255, 0, 0), h, s, v);
  EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{0, 99, 99}));
  IERGBToHSV(MakeRGB(255, 0, 255), h, s, v);
  // For magenta the raw hue is -60 degrees, which is lifted by 360.
  EXPECT_EQ(h, 300);
  IEColorToHSV(clLime, h, s, v);
  EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{120, 99, 99}));
}

TEST(Numeric, HSV255PairAndMaxMin) {
  uint16_t h, s, v;
  IERGBToHSV255(255, 128, 0, h, s, v);
  EXPECT_EQ(v, 255);
  EXPECT_EQ(s, 255);
  EXPECT_EQ(h, 30); // (128 - 0) * 60 div 255
  // Preset to small values that differ from the expected results, so an output that was not
  // written shows up.
  uint8_t r = 1, g = 2, b = 3;
  IEHSV255ToRGB(h, s, v, r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 0);
  // The hue was cut from 30.1 to 30, so green may come back one step off.
  EXPECT_NEAR(g, 128, 1);
  IEHSV255ToRGB(0, 0, 77, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{77, 77, 77}));
  IEHSV255ToRGB(360, 255, 255, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 0, 0})) << "360 counts as 0";
  // The outputs still hold the red of the call before, so they are preset again to show that 361
  // writes nothing.
  r = 1, g = 2, b = 3;
  IEHSV255ToRGB(361, 255, 255, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3})) << "hues above 360 leave the outputs";

  struct Case {
    int32_t a, b, c, mx, mn;
  };
  // The largest value stands in each of the three places, and so does the smallest. Equal values
  // and a negative one are covered too.
  const Case cases[] = {{1, 2, 3, 3, 1}, {3, 2, 1, 3, 1}, {2, 3, 1, 3, 1},
                        {2, 1, 3, 3, 1}, {5, 5, 5, 5, 5}, {-1, 4, 0, 4, -1}};
  for (const Case& c : cases) {
    int32_t mx = 0, mn = 0;
    IEMaxMin3(c.a, c.b, c.c, mx, mn);
    EXPECT_EQ(mx, c.mx);
    EXPECT_EQ(mn, c.mn);
  }
  // The two outputs of the byte version differ in type, which is why they are declared separately
  // here.
  uint16_t bmx = 0;
  int32_t bmn = 0;
  IEMaxMin3Bytes(200, 7, 9, bmx, bmn);
  EXPECT_EQ(bmx, 200);
  EXPECT_EQ(bmn, 7);
}

TEST(Numeric, VideoYUV) {
  // Video levels put black at Y 16 and white at Y 235, and 128 in both colour parts means no
  // colour.
  EXPECT_EQ(IEYUVToRGB(16, 128, 128), MakeRGB(0, 0, 0));
  EXPECT_EQ(IEYUVToRGB(235, 128, 128), MakeRGB(255, 255, 255)) << "254.9 rounds to 255";
  // Colour parts far below 128 push red and blue under 0, where they are clamped, and raise green
  // to 135.
  EXPECT_EQ(IEYUVToRGB(0, 0, 0), MakeRGB(0, 135, 0));
  EXPECT_EQ(IEYUVToRGB(100000, -100000, 100000), MakeRGB(255, 255, 0)) << "wild input clamps";
}

// ---- Geometry and pixel formats ----

TEST(Numeric, BezierPoints) {
  TPoint one[1];
  // The points lie at t = 1/n to n/n, so the start is never output. A single point is therefore
  // the end of the curve.
  IEBezierPoints({0, 0}, {10, 50}, {90, 50}, {100, 0}, one, 1);
  EXPECT_EQ(one[0], (TPoint{100, 0}));
  TPoint pts[4];
  // Evenly spaced control points on a line make each coordinate 30 * t, so t = 0.25, 0.5 and 1
  // give 7.5, 15 and 30.
  IEBezierPoints({0, 0}, {10, 10}, {20, 20}, {30, 30}, pts, 4);
  EXPECT_EQ(pts[0], (TPoint{8, 8})); // 7.5 rounds to even
  EXPECT_EQ(pts[1], (TPoint{15, 15}));
  EXPECT_EQ(pts[3], (TPoint{30, 30}));
  TPoint untouched[1] = {{7, 7}};
  IEBezierPoints({0, 0}, {1, 1}, {2, 2}, {3, 3}, untouched, 0);
  EXPECT_EQ(untouched[0], (TPoint{7, 7}));
}

TEST(Numeric, RectanglesAndOrdering) {
  int32_t x1 = 5, y1 = 1, x2 = 2, y2 = 9;
  IEOrderCoordinates(x1, y1, x2, y2);
  // Each axis is ordered by itself: x1 and x2 are swapped here, while y1 and y2 stay.
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{2, 1, 5, 9}));
  EXPECT_EQ(IEMakeRect(1, 2, 3, 4), (TRect{1, 2, 3, 4}));
  EXPECT_TRUE(IEIsNullRect({}));
  // Null means that all four values are zero. This rectangle has no width and still does not
  // count.
  EXPECT_FALSE(IEIsNullRect({0, 0, 0, 1}));
}

TEST(Numeric, BitsPerSampleTables) {
  struct PF {
    TIEPixelFormat pf;
    int32_t bps, spp;
  };
  // Several formats share the pair 8 and 3, ieNull among them, so the format cannot be told from
  // the result.
  const PF formats[] = {{ieNull, 8, 3},  {ie1g, 1, 1},     {ie8p, 8, 1},   {ie8g, 8, 1},
                        {ie16g, 16, 1},  {ie24RGB, 8, 3},  {ie32f, 32, 1}, {ieCMYK, 8, 3},
                        {ie48RGB, 8, 3}, {ieCIELab, 8, 3}, {ie32RGB, 8, 4}};
  for (const PF& c : formats) {
    int32_t bps = 0, spp = 0;
    IEPixelFormatToBPSSPP(c.pf, bps, spp);
    EXPECT_EQ(bps, c.bps) << c.pf;
    EXPECT_EQ(spp, c.spp) << c.pf;
  }
  struct BC {
    int32_t bits;
    bool alpha;
    int32_t bps, spp;
  };
  // Alpha matters only at 32 bits, where it makes 4 samples instead of 3. It changes nothing at 4
  // or 24 bits, and a count of 0 gets 8 and 3.
  const BC counts[] = {{1, false, 1, 1},  {4, true, 4, 1},   {8, false, 8, 1},
                       {15, false, 5, 3}, {16, false, 8, 3}, {24, true, 8, 3},
                       {32, true, 8, 4},  {32, false, 8, 3}, {0, false, 8, 3}};
  for (const BC& c : counts) {
    int32_t bps = 0, spp = 0;
    IEBitCountToBPSSPP(c.bits, c.alpha, bps, spp);
    EXPECT_EQ(bps, c.bps) << c.bits;
    EXPECT_EQ(spp, c.spp) << c.bits;
  }
}

// ---- Text helpers ----

TEST(Numeric, BytesToAnsiString) {
  std::string s = "old";
  const char data[] = {'a', '\0', 'b'};
  IEBytesToAnsiString(s, data, 3);
  // The length is passed because a string made from the bare literal would end at the zero byte.
  EXPECT_EQ(s, std::string("a\0b", 3));
  // A negative length empties the string and must not be turned into a huge unsigned size.
  IEBytesToAnsiString(s, data, -1);
  EXPECT_EQ(s, "");
}

TEST(Numeric, FileMasks) {
  struct Parse {
    const char* mask;
    const char* pattern;
    uint8_t form;
  };
  // Form 2 matches the end of a name, 1 the start, 3 the whole name and 0 any place in it.
  // Patterns come back in upper case, which makes matching ignore case.
  const Parse parses[] = {{"*.jpg", ".JPG", 2}, {"abc*", "ABC", 1}, {"\"abc\"", "ABC", 3},
                          {"*abc*", "ABC", 0},  {"abc", "ABC", 0},  {"*", "", 9},
                          {"", "", 9}};
  for (const Parse& p : parses) {
    std::string pattern = "x";
    // None of these masks sets form 9, so finding it afterwards means the form was left alone, as
    // for "*" and an empty mask.
    uint8_t form = 9;
    IEParseFileMask(p.mask, pattern, form);
    EXPECT_EQ(pattern, p.pattern) << p.mask;
    EXPECT_EQ(form, p.form) << p.mask;
  }
  struct Match {
    const char* name;
    const char* mask;
    bool result;
  };
  // "abab" must be compared at its end, since a search for the first "ab" would stop at position
  // 0. "ab" against "*abc" has a name shorter than the pattern.
  const Match matches[] = {{"photo.JPG", "*.jpg", true}, {"abab", "*ab", true},    {"ab", "*abc", false},
                           {"anything", "*", true},      {"ABC", "\"abc\"", true}, {"abcd", "\"abc\"", false},
                           {"xabcx", "*abc*", true},     {"abcx", "abc*", true},   {"xabc", "abc*", false}};
  for (const Match& m : matches)
    EXPECT_EQ(IEMatchFileMaskText(m.name, m.mask), m.result) << m.name << " " << m.mask;
  EXPECT_TRUE(IEMatchFileMask("x", "ZZZ", 7)) << "unknown forms match";
}

TEST(Numeric, IndexRangeLists) {
  struct Case {
    int32_t index;
    const char* list;
    bool result;
  };
  // A range includes both ends, and "10+" has no upper limit. The reversed "7-5" and ranges
  // lacking an end match nothing. A part that cannot be read is skipped and the rest still counts:
  // in "x+,1-3" the index 2 is found.
  const Case cases[] = {{6, "#1,3,5-7", true}, {4, "1,3,5-7", false}, {12, "10+", true}, {9, "10+", false},
                        {6, "7-5", false},     {3, "1, 3", true},     {10, "10", true},  {1, "", false},
                        {5, "-5", false},      {5, "5-", false},      {7, "a-9", false}, {2, "x+,1-3", true},
                        {-1, "-1", true}};
  for (const Case& c : cases)
    EXPECT_EQ(IEIndexInRangeList(c.index, c.list), c.result) << c.index << " in " << c.list;
}

TEST(Numeric, FolderFileTypes) {
  bool any = false, videos = false;
  std::string ext = "old";
  // The three outputs carry over from call to call, so each call must write all of them. The masks
  // are reduced to bare extensions joined by commas.
  IEPrepareFolderFileTypes(iefCustom, "*.jpg;*.png", any, ext, videos);
  EXPECT_EQ(ext, "jpg,png");
  EXPECT_TRUE(any);
  EXPECT_TRUE(videos);
  IEPrepareFolderFileTypes(iefAllImages, "*.jpg", any, ext, videos);
  EXPECT_FALSE(any);
  EXPECT_FALSE(videos);
  // The mask applies only to iefCustom, so "*.jpg" is ignored here and the earlier list is
  // cleared.
  EXPECT_EQ(ext, "");
  IEPrepareFolderFileTypes(iefCustom, "*", any, ext, videos);
  // "*" names no extension, so the list stays empty instead of holding a star.
  EXPECT_EQ(ext, "");
  IEPrepareFolderFileTypes(iefAllFiles, "", any, ext, videos);
  EXPECT_TRUE(any);
  EXPECT_TRUE(videos);
  IEPrepareFolderFileTypes(iefAllImagesAndVideos, "", any, ext, videos);
  EXPECT_FALSE(any);
  EXPECT_TRUE(videos);
}

// ---- Bindings ----

TEST(Numeric, WindowsOnlyBindingsAreOffSilently) {
  // No touch device here: no gestures either (tests/gui adds one).
  IELoadTouchGestureAPI();
  EXPECT_FALSE(IETouchGesturesAvailable());
  // Unloading must also work when loading has found nothing.
  IEUnloadTouchGestureAPI();
  // Both gradient calls report failure by returning false and do not throw, so a caller has to
  // check the result.
  EXPECT_FALSE(IELoadGradientFill());
  EXPECT_FALSE(IEGradientFillRect({0, 0, 10, 10}, nullptr, clRed, clBlue, true));
  EXPECT_TRUE(IEIsWindowsVistaOrLater()) << "an unknown system counts as the newest";
}

TEST(Numeric, CosineRamp) {
  // The table has to be built before it is read.
  IEBuildCosineTable();
  const auto& t = IECosineTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[128], 64);
  EXPECT_EQ(t[255], 128);
  // Starts at 1 because each entry is compared with the one before it. Equal neighbours are
  // allowed, a step down is not.
  for (int i = 1; i < 256; ++i)
    EXPECT_LE(t[i - 1], t[i]);
}

} // namespace
