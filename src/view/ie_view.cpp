#include "view/ie_view.h"

#include <algorithm>

#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"

TIEView::TIEView() : fWallpaper(std::make_unique<TPicture>()) {
  fMouseWheelParams.Action = fMouseWheelParams.ActionDefault = iemwZoom;
  fMouseWheelParamsAlt.Action = fMouseWheelParamsAlt.ActionDefault = iemwNone;
}

TIEView::~TIEView() {
  while (!fBmpChange.empty()) {
    std::unique_ptr<TListener> first = std::move(fBmpChange.front());
    fBmpChange.pop_front();
    if (first->Callback) first->Callback(this, iectDestroying);
  }
}

void* TIEView::RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback) {
  fBmpChange.push_back(std::make_unique<TListener>(TListener{std::move(Callback)}));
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
    const bool present = std::any_of(fBmpChange.begin(), fBmpChange.end(),
                                     [l](const std::unique_ptr<TListener>& p) { return p.get() == l; });
    if (!present) continue;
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
      SetScrollInfo(bar, 0, 65535, int32_t(Page), int32_t(Position), false);
      EnableScrollBar(bar, true);
    } else {
      SetScrollInfo(bar, 0, 0, 0, 0, true);
      EnableScrollBar(bar, false);
    }
  };
  if (Kind == ssVertical || Kind == ssBoth) apply(sbVertical);
  if (Kind == ssHorizontal || Kind == ssBoth) apply(sbHorizontal);
  ShowScrollBars(Kind, true);
}

void TIEView::ShowScrollBars(TScrollStyle Kind, bool Show) {
  if ((Kind == ssVertical || Kind == ssBoth) && fVScrollBarVisible != Show) {
    ShowScrollBar(sbVertical, Show);
    fVScrollBarVisible = Show;
  }
  if ((Kind == ssHorizontal || Kind == ssBoth) && fHScrollBarVisible != Show) {
    ShowScrollBar(sbHorizontal, Show);
    fHScrollBarVisible = Show;
  }
}

void TIEView::CreateWnd() {
  if (fInitialized) return;
  fInitialized = true;
  InitializeView();
}

bool TIEView::MouseWheel(TShiftState, int32_t WheelDelta, int32_t X, int32_t Y) {
  // One notch per message, whatever the delta.
  MouseWheelScroll(int16_t(WheelDelta) > 0 ? -1 : 1, X, Y);
  return true;
}
