// Annotations as layers of an image view: the standard annotations one layer each and back, the
// program's own block as a layers stream through the JPEG and TIFF writers, and drawing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/imaging_annot.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/errors.h"
#include "support/annotation_objects.h"
#include "support/gui_app.h"
#include "support/raised_message.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"

namespace {

using namespace pixtest;

// Carries annotations between their own objects and the layers of a view, in both directions, and
// checks what survives. The fixture gives each test a view with a 200 x 100 white image, which
// occupies layer 0, so converted annotations are found from layer 1 on, in the order they were
// added. Two carriers are covered: the standard annotations, converted object by object, and the
// program's own block, which holds the layers as one stream and can travel inside a saved file.
// Either one works on the view passed in or, given null, on the view of the component that owns
// its parameters.
class AnnotationLayers : public TGuiSuite<"annotation_layers_test"> {
protected:
  void SetUp() override {
    UseCodecs();
    fView.GetIEBitmap()->Allocate(200, 100, clWhite, 255);
    fView.Update();
  }
  TVevozAdView fView;
};

constexpr auto kRed = kAnnotRed, kBlue = kAnnotBlue;

TEST_F(AnnotationLayers, RectanglesBecomeShapeLayersAndComeBack) {
  TIEImagingAnnot a(nullptr);
  // The arguments are mark type, bounds, colour, line width and highlight flag. The checks on the
  // way back read the same values as uType 5, lrBounds, rgbColor1 and uLineSize 3.
  a.AddObject(AnnotationObject(5, {10, 20, 60, 50}, kRed, 3, false));
  a.AddObject(AnnotationObject(6, {70, 10, 90, 30}, kBlue, 0, true));
  a.CopyToTVevozAdView(&fView);
  ASSERT_EQ(fView.LayersCount(), 3);
  auto* hollow = dynamic_cast<TIEShapeLayer*>(fView.GetLayer(1));
  ASSERT_NE(hollow, nullptr);
  EXPECT_EQ(hollow->BorderColor(), clRed);
  EXPECT_EQ(hollow->BorderWidth(), 3);
  EXPECT_EQ(hollow->FillColor(), clNone);
  EXPECT_EQ(hollow->LayerRect(), (TRect{10, 20, 60, 50}));
  auto* filled = dynamic_cast<TIEShapeLayer*>(fView.GetLayer(2));
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(filled->FillColor(), clBlue);
  // The highlight flag has no counterpart of its own in a layer: it is carried as half opacity,
  // and the copy back turns that into bHighlighting 1 again.
  EXPECT_DOUBLE_EQ(filled->Opacity(), 0.5);

  // A second, empty object reads the view, so whatever it reports must have been stored in the
  // layers and not left over from the first one.
  TIEImagingAnnot back(nullptr);
  back.CopyFromTVevozAdView(&fView);
  ASSERT_EQ(back.ObjectsCount(), 2);
  const OIAN_MARK_ATTRIBUTES& h = back.GetObject(0)->attrib;
  EXPECT_EQ(h.uType, 5u);
  EXPECT_EQ(h.rgbColor1, kRed);
  EXPECT_EQ(h.uLineSize, 3u);
  EXPECT_EQ(h.lrBounds, (TRect{10, 20, 60, 50}));
  EXPECT_EQ(back.GetObject(1)->attrib.uType, 6u);
  EXPECT_EQ(back.GetObject(1)->attrib.bHighlighting, 1);
}

TEST_F(AnnotationLayers, FreehandLinesAndTextsBecomeTheirLayers) {
  TIEImagingAnnot a(nullptr);
  TIEImagingObject line = AnnotationObject(4, {30, 40, 80, 90}, kRed, 2, false);
  // Points are relative to the top left corner of the bounds, here (30, 40). Point 0 lands at X =
  // 30 + 0 and point 4 at Y = 40 + 40 = 80. The bounds end at 90, so the result also shows that
  // the line is not stretched to fill them.
  line.points = {{0, 0}, {10, 5}, {20, 0}, {30, 15}, {40, 40}};
  a.AddObject(line);
  TIEImagingObject text = AnnotationObject(7, {5, 5, 100, 30}, kBlue, 0, false);
  text.attrib.lfFont.lfHeight = -150; // 20 pixels at the default creation scale
  text.text = "Checked";
  a.AddObject(text);
  a.CopyToTVevozAdView(&fView);
  ASSERT_EQ(fView.LayersCount(), 3);
  auto* poly = dynamic_cast<TIEPolylineLayer*>(fView.GetLayer(1));
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->PointCount(), 5);
  EXPECT_NEAR(poly->GetPointEx(0, iepbBitmap).X, 30, 0.5);
  EXPECT_NEAR(poly->GetPointEx(4, iepbBitmap).Y, 80, 0.5);
  auto* t = dynamic_cast<TIETextLayer*>(fView.GetLayer(2));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Text(), "Checked");
  EXPECT_EQ(t->Font()->Color(), clBlue);
  // A font height may be negative, which by Windows convention means character height without
  // internal leading, so just the size is compared.
  EXPECT_EQ(std::abs(t->Font()->Height()), 20);
}

TEST_F(AnnotationLayers, DrawingPutsTheAnnotationsOnTheBitmap) {
  TIEImagingAnnot a(nullptr);
  a.AddObject(AnnotationObject(6, {10, 10, 30, 30}, kRed, 0, false));
  TIEBitmap page;
  page.Allocate(50, 50, clWhite, 255);
  a.DrawToBitmap(&page, true);
  EXPECT_EQ(page.Width(), 50);
  // TRGB lists blue first, so {0, 0, 255} is red. (20, 20) lies inside the filled 10..30 square,
  // while (40, 40) lies outside it and keeps the white page.
  EXPECT_EQ(page.GetPixels_ie24RGB(20, 20), (TRGB{0, 0, 255}));
  EXPECT_EQ(page.GetPixels_ie24RGB(40, 40), (TRGB{255, 255, 255}));
  EXPECT_THROW(a.CopyToTVevozAdView(nullptr), EIEException);
  EXPECT_THROW(a.CopyToTVevozAdVect(nullptr), EIEException);
}

TEST_F(AnnotationLayers, TheOwnBlockCarriesTheLayersThroughJpegAndTiff) {
  TIEImagingAnnot a(nullptr);
  a.AddObject(AnnotationObject(5, {10, 20, 60, 50}, kRed, 3, false));
  a.CopyToTVevozAdView(&fView);
  TIEBitmap img;
  img.Allocate(200, 100, clWhite, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  // The block is filled from the view, although the component saves img. The layers therefore
  // reach the file through the parameters alone, not through the pixels.
  io->Params()->VevozAdAnnot()->CopyFromTVevozAdView(&fView);
  ASSERT_FALSE(io->Params()->VevozAdAnnot()->IsEmpty());
  EXPECT_FALSE(io->Params()->VevozAdAnnot()->HasVectorialObjects());
  TTempDir dir{"pixmora-annot-layers"};
  for (const char* name : {"a.jpg", "a.tif"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    io->SaveToFile(file);
    ASSERT_FALSE(io->Aborting());
    TIEBitmap back;
    auto in = TVevozAdIO::CreateFromBitmap(&back);
    ASSERT_TRUE(in->LoadFromFile(file));
    TIEVevozAdAnnot* block = in->Params()->VevozAdAnnot();
    ASSERT_FALSE(block->IsEmpty());
    TVevozAdView other;
    block->CopyToTVevozAdView(&other);
    // A new view already has its image layer, so two layers mean that exactly one came out of the
    // block.
    ASSERT_EQ(other.LayersCount(), 2);
    auto* s = dynamic_cast<TIEShapeLayer*>(other.GetLayer(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->BorderColor(), clRed);
  }
  EXPECT_TRUE(TIEVevozAdAnnot::TIFFContainsVevozAdAnnot(dir.File("a.tif"), 0));
  // The counterexample: the same bitmap saved by a component whose parameters were given no block.
  auto plain = TVevozAdIO::CreateFromBitmap(&img);
  plain->SaveToFile(dir.File("plain.tif"));
  EXPECT_FALSE(TIEVevozAdAnnot::TIFFContainsVevozAdAnnot(dir.File("plain.tif"), 0));
}

TEST_F(AnnotationLayers, ABlockOf64KiBOrMoreIsRefused) {
  TIEBitmap noise;
  noise.Allocate(300, 300, ie24RGB);
  // The fixed seed makes the noise the same on every run. Noise hardly compresses, so the 300 *
  // 300 * 3 = 270000 bytes stay far above 64 KiB even if the layer is stored compressed.
  uint32_t state = 12345;
  for (int32_t y = 0; y < 300; ++y) {
    auto* row = static_cast<uint8_t*>(noise.GetScanLine(y));
    // 900 is 300 pixels of 3 bytes. The top byte of the state is used because the low bits of such
    // a generator repeat after short periods.
    for (int32_t x = 0; x < 900; ++x)
      row[x] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  }
  fView.LayersAdd(&noise, 0, 0, true);
  TIEVevozAdAnnot block(nullptr);
  try {
    block.CopyFromTVevozAdView(&fView);
    ADD_FAILURE() << "a large block was kept";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Annotation block too large");
  }
  // A refused block must end up empty, with no partial stream left to be saved later.
  EXPECT_TRUE(block.IsEmpty());
}

// Without a target the annotations of an I/O component's parameters work on the view attached
// to that component; parameters of no component, or of one without a view, have none.
TEST_F(AnnotationLayers, WithoutATargetTheViewOfTheOwningIOComponentIsUsed) {
  // The last four numbers are left, top, width and height: 10 + 50 = 60 and 20 + 30 = 50 give the
  // bounds {10, 20, 60, 50} expected below.
  fView.LayersAdd(ielkShape, 10, 20, 50, 30);
  TVevozAdView other;
  other.GetIEBitmap()->Allocate(200, 100, clWhite, 255);
  other.Update();

  // The program's own block: layers read from the view, written into another view.
  TIEVevozAdAnnot* block = fView.IO()->Params()->VevozAdAnnot();
  block->CopyFromTVevozAdView(nullptr);
  ASSERT_FALSE(block->IsEmpty());
  EXPECT_FALSE(block->HasVectorialObjects());
  // Assign brings over the content but not the view it came from: the null target on the next line
  // resolves to the view that owns the receiving parameters.
  other.IO()->Params()->VevozAdAnnot()->Assign(block);
  other.IO()->Params()->VevozAdAnnot()->CopyToTVevozAdView(nullptr);
  ASSERT_EQ(other.LayersCount(), 2);
  EXPECT_EQ(other.GetLayer(1)->Kind(), ielkShape);

  // The standard annotations likewise.
  TIEImagingAnnot* standard = fView.IO()->Params()->ImagingAnnot();
  standard->CopyFromTVevozAdView(nullptr);
  // One object from two layers: the image layer is not turned into an annotation.
  ASSERT_EQ(standard->ObjectsCount(), 1);
  EXPECT_EQ(standard->GetObject(0)->attrib.lrBounds, (TRect{10, 20, 60, 50}));
  standard->CopyToTVevozAdView(nullptr);
  // Copying to a view adds layers and does not replace those present, so the shape is now there
  // twice: 1 image + 2 shapes.
  EXPECT_EQ(fView.LayersCount(), 3);

  // No component owns these parameters, or its component has no view: nothing to work on.
  TIOParams loose;
  TVevozAdIO alone;
  // Both ways of having no view must raise the same message: parameters without a component, and a
  // component without a view.
  for (TIOParams* params : {&loose, alone.Params()}) {
    EXPECT_EQ(RaisedMessage([&] { params->VevozAdAnnot()->CopyFromTVevozAdView(nullptr); }),
              "Target not a TVevozAdView");
    EXPECT_EQ(RaisedMessage([&] { params->VevozAdAnnot()->CopyToTVevozAdView(nullptr); }),
              "Target not a TVevozAdView");
    EXPECT_EQ(RaisedMessage([&] { params->ImagingAnnot()->CopyToTVevozAdView(nullptr); }),
              "Target not a TVevozAdView");
  }
}

} // namespace
