// TIOParams derived properties and operations: IPTC text, EXIF dates, fractions and APEX values,
// GPS, frame delays, descriptive texts, paper sizes, loading options, bit depth, EXIF thumbnail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

// Copies the list by index into a vector, so that one comparison covers both the number of entries
// and their order.
std::vector<std::string> Lines(TStrings& S) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < S.Count(); ++i) r.push_back(S.Strings(i));
  return r;
}

// Dataset 2:25 holds keywords, one record for each. Writing splits the text at commas and trims
// the blanks, so "a, b,c" gives three records. Reading joins them with ", ", which is why the text
// comes back with even spacing and not as it was written.
TEST(IOParamsDerivedTest, KeywordsSplitAndJoin) {
  TIOParams p;
  p.WriteIPTCField(2, 25, "a, b,c");
  TIEIPTCInfoList* l = p.IPTC_Info();
  ASSERT_EQ(l->Count(), 3);
  EXPECT_EQ(l->Strings(0), "a");
  EXPECT_EQ(l->Strings(1), "b");
  EXPECT_EQ(l->Strings(2), "c");
  EXPECT_EQ(p.ReadIPTCField(2, 25), "a, b, c");
  EXPECT_EQ(p.GetIPTC_Photoshop(25), "a, b, c");

  // Rewriting replaces every keyword; empty parts are dropped.
  p.WriteIPTCField(2, 25, "x,,y");
  TStringList out;
  // An entry that must be gone after the read: the list form of ReadIPTCField replaces the list's
  // content rather than adding to it.
  out.Add("stale");
  p.ReadIPTCField(2, 25, &out);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"x", "y"}));
  p.ClearIPTCField(2, 25);
  EXPECT_EQ(p.ReadIPTCField(2, 25), "");
}

TEST(IOParamsDerivedTest, OtherFieldsReplaceDeleteAndClean) {
  TIOParams p;
  TIEIPTCInfoList* l = p.IPTC_Info();
  // The length is given because the text holds zero bytes, at which a plain C string would end: 5
  // + 1 + 5 + 2 = 13. Reading turns the carriage return into a blank and drops the trailing zeros.
  l->AddStringItem(2, 120, std::string("line1\rline2\0\0", 13));
  l->AddStringItem(2, 120, "second");
  EXPECT_EQ(p.ReadIPTCField(2, 120), "line1 line2"); // first record only, cleaned
  p.WriteIPTCField(2, 120, "");                        // deletes only the first match
  ASSERT_EQ(l->Count(), 1);
  EXPECT_EQ(p.ReadIPTCField(2, 120), "second");
  // With one record of this dataset left, the write changes it in place. The later count of 2
  // depends on this: one caption plus the new 2:80 record.
  p.WriteIPTCField(2, 120, "changed");
  EXPECT_EQ(l->Strings(0), "changed");
  // The Photoshop form takes just the dataset number and works on record 2. Reading 1:80 finds
  // nothing, so record and dataset must both match.
  p.SetIPTC_Photoshop(80, "Me");
  EXPECT_EQ(l->Count(), 2);
  EXPECT_EQ(p.ReadIPTCField(2, 80), "Me");
  EXPECT_EQ(p.ReadIPTCField(1, 80), "");
  p.WriteIPTCField(2, 105, ""); // absent and empty: nothing
  EXPECT_EQ(l->Count(), 2);

  TStringList list;
  list.Add("one");
  list.Add("");
  list.Add("two");
  // For datasets other than the keywords the list form is the way to store several records. Empty
  // strings are skipped, so two records result; the plain text read then sees only "one", while
  // the list read returns both.
  p.WriteIPTCField(2, 80, &list);
  EXPECT_EQ(p.ReadIPTCField(2, 80), "one");
  TStringList back;
  p.ReadIPTCField(2, 80, &back);
  EXPECT_EQ(Lines(back), (std::vector<std::string>{"one", "two"}));
}

TEST(IOParamsDerivedTest, ExifDates) {
  TIOParams p;
  EXPECT_EQ(p.EXIF_DateTime2(), 0);
  p.SetEXIF_DateTime("2021:03:04 05:06:07");
  // Dates are numbers of days with the time of day as the fraction, so the two encoded parts are
  // simply added.
  EXPECT_EQ(p.EXIF_DateTime2(), EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0));
  // Each text breaks a different rule: a zero date, blanks, 30 February, month 13, hour 24, wrong
  // separators without a time, and letters in place of digits. All must read as 0, the value for
  // no date, without raising.
  for (const char* bad : {"0000:00:00 00:00:00", "   ", "2021:02:30 00:00:00", "2021:13:01 00:00:00",
                          "2021:01:01 24:00:00", "2021-01-01", "abcd:ef:gh ij:kl:mn"}) {
    p.SetEXIF_DateTimeOriginal(bad);
    EXPECT_EQ(p.EXIF_DateTimeOriginal2(), 0) << bad;
  }
  p.SetEXIF_DateTimeDigitized2(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
  EXPECT_EQ(p.EXIF_DateTimeDigitized(), "1999:12:31 23:59:58");
  // Zero means no date in this direction too: it clears the text instead of writing day zero.
  p.SetEXIF_DateTimeDigitized2(0);
  EXPECT_EQ(p.EXIF_DateTimeDigitized(), "");

  // Blanks around the text and the "D:" prefix are skipped, and the offset +01'00' does not shift
  // the result: 123456 stays 12:34:56. The day is one that exists in leap years only.
  p.SetPDF_CreateDate(" D:20200229123456+01'00' ");
  EXPECT_EQ(p.PDF_CreateDate2(), EncodeDate(2020, 2, 29) + EncodeTime(12, 34, 56, 0));
  // A year alone is not enough for a PDF date; the result is 0 and not the first of January.
  p.SetPDF_ModifyDate("D:2020");
  EXPECT_EQ(p.PDF_ModifyDate2(), 0);
}

TEST(IOParamsDerivedTest, ExposureTimeText) {
  TIOParams p;
  struct Case {
    double Value;
    const char* Text;
  };
  // Values up to 1 are written as a fraction of the rounded reciprocal: 1 / 0.004 = 250 gives
  // "1/250", and 1.0 still gives "1/1". Larger values become whole seconds with halves going to
  // the even number, so 2.5 gives "2" and 3.5 gives "4". Zero and negative values have no text.
  for (const Case& c : {Case{0.004, "1/250"}, {2.0, "2"}, {1.0, "1/1"}, {2.5, "2"}, {3.5, "4"}, {0, ""}, {-1, ""}}) {
    p.SetEXIF_ExposureTime(c.Value);
    EXPECT_EQ(p.EXIF_ExposureTime2(), c.Text) << c.Value;
  }
  // The unit after the number may be singular or plural and in either case, or absent. 1/125 is
  // 0.008.
  p.SetEXIF_ExposureTime2("1/125 seconds");
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime(), 0.008);
  p.SetEXIF_ExposureTime2("2 Second");
  EXPECT_EQ(p.EXIF_ExposureTime(), 2.0);
  p.SetEXIF_ExposureTime2("2");
  EXPECT_EQ(p.EXIF_ExposureTime(), 2.0);
  EXPECT_THROW(p.SetEXIF_ExposureTime2("2/1/3"), EIEException); // holds "1/" but does not start with it
  EXPECT_THROW(p.SetEXIF_ExposureTime2("1.5"), EIEException);   // whole seconds only
  // Both refused texts left the value of the last good call in place.
  EXPECT_EQ(p.EXIF_ExposureTime(), 2.0);
}

TEST(IOParamsDerivedTest, ResolutionAndFNumberText) {
  TIOParams p;
  p.SetEXIF_XResolution(300);
  // The text form is "1/" followed by the number of dots, so 300 gives "1/300" and parsing takes
  // the part after the slash as the resolution.
  EXPECT_EQ(p.EXIF_XResolution2(), "1/300");
  p.SetEXIF_XResolution2("1/72.5 inch");
  EXPECT_EQ(p.EXIF_XResolution(), 72.5);
  // Setting the EXIF resolution also sets the whole-number DPI, where 72.5 becomes 72.
  EXPECT_EQ(p.DpiX(), 72);
  p.SetEXIF_YResolution(-1);
  EXPECT_EQ(p.EXIF_YResolution2(), "");
  // A try block instead of EXPECT_THROW, because the message is checked as well; FAIL reports the
  // case in which nothing is raised.
  try {
    p.SetEXIF_YResolution2("72");
    FAIL() << "a resolution must be a fraction";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Not a fraction");
  }
  EXPECT_EQ(p.EXIF_YResolution(), -1);

  p.SetEXIF_FNumber(2.8);
  EXPECT_EQ(p.EXIF_FNumber2(), "f/2.8");
  for (const char* t : {"F/2.8", "f2.8", "2.8"}) {
    // Reset to the unset value before each spelling, so that a setter doing nothing could not pass
    // on the 2.8 left by the round before.
    p.SetEXIF_FNumber(-1);
    p.SetEXIF_FNumber2(t);
    EXPECT_DOUBLE_EQ(p.EXIF_FNumber(), 2.8) << t;
  }
  EXPECT_THROW(p.SetEXIF_FNumber2("f/abc"), EIEException);
}

TEST(IOParamsDerivedTest, ApexValues) {
  TIOParams p;
  // A shutter speed value v stands for an exposure of 1 / 2^v seconds: 8 gives 1/256.
  p.SetEXIF_ShutterSpeedValue(8);
  EXPECT_EQ(p.EXIF_ShutterSpeedValue2(), "1/256");
  p.SetEXIF_ShutterSpeedValue(-1); // unset
  EXPECT_EQ(p.EXIF_ShutterSpeedValue2(), "");
  p.SetEXIF_ShutterSpeedValue(0); // 2^0 = 1: at most 1, so the number alone
  EXPECT_EQ(p.EXIF_ShutterSpeedValue2(), "1");
  EXPECT_THROW(p.SetEXIF_ShutterSpeedValue2("1/125 sec"), EIEException); // an unknown unit
  // The way back is the base 2 logarithm of the reciprocal, about 8.97 for 1/500.
  p.SetEXIF_ShutterSpeedValue2("1/500 seconds");
  EXPECT_NEAR(p.EXIF_ShutterSpeedValue(), std::log2(500.0), 1e-9);
  // Here 1 / 0.5 = 2, whose logarithm is 1.
  p.SetEXIF_ShutterSpeedValue2("0.5"); // no "1/": the exposure in seconds
  EXPECT_NEAR(p.EXIF_ShutterSpeedValue(), 1.0, 1e-9);

  // An aperture value v stands for the f-number 2^(v/2), so 4 gives f/4. Parsing uses 2 * log2(N),
  // about 4.97 for 5.6 and exactly 2 for f/2.
  p.SetEXIF_ApertureValue(4);
  EXPECT_EQ(p.EXIF_ApertureValue2(), "f/4");
  p.SetEXIF_ApertureValue2("F/5.6");
  EXPECT_NEAR(p.EXIF_ApertureValue(), 2 * std::log2(5.6), 1e-9);
  p.SetEXIF_MaxApertureValue2("2");
  EXPECT_NEAR(p.EXIF_MaxApertureValue(), 2.0, 1e-9);
  p.SetEXIF_MaxApertureValue(-1000); // unset: f/0 is no text
  EXPECT_EQ(p.EXIF_MaxApertureValue2(), "");
}

TEST(IOParamsDerivedTest, GpsCoordinates) {
  TIOParams p;
  EXPECT_EQ(p.EXIF_GPSLatitude_Str(), "");
  // The sign moves into the reference letter and the parts stay positive. 0.8568 * 60 = 51.408
  // gives 51 minutes, and 0.408 * 60 gives 24.48 seconds. Reading the coordinate puts the sign
  // back.
  p.SetEXIF_GPSLatitude(-33.8568);
  EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "S");
  EXPECT_EQ(p.EXIF_GPSLatitudeDegrees(), 33);
  EXPECT_EQ(p.EXIF_GPSLatitudeMinutes(), 51);
  EXPECT_NEAR(p.EXIF_GPSLatitudeSeconds(), 24.48, 1e-6);
  EXPECT_NEAR(p.EXIF_GPSLatitude(), -33.8568, 1e-9);
  // Setting a coordinate other than zero also fills in the GPS version if there is none.
  EXPECT_EQ(p.EXIF_GPSVersionID(), "2.2.0.0");
  // The bytes C2 B0 are the degree sign in UTF-8.
  EXPECT_EQ(p.EXIF_GPSLatitude_Str(), "33\xC2\xB0 51' 24.48\" S");
  p.SetEXIF_GPSLongitude(151.2153);
  EXPECT_EQ(p.EXIF_GPSLongitudeRef(), "E");
  EXPECT_NEAR(p.EXIF_GPSLongitude(), 151.2153, 1e-9);

  TIOParams q;
  q.SetEXIF_GPSLongitude(0);
  EXPECT_EQ(q.EXIF_GPSVersionID(), ""); // zero: no version
  q.SetEXIF_GPSVersionID("2.3.0.0");
  // A version that is already present is kept, not replaced by the default one.
  q.SetEXIF_GPSLatitude(10);
  EXPECT_EQ(q.EXIF_GPSVersionID(), "2.3.0.0");

  // Fractional degrees and minutes as some cameras write them.
  q.SetEXIF_GPSLatitudeRef("N");
  // Adjusting carries fractions down to the next part: 45.5 degrees are 45 degrees 30 minutes, and
  // the 1.5 minutes bring that to 31 minutes 30 seconds. 10.25 degrees become 10 degrees 15
  // minutes.
  q.SetEXIF_GPSLatitudeDegrees(45.5);
  q.SetEXIF_GPSLatitudeMinutes(1.5);
  q.SetEXIF_GPSLatitudeSeconds(0);
  q.SetEXIF_GPSDestLongitudeRef("W");
  q.SetEXIF_GPSDestLongitudeDegrees(10.25);
  q.AdjustGPSCoordinates();
  EXPECT_EQ(q.EXIF_GPSLatitudeDegrees(), 45);
  EXPECT_EQ(q.EXIF_GPSLatitudeMinutes(), 31);
  EXPECT_NEAR(q.EXIF_GPSLatitudeSeconds(), 30, 1e-6);
  EXPECT_EQ(q.EXIF_GPSLatitudeRef(), "N");
  EXPECT_EQ(q.EXIF_GPSDestLongitudeDegrees(), 10);
  EXPECT_EQ(q.EXIF_GPSDestLongitudeMinutes(), 15);
  EXPECT_EQ(q.EXIF_GPSDestLongitudeRef(), "W");
  // A coordinate without reference or value stays absent: no 0 degrees north to be written.
  EXPECT_EQ(q.EXIF_GPSDestLatitudeRef(), "");
}

TEST(IOParamsDerivedTest, ImageDelayTimeByFileType) {
  TIOParams p;
  p.SetFileType(iofGIF);
  // GIF counts in hundredths of a second and ImageDelayTime in milliseconds, so 7 reads as 70.
  // Writing 75 stores 7, as the division drops the remainder.
  p.SetGIF_DelayTime(7);
  EXPECT_EQ(p.ImageDelayTime(), 70);
  p.SetImageDelayTime(75);
  EXPECT_EQ(p.GIF_DelayTime(), 7);
  p.SetFileType(iofAVI);
  p.SetAVI_FrameDelayTime(40.5);
  EXPECT_EQ(p.ImageDelayTime(), 40); // halves to even
  p.SetImageDelayTime(33);
  EXPECT_EQ(p.AVI_FrameDelayTime(), 33);
  p.SetFileType(iofMPEG);
  p.SetImageDelayTime(20);
  EXPECT_EQ(p.MEDIAFILE_FrameDelayTime(), 20);
  EXPECT_EQ(p.ImageDelayTime(), 20);
  p.SetFileType(iofDICOM);
  EXPECT_EQ(p.ImageDelayTime(), 0); // a tag set without rates or frame time
  // A type without a frame delay ignores the write and reads as 0.
  p.SetFileType(iofJPEG);
  p.SetImageDelayTime(99);
  EXPECT_EQ(p.ImageDelayTime(), 0);
}

TEST(IOParamsDerivedTest, DicomCharacterSetAndFrameTime) {
  TIOParams p;
  EXPECT_EQ(p.DICOM_CharacterSet(), "");
  // Asking for the character set must not create the tag set; the write below does.
  EXPECT_FALSE(p.DICOM_Tags_Assigned());
  p.SetDICOM_CharacterSet("ISO_IR 192");
  EXPECT_EQ(p.DICOM_CharacterSet(), "ISO_IR 192");
  EXPECT_EQ(p.DICOM_FrameTime(), 0);
  // The frame time goes into (0018,1063), a DS text.
  p.SetDICOM_FrameTime(40);
  EXPECT_EQ(p.DICOM_FrameTime(), 40);
  EXPECT_EQ(p.DICOM_Tags()->GetTag(0x0018, 0x1063)->DataType, dvDS);
}

// The texts depend on two pieces of global state, the registered file formats and the message
// language. The language is put back after each test because other tests in the same process share
// it.
class IOParamsTextTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileFormats();
    fOldLanguage = GetGlobalSettings()->MsgLanguage();
    GetGlobalSettings()->SetMsgLanguage(msEnglish);
  }
  void TearDown() override { GetGlobalSettings()->SetMsgLanguage(fOldLanguage); }
  TMsgLanguage fOldLanguage{};
};

TEST_F(IOParamsTextTest, FileTypeStr) {
  TIOParams p;
  p.SetFileType(iofTIFF);
  p.SetTIFF_Compression(ioTIFF_LZW);
  const TIEFileFormatInfo* tiff = IEFindFileFormatInfo(iofTIFF);
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(p.FileTypeStr(), tiff->FullName + " (TIF LZW)");
  p.SetTIFF_Compression(ioTIFF_UNKNOWN);
  EXPECT_EQ(p.FileTypeStr(), tiff->FullName + " (TIF)");
  p.SetFileType(iofJPEG);
  p.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
  const TIEFileFormatInfo* jpeg = IEFindFileFormatInfo(iofJPEG);
  // Extensions are separated by semicolons and the text shows the first one. With a single
  // extension find returns npos, and substr then takes the whole string.
  const std::string firstExt = jpeg->Extensions.substr(0, jpeg->Extensions.find(';'));
  EXPECT_EQ(p.FileTypeStr(), jpeg->FullName + " (" + firstExt + " Gray Scale)");
  p.SetFileType(iofTGA);
  p.SetTGA_Compressed(false);
  EXPECT_NE(p.FileTypeStr().find(" Uncompressed)"), std::string::npos);
  p.SetFileType(iofUnknown);
  EXPECT_EQ(p.FileTypeStr(), "");
}

TEST_F(IOParamsTextTest, ImageInfoStr) {
  TIOParams p;
  p.SetOriginalWidth(640);
  p.SetOriginalHeight(480);
  p.SetSamplesPerPixel(3);
  p.SetBitsPerSample(8);
  // The colours follow from samples times bits: 3 * 8 = 24 bits is "16M", 1 * 8 gives 2^8 = 256, 3
  // * 16 is shown as "48 bit", and three 32-bit samples count as HDR.
  EXPECT_EQ(p.ImageInfoStr(), "640 x 480 pixels, 16M Colors");
  p.SetSamplesPerPixel(1);
  EXPECT_EQ(p.ImageInfoStr(), "640 x 480 pixels, " + IEIntToGroupedStr(256) + " Colors");
  p.SetSamplesPerPixel(3);
  p.SetBitsPerSample(16);
  EXPECT_EQ(p.ImageInfoStr(), "640 x 480 pixels, 48 bit Colors");
  p.SetBitsPerSample(32);
  EXPECT_EQ(p.ImageInfoStr(), "640 x 480 pixels, RGB HDR");
  // Without a width the size part is left out altogether.
  p.SetOriginalWidth(0);
  p.SetSamplesPerPixel(4);
  p.SetBitsPerSample(8);
  EXPECT_EQ(p.ImageInfoStr(), "16M Colors");
  p.SetSamplesPerPixel(1);
  // With 32 bits the exponent becomes 0, and 2^0 = 1 colour.
  p.SetBitsPerSample(32); // the exponent taken modulo 32
  EXPECT_EQ(p.ImageInfoStr(), "1 Colors");
}

TEST(IOParamsDerivedTest, PaperSizesAndLayout) {
  TIOParams p;
  EXPECT_EQ(p.PS_PaperSize(), iepA4);
  p.SetPS_PaperSize(iepLegal);
  // Sizes are in points, 72 to the inch: legal paper of 8.5 by 14 inches is 612 by 1008.
  EXPECT_EQ(p.PS_PaperWidth(), 612);
  EXPECT_EQ(p.PS_PaperHeight(), 1008);
  p.SetPS_PaperSize(iepAuto); // ignored
  EXPECT_EQ(p.PS_PaperSize(), iepLegal);
  // The paper size is worked out from the width and height, so dimensions that match no known
  // paper read as unknown.
  p.SetPS_PaperWidth(0);
  p.SetPS_PaperHeight(0);
  EXPECT_EQ(p.PS_PaperSize(), iepUnknown);

  p.SetPDF_PaperLayout(ielLandscape);
  EXPECT_EQ(p.PDF_PaperWidth(), 842);
  EXPECT_EQ(p.PDF_PaperSize(), iepA4);
  // The layout set before stays in force when the paper changes, so letter comes out turned, 792
  // by 612.
  p.SetPDF_PaperSize(iepLetter);
  EXPECT_EQ(p.PDF_PaperWidth(), 792);
  EXPECT_EQ(p.PDF_PaperHeight(), 612);
  p.SetPDF_PaperSize(iepLedger);
  EXPECT_EQ(p.PDF_PaperWidth(), 1224);
  EXPECT_EQ(p.PDF_PaperHeight(), 792);
  EXPECT_EQ(p.PDF_PaperLayout(), ielPortrait); // ledger and tabloid count as portrait
  p.SetPDF_PaperLayout(ielLandscape);          // and are never turned
  EXPECT_EQ(p.PDF_PaperWidth(), 1224);
  EXPECT_EQ(p.PDF_PaperSize(), iepLedger);
  // Like the automatic size, unknown is no size to set and is ignored.
  p.SetPDF_PaperSize(iepUnknown);
  EXPECT_EQ(p.PDF_PaperSize(), iepLedger);
  p.SetPDF_PaperWidth(100);
  EXPECT_EQ(p.PDF_PaperSize(), iepUnknown);
}

// The tests here replace the global parameter defaults, so each one saves them first and restores
// them afterwards, even when an assertion ends the test early.
class IOParamsOptimizeTest : public ::testing::Test {
protected:
  void SetUp() override { fOld = GetGlobalSettings()->IOParamDefaults(); }
  void TearDown() override { GetGlobalSettings()->SetIOParamDefaults(fOld); }
  TIOParamDefaults fOld;
};

TEST_F(IOParamsOptimizeTest, SizedAndUnsized) {
  // Values unlike those the optimizer chooses, so that a field taken from the defaults can be told
  // from one set by the call. The defaults must be in place before p is built.
  TIOParamDefaults def = fOld;
  def.JPEG_Scale = ioJPEG_HALF;
  def.JPEG_DCTMethod = ioJPEG_FLOAT;
  def.RAW_EmbeddedJpegMinWidth = 1234;
  GetGlobalSettings()->SetIOParamDefaults(def);
  TIOParams p;
  p.OptimizeLoadingParams(100, 80, true);
  EXPECT_TRUE(p.AutoScaleImport());
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_AUTOCALC);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  EXPECT_TRUE(p.GetThumbnail());
  EXPECT_EQ(p.JPEG_DCTMethod(), ioJPEG_FLOAT);
  EXPECT_EQ(p.LoadToWidth(), 100);
  EXPECT_EQ(p.LoadToHeight(), 80);
  EXPECT_TRUE(p.RAW_HalfSize());
  EXPECT_TRUE(p.RAW_GetEmbeddedJpeg());
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 100);
  EXPECT_EQ(p.RAW_EmbeddedJpegLoading(), ierlScaled);
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  EXPECT_EQ(p.J2000_Reduce(), -1);
  EXPECT_TRUE(p.IEN_GetThumbnail());
  // An embedded thumbnail must fill the display size to stand for the picture.
  EXPECT_EQ(p.ThumbnailMinWidth(), 100);
  EXPECT_EQ(p.ThumbnailMinHeight(), 80);

  // For a large display size an embedded thumbnail or a half-size decode would be too small, so
  // these shortcuts are switched off again on the same object.
  p.OptimizeLoadingParams(1600, 1200, true);
  EXPECT_FALSE(p.JPEG_GetExifThumbnail());
  EXPECT_FALSE(p.RAW_HalfSize());
  EXPECT_FALSE(p.RAW_GetExifThumbnail());
  EXPECT_FALSE(p.IEN_GetThumbnail());

  // The last argument alone can forbid thumbnails, even at a size that would otherwise use them.
  p.OptimizeLoadingParams(100, 80, false);
  EXPECT_FALSE(p.GetThumbnail());

  // No display size undoes the earlier calls: the scale returns to half and the minimum RAW width
  // to 1234, both from the global defaults, and thumbnails are off even though the last argument
  // allows them.
  p.OptimizeLoadingParams(0, 0, true);
  EXPECT_FALSE(p.AutoScaleImport());
  EXPECT_EQ(p.ThumbnailMinWidth(), 0);
  EXPECT_EQ(p.ThumbnailMinHeight(), 0);
  EXPECT_EQ(p.JPEG_Scale(), ioJPEG_HALF);
  EXPECT_FALSE(p.JPEG_GetExifThumbnail());
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_FALSE(p.RAW_GetExifThumbnail());
  EXPECT_FALSE(p.IEN_GetThumbnail());
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth(), 1234);
  EXPECT_EQ(p.RAW_GetEmbeddedJpeg(), def.RAW_GetEmbeddedJpeg);
  EXPECT_EQ(p.J2000_Reduce(), 0);
}

TEST(IOParamsDerivedTest, UpdateBitDepth) {
  // One row holds the pixel format and file type going in, then the expected bits, samples and the
  // colour space of each codec. The file type matters where a format cannot store the bitmap's
  // depth.
  struct Case {
    TIEPixelFormat Pf;
    int32_t Out, Bps, Spp;
    TIOJPEGColorspace Jpeg;
    TIOJ2000ColorSpace J2000;
    TIOTIFFPhotometInterpret Tiff;
  };
  // clang-format off
  const Case cases[] = {
      {ie1g,     1, 1,  1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO},
      {ie8p,     1, 8,  1, ioJPEG_YCbCr,   ioJ2000_RGB,     ioTIFF_RGBPALETTE},
      {ie8g,     1, 8,  1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO},
      {ie16g,    1, 16, 1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO},
      {ie24RGB,  1, 8,  3, ioJPEG_YCbCr,   ioJ2000_RGB,     ioTIFF_RGB},
      {ie32f,    1, 32, 1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO},
      {ieCMYK,   1, 8,  4, ioJPEG_CMYK,    ioJ2000_RGB,     ioTIFF_CMYK},
      {ieCMYK,   2, 8,  3, ioJPEG_CMYK,    ioJ2000_RGB,     ioTIFF_CMYK}, // GIF: at most 3 samples
      {ie48RGB,  1, 16, 3, ioJPEG_YCbCr,   ioJ2000_RGB,     ioTIFF_RGB},
      {ie48RGB,  4, 8,  3, ioJPEG_YCbCr,   ioJ2000_RGB,     ioTIFF_RGB},  // PCX: at most 8 bits
      {ieCIELab, 1, 8,  3, ioJPEG_YCbCr,   ioJ2000_RGB,     ioTIFF_CIELAB},
      {ie32RGB,  1, 8,  4, ioJPEG_YCbCr,   ioJ2000_RGB,     ioTIFF_RGB},
  };
  // clang-format on
  for (const Case& c : cases) {
    TIOParams p;
    p.SetJ2000_ColorSpace(ioJ2000_YCbCr); // not a value of the table: every row must set it
    p.UpdateBitDepth(c.Pf, c.Out);
    EXPECT_EQ(p.BitsPerSample(), c.Bps) << c.Pf << "/" << c.Out;
    EXPECT_EQ(p.SamplesPerPixel(), c.Spp) << c.Pf << "/" << c.Out;
    EXPECT_EQ(p.JPEG_ColorSpace(), c.Jpeg) << c.Pf;
    EXPECT_EQ(p.TIFF_JPEGColorSpace(), c.Jpeg) << c.Pf;
    EXPECT_EQ(p.J2000_ColorSpace(), c.J2000) << c.Pf;
    EXPECT_EQ(p.TIFF_PhotometInterpret(), c.Tiff) << c.Pf;
    // Only the 32-bit RGB format switches on BMP transparency.
    EXPECT_EQ(p.BMP_HandleTransparency(), c.Pf == ie32RGB) << c.Pf;
  }
  // A null pixel format must change nothing. 5 bits is a depth that no row of the table produces,
  // so any write would show.
  TIOParams p;
  p.SetBitsPerSample(5);
  p.UpdateBitDepth(ieNull, iofTIFF);
  p.UpdateBPSAndSPP(ieNull);
  EXPECT_EQ(p.BitsPerSample(), 5);

  // The short form: bits and samples only, grey also making the JPEG colour space grey.
  struct Short {
    TIEPixelFormat Pf;
    int32_t Bps, Spp;
  };
  // Two results differ from the long form: 48-bit RGB gets 8 bits, and CMYK gets 3 samples instead
  // of 4.
  for (const Short& c : {Short{ie1g, 1, 1}, {ie8p, 8, 1}, {ie8g, 8, 1}, {ie16g, 16, 1}, {ie32f, 32, 1},
                         {ie32RGB, 8, 4}, {ie48RGB, 8, 3}, {ieCMYK, 8, 3}}) {
    TIOParams q;
    q.SetJPEG_ColorSpace(ioJPEG_CMYK);
    q.UpdateBPSAndSPP(c.Pf);
    EXPECT_EQ(q.BitsPerSample(), c.Bps) << c.Pf;
    EXPECT_EQ(q.SamplesPerPixel(), c.Spp) << c.Pf;
    // Starting from CMYK shows which formats touch the colour space: just the 8-bit grey one does,
    // while 1-bit, 16-bit and float grey leave it alone.
    EXPECT_EQ(q.JPEG_ColorSpace(), c.Pf == ie8g ? ioJPEG_GRAYLEV : ioJPEG_CMYK) << c.Pf;
  }
}

TEST(IOParamsDerivedTest, ExifThumbnailFromTheOwningBitmap) {
  TIEBitmap owner;
  ASSERT_TRUE(owner.Allocate(400, 200, ie24RGB));
  // The parameters keep a pointer to the bitmap they belong to, so owner is declared first and
  // outlives p.
  TIOParams p(&owner);
  // The picture is fitted into the box with its proportions kept: 160 / 400 = 0.4, and 200 * 0.4 =
  // 80.
  p.UpdateEXIFThumbnail(160, 160, rfTriangle, true);
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 160);
  EXPECT_EQ(p.EXIF_Bitmap()->Height(), 80);
  EXPECT_EQ(p.EXIF_Bitmap()->PixelFormat(), ie24RGB);

  TIOParams orphan;
  orphan.UpdateEXIFThumbnail(160, 160, rfTriangle, true);
  ASSERT_NE(orphan.EXIF_Bitmap(), nullptr); // made, left empty
  EXPECT_EQ(orphan.EXIF_Bitmap()->Width(), 0);
}

// Reading parameters that cannot be read answers false, raising nothing (the reads themselves are
// tested with the I/O component).
TEST(IOParamsDerivedTest, ReadingParametersThatCannotBeReadAnswersFalse) {
  TIOParams p;
  EXPECT_FALSE(p.Read(std::string("/nonexistent/x.jpg"), int32_t(3)));
  EXPECT_EQ(p.FileType(), iofUnknown);
  // No data is refused even though the file type is given.
  EXPECT_FALSE(p.Read(nullptr, 0, iofJPEG));
}

} // namespace
