// Every reader decoding into a file-backed bitmap (what images above the memory threshold get):
// the picture is the one it decodes into memory, pixel for pixel, alpha and palette included.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

// Reads each sample twice through TIEBitmap, once kept in memory and once backed by a file, and
// compares the two results. The switch is DefMinFileSize, a global setting that Read changes on
// each call, so the fixture saves it in SetUp and puts it back in TearDown, together with the
// detection hooks. Read copies all it needs into a TDecoded, since its bitmap is gone when it
// returns. Sample paths are relative to the test data root.
std::string SampleFilePath(const std::string& Rel) {
  return std::string(PIXMORA_TESTDATA) + "/" + Rel;
}

// What a read produced.
struct TDecoded {
  bool Ok = false;
  TIELocation Location = ieMemory;
  // Keeps this default when there is no alpha channel, so it means something only together with
  // HasAlpha.
  TIELocation AlphaLocation = ieMemory;
  int32_t Width = 0, Height = 0;
  TIEPixelFormat PixelFormat = ieNull;
  std::vector<uint8_t> Pixels;
  bool HasAlpha = false;
  std::vector<uint8_t> Alpha;
  std::vector<TRGB> Palette;
};

class FileBackedReading : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fMinFileSize = GetGlobalSettings()->DefMinFileSize();
    // Copied before the registrations below, so that TearDown brings back the hooks as they were
    // before them.
    fHooks = IEDetectionHooks();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  void TearDown() override {
    GetGlobalSettings()->SetDefMinFileSize(fMinFileSize);
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }

  // Reads the sample into a new bitmap; MinFileSize is the settings' threshold for it (and for
  // every bitmap the reader makes on the way).
  static TDecoded Read(const std::string& File, int64_t MinFileSize) {
    GetGlobalSettings()->SetDefMinFileSize(MinFileSize);
    TIEBitmap b;
    TDecoded d;
    d.Ok = b.Read(SampleFilePath(File));
    d.Location = b.Location();
    d.Width = b.Width();
    d.Height = b.Height();
    d.PixelFormat = b.PixelFormat();
    // Pixels stays empty after a failed read. Two failures would then compare as equal, which is
    // why the test asserts Ok first.
    if (d.Ok && !b.IsEmpty()) d.Pixels = PixelBytes(b);
    d.HasAlpha = b.HasAlphaChannel();
    if (d.HasAlpha) {
      // The alpha channel is a bitmap with a location of its own, so it is recorded apart from the
      // picture's.
      d.AlphaLocation = b.AlphaChannel()->Location();
      d.Alpha = PixelBytes(*b.AlphaChannel());
    }
    for (int32_t i = 0; i < b.GetPaletteLen(); ++i)
      d.Palette.push_back(b.GetPalette(i));
    return d;
  }

  TTempDir fTempDir{"pixmora-file-backed"};
  int64_t fMinFileSize = 0;
  TIEDetectionHooks fHooks;
};

} // namespace

TEST_F(FileBackedReading, EveryReaderGivesTheSamePictureAsInMemory) {
  const char* files[] = {
      "bmp/bmpsuite/g/pal1.bmp",
      "bmp/bmpsuite/g/pal4rle.bmp",
      "bmp/bmpsuite/g/pal8.bmp",
      "bmp/bmpsuite/g/pal8topdown.bmp",
      "bmp/bmpsuite/g/rgb16.bmp",
      "ico/image-rs/smile.ico",
      "ico/image-rs/bmp-32bpp-alpha.ico",
      "ico/pillow/hopper_draw.ico",
      "png/pngsuite/basn2c08.png",
      "png/pngsuite/basn3p04.png",
      "png/pngsuite/basn6a08.png",
      "png/pngsuite/basn0g16.png",
      "png/pngsuite/basi0g08.png",
      "png/pngsuite/tbrn2c08.png",
      "pnm/twelvemonkeys/feep.pgm",
      "pnm/twelvemonkeys/feep16.pgm",
      "pnm/twelvemonkeys/j.pbm",
      "pnm/twelvemonkeys/circle2.pbm",
      "pnm/pillow/hopper_8bit.ppm",
      "jpeg/pillow/hopper.jpg",
      "jpeg/pillow/hopper_gray.jpg",
      "jpeg/jpegsuite/progressive_huffman/32x32x8_ycbcr.jpg",
      "tiff/twelvemonkeys/sm_colors_tile.tif",
      "tiff/commons-imaging/4_IndexColorPaletteTiled.tif",
      "tiff/pillow/tiff_tiled_ycbcr_jpeg_1x1_sampling.tif",
      "tiff/image-tiff/minisblack-2c-8b-alpha.tiff",
      "tiff/libtiff-pics/depth/flower-rgb-planar-08.tif",
      "tiff/libtiff-pics/jim___ah.tif",
      "tiff/pillow/hopper_gray_4bpp.tif",
  };
  for (const char* f : files) {
    SCOPED_TRACE(f);
    // No sample reaches the largest int64_t, so this read stays in memory; with a threshold of 0
    // even the smallest picture goes to a file.
    const TDecoded memory = Read(f, std::numeric_limits<int64_t>::max());
    const TDecoded file = Read(f, 0);
    ASSERT_TRUE(memory.Ok);
    ASSERT_TRUE(file.Ok);
    EXPECT_EQ(memory.Location, ieMemory);
    // The path under test is really taken.
    EXPECT_EQ(file.Location, ieFile);
    EXPECT_EQ(file.Width, memory.Width);
    EXPECT_EQ(file.Height, memory.Height);
    EXPECT_EQ(file.PixelFormat, memory.PixelFormat);
    // Compared inside EXPECT_TRUE so that a mismatch prints a short message and not the contents
    // of both buffers.
    EXPECT_TRUE(file.Pixels == memory.Pixels) << "pixels differ";
    EXPECT_EQ(file.HasAlpha, memory.HasAlpha);
    // The braces keep the if/else inside the macro apart from this if.
    if (file.HasAlpha) { EXPECT_EQ(file.AlphaLocation, ieFile); }
    EXPECT_TRUE(file.Alpha == memory.Alpha) << "alpha differs";
    EXPECT_TRUE(file.Palette == memory.Palette) << "palette differs";
  }
}
