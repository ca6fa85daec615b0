// The TIFF directory reader and writer: the chain walk, typed reads in both byte orders, counts
// the stream cannot hold, and the values the writer places in and out of its entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io/tiff_ifd.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "codecs/tiff_builder.h"

namespace {

using namespace pixtest;

struct TOpened {
  TMemoryStream Stream;
  TIETIFFIFDReader Ifd;
  int32_t Count = 0;
  bool Ok = false;
};

// Opens Bytes and reads directory Index of its chain.
void Open(TOpened& o, const std::vector<uint8_t>& Bytes, int32_t Index = 0, bool Big = false) {
  o.Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  o.Ifd.Stream = &o.Stream;
  o.Ifd.LittleEndian = Bytes[0] == 'I';
  o.Ifd.IsBigTIFF = Big;
  o.Ifd.DataPosSize = Big ? 8 : 4;
  const uint64_t first =
      Big ? (o.Ifd.LittleEndian ? IEGetLE64(Bytes.data() + 8) : IEGetBE64(Bytes.data() + 8))
          : (o.Ifd.LittleEndian ? IEGetLE32(Bytes.data() + 4) : IEGetBE32(Bytes.data() + 4));
  o.Ok = o.Ifd.ReadIFD(Index, int64_t(first), o.Count);
}

TEST(TIFFDirectoryReader, ChainWalkCountsEachDirectoryOnce) {
  // Three directories, the last pointing back at the first.
  TTiffBuilder b;
  for (uint16_t i = 0; i < 3; ++i)
    b.AddIFD({b.Short(256, {uint16_t(10 + i)})});
  b.SetNextToIFD(2, 0);
  TOpened o;
  Open(o, b.Build(), 1);
  EXPECT_TRUE(o.Ok);
  EXPECT_EQ(o.Count, 3);
  EXPECT_EQ(o.Ifd.ReadInteger(256, 0, -1), 11);

  // Past the chain: no entries, the count still told.
  TOpened past;
  Open(past, b.Build(), 3);
  EXPECT_FALSE(past.Ok);
  EXPECT_EQ(past.Count, 3);
  EXPECT_EQ(past.Ifd.NumTags(), 0);
}

TEST(TIFFDirectoryReader, EmptyDirectoryIsSkippedUncounted) {
  TTiffBuilder b;
  b.AddIFD({});
  b.AddIFD({b.Short(256, {7})});
  TOpened o;
  Open(o, b.Build(), 0);
  EXPECT_TRUE(o.Ok);
  EXPECT_EQ(o.Count, 1);
  EXPECT_EQ(o.Ifd.ReadInteger(256, 0, -1), 7);
}

TEST(TIFFDirectoryReader, NextOffsetsOutsideTheStreamEndTheChain) {
  for (const int64_t next : {int64_t(3), int64_t(0x7FFFFFF0)}) {
    TTiffBuilder b;
    b.AddIFD({b.Short(256, {1})});
    b.SetNextRaw(0, next);
    TOpened o;
    Open(o, b.Build());
    EXPECT_TRUE(o.Ok);
    EXPECT_EQ(o.Count, 1) << next;
  }
}

TEST(TIFFDirectoryReader, ValuesInBothByteOrders) {
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    TTiffBuilder b(le);
    b.AddIFD({b.Short(258, {8, 16}), b.Long(273, {0xFFFFFFFFu}), b.Rat(282, {{72, 0}}),
              b.Rat(283, {{300, 4}}), b.Ascii(305, "ab", false), TTiffTag{306, 2, 4, {'x', 'y', 0, 'z'}},
              b.Long(279, {1, 2, 3}), TTiffTag{10, 10, 1, b.Rational({{0xFFFFFFFEu, 4}})},
              TTiffTag{11, 5, 1, b.Rational({{0xFFFFFFFEu, 4}})}});
    TOpened o;
    Open(o, b.Build());
    ASSERT_TRUE(o.Ok);
    // Two SHORTs in the entry: first value from its first two bytes.
    EXPECT_EQ(o.Ifd.ReadInteger(258, 0, 0), 8);
    EXPECT_EQ(o.Ifd.ReadInteger(258, 1, 0), 16);
    EXPECT_EQ(o.Ifd.ReadInteger(258, 2, 0), 0);
    // A LONG of all ones is -1 big-endian and 4294967295 little-endian.
    EXPECT_EQ(o.Ifd.ReadInteger(273, 0, 0), le ? 4294967295LL : -1);
    // Offsets lists stay unsigned in both orders.
    std::vector<int64_t> ar;
    ASSERT_EQ(o.Ifd.ReadArrayIntegers(ar, 273), 1);
    EXPECT_EQ(ar[0], 4294967295LL);
    ASSERT_EQ(o.Ifd.ReadArrayIntegers(ar, 279), 3);
    EXPECT_EQ(ar, (std::vector<int64_t>{1, 2, 3}));
    // A zero denominator counts as 1.
    EXPECT_DOUBLE_EQ(o.Ifd.ReadRational(282, 0, -1), 72);
    EXPECT_DOUBLE_EQ(o.Ifd.ReadRational(283, 0, -1), 75);
    EXPECT_EQ(o.Ifd.ReadInteger(282, 0, 0), 72);
    EXPECT_DOUBLE_EQ(o.Ifd.ReadRational(10, 0, 0), -0.5);
    EXPECT_DOUBLE_EQ(o.Ifd.ReadURational(10, 0, 0), 1073741823.5);
    // A RATIONAL is unsigned whichever read asks for it.
    EXPECT_DOUBLE_EQ(o.Ifd.ReadRational(11, 0, 0), 1073741823.5);
    EXPECT_DOUBLE_EQ(o.Ifd.ReadRational(999, 0, 1.25), 1.25);
    EXPECT_EQ(o.Ifd.ReadString(305, false), "ab");
    EXPECT_EQ(o.Ifd.ReadString(306, true), "xy");
    EXPECT_EQ(o.Ifd.ReadString(306, false), std::string("xy\0z", 4));
    EXPECT_EQ(o.Ifd.ReadString(999, true), "");
  }
}

TEST(TIFFDirectoryReader, WideStringsAreLittleEndianUtf16) {
  for (const bool le : {true, false}) {
    TTiffBuilder b(le);
    // "Hé" and its terminator, as Windows writes the XP fields (BYTE, UTF-16LE).
    b.AddIFD({b.Bytes(40091, {'H', 0, 0xE9, 0, 0, 0})});
    TOpened o;
    Open(o, b.Build());
    EXPECT_EQ(o.Ifd.ReadWideString(40091), "H\xC3\xA9");
  }
}

TEST(TIFFDirectoryReader, CountsTheStreamCannotHoldAreCut) {
  // An entry count of 65535 in a file holding two entries; a value count of 2^32 - 1.
  TTiffBuilder b;
  TTiffTag offsets = b.Long(273, {8, 9, 10});
  offsets.CountOverride = 0xFFFFFFFFu;
  b.AddIFD({b.Short(256, {5}), offsets});
  std::vector<uint8_t> bytes = b.Build();
  const size_t ifd = b.IFDOffsets()[0];
  IEPutLE16(bytes.data() + ifd, 65535);
  TOpened o;
  Open(o, bytes);
  EXPECT_TRUE(o.Ok);
  EXPECT_LE(o.Ifd.NumTags(), int32_t(bytes.size() / 12));
  EXPECT_EQ(o.Ifd.ReadInteger(256, 0, 0), 5);
  std::vector<int64_t> ar;
  const int32_t n = o.Ifd.ReadArrayIntegers(ar, 273);
  EXPECT_GE(n, 3);
  EXPECT_LE(int64_t(n) * 4, int64_t(bytes.size()));
  EXPECT_EQ(o.Ifd.ReadString(273, false), ""); // a count not smaller than the stream reads empty
  EXPECT_TRUE(o.Ifd.ReadRawDataAsArrayOfByte(273).empty());
}

TEST(TIFFDirectoryReader, BigTiffEntries) {
  TTiffBuilder b(false, true);
  b.AddIFD({b.Short(256, {1, 2, 3, 4}), TTiffTag{273, 16, 2, b.U64({0x100000000ull, 5})}});
  TOpened o;
  Open(o, b.Build(), 0, true);
  ASSERT_TRUE(o.Ok);
  EXPECT_EQ(o.Ifd.ReadInteger(256, 3, 0), 4); // four SHORTs fit the 8-byte entry
  EXPECT_EQ(o.Ifd.ReadInteger(273, 0, 0), 0x100000000LL);
  EXPECT_EQ(o.Ifd.ReadInteger(273, 1, 0), 5);
}

TEST(TIFFDirectoryWriter, ValuesInAndOutOfTheEntry) {
  TMemoryStream s;
  const uint8_t one = 1;
  s.WriteBuffer(&one, 1); // an odd position: out-of-line values start at the next even one
  TIETIFFIFDWriter w;
  bool aborting = false;
  w.WriteString(&s, 305, "abcd", aborting);
  w.WriteString(&s, 306, "abcde", aborting);
  w.WriteString(&s, 307, "", aborting);
  w.WriteMultiShort(&s, 258, {8, 16}, aborting);
  w.WriteMultiShort(&s, 259, {1, 2, 3}, aborting);
  w.WriteSingleRational(&s, 282, 0.5, aborting);
  w.WriteMiniString(36864, "0230");
  w.WriteWideString(&s, 40091, "H", aborting);
  EXPECT_FALSE(aborting);
  ASSERT_EQ(w.Count(), 7);
  const TTIFFTAG* t = w.GetTag(0);
  EXPECT_EQ(t->DataType, 2);
  EXPECT_EQ(t->DataNum, 4);
  EXPECT_EQ(t->DataPos, IEGetLE32("abcd"));
  t = w.GetTag(1);
  EXPECT_EQ(t->DataNum, 6);
  EXPECT_EQ(t->DataPos, 2u);
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(s.Memory()) + 2, "abcde", 6), 0);
  t = w.GetTag(2);
  EXPECT_EQ(t->DataNum, 2);
  EXPECT_EQ(t->DataPos, 8u | (16u << 16));
  t = w.GetTag(3);
  EXPECT_EQ(t->DataNum, 3);
  EXPECT_EQ(t->DataPos % 2, 0u);
  EXPECT_EQ(IEGetLE16(static_cast<const uint8_t*>(s.Memory()) + t->DataPos + 4), 3);
  t = w.GetTag(4);
  EXPECT_EQ(t->DataType, 5);
  EXPECT_EQ(IEGetLE32(static_cast<const uint8_t*>(s.Memory()) + t->DataPos), 1u);
  EXPECT_EQ(IEGetLE32(static_cast<const uint8_t*>(s.Memory()) + t->DataPos + 4), 2u);
  EXPECT_EQ(w.GetTag(6)->DataNum, 4); // one character and its terminator fill the entry
  w.ReorderTags();
  EXPECT_EQ(w.GetTag(0)->IdTag, 258);
  EXPECT_EQ(w.GetTag(w.Count() - 1)->IdTag, 40091);
}

} // namespace
