// Effect descriptions: defaults, group copies, named properties, the one-line text (with the
// user-filter kernel read back) and the descriptions for people and logs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/raised_message.h"
#include "processing/image_effect.h"

namespace {

using pixtest::RaisedMessage;

// The classic ELF hash, written from its definition.
uint32_t ElfHash(const std::string& s) {
  uint32_t h = 0;
  // Going through unsigned char keeps bytes above 127 positive; as signed char they would be
  // subtracted from the hash.
  for (unsigned char c : s) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    // The line above folded the top four bits into bits 4 to 7. Clearing them here keeps h below
    // 2^28, so the next shift by 4 pushes nothing out of the 32 bits.
    h &= ~g;
  }
  return h;
}

using TSetup = std::function<void(TIEImageEffect&)>;

// Each text opens with the number of the kind and the Enabled flag, then the parameters of that
// kind: the disabled rotation starts with 10/0, and peAll has no parameters and ends after 0/1. A
// setup changes only what it names, so the other parts show the defaults. The white of the
// rotation is written by name, the unnamed crop colour as $ and eight hex digits.
TEST(ImageEffect, TextFormsOfEveryKindFollowTheirParameters) {
  const struct {
    TSetup setup;
    std::string text;
  } cases[] = {
      {[](TIEImageEffect&) {}, "1/1/0/0"},
      {[](TIEImageEffect& e) { e.Operation = peSharpen; }, "13/1/10/4/0"},
      {[](TIEImageEffect& e) { e.Operation = peAll; }, "0/1"},
      {[](TIEImageEffect& e) { e.Operation = peLens; }, "8/1/0/0/150/150/1.7/1"},
      {[](TIEImageEffect& e) { e.Operation = peEqualize; },
       "6/1/0, 0, 0/255, 255, 255/0, 0, 0/255, 255, 255/0/1/0/0/0"},
      {[](TIEImageEffect& e) { e.Operation = peRotate; e.Rotate_Angle = 12.5; e.Enabled = false; },
       "10/0/12.5/0/1/clWhite/1/0/0"},
      {[](TIEImageEffect& e) { e.Operation = peCrop; e.Crop_BackgroundColor = 0x123456; },
       "17/1/0/0/0/0/$00123456"},
      {[](TIEImageEffect& e) { e.Operation = peUserFilt; }, "5/1/0/00/00/00/01/00/00/00/00/0"},
  };
  for (const auto& c : cases) {
    TIEImageEffect e;
    c.setup(e);
    EXPECT_EQ(e.AsString(), c.text);
    // ElfHash stays below 2^28, so the modulus leaves its result as it is.
    EXPECT_EQ(e.AsHash(), ElfHash(c.text) % 0x7FFFFFFFu) << c.text;
    // Reading the text back gives the same text.
    TIEImageEffect back;
    // A fresh effect holds only defaults, so whatever differs from them has to come out of the
    // text.
    back.SetAsString(c.text);
    EXPECT_EQ(back.AsString(), c.text);
  }
}

TEST(ImageEffect, CropTextSetsMarginsColourAndTheLockedRatio) {
  TIEImageEffect e;
  e.SetAsString("17/1/10/20/30/40/clRed");
  EXPECT_EQ(e.Operation, peCrop);
  EXPECT_EQ(e.Crop_Left, 10);
  EXPECT_EQ(e.Crop_Top, 20);
  EXPECT_EQ(e.Crop_Right, 30);
  EXPECT_EQ(e.Crop_Bottom, 40);
  // A TColor has red in its lowest byte, so clRed is 0x0000FF.
  EXPECT_EQ(e.Crop_BackgroundColor, 0x0000FF);
  EXPECT_EQ(e.Crop_LockAspectRatio, 0.0);
}

TEST(ImageEffect, UserFilterTextKeepsItsKernel) {
  // The written form runs each value into the divisor's digits; reading decodes it.
  TIEImageEffect e;
  e.Operation = peUserFilt;
  const int32_t values[9] = {-1, 2, -3, 40, 5, -60, 7, 0, 9};
  // i / 3 is the row and i % 3 the column: -60, at i = 5, goes to Values[1][2].
  for (int i = 0; i < 9; ++i) e.UserFilter_Values.Values[i / 3][i % 3] = values[i];
  // A sign, a zero and one to three digits change the length of the divisor that has to be split
  // off each value.
  for (int32_t divisor : {-12, 0, 7, 123}) {
    e.UserFilter_Values.Divisor = divisor;
    TIEImageEffect back;
    // Each value is followed by a slash and the divisor, and the next value comes with no
    // separator: for divisor 7 the kernel begins -1/72/7-3/740. The last part is the divisor
    // alone, which makes it possible to split the others.
    back.SetAsString(e.AsString());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back.UserFilter_Values.Values[i / 3][i % 3], values[i]) << divisor;
    EXPECT_EQ(back.UserFilter_Values.Divisor, divisor);
  }
  // A text that does not decode sets only the kind and the flag.
  for (const char* text : {"5/0/abc", "5/0/1/22/33/44/55/66/77/88/99/3", "5/0"}) {
    // The second text has enough parts, but its last one gives the divisor 3 and the part 22 does
    // not begin with 3. The other two have too few parts. The kernel then stays the default one: 1
    // in the centre, 0 around it, divisor 0.
    TIEImageEffect other;
    other.SetAsString(text);
    EXPECT_EQ(other.Operation, peUserFilt) << text;
    EXPECT_FALSE(other.Enabled) << text;
    EXPECT_EQ(other.UserFilter_Values.Values[1][1], 1) << text;
    EXPECT_EQ(other.UserFilter_Values.Values[0][0], 0) << text;
    EXPECT_EQ(other.UserFilter_Values.Divisor, 0) << text;
  }
}

// Unreadable numbers give the parse default of the property instead of raising: "maybe" enables,
// "abc" gives a width of 50, the x in a colour triple gives 0. A midtone of 300 keeps its low
// byte, 300 - 256 = 44. A decimal comma is accepted, and the tab in a key and the line end in a
// value are dropped.
TEST(ImageEffect, PropertiesByKeyInAnyCaseWithTheirParseDefaults) {
  const struct {
    const char* key;
    const char* value; // nullptr: read only
    const char* read;
  } cases[] = {
      {"ipp_contrast_contrast", "25", "25"},
      {"IPP_LENS_REF", nullptr, "1.7"},
      {"ENABLED", "0", "0"},
      {"ENABLED", "maybe", "1"},
      {"RESIZE_WIDTH", "abc", "50"},
      {"Resize_Height", "12,5", "12.5"},
      {"LEVELS_MIDTONE", "300", "44"},
      {"BUMPMAP_COL", "1, x, 3", "1, 0, 3"},
      {"SHADOW_COLOR", "$00FF00", "clLime"},
      {"USERFILTER_VALUES12", "-7", "-7"},
      {"USERFILTER_VALUESx1", "5", "5"},
      {"SMOOTH_RADIUS", "z", "3"},
      {"COLORCURVE_POINTS", "0,0,255,255", "0,0,255,255"},
      {"con\ttrast_brightness", "-4\n", "-4"},
  };
  for (const auto& c : cases) {
    TIEImageEffect e;
    // Without a value the key is only read, so the default of a fresh effect shows.
    if (c.value) e.SetProperty(c.key, c.value);
    EXPECT_EQ(e.GetProperty(c.key), c.read) << c.key;
    EXPECT_TRUE(e.MatchesProperty(c.key, c.read)) << c.key;
  }
  TIEImageEffect e;
  // The two digits are row and column, counted from 0.
  e.SetProperty("USERFILTER_VALUES21", "8");
  EXPECT_EQ(e.UserFilter_Values.Values[2][1], 8);
  // Row 3 and column 9 lie outside the 3 x 3 kernel, and a bare prefix names no property. Writing
  // and reading both raise.
  for (const char* key : {"NO_SUCH_KEY", "USERFILTER_VALUES31", "USERFILTER_VALUES19", "IPP_"}) {
    EXPECT_EQ(RaisedMessage([&] { e.SetProperty(key, "1"); }), "Invalid Property") << key;
    EXPECT_EQ(RaisedMessage([&] { e.GetProperty(key); }), "Invalid Property") << key;
  }
  // Unlike a number, a colour that cannot be read raises; the wording of the message is left open.
  EXPECT_NE(RaisedMessage([&] { e.SetProperty("EF_COLOR", "not a colour"); }), "");
}

TEST(ImageEffect, GroupCopiesAndTheFftSelection) {
  TIEImageEffect source;
  source.Operation = peLens;
  source.Enabled = false;
  source.Lens_Left = 5;
  source.Lens_Ref = 2.5;
  source.Lens_Auto = false;
  source.Contrast_Contrast = 9;
  TIEImageEffect e;
  // The group copy takes Lens_Left and Lens_Ref but not Lens_Auto, which stays true. The kind, the
  // flag and the parameters of other groups stay as well.
  e.AssignEx(&source, TPreviewEffects{peLens});
  EXPECT_EQ(e.Lens_Left, 5);
  EXPECT_EQ(e.Lens_Ref, 2.5);
  EXPECT_TRUE(e.Lens_Auto);
  EXPECT_EQ(e.Operation, peContrast);
  EXPECT_TRUE(e.Enabled);
  EXPECT_EQ(e.Contrast_Contrast, 0);
  e.Assign(&source);
  EXPECT_FALSE(e.Lens_Auto);
  EXPECT_EQ(e.Operation, peLens);
  EXPECT_EQ(e.Contrast_Contrast, 9);

  // A selection travels with the FFT group; writing a side of the rectangle empties it.
  source.FFT_Selection()->WriteBuffer("abc", 3);
  e.AssignEx(&source, TPreviewEffects{peFFT});
  EXPECT_EQ(e.FFT_Selection()->Size(), 3);
  e.SetFFT_Left(4);
  EXPECT_EQ(e.FFT_Selection()->Size(), 0);
  EXPECT_EQ(e.FFT_Left(), 4);

  // Defaults come back, except the crop margins and the effect colour.
  e.FFT_Selection()->WriteBuffer("x", 1);
  e.Crop_Left = 7;
  e.EfColor = 0x123;
  e.Sharpen_Size = 99;
  // Of the values dirtied above, the selection, the FFT side and Sharpen_Size (99 to 4) are reset;
  // 7 and 0x123 stay.
  e.SetDefaultParams();
  EXPECT_EQ(e.FFT_Selection()->Size(), 0);
  EXPECT_EQ(e.FFT_Left(), -1);
  EXPECT_EQ(e.Crop_Left, 7);
  EXPECT_EQ(e.EfColor, 0x123);
  EXPECT_EQ(e.Sharpen_Size, 4);
}

// The same parameters can read differently for people and for logs: contrast values carry a plus
// sign and a slash in the first form, neither in the second. Equal percentages shrink to one, 50%,
// while sizes in pixels are written as 640x480.
TEST(ImageEffect, DescriptionsForPeopleAndLogs) {
  const struct {
    TSetup setup;
    bool logging;
    std::string text;
  } cases[] = {
      {[](TIEImageEffect& e) { e.Operation = peRotate; e.Flip_Horz = e.Flip_Vert = true; }, false,
       "Flip Horizontal, Flip Vertical"},
      {[](TIEImageEffect& e) { e.Operation = peRotate; e.Rotate_Angle = 90; }, false, "Rotate 90\u00B0"},
      {[](TIEImageEffect& e) { e.Operation = peRotate; }, false, "Rotate"},
      {[](TIEImageEffect& e) { e.Operation = peResize; e.Resize_Width = e.Resize_Height = 50; }, true,
       "Resize - 50%"},
      {[](TIEImageEffect& e) {
         e.Operation = peResize;
         e.Resize_ByPercent = false;
         e.Resize_Width = 640;
         e.Resize_Height = 480;
       },
       false, "Resize - 640x480"},
      {[](TIEImageEffect&) {}, false, "Contrast/Brightness"},
      {[](TIEImageEffect& e) { e.Contrast_Contrast = 5; e.Contrast_Brightness = -2; }, false,
       "Contrast +5/Brightness -2"},
      {[](TIEImageEffect& e) { e.Contrast_Brightness = 0; e.Contrast_Contrast = -3; }, true,
       "Contrast -3 Brightness 0"},
      {[](TIEImageEffect& e) { e.Operation = peLevels; }, true, "AdjustLevels, In 0 128 255, Out 0 255"},
      {[](TIEImageEffect& e) { e.Operation = peCrop; e.Crop_Left = 10; e.Crop_Right = -5; }, true, "Crop 10,0,-5,0"},
      {[](TIEImageEffect& e) { e.Operation = peSmoothing; e.Smooth_Method = 5; }, false, "Smoothing - Gaussian"},
      {[](TIEImageEffect& e) { e.Operation = peSoftShadow; e.Shadow_Position = iespInner; }, false,
       "Add Inner Shadow"},
      {[](TIEImageEffect& e) { e.Operation = peAutoEnhance; e.AutoEnhance_Method = 4; }, true,
       "Auto-Enhance - White Balance"},
      {[](TIEImageEffect& e) { e.Operation = pePixelize; }, true, "Pixelize 2%"},
      {[](TIEImageEffect& e) { e.Operation = peOtherEffects; }, false, "Effect"},
  };
  for (const auto& c : cases) {
    TIEImageEffect e;
    c.setup(e);
    EXPECT_EQ(e.Description(c.logging), c.text);
  }
  TIEImageEffect e;
  // A kind that Description has no text for raises instead of returning an empty line.
  e.Operation = TPreviewEffect(24);
  EXPECT_EQ(RaisedMessage([&] { e.Description(false); }), "Unexpected Error (#11025)");
  // Zero counts as positive and gets the plus sign.
  EXPECT_EQ(IEIntToSignedStr(0), "+0");
  EXPECT_EQ(IEIntToSignedStr(-8), "-8");
}

} // namespace
