// Content detection with the codecs installed: files that carry another format's signature are
// never handed to the JPEG reader because of a JPEG start inside them (a camera's preview, the
// first strip or tile of a JPEG-compressed TIFF, a JPEG-compressed BMP), and the built-in rows'
// tests are not asked a second time by the plug-in step.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

namespace {

using namespace std::string_literals;
using namespace pixtest;

std::string SamplePath(const std::string& Rel) {
  return std::string(PIXMORA_TESTDATA) + "/" + Rel;
}

class DetectionWithCodecs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fHooks = IEDetectionHooks();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  void TearDown() override {
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }
  TTempDir fTempDir{"pixmora-detect-codecs"};
  TIEDetectionHooks fHooks;
};

std::unique_ptr<TMemoryStream> MemoryOf(const std::string& Data) {
  auto m = std::make_unique<TMemoryStream>();
  if (!Data.empty()) m->WriteBuffer(Data.data(), int64_t(Data.size()));
  m->SetPosition(0);
  return m;
}

int32_t DetectBytes(const std::string& Data) {
  auto m = MemoryOf(Data);
  const int32_t id = FindFileFormatFromContent(m.get());
  EXPECT_EQ(m->Position(), 0);
  return id;
}

// Head, then zeros up to 200 bytes with a JPEG start at 112 (well inside the 150 bytes the JPEG
// search looks at); Patch puts further bytes at given offsets.
std::string WithJpegInside(const std::string& Head, std::vector<std::pair<size_t, std::string>> Patch = {}) {
  std::string s(200, '\0');
  s.replace(0, Head.size(), Head);
  s.replace(112, 4, "\xFF\xD8\xFF\xE0");
  for (const auto& [at, bytes] : Patch) {
    if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
    s.replace(at, bytes.size(), bytes);
  }
  return s;
}

std::string Le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

} // namespace

TEST_F(DetectionWithCodecs, ASignatureWinsOverAJpegStartInside) {
  const std::string tgaFooter = Le32(0) + Le32(0) + "TRUEVISION-XFILE."s + '\0';
  const std::string layers = "VEVOZADLAYERS"s + Le32(1);
  struct TCase {
    const char* Name;
    std::string Data;
    int32_t Id;
  };
  const TCase cases[] = {
      {"TIFF, Intel", WithJpegInside("II*\0\x08\0\0\0"s), iofTIFF},
      {"TIFF, Motorola", WithJpegInside("MM\0*\0\0\0\x08"s), iofTIFF},
      {"BigTIFF", WithJpegInside("II+\0\x08\0\0\0"s), iofTIFF},
      {"Canon CR2 (TIFF with a camera header)", WithJpegInside("II*\0\x10\0\0\0CR\x02\0"s), iofRAW},
      {"DICOM whose preamble is a TIFF header", WithJpegInside("II*\0\x08\0\0\0"s, {{128, "DICM"}}), iofDICOM},
      {"PNG", WithJpegInside("\x89PNG\r\n\x1a\n"s), iofPNG},
      {"icon", WithJpegInside("\0\0\1\0\1\0\x10\x10\0\0"s), iofICO},
      {"cursor", WithJpegInside("\0\0\2\0\1\0\x10\x10\0\0"s), iofCUR},
      {"Targa with its footer", WithJpegInside("\0\0\2\0"s, {{200, tgaFooter}}), iofTGA},
      {"PPM", WithJpegInside("P6\n"), iofPXM},
      {"JPEG 2000 file", WithJpegInside("\0\0\0\x0CjP  \r\n\x87\n"s), iofJP2},
      {"JPEG 2000 code stream", WithJpegInside("\xFF\x4F\xFF\x51"s), iofJ2K},
      {"DCX", WithJpegInside(Le32(0x3ADE68B1)), iofDCX},
      {"placeable metafile", WithJpegInside(Le32(0x9AC6CDD7), {{22, "\1\0\x09\0"s}}), iofWMF},
      {"enhanced metafile", WithJpegInside(Le32(1), {{40, " EMF"}}), iofEMF},
      {"Photoshop", WithJpegInside("8BPS\0\1"s), iofPSD},
      {"vector objects", WithJpegInside("IEV5"), iofIEV},
      {"layers", WithJpegInside(layers), iofPXL},
      {"objects with layers", WithJpegInside(Le32(40) + layers, {{40, "IEV5"}}), iofALL},
      {"Olympus raw", WithJpegInside("IIRO\x08\0\0\0"s), iofRAW},
      {"Minolta raw", WithJpegInside("\0MRM\0\0\x0a\x0c\0PRD"s), iofRAW},
      {"Sigma X3F", WithJpegInside("FOVb\3\0\2\0"s), iofRAW},
      {"Panasonic RW2", WithJpegInside("IIU\0\x18\0\0\0"s), iofRAW},
      {"Canon CR3",
       WithJpegInside("\0\0\0\x18"
                      "ftypcrx "s),
       iofRAW},
      {"BMP (JPEG-compressed)", WithJpegInside("BM"), iofBMP},
      // Without a signature the search still finds a JPEG behind a foreign header.
      {"unknown header", WithJpegInside("XYZW"), iofJPEG},
      {"ICO look-alike without entries", WithJpegInside("\0\0\1\0\0\0"s), iofJPEG},
      {"Targa footer without room for a header", std::string("\xFF\xD8\xFF\xE0", 4) + tgaFooter.substr(8), iofJPEG},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DetectBytes(c.Data), c.Id) << c.Name;
}

TEST_F(DetectionWithCodecs, FillBytesAfterTheStartOfImageAreStillJpeg) {
  const TBytes original = ReadFileBytes(SamplePath("jpeg/pillow/hopper.jpg"));
  ASSERT_GT(original.size(), 100u);
  ASSERT_EQ(original[2], 0xFF);
  // FF D8, then fill bytes before the first marker.
  TBytes filled(original.begin(), original.begin() + 2);
  filled.insert(filled.end(), 3, 0xFF);
  filled.insert(filled.end(), original.begin() + 2, original.end());
  const std::string data(filled.begin(), filled.end());
  EXPECT_EQ(DetectBytes(data), iofJPEG);

  TIEBitmap a, b;
  auto m = MemoryOf(data);
  ASSERT_TRUE(a.Read(m.get()));
  ASSERT_TRUE(b.Read(SamplePath("jpeg/pillow/hopper.jpg")));
  ASSERT_EQ(a.Width(), 128);
  EXPECT_EQ(PixelBytes(a), PixelBytes(b));
}

TEST_F(DetectionWithCodecs, SampleFilesAreNamedByTheirOwnFormat) {
  struct TCase {
    const char* File;
    int32_t Content; // FindFileFormatFromContent
    int32_t ByName;  // FindFileFormat, mode 2
    bool Loads;      // the format's reader exists and reads it
  };
  const TCase cases[] = {
      {"raw/exiftool/CanonRaw.cr2", iofRAW, iofRAW, false},
      {"raw/exiftool/CanonRaw.crw", iofRAW, iofRAW, false},
      {"raw/exiftool/Minolta.mrw", iofRAW, iofRAW, false},
      {"raw/exiftool/SigmaDP2.x3f", iofRAW, iofRAW, false},
      // TIFF-structured raw files: the TIFF test finds the camera raw directory of the NEF; the
      // IIQ has none, and the extension makes it camera raw.
      {"raw/exiftool/Nikon.nef", iofRAW, iofRAW, false},
      {"raw/exiftool/PhaseOne.iiq", iofTIFF, iofRAW, true},
      // Kyocera's header has no signature of ours: libraw recognises it.
      {"raw/exiftool/KyoceraRaw.raw", iofRAW, iofRAW, false},
      {"tiff/commons-imaging/14_TestJpegStrips.tiff", iofTIFF, iofTIFF, true},
      {"tiff/commons-imaging/14_TestJpegTiles264x264BigEndian.tiff", iofTIFF, iofTIFF, true},
      {"bmp/bmpsuite/q/rgb24jpeg.bmp", iofBMP, iofBMP, false},
      {"tga/pillow/cross_scan_line.tga", iofTGA, iofTGA, true},
      {"psd/pillow/five_channels.psd", iofPSD, iofPSD, true},
      {"jpeg2000/pillow/comment.jp2", iofJP2, iofJP2, true},
      {"jpeg2000/pillow/16bit.cropped.j2k", iofJ2K, iofJ2K, true},
      {"dicom/exiftool/DICOM.dcm", iofDICOM, iofDICOM, false}, // its pixel data is cut off
  };
  for (const TCase& c : cases) {
    const std::string path = SamplePath(c.File);
    {
      TIEWideFileStream f(path, fmOpenRead | fmShareDenyWrite);
      EXPECT_EQ(FindFileFormatFromContent(&f), c.Content) << c.File;
    }
    EXPECT_EQ(FindFileFormat(path, 2), c.ByName) << c.File;
    if (c.Content == iofUnknown) continue;

    // Loading by content reaches that format's reader, and none hands back a part of the file
    // as the picture.
    TIEWideFileStream f(path, fmOpenRead | fmShareDenyWrite);
    TVevozAdIO io;
    EXPECT_EQ(io.LoadFromStream(&f, iofUnknown), c.Loads) << c.File;
    EXPECT_EQ(io.Params()->FileType(), c.Content) << c.File;
    EXPECT_NE(io.Params()->FileType(), iofJPEG) << c.File;
  }
}

TEST_F(DetectionWithCodecs, BuiltInRowTestsAreNotAskedAgainByThePlugInStep) {
  int builtInAsked = 0;
  std::vector<int32_t> plugInAsked;
  // A test on a built-in row (as every codec installs one) and one on a plug-in row.
  IESetFileFormatProcedures(iofJPEG, nullptr, nullptr, [&](TStream*, int32_t) {
    ++builtInAsked;
    return true;
  });
  constexpr int32_t kPlugInType = 5100; // no built-in row has it
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = kPlugInType;
  info->FullName = "plug-in";
  info->TryFunction = [&](TStream*, int32_t id) {
    plugInAsked.push_back(id);
    return false;
  };
  IEAddFileFormat(std::move(info));

  EXPECT_EQ(DetectBytes(std::string(300, 'x')), iofUnknown);
  EXPECT_EQ(builtInAsked, 0);
  EXPECT_EQ(plugInAsked, (std::vector<int32_t>{kPlugInType}));
}
