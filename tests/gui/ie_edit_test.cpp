// TIEEdit, the in-place memo: it keeps Tab and the navigation keys from the window (a Tab is no
// text), and its context menu is its own, built from the entries given, each enabled as its
// command can run; the image view's text layers are edited in one, its menu from the settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/text_layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/ie_edit_qt.h"
#include "platform/gui/input_state.h"
#include "platform/gui/text_editor.h"
#include "view/vevozad_view.h"

namespace ie_edit_test {

TIEMenuModel EditMenu() {
  TIEMenuModel m;
  m.Items = {{"Undo", ietecUndo, true},  {"-", 0, false},          {"Cut", ietecCut, true},
             {"Copy", ietecCopy, true},  {"Paste", ietecPaste, true}, {"Delete", ietecDelete, true},
             {"-", 0, false},            {"Select All", ietecSelectAll, true}};
  return m;
}

QAction* Entry(QMenu* Menu, const char* Caption) {
  for (QAction* a : Menu->actions())
    if (a->text() == Caption) return a;
  return nullptr;
}

TEST(IEEdit, KeepsTabAndTheNavigationKeysAndTypesNoTab) {
  QWidget window;
  auto* edit = new TIEEdit(&window);
  edit->setPlainText("ab");
  for (int key : {Qt::Key_Tab, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_Up,
                  Qt::Key_Right, Qt::Key_Down}) {
    QKeyEvent over(QEvent::ShortcutOverride, key, Qt::NoModifier);
    over.ignore();
    QApplication::sendEvent(edit, &over);
    EXPECT_TRUE(over.isAccepted()) << key;
  }
  EXPECT_FALSE(TIEEdit::WantsKey(Qt::Key_Escape));
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Tab);
  QTest::keyClick(edit, Qt::Key_C);
  EXPECT_EQ(edit->toPlainText().toStdString(), "abc");
}

TEST(IEEdit, ItsOwnMenuHoldsTheEntriesGivenEnabledByWhatTheyCanDo) {
  QWidget window;
  auto* edit = new TIEEdit(&window);
  EXPECT_TRUE(edit->PopupMenuAuto());
  // Without entries the toolkit's menu stays.
  EXPECT_FALSE(edit->DoContextPopup(QPoint(10, 10)));
  edit->SetPopupMenuItems(EditMenu());
  edit->setPlainText("hello");
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_X);  // an edit to undo
  ASSERT_TRUE(edit->DoContextPopup(QPoint(10, 10)));
  QMenu* menu = edit->OwnPopupMenu();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> captions;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"}));
  EXPECT_TRUE(Entry(menu, "Undo")->isEnabled());
  EXPECT_FALSE(Entry(menu, "Cut")->isEnabled());  // nothing selected
  Entry(menu, "Select All")->trigger();
  EXPECT_EQ(edit->textCursor().selectedText().toStdString(), "hellox");
  // The next request builds the menu again, in the states of now.
  ASSERT_TRUE(edit->DoContextPopup(QPoint(10, 10)));
  menu = edit->OwnPopupMenu();
  EXPECT_TRUE(Entry(menu, "Cut")->isEnabled());
  Entry(menu, "Delete")->trigger();
  EXPECT_EQ(edit->toPlainText().toStdString(), "");
  menu->hide();
  // An assigned menu shows instead; with PopupMenuAuto off nothing of its own shows.
  QMenu mine;
  mine.addAction("Mine");
  edit->SetPopupMenu(&mine);
  EXPECT_TRUE(edit->DoContextPopup(QPoint(10, 10)));
  mine.hide();
  edit->SetPopupMenu(nullptr);
  edit->SetPopupMenuAuto(false);
  EXPECT_FALSE(edit->DoContextPopup(QPoint(10, 10)));
}

TEST(IEEdit, TextLayersAreEditedInOneWithTheSettingsMenu) {
  IEResetInputState();
  TIEGlobalSettings* s = IEGlobalSettings();
  const TIERichEditButtons saved = s->TextEditorPopupMenu();
  s->SetTextEditorPopupMenu(TIERichEditButtons{irbRichEditClipboard, irbRichEditSelect});
  auto view = std::make_unique<TVevozAdView>();
  view->IEBitmap()->Allocate(300, 200, ie24RGB);
  auto host = std::make_unique<TIEControlHost>(view.get());
  host->Widget()->resize(320, 220);
  host->Widget()->show();
  view->Update();
  auto* layer = static_cast<TIETextLayer*>(view->GetLayer(view->LayersAdd(ielkText, 20, 20, 150, 40)));
  layer->ActivateEditor();
  TIEEdit* edit = nullptr;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    edit = dynamic_cast<TIEEdit*>(host->Viewport()->findChild<QPlainTextEdit*>());
    return edit && edit->isVisible();
  }));
  s->SetTextEditorPopupMenu(saved);
  ASSERT_NE(edit, nullptr);
  std::vector<std::string> captions;
  for (const TIEMenuItem& i : edit->PopupMenuItems().Items) captions.push_back(i.Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Cut", "Copy", "Paste", "-", "Select All"}));
  host.reset();
}

}  // namespace ie_edit_test
