// The navigation buttons over the image, and the view's members that make and show them.
#include "view/tool_buttons.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/cursor_ids.h"
#include "view/vevozad_view.h"

namespace {

// Left to right.
constexpr TIEVButton kRowOrder[] = {iebtPrevious, iebtZoomOut, iebtZoomIn, iebtNext};

// Faces and glyphs (TColor: blue in the high byte).
constexpr TColor kFace = TColor(0x404040);
// With blue in the high byte, 0x8C5A28 is blue 0x8C, green 0x5A, red 0x28: a mid blue. The pressed
// face below is a darker blue.
constexpr TColor kFaceHot = TColor(0x8C5A28);
constexpr TColor kFacePressed = TColor(0x5A3214);
constexpr TColor kEdge = TColor(0xC0C0C0);
constexpr TColor kGlyph = TColor(0xFFFFFF);
constexpr TColor kGlyphDisabled = TColor(0x808080);

// Meant for Previous and Next alone: whatever is not Previous steps forward.
TIEIOSeekDestination stepOf(TIEVButton Button, TShiftState Shift) {
  const bool toEnd = Shift.Contains(ssShift);
  if (Button == iebtPrevious) return toEnd ? ieioSeekFirst : ieioSeekPrior;
  return toEnd ? ieioSeekLast : ieioSeekNext;
}

// R is taken as square: the width alone sets the corner rounding, the centre and the glyph, so a
// size of 32 gives g = 8 and t = 2.
void drawButton(TCanvas* Canvas, TIEVButton Button, const TRect& R, TIEVButtonState State) {
  const int32_t size = R.Right - R.Left;
  const TColor face = State == iebstPressed ? kFacePressed : State == iebstHot ? kFaceHot : kFace;
  const TColor glyph = State == iebstDisabled ? kGlyphDisabled : kGlyph;
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetColor(State == iebstHot ? kGlyph : kEdge);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(face);
  const int32_t round = std::max(2, size / 3);
  Canvas->RoundRect(R.Left, R.Top, R.Right, R.Bottom, round, round);

  const int32_t cx = R.Left + size / 2, cy = R.Top + size / 2;
  const int32_t g = std::max(2, size / 4), t = std::max(1, size / 16);
  Canvas->Pen()->SetColor(glyph);
  Canvas->Brush()->SetColor(glyph);
  switch (Button) {
    case iebtPrevious:
      Canvas->Polygon({TPoint{cx + g / 2, cy - g}, TPoint{cx + g / 2, cy + g}, TPoint{cx - g, cy}});
      break;
    case iebtNext:
      Canvas->Polygon({TPoint{cx - g / 2, cy - g}, TPoint{cx - g / 2, cy + g}, TPoint{cx + g, cy}});
      break;
    // Zoom in draws the upright bar, then falls through for the level one, which makes the plus.
    // Both are 2t + 1 thick and 2g + 1 long, 5 by 17 at size 32, so they stay symmetrical about
    // the centre pixel.
    case iebtZoomIn:
      Canvas->FillRect(TRect{cx - t, cy - g, cx + t + 1, cy + g + 1});
      [[fallthrough]];
    case iebtZoomOut:
      Canvas->FillRect(TRect{cx - g, cy - t, cx + g + 1, cy + t + 1});
      break;
  }
}

} // namespace

// Hot and pressed must not outlive their button: a leftover fPressed would make MouseMoveExclusive
// go on claiming every move. Going through setHot also gives the cursor back.
void TIEButtonInteraction::SetButtons(TIEVButtons Value) {
  if (Value == fButtons) return;
  fButtons = Value;
  if (fHot >= 0 && !fButtons.Contains(TIEVButton(fHot))) setHot(-1);
  if (fPressed >= 0 && !fButtons.Contains(TIEVButton(fPressed))) fPressed = -1;
  repaint();
}

void TIEButtonInteraction::SetSize(int32_t Value) {
  // Clamped before the comparison, so asking for 3 when the size is already 8 repaints nothing.
  Value = std::max(Value, 8);
  if (Value == fSize) return;
  fSize = Value;
  repaint();
}

void TIEButtonInteraction::SetMargin(int32_t Value) {
  if (Value == fMargin) return;
  fMargin = Value;
  repaint();
}

void TIEButtonInteraction::SetSpacing(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == fSpacing) return;
  fSpacing = Value;
  repaint();
}

// The press and the hot button are dropped before the base class takes the new value, so the
// repaint inside setHot still sees the old fEnabled.
void TIEButtonInteraction::SetEnabled(bool Value) {
  if (!Value) {
    fPressed = -1;
    if (fHot >= 0) setHot(-1);
  }
  TIEUserInteraction::SetEnabled(Value);
}

// The index counts shown buttons only. With all four shown at the default sizes in a 400 by 300
// client area, the row is 4 * 32 + 3 * 6 = 146 wide and starts at 127; Zoom in, index 2, lies at
// 127 + 2 * 38 = 203, with its top at 300 - 12 - 32 = 256.
TRect TIEButtonInteraction::ButtonRect(TIEVButton Button) const {
  if (!fParent || !fButtons.Contains(Button)) return TRect{};
  int32_t count = 0, index = 0;
  for (TIEVButton b : kRowOrder) {
    if (!fButtons.Contains(b)) continue;
    if (b == Button) index = count;
    ++count;
  }
  const int32_t row = count * fSize + (count - 1) * fSpacing;
  const int32_t left = (fParent->ClientWidth() - row) / 2 + index * (fSize + fSpacing);
  const int32_t top = fParent->ClientHeight() - fMargin - fSize;
  return TRect{left, top, left + fSize, top + fSize};
}

int32_t TIEButtonInteraction::ButtonAt(int32_t X, int32_t Y) const {
  for (TIEVButton b : kRowOrder) {
    const TRect r = ButtonRect(b);
    // Right and bottom are exclusive, so the empty rectangle of a button not shown can never
    // match. The state comes last, which limits the OnButtonState calls to the button under the
    // point.
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom && ButtonState(b) != iebstHidden) return b;
  }
  return -1;
}

TIEVButtonState TIEButtonInteraction::ButtonState(TIEVButton Button) const {
  bool visible = true;
  if (OnButtonState) OnButtonState(fParent, Button, visible);
  if (!visible) return iebstHidden;
  // Without a handler that knows better, stepping is possible when the file has a frame that way.
  if (!OnButtonState && (Button == iebtPrevious || Button == iebtNext) && fParent &&
      !fParent->canSeekDirect(Button == iebtPrevious ? ieioSeekPrior : ieioSeekNext, false))
    return iebstDisabled;
  // A pressed button looks pressed only while the pointer is over it. During a press no other
  // button turns hot.
  if (fPressed == Button) return fHot == Button ? iebstPressed : iebstNormal;
  if (fHot == Button && fPressed < 0) return iebstHot;
  return iebstNormal;
}

bool TIEButtonInteraction::DoButtonClick(TIEVButton Button, TShiftState Shift) {
  bool handled = false;
  if (OnButtonClick) OnButtonClick(fParent, Button, Shift, handled);
  return handled;
}

void TIEButtonInteraction::ClickButton(TIEVButton Button, TShiftState Shift) {
  // The handler is asked first, even without a parent; only the built-in actions need the view.
  if (DoButtonClick(Button, Shift) || !fParent) return;
  switch (Button) {
    case iebtPrevious:
    case iebtNext: fParent->seekDirect(stepOf(Button, Shift), false); break;
    case iebtZoomIn: fParent->ZoomIn(); break;
    case iebtZoomOut: fParent->ZoomOut(); break;
  }
}

bool TIEButtonInteraction::MouseDownExclusive(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  const int32_t b = ButtonAt(X, Y);
  if (b < 0) return false;
  // Relies on the order of the enum: normal, hot and pressed all lie above disabled.
  if (Button == mbLeft && ButtonState(TIEVButton(b)) > iebstDisabled) {
    fPressed = b;
    fHot = b;
    repaint();
  }
  // A press on a button, even a disabled one, never reaches the image below it.
  return true;
}

bool TIEButtonInteraction::MouseMoveExclusive(TShiftState, int32_t X, int32_t Y, bool Captured) {
  const int32_t b = ButtonAt(X, Y);
  // A disabled button counts as none here. Dragging off the pressed button clears fHot but keeps
  // fPressed, so coming back shows it pressed again.
  setHot(b >= 0 && ButtonState(TIEVButton(b)) > iebstDisabled ? b : -1);
  // A drag the view started goes on over the buttons.
  return fPressed >= 0 || (b >= 0 && !Captured);
}

bool TIEButtonInteraction::MouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (fPressed < 0) return false;
  // Another mouse button released during a left press is claimed, but the press goes on.
  if (Button != mbLeft) return true;
  const TIEVButton b = TIEVButton(fPressed);
  // Cleared before the click, so a handler that changes the buttons or asks their state finds no
  // press under way.
  fPressed = -1;
  repaint();
  // Released away from the button: no click, as with any push button.
  if (ButtonAt(X, Y) == b && ButtonState(b) > iebstDisabled) ClickButton(b, Shift);
  return true;
}

void TIEButtonInteraction::MouseLeave() {
  setHot(-1);
}

void TIEButtonInteraction::setHot(int32_t Button) {
  if (Button == fHot) return;
  const bool wasHot = fHot >= 0;
  fHot = Button;
  // The cursor changes only between no hot button and some hot button; sliding straight from one
  // button to the next keeps the hand.
  if (Button >= 0 && !wasHot)
    SetTempCursor(crHandPoint);
  else if (Button < 0 && wasHot)
    RestoreCursor();
  repaint();
}

void TIEButtonInteraction::repaint() {
  if (fEnabled) Refresh();
}

TIEButtonInteraction::TDrawn TIEButtonInteraction::currentLook() const {
  TDrawn d;
  for (TIEVButton b : kRowOrder) {
    // Indexed by enum value, not by place in the row, so the values must stay within 0 to 3.
    d.Rects[size_t(b)] = ButtonRect(b);
    d.States[size_t(b)] = fButtons.Contains(b) ? ButtonState(b) : iebstHidden;
  }
  return d;
}

bool TIEButtonInteraction::NeedBackBufferUpdate() {
  // Rectangles are compared along with states, so a resized client area counts as a change too.
  return !(currentLook() == fDrawn);
}

void TIEButtonInteraction::PaintBackBuffer(TIEBitmap* BackBuffer) {
  // Recorded ahead of the early returns, since otherwise NeedBackBufferUpdate would keep reporting
  // a change. The loop draws from this record, so what is drawn and what is remembered cannot
  // differ.
  fDrawn = currentLook();
  if (!BackBuffer || BackBuffer->Width() <= 0 || BackBuffer->Height() <= 0) return;
  TCanvas* canvas = BackBuffer->Canvas();
  if (!canvas) return;
  for (TIEVButton b : kRowOrder)
    if (fDrawn.States[size_t(b)] != iebstHidden)
      drawButton(canvas, b, fDrawn.Rects[size_t(b)], fDrawn.States[size_t(b)]);
}

// ---- The view's members ----

TIEButtonInteraction* TVevozAdView::ButtonParams() {
  if (!fTools.Buttons) {
    // The buttons lie over everything: a press on one must reach them before any tool that would
    // act on the image below, so they head the list.
    fTools.List.insert(fTools.List.begin(), std::make_unique<TIEButtonInteraction>(this));
    // The list owns the object; this plain pointer stays good while the entry is in the list, even
    // if later insertions shift it.
    fTools.Buttons = static_cast<TIEButtonInteraction*>(fTools.List.front().get());
  }
  return fTools.Buttons;
}

TIEVButtons TVevozAdView::ShowButtons() const {
  return fTools.Buttons ? fTools.Buttons->Buttons() : TIEVButtons{};
}

void TVevozAdView::SetShowButtons(TIEVButtons Value) {
  // An empty set on a view that never had buttons returns here, before ButtonParams would create
  // them.
  if (Value == ShowButtons()) return;
  TIEButtonInteraction* b = ButtonParams();
  b->SetButtons(Value);
  b->SetEnabled(!Value.Empty());
  SetInteractionHint("", 0, 0, "");
  Update();
}
