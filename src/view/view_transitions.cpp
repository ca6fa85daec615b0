// Transitions between the old and the new look of the view, and frame playback.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

TIETransitionParams* TVevozAdView::TransitionParams() {
  if (!fTransitionParams) fTransitionParams = std::make_unique<TIETransitionParams>();
  return fTransitionParams.get();
}

namespace {
// The view as it looks now, in a 24-bit bitmap of the client's size.
void renderView(TVevozAdView& v, TBitmap* Dest) {
  TIEBitmap shot(v.ClientWidth(), v.ClientHeight(), ie24RGB);
  v.PaintToEx(&shot, nullptr, true, true);
  shot.CopyToTBitmap(Dest);
  Dest->SetPixelFormat(pf24bit);
}

// The view as the window shows it: the surface last painted, when it has the client's size.
// Changes not painted yet have not been seen (the program clears the old picture away before it
// announces a load), so a transition starts from the screen; a window not painted at its size
// yet starts from the view rendered now.
void captureShown(TVevozAdView& v, TBitmap* Dest) {
  TBitmap* shown = v.Surface();
  if (shown->Width() != v.ClientWidth() || shown->Height() != v.ClientHeight()) {
    renderView(v, Dest);
    return;
  }
  Dest->Assign(shown);
  Dest->SetPixelFormat(pf24bit);
}
}  // namespace

void TVevozAdView::PrepareTransition() {
  if (ClientWidth() == 0 || ClientHeight() == 0) return;
  if (!fTransition) fTransition = std::make_unique<TIETransitionEffects>(IEViewTransitionOwner(this));
  fTransition->SetSizes(ClientWidth(), ClientHeight());
  captureShown(*this, fTransition->SourceShot());
}

void TVevozAdView::RunTransition(TIETransitionType Effect, int32_t Duration) {
  if (ClientWidth() == 0 || ClientHeight() == 0) return;
  WaitForImageReady();
  SetLayersCurrent(0);
  if (Effect == iettPanZoom) PrepareTransition();
  if (!fTransition) fTransition = std::make_unique<TIETransitionEffects>(IEViewTransitionOwner(this));
  TIETransitionEffects& t = *fTransition;
  if (t.Width() != ClientWidth() || t.Height() != ClientHeight()) t.SetSizes(ClientWidth(), ClientHeight());
  t.SetTransition(Effect);
  if (fTransitionParams) t.Params()->Assign(fTransitionParams.get());
  t.SetDuration(Duration >= 1 ? Duration : fTransitionDuration);
  t.Background = fBackground;
  renderView(*this, t.TargetShot());
  t.SetFullImage(fIEBitmap);
  t.Run(true);
  if (Effect == iettPanZoom) {
    const TRect& e = t.EndRect;
    SetVisibleBitmapRect(TRect{e.Left, e.Top, e.Right - 1, e.Bottom - 1});
  }
}

TRect TVevozAdView::AdjustRectToView(const TRect& R) {
  const int32_t cw = ClientW(), ch = ClientH();
  if (cw <= 0 || ch <= 0 || R.Width() <= 0 || R.Height() <= 0) return R;
  const double aspect = double(cw) / ch;
  double w = R.Width(), h = R.Height();
  if (w / h < aspect) w = h * aspect;
  else h = w / aspect;
  const double cx = (R.Left + R.Right) / 2.0, cy = (R.Top + R.Bottom) / 2.0;
  return TRect{int32_t(IERound(cx - w / 2)), int32_t(IERound(cy - h / 2)), int32_t(IERound(cx + w / 2)),
               int32_t(IERound(cy + h / 2))};
}

void TVevozAdView::RunTransition(TIETransitionType Effect, int32_t Duration, const TRect& StartRect,
                                 const TRect& EndRect, bool MaintainAspectRatio, int32_t Smoothing) {
  if (ClientWidth() == 0 || ClientHeight() == 0) return;
  if (!fTransition) fTransition = std::make_unique<TIETransitionEffects>(IEViewTransitionOwner(this));
  fTransition->StartRect = MaintainAspectRatio ? AdjustRectToView(StartRect) : StartRect;
  fTransition->EndRect = MaintainAspectRatio ? AdjustRectToView(EndRect) : EndRect;
  TransitionParams()->PanZoomSmoothing = Smoothing;
  RunTransition(Effect, Duration);
}

void TVevozAdView::RunTransition(const TRect& StartRect, const TRect& EndRect, bool MaintainAspectRatio,
                                 int32_t Duration, int32_t Smoothing) {
  RunTransition(iettPanZoom, Duration, StartRect, EndRect, MaintainAspectRatio, Smoothing);
}

void TVevozAdView::RunTransition(TIETransitionType Effect, int32_t Duration, TIEPanZoomType PanZoomEffect,
                                 int32_t EffectZoom, int32_t Smoothing) {
  TRect s, e;
  IEGetPanZoomRects(PanZoomEffect, EffectZoom, IEBitmap_Width(), IEBitmap_Height(), ClientW(), ClientH(), s, e);
  RunTransition(Effect, Duration, s, e, true, Smoothing);
}

void TVevozAdView::RunTransition(TIEPanZoomType PanZoomEffect, int32_t EffectZoom, int32_t Duration,
                                 int32_t Smoothing) {
  RunTransition(iettPanZoom, Duration, PanZoomEffect, EffectZoom, Smoothing);
}

void TVevozAdView::AbortTransition() {
  if (fTransition) fTransition->Stop();
}

bool TVevozAdView::TransitionRunning() const { return fTransition && fTransition->Running(); }

void TVevozAdView::NotifyTransition(TIEIOWorkType Event) {
  // Loads on a worker would race the capture: only loads on this thread animate.
  if (fTransitionEffect == iettNone || fAsyncLoading || (fIO && fIO->AsyncMode())) return;
  if (Event == ieftBeforeLoad) PrepareTransition();
  else if (Event == ieftAfterLoad) RunTransition(fTransitionEffect, -1);
}

// ---- Playback ----

void TVevozAdView::SetPlaying(bool Value) {
  if (Value == fPlaying) return;
  fPlaying = Value;
  if (fPlaying) startPlayTimer();
  else if (fPlayTimer) fPlayTimer->SetEnabled(false);
}

uint32_t TVevozAdView::PlayInterval() const {
  return fPlayTimer && fPlayTimer->Enabled() ? fPlayTimer->Interval() : 0;
}

void TVevozAdView::startPlayTimer() {
  if (fPlayTimer) fPlayTimer->SetEnabled(false);
  if (!fPlaying || !HasParent()) return;
  TIOParams* p = IO()->Params();
  if (p->ImageCount() <= 1) return;
  if (fPlaySpeed == 0) fPlaySpeed = 1;
  int32_t delay = p->ImageDelayTime();
  if (delay < 1) delay = p->FileType() == iofTIFF || p->FileType() == iofPDF ? 1000 : 100;
  const int64_t interval = std::max<int64_t>(IERound(delay / fPlaySpeed), 1);
  if (!fPlayTimer) {
    fPlayTimer = std::make_unique<TTimer>();
    fPlayTimer->SetEnabled(false);
    fPlayTimer->OnTimer = [this](TObject*) { playTick(); };
  }
  fPlayTimer->SetInterval(uint32_t(std::min<int64_t>(interval, 0x7FFFFFFF)));
  fPlayTimer->SetEnabled(true);
}

void TVevozAdView::playTick() {
  fPlayTimer->SetEnabled(false);
  TVevozAdIO* io = IO();
  io->OnProgress = nullptr;
  TIOParams* p = io->Params();
  if (p->ImageIndex() >= p->ImageCount() - 1) {
    io->Seek(ieioSeekFirst);
    if (!fPlayLoop) {
      fPlaying = false;
      io->OnProgress = fOnProgress;
      return;
    }
  } else {
    io->Seek(ieioSeekNext);
  }
  io->OnProgress = fOnProgress;
  if (!io->Aborting()) startPlayTimer();
}
