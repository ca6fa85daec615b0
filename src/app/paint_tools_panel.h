#pragma once
// The paint tools panel at the right of the main window: twelve tool buttons (at most one down),
// the tool-type list, the colour button and the size and third-parameter fields with their labels
// and up-down buttons, and the layers part below them. The main window fills and reads the
// controls; the panel only lays them out and keeps the tool buttons exclusive.
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "app/up_down.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TColorButton;

// What choosing a tool shows in the panel: its button, the controls enabled, the list's entries
// and the one selected, the values of the fields and the colour (Keep leaves one as it is), the
// labels (empty: as they are) and the view's hint (empty: none).
struct TToolFill {
  static constexpr int32_t Keep = INT32_MIN;
  QToolButton* Button = nullptr;
  bool Combo = false, Color = false, Size = false, Third = false;
  std::vector<std::string> Items{};
  int Selected = -1;
  bool TranslateItems = true;
  int32_t SizeValue = Keep, ThirdValue = Keep, ColorValue = Keep;
  std::string ColorLabel{}, SizeLabel{}, ThirdLabel{};
  std::string Hint{};
};

class TPaintToolsPanel : public QWidget {
public:
  explicit TPaintToolsPanel(QWidget* Parent = nullptr);

  // The tools in the panel's order; btnSmudgeTool is the retouch tool.
  QToolButton* btnCursorTool;
  QToolButton* btnTextTool;
  QToolButton* btnShapeTool;
  QToolButton* btnLineTool;
  QToolButton* btnPenTool;
  QToolButton* btnBrushTool;
  QToolButton* btnSmudgeTool;
  QToolButton* btnCloneTool;
  QToolButton* btnEraserTool;
  QToolButton* btnFillTool;
  QToolButton* btnColorPicker;
  QToolButton* btnRulerTool;
  std::vector<QToolButton*> Tools() const;
  // Presses Button and raises every other tool.
  void Press(QToolButton* Button);
  void RaiseAll();

  QLabel* lbTools;
  QComboBox* cmbToolType;
  QLabel* lbColor;
  TColorButton* btnColor;
  QLabel* lbSize;
  QLineEdit* edtSize;
  TUpDown* udSize;
  QLabel* lbThirdParameter;
  QLineEdit* edtThirdParameter;
  TUpDown* udThirdParameter;
  // The layers part below the tools: heading, buttons and the layers list.
  QWidget* PanelLayers;
  QLabel* lbLayers;
  QToolButton* btnLayerProperties;
  QToolButton* btnLayerAdd;
  QToolButton* btnLayerRemove;
  QToolButton* btnLayerDuplicate;
  // The layers list's host widget goes here (a vertical layout, no margins).
  QWidget* LayersListPlace;
};
