// The Paint menu and the paint tools panel: choosing a tool fills the panel from the tool's
// settings, puts the active view into the tool's mode and hands the settings to the view's tool
// object; editing a control afterwards writes the setting and the tool. The pen, brush, retouch,
// clone, eraser, fill, colour picker and layer cursor live here; text, shape, line and the ruler
// in main_form_layer_tools.cpp.
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/paint_tools_panel.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/bitmap.h"
#include "bitmap/shapes.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/sysutils.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_fill.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"

namespace {

// Stands for "no colour": the eraser, clone and retouch tools show it on the colour button, and
// the eraser also hands it to the brush.
constexpr int32_t kNoColor = 0x1FFFFFFF;

// A percent as 0..255: value x 2.55 rounded to nearest with halves to even, in exact integers
// (10 gives 26, 30 gives 76, 50 gives 128).
int32_t PercentTo255(int32_t Percent) {
  // In 64 bits the product cannot overflow, whatever the percent typed.
  const int64_t n = int64_t(Percent) * 255;
  // The rounding works on the magnitude and the sign is put back at the end, so -10 gives -26 just
  // as 10 gives 26.
  const int64_t m = n < 0 ? -n : n;
  int64_t q = m / 100;
  const int64_t r = m % 100;
  // r is the rest in hundredths. 10 gives 2550: q is 25, r is 50, and the odd q goes up to 26. 30
  // gives 7650: q is 76, already even, and stays. 25 gives 6375: r is 75, so 63 becomes 64.
  if (r > 50 || (r == 50 && (q & 1))) ++q;
  return int32_t(n < 0 ? -q : q);
}

// The edit's text as a whole number; false for anything else.
bool EditValue(const QLineEdit* Edit, int32_t& Value) {
  // The text is parsed with two defaults: "12" gives 12 both times, while "12a" gives 0 and then
  // -1, so the comparison fails. Value is 0 in that case and must not be used by the caller.
  const std::string t = Edit->text().toStdString();
  Value = StrToIntDef(t, 0);
  return Value == StrToIntDef(t, -1);
}

// The position is fS.CurrentBrushMode and is cast to TIEBrushFill in cmbToolTypeChange, so the
// order must be that of the enum. BuildPaintMenu loops over seven entries by a fixed bound; a
// longer list needs that bound raised too.
const char* const kBrushModes[] = {"Solid Brush",    "Gradient Brush", "Spray Brush", "Textured Brush",
                                   "Centered Texture", "Textured Spray", "Image Brush"};
// Position 0 or 1 is fS.CurrentEraser, which also decides whether the third field means feathering
// or tolerance.
const char* const kEraserModes[] = {"Standard Eraser", "Background Eraser"};
// Position 0 or 1 is fS.CurrentFillMode: the first mode uses the colour, the second the opacity.
const char* const kFillModes[] = {"Color Fill", "Alpha Fill"};

// The length is deduced from the array, so a list handed to FillPanel always has every entry of
// its table.
template <size_t N> std::vector<std::string> ListOf(const char* const (&List)[N]) {
  return std::vector<std::string>(std::begin(List), std::end(List));
}

// One retouch mode: its caption, the third field's label and range, its setting, whether the
// setting is raised to 1, and how it reaches the tool.
struct TRetouchItem {
  const char* Caption;
  const char* Label;
  // Text for the second line of the label; it sets no limit by itself.
  const char* Range;
  // A pointer to member, so the same row serves for reading the setting into the field and for
  // storing what is typed, as fS.*(Setting).
  int32_t TAppSettings::*Setting;
  bool AtLeastOne;
  TIERetouchMode Mode;
};
// The row number is fS.CurrentRetouchMode, the combo position, the menu tag and the case number in
// SetRetouchProperty. A new or moved row needs its case there changed as well, and the test for
// modes 1, 2 and 6 in ApplyRetouchParameter goes by these numbers too.
const TRetouchItem kRetouch[] = {
    {"Smudge", "Pressure:", "(0 .. 20)", &TAppSettings::CurrentRetouch_SmudgePressure, false, iermSmudge},
    {"Blur", "Radius", "(> 0)", &TAppSettings::CurrentRetouch_BlurRadius, true, iermBlur},
    {"Motion Blur", "Radius", "(> 0)", &TAppSettings::CurrentRetouch_MotionBlurRadius, true, iermMotionBlur},
    {"Auto Sharpness", "Intensity:", "(0 .. 100)", &TAppSettings::CurrentRetouch_AutosharpenIntensity, false,
     iermAutoSharpen},
    {"Sharpen", "Intensity:", "(1 .. 100)", &TAppSettings::CurrentRetouch_SharpenIntensity, true, iermSharpen},
    {"Unsharpen", "Value:", "(0 .. 5)", &TAppSettings::CurrentRetouch_UnsharpenAmount, false, iermUnsharpen},
    {"Smooth", "Radius", "(> 0)", &TAppSettings::CurrentRetouch_SmoothRadius, true, iermSmooth},
    {"Pixelize", "Block Size:", "(> 0)", &TAppSettings::CurrentRetouch_PixelizeBlockSize, true, iermPixelize},
    {"Lightening", "Value:", "(0 .. 255)", &TAppSettings::CurrentRetouch_BrightnessAdjustment_Up, false,
     iermBrightness},
    {"Darkening", "Value:", "(0 .. 255)", &TAppSettings::CurrentRetouch_BrightnessAdjustment_Down, false,
     iermBrightness},
    {"Colorizing", "Value:", "(0 .. 100)", &TAppSettings::CurrentRetouch_SaturationAmount_Up, false, iermSaturation},
    {"Decolorizing", "Value:", "(0 .. 100)", &TAppSettings::CurrentRetouch_SaturationAmount_Down, false,
     iermSaturation},
    {"Wave", "Amplitude:", "(> 0)", &TAppSettings::CurrentRetouch_WaveAmplitude, true, iermWave},
};
constexpr int kRetouchCount = int(sizeof(kRetouch) / sizeof(kRetouch[0]));

// The tool property of retouch mode Index.
void SetRetouchProperty(TIERetouchToolInteraction* T, int Index, int32_t v) {
  // The modes keep their values in differently named and typed properties, some behind setters, so
  // the row number is spelled out here instead of being kept in the table.
  switch (Index) {
  case 0: T->SetSmudgePressure(v); break;
  case 1: T->BlurRadius = double(v); break;
  case 2: T->SetMotionBlurRadius(v); break;
  case 3: T->AutoSharpenIntensity = v; break;
  case 4: T->SharpenIntensity = v; break;
  case 5: T->UnsharpenAmount = double(v); break;
  case 6: T->SmoothRadius = v; break;
  case 7: T->SetPixelizeBlockSize(v); break;
  case 8: T->BrightnessAdjustment = v; break;
  // Darkening is the brightness mode with the sign turned: a setting of 40 reaches the tool as
  // -40. The setting itself keeps the number as typed, and Decolorizing does the same with
  // saturation.
  case 9: T->BrightnessAdjustment = -v; break;
  case 10: T->SaturationAmount = v; break;
  case 11: T->SaturationAmount = -v; break;
  // Stands for 12, Wave: ApplyRetouchParameter lets only rows of the table through.
  default: T->WaveAmplitude = v; break;
  }
}

} // namespace

// ---- Building ----

QAction* TMainForm::PaintToolEntry(QMenu* Menu, const std::string& Name, const std::string& Caption, int Tag,
                                   std::function<void()> Set, std::function<void()> Click) {
  // Set stores the entry's mode in the settings before Click, since the tool's handler fills the
  // panel from them. Set may be empty, for tools without modes; Click is called without a test and
  // must be given.
  QAction* a = MakeAction(Name, Caption, [Set, Click] {
    if (Set) Set();
    Click();
  });
  // Triggering a checkable action flips its own mark, so the tool handlers clear the whole Paint
  // menu and then check the entry in force.
  a->setCheckable(true);
  // CheckTagged finds the entry of a mode by this number; entries outside a group of modes get -1.
  a->setData(Tag);
  Menu->addAction(a);
  return a;
}

// The button goes down before the handler runs, because the handlers tell the tool by its pressed
// button. setChecked does not emit clicked, so the handler runs once.
void TMainForm::ClickTool(QToolButton* Button, void (TMainForm::*Handler)()) {
  Button->setChecked(true);
  (this->*Handler)();
}

// The tool buttons are read from PanelPaintingTools while the menu is built, so
// BuildPaintToolsPanel must have run before.
QMenu* TMainForm::BuildPaintMenu() {
  QMenu* paint = MakeMenu("miPaintMenu", "Paint");
  paint->addAction(MakeAction("ShowPaintTools1", "Show Paint Tools", [this] { ShowPaintTools1Click(); }));
  fActions["ShowPaintTools1"]->setCheckable(true);
  fActions["ShowPaintTools1"]->setShortcut(QKeySequence("Ctrl+P"));
  paint->addAction(MakeAction("EmptyLayer1", "Empty Layer", [this] { EmptyLayerClick(); }));
  paint->addSeparator();
  TPaintToolsPanel* p = PanelPaintingTools;
  // Builds the Click part of an entry. The button and the handler are captured by value, because
  // the callback outlives this call.
  auto tool = [this](QToolButton* b, void (TMainForm::*h)()) { return [this, b, h] { ClickTool(b, h); }; };
  PaintToolEntry(paint, "miAddText", "Text", -1, nullptr, tool(p->btnTextTool, &TMainForm::btnTextToolClick));
  QMenu* shapes = MakeMenu("miAddShapeMenu", "Shape", paint);
  for (int i = 0; i <= 115; ++i) {
    const std::string name = "miAddShape" + std::to_string(i);
    // The setting is written in Click, after the test for a page, and not in a Set part, which
    // would run first: without an image neither the setting nor the panel changes.
    QAction* a = PaintToolEntry(shapes, name, IEShapeToStr(TIEShape(i)), i, nullptr, [this, i] {
      // Nothing to shape without an image.
      if (!ActivePage()) return;
      fS.CurrentShape = i;
      ClickTool(PanelPaintingTools->btnShapeTool, &TMainForm::btnShapeToolClick);
    });
    fCaptions.erase(name); // the shapes' names are not translated
    (void)a;
  }
  QMenu* lines = MakeMenu("miLineMenu", "Line", paint);
  // The tag and stored type follow ListOfLineTypes(), and ApplyLineType checks these entries by
  // name.
  const char* const lineNames[] = {"miLine", "miPolyline", "miFreehand"};
  const char* const lineCaptions[] = {"Line", "Polyline", "Freehand"};
  for (int i = 0; i < 3; ++i)
    PaintToolEntry(lines, lineNames[i], lineCaptions[i], i, [this, i] { fS.CurrentLineType = i; },
                   tool(p->btnLineTool, &TMainForm::btnLineToolClick));
  PaintToolEntry(paint, "miPenTool", "Pencil", -1, nullptr, tool(p->btnPenTool, &TMainForm::btnPenToolClick));
  QMenu* brushes = MakeMenu("miBrushTools", "Brush", paint);
  for (int i = 0; i < 7; ++i)
    PaintToolEntry(brushes, "miBrushTool" + std::to_string(i), kBrushModes[i], i,
                   [this, i] { fS.CurrentBrushMode = i; }, tool(p->btnBrushTool, &TMainForm::btnBrushToolClick));
  // The menu is built from the table, so a new retouch row gets its entry here without further
  // change.
  QMenu* retouch = MakeMenu("miRetouchTools", "Retouch", paint);
  for (int i = 0; i < kRetouchCount; ++i)
    PaintToolEntry(retouch, "miRetouchTool" + std::to_string(i), kRetouch[i].Caption, i,
                   [this, i] { fS.CurrentRetouchMode = i; }, tool(p->btnSmudgeTool, &TMainForm::btnSmudgeToolClick));
  PaintToolEntry(paint, "miClone", "Clone", -1, nullptr, tool(p->btnCloneTool, &TMainForm::btnCloneToolClick));
  QMenu* erasers = MakeMenu("Eraser1", "Eraser", paint);
  // Both erasers share one button and handler and differ only in the mode stored first.
  PaintToolEntry(erasers, "miEraser", kEraserModes[0], 0, [this] { fS.CurrentEraser = 0; },
                 tool(p->btnEraserTool, &TMainForm::btnEraserToolClick));
  PaintToolEntry(erasers, "miSmartEraser", kEraserModes[1], 1, [this] { fS.CurrentEraser = 1; },
                 tool(p->btnEraserTool, &TMainForm::btnEraserToolClick));
  PaintToolEntry(paint, "ColorPicker1", "Color Picker", -1, nullptr,
                 tool(p->btnColorPicker, &TMainForm::btnColorPickerClick));
  PaintToolEntry(paint, "miFillTool", "Fill Area", -1, nullptr, tool(p->btnFillTool, &TMainForm::btnFillToolClick));
  QMenu* measure = MakeMenu("miMeasureTools", "Measurement", paint);
  // In the order of the ruler index. LayerToolComboChange holds the same names and checks the
  // entry by them, so a renamed entry must be changed there too.
  const char* const mesNames[] = {"miMesLength", "miMesRect", "miMesCircle", "miMesAngle"};
  const char* const mesCaptions[] = {"Measure Length", "Measure Area", "Measure Circle", "Measure Angle"};
  for (int i = 0; i < 4; ++i)
    PaintToolEntry(measure, mesNames[i], mesCaptions[i], i, [this, i] { fS.CurrentRuler = i; },
                   tool(p->btnRulerTool, &TMainForm::btnRulerToolClick));
  QMenu* units = MakeMenu("miUnits", "Units", measure);
  struct TUnit {
    const char* Name;
    const char* Caption;
    TIEUnits Unit;
  };
  for (const TUnit& u : {TUnit{"miMM", "MM", ieuMillimeters}, TUnit{"miCM", "CM", ieuCentimeters},
                         TUnit{"miInches", "Inches", ieuInches}, TUnit{"miPixels", "Pixels", ieuPixels}}) {
    // Unit and name are copied out of u, which is gone by the time the action is triggered.
    const TIEUnits unit = u.Unit;
    const std::string name = u.Name;
    QAction* a = MakeAction(name, u.Caption, [this, unit, name] {
      IEGlobalSettings()->SetDefaultMeasureUnit(unit);
      // The four units act as one group: each is marked anew, so choosing the one already checked
      // leaves it checked.
      for (const char* n : {"miMM", "miCM", "miInches", "miPixels"}) Action(n)->setChecked(name == n);
    });
    a->setCheckable(true);
    units->addAction(a);
  }
  fActions["miPixels"]->setChecked(true);
  paint->addSeparator();
  // The colour button's own dialog; what is picked reaches the tools through its change handler.
  paint->addAction(MakeAction("ChangeColor1", "Tool Color", [this] { PanelPaintingTools->btnColor->click(); }));
  // The first part of the pair is the text that gets translated; the dots are kept apart from it.
  fCaptions["ChangeColor1"].second = "...";
  paint->addAction(MakeAction("BrushEraserSize1", "Tool Size", [this] { BrushEraserSize1Click(); }));
  fCaptions["BrushEraserSize1"].second = "...";
  return paint;
}

void TMainForm::BuildPaintToolsPanel() {
  // Made without a parent; setWidget below hands it over to the dock, which owns it from then on.
  PanelPaintingTools = new TPaintToolsPanel;
  fPaintDock = new QDockWidget(this);
  fPaintDock->setObjectName("PaintToolsDock");
  // An empty widget takes the place of the title bar, which hides it.
  fPaintDock->setTitleBarWidget(new QWidget(fPaintDock));
  // With no features the user can neither close, move nor float the dock, so showing and hiding go
  // through ShowPaintTools1Click and HidePaintTools, which keep the menu marks and the layers list
  // in step.
  fPaintDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  fPaintDock->setWidget(PanelPaintingTools);
  addDockWidget(Qt::RightDockWidgetArea, fPaintDock);
  fPaintDock->hide();
  TPaintToolsPanel* p = PanelPaintingTools;
  CreateLayersList(p->LayersListPlace);
  struct TTool {
    QToolButton* Button;
    void (TMainForm::*Handler)();
    const char* Icon;
  };
  for (const TTool& t : {TTool{p->btnCursorTool, &TMainForm::btnCursorToolClick, "cursor"},
                         TTool{p->btnTextTool, &TMainForm::btnTextToolClick, "text"},
                         TTool{p->btnShapeTool, &TMainForm::btnShapeToolClick, "shape"},
                         TTool{p->btnLineTool, &TMainForm::btnLineToolClick, "line"},
                         TTool{p->btnPenTool, &TMainForm::btnPenToolClick, "pen"},
                         TTool{p->btnBrushTool, &TMainForm::btnBrushToolClick, "brush"},
                         TTool{p->btnSmudgeTool, &TMainForm::btnSmudgeToolClick, "retouch"},
                         TTool{p->btnCloneTool, &TMainForm::btnCloneToolClick, "clone"},
                         TTool{p->btnEraserTool, &TMainForm::btnEraserToolClick, "eraser"},
                         TTool{p->btnFillTool, &TMainForm::btnFillToolClick, "fill"},
                         TTool{p->btnColorPicker, &TMainForm::btnColorPickerClick, "picker"},
                         TTool{p->btnRulerTool, &TMainForm::btnRulerToolClick, "ruler"}}) {
    const QString icon = Q(IEProgramFolder() + "pt_" + t.Icon + ".png");
    // A missing picture leaves the icon null, and TranslatePaintTools then puts the tool's name on
    // the button.
    if (QFile::exists(icon)) t.Button->setIcon(QIcon(icon));
    // t exists only during this pass of the loop, so the slot below gets copies of the handler and
    // the button.
    auto h = t.Handler;
    connect(t.Button, &QToolButton::clicked, this, [this, b = t.Button, h] {
      // A tool button stays down when clicked again.
      b->setChecked(true);
      Run([this, h] { (this->*h)(); });
    });
  }
  for (auto [b, icon] : {std::pair{p->btnLayerProperties, "layerprops"}, std::pair{p->btnLayerAdd, "layeradd"},
                         std::pair{p->btnLayerRemove, "layerremove"}, std::pair{p->btnLayerDuplicate, "layerdup"}})
    if (const QString file = Q(IEProgramFolder() + "pt_" + icon + ".png"); QFile::exists(file)) b->setIcon(QIcon(file));
  connect(p->btnLayerProperties, &QToolButton::clicked, this,
          [this] { Run([this] { ActiveVevozAdView()->LayersShowPropertiesDialog(-2); }); });
  connect(p->btnLayerAdd, &QToolButton::clicked, this, [this] { Run([this] { EmptyLayerClick(); }); });
  connect(p->btnLayerRemove, &QToolButton::clicked, this, [this] { Run([this] { LayerRemoveClick(); }); });
  connect(p->btnLayerDuplicate, &QToolButton::clicked, this, [this] { Run([this] { LayerDuplicateClick(); }); });
  // This signal and textChanged below also fire when code changes the controls, not only the user.
  // That is what SkipChangeEvent guards against in FillPanel, and what ShowLayerInPanel relies on.
  connect(p->cmbToolType, &QComboBox::currentIndexChanged, this, [this](int) { Run([this] { cmbToolTypeChange(); }); });
  connect(p->edtSize, &QLineEdit::textChanged, this, [this] { Run([this] { edtSizeChange(); }); });
  connect(p->edtThirdParameter, &QLineEdit::textChanged, this, [this] { Run([this] { edtThirdParameterChange(); }); });
  p->btnColor->OnChange = [this] { Run([this] { btnColorChange(); }); };
  // No tool is pressed yet, so no control has a setting to change.
  EnableToolControls(false, false, false, false);
}

// The texts start from their untranslated form on every call, so it can run again after a change
// of language. It reads edtMagic and PopupMenu1 too, so BuildSelectionKinds must have run.
void TMainForm::TranslatePaintTools() {
  TPaintToolsPanel* p = PanelPaintingTools;
  struct THint {
    QToolButton* Button;
    const char* Text;
  };
  for (const THint& h : {THint{p->btnEraserTool, "Eraser"}, THint{p->btnTextTool, "Text"},
                         THint{p->btnShapeTool, "Shape"}, THint{p->btnBrushTool, "Brush"},
                         THint{p->btnSmudgeTool, "Retouch"}, THint{p->btnCloneTool, "Clone"},
                         THint{p->btnFillTool, "Fill Area"}, THint{p->btnColorPicker, "Color Picker"},
                         THint{p->btnRulerTool, "Measurement"}, THint{p->btnCursorTool, "Layer Selection"},
                         THint{p->btnPenTool, "Pencil"}, THint{p->btnLineTool, "Line"},
                         THint{p->btnLayerProperties, "Layer Properties..."}, THint{p->btnLayerAdd, "Add Empty Layer"},
                         THint{p->btnLayerRemove, "Remove Layer"}, THint{p->btnLayerDuplicate, "Duplicate Layer"}}) {
    h.Button->setToolTip(Q(Translate(h.Text)));
    // Without its glyph a tool shows its name.
    if (h.Button->icon().isNull()) h.Button->setText(Q(Translate(h.Text)));
  }
  p->lbTools->setText(Q(Translate("Painting Tools") + ":"));
  p->lbLayers->setText(Q(Translate("Layers") + ":"));
  edtMagic->setToolTip(Q(Translate("Specify the tolerance for magic wand selection or color filling")));
  // btnSelect tells which selection kind it makes.
  if (QAction* kind = PopupMenu1->defaultAction())
    Action("btnSelect")->setToolTip(Q(Translate(fCaptions[kind->objectName().toStdString()].first)));
}

// ---- Show and hide ----

void TMainForm::ShowPaintTools1Click() {
  // May be null: the panel can be opened and closed with no image, and only the steps that need a
  // view are left out.
  TCloseTabSheet* page = ActivePage();
  // The dock's own state decides, not the action's mark, which the click has already flipped by
  // now.
  if (fPaintDock->isHidden()) {
    Action("ShowPaintTools1")->setChecked(true);
    Action("btnPaintTools")->setChecked(true);
    fPaintDock->show();
    // The list follows a view only while the panel is shown; HidePaintTools detaches it again.
    AttachLayersList();
    // The view is drawn without a zoom filter while the tools are shown. Closing the panel brings
    // back the filter of the settings.
    if (page) page->View()->SetZoomFilter(rfNone);
    return;
  }
  HidePaintTools();
  if (!page) return;
  TVevozAdView* V = page->View();
  V->SetZoomFilter(TResampleFilter(fS.ZoomFilter));
  V->Deselect();
  V->LayersDeselectAll(false);
  // With all layers deselected, the background is selected again, so a layer picked with the tools
  // does not remain the current one.
  if (V->LayersCount() > 0) V->LayersSelectEx(0, false);
  // If neither scrolling nor selecting is on, the view may still be in a paint tool's mode with no
  // panel to control it, so it goes back to scrolling.
  if (!Action("btnDefault")->isChecked() && !Action("btnSelect")->isChecked())
    btnSelectZoomClick(Action("btnDefault"));
}

void TMainForm::HidePaintTools() {
  fPaintDock->hide();
  DetachLayersList();
  // Both actions show the panel's state. setChecked does not emit triggered, so this does not lead
  // back into ShowPaintTools1Click.
  Action("ShowPaintTools1")->setChecked(false);
  Action("btnPaintTools")->setChecked(false);
}

// ---- The switching protocol ----

void TMainForm::TurnUpSelectionButtons() {
  // Toolbar modes and paint tools exclude each other: FillPanel calls this when a tool is pressed,
  // and btnSelectZoomClick raises the tool buttons on the way back.
  for (const char* n : {"btnSelect", "btnSelectZoom", "btnCropTool", "btnDefault"}) Action(n)->setChecked(false);
}

void TMainForm::UncheckPaintMenuItems(QMenu* AMenu) {
  // Works through the submenus by recursion; an action that opens a submenu has no mark to clear
  // and is passed over.
  for (QAction* a : AMenu->actions()) {
    if (QMenu* sub = a->menu()) {
      UncheckPaintMenuItems(sub);
      continue;
    }
    const QString n = a->objectName();
    // These marks are not about the tool: whether the panel is shown and which unit is used must
    // survive a change of tool.
    if (n == "ShowPaintTools1" || n == "miPixels" || n == "miInches" || n == "miMM" || n == "miCM") continue;
    a->setChecked(false);
  }
}

TVevozAdView* TMainForm::FillPanel(const TToolFill& F) {
  // The first step of every tool handler. It ends the toolbar mode, presses the button and shows
  // the tool's settings, but gives the view no mode. The handler must do that afterwards, itself
  // or by calling cmbToolTypeChange().
  TVevozAdView* V = ActiveVevozAdView();
  TPaintToolsPanel* p = PanelPaintingTools;
  TurnUpSelectionButtons();
  UncheckPaintMenuItems(Menu("miPaintMenu"));
  // Must be set before the controls are touched. Otherwise clear(), addItems() and setText() would
  // run the change handlers, and these would store half-filled values, such as the index -1 that
  // follows clear(), as settings of the new tool.
  SkipChangeEvent = true;
  p->Press(F.Button);
  EnableToolControls(F.Combo, F.Color, F.Size, F.Third);
  p->cmbToolType->clear();
  QStringList list;
  for (const std::string& s : F.Items) list << Q(F.TranslateItems ? Translate(s) : s);
  p->cmbToolType->addItems(list);
  // Set in any case, because adding items to an empty combo selects the first one. A value outside
  // the list, such as a stored 9 with three items, shows no selection instead.
  p->cmbToolType->setCurrentIndex(F.Selected >= 0 && F.Selected < p->cmbToolType->count() ? F.Selected : -1);
  // Keep leaves the field as it stands. The eraser and retouch tools write their third value
  // later, in cmbToolTypeChange, since it depends on their mode.
  if (F.SizeValue != TToolFill::Keep) p->edtSize->setText(QString::number(F.SizeValue));
  if (F.ThirdValue != TToolFill::Keep) p->edtThirdParameter->setText(QString::number(F.ThirdValue));
  if (F.ColorValue != TToolFill::Keep) p->btnColor->SetColor(F.ColorValue);
  SetToolLabels(F.ColorLabel, F.SizeLabel, F.ThirdLabel);
  // An empty hint turns off the one shown by the tool used before.
  SetViewHint(V, !F.Hint.empty(), F.Hint);
  SkipChangeEvent = false;
  return V;
}

void TMainForm::EnableToolControls(bool Combo, bool Color, bool Size, bool Third) {
  TPaintToolsPanel* p = PanelPaintingTools;
  p->cmbToolType->setEnabled(Combo);
  p->lbColor->setEnabled(Color);
  p->lbThirdParameter->setEnabled(Third);
  p->edtThirdParameter->setEnabled(Third);
  p->udThirdParameter->setEnabled(Third);
  p->edtSize->setEnabled(Size);
  p->udSize->setEnabled(Size);
  p->lbSize->setEnabled(Size);
  p->btnColor->setEnabled(Color);
}

void TMainForm::SetToolLabels(const std::string& Color, const std::string& Size, const std::string& Third) {
  TPaintToolsPanel* p = PanelPaintingTools;
  // An empty text leaves the label alone, so a caller can change just one of the three. "-" is
  // shown without translation and marks a control that the tool does not use.
  if (!Color.empty()) p->lbColor->setText(Q(Color == "-" ? Color : Translate(Color)));
  if (!Size.empty()) p->lbSize->setText(Q(Size == "-" ? Size : Translate(Size)));
  if (!Third.empty()) p->lbThirdParameter->setText(Q(Third == "-" ? Third : Translate(Third)));
}

void TMainForm::SetViewHint(TVevozAdView* V, bool Show, const std::string& Text) {
  // The tooltip belongs to the viewport widget of the page's host, so the page is looked up by its
  // view; for a view without a page nothing happens.
  for (int i = 0; i < PageCount(); ++i)
    if (Page(i)->View() == V) {
      QWidget* w = Page(i)->Host()->Viewport();
      // The text stays in the property when the hint is hidden, so a later call with Show and no
      // text brings the last hint back.
      if (Show && !Text.empty()) w->setProperty("ieHint", Q(Text));
      w->setToolTip(Show ? w->property("ieHint").toString() : QString());
    }
}

void TMainForm::CheckTagged(QMenu* M, int Tag) {
  // The test for valid data matters for tag 0: an action without data would give 0 from toInt()
  // and be checked as well. Marks are only added, so callers clear the old ones first. Submenus
  // are not searched.
  for (QAction* a : M->actions())
    if (!a->menu() && a->data().isValid() && a->data().toInt() == Tag) a->setChecked(true);
}

// Checks one entry and leaves the others, so it has to come after UncheckPaintMenuItems, which
// FillPanel and cmbToolTypeChange call.
void TMainForm::CheckPaintEntry(const std::string& Name) { Action(Name)->setChecked(true); }

// ---- Tools ----

void TMainForm::btnPenToolClick() {
  // The pencil is the view's brush tool with a fixed solid fill, a rectangular tip and no
  // feathering. Its size is its own setting, while the colour is shared with the brush, fill and
  // picker through fS.CurrentBrushColor.
  TVevozAdView* V = FillPanel({.Button = PanelPaintingTools->btnPenTool, .Color = true, .Size = true,
                               .SizeValue = fS.CurrentPenSize, .ColorValue = fS.CurrentBrushColor,
                               .ColorLabel = "Color:", .SizeLabel = "Size:"});
  TIEBrushToolInteraction* b = V->BrushTool();
  // The brush and the eraser work on the same tool object, so fill, shape and feathering are all
  // set again here; whatever one of them left would otherwise show in the pencil.
  b->SetBrushFill(iebfSolid);
  V->SetMouseInteractGeneral(TIEMouseInteract{miBrushTool});
  b->SetBrushShape(iecsRectangle);
  b->SetBrushSize(fS.CurrentPenSize);
  b->SetBrushColor(fS.CurrentBrushColor);
  b->SetFeathering(0);
  CheckPaintEntry("miPenTool");
}

void TMainForm::btnBrushToolClick() {
  FillPanel({.Button = PanelPaintingTools->btnBrushTool, .Combo = true, .Color = true, .Size = true, .Third = true,
             .Items = ListOf(kBrushModes), .Selected = fS.CurrentBrushMode, .SizeValue = fS.CurrentBrushSize,
             .ThirdValue = fS.CurrentBrushFeathering, .ColorValue = fS.CurrentBrushColor, .ColorLabel = "Color:",
             .SizeLabel = "Size:", .ThirdLabel = "Feathering:"});
  // The change event was held back while the panel was filled. Calling the handler now sets up the
  // brush tool, the view's mode and the menu mark, the same way as a choice in the combo does.
  cmbToolTypeChange();
}

void TMainForm::btnEraserToolClick() {
  FillPanel({.Button = PanelPaintingTools->btnEraserTool, .Combo = true, .Size = true, .Third = true,
             .Items = ListOf(kEraserModes), .Selected = fS.CurrentEraser, .SizeValue = fS.CurrentEraserSize,
             .ColorValue = kNoColor, .SizeLabel = "Size:"});
  // Also writes the third field and its label, which depend on the eraser mode; that is why
  // FillPanel was given neither.
  cmbToolTypeChange();
}

void TMainForm::btnCloneToolClick() {
  TVevozAdView* V = FillPanel(
      {.Button = PanelPaintingTools->btnCloneTool, .Size = true, .Third = true, .SizeValue = fS.CurrentCloneSize,
       .ThirdValue = fS.CurrentCloneFeathering, .ColorValue = kNoColor, .SizeLabel = "Size:",
       .ThirdLabel = "Feathering:",
       .Hint = Translate("1. Click to select Cloning Source") + "\r\n" + Translate("2. Click elsewhere to begin cloning") +
               "\r\n" + Translate("3. Press ESC to end current cloning")});
  TIECloneToolInteraction* c = V->CloneTool();
  // Ends a cloning still under way, so that the tool starts at the first step of its hint,
  // choosing the source.
  c->Cancel();
  c->SetCursorSize(fS.CurrentCloneSize);
  c->SetFeathering(fS.CurrentCloneFeathering);
  V->SetMouseInteractGeneral(TIEMouseInteract{miCloneTool});
  CheckPaintEntry("miClone");
}

void TMainForm::btnSmudgeToolClick() {
  std::vector<std::string> modes;
  // Taken from the table in order, so the combo index is the row number.
  for (const TRetouchItem& r : kRetouch) modes.push_back(r.Caption);
  FillPanel({.Button = PanelPaintingTools->btnSmudgeTool, .Combo = true, .Size = true, .Third = true,
             .Items = modes, .Selected = fS.CurrentRetouchMode, .SizeValue = fS.CurrentRetouchSize,
             .ColorValue = kNoColor, .SizeLabel = "Size:"});
  cmbToolTypeChange();
}

void TMainForm::btnFillToolClick() {
  // Color Fill uses the colour and Alpha Fill the opacity, so just one of these two controls is
  // enabled; the tolerance serves both. The size field holds the opacity here.
  const bool colorFill = fS.CurrentFillMode == 0;
  FillPanel({.Button = PanelPaintingTools->btnFillTool, .Combo = true, .Color = colorFill, .Size = !colorFill,
             .Third = true, .Items = ListOf(kFillModes), .Selected = fS.CurrentFillMode,
             .SizeValue = fS.CurrentFillOpacityValue, .ThirdValue = fS.CurrentFillTolerance,
             .ColorValue = fS.CurrentBrushColor, .ColorLabel = "Color:", .SizeLabel = "Opacity:",
             .ThirdLabel = "Tolerance:"});
  cmbToolTypeChange();
}

void TMainForm::btnColorPickerClick() {
  TVevozAdView* V = FillPanel({.Button = PanelPaintingTools->btnColorPicker, .Color = true, .SizeValue = 0,
                               .ThirdValue = 0, .ColorValue = fS.CurrentBrushColor, .ColorLabel = "Color:"});
  V->SetMouseInteractGeneral(TIEMouseInteract{miColorPicker});
  V->FillTool()->SetColorSelectActions(TIEColorSelectActions{ieccBrushColor, ieccFillColor});
  // The picked colour arrives through this callback. Its handler lets only the colour picker's
  // click through, so it can stay in place when another tool is chosen.
  V->OnUserInteraction = [this](TObject* Sender, TIEUserInteractionEvent Event, int32_t Info) {
    VevozAdViewUserInteractionColorPicker(Sender, Event, Info);
  };
  CheckPaintEntry("ColorPicker1");
}

void TMainForm::btnCursorToolClick() {
  // This tool has no settings: its labels show "-", and the change handlers return at once while
  // its button is down.
  TVevozAdView* V = FillPanel(
      {.Button = PanelPaintingTools->btnCursorTool, .ColorLabel = "-", .SizeLabel = "-", .ThirdLabel = "-"});
  V->SetMouseInteractLayers(TIEMouseInteractLayers{mlMoveLayers, mlResizeLayers, mlRotateLayers});
  V->SetMouseInteractGeneral(TIEMouseInteract{});
  V->Deselect();
  V->SetCursor(crDefault);
}

void TMainForm::VevozAdViewUserInteractionColorPicker(TObject*, TIEUserInteractionEvent Event, int32_t Info) {
  if (Event != ieiColorPickerClick) return;
  // With this event Info is the colour picked. It goes into the shared brush colour, so the
  // pencil, brush and fill tools start with it.
  fS.CurrentBrushColor = Info;
  PanelPaintingTools->btnColor->SetColor(Info);
}

// ---- Change handlers ----

void TMainForm::cmbToolTypeChange() {
  TPaintToolsPanel* p = PanelPaintingTools;
  // Held back while FillPanel fills the controls. With the layer selection tool pressed, the
  // controls only show a layer's values, which must not end up in a tool's settings.
  if (SkipChangeEvent || p->btnCursorTool->isChecked()) return;
  TVevozAdView* V = ActiveVevozAdView();
  // Clears the mark of the mode used before; the branches below check the entry of the new one.
  UncheckPaintMenuItems(Menu("miPaintMenu"));
  const int index = p->cmbToolType->currentIndex();
  if (p->btnEraserTool->isChecked()) {
    TIEBrushToolInteraction* b = V->BrushTool();
    b->SetBrushShape(iecsCircle);
    V->SetMouseInteractGeneral(TIEMouseInteract{miBrushTool});
    // Must be stored before the third field is written below: with a new text, setText runs
    // edtThirdParameterChange at once, and that reads this setting to choose between feathering
    // and tolerance.
    fS.CurrentEraser = index;
    b->SetEraserColor(0xFFFFFF);
    // Without a current layer the settings and the panel still follow the choice, but the tool's
    // fill, feathering and tolerance are left as they are.
    const bool layer = V->CurrentLayer() != nullptr;
    if (index == 0) {
      SetToolLabels("", "", "Feathering:");
      p->edtThirdParameter->setText(QString::number(fS.CurrentEraser_Standard_Feathering));
      if (layer) {
        b->SetBrushFill(iebfEraser);
        b->SetFeathering(fS.CurrentEraser_Standard_Feathering);
      }
      CheckPaintEntry("miEraser");
    } else if (index == 1) {
      SetToolLabels("", "", "Tolerance:");
      p->edtThirdParameter->setText(QString::number(fS.CurrentEraser_Smart_Tolerance));
      if (layer) {
        b->SetBrushFill(iebfSmartEraser);
        // The third field means tolerance in this mode, so the feathering that the standard eraser
        // may have left is cleared.
        b->SetFeathering(0);
        // A percent in the setting, a fraction in the view: 15 gives 0.15.
        V->ChromaKeyOptions()->Tolerance = fS.CurrentEraser_Smart_Tolerance / 100.0;
      }
      CheckPaintEntry("miSmartEraser");
    }
    b->SetBrushColor(kNoColor);
    // One size serves both erasers, so it is set outside the two branches.
    b->SetBrushSize(fS.CurrentEraserSize);
  } else if (p->btnFillTool->isChecked()) {
    CheckPaintEntry("miFillTool");
    fS.CurrentFillMode = index;
    const bool layer = V->CurrentLayer() != nullptr;
    if (index == 0 && layer) {
      // The control enabled changes with the mode, as in btnFillToolClick: the colour for mode 0,
      // the opacity for mode 1.
      EnableToolControls(true, true, false, true);
      V->SetMouseInteractGeneral(TIEMouseInteract{miAreaFill});
    } else if (index == 1 && layer) {
      EnableToolControls(true, false, true, true);
      V->SetMouseInteractGeneral(TIEMouseInteract{miAlphaFill});
    }
    TIEFillToolInteraction* f = V->FillTool();
    f->SetColorFillValue(fS.CurrentBrushColor);
    // Opacity and tolerance are percents in the panel, while the tool counts from 0 to 255: an
    // opacity of 50 arrives as 128, one of 100 as 255.
    f->SetAlphaFillValue(PercentTo255(fS.CurrentFillOpacityValue));
    f->SetTolerance(PercentTo255(fS.CurrentFillTolerance));
  } else if (LayerToolComboChange(V)) {
    // text, shape, line or the ruler
  } else if (p->btnBrushTool->isChecked()) {
    TIEBrushToolInteraction* b = V->BrushTool();
    // The image brush starts from the program's own picture, read once.
    if (b->BrushImage()->Width() == 0) {
      b->BrushImage()->LoadFromResource("3005", iofPNG);
      // The picture was loaded straight into the tool's bitmap, so the tool is told of the change.
      b->BrushImageChanged();
    }
    b->SetBrushShape(iecsCircle);
    V->SetMouseInteractGeneral(TIEMouseInteract{miBrushTool});
    fS.CurrentBrushMode = index;
    CheckTagged(Menu("miBrushTools"), index);
    // With nothing selected the index is -1, which is no fill; the tool then takes the first one,
    // the solid brush.
    b->SetBrushFill(TIEBrushFill(index < 0 ? 0 : index));
    b->SetFeathering(fS.CurrentBrushFeathering);
    b->SetBrushColor(fS.CurrentBrushColor);
    b->SetBrushSize(fS.CurrentBrushSize);
  } else if (p->btnSmudgeTool->isChecked()) {
    fS.CurrentRetouchMode = index;
    // Reads fS.CurrentRetouchMode, so the line above has to come first. It sets the mode's own
    // value, while size and shape below are common to all modes.
    ApplyRetouchParameter(V, true);
    CheckTagged(Menu("miRetouchTools"), index);
    TIERetouchToolInteraction* r = V->RetouchTool();
    r->SetBrushSize(fS.CurrentRetouchSize);
    r->SetBrushShape(iecsCircle);
    V->SetMouseInteractGeneral(TIEMouseInteract{miRetouchTool});
  }
}

// The current retouch mode's setting to the third field (WriteEdit), its label and the tool.
void TMainForm::ApplyRetouchParameter(TVevozAdView* V, bool WriteEdit) {
  const int m = fS.CurrentRetouchMode;
  // The mode may be -1 from an empty combo, or a stored number with no row in the table; both must
  // stop before the table is read.
  if (m < 0 || m >= kRetouchCount) return;
  const TRetouchItem& r = kRetouch[m];
  // A reference into fS, so raising the value below also changes the remembered setting.
  int32_t& setting = fS.*(r.Setting);
  if (WriteEdit) {
    // A new text runs edtThirdParameterChange, which stores the same number and calls this method
    // again with WriteEdit false. That inner call writes no field, so it ends there.
    PanelPaintingTools->edtThirdParameter->setText(QString::number(setting));
    // Modes 1, 2 and 6 have "Radius" in the table without a colon, which is joined after the
    // translation. Blur shows "Radius:" with "(> 0)" on the line below.
    PanelPaintingTools->lbThirdParameter->setText(Q(Translate(r.Label) + (m == 1 || m == 2 || m == 6 ? ":" : "") +
                                                    "\r\n" + r.Range));
  }
  // Comes before the tool gets the value, but does not touch the field: with 0 typed for Blur the
  // setting and the tool get 1, while the field still shows 0.
  if (r.AtLeastOne && setting < 1) setting = 1;
  TIERetouchToolInteraction* t = V->RetouchTool();
  SetRetouchProperty(t, m, setting);
  t->SetRetouchMode(r.Mode);
}

void TMainForm::edtSizeChange() {
  TPaintToolsPanel* p = PanelPaintingTools;
  if (SkipChangeEvent || p->btnCursorTool->isChecked()) return;
  int32_t v = 0;
  // Half-typed text, such as a lone minus sign, changes nothing; the last whole number stays in
  // force.
  if (!EditValue(p->edtSize, v)) return;
  TVevozAdView* V = ActiveVevozAdView();
  // The pencil, brush and eraser share one tool object but remember a size each, so the pressed
  // button decides which setting is written.
  if (p->btnPenTool->isChecked()) {
    fS.CurrentPenSize = v;
    V->BrushTool()->SetBrushSize(v);
  } else if (p->btnBrushTool->isChecked()) {
    fS.CurrentBrushSize = v;
    V->BrushTool()->SetBrushSize(v);
  } else if (p->btnEraserTool->isChecked()) {
    fS.CurrentEraserSize = v;
    V->BrushTool()->SetBrushSize(v);
  } else if (p->btnSmudgeTool->isChecked()) {
    fS.CurrentRetouchSize = v;
    V->RetouchTool()->SetBrushSize(v);
  } else if (p->btnCloneTool->isChecked()) {
    fS.CurrentCloneSize = v;
    V->CloneTool()->SetCursorSize(v);
  } else if (p->btnFillTool->isChecked()) {
    // For the fill tool the size field holds the opacity, as its label says, so it goes to the
    // tool converted from percent.
    fS.CurrentFillOpacityValue = v;
    V->FillTool()->SetAlphaFillValue(PercentTo255(v));
  } else {
    // Text, shape and line remain. The result is not needed: false only means that no tool with a
    // size is pressed.
    LayerToolSizeChange(V, v);
  }
}

void TMainForm::edtThirdParameterChange() {
  TPaintToolsPanel* p = PanelPaintingTools;
  if (SkipChangeEvent || p->btnCursorTool->isChecked()) return;
  int32_t v = 0;
  if (!EditValue(p->edtThirdParameter, v)) return;
  TVevozAdView* V = ActiveVevozAdView();
  // The settings below are stored in any case, but the brush, clone and eraser tools take the
  // value only when there is a current layer.
  const bool layer = V->CurrentLayer() != nullptr;
  if (p->btnBrushTool->isChecked()) {
    fS.CurrentBrushFeathering = v;
    if (layer) V->BrushTool()->SetFeathering(v);
  } else if (p->btnCloneTool->isChecked()) {
    fS.CurrentCloneFeathering = v;
    if (layer) V->CloneTool()->SetFeathering(v);
  } else if (p->btnEraserTool->isChecked()) {
    // What the number means depends on the eraser mode, and each mode keeps its own value, so
    // changing back and forth restores both.
    if (fS.CurrentEraser == 0) {
      fS.CurrentEraser_Standard_Feathering = v;
      if (layer) V->BrushTool()->SetFeathering(v);
    } else if (fS.CurrentEraser == 1) {
      fS.CurrentEraser_Smart_Tolerance = v;
      if (layer) {
        V->BrushTool()->SetFeathering(0);
        V->ChromaKeyOptions()->Tolerance = v / 100.0;
      }
    }
  } else if (p->btnFillTool->isChecked()) {
    fS.CurrentFillTolerance = v;
    V->FillTool()->SetTolerance(PercentTo255(v));
  } else if (p->btnSmudgeTool->isChecked()) {
    const int m = fS.CurrentRetouchMode;
    if (m < 0 || m >= kRetouchCount) return;
    // Stored first, because ApplyRetouchParameter takes the value from the setting. It is called
    // with false so that the text is not rewritten while the user types.
    fS.*(kRetouch[m].Setting) = v;
    ApplyRetouchParameter(V, false);
  } else {
    LayerToolThirdChange(V, v);
  }
}

void TMainForm::btnColorChange() {
  TPaintToolsPanel* p = PanelPaintingTools;
  if (SkipChangeEvent || p->btnCursorTool->isChecked()) return;
  TVevozAdView* V = ActiveVevozAdView();
  const int32_t c = p->btnColor->Color();
  // The pencil, brush, fill and picker share fS.CurrentBrushColor, so a colour chosen in one of
  // them is there in the others. Text, shape and line keep their own through LayerToolColorChange.
  if (p->btnPenTool->isChecked() || p->btnBrushTool->isChecked()) {
    V->BrushTool()->SetBrushColor(c);
    fS.CurrentBrushColor = c;
  } else if (p->btnFillTool->isChecked()) {
    V->FillTool()->SetColorFillValue(c);
    fS.CurrentBrushColor = c;
  } else if (p->btnColorPicker->isChecked()) {
    // The picker has no tool object to be told; the colour is kept for the tools opened next.
    fS.CurrentBrushColor = c;
  } else {
    LayerToolColorChange(V, c);
  }
}

// ---- The size dialog ----

void TMainForm::BrushEraserSize1Click() {
  TPaintToolsPanel* p = PanelPaintingTools;
  struct TSize {
    QToolButton* Button;
    const char* Name;
    // Points into fS, so the row both offers the present value and receives the new one.
    int32_t* Setting;
    // Running the tool's own handler refills the panel from the changed setting and hands it to
    // the view or its tool, so the dialog needs no update code of its own.
    void (TMainForm::*Click)();
  };
  // Tools missing here, such as fill, picker, ruler and layer selection, match no row, and the
  // command does nothing for them.
  const TSize sizes[] = {
      {p->btnTextTool, "Font Size", &fS.CurrentFontSize, &TMainForm::btnTextToolClick},
      {p->btnShapeTool, "Stroke Thickness", &fS.CurrentShapeBorderWidth, &TMainForm::btnShapeToolClick},
      {p->btnLineTool, "Line Thickness", &fS.CurrentLineWidth, &TMainForm::btnLineToolClick},
      {p->btnPenTool, "Pencil Size", &fS.CurrentPenSize, &TMainForm::btnPenToolClick},
      {p->btnBrushTool, "Brush Size", &fS.CurrentBrushSize, &TMainForm::btnBrushToolClick},
      {p->btnSmudgeTool, "Tool Size", &fS.CurrentRetouchSize, &TMainForm::btnSmudgeToolClick},
      {p->btnCloneTool, "Tool Size", &fS.CurrentCloneSize, &TMainForm::btnCloneToolClick},
      {p->btnEraserTool, "Eraser Size", &fS.CurrentEraserSize, &TMainForm::btnEraserToolClick}};
  for (const TSize& s : sizes) {
    if (!s.Button->isChecked()) continue;
    std::string value = std::to_string(*s.Setting);
    // If the dialog is cancelled the setting stays, and the tool is not started again.
    if (!InputQuery(Translate("Tool Size"), Translate(s.Name) + ":", value)) return;
    const int32_t v = StrToIntDef(value, 0);
    // A negative size is dropped without a message, and the old one stays.
    if (v < 0) return;
    *s.Setting = v;
    (this->*s.Click)();
    // Only the first pressed tool is asked for; the rest of the table is not looked at.
    return;
  }
}
