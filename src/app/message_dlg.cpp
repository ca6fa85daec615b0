#include "app/message_dlg.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include <mutex>

#include "app/translation.h"

namespace {

TAppDialogScript& Script() {
  static TAppDialogScript s;
  return s;
}
QPointer<QWidget>& ParentRef() {
  static QPointer<QWidget> p;
  return p;
}

} // namespace

void IESetAppDialogScript(TAppDialogScript S) { Script() = std::move(S); }
void IESetDialogParent(QWidget* Parent) { ParentRef() = Parent; }
QWidget* IEDialogParent() { return ParentRef().data(); }

void IEFitToTitle(QWidget* Window) {
  // The title as a window manager draws it (bold), beside its icon and three buttons of about
  // a line's height each.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics fm(font);
  const int need = fm.horizontalAdvance(Window->windowTitle()) + 4 * (fm.height() + 10) + 24;
  if (Window->minimumWidth() < need) Window->setMinimumWidth(need);
}

int IEExecDialog(QDialog* Dialog) {
  // A message box sizes itself to its text.
  if (!qobject_cast<QMessageBox*>(Dialog)) IEFitToTitle(Dialog);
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
