// SVG forms of line and polyline layers: the elements they give, and a document that xmllint
// accepts and rsvg-convert draws like our own drawing of the layers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/gui_app.h"
#include "../support/image_samples.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "view/vevozad_view.h"
#include "../support/use_codecs.h"
#include "svg_test_support.h"

namespace {

using pixtest::RunTool;
using svgtest::Contains;
using svgtest::OurDrawing;
using svgtest::RsvgDrawing;

// Checks the SVG export of line and polyline layers at two levels. SampleView builds one view with
// a white background, a decorated line and a closed, filled polyline. One test reads the text that
// single layers return, and the other saves the whole view, has an external parser read the file,
// and compares an external rendering with the program's own drawing. Both tests rely on the layer
// order that SampleView sets up.
class LineSvg : public pixtest::TGuiSuite<"line_polyline_svg_test"> {
protected:
  static void SetUpTestSuite() {
    TGuiSuite::SetUpTestSuite();
    pixtest::UseCodecs();
  }
};

// Layer 0 is the background image, the line becomes layer 1 and the polyline layer 2. The casts
// hold because LayersAdd makes the new layer current, so each CurrentLayer call must directly
// follow its LayersAdd.
std::unique_ptr<TVevozAdView> SampleView() {
  auto view = std::make_unique<TVevozAdView>();
  auto* bg = static_cast<TIEImageLayer*>(view->GetLayer(0))->Bitmap();
  bg->Allocate(240, 160, ie24RGB);
  bg->Fill(double(clWhite));
  view->LayersAdd(ielkLine);
  auto* line = static_cast<TIELineLayer*>(view->CurrentLayer());
  line->SetPoints(20, 130, 200, 30, iepbBitmap, false, true);
  line->SetLineWidth(4);
  line->SetLineColor(clRed);
  line->SetStartShape(ieesArrow);
  line->SetEndShape(ieesCircle);
  line->SetShapeFillColor(clYellow);
  line->SetLabelPosition(ielpHide);
  // The ampersand is there on purpose: written unescaped into the document, it would make the XML
  // malformed.
  line->SetName("line & arrow");
  line->Update();
  view->LayersAdd(ielkPolyline);
  auto* poly = static_cast<TIEPolylineLayer*>(view->CurrentLayer());
  poly->SetLineWidth(3);
  poly->SetLineColor(clBlue);
  poly->SetFillColor(clLime);
  poly->SetPoints({Point(30, 20), Point(110, 30), Point(70, 90)}, true, iepbBitmap);
  poly->SetURL("http://example.org/p");
  poly->Update();
  return view;
}

TEST_F(LineSvg, ElementsOfLineAndPolyline) {
  auto view = SampleView();
  const std::string line = view->GetLayer(1)->GetAsSVG();
  // rfind with position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(line.rfind("<line", 0), 0u) << line;
  EXPECT_TRUE(Contains(line, "x1=\"20\"")) << line;
  EXPECT_TRUE(Contains(line, "<ellipse")) << line;  // the circle at the end
  EXPECT_TRUE(Contains(line, "<polygon")) << line;  // the arrow at the start
  EXPECT_TRUE(Contains(line, "#FFFF00")) << line;
  const std::string poly = view->GetLayer(2)->GetAsSVG();
  EXPECT_EQ(poly.rfind("<a href=\"http://example.org/p\"><polygon", 0), 0u) << poly;

  // A label beside the line's end gives its box and its text.
  auto* l = static_cast<TIELineLayer*>(view->GetLayer(1));
  // SampleView hides the label, so the box and text can appear only after this change.
  l->SetLabelPosition(ielpAtEnd);
  l->SetLabelText("A<B");
  const std::string labelled = l->GetAsSVG();
  EXPECT_TRUE(Contains(labelled, "<rect")) << labelled;
  EXPECT_TRUE(Contains(labelled, "A&lt;B</text>")) << labelled;

  TIEPolylineLayer empty(nullptr);
  EXPECT_EQ(empty.GetAsSVG(), "");
}

TEST_F(LineSvg, DocumentXmllintAcceptsItAndRsvgDrawsWhatWeDraw) {
  ASSERT_TRUE(pixtest::ToolAvailable("xmllint", "libxml2-utils"));
  ASSERT_TRUE(pixtest::ToolAvailable("rsvg-convert", "librsvg2-bin"));
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto view = SampleView();
  const std::string svg = dir.Path() + "/lines.svg";
  view->IO()->SaveToFile(svg, iofSVG);
  ASSERT_FALSE(view->IO()->Aborting());
  EXPECT_TRUE(pixtest::Succeeded(RunTool({"xmllint", "--noout", svg})));
  const std::string png = dir.Path() + "/rsvg.png";
  TIEBitmap theirs;
  // A fatal assertion inside the helper ends just the helper; the wrapper stops this test too,
  // before an unfilled bitmap is compared.
  ASSERT_NO_FATAL_FAILURE(RsvgDrawing(svg, png, theirs));
  auto ours = OurDrawing(view.get());
  ASSERT_EQ(theirs.Width(), ours->Width());
  ASSERT_EQ(theirs.Height(), ours->Height());
  // Two renderers need not agree at the edges, so overall similarity is measured with a loose
  // bound.
  EXPECT_GT(pixtest::Psnr(pixtest::PixelBytes(*ours), pixtest::PixelBytes(theirs)), 18.0);
  // Inside the polygon, and on the line's middle.
  for (const TPoint p : {TPoint{70, 45}, TPoint{110, 80}}) {
    const TRGB a = ours->GetPixels_ie24RGB(p.X, p.Y), b = theirs.GetPixels_ie24RGB(p.X, p.Y);
    EXPECT_NEAR(a.r, b.r, 40) << p.X << "," << p.Y;
    EXPECT_NEAR(a.g, b.g, 40) << p.X << "," << p.Y;
    EXPECT_NEAR(a.b, b.b, 40) << p.X << "," << p.Y;
  }
}

}  // namespace
