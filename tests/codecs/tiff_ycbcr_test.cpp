// YCbCr pages in blocks of every subsampling, with and without their own coefficients and
// reference black and white, built from ImageMagick's YCbCr samples of one picture (no tool writes
// subsampled YCbCr outside JPEG) and compared pixel for pixel with libtiff's tiff2rgba (one run for
// the whole table). Subsampled planes, which libtiff does not read either, are refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "codecs/codecs_register.h"
#include "codecs/tiff_read_internal.h"
#include "io/file_formats.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

// The picture's Y, Cb, Cr samples, row by row.
struct TYCbCrPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Samples;
  const uint8_t* At(int32_t x, int32_t y) const {
    x = std::min(x, Width - 1);
    y = std::min(y, Height - 1);
    return Samples.data() + (size_t(y) * size_t(Width) + size_t(x)) * 3;
  }
};

struct TCase {
  const char* Name;
  int32_t H, V;          // subsampling
  int32_t Width, Height; // the page: the picture's top left part
  int32_t RowsPerStrip;  // a multiple of V
  bool Deflate, Planar;
  bool Coefficients; // BT.709 luma and studio-range reference black and white
};

// clang-format off
const TCase kCases[] = {
    // 2 x 1 blocks are one image row each: the page once, not twice side by side.
    {"2x1", 2, 1, 24, 12, 12, false, false, false},
    {"2x2-strips", 2, 2, 24, 12, 4, false, false, false},
    {"4x1-deflate", 4, 1, 24, 12, 5, true, false, false},
    {"4x2-partial-blocks", 4, 2, 23, 11, 6, false, false, false},
    {"4x4-deflate-partial-blocks", 4, 4, 21, 10, 8, true, false, false},
    {"1x2", 1, 2, 24, 12, 12, false, false, false},
    {"1x1-bt709-studio", 1, 1, 24, 12, 12, false, false, true},
    {"2x2-bt709-studio-deflate", 2, 2, 24, 12, 6, true, false, true},
    {"1x1-planar-bt709-studio", 1, 1, 24, 12, 12, false, true, true},
    {"2x1-planar", 2, 1, 24, 12, 12, false, true, false},
};
// clang-format on

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& Data) {
  uLongf size = compressBound(uLong(Data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, Data.data(), uLong(Data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// The strips of a chunky page: rows of blocks of H x V luma samples, then the mean Cb and Cr of
// the block's pixels (a block past the page's edge repeats its last pixels).
std::vector<std::vector<uint8_t>> ChunkyStrips(const TYCbCrPicture& P, const TCase& c) {
  std::vector<std::vector<uint8_t>> strips;
  for (int32_t top = 0; top < c.Height; top += c.RowsPerStrip) {
    std::vector<uint8_t> strip;
    for (int32_t by = top; by < std::min(top + c.RowsPerStrip, c.Height); by += c.V)
      for (int32_t bx = 0; bx < c.Width; bx += c.H) {
        int32_t cb = 0, cr = 0, n = 0;
        for (int32_t j = 0; j < c.V; ++j)
          for (int32_t i = 0; i < c.H; ++i) {
            const int32_t x = std::min(bx + i, c.Width - 1), y = std::min(by + j, c.Height - 1);
            strip.push_back(P.At(x, y)[0]);
            cb += P.At(x, y)[1];
            cr += P.At(x, y)[2];
            ++n;
          }
        strip.push_back(uint8_t((cb + n / 2) / n));
        strip.push_back(uint8_t((cr + n / 2) / n));
      }
    strips.push_back(c.Deflate ? Deflated(strip) : strip);
  }
  return strips;
}

// The planes of a planar page, one strip each: Y of every pixel, then Cb and Cr of every block.
std::vector<std::vector<uint8_t>> PlanarStrips(const TYCbCrPicture& P, const TCase& c) {
  std::vector<std::vector<uint8_t>> planes(3);
  for (int32_t y = 0; y < c.Height; ++y)
    for (int32_t x = 0; x < c.Width; ++x)
      planes[0].push_back(P.At(x, y)[0]);
  for (int32_t y = 0; y < c.Height; y += c.V)
    for (int32_t x = 0; x < c.Width; x += c.H)
      for (int32_t k = 1; k < 3; ++k)
        planes[size_t(k)].push_back(P.At(x, y)[k]);
  return planes;
}

TTiffTag LongArray(const TTiffBuilder& b, uint16_t Tag, const std::vector<uint32_t>& Values) {
  TTiffTag t{Tag, 4, uint32_t(Values.size()), {}};
  for (const uint32_t v : Values) {
    const std::vector<uint8_t> one = b.U32({v});
    t.Data.insert(t.Data.end(), one.begin(), one.end());
  }
  return t;
}

std::vector<uint8_t> BuildPage(const TYCbCrPicture& P, const TCase& c) {
  TTiffBuilder b;
  const std::vector<std::vector<uint8_t>> strips = c.Planar ? PlanarStrips(P, c) : ChunkyStrips(P, c);
  std::vector<uint32_t> offsets, counts;
  for (const std::vector<uint8_t>& s : strips) {
    offsets.push_back(b.AddBlob(s));
    counts.push_back(uint32_t(s.size()));
  }
  std::vector<TTiffTag> tags = {b.Short(256, {uint16_t(c.Width)}),
                                b.Short(257, {uint16_t(c.Height)}),
                                b.Short(258, {8, 8, 8}),
                                b.Short(259, {uint16_t(c.Deflate ? 8 : 1)}),
                                b.Short(262, {6}),
                                LongArray(b, 273, offsets),
                                b.Short(277, {3}),
                                b.Short(278, {uint16_t(c.Planar ? c.Height : c.RowsPerStrip)}),
                                LongArray(b, 279, counts),
                                b.Short(284, {uint16_t(c.Planar ? 2 : 1)})};
  if (c.Coefficients) {
    tags.push_back(b.Rat(529, {{2126, 10000}, {7152, 10000}, {722, 10000}}));
    tags.push_back(b.Rat(532, {{16, 1}, {235, 1}, {128, 1}, {240, 1}, {128, 1}, {240, 1}}));
  }
  tags.push_back(b.Short(530, {uint16_t(c.H), uint16_t(c.V)}));
  // Tags in ascending order, as a directory keeps them.
  std::sort(tags.begin(), tags.end(), [](const TTiffTag& x, const TTiffTag& y) { return x.Tag < y.Tag; });
  b.AddIFD(tags);
  return b.Build();
}

class TIFFYCbCr : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
  }
  fs::path Out(const std::string& Name) const { return fs::path(fDir.Path()) / Name; }
  TTempDir fDir{"pixmora-tiff-ycbcr"};
};

TEST_F(TIFFYCbCr, SubsampledBlocksAndCoefficientsEqualLibtiff) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  ASSERT_TRUE(
      Succeeded(RunTool({"convert", "-size", "24x12", "gradient:red-blue", "(", "-size", "12x24",
                         "gradient:white-black", "-rotate", "90", ")", "-compose", "multiply", "-composite",
                         "-colorspace", "YCbCr", "-depth", "8", "rgb:" + Out("ycc.raw").string()})));
  TYCbCrPicture picture{24, 12, ReadFileBytes(Out("ycc.raw"))};
  ASSERT_EQ(picture.Samples.size(), size_t(24 * 12 * 3));
  std::vector<std::string> refs = {
      "sh", "-c", "for f; do tiff2rgba -c none \"$f\" \"$f.rgba\" 2>/dev/null || rm -f \"$f.rgba\"; done",
      "sh"};
  for (const TCase& c : kCases) {
    ASSERT_TRUE(WriteFileBytes(Out(std::string(c.Name) + ".tif"), BuildPage(picture, c)));
    refs.push_back(Out(std::string(c.Name) + ".tif").string());
  }
  ASSERT_TRUE(Succeeded(RunTool(refs)));

  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Out(std::string(c.Name) + ".tif");
    bool aborted = false;
    std::string reason;
    const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(file), &aborted, nullptr, nullptr, &reason);
    const TRgbaImage ref = ReadRgbaReference(file.string() + ".rgba");
    if (c.Planar && c.H * c.V > 1) {
      EXPECT_FALSE(ref.Ok) << "libtiff reads it";
      EXPECT_TRUE(aborted);
      EXPECT_EQ(reason, "TIFF: YCbCr in separate planes with subsampling " + std::to_string(c.H) + " x " +
                            std::to_string(c.V) + " is not read");
      continue;
    }
    EXPECT_FALSE(aborted) << reason;
    ASSERT_TRUE(ref.Ok);
    const TRgbaDiff d = CompareRgba(ours, ref);
    EXPECT_TRUE(d.Equal()) << Describe(d);
  }
}

TEST(TIFFYCbCrTables, DefaultsStandInForValuesThatCannotConvert) {
  const float bt601[3] = {0.299f, 0.587f, 0.114f}, full[6] = {0, 255, 128, 255, 128, 255};
  const auto reference = TIFFMakeYCbCrTables(bt601, full);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* Name;
    float Luma[3];
    float RefBW[6];
  } cases[] = {
      {"no green", {0.3f, 0, 0.1f}, {0, 255, 128, 255, 128, 255}},
      {"luma not a number", {nan, 0.587f, 0.114f}, {0, 255, 128, 255, 128, 255}},
      {"white infinite", {0.299f, 0.587f, 0.114f}, {0, inf, 128, 255, 128, 255}},
  };
  const uint8_t ycc[] = {0, 0, 0, 90, 200, 30, 255, 255, 255, 128, 128, 128};
  uint8_t want[12], got[12];
  TIFFYCbCrToBGR(*reference, ycc, want, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIFFYCbCrToBGR(*TIFFMakeYCbCrTables(c.Luma, c.RefBW), ycc, got, 4);
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(got)));
  }
}

} // namespace
