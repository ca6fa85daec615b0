// TVevozAdProc: transition frames made without a view, and the separation of objects.
// Engines in processing/transition_frames.h (with the transition engine) and processing/contours.h.
#include <optional>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "processing/contours.h"
#include "processing/transition_effects.h"
#include "processing/transition_frames.h"

// Prepares transition frames from two bitmaps and renders them at a given progress, and finds the
// rectangles of separate objects. The engine and its full bitmap are fields that
// PrepareTransitionBitmaps creates on first use and later calls reuse, so preparation has to come
// before CreateTransitionBitmap. This function is stored with the engine as its deleter, which
// keeps the deletion in one place where the type is complete. Object separation is independent of
// that state: it opens an image analysis, runs the engine on the whole bitmap or on a cut-out, and
// closes the analysis again.
void TVevozAdProc::FreeTransition(TIETransitionEffects* Engine) {
  delete Engine;
}

// The main overload: the other preparation methods fill in defaults or convert bitmaps and end up
// here.
void TVevozAdProc::PrepareTransitionBitmaps(TIEBitmap* StartBitmap, TIEBitmap* EndBitmap,
                                            TIETransitionType Effect, const TRect& StartRect,
                                            const TRect& EndRect, bool RectMaintainAspectRatio,
                                            int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                            TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                            TIETransitionParams* Params) {
  // Pan and zoom is the one effect that may come without an end bitmap. The check stands before
  // the fields are touched, so a refused call leaves an earlier preparation in place.
  if (Effect != iettPanZoom && !EndBitmap) throw EIEException("EndBitmap not assigned");
  if (!fTransition) fTransition = {new TIETransitionEffects(nullptr), &FreeTransition};
  if (!fTransitionFullBitmap) fTransitionFullBitmap = std::make_unique<TIEBitmap>();
  // TColor(-1) stands for no colour given and is replaced by the component's own background.
  const TColor background = BackgroundColor == TColor(-1) ? Background() : BackgroundColor;
  IEPrepareTransitionBitmaps(*fTransition, *fTransitionFullBitmap, StartBitmap, EndBitmap, Effect, StartRect,
                             EndRect, RectMaintainAspectRatio, iWidth, iHeight, bStretchSmall, background,
                             ResamplingFilter, Params);
}

void TVevozAdProc::PrepareTransitionBitmaps(TIEBitmap* StartBitmap, TIEBitmap* EndBitmap,
                                            TIETransitionType Effect, int32_t iWidth, int32_t iHeight,
                                            TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                            TIETransitionParams* Params) {
  // Both rectangles are passed empty, with the aspect ratio kept and no stretching of small
  // images.
  PrepareTransitionBitmaps(StartBitmap, EndBitmap, Effect, TRect{0, 0, 0, 0}, TRect{0, 0, 0, 0}, true, iWidth,
                           iHeight, false, BackgroundColor, ResamplingFilter, Params);
}

void TVevozAdProc::PrepareTransitionBitmaps(TIEBitmap* StartBitmap, TIEBitmap* EndBitmap,
                                            TIETransitionType Effect, const TRect& StartRect,
                                            const TRect& EndRect, bool RectMaintainAspectRatio,
                                            int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                            TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                            int32_t Smoothing, TIETransitionTiming Timing) {
  TIETransitionParams params;
  params.PanZoomSmoothing = Smoothing;
  params.Timing = Timing;
  // The filter is passed twice, here for pan and zoom and again as an argument of the main
  // overload, so both places have to agree.
  params.PanZoomFilter = ResamplingFilter;
  PrepareTransitionBitmaps(StartBitmap, EndBitmap, Effect, StartRect, EndRect, RectMaintainAspectRatio,
                           iWidth, iHeight, bStretchSmall, BackgroundColor, ResamplingFilter, &params);
}

void TVevozAdProc::PrepareTransitionBitmapsEx(TBitmap* StartBitmap, TBitmap* EndBitmap,
                                              TIETransitionType Effect, const TRect& StartRect,
                                              const TRect& EndRect, bool RectMaintainAspectRatio,
                                              int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                              TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                              int32_t Smoothing, TIETransitionTiming Timing) {
  TIEBitmap start, end;
  start.Assign(StartBitmap);
  end.Assign(EndBitmap);
  // A missing end bitmap is passed on as null and not as the local bitmap, otherwise the main
  // overload could not see that it is missing and its check would never fire.
  PrepareTransitionBitmaps(&start, EndBitmap ? &end : nullptr, Effect, StartRect, EndRect,
                           RectMaintainAspectRatio, iWidth, iHeight, bStretchSmall, BackgroundColor,
                           ResamplingFilter, Smoothing, Timing);
}

void TVevozAdProc::PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap,
                                            TIETransitionType Effect, int32_t iWidth, int32_t iHeight,
                                            TColor BackgroundColor, TResampleFilter ResamplingFilter) {
  // Fixes the smoothing at 255 and the timing as linear, because this short form has no parameters
  // for them.
  PrepareTransitionBitmapsEx(StartBitmap, EndBitmap, Effect, TRect{0, 0, 0, 0}, TRect{0, 0, 0, 0}, true,
                             iWidth, iHeight, false, BackgroundColor, ResamplingFilter, 255, iettLinear);
}

void TVevozAdProc::CreateTransitionBitmap(float TransitionProgress, TIEBitmap* DestBitmap) {
  // The engine exists only after a preparation, so calling this first throws instead of using a
  // null pointer.
  if (!fTransition) throw EIEException("Transition has not been prepared!");
  IECreateTransitionBitmap(*fTransition, TransitionProgress, DestBitmap);
}

void TVevozAdProc::CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap) {
  if (!fTransition) throw EIEException("Transition has not been prepared!");
  fTransition->CreateBitmap(TransitionProgress, DestBitmap);
}

// ---- Separation of objects ----

std::optional<std::vector<TRect>> TVevozAdProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                                int32_t MinSize) {
  // The two colours are placeholders here; the false before them tells the engine that no
  // background range was given.
  return separateObjects(Quality, MergeCommonAreas, false, TRGB{}, TRGB{}, MinSize);
}

std::optional<std::vector<TRect>> TVevozAdProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                                TRGB BackgroundColorBegin,
                                                                TRGB BackgroundColorEnd, int32_t MinSize) {
  return separateObjects(Quality, MergeCommonAreas, true, BackgroundColorBegin, BackgroundColorEnd, MinSize);
}

// An empty optional means that the analysis could not begin. An optional holding an empty list
// means that it ran and found nothing, or that the selected box had no area; callers have to keep
// the two apart.
std::optional<std::vector<TRect>> TVevozAdProc::separateObjects(int32_t Quality, bool MergeCommonAreas,
                                                                bool UseRange, TRGB Begin, TRGB End,
                                                                int32_t MinSize) {
  // Refused before the frame: a scale below one cell per pixel traces nothing.
  if (Quality < 1) throw EIEException("Invalid scale");
  TRect r;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(TIEPixelFormatSet{}, r.Left, r.Top, r.Right, r.Bottom, proc, mask))
    return std::nullopt;
  std::vector<TRect> objects;
  try {
    // The bitmap is analysed directly when the box covers it completely, as (0, 0, 100, 80) does
    // for 100 by 80 pixels. A smaller box that is not empty goes to the next branch.
    if (r.Left <= 0 && r.Top <= 0 && r.Right >= proc->Width() && r.Bottom >= proc->Height()) {
      objects = _IESeparateObjects(proc, Quality, MergeCommonAreas, UseRange, Begin, End, MinSize);
    } else if (r.Left < r.Right && r.Top < r.Bottom) {
      // A rectangle selection without a box of the frame's: analysed as a bitmap of its own.
      TIEBitmap box;
      // Right and Bottom are exclusive in the frame, so one is taken off each: a box from 10 to 20
      // ends at column 19 and keeps its 10 columns.
      box.AssignRect(proc, TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1}, false);
      objects = _IESeparateObjects(&box, Quality, MergeCommonAreas, UseRange, Begin, End, MinSize);
    }
  } catch (...) {
    // The analysis has to be closed on failure too, before the exception goes on to the caller.
    // The finishing call below is then skipped.
    EndImageAnalysis(proc);
    throw;
  }
  EndImageAnalysis(proc);
  DoFinishWork();
  return objects;
}
