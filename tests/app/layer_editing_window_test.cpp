// Layers edited with the mouse and keys in the program's window: a three-layer file opened by
// File -> Open, its first layer dragged, turned by its handle, moved by the arrow keys and
// deleted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "app/main_form.h"
#include "app_test_support.h"
#include "layered_file_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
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

}  // namespace
