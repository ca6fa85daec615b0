#pragma once
// The batch converter: a window that browses a folder, lets the user pick images in a thumbnail
// view of it, and converts every picked file into a destination folder with a chosen format,
// compression and optional edits (TfrmBatchConverter). Its settings live in "converter.ini" in the
// configuration folder. The conversion run and its progress window (TfrmStatus) are in
// batch_run.cpp.
#include <QDialog>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/colors.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TUpDown;
class QTreeView;
class TIEControlHost;
class TIEImageEffect;
class TIEImageEffectsList;
class TVevozAdFolderMView;
class TFolderTreeFollow;

// The colour of a colour's text form: a colour name ("clBlack") or a number ("$00FF8040" or
// decimal). False when the text is neither.
bool IEConverterTextToColor(const std::string& Text, TColor& Color);
// A colour's text form: its name when it has one, else "$" and eight hexadecimal digits.
std::string IEConverterColorToText(TColor Color);

// The progress window of a conversion run: the log, a progress bar, Cancel and Close.
class TfrmStatus : public QDialog {
public:
  explicit TfrmStatus(QWidget* Owner);
  // Sets the caption and the button texts in the current language.
  void FormShow();
  bool Canceled() const { return fCanceled; }
  void SetCanceled(bool Value) { fCanceled = Value; }
  // While a file converts its lines are still to come: a Cancel's own line follows them.
  void SetConverting(bool Value);
  // Adds one line to the log.
  void Log(const std::string& Line);
  // Every line of the log.
  std::vector<std::string> Lines() const;
  void ClearLog();

  QPlainTextEdit* Memo1;
  QProgressBar* ProgressBar1;
  QPushButton* btnCancel;
  QPushButton* btnClose;

private:
  bool fCanceled = false;
  bool fConverting = false, fCancelLinePending = false;
  int fLineCount = 0;
};


class TfrmBatchConverter : public QDialog {
public:
  explicit TfrmBatchConverter(QWidget* Parent = nullptr);
  ~TfrmBatchConverter() override;

  // The show step: texts, the settings folder, a new custom effect, the output formats, then the
  // settings of "converter.ini".
  void FormShow();
  // Writes "converter.ini" and frees the custom effect; runs whenever the window closes.
  void FormClose();

  // The file-name box and the two labels after the selection or the folder changed.
  void UpdateSourceInfo();
  // Clears List and appends the effects the edit options ask for, in the order they apply.
  void BuildEffectsList(TIEImageEffectsList& List) const;
  // Converts every selected file (batch_run.cpp), one after the other on a worker: the call
  // returns once the first is under way; the progress window shows the log as it grows, the
  // Cancel button stops the run after the file being converted.
  void RunConversion();
  bool Running() const { return fRun != nullptr; }

  // "converter.ini" in the configuration folder.
  static std::string SettingsFileName();

  // The button handlers, reachable for the tests as a click would.
  void btnBrowseClick();
  void btnSelectAllClick();
  void btnCustomEffectClick();
  void btnPreviewClick();
  void btnStartClick();

  TIEImageEffect* CustomEffect() const { return fCustomEffect.get(); }
  TfrmStatus* StatusForm() const { return fStatusForm; }
  TColor BorderColor() const;
  void SetBorderColor(TColor Color);
  // The file mask of the chosen output format ("*.png" or "*.jpg;*.jpeg;...").
  std::string OutputMask() const;

  // ---- Controls (their object names are these names) ----
  QGroupBox* grpSource;
  QTreeView* IEFolderTree1;
  std::unique_ptr<TVevozAdFolderMView> IEFolderMView1;
  QLabel* InputFolderLabel;
  QLabel* SelectedFilesLabel;
  QLabel* Label5;
  QLineEdit* edtInputFilename;
  QPushButton* btnSelectAll;
  QGroupBox* grpDest;
  QLabel* Label4;
  QLineEdit* edtOutputFolder;
  QPushButton* btnBrowse;
  QLabel* Label3;
  QComboBox* cmbOutputType;
  QGroupBox* grpCompression;
  QLabel* Label10;
  QLineEdit* edtJPEGQuality;
  TUpDown* updJPEGQuality;
  QLabel* Label7;
  QComboBox* cmbPNGCompression;
  QLabel* Label2;
  QComboBox* cmbTIFFCompression;
  QLabel* Label14;
  QComboBox* cmbDicomCompression;
  QGroupBox* rgpRotation;
  std::vector<QRadioButton*> rgpRotationItems;
  QButtonGroup* fRotationGroup;
  QGroupBox* grpSize;
  QRadioButton* rdbResizeNone;
  QRadioButton* rdbResizeDimensions;
  QLineEdit* edtWidth;
  TUpDown* updResizeWidth;
  QLineEdit* edtHeight;
  TUpDown* updResizeHeight;
  QCheckBox* chkAspectRatio;
  QRadioButton* rdbResizeScale;
  QLineEdit* edtScale;
  TUpDown* updScale;
  QLabel* Label12;
  QComboBox* cmbFilter;
  QGroupBox* grpAdjust;
  QLabel* lblContrast;
  QLineEdit* edtContrast;
  TUpDown* updContrast;
  QLabel* lblBrightness;
  QLineEdit* edtBrightness;
  TUpDown* updBrightness;
  QGroupBox* grpBorder;
  QCheckBox* chkAddBorder;
  QLabel* lblBorderWidth;
  QLineEdit* edtBorderWidth;
  TUpDown* updBorderWidth;
  QLabel* lblBorderColor;
  QPushButton* btnBorderColor;
  QGroupBox* grpOther;
  QLabel* Label6;
  QComboBox* cmbOutputColor;
  QCheckBox* chkGrayScale;
  QCheckBox* chkNegative;
  QCheckBox* chkAutoEnhance;
  QCheckBox* chkAutoSharpen;
  QCheckBox* chkSoftShadow;
  QCheckBox* chkCustomEffect;
  QPushButton* btnCustomEffect;
  QCheckBox* chkStripMetaData;
  QPushButton* btnPreview;
  QPushButton* btnStart;
  QPushButton* btnClose;

  // The chosen rotation item (0 "No Change" .. 6 "Vertical Flip").
  int RotationIndex() const;
  void SetRotationIndex(int Index);

  // Closing, whichever way: a run in progress is asked to stop, then the settings are written.
  void done(int r) override;

private:
  void BuildControls();
  void chkAddBorderClick();
  void ReadSettings();
  // Runs Fn; an error it raises goes to the standard error box.
  void Guard(const std::function<void()>& Fn);
  // A conversion run (batch_run.cpp): the files picked when it started and where it is.
  struct TRun;
  // The next file of the run is asked for (overwrite) and handed to the worker; the run ends
  // after the last one or a cancel.
  void ConvertNext();
  void ConvertNextFile();
  void FileConverted(std::exception_ptr Error);
  void EndRun();

  std::unique_ptr<TIEControlHost> fFolderHost;
  QFileSystemModel* fFolderModel = nullptr;
  // Keeps the folder tree on the folder the view shows (owned by the tree).
  TFolderTreeFollow* fTreeFollow = nullptr;
  std::unique_ptr<TIEImageEffect> fCustomEffect;
  TfrmStatus* fStatusForm = nullptr;
  TColor fBorderColor = clBlack;
  std::shared_ptr<TRun> fRun;
};
