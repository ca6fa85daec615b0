// What the view tells its owner (view changes, I/O work), stepping through frames or layers, and
// smooth scrolling and zooming on a timer.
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
#include "view/tool_buttons.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"
#include "view/view_playback.h"

// ---- Notifications ----

void TVevozAdView::DoViewChange(int32_t Change) {
  // The rulers count from where the image now stands.
  RepaintRulers();
  if (OnViewChange) OnViewChange(this, Change);
  LayersUpdateTextEditorBounds();
  if (fNav->Linked()) SyncNavigator();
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

// After a load OnImageLoaded runs first, then the general OnIONotify, and the transition hears of
// the event last, when both handlers are done.
void TVevozAdView::DoIONotify(TIEIOWorkType Event) {
  if (Event == ieftAfterLoad && OnImageLoaded) OnImageLoaded(fIO.get());
  if (OnIONotify) OnIONotify(fIO.get(), Event);
  NotifyTransition(Event);
}

// The view keeps its own copy and passes the handler on only to components that already exist;
// setting an event does not create them.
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

void TVevozAdView::SetOnPrintPage(TIEPrintPageEvent Value) {
  fOnPrintPage = Value;
  if (fIO) fIO->OnPrintPage = Value;
}

// A handler set after the processing component was made reaches it as well.
void TVevozAdView::SetOnSaveUndo(TIESaveUndoEvent Value) {
  fOnSaveUndo = Value;
  if (fProc) fProc->OnSaveUndo = Value;
}

void TVevozAdView::SetOnUndoRedo(TIEOnUndoRedoEvent Value) {
  fOnUndoRedo = Value;
  if (fProc) fProc->OnUndoRedo = Value;
}

void TVevozAdView::MessageReceivedBehaviour(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  switch (Msg) {
    case IEViewMsgHoverToolbar: UpdateHoverToolbar(); break;
    // Only the low byte of WParam is taken as the event, so 0x0103 is read as 3.
    case IEViewMsgIONotify: DoIONotify(TIEIOWorkType(WParam & 0xFF)); break;
    case IEViewMsgIOProgress:
      if (fOnProgress) fOnProgress(this, int32_t(WParam));
      break;
    case IEViewMsgIOFinish:
      // The sender here is the I/O component, while the progress handler above gets the view.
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
  // LParam is compared as a number and not followed as a pointer, so the test can be made even
  // when the player that sent the message is gone.
  if (!d || reinterpret_cast<intptr_t>(d) != LParam || !d->Connected()) return;
  if (Msg == IEViewMsgDShowFrame) {
    // NewFrame is down while the handler runs and goes up again afterwards, also when no handler
    // is set.
    d->NewFrame = false;
    if (OnDShowNewFrame) OnDShowNewFrame(this);
    d->NewFrame = true;
    return;
  }
  // A handler takes the event over completely: the event code is then not fetched here and
  // EndOfStream is not set. Without one, only IEEC_COMPLETE has an effect.
  if (OnDShowEvent) {
    OnDShowEvent(this);
    return;
  }
  int32_t code = 0;
  if (d->GetEventCode(code) && code == IEEC_COMPLETE) d->EndOfStream = true;
}

// Outside mouse handling both copies take the value. During it the user's base waits in SavedBase,
// except while withUserBase has exchanged the two for an event. The value goes to the copy that
// holds the user's base at that moment, so the next exchange carries it to the right place.
void TVevozAdView::SetSelectionBase(TIESelectionBase Value) {
  if (fSel.MouseDepth == 0) fSel.Base = fSel.SavedBase = Value;
  else if (fSel.BaseSwapped) fSel.Base = Value;  // swapped back into SavedBase after the event
  else fSel.SavedBase = Value;                    // in force again when the mouse handler ends
}

namespace {
// Runs Handler with the user's selection base in force, whatever happens in it.
template <class F> void withUserBase(TVevozAdView& V, TIEViewSelectionState& S, F&& Handler) {
  const bool wasSwapped = S.BaseSwapped;
  V.SwapSelectionBase();
  S.BaseSwapped = !wasSwapped;
  // The destructor undoes the exchange even when Handler throws; otherwise the mouse code would go
  // on with Base and SavedBase the wrong way round.
  struct TBack {
    TVevozAdView& V;
    TIEViewSelectionState& S;
    bool Was;
    ~TBack() {
      S.BaseSwapped = Was;
      V.SwapSelectionBase();
    }
  } back{V, S, wasSwapped};
  Handler();
}
} // namespace

void TVevozAdView::DoSelectionChanging() {
  if (OnSelectionChanging) withUserBase(*this, fSel, [&] { OnSelectionChanging(this); });
}

void TVevozAdView::DoBeforeSelectionChange() {
  if (OnBeforeSelectionChange) withUserBase(*this, fSel, [&] { OnBeforeSelectionChange(this); });
}

void TVevozAdView::DoMouseInSel() {
  if (OnMouseInSel) withUserBase(*this, fSel, [&] { OnMouseInSel(this); });
}

void TVevozAdView::DoMouseInResizingGrip(TIEGrip Grip) {
  if (OnMouseInResizingGrip) withUserBase(*this, fSel, [&] { OnMouseInResizingGrip(this, Grip); });
}

// NewZoom is a reference, so a handler can change the zoom that the caller is about to apply; the
// navigator's MouseWheel relies on this.
void TVevozAdView::DoZoomIn(double& NewZoom) {
  if (OnZoomIn) withUserBase(*this, fSel, [&] { OnZoomIn(this, NewZoom); });
}

void TVevozAdView::DoZoomOut(double& NewZoom) {
  if (OnZoomOut) withUserBase(*this, fSel, [&] { OnZoomOut(this, NewZoom); });
}

// The two ratios are reciprocals: an aspect ratio of 2 is stored as a lock ratio of 0.5. Zero is
// ignored to avoid the division, so the lock is released with SetSelectionLockAspectRatio(0)
// instead.
void TVevozAdView::SetSelectionAspectRatio(double Value) {
  if (Value != 0) SetSelectionLockAspectRatio(1 / Value);
}

// Changing the ratio also changes the options: a nonzero ratio adds iesoSizeable and zero removes
// it. Setting the ratio already in force returns early and leaves the options as they are.
void TVevozAdView::SetSelectionLockAspectRatio(double Value) {
  if (Value == fSel.LockAspectRatio) return;
  fSel.LockAspectRatio = Value;
  TIESelectionOptions o = fSel.Options;
  if (Value != 0) o.Include(iesoSizeable);
  else o.Exclude(iesoSizeable);
  SetSelectionOptions(o);
}

bool TVevozAdView::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  // A link with ienoMouseWheelZoom hangs on this event: its handler zooms the source view and sets
  // handled, so the navigator does not act on the wheel itself.
  if (OnMouseWheel) {
    bool handled = false;
    OnMouseWheel(this, Shift, WheelDelta, TPoint{X, Y}, handled);
    if (handled) return true;
  }
  return TIEView::MouseWheel(Shift, WheelDelta, X, Y);
}

// ---- Frames and layers ----

void TVevozAdView::Seek(TIEIOSeekDestination Destination, bool NavigateLayers) {
  // With a click handler on the tool buttons a seek is first offered to it as a click. First and
  // Prior become iebtPrevious, the others iebtNext, and ssShift tells First and Last from the
  // single steps.
  if (fTools.Buttons && fTools.Buttons->OnButtonClick) {
    const bool back = Destination == ieioSeekFirst || Destination == ieioSeekPrior;
    TShiftState shift{ssLeft};
    if (Destination == ieioSeekFirst || Destination == ieioSeekLast) shift.Include(ssShift);
    // A click the handler leaves alone is the view's own step.
    if (fTools.Buttons->DoButtonClick(back ? iebtPrevious : iebtNext, shift)) return;
  }
  seekDirect(Destination, NavigateLayers);
}

void TVevozAdView::seekDirect(TIEIOSeekDestination Destination, bool NavigateLayers) {
  if (NavigateLayers && (LayersCount() >= 2 || LayerEditingMode())) {
    const bool back = Destination == ieioSeekFirst || Destination == ieioSeekPrior;
    // The index is held inside the stack: with 3 layers, a step forward from 2 stays at 2 and a
    // step back from 0 stays at 0.
    const int32_t idx = std::clamp(fStack.Current + (back ? -1 : 1), 0, LayersCount() - 1);
    SetLayersCurrentEx(idx, false, false, true);
    return;
  }
  IO()->Seek(Destination);
}

bool TVevozAdView::CanSeek(TIEIOSeekDestination Destination, bool NavigateLayers) {
  if (fTools.Buttons && fTools.Buttons->OnButtonClick) {
    const bool back = Destination == ieioSeekFirst || Destination == ieioSeekPrior;
    // Seek goes through the buttons in this case, so the answer has to come from their state too.
    // The comparison relies on the order of the enum: each state above iebstDisabled counts as a
    // yes.
    return fTools.Buttons->ButtonState(back ? iebtPrevious : iebtNext) > iebstDisabled;
  }
  return canSeekDirect(Destination, NavigateLayers);
}

bool TVevozAdView::canSeekDirect(TIEIOSeekDestination Destination, bool NavigateLayers) {
  // In layer editing mode a single layer answers false here, without falling through to the frames
  // of the file.
  if (NavigateLayers && (LayersCount() > 1 || LayerEditingMode())) return LayersCount() > 1;
  TIOParams* p = IO()->Params();
  if (p->ImageCount() < 2) return false;
  if (Destination == ieioSeekFirst || Destination == ieioSeekPrior) return p->ImageIndex() >= 1;
  // ImageIndex counts from 0: of 3 frames, index 2 cannot go forward, and index 0 cannot go back.
  return p->ImageIndex() < p->ImageCount() - 1;
}

// ---- Smooth movement ----

int32_t TVevozAdView::SmoothScrollValue() const { return fPlay->SmoothScrollValue; }
// Negative values become 0, which turns smoothing off, so that SetViewXYSmooth jumps straight to
// its target. A larger value covers a smaller part of the remaining way at each step and so moves
// more slowly.
void TVevozAdView::SetSmoothScrollValue(int32_t Value) { fPlay->SmoothScrollValue = std::max(0, Value); }
int32_t TVevozAdView::SmoothZoomValue() const { return fPlay->SmoothZoomValue; }
void TVevozAdView::SetSmoothZoomValue(int32_t Value) { fPlay->SmoothZoomValue = std::max(0, Value); }
bool TVevozAdView::SmoothMoving() const { return fPlay->SmoothMoving(); }

// Returns true only when it has started the timer, which tells the caller to take the first step
// at once. The timer is made once and keeps the Step it was given then; a later Step is ignored,
// which works because the steps read their destination from fPlay each time.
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
    // Each step covers one part in SmoothScrollValue of what is left. With a value of 4, going
    // from 100 to 0 passes 75, 56 and 42; at 1 the result 0.75 rounds back to 1, and dest is
    // taken.
    const int64_t n = IERound(cur - double(cur - dest) / fPlay->SmoothScrollValue);
    // Near the end a rounded step becomes 0 short of the destination: go there instead.
    return n == cur ? dest : int32_t(n);
  };
  const int32_t ox = ViewX(), oy = ViewY();
  SetViewXY(next(ViewX(), fPlay->SmoothScrollDestX), next(ViewY(), fPlay->SmoothScrollDestY));
  // The movement also ends when SetViewXY left the view where it was, since a destination that
  // cannot be reached would keep the timer running for ever. Pressing the primary mouse button
  // stops it at the current position.
  const bool arrived = ViewX() == fPlay->SmoothScrollDestX && ViewY() == fPlay->SmoothScrollDestY;
  if (arrived || (ViewX() == ox && ViewY() == oy) || IEIsPrimaryMouseButtonDown()) {
    fPlay->SmoothScrollTimer->SetEnabled(false);
    if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestScroll);
  }
}

void TVevozAdView::SetZoomSmooth(double Zoom, int32_t ZoomX, int32_t ZoomY) {
  // The point is stored before the test for smoothing because the steps read it later. A pair of
  // -1 means no fixed point, and the zoom then goes through SetZoom instead of ZoomAt.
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
  // A signed part of the remaining way: from 100 to 200 with a value of 5, d is -20 and the first
  // step reaches 120.
  const double d = (ZoomX() - fPlay->SmoothZoomDest) / fPlay->SmoothZoomValue;
  const double z = ZoomX() - d;
  if (fPlay->SmoothZoomPos.X == -1 && fPlay->SmoothZoomPos.Y == -1) SetZoom(z);
  else ZoomAt(fPlay->SmoothZoomPos.X, fPlay->SmoothZoomPos.Y, z, false);
  bool done = false;
  // Dividing the distance never quite reaches the end, so a limit is needed. Since d is the
  // distance divided by SmoothZoomValue, this test holds once the distance before the step was at
  // most 1.
  if (std::fabs(d) <= 1.0 / fPlay->SmoothZoomValue || ZoomX() == before) {
    // A zoom that cannot move further (its limit) would step for ever: settle where asked.
    SetZoom(fPlay->SmoothZoomDest);
    done = true;
  } else if (IEIsPrimaryMouseButtonDown()) {
    // An interrupted zoom stays where this step left it, without the jump to the destination made
    // above.
    done = true;
  }
  if (done) {
    // The timer stops before the event because StartStepTimer does nothing while it is enabled; a
    // handler can therefore start the next smooth zoom.
    fPlay->SmoothZoomTimer->SetEnabled(false);
    if (OnFinishSmoothTask) OnFinishSmoothTask(this, iestZoom);
  }
}
