// EXIF entries without a field of their own: read from a big-endian EXIF block, kept in the
// parameters and written back little-endian with their values; the tags of a directory that
// holds an image are the image's, not kept; a reset of the EXIF data drops them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/exif.h"
#include "io/io_params.h"
#include "io/tiff_ifd.h"
#include "platform/rtl/streams.h"
#include "tiff_builder.h"

namespace {

using namespace pixtest;
using TBytes = std::vector<uint8_t>;

// A big-endian block whose main directory holds a make, HostComputer, an unknown pair of SHORTs
// (inside the entry) and an unknown RATIONAL (outside it); with Strip, also an image strip.
TBytes Block(bool Strip) {
  TTiffBuilder b(false);
  std::vector<TTiffTag> tags = {b.Ascii(271, "Cam"), b.Ascii(316, "host box"), b.Short(0xC000, {0x1234, 0x5678}),
                                b.Rat(0xC001, {{1, 3}})};
  if (Strip) {
    const uint32_t at = b.AddBlob(TBytes(4, 7));
    tags.push_back(b.Long(273, {at}));
    tags.push_back(b.Long(279, {4}));
  }
  b.AddIFD(tags);
  return b.Build();
}

TEST(EXIFExtraTags, KeptAsReadAndWrittenBack) {
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "directory with an image" : "EXIF block");
    const TBytes block = Block(strip);
    TIOParams p;
    ASSERT_TRUE(IELoadEXIFFromStandardBuffer(block.data(), int32_t(block.size()), &p, false));
    EXPECT_EQ(p.EXIF_Make(), "Cam");
    if (strip) {
      EXPECT_TRUE(p.EXIF_ExtraTags().empty());
      continue;
    }
    ASSERT_EQ(p.EXIF_ExtraTags().size(), 3u);
    const TIEEXIFRawTag& pair = p.EXIF_ExtraTags()[1];
    EXPECT_EQ(pair.Directory, iedMain);
    EXPECT_EQ(pair.Tag, 0xC000);
    EXPECT_EQ(pair.Value, TBytes({0x34, 0x12, 0x78, 0x56}));

    p.SetEXIF_Make("Other");
    const std::vector<uint8_t> saved = IESaveEXIFToStandardBuffer(&p, false);
    TMemoryStream s;
    s.WriteBuffer(saved.data(), int64_t(saved.size()));
    TIETIFFIFDReader r;
    int32_t pages = 0;
    ASSERT_TRUE(OpenTIFFIFD(&s, pages, 0, &r));
    EXPECT_EQ(r.ReadString(271, true), "Other");
    EXPECT_EQ(r.ReadString(316, true), "host box");
    EXPECT_EQ(r.ReadInteger(0xC000, 0, -1), 0x1234);
    EXPECT_EQ(r.ReadInteger(0xC000, 1, -1), 0x5678);
    EXPECT_DOUBLE_EQ(r.ReadRational(0xC001, 0, -1), 1.0 / 3.0);
    int makes = 0;
    for (int32_t i = 0; i < r.NumTags(); ++i) makes += r.Entry(i).IdTag == 271;
    EXPECT_EQ(makes, 1);

    // Copies carry them; a reset drops them with the rest of the EXIF data.
    TIOParams copy;
    copy.Assign(&p);
    EXPECT_EQ(copy.EXIF_ExtraTags(), p.EXIF_ExtraTags());
    p.ResetEXIF();
    EXPECT_TRUE(p.EXIF_ExtraTags().empty());
  }
}

} // namespace
