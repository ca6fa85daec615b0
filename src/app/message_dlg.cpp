#include "app/message_dlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>
#include <mutex>

#include "app/translation.h"
#include "platform/gui/dialog_owner.h"

namespace {

TAppDialogScript& Script() {
  static TAppDialogScript s;
  return s;
}
// The window Dialog belongs to: its parent's window, else the program's; null when that is not
// on the screen.
QWidget* ShownOwner(const QDialog* Dialog) {
  QWidget* owner = Dialog->parentWidget() ? Dialog->parentWidget()->window() : IEDialogParent();
  if (owner) owner = owner->window();
  return owner && owner != Dialog && owner->isVisible() ? owner : nullptr;
}

} // namespace

void IESetAppDialogScript(TAppDialogScript S) { Script() = std::move(S); }
// The platform's file dialogs open over the same window.
void IESetDialogParent(QWidget* Parent) { IESetDialogOwner(Parent); }
QWidget* IEDialogParent() { return IEDialogOwner(); }

void IEFitToTitle(QWidget* Window) {
  // The title as a window manager draws it (bold), beside its icon and three buttons of about
  // a line's height each.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics fm(font);
  // The platform adds the program's name to a title that does not end in it.
  QString shown = Window->windowTitle();
  const QString program = QGuiApplication::applicationDisplayName();
  if (!program.isEmpty() && !shown.endsWith(program))
    shown = shown.isEmpty() ? program : shown + QString::fromUtf8(" \u2014 ") + program;
  const int need = fm.horizontalAdvance(shown) + 4 * (fm.height() + 10) + 24;
  if (Window->minimumWidth() < need) Window->setMinimumWidth(need);
}

QRect IEFitFrameToScreen(const QRect& Client, const QMargins& Frame, const QRect& Avail, bool Shrink) {
  QRect outer = Client.marginsAdded(Frame);
  if (Shrink) outer.setSize(outer.size().boundedTo(Avail.size()));
  // The left and top edges win when the window is as large as the screen: the title bar stays.
  outer.moveLeft(std::max(Avail.left(), std::min(outer.left(), Avail.right() + 1 - outer.width())));
  outer.moveTop(std::max(Avail.top(), std::min(outer.top(), Avail.bottom() + 1 - outer.height())));
  return outer.marginsRemoved(Frame);
}

void IEPlaceDialogAt(QDialog* Dialog, const QPoint* Place) {
  QWidget* owner = ShownOwner(Dialog);
  if (Place) {
    // Kept there while it lies whole over the window as the window is now.
    Dialog->move(*Place);
    if (!owner || owner->frameGeometry().contains(QRect(*Place, Dialog->size()))) return;
  }
  if (owner) {
    IECentreOnWindow(Dialog, owner);
  } else if (!Place) {
    const QScreen* screen = Dialog->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), Dialog->size());
    Dialog->move(area.center() - QPoint(Dialog->width() / 2, Dialog->height() / 2));
  }
}

void IEPlaceDialog(QDialog* Dialog) {
  if (QWidget* owner = ShownOwner(Dialog); owner && !Dialog->testAttribute(Qt::WA_Moved)) {
    if (!Dialog->testAttribute(Qt::WA_Resized)) Dialog->adjustSize();
    IECentreOnWindow(Dialog, owner);
  }
  // The first field takes the keys, unless the dialog chose a control itself; one without fields
  // leaves it to its default button.
  if (!Dialog->focusWidget()) {
    for (QWidget* w = Dialog->nextInFocusChain(); w && w != Dialog; w = w->nextInFocusChain()) {
      const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QTextEdit*>(w) ||
                         qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
      if (input && w->isEnabled() && w->isVisibleTo(Dialog) && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
}

int IEExecDialog(QDialog* Dialog) {
  // A message box sizes itself to its text.
  if (!qobject_cast<QMessageBox*>(Dialog)) IEFitToTitle(Dialog);
  IEPlaceDialog(Dialog);
  if (Script()) {
    // Copy: a script may replace itself.
    const TAppDialogScript s = Script();
    s(Dialog);
    return Dialog->result();
  }
  return Dialog->exec();
}

int ShowMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t) {
  QMessageBox box(IEDialogParent());
  static const char* const captions[] = {"Warning", "Error", "Information", "Confirm", "Pixmora"};
  static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                            QMessageBox::Question, QMessageBox::NoIcon};
  const int t = DlgType >= mtWarning && DlgType <= mtCustom ? DlgType : mtCustom;
  box.setWindowTitle(QString::fromStdString(Translate(captions[t])));
  box.setIcon(icons[t]);
  box.setText(QString::fromStdString(Msg));
  struct TBtn {
    int Flag;
    const char* Text;
    QMessageBox::ButtonRole Role;
    int Result;
  };
  static const TBtn all[] = {{mbYes, "Yes", QMessageBox::YesRole, mrYes},
                             {mbNo, "No", QMessageBox::NoRole, mrNo},
                             {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
                             {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel}};
  QAbstractButton* made[4] = {};
  for (int i = 0; i < 4; ++i)
    if (Buttons & all[i].Flag) made[i] = box.addButton(QString::fromStdString(Translate(all[i].Text)), all[i].Role);
  if (!(Buttons & (mbYes | mbNo | mbOK | mbCancel))) made[2] = box.addButton(QString::fromStdString(Translate("OK")), QMessageBox::AcceptRole);
  // The close box answers the most cautious button there is.
  int escResult = mrOk;
  for (int i : {3, 1, 2})
    if (made[i]) {
      box.setEscapeButton(made[i]);
      escResult = all[i].Result;
      break;
    }
  IEExecDialog(&box);
  QAbstractButton* clicked = box.clickedButton();
  for (int i = 0; i < 4; ++i)
    if (made[i] && clicked == made[i]) return all[i].Result;
  return escResult;
}

void ShowMessage(const std::string& Msg) { ShowMessageDlg(Msg, mtCustom, mbOK); }

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  QInputDialog d(IEDialogParent());
  d.setWindowTitle(QString::fromStdString(Caption));
  d.setLabelText(QString::fromStdString(Prompt));
  d.setTextValue(QString::fromStdString(Value));
  d.setOkButtonText(QString::fromStdString(Translate("OK")));
  d.setCancelButtonText(QString::fromStdString(Translate("Cancel")));
  if (IEExecDialog(&d) != QDialog::Accepted) return false;
  Value = d.textValue().toStdString();
  return true;
}
