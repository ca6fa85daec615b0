// The JPEG reader's use of the EXIF block: images turned upright by their orientation (as
// ImageMagick's -auto-orient turns them), the EXIF resolution standing in for a missing JFIF
// density, and the EXIF thumbnail read in place of the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;

const fs::path kJpeg = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "jpeg";

// Largest difference of any sample between the bitmap and the reference; -1 when the sizes differ.
int MaxDifference(TIEBitmap& B, const TPnmImage& Ref) {
  if (!Ref.Valid() || B.Width() != Ref.Width || B.Height() != Ref.Height) return -1;
  int worst = 0;
  for (int32_t y = 0; y < Ref.Height; ++y)
    for (int32_t x = 0; x < Ref.Width; ++x) {
      const TRGB c = B.GetPixels_ie24RGB(x, y);
      const uint8_t* r = Ref.At(x, y);
      const int g = Ref.Channels == 1 ? r[0] : -1;
      worst = std::max({worst, std::abs(c.r - (g < 0 ? r[0] : g)), std::abs(c.g - (g < 0 ? r[1] : g)),
                        std::abs(c.b - (g < 0 ? r[2] : g))});
    }
  return worst;
}

class JpegExif : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileFormats();
    IERegisterCodecs();
  }
  TTempDir fDir{"pixmora-jpegexif"};
};

TEST_F(JpegExif, OrientationAsAutoOrient) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  for (const char* n : {"3", "5", "6", "8"}) {
    const fs::path file = kJpeg / "pillow" / (std::string("hopper_orientation_") + n + ".jpg");
    SCOPED_TRACE(file.string());
    const fs::path ref = fs::path(fDir.Path()) / (std::string("o") + n + ".ppm");
    ASSERT_TRUE(Succeeded(RunTool({"convert", file.string(), "-auto-orient", ref.string()})));
    TVevozAdIO io;
    io.Params()->SetJPEG_EnableAdjustOrientation(true);
    ASSERT_TRUE(io.LoadFromFile(file.string()));
    EXPECT_EQ(io.Params()->EXIF_Orientation(), 1);
    // Both decode with libjpeg's defaults: the same samples.
    EXPECT_EQ(MaxDifference(*io.IEBitmap(), ReadPnmFile(ref)), 0);
    // Without the setting the image stays as stored and keeps its orientation.
    TVevozAdIO plain;
    plain.Params()->SetJPEG_EnableAdjustOrientation(false);
    ASSERT_TRUE(plain.LoadFromFile(file.string()));
    EXPECT_EQ(plain.Params()->EXIF_Orientation(), std::atoi(n));
  }
}

TEST_F(JpegExif, ExifResolutionReplacesAMissingDensity) {
  struct TCase {
    const char* File;
    int32_t Dpi;
  };
  // exif-72dpi-int: JFIF density 1 x 1 (no unit), EXIF 72 dpi. Canon1DmkIII: no JFIF header, EXIF
  // 72 dpi. no-dpi-in-exif: no JFIF header, an EXIF block without a resolution (its 72 dpi are
  // the thumbnail's) and a Photoshop resolution resource of 200 dpi, which ImageMagick reads too
  // (not the default resolution). NikonD70: JFIF 72 dpi wins over EXIF 300.
  const TCase cases[] = {{"pillow/exif-72dpi-int.jpg", 72},
                         {"exiftool/Canon1DmkIII.jpg", 72},
                         {"pillow/no-dpi-in-exif.jpg", 200},
                         {"pillow/hopper.jpg", 96},
                         {"exiftool/NikonD70.jpg", 72}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFile((kJpeg / c.File).string()));
    EXPECT_EQ(io.Params()->DpiX(), c.Dpi);
    EXPECT_EQ(io.Params()->DpiY(), c.Dpi);
  }
}

TEST_F(JpegExif, ThumbnailEqualsTheEmbeddedOne) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  ASSERT_TRUE(ToolAvailable("djpeg", "libjpeg-turbo-progs"));
  for (const char* f : {"exiftool/FLIR.jpg", "pillow/exif-72dpi-int.jpg",
                        "twelvemonkeys/exif-jfif-app13-app14ycck-3channel.jpg"}) {
    SCOPED_TRACE(f);
    const TToolResult thumb = RunTool({"exiftool", "-b", "-IFD1:ThumbnailImage", (kJpeg / f).string()});
    ASSERT_TRUE(Succeeded(thumb));
    const fs::path jpg = fs::path(fDir.Path()) / "thumb.jpg", ppm = fs::path(fDir.Path()) / "thumb.ppm";
    ASSERT_TRUE(WriteFileText(jpg, thumb.Out));
    ASSERT_TRUE(Succeeded(RunTool({"djpeg", "-pnm", "-outfile", ppm.string(), jpg.string()})));
    TVevozAdIO io;
    io.Params()->SetJPEG_GetExifThumbnail(true);
    ASSERT_TRUE(io.LoadFromFile((kJpeg / f).string()));
    EXPECT_EQ(MaxDifference(*io.IEBitmap(), ReadPnmFile(ppm)), 0);
    ASSERT_TRUE(io.Params()->EXIF_Bitmap());
    EXPECT_EQ(io.Params()->EXIF_Bitmap()->Width(), io.IEBitmap()->Width());
  }
}

} // namespace
