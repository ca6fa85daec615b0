// Icons and cursors: the samples against their reference renderings, directory rules, AND masks,
// PNG entries, hot spots, the large-icon check, hostile directories and headers, the writers (as
// icotool and our reader see their files), detection and the way through TVevozAdIO.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/codecs_register.h"
#include "codecs/ico.h"
#include "codecs/ico_format.h"
#include "library/init.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/le_bytes.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace pixtest;

std::string Sample(const std::string& Rel) {
  return std::string(PIXMORA_TESTDATA) + "/" + Rel;
}

// ---- Decoding ----

struct Decoded {
  // The bitmap, parameters and abort flag of one read are kept together, so a test can compare
  // what the reader returned with what it reported.
  TIEBitmap Bmp;
  TIOParams Params;
  // Stays null when the reader hands out no separate mask, which tests use as the sign of a fully
  // opaque icon or of IgnoreAlpha.
  std::unique_ptr<TIEMask> Mask;
  bool Aborted = false;
  // Gives one answer wherever the transparency ended up: the separate mask first, read as one byte
  // a pixel, then the bitmap's own alpha channel, which is where PNG entries keep it, and 255 when
  // there is neither. The coordinates are not checked against the mask.
  uint8_t Alpha(int32_t x, int32_t y) {
    if (Mask) return static_cast<const uint8_t*>(Mask->GetScanLine(y))[x];
    return Bmp.HasAlphaChannel() ? Bmp.GetAlpha(x, y) : 255;
  }
};

// The defaults ask for the first image of an icon file, converted pixels, no large-icon check and
// a white background; a test sets just the fields it is about.
struct ReadOptions {
  bool Cursor = false, ParamsOnly = false, IgnoreAlpha = false, Native = false, Resource = false;
  int32_t Index = 0;
  int32_t LargeIconCheck = ieLargeIconNone;
  TRGB Background{255, 255, 255};
};

// Runs one read from memory. The result lives on the heap because the reader gets pointers into it
// (bitmap, parameters, mask, abort flag), and these must keep their address when the result is
// returned. Failures show in Aborted; an EIEException passes through to the caller.
std::unique_ptr<Decoded> Decode(const Bytes& Data, ReadOptions O = {}) {
  auto d = std::make_unique<Decoded>();
  TMemoryStream s;
  s.Write(Data.data(), int64_t(Data.size()));
  // Writing leaves the position at the end of the data, so without this the reader would start at
  // the end of the stream.
  s.SetPosition(0);
  // These settings are inputs to the read and have to be in place before the stream function is
  // called.
  d->Params.SetNativePixelFormat(O.Native);
  d->Params.SetIsResource(O.Resource);
  d->Params.SetImageIndex(O.Index);
  // The background goes into both the icon and the cursor parameter, so a test need not care which
  // reader Cursor selects.
  d->Params.SetICO_Background(O.Background);
  d->Params.SetCUR_Background(O.Background);
  TProgressRec p;
  p.Aborting = &d->Aborted;
  const TIEIconReadOptions options{.ParamsOnly = O.ParamsOnly,
                                   .Progress = &p,
                                   .AlphaMask = &d->Mask,
                                   .IgnoreAlpha = O.IgnoreAlpha,
                                   .LargeIconCheck = O.LargeIconCheck};
  if (O.Cursor)
    ReadCURStream(&s, &d->Bmp, &d->Params, options);
  else
    ReadICOStream(&s, &d->Bmp, &d->Params, options);
  return d;
}

// ---- Building icons ----

struct Entry {
  // These bytes go into the directory as given, without a check against Data, so a test can make
  // the two disagree. A width or height of 256 is entered as 0.
  uint8_t W = 0, H = 0, Colors = 0;
  // One pair of fields serves both file types: planes and bit count in an icon, the hot spot in a
  // cursor.
  uint16_t Planes = 1, Bits = 0; // hot spot x / y for cursors
  Bytes Data;
};

// Lays out the directory first and appends the images in entry order, filling in each size and
// offset on the way. Nothing is validated.
Bytes BuildIco(uint16_t Type, const std::vector<Entry>& Entries) {
  // Room for the whole directory is made before any image is appended, so offsets come out right:
  // with one entry the first image starts at 6 + 16 = 22, with three at 54. The zero fill also
  // sets the reserved bytes.
  Bytes f(6 + 16 * Entries.size(), 0);
  Put16(f, 2, Type);
  Put16(f, 4, uint32_t(Entries.size()));
  for (size_t i = 0; i < Entries.size(); ++i) {
    const Entry& e = Entries[i];
    const size_t at = 6 + 16 * i;
    f[at] = e.W, f[at + 1] = e.H, f[at + 2] = e.Colors;
    Put16(f, at + 4, e.Planes), Put16(f, at + 6, e.Bits);
    // The offset is the file size before the insert below, which is exactly where this image's
    // bytes will land; swapping the two steps would point past the image.
    Put32(f, at + 8, uint32_t(e.Data.size())), Put32(f, at + 12, uint32_t(f.size()));
    f.insert(f.end(), e.Data.begin(), e.Data.end());
  }
  return f;
}

// A bitmap-coded image: Pixels(x, y) gives the colour row bytes of a pixel (its index for
// palette depths, b, g, r(, a) otherwise); Clear(x, y) its AND bit.
template <typename P, typename C>
Bytes Dib(int32_t W, int32_t H, uint16_t Bits, const std::vector<TRGB>& Palette, P Pixel, C Clear,
          uint32_t HeaderSize = 40, int32_t InfoW = -1, int32_t InfoH = -1) {
  // The parts are appended in file order: header, palette, colour rows, AND mask. Header fields
  // not set below stay 0, including all the extra bytes of a header longer than 40.
  Bytes d(HeaderSize, 0);
  Put32(d, 0, HeaderSize);
  Put32(d, 4, uint32_t(InfoW < 0 ? W : InfoW));
  // The stored height counts the colour rows and the mask rows together, so a 32-row image says
  // 64. A negative InfoW or InfoH means "derive it"; a test that wants a negative size in the
  // header has to patch the bytes afterwards.
  Put32(d, 8, uint32_t(InfoH < 0 ? 2 * H : InfoH));
  Put16(d, 12, 1);
  Put16(d, 14, Bits);
  // Only the colours passed in are written, four bytes each; the palette is not padded to the
  // number of entries the depth implies.
  for (const TRGB& c : Palette)
    d.insert(d.end(), {c.b, c.g, c.r, 0});
  // Both kinds of row are padded to whole 32-bit units. For width 2 at 24 bits, (48 + 31) / 32 * 4
  // gives 8 bytes a colour row, and (2 + 31) / 32 * 4 gives 4 bytes a mask row.
  const size_t rowLen = size_t((W * Bits + 31) / 32 * 4), maskLen = size_t((W + 31) / 32 * 4);
  // Rows are stored bottom-up, so the first row in the data is y = H - 1.
  for (int32_t y = H - 1; y >= 0; --y) {
    Bytes row(rowLen, 0);
    for (int32_t x = 0; x < W; ++x) {
      const Bytes px = Pixel(x, y);
      // Below 8 bits the pixels share bytes with the leftmost in the high bits: at 1 bit, x = 0
      // goes to bit 7; at 4 bits, x = 0 takes the high half and x = 1 the low half. From 8 bits
      // on, the pixel's bytes are copied to their own place.
      if (Bits == 1)
        row[size_t(x / 8)] |= uint8_t((px[0] & 1) << (7 - x % 8));
      else if (Bits == 4)
        row[size_t(x / 2)] |= uint8_t(x % 2 ? px[0] & 15 : (px[0] & 15) << 4);
      else
        std::copy(px.begin(), px.end(), row.begin() + long(x * Bits / 8));
    }
    d.insert(d.end(), row.begin(), row.end());
  }
  // The mask follows all colour rows, bottom-up as well. A set bit marks a clear pixel: x = 9 sets
  // 0x40 in byte 1.
  for (int32_t y = H - 1; y >= 0; --y) {
    Bytes row(maskLen, 0);
    for (int32_t x = 0; x < W; ++x)
      if (Clear(x, y)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    d.insert(d.end(), row.begin(), row.end());
  }
  return d;
}

// A 24-bit image of one colour with nothing clear.
Bytes Plain24(int32_t W, int32_t H, uint8_t V = 100) {
  // All three channels carry the same value, so this image cannot reveal swapped channels. A 2 x 2
  // one takes 40 + 16 + 8 = 64 bytes, the figure behind several offsets in the tests on damaged
  // files.
  return Dib(W, H, 24, {}, [&](int, int) { return Bytes{V, V, V}; }, [](int, int) { return false; });
}

// The library scope is constructed before SetUp registers the codecs, and members are destroyed in
// reverse order, so the temporary directory goes away while the library is still up.
class Ico : public testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with a directory
    // that could not be made.
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
    IERegisterBmpCodec();
    IERegisterIcoCodec();
    IERegisterPngCodec();
  }
  TIEImagingLibraryScope fScope;
  TTempDir fDir{"pixmora-ico"};
};

// ---- Samples ----

TEST_F(Ico, SamplesMatchTheirReferenceRenderings) {
  std::vector<std::string> files = {"ico/pillow/hopper_mask.ico"};
  for (const auto& e : fs::directory_iterator(Sample("ico/image-rs")))
    if (e.path().extension() == ".ico" && fs::exists(e.path().string() + ".expected.png"))
      files.push_back("ico/image-rs/" + e.path().filename().string());
  // An emptied sample directory would leave one file and a test that passes almost unchecked; the
  // minimum turns that into a failure.
  ASSERT_GE(files.size(), 6u);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const Bytes data = ReadFileBytes(Sample(f));
    // A reference that cannot be loaded gives a null image of width 0, and the size comparison
    // with the decoded icon then fails.
    QImage q(QString::fromStdString(Sample(f) + ".expected.png"));
    // This format fixes the byte order as r, g, b, a in memory, which the indexing of r[0] to r[3]
    // below depends on.
    q = q.convertToFormat(QImage::Format_RGBA8888);
    // The reference shows the largest entry of the directory.
    ReadOptions o;
    // A first pass reads the directory alone, to find the index of the entry with the reference's
    // size; the second pass decodes that entry.
    o.ParamsOnly = true;
    auto p = Decode(data, o);
    ASSERT_FALSE(p->Aborted);
    // There is no break, so among entries of equal size the last one is taken; when none matches,
    // Index stays 0 and the size assertions below decide.
    for (int32_t i = 0; i < std::min(p->Params.ImageCount(), 32); ++i)
      if (p->Params.ICO_Sizes()[size_t(i)].cx == q.width() && p->Params.ICO_Sizes()[size_t(i)].cy == q.height())
        o.Index = i;
    o.ParamsOnly = false;
    auto d = Decode(data, o);
    ASSERT_FALSE(d->Aborted);
    ASSERT_EQ(d->Bmp.Width(), q.width());
    ASSERT_EQ(d->Bmp.Height(), q.height());
    // Each report already fails the test, so three per file are enough to locate a fault without
    // flooding the log.
    int bad = 0;
    for (int32_t y = 0; y < q.height(); ++y)
      for (int32_t x = 0; x < q.width(); ++x) {
        const uint8_t* r = q.constScanLine(y) + 4 * x;
        const uint8_t a = d->Alpha(x, y);
        // Colour is compared only where alpha is not 0, since the colour under a fully transparent
        // pixel is not visible and may differ between decoders.
        const TRGB c = d->Bmp.GetPixels(x, y);
        if (a != r[3] || (a != 0 && (c.r != r[0] || c.g != r[1] || c.b != r[2])))
          if (bad++ < 3) ADD_FAILURE() << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b) << " " << int(a);
      }
  }
}

// Mainly a robustness run: whether a sample loads is not asserted, only that a mask fits its
// bitmap and that nothing but the expected exception escapes from a whole file.
TEST_F(Ico, EverySampleLoadsOrFailsCleanly) {
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(PIXMORA_TESTDATA)) {
    const std::string ext = e.path().extension().string();
    // The comparison is case-sensitive, so only lower-case extensions are picked up.
    if (!e.is_regular_file() || (ext != ".ico" && ext != ".cur")) continue;
    SCOPED_TRACE(e.path().string());
    ++files;
    const Bytes data = ReadFileBytes(e.path().string());
    ReadOptions o;
    o.Cursor = ext == ".cur";
    o.ParamsOnly = true;
    // The count comes from the file and may be absurd in a damaged sample; the cap keeps the run
    // time bounded.
    const int32_t count = std::min(Decode(data, o)->Params.ImageCount(), 40);
    o.ParamsOnly = false;
    // The upper bound is inclusive on purpose: i == count asks for an image past the last one,
    // unless the cap has cut the count. With a count of 0 the body still runs for index 0.
    for (int32_t i = 0; i <= count; ++i)
      for (bool native : {false, true}) {
        o.Index = i;
        o.Native = native;
        // Cropping changes the bitmap's size after decoding, so this setting also puts the mask
        // size check below to use.
        o.LargeIconCheck = ieLargeIconCrop;
        try {
          auto d = Decode(data, o);
          if (!d->Aborted && d->Mask) {
            EXPECT_EQ(d->Mask->Width(), d->Bmp.Width());
            EXPECT_EQ(d->Mask->Height(), d->Bmp.Height());
          }
        } catch (const EIEException&) {
          EXPECT_TRUE(native); // only an undecodable depth with NativePixelFormat raises
        }
      }
    // 5 bytes end inside the 6-byte file header, 22 right after a one-entry directory, 60 inside
    // the 40-byte header of an image at 22. For an empty file, data.size() - 1 wraps to the
    // largest size_t, which the test below skips. The options are those left by the loop above.
    for (size_t cut : {size_t(5), size_t(22), size_t(60), data.size() / 2, data.size() - 1})
      if (cut < data.size()) Decode(Bytes(data.begin(), data.begin() + long(cut)), o);
    // Declared before the component that is created on it, so it is destroyed after it.
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    try {
      io->LoadFromFile(e.path().string(), iofUnknown);
    } catch (const EIEException&) {
    }
  }
  EXPECT_GE(files, 15);
  // The hostile samples fail.
  EXPECT_TRUE(Decode(ReadFileBytes(Sample("malformed/ico/pillow/decompression_bomb.ico")))->Aborted);
}

// ---- Directory and image rules ----

TEST_F(Ico, ThreeSizesAndTheOneAsked) {
  const Bytes f = BuildIco(1, {{16, 16, 0, 1, 24, Plain24(16, 16, 1)},
                               {32, 32, 16, 0, 0, Plain24(32, 32, 2)},
                               {48, 48, 0, 1, 32, Dib(48, 48, 32, {}, [](int, int) { return Bytes{3, 3, 3, 255}; },
                                                      [](int, int) { return false; })}});
  ReadOptions o;
  // Indexes are zero-based, so this asks for the 48 x 48 entry.
  o.Index = 2;
  auto d = Decode(f, o);
  ASSERT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bmp.Width(), 48);
  EXPECT_EQ(d->Bmp.GetPixels(5, 5), (TRGB{3, 3, 3}));
  EXPECT_FALSE(d->Mask); // fully opaque
  EXPECT_EQ(d->Params.ImageCount(), 3);
  EXPECT_EQ(d->Params.ICO_Format(), ieifICO);
  EXPECT_EQ(d->Params.ICO_Sizes()[1], (TSize{32, 32}));
  EXPECT_EQ(d->Params.ICO_Sizes()[2], (TSize{48, 48}));
  EXPECT_EQ(d->Params.ICO_BitCount()[0], 24);
  // The entry has planes and bit count 0 and 16 colours, while its image has 24 bits. The expected
  // 4 shows that this list describes the directory and not the image headers.
  EXPECT_EQ(d->Params.ICO_BitCount()[1], 4); // from the colour count
  EXPECT_EQ(d->Params.ICO_BitCount()[2], 32);
  // The 32 bits of the chosen image are reported as 4 samples of 8 bits.
  EXPECT_EQ(d->Params.BitsPerSample(), 8);
  EXPECT_EQ(d->Params.SamplesPerPixel(), 4);
  // Index out of range: failure.
  o.Index = 3;
  EXPECT_TRUE(Decode(f, o)->Aborted);
  o.Index = -1;
  EXPECT_TRUE(Decode(f, o)->Aborted);
  // A count that is no power of two is rounded up to the depth that can hold it: 15 colours need 4
  // bits, 255 need 8. The writer's 8-bit entries rely on this, as they carry 255 and no bit count.
  EXPECT_EQ(IEICOBitCountOfColors(2), 1);
  EXPECT_EQ(IEICOBitCountOfColors(16), 4);
  EXPECT_EQ(IEICOBitCountOfColors(15), 4);
  EXPECT_EQ(IEICOBitCountOfColors(255), 8);
}

TEST_F(Ico, DimensionsFromEntryOrHeader) {
  // Width and height bytes 0 mean 256.
  auto big = Decode(BuildIco(1, {{0, 0, 0, 1, 24, Plain24(256, 256)}}));
  ASSERT_FALSE(big->Aborted);
  EXPECT_EQ(big->Bmp.Width(), 256);
  EXPECT_EQ(big->Bmp.Height(), 256);
  EXPECT_EQ(big->Params.ICO_Sizes()[0], (TSize{256, 256}));
  // An entry claiming 16 x 16 over a 32 x 64 header: the header's image.
  auto odd = Decode(BuildIco(1, {{16, 16, 0, 1, 24, Plain24(32, 32)}}));
  ASSERT_FALSE(odd->Aborted);
  EXPECT_EQ(odd->Bmp.Width(), 32);
  EXPECT_EQ(odd->Bmp.Height(), 32);
  // A version 5 header (124 bytes): palette and pixels follow the whole header.
  const Bytes v5 = Dib(2, 2, 8, {{0, 0, 0}, {10, 20, 30}}, [](int x, int) { return Bytes{uint8_t(x)}; },
                       [](int, int) { return false; }, 124);
  // The builder wrote two palette entries, so the 16 bytes of rows and mask sit at 124 + 8 = 132.
  // They have to move to 124 + 1024 = 1148, behind a full palette.
  Bytes pal(v5);
  pal.resize(124 + 256 * 4 + 2 * 4 + 2 * 4, 0); // the palette of 256 entries the depth implies
  // The old copy of the rows stays behind as palette entries 2 to 5; this does no harm because the
  // pixels use only the indexes 0 and 1.
  std::copy(v5.begin() + 124 + 8, v5.end(), pal.begin() + 124 + 1024);
  auto five = Decode(BuildIco(1, {{2, 2, 0, 1, 8, pal}}));
  ASSERT_FALSE(five->Aborted);
  EXPECT_EQ(five->Bmp.GetPixels(1, 0), (TRGB{10, 20, 30}));
}

// Some writers put the header's doubled height in the directory too (16 x 32 for a 16 x 16
// image): those rows are not there, half the header's height is, at every depth; a directory
// whose rows are there keeps its size.
TEST_F(Ico, DirectoryRepeatingTheDoubledHeight) {
  const std::vector<TRGB> pal2 = {{0, 0, 0}, {255, 255, 255}};
  // The green and red parts run in opposite directions, so each index has its own colour and a
  // wrong index shows up as a wrong colour.
  std::vector<TRGB> pal16(16), pal256(256);
  for (int i = 0; i < 256; ++i)
    pal256[size_t(i)] = TRGB{uint8_t(i), uint8_t(255 - i), 9};
  for (int i = 0; i < 16; ++i)
    pal16[size_t(i)] = pal256[size_t(i * 16)];
  // The index depends on the column and the row, so an image shifted or flipped vertically does
  // not match: (5, 4) gives 17 & 15 = 1, while (5, 5) gives 4.
  auto index = [](int x, int y) { return uint8_t((x + 3 * y) & 15); };
  auto clear = [](int x, int y) { return x == y; };
  struct Case {
    uint16_t Bits;
    std::vector<TRGB> Palette;
  };
  for (const Case& c : std::vector<Case>{{1, pal2}, {4, pal16}, {8, pal256}, {24, {}}, {32, {}}}) {
    SCOPED_TRACE(c.Bits);
    // The builder stores 2 * 16 = 32 as header height, the same figure the directory entry below
    // claims, but supplies only 16 colour rows.
    const Bytes dib = Dib(
        16, 16, c.Bits, c.Palette,
        [&](int x, int y) {
          // The index is cut to the depth: at 1 bit only its lowest bit is left, and the expected
          // colour below is cut in the same way.
          if (c.Bits <= 8) return Bytes{uint8_t(index(x, y) & ((1 << c.Bits) - 1))};
          Bytes px = {uint8_t(x * 16), uint8_t(y * 16), 77};
          // The alpha says the same as the AND mask, so one expectation fits all depths whichever
          // of the two the reader uses.
          if (c.Bits == 32) px.push_back(clear(x, y) ? 0 : 255);
          return px;
        },
        clear);
    for (bool cursor : {false, true}) {
      SCOPED_TRACE(cursor);
      ReadOptions o;
      o.Cursor = cursor;
      // A palette of 256 does not fit the directory byte and becomes 0: 256 & 0xFF.
      const uint8_t colors = c.Bits <= 8 ? uint8_t(c.Palette.size() & 0xFF) : 0;
      // For the cursor the last two numbers are a hot spot, so the directory offers no bit count
      // and the depth has to come from the image header.
      auto d = Decode(BuildIco(cursor ? 2 : 1, {{16, 32, colors, 1, c.Bits, dib}}), o);
      ASSERT_FALSE(d->Aborted);
      ASSERT_EQ(d->Bmp.Width(), 16);
      ASSERT_EQ(d->Bmp.Height(), 16);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          EXPECT_EQ(d->Alpha(x, y), clear(x, y) ? 0 : 255) << x << "," << y;
          // The colour of a clear pixel is left out because the reader may paint the background
          // there.
          if (clear(x, y)) continue;
          const TRGB want = c.Bits == 1   ? c.Palette[index(x, y) & 1]
                            : c.Bits <= 8 ? c.Palette[index(x, y) & ((1 << c.Bits) - 1)]
                                          : TRGB{uint8_t(x * 16), uint8_t(y * 16), 77};
          ASSERT_EQ(d->Bmp.GetPixels(x, y), want) << x << "," << y;
        }
    }
  }
  // The rows a 16 x 32 directory names are there (a 16 x 64 header): 16 x 32 it is.
  auto tall = Decode(BuildIco(1, {{16, 32, 0, 1, 24, Plain24(16, 32)}}));
  ASSERT_FALSE(tall->Aborted);
  EXPECT_EQ(tall->Bmp.Height(), 32);
}

TEST_F(Ico, MasksAndAlpha) {
  auto clearLeft = [](int x, int) { return x == 0; };
  // 32 bits with all alpha 0: the AND mask is the transparency.
  auto zero = Decode(BuildIco(1, {{2, 2, 0, 1, 32, Dib(2, 2, 32, {}, [](int, int) { return Bytes{5, 6, 7, 0}; }, clearLeft)}}));
  // The mask must exist here: taking the stored alpha at its word would make the whole image
  // invisible.
  ASSERT_TRUE(zero->Mask);
  EXPECT_EQ(zero->Alpha(0, 0), 0);
  EXPECT_EQ(zero->Alpha(1, 1), 255);
  // Real alpha wins over the mask.
  auto real = Decode(BuildIco(1, {{2, 2, 0, 1, 32, Dib(2, 2, 32, {}, [](int x, int) { return Bytes{5, 6, 7, uint8_t(x ? 80 : 255)}; }, clearLeft)}}));
  ASSERT_TRUE(real->Mask);
  // The AND mask marks column 0 as clear, so 255 can only have come from the stored alpha.
  EXPECT_EQ(real->Alpha(0, 0), 255);
  EXPECT_EQ(real->Alpha(1, 0), 80);
  // 24 bits: the mask.
  auto rgb = Decode(BuildIco(1, {{2, 2, 0, 1, 24, Dib(2, 2, 24, {}, [](int, int) { return Bytes{1, 2, 3}; }, clearLeft)}}));
  EXPECT_EQ(rgb->Alpha(0, 1), 0);
  EXPECT_EQ(rgb->Bmp.GetPixels(0, 1), (TRGB{1, 2, 3}));
  // 4 bits: clear pixels show ICO_Background and get alpha 0; native keeps the indexes.
  const Bytes four = Dib(3, 1, 4, std::vector<TRGB>(16, TRGB{9, 9, 9}), [](int, int) { return Bytes{2}; }, clearLeft);
  // In the image above all pixels have index 2 and all palette colours are equal, so any
  // difference between columns 0 and 1 comes from the mask alone.
  ReadOptions o;
  o.Background = {0, 255, 0};
  auto bg = Decode(BuildIco(1, {{3, 1, 16, 1, 4, four}}), o);
  EXPECT_EQ(bg->Bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bg->Bmp.GetPixels(0, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(bg->Bmp.GetPixels(1, 0), (TRGB{9, 9, 9}));
  EXPECT_EQ(bg->Alpha(0, 0), 0);
  o.IgnoreAlpha = true;
  EXPECT_FALSE(Decode(BuildIco(1, {{3, 1, 16, 1, 4, four}}), o)->Mask);
  o.IgnoreAlpha = false;
  o.Native = true;
  auto n = Decode(BuildIco(1, {{3, 1, 16, 1, 4, four}}), o);
  ASSERT_EQ(n->Bmp.PixelFormat(), ie8p);
  // This pixel is clear in the mask, yet it keeps its index instead of being painted with the
  // background.
  EXPECT_EQ(n->Bmp.GetPixels_ie8(0, 0), 2);
  EXPECT_EQ(n->Bmp.GetPaletteUsed(), 16);
  // 1 bit: clear pixels become the background (white: bit XOR 1), and get alpha 0.
  const Bytes mono = Dib(2, 1, 1, {{0, 0, 0}, {255, 255, 255}}, [](int, int) { return Bytes{0}; }, clearLeft);
  auto w = Decode(BuildIco(1, {{2, 1, 2, 1, 1, mono}}));
  ASSERT_EQ(w->Bmp.PixelFormat(), ie1g);
  // The stored bit is 0 and the mask bit is set; with the default white background the result is 0
  // XOR 1 = 1.
  EXPECT_TRUE(w->Bmp.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(w->Bmp.GetPixels_ie1g(1, 0));
  EXPECT_EQ(w->Alpha(0, 0), 0);
  o = ReadOptions{};
  // With a black background the same clear pixel keeps its 0 bit, which shows that the flip
  // depends on the background.
  o.Background = {0, 0, 0};
  EXPECT_FALSE(Decode(BuildIco(1, {{2, 1, 2, 1, 1, mono}}), o)->Bmp.GetPixels_ie1g(0, 0));
}

TEST_F(Ico, PNGEntriesAndPlainBitmaps) {
  // A PNG entry keeps the PNG's own alpha (in the bitmap's alpha channel).
  auto png = Decode(ReadFileBytes(Sample("ico/pillow/hopper_draw.ico")));
  ASSERT_FALSE(png->Aborted);
  EXPECT_EQ(png->Params.ICO_Format(), ieifPNG);
  EXPECT_EQ(png->Params.ImageCount(), 1);
  EXPECT_TRUE(png->Bmp.HasAlphaChannel());
  // A stream that holds a BMP is read as one.
  const Bytes bmp = ReadFileBytes(Sample("bmp/bmpsuite/g/pal8.bmp"));
  auto b = Decode(bmp);
  ASSERT_FALSE(b->Aborted);
  EXPECT_EQ(b->Bmp.Width(), 127);
  // Cursors hold no PNG.
  Bytes cur = ReadFileBytes(Sample("ico/pillow/hopper_draw.ico"));
  // The low byte of the type field: 1 is an icon, 2 a cursor. The rest of the file stays a valid
  // PNG icon.
  cur[2] = 2;
  ReadOptions o;
  o.Cursor = true;
  EXPECT_TRUE(Decode(cur, o)->Aborted);
}

TEST_F(Ico, CursorsAndContentTests) {
  // The first image has its hot spot at (7, 9), the second at (1, 1); the builder's planes and
  // bits fields hold them.
  const Bytes cur = BuildIco(2, {{2, 2, 0, 7, 9, Plain24(2, 2)}, {2, 2, 0, 1, 1, Plain24(2, 2)}});
  ReadOptions o;
  o.Cursor = true;
  o.ParamsOnly = true;
  auto d = Decode(cur, o);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Params.CUR_XHotSpot(), 7);
  EXPECT_EQ(d->Params.CUR_YHotSpot(), 9);
  // The image has 24 bits, yet one sample a pixel is expected for a cursor when only the
  // parameters are read.
  EXPECT_EQ(d->Params.SamplesPerPixel(), 1);
  // An index out of range is a failure, and the bitmap stays untouched.
  o.ParamsOnly = false;
  o.Index = 2;
  auto out = Decode(cur, o);
  EXPECT_TRUE(out->Aborted);
  EXPECT_TRUE(out->Bmp.IsEmpty());
  // The full mask of a cursor comes back as it is.
  o.Index = 1;
  auto full = Decode(cur, o);
  EXPECT_FALSE(full->Aborted);
  // Nothing is clear in this cursor and a mask is still expected; for an icon, a fully opaque
  // image gives none.
  EXPECT_TRUE(full->Mask);

  auto test = [](const Bytes& b, bool (*f)(TStream*)) {
    TMemoryStream s;
    s.Write(b.data(), int64_t(b.size()));
    s.SetPosition(3);
    s.SetPosition(0);
    const bool r = f(&s);
    // Detection functions are tried one after another on the same stream, so each has to put the
    // position back where it found it.
    EXPECT_EQ(s.Position(), 0);
    return r;
  };
  const Bytes ico = BuildIco(1, {{2, 2, 0, 1, 24, Plain24(2, 2)}});
  EXPECT_TRUE(test(ico, TryICOStream));
  EXPECT_FALSE(test(ico, TryCURStream));
  EXPECT_TRUE(test(cur, TryCURStream));
  EXPECT_FALSE(test(cur, TryICOStream));
  // 22 bytes are the directory alone, with no byte of the image it refers to.
  EXPECT_FALSE(test(Bytes(ico.begin(), ico.begin() + 22), TryICOStream));
  Bytes bad = ico;
  bad[6 + 3] = 1; // reserved byte of the entry
  EXPECT_FALSE(test(bad, TryICOStream));
  bad = ico;
  // A one-entry directory ends at 22, so an image offset of 10 lies inside it.
  Put32(bad, 6 + 12, 10); // data inside the directory
  EXPECT_FALSE(test(bad, TryICOStream));
  TMemoryStream s;
  s.Write(cur.data(), int64_t(cur.size()));
  s.SetPosition(0);
  EXPECT_EQ(GetCURImageCount(&s), 2);
  // The stream is a cursor, and the icon count is 2 as well: the two functions count entries
  // whichever type the header gives.
  EXPECT_EQ(GetICOImageCount(&s), 2);
  EXPECT_EQ(s.Position(), 0);
}

TEST_F(Ico, HostileDirectoriesAndHeaders) {
  // The base file has 22 + 64 = 86 bytes: the entry at 6, the info header at 22. Each case below
  // copies it and breaks one thing, so a refusal can be traced to that change.
  const Bytes good = BuildIco(1, {{2, 2, 0, 1, 24, Plain24(2, 2)}});
  struct Case {
    std::string Name;
    Bytes Data;
  };
  std::vector<Case> cases;
  Bytes b = good;
  // 5000 entries would need 6 + 80000 bytes.
  Put16(b, 4, 5000); // a directory longer than the file
  cases.push_back({"directory beyond the stream", b});
  b = good;
  Put32(b, 6 + 12, 0x7FFFFFF0);
  cases.push_back({"image offset beyond the stream", b});
  b = good;
  Put32(b, 22, 12); // not a bitmap info header
  cases.push_back({"core header", b});
  b = good;
  Put32(b, 22, 0x10000);
  cases.push_back({"header longer than the stream", b});
  b = good;
  // The depth can come from the info header, the colour count or the entry's bit count; all three
  // have to be zeroed to leave the reader without one.
  Put16(b, 22 + 14, 0), b[6 + 2] = 0, Put16(b, 6 + 6, 0);
  cases.push_back({"no bit count anywhere", b});
  b = good;
  // Zero size bytes give way to the header's 60000 x 60000. At 24 bits a row takes 180000 bytes
  // and the colour rows 10.8 GB, far more than 86 bytes can back, so the read has to fail before
  // allocating.
  b[6] = 0, b[7] = 0, Put32(b, 22 + 4, 60000), Put32(b, 22 + 8, 120000);
  cases.push_back({"huge header size from a small file", b});
  b = good;
  Put32(b, 22 + 4, uint32_t(-5)), b[6] = 0;
  cases.push_back({"negative width", b});
  b = good;
  // This case has to stay last: the NativePixelFormat check after the loop takes it through
  // cases.back().
  Put16(b, 22 + 14, 16);
  cases.push_back({"16 bits", b});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Decode(c.Data);
    EXPECT_TRUE(d->Aborted);
    EXPECT_TRUE(d->Bmp.IsEmpty());
  }
  // An undecodable depth with NativePixelFormat raises, as the format table says.
  ReadOptions o;
  o.Native = true;
  EXPECT_THROW(Decode(cases.back().Data, o), EIEException);
  // Colour data cut short: zero-filled and a failure; a missing AND mask: opaque and fine.
  Bytes cut = BuildIco(1, {{2, 2, 0, 1, 24, Dib(2, 2, 24, {}, [](int, int) { return Bytes{50, 50, 50}; }, [](int x, int) { return x == 1; })}});
  // The mask of a 2 x 2 image is 2 rows of 4 bytes. Dropping those 8 bytes leaves the colour rows
  // complete, while the directory still states the full size.
  Bytes noMask(cut.begin(), cut.end() - 8);
  auto nm = Decode(noMask);
  EXPECT_FALSE(nm->Aborted);
  EXPECT_FALSE(nm->Mask);
  // Keeps one 8-byte row and 3 bytes of the next. Rows run bottom-up, so y = 1 is complete and y =
  // 0 has only its first pixel.
  Bytes shortColour(cut.begin(), cut.begin() + 22 + 40 + 8 + 3);
  auto sc = Decode(shortColour);
  EXPECT_TRUE(sc->Aborted);
  ASSERT_EQ(sc->Bmp.Width(), 2);
  // Checks one pixel from the complete bottom row; the next line checks one whose bytes were cut
  // off and which must be zero.
  EXPECT_EQ(sc->Bmp.GetPixels(0, 1), (TRGB{50, 50, 50}));
  EXPECT_EQ(sc->Bmp.GetPixels(1, 0), (TRGB{0, 0, 0}));
  // Resource data: no file header, the info header's own size.
  ReadOptions r;
  r.Resource = true;
  // The data starts directly with the info header, whose height of 4 stands for 2 image rows.
  auto res = Decode(Plain24(3, 2, 7), r);
  ASSERT_FALSE(res->Aborted);
  EXPECT_EQ(res->Bmp.Width(), 3);
  EXPECT_EQ(res->Bmp.Height(), 2);
  EXPECT_EQ(res->Params.ICO_Sizes()[0], (TSize{3, 2}));
  // A cursor resource has its hot spot in front of the info header, as two little-endian 16-bit
  // numbers: 4 and 5.
  Bytes resCur = {4, 0, 5, 0};
  const Bytes plain = Plain24(3, 2, 7);
  resCur.insert(resCur.end(), plain.begin(), plain.end());
  r.Cursor = true;
  auto rc = Decode(resCur, r);
  ASSERT_FALSE(rc->Aborted);
  EXPECT_EQ(rc->Params.CUR_XHotSpot(), 4);
  EXPECT_EQ(rc->Params.CUR_YHotSpot(), 5);
}

TEST_F(Ico, LargeIconCheck) {
  // 256 x 256 at 32 bits whose visible pixels lie in the top-left 40 x 30.
  auto visible = [](int x, int y) { return x >= 5 && x < 45 && y >= 10 && y < 40; };
  // The box spans x from 5 to 44 and y from 10 to 39, which is 40 x 30 pixels that do not start at
  // the corner, so the crop has to cut on all four sides.
  const Bytes img = Dib(256, 256, 32, {}, [&](int x, int y) { return Bytes{1, 2, 3, uint8_t(visible(x, y) ? 200 : 0)}; },
                        [](int, int) { return false; });
  // The single entry has width and height bytes 0, which is what makes it a candidate for the
  // large-icon check.
  const Bytes large = BuildIco(1, {{0, 0, 0, 1, 32, img}});
  ReadOptions o;
  EXPECT_FALSE(Decode(large, o)->Aborted);
  o.LargeIconCheck = ieLargeIconFail;
  EXPECT_TRUE(Decode(large, o)->Aborted);
  o.LargeIconCheck = ieLargeIconCrop;
  auto c = Decode(large, o);
  ASSERT_FALSE(c->Aborted);
  EXPECT_EQ(c->Bmp.Width(), 40);
  EXPECT_EQ(c->Bmp.Height(), 30);
  ASSERT_TRUE(c->Mask);
  // The mask is cropped with the image.
  EXPECT_EQ(c->Mask->Width(), 40);
  EXPECT_EQ(c->Mask->Height(), 30);
  // The new corner is pixel (5, 10) of the stored image; an uncropped or misplaced mask would give
  // 0 here.
  EXPECT_EQ(c->Alpha(0, 0), 200);
  // An entry with a width byte is no large icon; nor one whose pixels reach row 66.
  EXPECT_FALSE(Decode(BuildIco(1, {{0, 0, 0, 1, 32, img}, {16, 16, 0, 1, 24, Plain24(16, 16)}}), o)->Bmp.Width() != 256);
  // Only row 66 is visible, and faintly, with alpha 9; that is enough for the image to count as a
  // real large icon and stay uncropped.
  const Bytes tall = Dib(256, 256, 32, {}, [](int, int y) { return Bytes{1, 2, 3, uint8_t(y == 66 ? 9 : 0)}; },
                         [](int, int) { return false; });
  EXPECT_EQ(Decode(BuildIco(1, {{0, 0, 0, 1, 32, tall}}), o)->Bmp.Width(), 256);
}

// ---- Writing ----

struct Written {
  Bytes Data;
  bool Aborted = false;
};

// Writes to memory and returns the bytes with the abort flag. Sizes and Bits are matched by
// position and must have the same length; the writer's exceptions pass through.
Written WriteIco(TIEBitmap& B, TIOParams& P, const std::vector<TSize>& Sizes, const std::vector<int32_t>& Bits) {
  TMemoryStream s;
  Written w;
  TProgressRec pr;
  pr.Aborting = &w.Aborted;
  WriteICOStream(&s, &B, &P, pr, Sizes, Bits);
  w.Data.resize(size_t(s.Size()));
  s.SetPosition(0);
  s.Read(w.Data.data(), int64_t(w.Data.size()));
  return w;
}

// A 48 x 48 picture whose top-left quarter is transparent.
void Picture(TIEBitmap& B) {
  B.Allocate(48, 48, ie24RGB);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      // The gradients in red and green make each position distinct, with 47 * 5 = 235 still
      // fitting a byte; the blue checks of 8 pixels add hard edges.
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 5), uint8_t(y * 5), uint8_t(((x / 8 + y / 8) & 1) * 200)});
      B.SetAlpha(x, y, x < 24 && y < 24 ? 0 : 255);
    }
}

TEST_F(Ico, WriterDirectoryAndImages) {
  TIEBitmap b;
  Picture(b);
  TIOParams p;
  const Written w = WriteIco(b, p, {{16, 16}, {32, 32}, {256, 256}}, {8, 8, 32});
  ASSERT_FALSE(w.Aborted);
  const Bytes& f = w.Data;
  EXPECT_EQ(Get16(f, 2), 1u);
  EXPECT_EQ(Get16(f, 4), 3u);
  // 8-bit entries: colour count 255, planes and bit count 0; the 256 one: bytes 0, 1 plane, 32.
  EXPECT_EQ(f[6], 16);
  EXPECT_EQ(f[6 + 2], 255);
  EXPECT_EQ(Get16(f, 6 + 4), 0u);
  EXPECT_EQ(Get16(f, 6 + 6), 0u);
  // The third entry, after the 6-byte header and two entries of 16 bytes.
  const size_t e3 = 6 + 32;
  EXPECT_EQ(f[e3], 0);
  EXPECT_EQ(f[e3 + 1], 0);
  EXPECT_EQ(f[e3 + 2], 0);
  EXPECT_EQ(Get16(f, e3 + 4), 1u);
  EXPECT_EQ(Get16(f, e3 + 6), 32u);
  // Offset plus size of the last image must equal the file size, so nothing trails behind it and
  // its size field is exact.
  EXPECT_EQ(Get32(f, e3 + 12) + Get32(f, e3 + 8), f.size());
  // The 8-bit image: entry 0 of the palette is black and stands for the transparent pixels.
  const uint32_t off = Get32(f, 6 + 12);
  EXPECT_EQ(Get32(f, off + 8), 32u); // twice the height
  EXPECT_EQ(Get16(f, off + 14), 8u);
  EXPECT_EQ(Bytes(f.begin() + off + 40, f.begin() + off + 44), (Bytes{0, 0, 0, 0}));
  // The rows start after the 40-byte header and 256 palette entries of 4 bytes; at 8 bits and
  // width 16 a row needs no padding.
  const uint32_t rows = off + 40 + 1024;
  EXPECT_EQ(f[rows + 15 * 16], 0); // top-left pixel (last row stored)
  // The first stored row is the bottom one, so this is the opaque bottom-right pixel; it must not
  // use index 0, which is reserved for transparency.
  EXPECT_NE(f[rows + 0 * 16 + 15], 0);
  // The mask follows 16 rows of 16 bytes. Its own rows are 4 bytes long, so the top row starts at
  // 15 * 4.
  const uint32_t mask = rows + 16 * 16;
  EXPECT_EQ(f[mask + 15 * 4] & 0x80, 0x80); // its AND bit
  EXPECT_EQ(f[mask + 0 * 4] & 0x80, 0);
  // Read back: each image at its size, the alpha as written.
  for (int32_t i = 0; i < 3; ++i) {
    ReadOptions o;
    o.Index = i;
    auto d = Decode(f, o);
    ASSERT_FALSE(d->Aborted);
    const int32_t s = std::array<int32_t, 3>{16, 32, 256}[size_t(i)];
    EXPECT_EQ(d->Bmp.Width(), s);
    EXPECT_EQ(d->Alpha(0, 0), 0);
    EXPECT_EQ(d->Alpha(s - 1, s - 1), 255);
  }
  // One of the 256 entries is taken by the transparent black, which leaves 255 colours for the
  // picture.
  EXPECT_EQ(p.ColorMapCount(), 255); // the last palette built
}

TEST_F(Ico, WriterDepthsAndFormats) {
  TIEBitmap b;
  Picture(b);
  TIOParams p;
  // Bit count 15 writes 24 bits; 0 takes the parameters (here 1 bit: the source is ie24RGB).
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  Written w = WriteIco(b, p, {{20, 10}, {20, 10}, {20, 10}}, {15, 0, 4});
  ASSERT_FALSE(w.Aborted);
  const std::array<uint16_t, 3> bits = {24, 1, 4};
  for (int i = 0; i < 3; ++i) {
    // Each entry keeps its image offset in its last four bytes, at 12 from the entry's start.
    const uint32_t off = Get32(w.Data, 6 + 16 * size_t(i) + 12);
    EXPECT_EQ(Get16(w.Data, off + 14), bits[size_t(i)]) << i;
    ReadOptions o;
    o.Index = i;
    auto d = Decode(w.Data, o);
    EXPECT_FALSE(d->Aborted);
    EXPECT_EQ(d->Bmp.Width(), 20);
    EXPECT_EQ(d->Bmp.Height(), 10);
    // Whatever the depth, the AND mask carries the transparent quarter.
    EXPECT_EQ(d->Alpha(0, 0), 0);
    EXPECT_EQ(d->Alpha(19, 9), 255);
  }
  // PNG: complete PNG files, entries with 1 plane and 32 bits; read back with alpha.
  p.SetICO_Format(ieifPNG);
  w = WriteIco(b, p, {{32, 32}}, {32});
  ASSERT_FALSE(w.Aborted);
  EXPECT_EQ(Get16(w.Data, 6 + 4), 1u);
  EXPECT_EQ(Get16(w.Data, 6 + 6), 32u);
  // With a single entry the image begins at 22, and it must begin with the PNG signature and no
  // bitmap header.
  EXPECT_TRUE(std::equal(std::begin(IEICO_PNG_SIGNATURE), std::end(IEICO_PNG_SIGNATURE), w.Data.begin() + 22));
  auto d = Decode(w.Data);
  ASSERT_FALSE(d->Aborted);
  EXPECT_EQ(d->Params.ICO_Format(), ieifPNG);
  EXPECT_EQ(d->Alpha(0, 0), 0);
  EXPECT_EQ(d->Alpha(31, 31), 255);
  // Sizes above 256 are refused before anything is written; 256 is written as 0.
  TMemoryStream s;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  EXPECT_THROW(WriteICOStream(&s, &b, &p, pr, {{300, 300}}, {32}), EIEException);
  EXPECT_EQ(s.Size(), 0);
  // Empty lists are refused, and so, in the next line, are lists of different lengths, since each
  // size needs its own bit count.
  EXPECT_THROW(WriteICOStream(&s, &b, &p, pr, {}, {}), EIEException);
  EXPECT_THROW(WriteICOStream(&s, &b, &p, pr, {{16, 16}}, {8, 8}), EIEException);
}

TEST_F(Ico, WriteErrorsSetTheAbortFlag) {
  class TShortStream : public TMemoryStream {
  public:
    int64_t Write(const void* B, int64_t C) override {
      // Accepts 300 bytes in total and reports how many it took: with 250 stored, a request for
      // 100 writes 50, and later ones write 0. The 32 x 32 image at 24 bits needs over 3000, so
      // the writer is certain to meet a short write.
      const int64_t n = std::max<int64_t>(0, std::min(C, 300 - Size()));
      return TMemoryStream::Write(B, n);
    }
  };
  TIEBitmap b;
  Picture(b);
  TIOParams p;
  TShortStream s;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  WriteICOStream(&s, &b, &p, pr, {{32, 32}}, {24});
  EXPECT_TRUE(ab);
  // A stop through the progress event.
  TMemoryStream m;
  // The progress record still points to this flag, which the failed write above has set; it has to
  // be cleared before the next run.
  ab = false;
  // The callback sets the very flag the writer gets through pr.Aborting, as a user's cancel would
  // do during the write.
  pr.OnProgress = [&](TObject*, int32_t per) {
    if (per >= 50) ab = true;
  };
  WriteICOStream(&m, &b, &p, pr, {{16, 16}, {16, 16}, {16, 16}, {16, 16}}, {24, 24, 24, 24});
  EXPECT_TRUE(ab);
}

TEST_F(Ico, IcotoolListsOurIconsAsWritten) {
  // A missing tool fails the test instead of skipping it.
  ASSERT_TRUE(ToolAvailable("icotool", "icoutils"));
  TIEBitmap b;
  Picture(b);
  TIOParams p;
  const Written w = WriteIco(b, p, {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}, {4, 8, 24, 32, 32});
  const std::string file = fDir.File("multi.ico");
  WriteFileBytes(file, w.Data);
  const TToolResult listed = RunTool({"icotool", "-l", file});
  ASSERT_TRUE(Succeeded(listed));
  EXPECT_EQ(listed.Out, "--icon --index=1 --width=16 --height=16 --bit-depth=4 --palette-size=16\n"
                        "--icon --index=2 --width=24 --height=24 --bit-depth=8 --palette-size=256\n"
                        "--icon --index=3 --width=32 --height=32 --bit-depth=24 --palette-size=0\n"
                        "--icon --index=4 --width=48 --height=48 --bit-depth=32 --palette-size=0\n"
                        "--icon --index=5 --width=256 --height=256 --bit-depth=32 --palette-size=0\n");
  // icotool extracts every image, with the pixels and transparency our reader sees.
  ASSERT_TRUE(Succeeded(RunTool({"icotool", "-x", "-o", fDir.File(""), file})));
  EXPECT_TRUE(fs::exists(fDir.File("multi_5_256x256x32.png")));
  // Our indexes start at 0 and icotool's at 1, so index 2 belongs to multi_3. The names end in
  // width, height and bit depth.
  const std::vector<std::pair<int32_t, std::string>> extracted = {
      {0, "multi_1_16x16x4.png"}, {2, "multi_3_32x32x24.png"}, {3, "multi_4_48x48x32.png"}};
  for (const auto& [index, name] : extracted) {
    SCOPED_TRACE(name);
    QImage q(QString::fromStdString(fDir.File(name)));
    ASSERT_FALSE(q.isNull());
    q = q.convertToFormat(QImage::Format_RGBA8888);
    ReadOptions o;
    o.Index = index;
    auto d = Decode(w.Data, o);
    ASSERT_FALSE(d->Aborted);
    ASSERT_EQ(q.width(), d->Bmp.Width());
    int bad = 0;
    for (int32_t y = 0; y < q.height(); ++y)
      for (int32_t x = 0; x < q.width(); ++x) {
        const uint8_t* r = q.constScanLine(y) + 4 * x;
        const TRGB c = d->Bmp.GetPixels(x, y);
        const uint8_t a = d->Alpha(x, y);
        if (a != r[3] || (a != 0 && (c.r != r[0] || c.g != r[1] || c.b != r[2]))) ++bad;
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(Ico, MultiWriterKeepsEachImage) {
  TIEBitmap wide;
  wide.Allocate(300, 200, ie24RGB);
  wide.Fill(double(0x336699));
  // A single pixel with alpha 128 is enough: a 1-bit mask cannot express it, so the image has to
  // be stored with 32 bits.
  wide.SetAlpha(0, 0, 128); // partly transparent: 32 bits
  TIEBitmap pal;
  pal.Allocate(16, 16, ie8p);
  // Fill sets the index 3 everywhere, so the colour read back later also proves that the palette
  // was stored.
  pal.SetPalette(3, TRGB{1, 2, 3});
  pal.Fill(3.0);
  TIOParams palParams;
  palParams.SetBitsPerSample(8);
  palParams.SetSamplesPerPixel(1);
  TIEBitmap mono(8, 8, ie1g);
  mono.Fill(1.0);
  TMemoryStream s;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  // Images with a null parameter pointer get their depth from the bitmap itself; the second one
  // asks for 8 bits through its parameters.
  WriteMultiICOStream(&s, {{&wide, nullptr}, {&pal, &palParams}, {&mono, nullptr}}, pr);
  ASSERT_FALSE(ab);
  Bytes f(size_t(s.Size()));
  s.SetPosition(0);
  s.Read(f.data(), int64_t(f.size()));
  // 300 does not fit the directory byte, so the true size is found only in the image header, and
  // the read below depends on it.
  EXPECT_EQ(f[6], 0); // 300 x 200: width and height bytes 0
  EXPECT_EQ(f[7], 0);
  EXPECT_EQ(Get16(f, 6 + 6), 32u);
  // With three entries, offset 22 is the second directory entry and not image data as in the
  // one-image files.
  EXPECT_EQ(f[22], 16);
  EXPECT_EQ(f[22 + 2], 255);
  auto d0 = Decode(f);
  ASSERT_FALSE(d0->Aborted);
  EXPECT_EQ(d0->Bmp.Width(), 300);
  EXPECT_EQ(d0->Bmp.Height(), 200);
  EXPECT_EQ(d0->Alpha(0, 0), 128);
  ReadOptions o;
  o.Index = 1;
  auto d1 = Decode(f, o);
  EXPECT_EQ(d1->Bmp.GetPixels(4, 4), (TRGB{1, 2, 3}));
  o.Index = 2;
  auto d2 = Decode(f, o);
  EXPECT_EQ(d2->Params.BitsPerSample(), 1);
  EXPECT_TRUE(d2->Bmp.GetPixels_ie1g(3, 3));
}

// ---- Registry, detection and the I/O component ----

TEST_F(Ico, RegistryDetectionAndTheComponent) {
  for (int32_t id : {iofICO, iofCUR}) {
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(id);
    ASSERT_TRUE(info);
    EXPECT_FALSE(IEHasPlaceholderReader(info));
  }
  EXPECT_FALSE(IEHasPlaceholderWriter(IEFindFileFormatInfo(iofICO)));
  EXPECT_EQ(FindFileFormat(Sample("ico/pillow/python.ico")), iofICO);
  EXPECT_EQ(FindFileFormat(Sample("ico/twelvemonkeys/hand.cur")), iofCUR);
  EXPECT_EQ(IEGetICOFileImageCount(Sample("ico/pillow/python.ico")), 3);
  EXPECT_EQ(IEGetCURFileImageCount(Sample("ico/twelvemonkeys/hand.cur")), 1);

  TIEBitmap b;
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  // The file has three images, so index 2 is the last one, of width 48.
  io->Params()->SetICO_ImageIndex(2);
  ASSERT_TRUE(io->LoadFromFile(Sample("ico/pillow/python.ico")));
  EXPECT_EQ(b.Width(), 48);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(io->Params()->FileType(), iofICO);
  // The same component is used again for the cursor, whose file holds one image, so 0 is the only
  // valid index.
  io->Params()->SetCUR_ImageIndex(0);
  ASSERT_TRUE(io->LoadFromFile(Sample("ico/twelvemonkeys/hand.cur")));
  EXPECT_EQ(io->Params()->CUR_XHotSpot(), 15);
  EXPECT_EQ(b.PixelFormat(), ie1g);

  // The registry's icon writer takes ICO_Sizes and ICO_BitCount.
  Picture(b);
  TIOParams p;
  // Zero-initialised so that the unused slots stay empty; the count of 2 checked below shows that
  // they are not written as icons.
  TIOICOSizes sizes{};
  sizes[0] = {16, 16}, sizes[1] = {32, 32};
  p.SetICO_Sizes(sizes);
  TIOICOBitCount bits{};
  bits[0] = 32, bits[1] = 8;
  p.SetICO_BitCount(bits);
  TMemoryStream s;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  IEFindFileFormatInfo(iofICO)->WriteFunction(&s, &b, &p, pr);
  EXPECT_FALSE(ab);
  s.SetPosition(0);
  EXPECT_EQ(GetICOImageCount(&s), 2);
  // No sizes: one icon of the image's own size.
  TIOParams none;
  TMemoryStream e;
  IEFindFileFormatInfo(iofICO)->WriteFunction(&e, &b, &none, pr);
  // The flag is shared with the write above and was false after it, so a true value here would
  // come from this write.
  EXPECT_FALSE(ab);
  e.SetPosition(0);
  EXPECT_EQ(GetICOImageCount(&e), 1);
  TIEBitmap one;
  // Reads the file back through the bitmap's own Read, so the size check covers the writer's
  // default and this way in together.
  ASSERT_TRUE(one.Read(&e, iofICO));
  EXPECT_EQ(one.Width(), b.Width());
  EXPECT_EQ(one.Height(), b.Height());
}

} // namespace
