#pragma once
// The hidden text dialog (a text kept in the least significant bits of the active image) and the
// password prompt of the Encrypt and Decrypt commands. Their controls are public so that the
// program (and tests) read and fill them.
#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TVevozAdProc;

// The bytes "Write" stores for Text: UTF-8 with a byte-order mark, every line ending with CR LF.
std::string IEHiddenTextToBytes(const QString& Text);
// The text of stored bytes: a byte-order mark is honoured; without one, valid UTF-8 is read as
// such and anything else as Latin-1 (texts stored in an 8-bit code page). CR LF, CR and LF all
// end a line; the break after the last line adds no empty line.
QString IEHiddenTextFromBytes(const std::string& Bytes);

class TfrmHiddenText : public QDialog {
public:
  explicit TfrmHiddenText(TVevozAdProc* Proc, QWidget* Parent = nullptr);
  // The activation step: an empty memo and the capacity of the image in Label3.
  void Activate();
  // "Read": the stored text into the memo (empty when the image holds none).
  void Button1Click();
  // "Write": the memo into the image; what does not fit is cut off.
  void Button2Click();
  QPushButton* Button1; // Read
  QPushButton* Button2; // Write
  QPlainTextEdit* Memo1;
  QLabel* Label1; // the note on lossy formats
  QLabel* Label2; // "Hidden text space:"
  QLabel* Label3; // the capacity in bytes

private:
  TVevozAdProc* fProc;
};

class TFormEncrypt : public QDialog {
public:
  explicit TFormEncrypt(QWidget* Parent = nullptr);
  // The show step of each command: caption, prompt, the warning only for Encrypt, an empty field
  // and Tag 0.
  void PrepareEncrypt();
  void PrepareDecrypt();
  // OK: a password that is not only blanks sets Tag 1 and closes; otherwise a warning and the
  // dialog stays open.
  void Button1Click();
  // The password as typed (blanks kept), as UTF-8 bytes.
  std::string Password() const;
  int Tag = 0; // 1 once closed with OK
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QPushButton* Button1; // OK
  QPushButton* Button2; // Cancel

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void Prepare(const char* Caption, bool Warning);
};
