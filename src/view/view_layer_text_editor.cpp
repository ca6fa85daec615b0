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

namespace {
constexpr TColor kDarkEditBackground = TColor(0x4E4E4E);

std::vector<std::string> linesOf(const std::string& Text) {
  std::vector<std::string> lines(1);
  for (const char c : Text)
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  return lines;
}

int32_t roundInt(double v) { return int32_t(IERound(v)); }
}  // namespace

// ---- Opening ----

void TVevozAdView::LayersActivateTextEditor(int32_t LayerIndex) {
  if (LayerIndex < 0 || LayerIndex >= LayersCount()) return;
  TIELayer* l = GetLayer(LayerIndex);
  if (l->Kind() != ielkText && l->Kind() != ielkLine) return;
  if (!activeTextEditor() && !IEHasTextEditorMaker(this))
    throw EIEException("LayersActivateTextEditor: the view has no window to edit text in");
  // Running the queued messages here would let a click reach a half-opened editor: the rest of
  // the step waits behind them instead.
  const bool queued = fPendingTextEditor != nullptr;
  fPendingTextEditor = l;
  if (!queued) PostMessage(IEViewMsgTextEditor, 0, 0);
}

void TVevozAdView::runPendingTextEditor() {
  TIELayer* l = fPendingTextEditor;
  fPendingTextEditor = nullptr;
  if (l && IndexOfLayer(l) >= 0) activateTextEditorNow(l);
}

void TVevozAdView::activateTextEditorNow(TIELayer* Layer) {
  // Another layer still being edited keeps what was typed.
  if (fEditingLayer >= 0 && editedTextLayer() != Layer) LayersCancelEditor(true);
  fTextEditorLayer = Layer;
  fEditingLayer = IndexOfLayer(Layer);
  TIEInPlaceTextEditor* e = nullptr;
  if (Layer->Kind() == ielkLine) {
    e = textEditorOfKind(ietekPlain);
    setupLabelEditor(e, static_cast<TIELineLayer*>(Layer));
  } else {
    auto* t = static_cast<TIETextLayer*>(Layer);
    e = textEditorOfKind(t->EnableFormatting() ? ietekRich : ietekPlain);
    setupTextLayerEditor(e, t);
  }
  // A new layer's default text is replaced by the first key typed.
  if (e->Text() == IEGlobalSettings()->DefaultLayerText()) e->SelectAll();
  e->OnKeyDown = [this](uint16_t& Key, TShiftState Shift) { textEditorKeyDown(Key, Shift); };
  e->OnChange = [this] { textEditorChanged(); };
  e->OnClick = [this] {
    if (fEditingLayer >= 0) DoLayerNotify(fEditingLayer, ielTextEditorClick);
  };
  LayersUpdateTextEditorBounds();
  e->SetVisible(true);
  e->SetFocus();
  Update();
  if (OnActivateTextEditor) OnActivateTextEditor(this, fEditingLayer, e);
}

TIEInPlaceTextEditor* TVevozAdView::textEditorOfKind(TIETextEditorKind Kind) {
  std::unique_ptr<TIEInPlaceTextEditor>& keep = Kind == ietekRich ? fRichEditor : fTextEditor;
  (Kind == ietekRich ? fTextEditor : fRichEditor).reset();
  if (!keep) keep = IEMakeTextEditor(this, Kind);
  if (!keep) throw EIEException("LayersActivateTextEditor: the view has no window to edit text in");
  return keep.get();
}

void TVevozAdView::setupLabelEditor(TIEInPlaceTextEditor* E, TIELineLayer* L) {
  E->SetWordWrap(false);
  E->SetText(L->LabelText());
  TFont f;
  f.Assign(L->LabelFont());
  // The label's own font height (the drawn one when it shrinks to fit) at the present zoom.
  const int32_t drawn = L->TextOverflow() == ieoShrink ? L->TextDrawFontHeight() : 0;
  if (drawn != 0 || !L->ScaleLocking().Contains(ieslSize))
    f.SetHeight(roundInt((drawn != 0 ? drawn : f.Height()) * ZoomY() / 100));
  E->SetFont(f);
  E->SetColor(L->LabelFillColor());
}

void TVevozAdView::setupTextLayerEditor(TIEInPlaceTextEditor* E, TIETextLayer* L) {
  E->SetWordWrap(L->WordWrap() && !L->AutoSize());
  TFont f;
  f.Assign(L->Font());
  if (E->Kind() == ietekRich) {
    E->SetColor(L->FillColor() == clNone ? clWhite : L->FillColor());
    E->SetFont(f);
    if (!L->RichText().empty()) E->SetRtfText(L->RichText());
    else E->SetText(L->Text());
    E->SetZoom(L->ScaleLocking().Contains(ieslSize) ? 100 : roundInt(ZoomX()));
    E->SetToolbarVisible(fLayerOptions.Contains(loShowRichTextToolbar));
    return;
  }
  E->SetText(L->Text());
  const int32_t drawn = L->TextOverflow() == ieoShrink ? L->TextDrawFontHeight() : 0;
  if (drawn != 0 || !L->ScaleLocking().Contains(ieslSize))
    f.SetHeight(roundInt((drawn != 0 ? drawn : f.Height()) * ZoomY() / 100));
  E->SetFont(f);
  TColor back = L->FillColor();
  // White text on nothing would vanish on a white editor.
  if (back == clNone)
    back = IEIsSimilarRGB(10, ColorToRGBRecord(f.Color()), ColorToRGBRecord(clWhite)) ? kDarkEditBackground : clWhite;
  E->SetColor(back);
}

// ---- The editor now ----

TIEInPlaceTextEditor* TVevozAdView::activeTextEditor() const {
  return fRichEditor ? fRichEditor.get() : fTextEditor.get();
}

TIEInPlaceTextEditor* TVevozAdView::LayersTextEditor() const {
  return fEditingLayer > 0 ? activeTextEditor() : nullptr;
}

TIELayer* TVevozAdView::editedTextLayer() {
  if (fEditingLayer < 0 || !fTextEditorLayer) return nullptr;
  fEditingLayer = IndexOfLayer(fTextEditorLayer);
  return fEditingLayer >= 0 ? fTextEditorLayer : nullptr;
}

void TVevozAdView::LayersUpdateTextEditorBounds() {
  if (fEditingLayer < 0) return;
  TIELayer* l = editedTextLayer();
  TIEInPlaceTextEditor* e = activeTextEditor();
  if (!l || !e) {
    if (e) e->SetVisible(false);
    fEditingLayer = -1;
    fTextEditorLayer = nullptr;
    return;
  }
  const double zx = ZoomX() / 100, zy = ZoomY() / 100;
  const int32_t minW = roundInt(100 * zx), minH = roundInt(30 * zy);
  const TRect box = l->ClientAreaBox();
  TRect r = box;
  if (l->Kind() == ielkLine) {
    const TRect lr = static_cast<TIELineLayer*>(l)->LabelRect();
    r = Rect(box.Left + roundInt(lr.Left * zx), box.Top + roundInt(lr.Top * zy), box.Left + roundInt(lr.Right * zx),
             box.Top + roundInt(lr.Bottom * zy));
  }
  e->SetBoundsRect(Rect(r.Left, r.Top, r.Left + std::max(r.Width(), minW), r.Top + std::max(r.Height(), minH)));
}

// ---- Closing ----

void TVevozAdView::LayersCancelEditor(bool SaveChanges) {
  fPendingTextEditor = nullptr;
  if (fEditingLayer < 0) return;
  TIELayer* l = editedTextLayer();
  TIEInPlaceTextEditor* e = activeTextEditor();
  const int32_t idx = fEditingLayer;
  // Ended here, first: the handlers below may run more input.
  fEditingLayer = -1;
  fTextEditorLayer = nullptr;
  const bool save = SaveChanges && l && e;
  if (save) {
    saveLayerTextUndo();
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
  if (OnDeactivateTextEditor) OnDeactivateTextEditor(this, idx, e);
  SetFocus();
  if (save) DoLayerNotify(idx, ielEdited);
  Update();
}

void TVevozAdView::textEditorKeyDown(uint16_t& Key, TShiftState Shift) {
  if (fEditingLayer < 0) return;
  if (OnTextEditorKeyDown) OnTextEditorKeyDown(this, Key, Shift);
  if (Key == 0 || !KeyboardShortcuts() || fEditingLayer < 0) return;
  if (Key == VK_RETURN) {
    const bool rich = activeTextEditor() && activeTextEditor()->Kind() == ietekRich;
    const bool returns = fLayerOptions.Contains(rich ? loAllowReturnsInRichText : loAllowReturnsInPlainText);
    if (returns || Shift.Contains(ssShift) || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return;
    Key = 0;
    LayersCancelEditor(true);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    LayersCancelEditor(false);
  }
}

// ---- As the user types ----

void TVevozAdView::textEditorChanged() {
  TIELayer* l = editedTextLayer();
  TIEInPlaceTextEditor* e = activeTextEditor();
  if (!l || !e) return;
  const double zx = ZoomX() / 100, zy = ZoomY() / 100;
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
    int32_t needW = e->TextWidthOf(lines[widest] + "M");
    if (size_t(e->CaretLine()) != widest) needW = std::max(needW, r.Width());
    const int32_t needH = e->LineHeight() * int32_t(std::max<size_t>(lines.size(), 1)) + 8;
    h = std::max(needH, roundInt(t->Height() * zy));
    if (!(t->WordWrap() && !t->AutoSize())) {
      if (t->AutoSize()) {
        w = std::max(needW, minW);
        t->SetWidth(int32_t(IETrunc(needW / zx)));
      } else {
        w = std::max(needW, roundInt(t->Width() * zx));
      }
    }
  } else {
    auto* t = static_cast<TIETextLayer*>(l);
    if (!(t->WordWrap() && !t->AutoSize())) w = std::max({roundInt(t->Width() * zx), e->ContentWidth(), minW});
    h = std::max(roundInt(t->Height() * zy), e->ContentHeight(w - 12));
    if (t->AutoSize()) t->SetHeight(int32_t(IETrunc(h / zy)));
  }
  e->SetBoundsRect(Rect(r.Left, r.Top, r.Left + w, r.Top + h));
  Update();
  DoLayerNotify(fEditingLayer, ielTextEditorChange);
}

// ---- Input and the stack meanwhile ----

void TVevozAdView::textEditorBeforePress(TMouseButton Button) {
  runPendingTextEditor();
  if (Button == mbLeft && fEditingLayer >= 0) LayersCancelEditor(true);
}

void TVevozAdView::textEditorBeforeRemove(int32_t LyrIndex) {
  auto goes = [&](TIELayer* l) {
    const int32_t i = l ? IndexOfLayer(l) : -1;
    if (i < 0 || LyrIndex == -3) return i >= 0;
    if (LyrIndex == -2) return fLayerOptions.Contains(loAllowMultiSelect) ? l->Selected() : i == fLayersCurrent;
    return i == LyrIndex;
  };
  if (goes(fPendingTextEditor)) fPendingTextEditor = nullptr;
  if (fEditingLayer >= 0 && goes(editedTextLayer())) LayersCancelEditor(false);
}
