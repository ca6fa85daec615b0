// The LZW codecs: TIFF code streams (their first and last codes, the table limit, old-style
// strips, fill order, damaged data) and GIF image data (code sizes, missing Clear, too much or too
// little data, interlacing), and libtiff reading what the TIFF encoder writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codecs/lzw.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "tiff_builder.h"
#include "tiff_reference.h"

namespace {

using namespace pixtest;

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

std::vector<uint8_t> TiffEncode(const std::vector<uint8_t>& Data, size_t Pieces = 1) {
  TMemoryStream s;
  TIELZWEncodeStatePtr state;
  const size_t step = (Data.size() + Pieces - 1) / Pieces;
  for (size_t i = 0; i < Data.size(); i += step)
    TIFFLZWEncode(Data.data() + i, int64_t(std::min(step, Data.size() - i)), &s, state);
  TIFFLZWEncode(nullptr, 0, &s, state);
  EXPECT_FALSE(state);
  return Bytes(s);
}

std::vector<uint8_t> TiffDecode(const std::vector<uint8_t>& Data, int32_t Rows, int64_t RowBytes,
                                int32_t Fill = 1, bool* Failed = nullptr) {
  std::vector<uint8_t> out;
  TIELZWDecodeStatePtr state;
  for (int32_t r = 0; r < Rows; ++r) {
    const uint8_t* row = TIFFLZWDecode(Data.data(), int64_t(Data.size()), Rows, RowBytes, state, Fill);
    if (!row) {
      if (Failed) *Failed = true;
      break;
    }
    out.insert(out.end(), row, row + RowBytes);
  }
  TIFFLZWDecode(nullptr, 0, 0, 0, state, Fill);
  EXPECT_FALSE(state);
  return out;
}

// The codes of a TIFF code stream, widths tracked as the decoder does.
std::vector<int32_t> TiffCodes(const std::vector<uint8_t>& Data) {
  std::vector<int32_t> codes;
  int64_t bit = 0;
  int32_t width = 9, next = 258;
  bool first = true;
  while (bit + width <= int64_t(Data.size()) * 8) {
    int32_t c = 0;
    for (int32_t i = 0; i < width; ++i, ++bit)
      c = (c << 1) | ((Data[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
    codes.push_back(c);
    if (c == 257) break;
    if (c == 256) {
      width = 9;
      next = 258;
      first = true;
      continue;
    }
    if (!first) ++next;
    first = false;
    width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
  }
  return codes;
}

std::vector<uint8_t> Random(size_t n, uint32_t seed, uint32_t alphabet = 256) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v)
    b = uint8_t(gen() % alphabet);
  return v;
}

TEST(TIFFLZW, EqualBytesRoundTripFromClearToEOI) {
  const std::vector<uint8_t> row(1000, 0x5A);
  const std::vector<uint8_t> coded = TiffEncode(row);
  ASSERT_FALSE(coded.empty());
  EXPECT_EQ(coded[0], 0x80); // Clear, 256 in 9 bits
  const std::vector<int32_t> codes = TiffCodes(coded);
  EXPECT_EQ(codes.front(), 256);
  EXPECT_EQ(codes.back(), 257);
  EXPECT_EQ(TiffDecode(coded, 1, 1000), row);
}

TEST(TIFFLZW, TableClearsAtItsLimitAndRoundTrips) {
  // Random data fill the table: Clear comes when the next free code reaches 4094.
  const std::vector<uint8_t> data = Random(200000, 1);
  const std::vector<uint8_t> coded = TiffEncode(data, 7);
  const std::vector<int32_t> codes = TiffCodes(coded);
  int32_t clears = 0, largest = 0;
  for (size_t i = 1; i + 1 < codes.size(); ++i) {
    if (codes[i] == 256)
      ++clears;
    else
      largest = std::max(largest, codes[i]);
  }
  EXPECT_GT(clears, 0);
  EXPECT_LE(largest, 4093);
  EXPECT_GE(largest, 4000);
  EXPECT_EQ(TiffDecode(coded, 200, 1000), data);
  // Rows of another length, and the same stream bit-reversed with fill order 2.
  EXPECT_EQ(TiffDecode(coded, 125, 1600), data);
  std::vector<uint8_t> reversed = coded;
  for (auto& b : reversed) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    b = r;
  }
  EXPECT_EQ(TiffDecode(reversed, 200, 1000, 2), data);
}

TEST(TIFFLZW, DamagedStreamsStayInBounds) {
  const std::vector<uint8_t> data = Random(5000, 2, 7);
  const std::vector<uint8_t> coded = TiffEncode(data);
  // Cut short: the rows the data do not fill are zero.
  const std::vector<uint8_t> part(coded.begin(), coded.begin() + long(coded.size() / 2));
  const std::vector<uint8_t> rows = TiffDecode(part, 50, 100);
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows[4999], 0);
  // Clear followed by a code that is not in the table is an error.
  bool failed = false;
  TiffDecode({0x80, 0x7F, 0xFF, 0xFF}, 2, 10, 1, &failed);
  EXPECT_TRUE(failed);
  // Garbage gives rows, never reads outside.
  for (uint32_t seed = 0; seed < 20; ++seed)
    TiffDecode(Random(300, seed), 10, 37);
}

// The raw LSB-first codes of GIF image data (the code-size byte and the sub-block framing taken off).
std::vector<uint8_t> Unframe(const std::vector<uint8_t>& Gif) {
  std::vector<uint8_t> raw;
  size_t i = 1;
  while (i < Gif.size() && Gif[i] != 0) {
    const size_t n = Gif[i];
    raw.insert(raw.end(), Gif.begin() + long(i + 1), Gif.begin() + long(i + 1 + n));
    i += n + 1;
  }
  return raw;
}

std::vector<uint8_t> GifEncode(const std::vector<uint8_t>& Pixels, int32_t W, int32_t H, bool Interlaced,
                               int32_t Bpp) {
  TMemoryStream s;
  GIFLZWEncode(&s, H, W, Interlaced, Pixels.data(), Bpp);
  return Bytes(s);
}

TEST(TIFFLZW, OldStyleStripsDecodeThroughTheGifDecoder) {
  const std::vector<uint8_t> data = Random(3000, 5, 16);
  const std::vector<uint8_t> raw = Unframe(GifEncode(data, 100, 30, false, 8));
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1] & 1, 1);
  EXPECT_EQ(TiffDecode(raw, 30, 100), data);
}

// The whole-strip decoder's bytes as the row decoder hands them out: the rows before a failing
// one, zeros where the data end.
std::vector<uint8_t> TiffDecodeStrip(const std::vector<uint8_t>& Data, int32_t Rows, int64_t RowBytes,
                                     int32_t Fill, bool& Failed) {
  const int64_t total = Rows * RowBytes;
  std::vector<uint8_t> out(size_t(total + kTIFFLZWStripSlack), 0xEE);
  bool error = false;
  const int64_t n = TIFFLZWDecodeStrip(Data.data(), int64_t(Data.size()), Rows, RowBytes, out.data(), Fill, error);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, total);
  Failed = error;
  if (error) {
    out.resize(size_t(n / RowBytes * RowBytes));
  } else {
    std::fill(out.begin() + n, out.end(), 0);
    out.resize(size_t(total));
  }
  return out;
}

TEST(TIFFLZW, WholeStripDecoderGivesTheRowDecodersBytes) {
  const std::vector<uint8_t> random = Random(200000, 1);
  const std::vector<uint8_t> runs = Random(30000, 4, 3); // long strings, codes that name themselves
  const std::vector<uint8_t> coded = TiffEncode(random, 7), codedRuns = TiffEncode(runs);
  std::vector<uint8_t> reversed = coded;
  for (auto& b : reversed) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    b = r;
  }
  std::vector<uint8_t> noClear = codedRuns; // the first code (Clear, 9 bits) taken off
  for (size_t bit = 9; bit < noClear.size() * 8; ++bit) {
    const bool on = (codedRuns[bit / 8] >> (7 - bit % 8)) & 1;
    uint8_t& d = noClear[(bit - 9) / 8];
    d = uint8_t(on ? d | (0x80 >> ((bit - 9) % 8)) : d & ~(0x80 >> ((bit - 9) % 8)));
  }
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    int32_t Rows;
    int64_t RowBytes;
    int32_t Fill;
  };
  std::vector<TCase> cases = {
      {"table cleared at its limit", coded, 200, 1000, 1},
      {"rows that cut strings", coded, 137, 1459, 1},
      {"fill order 2", reversed, 200, 1000, 2},
      {"long runs", codedRuns, 30, 1000, 1},
      {"more data than rows", codedRuns, 7, 1000, 1},
      {"cut short", std::vector<uint8_t>(coded.begin(), coded.begin() + long(coded.size() / 3)), 200, 1000, 1},
      {"no leading Clear", noClear, 30, 1000, 1},
      {"unknown code after Clear", {0x80, 0x7F, 0xFF, 0xFF}, 2, 10, 1},
      {"old-style", Unframe(GifEncode(Random(3000, 5, 16), 100, 30, false, 8)), 30, 100, 1},
  };
  for (uint32_t seed = 0; seed < 40; ++seed)
    cases.push_back({"garbage", Random(300 + seed * 7, seed), 10, 37, 1 + int32_t(seed & 1)});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool rowFailed = false, stripFailed = false;
    const std::vector<uint8_t> rows = TiffDecode(c.Data, c.Rows, c.RowBytes, c.Fill, &rowFailed);
    EXPECT_EQ(TiffDecodeStrip(c.Data, c.Rows, c.RowBytes, c.Fill, stripFailed), rows);
    EXPECT_EQ(stripFailed, rowFailed);
  }
}

TEST(GIFLZW, ImageDataRoundTrip) {
  for (const int32_t bpp : {1, 2, 4, 8}) {
    for (const bool interlaced : {false, true}) {
      const int32_t w = 37, h = 23;
      const std::vector<uint8_t> px = Random(size_t(w * h), uint32_t(bpp), 1u << bpp);
      const std::vector<uint8_t> gif = GifEncode(px, w, h, interlaced, bpp);
      EXPECT_EQ(gif[0], std::max(bpp, 2));
      EXPECT_EQ(gif.back(), 0);
      TMemoryStream s;
      s.WriteBuffer(gif.data(), int64_t(gif.size()));
      s.SetPosition(0);
      std::vector<uint8_t> out(px.size(), 0xEE);
      GIFLZWDecode(&s, h, w, interlaced, out.data(), false);
      EXPECT_EQ(out, px) << bpp << " " << interlaced;
      EXPECT_EQ(s.Position(), int64_t(gif.size()));
    }
  }
  // A long image fills the table and clears it.
  const std::vector<uint8_t> big = Random(300000, 9);
  const std::vector<uint8_t> gif = GifEncode(big, 600, 500, false, 8);
  TMemoryStream s;
  s.WriteBuffer(gif.data(), int64_t(gif.size()));
  s.SetPosition(0);
  std::vector<uint8_t> out(big.size());
  GIFLZWDecode(&s, 500, 600, false, out.data(), false);
  EXPECT_EQ(out, big);
}

TEST(GIFLZW, InterlacedHeightThreeCodesRowsZeroTwoOne) {
  const std::vector<uint8_t> px = {0, 0, 1, 1, 2, 2}; // rows of 2 pixels: 0, 1, 2
  const std::vector<uint8_t> gif = GifEncode(px, 2, 3, true, 2);
  // Decoded without interlacing, the rows come in coding order.
  TMemoryStream s;
  s.WriteBuffer(gif.data(), int64_t(gif.size()));
  s.SetPosition(0);
  std::vector<uint8_t> order(6);
  GIFLZWDecode(&s, 3, 2, false, order.data(), false);
  EXPECT_EQ(order, (std::vector<uint8_t>{0, 0, 2, 2, 1, 1}));
}

TEST(GIFLZW, DataEdgeCases) {
  const std::vector<uint8_t> px = Random(64, 3, 4);
  const std::vector<uint8_t> gif = GifEncode(px, 8, 8, false, 2);
  auto decode = [](const std::vector<uint8_t>& Data, int32_t W, int32_t H, std::vector<uint8_t>& Out) {
    TMemoryStream s;
    s.WriteBuffer(Data.data(), int64_t(Data.size()));
    s.SetPosition(0);
    GIFLZWDecode(&s, H, W, false, Out.data(), false);
    return s.Position();
  };
  // Code sizes outside 2..9: nothing decoded, the stream stays where it was.
  for (const uint8_t size : {uint8_t(1), uint8_t(10)}) {
    std::vector<uint8_t> bad = gif;
    bad[0] = size;
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(decode(bad, 8, 8, out), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
  }
  // Data without the leading Clear decode as if it were there: drop the first code (3 bits).
  {
    std::vector<uint8_t> raw = Unframe(gif);
    std::vector<uint8_t> shifted(raw.size(), 0);
    for (size_t bit = 3; bit < raw.size() * 8; ++bit)
      if ((raw[bit / 8] >> (bit % 8)) & 1) shifted[(bit - 3) / 8] |= uint8_t(1 << ((bit - 3) % 8));
    std::vector<uint8_t> framed = {2, uint8_t(shifted.size())};
    framed.insert(framed.end(), shifted.begin(), shifted.end());
    framed.push_back(0);
    std::vector<uint8_t> out(64, 0xEE);
    decode(framed, 8, 8, out);
    EXPECT_EQ(out, px);
  }
  // More data than the image: the image is filled, the rest dropped.
  {
    std::vector<uint8_t> out(32, 0xEE);
    decode(gif, 8, 4, out);
    EXPECT_EQ(out, std::vector<uint8_t>(px.begin(), px.begin() + 32));
  }
  // Less data: the pixels not reached stay as they were.
  {
    const std::vector<uint8_t> small =
        GifEncode(std::vector<uint8_t>(px.begin(), px.begin() + 16), 8, 2, false, 2);
    std::vector<uint8_t> out(64, 0xEE);
    decode(small, 8, 8, out);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16),
              std::vector<uint8_t>(px.begin(), px.begin() + 16));
    EXPECT_EQ(out[63], 0xEE);
  }
}

// Interlaced data, whole or cut short at any length: each row holds what the same data decoded
// without interlacing put in that row's place in the pass order; rows not reached stay as they were.
TEST(GIFLZW, InterlacedRowsFollowThePassOrderWhateverTheLength) {
  const int32_t w = 7, h = 11;
  const std::vector<int32_t> order = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
  const std::vector<uint8_t> raw = Unframe(GifEncode(Random(size_t(w * h), 12, 16), w, h, true, 4));
  for (const size_t cut : {raw.size(), raw.size() * 2 / 3, raw.size() / 3, size_t(3)}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> framed = {4, uint8_t(cut)};
    framed.insert(framed.end(), raw.begin(), raw.begin() + std::ptrdiff_t(cut));
    framed.push_back(0);
    auto decode = [&](bool Interlaced) {
      TMemoryStream s;
      s.WriteBuffer(framed.data(), int64_t(framed.size()));
      s.SetPosition(0);
      std::vector<uint8_t> out(size_t(w * h), 0xEE);
      GIFLZWDecode(&s, h, w, Interlaced, out.data(), false);
      return out;
    };
    const std::vector<uint8_t> coded = decode(false), placed = decode(true);
    for (int32_t k = 0; k < h; ++k)
      EXPECT_TRUE(std::equal(coded.begin() + k * w, coded.begin() + (k + 1) * w, placed.begin() + order[size_t(k)] * w))
          << "row " << order[size_t(k)];
  }
}

TEST(TIFFLZW, LibtiffReadsWhatTheEncoderWrites) {
  ASSERT_TRUE(ToolAvailable("tiff2rgba", "libtiff-tools"));
  TTempDir dir("pixmora-lzw");
  ASSERT_TRUE(dir.Ok());
  const int32_t w = 300, h = 200;
  std::vector<uint8_t> px(size_t(w * h) * 3);
  std::mt19937 gen(4);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint8_t((i / 3 % w) + (gen() % 3) * 40);
  // Two strips, each its own code stream.
  TTiffBuilder b;
  const size_t half = px.size() / 2;
  const std::vector<uint8_t> s0 = TiffEncode(std::vector<uint8_t>(px.begin(), px.begin() + long(half)), 13);
  const std::vector<uint8_t> s1 = TiffEncode(std::vector<uint8_t>(px.begin() + long(half), px.end()));
  const uint32_t a0 = b.AddBlob(s0), a1 = b.AddBlob(s1);
  b.AddIFD({b.Long(256, {uint32_t(w)}), b.Long(257, {uint32_t(h)}), b.Short(258, {8, 8, 8}),
            b.Short(259, {5}), b.Short(262, {2}), b.Long(273, {a0, a1}), b.Short(277, {3}),
            b.Long(278, {uint32_t(h / 2)}), b.Long(279, {uint32_t(s0.size()), uint32_t(s1.size())})});
  const std::filesystem::path file = std::filesystem::path(dir.Path()) / "lzw.tif";
  const std::vector<uint8_t> bytes = b.Build();
  ASSERT_TRUE(WriteFileBytes(file, bytes.data(), bytes.size()));
  ASSERT_TRUE(Succeeded(RunTool({"tiff2rgba", "-c", "none", file.string(), file.string() + ".rgba"})));
  const TRgbaImage ref = ReadRgbaReference(file.string() + ".rgba");
  ASSERT_TRUE(ref.Ok);
  for (int32_t i = 0; i < w * h; ++i)
    for (int32_t k = 0; k < 3; ++k)
      ASSERT_EQ(ref.Px[size_t(i) * 4 + size_t(k)], px[size_t(i) * 3 + size_t(k)]) << i;
}

} // namespace
