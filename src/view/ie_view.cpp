/*
 * Gives the views their shared base: background and wallpaper settings, scroll bars, bitmap change
 * listeners and the version overlay. A typical setter stores its value, sets fUpdateReason and
 * then calls Update(), so that the reason is in place when the update runs. Scroll bar changes go
 * through small wrappers to the control, while the view keeps its own flags for which bars are
 * shown. The listener list may change while its listeners are being called, and the code that
 * walks it allows for that.
 */
#include "view/ie_view.h"

#include <algorithm>

#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/rounding.h"

namespace {
bool gDebugOverlay = false;
}  // namespace

void IESetDebugOverlay(bool Value) { gDebugOverlay = Value; }
bool IEDebugOverlay() { return gDebugOverlay; }

// ---- Scroll-bar calls ----

void IESetScrollRange(TCustomControl* Control, TScrollBarKind Bar, int32_t Min, int32_t Max, double Page,
                      double Position, bool, bool DisableNoScroll) {
  Control->SetScrollInfo(Bar, Min, Max, int32_t(IETrunc(Page)), int32_t(IETrunc(Position)), DisableNoScroll);
}

void IESetScrollPos(TCustomControl* Control, TScrollBarKind Bar, bool, double Position) {
  Control->SetScrollPos(Bar, int32_t(IETrunc(Position)));
}

void IEShowScrollBar(TCustomControl* Control, TScrollBarKind Bar, bool Show) { Control->ShowScrollBar(Bar, Show); }

void IEEnableScrollBar(TCustomControl* Control, TScrollBarKind Bar, bool Enable) {
  Control->EnableScrollBar(Bar, Enable);
}

TIEScrollCommand IEScrollCodeToCommand(int32_t Code) {
  // SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK, SB_TOP,
  // SB_BOTTOM, SB_ENDSCROLL.
  static const TIEScrollCommand commands[] = {iescLineUp,   iescLineDown, iescPageUp, iescPageDown, iescPosition,
                                              iescPosition, iescTop,      iescBottom, iescEndScroll};
  // The codes 0 to 8 index the table; both thumb codes end up as iescPosition, and so does any
  // code outside that range.
  return Code >= 0 && Code < 9 ? commands[Code] : iescPosition;
}

TIEView::TIEView() : fWallpaper(std::make_unique<TPicture>()) {
  fMouseWheelParams.Action = fMouseWheelParams.ActionDefault = iemwZoom;
  fMouseWheelParamsAlt.Action = fMouseWheelParamsAlt.ActionDefault = iemwNone;
}

TIEView::~TIEView() {
  // Each listener leaves the list before it is called, so a callback that removes itself finds
  // nothing to erase, and the loop tests the list again in case a callback removed others.
  while (!fBmpChange.empty()) {
    std::unique_ptr<TListener> first = std::move(fBmpChange.front());
    fBmpChange.pop_front();
    if (first->Callback) first->Callback(this, iectDestroying);
  }
}

void* TIEView::RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback) {
  fBmpChange.push_back(std::make_unique<TListener>(TListener{std::move(Callback)}));
  // The handle is the listener's address; it stays the same while the list changes, as the
  // listener has its own allocation.
  return fBmpChange.back().get();
}

void TIEView::RemoveBitmapChangeEvent(void* Handle) {
  if (!Handle) return;
  auto it = std::find_if(fBmpChange.begin(), fBmpChange.end(),
                         [Handle](const std::unique_ptr<TListener>& l) { return l.get() == Handle; });
  if (it == fBmpChange.end()) return;
  // A listener that is running keeps its callback alive until it returns.
  (*it)->Callback = nullptr;
  fBmpChange.erase(it);
}

void TIEView::CallBitmapChangeEvents(TIEChangeType Change) {
  // Listeners may remove themselves or others while they run: walk a snapshot of the handles and
  // skip those that are gone.
  std::vector<TListener*> snapshot;
  for (auto& l : fBmpChange) snapshot.push_back(l.get());
  for (TListener* l : snapshot) {
    // The snapshot may hold pointers to freed listeners, so the pointer is compared with the list
    // before it is used. Listeners added during the run aren't in the snapshot and wait for the
    // next change.
    const bool present = std::any_of(fBmpChange.begin(), fBmpChange.end(),
                                     [l](const std::unique_ptr<TListener>& p) { return p.get() == l; });
    if (!present) continue;
    // The callback is copied because a listener that removes itself destroys the stored one while
    // it runs.
    TIEBitmapChangeEvent call = l->Callback;
    if (call) call(this, Change);
  }
}

void TIEView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  if (Value == fBackgroundStyle) return;
  fBackgroundStyle = Value;
  Invalidate();
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetBackgroundColor2(TColor Value) {
  if (Value == fBackgroundColor2) return;
  fBackgroundColor2 = Value;
  Invalidate();
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetGradientDir(TIEGDIPlusGradient Value) {
  if (Value == fGradientDir) return;
  fGradientDir = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetGradientEndColor(TColor Value) {
  if (Value == fGradientEndColor) return;
  fGradientEndColor = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetWallpaper(const TPicture* Value) {
  if (Value)
    fWallpaper->Bitmap()->Assign(Value->Bitmap());
  else
    fWallpaper = std::make_unique<TPicture>();
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetWallpaperStyle(TIEWallpaperStyle Value) {
  if (Value == fWallpaperStyle) return;
  fWallpaperStyle = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor Color1, TColor Color2) {
  fChessboardSize = Size;
  fChessboardBrushStyle = BrushStyle;
  if (Color1 != clNone) SetBackground(Color1);
  if (Color2 != clNone) fBackgroundColor2 = Color2;
}

void TIEView::SetBorderStyle(TBorderStyle Value) {
  if (Value == fBorderStyle) return;
  fBorderStyle = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TIEView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  if (HasParent() && HandleAllocated()) {
    if (Value != ssVertical && Value != ssBoth) ShowScrollBars(ssVertical, false);
    if (Value != ssHorizontal && Value != ssBoth) ShowScrollBars(ssHorizontal, false);
    fUpdateReason = ieurComponentStuffChanged;
    Update();
  }
}

void TIEView::SetScrollBarsAlwaysVisible(bool Value) {
  fScrollBarsAlwaysVisible = Value;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

TScrollStyle TIEView::CurrentScrollBars() const {
  if (fHScrollBarVisible && fVScrollBarVisible) return ssBoth;
  if (fHScrollBarVisible) return ssHorizontal;
  if (fVScrollBarVisible) return ssVertical;
  return ssNone;
}

void TIEView::SetScrollBarState(TScrollStyle Kind, bool Visible, double Page, double Position) {
  auto apply = [&](TScrollBarKind bar) {
    if (Visible) {
      // The range is fixed at 0 to 65535, so Page and Position must be scaled to it by the caller:
      // half-way is about 32767.
      IESetScrollRange(this, bar, 0, 65535, Page, Position, true, false);
      IEEnableScrollBar(this, bar, true);
    } else {
      // Visible false doesn't hide the bar: it gets an empty range and is disabled, and
      // ShowScrollBars(Kind, true) below runs in both cases.
      IESetScrollRange(this, bar, 0, 0, 0, 0, true, true);
      IEEnableScrollBar(this, bar, false);
    }
  };
  if (Kind == ssVertical || Kind == ssBoth) apply(sbVertical);
  if (Kind == ssHorizontal || Kind == ssBoth) apply(sbHorizontal);
  ShowScrollBars(Kind, true);
}

void TIEView::ShowScrollBars(TScrollStyle Kind, bool Show) {
  // The flags stand for the real state of the bars, and calls that change nothing are skipped.
  // Showing a bar past this method would leave its flag wrong.
  if ((Kind == ssVertical || Kind == ssBoth) && fVScrollBarVisible != Show) {
    IEShowScrollBar(this, sbVertical, Show);
    fVScrollBarVisible = Show;
  }
  if ((Kind == ssHorizontal || Kind == ssBoth) && fHScrollBarVisible != Show) {
    IEShowScrollBar(this, sbHorizontal, Show);
    fHScrollBarVisible = Show;
  }
}

TCanvas* TIEView::GetCanvas() { return Surface()->Canvas(); }

std::string TIEView::VevozAdVersion() const { return IEGlobalSettings()->VevozAdVersion().VersionStr; }

void TIEView::CreateWnd() {
  if (fInitialized) return;
  // Set before InitializeView(), so a nested call returns at once; the view is also initialised
  // just once if the window is created again.
  fInitialized = true;
  InitializeView();
}

// The int16_t cast reads the low 16 bits as a signed number: 0xFF88 is -120 and scrolls by 1,
// while 120 scrolls by -1.
bool TIEView::MouseWheel(TShiftState, int32_t WheelDelta, int32_t X, int32_t Y) {
  // One notch per message, whatever the delta.
  MouseWheelScroll(int16_t(WheelDelta) > 0 ? -1 : 1, X, Y);
  return true;
}

// ---- Version overlay ----

void TIEView::SetDrawVersion(bool Value) {
  fDrawVersion = Value;
  Invalidate();
  Repaint();
}

void TIEView::DrawVersionInfo(TCanvas* Canvas, const std::string& DebugText, int32_t Margin) {
  if (!Canvas) return;
  // The font has to be set before TextExtent, which measures with it.
  Canvas->Font()->SetName("Arial");
  Canvas->Font()->SetColor(clBlack);
  Canvas->Font()->SetHeight(16);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(TColor(0xFFFFFF));
  const std::string version = " VevozAd v" + IEGlobalSettings()->VevozAdVersion().VersionStr + " - 24/8/2023 ";
  int32_t bottom = ClientHeight() - Margin;
  if (IEDebugOverlay() && !DebugText.empty()) {
    const std::string debug = " Debugging: " + DebugText + " ";
    const TSize d = Canvas->TextExtent(debug);
    Canvas->TextOut(ClientWidth() - Margin - d.cx, bottom - d.cy, debug);
    bottom -= d.cy;
  }
  const TSize v = Canvas->TextExtent(version);
  Canvas->TextOut(ClientWidth() - Margin - v.cx, bottom - v.cy, version);
}
