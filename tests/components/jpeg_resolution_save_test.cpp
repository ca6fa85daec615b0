// A JPEG loaded and saved again through the I/O component writes the resolutions it read, each
// block in its own unit (checked with exiftool): EXIF in centimetres stays 200 per centimetre and
// the JFIF and Photoshop resolutions say the same 508 dpi (not 508 taken for centimetres again);
// a Photoshop resolution resource with no JFIF or EXIF resolution is the image's resolution (not
// the default); a JFIF density keeps its unit.
#include <gtest/gtest.h>

#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "io/io_params.h"
#include "support/jpeg_resolution_files.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

TEST(JpegResolutionSave, ASavedCopyKeepsTheResolutionsRead) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  pixtest::TTempDir dir("pixmora-jpeg-resolution");
  ASSERT_TRUE(dir.Ok());
  for (const pixtest::TJpegResolutionFile& f : pixtest::MakeJpegResolutionFiles(dir.Path())) {
    SCOPED_TRACE(f.Name);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFile(f.File)) << io.LastError();
    const std::string saved = dir.File("saved.jpg");
    io.SaveToFile(saved, iofJPEG);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    pixtest::ExpectResolutionsKept(f, saved);
  }
}

} // namespace
