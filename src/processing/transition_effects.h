#pragma once
// TIETransitionEffects: animates the change from a source picture to a target picture on a 20 ms
// timer, drawing each frame into its owner's surface; CreateBitmap renders single frames (no owner
// needed, as when frames are made for a collection or by the processing component). Steps run 0
// (source) .. 1024 (target). Cross-dissolve, the fades, pan-zoom, the shape kinds and the word
// kind have frame routines; any other kind raises "Unknown Transition!" (Run before it starts,
// CreateBitmap when asked for a frame).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timer.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"
#include "processing/transition_params.h"

class TIEBitmap;
class TIEShapeMask;
class TIEWordMask;


// What an animating engine needs of the window it draws in (the view implements it). Single
// frames need no window.
class TIETransitionOwner {
public:
  virtual ~TIETransitionOwner() = default;
  // The object the engine's events name as their sender.
  virtual TObject* Sender() = 0;
  // Where the running animation draws each step.
  virtual TBitmap* Surface() = 0;
  virtual void LockPaint() = 0;
  virtual void UnlockPaint() = 0;
  virtual void Update() = 0;
};

class TIETransitionEffects : public TObject {
public:
  // Owner: the animated window (nullptr for single frames).
  explicit TIETransitionEffects(std::unique_ptr<TIETransitionOwner> Owner);
  ~TIETransitionEffects() override;

  void SetSizes(int32_t Width, int32_t Height);
  // A kind without a frame routine raises "Unknown Transition!" and nothing starts.
  void Run(bool UpdateOnStop);
  void Stop();
  void PrepareBitmap(TBitmap* OriginalBitmap, TBitmap* TargetBitmap);
  // TransitionProgress in percent.
  void CreateBitmap(float TransitionProgress, TBitmap* DestBitmap);
  // The step for Elapsed of Duration milliseconds: 0 until time has passed, never beyond 0..1024.
  static int32_t StepAt(int64_t Elapsed, int32_t Duration, TIETransitionTiming Timing);
  TIETransitionTiming EffectiveTiming() const;

  TBitmap* SourceShot() { return &fSourceImage; }
  TBitmap* TargetShot() { return &fTargetImage; }
  TBitmap* CurrentView() { return &fCurrentView; }
  bool Running() const { return fRunning; }
  TIETransitionParams* Params() { return &fParams; }
  TIETransitionType Transition() const { return fTransition; }
  void SetTransition(TIETransitionType Value) { fTransition = Value; }
  int32_t Duration() const { return fDuration; }
  // At least 1 ms: a shorter run would divide by nothing.
  void SetDuration(int32_t Value) { fDuration = Value < 1 ? 1 : Value; }
  TIEBitmap* FullImage() const { return fFullImage; }
  // Only a TIEBitmap is accepted ("Unexpected Error (#11028)" otherwise).
  void SetFullImage(TObject* Value);
  TRect StartRect, EndRect;
  TColor Background = clBlack;
  int32_t Step() const { return fStep; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }

  std::function<void(TObject*)> OnTransitionStop;
  std::function<void(TObject*, int32_t)> OnTransitionStep;
  std::function<void(TObject*, TBitmap*, TIETransitionEffects*, int32_t)> OnTransitionPaint;

  void TransitionTimerTick();
  void DrawTransitionStep(TBitmap* Dest);

private:
  void crossDissolveFrame(int32_t Step, TBitmap* Out);
  void fadeFrame(int32_t Step, bool Out);
  void panZoomFrame(int32_t Step);
  void shapeFrame(int32_t Step, bool Expand);
  void wordFrame(int32_t Step);
  // The frame from fMask: the inner picture (the target, or the source) where the mask is set,
  // the other one elsewhere. Toward: how far (0 .. 1024) the run has come toward showing the
  // inner picture alone; its last eighth blends what is left into it.
  void maskedFrame(int32_t Toward, bool InnerIsTarget);
  // Step 0 is the source, 1024 the target, whatever the routine would draw.
  bool endFrame(int32_t Step);
  std::unique_ptr<TIEShapeMask> fShapeMask;
  std::unique_ptr<TIEWordMask> fWordMask;
  std::vector<uint8_t> fMask;
  std::unique_ptr<TIETransitionOwner> fOwner;
  TObject* sender() const { return fOwner ? fOwner->Sender() : nullptr; }
  TIETransitionParams fParams;
  TBitmap fSourceImage, fTargetImage, fCurrentView;
  TIEBitmap* fFullImage = nullptr;
  int32_t fWidth = 1, fHeight = 1;
  bool fRunning = false, fFirstStep = true, fUpdateOnStop = false, fLocked = false;
  std::unique_ptr<TTimer> fTimer;
  int32_t fStep = 0;
  TIETransitionType fTransition = iettNone;
  int32_t fDuration = 1000;
  int64_t fStartTick = 0;
};
