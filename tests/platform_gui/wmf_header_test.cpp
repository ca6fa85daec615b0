// The WMF header reader on metafiles built here: good files, a wrong key, a bad checksum, rejected
// header fields, every cut through the two headers, and the window the records set.
#include "platform/gui/wmf_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/endian.h"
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

} // namespace
