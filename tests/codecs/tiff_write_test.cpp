// The TIFF writer: every pixel format in each compression that applies passes libtiff's checks
// and decodes to the source in tiff2rgba and in our reader; the form of the page (tags, strips,
// palettes, predictor, alpha), insert mode, tags-only structures and the EXIF group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/exif.h"
#include "codecs/tiff.h"
#include "io/tiff_ifd.h"
#include "codecs/tiff_write.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_test_support.h"

namespace {

using namespace pixtest;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// A small picture whose 8-bit rendering is exact in every format (16-bit samples are v x 257).
std::unique_ptr<TIEBitmap> MakePicture(TIEPixelFormat Format, bool Alpha, int32_t W = 37, int32_t H = 23) {
  // At the default 37 pixels a bi-level row takes five bytes with only five bits of the last one
  // in use, so callers that keep the default size also test the padding at the end of a row.
  auto b = std::make_unique<TIEBitmap>(W, H, Format);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // The casts wrap at 256. At the default size nothing wraps in r and g (36 * 7 = 252, 22 * 11
      // = 242), so each pixel has its own r and g pair; wider or taller pictures repeat the ramps.
      const uint8_t r = uint8_t(x * 7), g = uint8_t(y * 11), bl = uint8_t((x * y) & 0xFF);
      switch (Format) {
      case ie1g:
        // A checkerboard of cells three pixels wide and two rows high: cell edges fall inside
        // bytes, and rows come in equal pairs, which gives the two-dimensional fax codings both
        // repeated and changed rows.
        b->SetPixels_ie1g(x, y, ((x / 3 + y / 2) & 1) != 0);
        break;
      case ie8g:
        b->SetPixels_ie8(x, y, uint8_t(r ^ g));
        break;
      case ie16g:
        // Multiplying by 257 puts the same byte in both halves, for example 0x12 becomes 0x1212,
        // so taking the high byte gives back the exact 8-bit value.
        b->SetPixels_ie16g(x, y, uint16_t((r ^ g) * 257));
        break;
      case ie32f:
        b->SetPixels_ie32f(x, y, float((r ^ g) / 255.0));
        break;
      case ie48RGB: {
        // Three 16-bit samples a pixel, red first, written straight into the row; the 8-bit
        // default case below passes blue first instead, as TRGB's initializer takes it.
        auto* p = static_cast<uint16_t*>(b->GetScanLine(y)) + 3 * x;
        p[0] = uint16_t(r * 257);
        p[1] = uint16_t(g * 257);
        p[2] = uint16_t(bl * 257);
        break;
      }
      case ieCMYK: {
        // Four bytes a pixel. The fourth sample follows x, so the columns differ in it as well as
        // in the first.
        auto* p = static_cast<uint8_t*>(b->GetScanLine(y)) + 4 * x;
        p[0] = r;
        p[1] = g;
        p[2] = bl;
        p[3] = uint8_t(x);
        break;
      }
      default:
        b->SetPixels(x, y, TRGB{bl, g, r});
      }
    }
  if (Alpha)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        b->AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x < W / 2 ? 255 : (x * 13 + y) & 0xFF));
  // The mask was filled pixel by pixel with values below 255, so its full mark is cleared to agree
  // with them.
  if (Alpha) b->AlphaChannel()->SetFull(false);
  return b;
}

// Puts a bitmap into the layout DecodeTiffRgba returns, four bytes a pixel from the top row down,
// so that CompareRgba can set a source beside its decode. A bitmap without an alpha channel counts
// as opaque (255), as it does there.
TRgbaImage Rgba(TIEBitmap* B) {
  TRgbaImage r;
  r.Ok = true;
  r.Width = B->Width();
  r.Height = B->Height();
  r.Px.resize(size_t(r.Width) * r.Height * 4);
  TIEBitmap* a = B->AlphaChannelOpt();
  for (int32_t y = 0; y < r.Height; ++y)
    for (int32_t x = 0; x < r.Width; ++x) {
      const TRGB c = B->GetPixels(x, y);
      uint8_t* d = r.Px.data() + (size_t(y) * r.Width + x) * 4;
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
      d[3] = a ? a->GetPixels_ie8(x, y) : 255;
    }
  return r;
}

// Writes B as the sole page of a new memory stream and returns a copy of the bytes, since the
// stream ends with the call. A caller that leaves Aborted out is not told of a failed write and
// has to notice it from the bytes.
TBytes WriteTiff(TIEBitmap* B, TIOParams& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteTIFFStream(&s, false, B, &P, progress);
  if (Aborted) *Aborted = aborting;
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  return TBytes(d, d + s.Size());
}

// The first directory of a little-endian structure.
struct TDir {
  // R goes on reading values from S after the constructor, so the two live together in one object;
  // S is declared first and is therefore destroyed last.
  TMemoryStream S;
  TIETIFFIFDReader R;
  // Filled by OpenTIFFIFD with the number of pages in the structure, whichever page is opened; the
  // insert test expects 3 here.
  int32_t Pages = 0;
  explicit TDir(const TBytes& B, int32_t Page = 0) {
    S.WriteBuffer(B.data(), int64_t(B.size()));
    OpenTIFFIFD(&S, Pages, Page, &R);
  }
  // The default of -1 keeps a missing tag apart from one that holds 0: a check such as Int(Tag) ==
  // 0 also proves that the tag is there.
  int64_t Int(uint16_t Tag, int64_t Idx = 0) { return R.ReadInteger(Tag, Idx, -1); }
  bool Has(uint16_t Tag) const { return R.FindTAG(Tag) >= 0; }
};

// GoogleTest builds a new fixture for every test, so each one gets its own fDir and file names may
// repeat from test to test. Save puts bytes there because the command-line tools need a path
// rather than a memory stream.
class TIFFWrite : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // directory.
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
  }
  std::string Save(const TBytes& B, const std::string& Name) {
    const std::string p = (fs::path(fDir.Path()) / Name).string();
    WriteFileBytes(p, B.data(), B.size());
    return p;
  }
  TTempDir fDir{"pixmora-tiff-write"};
};

// One page to write and how strictly to judge it. Bits and Samples are what the parameters ask
// for, and the writer may settle on another form. Name also becomes the file name, so it has to be
// unique in the table.
struct TFormatCase {
  const char* Name;
  TIEPixelFormat Format;
  bool Alpha;
  TIOTIFFCompression Compression;
  int32_t Bits, Samples;
  bool Lossless;   // decodes equal to the source
  bool LibtiffRgb; // tiff2rgba renders it like us (not float, not CMYK)
};

// The palette row is not lossless because MakePicture gives 37 * 23 = 851 distinct colours, more
// than 8 bits can index. The rgb48-alpha row is not because the page drops the alpha that the
// source has. The fallback rows ask for a fax coding on pages that are not bi-level and must still
// come out readable.
const TFormatCase kFormats[] = {
    {"rgb-none", ie24RGB, false, ioTIFF_UNCOMPRESSED, 8, 3, true, true},
    {"rgb-lzw", ie24RGB, false, ioTIFF_LZW, 8, 3, true, true},
    {"rgb-packbits", ie24RGB, false, ioTIFF_PACKBITS, 8, 3, true, true},
    {"rgb-deflate", ie24RGB, false, ioTIFF_ZIP, 8, 3, true, true},
    {"rgba-none", ie24RGB, true, ioTIFF_UNCOMPRESSED, 8, 3, true, true},
    {"rgba-lzw", ie24RGB, true, ioTIFF_LZW, 8, 3, true, true},
    {"rgba-packbits", ie24RGB, true, ioTIFF_PACKBITS, 8, 3, true, true},
    {"rgb-jpeg", ie24RGB, false, ioTIFF_JPEG, 8, 3, false, true},
    {"rgb-oldjpeg", ie24RGB, false, ioTIFF_OLDJPEG, 8, 3, false, false},
    {"palette-8-lzw", ie24RGB, false, ioTIFF_LZW, 8, 1, false, true},
    {"bilevel-none", ie1g, false, ioTIFF_UNCOMPRESSED, 1, 1, true, true},
    {"bilevel-ccitt1d", ie1g, false, ioTIFF_CCITT1D, 1, 1, true, true},
    {"bilevel-g3-1d", ie1g, false, ioTIFF_G3FAX1D, 1, 1, true, true},
    {"bilevel-g3-2d", ie1g, false, ioTIFF_G3FAX2D, 1, 1, true, true},
    {"bilevel-g4", ie1g, false, ioTIFF_G4FAX, 1, 1, true, true},
    {"bilevel-lzw", ie1g, false, ioTIFF_LZW, 1, 1, true, true},
    {"grey8-none", ie8g, false, ioTIFF_UNCOMPRESSED, 8, 1, true, true},
    {"grey8-packbits", ie8g, false, ioTIFF_PACKBITS, 8, 1, true, true},
    {"grey8-jpeg", ie8g, false, ioTIFF_JPEG, 8, 1, false, true},
    {"grey8-g4-fallback", ie8g, false, ioTIFF_G4FAX, 8, 1, true, true},
    {"grey16-deflate", ie16g, false, ioTIFF_ZIP, 16, 1, true, true},
    {"grey16-bits8", ie16g, false, ioTIFF_LZW, 8, 1, true, true},
    {"float-none", ie32f, false, ioTIFF_UNCOMPRESSED, 32, 1, false, false},
    {"rgb48-lzw", ie48RGB, false, ioTIFF_LZW, 16, 3, true, true},
    {"rgb48-alpha", ie48RGB, true, ioTIFF_UNCOMPRESSED, 16, 3, false, true},
    {"cmyk-none", ieCMYK, false, ioTIFF_UNCOMPRESSED, 8, 4, false, false},
    {"cmyk-alpha-packbits", ieCMYK, true, ioTIFF_PACKBITS, 8, 4, false, false},
    {"cmyk-g3-fallback", ieCMYK, false, ioTIFF_G3FAX1D, 8, 4, false, false},
};

TEST_F(TIFFWrite, EveryFormatPassesLibtiffAndDecodesToTheSource) {
  ASSERT_TRUE(ToolAvailable("tiffinfo", "libtiff-tools"));
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Name);
    // Old-style JPEG decoders want whole 16-row groups.
    auto b = c.Compression == ioTIFF_OLDJPEG ? MakePicture(c.Format, c.Alpha, 32, 16) : MakePicture(c.Format, c.Alpha);
    // The parameters are made anew for each case, so nothing a write leaves in them reaches the
    // next one.
    TIOParams p;
    p.SetTIFF_Compression(c.Compression);
    p.SetBitsPerSample(c.Bits);
    p.SetSamplesPerPixel(c.Samples);
    // CMYK is tested first, since its four samples would otherwise fall through to RGB. The
    // palette row asks for black-is-zero here too, although its picture is coloured.
    p.SetTIFF_PhotometInterpret(c.Format == ieCMYK ? ioTIFF_CMYK : c.Samples == 1 ? ioTIFF_BLACKISZERO : ioTIFF_RGB);
    bool aborted = true;
    const TBytes bytes = WriteTiff(b.get(), p, &aborted);
    ASSERT_FALSE(aborted);
    const std::string file = Save(bytes, std::string(c.Name) + ".tif");
    // With -D tiffinfo also decodes the image data, so damaged strips show up as well as bad tags.
    const TToolResult info = RunTool({"tiffinfo", "-D", file});
    EXPECT_TRUE(Succeeded(info));
    // Searching for "rror" finds both "Error" and "error". A complaint on the error stream fails
    // the case even when the tool ends with success.
    EXPECT_EQ(info.Err.find("rror"), std::string::npos) << info.Err;

    const TRgbaImage source = Rgba(b.get());
    bool ourAbort = true;
    const TRgbaImage ours = DecodeTiffRgba(bytes, &ourAbort);
    ASSERT_FALSE(ourAbort);
    // Lossless pages must equal the source in every pixel. For the others just the size is checked
    // here, and the pixels are left to the comparison with tiff2rgba where that applies.
    if (c.Lossless) {
      EXPECT_TRUE(CompareRgba(ours, source).Equal()) << Describe(CompareRgba(ours, source));
    } else {
      EXPECT_TRUE(ours.Ok && ours.Width == b->Width() && ours.Height == b->Height());
    }
    if (!c.LibtiffRgb) continue;
    const std::string ref = file + ".rgba.tif";
    ASSERT_TRUE(Succeeded(RunTool({"tiff2rgba", "-c", "none", file, ref})));
    const TRgbaImage lib = ReadRgbaReference(ref);
    const TRgbaDiff d = CompareRgba(ours, lib);
    // LZW itself loses nothing, so for the palette page both readers must agree exactly even
    // though it differs from the source. The JPEG pages may differ by 1 in a colour, as two
    // decoders can round differently; alpha has no such tolerance.
    if (c.Lossless || c.Compression == ioTIFF_LZW)
      EXPECT_TRUE(d.Equal()) << Describe(d);
    else
      EXPECT_TRUE(d.SameSize && d.MaxColourDiff <= 1 && d.AlphaDiffs == 0) << Describe(d);
  }
}

TEST_F(TIFFWrite, DefaultPageIsRgbInStripsWithTheDirectoryAtTheEnd) {
  auto b = MakePicture(ie24RGB, false, 4, 2);
  TIOParams p;
  const TBytes bytes = WriteTiff(b.get(), p);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(bytes[1], 'I');
  EXPECT_EQ(bytes[2], 42);
  // Bytes 4 to 7 of the header hold the offset of the first directory, low byte first, as the "II"
  // mark says.
  const uint32_t ifd = uint32_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
  TDir d(bytes);
  const uint32_t n = uint32_t(bytes[ifd] | bytes[ifd + 1] << 8);
  // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one. Its end
  // must be the end of the file, so with 10 entries it would start 126 bytes before it.
  EXPECT_EQ(ifd + 2 + 12 * n + 4, bytes.size());
  EXPECT_EQ(d.Int(IETAG_BitsPerSample, 0), 8);
  // Three 16-bit values take 6 bytes and do not fit the entry's 4-byte field, so this reads the
  // third one from where the entry points.
  EXPECT_EQ(d.Int(IETAG_BitsPerSample, 2), 8);
  EXPECT_EQ(d.Int(IETAG_Photometric), 2);
  EXPECT_EQ(d.Int(IETAG_Compression), 1);
  const int64_t off = d.Int(IETAG_StripOffsets);
  // Pixel (1, 0) starts three bytes into the strip and has red 7, green 0 and blue 0. Red and blue
  // differ, so samples stored in the wrong order would be noticed.
  const TRGB px = b->GetPixels(1, 0);
  EXPECT_EQ(bytes[size_t(off + 3)], px.r);
  EXPECT_EQ(bytes[size_t(off + 4)], px.g);
  EXPECT_EQ(bytes[size_t(off + 5)], px.b);
}

// Deflate pages come in strips of at most 64 KB (a reader can stream them) at every level, and
// open in libtiff and ImageMagick as the source.
TEST_F(TIFFWrite, DeflateWritesStripsOfAtMost64KB) {
  ASSERT_TRUE(ToolAvailable("tiffinfo", "libtiff-tools"));
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  struct TCase {
    const char* Name;
    TIEPixelFormat Format;
    bool Alpha;
    int32_t W, H, Level;
  };
  // ImageMagick (6.9) reads no Deflate page wider than about 2000 pixels, libtiff's own neither:
  // the row over 64 KB is checked by libtiff alone.
  const TCase cases[] = {{"rgb-fast", ie24RGB, false, 601, 301, 0},
                         {"rgb-default", ie24RGB, false, 601, 301, 1},
                         {"rgba-best", ie24RGB, true, 333, 250, 2},
                         {"rgb48-row-over-64k", ie48RGB, false, 12000, 3, 1}};
  std::vector<std::string> files;
  // Kept until after the loop, because the tools run once over all the files and their output is
  // compared afterwards.
  std::vector<TRgbaImage> sources;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = MakePicture(c.Format, c.Alpha, c.W, c.H);
    TIOParams p;
    p.SetTIFF_Compression(ioTIFF_ZIP);
    p.SetTIFF_ZIPCompression(c.Level);
    const TBytes bytes = WriteTiff(b.get(), p);
    TDir d(bytes);
    // The sample count comes from the tags and not from the case, as alpha adds a fourth sample:
    // the 333-pixel page has rows of 333 * 4 = 1332 bytes.
    const int64_t rowBytes = int64_t(c.W) * d.Int(IETAG_SamplesPerPixel) * d.Int(IETAG_BitsPerSample) / 8;
    const int64_t rows = d.Int(IETAG_RowsPerStrip);
    // As many whole rows as fit in 64 KB, but at least one. A row of 601 * 3 = 1803 bytes gives 36
    // rows a strip; the 16-bit row of 12000 * 6 = 72000 bytes is larger than the limit and gets a
    // strip to itself.
    EXPECT_EQ(rows, std::max<int64_t>(65536 / rowBytes, 1));
    // One offset for each strip, with the division rounded up for a short last one: 301 rows at 36
    // a strip make 9 strips, the last of 13 rows.
    EXPECT_EQ(d.R.GetDataNum(d.R.FindTAG(IETAG_StripOffsets)), (c.H + rows - 1) / rows);
    bool aborted = true;
    const TRgbaImage ours = DecodeTiffRgba(bytes, &aborted);
    EXPECT_FALSE(aborted);
    sources.push_back(Rgba(b.get()));
    EXPECT_TRUE(CompareRgba(ours, sources.back()).Equal());
    files.push_back(Save(bytes, std::string(c.Name) + ".tif"));
  }
  // libtiff checks, copies and renders every file, ImageMagick the narrow ones: one shell for all.
  const TToolResult r = RunTool(
      {"sh", "-c",
       "for f; do tiffinfo -D \"$f\" >/dev/null && tiffcp \"$f\" \"$f.copy\" && "
       "tiff2rgba -c none \"$f\" \"$f.ref.tif\" || exit 1; done; "
       "for f in \"$1\" \"$2\" \"$3\"; do convert \"$f\" -depth 8 -alpha on \"rgba:$f.rgba\" || exit 1; done",
       "sh", files[0], files[1], files[2], files[3]});
  // In the script "sh" takes the place of $0, so the files are $1 to $4. Either loop ends with
  // exit 1 at the first failure, which lets this one status speak for every file.
  ASSERT_TRUE(Succeeded(r));
  EXPECT_EQ(r.Err.find("rror"), std::string::npos) << r.Err;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const TRgbaImage lib = ReadRgbaReference(files[i] + ".ref.tif");
    EXPECT_TRUE(CompareRgba(lib, sources[i]).Equal()) << Describe(CompareRgba(lib, sources[i]));
    // The wide page has no .rgba file, because the shell gave ImageMagick the first three names
    // only. It has to stay last in the table.
    if (i == 3) continue;
    // The raw rgba output has no header, so the size is taken from the source and the byte count
    // is the check that the tool saw as many pixels.
    TRgbaImage magick;
    magick.Px = ReadFileBytes(files[i] + ".rgba");
    magick.Width = sources[i].Width;
    magick.Height = sources[i].Height;
    magick.Ok = magick.Px.size() == sources[i].Px.size();
    EXPECT_TRUE(CompareRgba(magick, sources[i]).Equal()) << Describe(CompareRgba(magick, sources[i]));
  }
}

TEST_F(TIFFWrite, FaxPagesAreInvertedAndCarryTheFaxTags) {
  auto b = MakePicture(ie1g, false);
  TIOParams p;
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  p.SetTIFF_Compression(ioTIFF_G4FAX);
  TDir g4(WriteTiff(b.get(), p));
  EXPECT_EQ(g4.Int(IETAG_Compression), 4);
  // Photometric 0 means white is zero, so the bits of a fax page are the reverse of the bitmap's,
  // where 1 is white.
  EXPECT_EQ(g4.Int(IETAG_Photometric), 0);
  EXPECT_EQ(g4.Int(IETAG_FillOrder), 1);
  EXPECT_EQ(g4.Int(IETAG_PlanarConfiguration), 1);
  EXPECT_EQ(g4.Int(327), 0);
  EXPECT_EQ(g4.Int(IETAG_T4Options), 0);
  EXPECT_EQ(g4.Int(IETAG_T6Options), 0);
  // The same parameters with only the compression changed: without fax coding the page is
  // black-is-zero and its first byte equals the bitmap's, so nothing is inverted.
  p.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
  const TBytes raw = WriteTiff(b.get(), p);
  TDir none(raw);
  EXPECT_EQ(none.Int(IETAG_Photometric), 1);
  EXPECT_EQ(raw[size_t(none.Int(IETAG_StripOffsets))], static_cast<const uint8_t*>(b->GetScanLine(0))[0]);
}

TEST_F(TIFFWrite, FewColoursBecomeAPalettePageAndGreyABlackIsZeroPage) {
  auto b = std::make_unique<TIEBitmap>(10, 4, ie24RGB);
  // Three colours fit easily in the 16 entries of a 4-bit palette, so the page must decode to
  // exactly the same picture.
  const TRGB cols[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 10; ++x)
      b->SetPixels(x, y, cols[(x + y) % 3]);
  TIOParams p;
  p.SetBitsPerSample(4);
  p.SetSamplesPerPixel(1);
  const TBytes pal = WriteTiff(b.get(), p);
  TDir d(pal);
  EXPECT_EQ(d.Int(IETAG_Photometric), 3);
  EXPECT_EQ(d.Int(IETAG_BitsPerSample), 4);
  // The colour map has its full length whatever the number of colours in use: 3 channels of 2^4 =
  // 16 entries are 48 values.
  EXPECT_EQ(d.R.GetDataNum(d.R.FindTAG(IETAG_ColorMap)), 48);
  EXPECT_TRUE(CompareRgba(DecodeTiffRgba(pal), Rgba(b.get())).Equal());
  // The same bitmap is refilled with ten greys, 0 to 144 in steps of 16. There are few enough for
  // a palette, yet a page of pure greys must get photometric 1 and no colour map.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 10; ++x)
      b->SetPixels(x, y, TRGB{uint8_t(x * 16), uint8_t(x * 16), uint8_t(x * 16)});
  TIOParams g;
  g.SetBitsPerSample(4);
  g.SetSamplesPerPixel(1);
  TDir grey(WriteTiff(b.get(), g));
  EXPECT_EQ(grey.Int(IETAG_Photometric), 1);
  EXPECT_FALSE(grey.Has(IETAG_ColorMap));
}

TEST_F(TIFFWrite, PredictorOnlyForOpaqueRgbAndAlphaAsExtraSample) {
  auto b = MakePicture(ie24RGB, false);
  TIOParams p;
  p.SetTIFF_Compression(ioTIFF_LZW);
  TDir lzw(WriteTiff(b.get(), p));
  EXPECT_EQ(lzw.Int(IETAG_Predictor), 2);
  // The parameters still ask for LZW, so the alpha channel is the one difference that makes the
  // predictor go away.
  auto a = MakePicture(ie24RGB, true);
  TDir rgba(WriteTiff(a.get(), p));
  EXPECT_FALSE(rgba.Has(IETAG_Predictor));
  EXPECT_EQ(rgba.Int(IETAG_SamplesPerPixel), 4);
  EXPECT_EQ(rgba.Int(IETAG_BitsPerSample, 3), 8);
  // Straight alpha: unassociated.
  EXPECT_EQ(rgba.Int(IETAG_ExtraSamples), 2);
  // Deflate keeps one strip whatever the strip count, and the alpha.
  TIOParams z;
  z.SetTIFF_Compression(ioTIFF_ZIP);
  // The page is 37 * 4 = 148 bytes a row and 3404 bytes in all, far below the 64 KB limit of a
  // Deflate strip, so one strip holds it and the request for five has no effect. The level lies
  // beyond the 0 to 2 used in the strip test and must still give a page.
  z.SetTIFF_StripCount(5);
  z.SetTIFF_ZIPCompression(7);
  TDir zip(WriteTiff(a.get(), z));
  EXPECT_EQ(zip.R.GetDataNum(zip.R.FindTAG(IETAG_StripOffsets)), 1);
  EXPECT_EQ(zip.Int(IETAG_SamplesPerPixel), 4);
  EXPECT_EQ(zip.Int(IETAG_ExtraSamples), 2);
  // Neither 16-bit RGB nor CIE Lab pages store alpha or a predictor they do not apply.
  auto deep = MakePicture(ie48RGB, true);
  TDir d48(WriteTiff(deep.get(), p));
  EXPECT_EQ(d48.Int(IETAG_SamplesPerPixel), 3);
  EXPECT_FALSE(d48.Has(IETAG_ExtraSamples));
  TIOParams lab;
  lab.SetTIFF_Compression(ioTIFF_LZW);
  // The bitmap used here has alpha and the compression is LZW, so a Lab page has to leave out both
  // the extra sample and the predictor on its own account.
  lab.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
  TDir dlab(WriteTiff(a.get(), lab));
  EXPECT_EQ(dlab.Int(IETAG_Photometric), 8);
  EXPECT_FALSE(dlab.Has(IETAG_Predictor));
  EXPECT_FALSE(dlab.Has(IETAG_ExtraSamples));
}

TEST_F(TIFFWrite, StripCountSetsRowsPerStrip) {
  struct {
    // Rows per strip is the height divided by the count, rounded down but at least 1. Three strips
    // of 100 rows give 33 rows each and the row left over makes a fourth strip; 250 strips would
    // give 0 rows, so each row becomes a strip.
    int32_t Count, Rows, Strips;
  } cases[] = {{3, 33, 4}, {100, 1, 100}, {250, 1, 100}};
  auto b = MakePicture(ie24RGB, false, 5, 100);
  for (const auto& c : cases) {
    TIOParams p;
    p.SetTIFF_StripCount(c.Count);
    const TBytes bytes = WriteTiff(b.get(), p);
    TDir d(bytes);
    EXPECT_EQ(d.Int(IETAG_RowsPerStrip), c.Rows);
    EXPECT_EQ(d.R.GetDataNum(d.R.FindTAG(IETAG_StripOffsets)), c.Strips);
    EXPECT_TRUE(CompareRgba(DecodeTiffRgba(bytes), Rgba(b.get())).Equal());
  }
}

// Strips larger than the writer's gathering buffer (it writes uncompressed and PackBits rows in
// large pieces): every strip is whole and where its tags say, in our reader and in tiff2rgba.
TEST_F(TIFFWrite, LargeStripsAreWrittenWhole) {
  // Each height divides evenly by its strip count (400 / 2, 900 / 1, 699 / 3), which the check on
  // the number of strips relies on: a remainder would add a strip. A strip holds a few hundred KB
  // before coding, for example 200 * 2103 = 420600 bytes in the RGB cases.
  struct {
    const char* Name;
    TIEPixelFormat Format;
    TIOTIFFCompression Compression;
    int32_t W, H, StripCount;
  } cases[] = {
      {"rgb-none", ie24RGB, ioTIFF_UNCOMPRESSED, 701, 400, 2},
      {"rgb-packbits", ie24RGB, ioTIFF_PACKBITS, 701, 400, 2},
      {"bilevel-none", ie1g, ioTIFF_UNCOMPRESSED, 2501, 900, 1},
      {"grey8-packbits", ie8g, ioTIFF_PACKBITS, 1201, 699, 3},
  };
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = MakePicture(c.Format, false, c.W, c.H);
    TIOParams p;
    p.SetTIFF_Compression(c.Compression);
    p.SetTIFF_StripCount(c.StripCount);
    p.SetBitsPerSample(c.Format == ie1g ? 1 : 8);
    p.SetSamplesPerPixel(c.Format == ie24RGB ? 3 : 1);
    p.SetTIFF_PhotometInterpret(c.Format == ie24RGB ? ioTIFF_RGB : ioTIFF_BLACKISZERO);
    bool aborted = true;
    const TBytes bytes = WriteTiff(b.get(), p, &aborted);
    ASSERT_FALSE(aborted);
    TDir d(bytes);
    const int32_t strips = d.R.GetDataNum(d.R.FindTAG(IETAG_StripOffsets));
    ASSERT_EQ(strips, c.StripCount);
    const int64_t rows = d.Int(IETAG_RowsPerStrip);
    // Bi-level rows are rounded up to whole bytes: 2501 pixels take 313.
    const int64_t rowBytes = c.Format == ie1g ? (c.W + 7) / 8 : int64_t(c.W) * (c.Format == ie24RGB ? 3 : 1);
    for (int32_t i = 0; i < strips; ++i) {
      const int64_t off = d.Int(IETAG_StripOffsets, i), count = d.Int(IETAG_StripByteCounts, i);
      ASSERT_LE(off + count, int64_t(bytes.size()));
      // Strips follow one another without a gap, so a strip that lost or repeated a piece would
      // not end where the next one starts.
      if (i + 1 < strips) EXPECT_EQ(off + count, d.Int(IETAG_StripOffsets, i + 1));
      // PackBits sizes depend on the pixels, so the exact count is checked for uncompressed pages
      // alone. The minimum allows for a last strip with fewer rows.
      if (c.Compression == ioTIFF_UNCOMPRESSED)
        EXPECT_EQ(count, std::min<int64_t>(rows, c.H - i * rows) * rowBytes);
    }
    const TRgbaImage ours = DecodeTiffRgba(bytes);
    EXPECT_TRUE(CompareRgba(ours, Rgba(b.get())).Equal()) << Describe(CompareRgba(ours, Rgba(b.get())));
    const std::string file = Save(bytes, std::string(c.Name) + ".tif"), ref = file + ".rgba.tif";
    ASSERT_TRUE(Succeeded(RunTool({"tiff2rgba", "-c", "none", file, ref})));
    EXPECT_TRUE(CompareRgba(ours, ReadRgbaReference(ref)).Equal());
  }
}

TEST(TIFFPackBits, RunsAndLiterals) {
  const uint8_t row[] = {1, 2, 3, 7, 7, 7, 7, 7, 9, 9, 9};
  TMemoryStream s;
  bool a = false;
  PackBitsEncodeRow(row, sizeof row, &s, a);
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  const TBytes got(d, d + s.Size());
  // A header n of 0 or more is followed by n + 1 literal bytes, and a negative one by a byte
  // repeated 1 - n times: 2 introduces three literals and -4 repeats 7 five times. The closing
  // three 9s are expected as literals, not as a run.
  const TBytes want = {2, 1, 2, 3, uint8_t(-4), 7, 2, 9, 9, 9};
  EXPECT_EQ(got, want);
  std::vector<uint8_t> lit(300);
  // Neighbouring bytes always differ, also where the cast wraps from 255 to 0, so the row holds no
  // run at all.
  for (size_t i = 0; i < lit.size(); ++i)
    lit[i] = uint8_t(i);
  TMemoryStream l;
  PackBitsEncodeRow(lit.data(), int64_t(lit.size()), &l, a);
  // A literal block carries at most 128 bytes, so 300 bytes split into 128, 128 and 44 with one
  // header each. The first header is 127, one less than its length.
  EXPECT_EQ(l.Size(), 300 + 3);
  EXPECT_EQ(static_cast<const uint8_t*>(l.Memory())[0], 127);
}

TEST_F(TIFFWrite, InsertModeLinksThePageAtTheIndex) {
  // The three pages are 8, 9 and 10 pixels wide, so the width read back tells which page stands at
  // an index.
  auto b1 = MakePicture(ie24RGB, false, 8, 8);
  auto b2 = MakePicture(ie8g, false, 9, 9);
  auto b3 = MakePicture(ie1g, false, 10, 10);
  for (const int32_t index : {0, 1, 10}) {
    SCOPED_TRACE(index);
    TMemoryStream s;
    bool a = false;
    TProgressRec pr;
    pr.Aborting = &a;
    TIOParams p;
    // The return value is the number of pages in the stream after the write, so it goes up by one
    // with each page.
    EXPECT_EQ(WriteTIFFStream(&s, false, b1.get(), &p, pr), 1);
    TIOParams q;
    EXPECT_EQ(WriteTIFFStream(&s, true, b2.get(), &q, pr), 2);
    TIOParams r;
    r.SetTIFF_ImageIndex(index);
    r.SetBitsPerSample(1);
    r.SetSamplesPerPixel(1);
    EXPECT_EQ(WriteTIFFStream(&s, true, b3.get(), &r, pr), 3);
    ASSERT_FALSE(a);
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    const TBytes bytes(d, d + s.Size());
    // An index past the end appends: with two pages already there, 10 lands at position 2, while 0
    // and 1 are taken as they are.
    const int32_t at = std::min(index, 2);
    TDir page(bytes, at);
    EXPECT_EQ(page.Pages, 3);
    EXPECT_EQ(page.Int(IETAG_ImageWidth), 10);
    const std::string f = Save(bytes, "insert" + std::to_string(index) + ".tif");
    EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", f})));
    // tiffcp copies every page; tiffcmp finds the copy equal.
    const std::string copy = f + ".copy.tif";
    // The tools find pages by following the links between directories, so a wrong link would lose
    // a page or fail here, even if our own reader found the inserted one.
    EXPECT_TRUE(Succeeded(RunTool({"tiffcp", f, copy})));
    EXPECT_TRUE(Succeeded(RunTool({"tiffcmp", f, copy})));
  }
}

TEST_F(TIFFWrite, InsertModeRefusesWhatItCannotLink) {
  auto b = MakePicture(ie24RGB, false, 4, 4);
  TIOParams p;
  const TBytes one = WriteTiff(b.get(), p);
  // A complete big-endian structure of 14 bytes: the header, pointing to offset 8, then a
  // directory with no entries and no successor. What makes it unfit for linking is its byte order.
  TBytes bigEndian = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  TBytes looped = one;
  // The page's next offset points back at itself.
  const uint32_t ifd = uint32_t(one[4] | one[5] << 8 | one[6] << 16 | one[7] << 24);
  // The link follows the 2-byte count and the 12-byte entries.
  const size_t next = ifd + 2 + 12 * size_t(one[ifd] | one[ifd + 1] << 8);
  // Copies the header's offset of the first directory into that directory's own link, so following
  // the chain leads back to the same page for ever.
  std::memcpy(looped.data() + next, one.data() + 4, 4);
  for (const TBytes* input : {&bigEndian, &looped}) {
    TMemoryStream s;
    s.WriteBuffer(input->data(), int64_t(input->size()));
    bool a = false;
    TProgressRec pr;
    pr.Aborting = &a;
    TIOParams q;
    // An index beyond the first page makes the writer follow the links to find its place, which is
    // how it meets the loop.
    q.SetTIFF_ImageIndex(5);
    EXPECT_EQ(WriteTIFFStream(&s, true, b.get(), &q, pr), 0);
    EXPECT_TRUE(a);
    // The stream must not have grown: a refusal has to come before the new page is appended.
    EXPECT_EQ(s.Size(), int64_t(input->size()));
  }
}

TEST_F(TIFFWrite, TagsOnlyStructureKeepsValuesBehindTheDirectory) {
  TIOParams p;
  p.SetTIFF_ImageDescription("a description longer than four");
  p.SetDpiX(300);
  p.SetDpiY(150);
  TMemoryStream s;
  bool a = false;
  TProgressRec pr;
  pr.Aborting = &a;
  // With no bitmap the writer puts out the tags of the parameters alone and still reports one
  // page.
  EXPECT_EQ(WriteTIFFStream(&s, false, nullptr, &p, pr), 1);
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  const TBytes bytes(d, d + s.Size());
  TDir dir(bytes);
  EXPECT_EQ(bytes[4], 8);
  // Here the directory comes straight after the 8-byte header, unlike a page's, which stands at
  // the end. Values that do not fit in their entries must therefore lie at or beyond this offset,
  // past the entries and the 4-byte link.
  const int64_t end = 8 + 2 + 12 * dir.R.NumTags() + 4;
  for (int32_t i = 0; i < dir.R.NumTags(); ++i)
    if (!dir.R.Entry(i).Inline) {
      EXPECT_GE(dir.R.Entry(i).DataPos, end);
    }
  EXPECT_EQ(dir.R.ReadString(IETAG_ImageDescription, true), "a description longer than four");
  EXPECT_EQ(dir.R.ReadRational(IETAG_XResolution, 0, 0), 300);
}

// The EXIF group travels through a page and a tags-only block and reads back as it was.
void FillExif(TIOParams& p) {
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_ImageDescription("A long enough description");
  p.SetEXIF_Make("Maker");
  p.SetEXIF_Model("Model X-1000");
  p.SetEXIF_DateTime("2024:01:02 03:04:05");
  p.SetEXIF_Artist("Somebody Else");
  p.SetEXIF_XPTitle("Title ü");
  p.SetEXIF_XPRating(4);
  p.SetEXIF_ExposureTime(0.004);
  p.SetEXIF_FNumber(2.8);
  // Two values are set in each of the lists so that the order and the number of values are tested
  // too; SubjectArea's third place stays unset on purpose.
  p.SetEXIF_ISOSpeedRatings(0, 100);
  p.SetEXIF_ISOSpeedRatings(1, 200);
  p.SetEXIF_SubjectArea(0, 10);
  p.SetEXIF_SubjectArea(1, 20);
  // The length is given because a plain C string would stop at the first zero and leave five
  // characters, and a code of that length writes no comment tag (see UserCommentCodes).
  p.SetEXIF_UserCommentCode(std::string("ASCII\0\0\0", 8));
  p.SetEXIF_UserComment("abc");
  // A negative value needs a signed rational, which the other fractions here do not.
  p.SetEXIF_ExposureBiasValue(-0.5);
  p.SetEXIF_LensModel("Lens 50mm");
  p.SetEXIF_InteropIndex("R98");
  p.SetEXIF_InteropVersion("0100");
  p.SetEXIF_GPSVersionID("2.2.0.0");
  p.SetEXIF_GPSLatitudeRef("N");
  p.SetEXIF_GPSLatitudeDegrees(45);
  p.SetEXIF_GPSLatitudeMinutes(30);
  p.SetEXIF_GPSLatitudeSeconds(15.5);
  p.SetEXIF_GPSAltitudeRef("1");
  p.SetEXIF_GPSAltitude(120.25);
  p.SetEXIF_GPSDateStamp("2024:01:02");
  p.SetTIFF_Orientation(1);
}

// Shared by the page and the parameter stream, so both ways must bring back the same values. It
// covers most of what FillExif sets, not the whole: a field added there needs its own line here.
void ExpectExif(const TIOParams& r) {
  EXPECT_EQ(r.EXIF_ImageDescription(), "A long enough description");
  EXPECT_EQ(r.EXIF_Make(), "Maker");
  EXPECT_EQ(r.EXIF_Model(), "Model X-1000");
  EXPECT_EQ(r.EXIF_Artist(), "Somebody Else");
  EXPECT_EQ(r.EXIF_XPTitle(), "Title ü");
  EXPECT_EQ(r.EXIF_XPRating(), 4);
  EXPECT_DOUBLE_EQ(r.EXIF_ExposureTime(), 0.004);
  EXPECT_DOUBLE_EQ(r.EXIF_FNumber(), 2.8);
  EXPECT_EQ(r.EXIF_ISOSpeedRatings(0), 100);
  EXPECT_EQ(r.EXIF_ISOSpeedRatings(1), 200);
  EXPECT_EQ(r.EXIF_SubjectArea(1), 20);
  // A place that was never set must read as -1, not as 0 or as a copy of the values before it.
  EXPECT_EQ(r.EXIF_SubjectArea(2), -1);
  EXPECT_EQ(r.EXIF_UserComment(), "abc");
  EXPECT_DOUBLE_EQ(r.EXIF_ExposureBiasValue(), -0.5);
  EXPECT_EQ(r.EXIF_LensModel(), "Lens 50mm");
  EXPECT_EQ(r.EXIF_InteropIndex(), "R98");
  EXPECT_EQ(r.EXIF_GPSLatitudeRef(), "N");
  // Compared with a small tolerance, since the seconds pass through a fraction of two integers.
  EXPECT_NEAR(r.EXIF_GPSLatitudeSeconds(), 15.5, 1e-6);
  EXPECT_EQ(r.EXIF_GPSAltitudeRef(), "1");
  EXPECT_DOUBLE_EQ(r.EXIF_GPSAltitude(), 120.25);
  EXPECT_EQ(r.EXIF_GPSDateStamp(), "2024:01:02");
}

TEST_F(TIFFWrite, ExifGroupRoundTripsThroughOurReaderAndExiftool) {
  auto b = MakePicture(ie24RGB, false, 6, 6);
  TIOParams p;
  FillExif(p);
  const TBytes bytes = WriteTiff(b.get(), p);
  TIOParams r;
  DecodeTiffRgba(bytes, nullptr, nullptr, &r);
  ExpectExif(r);
  TDir d(bytes);
  EXPECT_EQ(d.R.ReadString(IETAG_ImageDescription, true), "A long enough description");
  EXPECT_EQ(d.Int(IETAG_ResolutionUnit), 2);
  const std::string f = Save(bytes, "exif.tif");
  EXPECT_TRUE(Succeeded(RunTool({"tiffinfo", "-D", f})));
  // exiftool is optional, unlike the libtiff tools. The skip comes after the checks with our own
  // reader and tiffinfo, so a failure in those is still reported.
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  // The wanted lines depend on these options: -G1 prints the group, -s the tag name in a padded
  // column and -n plain numbers. The latitude is then 45 + 30/60 + 15.5/3600 = 45.504305..., of
  // which the leading digits are matched.
  const TToolResult et = RunTool({"exiftool", "-a", "-G1", "-n", "-s", f});
  ASSERT_TRUE(Succeeded(et));
  for (const char* want : {"[IFD0]          Make                            : Maker",
                           "[ExifIFD]       ISO                             : 100 200",
                           "[ExifIFD]       UserComment                     : abc",
                           "[ExifIFD]       ExposureCompensation            : -0.5",
                           "[ExifIFD]       SubjectArea                     : 10 20",
                           "[InteropIFD]    InteropIndex                    : R98",
                           "[GPS]           GPSLatitude                     : 45.504305",
                           "[GPS]           GPSAltitudeRef                  : 1",
                           "[IFD0]          XPTitle                         : Title ü"})
    EXPECT_NE(et.Out.find(want), std::string::npos) << want << "\n" << et.Out;
  EXPECT_EQ(et.Err, "");
}

TEST_F(TIFFWrite, UserCommentCodes) {
  struct {
    std::string Code;
    int32_t Count; // -1: no tag
  } cases[] = {{std::string("ASCII\0\0\0", 8), 12}, {"ASCII", -1}, {"", 14}};
  for (const auto& c : cases) {
    TIETIFFIFDWriter ifd;
    TMemoryStream s;
    bool a = false;
    WriteTIFFUserComment(&ifd, &s, c.Code, "abc", a);
    if (c.Count < 0) {
      EXPECT_EQ(ifd.Count(), 0);
      continue;
    }
    ASSERT_EQ(ifd.Count(), 1);
    EXPECT_EQ(ifd.GetTag(0)->DataNum, c.Count);
    // The value is longer than 4 bytes, so it goes to the stream in full and the stream's size
    // must equal the tag's count.
    EXPECT_EQ(s.Size(), c.Count);
  }
  // A Unicode comment is its code and the UTF-16 text, with no terminator after it.
  TIETIFFIFDWriter ifd;
  TMemoryStream s;
  bool a = false;
  // The text is "aü" in UTF-8, where ü takes two bytes; in UTF-16 it is the single unit 0x00FC,
  // stored low byte first.
  WriteTIFFUserComment(&ifd, &s, "", "a\xC3\xBC", a);
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(TBytes(d, d + s.Size()), (TBytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'a', 0, 0xFC, 0}));
}

// GPSAltitude with and without its reference: an altitude given alone keeps its value, its sign
// choosing the reference; with neither there is no tag. A negative altitude beside a reference is
// written as its magnitude (the rational has no sign).
TEST_F(TIFFWrite, GpsAltitudeWithAndWithoutReference) {
  struct {
    const char* Ref;
    double Altitude;
    int64_t WantRef; // -1: neither tag
    double WantAltitude;
  } cases[] = {{"1", 120.25, 1, 120.25}, {"0", 0, 0, 0}, {"", 350.5, 0, 350.5}, {"", -12, 1, 12}, {"", 0, -1, 0},
               {"1", -40.5, 1, 40.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Ref) + " " + std::to_string(c.Altitude));
    TIOParams p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_GPSVersionID("2.2.0.0");
    p.SetEXIF_GPSAltitudeRef(c.Ref);
    p.SetEXIF_GPSAltitude(c.Altitude);
    auto b = MakePicture(ie24RGB, false, 4, 4);
    TDir d(WriteTiff(b.get(), p));
    // The page's GPS tag holds the offset of a separate directory, which is opened below from the
    // same bytes.
    const int64_t at = d.Int(IETAG_GPSIFD);
    ASSERT_GT(at, 0);
    TIETIFFIFDReader gps;
    // The second reader borrows the stream owned by d, so d has to outlive it.
    gps.Stream = &d.S;
    int32_t n = 0;
    ASSERT_TRUE(gps.ReadIFD(0, at, n));
    EXPECT_EQ(gps.ReadInteger(5, 0, -1), c.WantRef);
    // Needed beside the value check below: a missing altitude reads as the default 0, which is
    // also the value wanted when neither tag is written.
    EXPECT_EQ(gps.FindTAG(6) >= 0, c.WantRef >= 0);
    EXPECT_DOUBLE_EQ(gps.ReadRational(6, 0, 0), c.WantAltitude);
  }
}

TEST_F(TIFFWrite, ParameterStreamCarriesTheExifGroup) {
  // Run with two image indexes, because the EXIF group must come back whichever page the
  // parameters name.
  for (const int32_t index : {0, 1}) {
    TIOParams p;
    FillExif(p);
    p.SetTIFF_ImageIndex(index);
    TMemoryStream s;
    p.SaveToStream(&s);
    // Saving leaves the position at the end of the data, and loading starts from the current
    // position.
    s.SetPosition(0);
    TIOParams r;
    r.LoadFromStream(&s);
    ExpectExif(r);
  }
}

} // namespace

// Straight alpha is stored as unassociated: a page with unassociated alpha (ImageMagick's, Deflate
// coded) loaded and saved again keeps it, and other readers take the same colours and alpha.
TEST_F(TIFFWrite, UnassociatedAlphaSurvivesALoadAndASave) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  ASSERT_TRUE(ToolAvailable("tiffinfo", "libtiff-tools"));
  const std::string in = fDir.File("in.tif"), out = fDir.File("out.tif");
  ASSERT_TRUE(
      Succeeded(RunTool({"convert", "-size", "6x3", "gradient:rgba(250,20,40,0.2)-rgba(10,200,90,0.9)",
                         "-depth", "8", "-compress", "zip", "-define", "tiff:alpha=unassociated", in})));
  TIEBitmap b;
  TIOParams p;
  // Reading with p fills it with the page's own settings, which the save below then uses.
  ASSERT_TRUE(b.Read(in, &p));
  ASSERT_TRUE(b.HasAlphaChannel());
  // Saved with the parameters the load left: Deflate, as the page was.
  ASSERT_TRUE(b.Write(out, iofTIFF, &p));
  const TToolResult info = RunTool({"tiffinfo", out});
  ASSERT_TRUE(Succeeded(info));
  EXPECT_NE(info.Out.find("Samples/Pixel: 4"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("unassoc-alpha"), std::string::npos) << info.Out;
  // Writes raw RGBA to standard output, so comparing the two outputs compares every sample.
  // Colours multiplied by their alpha would show: a red of 250 at alpha 0.2 would have become 50.
  const auto rgba = [&](const std::string& File) {
    return RunTool({"convert", File, "-depth", "8", "rgba:-"}).Out;
  };
  EXPECT_EQ(rgba(out), rgba(in));
}

// A page asked for in old-style JPEG, and an old-style page loaded and saved again, is written as
// JPEG (7): libtiff reads it whole (an old-style page off the 16-row grid ends there in a
// fractional scan line), and decodes it as we do. The EXIF thumbnail keeps the old form.
TEST_F(TIFFWrite, OldStyleJpegPagesAreWrittenAsJpeg) {
  ASSERT_TRUE(ToolAvailable("tiffinfo", "libtiff-tools"));
  const fs::path samples = fs::path(PIXMORA_TESTDATA) / "tiff";
  const struct {
    const char* Name;
    fs::path Source; // empty: a picture made here, 21 rows high
  } cases[] = {
      {"made", {}},
      {"rgb-234x213", samples / "libtiff-pics" / "zackthecat.tif"},
      {"grey", samples / "twelvemonkeys" / "grayscale-old-style-jpeg.tiff"},
  };
  // The tool and its option take the first two places, so the file of case i is at i + 2, which
  // the comparison loop below counts on.
  std::vector<std::string> infoArgs = {"tiffinfo", "-D"};
  std::vector<TRgbaImage> ours;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap b;
    TIOParams p;
    if (c.Source.empty()) {
      b.Assign(MakePicture(ie24RGB, false, 37, 21).get());
      p.SetTIFF_Compression(ioTIFF_OLDJPEG);
    } else {
      ASSERT_TRUE(b.Read(c.Source.string(), &p));
      // Makes sure that the load left old-style JPEG in the parameters; otherwise the save would
      // not be asking for it and the case would prove nothing.
      ASSERT_EQ(p.TIFF_Compression(), ioTIFF_OLDJPEG);
    }
    const std::string out = fDir.File(std::string(c.Name) + ".tif");
    ASSERT_TRUE(b.Write(out, iofTIFF, &p));
    const TBytes bytes = ReadFileBytes(out);
    TDir d(bytes);
    EXPECT_EQ(d.Int(IETAG_Compression), 7);
    // This tag belongs to the old form, so a page that carried it beside compression 7 would mix
    // the two.
    EXPECT_FALSE(d.Has(IETAG_JPEGInterchangeFormat));
    bool aborted = true;
    ours.push_back(DecodeTiffRgba(bytes, &aborted));
    ASSERT_FALSE(aborted);
    infoArgs.push_back(out);
  }
  const TToolResult info = RunTool(infoArgs);
  EXPECT_TRUE(Succeeded(info));
  // Stricter than a search for errors: a warning about one of the pages fails the test too.
  EXPECT_EQ(info.Err, "");
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const std::string ref = infoArgs[i + 2] + ".rgba.tif";
    ASSERT_TRUE(Succeeded(RunTool({"tiff2rgba", "-c", "none", infoArgs[i + 2], ref})));
    const TRgbaDiff diff = CompareRgba(ours[i], ReadRgbaReference(ref));
    EXPECT_TRUE(diff.SameSize && diff.MaxColourDiff <= 1 && diff.AlphaDiffs == 0) << Describe(diff);
  }

  // The EXIF thumbnail: old-style JPEG in the EXIF block's second directory.
  TIOParams e;
  e.SetEXIF_HasEXIFData(true);
  // The parameters take over the thumbnail from the temporary pointer.
  e.SetEXIF_Bitmap(MakePicture(ie24RGB, false, 16, 12));
  const std::vector<uint8_t> block = IESaveEXIFToStandardBuffer(&e, false);
  // Page 1 is the second directory, where the thumbnail is. The block must begin with a TIFF
  // header, since TDir opens it from its first byte.
  TDir thumb(block, 1);
  EXPECT_EQ(thumb.Int(IETAG_Compression), 6);
  EXPECT_TRUE(thumb.Has(IETAG_JPEGInterchangeFormat));
}
