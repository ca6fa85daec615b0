/*
 * Keeps a control's size, invalid area, scroll bars, focus and cursor as plain state. Scroll-bar,
 * cursor and surface changes call the host's listener directly, after the new state is stored, so
 * the host can read it back at once. Invalidated rectangles merge into one area that waits until
 * Repaint runs Paint and clears it. Posted messages return through the call queue, guarded by a
 * shared pointer cell that the destructor nulls.
 */
#include "platform/gui/control.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/gui/queued_call.h"

TCustomControl::TCustomControl() : fAlive(std::make_shared<TCustomControl*>(this)) {}

TCustomControl::~TCustomControl() {
  *fAlive = nullptr;
  IECancelQueuedCalls(this);
}

void TCustomControl::SetBounds(int32_t Left, int32_t Top, int32_t NewWidth, int32_t NewHeight) {
  fLeft = Left;
  fTop = Top;
  NewWidth = std::max(0, NewWidth);
  NewHeight = std::max(0, NewHeight);
  // A pure move ends here: the surface holds client pixels, which do not depend on Left and Top.
  if (NewWidth == fWidth && NewHeight == fHeight) return;
  fWidth = NewWidth;
  fHeight = NewHeight;
  Invalidate();
  Resize();
}

void TCustomControl::HandleNeeded() {
  if (fHandleAllocated) return;
  // Set before CreateWnd, so that a HandleNeeded call from inside it returns at once instead of
  // recursing.
  fHandleAllocated = true;
  CreateWnd();
}

void TCustomControl::RecreateWnd() {
  fHandleAllocated = false;
  HandleNeeded();
}

void TCustomControl::InvalidateRect(const TRect& R) {
  TRect r{std::max(0, R.Left), std::max(0, R.Top), std::min(fWidth, R.Right), std::min(fHeight, R.Bottom)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  // An empty area is replaced, not merged, or its zero corner would stretch the union to the
  // origin. Merging (0,0,10,10) with (50,50,60,60) gives (0,0,60,60).
  if (fInvalid.Right <= fInvalid.Left || fInvalid.Bottom <= fInvalid.Top)
    fInvalid = r;
  else
    fInvalid = {std::min(fInvalid.Left, r.Left), std::min(fInvalid.Top, r.Top), std::max(fInvalid.Right, r.Right),
                std::max(fInvalid.Bottom, r.Bottom)};
  NotifyHost();
}

void TCustomControl::PaintInvalid() {
  if (fInvalid.Right <= fInvalid.Left || fInvalid.Bottom <= fInvalid.Top) return;
  Repaint();
}

void TCustomControl::Repaint() {
  if (!SizesItsSurface() && (fSurface.Width() != fWidth || fSurface.Height() != fHeight))
    fSurface.SetSize(fWidth, fHeight);
  Paint();
  // Cleared only after Paint, so an area stays invalid if Paint throws, and what Paint itself
  // invalidates is dropped too.
  fInvalid = TRect{};
  fSurfaceChanged = true;
  NotifyHost();
}

bool TCustomControl::TakeSurfaceChanged() { return std::exchange(fSurfaceChanged, false); }

void TCustomControl::SurfaceDrawn() {
  fSurfaceChanged = true;
  NotifyHost();
}

void TCustomControl::SetScrollInfo(TScrollBarKind Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Position,
                                   bool DisableNoScroll) {
  TScrollBarState& s = fBars[Bar];
  s.Min = Min;
  s.Max = std::max(Min, Max);
  // With Min 0, Max 99 and Page 20, the last position is 99 - 19 = 80; Page 0 allows positions up
  // to Max.
  s.Page = std::clamp(Page, 0, s.Max - s.Min + 1);
  // The window system keeps the position where a full page still fits.
  s.Position = std::clamp(Position, s.Min, std::max(s.Min, s.Max - std::max(s.Page - 1, 0)));
  s.DisableNoScroll = DisableNoScroll;
  NotifyHost();
}

void TCustomControl::SetScrollPos(TScrollBarKind Bar, int32_t Position) {
  if (fBars[Bar].Position == Position) return;
  fBars[Bar].Position = Position;
  NotifyHost();
}

void TCustomControl::ShowScrollBar(TScrollBarKind Bar, bool Show) {
  if (fBars[Bar].Visible == Show) return;
  fBars[Bar].Visible = Show;
  NotifyHost();
}

void TCustomControl::EnableScrollBar(TScrollBarKind Bar, bool Enable) {
  if (fBars[Bar].Enabled == Enable) return;
  fBars[Bar].Enabled = Enable;
  NotifyHost();
}

void TCustomControl::SetCursor(TCursor Value) {
  if (fCursor == Value) return;
  fCursor = Value;
  NotifyHost();
}

void TCustomControl::SetFocus() {
  if (fFocused) return;
  DoEnter();
}

void TCustomControl::PostMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  std::weak_ptr<TCustomControl*> alive = fAlive;
  IEQueueCall(this, [alive, Msg, WParam, LParam] {
    // The lock keeps the cell alive, not the control; a null inside means that destruction has
    // begun.
    auto p = alive.lock();
    if (!p || !*p) return;
    try {
      (*p)->MessageReceived(Msg, WParam, LParam);
    } catch (const std::exception& e) {
      if (!(*p)->ReportError(e.what())) throw;
    }
  });
}

void TCustomControl::SetHostListener(std::function<void()> Changed, std::function<void(const std::string&)> Error) {
  fHostChanged = std::move(Changed);
  fHostError = std::move(Error);
}

void TCustomControl::NotifyHost() {
  if (fHostChanged) fHostChanged();
}

bool TCustomControl::ReportError(const std::string& Message) {
  if (!fHostError) return false;
  fHostError(Message);
  return true;
}
