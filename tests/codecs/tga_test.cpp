// Targa: the samples against their expected renderings and ImageMagick, the four origins, our
// files at every depth read back by ourselves, tgatoppm and ImageMagick, the extension area, and
// damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "codecs/tga.h"
#include "core/ie_streams.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "raster_support.h"
#include "support/image_samples.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const fs::path kTgaSamples = fs::path(PIXMORA_TESTDATA);

class TgaTest : public TCodecTest {
protected:
  TgaTest() : TCodecTest("tga") {}
};

struct TRead {
  bool Aborting = false;
  TIEBitmap Bitmap;
  TIOParams Params;
};

void ReadTga(const std::string& Bytes, TRead& R, bool Preview = false) {
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TProgressRec p;
  p.Aborting = &R.Aborting;
  ReadTGAStream(&s, &R.Bitmap, &R.Params, p, Preview, false);
}

std::string WriteTga(TIEBitmap& B, TIOParams& P) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec p;
  p.Aborting = &aborting;
  WriteTGAStream(&m, &B, &P, p);
  EXPECT_FALSE(aborting);
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// ImageMagick's decode, turned upright: it hands out bottom-up files in their stored row order and
// only notes the orientation.
std::vector<uint8_t> MagickRgba(const fs::path& File) {
  const TToolResult r = RunTool({"convert", File.string() + "[0]", "-auto-orient", "-depth", "8", "rgba:-"});
  return r.Ok() ? std::vector<uint8_t>(r.Out.begin(), r.Out.end()) : std::vector<uint8_t>();
}

// The largest sample difference, colours of invisible pixels left out.
int MaxDiff(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size()) return 999;
  int m = 0;
  for (size_t i = 0; i < A.size(); i += 4) {
    m = std::max(m, std::abs(int(A[i + 3]) - int(B[i + 3])));
    if (A[i + 3] == 0 && B[i + 3] == 0) continue;
    for (size_t k = 0; k < 3; ++k)
      m = std::max(m, std::abs(int(A[i + k]) - int(B[i + k])));
  }
  return m;
}

TEST_F(TgaTest, SamplesMatchTheirRenderings) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  // Reference: the expected rendering beside the file, else ImageMagick's decode (none: its colours
  // only, as ImageMagick keeps 16-bit alpha that is zero everywhere, which we drop). 5-bit channels
  // scale to 255 as the suite's renderings do (b5-*: colour maps and pixels of 16 bits). b5-attrib
  // names one attribute bit and sets it on half its pixels: its alpha is that bit, as ImageMagick
  // and Pillow read it (the suite's rendering leaves it out, so its colours only are compared).
  struct TCase {
    const char* File;
    const char* Reference;
    const char* ColoursOf = nullptr; // a rendering whose colours (not alpha) the picture also has
  } cases[] = {
      {"tga/truevision-suite/b5-attrib.tga", "tga/truevision-suite/b5-attrib.tga",
       "tga/truevision-suite/b5-attrib.tga.expected.png"},
      {"tga/truevision-suite/b5-cmap.tga", "tga/truevision-suite/b5-cmap.tga.expected.png"},
      {"tga/truevision-suite/b5-unused-cmap.tga", "tga/truevision-suite/b5-unused-cmap.tga.expected.png"},
      {"tga/truevision-suite/bottom_right.tga", "tga/truevision-suite/bottom_right.tga.expected.png"},
      {"tga/truevision-suite/top_right.tga", "tga/truevision-suite/top_right.tga.expected.png"},
      {"tga/truevision-suite/cbw8.tga", "tga/truevision-suite/cbw8.tga.expected.png"},
      {"tga/truevision-suite/ctc24.tga", "tga/truevision-suite/ctc24.tga.expected.png"},
      {"tga/truevision-suite/utc24.tga", "tga/truevision-suite/utc24.tga.expected.png"},
      {"tga/truevision-suite/ccm8.tga", "tga/truevision-suite/ccm8.tga"},
      {"tga/truevision-suite/ucm8.tga", "tga/truevision-suite/ucm8.tga"},
      {"tga/truevision-suite/utc16.tga", ""},
      {"tga/pillow/cross_scan_line.tga", "tga/pillow/cross_scan_line.tga.expected.png"},
      {"tga/pillow/p_16.tga", "tga/pillow/p_16.tga"},
      // Its extension area says 494 bytes.
      {"tga/twelvemonkeys/autodesk-3dsmax-extsize494.tga",
       "tga/twelvemonkeys/autodesk-3dsmax-extsize494.tga"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TVevozAdIO io;
    ASSERT_TRUE(io.LoadFromFileTGA((kTgaSamples / c.File).string()));
    if (c.ColoursOf) {
      // ImageMagick widens 5-bit channels through 16 bits (a step off here and there): the alpha
      // from its decode, the colours from the rendering.
      EXPECT_TRUE(RgbOf(*io.IEBitmap()) == MagickRgb(kTgaSamples / c.ColoursOf));
      const std::vector<uint8_t> ours = RgbaOf(*io.IEBitmap()), magick = MagickRgba(kTgaSamples / c.Reference);
      ASSERT_EQ(ours.size(), magick.size());
      for (size_t i = 3; i < ours.size(); i += 4)
        EXPECT_EQ(ours[i], magick[i]) << i / 4;
    } else if (*c.Reference) {
      EXPECT_EQ(MaxDiff(RgbaOf(*io.IEBitmap()), MagickRgba(kTgaSamples / c.Reference)), 0);
    } else {
      EXPECT_TRUE(RgbOf(*io.IEBitmap()) == MagickRgb(kTgaSamples / c.File));
    }
  }
  for (const char* mode : {"la", "p", "rgba"})
    for (const char* form : {"bl_raw", "bl_rle", "tl_raw", "tl_rle"}) {
      const std::string name = std::string("tga/pillow/common/200x32_") + mode + "_" + form + ".tga";
      SCOPED_TRACE(name);
      TVevozAdIO io;
      ASSERT_TRUE(io.LoadFromFileTGA((kTgaSamples / name).string()));
      const fs::path want = kTgaSamples / (std::string("tga/pillow/common/200x32_") + mode + ".expected.png");
      EXPECT_EQ(MaxDiff(RgbaOf(*io.IEBitmap()), MagickRgba(want)), 0);
    }
}

// A 2 x 2 32-bit picture stored from each corner.
std::string Corner(uint8_t Descriptor, bool ZeroAlpha = false) {
  std::string f(18, '\0');
  f[2] = 2;
  f[12] = 2;
  f[14] = 2;
  f[16] = 32;
  f[17] = char(Descriptor | 8);
  // Pixels top-left, top-right, bottom-left, bottom-right as blue values 1..4, alpha 10 x blue.
  const int order[4][4] = {{3, 4, 1, 2}, {4, 3, 2, 1}, {1, 2, 3, 4}, {2, 1, 4, 3}};
  const int which = ((Descriptor & 0x20) ? 2 : 0) + ((Descriptor & 0x10) ? 1 : 0);
  for (int v : order[which])
    f += std::string{char(v), 0, 0, char(ZeroAlpha ? 0 : 10 * v)};
  return f;
}

TEST_F(TgaTest, AllFourOriginsLoadAlike) {
  std::vector<uint8_t> first;
  for (uint8_t d : {0x00, 0x10, 0x20, 0x30}) {
    TRead r;
    ReadTga(Corner(d), r);
    ASSERT_FALSE(r.Aborting);
    ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
    EXPECT_EQ(r.Bitmap.GetPixels(0, 0).b, 1) << int(d);
    EXPECT_EQ(r.Bitmap.GetPixels(1, 1).b, 4) << int(d);
    const auto px = RgbaOf(r.Bitmap);
    if (first.empty()) first = px;
    EXPECT_EQ(px, first) << int(d);
  }
  TRead zero;
  ReadTga(Corner(0x20, true), zero);
  ASSERT_FALSE(zero.Aborting);
  EXPECT_FALSE(zero.Bitmap.HasAlphaChannel());
}

// File followed by an extension area of Bytes bytes that declares Declared bytes (author "ext",
// the attributes type when the area reaches it) and the footer.
std::string WithExtension(const std::string& File, int Declared, int Bytes, uint8_t Attributes) {
  std::string e(size_t(Bytes), '\0');
  IEPutLE16(e.data(), uint16_t(Declared));
  e.replace(2, 3, "ext");
  if (Bytes > 494) e[494] = char(Attributes);
  std::string f(26, '\0');
  IEPutLE32(f.data(), uint32_t(File.size()));
  f.replace(8, 18, std::string("TRUEVISION-XFILE.\0", 18));
  return File + e + f;
}

// 32-bit alpha that is zero everywhere follows the attributes type when the extension area has
// it (3 and 4: alpha data; 0 to 2: none); without it the alpha is dropped. Alpha that is not zero
// everywhere is kept whatever the type says.
TEST_F(TgaTest, ZeroAlphaFollowsTheAttributesType) {
  struct TCase {
    const char* Name;
    bool ZeroAlpha;
    int Declared, Bytes, Attributes; // Bytes 0: no extension area
    bool Alpha;
  } cases[] = {
      {"no area", true, 0, 0, 0, false},
      {"type 0", true, 495, 495, 0, false},
      {"type 1", true, 495, 495, 1, false},
      {"type 2", true, 495, 495, 2, false},
      {"type 3", true, 495, 495, 3, true},
      {"type 4", true, 495, 495, 4, true},
      {"494 declared, 3 after it", true, 494, 495, 3, false},
      {"494 bytes", true, 494, 494, 0, false},
      {"alpha data, type 0", false, 495, 495, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string plain = Corner(0x20, c.ZeroAlpha);
    TRead r;
    ReadTga(c.Bytes ? WithExtension(plain, c.Declared, c.Bytes, uint8_t(c.Attributes)) : plain, r);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Params.TGA_Author(), c.Bytes ? "ext" : "");
    ASSERT_EQ(r.Bitmap.HasAlphaChannel(), c.Alpha);
    if (c.Alpha) {
      EXPECT_EQ(r.Bitmap.AlphaChannel()->GetPixels_ie8(1, 1), c.ZeroAlpha ? 0 : 40);
    }
  }
}

// 16-bit colour pixels of two pixels (blue, then green) with the attribute bit of each as given.
std::string Pixels16(uint8_t Descriptor, bool FirstBit, bool SecondBit, bool Rle = false) {
  std::string f(18, '\0');
  f[2] = char(Rle ? 10 : 2);
  f[12] = 2;
  f[14] = 1;
  f[16] = 16;
  f[17] = char(Descriptor);
  const uint16_t px[2] = {uint16_t(0x001F | (FirstBit ? 0x8000 : 0)), uint16_t(0x03E0 | (SecondBit ? 0x8000 : 0))};
  if (Rle) f += char(1); // a raw packet of two pixels
  for (uint16_t v : px)
    f += std::string{char(v & 0xFF), char(v >> 8)};
  return f;
}

// The top bit of 16-bit colour pixels is their alpha (set: opaque) when the descriptor gives the
// pixels an attribute bit, as ImageMagick and Pillow read it; without one it means nothing. Alpha
// that is zero everywhere is dropped unless the extension area says the alpha holds data, as for
// 32-bit pixels.
TEST_F(TgaTest, TheAttributeBitOf16BitPixelsIsAlpha) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<int> Alpha; // empty: no alpha channel
  } cases[] = {
      {"one attribute bit", Pixels16(0x21, true, false), {255, 0}},
      {"one attribute bit, run-length packets", Pixels16(0x21, true, false, true), {255, 0}},
      {"no attribute bits", Pixels16(0x20, true, false), {}},
      {"attribute bit clear everywhere", Pixels16(0x21, false, false), {}},
      {"attribute bit clear everywhere, attributes type 2", WithExtension(Pixels16(0x21, false, false), 495, 495, 2),
       {}},
      {"attribute bit clear everywhere, attributes type 3", WithExtension(Pixels16(0x21, false, false), 495, 495, 3),
       {0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadTga(c.Bytes, r);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Bitmap.GetPixels(0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(r.Bitmap.GetPixels(1, 0), (TRGB{0, 255, 0}));
    ASSERT_EQ(r.Bitmap.HasAlphaChannel(), !c.Alpha.empty());
    for (size_t x = 0; x < c.Alpha.size(); ++x)
      EXPECT_EQ(r.Bitmap.AlphaChannel()->GetPixels_ie8(int32_t(x), 0), c.Alpha[x]) << x;
  }
}

// A transparent picture written at 32 bits says it holds alpha, so it reads back transparent here
// and in ImageMagick.
TEST_F(TgaTest, TransparentPictureRoundTrips) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  auto src = RgbBitmap(4, 3, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 50), uint8_t(y * 70), 9}; });
  src->AlphaChannel()->Fill(0);
  TIOParams p;
  const std::string bytes = WriteTga(*src, p);
  const size_t ext = IEGetLE32(bytes.data() + bytes.size() - 26);
  EXPECT_EQ(uint8_t(bytes[ext + 494]), 3);
  TRead r;
  ReadTga(bytes, r);
  ASSERT_FALSE(r.Aborting);
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  EXPECT_EQ(RgbaOf(r.Bitmap), RgbaOf(*src));
  EXPECT_EQ(RgbaOf(r.Bitmap), MagickRgba(Write("clear.tga", bytes)));
}

// 3ds Max declares its extension area 494 bytes: the picture and the area's fields are read.
TEST_F(TgaTest, ExtensionAreaOf494Bytes) {
  TRead r;
  ReadTga(ReadFileText(kTgaSamples / "tga/twelvemonkeys/autodesk-3dsmax-extsize494.tga"), r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.Width(), 440);
  uint16_t y = 0, m = 0, d = 0;
  DecodeDate(r.Params.TGA_Date(), y, m, d);
  EXPECT_EQ(y, 1996);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 1);
}

// A repeat packet that reaches into the next row keeps its colour there.
TEST_F(TgaTest, RepeatPacketAcrossRows) {
  std::string f(18, '\0');
  f[2] = 11;
  f[12] = 3;
  f[14] = 2;
  f[16] = 8;
  f[17] = 0x20;
  f += std::string("\x83\x40\x01\x50\x60", 5); // 4 x 0x40, then 2 literals
  TRead r;
  ReadTga(f, r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Params.TGA_GrayLevel());
  EXPECT_EQ(r.Bitmap.GetPixels(2, 0).r, 0x40);
  EXPECT_EQ(r.Bitmap.GetPixels(0, 1).r, 0x40);
  EXPECT_EQ(r.Bitmap.GetPixels(1, 1).r, 0x50);
  EXPECT_EQ(r.Bitmap.GetPixels(2, 1).r, 0x60);
}

// Our files of each image type read back equal by us, tgatoppm and ImageMagick.
TEST_F(TgaTest, WrittenTypesReadBackEverywhere) {
  ASSERT_TRUE(ToolAvailable("tgatoppm", "netpbm"));
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  struct TCase {
    int Bits, Samples;
    bool Grey, Compressed;
    int Type;
  } cases[] = {{8, 1, false, false, 1}, {8, 3, false, false, 2}, {8, 1, true, false, 3},
               {8, 1, false, true, 9},  {8, 3, false, true, 10}, {8, 1, true, true, 11},
               {1, 1, false, false, 3}, {4, 1, false, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bits) + "x" + std::to_string(c.Samples) + " type " + std::to_string(c.Type));
    auto src = RgbBitmap(37, 6, [&](int32_t x, int32_t y) {
      if (c.Bits == 1) return (x + y) % 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
      if (c.Grey) return TRGB{uint8_t(x * 6), uint8_t(x * 6), uint8_t(x * 6)};
      if (c.Bits == 4) return TRGB{uint8_t((x % 4) * 60), uint8_t((y % 4) * 70), 5};
      return TRGB{uint8_t(x < 20 ? 7 : x * 5), uint8_t(y * 40), uint8_t((x * y) & 0xF0)};
    });
    TIOParams p;
    p.SetBitsPerSample(c.Bits);
    p.SetSamplesPerPixel(c.Samples);
    p.SetTGA_GrayLevel(c.Grey);
    p.SetTGA_Compressed(c.Compressed);
    const std::string bytes = WriteTga(*src, p);
    EXPECT_EQ(int(uint8_t(bytes[2])), c.Type);
    TRead r;
    ReadTga(bytes, r);
    ASSERT_FALSE(r.Aborting);
    const TRgbPicture want = RgbOf(*src);
    EXPECT_TRUE(RgbOf(r.Bitmap) == want);
    // Fewer bits than 8 are written as 8: ImageMagick and tgatoppm take no others.
    EXPECT_EQ(int(uint8_t(bytes[16])), c.Samples == 1 ? 8 : 24);
    const fs::path file = Write("ours.tga", bytes);
    EXPECT_TRUE(MagickRgb(file) == want);
    const TToolResult ppm = RunTool({"tgatoppm", file.string()});
    ASSERT_TRUE(Succeeded(ppm));
    EXPECT_EQ(ParsePnm(ppm.Out).Px, want.Px);
  }
}

TEST_F(TgaTest, AlphaAndExtensionAreaRoundTrip) {
  auto src = RgbBitmap(5, 3, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 9), uint8_t(y), 200}; });
  TIEBitmap* a = src->AlphaChannel();
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      static_cast<uint8_t*>(a->GetScanLine(y))[x] = uint8_t(x * 60);
  TIOParams p;
  p.SetTGA_Compressed(true);
  p.SetTGA_Gamma(2.2);
  p.SetTGA_AspectRatio(1.0);
  p.SetTGA_Author(std::string(50, 'a'));
  p.SetTGA_ImageName("job");
  p.SetTGA_Descriptor(std::string(300, 'd'));
  p.SetTGA_Background(TRGB{3, 2, 1});
  const std::string bytes = WriteTga(*src, p);
  EXPECT_FALSE(p.TGA_Compressed()); // 32-bit pixels are written plain
  EXPECT_EQ(uint8_t(bytes[2]), 2);
  EXPECT_EQ(uint8_t(bytes[0]), 255);
  const size_t ext = IEGetLE32(bytes.data() + bytes.size() - 26);
  EXPECT_EQ(IEGetLE16(bytes.data() + ext + 478), 22000);
  EXPECT_EQ(IEGetLE16(bytes.data() + ext + 480), 10000);
  EXPECT_EQ(IEGetLE16(bytes.data() + ext + 474), 10000);
  TRead r;
  ReadTga(bytes, r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(RgbaOf(r.Bitmap), RgbaOf(*src));
  EXPECT_DOUBLE_EQ(r.Params.TGA_Gamma(), 2.2);
  EXPECT_EQ(r.Params.TGA_Author(), std::string(40, 'a'));
  EXPECT_EQ(r.Params.TGA_ImageName(), "job");
  EXPECT_EQ(r.Params.TGA_Descriptor(), std::string(254, 'd'));
  EXPECT_EQ(r.Params.TGA_Background(), (TRGB{3, 2, 1}));
  // Without a footer: the defaults.
  TRead plain;
  plain.Params.SetTGA_Gamma(1.0);
  ReadTga(Corner(0x20), plain);
  EXPECT_DOUBLE_EQ(plain.Params.TGA_Gamma(), 2.2);
  EXPECT_DOUBLE_EQ(plain.Params.TGA_AspectRatio(), 1.0);
}

TEST_F(TgaTest, HeaderTestAndRefusals) {
  std::string p6 = "P6\n" + Corner(0x20).substr(3);
  p6[2] = '\n';
  TIEMemStream s(p6.data(), int64_t(p6.size()));
  EXPECT_FALSE(TryTGAStream(&s));
  std::string d15 = Corner(0x20);
  d15[16] = 15;
  TIEMemStream s15(d15.data(), int64_t(d15.size()));
  EXPECT_FALSE(TryTGAStream(&s15));
  TRead r15;
  ReadTga(d15, r15);
  EXPECT_TRUE(r15.Aborting);
  std::string ok = Corner(0x20);
  TIEMemStream sok(ok.data(), int64_t(ok.size()));
  EXPECT_TRUE(TryTGAStream(&sok));
}

// Depth 4 (two indexes a byte), a colour map past index 255 and entries of an odd size.
TEST_F(TgaTest, PalettesOfEveryShape) {
  auto src = RgbBitmap(5, 2, [](int32_t x, int32_t) { return TRGB{uint8_t(x * 50), 0, uint8_t(255 - x * 50)}; });
  TIOParams p;
  p.SetBitsPerSample(4);
  p.SetSamplesPerPixel(1);
  TRead r;
  ReadTga(WriteTga(*src, p), r);
  ASSERT_FALSE(r.Aborting);
  EXPECT_TRUE(RgbOf(r.Bitmap) == RgbOf(*src));
  // First entry 250, 20 entries of 16 bits; then one pixel of index 255.
  std::string f(18, '\0');
  f[1] = 1;
  f[2] = 1;
  f[3] = char(250);
  f[5] = 20;
  f[7] = 16;
  f[12] = 1;
  f[14] = 1;
  f[16] = 8;
  for (int i = 0; i < 20; ++i)
    f += std::string("\xFF\x7F", 2);
  f += '\xFF';
  TRead big;
  ReadTga(f, big);
  ASSERT_FALSE(big.Aborting);
  EXPECT_EQ(big.Bitmap.GetPixels(0, 0), (TRGB{255, 255, 255}));
  // Entries of 12 bits take two bytes each and are read over.
  std::string odd = f;
  odd[7] = 12;
  TRead o;
  ReadTga(odd, o);
  EXPECT_FALSE(o.Aborting);
}

TEST_F(TgaTest, DamagedFilesEndCleanly) {
  for (const char* name : {"malformed/tga/pillow/cross_scan_line_truncated.tga",
                           "malformed/tga/image-rs/flip-zero-height.tga", "malformed/tga/image-rs/overfull-image.tga"}) {
    TRead r;
    ReadTga(ReadFileText(kTgaSamples / name), r);
  }
  // Pixel data cut short keep the rows read.
  const std::string good = Corner(0x20);
  TRead cut;
  ReadTga(good.substr(0, good.size() - 4), cut);
  EXPECT_TRUE(cut.Aborting);
  EXPECT_EQ(cut.Bitmap.GetPixels(0, 0).b, 1);
  for (const char* name : {"tga/truevision-suite/ccm8.tga", "tga/pillow/common/200x32_rgba_bl_rle.tga",
                           "tga/truevision-suite/b5-cmap.tga"}) {
    const std::string bytes = ReadFileText(kTgaSamples / name);
    for (size_t at = 0; at < bytes.size(); at += std::max<size_t>(1, bytes.size() / 150)) {
      TRead r;
      ReadTga(bytes.substr(0, at), r);
      // Cut inside the pixels (the first half of these files is header, map and pixels).
      if (at < bytes.size() / 2) {
        EXPECT_TRUE(r.Aborting) << name << " cut at " << at;
      }
      std::string flipped = bytes;
      flipped[at] = char(~flipped[at]);
      TRead f;
      ReadTga(flipped, f);
    }
  }
}

} // namespace

// Our writer's run-length files of a large flat picture (packets of 128 pixels, the most a byte
// of the picture stands for) read back, by us and by ImageMagick.
TEST_F(TgaTest, RunLengthFilesOfALargeFlatPictureReadBack) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  for (int samples : {1, 3}) {
    SCOPED_TRACE(samples);
    TIEBitmap b(3000, 700, ie24RGB);
    b.Fill(0x3366CC);
    TIOParams p;
    p.SetSamplesPerPixel(samples);
    p.SetTGA_Compressed(true);
    const std::string bytes = WriteTga(b, p);
    EXPECT_LT(bytes.size(), size_t(3000) * 700 / 20);
    TRead r;
    ReadTga(bytes, r);
    ASSERT_FALSE(r.Aborting);
    ASSERT_EQ(r.Bitmap.Width(), 3000);
    EXPECT_EQ(r.Bitmap.GetPixels(2999, 699), b.GetPixels(0, 0));
    EXPECT_TRUE(RgbOf(r.Bitmap) == MagickRgb(Write("flat.tga", bytes), 0, "tga"));
  }
}
