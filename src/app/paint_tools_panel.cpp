/*
 * Builds the panel's controls in code, stacked from top to bottom: the tool grid, the tool-type
 * list, the number fields, then the layers part, which takes the spare height. The constructor
 * stores the controls in the class's pointer members and fixes the width last, once everything
 * that counts towards it is in the layout. No signal is connected here, so a click only toggles a
 * tool button until someone calls Press. Press walks the list from Tools and leaves at most one
 * button down.
 */
#include "app/paint_tools_panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/app_dialogs.h"

// ---- TPaintToolsPanel ----

TPaintToolsPanel::TPaintToolsPanel(QWidget* Parent) : QWidget(Parent) {
  setObjectName("PanelPaintingTools");
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(4, 4, 4, 4);
  lbTools = new QLabel;
  lbTools->setWordWrap(true);
  all->addWidget(lbTools);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  // Runs parallel to names below: entry i gives the member to fill, its object name and its cell,
  // row i / 4 and column i % 4. btnSmudgeTool, at i = 6, lands in row 1, column 2.
  QToolButton** buttons[] = {&btnCursorTool, &btnTextTool,   &btnShapeTool,  &btnLineTool,
                             &btnPenTool,    &btnBrushTool,  &btnSmudgeTool, &btnCloneTool,
                             &btnEraserTool, &btnFillTool,   &btnColorPicker, &btnRulerTool};
  static const char* const names[] = {"btnCursorTool", "btnTextTool",   "btnShapeTool",  "btnLineTool",
                                      "btnPenTool",    "btnBrushTool",  "btnSmudgeTool", "btnCloneTool",
                                      "btnEraserTool", "btnFillTool",   "btnColorPicker", "btnRulerTool"};
  for (int i = 0; i < 12; ++i) {
    auto* b = new QToolButton;
    b->setObjectName(names[i]);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    *buttons[i] = b;
    grid->addWidget(b, i / 4, i % 4);
  }
  all->addLayout(grid);
  cmbToolType = new QComboBox;
  cmbToolType->setObjectName("cmbToolType");
  // The list is as wide as the panel, not as its longest entry (its drop-down shows them whole).
  cmbToolType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbToolType->setMinimumContentsLength(8);
  all->addWidget(cmbToolType);
  auto* fields = new QGridLayout;
  // A label longer than its column (a retouch parameter's range, another language) wraps.
  auto makeLabel = [] {
    auto* l = new QLabel;
    l->setWordWrap(true);
    // Ignored makes the layout disregard the width of the text, so a long label wraps inside its
    // column and does not push the fields aside.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
  };
  lbColor = makeLabel();
  btnColor = new TColorButton;
  btnColor->setObjectName("btnColor");
  fields->addWidget(lbColor, 0, 0);
  fields->addWidget(btnColor, 0, 1, 1, 2);
  // Label, Edit and Ud are references to the member pointers, so the call fills them in. The edit
  // has to exist before its TUpDown, which takes it in the constructor.
  auto addNumber = [&](int Row, QLabel*& Label, QLineEdit*& Edit, TUpDown*& Ud, const char* Name, int32_t Max) {
    Label = makeLabel();
    Edit = new QLineEdit;
    Edit->setObjectName(Name);
    Ud = new TUpDown(Edit, 0, Max);
    fields->addWidget(Label, Row, 0);
    fields->addWidget(Edit, Row, 1);
    fields->addWidget(Ud, Row, 2);
  };
  addNumber(1, lbSize, edtSize, udSize, "edtSize", 100000);
  addNumber(2, lbThirdParameter, edtThirdParameter, udThirdParameter, "edtThirdParameter", 100);
  all->addLayout(fields);
  // The layers part: its heading, the four layer buttons and the place of the layers list.
  PanelLayers = new QWidget;
  PanelLayers->setObjectName("PanelLayers");
  auto* layers = new QVBoxLayout(PanelLayers);
  layers->setContentsMargins(0, 0, 0, 0);
  lbLayers = new QLabel;
  lbLayers->setWordWrap(true);
  layers->addWidget(lbLayers);
  auto* layerButtons = new QHBoxLayout;
  layerButtons->setSpacing(2);
  QToolButton** lb[] = {&btnLayerProperties, &btnLayerAdd, &btnLayerRemove, &btnLayerDuplicate};
  static const char* const layerNames[] = {"btnLayerProperties", "btnLayerAdd", "btnLayerRemove", "btnLayerDuplicate"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QToolButton;
    b->setObjectName(layerNames[i]);
    b->setAutoRaise(true);
    *lb[i] = b;
    layerButtons->addWidget(b);
  }
  layerButtons->addStretch(1);
  layers->addLayout(layerButtons);
  LayersListPlace = new QWidget;
  LayersListPlace->setObjectName("LayersListPlace");
  LayersListPlace->setMinimumHeight(120);
  auto* place = new QVBoxLayout(LayersListPlace);
  place->setContentsMargins(0, 0, 0, 0);
  // The stretch gives the list's place the height left over below the heading and buttons.
  layers->addWidget(LayersListPlace, 1);
  all->addWidget(PanelLayers, 1);
  // One width for every tool: what a tool shows (its list's entries, its labels) never moves the
  // image beside the panel. The labels' column gets a fixed share; the rest is the fields'.
  const int em = fontMetrics().averageCharWidth();
  fields->setColumnMinimumWidth(0, em * 11);
  fields->setColumnStretch(1, 1);
  // Must stay after all controls are added, as sizeHint counts them. An average character of 7
  // pixels gives 210; one of 4 gives 120, so the 150 wins unless the contents need more.
  setFixedWidth(std::max({150, em * 30, sizeHint().width()}));
}

// The colour picker comes before the fill tool here but after it in the grid, so an index into
// this list is not a grid position.
std::vector<QToolButton*> TPaintToolsPanel::Tools() const {
  return {btnCursorTool, btnTextTool,  btnShapeTool,  btnLineTool,    btnPenTool,  btnBrushTool,
          btnSmudgeTool, btnCloneTool, btnEraserTool, btnColorPicker, btnFillTool, btnRulerTool};
}

// Also unchecks the tools that are not Button, since the buttons share no exclusive group. With
// null no button matches and all come up, which is how RaiseAll works.
void TPaintToolsPanel::Press(QToolButton* Button) {
  for (QToolButton* b : Tools()) b->setChecked(b == Button);
}

void TPaintToolsPanel::RaiseAll() { Press(nullptr); }
