// TIEEdit: the in-place memo with its own context menu and the keys it keeps.
#include "platform/gui/ie_edit_qt.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>

#include "platform/gui/text_editor.h"

TIEEdit::TIEEdit(QWidget* Parent) : QPlainTextEdit(Parent) {
  // Tab stays in the edit (it is swallowed there, see keyPressEvent).
  setTabChangesFocus(false);
}

// The menu is deleted through a QPointer, which is null if the menu has already gone, so nothing
// is deleted twice. An assigned menu is left to its owner.
TIEEdit::~TIEEdit() { delete fPopup.data(); }

bool TIEEdit::WantsKey(int Key) {
  switch (Key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: return true;
    default: return false;
  }
}

bool TIEEdit::event(QEvent* e) {
  // The window's shortcuts do not get the keys the edit keeps.
  if (e->type() == QEvent::ShortcutOverride && WantsKey(static_cast<QKeyEvent*>(e)->key())) {
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // starting a shortcut bound to it.
    e->accept();
    return true;
  }
  return QPlainTextEdit::event(e);
}

void TIEEdit::keyPressEvent(QKeyEvent* e) {
  // A Tab reached the key handling (its handlers saw it) but is no text.
  if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
    e->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

// Qt asks this for Tab and Backtab before it calls keyPressEvent. Answering false keeps the focus
// here and lets the key go on to keyPressEvent, which swallows it.
bool TIEEdit::focusNextPrevChild(bool) { return false; }

void TIEEdit::contextMenuEvent(QContextMenuEvent* e) {
  if (DoContextPopup(e->globalPos())) {
    e->accept();
    return;
  }
  QPlainTextEdit::contextMenuEvent(e);
}

bool TIEEdit::DoContextPopup(const QPoint& GlobalPos) {
  // An assigned menu wins whatever PopupMenuAuto says; that flag only governs the menu built
  // below.
  if (fAssigned) {
    fAssigned->popup(GlobalPos);
    return true;
  }
  if (!fPopupMenuAuto) return false;
  // The menu of the last request lives until the next one, so OwnPopupMenu can still be read after
  // it has closed.
  delete fPopup.data();
  fPopup = nullptr;
  auto* menu = new QMenu(this);
  for (const TIEMenuItem& item : fItems.Items) {
    if (item.Caption == IEMenuSeparator) {
      // A separator before the first entry is dropped: separator, Cut, separator, Copy gives Cut,
      // separator, Copy. A list of separators alone leaves the menu empty and ends in false.
      if (!menu->isEmpty()) menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromStdString(item.Caption));
    // The command is captured by value, because the click comes after this loop and the entries
    // may have been replaced by then.
    const int32_t cmd = item.Command;
    a->setEnabled(CommandEnabled(cmd));
    QObject::connect(a, &QAction::triggered, this, [this, cmd] { ExecuteCommand(cmd); });
  }
  if (menu->isEmpty()) {
    delete menu;
    return false;
  }
  // popup() returns at once while the menu is still open, so the menu must outlive this call;
  // fPopup keeps hold of it.
  fPopup = menu;
  menu->popup(GlobalPos);
  return true;
}

bool TIEEdit::CommandEnabled(int32_t Command) const {
  const bool selection = textCursor().hasSelection();
  switch (Command) {
    case ietecUndo: return !isReadOnly() && document()->isUndoAvailable();
    case ietecRedo: return !isReadOnly() && document()->isRedoAvailable();
    case ietecCut:
    case ietecDelete: return !isReadOnly() && selection;
    case ietecCopy: return selection;
    case ietecPaste: {
      const QMimeData* m = QGuiApplication::clipboard()->mimeData();
      return !isReadOnly() && m && m->hasText();
    }
    case ietecSelectAll: return !document()->isEmpty();
    default: return false;
  }
}

void TIEEdit::ExecuteCommand(int32_t Command) {
  // The state is checked again, since the clipboard or the selection can change between building
  // the menu and the click.
  if (!CommandEnabled(Command)) return;
  switch (Command) {
    case ietecUndo: undo(); break;
    case ietecRedo: redo(); break;
    case ietecCut: cut(); break;
    case ietecCopy: copy(); break;
    case ietecPaste: paste(); break;
    // textCursor() returns a copy, but the copy edits the same document, so the removal shows in
    // the edit.
    case ietecDelete: textCursor().removeSelectedText(); break;
    case ietecSelectAll: selectAll(); break;
    default: break;
  }
}
