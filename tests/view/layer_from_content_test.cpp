// Layers made of what the image holds: the selected area at its place and display scale, polylines
// from the selection's borders and from a colour region, rendered text, the alpha channel, files
// (with the open dialog scripted), and layers converted in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "library/init.h"
#include "layers/polyline_layer.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "support/gui_app.h"
#include "view_test_support.h"

namespace {

// Both tests that load a real picture use this sample, and the file test expects a width of 32
// from it, so pointing it at another file means changing that number too.
const std::string kPngSample = std::string(PIXMORA_TESTS_DIR) + "/data/samples/png/pngsuite/basn2c08.png";

// A 200 x 100 background whose pixel (x, y) holds the colour (x, y, 7); selections in bitmap
// pixels; undo entries by code.
std::unique_ptr<TVevozAdView> ColourCodedBackground() {
  // Runs before the view is created, so that no key or button state from an earlier test reaches
  // this one.
  IEResetInputState();
  auto v = viewtest::ShownView(500, 300);
  TIEBitmap* b = v->IEBitmap();
  b->Allocate(200, 100, ie24RGB);
  // TRGB's braces take blue, green, red, so x lands in r and y in g. At 200 x 100 both coordinates
  // fit in a uint8_t, so a copied pixel tells where it came from: r 10 and g 29 can only be pixel
  // (10, 29).
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) b->SetPixels_ie24RGB(x, y, TRGB{7, uint8_t(y), uint8_t(x)});
  v->SetSelectionBase(iesbBitmap);
  // Without loAutoUndoChangesByCode, layer changes made by method calls would save no undo
  // entries, and the tests that count entries would fail.
  v->SetLayerOptions(TIELayerOptions{loAllowMultiSelect, loAutoUndoChangesByCode});
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(20);
  v->Update();
  return v;
}

// Runs f and passes only if it raises an EIEException with exactly this text. An exception of
// another type is not caught here and fails the calling test through GoogleTest.
void ExpectImageLayersOnly(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "did not raise";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Method only supported for image layers");
  }
}

TEST(LayersFromContent, TheSelectionBecomesALayerCoveringWhereItCameFrom) {
  auto v = ColourCodedBackground();
  TIELayer* bg = v->GetLayer(0);
  // Moving the background to (7, 5) and showing its 200 x 100 pixels at 400 x 200 gives a scale of
  // 2, so bitmap and layer coordinates differ and a mix-up of the two shows in the numbers below.
  bg->SetPosX(7);
  bg->SetPosY(5);
  bg->SetWidth(400);
  bg->SetHeight(200);
  v->Select(10, 10, 60, 30);
  // -1 means that the event never came, -2 that it came with a kind other than image.
  int32_t reported = -1;
  v->OnNewLayer = [&](TObject*, int32_t i, TIELayerKind k) { reported = k == ielkImage ? i : -2; };
  const int32_t undo = v->Proc()->UndoCount();
  const int32_t r = v->LayersCreateFromSelection(-1, false);
  ASSERT_EQ(r, 1);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  TIELayer* l = v->GetLayer(r);
  // Offset plus scaled selection: 7 + 10 * 2 = 27 and 5 + 10 * 2 = 25. The selection's right and
  // bottom are exclusive, so its 50 x 20 pixels are shown at 100 x 40.
  EXPECT_EQ(l->PosX(), 27);
  EXPECT_EQ(l->PosY(), 25);
  EXPECT_EQ(l->Width(), 100);
  EXPECT_EQ(l->Height(), 40);
  // The bitmap keeps the source's pixel count; only the layer's display size carries the scale.
  // These are assertions because the pixel reads below go up to (49, 19).
  ASSERT_EQ(l->GetBitmap()->Width(), 50);
  ASSERT_EQ(l->GetBitmap()->Height(), 20);
  // Pixel (0, 0) comes from (10, 10) and the last one from (59, 29), which proves both ends of the
  // copied area.
  EXPECT_EQ(l->GetBitmap()->GetPixels(0, 0).r, 10);
  EXPECT_EQ(l->GetBitmap()->GetPixels(49, 19).g, 29);
  EXPECT_EQ(l->BorderWidth(), 0);
  EXPECT_EQ(l->Opacity(), 1);
  // The call uses up the selection and makes the new layer the current one.
  EXPECT_FALSE(v->Selected());
  EXPECT_EQ(v->LayersCurrent(), r);
}

TEST(LayersFromContent, OutsideAnEllipseIsTransparentAndFilledWithoutAlphaSupport) {
  // The ellipse's box starts at (60, 20): its corner keeps the picture's colour only when the
  // view supports alpha, else it takes the background colour; transparent either way.
  struct Case {
    bool alpha;
    // The first case expects the colour code of pixel (60, 20), the second clLime, which is the
    // background colour set below.
    TRGB corner;
  } cases[] = {{true, TRGB{7, 20, 60}}, {false, TRGB{0, 255, 0}}};
  for (const Case& c : cases) {
    auto v = ColourCodedBackground();
    v->SetBackground(clLime);
    v->SetEnableAlphaChannel(c.alpha);
    // Centre (100, 50) and size 80 x 60. The middle of the new bitmap is therefore source x 60 +
    // 40 = 100, the red value expected at the end of the loop.
    v->SelectEllipse(100, 50, 80, 60);
    TIEBitmap* b = v->GetLayer(v->LayersCreateFromSelection(-1, false))->GetBitmap();
    EXPECT_EQ(b->GetPixels(0, 0), c.corner) << c.alpha;
    EXPECT_EQ(b->GetAlpha(0, 0), 0) << c.alpha;
    EXPECT_EQ(b->GetAlpha(b->Width() / 2, b->Height() / 2), 255) << c.alpha;
    EXPECT_EQ(b->GetPixels(b->Width() / 2, b->Height() / 2).r, 100) << c.alpha;
  }
}

TEST(LayersFromContent, ClearingTheSelectionLeavesTheAreaTransparent) {
  auto v = ColourCodedBackground();
  v->Select(10, 10, 60, 30);
  // With true as the second argument the source changes as well: the selected pixels of the
  // background lose their alpha. (20, 20) lies inside the selection and (5, 5) outside it.
  v->LayersCreateFromSelection(-1, true);
  TIEBitmap* bg = v->GetLayer(0)->GetBitmap();
  EXPECT_EQ(bg->GetAlpha(20, 20), 0);
  EXPECT_EQ(bg->GetAlpha(5, 5), 255);
}

TEST(LayersFromContent, WithoutASelectionTheCurrentLayerIsCopied) {
  auto v = ColourCodedBackground();
  auto src = std::make_unique<TIEBitmap>(30, 20, ie24RGB);
  src->Fill(double(clRed));
  // The bitmap is released and passed with false, so this test no longer deletes it. The added
  // layer also becomes the current one, which is what the copy below relies on.
  const int32_t a = v->LayersAdd(src.release(), 40, 30, false);
  // The display size of 60 x 10 differs from the bitmap's 30 x 20, so the checks can tell a copied
  // rectangle from a copied pixel size.
  v->GetLayer(a)->SetWidth(60);
  v->GetLayer(a)->SetHeight(10);
  // Inserting the copy at 1 pushes its source up to 2, which is why the rectangles of layers 1 and
  // 2 are compared.
  const int32_t r = v->LayersCreateFromSelection(1, false);
  ASSERT_EQ(r, 1);
  TIELayer* l = v->GetLayer(r);
  EXPECT_EQ(v->LayersCount(), 3);
  EXPECT_EQ(l->LayerRect(), v->GetLayer(2)->LayerRect());
  EXPECT_EQ(l->GetBitmap()->Width(), 30);
  EXPECT_EQ(l->GetBitmap()->GetPixels(29, 19).r, 255);
}

TEST(LayersFromContent, PolylinesFromTheSelectionsBorders) {
  struct Case {
    // The index to insert at, where -1 appends. The result is the index of the last polyline made,
    // or -1 for none. With four layers and idx 3, the two polylines take 3 and 4, the old layer 3
    // moves to 5 and the count becomes 6.
    int32_t idx;
    bool twoAreas;
    int32_t result, count;
  } cases[] = {{3, true, 4, 6}, {-1, true, 5, 6}, {-1, false, -1, 4}};
  for (const Case& c : cases) {
    auto v = ColourCodedBackground();
    v->LayersAdd(ielkShape, 0, 0, 10, 10);
    v->LayersAdd(ielkShape, 0, 0, 10, 10);
    v->LayersAdd(ielkShape, 0, 0, 10, 10);
    // Adding a layer makes it current, so the background has to be made current again before the
    // selection is drawn on it.
    v->SetLayersCurrent(0);
    if (c.twoAreas) {
      v->Select(10, 10, 40, 30);
      // iespAdd keeps the first rectangle; the selection then has two separate areas and gives one
      // polyline for each.
      v->Select(60, 50, 100, 90, iespAdd);
    } else {
      v->Select(10, 10, 12, 12);  // 2 x 2 pixels: too small for a polyline
    }
    EXPECT_EQ(v->LayersCreatePolylineFromSelection(c.idx, true), c.result) << c.idx;
    EXPECT_EQ(v->LayersCount(), c.count);
    // The selection goes even when it was too small to give a polyline.
    EXPECT_FALSE(v->Selected());
    if (!c.twoAreas) continue;
    const int32_t first = c.result - 1;
    for (int32_t i : {first, c.result}) {
      ASSERT_EQ(v->GetLayer(i)->Kind(), ielkPolyline) << i;
      EXPECT_TRUE(static_cast<TIEPolylineLayer*>(v->GetLayer(i))->PolylineClosed());
    }
    // Each layer lies on its area (the border runs along the pixels' edges or centres).
    const TRect a = v->GetLayer(first)->LayerRect(), b = v->GetLayer(c.result)->LayerRect();
    // Which area gets the lower index is left open, so the rectangles are ordered by their left
    // edge before they are compared.
    const TRect ra = a.Left < b.Left ? a : b, rb = a.Left < b.Left ? b : a;
    EXPECT_NEAR(ra.Left, 10, 1);
    EXPECT_NEAR(ra.Right, 40, 1);
    EXPECT_NEAR(ra.Bottom, 30, 1);
    EXPECT_NEAR(rb.Top, 50, 1);
    EXPECT_NEAR(rb.Right, 100, 1);
  }
}

TEST(LayersFromContent, APolylineFromAColourRegionsOutline) {
  auto v = ColourCodedBackground();
  v->IEBitmap()->Fill(double(clWhite));
  // FillRect includes its last column and row, so the block is 40 x 20 pixels. The seed (25, 35)
  // lies inside it with or without the layer's shift of 3.
  v->IEBitmap()->FillRect(20, 30, 59, 49, double(clBlue));
  v->GetLayer(0)->SetPosX(3);
  EXPECT_EQ(v->LayersCreateFromEdge(25, 35, 0, false, -1), 1);
  TIELayer* l = v->GetLayer(1);
  ASSERT_EQ(l->Kind(), ielkPolyline);
  // The left edge is 20 + 3 = 23 and the exclusive right edge 59 + 1 + 3 = 63; vertically nothing
  // is shifted, so 30 to 50.
  EXPECT_EQ(l->LayerRect(), Rect(23, 30, 63, 50));
  EXPECT_TRUE(static_cast<TIEPolylineLayer*>(l)->PolylineClosed());
  // A seed outside the image finds no region.
  EXPECT_EQ(v->LayersCreateFromEdge(500, 500, 0, false, -1), -1);
  EXPECT_EQ(v->LayersCount(), 2);
}

// Text is measured and drawn through Qt: a GUI application object is needed.
class LayersFromText : public pixtest::TGuiSuite<"layers_from_text_test"> {};

TEST_F(LayersFromText, TextIsAntialiasedStraightAndHardEdgedWhenTurned) {
  for (int32_t angle : {0, 30}) {
    auto v = ColourCodedBackground();
    const int32_t r = v->LayersCreateFromText("Hello", "DejaVu Sans", 40, clBlack, TFontStyles{}, false, 3, 2, angle, true);
    ASSERT_EQ(r, 1);
    TIEBitmap* b = v->GetLayer(r)->GetBitmap();
    ASSERT_GT(b->Width(), 20) << angle;
    // Sorts the pixels by alpha: 0 is clear, 255 opaque and anything between is a smoothed edge.
    // Straight text must have such edges, text turned by 30 degrees none.
    int32_t partial = 0, clear = 0, opaque = 0;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const int32_t a = b->GetAlpha(x, y);
        if (a == 0) ++clear;
        else if (a == 255) ++opaque;
        else ++partial;
      }
    EXPECT_GT(opaque, 0) << angle;
    EXPECT_GT(clear, 0) << angle;
    if (angle == 0) EXPECT_GT(partial, 0);
    else EXPECT_EQ(partial, 0);
    // Cropped to the text: some pixel on each border shows.
    int32_t top = 0, left = 0;
    // Each comparison adds 0 or 1, so these sums count the visible pixels in the first row and the
    // first column. Zero would mean an empty margin left at the top or the left.
    for (int32_t x = 0; x < b->Width(); ++x) top += b->GetAlpha(x, 0) > 0;
    for (int32_t y = 0; y < b->Height(); ++y) left += b->GetAlpha(0, y) > 0;
    EXPECT_GT(top, 0) << angle;
    EXPECT_GT(left, 0) << angle;
  }
}

TEST(LayersFromContent, TheAlphaChannelAsAGreyLayer) {
  auto v = ColourCodedBackground();
  // No alpha has been set yet, so the layer made from it must be opaque white: grey value 255.
  const int32_t plain = v->LayersCreateFromAlpha();
  EXPECT_EQ(v->GetLayer(plain)->GetBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(v->GetLayer(plain)->GetBitmap()->GetPixels(50, 50).r, 255);
  // The grey layer just made is current. Without this step the alpha below would be drawn on it
  // and not on the background.
  v->SetLayersCurrent(0);
  v->IEBitmap()->AlphaFillRect(0, 0, 9, 9, 40);
  const int32_t r = v->LayersCreateFromAlpha();
  TIEBitmap* g = v->GetLayer(r)->GetBitmap();
  EXPECT_EQ(g->Width(), 200);
  EXPECT_EQ(g->GetPixels(5, 5).r, 40);
  EXPECT_EQ(g->GetPixels(15, 5).r, 255);

  // The new text layer becomes current, so the next call has no image to work on. The count is
  // taken after adding it, to show that the call raises before it adds a layer.
  v->LayersAdd(ielkText, 10, 10, 50, 20);
  const int32_t count = v->LayersCount();
  ExpectImageLayersOnly([&] { v->LayersCreateFromAlpha(); });
  EXPECT_EQ(v->LayersCount(), count);
}

TEST(LayersFromContent, AFileThatIsNoImageAddsNothing) {
  TIEImagingLibraryScope library;
  auto v = ColourCodedBackground();
  const std::string text = (std::filesystem::temp_directory_path() / "pixmora_layer_from_text.txt").string();
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the view tries to load it.
  std::ofstream(text) << "just some words, no picture\n";
  // Neither an unreadable nor a missing file may leave a trace: layer count, undo entries and
  // current layer are all compared afterwards.
  const int32_t undo = v->Proc()->UndoCount();
  EXPECT_EQ(v->LayersCreateFromFile(text, -1), -1);
  EXPECT_EQ(v->LayersCreateFromFile(text + ".missing", -1), -1);
  EXPECT_EQ(v->LayersCount(), 1);
  EXPECT_EQ(v->Proc()->UndoCount(), undo);
  EXPECT_EQ(v->LayersCurrent(), 0);
  std::filesystem::remove(text);

  const int32_t r = v->LayersCreateFromFile(kPngSample, -1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(v->GetLayer(r)->GetBitmap()->Width(), 32);
}

TEST(LayersFromContent, AnEmptyNameAsksWithTheOpenDialog) {
  TIEImagingLibraryScope library;
  struct Case {
    bool confirm;
    int32_t result;
  } cases[] = {{true, 1}, {false, -1}};
  for (const Case& c : cases) {
    auto v = ColourCodedBackground();
    int32_t asked = 0;
    // The script stands in for the user: it sets the file name in both cases and answers with
    // c.confirm, so only the answer decides whether a layer is added.
    IESetDialogScript([&](TObject* d) {
      ++asked;
      static_cast<TOpenDialog*>(d)->FileName = kPngSample;
      return c.confirm;
    });
    const int32_t r = v->LayersCreateFromFile("", -1);
    // The script holds references to asked and c, which end with this pass of the loop, so it must
    // be removed before then.
    IESetDialogScript(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(v->LayersCount(), c.confirm ? 2 : 1);
  }
}

TEST(LayersFromContent, LayersConvertInPlace) {
  auto v = ColourCodedBackground();
  const int32_t shape = v->LayersAdd(ielkShape, 10, 10, 40, 30);
  const int32_t text = v->LayersAdd(ielkText, 60, 10, 80, 30);
  // Taken after both layers were added, so the difference of 2 counts the conversions alone. Both
  // layers must keep their index while their kind changes.
  const int32_t undo = v->Proc()->UndoCount();
  v->GetLayer(shape)->ConvertToImageLayer(1, true);
  v->GetLayer(text)->ConvertToPolylineLayer();
  EXPECT_EQ(v->LayersCount(), 3);
  EXPECT_EQ(v->GetLayer(shape)->Kind(), ielkImage);
  EXPECT_EQ(v->GetLayer(text)->Kind(), ielkPolyline);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 2);
  // An image layer stays one; a layer without a view is left alone.
  v->GetLayer(shape)->ConvertToPolylineLayer();
  EXPECT_EQ(v->GetLayer(shape)->Kind(), ielkImage);
}

}  // namespace
