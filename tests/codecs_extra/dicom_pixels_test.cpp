// DICOM pixel decoding: every encoding read with the stored samples kept (iedrSetBlackWhite)
// against pydicom's pixel_array of the same file decoded to native data by dcmtk or GDCM, colour
// conversions against dcm2pnm, and the decoder's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dicom_test_support.h"

using namespace extratest;

namespace {

// pydicom's pixel_array: Frames x Rows x Columns x Samples.
struct TPyPixels {
  int32_t Frames = 0, Rows = 0, Columns = 0, Samples = 0;
  std::vector<double> V;
  double At(int32_t f, int32_t y, int32_t x, int32_t s) const {
    return V[size_t(((int64_t(f) * Rows + y) * Columns + x) * Samples + s)];
  }
};

class DicomPixelsTest : public TExtraCodecTest {
protected:
  void SetUp() override {
    TExtraCodecTest::SetUp();
    ASSERT_TRUE(pixtest::ToolAvailable("dcmcjpeg", "dcmtk"));
    ASSERT_TRUE(pixtest::ToolAvailable("gdcmconv", "libgdcm-tools"));
  }
  static std::string Script() { return std::string(PIXMORA_TESTS_DIR) + "/codecs_extra/dicom_ref.py"; }
  // A native source file of the named kind (dicom_ref.py make), made once per test.
  std::string Make(const std::string& Kind) {
    const std::string out = Tmp(Kind + ".dcm");
    if (!std::filesystem::exists(out)) {
      EXPECT_TRUE(pixtest::Succeeded(Run({pixtest::ReferencePython(), Script(), "make", Kind, out})));
    }
    return out;
  }
  // Runs Tool In Out (with Options between) and answers Out.
  std::string Convert(const std::vector<std::string>& Tool, const std::string& In, const std::string& Name) {
    const std::string out = Tmp(Name);
    std::vector<std::string> args = Tool;
    args.push_back(In);
    args.push_back(out);
    EXPECT_TRUE(pixtest::Succeeded(Run(args)));
    return out;
  }
  TPyPixels Pixels(const std::string& File) {
    const std::string out = Tmp("pixels.bin");
    TPyPixels p;
    if (!pixtest::Succeeded(Run({pixtest::ReferencePython(), Script(), "pixels", File, out}))) {
      ADD_FAILURE() << "pydicom could not read " << File;
      return p;
    }
    const auto d = Bytes(out);
    const auto nl = std::find(d.begin(), d.end(), uint8_t('\n'));
    std::sscanf(std::string(d.begin(), nl).c_str(), "%d %d %d %d", &p.Frames, &p.Rows, &p.Columns, &p.Samples);
    p.V.resize((d.end() - nl - 1) / 8);
    std::memcpy(p.V.data(), &*(nl + 1), p.V.size() * 8);
    return p;
  }
  static pixtest::TToolResult Run(const std::vector<std::string>& Args) { return pixtest::RunTool(Args); }
};

// Our frame Frame of File against pydicom's samples of Reference, each sample mapped by Expect.
void ExpectSamples(TDicomRead& Ours, const TPyPixels& Ref, int32_t Frame, int32_t Tolerance,
                   const std::function<double(double)>& Expect = [](double v) { return v; }) {
  ASSERT_FALSE(Ours.Aborting) << Ours.Why;
  ASSERT_EQ(Ours.Bitmap.Width(), Ref.Columns);
  ASSERT_EQ(Ours.Bitmap.Height(), Ref.Rows);
  int32_t worst = 0, wx = 0, wy = 0;
  for (int32_t y = 0; y < Ref.Rows; ++y)
    for (int32_t x = 0; x < Ref.Columns; ++x)
      for (int32_t s = 0; s < Ref.Samples; ++s) {
        const int32_t d = int32_t(std::abs(BitmapSample(Ours.Bitmap, x, y, s) - Expect(Ref.At(Frame, y, x, s))));
        if (d > worst) worst = d, wx = x, wy = y;
      }
  EXPECT_LE(worst, Tolerance) << "at " << wx << "," << wy;
}

TEST_F(DicomPixelsTest, EveryEncodingGivesTheStoredSamples) {
  struct TCase {
    const char* Kind;
    std::vector<std::string> Encode; // empty: the native file itself
    std::vector<std::string> Decode; // to native data for pydicom; empty: pydicom reads it
    TIEPixelFormat Format;
    int32_t Tolerance;
  };
  const std::vector<TCase> cases = {
      {"g8", {}, {}, ie8g, 0},
      {"g12", {}, {}, ie16g, 0},
      {"g16", {}, {}, ie16g, 0},
      {"rgb8", {}, {}, ie24RGB, 0},
      {"rgb8_planar", {}, {}, ie24RGB, 0},
      {"g12", {"dcmconv", "+ti"}, {}, ie16g, 0},
      {"g12", {"dcmconv", "+tb"}, {}, ie16g, 0},
      {"rgb8", {"dcmconv", "+tb"}, {}, ie24RGB, 0},
      {"g8", {"dcmcrle"}, {"dcmdrle"}, ie8g, 0},
      {"g12", {"dcmcrle"}, {"dcmdrle"}, ie16g, 0},
      {"rgb8", {"dcmcrle"}, {"dcmdrle"}, ie24RGB, 0},
      {"g8", {"dcmcjpeg", "+e1"}, {"dcmdjpeg"}, ie8g, 0},
      {"g12", {"dcmcjpeg", "+e1"}, {"dcmdjpeg"}, ie16g, 0},
      {"g16", {"dcmcjpeg", "+e1"}, {"dcmdjpeg"}, ie16g, 0},
      {"rgb8", {"dcmcjpeg", "+el"}, {"dcmdjpeg"}, ie24RGB, 0},
      {"g8", {"dcmcjpeg", "+eb"}, {"dcmdjpeg"}, ie8g, 2},
      {"rgb8", {"dcmcjpeg", "+eb"}, {"dcmdjpeg"}, ie24RGB, 3},
      {"g12", {"gdcmconv", "--j2k"}, {"gdcmconv", "--raw"}, ie16g, 0},
      {"g8", {"gdcmconv", "--j2k"}, {"gdcmconv", "--raw"}, ie8g, 0},
      {"rgb8", {"gdcmconv", "--j2k"}, {"gdcmconv", "--raw"}, ie24RGB, 0},
  };
  int32_t n = 0;
  for (const TCase& c : cases) {
    const std::string src = Make(c.Kind);
    std::string label = std::string(c.Kind);
    for (const auto& a : c.Encode)
      label += " " + a;
    SCOPED_TRACE(label);
    const std::string enc =
        c.Encode.empty() ? src : Convert(c.Encode, src, "enc" + std::to_string(n) + ".dcm");
    const std::string ref = c.Decode.empty() ? enc : Convert(c.Decode, enc, "dec" + std::to_string(n) + ".dcm");
    ++n;
    auto ours = ReadDicom(Bytes(enc));
    EXPECT_EQ(ours->Bitmap.PixelFormat(), c.Format) << ours->Why;
    ExpectSamples(*ours, Pixels(ref), 0, c.Tolerance);
  }
}

// Colour conversions (palette, YBR_FULL_422, YBR_FULL of baseline JPEG) against dcm2pnm's RGB.
// An odd-width YBR_FULL_422 row ends inside a group, which tools lay out differently: its first
// row is compared, and the rest must decode within the bitmap.
TEST_F(DicomPixelsTest, ColourConversionsMatchDcm2pnm) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcm2pnm", "dcmtk"));
  struct TCase {
    std::string File;
    bool Jpeg;
    int32_t Tolerance;
    int32_t Rows; // compared rows; 0: all
  };
  const std::vector<TCase> cases = {{Make("palette8"), false, 0, 0},
                                    {Make("ybr422_odd"), false, 2, 1},
                                    {Sample("dicom/SC_ybr_full_422_uncompressed.dcm"), false, 2, 0},
                                    {Sample("dicom/SC_rgb_jpeg_dcmtk.dcm"), true, 3, 0},
                                    {Sample("dicom/SC_rgb_rle_2frame.dcm"), false, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string native = c.Jpeg ? Convert({"dcmdjpeg"}, c.File, "native.dcm") : c.File;
    const std::string ppm = Tmp("ref.ppm");
    ASSERT_TRUE(pixtest::Succeeded(Run({"dcm2pnm", "+op", native, ppm})));
    const TRefImage ref = ParseRef(Bytes(ppm));
    ASSERT_TRUE(ref.Valid());
    auto ours = ReadDicom(Bytes(c.File));
    ASSERT_FALSE(ours->Aborting) << ours->Why;
    ASSERT_EQ(ours->Bitmap.PixelFormat(), ie24RGB);
    ASSERT_EQ(ours->Bitmap.Width(), ref.Width);
    ASSERT_EQ(ours->Bitmap.Height(), ref.Height);
    int32_t worst = 0;
    for (int32_t y = 0; y < (c.Rows ? c.Rows : ref.Height); ++y)
      for (int32_t x = 0; x < ref.Width; ++x)
        for (int32_t s = 0; s < 3; ++s)
          worst = std::max(worst, std::abs(BitmapSample(ours->Bitmap, x, y, s) - ref.At(x, y, s)));
    EXPECT_LE(worst, c.Tolerance);
  }
}

// MONOCHROME1 keeps its samples inverted within the stored bits; frames are found by index, the
// last one for an index beyond it, with or without an offset table.
TEST_F(DicomPixelsTest, InversionAndFrames) {
  {
    auto ours = ReadDicom(Bytes(Make("g8_mono1")));
    ExpectSamples(*ours, Pixels(Make("g8")), 0, 0, [](double v) { return 255 - v; });
    ours = ReadDicom(Bytes(Make("g12_mono1")));
    ExpectSamples(*ours, Pixels(Make("g12")), 0, 0, [](double v) { return 4095 - v; });
  }
  const std::string native = Make("g16_frames");
  const TPyPixels ref = Pixels(native);
  const std::string rle = Convert({"dcmcrle"}, native, "frames_rle.dcm");
  // dcmcjpeg writes an empty offset table: frames are found by walking the items.
  const std::string sv1 = Convert({"dcmcjpeg", "+e1"}, native, "frames_sv1.dcm");
  const std::string withTable = Convert({"dcmcjpeg", "+e1", "+ot"}, native, "frames_sv1_table.dcm");
  for (const std::string& f : {native, rle, sv1, withTable}) {
    SCOPED_TRACE(f);
    for (int32_t index : {0, 1, 2, 7}) {
      auto ours = ReadDicom(Bytes(f), false, iedrSetBlackWhite, index);
      EXPECT_EQ(ours->Params.ImageIndex(), std::min(index, 2));
      EXPECT_EQ(ours->Params.ImageCount(), 3);
      ExpectSamples(*ours, ref, std::min(index, 2), 0);
    }
  }
  // Both frames of the two-frame RLE sample differ and match pydicom's.
  const TPyPixels two = Pixels(Sample("dicom/SC_rgb_rle_2frame.dcm"));
  for (int32_t index : {0, 1}) {
    auto ours = ReadDicom(Bytes(Sample("dicom/SC_rgb_rle_2frame.dcm")), false, iedrSetBlackWhite, index);
    ExpectSamples(*ours, two, index, 0);
  }
}

// 32-bit integer doses by value, normalised over the frame after the rescale, in every encoding.
TEST_F(DicomPixelsTest, IntegerDosesAreNormalisedByValue) {
  for (const char* f : {"dicom/rtdose.dcm", "dicom/rtdose_expb.dcm", "dicom/rtdose_rle.dcm"}) {
    SCOPED_TRACE(f);
    const TPyPixels ref = Pixels(Sample(f));
    for (int32_t frame : {0, 5, 14}) {
      auto ours = ReadDicom(Bytes(Sample(f)), false, iedrSetBlackWhite, frame);
      ASSERT_FALSE(ours->Aborting) << ours->Why;
      ASSERT_EQ(ours->Bitmap.PixelFormat(), ie32f);
      const double m = ours->Params.DICOM_RescaleSlope(), b = ours->Params.DICOM_RescaleIntercept();
      double lo = 1e300, hi = -1e300;
      for (int32_t y = 0; y < ref.Rows; ++y)
        for (int32_t x = 0; x < ref.Columns; ++x) {
          lo = std::min(lo, ref.At(frame, y, x, 0));
          hi = std::max(hi, ref.At(frame, y, x, 0));
        }
      const double range = hi > lo ? (hi - lo) * m : 2.0;
      for (int32_t y = 0; y < ref.Rows; ++y) {
        const float* row = static_cast<const float*>(ours->Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < ref.Columns; ++x)
          ASSERT_NEAR(row[x], ((ref.At(frame, y, x, 0) * m + b) - (lo * m + b)) / range, 1e-5) << x << "," << y;
      }
    }
  }
}

// Frames the system cannot decode end with Aborting and a reason; none is taken for success.
TEST_F(DicomPixelsTest, UndecodableFramesAbort) {
  const std::string ee = Convert({"dcmcjpeg", "+ee"}, Make("g12"), "g12_ee.dcm");
  for (const std::string& f : {ee, Sample("dicom/JPGExtended.dcm"), Sample("dicom/JPEGLSNearLossless_08.dcm")}) {
    SCOPED_TRACE(f);
    auto ours = ReadDicom(Bytes(f));
    EXPECT_TRUE(ours->Aborting);
    EXPECT_FALSE(ours->Why.empty());
  }
}

} // namespace
