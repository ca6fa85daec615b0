/*
 * Brings the two ends of a transition to one frame size and drives an engine through them.
 * Preparation checks the input, settles the frame size, hands the engine its settings and
 * rectangles, then gives it the fitted bitmaps; rendering afterwards asks the same engine for one
 * step at a time. The engine holds the state between the two calls, so preparation has to come
 * first.
 */
#include "processing/transition_frames.h"

#include <algorithm>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "processing/transition_effects.h"

namespace {

// A 24-bit copy of Source scaled into a FrameW x FrameH canvas, centred on Background.
void FitToFrame(TIEBitmap* Source, TBitmap& Dest, int32_t FrameW, int32_t FrameH, bool ShrinkOnly,
                TColor Background, TResampleFilter Filter) {
  TIEBitmap work;
  work.Assign(Source);
  // The format is settled before resampling, so that the filter and the padding both work on
  // 24-bit pixels.
  if (work.PixelFormat() != ie24RGB) work.SetPixelFormat(ie24RGB);
  work.Resample(FrameW, FrameH, Filter, true, ShrinkOnly);
  // Resampling keeps the aspect and may leave one side short; this pads the canvas to the exact
  // frame. A 400 x 200 image in a 100 x 100 frame becomes 100 x 50 with bands of 25 rows above and
  // below.
  work.Resize(FrameW, FrameH, int32_t(Background), 255, iehCenter, ievCenter);
  work.CopyToTBitmap(&Dest);
}

} // namespace

void IEPrepareTransitionBitmaps(TIETransitionEffects& Engine, TIEBitmap& FullBitmap, TIEBitmap* StartBitmap,
                                TIEBitmap* EndBitmap, TIETransitionType Effect, const TRect& StartRect,
                                const TRect& EndRect, bool RectMaintainAspectRatio, int32_t iWidth,
                                int32_t iHeight, bool bStretchSmall, TColor Background,
                                TResampleFilter ResamplingFilter, TIETransitionParams* Params) {
  const bool panZoom = Effect == iettPanZoom;
  if (!panZoom && !EndBitmap) throw EIEException("EndBitmap not assigned");
  // EndBitmap is dereferenced only for the other effects, where the check above has ruled out
  // null.
  if (!StartBitmap || StartBitmap->IsEmpty() || (!panZoom && EndBitmap->IsEmpty()))
    throw EIEException("Invalid size");
  Engine.SetTransition(Effect);
  Engine.Background = Background;
  if (Params) Engine.Params()->Assign(Params);
  int32_t w = iWidth, h = iHeight;
  // One negative side discards both requested sides. Images of 800 x 600 and 640 x 900 give a
  // frame of 800 x 900.
  if (w < 0 || h < 0) {
    w = StartBitmap->Width();
    h = StartBitmap->Height();
    if (!panZoom) {
      w = std::max(w, EndBitmap->Width());
      h = std::max(h, EndBitmap->Height());
    }
  }
  if (w < 1 || h < 1) throw EIEException("Invalid size");
  // Copied before the rectangles are adjusted, because their adjustment reads the size of
  // FullBitmap.
  if (panZoom) FullBitmap.Assign(StartBitmap);
  if (panZoom && RectMaintainAspectRatio) {
    Engine.StartRect =
        IEAdjustRectToAspectRatio(StartRect, FullBitmap.Width(), FullBitmap.Height(), w, h, false);
    Engine.EndRect = IEAdjustRectToAspectRatio(EndRect, FullBitmap.Width(), FullBitmap.Height(), w, h, false);
  } else {
    Engine.StartRect = StartRect;
    Engine.EndRect = EndRect;
  }
  TBitmap start, end;
  FitToFrame(StartBitmap, start, w, h, bStretchSmall, Background, ResamplingFilter);
  if (panZoom) {
    Engine.SetFullImage(&FullBitmap);
    // Pan and zoom has no second picture, so the fitted start image serves as both ends.
    Engine.PrepareBitmap(&start, &start);
    return;
  }
  FitToFrame(EndBitmap, end, w, h, bStretchSmall, Background, ResamplingFilter);
  Engine.PrepareBitmap(&start, &end);
}

void IECreateTransitionBitmap(TIETransitionEffects& Engine, float TransitionProgress, TIEBitmap* DestBitmap) {
  if (!DestBitmap) return;
  TBitmap frame;
  Engine.CreateBitmap(TransitionProgress, &frame);
  DestBitmap->CopyFromTBitmap(&frame);
}
