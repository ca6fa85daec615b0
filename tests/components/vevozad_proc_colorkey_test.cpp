// The processing component's colour-range, transparent-colour and chroma-key members: their undo
// entries, the tolerance forms, what each leaves alone, and the points they refuse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/colors.h"
#include "proc_color_fixture.h"
#include "processing/chroma_key.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;
using pixtest::RgbaBytes;

// TRGB lists blue, green, red, so the screen colour is blue 64, green 177, red 0.
const TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kScreen{64, 177, 0}, kWhite{255, 255, 255};

class ColorKey : public TProcColorFixture {
protected:
  // A 300 x 300 green ring around a noisy centre.
  static std::unique_ptr<TIEBitmap> Ring() {
    // The fixed seed makes every call return the same image, which the guessed and given keys need
    // to be comparable. The braces around the three rng() calls also fix their order, so the
    // channels are drawn blue, green, red.
    std::mt19937 rng(6);
    return pixtest::RgbBitmap(300, 300, [&](int32_t x, int32_t y) {
      const bool centre = x >= 90 && x < 210 && y >= 90 && y < 210;
      return centre ? TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())} : kScreen;
    });
  }
};

TEST_F(ColorKey, CommandsSaveTheirEntries) {
  // Both the TRGB and the TColor forms have to save the same caption and code. CastColor's seed at
  // x = -5 lies outside the image and still leaves an entry, unlike a chroma key point outside,
  // which leaves none.
  ExpectEntries({
      {[](TVevozAdProc& p) { p.CastColorRange(kRed, kBlue, 10); }, "Cast Color Range", 18},
      {[](TVevozAdProc& p) { p.CastColorRange(clRed, clBlue, clLime); }, "Cast Color Range", 18},
      {[](TVevozAdProc& p) { p.MatchHSVRange(0, 10, 0, 99, 0, 99, true, kRed, false, kRed); },
       "Match HSV Range", 61},
      {[](TVevozAdProc& p) { p.CastColor(-5, 0, clRed, 10, 1, false, -1); }, "Flood Fill", 17},
      {[](TVevozAdProc& p) { p.CastAlpha(0, 99, 0, 10, 1, false, clNone); }, "Alpha Fill", 16},
      {[](TVevozAdProc& p) { p.SetTransparentColors(kRed, 3, 0); }, "Transparent color", 90},
      {[](TVevozAdProc& p) { p.SetTransparentColors(clRed, clRed, 0); }, "Transparent color", 90},
      {[](TVevozAdProc& p) { p.FeatherAlphaEdges(3); }, "Feather Edges", 46},
      {[](TVevozAdProc& p) { p.RemoveChromaKey(kScreen, 0.3, 20, 0, 0, false); }, "Remove Chroma-Key", 78},
      {[](TVevozAdProc& p) { p.RemoveChromaKey(1, 1, 0.3, 20, 0, 0, false); }, "Remove Chroma-Key", 78},
  });
}

TEST_F(ColorKey, CastColorRangeByTolerance) {
  // The two colours are one step of blue apart, so tolerance 0 has to tell them apart.
  const TRGB old{100, 150, 200}, near{101, 150, 200};
  auto make = [&] {
    auto b = Noise(7, 5);
    b->SetPixels_ie24RGB(2, 2, old);
    b->SetPixels_ie24RGB(4, 1, near);
    return b;
  };
  // Tolerance 0: exactly the old colour.
  auto b = make();
  // The expected image is the input with pixel (2, 2) alone repainted, so a change anywhere else,
  // near included, fails the comparison.
  auto want = std::make_unique<TIEBitmap>(b.get());
  want->SetPixels_ie24RGB(2, 2, kRed);
  Proc(*b)->CastColorRange(old, kRed, 0);
  EXPECT_EQ(PixelBytes(*b), PixelBytes(*want));
  // Tolerance 255: every pixel.
  auto all = make();
  // No two channel values differ by more than 255, so this tolerance takes in any colour.
  Proc(*all)->CastColorRange(old, kBlue, 255);
  EXPECT_EQ(PixelBytes(*all), PixelBytes(*Flat(7, 5, kBlue)));
  // Under a selection only its pixels.
  auto sel = make();
  auto p = Proc(*sel);
  p->SetSelected(true);
  p->SetSelectedRect(TRect{0, 0, 3, 5});
  // The selection covers columns 0 to 2. The old colour at (2, 2) is inside, while near at (4, 1)
  // is outside and must stay although it is only one step away.
  p->CastColorRange(old, kBlue, 1);
  EXPECT_EQ(At(*sel, 2, 2), kBlue);
  EXPECT_EQ(At(*sel, 4, 1), near);
}

TEST_F(ColorKey, MatchHSVRangeCounts) {
  auto b = Noise(9, 4);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  // Full ranges match all 9 x 4 = 36 pixels. With both flags false the call counts and paints
  // nothing.
  EXPECT_EQ(p->MatchHSVRange(0, 359, 0, 99, 0, 99, false, kRed, false, kRed), 36);
  // A hue range whose start exceeds its end matches nothing; it does not wrap through 0. Painting
  // is on here, so a single match would show in the bytes.
  EXPECT_EQ(p->MatchHSVRange(200, 100, 0, 99, 0, 99, true, kRed, false, kRed), 0);
  EXPECT_EQ(PixelBytes(*b), before);
  // A format the frame cannot convert answers 0.
  TIEBitmap grey(4, 4, ie8g);
  auto q = Proc(grey);
  // Without automatic conversion the grey format is left as it is, and the call ends before an
  // undo entry is saved.
  q->SetAutoConvertFormat(false);
  EXPECT_EQ(q->MatchHSVRange(0, 359, 0, 99, 0, 99, false, kRed, false, kRed), 0);
  EXPECT_EQ(q->UndoCount(), 0);
}

TEST_F(ColorKey, FloodFillsOutsideChangeNothing) {
  // The seeds lie one step beyond the left, top, right and bottom edges of the 6 x 4 image.
  for (const TPoint seed : {TPoint{-1, 2}, TPoint{2, -1}, TPoint{6, 2}, TPoint{2, 4}}) {
    auto b = Noise(6, 4);
    b->AlphaChannel();
    const auto before = RgbaBytes(*b);
    auto p = Proc(*b);
    // Tolerance 255 would flood the whole image if a seed were moved to the nearest edge or
    // accepted.
    p->CastColor(seed.X, seed.Y, clRed, 255, 1, true, 0);
    p->CastColor(seed.X, seed.Y, kBlue, 255, 1, false, -1);
    p->CastAlpha(seed.X, seed.Y, 0, 255, 1, false, clRed);
    EXPECT_EQ(RgbaBytes(*b), before) << seed.X << "," << seed.Y;
  }
}

TEST_F(ColorKey, FloodFillsChangeColourOrAlpha) {
  auto make = [] {
    return pixtest::RgbBitmap(6, 2, [](int32_t x, int32_t) { return x < 3 ? kRed : kBlue; });
  };
  // CastColor with NewAlpha -1: colours only.
  auto b = make();
  b->AlphaChannel();
  // With tolerance 0 the fill stops at the blue half, which begins at column 3. The seed is in row
  // 0 and the check reads row 1, so the fill must also spread between rows.
  Proc(*b)->CastColor(0, 0, kWhite, 0, 1, false, -1);
  for (int32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(At(*b, x, 1), x < 3 ? kWhite : kBlue) << x;
    EXPECT_EQ(b->GetAlpha(x, 1), 255);
  }
  // CastAlpha creates the channel; clNone keeps the colours.
  auto a = make();
  // The seed is in the blue half, so columns 3 to 5 take alpha 10 and the rest stay opaque in the
  // new channel.
  Proc(*a)->CastAlpha(5, 1, 10, 0, 1, false, clNone);
  EXPECT_EQ(PixelBytes(*a), PixelBytes(*make()));
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(a->GetAlpha(x, 0), x < 3 ? 255 : 10) << x;
  // ie32RGB: the fourth byte is NewAlpha, or 255 with a negative NewAlpha.
  for (const int32_t alpha : {0, 90, -1}) {
    TIEBitmap rgba(4, 1, ie32RGB);
    for (int32_t x = 0; x < 4; ++x)
      rgba.SetPixels_ie32RGB(x, 0, x < 2 ? TRGBA{1, 2, 3, 50} : TRGBA{200, 200, 200, 50});
    Proc(rgba)->CastColor(0, 0, TRGB{7, 8, 9}, 0, 1, false, alpha);
    // The pixels start with a fourth byte of 50. The fill replaces it even for -1, which gives
    // 255, while 0 is an ordinary alpha; the pixels beyond the fill keep their 50.
    EXPECT_EQ(rgba.GetPixels_ie32RGB(1, 0), (TRGBA{7, 8, 9, uint8_t(alpha < 0 ? 255 : alpha)})) << alpha;
    EXPECT_EQ(rgba.GetPixels_ie32RGB(2, 0), (TRGBA{200, 200, 200, 50}));
  }
}

TEST_F(ColorKey, SetTransparentColorsExactAndOneBit) {
  auto b = Noise(5, 5);
  const TRGB c{9, 99, 199};
  b->SetPixels_ie24RGB(1, 3, c);
  // One step of red away from c, this pixel must stay opaque at tolerance 0.
  b->SetPixels_ie24RGB(2, 3, TRGB{9, 99, 200});
  const auto colours = PixelBytes(*b);
  Proc(*b)->SetTransparentColors(c, 0, 0);
  EXPECT_EQ(PixelBytes(*b), colours);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(b->GetAlpha(x, y), x == 1 && y == 3 ? 0 : 255) << x << "," << y;
  // ie1g: MinColor (0, 0, 0) takes the black pixels, red 255 the white ones.
  for (const TRGB min : {TRGB{0, 0, 0}, TRGB{0, 0, 255}}) {
    TIEBitmap bw(8, 1, ie1g);
    bw.SetPixels_ie1g(2, 0, true);
    Proc(bw)->SetTransparentColors(min, kWhite, 0);
    ASSERT_EQ(bw.PixelFormat(), ie1g);
    // Pixel 2 is the white one. With a black minimum the other seven turn transparent, and white
    // stays although the range up to kWhite would span it; with red 255 pixel 2 alone does.
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(bw.GetAlpha(x, 0) == 0, (x == 2) == (min.r == 255)) << int(min.r) << " " << x;
  }
}

TEST_F(ColorKey, ChromaKeyRemovesTheScreen) {
  auto b = pixtest::RgbBitmap(10, 8, [](int32_t x, int32_t y) {
    return x >= 3 && x < 7 && y >= 2 && y < 6 ? TRGB{120, 150, 200} : kScreen;
  });
  // The key is read from pixel (0, 0), which belongs to the screen. Removed pixels get alpha 0 and
  // are also painted white; the subject keeps its colour and full alpha.
  Proc(*b)->RemoveChromaKey(0, 0, 0.3, 20, 0, 0, false);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool subject = x >= 3 && x < 7 && y >= 2 && y < 6;
      EXPECT_EQ(b->GetAlpha(x, y), subject ? 255 : 0) << x << "," << y;
      EXPECT_EQ(At(*b, x, y), (subject ? TRGB{120, 150, 200} : kWhite)) << x << "," << y;
    }
}

TEST_F(ColorKey, ChromaKeyFeathersTheEdge) {
  auto f = pixtest::RgbBitmap(12, 3, [](int32_t x, int32_t) { return x < 6 ? kScreen : kRed; });
  Proc(*f)->RemoveChromaKey(0, 0, 0.3, 20, 4, 0, false);
  EXPECT_EQ(f->GetAlpha(5, 1), 0);
  // With a feather of 4 the alpha climbs by 64 a pixel from the edge: column 6 is the first kept
  // pixel and gets 64, while column 11 is far enough in to be opaque.
  EXPECT_EQ(f->GetAlpha(6, 1), 64);
  EXPECT_EQ(f->GetAlpha(11, 1), 255);
}

TEST_F(ColorKey, FeatherAlphaEdgesSoftensTheAlpha) {
  auto b = Flat(10, 3, kRed);
  // The corners are inclusive, unlike those of a selection: columns 0 to 4 and all three rows
  // become transparent.
  b->AlphaFillRect(0, 0, 4, 2, 0);
  auto p = Proc(*b);
  p->FeatherAlphaEdges(4);
  EXPECT_EQ(b->GetAlpha(4, 1), 0);
  EXPECT_EQ(b->GetAlpha(5, 1), 64);
  EXPECT_EQ(b->GetAlpha(6, 1), 128);
  // The channel must no longer report itself as fully opaque.
  EXPECT_FALSE(b->AlphaChannel()->Full());
}

TEST_F(ColorKey, ChromaKeyPointOutsideChangesNothing) {
  // The pair (-1, -1) is left out because it asks for a guessed key. A single -1, or (-2, -2),
  // must not be mistaken for that request.
  for (const TPoint key : {TPoint{-1, 0}, TPoint{0, -1}, TPoint{10, 0}, TPoint{0, 8}, TPoint{-2, -2}}) {
    auto b = Flat(10, 8, kScreen);
    auto p = Proc(*b);
    // The image is all screen colour and the tolerance is wide, so an accepted key would show at
    // once.
    p->RemoveChromaKey(key.X, key.Y, 3.0, 0, 0, 0, false);
    EXPECT_EQ(RgbaBytes(*b), RgbaBytes(*Flat(10, 8, kScreen))) << key.X << "," << key.Y;
    EXPECT_EQ(p->UndoCount(), 0);
  }
}

TEST_F(ColorKey, ChromaKeyGuessedWhenNoPointIsGiven) {
  auto guessed = Ring(), given = Ring();
  auto p = Proc(*guessed);
  double tolerance = 0;
  // The ring has a single colour, so the guess is exact and the tolerance comes out as 0.
  EXPECT_EQ(p->GuessChromaKeyColor(tolerance), kScreen);
  EXPECT_EQ(tolerance, 0.0);
  // The pair (-1, -1) makes the component guess the key, and the result must equal that of naming
  // the screen colour.
  p->RemoveChromaKey(-1, -1, 0.2, 20, 0, 0, false);
  Proc(*given)->RemoveChromaKey(kScreen, 0.2, 20, 0, 0, false);
  EXPECT_EQ(RgbaBytes(*guessed), RgbaBytes(*given));
  EXPECT_EQ(guessed->GetAlpha(0, 0), 0);
  // Under a selection the guess is the sampled mean of the selection.
  auto ring = Ring();
  auto r = Proc(*ring);
  r->SetSelected(true);
  // The box lies wholly in the ring, as the noisy centre starts at column and row 90, so the mean
  // is the screen colour itself.
  r->SetSelectedRect(TRect{0, 0, 40, 40});
  EXPECT_EQ(r->GuessChromaKeyColor(), kScreen);
}

TEST_F(ColorKey, GuessWithoutAReadableImage) {
  // An empty image, and a selection of a format the frame may not convert: black and 210.
  TVevozAdProc none;
  double empty = 0;
  EXPECT_EQ(none.GuessChromaKeyColor(empty), (TRGB{0, 0, 0}));
  EXPECT_EQ(empty, 210.0);
  TIEBitmap grey(40, 40, ie8g);
  auto p = Proc(grey);
  p->SetAutoConvertFormat(false);
  p->SetSelected(true);
  p->SetSelectedRect(TRect{0, 0, 20, 20});
  // Starting at 0 proves that the 210 is written by the call.
  double tolerance = 0;
  EXPECT_EQ(p->GuessChromaKeyColor(tolerance), (TRGB{0, 0, 0}));
  EXPECT_EQ(tolerance, 210.0);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
}

TEST_F(ColorKey, ChromaKeyOnOneBitImages) {
  TIEBitmap bw(9, 3, ie1g);
  bw.SetPixels_ie1g(4, 1, true);
  auto p = Proc(bw);
  // The key pixel (0, 0) is black. The image leaves the one-bit format and comes back as 24-bit.
  p->RemoveChromaKey(0, 0, 0.3, 20, 0, 0, false);
  ASSERT_EQ(bw.PixelFormat(), ie24RGB);
  // Black and white share one chroma: the grey key takes both.
  for (int32_t x = 0; x < 9; ++x) {
    EXPECT_EQ(bw.GetAlpha(x, 1), 0) << x;
    EXPECT_EQ(At(bw, x, 1), kWhite);
  }
}

} // namespace
