// The real in-place text editors over a hosted image view: keys typed into the Qt widgets reach
// the layer, Enter and Escape end editing, formatted text keeps its format.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/text_layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/input_state.h"
#include "platform/gui/rtf_text.h"
#include "view/vevozad_view.h"

namespace {

struct THostedText {
  std::unique_ptr<TVevozAdView> View = std::make_unique<TVevozAdView>();
  std::unique_ptr<TIEControlHost> Host;
  // Read by the member initialiser, so before the constructor body puts "Text" in the global
  // settings; the destructor writes it back for the tests that follow.
  std::string OldDefault = IEGlobalSettings()->DefaultLayerText();
  int32_t Edited = 0;
  THostedText() {
    IEResetInputState();
    IEGlobalSettings()->SetDefaultLayerText("Text");
    View->IEBitmap()->Allocate(300, 200, ie24RGB);
    View->IEBitmap()->Fill(double(clWhite));
    Host = std::make_unique<TIEControlHost>(View.get());
    Host->Widget()->resize(320, 220);
    Host->Widget()->show();
    View->Update();
    // Adds one for an ielEdited event and zero for another. The callback keeps this, so the object
    // must stay where it was built.
    View->OnLayerNotify = [this](TObject*, int32_t, TIELayerEvent e) { Edited += e == ielEdited; };
  }
  ~THostedText() {
    // The host was built on a raw pointer to the view, so it is taken down while the view still
    // lives.
    Host.reset();
    IEGlobalSettings()->SetDefaultLayerText(OldDefault);
  }
  TIETextLayer* Add() {
    return static_cast<TIETextLayer*>(View->GetLayer(View->LayersAdd(ielkText, 20, 20, 150, 40)));
  }
  // Activates the layer's editor, then looks for a visible child of the viewport by widget type
  // until the wait runs out. A timeout records a failure but doesn't stop the test, and the result
  // may then be null, so callers assert on it before use.
  template <typename TEdit>
  TEdit* Open(TIETextLayer* L) {
    L->ActivateEditor();
    TEdit* e = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      e = Host->Viewport()->findChild<TEdit*>();
      return e && e->isVisible();
    }));
    return e;
  }
};

TEST(TextEditorHost, ThePlainEditorTypesOverTheDefaultTextAndEnterSaves) {
  THostedText h;
  TIETextLayer* l = h.Add();
  l->Font()->SetColor(clWhite);
  auto* e = h.Open<QPlainTextEdit>(l);
  ASSERT_NE(e, nullptr);
  // The default text starts out selected, so the first key typed replaces it instead of adding to
  // it.
  EXPECT_EQ(e->textCursor().selectedText().toStdString(), "Text");
  // White text on a transparent layer is edited on dark grey.
  EXPECT_EQ(e->palette().color(QPalette::Base), QColor(0x4E, 0x4E, 0x4E));
  const TRect box = l->ClientAreaBox();
  EXPECT_EQ(e->geometry().topLeft(), QPoint(box.Left, box.Top));
  QTest::keyClicks(e, "Hi");
  // Shift+Return puts a line break in the text and leaves the editor open; the layer still holds
  // "Text" until the plain Return below.
  QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(e, "there");
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(l->Text(), "Text");
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(l->Text(), "Hi\nthere");
  EXPECT_EQ(h.Edited, 1);
  // Escape leaves the layer alone.
  e = h.Open<QPlainTextEdit>(l);
  QTest::keyClicks(e, "more");
  QTest::keyClick(e, Qt::Key_Escape);
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(l->Text(), "Hi\nthere");
  // The count stays at one from the earlier save: cancelling raises no ielEdited.
  EXPECT_EQ(h.Edited, 1);
}

TEST(TextEditorHost, TheFormattedEditorHasAFormatBarAndKeepsTheFormat) {
  THostedText h;
  TIETextLayer* l = h.Add();
  l->SetEnableFormatting(true);
  auto* e = h.Open<QTextEdit>(l);
  ASSERT_NE(e, nullptr);
  auto* bar = h.Host->Viewport()->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  QTest::keyClicks(e, "Bold");
  e->selectAll();
  // The bar's first action toggles bold, as the run's format shows at the end. It acts on the
  // selection, hence selectAll before it.
  bar->actions().front()->trigger();
  // With true the typed text is kept: the layer reads "Bold" afterwards, where Escape would have
  // dropped it.
  h.View->LayersCancelEditor(true);
  EXPECT_FALSE(e->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(l->Text(), "Bold");
  const TIERtfDocument doc = IEReadRtf(l->RichText());
  ASSERT_EQ(doc.Paragraphs.size(), 1u);
  ASSERT_FALSE(doc.Paragraphs[0].Runs.empty());
  EXPECT_TRUE(doc.Paragraphs[0].Runs[0].Format.Bold);
  EXPECT_EQ(doc.Paragraphs[0].Runs[0].Format.Size, l->Font()->Size());
}

}  // namespace
