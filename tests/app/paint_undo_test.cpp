// Undo and redo of paint work on a photo with a layer added above it, along the user's path: the
// paint tools shown by their key, Paint > Empty Layer, the background picked in the layers list, a
// brush stroke on it, a colour fill that takes the empty layer, then Ctrl+Z and Ctrl+Y. Every step
// brings back every layer, and the picture saved is the one shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "browser/layer_mview.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

namespace {

class PaintUndo : public apptest::TAppFixture {
protected:
  void TearDown() override {
    apptest::CloseForm(fForm, fScript);
    apptest::TAppFixture::TearDown();
  }
  // A photo-like JPEG, opened; the window active.
  void Start() {
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(40 + x, 30 + y, (x * y) & 127));
    ASSERT_TRUE(img.save(QString::fromStdString(Dir("photo.jpg")), "JPG", 90));
    fForm = apptest::ShowForm<TMainForm>({Dir("photo.jpg")});
    ASSERT_TRUE(fForm->ActivePage());
    fForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
  }
  TVevozAdView* View() { return fForm->ActiveVevozAdView(); }
  TPaintToolsPanel* Panel() { return fForm->PaintPanel(); }
  QWidget* Viewport() { return fForm->ActivePage()->Host()->Viewport(); }
  void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::ControlModifier) {
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : fForm.get(), K, M);
    apptest::PumpEvents();
  }
  void Click(QToolButton* B) {
    ASSERT_TRUE(B->isEnabled()) << B->objectName().toStdString();
    QTest::mouseClick(B, Qt::LeftButton);
    apptest::PumpEvents();
  }
  // The point of the window over bitmap pixel (x, y) of the background.
  QPoint At(int32_t x, int32_t y) { return QPoint(View()->XBmp2Scr(x), View()->YBmp2Scr(y)); }
  // A click on the row of layer Layer in the layers list.
  void PickInList(int32_t Layer) {
    TVevozAdLayerMView* list = fForm->LayersList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->ImageCount() == View()->LayersCount(); }, 10000));
    QWidget* frame = fForm->findChild<QWidget*>("VevozAdLayerMView1");
    ASSERT_NE(frame, nullptr);
    QWidget* vp = nullptr;
    for (QWidget* w : frame->findChildren<QWidget*>())
      if (w->isVisible() && w->width() == list->ClientWidth() && w->height() == list->ClientHeight()) vp = w;
    ASSERT_NE(vp, nullptr);
    const int32_t i = list->LayerToIndex(Layer);
    const TPoint cell = list->ThumbSizeInfo(itsCell);
    QTest::mouseClick(vp, Qt::LeftButton, {},
                      QPoint(list->GetImageX(i) - list->ViewX() + cell.X / 2, list->GetImageY(i) - list->ViewY() + cell.Y / 2));
    apptest::PumpEvents();
  }
  // Every layer's pixels and alpha, in order.
  std::vector<std::vector<uint8_t>> Layers() {
    std::vector<std::vector<uint8_t>> l;
    for (int32_t i = 0; i < View()->LayersCount(); ++i) l.push_back(pixtest::RgbaBytes(*View()->GetLayer(i)->GetBitmap()));
    return l;
  }
  static double Mean(const std::vector<uint8_t>& Rgba) {
    double sum = 0;
    for (size_t i = 0; i < Rgba.size(); ++i)
      if (i % 4 != 3) sum += Rgba[i];
    return sum / double(Rgba.size() / 4 * 3);
  }

  std::unique_ptr<TMainForm> fForm;
  apptest::TDialogScript fScript;
};

TEST_F(PaintUndo, RedoAfterAStrokeAndAFillOnTwoLayersKeepsThePhoto) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Key(Qt::Key_P);
  ASSERT_TRUE(Panel()->isVisible());
  apptest::TriggerAction(fForm.get(), "EmptyLayer1");
  ASSERT_EQ(View()->LayersCount(), 2);
  const std::vector<std::vector<uint8_t>> opened = Layers();
  ASSERT_NO_FATAL_FAILURE(PickInList(0));
  ASSERT_EQ(View()->LayersCurrent(), 0);

  fForm->Settings().CurrentBrushColor = 0x0000FF;
  Click(Panel()->btnBrushTool);
  apptest::DragMouse(Viewport(), At(20, 60), At(140, 60), 10);
  const std::vector<std::vector<uint8_t>> stroked = Layers();
  ASSERT_NE(stroked[0], opened[0]);
  ASSERT_EQ(stroked[1], opened[1]);

  // The fill takes the layer under the click, the empty one above the photo, and the list shows
  // it as the current layer.
  Click(Panel()->btnFillTool);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(80, 20));
  apptest::PumpEvents();
  EXPECT_EQ(View()->LayersCurrent(), 1);
  EXPECT_EQ(fForm->LayersList()->SelectedImage(), fForm->LayersList()->LayerToIndex(1));
  const std::vector<std::vector<uint8_t>> filled = Layers();
  ASSERT_EQ(filled[0], stroked[0]);
  ASSERT_NE(filled[1], stroked[1]);

  const struct {
    const char* Name;
    Qt::Key Key;
    const std::vector<std::vector<uint8_t>>& State;
  } steps[] = {{"fill undone", Qt::Key_Z, stroked}, {"stroke undone", Qt::Key_Z, opened},
               {"stroke redone", Qt::Key_Y, stroked}, {"fill redone", Qt::Key_Y, filled},
               {"fill undone again", Qt::Key_Z, stroked}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    Key(s.Key);
    const std::vector<std::vector<uint8_t>> now = Layers();
    ASSERT_EQ(now.size(), s.State.size());
    for (size_t i = 0; i < now.size(); ++i)
      EXPECT_TRUE(now[i] == s.State[i]) << "layer " << i << ": mean " << Mean(now[i]) << " instead of "
                                        << Mean(s.State[i]);
  }

  // Saved as PNG: the picture shown, the photo with its stroke.
  fForm->ActivePage()->TheFileName = Dir("photo.png");
  bool saved = false;
  fForm->SaveActiveImage([&](bool Ok, const std::string&) { saved = Ok; });
  apptest::FinishFileWork(fForm.get());
  ASSERT_TRUE(saved);
  QImage png(QString::fromStdString(Dir("photo.png")));
  ASSERT_FALSE(png.isNull());
  png = png.convertToFormat(QImage::Format_RGB888);
  TIEBitmap* photo = View()->GetLayer(0)->GetBitmap();
  ASSERT_EQ(png.width(), photo->Width());
  int differ = 0;
  for (int32_t y = 0; y < photo->Height(); ++y)
    for (int32_t x = 0; x < photo->Width(); ++x) {
      const TRGB p = photo->GetPixels_ie24RGB(x, y);
      const QRgb q = png.pixel(x, y);
      differ += qRed(q) != p.r || qGreen(q) != p.g || qBlue(q) != p.b;
    }
  EXPECT_EQ(differ, 0);
}

// Strokes on three layers, then the middle one removed by the layers panel's button (one undo
// entry that brings the stack back): Ctrl+Z goes back through the removal and every stroke to the
// layers as they were, Ctrl+Y forward again, every layer's pixels and the layer count as they were
// at each step.
TEST_F(PaintUndo, StrokesOnThreeLayersAndARemovedLayerAreUndoneAndRedone) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Key(Qt::Key_P);
  ASSERT_TRUE(Panel()->isVisible());
  apptest::TriggerAction(fForm.get(), "EmptyLayer1");
  apptest::TriggerAction(fForm.get(), "EmptyLayer1");
  ASSERT_EQ(View()->LayersCount(), 3);
  fForm->Settings().CurrentBrushColor = 0x00FF00;
  std::vector<std::vector<std::vector<uint8_t>>> states{Layers()};
  // A stroke of its own on each layer, the middle one twice.
  const struct {
    int32_t Layer, Row;
  } strokes[] = {{1, 30}, {2, 60}, {0, 90}, {1, 100}};
  for (const auto& k : strokes) {
    SCOPED_TRACE(k.Layer);
    ASSERT_NO_FATAL_FAILURE(PickInList(k.Layer));
    ASSERT_EQ(View()->LayersCurrent(), k.Layer);
    Click(Panel()->btnBrushTool);
    apptest::DragMouse(Viewport(), At(20, k.Row), At(140, k.Row), 10);
    states.push_back(Layers());
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(states.back()[size_t(i)] != states[states.size() - 2][size_t(i)], i == k.Layer) << "layer " << i;
  }
  // The last stroke's layer, current still, goes.
  ASSERT_EQ(View()->LayersCurrent(), 1);
  Click(Panel()->btnLayerRemove);
  ASSERT_EQ(View()->LayersCount(), 2);
  states.push_back(Layers());
  ASSERT_EQ(states.back()[1], states[states.size() - 2][2]);

  const auto check = [&](size_t State) {
    const std::vector<std::vector<uint8_t>> now = Layers();
    ASSERT_EQ(now.size(), states[State].size());
    for (size_t i = 0; i < now.size(); ++i)
      EXPECT_TRUE(now[i] == states[State][i]) << "layer " << i << ": mean " << Mean(now[i]) << " instead of "
                                              << Mean(states[State][i]);
  };
  for (size_t k = states.size() - 1; k-- > 0;) {
    SCOPED_TRACE("undone to state " + std::to_string(k));
    Key(Qt::Key_Z);
    check(k);
  }
  for (size_t k = 1; k < states.size(); ++k) {
    SCOPED_TRACE("redone to state " + std::to_string(k));
    Key(Qt::Key_Y);
    check(k);
  }
}

} // namespace
