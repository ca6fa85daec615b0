// Layers on a PDF page: shapes, lines and polylines go as vector paths that poppler draws like
// our own drawing of the layers, texts as base-14 text that pdftotext reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../support/gui_app.h"
#include "../support/image_samples.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "../support/use_codecs.h"
#include "bitmap/bitmap.h"
#include "codecs/pdf_builder.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "layers/image_layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "svg_test_support.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::RunTool;
using pixtest::Succeeded;

// Builds a view with vector or text layers over a white background, saves it as a PDF and checks
// the page with outside command-line tools. Save writes the page into the fixture's temporary
// directory and hands back its path, which the tests pass to the tools. The shapes test turns the
// page back into pixels and compares it with the program's own drawing, first as a whole and then
// at chosen points. The text test reads the words and font types back out of the PDF. Codecs are
// registered once for the suite, before a test saves or loads anything.
class LayerPdf : public pixtest::TGuiSuite<"layer_pdf_test"> {
protected:
  static void SetUpTestSuite() {
    TGuiSuite::SetUpTestSuite();
    pixtest::UseCodecs();
  }
  // A fatal failure here makes gtest skip the test body, so a missing tool is reported once
  // instead of as a chain of failed runs.
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    ASSERT_TRUE(pixtest::ToolAvailable("pdftoppm", "poppler-utils"));
  }
  // The view saved as one PDF page at 110 pixels per inch (one pixel per layer pixel at -r 110).
  std::string Save(TVevozAdView* View, const std::string& Name) {
    // With paper width and margin at 0 the page takes the size of the picture, which the shapes
    // test relies on when it asserts equal widths and heights.
    View->IO()->Params()->SetPDF_PaperWidth(0);
    View->IO()->Params()->SetPDF_PageMargin(0);
    const std::string file = fDir.File(Name);
    View->IO()->SaveToFile(file, iofPDF);
    // This has to be EXPECT, since gtest's ASSERT macros need a function that returns void and
    // this one returns the path.
    EXPECT_FALSE(View->IO()->Aborting()) << View->IO()->LastError();
    return file;
  }
  pixtest::TTempDir fDir{"pixmora-layer-pdf"};
};

// TColor keeps red in its low byte, while TRGB is filled blue first. So clRed, 0x0000FF, becomes
// TRGB{0, 0, 255}, whose r is 255.
TRGB ColourOf(TColor c) {
  return TRGB{uint8_t((c >> 16) & 255), uint8_t((c >> 8) & 255), uint8_t(c & 255)};
}

// Relies on a new view already having layer 0 and on that layer being an image layer, as the cast
// is not checked. The size given here becomes the size of the page.
std::unique_ptr<TVevozAdView> WhiteView(int32_t w, int32_t h) {
  auto view = std::make_unique<TVevozAdView>();
  auto* bg = static_cast<TIEImageLayer*>(view->GetLayer(0))->Bitmap();
  bg->Allocate(w, h, ie24RGB);
  bg->Fill(double(clWhite));
  return view;
}

TEST_F(LayerPdf, ShapesAndLinesStayPathsDrawnLikeOurDrawing) {
  auto view = WhiteView(220, 110);
  // The added layer becomes the current one, so CurrentLayer must be read before the next
  // LayersAdd. The box covers x 20 to 80 and y 20 to 60, with (50, 40) at its centre.
  view->LayersAdd(ielkShape, 20, 20, 60, 40);
  auto* shape = static_cast<TIEShapeLayer*>(view->CurrentLayer());
  shape->SetShape(iesRectangle);
  shape->SetFillColor(clRed);
  shape->SetBorderColor(clBlue);
  shape->SetBorderWidth(3);
  view->LayersAdd(ielkShape, 20, 70, 50, 30);
  auto* ellipse = static_cast<TIEShapeLayer*>(view->CurrentLayer());
  ellipse->SetShape(iesEllipse);
  ellipse->SetFillColor(clYellow);
  ellipse->SetBorderColor(clNone);
  view->LayersAdd(ielkLine);
  auto* line = static_cast<TIELineLayer*>(view->CurrentLayer());
  // The midpoint is ((100 + 200) / 2, (15 + 95) / 2) = (150, 55), which is the point probed for
  // green below.
  line->SetPoints(100, 15, 200, 95, iepbBitmap, false, true);
  line->SetLineWidth(5);
  line->SetLineColor(clGreen);
  // With the label hidden the comparison is about the stroke alone and brings in no text drawing.
  line->SetLabelPosition(ielpHide);
  line->Update();
  view->LayersAdd(ielkPolyline);
  auto* poly = static_cast<TIEPolylineLayer*>(view->CurrentLayer());
  poly->SetLineWidth(2);
  poly->SetLineColor(clBlack);
  poly->SetFillColor(clBlue);
  // At y = 25 the triangle reaches from about x = 161 to x = 199, so the probe at (180, 25) is
  // well inside the fill and away from the outline.
  poly->SetPoints({Point(150, 10), Point(210, 10), Point(180, 50)}, true, iepbBitmap);
  poly->Update();

  const std::string pdf = Save(view.get(), "shapes.pdf");
  // Only the background is a picture: everything else is vector content.
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", pdf});
  ASSERT_TRUE(Succeeded(list));
  // pdfimages prints two heading lines and then one line for each image, so three newlines mean
  // one image.
  EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 3) << list.Out;

  const std::string out = fDir.File("shapes");
  // With -singlefile pdftoppm adds no page number, so the result is exactly the given name plus
  // ".ppm".
  ASSERT_TRUE(Succeeded(RunTool({"pdftoppm", "-r", "110", "-singlefile", pdf, out})));
  TIEBitmap theirs;
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&theirs);
  ASSERT_TRUE(io.LoadFromFile(out + ".ppm"));
  io.SetAttachedIEBitmap(nullptr);
  auto ours = svgtest::OurDrawing(view.get());
  ASSERT_EQ(theirs.Width(), ours->Width());
  ASSERT_EQ(theirs.Height(), ours->Height());
  // A PDF stroke is centred on the outline where the layer draws its border inside its box: the
  // edges differ by a pixel or two.
  EXPECT_GT(pixtest::Psnr(pixtest::PixelBytes(*ours), pixtest::PixelBytes(theirs)), 16.0);
  // The points follow from the boxes above: the ellipse at 20, 70 sized 50 by 30 has its centre at
  // (45, 85), and (20, 40) is on the rectangle's left edge.
  struct TProbe {
    TPoint At;
    TColor Colour;
  };
  // Inside the rectangle, on its border, inside the ellipse, on the line, inside the polygon, paper.
  for (const TProbe& p :
       {TProbe{{50, 40}, clRed}, TProbe{{20, 40}, clBlue}, TProbe{{45, 85}, clYellow},
        TProbe{{150, 55}, clGreen}, TProbe{{180, 25}, clBlue}, TProbe{{100, 80}, clWhite}}) {
    const TRGB a = ours->GetPixels_ie24RGB(p.At.X, p.At.Y), b = theirs.GetPixels_ie24RGB(p.At.X, p.At.Y);
    const TRGB want = ColourOf(p.Colour);
    // The PDF is held to the wanted colour and then our drawing to the PDF, so a colour that is
    // wrong in both still fails. The margin of 40 leaves room for smoothed edges.
    EXPECT_NEAR(b.r, want.r, 40) << p.At.X << "," << p.At.Y;
    EXPECT_NEAR(b.g, want.g, 40) << p.At.X << "," << p.At.Y;
    EXPECT_NEAR(b.b, want.b, 40) << p.At.X << "," << p.At.Y;
    EXPECT_NEAR(a.r, b.r, 40) << p.At.X << "," << p.At.Y;
    EXPECT_NEAR(a.g, b.g, 40) << p.At.X << "," << p.At.Y;
    EXPECT_NEAR(a.b, b.b, 40) << p.At.X << "," << p.At.Y;
  }
}

TEST_F(LayerPdf, TextLayersAreTextOfABaseFont) {
  ASSERT_TRUE(pixtest::ToolAvailable("pdftotext", "poppler-utils"));
  ASSERT_TRUE(pixtest::ToolAvailable("pdffonts", "poppler-utils"));
  auto view = WhiteView(440, 220);
  view->LayersAdd(ielkText, 20, 20, 400, 60);
  auto* text = static_cast<TIETextLayer*>(view->CurrentLayer());
  text->SetText("Pixmora keeps words");
  // Without wrapping the phrase stays on one line, so the search below can find it whole in the
  // extracted text.
  text->SetWordWrap(false);
  view->LayersAdd(ielkText, 20, 100, 200, 100);
  auto* wrapped = static_cast<TIETextLayer*>(view->CurrentLayer());
  wrapped->SetText("wrapped words\nsecond line");
  wrapped->SetBorderColor(clBlack);
  wrapped->SetBorderWidth(2);

  const std::string pdf = Save(view.get(), "text.pdf");
  EXPECT_TRUE(Succeeded(RunTool({"qpdf", "--check", pdf})));
  // The "-" sends the text to standard output, where RunTool collects it in Out.
  const pixtest::TToolResult text1 = RunTool({"pdftotext", pdf, "-"});
  ASSERT_TRUE(Succeeded(text1));
  EXPECT_NE(text1.Out.find("Pixmora keeps words"), std::string::npos) << text1.Out;
  EXPECT_NE(text1.Out.find("wrapped words"), std::string::npos) << text1.Out;
  EXPECT_NE(text1.Out.find("second line"), std::string::npos) << text1.Out;
  const pixtest::TToolResult fonts = RunTool({"pdffonts", pdf});
  EXPECT_NE(fonts.Out.find("Type 1"), std::string::npos) << fonts.Out;

  // A layer without a view draws nothing.
  TIETextLayer alone(nullptr);
  // The builder already has a page, so the refusal comes from the layer having no view and not
  // from a lack of somewhere to draw.
  TIEPDFBuilder builder;
  builder.AddPage(100, 100);
  EXPECT_FALSE(alone.AddToPDF(&builder));
}

} // namespace
