// Formatted text to a Qt document and back, at the zooms the in-place editor shows it at.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "platform/gui/rich_text_qt.h"

namespace {

TIERtfCharFormat Format(const char* Font, double Size, bool Bold, bool Italic, TColor Color, TColor Highlight) {
  TIERtfCharFormat f;
  f.FontName = Font;
  f.Size = Size;
  f.Bold = Bold;
  f.Italic = Italic;
  f.Color = Color;
  f.Highlight = Highlight;
  return f;
}

TEST(RichTextQt, DocumentsComeBackAsTheyWentAtAnyScale) {
  const TIERtfCharFormat plain = Format("Arial", 12, false, false, clBlack, clNone);
  // The half-point size gives the scales a fraction to carry: a conversion that rounded 10.5 to a
  // whole number would fail the comparison.
  const TIERtfCharFormat bold = Format("Courier New", 10.5, true, false, TColor(0x0000FF), TColor(0x00FFFF));
  const TIERtfCharFormat italic = Format("Arial", 20, false, true, TColor(0x123456), clNone);
  TIERtfDocument doc;
  doc.Paragraphs.push_back(TIERtfParagraph{ieraLeft, {{"Plain ", plain}, {"bold", bold}}});
  doc.Paragraphs.push_back(TIERtfParagraph{ieraCenter, {{"two\nlines", italic}}});
  doc.Paragraphs.push_back(TIERtfParagraph{ieraRight, {{"", bold}}});  // an empty line keeps its format
  doc.Paragraphs.push_back(TIERtfParagraph{ieraJustify, {{"end", plain}}});
  for (const double scale : {1.0, 1.5, 2.0, 0.5}) {
    QTextDocument q;
    IEFillQtDocument(q, doc, plain, scale);
    // The line feed in the centred paragraph has to stay a break inside its block; made into a
    // block of its own, it would bring the count to five.
    EXPECT_EQ(q.blockCount(), 4);
    // Reading gets the scale used for filling, so the sizes come back unscaled and equal to those
    // in doc.
    EXPECT_EQ(IEReadQtDocument(q, scale), doc) << scale;
  }
}

TEST(RichTextQt, RunsWithoutFontOrColourTakeTheDefaults) {
  const TIERtfCharFormat def = Format("Courier New", 9, false, false, TColor(0x00AA00), clNone);
  TIERtfCharFormat bare;
  // A size other than the default's 9 shows that a run keeps what it does set, while font and
  // colour are filled in from def.
  bare.Size = 14;
  bare.Color = clNone;
  TIERtfDocument doc;
  doc.Paragraphs.push_back(TIERtfParagraph{ieraLeft, {{"x", bare}}});
  QTextDocument q;
  IEFillQtDocument(q, doc, def);
  const TIERtfDocument back = IEReadQtDocument(q);
  ASSERT_EQ(back.Paragraphs.size(), 1u);
  // The highlight stays clNone, since def has none to give either.
  const TIERtfCharFormat got = back.Paragraphs[0].Runs.at(0).Format;
  EXPECT_EQ(got.FontName, "Courier New");
  EXPECT_EQ(got.Color, TColor(0x00AA00));
  EXPECT_EQ(got.Size, 14);
  EXPECT_EQ(got.Highlight, clNone);
}

}  // namespace
