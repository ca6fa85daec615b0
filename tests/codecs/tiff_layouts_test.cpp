// Sample layouts libtiff's tiff2rgba does not read (white-is-zero grey of odd depths, 24-bit
// samples, 16-bit CMYK, half and double floats): each decodes to a reference picture made by an
// independent decoder, kept in tests/data/codecs/tiff (its README says how each was made).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codecs/codecs_register.h"
#include "io/file_formats.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "tiff";
const fs::path kReferences = fs::path(PIXMORA_TESTS_DIR) / "data" / "codecs" / "tiff";

struct TLayoutCase {
  const char* File;      // under the TIFF samples
  const char* Reference; // PGM or PPM under the references
  int32_t MaxDiff;       // colour samples may differ by this much (rounding rules)
};

// clang-format off
const TLayoutCase kLayouts[] = {
    // White-is-zero: 0 is white at every depth.
    {"image-tiff/miniswhite-1c-3b.tiff", "miniswhite-1c-3b.pgm", 1},
    {"image-tiff/miniswhite-1c-6b.tiff", "miniswhite-1c-6b.pgm", 1},
    {"image-tiff/seq/seq-1c-5b-miniswhite-73098d17.tiff", "seq-1c-5b-miniswhite-73098d17.pgm", 1},
    {"image-tiff/seq/seq-1c-7b-miniswhite-9c61ba70.tiff", "seq-1c-7b-miniswhite-9c61ba70.pgm", 1},
    {"image-tiff/seq/seq-1c-12b-miniswhite-47c39b31.tiff", "seq-1c-12b-miniswhite-47c39b31.pgm", 1},
    // 24-bit samples in the file's byte order: the same picture as the 8-bit page of the series.
    {"libtiff-pics/depth/flower-minisblack-24.tif", "flower-minisblack-24.pgm", 0},
    {"libtiff-pics/depth/flower-rgb-contig-24.tif", "flower-rgb-24.ppm", 0},
    {"libtiff-pics/depth/flower-rgb-planar-24.tif", "flower-rgb-24.ppm", 0},
    // 16-bit CMYK by the plain formula, narrowed once.
    {"libtiff-pics/depth/flower-separated-contig-16.tif", "flower-separated-16.ppm", 1},
    {"libtiff-pics/depth/flower-separated-planar-16.tif", "flower-separated-16.ppm", 1},
    // Half and double floats as stored, 0 black and 1 white, held to that range.
    {"image-tiff/random-fp16-pred2.tiff", "random-fp16-pred2.pgm", 0},
    {"twelvemonkeys/floatingpoint-64bit.tif", "floatingpoint-64bit.pgm", 0},
};
// clang-format on

TEST(TIFFLayouts, ShowTheIndependentDecodersPicture) {
  RegisterFileFormats();
  IERegisterCodecs();
  for (const TLayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.File);
    const TPnmImage ref = ReadPnmFile(kReferences / c.Reference);
    ASSERT_TRUE(ref.Valid()) << c.Reference;
    bool aborted = false;
    const TRgbaImage ours = DecodeTiffRgba(ReadFileBytes(kSamples / c.File), &aborted);
    ASSERT_FALSE(aborted);
    ASSERT_EQ(ours.Width, ref.Width);
    ASSERT_EQ(ours.Height, ref.Height);
    int32_t maxDiff = 0;
    int64_t translucent = 0;
    for (int32_t y = 0; y < ours.Height; ++y)
      for (int32_t x = 0; x < ours.Width; ++x) {
        translucent += ours.At(x, y)[3] != 255;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t want = ref.At(x, y)[ref.Channels == 1 ? 0 : k];
          maxDiff = std::max(maxDiff, std::abs(int32_t(ours.At(x, y)[k]) - want));
        }
      }
    EXPECT_LE(maxDiff, c.MaxDiff);
    EXPECT_EQ(translucent, 0);
  }
}

} // namespace
