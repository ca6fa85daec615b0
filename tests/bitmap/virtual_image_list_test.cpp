// The virtual image list: stored images read back equal in every format, room is reused and
// grown as designed, at most MaxImagesInMemory + 1 images stay mapped, check-out counts its users
// (a deleted image's bitmap lives until its last release), and a loader thread may add while
// another reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/memory_stream.h"
#include "support/setting_scope.h"

namespace {

using namespace pixtest;

// A bitmap with random pixels (seeded), a random ie8p palette and, when asked, a translucent alpha
// channel.
std::unique_ptr<TIEBitmap> Sample(int32_t w, int32_t h, TIEPixelFormat pf, bool alpha, uint32_t seed) {
  // The generator is drawn on in a fixed order, pixels, then palette, then alpha, so equal
  // arguments give an equal bitmap. Tests lean on this to build a stored picture a second time
  // instead of keeping it.
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  std::mt19937 rng(seed);
  FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  if (pf == ie8p)
    for (int32_t i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  if (alpha) {
    FillPixelBytes(*b->AlphaChannel(), [&] { return uint8_t(rng()); });
    // The channel now holds random bytes, so it must not pass for all 255: the list hands out no
    // alpha rows for a channel marked full, and the comparison after a round trip would then fail.
    b->AlphaChannel()->SetFull(false);
  }
  return b;
}

// The geometry checks are fatal because the byte and palette comparisons after them make sense
// just for equal shapes. A fatal failure in here leaves this helper alone; the calling test runs
// on.
void ExpectSameImage(TIEBitmap& a, TIEBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  EXPECT_EQ(PixelBytes(a), PixelBytes(b));
  if (a.PixelFormat() == ie8p) {
    for (int32_t i = 0; i < 256; ++i)
      ASSERT_EQ(a.GetPalette(i), b.GetPalette(i)) << "palette entry " << i;
  }
  // AlphaChannel() creates a channel where there is none, so presence is compared first and the
  // channels are touched when both bitmaps have one. Otherwise the check itself would add what it
  // is looking for.
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
  if (a.HasAlphaChannel()) {
    EXPECT_EQ(PixelBytes(*a.AlphaChannel()), PixelBytes(*b.AlphaChannel()));
  }
}

// Bytes a 24-bit image without alpha takes in the storage: rows of 3 bytes a pixel, rounded up to
// a multiple of 4. 10x10 gives 32 * 10 = 320, 20x20 gives 60 * 20 = 1200. The tests below derive
// positions from it.
int64_t Rgb24Size(int32_t w, int32_t h) {
  return TIEVirtualImageList::ImageDataSize(w, h, 24, ie24RGB, false);
}

// The first block of 262144 bytes is there before an image is added, so small images need no
// growth. An index outside the list, negative ones too, gives null.
TEST(VirtualImageList, NewListHasOneAllocationBlockAndNoImages) {
  TIEVirtualImageList list("vtest", true);
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.StorageSize(), 262144);
  EXPECT_EQ(list.MaxImagesInMemory(), 10);
  EXPECT_EQ(list.GetImageFromIndex(0), nullptr);
  EXPECT_EQ(list.GetImageFromIndex(-1), nullptr);
}

// Rows are padded to 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, 7 pixels of 48 bits need
// 42 and take 44. ie8p adds 768 bytes of palette; alpha adds one byte and 8-bit rows padded the
// same way, so 5x3 ie8p with alpha is 24 + 768 + 1 + 24 = 817. A geometry that cannot be stored
// gives -1.
TEST(VirtualImageList, DataSizeFollowsRowsPaletteAndAlpha) {
  struct Case {
    int32_t w, h, bits;
    TIEPixelFormat pf;
    bool alpha;
    int64_t size;
  } cases[] = {
      {100, 50, 24, ie24RGB, true, 50 * 300 + 1 + 50 * 100}, // 20001
      {100, 50, 24, ie24RGB, false, 15000},
      {33, 2, 1, ie1g, false, 2 * 8},
      {5, 3, 8, ie8p, false, 3 * 8 + 768},
      {5, 3, 8, ie8p, true, 3 * 8 + 768 + 1 + 3 * 8},
      {7, 1, 48, ie48RGB, false, 44},
      {0, 5, 24, ie24RGB, false, -1},
      {5, 5, 0, ie24RGB, false, -1},
      {5, 5, 24, ieNull, false, -1},
      {INT32_MAX, INT32_MAX, 64, ie32RGB, true, -1}, // too large for 64 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(TIEVirtualImageList::ImageDataSize(c.w, c.h, c.bits, c.pf, c.alpha), c.size)
        << c.w << "x" << c.h << " bits " << c.bits;
}

TEST(VirtualImageList, EveryFormatReadsBackEqualThroughEachPath) {
  const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                    ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};
  for (bool useDisk : {true, false}) {
    TIEVirtualImageList list("vtest", useDisk);
    uint32_t seed = 1;
    for (TIEPixelFormat pf : formats) {
      for (bool noMap : {false, true}) {
        // The 1-bit pictures go without alpha here. The very first image, ie1g with seed 1, is
        // rebuilt with the same arguments after the loops, so a change here has to be made there
        // as well.
        const bool alpha = pf != ie1g;
        auto src = Sample(37, 11, pf, alpha, seed++);
        void* h = noMap ? list.AddIEBitmapNoMap(src.get()) : list.AddIEBitmap(src.get());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(list.GetImageWidth(h), 37);
        EXPECT_EQ(list.GetImageHeight(h), 11);
        EXPECT_EQ(list.GetImagePixelFormat(h), pf);
        EXPECT_EQ(list.GetImageBitCount(h), src->BitCount());
        TIEBitmap back;
        list.CopyToIEBitmap(h, &back);
        SCOPED_TRACE(testing::Message() << "format " << int(pf) << " disk " << useDisk << " nomap " << noMap);
        ExpectSameImage(*src, back);
        // The second way to read: the checked-out bitmap must equal the source just as the copy
        // did. It is released without writing back, so the stored bytes stay those of the add.
        TIEBitmap* out = list.GetBitmap(h);
        ASSERT_NE(out, nullptr);
        ExpectSameImage(*src, *out);
        list.ReleaseBitmap(out, false);
      }
    }
    // Ten formats, each added once with and once without mapping.
    EXPECT_EQ(list.ImageCount(), 20);
    // Nothing stored later overwrote an earlier image.
    TIEBitmap first;
    list.CopyToIEBitmap(list.GetImageFromIndex(0), &first);
    auto again = Sample(37, 11, ie1g, false, 1);
    ExpectSameImage(*again, first);
  }
}

// The target gets a channel before the copy. CopyToIEBitmap has to remove it, since a stale
// channel would give the copied image a transparency that the stored one does not have.
TEST(VirtualImageList, WithoutAlphaTheTargetLosesItsChannel) {
  TIEVirtualImageList list("vtest", true);
  auto src = Sample(8, 8, ie24RGB, false, 3);
  void* h = list.AddIEBitmap(src.get());
  TIEBitmap target(8, 8, ie24RGB);
  target.AlphaChannel();
  list.CopyToIEBitmap(h, &target);
  EXPECT_FALSE(target.HasAlphaChannel());
}

// 1000 pixels make rows of 3000 bytes, so the image needs 300000, more than the 262144 of one
// block. The step rises to the image's size and the storage grows by that step, to 562144. The
// image itself lies at the start, so the next one goes to 300000.
TEST(VirtualImageList, ALargeImageRaisesTheGrowthStep) {
  TIEVirtualImageList list("vtest", true);
  ASSERT_EQ(Rgb24Size(1000, 100), 300000);
  auto big = Sample(1000, 100, ie24RGB, false, 4);
  ASSERT_NE(list.AddIEBitmap(big.get()), nullptr);
  EXPECT_EQ(list.AllocationBlock(), 300000);
  EXPECT_EQ(list.StorageSize(), 262144 + 300000);
  EXPECT_EQ(list.InsertPosition(), 300000);
}

TEST(VirtualImageList, DeletedRoomIsReusedFirstFit) {
  TIEVirtualImageList list("vtest", true);
  auto a = Sample(20, 20, ie24RGB, false, 1), b = Sample(20, 20, ie24RGB, false, 2),
       c = Sample(20, 20, ie24RGB, false, 3);
  void* ha = list.AddIEBitmap(a.get());
  void* hb = list.AddIEBitmap(b.get());
  void* hc = list.AddIEBitmap(c.get());
  // Three images of 1200 bytes: a at 0, b at 1200, c at 2400, and the insert position at 3600. As
  // long as holes are filled, this end must not move.
  const int64_t posB = list.GetImageFilePos(hb), end = list.InsertPosition();
  list.Delete(hb);
  EXPECT_EQ(list.ImageCount(), 2);
  EXPECT_EQ(list.FindImageIndex(hb), -1);
  // Indexes close up after a deletion, so c goes from 2 to 1, while its handle stays valid. Code
  // that keeps an image for later must hold the handle, not the index.
  EXPECT_EQ(list.FindImageIndex(hc), 1);

  // Same size: the hole is filled exactly.
  auto d = Sample(20, 20, ie24RGB, false, 4);
  void* hd = list.AddIEBitmap(d.get());
  EXPECT_EQ(list.GetImageFilePos(hd), posB);
  EXPECT_EQ(list.FreeBlockCount(), 0);
  EXPECT_EQ(list.InsertPosition(), end);

  // Smaller: the rest stays free, right after it.
  list.Delete(hd);
  auto e = Sample(10, 10, ie24RGB, false, 5);
  void* he = list.AddIEBitmap(e.get());
  EXPECT_EQ(list.GetImageFilePos(he), posB);
  ASSERT_EQ(list.FreeBlockCount(), 1);
  // The new image takes 320 of the 1200 bytes at 1200, which leaves 880 free from 1520 on.
  EXPECT_EQ(list.FreeBlock(0).Position, posB + Rgb24Size(10, 10));
  EXPECT_EQ(list.FreeBlock(0).Size, Rgb24Size(20, 20) - Rgb24Size(10, 10));
  EXPECT_EQ(list.InsertPosition(), end);

  // The neighbours were not touched.
  TIEBitmap back;
  // One target bitmap serves all three reads, so each copy must also replace the size left by the
  // one before: e is 10x10, the others are 20x20.
  for (auto [h, src] : {std::pair{ha, a.get()}, std::pair{hc, c.get()}, std::pair{he, e.get()}}) {
    list.CopyToIEBitmap(h, &back);
    ExpectSameImage(*src, back);
  }
}

TEST(VirtualImageList, DeletingTheLastImageShrinksTheStorage) {
  TIEVirtualImageList list("vtest", false);
  auto a = Sample(50, 50, ie24RGB, false, 1);
  std::vector<void*> hs;
  // A 50x50 image takes 152 * 50 = 7600 bytes, so 40 of them need 304000 and pass the first block.
  for (int i = 0; i < 40; ++i)
    hs.push_back(list.AddIEBitmap(a.get()));
  EXPECT_GT(list.StorageSize(), 262144);
  for (void* h : hs)
    list.Delete(h);
  // The images went from the first to the last, so each freed room touches the one before it. They
  // have to join into one and then vanish with the end of the storage, leaving no free block and
  // one allocation block.
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.InsertPosition(), 0);
  EXPECT_EQ(list.StorageSize(), list.AllocationBlock());
  EXPECT_EQ(list.FreeBlockCount(), 0);
}

// Room left free stays free for later images whatever else happens: a growth of the storage, an
// image that moves to larger room when it is replaced.
TEST(VirtualImageList, FreedRoomIsReusedAfterTheStorageGrowsAndAfterAReplacement) {
  // Free has to give up the room of the image it is handed, by whatever way the case is about. The
  // test then expects a new image of the old size at exactly that position.
  struct TCase {
    const char* Name;
    std::function<void(TIEVirtualImageList&, void* Freed)> Free;
  };
  const TCase cases[] = {
      {"deleted, then the storage grows",
       [](TIEVirtualImageList& l, void* h) {
         // The size is read after the deletion, so that the comparison below sees the growth
         // alone. The new picture takes 1800 * 300 = 540000 bytes, which fits neither the 1200
         // byte hole nor the first block.
         l.Delete(h);
         const int64_t size = l.StorageSize();
         auto big = Sample(600, 300, ie24RGB, false, 9);
         ASSERT_NE(l.AddIEBitmapNoMap(big.get()), nullptr);
         ASSERT_GT(l.StorageSize(), size);
       }},
      {"replaced by a larger picture",
       [](TIEVirtualImageList& l, void* h) { l.CopyFromIEBitmap(h, Sample(30, 30, ie24RGB, false, 9).get()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool disk : {false, true}) {
      SCOPED_TRACE(disk);
      TIEVirtualImageList list("vtest", disk);
      auto a = Sample(20, 20, ie24RGB, false, 1), b = Sample(20, 20, ie24RGB, false, 2);
      void* ha = list.AddIEBitmap(a.get());
      void* hb = list.AddIEBitmap(b.get());
      // b lies behind a, so the room of a is a hole inside the used part and cannot be given back
      // with the end of the storage. Filling it must also leave b as it was.
      const int64_t posA = list.GetImageFilePos(ha);
      c.Free(list, ha);
      auto d = Sample(20, 20, ie24RGB, false, 4);
      void* hd = list.AddIEBitmap(d.get());
      EXPECT_EQ(list.GetImageFilePos(hd), posA);
      TIEBitmap back;
      list.CopyToIEBitmap(hb, &back);
      ExpectSameImage(*b, back);
      list.CopyToIEBitmap(hd, &back);
      ExpectSameImage(*d, back);
    }
  }
}

// Images deleted from the end of the storage give their room back with the storage itself; what
// stays reads as before and the list goes on growing from there. Emptied after a large image, the
// list is again as new.
TEST(VirtualImageList, RoomFreedAtTheEndGoesBackWithTheStorage) {
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk);
    TIEVirtualImageList list("vtest", disk);
    const int64_t block = list.AllocationBlock();
    auto keeper = Sample(40, 30, ie24RGB, true, 1);
    void* kept = list.AddIEBitmap(keeper.get());
    // The keeper takes 120 * 30 + 1 + 40 * 30 = 4801 bytes at the start. This is where the insert
    // position has to return once everything behind it is gone.
    const int64_t used = list.InsertPosition();
    // Several growth steps of images, deleted from the first: the room joins up to the end.
    auto a = Sample(100, 100, ie24RGB, false, 2);
    std::vector<void*> hs;
    for (int i = 0; i < 40; ++i)
      hs.push_back(list.AddIEBitmapNoMap(a.get()));
    // 40 images of 30000 bytes make 1200000, more than four blocks of 262144, so the storage
    // really went through several growth steps before the deletions.
    ASSERT_GT(list.StorageSize(), 4 * block);
    for (void* h : hs)
      list.Delete(h);
    EXPECT_EQ(list.InsertPosition(), used);
    EXPECT_EQ(list.FreeBlockCount(), 0);
    // The storage may keep some spare room beyond the keeper, but no more than two blocks of it.
    EXPECT_LE(list.StorageSize(), used + 2 * block);
    TIEBitmap back;
    list.CopyToIEBitmap(kept, &back);
    ExpectSameImage(*keeper, back);
    void* again = list.AddIEBitmap(a.get());
    EXPECT_EQ(list.GetImageFilePos(again), used);
    list.CopyToIEBitmap(again, &back);
    ExpectSameImage(*a, back);

    // A picture larger than the growth step raises it; the list emptied starts over.
    auto big = Sample(1000, 100, ie24RGB, false, 3);
    ASSERT_NE(list.AddIEBitmap(big.get()), nullptr);
    ASSERT_GT(list.AllocationBlock(), block);
    for (void* h : {kept, again})
      list.Delete(h);
    // The large picture's handle was not kept. With the other two deleted it is the one image
    // left, so it is found at index 0. Its deletion empties the list, and this also resets the
    // raised growth step.
    list.Delete(list.GetImageFromIndex(0));
    ASSERT_EQ(list.ImageCount(), 0);
    EXPECT_EQ(list.AllocationBlock(), block);
    EXPECT_EQ(list.StorageSize(), block);
  }
}

TEST(VirtualImageList, AtMostOneMoreThanMaxImagesStayMapped) {
  TIEVirtualImageList list("vtest", true);
  auto a = Sample(16, 16, ie24RGB, false, 1);
  std::vector<void*> hs;
  for (int i = 0; i < 12; ++i)
    hs.push_back(list.AddIEBitmapNoMap(a.get()));
  EXPECT_EQ(list.ImagesInMemory(), 0);
  // Set to the value that is not expected, so that the check below proves GetImageBits filled it
  // in.
  TIEBitmapOrigin origin = ieboTOPLEFT;
  for (void* h : hs)
    ASSERT_NE(list.GetImageBits(h, origin), nullptr);
  EXPECT_EQ(origin, ieboBOTTOMLEFT);
  // The limit is 10, and the image being read comes on top of it, so 11 of the 12 stay mapped. The
  // images were read in order, which makes the first one the oldest and the one to go.
  EXPECT_EQ(list.ImagesInMemory(), 11);
  EXPECT_FALSE(list.IsImageMapped(hs[0]));
  for (int i = 1; i < 12; ++i)
    EXPECT_TRUE(list.IsImageMapped(hs[size_t(i)])) << i;
  // A read of a mapped image makes it the most recent: the next to go is the oldest other one.
  list.GetImageBits(hs[1], origin);
  // The first image was unmapped above, so this read maps it again and pushes another out. Had the
  // read of hs[1] not renewed it, hs[1] would be the oldest and go instead of hs[2].
  list.GetImageBits(hs[0], origin);
  EXPECT_TRUE(list.IsImageMapped(hs[1]));
  EXPECT_FALSE(list.IsImageMapped(hs[2]));
}

TEST(VirtualImageList, MappedBitsArePaletteAndAlphaOfTheStoredForm) {
  TIEVirtualImageList list("vtest", true);
  auto src = Sample(9, 4, ie8p, true, 7);
  void* h = list.AddIEBitmap(src.get());
  TIEBitmapOrigin origin = ieboTOPLEFT;
  auto* bits = static_cast<const uint8_t*>(list.GetImageBits(h, origin));
  ASSERT_NE(bits, nullptr);
  // Bottom row first, rows of 12 bytes.
  EXPECT_EQ(0, std::memcmp(bits, src->GetScanLine(3), 9));
  // The top row comes last, 3 * 12 = 36 bytes in. Nine bytes are compared, as the other three of a
  // row are padding.
  EXPECT_EQ(0, std::memcmp(bits + 3 * 12, src->GetScanLine(0), 9));
  auto* pal = static_cast<const TRGB*>(list.GetImagePalette(h));
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal[200], src->GetPalette(200));
  auto* alpha = static_cast<const uint8_t*>(list.GetAlphaBits(h, origin));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(0, std::memcmp(alpha, src->AlphaChannel()->GetScanLine(3), 9));

  // A fully opaque channel needs no alpha rows.
  auto opaque = Sample(9, 4, ie24RGB, false, 8);
  // AlphaChannel() creates the channel here. A caller that gets null from GetAlphaBits must take
  // the image as opaque, whether it has no channel or one marked full.
  opaque->AlphaChannel()->SetFull(true);
  void* h2 = list.AddIEBitmap(opaque.get());
  EXPECT_EQ(list.GetAlphaBits(h2, origin), nullptr);
  // No alpha at all.
  auto plain = Sample(9, 4, ie24RGB, false, 9);
  EXPECT_EQ(list.GetAlphaBits(list.AddIEBitmap(plain.get()), origin), nullptr);
}

TEST(VirtualImageList, CheckOutIsCountedAndWritesBackOnRequest) {
  TIEVirtualImageList list("vtest", true);
  auto src = Sample(12, 6, ie24RGB, true, 1);
  void* h = list.AddIEBitmap(src.get());
  TIEBitmap* b1 = list.GetBitmap(h);
  TIEBitmap* b2 = list.GetBitmap(h);
  ASSERT_NE(b1, nullptr);
  // Both check-outs share one bitmap, so a change made through one pointer is seen through the
  // other, and two releases are now owed.
  EXPECT_EQ(b1, b2);
  // While checked out, queries answer from the bitmap.
  b1->Resize(20, 6, 0, 255, iehLeft, ievTop);
  EXPECT_EQ(list.GetImageWidth(h), 20);
  TIEBitmapOrigin origin;
  EXPECT_EQ(list.GetImageBits(h, origin), b1->Memory());
  TIEBitmap copy;
  list.CopyToIEBitmap(h, &copy);
  EXPECT_EQ(copy.Width(), 20);

  list.ReleaseBitmap(b1, false); // the first release keeps it
  // Were the bitmap freed by the first release, this could not be relied on to give the same
  // pointer. The call counts as a check-out again, so the count is back at 2 and two more releases
  // follow.
  EXPECT_EQ(list.GetBitmap(h), b1);
  list.ReleaseBitmap(b1, false);
  list.ReleaseBitmapByImage(h, true); // the last one writes back and frees
  // The bitmap is gone now, so these answers come from the stored record. The wider image needs
  // more room than the old one, and the write-back had to record the new size along with the
  // pixels.
  EXPECT_EQ(list.GetImageWidth(h), 20);
  EXPECT_EQ(list.GetImageHeight(h), 6);
  TIEBitmap back;
  list.CopyToIEBitmap(h, &back);
  EXPECT_EQ(back.Width(), 20);
  EXPECT_EQ(back.GetPixels(3, 2), src->GetPixels(3, 2));
  EXPECT_EQ(back.GetAlpha(3, 2), src->GetAlpha(3, 2));

  // Unknown bitmaps and handles are ignored.
  TIEBitmap stranger(4, 4, ie24RGB);
  // The list looks its argument up among its own images. An address it does not know, or null,
  // gives nothing: no write, a null bitmap, a width of 0.
  list.ReleaseBitmap(&stranger, true);
  list.ReleaseBitmapByImage(&stranger, true);
  EXPECT_EQ(list.GetBitmap(nullptr), nullptr);
  EXPECT_EQ(list.GetImageWidth(&stranger), 0);
}

// ReadBitmap lends the pixels for one call: in place where the bytes lie in memory (storage in
// memory, or a mapping, which holds bytes not yet written back), the alpha channel's too, else
// the checked-out bitmap.
TEST(VirtualImageList, ReadBitmapLendsTheCurrentPixelsForOneCall) {
  // One way of storing an image and what ReadBitmap then lends. In the table the two ie8p rows are
  // the ones not lent in place; the other formats are, with or without alpha, disk or mapping.
  struct TCase {
    TIEPixelFormat Format;
    bool Alpha, UseDisk, NoMap;
    bool InPlace; // the lent bitmap wraps the stored bytes
    bool OpaqueAlpha = false; // the channel is all 255 and known to be
  };
  const TCase cases[] = {
      {ie24RGB, false, false, true, true},  {ie24RGB, false, false, false, true}, {ie24RGB, false, true, true, true},
      {ie24RGB, false, true, false, true},  {ie8g, false, false, true, true},    {ie1g, false, true, true, true},
      {ie48RGB, false, false, true, true},  {ie24RGB, true, false, true, true},  {ie8p, false, false, true, false},
      {ie32RGB, true, true, false, true},   {ie24RGB, true, true, true, true},   {ie8p, true, false, true, false},
      {ie24RGB, true, false, true, true, true}, {ie1g, true, true, false, true, true},
  };
  pixtest::TMinFileSizeScope minFileSize(0); // a list that may use the disk does so at once
  uint32_t seed = 50;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.Format) << " alpha " << c.Alpha << " disk " << c.UseDisk
                                    << " nomap " << c.NoMap);
    TIEVirtualImageList list("vtest", c.UseDisk);
    ASSERT_EQ(list.StorageOnDisk(), c.UseDisk);
    // For an opaque case Sample must not fill the channel with random bytes. The line below
    // creates it instead, and a new channel is all 255 and marked so.
    auto src = Sample(29, 7, c.Format, c.Alpha && !c.OpaqueAlpha, seed++);
    if (c.OpaqueAlpha) src->AlphaChannel();
    void* h = c.NoMap ? list.AddIEBitmapNoMap(src.get()) : list.AddIEBitmap(src.get());
    ASSERT_NE(h, nullptr);
    int calls = 0;
    EXPECT_TRUE(list.ReadBitmap(h, [&](TIEBitmap* b) {
      ++calls;
      EXPECT_EQ(b->EncapsulatedFromMemory(), c.InPlace);
      ExpectSameImage(*src, *b);
      // AlphaChannelOpt gives null where there is no channel and creates none, which matters on a
      // bitmap that is merely lent. Attaching the stored alpha must not mark the lent bitmap as
      // modified either.
      if (TIEBitmap* a = b->AlphaChannelOpt()) {
        EXPECT_EQ(a->EncapsulatedFromMemory(), c.InPlace);
        EXPECT_EQ(a->Full(), c.OpaqueAlpha);
        EXPECT_TRUE(a->IsAlpha());
        EXPECT_FALSE(b->Modified());
      }
    }));
    EXPECT_EQ(calls, 1);
    // Nothing stays checked out.
    TIEBitmap* out = list.GetBitmap(h);
    ASSERT_NE(out, nullptr);
    // The pointer is taken out of the callback just to be compared. The lent bitmap is good for
    // the length of the call, so it must not be used afterwards.
    TIEBitmap* lent = nullptr;
    list.ReadBitmap(h, [&](TIEBitmap* b) { lent = b; });
    EXPECT_EQ(lent, out); // a checked-out bitmap is what is current
    list.ReleaseBitmap(out, false);
  }
  TIEVirtualImageList list("vtest", false);
  int calls = 0;
  int local = 0;
  // Neither null nor an address that is no image of the list runs the callback; the result tells
  // the caller that nothing was read.
  EXPECT_FALSE(list.ReadBitmap(nullptr, [&](TIEBitmap*) { ++calls; }));
  EXPECT_FALSE(list.ReadBitmap(&local, [&](TIEBitmap*) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST(VirtualImageList, ADeletedImagesBitmapLivesUntilItsLastRelease) {
  TIEVirtualImageList list("vtest", true);
  auto src = Sample(12, 6, ie24RGB, false, 1);
  void* h = list.AddIEBitmap(src.get());
  void* other = list.AddIEBitmap(src.get());
  TIEBitmap* held = list.GetBitmap(h);
  ASSERT_NE(held, nullptr);
  // The deletion takes the image out of the list at once, but the bitmap has a user and passes to
  // that user's release.
  list.Delete(h);
  EXPECT_EQ(list.ImageCount(), 1);
  // Still usable (AddressSanitizer watches), and releasing with changes touches no other image.
  held->SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
  EXPECT_EQ(held->GetPixels_ie24RGB(0, 0), (TRGB{1, 2, 3}));
  // Asking for a write-back has no target any more. The room of the deleted image may already
  // belong to another one, so the release must free the bitmap and write nothing.
  list.ReleaseBitmap(held, true);
  TIEBitmap back;
  list.CopyToIEBitmap(other, &back);
  ExpectSameImage(*src, back);
}

TEST(VirtualImageList, CopyFromABitmapOfAnotherSizeTakesNewRoom) {
  TIEVirtualImageList list("vtest", true);
  auto a = Sample(10, 10, ie24RGB, false, 1), b = Sample(10, 10, ie24RGB, false, 2);
  void* ha = list.AddIEBitmap(a.get());
  void* hb = list.AddIEBitmap(b.get());
  auto bigger = Sample(30, 20, ie8p, true, 3);
  // The old room is 320 bytes at position 0 with b right behind it. The new picture needs 640 +
  // 768 + 1 + 640 = 2049, so writing it in place would run over b; the image has to move while its
  // handle stays the same.
  list.CopyFromIEBitmap(ha, bigger.get());
  EXPECT_EQ(list.GetImageWidth(ha), 30);
  EXPECT_EQ(list.GetImagePixelFormat(ha), ie8p);
  EXPECT_NE(list.GetImageFilePos(ha), 0);
  TIEBitmap back;
  list.CopyToIEBitmap(ha, &back);
  ExpectSameImage(*bigger, back);
  list.CopyToIEBitmap(hb, &back);
  ExpectSameImage(*b, back);
  // Same room, another format of the same size: the format is recorded with it.
  auto gray = Sample(10, 10, ie24RGB, false, 4);
  gray->SetPixelFormat(ieCIELab);
  list.CopyFromIEBitmap(hb, gray.get());
  list.CopyToIEBitmap(hb, &back);
  ExpectSameImage(*gray, back);
}

// The second image is looked up first, so a search that simply returned the first image would
// fail. Setting identifiers does not change the order of the images or their handles.
TEST(VirtualImageList, IdentifiersFindTheFirstMatchingImage) {
  TIEVirtualImageList list("vtest", true);
  auto a = Sample(4, 4, ie24RGB, false, 1);
  void* h1 = list.AddIEBitmap(a.get());
  void* h2 = list.AddIEBitmap(a.get());
  list.SetImageIdentifier(h1, "/pictures/one.png");
  list.SetImageIdentifier(h2, "/pictures/two.png");
  EXPECT_EQ(list.GetImageByIdentifier("/pictures/two.png"), h2);
  EXPECT_EQ(list.GetImageByIdentifier("/pictures/one.png"), h1);
  EXPECT_EQ(list.GetImageByIdentifier("/pictures/three.png"), nullptr);
  EXPECT_EQ(list.GetImageByIdentifier(""), nullptr);
  EXPECT_EQ(list.FindImageIndex(h2), 1);
  EXPECT_EQ(list.GetImageFromIndex(1), h2);
  EXPECT_EQ(list.FindImageIndex(nullptr), -1);
}

// Thumbnails are held as copies of their bytes and larger images as the storage's own pages; with
// one image mapped at a time every read and rewrite goes through unmapping, which must bring each
// written image to the storage.
TEST(VirtualImageList, SmallAndLargeImagesSurviveUnmappingAndRewriting) {
  struct TCase {
    int32_t W, H;
  };
  for (const TCase c : {TCase{40, 30}, TCase{640, 600}}) {
    for (bool useDisk : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " disk " << useDisk);
      TIEVirtualImageList list("vtest", useDisk);
      // With a limit of 0 one image can be mapped, the one in use, so turning to another image
      // unmaps the one before.
      list.SetMaxImagesInMemory(0);
      std::vector<std::unique_ptr<TIEBitmap>> src;
      std::vector<void*> hs;
      for (uint32_t i = 0; i < 3; ++i) {
        src.push_back(Sample(c.W, c.H, ie24RGB, i == 1, 10 + i));
        hs.push_back(list.AddIEBitmap(src.back().get()));
        ASSERT_NE(hs.back(), nullptr);
      }
      // Image 1 had alpha already and keeps its size, so the new pixels go over the old ones in
      // the same room. The next step changes image 2 through a check-out, so that both ways of
      // rewriting are followed by an unmapping.
      src[1] = Sample(c.W, c.H, ie24RGB, true, 20);
      list.CopyFromIEBitmap(hs[1], src[1].get());
      TIEBitmap* out = list.GetBitmap(hs[2]);
      ASSERT_NE(out, nullptr);
      out->SetPixels_ie24RGB(3, 2, TRGB{1, 2, 3});
      list.ReleaseBitmap(out, true);
      src[2]->SetPixels_ie24RGB(3, 2, TRGB{1, 2, 3});
      EXPECT_LE(list.ImagesInMemory(), 1);
      // No image is read twice in a row, so each read has to map afresh. Image 0 comes again at
      // the end to show that unmapping the others left it alone.
      for (size_t i : {size_t(0), size_t(2), size_t(1), size_t(0)}) {
        TIEBitmap back;
        list.CopyToIEBitmap(hs[i], &back);
        ExpectSameImage(*src[i], back);
      }
    }
  }
}

// Growing the storage in place leaves mapped images mapped, and every image keeps its pixels
// through growth, deletion of its neighbours (mapped or not) and reuse of their room.
TEST(VirtualImageList, ImagesKeepTheirPixelsAcrossGrowthAndDeletion) {
  struct TCase {
    int32_t W, H, Count;
    int64_t MinFileSize;
    bool UseDisk;
  };
  pixtest::TMinFileSizeScope minFileSize;
  // The counts are chosen to pass the first block in each case: 24 images of at least 30000 bytes
  // make 720000. In the last case 30 images of at least 392 * 98 = 38416 bytes make 1152480, past
  // the limit of 1048576, so that store moves to disk on the way.
  for (const TCase c : {TCase{100, 100, 24, -1, false}, TCase{100, 100, 24, 0, true},
                        TCase{640, 600, 4, 0, true}, TCase{130, 98, 30, 1048576, true}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " MinFileSize " << c.MinFileSize);
    // The setting must be in place before the list is built, because 0 puts the storage on disk
    // from the start.
    minFileSize.Set(c.MinFileSize);
    TIEVirtualImageList list("vtest", c.UseDisk);
    // Far above the number of images, so none is unmapped for being the oldest. An unmapped first
    // image below can then be due to growth alone.
    list.SetMaxImagesInMemory(1000);
    std::vector<std::unique_ptr<TIEBitmap>> src;
    std::vector<void*> hs;
    // Every third seed gives an image with alpha, so the rooms differ in size. Sources and handles
    // are added together and keep the same index; a fatal failure here leaves the lambda, not the
    // test.
    const auto add = [&](uint32_t seed) {
      src.push_back(Sample(c.W, c.H, ie24RGB, seed % 3 == 1, seed));
      hs.push_back(list.AddIEBitmap(src.back().get()));
      ASSERT_NE(hs.back(), nullptr);
    };
    for (int32_t i = 0; i < c.Count; ++i)
      add(uint32_t(100 + i));
    EXPECT_GT(list.StorageSize(), TIEVirtualImageList::DefaultAllocationBlock);
    if (c.MinFileSize != 1048576) { // the move to disk unmaps them, growth in place must not
      EXPECT_TRUE(list.IsImageMapped(hs[0])) << "unmapped by growth";
    }
    for (size_t i = 0; i < hs.size(); i += 3) { // mapped images go, and their bytes with them
      list.Delete(hs[i]);
      // The slot stays, as null, so that the handles still match the sources by index in the final
      // loop.
      hs[i] = nullptr;
    }
    // The second round first finds the holes of the deleted images. Those were the ones with
    // alpha, as 100 + i leaves 1 when divided by 3 for i = 0, 3, 6; an image without alpha that
    // takes such a hole leaves a rest free.
    for (int32_t i = 0; i < c.Count; ++i)
      add(uint32_t(200 + i));
    EXPECT_EQ(list.StorageOnDisk(), c.UseDisk);
    for (size_t i = 0; i < hs.size(); ++i) {
      if (!hs[i]) continue;
      TIEBitmap* back = list.GetBitmap(hs[i]);
      ASSERT_NE(back, nullptr) << "image " << i;
      ExpectSameImage(*src[i], *back);
      list.ReleaseBitmap(back, false);
    }
  }
}

// A store on disk stays in memory while it is no larger than a bitmap's default MinFileSize and
// moves to a temporary file, its images with it, when it grows past it; 0 puts it on disk from the
// start, and a store without UseDisk never goes there.
TEST(VirtualImageList, StorageMovesToDiskPastTheMinFileSize) {
  // DiskAtEnd is looked at after six images of 307200 bytes, one of them with 102401 bytes of
  // alpha. The fourth brings the sum to 1331201, past the limit of 1048576. A limit of -1 keeps
  // the store in memory whatever its size.
  struct TCase {
    int64_t MinFileSize;
    bool UseDisk;
    bool DiskAtStart, DiskAtEnd;
  };
  pixtest::TMinFileSizeScope minFileSize;
  for (const TCase c : {TCase{0, true, true, true}, TCase{1048576, true, false, true},
                        TCase{1048576, false, false, false}, TCase{-1, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << "MinFileSize " << c.MinFileSize << " disk " << c.UseDisk);
    minFileSize.Set(c.MinFileSize);
    TIEVirtualImageList list("vtest", c.UseDisk);
    EXPECT_EQ(list.StorageOnDisk(), c.DiskAtStart);
    // Two images at most stay mapped, so most reads at the end come from wherever the storage now
    // lies, not from a mapping made earlier.
    list.SetMaxImagesInMemory(1);
    std::vector<std::unique_ptr<TIEBitmap>> src;
    std::vector<void*> hs;
    for (uint32_t i = 0; i < 6; ++i) { // 6 x 300 KB
      src.push_back(Sample(320, 320, ie24RGB, i == 2, 30 + i));
      hs.push_back(i % 2 ? list.AddIEBitmapNoMap(src.back().get()) : list.AddIEBitmap(src.back().get()));
      ASSERT_NE(hs.back(), nullptr);
      TIEBitmap* held = list.GetBitmap(hs[0]); // a checked-out image lives through the move
      ASSERT_NE(held, nullptr);
      ExpectSameImage(*src[0], *held);
      list.ReleaseBitmap(held, false);
    }
    EXPECT_EQ(list.StorageOnDisk(), c.DiskAtEnd);
    for (size_t i = 0; i < hs.size(); ++i) {
      TIEBitmap back;
      list.CopyToIEBitmap(hs[i], &back);
      ExpectSameImage(*src[i], back);
    }
  }
}

// A blank image mapped at once starts as zeros, never as what the memory held before.
TEST(VirtualImageList, BlankImageMappedAtOnceReadsZero) {
  for (bool useDisk : {true, false}) {
    TIEVirtualImageList list("vtest", useDisk);
    void* h = list.AddBlankImage(64, 32, 24, ie24RGB, false, true);
    ASSERT_NE(h, nullptr);
    TIEBitmapOrigin origin;
    const auto* bits = static_cast<const uint8_t*>(list.GetImageBits(h, origin));
    ASSERT_NE(bits, nullptr);
    // Rows of 192 bytes by 32 make 6144, and the count must find a zero in each of them, since new
    // memory may hold anything.
    const int64_t size = Rgb24Size(64, 32);
    EXPECT_EQ(std::count(bits, bits + size, uint8_t(0)), size) << "disk " << useDisk;
  }
}

TEST(VirtualImageList, BlankImagesAndBadGeometries) {
  TIEVirtualImageList list("vtest", true);
  // A refused image gives null and leaves the list unchanged, as the count of 0 below shows. The
  // INT32_MAX case has to be turned down from its size alone, before any room is asked for.
  EXPECT_EQ(list.AddBlankImage(0, 10, 24, ie24RGB, false, false), nullptr);
  EXPECT_EQ(list.AddBlankImage(10, 10, 24, ieNull, false, false), nullptr);
  EXPECT_EQ(list.AddBlankImage(INT32_MAX, INT32_MAX, 48, ie48RGB, false, true), nullptr);
  TIEBitmap empty;
  EXPECT_EQ(list.AddIEBitmap(&empty), nullptr);
  EXPECT_EQ(list.ImageCount(), 0);
  void* h = list.AddBlankImage(10, 10, 24, ie24RGB, true, true);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(list.IsImageMapped(h));
  // 320 bytes of pixels, one byte and 12 * 10 of alpha make 441. The refused images before it took
  // no room, or the position would be higher.
  EXPECT_EQ(list.InsertPosition(), TIEVirtualImageList::ImageDataSize(10, 10, 24, ie24RGB, true));
}

TEST(VirtualImageList, PlatformBitmapRectanglesAreClippedAndKeepTheirFormat) {
  TIEVirtualImageList list("vtest", true);
  TBitmap tb;
  tb.SetPixelFormat(pf24bit);
  // 20 pixels of 3 bytes fill the 60 bytes of a row exactly. The fill below numbers the bytes
  // through the rows, so a rectangle taken from a wrong row or column shows up.
  tb.SetSize(20, 10);
  for (int32_t y = 0; y < 10; ++y) {
    auto* row = static_cast<uint8_t*>(tb.ScanLine(y));
    for (int32_t i = 0; i < 60; ++i)
      row[i] = uint8_t(y * 60 + i);
  }
  void* h = list.AddBitmapRect(&tb, 5, 2, 4, 3);
  ASSERT_NE(h, nullptr);
  TIEBitmap back;
  list.CopyToIEBitmap(h, &back);
  ASSERT_EQ(back.Width(), 4);
  ASSERT_EQ(back.Height(), 3);
  // The rectangle starts at column 5, which is byte 15, and is 4 pixels or 12 bytes wide. Its rows
  // 0 and 2 are rows 2 and 4 of the source.
  EXPECT_EQ(0, std::memcmp(back.GetScanLine(0), static_cast<uint8_t*>(tb.ScanLine(2)) + 15, 12));
  EXPECT_EQ(0, std::memcmp(back.GetScanLine(2), static_cast<uint8_t*>(tb.ScanLine(4)) + 15, 12));
  // Past the edges: only the part inside is stored.
  void* clipped = list.AddBitmapRect(&tb, 18, 8, 10, 10);
  // From (18, 8) a 20x10 bitmap has 2 columns and 2 rows left. A rectangle that starts at column
  // 20 has nothing inside and gives null instead of an empty image.
  EXPECT_EQ(list.GetImageWidth(clipped), 2);
  EXPECT_EQ(list.GetImageHeight(clipped), 2);
  EXPECT_EQ(list.AddBitmapRect(&tb, 20, 0, 5, 5), nullptr);

  // 1 bit: the bits from column xsrc on.
  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(16, 2);
  static_cast<uint8_t*>(mono.ScanLine(0))[0] = 0x0F; // columns 4..7 white
  static_cast<uint8_t*>(mono.ScanLine(0))[1] = 0x80; // column 8 white
  // Columns 4 to 9 start in the middle of a byte and run into the next, so the bits have to be
  // shifted. Columns 4 to 8 are white and 9 is black, which makes x = 0 to 4 white in the copy.
  void* hm = list.AddBitmapRect(&mono, 4, 0, 6, 2);
  list.CopyToIEBitmap(hm, &back);
  ASSERT_EQ(back.PixelFormat(), ie1g);
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(back.GetPixels_ie1g(x, 0), x < 5) << x;

  // 8 bits: the colour table comes along.
  TBitmap pal;
  pal.SetPixelFormat(pf8bit);
  pal.SetSize(4, 4);
  TRGBQuad q{10, 20, 30, 0};
  pal.SetDIBColorTable(7, 1, &q);
  // One pixel points to the one entry that was set, so the check of its colour covers both the
  // index and the table.
  static_cast<uint8_t*>(pal.ScanLine(1))[2] = 7;
  void* hp = list.AddBitmapRect(&pal, 0, 0, 4, 4);
  list.CopyToIEBitmap(hp, &back);
  ASSERT_EQ(back.PixelFormat(), ie8p);
  EXPECT_EQ(back.GetPixels(2, 1), (TRGB{10, 20, 30}));

  // Whole bitmaps of any format.
  TBitmap wide;
  wide.SetPixelFormat(pf32bit);
  wide.SetSize(5, 5);
  void* hw = list.AddBitmap(&wide);
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(list.GetImageWidth(hw), 5);
}

// ---- Stream form ----

// Reads a byte buffer forward only and cannot tell its length, like a decompression stream.
class TForwardStream : public TStream {
public:
  explicit TForwardStream(std::vector<uint8_t> Bytes) : fBytes(std::move(Bytes)) {}
  // Gives what is left when more is asked for: of 3 bytes, a read of 4 returns 3 and the next one
  // 0. The lower bound of 0 keeps a negative count from moving the position back.
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(fBytes.size()) - fPos));
    if (n > 0) std::memcpy(buffer, fBytes.data() + fPos, size_t(n));
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Throws instead of pretending, so a load that tries to seek fails its test at once.
  int64_t Seek(int64_t, TSeekOrigin) override { throw EIEException("cannot seek"); }

private:
  std::vector<uint8_t> fBytes;
  int64_t fPos = 0;
};

// Three images of different kinds, the middle one of them stored after a deleted image's room.
struct TStoredList {
  TIEVirtualImageList list{"vtest", true};
  std::vector<std::unique_ptr<TIEBitmap>> images;
  TStoredList() {
    images.push_back(Sample(13, 5, ie24RGB, true, 11));
    images.push_back(Sample(7, 9, ie8p, false, 12));
    images.push_back(Sample(33, 3, ie1g, false, 13));
    auto gap = Sample(40, 40, ie24RGB, false, 14);
    list.AddIEBitmap(images[0].get());
    void* g = list.AddIEBitmap(gap.get());
    list.AddIEBitmap(images[1].get());
    // The gap of 4800 bytes is freed between the first two images, and the 24 bytes of the third
    // picture fit into it. The order in the storage is then 0, 2, 1 while the list order is 0, 1,
    // 2, so a save that followed the positions would be noticed.
    list.Delete(g);
    list.AddIEBitmapNoMap(images[2].get());
    list.SetImageIdentifier(list.GetImageFromIndex(1), "page::1");
  }
  std::vector<uint8_t> Saved() {
    TMemoryStream s;
    list.SaveToStream(&s, {}, nullptr);
    return StreamBytes(s);
  }
};

void ExpectListHolds(TIEVirtualImageList& list, const std::vector<std::unique_ptr<TIEBitmap>>& images) {
  // The order counts as well as the contents: image i of the list must equal entry i. The count
  // comes first, so that no index runs past the list.
  ASSERT_EQ(list.ImageCount(), int32_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    TIEBitmap back;
    list.CopyToIEBitmap(list.GetImageFromIndex(int32_t(i)), &back);
    SCOPED_TRACE(testing::Message() << "image " << i);
    ExpectSameImage(*images[i], back);
  }
}

TEST(VirtualImageListStream, SavedListsLoadBackInOrderWithBlocksBackToBack) {
  TStoredList stored;
  std::vector<int32_t> reported;
  TMemoryStream s;
  stored.list.SaveToStream(
      &s, [&](TObject*, int32_t per) { reported.push_back(per); }, &stored.list);
  // One call per image with the share done before it, rounded: 0, 100 / 3 = 33 and 200 / 3 = 67.
  // No 100 is reported at the end.
  EXPECT_EQ(reported, (std::vector<int32_t>{0, 33, 67}));
  const std::vector<uint8_t> bytes = StreamBytes(s);
  // Magic with its length, version 1, count 3, then the records.
  ASSERT_GT(bytes.size(), 25u + 3 * 48);
  EXPECT_EQ(IEGetLE32(bytes.data()), 16u);
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 20), "VIRTUALIMAGELIST");
  EXPECT_EQ(bytes[20], 1);
  EXPECT_EQ(IEGetLE32(bytes.data() + 21), 3u);
  // The header is 4 + 16 + 1 + 4 = 25 bytes and a record has 48, so the second one starts at 73.
  // It holds the 7x9 ie8p image, whose values differ from each other and so tell the fields apart.
  const uint8_t* rec1 = bytes.data() + 25 + 48;
  EXPECT_EQ(IEGetLE32(rec1 + 24), 7u);
  EXPECT_EQ(IEGetLE32(rec1 + 28), 9u);
  EXPECT_EQ(IEGetLE32(rec1 + 32), 8u);
  EXPECT_EQ(rec1[36], uint8_t(ie8p));
  EXPECT_EQ(IEGetLE32(rec1 + 16), 0u); // no address in a stream

  for (bool forward : {false, true}) {
    TIEVirtualImageList loaded("vtest", !forward);
    auto keep = Sample(3, 3, ie24RGB, false, 1);
    loaded.AddIEBitmap(keep.get()); // replaced by the stream's images
    bool ok = false;
    if (forward) {
      TForwardStream in(bytes);
      ok = loaded.LoadFromStream(&in, {}, nullptr);
    } else {
      TMemoryStream in;
      in.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      // Writing left the position at the end; without this the load would find nothing to read.
      in.SetPosition(0);
      ok = loaded.LoadFromStream(&in, {}, nullptr);
    }
    ASSERT_TRUE(ok);
    ExpectListHolds(loaded, stored.images);
    EXPECT_EQ(loaded.GetImageByIdentifier("page::1"), loaded.GetImageFromIndex(1));
    // The blocks lie in list order without gaps: 281 bytes for the first, with alpha, 72 + 768 =
    // 840 for the second and 24 for the third. That puts them at 0, 281 and 1121 and the end at
    // 1145; the hole of the saved list is gone.
    int64_t pos = 0;
    for (int32_t i = 0; i < 3; ++i) {
      void* h = loaded.GetImageFromIndex(i);
      EXPECT_EQ(loaded.GetImageFilePos(h), pos) << i;
      pos += TIEVirtualImageList::ImageDataSize(loaded.GetImageWidth(h), loaded.GetImageHeight(h),
                                                loaded.GetImageBitCount(h), loaded.GetImagePixelFormat(h),
                                                i == 0);
    }
    EXPECT_EQ(loaded.InsertPosition(), pos);
    // The loaded list goes on working: adding, checking out, saving the same bytes again.
    void* added = loaded.AddIEBitmap(keep.get());
    TIEBitmap* b = loaded.GetBitmap(loaded.GetImageFromIndex(0));
    ASSERT_NE(b, nullptr);
    loaded.ReleaseBitmap(b, false);
    // The added image has to go before saving, as the length is compared with that of the first
    // stream.
    loaded.Delete(added);
    TMemoryStream again;
    loaded.SaveToStream(&again, {}, nullptr);
    EXPECT_EQ(StreamBytes(again).size(), bytes.size());
  }
}

TEST(VirtualImageListStream, AnotherMagicOrNoImagesKeepTheList) {
  TStoredList stored;
  std::vector<uint8_t> other = stored.Saved();
  // Byte 4 is the first letter of the magic, right after its length.
  other[4] = 'W';
  const std::vector<uint8_t> empty = [] {
    TIEVirtualImageList none("vtest", false);
    TMemoryStream s;
    none.SaveToStream(&s, {}, nullptr);
    return StreamBytes(s);
  }();
  // A header that is foreign or cut short is an ordinary "not mine" and gives false without an
  // exception. The last input claims a magic of 0x7FFFFFFF bytes, a length the loader must not
  // take at its word.
  const std::vector<std::vector<uint8_t>> inputs = {
      other, empty, {}, {16, 0, 0}, {0xFF, 0xFF, 0xFF, 0x7F, 'V'}};
  for (size_t i = 0; i < inputs.size(); ++i) {
    TForwardStream in(inputs[i]);
    // The stream of an empty list is the one well-formed input here, so the load reports success,
    // yet it does not clear the list it is loaded into.
    EXPECT_EQ(stored.list.LoadFromStream(&in, {}, nullptr), inputs[i] == empty) << "input " << i;
    ExpectListHolds(stored.list, stored.images);
  }
}

TEST(VirtualImageListStream, RecordsThatDoNotHoldTogetherFailAndKeepTheList) {
  TStoredList stored;
  const std::vector<uint8_t> good = stored.Saved();
  // Where the first two records start. Within a record the cases change the size at 8, the alpha
  // flag at 21, the width at 24, the height at 28, the bits at 32 and the format at 36.
  const size_t rec0 = 25, rec1 = 25 + 48;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"size-below-geometry",
       [&](auto& b) { IEPutLE64(b.data() + rec0 + 8, IEGetLE64(b.data() + rec0 + 8) - 1); }},
      {"size-above-geometry", [&](auto& b) { IEPutLE64(b.data() + rec1 + 8, 1ull << 40); }},
      {"huge-width", [&](auto& b) { IEPutLE32(b.data() + rec0 + 24, 0x7FFFFFFF); }},
      {"negative-height", [&](auto& b) { IEPutLE32(b.data() + rec0 + 28, 0xFFFFFFFF); }},
      {"alpha-flag-without-alpha-data", [&](auto& b) { b[rec1 + 21] = 1; }},
      {"unknown-format", [&](auto& b) { b[rec0 + 36] = 11; }},
      {"null-format", [&](auto& b) { b[rec0 + 36] = 0; }},
      {"bits-against-format", [&](auto& b) { IEPutLE32(b.data() + rec0 + 32, 32); }},
      {"count-past-the-records", [&](auto& b) { IEPutLE32(b.data() + 21, 0x7FFFFFFF); }},
      {"truncated-data", [&](auto& b) { b.resize(b.size() - 1); }},
      {"truncated-records", [&](auto& b) { b.resize(rec1 + 10); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one damage does not hide behind another.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    for (bool forward : {false, true}) {
      if (forward) {
        TForwardStream in(bad);
        EXPECT_THROW(stored.list.LoadFromStream(&in, {}, nullptr), EIEException) << c.name;
      } else {
        TMemoryStream in;
        in.WriteBuffer(bad.data(), int64_t(bad.size()));
        in.SetPosition(0);
        EXPECT_THROW(stored.list.LoadFromStream(&in, {}, nullptr), EIEException) << c.name;
      }
      // The same list goes through all cases, so it must come out whole each time. A load
      // therefore has to check and read the new images completely before it gives up the old ones.
      ExpectListHolds(stored.list, stored.images);
    }
  }
}

TEST(VirtualImageListStream, BitmapsCheckedOutBeforeALoadLiveUntilReleased) {
  TStoredList stored;
  const std::vector<uint8_t> bytes = stored.Saved();
  void* h = stored.list.GetImageFromIndex(0);
  TIEBitmap* held = stored.list.GetBitmap(h);
  ASSERT_NE(held, nullptr);
  TForwardStream in(bytes);
  // The list loads its own saved form, so equal images replace the old ones under new records. The
  // held bitmap belongs to none of them but must outlive the change.
  ASSERT_TRUE(stored.list.LoadFromStream(&in, {}, nullptr));
  EXPECT_EQ(held->Width(), 13);
  held->SetPixels_ie24RGB(0, 0, TRGB{9, 9, 9});
  stored.list.ReleaseBitmap(held, true); // the image it came from is gone: nothing is written
  ExpectListHolds(stored.list, stored.images);
}

// A loader thread adds while this one reads, checks out and deletes: the lock keeps the list whole.
TEST(VirtualImageList, ConcurrentAddWhileReading) {
  TIEVirtualImageList list("vtest", true);
  // A low limit makes the two threads map and unmap all the time, which is where they get in each
  // other's way.
  list.SetMaxImagesInMemory(3);
  constexpr int kImages = 200;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < kImages; ++i) {
      // Width and fill byte follow from the index, so the reader can tell what image idx must look
      // like without sharing anything else with the loader. Image 9, for example, is 18 wide and
      // filled with 9.
      TIEBitmap b(16 + i % 7, 12, ie24RGB);
      for (int32_t y = 0; y < b.Height(); ++y)
        std::memset(b.GetScanLine(y), i & 255, size_t(b.RowLen()));
      list.AddIEBitmap(&b);
    }
    done = true;
  });
  int reads = 0;
  // The second condition makes sure of at least one read, even when the loader is done before this
  // loop starts.
  while (!done || reads == 0) {
    // The list grows but loses nothing while the loop runs, so an index below this count stays
    // good and keeps its image, although more may have been added by the time it is used.
    const int32_t n = list.ImageCount();
    if (n == 0) continue;
    const int32_t idx = reads % n;
    void* h = list.GetImageFromIndex(idx);
    TIEBitmap* b = list.GetBitmap(h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 16 + idx % 7);
    EXPECT_EQ(static_cast<uint8_t*>(b->GetScanLine(5))[3], uint8_t(idx & 255));
    list.ReleaseBitmap(b, false);
    TIEBitmapOrigin origin;
    EXPECT_NE(list.GetImageBits(list.GetImageFromIndex(n - 1), origin), nullptr);
    ++reads;
  }
  // Joined before the last checks, so that they see the finished list with its 200 images; the
  // last one is filled with 199.
  loader.join();
  ASSERT_EQ(list.ImageCount(), kImages);
  TIEBitmap last;
  list.CopyToIEBitmap(list.GetImageFromIndex(kImages - 1), &last);
  EXPECT_EQ(static_cast<uint8_t*>(last.GetScanLine(0))[0], uint8_t((kImages - 1) & 255));
}

} // namespace
