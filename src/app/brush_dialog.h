#pragma once
// The brush properties dialog: the settings of the view's brush tool in one form. With ApplyAll
// the shared settings (size, shape, feathering, transparency, paint mode) also go to the view's
// retouch and clone tools. The view reaches it through the runner installed at start-up.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class TVevozAdView;

class TfBrushProperties : public QDialog {
public:
  explicit TfBrushProperties(TVevozAdView* View, QWidget* Parent = nullptr);
  // Writes the form into the view's tools.
  void Apply(bool ApplyAll);

  QComboBox* cmbFill;
  QComboBox* cmbShape;
  QComboBox* cmbPaintMode;
  QSpinBox* edtWidth;
  QSpinBox* edtHeight;
  QSpinBox* edtFeathering;
  QSpinBox* edtTransparency;
  QSpinBox* edtStep;
  QDoubleSpinBox* edtRotate;
  QCheckBox* chkAntiAlias;
  QDoubleSpinBox* edtSprayDensity;
  QSpinBox* edtAlphaMin;
  QSpinBox* edtAlphaMax;
  QDoubleSpinBox* edtEraserOpacity;

private:
  TVevozAdView* fView;
};

// Shows the dialog over View's brush tool (the program's brush properties service); true when
// confirmed, the settings then applied (to every painting tool with ApplyAll).
bool IEShowBrushPropertiesDialog(TVevozAdView* View, bool ApplyAll);
