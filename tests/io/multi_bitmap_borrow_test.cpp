// Borrowing an image of a collection: the same pixels as a check-out, the parameters left unfilled,
// and a later check-out still fills them. Reading one lends the current pixels for one call.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "support/image_samples.h"

namespace {

using namespace pixtest;

// The standard fixes the output of mt19937 for a given seed, so the noise is the same on each run.
// Only the low eight bits of each number are used.
std::unique_ptr<TIEBitmap> Sample(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 rng(seed);
  FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  return b;
}

TEST(MultiBitmapBorrow, GivesThePixelsWithoutFillingTheParameters) {
  for (bool isVirtual : {false, true}) {
    SCOPED_TRACE(testing::Message() << "virtual " << isVirtual);
    TIECustomMultiBitmap mb(false);
    // The two pictures differ in size as well as in content, so mixing up the indexes cannot go
    // unnoticed.
    const std::unique_ptr<TIEBitmap> pics[] = {Sample(13, 7, 1), Sample(40, 30, 2)};
    const std::vector<TIEBitmap*> src = {pics[0].get(), pics[1].get()};
    if (isVirtual) {
      // The size is set on each call, but the image and the parameters may be null when the caller
      // does not want them, hence the two checks.
      mb.OnGetVirtual = [&](TObject*, int32_t idx, int32_t& w, int32_t& h, TIEBitmap* img, TIOParams* p) {
        w = src[size_t(idx)]->Width();
        h = src[size_t(idx)]->Height();
        if (img) img->Assign(src[size_t(idx)]);
        if (p) p->SetJPEG_Quality(40 + idx);
      };
      mb.SetIsVirtual(true);
      // Nothing is appended in this mode; the count alone makes indexes 0 and 1 valid, and the
      // callback delivers their pixels.
      mb.SetVirtualCount(2);
    } else {
      for (int32_t i = 0; i < 2; ++i) {
        mb.AppendImage(src[size_t(i)]);
        // Qualities 40 and 41 tell the two parameter sets apart when they are read back below.
        mb.GetParams(i)->SetJPEG_Quality(40 + i);
      }
    }
    EXPECT_EQ(mb.BorrowTIEBitmap(-1), nullptr);
    EXPECT_EQ(mb.BorrowTIEBitmap(2), nullptr);
    for (int32_t i : {1, 0}) {
      TIEBitmap* b = mb.BorrowTIEBitmap(i);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(PixelBytes(*b), PixelBytes(*src[size_t(i)]));
      EXPECT_FALSE(b->ParamsEnabled());
      // The borrowed bitmap is given back before the same image is checked out, so the check-out
      // cannot simply return the borrowed one in use.
      mb.ReleaseBitmap(i, false);
      if (isVirtual) continue; // a virtual image carries no parameters either way
      // A bitmap left over from borrowing must not be handed out as it is: a check-out promises
      // filled parameters.
      TIEBitmap* full = mb.GetTIEBitmap(i);
      ASSERT_NE(full, nullptr);
      ASSERT_TRUE(full->ParamsEnabled());
      EXPECT_EQ(full->Params()->JPEG_Quality(), 40 + i);
      EXPECT_EQ(PixelBytes(*full), PixelBytes(*src[size_t(i)]));
      mb.ReleaseBitmap(i, false);
    }
  }
}

TEST(MultiBitmapBorrow, ReadLendsTheCurrentPixelsForOneCall) {
  for (bool isVirtual : {false, true}) {
    SCOPED_TRACE(testing::Message() << "virtual " << isVirtual);
    TIECustomMultiBitmap mb(false);
    const std::unique_ptr<TIEBitmap> pics[] = {Sample(13, 7, 3), Sample(40, 30, 4)};
    if (isVirtual) {
      mb.OnGetVirtual = [&](TObject*, int32_t idx, int32_t& w, int32_t& h, TIEBitmap* img, TIOParams*) {
        w = pics[idx]->Width();
        h = pics[idx]->Height();
        if (img) img->Assign(pics[idx].get());
      };
      mb.SetIsVirtual(true);
      mb.SetVirtualCount(2);
    } else {
      for (const auto& p : pics) mb.AppendImage(p.get());
      // This makes index 2 valid but without pixels, and 3 the first index out of range.
      mb.AppendImage(); // an entry without image
    }
    for (int32_t i : {1, 0}) {
      int calls = 0;
      EXPECT_TRUE(mb.ReadTIEBitmap(i, [&](TIEBitmap* b) {
        ++calls;
        EXPECT_EQ(PixelBytes(*b), PixelBytes(*pics[i]));
      }));
      // The callback has to run exactly once; its own comparison would prove nothing if it were
      // never called.
      EXPECT_EQ(calls, 1);
    }
    int calls = 0;
    for (int32_t i : {-1, 3}) {
      // A bad index is answered with false, and the callback is not called with a null bitmap.
      EXPECT_FALSE(mb.ReadTIEBitmap(i, [&](TIEBitmap*) { ++calls; }));
    }
    if (!isVirtual) {
      EXPECT_FALSE(mb.ReadTIEBitmap(2, [&](TIEBitmap*) { ++calls; }));
    }
    EXPECT_EQ(calls, 0);
    if (isVirtual) continue;
    // Changes of a checked-out bitmap not given back yet are what a read sees.
    TIEBitmap* out = mb.GetTIEBitmap(0);
    ASSERT_NE(out, nullptr);
    out->SetPixels_ie24RGB(2, 3, TRGB{9, 8, 7});
    // The read happens while the bitmap is still checked out; releasing it first would miss the
    // case.
    mb.ReadTIEBitmap(0, [&](TIEBitmap* b) { EXPECT_EQ(b->GetPixels_ie24RGB(2, 3), (TRGB{9, 8, 7})); });
    mb.ReleaseBitmap(0, false);
  }
}

} // namespace
