// Keyboard navigation of the thumbnail view: the arrow, page, Home and End keys move (and with
// Shift or Ctrl extend) the selection, letters jump to the next matching file name, and the
// select-all and caption-edit shortcuts.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "browser/mview.h"
#include "browser/mview_user_action.h"
#include "core/settings.h"
#include "platform/gui/control_alerts.h"
#include "platform/gui/input_state.h"
#include "platform/gui/shortcut_word.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr uint32_t BeepExclamation = 0x30;

} // namespace

// ---- Finding shown entries ----

int32_t TIECustomMView::FindUnfilteredImage(int32_t idx, int32_t dir, int32_t count) {
  const int32_t n = ImageCount();
  // Counts shown entries from idx in direction dir. A count of 0 accepts the start itself and may
  // turn round at an end. A count above 0 looks beyond the start, and if the list ends too soon
  // the start comes back unchanged.
  if (n == 0) return -1;
  if (idx == INT32_MAX) dir = -1;
  int32_t cur = idx < n ? idx : n - 1;
  const int32_t fallback = std::min(cur, n - 1);
  if (count == 0 && cur >= 0 && !GetImageFiltered(cur)) return cur;
  // With count 0 this is reached when the start itself cannot be taken, so one shown entry is
  // enough. Example: entries 0 and 1 filtered, idx 0, dir -1: the edge test flips dir to 1, entry
  // 1 does not count, entry 2 is returned.
  const int32_t target = count == 0 ? 1 : count;
  int32_t found = 0;
  for (int32_t steps = 1; steps <= n; ++steps) {
    if (n < 2) dir = 0;
    if ((cur <= 0 && dir < 0) || (cur >= n - 1 && dir > 0)) {
      if (found > 0 || count > 0) return fallback;
      dir = -dir;
    }
    cur += dir;
    if (cur >= 0 && cur < n && !GetImageFiltered(cur)) ++found;
    if (found >= target) return cur;
  }
  return fallback;
}

// ---- Moving the selection ----

void TIECustomMView::ClearHover() {
  fHoverLastPos = TPoint{-1, -1};
  fHoverLastIdx = -1;
}

// Turns the direction into a target index, asks DoSelectionChanging, then selects and scrolls. An
// anchor above -1 selects the range from it to the target if multi-selection is enabled. The
// result is true once the change was allowed, even if the target was selected already.
bool TIECustomMView::SeekSelection(TIESeek pos, int32_t anchor) {
  const int32_t n = ImageCount();
  if (n == 0) return false;
  ClearHover();
  const int32_t k = CalcGridWidth();
  const int32_t outerH = ThumbSizeInfo(itsOuter).Y;
  const int32_t rows = outerH > 0 ? (ClientHeight() - fLay.VertBorder) / outerH : 0;
  // Swapped before the switch, because a right-to-left layout places the next entry on the left.
  // Prior and next follow the list order and stay as they are.
  if (IsRightToLeftLayout()) {
    if (pos == iskLeft) pos = iskRight;
    else if (pos == iskRight) pos = iskLeft;
  }
  const int32_t s = fSel.SelectedImage;
  const bool oneRow = fLay.CurrentGridWidth == 0;
  int32_t t = -1;
  switch (pos) {
  case iskLeft:
  case iskPrior:
    if (s >= 0) t = FindUnfilteredImage(s, -1, 1);
    break;
  case iskRight:
  case iskNext:
    if (s >= -1) t = FindUnfilteredImage(s, 1, 1);
    break;
  case iskUp:
    // A step up is k shown entries, not the index minus k, because filtered entries take no cell.
    // The test holds a selection in the first row: with k 4 and s 2, 2 - 4 is below 0 and t stays
    // -1.
    if (s >= 0 && (oneRow || s - k >= 0)) t = FindUnfilteredImage(s, -1, oneRow ? 1 : k);
    break;
  case iskDown:
    if (s >= -1 && (oneRow || n > s + k)) t = FindUnfilteredImage(s, 1, oneRow ? 1 : k);
    break;
  case iskFirst:
    t = FindUnfilteredImage(0, -1, 0);
    break;
  case iskLast:
    t = FindUnfilteredImage(INT32_MAX, 1, 0);
    break;
  case iskPagDown:
    if (s >= -1) t = FindUnfilteredImage(s, 1, std::max(1, k * rows));
    break;
  case iskPagUp:
    if (s >= 0) t = FindUnfilteredImage(s, -1, std::max(1, k * rows));
    break;
  }
  bool result = false;
  if (t >= 0 && DoSelectionChanging(t)) {
    result = true;
    const bool multi = fSel.MultiSelecting, inclusive = fSel.SelectInclusive;
    if (anchor > -1 && fSel.EnableMultiSelect) {
      // The range joins the emptied list at once (a range may hold every entry); the target comes
      // last, so that it is the selected entry.
      HideTextEditor(false);
      ClearMultiSelection(true);
      fSel.MultiSelecting = fSel.SelectInclusive = true;
      // Anchor 3 and target 6 add 3, 4 and 5 here; anchor 6 and target 3 add 4, 5 and 6.
      for (int32_t i = std::min(anchor, t); i <= std::max(anchor, t); ++i) {
        if (i == t || GetImageFiltered(i)) continue;
        fSel.MultiSelected.push_back(i);
        DoImageSelect(i);
      }
      fSel.NeedSorting = true;
      Invalidate();
      fSel.SelectedImage = -1;
    } else if (fSel.MultiSelecting && fSel.SelectInclusive) {
      // Selected again, the target moves to the end of the list.
      std::erase(fSel.MultiSelected, t);
    }
    SetSelectedImageEx(t, true);
    fSel.MultiSelecting = multi;
    fSel.SelectInclusive = inclusive;
  }
  // Also runs when the move was refused or had no target, so a selected entry that was scrolled
  // away comes back.
  if (fSel.SelectedImage >= 0 && GetImageVisibility(fSel.SelectedImage) != 2) ScrollSelectedIntoView(pos);
  return result;
}

void TIECustomMView::ScrollSelectedIntoView(TIESeek pos) {
  const TIEImageInfo* info = Info(fSel.SelectedImage);
  if (!info) return;
  const TPoint outer = ThumbSizeInfo(itsOuter);
  const int32_t hg = HorizontalGap(), X = info->X, Y = info->Y;
  // Backward moves bring the entry to the top or left edge, forward moves to the bottom or right.
  // With Y 600, an outer height of 120 and a client height of 500, moving down asks for origin
  // 220. The setters clamp the result to the plane.
  switch (pos) {
  case iskLeft:
  case iskPrior:
    SetViewXY(X - hg, Y - fLay.VertBorder);
    break;
  case iskRight:
  case iskNext:
    SetViewXY(X + outer.X - ClientWidth(), Y + outer.Y - ClientHeight());
    break;
  case iskUp:
  case iskPagUp:
    SetViewY(Y - fLay.VertBorder);
    if (GetImageVisibility(fSel.SelectedImage) != 2) SetViewX(X - hg);
    break;
  case iskDown:
  case iskLast:
  case iskPagDown:
    SetViewY(Y + outer.Y - ClientHeight());
    if (GetImageVisibility(fSel.SelectedImage) != 2) SetViewX(X + outer.X - ClientWidth());
    break;
  case iskFirst:
    SetViewXY(0, 0);
    break;
  }
}

bool TIECustomMView::SelectSeek(char C) {
  const int32_t n = ImageCount();
  if (n == 0) return false;
  ClearHover();
  const char want = char(std::toupper(static_cast<unsigned char>(C)));
  // Starting after the selected entry and wrapping lets a repeated letter walk through its
  // matches. With 5 entries and entry 3 selected the order is 4, 0, 1, 2. If the selected entry is
  // the sole match, the result is false.
  const int32_t start = fSel.SelectedImage >= 0 ? fSel.SelectedImage + 1 : 0;
  for (int32_t step = 0; step < n; ++step) {
    const int32_t i = (start + step) % n;
    if (i == fSel.SelectedImage) continue;
    const std::string name = ExtractFileName(GetImageFileName(i));
    if (name.empty() || std::toupper(static_cast<unsigned char>(name[0])) != want || GetImageFiltered(i)) continue;
    SetSelectedImageEx(i, true);
    if (GetImageVisibility(i) != 2) ScrollSelectedIntoView(GetImageY(i) < fLay.ViewY ? iskUp : iskDown);
    return true;
  }
  return false;
}

// ---- Keys ----

bool TIECustomMView::WantSpecialKey(uint16_t CharCode, TShiftState Shift) {
  return (CharCode >= VK_PRIOR && CharCode <= VK_DOWN) || TIEView::WantSpecialKey(CharCode, Shift);
}

void TIECustomMView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  // The destructor runs on each way out below, early returns and exceptions included, so the flag
  // is cleared and the after-event sent.
  struct TEnd {
    TIECustomMView* v;
    ~TEnd() {
      v->fUserAction = false;
      v->DoAfterEvent(ieaeKeyDown);
    }
  } end{this};
  fUserAction = true;
  // Keys do nothing to a playing view but what the inherited handling does.
  if (fPlaying) return;
  const TShortCut sc = IEShortCutOf(Key, Shift);
  const TIEGlobalSettings* settings = IEGlobalSettings();
  if (!fReadOnly && sc == settings->KeyboardShortcuts(iesRename)) {
    ShowTextEditor(false);
    return;
  }
  const bool navigation = Key >= VK_PRIOR && Key <= VK_DOWN;
  // Moving the selection wins over scrolling when both interactions are enabled.
  if (navigation && fKeyInteract.Contains(mkiMoveSelected)) {
    const bool multi = fSel.MultiSelecting, inclusive = fSel.SelectInclusive;
    if (fSel.EnableMultiSelect && (Shift.Contains(ssCtrl) || Shift.Contains(ssShift)))
      fSel.MultiSelecting = fSel.SelectInclusive = true;
    int32_t anchor = -1;
    // The anchor outlives the key press: from entry 4, Shift+Right selects 4 to 5 and a second
    // press 4 to 6, as ShiftStartIdx still holds 4. A navigation key without Shift stores -1 and
    // so ends the range.
    if (Shift.Contains(ssShift)) anchor = fSel.ShiftStartIdx != -1 ? fSel.ShiftStartIdx : fSel.SelectedImage;
    TIESeek seek = iskDown;
    switch (Key) {
    case VK_PRIOR: seek = iskPagUp; break;
    case VK_NEXT: seek = iskPagDown; break;
    case VK_END: seek = iskLast; break;
    case VK_HOME: seek = iskFirst; break;
    case VK_LEFT: seek = iskLeft; break;
    case VK_UP: seek = iskUp; break;
    case VK_RIGHT: seek = iskRight; break;
    default: seek = iskDown; break;
    }
    SeekSelection(seek, anchor);
    fSel.ShiftStartIdx = anchor;
    fSel.MultiSelecting = multi;
    fSel.SelectInclusive = inclusive;
    DoViewChange(0);
    return;
  }
  if (navigation && fKeyInteract.Contains(mkiScrollView)) {
    switch (Key) {
    case VK_PRIOR: DoVScroll(iescPageUp, 0); break;
    case VK_NEXT: DoVScroll(iescPageDown, 0); break;
    case VK_END: DoVScroll(iescBottom, 0); break;
    case VK_HOME: DoVScroll(iescTop, 0); break;
    case VK_UP: DoVScroll(iescLineUp, 0); break;
    case VK_DOWN: DoVScroll(iescLineDown, 0); break;
    case VK_LEFT: DoHScroll(iescLineUp, 0); break;
    case VK_RIGHT: DoHScroll(iescLineDown, 0); break;
    default: break;
    }
    return;
  }
  // Select-all has no single target, so -99 is passed in place of an entry index. If it is
  // refused, the key goes on to the letter test.
  if (fKeyInteract.Contains(mkiMoveSelected) && sc == settings->KeyboardShortcuts(iesSelectAll) &&
      DoSelectionChanging(-99)) {
    SelectAll();
    return;
  }
  const bool letter = (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z');
  if (Shift.Empty() && fKeyInteract.Contains(mkiLetterNavigation) && letter) {
    if (!SelectSeek(char(Key))) IEControlBeep(BeepExclamation);
    // Cleared whether or not a name matched, so the caller, which shares the reference, sees no
    // key left.
    Key = 0;
  }
}

// ---- Focus ----

void TIECustomMView::Enter() {
  TIEView::Enter();
  if (fLook.HideSelectionOnDefocus) Invalidate();
}

void TIECustomMView::Exit() {
  TIEView::Exit();
  if (fLook.HideSelectionOnDefocus) Invalidate();
}
