// The PNG codec over libpng: PngSuite against ImageMagick under the reader's own rules, native
// pixel formats, parameters, transparency, background and resolution, hostile and truncated
// input, the writer's layouts checked by libpng, pngcheck and ImageMagick, and the way through
// the I/O component and the format registry.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codec_test_fixture.h"
#include "codecs/codecs_register.h"
#include "codecs/png.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

// Tests the PNG codec against sources that do not share its code: ImageMagick's decode, pngcheck's
// verdict, and InspectPng, which walks the chunks by hand. MakePng and Chunk assemble input byte
// by byte, so a test can also build files that contradict themselves. LoadBytes and SaveBytes run
// the codec on memory with an abort flag, and Pixels turns a bitmap into RGBA for comparison. The
// reader reports failure through the flag and an error text. The writer throws for a wrong mask or
// an empty image, but sets the flag when its stream fails.
const fs::path kSuite = fs::path(PIXMORA_TESTDATA) / "png" / "pngsuite";

// ---- External tools (argument lists, no shell) ----

// ImageMagick's RGBA decode at 16 bits (big-endian samples), without colour-space conversion; of
// several files, one run gives their samples one after the other.
std::vector<uint16_t> MagickRGBA16(const std::vector<fs::path>& Files) {
  std::vector<std::string> args = {"convert"};
  for (const fs::path& f : Files)
    args.push_back(f.string());
  // -set only relabels the colour space, so no sample is converted on the way. Depth and byte
  // order are fixed because raw rgba output has no header that could tell them.
  args.insert(args.end(), {"-set", "colorspace", "sRGB", "-depth", "16", "-endian", "MSB", "rgba:-"});
  const TToolResult r = RunTool(args);
  // Throws instead of returning nothing, so the test fails with ImageMagick's own message. args[1]
  // is the first file; dots show that there were more.
  if (!r.Ok())
    throw std::runtime_error("ImageMagick could not decode " + args[1] + (Files.size() > 1 ? "..." : "") + ": " +
                             r.Describe());
  std::vector<uint16_t> v(r.Out.size() / 2);
  // Two bytes make a sample, high byte first: 12 34 becomes 0x1234. The casts to uint8_t matter
  // because char may be signed, and a negative low byte would overwrite the high one.
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = uint16_t(uint8_t(r.Out[2 * i]) << 8 | uint8_t(r.Out[2 * i + 1]));
  return v;
}

std::vector<uint16_t> MagickRGBA16(const fs::path& File) {
  // The vector type is spelled out to reach the other overload; passing File itself would call
  // this function again without end.
  return MagickRGBA16(std::vector<fs::path>{File});
}

// One byte a sample, for images whose levels have 8 bits or fewer and can be compared without the
// shift the 16-bit form needs.
std::vector<uint8_t> MagickRGBA8(const fs::path& File) {
  const TToolResult r = RunTool({"convert", File.string(), "-set", "colorspace", "sRGB", "-depth", "8", "rgba:-"});
  if (!r.Ok())
    throw std::runtime_error("ImageMagick could not decode " + File.string() + ": " + r.Describe());
  return std::vector<uint8_t>(r.Out.begin(), r.Out.end());
}

// ---- Files and PNG building ----

void PutBE32(std::string& s, uint32_t v) {
  // The highest byte goes first, as PNG stores its numbers: 2835 is written as 00 00 0B 13.
  for (int i = 3; i >= 0; --i)
    s.push_back(char(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers type and data. A chunk without data such
// as IEND is therefore 12 bytes long.
std::string Chunk(const std::string& Type, const std::string& Data) {
  std::string s;
  PutBE32(s, uint32_t(Data.size()));
  const std::string body = Type + Data;
  s += body;
  PutBE32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  return s;
}

// Builds the 13 bytes of the header without checking them, so zero or enormous sizes can be
// written for the failure tests.
std::string Ihdr(uint32_t W, uint32_t H, int Depth, int ColorType, int Interlace = 0) {
  std::string d;
  PutBE32(d, W);
  PutBE32(d, H);
  d.push_back(char(Depth));
  d.push_back(char(ColorType));
  // Compression and filter method: PNG defines only 0 for both.
  d.push_back(0);
  d.push_back(0);
  d.push_back(char(Interlace));
  return Chunk("IHDR", d);
}

std::string Deflate(const std::string& Raw) {
  // compressBound gives the worst case as room for the output. compress2 then sets n to the length
  // really used, and the string is cut to it.
  uLongf n = compressBound(uLong(Raw.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(Raw.data()), uLong(Raw.size()),
            9);
  out.resize(n);
  return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG from IHDR, chunks before the data, the unfiltered rows (each with its filter byte) and IEND.
std::string MakePng(const std::string& Header, const std::string& Before, const std::string& RawRows) {
  // Before lands between IHDR and IDAT, the place where PLTE, tRNS, bKGD and pHYs belong. Nothing
  // compares the rows with the header, so too little or too much data can be built on purpose.
  return kSignature + Header + Before + Chunk("IDAT", Deflate(RawRows)) + Chunk("IEND", "");
}

// Colour type, bit depth and the chunk names of a PNG held in memory.
struct TPngInfo {
  int Depth = 0, ColorType = 0, Interlace = 0;
  uint32_t Width = 0, Height = 0;
  // Keeps file order and repeats. Data groups the bodies by type, in the same order, so that
  // several IDAT bodies can be joined into one stream.
  std::vector<std::string> Chunks;
  std::map<std::string, std::vector<std::string>> Data;
};

// Uses neither libpng nor the CRCs: it skips the signature and steps from length to length.
// Signature and IHDR alone are enough for it, which the background test makes use of.
TPngInfo InspectPng(const std::string& S) {
  TPngInfo info;
  size_t p = 8;
  while (p + 12 <= S.size()) {
    const uint32_t n = uint32_t(uint8_t(S[p])) << 24 | uint32_t(uint8_t(S[p + 1])) << 16 |
                       uint32_t(uint8_t(S[p + 2])) << 8 | uint8_t(S[p + 3]);
    const std::string type = S.substr(p + 4, 4);
    // A chunk that claims more bytes than are left ends the walk; those read before it are kept.
    if (p + 12 + n > S.size()) break;
    const std::string data = S.substr(p + 8, n);
    info.Chunks.push_back(type);
    info.Data[type].push_back(data);
    // Reads up to data[12], so it relies on an IHDR body of 13 bytes.
    if (type == "IHDR") {
      info.Width = uint32_t(uint8_t(data[0])) << 24 | uint32_t(uint8_t(data[1])) << 16 |
                   uint32_t(uint8_t(data[2])) << 8 | uint8_t(data[3]);
      info.Height = uint32_t(uint8_t(data[4])) << 24 | uint32_t(uint8_t(data[5])) << 16 |
                    uint32_t(uint8_t(data[6])) << 8 | uint8_t(data[7]);
      info.Depth = uint8_t(data[8]);
      info.ColorType = uint8_t(data[9]);
      info.Interlace = uint8_t(data[12]);
    }
    // The 12 bytes beside the data are the length, the type and the CRC, four each.
    p += 12 + n;
  }
  return info;
}

// Counts repeats. Data.count, by contrast, is only 0 or 1, since the map has one key for each
// type.
int CountChunks(const TPngInfo& I, const std::string& Type) {
  return int(std::count(I.Chunks.begin(), I.Chunks.end(), Type));
}

// ---- Reading helpers ----

struct TLoad {
  // The final state of the abort flag. It is also set when decoding failed, not only when a caller
  // stopped it.
  bool Aborted = false;
  std::string Error;
};

// Runs the reader on a string. The stream wants a pointer to non-const memory, hence the cast; B
// is filled unless ParamsOnly is set. A failure comes back in the result, so tests can look at the
// bitmap afterwards.
TLoad LoadBytes(const std::string& Bytes, TIEBitmap& B, TIOParams& P, bool ParamsOnly = false,
                std::vector<int32_t>* ProgressLog = nullptr) {
  TIEMemStream m(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  bool aborting = false;
  TProgressRec rec;
  // The record holds only a pointer to the flag, so the flag must live until the call has
  // returned.
  rec.Aborting = &aborting;
  if (ProgressLog) rec.OnProgress = [ProgressLog](TObject*, int32_t per) { ProgressLog->push_back(per); };
  TLoad r;
  ReadPNGStream(&m, &B, &P, rec, ParamsOnly, &r.Error);
  r.Aborted = aborting;
  return r;
}

TLoad LoadFile(const fs::path& File, TIEBitmap& B, TIOParams& P) {
  return LoadBytes(ReadFileText(File), B, P);
}

// The comparison written by the compiler lets whole vectors of pixels be compared at once. The
// order is red first, unlike TRGB, so values are copied field by field.
struct TPixel {
  uint8_t r, g, b, a;
  friend bool operator==(const TPixel&, const TPixel&) = default;
};

// The decoded image as RGBA, 255 where the bitmap has no alpha channel.
std::vector<TPixel> Pixels(TIEBitmap& B) {
  std::vector<TPixel> v;
  // Null where the bitmap has no alpha channel; asking this way does not add one to the bitmap
  // under test.
  TIEBitmap* alpha = B.AlphaChannelOpt();
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixels(x, y);
      // Row after row from the top, the order of ImageMagick's raw output, so pixel i here is
      // sample 4 * i there.
      v.push_back(TPixel{c.r, c.g, c.b, alpha ? alpha->GetPixels_ie8(x, y) : uint8_t(255)});
    }
  return v;
}

// Transparency is written only from Mask: a bitmap with an alpha channel but no mask gives a file
// without alpha. P may change, for instance from 4 bits a sample to 8. Exceptions of the writer
// pass through to the test.
std::string SaveBytes(TIEBitmap& B, TIOParams& P, TIEMask* Mask = nullptr, bool* Aborted = nullptr,
                      std::vector<int32_t>* ProgressLog = nullptr) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  if (ProgressLog) rec.OnProgress = [ProgressLog](TObject*, int32_t per) { ProgressLog->push_back(per); };
  WritePNGStream(&m, &B, &P, rec, Mask);
  if (Aborted) *Aborted = aborting;
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// Dark where x + y is a multiple of 3, light elsewhere. The 1-bit test repeats this rule to
// predict each bit.
void TwoColorImage(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, (x + y) % 3 ? TRGB{200, 180, 250} : TRGB{10, 40, 20});
}

// Blue grows with x, green with y, and red with their product, all wrapping at 256. That gives far
// more than two colours and rows that differ from each other.
void ColorfulImage(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x * y)});
}

// Write and Path come from the base fixture; the name passed to it is the prefix for this suite.
class PngCodec : public TCodecTest {
protected:
  PngCodec() : TCodecTest("pixmora-png") {}
  // pngcheck -v must accept what we write.
  void ExpectPngcheckAccepts(const std::string& Bytes, const std::string& What) {
    // Reuses one file name, so a later check replaces the file of an earlier one within the same
    // test.
    const fs::path f = Write("check.png", Bytes);
    const TToolResult r = RunTool({"pngcheck", "-v", f.string()});
    EXPECT_TRUE(Succeeded(r)) << What << "\n" << r.Out;
  }
};

// Sorted because a directory is listed in no fixed order. The corrupt files are included; each
// test picks by the first letter, which is x for those.
std::vector<fs::path> SuiteFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kSuite)) {
    const std::string n = e.path().filename().string();
    if (e.path().extension() == ".png" && n.find(".expected") == std::string::npos) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---- PngSuite ----

TEST_F(PngCodec, SuiteCorruptFilesFailWithAReason) {
  int corrupt = 0;
  for (const fs::path& f : SuiteFiles()) {
    if (f.filename().string()[0] != 'x') continue;
    ++corrupt;
    TIEBitmap b;
    TIOParams p;
    const TLoad r = LoadFile(f, b, p);
    EXPECT_TRUE(r.Aborted) << f.filename();
    EXPECT_FALSE(r.Error.empty()) << f.filename();
  }
  // Guards against an empty or partly copied folder, where the loop would pass without testing
  // anything.
  EXPECT_GE(corrupt, 14);
}

// The reader keeps the high byte of 16-bit samples; ImageMagick's 16-bit decode (one run over the
// suite) with that rule applied must match exactly, transparency included, at every depth.
TEST_F(PngCodec, SuiteMatchesImageMagickUnderTheReaderRules) {
  std::vector<fs::path> files;
  for (const fs::path& f : SuiteFiles())
    if (f.filename().string()[0] != 'x') files.push_back(f);
  ASSERT_GE(files.size(), 150u);
  // All files go through one ImageMagick run, so the samples lie end to end and at has to advance
  // by exactly four a pixel for each file.
  const std::vector<uint16_t> all = MagickRGBA16(files);
  size_t at = 0; // where the samples of the next file start
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    TIEBitmap b;
    TIOParams p;
    const TLoad r = LoadFile(f, b, p);
    // Fatal on purpose: without its pixels the start of the next file's samples would be unknown.
    ASSERT_FALSE(r.Aborted) << r.Error;
    const std::vector<TPixel> ours = Pixels(b);
    // Checked before the pointer is used, so an image that is too large ends the test instead of
    // reading past the end.
    ASSERT_LE(at + ours.size() * 4, all.size());
    const uint16_t* im16 = all.data() + at;
    at += ours.size() * 4;
    for (size_t i = 0; i < ours.size(); ++i) {
      const TPixel rule{uint8_t(im16[4 * i] >> 8), uint8_t(im16[4 * i + 1] >> 8), uint8_t(im16[4 * i + 2] >> 8),
                        uint8_t(im16[4 * i + 3] >> 8)};
      ASSERT_EQ(ours[i], rule) << "pixel " << i;
    }
  }
  // No sample may be left over, which would mean that some image came out too small.
  EXPECT_EQ(at, all.size());
}

// 1-bit grey and palette images take their tRNS as the other depths do: colour with alpha,
// as ImageMagick decodes them; without tRNS they stay as they were.
TEST_F(PngCodec, OneBitImagesTakeTheirTransparency) {
  struct TCase {
    int ColorType;
    std::string Extra;
  };
  std::string plte;
  plte += std::string("\x10\x20\x30", 3) + std::string("\xF0\xE0\xD0", 3);
  // Case 1 makes grey level 1, white, transparent. Case 2 gives the two entries alpha 0 and 128.
  // Case 3 has a table of one entry, so entry 1 counts as opaque.
  const std::vector<TCase> cases = {{0, Chunk("tRNS", std::string("\x00\x01", 2))},
                                    {3, Chunk("PLTE", plte) + Chunk("tRNS", std::string("\x00\x80", 2))},
                                    {3, Chunk("PLTE", plte) + Chunk("tRNS", std::string("\x40", 1))}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ColorType);
    // Two rows of a filter byte and eight pixels: A5 is 10100101 and 0F is 00001111. Both values
    // appear in each row, so every case has clear and opaque pixels, or two different alphas.
    const std::string bytes = MakePng(Ihdr(8, 2, 1, c.ColorType), c.Extra, std::string("\x00\xA5\x00\x0F", 4));
    TIEBitmap b;
    TIOParams p;
    ASSERT_FALSE(LoadBytes(bytes, b, p).Aborted);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_NE(b.AlphaChannelOpt(), nullptr);
    const std::vector<TPixel> ours = Pixels(b);
    const std::vector<uint8_t> im = MagickRGBA8(Write("t.png", bytes));
    ASSERT_EQ(im.size(), ours.size() * 4);
    // Without it the test would also pass if both decoders ignored the table and gave 255
    // everywhere.
    bool someClear = false;
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i], (TPixel{im[4 * i], im[4 * i + 1], im[4 * i + 2], im[4 * i + 3]})) << i;
      someClear = someClear || ours[i].a != 255;
    }
    EXPECT_TRUE(someClear);
  }
  // No tRNS: grey stays ie1g, a palette gives its two colours, no alpha either way.
  TIEBitmap grey;
  TIOParams gp;
  ASSERT_FALSE(LoadBytes(MakePng(Ihdr(8, 2, 1, 0), "", std::string("\x00\xA5\x00\x0F", 4)), grey, gp).Aborted);
  EXPECT_EQ(grey.PixelFormat(), ie1g);
  EXPECT_EQ(grey.AlphaChannelOpt(), nullptr);
}

// Palettes of grey ramps up to white with tRNS tables, at every palette depth, read as colour with
// alpha and in the native palette form: each pixel as ImageMagick decodes it (white stays 255).
TEST_F(PngCodec, GreyRampPalettesWithTransparencyMatchImageMagick) {
  struct TCase {
    int Depth;
    int TransCount; // tRNS entries; entry i is 255 - 60 i, the last (white) opaque at 2 bits
  };
  const TCase cases[] = {{2, 3}, {4, 5}, {8, 7}, {8, 256}};
  std::vector<fs::path> files;
  std::vector<std::string> pngs;
  for (const TCase& c : cases) {
    // Number of palette entries. The grey levels are spread over the full range: at 2 bits they
    // are 0, 85, 170 and 255.
    const int n = 1 << c.Depth;
    std::string plte, trns;
    for (int i = 0; i < n; ++i)
      plte += std::string(3, char(i * 255 / (n - 1)));
    // Alpha runs 255, 195, 135, 75, 15, then 0. Entries beyond the table are opaque, so white
    // keeps 255 in the short tables; in the table of 256, where entry i has alpha i, white has 255
    // as well.
    for (int i = 0; i < c.TransCount; ++i)
      trns.push_back(char(c.TransCount == 256 ? i : std::max(0, 255 - 60 * i)));
    // Every index once, row after row, 16 pixels a row.
    const int w = std::min(n, 16), h = n / w;
    std::string rows;
    for (int y = 0; y < h; ++y) {
      rows.push_back(0);
      // The row is first spelled as text, one character a bit, highest bit first. At 2 bits the
      // indices 0 to 3 give 00011011, packed below into the byte 1B.
      std::string bits;
      for (int x = 0; x < w; ++x)
        for (int b = c.Depth - 1; b >= 0; --b)
          bits.push_back(((y * w + x) >> b) & 1 ? '1' : '0');
      // Fills up to whole bytes. The rows built here have 8, 64 or 128 bits and need no filling.
      bits.resize((bits.size() + 7) / 8 * 8, '0');
      for (size_t i = 0; i < bits.size(); i += 8)
        rows.push_back(char(std::stoi(bits.substr(i, 8), nullptr, 2)));
    }
    pngs.push_back(MakePng(Ihdr(uint32_t(w), uint32_t(h), c.Depth, 3), Chunk("PLTE", plte) + Chunk("tRNS", trns), rows));
    // Every file needs its own name, since all of them are decoded together after the loop.
    files.push_back(Write("ramp" + std::to_string(files.size()) + ".png", pngs.back()));
  }
  const std::vector<uint16_t> im = MagickRGBA16(files);
  size_t at = 0;
  for (size_t k = 0; k < pngs.size(); ++k) {
    SCOPED_TRACE(files[k].filename().string());
    // Indexed by the bool: element 0 is the colour form, element 1 the native one.
    std::vector<TPixel> ours[2];
    for (const bool native : {false, true}) {
      TIEBitmap b;
      TIOParams p;
      p.SetNativePixelFormat(native);
      ASSERT_FALSE(LoadBytes(pngs[k], b, p).Aborted);
      ours[native] = Pixels(b);
    }
    EXPECT_EQ(ours[1], ours[0]);
    ASSERT_LE(at + ours[0].size() * 4, im.size());
    for (size_t i = 0; i < ours[0].size(); ++i, at += 4)
      EXPECT_EQ(ours[0][i], (TPixel{uint8_t(im[at] >> 8), uint8_t(im[at + 1] >> 8), uint8_t(im[at + 2] >> 8),
                                    uint8_t(im[at + 3] >> 8)}))
          << "pixel " << i;
    EXPECT_EQ(ours[0].back(), (TPixel{255, 255, 255, 255})); // white, opaque
  }
  EXPECT_EQ(at, im.size());
}

// A grey image read in its native form (ie8g, ie16g) keeps the transparent level of its tRNS
// chunk as the alpha channel: the same pixels as the colour form, which equals ImageMagick.
TEST_F(PngCodec, NativeGreyTakesItsTransparentLevel) {
  std::string rows;
  for (int y = 0; y < 16; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 16; ++x)
      rows.push_back(char(y * 16 + x));
  }
  // The rows run through all 256 levels. tRNS names level 255 as a two-byte number, so only the
  // last pixel becomes transparent.
  const std::string ramp = MakePng(Ihdr(16, 16, 8, 0), Chunk("tRNS", std::string("\x00\xFF", 2)), rows);
  const std::pair<std::string, TIEPixelFormat> cases[] = {{ramp, ie8g},
                                                          {ReadFileText(kSuite / "tbwn0g16.png"), ie16g}};
  for (const auto& [bytes, format] : cases) {
    SCOPED_TRACE(format);
    std::vector<TPixel> ours[2];
    for (const bool native : {false, true}) {
      TIEBitmap b;
      TIOParams p;
      p.SetNativePixelFormat(native);
      ASSERT_FALSE(LoadBytes(bytes, b, p).Aborted);
      if (native) {
        EXPECT_EQ(b.PixelFormat(), format);
        ASSERT_NE(b.AlphaChannelOpt(), nullptr);
        // An alpha channel marked as full would count as no transparency, so the mark must be off
        // here.
        EXPECT_FALSE(b.AlphaChannelOpt()->Full());
      }
      ours[native] = Pixels(b);
    }
    // The native form must look the same as the colour form, which the suite test compares with
    // ImageMagick.
    EXPECT_EQ(ours[1], ours[0]);
  }
}

TEST_F(PngCodec, OneBitPaletteUsesEntriesZeroAndOne) {
  TIEBitmap b;
  TIOParams p;
  ASSERT_FALSE(LoadFile(kSuite / "basn3p01.png", b, p).Aborted);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  // The entry count of the file's own palette. The pointer map is used only before the second load
  // below, which fills p again.
  ASSERT_EQ(p.ColorMapCount(), 2);
  const TRGB* map = p.ColorMap();
  std::set<std::pair<int, int>> seen;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      EXPECT_TRUE(c == map[0] || c == map[1]);
    }
  // A palette of one entry: the missing colour is black.
  std::string plte("\xC0\x40\x20", 3);
  // The byte 0F gives four pixels of index 0 and four of index 1, but the palette holds a single
  // colour.
  const std::string bytes = MakePng(Ihdr(8, 1, 1, 3), Chunk("PLTE", plte), std::string("\x00\x0F", 2));
  ASSERT_FALSE(LoadBytes(bytes, b, p).Aborted);
  // TRGB lists blue first, so the palette bytes C0 40 20 appear reversed.
  EXPECT_EQ(b.GetPixels(0, 0), (TRGB{0x20, 0x40, 0xC0}));
  EXPECT_EQ(b.GetPixels(7, 0), (TRGB{0, 0, 0}));
}

// ---- Native pixel formats ----

TEST_F(PngCodec, NativePixelFormats) {
  struct TCase {
    const char* File;
    TIEPixelFormat Native;
    bool Alpha;
  };
  // Only some layouts have a native form: grey at 1, 8 and 16 bits, and palettes at 8 bits. Colour
  // at 16 bits and palettes at 4 bits still become ie24RGB.
  const std::vector<TCase> cases = {{"basn0g08.png", ie8g, false},
                                    {"basn0g16.png", ie16g, false},
                                    {"basn3p08.png", ie8p, false},
                                    {"tbbn3p08.png", ie8p, true},
                                    {"basn0g01.png", ie1g, false},
                                    {"basn2c16.png", ie24RGB, false},
                                    {"basn3p04.png", ie24RGB, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TIEBitmap b;
    TIOParams p;
    p.SetNativePixelFormat(true);
    ASSERT_FALSE(LoadFile(kSuite / c.File, b, p).Aborted);
    EXPECT_EQ(b.PixelFormat(), c.Native);
    EXPECT_EQ(b.AlphaChannelOpt() != nullptr, c.Alpha);
  }
}

TEST_F(PngCodec, NativeSixteenBitGreyKeepsEverySample) {
  TIEBitmap b;
  TIOParams p;
  p.SetNativePixelFormat(true);
  ASSERT_FALSE(LoadFile(kSuite / "basn0g16.png", b, p).Aborted);
  ASSERT_EQ(b.PixelFormat(), ie16g);
  // ImageMagick repeats the grey level in red, green and blue, so the red sample at 4 * (y * width
  // + x) is enough.
  const std::vector<uint16_t> im = MagickRGBA16(kSuite / "basn0g16.png");
  ASSERT_EQ(im.size(), size_t(b.Width()) * b.Height() * 4);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      ASSERT_EQ(b.GetPixels_ie16g(x, y), im[4 * (size_t(y) * b.Width() + x)]) << x << "," << y;
  // The same parameters with the native form off: the image becomes ie24RGB and keeps only the
  // high byte of each sample.
  p.SetNativePixelFormat(false);
  ASSERT_FALSE(LoadFile(kSuite / "basn0g16.png", b, p).Aborted);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  // im[4] is the red sample of the second pixel, because each pixel takes four.
  EXPECT_EQ(b.GetPixels(1, 0).r, im[4] >> 8);
}

TEST_F(PngCodec, NativePaletteTakesTransparencyTable) {
  TIEBitmap b;
  TIOParams p;
  p.SetNativePixelFormat(true);
  ASSERT_FALSE(LoadFile(kSuite / "tbbn3p08.png", b, p).Aborted);
  ASSERT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPaletteUsed(), 256);
  const TPngInfo info = InspectPng(ReadFileText(kSuite / "tbbn3p08.png"));
  // The expected alpha comes from the raw bytes of the file, not from the codec's own parameters.
  const std::string trns = info.Data.at("tRNS")[0];
  TIEBitmap* alpha = b.AlphaChannelOpt();
  ASSERT_NE(alpha, nullptr);
  EXPECT_FALSE(alpha->Full());
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t i = b.GetPixels_ie8(x, y);
      // The table may be shorter than the palette; indices beyond its end are opaque.
      const uint8_t expected = i < trns.size() ? uint8_t(trns[i]) : 255;
      ASSERT_EQ(alpha->GetPixels_ie8(x, y), expected);
      // The palette in the bitmap and the colour map in the parameters must agree entry by entry.
      ASSERT_EQ(b.GetPalette(i), p.ColorMap()[i]);
    }
  // Without the native format: ie24RGB with the same transparency.
  TIEBitmap rgb;
  TIOParams q;
  ASSERT_FALSE(LoadFile(kSuite / "tbbn3p08.png", rgb, q).Aborted);
  EXPECT_EQ(rgb.PixelFormat(), ie24RGB);
  ASSERT_NE(rgb.AlphaChannelOpt(), nullptr);
  // The colour form must show the same picture as the indexed one, pixel by pixel and alpha by
  // alpha.
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      ASSERT_EQ(rgb.AlphaChannelOpt()->GetPixels_ie8(x, y), alpha->GetPixels_ie8(x, y));
      ASSERT_EQ(rgb.GetPixels(x, y), b.GetPixels(x, y));
    }
}

// ---- Interlacing and progress ----

TEST_F(PngCodec, InterlacedMatchesItsTwinAndReportsSevenPasses) {
  // PngSuite names an interlaced file basi and its plain twin basn, with the same ending, so each
  // ending stands for two files of one picture.
  for (const char* pair : {"6a08", "0g01", "3p01", "0g16", "2c08"}) {
    SCOPED_TRACE(pair);
    TIEBitmap a, b;
    TIOParams p, q;
    std::vector<int32_t> progress;
    ASSERT_FALSE(
        LoadBytes(ReadFileText(kSuite / (std::string("basi") + pair + ".png")), a, p, false, &progress)
            .Aborted);
    ASSERT_FALSE(LoadFile(kSuite / (std::string("basn") + pair + ".png"), b, q).Aborted);
    EXPECT_TRUE(p.PNG_Interlaced());
    EXPECT_FALSE(q.PNG_Interlaced());
    EXPECT_EQ(Pixels(a), Pixels(b));
    // The checks after this take the last element and end() - 1, which need a list that is not
    // empty.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // 100 may be reported once only, at the very end, and not after every pass.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
    // 32 rows in 7 passes: the sixth pass ends at 6/7 of the work.
    EXPECT_LE(*std::max_element(progress.begin(), progress.end() - 1), 99);
  }
}

// A large interlaced RGBA image decodes like its non-interlaced twin.
TEST_F(PngCodec, LargeInterlacedRGBAImageMatchesTwin) {
  TIEBitmap src;
  src.Allocate(300, 200, ie24RGB);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      src.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
      // Alpha wraps at 256 like the colours, so clear, half clear and opaque pixels are spread
      // over the whole image.
      src.SetAlpha(x, y, uint8_t(x + y));
    }
  TIOParams p;
  p.SetSamplesPerPixel(3);
  p.SetPNG_Interlaced(true);
  const std::string inter = SaveBytes(src, p, nullptr);
  EXPECT_EQ(InspectPng(inter).ColorType, 2); // no mask given: no alpha
  TIEMask mask;
  // The writer takes alpha as a mask, so the channel is copied into one. The save before this
  // shows that the channel alone is not enough.
  src.AlphaChannel()->CopyToTIEMask(&mask);
  const std::string interA = SaveBytes(src, p, &mask);
  p.SetPNG_Interlaced(false);
  const std::string plainA = SaveBytes(src, p, &mask);
  EXPECT_EQ(InspectPng(interA).Interlace, 1);
  EXPECT_EQ(InspectPng(interA).ColorType, 6);
  TIEBitmap a, b;
  TIOParams pa, pb;
  ASSERT_FALSE(LoadBytes(interA, a, pa).Aborted);
  ASSERT_FALSE(LoadBytes(plainA, b, pb).Aborted);
  EXPECT_EQ(Pixels(a), Pixels(b));
  // PNG is lossless, so both forms must also equal the source; agreeing with each other would not
  // reveal an error they share.
  EXPECT_EQ(Pixels(a), Pixels(src));
}

// ---- Parameters ----

TEST_F(PngCodec, ParamsOnlyFillsParametersAndLeavesTheBitmap) {
  TIEBitmap b;
  // A size and format unlike the file's, so any write to the bitmap would show.
  b.Allocate(3, 2, ie8g);
  TIOParams p;
  // The file has no background chunk, so this value must come through unchanged.
  p.SetPNG_Background(TRGB{1, 2, 3});
  ASSERT_FALSE(LoadBytes(ReadFileText(kSuite / "basi3p04.png"), b, p, true).Aborted);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(p.Width(), 32);
  EXPECT_EQ(p.Height(), 32);
  EXPECT_EQ(p.BitsPerSample(), 8); // palette images report 8
  EXPECT_EQ(p.SamplesPerPixel(), 1);
  EXPECT_TRUE(p.PNG_Interlaced());
  EXPECT_EQ(p.ColorMapCount(), 15);
  EXPECT_EQ(p.DpiX(), GetGlobalSettings()->DefaultDpiX());
  EXPECT_EQ(p.PNG_Background(), (TRGB{1, 2, 3}));
  EXPECT_EQ(p.ImageCount(), 1);
  // A null bitmap is fine for parameters only.
  std::string bytes = ReadFileText(kSuite / "basn6a16.png");
  // Calls the reader directly because LoadBytes takes its bitmap by reference and cannot pass
  // null.
  TIEMemStream m2(bytes.data(), int64_t(bytes.size()));
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadPNGStream(&m2, nullptr, &p, rec, true);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(p.BitsPerSample(), 16);
  EXPECT_EQ(p.SamplesPerPixel(), 4);
}

TEST_F(PngCodec, ResolutionFromPhysChunk) {
  struct TCase {
    uint32_t X, Y;
    int Unit;
    int32_t DpiX, DpiY;
  };
  // Expected where the file gives no usable resolution. It is used for both axes.
  const int32_t def = GetGlobalSettings()->DefaultDpiX();
  // Dots per metre times 0.0254: 2835 gives 72.009, 11811 gives 299.9994 and 39370 gives 999.998,
  // each rounded. One dot a metre rounds to 0, and unit 0 names no length, so both fall back to
  // the default.
  const std::vector<TCase> cases = {{2835, 2835, 1, 72, 72},   {11811, 3780, 1, 300, 96}, {1, 1, 1, def, def},
                                    {2835, 2835, 0, def, def}, {39370, 39370, 1, 1000, 1000}};
  for (const TCase& c : cases) {
    std::string d;
    PutBE32(d, c.X);
    PutBE32(d, c.Y);
    d.push_back(char(c.Unit));
    const std::string bytes = MakePng(Ihdr(1, 1, 8, 0), Chunk("pHYs", d), std::string("\x00\x80", 2));
    TIEBitmap b;
    TIOParams p;
    ASSERT_FALSE(LoadBytes(bytes, b, p).Aborted);
    EXPECT_EQ(p.DpiX(), c.DpiX) << c.X;
    EXPECT_EQ(p.DpiY(), c.DpiY) << c.Y;
  }
  TIEBitmap b;
  TIOParams p;
  ASSERT_FALSE(LoadFile(kSuite / "basn2c08.png", b, p).Aborted);
  EXPECT_EQ(p.DpiX(), def); // no pHYs
}

// bKGD scaled from the image's bit depth to 8 bits (an 8-bit background is taken as it is).
TEST_F(PngCodec, BackgroundScaledByBitDepth) {
  struct TCase {
    const char* File;
    TRGB Expected;
    int32_t PaletteIndex; // a palette bKGD names an entry
  };
  // TRGB lists blue first, so {0, 255, 255} is yellow. The 16-bit grey keeps its high byte AB. The
  // palette files name entry 245, which must come out as that entry's colour.
  const std::vector<TCase> cases = {{"bgwn6a08.png", {255, 255, 255}, -1}, {"bgyn6a16.png", {0, 255, 255}, -1},
                                    {"bggn4a16.png", {0xAB, 0xAB, 0xAB}, -1}, {"bgbn4a08.png", {0, 0, 0}, -1},
                                    {"tbbn0g04.png", {0, 0, 0}, -1},        {"tbbn3p08.png", {}, 245},
                                    {"tbyn3p08.png", {}, 245}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TIEBitmap b;
    TIOParams p;
    // A value none of the files contains, so a match proves that the reader replaced it.
    p.SetPNG_Background(TRGB{9, 9, 9});
    ASSERT_FALSE(LoadFile(kSuite / c.File, b, p).Aborted);
    EXPECT_EQ(p.PNG_Background(), c.PaletteIndex < 0 ? c.Expected : p.ColorMap()[c.PaletteIndex]);
  }
  // A 16-bit file with bKGD (65535, 0, 0) gives red; low depths scale up; no bKGD keeps the value.
  struct TMade {
    std::string Header, Bkgd;
    TRGB Expected;
  };
  // A level v at depth d becomes v * 255 / (2^d - 1): at 4 bits 5 * 255 / 15 = 85, at 2 bits 2 *
  // 255 / 3 = 170. The 8-bit levels 10, 20, 30 stay and appear in blue, green, red order.
  const std::vector<TMade> made = {
      {Ihdr(1, 1, 16, 2), std::string("\xFF\xFF\x00\x00\x00\x00", 6), {0, 0, 255}},
      {Ihdr(1, 1, 8, 2), std::string("\x00\x0A\x00\x14\x00\x1E", 6), {30, 20, 10}},
      {Ihdr(1, 1, 4, 0), std::string("\x00\x05", 2), {85, 85, 85}},
      {Ihdr(1, 1, 2, 0), std::string("\x00\x02", 2), {170, 170, 170}},
      {Ihdr(1, 1, 1, 0), std::string("\x00\x01", 2), {255, 255, 255}}};
  for (const TMade& m : made) {
    const int depth = InspectPng(kSignature + m.Header).Depth;
    const int ct = InspectPng(kSignature + m.Header).ColorType;
    // One pixel with its filter byte: 7 bytes for RGB at 16 bits, 4 at 8 bits. A single grey pixel
    // takes one byte at any of the low depths.
    const std::string raw = ct == 2 ? std::string(1 + 3 * depth / 8, '\0') : std::string(2, '\0');
    TIEBitmap b;
    TIOParams p;
    p.SetPNG_Background(TRGB{9, 9, 9});
    ASSERT_FALSE(LoadBytes(MakePng(m.Header, Chunk("bKGD", m.Bkgd), raw), b, p).Aborted);
    EXPECT_EQ(p.PNG_Background(), m.Expected) << depth;
  }
  TIEBitmap b;
  TIOParams p;
  p.SetPNG_Background(TRGB{9, 8, 7});
  ASSERT_FALSE(LoadFile(kSuite / "basn2c08.png", b, p).Aborted);
  EXPECT_EQ(p.PNG_Background(), (TRGB{9, 8, 7}));
}

TEST_F(PngCodec, TextChunksBecomeParallelLists) {
  TIEBitmap b;
  TIOParams p;
  // Text left from an earlier load must be gone afterwards, or it would be listed before the
  // file's own entries.
  p.PNG_TextKeys()->Add("stale");
  ASSERT_FALSE(LoadFile(kSuite / "ct1n0g04.png", b, p).Aborted);
  ASSERT_GT(p.PNG_TextKeys()->Count(), 0);
  // Key i belongs to value i, so both lists must always have the same length.
  EXPECT_EQ(p.PNG_TextKeys()->Count(), p.PNG_TextValues()->Count());
  EXPECT_EQ(p.PNG_TextKeys()->Strings(0), "Title");
  EXPECT_EQ(p.PNG_TextValues()->Strings(0), "PngSuite");
  // Latin-1 bytes of tEXt become UTF-8.
  const std::string bytes =
      MakePng(Ihdr(1, 1, 8, 0), Chunk("tEXt", std::string("Caf\xE9\0na\xEFve", 10)), std::string("\x00\x00", 2));
  // The chunk separates key and text by a zero byte, so its string was built with an explicit
  // length of 10. E9 turns into C3 A9, EF into C3 AF.
  ASSERT_FALSE(LoadBytes(bytes, b, p).Aborted);
  ASSERT_EQ(p.PNG_TextKeys()->Count(), 1);
  EXPECT_EQ(p.PNG_TextKeys()->Strings(0), "Caf\xC3\xA9");
  EXPECT_EQ(p.PNG_TextValues()->Strings(0), "na\xC3\xAFve");
}

TEST_F(PngCodec, TryPNGStreamLooksAtFourBytes) {
  struct TCase {
    std::string Bytes;
    bool Expected;
  };
  // Bytes after the fourth do not count, so "\x89PNGxxxx" is accepted. Fewer than four bytes are
  // refused without an error.
  const std::vector<TCase> cases = {{kSignature, true},
                                    {std::string("\x89PNGxxxx", 8), true},
                                    {std::string("\x89PN", 3), false},
                                    {std::string("\x88PNG\r\n\x1a\n", 8), false},
                                    {"", false},
                                    {ReadFileText(kSuite / "xs7n0g01.png"), true},
                                    {ReadFileText(kSuite / "xs4n0g01.png"), false}};
  for (const TCase& c : cases) {
    // Two foreign bytes in front show that the test starts at the current position and not at 0.
    // Afterwards the position must be back at 2 for whoever reads next.
    std::string s = "ab" + c.Bytes;
    TIEMemStream m(s.data(), int64_t(s.size()));
    m.SetPosition(2);
    EXPECT_EQ(TryPNGStream(&m), c.Expected);
    EXPECT_EQ(m.Position(), 2);
  }
}

// ---- Damaged and hostile input ----

TEST_F(PngCodec, StreamEndingAfterTheRowsKeepsTheImage) {
  const std::string full = ReadFileText(kSuite / "basn2c08.png");
  TIEBitmap ref;
  TIOParams rp;
  ASSERT_FALSE(LoadBytes(full, ref, rp).Aborted);
  // Without IEND: the image is complete.
  TIEBitmap b;
  TIOParams p;
  // Twelve bytes are exactly the IEND chunk, which has no data.
  const TLoad noEnd = LoadBytes(full.substr(0, full.size() - 12), b, p);
  EXPECT_FALSE(noEnd.Aborted) << noEnd.Error;
  EXPECT_EQ(Pixels(b), Pixels(ref));
  // Cut inside the image data: a failure, the rows decoded so far kept, the rest black. Stored
  // without compression, the data spans many IDAT chunks.
  TIEBitmap big;
  ColorfulImage(big, 200, 100);
  TIOParams bp;
  // Level 0 stores the rows without packing them, so half the file holds about half the rows and
  // row 1 is sure to be there.
  bp.SetPNG_Compression(0);
  const std::string stored = SaveBytes(big, bp);
  // Loads into the bitmap already used above, which must take the new size although the load
  // fails.
  const TLoad cut = LoadBytes(stored.substr(0, stored.size() / 2), b, p);
  EXPECT_TRUE(cut.Aborted);
  EXPECT_FALSE(cut.Error.empty());
  ASSERT_EQ(b.Width(), 200);
  for (int32_t x = 0; x < 200; ++x)
    ASSERT_EQ(b.GetPixels(x, 1), big.GetPixels(x, 1));
  // The last row lies far behind the cut and must be black, without leftovers of the image loaded
  // before.
  EXPECT_EQ(b.GetPixels(5, 99), (TRGB{0, 0, 0}));
}

TEST_F(PngCodec, ExtraCompressedDataIsTolerated) {
  // Three rows of data for a two-row image.
  const std::string bytes = MakePng(Ihdr(2, 2, 8, 0), "", std::string("\x00\x10\x20\x00\x30\x40\x00\x50\x60", 9));
  TIEBitmap b;
  TIOParams p;
  // The data unpacks to the rows 10 20, 30 40 and 50 60, each after a filter byte 0. The third one
  // has no place in an image two rows high, and the last pixel stays 40.
  const TLoad r = LoadBytes(bytes, b, p);
  EXPECT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(b.GetPixels(1, 1), (TRGB{0x40, 0x40, 0x40}));
}

TEST_F(PngCodec, HostileSizesFailBeforeAllocating) {
  struct TCase {
    std::string Bytes;
    const char* What;
  };
  // Enough for one grey pixel. The files are under a hundred bytes long, whatever size their
  // headers announce.
  const std::string tinyData = std::string("\x00\x00", 2);
  const std::vector<TCase> cases = {
      {MakePng(Ihdr(100000, 100000, 8, 6, 1), "", tinyData), "huge-interlaced-rgba"},
      {MakePng(Ihdr(2000000000, 1, 8, 2), "", tinyData), "huge-width"},
      {MakePng(Ihdr(500000000, 1, 16, 6), "", tinyData), "wide-row-within-the-pixel-limit"},
      {MakePng(Ihdr(60000, 60000, 16, 6), "", tinyData), "beyond-pixel-limit"},
      {MakePng(Ihdr(20000, 20000, 8, 0), "", tinyData), "more-data-than-the-stream-holds"},
      {MakePng(Ihdr(10000, 10000, 8, 6, 1), "", tinyData), "interlaced-rgba-larger-than-the-stream"},
      {MakePng(Ihdr(0, 5, 8, 0), "", tinyData), "zero-width"},
      {MakePng(Ihdr(4, 4, 8, 3), "", std::string(20, '\0')), "palette-missing"},
  };
  for (const TCase& c : cases) {
    TIEBitmap b;
    TIOParams p;
    const TLoad r = LoadBytes(c.Bytes, b, p);
    EXPECT_TRUE(r.Aborted) << c.What;
    // Every reason starts with the codec's name; rfind with position 0 tests just the beginning of
    // the text.
    EXPECT_EQ(r.Error.rfind("PNG: ", 0), 0u) << c.What << ": " << r.Error;
    // The bitmap must not have taken the announced size. Checking the product in 64 bits keeps two
    // large sides from overflowing.
    EXPECT_LE(int64_t(b.Width()) * b.Height(), 1) << c.What;
  }
  // The global pixel limit applies to ordinary files too.
  GetGlobalSettings()->SetMaxImagePixels(500);
  TIEBitmap b;
  TIOParams p;
  // The file has 32 by 32 = 1024 pixels, more than the 500 just allowed. The text must name the
  // setting, so that the user knows what to raise.
  const TLoad r = LoadFile(kSuite / "basn2c08.png", b, p);
  EXPECT_TRUE(r.Aborted);
  EXPECT_NE(r.Error.find("MaxImagePixels"), std::string::npos) << r.Error;
}

// A stream whose reads raise: the error never crosses libpng.
class TThrowingStream : public TStream {
public:
  explicit TThrowingStream(std::string Bytes, int64_t FailAt) : fBytes(std::move(Bytes)), fFailAt(FailAt) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Tested before anything is copied, so a failing read moves nothing. With a limit of 0 the
    // first read of even one byte raises.
    if (fPos + count > fFailAt) throw EIEException("device lost");
    // After a seek past the end this is negative; the lines below turn that into 0 bytes, which
    // means the end of the stream.
    const int64_t n = std::min<int64_t>(count, int64_t(fBytes.size()) - fPos);
    std::memcpy(buffer, fBytes.data() + fPos, size_t(std::max<int64_t>(n, 0)));
    fPos += std::max<int64_t>(n, 0);
    return std::max<int64_t>(n, 0);
  }
  int64_t Write(const void*, int64_t) override { throw EIEException("read-only"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // The three origins of a seek, with no limits applied: a position beyond the end is allowed
    // and is dealt with in Read.
    fPos = origin == soBeginning ? offset : (origin == soCurrent ? fPos + offset : int64_t(fBytes.size()) + offset);
    return fPos;
  }

private:
  std::string fBytes;
  int64_t fFailAt;
  int64_t fPos = 0;
};

TEST_F(PngCodec, CallbackErrorsEndTheCallCleanly) {
  const std::string bytes = ReadFileText(kSuite / "basn6a08.png");
  // Failure in the signature, inside IHDR, whose data covers bytes 16 to 28, and in the middle of
  // the file. Each point reaches the reader in a different state.
  for (int64_t failAt : {int64_t(0), int64_t(20), int64_t(bytes.size() / 2)}) {
    TThrowingStream s(bytes, failAt);
    TIEBitmap b;
    TIOParams p;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    std::string err;
    ReadPNGStream(&s, &b, &p, rec, false, &err);
    EXPECT_TRUE(aborting) << failAt;
    EXPECT_FALSE(err.empty());
  }
  // A writer whose stream raises: the abort flag, no exception.
  TIEBitmap b;
  TIOParams p;
  ASSERT_FALSE(LoadFile(kSuite / "basn2c08.png", b, p).Aborted);
  // Empty and with limit 0; what matters is that its Write always raises.
  TThrowingStream out("", 0);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  // libpng is C code and leaves errors by longjmp, so an exception must not travel through its
  // frames. It has to end up in the flag.
  EXPECT_NO_THROW(WritePNGStream(&out, &b, &p, rec, nullptr));
  EXPECT_TRUE(aborting);
}

TEST_F(PngCodec, AbortThroughProgressStopsReading) {
  TIEBitmap b;
  TIOParams p;
  const std::string bytes = ReadFileText(kSuite / "basn2c08.png");
  TIEMemStream m(const_cast<char*>(bytes.data()), int64_t(bytes.size()));
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  int32_t calls = 0;
  // Sets the same flag the reader looks at, from inside its own callback, as a user pressing
  // Cancel would.
  rec.OnProgress = [&](TObject*, int32_t per) {
    ++calls;
    if (per >= 50) aborting = true;
  };
  ReadPNGStream(&m, &b, &p, rec, false);
  EXPECT_TRUE(aborting);
  // The progress value must stop short of the 32 rows; reaching them would mean the abort was
  // noticed only at the end.
  EXPECT_LT(rec.val, 32);
}

// Every PNG of the sample folders (damaged ones included) loads or fails with a reason.
TEST_F(PngCodec, EverySampleLoadsOrFailsCleanly) {
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(PIXMORA_TESTDATA))) {
    if (!e.is_regular_file() || e.path().extension() != ".png") continue;
    ++count;
    // Both forms are tried because they take different paths through the reader.
    for (bool native : {false, true}) {
      TIEBitmap b;
      TIOParams p;
      p.SetNativePixelFormat(native);
      const TLoad r = LoadFile(e.path(), b, p);
      if (r.Aborted) {
        EXPECT_FALSE(r.Error.empty()) << e.path();
      }
    }
  }
  // A lower bound, so that a wrong folder path cannot make the test pass with no files.
  EXPECT_GT(count, 150);
  for (const char* name : {"broken_data_stream.png", "truncated_image.png"}) {
    TIEBitmap b;
    TIOParams p;
    EXPECT_TRUE(LoadFile(fs::path(PIXMORA_TESTDATA) / "malformed" / "png" / name, b, p).Aborted) << name;
  }
}

// ---- Writer ----

TEST_F(PngCodec, WriterChoosesTheLayout) {
  struct TCase {
    const char* What;
    TIEPixelFormat Format;
    // Bits per sample and samples per pixel asked for: one sample asks for grey or palette, three
    // for RGB.
    int32_t Bps, Spp;
    bool Mask;
    int ColorType, Depth;
  };
  // Expected colour types are 0 for grey, 2 for RGB, 3 for palette and 6 for RGB with alpha. A
  // mask with one sample a pixel always leads to a palette, even from ie8g. Only grey is written
  // at 16 bits: ie48RGB comes out with 8.
  const std::vector<TCase> cases = {
      {"grey 8", ie8g, 8, 1, false, 0, 8},         {"grey 16 from ie16g", ie16g, 16, 1, false, 0, 16},
      {"ie8g as RGB", ie8g, 8, 3, false, 2, 8},    {"colour palette", ie24RGB, 8, 1, false, 3, 8},
      {"palette + alpha", ie24RGB, 8, 1, true, 3, 8}, {"rgba", ie24RGB, 8, 3, true, 6, 8},
      {"rgb", ie24RGB, 8, 3, false, 2, 8},         {"1 bit", ie24RGB, 1, 1, false, 0, 1},
      {"ie1g as grey 1", ie1g, 1, 1, false, 0, 1}, {"4 bits become 8", ie24RGB, 4, 1, false, 3, 8},
      {"ie32RGB", ie32RGB, 8, 3, false, 2, 8},     {"ie48RGB", ie48RGB, 16, 3, false, 2, 8},
      {"ie8p + alpha", ie8p, 8, 1, true, 3, 8},    {"ie8g + alpha", ie8g, 8, 1, true, 3, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    // One bit can hold two colours only, so these cases get the two-colour picture.
    if (c.Format == ie1g || c.Bps == 1) {
      TwoColorImage(b, 21, 7);
      if (c.Format == ie1g) b.SetPixelFormat(ie1g);
    } else {
      ColorfulImage(b, 21, 7);
      if (c.Format != ie24RGB) b.SetPixelFormat(c.Format);
    }
    TIOParams p;
    p.SetBitsPerSample(c.Bps);
    p.SetSamplesPerPixel(c.Spp);
    TIEMask mask;
    if (c.Mask) {
      mask.AllocateBits(21, 7, 8);
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 21; ++x)
          mask.SetPixel(x, y, x * 12);
    }
    const std::string bytes = SaveBytes(b, p, c.Mask ? &mask : nullptr);
    const TPngInfo info = InspectPng(bytes);
    EXPECT_EQ(info.ColorType, c.ColorType);
    EXPECT_EQ(info.Depth, c.Depth);
    // PNG allows palettes of 4 bits, but this writer goes to 8 and puts the number it used back
    // into the parameters.
    if (c.Bps == 4) {
      EXPECT_EQ(p.BitsPerSample(), 8);
    }
    ExpectPngcheckAccepts(bytes, c.What);
    // Our reader takes it back.
    TIEBitmap back;
    TIOParams bp;
    EXPECT_FALSE(LoadBytes(bytes, back, bp).Aborted);
    EXPECT_EQ(back.Width(), 21);
  }
}

TEST_F(PngCodec, TwoColourImageBecomesOneBitWithDarkAsZero) {
  TIEBitmap b;
  TwoColorImage(b, 10, 3);
  TIOParams p;
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  const std::string bytes = SaveBytes(b, p);
  EXPECT_EQ(InspectPng(bytes).Depth, 1);
  TIEBitmap back;
  TIOParams bp;
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  ASSERT_EQ(back.PixelFormat(), ie1g);
  // The bit must be 0 for the dark colour and 1 for the light one, since in 1-bit grey 0 is black.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(back.GetPixels_ie1g(x, y), (x + y) % 3 != 0);
}

TEST_F(PngCodec, PaletteWithAlphaMarksTransparentPixelsAsEntryZero) {
  TIEBitmap b;
  ColorfulImage(b, 16, 8);
  TIEMask mask;
  mask.AllocateBits(16, 8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      mask.SetPixel(x, y, (x * 16 + y) & 255);
  TIOParams p;
  p.SetSamplesPerPixel(1);
  p.SetPNG_Background(TRGB{1, 2, 3});
  const std::string bytes = SaveBytes(b, p, &mask);
  const TPngInfo info = InspectPng(bytes);
  ASSERT_EQ(info.ColorType, 3);
  const std::string plte = info.Data.at("PLTE")[0];
  // 256 entries of three bytes, the full palette, whatever number of colours the picture has.
  ASSERT_EQ(plte.size(), 768u);
  // Entry 0 is set aside for transparent pixels and takes the background colour, red first in the
  // file. The tRNS table then needs a single byte, 0, as all later entries are opaque.
  EXPECT_EQ(plte.substr(0, 3), std::string("\x03\x02\x01", 3));
  EXPECT_EQ(info.Data.at("tRNS")[0], std::string(1, '\0'));
  TIEBitmap back;
  TIOParams bp;
  // Only the native form keeps the indices; as colour the use of entry 0 could not be seen.
  bp.SetNativePixelFormat(true);
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  ASSERT_EQ(back.PixelFormat(), ie8p);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(back.GetPixels_ie8(x, y) == 0, mask.GetPixel(x, y) < 225) << x << "," << y;
}

TEST_F(PngCodec, FullMaskCountsAsNoAlpha) {
  TIEBitmap b;
  ColorfulImage(b, 4, 4);
  TIEMask mask;
  mask.AllocateBits(4, 4, 8);
  mask.Fill(255);
  // The values and the mark are set separately. With both saying opaque the file must be plain
  // RGB, colour type 2, as without a mask.
  mask.SetFull(true);
  TIOParams p;
  EXPECT_EQ(InspectPng(SaveBytes(b, p, &mask)).ColorType, 2);
}

// Round trips that must keep every sample, checked by ImageMagick as well.
TEST_F(PngCodec, RoundTripsKeepEverySample) {
  // RGBA at 8 bits.
  TIEBitmap b;
  ColorfulImage(b, 33, 17);
  TIEMask mask;
  mask.AllocateBits(33, 17, 8);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 33; ++x)
      mask.SetPixel(x, y, (x * 7 + y * 3) & 255);
  // The filter may change only the size, never the pixels, so each one has to give the same
  // samples. The mixed filter is run with the highest compression level as well.
  for (TIOPNGFilter f : {ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP, ioPNG_FILTER_AVG,
                         ioPNG_FILTER_ALL}) {
    TIOParams p;
    p.SetPNG_Filter(f);
    p.SetPNG_Compression(f == ioPNG_FILTER_ALL ? 9 : 1);
    const std::string bytes = SaveBytes(b, p, &mask);
    ExpectPngcheckAccepts(bytes, "filter");
    const std::vector<uint8_t> im = MagickRGBA8(Write("rgba.png", bytes));
    ASSERT_EQ(im.size(), size_t(33 * 17 * 4));
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 33; ++x) {
        const size_t i = 4 * (size_t(y) * 33 + x);
        const TRGB c = b.GetPixels(x, y);
        ASSERT_EQ((TPixel{im[i], im[i + 1], im[i + 2], im[i + 3]}),
                  (TPixel{c.r, c.g, c.b, uint8_t(mask.GetPixel(x, y))}));
      }
  }
  // 16-bit grey keeps its low byte.
  TIEBitmap g;
  // The levels go up to 39 * 1601 + 2 * 77 = 62593, below 65536, so none wraps. Their low bytes
  // vary, which a writer working with 8 bits would lose.
  g.Allocate(40, 3, ie16g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 40; ++x)
      g.SetPixels_ie16g(x, y, uint16_t(x * 1601 + y * 77));
  TIOParams p;
  p.SetBitsPerSample(16);
  p.SetSamplesPerPixel(1);
  const std::string bytes = SaveBytes(g, p);
  EXPECT_EQ(InspectPng(bytes).Depth, 16);
  TIEBitmap back;
  TIOParams bp;
  // Needed because the colour form would keep only the high bytes and hide a loss.
  bp.SetNativePixelFormat(true);
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  ASSERT_EQ(back.PixelFormat(), ie16g);
  const std::vector<uint16_t> im = MagickRGBA16(Write("g16.png", bytes));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      EXPECT_EQ(back.GetPixels_ie16g(x, y), g.GetPixels_ie16g(x, y));
      EXPECT_EQ(im[4 * (size_t(y) * 40 + x)], g.GetPixels_ie16g(x, y));
    }
}

// 8-bit levels written at 16 bits scale exactly (x 257): white is 65535, and every level reads
// back as itself, from 8-bit grey and from a grey ie24RGB image alike.
TEST_F(PngCodec, EightBitLevelsWrittenAtSixteenBitsScaleExactly) {
  TIEBitmap g8, rgb;
  g8.Allocate(256, 1, ie8g);
  rgb.Allocate(256, 1, ie24RGB);
  for (int32_t x = 0; x < 256; ++x) {
    g8.SetPixels_ie8(x, 0, uint8_t(x));
    rgb.SetPixels_ie24RGB(x, 0, TRGB{uint8_t(x), uint8_t(x), uint8_t(x)});
  }
  // Two routes to the same file: one starts from ie8g, the other has to find the grey level of a
  // colour pixel first.
  for (TIEBitmap* b : {&g8, &rgb}) {
    TIOParams p;
    p.SetBitsPerSample(16);
    p.SetSamplesPerPixel(1);
    const std::string bytes = SaveBytes(*b, p);
    ASSERT_EQ(InspectPng(bytes).Depth, 16);
    const std::vector<uint16_t> im = MagickRGBA16(Write("levels.png", bytes));
    ASSERT_EQ(im.size(), size_t(256 * 4));
    // Multiplying by 257 repeats the byte: 12 becomes 1212 in hex, and 255 becomes 65535. A shift
    // by 8 bits would leave white at 65280.
    for (int32_t x = 0; x < 256; ++x)
      ASSERT_EQ(im[4 * size_t(x)], x * 257) << x;
    TIEBitmap back;
    TIOParams bp;
    ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
    for (int32_t x = 0; x < 256; ++x)
      ASSERT_EQ(back.GetPixels(x, 0).r, x) << x;
  }
}

// The filter and the compression level asked for are the ones in the file: every row of the
// image data carries the chosen filter type, and the zlib header names the level's class.
TEST_F(PngCodec, WriterFilterAndLevelReachTheFile) {
  TIEBitmap b;
  ColorfulImage(b, 30, 12);
  struct TFilterCase {
    TIOPNGFilter Filter;
    int RowFilter; // the filter byte of every row
  };
  const std::vector<TFilterCase> filters = {{ioPNG_FILTER_NONE, 0},
                                            {ioPNG_FILTER_SUB, 1},
                                            {ioPNG_FILTER_UP, 2},
                                            {ioPNG_FILTER_AVG, 3},
                                            {ioPNG_FILTER_PAETH, 4}};
  for (const TFilterCase& c : filters) {
    SCOPED_TRACE(c.RowFilter);
    TIOParams p;
    p.SetPNG_Filter(c.Filter);
    const TPngInfo info = InspectPng(SaveBytes(b, p));
    std::string idat;
    // One zlib stream runs through all the IDAT chunks, so they must be joined before unpacking.
    for (const std::string& d : info.Data.at("IDAT"))
      idat += d;
    // A filter byte and 30 pixels of three bytes make 91, so the filter of row y is at y * 91.
    const size_t stride = 1 + 30 * 3;
    std::string raw(stride * 12, '\0');
    uLongf n = uLongf(raw.size());
    // The buffer has exactly the size of 12 rows. Z_OK together with an unchanged n shows that the
    // data is neither longer nor shorter.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &n, reinterpret_cast<const Bytef*>(idat.data()),
                         uLong(idat.size())),
              Z_OK);
    ASSERT_EQ(n, raw.size());
    for (size_t y = 0; y < 12; ++y)
      EXPECT_EQ(int(uint8_t(raw[y * stride])), c.RowFilter) << "row " << y;
  }
  // zlib's FLEVEL: 0 for levels 0 and 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9. Stored data is larger.
  struct TLevelCase {
    int32_t Level;
    int FLevel;
  };
  size_t storedSize = 0, bestSize = 0;
  for (const TLevelCase& c : std::vector<TLevelCase>{{0, 0}, {3, 1}, {5, 1}, {6, 2}, {9, 3}}) {
    TIOParams p;
    p.SetPNG_Compression(c.Level);
    const std::string bytes = SaveBytes(b, p);
    ExpectPngcheckAccepts(bytes, "level " + std::to_string(c.Level));
    const TPngInfo info = InspectPng(bytes);
    // The zlib header sits in the first two bytes of the stream, so only the first chunk matters
    // here.
    const std::string& idat = info.Data.at("IDAT")[0];
    ASSERT_GE(idat.size(), 2u);
    // The level class is in the top two bits of the second byte.
    EXPECT_EQ(uint8_t(idat[1]) >> 6, c.FLevel) << "level " << c.Level;
    size_t total = 0;
    for (const std::string& d : info.Data.at("IDAT"))
      total += d.size();
    if (c.Level == 0) storedSize = total;
    if (c.Level == 9) bestSize = total;
  }
  // The pixels alone take 1080 bytes. Stored data must be larger, as filter bytes and block
  // headers come on top.
  EXPECT_GT(storedSize, 30u * 3 * 12);
  EXPECT_LT(bestSize, storedSize);
}

TEST_F(PngCodec, GreyPaletteImageIsWrittenAsItsGreyLevels) {
  // A grey palette that is not the identity ramp: the file shows the colours, not the indices.
  TIEBitmap b;
  b.Allocate(4, 1, ie8p);
  // The ramp runs backwards, so index and level differ: the indices 0, 60, 120 and 180 below stand
  // for 255, 195, 135 and 75.
  for (int32_t i = 0; i < 256; ++i)
    b.SetPalette(i, TRGB{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)});
  for (int32_t x = 0; x < 4; ++x)
    b.SetPixels_ie8(x, 0, uint8_t(x * 60));
  TIOParams p;
  p.SetSamplesPerPixel(1);
  const std::string bytes = SaveBytes(b, p);
  // All palette colours are grey, so the writer picks a grey file, which has no palette to
  // translate the indices; the levels themselves must be in the data.
  EXPECT_EQ(InspectPng(bytes).ColorType, 0);
  TIEBitmap back;
  TIOParams bp;
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  for (int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(back.GetPixels(x, 0), b.GetPixels(x, 0));
}

TEST_F(PngCodec, WriterMetadata) {
  TIEBitmap b;
  ColorfulImage(b, 5, 5);
  TIOParams p;
  p.SetDpiX(300);
  p.SetDpiY(72);
  p.SetPNG_Background(TRGB{30, 20, 10});
  // Three keys but two values follow. The key without a value is not written, hence the count of
  // two texts below.
  for (const char* k : {"Title", "Author", "Comment"})
    p.PNG_TextKeys()->Add(k);
  p.PNG_TextValues()->Add("A picture");
  p.PNG_TextValues()->Add("Zo\xC3\xAB \xE2\x82\xAC"); // outside Latin-1: iTXt
  std::string bytes = SaveBytes(b, p);
  TPngInfo info = InspectPng(bytes);
  ASSERT_EQ(info.Data.count("pHYs"), 1u);
  const std::string phys = info.Data.at("pHYs")[0];
  EXPECT_EQ(phys, std::string("\x00\x00\x2E\x23\x00\x00\x0B\x13\x01", 9)); // 11811 and 2835 per metre
  // Two bytes a channel, red first: 10, 20 and 30, although TRGB lists them the other way round.
  EXPECT_EQ(info.Data.at("bKGD")[0], std::string("\x00\x0A\x00\x14\x00\x1E", 6));
  EXPECT_EQ(CountChunks(info, "tEXt") + CountChunks(info, "iTXt"), 2);
  EXPECT_EQ(CountChunks(info, "iTXt"), 1);
  ExpectPngcheckAccepts(bytes, "metadata");
  TIEBitmap back;
  TIOParams bp;
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  EXPECT_EQ(bp.DpiX(), 300);
  EXPECT_EQ(bp.DpiY(), 72);
  EXPECT_EQ(bp.PNG_Background(), (TRGB{30, 20, 10}));
  ASSERT_EQ(bp.PNG_TextKeys()->Count(), 2);
  // The euro sign has no Latin-1 code, so it comes back only if the UTF-8 text was written as
  // such.
  EXPECT_EQ(bp.PNG_TextValues()->Strings(1), "Zo\xC3\xAB \xE2\x82\xAC");
  // Grey and palette images get their own bKGD forms; an empty keyword is left out.
  p.SetSamplesPerPixel(1);
  p.PNG_TextKeys()->Clear();
  p.PNG_TextKeys()->Add("  ");
  // The same parameters with one sample a pixel. The background is now a palette index of one
  // byte, and the keyword made of blanks leaves no text chunk.
  info = InspectPng(SaveBytes(b, p));
  EXPECT_EQ(info.ColorType, 3);
  EXPECT_EQ(info.Data.at("bKGD")[0].size(), 1u);
  EXPECT_EQ(CountChunks(info, "tEXt"), 0);
  TIEBitmap g;
  g.Allocate(2, 2, ie8g);
  bytes = SaveBytes(g, p);
  // The grey of the background is weighted, not averaged: red 10, green 20 and blue 30 give 0x12,
  // that is 18, where the plain mean would be 20.
  info = InspectPng(bytes);
  EXPECT_EQ(info.ColorType, 0);
  EXPECT_EQ(info.Data.at("bKGD")[0], std::string("\x00\x12", 2)); // grey of red 10, green 20, blue 30
  // At 16 bits the grey is widened to the full range, and reads back as the 8-bit grey.
  g.Allocate(2, 2, ie16g);
  p.SetBitsPerSample(16);
  bytes = SaveBytes(g, p);
  info = InspectPng(bytes);
  EXPECT_EQ(info.Depth, 16);
  // 0x12 * 257 = 0x1212, the same widening as for the pixels. Reading keeps the high byte and so
  // returns 0x12.
  EXPECT_EQ(info.Data.at("bKGD")[0], std::string("\x12\x12", 2));
  TIOParams gp;
  ASSERT_FALSE(LoadBytes(bytes, back, gp).Aborted);
  EXPECT_EQ(gp.PNG_Background(), (TRGB{0x12, 0x12, 0x12}));
}

TEST_F(PngCodec, InterlacedWritingReportsSevenPasses) {
  TIEBitmap b;
  ColorfulImage(b, 20, 14);
  TIOParams p;
  p.SetPNG_Interlaced(true);
  p.SetPNG_Filter(ioPNG_FILTER_ALL);
  std::vector<int32_t> progress;
  const std::string bytes = SaveBytes(b, p, nullptr, nullptr, &progress);
  EXPECT_EQ(InspectPng(bytes).Interlace, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The writer passes over the rows seven times, but the value 100 may appear once only.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
  ExpectPngcheckAccepts(bytes, "interlaced");
  TIEBitmap back;
  TIOParams bp;
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  EXPECT_EQ(Pixels(back), Pixels(b));
}

TEST_F(PngCodec, WriterRefusesMismatchedMaskAndEmptyImage) {
  TIEBitmap b;
  ColorfulImage(b, 4, 4);
  TIEMask mask;
  // Three columns for an image of four. The writer refuses by exception, unlike a failing stream,
  // which only sets the abort flag.
  mask.AllocateBits(3, 4, 8);
  TIOParams p;
  EXPECT_THROW(SaveBytes(b, p, &mask), EIEException);
  TIEBitmap empty;
  EXPECT_THROW(SaveBytes(empty, p), EIEException);
}

// ---- Through the I/O component and the registry ----

TEST_F(PngCodec, LoadAndSaveThroughTheComponent) {
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFile((kSuite / "basn6a08.png").string(), false));
  EXPECT_EQ(io.Params()->FileType(), iofPNG);
  TIEBitmap* bmp = io.IEBitmap();
  ASSERT_NE(bmp->AlphaChannelOpt(), nullptr);
  // Copied before saving, to compare with what a second component reads from the written file.
  const std::vector<TPixel> original = Pixels(*bmp);
  const std::string out = Path("saved.png").string();
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(InspectPng(ReadFileText(out)).ColorType, 6); // the alpha channel went in as the mask
  ExpectPngcheckAccepts(ReadFileText(out), "component");
  TVevozAdIO again;
  ASSERT_TRUE(again.LoadFromFile(out, false));
  // Equal pixels mean that the alpha channel survived the way into a mask, into the file and back.
  EXPECT_EQ(Pixels(*again.IEBitmap()), original);
  // A corrupt file fails without raising.
  EXPECT_FALSE(again.LoadFromFile((kSuite / "xc1n0g08.png").string(), false));
  // The component is used again after a good load, so this also shows that the flag is set by the
  // new failure.
  EXPECT_TRUE(again.Aborting());
}

TEST_F(PngCodec, PngNamedAsJpegLoadsByContent) {
  // The extension says JPEG and the bytes say PNG. Both the component and FindFileFormat must go
  // by the bytes.
  const fs::path f = Write("x.jpg", ReadFileText(kSuite / "basn2c08.png"));
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFile(f.string(), true));
  EXPECT_EQ(io.Params()->FileType(), iofPNG);
  EXPECT_EQ(io.IEBitmap()->Width(), 32);
  EXPECT_EQ(FindFileFormat(f.string(), 0), iofPNG);
}

TEST_F(PngCodec, RegistryRowAndDetection) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(iofPNG);
  ASSERT_NE(info, nullptr);
  // The registry can hold placeholder functions in place of a codec; both directions must be the
  // real ones.
  EXPECT_FALSE(IEHasPlaceholderReader(info));
  EXPECT_FALSE(IEHasPlaceholderWriter(info));
  std::string bytes = ReadFileText(kSuite / "basn0g08.png");
  TIEMemStream m(bytes.data(), int64_t(bytes.size()));
  EXPECT_TRUE(info->TryFunction(&m, iofPNG));
  EXPECT_EQ(FindFileFormatFromContent(&m), iofPNG);
  // Detection has to leave the stream at its start, or a reader called next would begin in the
  // middle of the file.
  EXPECT_EQ(m.Position(), 0);
}

} // namespace

namespace {

// A palette GIF of 255 colours and a transparent entry saved as PNG keeps its own palette: every
// opaque pixel has its colour and every transparent one stays transparent, as ImageMagick reads
// both files.
TEST_F(PngCodec, PaletteGifWithATransparentEntryKeepsItsColours) {
  const fs::path gif = fs::path(PIXMORA_TESTDATA) / "gif" / "pillow" / "transparent.gif";
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFile(gif.string(), false));
  const std::string out = Path("from-gif.png").string();
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting());
  const TPngInfo info = InspectPng(ReadFileText(out));
  EXPECT_EQ(info.ColorType, 3);
  const std::vector<uint8_t> want = MagickRGBA8(gif), got = MagickRGBA8(out);
  ASSERT_EQ(got.size(), want.size());
  int transparent = 0, worst = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    ASSERT_EQ(got[i + 3], want[i + 3]) << "alpha of pixel " << i / 4;
    // The colour behind a fully transparent pixel cannot be seen, so only its alpha has to match.
    if (want[i + 3] == 0) {
      ++transparent;
      continue;
    }
    for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(got[i + c]) - int(want[i + c])));
  }
  // Makes sure the picture has such pixels at all; otherwise the transparent branch would go
  // untested.
  EXPECT_GT(transparent, 0);
  EXPECT_EQ(worst, 0);
}

// pHYs holds a resolution the image has: read from a file, or set by the user or the program.
// A picture from a file without one (a PNG without pHYs, a GIF), or a new picture, gets none;
// once the user sets one it is written.
TEST_F(PngCodec, OnlyAResolutionTheImageHasIsWritten) {
  std::string phys72;
  PutBE32(phys72, 2835);
  PutBE32(phys72, 2835);
  phys72.push_back(1);
  const fs::path withPhys = Write("with-phys.png", MakePng(Ihdr(1, 1, 8, 0), Chunk("pHYs", phys72),
                                                            std::string("\x00\x80", 2)));
  struct TCase {
    const char* Name;
    // Brings a new component into the state to be saved: loaded, freshly allocated, or changed by
    // hand.
    std::function<void(TVevozAdIO&)> Make;
    const char* Phys; // the pHYs data written, or null for none
  };
  const auto load = [](const fs::path& F) {
    // Captures the path by value, as the function is called after load has returned. A failed
    // ASSERT leaves only this function, so the loop below asks for fatal failures itself.
    return [F](TVevozAdIO& io) { ASSERT_TRUE(io.LoadFromFile(F.string(), false)); };
  };
  // The expected bytes are dots per metre for x and y and the unit 1: 150 dpi is 5905.5, rounded
  // to 5906 or 0x1712, and 300 dpi is 0x2E23. The file at 72 dpi shows that a resolution read from
  // a file is kept.
  const TCase cases[] = {
      {"PNG without pHYs", load(kSuite / "basn2c08.png"), nullptr},
      {"GIF", load(fs::path(PIXMORA_TESTDATA) / "gif" / "pillow" / "transparent.gif"), nullptr},
      {"PNG at 72 dpi", load(withPhys), "\x00\x00\x0B\x13\x00\x00\x0B\x13\x01"},
      {"new picture", [](TVevozAdIO& io) { io.IEBitmap()->Allocate(4, 3, ie24RGB); }, nullptr},
      {"PNG without pHYs given 150 dpi",
       [&](TVevozAdIO& io) {
         load(kSuite / "basn2c08.png")(io);
         io.Params()->SetDpi(150);
       },
       "\x00\x00\x17\x12\x00\x00\x17\x12\x01"},
      {"new picture given 300 x 72 dpi",
       [](TVevozAdIO& io) {
         io.IEBitmap()->Allocate(4, 3, ie24RGB);
         io.Params()->SetDpiX(300);
         io.Params()->SetDpiY(72);
       },
       "\x00\x00\x2E\x23\x00\x00\x0B\x13\x01"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVevozAdIO io;
    c.Make(io);
    if (HasFatalFailure()) return;
    // The copy the program saves from carries the same.
    TIOParams copy;
    // Whether a resolution was given is part of the parameters' state, so Assign must carry it
    // over along with the numbers.
    copy.Assign(io.Params());
    for (TIOParams* p : {io.Params(), &copy}) {
      const std::string bytes = SaveBytes(*io.IEBitmap(), *p);
      const TPngInfo info = InspectPng(bytes);
      if (!c.Phys) {
        EXPECT_EQ(CountChunks(info, "pHYs"), 0);
      } else {
        ASSERT_EQ(CountChunks(info, "pHYs"), 1);
        // The length 9 is given because the data starts with zero bytes, at which a plain C string
        // would end.
        EXPECT_EQ(info.Data.at("pHYs")[0], std::string(c.Phys, 9));
      }
    }
  }
}

} // namespace
