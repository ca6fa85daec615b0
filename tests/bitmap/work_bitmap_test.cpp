/*
 * Exercises how TIEWorkBitmap lays out, keeps, refuses and releases its pixel storage. The plain
 * cases build a bitmap directly and look at its geometry, row addresses and contents. The fragment
 * cases go through a subclass whose block hook returns null, so AllocateBits has to fall back to
 * several smaller pieces. That fallback also depends on the global AutoFragmentBitmap setting,
 * which one case turns off through a guard object that puts the old value back.
 */
#include "bitmap/work_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"

namespace {

// A work bitmap whose single block can never be had, so it must go to fragments; fragments
// larger than FragmentLimit fail as well.
class TFragmentingWorkBitmap : public TIEWorkBitmap {
public:
  // The base is built with zero sizes because virtual calls made during its constructor would not
  // reach these overrides. The tests call AllocateBits afterwards, when they are in force.
  explicit TFragmentingWorkBitmap(int64_t FragmentLimit = std::numeric_limits<int64_t>::max())
      : TIEWorkBitmap(0, 0, 0), fLimit(FragmentLimit) {}
  int32_t FragmentRequests = 0;

protected:
  void* AllocateBlock(int64_t) override { return nullptr; }
  void* AllocateFragment(int64_t Size) override {
    // Counted before the limit is checked, so refused requests count too.
    ++FragmentRequests;
    return Size > fLimit ? nullptr : TIEWorkBitmap::AllocateFragment(Size);
  }

private:
  int64_t fLimit;
};

// Restores AutoFragmentBitmap after a test that changes it.
class AutoFragmentGuard {
public:
  // The old value is read in the initializer, before the body overwrites it.
  explicit AutoFragmentGuard(bool Value) : fOld(IEGlobalSettings()->AutoFragmentBitmap()) {
    IEGlobalSettings()->SetAutoFragmentBitmap(Value);
  }
  ~AutoFragmentGuard() { IEGlobalSettings()->SetAutoFragmentBitmap(fOld); }

private:
  bool fOld;
};

uint8_t* Row(const TIEWorkBitmap& b, int32_t r) {
  return static_cast<uint8_t*>(b.GetScanline(r));
}

} // namespace

TEST(WorkBitmap, ZeroHeightAllocatesNothing) {
  TIEWorkBitmap b(10, 0, 24);
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.Rowlen(), 0);
  EXPECT_EQ(b.FragmentsCount(), 0);
}

TEST(WorkBitmap, RowLengthIsPaddedTo32Bits) {
  // Example: 33 one-bit pixels need two 32-bit words, so 8 bytes; five 24-bit pixels take 15 bytes
  // and are padded to 16.
  struct Case {
    int32_t w, bits;
    int64_t rowLen;
  } cases[] = {{1, 1, 4},   {33, 1, 8},  {3, 8, 4},   {5, 8, 8},   {3, 16, 8},
               {3, 24, 12}, {5, 24, 16}, {3, 32, 12}, {3, 64, 24}, {7, 64, 56}};
  for (const auto& c : cases) {
    TIEWorkBitmap b(c.w, 2, c.bits);
    EXPECT_EQ(b.Rowlen(), c.rowLen) << c.w << " x " << c.bits;
    EXPECT_EQ(b.BitCount(), c.bits);
  }
}

TEST(WorkBitmap, SingleBlockIsBottomUpAndZeroFilled) {
  TIEWorkBitmap b(5, 4, 24);
  ASSERT_NE(b.Bits(), nullptr);
  uint8_t* bits = static_cast<uint8_t*>(b.Bits());
  // Rowlen is 16 here, so row 0 starts at byte 48 of the 64-byte block and row 3 at byte 0.
  EXPECT_EQ(Row(b, 0), bits + 3 * b.Rowlen());
  EXPECT_EQ(Row(b, 3), bits);
  for (int64_t i = 0; i < b.Rowlen() * b.Height(); ++i)
    ASSERT_EQ(bits[i], 0) << i;
}

TEST(WorkBitmap, TypedAccessorsStepByTheirElementSize) {
  TIEWorkBitmap b(10, 3, 64);
  // A row holds 80 bytes, so index 7 is in range for each element size used here; index 9 as a
  // double covers the last eight bytes, 72 to 79.
  uint8_t* r1 = Row(b, 1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b.GetPByte(1, 7)), r1 + 7);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b.GetPWord(1, 7)), r1 + 14);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b.GetPRGB(1, 7)), r1 + 21);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b.GetPDouble(1, 7)), r1 + 56);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b.GetPSingle(1, 7)), r1 + 28);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b.GetPInteger(1, 7)), r1 + 28);
  *b.GetPDouble(2, 9) = 1.5;
  EXPECT_EQ(*b.GetPDouble(2, 9), 1.5);
}

TEST(WorkBitmap, SetBitSetsAndClearsMostSignificantFirst) {
  TIEWorkBitmap b(16, 2, 1);
  b.SetBit(1, 0, 1);
  // The value 7 must act as a plain one: column 9 is the second bit from the top of byte 1, giving
  // 0x40 with no neighbouring bits set.
  b.SetBit(1, 9, 7);
  EXPECT_EQ(Row(b, 1)[0], 0x80);
  EXPECT_EQ(Row(b, 1)[1], 0x40);
  b.SetBit(1, 0, 0);
  EXPECT_EQ(Row(b, 1)[0], 0x00);
  EXPECT_EQ(Row(b, 0)[0], 0x00); // other rows untouched
}

TEST(WorkBitmap, SameGeometryKeepsTheDataOtherGeometryStartsClean) {
  TIEWorkBitmap b(4, 4, 8);
  *b.GetPByte(2, 3) = 77;
  void* before = b.Bits();
  b.AllocateBits(4, 4, 8);
  EXPECT_EQ(b.Bits(), before);
  EXPECT_EQ(*b.GetPByte(2, 3), 77);
  // Just the height differs, yet the byte written at row 2 must not survive.
  b.AllocateBits(4, 5, 8);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(*b.GetPByte(2, 3), 0);
}

TEST(WorkBitmap, FreeBitsEmptiesEverything) {
  TIEWorkBitmap b(4, 4, 8);
  b.FreeBits();
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.BitCount(), 0);
  EXPECT_EQ(b.Rowlen(), 0);
}

TEST(WorkBitmap, SizesBeyondSixtyFourBitsOrNegativeFailCleanly) {
  // RowLen x Height would overflow a 32-bit row length and even 64 bits: refused up front.
  EXPECT_THROW(TIEWorkBitmap(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 64),
               EIEException);
  TIEWorkBitmap b(0, 0, 0);
  EXPECT_THROW(b.AllocateBits(-1, 5, 8), EIEException);
  EXPECT_THROW(b.AllocateBits(5, 5, -8), EIEException);
  EXPECT_EQ(b.Bits(), nullptr);
}

TEST(WorkBitmap, TenRowsInFourFragmentsOfThreeRows) {
  TFragmentingWorkBitmap b;
  b.AllocateBits(6, 10, 24);
  EXPECT_EQ(b.Bits(), nullptr);
  // Ten rows over four fragments round up to three rows each, so the last fragment holds row 9
  // alone.
  ASSERT_EQ(b.FragmentsCount(), 4);
  EXPECT_EQ(b.RowsPerFragment(), 3);
  EXPECT_EQ(Row(b, 0), b.Fragment(0));
  EXPECT_EQ(Row(b, 2), static_cast<uint8_t*>(b.Fragment(0)) + 2 * b.Rowlen()); // top-down within
  EXPECT_EQ(Row(b, 3), b.Fragment(1));
  EXPECT_EQ(Row(b, 9), b.Fragment(3));
  // Every row is writable over its whole length (ASan checks the bounds).
  for (int32_t r = 0; r < 10; ++r)
    std::memset(Row(b, r), r, static_cast<size_t>(b.Rowlen()));
  EXPECT_EQ(*b.GetPByte(9, 17), 9);
  b.FreeBits();
  EXPECT_EQ(b.FragmentsCount(), 0);
  EXPECT_EQ(b.RowsPerFragment(), 0);
}

TEST(WorkBitmap, FragmentsDoubleUntilTheyFitButStayAtLeastTenMegabytes) {
  // 20480-byte rows, 4096 rows: 4 fragments of 20 MB fail, 8 of exactly 10 MB succeed.
  TFragmentingWorkBitmap b(15 * 1024 * 1024);
  b.AllocateBits(5120, 4096, 32);
  ASSERT_EQ(b.FragmentsCount(), 8);
  EXPECT_EQ(b.RowsPerFragment(), 512);
  EXPECT_EQ(Row(b, 4095), static_cast<uint8_t*>(b.Fragment(7)) + 511 * b.Rowlen());

  // Half the height: 8 fragments would be 5 MB, below the floor, so nothing is left to try.
  TFragmentingWorkBitmap c(6 * 1024 * 1024);
  EXPECT_THROW(c.AllocateBits(5120, 2048, 32), EIEException);
  // A failed allocation leaves no partial fragments on show and a width of 0.
  EXPECT_EQ(c.FragmentsCount(), 0);
  EXPECT_EQ(c.Width(), 0);
}

TEST(WorkBitmap, NoFragmentsWhenTheSettingIsOff) {
  AutoFragmentGuard guard(false);
  TFragmentingWorkBitmap b;
  EXPECT_THROW(b.AllocateBits(6, 10, 24), EIEException);
  // A count of zero proves that the setting is consulted before any fragment is requested.
  EXPECT_EQ(b.FragmentRequests, 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.Bits(), nullptr);
}
