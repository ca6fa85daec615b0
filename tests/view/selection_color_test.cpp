// Selecting by colour (ranges, single colours, palette index, alpha, the magic wand, the chroma
// key) and the measures of a selection.
#include <gtest/gtest.h>

#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/gui/input_state.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

const TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};

// The right and bottom ends are exclusive: corners (10, 10) and (30, 30) paint 10..29 on both
// axes, 400 pixels. Nothing is clipped here, so callers pass corners that lie inside the bitmap.
void FillRect(TIEBitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TRGB c) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) b->SetPixels_ie24RGB(x, y, c);
}

// A white 100 x 80 image with black squares A (10..29, 10..29) and B (50..69, 10..29); the view
// works in bitmap coordinates.
std::unique_ptr<TVevozAdView> TwoSquares() {
  // The input state lives outside the view, so it is reset first; otherwise keys set by an earlier
  // test could reach this one.
  IEResetInputState();
  auto v = viewtest::ShownView(100, 80, false);
  TIEBitmap* b = v->IEBitmap();
  b->Allocate(100, 80, ie24RGB);
  b->Fill(double(clWhite));
  FillRect(b, 10, 10, 30, 30, kBlack);
  FillRect(b, 50, 10, 70, 30, kBlack);
  // The pixels were written straight into the bitmap, so the view is told to take up the new size
  // and content before anything is selected.
  v->Update();
  v->SetSelectionBase(iesbBitmap);
  return v;
}

// A non-zero mask value counts as selected, so the same check serves 1-bit masks and 8-bit ones.
// The coordinates are bitmap pixels, whatever the selection base is.
bool Sel(TVevozAdView& v, int32_t x, int32_t y) { return v.SelectionMask()->GetPixel(x, y) != 0; }

TEST(SelectByColor, RangeSelectsTheDarkPixelsOfABlackAndWhiteImage) {
  for (TIEPixelFormat f : {ie24RGB, ie1g}) {
    auto v = TwoSquares();
    v->IEBitmap()->SetPixelFormat(f);  // the same picture, read pixel by pixel when not 24-bit
    // Both ends of the range are colours: black lies within 0..10 in each channel, white with its
    // 255 does not.
    v->SelectColors(TRGB{0, 0, 0}, TRGB{10, 10, 10}, iespReplace);
    EXPECT_TRUE(v->Selected()) << f;
    EXPECT_TRUE(Sel(*v, 10, 10) && Sel(*v, 29, 29) && Sel(*v, 60, 20)) << f;
    EXPECT_FALSE(Sel(*v, 30, 10) || Sel(*v, 5, 5) || Sel(*v, 40, 50)) << f;
    // Two squares of 20 x 20 pixels make 2 * 400 = 800, so the area also proves that no white
    // pixel slipped in.
    EXPECT_EQ(v->CalcSelectionArea(ieuPixels), 800) << f;
    EXPECT_EQ(v->SelectionMask()->X1(), 10);
    // X2 is the last selected column itself, not the one after it: B covers 50..69.
    EXPECT_EQ(v->SelectionMask()->X2(), 69);
  }
}

TEST(SelectByColor, SingleColourAddsWhateverTheOperation) {
  auto v = TwoSquares();
  v->SelectRect(80, 60, 90, 70, iespReplace, false, false);
  v->EndSelect();
  // Although the operation says subtract, the rectangle selected before survives and both black
  // squares join it. Only the replace further down starts from an empty selection, which is why
  // the black square is gone after it.
  v->SelectColors(kBlack, iespSubtract);
  EXPECT_TRUE(Sel(*v, 85, 65));  // kept
  EXPECT_TRUE(Sel(*v, 20, 20) && Sel(*v, 60, 20));
  EXPECT_FALSE(Sel(*v, 40, 20));
  v->SelectColors(kWhite, iespReplace);
  EXPECT_FALSE(Sel(*v, 20, 20));
  EXPECT_TRUE(Sel(*v, 40, 20));
}

TEST(SelectByColor, PaletteIndexAndAlpha) {
  auto v = TwoSquares();
  v->IEBitmap()->SetPixelFormat(ie8p);
  // The index is read from a pixel known to be black, so the test does not depend on how the
  // conversion orders the palette.
  const int32_t black = v->IEBitmap()->GetPixels_ie8(20, 20);
  v->SelectColors(black, iespReplace);
  EXPECT_TRUE(Sel(*v, 20, 20) && Sel(*v, 60, 20));
  EXPECT_FALSE(Sel(*v, 40, 20));

  auto w = TwoSquares();
  w->SelectColors(int32_t(0), iespReplace);  // not a palette image: nothing happens
  EXPECT_FALSE(w->Selected());
  TIEBitmap* a = w->IEBitmap()->AlphaChannel();
  // Alpha is zero everywhere except for a 10 x 10 block at x 5..14, y 40..49. Its value of 200 is
  // below full opacity and must still count as not transparent.
  a->Fill(0);
  for (int32_t y = 40; y < 50; ++y)
    for (int32_t x = 5; x < 15; ++x) a->SetPixels_ie8(x, y, 200);
  w->SelectNonAlpha(iespReplace);
  EXPECT_TRUE(Sel(*w, 5, 40) && Sel(*w, 14, 49));
  EXPECT_FALSE(Sel(*w, 20, 20) || Sel(*w, 15, 40));
  w->SetEnableAlphaChannel(false);
  // The selection made a moment ago has to go first, or Selected() would stay true and hide
  // whether the second call selected anything.
  w->Deselect();
  w->SelectNonAlpha(iespReplace);
  EXPECT_FALSE(w->Selected());
}

TEST(SelectByColor, MagicWandModesAndOperations) {
  // A: the clicked square; B: the other black square; C: (80, 60)-(90, 70) selected first;
  // D: (0, 0)-(40, 40), selected first for the subtractions.
  struct Case {
    TIEMagicWandMode mode;
    TIESelOp op;
    // What must hold after the click: a, b and c tell whether those areas are selected, polygons
    // whether outlines remain beside the mask. Inclusive replace leaves an outline while exclusive
    // and global replace leave only mask pixels; when adding, the rectangle C already supplies
    // one.
    bool a, b, c, polygons;
  } cases[] = {
      {iewInclusive, iespReplace, true, false, false, true}, {iewExclusive, iespReplace, true, false, false, false},
      {iewGlobal, iespReplace, true, true, false, false},    {iewInclusive, iespAdd, true, false, true, true},
      {iewExclusive, iespAdd, true, false, true, true},      {iewGlobal, iespAdd, true, true, true, true},
      {iewInclusive, iespSubtract, false, false, false, false},
      {iewExclusive, iespSubtract, false, false, false, false},
      {iewGlobal, iespSubtract, false, false, false, false},
  };
  for (const Case& k : cases) {
    auto v = TwoSquares();
    v->SetMagicWandMode(k.mode);
    // A subtraction needs something to take from, so D covers A completely. The other operations
    // start from C, which touches neither square and so shows whether the old selection was kept.
    if (k.op == iespSubtract) v->SelectRect(0, 0, 40, 40, iespReplace, false, false);
    else v->SelectRect(80, 60, 90, 70, iespReplace, false, false);
    v->EndSelect();
    v->SelectMagicWand(20, 20, k.op);
    const auto msg = testing::Message() << "mode " << k.mode << " op " << k.op;
    EXPECT_EQ(Sel(*v, 20, 20) && Sel(*v, 10, 10) && Sel(*v, 29, 29), k.a) << msg;
    // White columns 30..49 separate A from B, so only the global mode, which does not need
    // connected pixels, can reach B from a click in A.
    EXPECT_EQ(Sel(*v, 60, 20), k.b) << msg;
    EXPECT_EQ(Sel(*v, 85, 65), k.c) << msg;
    EXPECT_EQ(!v->VectorizedSelection()->IsEmpty(), k.polygons) << msg;
    EXPECT_FALSE(Sel(*v, 40, 60)) << msg;
    // Both probes lie in D but outside A, at (35, 35) beyond its corner and at (5, 5) before it,
    // so the wand must have cut out the black square alone.
    if (k.op == iespSubtract) {
      EXPECT_TRUE(Sel(*v, 35, 35) && Sel(*v, 5, 5)) << msg;  // the rest of D stays
      EXPECT_TRUE(v->Selected()) << msg;
    }
  }
}

TEST(SelectByColor, WandClickOutsideTheImageChangesNothing) {
  auto v = TwoSquares();
  v->SelectRect(80, 60, 90, 70, iespReplace, false, false);
  v->EndSelect();
  for (TIEMagicWandMode m : {iewInclusive, iewExclusive, iewGlobal}) {
    v->SetMagicWandMode(m);
    // One point beyond each edge. Valid columns are 0..99 and rows 0..79, so x = 100 and y = 80
    // are the first ones outside.
    for (const TPoint p : {TPoint{-1, 10}, TPoint{100, 10}, TPoint{10, 80}, TPoint{10, -3}}) {
      v->SelectMagicWand(p.X, p.Y, iespReplace);
      // The operation is a replace, so a click that was not ignored would have dropped the
      // rectangle; its four corners must still be there.
      EXPECT_EQ(v->VectorizedSelection()->PointsCount(), 4) << m << " " << p.X << "," << p.Y;
      EXPECT_TRUE(Sel(*v, 85, 65));
      EXPECT_FALSE(Sel(*v, 20, 20));
    }
  }
}

TEST(SelectByColor, WandAndChromaKeyClicksOfTheMouse) {
  auto v = TwoSquares();
  v->SetSelectionBase(iesbClientArea);
  v->SetMagicWandMode(iewExclusive);
  v->SetMouseInteractGeneral({miSelectMagicWand});
  // Mouse events carry client points, so the bitmap pixel is converted first. The left button is
  // part of the state on the press but no longer on the release.
  auto click = [&](int32_t bx, int32_t by, TShiftState s) {
    const int32_t x = v->XBmp2Scr(bx), y = v->YBmp2Scr(by);
    v->DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x, y);
    v->DoMouseUp(mbLeft, s, x, y);
  };
  click(20, 20, {});
  EXPECT_TRUE(Sel(*v, 20, 20));
  click(60, 20, {ssShift});  // Shift adds
  EXPECT_TRUE(Sel(*v, 20, 20) && Sel(*v, 60, 20));
  click(20, 20, {ssCtrl});  // Ctrl takes away
  EXPECT_FALSE(Sel(*v, 20, 20));
  EXPECT_TRUE(Sel(*v, 60, 20));
}

// A green screen: backdrop (20, 190, 40) with a little grain, a skin-toned subject in the middle.
std::unique_ptr<TVevozAdView> GreenScreen() {
  IEResetInputState();
  auto v = viewtest::ShownView(120, 90, false);
  TIEBitmap* b = v->IEBitmap();
  b->Allocate(120, 90, ie24RGB);
  // The grain is computed, not random, so each run sees the same picture: the remainder is 0..4
  // and green stays in 188..192. Pixel (1, 0) gives 7 % 5 = 2, hence 190. TRGB is filled blue
  // first, so 40 is blue and 20 is red.
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x) b->SetPixels_ie24RGB(x, y, TRGB{40, uint8_t(188 + (x * 7 + y * 3) % 5), 20});
  FillRect(b, 45, 30, 75, 65, TRGB{90, 130, 210});
  v->Update();
  v->SetSelectionBase(iesbBitmap);
  return v;
}

TEST(SelectByColor, ChromaKeyClickTakesTheKeyFromThePixel) {
  auto v = GreenScreen();
  v->SetSelectionBase(iesbClientArea);
  v->SetMouseInteractGeneral({miSelectChromaKey});
  v->ChromaKeyOptions()->Mode = iecBackground;
  const int32_t x = v->XBmp2Scr(10), y = v->YBmp2Scr(10);
  v->DoMouseDown(mbLeft, {ssLeft}, x, y);
  v->DoMouseUp(mbLeft, {}, x, y);
  // The key must equal the clicked pixel with its grain, here green 188 since (70 + 30) % 5 = 0,
  // and not an average of the backdrop.
  const TRGB k = v->IEBitmap()->GetPixels(10, 10);
  EXPECT_EQ(v->ChromaKeyOptions()->KeyColor, RGBToTColor(k.r, k.g, k.b));
  EXPECT_TRUE(Sel(*v, 10, 10) && Sel(*v, 100, 70));
  EXPECT_FALSE(Sel(*v, 60, 47));
}

TEST(SelectByColor, ChromaKeySelectsSubjectOrBackdrop) {
  struct Case {
    TIEChromaKeySelectionMode mode;
    // A position of -1, -1 names no pixel, so the key has to be found from the picture; 5, 5 takes
    // it from the backdrop.
    int32_t keyX, keyY;
    bool subject, backdrop;
  } cases[] = {
      {iecSubject, -1, -1, true, false},
      {iecBackground, -1, -1, false, true},
      {iecSubject, 5, 5, true, false},
  };
  for (const Case& k : cases) {
    auto v = GreenScreen();
    v->ChromaKeyOptions()->Mode = k.mode;
    v->SelectChromaKey(k.keyX, k.keyY, iespReplace);
    const auto msg = testing::Message() << k.mode << " " << k.keyX;
    // A key found without a click is used for this selection only and is not written back to the
    // options.
    if (k.keyX == -1) {
      EXPECT_EQ(v->ChromaKeyOptions()->KeyColor, clNone) << msg;
    }
    EXPECT_EQ(Sel(*v, 60, 47) && Sel(*v, 45, 30) && Sel(*v, 74, 64), k.subject) << msg;
    EXPECT_EQ(Sel(*v, 5, 5) && Sel(*v, 110, 80) && Sel(*v, 44, 47), k.backdrop) << msg;
    // The combined checks above turn false as soon as one probe fails, so this one makes sure that
    // subject and backdrop really got opposite results.
    EXPECT_EQ(Sel(*v, 60, 47), !Sel(*v, 5, 5)) << msg;
    EXPECT_TRUE(v->Selected()) << msg;
  }
  auto v = GreenScreen();
  v->SetEnableAlphaChannel(false);
  v->SelectChromaKey(-1, -1, iespReplace);
  EXPECT_FALSE(v->Selected());
}

TEST(SelectionMeasures, RectangleAndMaskMeasures) {
  auto v = TwoSquares();
  v->SelectRect(0, 0, 10, 10, iespReplace, false, false);
  v->EndSelect();
  EXPECT_EQ(v->SelectionShape(), 1);
  EXPECT_DOUBLE_EQ(v->CalcSelectionArea(ieuPixels), 100);
  EXPECT_DOUBLE_EQ(v->CalcSelectionLen(ieuPixels), 40);
  EXPECT_EQ(v->CalcSelectionCentroid(), (TPoint{5, 5}));
  v->SetDPI(100, 100);
  // At 100 dots per inch, 100 square pixels are 100 / (100 * 100) = 0.01 square inches and a
  // length of 40 pixels is 0.4 inches. Areas scale with the square of the unit, hence 2.54 twice
  // for centimetres.
  EXPECT_NEAR(v->CalcSelectionArea(ieuInches), 0.01, 1e-12);
  EXPECT_NEAR(v->CalcSelectionLen(ieuInches), 0.4, 1e-12);
  EXPECT_NEAR(v->CalcSelectionArea(ieuCentimeters), 0.01 * 2.54 * 2.54, 1e-12);

  // Two polygons: a 10 x 10 square and a right triangle of legs 6 and 8.
  TIEVectorizedSelection& vs = *v->VectorizedSelection();
  vs.BeginNewPolygon(1);
  for (const TPoint p : {TPoint{20, 20}, TPoint{26, 20}, TPoint{20, 28}}) vs.AddPt(p.X, p.Y);
  // The square gives 100 and the triangle 6 * 8 / 2 = 24. For the length, the perimeters 40 and 6
  // + 8 + 10 = 24 add up to 64.
  EXPECT_DOUBLE_EQ(v->CalcSelectionArea(ieuPixels), 124);
  EXPECT_DOUBLE_EQ(v->CalcSelectionLen(ieuPixels), 64);
  EXPECT_EQ(v->CalcSelectionCentroid(), (TPoint{5, 5}));  // of the first polygon
  EXPECT_EQ(v->SelectionShape(), 0);

  // Mask pixels only: the square A.
  v->SetMagicWandMode(iewExclusive);
  v->SelectMagicWand(15, 15, iespReplace);
  EXPECT_DOUBLE_EQ(v->CalcSelectionArea(ieuPixels), 400);
  EXPECT_EQ(v->CalcSelectionCentroid(), (TPoint{20, 20}));  // mean 19.5, plus one, halves to even
  v->Deselect();
  EXPECT_EQ(v->CalcSelectionArea(ieuPixels), 0);
  EXPECT_EQ(v->CalcSelectionLen(ieuPixels), 0);
  EXPECT_EQ(v->CalcSelectionCentroid(), (TPoint{0, 0}));
}

}  // namespace
