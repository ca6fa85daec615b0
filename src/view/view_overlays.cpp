// Aids drawn over the shown image (pixel grid, guide lines, snap points), the context menu and
// hover toolbar by mode, and the keyboard.
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_text_editing.h"

// ---- Overlays ----

void TVevozAdView::SetDisplayGridKind(TIEGridKind Value) {
  fDisplayGridKind = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TVevozAdView::SetDisplayGrid(bool Value) {
  if (!Value) SetDisplayGridKind(iedgNone);
  else if (fDisplayGridKind == iedgNone) SetDisplayGridKind(iedgPixelGrid);
}

void TVevozAdView::SetDisplayGridLyr(int32_t Value) {
  fDisplayGridLyr = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

TIEGridKind TVevozAdView::GetEffectiveGridKind() const {
  if (fDisplayGridKind != iedgAuto) return fDisplayGridKind;
  if (ZoomX() >= fMinZoomDisplayGrid || ZoomY() >= fMinZoomDisplayGrid) return iedgPixelGrid;
  return fShowRulers.Empty() ? iedgGuideLines : iedgRulerGuides;
}

void TVevozAdView::SetHighlightedPixel(TPoint Value) {
  fHighlightedPixel = Value;
  Invalidate();
}

void TVevozAdView::SetShowRulers(TRulerDirs Value) {
  if (Value == fShowRulers) return;
  if (!Value.Empty()) IENotAvailableYet("TIEViewRulerParams");
  fShowRulers = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TVevozAdView::SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color, bool LiveUpdate) {
  fOutline.MarkOuterAlpha = Alpha;
  fOutline.MarkOuterColor = Color;
  fOutline.MarkOuterLive = LiveUpdate;
}

namespace {
// Lines whose index is a multiple of the major step stand out in the other raster mode.
void gridLine(TCanvas* c, TPenMode normal, int32_t major, int32_t index, int32_t x1, int32_t y1, int32_t x2,
              int32_t y2) {
  const TPenMode majorMode = normal == pmCopy ? pmNotCopy : pmCopy;
  c->Pen()->SetMode(major > 1 && index % major == 0 ? majorMode : normal);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}
}  // namespace

void TVevozAdView::PaintOverlays(TCanvas* c) {
  const TIEGridKind kind = GetEffectiveGridKind();
  if (kind == iedgNone || kind == iedgRulerGuides) return;
  const TPenMode savedMode = c->Pen()->Mode();
  const TColor savedColor = c->Pen()->Color();
  const TPenMode mode = pmNot;
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  if (kind == iedgPixelGrid) {
    const int32_t li = fDisplayGridLyr < 0 ? fStack.Current : std::min(fDisplayGridLyr, LayersCount() - 1);
    TIELayer* l = li >= 0 && li < LayersCount() ? GetLayer(li) : nullptr;
    if (l && l->Visible() && (ZoomX() >= fMinZoomDisplayGrid || ZoomY() >= fMinZoomDisplayGrid) &&
        (fMapping.LayersRect().width >= 2 || fMapping.LayersRect().height >= 2)) {
      const int32_t sw = l->OriginalWidth(), sh = l->OriginalHeight();
      const int32_t x = l->ConvXBmp2Scr(0), y = l->ConvYBmp2Scr(0);
      const double w = l->WidthD() * ZoomX() / 100, h = l->HeightD() * ZoomY() / 100;
      for (int32_t i = 0; i <= sw && sw > 0; ++i) {
        const int32_t gx = int32_t(IERound(x + i * w / sw));
        gridLine(c, mode, fGridMajorStep, i, gx, y, gx, int32_t(IERound(y + h)));
      }
      for (int32_t j = 0; j <= sh && sh > 0; ++j) {
        const int32_t gy = int32_t(IERound(y + j * h / sh));
        gridLine(c, mode, fGridMajorStep, j, x, gy, int32_t(IERound(x + w)), gy);
      }
    }
  } else if (kind == iedgGuideLines) {
    const int32_t cw = std::max(ClientW(), 1), ch = std::max(ClientH(), 1);
    if (ExtX() > 0 && ExtY() > 0) {
      int32_t n = int32_t(std::max(IERound(double(fGuidelineCount) * ExtX() / cw), IERound(double(fGuidelineCount) * ExtY() / ch)));
      n = std::max(n, 1);
      if (ch <= cw) n = std::max<int32_t>(int32_t(IERound(double(ExtX()) * n / ExtY())), 1);
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t gx = OffX() + int32_t(IERound(double(i) * ExtX() / (n + 1)));
        gridLine(c, mode, fGridMajorStep, i, gx, OffY(), gx, OffY() + ExtY());
      }
      const int32_t m = std::max<int32_t>(int32_t(IERound(double(fGuidelineCount) * ExtY() / ch)), 1);
      for (int32_t j = 1; j <= m; ++j) {
        const int32_t gy = OffY() + int32_t(IERound(double(j) * ExtY() / (m + 1)));
        gridLine(c, mode, fGridMajorStep, j, OffX(), gy, OffX() + ExtX(), gy);
      }
    }
  } else if (kind == iedgSnapPoints && fInteract.SnapDist >= 5 && LayersCount() > 0) {
    TIELayer* l0 = GetLayer(0);
    const int32_t b = l0->BorderColor() != clNone ? l0->BorderWidth() : 0;
    const int32_t D = fInteract.SnapDist;
    c->Pen()->SetMode(mode);
    for (int32_t i = (OffX() + b) / D + 1; i <= (OffX() + ExtX()) / D; ++i)
      for (int32_t j = (OffY() + b) / D + 1; j <= (OffY() + ExtY()) / D; ++j) {
        c->MoveTo(D * i, D * j);
        c->LineTo(D * i + 1, D * j + 1);
      }
  }
  c->Pen()->SetMode(savedMode);
  c->Pen()->SetColor(savedColor);
}

// ---- Context menu and hover toolbar ----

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

TIEMenuModel TVevozAdView::MenuModel(TIEViewMode Mode) const {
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

TIEMenuModel TVevozAdView::ToolbarModel(TIEViewMode Mode) const {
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

const TIEMenuModel* TVevozAdView::HoverToolbar() const {
  return fHoverToolbarMode < 0 || fHoverToolbar.Items.empty() ? nullptr : &fHoverToolbar;
}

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
  if (fOwnPopupMenu || fPopupMenus.Empty()) return -1;
  if (fPopupMenus.Contains(ievLayerSelection) &&
      FindLayerAt(P.X, P.Y, true, fSel.Options.Contains(iesoSelectTranspLayers)) == fStack.Current)
    return ievLayerSelection;
  if (fPopupMenus.Contains(ievSelection) && fSel.Selected && fSel.Mask) {
    const int32_t bx = XScr2Bmp(P.X, true), by = YScr2Bmp(P.Y, true);
    if (bx >= 0 && by >= 0 && bx < fSel.Mask->Width() && by < fSel.Mask->Height() &&
        fSel.Mask->GetPixel(bx, by) != 0)
      return ievSelection;
  }
  for (TIEViewMode m : {ievLayerEditing, ievEditing, ievViewing})
    if (fPopupMenus.Contains(m)) return m;
  return -1;
}

void TVevozAdView::DoContextPopup(TPoint MousePos, bool& Handled) {
  Handled = false;
  const int32_t mode = PopupMenuMode(MousePos);
  fPopupMenu = TIEMenuModel{};
  if (mode < 0) return;
  fPopupMenu = MenuModel(TIEViewMode(mode));
  Handled = !fPopupMenu.Items.empty();
}

void TVevozAdView::UpdateHoverToolbar() {
  updateHoverToolbarMode();
  // A toolbar built for another mode (or none) is built again.
  const int32_t before = fHoverToolbar.Id;
  if (fHoverToolbarMode < 0) fHoverToolbar = TIEMenuModel{};
  else if (fHoverToolbar.Id != 12000 + fHoverToolbarMode) fHoverToolbar = ToolbarModel(TIEViewMode(fHoverToolbarMode));
  // The host shows the bar this model describes.
  if (fHoverToolbar.Id != before) NotifyHost();
}

void TVevozAdView::updateHoverToolbarMode() {
  fHoverToolbarMode = -1;
  if (fAutoToolbars.Empty() || !Visible()) return;
  TIELayer* cur = CurrentLayer();
  if (fStack.Current > 0 && cur && cur->Selected() && fAutoToolbars.Contains(ievLayerSelection)) {
    // Hidden when the layer's box reaches far outside the shown image.
    const int32_t x1 = cur->ConvXBmp2Scr(0), y1 = cur->ConvYBmp2Scr(0);
    const int32_t w = int32_t(IERound(cur->WidthD() * ZoomX() / 100)), h = int32_t(IERound(cur->HeightD() * ZoomY() / 100));
    const bool outside = x1 < OffX() - w / 2 || x1 + w > OffX() + ExtX() + w / 2 || y1 < OffY() - h / 2 ||
                         y1 + h > OffY() + ExtY() + h / 2;
    if (!outside) fHoverToolbarMode = ievLayerSelection;
    return;
  }
  if (fSel.Selected && fAutoToolbars.Contains(ievSelection)) {
    if (fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting || fSel.SelectMoving >= 0) return;
    const int32_t x1 = XBmp2Scr(fSel.Box.Left, true), y1 = YBmp2Scr(fSel.Box.Top, true);
    const int32_t x2 = XBmp2Scr(fSel.Box.Right, true), y2 = YBmp2Scr(fSel.Box.Bottom, true);
    if (x1 >= OffX() && y1 >= OffY() && x2 <= OffX() + ExtX() && y2 <= OffY() + ExtY()) fHoverToolbarMode = ievSelection;
    return;
  }
  for (TIEViewMode m : {ievLayerEditing, ievEditing, ievViewing})
    if (fAutoToolbars.Contains(m)) {
      fHoverToolbarMode = m;
      return;
    }
}

// ---- Keyboard ----

void TVevozAdView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  fText->RunPending();
  if (OnVirtualKey) OnVirtualKey(this, Key, 0, true);
  toolsVirtualKey(Key, 0, true);
  layerKeyCursors(Key, Shift, true);
  LayersProcessKeyDown(Key, Shift, true, true, true);
}

void TVevozAdView::KeyUp(uint16_t& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  if (OnVirtualKey) OnVirtualKey(this, Key, 0, false);
  toolsVirtualKey(Key, 0, false);
  layerKeyCursors(Key, Shift, false);
}

bool TVevozAdView::WantSpecialKey(uint16_t CharCode, TShiftState Shift) {
  if (OnSpecialKey) {
    bool handled = false;
    OnSpecialKey(this, CharCode, Shift, handled);
    if (handled) return true;
  }
  const bool arrow = CharCode == VK_LEFT || CharCode == VK_UP || CharCode == VK_RIGHT || CharCode == VK_DOWN;
  if (!arrow || !IEIsKeyPressed(CharCode)) return false;
  ProcessArrowKey(CharCode, Shift);
  return true;
}

void TVevozAdView::ProcessArrowKey(uint16_t Key, TShiftState Shift) {
  const int32_t step = Shift.Contains(ssShift) || fInteract.ShiftKeyLock.Contains(iessShift_FastMove) ? 10 : 1;
  const bool sizing = Shift.Contains(ssCtrl) || fInteract.ShiftKeyLock.Contains(iessCtrl_KeySizing);
  int32_t dx = 0, dy = 0;
  switch (Key) {
    case VK_LEFT: dx = -step; break;
    case VK_UP: dy = -step; break;
    case VK_RIGHT: dx = step; break;
    case VK_DOWN: dy = step; break;
    default: return;
  }
  if (fSel.Selected && fSel.Options.Contains(iesoAllowMoveByKeyboard)) {
    MoveSelection(dx, dy, sizing);
    return;
  }
  if (fStack.Current > 0 && fStack.Options.Contains(loKeyboardShortcuts)) {
    LayersRepositionAll(dx, dy, true, sizing, false);
    DoLayerNotify(fStack.Current, sizing ? ielResized : ielMoved);
    return;
  }
  if (fSel.Options.Contains(iesoAllowMoveByKeyboard)) SetViewXY(ViewX() + dx, ViewY() + dy);
}

void TVevozAdView::MouseLeave() {
  TIEView::MouseLeave();
  toolsMouseLeave();
  const TRect& zone = fInteract.ZoneCursorRect;
  if (zone.Right > zone.Left && zone.Bottom > zone.Top) {
    InvalidateRect(zone);
    fInteract.ZoneCursorRect = TRect{};
  }
}

std::string TVevozAdView::VersionText() const {
  const std::string zoom = std::to_string(IERound(ZoomX())) + "%";
  if (LayersCount() > 1 || LayerEditingMode()) {
    const TIELayer* l = CurrentLayer();
    return "Layer " + std::to_string(fStack.Current) + " (" + (l ? l->KindStr() : std::string()) + ") of " +
           std::to_string(LayersCount()) + " - " + zoom;
  }
  return "Image " + std::to_string(IEBitmap_Width()) + " x " + std::to_string(IEBitmap_Height()) + " - " + zoom;
}
