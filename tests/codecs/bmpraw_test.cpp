// Raw bitmaps: row alignment, channel order and planes, 16-bit and float samples, text forms,
// short data, and the files ImageMagick reads as plain rgb: data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "codecs/bmpraw.h"
#include "core/ie_streams.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "raster_support.h"
#include "support/image_samples.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

class BmpRawTest : public TCodecTest {
protected:
  BmpRawTest() : TCodecTest("bmpraw") {}
};

struct TLayoutCase {
  TIOBMPRAWChannelOrder Order = coRGB;
  TIOBMPRAWPlanes Planes = plInterleaved;
  int32_t Align = 8;
  TIOBMPRAWDataFormat Format = dfBinary;
};

void Apply(TIOParams& P, const TLayoutCase& C) {
  P.SetBMPRAW_ChannelOrder(C.Order);
  P.SetBMPRAW_Planes(C.Planes);
  P.SetBMPRAW_RowAlign(C.Align);
  P.SetBMPRAW_DataFormat(C.Format);
}

std::string WriteRaw(TIEBitmap& B, const TLayoutCase& C, bool* Aborted = nullptr) {
  TMemoryStream m;
  TIOParams p;
  Apply(p, C);
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  WriteBMPRAWStream(&m, &B, &p, r);
  if (Aborted) *Aborted = aborting;
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// Reads Bytes into a fresh W x H bitmap of Format; false when the reader set Aborting.
bool ReadRaw(const std::string& Bytes, TIEBitmap& B, int32_t W, int32_t H, TIEPixelFormat Format,
             const TLayoutCase& C, int32_t HeaderSize = 0) {
  B.Allocate(W, H, Format);
  B.Fill(0.0);
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TIOParams p;
  Apply(p, C);
  p.SetBMPRAW_HeaderSize(HeaderSize);
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  ReadBMPRAWStream(&s, &B, &p, r);
  return !aborting;
}

std::string Rows(const TIEBitmap& B) {
  std::string r;
  const int64_t n = B.Width() * int64_t(B.BitCount()) / 8;
  for (int32_t y = 0; y < B.Height(); ++y)
    r.append(static_cast<const char*>(const_cast<TIEBitmap&>(B).GetScanLine(y)), size_t(n));
  return r;
}

std::unique_ptr<TIEBitmap> Colours(int32_t W, int32_t H) {
  return RgbBitmap(W, H, [](int32_t x, int32_t y) {
    TRGB c;
    c.r = uint8_t(200 + x + y);
    c.g = uint8_t(100 + y);
    c.b = uint8_t(10 + x);
    return c;
  });
}

TEST_F(BmpRawTest, RowAlignmentAndChannelOrder) {
  auto b = Colours(3, 2);
  // Width 3 at 24 bits: 9 bytes a row aligned to 8 bits, 12 aligned to 32.
  EXPECT_EQ(WriteRaw(*b, {coBGR, plInterleaved, 8}).size(), 18u);
  EXPECT_EQ(WriteRaw(*b, {coBGR, plInterleaved, 32}).size(), 24u);
  // coBGR: the bytes as stored (blue first); coRGB: red first.
  const std::string bgr = WriteRaw(*b, {coBGR});
  const std::string rgb = WriteRaw(*b, {coRGB});
  EXPECT_EQ(uint8_t(bgr[0]), 10);
  EXPECT_EQ(uint8_t(rgb[0]), 200);
  EXPECT_EQ(uint8_t(rgb[1]), 100);
  EXPECT_EQ(uint8_t(rgb[2]), 10);
  // The writer works on a copy: the caller's rows stay in their order.
  EXPECT_EQ(static_cast<uint8_t*>(b->GetScanLine(0))[0], 10);
  // Planar coRGB starts with the red plane; all layouts read back to the same image.
  const std::string planar = WriteRaw(*b, {coRGB, plPlanar, 8});
  EXPECT_EQ(uint8_t(planar[0]), 200);
  EXPECT_EQ(uint8_t(planar[1]), 201);
  EXPECT_EQ(uint8_t(planar[6]), 100);
  const TLayoutCase layouts[] = {{coRGB, plInterleaved, 8},  {coBGR, plInterleaved, 32}, {coRGB, plPlanar, 8},
                                 {coBGR, plPlanar, 32},      {coRGB, plInterleaved, 8, dfTextDecimal},
                                 {coRGB, plPlanar, 8, dfTextHex}};
  for (const TLayoutCase& c : layouts) {
    SCOPED_TRACE(int(c.Planes) * 100 + c.Align + int(c.Format) * 1000);
    TIEBitmap back;
    ASSERT_TRUE(ReadRaw(WriteRaw(*b, c), back, 3, 2, ie24RGB, c));
    EXPECT_TRUE(RgbOf(back) == RgbOf(*b));
  }
}

TEST_F(BmpRawTest, SixteenBitFloatGreyAndBilevelFormats) {
  // ie48RGB: words; coBGR keeps the stored order (red first), coRGB exchanges.
  TIEBitmap w(2, 1, ie48RGB);
  auto* px = static_cast<uint16_t*>(w.GetScanLine(0));
  const uint16_t values[6] = {1000, 2000, 3000, 40000, 50000, 60000};
  std::memcpy(px, values, sizeof(values));
  const std::string stored = WriteRaw(w, {coBGR});
  ASSERT_EQ(stored.size(), 12u);
  uint16_t first;
  std::memcpy(&first, stored.data(), 2);
  EXPECT_EQ(first, 1000);
  std::memcpy(&first, WriteRaw(w, {coRGB}).data(), 2);
  EXPECT_EQ(first, 3000);
  for (const TLayoutCase& c : {TLayoutCase{coRGB}, TLayoutCase{coBGR, plPlanar, 32}, TLayoutCase{coRGB, plInterleaved, 8, dfTextHex}}) {
    TIEBitmap back;
    ASSERT_TRUE(ReadRaw(WriteRaw(w, c), back, 2, 1, ie48RGB, c));
    EXPECT_EQ(Rows(back), Rows(w));
  }
  // Floats keep sign and fraction through decimal text.
  TIEBitmap f(3, 1, ie32f);
  const float fv[3] = {0.5f, -1.25f, 3e-3f};
  std::memcpy(f.GetScanLine(0), fv, sizeof(fv));
  TIEBitmap fb;
  ASSERT_TRUE(ReadRaw(WriteRaw(f, {coRGB, plInterleaved, 8, dfTextDecimal}), fb, 3, 1, ie32f,
                      {coRGB, plInterleaved, 8, dfTextDecimal}));
  EXPECT_EQ(Rows(fb), Rows(f));
  // Floats as hexadecimal text cannot be read.
  TIEBitmap fh;
  EXPECT_THROW(ReadRaw("0000\n", fh, 1, 1, ie32f, {coRGB, plInterleaved, 8, dfTextHex}), EIEException);
  // ie8g ignores the planar setting; ie1g rows are their packed bytes.
  TIEBitmap g(2, 1, ie8g);
  static_cast<uint8_t*>(g.GetScanLine(0))[0] = 7;
  static_cast<uint8_t*>(g.GetScanLine(0))[1] = 255;
  EXPECT_EQ(WriteRaw(g, {coRGB, plPlanar}), std::string("\x07\xff", 2));
  EXPECT_EQ(WriteRaw(g, {coRGB, plInterleaved, 8, dfTextHex}), "0007\n00FF\n");
  TIEBitmap bw(12, 2, ie1g);
  bw.Fill(0.0);
  static_cast<uint8_t*>(bw.GetScanLine(1))[0] = 0x81;
  EXPECT_EQ(WriteRaw(bw, {}), std::string("\0\0\x81\0", 4));
  TIEBitmap bwBack;
  ASSERT_TRUE(ReadRaw(std::string("\0\0\x81\0", 4), bwBack, 12, 2, ie1g, {}));
  EXPECT_EQ(Rows(bwBack), Rows(bw));
}

TEST_F(BmpRawTest, TextSeparatorsHeaderAndShortData) {
  TIEBitmap b;
  const TLayoutCase dec{coBGR, plInterleaved, 8, dfTextDecimal};
  // Commas, spaces and line breaks all separate decimal values.
  ASSERT_TRUE(ReadRaw("1, 2 3\n4\r\n5,6", b, 2, 1, ie24RGB, dec));
  EXPECT_EQ(Rows(b), std::string("\x01\x02\x03\x04\x05\x06", 6));
  // Lower-case letters separate hexadecimal values: "ff" is no value.
  ASSERT_TRUE(ReadRaw("00ff\n10\n", b, 2, 1, ie8g, {coRGB, plInterleaved, 8, dfTextHex}));
  EXPECT_EQ(Rows(b), std::string("\x00\x10", 2));
  // Missing text values read as 0.
  ASSERT_TRUE(ReadRaw("9", b, 3, 1, ie8g, dec));
  EXPECT_EQ(Rows(b), std::string("\x09\x00\x00", 3));
  // Header bytes are skipped.
  ASSERT_TRUE(ReadRaw("HDRxy", b, 2, 1, ie8g, {}, 3));
  EXPECT_EQ(Rows(b), "xy");
  // Short binary data: the rows read stay, the rest as it was, and Aborting is set.
  b.Allocate(2, 2, ie8g);
  EXPECT_FALSE(ReadRaw("abc", b, 2, 2, ie8g, {}));
  EXPECT_EQ(Rows(b).substr(0, 2), "ab");
  EXPECT_FALSE(ReadRaw(std::string(5, 'z'), b, 2, 2, ie24RGB, {coRGB, plPlanar}));
}

TEST_F(BmpRawTest, ImageMagickReadsOurRgbFiles) {
  if (!ToolAvailable("convert", "imagemagick")) GTEST_SKIP() << "ImageMagick is not installed";
  auto b = Colours(5, 3);
  for (const bool planar : {false, true}) {
    SCOPED_TRACE(planar);
    const fs::path file = Write(planar ? "p.rgb" : "i.rgb", WriteRaw(*b, {coRGB, planar ? plPlanar : plInterleaved}));
    const TToolResult r = RunTool({"convert", "-size", "5x3", "-depth", "8", "-interlace", planar ? "plane" : "none",
                                   "rgb:" + file.string(), "-interlace", "none", "rgb:-"});
    ASSERT_TRUE(r.Ok());
    EXPECT_TRUE(std::vector<uint8_t>(r.Out.begin(), r.Out.end()) == RgbOf(*b).Px);
  }
}

TEST_F(BmpRawTest, ThroughTheIOComponent) {
  auto b = Colours(4, 2);
  TVevozAdIO io;
  io.SetAttachedIEBitmap(b.get());
  io.Params()->SetBMPRAW_ChannelOrder(coRGB);
  const fs::path file = Path("x.raw");
  io.SaveToFileBMPRAW(file.string());
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(fs::file_size(file), 24u);
  io.SaveToFileBMPRAW(""); // nothing, no error
  // Loading fills the caller's bitmap as allocated, alpha included.
  TIEBitmap target(4, 2, ie24RGB);
  target.AlphaChannel()->Fill(128.0);
  TVevozAdIO in;
  in.SetAttachedIEBitmap(&target);
  in.Params()->SetBMPRAW_ChannelOrder(coRGB);
  ASSERT_TRUE(in.LoadFromFile(file.string(), iofBMPRAW));
  EXPECT_EQ(in.Params()->FileType(), iofBMPRAW);
  EXPECT_TRUE(RgbOf(target) == RgbOf(*b));
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.AlphaChannel()->GetPixels(0, 0).r, 128);
}

} // namespace
