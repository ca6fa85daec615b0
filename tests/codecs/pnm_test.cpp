// PBM/PGM/PPM: the sample files against netpbm's own decode, the header tokenizer's edge cases,
// damaged and hostile input, the writer read back by netpbm, and the way through the I/O
// component and the format registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "codecs/codecs_register.h"
#include "codecs/pnm.h"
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

// netpbm's decode of a file: its plain form (P1, P2 or P3), parsed.
struct TNetpbmImage {
  // A plain PBM states no maximum value, so MaxVal stays at 1 for kind '1'. That is the value the
  // P4 cases of the writer test expect.
  char Kind = 0; // '1', '2' or '3'
  int64_t Width = 0, Height = 0, MaxVal = 1;
  std::vector<int64_t> Samples;
};

// Reads the next plain image of In.
TNetpbmImage ReadPlain(std::istream& in) {
  std::string magic;
  in >> magic;
  TNetpbmImage img;
  img.Kind = magic[1];
  in >> img.Width >> img.Height;
  if (img.Kind != '1') in >> img.MaxVal;
  const int64_t count = img.Width * img.Height * (img.Kind == '3' ? 3 : 1);
  // Plain PBM pixels may stand side by side with no space between them, so a run such as "0110" is
  // four samples. Reading it with >> into an integer would take it as one number, hence the
  // character loop that skips all but 0 and 1.
  if (img.Kind == '1') {
    char c;
    while (int64_t(img.Samples.size()) < count && in.get(c))
      if (c == '0' || c == '1') img.Samples.push_back(c - '0');
  } else {
    int64_t v;
    // Stops at exactly count samples, which leaves the stream at the next image when several plain
    // images follow one another. Input that ends early gives a shorter Samples, so callers compare
    // sizes or dimensions before they index.
    while (int64_t(img.Samples.size()) < count && in >> v)
      img.Samples.push_back(v);
  }
  return img;
}

// Decodes a single file by name and throws if the tool fails, which ends the calling test with the
// tool's own message instead of comparing against an empty image.
TNetpbmImage NetpbmDecode(const fs::path& File) {
  const TToolResult r = RunTool({"pnmtoplainpnm", File.string()});
  if (!r.Ok()) throw std::runtime_error("netpbm could not read " + File.string() + ": " + r.Describe());
  std::istringstream in(r.Out);
  return ReadPlain(in);
}

// netpbm's decodes of several files in one run: netpbm reads a stream of images, so the files go in
// one after the other and their plain forms come out in the same order.
std::map<fs::path, TNetpbmImage> NetpbmDecode(const std::vector<fs::path>& Files) {
  TToolOptions o;
  // The added newline keeps a plain raster that ends without one apart from the magic of the next
  // file.
  for (const fs::path& f : Files)
    o.Input += ReadFileText(f) + "\n";
  const TToolResult r = RunTool({"pnmtoplainpnm"}, o);
  if (!r.Ok()) throw std::runtime_error("netpbm could not read the samples: " + r.Describe());
  std::istringstream in(r.Out);
  std::map<fs::path, TNetpbmImage> images;
  // Only the order links an image in the output to its path, so this loop has to walk Files
  // exactly as the loop that built the input did.
  for (const fs::path& f : Files)
    images[f] = ReadPlain(in);
  return images;
}

// The outcome of one read: the abort flag as the reader left it, and the reason it gave, which is
// empty unless the reader filled it in.
struct TLoad {
  bool Aborted = false;
  std::string Error;
};

// Runs the reader over a byte string. B and P belong to the caller and may be used again for
// another load, so a native pixel format set on P before the call steers the read and stays set
// for the next one. The cast is there because the stream's constructor takes a non-const pointer.
TLoad LoadBytes(const std::string& Bytes, TIEBitmap& B, TIOParams& P, bool ParamsOnly = false) {
  TIEMemStream m(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  bool aborting = false;
  TProgressRec rec;
  // The record holds only a pointer to the flag, so the flag must live as long as the call. Its
  // final value is copied into the result after the read.
  rec.Aborting = &aborting;
  TLoad r;
  ReadPXMStream(&m, &B, &P, rec, ParamsOnly, &r.Error);
  r.Aborted = aborting;
  return r;
}

// Writes B to memory and returns the file's bytes. The bits and samples in P help choose the
// variant. The abort flag is handed back only if the caller passes Aborted.
std::string SaveBytes(TIEBitmap& B, TIOParams& P, bool* Aborted = nullptr) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WritePXMStream(&m, &B, &P, rec);
  if (Aborted) *Aborted = aborting;
  // The size is passed explicitly because the raster may hold zero bytes, which would end a C
  // string early.
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// Returns the red channel of each pixel, row by row from the top. For a grey image that is the
// grey value; for a colour image it checks red alone, so a P6 pixel of 0x10 0x20 0x30 shows up as
// 0x10.
std::string Grey(TIEBitmap& B) {
  std::string s;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      s.push_back(char(B.GetPixels(x, y).r));
  return s;
}

class PnmCodec : public TCodecTest {
protected:
  PnmCodec() : TCodecTest("pixmora-pnm") {}
};

// Collects the samples under the test data directory by extension. The comparison is
// case-sensitive, so an upper-case extension is found only if it is listed, as .PBM is.
std::vector<fs::path> SampleFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(PIXMORA_TESTDATA))) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".pbm" || ext == ".pgm" || ext == ".ppm" || ext == ".pnm" ||
                                ext == ".PBM" || ext == ".pam" || ext == ".pfm"))
      files.push_back(e.path());
  }
  // Directory iteration has no defined order; sorting makes runs repeatable and gives the same
  // sequence at each call.
  std::sort(files.begin(), files.end());
  return files;
}

// Every P1-P6 sample decodes to netpbm's samples scaled as the reader scales them (v / maxval,
// truncated); other members of the family (PAM, PFM) fail with a reason.
TEST_F(PnmCodec, SamplesReadAsNetpbmReadsThem) {
  // The choice goes by the magic bytes, not the extension. Files outside P1 to P6 get no entry in
  // refs, so refs.at below may be reached only after the same test on the bytes has passed.
  std::vector<fs::path> family;
  for (const fs::path& f : SampleFiles()) {
    const std::string bytes = ReadFileText(f);
    if (bytes.size() > 1 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') family.push_back(f);
  }
  const std::map<fs::path, TNetpbmImage> refs = NetpbmDecode(family);
  int compared = 0;
  for (const fs::path& f : SampleFiles()) {
    SCOPED_TRACE(f.string());
    const std::string bytes = ReadFileText(f);
    // Each file is read twice, once reduced to 8 bits and once with its native pixel format
    // allowed. The two differ only for raw files with a maximum above 255.
    for (bool native : {false, true}) {
      TIEBitmap b;
      TIOParams p;
      p.SetNativePixelFormat(native);
      const TLoad r = LoadBytes(bytes, b, p);
      const bool ours = bytes.size() > 1 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
      if (!ours) {
        EXPECT_TRUE(r.Aborted);
        EXPECT_FALSE(r.Error.empty());
        continue;
      }
      ASSERT_FALSE(r.Aborted) << r.Error;
      const TNetpbmImage& ref = refs.at(f);
      ASSERT_EQ(b.Width(), ref.Width);
      ASSERT_EQ(b.Height(), ref.Height);
      const int64_t n = ref.Width * ref.Height;
      // The loops below index Samples without further checks, so a size mismatch has to stop the
      // test here.
      ASSERT_EQ(int64_t(ref.Samples.size()), n * (ref.Kind == '3' ? 3 : 1));
      // Looks at the file's own magic, not at ref.Kind, which names the plain form netpbm
      // converted it to. Only raw P5 and P6 can give 16-bit pixels; a plain file with a large
      // maximum still reads as 8-bit.
      const bool wide = ref.MaxVal > 255 && (bytes[1] == '5' || bytes[1] == '6');
      for (int64_t i = 0; i < n; ++i) {
        const int32_t x = int32_t(i % ref.Width), y = int32_t(i / ref.Width);
        if (ref.Kind == '1') {
          // The senses are opposite: a PBM sample of 1 is black, while a true ie1g pixel is white.
          ASSERT_EQ(b.GetPixels_ie1g(x, y), ref.Samples[size_t(i)] == 0) << i;
        } else if (native && wide && ref.Kind == '2') {
          ASSERT_EQ(b.GetPixels_ie16g(x, y), ref.Samples[size_t(i)] * 65535 / ref.MaxVal) << i;
        } else if (native && wide) {
          const TRGB48 c = b.GetPixels_ie48RGB(x, y);
          // Red and blue are the first and third samples, so checking these two catches swapped
          // channels.
          ASSERT_EQ(c.r, ref.Samples[size_t(3 * i)] * 65535 / ref.MaxVal) << i;
          ASSERT_EQ(c.b, ref.Samples[size_t(3 * i + 2)] * 65535 / ref.MaxVal) << i;
        } else {
          const TRGB c = b.GetPixels(x, y);
          const size_t k = size_t(ref.Kind == '3' ? 3 * i : i);
          // The integer division truncates: with a maximum of 15, a sample of 7 gives 7 * 255 / 15
          // = 119. A grey file has one sample per pixel, so red and blue are both checked against
          // it.
          ASSERT_EQ(c.r, ref.Samples[k] * 255 / ref.MaxVal) << i;
          ASSERT_EQ(c.b, ref.Samples[ref.Kind == '3' ? k + 2 : k] * 255 / ref.MaxVal) << i;
        }
      }
      ++compared;
    }
  }
  // Each file counts twice, once per pixel format setting, so 20 stands for ten files. Without
  // this check an empty test data directory would pass.
  EXPECT_GE(compared, 20);
}

// ---- The header tokenizer and the scaling rules ----

TEST_F(PnmCodec, HeaderEdgeCases) {
  struct TCase {
    const char* What;
    std::string Bytes;
    int32_t Width, Height;
    std::string Grey; // the red channel of every pixel
    std::vector<std::string> Comments;
  };
  // Where values are scaled, the expected bytes follow from the header. In "P2,3,1,9,9,4,0" the
  // size is 3 by 1 and the maximum 9, so 9, 4 and 0 become 255, 113 (0x71) and 0. In the P5 case
  // with maximum 100, 0xC8 (200) is capped to 100 and gives 255, and 0x32 (50) gives 127. After
  // the tab that ends the maximum value, 0x20 is already a pixel, not more white space. Strings
  // with zero bytes carry an explicit length.
  const std::vector<TCase> cases = {
      {"comment after the magic", "P5 # a comment  \n4 2\n255\n" + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), 4,
       2, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), {"a comment"}},
      {"# right after a number is its separator", "P2\n2#3 255\n1 2 3 4 5 6", 2, 3, std::string("\x01\x02\x03\x04\x05\x06", 6), {}},
      {"punctuation separates", "P2,3,1,9,9,4,0", 3, 1, std::string("\xFF\x71\x00", 3), {}},
      {"comments between numbers", "P2\n# one\n3 # two\n1\n#three\n255\n7 8 9", 3, 1, "\x07\x08\x09", {"one", "two", "three"}},
      {"CR line ends", "P2\r3\r1\r255\r10\r20\r30\r", 3, 1, "\x0A\x14\x1E", {}},
      {"one byte after maxval, then data", "P5 2 1 255\t\x20\x41", 2, 1, "\x20\x41", {}},
      {"sample above maxval counts as maxval", "P2 2 1 9 20 9", 2, 1, "\xFF\xFF", {}},
      {"plain comment inside the raster", "P2 3 1 255 1 # skip 99\n 2 3", 3, 1, "\x01\x02\x03", {}},
      {"binary sample above maxval", "P5 2 1 100\n" + std::string("\xC8\x32", 2), 2, 1, "\xFF\x7F", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    TIOParams p;
    const TLoad r = LoadBytes(c.Bytes, b, p);
    ASSERT_FALSE(r.Aborted) << r.Error;
    EXPECT_EQ(b.Width(), c.Width);
    EXPECT_EQ(b.Height(), c.Height);
    EXPECT_EQ(Grey(b), c.Grey);
    // Only header comments are collected, without the # and the surrounding blanks. A comment
    // inside a plain raster is skipped and not kept, and a # that directly ends a number starts no
    // comment at all.
    std::vector<std::string> comments;
    for (int32_t i = 0; i < p.PXM_Comments()->Count(); ++i)
      comments.push_back(p.PXM_Comments()->Strings(i));
    EXPECT_EQ(comments, c.Comments);
  }
}

TEST_F(PnmCodec, VariantsGiveTheirPixelFormats) {
  // Bps and Spp describe the file, not the bitmap: a wide P5 read without the native format
  // reports 16 bits although its pixels are ie24RGB, and 8-bit grey reports one sample although it
  // also loads as ie24RGB.
  struct TCase {
    const char* What;
    std::string Bytes;
    bool Native;
    TIEPixelFormat Format;
    int32_t Bps, Spp;
  };
  // Wide samples are stored high byte first: 0x03 0xFF is 1023, and the colour pixel below is
  // 1000, 500, 0.
  const std::string wideGrey = "P5 1 1 1023\n" + std::string("\x03\xFF", 2);
  const std::string wideRgb = "P6 1 1 1000\n" + std::string("\x03\xE8\x01\xF4\x00\x00", 6);
  const std::vector<TCase> cases = {
      {"P1", "P1 2 1 0 1", false, ie1g, 1, 1},
      {"P2", "P2 1 1 255 7", false, ie24RGB, 8, 1},
      {"P3", "P3 1 1 255 1 2 3", false, ie24RGB, 8, 3},
      {"P4", "P4 8 1\n\x0F", false, ie1g, 1, 1},
      {"P5", "P5 1 1 255\n\x07", false, ie24RGB, 8, 1},
      {"P6 15", "P6 1 1 15\n\x0F\x00\x07", false, ie24RGB, 8, 3},
      {"P5 wide native", wideGrey, true, ie16g, 16, 1},
      {"P5 wide", wideGrey, false, ie24RGB, 16, 1},
      {"P6 wide native", wideRgb, true, ie48RGB, 16, 3},
      {"P6 wide", wideRgb, false, ie24RGB, 16, 3},
      {"P2 wide stays 8-bit", "P2 1 1 70000 70000", true, ie24RGB, 8, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    TIOParams p;
    p.SetNativePixelFormat(c.Native);
    ASSERT_FALSE(LoadBytes(c.Bytes, b, p).Aborted);
    EXPECT_EQ(b.PixelFormat(), c.Format);
    EXPECT_EQ(p.BitsPerSample(), c.Bps);
    EXPECT_EQ(p.SamplesPerPixel(), c.Spp);
    EXPECT_EQ(p.ImageCount(), 1);
    // The header has no field for a resolution, so the reader is expected to supply the default
    // from the global settings.
    EXPECT_EQ(p.DpiX(), GetGlobalSettings()->DefaultDpiX());
  }
  TIEBitmap b;
  TIOParams p;
  p.SetNativePixelFormat(true);
  ASSERT_FALSE(LoadBytes(wideGrey, b, p).Aborted);
  EXPECT_EQ(b.GetPixels_ie16g(0, 0), 65535); // 1023 of 1023
  ASSERT_FALSE(LoadBytes(wideRgb, b, p).Aborted);
  EXPECT_EQ(b.GetPixels_ie48RGB(0, 0).r, 65535);
  // 500 * 65535 / 1000 is 32767.5, truncated to 32767.
  EXPECT_EQ(b.GetPixels_ie48RGB(0, 0).g, 500 * 65535 / 1000);
  // p is shared by the loads in this part, so the native flag has to be switched off again for the
  // 8-bit checks.
  p.SetNativePixelFormat(false);
  ASSERT_FALSE(LoadBytes("P6 1 1 15\n" + std::string("\x0F\x00\x07", 3), b, p).Aborted);
  EXPECT_EQ(b.GetPixels(0, 0), (TRGB{119, 0, 255})); // 15 -> 255, 7 -> 119, as blue, green, red
  ASSERT_FALSE(LoadBytes("P2 2 1 9 9 4", b, p).Aborted);
  EXPECT_EQ(b.GetPixels(0, 0).r, 255);
  EXPECT_EQ(b.GetPixels(1, 0).r, 113);
  // Ten pixels take two bytes per row, highest bit first. 0xA0 is 1010 0000, so pixel 0 is black
  // and pixel 1 white; 0x40 is 0100 0000, so pixel 9, the second bit of the second byte, is black.
  ASSERT_FALSE(LoadBytes("P4 10 1\n" + std::string("\xA0\x40", 2), b, p).Aborted);
  EXPECT_FALSE(b.GetPixels_ie1g(0, 0)); // a set bit is black
  EXPECT_TRUE(b.GetPixels_ie1g(1, 0));
  EXPECT_FALSE(b.GetPixels_ie1g(9, 0));
}

// Files of the full range (255, and 65535 read natively) take the reader's unscaled path: their
// pixels equal the scaling rule's, min(v, maxval) * top / maxval truncated, as every other
// maximum value reads them; widths with and without row padding.
TEST_F(PnmCodec, FullRangeSamplesReadAsTheScaledOnes) {
  struct TCase {
    char Kind;
    int64_t MaxVal;
    bool Native;
    int32_t Width;
  };
  // The last two cases, 65534 and 254, sit just below the full range and so take the scaled path,
  // while the 65535 cases without the native format are scaled down to 8 bits. All of them are
  // held to the same formula.
  const std::vector<TCase> cases = {
      {'5', 255, false, 5},   {'6', 255, false, 5},   {'5', 255, false, 8},    {'6', 255, true, 7},
      {'5', 65535, true, 5},  {'6', 65535, true, 3},  {'5', 65535, false, 5},  {'6', 65535, false, 4},
      {'5', 65534, true, 5},  {'6', 254, false, 5},
  };
  constexpr int32_t kHeight = 3;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("P") + c.Kind + " " + std::to_string(c.MaxVal) + (c.Native ? " native" : "") +
                 " width " + std::to_string(c.Width));
    const int32_t spp = c.Kind == '6' ? 3 : 1;
    const bool wide = c.MaxVal > 255;
    std::vector<uint32_t> samples(size_t(c.Width) * kHeight * spp);
    uint32_t seed = 7;
    std::string bytes = std::string("P") + c.Kind + " " + std::to_string(c.Width) + " " + std::to_string(kHeight) +
                        " " + std::to_string(c.MaxVal) + "\n";
    for (uint32_t& v : samples) {
      // A fixed-seed generator whose unsigned arithmetic wraps, so each run sees the same samples.
      // The shift drops the low bits, which vary least in such generators, and the remainder keeps
      // v within 0 to MaxVal.
      seed = seed * 1664525u + 1013904223u;
      v = (seed >> 8) % uint32_t(c.MaxVal + 1);
      // A sample takes two bytes as soon as the maximum exceeds 255, and the high byte goes first.
      if (wide) bytes.push_back(char(v >> 8));
      bytes.push_back(char(v & 0xFF));
    }
    TIEBitmap b;
    TIOParams p;
    p.SetNativePixelFormat(c.Native);
    ASSERT_FALSE(LoadBytes(bytes, b, p).Aborted);
    // Asking for the native format matters only for wide files; an 8-bit file read with the flag
    // set is still compared in the range up to 255.
    const bool native = c.Native && wide;
    const uint32_t top = native ? 65535 : 255;
    auto scaled = [&](size_t i) { return uint32_t(uint64_t(samples[i]) * top / uint64_t(c.MaxVal)); };
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < c.Width; ++x) {
        const size_t i = (size_t(y) * c.Width + x) * spp;
        // spp / 3 is 1 for colour and 0 for grey. So colour reads samples i, i + 1 and i + 2,
        // while grey uses sample i for all three channels.
        const uint32_t r = scaled(i), g = scaled(i + spp / 3), bl = scaled(i + 2 * (spp / 3));
        if (native && spp == 1) {
          ASSERT_EQ(b.GetPixels_ie16g(x, y), r) << x << "," << y;
        } else if (native) {
          const TRGB48 px = b.GetPixels_ie48RGB(x, y);
          ASSERT_EQ((std::vector<uint32_t>{px.r, px.g, px.b}), (std::vector<uint32_t>{r, g, bl})) << x << "," << y;
        } else {
          const TRGB px = b.GetPixels(x, y);
          ASSERT_EQ((std::vector<uint32_t>{px.r, px.g, px.b}), (std::vector<uint32_t>{r, g, bl})) << x << "," << y;
        }
      }
  }
}

// The input ends right after the header, so the read can succeed only from the header. The size
// and comments reach the parameters, while the bitmap keeps its earlier 2 by 2 ie8g image.
TEST_F(PnmCodec, ParamsOnlyLeavesTheBitmap) {
  TIEBitmap b;
  b.Allocate(2, 2, ie8g);
  TIOParams p;
  ASSERT_FALSE(LoadBytes("P6\n# c\n7 5 255\n", b, p, true).Aborted);
  EXPECT_EQ(p.Width(), 7);
  EXPECT_EQ(p.Height(), 5);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  EXPECT_EQ(p.PXM_Comments()->Count(), 1);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.PixelFormat(), ie8g);
}

// ---- Damaged and hostile input ----

TEST_F(PnmCodec, MissingRasterDataReadsAsZero) {
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Grey;
  };
  // Grey() returns red only: the short P6 row has its second pixel cut after red, so 0x40 remains
  // and the lost green and blue do not show. In the P4 case a row of 9 pixels takes two bytes; the
  // one byte present blackens pixels 0 to 7, and pixel 8 and the whole second row come out white.
  const std::vector<TCase> cases = {
      {"P5 short", "P5 3 2 255\n\x10\x20\x30\x40", std::string("\x10\x20\x30\x40\x00\x00", 6)},
      {"P6 short", "P6 2 1 255\n\x10\x20\x30\x40", std::string("\x10\x40", 2)},
      {"P2 short", "P2 3 1 255 5", std::string("\x05\x00\x00", 3)},
      {"P1 short: missing pixels are 0 (white)", "P1 3 1 1", std::string("\x00\xFF\xFF", 3)},
      {"P4 short: missing bits are 0 (white)", "P4 9 2\n\xFF", std::string("\x00\x00\x00\x00\x00\x00\x00\x00\xFF"
                                                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 18)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    b.Allocate(3, 2, ie24RGB);
    b.Fill(double(0x777777)); // an old image of the same size must not show through
    TIOParams p;
    const TLoad r = LoadBytes(c.Bytes, b, p);
    ASSERT_FALSE(r.Aborted) << r.Error;
    EXPECT_EQ(Grey(b), c.Grey);
  }
}

TEST_F(PnmCodec, BadHeadersFailWithAReason) {
  struct TCase {
    const char* What;
    std::string Bytes;
  };
  // The overflow cases exceed 32 bits. A height of 4294967297 is 2^32 + 1 and would wrap to a
  // plausible 1, so it must be refused rather than truncated. A raster a few bytes short is padded
  // with zeros, but 30000 by 30000 colour pixels would need 2.7 GB against almost no data and is
  // an error.
  const std::vector<TCase> cases = {
      {"no width", "P5\n"},
      {"zero width", "P5 0 3 255\n"},
      {"unknown magic", "P7 2 2 255\n\x00\x00\x00\x00"},
      {"not a magic", "Q5 2 2 255\n\x00\x00\x00\x00"},
      {"maxval 0 in P2", "P2 1 1 0 0"},
      {"maxval 0 in P3", "P3 1 1 0 0 0 0"},
      {"maxval 0 in P5", "P5 1 1 0\n\x00"},
      {"maxval 0 in P6", "P6 1 1 0\n\x00\x00\x00"},
      {"maxval missing", "P5 1 1"},
      {"maxval above 65535", "P6 1 1 65536\n\x00\x00\x00\x00\x00\x00"},
      {"width overflows", "P5 99999999999 1 255\n\x00"},
      {"height overflows", "P4 1 4294967297\n\x00"},
      {"maxval overflows", "P2 1 1 99999999999 5"},
      {"sample overflows", "P2 1 1 255 99999999999"},
      {"far more pixels than bytes", "P6 30000 30000 255\n\x01\x02\x03"},
      {"beyond the pixel limit", "P4 100000 100000\n"},
      {"empty", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    TIOParams p;
    const TLoad r = LoadBytes(c.Bytes, b, p);
    EXPECT_TRUE(r.Aborted);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(r.Error.rfind("PXM: ", 0), 0u) << r.Error;
    // A refused header must not leave a large bitmap behind. One pixel is allowed because some
    // cases have a valid 1 by 1 size and fail later, such as the sample that overflows.
    EXPECT_LE(int64_t(b.Width()) * b.Height(), 1);
  }
}

// Two images lie back to back in one stream. The first has a header of 11 bytes and 2 bytes of
// raster, so the reader must stop at 13; reading ahead without stepping back would make the second
// read miss its magic.
TEST_F(PnmCodec, StreamIsLeftAfterTheImage) {
  const std::string bytes = "P5 2 1 255\n\x01\x02" "P5 1 1 255\n\x09";
  TIEMemStream m(const_cast<char*>(bytes.data()), int64_t(bytes.size()));
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadPXMStream(&m, &b, &p, rec, false);
  EXPECT_EQ(m.Position(), 13);
  ReadPXMStream(&m, &b, &p, rec, false);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(b.GetPixels(0, 0).r, 9);
}

TEST_F(PnmCodec, AbortThroughProgressStopsReading) {
  std::string plain = "P2 2 40 255";
  for (int i = 0; i < 80; ++i)
    plain += " 7";
  // The three inputs stand for the raw raster, plain numbers and plain bits. Each image is 40 rows
  // high, so the expected row count is the same.
  for (const std::string& bytes : {"P5 4 40 255\n" + std::string(160, '\x10'), plain, "P1 2 40 " + std::string(80, '1')}) {
    SCOPED_TRACE(bytes.substr(0, 2));
    TIEMemStream m(const_cast<char*>(bytes.data()), int64_t(bytes.size()));
    TIEBitmap b;
    TIOParams p;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    // The callback sets the very flag that rec.Aborting points to. It does so from 50 percent on,
    // which is row 20 of 40, and the progress value must then stay at 20.
    rec.OnProgress = [&](TObject*, int32_t per) {
      if (per >= 50) aborting = true;
    };
    ReadPXMStream(&m, &b, &p, rec, false);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(rec.val, 20);
  }
}

TEST_F(PnmCodec, TryPXMStream) {
  struct TCase {
    std::string Bytes;
    bool CheckMagic, Expected;
  };
  // With CheckMagic the magic must be the very first bytes; without it a leading comment may come
  // before. Either way the magic alone is not enough: a bare "P1" and a zero width are refused.
  const std::vector<TCase> cases = {{"P1", true, false},
                                    {"P1 1 1", true, true},
                                    {"P6\n# x\n640 480 255\n", true, true},
                                    {"P5 0 1 255", true, false},
                                    {"P7 1 1", false, false},
                                    {"# lead\nP2 3 3 255", false, true},
                                    {"# lead\nP2 3 3 255", true, false},
                                    {"xyz", true, false},
                                    {"", true, false}};
  for (const TCase& c : cases) {
    std::string s = "--" + c.Bytes;
    TIEMemStream m(s.data(), int64_t(s.size()));
    // Starting at offset 2 shows that the test reads from the current position, and that it
    // returns there rather than to the start of the stream.
    m.SetPosition(2);
    EXPECT_EQ(TryPXMStream(&m, c.CheckMagic), c.Expected) << c.Bytes;
    EXPECT_EQ(m.Position(), 2);
  }
}

// ---- Writer ----

TEST_F(PnmCodec, WriterHeaders) {
  TIEBitmap b;
  b.Allocate(640, 480, ie24RGB);
  TIOParams p;
  std::string bytes = SaveBytes(b, p);
  // Untouched parameters write 8-bit colour. The header is 15 bytes, followed by three bytes per
  // pixel with no row padding.
  EXPECT_EQ(bytes.substr(0, 15), "P6 640 480 255\n");
  EXPECT_EQ(bytes.size(), 15u + 640 * 480 * 3);
  p.PXM_Comments()->Add("first");
  p.PXM_Comments()->Add("second");
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(1);
  b.Allocate(3, 2, ie24RGB);
  bytes = SaveBytes(b, p);
  // Comments go between the magic and the size, with an empty line between them. The raster that
  // follows is 3 * 2 = 6 bytes, and reading the file back must give two comments, none for the
  // empty line.
  const std::string header = "P5 \n# first\n\n# second\n3 2 255\n";
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(bytes.size(), header.size() + 6);
  TIEBitmap back;
  TIOParams bp;
  ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
  ASSERT_EQ(bp.PXM_Comments()->Count(), 2);
  EXPECT_EQ(bp.PXM_Comments()->Strings(1), "second");
}

TEST_F(PnmCodec, WriterVariantsReadBackInNetpbm) {
  struct TCase {
    const char* What;
    TIEPixelFormat Format;
    int32_t Bps, Spp;
    std::string Magic;
    int64_t MaxVal;
  };
  // The bitmap's pixel format can outweigh the requested bits and samples: ie1g gives P4 even when
  // 8 bits and 3 samples are asked for, and ie48RGB gives a maximum of 65535 even when 8 bits are.
  const std::vector<TCase> cases = {
      {"P4 from ie1g", ie1g, 8, 3, "P4", 1},
      {"P4 from a colour image", ie24RGB, 1, 1, "P4", 1},
      {"P5 from ie24RGB", ie24RGB, 8, 1, "P5", 255},
      {"P5 from ie8g", ie8g, 8, 1, "P5", 255},
      {"P5 wide from ie16g", ie16g, 16, 1, "P5", 65535},
      {"P6 wide from ie24RGB", ie24RGB, 16, 3, "P6", 65535},
      {"P6 from ie48RGB", ie48RGB, 8, 3, "P6", 65535},
      {"P6 from ie24RGB", ie24RGB, 8, 3, "P6", 255},
      {"P6 from ie8g", ie8g, 8, 3, "P6", 255},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap b;
    b.Allocate(13, 5, ie24RGB);
    // The largest values are 12 * 19 = 228, 4 * 50 = 200 and 12 * 4 * 3 = 144, so no channel
    // overflows a byte and the channels differ from one another.
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 13; ++x)
        b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 19), uint8_t(y * 50), uint8_t(x * y * 3)});
    // A checkerboard of pure black and white, so that turning it into ie1g does not depend on how
    // intermediate colours are split.
    if (c.Format == ie1g) {
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 13; ++x)
          b.SetPixels_ie24RGB(x, y, (x + y) % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    }
    if (c.Format != ie24RGB) b.SetPixelFormat(c.Format);
    // Set after the conversion, because the bitmap must already hold 16-bit samples. 1234 and
    // 40000 are not multiples of 257, so a trip through 8 bits would alter them.
    if (c.Format == ie48RGB) b.SetPixels_ie48RGB(0, 0, TRGB48{1234, 40000, 65535});
    if (c.Format == ie16g) b.SetPixels_ie16g(0, 0, 40001); // not a multiple of 257
    TIOParams p;
    p.SetBitsPerSample(c.Bps);
    p.SetSamplesPerPixel(c.Spp);
    const std::string bytes = SaveBytes(b, p);
    EXPECT_EQ(bytes.substr(0, 2), c.Magic);
    const TNetpbmImage ref = NetpbmDecode(Write("w.pnm", bytes));
    ASSERT_EQ(ref.Width, 13);
    ASSERT_EQ(ref.Height, 5);
    EXPECT_EQ(ref.MaxVal, c.MaxVal);
    // What netpbm sees is what the bitmap holds, in the variant's range.
    TIEBitmap conv(&b), bilevel(&b);
    // The conversions work on copies, so b keeps the format that was written and its 16-bit
    // samples can be compared directly.
    conv.SetPixelFormat(ie24RGB);
    bilevel.SetPixelFormat(ie1g);
    const TIEGlobalSettings* s = GetGlobalSettings();
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const size_t i = size_t(y) * 13 + x;
        const TRGB v = conv.GetPixels(x, y);
        if (c.Magic == "P4") {
          ASSERT_EQ(ref.Samples[i], bilevel.GetPixels_ie1g(x, y) ? 0 : 1);
        } else if (c.Format == ie16g) {
          ASSERT_EQ(ref.Samples[i], b.GetPixels_ie16g(x, y));
        } else if (c.Magic == "P5") {
          // An ie8g bitmap already holds its grey values. Colour is weighted with the coefficients
          // of the global settings, which are percentages, hence the integer division by 100.
          const int64_t grey = c.Format == ie8g ? b.GetPixels_ie8(x, y)
                                                : (v.r * s->RedToGrayCoef() + v.g * s->GreenToGrayCoef() +
                                                   v.b * s->BlueToGrayCoef()) / 100;
          ASSERT_EQ(ref.Samples[i], grey);
        } else if (c.Format == ie48RGB) {
          const TRGB48 w = b.GetPixels_ie48RGB(x, y);
          ASSERT_EQ(ref.Samples[3 * i], w.r);
          ASSERT_EQ(ref.Samples[3 * i + 1], w.g);
          ASSERT_EQ(ref.Samples[3 * i + 2], w.b);
        } else {
          // Widening 8 bits to 16 multiplies by 257, because 255 * 257 = 65535.
          const int64_t k = c.MaxVal == 65535 ? 257 : 1;
          ASSERT_EQ(ref.Samples[3 * i], v.r * k);
          ASSERT_EQ(ref.Samples[3 * i + 1], v.g * k);
          ASSERT_EQ(ref.Samples[3 * i + 2], v.b * k);
        }
      }
    // And our reader takes it back.
    TIEBitmap back;
    TIOParams bp;
    ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
    if (c.Format == ie16g) {
      // The first load reduced the grey to 8 bits. The file is read again with the native flag
      // set, as only that way can 40001 come back exactly.
      bp.SetNativePixelFormat(true);
      ASSERT_FALSE(LoadBytes(bytes, back, bp).Aborted);
      ASSERT_EQ(back.PixelFormat(), ie16g);
      EXPECT_EQ(back.GetPixels_ie16g(0, 0), 40001);
    }
  }
}

TEST_F(PnmCodec, BilevelRoundTripKeepsTheBytes) {
  // A row of 12 pixels fills one byte and half of the next. The low four bits of each second byte
  // (0x30, 0x00, 0x50) are padding and are zero here, so the writer can reproduce the bytes
  // exactly.
  const std::string file = "P4 12 3\n" + std::string("\xF0\x30\x0F\x00\xAA\x50", 6);
  TIEBitmap b;
  TIOParams p;
  ASSERT_FALSE(LoadBytes(file, b, p).Aborted);
  ASSERT_EQ(b.PixelFormat(), ie1g);
  const std::string bytes = SaveBytes(b, p);
  EXPECT_EQ(bytes, "P4 12 3\n" + std::string("\xF0\x30\x0F\x00\xAA\x50", 6));
}

TEST_F(PnmCodec, GreyFromColourUsesTheGreyConversion) {
  TIEBitmap b;
  b.Allocate(2, 1, ie24RGB);
  // TRGB lists blue, green, red, so this pixel is pure red and its grey value depends on the red
  // coefficient alone.
  b.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 255});
  b.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
  TIOParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(1);
  const std::string bytes = SaveBytes(b, p);
  ASSERT_EQ(bytes.substr(0, 2), "P5");
  const TIEGlobalSettings* s = GetGlobalSettings();
  // The raster ends the file, so the last two bytes are the two pixels, whatever the length of the
  // header.
  EXPECT_EQ(uint8_t(bytes[bytes.size() - 2]), 255 * s->RedToGrayCoef() / 100);
  EXPECT_EQ(uint8_t(bytes.back()), 255);
}

TEST_F(PnmCodec, WriteWithoutAMatchingRuleFails) {
  // 16-bit grey has its rule (P5 to 65535); 32-bit float grey has none.
  TIEBitmap b;
  b.Allocate(2, 2, ie32f);
  TIOParams p;
  p.SetBitsPerSample(32);
  p.SetSamplesPerPixel(1);
  TMemoryStream m;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  // The failure is reported twice, by the exception and by the flag. The stream must stay empty,
  // so the rule has to be settled before any header byte goes out.
  EXPECT_THROW(WritePXMStream(&m, &b, &p, rec), EIEException);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(m.Size(), 0);
}

// A stream that takes only a few bytes.
class TShortStream : public TMemoryStream {
public:
  // Accepts bytes until the stream holds 10 in total, then returns 0, as a full disk would. The
  // default header for an 8 by 8 image, "P6 8 8 255\n", is already 11 bytes, so the shortfall
  // begins before the raster.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, 10 - Size()));
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }
};

TEST_F(PnmCodec, ShortWriteSetsTheAbortFlag) {
  TIEBitmap b;
  b.Allocate(8, 8, ie24RGB);
  TIOParams p;
  TShortStream m;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WritePXMStream(&m, &b, &p, rec);
  EXPECT_TRUE(aborting);
  // Unlike a missing rule, a short write throws nothing: the flag is set and the progress value
  // still reaches all 8 rows.
  EXPECT_EQ(rec.val, 8); // writing goes on
}

// ---- Through the I/O component and the registry ----

TEST_F(PnmCodec, LoadAndSaveThroughTheComponent) {
  const fs::path src = fs::path(PIXMORA_TESTDATA) / "pnm" / "pillow" / "hopper_8bit.pgm";
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFile(src.string(), false));
  EXPECT_EQ(io.Params()->FileType(), iofPXM);
  EXPECT_EQ(io.Params()->SamplesPerPixel(), 1);
  const std::string original = Grey(*io.IEBitmap());
  const fs::path out = fDir / "copy.pgm";
  // The parameters filled in by the load still say one sample per pixel, which is why the copy
  // comes out as P5 with the same grey values.
  io.SaveToFile(out.string());
  ASSERT_FALSE(io.Aborting());
  const std::string bytes = ReadFileText(out);
  EXPECT_EQ(bytes.substr(0, 2), "P5");
  TVevozAdIO again;
  ASSERT_TRUE(again.LoadFromFile(out.string(), false));
  EXPECT_EQ(Grey(*again.IEBitmap()), original);
  // A grey bitmap saved with three samples goes through a 24-bit copy.
  TVevozAdIO grey;
  grey.IEBitmap()->Allocate(3, 3, ie8g);
  grey.Params()->SetSamplesPerPixel(3);
  grey.SaveToFile((fDir / "g.ppm").string());
  EXPECT_FALSE(grey.Aborting());
  EXPECT_EQ(ReadFileText(fDir / "g.ppm").substr(0, 2), "P6");
  // The conversion to three samples must not touch the component's own bitmap, which keeps its
  // ie8g format after the save.
  EXPECT_EQ(grey.IEBitmap()->PixelFormat(), ie8g);
}

TEST_F(PnmCodec, RegistryRowAndDetection) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(iofPXM);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(IEHasPlaceholderReader(info));
  EXPECT_FALSE(IEHasPlaceholderWriter(info));
  std::string bytes = ReadFileText(fs::path(PIXMORA_TESTDATA) / "pnm" / "twelvemonkeys" / "gogol.ppm");
  TIEMemStream m(bytes.data(), int64_t(bytes.size()));
  // Both probes run on the same stream one after the other, so each must put the position back;
  // the check for 0 below covers the two together.
  EXPECT_TRUE(info->TryFunction(&m, iofPXM));
  EXPECT_EQ(FindFileFormatFromContent(&m), iofPXM);
  EXPECT_EQ(m.Position(), 0);
  // The name claims JPEG while the bytes are a PPM. The load must follow the content, so the file
  // type has to come out as iofPXM despite the extension.
  const fs::path named = Write("image.jpg", bytes);
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromFile(named.string(), true));
  EXPECT_EQ(io.Params()->FileType(), iofPXM);
}

} // namespace
