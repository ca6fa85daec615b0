// The processing component on an image view's selection: framed operations change only the
// selected pixels and read only the selection's box; the clipboard copies, cuts and pastes it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/selection_paste.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "library/init.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"

namespace {

uint8_t Red(TIEBitmap& b, int32_t x, int32_t y) { return b.GetPixels_ie24RGB(x, y).r; }

class SelectionProc : public pixtest::TGuiSuite<"selection_proc_test"> {
protected:
  void SetUp() override {
    v.SetSelectionBase(iesbBitmap);
    Fill(40, 30, 100);
  }
  void Fill(int32_t w, int32_t h, uint8_t value) {
    v.GetIEBitmap()->Allocate(w, h, ie24RGB);
    v.GetIEBitmap()->Fill(double(TColor(value | (value << 8) | (value << 16))));
    v.Update();
  }
  TIEBitmap& B() { return *v.GetIEBitmap(); }

  TIEImagingLibraryScope fScope;
  TVevozAdView v;
};

TEST_F(SelectionProc, NegativeBlendsAFeatheredEdge) {
  v.Select(10, 10, 30, 20, iespReplace);
  v.MakeSelectionFeather(2);
  TIEMask& m = *v.SelectionMask();
  v.Proc()->Negative();
  // Each pixel moves from 100 toward its negative 155 by the mask's value (of 255, to the nearest).
  struct Case {
    int32_t x, y;
  } cases[] = {{20, 15}, {10, 15}, {8, 15}, {0, 0}};
  for (const Case& c : cases) {
    const int32_t mv = m.GetPixel(c.x, c.y);
    EXPECT_EQ(Red(B(), c.x, c.y), (100 * (255 - mv) + 155 * mv + 127) / 255) << c.x << "," << c.y << " mask " << mv;
  }
  EXPECT_GT(m.GetPixel(10, 15), 0);  // the edge is soft
  EXPECT_LT(m.GetPixel(10, 15), 255);
  EXPECT_GT(Red(B(), 20, 15), 150);
}

TEST_F(SelectionProc, FiltersReadOnlyTheSelectionsBox) {
  Fill(40, 30, 255);
  for (int32_t y = 0; y < 30; ++y) B().SetPixels_ie24RGB(9, y, TRGB{0, 0, 0});
  v.Select(10, 5, 30, 25, iespReplace);
  v.Proc()->Blur(3);
  EXPECT_EQ(Red(B(), 10, 15), 255);  // the black column beside the box is not seen
  EXPECT_EQ(Red(B(), 9, 15), 0);     // nor changed

  v.Deselect();
  v.Proc()->Blur(3);
  EXPECT_LT(Red(B(), 10, 15), 255);  // without a selection it is
}

// A flood fill's seed is a pixel of the image, also when the fill works on the selection's box.
TEST_F(SelectionProc, FloodFillsStartAtTheirSeedInsideASelection) {
  struct TCase {
    const char* Name;
    std::function<void(TVevozAdProc&)> Fill;
    std::function<bool(int32_t, int32_t)> Filled; // whether the pixel was reached
  } cases[] = {
      {"CastColor", [](TVevozAdProc& p) { p.CastColor(15, 12, TColor(0x0000FF), 0, 1, false, -1); },
       [&](int32_t x, int32_t y) { return B().GetPixels_ie24RGB(x, y) == TRGB{0, 0, 255}; }},
      {"CastAlpha", [](TVevozAdProc& p) { p.CastAlpha(15, 12, 0, 0, 1, false, clNone); },
       [&](int32_t x, int32_t y) { return B().HasAlphaChannel() && B().GetAlpha(x, y) == 0; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two flat halves: the seed's (x < 20) and the other.
    Fill(40, 30, 100);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 20; x < 40; ++x)
        B().SetPixels_ie24RGB(x, y, TRGB{200, 200, 200});
    B().RemoveAlphaChannel();
    v.Select(10, 5, 30, 25, iespReplace);
    c.Fill(*v.Proc());
    EXPECT_TRUE(c.Filled(15, 12));  // the seed
    EXPECT_TRUE(c.Filled(11, 20));  // its half, inside the selection
    EXPECT_FALSE(c.Filled(25, 17)); // the other half (where the seed would be taken in box terms)
    EXPECT_FALSE(c.Filled(5, 12));  // its half, outside the selection
    v.Deselect();
  }
}

TEST_F(SelectionProc, AMaskOfAnotherSizeIsNotUsed) {
  v.Select(10, 10, 30, 20, iespReplace);
  // The picture grows under the selection: its mask no longer fits and the whole image is taken.
  Fill(80, 60, 100);
  v.Proc()->Negative();
  EXPECT_EQ(Red(B(), 70, 50), 155);
  EXPECT_EQ(Red(B(), 0, 0), 155);
}

TEST_F(SelectionProc, SelectionUndoEntriesBringTheSelectionBack) {
  v.Proc()->SetAutoUndo(true);
  v.Select(10, 10, 30, 20, iespReplace);
  v.Proc()->SaveUndo("selection", ieuSelection, true, 0);
  v.Select(0, 0, 5, 5, iespReplace);
  v.Proc()->Undo();
  ASSERT_TRUE(v.Selected());
  EXPECT_EQ((TRect{v.SelX1(), v.SelY1(), v.SelX2(), v.SelY2()}), (TRect{10, 10, 30, 20}));
  EXPECT_NE(v.SelectionMask()->GetPixel(15, 15), 0);
  EXPECT_EQ(v.SelectionMask()->GetPixel(2, 2), 0);
}

TEST_F(SelectionProc, CopyCutAndPasteTheSelection) {
  Fill(300, 300, 200);
  v.SetBackground(TColor(0));
  v.Proc()->SetAutoUndo(true);
  EXPECT_FALSE(v.Proc()->CanCopyToClipboard(iecpSelection));
  v.Select(0, 0, 300, 300, iespReplace);
  ASSERT_TRUE(v.Proc()->CanCopyToClipboard(iecpSelection));
  ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpSelection));
  EXPECT_EQ(Red(B(), 5, 5), 200);

  // The cut leaves the background colour and an undo entry that brings the pixels back.
  const int32_t undos = v.Proc()->UndoCount();
  v.Select(0, 0, 10, 10, iespReplace);
  ASSERT_TRUE(v.Proc()->CutToClipboard(iecpSelection, false, false));
  EXPECT_EQ(Red(B(), 5, 5), 0);
  EXPECT_EQ(Red(B(), 15, 15), 200);
  EXPECT_EQ(v.Proc()->UndoCount(), undos + 1);
  v.Proc()->Undo();
  EXPECT_EQ(Red(B(), 5, 5), 200);

  // The cut left its 10 x 10 on the clipboard: the 300 x 300 is copied again.
  v.Select(0, 0, 300, 300, iespReplace);
  ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpSelection));
  Fill(200, 100, 50);
  v.Select(10, 10, 110, 60, iespReplace);
  ASSERT_TRUE(v.Proc()->CanPasteFromClipboard(iecpSelection, false));
  ASSERT_TRUE(v.Proc()->PasteFromClipboard(iecpSelection, false, true, false));
  EXPECT_EQ(Red(B(), 10, 10), 200);
  EXPECT_EQ(Red(B(), 59, 59), 200);
  EXPECT_EQ(Red(B(), 60, 10), 50);  // kept at 50 x 50
  EXPECT_EQ(Red(B(), 9, 10), 50);
  EXPECT_TRUE(v.Selected());
  EXPECT_EQ(v.SelectionMask()->X2(), 109);  // the selection itself stays as it was

  v.Deselect();
  EXPECT_FALSE(v.Proc()->PasteFromClipboard(iecpSelection, false, true, false));
}

TEST(SelectionPaste, TransparentPixelsStayOutAndTheMaskIsKept) {
  TIEImagingLibraryScope scope;
  struct Case {
    const char* name;
    bool mergeAlpha, keepRatio;
    uint8_t at00, at10, at11;  // red at (0, 0), (1, 0) and (1, 1) of the box
  } cases[] = {
      {"alpha merged", true, false, 9, 0, 0},    // the source's right pixel is transparent
      {"alpha ignored", false, false, 9, 9, 9},
      {"2 x 1 ratio kept", false, true, 9, 9, 0},
  };
  for (const Case& c : cases) {
    TIEBitmap dest(6, 6, ie24RGB);
    dest.Fill(0.0);
    TIEBitmap src(2, 1, ie24RGB);
    src.Fill(double(TColor(9)));
    src.AlphaChannel()->Fill(255.0);
    src.AlphaChannel()->SetPixels_ie8(1, 0, 0);
    TIEMask mask;
    mask.AllocateBits(6, 6, 1);
    mask.SetRectangle(2, 2, 3, 3, 1);
    IEPasteIntoSelection(&src, &dest, &mask, c.mergeAlpha, c.keepRatio, true);
    EXPECT_EQ(Red(dest, 2, 2), c.at00) << c.name;
    EXPECT_EQ(Red(dest, 3, 2), c.at10) << c.name;
    EXPECT_EQ(Red(dest, 3, 3), c.at11) << c.name;
    EXPECT_EQ(Red(dest, 4, 4), 0) << c.name;
    EXPECT_NE(mask.GetPixel(3, 2), 0) << c.name;  // the caller's mask is untouched
  }
}

}  // namespace
