// TIEBitmap re-layout and state: size, alignment and format setters, CheckFormat, SwitchTo,
// Swap, saved states and region-of-interest bitmaps.
#include "bitmap_test_support.h"

#include <cstring>
#include <functional>

#include "bitmap/icc.h"
#include "core/file_buffer.h"
#include "library/services_testing.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/missing_service.h"

namespace {

using Layout = BitmapTest;

// Checks that changing a TIEBitmap's geometry, format, storage or identity keeps what the image
// means: pixels, alpha, palette, colour profile and display settings. The tests mostly share one
// shape: fill a bitmap with a pattern, take a copy or a byte snapshot, run one setter, then
// compare against the snapshot. The minimum file size set before Allocate steers an image into
// memory or a temporary file, so the same operation can be tried on both. Later tests cover saved
// states, region bitmaps that write back when destroyed, TBitmap storage that can be changed from
// either side, and the owner-update service.
TEST_F(Layout, GrowingKeepsEveryPixelAndClearsTheNewArea) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie24RGB, ie48RGB}) {
    TIEBitmap b(13, 6, pf);
    // garbage in the row padding must not leak into the new columns
    for (int y = 0; y < 6; ++y)
      std::memset(RowOf(b, y), 0xFF, size_t(b.RowLen()));
    FillPattern(b);
    // The reference copy has to be taken before the resize, since old supplies the expected pixels
    // for columns 0 to 12.
    TIEBitmap old(&b);
    b.SetAlpha(12, 5, 17);
    // 13 + 10 gives 23 columns. In ie1g the old row ends inside its second byte, so columns 13 to
    // 15 share that byte with real pixels and must be cleared bit by bit.
    b.SetWidth(b.Width() + 10);
    ASSERT_EQ(b.Width(), 23) << pf;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 23; ++x) {
        const TRGB expect = x < 13 ? old.GetPixels(x, y) : TRGB{0, 0, 0};
        ASSERT_EQ(b.GetPixels(x, y), expect) << pf << " at " << x << "," << y;
      }
    EXPECT_EQ(b.AlphaChannelOpt()->Width(), 23);
    EXPECT_EQ(b.GetAlpha(12, 5), 17);
    EXPECT_EQ(b.GetAlpha(20, 5), 0); // the alpha grows the same way
    // Rows 6 to 8 are new, so row 8 must read black while row 5, the last old one, keeps its
    // pixels.
    b.SetHeight(9);
    EXPECT_EQ(b.GetPixels(3, 8), (TRGB{0, 0, 0}));
    EXPECT_EQ(b.GetPixels(3, 5), old.GetPixels(3, 5));
    EXPECT_EQ(b.AlphaChannelOpt()->Height(), 9);
  }
}

TEST_F(Layout, ShrinkingKeepsTheTopLeft) {
  TIEBitmap b(8, 8, ie8p);
  FillPattern(b);
  // The pixels hold palette indexes, so a lost entry would change the colours even with equal
  // indexes; entry 5 gets a recognisable value.
  b.SetPalette(5, TRGB{1, 2, 3});
  TIEBitmap old(&b);
  b.SetWidth(3);
  b.SetHeight(2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(b.GetPixels_ie8(x, y), old.GetPixels_ie8(x, y));
  EXPECT_EQ(b.GetPalette(5), (TRGB{1, 2, 3})); // the palette survives
}

TEST_F(Layout, FileStoredImagesResizeToo) {
  TIEBitmap b;
  // The threshold must be set before Allocate, which picks the storage: 40 x 3 = 120 bytes a row,
  // times 10 rows, is 1200 and well above 100.
  b.SetMinFileSize(100);
  ASSERT_TRUE(b.Allocate(40, 10, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  FillPattern(b);
  TIEBitmap old(&b);
  // Column 39 was the last one before and must keep its pixel; column 45 lies in the added area
  // and must be black.
  b.SetWidth(50);
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.GetPixels(39, 9), old.GetPixels(39, 9));
  EXPECT_EQ(b.GetPixels(45, 9), (TRGB{0, 0, 0}));
}

TEST_F(Layout, BitAlignmentRelaysMemoryRows) {
  TIEBitmap b(3, 2, ie24RGB);
  FillPattern(b);
  const auto pixels = PixelBytes(b);
  // A row holds 3 x 24 = 72 bits, or 9 bytes. Alignment 8 leaves it at 9, 16 rounds it up to 10,
  // and the default of 32 had made it 12.
  b.SetBitAlignment(8);
  EXPECT_EQ(b.RowLen(), 9);
  EXPECT_EQ(PixelBytes(b), pixels);
  b.SetBitAlignment(16);
  EXPECT_EQ(b.RowLen(), 10);
  EXPECT_EQ(PixelBytes(b), pixels);
  EXPECT_THROW(b.SetBitAlignment(12), EIEException); // rows would be too short
  EXPECT_THROW(b.SetBitAlignment(0), EIEException);
  // A refused value must leave the last accepted alignment in force.
  EXPECT_EQ(b.BitAlignment(), 16);

  TIEBitmap f;
  f.SetMinFileSize(10);
  ASSERT_TRUE(f.Allocate(3, 20, ie24RGB));
  ASSERT_EQ(f.Location(), ieFile);
  f.SetBitAlignment(8);
  EXPECT_EQ(f.RowLen(), 12); // file rows keep their layout

  TIEBitmap fresh; // without storage the value waits for the allocation
  fresh.SetBitAlignment(8);
  ASSERT_TRUE(fresh.Allocate(3, 2, ie24RGB));
  EXPECT_EQ(fresh.RowLen(), 9);
}

TEST_F(Layout, CheckFormatPicksFromThePreferenceList) {
  // Bitmaps without storage are enough here, because only the choice of format is tested and no
  // pixels need converting.
  auto emptyIn = [](TIEPixelFormat pf) {
    auto b = std::make_unique<TIEBitmap>();
    b->SetPixelFormat(pf);
    return b;
  };
  // An empty set allows any format. With false as the second argument, a format outside the set is
  // only reported, as the next line shows.
  EXPECT_TRUE(emptyIn(ie24RGB)->CheckFormat({}, false));
  EXPECT_FALSE(emptyIn(ie24RGB)->CheckFormat({ie8g}, false));
  struct Case {
    TIEPixelFormat from;
    TIEPixelFormatSet allowed;
    TIEPixelFormat to;
  };
  // Each source format has its own order of preference, and the order in which the set is written
  // does not matter: ie1g takes ie8g although ie24RGB is written first.
  const Case cases[] = {
      {ie1g, {ie24RGB, ie8g}, ie8g}, // first of its list
      {ie32RGB, {ie16g}, ie16g},     // by the fallback scan
      {ie24RGB, {ie8g, ieCMYK}, ieCMYK},  {ie8p, {ie1g}, ie1g},
      {ieNull, {ie8g, ie24RGB}, ie24RGB}, // the scan goes from ie32RGB down
  };
  for (const Case& c : cases) {
    auto b = emptyIn(c.from);
    EXPECT_TRUE(b->CheckFormat(c.allowed, true)) << c.from;
    EXPECT_EQ(b->PixelFormat(), c.to) << c.from;
  }
}

TEST_F(Layout, CheckFormatConvertsThroughTheMatrixKeepingTheAlpha) {
  TIEBitmap b(4, 4, ie24RGB);
  FillPattern(b);
  b.SetAlpha(1, 1, 5);
  TIEBitmap reference;
  // The copy is made before CheckFormat converts b in place, so the conversion by hand starts from
  // the same pixels.
  reference.Assign(&b);
  b.CheckFormat({ie8g}, true);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetAlpha(1, 1), 5);
  TIEBitmap gray(4, 4, ie8g);
  gray.CopyAndConvertFormat(&reference);  // the same route by hand
  EXPECT_EQ(PixelBytes(b), PixelBytes(gray));
  b.SetPixelFormat(ieNull); // no storage, size kept
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 4);
}

TEST_F(Layout, SwitchToMovesTheImageAndSwapExchangesIt) {
  TIEBitmap a(5, 4, ie8g), b(2, 2, ie24RGB);
  FillPattern(a);
  a.SetAlpha(0, 0, 1);
  const auto pixels = PixelBytes(a);
  // The target's own 2 x 2 image is replaced, and the source is left without format, pixels or
  // alpha.
  a.SwitchTo(&b);
  EXPECT_EQ(a.PixelFormat(), ieNull);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Location(), ieMemory); // its old location stays
  EXPECT_EQ(a.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(PixelBytes(b), pixels);
  EXPECT_EQ(b.GetAlpha(0, 0), 1);
  TIEBitmap c(3, 3, ie24RGB);
  // Unlike SwitchTo, both sides keep an image: b ends up with the 3 x 3 one that c had.
  c.Swap(&b);
  EXPECT_EQ(c.PixelFormat(), ie8g);
  EXPECT_EQ(PixelBytes(c), pixels);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.Width(), 3);
}

// The bytes of the bitmap's colour profile (empty without one).
std::vector<uint8_t> ProfileBytes(const TIEBitmap& b) {
  const TIEICC* p = b.ColorProfileOpt();
  if (!p || !p->Raw()) return {};
  return std::vector<uint8_t>(p->Raw(), p->Raw() + p->RawLength());
}

// The profile says what the pixel values mean: every way of re-laying the pixels keeps it.
TEST_F(Layout, EveryRelayoutKeepsTheColourProfile) {
  struct Case {
    const char* Name;
    // The TBitmap case needs ie24RGB, because TBitmap storage refuses ieCMYK.
    TIEPixelFormat Format;
    bool InFile; // stored in a temporary file from the start
    std::function<void(TIEBitmap&)> Relayout;
  };
  const Case cases[] = {
      {"width", ieCMYK, false, [](TIEBitmap& b) { b.SetWidth(9); }},
      {"height", ieCMYK, false, [](TIEBitmap& b) { b.SetHeight(2); }},
      {"width of a file image", ieCMYK, true, [](TIEBitmap& b) { b.SetWidth(9); }},
      {"bit alignment", ieCMYK, false, [](TIEBitmap& b) { b.SetBitAlignment(64); }},
      {"pixel format", ieCMYK, false, [](TIEBitmap& b) { b.SetPixelFormat(ie48RGB); }},
      {"pixel format of a file image", ieCMYK, true, [](TIEBitmap& b) { b.SetPixelFormat(ie24RGB); }},
      {"to a file", ieCMYK, false,
       [](TIEBitmap& b) {
         // The image takes 6 x 4 x 5 = 120 bytes, so the huge threshold set by the loop would keep
         // it in memory; the next case relies on exactly that.
         b.SetMinFileSize(1);
         b.SetLocation(ieFile);
         // A failed ASSERT returns from this lambda only, so the profile checks in the loop still
         // run.
         ASSERT_EQ(b.Location(), ieFile);
       }},
      {"to a file, kept in memory by its size", ieCMYK, false,
       [](TIEBitmap& b) {
         b.SetLocation(ieFile);
         ASSERT_EQ(b.Location(), ieMemory);
       }},
      {"to a TBitmap", ie24RGB, false,
       [](TIEBitmap& b) {
         b.SetLocation(ieTBitmap);
         ASSERT_EQ(b.Location(), ieTBitmap);
       }},
      {"save state", ieCMYK, false, [](TIEBitmap& b) { b.SaveState(); }},
      {"restore state", ieCMYK, false,
       [](TIEBitmap& b) {
         b.SaveState();
         // Profile, size and format are all destroyed after saving, so what the loop finds can
         // only come from the saved state.
         b.ColorProfile()->Clear();
         ASSERT_TRUE(b.Allocate(2, 2, ie8g));
         b.RestoreState();
         ASSERT_EQ(b.PixelFormat(), ieCMYK);
       }},
      {"resample", ieCMYK, false, [](TIEBitmap& b) { b.Resample(12, 3, rfTriangle); }},
      {"canvas resize", ieCMYK, false, [](TIEBitmap& b) { b.Resize(8, 8, 0.0, 255, iehCenter, ievCenter); }},
      {"crop", ieCMYK, false, [](TIEBitmap& b) { b.Crop(1, 1, 3, 3, clBlack); }},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    // 1 puts the image in a file from the start, while 2^40 bytes is far above its size and keeps
    // it in memory.
    b.SetMinFileSize(c.InFile ? 1 : int64_t(1) << 40);
    ASSERT_TRUE(b.Allocate(6, 5, c.Format)) << c.Name;
    FillPattern(b);
    // The CMYK profile is attached to the ie24RGB case too; only its bytes are compared, so it
    // need not suit the format.
    b.ColorProfile()->Assign_CMYKProfile();
    const std::vector<uint8_t> profile = ProfileBytes(b);
    ASSERT_FALSE(profile.empty());
    c.Relayout(b);
    EXPECT_TRUE(ProfileBytes(b) == profile) << c.Name;
    EXPECT_TRUE(b.ColorProfileOpt() && b.ColorProfileOpt()->IsValid()) << c.Name;
  }
}

// What the lost profile looked like: a profiled CMYK image shown in other colours after growing.
TEST_F(Layout, AResizedCMYKImageShowsTheSameColours) {
  TIEBitmap b(4, 2, ieCMYK);
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 2; ++y)
      b.SetPixels_ieCMYK(x, y, TCMYK{uint8_t(60 * x), 180, uint8_t(90 + y), 230});
  b.ColorProfile()->Assign_CMYKProfile();
  // Captures b by reference, so the second call renders the grown bitmap. Both calls draw only the
  // original 4 x 2 area, which leaves the new column out of the comparison.
  auto shown = [&b] {
    TIEBitmap dst(4, 2, ie24RGB);
    b.RenderToTIEBitmapEx(&dst, 0, 0, 4, 2, 0, 0, 4, 2);
    return PixelBytes(dst);
  };
  const auto before = shown();
  b.SetWidth(5);
  EXPECT_EQ(shown(), before);
}

TEST_F(Layout, SwapExchangesTheProfilesWithTheImages) {
  TIEBitmap a(3, 3, ieCMYK), b(2, 2, ie24RGB);
  a.ColorProfile()->Assign_CMYKProfile();
  b.ColorProfile()->Assign_sRGBProfile();
  // Both snapshots must precede the swap, after which each profile is expected on the other
  // bitmap.
  const auto cmyk = ProfileBytes(a), srgb = ProfileBytes(b);
  a.Swap(&b);
  EXPECT_EQ(a.PixelFormat(), ie24RGB);
  EXPECT_TRUE(ProfileBytes(a) == srgb);
  EXPECT_TRUE(ProfileBytes(b) == cmyk);
}

TEST_F(Layout, SaveAndRestoreStateGiveTheImageBackExactly) {
  // The image needs 5 rows of 20 bytes, 100 in all: below the first limit, so in memory, and above
  // the second, so in a file.
  for (int64_t minFile : {int64_t(1) << 40, int64_t(10)}) { // memory and file storage
    TIEBitmap b;
    b.SetMinFileSize(minFile);
    ASSERT_TRUE(b.Allocate(6, 5, ie24RGB));
    FillPattern(b);
    b.SetAlpha(2, 2, 99);
    b.SetContrast(12);
    b.SetChannelOffset(2, -5);
    const auto pixels = PixelBytes(b);
    b.SaveState();
    EXPECT_EQ(b.SavedStateCount(), 1);
    EXPECT_EQ(PixelBytes(b), pixels); // still the same image while saved
    EXPECT_EQ(b.Contrast(), 12);      // and shown the same way
    EXPECT_EQ(b.ChannelOffset(2), -5);
    // Pixels, alpha, contrast, size and format are each spoiled, so a restore that forgot one of
    // those checked below would show.
    b.Fill(0.0);
    b.RemoveAlphaChannel();
    b.SetContrast(0);
    ASSERT_TRUE(b.Allocate(2, 2, ie8g));
    b.RestoreState();
    EXPECT_EQ(b.SavedStateCount(), 0);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(PixelBytes(b), pixels);
    EXPECT_EQ(b.GetAlpha(2, 2), 99);
    EXPECT_EQ(b.Contrast(), 12);
    b.RestoreState(); // nothing saved: nothing happens
    EXPECT_EQ(b.Width(), 6);
  }
}

TEST_F(Layout, RegionBitmapsWriteBackWhenFreed) {
  TIEBitmap b(10, 10, ie8g);
  b.Fill(1);
  {
    // The rectangle includes both corners: 6 - 3 + 1 = 4 columns and 7 - 2 + 1 = 6 rows, with
    // region pixel (0, 0) at (3, 2) of b.
    std::unique_ptr<TIEBitmap> roi = b.CreateROIBitmap(TRect{6, 7, 3, 2}); // corners in any order
    ASSERT_EQ(roi->Width(), 4);
    ASSERT_EQ(roi->Height(), 6);
    EXPECT_EQ(roi->ROIOriginalBitmap(), &b);
    roi->Fill(50);
    roi->SetAlpha(0, 0, 7);
    EXPECT_EQ(b.GetPixels_ie8(3, 2), 1); // nothing written yet
  }
  // Leaving the block destroyed the region, which wrote it back. (3, 2) and (6, 7) are its
  // opposite corners, and (7, 7) is the first column outside.
  EXPECT_EQ(b.GetPixels_ie8(3, 2), 50);
  EXPECT_EQ(b.GetPixels_ie8(6, 7), 50);
  EXPECT_EQ(b.GetPixels_ie8(7, 7), 1);
  EXPECT_EQ(b.GetAlpha(3, 2), 7);
}

TEST_F(Layout, CompositingRegionsMergeOnlyWhatWasDrawn) {
  TIEBitmap b(10, 10, ie24RGB);
  b.Fill(TColor(0x010101));
  {
    // With the last argument true and no format given, the region is ie32RGB and is merged by its
    // transparency instead of being copied over.
    std::unique_ptr<TIEBitmap> roi = b.CreateROIBitmap(TRect{2, 3, 5, 6}, ieNull, true);
    ASSERT_EQ(roi->Width(), 4);
    ASSERT_EQ(roi->PixelFormat(), ie32RGB);
    // Region pixel (1, 1) lands on (2 + 1, 3 + 1) = (3, 4) of b.
    roi->SetPixels_ie32RGB(1, 1, TRGBA{0, 0, 255, 255}); // opaque red (B, G, R, A)
    roi->SetAlpha(1, 1, 255);
  }
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 4), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 3), (TRGB{1, 1, 1})); // transparent: untouched
  EXPECT_EQ(b.GetPixels_ie24RGB(5, 6), (TRGB{1, 1, 1}));
  // The region's alpha only steers the merge; b must not gain a channel from it.
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST_F(Layout, TBitmapStorageResizesItsTBitmap) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(4, 3, ie24RGB));
  b.SetPixels_ie24RGB(3, 2, TRGB{1, 2, 3});
  b.SetWidth(6);
  EXPECT_EQ(b.Width(), 6);
  // 6 x 3 = 18 bytes, rounded up to a multiple of 4.
  EXPECT_EQ(b.RowLen(), 20);
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 2), (TRGB{1, 2, 3}));
  TBitmap* tb = b.VclBitmap();
  EXPECT_EQ(tb->Width(), 6);
  EXPECT_EQ(tb->ScanLine(2), b.GetScanLine(2));
  // the table of in-place format changes of a TBitmap
  b.SetPixelFormat(ie32RGB);
  // tb was fetched before the change and is still used, so the format changes inside the same
  // TBitmap object.
  EXPECT_EQ(tb->PixelFormat(), pf32bit);
  EXPECT_EQ(b.GetPixels_ie32RGB(3, 2).r, 3);
  b.SetPixelFormat(ie24RGB);
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(tb->PixelFormat(), pf8bit);
  // Blue 1, green 2 and red 3 weigh 8, 71 and 21: (63 + 142 + 8) / 100 = 2 in integer division.
  EXPECT_EQ(b.GetPixels_ie8(3, 2), (3 * 21 + 2 * 71 + 1 * 8) / 100);
}

TEST_F(Layout, TBitmapStorageFollowsItsTBitmap) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(4, 3, ie24RGB));
  TBitmap* tb = b.VclBitmap();
  tb->SetSize(9, 2); // changed behind the bitmap's back
  // Size and row addresses must follow the TBitmap, as values remembered from the 4 x 3 allocation
  // would point at the wrong rows.
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.GetScanLine(1), tb->ScanLine(1));
  tb->SetPixelFormat(pf16bit); // rows we could not address as they are: made 24-bit
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(tb->PixelFormat(), pf24bit);
  EXPECT_EQ(b.RowLen(), tb->RowLength());
}

TEST_F(Layout, UpdateOwnerTellsTheProvidedUpdaterAboutTheOwner) {
  std::vector<TObject*> told;
  TObject owner;
  TIEScopedServices updater([&](TIEServices& S) { S.Bitmap.UpdateOwner = [&](TObject* o) { told.push_back(o); }; });
  struct Case {
    const char* what;
    TObject* owner;
    size_t calls;
  } cases[] = {
      {"an owner", &owner, 1},
      {"no owner", nullptr, 0},
  };
  for (const Case& c : cases) {
    // One updater serves both cases, so calls recorded by the first must not count for the second.
    told.clear();
    TIEBitmap b;
    b.IE_SetOwner(c.owner);
    b.UpdateOwner();
    // Has to be an ASSERT, since told[0] is read next and an empty vector has no such element.
    ASSERT_EQ(told.size(), c.calls) << c.what;
    if (c.calls) {
      EXPECT_EQ(told[0], &owner) << c.what;
    }
  }
}

TEST_F(Layout, UpdateOwnerWithoutAnUpdaterIsAProgrammingError) {
  TObject owner;
  TIEScopedServices none([](TIEServices& S) { S.Bitmap.UpdateOwner = nullptr; });
  TIEBitmap b;
  // The owner is required: without one the updater is not called, and its absence would go
  // unnoticed.
  b.IE_SetOwner(&owner);
  PIXTEST_EXPECT_MISSING_SERVICE(b.UpdateOwner(), "UpdateOwner");
}

} // namespace
