// TIEBitmap storage: memory, fragments, temporary files, TBitmap storage, adoption of the caller's
// pixels and row access.
#include "bitmap_test_support.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "core/file_buffer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"

namespace {

using Storage = BitmapTest;

TEST_F(Storage, SizeAloneDecidesBetweenMemoryAndFile) {
  for (TIELocation start : {ieMemory, ieFile}) {
    TIEBitmap small, large;
    small.SetMinFileSize(1000);
    large.SetMinFileSize(1000);
    small.SetLocation(start);
    large.SetLocation(start);
    ASSERT_TRUE(small.Allocate(16, 16, ie24RGB)); // 768 bytes
    ASSERT_TRUE(large.Allocate(32, 32, ie24RGB)); // 3072 bytes
    EXPECT_EQ(small.Location(), ieMemory);
    EXPECT_EQ(large.Location(), ieFile);
    EXPECT_EQ(large.Memory(), nullptr);
    ASSERT_TRUE(large.MemMap()->IsAllocated());
    EXPECT_EQ(large.MemMap()->Size(), 3072);
  }
}

// Memory allocated to be written whole: whatever the rows leave (the padding after each row's
// last pixel) reads zero even where the memory held other bytes before, and ClearRows clears the
// rows from its argument on, leaving those before it; in memory and in a file.
TEST_F(Storage, AllocatedToWriteOnlyTheRowsAreLeftToTheWriter) {
  struct TCase {
    int32_t Width;
    TIEPixelFormat Format;
    TIELocation Location;
  };
  for (const TCase c : {TCase{5, ie24RGB, ieMemory}, TCase{3, ie16g, ieMemory}, TCase{13, ie1g, ieMemory},
                        TCase{7, ie8g, ieFile}, TCase{640, ie24RGB, ieMemory}}) {
    SCOPED_TRACE(testing::Message() << c.Width << " " << int(c.Format) << " " << int(c.Location));
    for (int32_t round = 0; round < 2; ++round) { // the second gets memory the first left dirty
      TIEBitmap b;
      if (c.Location == ieFile) b.SetMinFileSize(0);
      ASSERT_TRUE(b.AllocateToWrite(c.Width, 9, c.Format));
      const int64_t used = (int64_t(c.Width) * b.BitCount() + 7) / 8;
      for (int32_t y = 0; y < 9; ++y) {
        const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
        for (int64_t i = used; i < b.RowLen(); ++i)
          ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
        std::memset(b.GetScanLine(y), 0xA5, size_t(b.RowLen()));
      }
      b.ClearRows(4);
      for (int32_t y = 0; y < 9; ++y)
        EXPECT_EQ(static_cast<const uint8_t*>(b.GetScanLine(y))[0], y < 4 ? 0xA5 : 0) << "row " << y;
    }
  }
}

TEST_F(Storage, FileRowsReachTheFileWhenTheNextRowIsMapped) {
  TIEBitmap b;
  b.SetMinFileSize(1000);
  ASSERT_TRUE(b.Allocate(32, 32, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  const std::string file = b.MemMap()->FileName();
  ASSERT_TRUE(std::filesystem::exists(file));
  std::memset(b.GetScanLine(0), 0xAB, 96);
  b.GetScanLine(1);
  const auto bytes = pixtest::ReadFileBytes(file); // as it is on disk right now
  ASSERT_EQ(bytes.size(), 3072u);
  // default origin: stored row 0 is row 0, at file position 0
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[95], 0xAB);
  EXPECT_EQ(bytes[96], 0);
  // every row round-trips through the file
  FillPattern(b, 5);
  const auto expect = PixelBytes(b);
  EXPECT_EQ(PixelBytes(b), expect);
  b.FreeImage(true);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Storage, GetRowStaysValidUntilFreeRow) {
  TIEBitmap b;
  b.SetMinFileSize(1000);
  ASSERT_TRUE(b.Allocate(32, 32, ie24RGB));
  uint8_t* five = static_cast<uint8_t*>(b.GetRow(5));
  std::memset(five, 0x5A, 96);
  for (int y = 0; y < 32; ++y)
    b.GetScanLine(y); // GetScanLine does not invalidate it
  EXPECT_EQ(five[0], 0x5A);
  five[1] = 0x11;
  b.FreeRow(5);
  const uint8_t* again = RowOf(b, 5);
  EXPECT_EQ(again[0], 0x5A);
  EXPECT_EQ(again[1], 0x11);
  b.FreeRow(7); // never mapped: ignored
  TIEBitmap mem(4, 4, ie8g);
  EXPECT_EQ(mem.GetRow(2), mem.GetScanLine(2));
  mem.FreeRow(2); // nothing to do
}

// Rows of GetScanLine and GetRow are the same bytes, in whatever order they are visited.
TEST_F(Storage, FileRowsStayCoherentInAnyOrder) {
  TIEBitmap b;
  b.SetMinFileSize(1000);
  ASSERT_TRUE(b.Allocate(700, 300, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  for (int y = b.Height() - 1; y >= 0; --y)
    std::memset(b.GetScanLine(y), y, 2100); // bottom-up
  for (int y : {17, 299, 0, 150, 151, 3})
    ASSERT_EQ(RowOf(b, y)[2099], uint8_t(y)) << y; // spot reads
  std::memset(b.GetScanLine(3), 0xEE, 10);
  uint8_t* three = static_cast<uint8_t*>(b.GetRow(3));
  EXPECT_EQ(three[0], 0xEE); // the last GetScanLine row reached the file first
  three[1] = 0x33;
  EXPECT_EQ(RowOf(b, 3)[1], 0x33); // and GetScanLine sees what GetRow rows hold
  RowOf(b, 3)[2] = 0x44;
  RowOf(b, 4);
  EXPECT_EQ(three[2], 0x44);
  b.FreeRow(3);
  EXPECT_EQ(RowOf(b, 3)[1], 0x33);
  EXPECT_EQ(RowOf(b, 3)[2], 0x44);
  for (int y = 0; y < b.Height(); ++y)
    ASSERT_EQ(RowOf(b, y)[2099], uint8_t(y)) << y;
}

TEST_F(Storage, ReadOnlyAccessDoesNotWriteRowsBack) {
  TIEBitmap b;
  b.SetMinFileSize(100);
  ASSERT_TRUE(b.Allocate(64, 4, ie8g));
  ASSERT_EQ(b.Location(), ieFile);
  b.SetAccess(TIEDataAccess{iedRead});
  std::memset(b.GetScanLine(0), 9, 64);
  b.GetScanLine(1);
  b.SetAccess(TIEDataAccess{iedRead, iedWrite});
  EXPECT_EQ(RowOf(b, 0)[0], 0);
}

TEST_F(Storage, TemporaryFileGoesWithTheBitmap) {
  std::string file;
  {
    TIEBitmap b;
    b.SetMinFileSize(10);
    ASSERT_TRUE(b.Allocate(100, 10, ie8g));
    file = b.MemMap()->FileName();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(file.rfind(dir + "IMG-", 0), 0u) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(Storage, OriginDecidesWhereRowZeroIs) {
  TIEBitmap b(7, 5, ie24RGB);
  ASSERT_EQ(b.Location(), ieMemory);
  const auto* mem = static_cast<uint8_t*>(b.Memory());
  EXPECT_EQ(b.GetScanLine(0), mem + 4 * b.RowLen());
  EXPECT_EQ(b.GetScanLine(4), mem);
  FillPattern(b);
  const auto shown = PixelBytes(b);
  b.SetOrigin(ieboTOPLEFT);
  EXPECT_EQ(b.GetScanLine(0), mem);
  EXPECT_EQ(PixelBytes(b), shown); // the image looks the same
  b.SetOrigin(ieboBOTTOMLEFT);
  EXPECT_EQ(PixelBytes(b), shown);
}

TEST_F(Storage, OriginChangeKeepsImageAndAlphaInStep) {
  TIEBitmap b(3, 4, ie8g);
  for (int y = 0; y < 4; ++y) {
    b.SetPixels_ie8(0, y, uint8_t(y));
    b.SetAlpha(0, y, uint8_t(100 + y));
  }
  b.SetOrigin(ieboTOPLEFT);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(b.GetPixels_ie8(0, y), y);
    EXPECT_EQ(b.GetAlpha(0, y), 100 + y);
  }
  EXPECT_EQ(b.AlphaChannelOpt()->Origin(), ieboTOPLEFT);
}

TEST_F(Storage, EncapsulatedMemoryStaysTheCallers) {
  std::vector<uint8_t> mem(3 * 8, 0); // 3 rows of 8 bytes (ie8g, width 5, 32-bit rows)
  for (int i = 0; i < 24; ++i)
    mem[size_t(i)] = uint8_t(i);
  {
    TIEBitmap b;
    b.EncapsulateMemory(mem.data(), 5, 3, ie8g, true, ieboTOPLEFT);
    EXPECT_TRUE(b.EncapsulatedFromMemory());
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.GetScanLine(0), mem.data());
    EXPECT_EQ(b.GetPixels_ie8(1, 2), 17);
    b.SetPixels_ie8(0, 0, 200);
    TIEBitmap up;
    up.EncapsulateMemory(mem.data(), 5, 3, ie8g, true, ieboBOTTOMLEFT);
    EXPECT_EQ(up.GetScanLine(0), mem.data() + 16); // bottom row first in memory
  }
  EXPECT_EQ(mem[0], 200); // still ours, and written through
  TIEBitmap b;
  b.EncapsulateMemory(nullptr, 5, 3, ie8g, true, ieboTOPLEFT);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(Storage, EncapsulatedTBitmapStaysTheCallers) {
  TBitmap tb;
  tb.SetPixelFormat(pf24bit);
  tb.SetSize(4, 3);
  {
    TIEBitmap b;
    b.EncapsulateTBitmap(&tb, true);
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    EXPECT_EQ(b.Location(), ieTBitmap);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.GetScanLine(1), tb.ScanLine(1));
    b.SetPixels_ie24RGB(3, 2, TRGB{1, 2, 3});
    b.EncapsulateTBitmap(&tb, false); // same bitmap, same size: nothing to do
    EXPECT_EQ(b.GetScanLine(2), tb.ScanLine(2));
  }
  EXPECT_EQ(tb.Width(), 4); // not freed with the bitmap
  EXPECT_EQ(static_cast<uint8_t*>(tb.ScanLine(2))[9], 1);
}

TEST_F(Storage, TBitmapStorageHoldsOnlyWhatATBitmapCan) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  EXPECT_FALSE(b.Allocate(4, 4, ie48RGB));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  for (TIEPixelFormat pf : {ie32f, ieCMYK, ieCIELab})
    EXPECT_FALSE(b.Allocate(4, 4, pf)) << pf;
  ASSERT_TRUE(b.Allocate(4, 4, ie16g));
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.BitCount(), 8);
  ASSERT_TRUE(b.Allocate(5, 2, ie24RGB));
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.RowLen(), 16);
  b.SetPixels_ie24RGB(4, 1, TRGB{10, 20, 30});
  EXPECT_EQ(b.GetPixels_ie24RGB(4, 1), (TRGB{10, 20, 30}));
}

TEST_F(Storage, LocationSetterMovesThePixels) {
  TIEBitmap b(9, 7, ie24RGB);
  FillPattern(b);
  const auto pixels = PixelBytes(b);
  b.SetAlpha(3, 3, 42);
  b.SetMinFileSize(10); // the file is now the only home the size rule allows
  b.SetLocation(ieFile);
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.GetAlpha(3, 3), 42);
  b.SetLocation(ieTBitmap);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  b.SetMinFileSize(1 << 20);
  b.SetLocation(ieMemory);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.GetAlpha(3, 3), 42);
  EXPECT_EQ(PixelBytes(b), pixels);
}

TEST_F(Storage, LocationSetterBackToTheSameStoreKeepsTheImage) {
  TIEBitmap b(9, 7, ie8g);
  FillPattern(b);
  const auto pixels = PixelBytes(b);
  b.SetLocation(ieFile); // small: the size rule puts it back in memory
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(PixelBytes(b), pixels);
}

TEST_F(Storage, MovingAFormatATBitmapCannotHoldLeavesAnEmptyImage) {
  TIEBitmap b(4, 4, ie48RGB);
  b.SetLocation(ieTBitmap);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

TEST_F(Storage, GetSegmentOfOneBitImagesIsTheRowStart) {
  TIEBitmap b(40, 3, ie1g);
  EXPECT_EQ(b.GetSegment(2, 10, 1), b.GetScanLine(2));
  TIEBitmap c(40, 3, ie24RGB);
  EXPECT_EQ(b.GetSegment(1, 0, 1), b.GetScanLine(1));
  EXPECT_EQ(c.GetSegment(1, 10, 1), RowOf(c, 1) + 30);
}

// A block that cannot be had is split into 4, 8 ... fragments, never below 10 MB after the
// first round; then the temporary file takes over.
TEST_F(Storage, FragmentsWhenOneBlockCannotBeHad) {
  IEGlobalSettings()->SetAutoFragmentBitmap(true);
  const int32_t w = 4096, h = 4096; // ie24RGB: 48 MB, fragments of 4 are 12 MB each
  {
    IESetBitmapMaxBlockSize(13 << 20);
    TIEBitmap b;
    b.SetMinFileSize(std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.FragmentsCount(), 4);
    EXPECT_EQ(b.RowsPerFragment(), 1024);
    EXPECT_EQ(b.Memory(), nullptr);
    RowOf(b, 0)[0] = 1;
    RowOf(b, h - 1)[w * 3 - 1] = 2;
    RowOf(b, 1024)[5] = 3;
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0).b, 1);
    EXPECT_EQ(RowOf(b, h - 1)[w * 3 - 1], 2);
    EXPECT_EQ(RowOf(b, 1024)[5], 3);
    EXPECT_NE(b.GetScanLine(1023), b.GetScanLine(1024));
  }
  {
    // quarters do not fit and eighths would be below 10 MB: no fragments, the disk instead
    IESetBitmapMaxBlockSize(11 << 20);
    TIEBitmap b;
    b.SetMinFileSize(std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
    EXPECT_EQ(b.FragmentsCount(), 0);
    EXPECT_EQ(b.Location(), ieFile);
    IEGlobalSettings()->SetAutoLocateOnDisk(false);
    TIEBitmap c;
    c.SetMinFileSize(std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(c.Allocate(w, h, ie24RGB));
    EXPECT_TRUE(c.IsEmpty());
  }
  {
    IESetBitmapMaxBlockSize(13 << 20);
    IEGlobalSettings()->SetAutoFragmentBitmap(false);
    TIEBitmap b;
    b.SetMinFileSize(std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(b.Allocate(w, h, ie24RGB));
  }
}

TEST_F(Storage, EightFragmentsWhenQuartersAreTooLarge) {
  IEGlobalSettings()->SetAutoFragmentBitmap(true);
  IESetBitmapMaxBlockSize(25 << 20);
  TIEBitmap b; // 96 MB: quarters 24 MB... limit 25 MB so quarters fit
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  ASSERT_TRUE(b.Allocate(8192, 4096, ie24RGB));
  EXPECT_EQ(b.FragmentsCount(), 4);
  IESetBitmapMaxBlockSize(20 << 20); // quarters of 24 MB fail, eighths of 12 MB fit
  TIEBitmap c;
  c.SetMinFileSize(std::numeric_limits<int64_t>::max());
  ASSERT_TRUE(c.Allocate(8192, 4096, ie24RGB));
  EXPECT_EQ(c.FragmentsCount(), 8);
  EXPECT_EQ(c.RowsPerFragment(), 512);
}

TEST_F(Storage, NeverMoreFragmentsThanRows) {
  IEGlobalSettings()->SetAutoFragmentBitmap(true);
  IEGlobalSettings()->SetAutoLocateOnDisk(false);
  IESetBitmapMaxBlockSize(5 << 20);
  TIEBitmap b; // 6 rows of 3 MB: quarters of 2 rows are 6 MB, and 8 fragments exceed the rows
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(b.Allocate(1 << 20, 6, ie24RGB));
  EXPECT_EQ(b.FragmentsCount(), 0);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(Storage, ImpossibleSizesFailCleanly) {
  IEGlobalSettings()->SetAutoLocateOnDisk(false);
  TIEBitmap b;
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  // RowLen x Height does not fit 64 bits
  EXPECT_FALSE(b.Allocate(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), ie48RGB));
  EXPECT_TRUE(b.IsEmpty());
  // far more than the machine has
  EXPECT_FALSE(b.Allocate(1000000, 1000000, ie24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
  // nor through a file, nor in TBitmap storage
  IEGlobalSettings()->SetAutoLocateOnDisk(true);
  TIEBitmap f;
  f.SetMinFileSize(0);
  EXPECT_FALSE(f.Allocate(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), ie48RGB));
  EXPECT_TRUE(f.IsEmpty());
  EXPECT_EQ(TempFileCount(), 0u);
  TIEBitmap t;
  t.SetLocation(ieTBitmap);
  EXPECT_FALSE(t.Allocate(1000000, 1000000, ie24RGB));
  EXPECT_TRUE(t.IsEmpty());
}

// Distinct rows of a memory bitmap are written from several threads at once.
TEST_F(Storage, DistinctRowsFromSeveralThreads) {
  TIEBitmap b(256, 64, ie8g);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&b, t] {
      for (int y = t; y < 64; y += 4)
        std::memset(b.GetScanLine(y), y, 256);
    });
  for (auto& th : threads)
    th.join();
  for (int y = 0; y < 64; ++y)
    ASSERT_EQ(b.GetPixels_ie8(255, y), y);
}

TEST_F(Storage, VirtualBitmapsAskForTheirPixels) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 3, ie8g));
  b.SetOnRenderVirtualPixel(
      [](TIEBitmap*, int32_t x, void* p, int32_t y) { *static_cast<uint8_t*>(p) = uint8_t(x * 10 + y); });
  EXPECT_TRUE(b.IsVirtual());
  EXPECT_EQ(b.GetPixels_ie8(3, 2), 32);
  const uint8_t* row = RowOf(b, 1);
  EXPECT_EQ(row[2], 21);
  const uint8_t* seg = static_cast<uint8_t*>(b.GetSegment(2, 1, 20)); // longer than a row: cut
  EXPECT_EQ(seg[0], 12);
}

} // namespace
