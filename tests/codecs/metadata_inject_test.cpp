// Metadata injection through the I/O component: TIFF EXIF into one page (either byte order), JPEG
// IPTC and EXIF blocks; files are replaced only on success and the image data stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "codecs/tiff_write.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// Builds TIFF and JPEG files in a temporary directory, injects metadata through TVevozAdIO and
// checks the outcome with the library's own reader and with outside command-line tools. ThreePages
// writes the TIFF input, and ReadPage loads one page's parameters from disk into a fresh object,
// so a value found there has passed through the file. SetUp registers the formats and codecs ahead
// of each test body. Both tests take their reference data before injecting, because the injected
// file takes the place of the input under the same path.
class MetadataInject : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
  }
  std::string Path(const std::string& Name) const { return (fs::path(fDir.Path()) / Name).string(); }
  // A three-page TIFF written by our writer.
  std::string ThreePages(const std::string& Name) {
    const std::string f = Path(Name);
    for (int32_t i = 0; i < 3; ++i) {
      TVevozAdIO io;
      // Widths 6, 7 and 8 and blue values 0, 70 and 140 make the pages differ, so pages that are
      // swapped or overwritten show up in a comparison.
      io.IEBitmap()->Allocate(6 + i, 5, ie24RGB);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6 + i; ++x)
          io.IEBitmap()->SetPixels(x, y, TRGB{uint8_t(x * 30), uint8_t(y * 40), uint8_t(i * 70)});
      io.Params()->SetTIFF_ImageIndex(i);
      // Only page 0 carries the flag. Make is set on every page, yet page 2 must later read back
      // an empty Make, so the flag decides whether the EXIF fields are stored.
      io.Params()->SetEXIF_HasEXIFData(i == 0);
      io.Params()->SetEXIF_Make("Old");
      // The expected result grows with the file: 1 for the page that creates it, then 2 and 3 for
      // those appended.
      EXPECT_EQ(io.InsertToFileTIFF(f), i + 1);
    }
    return f;
  }
  TTempDir fDir{"pixmora-inject"};
};

std::unique_ptr<TIOParams> ReadPage(const std::string& File, int32_t Page) {
  const TBytes b = ReadFileBytes(File);
  TMemoryStream s;
  s.WriteBuffer(b.data(), int64_t(b.size()));
  // Writing leaves the position at the end of the data, so it has to go back to the start before
  // the read.
  s.SetPosition(0);
  TIEBitmap bmp;
  auto p = std::make_unique<TIOParams>();
  p->SetTIFF_ImageIndex(Page);
  bool a = false;
  TProgressRec pr;
  // The reader reports failure through this pointer, so the flag must outlive the call.
  pr.Aborting = &a;
  IETiffRegistryRead(&s, &bmp, p.get(), pr, false);
  EXPECT_FALSE(a);
  return p;
}

TEST_F(MetadataInject, TiffExifChangesOnlyTheChosenPageInEitherByteOrder) {
  ASSERT_TRUE(ToolAvailable("tiffsplit", "libtiff-tools"));
  const std::string le = ThreePages("le.tif");
  ASSERT_TRUE(Succeeded(RunTool({"tiffcp", "-B", le, Path("be.tif")})));
  for (const std::string& f : {le, Path("be.tif")}) {
    SCOPED_TRACE(f);
    // The pieces of the untouched file must be split off now, since the injection below replaces
    // it.
    ASSERT_TRUE(Succeeded(RunTool({"tiffsplit", f, f + "-before-"})));
    TVevozAdIO io;
    io.Params()->SetEXIF_HasEXIFData(true);
    io.Params()->SetEXIF_Make("Injected");
    io.Params()->SetEXIF_Artist("Artist Name");
    io.Params()->SetEXIF_GPSVersionID("2.2.0.0");
    io.Params()->SetEXIF_GPSLatitudeRef("N");
    io.Params()->SetEXIF_GPSLatitudeDegrees(33);
    const uint8_t order = ReadFileBytes(f)[0];
    EXPECT_TRUE(io.InjectTIFFEXIF(f, 1));
    EXPECT_EQ(ReadFileBytes(f)[0], order);
    EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", f})));
    ASSERT_TRUE(Succeeded(RunTool({"tiffsplit", f, f + "-after-"})));
    // tiffsplit names its pieces aaa, aab and aac, so these are pages 0 and 2. Page 1 is left out
    // because its tags are meant to change.
    for (const char* piece : {"aaa.tif", "aac.tif"})
      EXPECT_TRUE(Succeeded(RunTool({"tiffcmp", f + "-before-" + piece, f + "-after-" + piece}))) << piece;
    const auto p1 = ReadPage(f, 1);
    EXPECT_EQ(p1->EXIF_Make(), "Injected");
    EXPECT_EQ(p1->EXIF_Artist(), "Artist Name");
    EXPECT_EQ(p1->EXIF_GPSLatitudeRef(), "N");
    EXPECT_DOUBLE_EQ(p1->EXIF_GPSLatitudeDegrees(), 33);
    EXPECT_EQ(ReadPage(f, 0)->EXIF_Make(), "Old");
    EXPECT_EQ(ReadPage(f, 2)->EXIF_Make(), "");
  }
  // No TIFF: false, the file untouched.
  const std::string junk = Path("junk.tif");
  WriteFileBytes(junk, "nothing", 7);
  TVevozAdIO io;
  EXPECT_FALSE(io.InjectTIFFEXIF(junk, 0));
  EXPECT_EQ(ReadFileBytes(junk).size(), 7u);
}

TEST_F(MetadataInject, JpegIptcAndExifBlocks) {
  ASSERT_TRUE(ToolAvailable("cjpeg", "libjpeg-turbo-progs"));
  const std::string ppm = Path("a.ppm");
  const std::string head = "P6 8 8 255\n";
  std::string data = head + std::string(8 * 8 * 3, '\x50');
  WriteFileBytes(ppm, data.data(), data.size());
  const std::string jpg = Path("a.jpg");
  ASSERT_TRUE(Succeeded(RunTool({"cjpeg", "-outfile", jpg, ppm})));
  const TBytes original = ReadFileBytes(jpg);
  TVevozAdIO io;
  io.Params()->IPTC_Info()->AddStringItem(2, 120, "A caption");
  EXPECT_TRUE(io.InjectJpegIPTC(jpg));
  const TBytes withIptc = ReadFileBytes(jpg);
  EXPECT_GT(withIptc.size(), original.size());
  // The entropy-coded data are the same bytes at the end of the file.
  EXPECT_TRUE(std::equal(original.end() - 200, original.end(), withIptc.end() - 200));
  // exiv2 is optional: without it only this cross-check is skipped, while a missing cjpeg fails
  // the test.
  if (HaveTool("exiv2")) {
    const TToolResult r = RunTool({"exiv2", "-pi", jpg});
    EXPECT_NE(r.Out.find("A caption"), std::string::npos) << r.Out << r.Err;
  }
  io.Params()->SetEXIF_HasEXIFData(true);
  io.Params()->SetEXIF_Model("Injected Model");
  EXPECT_TRUE(io.InjectJpegEXIF(jpg));
  if (HaveTool("exiv2")) {
    const TToolResult r = RunTool({"exiv2", "-pv", jpg});
    EXPECT_NE(r.Out.find("Injected Model"), std::string::npos) << r.Out << r.Err;
  }
  // Cleared fields remove the block.
  io.Params()->ResetEXIF();
  // Success is expected even though no EXIF field is left to write.
  EXPECT_TRUE(io.InjectJpegEXIF(jpg));
  const TBytes cleared = ReadFileBytes(jpg);
  // The EXIF block of a JPEG begins with the text Exif, so searching the whole file for it shows
  // whether the block is gone.
  EXPECT_EQ(std::string(cleared.begin(), cleared.end()).find("Exif"), std::string::npos);
  // A file without any 0xFF byte: false and untouched.
  const std::string plain = Path("plain.jpg");
  WriteFileBytes(plain, "plain text", 10);
  EXPECT_FALSE(io.InjectJpegIPTC(plain));
  EXPECT_EQ(ReadFileBytes(plain).size(), 10u);
  // The three entries are a.ppm, a.jpg and plain.jpg; a fourth would be a temporary file left
  // behind by an injection.
  EXPECT_EQ(std::distance(fs::directory_iterator(fDir.Path()), fs::directory_iterator()), 3);
}

} // namespace
