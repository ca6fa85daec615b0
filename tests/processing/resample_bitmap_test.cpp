// Size completion and whole-bitmap resampling (alpha channel included).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_bitmap.h"
#include "processing/resample_fast.h"
#include "support/image_samples.h"
#include "noise_test_support.h"

namespace {

using namespace pixtest;

// A fixed seed gives the same bytes on every run, which lets a test build its expected image from
// the same source.
std::unique_ptr<TIEBitmap> LcgNoise(int32_t w, int32_t h, TIEPixelFormat pf, uint32_t seed = 5) {
  return noisetest::NoiseBitmap(w, h, pf, noisetest::TLcgBytes{seed, 22695477u, 1u, 23});
}

} // namespace

TEST(ResampleSize, CompletesRequests) {
  // Serves as the cap in two cases. For the 2000000000 sides the product is 4 x 10^18, which fits
  // in 64 bits while the resulting width does not fit in 32. The magnitude of the smallest int32_t
  // is 2147483648, one more than the type can hold.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t w, h, origW, origH;
    bool fit;
    int32_t wantW, wantH;
  } cases[] = {
      {-1, 300, 400, 200, false, 600, 300},  // width from the height
      {0, 300, 400, 200, false, 400, 300},   // 0 keeps the original
      {-300, 100, 400, 200, false, 300, 100}, // other negatives are magnitudes
      {400, -1, 400, 200, false, 400, 200},  // height from the completed width
      {-1, 0, 400, 200, false, 1, 200},      // width from a height of 0: at least 1
      {800, 800, 400, 200, true, 800, 400},  // fit, enlarging
      {800, 800, 1000, 200, true, 800, 160}, // fit, shrinking
      {-1, -1, 400, 200, false, -1, -1},     // both negative: unchanged
      {-1, -1, 400, 200, true, -1, -1},      // fit needs both at least 1
      {-1, 2000000000, 2000000000, 1, false, kMax, 2000000000}, // 64-bit product, capped
      {-1, 50, 400, 0, false, 1, 50},        // no division by a zero side
      {std::numeric_limits<int32_t>::min(), 5, 10, 10, false, kMax, 5},
  };
  for (const Case& c : cases) {
    // The sizes are changed in place, so the call works on copies and the failure message can
    // still show the request.
    int32_t w = c.w, h = c.h;
    _IEGetResampleSize(w, h, c.origW, c.origH, c.fit);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

TEST(ResampleBitmapTo, SameSizeCopiesAndNoneIsNearest) {
  auto src = LcgNoise(20, 10, ie24RGB);
  auto same = std::make_unique<TIEBitmap>(20, 10, ie24RGB);
  // Equal sizes bypass the filter: a real Lanczos pass is not needed, and the bytes must match
  // exactly.
  _IEResampleBitmapTo(src.get(), same.get(), rfLanczos3, {});
  EXPECT_TRUE(PixelBytes(*same) == PixelBytes(*src));

  // This size shrinks the width and enlarges the height, so nearest-neighbour sampling is compared
  // in both directions at once.
  auto none = std::make_unique<TIEBitmap>(7, 13, ie24RGB);
  _IEResampleBitmapTo(src.get(), none.get(), rfNone, {});
  auto want = std::make_unique<TIEBitmap>(7, 13, ie24RGB);
  _IENearestStretch(src.get(), want.get(), nullptr, {});
  EXPECT_TRUE(PixelBytes(*none) == PixelBytes(*want));
}

TEST(ResampleBitmapTo, OneBitImages) {
  auto bits = LcgNoise(40, 40, ie1g);
  auto bw = std::make_unique<TIEBitmap>(10, 10, ie1g);
  // rfProjectBW is the filter that keeps a 1-bit destination at 1 bit.
  _IEResampleBitmapTo(bits.get(), bw.get(), rfProjectBW, {});
  EXPECT_EQ(bw->PixelFormat(), ie1g);
  auto tri = std::make_unique<TIEBitmap>(10, 10, ie1g);
  // With another filter the destination itself turns from ie1g into ie24RGB, as averaging bits
  // gives levels in between. Callers must read the format again after the call instead of relying
  // on the one they allocated.
  _IEResampleBitmapTo(bits.get(), tri.get(), rfTriangle, {});
  EXPECT_EQ(tri->PixelFormat(), ie24RGB);
  auto want = std::make_unique<TIEBitmap>(10, 10, ie24RGB);
  _IEResample1bit(bits.get(), want.get(), rfTriangle);
  EXPECT_TRUE(PixelBytes(*tri) == PixelBytes(*want));
}

TEST(ResampleBitmapTo, AlphaFollowsWithTheSameFilter) {
  for (TResampleFilter f : {rfNone, rfLanczos3, rfBilinear, rfFastLinear}) {
    auto src = LcgNoise(30, 20, ie24RGB);
    TIEBitmap* a = src->AlphaChannel();
    // A horizontal ramp from 0 to 29 x 8 = 232, so nothing wraps and no source pixel reaches 255.
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) a->SetPixels_ie8(x, y, uint8_t(x * 8));
    // The pixels were written directly, so the channel's Full flag has to be brought up to date
    // before resampling.
    a->SyncFull();
    auto dst = std::make_unique<TIEBitmap>(12, 33, ie24RGB);
    _IEResampleBitmapTo(src.get(), dst.get(), f, {});
    // The destination was created without touching its alpha channel; the call has to add one
    // because the source has it. The check is fatal since the next lines read that channel.
    ASSERT_TRUE(dst->HasAlphaChannel()) << f;
    auto want = std::make_unique<TIEBitmap>(12, 33, ie8g);
    // The expected channel is built by calling the matching gray resampler directly, so alpha
    // treated with a different filter than the colours would show up here.
    if (f == rfNone)
      _IENearestStretch(a, want.get(), nullptr, {});
    else
      _IEResampleGray8(a, want.get(), f, nullptr);
    EXPECT_TRUE(PixelBytes(*dst->AlphaChannel()) == PixelBytes(*want)) << f;
    EXPECT_FALSE(dst->AlphaChannel()->Full());
  }
}

TEST(ResampleBitmap, InPlaceWithAlpha) {
  auto b = LcgNoise(50, 40, ie24RGB);
  b->AlphaChannel()->Fill(128);
  auto want = std::make_unique<TIEBitmap>(25, 80, ie24RGB);
  // The expected image must be made first, because the in-place call below replaces the pixels of
  // b.
  _IEResampleBitmapTo(b.get(), want.get(), rfMitchell, {});
  _IEResampleBitmap(b.get(), rfMitchell, 25, 80, {});
  EXPECT_EQ(b->Width(), 25);
  EXPECT_EQ(b->Height(), 80);
  EXPECT_TRUE(PixelBytes(*b) == PixelBytes(*want));
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->AlphaChannel()->Width(), 25);
  // A constant channel stays at 128 under a filter whose weights add up to 1. Row 70 exists only
  // in the new height of 80, so reading it also shows that the channel really grew.
  EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(3, 70), 128);
}

TEST(ResampleBitmap, BadSizesLoseNothing) {
  auto b = LcgNoise(10, 10, ie24RGB);
  const std::vector<uint8_t> before = PixelBytes(*b);
  EXPECT_THROW(_IEResampleBitmap(b.get(), rfTriangle, -1, 5, {}), EIEException);
  // Negative sizes are errors here, whereas _IEGetResampleSize reads -300 as 300. Requests have to
  // be completed before they reach this function.
  EXPECT_THROW(_IEResampleBitmap(b.get(), rfTriangle, 5, -300, {}), EIEException);
  EXPECT_EQ(b->Width(), 10);
  EXPECT_TRUE(PixelBytes(*b) == before);
  _IEResampleBitmap(b.get(), rfTriangle, 10, 10, {}); // same size: nothing
  EXPECT_TRUE(PixelBytes(*b) == before);
  // A zero side is no error: it empties the bitmap but keeps its pixel format.
  _IEResampleBitmap(b.get(), rfTriangle, 0, 7, {});
  EXPECT_TRUE(b->IsEmpty());
  EXPECT_EQ(b->PixelFormat(), ie24RGB);
  // A null bitmap is accepted and nothing happens.
  _IEResampleBitmap(nullptr, rfTriangle, 3, 3, {});
}

TEST(ResampleBitmap, AnAlphaChannelStaysAnAlphaChannel) {
  // The bitmap resizes its alpha channel through _IEResampleBitmap when the sizes disagree.
  auto b = LcgNoise(8, 8, ie24RGB);
  auto a = std::make_unique<TIEBitmap>(4, 4, ie8g);
  a->Fill(200);
  a->SetIsAlpha(true);
  // The bitmap takes ownership, and a is null from here on. The channel is deliberately 4 x 4 on
  // an 8 x 8 image.
  b->ReplaceAlphaChannel(std::move(a));
  // Notices the mismatch and resizes the channel to the image's size.
  b->SyncAlphaChannel(false);
  TIEBitmap* ch = b->AlphaChannel();
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->Width(), 8);
  EXPECT_EQ(ch->Height(), 8);
  // The resize must carry over the alpha mark set above; without it the channel would come back as
  // an ordinary gray image.
  EXPECT_TRUE(ch->IsAlpha());
  EXPECT_EQ(ch->GetPixels_ie8(7, 7), 200);
}

// The resized image stays the same object for its users: its handlers and settings survive.
TEST(ResampleBitmap, HandlersAndSettingsSurvive) {
  auto b = LcgNoise(40, 30, ie24RGB);
  int changes = 0;
  b->OnChanged = [&](TObject*) { ++changes; };
  b->OnProgress = [](TObject*, int32_t) {};
  // The settings are given values of their own before the resize, so that a bitmap rebuilt with
  // defaults could be told apart.
  b->SetDefaultDitherMethod(ieThreshold);
  b->SetBitAlignment(64);
  _IEResampleBitmap(b.get(), rfTriangle, 20, 15, {});
  ASSERT_EQ(b->Width(), 20);
  EXPECT_TRUE(bool(b->OnChanged));
  EXPECT_TRUE(bool(b->OnProgress));
  EXPECT_EQ(b->DefaultDitherMethod(), ieThreshold);
  EXPECT_EQ(b->BitAlignment(), 64);
  // The resize may have raised OnChanged itself, so counting starts again here. One call to
  // Changed must then reach the handler exactly once, which shows that it still works and was not
  // attached twice.
  changes = 0;
  b->Changed();
  EXPECT_EQ(changes, 1);
}
