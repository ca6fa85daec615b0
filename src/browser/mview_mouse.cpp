// Hit testing and the mouse in the thumbnail view: clicks with Shift and Ctrl, selection at the
// release, right-click selection, the rubber band with automatic scrolling, dragging the view,
// hover, hints, the delayed caption editor after a second click, and the wheel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "browser/mview.h"
#include "browser/mview_user_action.h"
#include "platform/gui/cursors.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"

namespace {

// Messages the view posts to itself: another band step while the button stays down.
constexpr uint32_t MsgAutoScroll = 8034;
// How long a second click on the selected entry waits before the caption editor opens.
constexpr uint32_t TextEditDelay = 250;
// Pointer travel below which hover tracking does not look again.
constexpr int32_t HoverSlack = 10;

} // namespace

// ---- Hit testing ----

int32_t TIECustomMView::ImageAtGridPos(int32_t row, int32_t col) {
  // The target counts shown entries row by row. With a filter in force the loop finds the entry
  // that has exactly that many shown ones before it: with three columns and entry 1 filtered out,
  // row 1, column 0 is target 3 and gives entry 4.
  const int32_t target = row * CalcGridWidth() + col;
  if (target < 0) return target;
  // Without a filter the grid position is the index itself. It is not checked against
  // ImageCount(), so callers have to test the range.
  if (!FilteringInForce()) return target;
  int32_t shown = 0;
  for (int32_t i = 0; i < ImageCount(); ++i) {
    if (GetImageFiltered(i)) continue;
    if (shown == target) return i;
    ++shown;
  }
  return target;
}

// Turns a point into a grid slot by dividing by the slot size, then the slot into an index through
// ImageAtGridPos. ClientCoords says that x and y are relative to the window, so the scroll
// position is added; without it they already are positions in the scrolled content. CheckBounds
// also refuses points in the spacing around a cell.
int32_t TIECustomMView::ImageAtPosEx(int32_t x, int32_t y, bool CheckBounds, bool ClientCoords) {
  // In single mode the current frame is returned for every point, whatever CheckBounds says.
  if (fLay.DisplayMode == mdSingle) return fFrame;
  // The header row of the details style holds no entries.
  if (const int32_t header = ColumnHeaderHeight(); header > 0 && y < header) return -1;
  const TPoint o = GridOffset(), outer = ThumbSizeInfo(itsOuter, false);
  if (outer.X <= 0 || outer.Y <= 0) return -1;
  // With ViewX 300, no grid offset and slots 100 wide, client x 20 becomes 320 and falls in column
  // 3.
  const int32_t px = x - o.X + (ClientCoords ? fLay.ViewX : 0), py = y - o.Y + (ClientCoords ? fLay.ViewY : 0);
  const int32_t k = CalcGridWidth(), rows = CalcGridHeight();
  if (k <= 0 || rows <= 0) return -1;  // nothing shown
  // Points past the right or bottom end count as the last column or row, which lets a drag outside
  // the grid still find an entry when CheckBounds is off.
  int32_t col = std::min(px / outer.X, k - 1), row = std::min(py / outer.Y, rows - 1);
  if (IsRightToLeftLayout()) col = k - col - 1;
  if (fLay.CurrentGridWidth == 0) row = 0;
  int32_t idx = ImageAtGridPos(row, col);
  const int32_t n = ImageCount();
  if (idx >= 0 && idx < n && GetImageFiltered(idx)) return -1;
  // Behind the last entry nothing is hit, except with iemoRegion, where the last entry stands in
  // so that a band can end in the blank space.
  if (idx >= n) idx = fSel.Options.Contains(iemoRegion) ? n - 1 : -1;
  if (CheckBounds && idx >= 0) {
    const TPoint cell = ThumbSizeInfo(itsCell);
    const int32_t cx = GetImageX(idx) - (ClientCoords ? fLay.ViewX : 0), cy = GetImageY(idx) - (ClientCoords ? fLay.ViewY : 0);
    // Edges included: the last column and the last row of the cell are inside it.
    if (x < cx || y < cy || x > cx + cell.X - 1 || y > cy + cell.Y - 1) return -1;
  }
  return idx;
}

int32_t TIECustomMView::ImageAtPos(int32_t x, int32_t y, bool checkBounds) { return ImageAtPosEx(x, y, checkBounds, true); }

// Every call raises OnImageAtPos, also when nothing was hit (-1). Hover and the right-click test
// use ImageAtPosEx directly and so stay silent.
int32_t TIECustomMView::ImageAtPosWithEvent(int32_t x, int32_t y, bool CheckBounds, bool ClientCoords) {
  int32_t idx = ImageAtPosEx(x, y, CheckBounds, ClientCoords);
  if (OnImageAtPos) OnImageAtPos(this, idx, x, y);
  return idx;
}

// Gives the index at which something dropped at a client position goes in; ImageCount() means at
// the end. A column past the grid's width counts as the start of the next row: with four columns,
// row 1 and column 6 give 4 + 4 = 8.
int32_t TIECustomMView::InsertingPoint(int32_t x, int32_t y) {
  const TPoint o = GridOffset(), outer = ThumbSizeInfo(itsOuter);
  if (outer.X <= 0 || outer.Y <= 0) return ImageCount();
  const int32_t col = (fLay.ViewX + x - o.X) / outer.X, row = (fLay.ViewY + y - o.Y) / outer.Y;
  const int32_t k = CalcGridWidth();
  return std::min(row * k + (k > 0 && k < col ? k : col), ImageCount());
}

// ---- Click selection ----

void TIECustomMView::SelectRegion(int32_t X, int32_t Y) {
  // Without Shift the band replaces the selection. Everything is dropped here and the scan below
  // selects again what the band touches, so entries that a shrinking band leaves behind do not
  // stay selected.
  if (!IEIsKeyPressed(VK_SHIFT)) DeselectWithoutUpdate(true);
  // Both corners are in content coordinates. The press corner uses the scroll position of the
  // press, so it stays on its place in the content while the view scrolls: pressed at 50 with
  // ViewX 0, then scrolled to 200 with the pointer at 30, the band runs from 50 to 230.
  int32_t x1 = std::min(fHSVX1 + fHSX1, fLay.ViewX + X), x2 = std::max(fHSVX1 + fHSX1, fLay.ViewX + X);
  int32_t y1 = std::min(fHSVY1 + fHSY1, fLay.ViewY + Y), y2 = std::max(fHSVY1 + fHSY1, fLay.ViewY + Y);
  const int32_t n = ImageCount();
  const TPoint outer = ThumbSizeInfo(itsOuter), cell = ThumbSizeInfo(itsCell);
  // Nothing lies below the last entry, so a band pulled far down need not be probed there.
  if (n > 0) y2 = std::min(y2, GetImageY(n - 1) + cell.Y);
  // The band's bottom moves up to the last row that holds an entry.
  {
    // The probes go upwards in steps of the spacing plus one, and the band ends one step below the
    // first hit, since the cell's real edge lies between the two. With a spacing of 4, a start at
    // 300 and a cell ending at 292, the probes are 300, 295 and 290, and the band ends at 295.
    // This spares the scan below, which crosses empty space pixel by pixel, the blank rows at the
    // bottom.
    int32_t y = y2, before = y2;
    bool hit = false;
    while (y > y1 && !hit) {
      for (int32_t x = x1; x <= x2 && !hit; x += fLay.HorzBorder + 1)
        hit = ImageAtPosWithEvent(x, y, true, false) >= 0;
      if (hit) break;
      before = y;
      y -= fLay.VertBorder + 1;
    }
    y2 = hit ? before : y;
  }
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // A hit moves x to the next slot and nextY to the next row, so each cell costs few probes; only
  // gaps are crossed one pixel at a time. The max with x + 1 and y + 1 makes sure that both loops
  // advance.
  for (int32_t y = y1; y <= y2;) {
    int32_t nextY = y + 1;
    for (int32_t x = x1; x <= x2;) {
      const int32_t idx = ImageAtPosWithEvent(x, y, true, false);
      if (idx < 0) {
        ++x;
        continue;
      }
      // Entries kept by Shift are already selected and are left alone.
      if (!IsSelected(idx)) SelectWithoutUpdate(idx, true);
      x = std::max(x + 1, GetImageX(idx) + outer.X);
      nextY = std::max(y + 1, GetImageY(idx) + outer.Y);
    }
    y = nextY;
  }
  // The entries were selected without updates, so the change is reported once, after the whole
  // band.
  CallBitmapChangeEvents(iectGeneral);
  UpdateAttachedVevozAdView(true);
}

// Works from the press point that MouseDown stored. Ctrl, Shift or iemoForceCTRLKey make the
// selection additive for this call only; then either the band or the entry under the pointer is
// selected.
void TIECustomMView::SelectAtPos(int32_t X, int32_t Y, TShiftState Shift) {
  const bool saved = fSel.MultiSelecting;
  // Puts MultiSelecting back on every way out, including the early returns for the band and for a
  // miss. Otherwise one click with Ctrl would leave the view adding to the selection.
  struct TRestore {
    bool& f;
    bool v;
    ~TRestore() { f = v; }
  } restore{fSel.MultiSelecting, saved};
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssShift) || fSel.Options.Contains(iemoForceCTRLKey))
    fSel.MultiSelecting = true;
  // Only a pointer that has left the press point makes a band; a click in place goes on to the
  // single entry below.
  if (fSel.Options.Contains(iemoRegion) && (X != fHSX1 || Y != fHSY1)) {
    SelectRegion(X, Y);
    return;
  }
  const int32_t idx = ImageAtPosWithEvent(X, Y, fCheckThumbBoundsOnSelect, true);
  if (idx < 0) return;
  if (fSel.EnableMultiSelect && !(idx == fSel.SelectedImage && !fSel.MultiSelecting) && Shift.Contains(ssShift)) {
    auto add = [this](int32_t i) {
      if (i >= 0 && i < ImageCount() && i != fSel.SelectedImage && !IsSelected(i) && !GetImageFiltered(i))
        SelectWithoutUpdate(i, true);
    };
    const int32_t s = fSel.SelectedImage;
    if (!fSel.Options.Contains(iemoRegionOnShift)) {
      const int32_t dir = idx > s ? 1 : -1;
      for (int32_t i = s + dir; i != idx; i += dir) add(i);
    } else if (s >= 0) {
      // With iemoRegionOnShift the range is the rectangle between the two entries, not the run of
      // indexes. With four columns, entries 1 and 6 span rows 0 to 1 and columns 1 to 2, which
      // selects 1, 2, 5 and 6. Slots past the last entry can come up here; add drops them.
      const int32_t r1 = GetImageRow(s), c1 = GetImageCol(s), r2 = GetImageRow(idx), c2 = GetImageCol(idx);
      for (int32_t r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
        for (int32_t c = std::min(c1, c2); c <= std::max(c1, c2); ++c) {
          const int32_t i = ImageAtGridPos(r, c);
          if (i != idx) add(i);
        }
    }
  }
  // The entry under the pointer is selected last, after the entries between.
  SelectWithoutUpdate(idx, true);
  CallBitmapChangeEvents(iectGeneral);
  DoSelectionChanged();
}

// ---- Press, move, release ----

bool TIECustomMView::RightClickSelects(TMouseButton Button, int32_t X, int32_t Y) {
  // A right click on an entry that is already selected returns false, so a multi-selection
  // survives it. Where this returns true, the callers go on as for a plain left click, with the
  // modifiers dropped.
  if (Button != mbRight || !fSel.Options.Contains(iemoSelectOnRightClick)) return false;
  const int32_t idx = ImageAtPosEx(X, Y, true, true);
  return idx >= 0 && !IsSelected(idx);
}

// Stores the press (point, scroll position, entry and whether it was selected) for MouseMove and
// MouseUp, then selects at once, unless the option or a press on a selected entry defers that to
// the release.
void TIECustomMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  // Runs on every return, so the flag never stays set and the after-event follows all other work
  // of the press.
  struct TEnd {
    TIECustomMView* v;
    ~TEnd() {
      v->fUserAction = false;
      v->DoAfterEvent(ieaeMouseDown);
    }
  } end{this};
  fUserAction = true;
  fSel.PrevSelectedImage = -1;
  fLastMouseMoveX = X;
  fLastMouseMoveY = Y;
  // After DblClick this press only clears the flag. fMDown is not set, so the release that follows
  // neither selects nor starts the caption editor's timer.
  if (fDoubleClicking) {
    fDoubleClicking = false;
    return;
  }
  const bool plain = !Shift.Contains(ssCtrl) && !Shift.Contains(ssShift);
  // Remembered only when one entry alone was selected and no modifier is held. MouseUp compares it
  // with the selection to recognise a second click on the same entry.
  if (MultiSelectedImagesCount() == 1 && plain) fSel.PrevSelectedImage = fSel.SelectedImage;
  // A press on a column border of the header row starts resizing that column, nothing else.
  if (TextColumnMouseDown(X)) {
    fHSIdx = -1;
    SetMouseCapture(true);
    return;
  }
  if (fDrawMouseSelectionRect.Right != 0) InvalidateRect(fDrawMouseSelectionRect);
  HideTextEditor(true);
  if (CanFocus()) SetFocus();
  SetMouseCapture(true);
  fHSX1 = X;
  fHSY1 = Y;
  fHSVX1 = fLay.ViewX;
  fHSVY1 = fLay.ViewY;
  fHSIdx = ImageAtPosWithEvent(X, Y, fCheckThumbBoundsOnSelect, true);
  // This test always respects the cell's edges, whereas fHSIdx follows fCheckThumbBoundsOnSelect
  // and may name an entry whose cell was missed.
  const int32_t bounded = ImageAtPosEx(X, Y, true, true);
  fHSIdxSelected = bounded >= 0 && IsSelected(bounded);
  // A plain press on a selected entry must not break up a multi-selection yet, as it may begin a
  // drag. MouseUp reduces the selection to this entry if it was only a click.
  fSelectIdxOnMouseUp = fHSIdxSelected && plain && !fSel.Options.Contains(iemoForceCTRLKey) ? fHSIdx : -1;
  fLHSIdx = fHSIdx;
  fLastRegionIdx = bounded;
  fSel.HaveMultiselected = false;
  fMDown = true;
  fSel.ChangedSel = false;
  if (RightClickSelects(Button, X, Y)) {
    Button = mbLeft;
    Shift = TShiftState{};
  }
  // With iemoSelectOnMouseUp the checkboxes and buttons wait for the release as well.
  if (Button != mbLeft || fSel.Options.Contains(iemoSelectOnMouseUp)) return;
  int32_t btn = -1;
  if (CheckboxAtPos(X, Y) >= 0) {
    CheckboxClick(X, Y);
    return;
  }
  if (ButtonAtPos(X, Y, btn) >= 0) {
    ButtonClick(X, Y);
    return;
  }
  if (!fMouseInteract.Contains(mmiSelect)) return;
  const int32_t idx = ImageAtPosWithEvent(X, Y, fCheckThumbBoundsOnSelect, true);
  if (!DoSelectionChanging(idx)) return;
  if (Shift.Contains(ssShift) && fSel.EnableMultiSelect) {
    // A Shift click extends from ShiftStartIdx, which Shift clicks leave unchanged: with the start
    // at 2, a Shift click on 5 and then one on 3 leaves 2 to 3 selected. Without a start, entry 0
    // serves.
    const int32_t a = std::max(fSel.ShiftStartIdx, 0);
    const bool inclusive = fSel.SelectInclusive, multi = fSel.MultiSelecting;
    fSel.SelectInclusive = true;
    if (!fSel.MultiSelecting) {
      DeselectWithoutUpdate(true);
      SelectWithoutUpdate(a, true);
    }
    SelectAtPos(X, Y, TShiftState{ssShift});
    fSel.SelectInclusive = inclusive;
    fSel.MultiSelecting = multi;
    fSel.HaveMultiselected = true;
  } else if (!IsSelected(idx)) {
    fSel.ShiftStartIdx = idx;
    SelectAtPos(X, Y, Shift);
  } else {
    fSel.ShiftStartIdx = idx;
    // Ctrl takes the entry out of the selection only while others remain selected.
    if ((Shift.Contains(ssCtrl) || fSel.Options.Contains(iemoForceCTRLKey)) &&
        fSel.Options.Contains(iemoOptimizeForDragging) && MultiSelectedImagesCount() > 1 && idx >= 0)
      Deselect(idx);
    // Otherwise the selection waits for the release (so that it can be dragged).
  }
}

// Scrolls when the pointer is within 20 pixels of an edge or beyond it. The step is at least 10
// and grows with the distance outside, by a third above or left and by half below or right: 60
// pixels above gives 20, 60 below gives 30. The larger step serves both directions.
void TIECustomMView::BandAutoScroll(int32_t X, int32_t Y) {
  if (fMouseInteract.Contains(mmiScroll)) return;
  const int32_t w = ClientWidth(), h = ClientHeight();
  auto away = [](int32_t P, int32_t Extent) { return P < 0 ? std::abs(P) / 3 : std::max(P - Extent, 0) / 2; };
  const int32_t step = std::max({10, away(Y, h), away(X, w)});
  int32_t vx = fLay.ViewX, vy = fLay.ViewY;
  // The pointer must first travel more than 10 pixels, so that a press close to an edge does not
  // scroll at once.
  if (std::abs(Y - fHSY1) > 10) {
    if (Y < 20 && fLay.ViewY > 0) vy -= step;
    else if (Y > h - 20 && h < fLay.VHeight && fLay.ViewY < fLay.VHeight) vy += step;
  }
  if (std::abs(X - fHSX1) > 10) {
    if (X < 20 && fLay.ViewX > 0) vx -= step;
    else if (X > w - 20 && w < fLay.VWidth && fLay.ViewX < fLay.VWidth) vx += step;
  }
  if (vx == fLay.ViewX && vy == fLay.ViewY) return;
  const int32_t ox = fLay.ViewX, oy = fLay.ViewY;
  SetViewXY(vx, vy);
  // If the view did not move, no message is posted, and this ends the chain of automatic steps.
  if (ox == fLay.ViewX && oy == fLay.ViewY) return;
  DoViewChange(0);
  // MessageReceived answers with another MouseMove, which comes back here for the next step.
  PostMessage(MsgAutoScroll, 0, 0);
  if (fSel.Options.Contains(iemoHideSelectionRect)) Invalidate();
}

void TIECustomMView::UpdateHover(int32_t X, int32_t Y) {
  if (fHoverLastPos.X == -1) fHoverLastPos = TPoint{X, Y};
  if (fLockPaint > 0) return;
  if (std::abs(X - fHoverLastPos.X) <= HoverSlack && std::abs(Y - fHoverLastPos.Y) <= HoverSlack) return;
  const int32_t i = ImageAtPosEx(X, Y, true, true);
  if (i == fHoverLastIdx) return;
  if (fCheckboxes == iecbShowOnHover) {
    // The entry left behind is repainted so that its box goes away.
    if (fHoverLastIdx >= 0) InvalidateImage(fHoverLastIdx);
    fHoverLastIdx = i;
    // The box shows on the surface at once; the next paint draws it in the cell.
    if (i >= 0 && Surface()->Width() > 0) {
      fSurfaceIsBackBuffer = false;
      DrawCheckboxOfImage(Surface()->Canvas(), i, true, true);
      SurfaceDrawn();
    }
  } else if (fLay.DisplayMode != mdSingle && fLook.ThumbnailsBackgroundHover != clNone) {
    // Both the entry left and the one entered change their background, so both are repainted.
    if (fHoverLastIdx >= 0) InvalidateImage(fHoverLastIdx);
    if (i >= 0) InvalidateImage(i);
    fHoverLastIdx = i;
  }
}

// While the button is down this extends the band or drags the view; otherwise it looks for a hint.
// Hover and the column borders are followed in both cases.
void TIECustomMView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseMove(Shift, X, Y);
  std::string hint = OnGetHint && fShowThumbnailHint ? std::string() : fHint;
  TIEHintSource source = iehsControl;
  int32_t btn = -1;
  TUserAction user(fUserAction);
  fLastMouseMoveX = X;
  fLastMouseMoveY = Y;
  if (fResizingTextColClickX < 0) fResizingTextColIdx = -1;
  const int32_t px = X + fLay.ViewX, py = Y + fLay.ViewY;
  if (MouseCapture() && fMDown && fResizingTextColIdx < 0) {
    const bool band = fMouseInteract.Contains(mmiSelect) && fSel.EnableMultiSelect &&
                      !fSel.Options.Contains(iemoPreventRectSelection);
    if (band) {
      // i1 takes the nearest slot even in the spacing between cells, i2 only a cell really under
      // the pointer.
      const int32_t i1 = ImageAtPosEx(px, py, false, false), i2 = ImageAtPosEx(px, py, true, false);
      bool go = !fHSIdxSelected || !fSel.Options.Contains(iemoOptimizeForDragging);
      if (go && i1 >= 0 && i1 != fSel.SelectedImage) go = DoSelectionChanging(i1);
      if ((go && i1 != -1 && i1 != fLHSIdx) ||
          (fSel.Options.Contains(iemoRegion) && (i2 != fLastRegionIdx || i2 == -1))) {
        fLHSIdx = i1;
        fLastRegionIdx = i2;
        // The selection is built anew from the pressed entry to the pointer, so moving back
        // shrinks it: pressed on 2, moved to 6 and back to 4, it holds 2 to 4. Without Ctrl the
        // earlier selection is cleared first.
        const int32_t a = std::max(fHSIdx, 0);
        const bool inclusive = fSel.SelectInclusive, multi = fSel.MultiSelecting;
        fSel.SelectInclusive = true;
        fSel.MultiSelecting = Shift.Contains(ssCtrl) || fSel.Options.Contains(iemoForceCTRLKey);
        if (!fSel.MultiSelecting) DeselectWithoutUpdate(true);
        SelectWithoutUpdate(a, true);
        fSel.MultiSelecting = multi;
        SelectAtPos(X, Y, TShiftState{ssShift});
        fSel.SelectInclusive = inclusive;
        // Tells MouseUp, when it selects at the release, that the band has already done so.
        fSel.HaveMultiselected = true;
      }
      // Scrolls before the rectangle is computed, because its corner depends on the new scroll
      // position.
      BandAutoScroll(X, Y);
      if (!fSel.Options.Contains(iemoHideSelectionRect)) {
        fDrawMouseSelection = true;
        if (fDrawMouseSelectionRect.Right != 0) InvalidateRect(fDrawMouseSelectionRect);
        // The press corner moves with the content: pressed at 50, then scrolled right by 30, it is
        // now at 20.
        const int32_t sx = fHSVX1 + fHSX1 - fLay.ViewX, sy = fHSVY1 + fHSY1 - fLay.ViewY;
        fDrawMouseSelectionRect = Rect(std::min(sx, X), std::min(sy, Y), std::max(sx, X), std::max(sy, Y));
        InvalidateRect(Rect(fDrawMouseSelectionRect.Left, fDrawMouseSelectionRect.Top,
                            fDrawMouseSelectionRect.Right + 1, fDrawMouseSelectionRect.Bottom + 1));
      }
    }
    if (fMouseInteract.Contains(mmiScroll) && (X != fHSX1 || Y != fHSY1)) {
      // Counted from the press rather than from the last move, so the content stays under the
      // pointer even after the view has been held at an edge.
      SetViewXY(fHSVX1 - (X - fHSX1), fHSVY1 - (Y - fHSY1));
      DoViewChange(0);
    }
  } else if (fShowThumbnailHint && fLay.DisplayMode != mdSingle) {
    const int32_t i = ImageAtPosEx(px, py, true, false);
    hint.clear();
    if (i >= 0) GetImageHintText(i, hint);
    source = iehsThumbnail;
  }
  if (OnGetHint || IsLayerList()) {
    if (CheckboxAtPos(X, Y) >= 0) source = iehsCheckbox;
    else if (ButtonAtPos(X, Y, btn) >= 0) source = iehsButton;
  }
  UpdateHover(X, Y);
  TextColumnMouseMove(X, Y);
  if (fShowThumbnailHint) {
    const int32_t i = ImageAtPosEx(px, py, true, false);
    GetThumbnailHint(source, hint, btn, i);
    if (OnGetHint) OnGetHint(this, source, i, btn, hint);
    if (hint != fHint) fHint = hint;
  }
  if (Cursor() == crHSplit && fResizingTextColIdx < 0) SetCursor(crDefault);
}

// Finishes what the press began: removes the band, selects what was left for the release, ends the
// dragging of the view and may start the timer for the caption editor.
void TIECustomMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  struct TEnd {
    TIECustomMView* v;
    ~TEnd() {
      v->fUserAction = false;
      v->DoAfterEvent(ieaeMouseUp);
    }
  } end{this};
  fUserAction = true;
  fLastMouseMoveX = X;
  fLastMouseMoveY = Y;
  SetMouseCapture(false);
  if (TextColumnMouseUp()) return;
  if (fDrawMouseSelection || fDrawMouseSelectionRect.Right != 0) {
    fDrawMouseSelection = false;
    InvalidateRect(Rect(fDrawMouseSelectionRect.Left, fDrawMouseSelectionRect.Top, fDrawMouseSelectionRect.Right + 1,
                        fDrawMouseSelectionRect.Bottom + 1));
    fDrawMouseSelectionRect = TRect{};
  }
  // No press is open, for instance after a double click, and there is nothing to select.
  if (!fMDown) return;
  fMDown = false;
  if (fDragging || fPlaying) return;
  // If the press has already selected the entry this is false, and the right button leaves at the
  // next test.
  if (RightClickSelects(Button, X, Y)) {
    Button = mbLeft;
    Shift = TShiftState{};
  }
  if (Button != mbLeft) return;
  int32_t btn = -1;
  // Checkboxes and buttons were already handled at the press unless selecting waits for the
  // release, so a release on one must not select its entry.
  const bool onControl = CheckboxAtPos(X, Y) >= 0 || ButtonAtPos(X, Y, btn) >= 0;
  if (fSel.Options.Contains(iemoSelectOnMouseUp)) {
    if (CheckboxAtPos(X, Y) >= 0) CheckboxClick(X, Y);
    else if (ButtonAtPos(X, Y, btn) >= 0) ButtonClick(X, Y);
    else if (!fSel.HaveMultiselected && fMouseInteract.Contains(mmiSelect) &&
             DoSelectionChanging(ImageAtPosEx(X, Y, fCheckThumbBoundsOnSelect, true)))
      SelectAtPos(X, Y, Shift);
  } else if (fMouseInteract.Contains(mmiSelect) && !fSel.ChangedSel && !onControl) {
    if (!fHSIdxSelected || !fSel.Options.Contains(iemoOptimizeForDragging)) {
      if (DoSelectionChanging(ImageAtPosEx(X, Y, fCheckThumbBoundsOnSelect, true))) SelectAtPos(X, Y, Shift);
    } else if (fSelectIdxOnMouseUp >= 0) {
      // A plain click inside a multi-selection selects only that entry, at the release.
      DeselectWithoutUpdate(false);
      SetSelectedImage(fSelectIdxOnMouseUp);
    }
  }
  if (fMouseInteract.Contains(mmiScroll)) SetViewXY(fHSVX1 - (X - fHSX1), fHSVY1 - (Y - fHSY1));
  TextColumnHeaderRelease(X, Y);
  // The entry was already the only one selected before this click, so the click asks for its
  // caption. The timer leaves time for a double click, which resets PrevSelectedImage and so
  // cancels the editor.
  if (fSel.SelectedImage >= 0 && fSel.SelectedImage == fSel.PrevSelectedImage && !Shift.Contains(ssCtrl) &&
      !Shift.Contains(ssShift) && !fReadOnly) {
    if (!fTextEditTimer) {
      fTextEditTimer = std::make_unique<TTimer>();
      fTextEditTimer->SetEnabled(false);
      fTextEditTimer->SetInterval(TextEditDelay);
      fTextEditTimer->OnTimer = [this](TObject*) { DelayedTextEdit(); };
    }
    // Off and on again restarts the full delay.
    fTextEditTimer->SetEnabled(false);
    fTextEditTimer->SetEnabled(true);
  }
}

void TIECustomMView::DelayedTextEdit() {
  // The timer would repeat, so it is stopped first; the selection is then checked again because it
  // may have changed during the delay.
  if (fTextEditTimer) fTextEditTimer->SetEnabled(false);
  if (fSel.PrevSelectedImage >= 0 && fSel.PrevSelectedImage == fSel.SelectedImage) ShowTextEditor(true);
}

void TIECustomMView::DblClick() {
  fDoubleClicking = true;
  TIEView::DblClick();
  fSel.PrevSelectedImage = -1;
}

void TIECustomMView::MessageReceived(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  if (Msg == MsgAutoScroll) {
    // The band goes on scrolling while the button is held and the mouse stands still.
    if (fMDown && IEIsPrimaryMouseButtonDown()) MouseMove(TShiftState{}, fLastMouseMoveX, fLastMouseMoveY);
    return;
  }
  if (Msg == MsgPlayStep) {
    PlayStep();
    return;
  }
  TIEView::MessageReceived(Msg, WParam, LParam);
}

// ---- The wheel ----

void TIECustomMView::MouseWheelScroll(int32_t Direction, int32_t, int32_t) {
  // Ctrl selects the alternative settings only if they have an action; otherwise the normal ones
  // apply with Ctrl too.
  const TIEMouseWheelParams& p =
      IEIsKeyPressed(VK_CONTROL) && fMouseWheelParamsAlt.Action != iemwNone ? fMouseWheelParamsAlt : fMouseWheelParams;
  if (p.Action == iemwNone) return;
  const int32_t d = p.InvertDirection ? -Direction : Direction;
  TUserAction user(fUserAction);
  switch (p.Action) {
  case iemwVScroll: {
    // A grid width of 0 is the layout in a single row, where the wheel scrolls sideways.
    const bool horizontal = fLay.CurrentGridWidth == 0;
    const TPoint outer = ThumbSizeInfo(itsOuter);
    const int32_t extent = horizontal ? outer.X : outer.Y;
    // A relative step is in eighths of a slot: a slot of 120 with Value 3 scrolls by 45 pixels.
    const int32_t by = p.Variation == iemwAbsolute ? p.Value * d : int32_t(std::trunc(extent / 8.0 * p.Value)) * d;
    if (horizontal)
      SetViewX(fLay.ViewX + by);
    else
      SetViewY(fLay.ViewY + by);
    DoViewChange(0);
    break;
  }
  case iemwZoom: {
    // A relative step is a percentage of the current zoom but at least 1, so a small zoom still
    // changes: 10 percent of 4 rounds to 0 and becomes 1.
    double z = p.Variation == iemwAbsolute ? fLay.Zoom + p.Value * d
                                           : fLay.Zoom + std::max(IERound(p.Value * fLay.Zoom / 100.0), int64_t(1)) * d;
    // Bounded before the comparison, so a zoom already at its limit raises neither event.
    z = BoundUserZoom(z);
    if (z > fLay.Zoom && OnZoomIn) OnZoomIn(this, z);
    else if (z < fLay.Zoom && OnZoomOut) OnZoomOut(this, z);
    // A handler may ask for more: the cells still stay within the view.
    SetZoom(BoundUserZoom(z));
    // The view's origin scales with the zoom while the columns change: the selected entry would
    // drift away.
    if (fSel.AlwaysVisible) EnsureSelectedVisible();
    DoViewChange(1);
    break;
  }
  case iemwNavigate:
    Seek(d >= 0 ? ieioSeekNext : ieioSeekPrior);
    break;
  case iemwZoomView:
    SetStyleLevel(GetStyleLevel() - d);
    break;
  default:
    break;
  }
}
