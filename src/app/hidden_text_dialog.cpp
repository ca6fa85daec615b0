// The hidden text dialog, the password prompt and the main window's commands that open them. The pixels are changed only through the active
// view's processing component, which makes the undo entries.
#include "app/hidden_text_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "app/translated_text.h"
#include "components/vevozad_proc.h"

namespace {

// Tries three readings in order: the encoding named by a byte-order mark, strict UTF-8, then
// Latin-1, which accepts every byte and so cannot fail.
QString Decode(const QByteArray& Bytes) {
  if (auto bom = QStringConverter::encodingForData(Bytes)) {
    QStringDecoder d(*bom); // drops the mark
    return d(Bytes);
  }
  // Stateless makes a character cut off at the end count as an error instead of being held back
  // for a further call.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // The decoder converts only when its result becomes a QString, so this line must come before
  // hasError is asked.
  const QString s = utf8(Bytes);
  return utf8.hasError() ? QString::fromLatin1(Bytes) : s;
}

} // namespace

// Empty text gives the three bytes of the mark alone. "a" gives the mark and "a\r\n"; "a\n" splits
// into "a" and an empty line and gives "a\r\n\r\n", so the final break survives reading back.
std::string IEHiddenTextToBytes(const QString& Text) {
  std::string out = "\xEF\xBB\xBF";
  if (Text.isEmpty()) return out;
  QString s = Text;
  // CR LF pairs go first: replacing lone CRs first would turn each pair into two line ends.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  for (const QString& line : s.split(QChar('\n'))) out += line.toUtf8().toStdString() + "\r\n";
  return out;
}

QString IEHiddenTextFromBytes(const std::string& Bytes) {
  QString s = Decode(QByteArray(Bytes.data(), qsizetype(Bytes.size())));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  // Only one break is removed, the one the writer adds: "a\n\n" comes back as "a\n".
  if (s.endsWith(QChar('\n'))) s.chop(1);
  return s;
}

// ---- TfrmHiddenText ----

TfrmHiddenText::TfrmHiddenText(TVevozAdProc* Proc, QWidget* Parent) : QDialog(Parent), fProc(Proc) {
  setWindowTitle(TranslatedQ("Hidden Text"));
  setSizeGripEnabled(true);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(8, 8, 8, 8);
  auto* top = new QHBoxLayout;
  Button1 = new QPushButton(TranslatedQ("Read"), this);
  Button2 = new QPushButton(TranslatedQ("Write"), this);
  // Push buttons in a QDialog are auto-default unless told otherwise; with that off, Enter does
  // not start a read or a write.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  top->addWidget(Button1);
  top->addWidget(Button2);
  top->addStretch();
  lay->addLayout(top);
  Memo1 = new QPlainTextEdit(this);
  lay->addWidget(Memo1, 1);
  Label1 = new QLabel(
      TranslatedQ("Note: if you save in Jpeg format or subsample colors hidden text will be lost."), this);
  Label1->setWordWrap(true);
  lay->addWidget(Label1);
  auto* bottom = new QHBoxLayout;
  Label2 = new QLabel(TranslatedQ("Hidden text space:"), this);
  Label3 = new QLabel(QStringLiteral("--"), this);
  bottom->addWidget(Label2);
  bottom->addWidget(Label3);
  bottom->addStretch();
  lay->addLayout(bottom);
  resize(420, 320);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// To be called before the dialog is shown; until then Label3 holds only its dashes.
void TfrmHiddenText::Activate() {
  Memo1->clear();
  Label3->setText(QString::number(fProc->GetHiddenDataSpace()));
}

// Reads in two passes: a call with a null buffer gives the count, a second fills a buffer of that
// size. The inner max keeps the upper bound of the clamp from falling below its lower bound, which
// std::clamp does not allow.
void TfrmHiddenText::Button1Click() {
  Memo1->clear();
  // The stored count comes from the pixels: never trust it beyond what the image can hold.
  const int32_t len = std::clamp(fProc->ReadHiddenData(nullptr, 0), 0, std::max(fProc->GetHiddenDataSpace(), 0));
  if (len == 0) return;
  std::string bytes(size_t(len), '\0');
  // The second count is limited again: a negative one would turn into a huge size, and one above
  // len would pad the text with zero bytes.
  const int32_t got = std::clamp(fProc->ReadHiddenData(bytes.data(), len), 0, len);
  bytes.resize(size_t(got));
  Memo1->setPlainText(IEHiddenTextFromBytes(bytes));
}

// An empty memo still stores the mark, which reads back as empty text.
void TfrmHiddenText::Button2Click() {
  const std::string bytes = IEHiddenTextToBytes(Memo1->toPlainText());
  fProc->WriteHiddenData(bytes.data(), int32_t(bytes.size()));
}

// ---- TFormEncrypt ----

TFormEncrypt::TFormEncrypt(QWidget* Parent) : QDialog(Parent) {
  auto* lay = new QVBoxLayout(this);
  // The dialog keeps the height of what it shows: shorter without the warning.
  lay->setSizeConstraint(QLayout::SetFixedSize);
  Label1 = new QLabel(this);
  Edit1 = new QLineEdit(this);
  Edit1->setEchoMode(QLineEdit::Password);
  Edit1->setMinimumWidth(320);
  Label2 = new QLabel(this);
  Label2->setWordWrap(true);
  Label2->setMaximumWidth(360);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton(this);
  Button2 = new QPushButton(this);
  // Enter means OK wherever the focus is.
  Button1->setDefault(true);
  Button2->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  lay->addWidget(Label1);
  lay->addWidget(Edit1);
  lay->addWidget(Label2);
  lay->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
}

void TFormEncrypt::Prepare(const char* Caption, bool Warning) {
  setWindowTitle(TranslatedQ(Caption));
  Label1->setText(TranslatedQ("Specify a password:"));
  if (Warning)
    Label2->setText(
        TranslatedQ(
            "Warning: The image must be saved using a lossless format and in full rgb color spaces (no "
            "palette).") +
        QChar(' ') +
        TranslatedQ(
            "If you use a lossy format such as JPEG, or a limited color format, such as GIF, you will not "
            "be able to decrypt the image."));
  Label2->setVisible(Warning);
  // The dialog object is reused, so the password of the previous command must not stay in the
  // field.
  Edit1->clear();
  Button1->setText(TranslatedQ("OK"));
  Button2->setText(TranslatedQ("Cancel"));
  // Without this reset, cancelling after an earlier OK would leave Tag at 1 and the command would
  // run.
  Tag = 0;
  setResult(QDialog::Rejected);
}

void TFormEncrypt::PrepareEncrypt() { Prepare("Encrypt Image", true); }

void TFormEncrypt::PrepareDecrypt() { Prepare("Decrypt Image", false); }

void TFormEncrypt::Button1Click() {
  // Trimming serves the test only; Password returns the text with its blanks.
  if (Edit1->text().trimmed().isEmpty()) {
    ShowMessageDlg(Translate("Please specify a password!"), mtWarning, mbOK);
    Edit1->setFocus();
    return;
  }
  Tag = 1;
  accept();
}

std::string TFormEncrypt::Password() const { return Edit1->text().toUtf8().toStdString(); }

// As the dialog is reused, the focus may still be on a button from the last showing; it goes back
// to the field.
void TFormEncrypt::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  Edit1->setFocus();
}

// ---- The Image menu's commands ----

void TMainForm::miHiddentextClick() {
  // The dialog keeps a pointer to the active view's processing component and lives only for this
  // one modal run.
  TfrmHiddenText dlg(&ActiveProc(), this);
  dlg.Activate();
  IEExecDialog(&dlg);
}

void TMainForm::EncryptClick(bool Decrypt) {
  // Made on first use and then kept, with the main window as its parent and owner.
  if (!fFormEncrypt) fFormEncrypt = new TFormEncrypt(this);
  if (Decrypt)
    fFormEncrypt->PrepareDecrypt();
  else
    fFormEncrypt->PrepareEncrypt();
  IEExecDialog(fFormEncrypt);
  // Tag is 1 only after an accepted password; Cancel, Escape and the close button leave the 0 set
  // by Prepare.
  if (fFormEncrypt->Tag != 1) return;
  // The bytes as typed, spaces kept: non-Latin passwords stay distinct.
  const std::string key = fFormEncrypt->Password();
  if (Decrypt)
    ActiveProc().Decrypt(key, ieeaTEA);
  else
    ActiveProc().Encrypt(key, ieeaTEA);
}
