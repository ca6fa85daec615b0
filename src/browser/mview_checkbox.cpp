// Check boxes and the strip of buttons of thumbnail cells: where they sit, how they are drawn,
// which one a point hits, and the checked state with its count.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_rows.h"
#include "io/multi_bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/style_primitives.h"
#include "platform/rtl/rounding.h"

namespace {

// The box drawn without a widget style: 13 x 13, a grey frame around a white square, a black tick.
constexpr int32_t PlainBoxSize = 13;

// Fallback for when the widget style does not draw the box. It sets the format and size itself, so
// an empty new bitmap is enough.
void DrawPlainBox(TBitmap* b, bool Checked) {
  b->SetPixelFormat(pf24bit);
  b->SetSize(PlainBoxSize, PlainBoxSize);
  TCanvas* c = b->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, PlainBoxSize, PlainBoxSize));
  c->Brush()->SetColor(TColor(0x808080));
  c->FrameRect(Rect(0, 0, PlainBoxSize, PlainBoxSize));
  if (!Checked) return;
  // A tick three pixels thick: down from (3, 5) to (5, 7), then up to (9, 3).
  for (int32_t t = 0; t < 3; ++t) {
    // The two strokes share (5, 7), so the second starts at i = 1 with (6, 6). Adding t repeats a
    // stroke one pixel lower; the lowest pixel is (5, 9), well inside the frame.
    for (int32_t i = 0; i <= 2; ++i) c->SetPixels(3 + i, 5 + i + t, clBlack);
    for (int32_t i = 1; i <= 4; ++i) c->SetPixels(5 + i, 7 - i + t, clBlack);
  }
}

// For these styles an automatic position means the vertical centre of the cell, and
// CheckboxTextIndent may reserve room beside the text.
bool SideTextStyle(TIEMStyle s) { return s == iemsFlatAndWide || s == iemsColumns || s == iemsFilenames; }

int32_t Scaled(double S, double v) { return int32_t(IERound(S * v)); }

} // namespace

// ---- Properties and the checked state ----

void TIECustomMView::SetCheckboxes(TIEMCheckboxType Value) {
  if (fCheckboxes == Value) return;
  fCheckboxes = Value;
  Invalidate();
}

void TIECustomMView::SetCheckboxPos(TIEMCheckboxPos Value) {
  if (fCheckboxPos == Value) return;
  fCheckboxPos = Value;
  Invalidate();
}

bool TIECustomMView::GetChecked(int32_t index) {
  const TIEImageInfo* info = Info(index);
  // A filtered entry reads as unchecked although its flag is kept, so the check shows again once
  // the entry is no longer filtered.
  return info && info->Checked && !info->Filtered;
}

void TIECustomMView::SetChecked(int32_t index, bool v) {
  TIEImageInfo* info = Info(index);
  if (!info || info->Checked == v) return;
  info->Checked = v;
  // A negative count means that the entries are not counted; it is left so, and CheckedCount walks
  // them when asked.
  if (fCheckedCount >= 0) fCheckedCount += v ? 1 : -1;
  InvalidateImage(index);
}

int32_t TIECustomMView::CheckedCount() {
  if (fCheckedCount < 0) {
    fCheckedCount = 0;
    for (int32_t i = 0; i < ImageCount(); ++i)
      if (GetChecked(i)) ++fCheckedCount;
  }
  return fCheckedCount;
}

void TIECustomMView::CheckAll() {
  LockPaint();
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (!GetImageFiltered(i)) SetChecked(i, true);
  NPUnlockPaint();
  Invalidate();
}

void TIECustomMView::UncheckAll() {
  LockPaint();
  // Unlike CheckAll, this clears the flag of filtered entries too, so that none of them comes back
  // checked when the filter goes.
  for (int32_t i = 0; i < ImageCount(); ++i) SetChecked(i, false);
  NPUnlockPaint();
  Invalidate();
}

void TIECustomMView::SetCheckboxParams(int32_t iHorzMargin, int32_t iVertMargin, TBitmap* CustomCheckedImage,
                                       TBitmap* CustomUncheckedImage) {
  fCheckboxMargins = TPoint{iHorzMargin, iVertMargin};
  // With no picture given, the view drops its own and the next DrawCheckbox renders the default
  // again. A given one is assigned to a bitmap the view owns, so the caller keeps its object.
  auto take = [](std::unique_ptr<TBitmap>& Own, TBitmap* Given) {
    if (!Given) {
      Own.reset();
      return;
    }
    if (!Own) Own = std::make_unique<TBitmap>();
    Own->Assign(Given);
  };
  take(fCheckedBitmap, CustomCheckedImage);
  take(fUncheckedBitmap, CustomUncheckedImage);
  Invalidate();
}

// ---- Geometry ----

TRect TIECustomMView::CalcCheckboxRect(TIEMCheckboxPos Pos, int32_t w, int32_t h, TPoint Margins, const TRect& C,
                                       bool ToClient) {
  int32_t left = 0, top = 0;
  switch (Pos) {
  case iecpTopLeft:
  case iecpBottomLeft:
  case iecpCenterLeft:
    left = C.Left + Margins.X;
    break;
  // The right-hand positions land here, and so would iecpAutomatic: callers must resolve it first,
  // as GetCheckboxRect and GetButtonRect do.
  default:
    left = C.Right - w - Margins.X;
    break;
  }
  switch (Pos) {
  case iecpTopLeft:
  case iecpTopRight:
    top = C.Top + Margins.Y;
    break;
  case iecpBottomLeft:
  case iecpBottomRight:
    top = C.Bottom - h - Margins.Y;
    break;
  default:
    // Centring ignores the vertical margin: a cell from 100 to 200 and a box 16 high give 100 +
    // (200 - 16 - 100) / 2 = 142.
    top = C.Top + (C.Bottom - h - C.Top) / 2;
    break;
  }
  // The cell is given in plane coordinates; taking off the scroll offset gives client pixels. With
  // ViewY at 300, a top of 342 becomes 42.
  if (ToClient) {
    left -= fLay.ViewX;
    top -= fLay.ViewY;
  }
  return Rect(left, top, left + w, top + h);
}

TRect TIECustomMView::CellRectOf(int32_t idx) {
  const TPoint cell = ThumbSizeInfo(itsCell);
  const int32_t x = GetImageX(idx), y = GetImageY(idx);
  return Rect(x, y, x + cell.X, y + cell.Y);
}

// Only the margins are scaled; the box has the size of the checked bitmap, which also stands for
// the unchecked one. While there is no such bitmap, the rectangle is empty.
TRect TIECustomMView::GetCheckboxRect(const TRect& CellRect, bool ToClient) {
  TIEMCheckboxPos pos = fCheckboxPos;
  if (pos == iecpAutomatic) pos = SideTextStyle(fStyle) ? iecpCenterLeft : iecpTopLeft;
  const double S = ScaleFactor();
  const TPoint margins{Scaled(S, fCheckboxMargins.X), Scaled(S, fCheckboxMargins.Y)};
  const int32_t w = fCheckedBitmap ? fCheckedBitmap->Width() : 0, h = fCheckedBitmap ? fCheckedBitmap->Height() : 0;
  return CalcCheckboxRect(pos, w, h, margins, CellRect, ToClient);
}

int32_t TIECustomMView::CheckboxTextIndent() {
  // Text moves aside only for a box that is shown permanently at the left of the cell.
  // iecpAutomatic counts as left because GetCheckboxRect turns it into iecpCenterLeft for these
  // styles.
  if (fCheckboxes != iecbAlways || !SideTextStyle(fStyle) || !fCheckedBitmap) return 0;
  if (fCheckboxPos != iecpTopLeft && fCheckboxPos != iecpBottomLeft && fCheckboxPos != iecpCenterLeft &&
      fCheckboxPos != iecpAutomatic)
    return 0;
  // The margin is kept on both sides of the box: 13 pixels with a margin of 4 at scale 1 give 13 +
  // 2 * 4 = 21.
  return fCheckedBitmap->Width() + 2 * Scaled(ScaleFactor(), fCheckboxMargins.X);
}

// ---- Drawing and hitting check boxes ----

void TIECustomMView::RenderCheckboxBitmap(std::unique_ptr<TBitmap>& Bitmap, bool Checked) {
  Bitmap = std::make_unique<TBitmap>();
  if (!IEDrawStyleCheckBox(Bitmap.get(), Checked)) DrawPlainBox(Bitmap.get(), Checked);
}

void TIECustomMView::DrawCheckbox(TCanvas* Canvas, int32_t idx, bool ToClient, bool Hover, const TRect& CellRect) {
  if (!Canvas || fCheckboxes == iecbNone || fLockPaint > 0) return;
  // The bitmaps are made on first use, and before GetCheckboxRect, which takes the box size from
  // the checked one.
  if (!fCheckedBitmap) RenderCheckboxBitmap(fCheckedBitmap, true);
  if (!fUncheckedBitmap) RenderCheckboxBitmap(fUncheckedBitmap, false);
  const TRect r = GetCheckboxRect(CellRect, ToClient);
  if (ToClient && (r.Right <= 0 || r.Bottom <= 0 || r.Left >= ClientWidth() || r.Top >= ClientHeight())) return;
  // A checked box is drawn in whatever mode got this far, an unchecked one only on hover or with
  // iecbAlways.
  if (GetChecked(idx))
    Canvas->Draw(r.Left, r.Top, fCheckedBitmap.get());
  else if (Hover || fCheckboxes == iecbAlways)
    Canvas->Draw(r.Left, r.Top, fUncheckedBitmap.get());
}

void TIECustomMView::DrawCheckboxOfImage(TCanvas* Canvas, int32_t idx, bool ToClient, bool Hover) {
  if (idx < 0 || idx >= ImageCount()) return;
  DrawCheckbox(Canvas, idx, ToClient, Hover, CellRectOf(idx));
}

int32_t TIECustomMView::CheckboxAtPos(int32_t X, int32_t Y) {
  // Without the checked bitmap the box has no size, so nothing can be hit.
  if (fCheckboxes == iecbNone || !fCheckedBitmap) return -1;
  const int32_t i = ImageAtPos(X, Y, true);
  if (i < 0) return -1;
  TRect r = GetCheckboxRect(CellRectOf(i), false);
  if (fThumbnailFrame && fThumbnailFrameSelected) {
    const double S = ScaleFactor();
    const int32_t dx = Scaled(S, fThumbnailFrameRect.Left), dy = Scaled(S, fThumbnailFrameRect.Top);
    r = Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
  }
  // The mouse point is moved into the plane, where the rectangle lies. The right and bottom edges
  // are outside: a box from 10 to 23 takes 10 to 22.
  const int32_t px = X + fLay.ViewX, py = Y + fLay.ViewY;
  return px >= r.Left && px < r.Right && py >= r.Top && py < r.Bottom ? i : -1;
}

void TIECustomMView::CheckboxClick(int32_t X, int32_t Y) {
  const int32_t i = CheckboxAtPos(X, Y);
  if (i < 0) return;
  // The handler runs before the flag is stored, so GetChecked still gives the old state inside it.
  bool v = !GetChecked(i);
  if (OnCheckboxClick) OnCheckboxClick(this, i, v);
  SetChecked(i, v);
}

// ---- Buttons ----

void TIECustomMView::AddThumbButtons(int32_t Count, int32_t Width, int32_t Height, TIEGetButtonEvent GetButtonEvent,
                                     TIEButtonClickEvent ButtonClickEvent, TIEMCheckboxPos Position, bool AlignVert,
                                     int32_t HMargin, int32_t VMargin, int32_t Spacing) {
  // The strip needs both handlers; lacking one, or with a negative count, it has no buttons. The
  // test must come before the moves below, after which the parameters no longer hold the handlers
  // reliably.
  fButtonCount = GetButtonEvent && ButtonClickEvent ? std::max(Count, 0) : 0;
  OnGetButton = std::move(GetButtonEvent);
  OnButtonClick = std::move(ButtonClickEvent);
  TIEMButtonParams* p = ButtonParams();
  p->SetButtonSize(Width, Height);
  p->SetPosition(Position);
  p->SetVertAlignment(AlignVert);
  p->SetHorzMargin(HMargin);
  p->SetVertMargin(VMargin);
  p->SetSpacing(Spacing);
  Invalidate();
}

int32_t TIECustomMView::ButtonsWidth(bool CheckShare) {
  if (fButtonCount <= 0) return 0;
  const TIEMButtonParams* p = ButtonParams();
  const double S = ScaleFactor();
  const int32_t w = p->VertAlignment() ? Scaled(1.0, S * p->Spacing() + p->ButtonWidth())
                                       : Scaled(S, double(p->ButtonWidth() + p->Spacing()) * fButtonCount);
  if (!CheckShare) return w;
  const int32_t cw = ThumbSizeInfo(itsCell).X;
  int32_t share = 0;
  if (fStyle == iemsFlatAndWide || fStyle == iemsFilenames) share = cw * 30 / 100;
  else if (fStyle == iemsColumns) share = cw * 20 / 100;
  else share = cw * 75 / 100;
  // A strip wider than its share counts as 0, which hides it as a whole. Three buttons of 16 in a
  // row with spacing 4 take 60 at scale 1: outside the side-text styles a cell 100 wide allows 75
  // and shows them, one 70 wide allows 52 and shows none.
  return w > share ? 0 : w;
}

void TIECustomMView::GetButtonRect(int32_t ButtonIndex, const TRect& CellRect, TRect& R, bool ToClient) {
  const TIEMButtonParams* p = ButtonParams();
  TIEMCheckboxPos pos = p->Position();
  if (pos == iecpAutomatic) pos = SideTextStyle(fStyle) ? iecpCenterRight : iecpTopRight;
  const bool vert = p->VertAlignment();
  const bool rightAnchor = pos == iecpTopRight || pos == iecpBottomRight || pos == iecpCenterRight;
  const bool bottomAnchor = pos == iecpBottomLeft || pos == iecpBottomRight;
  // A strip anchored at the right or bottom grows away from that edge, so the index is turned
  // round to keep button 0 leftmost or topmost. Of three buttons 16 wide with spacing 4 at the
  // right, button 2 has k = 0 and stays at the edge, while button 0 has k = 2 and d = -40.
  const bool reversed = (!vert && rightAnchor) || (vert && bottomAnchor);
  const int32_t k = reversed ? fButtonCount - ButtonIndex - 1 : ButtonIndex;
  const double S = ScaleFactor();
  R = CalcCheckboxRect(pos, Scaled(S, p->ButtonWidth()), Scaled(S, p->ButtonHeight()),
                       TPoint{Scaled(S, p->HorzMargin()), Scaled(S, p->VertMargin())}, CellRect, ToClient);
  // The step is rounded once and then multiplied, so the buttons stay evenly spaced at fractional
  // scales.
  const int32_t d = (reversed ? -1 : 1) * k * Scaled(S, p->ButtonWidth() + p->Spacing());
  if (vert)
    R = Rect(R.Left, R.Top + d, R.Right, R.Bottom + d);
  else
    R = Rect(R.Left + d, R.Top, R.Right + d, R.Bottom);
}

void TIECustomMView::DrawButtons(TBitmap* Dest, int32_t idx, const TRect& CellRect) {
  if (!Dest || fButtonCount <= 0 || fLockPaint > 0 || ButtonsWidth(true) == 0 || !OnGetButton) return;
  const TIEMButtonParams* p = ButtonParams();
  const double S = ScaleFactor();
  TIEBitmap b;
  // The back buffer as a bitmap for the glyphs drawn through their alpha: wrapped once for all
  // the cell's buttons.
  std::optional<TIEBitmap> wrap;
  for (int32_t i = 0; i < fButtonCount; ++i) {
    TRect r;
    GetButtonRect(i, CellRect, r, false);
    TIEBitmap* g = nullptr;
    // A kept picture spares the call of OnGetButton. A null one is skipped by the check after this
    // block.
    if (!KeptButtonImage(idx, i, g)) {
      b.Allocate(Scaled(S, p->ButtonWidth()), Scaled(S, p->ButtonHeight()), ie24RGB);
      // Cleared after Allocate and before the handler, so that the flag tells afterwards whether
      // the handler drew anything; if not, the button is left out.
      b.SetModified(false);
      OnGetButton(this, idx, i, &b);
      wrap.reset(); // the handler may have drawn on the back buffer too
      g = b.Modified() ? &b : nullptr;
    }
    if (!g || g->Width() <= 0 || g->Height() <= 0) continue;
    // The picture is centred, not stretched: 12 pixels in a button of 16 start 2 inside it, 20
    // pixels start 2 before it.
    const int32_t x = r.Left - fLay.ViewX + (r.Right - r.Left - g->Width()) / 2;
    const int32_t y = r.Top - fLay.ViewY + (r.Bottom - r.Top - g->Height()) / 2;
    if (!g->HasAlphaChannel()) {
      g->RenderToTBitmapEx(Dest, x, y, g->Width(), g->Height(), 0, 0, g->Width(), g->Height());
      continue;
    }
    if (IEMPlainBlendSource(g)) {
      // Mixed straight into the back buffer's rows (anywhere on it, as the renderer draws).
      const TIEMRows rows = IEMRowsOf(Dest, Rect(0, 0, Dest->Width(), Dest->Height()));
      // When the rows cannot be reached directly, the picture goes through the wrapped bitmap
      // below instead.
      if (rows.Row0) {
        IEMBlendRows(rows, g, x, y);
        continue;
      }
    }
    if (!wrap) wrap.emplace().EncapsulateTBitmap(Dest, false);
    g->RenderToTIEBitmapEx(&*wrap, x, y, g->Width(), g->Height(), 0, 0, g->Width(), g->Height(), true);
  }
}

int32_t TIECustomMView::ButtonAtPos(int32_t X, int32_t Y, int32_t& ButtonIndex) {
  // Set first, so that a miss on whichever path leaves -1 here as well.
  ButtonIndex = -1;
  // The same width test as in DrawButtons, so that a strip hidden for lack of room takes no
  // clicks.
  if (fButtonCount <= 0 || ButtonsWidth(true) < 1) return -1;
  const int32_t i = ImageAtPos(X, Y, true);
  if (i < 0) return -1;
  const TRect cell = CellRectOf(i);
  const int32_t px = X + fLay.ViewX, py = Y + fLay.ViewY;
  for (int32_t b = 0; b < fButtonCount; ++b) {
    TRect r;
    GetButtonRect(b, cell, r, false);
    if (px >= r.Left && px < r.Right && py >= r.Top && py < r.Bottom) {
      ButtonIndex = b;
      return i;
    }
  }
  return -1;
}

void TIECustomMView::ButtonClick(int32_t X, int32_t Y) {
  int32_t b = -1;
  const int32_t i = ButtonAtPos(X, Y, b);
  if (i >= 0 && OnButtonClick) OnButtonClick(this, i, b);
}

// ---- In the cell paint ----

void TIECustomMView::DrawCellControls(TBitmap* Dest, int32_t idx, int32_t x, int32_t y, int32_t cw, int32_t ch) {
  if (!HasCellControls()) return;
  // The cell as the plane has it: the painter's (x, y) are client pixels.
  const TRect cell = Rect(x + fLay.ViewX, y + fLay.ViewY, x + fLay.ViewX + cw, y + fLay.ViewY + ch);
  if (fCheckboxes != iecbNone) DrawCheckbox(Dest->Canvas(), idx, true, idx == fHoverLastIdx, cell);
  // Drawn after the check box, so a button covers it where the two overlap. Both get the plane
  // rectangle and take off the scroll offset themselves.
  if (fButtonCount > 0) DrawButtons(Dest, idx, cell);
}
