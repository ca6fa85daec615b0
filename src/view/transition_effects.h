#pragma once
// TIETransitionEffects: animates the change from a source picture to a target picture on a 20 ms
// timer, drawing each frame into its owner view's surface; CreateBitmap renders single frames.
// Steps run 0 (source) .. 1024 (target). Cross-dissolve and pan-zoom have frame routines; any
// other kind raises "Unknown Transition!".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timer.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"
#include "processing/transition_params.h"

class TIEBitmap;
class TIEView;


// The pan and zoom movements. A zoomed rectangle has the view's aspect and 100 / EffectZoom of the
// largest such rectangle in the image; Pan moves it between two places, ZoomIn goes from the whole
// image to it, ZoomOut back.
enum TIEPanZoomType : int {
  iepzPanTopLeftToBottomRight = 0, iepzPanTopRightToBottomLeft, iepzPanBottomLeftToTopRight,
  iepzPanBottomRightToTopLeft, iepzPanLeftToRight, iepzPanRightToLeft, iepzPanTopToBottom, iepzPanBottomToTop,
  iepzPanTopLeftToTopRight, iepzPanTopRightToTopLeft, iepzPanBottomLeftToBottomRight, iepzPanBottomRightToBottomLeft,
  iepzPanCenterToTopLeft, iepzPanCenterToTop, iepzPanCenterToTopRight, iepzPanCenterToLeft, iepzPanCenterToRight,
  iepzPanCenterToBottomLeft, iepzPanCenterToBottom, iepzPanCenterToBottomRight, iepzPanTopLeftToCenter,
  iepzPanTopToCenter, iepzPanTopRightToCenter, iepzPanLeftToCenter, iepzPanRightToCenter, iepzPanBottomLeftToCenter,
  iepzPanBottomToCenter, iepzPanBottomRightToCenter, iepzZoomInToTopLeft, iepzZoomInToTop, iepzZoomInToTopRight,
  iepzZoomInToLeft, iepzZoomInToCenter, iepzZoomInToRight, iepzZoomInToBottomLeft, iepzZoomInToBottom,
  iepzZoomInToBottomRight, iepzZoomOutFromTopLeft, iepzZoomOutFromTop, iepzZoomOutFromTopRight, iepzZoomOutFromLeft,
  iepzZoomOutFromCenter, iepzZoomOutFromRight, iepzZoomOutFromBottomLeft, iepzZoomOutFromBottom,
  iepzZoomOutFromBottomRight
};
constexpr int32_t IEPanZoomTypeCount = 46;

// Start and end rectangles (bitmap pixels, right and bottom exclusive) of a movement. A zoom
// below 100 counts as 100; an empty image or view gives empty rectangles.
void IEGetPanZoomRects(TIEPanZoomType Kind, int32_t Zoom, int32_t ImageWidth, int32_t ImageHeight, int32_t ViewWidth,
                       int32_t ViewHeight, TRect& StartRect, TRect& EndRect);

class TIETransitionEffects : public TObject {
public:
  // Owner: the animated view (may be nullptr for single frames).
  explicit TIETransitionEffects(TIEView* Owner);
  ~TIETransitionEffects() override;

  void SetSizes(int32_t Width, int32_t Height);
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
  TIEView* fOwner;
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
