// The context menu and hover toolbar of the image view by mode, and the commands they carry out.
#include "view/view_menus.h"

#include <string>
#include <vector>

#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
// Commands the view carries out itself; every other entry belongs to later parts of the program
// and shows disabled.
enum : int32_t {
  cmdZoomIn = 1, cmdZoomOut, cmdFit, cmdActualSize, cmdDeselect, cmdSeekPrior, cmdSeekNext, cmdZoomTool,
  cmdScrollTool, cmdSelectTool, cmdPrint, cmdLater = 100
};

struct TButtonItem {
  const char* Caption;
  int32_t Command;
};

// What one button of the settings' lists brings into a menu or toolbar.
std::vector<TButtonItem> buttonItems(TVevozAdViewButton b) {
  switch (b) {
    case ivbImageOpen: return {{"Open...", cmdLater}};
    case ivbImageSave: return {{"Save", cmdLater}, {"Save As...", cmdLater}};
    case ivbImageSeek: return {{"Previous Image", cmdSeekPrior}, {"Next Image", cmdSeekNext}};
    case ivbImagePrint: return {{"Print...", cmdPrint}};
    case ivbImageZoom:
      return {{"Zoom In", cmdZoomIn}, {"Zoom Out", cmdZoomOut}, {"Fit", cmdFit}, {"Actual Size", cmdActualSize}};
    case ivbImageClipboard: return {{"Cut", cmdLater}, {"Copy", cmdLater}, {"Paste", cmdLater}};
    case ivbImageEditRotate: return {{"Rotate Left", cmdLater}, {"Rotate Right", cmdLater}};
    case ivbImageEditFlip: return {{"Flip Horizontal", cmdLater}, {"Flip Vertical", cmdLater}};
    case ivbImageEditOther: return {{"Crop", cmdLater}, {"Resize...", cmdLater}, {"Deselect", cmdDeselect}};
    case ivbImageEditDialogPreview: return {{"Adjust...", cmdLater}};
    case ivbImageEditColors: return {{"Negative", cmdLater}, {"Grayscale", cmdLater}};
    case ivbImageEditColorPreview: return {{"Colors...", cmdLater}};
    case ivbImageEditTools: return {{"Brush", cmdLater}, {"Clone", cmdLater}, {"Retouch", cmdLater}};
    case ivbImageEditUndo: return {{"Undo", cmdLater}, {"Redo", cmdLater}};
    case ivbMouseZoomAndScroll: return {{"Zoom Tool", cmdZoomTool}, {"Scroll Tool", cmdScrollTool}};
    case ivbMouseSelect: return {{"Select", cmdSelectTool}};
    case ivbMouseMeasure: return {{"Measure", cmdLater}};
    case ivbMouseLayerEditing: return {{"Edit Layers", cmdLater}};
    case ivbLayersOpenSave: return {{"Open Layers...", cmdLater}, {"Save Layers...", cmdLater}};
    case ivbLayersEdit: return {{"New Layer", cmdLater}, {"Delete Layer", cmdLater}, {"Merge Layers", cmdLater}};
    case ivbLayersEditCurrent: return {{"Bring to Front", cmdLater}, {"Send to Back", cmdLater}};
    case ivbLayersGroup: return {{"Group Layers", cmdLater}};
    case ivbLayersStyle: return {{"Layer Style", cmdLater}};
    case ivbLayersRotate: return {{"Rotate Layer", cmdLater}};
    case ivbLayersSize: return {{"Layer Size", cmdLater}};
    case ivbLayersFont: return {{"Font", cmdLater}};
    case ivbLayersFontStyle: return {{"Font Style", cmdLater}};
    case ivbLayersFontAlignment: return {{"Alignment", cmdLater}};
    case ivbLayersProps: return {{"Layer Properties", cmdLater}};
    case ivbLayersPropsDlg: return {{"Layer Properties...", cmdLater}};
    case ivbLayersMoveAndAlign: return {{"Move and Align", cmdLater}};
  }
  return {};
}

// One model for menus and toolbars: the buttons' items in button order, groups apart.
TIEMenuModel buildModel(int32_t Id, const TVevozAdViewButtons& Buttons) {
  TIEMenuModel m;
  m.Id = Id;
  for (int32_t b = ivbImageOpen; b <= ivbLayersMoveAndAlign; ++b) {
    if (!Buttons.Contains(TVevozAdViewButton(b))) continue;
    if (!m.Items.empty()) m.Items.push_back({IEMenuSeparator, 0, false});
    for (const TButtonItem& i : buttonItems(TVevozAdViewButton(b)))
      m.Items.push_back({i.Caption, i.Command, i.Command != cmdLater});
  }
  return m;
}
}  // namespace

TIEMenuModel TIEViewMenus::MenuModel(TIEViewMode Mode) {
  const TIEGlobalSettings* s = IEGlobalSettings();
  TVevozAdViewButtons b;
  switch (Mode) {
    case ievViewing: b = s->ImageViewingPopupMenu(); break;
    case ievEditing: b = s->ImageEditingPopupMenu(); break;
    case ievSelection: b = s->ImageSelectionPopupMenu(); break;
    case ievLayerEditing: b = s->LayerEditingPopupMenu(); break;
    case ievLayerSelection: b = s->LayerSelectionPopupMenu(); break;
    default: break;
  }
  return buildModel(11000 + int32_t(Mode), b);
}

TIEMenuModel TIEViewMenus::ToolbarModel(TIEViewMode Mode) {
  const TIEGlobalSettings* s = IEGlobalSettings();
  TVevozAdViewButtons b;
  switch (Mode) {
    case ievViewing: b = s->ImageViewingToolbar().Buttons; break;
    case ievEditing: b = s->ImageEditingToolbar().Buttons; break;
    case ievSelection: b = s->ImageSelectionToolbar().Buttons; break;
    case ievLayerEditing: b = s->LayerEditingToolbar().Buttons; break;
    case ievLayerSelection: b = s->LayerSelectionToolbar().Buttons; break;
    default: break;
  }
  return buildModel(12000 + int32_t(Mode), b);
}

bool TIEViewMenus::RebuildHoverToolbar() {
  // A toolbar built for another mode (or none) is built again.
  const int32_t before = HoverToolbar.Id;
  if (HoverToolbarMode < 0) HoverToolbar = TIEMenuModel{};
  else if (HoverToolbar.Id != 12000 + HoverToolbarMode) HoverToolbar = ToolbarModel(TIEViewMode(HoverToolbarMode));
  return HoverToolbar.Id != before;
}

const TIEMenuModel* TIEViewMenus::ShownHoverToolbar() const {
  return HoverToolbarMode < 0 || HoverToolbar.Items.empty() ? nullptr : &HoverToolbar;
}

// ---- The view's menu members ----

TIEViewModes TVevozAdView::PopupMenus() const { return fMenus->PopupMenus; }
void TVevozAdView::SetPopupMenus(TIEViewModes Value) { fMenus->PopupMenus = Value; }
bool TVevozAdView::HasOwnPopupMenu() const { return fMenus->OwnPopupMenu; }
void TVevozAdView::SetHasOwnPopupMenu(bool Value) { fMenus->OwnPopupMenu = Value; }
const TIEMenuModel& TVevozAdView::PopupMenu() const { return fMenus->PopupMenu; }
TIEMenuModel TVevozAdView::MenuModel(TIEViewMode Mode) const { return TIEViewMenus::MenuModel(Mode); }
TIEMenuModel TVevozAdView::ToolbarModel(TIEViewMode Mode) const { return TIEViewMenus::ToolbarModel(Mode); }
const TIEMenuModel* TVevozAdView::HoverToolbar() const { return fMenus->ShownHoverToolbar(); }
TIEViewModes TVevozAdView::AutoToolbars() const { return fMenus->AutoToolbars; }
void TVevozAdView::SetAutoToolbars(TIEViewModes Value) {
  fMenus->AutoToolbars = Value;
  UpdateHoverToolbar();
}
int32_t TVevozAdView::HoverToolbarMode() const { return fMenus->HoverToolbarMode; }

void TVevozAdView::ExecuteMenuCommand(int32_t Command) {
  if (OnActionExecute) OnActionExecute(this, nullptr, Command);
  switch (Command) {
    case cmdZoomIn: ZoomIn(); break;
    case cmdZoomOut: ZoomOut(); break;
    case cmdFit: Fit(false, 0); break;
    case cmdActualSize: SetZoom(100); break;
    case cmdDeselect: Deselect(); break;
    case cmdSeekPrior: Seek(ieioSeekPrior); break;
    case cmdSeekNext: Seek(ieioSeekNext); break;
    case cmdZoomTool: SetMouseInteractGeneral(TIEMouseInteract{miZoom}); break;
    case cmdScrollTool: SetMouseInteractGeneral(TIEMouseInteract{miScroll}); break;
    case cmdSelectTool: SetMouseInteractGeneral(TIEMouseInteract{miSelect}); break;
    // The print preview of the image (nothing opens for an image of one pixel).
    case cmdPrint: IO()->DoPrintPreviewDialog(iedtDialog); break;
    default: break;
  }
}

int32_t TVevozAdView::PopupMenuMode(TPoint P) {
  const TIEViewModes menus = fMenus->PopupMenus;
  if (fMenus->OwnPopupMenu || menus.Empty()) return -1;
  if (menus.Contains(ievLayerSelection) &&
      FindLayerAt(P.X, P.Y, true, fSel.Options.Contains(iesoSelectTranspLayers)) == fStack.Current)
    return ievLayerSelection;
  if (menus.Contains(ievSelection) && fSel.Selected && fSel.Mask) {
    const int32_t bx = XScr2Bmp(P.X, true), by = YScr2Bmp(P.Y, true);
    if (bx >= 0 && by >= 0 && bx < fSel.Mask->Width() && by < fSel.Mask->Height() &&
        fSel.Mask->GetPixel(bx, by) != 0)
      return ievSelection;
  }
  for (TIEViewMode m : {ievLayerEditing, ievEditing, ievViewing})
    if (menus.Contains(m)) return m;
  return -1;
}

void TVevozAdView::DoContextPopup(TPoint MousePos, bool& Handled) {
  Handled = false;
  const int32_t mode = PopupMenuMode(MousePos);
  fMenus->PopupMenu = TIEMenuModel{};
  if (mode < 0) return;
  fMenus->PopupMenu = MenuModel(TIEViewMode(mode));
  Handled = !fMenus->PopupMenu.Items.empty();
}

void TVevozAdView::UpdateHoverToolbar() {
  updateHoverToolbarMode();
  // The host shows the bar this model describes.
  if (fMenus->RebuildHoverToolbar()) NotifyHost();
}

void TVevozAdView::updateHoverToolbarMode() {
  int32_t& mode = fMenus->HoverToolbarMode;
  const TIEViewModes toolbars = fMenus->AutoToolbars;
  mode = -1;
  if (toolbars.Empty() || !Visible()) return;
  TIELayer* cur = CurrentLayer();
  if (fStack.Current > 0 && cur && cur->Selected() && toolbars.Contains(ievLayerSelection)) {
    // Hidden when the layer's box reaches far outside the shown image.
    const int32_t x1 = cur->ConvXBmp2Scr(0), y1 = cur->ConvYBmp2Scr(0);
    const int32_t w = int32_t(IERound(cur->WidthD() * ZoomX() / 100)), h = int32_t(IERound(cur->HeightD() * ZoomY() / 100));
    const bool outside = x1 < OffX() - w / 2 || x1 + w > OffX() + ExtX() + w / 2 || y1 < OffY() - h / 2 ||
                         y1 + h > OffY() + ExtY() + h / 2;
    if (!outside) mode = ievLayerSelection;
    return;
  }
  if (fSel.Selected && toolbars.Contains(ievSelection)) {
    if (fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting || fSel.SelectMoving >= 0) return;
    const int32_t x1 = XBmp2Scr(fSel.Box.Left, true), y1 = YBmp2Scr(fSel.Box.Top, true);
    const int32_t x2 = XBmp2Scr(fSel.Box.Right, true), y2 = YBmp2Scr(fSel.Box.Bottom, true);
    if (x1 >= OffX() && y1 >= OffY() && x2 <= OffX() + ExtX() && y2 <= OffY() + ExtY()) mode = ievSelection;
    return;
  }
  for (TIEViewMode m : {ievLayerEditing, ievEditing, ievViewing})
    if (toolbars.Contains(m)) {
      mode = m;
      return;
    }
}

