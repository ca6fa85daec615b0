// Layers edited with the mouse and keys in the program's window: a three-layer file opened by
// File -> Open, its first layer dragged, turned by its handle, moved by the arrow keys and
// deleted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "layered_file_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class LayerEditingWindow : public apptest::TAppFixture {
protected:
  void MakeFile(const std::string& Path) { apptest::WriteTwoLayerFile(Dir("pics/back.png"), Path); }
  static QPoint Centre(const TRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
  apptest::TDialogScript fScript;
};

TEST_F(LayerEditingWindow, DragTurnArrowKeysAndDelete) {
  fs::create_directories(Dir("pics"));
  MakeFile(Dir("pics/three.pxl"));
  TMainForm f;
  f.resize(900, 700);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  IESetDialogScript([&](TObject* d) {
    static_cast<TOpenDialog*>(d)->FileName = Dir("pics/three.pxl");
    return true;
  });
  f.Action("Open1")->trigger();
  apptest::FinishFileWork(&f);
  IESetDialogScript(nullptr);
  apptest::PumpEvents();
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->LayersCount(), 3);
  f.SetViewType(gvtTabsView);
  EXPECT_FALSE(f.TabCaption(0).endsWith(" *"));
  v->SetMouseInteractLayers({mlMoveLayers, mlResizeLayers, mlRotateLayers});
  f.ActivePage()->Host()->Sync();
  v->Repaint();
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  TIELayer* layer = v->GetLayer(1);

  // The drag moves the layer by its length in bitmap pixels, whatever the zoom.
  const QPoint from(v->XBmp2Scr(80), v->YBmp2Scr(80));
  const QPoint to = from + QPoint(60, 40);
  // The zoom of the drag (the layer picked may show in the paint panel afterwards, which narrows
  // the view).
  const double zoom = v->Zoom() / 100;
  apptest::DragMouse(vp, from, to, 4);
  EXPECT_NEAR(layer->PosX(), 40 + 60 / zoom, 1.5);
  EXPECT_NEAR(layer->PosY(), 50 + 40 / zoom, 1.5);
  EXPECT_EQ(v->LayersCurrent(), 1);
  f.UpdateActiveTabCaption();
  EXPECT_TRUE(f.TabCaption(0).endsWith(" *"));

  // Its rotation handle turns it: dragged to the right of the centre, a quarter turn clockwise.
  v->Repaint();
  const std::array<TRect, 10> grips = v->GetLayerGripRects(1);
  ASSERT_NE(grips[9].Left, grips[9].Right);
  const QPoint handle = Centre(grips[9]), centre = Centre(layer->ClientAreaBox());
  apptest::DragMouse(vp, handle, centre + QPoint(80, 0), 4);
  EXPECT_NEAR(layer->Rotate(), 270, 2);

  // The arrow keys move it (the picture fits: left and right step through the folder, up and
  // down reach the view); Ctrl sizes it.
  ASSERT_EQ(v->CurrentScrollBars(), ssNone);
  const int32_t y = layer->PosY(), h = layer->Height();
  vp->setFocus();
  QTest::keyClick(vp, Qt::Key_Down);
  QTest::keyClick(vp, Qt::Key_Down);
  QTest::keyClick(vp, Qt::Key_Up);
  apptest::PumpEvents();
  EXPECT_EQ(layer->PosY(), y + 1);
  QTest::keyClick(vp, Qt::Key_Down, Qt::ShiftModifier);
  apptest::PumpEvents();
  EXPECT_EQ(layer->PosY(), y + 11);
  EXPECT_EQ(layer->Height(), h);

  // Delete removes it.
  QTest::keyClick(vp, Qt::Key_Delete);
  apptest::PumpEvents();
  EXPECT_EQ(v->LayersCount(), 2);
  fScript.Press("No");  // the changes are not kept
  f.close();
}

// The layers are picked where they show as soon as the view zooms, before it has drawn them
// there: in a file opened with the cursor tool on (its button), "+" zooms in and a drag at once on
// the upper layer "two" moves that layer alone. Ctrl+Z and Ctrl+Y take the drag back and forth with
// every layer as it was.
TEST_F(LayerEditingWindow, ALayerIsDraggedRightAfterAZoomKey) {
  fs::create_directories(Dir("pics"));
  MakeFile(Dir("pics/three.pxl"));
  TMainForm f({Dir("pics/three.pxl")});
  ASSERT_TRUE(apptest::ShowActive(f));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->LayersCount(), 3);
  QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
  apptest::PumpEvents();
  ASSERT_TRUE(f.PaintPanel()->isVisible());
  QTest::mouseClick(f.PaintPanel()->btnCursorTool, Qt::LeftButton);
  apptest::PumpEvents();
  ASSERT_TRUE(v->MouseInteractLayers().Contains(mlMoveLayers));
  ASSERT_NE(v->LayersCurrent(), 2);
  // Every layer's place, size and pixels, bottom up.
  struct TLayer {
    int32_t X, Y, W, H;
    std::vector<uint8_t> Pixels;
    bool operator==(const TLayer&) const = default;
  };
  const auto layers = [v] {
    std::vector<TLayer> all;
    for (int32_t i = 0; i < v->LayersCount(); ++i) {
      TIELayer* l = v->GetLayer(i);
      all.push_back({l->PosX(), l->PosY(), l->Width(), l->Height(), pixtest::RgbaBytes(*l->GetBitmap())});
    }
    return all;
  };
  const std::vector<TLayer> opened = layers();
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  const auto at = [v](int32_t x, int32_t y) { return QPoint(v->XBmp2Scr(x), v->YBmp2Scr(y)); };

  // Layer "two" covers (200, 20) - (260, 60) of the background; where the view drew it last:
  const TRect drawn = v->GetLayer(2)->ClientAreaBox();
  const QRect shown(drawn.Left, drawn.Top, drawn.Width(), drawn.Height());
  ASSERT_TRUE(shown.contains(at(230, 40)));
  const double zoom = v->Zoom();
  vp->setFocus();
  for (int k = 0; k < 3; ++k) QTest::keyClick(vp, Qt::Key_Plus);
  ASSERT_GT(v->Zoom(), zoom);
  // A point of the layer that shows away from where it was drawn, dragged 20 pixels left and down.
  QPoint from;
  int32_t fromX = 0, fromY = 0;
  for (int32_t y = 58; y > 20 && from.isNull(); y -= 2)
    for (int32_t x = 258; x > 200 && from.isNull(); x -= 2)
      if (!shown.contains(at(x, y))) {
        from = at(x, y);
        fromX = x;
        fromY = y;
      }
  ASSERT_FALSE(from.isNull());
  apptest::DragMouse(vp, from, at(fromX - 20, fromY + 20), 4);
  EXPECT_EQ(v->LayersCurrent(), 2);
  std::vector<TLayer> dragged = opened;
  dragged[2].X = v->GetLayer(2)->PosX();
  dragged[2].Y = v->GetLayer(2)->PosY();
  EXPECT_NEAR(dragged[2].X, 180, 1);
  EXPECT_NEAR(dragged[2].Y, 40, 1);
  EXPECT_TRUE(layers() == dragged);

  const struct {
    const char* Name;
    Qt::Key Key;
    const std::vector<TLayer>& State;
  } steps[] = {{"undone", Qt::Key_Z, opened}, {"redone", Qt::Key_Y, dragged}, {"undone again", Qt::Key_Z, opened}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : &f, s.Key, Qt::ControlModifier);
    apptest::PumpEvents();
    EXPECT_EQ(v->LayersCount(), 3);
    EXPECT_TRUE(layers() == s.State);
  }
  fScript.Press("No");  // the changes are not kept
  f.close();
}

}  // namespace
