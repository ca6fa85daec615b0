// The multi-page TIFF editor: pages read and written back keep their tags and pixel data (libtiff's
// tools agree), pages inserted from files, images and other TIFFs, moved, exchanged and deleted
// give files that tiffinfo -D accepts and whose pages decode as their sources; tag edits; hostile
// directories (loops, strips past the end) end cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "codecs/tiff_handler.h"
#include "io/tiff_ifd.h"
#include "codecs/tiff_write.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

const fs::path kSamples = fs::path(PIXMORA_TESTS_DIR) / "data" / "samples";

std::unique_ptr<TIEBitmap> Picture(int32_t W, int32_t H, uint8_t Seed) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixels(x, y, TRGB{uint8_t(x * Seed), uint8_t(y + Seed), uint8_t(x ^ y)});
  return b;
}

TBytes Bytes(TMemoryStream& s) {
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  return TBytes(d, d + s.Size());
}

void Load(TMemoryStream& s, const TBytes& b) {
  s.Clear();
  if (!b.empty()) s.WriteBuffer(b.data(), int64_t(b.size()));
  s.SetPosition(0);
}

// Pages of different sizes and compressions; page 2 carries EXIF and GPS directories.
TBytes ThreePages() {
  TMemoryStream s;
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  const TIOTIFFCompression comp[] = {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_PACKBITS};
  for (int32_t i = 0; i < 3; ++i) {
    auto b = Picture(10 + i, 7 + i, uint8_t(3 + i));
    TIOParams p;
    p.SetTIFF_Compression(comp[i]);
    p.SetTIFF_StripCount(2);
    if (i == 2) {
      p.SetEXIF_HasEXIFData(true);
      p.SetEXIF_Make("Third Maker");
      p.SetEXIF_DateTimeOriginal("2020:02:02 10:10:10");
      p.SetEXIF_GPSVersionID("2.2.0.0");
      p.SetEXIF_GPSLatitudeRef("S");
      p.SetEXIF_GPSLatitudeDegrees(12);
    }
    p.SetTIFF_ImageIndex(i);
    WriteTIFFStream(&s, i > 0, b.get(), &p, pr);
  }
  EXPECT_FALSE(a);
  return Bytes(s);
}

// Our decode of one page as RGBA.
TRgbaImage DecodePage(const TBytes& File, int32_t Page) {
  TMemoryStream s;
  Load(s, File);
  int32_t n = GetTIFFImageCount(&s);
  if (Page >= n) return {};
  // The single-page form of the page, so the shared decoder reads page 0.
  TIETIFFHandler h(&s);
  TMemoryStream one;
  h.WriteStream(&one, Page);
  return DecodeTiffRgba(Bytes(one));
}

TRgbaImage Rgba(TIEBitmap& b) {
  TRgbaImage r;
  r.Ok = true;
  r.Width = b.Width();
  r.Height = b.Height();
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      r.Px.insert(r.Px.end(), {c.r, c.g, c.b, 255});
    }
  return r;
}

class TIFFHandler : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
  }
  std::string Path(const std::string& Name) const { return (fs::path(fDir.Path()) / Name).string(); }
  std::string Save(const std::string& Name, const TBytes& b) const {
    WriteFileBytes(Path(Name), b.data(), b.size());
    return Path(Name);
  }
  TTempDir fDir{"pixmora-tiff-handler"};
};

TEST_F(TIFFHandler, AllPagesWrittenBackEqualTheOriginal) {
  ASSERT_TRUE(ToolAvailable("tiffcmp", "libtiff-tools"));
  const TBytes original = ThreePages();
  TMemoryStream s;
  Load(s, original);
  TIETIFFHandler h(&s);
  ASSERT_EQ(h.GetPagesCount(), 3);
  EXPECT_TRUE(h.LittleEndian());
  EXPECT_EQ(h.Version(), 42);
  const std::string out = Path("out.tif");
  h.WriteFile(out, -1);
  const std::string orig = Save("orig.tif", original);
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", out})));
  EXPECT_TRUE(Succeeded(RunTool({"tiffcmp", orig, out})));
  TIETIFFHandler back;
  ASSERT_TRUE(back.ReadFile(out));
  ASSERT_EQ(back.GetPagesCount(), 3);
  for (int32_t p = 0; p < 3; ++p) {
    ASSERT_EQ(back.GetTagsCount(p), h.GetTagsCount(p));
    for (int32_t t = 0; t < h.GetTagsCount(p); ++t) {
      EXPECT_EQ(back.GetTagCode(p, t), h.GetTagCode(p, t));
      EXPECT_EQ(back.GetString(p, t), h.GetString(p, t));
    }
  }
  // The EXIF and GPS directories came along.
  TMemoryStream m;
  Load(m, ReadFileBytes(out));
  TIEBitmap b;
  TIOParams p;
  p.SetTIFF_ImageIndex(2);
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  IETiffRegistryRead(&m, &b, &p, pr, false);
  EXPECT_EQ(p.EXIF_Make(), "Third Maker");
  EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2020:02:02 10:10:10");
  EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "S");
  // One page alone.
  h.WriteFile(out, 1);
  TMemoryStream o;
  Load(o, ReadFileBytes(out));
  EXPECT_EQ(GetTIFFImageCount(&o), 1);
  EXPECT_TRUE(CompareRgba(DecodeTiffRgba(ReadFileBytes(out)), Rgba(*Picture(11, 8, 4))).Equal());
}

TEST_F(TIFFHandler, UnsortedBigEndianFileStaysBigEndianWithEveryValue) {
  TTiffBuilder b(false);
  const uint32_t strip = b.AddBlob(TBytes(4 * 2, 77));
  TTiffBuilder sub(false);
  std::vector<TTiffTag> exif = {b.Ascii(36867, "2001:01:01 01:01:01"), b.Rat(33434, {{1, 250}})};
  (void)sub;
  // The EXIF directory lies after the page's, pointed to by a LONG.
  TTiffTag exifPtr = b.Long(34665, {0});
  std::vector<TTiffTag> tags = {b.Long(273, {strip}),    b.Long(257, {2}),
                                b.Long(256, {4}),        b.Short(258, {8}),
                                b.Short(259, {1}),       b.Short(262, {1}),
                                b.Short(277, {1}),       b.Long(278, {2}),
                                b.Long(279, {8}),        b.Ascii(270, "Big-endian page"),
                                b.Rat(282, {{300, 1}}),  b.Rat(283, {{72, 1}}),
                                TTiffTag{318, 11, 2, b.U32({0x3F800000, 0x40000000})},
                                TTiffTag{33550, 12, 1, b.U64({0x400921FB54442D18ULL})},
                                TTiffTag{40000, 8, 3, b.U16({0xFFFF, 2, 3})},
                                exifPtr};
  b.AddIFD(tags);
  const size_t e = b.AddIFD(exif);
  b.SetNextRaw(0, 0);
  TBytes file = b.Build();
  // Aim the EXIF pointer (the last entry of directory 0) at the second directory.
  const size_t d0 = b.IFDOffsets()[0];
  const size_t last = d0 + 2 + 12 * (tags.size() - 1);
  IEPutBE32(file.data() + last + 8, uint32_t(b.IFDOffsets()[e]));
  TMemoryStream s;
  Load(s, file);
  TIETIFFHandler h(&s);
  ASSERT_EQ(h.GetPagesCount(), 1);
  EXPECT_FALSE(h.LittleEndian());
  for (int32_t t = 1; t < h.GetTagsCount(0); ++t)
    EXPECT_LT(h.GetTagCode(0, t - 1), h.GetTagCode(0, t));
  TMemoryStream out;
  h.WriteStream(&out, -1);
  const TBytes written = Bytes(out);
  ASSERT_GE(written.size(), 8u);
  EXPECT_EQ(written[0], 'M');
  const std::string path = Save("be.tif", written);
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", path})));
  TMemoryStream again;
  Load(again, written);
  TIETIFFHandler g(&again);
  ASSERT_EQ(g.GetPagesCount(), 1);
  EXPECT_EQ(g.GetString(0, g.FindTag(0, 270)), "Big-endian page");
  EXPECT_DOUBLE_EQ(g.GetFloat(0, g.FindTag(0, 282), 0), 300);
  EXPECT_DOUBLE_EQ(g.GetFloat(0, g.FindTag(0, 318), 1), 2);
  EXPECT_DOUBLE_EQ(g.GetFloat(0, g.FindTag(0, 33550), 0), 3.141592653589793);
  EXPECT_EQ(g.GetInteger(0, g.FindTag(0, 40000), 0), 0xFFFF);
  EXPECT_EQ(g.GetInteger(0, g.FindTag(0, 40000), 2), 3);
  EXPECT_EQ(DecodeTiffRgba(written).Px[0], 77);
  TMemoryStream m;
  Load(m, written);
  TIEBitmap bmp;
  TIOParams p;
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  IETiffRegistryRead(&m, &bmp, &p, pr, false);
  EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2001:01:01 01:01:01");
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime(), 1.0 / 250);
}

TEST_F(TIFFHandler, TagEdits) {
  TMemoryStream s;
  Load(s, ThreePages());
  TIETIFFHandler h(&s);
  h.SetValue(0, 33432, ttRational, 0.5);
  const int32_t r = h.FindTag(0, 33432);
  ASSERT_GE(r, 0);
  const uint8_t* raw = h.GetValueRAW(0, r, 0);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(IEGetLE32(raw), 5000u);
  EXPECT_EQ(IEGetLE32(raw + 4), 10000u);
  h.SetValue(0, 305, ttAscii, std::string("abc"));
  const int32_t t = h.FindTag(0, 305);
  EXPECT_EQ(h.GetTagLength(0, t), 4);
  EXPECT_EQ(h.GetTagLengthInBytes(0, t), 4);
  EXPECT_EQ(std::get<std::string>(h.GetValue(0, t, 0)), "abc");
  h.SetValue(0, 40001, ttShort, int64_t(513));
  EXPECT_EQ(std::get<int64_t>(h.GetValue(0, h.FindTag(0, 40001), 0)), 513);
  const int32_t so = h.FindTag(0, 273);
  h.ChangeTagCode(0, so, 300);
  EXPECT_EQ(h.GetTagCode(0, so), 273);
  EXPECT_EQ(h.GetTagDescription(0, so), "StripOffsets");
  EXPECT_EQ(TIETIFFHandler::TagDescription(290), "GratResponseUnit");
  EXPECT_EQ(TIETIFFHandler::TagDescription(40000), "Unknown");
  EXPECT_EQ(h.FindTag(7, 273), -1);
  EXPECT_EQ(h.GetTagsCount(7), 0);
  EXPECT_EQ(h.GetTagCode(7, 0), -1);
  h.DeleteTag(0, h.FindTag(0, 40001));
  EXPECT_EQ(h.FindTag(0, 40001), -1);
  // StripOffsets copied from another handler brings that handler's strips.
  TIETIFFHandler other;
  TMemoryStream o;
  TIEBitmap solid(10, 7, ie24RGB);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 10; ++x)
      solid.SetPixels(x, y, TRGB{9, 8, 7});
  TIOParams p;
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  p.SetTIFF_StripCount(2);
  WriteTIFFStream(&o, false, &solid, &p, pr);
  o.SetPosition(0);
  ASSERT_TRUE(other.ReadStream(&o));
  h.CopyTag(0, other.FindTag(0, 273), &other, 0);
  h.CopyTag(0, other.FindTag(0, 279), &other, 0);
  TMemoryStream w;
  h.WriteStream(&w, 0);
  EXPECT_TRUE(CompareRgba(DecodeTiffRgba(Bytes(w)), Rgba(solid)).Equal());
  // A written tag reads back through a file.
  h.SaveTagToFile(0, h.FindTag(0, 305), Path("tag.bin"));
  EXPECT_EQ(ReadFileBytes(Path("tag.bin")), (TBytes{'a', 'b', 'c', 0}));
  EXPECT_THROW(h.InsertPageAsImage(&w, 0), EIEException);
}

TEST_F(TIFFHandler, OldStyleJpegStripOffsetsNameTheStartOfImage) {
  TTiffBuilder b;
  const TBytes jif = {0, 0, 0xFF, 0xD8, 0xFF, 0xD9};
  const uint32_t at = b.AddBlob(jif);
  b.AddIFD({b.Long(256, {8}), b.Long(257, {8}), b.Short(259, {6}), b.Short(262, {6}), b.Long(273, {at}),
            b.Long(279, {6}), b.Long(513, {at}), b.Long(514, {6}), b.Long(519, {at})});
  TMemoryStream s;
  Load(s, b.Build());
  TIETIFFHandler h(&s);
  ASSERT_EQ(h.GetPagesCount(), 1);
  EXPECT_EQ(h.FindTag(0, 273), -1);
  EXPECT_EQ(h.FindTag(0, 519), -1);
  TMemoryStream out;
  h.WriteStream(&out, -1);
  TIETIFFIFDReader r;
  int32_t n = 0;
  out.SetPosition(0);
  ASSERT_TRUE(OpenTIFFIFD(&out, n, 0, &r));
  EXPECT_EQ(r.ReadInteger(273, 0, -1), r.ReadInteger(513, 0, -1) + 2);
  EXPECT_EQ(h.FindTag(0, 273), -1);
}

// Interchange streams whose length is missing, too short a list or of a type that holds no
// lengths are taken to the end of the data; written back, they keep exactly those bytes, so a
// second round gives the same file and every page comes back.
TEST_F(TIFFHandler, InterchangeStreamsWithoutUsableLengthsComeBackUnchanged) {
  struct TCase {
    const char* Name;
    TTiffTag (*Offsets)(const TTiffBuilder&, uint32_t, uint32_t);
    std::vector<TTiffTag> (*Lengths)(const TTiffBuilder&);
  };
  const TCase cases[] = {
      {"two SHORT offsets, no length",
       [](const TTiffBuilder& b, uint32_t x, uint32_t y) { return b.Short(513, {uint16_t(x), uint16_t(y)}); },
       [](const TTiffBuilder&) { return std::vector<TTiffTag>{}; }},
      {"two offsets, one length",
       [](const TTiffBuilder& b, uint32_t x, uint32_t y) { return b.Long(513, {x, y}); },
       [](const TTiffBuilder& b) { return std::vector<TTiffTag>{b.Short(514, {6})}; }},
      {"length as RATIONAL",
       [](const TTiffBuilder& b, uint32_t x, uint32_t) { return b.Long(513, {x}); },
       [](const TTiffBuilder& b) { return std::vector<TTiffTag>{b.Rat(514, {{4, 1}})}; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTiffBuilder b;
    const uint32_t x = b.AddBlob({0xFF, 0xD8, 1, 2, 0xFF, 0xD9});
    const uint32_t y = b.AddBlob({0xFF, 0xD8, 3, 0xFF, 0xD9});
    std::vector<TTiffTag> tags = {b.Long(256, {8}), b.Long(257, {8}), c.Offsets(b, x, y)};
    for (const TTiffTag& t : c.Lengths(b))
      tags.push_back(t);
    b.AddIFD(tags);
    b.AddIFD({b.Long(256, {2}), b.Long(257, {2})});
    TMemoryStream s;
    Load(s, b.Build());
    TIETIFFHandler h(&s);
    ASSERT_EQ(h.GetPagesCount(), 2);
    h.ExchangePage(0, 1);
    TMemoryStream once;
    h.WriteStream(&once, -1);
    once.SetPosition(0);
    TIETIFFHandler back(&once);
    ASSERT_EQ(back.GetPagesCount(), 2);
    TMemoryStream twice;
    back.WriteStream(&twice, -1);
    EXPECT_EQ(Bytes(twice), Bytes(once));
    // The first stream keeps what the source held from its start on.
    const int32_t at = back.FindTag(1, 513);
    back.SaveTagToFile(1, at, Path("jif.bin"));
    const TBytes jif = ReadFileBytes(Path("jif.bin"));
    ASSERT_GE(jif.size(), 6u);
    EXPECT_EQ(TBytes(jif.begin(), jif.begin() + 6), (TBytes{0xFF, 0xD8, 1, 2, 0xFF, 0xD9}));
  }
}

// A fuzzed file whose JPEGInterchangeFormat holds 129 SHORT offsets and no lengths: rearranged and
// written back, it read back as no page at all.
TEST_F(TIFFHandler, FuzzedInterchangeShortsKeepTheirPage) {
  const TBytes in = ReadFileBytes(fs::path(PIXMORA_TESTS_DIR) / "data" / "fuzz" / "tiff_handler" /
                                  "jpeg-interchange-shorts-without-length.tif");
  ASSERT_EQ(in.size(), 418u);
  TMemoryStream s;
  Load(s, in);
  TIETIFFHandler h(&s);
  ASSERT_EQ(h.GetPagesCount(), 1);
  h.MovePage(0, h.GetPagesCount() - 1);
  h.ExchangePage(0, 1);
  TMemoryStream out;
  h.WriteStream(&out, -1);
  out.SetPosition(0);
  TIETIFFHandler back(&out);
  EXPECT_EQ(back.GetPagesCount(), 1);
  EXPECT_EQ(back.GetTagLength(0, back.FindTag(0, 513)), 129);
}

TEST_F(TIFFHandler, EditedFilePassesTiffinfoAndPagesDecodeAsTheirSources) {
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  const TBytes original = ThreePages();
  const std::string file = Save("edit.tif", original);
  const std::string other = Save("other.tif", ThreePages());
  TIETIFFHandler h(file);
  ASSERT_EQ(h.GetPagesCount(), 3);
  // Pages: a0 a1 a2 -> insert the other's three at 1 -> a0 b0 b1 b2 a1 a2.
  ASSERT_TRUE(h.InsertTIFFFile(other, 1));
  auto pic = Picture(13, 5, 9);
  h.InsertPageAsImage(pic.get(), 0);                                          // P a0 b0 b1 b2 a1 a2
  ASSERT_TRUE(h.InsertPageAsFile((kSamples / "png" / "pngsuite" / "basn2c08.png").string(), 100));
  const fs::path jpeg = kSamples / "jpeg" / "exiftool" / "ExifTool.jpg";
  ASSERT_TRUE(h.InsertPageAsFile(jpeg.string(), 2));                          // P a0 J b0 b1 b2 a1 a2 png
  EXPECT_FALSE(h.InsertPageAsFile(Path("missing.png"), 0));
  h.MovePage(0, 3);                                                           // a0 J b0 P b1 b2 a1 a2 png
  h.ExchangePage(0, 6);                                                       // a1 J b0 P b1 b2 a0 a2 png
  h.DeletePage(4);                                                            // a1 J b0 P b2 a0 a2 png
  h.DeletePage(40);
  ASSERT_EQ(h.GetPagesCount(), 8);
  h.WriteFile(file);
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", file})));
  const TBytes edited = ReadFileBytes(file);
  TVevozAdIO pngIO;
  ASSERT_TRUE(pngIO.LoadFromFile((kSamples / "png" / "pngsuite" / "basn2c08.png").string()));
  const std::vector<TRgbaImage> want = {Rgba(*Picture(11, 8, 4)),  {}, Rgba(*Picture(10, 7, 3)),
                                        Rgba(*pic),                Rgba(*Picture(12, 9, 5)),
                                        Rgba(*Picture(10, 7, 3)),  Rgba(*Picture(12, 9, 5)),
                                        Rgba(*pngIO.IEBitmap())};
  // libtiff's decode of every page.
  const std::string rgba = Path("rgba.tif");
  ASSERT_TRUE(Succeeded(RunTool({"tiff2rgba", "-c", "none", file, rgba})));
  TIETIFFHandler ref(rgba);
  ASSERT_EQ(ref.GetPagesCount(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const TRgbaImage ours = DecodePage(edited, i);
    ASSERT_TRUE(ours.Ok);
    ref.WriteFile(Path("ref-page.tif"), i);
    const TRgbaDiff d = CompareRgba(ours, ReadRgbaReference(Path("ref-page.tif")));
    if (i == 1) {
      EXPECT_TRUE(d.SameSize);
      EXPECT_LE(d.MaxColourDiff, 1);
    } else {
      EXPECT_TRUE(d.Equal()) << Describe(d);
      EXPECT_TRUE(CompareRgba(ours, want[size_t(i)]).Equal());
    }
  }
}

TEST_F(TIFFHandler, ByteOrdersMix) {
  // An image inserted into a big-endian file is turned around; the file stays big-endian.
  TTiffBuilder b(false);
  const uint32_t strip = b.AddBlob(TBytes{1, 0, 2, 0, 3, 0, 4, 0});
  b.AddIFD({b.Long(256, {2}), b.Long(257, {2}), b.Short(258, {16}), b.Short(259, {1}), b.Short(262, {1}),
            b.Long(273, {strip}), b.Short(277, {1}), b.Long(278, {2}), b.Long(279, {8})});
  TMemoryStream s;
  Load(s, b.Build());
  TIETIFFHandler h(&s);
  auto pic = Picture(6, 5, 2);
  h.InsertPageAsImage(pic.get(), 1);
  EXPECT_FALSE(h.LittleEndian());
  TMemoryStream out;
  h.WriteStream(&out, -1);
  const TBytes written = Bytes(out);
  EXPECT_EQ(written[0], 'M');
  const std::string path = Save("mixed.tif", written);
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", path})));
  EXPECT_TRUE(CompareRgba(DecodePage(written, 1), Rgba(*pic)).Equal());
  // 16-bit samples of a little-endian file turn around too.
  TMemoryStream s2;
  h.WriteStream(&s2, 0);
  s2.SetPosition(0);
  TIETIFFHandler little;
  auto small = Picture(2, 2, 1);
  little.InsertPageAsImage(small.get(), 0);
  ASSERT_TRUE(little.InsertTIFFStream(&s2, 1));
  TMemoryStream w;
  little.WriteStream(&w, 1);
  TMemoryStream r;
  Load(r, Bytes(w));
  TIETIFFHandler check(&r);
  EXPECT_TRUE(check.LittleEndian());
  ASSERT_EQ(check.GetPagesCount(), 1);
  TIETIFFIFDReader ifd;
  int32_t n = 0;
  r.SetPosition(0);
  ASSERT_TRUE(OpenTIFFIFD(&r, n, 0, &ifd));
  const int64_t at = ifd.ReadInteger(273, 0, 0);
  // The big-endian sample 0x0200 keeps its value.
  EXPECT_EQ(IEGetLE16(static_cast<const uint8_t*>(r.Memory()) + at + 2), 0x0200);
}

TEST_F(TIFFHandler, HostileDirectoriesEndCleanly) {
  // An EXIF directory that points at itself, and a strip that claims more than the file holds.
  TTiffBuilder b;
  const uint32_t strip = b.AddBlob(TBytes(16, 5));
  b.AddIFD({b.Long(256, {4}), b.Long(257, {4}), b.Short(258, {8}), b.Short(259, {1}), b.Short(262, {1}),
            b.Long(273, {strip}), b.Short(277, {1}), b.Long(278, {4}), b.Long(279, {1000000}),
            b.Long(34665, {0})});
  TBytes file = b.Build();
  const size_t d0 = b.IFDOffsets()[0];
  // The EXIF pointer aims at the page's own directory, whose next offset loops back too.
  IEPutLE32(file.data() + d0 + 2 + 12 * 9 + 8, uint32_t(d0));
  IEPutLE32(file.data() + d0 + 2 + 12 * 10, uint32_t(d0));
  TMemoryStream s;
  Load(s, file);
  TIETIFFHandler h(&s);
  ASSERT_EQ(h.GetPagesCount(), 1);
  EXPECT_EQ(h.FindTag(0, 34665), -1);
  const int32_t counts = h.FindTag(0, 279);
  EXPECT_LE(h.GetInteger(0, counts, 0), int64_t(file.size()));
  TMemoryStream out;
  h.WriteStream(&out, -1);
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", Save("hostile.tif", Bytes(out))})));
  // No TIFF: false, pages as they were; BigTIFF is not read as classic.
  TMemoryStream junk;
  Load(junk, TBytes{'X', 'X', 42, 0, 8, 0, 0, 0});
  EXPECT_FALSE(h.InsertTIFFStream(&junk, 0));
  EXPECT_EQ(h.GetPagesCount(), 1);
  EXPECT_FALSE(h.ReadStream(&junk));
  EXPECT_EQ(h.GetPagesCount(), 0);
  EXPECT_FALSE(h.ReadFile(Path("missing.tif")));
  TTiffBuilder big(true, true);
  big.AddIFD({big.Long(256, {1})});
  TMemoryStream bt;
  Load(bt, big.Build());
  EXPECT_FALSE(h.ReadStream(&bt));
}

} // namespace
