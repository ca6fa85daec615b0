// PCX and DCX: the samples against ImageMagick, damaged input, our files read back by ourselves,
// pcxtoppm and ImageMagick, the run-length details and the DCX page table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "codecs/pcx.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "raster_support.h"
#include "support/image_samples.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const fs::path kSamples = fs::path(PIXMORA_TESTDATA);

class PcxTest : public TCodecTest {
protected:
  PcxTest() : TCodecTest("pcx") {}
};

struct TRead {
  bool Aborting = false;
  TIEBitmap Bitmap;
  TIOParams Params;
};

// Reads Bytes as one PCX image.
void ReadPcx(const std::string& Bytes, TRead& R, bool Preview = false) {
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TProgressRec p;
  p.Aborting = &R.Aborting;
  ReadPCXStream(&s, &R.Bitmap, &R.Params, {.Preview = Preview, .Progress = &p});
}

std::string WritePcx(TIEBitmap& B, TIOParams& P) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec p;
  p.Aborting = &aborting;
  WritePCXStream(&m, &B, &P, p);
  EXPECT_FALSE(aborting);
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// A PCX header for Width x Height, Bits per pixel, Planes and BytesPerLine.
std::string Header(int W, int H, int Bits, int Planes, int Bpl, int Encoding = 1) {
  std::string h(128, '\0');
  h[0] = 10;
  h[1] = 5;
  h[2] = char(Encoding);
  h[3] = char(Bits);
  h[8] = char((W - 1) & 255);
  h[9] = char((W - 1) >> 8);
  h[10] = char((H - 1) & 255);
  h[11] = char((H - 1) >> 8);
  h[65] = char(Planes);
  h[66] = char(Bpl & 255);
  h[67] = char(Bpl >> 8);
  return h;
}

// A grey 256-entry palette after the byte 12.
std::string GreyPalette() {
  std::string t(1, '\x0C');
  for (int i = 0; i < 256; ++i)
    t += std::string(3, char(i));
  return t;
}

TEST_F(PcxTest, SamplesDecodeAsImageMagickDoes) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  for (const char* name :
       {"pcx/commons-imaging/1plane1bppCompressed.pcx", "pcx/commons-imaging/1plane2bppCompressed.pcx",
        "pcx/commons-imaging/2plane1bppCompressed.pcx", "pcx/commons-imaging/3plane8bppCompressed.pcx",
        "pcx/commons-imaging/4plane1bppCompressed.pcx", "pcx/pillow/odd_stride.pcx", "pcx/pillow/p_4_planes.pcx",
        "pcx/twelvemonkeys/CGA_FSD.PCX", "pcx/twelvemonkeys/CGA_RGBI.PCX", "pcx/twelvemonkeys/CGA_TST1.PCX",
        "pcx/twelvemonkeys/animals.pcx", "pcx/twelvemonkeys/rose.pcx"}) {
    SCOPED_TRACE(name);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFilePCX((kSamples / name).string()));
    const TRgbPicture want = MagickRgb(kSamples / name);
    ASSERT_GT(want.Width, 0);
    EXPECT_TRUE(RgbOf(*io.IEBitmap()) == want);
  }
}

// ImageMagick shows this one inverted, against its header palette; netpbm takes it as stored.
TEST_F(PcxTest, BilevelSampleDecodesAsNetpbmDoes) {
  ASSERT_TRUE(ToolAvailable("pcxtoppm", "netpbm"));
  const fs::path f = kSamples / "pcx/twelvemonkeys/DARKSTAR.PCX";
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFilePCX(f.string()));
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie1g);
  const TToolResult ppm = RunTool({"pcxtoppm", f.string()});
  ASSERT_TRUE(Succeeded(ppm));
  EXPECT_EQ(RgbOf(*io.IEBitmap()).Px, ParsePnm(ppm.Out).Px);
}

TEST_F(PcxTest, EgaBitPlanesGiveFourBitsInOneSample) {
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFilePCX((kSamples / "pcx/twelvemonkeys/rose.pcx").string()));
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(io.Params()->BitsPerSample(), 4);
  EXPECT_EQ(io.Params()->SamplesPerPixel(), 1);
  EXPECT_EQ(io.Params()->ColorMapCount(), 16);
}

// Headers that cannot be read, and data that end early.
TEST_F(PcxTest, BadInputFailsCleanly) {
  const std::string pixels = std::string("\xC4\x07", 2); // one row of 4 bytes
  struct TCase {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"short header", Header(4, 1, 8, 1, 4).substr(0, 100)},
      {"not manufacturer 10", "\x0B" + Header(4, 1, 8, 1, 4).substr(1) + pixels + GreyPalette()},
      {"encoding 2", Header(4, 1, 8, 1, 4, 2) + pixels + GreyPalette()},
      {"bytes per line below the width", Header(9, 1, 8, 1, 4) + pixels + GreyPalette()},
      {"huge claim for the data", Header(60000, 60000, 8, 1, 60000) + pixels + GreyPalette()},
      {"24 bits in one plane", Header(4, 1, 24, 1, 12) + pixels},
      {"data end before the last row", Header(4, 3, 8, 1, 4) + pixels},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadPcx(c.Bytes, r);
    EXPECT_TRUE(r.Aborting);
  }
  // Xmax below Xmin.
  std::string back = Header(4, 1, 8, 1, 4) + pixels + GreyPalette();
  back[4] = 9;
  TRead r;
  ReadPcx(back, r);
  EXPECT_TRUE(r.Aborting);
  // The rows read are kept and the missing ones are zero.
  TRead part;
  ReadPcx(Header(4, 3, 8, 1, 4) + pixels, part);
  ASSERT_EQ(part.Bitmap.Height(), 3);
  EXPECT_EQ(part.Bitmap.GetPixels(0, 2), (TRGB{0, 0, 0}));
}

// Every damaged sample and every cut and flipped form of a few good ones ends cleanly.
TEST_F(PcxTest, DamagedFilesEndCleanly) {
  TRead bad;
  ReadPcx(ReadFileText(kSamples / "malformed/pcx/pillow/pcx_overrun2.pcx"), bad);
  TRead refused;
  ReadPcx(ReadFileText(kSamples / "pcx/pillow/01r_00.pcx"), refused);
  EXPECT_TRUE(refused.Aborting); // 12 bytes per line for 88 pixels
  for (const char* name : {"pcx/twelvemonkeys/rose.pcx", "pcx/commons-imaging/3plane8bppCompressed.pcx",
                           "pcx/twelvemonkeys/DARKSTAR.PCX"}) {
    const std::string good = ReadFileText(kSamples / name);
    for (size_t cut = 0; cut < good.size(); cut += 7) {
      TRead r;
      ReadPcx(good.substr(0, cut), r);
      EXPECT_TRUE(r.Aborting || cut >= good.size() - 768) << name << " cut at " << cut;
    }
    for (size_t at = 0; at < good.size(); at += 3) {
      std::string flipped = good;
      flipped[at] = char(~flipped[at]);
      TRead r;
      ReadPcx(flipped, r);
    }
  }
}

// A run that reaches past a line continues on the next; 0xC1 0xC5 is one pixel of 0xC5.
// A stream that fails in the middle of a read, after its position moved, as a device error would.
class TBreakingStream : public TMemoryStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override {
    TMemoryStream::Read(Buffer, Count / 2);
    throw EIEException("read failed");
  }
};

// A format test that meets a failing read answers no (or raises) and leaves the stream where it
// was, so the next test of the detection starts from the right place: PCX first, then every other
// row of the registry with a content test.
TEST_F(PcxTest, FormatTestsLeaveTheStreamInPlaceWhenAReadFails) {
  std::vector<const TIEFileFormatInfo*> rows = {IEFindFileFormatInfo(iofPCX)};
  for (const TIEFileFormatInfo* row : GetGlobalSettings()->FileFormats())
    if (row && row->FileType != iofPCX) rows.push_back(row);
  ASSERT_TRUE(rows[0] && rows[0]->TryFunction);
  const std::string bytes = "junk" + Header(16, 8, 8, 1, 16) + std::string(600, '\x55');
  for (const TIEFileFormatInfo* row : rows) {
    if (!row->TryFunction) continue;
    SCOPED_TRACE(row->FullName);
    TBreakingStream s;
    s.TMemoryStream::Write(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(4);
    bool answer = false;
    try {
      answer = row->TryFunction(&s, row->FileType);
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(answer);
    EXPECT_EQ(s.Position(), 4);
  }
}

TEST_F(PcxTest, RunLengthDecoding) {
  TRead r;
  ReadPcx(Header(3, 2, 8, 1, 4) + std::string("\xC6\x10\xC1\xC5\x01", 5) + std::string("\x02", 1) + GreyPalette(),
          r);
  ASSERT_FALSE(r.Aborting);
  // Row 0: 10 10 10 (pad 10); row 1: 10 10 C5 (pad 01).
  EXPECT_EQ(r.Bitmap.GetPixels(0, 0).r, 0x10);
  EXPECT_EQ(r.Bitmap.GetPixels(2, 0).r, 0x10);
  EXPECT_EQ(r.Bitmap.GetPixels(1, 1).r, 0x10);
  EXPECT_EQ(r.Bitmap.GetPixels(2, 1).r, 0xC5);

  uint8_t out[16];
  const uint8_t src[] = {5, 5, 5, 0xC5, 7};
  ASSERT_EQ(PCXRunLengthEncodeRow(out, src, 5, 1, 0), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xC3, 5, 0xC1, 0xC5, 7, 0}));
}

// Data longer than the reader's buffer, with run pairs and literals mixed so that pairs fall
// across its refills at both alignments; runs also cross lines.
TEST_F(PcxTest, LongRunLengthDataDecodesAcrossBufferRefills) {
  constexpr int kW = 600, kH = 400;
  constexpr size_t kBuffer = size_t(1) << 16;
  std::string data;
  std::vector<uint8_t> want;
  uint32_t seed = 7;
  while (want.size() < size_t(kW) * kH) {
    seed = seed * 1664525u + 1013904223u;
    const uint8_t v = uint8_t(seed >> 24);
    // The first refill splits a pair; the second comes right after one.
    const size_t at = data.size() % kBuffer, block = data.size() / kBuffer;
    bool pair = (seed & 0x10000) != 0;
    if ((block == 0 && at == kBuffer - 2) || (block == 1 && at == kBuffer - 3)) pair = false;
    if ((block == 0 && at == kBuffer - 1) || (block == 1 && at == kBuffer - 2)) pair = true;
    if (pair) {
      const int n = 1 + int((seed >> 8) & 3);
      data += char(0xC0 + n);
      data += char(v);
      want.insert(want.end(), size_t(n), v);
    } else {
      const uint8_t lit = v & 0xBF;
      data += char(lit);
      want.push_back(lit);
    }
  }
  want.resize(size_t(kW) * kH);
  ASSERT_GT(data.size(), 2 * kBuffer);
  TRead r;
  ReadPcx(Header(kW, kH, 8, 1, kW) + data + GreyPalette(), r);
  ASSERT_FALSE(r.Aborting);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(r.Bitmap.GetPixels(x, y).r, want[size_t(y) * kW + size_t(x)]) << x << ", " << y;
}

TEST_F(PcxTest, ResolutionHoldingTheWidthMeansDefault) {
  std::string f = Header(4, 1, 8, 1, 4) + std::string("\xC4\x07", 2) + GreyPalette();
  f[12] = 4; // horizontal resolution = width
  f[14] = 99;
  TRead r;
  ReadPcx(f, r, true);
  EXPECT_EQ(r.Params.DpiX(), GetGlobalSettings()->DefaultDpiX());
  EXPECT_EQ(r.Params.DpiY(), GetGlobalSettings()->DefaultDpiY());
}

// Our files at every depth read back equal by us, pcxtoppm and ImageMagick.
TEST_F(PcxTest, WrittenFilesReadBackEverywhere) {
  ASSERT_TRUE(ToolAvailable("pcxtoppm", "netpbm"));
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  struct TCase {
    int Bits, Samples, Colours;
  } cases[] = {{1, 1, 2}, {4, 1, 16}, {8, 1, 200}, {8, 3, 0}};
  for (const auto& c : cases)
    for (bool rle : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Bits) + "x" + std::to_string(c.Samples) + (rle ? " rle" : " raw"));
      // Odd width: the lines are padded to an even length.
      auto src = RgbBitmap(13, 5, [&](int32_t x, int32_t y) {
        if (c.Colours == 0) return TRGB{uint8_t(x * 19), uint8_t(y * 50), uint8_t(x * y)};
        const int i = (x + 13 * y) % c.Colours;
        return c.Colours == 2 ? (i ? TRGB{255, 255, 255} : TRGB{0, 0, 0}) : TRGB{uint8_t(i * 7), uint8_t(i), 9};
      });
      TIOParams p;
      p.SetBitsPerSample(c.Bits);
      p.SetSamplesPerPixel(c.Samples);
      p.SetPCX_Compression(rle ? ioPCX_RLE : ioPCX_UNCOMPRESSED);
      const std::string bytes = WritePcx(*src, p);
      EXPECT_EQ(uint8_t(bytes[66]) % 2, 0);
      if (c.Samples == 3) {
        EXPECT_EQ(bytes[68], 0); // no palette information, no trailing palette
      }
      TRead r;
      ReadPcx(bytes, r);
      ASSERT_FALSE(r.Aborting);
      const TRgbPicture want = RgbOf(*src);
      EXPECT_TRUE(RgbOf(r.Bitmap) == want);
      const fs::path file = Write("ours.pcx", bytes);
      if (rle) { // pcxtoppm reads run-length data only
        const TToolResult ppm = RunTool({"pcxtoppm", file.string()});
        ASSERT_TRUE(Succeeded(ppm));
        EXPECT_EQ(ParsePnm(ppm.Out).Px, want.Px);
      }
      EXPECT_TRUE(MagickRgb(file) == want);
    }
  // Four samples are written as three.
  auto src = RgbBitmap(2, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 3}; });
  TIOParams p;
  p.SetSamplesPerPixel(4);
  WritePcx(*src, p);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
}

// ---- DCX ----

std::string Page(TIEBitmap& B) {
  TIOParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  return WritePcx(B, p);
}

bool InsertPage(TMemoryStream& Doc, TIEBitmap& B, int32_t Index) {
  TIOParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  p.SetDCX_ImageIndex(Index);
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  WriteDCXStream(&Doc, &B, &p, r);
  return !aborting;
}

std::string Bytes(TMemoryStream& M) {
  return std::string(static_cast<const char*>(M.Memory()), size_t(M.Size()));
}

TEST_F(PcxTest, DcxPagesAreInsertedAndFound) {
  std::vector<std::unique_ptr<TIEBitmap>> pages;
  for (uint8_t i = 0; i < 3; ++i)
    pages.push_back(RgbBitmap(3 + i, 2, [i](int32_t x, int32_t) { return TRGB{uint8_t(x), i, 7}; }));
  TMemoryStream doc;
  ASSERT_TRUE(InsertPage(doc, *pages[0], 0));
  {
    const std::string b = Bytes(doc);
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(IEGetLE32(b.data() + 4), 12u); // one offset, then the terminator
    EXPECT_EQ(IEGetLE32(b.data() + 8), 0u);
  }
  ASSERT_TRUE(InsertPage(doc, *pages[2], 1)); // appended
  ASSERT_TRUE(InsertPage(doc, *pages[1], 1)); // before the last
  doc.SetPosition(0);
  EXPECT_EQ(GetDCXImageCount(&doc), 3);
  EXPECT_TRUE(TryDCXStream(&doc));
  // Index 7 reads the last page and stores 2.
  TIEBitmap got;
  TIOParams p;
  p.SetDCX_ImageIndex(7);
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  doc.SetPosition(0);
  ReadDCXStream(&doc, &got, &p, false, r);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(p.DCX_ImageIndex(), 2);
  EXPECT_EQ(p.ImageCount(), 3);
  EXPECT_TRUE(RgbOf(got) == RgbOf(*pages[2]));
  for (int32_t i = 0; i < 3; ++i) {
    p.SetDCX_ImageIndex(i);
    doc.SetPosition(0);
    ReadDCXStream(&doc, &got, &p, false, r);
    EXPECT_TRUE(RgbOf(got) == RgbOf(*pages[size_t(i)])) << i;
  }
  // Through the I/O component and ImageMagick.
  const fs::path file = Write("doc.dcx", Bytes(doc));
  TVevozAdIO io;
  io.Params()->SetDCX_ImageIndex(1);
  ASSERT_TRUE(io.LoadFromFile(file.string(), iofUnknown));
  EXPECT_EQ(io.Params()->FileType(), iofDCX);
  EXPECT_TRUE(RgbOf(*io.IEBitmap()) == RgbOf(*pages[1]));
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  EXPECT_TRUE(MagickRgb(file, 2) == RgbOf(*pages[2]));
}

// A DCX inside a larger stream: its page offsets count from its own start.
TEST_F(PcxTest, DcxAfterOtherBytesCountsFromItsOwnStart) {
  std::vector<std::unique_ptr<TIEBitmap>> pages;
  for (uint8_t i = 0; i < 2; ++i)
    pages.push_back(RgbBitmap(2 + i, 3, [i](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), i}; }));
  TMemoryStream doc;
  ASSERT_TRUE(InsertPage(doc, *pages[0], 0));
  ASSERT_TRUE(InsertPage(doc, *pages[1], 1));
  const std::string prefix(37, 'x');
  std::string all = prefix + Bytes(doc);
  TIEMemStream s(all.data(), int64_t(all.size()));
  s.SetPosition(int64_t(prefix.size()));
  EXPECT_TRUE(TryDCXStream(&s));
  EXPECT_EQ(GetDCXImageCount(&s), 2);
  for (int32_t i = 0; i < 2; ++i) {
    TIEBitmap got;
    TIOParams p;
    p.SetDCX_ImageIndex(i);
    bool aborting = false;
    TProgressRec r;
    r.Aborting = &aborting;
    s.SetPosition(int64_t(prefix.size()));
    ReadDCXStream(&s, &got, &p, false, r);
    ASSERT_FALSE(aborting) << i;
    EXPECT_TRUE(RgbOf(got) == RgbOf(*pages[size_t(i)])) << i;
  }
}

TEST_F(PcxTest, DcxRefusesWhatItCannotDo) {
  auto page = RgbBitmap(2, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 1}; });
  TMemoryStream doc;
  ASSERT_TRUE(InsertPage(doc, *page, 0));
  const std::string before = Bytes(doc);
  EXPECT_FALSE(InsertPage(doc, *page, -1));
  EXPECT_FALSE(InsertPage(doc, *page, 2));
  EXPECT_EQ(Bytes(doc), before);
  // An offset at the end of the stream.
  std::string atEnd = before;
  const uint32_t end = uint32_t(atEnd.size());
  std::memcpy(&atEnd[4], &end, 4);
  TIEMemStream s(atEnd.data(), int64_t(atEnd.size()));
  EXPECT_FALSE(TryDCXStream(&s));
  // An empty table reads nothing.
  std::string empty("\xB1\x68\xDE\x3A\0\0\0\0", 8);
  TIEMemStream e(empty.data(), int64_t(empty.size()));
  TIEBitmap got;
  TIOParams p;
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  ReadDCXStream(&e, &got, &p, false, r);
  EXPECT_TRUE(aborting);
  // A full table takes no 1025th page.
  std::string full("\xB1\x68\xDE\x3A", 4);
  const std::string one = Page(*page);
  const uint32_t at = 4 + 4 * 1024;
  for (int i = 0; i < 1024; ++i)
    full.append(reinterpret_cast<const char*>(&at), 4);
  full += one;
  TMemoryStream big;
  big.WriteBuffer(full.data(), int64_t(full.size()));
  big.SetPosition(0);
  EXPECT_EQ(GetDCXImageCount(&big), 1024);
  EXPECT_FALSE(InsertPage(big, *page, 1024));
  EXPECT_EQ(Bytes(big), full);
}

TEST_F(PcxTest, DcxSampleMatchesImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const fs::path f = kSamples / "pcx/commons-imaging/Oregon_Scientific_DS6639_-_DSC_0307_-_small.dcx";
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFileDCX(f.string()));
  EXPECT_TRUE(RgbOf(*io.IEBitmap()) == MagickRgb(f));
  EXPECT_EQ(IEGetDCXFileImageCount(f.string()), 1);
}

} // namespace

// Depths PCX has no layout for are written as an 8-bit palette (one sample) or 24 bits (more):
// files ImageMagick reads as we do.
TEST_F(PcxTest, OtherDepthsBecomeAPaletteOrTwentyFourBits) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  auto src = RgbBitmap(13, 5, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 19), uint8_t(y * 50), 77};
  });
  struct TCase {
    int Bits, Samples, StoredBits, Planes;
  } cases[] = {{2, 1, 8, 1}, {16, 1, 8, 1}, {5, 3, 8, 3}, {16, 3, 8, 3}, {8, 4, 8, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bits) + " x " + std::to_string(c.Samples));
    TIOParams p;
    p.SetBitsPerSample(c.Bits);
    p.SetSamplesPerPixel(c.Samples);
    const std::string bytes = WritePcx(*src, p);
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(int(uint8_t(bytes[3])), c.StoredBits);
    EXPECT_EQ(int(uint8_t(bytes[65])), c.Planes);
    TRead r;
    ReadPcx(bytes, r);
    ASSERT_FALSE(r.Aborting);
    // 65 colours fit the palette: nothing is lost either way.
    EXPECT_TRUE(RgbOf(r.Bitmap) == RgbOf(*src));
    EXPECT_TRUE(MagickRgb(Write("depth.pcx", bytes)) == RgbOf(*src));
  }
}
