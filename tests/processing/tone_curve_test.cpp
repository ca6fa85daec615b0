// Tone curves: points, the spline tables against scipy, the curve text and files, ApplyCurve.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/image_samples.h"
#include "../support/raised_message.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "bitmap/bitmap.h"
#include "platform/gui/control_alerts.h"
#include "processing/tone_curve.h"

namespace {

using pixtest::RaisedMessage;

// Exercises TIEColorCurve through point editing, its 256-entry tables, its text form, curve files
// and its use on bitmaps. A Python script started by RunCurveRef computes spline values and writes
// curve files, so results are held against something other than the class itself. Most cases set a
// curve from text, act on it and compare the text written back. That text has four groups split by
// bars, for the combined, red, green and blue curves, each a comma list of x,y pairs; kIdentity is
// what an untouched object writes.
const std::string kIdentity = "0,0,255,255|0,0,255,255|0,0,255,255|0,0,255,255";

// The first argument picks the script's job, "spline" or "acv". A failed run is recorded but does
// not stop the caller, which goes on with whatever output there is: gtest's ASSERT macros cannot
// be used in a function that returns a value.
pixtest::TToolResult RunCurveRef(const std::vector<std::string>& Args) {
  std::vector<std::string> cmd = {pixtest::ReferencePython(),
                                  std::string(PIXMORA_TESTS_DIR) + "/processing/reference/curve_ref.py"};
  cmd.insert(cmd.end(), Args.begin(), Args.end());
  const pixtest::TToolResult r = pixtest::RunTool(cmd);
  EXPECT_TRUE(r.Ok()) << r.Describe();
  return r;
}

// The alerts the control gives, through the alerts hook (restored at the end).
struct TAlerts {
  int beeps = 0;
  std::vector<std::string> boxes;
  TIEControlAlertHook before;
  TAlerts() {
    // The hook keeps a pointer to this object, so the object must stay where it was built until
    // the destructor puts the earlier hook back.
    before = IESetControlAlertHook([this](TIEControlAlert a, const std::string& Text) {
      if (a == iecaBeep) ++beeps;
      if (a == iecaErrorBox) boxes.push_back(Text);
    });
  }
  // Runs also when an ASSERT leaves the test early, so later tests do not call into a dead object.
  ~TAlerts() { IESetControlAlertHook(before); }
};

TEST(ToneCurve, PointsTextAndSpecifiedState) {
  TIEColorCurve curve;
  EXPECT_EQ(curve.WriteCurveToStr(), kIdentity);
  EXPECT_FALSE(curve.CurveSpecified());
  for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(curve.Lut(ieccBlue)[v], v);

  // A text with one group sets the combined curve only; the other three keep their points.
  curve.ReadCurveFromStr("0,0,128,200,255,255");
  EXPECT_TRUE(curve.CurveSpecified());
  EXPECT_EQ(curve.GetCurvePointCount(ieccRGB), 3);
  EXPECT_EQ(curve.WriteCurveToStr(), "0,0,128,200,255,255|0,0,255,255|0,0,255,255|0,0,255,255");

  // Adding at an existing x replaces its output.
  curve.SetChannel(ieccRed);
  int changes = 0;
  curve.OnChange = [&](TObject*) { ++changes; };
  // The result is the point's index in x order: 128 falls between the ends 0 and 255, so both
  // calls give 1.
  EXPECT_EQ(curve.AddCurvePoint(TPoint{128, 60}), 1);
  EXPECT_EQ(curve.AddCurvePoint(TPoint{128, 90}), 1);
  EXPECT_EQ(curve.GetCurvePointCount(ieccRed), 3);
  EXPECT_EQ(curve.GetCurvePoint(ieccRed, 1), (TPoint{128, 90}));
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(curve.CurveChanged());

  // The ends stay; the 33rd point is refused with a beep.
  TAlerts alerts;
  curve.SetErrorAction(ieeaBeep);
  curve.DeleteCurvePoint(0);
  curve.DeleteCurvePoint(2);
  EXPECT_EQ(curve.GetCurvePointCount(ieccRed), 3);
  EXPECT_EQ(alerts.beeps, 2);
  // Starts from the 3 points at 0, 128 and 255 and adds 29 more, at x = 1, 8, 15 up to 197. None
  // of these hits 128, so each step adds a point and the loop ends at exactly 32.
  for (int32_t x = 1; curve.GetCurvePointCount(ieccRed) < 32; x += 7) ASSERT_GE(curve.AddCurvePoint(TPoint{x, x}), 0);
  EXPECT_EQ(curve.AddCurvePoint(TPoint{250, 3}), -1);
  EXPECT_EQ(alerts.beeps, 3);
  curve.DeleteCurvePoint(1);
  EXPECT_EQ(curve.GetCurvePointCount(ieccRed), 31);
  // Verbose errors go to a message box; silent ones nowhere.
  curve.SetErrorAction(ieeaVerbose);
  curve.DeleteCurvePoint(0);
  curve.SetErrorAction(ieeaSilent);
  curve.DeleteCurvePoint(0);
  EXPECT_EQ(alerts.boxes, std::vector<std::string>{"You cannot delete the first and last points."});
  EXPECT_EQ(alerts.beeps, 3);

  curve.ResetAllCurves();
  EXPECT_EQ(curve.WriteCurveToStr(), kIdentity);
}

TEST(ToneCurve, TablesFollowTheNaturalSplineAndStayInRange) {
  // The third group covers only x 10 to 240, which leaves table entries outside its points. The
  // fourth has points one step apart with outputs 255, 0, 255, so its spline swings far beyond
  // 0..255 and the limiting is put to work.
  const std::vector<std::string> groups = {
      "0,0,128,200,255,255", "0,255,255,0", "10,30,60,250,70,5,200,128,240,250",
      "0,0,100,255,101,0,102,255,255,0", "5,20,64,64,192,192,250,240"};
  // One run handles all groups and prints 256 numbers for each, so they must be read back in the
  // order of groups.
  std::istringstream ref(RunCurveRef([&] {
                           std::vector<std::string> a = {"spline"};
                           a.insert(a.end(), groups.begin(), groups.end());
                           return a;
                         }())
                             .Out);
  for (const std::string& g : groups) {
    TIEColorCurve curve;
    curve.ReadCurveFromStr(g);
    const auto& lut = curve.Lut(ieccRGB);
    const TPoint first = curve.GetCurvePoint(ieccRGB, 0);
    int32_t lastValue = -1;
    for (int32_t v = 0; v < 256; ++v) {
      int32_t want = 0;
      ref >> want;
      // A negative reference marks an entry outside the curve's points. Before the first point the
      // table repeats that point's output, 30 for the third group; after the last it repeats the
      // final entry compared with the spline.
      if (want >= 0) {
        EXPECT_NEAR(lut[v], want, 1) << g << " at " << v;
        lastValue = lut[v];
      } else if (v < first.X) {
        EXPECT_EQ(lut[v], first.Y) << g << " at " << v;
      } else {
        EXPECT_EQ(lut[v], lastValue) << g << " at " << v;
      }
    }
  }
}

TEST(ToneCurve, MalformedTextIsRefusedAndUnsortedPointsAreSorted) {
  TIEColorCurve curve;
  std::string tooMany;
  // The x values run from 0 to 224 and are all in range, so only the count of 33 is wrong.
  for (int32_t i = 0; i < 33; ++i) tooMany += (i ? "," : "") + std::to_string(i * 7) + ",5";
  // In order: a group of one point, five groups, 33 points, two points that share one x, and an
  // empty group.
  for (const std::string& bad : {std::string("0,0|0,0,255,255"), std::string("0,0,1,1|2,2,3,3|4,4,5,5|6,6,7,7|8,8,9,9"),
                                 tooMany, std::string("7,0,7,255"), std::string("0,0,255,255||0,0,255,255")}) {
    EXPECT_EQ(RaisedMessage([&] { curve.ReadCurveFromStr(bad); }), "Unsupported curve format") << bad;
    // A refused text must change nothing, even when it opens with well-formed groups as the
    // five-group one does.
    EXPECT_EQ(curve.WriteCurveToStr(), kIdentity) << bad;
  }
  // Unsorted and repeated inputs would divide by zero in the spline.
  curve.ReadCurveFromStr("255,255,128,10,0,0,128,100");
  // Of the two points at x 128 the later one in the text wins, so the output is 100 and not 10.
  EXPECT_EQ(curve.WriteCurveToStr(), "0,0,128,100,255,255|0,0,255,255|0,0,255,255|0,0,255,255");
  EXPECT_EQ(curve.Lut(ieccRGB)[128], 100);
}

TEST(ToneCurve, ApplyCurveInvertsOnlyTheRedChannel) {
  TIEColorCurve curve;
  curve.ReadCurveFromStr("0,0,255,255|0,255,255,0");
  // The largest samples are 240, 200 and 52, so no cast wraps and the formulas can be repeated
  // below as they are.
  auto image = pixtest::RgbBitmap(17, 5, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 15), uint8_t(y * 50), uint8_t(x * 3 + y)};
  });
  curve.ApplyCurve(image.get());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 17; ++x) {
      const TRGB p = image->GetPixels_ie24RGB(x, y);
      EXPECT_EQ(p.b, x * 15);
      EXPECT_EQ(p.g, y * 50);
      EXPECT_EQ(p.r, 255 - (x * 3 + y));
    }
  // Other formats are left alone; an empty bitmap takes the source first.
  TIEBitmap grey(4, 4, ie8g);
  grey.Fill(10.0);
  curve.ApplyCurve(&grey);
  EXPECT_EQ(static_cast<uint8_t*>(grey.GetScanLine(0))[0], 10);
  // The source is the image after inversion: red at (3, 2) is now 255 - 11 = 244, and a second
  // pass brings it back to 11.
  curve.AssignSource(image.get());
  TIEBitmap empty;
  curve.ApplyCurve(&empty);
  const uint8_t r = image->GetPixels_ie24RGB(3, 2).r;
  EXPECT_EQ(empty.GetPixels_ie24RGB(3, 2).r, curve.Lut(ieccRGB)[curve.Lut(ieccRed)[r]]);
  EXPECT_NE(empty.GetPixels_ie24RGB(3, 2).r, r);
  // Blue is 15 only in column 1, which has 5 pixels; each green level fills one row of 17.
  EXPECT_EQ(curve.Histogram(3, 15), 5);
  EXPECT_EQ(curve.HistogramMax(2), 17);
}

TEST(ToneCurve, CurveFilesFromAnIndependentWriterAndRoundTrips) {
  pixtest::TTempDir dir;
  const std::vector<std::string> groups = {"0,0,64,90,255,255", "0,20,255,235", "0,0,128,100,200,220",
                                           "0,255,255,0"};
  const std::string file = dir.File("curves.acv");
  RunCurveRef({"acv", file, "4", groups[0], groups[1], groups[2], groups[3]});
  TIEColorCurve curve;
  curve.LoadCurveFromFile(file);
  EXPECT_EQ(curve.WriteCurveToStr(), groups[0] + "|" + groups[1] + "|" + groups[2] + "|" + groups[3]);
  // Past the last point of a file's curve the table is white, and stays so when a text sets
  // another channel.
  EXPECT_EQ(curve.Lut(ieccGreen)[230], 255);
  curve.ReadCurveFromStr("0,0,255,255");
  EXPECT_EQ(curve.Lut(ieccGreen)[230], 255);
  // The text above replaced the combined curve, so the file is loaded again before its bytes are
  // compared with a saved copy.
  curve.LoadCurveFromFile(file);

  curve.SaveCurveToFile(dir.File("ours.acv"));
  EXPECT_EQ(pixtest::ReadFileBytes(dir.File("ours.acv")), pixtest::ReadFileBytes(file));
  // Any four curves of up to 32 points fit the writer.
  std::string full;
  for (int32_t i = 0; i < 32; ++i) full += (i ? "," : "") + std::to_string(i * 8) + "," + std::to_string(255 - i * 8);
  curve.ReadCurveFromStr(full + "|" + full + "|" + full + "|" + full);
  curve.SaveCurveToFile(dir.File("full.acv"));
  TIEColorCurve back;
  back.LoadCurveFromFile(dir.File("full.acv"));
  EXPECT_EQ(back.WriteCurveToStr(), curve.WriteCurveToStr());

  RunCurveRef({"acv", dir.File("v5.acv"), "5", groups[0], groups[1], groups[2], groups[3]});
  const std::vector<uint8_t> good = pixtest::ReadFileBytes(file);
  std::vector<uint8_t> manyPoints = good;
  // Byte 5 is the low byte of the first curve's point count; 33 is one over the limit.
  manyPoints[5] = 33;
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"v5", pixtest::ReadFileBytes(dir.File("v5.acv"))},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"too-many-points", manyPoints},
      {"empty", {}},
  };
  for (const auto& b : bad) {
    pixtest::WriteFileBytes(dir.File(b.name), b.bytes);
    EXPECT_EQ(RaisedMessage([&] { back.LoadCurveFromFile(dir.File(b.name)); }), "Unsupported file format") << b.name;
    // back still holds the 32-point curves, so a load that fails partway, as with the truncated
    // file, must not leave some channels replaced.
    EXPECT_EQ(back.WriteCurveToStr(), curve.WriteCurveToStr()) << b.name;
  }
}

} // namespace
