// WBMP: the sample against netpbm, the header and scaling of our writer, files netpbm reads and
// writes, damaged input, and the way through the I/O component.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "codecs/wbmp.h"
#include "core/ie_streams.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"
#include "raster_support.h"
#include "support/image_samples.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

class WbmpTest : public TCodecTest {
protected:
  WbmpTest() : TCodecTest("wbmp") {}
};

// Failure shows only through the flag that r points to, so the result is its negation. B can still
// hold rows decoded before an abort, which BadInputFailsCleanly relies on.
bool ReadWbmp(const std::string& Bytes, TIEBitmap& B) {
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TIOParams p;
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  ReadWBMPStream(&s, &B, &p, r, false);
  return !aborting;
}

std::string WriteWbmp(TIEBitmap& B) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec r;
  r.Aborting = &aborting;
  WriteWBMPStream(&m, &B, nullptr, r);
  EXPECT_FALSE(aborting);
  // The length is passed explicitly because a WBMP starts with zero bytes, which would end a C
  // string at once.
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// netpbm's decode of a WBMP.
TRgbPicture Netpbm(const fs::path& File) {
  // wbmptopbm yields a bitmap in PBM form; ppmtoppm turns it into PPM, so the parsed pixels are
  // RGB and compare directly with RgbOf.
  TToolOptions o;
  o.Input = RunTool({"wbmptopbm", File.string()}).Out;
  const TPnmImage img = ParsePnm(RunTool({"ppmtoppm"}, o).Out);
  return TRgbPicture{img.Width, img.Height, img.Px};
}

TEST_F(WbmpTest, SampleAndOurFilesMatchNetpbm) {
  ASSERT_TRUE(ToolAvailable("wbmptopbm", "netpbm"));
  const fs::path sample = fs::path(PIXMORA_TESTDATA) / "wbmp/commons-imaging/Oregon_Scientific_DS6639_-_DSC_0307_-_small.wbmp";
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFileWBMP(sample.string()));
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie1g);
  EXPECT_TRUE(RgbOf(*io.IEBitmap()) == Netpbm(sample));
  // Ours, read by netpbm.
  auto src = RgbBitmap(21, 9, [](int32_t x, int32_t y) { return (x * y) % 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  // The picture is pure black and white, so one bit per pixel loses nothing. A width of 21 leaves
  // each row's third byte partly filled, which exercises the row padding.
  const fs::path ours = Write("ours.wbmp", WriteWbmp(*src));
  EXPECT_TRUE(Netpbm(ours) == RgbOf(*src));
  // Theirs, read by us.
  const TToolResult pbm = RunTool({"wbmptopbm", ours.string()});
  TToolOptions o;
  o.Input = pbm.Out;
  const TToolResult theirs = RunTool({"pbmtowbmp"}, o);
  ASSERT_TRUE(Succeeded(theirs));
  TIEBitmap back;
  ASSERT_TRUE(ReadWbmp(theirs.Out, back));
  EXPECT_TRUE(RgbOf(back) == RgbOf(*src));
}

TEST_F(WbmpTest, HeaderAndScaling) {
  TIEBitmap b(200, 50, ie1g);
  const std::string bytes = WriteWbmp(b);
  // Two zero bytes, then width and height in groups of seven bits, the high bit meaning that more
  // follow: 0x81 0x48 is 1 * 128 + 72 = 200, and 0x32 is 50.
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x00\x00\x81\x48\x32", 5));
  EXPECT_EQ(b.Width(), 200);
  auto big = RgbBitmap(300, 100, [](int32_t x, int32_t) { return x < 150 ? TRGB{0, 0, 0} : TRGB{255, 255, 255}; });
  TIEBitmap back;
  ASSERT_TRUE(ReadWbmp(WriteWbmp(*big), back));
  // The longer side is brought down to 255 and the other follows in proportion: 100 * 255 / 300 =
  // 85. The caller's bitmap must keep its own size and pixel format.
  EXPECT_EQ(back.Width(), 255);
  EXPECT_EQ(back.Height(), 85);
  EXPECT_EQ(big->Width(), 300);
  EXPECT_EQ(big->PixelFormat(), ie24RGB);
}

TEST_F(WbmpTest, BadInputFailsCleanly) {
  // Explicit lengths keep the embedded zeros. In "huge claim" each side is 4 * 128^3 + 68 * 128^2
  // + 52 * 128 = 9509376, below ten million, so it is the area that cannot be met by the single
  // raster byte.
  struct TCase {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"fixed header 1", std::string("\x00\x01\x02\x02\x00\x00", 6)},
      {"type 1", std::string("\x01\x00\x02\x02\x00\x00", 6)},
      {"width 0", std::string("\x00\x00\x00\x02\x00\x00", 6)},
      {"side above ten million", std::string("\x00\x00\x85\x80\x80\x80\x01\x01", 8)},
      {"huge claim", std::string("\x00\x00\x84\xC4\xB4\x00\x84\xC4\xB4\x00\x00", 11)},
      {"integer without end", std::string("\x00\x00\x81\x81\x81\x81\x81", 7)},
      {"raster cut short", std::string("\x00\x00\x08\x03\xFF", 5)},
  };
  for (auto& c : cases) {
    TIEBitmap b;
    EXPECT_FALSE(ReadWbmp(c.Bytes, b)) << c.Name;
  }
  TIEBitmap part;
  // The result is ignored on purpose: of three one-byte rows only the first is present, so it
  // reads white while the last stays black.
  ReadWbmp(std::string("\x00\x00\x08\x03\xFF", 5), part);
  ASSERT_EQ(part.Height(), 3);
  EXPECT_EQ(part.GetPixels(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(part.GetPixels(0, 2), (TRGB{0, 0, 0}));
}

// Through the registry by extension, both ways.
TEST_F(WbmpTest, SaveAndLoadByExtension) {
  auto src = RgbBitmap(10, 4, [](int32_t x, int32_t) { return x % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  TVevozAdIO io;
  // src is declared before io and so outlives it.
  io.SetIEBitmap(src.get());
  io.SaveToFile(Path("a.wbmp").string());
  ASSERT_FALSE(io.Aborting());
  TVevozAdIO in;
  ASSERT_TRUE(in.LoadFromFile(Path("a.wbmp").string(), false));
  EXPECT_EQ(in.Params()->FileType(), iofWBMP);
  EXPECT_TRUE(RgbOf(*in.IEBitmap()) == RgbOf(*src));
}

} // namespace
