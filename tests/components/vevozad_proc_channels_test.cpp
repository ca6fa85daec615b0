// The processing component's channel and red-eye members: what each extraction returns, the
// round trip through SetFromRGBChannels, the framed commands' undo entries and selections, and
// the inputs they refuse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"
#include "proc_color_fixture.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// Runs the channel commands on small generated bitmaps and compares pixels, undo counts and
// captions before and after. A test builds a picture, wraps it in a processor with Proc and then
// reads the bitmap itself, because the commands change it in place. TRGB literals list blue, green
// and red in that order, so {0, 0, 255} is red.
class Channels : public TProcColorFixture {};

TEST_F(Channels, ExtractionsNameTheirChannels) {
  auto b = Noise(6, 4);
  auto p = Proc(*b);
  const auto red = p->GetRGBChannel(iecRed);
  ASSERT_TRUE(red);
  // The enum value and the plain index 2 must select the same channel; index 0 is blue.
  EXPECT_EQ(PixelBytes(*p->GetRGBChannel(2)), PixelBytes(*red));
  // The extracted level is read from the green byte of the result, whichever channel was asked
  // for.
  EXPECT_EQ(At(*red, 3, 2).g, At(*b, 3, 2).r);
  EXPECT_EQ(At(*p->GetRGBChannel(0), 3, 2).g, At(*b, 3, 2).b);
  EXPECT_EQ(At(*p->GetRGBChannel(iecBlue), 1, 1).g, At(*b, 1, 1).b);
  for (int32_t outside : {-1, 3, 255})
    EXPECT_FALSE(p->GetRGBChannel(outside)) << outside;
  // Unlike the RGB form, which returns null for an unknown index, the HSV form answers index 5
  // with the image of channel 0.
  EXPECT_EQ(PixelBytes(*p->GetHSVChannel(5)), PixelBytes(*p->GetHSVChannel(0)));
  // Pure white: no ink of any kind.
  auto w = Flat(3, 2, TRGB{255, 255, 255});
  auto q = Proc(*w);
  // Absence of ink is shown as 255, so white paper gives a white image for all four channels,
  // black included.
  for (int32_t ch : {0, 1, 2, 3}) {
    auto img = q->GetCMYKChannels(ch);
    EXPECT_EQ(At(*img, 2, 1), (TRGB{255, 255, 255})) << ch;
  }
  // The overload that fills the caller's bitmaps has to agree with the single images above.
  TIEBitmap c, m, y, k;
  q->GetCMYKChannels(&c, &m, &y, &k);
  for (TIEBitmap* img : {&c, &m, &y, &k})
    EXPECT_EQ(At(*img, 0, 0), (TRGB{255, 255, 255}));
  // Measurements: nothing saved.
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_EQ(q->UndoCount(), 0);
}

TEST_F(Channels, SetFromRGBChannelsRebuildsTheImage) {
  auto b = Noise(8, 5);
  const auto original = PixelBytes(*b);
  auto p = Proc(*b);
  TIEBitmap r, g, bl;
  p->GetRGBChannelAll(&r, &g, &bl);
  // Changes the image after the channels were taken, so that a match with the original can only
  // come from the three channel bitmaps.
  p->Negative();
  p->SetFromRGBChannels(&r, &g, &bl);
  EXPECT_EQ(PixelBytes(*b), original);
  int32_t code = 0;
  EXPECT_EQ(NewestCaption(*p, code), "Adjust RGB");
  EXPECT_EQ(code, 133);
  // HSV filling form matches the single images.
  TIEBitmap h, s, v;
  p->GetHSVChannelAll(&h, &s, &v);
  EXPECT_EQ(PixelBytes(s), PixelBytes(*p->GetHSVChannel(1)));
  EXPECT_EQ(PixelBytes(v), PixelBytes(*p->GetHSVChannel(2)));
  // Colour bitmaps give the mean of their bytes.
  auto colour = Flat(8, 5, TRGB{10, 20, 33});
  // Each source pixel gives (10 + 20 + 33) / 3 = 21, and the same bitmap serves all three
  // channels. It is 8 x 5 because the sources must have the size of the image.
  p->SetFromRGBChannels(colour.get(), colour.get(), colour.get());
  EXPECT_EQ(At(*b, 7, 4), (TRGB{21, 21, 21}));
}

TEST_F(Channels, SetFromRGBChannelsRefusalLeavesTheImage) {
  auto b = Noise(4, 4);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  // Each odd bitmap breaks one rule only: grey has the right size but the wrong format, small is
  // 24-bit but one column too narrow. The table puts them in different argument positions, so more
  // than the first argument has to be examined.
  TIEBitmap a(4, 4, ie24RGB), grey(4, 4, ie8g), small(3, 4, ie24RGB);
  const struct {
    TIEBitmap *r, *g, *bl;
    std::string message;
  } cases[] = {{&a, &a, &grey, "Bitmaps are not 24bit"}, {&a, &small, &a, "Bitmaps are not same size"}};
  for (const auto& c : cases) {
    try {
      p->SetFromRGBChannels(c.r, c.g, c.bl);
      // ADD_FAILURE does not leave the test, so the pixel comparison below still runs when no
      // exception came.
      ADD_FAILURE() << c.message;
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(PixelBytes(*b), before);
  }
}

TEST_F(Channels, FramedCommandsSaveTheirEntries) {
  const struct {
    std::function<void(TVevozAdProc&)> run;
    std::string caption;
    int32_t code;
  } cases[] = {
      {[](TVevozAdProc& p) { p.ShiftChannel(2, 1, iecGreen, 0); }, "Shift Channel", 92},
      {[](TVevozAdProc& p) { p.DisposeChannels("RGB"); }, "Reorder Color Channels", 42},
      {[](TVevozAdProc& p) { p.RemoveRedEyes(); }, "Remove Red-Eyes", 81},
  };
  for (const auto& c : cases) {
    // A fresh image and processor for each command keep the expected undo count at exactly 1.
    auto b = Noise(6, 6);
    auto p = Proc(*b);
    c.run(*p);
    ASSERT_EQ(p->UndoCount(), 1) << c.caption;
    int32_t code = 0;
    EXPECT_EQ(NewestCaption(*p, code), c.caption);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(Channels, ShiftChannelMovesRed) {
  auto src = Noise(16, 3);
  // The fill value decides what enters the columns left free by the shift: 0 writes level 0, -1
  // repeats the red of the row's first pixel.
  for (int32_t fill : {0, -1}) {
    TIEBitmap b(src.get());
    auto p = Proc(b);
    p->ShiftChannel(10, 0, iecRed, fill);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const TRGB got = At(b, x, y), was = At(*src, x, y);
        // With a shift of 10, column 12 takes the red of column 2, while column 3 has no source
        // and gets the fill. Blue and green must stay where they were.
        const uint8_t red = x >= 10 ? At(*src, x - 10, y).r : fill == 0 ? 0 : At(*src, 0, y).r;
        ASSERT_EQ(got, (TRGB{was.b, was.g, red})) << fill << " " << x << "," << y;
      }
  }
  TIEBitmap w(3, 1, ie48RGB);
  for (int32_t x = 0; x < 3; ++x)
    w.SetPixels_ie48RGB(x, 0, TRGB48{uint16_t(40000 + x), 5, 6});
  // Levels above 255 show that 16-bit channels move without being narrowed: column 2 receives
  // 40001 from column 1, and column 0 becomes 0.
  Proc(w)->ShiftChannel(1, 0, iecRed, 0);
  EXPECT_EQ(w.GetPixels_ie48RGB(2, 0), (TRGB48{40001, 5, 6}));
  EXPECT_EQ(w.GetPixels_ie48RGB(0, 0), (TRGB48{0, 5, 6}));
  // A channel outside the three: nothing, not even an undo entry.
  auto b = Noise(4, 4);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  p->ShiftChannel(1, 1, TIEChannel(3), 0);
  EXPECT_EQ(PixelBytes(*b), before);
  EXPECT_EQ(p->UndoCount(), 0);
}

TEST_F(Channels, DisposeChannelsReordersOrRefuses) {
  auto b = pixtest::RgbBitmap(3, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(10 + y), 200}; });
  auto p = Proc(*b);
  p->DisposeChannels("rgb");
  // The pixel was {2, 11, 200}, so "rgb" swaps red and blue and leaves green alone. Lower-case
  // letters are accepted.
  EXPECT_EQ(At(*b, 2, 1), (TRGB{200, 11, 2}));
  const auto before = PixelBytes(*b);
  // The refused orders are empty, too short, or contain a character other than R, G and B.
  for (const char* order : {"", "RG", "RGX", "R-B", "abc"}) {
    EXPECT_THROW(p->DisposeChannels(order), EIEException) << order;
    EXPECT_EQ(PixelBytes(*b), before) << order;
  }
  // The one entry belongs to the successful call at the top; the refused orders added none.
  EXPECT_EQ(p->UndoCount(), 1);
}

TEST_F(Channels, RedEyesFollowTheSelection) {
  auto b = pixtest::RgbBitmap(8, 3, [](int32_t x, int32_t) {
    // Even columns are pure red, odd ones grey, and column 7 is nearly black with red only
    // slightly ahead, which must not count as a red eye.
    return x == 7 ? TRGB{5, 5, 7} : x % 2 ? TRGB{90, 90, 90} : TRGB{0, 0, 255};
  });
  auto p = Proc(*b);
  p->SetSelected(true);
  // The selection starts at column 2 and row 1 and reaches the right and bottom edges, so red
  // pixels exist on both sides of its border.
  p->SetSelectedRect(TRect{2, 1, 8, 3});
  p->RemoveRedEyes();
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool red = x % 2 == 0, inside = x >= 2 && y >= 1;
      const TRGB want = x == 7 ? TRGB{5, 5, 7} : !red ? TRGB{90, 90, 90} : inside ? TRGB{0, 0, 0} : TRGB{0, 0, 255};
      EXPECT_EQ(At(*b, x, y), want) << x << "," << y;
    }
}

} // namespace
