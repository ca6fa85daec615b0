#pragma once
// TIEEdit: the memo the in-place text editing of the image view uses (text layers, line labels).
// It keeps Tab and the navigation keys (Page Up, Page Down, End, Home, the arrows) for itself,
// so that a dialog or the window's shortcuts do not take them, and a typed Tab is no text. Its
// context menu is its own: the entries given (the settings' TextEditorPopupMenu, which the
// control that edits reads) unless a menu is assigned or PopupMenuAuto is off.
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include "platform/gui/control.h"  // TIEMenuModel

class TIEEdit : public QPlainTextEdit {
public:
  explicit TIEEdit(QWidget* Parent = nullptr);
  ~TIEEdit() override;

  // Whether the edit builds its own menu when none is assigned (true at creation).
  bool PopupMenuAuto() const { return fPopupMenuAuto; }
  void SetPopupMenuAuto(bool Value) { fPopupMenuAuto = Value; }
  // A menu the caller owns, shown in place of the edit's own (null: none).
  QMenu* PopupMenu() const { return fAssigned; }
  void SetPopupMenu(QMenu* Value) { fAssigned = Value; }
  // The entries of the own menu (TIETextEditCommand).
  const TIEMenuModel& PopupMenuItems() const { return fItems; }
  void SetPopupMenuItems(const TIEMenuModel& Value) { fItems = Value; }
  // The menu the edit built for the last request (null before the first or when it had no entry).
  QMenu* OwnPopupMenu() const { return fPopup; }

  // A context-menu request at GlobalPos: the assigned menu, or a new own one built from the
  // entries, each enabled as its command can run now. False when nothing was shown (the toolkit's
  // menu then follows).
  bool DoContextPopup(const QPoint& GlobalPos);
  // Whether a command of the own menu can run now, and running it.
  bool CommandEnabled(int32_t Command) const;
  void ExecuteCommand(int32_t Command);
  // The keys the edit keeps for itself.
  static bool WantsKey(int Key);

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool Next) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

private:
  QPointer<QMenu> fPopup;
  QPointer<QMenu> fAssigned;
  bool fPopupMenuAuto = true;
  TIEMenuModel fItems;
};
