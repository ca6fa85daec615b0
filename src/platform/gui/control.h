#pragma once
// TCustomControl: the window surface of a platform-neutral control (the image view, the
// thumbnail view). The control paints into Surface(); a Qt widget of this layer shows it and
// forwards input, and tests drive the same entries headless and read the surface's pixels.
//
// Invalidation, scroll-bar state, focus and the cursor are plain state here: the host reads it
// when the control tells it that something changed (its listener), never by polling.
// Messages that the control posts to itself run as queued calls on the GUI thread
// (IEProcessQueuedCalls pumps them without an event loop); they are dropped when the control goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/cursor_ids.h" // TCursor and the standard cursors
#include "platform/gui/tbitmap.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TFont;

enum TShiftStateItem : int { ssShift = 0, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssPen, ssTouch };
using TShiftState = TIESet<TShiftStateItem, 16>;
// The Shift, Ctrl and Alt keys held now, as IEIsKeyPressed (input_state.h) sees them.
TShiftState IEGetShiftState();

enum TMouseButton : int { mbLeft = 0, mbRight, mbMiddle };
enum TScrollStyle : int { ssNone = 0, ssHorizontal, ssVertical, ssBoth };
enum TBorderStyle : int { bsNone = 0, bsSingle };
enum TScrollBarKind : int { sbHorizontal = 0, sbVertical };

// One entry of a context menu or hover toolbar, enabled when its command can run now.
// A menu item captioned IEMenuSeparator is a separator line.
inline constexpr const char* IEMenuSeparator = "-";
struct TIEMenuItem {
  std::string Caption;
  int32_t Command = 0;
  bool Enabled = true;
};
// A menu for one view mode: its identifier is 11000 + the mode.
struct TIEMenuModel {
  int32_t Id = 0;
  std::vector<TIEMenuItem> Items;
};

// The state of one window scroll bar as the control set it last.
struct TScrollBarState {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Page = 0;
  int32_t Position = 0;
  bool Visible = false;
  bool Enabled = true;
  bool DisableNoScroll = false;
};

class TCustomControl : public TObject {
public:
  TCustomControl();
  // Drops the messages still queued for this control.
  ~TCustomControl() override;

  // ---- Size ----
  int32_t ClientWidth() const { return fWidth; }
  int32_t ClientHeight() const { return fHeight; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // Resizes the client area (negative counts as 0), invalidates all and calls Resize().
  void SetBounds(int32_t Left, int32_t Top, int32_t NewWidth, int32_t NewHeight);
  void SetSize(int32_t NewWidth, int32_t NewHeight) { SetBounds(fLeft, fTop, NewWidth, NewHeight); }
  int32_t Left() const { return fLeft; }
  int32_t Top() const { return fTop; }
  TRect ClientRect() const { return Rect(0, 0, fWidth, fHeight); }

  // ---- Window ----
  // A control has a window once a host shows it or a test calls HandleNeeded; CreateWnd runs
  // then (once per window).
  bool HandleAllocated() const { return fHandleAllocated; }
  void HandleNeeded();
  // Drops the window and makes a new one (CreateWnd runs again).
  void RecreateWnd();
  bool HasParent() const { return fHasParent; }
  void SetHasParent(bool Value) { fHasParent = Value; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool Value) { fVisible = Value; }
  bool ComponentDesigning() const { return false; }

  // ---- Painting ----
  // What the host shows: the control copies its back buffer here when it paints.
  TBitmap* Surface() { return &fSurface; }
  // The area that waits for a paint, as the union of every invalidated rectangle (empty: none).
  TRect InvalidRect() const { return fInvalid; }
  // True once the surface has been painted since the last call (then false again): the host
  // shows it whole when the control painted on its own (Repaint) rather than in the host's paint.
  bool TakeSurfaceChanged();
  // The control drew on its surface outside a paint (an overlay animated by a timer): the host
  // shows the surface again.
  void SurfaceDrawn();
  void Invalidate() { InvalidateRect(ClientRect()); }
  void InvalidateRect(const TRect& R);
  // The window's paint message: when something is invalid, Paint() runs and the invalid area
  // is cleared. The host (or a test) calls it.
  void PaintInvalid();
  // Paints at once, invalid or not.
  void Repaint();
  // Brings the control up to date; the base paints what is invalid. Views override it.
  virtual void Update() { PaintInvalid(); }

  // ---- Scroll bars ----
  const TScrollBarState& ScrollBar(TScrollBarKind Bar) const { return fBars[Bar]; }
  void SetScrollInfo(TScrollBarKind Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Position, bool DisableNoScroll);
  void SetScrollPos(TScrollBarKind Bar, int32_t Position);
  void ShowScrollBar(TScrollBarKind Bar, bool Show);
  void EnableScrollBar(TScrollBarKind Bar, bool Enable);

  // ---- Focus and cursor ----
  bool Focused() const { return fFocused; }
  void SetFocus();
  bool CanFocus() const { return fVisible; }
  TCursor Cursor() const { return fCursor; }
  void SetCursor(TCursor Value);
  bool TabStop() const { return fTabStop; }
  void SetTabStop(bool Value) { fTabStop = Value; }
  // Mouse capture while a button is held.
  bool MouseCapture() const { return fCapture; }
  void SetMouseCapture(bool Value) { fCapture = Value; }

  // ---- Input entries (the host or a test calls these) ----
  void DoMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) { MouseDown(Button, Shift, X, Y); }
  void DoMouseMove(TShiftState Shift, int32_t X, int32_t Y) { MouseMove(Shift, X, Y); }
  void DoMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) { MouseUp(Button, Shift, X, Y); }
  void DoDblClick() { DblClick(); }
  // One wheel message; Handled true means the platform already used it. Returns whether the
  // control handled it.
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) { return MouseWheel(Shift, WheelDelta, X, Y); }
  void DoKeyDown(uint16_t& Key, TShiftState Shift) { KeyDown(Key, Shift); }
  void DoKeyUp(uint16_t& Key, TShiftState Shift) { KeyUp(Key, Shift); }
  void DoKeyPress(char32_t& Key) { KeyPress(Key); }
  void DoScroll(TScrollBarKind Bar, int32_t Code, int32_t Position) { Scroll(Bar, Code, Position); }
  // Files dropped on the control (UTF-8 paths, in the order given).
  void DoDropFiles(const std::vector<std::string>& Files) { DropFiles(Files); }
  // The pointer left the control.
  void DoMouseLeave() { MouseLeave(); }
  // The font of the window the control sits in changed (the host's font).
  void DoHostFontChanged(const TFont* Font) { HostFontChanged(Font); }
  // Asked before a key goes down: true when the control takes the key itself.
  virtual bool WantSpecialKey(uint16_t, TShiftState) { return false; }
  // A right click asks for a menu: Handled with the menu in PopupMenu().
  virtual void DoContextPopup(TPoint, bool& Handled) { Handled = false; }
  virtual const TIEMenuModel& PopupMenu() const {
    static const TIEMenuModel none;
    return none;
  }
  virtual void ExecuteMenuCommand(int32_t) {}
  // The floating toolbar the host shows over the control while it has the focus or the pointer;
  // null for none. Its commands go through ExecuteMenuCommand.
  virtual const TIEMenuModel* HoverToolbar() const { return nullptr; }
  void DoEnter() { fFocused = true; Enter(); }
  void DoExit() { fFocused = false; Exit(); }

  // ---- Messages to self ----
  // Queues Message for this control; it runs through MessageReceived on the GUI thread. What it
  // raises goes to the host's error listener (without one it travels on to the queued-call pump).
  void PostMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam);

  // ---- The host ----
  // Changed is told, on the GUI thread, whenever what the host shows may have changed: an area
  // was invalidated, the surface painted, a scroll bar, the cursor or the hover toolbar changed.
  // The host coalesces the calls into one sync. Error receives what the control raised where no
  // caller could take it. Empty functions: nobody listens.
  void SetHostListener(std::function<void()> Changed, std::function<void(const std::string&)> Error);
  void NotifyHost();
  // Hands Message to the host's error listener; false when there is none.
  bool ReportError(const std::string& Message);

  // Events of the control, as the toolkit gives them to the application.
  std::function<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)> OnMouseDown;
  std::function<void(TObject*, TShiftState, int32_t, int32_t)> OnMouseMove;
  std::function<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)> OnMouseUp;
  std::function<void(TObject*)> OnResize;

protected:
  virtual void CreateWnd() {}
  virtual void Paint() {}
  // True for a control whose Paint gives the surface its size and format itself (copying a back
  // buffer over it): Repaint then leaves it alone rather than making it once more.
  virtual bool SizesItsSurface() const { return false; }
  virtual void Resize() {
    if (OnResize) OnResize(this);
  }
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
  }
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
  }
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
  }
  virtual void DblClick() {}
  virtual bool MouseWheel(TShiftState, int32_t, int32_t, int32_t) { return false; }
  virtual void KeyDown(uint16_t&, TShiftState) {}
  virtual void KeyUp(uint16_t&, TShiftState) {}
  virtual void KeyPress(char32_t&) {}
  virtual void Scroll(TScrollBarKind, int32_t, int32_t) {}
  virtual void Enter() {}
  virtual void Exit() {}
  virtual void MessageReceived(uint32_t, intptr_t, intptr_t) {}
  virtual void DropFiles(const std::vector<std::string>&) {}
  virtual void MouseLeave() {}
  virtual void HostFontChanged(const TFont*) {}

private:
  int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  bool fHandleAllocated = false;
  bool fHasParent = false;
  bool fVisible = true;
  bool fFocused = false;
  bool fTabStop = false;
  bool fCapture = false;
  TCursor fCursor = crDefault;
  TRect fInvalid;
  TScrollBarState fBars[2];
  TBitmap fSurface;
  bool fSurfaceChanged = false;
  std::function<void()> fHostChanged;
  std::function<void(const std::string&)> fHostError;
  // Lets a queued message find out whether its control still lives.
  std::shared_ptr<TCustomControl*> fAlive;
};
