// EXIF blocks: the header rules of the standard buffer, reading a block with its GPS and
// interoperability directories and its thumbnail, blocks found inside other files (their
// sub-directories count from the block), the search in camera raw files, the thumbnail choice,
// the date conversions and the metadata block of the parameter stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/exif.h"
#include "codecs/jpeg.h"
#include "codecs/tiff_builder.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "library/services_testing.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;
using TBytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

TBytes Jpeg(int32_t W, int32_t H, TRGB Colour) {
  TIEBitmap b(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b.SetPixels_ie24RGB(x, y, Colour);
  TMemoryStream m;
  TIOParams p;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteJpegToStream(&m, &b, &p, progress);
  return TBytes(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
}

// A little-endian EXIF structure: IFD0 (make, orientation, EXIF and GPS pointers), IFD1 (a JPEG
// thumbnail of 16 x 8), the EXIF directory (date, user comment, interoperability pointer), the
// GPS and the interoperability directories.
TBytes ExifStructure(int32_t Orientation = 1) {
  const TBytes thumb = Jpeg(16, 8, TRGB{255, 0, 0});
  uint32_t exifAt = 0, gpsAt = 0, interopAt = 0;
  TBytes out;
  for (int pass = 0; pass < 2; ++pass) {
    TTiffBuilder b;
    const uint32_t jpegAt = b.AddBlob(thumb);
    b.AddIFD({b.Ascii(271, "Maker"), b.Ascii(272, "Model 7"), b.Short(274, {uint16_t(Orientation)}),
              b.Long(34665, {exifAt}), b.Long(34853, {gpsAt})});
    b.AddIFD({b.Short(259, {6}), b.Long(513, {jpegAt}), b.Long(514, {uint32_t(thumb.size())})});
    std::string comment("ASCII\0\0\0a comment", 17);
    b.AddIFD({b.Ascii(36867, "2020:02:29 13:05:09"), b.Bytes(37510, TBytes(comment.begin(), comment.end()), 7),
              b.Long(40965, {interopAt})});
    b.AddIFD({b.Bytes(0, {2, 3, 0, 0}), b.Ascii(1, "N"), b.Rat(2, {{35, 1}, {40, 1}, {1234, 100}})});
    b.AddIFD({b.Ascii(1, "R98"), TTiffTag{2, 7, 4, {'0', '1', '0', '0'}}});
    b.SetNextRaw(1, 0);
    b.SetNextRaw(2, 0);
    b.SetNextRaw(3, 0);
    out = b.Build();
    exifAt = uint32_t(b.IFDOffsets()[2]);
    gpsAt = uint32_t(b.IFDOffsets()[3]);
    interopAt = uint32_t(b.IFDOffsets()[4]);
  }
  return out;
}

TBytes WithHeader(const TBytes& Tiff) {
  TBytes b = {'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), Tiff.begin(), Tiff.end());
  return b;
}

void ExpectFields(const TIOParams& p) {
  EXPECT_TRUE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_Make(), "Maker");
  EXPECT_EQ(p.EXIF_Model(), "Model 7");
  EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2020:02:29 13:05:09");
  EXPECT_EQ(p.EXIF_UserCommentCode(), std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(p.EXIF_UserComment(), "a comment");
  EXPECT_EQ(p.EXIF_GPSVersionID(), "2.3.0.0");
  EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "N");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees(), 35);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeMinutes(), 40);
  EXPECT_NEAR(p.EXIF_GPSLatitudeSeconds(), 12.34, 1e-9);
  EXPECT_EQ(p.EXIF_InteropIndex(), "R98");
  EXPECT_EQ(p.EXIF_InteropVersion(), "0100");
}

class EXIFBlocks : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileFormats();
    IERegisterCodecs();
  }
};

TEST_F(EXIFBlocks, HeaderRules) {
  struct TCase {
    std::string Bytes;
    bool Header;
  };
  const TCase cases[] = {{std::string("Exif\0\0", 6), true},   {"Exif", true},
                         {std::string("Exif2\0", 6), false},   {"Exi", false},
                         {std::string("Ex\0if\0", 6), false}, {std::string("\0Exif", 5), false}};
  for (const TCase& c : cases) EXPECT_EQ(IEIsEXIFHeader(c.Bytes.data(), int32_t(c.Bytes.size())), c.Header) << c.Bytes;

  const TBytes tiff = ExifStructure(), headed = WithHeader(tiff);
  TIOParams p;
  ASSERT_TRUE(IELoadEXIFFromStandardBuffer(headed.data(), int32_t(headed.size()), &p, true));
  ExpectFields(p);
  ASSERT_TRUE(p.EXIF_Bitmap());
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 16);
  EXPECT_EQ(p.EXIF_Bitmap()->Height(), 8);
  // Without its header the buffer is refused when one is required, and nothing changes.
  TIOParams q;
  q.SetEXIF_Make("kept");
  EXPECT_FALSE(IELoadEXIFFromStandardBuffer(tiff.data(), int32_t(tiff.size()), &q, true));
  EXPECT_EQ(q.EXIF_Make(), "kept");
  EXPECT_FALSE(q.EXIF_HasEXIFData());
  // A headed buffer read as bare: no header at byte 0, no field, yet true and EXIF data set.
  TIOParams r;
  EXPECT_TRUE(IELoadEXIFFromStandardBuffer(headed.data(), int32_t(headed.size()), &r, false));
  EXPECT_TRUE(r.EXIF_HasEXIFData());
  EXPECT_EQ(r.EXIF_Make(), "");
  EXPECT_TRUE(r.EXIF_Bitmap()->IsEmpty());
}

TEST_F(EXIFBlocks, ThumbnailIsTurnedUpright) {
  const TBytes headed = WithHeader(ExifStructure(6));
  TIOParams p;
  ASSERT_TRUE(IELoadEXIFFromStandardBuffer(headed.data(), int32_t(headed.size()), &p, true));
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 8);
  EXPECT_EQ(p.EXIF_Bitmap()->Height(), 16);
}

TEST_F(EXIFBlocks, BlocksInsideOtherFilesKeepTheirSubDirectories) {
  // The structure 1000 bytes into a stream: every offset counts from the block.
  TBytes file(1000, 0);
  const TBytes tiff = ExifStructure();
  file.insert(file.end(), tiff.begin(), tiff.end());
  TMemoryStream s;
  s.WriteBuffer(file.data(), int64_t(file.size()));
  s.SetPosition(1000);
  TIOParams p;
  EXPECT_TRUE(IELoadEXIFFromTIFFStream(&s, &p, true));
  EXPECT_EQ(s.Position(), 1000);
  ExpectFields(p);
}

TEST_F(EXIFBlocks, SearchInCameraRawFiles) {
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const fs::path raw = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / "raw" / "exiftool";
  const std::vector<std::string> files = {"CanonRaw.cr2", "Minolta.mrw", "Nikon.nef", "PhaseOne.iiq",
                                          "SigmaDP2.x3f"};
  std::vector<std::string> args = {"exiftool", "-s3", "-IFD0:Make", "-IFD0:Model"};
  for (const std::string& f : files) args.push_back((raw / f).string());
  const TToolResult tool = RunTool(args);
  ASSERT_TRUE(Succeeded(tool));
  std::vector<std::string> lines;
  for (size_t at = 0; at < tool.Out.size();) {
    const size_t nl = tool.Out.find('\n', at);
    const std::string line = tool.Out.substr(at, nl - at);
    if (line.rfind("========", 0) != 0 && line.find("image files read") == std::string::npos) lines.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 2 * files.size()) << tool.Out;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    TMemoryStream s;
    s.LoadFromFile((raw / files[i]).string());
    s.SetPosition(0);
    const int64_t at = IEFindEXIFBlock(&s);
    EXPECT_EQ(s.Position(), 0);
    ASSERT_GE(at, 0);
    s.SetPosition(at);
    TIOParams p;
    IELoadEXIFFromTIFFStream(&s, &p, false);
    EXPECT_EQ(p.EXIF_Make(), lines[2 * i]);
    EXPECT_EQ(p.EXIF_Model(), lines[2 * i + 1]);
  }
}

TEST_F(EXIFBlocks, SearchFindsExifTextAndBareHeaders) {
  const TBytes tiff = ExifStructure();
  // "Exif" 10 bytes before the header, beyond the near check of the start.
  TBytes a(200, 0x55);
  const std::string tag("Exif\0junk!", 10);
  a.insert(a.end(), tag.begin(), tag.end());
  a.insert(a.end(), tiff.begin(), tiff.end());
  TMemoryStream s;
  s.WriteBuffer(a.data(), int64_t(a.size()));
  s.SetPosition(0);
  EXPECT_EQ(IEFindEXIFBlock(&s), 210);
  // A bare header 300 KB in, across the search's chunks.
  TBytes b(300 * 1024, 0);
  b.insert(b.end(), tiff.begin(), tiff.end());
  b.resize(b.size() + 1000, 0);
  TMemoryStream t;
  t.WriteBuffer(b.data(), int64_t(b.size()));
  t.SetPosition(0);
  EXPECT_EQ(IEFindEXIFBlock(&t), 300 * 1024);
  // Nothing: -1, and a stream ending inside a header candidate is no header.
  TMemoryStream none;
  const TBytes junk = {'M', 'M', 0, 42, 0};
  none.WriteBuffer(junk.data(), int64_t(junk.size()));
  none.SetPosition(0);
  EXPECT_EQ(IEFindEXIFBlock(&none), -1);
}

TEST_F(EXIFBlocks, ThumbnailChoice) {
  // Two pages: the narrower non-black one is the thumbnail; too large a page is no thumbnail.
  auto page = [](TTiffBuilder& b, uint32_t W, uint8_t Value) {
    const uint32_t at = b.AddBlob(TBytes(W * 2, Value));
    return std::vector<TTiffTag>{b.Long(256, {W}), b.Long(257, {2}), b.Short(258, {8}), b.Short(262, {1}),
                                 b.Long(273, {at}), b.Long(278, {2}), b.Long(279, {W * 2})};
  };
  struct TCase {
    uint32_t W0;
    uint8_t V0;
    uint32_t W1;
    uint8_t V1;
    int32_t Chosen; // width of the thumbnail, 0: none
  };
  const TCase cases[] = {{320, 90, 160, 90, 160}, {160, 90, 320, 90, 160}, {320, 90, 160, 0, 320},
                         {4000, 90, 160, 90, 160}, {160, 0, 4000, 90, 0}};
  for (const TCase& c : cases) {
    TTiffBuilder b;
    b.AddIFD(page(b, c.W0, c.V0));
    b.AddIFD(page(b, c.W1, c.V1));
    const TBytes bytes = b.Build();
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    TIOParams p;
    IELoadEXIFFromTIFFStream(&s, &p, false);
    ASSERT_TRUE(p.EXIF_Bitmap());
    EXPECT_EQ(p.EXIF_Bitmap()->IsEmpty() ? 0 : p.EXIF_Bitmap()->Width(), c.Chosen) << c.W0 << " " << c.W1;
  }
}

TEST_F(EXIFBlocks, DatesBothWays) {
  const TDateTime t = IEEXIFDateToDateTime("2020:02:29 13:05:09");
  EXPECT_EQ(t, EncodeDate(2020, 2, 29) + EncodeTime(13, 5, 9, 0));
  EXPECT_EQ(IEDateTimeToEXIFDate(t), "2020:02:29 13:05:09");
  EXPECT_EQ(IEDateTimeToEXIFDate(0), "");
  EXPECT_EQ(IEEXIFDateToDateTime("0000:00:00 00:00:00"), 0);
  EXPECT_EQ(IEEXIFDateToDateTime("2021:02:29 13:05:09"), 0);
}

TEST_F(EXIFBlocks, ParameterStreamBlockIsReadAtPageZero) {
  // A parameter stream whose metadata block is an EXIF structure, read into parameters that name
  // page 1: the block's single page is read all the same.
  const TBytes tiff = ExifStructure();
  std::optional<TIEScopedServices> codec(std::in_place, [&](TIEServices& S) {
    S.IO.MetadataCodec.Write = [&](TStream* s, TIOParams*) { s->WriteBuffer(tiff.data(), int64_t(tiff.size())); };
  });
  TIOParams a;
  a.SetEXIF_HasEXIFData(true);
  a.SetImageIndex(1);
  TMemoryStream s;
  a.SaveToStream(&s);
  // Read back by the TIFF codec's own reader.
  codec.reset();
  TIEScopedServices tiffCodec([](TIEServices& S) { S.IO.MetadataCodec = IETiffMetadataCodec(); });
  s.SetPosition(0);
  TIOParams b;
  b.SetImageIndex(1);
  b.LoadFromStream(&s);
  EXPECT_EQ(b.EXIF_Make(), "Maker");
  EXPECT_EQ(b.EXIF_DateTimeOriginal(), "2020:02:29 13:05:09");
  EXPECT_EQ(b.TIFF_ImageIndex(), 1);
}

} // namespace
