// A text layer made in the program's window: a PNG opened by File -> Open, a text layer dragged
// out with the mouse, its text typed into the editor that opens over it, the picture saved as
// layers and opened again.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <filesystem>

#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "browser/layer_mview.h"
#include "app_test_support.h"
#include "core/settings.h"
#include "layers/text_layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class TextLayerWindow : public apptest::TAppFixture {
protected:
  void Open(TMainForm& f, const std::string& File) {
    IESetDialogScript([File](TObject* d) {
      static_cast<TOpenDialog*>(d)->FileName = File;
      return true;
    });
    f.Action("Open1")->trigger();
    apptest::FinishFileWork(&f);
    IESetDialogScript(nullptr);
    apptest::PumpEvents();
  }
  // The editor over the view, once it shows (plain or formatted).
  static QAbstractScrollArea* VisibleEditor(QWidget* Viewport) {
    for (QAbstractScrollArea* a : Viewport->findChildren<QAbstractScrollArea*>())
      if ((qobject_cast<QPlainTextEdit*>(a) || qobject_cast<QTextEdit*>(a)) && a->isVisible()) return a;
    return nullptr;
  }
  static QString SelectedText(QAbstractScrollArea* e) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(e)) return p->textCursor().selectedText();
    return qobject_cast<QTextEdit*>(e)->textCursor().selectedText();
  }
  // Shows the window on the file it was made with and drags a text layer out over the picture
  // from (40, 40) to (220, 120) with the paint panel's text tool; the layer made, or null.
  static TIETextLayer* ShowAndDrawTextLayer(TMainForm& f) {
    EXPECT_TRUE(apptest::ShowActive(f));
    TVevozAdView* v = f.ActiveVevozAdView();
    apptest::TriggerAction(&f, "ShowPaintTools1");
    QTest::mouseClick(f.PaintPanel()->btnTextTool, Qt::LeftButton);
    apptest::PumpEvents();
    QWidget* vp = f.ActivePage()->Host()->Viewport();
    apptest::DragMouse(vp, QPoint(v->XBmp2Scr(40), v->YBmp2Scr(40)), QPoint(v->XBmp2Scr(220), v->YBmp2Scr(120)), 8);
    apptest::PumpEvents();
    EXPECT_EQ(v->LayersCount(), 2);
    return v->LayersCount() == 2 ? dynamic_cast<TIETextLayer*>(v->GetLayer(1)) : nullptr;
  }
  apptest::TDialogScript fScript;
};

TEST_F(TextLayerWindow, ADraggedTextLayerTakesWhatIsTypedAndIsSavedWithTheLayers) {
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/photo.png"), 300, 200);
  TMainForm f;
  // Keys go where the focus is: the window is the active one, as when the user works in it.
  ASSERT_TRUE(apptest::ShowActive(f));
  Open(f, Dir("pics/photo.png"));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->LayersCount(), 1);
  f.SetViewType(gvtTabsView);
  EXPECT_FALSE(f.TabCaption(0).endsWith(" *"));

  v->SetLayerOptions(v->LayerOptions() + TIELayerOptions{loAutoTextEditing});
  v->SetMouseInteractLayers({mlMoveLayers, mlCreateTextLayers});
  f.ActivePage()->Host()->Sync();
  v->Repaint();
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  apptest::DragMouse(vp, QPoint(v->XBmp2Scr(40), v->YBmp2Scr(40)), QPoint(v->XBmp2Scr(220), v->YBmp2Scr(120)),
                     8);
  ASSERT_EQ(v->LayersCount(), 2);
  ASSERT_EQ(v->GetLayer(1)->Kind(), ielkText);
  auto* text = static_cast<TIETextLayer*>(v->GetLayer(1));

  // The editor opens over the new layer with its default text selected: typing replaces it.
  QAbstractScrollArea* e = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (e = VisibleEditor(vp)) != nullptr; }));
  EXPECT_EQ(SelectedText(e).toStdString(), IEGlobalSettings()->DefaultLayerText());
  EXPECT_FALSE(IEGlobalSettings()->DefaultLayerText().empty());
  EXPECT_TRUE(e->geometry().intersects(QRect(v->XBmp2Scr(40), v->YBmp2Scr(40), 20, 20)));
  QTest::keyClicks(e, "Hi");
  QTest::keyClick(e, Qt::Key_Return);
  apptest::PumpEvents();
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(text->Text(), "Hi");
  f.UpdateActiveTabCaption();
  EXPECT_TRUE(f.TabCaption(0).endsWith(" *"));

  // Saved as layers and opened again, the text layer is there.
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = Dir("pics/photo.pxl");
    return true;
  });
  f.Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&f);
  IESetDialogScript(nullptr);
  ASSERT_TRUE(fs::exists(Dir("pics/photo.pxl")));
  EXPECT_FALSE(v->Modified());
  Open(f, Dir("pics/photo.pxl"));
  TVevozAdView* reopened = f.ActiveVevozAdView();
  ASSERT_NE(reopened, v);
  ASSERT_EQ(reopened->LayersCount(), 2);
  ASSERT_EQ(reopened->GetLayer(1)->Kind(), ielkText);
  EXPECT_EQ(static_cast<TIETextLayer*>(reopened->GetLayer(1))->Text(), "Hi");

  // Escape in the editor ends the editing, not the window.
  reopened->LayersActivateTextEditor(1);
  QWidget* vp2 = f.ActivePage()->Host()->Viewport();
  ASSERT_TRUE(QTest::qWaitFor([&] { return (e = VisibleEditor(vp2)) != nullptr; }));
  QTest::keyClicks(e, "gone");
  QTest::keyClick(e, Qt::Key_Escape);
  apptest::PumpEvents();
  EXPECT_FALSE(e->isVisible());
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(static_cast<TIETextLayer*>(reopened->GetLayer(1))->Text(), "Hi");
  f.close();
}


// The program's own path: the text tool of the paint panel draws the layer, a double click opens
// the editor. Escape ends the typing with the layer's text as it was when the editor opened; the
// layers list names a text layer by its text once it has one.
TEST_F(TextLayerWindow, TheTextToolsLayerIsNamedByItsTextAndEscapeKeepsItsText) {
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/photo.png"), 300, 200);
  TMainForm f({Dir("pics/photo.png")});
  TIETextLayer* text = ShowAndDrawTextLayer(f);
  ASSERT_NE(text, nullptr);
  TVevozAdView* v = f.ActiveVevozAdView();
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  TVevozAdLayerMView* list = f.LayersList();
  // What the list shows for the layer once it has read the layers again (as its paint does).
  const auto listed = [&] {
    list->Update();
    return list->IE_GetDisplayText(list->LayerToIndex(1), iemtpTop, true, false);
  };
  // Nothing typed yet: the default text names nothing.
  EXPECT_EQ(listed(), "Layer 1");

  struct TStep {
    const char* Typed;
    Qt::Key End;
    const char* Text;   // the layer's text afterwards
    const char* Listed; // its name in the layers list
  };
  const std::string opened = IEGlobalSettings()->DefaultLayerText();
  const TStep steps[] = {
      {"Hello there", Qt::Key_Escape, opened.c_str(), "Layer 1"},
      {"Hello there", Qt::Key_Return, "Hello there", "Layer 1: Hello there"},
      {"Gone", Qt::Key_Escape, "Hello there", "Layer 1: Hello there"},
      {"Hi", Qt::Key_Return, "Hi", "Layer 1"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Typed);
    const QPoint inside(v->XBmp2Scr(text->PosX() + 10), v->YBmp2Scr(text->PosY() + 10));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, inside);
    QAbstractScrollArea* e = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (e = VisibleEditor(vp)) != nullptr; }));
    // Typing replaces the whole text.
    if (auto* p = qobject_cast<QPlainTextEdit*>(e)) p->selectAll();
    else qobject_cast<QTextEdit*>(e)->selectAll();
    QTest::keyClicks(e, s.Typed);
    QTest::keyClick(e, s.End);
    apptest::PumpEvents();
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(text->Text(), s.Text);
    EXPECT_EQ(listed(), s.Listed);
  }
  apptest::TDialogScript script;
  script.Press("No");
  f.close();
}


// A text layer selected but not being edited, made by the text tool, then with the layer tool
// that moves layers and in full screen (which hides the paint panel and keeps the layer
// selected): what is typed on the picture, the window's keys among it, goes into the layer's
// editor, after its text; the arrows leave the file shown. Once no text layer is selected the keys
// work the window again.
TEST_F(TextLayerWindow, KeysTypedOnASelectedTextLayerWriteInItAndLeaveTheWindowAlone) {
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 300, 200);
  apptest::WritePng(Dir("pics/b.png"), 100, 80);
  TMainForm f({Dir("pics/a.png")});
  TIETextLayer* text = ShowAndDrawTextLayer(f);
  ASSERT_NE(text, nullptr);
  TVevozAdView* v = f.ActiveVevozAdView();
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  ASSERT_EQ(v->LayersCurrent(), 1);
  ASSERT_TRUE(text->Selected());
  ASSERT_EQ(VisibleEditor(vp), nullptr);

  double zoom = v->Zoom();
  const auto windowUntouched = [&](const char* What) {
    EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/a.png")) << What;
    EXPECT_EQ(v->IEBitmap()->Width(), 300) << What;
    EXPECT_EQ(v->LayersCount(), 2) << What;
    EXPECT_DOUBLE_EQ(v->Zoom(), zoom) << What;
  };
  struct TKey {
    const char* Name;
    Qt::Key Key;
    bool FullScreen; // typed in full screen
    const char* Text; // the layer's text once the editor that opened is closed with Return
  };
  // The first replaces the new layer's default text.
  const TKey keys[] = {
      {"plus", Qt::Key_Plus, false, "+"},  {"minus", Qt::Key_Minus, false, "+-"},
      {"R", Qt::Key_R, false, "+-r"},      {"space", Qt::Key_Space, true, "+-r "},
      {"L", Qt::Key_L, true, "+-r l"},
  };
  QAbstractScrollArea* e = nullptr;
  for (const TKey& k : keys) {
    SCOPED_TRACE(k.Name);
    if (k.Key == Qt::Key_Minus) {
      // The layer tool that moves layers: the layer stays selected, no text is being made.
      QTest::mouseClick(f.PaintPanel()->btnCursorTool, Qt::LeftButton);
      apptest::PumpEvents();
      ASSERT_EQ(v->LayersCurrent(), 1);
      ASSERT_TRUE(text->Selected());
      ASSERT_FALSE(v->MouseInteractLayers().Contains(mlCreateTextLayers));
    }
    if (k.FullScreen && !f.IsFullScreen()) {
      QTest::keyClick(vp, Qt::Key_F11);
      apptest::PumpEvents();
      ASSERT_TRUE(f.IsFullScreen());
      ASSERT_TRUE(text->Selected());
      zoom = v->Zoom(); // fitted to the screen
      for (Qt::Key arrow : {Qt::Key_Right, Qt::Key_Left}) {
        QTest::keyClick(vp, arrow);
        apptest::FinishFileWork(&f);
        windowUntouched("arrow");
      }
    }
    QTest::keyClick(vp, k.Key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (e = VisibleEditor(vp)) != nullptr; }));
    QTest::keyClick(e, Qt::Key_Return);
    apptest::PumpEvents();
    EXPECT_EQ(text->Text(), k.Text);
    apptest::FinishFileWork(&f);
    windowUntouched(k.Name);
  }

  // Escape leaves full screen; the paint panel shown and hidden again makes the background
  // current: R turns the picture again.
  QTest::keyClick(vp, Qt::Key_Escape);
  apptest::PumpEvents();
  ASSERT_FALSE(f.IsFullScreen());
  apptest::TriggerAction(&f, "ShowPaintTools1");
  apptest::TriggerAction(&f, "ShowPaintTools1");
  ASSERT_EQ(v->LayersCurrent(), 0);
  QTest::keyClick(vp, Qt::Key_R);
  apptest::FinishFileWork(&f);
  EXPECT_EQ(VisibleEditor(vp), nullptr);
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->Width(), 200);
  apptest::TDialogScript script;
  script.Press("No");
  f.close();
}

}  // namespace
