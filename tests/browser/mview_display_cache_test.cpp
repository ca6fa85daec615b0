// The display cache's loans: a display bitmap that is a held thumbnail as it is borrows the
// store's pixels. Whatever the store then does to them (deletes, replaces, hands them out for
// writing, loads over them, goes away), and whatever the cache does with its image, the cache
// keeps giving the pixels it took.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"

namespace {

using namespace pixtest;

// 13 x 7 pixels of 24 bits from Seed, with a translucent alpha channel when asked.
std::unique_ptr<TIEBitmap> Thumbnail(uint32_t Seed, bool Alpha, int32_t W = 13) {
  auto b = std::make_unique<TIEBitmap>(W, 7, ie24RGB);
  std::mt19937 rng(Seed);
  FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  if (Alpha) {
    FillPixelBytes(*b->AlphaChannel(), [&] { return uint8_t(rng()); });
    b->AlphaChannel()->SetFull(false);
  }
  return b;
}

// The pixel bytes then the alpha bytes of a bitmap.
std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> out = PixelBytes(b);
  if (b.HasAlphaChannel()) {
    const std::vector<uint8_t> a = PixelBytes(*b.AlphaChannel());
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

// What ReadBitmap gives for the image; empty when it gives nothing.
std::vector<uint8_t> Read(TIEVirtualImageList& l, void* image) {
  std::vector<uint8_t> out;
  l.ReadBitmap(image, [&](TIEBitmap* b) { out = Bytes(*b); });
  return out;
}

// A store, a cache sharing its lock, one held thumbnail and the cache's loan of it.
struct TLoaned {
  std::unique_ptr<TIEVirtualImageList> Store = std::make_unique<TIEVirtualImageList>("ILIST", false);
  std::unique_ptr<TIEVirtualImageList> Cache =
      std::make_unique<TIEVirtualImageList>("ICACHE", false, Store.get());
  std::unique_ptr<TIEBitmap> Picture;
  void* Held = nullptr;
  void* Loan = nullptr;
  explicit TLoaned(bool Alpha) : Picture(Thumbnail(1, Alpha)) {
    Store->AddIEBitmap(Thumbnail(2, Alpha).get()); // the held one is not the store's first
    Held = Store->AddIEBitmapNoMap(Picture.get());
    Loan = Cache->AddLoan(Store.get(), Held);
  }
};

} // namespace

TEST(MViewDisplayCache, ALoanKeepsItsPixelsWhateverHappensToThem) {
  struct TCase {
    const char* Name;
    std::function<void(TLoaned&)> Change;
    bool StillLent; // the change leaves the lent pixels as they are
  };
  const std::vector<TCase> cases = {
      {"read by the store", [](TLoaned& t) { EXPECT_FALSE(Read(*t.Store, t.Held).empty()); }, true},
      {"deleted from the store", [](TLoaned& t) { t.Store->Delete(t.Held); }, false},
      {"replaced in the store", [](TLoaned& t) { t.Store->CopyFromIEBitmap(t.Held, Thumbnail(3, false).get()); },
       false},
      {"replaced by a larger picture",
       [](TLoaned& t) { t.Store->CopyFromIEBitmap(t.Held, Thumbnail(3, true, 40).get()); }, false},
      {"checked out, changed and given back",
       [](TLoaned& t) {
         TIEBitmap* b = t.Store->GetBitmap(t.Held);
         FillPixelBytes(*b, [] { return uint8_t(0); });
         t.Store->ReleaseBitmap(b, true);
       },
       false},
      {"written through the store's pointer",
       [](TLoaned& t) {
         TIEBitmapOrigin origin{};
         auto* bits = static_cast<uint8_t*>(t.Store->GetImageBits(t.Held, origin));
         ASSERT_NE(bits, nullptr);
         std::memset(bits, 0, 13 * 3);
       },
       false},
      {"loaded over",
       [](TLoaned& t) {
         TIEVirtualImageList other("OTHER", false);
         other.AddIEBitmap(Thumbnail(4, false).get());
         TMemoryStream s;
         other.SaveToStream(&s, {}, nullptr);
         s.SetPosition(0);
         ASSERT_TRUE(t.Store->LoadFromStream(&s, {}, nullptr));
       },
       false},
      {"the store destroyed", [](TLoaned& t) { t.Store.reset(); }, false},
      {"checked out of the cache",
       [](TLoaned& t) {
         TIEBitmap* b = t.Cache->GetBitmap(t.Loan);
         ASSERT_NE(b, nullptr);
         t.Cache->ReleaseBitmap(b, false);
       },
       false},
      {"the cache saved",
       [](TLoaned& t) {
         TMemoryStream s;
         t.Cache->SaveToStream(&s, {}, nullptr);
         s.SetPosition(0);
         TIEVirtualImageList loaded("LOADED", false);
         ASSERT_TRUE(loaded.LoadFromStream(&s, {}, nullptr));
         EXPECT_EQ(Read(loaded, loaded.GetImageFromIndex(0)), Bytes(*t.Picture));
       },
       false},
  };
  for (bool alpha : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (alpha ? ", with alpha" : ""));
      TLoaned t(alpha);
      ASSERT_NE(t.Loan, nullptr);
      ASSERT_TRUE(t.Cache->IsLoan(t.Loan));
      const std::vector<uint8_t> expected = Bytes(*t.Picture);
      ASSERT_EQ(Read(*t.Cache, t.Loan), expected);
      c.Change(t);
      EXPECT_EQ(t.Cache->IsLoan(t.Loan), c.StillLent);
      EXPECT_EQ(Read(*t.Cache, t.Loan), expected);
      EXPECT_EQ(t.Cache->GetImageWidth(t.Loan), 13);
      // The cache's own copy outlives what the store does next; and a loan still running ends
      // with the cache image.
      if (t.Store) t.Store->Delete(t.Held);
      EXPECT_EQ(Read(*t.Cache, t.Loan), expected);
      t.Cache->Delete(t.Loan);
      EXPECT_EQ(t.Cache->ImageCount(), 0);
    }
}

TEST(MViewDisplayCache, LoansEndWithTheCacheAndAreRefusedWhereTheyCannotHold) {
  {
    // The cache goes first: the store's later changes reach no one.
    TLoaned t(false);
    ASSERT_NE(t.Loan, nullptr);
    t.Cache->Delete(t.Loan);
    void* again = t.Cache->AddLoan(t.Store.get(), t.Held);
    ASSERT_NE(again, nullptr);
    t.Cache.reset();
    t.Store->CopyFromIEBitmap(t.Held, Thumbnail(5, false).get());
    t.Store->Delete(t.Held);
    EXPECT_EQ(t.Store->ImageCount(), 1);
  }
  TLoaned t(false);
  TIEVirtualImageList apart("APART", false); // a lock of its own
  auto palette = std::make_unique<TIEBitmap>(4, 4, ie8p);
  void* paletted = t.Store->AddIEBitmap(palette.get());
  void* checkedOut = t.Store->AddIEBitmap(Thumbnail(6, false).get());
  TIEBitmap* out = t.Store->GetBitmap(checkedOut);
  EXPECT_EQ(apart.AddLoan(t.Store.get(), t.Held), nullptr);
  EXPECT_EQ(t.Cache->AddLoan(t.Cache.get(), t.Loan), nullptr);
  EXPECT_EQ(t.Cache->AddLoan(t.Store.get(), paletted), nullptr);
  EXPECT_EQ(t.Cache->AddLoan(t.Store.get(), checkedOut), nullptr);
  EXPECT_EQ(t.Cache->AddLoan(t.Store.get(), &apart), nullptr);
  EXPECT_EQ(t.Cache->AddLoan(nullptr, t.Held), nullptr);
  t.Store->ReleaseBitmap(out, false);
  // A loan of a loan is one of the store's image: it outlives the first loan.
  TIEVirtualImageList second("SECOND", false, t.Store.get());
  void* chained = second.AddLoan(t.Cache.get(), t.Loan);
  ASSERT_NE(chained, nullptr);
  t.Cache->Delete(t.Loan);
  t.Store->Delete(t.Held);
  EXPECT_FALSE(second.IsLoan(chained));
  EXPECT_EQ(Read(second, chained), Bytes(*t.Picture));
}
