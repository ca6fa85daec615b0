// Transitions between the old and the new look of the view, and frame playback.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_playback.h"

TIETransitionType TVevozAdView::TransitionEffect() const { return fPlay->TransitionEffect; }
void TVevozAdView::SetTransitionEffect(TIETransitionType Value) { fPlay->TransitionEffect = Value; }
int32_t TVevozAdView::TransitionDuration() const { return fPlay->TransitionDuration; }
void TVevozAdView::SetTransitionDuration(int32_t Value) { fPlay->TransitionDuration = Value; }
// Null until something has made the engine. The private-style transitionEngine, differing only in
// its first letter, makes it on demand.
TIETransitionEffects* TVevozAdView::TransitionEngine() const { return fPlay->Transition.get(); }
bool TVevozAdView::Playing() const { return fPlay->Playing; }
bool TVevozAdView::PlayLoop() const { return fPlay->PlayLoop; }
void TVevozAdView::SetPlayLoop(bool Value) { fPlay->PlayLoop = Value; }
double TVevozAdView::PlaySpeed() const { return fPlay->PlaySpeed; }
void TVevozAdView::SetPlaySpeed(double Value) { fPlay->PlaySpeed = Value; }

// Every path that needs an engine goes through here first; after that call the code uses
// fPlay->Transition directly, knowing it is set.
TIETransitionEffects* TVevozAdView::transitionEngine() {
  if (!fPlay->Transition)
    fPlay->Transition = std::make_unique<TIETransitionEffects>(IEViewTransitionOwner(this));
  return fPlay->Transition.get();
}

// Reading a handler does not make the engine; without one the nullptr turns into an empty
// function. The setters do make it, as the handler is stored in the engine itself.
std::function<void(TObject*)> TVevozAdView::OnTransitionStop() const {
  return fPlay->Transition ? fPlay->Transition->OnTransitionStop : nullptr;
}

void TVevozAdView::SetOnTransitionStop(std::function<void(TObject*)> Value) {
  transitionEngine()->OnTransitionStop = std::move(Value);
}

std::function<void(TObject*, int32_t)> TVevozAdView::OnTransitionStep() const {
  return fPlay->Transition ? fPlay->Transition->OnTransitionStep : nullptr;
}

void TVevozAdView::SetOnTransitionStep(std::function<void(TObject*, int32_t)> Value) {
  transitionEngine()->OnTransitionStep = std::move(Value);
}

std::function<void(TObject*, TBitmap*, TIETransitionEffects*, int32_t)> TVevozAdView::OnTransitionPaint() const {
  return fPlay->Transition ? fPlay->Transition->OnTransitionPaint : nullptr;
}

void TVevozAdView::SetOnTransitionPaint(std::function<void(TObject*, TBitmap*, TIETransitionEffects*, int32_t)> Value) {
  transitionEngine()->OnTransitionPaint = std::move(Value);
}

// Made on first request. RunTransition copies these into the engine only when they exist, so a
// view never asked for them leaves the engine's own parameters alone.
TIETransitionParams* TVevozAdView::TransitionParams() {
  if (!fPlay->TransitionParams) fPlay->TransitionParams = std::make_unique<TIETransitionParams>();
  return fPlay->TransitionParams.get();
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

// Stores the old look, so it must run before the picture changes. The engine is sized first, then
// its source shot is filled. Without a client area there is nothing to capture.
void TVevozAdView::PrepareTransition() {
  if (ClientWidth() == 0 || ClientHeight() == 0) return;
  transitionEngine()->SetSizes(ClientWidth(), ClientHeight());
  captureShown(*this, fPlay->Transition->SourceShot());
}

// Expects the old look to be in the source shot already, from PrepareTransition; only pan-zoom
// takes it here. The target shot is rendered after the image is ready and layer 0 is current, so
// it shows the new look.
void TVevozAdView::RunTransition(TIETransitionType Effect, int32_t Duration) {
  if (ClientWidth() == 0 || ClientHeight() == 0) return;
  WaitForImageReady();
  SetLayersCurrent(0);
  if (Effect == iettPanZoom) PrepareTransition();
  TIETransitionEffects& t = *transitionEngine();
  if (t.Width() != ClientWidth() || t.Height() != ClientHeight()) t.SetSizes(ClientWidth(), ClientHeight());
  t.SetTransition(Effect);
  if (fPlay->TransitionParams) t.Params()->Assign(fPlay->TransitionParams.get());
  // A duration below 1, such as the -1 from NotifyTransition, means the view's TransitionDuration.
  t.SetDuration(Duration >= 1 ? Duration : fPlay->TransitionDuration);
  t.Background = fBackground;
  renderView(*this, t.TargetShot());
  t.SetFullImage(fIEBitmap);
  t.Run(true);
  if (Effect == iettPanZoom) {
    // EndRect has exclusive right and bottom edges while SetVisibleBitmapRect is given inclusive
    // ones: 0, 0, 200, 100 is passed as 0, 0, 199, 99.
    const TRect& e = t.EndRect;
    SetVisibleBitmapRect(TRect{e.Left, e.Top, e.Right - 1, e.Bottom - 1});
  }
}

// Grows the side that is too short about the centre, so the given area stays inside the result. In
// an 800 x 400 view, 100, 100, 200, 200 becomes 50, 100, 250, 200. Nothing holds the result inside
// the bitmap, so edges can be negative. An empty rectangle or view returns R unchanged.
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

// The rectangles and the smoothing must be in place before the basic RunTransition starts the
// engine. Smoothing is written to the view's own parameters and so stays in force for later
// transitions.
void TVevozAdView::RunTransition(TIETransitionType Effect, int32_t Duration, const TRect& StartRect,
                                 const TRect& EndRect, bool MaintainAspectRatio, int32_t Smoothing) {
  if (ClientWidth() == 0 || ClientHeight() == 0) return;
  transitionEngine()->StartRect = MaintainAspectRatio ? AdjustRectToView(StartRect) : StartRect;
  fPlay->Transition->EndRect = MaintainAspectRatio ? AdjustRectToView(EndRect) : EndRect;
  TransitionParams()->PanZoomSmoothing = Smoothing;
  RunTransition(Effect, Duration);
}

void TVevozAdView::RunTransition(const TRect& StartRect, const TRect& EndRect, bool MaintainAspectRatio,
                                 int32_t Duration, int32_t Smoothing) {
  RunTransition(iettPanZoom, Duration, StartRect, EndRect, MaintainAspectRatio, Smoothing);
}

// Works out both rectangles from the bitmap and view sizes, then always fits them to the view's
// aspect.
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
  if (fPlay->Transition) fPlay->Transition->Stop();
}

bool TVevozAdView::TransitionRunning() const { return fPlay->TransitionRunning(); }

// The two events work as a pair: the source shot taken before the load waits in the engine until
// the load is done. Other events do nothing.
void TVevozAdView::NotifyTransition(TIEIOWorkType Event) {
  // Loads on a worker would race the capture: only loads on this thread animate.
  if (fPlay->TransitionEffect == iettNone || fAsyncLoading || (fIO && fIO->AsyncMode())) return;
  if (Event == ieftBeforeLoad) PrepareTransition();
  else if (Event == ieftAfterLoad) RunTransition(fPlay->TransitionEffect, -1);
}

// ---- Playback ----

void TVevozAdView::SetPlaying(bool Value) {
  // Setting the same value again returns early, so a running frame delay is not restarted.
  if (Value == fPlay->Playing) return;
  fPlay->Playing = Value;
  if (fPlay->Playing) startPlayTimer();
  else if (fPlay->PlayTimer) fPlay->PlayTimer->SetEnabled(false);
}

uint32_t TVevozAdView::PlayInterval() const {
  return fPlay->PlayInterval();
}

// Arms the timer for one frame; playTick calls it again after each step, so each frame can have
// its own delay. Without a parent, or with at most one image, no timer runs although Playing stays
// true.
void TVevozAdView::startPlayTimer() {
  if (fPlay->PlayTimer) fPlay->PlayTimer->SetEnabled(false);
  if (!fPlay->Playing || !HasParent()) return;
  TIOParams* p = IO()->Params();
  if (p->ImageCount() <= 1) return;
  // A speed of 0 would divide by zero below, so it is set to 1 for good, and PlaySpeed then reads
  // 1.
  if (fPlay->PlaySpeed == 0) fPlay->PlaySpeed = 1;
  int32_t delay = p->ImageDelayTime();
  // A file that gives no delay gets 1000 for TIFF and PDF and 100 for other types.
  if (delay < 1) delay = p->FileType() == iofTIFF || p->FileType() == iofPDF ? 1000 : 100;
  // Speed divides the delay: 100 at speed 2 gives 50. The lower bound of 1 also catches negative
  // speeds, and the cap further down keeps the value within a signed 32-bit range.
  const int64_t interval = std::max<int64_t>(IERound(delay / fPlay->PlaySpeed), 1);
  if (!fPlay->PlayTimer) {
    fPlay->PlayTimer = std::make_unique<TTimer>();
    fPlay->PlayTimer->SetEnabled(false);
    fPlay->PlayTimer->OnTimer = [this](TObject*) { playTick(); };
  }
  fPlay->PlayTimer->SetInterval(uint32_t(std::min<int64_t>(interval, 0x7FFFFFFF)));
  fPlay->PlayTimer->SetEnabled(true);
}

void TVevozAdView::playTick() {
  // The timer rests while the frame is loaded, so a slow seek cannot be overtaken by the next
  // tick.
  fPlay->PlayTimer->SetEnabled(false);
  TVevozAdIO* io = IO();
  // Progress events are silenced during the seek; both ways out below must put fOnProgress back.
  io->OnProgress = nullptr;
  TIOParams* p = io->Params();
  // Indexes start at 0: with 5 images, index 4 is the last and the play wraps to the first.
  if (p->ImageIndex() >= p->ImageCount() - 1) {
    // Without looping the play ends on the first frame: its notice starts no timer.
    if (!fPlay->PlayLoop) fPlay->Playing = false;
    io->Seek(ieioSeekFirst);
    if (!fPlay->Playing) {
      io->OnProgress = fOnProgress;
      return;
    }
  } else {
    io->Seek(ieioSeekNext);
  }
  io->OnProgress = fOnProgress;
  // An aborted seek does not arm the timer again, though Playing remains set.
  if (!io->Aborting()) startPlayTimer();
}
