/*
 * Wraps a QDialog whose borderless layout holds the host widget of one control. SetControl builds
 * the host and puts the key filter on its widgets; ShowModal then blocks in the dialog's event
 * loop, where the filter feeds OnKeyPress. The outcome is kept in the TForm base, and the dialog's
 * own accept or reject counts only if nothing was set there.
 */
#include "platform/gui/control_form.h"

#include <algorithm>

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/control_host.h"

namespace {

// Hands the typed characters of the dialog and its children to the form first.
class TIEKeyPreview : public QObject {
public:
  explicit TIEKeyPreview(TIEControlForm* Form, QObject* Parent) : QObject(Parent), fForm(Form) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress || !fForm->KeyPreview() || !fForm->OnKeyPress)
      return QObject::eventFilter(Watched, Event);
    // A key the control left goes on to its parents: the form sees each event once.
    if (Event == fLast) return false;
    fLast = Event;
    auto* key = static_cast<QKeyEvent*>(Event);
    // Only the first UTF-16 unit counts, and only below 128: "a" gives 97, while "é" (233) or an
    // arrow key leaves 0 and passes by the form.
    char c = 0;
    if (key->key() == Qt::Key_Escape)
      c = 27;
    else if (!key->text().isEmpty() && key->text().at(0).unicode() < 128)
      c = char(key->text().at(0).unicode());
    if (c == 0) return false;
    // Escape is swallowed whatever the handler leaves in c, so QDialog's own Escape handling never
    // closes the form here; the handler has to.
    fForm->OnKeyPress(fForm, c);
    // The form may be gone from the screen now; a consumed key stops here.
    return c == 0 || key->key() == Qt::Key_Escape;
  }

private:
  TIEControlForm* fForm;
  const QEvent* fLast = nullptr;
};

} // namespace

struct TIEControlForm::TImpl {
  std::unique_ptr<QDialog> Dialog = std::make_unique<QDialog>();
  std::unique_ptr<TIEControlHost> Host;
  QPointer<TIEKeyPreview> Preview;
};

TIEControlForm::TIEControlForm() : fImpl(std::make_unique<TImpl>()) {
  auto* layout = new QVBoxLayout(fImpl->Dialog.get());  // owned by the dialog
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fImpl->Preview = new TIEKeyPreview(this, fImpl->Dialog.get());
  fImpl->Dialog->installEventFilter(fImpl->Preview);
}

TIEControlForm::~TIEControlForm() {
  // The host goes first: it takes its callbacks off the control, which must still exist, and
  // deletes its frame while the parent dialog lives.
  fImpl->Host.reset();
  fImpl->Dialog.reset();
}

void TIEControlForm::SetName(const std::string& Value) {
  fName = Value;
  fImpl->Dialog->setObjectName(QString::fromStdString(Value));
}

std::string TIEControlForm::Caption() const {
  return fImpl->Dialog->windowTitle().toStdString();
}

void TIEControlForm::SetCaption(const std::string& Value) {
  fImpl->Dialog->setWindowTitle(QString::fromStdString(Value));
}

void TIEControlForm::SetControl(TCustomControl* Control, const std::string& ControlName) {
  // The old host must be gone before a new one is made: its destructor clears the control's
  // callbacks, and with the same control set again it would wipe the new host's.
  fImpl->Host.reset();
  fControl = Control;
  fControlName = ControlName;
  if (!Control) return;
  fImpl->Host = std::make_unique<TIEControlHost>(Control, fImpl->Dialog.get());
  QWidget* w = fImpl->Host->Widget();
  w->setObjectName(QString::fromStdString(ControlName));
  fImpl->Dialog->layout()->addWidget(w);
  w->installEventFilter(fImpl->Preview);
  fImpl->Host->Viewport()->installEventFilter(fImpl->Preview);
  fImpl->Host->Viewport()->setFocus();
}

int32_t TIEControlForm::ClientWidth() const {
  return fImpl->Dialog->width();
}

int32_t TIEControlForm::ClientHeight() const {
  return fImpl->Dialog->height();
}

void TIEControlForm::SetClientSize(int32_t Width, int32_t Height) {
  fImpl->Dialog->resize(std::max(1, Width), std::max(1, Height));
}

void TIEControlForm::SetFormWidth(int32_t Width) {
  QDialog* d = fImpl->Dialog.get();
  // With a 16-pixel frame a Width of 400 leaves 384 for the client area; a Width of 10 would give
  // -6 and is held at 1.
  const int frame = d->frameGeometry().width() - d->width();
  d->resize(std::max(1, Width - frame), d->height());
}

void TIEControlForm::SetFormHeight(int32_t Height) {
  QDialog* d = fImpl->Dialog.get();
  const int frame = d->frameGeometry().height() - d->height();
  d->resize(d->width(), std::max(1, Height - frame));
}

void TIEControlForm::SetToolWindow(bool Value) {
  // Qt hides a visible window when its flags change, so set this before showing the form.
  fImpl->Dialog->setWindowFlag(Qt::Tool, Value);
  fImpl->Dialog->setSizeGripEnabled(Value);
}

void TIEControlForm::CenterOnScreen() {
  const TRect a = ScreenWorkArea();
  QDialog* d = fImpl->Dialog.get();
  // A work area 1920 wide and a window of 400 give an offset of (1920 - 400) / 2 = 760.
  d->move(a.Left + (a.Right - a.Left - d->frameGeometry().width()) / 2,
          a.Top + (a.Bottom - a.Top - d->frameGeometry().height()) / 2);
}

bool TIEControlForm::Maximized() const {
  return fImpl->Dialog->windowState().testFlag(Qt::WindowMaximized);
}

void TIEControlForm::SetMaximized(bool Value) {
  fImpl->Dialog->setWindowState(Value ? fImpl->Dialog->windowState() | Qt::WindowMaximized
                                      : fImpl->Dialog->windowState() & ~Qt::WindowMaximized);
}

int32_t TIEControlForm::ShowModal() {
  // Clears the result of an earlier run, which would otherwise hide how this one ended.
  SetModalResult(mrNone);
  TForm* previous = Screen()->ActiveForm();
  Screen()->SetActiveForm(this);
  // exec() blocks, so OnShow is queued and runs from the dialog's event loop.
  if (OnShow) QTimer::singleShot(0, fImpl->Dialog.get(), [this] { OnShow(this); });
  const int result = fImpl->Dialog->exec();
  Screen()->SetActiveForm(previous);
  if (ModalResult() == mrNone) SetModalResult(result == QDialog::Accepted ? mrOk : mrCancel);
  return ModalResult();
}

void TIEControlForm::Close() {
  TForm::Close();
  fImpl->Dialog->reject();
}

TRect TIEControlForm::ScreenWorkArea() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return TRect{0, 0, 0, 0};
  const QRect r = s->availableGeometry();
  // QRect::right() is left + width - 1; adding the width gives an exclusive edge, so Right - Left
  // is the full width.
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
