// TIOParams fields, defaults, coupled setters, resets and metadata queries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/dictionary.h"
#include "core/lists.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io_params_test_support.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

// Settings the tests change, put back afterwards.
class IOParamsTest : public ::testing::Test {
protected:
  // gtest builds a new fixture and calls this before each test body, so a test may change the
  // global settings freely. A setting not saved here would leak into later tests if a new test
  // changed it.
  void SetUp() override {
    TIEGlobalSettings* s = IEGlobalSettings();
    oldDefaults = s->IOParamDefaults();
    oldDpiX = s->DefaultDpiX();
    oldDpiY = s->DefaultDpiY();
  }
  // gtest runs this even when an ASSERT has ended the test body early, so the shared settings are
  // put back after a failure too.
  void TearDown() override {
    TIEGlobalSettings* s = IEGlobalSettings();
    s->SetIOParamDefaults(oldDefaults);
    s->SetDefaultDpiX(oldDpiX);
    s->SetDefaultDpiY(oldDpiY);
  }
  // Held as an object, not as a reference into the settings, because the tests overwrite the
  // settings' own value.
  TIOParamDefaults oldDefaults;
  int32_t oldDpiX = 0, oldDpiY = 0;
};

// Every plain field, EXIF value and indexed value at its default (or unset) value.
void ExpectDefaults(TIOParams& p, const TIOParamDefaults& def) {
// The list macro applies IE_CHECK to its fields inside this function, so default expressions in
// the list can refer to p and def. Values are compared with == inside EXPECT_TRUE, which spares
// types such as TRGB a gtest printer; #Name tells which field failed.
#define IE_CHECK(T, Name, Def) EXPECT_TRUE(p.Name() == T(Def)) << #Name;
  IE_IOPARAMS_PLAIN(IE_CHECK)
  IE_IOPARAMS_EXIF(IE_CHECK)
#undef IE_CHECK
#define IE_CHECK_TAGGED(T, Name, Unset, Tag) EXPECT_EQ(p.Name(), T(Unset)) << #Name;
  IE_IOPARAMS_EXIF_TAGGED(IE_CHECK_TAGGED)
#undef IE_CHECK_TAGGED
#define IE_CHECK_ARRAY(T, Name, Len, Unset)                                                                  \
  for (int32_t i = 0; i < Len; ++i)                                                                          \
    EXPECT_EQ(p.Name(i), T(Unset)) << #Name << "[" << i << "]";
  IE_IOPARAMS_EXIF_ARRAYS(IE_CHECK_ARRAY)
#undef IE_CHECK_ARRAY
  // The hand-made ones.
  EXPECT_EQ(p.EnableAdjustOrientation(), def.EnableAdjustOrientation);
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_FALSE(p.JPEG_GetExifThumbnail());
  // The two orientations start out different (1 and 0) although either setter later writes both. A
  // reset that went through the coupled setters could not give this pair.
  EXPECT_EQ(p.TIFF_Orientation(), 1);
  EXPECT_EQ(p.EXIF_Orientation(), 0);
  EXPECT_EQ(p.EXIF_XResolution(), 0.0); // ResetEXIF runs after the resolution is set
  EXPECT_EQ(p.EXIF_YResolution(), 0.0);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(p.RAW_UserWhiteBalance(i), 0.0);
  EXPECT_EQ(p.IEN_LayerCount(), 0);
  EXPECT_EQ(p.IEN_Version(), 0);
  EXPECT_EQ(p.DICOM_Compression(), iedcUncompressed);
  EXPECT_EQ(p.XMP_Info(), "");
  // The braced list only compiles while these getters share one signature, because the element
  // type is deduced from the member pointers.
  for (auto get : {&TIOParams::ImageIndex, &TIOParams::TIFF_ImageIndex, &TIOParams::GIF_ImageIndex,
                   &TIOParams::ICO_ImageIndex, &TIOParams::CUR_ImageIndex, &TIOParams::ImageCount,
                   &TIOParams::TIFF_ImageCount, &TIOParams::GIF_ImageCount, &TIOParams::AVI_FrameCount,
                   &TIOParams::MEDIAFILE_FrameCount})
    EXPECT_EQ((p.*get)(), 0);
  EXPECT_EQ(p.GIF_Comments()->Count(), 0);
  EXPECT_EQ(p.PNG_TextKeys()->Count(), 0);
  EXPECT_EQ(p.PNG_TextValues()->Count(), 0);
  EXPECT_EQ(p.PXM_Comments()->Count(), 0);
  EXPECT_EQ(p.JPEG_MarkerList()->Count(), 0);
  EXPECT_EQ(p.IPTC_Info()->Count(), 0);
  EXPECT_TRUE(p.VevozAdAnnot()->IsEmpty());
  EXPECT_EQ(p.EXIF_Tags()->Count(), 0);
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.ColorMap(), nullptr);
  EXPECT_EQ(p.ColorMapCount(), 0);
  // The _Assigned queries must be used here. Calling ImagingAnnot(), DICOM_Tags() or a profile
  // getter would create the object and so change the state being checked.
  EXPECT_FALSE(p.ImagingAnnot_Assigned());
  EXPECT_FALSE(p.DICOM_Tags_Assigned());
  EXPECT_FALSE(p.InputICCProfile_Assigned());
  EXPECT_FALSE(p.OutputICCProfile_Assigned());
  EXPECT_FALSE(p.DefaultICCProfile_Assigned());
}

// Every plain, EXIF and indexed value set to something else, and the coupled ones too.
void SetOthers(TIOParams& p) {
  // Counts up on each call to Other, so neighbouring fields are given different numbers to work
  // from.
  int k = 0;
#define IE_SET(T, Name, Def) p.Set##Name(Other(p.Name(), ++k));
  IE_IOPARAMS_PLAIN(IE_SET)
  IE_IOPARAMS_EXIF(IE_SET)
#undef IE_SET
#define IE_SET_TAGGED(T, Name, Unset, Tag) p.Set##Name(Other(p.Name(), ++k));
  IE_IOPARAMS_EXIF_TAGGED(IE_SET_TAGGED)
#undef IE_SET_TAGGED
#define IE_SET_ARRAY(T, Name, Len, Unset)                                                                    \
  for (int32_t i = 0; i < Len; ++i)                                                                          \
    p.Set##Name(i, Other(p.Name(i), ++k));
  IE_IOPARAMS_EXIF_ARRAYS(IE_SET_ARRAY)
#undef IE_SET_ARRAY
  p.SetWidth(640);
  p.SetHeight(480);
  p.SetDpiX(72);
  p.SetDpiY(96);
  p.SetImageIndex(3);
  p.SetImageCount(9);
  // Negated rather than set to true, since the starting value comes from the global settings and
  // could be either one.
  p.SetEnableAdjustOrientation(!p.EnableAdjustOrientation());
  p.SetGetThumbnail(true);
  // Also writes the EXIF orientation, so a reset has to bring back two values after this one call.
  p.SetTIFF_Orientation(6);
  p.SetTGA_Date(1234.5);
  for (int32_t i = 0; i < 4; ++i)
    p.SetRAW_UserWhiteBalance(i, 1.5 + i);
  p.IE_UpdateIENProps(7, 3);
  p.SetXMP_Info("<x/>");
  p.SetDICOM_Compression(iedcJPEG);
  p.GIF_Comments()->Add("comment");
  p.PNG_TextKeys()->Add("key");
  p.PNG_TextValues()->Add("value");
  p.PXM_Comments()->Add("pxm");
  // Six bytes without a terminator: the signature by which ResetEXIF recognises an EXIF marker of
  // type 0xE1.
  const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
  p.JPEG_MarkerList()->AddMarker(0xE1, exif, sizeof exif);
  p.IPTC_Info()->AddStringItem(2, 120, "caption");
  // A string literal carries a closing 0, so the array has 17 bytes and sizeof annot - 1 passes
  // the 16 characters alone.
  const char annot[] = "VEVOZADANNOTdata";
  p.VevozAdAnnot()->LoadFromBuffer(annot, int32_t(sizeof annot - 1));
  // The bitmap is handed over as a unique_ptr, so nothing here has to free it. The reset must
  // leave EXIF_Bitmap() null again.
  p.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(4, 4, ie24RGB));
  const TRGB map[2] = {{1, 2, 3}, {4, 5, 6}};
  p.InitColorMap(2, map);
  // These getters are called only for their side effect: the first call creates the object, which
  // turns the matching _Assigned query true and gives the reset something to remove.
  p.ImagingAnnot();
  p.DICOM_Tags();
  p.InputICCProfile();
  p.OutputICCProfile();
  p.DefaultICCProfile();
  p.Dict()->Insert("k", 5);
}

TEST_F(IOParamsTest, NewParametersHoldEveryDefault) {
  TIOParams p;
  ExpectDefaults(p, IEGlobalSettings()->IOParamDefaults());
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.Height(), 0);
  EXPECT_EQ(p.DpiX(), IEGlobalSettings()->DefaultDpiX());
  EXPECT_EQ(p.DpiY(), IEGlobalSettings()->DefaultDpiY());
  EXPECT_TRUE(p.Dict()->IsEmpty());
  EXPECT_EQ(p.AttachedTo(), nullptr);
}

TEST_F(IOParamsTest, DefaultsReadTheTableValues) {
  // A few values straight from the table, independent of the field list.
  TIOParams p;
  EXPECT_EQ(p.JPEG_Quality(), 80);
  EXPECT_EQ(p.TIFF_JPEGQuality(), 80);
  EXPECT_EQ(p.DICOM_JPEGQuality(), 80);
  EXPECT_EQ(p.GIF_Version(), "GIF89a");
  EXPECT_EQ(p.PS_Title(), "No Title");
  EXPECT_EQ(p.PS_PaperWidth(), 595);
  EXPECT_EQ(p.PDF_PaperHeight(), 842);
  // The extra parentheses keep the commas inside the braces from splitting the macro argument.
  EXPECT_TRUE(p.ICO_Background() == (TRGB{255, 255, 255}));
  EXPECT_TRUE(p.PNG_Background() == (TRGB{0, 0, 0}));
  EXPECT_EQ(p.ICO_BitCount()[0], 8);
  EXPECT_EQ(p.ICO_BitCount()[1], 0);
  EXPECT_EQ(p.J2000_Rate(), 0.95);
  EXPECT_EQ(p.DICOM_J2000Rate(), 0.07);
  EXPECT_EQ(p.RAW_Gamma(), 2.222);
  EXPECT_EQ(p.TGA_Gamma(), 2.2);
  EXPECT_EQ(p.EXIF_BrightnessValue(), -1000.0);
  EXPECT_EQ(p.EXIF_ExifImageWidth(), 0);
  EXPECT_EQ(p.EXIF_SubjectArea(0), -1);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(1), 0);
  EXPECT_EQ(p.TIFF_SubIndex(), -1);
  EXPECT_EQ(p.IEN_Compression(), IELayersZlibPixels);
  EXPECT_EQ(p.SVG_ImageCompression(), 8);
  EXPECT_EQ(p.JPEG_CromaSubsampling(), ioJPEG_HIGH);
  EXPECT_EQ(p.GIF_Action(), ioGIF_DrawBackground);
  EXPECT_EQ(p.RAW_OutputColorSpace(), iercsSRGB);
  EXPECT_TRUE(p.TIFF_Normalize32fImages());
  EXPECT_TRUE(p.PSD_HasMergedImage());
  // Today's date, time part 0.
  const TDateTime today = Date();
  // p took its date when it was built and today is read afterwards. If midnight falls between the
  // two, p holds yesterday, so one day less is accepted as well.
  EXPECT_TRUE(p.TGA_Date() == today || p.TGA_Date() == today - 1) << p.TGA_Date();
}

TEST_F(IOParamsTest, DefaultsComeFromTheSettingsAtEachReset) {
  TIEGlobalSettings* s = IEGlobalSettings();
  TIOParamDefaults d;
  d.EnableAdjustOrientation = true;
  d.JPEG_Quality = 55;
  d.JPEG_DCTMethod = ioJPEG_FLOAT;
  d.JPEG_Scale = ioJPEG_QUARTER;
  d.RAW_HalfSize = true;
  d.RAW_QuickInterpolate = false;
  d.RAW_Interpolation = ieRAWInterpolationAHD;
  d.RAW_EmbeddedJpegMinWidth = 123;
  d.RAW_EmbeddedJpegLoading = ierlScaled;
  d.PSD_LoadLayers = true;
  d.DICOM_Range = iedrSetBlackWhite;
  // The settings have to be in place before p is built, because the constructor reads them at that
  // moment.
  s->SetIOParamDefaults(d);
  s->SetDefaultDpiX(150);
  s->SetDefaultDpiY(75);
  TIOParams p;
  ExpectDefaults(p, d);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation());
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
  // There is no separate TIFF quality among the defaults set above: JPEG_Quality 55 is expected to
  // reach this field too.
  EXPECT_EQ(p.TIFF_JPEGQuality(), 55);
  EXPECT_EQ(p.DpiX(), 150);
  EXPECT_EQ(p.DpiY(), 75);
}

TEST_F(IOParamsTest, SetDefaultParamsPutsEverythingBack) {
  TIOParams p;
  SetOthers(p);
  // Set after SetOthers so that the two numbers checked at the end are known ones, whatever
  // SetOthers stored here.
  p.SetJPEG_WarningTot(4);
  p.SetJPEG_WarningCode(9);
  // SetOthers has already created the DICOM tag set, so this value also reaches the transfer
  // syntax tag. The reset must drop the tags as well as the stored value, or the getter would go
  // on reading RLE.
  p.SetDICOM_Compression(iedcRLE);
  p.SetDefaultParams();
  ExpectDefaults(p, IEGlobalSettings()->IOParamDefaults());
  EXPECT_TRUE(p.Dict()->IsEmpty());
  // A literal, so it holds only while the global default resolution is 300. TearDown restoring the
  // settings keeps this true whatever test ran before.
  EXPECT_EQ(p.DpiX(), 300);
  // The results of the last JPEG read survive.
  EXPECT_EQ(p.JPEG_WarningTot(), 4);
  EXPECT_EQ(p.JPEG_WarningCode(), 9);
}

// ---- Owners ----

class FakeIO : public TObject, public IIEIOParamsOwner {
public:
  // The failure flag is tested first, so it wins even when a bitmap is set. That lets one test
  // switch between a failing owner, an owner with a bitmap and one without.
  TIEBitmap* IOParamsBitmap() override {
    if (failSize) throw std::runtime_error("no image");
    return bitmap;
  }
  void IOParamsDpiChanged() override { ++dpiChanges; }
  // Not owned: the test keeps the bitmap alive for as long as the parameters may ask for it.
  TIEBitmap* bitmap = nullptr;
  bool failSize = false;
  int dpiChanges = 0;
};

TEST_F(IOParamsTest, ABitmapOwnerGivesItsSizeAndKeepsTheResolution) {
  TIEBitmap bmp(33, 17, ie24RGB);
  TIOParams p(&bmp);
  EXPECT_EQ(p.AttachedTo(), &bmp);
  EXPECT_EQ(p.VevozAdIO(), nullptr);
  EXPECT_EQ(p.Width(), 33);
  EXPECT_EQ(p.Height(), 17);
  EXPECT_EQ(p.LoadToWidth(), 0); // plain stores, then LoadTo* zeroed
  p.SetDpiX(123);
  p.SetDpiY(45);
  // With a bitmap as owner the reset leaves 123 x 45 alone. Parameters without an owner go back to
  // the settings' resolution instead.
  p.SetDefaultParams();
  EXPECT_EQ(p.DpiX(), 123);
  EXPECT_EQ(p.DpiY(), 45);
}

TEST_F(IOParamsTest, AnIOOwnerGivesItsBitmapSizeAndHearsOfResolutionChanges) {
  // Declared before io and p because locals are destroyed in reverse order: the parameters go
  // first, then their owner, then the bitmap that the owner points to.
  TIEBitmap bmp(8, 6, ie8g);
  FakeIO io;
  io.bitmap = &bmp;
  TIOParams p(&io);
  EXPECT_EQ(p.VevozAdIO(), &io);
  EXPECT_EQ(p.Width(), 8);
  EXPECT_EQ(p.Height(), 6);
  EXPECT_EQ(p.DpiX(), 300);
  // Construction may already have notified the owner, so only the difference is tested: one
  // notification per axis, two in all.
  const int before = io.dpiChanges;
  p.SetDpiX(10);
  p.SetDpiY(10);
  EXPECT_EQ(io.dpiChanges, before + 2);

  // A failing size read gives 0 x 0; no bitmap leaves the size as it was.
  io.failSize = true;
  // A non-zero width is put in first, so that reading 0 afterwards shows the reset wrote it and
  // did not merely leave it.
  p.SetWidth(5);
  p.SetDefaultParams();
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.Height(), 0);
  io.failSize = false;
  io.bitmap = nullptr;
  // The failed read left the width at 0. Setting 5 again makes an untouched width distinguishable
  // from one reset to 0.
  p.SetWidth(5);
  p.SetDefaultParams();
  EXPECT_EQ(p.Width(), 5);
}

TEST_F(IOParamsTest, OtherObjectsAreNotKeptAsOwner) {
  TStringList other;
  TIOParams p(&other);
  EXPECT_EQ(p.AttachedTo(), nullptr);
  // An object that is neither a bitmap nor an IO owner counts as no owner at all, so the
  // resolution comes from the settings.
  EXPECT_EQ(p.DpiX(), 300);
}

// ---- Coupled setters ----

TEST_F(IOParamsTest, EveryIndexSetterSetsAllFive) {
  using Setter = void (TIOParams::*)(int32_t);
  const Setter setters[] = {&TIOParams::SetImageIndex,     &TIOParams::SetTIFF_ImageIndex,
                            &TIOParams::SetGIF_ImageIndex, &TIOParams::SetDCX_ImageIndex,
                            &TIOParams::SetICO_ImageIndex, &TIOParams::SetCUR_ImageIndex};
  // Raised before each call, so the six setters store 2 to 7. Together with a fresh TIOParams per
  // round, this keeps a value left by an earlier setter from passing the checks.
  int32_t v = 1;
  for (Setter set : setters) {
    TIOParams p;
    (p.*set)(++v);
    EXPECT_EQ(p.ImageIndex(), v);
    EXPECT_EQ(p.DCX_ImageIndex(), v);
    EXPECT_EQ(p.IE_ImageIndexEx(), v);
    EXPECT_EQ(p.TIFF_ImageIndex(), v);
    EXPECT_EQ(p.GIF_ImageIndex(), v);
    EXPECT_EQ(p.ICO_ImageIndex(), v);
    EXPECT_EQ(p.CUR_ImageIndex(), v);
  }
}

TEST_F(IOParamsTest, EveryCountSetterSetsAllFive) {
  using Setter = void (TIOParams::*)(int32_t);
  const Setter setters[] = {&TIOParams::SetImageCount, &TIOParams::SetTIFF_ImageCount,
                            &TIOParams::SetGIF_ImageCount, &TIOParams::SetAVI_FrameCount,
                            &TIOParams::SetMEDIAFILE_FrameCount};
  // The five setters store 11 to 15, a new number for each, so a stale count cannot match.
  int32_t v = 10;
  for (Setter set : setters) {
    TIOParams p;
    (p.*set)(++v);
    EXPECT_EQ(p.ImageCount(), v);
    EXPECT_EQ(p.TIFF_ImageCount(), v);
    EXPECT_EQ(p.GIF_ImageCount(), v);
    EXPECT_EQ(p.AVI_FrameCount(), v);
    EXPECT_EQ(p.MEDIAFILE_FrameCount(), v);
  }
}

TEST_F(IOParamsTest, FlagsAndOrientationTravelTogether) {
  TIOParams p;
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation());
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
  p.SetTIFF_EnableAdjustOrientation(false); // plain: the others stay
  EXPECT_TRUE(p.EnableAdjustOrientation());

  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  EXPECT_TRUE(p.IEN_GetThumbnail());
  // Clearing the JPEG flag also clears the general one, while the RAW flag set through
  // SetGetThumbnail stays on. The coupling is therefore wide in one direction and narrow in the
  // other.
  p.SetJPEG_GetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail()); // not reached by JPEG_GetExifThumbnail

  // Checked in both directions with different values (6, then 3), so each setter has to overwrite
  // what the other one left.
  p.SetTIFF_Orientation(6);
  EXPECT_EQ(p.EXIF_Orientation(), 6);
  p.SetEXIF_Orientation(3);
  EXPECT_EQ(p.TIFF_Orientation(), 3);

  // The size setters also fill the LoadTo pair. Attaching a bitmap does not leave them filled:
  // there LoadToWidth() reads 0.
  p.SetWidth(100);
  p.SetHeight(50);
  EXPECT_EQ(p.LoadToWidth(), 100);
  EXPECT_EQ(p.LoadToHeight(), 50);
  p.SetJPEG_OriginalWidth(9);
  EXPECT_EQ(p.OriginalWidth(), 9);
}

TEST_F(IOParamsTest, ResolutionAndEXIFResolutionFollowEachOther) {
  TIOParams p;
  // DpiX is an integer and takes the value cut off, not rounded: 299.9 gives 299, while the EXIF
  // field keeps its fraction.
  p.SetEXIF_XResolution(299.9);
  EXPECT_EQ(p.DpiX(), 299);
  EXPECT_EQ(p.EXIF_XResolution(), 299.9);
  p.SetEXIF_YResolution(-0.5); // toward zero
  EXPECT_EQ(p.DpiY(), 0);
  EXPECT_EQ(p.EXIF_YResolution(), -0.5);
  // The other direction: an integer resolution replaces the fraction 299.9 left in the EXIF field.
  p.SetDpiX(300);
  EXPECT_EQ(p.EXIF_XResolution(), 300.0);
  p.SetDpi(72);
  EXPECT_EQ(p.Dpi(), 72);
  EXPECT_EQ(p.DpiY(), 72);
  EXPECT_EQ(p.EXIF_YResolution(), 72.0);
  p.SetEXIF_XResolution(1e12); // held to the Integer range
  EXPECT_EQ(p.DpiX(), INT32_MAX);
}

// The settings' default resolution is one the image does not have (a writer that can leave it out
// writes none) until a resolution is set; a copy carries which it is, a stored and read-back
// resolution is the image's own.
TEST_F(IOParamsTest, TheDefaultResolutionIsMarkedUntilOneIsSet) {
  TIOParams fresh;
  EXPECT_TRUE(fresh.DpiIsDefault());
  EXPECT_EQ(fresh.DpiX(), IEGlobalSettings()->DefaultDpiX());
  // Each entry wraps one setter behind the same signature. EXIF setters take a fractional value
  // and the Dpi ones an integer, and Name identifies the entry when a check fails.
  const struct {
    const char* Name;
    std::function<void(TIOParams&)> Set;
  } setters[] = {
      {"DpiX", [](TIOParams& p) { p.SetDpiX(96); }},
      {"DpiY", [](TIOParams& p) { p.SetDpiY(96); }},
      {"Dpi", [](TIOParams& p) { p.SetDpi(96); }},
      {"EXIF_XResolution", [](TIOParams& p) { p.SetEXIF_XResolution(96.5); }},
      {"EXIF_YResolution", [](TIOParams& p) { p.SetEXIF_YResolution(96.5); }},
  };
  for (const auto& s : setters) {
    TIOParams p;
    // The mark is set and asserted again right before the setter runs, so if it is gone
    // afterwards, the setter removed it.
    p.SetDefaultDpi();
    ASSERT_TRUE(p.DpiIsDefault());
    s.Set(p);
    EXPECT_FALSE(p.DpiIsDefault()) << s.Name;
    TIOParams copy;
    copy.SetDpi(10);
    copy.Assign(&p);
    EXPECT_FALSE(copy.DpiIsDefault()) << s.Name;
  }
  TIOParams marked;
  marked.SetDpi(10);
  marked.SetDefaultDpi();
  TIOParams copy;
  // An explicit resolution takes the mark off the copy, so the mark found after Assign must have
  // come from the source.
  copy.SetDpi(10);
  copy.Assign(&marked);
  EXPECT_TRUE(copy.DpiIsDefault());
  EXPECT_EQ(copy.DpiY(), IEGlobalSettings()->DefaultDpiY());
  TMemoryStream m;
  marked.SaveToStream(&m);
  // Saving leaves the position at the end of the stream, so without this rewind the load would
  // find nothing to read.
  m.SetPosition(0);
  TIOParams back;
  back.LoadFromStream(&m);
  // The number survives the round trip but the mark does not: after loading, the default
  // resolution counts as one that was set.
  EXPECT_FALSE(back.DpiIsDefault());
  EXPECT_EQ(back.DpiX(), marked.DpiX());
}

TEST_F(IOParamsTest, TaggedEXIFSettersKeepThePresentTagList) {
  // One row per tagged field. The function hides the field's type, so strings, integers and
  // doubles can run through the same loop.
  struct Case {
    const char* name;
    int32_t tag;
    std::function<void(TIOParams&, bool unset)> set;
  };
  std::vector<Case> cases;
// Both values are built from Unset and not from the field's present content, so a case behaves the
// same however often it is called.
#define IE_CASE(T, Name, Unset, Tag)                                                                         \
  cases.push_back(                                                                                           \
      {#Name, Tag, [](TIOParams& p, bool unset) { p.Set##Name(unset ? T(Unset) : Other(T(Unset), 1)); }});
  IE_IOPARAMS_EXIF_TAGGED(IE_CASE)
#undef IE_CASE
  ASSERT_EQ(cases.size(), 24u);
  for (const Case& c : cases) {
    TIOParams p;
    // Set twice on purpose: the second call must find the tag already listed, so the count stays
    // 1. Setting the unset value then has to take the tag out again.
    c.set(p, false);
    c.set(p, false);
    EXPECT_EQ(p.EXIF_Tags()->Count(), 1) << c.name;
    EXPECT_EQ(p.EXIF_Tags()->IndexOf(c.tag), 0) << c.name;
    c.set(p, true);
    EXPECT_EQ(p.EXIF_Tags()->IndexOf(c.tag), -1) << c.name;
  }
  TIOParams p;
  p.SetEXIF_FNumber(2.8);
  p.SetEXIF_BrightnessValue(3);
  // -1000 is the unset value of this field, so its tag is removed and only FNumber's tag, 0x829D,
  // remains.
  p.SetEXIF_BrightnessValue(-1000);
  EXPECT_EQ(p.EXIF_Tags()->Count(), 1);
  EXPECT_EQ(p.EXIF_Tags()->GetItem(0), 0x829D);
  // Plain EXIF fields leave the list alone.
  p.SetEXIF_Gamma(2.2);
  p.SetEXIF_SubjectLocationX(5);
  EXPECT_EQ(p.EXIF_Tags()->Count(), 1);
}

TEST_F(IOParamsTest, IndexedValuesIgnoreIndexesOutsideTheirArrays) {
  TIOParams p;
// Good slots are filled with 10 + i, then written through bad indexes with 99. The write must be
// dropped and the read must return the unset value. The last loop reads the good slots again to
// show that no neighbour was hit, including from Len, the first index past the end.
#define IE_CHECK_ARRAY(T, Name, Len, Unset)                                                                  \
  for (int32_t i = 0; i < Len; ++i)                                                                          \
    p.Set##Name(i, T(10 + i));                                                                               \
  for (int32_t bad : {-1, Len, Len + 1000, INT32_MIN}) {                                                     \
    p.Set##Name(bad, T(99));                                                                                 \
    EXPECT_EQ(p.Name(bad), T(Unset)) << #Name << " " << bad;                                                 \
  }                                                                                                          \
  for (int32_t i = 0; i < Len; ++i)                                                                          \
    EXPECT_EQ(p.Name(i), T(10 + i)) << #Name << "[" << i << "]";
  IE_IOPARAMS_EXIF_ARRAYS(IE_CHECK_ARRAY)
#undef IE_CHECK_ARRAY
  p.SetRAW_UserWhiteBalance(-1, 5.0);
  // The array has four slots, so 3 is the last valid index and 4 the first one outside.
  p.SetRAW_UserWhiteBalance(3, 2.5);
  EXPECT_EQ(p.RAW_UserWhiteBalance(4), 0.0);
  EXPECT_EQ(p.RAW_UserWhiteBalance(3), 2.5);
  EXPECT_EQ(p.RAW_UserWhiteBalance(0), 0.0);
}

// ---- Resets ----

void AddMarker(TIOParams& p, uint8_t type, const std::string& payload) {
  // The length is passed on explicitly, so payloads may contain 0 bytes. It is cast to 16 bits, so
  // a payload must not exceed 65535 bytes.
  p.JPEG_MarkerList()->AddMarker(type, payload.data(), uint16_t(payload.size()));
}

TEST_F(IOParamsTest, ResetEXIFDropsOnlyTheFirstEXIFMarker) {
  TIOParams p;
  // The explicit length is needed because the text has a 0 inside: 28 characters, the 0 and one
  // more byte make 30. An XMP block shares type 0xE1 with EXIF, so the type alone must not get it
  // removed.
  AddMarker(p, 0xE1, std::string("http://ns.adobe.com/xap/1.0/\0x", 30));
  AddMarker(p, 0xE1, std::string("Exi", 3)); // too short
  AddMarker(p, 0xE1, std::string("Exif\0\0first", 11));
  AddMarker(p, 0xE2, std::string("Exif\0\0", 6)); // not APP1
  AddMarker(p, 0xE1, std::string("Exif\0\0second", 12));
  p.SetEXIF_Make("cam");
  p.SetEXIF_FNumber(2.8);
  p.SetEXIF_WhitePoint(1, 0.3);
  p.SetEXIF_Orientation(8);
  p.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(2, 2, ie24RGB));
  p.ResetEXIF();
  EXPECT_EQ(p.EXIF_Make(), "");
  EXPECT_EQ(p.EXIF_FNumber(), -1.0);
  EXPECT_EQ(p.EXIF_WhitePoint(1), -1.0);
  EXPECT_EQ(p.EXIF_Orientation(), 0);
  EXPECT_EQ(p.TIFF_Orientation(), 8); // a plain reset, no coupling
  EXPECT_EQ(p.EXIF_Tags()->Count(), 0);
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  // Five markers went in and only "first" is dropped, so the second EXIF marker moves from index 4
  // to 3.
  ASSERT_EQ(p.JPEG_MarkerList()->Count(), 4);
  // Compared as strings of 12 bytes, because a C string comparison would stop at the 0 after
  // "Exif".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.JPEG_MarkerList()->GetMarkerData(3)), 12),
            std::string("Exif\0\0second", 12));
}

// Parameters holding every kind of metadata.
void FillMetadata(TIOParams& p) {
  AddMarker(p, 0xE1, std::string("Exif\0\0", 6));
  AddMarker(p, 0xE2, "ICC_PROFILE 1");
  AddMarker(p, 0xE2, "ICC_PROFILE 2");
  AddMarker(p, 0xFE, "comment");
  p.IPTC_Info()->AddStringItem(2, 120, "caption");
  const char annot[] = "VEVOZADANNOTx";
  p.VevozAdAnnot()->LoadFromBuffer(annot, 13);
  // An annotation object without content does not count for ContainsInfo, so the annotation kind
  // is reported here because of the buffer loaded above.
  p.ImagingAnnot();
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("cam");
  // The new tag set holds just the transfer syntax, which does not count as DICOM metadata. This
  // second tag makes the kind show up.
  p.DICOM_Tags()->SetTagString(0x0008, 0x0005, "ISO_IR 100", true);
  p.SetDICOM_RescaleSlope(2);
  p.SetDICOM_WindowWidth(40);
  p.GIF_Comments()->Add("c");
  p.PNG_TextKeys()->Add("k");
  p.PXM_Comments()->Add("p");
  p.SetTIFF_PageName("page");
  p.SetTGA_Author("me");
  p.SetPS_Title("ps");
  p.SetPDF_Title("pdf");
  p.SetPDF_FileVersion("1.4");
  p.SetRAW_Camera("cam");
  p.SetIEN_Description("ien");
  p.SetWIC_CodecInfo({"n", "a", "v"});
  p.SetXMP_Info("<x:xmpmeta><a>1</a></x:xmpmeta>");
  p.InputICCProfile()->Assign_sRGBProfile();
}

TEST_F(IOParamsTest, ResetInfoWithTheEmptySetClearsAllEightKinds) {
  TIOParams p;
  FillMetadata(p);
  EXPECT_EQ(p.ContainsInfo().Count(), 8u);
  // Called without an argument, the set is empty, and that means all kinds and not none.
  p.ResetInfo();
  EXPECT_TRUE(p.ContainsInfo().Empty());
  EXPECT_EQ(p.JPEG_MarkerList()->Count(), 0);
  EXPECT_FALSE(p.InputICCProfile_Assigned());
  EXPECT_FALSE(p.ImagingAnnot_Assigned());
  EXPECT_FALSE(p.DICOM_Tags_Assigned());
  EXPECT_EQ(p.DICOM_RescaleSlope(), 1.0);
  EXPECT_EQ(p.DICOM_WindowWidth(), 0.0);
  // Blank, not the default "No Title": ResetInfo removes the text, whereas SetDefaultParams would
  // bring the default title back.
  EXPECT_EQ(p.PS_Title(), "");
  EXPECT_EQ(p.PDF_FileVersion(), "");
  EXPECT_TRUE(p.WIC_CodecInfo() == TIEWicCodecInfo());
  EXPECT_EQ(p.XMP_Info(), "");

  TIOParams q;
  FillMetadata(q);
  q.ResetInfo(
      {ierAnnotations, ierDicomTags, ierEXIF, ierICC, ierIPTC, ierJPEGMarkers, ierXMP, ierOtherTextMeta});
  EXPECT_TRUE(q.ContainsInfo().Empty());
}

TEST_F(IOParamsTest, ResetInfoClearsOnlyTheChosenKinds) {
  const TIEMetaInfoItems all{ierAnnotations, ierDicomTags,   ierEXIF, ierICC,
                             ierIPTC,        ierJPEGMarkers, ierXMP,  ierOtherTextMeta};
  // ierJPEGMarkers is left out of this loop because clearing it alone keeps the two ICC chunks,
  // and two markers are still reported as JPEG markers. It is tested separately below.
  for (TIEMetaInfoItem item :
       {ierAnnotations, ierDicomTags, ierEXIF, ierICC, ierIPTC, ierXMP, ierOtherTextMeta}) {
    TIOParams p;
    FillMetadata(p);
    p.ResetInfo({item});
    // The other seven kinds must still be reported, so clearing one kind must not take data that
    // another depends on.
    TIEMetaInfoItems expect = all;
    expect.Exclude(item);
    EXPECT_TRUE(p.ContainsInfo() == expect) << int(item);
  }
  // Markers alone keep the ICC chunks; with ICC they all go.
  TIOParams p;
  FillMetadata(p);
  p.ResetInfo({ierJPEGMarkers});
  // FillMetadata adds four markers. The EXIF and comment ones go, and the two ICC chunks of type
  // 0xE2 stay.
  ASSERT_EQ(p.JPEG_MarkerList()->Count(), 2);
  EXPECT_EQ(p.JPEG_MarkerList()->GetMarkerType(0), 0xE2);
  EXPECT_EQ(p.JPEG_MarkerList()->GetMarkerType(1), 0xE2);
  EXPECT_TRUE(p.ContainsInfo().Contains(ierJPEGMarkers)); // two markers, whatever their kind
  p.ResetInfo({ierJPEGMarkers, ierICC});
  EXPECT_EQ(p.JPEG_MarkerList()->Count(), 0);
}

TEST_F(IOParamsTest, ContainsInfoEdgeCases) {
  TIOParams p;
  EXPECT_TRUE(p.ContainsInfo().Empty());
  p.DICOM_Tags(); // holds only the transfer syntax
  EXPECT_EQ(p.DICOM_Tags()->Count(), 1);
  EXPECT_FALSE(p.ContainsInfo().Contains(ierDicomTags));
  // A single ICC chunk does not count as JPEG markers, while a single comment does. Clearing the
  // list in between keeps the count at one for both checks.
  AddMarker(p, 0xE2, "ICC");
  EXPECT_FALSE(p.ContainsInfo().Contains(ierJPEGMarkers));
  p.JPEG_MarkerList()->Clear();
  AddMarker(p, 0xFE, "c");
  EXPECT_TRUE(p.ContainsInfo().Contains(ierJPEGMarkers));
  p.ImagingAnnot(); // no objects
  EXPECT_FALSE(p.ContainsInfo().Contains(ierAnnotations));
  p.InputICCProfile(); // even empty
  EXPECT_TRUE(p.ContainsInfo().Contains(ierICC));

  // PDF files count only their information texts.
  TIOParams q;
  q.GIF_Comments()->Add("c");
  EXPECT_TRUE(q.ContainsInfo().Contains(ierOtherTextMeta));
  // Only the file type changes here; the GIF comment is still stored. What counts as text metadata
  // therefore depends on the current type.
  q.SetFileType(iofPDF);
  EXPECT_FALSE(q.ContainsInfo().Contains(ierOtherTextMeta));
  q.SetPDF_Producer("x");
  EXPECT_TRUE(q.ContainsInfo().Contains(ierOtherTextMeta));
}

TEST_F(IOParamsTest, SupportsInfoIsTheFormatsMetadata) {
  TIOParams p;
  // Raw type numbers are enough, since the expected set is looked up from the same number. The
  // test shows that SupportsInfo follows FileType, not what each format supports.
  for (int32_t ft : {0, 1, 2, 3, 8, 18}) {
    p.SetFileType(ft);
    EXPECT_TRUE(p.SupportsInfo() == IEFileFormatMetaInfo(ft)) << ft;
  }
}

TEST_F(IOParamsTest, CheckHasEXIFDataNeedsFiveFilledFields) {
  TIOParams p;
  p.SetEXIF_Make("m");
  p.SetEXIF_Model("x");
  p.SetEXIF_DateTime("2020:01:01 00:00:00");
  // The flag is worked out only by this call and then stored, so it has to be called again after
  // more fields are filled. Three fields are filled now; Software and Artist later make five.
  p.CheckHasEXIFData();
  EXPECT_FALSE(p.EXIF_HasEXIFData());
  p.SetEXIF_Software("s");
  p.SetEXIF_Artist("a");
  p.CheckHasEXIFData();
  EXPECT_TRUE(p.EXIF_HasEXIFData());

  // Numbers count when neither 0 nor -1 (focal length rounded, GPS truncated); apertures when
  // their text is not empty.
  TIOParams q;
  q.SetEXIF_FocalLength(0.4); // rounds to 0
  q.SetEXIF_MeteringMode(2);
  q.SetEXIF_GPSLatitudeDegrees(45);
  q.SetEXIF_GPSLongitudeDegrees(0.5); // truncates to 0
  q.SetEXIF_ApertureValue(4);
  q.SetEXIF_MaxApertureValue(-1000); // unset: "f/0" is no text
  // Three fields count at this point: metering mode, latitude and the aperture text "f/4". The
  // focal length 0.4 and the longitude 0.5 both become 0. The film focal length and the lens model
  // then bring the total to five.
  q.CheckHasEXIFData();
  EXPECT_FALSE(q.EXIF_HasEXIFData());
  EXPECT_EQ(q.EXIF_ApertureValue2(), "f/4");
  EXPECT_EQ(q.EXIF_MaxApertureValue2(), "");
  q.SetEXIF_FocalLengthIn35mmFilm(50);
  q.SetEXIF_LensModel("l");
  q.CheckHasEXIFData();
  EXPECT_TRUE(q.EXIF_HasEXIFData());
}

TEST_F(IOParamsTest, GPSCoordinatesAreSignedBySouthAndWest) {
  TIOParams p;
  p.SetEXIF_GPSLatitudeRef("S");
  p.SetEXIF_GPSLatitudeDegrees(10);
  p.SetEXIF_GPSLatitudeMinutes(30);
  p.SetEXIF_GPSLongitudeRef("E");
  p.SetEXIF_GPSLongitudeDegrees(1);
  p.SetEXIF_GPSLongitudeSeconds(36);
  // 10 + 30/60 is 10.5, negative because of "S". The longitude is 1 + 36/3600 = 1.01 and stays
  // positive for "E"; its minutes were never set and add nothing.
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude(), -10.5);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitude(), 1.01);
}

// ---- Colour map, XMP, DICOM transfer syntax ----

TEST_F(IOParamsTest, ColorMapIsCopiedAndFreed) {
  TIOParams p;
  const TRGB src[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  p.InitColorMap(3, src);
  ASSERT_EQ(p.ColorMapCount(), 3);
  EXPECT_TRUE(p.ColorMap()[2] == (TRGB{7, 8, 9}));
  // A null source still allocates the asked number of entries, all black, and replaces the earlier
  // map of three.
  p.InitColorMap(2, nullptr);
  ASSERT_EQ(p.ColorMapCount(), 2);
  EXPECT_TRUE(p.ColorMap()[1] == (TRGB{0, 0, 0}));
  // A negative count is treated as empty: the old map is freed and src is not used.
  p.InitColorMap(-5, src);
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_EQ(p.ColorMap(), nullptr);
  p.InitColorMap(1, src);
  p.FreeColorMap();
  EXPECT_EQ(p.ColorMap(), nullptr);
}

TEST_F(IOParamsTest, XMPIsParsedIntoTheDictionaryWhenItIsRead) {
  TIOParams p;
  p.SetXMP_Info("<rdf><title>Sea</title></rdf>");
  TIEDictionary* d = p.Dict();
  // An ASSERT, because the next line dereferences the sub-dictionary and must not run when the
  // entry is absent.
  ASSERT_TRUE(d->HasKey("XMP"));
  EXPECT_TRUE(d->GetDictionary("XMP")->HasKey("title", true));
  // Setting the same text again does not merge twice; the empty text empties the entry.
  p.SetXMP_Info("<rdf><title>Sea</title></rdf>");
  p.SetXMP_Info("");
  EXPECT_TRUE(p.Dict()->GetDictionary("XMP")->IsEmpty());
  // Text that parses to nothing adds no entry.
  TIOParams q;
  q.SetXMP_Info("not xml");
  EXPECT_FALSE(q.Dict()->HasKey("XMP"));
}

TEST_F(IOParamsTest, DICOMCompressionFollowsTheTransferSyntaxTag) {
  TIOParams p;
  // With no tag set yet, the value is only stored. The setter must not create the tags just to
  // hold it.
  p.SetDICOM_Compression(iedcJPEG2000);
  EXPECT_FALSE(p.DICOM_Tags_Assigned());
  EXPECT_EQ(p.DICOM_Compression(), iedcJPEG2000);
  // The tag set is born with the stored syntax.
  TIEDicomTags* tags = p.DICOM_Tags();
  ASSERT_EQ(tags->Count(), 1);
  EXPECT_EQ(tags->GetTagString(0x0002, 0x0010), "1.2.840.10008.1.2.4.91");
  EXPECT_EQ(tags->GetTag(0)->DataType, dvUI);
  // This identifier has 22 characters, already an even length, so no padding byte is added.
  EXPECT_EQ(tags->GetTag(0)->DataLen, 22);
  p.SetDICOM_Compression(iedcMPEG);
  // The tag set now exists, so the setter rewrites its transfer syntax tag in place and the count
  // stays 1. The new identifier has 23 characters, which is why the length becomes 24.
  ASSERT_EQ(tags->Count(), 1);
  EXPECT_EQ(tags->GetTagString(0x0002, 0x0010), "1.2.840.10008.1.2.4.100");
  EXPECT_EQ(tags->GetTag(0)->DataLen, 24); // padded to even with a 0 byte
  EXPECT_EQ(tags->GetTag(0)->Data[23], 0);
  EXPECT_EQ(p.DICOM_Compression(), iedcMPEG);
  // An unknown syntax reads as the stored value.
  tags->SetTagString(0x0002, 0x0010, "1.2.3", true);
  EXPECT_EQ(p.DICOM_Compression(), iedcMPEG);
  // The stored value is still MPEG from the last setter call, so reading RLE shows that a known
  // syntax in the tag takes precedence.
  tags->SetTagString(0x0002, 0x0010, "1.2.840.10008.1.2.5", true);
  EXPECT_EQ(p.DICOM_Compression(), iedcRLE);
}

} // namespace
