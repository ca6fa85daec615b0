// The in-place caption editor of the thumbnail view: a one-line edit laid over a text line of a
// cell. Enter and Tab apply, Esc cancels; file names refuse the characters a name may not hold.
#include <cmath>
#include <string>

#include "browser/mview.h"
#include "browser/mview_caption_editor.h"
#include "platform/gui/control_alerts.h"
#include "platform/gui/input_state.h"
#include "platform/gui/line_editor.h"
#include "platform/rtl/sysutils.h"

namespace {

// Opens a line editor over one caption line of a cell and writes the result back. ShowTextEditor
// picks the line, creates the editor on first need, fills it and installs the key handlers; these
// end in HideTextEditor, which offers the text to OnEditText and stores it if allowed. fCaption
// carries the state between opening and closing: the live editor, the entry index and the text
// line. Text rectangles are in content coordinates, so the scroll offset (ViewX, ViewY) must be
// taken off before the editor is placed.
constexpr uint32_t BeepHand = 0x10;

// The characters a file name may not hold.
bool ForbiddenInFileName(char32_t c) {
  switch (c) {
  case U'"':
  case U'*':
  case U'/':
  case U':':
  case U'<':
  case U'>':
  case U'?':
  case U'\\':
  case U'|':
    return true;
  default:
    return false;
  }
}

// Code points in a UTF-8 string.
int32_t CodePoints(const std::string& s) {
  int32_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped: "é.png" has six bytes and counts as
  // 5.
  for (const unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

} // namespace

bool TIECustomMView::LineEditable(TIEMTextPos Position) const {
  switch (GetDefaultText(Position)) {
  case iedtFilename:
  case iedtFilenameNoExt:
  case iedtLayerName:
  case iedtLayerNameKind:
  case iedtLayerNameInfo:
  case iedtCustom:
    return true;
  default:
    return false;
  }
}

TRect TIECustomMView::GetTextRect(int32_t idx, TIEMTextPos Position) {
  if (idx < 0 || idx >= ImageCount()) return TRect{};
  const TRect r = Position == iemtpTop ? fTopTextRect : Position == iemtpInfo ? fInfoTextRect : fBottomTextRect;
  // A line without height yields the all-zero rectangle, which ShowTextEditor takes as a line that
  // is not there.
  if (r.Top >= r.Bottom) return TRect{};
  const int32_t x = GetImageX(idx), y = GetImageY(idx);
  // Two pixels are added above and below: a line at 100 to 116 in a cell at y 200 gives 298 to
  // 318.
  return Rect(r.Left + x, r.Top + y - 2, r.Right + x, r.Bottom + y + 2);
}

bool TIECustomMView::ShowTextEditor(bool AtCursor) {
  const int32_t idx = fSel.SelectedImage;
  if (idx < 0) return false;
  static constexpr TIEMTextPos Order[] = {iemtpBottom, iemtpInfo, iemtpTop};
  if (AtCursor) {
    const int32_t x = fLastMouseMoveX, y = fLastMouseMoveY;
    if (ImageAtPos(x, y, true) != idx) return false;
    for (const TIEMTextPos p : Order) {
      if (!LineEditable(p)) continue;
      const TRect r = GetTextRect(idx, p);
      // The mouse position is relative to the window and the rectangles to the content: with ViewY
      // 500, a mouse y of 40 is tested as 540.
      const int32_t px = x + fLay.ViewX, py = y + fLay.ViewY;
      if (px >= r.Left && px < r.Right && py >= r.Top && py < r.Bottom) {
        ShowTextEditor(idx, p);
        return true;
      }
    }
    return false;
  }
  for (const TIEMTextPos p : Order) {
    if (LineEditable(p) && GetTextRect(idx, p).Bottom > 0) {
      ShowTextEditor(idx, p);
      return true;
    }
  }
  return false;
}

void TIECustomMView::ShowTextEditor(int32_t idx, TIEMTextPos Position) {
  if (idx < 0 || idx >= ImageCount()) return;
  // An editor still open is reused for the new cell, and its text is replaced without being
  // applied.
  if (!fCaption->Editor) {
    fCaption->Editor = IEMakeLineEditor(this);
    if (!fCaption->Editor) throw EIEException("The caption editor needs a window that shows the view");
  }
  TFont font;
  font.Assign(Position == iemtpTop ? fTopTextFont.get() : Position == iemtpInfo ? fInfoTextFont.get() : fBottomTextFont.get());
  // The scaling is done on a local font, so the view's own caption font keeps its unscaled height.
  font.SetHeight(int32_t(std::lround(font.Height() * ScaleFactor())));
  fCaption->Editor->SetFont(font);
  const TRect r = GetTextRect(idx, Position);
  fCaption->Editor->SetBoundsRect(Rect(r.Left - fLay.ViewX, r.Top - fLay.ViewY, r.Right - fLay.ViewX, r.Bottom - fLay.ViewY));
  fCaption->Index = idx;
  fCaption->Field = Position;
  const std::string text = IE_GetDisplayText(idx, Position, false, true);
  fCaption->Editor->SetText(text);
  const TIEVevozAdMViewDefaultText kind = GetDefaultText(Position);
  // For "photo.jpg" the selection covers 9 - 4 = 5 code points, "photo".
  if (kind == iedtFilename)
    // Typing replaces the name and keeps the extension.
    fCaption->Editor->SetSelection(0, CodePoints(text) - CodePoints(ExtractFileExt(text)));
  else
    fCaption->Editor->SelectAll();
  fCaption->Editor->OnKeyDown = [this](uint16_t& Key, TShiftState Shift) { EditorKeyDown(Key, Shift); };
  if (kind == iedtFilename || kind == iedtFilenameNoExt)
    fCaption->Editor->OnKeyPress = [this](char32_t& Key) { EditorFilenameKeyPress(Key); };
  else
    fCaption->Editor->OnKeyPress = [this](char32_t& Key) { EditorKeyPress(Key); };
  fCaption->Editor->SetVisible(true);
  fCaption->Editor->SetFocus();
}

bool TIECustomMView::TextEditorShown() const { return fCaption->Editor != nullptr; }
TIEInPlaceLineEditor* TIECustomMView::TextEditor() const { return fCaption->Editor.get(); }

void TIECustomMView::HideTextEditor(bool EnactChanges) {
  if (!fCaption->Editor) return;
  // Taken out first: what the handlers do may close the editor again.
  std::unique_ptr<TIEInPlaceLineEditor> editor = std::move(fCaption->Editor);
  const int32_t idx = fCaption->Index;
  const TIEMTextPos field = fCaption->Field;
  fCaption->Index = -1;
  if (EnactChanges) {
    std::string text = editor->Text();
    bool allow = true;
    // The handler can refuse the change by clearing allow; the stored caption then stays as it
    // was.
    if (OnEditText) OnEditText(this, idx, field, text, allow);
    if (allow && IE_SetDisplayText(idx, field, text)) InvalidateImage(idx);
  }
  editor->SetVisible(false);
  // Freed at the next close (or with the view): the key that closed it may still be in its handler.
  fCaption->Retired = std::move(editor);
  // The keyboard goes back to the view, except while it is being destroyed or has no parent.
  if (HasParent() && !fDestroying) SetFocus();
}

void TIECustomMView::EditorKeyDown(uint16_t& Key, TShiftState) {
  if (Key == VK_TAB || Key == VK_RETURN) {
    Key = 0;
    HideTextEditor(true);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    HideTextEditor(false);
  }
}

void TIECustomMView::EditorFilenameKeyPress(char32_t& Key) {
  if (ForbiddenInFileName(Key)) {
    IEControlBeep(BeepHand);
    Key = 0;
    return;
  }
  EditorKeyPress(Key);
}

void TIECustomMView::EditorKeyPress(char32_t& Key) {
  // Enter and Esc are acted on in EditorKeyDown; their characters are dropped here so that they do
  // not reach the text.
  if (Key == U'\r' || Key == U'\n' || Key == U'\x1B') Key = 0;
}
