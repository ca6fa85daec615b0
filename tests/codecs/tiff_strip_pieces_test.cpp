// Large uncompressed strips read from a file stream are taken a piece at a time; from a memory
// stream they are read whole. Both give the same page, byte for byte, in every layout the pieces
// meet: odd widths, several strips, fill order 2, white-is-zero bi-level pages, 16-bit
// big-endian samples, strips cut short by the end of the file, and missing byte counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "io/buffered_streams.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "tiff_builder.h"

namespace {

using namespace pixtest;
using TBytes = std::vector<uint8_t>;

struct TPiecesPage {
  bool Aborted = true;
  std::string Reason;
  int32_t Width = 0, Height = 0;
  TIEPixelFormat Format = ieNull;
  TBytes Rows; // the used bytes of every row, top to bottom
};

// Page 0 of Bytes through the registry's reader, from a memory stream or through the buffered
// reader the program puts over files.
TPiecesPage DecodePiecesPage(const TBytes& Bytes, bool Buffered) {
  TMemoryStream mem;
  mem.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  mem.SetPosition(0);
  std::optional<TIEBufferedReadStream> buffered;
  if (Buffered) buffered.emplace(&mem, 65536);
  TIEBitmap b;
  TIOParams p;
  bool aborting = false;
  std::string reason;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Reason = &reason;
  try {
    IETiffRegistryRead(Buffered ? static_cast<TStream*>(&*buffered) : &mem, &b, &p, progress, false);
  } catch (...) {
    aborting = true;
  }
  TPiecesPage r;
  r.Aborted = aborting;
  r.Reason = reason;
  if (b.IsEmpty()) return r;
  r.Width = b.Width();
  r.Height = b.Height();
  r.Format = b.PixelFormat();
  const size_t used = size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    r.Rows.insert(r.Rows.end(), row, row + used);
  }
  return r;
}

struct TStripCase {
  const char* Name;
  int32_t W, H, Bits, Samples, RowsPerStrip;
  uint16_t Photometric, FillOrder;
  bool BigEndian;
  int64_t KeepBytes;   // of the last strip (-1: all of it): the file ends after them
  bool NoByteCounts;   // the page has no StripByteCounts
};

// clang-format off
const TStripCase kPieceCases[] = {
    {"rgb-one-strip",        700,  160, 8, 3,  160, 2, 1, false,     -1, false},
    {"rgb-odd-strips",       613,  301, 8, 3,  150, 2, 1, false,     -1, false},
    {"grey-fill-order-2",   1001,  700, 8, 1,  700, 1, 2, false,     -1, false},
    {"bilevel-white-is-0",  2501, 1000, 1, 1, 1000, 0, 2, false,     -1, false},
    {"rgb16-big-endian",     333,  300, 16, 3, 300, 2, 1, true,      -1, false},
    {"rgb-cut-short",        700,  160, 8, 3,  160, 2, 1, false, 100001, false},
    {"bilevel-cut-short",   2501, 1000, 1, 1, 1000, 0, 1, false,  90000, false},
    {"grey-no-byte-counts", 1001,  700, 8, 1,  350, 1, 1, false,     -1, true},
};
// clang-format on

TBytes BuildPiecesPage(const TStripCase& c) {
  TTiffBuilder t(!c.BigEndian);
  const int64_t rowBytes = (int64_t(c.W) * c.Bits * c.Samples + 7) / 8;
  const int32_t strips = (c.H + c.RowsPerStrip - 1) / c.RowsPerStrip;
  std::vector<uint32_t> offsets, counts;
  uint32_t seed = 12345;
  for (int32_t s = 0; s < strips; ++s) {
    const int32_t rows = std::min(c.RowsPerStrip, c.H - s * c.RowsPerStrip);
    TBytes data(size_t(rows * rowBytes));
    for (uint8_t& v : data) {
      seed = seed * 1103515245u + 12345u;
      v = uint8_t(seed >> 16);
    }
    counts.push_back(uint32_t(data.size()));
    if (s == strips - 1 && c.KeepBytes >= 0) data.resize(size_t(c.KeepBytes));
    offsets.push_back(t.AddBlob(data));
  }
  auto longs = [&](uint16_t Tag, const std::vector<uint32_t>& v) {
    TBytes d;
    for (uint32_t x : v) {
      const TBytes one = t.U32({x});
      d.insert(d.end(), one.begin(), one.end());
    }
    return TTiffTag{Tag, 4, uint32_t(v.size()), d};
  };
  std::vector<TTiffTag> tags = {
      t.Long(256, {uint32_t(c.W)}),
      t.Long(257, {uint32_t(c.H)}),
      c.Samples == 3 ? t.Short(258, {uint16_t(c.Bits), uint16_t(c.Bits), uint16_t(c.Bits)})
                     : t.Short(258, {uint16_t(c.Bits)}),
      t.Short(259, {1}),
      t.Short(262, {c.Photometric}),
      t.Short(266, {c.FillOrder}),
      longs(273, offsets),
      t.Short(277, {uint16_t(c.Samples)}),
      t.Long(278, {uint32_t(c.RowsPerStrip)}),
  };
  if (!c.NoByteCounts) tags.push_back(longs(279, counts));
  tags.push_back(t.Short(284, {1}));
  t.AddIFD(tags);
  // A strip cut short runs past the end of the file (its directory follows the bytes kept).
  return t.Build();
}

TEST(TIFFStripPieces, FileStreamGivesThePageOfTheMemoryStream) {
  RegisterFileFormats();
  IERegisterCodecs();
  for (const TStripCase& c : kPieceCases) {
    SCOPED_TRACE(c.Name);
    const TBytes file = BuildPiecesPage(c);
    const TPiecesPage whole = DecodePiecesPage(file, false), pieces = DecodePiecesPage(file, true);
    ASSERT_FALSE(whole.Aborted) << whole.Reason;
    EXPECT_EQ(pieces.Aborted, whole.Aborted);
    EXPECT_EQ(pieces.Width, c.W);
    EXPECT_EQ(pieces.Height, c.H);
    EXPECT_EQ(pieces.Format, whole.Format);
    EXPECT_TRUE(pieces.Rows == whole.Rows);
  }
}

} // namespace
