// TIEBitmap pixel, palette and alpha access.
#include "bitmap_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/assert.h"
#include "platform/rtl/errors.h"

namespace {

using Access = BitmapTest;

// Pixel 0 is the top bit of byte 0, so clearing it turns 0xFF into 0x7F. Pixel 9 is the second bit
// of byte 1, which gives 0xBF; the four bits after pixel 11 belong to no pixel and stay set by the
// fill.
TEST_F(Access, OneBitPixelsAreMostSignificantFirst) {
  TIEBitmap b(12, 2, ie1g);
  b.Fill(1);
  EXPECT_TRUE(b.Full());
  b.SetPixels_ie1g(0, 1, false);
  b.SetPixels_ie1g(9, 1, false);
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(RowOf(b, 1)[0], 0x7F);
  EXPECT_EQ(RowOf(b, 1)[1], 0xBF);
  EXPECT_FALSE(b.GetPixels_ie1g(9, 1));
  EXPECT_TRUE(b.GetPixels_ie1g(10, 1));
  EXPECT_EQ(b.GetPixels(0, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.GetPixels(1, 1), (TRGB{255, 255, 255}));
  b.SetPixels(0, 1, TRGB{0, 0, 1}); // any colour but black sets the bit
  EXPECT_TRUE(b.GetPixels_ie1g(0, 1));
  b.SetPixels(1, 1, TRGB{0, 0, 0});
  EXPECT_FALSE(b.GetPixels_ie1g(1, 1));
}

// Filling with the highest sample value sets the Full flag, and writing one smaller sample clears
// it. Each block repeats this for a format and also checks the 8-bit colour that GetPixels derives
// from the stored sample.
TEST_F(Access, TypedAccessorsRoundTripAndTrackFull) {
  {
    TIEBitmap b(3, 3, ie16g);
    b.Fill(65535);
    EXPECT_TRUE(b.Full());
    b.SetPixels_ie16g(2, 1, 0x1234);
    EXPECT_FALSE(b.Full());
    EXPECT_EQ(b.GetPixels_ie16g(2, 1), 0x1234);
    // The 8-bit view of a 16-bit sample is its high byte: 0x1234 reads as 0x12.
    EXPECT_EQ(b.GetPixels(2, 1), (TRGB{0x12, 0x12, 0x12}));
  }
  {
    TIEBitmap b(3, 3, ie32f);
    b.Fill(1.0);
    EXPECT_TRUE(b.Full());
    b.SetPixels_ie32f(0, 0, 0.5f);
    EXPECT_FALSE(b.Full());
    // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(b.GetPixels(0, 0), (TRGB{127, 127, 127}));
    // samples outside 0..1 (or not numbers) are clamped when seen as a colour
    b.SetPixels_ie32f(1, 0, 7.0f);
    b.SetPixels_ie32f(2, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(b.GetPixels(1, 0).r, 255);
    EXPECT_EQ(b.GetPixels(2, 0).r, 0);
  }
  {
    TIEBitmap b(3, 3, ie48RGB);
    b.Fill(double(clWhite));
    EXPECT_TRUE(b.Full());
    // Blue is one step below the maximum. The 8-bit view still reads 255, so Full has to be judged
    // on the 16-bit samples and not on the colour.
    b.SetPixels_ie48RGB(1, 2, TRGB48{65535, 65535, 65534});
    EXPECT_FALSE(b.Full());
    EXPECT_EQ(b.GetPixels_ie48RGB(1, 2), (TRGB48{65535, 65535, 65534}));
    EXPECT_EQ(b.GetPixels(1, 2), (TRGB{255, 255, 255}));
  }
  {
    TIEBitmap b(3, 3, ie32RGB);
    b.Fill(double(clWhite));
    b.SetPixels_ie32RGB(0, 0, TRGBA{255, 255, 255, 0}); // alpha byte is not looked at
    EXPECT_TRUE(b.Full());
    EXPECT_EQ(b.GetPPixels_ie32RGB(0, 0)->a, 0);
  }
  {
    TIEBitmap b(3, 3, ieCIELab);
    b.SetPixels_ieCIELab(2, 2, TCIELab{50, -3, 7});
    EXPECT_EQ(b.GetPixels_ieCIELab(2, 2), (TCIELab{50, -3, 7}));
    TIEBitmap c(3, 3, ieCMYK);
    c.SetPixels_ieCMYK(1, 1, TCMYK{1, 2, 3, 4});
    EXPECT_EQ(c.GetPixels_ieCMYK(1, 1), (TCMYK{1, 2, 3, 4}));
  }
}

// With 8-bit alignment rows are not padded: multi-byte samples may sit at odd addresses.
TEST_F(Access, UnpaddedRowsAreReadSafely) {
  TIEBitmap b;
  // The alignment is set before Allocate so that the rows are laid out with it: 3 samples of 2
  // bytes make 6, where 32-bit alignment would round up to 8.
  b.SetBitAlignment(8);
  ASSERT_TRUE(b.Allocate(3, 3, ie16g));
  EXPECT_EQ(b.RowLen(), 6);
  // Writing everything before reading anything back shows rows that overlap, because y * 1000 + x
  // differs for each pixel.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      b.SetPixels_ie16g(x, y, uint16_t(y * 1000 + x));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(b.GetPixels_ie16g(x, y), y * 1000 + x);
}

TEST_F(Access, ColourWritesFollowTheFormat) {
  const TRGB c{30, 150, 240}; // b, g, r
  // (5040 + 10650 + 240) / 100 = 159. The 16-bit formats store an 8-bit value times 257, which
  // takes 255 to exactly 65535, and ie32f stores it divided by 255.
  const int grey = (240 * 21 + 150 * 71 + 30 * 8) / 100;
  TIEBitmap g8(2, 2, ie8g), g16(2, 2, ie16g), f(2, 2, ie32f), rgb(2, 2, ie24RGB), rgba(2, 2, ie32RGB),
      rgb48(2, 2, ie48RGB), pal(2, 2, ie8p);
  for (TIEBitmap* b : {&g8, &g16, &f, &rgb, &rgba, &rgb48, &pal})
    b->SetPixels(1, 1, c);
  EXPECT_EQ(g8.GetPixels_ie8(1, 1), grey);
  EXPECT_EQ(g16.GetPixels_ie16g(1, 1), grey * 257);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(1, 1), float(grey / 255.0));
  EXPECT_EQ(rgb.GetPixels_ie24RGB(1, 1), c);
  EXPECT_EQ(rgba.GetPixels_ie32RGB(1, 1), (TRGBA{30, 150, 240, 255}));
  EXPECT_EQ(rgb48.GetPixels_ie48RGB(1, 1), (TRGB48{240 * 257, 150 * 257, 30 * 257}));
  EXPECT_EQ(pal.GetPixels_ie8(1, 1), 0); // no palette search: unchanged
  pal.SetPalette(7, TRGB{1, 2, 3});
  pal.SetPixels_ie8(0, 0, 7);
  EXPECT_EQ(pal.GetPixels(0, 0), (TRGB{1, 2, 3}));
}

// The palette holds 256 entries whatever PaletteUsed says. Writes to index 256 or -1 are dropped
// and reading index 256 gives black. CopyPaletteTo gives a palette even to an ie24RGB image, which
// has no palette buffer until then.
TEST_F(Access, PaletteKeepsItsLengthAndIgnoresOutOfRange) {
  TIEBitmap b(4, 4, ie8p);
  EXPECT_EQ(b.GetPaletteLen(), 256);
  EXPECT_NE(b.GetPaletteBuffer(), nullptr);
  b.SetPalette(255, TRGB{9, 8, 7});
  b.SetPalette(256, TRGB{1, 1, 1});
  b.SetPalette(-1, TRGB{1, 1, 1});
  EXPECT_EQ(b.GetPaletteLen(), 256);
  EXPECT_EQ(b.GetPalette(255), (TRGB{9, 8, 7}));
  EXPECT_EQ(b.GetPalette(256), (TRGB{0, 0, 0}));
  b.SetPaletteUsed(16);
  EXPECT_EQ(b.PaletteUsed(), 16);
  TIEBitmap g(4, 4, ie24RGB);
  EXPECT_EQ(g.GetPaletteBuffer(), nullptr);
  b.CopyPaletteTo(&g);
  EXPECT_EQ(g.GetPaletteLen(), 256);
  EXPECT_EQ(g.PaletteUsed(), 16);
  EXPECT_EQ(g.GetPalette(255), (TRGB{9, 8, 7}));
}

// The debug trees stop on a row or pixel outside the image instead of reading past it.
TEST_F(Access, RowsAndPixelsOutsideTheImageStopTheDebugBuild) {
  // Without the checks these calls would not stop, and every EXPECT_DEATH below would fail.
  if (!IE_CHECKS_ENABLED) GTEST_SKIP() << "checks are compiled away in this tree";
  // The threadsafe style runs the test binary again for each death check instead of only forking,
  // which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TIEBitmap b(4, 3, ie24RGB);
  TIEBitmap g(4, 3, ie1g);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* condition;
  };
  // The third column is text from the failed check's own condition, used as a regular expression.
  // Rewording a condition in the bitmap code, even without a change of meaning, means changing it
  // here.
  const Case cases[] = {
      {"row -1", [&] { b.GetScanLine(-1); }, "Row >= 0 && Row < fHeight"},
      {"row at the height", [&] { b.GetScanLine(3); }, "Row >= 0 && Row < fHeight"},
      {"segment past the row", [&] { b.GetSegment(0, 4, 1); }, "Col < fWidth"},
      {"pixel x at the width", [&] { b.GetPixels_ie24RGB(4, 0); }, "x < fWidth"},
      {"pixel y -1", [&] { b.SetPixels_ie24RGB(0, -1, TRGB{}); }, "y >= 0"},
      {"pointer to a pixel below", [&] { b.GetPPixels_ie24RGB(0, 3); }, "y < fHeight"},
      {"1-bit pixel past the row", [&] { g.SetPixels_ie1g(4, 0, true); }, "x < fWidth"},
      {"colour of a pixel past the row", [&] { g.SetPixels(4, 0, TRGB{}); }, "x < fWidth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.call(), std::string("check failed: .*") + c.condition);
  }
}

TEST_F(Access, ColorMapIsEmptyOr256Entries) {
  TIEBitmap b(2, 2, ie8g);
  b.AssignColorMap(TIEArrayOfTRGB(256, TRGB{1, 2, 3}));
  EXPECT_EQ(b.ColorMap().size(), 256u);
  EXPECT_THROW(b.AssignColorMap(TIEArrayOfTRGB(255)), EIEException);
  EXPECT_EQ(b.ColorMap().size(), 256u); // the old map stays
  b.AssignColorMap({});
  EXPECT_TRUE(b.ColorMap().empty());
}

TEST_F(Access, AlphaChannelIsCreatedOpaqueOnFirstUse) {
  TIEBitmap b(5, 4, ie24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  // Reading an alpha value is enough to create the channel: AlphaChannelOpt, which returns null
  // when there is none, finds one right after this.
  EXPECT_EQ(b.GetAlpha(2, 2), 255);
  TIEBitmap* a = b.AlphaChannelOpt();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(a->Width(), 5);
  EXPECT_EQ(a->Height(), 4);
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->AlphaChannel(), nullptr);         // a channel has no channel of its own
  EXPECT_TRUE(b.HasAlphaChannel(true) == false); // fully opaque: freed again
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
}

TEST_F(Access, SetAlphaClearsFullOnImageAndChannel) {
  TIEBitmap b(3, 3, ie24RGB);
  b.Fill(double(clWhite));
  ASSERT_TRUE(b.Full());
  // The pixels stay white, but one alpha below 255 is enough to clear Full on the image as well as
  // on its channel.
  b.SetAlpha(0, 0, 200);
  EXPECT_FALSE(b.Full());
  EXPECT_FALSE(b.AlphaChannel()->Full());
  EXPECT_EQ(b.GetAlpha(0, 0), 200);
  EXPECT_TRUE(b.HasAlphaChannel(true)); // not opaque: kept
}

// Detaching hands the channel to the caller and leaves the image without one, so a second call
// with false returns null. ReplaceAlphaChannel takes ownership of the same object, hence the
// comparison with the raw pointer, and marks it as alpha again.
TEST_F(Access, AlphaChannelCanBeDetachedAndReplaced) {
  TIEBitmap b(3, 3, ie24RGB);
  b.SetAlpha(1, 1, 9);
  std::unique_ptr<TIEBitmap> a = b.DetachAlphaChannel(false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(a->GetPixels_ie8(1, 1), 9);
  EXPECT_EQ(b.DetachAlphaChannel(false), nullptr);
  TIEBitmap* raw = a.get();
  raw->SetIsAlpha(false);
  b.ReplaceAlphaChannel(std::move(a));
  EXPECT_EQ(b.AlphaChannelOpt(), raw);
  EXPECT_TRUE(raw->IsAlpha());
  EXPECT_NE(b.DetachAlphaChannel(true), nullptr);
  EXPECT_NE(b.DetachAlphaChannel(true), nullptr); // created first when asked
}

TEST_F(Access, RemovingAlphaComposesOntoTheBackground) {
  struct Case {
    uint8_t pixel, alpha;
    TColor background;
    uint8_t expect;
  };
  // The composed value is pixel * a / 255 + background * (255 - a) / 255. The last two rows check
  // the ends of the scale, where one step of alpha must still add 1.
  const Case cases[] = {
      {0, 0, clWhite, 255},    // transparent: the background
      {0, 255, clWhite, 0},    // opaque: the pixel as it is, whatever the background
      {255, 255, clBlack, 255}, {200, 255, clWhite, 200}, {1, 255, clBlack, 1},
      {100, 128, clBlack, 50},  // 100 x 128 / 255 = 50.2
      {100, 128, clWhite, 177}, // 255 - 155 x 128 / 255 = 177.2
      {255, 1, clBlack, 1},     {0, 254, clWhite, 1}, // to the nearest
  };
  for (const Case& c : cases) {
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixels_ie24RGB(0, 0, TRGB{c.pixel, c.pixel, c.pixel});
    b.SetAlpha(0, 0, c.alpha);
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0).g, c.expect) << int(c.pixel) << "/" << int(c.alpha);
  }
  TIEBitmap g(1, 1, ie8g); // other formats lose the channel uncomposed
  g.SetAlpha(0, 0, 0);
  g.RemoveAlphaChannel(true, clWhite);
  // Composed onto white, a fully transparent 0 would have become 255.
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(g.AlphaChannelOpt(), nullptr);
}

TEST_F(Access, AlphaFillsPlainAndScaled) {
  TIEBitmap b(4, 2, ie24RGB);
  b.AlphaFill(200);
  EXPECT_EQ(b.GetAlpha(3, 1), 200);
  // Right and bottom are inclusive: this rectangle is the two pixels (0, 0) and (1, 0).
  b.AlphaFillRect(0, 0, 1, 0, 255);
  EXPECT_EQ(b.GetAlpha(1, 0), 255);
  // Scaling multiplies what is there, so the 255 written above becomes 128 while the 200 elsewhere
  // becomes 100.
  b.AlphaFill(128, true); // v * 128 / 255, halves to even
  EXPECT_EQ(b.GetAlpha(0, 0), 128);
  EXPECT_EQ(b.GetAlpha(3, 1), 100);          // 200 * 128 / 255 = 100.39
  b.AlphaFillRect(2, 0, 100, 100, 0, false); // clipped
  EXPECT_EQ(b.GetAlpha(3, 1), 0);
  EXPECT_EQ(b.GetAlpha(1, 1), 100);
  // an alpha channel filled with 255 is full again
  TIEBitmap* a = b.AlphaChannel();
  a->AlphaFill(255);
  EXPECT_TRUE(a->Full());
}

// Whatever fills the alpha, its full flag says whether every sample is 255.
TEST_F(Access, AlphaFullFlagFollowsEveryFill) {
  // Each entry writes alpha by another route, through the image or directly on its channel. On a
  // new, opaque channel the scaled fill gives v itself, since 255 * v / 255 = v.
  const struct {
    const char* Name;
    std::function<void(TIEBitmap&, int32_t)> Fill;
  } fills[] = {
      {"AlphaFill", [](TIEBitmap& b, int32_t v) { b.AlphaFill(v); }},
      {"AlphaFill scaled", [](TIEBitmap& b, int32_t v) { b.AlphaFill(v, true); }},
      {"AlphaFillRect", [](TIEBitmap& b, int32_t v) { b.AlphaFillRect(1, 1, 2, 2, v); }},
      {"channel Fill", [](TIEBitmap& b, int32_t v) { b.AlphaChannel()->Fill(double(v)); }},
      {"channel FillRect", [](TIEBitmap& b, int32_t v) { b.AlphaChannel()->FillRect(0, 0, 0, 0, double(v)); }},
      {"Fill TRGBA", [](TIEBitmap& b, int32_t v) { b.Fill(TRGBA{1, 2, 3, uint8_t(v)}); }},
      {"gradient", [](TIEBitmap& b, int32_t v) { b.AlphaFill(v, 255, gdHorizontal); }},
  };
  // 254 is the value next to opaque, which a careless test for "high enough" would let pass.
  for (const auto& f : fills)
    for (int32_t v : {0, 254, 255}) {
      SCOPED_TRACE(testing::Message() << f.Name << " " << v);
      TIEBitmap b(4, 4, ie24RGB);
      f.Fill(b, v);
      TIEBitmap* a = b.AlphaChannel();
      // The expected flag comes from reading all 16 alphas, so the rectangle fills are judged by
      // the whole channel and not by the value they wrote.
      bool opaque = true;
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
          opaque = opaque && b.GetAlpha(x, y) == 255;
      EXPECT_EQ(a->Full(), opaque);
    }
}

TEST_F(Access, GradientAlphaFillGoesRowByRow) {
  TIEBitmap b(2, 256, ie24RGB);
  // 256 rows from 0 to 255 make exactly one step per row, so row y must hold y.
  b.AlphaFill(0, 255, gdVertical);
  for (int y = 0; y < 256; ++y)
    ASSERT_EQ(b.GetAlpha(1, y), y);
}

TEST_F(Access, SetColorFromAlphaPaintsTheAlphaRange) {
  TIEBitmap b(3, 1, ie24RGB);
  b.SetAlpha(0, 0, 10);
  b.SetAlpha(1, 0, 50);
  b.SetAlpha(2, 0, 90);
  // The upper limit is inclusive: alpha 90 is painted and alpha 10 is not. Red reads back as {0,
  // 0, 255} because TRGB starts with blue.
  b.SetColorFromAlpha(40, 90, clRed);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), (TRGB{0, 0, 255}));
}

TEST_F(Access, FillsFollowTheFormat) {
  TIEBitmap b1(10, 1, ie1g);
  // Any value other than 0 sets the bits, so 7 fills a 1-bit image just as 1 does.
  b1.Fill(7);
  EXPECT_EQ(RowOf(b1, 0)[0], 0xFF);
  EXPECT_TRUE(b1.Full());
  TIEBitmap f(2, 2, ie32f);
  f.FillRect(0, 0, 0, 0, 0.5); // the integer part only
  EXPECT_EQ(f.GetPixels_ie32f(0, 0), 0.0f);
  TIEBitmap a(2, 2, ie8g);
  a.Fill(254);
  EXPECT_FALSE(a.Full());
  a.Fill(255);
  EXPECT_TRUE(a.Full());
  TIEBitmap rgba(2, 1, ie32RGB);
  rgba.Fill(TRGBA{1, 2, 3, 4});
  EXPECT_EQ(rgba.GetPixels_ie32RGB(1, 0), (TRGBA{1, 2, 3, 4}));
  // Filling with a TRGBA writes the fourth byte into the pixels and into the alpha channel too.
  EXPECT_EQ(rgba.GetAlpha(1, 0), 4);
  rgba.FillRect(0, 0, 0, 0, double(clRed)); // the fourth byte stays
  EXPECT_EQ(rgba.GetPixels_ie32RGB(0, 0), (TRGBA{0, 0, 255, 4}));
}

} // namespace
