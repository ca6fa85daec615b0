// 12-bit and lossless JPEG files against dcmtk's decode of the same datastreams (the fixtures of
// tests/data/jpeg_high_precision, made by its make_fixtures.sh), through the JPEG reader, the
// registry and the 12-bit and 8-bit readers themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/extra/dicom.h"
#include "codecs/jpeg_high_precision.h"
#include "components/vevozad_io.h"
#include "core/ie_streams.h"
#include "jpeg_test_support.h"

using namespace jpegtest;

namespace {

const fs::path kDir = fs::path(PIXMORA_TESTS_DIR) / "data" / "jpeg_high_precision";

// A PGM or PPM of 16-bit big-endian samples with any maxval.
struct TWideImage {
  int32_t W = 0, H = 0, C = 0, Max = 0;
  std::vector<uint16_t> Px;
  uint32_t At(int32_t x, int32_t y, int32_t c) const { return Px[(size_t(y) * size_t(W) + size_t(x)) * size_t(C) + size_t(c)]; }
};

TWideImage ReadWide(const fs::path& Path) {
  const Bytes d = pixtest::ReadFileBytes(Path);
  const std::string text(d.begin(), d.end());
  TWideImage img;
  char magic[3] = {};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &img.W, &img.H, &img.Max, &consumed) != 4) return {};
  img.C = std::string(magic) == "P6" ? 3 : 1;
  const size_t count = size_t(img.W) * size_t(img.H) * size_t(img.C), at = size_t(consumed) + 1;
  if (d.size() < at + 2 * count) return {};
  img.Px.resize(count);
  for (size_t i = 0; i < count; ++i) img.Px[i] = uint16_t(d[at + 2 * i] << 8 | d[at + 2 * i + 1]);
  return img;
}

uint32_t Scaled(uint32_t v, uint32_t top, uint32_t to) {
  return (v * to + top / 2) / top;
}

// The bitmap's sample c (0 R / grey, 1 G, 2 B) at x, y.
uint32_t Sample(TIEBitmap& B, int32_t x, int32_t y, int32_t c) {
  const void* row = B.GetScanLine(y);
  switch (B.PixelFormat()) {
  case ie16g:
    return static_cast<const uint16_t*>(row)[x];
  case ie8g:
    return static_cast<const uint8_t*>(row)[x];
  case ie48RGB: {
    const TRGB48& p = static_cast<const TRGB48*>(row)[x];
    return c == 0 ? p.r : c == 1 ? p.g : p.b;
  }
  default: {
    const TRGB& p = static_cast<const TRGB*>(row)[x];
    return c == 0 ? p.r : c == 1 ? p.g : p.b;
  }
  }
}

// The largest difference between B and Ref mapped to 0..To (Scale) or kept (no Scale).
uint32_t WorstDifference(TIEBitmap& B, const TWideImage& Ref, uint32_t To, bool Scale) {
  uint32_t worst = 0;
  for (int32_t y = 0; y < Ref.H; ++y)
    for (int32_t x = 0; x < Ref.W; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const uint32_t want = Scale ? Scaled(Ref.At(x, y, Ref.C == 1 ? 0 : c), uint32_t(Ref.Max), To)
                                    : Ref.At(x, y, Ref.C == 1 ? 0 : c);
        const uint32_t got = Sample(B, x, y, B.PixelFormat() == ie16g || B.PixelFormat() == ie8g ? 0 : c);
        worst = std::max(worst, got > want ? got - want : want - got);
      }
  return worst;
}

struct TFixture {
  const char* Name;
  int32_t Bits, Channels;
};
const TFixture kFixtures[] = {
    {"g12_extended", 12, 1}, {"g12_progressive", 12, 1}, {"rgb12_extended", 12, 3},
    {"g16_lossless", 16, 1}, {"rgb16_lossless", 16, 3},
};

fs::path Reference(const TFixture& F) {
  return kDir / (std::string(F.Name) + (F.Channels == 3 ? ".ppm" : ".pgm"));
}

// The JPEG reader: 16-bit native formats over the full range, RGB otherwise, the sample for
// sample equal to dcmdjpeg's (to the rounding of the scale), the frame's bits in the parameters.
TEST(JpegHighPrecision, FilesDecodeLikeDcmtk) {
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    const TWideImage ref = ReadWide(Reference(f));
    ASSERT_EQ(ref.Max, (1 << f.Bits) - 1);
    const Bytes jpeg = pixtest::ReadFileBytes(kDir / (std::string(f.Name) + ".jpg"));
    for (bool native : {true, false}) {
      TIEBitmap b;
      TIOParams p;
      p.SetNativePixelFormat(native);
      ASSERT_FALSE(Decode(jpeg, b, p));
      ASSERT_EQ(b.Width(), ref.W);
      ASSERT_EQ(b.Height(), ref.H);
      EXPECT_EQ(p.BitsPerSample(), f.Bits);
      EXPECT_EQ(p.SamplesPerPixel(), f.Channels);
      if (native) {
        EXPECT_EQ(b.PixelFormat(), f.Channels == 1 ? ie16g : ie48RGB);
        EXPECT_EQ(WorstDifference(b, ref, 65535, true), 0u);
      } else {
        EXPECT_EQ(b.PixelFormat(), ie24RGB);
        EXPECT_EQ(WorstDifference(b, ref, 255, true), 0u);
      }
    }
    // The header alone: size and bits, no pixels.
    TIEBitmap b;
    TIOParams p;
    ASSERT_FALSE(Decode(jpeg, b, p, true));
    EXPECT_EQ(p.Width(), ref.W);
    EXPECT_EQ(p.BitsPerSample(), f.Bits);
    EXPECT_TRUE(b.IsEmpty());
  }
}

// The 12-bit reader hands the samples over as the decoder delivers them; the 8-bit reader takes
// 8-bit lossless data (here the jpegsuite's, against the same file through the JPEG reader).
TEST(JpegHighPrecision, ReadersKeepTheDecodedSamples) {
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    const TWideImage ref = ReadWide(Reference(f));
    const Bytes jpeg = pixtest::ReadFileBytes(kDir / (std::string(f.Name) + ".jpg"));
    TIEMemStream s(const_cast<uint8_t*>(jpeg.data()), int64_t(jpeg.size()));
    TIEBitmap b;
    TIOParams p;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    EXPECT_EQ(VIZuzReadJPEG12Stream(&s, &b, &p, &rec, true), ref.H);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(WorstDifference(b, ref, 0, false), 0u);
  }
  const Bytes lossless8 = pixtest::ReadFileBytes(
      std::string(PIXMORA_TESTDATA) + "/jpeg/jpegsuite/lossless_huffman/32x32x8_grayscale_predictor4.jpg");
  TIEMemStream s(const_cast<uint8_t*>(lossless8.data()), int64_t(lossless8.size()));
  TIEBitmap b8, viaReader;
  TIOParams p8, pr;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  EXPECT_EQ(VIZuzReadJPEG8Stream(&s, &b8, &p8, &rec, true), 32);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(b8.PixelFormat(), ie8g);
  EXPECT_EQ(p8.BitsPerSample(), 8);
  pr.SetNativePixelFormat(true);
  ASSERT_FALSE(Decode(lossless8, viaReader, pr));
  EXPECT_EQ(FromBitmap(b8), FromBitmap(viaReader));
  // Its pixels are not flat: the datastream was decoded, not left blank.
  const Image px = FromBitmap(b8);
  EXPECT_NE(*std::min_element(px.Px.begin(), px.Px.end()), *std::max_element(px.Px.begin(), px.Px.end()));
}

// Damaged datastreams: cut inside the scan, the rows that were not sent are filled and a warning
// counted; cut before the scan, or with the scan overwritten by markers, the read fails with a
// reason and without an exception.
TEST(JpegHighPrecision, DamagedDataFailsOrWarns) {
  const Bytes jpeg = pixtest::ReadFileBytes(kDir / "g12_extended.jpg");
  const uint8_t sos[2] = {0xFF, 0xDA};
  const size_t scan = size_t(std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos)) - jpeg.begin());
  ASSERT_LT(scan, jpeg.size());
  {
    Bytes cut(jpeg.begin(), jpeg.begin() + long(scan + (jpeg.size() - scan) / 2));
    TIEBitmap b;
    TIOParams p;
    p.SetNativePixelFormat(true);
    EXPECT_FALSE(Decode(cut, b, p));
    EXPECT_EQ(b.Height(), 19);
    EXPECT_GT(p.JPEG_WarningTot(), 0);
  }
  for (const size_t keep : {scan, size_t(20)}) {
    SCOPED_TRACE(keep);
    Bytes cut(jpeg.begin(), jpeg.begin() + long(keep));
    TIEBitmap b;
    TIOParams p;
    EXPECT_TRUE(Decode(cut, b, p));
  }
  Bytes noise = jpeg;
  for (size_t i = scan + 16; i < noise.size() - 2; ++i) noise[i] = uint8_t(i % 3 == 0 ? 0xFF : i * 37);
  TIEBitmap b;
  TIOParams p;
  Decode(noise, b, p); // either outcome, but no crash and no exception
  RegistryScope reg;
  TVevozAdIO io;
  Bytes header(jpeg.begin(), jpeg.begin() + long(scan));
  TMemoryStream ms;
  ms.WriteBuffer(header.data(), int64_t(header.size()));
  ms.SetPosition(0);
  EXPECT_FALSE(io.LoadFromStream(&ms));
  EXPECT_FALSE(io.LastError().empty());
}

// Every lossless Huffman-coded file of the jpegsuite, 4 to 16 bits, with restart markers and
// other predictors, decodes to the same samples through the IJG decoders as through the DICOM
// reader's own lossless decoder.
TEST(JpegHighPrecision, LosslessSuiteAgreesWithTheDicomDecoder) {
  int32_t files = 0;
  for (const auto& e : fs::directory_iterator(std::string(PIXMORA_TESTDATA) + "/jpeg/jpegsuite/lossless_huffman")) {
    SCOPED_TRACE(e.path().filename().string());
    const Bytes jpeg = pixtest::ReadFileBytes(e.path());
    TIEJpegSamples ijg;
    std::string why;
    ASSERT_TRUE(IEDecodeJpegSamples(jpeg.data(), jpeg.size(), ijg, why)) << why;
    const TIEJpegFrameHeader& h = ijg.Header;
    EXPECT_FALSE(ijg.ConvertedToRGB);
    const int64_t count = int64_t(h.Width) * h.Height * h.Components;
    ASSERT_EQ(int64_t(ijg.Samples.size()), count);
    const bool eight = h.Precision <= 8;
    if (!eight && h.Components != 1) continue; // the DICOM decoder takes one sample above 8 bits
    // ... and all components in one scan.
    const uint8_t sos[2] = {0xFF, 0xDA};
    const auto scan = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
    if (scan + 4 < jpeg.end() && scan[4] != h.Components) continue;
    std::vector<uint8_t> d8(eight ? size_t(count) : 0);
    std::vector<uint16_t> d16(eight ? 0 : size_t(count));
    TIEMemStream ms(const_cast<uint8_t*>(jpeg.data()), int64_t(jpeg.size()));
    TProgressRec rec;
    ASSERT_TRUE(DecodeLosslessJPEG(&ms, eight ? nullptr : d16.data(), eight ? d8.data() : nullptr, count,
                                   int32_t(jpeg.size()), h.Width, h.Height, h.Components, &rec, &why))
        << why;
    for (int64_t i = 0; i < count; ++i)
      ASSERT_EQ(ijg.Samples[size_t(i)], eight ? d8[size_t(i)] : d16[size_t(i)]) << "sample " << i;
    ++files;
  }
  EXPECT_GT(files, 20);
}

} // namespace
