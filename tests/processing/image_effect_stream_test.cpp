// The stream record of effect descriptions: the layout against an independent struct writer,
// round trips, the records of older versions, and damaged records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/byte_writer.h"
#include "../support/memory_stream.h"
#include "../support/raised_message.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "processing/image_effect.h"

namespace {

using pixtest::RaisedMessage;

// The saved bytes double as a comparison of effects: equal records mean that every stored field is
// equal, without naming the fields one by one.
std::vector<uint8_t> Record(const TIEImageEffect& e) {
  TMemoryStream s;
  e.SaveToStream(&s);
  return pixtest::StreamBytes(s);
}

// The output path comes first, then the optional arguments: the selection as hex digits and the
// curve text. A failed run is reported without stopping, and the bytes are read before the
// temporary directory goes out of scope.
std::vector<uint8_t> ReferenceRecord(const std::vector<std::string>& Args) {
  pixtest::TTempDir dir;
  const std::string out = dir.File("record.bin");
  std::vector<std::string> cmd = {pixtest::ReferencePython(),
                                  std::string(PIXMORA_TESTS_DIR) + "/processing/reference/effect_record_ref.py", out};
  cmd.insert(cmd.end(), Args.begin(), Args.end());
  const pixtest::TToolResult r = pixtest::RunTool(cmd);
  EXPECT_TRUE(r.Ok()) << r.Describe();
  return pixtest::ReadFileBytes(out);
}

// A description with a value other than the default in every stored field.
void FillEveryField(TIEImageEffect& e) {
  // Applied first, so the direct assignments below have the last word on any field both of them
  // set.
  e.SetAsString("19/0/1/2/3/4/5");
  int32_t n = 11;
  // Every integer field gets a number of its own, so a value loaded into its neighbour's place is
  // noticed.
  for (int32_t* f : {&e.DialogHeight, &e.DialogLeft, &e.DialogTop, &e.DialogWidth, &e.Contrast_Contrast,
                     &e.Contrast_Brightness, &e.HSV_H, &e.HSV_S, &e.HSV_V, &e.HSL_H, &e.HSL_S, &e.HSL_L, &e.RGB_R,
                     &e.RGB_G, &e.RGB_B, &e.BumpMap_Left, &e.BumpMap_Top, &e.BumpMap_Width, &e.BumpMap_Height,
                     &e.BumpMap_Src, &e.Lens_Left, &e.Lens_Top, &e.Lens_Width, &e.Lens_Height, &e.Morph_Filter,
                     &e.Morph_WinSize, &e.Rotate_BackgroundColor, &e.Sharpen_Sharpen, &e.Sharpen_Size,
                     &e.Smooth_Method, &e.Smooth_Strength, &e.Shadow_Color, &e.Shadow_Radius, &e.Shadow_Offset,
                     &e.AutoEnhance_Method, &e.AutoEnhance1_Slope, &e.AutoEnhance1_Range, &e.AutoEnhance1_Quality,
                     &e.AutoEnhance3_Saturation, &e.Crop_Left, &e.Crop_Top, &e.Crop_Right, &e.Crop_Bottom,
                     &e.Crop_BackgroundColor, &e.OtherColor_Method, &e.Colorize_Hue, &e.Colorize_Saturation,
                     &e.OtherEffect_Method, &e.EfValue1, &e.EfValue2, &e.EfValue3, &e.EfColor})
    *f = n++;
  // The nine cells run through the kernel row by row, so index 5 is row 1, column 2 and holds -5.
  // A transposed load would differ.
  for (int i = 0; i < 9; ++i) e.UserFilter_Values.Values[i / 3][i % 3] = -i;
  e.UserFilter_Values.Divisor = 17;
  e.Equalization_ThresholdDown = {1, 2, 3};
  e.Equalization_ThresholdUp = {4, 5, 6};
  e.Equalization_EqDown = {7, 8, 9};
  e.Equalization_EqUp = {10, 11, 12};
  e.BumpMap_Col = {13, 14, 15};
  // The flags are inverted rather than set, because a fixed true would leave those that already
  // default to true unchanged.
  for (bool* b : {&e.Equalization_AutoEqualize, &e.Equalization_Gray, &e.Equalization_Blue, &e.Equalization_Green,
                  &e.Equalization_Red, &e.BumpMap_Auto, &e.Lens_Auto, &e.Rotate_AndCrop, &e.Flip_Horz, &e.Flip_Vert,
                  &e.GammaCorrection_Red, &e.GammaCorrection_Green, &e.GammaCorrection_Blue, &e.Sharpen_AutoSharp,
                  &e.Resize_MaintainAR, &e.Resize_ByPercent, &e.FFT_GrayScale})
    *b = !*b;
  // The steps are exact in binary (1.375, 2.5, 3.625 and so on), so the values can be compared
  // without a tolerance.
  double d = 0.25;
  for (double* f : {&e.Lens_Ref, &e.Rotate_Angle, &e.GammaCorrection_Value, &e.Resize_Height, &e.Resize_Width,
                    &e.AutoEnhance3_Gamma, &e.Pixelize_BlockSize, &e.Colorize_Luminosity})
    *f = d += 1.125;
  e.Rotate_CropAlgorithm = iecaSkewedDocument;
  e.Rotate_Antialias = ierBicubic;
  e.Resize_QualityFilter = rfLanczos3;
  e.Shadow_Position = iespInner;
  e.ColorCurve_Channel = ieccGreen;
  e.ColorCurve_CurvePoints = "0,0,128,200,255,255";
  e.SetFFT_Left(1);
  e.SetFFT_Top(2);
  e.SetFFT_Right(3);
  e.SetFFT_Bottom(4);
  // Fifteen characters without the terminating zero; the offsets in the damage test rely on this
  // length and on the 19 characters of the curve text.
  e.FFT_Selection()->WriteBuffer("selection bytes", 15);
  e.Operation = peOtherColor;
  e.Enabled = false;
}

TEST(ImageEffectStream, DefaultRecordMatchesAnIndependentWriter) {
  TIEImageEffect e;
  const std::vector<uint8_t> ours = Record(e);
  // This is the size with an empty selection and an empty curve. Both parts have variable length,
  // so fields behind them move by the bytes they hold.
  ASSERT_EQ(ours.size(), 417u);
  EXPECT_EQ(std::string(ours.begin() + 8, ours.begin() + 15), "IEPREVS");
  EXPECT_EQ(ours, ReferenceRecord({}));
  e.FFT_Selection()->WriteBuffer("\x01\x02\xFF", 3);
  e.ColorCurve_CurvePoints = "0,0,255,255";
  const std::vector<uint8_t> longer = Record(e);
  // The record grows by exactly the 3 selection bytes and the 11 characters of the curve: the
  // length fields exist even when the parts are empty, and no terminator is stored.
  EXPECT_EQ(longer.size(), 417u + 3 + 11);
  EXPECT_EQ(longer, ReferenceRecord({"0102ff", "0,0,255,255"}));
}

TEST(ImageEffectStream, SaveThenLoadRestoresEveryStoredField) {
  TIEImageEffect source;
  FillEveryField(source);
  const std::vector<uint8_t> bytes = Record(source);
  TIEImageEffect back;
  // This field is not in the record, so loading must leave the value set here alone.
  back.Crop_LockAspectRatio = 1.5;
  TMemoryStream s;
  pixtest::SetStreamBytes(s, bytes);
  back.LoadFromStream(&s);
  // The loader must consume the record exactly, so that data stored behind it in the same stream
  // can be read next.
  EXPECT_EQ(s.Position(), s.Size());
  // Saving the loaded effect again covers all stored fields at once. The named checks below also
  // catch a field that saving and loading would both leave out.
  EXPECT_EQ(Record(back), bytes);
  EXPECT_EQ(back.Crop_LockAspectRatio, 1.5);
  EXPECT_EQ(back.FFT_Selection()->Size(), 15);
  EXPECT_EQ(back.ColorCurve_CurvePoints, "0,0,128,200,255,255");
  for (TPreviewEffect kind : {peOtherColor, peLevels, peRotate, peEqualize, peFFT, peUserFilt, peAutoEnhance}) {
    // The operation is switched on both objects, so the texts compare the parameters of one effect
    // after another.
    source.Operation = back.Operation = kind;
    EXPECT_EQ(back.AsString(), source.AsString());
  }

  pixtest::TTempDir dir;
  source.SaveToFile(dir.File("effect.bin"));
  TIEImageEffect fromFile;
  fromFile.LoadFromFile(dir.File("effect.bin"));
  // The loop has changed source.Operation since bytes was taken, so the file is compared with a
  // fresh record.
  EXPECT_EQ(Record(fromFile), Record(source));
}

// An old record by hand: version, then the fields that version held.
std::vector<uint8_t> OldRecord(int32_t v) {
  // Fields follow stream order, not the order in which versions added them; the block for 11000
  // comes before those for 10008 and 10002. Moving a block shifts everything behind it.
  pixtest::TByteWriter w;
  w.I32(v);
  if (v >= 10001) {
    w.I32(300); // DialogWidth
    w.I32(200); // DialogHeight
    w.I32(75);  // Resize_Width, 32 bits before 11300
  }
  if (v >= 10004) {
    w.I32(60);
    w.U8(0);
    w.U8(0);
  }
  if (v >= 11000) {
    w.I32(5);
    w.I32(6);
  }
  // The filter is stored as one byte here and is expected back as rfLanczos3.
  if (v >= 10008) w.U8(5);
  if (v >= 10002) {
    w.I32(8);
    w.I32(9);
  }
  if (v >= 10004) {
    w.I32(iespTopLeft);
    w.I32(0x0000FF);
  }
  // The running values identify the fields: Contrast_Contrast gets 1 and RGB_B, the last, gets 11.
  for (int32_t i = 0; i < 11; ++i) w.I32(i + 1); // contrast .. RGB
  for (int32_t i = 0; i < 10; ++i) w.I32(2);     // user filter and divisor
  // Four colours of three bytes each; the last one, Equalization_EqUp, therefore receives 9, 10
  // and 11.
  for (int32_t i = 0; i < 12; ++i) w.U8(uint8_t(i));
  if (v >= 10000) w.U8(1);
  if (v >= 10004)
    for (int i = 0; i < 4; ++i) w.U8(1);
  for (int32_t i = 0; i < 4; ++i) w.I32(20 + i); // bump map rectangle
  w.U8(1);
  w.U8(2);
  w.U8(3);
  w.I32(4);
  w.U8(0);
  for (int32_t i = 0; i < 4; ++i) w.I32(30 + i); // lens rectangle
  w.F64(3.5);
  w.U8(0);
  for (int32_t i = 0; i < 6; ++i) w.I32(40 + i); // EfValue1..3, EfColor, morphology
  w.F64(33.0);                                   // Rotate_Angle
  if (v >= 10300) {
    w.U8(1);
    w.I32(iecaSkewedDocument);
  }
  if (v >= 10003) {
    w.U8(1);
    w.U8(0);
  }
  w.F64(2.2);
  if (v >= 10004)
    for (int i = 0; i < 3; ++i) w.U8(0);
  w.I32(50);
  w.I32(51);
  // The third smoothing value exists only from 10300 on; older records must leave Smooth_Strength
  // at its default of 3.
  if (v >= 10300) w.I32(52);
  // The transform rectangle is stored as left, top, right, bottom, so FFT_Right becomes 62.
  for (int32_t i = 0; i < 4; ++i) w.I32(60 + i);
  w.U8(0);
  // The selection is a 32-bit length followed by that many bytes, here 2.
  w.I32(2);
  w.U8(7);
  w.U8(8);
  if (v >= 10004) {
    w.I32(70);
    w.I32(71);
    if (v >= 10006) w.I32(72);
    w.F64(0.5);
    w.I32(73);
    for (int32_t i = 0; i < 5; ++i) w.I32(80 + i);
  }
  if (v >= 10005) {
    // The curve text has a length in front and no terminator, and its channel follows directly.
    w.I32(3);
    w.U8('a');
    w.U8('b');
    w.U8('c');
    w.I32(ieccBlue);
  }
  if (v >= 10007)
    for (int i = 0; i < 5; ++i) w.U8(uint8_t(90 + i));
  if (v >= 10300) w.F64(0.07);
  return w.b;
}

TEST(ImageEffectStream, OlderVersionsLoadTheFieldsTheyHeld) {
  for (int32_t v : {10000, 10004, 10300, 11000}) {
    TIEImageEffect e;
    // Neither value is a default. The operation is missing from these records and must be reset to
    // peContrast, while DialogLeft, missing below 11000, must keep its old value.
    e.Operation = peSharpen;
    e.DialogLeft = -7;
    TMemoryStream s;
    pixtest::SetStreamBytes(s, OldRecord(v));
    e.LoadFromStream(&s);
    // Adds the version to the failure messages of the checks in this pass.
    SCOPED_TRACE(v);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(e.Operation, peContrast);
    EXPECT_EQ(e.Contrast_Contrast, 1);
    EXPECT_EQ(e.RGB_B, 11);
    EXPECT_EQ(e.UserFilter_Values.Divisor, 2);
    EXPECT_EQ(e.Equalization_EqUp, (TRGB{9, 10, 11}));
    EXPECT_TRUE(e.Equalization_AutoEqualize);
    EXPECT_EQ(e.Lens_Ref, 3.5);
    EXPECT_EQ(e.Rotate_Angle, 33.0);
    EXPECT_EQ(e.GammaCorrection_Value, 2.2);
    EXPECT_EQ(e.FFT_Right(), 62);
    EXPECT_EQ(e.FFT_Selection()->Size(), 2);
    EXPECT_EQ(e.DialogWidth, v >= 10001 ? 300 : -1);
    EXPECT_EQ(e.Resize_Width, v >= 10001 ? 75.0 : 100.0);
    EXPECT_EQ(e.Rotate_AndCrop, v >= 10300);
    EXPECT_EQ(e.Smooth_Strength, v >= 10300 ? 52 : 3);
    EXPECT_EQ(e.Flip_Horz, v >= 10003);
    EXPECT_EQ(e.DialogLeft, v >= 11000 ? 5 : -7);
    // Below 10004 the height follows the width and both flags are set.
    EXPECT_EQ(e.Resize_Height, v >= 10004 ? 60.0 : e.Resize_Width);
    EXPECT_EQ(e.Resize_ByPercent, v < 10004);
    EXPECT_EQ(e.Shadow_Position, v >= 10004 ? iespTopLeft : iespBottomRight);
    EXPECT_EQ(e.Crop_Right, v >= 10004 ? 82 : 0);
    EXPECT_EQ(e.ColorCurve_CurvePoints, v >= 10005 ? "abc" : "");
    EXPECT_EQ(e.Levels_MidTone, v >= 10007 ? 91 : 128);
    EXPECT_EQ(e.Pixelize_BlockSize, v >= 10300 ? 0.07 : 0.02);
    EXPECT_EQ(e.Resize_QualityFilter, v >= 10008 ? rfLanczos3 : rfFastLinear);
  }
}

TEST(ImageEffectStream, RecordWithoutVersionIsReadFromItsOwnStart) {
  // A record without version starts with the contrast fields; one placed after other data must
  // be read from its own start, not from the stream's.
  pixtest::TByteWriter w;
  w.Append({0xEE, 0xEE, 0xEE});
  const std::vector<uint8_t> v10000 = OldRecord(10000);
  // The loader first takes these four bytes as a version. Finding 4, below 10000, it has to step
  // back to position 3 and read them again as the contrast; going back to position 0 would read
  // the 0xEE bytes.
  w.I32(4); // contrast 4 doubles as the "version" below 10000
  // The rest of a version-less record: as version 10000 without the version and the auto flag.
  std::vector<uint8_t> body(v10000.begin() + 8, v10000.end());
  // The flag lies behind the 10 remaining integers (40 bytes), the filter with its divisor (40)
  // and the four colours (12), at offset 92.
  body.erase(body.begin() + 4 * 10 + 40 + 12); // Equalization_AutoEqualize
  w.Append(body);
  TMemoryStream s;
  pixtest::SetStreamBytes(s, w.b);
  s.SetPosition(3);
  TIEImageEffect e;
  e.LoadFromStream(&s);
  EXPECT_EQ(e.Contrast_Contrast, 4);
  EXPECT_EQ(e.Contrast_Brightness, 2);
  // This field lies well behind the removed flag, so a loader that still expected the flag would
  // read it one byte off.
  EXPECT_EQ(e.Lens_Ref, 3.5);
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(ImageEffectStream, DamagedRecordsRaiseAndChangeNothing) {
  TIEImageEffect good;
  FillEveryField(good);
  const std::vector<uint8_t> bytes = Record(good);
  // The selection length is at 320 and its data at 324. Everything behind moves by the 15
  // selection bytes, and the channel also by the 19 curve characters. A new stored field ahead of
  // these shifts the numbers.
  const size_t selectionSize = 320, afterSelection = 324 + 15;
  const size_t curveLength = 372 + 15, channel = 376 + 15 + 19;
  // Returns a changed copy, so each case has a single defect. The bytes are overwritten in place
  // and the record does not grow, so the value must fit before its end.
  auto with = [&](size_t at, std::vector<uint8_t> value) {
    std::vector<uint8_t> b = bytes;
    std::copy(value.begin(), value.end(), b.begin() + long(at));
    return b;
  };
  // The damage covers the signature and its length, the final bytes, lengths of 0x7FFFFFFF and
  // 4096 in a record of 451 bytes, out-of-range selectors, and a record cut two bytes behind the
  // selection.
  const struct {
    std::vector<uint8_t> record;
    std::string message;
  } cases[] = {
      {with(8, {'I', 'E', 'P', 'R', 'E', 'V', 'X'}), "Invalid TIEImageEffect stream"},
      {with(4, {8, 0, 0, 0}), "Invalid TIEImageEffect stream"},
      {with(bytes.size() - 4, {41, 0, 0, 0}), "File stream is corrupt"},
      {with(selectionSize, {0xFF, 0xFF, 0xFF, 0x7F}), "File stream is corrupt"},
      {with(curveLength, {0x00, 0x10, 0x00, 0x00}), "File stream is corrupt"},
      {with(channel, {4, 0, 0, 0}), "File stream is corrupt"},
      {with(15, {24, 0, 0, 0}), "File stream is corrupt"},
      {std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(afterSelection) + 2), "File stream is corrupt"},
  };
  for (const auto& c : cases) {
    TIEImageEffect e;
    // Some defects come late in the record, after most fields have been read. The marker survives
    // only if nothing is assigned before the whole record has proved valid.
    e.Sharpen_Size = 77;
    TMemoryStream s;
    pixtest::SetStreamBytes(s, c.record);
    EXPECT_EQ(RaisedMessage([&] { e.LoadFromStream(&s); }), c.message);
    EXPECT_EQ(e.Sharpen_Size, 77);
    EXPECT_EQ(e.Operation, peContrast);
  }
}

} // namespace
