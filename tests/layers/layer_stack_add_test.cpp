// The view's family of layer additions and insertions (lines from two points, shapes, text sized
// to itself, gradient masks), what each sets, where it lands, and the default names of layers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/image_layer.h"
#include "layers/line_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "library/init.h"
#include "platform/gui/graphics.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"

namespace {

const std::string kStackPages = std::string(PIXMORA_TESTS_DIR) + "/data/samples/tiff/pillow/multipage-mmap.tiff";

// Gives each test a view with a white 300 x 200 background as layer 0, undo recording switched on,
// and a list of the new layers the view reports. The indices the tests expect count from that
// background.
class LayerStackAdd : public pixtest::TGuiSuite<"layer_stack_add_test"> {
protected:
  void SetUp() override {
    v.GetIEBitmap()->Allocate(300, 200, ie24RGB);
    v.GetIEBitmap()->Fill(double(clWhite));
    v.Update();
    TIELayerOptions o = v.LayerOptions();
    // The tests change layers from code and not through the mouse, and the undo count checked
    // below rests on such changes being recorded.
    o.Include(loAutoUndoChangesByCode);
    v.SetLayerOptions(o);
    v.Proc()->SetAutoUndo(true);
    // Twenty entries leave room for the six additions that are counted, so none is pushed out.
    v.Proc()->SetUndoLimit(20);
    // Collects index and kind in the order of the reports, so a test can compare both what was
    // reported and when.
    v.OnNewLayer = [this](TObject*, int32_t Idx, TIELayerKind Kind) { fNew.emplace_back(Idx, Kind); };
  }
  // The cast is unchecked: T has to match the layer's kind, which the tests assert first or know
  // from the call that made it.
  template <class T>
  T* Layer(int32_t Idx) {
    return static_cast<T*>(v.GetLayer(Idx));
  }

  // Members are built in the order of declaration and destroyed in reverse, so the library is
  // started before the view exists and outlives it. Keep this ahead of v.
  TIEImagingLibraryScope fScope;
  TVevozAdView v;
  std::vector<std::pair<int32_t, TIELayerKind>> fNew;
};

TEST_F(LayerStackAdd, EachFormMakesItsKindWithWhatItNames) {
  const int32_t line = v.LayersAdd(TPoint{10, 20}, TPoint{60, 45}, clRed, 3);
  ASSERT_EQ(v.GetLayer(line)->Kind(), ielkLine);
  EXPECT_EQ(Layer<TIELineLayer>(line)->LinePoint1(), (TPoint{10, 20}));
  EXPECT_EQ(Layer<TIELineLayer>(line)->LinePoint2(), (TPoint{60, 45}));
  EXPECT_EQ(Layer<TIELineLayer>(line)->LineColor(), clRed);
  EXPECT_EQ(Layer<TIELineLayer>(line)->LineWidth(), 3);
  // clNone and a width of 0 keep the line's defaults.
  const TIELineLayer plain(nullptr);
  const int32_t line2 = v.LayersAdd(TPoint{5, 5}, TPoint{5, 50});
  EXPECT_EQ(Layer<TIELineLayer>(line2)->LineColor(), plain.LineColor());
  EXPECT_EQ(Layer<TIELineLayer>(line2)->LineWidth(), plain.LineWidth());

  const int32_t star = v.LayersAdd(iesStar5, 7, 8, 40, 30);
  ASSERT_EQ(v.GetLayer(star)->Kind(), ielkShape);
  EXPECT_EQ(Layer<TIEShapeLayer>(star)->Shape(), iesStar5);
  EXPECT_EQ(v.GetLayer(star)->PosX(), 7);
  EXPECT_EQ(v.GetLayer(star)->PosY(), 8);
  EXPECT_EQ(v.GetLayer(star)->Width(), 40);
  EXPECT_EQ(v.GetLayer(star)->Height(), 30);

  // The rectangle's right and bottom are exclusive: 50 - 10 gives the width of 40 and 42 - 12 the
  // height of 30 expected below.
  const int32_t box = v.LayersAdd(iesEllipse, TRect{10, 12, 50, 42}, clBlue, 4, clYellow);
  EXPECT_EQ(Layer<TIEShapeLayer>(box)->Shape(), iesEllipse);
  EXPECT_EQ(v.GetLayer(box)->BorderColor(), clBlue);
  EXPECT_EQ(v.GetLayer(box)->BorderWidth(), 4);
  EXPECT_EQ(v.GetLayer(box)->FillColor(), clYellow);
  EXPECT_EQ(v.GetLayer(box)->PosX(), 10);
  EXPECT_EQ(v.GetLayer(box)->PosY(), 12);
  EXPECT_EQ(v.GetLayer(box)->Width(), 40);
  EXPECT_EQ(v.GetLayer(box)->Height(), 30);

  // No width or height is passed in this form; the layer takes its box from the measured text,
  // which is why the sizes are only compared with each other further down.
  const int32_t text = v.LayersAdd("Hello there", 36, clGreen, "DejaVu Sans", TFontStyles{fsBold}, 20, 30);
  auto* t = Layer<TIETextLayer>(text);
  ASSERT_EQ(t->Kind(), ielkText);
  EXPECT_EQ(t->Text(), "Hello there");
  EXPECT_EQ(t->Font()->Size(), 36);
  EXPECT_EQ(t->Font()->Color(), clGreen);
  EXPECT_EQ(t->Font()->Name(), "DejaVu Sans");
  EXPECT_EQ(t->Font()->Style(), TFontStyles{fsBold});
  EXPECT_EQ(t->PosX(), 20);
  // Empty values keep the defaults; the box is the text's in both cases.
  const int32_t small = v.LayersAdd("Hello there", 0, clNone, "", TFontStyles{});
  // A fresh layer without a view supplies the expected defaults, so the test holds no font name or
  // size of its own.
  const TIETextLayer defaults(nullptr);
  EXPECT_EQ(Layer<TIETextLayer>(small)->Font()->Size(), defaults.Font()->Size());
  EXPECT_EQ(Layer<TIETextLayer>(small)->Font()->Name(), defaults.Font()->Name());
  EXPECT_EQ(Layer<TIETextLayer>(small)->Font()->Color(), defaults.Font()->Color());
  // Bold text at size 36 must be more than half as wide again as the same words in the default
  // font: if the small one were 100 wide, this one would have to exceed 150.
  EXPECT_GT(t->Width(), Layer<TIETextLayer>(small)->Width() * 3 / 2);
  EXPECT_GT(t->Height(), Layer<TIETextLayer>(small)->Height());
  EXPECT_LT(Layer<TIETextLayer>(small)->Width(), 200);

  // Each one became current, was reported and can be undone.
  const std::vector<std::pair<int32_t, TIELayerKind>> want = {
      {line, ielkLine},   {line2, ielkLine}, {star, ielkShape},
      {box, ielkShape},   {text, ielkText},  {small, ielkText}};
  // Compares the whole list, so a missing, doubled or misordered report fails as well as a wrong
  // index or kind.
  EXPECT_EQ(fNew, want);
  EXPECT_EQ(v.LayersCurrent(), small);
  EXPECT_EQ(v.Proc()->UndoCount(), 6);
  // Caption 0 belongs to the newest entry, the text layer added last.
  EXPECT_EQ(v.Proc()->GetUndoCaptions(0), "New Text Layer");
  v.Proc()->Undo();
  // The background and six additions make seven layers; undoing one step leaves six.
  EXPECT_EQ(v.LayersCount(), 6);
}

// A mask goes just above the highest image layer and takes that layer's box unless given one.
TEST_F(LayerStackAdd, AGradientMaskCoversTheHighestImageLayer) {
  TIEBitmap pic(50, 40, ie24RGB);
  // The text and shape layers added next lie above the picture but are no images, so the search
  // for the highest image passes over them and the mask lands between the picture and them.
  const int32_t img = v.LayersAdd(&pic, 20, 30, true);
  v.LayersAdd(ielkText, 0, 0, 30, 20);
  v.LayersAdd(ielkShape, 0, 0, 30, 20);
  struct TCase {
    bool Inverted;
    // The intensities become greys with equal channels: 1.0 gives 255 or FF, and 0.2 gives 51 or
    // 33. Inverting exchanges the two ends of the gradient.
    TColor Fill, Fill2;
  } cases[] = {{false, TColor(0xFFFFFF), TColor(0x333333)}, {true, TColor(0x333333), TColor(0xFFFFFF)}};
  for (const TCase& c : cases) {
    fNew.clear();
    // A position of -1, -1 with a size of 0, 0 stands for no box given, so the picture's 20, 30
    // and 50 x 40 are expected.
    const int32_t m = v.LayersAdd(1.0, 0.2, gpgHorizontal, iesEllipse, -1, -1, 0, 0, c.Inverted);
    EXPECT_EQ(m, img + 1);
    TIELayer* l = v.GetLayer(m);
    ASSERT_EQ(l->Kind(), ielkShape);
    EXPECT_EQ(Layer<TIEShapeLayer>(m)->Shape(), iesEllipse);
    EXPECT_TRUE(l->IsMask());
    EXPECT_FALSE(l->Visible());
    EXPECT_EQ(l->MaskInverted(), c.Inverted);
    EXPECT_EQ(l->FillGradient(), gpgHorizontal);
    EXPECT_EQ(l->FillColor(), c.Fill);
    EXPECT_EQ(l->FillColor2(), c.Fill2);
    EXPECT_EQ(l->BorderWidth(), 0);
    EXPECT_EQ(l->PosX(), 20);
    EXPECT_EQ(l->PosY(), 30);
    EXPECT_EQ(l->Width(), 50);
    EXPECT_EQ(l->Height(), 40);
    EXPECT_EQ(fNew.size(), 1u);
    // Takes the mask away again, so both cases meet the same stack.
    v.LayersRemove(m);
  }
  // A box of its own is kept.
  const int32_t m = v.LayersAdd(0.5, 1.0, gpgVertical, iesRectangle, 5, 6, 70, 60);
  EXPECT_EQ(v.GetLayer(m)->PosX(), 5);
  EXPECT_EQ(v.GetLayer(m)->Width(), 70);
  // 0.5 of 255 is 127.5, which is rounded up to 128, or 80 in hexadecimal.
  EXPECT_EQ(v.GetLayer(m)->FillColor(), TColor(0x808080));
}

TEST_F(LayerStackAdd, InsertFormsPutTheLayerWhereAsked) {
  v.LayersAdd(ielkShape, 0, 0, 30, 20);
  v.LayersAdd(ielkShape, 0, 0, 30, 20);
  // The return value is the index the layer really got, which can differ from the one asked for,
  // so every call here is checked by it.
  EXPECT_EQ(v.LayersInsert(1, TPoint{1, 2}, TPoint{30, 40}, clRed, 2), 1);
  EXPECT_EQ(v.GetLayer(1)->Kind(), ielkLine);
  // Only an image may become the background.
  EXPECT_EQ(v.LayersInsert(0, iesStar6, 1, 1, 20, 20), 1);
  EXPECT_EQ(Layer<TIEShapeLayer>(1)->Shape(), iesStar6);
  EXPECT_EQ(v.LayersInsert(0, "Inserted text", 12, clRed, "", TFontStyles{}, 3, 3), 1);
  EXPECT_EQ(v.GetLayer(1)->Kind(), ielkText);
  TIEBitmap pic(8, 6, ie24RGB);
  // An image is accepted at 0: it becomes the new background and moves the layers already there up
  // by one.
  EXPECT_EQ(v.LayersInsert(0, &pic, 0, 0, true), 0);
  EXPECT_EQ(v.GetLayer(0)->GetBitmap()->Width(), 8);
  EXPECT_EQ(v.LayersInsert(2, 9, 7, ie8g, 4, 4), 2);
  EXPECT_EQ(v.GetLayer(2)->GetBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(v.LayersInsert(2, iesEllipse, TRect{0, 0, 10, 10}, clBlack, 1, clRed), 2);
  EXPECT_EQ(v.LayersInsert(3, ielkAngle, TRect{0, 0, 10, 10}), 3);
  EXPECT_EQ(v.GetLayer(3)->Kind(), ielkAngle);
  TIEShapeLayer model(nullptr);
  model.SetShape(iesHexagon);
  // The layer gets the model's shape, but its place and size come from the arguments: left 11, top
  // 12, width 13, height 14.
  EXPECT_EQ(v.LayersInsert(1, &model, 11, 12, 13, 14), 1);
  EXPECT_EQ(Layer<TIEShapeLayer>(1)->Shape(), iesHexagon);
  EXPECT_EQ(v.GetLayer(1)->Width(), 13);
  // A mask over layer 1 takes its box.
  EXPECT_EQ(v.LayersInsert(2, 1.0, 0.0, gpgVertical, iesEllipse), 2);
  EXPECT_EQ(v.GetLayer(2)->PosX(), 11);
  EXPECT_EQ(v.GetLayer(2)->Height(), 14);
  // Two additions and nine insertions, each reported once.
  EXPECT_EQ(fNew.size(), 11u);
}

// Stack changes start once the view's worker has put the image in place: a new image layer made
// on the working image as its template has the loaded image's size.
TEST_F(LayerStackAdd, ChangesWaitForTheViewsAsynchronousLoad) {
  // Read directly into a bitmap, to have the expected size without relying on the view's loading.
  TIEBitmap loaded;
  ASSERT_TRUE(loaded.Read(kStackPages, nullptr, true));
  v.SetAsyncLoading(true);
  ASSERT_TRUE(v.AsyncLoading());
  ASSERT_TRUE(v.IO()->LoadFromFile(kStackPages, true));
  // Called while the load may still be running. Without the wait, the new layer would take the 300
  // x 200 of the old background instead of the size in the file.
  const int32_t r = v.LayersAdd(ielkImage, -1, -1, 0, 0);
  v.SetAsyncLoading(false);
  EXPECT_EQ(v.GetLayer(r)->GetBitmap()->Width(), loaded.Width());
  EXPECT_EQ(v.GetLayer(r)->GetBitmap()->Height(), loaded.Height());
  EXPECT_EQ(v.GetLayer(0)->GetBitmap()->Width(), loaded.Width());
}

// With Merge, a long enough text replaces the kind in the name: "Hello" is used, "Hi" is not.
// Texts beyond 16 characters are cut there and get three dots, and characters are counted, not
// bytes: the accented text keeps 16 characters in 21 bytes.
TEST_F(LayerStackAdd, AnUnnamedTextLayerIsNamedByItsText) {
  struct TCase {
    std::string Text;
    bool Merge, AppendKind;
    std::string Name;
  } cases[] = {
      {"Hello", true, true, "Layer 1: Hello"},
      {"Hello", false, true, "Layer 1: Text"},
      {"Hello", false, false, "Layer 1"},
      {"Hi", true, true, "Layer 1: Text"},
      {"Hi", true, false, "Layer 1"},
      {"Sixteen letters", true, true, "Layer 1: Sixteen letters"},
      {"abcdefghijklmnopqrstuvwxy", true, true, "Layer 1: abcdefghijklmnop..."},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris, \xC3\xA9t\xC3\xA9 \xC3\xA0 Nice", true, false,
       "Layer 1: \xC3\xA9t\xC3\xA9 \xC3\xA0 Paris, \xC3\xA9t\xC3\xA9..."},
  };
  const int32_t idx = v.LayersAdd(ielkText, 0, 0, 50, 20);
  // The expected names carry the number 1, so the layer has to be at that index.
  ASSERT_EQ(idx, 1);
  for (const TCase& c : cases) {
    Layer<TIETextLayer>(idx)->SetText(c.Text);
    EXPECT_EQ(v.GetLayer(idx)->GetDefaultName(c.Merge, c.AppendKind), c.Name) << c.Text;
  }
  // Nine characters of "Layer 1: ", sixteen of text and three dots.
  EXPECT_EQ(std::string("Layer 1: abcdefghijklmnop...").size(), 28u);
}

} // namespace
