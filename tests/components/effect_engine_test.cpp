// The effect engine: each effect kind and each other effect applied through a description equals
// the operation called directly; the engine's own arithmetic, maps, errors and helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/effect_engine.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "library/services_testing.h"
#include "proc_color_fixture.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "processing/median_wallis.h"
#include "processing/process_random.h"
#include "processing/tone_curve.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/missing_service.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"
#include "components/vevozad_io.h"

namespace {

using pixtest::PixelBytes;

class EffectEngine : public pixtest::TGuiSuite<"effect_engine_test", TProcColorFixture> {
protected:
  // Size, format, pixels and alpha of a bitmap, for comparing two results.
  static std::string Shape(TIEBitmap& b) {
    // The shape is built as text so that a mismatch prints both sizes and formats at once, in the
    // form "40x30 format" and the format's number.
    std::ostringstream s;
    s << b.Width() << "x" << b.Height() << " format " << int(b.PixelFormat());
    return s.str();
  }
  // The ASSERT lines leave only this helper, so after a mismatch the caller's loop still goes on
  // to its next case. Shape is compared first because pixel bytes of bitmaps of different size or
  // format say nothing useful. Pixel buffers are compared inside EXPECT_TRUE, which keeps their
  // contents out of the failure message.
  static void ExpectSame(TIEBitmap& a, TIEBitmap& b, const std::string& what) {
    ASSERT_EQ(Shape(a), Shape(b)) << what;
    EXPECT_TRUE(PixelBytes(a) == PixelBytes(b)) << what;
    // Both bitmaps must agree on having alpha before either channel is dereferenced; the test of a
    // alone then suffices for b.
    ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel()) << what;
    if (a.HasAlphaChannel()) {
      EXPECT_TRUE(PixelBytes(*a.AlphaChannel()) == PixelBytes(*b.AlphaChannel())) << what;
    }
  }
  // The engine on one copy of a sample, the direct calls on another.
  struct TCase {
    std::string name;
    std::function<void(TIEImageEffect&)> set;
    std::function<void(TVevozAdProc&)> direct;
    // True sends the case through ApplyEffectDispatch with its preview argument set; false takes
    // ApplyEffectToBitmap, which needs no processor from the caller.
    bool preview = false;
  };
  // Each case gets two fresh samples from equal Noise calls, so no case sees the pixels of an
  // earlier one. The cases whose direct function is empty rely on the two samples being identical
  // from the start.
  void ExpectEqualToDirect(const std::vector<TCase>& Cases) {
    for (const auto& c : Cases) {
      auto viaEngine = Noise(40, 30), direct = Noise(40, 30);
      TIEImageEffect e;
      // The defaults go in before the case's own fields, so a case names only what it changes.
      // Arguments on the direct side that its setter does not mention, such as the lens factor
      // 1.7, are those defaults.
      e.SetDefaultParams();
      c.set(e);
      // The generator is seeded with the same number before the engine run and again before the
      // direct run. Without the second seeding, an operation that draws random numbers would go on
      // from where the engine left off and the two pictures would differ.
      IERandomize(7);
      TProgressRec pr;
      if (c.preview) {
        auto proc = TVevozAdProc::CreateFromBitmap(viaEngine.get());
        // No transform and no work view are given here, so a preview case in the tables must be of
        // a kind that can do without them; the frequency filter has tests of its own.
        TIEFtImage* ft = nullptr;
        int32_t pos = 0;
        EXPECT_TRUE(ApplyEffectDispatch(viaEngine.get(), proc.get(), &e, true, nullptr, ft, pos, nullptr,
                                        nullptr, 0, 0, 0, false, TRect{}, pr))
            << c.name;
      } else {
        EXPECT_TRUE(ApplyEffectToBitmap(viaEngine.get(), &e, pr)) << c.name;
      }
      IERandomize(7);
      // The processor is a temporary that lives to the end of this statement, which covers the
      // whole direct call. It is gone before the bitmaps are compared.
      c.direct(*TVevozAdProc::CreateFromBitmap(direct.get()));
      ExpectSame(*viaEngine, *direct, c.name);
    }
  }
};

// An effect of kind Op with its fields set by F.
std::function<void(TIEImageEffect&)> Kind(TPreviewEffect Op, std::function<void(TIEImageEffect&)> F = {}) {
  // Op and F are captured by value because the returned function is stored in a table and called
  // long after Kind has returned. F may be empty, which leaves an effect of that kind with default
  // fields. The kind is set first, so F sees it.
  return [Op, F](TIEImageEffect& e) {
    e.Operation = Op;
    if (F) F(e);
  };
}

// Smoothing of B by Method at Strength, as the effects dialog applies it.
bool Smooth(TIEBitmap& B, int32_t Method, int32_t Strength) {
  // The bitmap is changed in place and the engine's own success flag is passed on. Since the
  // fields not named here keep their defaults, Method and Strength are the only inputs that vary
  // between calls.
  TIEImageEffect e;
  e.SetDefaultParams();
  e.Operation = peSmoothing;
  e.Smooth_Method = Method;
  e.Smooth_Strength = Strength;
  TProgressRec pr;
  return ApplyEffectToBitmap(&B, &e, pr);
}

// Each entry pairs a setter with the direct calls that must give the same pixels, listed in the
// order they are applied. A change of a default parameter or of the order of operations in the
// engine shows up as a failed case carrying the entry's name.
TEST_F(EffectEngine, EachKindEqualsItsOperations) {
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  // The curve text is made by writing a real curve with one added point, 100 to 180, so the case
  // does not depend on how the text format is spelled.
  const std::string curveText = [] {
    TIEColorCurve c;
    c.AddCurvePoint(TPoint{100, 180});
    return c.WriteCurveToStr();
  }();
  ExpectEqualToDirect({
      {"contrast and brightness 0 still run", Kind(peContrast),
       [](TVevozAdProc& p) {
         p.Contrast(0);
         p.IntensityRGBAll(0, 0, 0);
       }},
      {"contrast",
       Kind(peContrast, [](TIEImageEffect& e) { e.Contrast_Contrast = 30, e.Contrast_Brightness = -12; }),
       [](TVevozAdProc& p) {
         // The single brightness value goes to the three channels alike: -12 becomes (-12, -12,
         // -12), applied after the contrast.
         p.Contrast(30);
         p.IntensityRGBAll(-12, -12, -12);
       }},
      {"hsv", Kind(peHSV, [](TIEImageEffect& e) { e.HSV_H = 40, e.HSV_S = -20, e.HSV_V = 10; }),
       [](TVevozAdProc& p) { p.HSVvar(40, -20, 10); }},
      {"hsl", Kind(peHSL, [](TIEImageEffect& e) { e.HSL_H = -30, e.HSL_S = 25, e.HSL_L = -5; }),
       [](TVevozAdProc& p) { p.HSLvar(-30, 25, -5); }},
      {"rgb", Kind(peRGB, [](TIEImageEffect& e) { e.RGB_R = 10, e.RGB_G = -40, e.RGB_B = 70; }),
       [](TVevozAdProc& p) { p.IntensityRGBAll(10, -40, 70); }},
      {"user filter",
       Kind(peUserFilt,
            [](TIEImageEffect& e) {
              e.UserFilter_Values = {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1};
            }),
       [](TVevozAdProc& p) {
         p.ApplyFilter(TGraphFilter{{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1});
       }},
      {"equalize",
       Kind(peEqualize,
            [](TIEImageEffect& e) {
              // The three channel values differ on purpose: with 20, 30, 40 and 200, 210, 220 a
              // swap of two channels changes the result, which equal values would hide.
              e.Equalization_ThresholdDown = {20, 30, 40}, e.Equalization_EqUp = {200, 210, 220};
              e.Equalization_AutoEqualize = true;
            }),
       [=](TVevozAdProc& p) {
         // Threshold, equalization and automatic equalization each work on the output of the step
         // before, so the direct side must keep this order. The white and black arguments are the
         // limits the setter leaves at their defaults.
         p.Threshold(TRGB{20, 30, 40}, white, black, white);
         p.HistEqualize(black, TRGB{200, 210, 220});
         p.HistAutoEqualize();
       }},
      {"bump map",
       Kind(peBumpMap, [](TIEImageEffect& e) { e.BumpMap_Left = 5, e.BumpMap_Top = 6, e.BumpMap_Src = 60; }),
       [](TVevozAdProc& p) {
         p.BumpMapping(5, 6, 150, 150, 60, TRGB{255, 255, 255});
       }},
      {"lens",
       Kind(peLens,
            [](TIEImageEffect& e) {
              e.Lens_Left = 20, e.Lens_Top = 15, e.Lens_Width = 30, e.Lens_Height = 20;
            }),
       [](TVevozAdProc& p) { p.Lens(20, 15, 30, 20, 1.7); }},
      {"morph closing", Kind(peMorph, [](TIEImageEffect& e) { e.Morph_Filter = 3, e.Morph_WinSize = 2; }),
       [](TVevozAdProc& p) { p.Closing(2); }},
      {"morph minimum", Kind(peMorph, [](TIEImageEffect& e) { e.Morph_Filter = 1, e.Morph_WinSize = 1; }),
       [](TVevozAdProc& p) { p.Minimum(1); }},
      {"rotation 0 without flips", Kind(peRotate), [](TVevozAdProc&) {}},
      {"flips and rotation",
       Kind(peRotate,
            [](TIEImageEffect& e) {
              e.Flip_Horz = e.Flip_Vert = true, e.Rotate_Angle = 30, e.Rotate_Antialias = ierBicubic;
            }),
       [](TVevozAdProc& p) {
         p.Flip(fdHorizontal);
         p.Flip(fdVertical);
         p.Rotate(30, ierBicubic, 0x00FFFFFF);
       }},
      {"rotation as preview is fast",
       Kind(peRotate, [](TIEImageEffect& e) { e.Rotate_Angle = 30, e.Rotate_Antialias = ierBicubic; }),
       [](TVevozAdProc& p) { p.Rotate(30, ierFast, 0x00FFFFFF); }, true},
      {"rotate and crop",
       Kind(peRotate, [](TIEImageEffect& e) { e.Rotate_Angle = -20, e.Rotate_AndCrop = true; }),
       [](TVevozAdProc& p) { p.RotateAndCrop(-20, ierFast, 1.3, iecaAngledPhoto); }},
      {"gamma on green only",
       Kind(peGamma,
            [](TIEImageEffect& e) {
              // Red and blue are switched off and green stays at its default, so the three flags
              // turn into the channel set with iecGreen alone.
              e.GammaCorrection_Value = 2.2, e.GammaCorrection_Red = e.GammaCorrection_Blue = false;
            }),
       [](TVevozAdProc& p) { p.GammaCorrect(2.2, TIEChannels{iecGreen}); }},
      {"sharpen", Kind(peSharpen, [](TIEImageEffect& e) { e.Sharpen_Sharpen = 12, e.Sharpen_Size = 3; }),
       [](TVevozAdProc& p) { p.Sharpen(12, 3); }},
      {"auto sharp",
       Kind(peSharpen, [](TIEImageEffect& e) { e.Sharpen_AutoSharp = true, e.Sharpen_Sharpen = 12; }),
       [](TVevozAdProc& p) { p.AutoSharp(12, 0.035); }},
      {"resize 50 % asks 20 x 15",
       Kind(peResize,
            [](TIEImageEffect& e) {
              // The sizes are percentages here, as the default has it: 40 * 50 / 100 = 20 columns
              // and 30 * 50 / 100 = 15 rows.
              e.Resize_Width = e.Resize_Height = 50, e.Resize_QualityFilter = rfLanczos3;
            }),
       [](TVevozAdProc& p) { p.Resample(20, 15, rfLanczos3, true); }},
      {"resize preview uses the previews filter",
       Kind(peResize,
            [](TIEImageEffect& e) {
              // With Resize_ByPercent off the values are pixels, and halves go to the even
              // neighbour: 22.5 becomes 22 and 9.5 becomes 10. The Lanczos choice is set so that
              // the case fails if a preview used it in place of the filter from the global
              // settings.
              e.Resize_ByPercent = false, e.Resize_Width = 22.5, e.Resize_Height = 9.5,
              e.Resize_MaintainAR = false;
              e.Resize_QualityFilter = rfLanczos3;
            }),
       [](TVevozAdProc& p) { p.Resample(22, 10, IEGlobalSettings()->DefaultPreviewsZoomFilter(), false); },
       true},
      {"soft shadow",
       Kind(peSoftShadow,
            [](TIEImageEffect& e) {
              e.Shadow_Radius = 4, e.Shadow_Offset = 2, e.Shadow_Position = iespTopLeft;
            }),
       [](TVevozAdProc& p) { p.AddSoftShadow(4, 2, iespTopLeft, true, 0, 100, 128); }},
      {"auto-enhance quality 5", Kind(peAutoEnhance),
       [](TVevozAdProc& p) { p.AutoVevozAdhance1(64, 20, 25, 2); }},
      {"auto-enhance quality 5 as preview", Kind(peAutoEnhance),
       [](TVevozAdProc& p) { p.AutoVevozAdhance1(32, 20, 25, 1); }, true},
      {"auto-enhance 3", Kind(peAutoEnhance, [](TIEImageEffect& e) { e.AutoEnhance_Method = 1; }),
       [](TVevozAdProc& p) { p.AutoVevozAdhance3(0.35, 80); }},
      {"gain and offset", Kind(peAutoEnhance, [](TIEImageEffect& e) { e.AutoEnhance_Method = 2; }),
       [](TVevozAdProc& p) { p.AdjustGainOffset(); }},
      {"wallis", Kind(peAutoEnhance, [](TIEImageEffect& e) { e.AutoEnhance_Method = 3; }),
       [](TVevozAdProc& p) { p.WallisFilter(2, 2, 50, 50, 50, 10, 50, false); }},
      {"auto white", Kind(peAutoEnhance, [](TIEImageEffect& e) { e.AutoEnhance_Method = 4; }),
       [](TVevozAdProc& p) { p.WhiteBalance_AutoWhite(); }},
      {"crop margins",
       Kind(peCrop,
            [](TIEImageEffect& e) {
              // A positive margin cuts and a negative one adds. On the 40 x 30 sample, 10 columns
              // go on the left and 5 are added on the right, which gives 40 - 10 + 5 = 35 columns.
              e.Crop_Left = 10, e.Crop_Top = 0, e.Crop_Right = -5, e.Crop_Bottom = 0,
              e.Crop_BackgroundColor = 0x00336699;
            }),
       [](TVevozAdProc& p) {
         // The corner coordinates are inclusive, so 10 to 39 keeps 30 columns and 0 to 29 keeps
         // all 30 rows. Cutting comes first and the added strip second.
         p.Crop(10, 0, 39, 29, 0x00336699);
         p.ImageResize(0, 0, 5, 0, 255, 0x00336699);
       }},
      {"tone curve", Kind(peColorCurve, [=](TIEImageEffect& e) { e.ColorCurve_CurvePoints = curveText; }),
       [=](TVevozAdProc& p) {
         // The direct side reads the same text back and applies the curve straight to the
         // processor's bitmap, so text reading takes part on both sides.
         TIEColorCurve c;
         c.ReadCurveFromStr(curveText);
         c.ApplyCurve(p.IEBitmap());
       }},
      {"unreadable curve text is the identity",
       Kind(peColorCurve, [](TIEImageEffect& e) { e.ColorCurve_CurvePoints = "no curve {"; }),
       [](TVevozAdProc&) {}},
      {"levels",
       Kind(peLevels,
            [](TIEImageEffect& e) {
              // Only shadow, midtone and output highlight are set; the 255 and the 0 in the direct
              // call are the defaults for the input highlight and the output shadow.
              e.Levels_Shadow = 20, e.Levels_MidTone = 100, e.Levels_OutHighlight = 230;
            }),
       [](TVevozAdProc& p) { p.AdjustLevels(20, 100, 255, 0, 230); }},
      {"smoothing 0", Kind(peSmoothing, [](TIEImageEffect& e) { e.Smooth_Strength = 2; }),
       [](TVevozAdProc& p) { p.SymmetricNearestNeighbour(2); }},
      {"smoothing 1",
       Kind(peSmoothing, [](TIEImageEffect& e) { e.Smooth_Method = 1, e.Smooth_Strength = 2; }),
       [](TVevozAdProc& p) { p.UnsharpMask(2, 1.0, 0.05); }},
      {"smoothing 2",
       Kind(peSmoothing, [](TIEImageEffect& e) { e.Smooth_Method = 2, e.Smooth_Strength = 2; }),
       [](TVevozAdProc& p) { p.Blur(2); }},
      {"pixelize", Kind(pePixelize, [](TIEImageEffect& e) { e.Pixelize_BlockSize = 10; }),
       [](TVevozAdProc& p) { p.Pixelize(10, true); }},
      {"gray", Kind(peOtherColor), [](TVevozAdProc& p) { p.ConvertToGray(); }},
      {"sepia", Kind(peOtherColor, [](TIEImageEffect& e) { e.OtherColor_Method = 1; }),
       [](TVevozAdProc& p) { p.ConvertToSepia(20); }},
      {"colorize",
       Kind(peOtherColor, [](TIEImageEffect& e) { e.OtherColor_Method = 2, e.Colorize_Hue = 120; }),
       [](TVevozAdProc& p) { p.Colorize(120, 99, 0.99); }},
      {"negative", Kind(peOtherColor, [](TIEImageEffect& e) { e.OtherColor_Method = 3; }),
       [](TVevozAdProc& p) { p.Negative(); }},
      {"gray world", Kind(peOtherColor, [](TIEImageEffect& e) { e.OtherColor_Method = 4; }),
       [](TVevozAdProc& p) { p.WhiteBalance_GrayWorld(); }},
      {"other colour 5 does nothing", Kind(peOtherColor, [](TIEImageEffect& e) { e.OtherColor_Method = 5; }),
       [](TVevozAdProc&) {}},
  });
}

// The table has one entry for each index from 0 to 32, the range that OtherEffectNames and
// ApplyOtherEffect accept. A new effect needs an entry here, since nothing in the loop notices a
// missing index.
TEST_F(EffectEngine, EachOtherEffectEqualsItsOperations) {
  struct TOther {
    // The three values land in EfValue1 to EfValue3 as plain integers; what each one means, and
    // how it is scaled, depends on the method.
    int32_t method, v1, v2, v3;
    std::function<void(TVevozAdProc&)> direct;
  };
  // A TColor keeps red in its lowest byte, so 0x000000FF is pure red. Every entry gets this
  // colour, including those whose operation takes none.
  const TColor red = 0x000000FF;
  // Stored integers stand for scaled numbers in several entries. Effect 3 multiplies by a
  // thousand, 4 to 4000; effects 9 and 12 divide by a hundred, 35 to 0.35 and 80 to 0.8; effects
  // 25 and 26 divide by ten, 15 to 1.5 and 12 to 1.2; effect 28 divides by a thousand and mirrors
  // the value, 250 to 0.25 and 0.75.
  const std::vector<TOther> others = {
      {0, 3, 0, 0, [=](TVevozAdProc& p) { p.AddInnerShadow(3, 0, 0, red); }},
      {1, 3, 2, 0, [=](TVevozAdProc& p) { p.AddSoftShadow(3, 2, 2, true, red, 100, 128); }},
      {2, 3, 2, 0, [=](TVevozAdProc& p) { p.AddSoftShadow(3, 0, 0, true, red, 100, 128); }},
      {3, 4, 0, 0, [](TVevozAdProc& p) { p.AdjustTemperature(4000); }},
      {4, 30, 0, 0, [](TVevozAdProc& p) { p.AdjustTint(30); }},
      {5, 2, 0, 0, [](TVevozAdProc& p) { p.Blur(2); }},
      {6, 0, 0, 0, [](TVevozAdProc& p) { p.ApplyFilterPreset(2); }},
      {7, 0, 0, 0, [](TVevozAdProc& p) { p.ApplyFilterPreset(3); }},
      {8, 16, 20, 25, [](TVevozAdProc& p) { p.AutoVevozAdhance1(16, 20, 25, 2); }},
      {9, 35, 80, 0, [](TVevozAdProc& p) { p.AutoVevozAdhance3(0.35, 80); }},
      {10, 8, 0, 0, [](TVevozAdProc& p) { p.AutoSharp(8, 0.035); }},
      {11, 2, 0, 0, [](TVevozAdProc& p) { p.Closing(2); }},
      {12, 200, 60, 80, [](TVevozAdProc& p) { p.Colorize(200, 60, 0.8); }},
      {13, 25, 0, 0, [](TVevozAdProc& p) { p.Contrast(25); }},
      {14, 5, 0, 0, [](TVevozAdProc& p) { p.ConvertToBWLocalThreshold(5, ietMean, 4); }},
      {15, 100, 0, 0, [](TVevozAdProc& p) { p.ConvertToBWThreshold(100); }},
      {16, 0, 0, 0, [](TVevozAdProc& p) { p.DisposeChannels("RGB"); }},
      {17, 0, 0, 0,
       [](TVevozAdProc& p) {
         // The edge picture is inverted after the detection; the negative must come second,
         // because edges are to be found in the original picture.
         p.EdgeDetect_Sobel();
         p.Negative();
       }},
      {18, 0x160, 0x1C8, 2,
       [](TVevozAdProc& p) {
         // Only the low byte of each value counts as the grey level: 0x160 gives 0x60 and 0x1C8
         // gives 0xC8. The alpha made by the first call is what the second one feathers.
         p.SetTransparentColors(TRGB{0x60, 0x60, 0x60}, TRGB{0xC8, 0xC8, 0xC8}, 0);
         p.FeatherAlphaEdges(2);
       }},
      {19, 30, 10, -10, [](TVevozAdProc& p) { p.HSVvar(30, 10, -10); }},
      {20, 2, 0, 0, [](TVevozAdProc& p) { p.Lens(20, 15, 40, 30, 2); }},
      {21, 2, 3, 0, [](TVevozAdProc& p) { p.MakeTile(2, 3); }},
      {22, 0, 0, 0,
       [](TVevozAdProc& p) {
         // The map is filled by the helper with index 0, so this entry shows only that the effect
         // uses that map; its entries are checked against the lists in the rainbow test.
         std::vector<TRGB> map;
         GetGrayToColorMap(0, map);
         p.MapGrayToColor(map);
       }},
      {23, 3, 10, 20, [](TVevozAdProc& p) { p.MedianFilter(3, 3, 10, 20, 1, 50, mfEdgeExtract); }},
      {24, 0, 0, 0, [](TVevozAdProc& p) { p.Negative(); }},
      {25, 2, 15, 12,
       [](TVevozAdProc& p) { p.PencilSketch(false, 2, 2147483647, 2, 0.5, 1.5, 1.2, 0.1, 0.5, 4.0, false); }},
      {26, 2, 15, 12,
       [](TVevozAdProc& p) { p.PencilSketch(true, 2, 2147483647, 2, 0.5, 1.5, 1.2, 0.1, 0.5, 4.0, false); }},
      {27, 10, 0, 0, [](TVevozAdProc& p) { p.Pixelize(0.1, true); }},
      {28, 250, 0, 0,
       [](TVevozAdProc& p) { p.RadialStretch(0.25, 0, 0, 0.75, 0.25, 0, 0, 0.75, 0.25, 0, 0, 0.75); }},
      {29, 0, 0, 0, [](TVevozAdProc& p) { p.Reflection(0, 200, 100); }},
      {30, 12, 3, 0, [](TVevozAdProc& p) { p.Sharpen(12, 3); }},
      {31, 10, -5, 30,
       [](TVevozAdProc& p) {
         // The start is the centre of the 40 x 30 sample, (20, 15), and the stored values are
         // offsets from it: (20 + 10, 15 - 5) = (30, 10).
         p.Warp(TPoint{20, 15}, TPoint{30, 10}, 30);
       }},
      {32, 4, 10, 3, [](TVevozAdProc& p) { p.Wave(4, 10, 3, false); }},
  };
  std::vector<TCase> cases;
  for (const auto& o : others)
    cases.push_back({"other effect " + OtherEffectNames(o.method),
                     Kind(peOtherEffects,
                          [=](TIEImageEffect& e) {
                            // The lambda holds its own copy of the entry, so the case does not
                            // depend on the loop variable once the loop has moved on.
                            e.OtherEffect_Method = o.method, e.EfValue1 = o.v1, e.EfValue2 = o.v2,
                            e.EfValue3 = o.v3;
                            e.EfColor = red;
                          }),
                     o.direct});
  ExpectEqualToDirect(cases);
}

// Smoothing methods 3 to 7 (denoising, box, Gaussian, median, bilateral) on a photograph, colour
// and grey, through a stored effect, against python3-opencv's result of the same operation on the
// same pixels (smoothing_ref.py), run whole and in bands of rows.
TEST_F(EffectEngine, SmoothingMethodsThreeToSevenMatchOpenCV) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir{"pixmora-smoothing"};
  TIEBitmap photo;
  TVevozAdIO io;
  io.SetIEBitmap(&photo);
  ASSERT_TRUE(io.LoadFromFile(std::string(PIXMORA_TESTDATA) + "/jpeg/pillow/hopper.jpg"));
  // The save function below takes three bytes per pixel for any format but ie8g, so the photograph
  // must be 24-bit before it is written.
  ASSERT_EQ(photo.PixelFormat(), ie24RGB);
  // The picture as PPM or PGM (R, G, B in the file).
  auto save = [](TIEBitmap& B, const std::string& Path) {
    // The bitmap holds B, G, R in memory while a PPM file wants R, G, B, so the bytes of a colour
    // pixel are written from offset 2 down to 0. Rows are fetched one by one through GetScanLine,
    // which leaves any padding at a row's end out of the file.
    const bool grey = B.PixelFormat() == ie8g;
    std::string d = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(B.Width()) + " " +
                    std::to_string(B.Height()) + "\n255\n";
    for (int32_t y = 0; y < B.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
      for (int32_t x = 0; x < B.Width(); ++x)
        if (grey)
          d += char(row[x]);
        else
          d += {char(row[3 * x + 2]), char(row[3 * x + 1]), char(row[3 * x])};
    }
    pixtest::WriteFileText(Path, d);
  };
  TIEBitmap grey;
  // The grey picture is made once by the bitmap's own conversion and that result is saved for the
  // reference. Both sides therefore start from the same grey samples, and a difference in
  // conversion formulas cannot enter the comparison.
  grey.Assign(&photo);
  grey.SetPixelFormat(ie8g);
  const std::string colourIn = dir.File("photo.ppm"), greyIn = dir.File("photo.pgm");
  save(photo, colourIn);
  save(grey, greyIn);
  // This local type hides the fixture's TCase inside the test. Grey picks the input file, the file
  // suffix and the expected pixel format together.
  struct TCase {
    int32_t Method, Strength;
    bool Grey;
  } cases[] = {{3, 10, false}, {3, 6, true}, {4, 3, false}, {4, 6, true}, {5, 4, false},
               {5, 7, false},  {6, 5, false}, {6, 4, true}, {7, 3, false}, {7, 1, true}};
  // One run of the reference makes every case's result (ref-<case>.ppm or .pgm).
  auto refFile = [&](size_t i) {
    return dir.File("ref-" + std::to_string(i) + (cases[i].Grey ? ".pgm" : ".ppm"));
  };
  // The command line is the interpreter and the script, followed by four arguments for each case:
  // input file, method, strength and output file. The index in the output name must match the
  // index used when the results are read back.
  std::vector<std::string> run{pixtest::ReferencePython(),
                               std::string(PIXMORA_TESTS_DIR) + "/components/smoothing_ref.py"};
  for (size_t i = 0; i < std::size(cases); ++i)
    run.insert(run.end(), {cases[i].Grey ? greyIn : colourIn, std::to_string(cases[i].Method),
                           std::to_string(cases[i].Strength), refFile(i)});
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(run)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const std::string label = "method " + std::to_string(c.Method) + " strength " + std::to_string(c.Strength) +
                              (c.Grey ? " grey" : " colour");
    SCOPED_TRACE(label);
    const pixtest::TPnmImage ref = pixtest::ReadPnmFile(refFile(i));
    ASSERT_TRUE(ref.Valid());
    // Whole, and in bands of rows on the processing workers (every image size banded).
    TIEGlobalSettings* g = GetGlobalSettings();
    // The threshold is a global setting shared by other tests, so its value is kept here and
    // written back after each run.
    const int64_t minSize = g->ImageProcThreadsMinSize();
    for (const int64_t banding : {minSize, int64_t(0)}) {
      SCOPED_TRACE(banding == 0 ? "banded" : "default");
      g->SetImageProcThreadsMinSize(banding);
      TIEBitmap b;
      b.Assign(c.Grey ? &grey : &photo);
      const bool applied = Smooth(b, c.Method, c.Strength);
      // The setting goes back before any ASSERT, because a failing ASSERT leaves the test at once
      // and would pass the banded setting on to the tests that follow.
      g->SetImageProcThreadsMinSize(minSize);
      ASSERT_TRUE(applied);
      ASSERT_EQ(b.PixelFormat(), c.Grey ? ie8g : ie24RGB);
      ASSERT_EQ(b.Width(), ref.Width);
      ASSERT_EQ(b.Height(), ref.Height);
      int32_t worst = 0, changed = 0;
      for (int32_t y = 0; y < ref.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
        const auto* before = static_cast<const uint8_t*>((c.Grey ? grey : photo).GetScanLine(y));
        for (int32_t x = 0; x < ref.Width; ++x)
          for (int32_t k = 0; k < ref.Channels; ++k) {
            // Channel k counts R, G, B in the reference but the bitmap stores B, G, R, hence 3 * x
            // + 2 - k: red of pixel 4 is at 14 and blue at 12. A grey row has one byte per pixel.
            // This i hides the case index of the outer loop.
            const int32_t i = c.Grey ? x : 3 * x + 2 - k;
            worst = std::max(worst, std::abs(row[i] - ref.At(x, y)[k]));
            changed += row[i] != before[i];
          }
      }
      // The match is exact, with no tolerance for rounding, in the default run and in the banded
      // one.
      EXPECT_EQ(worst, 0);
      // The count is of samples, not pixels. A 100 x 100 picture needs more than 1000 changed
      // samples out of 10000 in grey or 30000 in colour.
      EXPECT_GT(changed, ref.Width * ref.Height / 10); // the photograph was smoothed, not left alone
    }
  }
}

// The samples of a 16-bit or float bitmap, row after row, as doubles.
std::vector<double> DeepSamples(TIEBitmap& B) {
  // Anything other than ie48RGB counts as one sample per pixel, and anything other than ie32f is
  // read as 16-bit words, so callers may pass only ie16g, ie48RGB and ie32f. A double holds each
  // of those sample values exactly, which lets the tests compare with plain equality.
  const int32_t n = B.Width() * (B.PixelFormat() == ie48RGB ? 3 : 1);
  std::vector<double> r;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t i = 0; i < n; ++i)
      r.push_back(B.PixelFormat() == ie32f ? double(static_cast<const float*>(B.GetScanLine(y))[i])
                                           : double(static_cast<const uint16_t*>(B.GetScanLine(y))[i]));
  return r;
}

// Fills a bitmap of one of the same three formats, asking Value for each sample. Channel is the
// position in memory within the pixel and stays 0 for the one-channel formats.
void SetDeepSamples(TIEBitmap& B, const std::function<double(int32_t X, int32_t Y, int32_t Channel)>& Value) {
  const int32_t channels = B.PixelFormat() == ie48RGB ? 3 : 1;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      for (int32_t c = 0; c < channels; ++c) {
        // Word samples are clamped to 0..65535 and then lose their fraction, so Value may run past
        // the range. Floats are stored as they come, without a clamp.
        const double v = Value(x, y, c);
        if (B.PixelFormat() == ie32f)
          static_cast<float*>(B.GetScanLine(y))[x] = float(v);
        else
          static_cast<uint16_t*>(B.GetScanLine(y))[x * channels + c] = uint16_t(std::clamp(v, 0.0, 65535.0));
      }
}

// Smoothing methods 3 to 7 of a 16-bit or float photograph whose samples hold detail below a byte's
// levels, through a stored effect: the image keeps its format and its depth, and equals
// python3-opencv's result of the same operation at that depth (smoothing_ref.py), run whole and in
// bands of rows.
TEST_F(EffectEngine, SmoothingOfWordsAndFloatsKeepsTheirDepth) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir{"pixmora-deep-smoothing"};
  TIEBitmap photo;
  TVevozAdIO io;
  io.SetIEBitmap(&photo);
  ASSERT_TRUE(io.LoadFromFile(std::string(PIXMORA_TESTDATA) + "/jpeg/pillow/hopper.jpg"));
  ASSERT_EQ(photo.PixelFormat(), ie24RGB);
  // A part of the photograph with an eye and an edge, each sample a byte's level and a fixed
  // pattern below one level.
  const int32_t w = 40, h = 32, x0 = 40, y0 = 30;
  // The picture depends only on the photograph and the coordinates, so each call with the same
  // format builds the same samples. The test relies on that: it writes one copy for the reference
  // and makes another as the source of each case.
  auto make = [&](TIEPixelFormat Pf) {
    auto b = std::make_unique<TIEBitmap>(w, h, Pf);
    SetDeepSamples(*b, [&](int32_t x, int32_t y, int32_t c) {
      const TRGB p = photo.GetPixels_ie24RGB(x0 + x, y0 + y);
      const int32_t level = c == 0 ? p.r : c == 1 ? p.g : p.b;
      // The weights add up to 21 + 71 + 8 = 100, so grey stays within 0..255 and white gives
      // exactly 255.
      const int32_t grey = (p.r * 21 + p.g * 71 + p.b * 8) / 100;
      // The remainder lies in 0..200, so the pattern runs from -100 to 100 and changes from sample
      // to sample.
      const int32_t fine = ((x * 37 + y * 91 + c * 13) % 201) - 100;
      // The pattern adds at most 100 * 4e-6 = 0.0004, about a tenth of one byte's level, 1 / 255 =
      // 0.0039. Smoothing that went through bytes would lose it.
      if (Pf == ie32f) return grey / 255.0 + fine * 4e-6;
      // One byte's level is 257 in a word, since 255 * 257 = 65535, and the pattern's 100 is less
      // than half of that. At the ends the sum leaves the range, for instance 65535 + 100, and
      // SetDeepSamples clamps it.
      return double((Pf == ie16g ? grey : level) * 257 + fine);
    });
    return b;
  };
  // The file starts with three 32-bit numbers, width, height and channel count, followed by the
  // samples row after row without padding.
  auto write = [](TIEBitmap& B, const std::string& Path) {
    const std::vector<double> v = DeepSamples(B);
    std::string d;
    // Bytes go out lowest first by shifting, so the file does not depend on the byte order of the
    // machine.
    auto put = [&](uint32_t u, int bytes) {
      for (int k = 0; k < bytes; ++k) d += char((u >> (8 * k)) & 255);
    };
    put(uint32_t(B.Width()), 4);
    put(uint32_t(B.Height()), 4);
    put(B.PixelFormat() == ie48RGB ? 3u : 1u, 4);
    for (double x : v) {
      if (B.PixelFormat() == ie32f) {
        // The value came from a float, so turning the double back loses nothing. Its bit pattern
        // is copied as it is, which keeps the input exact for the reference.
        const float f = float(x);
        uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        put(u, 4);
      } else {
        put(uint32_t(x), 2);
      }
    }
    pixtest::WriteFileText(Path, d);
  };
  auto read = [](const std::string& Path, bool Floats) {
    const std::string d = pixtest::ReadFileText(Path);
    std::vector<double> r;
    const size_t size = Floats ? 4 : 2;
    // Reading starts after the 12 header bytes, and a sample cut off at the end is dropped. A
    // short or empty file thus gives too few values, which the size check before the comparison
    // turns into a failure.
    for (size_t at = 12; at + size <= d.size(); at += size) {
      uint32_t u = 0;
      // The bytes are gathered lowest first into u. For words u is the value itself; for floats it
      // is the bit pattern that the copy below turns into a number.
      for (size_t k = 0; k < size; ++k) u |= uint32_t(uint8_t(d[at + k])) << (8 * k);
      float f = 0;
      std::memcpy(&f, &u, 4);
      r.push_back(Floats ? double(f) : double(u));
    }
    return r;
  };
  struct TCase {
    TIEPixelFormat Pf;
    int32_t Method, Strength;
  } cases[] = {{ie16g, 3, 10}, {ie48RGB, 3, 8}, {ie16g, 4, 3},   {ie48RGB, 5, 5}, {ie32f, 4, 4}, {ie32f, 5, 3},
               {ie16g, 6, 5},  {ie32f, 6, 3},   {ie48RGB, 7, 3}, {ie16g, 7, 2},   {ie32f, 7, 3}};
  // One run of the reference makes every case's result.
  const TIEPixelFormat formats[] = {ie16g, ie48RGB, ie32f};
  auto file = [&](const std::string& Name, TIEPixelFormat Pf) {
    return dir.File(Name + (Pf == ie32f ? ".f32" : ".w16"));
  };
  // There is one input file per format, named by the format's number, and the cases of that format
  // share it.
  for (TIEPixelFormat pf : formats) write(*make(pf), file("in-" + std::to_string(int(pf)), pf));
  std::vector<std::string> run{pixtest::ReferencePython(),
                               std::string(PIXMORA_TESTS_DIR) + "/components/smoothing_ref.py"};
  for (size_t i = 0; i < std::size(cases); ++i)
    run.insert(run.end(), {file("in-" + std::to_string(int(cases[i].Pf)), cases[i].Pf),
                           std::to_string(cases[i].Method), std::to_string(cases[i].Strength),
                           file("ref-" + std::to_string(i), cases[i].Pf)});
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(run)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE("format " + std::to_string(int(c.Pf)) + " method " + std::to_string(c.Method) + " strength " +
                 std::to_string(c.Strength));
    const bool floats = c.Pf == ie32f;
    const std::unique_ptr<TIEBitmap> source = make(c.Pf);
    const std::vector<double> before = DeepSamples(*source);
    const std::vector<double> ref = read(file("ref-" + std::to_string(i), c.Pf), floats);
    // The sizes must agree before the loops below index ref and before with the positions of the
    // result.
    ASSERT_EQ(ref.size(), before.size());
    TIEGlobalSettings* g = GetGlobalSettings();
    const int64_t minSize = g->ImageProcThreadsMinSize();
    for (const int64_t banding : {minSize, int64_t(0)}) {
      SCOPED_TRACE(banding == 0 ? "banded" : "default");
      g->SetImageProcThreadsMinSize(banding);
      TIEBitmap b;
      b.Assign(source.get());
      const bool applied = Smooth(b, c.Method, c.Strength);
      g->SetImageProcThreadsMinSize(minSize);
      ASSERT_TRUE(applied);
      ASSERT_EQ(b.PixelFormat(), c.Pf);
      const std::vector<double> got = DeepSamples(b);
      double worst = 0;
      int32_t changed = 0;
      // The samples are compared in memory order, which write also used for the input, so no
      // channel needs to be swapped here. This i hides the case index, so ref is already the
      // result of the right case.
      for (size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(got[i] - ref[i]));
        changed += got[i] != before[i];
      }
      // Words must match to the last unit. Floats may differ by 1e-6, a quarter of the 4e-6 by
      // which the pattern's steps are scaled, so lost fine detail would still show.
      EXPECT_LE(worst, floats ? 1e-6 : 0.0);
      EXPECT_GT(changed, int32_t(got.size() / 10)); // smoothed, not left alone
    }
  }
}

// Where OpenCV does not run at the image's depth (medians of windows above 5 of words and floats,
// denoising of floats) the smoothing runs on a copy it takes and is merged back: an isolated pixel
// comes within one byte's level of the even area around it, which keeps its value to the last
// level, and denoised floats keep levels between a byte's.
TEST_F(EffectEngine, SmoothingMergedBackKeepsTheLevelsItDoesNotChange) {
  struct TCase {
    TIEPixelFormat Pf;
    // None of the even values falls on a byte's level, so a plain trip through bytes would change
    // them. For example 1000 lies between 3 * 257 = 771 and 4 * 257 = 1028 and would come back as
    // 1028.
    double Even;
  } medians[] = {{ie16g, 1000}, {ie48RGB, 30001}, {ie32f, 0.4321}};
  for (const TCase& c : medians) {
    SCOPED_TRACE("median of format " + std::to_string(int(c.Pf)));
    TIEBitmap b(20, 14, c.Pf);
    SetDeepSamples(b, [&](int32_t x, int32_t y, int32_t) {
      // Two single pixels stand out from an otherwise even area. A median drops such a value as
      // long as it is the minority in its window, so the expected result is the even value
      // everywhere.
      const bool spot = (x == 5 && y == 4) || (x == 12 && y == 9);
      return spot ? (c.Pf == ie32f ? 0.95 : 60000.0) : c.Even;
    });
    ASSERT_TRUE(Smooth(b, 6, 7));
    ASSERT_EQ(b.PixelFormat(), c.Pf);
    // 0.4321 has no exact float, so the expected value takes the same rounding as the stored
    // sample; otherwise the equality check on the even pixels could not hold. One byte's level is
    // 257 for words and 1 / 255 for floats.
    const double even = c.Pf == ie32f ? double(float(c.Even)) : c.Even, byteLevel = c.Pf == ie32f ? 1 / 255.0 : 257;
    const std::vector<double> got = DeepSamples(b);
    const int32_t channels = c.Pf == ie48RGB ? 3 : 1;
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < 20 * channels; ++x) {
        // x runs over samples, so x / channels is the pixel: in the 48-bit case samples 15, 16 and
        // 17 belong to pixel 5.
        const double v = got[size_t(y * 20 * channels + x)];
        const bool spot = (x / channels == 5 && y == 4) || (x / channels == 12 && y == 9);
        if (spot)
          ASSERT_LE(std::abs(v - even), byteLevel) << x << "," << y;
        else
          ASSERT_EQ(v, even) << x << "," << y;
      }
  }

  TIEBitmap f(24, 20, ie32f);
  // The remainder 0..8 less 4, times 0.0005, spreads the samples by at most 0.002 around 0.43.
  // That is 109.14 to 110.16 on a byte's scale, noise about as wide as a single level.
  SetDeepSamples(f, [](int32_t x, int32_t y, int32_t) { return 0.43 + (((x * 7 + y * 13) % 9) - 4) * 0.0005; });
  const std::vector<double> noisy = DeepSamples(f);
  ASSERT_TRUE(Smooth(f, 3, 10));
  ASSERT_EQ(f.PixelFormat(), ie32f);
  const std::vector<double> denoised = DeepSamples(f);
  // The measure is the mean distance from the known centre 0.43, so it falls both when noise
  // shrinks and when no shift of the level is brought in.
  auto spread = [](const std::vector<double>& V) {
    double sum = 0;
    for (double v : V) sum += std::abs(v - 0.43);
    return sum / double(V.size());
  };
  EXPECT_LT(spread(denoised), spread(noisy) / 2);
  int32_t between = 0;
  // A sample counts when it is more than 0.01 of a level away from a whole byte value. The centre
  // itself qualifies: 0.43 * 255 = 109.65. A result rounded to bytes would give a count of about
  // zero.
  for (double v : denoised) between += std::abs(v * 255 - std::round(v * 255)) > 0.01;
  EXPECT_GT(between, int32_t(denoised.size() / 2)) << "levels between a byte's are kept";
}

// Kinds that stand for no single operation make the engine return false and leave the pixels
// alone, whereas a bad index within the other effects raises. The bitmap is compared again at the
// end to show that the raising calls changed nothing either.
TEST_F(EffectEngine, NothingKindsAndBadIndexes) {
  auto b = Noise(20, 10);
  const auto before = PixelBytes(*b);
  TIEImageEffect e;
  TProgressRec pr;
  for (int op : {int(peAll), int(peOtherEffects) + 1}) {
    e.Operation = TPreviewEffect(op);
    EXPECT_FALSE(ApplyEffectToBitmap(b.get(), &e, pr)) << op;
  }
  EXPECT_TRUE(PixelBytes(*b) == before);

  auto p = TVevozAdProc::CreateFromBitmap(b.get());
  for (int32_t bad : {33, -1}) {
    // The EIEException handler stands first so that such an error is reported even if its type
    // derives from std::runtime_error, whose handler would otherwise take it. The indexes 33 and
    // -1 are the nearest ones outside 0..32.
    try {
      ApplyOtherEffect(b.get(), p.get(), bad, 0, 0, 0, 0, 0);
      ADD_FAILURE() << bad;
    } catch (const EIEException&) {
      ADD_FAILURE() << "not the runtime's general error: " << bad;
    } catch (const std::runtime_error& x) {
      EXPECT_STREQ(x.what(), "Invalid Operation");
    }
    EXPECT_THROW(OtherEffectNames(bad), std::runtime_error);
  }
  // The effect still holds the unknown kind from the loop above, for which a real bitmap gives
  // false. The null bitmap raises all the same, so the pointer check comes before the kind is
  // looked at.
  EXPECT_THROW(ApplyEffectToBitmap(nullptr, &e, pr), EIEException);
  EXPECT_THROW(ApplyEffectToBitmap(b.get(), nullptr, pr), EIEException);
  EXPECT_EQ(OtherEffectNames(0), "Inner Shadow");
  EXPECT_EQ(OtherEffectNames(32), "Wave");
  EXPECT_TRUE(PixelBytes(*b) == before);
}

TEST_F(EffectEngine, ResizeAndWarpArithmetic) {
  // Halves go to the even neighbour: 50.5 -> 50, 25.5 -> 26.
  auto b = Noise(101, 51);
  TIEImageEffect e;
  e.Operation = peResize;
  e.Resize_Width = e.Resize_Height = 50;
  // With the ratio not kept, width and height are each rounded by themselves, which is what the
  // two expected sizes show.
  e.Resize_MaintainAR = false;
  TProgressRec pr;
  ASSERT_TRUE(ApplyEffectToBitmap(b.get(), &e, pr));
  EXPECT_EQ(b->Width(), 50);
  EXPECT_EQ(b->Height(), 26);

  // Crop margins (10, 0, -5, 0) of a 100 x 100 image: 90 columns kept, 5 added on the right.
  auto c = Noise(100, 100);
  TIEImageEffect crop;
  crop.Operation = peCrop;
  crop.Crop_Left = 10, crop.Crop_Right = -5, crop.Crop_BackgroundColor = 0x00102030;
  // The pixel is read before the effect runs. Cutting 10 columns on the left moves it from (10, 7)
  // to (0, 7).
  const TRGB kept = At(*c, 10, 7);
  ASSERT_TRUE(ApplyEffectToBitmap(c.get(), &crop, pr));
  EXPECT_EQ(c->Width(), 95);
  EXPECT_EQ(c->Height(), 100);
  EXPECT_EQ(At(*c, 0, 7), kept);
  // Column 94 is the last of the five added ones, 90 to 94. A TColor has blue in the third byte
  // and red in the lowest, and TRGB lists blue first, so 0x00102030 reads 0x10, 0x20, 0x30.
  EXPECT_EQ(At(*c, 94, 50), (TRGB{0x10, 0x20, 0x30}));

  // Other effect 31 on 200 x 100 with V1 10, V2 -5, V3 30 pulls (100, 50) to (110, 45).
  auto w1 = Noise(200, 100), w2 = Noise(200, 100);
  TIEImageEffect warp;
  warp.Operation = peOtherEffects;
  warp.OtherEffect_Method = 31, warp.EfValue1 = 10, warp.EfValue2 = -5, warp.EfValue3 = 30;
  ASSERT_TRUE(ApplyEffectToBitmap(w1.get(), &warp, pr));
  TVevozAdProc::CreateFromBitmap(w2.get())->Warp(TPoint{100, 50}, TPoint{110, 45}, 30);
  EXPECT_TRUE(PixelBytes(*w1) == PixelBytes(*w2));
  // Two warps that both did nothing would also be equal, so the result is checked against an
  // untouched sample too.
  EXPECT_FALSE(PixelBytes(*w1) == PixelBytes(*Noise(200, 100)));

  // An even size goes up to the next odd one and an odd size stays. Zero becomes 1, so a window
  // has at least its centre.
  EXPECT_EQ(MakeOddSize(4), 5);
  EXPECT_EQ(MakeOddSize(7), 7);
  EXPECT_EQ(MakeOddSize(0), 1);
}

// The results must equal direct calls made with the limit itself. The stored temperature shows it:
// 3000000 * 1000 = 3000000000 is above 2147483647, the largest 32-bit value, and is held there.
TEST_F(EffectEngine, StoredParametersAreHeldToTheIntegerRange) {
  // Products and sums of large stored values saturate instead of wrapping.
  ExpectEqualToDirect({
      {"temperature x 1000",
       Kind(peOtherEffects, [](TIEImageEffect& e) { e.OtherEffect_Method = 3, e.EfValue1 = 3000000; }),
       [](TVevozAdProc& p) { p.AdjustTemperature(2147483647); }},
      {"warp far right",
       Kind(peOtherEffects,
            [](TIEImageEffect& e) {
              // The lowest 32-bit value is written as a subtraction because 2147483648, the number
              // the minus sign would apply to, does not fit an int.
              e.OtherEffect_Method = 31, e.EfValue1 = 2147483647, e.EfValue2 = -2147483647 - 1,
              e.EfValue3 = 5;
            }),
       [](TVevozAdProc& p) {
         // The column is 20 + 2147483647, which would wrap to a negative number, so the target is
         // expected to stay at 2147483647.
         p.Warp(TPoint{20, 15}, TPoint{2147483647, -2147483647 - 1}, 5);
       }},
      {"auto-enhance quality",
       Kind(peAutoEnhance, [](TIEImageEffect& e) { e.AutoEnhance1_Quality = 2147483647; }),
       [](TVevozAdProc& p) { p.AutoVevozAdhance1(2147483647, 20, 25, 1073741823); }},
      {"resize of a huge percentage",
       Kind(peResize,
            [](TIEImageEffect& e) {
              // These percentages give sizes far below any integer, and the image is expected to
              // come back unchanged.
              e.Resize_Width = -1e300, e.Resize_Height = -1e300, e.Resize_MaintainAR = false;
            }),
       [](TVevozAdProc&) {}},
  });
}

// The rainbow map as its lists read: "v" one entry, "vxn" n entries.
std::vector<uint8_t> Expand(const std::string& List) {
  // "87x3,86" gives 87, 87, 87, 86. An item without an x is taken whole and entered once.
  // std::stoi raises on an empty item, so a doubled comma in a list stops the test.
  std::vector<uint8_t> out;
  std::istringstream s(List);
  std::string item;
  while (std::getline(s, item, ',')) {
    const auto x = item.find('x');
    const int v = std::stoi(item.substr(0, x)),
              n = x == std::string::npos ? 1 : std::stoi(item.substr(x + 1));
    out.insert(out.end(), size_t(n), uint8_t(v));
  }
  return out;
}

TEST_F(EffectEngine, RainbowMapEqualsItsLists) {
  // The literals are joined into one string by the compiler, so each line but the last must end
  // with a comma; without it the last number of a line and the first of the next would run
  // together.
  const auto red = Expand("0,4,9,13,17,21,25,29,33,37,41,45,49,53,57,61,65,69,72,74,77,79,80,81,82,83,84,86,"
                          "87,88,86,87x3,86,85,84x3,80,"
                          "79,78,77,76,70,68,66,60,58,55,48,45,42,39,36,33,25,20,16,12,4,0x100,8,12,17,21,25,"
                          "29,42,46,51,55,59,63,67,72,"
                          "76,82,89,93,97,104,110,114,119,123,131,135,140,144,148,153,161,165,171,178,182,"
                          "187,191,195,199,203,208,212,221,"
                          "225,242,246,250,255x48");
  const auto green = Expand("0x62,4,12,16,20,24,28,33,37,42,46,51,63,67,72,77,84,89,93,97,102,106,110,114,"
                            "119,125,130,135,140,145,152,157,"
                            "161,165,174,178,182,187,191,195,199,216,220,225,229,233,237,242,246,250,255x98,"
                            "250,246,241,237,233,229,221,216,"
                            "212,199,191,187,182,178,174,170,165,161,157,153,148,144,131,127,119,114,110,106,"
                            "102,97,89,85,80,76,63,59,55,51,"
                            "45,38,34,29,24,21,17,12,0");
  const auto blue = Expand("0,3,7,10,14,18,22,26,30,34,38,42,46,50,54,68,72,77,81,86,91,95,100,102,104,109,"
                           "118,122,127,132,136,140,144,148,"
                           "152,156,160,164,168,172,176,180,184,188,202,206,210,214,218,222,227,232,236,241,"
                           "245,250,255x56,246,242,238,225,"
                           "221,216,212,208,203,199,195,191,187,182,178,174,170,163,157,152,144,139,135,131,"
                           "127,123,114,110,106,102,89,84,"
                           "80,76,72,63,59,55,46,42,38,32,25,21,16,12,8,4,0x96");
  // The loop below reads 256 entries from each list, so a wrong repeat count must stop the test
  // here.
  ASSERT_EQ(red.size(), 256u);
  ASSERT_EQ(green.size(), 256u);
  ASSERT_EQ(blue.size(), 256u);
  std::vector<TRGB> map;
  GetGrayToColorMap(0, map);
  ASSERT_EQ(map.size(), 256u);
  // TRGB is filled blue first, hence the order of the three lists.
  for (size_t i = 0; i < 256; ++i)
    EXPECT_EQ(map[i], (TRGB{blue[i], green[i], red[i]})) << i;
  EXPECT_THROW(GetGrayToColorMap(1, map), EIEException);
}

// A work view over a plain bitmap and mask, standing for the image view.
class TMaskView : public TIEEffectWorkView {
public:
  // The view starts with a 64 x 64 bitmap of its own. The processor works on that bitmap, so a
  // resize through Proc() changes the size that Select uses afterwards.
  TMaskView()
      : fBitmap(std::make_unique<TIEBitmap>(64, 64, ie24RGB)),
        fProc(TVevozAdProc::CreateFromBitmap(fBitmap.get())) {}
  TVevozAdProc* Proc() override { return fProc.get(); }
  TIEMask* SelectionMask() override { return &fMask; }
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    // The mask takes the size the bitmap has at this moment, at one bit per pixel, so a resize has
    // to come before Select. SyncRect follows the drawing so that the mask's bounds match the new
    // rectangle.
    fMask.AllocateBits(fBitmap->Width(), fBitmap->Height(), 1);
    fMask.SetRectangle(x1, y1, x2, y2, 1);
    fMask.SyncRect();
  }
  // The tests here give the zone as a rectangle, so a call that loads a selection from a stream
  // means the engine took the wrong way and fails the test.
  void LoadSelectionFromStream(TStream*) override { ADD_FAILURE(); }
  void SaveSelection() override { ++saves; }
  void RestoreSelection() override { ++restores; }
  void Fit() override { ++fits; }
  // Plain counters that the preview test reads to see how often the engine saved, restored and
  // fitted.
  int saves = 0, restores = 0, fits = 0;

private:
  // Declared before fProc, which works on this bitmap: members are built in this order and
  // destroyed in reverse, so the bitmap outlives the processor.
  std::unique_ptr<TIEBitmap> fBitmap;
  std::unique_ptr<TVevozAdProc> fProc;
  TIEMask fMask;
};

TEST_F(EffectEngine, FFTPreviewLeavesTheTransformAsItWas) {
  // The dialog's source has the transform's side already.
  auto b = Noise(128, 128);
  TIEFtImage ft;
  ft.BuildFT(b.get(), ieitGrayscale);
  TIEFtImage before;
  // A copy is taken before the preview runs and serves as the yardstick for the coefficients
  // afterwards.
  before.Assign(&ft);
  TMaskView view;
  TIEImageEffect e;
  e.Operation = peFFT;
  e.SetFFT_Left(0), e.SetFFT_Top(0), e.SetFFT_Right(20), e.SetFFT_Bottom(20);
  // The caller supplies the view in the preview, so its size and zone have to be prepared before
  // the dispatch.
  PrepareFFTWorkView(&view, &e, 128, 128);
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  TIEFtImage* ftp = &ft;
  // The start value 5 is arbitrary but not 0, so the 0 expected afterwards shows that the call
  // wrote the position.
  int32_t pos = 5;
  TProgressRec pr;
  ASSERT_TRUE(ApplyEffectDispatch(b.get(), proc.get(), &e, true, &view, ftp, pos, nullptr, nullptr, 0, 0, 0,
                                  false, TRect{}, pr));
  EXPECT_EQ(pos, 0);
  // One save and one restore belong together: the preview may change the selection while it works,
  // and the user's zone has to be back when it ends.
  EXPECT_EQ(view.saves, 1);
  EXPECT_EQ(view.restores, 1);
  EXPECT_EQ(view.fits, 1);
  ASSERT_EQ(ft.ComplexWidth(), before.ComplexWidth());
  // Real parts are compared with exact equality. A transform that was cleared and rebuilt would
  // show rounding differences, and a cleared zone would show zeros.
  for (int32_t y = 0; y < ft.ComplexHeight(); ++y)
    for (int32_t x = 0; x < ft.ComplexWidth(); ++x)
      ASSERT_EQ(*ft.GetComplexImage(x, y).real_gray, *before.GetComplexImage(x, y).real_gray)
          << x << "," << y;
  // The zone was cleared in what the preview shows: the result differs from the untouched inverse.
  auto plain = Noise(128, 128);
  // The noise cannot be the yardstick itself, because the greyscale transform and its inverse
  // already change a colour picture. The same trip without a cleared zone leaves the zone as the
  // only difference.
  TIEFtImage whole;
  whole.BuildFT(plain.get(), ieitGrayscale);
  TVevozAdProc::CreateFromBitmap(plain.get())->FTConvertFrom(&whole);
  EXPECT_FALSE(PixelBytes(*plain) == PixelBytes(*b));
}

TEST_F(EffectEngine, FFTClearsTheZoneOfTheWorkView) {
  // These pointers only count the views. The engine owns each view it asked for and may have
  // destroyed it by the time the call returns, so they must not be followed.
  std::vector<TMaskView*> made;
  // The replacement factory sits in an optional so that it can be ended by hand, right after the
  // one call that needs it. The factory captures made by reference, which therefore has to be
  // declared first.
  std::optional<TIEScopedServices> maker(std::in_place, [&](TIEServices& S) {
    S.Components.MakeEffectWorkView = [&] {
      auto v = std::make_unique<TMaskView>();
      // The raw pointer is noted before the move, since v is empty afterwards.
      made.push_back(v.get());
      return std::unique_ptr<TIEEffectWorkView>(std::move(v));
    };
  });
  auto b = Noise(64, 64), direct = Noise(64, 64);
  TIEImageEffect e;
  e.Operation = peFFT;
  e.SetFFT_Left(0), e.SetFFT_Top(0), e.SetFFT_Right(20), e.SetFFT_Bottom(20);
  TProgressRec pr;
  const bool done = ApplyEffectToBitmap(b.get(), &e, pr);
  // The services go back before the first ASSERT and before the direct result is built, so nothing
  // below runs with the replacement factory.
  maker.reset();
  ASSERT_TRUE(done);
  ASSERT_EQ(made.size(), 1u);

  // The same zone on the view's N x N image, brought to the transform's side.
  TIEFtImage ft;
  ft.BuildFT(direct.get(), ieitGrayscale);
  TMaskView zone;
  // The view's bitmap grows to 128 x 128 before the zone is selected, because the mask takes the
  // bitmap's size and the coordinates 0 to 20 are meant on that side.
  zone.Proc()->ImageResize(128, 128, iehLeft, ievTop, 255, -1);
  zone.Select(0, 0, 20, 20);
  // The zone is scaled from the 128 side to the side of the transform, which makes the mask fit
  // the coefficients that ClearZone goes through.
  auto resampled = zone.SelectionMask()->CreateResampledMask(ft.ComplexWidth(), ft.ComplexHeight());
  // Clearing has to come before the inverse transform, which writes the filtered picture into the
  // bitmap.
  ft.ClearZone(resampled.get(), 0, 0);
  TVevozAdProc::CreateFromBitmap(direct.get())->FTConvertFrom(&ft);
  ExpectSame(*b, *direct, "fft");
}

TEST_F(EffectEngine, HelpersAreFreedWhenAnOperationRaises) {
  // Under the leak checker: the processor dies with the failing call.
  auto b = Noise(10, 10);
  TIEImageEffect e;
  e.Operation = peOtherEffects;
  // 40 is outside 0..32, so the operation raises after the engine has made its processor for the
  // bitmap.
  e.OtherEffect_Method = 40;
  TProgressRec pr;
  EXPECT_THROW(ApplyEffectToBitmap(b.get(), &e, pr), std::runtime_error);
  // A library started without its views gives no work view: the frequency zone is a programming
  // error there.
  TIEScopedServices none([](TIEServices& S) { S.Components.MakeEffectWorkView = nullptr; });
  // The scope object above lasts to the end of the test, so the engine finds no factory when the
  // frequency filter asks for its work view. The macro checks that the error names that service.
  e.Operation = peFFT;
  PIXTEST_EXPECT_MISSING_SERVICE(ApplyEffectToBitmap(b.get(), &e, pr), "MakeEffectWorkView");
}

} // namespace
