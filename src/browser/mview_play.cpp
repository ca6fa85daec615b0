// The thumbnail view's playback: the images shown one after the other in single display mode,
// each for its own delay, with an optional transition between frames.
#include <algorithm>
#include <cmath>

#include "browser/mview.h"
#include "core/utility.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/sysutils.h"
#include "view/transition_effects.h"

namespace {

// The delay of a frame: its DTime divided by the speed; a frame without one waits 100 ms in a
// GIF (the browsers' rule for a zero delay) and 10 ms elsewhere, and no frame less than 10 ms.
int32_t FrameDelay(double DTime, double Speed, const std::string& FileName) {
  const int32_t delay = static_cast<int32_t>(std::lround(DTime / Speed));
  if (delay < 1) {
    std::string path;
    int32_t frame = 0;
    IEParseFilenameAndIndex(FileName, path, frame);
    return LowerCase(ExtractFileExt(path)) == ".gif" ? 100 : 10;
  }
  return std::max(delay, 10);
}

}  // namespace

void TIECustomMView::SetPlaying(bool Value) {
  if (Value == fPlaying) return;
  if (Value) {
    fSaveDM = fLay.DisplayMode;
    fSaveSel = fSel.SelectedImage;
    DeselectWithoutUpdate(true);
    fPlaying = true;
    PlayStep();
    return;
  }
  fPlaying = false;
  if (fPlayTimer) fPlayTimer->SetEnabled(false);
  SetDisplayMode(fSaveDM);
  if (fSaveSel >= 0 && fSaveSel < ImageCount()) SetSelectedImage(fSaveSel);
}

int32_t TIECustomMView::PlayTimerInterval() const {
  return fPlayTimer && fPlayTimer->Enabled() ? static_cast<int32_t>(fPlayTimer->Interval()) : 0;
}

void TIECustomMView::PlayStep() {
  if (fTimerInProgress || fDestroying) return;
  fTimerInProgress = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fTimerInProgress};
  if (fPlayTimer) fPlayTimer->SetEnabled(false);
  if (!fPlaying) return;
  if (fLay.DisplayMode != mdSingle) {
    fLay.DisplayMode = mdSingle;
    UpdateEx(true, false);
  }
  const int32_t count = ImageCount();
  if (count == 0) return;
  if (fFrame >= count) fFrame = count - 1;
  if (fFrame < 0) fFrame = 0;

  const int32_t shown = fFrame;
  bool showFrame = true;
  if (OnPlayFrame) OnPlayFrame(this, shown, showFrame);
  if (showFrame && HandleAllocated()) Repaint();

  const int32_t next = FindUnfilteredImage(shown, 1, 1);
  if (next <= shown) {
    SetVisibleFrame(0);
    CallBitmapChangeEvents(iectGeneral);
    if (!fPlayLoop) {
      // Playback ends where it began, in single display mode.
      fPlaying = false;
      return;
    }
  } else {
    SetVisibleFrame(next);
  }

  if (!showFrame) {
    PostMessage(MsgPlayStep, 1, 0);
    return;
  }
  if (fPlaySpeed == 0) fPlaySpeed = 1.0;
  const TIEImageInfo* info = Info(shown);
  const int32_t delay = FrameDelay(info ? info->DTime : 0, fPlaySpeed, info ? info->Filename : std::string());
  if (!fPlayTimer) {
    fPlayTimer = std::make_unique<TTimer>();
    fPlayTimer->SetEnabled(false);
    fPlayTimer->OnTimer = [this](TObject*) { PlayStep(); };
  }
  fPlayTimer->SetInterval(static_cast<uint32_t>(delay));
  fPlayTimer->SetEnabled(true);
}

bool TIECustomMView::TransitionRunning() const { return fTransition && fTransition->Running(); }

TIETransitionParams* TIECustomMView::TransitionParams() {
  if (fTransitionParamsRef) return fTransitionParamsRef;
  if (!fTransitionParams) fTransitionParams = std::make_unique<TIETransitionParams>();
  return fTransitionParams.get();
}

void TIECustomMView::RunFrameTransition(int32_t NewFrame) {
  if (!fTransition) fTransition = std::make_unique<TIETransitionEffects>(IEViewTransitionOwner(this));
  if (TIETransitionParams* p = fTransitionParamsRef ? fTransitionParamsRef : fTransitionParams.get())
    fTransition->Params()->Assign(p);
  fTransition->SetTransition(fTransitionEffect);
  fTransition->SetDuration(fTransitionDuration);
  // The shots are pictures of the whole control, so the engine works at its size.
  fTransition->SetSizes(ClientWidth(), ClientHeight());
  PaintTo(fTransition->SourceShot());
  fFrame = NewFrame;
  UpdateEx(false, false);
  PaintTo(fTransition->TargetShot());
  // The transition's frames go on the surface.
  fSurfaceIsBackBuffer = false;
  fTransition->Run(true);
}
