// The codec bridge's metadata reader over hand-built EXIF blocks: queries, the GPS gate,
// rationals with odd denominators, resolution per centimetre, page numbers, the EXIF flag.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/extra/wic_metadata.h"
#include "codecs/tiff_builder.h"
#include "extra_test_support.h"
#include "io/io_params.h"

using namespace extratest;
using pixtest::TTiffBuilder;
using pixtest::TTiffTag;

namespace {

// Checks how EXIF and TIFF tags end up in TIOParams, using small TIFF blocks built in memory
// instead of image files. Block assembles the directories and links them, and Read runs a
// TIEWICMetadataQueryReader over the bytes and hands back the filled parameters. Most expectations
// go through that pair; the first test also puts queries to the reader directly. The tests share
// no state, since blocks, readers and parameters are made afresh in each.
class WicMetadataTest : public TExtraCodecTest {};

// A TIFF structure whose main directory holds Main, with an EXIF and a GPS directory when their
// tags are given.
std::vector<uint8_t> Block(std::vector<TTiffTag> Main, std::vector<TTiffTag> Exif = {}, std::vector<TTiffTag> Gps = {},
                           bool Little = true) {
  // Runs twice, because the pointer tags need offsets known only after a build. The dummy 0 and
  // the real offset are both one 32-bit value, so the layout of the first pass still holds in the
  // second.
  auto build = [&](uint32_t ExifAt, uint32_t GpsAt) {
    TTiffBuilder b(Little);
    std::vector<TTiffTag> main = Main;
    if (!Exif.empty()) main.push_back(b.Long(34665, {ExifAt}));
    if (!Gps.empty()) main.push_back(b.Long(34853, {GpsAt}));
    const size_t m = b.AddIFD(main);
    // A next offset of 0 ends the chain, so the EXIF and GPS directories are reached through their
    // pointer tags and not as further images.
    b.SetNextRaw(m, 0);
    if (!Exif.empty()) b.SetNextRaw(b.AddIFD(Exif), 0);
    if (!Gps.empty()) b.SetNextRaw(b.AddIFD(Gps), 0);
    std::vector<uint8_t> out = b.Build();
    return std::make_pair(out, b.IFDOffsets());
  };
  auto first = build(0, 0);
  const auto& at = first.second;
  const uint32_t exifAt = Exif.empty() ? 0 : uint32_t(at[1]);
  // Offsets follow the order of AddIFD: without EXIF tags the GPS directory is the second one, at
  // index 1, otherwise the third.
  const uint32_t gpsAt = Gps.empty() ? 0 : uint32_t(at[Exif.empty() ? 1 : 2]);
  return build(exifAt, gpsAt).first;
}

std::unique_ptr<TIOParams> Read(const std::vector<uint8_t>& B, int32_t FileType = 0) {
  auto p = std::make_unique<TIOParams>();
  p->SetFileType(FileType);
  TIEWICMetadataQueryReader r(B);
  ReadWICMetadata(&r, p.get());
  return p;
}

TTiffTag SRat(const TTiffBuilder& b, uint16_t Tag, int32_t Num, int32_t Den) {
  // Type 10 is TIFF's signed rational. The casts keep the bit pattern, so -1 is stored as
  // 0xFFFFFFFF.
  return {Tag, 10, 1, b.U32({uint32_t(Num), uint32_t(Den)})};
}

TEST_F(WicMetadataTest, QueriesNameTheirDirectoryAndJpegGoesBehindApp1) {
  TTiffBuilder b;
  const auto block = Block({b.Short(0x0112, {6})}, {b.Rat(0x829A, {{1, 50}})});
  TIEWICMetadataQueryReader r(block);
  TIEWICPropVariant v;
  ASSERT_TRUE(r.GetMetadataByName("/ifd/exif/{ushort=33434}", v));
  EXPECT_EQ(v.Type, wvtUI8);
  // A rational arrives packed in 64 bits, numerator low and denominator high: 1/50 becomes 50 <<
  // 32 | 1.
  EXPECT_EQ(v.Values[0], (int64_t(50) << 32) | 1);
  EXPECT_TRUE(r.GetMetadataByName("/app1/ifd/{ushort=274}", v));
  EXPECT_EQ(v.Type, wvtUI2);
  // In turn: a directory this block lacks, a tag number above 65535, an empty number and an
  // unknown root.
  for (const char* q : {"/ifd/gps/{ushort=2}", "/ifd/{ushort=99999}", "/ifd/{ushort=}", "/xmp/{ushort=274}"})
    EXPECT_FALSE(r.GetMetadataByName(q, v)) << q;
  auto jpeg = Read(block, 3);
  EXPECT_DOUBLE_EQ(jpeg->EXIF_ExposureTime(), 0.02);
  EXPECT_EQ(jpeg->EXIF_Orientation(), 6);
}

TEST_F(WicMetadataTest, GpsBlockIsReadOnlyWithALatitude) {
  TTiffBuilder b;
  const struct {
    const char* Name;
    std::pair<uint32_t, uint32_t> Seconds;
    // Whether the altitude and the other GPS values are expected to arrive.
    bool Read;
  } cases[] = {{"0/0/0", {0, 1}, false}, {"0/0/0.5", {1, 2}, true}};
  // Half a second (1/2) with zero degrees and minutes is enough to open the gate, so all three
  // parts of the latitude count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto p = Read(Block({b.Ascii(0x010F, "Acme")}, {},
                        {b.Ascii(0x0001, "N"), b.Rat(0x0002, {{0, 1}, {0, 1}, c.Seconds}), b.Rat(0x0006, {{125, 1}})}));
    EXPECT_EQ(p->EXIF_GPSAltitude(), c.Read ? 125.0 : 0.0);
    EXPECT_EQ(p->EXIF_GPSLatitudeRef(), c.Read ? "N" : "");
    EXPECT_EQ(p->EXIF_GPSLatitudeSeconds(), c.Read ? 0.5 : 0.0);
  }
}

TEST_F(WicMetadataTest, RationalsWithoutAValueGiveTheDefault) {
  TTiffBuilder b;
  auto p = Read(Block({}, {SRat(b, 0x9204, 5, 0), SRat(b, 0x9203, -1, 3), b.Rat(0x829D, {{0xFFFFFFFF, 1}}),
                           b.Rat(0x920A, {{35, 0}}), b.Rat(0x9202, {{28, 10}})}));
  // A zero denominator yields the field's own default: -1000 for the bias, where -1 would be a
  // plausible reading, and -1 for the focal length.
  EXPECT_DOUBLE_EQ(p->EXIF_ExposureBiasValue(), -1000.0);
  EXPECT_NEAR(p->EXIF_BrightnessValue(), -1.0 / 3, 1e-12);
  EXPECT_DOUBLE_EQ(p->EXIF_FNumber(), -1.0);
  EXPECT_DOUBLE_EQ(p->EXIF_FocalLength(), -1.0);
  EXPECT_DOUBLE_EQ(p->EXIF_ApertureValue(), 2.8);
}

TEST_F(WicMetadataTest, ResolutionIsPerInch) {
  TTiffBuilder b;
  const struct {
    const char* Name;
    std::vector<TTiffTag> Tags;
    int32_t Dpi;
    double Exact;
  } cases[] = {
      {"per centimetre", {b.Rat(0x011A, {{11811, 100}}), b.Rat(0x011B, {{11811, 100}}), b.Short(0x0128, {3})}, 300, 299.9994},
      {"per inch", {b.Rat(0x011A, {{72, 1}}), b.Rat(0x011B, {{72, 1}}), b.Short(0x0128, {2})}, 72, 72.0},
      {"zero", {b.Rat(0x011A, {{0, 1}}), b.Rat(0x011B, {{0, 1}})}, 300, 0.0},
  };
  // Unit 3 is the centimetre: 118.11 * 2.54 = 299.9994, which DpiX rounds to 300 while
  // EXIF_XResolution keeps the fraction. A zero resolution stays 0 there, yet the DPI reads 300.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto p = Read(Block(c.Tags));
    EXPECT_EQ(p->DpiX(), c.Dpi);
    EXPECT_EQ(p->DpiY(), c.Dpi);
    EXPECT_NEAR(p->EXIF_XResolution(), c.Exact, 1e-9);
  }
}

TEST_F(WicMetadataTest, PageNumberAndCountComeFromTheTwoValues) {
  TTiffBuilder b;
  auto two = Read(Block({b.Short(0x0129, {3, 7})}));
  EXPECT_EQ(two->TIFF_PageNumber(), 3);
  EXPECT_EQ(two->TIFF_PageCount(), 7);
  // With a single value, the page number also serves as the count.
  auto one = Read(Block({b.Short(0x0129, {4})}));
  EXPECT_EQ(one->TIFF_PageNumber(), 4);
  EXPECT_EQ(one->TIFF_PageCount(), 4);
}

TEST_F(WicMetadataTest, ExifFlagAndTexts) {
  TTiffBuilder b;
  auto make = Read(Block({b.Ascii(0x010F, "Acme"), b.Ascii(0x0110, "Box")}));
  // Make and model alone do not raise the EXIF flag; the orientation below does.
  EXPECT_FALSE(make->EXIF_HasEXIFData());
  EXPECT_EQ(make->EXIF_Model(), "Box");
  auto turned = Read(Block({b.Short(0x0112, {6})}));
  EXPECT_TRUE(turned->EXIF_HasEXIFData());
  EXPECT_EQ(turned->TIFF_Orientation(), 6);
  // Eight bytes of character code, then UTF-16LE text without a terminator; the title below does
  // end in a zero.
  std::vector<uint8_t> comment = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'h', 0, 'i', 0};
  std::vector<uint8_t> title = {'T', 0, 'o', 0, 'p', 0, 0, 0};
  auto p = Read(Block({b.Bytes(0x9C9B, title)}, {b.Bytes(0x9286, comment, 7)}));
  // The explicit length keeps the trailing zero, which a plain literal would drop.
  EXPECT_EQ(p->EXIF_UserCommentCode(), std::string("UNICODE\0", 8));
  EXPECT_EQ(p->EXIF_UserComment(), "hi");
  EXPECT_EQ(p->EXIF_XPTitle(), "Top");
  auto none = Read(Block({b.Ascii(0x010F, "Acme")}));
  EXPECT_EQ(none->EXIF_UserCommentCode(), std::string("UNICODE\0", 8));
}

TEST_F(WicMetadataTest, DamagedBlocksGiveDefaults) {
  TTiffBuilder b;
  const std::vector<uint8_t> good = Block({b.Short(0x0112, {3})}, {b.Rat(0x829A, {{1, 50}})});
  // Cuts at every third length, starting from an empty block. The loose bound accepts an exposure
  // time that survived the cut as well as a default of -1.
  for (size_t n = 0; n < good.size(); n += 3) {
    auto p = Read(std::vector<uint8_t>(good.begin(), good.begin() + n));
    EXPECT_GE(p->EXIF_ExposureTime(), -1.0) << n;
  }
}

} // namespace
