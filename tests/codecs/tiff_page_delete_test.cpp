// Page deletion: the kept pages equal libtiff's split pieces of the original, carry their EXIF and
// GPS directories along, keep the byte order, and broken chains end cleanly. The I/O component's
// TIFF page members (insert, replace, delete) work on a copy renamed over the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "io/tiff_ifd.h"
#include "codecs/tiff_write.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "platform/rtl/errors.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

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

// Three pages of different sizes; page 2 has EXIF and GPS data, page 1 is LZW in several strips.
TBytes ThreePages() {
  TMemoryStream s;
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  for (int32_t i = 0; i < 3; ++i) {
    auto b = Picture(10 + i, 7 + i, uint8_t(3 + i));
    TIOParams p;
    if (i == 1) {
      p.SetTIFF_Compression(ioTIFF_LZW);
      p.SetTIFF_StripCount(3);
    }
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

class TIFFPageDelete : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
  }
  std::string Path(const std::string& Name) const { return (fs::path(fDir.Path()) / Name).string(); }
  TTempDir fDir{"pixmora-tiff-delete"};
};

TEST_F(TIFFPageDelete, KeptPagesEqualTheSplitPiecesAndKeepTheirExif) {
  ASSERT_TRUE(ToolAvailable("tiffsplit", "libtiff-tools"));
  const TBytes original = ThreePages();
  const std::string orig = Path("orig.tif");
  WriteFileBytes(orig, original.data(), original.size());
  ASSERT_TRUE(Succeeded(RunTool({"tiffsplit", orig, Path("piece-")})));
  TMemoryStream s;
  s.WriteBuffer(original.data(), int64_t(original.size()));
  s.SetPosition(0);
  EXPECT_EQ(DeleteTIFFStreamPage(&s, 1), 2);
  const TBytes after = Bytes(s);
  const std::string out = Path("after.tif");
  WriteFileBytes(out, after.data(), after.size());
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", out})));
  ASSERT_TRUE(Succeeded(RunTool({"tiffsplit", out, Path("kept-")})));
  EXPECT_TRUE(Succeeded(RunTool({"tiffcmp", Path("piece-aaa.tif"), Path("kept-aaa.tif")})));
  EXPECT_TRUE(Succeeded(RunTool({"tiffcmp", Path("piece-aac.tif"), Path("kept-aab.tif")})));
  // The former third page still reads with its EXIF and GPS data.
  TMemoryStream m;
  m.WriteBuffer(after.data(), int64_t(after.size()));
  m.SetPosition(0);
  TIEBitmap b;
  TIOParams p;
  p.SetTIFF_ImageIndex(1);
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  IETiffRegistryRead(&m, &b, &p, pr, false);
  ASSERT_FALSE(a);
  EXPECT_EQ(b.Width(), 12);
  EXPECT_EQ(p.EXIF_Make(), "Third Maker");
  EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2020:02:02 10:10:10");
  EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "S");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees(), 12);
  auto src = Picture(12, 9, 5);
  TMemoryStream m2;
  m2.WriteBuffer(after.data(), int64_t(after.size()));
  m2.SetPosition(0);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x)
      ASSERT_EQ(b.GetPixels(x, y), src->GetPixels(x, y));
}

TEST_F(TIFFPageDelete, EdgeCases) {
  // The only page: a header whose first offset is 0.
  auto b = Picture(4, 4, 1);
  TMemoryStream one;
  TIOParams p;
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  WriteTIFFStream(&one, false, b.get(), &p, pr);
  one.SetPosition(0);
  EXPECT_EQ(DeleteTIFFStreamPage(&one, 0), 0);
  const TBytes empty = Bytes(one);
  ASSERT_EQ(empty.size(), 8u);
  EXPECT_EQ(empty[4] | empty[5] | empty[6] | empty[7], 0);
  // No TIFF: nothing changes.
  TMemoryStream junk;
  junk.WriteBuffer("not a tiff file", 15);
  junk.SetPosition(0);
  EXPECT_EQ(DeleteTIFFStreamPage(&junk, 0), 0);
  EXPECT_EQ(junk.Size(), 15);
  // A chain that loops ends at the repeat.
  const TBytes three = ThreePages();
  TBytes looped = three;
  TMemoryStream probe;
  probe.WriteBuffer(three.data(), int64_t(three.size()));
  TIETIFFIFDReader r;
  int32_t n = 0;
  ASSERT_TRUE(OpenTIFFIFD(&probe, n, 0, &r));
  const uint32_t first = uint32_t(three[4] | three[5] << 8 | three[6] << 16 | three[7] << 24);
  const size_t next = first + 2 + 12 * size_t(three[first] | three[first + 1] << 8);
  for (int k = 0; k < 4; ++k)
    looped[next + k] = three[4 + k];
  TMemoryStream loop;
  loop.WriteBuffer(looped.data(), int64_t(looped.size()));
  loop.SetPosition(0);
  EXPECT_EQ(DeleteTIFFStreamPage(&loop, 5), 1);
}

TEST_F(TIFFPageDelete, BigEndianStaysBigEndian) {
  ASSERT_TRUE(ToolAvailable("tiffcp", "libtiff-tools"));
  const TBytes three = ThreePages();
  WriteFileBytes(Path("le.tif"), three.data(), three.size());
  ASSERT_TRUE(Succeeded(RunTool({"tiffcp", "-B", Path("le.tif"), Path("be.tif")})));
  const TBytes be = ReadFileBytes(Path("be.tif"));
  TMemoryStream s;
  s.WriteBuffer(be.data(), int64_t(be.size()));
  s.SetPosition(0);
  EXPECT_EQ(DeleteTIFFStreamPage(&s, 0), 2);
  const TBytes after = Bytes(s);
  EXPECT_EQ(after[0], 'M');
  WriteFileBytes(Path("be-after.tif"), after.data(), after.size());
  ASSERT_TRUE(Succeeded(RunTool({"tiffsplit", Path("be.tif"), Path("be-")})));
  ASSERT_TRUE(Succeeded(RunTool({"tiffsplit", Path("be-after.tif"), Path("bea-")})));
  EXPECT_TRUE(Succeeded(RunTool({"tiffcmp", Path("be-aab.tif"), Path("bea-aaa.tif")})));
}

TEST_F(TIFFPageDelete, ComponentInsertsReplacesAndDeletesThroughACopy) {
  const std::string f = Path("pages.tif");
  TVevozAdIO io;
  io.IEBitmap()->Assign(Picture(8, 8, 2).get());
  EXPECT_EQ(io.InsertToFileTIFF(f), 1);
  io.IEBitmap()->Assign(Picture(9, 9, 3).get());
  EXPECT_EQ(io.InsertToFileTIFF(f), 2);
  io.Params()->SetTIFF_ImageIndex(0);
  io.IEBitmap()->Assign(Picture(5, 5, 4).get());
  EXPECT_EQ(io.InsertToFileTIFF(f), 3);
  io.Params()->SetTIFF_ImageIndex(1);
  io.IEBitmap()->Assign(Picture(6, 6, 5).get());
  EXPECT_EQ(io.ReplaceFileTIFF(f), 3);
  EXPECT_EQ(IEDeleteTIFFPage(f, 2), 2);
  const TBytes bytes = ReadFileBytes(f);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  const int32_t widths[] = {5, 6};
  for (int32_t i = 0; i < 2; ++i) {
    TIETIFFIFDReader r;
    int32_t n = 0;
    ASSERT_TRUE(OpenTIFFIFD(&s, n, i, &r));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(r.ReadInteger(IETAG_ImageWidth, 0, 0), widths[i]);
  }
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(fDir.Path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", f})));
}

// Strips that follow each other are copied together, and each keeps its bytes. Offsets that would copy the rest of the file once each, thousands of times, are
// refused: by the stream form as an error with the stream untouched, by the file form with the
// file untouched. A file that is no TIFF is left as it was.
TEST_F(TIFFPageDelete, StripRunsRunawayDataAndForeignFiles) {
  {
    TTiffBuilder b;
    const uint32_t at = b.AddBlob({1, 2, 3, 4, 5, 6, 7, 8, 9});
    b.AddIFD({b.Long(256, {1}), b.Long(257, {1})});
    b.AddIFD({b.Long(256, {4}), b.Long(257, {1}), b.Long(273, {at, at + 4, at + 8, at}),
              b.Long(279, {4, 4, 1, 2})});
    const TBytes file = b.Build();
    TMemoryStream s;
    s.WriteBuffer(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    ASSERT_EQ(DeleteTIFFStreamPage(&s, 0), 1);
    TIETIFFIFDReader r;
    int32_t n = 0;
    ASSERT_TRUE(OpenTIFFIFD(&s, n, 0, &r));
    const TBytes out = Bytes(s);
    const TBytes want[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9}, {1, 2}};
    for (int64_t i = 0; i < 4; ++i) {
      const int64_t o = r.ReadInteger(273, i, -1), c = r.ReadInteger(279, i, -1);
      ASSERT_LE(o + c, int64_t(out.size()));
      EXPECT_EQ(TBytes(out.begin() + o, out.begin() + o + c), want[i]) << i;
    }
  }
  TTiffBuilder b;
  const uint32_t at = b.AddBlob(TBytes(4096, 7));
  // 3000 strips at one place, without byte counts: each reaches to the end of the data.
  TTiffTag strips = b.Long(273, {});
  strips.Count = 3000;
  for (uint32_t i = 0; i < strips.Count; ++i)
    for (int k = 0; k < 4; ++k)
      strips.Data.push_back(uint8_t(at >> (8 * k)));
  b.AddIFD({b.Long(256, {1}), b.Long(257, {1})});
  b.AddIFD({b.Long(256, {1}), b.Long(257, {1}), strips});
  const TBytes runaway = b.Build();
  TMemoryStream s;
  s.WriteBuffer(runaway.data(), int64_t(runaway.size()));
  s.SetPosition(0);
  EXPECT_THROW(DeleteTIFFStreamPage(&s, 0), EIEException);
  EXPECT_EQ(Bytes(s), runaway);
  const std::string f = Path("runaway.tif"), junk = Path("junk.tif");
  WriteFileBytes(f, runaway.data(), runaway.size());
  EXPECT_THROW(IEDeleteTIFFPage(f, 0), EIEException);
  EXPECT_EQ(ReadFileBytes(f), runaway);
  const std::string text = "not a tiff file";
  WriteFileBytes(junk, text.data(), text.size());
  EXPECT_EQ(IEDeleteTIFFPage(junk, 0), 0);
  EXPECT_EQ(ReadFileBytes(junk), TBytes(text.begin(), text.end()));
  // No temporary is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(fDir.Path()), fs::directory_iterator()), 2);
}

} // namespace
