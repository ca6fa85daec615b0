// Photoshop writer: PackBits and names byte by byte, the document structure of each mode, the
// version limits, and our files opened by psd-tools and ImageMagick with the same merged image and
// layers (a layered view with hidden, clipped, half-opaque, masked and text layers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/psd.h"
#include "codecs/sample_form.h"
#include "core/ie_streams.h"
#include "platform/rtl/unicode.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "processing/resample_bitmap.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace {

using namespace pixtest;
using TBytes = std::vector<uint8_t>;

// Shared setup of the tests that write whole documents. The temporary directory serves as the
// configuration home as well as the place for the files the tests write, and both it and the
// codecs are ready before a test body runs. A fatal failure in SetUp keeps the body from running.
class PsdWrite : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  TTempDir fDir{"psdwrite"};
};

// The buffer must hold the worst case before the encoder runs: one header per 128 literal bytes,
// plus one for a partial last packet. For 300 bytes without runs that is 300 + 2 + 2 = 304, of
// which 303 are used. The encoder reports the written length in n, and the vector is cut to it.
TBytes Pack(const TBytes& In) {
  TBytes out(In.size() + In.size() / 128 + 2);
  int64_t n = 0;
  PSDPackBitsEncode(In.data(), int64_t(In.size()), out.data(), n);
  out.resize(size_t(n));
  return out;
}

// Decodes PackBits independently of the library's reader. The control byte is signed: 0 to 127
// copies the next c + 1 bytes, -1 to -127 repeats the next byte 1 - c times, and -128 stands alone
// and adds nothing. The N bytes must end at a packet boundary.
TBytes Unpack(const uint8_t* P, size_t N) {
  TBytes out;
  size_t i = 0;
  while (i < N) {
    const int8_t c = int8_t(P[i++]);
    if (c >= 0) {
      out.insert(out.end(), P + i, P + i + c + 1);
      i += size_t(c) + 1;
    } else if (c != -128) {
      out.insert(out.end(), size_t(1 - c), P[i++]);
    }
  }
  return out;
}

TEST(PsdPackBits, RunsAndLiterals) {
  const uint8_t b = 0x5A;
  // 0x81 is -127, a run of 128, the longest one packet can hold. The 2 bytes left over are too few
  // for a run, so they follow as a literal packet with header 1.
  EXPECT_EQ(Pack(TBytes(130, b)), (TBytes{0x81, b, 1, b, b}));
  // Runs of 2 or 3 stay inside literal runs.
  EXPECT_EQ(Pack(TBytes{7, 7, 7, 1, 2, 3, 4, 5}), (TBytes{7, 7, 7, 7, 1, 2, 3, 4, 5}));
  // Four equal bytes are the shortest run that gets its own packet: 0xFD is -3, which means 4
  // copies.
  EXPECT_EQ(Pack(TBytes{9, 9, 9, 9}), (TBytes{0xFD, 9}));
  EXPECT_EQ(Pack(TBytes{}), TBytes{});
  // Literal runs stop at 128 bytes; -128 is never produced.
  TBytes ramp(300);
  // Neighbouring bytes differ by 7, or by 8 where i passes 256, so there is no run at all. The 300
  // bytes split into literals of 128, 128 and 44, hence the three headers expected below.
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = uint8_t(i * 7 + i / 256);
  const TBytes p = Pack(ramp);
  EXPECT_EQ(p[0], 127);
  EXPECT_EQ(p.size(), 300u + 3);
  EXPECT_EQ(Unpack(p.data(), p.size()), ramp);
  // Mixed content decodes back; the worst case stays within one extra byte per 128.
  TBytes mixed;
  // Five bytes of 42 open each group of 15 and ten changing ones follow, so the encoder keeps
  // switching between run and literal packets.
  for (int i = 0; i < 1000; ++i)
    mixed.push_back(uint8_t((i / 5) % 3 == 0 ? 42 : i * 13));
  const TBytes q = Pack(mixed);
  EXPECT_EQ(Unpack(q.data(), q.size()), mixed);
}

// The coding rules spelled out a byte at a time: a run of 4 to 128 equal bytes where one starts,
// else the byte joins a literal run that is closed at 128.
TBytes PackByteAtATime(const TBytes& In) {
  TBytes out;
  const int64_t count = int64_t(In.size());
  // i is the byte being looked at and s the first byte not yet written. The bytes from s up to i
  // form the open literal run, which stays at 128 or less.
  int64_t s = 0, i = 0;
  auto flush = [&](int64_t end) {
    // An empty literal run must write nothing, as when the data starts with a run or two runs
    // follow each other. Its header would come out as 0xFF, which a decoder takes for a run of
    // two.
    if (end > s) {
      out.push_back(uint8_t(end - s - 1));
      out.insert(out.end(), In.begin() + s, In.begin() + end);
    }
  };
  while (i < count) {
    // A run is measured no further than one packet can hold, so 130 equal bytes give a run of 128
    // and then a fresh look at the last 2.
    const int64_t lim = std::min<int64_t>(count - i, 128);
    int64_t r = 1;
    while (r < lim && In[size_t(i + r)] == In[size_t(i)])
      ++r;
    if (r >= 4) {
      // The literals before the run have to go out first, or the packets would be out of order
      // with the data.
      flush(i);
      // The run header is 1 - r as a signed byte: 4 gives -3 (0xFD) and 128 gives -127 (0x81).
      out.push_back(uint8_t(1 - r));
      out.push_back(In[size_t(i)]);
      s = i += r;
    } else if (i - s == 128) {
      // Closes the full literal run without moving i. The byte at i is looked at again in the next
      // round and then starts a new literal run, since i - s is 0 by then.
      flush(i);
      s = i;
    } else {
      ++i;
    }
  }
  // Literals still open at the end of the data are written here. After a run that ends the data s
  // equals count, and nothing is added.
  flush(count);
  return out;
}

TEST(PsdPackBits, SameCodeAsByteAtATime) {
  // Alphabet sizes from runs everywhere to almost none; lengths around the 16-byte blocks the
  // encoder scans and the 128-byte packet limit.
  struct TCase {
    uint32_t Alphabet;
    size_t Length;
  };
  // A length of 3 is shorter than any run, 15, 16, 17 and 18 lie around one 16-byte block, and 129
  // leaves a single byte past a full packet.
  const TCase cases[] = {{1, 300}, {2, 1000}, {3, 17}, {3, 4096}, {4, 129}, {8, 5000},
                         {256, 256}, {256, 20000}, {2, 15}, {2, 16}, {2, 18}, {5, 3}};
  uint32_t seed = 99;
  for (const TCase& c : cases) {
    TBytes in(c.Length);
    for (auto& b : in) {
      // A linear congruential generator from a fixed seed gives the same data on each run of the
      // test. The top byte is taken because the low bits of such a generator repeat after short
      // periods.
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t((seed >> 24) % c.Alphabet);
    }
    SCOPED_TRACE(testing::Message() << "alphabet " << c.Alphabet << ", " << c.Length << " bytes");
    EXPECT_EQ(Pack(in), PackByteAtATime(in));
    // Runs that end right at a block edge or at the end of the data.
    for (size_t at : {size_t(12), size_t(13), size_t(14), c.Length >= 4 ? c.Length - 4 : 0})
      if (at + 4 <= in.size()) {
        // Four bytes at offset 12 end exactly at the 16-byte edge, while at 13 and 14 they cross
        // it; the last offset puts them at the very end of the data. With the small alphabets 200
        // does not occur elsewhere, so the run is exactly 4 long. Offsets that do not fit, such as
        // all of them for the length of 3, are skipped.
        TBytes run = in;
        std::fill(run.begin() + at, run.begin() + at + 4, uint8_t(200));
        EXPECT_EQ(Pack(run), PackByteAtATime(run));
      }
  }
}

TEST(PsdNames, WindowsCodePageAndLength) {
  // The accented letter becomes the single byte E9 of Windows-1252. The check mark has no place in
  // that code page and turns into a question mark, 3F.
  EXPECT_EQ(PSDLayerNameBytes("Café ✓"), std::string("\x43\x61\x66\xE9\x20\x3F"));
  // These characters lie in the 80 to 9F range, where Windows-1252 differs from Latin-1: the euro
  // sign is 80, the long dash 97 and the ligature 9C.
  EXPECT_EQ(PSDLayerNameBytes("€ — œ"), std::string("\x80\x20\x97\x20\x9C"));
  // The name is stored behind a one-byte length, so 255 bytes is the most it can have.
  EXPECT_EQ(PSDLayerNameBytes(std::string(300, 'a')).size(), 255u);
  EXPECT_EQ(PSDLayerNameBytes(std::string(200, 'x') + std::string(100, '\xE9') /* broken UTF-8 */).size(), 255u);
}

TEST(PsdBlendKeys, InverseOfTheReadersTable) {
  // The keys are compared by a fixed length of 4, since trailing spaces belong to them, as in "mul
  // ".
  EXPECT_EQ(std::string(OperationToBlendKey(ielMul), 4), "mul ");
  EXPECT_EQ(std::string(OperationToBlendKey(ielLuminosity), 4), "lum ");
  EXPECT_EQ(std::string(OperationToBlendKey(ielXFader), 4), "sLit");
  EXPECT_EQ(std::string(OperationToBlendKey(ielNormal), 4), "norm");
  // ielAdd shares its key with ielNormal, so the key in the file no longer tells the two apart.
  EXPECT_EQ(std::string(OperationToBlendKey(ielAdd), 4), "norm");
}

// ---- the stored structure, read back independently ----

struct TDoc {
  // What Parse found in a file. The fields are filled in file order, so a parse that stops early
  // leaves the later ones at their defaults and Ok false. Ok therefore has to be checked before
  // Planes is indexed.
  uint16_t Version = 0, Channels = 0, Depth = 0, Mode = 0;
  uint32_t Rows = 0, Cols = 0;
  TBytes ColorTable;
  std::map<uint16_t, TBytes> Resources;
  uint64_t LayerSectionLength = 0;
  uint16_t MergedCompression = 0;
  std::vector<TBytes> Planes; // merged channels, rows decoded
  bool Ok = false;
};

// Walks the five sections in their file order: header, colour table, image resources, layer
// section, merged image. It uses none of the library's PSD reader, so an error shared by writer
// and reader still shows. The layer section is measured and skipped, and the merged image is read
// as PackBits rows.
TDoc Parse(const TBytes& F) {
  TDoc d;
  size_t p = 0;
  // Tells whether n more bytes exist at the current p, which is captured by reference and so moves
  // with the parse.
  auto need = [&](size_t n) { return p + n <= F.size(); };
  if (!need(26) || std::memcmp(F.data(), "8BPS", 4) != 0) return d;
  // The header is 26 bytes long. Bytes 6 to 11 between version and channel count are reserved, and
  // the fields are big-endian.
  d.Version = IEGetBE16(&F[4]);
  d.Channels = IEGetBE16(&F[12]);
  d.Rows = IEGetBE32(&F[14]);
  d.Cols = IEGetBE32(&F[18]);
  d.Depth = IEGetBE16(&F[22]);
  d.Mode = IEGetBE16(&F[24]);
  p = 26;
  // Version 2, the large document format, widens two fields used here: the layer section length
  // from 4 to 8 bytes and the row byte counts from 2 to 4.
  const bool psb = d.Version == 2;
  uint32_t n = IEGetBE32(&F[p]);
  p += 4;
  d.ColorTable.assign(F.begin() + long(p), F.begin() + long(p + n));
  p += n;
  const uint32_t resLen = IEGetBE32(&F[p]);
  p += 4;
  const size_t resEnd = p + resLen;
  while (p < resEnd) {
    // Resource data of odd length is followed by a pad byte. The parity of the file offset can be
    // used because the section starts at an even one: 26 + 4 + 4 = 34 without a colour table, 802
    // with its 768 bytes.
    if (p & 1) ++p;
    // The 12 bytes before the data are the signature (4), the id (2), an empty name with its
    // padding (2) and the length (4). A resource with a name would not fit these offsets.
    if (p + 12 > resEnd || std::memcmp(&F[p], "8BIM", 4) != 0) break;
    const uint16_t id = IEGetBE16(&F[p + 4]);
    const uint32_t len = IEGetBE32(&F[p + 8]);
    d.Resources[id].assign(F.begin() + long(p + 12), F.begin() + long(p + 12 + len));
    p += 12 + len;
  }
  // The parse goes on from the declared end of the section, wherever the loop stopped, so one odd
  // resource does not shift what follows.
  p = resEnd;
  d.LayerSectionLength = psb ? IEGetBE64(&F[p]) : IEGetBE32(&F[p]);
  p += (psb ? 8 : 4) + d.LayerSectionLength;
  if (!need(2)) return d;
  d.MergedCompression = IEGetBE16(&F[p]);
  p += 2;
  const size_t entry = psb ? 4 : 2;
  // The byte counts of all rows come first, channel after channel, and the packed rows follow in
  // the same order. With 11 rows, row 2 of channel 1 has entry 13.
  const size_t rows = size_t(d.Rows) * d.Channels;
  if (!need(rows * entry)) return d;
  std::vector<size_t> counts(rows);
  for (size_t i = 0; i < rows; ++i)
    counts[i] = psb ? IEGetBE32(&F[p + i * 4]) : IEGetBE16(&F[p + i * 2]);
  p += rows * entry;
  for (size_t c = 0; c < d.Channels; ++c) {
    TBytes plane;
    for (size_t y = 0; y < d.Rows; ++y) {
      const size_t k = counts[c * d.Rows + y];
      if (!need(k)) return d;
      // Rows are packed one by one and no packet crosses into the next row, so each is unpacked
      // from exactly its own count of bytes.
      const TBytes row = Unpack(&F[p], k);
      plane.insert(plane.end(), row.begin(), row.end());
      p += k;
    }
    d.Planes.push_back(plane);
  }
  // The last row has to end at the last byte of the file. Wrong row counts or trailing bytes leave
  // Ok false even though the planes were filled.
  d.Ok = p == F.size();
  return d;
}

// Writes B without a layer list and gives back the bytes of the file. A caller that expects a
// refusal passes Aborting and checks it; for the others an abort counts as a test failure. P is
// open to change by the writer, which a test below relies on.
TBytes WriteDoc(TIEBitmap& B, TIOParams& P, bool* Aborting = nullptr) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  WritePSDStream(&m, &P, pr, {}, &B);
  if (Aborting)
    *Aborting = aborting;
  else
    EXPECT_FALSE(aborting);
  const auto* s = static_cast<const uint8_t*>(m.Memory());
  return TBytes(s, s + m.Size());
}

// A repeatable test picture: the same size and seed give the same pixels, so a test can call it
// again instead of keeping a copy. Green drops by 50 after column 10, which makes a hard vertical
// edge, and values over 255 wrap, as red does for x = 39 and seed 5 (356 becomes 100).
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, int seed) {
  return RgbBitmap(w, h, [seed](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 9 + seed), uint8_t(y * 4 + (x > 10 ? 0 : 50)), uint8_t(x + y * seed)};
  });
}

// Three bytes per pixel, row after row without row padding. The tools give their RGB pixels in the
// same layout, so the results can be compared directly.
TBytes RgbOf(TIEBitmap& B) {
  TBytes out;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixels(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

TEST_F(PsdWrite, RgbImageStructure) {
  auto b = Picture(37, 11, 3);
  TIOParams p;
  // Without layers the merged image is the only picture in the file, so the writer overrides this
  // request. The parameter reads true after the write, and resource 1057 says so too.
  p.SetPSD_HasMergedImage(false);
  p.SetDpiX(300);
  p.SetDpiY(150);
  const TDoc d = Parse(WriteDoc(*b, p));
  ASSERT_TRUE(d.Ok);
  EXPECT_TRUE(p.PSD_HasMergedImage());
  EXPECT_EQ(d.Version, 1);
  EXPECT_EQ(d.Channels, 3);
  EXPECT_EQ(d.Depth, 8);
  EXPECT_EQ(d.Mode, 3);
  EXPECT_EQ(d.Rows, 11u);
  EXPECT_EQ(d.Cols, 37u);
  EXPECT_TRUE(d.ColorTable.empty());
  ASSERT_EQ(d.Resources.count(1005), 1u);
  // Resolutions are stored as 16.16 fixed point, hence the factor 65536. The horizontal one is at
  // offset 0 and the vertical one at offset 8.
  EXPECT_EQ(IEGetBE32(&d.Resources.at(1005)[0]), 300u * 65536);
  EXPECT_EQ(IEGetBE32(&d.Resources.at(1005)[8]), 150u * 65536);
  ASSERT_EQ(d.Resources.count(1057), 1u);
  EXPECT_EQ(d.Resources.at(1057)[4], 1); // has a merged image
  EXPECT_EQ(d.LayerSectionLength, 0u);
  EXPECT_EQ(d.MergedCompression, 1);
  const TBytes rgb = RgbOf(*b);
  // The file keeps whole colour planes while RgbOf interleaves them: pixel i of channel c is
  // compared with byte i * 3 + c.
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < size_t(37 * 11); ++i)
      ASSERT_EQ(d.Planes[c][i], rgb[i * 3 + c]) << c << " " << i;
}

TEST_F(PsdWrite, ChannelOrderOfEachFormat) {
  struct TCase {
    TIEPixelFormat Format;
    uint16_t Mode, Depth, Channels;
  };
  for (const TCase& t : {TCase{ie1g, 0, 1, 1}, TCase{ie8g, 1, 8, 1}, TCase{ie16g, 1, 16, 1}, TCase{ie8p, 2, 8, 1},
                         TCase{ie32RGB, 3, 8, 4}, TCase{ie48RGB, 3, 16, 3}, TCase{ieCMYK, 4, 8, 4},
                         TCase{ieCIELab, 9, 8, 3}}) {
    SCOPED_TRACE(t.Format);
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(9, 2, t.Format));
    // Both rows are cleared and only the first three bytes of row 0 are set after that. A value
    // found elsewhere in a plane thus comes from the writer's conversion, such as the 128 of the
    // empty Lab pixel that starts row 1.
    std::memset(b.GetScanLine(0), 0, size_t(b.RowLen()));
    std::memset(b.GetScanLine(1), 0, size_t(b.RowLen()));
    auto* row = static_cast<uint8_t*>(b.GetScanLine(0));
    row[0] = 10, row[1] = 20, row[2] = 30;
    TIOParams p;
    const TDoc d = Parse(WriteDoc(b, p));
    ASSERT_TRUE(d.Ok);
    EXPECT_EQ(d.Mode, t.Mode);
    EXPECT_EQ(d.Depth, t.Depth);
    EXPECT_EQ(d.Channels, t.Channels);
    switch (t.Format) {
    case ie32RGB: // stored blue, green, red
      EXPECT_EQ(d.Planes[0][0], 30);
      // Plane 0 is red, the third byte of a pixel in memory, and plane 2 is blue, the first.
      EXPECT_EQ(d.Planes[2][0], 10);
      break;
    case ieCIELab: // a and b offset by 128
      EXPECT_EQ(d.Planes[0][0], 10);
      EXPECT_EQ(d.Planes[1][0], 20 + 128);
      EXPECT_EQ(d.Planes[2][9], 128);
      break;
    case ie48RGB: // words, big-endian in the file
      // The memory bytes 10 and 20 form the little-endian word 20 * 256 + 10 = 5130, which must
      // read the same as a big-endian word from the file. The next word is 30 with a high byte of
      // 0.
      EXPECT_EQ(IEGetBE16(&d.Planes[0][0]), 20 * 256 + 10);
      EXPECT_EQ(IEGetBE16(&d.Planes[1][0]), 30);
      break;
    case ie16g: // words, big-endian in the file
      EXPECT_EQ(IEGetBE16(&d.Planes[0][0]), 20 * 256 + 10);
      break;
    case ie1g: // set bits are white here, black there
      EXPECT_EQ(d.Planes[0][0], uint8_t(~10));
      // Nine pixels of one bit take 2 whole bytes, so the two rows make 4.
      EXPECT_EQ(d.Planes[0].size(), 4u);
      break;
    case ie8p:
      // 256 entries of three bytes.
      EXPECT_EQ(d.ColorTable.size(), 768u);
      ASSERT_EQ(d.Resources.count(1047), 1u);
      EXPECT_EQ(IEGetBE16(d.Resources.at(1047).data()), 255);
      break;
    default:
      // Grey and CMYK keep the byte as it is, so the first byte of the first pixel opens the first
      // plane, without inversion for CMYK.
      EXPECT_EQ(d.Planes[0][0], 10);
      break;
    }
  }
}

// Float grey has no document mode of its own: it is written as 16-bit grey, and its alpha with it.
TEST_F(PsdWrite, FloatGreyGoesAsSixteenBitGreyWithItsAlpha) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(9, 5, ie32f));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      // The values run evenly from 0 to exactly 1, as the last pixel is (8 + 9 * 4) / 44, which
      // covers the full range of the conversion to 16 bits.
      static_cast<float*>(b.GetScanLine(y))[x] = float(x + 9 * y) / 44.0f;
      b.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 30 + y));
    }
  // The expected pixels come from the program's own conversion to 16-bit grey, so the test asks
  // that saving converts in the same way.
  TIEBitmap want;
  want.Assign(&b);
  want.SetPixelFormat(ie16g);
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  TMemoryStream m;
  io->SaveToStreamPSD(&m);
  ASSERT_FALSE(io->Aborting()) << io->LastError();
  const auto* bytes = static_cast<const uint8_t*>(m.Memory());
  const TDoc d = Parse(TBytes(bytes, bytes + m.Size()));
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Mode, 1); // grey
  EXPECT_EQ(d.Depth, 16);
  EXPECT_EQ(d.Channels, 2);
  // The stream stands at its end after the save and has to be rewound before reading.
  m.SetPosition(0);
  TIEBitmap back;
  auto reader = TVevozAdIO::CreateFromBitmap(&back);
  reader->Params()->SetNativePixelFormat(true);
  ASSERT_TRUE(reader->LoadFromStreamPSD(&m)) << reader->LastError();
  ASSERT_EQ(back.PixelFormat(), ie16g);
  EXPECT_EQ(PixelBytes(back), PixelBytes(want));
  ASSERT_TRUE(back.HasAlphaChannel());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x)
      ASSERT_EQ(back.GetAlpha(x, y), uint8_t(x * 30 + y)) << x << "," << y;
}

TEST_F(PsdWrite, RefusedFormatsAndVersionLimits) {
  TIOParams p;
  {
    // A bitmap with no pixels must be refused before the first byte: the stream stays empty and
    // the abort flag is set.
    TIEBitmap none;
    bool aborting = false;
    EXPECT_TRUE(WriteDoc(none, p, &aborting).empty());
    EXPECT_TRUE(aborting);
  }
  TIEBitmap wide;
  // One column over the 30000 pixels a side that version 1 allows. The refusal text has to point
  // the user to the .psb format.
  ASSERT_TRUE(wide.Allocate(30001, 2, ie8g));
  wide.Fill(0);
  EXPECT_NE(PSDWriteRefusal(&wide, {}, false).find(".psb"), std::string::npos);
  bool aborting = false;
  EXPECT_TRUE(WriteDoc(wide, p, &aborting).empty());
  EXPECT_TRUE(aborting);
  // The large document format holds it, with 32-bit row counts.
  p.SetPSD_LargeDocumentFormat(true);
  const TDoc d = Parse(WriteDoc(wide, p));
  EXPECT_TRUE(d.Ok);
  EXPECT_EQ(d.Version, 2);
  EXPECT_EQ(d.Cols, 30001u);
  TIEBitmap huge;
  // One row over the 300000 allowed in the large format, so the refusal comes even with the large
  // flag set. At one pixel of one bit per row the bitmap stays small.
  ASSERT_TRUE(huge.Allocate(1, 300001, ie1g));
  EXPECT_FALSE(PSDWriteRefusal(&huge, {}, true).empty());
}

TEST_F(PsdWrite, ThumbnailAndMetadataResources) {
  auto b = Picture(20, 10, 1);
  TIOParams p;
  p.SetEXIF_Bitmap(Picture(160, 120, 2));
  p.SetXMP_Info("<x:xmpmeta/>");
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("Maker");
  const TDoc d = Parse(WriteDoc(*b, p));
  ASSERT_TRUE(d.Ok);
  ASSERT_EQ(d.Resources.count(1036), 1u);
  const TBytes& t = d.Resources.at(1036);
  ASSERT_GT(t.size(), 30u);
  // The thumbnail's 28-byte header starts with six 32-bit fields: format 1 for JPEG, width,
  // height, bytes per row (160 * 3 = 480), total size (480 * 120 = 57600) and the size of the JPEG
  // data, which is all that follows the header.
  const uint32_t want[6] = {1, 160, 120, 480, 57600, uint32_t(t.size() - 28)};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(IEGetBE32(&t[size_t(i) * 4]), want[i]) << i;
  // The header ends with two 16-bit fields, 24 bits per pixel and 1 plane. FF D8 right after it is
  // the start marker of a JPEG stream.
  EXPECT_EQ(IEGetBE16(&t[24]), 24);
  EXPECT_EQ(IEGetBE16(&t[26]), 1);
  EXPECT_EQ(t[28], 0xFF);
  EXPECT_EQ(t[29], 0xD8);
  ASSERT_EQ(d.Resources.count(1060), 1u);
  EXPECT_EQ(std::string(d.Resources.at(1060).begin(), d.Resources.at(1060).end()), "<x:xmpmeta/>");
  // EXIF without the "Exif" header: the TIFF structure itself.
  ASSERT_EQ(d.Resources.count(1058), 1u);
  const TBytes& e = d.Resources.at(1058);
  ASSERT_GT(e.size(), 8u);
  // The length is given because the last of the four bytes is zero and would otherwise end the
  // string after three.
  EXPECT_EQ(std::string(e.begin(), e.begin() + 4), std::string("II*\0", 4));
  EXPECT_NE(std::string(e.begin(), e.end()).find("Maker"), std::string::npos);
}

// The thumbnail resource comes back as the picture it holds (JPEG: near, not exact), every row of it.
TEST_F(PsdWrite, ThumbnailResourceReadsBack) {
  auto b = Picture(20, 10, 1);
  TIOParams p;
  // A smooth picture, as thumbnails are: JPEG keeps it close.
  auto smooth = [] {
    // None of the three values wraps in this size: red ends at 199, green at 238 and blue goes
    // down to 121. A wrap would make a hard edge, which JPEG blurs.
    return RgbBitmap(160, 120, [](int32_t x, int32_t y) {
      return TRGB{uint8_t(x + 40), uint8_t(y * 2), uint8_t(200 - x / 2)};
    });
  };
  // The picture is made twice, one to hand over to the parameters and one to keep for the
  // comparison.
  auto thumb = smooth();
  p.SetEXIF_Bitmap(smooth());
  const TBytes file = WriteDoc(*b, p);
  TIEMemStream s(const_cast<uint8_t*>(file.data()), int64_t(file.size()));
  TIEBitmap back;
  TIOParams rp;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  ReadPSDStream(&s, &back, &rp, nullptr, false, pr);
  ASSERT_FALSE(aborting);
  ASSERT_NE(rp.EXIF_Bitmap(), nullptr);
  TIEBitmap& got = *rp.EXIF_Bitmap();
  ASSERT_EQ(got.Width(), 160);
  ASSERT_EQ(got.Height(), 120);
  const TBytes want = RgbOf(*thumb), have = RgbOf(got);
  ASSERT_EQ(have.size(), want.size());
  // The worst row: a row left undecoded is black, far from the picture.
  int64_t worst = 0;
  // 480 bytes make a row, so diff / 480 is the mean error per sample of that row. The mean over
  // the whole picture would hide a single bad row among 120, so the largest row value is the one
  // tested.
  for (size_t row = 0; row < 120; ++row) {
    int64_t diff = 0;
    for (size_t i = row * 480; i < (row + 1) * 480; ++i)
      diff += std::abs(int32_t(have[i]) - int32_t(want[i]));
    worst = std::max(worst, diff / 480);
  }
  EXPECT_LT(worst, 12);
}

TEST_F(PsdWrite, BitmapModeDocumentHasNoLayerRecords) {
  TVevozAdView v;
  TIEBitmap bw;
  ASSERT_TRUE(bw.Allocate(17, 5, ie1g));
  bw.Fill(1);
  v.GetIEBitmap()->Assign(&bw);
  v.LayersAdd(Picture(4, 4, 1).get(), 2, 1, true);
  TMemoryStream s;
  v.IO()->SaveToStreamPSD(&s);
  ASSERT_FALSE(v.IO()->Aborting());
  const auto* f = static_cast<const uint8_t*>(s.Memory());
  const TBytes file(f, f + s.Size());
  const TDoc d = Parse(file);
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Mode, 0);
  // The section holds the zero layer info length and the empty global mask info.
  EXPECT_EQ(d.LayerSectionLength, 8u);
}

// ---- the oracles ----

const char* kPsdToolsScript = R"PY(
import sys
from psd_tools import PSDImage
for name in sys.argv[1:]:
  psd = PSDImage.open(name)
  print("doc|%d|%d|%d|%d|%d" % (psd.version, psd.width, psd.height, psd.depth, psd.channels))
  m = psd.topil()
  print("merged|" + (m.convert("RGB").tobytes().hex() if m is not None else "none"))
  for l in psd:
    mask = ""
    if l.mask is not None and l.mask.size != (0, 0):
      mask = "%d,%d,%d,%d" % (l.mask.left, l.mask.top, l.mask.right, l.mask.bottom)
    im = l.topil()
    px = im.convert("RGBA").tobytes().hex() if im is not None else ""
    # psd-tools takes the stored name as Mac Roman: back to the stored bytes.
    print("layer|%s|%d|%d|%d|%d|%d|%d|%d|%s|%s|%s" % (l.name.encode("mac_roman").hex(), l.left, l.top, l.width, l.height, l.opacity,
          int(l.visible), int(l.clipping_layer), l.blend_mode.name, mask, px))
)PY";

// One layer line of the script. The members stand in the order the script prints them, because
// PsdTools fills the struct by position; a change in one place needs the same change in the other.
struct TLayerInfo {
  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0, Opacity = 0, Visible = 0, Clipping = 0;
  std::string Blend, Mask, Rgba;
};
// The result for one file. Ok is set once its "doc" line was seen, and Error holds text only when
// the run of the tool itself failed.
struct TPsdTools {
  bool Ok = false;
  std::string Doc, Merged, Error;
  std::vector<TLayerInfo> Layers;
};

std::vector<std::string> Split(const std::string& S) {
  std::vector<std::string> out;
  std::stringstream ss(S);
  std::string f;
  while (std::getline(ss, f, '|'))
    out.push_back(f);
  // getline gives no field after a final separator, so the empty last field is added by hand. A
  // layer without pixels ends in a separator and would otherwise have 11 fields instead of 12, and
  // be dropped.
  if (!S.empty() && S.back() == '|') out.push_back("");
  return out;
}

// One run of psd-tools over all Files (its start is slow), a result per file.
std::vector<TPsdTools> PsdTools(const std::vector<std::string>& Files) {
  std::vector<std::string> args = {ReferencePython(), "-c", kPsdToolsScript};
  args.insert(args.end(), Files.begin(), Files.end());
  const TToolResult t = RunTool(args);
  std::vector<TPsdTools> out;
  if (!t.Ok()) {
    // When the run fails no output can be matched to a file, so each file gets the same error text
    // and callers can still index the result.
    out.resize(Files.size());
    for (TPsdTools& r : out)
      r.Error = t.Describe();
    return out;
  }
  std::stringstream ss(t.Out);
  std::string line;
  while (std::getline(ss, line)) {
    const auto f = Split(line);
    // A "doc" line opens the result of the next file, and the lines after it belong to that file.
    // Text before the first one is ignored.
    if (f[0] == "doc") {
      out.emplace_back();
      out.back().Ok = true;
      out.back().Doc = line.substr(4);
    }
    if (out.empty()) continue;
    TPsdTools& r = out.back();
    if (f[0] == "merged") r.Merged = f.size() > 1 ? f[1] : "";
    if (f[0] == "layer" && f.size() >= 12)
      r.Layers.push_back({f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]),
                          std::stoi(f[7]), std::stoi(f[8]), f[9], f[10], f[11]});
  }
  // Gives a result with Ok false to files the output never reached, so the vector has one entry
  // per file.
  out.resize(Files.size());
  return out;
}
TPsdTools PsdTools(const std::string& File) { return PsdTools(std::vector<std::string>{File}).front(); }

// Lower-case digits, two per byte, the same text as Python's bytes.hex(), so that pixels can be
// compared as strings.
std::string Hex(const TBytes& B) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : B) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Frame picks an image of the file: 0 is the merged image and the layers count from 1, bottom
// first. Map names the raw output, such as rgb or rgba, at 8 bits per sample. A failed run is
// reported here but still returns what was printed, so callers that index the bytes check their
// number first.
TBytes Magick(const std::string& File, int Frame, const char* Map = "rgb") {
  const TToolResult r = RunTool({"convert", File + "[" + std::to_string(Frame) + "]", "-depth", "8", std::string(Map) + ":-"});
  EXPECT_TRUE(r.Ok()) << r.Describe();
  return TBytes(r.Out.begin(), r.Out.end());
}

TEST_F(PsdWrite, PlainImagesOpenAlikeInPsdToolsAndImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  struct TCase {
    const char* Name;
    TIEPixelFormat Format;
  };
  const std::vector<TCase> cases = {TCase{"rgb.psd", ie24RGB}, TCase{"indexed.psd", ie8p}, TCase{"rgb.psb", ie24RGB},
                                    TCase{"deep.psd", ie48RGB}};
  std::vector<std::string> files;
  std::vector<TBytes> expected;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    auto src = Picture(40, 23, 5);
    TIEBitmap b;
    b.Assign(src.get());
    if (t.Format != ie24RGB) b.SetPixelFormat(t.Format);
    // The expected colours are taken after the conversion to the stored format, so what a palette
    // or a change of depth alters is part of the expectation.
    TIEBitmap shown;
    shown.Assign(&b);
    shown.SetPixelFormat(ie24RGB);
    expected.push_back(RgbOf(shown));
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    files.push_back(fDir.File(t.Name));
    io->SaveToFile(files.back());
    ASSERT_FALSE(io->Aborting());
    // The large document format follows from the file extension: the save sets the parameter for
    // .psb alone.
    EXPECT_EQ(io->Params()->PSD_LargeDocumentFormat(), std::string(t.Name).ends_with(".psb"));
    // ImageMagick 6 takes no indexed document of one channel (it wants three).
    if (t.Format != ie8p) {
      EXPECT_EQ(Magick(files.back(), 0), expected.back());
    }
  }
  // One run after the loop covers all files, and result i belongs to case i.
  const std::vector<TPsdTools> pt = PsdTools(files);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    ASSERT_TRUE(pt[i].Ok) << pt[i].Error;
    EXPECT_EQ(pt[i].Doc.substr(0, 1), std::string(cases[i].Name).ends_with(".psb") ? "2" : "1");
    EXPECT_EQ(pt[i].Merged, Hex(expected[i]));
  }
}

// Background, a hidden half-opaque clipped layer with a mask, a text layer.
void BuildLayeredView(TVevozAdView& V) {
  V.GetIEBitmap()->Assign(Picture(48, 32, 1).get());
  V.GetLayer(0)->SetName("Background");
  auto top = Picture(12, 9, 2);
  const int32_t a = V.LayersAdd(top.get(), 5, 7, true);
  TIELayer* la = V.GetLayer(a);
  la->SetName("Café ✓");
  la->SetVisible(false);
  // Not cropped to the layer below is what the file stores as a clipping value of 1, so the flag
  // has the opposite sense there.
  la->SetCropped(false);
  la->SetOpacity(0.5);
  la->SetOperation(ielMul);
  TIEBitmap mask;
  // The mask lies at (3, 8) with 20 x 6 pixels and the layer at (5, 7) with 12 x 9. The mask is
  // wider than the layer but misses its rows 7, 14 and 15, so both the values inside and the value
  // outside the rectangle come into play.
  ASSERT_TRUE(mask.Allocate(20, 6, ie8g));
  for (int32_t y = 0; y < 6; ++y)
    std::memset(mask.GetScanLine(y), y * 40, 20);
  // The mask is added right above the layer it belongs to. On writing it becomes that layer's mask
  // data instead of a layer of its own.
  const int32_t m = V.LayersAdd(&mask, 3, 8, true);
  V.GetLayer(m)->SetIsMask(true);
  const int32_t t = V.LayersAdd(ielkText, 20, 4, 24, 14);
  auto* text = dynamic_cast<TIETextLayer*>(V.GetLayer(t));
  ASSERT_NE(text, nullptr);
  text->SetText("Hi");
  text->SetName("Words");
}

TEST_F(PsdWrite, LayeredViewOpensAlikeInPsdToolsAndImageMagick) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  TVevozAdView v;
  BuildLayeredView(v);
  // An ASSERT inside the helper returns only from the helper, so the test has to stop itself when
  // the view was not built.
  if (HasFatalFailure()) return;
  const std::string file = fDir.File("layers.psd");
  v.IO()->SaveToFile(file);
  ASSERT_FALSE(v.IO()->Aborting());
  const TPsdTools pt = PsdTools(file);
  ASSERT_TRUE(pt.Ok) << pt.Error;
  // The view has four layers, but the mask is part of the second one in the file.
  ASSERT_EQ(pt.Layers.size(), 3u);
  const TLayerInfo& bg = pt.Layers[0];
  EXPECT_EQ(bg.Name, Hex(TBytes{'B', 'a', 'c', 'k', 'g', 'r', 'o', 'u', 'n', 'd'}));
  EXPECT_EQ(bg.Width, 48);
  EXPECT_EQ(bg.Visible, 1);
  EXPECT_EQ(bg.Opacity, 255);
  EXPECT_EQ(bg.Clipping, 0);
  const TLayerInfo& la = pt.Layers[1];
  EXPECT_EQ(la.Name, "436166e9203f");
  EXPECT_EQ(la.Left, 5);
  EXPECT_EQ(la.Top, 7);
  EXPECT_EQ(la.Width, 12);
  EXPECT_EQ(la.Height, 9);
  // 0.5 * 255 is 127.5, stored as 127.
  EXPECT_EQ(la.Opacity, 127);
  EXPECT_EQ(la.Visible, 0);
  EXPECT_EQ(la.Clipping, 1);
  EXPECT_EQ(la.Blend, "MULTIPLY");
  // The rectangle is left, top, right, bottom, with the last two exclusive: 3 + 20 = 23 and 8 + 6
  // = 14.
  EXPECT_EQ(la.Mask, "3,8,23,14");
  const TLayerInfo& lt = pt.Layers[2];
  EXPECT_EQ(lt.Name, Hex(TBytes{'W', 'o', 'r', 'd', 's'}));
  // The size of the rendered text depends on the font, so only its presence is tested.
  EXPECT_GT(lt.Width, 0);
  // Each layer's pixels, with their alpha, are those the view's layer holds now. ImageMagick applies
  // the user mask (0 outside its rectangle) and the opacity to the alpha it gives.
  for (int i = 0; i < 2; ++i) {
    TIELayer* l = v.GetLayer(i);
    TIEBitmap* b = l->GetBitmap();
    TIEBitmap* mask = i == 1 ? v.GetLayer(2)->GetBitmap() : nullptr;
    TBytes rgba;
    std::vector<int> shown;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TRGB c = b->GetPixels(x, y);
        const uint8_t a = static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(y))[x];
        rgba.insert(rgba.end(), {c.r, c.g, c.b, a});
        int m = 255;
        if (mask) {
          // Goes from layer to canvas to mask coordinates. The layer's first pixel gives mx = 5 -
          // 3 = 2 and my = 7 - 8 = -1, which is outside the mask and so counts as 0.
          const int32_t mx = l->PosX() + x - v.GetLayer(2)->PosX(), my = l->PosY() + y - v.GetLayer(2)->PosY();
          const bool in = mx >= 0 && my >= 0 && mx < mask->Width() && my < mask->Height();
          m = in ? static_cast<uint8_t*>(mask->GetScanLine(my))[mx] : 0;
        }
        // A full alpha under a mask value of 40 at half opacity gives 255 * 40 / 255 * 0.5 = 20.
        // The value is cut to a whole number here, so the comparison below allows a difference of
        // 1.
        shown.push_back(int(a * m / 255 * l->Opacity()));
      }
    // psd-tools gives the layer's stored pixels, without mask or opacity, so they are compared
    // with the raw alpha.
    EXPECT_EQ(pt.Layers[size_t(i)].Rgba, Hex(rgba)) << i;
    const TBytes im = Magick(file, i + 1, "rgba");
    ASSERT_EQ(im.size(), rgba.size()) << i;
    for (size_t k = 0; k < shown.size(); ++k) {
      ASSERT_EQ(TBytes(&im[k * 4], &im[k * 4 + 3]), TBytes(&rgba[k * 4], &rgba[k * 4 + 3])) << i << " " << k;
      ASSERT_NEAR(im[k * 4 + 3], shown[k], 1) << i << " " << k;
    }
  }
  // The merged image is the view's own rendering, the same for both tools.
  TIEBitmap merged;
  v.LayersDrawTo(&merged, true);
  merged.SetPixelFormat(ie24RGB);
  EXPECT_EQ(pt.Merged, Hex(RgbOf(merged)));
  EXPECT_EQ(Magick(file, 0), RgbOf(merged));
}

TEST_F(PsdWrite, LayerRecordBytes) {
  TVevozAdView v;
  BuildLayeredView(v);
  if (HasFatalFailure()) return;
  TMemoryStream s;
  v.IO()->SaveToStream(&s, iofPSD);
  ASSERT_FALSE(v.IO()->Aborting());
  const auto* f = static_cast<const uint8_t*>(s.Memory());
  const TBytes file(f, f + s.Size());
  const TDoc d = Parse(file);
  ASSERT_TRUE(d.Ok);
  ASSERT_GT(d.LayerSectionLength, 0u);
  // The layer count skips the mask; layer A lists -1, 0, 1, 2, -2 and 20 bytes of mask data.
  const std::string bytes(file.begin(), file.end());
  // The signature and blend key mark the record of the one layer that multiplies. The other
  // offsets in this test count from here.
  size_t p = bytes.find("8BIMmul ");
  ASSERT_NE(p, std::string::npos);
  EXPECT_EQ(file[p + 8], 127);  // opacity
  EXPECT_EQ(file[p + 9], 1);    // clipped
  // Bit 1 of the flags, value 2, means hidden.
  EXPECT_EQ(file[p + 10], 2);   // hidden
  const size_t extra = p + 12;
  EXPECT_EQ(IEGetBE32(&file[extra + 4]), 20u);
  EXPECT_EQ(IEGetBE32(&file[extra + 8]), 8u);   // mask top
  EXPECT_EQ(IEGetBE32(&file[extra + 12]), 3u);  // mask left
  // Skips the length of the extra data (4), the length of the mask data (4), the mask data itself
  // (20) and the length field of the empty blending ranges (4). The name starts there with its
  // length byte.
  const size_t name = extra + 4 + 4 + 20 + 4;
  EXPECT_EQ(file[name], 6);
  EXPECT_EQ(bytes.substr(name + 1, 6), "\x43\x61\x66\xE9\x20\x3F");
  // 24 + 4 + 7 bytes, padded with ones to 36.
  EXPECT_EQ(IEGetBE32(&file[extra]), 36u);
  EXPECT_EQ(file[name + 7], 1);
  // The channel list stands right before the blend signature: a 2-byte count, then 6 bytes per
  // channel, the id (2) and the data length (4). The ids 0 to 2 are the colours, -1 is the
  // transparency and -2 the user mask.
  const size_t channels = p - 2 - 5 * 6;
  EXPECT_EQ(IEGetBE16(&file[channels]), 5);
  const int16_t want[5] = {-1, 0, 1, 2, -2};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(int16_t(IEGetBE16(&file[channels + 2 + size_t(i) * 6])), want[i]);
}

TEST_F(PsdWrite, WideMaskAndWhiteMergedImage) {
  // A mask wider than its layer and alpha rows at 16 bits must not overrun the row buffers.
  TVevozAdView v;
  TIEBitmap deep;
  deep.Assign(Picture(10, 6, 4).get());
  deep.SetPixelFormat(ie48RGB);
  v.GetIEBitmap()->Assign(&deep);
  TIEBitmap mask;
  ASSERT_TRUE(mask.Allocate(300, 3, ie8g));
  mask.Fill(200);
  const int32_t m = v.LayersAdd(&mask, 0, 0, true);
  v.GetLayer(m)->SetIsMask(true);
  const int32_t top = v.LayersAdd(Picture(4, 4, 1).get(), 1, 1, true);
  (void)top;
  // Here the request holds, unlike for a plain image, because the layers carry the picture. The
  // file still has a merged image of the full size, all white, and byte 4 of resource 1057 is 0 to
  // mark it as no real one.
  v.IO()->Params()->SetPSD_HasMergedImage(false);
  const std::string file = fDir.File("deep.psd");
  v.IO()->SaveToFile(file);
  ASSERT_FALSE(v.IO()->Aborting());
  const TDoc d = Parse(ReadFileBytes(file));
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Depth, 16);
  EXPECT_EQ(d.Resources.at(1057)[4], 0);
  for (const TBytes& plane : d.Planes)
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t c) { return c == 255; }));
  const TPsdTools pt = PsdTools(file);
  ASSERT_TRUE(pt.Ok) << pt.Error;
  ASSERT_EQ(pt.Layers.size(), 2u);
  EXPECT_EQ(pt.Layers[0].Mask, "0,0,300,3");
}

// A record owning a copy of B, shown at W x H.
TPSDLayer Record(TIEBitmap& B, int32_t W, int32_t H) {
  TPSDLayer r;
  r.Owned = std::make_unique<TIEBitmap>();
  r.Owned->Assign(&B);
  r.Bitmap = r.Owned.get();
  r.Width = W;
  r.Height = H;
  return r;
}

TEST_F(PsdWrite, LayersAreBroughtToTheirShownSizeInPlace) {
  // The layer above the background (or the background's mask) is shown at 17 x 5: its bitmap is
  // scaled there with the record's filter, alpha along, after taking the document's format (a mask
  // keeps its own), and is written so.
  struct TCase {
    TIEPixelFormat Doc;
    TResampleFilter Filter;
    bool Mask;
  };
  for (const TCase& c : {TCase{ie24RGB, rfNone, false}, TCase{ie24RGB, rfLanczos3, false},
                         TCase{ie16g, rfTriangle, false}, TCase{ie8g, rfFastLinear, true}}) {
    SCOPED_TRACE(std::to_string(c.Doc) + " " + std::to_string(c.Filter) + (c.Mask ? " mask" : ""));
    TIEBitmap merged;
    merged.Assign(Picture(30, 20, 1).get());
    merged.SetPixelFormat(c.Doc);
    auto top = Picture(9, 7, 2);
    if (c.Mask) top->SetPixelFormat(ie8g);
    // Multiples of 37 wrap at 256 and give an alpha that changes sharply between neighbours, so an
    // alpha left unscaled or scaled in another way would show.
    FillPixelBytes(*top->AlphaChannel(), [n = 0]() mutable { return uint8_t(n++ * 37); });
    TIEBitmap expected;
    expected.Assign(top.get());
    // The expectation takes the same steps in the same order as the writer: document format first,
    // then scaling. The other order would round differently.
    if (!c.Mask) expected.SetPixelFormat(c.Doc);
    _IEResampleBitmap(&expected, c.Filter, 17, 5, {});
    TPSDLayerList layers;
    layers.push_back(Record(merged, 30, 20));
    layers.push_back(Record(*top, 17, 5));
    layers[1].PosX = 3;
    layers[1].Filter = c.Filter;
    layers[1].IsMask = c.Mask;
    TMemoryStream m;
    TIOParams p;
    bool aborting = false;
    TProgressRec pr;
    pr.Aborting = &aborting;
    WritePSDStream(&m, &p, pr, &layers, &merged);
    ASSERT_FALSE(aborting);
    // The writer changes the record itself, so its bitmap is fetched again after the write; it now
    // has 17 x 5 pixels instead of 9 x 7.
    TIEBitmap* b = layers[1].Bitmap;
    ASSERT_EQ(b->PixelFormat(), expected.PixelFormat());
    EXPECT_EQ(PixelBytes(*b), PixelBytes(expected));
    EXPECT_EQ(PixelBytes(*b->AlphaChannel()), PixelBytes(*expected.AlphaChannel()));
    m.SetPosition(0);
    TIEBitmap back;
    TIOParams rp;
    rp.SetNativePixelFormat(true);
    TPSDLayerList read;
    ReadPSDStream(&m, &back, &rp, &read, true, pr);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].IsMask, c.Mask);
    EXPECT_EQ(read[1].PosX, 3);
    EXPECT_EQ(PixelBytes(*read[1].Bitmap), PixelBytes(*b));
  }
}

// ---- through our reader ----

TEST_F(PsdWrite, EveryModeReadsBackThroughOurReader) {
  for (TIEPixelFormat f : {ie1g, ie8g, ie16g, ie8p, ie24RGB, ie48RGB, ieCMYK, ieCIELab}) {
    SCOPED_TRACE(f);
    TIEBitmap b;
    b.Assign(Picture(33, 7, 4).get());
    b.SetPixelFormat(f);
    // The parameters live through both rounds, so the large format is written with what the first
    // write left in them.
    for (TIOParams p; bool psb : {false, true}) {
      p.SetPSD_LargeDocumentFormat(psb);
      const TBytes file = WriteDoc(b, p);
      TIEMemStream s(const_cast<uint8_t*>(file.data()), int64_t(file.size()));
      TIEBitmap back;
      TIOParams rp;
      rp.SetNativePixelFormat(true);
      bool aborting = false;
      TProgressRec pr;
      pr.Aborting = &aborting;
      ReadPSDStream(&s, &back, &rp, nullptr, false, pr);
      ASSERT_FALSE(aborting) << psb;
      ASSERT_EQ(back.PixelFormat(), f) << psb;
      EXPECT_EQ(PixelBytes(back), PixelBytes(b)) << psb;
      // For an indexed picture the pixel bytes are only indices, so the palette needs its own
      // comparison.
      if (f == ie8p) {
        for (int i = 0; i < 256; ++i)
          ASSERT_EQ(back.GetPalette(i), b.GetPalette(i)) << i;
      }
    }
  }
}

TEST_F(PsdWrite, LayeredViewReadsBackThroughOurReader) {
  TVevozAdView v;
  BuildLayeredView(v);
  if (HasFatalFailure()) return;
  TMemoryStream s;
  v.IO()->SaveToStreamPSD(&s);
  ASSERT_FALSE(v.IO()->Aborting());
  s.SetPosition(0);
  TIEBitmap back;
  TIOParams rp;
  TPSDLayerList layers;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  ReadPSDStream(&s, &back, &rp, &layers, true, pr);
  ASSERT_FALSE(aborting);
  // Our reader lists a mask as its own record right after its layer, so there are four here
  // against the three of psd-tools.
  ASSERT_EQ(layers.size(), 4u);
  // Layers as written: background, A, A's mask, the text as pixels.
  EXPECT_EQ(layers[0].Name, "Background");
  EXPECT_TRUE(layers[0].Visible);
  const TPSDLayer& a = layers[1];
  // The reader keeps the name as the stored Windows-1252 bytes. The check mark was lost on writing
  // and stays a question mark.
  EXPECT_EQ(IEUtf8OrWindows1252(a.Name), "Café ?");
  EXPECT_EQ(a.PosX, 5);
  EXPECT_EQ(a.PosY, 7);
  EXPECT_FALSE(a.Visible);
  EXPECT_FALSE(a.Cropped);
  // The opacity comes back as the stored byte over 255, about 0.498, and not as the 0.5 that was
  // set.
  EXPECT_NEAR(a.Opacity, 127.0 / 255, 1e-9);
  EXPECT_EQ(a.Operation, ielMul);
  EXPECT_EQ(PixelBytes(*a.Bitmap), PixelBytes(*v.GetLayer(1)->GetBitmap()));
  EXPECT_EQ(PixelBytes(*a.Bitmap->AlphaChannel()), PixelBytes(*v.GetLayer(1)->GetBitmap()->AlphaChannel()));
  const TPSDLayer& m = layers[2];
  EXPECT_TRUE(m.IsMask);
  EXPECT_EQ(m.PosX, 3);
  EXPECT_EQ(m.PosY, 8);
  EXPECT_EQ(PixelBytes(*m.Bitmap), PixelBytes(*v.GetLayer(2)->GetBitmap()));
  EXPECT_EQ(layers[3].Name, "Words");
}

} // namespace

// A picture with transparency goes as Photoshop keeps one: a layer of its colours as they are with
// its transparency, over the whole canvas, beside a merged image that carries the transparency
// too. The sample files of the save round trips (a black and white cursor with its mask, grey with
// graded alpha, a Photoshop icon with soft edges) and a picture of every kind of alpha come back
// with every alpha and every colour where they are seen: from ImageMagick's layer and from our
// reader exactly, from ImageMagick's merged image with the alpha exact and the colours within the
// rounding of a white matte.
TEST_F(PsdWrite, TransparentPicturesKeepTheirAlphaAndColours) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  std::vector<std::pair<std::string, std::unique_ptr<TIEBitmap>>> sources;
  for (const char* sample : {"ico/twelvemonkeys/zoom.cur", "tga/pillow/common/200x32_la_tl_rle.tga",
                             "psd/twelvemonkeys/jugware-icon.psd"}) {
    auto b = std::make_unique<TIEBitmap>();
    auto io = TVevozAdIO::CreateFromBitmap(b.get());
    ASSERT_TRUE(io->LoadFromFile(std::string(PIXMORA_TESTDATA) + "/" + sample)) << sample;
    // Makes sure that the sample really has transparency, without which the test would prove
    // nothing for it.
    ASSERT_TRUE(IEAlphaInUse(b.get())) << sample;
    sources.emplace_back(sample, std::move(b));
  }
  auto made = Picture(23, 7, 2);
  // Row 0 is fully transparent, row 1 opaque and row 2 an even 48. The others rise from 1 to 1 +
  // 22 * 11 = 243, so very low alphas are included.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 23; ++x)
      made->AlphaChannel()->SetPixels_ie8(x, y, uint8_t(y == 0 ? 0 : y == 1 ? 255 : y == 2 ? 48 : 1 + x * 11));
  sources.emplace_back("made", std::move(made));
  for (auto& [name, src] : sources) {
    SCOPED_TRACE(name);
    // What the program shows: the colours (in RGB) and the alpha of each pixel.
    TBytes want;
    for (int32_t y = 0; y < src->Height(); ++y)
      for (int32_t x = 0; x < src->Width(); ++x) {
        const TRGB c = src->GetPixels(x, y);
        want.insert(want.end(), {c.r, c.g, c.b, src->GetAlpha(x, y)});
      }
    const std::string file = fDir.File("transparent.psd");
    auto io = TVevozAdIO::CreateFromBitmap(src.get());
    io->SaveToFile(file);
    ASSERT_FALSE(io->Aborting()) << io->LastError();
    // ImageMagick's frame: its colours, and its alpha as "-alpha extract" gives it (see below).
    auto magick = [&](int Frame) {
      const TBytes colours = Magick(file, Frame, "rgb");
      const TToolResult alpha = RunTool({"convert", file + "[" + std::to_string(Frame) + "]", "-alpha", "extract",
                                         "-depth", "8", "gray:-"});
      EXPECT_TRUE(alpha.Ok()) << alpha.Describe();
      TBytes rgba;
      // Joins the separate colour and alpha outputs into RGBA. The bound on the colours keeps a
      // short output from being read past its end, and the size checks after the calls then report
      // it.
      for (size_t k = 0; k < alpha.Out.size() && 3 * k + 2 < colours.size(); ++k)
        rgba.insert(rgba.end(), {colours[3 * k], colours[3 * k + 1], colours[3 * k + 2], uint8_t(alpha.Out[k])});
      return rgba;
    };
    const TBytes layer = magick(1), merged = magick(0);
    ASSERT_EQ(layer.size(), want.size());
    ASSERT_EQ(merged.size(), want.size());
    TIEBitmap ours;
    TIOParams p;
    ASSERT_TRUE(ours.Read(file, &p));
    ASSERT_EQ(ours.Width(), src->Width());
    ASSERT_TRUE(ours.HasAlphaChannel());
    for (size_t k = 0; k < want.size(); k += 4) {
      const int32_t x = int32_t(k / 4 % size_t(src->Width())), y = int32_t(k / 4 / size_t(src->Width()));
      const TRGB c = ours.GetPixels(x, y);
      const TBytes pixel(want.begin() + long(k), want.begin() + long(k + 4));
      // Exact even where the alpha is 0: the layer has to keep colours that are not visible.
      ASSERT_EQ(TBytes({c.r, c.g, c.b, ours.GetAlpha(x, y)}), pixel) << "ours, " << k / 4;
      ASSERT_EQ(TBytes(layer.begin() + long(k), layer.begin() + long(k + 4)), pixel) << "ImageMagick's layer, " << k / 4;
      const int a = want[k + 3];
      ASSERT_EQ(merged[k + 3], a) << "ImageMagick's merged alpha, " << k / 4;
      // The merged colours are blended with white, and undoing that multiplies the rounding error
      // of half a step by 255 / a. For an alpha of 48 the limit is 255 / 48 / 2 + 1 = 3, for an
      // alpha of 1 it is 128. At alpha 0 nothing but white is left, so the colours are not
      // compared.
      for (size_t i = 0; i < 3 && a > 0; ++i)
        ASSERT_LE(std::abs(int(merged[k + i]) - int(want[k + i])), 255 / a / 2 + 1) << "ImageMagick's merged, " << k / 4;
    }
  }
}

// The merged image's transparency is one more channel, marked for other readers: psd-tools,
// ImageMagick and our reader take it as alpha (RGB colours stored over white come back within
// its rounding; grey is stored as it is).
TEST_F(PsdWrite, MergedTransparencyReadsBackAsAlphaEverywhere) {
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const char* script = R"PY(
import sys
from psd_tools import PSDImage
for name in sys.argv[1:]:
  m = PSDImage.open(name).topil()
  print(m.mode + "|" + m.convert("RGBA").tobytes().hex())
)PY";
  std::vector<std::string> files;
  std::vector<std::unique_ptr<TIEBitmap>> sources;
  for (const TIEPixelFormat f : {ie24RGB, ie8g}) {
    auto b = Picture(23, 7, 2);
    if (f != ie24RGB) b->SetPixelFormat(f);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 23; ++x)
        b->AlphaChannel()->SetPixels_ie8(x, y, uint8_t(y == 0 ? 0 : y == 1 ? 255 : 60 + x * 8));
    TIOParams p;
    files.push_back(fDir.File(f == ie24RGB ? "rgba.psd" : "greya.psd"));
    // No layers are passed, so the transparency can be found in the merged image alone.
    WriteFileBytes(files.back(), WriteDoc(*b, p));
    sources.push_back(std::move(b));
  }
  std::vector<std::string> args = {"/usr/bin/python3", "-c", script};
  args.insert(args.end(), files.begin(), files.end());
  const TToolResult pt = RunTool(args);
  ASSERT_TRUE(pt.Ok()) << pt.Describe();
  // The script prints one line per file in the order of the arguments, so one line is taken per
  // round of the loop.
  std::stringstream lines(pt.Out);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    TIEBitmap& src = *sources[i];
    const bool rgb = src.PixelFormat() == ie24RGB;
    // The source as RGBA bytes, and the colour difference allowed under its alpha.
    TBytes want;
    for (int32_t y = 0; y < src.Height(); ++y)
      for (int32_t x = 0; x < src.Width(); ++x) {
        const TRGB c = src.GetPixels(x, y);
        want.insert(want.end(), {c.r, c.g, c.b, src.GetAlpha(x, y)});
      }
    // Compares RGBA bytes with the source. The alpha has to be exact for each pixel, while the
    // colours get some slack. An ASSERT in here ends only this lambda, so the next reader is still
    // tested.
    const auto expectClose = [&](const TBytes& Got, const char* Who) {
      ASSERT_EQ(Got.size(), want.size()) << Who;
      for (size_t k = 0; k < want.size(); k += 4) {
        const int a = want[k + 3];
        ASSERT_EQ(Got[k + 3], a) << Who << " alpha of pixel " << k / 4;
        // Slack is given only to RGB under partial alpha: 60 allows 255 / 60 + 1 = 5. Grey and
        // opaque pixels must match exactly.
        const int slack = rgb && a < 255 && a > 0 ? 255 / a + 1 : 0;
        for (size_t c = 0; c < 3 && a > 0; ++c)
          ASSERT_LE(std::abs(int(Got[k + c]) - int(want[k + c])), slack) << Who << " pixel " << k / 4;
      }
    };
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const size_t bar = line.find('|');
    // The image mode shows that psd-tools took the extra channel as alpha, and that grey stayed
    // grey.
    EXPECT_EQ(line.substr(0, bar), rgb ? "RGBA" : "LA");
    TBytes fromPsdTools;
    for (size_t k = bar + 1; k + 1 < line.size(); k += 2)
      fromPsdTools.push_back(uint8_t(std::stoi(line.substr(k, 2), nullptr, 16)));
    expectClose(fromPsdTools, "psd-tools");
    // ImageMagick's colours, and its alpha as "-alpha extract" gives it: its "rgba:" output of a
    // grey document with transparency takes the alpha from elsewhere than its own "txt:" shows.
    const TBytes colours = Magick(files[i], 0, "rgb");
    const TToolResult alphaRun =
        RunTool({"convert", files[i] + "[0]", "-alpha", "extract", "-depth", "8", "gray:-"});
    ASSERT_TRUE(alphaRun.Ok()) << alphaRun.Describe();
    // Three colour bytes and one alpha byte per pixel; the check also keeps the indexing below
    // within bounds.
    ASSERT_EQ(colours.size(), alphaRun.Out.size() * 3);
    TBytes fromMagick;
    for (size_t k = 0; k < alphaRun.Out.size(); ++k)
      fromMagick.insert(fromMagick.end(),
                        {colours[3 * k], colours[3 * k + 1], colours[3 * k + 2], uint8_t(alphaRun.Out[k])});
    expectClose(fromMagick, "ImageMagick");
    TIEBitmap ours;
    TIOParams p;
    ASSERT_TRUE(ours.Read(files[i], &p));
    TBytes fromOurs;
    for (int32_t y = 0; y < ours.Height(); ++y)
      for (int32_t x = 0; x < ours.Width(); ++x) {
        const TRGB c = ours.GetPixels(x, y);
        // A picture read without alpha counts as opaque, which then fails against the transparent
        // first row.
        fromOurs.insert(fromOurs.end(),
                        {c.r, c.g, c.b, ours.HasAlphaChannel() ? ours.GetAlpha(x, y) : uint8_t(255)});
      }
    expectClose(fromOurs, "our reader");
  }
}
