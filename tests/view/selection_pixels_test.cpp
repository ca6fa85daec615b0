// Pixels through the view's selection: copying out, pasting in, handing over, alpha and colour.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Builds a view filled with one colour, selects part of it, runs a pixel operation and checks
// colour, alpha or size at chosen points. FilledSelectionView makes the view, BitmapPixel turns a
// bitmap pixel into a TColor for comparison, and FeatheredMask prepares a selection with two
// strengths. Select takes its right and bottom edges as exclusive, so the checks sit on the last
// pixel inside or the first one outside. Refused calls must raise EIEException with the exact
// text.
constexpr TColor kRedFill = TColor(0x0000FF);

std::unique_ptr<TVevozAdView> FilledSelectionView(int32_t bw = 100, int32_t bh = 80, TColor fill = kRedFill) {
  return viewtest::SelectionView(bw, bh, fill);
}

// Red goes into the low byte and blue into the high one, so a pure red pixel gives 0x0000FF, equal
// to kRedFill.
TColor BitmapPixel(TIEBitmap& b, int32_t x, int32_t y) {
  const TRGB p = b.GetPixels_ie24RGB(x, y);
  return TColor(p.r | (p.g << 8) | (p.b << 16));
}

// An 8-bit mask of 255 over 10..19 x 10..19 and 55 over 20..29 x 10..19.
void FeatheredMask(TVevozAdView& v) {
  v.Select(10, 10, 30, 20, iespReplace);
  // The depth has to be raised before the loop, because a mask with one bit per pixel cannot hold
  // 55.
  v.SetSelectionMaskDepth(8);
  TIEMask& m = *v.SelectionMask();
  for (int32_t y = 10; y < 20; ++y)
    for (int32_t x = 20; x < 30; ++x) m.SetPixel(x, y, 55);
  v.SelectCustom();
}

TEST(SelectionPixels, CopyFillsOrClearsTheUnselectedPart) {
  for (bool fill : {true, false}) {
    auto v = FilledSelectionView();
    v->SetBackground(clBlue);
    // The corner of the ellipse's box lies outside the ellipse, so pixel (0, 0) of the copy is
    // unselected while its middle is selected.
    v->SelectEllipse(50, 40, 40, 40, iespReplace);
    TIEBitmap out;
    v->CopySelectionToBitmap(&out, fill);
    // X1 and X2 are both inside the mask's box, hence the + 1.
    ASSERT_EQ(out.Width(), v->SelectionMask()->X2() - v->SelectionMask()->X1() + 1) << fill;
    EXPECT_EQ(BitmapPixel(out, out.Width() / 2, out.Height() / 2), kRedFill) << fill;
    if (fill) {
      EXPECT_EQ(BitmapPixel(out, 0, 0), clBlue);
    } else {
      ASSERT_TRUE(out.HasAlphaChannel());
      EXPECT_EQ(out.AlphaChannel()->GetPixels_ie8(0, 0), 0);
      EXPECT_EQ(out.AlphaChannel()->GetPixels_ie8(out.Width() / 2, out.Height() / 2), 255);
    }
  }
}

TEST(SelectionPixels, SelectedAreaAlpha) {
  auto v = FilledSelectionView();
  v->SetSelectedAreaAlpha(0);  // no selection: everything
  TIEBitmap* alpha = v->IEBitmap()->AlphaChannel();
  EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(alpha->GetPixels_ie8(99, 79), 0);

  auto f = FilledSelectionView();
  FeatheredMask(*f);
  // With -1 the alpha becomes 255 minus the mask value: 255 gives 0 and 55 gives 200.
  f->SetSelectedAreaAlpha(-1);
  TIEBitmap* fa = f->IEBitmap()->AlphaChannel();
  EXPECT_EQ(fa->GetPixels_ie8(15, 15), 0);
  EXPECT_EQ(fa->GetPixels_ie8(25, 15), 200);
  EXPECT_EQ(fa->GetPixels_ie8(50, 50), 255);  // unselected pixels keep theirs
  EXPECT_FALSE(fa->Full());
}

TEST(SelectionPixels, ApplyingABitmapKeepsItsRatioInTheSelectionsCorner) {
  auto v = FilledSelectionView(100, 80, clWhite);
  v->Select(10, 10, 50, 50, iespReplace);
  // The picture is twice as wide as high, so in the 40 x 40 selection it shrinks to 40 x 20 and
  // fills rows 10 to 29.
  TIEBitmap src(100, 50, ie24RGB);
  src.Fill(double(clGreen));
  v->ApplyBitmapToSelection(&src, false, true, true);
  TIEBitmap& b = *v->IEBitmap();
  EXPECT_EQ(BitmapPixel(b, 10, 10), clGreen);
  EXPECT_EQ(BitmapPixel(b, 49, 29), clGreen);
  EXPECT_EQ(BitmapPixel(b, 49, 30), clWhite);  // 40 x 20 only
  EXPECT_EQ(BitmapPixel(b, 9, 10), clWhite);

  // Without a selection the picture covers the whole bitmap.
  v->Deselect();
  // A square picture reaches both far corners of the 100 x 80 bitmap only if its ratio is given
  // up; the second flag is the one that differs from the call above.
  TIEBitmap grey(10, 10, ie8g);
  grey.Fill(0.0);
  v->ApplyBitmapToSelection(&grey, false, false, true);
  EXPECT_EQ(BitmapPixel(b, 0, 0), clBlack);
  EXPECT_EQ(BitmapPixel(b, 99, 79), clBlack);
}

TEST(SelectionPixels, AssigningTheSelection) {
  auto v = FilledSelectionView();
  v->Select(10, 10, 30, 20, iespReplace);
  // Starts at 5 x 5, so the sizes below show that the target takes the selection's size.
  auto other = FilledSelectionView(5, 5, clWhite);
  v->AssignSelTo(other.get());
  EXPECT_EQ(other->IEBitmap()->Width(), 20);
  EXPECT_EQ(other->IEBitmap()->Height(), 10);
  EXPECT_EQ(BitmapPixel(*other->IEBitmap(), 3, 3), kRedFill);

  TBitmap bmp;
  v->AssignSelTo(&bmp);
  EXPECT_EQ(bmp.Width(), 20);
  TImage image;
  v->Deselect();
  v->AssignSelTo(&image);
  EXPECT_EQ(image.Picture()->Bitmap()->Width(), 100);

  TStringList list;
  try {
    v->AssignSelTo(&list);
    FAIL() << "a string list was accepted";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Invalid Destination");
  }
}

TEST(SelectionPixels, AlphaRenderingAndColours) {
  auto v = FilledSelectionView(10, 10);
  TBitmap dest;
  dest.SetSize(20, 20);
  try {
    v->CopyToBitmapWithAlpha(&dest, 0, 0);
    FAIL() << "a bitmap without alpha was rendered";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Bitmap does not have an alpha channel");
  }
  // The call above failed for want of an alpha channel; asking for it here gives the bitmap one,
  // and the same method then succeeds.
  v->IEBitmap()->AlphaChannel()->Fill(255.0);
  // The 10 x 10 picture lands on 5 to 14 in both directions, so (7, 7) shows its pixel (2, 2).
  v->CopyToBitmapWithAlpha(&dest, 5, 5);
  EXPECT_EQ(dest.Canvas()->Pixels(7, 7), kRedFill);

  // Covers pixels 2 and 3 in each direction, which leaves (5, 5) untouched.
  v->Select(2, 2, 4, 4, iespReplace);
  v->SetSelectedPixelsColor(TRGB{0, 255, 0});
  EXPECT_EQ(BitmapPixel(*v->IEBitmap(), 3, 3), clLime);
  EXPECT_EQ(BitmapPixel(*v->IEBitmap(), 5, 5), kRedFill);
  v->IEBitmap()->AlphaChannel()->SetPixels_ie8(8, 8, 10);
  // TRGB lists blue first, so this colour is blue. Only (8, 8) has an alpha within 0 to 20, and it
  // changes although it lies outside the selection.
  v->SetAlphaRangePixelsColor(0, 20, TRGB{255, 0, 0});
  EXPECT_EQ(BitmapPixel(*v->IEBitmap(), 8, 8), clBlue);
  EXPECT_EQ(BitmapPixel(*v->IEBitmap(), 7, 8), kRedFill);
}

TEST(SelectionPixels, OnlyImageLayersAnswer) {
  auto v = FilledSelectionView();
  v->Select(10, 10, 30, 20, iespReplace);
  // The new text layer becomes the current one, which the assertion below confirms before the
  // calls are tried.
  v->LayersAdd(ielkText, 0, 0, 20, 20);
  ASSERT_FALSE(v->IsIEBitmapValid());
  TIEBitmap out;
  TBitmap bmp;
  const std::function<void()> calls[] = {
      [&] { v->CopySelectionToBitmap(&out, true); },
      [&] { v->AssignSelTo(&bmp); },
      [&] { v->CopyToBitmapWithAlpha(&bmp, 0, 0); },
      [&] { v->SetSelectedPixelsColor(TRGB{0, 0, 0}); },
  };
  // ADD_FAILURE lets the loop go on to the remaining calls, where FAIL would leave the test at the
  // first one accepted.
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "a text layer was accepted";
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "Method only supported for image layers");
    }
  }
}

}  // namespace
