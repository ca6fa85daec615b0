// The context menu and hover toolbar of the image view by mode, and the commands they carry out.
#include "view/view_menus.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/file_types.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "layers/layer_properties.h"
#include "layers/text_layer.h"
#include "platform/gui/text_editor.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
// Builds the context menus and hover toolbars of the image view from the settings' button lists
// and carries out their commands. A button list becomes a flat model of captions and command
// numbers, whose states the view takes from MenuCommandEnabled. A right click runs through
// PopupMenuMode to DoContextPopup, which fills the menu; UpdateHoverToolbar picks a mode from the
// current layer and selection and tells the host when something changed. A chosen command enters
// at ExecuteMenuCommand, which checks its state again and lets the host's handlers go first, then
// reaches runMenuCommand. Menu and toolbar state is kept in fMenus.
struct TButtonItem {
  const char* Caption;
  int32_t Command;
};

// What one button of the settings' lists brings into a menu or toolbar.
std::vector<TButtonItem> buttonItems(TVevozAdViewButton b) {
  // A new button needs its case here. buildModel adds the separator before it looks at the items,
  // so a button without items would leave a separator with nothing behind it.
  switch (b) {
    case ivbImageOpen: return {{"Open...", iecmdOpen}};
    case ivbImageSave: return {{"Save", iecmdSave}, {"Save As...", iecmdSaveAs}};
    case ivbImageSeek: return {{"Previous Image", iecmdSeekPrior}, {"Next Image", iecmdSeekNext}};
    case ivbImagePrint: return {{"Print...", iecmdPrint}};
    case ivbImageZoom:
      return {{"Zoom In", iecmdZoomIn}, {"Zoom Out", iecmdZoomOut}, {"Fit", iecmdFit}, {"Actual Size", iecmdActualSize}};
    case ivbImageClipboard: return {{"Cut", iecmdCut}, {"Copy", iecmdCopy}, {"Paste", iecmdPaste}};
    case ivbImageEditRotate: return {{"Rotate Left", iecmdRotateLeft}, {"Rotate Right", iecmdRotateRight}};
    case ivbImageEditFlip: return {{"Flip Horizontal", iecmdFlipHorizontal}, {"Flip Vertical", iecmdFlipVertical}};
    case ivbImageEditOther: return {{"Crop", iecmdCrop}, {"Resize...", iecmdResize}, {"Deselect", iecmdDeselect}};
    case ivbImageEditDialogPreview: return {{"Adjust...", iecmdAdjust}};
    case ivbImageEditColors: return {{"Negative", iecmdNegative}, {"Grayscale", iecmdGrayscale}};
    case ivbImageEditColorPreview: return {{"Colors...", iecmdColors}};
    case ivbImageEditTools: return {{"Brush", iecmdBrush}, {"Clone", iecmdClone}, {"Retouch", iecmdRetouch}};
    case ivbImageEditUndo: return {{"Undo", iecmdUndo}, {"Redo", iecmdRedo}};
    case ivbMouseZoomAndScroll: return {{"Zoom Tool", iecmdZoomTool}, {"Scroll Tool", iecmdScrollTool}};
    case ivbMouseSelect: return {{"Select", iecmdSelectTool}};
    case ivbMouseMeasure: return {{"Measure", iecmdMeasure}};
    case ivbMouseLayerEditing: return {{"Edit Layers", iecmdEditLayers}};
    case ivbLayersOpenSave: return {{"Open Layers...", iecmdOpenLayers}, {"Save Layers...", iecmdSaveLayers}};
    case ivbLayersEdit:
      return {{"New Layer", iecmdNewLayer}, {"Delete Layer", iecmdDeleteLayer}, {"Merge Layers", iecmdMergeLayers}};
    case ivbLayersEditCurrent: return {{"Bring to Front", iecmdBringToFront}, {"Send to Back", iecmdSendToBack}};
    case ivbLayersGroup: return {{"Group Layers", iecmdGroupLayers}};
    case ivbLayersStyle: return {{"Shadow", iecmdLayerShadow}};
    case ivbLayersRotate: return {{"Rotate Layer Left", iecmdRotateLayerLeft}, {"Rotate Layer Right", iecmdRotateLayerRight}};
    case ivbLayersSize: return {{"Restore Size", iecmdRestoreLayerSize}};
    case ivbLayersFont: return {{"Larger Font", iecmdLargerFont}, {"Smaller Font", iecmdSmallerFont}};
    case ivbLayersFontStyle: return {{"Bold", iecmdBold}, {"Italic", iecmdItalic}, {"Underline", iecmdUnderline}};
    case ivbLayersFontAlignment:
      return {{"Align Text Left", iecmdAlignTextLeft}, {"Center Text", iecmdAlignTextCenter},
              {"Align Text Right", iecmdAlignTextRight}};
    case ivbLayersProps: return {{"Lock Layer", iecmdLockLayer}};
    case ivbLayersPropsDlg: return {{"Layer Properties...", iecmdLayerProperties}};
    case ivbLayersMoveAndAlign:
      return {{"Align Left Edges", iecmdAlignLeftEdges}, {"Align Right Edges", iecmdAlignRightEdges},
              {"Align Top Edges", iecmdAlignTopEdges}, {"Align Bottom Edges", iecmdAlignBottomEdges}};
  }
  return {};
}

// One model for menus and toolbars: the buttons' items in button order, groups apart.
TIEMenuModel buildModel(int32_t Id, const TVevozAdViewButtons& Buttons) {
  TIEMenuModel m;
  m.Id = Id;
  // Walks the numeric range of the enumeration, so the enumeration's order decides the order in
  // the menu, and a button numbered outside these two ends is not picked up.
  for (int32_t b = ivbImageOpen; b <= ivbLayersMoveAndAlign; ++b) {
    if (!Buttons.Contains(TVevozAdViewButton(b))) continue;
    // The separator goes in front of a group and not in front of the first one, so the model
    // neither starts nor ends with one. ivbImageSave with ivbImageClipboard gives 2 + 3 commands
    // and one separator, six items.
    if (!m.Items.empty()) m.Items.push_back({IEMenuSeparator, 0, false});
    for (const TButtonItem& i : buttonItems(TVevozAdViewButton(b)))
      m.Items.push_back({i.Caption, i.Command, true});
  }
  return m;
}
}  // namespace

// Copies the mode's button list out of the settings and hands it to buildModel. A mode without a
// case leaves the list empty, which gives a model that has an Id but no items.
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
  // Menus are numbered from 11000 and toolbars from 12000, so the two models of one mode have
  // different Ids.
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
  // RebuildHoverToolbar compares against this same 12000 + mode to see whether its toolbar is
  // still the right one; change both places together.
  return buildModel(12000 + int32_t(Mode), b);
}

// Here the order of the group calls below fixes the order of the menu, unlike buildModel, which
// follows the enumeration.
TIEMenuModel TIEViewMenus::TextEditorMenuModel() {
  const TIERichEditButtons b = IEGlobalSettings()->TextEditorPopupMenu();
  TIEMenuModel m;
  // Adds one group, with a separator first when the menu already has items. With the undo and
  // select buttons alone the menu reads Undo, Redo, separator, Select All.
  auto group = [&](std::initializer_list<TButtonItem> Items) {
    if (!m.Items.empty()) m.Items.push_back({IEMenuSeparator, 0, false});
    for (const TButtonItem& i : Items) m.Items.push_back({i.Caption, i.Command, true});
  };
  if (b.Contains(irbRichEditUndo)) group({{"Undo", ietecUndo}, {"Redo", ietecRedo}});
  if (b.Contains(irbRichEditClipboard)) group({{"Cut", ietecCut}, {"Copy", ietecCopy}, {"Paste", ietecPaste}});
  if (b.Contains(irbRichEditOther)) group({{"Delete", ietecDelete}});
  if (b.Contains(irbRichEditSelect)) group({{"Select All", ietecSelectAll}});
  return m;
}

// Brings the toolbar in line with HoverToolbarMode, which updateHoverToolbarMode must have set
// before. A model whose Id already fits is kept as it is, with the item states it had.
bool TIEViewMenus::RebuildHoverToolbar() {
  // A toolbar built for another mode (or none) is built again.
  const int32_t before = HoverToolbar.Id;
  // No mode means an empty model, so that no buttons of the last mode stay behind.
  if (HoverToolbarMode < 0) HoverToolbar = TIEMenuModel{};
  else if (HoverToolbar.Id != 12000 + HoverToolbarMode) HoverToolbar = ToolbarModel(TIEViewMode(HoverToolbarMode));
  // The Id alone tells a change of toolbar. Changed item states are not seen here; SetStates
  // reports those.
  return HoverToolbar.Id != before;
}

// A mode whose button list is empty counts as no toolbar, too. The pointer leads to the member
// itself, so the next rebuild changes what the caller sees through it.
const TIEMenuModel* TIEViewMenus::ShownHoverToolbar() const {
  return HoverToolbarMode < 0 || HoverToolbar.Items.empty() ? nullptr : &HoverToolbar;
}

bool TIEViewMenus::SetStates(TIEMenuModel& Model, const std::function<bool(int32_t Command)>& Enabled) {
  bool changed = false;
  for (TIEMenuItem& i : Model.Items) {
    // Separators carry command 0 and stay disabled; the callback is not asked about them.
    if (i.Caption == IEMenuSeparator) continue;
    // Asked into a variable before the comparison: inside the || below, the callback would be
    // skipped once a change had been found, and the later items would keep old states.
    const bool e = Enabled(i.Command);
    changed = changed || e != i.Enabled;
    i.Enabled = e;
  }
  return changed;
}

// ---- The view's menu members ----

TIEViewModes TVevozAdView::PopupMenus() const { return fMenus->PopupMenus; }
// Nothing is rebuilt here, because DoContextPopup reads the set anew at each right click.
void TVevozAdView::SetPopupMenus(TIEViewModes Value) { fMenus->PopupMenus = Value; }
bool TVevozAdView::HasOwnPopupMenu() const { return fMenus->OwnPopupMenu; }
void TVevozAdView::SetHasOwnPopupMenu(bool Value) { fMenus->OwnPopupMenu = Value; }
// A reference to the view's own model: the next DoContextPopup overwrites it.
const TIEMenuModel& TVevozAdView::PopupMenu() const { return fMenus->PopupMenu; }
// The list comes from the static builder with every item enabled; the second step sets each state
// as it is at this moment. The model is a copy for the caller and does not follow later changes.
TIEMenuModel TVevozAdView::MenuModel(TIEViewMode Mode) {
  TIEMenuModel m = TIEViewMenus::MenuModel(Mode);
  TIEViewMenus::SetStates(m, [this](int32_t c) { return MenuCommandEnabled(c); });
  return m;
}
TIEMenuModel TVevozAdView::ToolbarModel(TIEViewMode Mode) {
  TIEMenuModel m = TIEViewMenus::ToolbarModel(Mode);
  TIEViewMenus::SetStates(m, [this](int32_t c) { return MenuCommandEnabled(c); });
  return m;
}
const TIEMenuModel* TVevozAdView::HoverToolbar() const { return fMenus->ShownHoverToolbar(); }
TIEViewModes TVevozAdView::AutoToolbars() const { return fMenus->AutoToolbars; }
// Unlike the popup modes, a change here may alter what is on screen now, so the toolbar is worked
// out again at once.
void TVevozAdView::SetAutoToolbars(TIEViewModes Value) {
  fMenus->AutoToolbars = Value;
  UpdateHoverToolbar();
}
int32_t TVevozAdView::HoverToolbarMode() const { return fMenus->HoverToolbarMode; }

namespace {
// Accepts null, so callers can pass CurrentLayer() as it comes.
bool isTextLayer(const TIELayer* L) { return L && L->Kind() == ielkText; }
}  // namespace

// Works out the state from the image, the selection, the layers and the undo and clipboard state,
// then lets the host's handler have the last word. Menus, toolbars and ExecuteMenuCommand all ask
// here, so what is shown and what is carried out follow the same rules.
bool TVevozAdView::MenuCommandEnabled(int32_t Command) {
  const TIEBitmap* bmp = IEBitmap();
  // A bitmap without width or height counts as no image.
  const bool image = bmp && bmp->Width() > 0 && bmp->Height() > 0;
  // True for a current layer above the background, which is layer 0. The cases below test this
  // before they use CurrentLayer(), so the order of their && matters.
  const bool upper = image && fStack.Current > 0 && fStack.Current < LayersCount();
  // Commands without a case below, such as zooming, opening a file or seeking, stay available even
  // without an image.
  bool enabled = true;
  switch (Command) {
    case iecmdPrint:
    case iecmdSave:
    case iecmdSaveAs:
    case iecmdCopy:
    case iecmdRotateLeft:
    case iecmdRotateRight:
    case iecmdFlipHorizontal:
    case iecmdFlipVertical:
    case iecmdResize:
    case iecmdAdjust:
    case iecmdNegative:
    case iecmdGrayscale:
    case iecmdColors:
    case iecmdBrush:
    case iecmdClone:
    case iecmdRetouch:
    case iecmdMeasure:
    case iecmdSelectTool:
    case iecmdEditLayers:
    case iecmdSaveLayers:
    case iecmdNewLayer: enabled = image; break;
    // Asks for a selection alone, while cutting and cropping need an image as well.
    case iecmdDeselect: enabled = fSel.Selected; break;
    case iecmdCut:
    case iecmdCrop: enabled = image && fSel.Selected; break;
    case iecmdPaste: enabled = image && Proc()->CanPasteFromClipboard(iecpAuto, true); break;
    case iecmdUndo: enabled = image && Proc()->CanUndo(); break;
    case iecmdRedo: enabled = image && Proc()->CanRedo(); break;
    case iecmdDeleteLayer:
    case iecmdBringToFront:
    case iecmdSendToBack:
    case iecmdLayerShadow:
    case iecmdRotateLayerLeft:
    case iecmdRotateLayerRight:
    case iecmdLockLayer:
    case iecmdLayerProperties: enabled = upper; break;
    case iecmdRestoreLayerSize: enabled = upper && CurrentLayer()->Kind() == ielkImage; break;
    case iecmdMergeLayers: enabled = image && LayersCount() > 1; break;
    case iecmdGroupLayers:
    case iecmdAlignLeftEdges:
    case iecmdAlignRightEdges:
    case iecmdAlignTopEdges:
    // Grouping and aligning need at least two selected layers, as one layer has nothing to be
    // lined up with.
    case iecmdAlignBottomEdges: enabled = image && LayersSelCount(false) >= 2; break;
    case iecmdLargerFont:
    case iecmdSmallerFont:
    case iecmdBold:
    case iecmdItalic:
    case iecmdUnderline:
    case iecmdAlignTextLeft:
    case iecmdAlignTextCenter:
    case iecmdAlignTextRight: enabled = upper && isTextLayer(CurrentLayer()); break;
    default: break;
  }
  // A host that carries a command out itself says when it can.
  if (OnMenuCommandState) OnMenuCommandState(this, Command, enabled);
  return enabled;
}

// The state is checked again at this moment, since a menu or toolbar may have been drawn before
// the view changed. OnActionExecute is told first about every command that passes, then
// OnMenuCommand may carry it out itself.
void TVevozAdView::ExecuteMenuCommand(int32_t Command) {
  if (!MenuCommandEnabled(Command)) return;
  if (OnActionExecute) OnActionExecute(this, nullptr, Command);
  bool handled = false;
  // A handler that sets handled to true keeps the view's own action from running. Without a
  // handler it stays false and runMenuCommand does the work.
  if (OnMenuCommand) OnMenuCommand(this, Command, handled);
  if (!handled) runMenuCommand(Command);
}

// Does the work without checking whether the command is possible. Many cases use CurrentLayer() or
// the cast below directly, so calls should come through ExecuteMenuCommand.
void TVevozAdView::runMenuCommand(int32_t Command) {
  // Taken once at the start, so the change and the notification after it name the same layer.
  const int32_t cur = fStack.Current;
  // A property of the current layer, with its undo entry, reported as the user's edit.
  auto setProp = [&](const char* Name, const std::string& Value) {
    LayersSetPropertiesEx(cur, nullptr, Name, Value, true, std::string());
    DoLayerNotify(cur, ielEditedProps);
  };
  // The cast is valid for a text layer alone; MenuCommandEnabled asks isTextLayer for the commands
  // that use it.
  auto textLayer = [&] { return static_cast<TIETextLayer*>(CurrentLayer()); };
  // Changes the font directly and not through setProp, so it has to save the undo entry, redraw
  // and report the edit itself. The undo entry comes first, while the layer still has its old
  // style.
  auto toggleFontStyle = [&](TFontStyle Style) {
    if (fProc && fProc->AutoUndo())
      Proc()->SaveUndo(LookupMessageWord(IEMsg_SetLayerProperties), ieuLayer, true, 125);
    // The style set is changed in a local variable and handed back whole with SetStyle: a style
    // that is present goes out, an absent one comes in, and the other styles stay.
    TFontStyles st = textLayer()->Font()->Style();
    if (st.Contains(Style)) st.Exclude(Style);
    else st.Include(Style);
    textLayer()->Font()->SetStyle(st);
    // The style was set on the font object, so the layer is told of it before the view is redrawn.
    textLayer()->NotifyFontChange();
    Update();
    DoLayerNotify(cur, ielEditedProps);
  };
  // An empty name from the dialog means there is no file to work on, and nothing happens.
  auto openFile = [&](const std::string& Name, const std::function<void(const std::string&)>& Fn) {
    if (!Name.empty()) Fn(Name);
  };
  switch (Command) {
    case iecmdZoomIn: ZoomIn(); break;
    case iecmdZoomOut: ZoomOut(); break;
    case iecmdFit: Fit(false, 0); break;
    case iecmdActualSize: SetZoom(100); break;
    case iecmdDeselect: Deselect(); break;
    case iecmdSeekPrior: Seek(ieioSeekPrior); break;
    case iecmdSeekNext: Seek(ieioSeekNext); break;
    case iecmdZoomTool: SetMouseInteractGeneral(TIEMouseInteract{miZoom}); break;
    case iecmdScrollTool: SetMouseInteractGeneral(TIEMouseInteract{miScroll}); break;
    case iecmdSelectTool: SetMouseInteractGeneral(TIEMouseInteract{miSelect}); break;
    // The print preview of the image (nothing opens for an image of one pixel).
    case iecmdPrint: IO()->DoPrintPreviewDialog(iedtDialog); break;
    case iecmdOpen:
      openFile(IO()->ExecuteOpenDialog(), [&](const std::string& f) { IO()->LoadFromFile(f); });
      break;
    // Calls runMenuCommand and not ExecuteMenuCommand for the second command, so the host's
    // handlers are not asked again in the middle of a save.
    case iecmdSave:
      // An image without a file name asks for one.
      if (IO()->Params()->FileName().empty()) return runMenuCommand(iecmdSaveAs);
      IO()->SaveToFile(IO()->Params()->FileName());
      break;
    case iecmdSaveAs:
      openFile(IO()->ExecuteSaveDialog(), [&](const std::string& f) { IO()->SaveToFile(f); });
      break;
    case iecmdCut: Proc()->CutToClipboard(iecpSelection, true, false); break;
    case iecmdCopy: Proc()->CopyToClipboard(iecpAuto); break;
    case iecmdPaste: Proc()->PasteFromClipboard(iecpAuto); break;
    // Left is plus and right is minus 90 degrees, the same signs as for rotating a layer below.
    case iecmdRotateLeft: Proc()->Rotate(90); break;
    case iecmdRotateRight: Proc()->Rotate(-90); break;
    case iecmdFlipHorizontal: Proc()->Flip(fdHorizontal); break;
    case iecmdFlipVertical: Proc()->Flip(fdVertical); break;
    case iecmdCrop:
      // The crop reads the selection, so the selection is dropped only afterwards.
      Proc()->CropSel(false);
      Deselect();
      break;
    case iecmdResize: Proc()->DoPreviews(TPreviewEffects{peResize}); break;
    case iecmdAdjust: Proc()->DoPreviews(TPreviewEffects{peAll}); break;
    case iecmdColors:
      Proc()->DoPreviews(TPreviewEffects{peContrast, peHSV, peHSL, peRGB, peEqualize, peGamma, peColorCurve, peLevels});
      break;
    case iecmdNegative: Proc()->Negative(); break;
    case iecmdGrayscale: Proc()->ConvertToGray(); break;
    case iecmdUndo: Proc()->Undo(true); break;
    case iecmdRedo: Proc()->Redo(true); break;
    case iecmdBrush: SetMouseInteractGeneral(TIEMouseInteract{miBrushTool}); break;
    case iecmdClone: SetMouseInteractGeneral(TIEMouseInteract{miCloneTool}); break;
    case iecmdRetouch: SetMouseInteractGeneral(TIEMouseInteract{miRetouchTool}); break;
    case iecmdMeasure: SetMouseInteractGeneral(TIEMouseInteract{miMeasureLength}); break;
    case iecmdEditLayers: SetMouseInteractLayers(TIEMouseInteractLayers{mlMoveLayers, mlResizeLayers, mlRotateLayers}); break;
    case iecmdOpenLayers:
      openFile(IO()->ExecuteOpenDialog(std::string(), iofPXL, iofPXL),
               [&](const std::string& f) { LayersLoadFromFile(f, false); });
      break;
    case iecmdSaveLayers:
      openFile(IO()->ExecuteSaveDialog(std::string(), iofPXL, iofPXL),
               [&](const std::string& f) { LayersSaveToFile(f, IO()->Params()->IEN_Compression()); });
      break;
    case iecmdNewLayer: {
      // An empty (transparent) layer over the whole background.
      const TIELayer* background = GetLayer(0);
      // The next line reaches the new layer through CurrentLayer(), so LayersAdd must leave it as
      // the current one. Filling the wrong layer's alpha with 0 would make that layer transparent.
      LayersAdd(ielkImage, 0, 0, background->Width(), background->Height());
      CurrentLayer()->GetBitmap()->AlphaFill(0, false);
      Update();
      break;
    }
    case iecmdDeleteLayer: LayersRemove(cur); break;
    case iecmdMergeLayers: LayersMergeAll(true); break;
    // The last index is the top of the stack.
    case iecmdBringToFront: LayersMove(cur, LayersCount() - 1); break;
    // Index 1 is the lowest place for a layer, since the background keeps index 0.
    case iecmdSendToBack: LayersMove(cur, 1); break;
    case iecmdGroupLayers: LayersGroup(true); break;
    case iecmdLayerShadow:
      // The toggles write the opposite of the layer's present value, here as for the lock below.
      setProp("IELP_SoftShadowEnabled", IEPropBoolStr(!CurrentLayer()->SoftShadow->Enabled));
      break;
    // The angle is added to the layer's present one: 30 degrees becomes 120.
    case iecmdRotateLayerLeft: setProp("IELP_Rotate", IEPropFloatStr(CurrentLayer()->Rotate() + 90)); break;
    case iecmdRotateLayerRight: setProp("IELP_Rotate", IEPropFloatStr(CurrentLayer()->Rotate() - 90)); break;
    case iecmdRestoreLayerSize: setProp("IELP_RestoreSize", IEPropBoolStr(true)); break;
    case iecmdLockLayer: setProp("IELP_Locked", IEPropBoolStr(!CurrentLayer()->Locked())); break;
    case iecmdLargerFont:
    case iecmdSmallerFont: {
      const int32_t size = textLayer()->Font()->Size();
      // Integer steps of about a quarter up and a fifth down: 10 grows to 12 and shrinks to 8. The
      // size + 1 makes small sizes grow as well, since 3 * 5 / 4 is still 3 and the result is then
      // 4. The floor of 1 keeps size 1 from becoming 0.
      const int32_t next = Command == iecmdLargerFont ? std::max(size + 1, size * 5 / 4) : std::max(1, size * 4 / 5);
      setProp("IELP_FontSize", IEPropIntStr(next));
      break;
    }
    case iecmdBold: toggleFontStyle(fsBold); break;
    case iecmdItalic: toggleFontStyle(fsItalic); break;
    case iecmdUnderline: toggleFontStyle(fsUnderline); break;
    case iecmdAlignTextLeft: setProp("IELP_TextAlignment", IEPropIntStr(iejLeft)); break;
    case iecmdAlignTextCenter: setProp("IELP_TextAlignment", IEPropIntStr(iejCenter)); break;
    case iecmdAlignTextRight: setProp("IELP_TextAlignment", IEPropIntStr(iejRight)); break;
    case iecmdLayerProperties: LayersShowPropertiesDialog(cur); break;
    case iecmdAlignLeftEdges: LayersAlign(ilaAlignLeftEdges); break;
    case iecmdAlignRightEdges: LayersAlign(ilaAlignRightEdges); break;
    case iecmdAlignTopEdges: LayersAlign(ilaAlignTopEdges); break;
    case iecmdAlignBottomEdges: LayersAlign(ilaAlignBottomEdges); break;
    default: break;
  }
}

// Tries the modes from the most special to the most general and returns the first that is offered
// and fits the point, or -1 for no menu. With ievSelection and ievViewing offered, a click on
// selected pixels gives ievSelection and a click beside them ievViewing.
int32_t TVevozAdView::PopupMenuMode(TPoint P) {
  const TIEViewModes menus = fMenus->PopupMenus;
  // A control with a menu of its own gets none from the view, whatever modes are set.
  if (fMenus->OwnPopupMenu || menus.Empty()) return -1;
  // The layer menu appears when the layer found under the mouse is the current one. A click on
  // another layer falls through to the modes below.
  if (menus.Contains(ievLayerSelection) &&
      FindLayerAt(P.X, P.Y, true, fSel.Options.Contains(iesoSelectTranspLayers)) == fStack.Current)
    return ievLayerSelection;
  if (menus.Contains(ievSelection) && fSel.Selected && fSel.Mask) {
    const int32_t bx = XScr2Bmp(P.X, true), by = YScr2Bmp(P.Y, true);
    // The converted point may lie outside the mask, so the bounds are tested before GetPixel. A
    // mask value of 0 means the point is not selected, even if it is inside the selection's box.
    if (bx >= 0 && by >= 0 && bx < fSel.Mask->Width() && by < fSel.Mask->Height() &&
        fSel.Mask->GetPixel(bx, by) != 0)
      return ievSelection;
  }
  for (TIEViewMode m : {ievLayerEditing, ievEditing, ievViewing})
    if (menus.Contains(m)) return m;
  return -1;
}

// Stores the menu for the host to show and reports through Handled whether there is one.
void TVevozAdView::DoContextPopup(TPoint MousePos, bool& Handled) {
  Handled = false;
  const int32_t mode = PopupMenuMode(MousePos);
  // Cleared before the early return, so that a click without a menu does not leave the last one in
  // place.
  fMenus->PopupMenu = TIEMenuModel{};
  if (mode < 0) return;
  fMenus->PopupMenu = MenuModel(TIEViewMode(mode));
  // A mode whose button list is empty gives no menu, and the click then counts as not handled.
  Handled = !fMenus->PopupMenu.Items.empty();
}

// The order matters: first the mode, then the model for that mode, then the states of its items.
void TVevozAdView::UpdateHoverToolbar() {
  updateHoverToolbarMode();
  // The host shows the bar this model describes, its buttons in their states of now.
  bool changed = fMenus->RebuildHoverToolbar();
  // SetStates stands on the left of the || so that it runs even when the toolbar was just rebuilt;
  // a new model has every item enabled.
  if (fMenus->HoverToolbarMode >= 0)
    changed = TIEViewMenus::SetStates(fMenus->HoverToolbar, [this](int32_t c) { return MenuCommandEnabled(c); }) ||
              changed;
  // The host is told when the toolbar or one of its states differs, so repeated calls without a
  // change cost it no redraw.
  if (changed) NotifyHost();
}

void TVevozAdView::updateHoverToolbarMode() {
  // A reference, so each assignment below sets the member. It starts at -1, and every early return
  // that does not assign leaves the toolbar hidden.
  int32_t& mode = fMenus->HoverToolbarMode;
  const TIEViewModes toolbars = fMenus->AutoToolbars;
  mode = -1;
  if (toolbars.Empty() || !Visible()) return;
  TIELayer* cur = CurrentLayer();
  if (fStack.Current > 0 && cur && cur->Selected() && toolbars.Contains(ievLayerSelection)) {
    // Hidden when the layer's box reaches far outside the shown image.
    const int32_t x1 = cur->ConvXBmp2Scr(0), y1 = cur->ConvYBmp2Scr(0);
    // The size on screen: a layer 400 wide at 50 % zoom gives w = 200.
    const int32_t w = int32_t(IERound(cur->WidthD() * ZoomX() / 100)), h = int32_t(IERound(cur->HeightD() * ZoomY() / 100));
    // The layer may reach out by up to half its own size on each side. With OffX() 0, ExtentX()
    // 800 and w 200, the toolbar hides when x1 is below -100 or above 700.
    const bool outside = x1 < OffX() - w / 2 || x1 + w > OffX() + ExtentX() + w / 2 || y1 < OffY() - h / 2 ||
                         y1 + h > OffY() + ExtentY() + h / 2;
    if (!outside) mode = ievLayerSelection;
    // Returns even when the toolbar is hidden: a selected current layer does not give way to the
    // toolbar of another mode.
    return;
  }
  if (fSel.Selected && toolbars.Contains(ievSelection)) {
    // Hidden while the selection is being drawn or moved.
    if (fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting || fSel.SelectMoving >= 0) return;
    const int32_t x1 = XBmp2Scr(fSel.Box.Left, true), y1 = YBmp2Scr(fSel.Box.Top, true);
    const int32_t x2 = XBmp2Scr(fSel.Box.Right, true), y2 = YBmp2Scr(fSel.Box.Bottom, true);
    // The whole box of the selection must lie in the shown part of the image; touching its edge is
    // allowed. Otherwise no toolbar is shown, not even that of a more general mode.
    if (x1 >= OffX() && y1 >= OffY() && x2 <= OffX() + ExtentX() && y2 <= OffY() + ExtentY())
      mode = ievSelection;
    return;
  }
  // The same fallback order as in PopupMenuMode.
  for (TIEViewMode m : {ievLayerEditing, ievEditing, ievViewing})
    if (toolbars.Contains(m)) {
      mode = m;
      return;
    }
}

