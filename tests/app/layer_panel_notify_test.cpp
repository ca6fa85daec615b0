// Selecting or double-clicking a layer in the window shows it in the paint tools panel: the panel
// opens, the tool of the layer's kind is chosen (a single click keeps the layer selection tool)
// and the controls take the layer's colour, width, opacity and font. A layer moved by the mouse
// is an edit that undo takes back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <string>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "bitmap/shapes.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

namespace {

class LayerPanelNotify : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    apptest::WritePng(Dir("img.png"), 300, 200, 2);
    fForm = apptest::ShowForm<TMainForm>({Dir("img.png")});
    fForm->resize(1000, 700);
    apptest::PumpEvents();
  }
  void TearDown() override {
    apptest::CloseForm(fForm, fScript);
    apptest::TAppFixture::TearDown();
  }
  // Where layer L's middle is on the screen.
  QPoint Middle(TVevozAdView* V, int32_t L) {
    TIELayer* l = V->GetLayer(L);
    return QPoint(V->XBmp2Scr(l->PosX() + l->Width() / 2), V->YBmp2Scr(l->PosY() + l->Height() / 2));
  }
  QWidget* Viewport() { return fForm->ActivePage()->Host()->Viewport(); }
  std::unique_ptr<TMainForm> fForm;
  apptest::TDialogScript fScript;
};

TEST_F(LayerPanelNotify, ASelectedLayerShowsItsToolAndValuesInThePanel) {
  TMainForm& f = *fForm;
  TVevozAdView* v = f.ActiveVevozAdView();
  TPaintToolsPanel* p = f.PaintPanel();
  // Three layers with values of their own (set after the window gave them its settings).
  const int32_t shape = v->LayersAdd(iesHeart, Rect(20, 20, 100, 90), TColor(0x0000FF), 3, clNone);
  static_cast<TIEShapeLayer*>(v->GetLayer(shape))->SetShape(iesHeart);
  v->GetLayer(shape)->SetBorderColor(TColor(0x00FF00));
  v->GetLayer(shape)->SetBorderWidth(7);
  v->GetLayer(shape)->SetOpacity(0.4);
  const int32_t text = v->LayersAdd(ielkText, 160, 30, 120, 50);
  auto* t = static_cast<TIETextLayer*>(v->GetLayer(text));
  // A font the machine has (the list of the text tool is the installed fonts).
  const std::string family = QFontDatabase::families().value(0).toStdString();
  ASSERT_FALSE(family.empty());
  t->Font()->SetName(family);
  t->Font()->SetSize(31);
  t->Font()->SetColor(TColor(0x112233));
  t->SetOpacity(0.75);
  const int32_t line = v->LayersAdd(ielkLine, 40, 130, 200, 40);
  v->GetLayer(line)->SetBorderColor(TColor(0x445566));
  v->GetLayer(line)->SetBorderWidth(4);
  v->GetLayer(line)->SetOpacity(1.0);
  v->Update();
  apptest::PumpEvents();
  EXPECT_FALSE(p->isVisible());

  // A double click where the panel is closed opens it with the layer's tool.
  v->DoLayerNotify(shape, ielDblClicked);
  apptest::PumpEvents();
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(f.Action("ShowPaintTools1")->isChecked());
  EXPECT_TRUE(p->btnShapeTool->isChecked());
  EXPECT_EQ(p->cmbToolType->currentIndex(), int(iesHeart));
  EXPECT_EQ(p->btnColor->Color(), 0x00FF00);
  EXPECT_EQ(p->edtSize->text().toStdString(), "7");
  EXPECT_EQ(p->edtThirdParameter->text().toStdString(), "40");

  // In the view: a click on the text layer with the shape tool down chooses the text tool.
  v->Update();
  apptest::PumpEvents();
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Middle(v, text));
  ASSERT_EQ(v->LayersCurrent(), text);
  // The panel follows once the button is up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->btnTextTool->isChecked(); }, 20000));
  EXPECT_EQ(p->cmbToolType->currentText().toStdString(), t->Font()->Name());
  EXPECT_EQ(p->edtSize->text().toStdString(), "31");
  EXPECT_EQ(p->edtThirdParameter->text().toStdString(), "75");
  EXPECT_EQ(p->btnColor->Color(), 0x112233);

  // With the layer selection tool a single click keeps it, and shows the values.
  QTest::mouseClick(p->btnCursorTool, Qt::LeftButton);
  apptest::PumpEvents();
  ASSERT_TRUE(p->btnCursorTool->isChecked());
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Middle(v, line));
  ASSERT_EQ(v->LayersCurrent(), line);
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->edtSize->text() == "4"; }, 20000));
  EXPECT_TRUE(p->btnCursorTool->isChecked());
  EXPECT_EQ(p->edtSize->text().toStdString(), "4");
  EXPECT_EQ(p->edtThirdParameter->text().toStdString(), "100");
  EXPECT_EQ(p->btnColor->Color(), 0x445566);
  // ... and a double click chooses the layer's tool (the line tool, its first item).
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, Middle(v, line));
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->btnLineTool->isChecked(); }, 20000));
  EXPECT_EQ(p->cmbToolType->currentIndex(), 0);

  // The layer dragged with the selection tool is an edit; undo takes it back, redo again.
  QTest::mouseClick(p->btnCursorTool, Qt::LeftButton);
  apptest::PumpEvents();
  const int32_t x = v->GetLayer(shape)->PosX();
  const QPoint from = Middle(v, shape);
  apptest::DragMouse(Viewport(), from, from + QPoint(30, 0), 6);
  apptest::PumpEvents();
  const int32_t moved = v->GetLayer(shape)->PosX();
  EXPECT_GT(moved, x);
  EXPECT_TRUE(f.ActivePage()->Modified());
  apptest::TriggerAction(&f, "miUndo");
  EXPECT_EQ(v->GetLayer(shape)->PosX(), x);
  apptest::TriggerAction(&f, "miRedo");
  EXPECT_EQ(v->GetLayer(shape)->PosX(), moved);
}

}  // namespace
