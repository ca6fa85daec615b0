// What the view tells its owner (view changes, I/O work), the navigator link, stepping through
// frames or layers, and smooth scrolling and zooming on a timer.
#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/numeric.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/media_player.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"
#include "view/view_playback.h"

// ---- Notifications ----

void TVevozAdView::DoViewChange(int32_t Change) {
  if (OnViewChange) OnViewChange(this, Change);
  LayersUpdateTextEditorBounds();
  if (fNavigator) SyncNavigator();
  UpdateHoverToolbar();
}

void TVevozAdView::DoViewChanging(int32_t Change, double& newValue) {
  if (OnViewChanging) OnViewChanging(this, Change, newValue);
}

void TVevozAdView::DoViewChangingInt(int32_t Change, int32_t& Value) {
  double v = Value;
  DoViewChanging(Change, v);
  Value = int32_t(IERound(v));
}

void TVevozAdView::DoIONotify(TIEIOWorkType Event) {
  if (Event == ieftAfterLoad && OnImageLoaded) OnImageLoaded(fIO.get());
  if (OnIONotify) OnIONotify(fIO.get(), Event);
  NotifyTransition(Event);
}

void TVevozAdView::SetOnProgress(TIEProgressEvent Value) {
  fOnProgress = Value;
  if (fIO) fIO->OnProgress = Value;
  if (fProc) fProc->OnProgress = Value;
}

void TVevozAdView::SetOnFinishWork(std::function<void(TObject*)> Value) {
  fOnFinishWork = Value;
  if (fIO) fIO->OnFinishWork = Value;
  if (fProc) fProc->OnFinishWork = Value;
}

void TVevozAdView::SetOnAcquireBitmap(TAcquireBitmapEvent Value) {
  fOnAcquireBitmap = Value;
  if (fIO) fIO->OnAcquireBitmap = Value;
}

void TVevozAdView::MessageReceivedBehaviour(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  switch (Msg) {
    case IEViewMsgHoverToolbar: UpdateHoverToolbar(); break;
    case IEViewMsgIONotify: DoIONotify(TIEIOWorkType(WParam & 0xFF)); break;
    case IEViewMsgIOProgress:
      if (fOnProgress) fOnProgress(this, int32_t(WParam));
      break;
    case IEViewMsgIOFinish:
      if (fOnFinishWork) fOnFinishWork(fIO.get());
      break;
    case IEViewMsgDShowFrame:
    case IEViewMsgDShowEvent: DShowMessage(Msg, LParam); break;
    case IEViewMsgMediaFoundation:
      if (LParam && OnMediaFoundationNotify)
        OnMediaFoundationNotify(this, reinterpret_cast<TObject*>(LParam), int32_t(WParam));
      break;
    default: break;
  }
}

void TVevozAdView::DShowMessage(uint32_t Msg, intptr_t LParam) {
  // Only the player of this view's component, still open: a message may outlive its player.
  TIEDirectShow* d = fIO ? fIO->DShowParamsIfMade() : nullptr;
  if (!d || reinterpret_cast<intptr_t>(d) != LParam || !d->Connected()) return;
  if (Msg == IEViewMsgDShowFrame) {
    d->NewFrame = false;
    if (OnDShowNewFrame) OnDShowNewFrame(this);
    d->NewFrame = true;
    return;
  }
  if (OnDShowEvent) {
    OnDShowEvent(this);
    return;
  }
  int32_t code = 0;
  if (d->GetEventCode(code) && code == IEEC_COMPLETE) d->EndOfStream = true;
}

// ---- Navigator ----

void TVevozAdView::SetSelectionLockAspectRatio(double Value) {
  if (Value == fSel.LockAspectRatio) return;
  fSel.LockAspectRatio = Value;
  TIESelectionOptions o = fSel.Options;
  if (Value != 0) o.Include(iesoSizeable);
  else o.Exclude(iesoSizeable);
  SetSelectionOptions(o);
}

void TVevozAdView::UnlinkNavigator() {
  TVevozAdView* nav = fNavigator;
  if (!nav) return;
  fNavigator = nullptr;
  nav->OnSelectionChanging = nullptr;
  nav->OnMouseWheel = nullptr;
  nav->RemoveBitmapChangeEvent(fNavigatorListener);
  fNavigatorListener = nullptr;
  // A navigator that shows our bitmap gets one of its own again.
  if (nav->fIEBitmap == fIEBitmap && nav->fIEBitmap != nullptr) nav->SetExternalBitmap(nullptr);
  nav->fIsNavigator = false;
  nav->fNavigatorOptions = TIENavigatorOptions();
}

void TVevozAdView::SetNavigator(TVevozAdView* Nav, TIENavigatorOptions Options) {
  if (Nav == this) return;
  if (Nav && !IsIEBitmapValid()) SetLayersCurrent(0);
  UnlinkNavigator();
  if (!Nav) return;
  fNavigator = Nav;
  fNavigatorOptions = Options;
  // The navigator reads the options too (how it paints, when it refreshes this view).
  Nav->fNavigatorOptions = Options;
  Nav->fIsNavigator = true;
  Nav->SetEnableAlphaChannel(fEnableAlphaChannel);
  Nav->SetAutoShrink(true);
  Nav->SetAutoStretch(true);
  Nav->SetMouseInteractGeneral(TIEMouseInteract{miSelect});
  Nav->SetSelectionBase(iesbBitmap);
  Nav->SetSelectionOptions(TIESelectionOptions{iesoMoveable, iesoCanScroll});
  if (!Options.Contains(ienoDontAssignNavBitmap)) Nav->SetExternalBitmap(fIEBitmap);
  Nav->OnSelectionChanging = [this](TObject*) { NavigatorSelectionChanging(); };
  if (Options.Contains(ienoMouseWheelZoom))
    Nav->OnMouseWheel = [this](TObject*, TShiftState Shift, int32_t Delta, TPoint P, bool& Handled) {
      NavigatorMouseWheel(Shift, Delta, P.X, P.Y);
      Handled = true;
    };
  // The navigator tells every listener when it goes: then we forget it.
  fNavigatorListener = Nav->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType Change) {
    if (Change != iectDestroying) return;
    fNavigator = nullptr;
    fNavigatorListener = nullptr;
  });
  SyncNavigator();
}

namespace {
struct TGuard {
  bool& Flag;
  explicit TGuard(bool& f) : Flag(f) { Flag = true; }
  ~TGuard() { Flag = false; }
};
}  // namespace

void TVevozAdView::SyncNavigator() {
  if (!fNavigator || fNavigatorInside || fLockPaint > 0) return;
  // An empty picture on either side has no ratio: there is nothing to show.
  const int32_t ownW = IEBitmap_Width(), navW = fNavigator->IEBitmap_Width();
  if (ownW <= 0 || navW <= 0) return;
  TGuard guard(fNavigatorInside);
  if (!fNavigator->fNavigatorOptions.Contains(ienoDontPaintSrcBitmap)) PaintInvalid();
  const double ratio = double(navW) / ownW;
  const int32_t x1 = int32_t(IERound(XScr2Bmp(OffX()) * ratio)), y1 = int32_t(IERound(YScr2Bmp(OffY()) * ratio));
  const int32_t x2 = int32_t(IERound(XScr2Bmp(OffX() + ExtX()) * ratio));
  const int32_t y2 = int32_t(IERound(YScr2Bmp(OffY() + ExtY()) * ratio));
  fNavigator->SetSelectionAbsWidth(x2 - x1);
  fNavigator->SetSelectionAbsHeight(y2 - y1);
  fNavigator->SetSelectionLockAspectRatio(0);
  fNavigator->Select(x1, y1, x2, y2, iespReplace);
}

void TVevozAdView::NavigatorSelectionChanging() {
  if (!fNavigator || fNavigatorInside) return;
  if (fNavigator->fNavigatorOptions.Contains(ienoDontRefreshSrcIfNavNotFocused) && !fNavigator->Focused()) return;
  const int32_t ownW = IEBitmap_Width(), navW = fNavigator->IEBitmap_Width();
  if (ownW <= 0 || navW <= 0) return;
  TGuard guard(fNavigatorInside);
  const double ratio = double(ownW) / navW;
  SetViewXY(int32_t(IERound(fNavigator->SelX1() * ratio * ZoomX() / 100)),
            int32_t(IERound(fNavigator->SelY1() * ratio * ZoomY() / 100)));
}

void TVevozAdView::NavigatorMouseWheel(TShiftState, int32_t WheelDelta, int32_t X, int32_t Y) {
  if (!fNavigator) return;
  const TIEMouseWheelParams& p = fNavigator->MouseWheelParams();
  int32_t dir = WheelDelta < 1 ? 1 : -1;
  if (p.InvertDirection) dir = -dir;
  const double step = p.Variation == iemwAbsolute ? double(p.Value) * dir
                                                  : double(std::max<int64_t>(IERound(p.Value * ZoomX() / 100), 1)) * dir;
  double z = ZoomX() + step;
  if (z > ZoomX() && OnZoomIn) OnZoomIn(this, z);
  else if (z < ZoomX() && OnZoomOut) OnZoomOut(this, z);
  if (p.ZoomPosition == iemwMouse) {
    const int32_t navW = fNavigator->IEBitmap_Width(), navH = fNavigator->IEBitmap_Height();
    if (navW <= 0 || navH <= 0) return;
    const int32_t bx = int32_t(IERound(double(fNavigator->XScr2Bmp(X)) * IEBitmap_Width() / navW));
    const int32_t by = int32_t(IERound(double(fNavigator->YScr2Bmp(Y)) * IEBitmap_Height() / navH));
    ZoomAt(XBmp2Scr(bx), YBmp2Scr(by), z, false);
  } else {
    SetZoom(z);
  }
}

bool TVevozAdView::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  if (OnMouseWheel) {
    bool handled = false;
    OnMouseWheel(this, Shift, WheelDelta, TPoint{X, Y}, handled);
    if (handled) return true;
  }
  return TIEView::MouseWheel(Shift, WheelDelta, X, Y);
}

// ---- Frames and layers ----

void TVevozAdView::Seek(TIEIOSeekDestination Destination, bool NavigateLayers) {
  if (NavigateLayers && (LayersCount() >= 2 || LayerEditingMode())) {
    const bool back = Destination == ieioSeekFirst || Destination == ieioSeekPrior;
    const int32_t idx = std::clamp(fStack.Current + (back ? -1 : 1), 0, LayersCount() - 1);
    SetLayersCurrentEx(idx, false, false, true);
    return;
  }
  IO()->Seek(Destination);
}

bool TVevozAdView::CanSeek(TIEIOSeekDestination Destination, bool NavigateLayers) {
  if (NavigateLayers && (LayersCount() > 1 || LayerEditingMode())) return LayersCount() > 1;
  TIOParams* p = IO()->Params();
  if (p->ImageCount() < 2) return false;
  if (Destination == ieioSeekFirst || Destination == ieioSeekPrior) return p->ImageIndex() >= 1;
  return p->ImageIndex() < p->ImageCount() - 1;
}

// ---- Smooth movement ----

int32_t TVevozAdView::SmoothScrollValue() const { return fPlay->SmoothScrollValue; }
void TVevozAdView::SetSmoothScrollValue(int32_t Value) { fPlay->SmoothScrollValue = std::max(0, Value); }
int32_t TVevozAdView::SmoothZoomValue() const { return fPlay->SmoothZoomValue; }
void TVevozAdView::SetSmoothZoomValue(int32_t Value) { fPlay->SmoothZoomValue = std::max(0, Value); }
bool TVevozAdView::SmoothMoving() const { return fPlay->SmoothMoving(); }

bool TIEViewPlayback::StartStepTimer(std::unique_ptr<TTimer>& Timer, std::function<void()> Step) {
  if (Timer && Timer->Enabled()) return false;  // the running steps take the new destination
  if (!Timer) {
    Timer = std::make_unique<TTimer>();
    Timer->OnTimer = [Step = std::move(Step)](TObject*) { Step(); };
  }
  Timer->SetInterval(30);
  Timer->SetEnabled(true);
  return true;
}

void TVevozAdView::SetViewXYSmooth(int32_t x, int32_t y) {
  if (fPlay->SmoothScrollValue == 0) {
    SetViewXY(x, y);
    return;
  }
  fPlay->SmoothScrollDestX = x;
  fPlay->SmoothScrollDestY = y;
  if (TIEViewPlayback::StartStepTimer(fPlay->SmoothScrollTimer, [this] { SmoothScrollStep(); }))
    SmoothScrollStep();
}

void TVevozAdView::SmoothScrollStep() {
  auto next = [this](int32_t cur, int32_t dest) {
    const int64_t n = IERound(cur - double(cur - dest) / fPlay->SmoothScrollValue);
    // Near the end a rounded step becomes 0 short of the destination: go there instead.
    return n == cur ? dest : int32_t(n);
  };
  const int32_t ox = ViewX(), oy = ViewY();
  SetViewXY(next(ViewX(), fPlay->SmoothScrollDestX), next(ViewY(), fPlay->SmoothScrollDestY));
  const bool arrived = ViewX() == fPlay->SmoothScrollDestX && ViewY() == fPlay->SmoothScrollDestY;
  if (arrived || (ViewX() == ox && ViewY() == oy) || IEIsPrimaryMouseButtonDown()) {
    fPlay->SmoothScrollTimer->SetEnabled(false);
    if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestScroll);
  }
}

void TVevozAdView::SetZoomSmooth(double Zoom, int32_t ZoomX, int32_t ZoomY) {
  fPlay->SmoothZoomPos = TPoint{ZoomX, ZoomY};
  if (fPlay->SmoothZoomValue == 0) {
    if (ZoomX == -1 && ZoomY == -1) SetZoom(Zoom);
    else ZoomAt(ZoomX, ZoomY, Zoom, false);
    return;
  }
  fPlay->SmoothZoomDest = Zoom;
  if (TIEViewPlayback::StartStepTimer(fPlay->SmoothZoomTimer, [this] { SmoothZoomStep(); })) SmoothZoomStep();
}

void TVevozAdView::SmoothZoomStep() {
  const double before = ZoomX();
  const double d = (ZoomX() - fPlay->SmoothZoomDest) / fPlay->SmoothZoomValue;
  const double z = ZoomX() - d;
  if (fPlay->SmoothZoomPos.X == -1 && fPlay->SmoothZoomPos.Y == -1) SetZoom(z);
  else ZoomAt(fPlay->SmoothZoomPos.X, fPlay->SmoothZoomPos.Y, z, false);
  bool done = false;
  if (std::fabs(d) <= 1.0 / fPlay->SmoothZoomValue || ZoomX() == before) {
    // A zoom that cannot move further (its limit) would step for ever: settle where asked.
    SetZoom(fPlay->SmoothZoomDest);
    done = true;
  } else if (IEIsPrimaryMouseButtonDown()) {
    done = true;
  }
  if (done) {
    fPlay->SmoothZoomTimer->SetEnabled(false);
    if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestZoom);
  }
}

void TVevozAdView::PaintAsNavigator(const TRect& rc) {
  if (!fBackBuffer) return;
  if (!fNavigatorBackBuffer) fNavigatorBackBuffer = std::make_unique<TIEBitmap>();
  TIEBitmap* nb = fNavigatorBackBuffer.get();
  if (nb->Width() != ClientWidth() || nb->Height() != ClientHeight() || nb->PixelFormat() != ie24RGB)
    nb->Allocate(ClientWidth(), ClientHeight(), ie24RGB);
  const double zx = ZoomX() / 100, zy = ZoomY() / 100;
  fNavigatorActualRect = Rect(int32_t(IERound(SelX1() * zx)) + OffX(), int32_t(IERound(SelY1() * zy)) + OffY(),
                              int32_t(IERound(SelX2() * zx)) + OffX() - 1, int32_t(IERound(SelY2() * zy)) + OffY() - 1);
  const TRect& nav = fNavigatorActualRect;
  TRect layer = CurrentLayer() ? CurrentLayer()->ClientAreaBox() : Rect(0, 0, 0, 0);
  const int32_t x1 = std::max(rc.Left, 0), x2 = std::min(rc.Right, std::min(ClientWidth(), fBackBuffer->Width()));
  const int32_t y1 = std::max(rc.Top, 0), y2 = std::min(rc.Bottom, std::min(ClientHeight(), fBackBuffer->Height()));
  const uint32_t a = uint32_t(std::clamp(fOutline.MarkOuterAlpha, 0, 255));
  const TRGB shade = ColorToRGBRecord(fOutline.MarkOuterColor);
  auto mix = [a](uint8_t p, uint8_t c) { return uint8_t((p * (255 - a) + c * a + 127) / 255); };
  // The picture, with the part of the current layer outside the navigator rectangle shaded.
  for (int32_t y = y1; y < y2; ++y) {
    const TRGB* src = static_cast<const TRGB*>(fBackBuffer->GetScanLine(y));
    TRGB* dst = static_cast<TRGB*>(nb->GetScanLine(y));
    const bool inLayerRow = y >= layer.Top && y < layer.Bottom;
    const bool inNavRow = y >= nav.Top && y <= nav.Bottom;
    for (int32_t x = x1; x < x2; ++x) {
      dst[x] = src[x];
      if (!inLayerRow || x < layer.Left || x >= layer.Right) continue;
      if (inNavRow && x >= nav.Left && x <= nav.Right) continue;
      dst[x] = TRGB{mix(src[x].b, shade.b), mix(src[x].g, shade.g), mix(src[x].r, shade.r)};
    }
  }
  showOnSurface(nb, rc, false);
}
