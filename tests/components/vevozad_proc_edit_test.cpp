// Fills, clearing and the resize entry points of the processing component.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/mask.h"
#include "library/init.h"
#include "platform/rtl/errors.h"
#include "processing/fill.h"
#include "components/vevozad_proc.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// Members are destroyed in reverse order, so fOwner goes before the library scope. Bitmaps and
// components in the test bodies are locals, so they are gone before either.
class Edit : public ::testing::Test {
protected:
  TIEImagingLibraryScope fScope;
  TObject fOwner;
};

// ---- Fills ----

TEST_F(Edit, FillFollowsThePixelFormat) {
  struct Case {
    TIEPixelFormat pf;
    // The braces list blue, green, red, so {0, 0, 255} is full red.
    TRGB color;
    // Expected byte 0 of each row. At one bit per pixel that byte holds all 8 pixels of the row;
    // at 24 bits it is the blue channel, hence 1 for {1, 2, 3}.
    uint8_t firstByte;
  } cases[] = {
      {ie1g, TRGB{255, 255, 0}, 0x00}, // red byte 0: clear, whatever green and blue say
      {ie1g, TRGB{0, 0, 1}, 0xFF},
      {ie8g, TRGB{0, 0, 255}, 53}, // 255 x 21 / 100
      {ie24RGB, TRGB{1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pf));
    TIEBitmap b(8, 3, c.pf);
    // 0x5A is none of the expected bytes, so a row that the fill skipped fails.
    pixtest::FillPixelBytes(b, [] { return uint8_t(0x5A); });
    TVevozAdProc::CreateFromBitmap(&b)->Fill(c.color);
    for (int32_t y = 0; y < 3; ++y)
      EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(y))[0], c.firstByte);
  }
}

TEST_F(Edit, FillEngineClampsEverySide) {
  TIEBitmap b(4, 3, ie8g);
  b.Fill(0.0);
  // The right and bottom limits are exclusive: -5..2 by -5..1 is cut to columns 0 and 1 of row 0,
  // which gives two white bytes out of twelve.
  _IEFill(&b, -5, -5, 2, 1, TIEProgressEvent(), nullptr, TRGB{255, 255, 255});
  EXPECT_EQ(PixelBytes(b), (std::vector<uint8_t>{255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Edit, GradientAndAlphaFillsKeepToTheSelection) {
  TIEBitmap a(7, 5, ie24RGB), b(7, 5, ie24RGB);
  // The two calls pass different enumerations and must paint the same picture. It runs over the
  // full height: row 0 is pure black and row 4 pure white.
  TVevozAdProc::CreateFromBitmap(&a)->GradientFill(clBlack, clWhite, gpgVertical);
  TVevozAdProc::CreateFromBitmap(&b)->GradientFill(clBlack, clWhite, gdVertical);
  EXPECT_EQ(PixelBytes(a), PixelBytes(b));
  EXPECT_EQ(a.GetPixels_ie24RGB(3, 4), (TRGB{255, 255, 255}));
  EXPECT_EQ(a.GetPixels_ie24RGB(3, 0), (TRGB{0, 0, 0}));

  // The other directions go through the antialiased canvas and keep to the selection too.
  TIEBitmap g(12, 10, ie24RGB);
  // A known grey everywhere makes each pixel written outside the selection show up.
  pixtest::FillPixelBytes(g, [] { return uint8_t(0x5A); });
  const std::vector<uint8_t> before = PixelBytes(g);
  {
    TVevozAdProc diag(&fOwner);
    diag.SetAttachedIEBitmap(&g);
    diag.SetSelected(true);
    diag.SetSelectedRect(TRect{2, 3, 9, 8});
    diag.GradientFill(clBlack, clWhite, gpgDiagonal);
  }
  int32_t inside = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      // Right and bottom are exclusive, so columns 2..8 and rows 3..7 are selected.
      const bool sel = x >= 2 && x < 9 && y >= 3 && y < 8;
      const TRGB p = g.GetPixels_ie24RGB(x, y);
      if (!sel) {
        ASSERT_EQ(p, (TRGB{0x5A, 0x5A, 0x5A})) << x << "," << y;
      }
      inside += sel && !(p == TRGB{0x5A, 0x5A, 0x5A});
    }
  // The selection holds 7 x 5 = 35 pixels. Up to four may still equal the prefill, since a
  // gradient from black to white can pass through 0x5A.
  EXPECT_GT(inside, 30);
  EXPECT_LT(g.GetPixels_ie24RGB(2, 3).r, g.GetPixels_ie24RGB(8, 7).r) << "dark to light along the diagonal";
  EXPECT_NE(PixelBytes(g), before);

  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&a);
  proc.SetSelected(true);
  proc.SetSelectedRect(TRect{1, 1, 3, 3});
  proc.AlphaFill(7);
  // The conditional is the whole second argument: 7 for columns and rows 1..2, otherwise 255, the
  // value read where the fill did not reach.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      ASSERT_EQ(a.GetAlpha(x, y), x >= 1 && x < 3 && y >= 1 && y < 3 ? 7 : 255) << x << "," << y;
  TIEUndoSource source;
  int32_t op = 0;
  // Index 0 is the newest entry, here the one saved by AlphaFill.
  proc.GetUndoInfo(0, source, op);
  EXPECT_EQ(op, 47);
}

TEST_F(Edit, ClearIgnoresTheSelectionAndClearSelNeedsAMask) {
  TIEBitmap b(5, 4, ie24RGB);
  b.Fill(double(0x112233));
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&b);
  // The low byte of a TColor is red, while TRGB lists blue first, so this colour is compared below
  // as {0, 0, 255}.
  proc.SetBackground(0x0000FF);
  proc.SetSelected(true);
  proc.SetSelectedRect(TRect{1, 1, 2, 2});
  const auto before = PixelBytes(b);
  proc.ClearSel(true, 0); // a bare bitmap has no selection mask
  EXPECT_EQ(PixelBytes(b), before);
  // The entry is saved although no pixel changed.
  EXPECT_EQ(proc.UndoCount(), 1);
  proc.Clear();
  // All 20 pixels must take the background, though the selection covers just pixel (1, 1).
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x)
      ASSERT_EQ(b.GetPixels_ie24RGB(x, y), (TRGB{0, 0, 255}));
  TIEUndoSource source;
  int32_t op = 0;
  proc.GetUndoInfo(0, source, op);
  EXPECT_EQ(op, 19);
}

TEST_F(Edit, MaskedFillBlendsAFeatheredEdge) {
  TIEBitmap b(6, 3, ie24RGB);
  b.Fill(double(0xC8C8C8));
  TIEMask mask;
  mask.AllocateBits(6, 3, 8);
  mask.SetPixel(1, 1, 255);
  mask.SetPixel(2, 1, 128);
  mask.SetPixel(3, 1, 64);
  // Each channel becomes (200 x (255 - m) + 0 x m) / 255, rounded: m = 128 gives 100, m = 64 gives
  // 150, m = 255 gives 0, and where the mask is 0 the 200 stays.
  _IEFillMasked(&b, &mask, 0);
  const uint8_t want[] = {200, 0, 100, 150, 200, 200};
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(b.GetPixels_ie24RGB(x, 1).r, want[x]) << x;
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0).r, 200);
}

// ---- Resize and resample ----

TEST_F(Edit, ResampleSizes) {
  struct Case {
    // Requested sides follow three rules: -1 derives the side from the other one (300 x 400 / 200
    // = 600), 0 keeps the present side, and another negative counts by its size, so -300 gives
    // 300.
    int32_t w, h, reqW, reqH;
    // When set, the request is a box to fit into with the proportions kept: 1000 x 200 in 800 x
    // 800 is scaled by 0.8 to 800 x 160.
    bool keep;
    int32_t wantW, wantH;
  } cases[] = {
      {400, 200, -1, 300, false, 600, 300},   {400, 200, 0, 300, false, 400, 300},
      {400, 200, -300, 100, false, 300, 100}, {400, 200, 800, 800, true, 800, 400},
      {1000, 200, 800, 800, true, 800, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reqW) + "x" + std::to_string(c.reqH));
    TIEBitmap b(c.w, c.h, ie24RGB);
    TVevozAdProc::CreateFromBitmap(&b)->Resample(c.reqW, c.reqH, rfTriangle, c.keep);
    EXPECT_EQ(b.Width(), c.wantW);
    EXPECT_EQ(b.Height(), c.wantH);
  }
  TIEBitmap odd(301, 201, ie24RGB);
  // The factor form gives 150.5 x 100.5 here, and neither half may round up.
  TVevozAdProc::CreateFromBitmap(&odd)->Resample(0.5, rfNone);
  EXPECT_EQ(odd.Width(), 150);
  EXPECT_EQ(odd.Height(), 100);
}

// Both sides negative name no size: nothing happens, and no entry is saved.
TEST_F(Edit, BothSidesNegativeChangeNothing) {
  TIEBitmap b(40, 20, ie24RGB);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&b);
  proc.Resample(-1, -1, rfTriangle, false);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(proc.UndoCount(), 0);
  TIEBitmap target(3, 3, ie8g);
  proc.ResampleTo(&target, -2, -5);
  EXPECT_EQ(target.Width(), 3);
  // One negative side is still a valid request: the height follows the source, 10 x 20 / 40 = 5.
  // The result goes into target, so the source keeps its size and gets no undo entry.
  proc.ResampleTo(&target, 10, -1);
  EXPECT_EQ(target.Width(), 10);
  EXPECT_EQ(target.Height(), 5);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST_F(Edit, ResampleKeepsOneBitAndAlpha) {
  TIEBitmap bw(64, 32, ie1g);
  TVevozAdProc::CreateFromBitmap(&bw)->Resample(32, 16, rfProjectBW);
  EXPECT_EQ(bw.PixelFormat(), ie1g);
  // Only the filter differs from the call above: rfTriangle turns the 1-bit image into 24-bit
  // colour, where rfProjectBW kept its format.
  TVevozAdProc::CreateFromBitmap(&bw)->Resample(16, 8, rfTriangle);
  EXPECT_EQ(bw.PixelFormat(), ie24RGB);

  TIEBitmap a(40, 40, ie24RGB);
  a.AlphaChannel()->Fill(100.0);
  a.AlphaChannel()->SetFull(false);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&a);
  proc.Resample(20, 10, rfLanczos3);
  ASSERT_TRUE(a.HasAlphaChannel());
  EXPECT_EQ(a.AlphaChannel()->Width(), 20);
  // A uniform channel has to come through the filter unchanged, so 100 stays 100 at the new size.
  EXPECT_EQ(a.GetAlpha(10, 5), 100);
  TIEUndoSource source;
  int32_t op = 0, index;
  std::string caption;
  proc.GetUndoInfo(0, source, op, caption, index);
  EXPECT_EQ(op, 82);
  EXPECT_EQ(caption, "Resize Image");
}

TEST_F(Edit, ImageResizeCentresOnTheBackground) {
  TIEBitmap b(300, 200, ie24RGB);
  b.Fill(double(0x00FF00));
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&b);
  proc.SetBackground(0x0000FF);
  // The old picture starts at ((500 - 300) / 2, (500 - 200) / 2) = (100, 150) and ends at (399,
  // 349). The checks below take pixels on both sides of those edges. The 0 is the alpha of the new
  // area, and -1 selects Background as its colour.
  proc.ImageResize(500, 500, iehCenter, ievCenter, 0, -1);
  ASSERT_EQ(b.Width(), 500);
  ASSERT_EQ(b.Height(), 500);
  EXPECT_EQ(b.GetPixels_ie24RGB(99, 150), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetAlpha(99, 150), 0);
  EXPECT_EQ(b.GetPixels_ie24RGB(100, 150), (TRGB{0, 255, 0}));
  EXPECT_EQ(b.GetAlpha(100, 150), 255);
  EXPECT_EQ(b.GetPixels_ie24RGB(399, 349), (TRGB{0, 255, 0}));
  EXPECT_EQ(b.GetAlpha(400, 349), 0);
  proc.ImageResize(500, 500); // same size: no entry
  EXPECT_EQ(proc.UndoCount(), 1);

  // Margins on a 1 x 1 canvas: Background, not the given colour.
  TIEBitmap one(1, 1, ie24RGB);
  auto p1 = TVevozAdProc::CreateFromBitmap(&one);
  p1->SetBackground(0xFF0000);
  // This overload takes margins: 1 left, 0 top, 1 right and 1 bottom make 1 x 1 into 3 x 2, so
  // pixel (2, 1) lies in the added area.
  p1->ImageResize(1, 0, 1, 1, 255, 0x00FF00);
  ASSERT_EQ(one.Width(), 3);
  EXPECT_EQ(one.GetPixels_ie24RGB(2, 1), (TRGB{255, 0, 0}));
}

} // namespace
