// The rich-edit control of text layers: it keeps its document exactly, measures formatted text
// and paints it with scale factors inside its rectangle only.
#include <gtest/gtest.h>

#include "platform/gui/rtf_text.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"

namespace {

class RichEdit : public pixtest::TGuiSuite<"rich_edit_test"> {};

TIERtfCharFormat Format(double Size, bool Bold, TColor Color = clNone) {
  TIERtfCharFormat f;
  f.FontName = "DejaVu Sans";
  f.Size = Size;
  f.Bold = Bold;
  f.Color = Color;
  return f;
}

// The box holding every pixel that is not white; Right/Bottom exclusive, empty when none.
TRect InkBox(TBitmap& B) {
  TRect r{B.Width(), B.Height(), 0, 0};
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x)
      if (B.Canvas()->Pixels(x, y) != clWhite) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

void White(TBitmap& B, int W, int H) {
  B.SetSize(W, H);
  B.Canvas()->Brush()->SetColor(clWhite);
  B.Canvas()->FillRect(TRect{0, 0, W, H});
}

TEST_F(RichEdit, KeepsTheDocumentAndItsPlainText) {
  TIERichEdit e;
  TIERtfDocument d;
  d.Paragraphs.push_back({ieraCenter, {{"Big ", Format(20, true, clRed)}, {"small\nnext", Format(8, false)}}});
  d.Paragraphs.push_back({ieraLeft, {{"", Format(8, false)}}});
  e.SetDocument(d);
  EXPECT_GT(e.TextWidth(), 0); // building the layout leaves the document as it was
  EXPECT_EQ(e.Document(), d);
  EXPECT_EQ(e.Text(), "Big small\nnext\n");
  e.SetText("a\nb");
  EXPECT_EQ(e.Document().Paragraphs.size(), 2u);
  EXPECT_EQ(e.Text(), "a\nb");
}

TEST_F(RichEdit, MeasuresFormattedText) {
  TIERichEdit e;
  TIERtfDocument small, big;
  small.Paragraphs.push_back({ieraLeft, {{"Measure me please", Format(10, false)}}});
  big.Paragraphs.push_back({ieraLeft, {{"Measure me please", Format(20, true)}}});
  e.SetDocument(small);
  const int32_t w10 = e.TextWidth(), h10 = e.TextHeight(0), f10 = e.FontHeight();
  e.SetDocument(big);
  EXPECT_GT(e.TextWidth(), w10 * 19 / 10);
  EXPECT_GT(e.TextHeight(0), h10 * 17 / 10);
  EXPECT_GT(e.FontHeight(), f10 * 17 / 10);
  // 10 points at 96 pixels per inch: a line about 13 to 17 pixels high.
  EXPECT_GE(h10, 12);
  EXPECT_LE(h10, 18);
  // Wrapping at a third of the width needs several lines.
  e.SetWordWrap(true);
  EXPECT_GE(e.TextHeight(e.TextWidth() / 3), 2 * e.TextHeight(0));
  e.SetWordWrap(false);
  EXPECT_EQ(e.TextHeight(e.TextWidth() / 3), e.TextHeight(0));
}

TEST_F(RichEdit, PaintsScaledInsideItsRectangle) {
  TIERichEdit e;
  TIERtfDocument d;
  d.Paragraphs.push_back({ieraLeft, {{"HH", Format(12, true, clRed)}}});
  e.SetDocument(d);
  TBitmap b1, b2;
  White(b1, 120, 80);
  e.Paint(b1.Canvas(), TRect{10, 20, 110, 70}, 1, 1);
  const TRect ink1 = InkBox(b1);
  ASSERT_LT(ink1.Left, ink1.Right) << "nothing painted";
  EXPECT_GE(ink1.Left, 10);
  EXPECT_GE(ink1.Top, 20);
  // The ink is red.
  bool red = false;
  for (int y = ink1.Top; y < ink1.Bottom; ++y)
    for (int x = ink1.Left; x < ink1.Right; ++x) red |= b1.Canvas()->Pixels(x, y) == clRed;
  EXPECT_TRUE(red);

  White(b2, 120, 80);
  e.Paint(b2.Canvas(), TRect{10, 20, 110, 70}, 2, 2);
  const TRect ink2 = InkBox(b2);
  EXPECT_NEAR(ink2.Width(), 2 * ink1.Width(), 3);
  EXPECT_NEAR(ink2.Height(), 2 * ink1.Height(), 3);

  // A rectangle smaller than the text clips it.
  White(b2, 120, 80);
  e.Paint(b2.Canvas(), TRect{10, 20, 14, 24}, 2, 2);
  const TRect ink3 = InkBox(b2);
  EXPECT_GE(ink3.Left, 10);
  EXPECT_LE(ink3.Right, 14);
  EXPECT_LE(ink3.Bottom, 24);
}

} // namespace
