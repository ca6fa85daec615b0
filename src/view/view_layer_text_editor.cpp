// The in-place text editor of layers: an edit control over a text layer or a line layer's label,
// in the layer's font and colours at the present zoom; the text goes back to the layer when
// editing ends. The editor itself is a service of whoever shows the view (text_editor.h).
#include <algorithm>
#include <cmath>

#include "components/vevozad_proc.h"
#include "core/color_helpers.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"
#include "view/view_text_editing.h"

namespace {
// Red, green and blue are equal, so the channel order of a TColor makes no difference here.
constexpr TColor kDarkEditBackground = TColor(0x4E4E4E);

// Splits at each '\n' and starts from one empty line, so the result is never empty: "" gives one
// line and "a\n" gives "a" and "". changed() relies on that when it indexes the widest line.
std::vector<std::string> linesOf(const std::string& Text) {
  std::vector<std::string> lines(1);
  for (const char c : Text)
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  return lines;
}

int32_t roundInt(double v) { return int32_t(IERound(v)); }
}  // namespace

// ---- The view's members ----

void TVevozAdView::LayersActivateTextEditor(int32_t LayerIndex) { fText->Activate(LayerIndex); }
void TVevozAdView::LayersCancelEditor(bool SaveChanges) { fText->Cancel(SaveChanges); }
TIEInPlaceTextEditor* TVevozAdView::LayersTextEditor() const { return fText->PublishedEditor(); }
void TVevozAdView::LayersUpdateTextEditorBounds() { fText->UpdateBounds(); }
int32_t TVevozAdView::LayersEditingLayer() const { return fText->EditingLayer; }

// ---- Opening ----

TIELayerTextEditing::~TIELayerTextEditing() = default;

// Only records the request and posts a message; RunPending does the opening later. An index
// outside the stack or a layer that is neither text nor line is ignored, while a view that can't
// make an editor raises.
void TIELayerTextEditing::Activate(int32_t LayerIndex) {
  if (LayerIndex < 0 || LayerIndex >= fView.LayersCount()) return;
  TIELayer* l = fView.GetLayer(LayerIndex);
  if (l->Kind() != ielkText && l->Kind() != ielkLine) return;
  if (!ActiveEditor() && !IEHasTextEditorMaker(&fView))
    throw EIEException("LayersActivateTextEditor: the view has no window to edit text in");
  // Running the queued messages here would let a click reach a half-opened editor: the rest of
  // the step waits behind them instead.
  const bool queued = fPendingTextEditor != nullptr;
  // The latest request wins. A pointer already pending means its message is still queued, so no
  // second one is posted.
  fPendingTextEditor = l;
  if (!queued) fView.PostMessage(IEViewMsgTextEditor, 0, 0);
}

// Clears the request before acting on it, so a second call, from the message or from BeforePress,
// finds nothing to do. The layer may have left the stack since the request, which is why its
// address is looked up before it is used.
void TIELayerTextEditing::RunPending() {
  TIELayer* l = fPendingTextEditor;
  fPendingTextEditor = nullptr;
  if (l && fView.IndexOfLayer(l) >= 0) activateNow(l);
}

void TIELayerTextEditing::activateNow(TIELayer* Layer) {
  // Another layer still being edited keeps what was typed.
  if (EditingLayer >= 0 && editedLayer() != Layer) Cancel(true);
  // The pointer identifies the layer and the index is only its last known place; editedLayer()
  // derives the index again from the pointer when the stack has changed.
  fTextEditorLayer = Layer;
  EditingLayer = fView.IndexOfLayer(Layer);
  TIEInPlaceTextEditor* e = nullptr;
  if (Layer->Kind() == ielkLine) {
    e = editorOfKind(ietekPlain);
    setupLabelEditor(e, static_cast<TIELineLayer*>(Layer));
  } else {
    auto* t = static_cast<TIETextLayer*>(Layer);
    e = editorOfKind(t->EnableFormatting() ? ietekRich : ietekPlain);
    setupTextLayerEditor(e, t);
  }
  // A new layer's default text is replaced by the first key typed.
  if (e->Text() == IEGlobalSettings()->DefaultLayerText()) e->SelectAll();
  e->SetPopupMenuItems(TIEViewMenus::TextEditorMenuModel());
  // The editor object may be reused for another layer, so the handlers capture only this and read
  // the editing state when they run. With EditingLayer at -1 they do nothing.
  e->OnKeyDown = [this](uint16_t& Key, TShiftState Shift) { keyDown(Key, Shift); };
  e->OnChange = [this] { changed(); };
  e->OnClick = [this] {
    if (EditingLayer >= 0) fView.DoLayerNotify(EditingLayer, ielTextEditorClick);
  };
  UpdateBounds();
  e->SetVisible(true);
  e->SetFocus();
  fView.Update();
  if (fView.OnActivateTextEditor) fView.OnActivateTextEditor(&fView, EditingLayer, e);
}

// Keeps one editor at most: asking for one kind destroys the other, and an editor of the same kind
// is reused. ActiveEditor() must therefore be asked again after this call, not remembered from
// before.
TIEInPlaceTextEditor* TIELayerTextEditing::editorOfKind(TIETextEditorKind Kind) {
  std::unique_ptr<TIEInPlaceTextEditor>& keep = Kind == ietekRich ? fRichEditor : fTextEditor;
  (Kind == ietekRich ? fTextEditor : fRichEditor).reset();
  if (!keep) keep = IEMakeTextEditor(&fView, Kind);
  if (!keep) throw EIEException("LayersActivateTextEditor: the view has no window to edit text in");
  return keep.get();
}

void TIELayerTextEditing::setupLabelEditor(TIEInPlaceTextEditor* E, TIELineLayer* L) {
  E->SetWordWrap(false);
  E->SetText(L->LabelText());
  TFont f;
  f.Assign(L->LabelFont());
  // The label's own font height (the drawn one when it shrinks to fit) at the present zoom.
  const int32_t drawn = L->TextOverflow() == ieoShrink ? L->TextDrawFontHeight() : 0;
  // A label of font height 20 at 150% zoom is edited at height 30. With its size locked against
  // scaling and no shrunken height to use, the font keeps its own height.
  if (drawn != 0 || !L->ScaleLocking().Contains(ieslSize))
    f.SetHeight(roundInt((drawn != 0 ? drawn : f.Height()) * fView.ZoomY() / 100));
  E->SetFont(f);
  E->SetColor(L->LabelFillColor());
}

// A rich editor gets the unscaled font and magnifies through its own zoom, while a plain one has
// no zoom set and gets a font already scaled.
void TIELayerTextEditing::setupTextLayerEditor(TIEInPlaceTextEditor* E, TIETextLayer* L) {
  // An auto-sized layer takes its width from the text, so wrapping applies only when the width is
  // fixed.
  E->SetWordWrap(L->WordWrap() && !L->AutoSize());
  TFont f;
  f.Assign(L->Font());
  if (E->Kind() == ietekRich) {
    E->SetColor(L->FillColor() == clNone ? clWhite : L->FillColor());
    E->SetFont(f);
    if (!L->RichText().empty()) E->SetRtfText(L->RichText());
    else E->SetText(L->Text());
    E->SetZoom(L->ScaleLocking().Contains(ieslSize) ? 100 : roundInt(fView.ZoomX()));
    E->SetToolbarVisible(fView.LayerOptions().Contains(loShowRichTextToolbar));
    return;
  }
  E->SetText(L->Text());
  const int32_t drawn = L->TextOverflow() == ieoShrink ? L->TextDrawFontHeight() : 0;
  if (drawn != 0 || !L->ScaleLocking().Contains(ieslSize))
    f.SetHeight(roundInt((drawn != 0 ? drawn : f.Height()) * fView.ZoomY() / 100));
  E->SetFont(f);
  TColor back = L->FillColor();
  // White text on nothing would vanish on a white editor.
  if (back == clNone)
    back = IEIsSimilarRGB(10, ColorToRGBRecord(f.Color()), ColorToRGBRecord(clWhite)) ? kDarkEditBackground : clWhite;
  E->SetColor(back);
}

// ---- The editor now ----

TIELayer* TIELayerTextEditing::editedLayer() {
  // Refreshes EditingLayer as a side effect: the index follows the layer when the stack is
  // rearranged and becomes -1 when the layer is gone. Read EditingLayer after this call, not
  // before.
  if (EditingLayer < 0 || !fTextEditorLayer) return nullptr;
  EditingLayer = fView.IndexOfLayer(fTextEditorLayer);
  return EditingLayer >= 0 ? fTextEditorLayer : nullptr;
}

// Called again whenever the view's mapping changes. If the layer or the editor has vanished,
// editing ends quietly here, with no text saved and no event fired.
void TIELayerTextEditing::UpdateBounds() {
  if (EditingLayer < 0) return;
  TIELayer* l = editedLayer();
  TIEInPlaceTextEditor* e = ActiveEditor();
  if (!l || !e) {
    if (e) e->SetVisible(false);
    EditingLayer = -1;
    fTextEditorLayer = nullptr;
    return;
  }
  const double zx = fView.ZoomX() / 100, zy = fView.ZoomY() / 100;
  // The minimum size is in bitmap units and follows the zoom: at 50% it is 50 x 15 on screen.
  const int32_t minW = roundInt(100 * zx), minH = roundInt(30 * zy);
  const TRect box = l->ClientAreaBox();
  TRect r = box;
  if (l->Kind() == ielkLine) {
    // The label's rectangle is relative to the layer's box and unzoomed. With the box at 200, a
    // label left of 30 and 150% zoom, the editor starts at 245.
    const TRect lr = static_cast<TIELineLayer*>(l)->LabelRect();
    r = Rect(box.Left + roundInt(lr.Left * zx), box.Top + roundInt(lr.Top * zy), box.Left + roundInt(lr.Right * zx),
             box.Top + roundInt(lr.Bottom * zy));
  }
  e->SetBoundsRect(Rect(r.Left, r.Top, r.Left + std::max(r.Width(), minW), r.Top + std::max(r.Height(), minH)));
}

// ---- Closing ----

void TIELayerTextEditing::Cancel(bool SaveChanges) {
  // A request not yet opened is dropped too, even when nothing is being edited.
  fPendingTextEditor = nullptr;
  if (EditingLayer < 0) return;
  TIELayer* l = editedLayer();
  TIEInPlaceTextEditor* e = ActiveEditor();
  // Taken after editedLayer() has refreshed the index and before it is cleared, because the event
  // and the notification below still need it.
  const int32_t idx = EditingLayer;
  // Ended here, first: the handlers below may run more input.
  EditingLayer = -1;
  fTextEditorLayer = nullptr;
  const bool save = SaveChanges && l && e;
  if (save) {
    // The undo entry must be saved before the text setters below change the layer.
    fView.saveLayerTextUndo();
    if (l->Kind() == ielkLine) {
      static_cast<TIELineLayer*>(l)->SetLabelText(e->Text());
    } else if (e->Kind() == ietekRich) {
      auto* t = static_cast<TIETextLayer*>(l);
      t->SetText(e->Text());
      t->SetRichText(e->RtfText());
    } else {
      static_cast<TIETextLayer*>(l)->SetText(e->Text());
    }
  }
  // The handlers stay (one of them may be running this): with no layer edited they do nothing.
  if (e) e->SetVisible(false);
  if (fView.OnDeactivateTextEditor) fView.OnDeactivateTextEditor(&fView, idx, e);
  fView.SetFocus();
  if (save) fView.DoLayerNotify(idx, ielEdited);
  fView.Update();
}

void TIELayerTextEditing::keyDown(uint16_t& Key, TShiftState Shift) {
  if (EditingLayer < 0) return;
  // The handler may consume the key by zeroing it, or end the editing itself, so both are tested
  // again before the shortcuts run.
  if (fView.OnTextEditorKeyDown) fView.OnTextEditorKeyDown(&fView, Key, Shift);
  if (Key == 0 || !fView.KeyboardShortcuts() || EditingLayer < 0) return;
  if (Key == VK_RETURN) {
    const bool rich = ActiveEditor() && ActiveEditor()->Kind() == ietekRich;
    // Enter ends the editing and saves, unless returns are allowed for this kind of editor or
    // Shift, Ctrl or Alt is held; then the key is left to the editor.
    const bool returns =
        fView.LayerOptions().Contains(rich ? loAllowReturnsInRichText : loAllowReturnsInPlainText);
    if (returns || Shift.Contains(ssShift) || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return;
    Key = 0;
    Cancel(true);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    Cancel(false);
  }
}

// ---- As the user types ----

void TIELayerTextEditing::changed() {
  // Resizes the editor around the text while its top left corner stays put. Auto-sized layers are
  // resized as well, by dividing the screen size by the zoom.
  TIELayer* l = editedLayer();
  TIEInPlaceTextEditor* e = ActiveEditor();
  if (!l || !e) return;
  const double zx = fView.ZoomX() / 100, zy = fView.ZoomY() / 100;
  const int32_t minW = roundInt(100 * zx);
  const TRect r = e->BoundsRect();
  int32_t w = r.Width(), h = r.Height();
  if (l->Kind() == ielkLine) {
    w = 0;
    for (const std::string& line : linesOf(e->Text())) w = std::max(w, e->TextWidthOf(line));
  } else if (e->Kind() == ietekPlain) {
    auto* t = static_cast<TIETextLayer*>(l);
    const std::vector<std::string> lines = linesOf(e->Text());
    size_t widest = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (e->TextWidthOf(lines[i]) > e->TextWidthOf(lines[widest])) widest = i;
    // The added "M" leaves room for the next character. When the caret is on another line than the
    // widest, the editor isn't narrowed: a need of 192 in a box 240 wide keeps 240.
    int32_t needW = e->TextWidthOf(lines[widest] + "M");
    if (size_t(e->CaretLine()) != widest) needW = std::max(needW, r.Width());
    const int32_t needH = e->LineHeight() * int32_t(std::max<size_t>(lines.size(), 1)) + 8;
    h = std::max(needH, roundInt(t->Height() * zy));
    if (!(t->WordWrap() && !t->AutoSize())) {
      if (t->AutoSize()) {
        // The minimum width holds for the editor only. At 100% zoom a need of 60 shows an editor
        // 100 wide but sets the layer to 60.
        w = std::max(needW, minW);
        t->SetWidth(int32_t(IETrunc(needW / zx)));
      } else {
        w = std::max(needW, roundInt(t->Width() * zx));
      }
    }
  } else {
    auto* t = static_cast<TIETextLayer*>(l);
    if (!(t->WordWrap() && !t->AutoSize())) w = std::max({roundInt(t->Width() * zx), e->ContentWidth(), minW});
    // The content height depends on the width it is wrapped to, so w must be settled first.
    h = std::max(roundInt(t->Height() * zy), e->ContentHeight(w - 12));
    if (t->AutoSize()) t->SetHeight(int32_t(IETrunc(h / zy)));
  }
  e->SetBoundsRect(Rect(r.Left, r.Top, r.Left + w, r.Top + h));
  fView.Update();
  fView.DoLayerNotify(EditingLayer, ielTextEditorChange);
}

// ---- Input and the stack meanwhile ----

void TIELayerTextEditing::BeforePress(TMouseButton Button) {
  // A queued opening is carried out before the press is handled, so it can't appear after the
  // click. A left press then closes the editor and keeps the text; other buttons leave it open.
  RunPending();
  if (Button == mbLeft && EditingLayer >= 0) Cancel(true);
}

// Must run while the layer is still in the stack, since it finds the layer by its place. -3 stands
// for all layers, -2 for the selected ones (the current one without multi-select), and other
// values for one index. The typed text is dropped along with its layer.
void TIELayerTextEditing::BeforeRemove(int32_t LyrIndex) {
  auto goes = [&](TIELayer* l) {
    const int32_t i = l ? fView.IndexOfLayer(l) : -1;
    if (i < 0 || LyrIndex == -3) return i >= 0;
    if (LyrIndex == -2)
      return fView.LayerOptions().Contains(loAllowMultiSelect) ? l->Selected() : i == fView.LayersCurrent();
    return i == LyrIndex;
  };
  if (goes(fPendingTextEditor)) fPendingTextEditor = nullptr;
  if (EditingLayer >= 0 && goes(editedLayer())) Cancel(false);
}
