#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/file_types.h"
#include "core/settings.h"
#include "io/file_formats.h"

namespace {

// The ids are stored in files (layer records, parameter streams) and in settings: a constant that
// changed its number would read old files as another format.
struct TPin {
  TIOFileType Type;
  int32_t Stored;
  // The first extension of the type's registry row; "" for a row without extensions; nullptr when
  // no built-in row has the type.
  const char* FirstExtension;
  bool SystemRow; // the row exists only with the system imaging component: checked by extension
};

const TPin kPins[] = {
    {iofDefault, -1, nullptr, false},
    {iofUnknown, 0, nullptr, false},
    {iofTIFF, 1, "tif", false},
    {iofGIF, 2, "gif", false},
    {iofJPEG, 3, "jpeg", false},
    {iofPCX, 4, "pcx", false},
    {iofBMP, 5, "bmp", false},
    {iofICO, 6, "ico", false},
    {iofCUR, 7, "cur", false},
    {iofPNG, 8, "png", false},
    {iofWMF, 9, "wmf", false},
    {iofEMF, 10, "emf", false},
    {iofTGA, 11, "targa", false},
    {iofPXM, 12, "pxm", false},
    {iofJP2, 13, "jp2", false},
    {iofJ2K, 14, "j2k", false},
    {iofAVI, 15, nullptr, false},
    {iofWBMP, 16, "wbmp", false},
    {iofPS, 17, "ps", false},
    {iofPDF, 18, "pdf", false},
    {iofDCX, 19, "dcx", false},
    {iofRAW, 20, "crw", false},
    {iofBMPRAW, 21, "", false},
    {iofWMV, 22, nullptr, false},
    {iofMPEG, 23, nullptr, false},
    {iofPSD, 24, "psd", false},
    {iofIEV, 25, "iev", false},
    {iofPXL, 26, "pxl", false},
    {iofALL, 27, "all", false},
    {iofDICOM, 28, "dicom", false},
    {iofHDP, 29, "hdp", true},
    {iofSVG, 31, "svg", false},
    {iofDDS, 32, "dds", true},
    {iofHEIF, 33, "heic", true},
    {iofWEBP, 34, "webp", true},
    {iofWIC, 99, nullptr, false},
    {iofSVGPlugIn, 4118, nullptr, false},
    {iofMagickPDF, 8196, nullptr, false},
    {iofMagickHEIF, 8197, nullptr, false},
    {iofMagickWEBP, 8202, nullptr, false},
    {iofMagickSVG, 8214, nullptr, false},
    {iofZIP, 8292, nullptr, false},
    {iofPDFPlugIn, 9222, nullptr, false},
};

class FileTypes : public ::testing::Test {
protected:
  void SetUp() override { RegisterFileFormats(); }
  void TearDown() override { RegisterFileFormats(); }
};

} // namespace

TEST_F(FileTypes, EveryConstantKeepsItsStoredNumberAndNamesItsRow) {
  for (const TPin& p : kPins) {
    SCOPED_TRACE(p.Stored);
    EXPECT_EQ(int32_t(p.Type), p.Stored);
    const TIEFileFormatInfo* row = IEFindFileFormatInfo(p.Type);
    if (p.SystemRow) {
      EXPECT_EQ(ExtensionToFileType(std::string("a.") + p.FirstExtension, false, false), p.Type);
    } else if (p.FirstExtension) {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->FileType, p.Type);
      EXPECT_EQ(IEGetFirstExtension(row), p.FirstExtension);
    } else {
      EXPECT_EQ(row, nullptr);
    }
  }
}

TEST_F(FileTypes, EveryBuiltInRowHasAConstant) {
  const auto named = [](int32_t id) {
    return std::any_of(std::begin(kPins), std::end(kPins), [id](const TPin& p) { return p.Stored == id; });
  };
  ASSERT_GT(GetGlobalSettings()->FileFormatCount(), 0);
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
    EXPECT_TRUE(named(e->FileType)) << e->FileType << " " << e->FullName;
}
