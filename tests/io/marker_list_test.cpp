// TIEMarkerList: editing, the write-back order of Sort, the stream form and the payload limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/marker_list.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "io_bytes_test_support.h"

namespace {

using iotest::TBytes;
using iotest::TextBytes;

// An ICC profile chunk: "ICC_PROFILE", 0, sequence number, chunk count, some profile bytes.
TBytes IccChunk(uint8_t Seq, uint8_t Count) {
  // TextBytes adds no terminating zero, so the 0 inserted next ends the identifier. The chunk has
  // 11 + 5 = 16 bytes, with the sequence number at offset 12.
  TBytes b = TextBytes("ICC_PROFILE");
  b.insert(b.end(), {0, Seq, Count, 0xAA, 0xBB});
  return b;
}

void Add(TIEMarkerList& L, uint8_t Code, const TBytes& Data) {
  L.AddMarker(Code, Data.data(), Data.size());
}

// GetMarkerData returns null both for a bad index and for an empty payload, so the two cases look
// the same here: an empty vector.
TBytes Payload(const TIEMarkerList& L, int32_t I) {
  const uint8_t* p = L.GetMarkerData(I);
  return p ? TBytes(p, p + L.GetMarkerLength(I)) : TBytes();
}

std::vector<uint8_t> Codes(const TIEMarkerList& L) {
  std::vector<uint8_t> r;
  for (int32_t i = 0; i < L.Count(); ++i) r.push_back(L.GetMarkerType(i));
  return r;
}

TEST(MarkerListTest, SortPutsExifFirstAndIccChunksInSequence) {
  TIEMarkerList l;
  const TBytes xmp = TextBytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>");
  const TBytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  // The entries are added out of order on purpose: XMP before EXIF under the same code 0xE1, and
  // chunk 2 before chunk 1 under 0xE2. Ordering by code alone could not settle either pair, so
  // Sort has to look into the payloads.
  Add(l, 0xE1, xmp);
  Add(l, 0xE0, TextBytes("JFIF"));
  Add(l, 0xE2, IccChunk(2, 2));
  Add(l, 0xE1, exif);
  Add(l, 0xE2, IccChunk(1, 2));
  Add(l, 0xFE, TextBytes("comment"));
  l.Sort();
  EXPECT_EQ(Codes(l), (std::vector<uint8_t>{0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xFE}));
  EXPECT_EQ(Payload(l, 1), exif);
  EXPECT_EQ(Payload(l, 2), xmp);
  EXPECT_EQ(Payload(l, 3), IccChunk(1, 2));
  EXPECT_EQ(Payload(l, 4), IccChunk(2, 2));
  EXPECT_EQ(Payload(l, 5), TextBytes("comment"));
}

TEST(MarkerListTest, SortLeavesShortApp2AndNonExifApp1ByCode) {
  TIEMarkerList l;
  Add(l, 0xED, TextBytes("Photoshop 3.0"));
  Add(l, 0xE1, TextBytes("Exifx")); // not an EXIF block: "Exifx" is not "Exif" up to the zero byte
  Add(l, 0xE2, TextBytes("ICC_PROFILE")); // too short to be a chunk
  Add(l, 0xE0, {});
  l.Sort();
  EXPECT_EQ(Codes(l), (std::vector<uint8_t>{0xE0, 0xE1, 0xE2, 0xED}));
  // An entry without payload still counts as an entry, but has a null data pointer and length 0.
  EXPECT_EQ(l.GetMarkerData(0), nullptr);
  EXPECT_EQ(l.GetMarkerLength(0), 0);
}

TEST(MarkerListTest, EditingKeepsOrderAndIgnoresBadIndexes) {
  TIEMarkerList l;
  EXPECT_EQ(l.IndexOf(0xE1), -1);
  l.DeleteMarkerInstances(0xE1); // absent: nothing
  EXPECT_EQ(l.Count(), 0);

  Add(l, 0xE0, TextBytes("a"));
  Add(l, 0xE1, TextBytes("b"));
  Add(l, 0xED, TextBytes("c"));
  Add(l, 0xE1, TextBytes("d"));
  Add(l, 0xFE, TextBytes("e"));
  // InsertMarker takes the data before the code, while SetMarker below takes the code before the
  // data.
  l.InsertMarker(1, "x", 0xE5, 1);
  l.InsertMarker(99, "z", 0xE6, 1); // clamped: appended
  EXPECT_EQ(Codes(l), (std::vector<uint8_t>{0xE0, 0xE5, 0xE1, 0xED, 0xE1, 0xFE, 0xE6}));
  // Replaces code and payload in place; the neighbours keep their indexes.
  l.SetMarker(1, 0xE7, "yy", 2);
  EXPECT_EQ(l.GetMarkerType(1), 0xE7);
  EXPECT_EQ(Payload(l, 1), TextBytes("yy"));
  l.SetMarker(42, 0xE8, "q", 1); // out of range: nothing
  // With seven entries the valid indexes are 0 to 6, so -1 and 7 are the nearest bad ones on
  // either side.
  l.DeleteMarker(-1);
  l.DeleteMarker(7);
  EXPECT_EQ(l.Count(), 7);
  EXPECT_EQ(l.GetMarkerType(7), 0);
  EXPECT_EQ(l.GetMarkerLength(-1), 0);
  EXPECT_EQ(l.GetMarkerData(7), nullptr);
  EXPECT_EQ(l.GetMarkerStream(7), nullptr);

  // Both 0xE1 entries go, at indexes 2 and 4, although the first removal shifts the second one
  // down.
  l.DeleteMarkerInstances(0xE1);
  EXPECT_EQ(Codes(l), (std::vector<uint8_t>{0xE0, 0xE7, 0xED, 0xFE, 0xE6}));
  Add(l, 0xE1, TextBytes("f"));
  // The survivors keep their order in the list, not the order of the set: 0xED stays before the
  // 0xE1 appended later.
  l.ClearExcept({0xE1, 0xED});
  EXPECT_EQ(Codes(l), (std::vector<uint8_t>{0xED, 0xE1}));
  EXPECT_EQ(Payload(l, 0), TextBytes("c"));
  EXPECT_EQ(Payload(l, 1), TextBytes("f"));
}

TEST(MarkerListTest, MarkerStreamReadsThePayloadAndIsReadOnly) {
  TIEMarkerList l;
  Add(l, 0xE1, TextBytes("payload"));
  // The test never deletes this stream, and goes on using the same pointer after SetMarker has
  // replaced the payload.
  TStream* s = l.GetMarkerStream(0);
  ASSERT_NE(s, nullptr);
  s->Seek(3, soBeginning);
  s = l.GetMarkerStream(0); // positioned at 0 again
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->Size(), 7);
  // The zeroed buffer is one byte longer than the payload, so the text is still terminated after
  // seven bytes are read.
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8), 7);
  EXPECT_STREQ(buf, "payload");
  // A write is refused by returning 0 bytes written, without an exception.
  EXPECT_EQ(s->Write("zz", 2), 0);
  l.SetMarker(0, 0xE1, "new", 3); // the stream follows the entry
  // The read above left the position at 7, beyond the end of the new three-byte payload.
  s->Seek(0, soBeginning);
  EXPECT_EQ(s->Size(), 3);
}

TEST(MarkerListTest, PayloadsLongerThanASegmentAreRefused) {
  TIEMarkerList l;
  TBytes big(70000, 0x55);
  EXPECT_THROW(l.AddMarker(0xE1, big.data(), big.size()), EIEException);
  EXPECT_EQ(l.Count(), 0);
  // The limit itself, 65535, is still accepted; 65536 below is the first length refused.
  EXPECT_NO_THROW(l.AddMarker(0xE1, big.data(), IEMaxMarkerPayload));
  EXPECT_EQ(l.GetMarkerLength(0), 65535);
  EXPECT_THROW(l.SetMarker(0, 0xE2, big.data(), 65536), EIEException);
  // The length has to be checked before anything is stored, or the refused call would leave code
  // 0xE2 behind.
  EXPECT_EQ(l.GetMarkerType(0), 0xE1); // unchanged
  EXPECT_EQ(l.GetMarkerLength(0), 65535);
  EXPECT_THROW(l.InsertMarker(0, big.data(), 0xE3, big.size()), EIEException);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_THROW(l.AddMarker(0xE1, nullptr, 4), EIEException); // bytes claimed but none given
}

TEST(MarkerListTest, StreamRoundTripAndAssign) {
  TIEMarkerList l;
  Add(l, 0xE1, TextBytes("Exif"));
  Add(l, 0xE0, {});
  Add(l, 0xFE, TBytes(65535, 7));
  TMemoryStream m;
  l.SaveToStream(&m);
  // One leading byte, four bytes of count, then five bytes per marker for code and length, plus
  // the payloads: 5 + 15 + 65539 = 65559.
  EXPECT_EQ(m.Size(), 1 + 4 + 3 * 5 + 4 + 0 + 65535);
  const auto* raw = static_cast<const uint8_t*>(m.Memory());
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 3); // count, little-endian
  // The first marker starts after the five header bytes: its code at offset 5, then its length
  // from offset 6, low byte first.
  EXPECT_EQ(raw[5], 0xE1);
  EXPECT_EQ(raw[6], 4);

  TIEMarkerList back;
  Add(back, 0xEF, TextBytes("stale")); // loading clears first
  m.SetPosition(0);
  back.LoadFromStream(&m);
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.GetMarkerType(i), l.GetMarkerType(i));
    EXPECT_EQ(Payload(back, i), Payload(l, i));
  }

  TIEMarkerList copy;
  copy.Assign(&l);
  // Assigning null or the list itself must leave the copy as it is; clearing l afterwards shows
  // that the payloads are not shared.
  copy.Assign(nullptr);
  copy.Assign(&copy);
  l.Clear();
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(Payload(copy, 0), TextBytes("Exif"));
}

TEST(MarkerListTest, CorruptStreamLeavesAnEmptyList) {
  // One marker claiming 70000 bytes: longer than any JPEG segment.
  const TBytes corrupt = {0, 1, 0, 0, 0, 0xE1, 0x70, 0x11, 0x01, 0x00};
  TMemoryStream m;
  // After the leading 0 come the count 1, the code 0xE1 and the length 70 11 01 00, which is
  // 0x11170 = 70000 read low byte first. No payload bytes follow.
  m.WriteBuffer(corrupt.data(), int64_t(corrupt.size()));
  m.SetPosition(0);
  TIEMarkerList l;
  Add(l, 0xE0, TextBytes("old"));
  EXPECT_THROW(l.LoadFromStream(&m), EIEException);
  // The old entry is gone as well: a failed load brings neither the previous content nor a partial
  // list.
  EXPECT_EQ(l.Count(), 0);
}

} // namespace
