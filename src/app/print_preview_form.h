#pragma once
// TfPrintPreview: the print-preview dialogs of the I/O components. One form serves the standard
// and the full-screen preview of one image, the preview of a collection (one image a sheet or
// contact sheets) and the contact-sheet saver. Its controls start from the component's
// print-preview settings and are written back when it closes; the page shown is drawn by the
// component's own preview members, so it is what printing gives.
#include <QDialog>

#include <string>

#include "components/print_preview_dialog.h"
#include "platform/rtl/object.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfPrintPreview : public QDialog, public TObject {
public:
  explicit TfPrintPreview(const TIEPrintPreviewCall& Call, QWidget* Parent = nullptr);

  TIEPrintPreviewForm FormKind() const { return fCall.Form; }
  const std::string& TaskName() const { return fCall.TaskName; }
  // The number of pages (sheets) with the current choices; the page shown is PreviewPage.
  int32_t PageCount() const { return fPageCount; }
  int32_t PreviewPage() const;
  // Draws the current page into the preview pane.
  void UpdatePreview();
  // Prints every page on the program's printer (the choices as they stand); false after an error,
  // which is shown.
  bool PrintAll();
  // Writes every contact sheet to the file named in the saver's field; false after an error.
  bool SaveSheets();
  // Stores the controls into the settings.
  void StoreParams();
  // The preview pane's picture.
  QImage PreviewImage() const;

protected:
  void done(int Result) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  void BuildControls();
  void LoadParams();
  void RefreshPageCount();
  void OpenPrinterDialog();
  bool SingleImage() const { return fCall.Form == ieppfDialog || fCall.Form == ieppfMaxi; }
  bool Sheets() const;

  TIEPrintPreviewCall fCall;
  int32_t fPageCount = 1;
  bool fLoading = false;
  QLabel* imgPreview = nullptr;
  QDoubleSpinBox* edMarginLeft = nullptr;
  QDoubleSpinBox* edMarginTop = nullptr;
  QDoubleSpinBox* edMarginRight = nullptr;
  QDoubleSpinBox* edMarginBottom = nullptr;
  QComboBox* cbPosition = nullptr;
  QComboBox* cbSize = nullptr;
  QDoubleSpinBox* edWidth = nullptr;
  QDoubleSpinBox* edHeight = nullptr;
  QDoubleSpinBox* edGamma = nullptr;
  QLineEdit* edHeading = nullptr;
  QSpinBox* edHeadingSize = nullptr;
  QCheckBox* chkThumbnails = nullptr;
  QCheckBox* chkSelected = nullptr;
  QSpinBox* edColumns = nullptr;
  QSpinBox* edRows = nullptr;
  QDoubleSpinBox* edSpacing = nullptr;
  QComboBox* cbStyle = nullptr;
  QCheckBox* chkShowText = nullptr;
  QSpinBox* edSheetWidth = nullptr;
  QSpinBox* edSheetHeight = nullptr;
  QSpinBox* edSheetMargins = nullptr;
  QSpinBox* edSheetSpacing = nullptr;
  QLineEdit* edFileName = nullptr;
  QSpinBox* edPage = nullptr;
  QLabel* lblPages = nullptr;
  QPushButton* btnPrinter = nullptr;
  QPushButton* btnPrint = nullptr;
  QPushButton* btnCancel = nullptr;
};

// The printer dialog (QPrintDialog) on the program's printer: its choices (printer or PDF file,
// sheet, orientation, copies) go to the printer when confirmed. True on OK.
bool IEPrinterSetupDialog(QWidget* Parent);

// Shows the form for the components (the program's print-preview service); true on OK.
bool IEShowPrintPreviewDialog(TIEPrintPreviewCall& Call);
