// The CCITT codec: the codes the encoders write for the edge cases, every 1-bit sample through each
// encoder and back, the decoders' handling of EOLs, fill order and data that run out, and libtiff
// reading what the encoders write and coding Group 4 strips byte for byte as libtiff does.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codecs/ccitt.h"
#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"
#include "tiff_reference.h"

namespace {

using namespace pixtest;

using TRow = std::vector<uint8_t>;

// Bits given as text ("0101 1"; blanks ignored), zero-padded to whole bytes.
std::vector<uint8_t> FromBits(const std::string& Bits) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : Bits) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

std::vector<uint8_t> Reversed(std::vector<uint8_t> v) {
  for (auto& b : v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    b = r;
  }
  return v;
}

// Encoder rows use 1 = black, decoded rows 1 = white: the decode of an encoded row is its inverse.
TRow Inverse(const TRow& r, int32_t Width) {
  TRow o(r.size());
  for (size_t i = 0; i < r.size(); ++i)
    o[i] = uint8_t(~r[i]);
  if (Width % 8) o.back() &= uint8_t(0xFF << (8 - Width % 8));
  return o;
}

TRow Masked(TRow r, int32_t Width) {
  if (Width % 8) r.back() &= uint8_t(0xFF << (8 - Width % 8));
  return r;
}

enum TCoding { kMH, k1DEol, k1D, kG32D, kG4 };

// Encodes Rows with one coding; Rows of Width pixels (1 = black).
std::vector<uint8_t> Encode(const std::vector<TRow>& Rows, int32_t Width, TCoding Coding, int32_t FillOrder) {
  TMemoryStream s;
  bool aborting = false;
  uint8_t pending = 0;
  int32_t bits = 0;
  std::vector<uint8_t> ref;
  for (const TRow& r : Rows) {
    switch (Coding) {
    case kMH:
      CCITTEncodeRLERow(r.data(), Width, &s, aborting, FillOrder);
      break;
    case k1DEol:
    case k1D:
      CCITTEncodeRow1D(r.data(), Width, &s, pending, bits, aborting, FillOrder, Coding == k1DEol);
      break;
    case kG32D:
      CCITTEncodeG3Row2D(r.data(), Width, &s, pending, bits, ref, aborting, FillOrder);
      break;
    case kG4:
      CCITTEncodeG4Row(r.data(), Width, &s, pending, bits, ref, aborting, FillOrder);
      break;
    }
  }
  if (Coding == k1DEol || Coding == k1D)
    CCITTEncodeRow1D(nullptr, 0, &s, pending, bits, aborting, FillOrder, false);
  if (Coding == kG32D) CCITTEncodeG3Row2D(nullptr, Width, &s, pending, bits, ref, aborting, FillOrder);
  if (Coding == kG4) CCITTEncodeG4Row(nullptr, Width, &s, pending, bits, ref, aborting, FillOrder);
  EXPECT_FALSE(aborting);
  return Bytes(s);
}

// The same rows through the strip encoder the TIFF writer uses (its compression and options for
// Coding); Strips > 1 codes them again after NewStrip, each strip's bytes after the last.
// WhiteIsOne: Rows have 1 = white.
std::vector<uint8_t> EncodeStrips(const std::vector<TRow>& Rows, int32_t Width, TCoding Coding, int32_t FillOrder,
                                  int Strips = 1, bool WhiteIsOne = false) {
  const int32_t compression = Coding == kMH ? 2 : Coding == kG4 ? 4 : 3;
  TCCITTStripEncoder e(compression, Coding == kG32D, Width, FillOrder, WhiteIsOne);
  std::vector<uint8_t> out;
  for (int s = 0; s < Strips; ++s) {
    for (const TRow& r : Rows)
      e.EncodeRow(r.data());
    e.EndStrip();
    out.insert(out.end(), e.Data(), e.Data() + e.Size());
    e.NewStrip();
  }
  return out;
}

std::vector<TRow> Decode(const std::vector<uint8_t>& Data, size_t Rows, int32_t Width, TCoding Coding,
                         int32_t FillOrder) {
  std::vector<TRow> out;
  const size_t bytes = (size_t(Width) + 7) / 8;
  TRow ref(bytes + 8, 0xFF), row(bytes);
  int64_t bit = 0, at = 0;
  for (size_t i = 0; i < Rows; ++i) {
    switch (Coding) {
    case kMH:
      at += CCITTDecodeRLERow(row.data(), Data.data() + at, int64_t(Data.size()) - at, Width, FillOrder);
      break;
    case k1DEol:
    case k1D:
      bit = CCITTDecodeRow1D(row.data(), Data.data(), int64_t(Data.size()), Width, bit, FillOrder);
      break;
    case kG32D:
      bit = CCITTDecodeRow2D(row.data(), Data.data(), int64_t(Data.size()), Width, ref.data(), bit, FillOrder,
                             true);
      break;
    case kG4:
      bit = CCITTDecodeRow2D(row.data(), Data.data(), int64_t(Data.size()), Width, ref.data(), bit, FillOrder,
                             false);
      break;
    }
    out.push_back(Masked(row, Width));
  }
  return out;
}

// Rows that exercise every code kind: random, all white, all black, runs longer than 2560,
// alternating pixels, single pixels at the edges.
std::vector<TRow> SampleRows(int32_t Width, uint32_t Seed) {
  std::mt19937 gen(Seed);
  const size_t bytes = (size_t(Width) + 7) / 8;
  std::vector<TRow> rows;
  rows.push_back(TRow(bytes, 0));
  rows.push_back(Masked(TRow(bytes, 0xFF), Width));
  TRow edges(bytes, 0);
  edges[0] = 0x80;
  edges[(size_t(Width) - 1) / 8] |= uint8_t(0x80 >> ((Width - 1) % 8));
  rows.push_back(edges);
  rows.push_back(Masked(TRow(bytes, 0x55), Width));
  TRow half(bytes, 0);
  for (int32_t x = Width / 2; x < Width; ++x)
    half[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
  rows.push_back(half);
  for (int k = 0; k < 6; ++k) {
    TRow r(bytes);
    // Runs of random length, so the 2D coder meets every mode.
    int32_t x = 0;
    bool black = gen() & 1;
    while (x < Width) {
      const int32_t len = 1 + int32_t(gen() % (k < 3 ? 9 : 300));
      for (int32_t i = x; i < std::min(Width, x + len); ++i)
        if (black) r[size_t(i) / 8] |= uint8_t(0x80 >> (i % 8));
      x += len;
      black = !black;
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(CCITTCodec, EveryBilevelSampleRoundTrips) {
  for (const int32_t width : {1, 7, 8, 9, 63, 64, 65, 1728, 2481, 2600, 5121}) {
    const std::vector<TRow> rows = SampleRows(width, uint32_t(width));
    for (const TCoding coding : {kMH, k1DEol, k1D, kG32D, kG4}) {
      for (const int32_t fill : {1, 2}) {
        SCOPED_TRACE("width " + std::to_string(width) + " coding " + std::to_string(coding) + " fill order " +
                     std::to_string(fill));
        const std::vector<uint8_t> data = Encode(rows, width, coding, fill);
        const std::vector<TRow> back = Decode(data, rows.size(), width, coding, fill);
        for (size_t i = 0; i < rows.size(); ++i)
          ASSERT_EQ(back[i], Inverse(rows[i], width)) << "row " << i;
      }
    }
  }
}

// The TIFF writer's strip encoder writes the bytes of the row-by-row encoders, in every coding and
// fill order, and starts each strip afresh (no reference row or pending bits carried over). Given
// rows with 1 = white (as a 1-bit bitmap holds them, padding bits set), it codes the same page.
TEST(CCITTCodec, StripEncoderCodesAsTheRowByRowEncoders) {
  for (const int32_t width : {1, 7, 9, 63, 65, 2481}) {
    std::vector<TRow> rows = SampleRows(width, uint32_t(width) + 5);
    // A blank row after a busy one and the other way round: the reference row must follow.
    const TRow blank = rows[0], busy = rows.back(), alternating = rows[3];
    for (const TRow& r : {blank, busy, alternating})
      rows.push_back(r);
    for (const TCoding coding : {kMH, k1DEol, kG32D, kG4}) {
      for (const int32_t fill : {1, 2}) {
        SCOPED_TRACE("width " + std::to_string(width) + " coding " + std::to_string(coding) + " fill order " +
                     std::to_string(fill));
        const std::vector<uint8_t> rowByRow = Encode(rows, width, coding, fill);
        std::vector<uint8_t> twice = rowByRow;
        twice.insert(twice.end(), rowByRow.begin(), rowByRow.end());
        EXPECT_EQ(EncodeStrips(rows, width, coding, fill), rowByRow);
        EXPECT_EQ(EncodeStrips(rows, width, coding, fill, 2), twice);
        std::vector<TRow> whiteIsOne;
        for (TRow r : rows) {
          for (uint8_t& b : r)
            b = uint8_t(~b);
          whiteIsOne.push_back(r);
        }
        EXPECT_EQ(EncodeStrips(whiteIsOne, width, coding, fill, 1, true), rowByRow);
      }
    }
  }
}

TEST(CCITTCodec, RunCodesOfTheEdgeCases) {
  const size_t bytes2600 = (2600 + 7) / 8;
  // 2600 white: the 2560 make-up code, then the terminating code for 40.
  TRow white(bytes2600, 0);
  TMemoryStream s;
  bool aborting = false;
  CCITTEncodeRLERow(white.data(), 2600, &s, aborting, 1);
  EXPECT_EQ(Bytes(s), FromBits("000000011111 00101001"));
  // 64 white: the make-up code for 64 and the terminating code for 0.
  TMemoryStream s64;
  TRow white64(8, 0);
  CCITTEncodeRLERow(white64.data(), 64, &s64, aborting, 1);
  EXPECT_EQ(Bytes(s64), FromBits("11011 00110101"));
  // Group 4: one all-white row is V0, then EOFB and padding.
  EXPECT_EQ(Encode({TRow(216, 0)}, 1728, kG4, 1), FromBits("1 000000000001 000000000001"));
  // Group 3 two-dimensional: EOL + 1 and a one-dimensional first row; EOL + 0 before the second.
  const std::vector<uint8_t> g3 = Encode({TRow(1, 0), TRow(1, 0)}, 8, kG32D, 1);
  EXPECT_EQ(g3, FromBits("000000000001 1 10011 000000000001 0 1 000000000001"));
  // Fill order 2 reverses the bits of every byte.
  EXPECT_EQ(Encode({TRow(216, 0)}, 1728, kG4, 2), Reversed(FromBits("1 000000000001 000000000001")));
  EXPECT_FALSE(aborting);
}

TEST(CCITTCodec, OneDimensionalEols) {
  // A row that starts with an EOL decodes as if it were absent: white 3, black 5 (width 8).
  TRow row(1);
  const std::vector<uint8_t> withEol = FromBits("000000000001 1000 0011");
  const std::vector<uint8_t> without = FromBits("1000 0011");
  EXPECT_EQ(CCITTDecodeRow1D(row.data(), withEol.data(), int64_t(withEol.size()), 8, 0, 1), 12 + 8);
  EXPECT_EQ(row[0], 0xE0);
  CCITTDecodeRow1D(row.data(), without.data(), int64_t(without.size()), 8, 0, 1);
  EXPECT_EQ(row[0], 0xE0);
  // An EOL inside the row ends it: white 3, then EOL: the rest takes the next run's colour (black)
  // and the EOL is left for the next row.
  const std::vector<uint8_t> cut = FromBits("1000 000000000001 0111");
  const int64_t next = CCITTDecodeRow1D(row.data(), cut.data(), int64_t(cut.size()), 8, 0, 1);
  EXPECT_EQ(row[0], 0xE0);
  EXPECT_EQ(next, 4);
  // The next row starts with that EOL and skips it: white 2, black 6.
  CCITTDecodeRow1D(row.data(), cut.data(), int64_t(cut.size()), 8, next, 1);
  EXPECT_EQ(row[0], 0xC0);
}

TEST(CCITTCodec, FillOrderTwoInputDecodesTheSameRows) {
  const std::vector<TRow> rows = SampleRows(1728, 7);
  const std::vector<uint8_t> data = Encode(rows, 1728, kG4, 1);
  EXPECT_EQ(Decode(Reversed(data), rows.size(), 1728, kG4, 2), Decode(data, rows.size(), 1728, kG4, 1));
}

TEST(CCITTCodec, DataThatRunOutEndTheRow) {
  const std::vector<TRow> rows = SampleRows(1728, 11);
  for (const TCoding coding : {kMH, k1DEol, kG32D, kG4}) {
    const std::vector<uint8_t> data = Encode(rows, 1728, coding, 1);
    for (size_t cut : {size_t(0), size_t(1), data.size() / 3, data.size() - 1}) {
      // Exactly the bytes kept: a read past them is caught by the address sanitizer.
      const std::vector<uint8_t> part(data.begin(), data.begin() + long(cut));
      const std::vector<TRow> back = Decode(part, rows.size() + 3, 1728, coding, 1);
      EXPECT_EQ(back.size(), rows.size() + 3);
    }
  }
}

TEST(CCITTCodec, HostileCodesStayInsideTheRow) {
  // Vertical codes pointing before pixel 0 and past the width, pass codes without a reference,
  // uncompressed-mode extensions and runs far beyond the width.
  const std::vector<std::string> streams = {
      "0000010 0000010 0000010 0000011 0000011 1 1 1",
      "0001 0001 0001 0001 0001 001 000000011111 000000011111 00110101 0000110111",
      "0000001111 1 01 001 0000001 000000001111 0000001 1",
      "000000000000 000000000000 000000000001 1 0000000",
      "001 000000011111 000000011111 000000011111 000000011111 00110101 0000110111 1",
  };
  for (const std::string& bits : streams) {
    const std::vector<uint8_t> data = FromBits(bits);
    for (const bool eol : {false, true}) {
      TRow ref(2, 0xFF), row(2);
      int64_t pos = 0;
      for (int r = 0; r < 4; ++r) {
        pos = CCITTDecodeRow2D(row.data(), data.data(), int64_t(data.size()), 12, ref.data(), pos, 1, eol);
        EXPECT_GE(pos, 0);
        EXPECT_LE(pos, int64_t(data.size()) * 8 + 64);
      }
    }
  }
}

TEST(CCITTCodec, RowDecoderDecodesAsTheRowByRowDecoder) {
  // The strip decoder keeps the reference row as its colour changes; whatever the data (sound,
  // damaged, cut short, or codes that step back over painted runs), its rows and bit positions
  // are those of CCITTDecodeRow2D given the previous row.
  struct TStream {
    std::vector<uint8_t> Data;
    int32_t Width;
    int32_t FillOrder;
    bool Eol;
  };
  std::vector<TStream> streams;
  std::mt19937 gen(11);
  for (const int32_t width : {1, 13, 1728}) {
    const std::vector<TRow> rows = SampleRows(width, uint32_t(width));
    for (const TCoding coding : {kG4, kG32D})
      for (const int32_t fillOrder : {1, 2}) {
        const std::vector<uint8_t> sound = Encode(rows, width, coding, fillOrder);
        std::vector<uint8_t> damaged = sound;
        for (int i = 0; i < 12; ++i)
          damaged[gen() % damaged.size()] ^= uint8_t(1u << (gen() % 8));
        const std::vector<uint8_t> cut(sound.begin(), sound.begin() + std::ptrdiff_t(sound.size() / 2));
        for (const std::vector<uint8_t>& data : {sound, damaged, cut})
          streams.push_back({data, width, fillOrder, coding == kG32D});
      }
  }
  for (const char* bits : {"0000010 0000010 0000010 0000011 0000011 1 1 1",
                           "0000011 0000010 001 00110101 0000110111 0000010 1 011 1",
                           "0000001111 1 01 001 0000001 000000001111 0000001 1",
                           // Row 2 paints pixels 2-3 black, steps back to 2 and paints 2 again; row 3
                           // then looks for b1 from pixel 3.
                           "001 0111 11 001 000111 10 1  1 1 0000010 010 1 1 1  1 010 1 1 1 1 1 1 1"})
    for (const bool eol : {false, true})
      streams.push_back({FromBits(bits), 12, 1, eol});

  for (size_t k = 0; k < streams.size(); ++k) {
    SCOPED_TRACE(k);
    const TStream& t = streams[k];
    const int64_t size = int64_t(t.Data.size());
    const size_t bytes = (size_t(t.Width) + 7) / 8;
    TRow ref(bytes + 8, 0xFF), expected(bytes), got(bytes);
    TCCITTRowDecoder decoder(t.Width, t.FillOrder, t.Eol);
    int64_t a = 0, b = 0;
    for (int r = 0; r < 80 && a < size * 8; ++r) {
      a = CCITTDecodeRow2D(expected.data(), t.Data.data(), size, t.Width, ref.data(), a, t.FillOrder, t.Eol);
      b = decoder.DecodeRow(got.data(), t.Data.data(), size, b);
      ASSERT_EQ(a, b) << "row " << r;
      ASSERT_EQ(Masked(expected, t.Width), Masked(got, t.Width)) << "row " << r;
    }
    // A new strip starts again from an all-white reference row.
    decoder.NewStrip();
    TRow first(bytes), again(bytes);
    TRow white(bytes + 8, 0xFF);
    CCITTDecodeRow2D(first.data(), t.Data.data(), size, t.Width, white.data(), 0, t.FillOrder, t.Eol);
    decoder.DecodeRow(again.data(), t.Data.data(), size, 0);
    EXPECT_EQ(Masked(first, t.Width), Masked(again, t.Width));
  }
}

TEST(CCITTCodec, LibtiffReadsWhatTheEncodersWrite) {
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  TTempDir dir("pixmora-ccitt");
  ASSERT_TRUE(dir.Ok());
  const int32_t width = 1728;
  const std::vector<TRow> rows = SampleRows(width, 3);
  struct TCase {
    TCoding Coding;
    uint16_t Compression;
    uint32_t T4Options;
    int32_t FillOrder;
  };
  const TCase cases[] = {{kMH, 2, 0, 1}, {k1DEol, 3, 0, 1}, {kG32D, 3, 1, 1}, {kG4, 4, 0, 1}, {kG4, 4, 0, 2}};
  std::vector<std::string> args = {
      "sh", "-c", "for f in \"$@\"; do tiff2rgba -c none \"$f\" \"$f.rgba\" || exit 1; done", "sh"};
  std::vector<std::filesystem::path> files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    TTiffBuilder b;
    const std::vector<uint8_t> data = Encode(rows, width, c.Coding, c.FillOrder);
    const uint32_t at = b.AddBlob(data);
    b.AddIFD({b.Long(256, {uint32_t(width)}), b.Long(257, {uint32_t(rows.size())}), b.Short(258, {1}),
              b.Short(259, {c.Compression}), b.Short(262, {0}), b.Short(266, {uint16_t(c.FillOrder)}),
              b.Long(273, {at}), b.Short(277, {1}), b.Long(278, {uint32_t(rows.size())}),
              b.Long(279, {uint32_t(data.size())}), b.Long(292, {c.T4Options})});
    files.push_back(std::filesystem::path(dir.Path()) / ("coded" + std::to_string(i) + ".tif"));
    const std::vector<uint8_t> bytes = b.Build();
    ASSERT_TRUE(WriteFileBytes(files.back(), bytes.data(), bytes.size()));
    args.push_back(files.back().string());
  }
  ASSERT_TRUE(Succeeded(RunTool(args)));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    const TRgbaImage ref = ReadRgbaReference(files[i].string() + ".rgba");
    ASSERT_TRUE(ref.Ok);
    ASSERT_EQ(ref.Height, int32_t(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
      for (int32_t x = 0; x < width; ++x) {
        const bool black = (rows[y][size_t(x) / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(ref.At(x, int32_t(y))[0], black ? 0 : 255) << x << "," << y;
      }
  }
}

// Group 4 coding is fully determined by the rows: libtiff's encoder (tiffcp) must give the same
// bytes as ours, in both fill orders, for runs of every length, shifting edges (vertical and pass
// modes) and widths that end inside a byte or a 64-bit word.
TEST(CCITTCodec, Group4StripsAreLibtiffsByteForByte) {
  ASSERT_TRUE(ToolAvailable("tiffcp", "libtiff-tools"));
  TTempDir dir("pixmora-g4");
  ASSERT_TRUE(dir.Ok());
  // A diagonal band and a staircase: edges that move by 0..5 pixels from row to row.
  auto shapes = [](int32_t Width) {
    const size_t bytes = (size_t(Width) + 7) / 8;
    std::vector<TRow> rows;
    for (int32_t y = 0; y < 24; ++y) {
      TRow r(bytes, 0);
      const int32_t from = (y * 3) % Width, to = std::min(Width, from + 5 + y % 7);
      for (int32_t x = from; x < to; ++x)
        r[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      for (int32_t x = (y * y) % Width; x < Width; x += 17 + y % 5)
        r[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      rows.push_back(r);
    }
    return rows;
  };
  struct TCase {
    const char* Name;
    int32_t Width;
    std::vector<TRow> Rows;
  };
  const TCase cases[] = {{"samples 1728", 1728, SampleRows(1728, 21)}, {"samples 63", 63, SampleRows(63, 22)},
                         {"samples 5121", 5121, SampleRows(5121, 23)}, {"samples 2481", 2481, SampleRows(2481, 24)},
                         {"samples 1", 1, SampleRows(1, 25)},         {"samples 9", 9, SampleRows(9, 26)},
                         {"samples 65", 65, SampleRows(65, 27)},      {"shapes 1000", 1000, shapes(1000)},
                         {"shapes 71", 71, shapes(71)},               {"shapes 2481", 2481, shapes(2481)}};
  for (const TCase& c : cases) {
    for (const int32_t fill : {1, 2}) {
      SCOPED_TRACE(std::string(c.Name) + " fill order " + std::to_string(fill));
      TTiffBuilder b;
      TRow raw;
      for (const TRow& r : c.Rows)
        raw.insert(raw.end(), r.begin(), r.end());
      const uint32_t at = b.AddBlob(raw);
      const uint32_t h = uint32_t(c.Rows.size());
      b.AddIFD({b.Long(256, {uint32_t(c.Width)}), b.Long(257, {h}), b.Short(258, {1}), b.Short(259, {1}),
                b.Short(262, {0}), b.Long(273, {at}), b.Short(277, {1}), b.Long(278, {h}),
                b.Long(279, {uint32_t(raw.size())})});
      const std::filesystem::path in = std::filesystem::path(dir.Path()) / "raw.tif";
      const std::filesystem::path out = std::filesystem::path(dir.Path()) / "g4.tif";
      const std::vector<uint8_t> file = b.Build();
      ASSERT_TRUE(WriteFileBytes(in, file.data(), file.size()));
      ASSERT_TRUE(Succeeded(RunTool({"tiffcp", "-f", fill == 1 ? "msb2lsb" : "lsb2msb", "-c", "g4", "-r",
                                     std::to_string(h), in.string(), out.string()})));
      const std::vector<uint8_t> coded = ReadFileBytes(out);
      TMemoryStream s;
      s.WriteBuffer(coded.data(), int64_t(coded.size()));
      s.SetPosition(0);
      TIETIFFIFDReader r;
      int32_t n = 0;
      ASSERT_TRUE(OpenTIFFIFD(&s, n, 0, &r));
      const int64_t offset = r.ReadInteger(IETAG_StripOffsets, 0, 0);
      const int64_t count = r.ReadInteger(IETAG_StripByteCounts, 0, 0);
      ASSERT_EQ(r.ReadInteger(IETAG_RowsPerStrip, 0, 0), int64_t(h));
      ASSERT_GT(count, 0);
      ASSERT_LE(offset + count, int64_t(coded.size()));
      const std::vector<uint8_t> theirs(coded.begin() + offset, coded.begin() + offset + count);
      EXPECT_EQ(Encode(c.Rows, c.Width, kG4, fill), theirs);
      EXPECT_EQ(EncodeStrips(c.Rows, c.Width, kG4, fill), theirs);
      // And libtiff's strip decodes to the rows.
      const std::vector<TRow> back = Decode(theirs, c.Rows.size(), c.Width, kG4, fill);
      for (size_t i = 0; i < c.Rows.size(); ++i)
        ASSERT_EQ(back[i], Inverse(c.Rows[i], c.Width)) << "row " << i;
    }
  }
}

} // namespace
