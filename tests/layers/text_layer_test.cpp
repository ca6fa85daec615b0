// Text layers: defaults and setters, sizing to the text, plain and formatted drawing (quarter
// turns of formatted text), the text box layout and loading text files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/layer_factory.h"
#include "platform/gui/rtf_text.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/gui/rich_edit.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "codecs/codecs_register.h"
#include "io/file_formats.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/svg_export.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "support/use_codecs.h"
#include "svg_test_support.h"

namespace {

// Fonts are measured and drawn here, which needs the GUI application object of the base suite. The
// codecs are not set up for all tests: the SVG test registers them itself.
class TextLayer : public pixtest::TGuiSuite<"text_layer_test"> {};

// Bold pure red, so that CountRedish can find the drawn text, in a fixed font. Plain text with
// line breaks goes through the RTF writer, so tests need no RTF written by hand.
std::string RedRtf(const std::string& Text, double Size = 16) {
  TIERtfCharFormat f;
  f.FontName = "DejaVu Sans";
  f.Size = Size;
  f.Bold = true;
  f.Color = clRed;
  return IEWriteRtf(IERtfFromPlainText(Text, f));
}

// The box of pixels that differ from white (24-bit rendering); Right/Bottom exclusive.
TRect InkBox(TIEBitmap* B) {
  // Starts inside out, with Left at the width and Right at 0, so the first ink pixel sets all four
  // sides. A blank bitmap returns Left greater than Right, which callers can test for.
  TRect r{B->Width(), B->Height(), 0, 0};
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x) {
      const TRGB p = B->GetPixels_ie24RGB(x, y);
      if (p.r != 255 || p.g != 255 || p.b != 255) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
    }
  return r;
}

// The limits leave out most pale pixels at the smoothed edges of letters, so the count stands for
// solid strokes. Tests compare it with low minimums, as exact counts depend on the font renderer.
int CountRedish(TIEBitmap* B) {
  int n = 0;
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x) {
      const TRGB p = B->GetPixels_ie24RGB(x, y);
      n += p.r > 200 && p.g < 80 && p.b < 80;
    }
  return n;
}

TEST_F(TextLayer, DefaultsAndFactory) {
  std::unique_ptr<TIELayer> made = IECreateLayer(ielkText, nullptr);
  auto* t = dynamic_cast<TIETextLayer*>(made.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind(), ielkText);
  EXPECT_EQ(t->Font()->Name(), "Arial");
  EXPECT_EQ(t->Font()->Size(), 14);
  EXPECT_EQ(t->Font()->Color(), clBlack);
  EXPECT_EQ(t->BorderColor(), clNone);
  EXPECT_EQ(t->FillColor(), clNone);
  // The starting text and the formatting flag come from the global settings, so they are compared
  // with those and not with constants.
  EXPECT_EQ(t->Text(), IEGlobalSettings()->DefaultLayerText());
  EXPECT_EQ(t->EnableFormatting(), IEGlobalSettings()->DefaultLayerEnableFormatting());
  EXPECT_TRUE(t->WordWrap());
  EXPECT_FALSE(t->AutoSize());
  EXPECT_EQ(t->Width(), 100);
  EXPECT_EQ(t->Height(), 100);
  EXPECT_TRUE(t->SupportsFeature(ielfTextEditing));
  EXPECT_FALSE(t->SupportsFeature(ielfPointEditing));
  t->SetReadOnly(true);
  // Read-only takes the text editing feature away again, so the answer depends on the layer's
  // state and not only on its kind.
  EXPECT_FALSE(t->SupportsFeature(ielfTextEditing));
  // A kind the factory does not know raises an exception instead of returning null.
  EXPECT_THROW(IECreateLayer(TIELayerKind(9), nullptr), EIEException);
}

TEST_F(TextLayer, TextRichTextAndMargins) {
  TIETextLayer t(nullptr);
  t.SetEnableFormatting(true);
  t.SetRichText(RedRtf("first\nsecond"));
  EXPECT_EQ(t.Text(), "first\nsecond");
  EXPECT_TRUE(t.IsFormatted());
  // Damaged rich text is refused and both texts stay.
  const std::string kept = t.RichText();
  // The group is never closed. The parser has to fail before either text is replaced.
  EXPECT_THROW(t.SetRichText("{\\rtf1 cut"), EIEException);
  EXPECT_EQ(t.RichText(), kept);
  EXPECT_EQ(t.Text(), "first\nsecond");
  t.SetText("plain");
  EXPECT_TRUE(t.RichText().empty());
  // Formatting is still enabled at this point; the layer counts as formatted only while it also
  // has rich text, and SetText has just dropped that.
  EXPECT_FALSE(t.IsFormatted());
  t.SetHorzMargin(0.25);
  // A margin out of range is ignored and not limited: after 1.5 the earlier 0.25 is still there.
  t.SetHorzMargin(1.5);
  t.SetVertMargin(-0.1);
  EXPECT_EQ(t.HorzMargin(), 0.25);
  EXPECT_EQ(t.VertMargin(), 0);
  // Descriptions stop at 50 characters.
  t.SetText(std::string(51, 'x'));
  EXPECT_EQ(t.GetDescription(), std::string(50, 'x') + "...");
  t.SetText(std::string(50, 'x'));
  EXPECT_EQ(t.GetDescription(), std::string(50, 'x'));
}

TEST_F(TextLayer, SizeToTextPlainAndFormatted) {
  // Plain and formatted text are measured in different ways, but the box has to follow the same
  // rules for both.
  for (bool formatted : {false, true}) {
    SCOPED_TRACE(formatted ? "formatted" : "plain");
    TIETextLayer t(nullptr);
    if (formatted) {
      t.SetEnableFormatting(true);
      t.SetRichText(RedRtf("i", 8));
    } else {
      t.SetText("i");
    }
    t.SizeToText(false);
    // Even a single narrow letter gets a box of at least 10 by 10, so the layer cannot shrink to
    // almost nothing.
    EXPECT_GE(t.Width(), 10);
    EXPECT_GE(t.Height(), 10);
    EXPECT_LT(t.Width(), 40);
    EXPECT_EQ(t.TextDrawFontHeight(), 0);

    t.SetWidth(500);
    t.SetHeight(400);
    // With true, a box that is larger than the text is left alone; the call with false above
    // fitted it tightly.
    t.SizeToText(true);
    EXPECT_EQ(t.Width(), 500);
    EXPECT_EQ(t.Height(), 400);

    // Auto size follows the text.
    t.SetAutoSize(true);
    // Switching auto size on has already shrunk the box from 500 without any change of text. This
    // width is the base for the growth check below.
    const int32_t small = t.Width();
    EXPECT_LT(small, 500);
    if (formatted)
      t.SetRichText(RedRtf("a much longer line of text here"));
    else
      t.SetText("a much longer line of text here");
    // The new text alone makes the box grow; SizeToText is not called again.
    EXPECT_GT(t.Width(), 3 * small);
  }
}

TEST_F(TextLayer, PlainTextDrawsInFontColourWithAlpha) {
  TIETextLayer t(nullptr);
  t.SetText("HHHH");
  t.Font()->SetColor(clRed);
  t.SetWidth(120);
  t.SetHeight(60);
  std::unique_ptr<TIEBitmap> b;
  // Sizes of zero ask for the layer's own, 120 by 60, and the method creates the bitmap in the
  // empty pointer. The first flag chooses whether the result has an alpha channel.
  t.CopyToBitmap(b, 0, 0, false, false);
  ASSERT_EQ(b->Width(), 120);
  EXPECT_GT(CountRedish(b.get()), 20);

  std::unique_ptr<TIEBitmap> a;
  t.CopyToBitmap(a, 0, 0, true, false);
  ASSERT_TRUE(a->HasAlphaChannel());
  TIEBitmap* alpha = a->AlphaChannel();
  EXPECT_EQ(alpha->GetPixels_ie8(119, 59), 0); // no frame, no fill: the corner is clear
  // Counts fully opaque pixels, which are found inside the strokes; smoothed edges have values in
  // between. Without a fill, only the letters can be opaque.
  int opaque = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) opaque += alpha->GetPixels_ie8(x, y) == 255;
  EXPECT_GT(opaque, 20);
}

// Formatted text turns only in quarter turns: at 100 degrees a wide line stands upright.
TEST_F(TextLayer, FormattedTextTurnsInQuarterTurns) {
  TIETextLayer t(nullptr);
  t.SetEnableFormatting(true);
  t.SetRichText(RedRtf("HHHHHHHH"));
  // Without wrapping the eight letters stay on one line, and the test relies on a box much wider
  // than it is high.
  t.SetWordWrap(false);
  t.SetWidth(200);
  t.SetHeight(200);
  std::unique_ptr<TIEBitmap> b;
  t.CopyToBitmap(b, 0, 0, false, false);
  const TRect flat = InkBox(b.get());
  // Guards the comparisons below: InkBox of an empty drawing has Left beyond Right, and its width
  // and height would mean nothing.
  ASSERT_LT(flat.Left, flat.Right) << "nothing drawn";
  EXPECT_GT(flat.Width(), 3 * flat.Height());
  EXPECT_GT(CountRedish(b.get()), 50);

  // 100 degrees is nearest to 90, so width and height of the ink change places while the bitmap
  // stays 200 by 200. The 2 pixels of tolerance cover smoothing at the edges.
  t.SetRotate(100);
  t.CopyToBitmap(b, 0, 0, false, false);
  ASSERT_EQ(b->Width(), 200);
  ASSERT_EQ(b->Height(), 200);
  const TRect turned = InkBox(b.get());
  EXPECT_NEAR(turned.Height(), flat.Width(), 2);
  EXPECT_NEAR(turned.Width(), flat.Height(), 2);

  t.SetRotate(180);
  t.CopyToBitmap(b, 0, 0, false, false);
  const TRect half = InkBox(b.get());
  EXPECT_NEAR(half.Width(), flat.Width(), 2);
  // A half turn mirrors the positions: a gap of 3 pixels on the left, for example, would put the
  // right end at 200 - 3 = 197.
  EXPECT_NEAR(half.Right, 200 - flat.Left, 2); // left-aligned text ends up on the right

  // A wide filled frame turned upright still fills the whole bitmap, alpha included.
  t.SetFillColor(clYellow);
  // The sides are unequal on purpose. A frame drawn 260 by 120 and then turned would cover only
  // the middle 120 columns, so the points near the left and right ends would stay bare.
  t.SetWidth(260);
  t.SetHeight(120);
  t.SetRotate(90);
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    // Starts from no bitmap, so nothing drawn in the pass before can stand in for this one.
    b.reset();
    t.CopyToBitmap(b, 0, 0, alpha, false);
    ASSERT_EQ(b->Width(), 260);
    ASSERT_EQ(b->Height(), 120);
    for (TPoint p : {TPoint{2, 2}, TPoint{257, 2}, TPoint{257, 117}, TPoint{130, 60}}) {
      const TRGB c = b->GetPixels_ie24RGB(p.X, p.Y);
      EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 0) << p.X << "," << p.Y;
      if (alpha) {
        EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(p.X, p.Y), 255);
      }
    }
  }
}

TEST_F(TextLayer, TextBoxPlacesTheTextByAlignmentAndLayout) {
  TIEBitmap canvasBitmap;
  canvasBitmap.Allocate(300, 200, ie24RGB);
  struct Case {
    TIEAlignment Align;
    TIELayout Layout;
  };
  const Case cases[] = {{iejLeft, ielTop}, {iejRight, ielBottom}, {iejCenter, ielCenter}};
  TIETextLayer t(nullptr);
  t.SetEnableFormatting(true);
  t.SetRichText(RedRtf("Hi"));
  // On a single line the text's width is its natural one, which the centred case compares with.
  t.SetWordWrap(false);
  // The box is drawn directly here, so the test loads the editor with the document itself, and
  // needs it there to ask for the width.
  t.RichEditor()->SetDocument(IEReadRtf(t.RichText()));
  const int32_t natural = t.RichEditor()->TextWidth();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Align));
    t.SetAlignment(c.Align);
    t.SetLayout(c.Layout);
    // Receives the rectangle the text takes up, not the box of 300 by 200 passed in.
    TRect r;
    t.DrawTextInBox(canvasBitmap.IECanvas(), 0, 0, 300, 200, 1, 1, 0, 1, r);
    if (c.Align == iejLeft) {
      EXPECT_LE(r.Left, 3);
      EXPECT_LE(r.Top, 0);
    } else if (c.Align == iejRight) {
      // Right-aligned text may stop a few pixels short of the edge at 300 but must not pass it.
      EXPECT_GE(r.Right, 296);
      EXPECT_LE(r.Right, 300);
      EXPECT_NEAR(r.Bottom, 200, 1);
    } else {
      EXPECT_NEAR((r.Left + r.Right) / 2, 150, 2);
      EXPECT_NEAR((r.Top + r.Bottom) / 2, 100, 2);
      // The rectangle has to be as wide as the text itself; the whole box would also be centred on
      // 150 and pass the check on the middle.
      EXPECT_NEAR(r.Width(), natural, 1);
    }
  }
  // Measuring answers the room the text needs; a border adds its inset.
  TRect r;
  // Called with 2 where the loop above passed 1, and the returned size is used this time. The same
  // text is measured with and without a border, so the font's own metrics cancel out.
  const TSize bare = t.DrawTextInBox(canvasBitmap.IECanvas(), 0, 0, 300, 200, 1, 1, 0, 2, r);
  t.SetBorderColor(clBlack);
  t.SetBorderWidth(2);
  const TSize framed = t.DrawTextInBox(canvasBitmap.IECanvas(), 0, 0, 300, 200, 1, 1, 0, 2, r);
  // The border of width 2 adds 15 to the width and 10 to the height, so the inset does not count
  // equally in both directions.
  EXPECT_EQ(framed.cx - bare.cx, 3 * 5);
  EXPECT_EQ(framed.cy - bare.cy, 2 * 5);
}

TEST_F(TextLayer, LoadTextFromFile) {
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TIETextLayer t(nullptr);
  // This text must outlast every failed load below; it is compared once, after the last of them.
  t.SetText("kept");
  // No converter of ".doc" files to be found; a ".docx" that is no package.
  pixtest::TScopedEnv path("PATH", dir.Path());
  // The published words first, then why.
  const struct {
    const char* Name;
    std::string Why;
  } words[] = {{"a.doc", "No converter of Word documents is installed (catdoc or antiword)"},
               {"b.DOCX", "Damaged Word document: "}};
  // PATH now names only the empty temporary directory, so a converter installed on the machine
  // cannot change the outcome. The upper-case extension shows that letter case does not matter in
  // choosing the format.
  for (const auto& w : words) {
    const std::string path = dir.File(w.Name);
    ASSERT_TRUE(pixtest::WriteFileText(path, "not read"));
    try {
      t.LoadTextFromFile(path);
      ADD_FAILURE() << "no exception for " << w.Name;
    } catch (const EIEException& e) {
      const std::string said = e.what(), first = "Cannot load Word document: " + path + ": ";
      EXPECT_EQ(said.substr(0, first.size()), first);
      // Compared only as far as the expected words go, because the reason for a damaged package
      // may continue with details.
      EXPECT_EQ(said.substr(first.size(), w.Why.size()), w.Why) << said;
    }
  }
  // An empty file is an error, not an empty text, so it cannot wipe out what the layer holds.
  const std::string empty = dir.File("empty.txt");
  ASSERT_TRUE(pixtest::WriteFileText(empty, ""));
  try {
    t.LoadTextFromFile(empty);
    ADD_FAILURE() << "no exception for an empty file";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot load text file: " + empty);
  }
  EXPECT_THROW(t.LoadTextFromFile(dir.File("missing.txt")), EIEException);
  const std::string damaged = dir.File("bad.rtf");
  // Two groups are opened and neither is closed, so the file is refused as damaged RTF.
  ASSERT_TRUE(pixtest::WriteFileText(damaged, "{\\rtf1 {cut"));
  EXPECT_THROW(t.LoadTextFromFile(damaged), EIEException);
  EXPECT_EQ(t.Text(), "kept");

  const std::string lines = dir.File("lines.TXT");
  ASSERT_TRUE(pixtest::WriteFileText(lines, "one\ntwo"));
  t.LoadTextFromFile(lines);
  // Line ends are turned into CR LF, and the last line gets one too although the file had none.
  EXPECT_EQ(t.Text(), "one\r\ntwo\r\n");
  EXPECT_FALSE(t.IsFormatted());

  const std::string rtf = dir.File("rich.rtf");
  ASSERT_TRUE(pixtest::WriteFileText(rtf, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\b bold\\b0  r\\'e9sum\\'e9\\par}"));
  // Switched off first to show that loading an RTF file enables formatting by itself.
  t.SetEnableFormatting(false);
  t.LoadTextFromFile(rtf);
  EXPECT_TRUE(t.EnableFormatting());
  EXPECT_TRUE(t.IsFormatted());
  // Of the two blanks after \b0 the first ends the control word and only the second is text. The
  // escape \'e9 is a single byte in the file's code page and comes back as two bytes of UTF-8.
  EXPECT_EQ(t.Text(), "bold r\xC3\xA9sum\xC3\xA9");
  const TIERtfDocument doc = IEReadRtf(t.RichText());
  // The closing \par ends the only paragraph and does not open an empty second one. The check also
  // guards the indexing in the next line.
  ASSERT_EQ(doc.Paragraphs.size(), 1u);
  EXPECT_TRUE(doc.Paragraphs[0].Runs[0].Format.Bold);
}

TEST_F(TextLayer, AssignAndSwapCarryTheTextFields) {
  TIETextLayer a(nullptr), b(nullptr);
  a.SetEnableFormatting(true);
  a.SetRichText(RedRtf("rich"));
  a.SetAlignment(iejRight);
  a.SetBorderShape(iesEllipse);
  a.SetTextOffsetX(0.5);
  b.Assign(&a);
  EXPECT_EQ(b.RichText(), a.RichText());
  EXPECT_EQ(b.Text(), "rich");
  EXPECT_EQ(b.Alignment(), iejRight);
  EXPECT_EQ(b.BorderShape(), iesEllipse);
  EXPECT_EQ(b.TextOffsetX(), 0.5);
  // Changes b after the assignment. Once the two are swapped, b must show "rich" again, which
  // proves that a was not touched by this.
  b.SetText("other");
  b.Font()->SetColor(clBlue);
  a.Swap(&b);
  EXPECT_EQ(a.Text(), "other");
  EXPECT_EQ(b.Text(), "rich");
  EXPECT_EQ(a.Font()->Color(), clBlue);
  // The exchanged font still reports to its new layer: with auto size it re-sizes that one.
  a.SetAutoSize(true);
  const int32_t w = a.Width();
  a.Font()->SetSize(40);
  EXPECT_GT(a.Width(), w);
}

TEST_F(TextLayer, EdgeSmoothingColour) {
  // The answer depends on an option of the view, so the layer has to belong to one here, unlike in
  // the tests that pass nullptr.
  TVevozAdView view;
  view.LayersAdd(ielkText, 0, 0, 50, 20);
  auto* t = static_cast<TIETextLayer*>(view.CurrentLayer());
  t->SetText("x");
  t->Font()->SetColor(clBlue);
  TIELayerOptions o = view.LayerOptions();
  o.Exclude(loEdgeSmoothing);
  view.SetLayerOptions(o);
  // With the option off even bare text, which would give blue, answers clNone.
  EXPECT_EQ(t->EdgeSmoothingColor(), clNone); // the view's option is off
  o.Include(loEdgeSmoothing);
  view.SetLayerOptions(o);
  struct Case {
    TColor Fill, Border;
    TIEShape Shape;
    bool Formatted;
    TColor Expected;
  } cases[] = {
      {clNone, clNone, iesRectangle, false, clBlue},    // bare text: the font colour
      {clYellow, clNone, iesRectangle, false, clNone},  // a filled rectangle has straight edges
      {clYellow, clNone, iesEllipse, false, clYellow},  // a filled ellipse: its fill
      {clNone, clNone, iesRectangle, true, clNone},     // formatted text smooths itself
      {clNone, clBlue, iesEllipse, false, clBlue},      // border in the font colour
      {clNone, clRed, iesEllipse, false, clNone},       // border and text differ
  };
  // Each case sets all the inputs, so the order does not matter. For a plain case SetText also
  // removes the rich text a formatted case left behind.
  for (const Case& c : cases) {
    t->SetFillColor(c.Fill);
    t->SetFillGradient(gpgNone);
    t->SetBorderColor(c.Border);
    t->SetBorderShape(c.Shape);
    t->SetEnableFormatting(c.Formatted);
    if (c.Formatted) t->SetRichText(RedRtf("x"));
    else t->SetText("x");
    EXPECT_EQ(t->EdgeSmoothingColor(), c.Expected) << int(c.Fill) << " " << int(c.Border) << " " << int(c.Shape);
  }
}

// The SVG form: the frame, then the text (formatted text turned in quarter turns); xmllint accepts
// the document and rsvg-convert shows the frame's fill and the text where we draw them.
TEST_F(TextLayer, SvgFormOfPlainAndFormattedText) {
  TIETextLayer t(nullptr);
  t.SetBounds(10, 20, 200, 60);
  t.SetText("a < b & c");
  t.SetFillColor(clYellow);
  t.SetBorderColor(clBlue);
  t.SetBorderWidth(2);
  t.SetName("label");
  t.SetURL("http://example.org/?x=1&y=2");
  const std::string plain = t.GetAsSVG();
  // The link is the outermost element and the frame comes first inside it, so the text that
  // follows is drawn over the fill.
  EXPECT_EQ(plain.rfind("<a href=\"http://example.org/?x=1&amp;y=2\"><rect ", 0), 0u) << plain;
  EXPECT_NE(plain.find("a &lt; b &amp; c"), std::string::npos) << plain;
  EXPECT_NE(plain.find("id=\"label\""), std::string::npos) << plain;

  t.SetEnableFormatting(true);
  t.SetRichText(RedRtf("rich"));
  t.SetRotate(100);
  const std::string rich = t.GetAsSVG();
  EXPECT_NE(rich.find(">rich<"), std::string::npos) << rich;
  // 100 degrees becomes a quarter turn of 90, and the sign is turned round for SVG. An exact turn
  // would have been written as -100.
  EXPECT_NE(rich.find("rotate(-90"), std::string::npos) << rich;

  ASSERT_TRUE(pixtest::ToolAvailable("xmllint", "libxml2-utils"));
  ASSERT_TRUE(pixtest::ToolAvailable("rsvg-convert", "librsvg2-bin"));
  // The rendering comes back as PNG; the background goes into the document as a picture.
  pixtest::UseCodecs();
  TVevozAdView view;
  // The background picture sets the document's size, 240 by 120, and its white makes everything
  // outside the frame easy to tell apart.
  static_cast<TIEImageLayer*>(view.GetLayer(0))->Bitmap()->Allocate(240, 120, ie24RGB);
  static_cast<TIEImageLayer*>(view.GetLayer(0))->Bitmap()->Fill(double(clWhite));
  view.LayersAdd(ielkText, 20, 20, 200, 80);
  auto* l = static_cast<TIETextLayer*>(view.CurrentLayer());
  l->SetText("HHHH");
  // Naming the font and size keeps our measuring and the other renderer's drawing on the same
  // letters.
  l->Font()->SetName("DejaVu Sans");
  l->Font()->SetSize(20);
  l->Font()->SetColor(clRed);
  l->SetFillColor(clYellow);
  l->SetAlignment(iejCenter);
  l->SetLayout(ielCenter);
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string svg = dir.File("text.svg"), png = dir.File("text.png");
  view.IO()->SaveToFile(svg, iofSVG);
  ASSERT_FALSE(view.IO()->Aborting());
  EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool({"xmllint", "--noout", svg})));
  TIEBitmap theirs;
  // Ends this test when the tool or the loading fails; a plain call would go on to read pixels of
  // an unfilled bitmap.
  ASSERT_NO_FATAL_FAILURE(svgtest::RsvgDrawing(svg, png, theirs));
  ASSERT_EQ(theirs.Width(), 240);
  // The fill near the frame's corner, white outside it, red text in the middle band.
  const TRGB fill = theirs.GetPixels_ie24RGB(25, 25), outside = theirs.GetPixels_ie24RGB(5, 5);
  EXPECT_TRUE(fill.r > 240 && fill.g > 240 && fill.b < 20);
  EXPECT_TRUE(outside.r > 240 && outside.g > 240 && outside.b > 240);
  int red = 0;
  // The frame's centre is (120, 60), and this band reaches 60 pixels to either side and 20 up and
  // down. Text placed at a corner instead of the middle would mostly miss it.
  for (int y = 40; y < 80; ++y)
    for (int x = 60; x < 180; ++x) {
      const TRGB p = theirs.GetPixels_ie24RGB(x, y);
      red += p.r > 200 && p.g < 80 && p.b < 80;
    }
  EXPECT_GT(red, 50);
}

} // namespace
