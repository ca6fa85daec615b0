// The paint tools that make and restyle layers (text, shape, line) and the measuring tool, with
// their branches of the panel's change handlers, and the remembered settings a new layer takes.
#include <QComboBox>
#include <QTimer>
#include <QDockWidget>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/shapes.h"
#include "layers/layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {

// The cross-hair the layer and measuring tools show.
constexpr TCursor kCrossCursor = 1785;

// The text, shape and line tools each start from a copy of this set, so layers can still be moved,
// resized and rotated while a new one may be drawn. The caller adds its creation item to the copy.
const TIEMouseInteractLayers kEditLayers{mlMoveLayers, mlResizeLayers, mlRotateLayers};

// The position in this list is the value of fS.CurrentLineType. ApplyLineType indexes its modes
// and menu entries by it, and ShowLayerInPanel picks 0 for a line and 1 for a polyline, so the
// order must be the same in all of them.
std::vector<std::string> ListOfLineTypes() { return {"Line", "Polyline", "Freehand"}; }
// Same order as the modes and entries arrays in LayerToolComboChange: position 1, shown as "Area",
// selects miMeasureRect and checks miMesRect.
const char* const kRulers[] = {"Length", "Area", "Circle", "Angle"};

// Accepts null, so CurrentLayer() can be passed as it comes; a true result also proves that L is
// not null.
bool IsKind(const TIELayer* L, TIELayerKind Kind) { return L && L->Kind() == Kind; }

} // namespace

// ---- Text ----

void TMainForm::btnTextToolClick() {
  // The installed families make up the list. If the remembered font is not among them, found stays
  // -1 and FillPanel leaves the combo without a selection.
  std::vector<std::string> fonts;
  int found = -1;
  for (const QString& f : QFontDatabase::families()) {
    // Tested before the push, when fonts.size() is still the index this family is about to get: a
    // match on the third family gives 2. Later matches are ignored.
    if (found < 0 && f.toStdString() == fS.CurrentFontName) found = int(fonts.size());
    fonts.push_back(f.toStdString());
  }
  // The items must stay untranslated, because LayerToolComboChange reads the combo's text back as
  // the name of the font.
  TVevozAdView* V = FillPanel({.Button = PanelPaintingTools->btnTextTool, .Combo = true, .Color = true, .Size = true,
                               .Third = true, .Items = fonts, .Selected = found, .TranslateItems = false,
                               .SizeValue = fS.CurrentFontSize, .ThirdValue = fS.CurrentFontOpacity,
                               .ColorValue = fS.CurrentFontColor, .ColorLabel = "Color:", .SizeLabel = "Size:",
                               .ThirdLabel = "Opacity:"});
  CreateLayersMode(V, mlCreateTextLayers);
  // FillPanel has cleared the marks of the Paint menu, so the entry is checked after it.
  CheckPaintEntry("miAddText");
}

// ---- Shape ----

void TMainForm::btnShapeToolClick() {
  // The 116 names go in by enum value, 0 to 115. Combo index, menu tag and TIEShape value are
  // therefore one number, and fS.CurrentShape holds it.
  std::vector<std::string> shapes;
  for (int i = 0; i <= 115; ++i) shapes.push_back(IEShapeToStr(TIEShape(i)));
  TVevozAdView* V = FillPanel({.Button = PanelPaintingTools->btnShapeTool, .Combo = true, .Color = true, .Size = true,
                               .Third = true, .Items = shapes, .Selected = fS.CurrentShape, .TranslateItems = false,
                               .SizeValue = fS.CurrentShapeBorderWidth, .ThirdValue = fS.CurrentShapeOpacity,
                               .ColorValue = fS.CurrentShapeBorderColor, .SizeLabel = "Thickness:",
                               .ThirdLabel = "Opacity:"});
  // Set directly, not through ColorLabel, so that "Stroke" is what gets translated and the colon
  // is joined afterwards; SetToolLabels would look up the text with its colon.
  PanelPaintingTools->lbColor->setText(Q(Translate("Stroke") + ":"));
  CheckTagged(Menu("miAddShapeMenu"), fS.CurrentShape);
  CreateLayersMode(V, mlCreateShapeLayers);
}

// The layer tools move, resize and rotate layers and create one kind, with the cross-hair.
void TMainForm::CreateLayersMode(TVevozAdView* V, TIEMouseInteractLayerItems Create) {
  // Takes away a general mode left by the tool used before, such as the brush or a ruler, so that
  // the layer modes set below are what the mouse does.
  V->SetMouseInteractGeneral(TIEMouseInteract{});
  TIEMouseInteractLayers layers = kEditLayers;
  layers.Include(Create);
  V->SetMouseInteractLayers(layers);
  V->SetCursor(kCrossCursor);
}

// ---- Line ----

void TMainForm::btnLineToolClick() {
  // Selected counts in ListOfLineTypes(). A stored type outside 0 to 2 leaves the combo empty, and
  // ApplyLineType then returns without setting a layer mode.
  TVevozAdView* V = FillPanel({.Button = PanelPaintingTools->btnLineTool, .Combo = true, .Color = true, .Size = true,
                               .Third = true, .Items = ListOfLineTypes(), .Selected = fS.CurrentLineType,
                               .SizeValue = fS.CurrentLineWidth, .ThirdValue = fS.CurrentLineOpacity,
                               .ColorValue = fS.CurrentLineColor, .ColorLabel = "Color:", .SizeLabel = "Thickness:",
                               .ThirdLabel = "Opacity:"});
  // The cursor and the emptied general mode are the same for the three line types, so they are set
  // once here; ApplyLineType, which also runs on a change of the combo, deals with what differs.
  V->SetCursor(kCrossCursor);
  V->SetMouseInteractGeneral(TIEMouseInteract{});
  ApplyLineType(V);
}

// The creation mode, menu check and hint of fCurrentLineType.
void TMainForm::ApplyLineType(TVevozAdView* V) {
  // Both arrays are indexed by the line type: 2, Freehand, takes mlDrawCreatePolylineLayers and
  // checks miFreehand.
  static const TIEMouseInteractLayerItems modes[] = {mlClickCreateLineLayers, mlClickCreatePolylineLayers,
                                                      mlDrawCreatePolylineLayers};
  static const char* const entries[] = {"miLine", "miPolyline", "miFreehand"};
  const int t = fS.CurrentLineType;
  // The type comes from the combo, which gives -1 with nothing selected, or from the stored
  // settings; anything outside the three entries must stop before the arrays are read.
  if (t < 0 || t > 2) return;
  TIEMouseInteractLayers layers = kEditLayers;
  // Added for the line tool alone: the points of a line or polyline can be dragged while the tool
  // is on, next to moving the whole layer.
  layers.Include(mlEditLayerPoints);
  layers.Include(modes[t]);
  V->SetMouseInteractLayers(layers);
  CheckPaintEntry(entries[t]);
  // Only the polyline needs telling how it ends. For the other two types the hint is turned off,
  // or the polyline's would stay on the view after a change of type.
  if (t == 1)
    SetViewHint(V, true,
                Translate("1. Click to create new point of polyline") + "\r\n" +
                    Translate("2. Press ENTER to end polyline"));
  else
    SetViewHint(V, false);
}

// ---- Measuring ----

void TMainForm::btnRulerToolClick() {
  // The ruler uses the combo alone; colour, size and the third field are disabled.
  FillPanel({.Button = PanelPaintingTools->btnRulerTool, .Combo = true,
             .Items = std::vector<std::string>(std::begin(kRulers), std::end(kRulers)), .Selected = fS.CurrentRuler});
  // FillPanel fills the combo with change events held back, so nothing has set the measuring mode
  // yet. This call reaches LayerToolComboChange, which sets mode, cursor and menu check.
  cmbToolTypeChange();
}

// ---- Their branches of the change handlers ----

bool TMainForm::LayerToolComboChange(TVevozAdView* V) {
  // True means that one of the four tools here is pressed, even if there was nothing to change;
  // false sends cmbToolTypeChange on to its brush and retouch branches.
  TPaintToolsPanel* p = PanelPaintingTools;
  const int index = p->cmbToolType->currentIndex();
  TIELayer* L = V->CurrentLayer();
  if (p->btnTextTool->isChecked()) {
    fS.CurrentFontName = p->cmbToolType->currentText().toStdString();
    if (auto* t = IsKind(L, ielkText) ? dynamic_cast<TIETextLayer*>(L) : nullptr) t->Font()->SetName(fS.CurrentFontName);
  } else if (p->btnShapeTool->isChecked()) {
    fS.CurrentShape = index;
    auto* s = IsKind(L, ielkShape) ? dynamic_cast<TIEShapeLayer*>(L) : nullptr;
    // The setting is kept even with no shape layer to restyle: ViewNewLayer gives it to the next
    // one made.
    if (index < 0 || !s) return true;
    CheckTagged(Menu("miAddShapeMenu"), index);
    // The index can be cast as it is, since btnShapeToolClick filled the combo in enum order.
    s->SetShape(TIEShape(index));
  } else if (p->btnLineTool->isChecked()) {
    fS.CurrentLineType = index;
    if (index < 0 || !L) return true;
    // The type decides what is drawn next. A line layer that exists already keeps its kind.
    ApplyLineType(V);
  } else if (p->btnRulerTool->isChecked()) {
    static const TIEMouseInteractItems modes[] = {miMeasureLength, miMeasureRect, miMeasureEllipse, miMeasureAngle};
    static const char* const entries[] = {"miMesLength", "miMesRect", "miMesCircle", "miMesAngle"};
    fS.CurrentRuler = index;
    V->SetCursor(kCrossCursor);
    // With nothing selected the index is -1, which must not reach the two arrays of four.
    if (index < 0 || index > 3) return true;
    V->SetMouseInteractGeneral(TIEMouseInteract{modes[index]});
    CheckPaintEntry(entries[index]);
    // Returns without the redraw below, as measuring changes no layer.
    return true;
  } else {
    return false;
  }
  V->Update();
  return true;
}

bool TMainForm::LayerToolSizeChange(TVevozAdView* V, int32_t Value) {
  // The setting is written whatever the current layer is, so the next new layer takes it; the
  // layer itself changes only if its kind fits the pressed tool. False means that none of the
  // three tools is pressed, which includes the ruler, as it has no size.
  TPaintToolsPanel* p = PanelPaintingTools;
  TIELayer* L = V->CurrentLayer();
  if (p->btnTextTool->isChecked()) {
    fS.CurrentFontSize = Value;
    if (auto* t = IsKind(L, ielkText) ? dynamic_cast<TIETextLayer*>(L) : nullptr) t->Font()->SetSize(Value);
  } else if (p->btnShapeTool->isChecked()) {
    fS.CurrentShapeBorderWidth = Value;
    if (IsKind(L, ielkShape)) L->SetBorderWidth(Value);
  } else if (p->btnLineTool->isChecked()) {
    fS.CurrentLineWidth = Value;
    // Lines and polylines share one width setting, so a layer of either kind follows the field.
    if (IsKind(L, ielkLine) || IsKind(L, ielkPolyline)) L->SetBorderWidth(Value);
  } else {
    return false;
  }
  V->Update();
  return true;
}

bool TMainForm::LayerToolThirdChange(TVevozAdView* V, int32_t Value) {
  TPaintToolsPanel* p = PanelPaintingTools;
  TIELayer* L = V->CurrentLayer();
  // Becomes true only when the current layer is of the pressed tool's kind. IsKind is false for
  // null, so L can be used below without a test of its own.
  bool change = false;
  if (p->btnTextTool->isChecked()) {
    fS.CurrentFontOpacity = Value;
    change = IsKind(L, ielkText);
  } else if (p->btnShapeTool->isChecked()) {
    fS.CurrentShapeOpacity = Value;
    change = IsKind(L, ielkShape);
  } else if (p->btnLineTool->isChecked()) {
    fS.CurrentLineOpacity = Value;
    change = IsKind(L, ielkLine) || IsKind(L, ielkPolyline);
  } else {
    return false;
  }
  // The field holds a percent and the layer a fraction: 75 gives 0.75. ShowLayerInPanel turns it
  // back with a factor of 100.
  if (change) L->SetOpacity(Value / 100.0);
  V->Update();
  return true;
}

bool TMainForm::LayerToolColorChange(TVevozAdView* V, int32_t Color) {
  TPaintToolsPanel* p = PanelPaintingTools;
  TIELayer* L = V->CurrentLayer();
  if (p->btnTextTool->isChecked()) {
    if (auto* t = IsKind(L, ielkText) ? dynamic_cast<TIETextLayer*>(L) : nullptr) t->Font()->SetColor(Color);
    fS.CurrentFontColor = Color;
  } else if (p->btnShapeTool->isChecked()) {
    // The shape tool's colour is its stroke, so the border takes it and the fill is left alone.
    if (IsKind(L, ielkShape)) L->SetBorderColor(Color);
    fS.CurrentShapeBorderColor = Color;
  } else if (p->btnLineTool->isChecked()) {
    if (IsKind(L, ielkLine) || IsKind(L, ielkPolyline)) L->SetBorderColor(Color);
    fS.CurrentLineColor = Color;
  } else {
    return false;
  }
  V->Update();
  return true;
}

// ---- Layers told of by the view ----

void TMainForm::ViewLayerNotify(TVevozAdView* V, int32_t Layer, TIELayerEvent Event) {
  // A selection or double click may open the panel and switch the tool; ielEditedProps only
  // refreshes the controls.
  const bool pick = Event == ielSelected || Event == ielDblClicked;
  if (Layer > 0 && (pick || Event == ielEditedProps)) {
    if (!V->MouseCapture()) {
      ShowLayerInPanel(V, Layer, pick, Event == ielDblClicked);
    } else {
      // A press that selected the layer may go on as a drag: the panel (which may open and narrow
      // the view) follows once the button is up. The presses of a double click tell of the same
      // layer more than once: the double click is kept.
      TIELayer* L = V->GetLayer(Layer);
      // True when the layer told of is the one already waiting, so that its flags can be merged
      // with the new ones instead of being lost.
      const bool same = fPendingLayer.View == V && fPendingLayer.Layer == L;
      // For the same layer the flags only add up: a double click followed by a plain selection
      // keeps Double true, and a later ielEditedProps keeps Pick true. Another layer starts
      // afresh.
      fPendingLayer = {V, L, pick || (same && fPendingLayer.Pick),
                       Event == ielDblClicked || (same && fPendingLayer.Double)};
      // Made on first use and kept for later ones; the window owns it as its parent.
      if (!fPendingLayerTimer) {
        fPendingLayerTimer = new QTimer(this);
        fPendingLayerTimer->setInterval(30);
        connect(fPendingLayerTimer, &QTimer::timeout, this, [this] {
          // A copy, because the member is cleared before ShowLayerInPanel runs and a new
          // notification may fill it again.
          const TPendingLayer p = fPendingLayer;
          // The view and the layer must still be there (the tab may have closed meanwhile).
          TVevozAdView* view = nullptr;
          // Until it is found among the open pages the stored pointer is only compared, never
          // followed, as its view may be gone.
          for (int i = 0; i < PageCount() && !view; ++i)
            if (Page(i)->View() == p.View) view = p.View;
          // The button is still down: the timer goes on and looks again after 30 ms.
          if (view && view->MouseCapture()) return;
          fPendingLayerTimer->stop();
          fPendingLayer = {};
          if (!view) return;
          // Searched by pointer, since the index may have changed while the layer waited. If the
          // layer is gone, no index matches and nothing is shown. Layer 0 is left out, as it is
          // above.
          for (int32_t l = 1; l < view->LayersCount(); ++l)
            if (view->GetLayer(l) == p.Layer) Run([&] { ShowLayerInPanel(view, l, p.Pick, p.Double); });
        });
      }
      // Restarts the interval if the timer is running already, so the wait counts from the latest
      // notification.
      fPendingLayerTimer->start();
    }
  }
  // Selecting or double clicking is not among these, so it leaves the image unmodified. For layer
  // 0 only ielEditedProps counts.
  const bool changes = Event == ielMoved || Event == ielResized || Event == ielRotated || Event == ielEdited ||
                       Event == ielCreated || Event == ielMovedPoint || Event == ielArranged || Event == ielRemoved ||
                       Event == ielEditedProps;
  if ((Layer > 0 && changes) || (Layer == 0 && Event == ielEditedProps)) MarkModified(V);
}

// Brings the panel in line with a layer. The fields are filled with SkipChangeEvent off, so their
// change handlers run and store the values as the pressed tool's settings. While the layer
// selection tool is pressed those handlers return at once, and the settings stay as they were.
void TMainForm::ShowLayerInPanel(TVevozAdView* V, int32_t Layer, bool Pick, bool Double) {
  // Only the image shown has the panel; what the panel does meanwhile tells of no layer again.
  TCloseTabSheet* page = ActivePage();
  if (fShowingLayer || !page || page->View() != V || Layer < 0 || Layer >= V->LayersCount()) return;
  fShowingLayer = true;
  // Clears the flag on every way out, including the early return further down and an exception; a
  // flag left set would block all later calls.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fShowingLayer};
  TPaintToolsPanel* p = PanelPaintingTools;
  TIELayer* L = V->GetLayer(Layer);
  const TIELayerKind kind = L->Kind();
  if (Pick) {
    // ShowPaintTools1Click is a toggle, so it may be called only while the dock is hidden;
    // otherwise it would close the panel.
    if (fPaintDock->isHidden()) ShowPaintTools1Click();
    // A click with the layer selection tool keeps it: it moves and sizes every kind.
    if (!p->btnCursorTool->isChecked() || Double) {
      // A double click gets here even with the layer selection tool pressed, which then gives way
      // to the tool of the layer's kind.
      switch (kind) {
      case ielkImage: ClickTool(p->btnCursorTool, &TMainForm::btnCursorToolClick); break;
      case ielkShape: ClickTool(p->btnShapeTool, &TMainForm::btnShapeToolClick); break;
      case ielkLine:
      case ielkPolyline: ClickTool(p->btnLineTool, &TMainForm::btnLineToolClick); break;
      case ielkText: ClickTool(p->btnTextTool, &TMainForm::btnTextToolClick); break;
      default: break; // an angle has no tool of its own
      }
    }
    // The tool may have made another layer current (or none): the one told of is shown.
    if (Layer >= V->LayersCount() || V->GetLayer(Layer) != L) return;
  }
  // The controls take the layer's values, as typed: the tool's settings follow them.
  const QString opacity = QString::number(IERound(L->Opacity() * 100));
  switch (kind) {
  case ielkText:
    if (auto* t = dynamic_cast<TIETextLayer*>(L)) {
      // A font the machine does not have selects nothing.
      p->cmbToolType->setCurrentIndex(p->cmbToolType->findText(Q(t->Font()->Name())));
      p->edtSize->setText(QString::number(t->Font()->Size()));
      p->edtThirdParameter->setText(opacity);
      p->btnColor->SetColor(int32_t(t->Font()->Color()));
    }
    break;
  case ielkShape:
    // The shape's enum value is its combo index. Border and opacity are then taken by the shared
    // code below, hence the fall through.
    if (auto* s = dynamic_cast<TIEShapeLayer*>(L)) p->cmbToolType->setCurrentIndex(int(s->Shape()));
    [[fallthrough]];
  case ielkImage:
  case ielkLine:
  case ielkPolyline:
    // The two kinds are positions 0 and 1 of ListOfLineTypes(); Freehand, 2, is not chosen from a
    // layer.
    if (kind == ielkLine || kind == ielkPolyline) p->cmbToolType->setCurrentIndex(kind == ielkLine ? 0 : 1);
    p->btnColor->SetColor(int32_t(L->BorderColor()));
    p->edtSize->setText(QString::number(L->BorderWidth()));
    p->edtThirdParameter->setText(opacity);
    break;
  default:
    break;
  }
}

// ---- New layers ----

void TMainForm::ViewNewLayer(TVevozAdView* V, int32_t Index, TIELayerKind Kind) {
  // Gives a layer its first looks from the remembered settings of its kind, the same ones that the
  // panel's change handlers write.
  TIELayer* l = V->GetLayer(Index);
  if (!l) return;
  l->SetVisible(true);
  l->SetSelectable(true);
  // Only the background, layer 0, is locked; the layers above it can be moved.
  l->SetLocked(Index == 0);
  switch (Kind) {
  case ielkText:
    if (auto* t = dynamic_cast<TIETextLayer*>(l)) {
      t->Font()->SetColor(fS.CurrentFontColor);
      t->Font()->SetSize(fS.CurrentFontSize);
      t->Font()->SetName(fS.CurrentFontName);
      // Stored as a percent, as typed in the field: 80 gives 0.8.
      t->SetOpacity(fS.CurrentFontOpacity / 100.0);
    }
    break;
  case ielkShape:
    if (auto* s = dynamic_cast<TIEShapeLayer*>(l)) {
      // A new shape starts as an outline, with the stroke settings below and no fill.
      s->SetFillColor(clNone);
      s->SetBorderColor(fS.CurrentShapeBorderColor);
      s->SetBorderWidth(fS.CurrentShapeBorderWidth);
      s->SetOpacity(fS.CurrentShapeOpacity / 100.0);
      // A stored shape out of the list (a damaged setting) leaves the layer's own.
      if (fS.CurrentShape >= 0 && fS.CurrentShape <= 115) s->SetShape(TIEShape(fS.CurrentShape));
    }
    break;
  case ielkImage:
    // The background keeps what it had.
    if (Index == 0) break;
    // Pictures have border and opacity settings of their own, apart from those of the shape tool.
    l->SetBorderColor(fS.CurrentPictureBorderColor);
    l->SetBorderWidth(fS.CurrentPictureBorderWidth);
    l->SetOpacity(fS.CurrentPictureOpacity / 100.0);
    break;
  case ielkLine:
  case ielkPolyline:
    l->SetBorderColor(fS.CurrentLineColor);
    l->SetBorderWidth(fS.CurrentLineWidth);
    l->SetOpacity(fS.CurrentLineOpacity / 100.0);
    break;
  case ielkAngle:
    // No setting is kept for angles: the colour is the one the panel's button shows at this
    // moment.
    l->SetFillColor(PanelPaintingTools->btnColor->Color());
    break;
  }
}

