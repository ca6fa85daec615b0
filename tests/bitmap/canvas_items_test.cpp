// Text and hint boxes, the dialog background, owner-drawn list items, owner-drawn combo boxes and
// constant-alpha fills.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/dialog_helpers.h"
#include "library/init.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/string_list.h"
#include "support/gui_app.h"
#include "canvas_test_support.h"

namespace {

using canvastest::Filled;
using canvastest::Rgb;

class CanvasItems : public pixtest::TGuiSuite<"canvas_items_test"> {
protected:
  TIEImagingLibraryScope fScope;
};

TEST_F(CanvasItems, TextBoxKeepsWhatWasUnderItAndStaysInside) {
  auto b = Filled(120, 60, 0);
  // The largest value is 119 + 59 = 178, so the sum fits a byte without wrapping and neighbouring
  // pixels differ. A copy taken from the wrong place would show.
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 120; ++x)
      static_cast<uint8_t*>(b->ScanLine(y))[3 * x] = uint8_t(x + y); // a pattern to keep
  auto before = Filled(120, 60, 0);
  // This copy is made before the box is drawn and serves as the reference for what lay beneath it.
  before->Canvas()->Draw(0, 0, b.get());
  TBrush brush;
  brush.SetColor(0x00FFFF);
  TFont font;
  TBitmap saved;
  // A box starting here would run out of the 120 x 60 area. The call takes x and y by reference
  // and moves them, so afterwards the box ends exactly at the right and bottom edges.
  int32_t x = 110, y = 55;
  IEDrawTextBox(b->Canvas(), x, y, 0xFFFFFF, 0x808080, 120, 60, &saved, &brush, &font, "Note");
  const int32_t w = saved.Width(), h = saved.Height();
  // The box is as wide as its text plus 12 pixels, and saved takes the size of the box. A caller
  // can put the old pixels back by drawing saved at the adjusted x and y.
  EXPECT_EQ(w, b->Canvas()->TextWidth("Note") + 12);
  EXPECT_EQ(x, 120 - w);
  EXPECT_EQ(y, 60 - h);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      ASSERT_EQ(Rgb(saved, i, j), Rgb(*before, x + i, y + j));
  EXPECT_EQ(Rgb(*b, x, y + 3), 0xFFFFFFu);         // light left edge
  EXPECT_EQ(Rgb(*b, x + w - 1, y + 3), 0x808080u); // dark right edge
  EXPECT_EQ(Rgb(*b, x + 2, y + 2), 0xFFFF00u);     // the brush (0x00FFFF as a colour value)
  EXPECT_EQ(Rgb(*b, x - 1, y - 1), Rgb(*before, x - 1, y - 1));
}

TEST_F(CanvasItems, HintBoxSizeStyleAndPlacement) {
  TIEGlobalSettings* s = IEGlobalSettings();
  TIEHintStyle style;
  // Colour values hold red in the low byte, so 0x0000FF is red and reads back from Rgb as
  // 0xFF0000.
  style.BorderColor = 0x0000FF;
  style.FillColor = 0xFFFFFF;
  style.Transparency = 255;
  s->SetHintStyle(style);
  auto b = Filled(300, 100, 0);
  TCanvas* c = b->Canvas();
  // The first string sets a minimum width: thirteen zeros are wider than "12", so the box is their
  // width plus 16 and need not change size as shorter values come and go.
  const TRect r = IEDrawHintBox(c, 10, 10, false, "0000000000000", "12");
  const int32_t minWidth = c->TextWidth("0000000000000");
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Width(), minWidth + 16);
  EXPECT_EQ(Rgb(*b, r.Left, r.Top + 2), 0xFF0000u); // the border
  EXPECT_EQ(Rgb(*b, r.Right - 3, r.Top + 2), 0xFFFFFFu);
  // With the flag true, the given point is the centre of the box, not its top left corner. The
  // wider of the two lines sets the width.
  const TRect two = IEDrawHintBox(c, 200, 50, true, "", "first line\nsecond");
  EXPECT_EQ(two.Width(), c->TextWidth("first line") + 16);
  // Dividing by 2.0 keeps the half pixel of an odd size, and the tolerance of 1 covers the
  // rounding of the box's position.
  EXPECT_NEAR((two.Left + two.Right) / 2.0, 200, 1);
  EXPECT_NEAR((two.Top + two.Bottom) / 2.0, 50, 1);
  EXPECT_GT(two.Height(), r.Height() + c->TextHeight("W") / 2);

  style.Transparency = 128;
  s->SetHintStyle(style);
  auto dark = Filled(100, 60, 0);
  const TRect t = IEDrawHintBox(dark->Canvas(), 5, 5, false, "", "x");
  EXPECT_NEAR(int(Rgb(*dark, t.Right - 3, t.Top + 3) & 0xFF), 128, 3); // white at half over black
  // The hint style is a global setting, so the default is put back for the tests that follow.
  s->SetHintStyle(TIEHintStyle());
}

TEST_F(CanvasItems, DialogBackgroundByStyle) {
  TIEGlobalSettings* s = IEGlobalSettings();
  TForm form;
  form.SetBounds(0, 0, 50, 30);
  // A child that is already there makes the later z-order check meaningful: the background image
  // has to go in front of it in the list, not at the end.
  form.InsertChild(std::make_unique<TObject>());
  TImage* image = nullptr;
  s->SetDialogBackgroundStyle(iedbDefault);
  // The default style has no picture, so the image pointer must stay null and no control is
  // created.
  IEPaintDialogBackground(&form, image);
  EXPECT_EQ(image, nullptr);

  s->SetDialogBackgroundStyle(iedbPaper);
  IEPaintDialogBackground(&form, image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(form.ZOrder().front(), image);
  TBitmap* pic = image->Picture()->Bitmap();
  EXPECT_EQ(pic->Width(), 50);
  EXPECT_EQ(pic->Height(), 30);
  const std::vector<double> bell = IEBellCurve(4, 130, 255, 0.5);
  // Row 5 uses bell[1], as the curve repeats after four rows. Multiplying by 0x010101 copies the
  // grey value into all three channels.
  for (int32_t y : {0, 1, 5})
    EXPECT_EQ(Rgb(*pic, 7, y), uint32_t(int(bell[size_t(y % 4)])) * 0x010101u);

  auto tile = std::make_shared<TBitmap>();
  tile->SetPixelFormat(pf24bit);
  tile->SetSize(2, 1);
  static_cast<uint8_t*>(tile->ScanLine(0))[0] = 0xFF; // (0, 0) blue, (1, 0) black
  s->SetDialogBackgroundStyle(iedbCustom);
  s->SetDialogBackgroundImage(std::make_shared<TBitmap>());
  // Setting an empty picture makes the style read as default although custom was set just before.
  // Once a real tile is set, the custom background is drawn without the style being set again.
  EXPECT_EQ(s->DialogBackgroundStyle(), iedbDefault); // an empty picture is no background
  s->SetDialogBackgroundImage(tile);
  // The existing image must be reused on a repaint. The checks below also read through pic, which
  // was fetched before this call.
  TImage* same = image;
  IEPaintDialogBackground(&form, image);
  EXPECT_EQ(image, same);
  // The tile is two pixels wide, so even columns such as 48 are blue and odd ones such as 49 are
  // black, in every row.
  EXPECT_EQ(Rgb(*pic, 48, 17), 0x0000FFu);
  EXPECT_EQ(Rgb(*pic, 49, 17), 0u);
  // Both settings are global and would otherwise carry over into later tests.
  s->SetDialogBackgroundStyle(iedbDefault);
  s->SetDialogBackgroundImage(nullptr);
}

// The columns holding a pixel of Colour in the item.
std::vector<int32_t> Columns(const TBitmap& b, uint32_t Colour) {
  std::vector<int32_t> cols;
  for (int32_t x = 0; x < b.Width(); ++x)
    for (int32_t y = 0; y < b.Height(); ++y)
      if (Rgb(b, x, y) == Colour) {
        cols.push_back(x);
        // One match is enough for a column, so each is listed once. They come in ascending order,
        // which lets callers use front and back as the leftmost and rightmost column.
        break;
      }
  return cols;
}

TEST_F(CanvasItems, LineEndItemsDecorateTheAskedEnd) {
  for (bool atEnd : {true, false}) {
    SCOPED_TRACE(atEnd ? "at end" : "at start");
    auto b = Filled(120, 20, 0xFF);
    TCanvas* c = b->Canvas();
    c->Brush()->SetColor(clWhite);
    IEDrawLineEndComboItem(c, TRect{0, 0, 120, 20}, true, ieesArrow, 0x000000, 0x000000, false, atEnd);
    // The arrow's head is many pixels tall at its end, the line one or two elsewhere.
    auto tall = [&](int32_t x) {
      // Counts the dark pixels in one column. The packed values are compared as whole numbers,
      // which is good enough here for black drawn on white.
      int n = 0;
      for (int32_t y = 0; y < 20; ++y)
        n += Rgb(*b, x, y) < 0x404040;
      return n;
    };
    // The two sample columns swap roles with the flag: for the end, x = 100 must cross the head
    // and x = 20 the thin line, and the reverse for the start.
    EXPECT_GE(tall(atEnd ? 100 : 20), 5);
    EXPECT_LE(tall(atEnd ? 20 : 100), 2);
    EXPECT_EQ(tall(3), 0); // the line starts at Left + 6
  }
  auto b = Filled(200, 20, 0xFF);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->Font()->SetColor(0x0000FF);
  IEDrawLineEndComboItem(b->Canvas(), TRect{0, 0, 200, 20}, true, ieesDot, 0, 0, true, true);
  // The sample is drawn in black and the caption in red, so searching for pure red finds the
  // caption alone. Its first column must be at 6 + 40 - 2 = 44 or later.
  const std::vector<int32_t> red = Columns(*b, 0xFF0000);
  ASSERT_FALSE(red.empty());
  EXPECT_GE(red.front(), 6 + 40 - 2); // the caption after the sample (L = 40)
}

TEST_F(CanvasItems, ImageAndBitmapListItems) {
  TImageList list;
  list.SetSize(8, 8);
  TBitmap glyph;
  glyph.SetPixelFormat(pf32bit);
  glyph.SetSize(8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      std::memcpy(static_cast<uint8_t*>(glyph.ScanLine(y)) + 4 * x, "\x00\x00\xFF\xFF", 4); // opaque red
  list.Add(&glyph, nullptr);

  auto b = Filled(100, 16, 0xFF);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(0xFFFFFF);
  IEDrawImageListItem(c, TRect{0, 0, 100, 16}, true, "Caption", &list, 0);
  // An 8-pixel image in a 16-pixel item sits at x = 2 and y = (16 - 8) / 2 = 4, so it covers (2,
  // 4) to (9, 11). Those two corners are red and x = 1 is still background.
  EXPECT_EQ(Rgb(*b, 2, 4), 0xFF0000u);
  EXPECT_EQ(Rgb(*b, 9, 11), 0xFF0000u);
  EXPECT_EQ(Rgb(*b, 1, 4), 0xFFFFFFu);
  // The brush belongs to the caller and must have its colour back after the item is drawn.
  EXPECT_EQ(c->Brush()->Color(), TColor(0xFFFFFF));
  IEDrawImageListItem(c, TRect{0, 0, 100, 16}, false, "Caption", &list, 0);
  const uint32_t grey = Rgb(*b, 5, 8);
  EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF); // greyed
  EXPECT_GT(grey & 0xFF, 0x80u);               // and faded towards the white item
  IEDrawImageListItem(c, TRect{0, 0, 100, 16}, true, "Long caption that is cut", &list, 0);
  const int32_t full = c->TextWidth("Long caption that is cut");
  auto narrow = Filled(40, 16, 0xFF);
  narrow->Canvas()->Brush()->SetColor(0xFFFFFF);
  IEDrawImageListItem(narrow->Canvas(), TRect{0, 0, 40, 16}, true, "Long caption that is cut", &list, 0);
  // This confirms that the caption really is too long for the 40 - 13 - 4 = 23 pixels it has,
  // without which the check on cut text would prove nothing.
  EXPECT_GT(full, 40 - 13 - 4);
  const std::vector<int32_t> ink = Columns(*narrow, 0);
  // Smoothed text may contain no pure black pixel, so an empty result is accepted. Otherwise the
  // last one must stay 4 pixels clear of the right edge.
  EXPECT_TRUE(ink.empty() || ink.back() < 40 - 4);

  TIEBitmap blue(20, 10, ie24RGB);
  blue.Fill(double(0xFF0000)); // blue as a colour value
  auto item = Filled(60, 20, 0);
  item->Canvas()->Brush()->SetColor(0x808080);
  // The scale is 16 / 20 = 0.8, giving 16 x 8, and the 8 spare rows are split evenly: 2 + 4 = 6.
  // The picture fills columns 2 to 17 and rows 6 to 13, and the samples sit on both sides of those
  // limits.
  IEDrawBitmapListItem(item->Canvas(), TRect{0, 0, 60, 20}, true, "", &blue, 16, 16, rfNone);
  // 20 x 10 fitted into 16 x 16 at (2, 2): 16 x 8 from row 6.
  EXPECT_EQ(Rgb(*item, 2, 6), 0x0000FFu);
  EXPECT_EQ(Rgb(*item, 17, 13), 0x0000FFu);
  EXPECT_EQ(Rgb(*item, 10, 5), 0x808080u);
  EXPECT_EQ(Rgb(*item, 10, 14), 0x808080u);
  EXPECT_EQ(Rgb(*item, 1, 10), 0x808080u);
}

TEST_F(CanvasItems, OwnerDrawnComboBoxesAndItemCounts) {
  TComboBox combo;
  combo.SetItemHeight(1);
  combo.Items()->Add("kept");
  IESetupOwnerDrawComboBox(&combo, -1);
  EXPECT_EQ(combo.ItemHeight(), 1); // not owner-drawn: left alone
  EXPECT_EQ(combo.Items()->Count(), 1);
  combo.SetStyle(csOwnerDrawFixed);
  IESetupOwnerDrawComboBox(&combo, 3);
  // The expected height is measured with the combo box's own font on a scratch canvas, since it
  // depends on the fonts installed.
  TBitmap probe;
  probe.Canvas()->SetFont(combo.Font());
  EXPECT_EQ(combo.ItemHeight(), probe.Canvas()->TextHeight("Wg") + 2);
  // A count of 3 replaces the list with the numbers 1 to 3, so the earlier "kept" is gone.
  EXPECT_EQ(combo.Items()->CommaText(), "1,2,3");
  // A height above what the text needs is left as it is; the setup only raises one that is too
  // small, like the 1 above.
  combo.SetItemHeight(200);
  IESetupOwnerDrawComboBox(&combo, 0);
  EXPECT_EQ(combo.ItemHeight(), 200);

  TListBox list;
  list.Items()->Add("a");
  // Missing entries are added as empty strings. Asking for fewer than there are, as with 2 below,
  // removes nothing.
  IEEnsureStringsCount(&list, 3);
  EXPECT_EQ(list.Items()->Count(), 3);
  EXPECT_EQ(list.Items()->Strings(2), "");
  IEEnsureStringsCount(&list, 2);
  EXPECT_EQ(list.Items()->Count(), 3);
}

TEST_F(CanvasItems, AlphaFillBlendsInsideTheRectangleOnly) {
  auto b = Filled(20, 20, 0);
  IEAlphaFillRect(b->Canvas(), TRect{5, 5, 15, 10}, 0x0000FF, 128);
  // Red 255 at alpha 128 over black gives 128, or 0x80. The rectangle is half-open, so (14, 9) is
  // its last pixel, and column 15 and row 10 stay black.
  EXPECT_EQ(Rgb(*b, 5, 5), 0x800000u);
  EXPECT_EQ(Rgb(*b, 14, 9), 0x800000u);
  EXPECT_EQ(Rgb(*b, 15, 9), 0u);
  EXPECT_EQ(Rgb(*b, 5, 10), 0u);
  IEAlphaFillRect(b->Canvas(), TRect{0, 0, 2, 2}, clBtnFace, 255);
  EXPECT_EQ(Rgb(*b, 1, 1), 0xD4D0C8u); // system colours resolved
}

} // namespace
