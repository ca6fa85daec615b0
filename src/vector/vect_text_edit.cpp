// In-place editing of text and memo objects: a line editor over a text object, the memo editor
// over a memo; Enter and Esc end the editing and the edited text goes back into the object.
#include <algorithm>
#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/gui/line_editor.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/unicode.h"
#include "vector/text_control.h"
#include "vector/vect_text.h"
#include "vector/vect_view.h"

namespace {

// The font of a text object's editor: the object's face and style at the view's zoom (the
// height of the object on the screen for a font of height 0).
void editorFont(TFont& Font, const TIEVObject& o, TFontStyles Styles, double ZoomY, int32_t ScreenHeight) {
  // A record without a LogFont gets a default one. A set height scales with the zoom and keeps its
  // sign: lfHeight -20 at ZoomY 1.5 asks for -30.
  const LOGFONTW lf = o.LogFont ? *o.LogFont : LOGFONTW();
  IEVApplyLogFont(&Font, lf, lf.lfHeight == 0 ? ScreenHeight : int32_t(IETrunc(lf.lfHeight * ZoomY)));
  // IEVApplyLogFont also takes over the turn of the LogFont. It is set back to 0 because the line
  // editor shows its text upright even when the object is turned.
  Font.SetOrientation(0);
  Font.SetStyle(Styles);
  Font.SetColor(o.PenColor);
}

// Measures on the canvas of a throwaway 1 x 1 bitmap, so the view's own canvas and its font stay
// untouched. The font passed in is already zoomed, so the result is in screen pixels.
int32_t textWidth(const TFont& Font, const std::string& Text) {
  TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->Font()->Assign(&Font);
  return scratch.Canvas()->TextWidth(Text);
}

} // namespace

// Asking for the object already being edited does nothing. Otherwise CancelInteracts first writes
// a running edit back into its object, before the selection changes; a negative handle stops there
// and so just ends the editing.
void TVevozAdVect::SetObjTextEditMode(int32_t hobj) {
  if (hobj == fVS.TextEditing) return;
  CancelInteracts();
  if (hobj < 0) return;
  objRef(hobj);
  selClear();
  selectWithGroup(hobj);
  raiseSelectObject();
  fVS.TextEditing = hobj;
  ActivateTextEdit();
  Update();
}

// Expects TextEditing to be set by the caller, and puts it back to -1 when the object cannot be
// edited, so that the rest of the view does not believe an editor is open.
void TVevozAdVect::ActivateTextEdit() {
  if (fVS.TextEditing < 0) return;
  TIEVObject& o = objRef(fVS.TextEditing);
  if (!o.TextEditable || (o.Kind != iekTEXT && o.Kind != iekMEMO)) {
    fVS.TextEditing = -1;
    return;
  }
  if (o.Kind == iekTEXT) {
    // The line editor is made on first use and kept: ending an edit only hides it.
    if (!fVS.TextEdit) fVS.TextEdit = IEMakeLineEditor(this);
    if (!fVS.TextEdit) {
      fVS.TextEditing = -1;
      throw EIEException("Editing a text in place needs a window that shows the view");
    }
    UpdateTextEditor();
    fVS.TextEdit->SetFocus();
    applySystemCharset();
    fVS.TextEdit->OnKeyDown = [this](uint16_t& Key, TShiftState Shift) { TextEditKeyDown(Key, Shift); };
    fVS.TextEdit->OnChange = [this] { TextEditChange(); };
    // Now and Before start equal, so Esc before any typing puts the object's own text back.
    fVS.TextEditNow = o.Text ? IEUtf16ToUtf8(*o.Text) : std::string();
    fVS.TextEditBefore = fVS.TextEditNow;
    fVS.TextEdit->SetText(fVS.TextEditNow);
    fVS.TextEdit->SetVisible(true);
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    // The two editor arguments exclude each other: a text object passes its line editor and null,
    // a memo passes null and its memo control.
    if (OnTextEdit) OnTextEdit(this, fVS.TextEditing, fVS.TextEdit.get(), nullptr);
    return;
  }
  TIETextControl* m = MemoEdit();
  // A box that is not filled solid shows the picture under it.
  m->UnderBuffer = BackBuffer();
  m->SetHasParent(true);
  UpdateTextEditor();
  m->SetFocus();
  applySystemCharset();
  m->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) { MemoEditKeyDown(Key, Shift); };
  // The memo's own text and formats go to the editor until the editing ends.
  std::vector<TIECharInfo> info;
  // The record keeps each format as a plain byte array. They are unpacked here in their stored
  // order, and DeactivateTextEdit packs them again with ToBytes.
  info.reserve(o.TextFormat.size());
  for (const TIECharInfoBytes& b : o.TextFormat) info.push_back(TIECharInfo::FromBytes(b.data()));
  m->SetContent(o.Text ? *o.Text : std::u16string(), o.TextFormatRef ? *o.TextFormatRef : std::vector<int32_t>(),
                std::move(info));
  m->SetVisible(true);
  if (OnActivateTextEdit) OnActivateTextEdit(this);
  if (OnTextEdit) OnTextEdit(this, fVS.TextEditing, nullptr, m);
}

void TVevozAdVect::applySystemCharset() {
  // Greek and Russian systems type into the view's font in their own character set.
  if (const uint8_t cs = IEVSystemTextCharset(); cs != 0) fVS.Font.Charset = cs;
}

// Moves the open editor onto its object after a zoom, scroll or change of the object. Update()
// calls this, so nothing on this path may call Update() in turn, or the two would recurse.
void TVevozAdVect::UpdateTextEditor() {
  if (fVS.TextEditing < 0 || size_t(fVS.TextEditing) >= fVS.ObjHeap.size()) return;
  TIEVObject& o = fVS.ObjHeap[size_t(fVS.TextEditing)];
  if (o.Kind == iekTEXT && fVS.TextEdit)
    placeTextEditor(o);
  else if (o.Kind == iekMEMO && fVS.MemoEdit)
    placeMemoEditor(o);
}

void TVevozAdVect::placeTextEditor(TIEVObject& o) {
  const int32_t sx1 = ObjXBmp2Scr(o.x1, o.Layer), sy1 = ObjYBmp2Scr(o.y1, o.Layer);
  const int32_t sx2 = ObjXBmp2Scr(o.x2, o.Layer), sy2 = ObjYBmp2Scr(o.y2, o.Layer);
  fVS.TextEdit->SetBoundsRect(Rect(sx1, sy1, sx2, sy2));
  TFont font;
  editorFont(font, o, GetObjFontStyles(fVS.TextEditing), ZoomY() / 100.0, sy2 - sy1);
  fVS.TextEdit->SetFont(font);
  // An object without a solid brush has no fill colour of its own to show, so the editor takes the
  // view's background.
  fVS.TextEdit->SetColors(o.PenColor, o.BrushStyle == bsSolid ? o.BrushColor : Background());
}

void TVevozAdVect::placeMemoEditor(TIEVObject& o) {
  const int32_t sx1 = ObjXBmp2Scr(o.x1, o.Layer), sy1 = ObjYBmp2Scr(o.y1, o.Layer);
  const int32_t sx2 = ObjXBmp2Scr(o.x2, o.Layer), sy2 = ObjYBmp2Scr(o.y2, o.Layer);
  TIETextControl* m = fVS.MemoEdit.get();
  // Both corners belong to the box, hence the + 1: corners at 10 and 19 make a width of 10.
  m->SetBounds(sx1, sy1, sx2 - sx1 + 1, sy2 - sy1 + 1);
  IEVSetupMemoControl(*m, o, ZoomY() / 100.0);
  // Has to follow IEVSetupMemoControl, which sets the fonts itself and would overwrite this style.
  m->DefaultFont().Style = GetObjFontStyles(fVS.TextEditing);
  m->Invalidate();
}

// The user's handler sees the key before Enter and Esc are acted on. Setting Key to 0 marks it as
// used up.
void TVevozAdVect::TextEditKeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(this, Key, Shift);
  if (Key == VK_RETURN) {
    Key = 0;
    CancelInteracts();
    DoVectorialChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // The editor's last change is taken back; what remains is kept.
    if (fVS.TextEdit) {
      // Before lags one change behind the editor: after typing "ab" and then "c" it holds "ab".
      // That text goes into the editor before CancelInteracts, because DeactivateTextEdit reads
      // the editor's text.
      fVS.TextEdit->SetText(fVS.TextEditBefore);
      fVS.TextEditNow = fVS.TextEditBefore;
    }
    CancelInteracts();
  }
}

void TVevozAdVect::SetMaxTextLength(int32_t v) {
  // Negative limits become 0, which TextEditChange takes as no limit.
  fVS.MaxTextLength = std::max(0, v);
  MemoEdit()->SetMaxLength(fVS.MaxTextLength);
}

void TVevozAdVect::TextEditChange() {
  if (!fVS.TextEdit) return;
  // Before must take the old Now ahead of reading the editor, or Esc would have nothing to go back
  // to.
  fVS.TextEditBefore = fVS.TextEditNow;
  fVS.TextEditNow = fVS.TextEdit->Text();
  if (fVS.MaxTextLength > 0) {
    // The limit counts UTF-16 units while the editor hands out UTF-8, so the text is converted
    // before it is counted.
    std::u16string t = IEUtf8ToUtf16(fVS.TextEditNow);
    if (int32_t(t.size()) > fVS.MaxTextLength) {
      // Cut to the limit, never inside a surrogate pair.
      size_t n = size_t(fVS.MaxTextLength);
      // With a limit of 5 and a high surrogate in t[4], n drops to 4 and the whole pair goes.
      if (t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
      t.resize(n);
      fVS.TextEditNow = IEUtf16ToUtf8(t);
      fVS.TextEdit->SetText(fVS.TextEditNow);
    }
  }
  if (fVS.TextEditing < 0 || size_t(fVS.TextEditing) >= fVS.ObjHeap.size()) return;
  TIEVObject& o = fVS.ObjHeap[size_t(fVS.TextEditing)];
  if (!o.TextAutoSize || o.Kind != iekTEXT) return;
  TFont font;
  editorFont(font, o, GetObjFontStyles(fVS.TextEditing), ZoomY() / 100.0,
             ObjYBmp2Scr(o.y2, o.Layer) - ObjYBmp2Scr(o.y1, o.Layer));
  const int32_t w = textWidth(font, fVS.TextEditNow), m = textWidth(font, "M");
  const TRect r = fVS.TextEdit->BoundsRect();
  fVS.TextEdit->SetBoundsRect(Rect(r.Left, r.Top, r.Left + w, r.Bottom));
  // Room for one more character while typing.
  const double z = ZoomX() / 100.0;
  // Screen pixels go back to bitmap pixels: w 90 and m 12 at ZoomX 200 give x2 = x1 + 51. The
  // Update() below then places the editor over this wider box. DeactivateTextEdit measures again
  // without the spare character.
  o.x2 = o.x1 + int32_t(IETrunc((w + m) / (z > 0 ? z : 1.0)));
  Update();
}

// Enter is left to the memo, and Esc keeps the whole text: there is no step back as in the line
// editor.
void TVevozAdVect::MemoEditKeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(this, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    CancelInteracts();
  }
}

// Stores the editor's content in the object and hides the editor, but leaves TextEditing set;
// callers reset it to -1 afterwards, since the index is needed here. DeactivatingText stops a
// second run when hiding, focus changes or event handlers lead back here.
void TVevozAdVect::DeactivateTextEdit() {
  if (fVS.TextEditing < 0 || fVS.DeactivatingText || size_t(fVS.TextEditing) >= fVS.ObjHeap.size()) return;
  fVS.DeactivatingText = true;
  TIEVObject& o = fVS.ObjHeap[size_t(fVS.TextEditing)];
  try {
    if (o.Kind == iekTEXT && fVS.TextEdit) {
      const std::string text = fVS.TextEdit->Text();
      o.Text = IEUtf8ToUtf16(text);
      if (!fVS.Destroying && o.TextAutoSize) {
        TFont font;
        editorFont(font, o, GetObjFontStyles(fVS.TextEditing), ZoomY() / 100.0,
                   ObjYBmp2Scr(o.y2, o.Layer) - ObjYBmp2Scr(o.y1, o.Layer));
        const double z = ZoomX() / 100.0;
        o.x2 = o.x1 + int32_t(IETrunc(textWidth(font, text) / (z > 0 ? z : 1.0)));
      }
      fVS.TextEdit->SetVisible(false);
      if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
    } else if (o.Kind == iekMEMO && fVS.MemoEdit) {
      TIETextControl* m = fVS.MemoEdit.get();
      // Unused formats go before TakeContent, so that they are not stored with the object.
      m->RemoveUnreferenced();
      if (o.TextAutoSize && !fVS.Destroying) {
        // The editor grew downwards with the text.
        const double z = ZoomY() / 100.0;
        o.y2 = o.y1 + int32_t(IETrunc(m->ClientHeight() / (z > 0 ? z : 1.0)));
      }
      std::u16string text;
      std::vector<int32_t> ref;
      std::vector<TIECharInfo> info;
      m->TakeContent(text, ref, info);
      o.Text = std::move(text);
      o.TextFormatRef = std::move(ref);
      // The formats are appended below; old ones left in front would shift the positions of the
      // new ones.
      o.TextFormat.clear();
      for (const TIECharInfo& c : info) o.TextFormat.push_back(c.ToBytes());
      m->SetVisible(false);
      m->SetHasParent(false);
      if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
    }
    if (!fVS.Destroying) SetFocus();
    DoVectorialChanged();
  } catch (...) {
    // If the flag stayed set, later calls would return at the top and no edit could be stored
    // again.
    fVS.DeactivatingText = false;
    throw;
  }
  fVS.DeactivatingText = false;
}
