#pragma once
// The image information dialog: file and image facts, and the EXIF and IPTC fields of the active
// image's parameters, which the user edits and writes back into those parameters (the file
// changes when the image is saved). With the name/value grid helpers it is built on.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class TIOParams;
class TVevozAdView;

// ---- Name/value grids ----
// A metadata grid is a two-column table: the header row shows "Name" and "Value", column 0 the
// names (never editable), column 1 the values. Data row r is table row r.

// One IPTC field the dialog shows: record 2, its data set and caption.
struct TIEIPTCField {
  int32_t Record;
  int32_t DataSet;
  const char* Caption;
};
inline constexpr int kIPTCFieldCount = 31;
extern const TIEIPTCField kIPTCFields[kIPTCFieldCount];

// Two columns (a third and two thirds of the width on Reset or when it has fewer), every cell
// cleared, the header texts set.
void IEPrepareMetaGrid(QTableWidget* Grid, bool Reset);
// Writes Name and Value into data row Row (the grid grows to hold it). With SkipEmpty an empty
// Value adds nothing and answers false.
bool IEAddMetaRow(QTableWidget* Grid, int32_t Row, const std::string& Name, const std::string& Value,
                  bool SkipEmpty);
// The 31 IPTC fields of Params into Grid, in table order (HideEmpty: only those with a value,
// and nothing at all without IPTC data). True when a value was not empty.
bool IEIPTCToGrid(TIOParams* Params, QTableWidget* Grid, bool HideEmpty);
// Writes each of the 31 value cells whose text differs from the field's into Params; true when
// something was written.
bool IEGridToIPTC(TIOParams* Params, QTableWidget* Grid);

// An exposure time as a reduced fraction of millionths: 0.004 is "1/250", 1/60 "8333/500000".
std::string FloatToFractionStr(double Value);

class TFormImageInfo : public QDialog {
public:
  explicit TFormImageInfo(QWidget* Parent = nullptr);
  // What the dialog reads: the active view (raises without an image) and the file it shows.
  std::function<TVevozAdView*()> ActiveView;
  std::function<std::string()> ActiveFileName;
  // A "Write" changed the image's parameters: the main window marks the image modified.
  std::function<void()> OnWritten;

  // The show step: captions, then the EXIF, IPTC and General pages, then the IPTC mode list.
  void FormShow();
  void FillGeneralPage();
  void FillEXIFPage();
  void FillIPTCPage();
  void ResetEXIFGrid();
  void ResetIPTCGrid();
  // The EXIF rows (61 captions; values only when the parameters hold EXIF data).
  void FillEXIFRows();
  // The EXIF page into the parameters: all EXIF removed when the box is unchecked, otherwise the
  // writable rows (a number row that does not hold a number writes its default).
  void WriteEXIFPage();
  void chEXIFClick();
  void Button1Click();        // EXIF "Write"
  void btnSaveChangesClick(); // IPTC "Write" (Photoshop fields only)
  void cmbIPTCChange();
  void Timer1Timer();
  void Timer2Timer();

  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QTableWidget* StringGridGeneral;
  QTableWidget* StringGridEXIF;
  QCheckBox* chEXIF;
  QPushButton* Button1;
  QProgressBar* ProgressBar1;
  QTableWidget* StringGridIPTC;
  QComboBox* cmbIPTC;
  QPushButton* btnSaveChanges;
  QProgressBar* ProgressBar2;
  QTimer* Timer1;
  QTimer* Timer2;

private:
  TIOParams* Params();
  void SetGridEditable(QTableWidget* Grid, bool Editable);
  void WriteFeedback(QProgressBar* Bar, QPushButton* Button, QTimer* Timer);
  void TimerTick(QProgressBar* Bar, QPushButton* Button, QTimer* Timer);
};
