// SVG export: the element writers' exact forms and edge cases, and whole documents checked by
// xmllint and rendered by rsvg-convert against our own drawing of the layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/gui_app.h"
#include "../support/image_samples.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/progress.h"
#include "core/stream_io.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/shape_layer.h"
#include "layers/svg_export.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "../support/use_codecs.h"
#include "svg_test_support.h"

namespace {

using pixtest::RunTool;
using svgtest::Contains;
using svgtest::OurDrawing;
using svgtest::RsvgDrawing;

// Text is measured and pictures are encoded: a GUI application object and the codecs.
class SvgExport : public pixtest::TGuiSuite<"svg_export_test"> {
protected:
  // This static hides the base class's function of the same name, so the base one has to be called
  // by hand, or the GUI set-up would be skipped. The codecs come after it, for the tests that
  // encode and decode pictures.
  static void SetUpTestSuite() {
    TGuiSuite::SetUpTestSuite();
    pixtest::UseCodecs();
  }
};

// Reads the whole buffer from its start by Size, whatever the stream's position, so callers need
// not rewind after saving. The length is passed in, so a zero byte would not cut the text short.
std::string StreamText(TMemoryStream& m) {
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

TEST_F(SvgExport, ColoursOpacityAndRotation) {
  EXPECT_EQ(SvgColor(clRed), "#FF0000");
  // The low byte of a TColor is red: 0x00123456 holds red 56, green 34 and blue 12, which SVG
  // writes in the opposite order.
  EXPECT_EQ(SvgColor(0x00123456), "#563412");
  EXPECT_EQ(SvgColor(TColor(0x05000080)), "#800000"); // the top byte is not a colour
  EXPECT_EQ(SvgColor(clNone), "none");
  struct Case {
    double Opacity;
    const char* Attribute;
  };
  // Exactly 1 means opaque and writes no attribute. Larger values count on a scale to 255: 128 /
  // 255 = 0.502 gives 0.5, and 255 gives an explicit 1. Two decimals are kept, so 0.333 becomes
  // 0.33.
  for (const Case& c :
       {Case{1, ""}, Case{0.5, " opacity=\"0.5\""}, Case{128, " opacity=\"0.5\""},
        Case{255, " opacity=\"1\""}, Case{0.333, " opacity=\"0.33\""}, Case{0, " opacity=\"0\""}})
    EXPECT_EQ(SvgOpacity(c.Opacity), c.Attribute) << c.Opacity;
  EXPECT_EQ(SvgRotation(TPoint{5, 6}, 0), "");
  // The attribute is left out only for an angle of zero before rounding: 0.3 rounds to 0 and is
  // still written. The sign turns round because SVG counts positive angles clockwise.
  EXPECT_EQ(SvgRotation(TPoint{5, 6}, 0.3), " transform=\"rotate(0 5 6)\"");
  EXPECT_EQ(SvgRotation(TPoint{5, 6}, 90), " transform=\"rotate(-90 5 6)\"");
  EXPECT_EQ(SvgRotation(TPoint{5, 6}, 2.5), " transform=\"rotate(-2 5 6)\""); // halves to even
}

TEST_F(SvgExport, EscapingKeepsTheDocumentWellFormed) {
  EXPECT_EQ(SvgEscapeText("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  // The degree sign becomes a numeric reference, while the three-byte character further down
  // passes through unchanged, so not all non-ASCII text is rewritten.
  EXPECT_EQ(SvgEscapeText("90\xC2\xB0"), "90&#176;");
  EXPECT_EQ(SvgEscapeText("x\x01y\x1B\tz\r\n"), "xy\tz\r\n"); // controls XML forbids are dropped
  EXPECT_EQ(SvgEscapeText("\xEF\xBF\xBE"), "");               // U+FFFE
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape. The stray byte turns into U+FFFD and the text around it stays.
  EXPECT_EQ(SvgEscapeText("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b"); // not UTF-8
  EXPECT_EQ(SvgEscapeText("\xE6\x97\xA5"), "\xE6\x97\xA5");
  EXPECT_EQ(SvgTitle(""), "");
  EXPECT_EQ(SvgIdAttribute("a&b"), " id=\"a&amp;b\"");
  // Without a URL the element comes back as it was, not wrapped in an empty link.
  EXPECT_EQ(SvgLink("<e/>", ""), "<e/>");
  EXPECT_EQ(SvgLink("<e/>", "http://x/?a=1&b=2"), "<a href=\"http://x/?a=1&amp;b=2\"><e/></a>");
}

TEST_F(SvgExport, LinesAndPolylines) {
  // The last two arguments are the title and the name: "t" becomes a child element and "n" the id
  // attribute. Full opacity adds nothing to the line.
  EXPECT_EQ(SvgLine(TPoint{1, 2}, TPoint{3, 4}, 2, clBlack, 1, "t", "n"),
            "<line id=\"n\" x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\" stroke=\"#000000\" stroke-width=\"2px\">"
            "<title>t</title></line>");
  const TPoint pts[] = {{10, 20}, {30, 40}};
  // An open line gets fill "none" even though a blue fill is passed in; the closed form below
  // becomes a polygon and uses it. Two blanks stand between the points.
  EXPECT_EQ(
      SvgPolyline(pts, 2, false, 1, clRed, clBlue, 0, TPoint{0, 0}, 1, "", ""),
      "<polyline points=\"10,20  30,40\" stroke=\"#FF0000\" stroke-width=\"1px\" fill=\"none\"></polyline>");
  EXPECT_EQ(SvgPolyline(pts, 2, true, 1, clRed, clBlue, 10, TPoint{7, 8}, 0.5, "", ""),
            "<polygon points=\"10,20  30,40\" stroke=\"#FF0000\" stroke-width=\"1px\" fill=\"#0000FF\""
            " transform=\"rotate(-10 7 8)\" opacity=\"0.5\"></polygon>");
  // Real coordinates are rounded with halves to even: 2.5 gives 2, 3.5 gives 4, -1.5 gives -2, and
  // 0.4 gives 0.
  const TDPoint dpts[] = {{2.5, 3.5}, {-1.5, 0.4}};
  EXPECT_TRUE(Contains(SvgPolyline(dpts, 2, false, 1, clRed, clNone, 0, TPoint{}, 1, "", ""),
                       "points=\"2,4  -2,0\""));
  // No points means no element at all, even for a closed and filled shape.
  EXPECT_EQ(SvgPolyline(pts, 0, true, 1, clRed, clBlue, 0, TPoint{}, 1, "", ""), "");
}

TEST_F(SvgExport, Shapes) {
  // A shape that would show nothing is not written: here the border has no width and there is no
  // fill, and in the next line the width is 3 but neither colour is set.
  EXPECT_EQ(SvgShape(iesRectangle, 0, 0, 10, 10, 0, clBlack, clNone, 0, 1, 0, "", ""), "");
  EXPECT_EQ(SvgShape(iesRectangle, 0, 0, 10, 10, 3, clNone, clNone, 0, 1, 0, "", ""), "");
  // The numbers are x, y, width and height, not the right and bottom edges. The turn is about the
  // centre: 10 + 41 / 2 = 30.5 is written as 30, and 20 + 30 / 2 = 35.
  EXPECT_EQ(
      SvgShape(iesRectangle, 10, 20, 41, 30, 2, clBlack, clRed, 30, 1, 0, "", ""),
      "<rect x=\"10px\" y=\"20px\" width=\"41px\" height=\"30px\" stroke=\"#000000\" stroke-width=\"2px\""
      " fill=\"#FF0000\" transform=\"rotate(-30 30 35)\"></rect>");
  // A turned ellipse is written turned, as it is drawn.
  EXPECT_EQ(SvgShape(iesEllipse, 0, 0, 40, 20, 1, clBlack, clNone, 45, 1, 0, "", "e"),
            "<ellipse id=\"e\" cx=\"20px\" cy=\"10px\" rx=\"20px\" ry=\"10px\" stroke=\"#000000\" "
            "stroke-width=\"1px\""
            " fill=\"none\" transform=\"rotate(-45 20 10)\"></ellipse>");
  EXPECT_TRUE(Contains(SvgShape(iesRoundRect, 0, 0, 300, 200, 1, clBlack, clRed, 0, 1, 0, "", ""),
                       "rx=\"20px\" ry=\"20px\""));
  const std::string star = SvgShape(iesStar5, 0, 0, 100, 100, 1, clBlack, clRed, 0, 1, 0, "", "");
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(star.rfind("<polygon points=\"", 0), 0u) << star;
}

TEST_F(SvgExport, TextPlacement) {
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(12);
  font.SetStyle(TFontStyles{fsBold});
  const TRect r{10, 20, 410, 120};
  const std::string one = SvgText("Hello world", &font, r, iejRight, ielBottom, 0, 5, 1, "", "");
  // The inset of 5 comes off the edges the text is aligned to: 410 - 5 = 405 and 120 - 5 = 115.
  // With the anchor at the end, x needs no measured text width.
  EXPECT_TRUE(Contains(one, "x=\"405px\" y=\"115px\" text-anchor=\"end\" dominant-baseline=\"baseline\""))
      << one;
  // The family name is quoted with entities because the attribute itself stands in double quotes.
  // Two common fonts follow it as fallbacks.
  EXPECT_TRUE(Contains(one, "font-family=\"&apos;DejaVu Sans&apos;, Arial, Helvetica\" font-size=\"12pt\""));
  EXPECT_TRUE(Contains(one, " font-weight=\"bold\""));
  // Two blanks between words: not its trimmed self, so it goes at the top whatever the layout.
  const std::string two = SvgText("Hello  world", &font, r, iejLeft, ielBottom, 0, 5, 1, "", "");
  // Placed from the top left corner plus the inset, 10 + 5 and 20 + 5, although the layout asked
  // for is the bottom.
  EXPECT_TRUE(
      Contains(two, "x=\"15px\" y=\"25px\" text-anchor=\"start\" dominant-baseline=\"text-before-edge\""))
      << two;
  // Too long for one line: several elements, each line below the one before.
  const std::string many = SvgText("one two three four five six seven eight nine ten eleven twelve", &font,
                                   TRect{0, 0, 80, 50}, iejLeft, ielTop, 0, 0, 1, "", "");
  size_t elements = 0;
  // Closing tags hold a slash after the bracket, so only opening text elements are counted. The
  // bound below is a minimum, as the exact number of lines depends on the font's metrics.
  for (size_t at = many.find("<text"); at != std::string::npos; at = many.find("<text", at + 1))
    ++elements;
  EXPECT_GE(elements, 4u) << many;
  // Blanks and line breaks alone leave nothing to draw and give no element.
  EXPECT_EQ(SvgText("  \r\n ", &font, r, iejLeft, ielTop, 0, 0, 1, "", ""), "");
  // A word broken for width breaks between characters, never inside one.
  const std::string narrow = SvgText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                                     &font, TRect{0, 0, 25, 50}, iejLeft, ielTop, 0, 0, 1, "", "");
  // Shows that the word was broken at all; without a break the next check would prove nothing.
  EXPECT_NE(narrow.find("</text><text"), std::string::npos);
  // Half of a two-byte character would be escaped as U+FFFD, so its absence shows that the breaks
  // fell between characters.
  EXPECT_EQ(narrow.find("\xEF\xBF\xBD"), std::string::npos) << narrow;
}

TEST_F(SvgExport, ImagesAreEmbeddedAndReadBack) {
  TIEBitmap narrow;
  // A picture one pixel wide gives an empty string, not an element.
  narrow.Allocate(1, 10, ie24RGB);
  EXPECT_EQ(SvgImage(&narrow, 0, 0, 0, 1, 10, 1, clNone, 0, 1, "", ""), "");

  // The colour depends on both coordinates, so a shifted or transposed picture would show. The
  // largest values, 19 * 10 = 190 and 9 * 20 = 180, fit in a byte.
  auto pic = pixtest::RgbBitmap(20, 10, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 10), uint8_t(y * 20), 99};
  });
  const std::string jpeg = SvgImage(pic.get(), 0, 1, 2, 20, 10, 2, clBlack, 0, 1, "a\"b", "");
  EXPECT_TRUE(Contains(jpeg, "xlink:href=\"data:image/jpeg;base64,/9j/")) << jpeg.substr(0, 200);
  // The visible frame follows the image as a rectangle of its own, and the title is written both
  // as an attribute and as a child element.
  EXPECT_TRUE(Contains(jpeg, " alt=\"a&quot;b\"><title>a&quot;b</title></image><rect "));
  // One translucent pixel, with the mask marked as not full, switches the same picture from JPEG
  // to PNG, which can carry alpha.
  pic->AlphaChannel()->SetPixels_ie8(3, 3, 10);
  pic->AlphaChannel()->SetFull(false);
  const std::string png = SvgImage(pic.get(), 0, 0, 0, 20, 10, 1, clNone, 0, 1, "", "");
  const size_t at = png.find("data:image/png;base64,");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(png.find("<rect"), std::string::npos); // no visible frame
  // 22 is the length of the prefix searched for above. The data ends at the attribute's closing
  // quote, a character base64 never contains.
  const size_t start = at + 22, end = png.find('"', start);
  TMemoryStream text, bytes;
  text.WriteBuffer(png.data() + start, int64_t(end - start));
  // Writing left the position at the end, so each stream is rewound before it is read.
  text.Seek(0, soBeginning);
  IEDecodeBase64Stream(&text, &bytes);
  bytes.Seek(0, soBeginning);
  TIEBitmap back;
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&back);
  ASSERT_TRUE(io.LoadFromStream(&bytes, iofPNG));
  io.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(back.Width(), 20);
  EXPECT_EQ(back.GetAlpha(3, 3), 10);
  // Pixel (5, 4) was made as 5 * 10 and 4 * 20. Exact equality is fair because PNG loses nothing.
  EXPECT_EQ(back.GetPixels_ie24RGB(5, 4), (TRGB{50, 80, 99}));
}

// A view with a picture background and shapes, the picture under a translucent red star.
std::unique_ptr<TVevozAdView> StarOverPictureView() {
  auto view = std::make_unique<TVevozAdView>();
  // Within 240 by 160 the green runs from 200 down to 41 and the blue reaches 199, so no channel
  // wraps round.
  auto bg = pixtest::RgbBitmap(240, 160, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x), uint8_t(200 - y), uint8_t((x + y) / 2)};
  });
  static_cast<TIEImageLayer*>(view->GetLayer(0))->Bitmap()->Assign(bg.get());
  // An added layer becomes the current one, so each cast must follow its own LayersAdd and match
  // the kind added there.
  view->LayersAdd(ielkShape, 20, 30, 90, 70);
  auto* star = static_cast<TIEShapeLayer*>(view->CurrentLayer());
  star->SetShape(iesStar5);
  star->SetBorderWidth(3);
  star->SetOpacity(0.6);
  // Mixes markup characters, a control character and a degree sign, so the saved id exercises each
  // branch of the escaping.
  star->SetName("star <1> & \x01\xC2\xB0");
  star->SetHint("a \"hint\"");
  view->LayersAdd(ielkShape, 140, 20, 60, 60);
  auto* circle = static_cast<TIEShapeLayer*>(view->CurrentLayer());
  circle->SetShape(iesEllipse);
  // The box is 60 by 60, so turning the circle does not change its outline.
  circle->SetRotate(40);
  circle->SetFillColor(clBlue);
  circle->SetURL("http://example.org/?a=1&b=2");
  view->LayersAdd(ielkShape, 120, 100, 100, 40);
  auto* rect = static_cast<TIEShapeLayer*>(view->CurrentLayer());
  rect->SetShape(iesRectangle);
  rect->SetFillColor(clYellow);
  rect->SetBorderColor(clGreen);
  rect->SetBorderWidth(4);
  // Transparency is a setting apart from the star's opacity; OurDrawing hands both to the merge,
  // and the document has to show either.
  rect->SetTransparency(200);
  return view;
}

TEST_F(SvgExport, DocumentXmllintAcceptsItAndRsvgDrawsWhatWeDraw) {
  ASSERT_TRUE(pixtest::ToolAvailable("xmllint", "libxml2-utils"));
  ASSERT_TRUE(pixtest::ToolAvailable("rsvg-convert", "librsvg2-bin"));
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto view = StarOverPictureView();
  const std::string svg = dir.Path() + "/layers.svg";
  view->IO()->SaveToFile(svg, iofSVG);
  // SaveToFile's outcome is read from Aborting, which is also how a document with nothing to write
  // is reported.
  ASSERT_FALSE(view->IO()->Aborting());
  EXPECT_EQ(view->IO()->Params()->FileType(), iofSVG);
  const std::string text = pixtest::ReadFileText(svg);
  EXPECT_EQ(
      text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<svg width=\"240px\" height=\"160px\"", 0),
      0u);
  EXPECT_TRUE(Contains(text, "data:image/png;base64,"));
  EXPECT_TRUE(Contains(text, "id=\"star &lt;1&gt; &amp; &#176;\""));
  EXPECT_TRUE(Contains(text, "<a href=\"http://example.org/?a=1&amp;b=2\"><ellipse "));
  EXPECT_TRUE(Contains(text, "</svg>\r\n"));
  EXPECT_TRUE(pixtest::Succeeded(RunTool({"xmllint", "--noout", svg})));

  const std::string png = dir.Path() + "/rsvg.png";
  TIEBitmap theirs;
  // A fatal failure inside the helper only leaves the helper; the macro ends this test too, before
  // an unfilled bitmap is compared.
  ASSERT_NO_FATAL_FAILURE(RsvgDrawing(svg, png, theirs));
  auto ours = OurDrawing(view.get());
  ASSERT_EQ(theirs.Width(), ours->Width());
  ASSERT_EQ(theirs.Height(), ours->Height());
  // Strokes differ at the edges (SVG centres them on the outline, we draw them inside the box);
  // inside the shapes the colours and opacities must agree.
  EXPECT_GT(pixtest::Psnr(pixtest::PixelBytes(*ours), pixtest::PixelBytes(theirs)), 18.0);
  // The first three points are at or near the middle of the star, the circle and the rectangle,
  // away from their strokes; the last two lie on the bare background.
  for (const TPoint p : {TPoint{65, 68}, TPoint{170, 50}, TPoint{170, 120}, TPoint{5, 150}, TPoint{230, 5}}) {
    const TRGB a = ours->GetPixels_ie24RGB(p.X, p.Y), b = theirs.GetPixels_ie24RGB(p.X, p.Y);
    EXPECT_NEAR(a.r, b.r, 6) << p.X << "," << p.Y;
    EXPECT_NEAR(a.g, b.g, 6) << p.X << "," << p.Y;
    EXPECT_NEAR(a.b, b.b, 6) << p.X << "," << p.Y;
  }
}

TEST_F(SvgExport, DocumentStreamFormAndNothingToWrite) {
  auto view = StarOverPictureView();
  TMemoryStream m;
  view->IO()->SaveToStream(&m, iofSVG);
  ASSERT_FALSE(view->IO()->Aborting());
  const std::string text = StreamText(m);
  size_t entries = 0; // svg, comment, 4 layers, end (picture data spans lines of its own)
  // The XML declaration is not counted, as no line break comes before it.
  for (size_t at = text.find("\r\n<"); at != std::string::npos; at = text.find("\r\n<", at + 1))
    ++entries;
  EXPECT_EQ(entries, 7u);
  // Hidden layers and masks give nothing: no output, Aborting.
  for (int32_t i = 0; i < view->LayersCount(); ++i)
    view->GetLayer(i)->SetVisible(i == 2);
  // The one layer left visible is now a mask, so none of the four qualifies.
  view->GetLayer(2)->SetIsMask(true);
  TMemoryStream empty;
  view->IO()->SaveToStream(&empty, iofSVG);
  EXPECT_TRUE(view->IO()->Aborting());
  EXPECT_EQ(empty.Size(), 0);
  pixtest::TTempDir dir;
  const std::string file = dir.Path() + "/none.svg";
  view->IO()->SaveToFile(file, iofSVG);
  EXPECT_TRUE(view->IO()->Aborting());
  // A save with nothing to write must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SvgExport, DocumentALoneBitmapBecomesOneImage) {
  auto pic = pixtest::RgbBitmap(30, 20, [](int32_t x, int32_t) { return TRGB{uint8_t(x), 0, 0}; });
  TVevozAdIO io;
  // There is no view here: the attached bitmap alone gives both the single image and the
  // document's size. It is detached again after the save.
  io.SetAttachedIEBitmap(pic.get());
  TMemoryStream m;
  io.SaveToStreamSVG(&m);
  io.SetAttachedIEBitmap(nullptr);
  const std::string text = StreamText(m);
  EXPECT_TRUE(Contains(text, "viewBox=\"0 0 30 20\""));
  EXPECT_TRUE(Contains(
      text, "<image x=\"0px\" y=\"0px\" width=\"30px\" height=\"20px\" xlink:href=\"data:image/png"));
}

} // namespace
