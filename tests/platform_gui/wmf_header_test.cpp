// The WMF header reader on metafiles built here: good files, a wrong key, a bad checksum, rejected
// header fields, every cut through the two headers, the window the records set, and what the
// player may be given of the bitmaps records carry.
#include "platform/gui/wmf_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/gdiplus.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
#include "support/temp_files.h"
#include "support/wmf_records.h"

namespace {

using pixtest::AppendLE16;
using pixtest::AppendLE32;
using pixtest::WmfRecord;

struct TWmfFields {
  uint32_t Key = IEWMF_PLACEABLE_KEY;
  uint16_t ChecksumFlip = 0; // XORed into the right checksum
  uint16_t Type = 1, HeaderSize = 9, Version = 0x0300;
};

// A WMF with a window of (-5, 7) extent 640 x -480, optionally behind a placeable header with the
// box (-10, 20) - (90, 220) at 96 units per inch.
std::vector<uint8_t> Wmf(bool Placeable, const TWmfFields& F = {}) {
  std::vector<uint8_t> records;
  WmfRecord(records, 0x020B, {7, -5});     // SetWindowOrg: y, x
  WmfRecord(records, 0x020C, {-480, 640}); // SetWindowExt: y, x
  WmfRecord(records, 0x0000, {});          // end
  std::vector<uint8_t> b;
  if (Placeable) {
    AppendLE32(b, F.Key);
    AppendLE16(b, 0x1234); // handle
    for (int32_t v : {-10, 20, 90, 220})
      AppendLE16(b, v);
    AppendLE16(b, 96);
    AppendLE32(b, 0xCAFEF00Du); // reserved
    AppendLE16(b, pixtest::WmfPlaceableChecksum(b) ^ F.ChecksumFlip);
  }
  AppendLE16(b, F.Type);
  AppendLE16(b, F.HeaderSize);
  AppendLE16(b, F.Version);
  AppendLE32(b, uint32_t(9 + records.size() / 2));
  AppendLE16(b, 2); // objects
  AppendLE32(b, 5); // largest record
  AppendLE16(b, 0); // members
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

TEST(WmfHeader, ReadsGoodFilesAndRefusesBadHeaders) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Valid, Placeable, ChecksumValid;
    int64_t HeaderOffset;
  } cases[] = {
      {"placeable", Wmf(true), true, true, true, 22},
      {"plain", Wmf(false), true, false, false, 0},
      {"disk type, old version", Wmf(false, {.Type = 2, .Version = 0x0100}), true, false, false, 0},
      {"bad checksum is told, not refused", Wmf(true, {.ChecksumFlip = 0x0100}), true, true, false, 22},
      // Without the key the bytes are read as a plain header, whose type is then the key's half.
      {"wrong key", Wmf(true, {.Key = 0x9AC6CDD6u}), false, false, false, 0},
      {"placeable, type 3", Wmf(true, {.Type = 3}), false, true, true, 22},
      {"type 0", Wmf(false, {.Type = 0}), false, false, false, 0},
      {"header size 8", Wmf(false, {.HeaderSize = 8}), false, false, false, 0},
      {"version 0x0200", Wmf(true, {.Version = 0x0200}), false, true, true, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEWmfHeader h;
    EXPECT_EQ(IEReadWmfHeader(c.Bytes.data(), int64_t(c.Bytes.size()), h), c.Valid);
    EXPECT_EQ(h.Valid(), c.Valid);
    EXPECT_TRUE(h.HasHeader);
    EXPECT_EQ(h.Placeable, c.Placeable);
    EXPECT_EQ(h.PlaceableHeader.ChecksumValid, c.ChecksumValid);
    EXPECT_EQ(h.HeaderOffset, c.HeaderOffset);
    EXPECT_EQ(h.RecordsOffset(), c.HeaderOffset + 18);
  }
}

TEST(WmfHeader, FieldsLandWhereTheyBelong) {
  const std::vector<uint8_t> b = Wmf(true);
  TIEWmfHeader h;
  ASSERT_TRUE(IEReadWmfHeader(b.data(), int64_t(b.size()), h));
  const TIEWmfPlaceableHeader& p = h.PlaceableHeader;
  EXPECT_EQ(p.Key, IEWMF_PLACEABLE_KEY);
  EXPECT_EQ(p.Handle, 0x1234);
  EXPECT_EQ(p.Left, -10);
  EXPECT_EQ(p.Top, 20);
  EXPECT_EQ(p.Right, 90);
  EXPECT_EQ(p.Bottom, 220);
  EXPECT_EQ(p.Inch, 96);
  EXPECT_EQ(p.Reserved, 0xCAFEF00Du);
  EXPECT_EQ(p.Checksum, 0x80D2) << "the XOR of the ten words before it";
  const TIEWmfStandardHeader& s = h.Header;
  EXPECT_EQ(s.Type, 1);
  EXPECT_EQ(s.HeaderSize, 9);
  EXPECT_EQ(s.Version, 0x0300);
  EXPECT_EQ(int64_t(s.Size) * 2, int64_t(b.size()) - 22);
  EXPECT_EQ(s.NumberOfObjects, 2);
  EXPECT_EQ(s.MaxRecord, 5u);
  EXPECT_EQ(s.NumberOfMembers, 0);
}

// Cut at each field's start and one byte before it: each header counts only when all of it is
// there, and nothing past the cut is read (the copy is exactly as long as the cut).
TEST(WmfHeader, EveryCutThroughTheHeaders) {
  const std::vector<uint8_t> placeable = Wmf(true), plain = Wmf(false);
  for (int64_t field : {0, 4, 6, 8, 10, 12, 14, 16, 20, 22, 24, 26, 28, 32, 34, 38, 40}) {
    for (int64_t cut : {field - 1, field}) {
      if (cut < 0) continue;
      SCOPED_TRACE("placeable cut at " + std::to_string(cut));
      const std::vector<uint8_t> part(placeable.begin(), placeable.begin() + cut);
      TIEWmfHeader h;
      EXPECT_EQ(IEReadWmfHeader(part.empty() ? nullptr : part.data(), cut, h), cut >= 40);
      EXPECT_EQ(h.Placeable, cut >= 22);
      // Before the placeable header is whole, its start is read as a plain header of type 0xCDD7.
      EXPECT_EQ(h.HasHeader, cut >= 40 || (cut >= 18 && cut < 22));
    }
  }
  for (int64_t cut : {0, 1, 5, 9, 17, 18}) {
    SCOPED_TRACE("plain cut at " + std::to_string(cut));
    const std::vector<uint8_t> part(plain.begin(), plain.begin() + cut);
    TIEWmfHeader h;
    EXPECT_EQ(IEReadWmfHeader(part.empty() ? nullptr : part.data(), cut, h), cut >= 18);
    EXPECT_FALSE(h.Placeable);
    EXPECT_EQ(h.HasHeader, cut >= 18);
  }
}

TEST(WmfHeader, WindowOfTheRecords) {
  const std::vector<uint8_t> full = Wmf(false);
  struct Case {
    const char* Name;
    int64_t Size;
    TIEWmfWindow Want;
  } cases[] = {
      {"whole file, extents sign-extended", int64_t(full.size()), {-5, 7, 640, -480}},
      {"second record cut short", 18 + 10 + 8, {-5, 7, 0, 0}},
      {"only the header", 18, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> part(full.begin(), full.begin() + c.Size);
    TIEWmfHeader h;
    IEReadWmfHeader(part.data(), c.Size, h);
    const TIEWmfWindow w = IEReadWmfWindow(part.data(), c.Size, h);
    EXPECT_EQ(w.OrgX, c.Want.OrgX);
    EXPECT_EQ(w.OrgY, c.Want.OrgY);
    EXPECT_EQ(w.ExtX, c.Want.ExtX);
    EXPECT_EQ(w.ExtY, c.Want.ExtY);
  }
  // Records after the end record, or after one too small to be a record, are not read.
  for (uint32_t stopSize : {0u, 3u}) {
    std::vector<uint8_t> b = Wmf(false);
    IEPutLE32(b.data() + 18, stopSize);
    IEPutLE16(b.data() + 22, uint16_t(stopSize == 0 ? 0x020B : 0));
    TIEWmfHeader h;
    IEReadWmfHeader(b.data(), int64_t(b.size()), h);
    const TIEWmfWindow w = IEReadWmfWindow(b.data(), int64_t(b.size()), h);
    EXPECT_EQ(w.ExtX, 0) << stopSize;
  }
}

// ---- Bitmaps in records ----

struct TDib {
  uint32_t HeaderSize = 40;
  uint32_t Compression = 0;
  int32_t Width = 2, Height = 2;
  uint16_t Bits = 24;
  uint32_t ColoursUsed = 0;
};

// A bitmap: its header (the core layout for 12 bytes, else the info header's fields, zeros up to
// HeaderSize but 40 to 124 bytes in all), then Width x Height pixels of Bits in rows padded to 4
// bytes of a repeating colour.
std::vector<uint8_t> Dib(const TDib& D) {
  std::vector<uint8_t> b;
  AppendLE32(b, D.HeaderSize);
  if (D.HeaderSize == 12) {
    for (int64_t v : {int64_t(D.Width), int64_t(D.Height), int64_t(1), int64_t(D.Bits)})
      AppendLE16(b, v);
  } else {
    AppendLE32(b, D.Width);
    AppendLE32(b, D.Height);
    AppendLE16(b, 1);
    AppendLE16(b, D.Bits);
    AppendLE32(b, D.Compression);
    for (int64_t v : {0, 2835, 2835}) // image size, resolution
      AppendLE32(b, v);
    AppendLE32(b, D.ColoursUsed);
    b.resize(std::clamp<size_t>(D.HeaderSize, 40, 124));
  }
  // Rows only for a small bitmap: a vast one is refused for its size alone.
  const int64_t rowBytes = (int64_t(D.Width) * D.Bits + 31) / 32 * 4;
  for (int64_t i = 0; int64_t(D.Width) * D.Height <= 64 && i < rowBytes * D.Height; ++i)
    b.push_back(uint8_t(i % 3 == 0 ? 0xF0 : i % 3 == 2 ? 0x20 : 0x60));
  return b;
}

// A 100 x 100 WMF whose one drawing record, Function, carries Bitmap after Params (little-endian
// words, as many bytes as the record's fixed fields take).
std::vector<uint8_t> WmfWithBitmap(uint16_t Function, const std::vector<uint16_t>& Params,
                                   const std::vector<uint8_t>& Bitmap) {
  std::vector<uint8_t> body;
  WmfRecord(body, 0x020B, {0, 0});
  WmfRecord(body, 0x020C, {100, 100});
  std::vector<uint8_t> record;
  AppendLE32(record, 0); // its size, set below
  AppendLE16(record, Function);
  for (uint16_t p : Params)
    AppendLE16(record, p);
  record.insert(record.end(), Bitmap.begin(), Bitmap.end());
  if (record.size() % 2) record.push_back(0);
  const int64_t words = int64_t(record.size()) / 2;
  IEPutLE32(record.data(), uint32_t(words));
  body.insert(body.end(), record.begin(), record.end());
  WmfRecord(body, 0x0000, {});
  std::vector<uint8_t> b;
  AppendLE16(b, 1);
  AppendLE16(b, 9);
  AppendLE16(b, 0x0300);
  AppendLE32(b, 9 + int64_t(body.size()) / 2);
  AppendLE16(b, 0);
  AppendLE32(b, words);
  AppendLE16(b, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A StretchDIB record drawing the 2 x 2 bitmap over (10, 10) - (90, 90), copying its pixels.
std::vector<uint8_t> StretchDibWmf(const std::vector<uint8_t>& Bitmap) {
  // Reversed as stored: raster operation SRCCOPY (low word first), colours as RGB, source height
  // and width, source y and x, destination height and width, destination y and x.
  return WmfWithBitmap(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 80, 80, 10, 10}, Bitmap);
}

bool Playable(const std::vector<uint8_t>& Bytes) {
  TIEWmfHeader h;
  IEReadWmfHeader(Bytes.data(), int64_t(Bytes.size()), h);
  return IEWmfPlayable(Bytes.data(), int64_t(Bytes.size()), h);
}

// Every record that carries a bitmap: the header must have a size bitmap formats define and name
// a compression that size allows; plain rows must all be there, packed ones stay below 2^24 pixels.
TEST(WmfPlayable, BitmapHeadersOfEveryBitmapRecord) {
  struct Record {
    uint16_t Function;
    int32_t ParamWords;
  } records[] = {{0x0940, 8}, {0x0B41, 10}, {0x0F43, 11}, {0x0D33, 9}, {0x0142, 2}};
  struct Case {
    const char* Name;
    TDib Dib;
    bool Playable;
    size_t Cut = 0; // bytes cut off the bitmap's end
  } cases[] = {
      {"core header", {.HeaderSize = 12}, true},
      {"info header", {.HeaderSize = 40}, true},
      {"with colour masks", {.HeaderSize = 52, .Compression = 3}, true},
      {"with alpha mask", {.HeaderSize = 56, .Compression = 3}, true},
      {"OS/2 2.x", {.HeaderSize = 64}, true},
      {"version 4", {.HeaderSize = 108, .Compression = 3, .Bits = 32}, true},
      {"version 5", {.HeaderSize = 124}, true},
      {"RLE8", {.HeaderSize = 40, .Compression = 1, .Bits = 8}, true},
      {"alpha bit fields after an info header", {.HeaderSize = 40, .Compression = 6, .Bits = 32}, true},
      {"CMYK", {.HeaderSize = 40, .Compression = 11, .Bits = 32}, true},
      {"PNG in a version 5 header", {.HeaderSize = 124, .Compression = 5}, true},
      {"OS/2 run lengths of 24 bits", {.HeaderSize = 64, .Compression = 4}, true},
      {"four colours used", {.HeaderSize = 40, .Width = 4, .Height = 4, .Bits = 8, .ColoursUsed = 4}, true},
      {"header size 0", {.HeaderSize = 0}, false},
      {"header size 16", {.HeaderSize = 16}, false},
      {"header size 41", {.HeaderSize = 41}, false},
      {"header size 100", {.HeaderSize = 100}, false},
      {"header size 0xFBFB0A00", {.HeaderSize = 0xFBFB0A00u}, false},
      {"unknown compression", {.HeaderSize = 40, .Compression = 0xA55}, false},
      {"compression 7", {.HeaderSize = 40, .Compression = 7}, false},
      {"PNG in an OS/2 header", {.HeaderSize = 64, .Compression = 5}, false},
      {"alpha bit fields in a version 5 header", {.HeaderSize = 124, .Compression = 6}, false},
      {"rows beyond the record", {.HeaderSize = 40, .Height = 30}, false, 200},
      {"colours beyond the record", {.HeaderSize = 40, .ColoursUsed = 0x64000000}, false},
      {"RLE8 of 65535 x 65535",
       {.HeaderSize = 40, .Compression = 1, .Width = 65535, .Height = 65535, .Bits = 8},
       false},
  };
  for (const Record& r : records) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(r.Function) + ": " + c.Name);
      std::vector<uint8_t> bitmap = Dib(c.Dib);
      bitmap.resize(bitmap.size() - c.Cut);
      const std::vector<uint8_t> wmf =
          WmfWithBitmap(r.Function, std::vector<uint16_t>(size_t(r.ParamWords), 0), bitmap);
      EXPECT_EQ(Playable(wmf), c.Playable);
    }
  }
}

// The input that kept the player busy for 14 s (a StretchDIB bitmap whose header claims 0xFBFB0A00
// bytes and a compression no header names) is refused before it reaches the player: the players'
// back end is not even set up for it. A file with a bitmap under each header size still plays (the
// SVG player leaves bitmaps out of its drawing), and that sets the back end up.
TEST(WmfPlayable, PlayerGetsValidBitmapsAndNotTheSlowFile) {
  uintptr_t token = 0;
  const bool started = GdiplusStarted();
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  auto play = [](const std::vector<uint8_t>& Bytes, std::string& Svg) {
    GpImage* image = nullptr;
    GpStatus s = GdipCreateMetafileFromMemory(Bytes.data(), int64_t(Bytes.size()), &image);
    if (s == Ok) s = GdipMetafileToSvg(image, &Svg);
    GdipDisposeImage(image);
    return s;
  };
  const std::vector<uint8_t> slow = pixtest::ReadFileBytes(
      std::string(PIXMORA_TESTS_DIR) + "/data/fuzz/metafile_play/wmf-stretchdib-unknown-header-size.wmf");
  ASSERT_FALSE(slow.empty());
  EXPECT_FALSE(Playable(slow));
  // The players' module is loaded with the first metafile played: a back end still not set up
  // after the call means the player never got the bytes.
  TIEBackEnd* players = IEFindBackEnd("Metafile");
  ASSERT_NE(players, nullptr);
  IEResetBackEndsForTesting();
  std::string svg = "left over";
  EXPECT_EQ(play(slow, svg), GenericError);
  EXPECT_TRUE(svg.empty());
  EXPECT_FALSE(players->IsSetUp());
  EXPECT_EQ(players->SetUpCount(), 0);
  for (uint32_t size : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> wmf = StretchDibWmf(Dib({.HeaderSize = size}));
    EXPECT_TRUE(Playable(wmf));
    EXPECT_EQ(play(wmf, svg), Ok);
    EXPECT_FALSE(svg.empty());
  }
  EXPECT_EQ(players->SetUpCount(), 1);
  if (!started) GdiplusShutdown(token);
}

} // namespace
