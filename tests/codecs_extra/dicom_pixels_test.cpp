// DICOM pixel decoding: every encoding read with the stored samples kept (iedrSetBlackWhite)
// against pydicom's pixel_array of the same file decoded to native data by dcmtk or GDCM, colour
// conversions against dcm2pnm, and the decoder's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "core/color_helpers.h"
#include "dicom_test_support.h"
#include "support/allocation_watch.h"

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
      {"g12", {"dcmcjpeg", "+ee"}, {"dcmdjpeg"}, ie16g, 0},
      {"rgb12", {"dcmcjpeg", "+ee"}, {"dcmdjpeg"}, ie48RGB, 0},
      {"rgb16", {"dcmcjpeg", "+el"}, {"dcmdjpeg"}, ie48RGB, 0},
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
  // 16-bit colour keeps red, green and blue where ie48RGB holds them.
  {
    auto ours = ReadDicom(Bytes(Sample("dicom/SC_rgb_rle_16bit.dcm")));
    EXPECT_EQ(ours->Bitmap.PixelFormat(), ie48RGB);
    ExpectSamples(*ours, Pixels(Sample("dicom/SC_rgb_rle_16bit.dcm")), 0, 0);
  }
  // Both frames of the two-frame RLE sample differ and match pydicom's.
  const TPyPixels two = Pixels(Sample("dicom/SC_rgb_rle_2frame.dcm"));
  for (int32_t index : {0, 1}) {
    auto ours = ReadDicom(Bytes(Sample("dicom/SC_rgb_rle_2frame.dcm")), false, iedrSetBlackWhite, index);
    ExpectSamples(*ours, two, index, 0);
  }
}

// The file's window over 12-bit samples (iedrAdjust) against dcm2pnm's 16-bit output of the same
// window, in a frame of fewer samples than values and in one of more.
TEST_F(DicomPixelsTest, WindowedSamplesMatchDcm2pnm) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcm2pnm", "dcmtk"));
  for (const std::string kind : {"g12_window", "g12_window_large"}) {
    SCOPED_TRACE(kind);
    const std::string file = Make(kind), pgm = Tmp(kind + ".pgm");
    ASSERT_TRUE(pixtest::Succeeded(Run({"dcm2pnm", "+Wi", "1", "+opw", file, pgm})));
    const std::vector<uint8_t> text = Bytes(pgm);
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string magic;
    int32_t w = 0, h = 0, top = 0;
    in >> magic >> w >> h >> top;
    ASSERT_EQ(magic, "P2");
    ASSERT_EQ(top, 65535);
    auto ours = ReadDicom(Bytes(file), false, iedrAdjust);
    ASSERT_FALSE(ours->Aborting) << ours->Why;
    ASSERT_EQ(ours->Bitmap.Width(), w);
    ASSERT_EQ(ours->Bitmap.Height(), h);
    int32_t worst = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int32_t v = 0;
        in >> v;
        worst = std::max(worst, int32_t(std::abs(BitmapSample(ours->Bitmap, x, y, 0) - v)));
      }
    EXPECT_LE(worst, 1);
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

// The sample file in 12-bit extended JPEG gives dcmdjpeg's stored samples (through pydicom).
TEST_F(DicomPixelsTest, ExtendedJpegSampleMatchesDcmdjpeg) {
  const std::string file = Sample("dicom/JPGExtended.dcm");
  auto ours = ReadDicom(Bytes(file));
  EXPECT_EQ(ours->Bitmap.PixelFormat(), ie16g);
  EXPECT_EQ(ours->Params.BitsPerSample(), 12);
  ExpectSamples(*ours, Pixels(Convert({"dcmdjpeg"}, file, "jpgextended_native.dcm")), 0, 0);
}

// Frames the system cannot decode end with Aborting and a reason; none is taken for success.
TEST_F(DicomPixelsTest, UndecodableFramesAbort) {
  for (const std::string& f : {Sample("dicom/JPEGLSNearLossless_08.dcm")}) {
    SCOPED_TRACE(f);
    auto ours = ReadDicom(Bytes(f));
    EXPECT_TRUE(ours->Aborting);
    EXPECT_FALSE(ours->Why.empty());
  }
}


void PutU32At(std::vector<uint8_t>& d, size_t i, uint32_t v) {
  for (int k = 0; k < 4; ++k)
    d[i + size_t(k)] = uint8_t(v >> (8 * k));
}
size_t Find(const std::vector<uint8_t>& d, std::initializer_list<uint8_t> what, size_t from = 0) {
  const auto it = std::search(d.begin() + ptrdiff_t(from), d.end(), what.begin(), what.end());
  return it == d.end() ? std::string::npos : size_t(it - d.begin());
}

// A native 8-bit palette image of 8 x 1 with samples 0 to 7, the tables given.
std::vector<uint8_t> PaletteFile(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Tables) {
  TDataSet f;
  f.US(0x0028, 0x0002, 1).Explicit(0x0028, 0x0004, "CS", "PALETTE COLOR").US(0x0028, 0x0010, 1);
  f.US(0x0028, 0x0011, 8).US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0103, 0);
  for (const auto& [element, data] : Tables) {
    f.Tag(0x0028, element);
    const bool descriptor = element < 0x1200;
    f.Raw({descriptor ? uint8_t('U') : uint8_t('O'), descriptor ? uint8_t('S') : uint8_t('W')});
    if (descriptor)
      f.Raw({uint8_t(data.size()), 0});
    else
      f.Raw({0, 0}).U32(uint32_t(data.size()));
    f.fBytes.insert(f.fBytes.end(), data.begin(), data.end());
  }
  f.Tag(0x7FE0, 0x0010).Raw({'O', 'B', 0, 0}).U32(8).Raw({0, 1, 2, 3, 4, 5, 6, 7});
  return f.fBytes;
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> w) {
  std::vector<uint8_t> d;
  for (uint16_t v : w)
    d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8)});
  return d;
}

// One native frame built by hand (explicit little endian): the image tags, palette tables
// (element, words) and the pixel data, padded to an even length.
std::vector<uint8_t> NativeFile(uint16_t Samples, const char* Photometric, uint16_t Planar, uint16_t Rows,
                                uint16_t Columns, uint16_t BitsAllocated, uint16_t BitsStored,
                                std::vector<uint8_t> Pixels,
                                const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Tables = {}) {
  TDataSet f;
  f.US(0x0028, 0x0002, Samples).Explicit(0x0028, 0x0004, "CS", Photometric);
  if (Samples > 1) f.US(0x0028, 0x0006, Planar);
  f.US(0x0028, 0x0010, Rows).US(0x0028, 0x0011, Columns);
  f.US(0x0028, 0x0100, BitsAllocated).US(0x0028, 0x0101, BitsStored).US(0x0028, 0x0103, 0);
  for (const auto& [element, data] : Tables) {
    const bool descriptor = element < 0x1200;
    f.Tag(0x0028, element)
        .Raw({descriptor ? uint8_t('U') : uint8_t('O'), descriptor ? uint8_t('S') : uint8_t('W')});
    if (descriptor)
      f.Raw({uint8_t(data.size()), 0});
    else
      f.Raw({0, 0}).U32(uint32_t(data.size()));
    f.fBytes.insert(f.fBytes.end(), data.begin(), data.end());
  }
  if (Pixels.size() % 2) Pixels.push_back(0);
  f.Tag(0x7FE0, 0x0010).Raw({'O', 'B', 0, 0}).U32(uint32_t(Pixels.size()));
  f.fBytes.insert(f.fBytes.end(), Pixels.begin(), Pixels.end());
  return f.fBytes;
}

// Native layouts the tool-made files leave out, each with the samples of its first row.
TEST(DicomNativeLayouts, RowsOfEachLayout) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> palette16;
  for (uint16_t c = 0; c < 3; ++c) {
    palette16.push_back({uint16_t(0x1101 + c), Words({2, 0, 16})});
    palette16.push_back(
        {uint16_t(0x1201 + c), Words({uint16_t(0x1111 + 0x4444 * c), uint16_t(0x2222 + 0x4444 * c)})});
  }
  TRGB ycc{};
  IEYCbCrToRGB(ycc, 100, 90, 170);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> File;
    TIEPixelFormat Format;
    std::vector<std::vector<int32_t>> Samples; // per pixel of row 0, per sample (R, G, B)
  };
  const TCase cases[] = {
      // Bits 0 and 2 set (lowest bit first), then inverted.
      {"one bit, MONOCHROME1",
       NativeFile(1, "MONOCHROME1", 0, 1, 8, 1, 1, {0x05}),
       ie1g,
       {{0}, {1}, {0}, {1}, {1}, {1}, {1}, {1}}},
      {"twelve bits packed",
       NativeFile(1, "MONOCHROME2", 0, 1, 2, 12, 12, {0xBC, 0x0A, 0x12}),
       ie16g,
       {{0xABC}, {0x120}}},
      {"16-bit palette",
       NativeFile(1, "PALETTE COLOR", 0, 1, 2, 16, 16, Words({1, 0}), palette16),
       ie48RGB,
       {{0x2222, 0x6666, 0xAAAA}, {0x1111, 0x5555, 0x9999}}},
      {"16-bit RGB",
       NativeFile(3, "RGB", 0, 1, 1, 16, 16, Words({0x1234, 0x5678, 0x9ABC})),
       ie48RGB,
       {{0x1234, 0x5678, 0x9ABC}}},
      {"planar YBR_FULL",
       NativeFile(3, "YBR_FULL", 1, 1, 1, 8, 8, {100, 90, 170}),
       ie24RGB,
       {{ycc.r, ycc.g, ycc.b}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto r = ReadDicom(c.File);
    ASSERT_FALSE(r->Aborting) << r->Why;
    ASSERT_EQ(r->Bitmap.PixelFormat(), c.Format);
    ASSERT_EQ(r->Bitmap.Width(), int32_t(c.Samples.size()));
    for (size_t x = 0; x < c.Samples.size(); ++x)
      for (size_t k = 0; k < c.Samples[x].size(); ++k)
        EXPECT_EQ(BitmapSample(r->Bitmap, int32_t(x), 0, int32_t(k)), c.Samples[x][k]) << x << " " << k;
  }
}

// Hostile palettes: a table shorter than the samples clamps to its last entry; a segmented table
// starting with a linear segment rises from 0, and an indirect segment pointing at itself is
// followed once.
TEST_F(DicomPixelsTest, PalettesAreBoundedAndClamped) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> t;
  for (uint16_t c = 0; c < 3; ++c) {
    t.push_back({uint16_t(0x1101 + c), Words({4, 0, 16})});
    t.push_back({uint16_t(0x1201 + c), Words({0x0000, 0x5050, 0xA0A0, 0xFFFF})});
  }
  auto r = ReadDicom(PaletteFile(t));
  ASSERT_FALSE(r->Aborting) << r->Why;
  ASSERT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
  const int32_t expect[8] = {0, 0x50, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int32_t x = 0; x < 8; ++x)
    EXPECT_EQ(BitmapSample(r->Bitmap, x, 0, 0), expect[x]) << x;

  t.clear();
  for (uint16_t c = 0; c < 3; ++c) {
    t.push_back({uint16_t(0x1101 + c), Words({8, 0, 16})});
    // Linear to 0xFF00 in 4 steps, then an indirect segment back to the start.
    t.push_back({uint16_t(0x1221 + c), Words({1, 4, 0xFF00, 2, 1, 0, 0})});
  }
  r = ReadDicom(PaletteFile(t));
  ASSERT_FALSE(r->Aborting) << r->Why;
  const int32_t rising[4] = {0x3FC0 / 257, 0x7F80 / 257, 0xBF40 / 257, 0xFF00 / 257};
  for (int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(BitmapSample(r->Bitmap, x, 0, 0), rising[x]) << x;
}

// Damaged frame structures: an offset table shorter than the frames, RLE headers with too many
// segments or a segment outside the frame, lossless JPEG whose size differs from the image or
// that names a fifth Huffman table.
TEST_F(DicomPixelsTest, DamagedFrameStructures) {
  // Three RLE frames written by us, the offset table cut to its first entry.
  TIEBitmap frame(6, 4, ie8g);
  std::vector<std::vector<uint8_t>> pictures;
  TIOParams params;
  params.SetDICOM_Compression(iedcRLE);
  params.SetWidth(6);
  params.SetHeight(4);
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(8);
  TMemoryStream ms;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TIEDicomWriteContext* ctx = BeginDICOMStream(&ms, &params, 3, rec, true);
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x)
        static_cast<uint8_t*>(frame.GetScanLine(y))[x] = uint8_t(k * 60 + x * 5 + y);
    pictures.push_back(std::vector<uint8_t>(static_cast<uint8_t*>(frame.GetScanLine(0)),
                                            static_cast<uint8_t*>(frame.GetScanLine(0)) + 6));
    WriteDICOMFrame(ctx, &frame);
  }
  EndDICOMStream(ctx);
  const std::vector<uint8_t> good = Contents(ms);
  const size_t bot = Find(good, {0xFE, 0xFF, 0x00, 0xE0, 12, 0, 0, 0});
  ASSERT_NE(bot, std::string::npos);
  std::vector<uint8_t> shortTable(good.begin(), good.begin() + ptrdiff_t(bot));
  shortTable.insert(shortTable.end(), {0xFE, 0xFF, 0x00, 0xE0, 4, 0, 0, 0, 0, 0, 0, 0});
  shortTable.insert(shortTable.end(), good.begin() + ptrdiff_t(bot + 20), good.end());
  for (int32_t k = 0; k < 3; ++k) {
    auto r = ReadDicom(shortTable, false, iedrSetBlackWhite, k);
    ASSERT_FALSE(r->Aborting) << r->Why;
    const auto* row = static_cast<const uint8_t*>(r->Bitmap.GetScanLine(0));
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), pictures[size_t(k)]) << k;
  }
  // RLE headers.
  const size_t header = Find(good, {1, 0, 0, 0, 64, 0, 0, 0});
  ASSERT_NE(header, std::string::npos);
  auto bad = good;
  PutU32At(bad, header, 16);
  EXPECT_TRUE(ReadDicom(bad)->Aborting);
  bad = good;
  PutU32At(bad, header + 4, 0x7FFFFFF0);
  EXPECT_TRUE(ReadDicom(bad)->Aborting);

  // Lossless JPEG made by dcmcjpeg, then damaged.
  const auto sv1 = Bytes(Convert({"dcmcjpeg", "+e1"}, Make("g12"), "sv1.dcm"));
  ASSERT_FALSE(ReadDicom(sv1)->Aborting);
  const size_t sof = Find(sv1, {0xFF, 0xC3});
  ASSERT_NE(sof, std::string::npos);
  bad = sv1;
  bad[sof + 6] = uint8_t(bad[sof + 6] + 1); // one line more than Rows
  auto r = ReadDicom(bad);
  EXPECT_TRUE(r->Aborting);
  EXPECT_FALSE(r->Why.empty());
  const size_t dht = Find(sv1, {0xFF, 0xC4});
  ASSERT_NE(dht, std::string::npos);
  // Tables are addressed by their identifier: a fifth one (identifier 4) is refused, while
  // repeating a table only redefines it.
  bad = sv1;
  bad[dht + 4] = 0x04;
  r = ReadDicom(bad);
  EXPECT_TRUE(r->Aborting);
  // Three codes of length 1 cannot exist: the table is refused before its lookup is filled.
  bad = sv1;
  int32_t total = 0;
  for (size_t i = 0; i < 16; ++i) {
    total += bad[dht + 5 + i];
    bad[dht + 5 + i] = 0;
  }
  ASSERT_GE(total, 3);
  bad[dht + 5] = 3;
  bad[dht + 20] = uint8_t(total - 3);
  r = ReadDicom(bad);
  EXPECT_TRUE(r->Aborting);
  EXPECT_FALSE(r->Why.empty());
}

} // namespace

namespace {

// RLE segments decode what they reach: a header claiming a frame far larger than its segments can
// fill (PackBits gives at most 64 bytes a byte) decodes the pixels the segment holds, the rest of
// the frame reads as zero, and the frame is reported short; the work follows the segments' bytes,
// not the rows the header claims: beside the picture itself, the decode allocates far less than
// a plane of the claimed frame (where the sanitizers count allocations).
TEST_F(DicomPixelsTest, RleSegmentsDecodeWhatTheyReach) {
  TIEBitmap frame(6, 4, ie8g);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      static_cast<uint8_t*>(frame.GetScanLine(y))[x] = uint8_t(40 + x * 30 + y * 5);
  TIOParams params;
  params.SetDICOM_Compression(iedcRLE);
  params.SetWidth(6);
  params.SetHeight(4);
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(8);
  TMemoryStream ms;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TIEDicomWriteContext* ctx = BeginDICOMStream(&ms, &params, 1, rec, true);
  WriteDICOMFrame(ctx, &frame);
  EndDICOMStream(ctx);
  std::vector<uint8_t> file = Contents(ms);
  ASSERT_FALSE(ReadDicom(file)->Aborting);
  // Rows (0028,0010) from 4 to 60000.
  const size_t rows = Find(file, {0x28, 0x00, 0x10, 0x00, 'U', 'S', 2, 0});
  ASSERT_NE(rows, std::string::npos);
  file[rows + 8] = uint8_t(60000 & 0xFF);
  file[rows + 9] = uint8_t(60000 >> 8);
  std::unique_ptr<TDicomRead> r;
  int64_t allocated = 0;
  {
    pixtest::TAllocationWatch watch;
    r = ReadDicom(file);
    allocated = watch.Bytes();
  }
  if (pixtest::TAllocationWatch::Available()) {
    const int64_t plane = 6 * 60000, picture = r->Bitmap.RowLen() * r->Bitmap.Height();
    EXPECT_LT(allocated, picture + plane / 4) << "picture " << picture;
  }
  EXPECT_TRUE(r->Aborting);
  EXPECT_NE(r->Why.find("end before the frame"), std::string::npos) << r->Why;
  ASSERT_EQ(r->Bitmap.Height(), 60000);
  for (int32_t y : {0, 3, 4, 59999}) {
    const auto* row = static_cast<const uint8_t*>(r->Bitmap.GetScanLine(y));
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(row[x], y < 4 ? static_cast<const uint8_t*>(frame.GetScanLine(y))[x] : 0) << x << "," << y;
  }
}

} // namespace
