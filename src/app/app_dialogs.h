#pragma once
// The program's small dialogs: new image, external editors, zoom properties, save options, tips
// and about. Their controls are public so that the program (and tests) read and fill them.
#include <QDialog>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QDoubleSpinBox;

// A button that shows and picks a colour (Windows colour value: red in the low byte).
class TColorButton : public QPushButton {
public:
  explicit TColorButton(QWidget* Parent = nullptr);
  int32_t Color() const { return fColor; }
  void SetColor(int32_t Value);
  // After the user picked a colour.
  std::function<void()> OnChange;

private:
  int32_t fColor = 0;
};

class TFormNewImage : public QDialog {
public:
  explicit TFormNewImage(QWidget* Parent = nullptr);
  // Fills the fields (the dialog's show step).
  void Prepare(int32_t Width, int32_t Height, int32_t BodyType, int32_t CustomColor);
  QLineEdit* Edit1;  // title
  QLineEdit* Edit2;  // width
  QLineEdit* Edit3;  // height
  QComboBox* ComboBox1; // body
  TColorButton* IEColorButton1;
  QPushButton* Button1; // OK
  QPushButton* Button2; // Cancel
};

class TFormExternalEditors : public QDialog {
public:
  explicit TFormExternalEditors(QWidget* Parent = nullptr);
  void Prepare(const std::string& E1, const std::string& E2, const std::string& E3);
  QLineEdit* Edit[3];
  QPushButton* Browse[3];
  QPushButton* Button5; // OK
  QPushButton* Button4; // Cancel
  // The folder the browse dialog starts in for editor n (0..2).
  std::string BrowseFolder(int n) const;
};

class TfrmZoomProperties : public QDialog {
public:
  explicit TfrmZoomProperties(QWidget* Parent = nullptr);
  QComboBox* cmbFilter;
  QCheckBox* chkDelayed;
};

// The options of the five formats whose save parameters the program remembers.
class TFormSaveOptions : public QDialog {
public:
  // Ext is the lower-case extension with its dot; Kind() is empty for formats without options.
  explicit TFormSaveOptions(const std::string& Ext, QWidget* Parent = nullptr);
  static std::string KindOf(const std::string& Ext); // "jpeg", "png", "bmp", "j2000", "pcx" or ""
  std::string Kind() const { return fKind; }
  // A line above the options (why they are asked); hidden while there is none.
  void SetNote(const std::string& Text);
  QLabel* Note = nullptr;
  QSpinBox* JpegQuality = nullptr;
  QSpinBox* PngCompression = nullptr;
  QComboBox* BmpCompression = nullptr;
  QDoubleSpinBox* J2000Rate = nullptr;
  QComboBox* PcxCompression = nullptr;

private:
  std::string fKind;
};

class TFormTips : public QDialog {
public:
  explicit TFormTips(QWidget* Parent = nullptr);
  void ShowTipPage(int Page);
  int Page() const { return fPage; }
  void Prepare(); // page 1 and translated captions
  QLabel* Label1;
  QLabel* Label3;
  QPushButton* SpeedButton1; // previous
  QPushButton* SpeedButton2; // next
  QCheckBox* CheckBox1;
  QPushButton* Button1;
  // Called when the window closes with the box unchecked.
  std::function<void()> OnTipsOff;

protected:
  void done(int r) override;
  void closeEvent(QCloseEvent* e) override;

private:
  int fPage = 1;
};

class TfrmAboutBox : public QDialog {
public:
  explicit TfrmAboutBox(QWidget* Parent = nullptr);
  void Prepare();
  QLabel* ProductName;
  QLabel* Label1; // web address
  QLabel* lblVersion;
  QPushButton* OKButton;
};

class QComboBox;
class TVevozAdIO;

// Clears Combo and adds the 19 resampling filters' names in index order.
void FillFilterCombo(QComboBox* Combo);
// The folder a shell special-folder number (CSIDL) stands for on this system: programs (38, 42)
// /usr/bin; the user's documents (5), pictures (39), music (13), videos (14), desktop (0, 16),
// application data (26, 28, 35) and fonts (20) from the desktop's standard places. Empty for a
// number without a counterpart here.
std::string GetSpecialFolderPath(int32_t CSIDL);
// Loads the file IO's parameters name again (the format found as LoadFromFile finds it); false
// without a file name or when it cannot be read. Says nothing to the user.
bool ReloadCurrentFile(TVevozAdIO* IO);

// The program's home page (a build setting).
std::string IEWebSite();
inline constexpr const char* kProgramVersion = "2.8";
