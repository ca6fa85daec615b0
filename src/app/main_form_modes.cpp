// The toolbar's mouse modes: scrolling, selecting (of the kind the drop-down chose, with the magic
// wand's tolerance field), zoom-select and the crop tool; and rotating and cropping by hand.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <string>

#include "app/app_files.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app/translation.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"

namespace {

constexpr TCursor kIECrossCursor = 1785;
constexpr TCursor kIEHandCursor = 1782;

// The selection kinds of the drop-down, by Tag.
struct TSelectKind {
  const char* Name;
  const char* Caption;
  // Kept as the menu item's data and used as btnSelect's ImageIndex, with Tag + 1 as its
  // DisabledImageIndex. That is why tags go in steps of two: the Magic Wand has 6 and 7.
  int Tag;
  TIEMouseInteractItems Mode;
  const char* Glyph; // btnSelect's picture while the kind is chosen
};
// The drop-down follows this order, but modes and pictures are looked up by Tag, so rows may move
// as long as each Tag stays unique.
const TSelectKind kSelectKinds[] = {
    {"Enablerectangularselection1", "Enable rectangular selections", 0, miSelect, "select"},
    {"Enableelipticalselection1", "Enable elliptical selection", 2, miSelectCircle, "selectellipse"},
    {"Enablefreehandselection1", "Enable free-form (lasso) selection", 4, miSelectLasso, "selectlasso"},
    {"Enablemagicwandselection1", "Magic Wand", 6, miSelectMagicWand, "selectwand"},
};

} // namespace

// Needs pnlToolbar and the btnSelect action to exist already, as the tolerance field and the first
// picture index go to them.
void TMainForm::BuildSelectionKinds() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  for (const TSelectKind& k : kSelectKinds) {
    QAction* a = MakeAction(k.Name, k.Caption);
    a->setData(k.Tag);
    // One handler serves the four kinds; it gets the item itself and reads the kind from its data.
    connect(a, &QAction::triggered, this, [this, a] { Run([this, a] { Enablerectangularselection1Click(a); }); });
    PopupMenu1->addAction(a);
  }
  // MouseButtonClick reads the chosen kind from the menu's default item, so one is set from the
  // start.
  PopupMenu1->setDefaultAction(Action("Enablerectangularselection1"));
  Action("btnSelect")->setProperty("ImageIndex", 0);
  edtMagic = new QLineEdit(QStringLiteral("15"));
  edtMagic->setObjectName("edtMagic");
  edtMagic->setMaximumWidth(40);
  // A widget in a toolbar is shown and hidden through the action that addWidget returns, not by
  // itself, so that action is kept.
  fMagicAction = pnlToolbar->addWidget(edtMagic);
  fMagicAction->setVisible(false);
  connect(edtMagic, &QLineEdit::textChanged, this, [this] { Run([this] { edtMagicChange(); }); });
}

// The way from a paint tool back to a toolbar mode: the tool buttons come up, the panel's controls
// are disabled and the Paint menu loses its marks.
void TMainForm::btnSelectZoomClick(QAction* Sender) {
  TPaintToolsPanel* p = PanelPaintingTools;
  for (QToolButton* b : {p->btnEraserTool, p->btnShapeTool, p->btnBrushTool, p->btnSmudgeTool, p->btnCloneTool,
                         p->btnColorPicker, p->btnFillTool, p->btnRulerTool, p->btnTextTool, p->btnPenTool,
                         p->btnLineTool, p->btnCursorTool})
    b->setChecked(false);
  EnableToolControls(false, false, false, false);
  if (TCloseTabSheet* page = ActivePage()) SetViewHint(page->View(), false);
  UncheckPaintMenuItems(Menu("miPaintMenu"));
  // Comes last, because the crop mode sets a hint of its own, which the call above would clear.
  MouseButtonClick(Sender);
}

void TMainForm::MouseButtonClick(QAction* Sender) {
  TCloseTabSheet* page = ActivePage();
  if (!page) return;
  TVevozAdView* V = page->View();
  QAction* select = Action("btnSelect");
  QAction* scroll = Action("btnDefault");
  QAction* zoom = Action("btnSelectZoom");
  QAction* crop = Action("btnCropTool");
  // A null Sender releases the four buttons; no branch below then applies, and the view keeps its
  // mode.
  if (!Sender) {
    for (QAction* a : {select, scroll, zoom, crop}) a->setChecked(false);
  } else if (Sender == scroll || Sender == select) {
    // Scrolling and selecting stay down when their button is clicked again, while zoom-select and
    // crop are left as the click made them.
    Sender->setChecked(true);
  }
  if (select->isChecked()) {
    V->SetCursor(kIECrossCursor);
    V->SetMouseInteractLayers(TIEMouseInteractLayers{});
    // Without a default item the tag is 0, the rectangular kind.
    const int tag = PopupMenu1->defaultAction() ? PopupMenu1->defaultAction()->data().toInt() : 0;
    for (const TSelectKind& k : kSelectKinds)
      if (k.Tag == tag) V->SetMouseInteractGeneral(TIEMouseInteract{k.Mode});
  } else if (scroll->isChecked()) {
    V->Deselect();
    V->SetCursor(kIEHandCursor);
    V->SetMouseInteractGeneral(TIEMouseInteract{miScroll});
    V->SetMouseInteractLayers(TIEMouseInteractLayers{});
  } else if (zoom->isChecked()) {
    V->SetCursor(kIECrossCursor);
    V->SetMouseInteractGeneral(TIEMouseInteract{miSelectZoom});
    // The area picked sets the zoom from now on, so fitting to the window ends.
    fZoomToFit = false;
  } else if (crop->isChecked()) {
    V->SetCursor(kIECrossCursor);
    V->SetMouseInteractGeneral(TIEMouseInteract{miCropTool});
    SetViewHint(V, true, Translate("Select crop area and click Enter to apply, or Esc to cancel"));
  }
}

// Serves every selection kind, not just the rectangular one. The default item and the checked
// btnSelect must be in place before btnSelectZoomClick, because MouseButtonClick reads both.
void TMainForm::Enablerectangularselection1Click(QAction* Item) {
  PopupMenu1->setDefaultAction(Item);
  const int tag = Item->data().toInt();
  QAction* select = Action("btnSelect");
  select->setProperty("ImageIndex", tag);
  select->setProperty("DisabledImageIndex", tag + 1);
  for (const TSelectKind& k : kSelectKinds)
    if (k.Tag == tag) select->setIcon(QIcon(QString::fromStdString(IEProgramFolder() + "tb_" + k.Glyph + ".png")));
  select->setChecked(true);
  select->setToolTip(Item->text());
  const bool wand = Item == Action("Enablemagicwandselection1");
  // The field sits right of the drop-down arrow in the toolbar.
  fMagicAction->setVisible(wand);
  btnSelectZoomClick(select);
  // The wand's hint is set after btnSelectZoomClick, which clears the view's hint.
  if (!wand) return;
  if (TCloseTabSheet* page = ActivePage())
    SetViewHint(page->View(), true, Translate("Click to select a color block (Shift-click to expand selection)"));
}

void TMainForm::btnSelectDropDownClick() {
  QWidget* button = pnlToolbar->widgetForAction(Action("btnSelect"));
  const QPoint at(button ? button->x() : 0, pnlToolbar->y() + pnlToolbar->height());
  PopupMenu1->popup(mapToGlobal(at));
}

void TMainForm::edtMagicChange() {
  TCloseTabSheet* page = ActivePage();
  if (!page) return;
  const std::string t = edtMagic->text().toStdString();
  // Parsed with two defaults to tell a number from other text: "abc" gives 0 here and -1 below, so
  // the two differ, while "20" gives 20 both times.
  const int32_t v = StrToIntDef(t, 0);
  // Text that is not a whole number changes nothing.
  if (v != StrToIntDef(t, -1)) return;
  page->View()->SetMagicWandTolerance(v);
}

// MouseButtonClick goes by which button is down and presses only scroll and select by itself, so
// the crop button is checked first.
void TMainForm::miCropManuallyClick() {
  Action("btnCropTool")->setChecked(true);
  MouseButtonClick(Action("btnCropTool"));
}

void TMainForm::miRotateManuallyClick() {
  ActiveVevozAdView()->SetMouseInteractGeneral(TIEMouseInteract{miRotateTool});
}
