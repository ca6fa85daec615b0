#pragma once
// The small windows of the Image menu and the background colours: the colour selector, the
// colour replacement tool window, the merge dialog, the histogram window and the black-and-white
// conversion. Their controls are public so that the program (and tests) read and fill them.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;
class THistogramBox;
class THSVBox;
class TColorButton;
class TUpDown;
class TVevozAdProc;
class TVevozAdView;

// The colour selector: a hue-saturation-value picker with RGB and HSV fields. Values typed
// outside a field's range are held at its ends (300 red is 255).
class TfrmColorSelector : public QDialog {
public:
  explicit TfrmColorSelector(QWidget* Parent = nullptr);
  // The picker's colour, and setting it (the fields follow).
  TColor Color() const;
  void SetColor(TColor Value);
  // Fills the fields and the sample from the picker.
  void HSVBox1Change();
  THSVBox* HSVBox1;
  QFrame* pnlColor;
  QLineEdit* Edit1; // R
  QLineEdit* Edit2; // G
  QLineEdit* Edit3; // B
  QLineEdit* Edit4; // H
  QLineEdit* Edit5; // S
  QLineEdit* Edit6; // V
  TUpDown* UpDown[6];
  QPushButton* Button1; // OK
  QPushButton* Button2; // Cancel

private:
  void RGBChange();
  void HueChange();
  void SatValChange();
  bool fChanging = false;
};

// Opens the colour selector on Color; true and the chosen colour in Color when confirmed.
bool IEExecColorSelector(TColor& Color, QWidget* Parent = nullptr);

// The colour replacement tool window: the source colour (picked from the image too), its
// replacement and a tolerance in percent.
class TFormColorReplacement : public QDialog {
public:
  explicit TFormColorReplacement(QWidget* Parent = nullptr);
  // The view the window works on (the main window's active one).
  std::function<TVevozAdView*()> ActiveView;
  // Runs whenever the window becomes active (the main window puts the view in colour-picker mode).
  std::function<void()> OnActivate;
  // "Apply": the source colour's box of tolerance round(percent x 2.55) becomes the replacement
  // colour. A tolerance that is not a number is reported and nothing is replaced.
  void Button2Click();
  // "Undo": the last change of the view is undone.
  void Button1Click();
  // The tolerance Apply passes for the edit's text; raises for text that is not a number.
  int32_t Tolerance() const;
  TColorButton* IEColorButton1; // source colour
  TColorButton* IEColorButton2; // replacement colour
  QLineEdit* Edit1;             // tolerance in percent
  TUpDown* udSize;
  QPushButton* Button1; // Undo
  QPushButton* Button2; // Apply
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  void Translate();

protected:
  bool event(QEvent* Event) override;
};

// The merge dialog: the open images by tab, and the share of the chosen one.
class TfrmMergeDialog : public QDialog {
public:
  explicit TfrmMergeDialog(QWidget* Parent = nullptr);
  // The list: one file name (without folder) per tab, in tab order.
  void Fill(const std::vector<std::string>& FileNames);
  // " Merge N%" over the slider, N = 100 - its position.
  void UpdateCaption();
  QListWidget* ListBox1;
  QGroupBox* GroupBox1;
  QGroupBox* GroupBox2;
  QSlider* TrackBar1; // 0 at the top .. 100 at the bottom
  QPushButton* Button1; // OK
  QPushButton* Button2; // Cancel
};

// The histogram window of a view's image: channel and style.
class TfrmHistogram : public QDialog {
public:
  explicit TfrmHistogram(QWidget* Parent = nullptr);
  ~TfrmHistogram() override;
  // The processing component of the window: attaches it to View and reads the histogram.
  void Attach(TVevozAdView* View);
  void ComboBox1Change();
  void ComboBox2Change();
  std::unique_ptr<TVevozAdProc> VevozAdProc1;
  THistogramBox* HistogramBox1;
  QComboBox* ComboBox1; // channel
  QComboBox* ComboBox2; // style
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Button1; // Close
};

// The black-and-white conversion: threshold (typed or automatic) or ordered dithering.
class TfrmConvertBW : public QDialog {
public:
  explicit TfrmConvertBW(QWidget* Parent = nullptr);
  // 0 "Threshold", 1 "Ordered".
  int ItemIndex() const;
  void SetItemIndex(int Index);
  QGroupBox* RadioGroup1;
  QRadioButton* rbThreshold;
  QRadioButton* rbOrdered;
  QGroupBox* GroupBox1; // threshold options
  QLabel* Label1;
  QLineEdit* Edit1;
  QToolButton* SpeedButton1; // Auto, a toggle
  QPushButton* Button1;      // OK
  QPushButton* Button2;      // Cancel

private:
  void UpdateEnabled();
  QButtonGroup* fItems;
};
