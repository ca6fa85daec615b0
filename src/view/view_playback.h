#pragma once
// The view's state over time: transitions between its old and new look, playback of a file's
// frames, the delayed copies of its picture into other views and the smooth scroll and zoom
// steps. TVevozAdView holds one (made with the view) and keeps its published members as
// forwarders.
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/timer.h"
#include "platform/rtl/types.h"
#include "view/transition_effects.h"

class TVevozAdView;

// One delayed copy of a view's picture into another view (TVevozAdView::BeginPostFrames).
struct TIEViewPostFrames {
  TVevozAdView* Target = nullptr;
  void* Listener = nullptr;
  std::vector<std::unique_ptr<TIEBitmap>> Ring;
  std::unique_ptr<TTimer> Timer;
  int32_t Delay = 0, Interval = 1, Elapsed = 0, ReadIndex = 0, WriteIndex = 0;
  ~TIEViewPostFrames();
};

struct TIEViewPlayback {
  // ---- Transitions ----
  std::unique_ptr<TIETransitionEffects> Transition;
  std::unique_ptr<TIETransitionParams> TransitionParams;
  TIETransitionType TransitionEffect = iettNone;
  int32_t TransitionDuration = 1000;
  bool TransitionRunning() const { return Transition && Transition->Running(); }

  // ---- Playback and delayed copies ----
  bool Playing = false, PlayLoop = true;
  double PlaySpeed = 1;
  std::unique_ptr<TTimer> PlayTimer;
  std::vector<std::unique_ptr<TIEViewPostFrames>> PostFrames;
  uint32_t PlayInterval() const { return PlayTimer && PlayTimer->Enabled() ? PlayTimer->Interval() : 0; }

  // ---- Smooth movement (30 ms steps) ----
  std::unique_ptr<TTimer> SmoothScrollTimer, SmoothZoomTimer;
  int32_t SmoothScrollDestX = 0, SmoothScrollDestY = 0, SmoothScrollValue = 8;
  double SmoothZoomDest = 100;
  int32_t SmoothZoomValue = 8;
  TPoint SmoothZoomPos{-1, -1};
  bool SmoothMoving() const {
    return (SmoothScrollTimer && SmoothScrollTimer->Enabled()) ||
           (SmoothZoomTimer && SmoothZoomTimer->Enabled());
  }
  // Starts (making it the first time) a 30 ms step timer running Step; false when it already ran.
  static bool StartStepTimer(std::unique_ptr<TTimer>& Timer, std::function<void()> Step);
};
