// TVevozAdProc: geometric warps, perspective and projected drawing, merging, the dot grid and the
// pen spot. Text output is in vevozad_proc_warp_text.cpp.
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "core/rounding.h"
#include "platform/gui/tbitmap.h"
#include "processing/merge.h"
#include "processing/perspective.h"
#include "processing/warps.h"

namespace {

const TIEPixelFormatSet kRGB24{ie24RGB};

TProgressRec ProgressOf(TVevozAdProc* Proc) {
  // Only the handler and the sender are filled in; the other fields are left to TProgressRec
  // itself. It serves the engines that take a record, while others here take OnProgress and the
  // sender as separate arguments.
  TProgressRec rec;
  rec.OnProgress = Proc->OnProgress;
  rec.Sender = Proc;
  return rec;
}

} // namespace

// ---- Warps ----

void TVevozAdProc::Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction) {
  RunFramed(kRGB24, IEMsg_Lens, 58, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    TProgressRec rec = ProgressOf(this);
    // The centre is passed on unchanged, so it is read in the coordinates of proc.
    _IELens(proc, cx, cy, rec, Width, Height, Refraction);
  });
}

void TVevozAdProc::Wave(int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective) {
  RunFramed(TIEPixelFormatSet{ie8g, ie24RGB, ieCMYK, ie32RGB}, IEMsg_Wave, 102,
            [&](TIEBitmap* proc, TIEMask*, const TRect&) {
              TProgressRec rec = ProgressOf(this);
              // The engine takes Reflective before Phase, the reverse of this method's own order.
              // A bool and an integer convert into each other silently, so a swap would compile.
              _IEWave(proc, Amplitude, WaveLength, rec, Reflective, Phase);
            });
}

void TVevozAdProc::RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen,
                                 double BGreen, double CGreen, double DGreen, double ABlue, double BBlue,
                                 double CBlue, double DBlue) {
  RunFramed(kRGB24, IEMsg_RadialStretch, 75, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    // Four coefficients for each colour, in the order red, green, blue. All twelve are doubles, so
    // the compiler cannot catch a changed order. Sender and handler also come the other way round
    // than in most engine calls of these files.
    _IERadialStretch(proc, this, OnProgress, ARed, BRed, CRed, DRed, AGreen, BGreen, CGreen, DGreen, ABlue,
                     BBlue, CBlue, DBlue);
  });
}

void TVevozAdProc::RoundImage(int32_t RoundWidth, int32_t RoundHeight) {
  RunFramed(TIEPixelFormatSet{}, IEMsg_RoundImage, 86, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    _IERoundImage(proc, RoundWidth, RoundHeight, this, OnProgress);
  });
}

void TVevozAdProc::Warp(TPoint Origin, TPoint Dest, int32_t BrushSize) {
  // This engine gets no progress handler, so OnProgress is not called from it.
  RunFramed(TIEPixelFormatSet{ie24RGB, ie32RGB}, IEMsg_Warp, 137,
            [&](TIEBitmap* proc, TIEMask*, const TRect&) { _IEWarp(proc, Origin, Dest, BrushSize); });
}

void TVevozAdProc::Warp(TPoint Origin, int32_t WarpX, int32_t WarpY, int32_t BrushSize) {
  // Turns an offset into an end point for the overload above, which does all the work and saves
  // the one undo entry. From 100,80 with offsets -20 and 15 the end point is 80,95.
  Warp(Origin, TPoint{Origin.X + WarpX, Origin.Y + WarpY}, BrushSize);
}

void TVevozAdProc::Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage) {
  CheckBitmapAvailable();
  // This operation works on fIEBitmap itself and not through RunFramed, so it takes the steps of
  // the frame one by one. PrepareForEdit gets the caption and the operation number because it also
  // saves the undo entry; it has to succeed before the engine changes a pixel, and Update and
  // DoFinishWork have to follow.
  if (!PrepareForEdit(kRGB24, LookupMessageWord(IEMsg_Reflection), 77)) return;
  SetProgressTask(ietProcessing);
  _IEReflection(fIEBitmap, minAlpha, maxAlpha, this, OnProgress, percentage);
  Update();
  DoFinishWork();
}

// ---- Perspective ----

void TVevozAdProc::PerspectiveDraw(TIEBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin,
                                   int32_t alphaMax, bool mergeAlpha) {
  RunFramed(kRGB24, IEMsg_PerspectiveDraw, 72, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    // The corners go to the engine as x, y pairs in the order received. Note the argument order:
    // Source comes before proc, and mergeAlpha comes before the two alpha limits, unlike in this
    // method's own list.
    _IEPerspectiveDraw(Source, proc, x0, y0, x1, y1, x2, y2, x3, y3, 255, mergeAlpha, alphaMin, alphaMax);
  });
}

TIEQuadCoords TVevozAdProc::ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY,
                                        int32_t destWidth, int32_t destHeight, double depth,
                                        int32_t translateX, int32_t translateY, double rotateX,
                                        double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax,
                                        bool mergeAlpha) {
  // Filled by the engine through the callback, which captures it by reference. If the frame
  // refuses the image and never runs the callback, the caller gets this value as it was created.
  TIEQuadCoords result;
  RunFramed(kRGB24, IEMsg_ProjectDraw, 74, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    // The size to draw is worked out from Source and the destination box. Without a Source both
    // stay 0, and the engine is still called with the null pointer.
    int32_t w = 0, h = 0;
    if (Source) IEFitSizeInBox(Source->Width(), Source->Height(), destWidth, destHeight, w, h);
    _IEProjectDraw(Source, proc, centerDestX, centerDestY, 255, mergeAlpha, 2, result, specularAlphaMin,
                   specularAlphaMax, rotateX, rotateY, depth, translateX, translateY, w, h);
  });
  return result;
}

TIEQuadCoords TVevozAdProc::ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY,
                                        double scale, double depth, int32_t translateX, int32_t translateY,
                                        double rotateX, double rotateY, int32_t specularAlphaMin,
                                        int32_t specularAlphaMax, bool mergeAlpha) {
  TIEQuadCoords result;
  RunFramed(kRGB24, IEMsg_ProjectDraw, 74, [&](TIEBitmap* proc, TIEMask*, const TRect&) {
    // Here the size comes from a factor and not from a box, and it is cut and not rounded: a
    // 75x101 source at 0.5 gives 37x50. The Source test keeps a null pointer from being read for
    // its size.
    const int32_t w = Source ? int32_t(IETrunc(Source->Width() * scale)) : 0;
    const int32_t h = Source ? int32_t(IETrunc(Source->Height() * scale)) : 0;
    _IEProjectDraw(Source, proc, centerDestX, centerDestY, 255, mergeAlpha, 2, result, specularAlphaMin,
                   specularAlphaMax, rotateX, rotateY, depth, translateX, translateY, w, h);
  });
  return result;
}

// ---- Merging and marks ----

void TVevozAdProc::Merge(TIEBitmap* SrcBitmap, int32_t pcf) {
  TRect r;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  // The caption carries the percentage, as in the merge word followed by " 40%", while RunFramed
  // takes only a message number. That is why this method opens and closes the processing itself.
  const std::string caption = LookupMessageWord(IEMsg_Merge) + " " + std::to_string(pcf) + "%";
  // When this returns false nothing was opened, so leaving without EndImageProcessing is right.
  // After a true result, any new exit from this method has to pass through EndImageProcessing with
  // the same proc and mask.
  if (!BeginImageProcessing(kRGB24, r.Left, r.Top, r.Right, r.Bottom, caption, proc, mask, 64)) return;
  _IEMerge(proc, SrcBitmap, pcf, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this);
  EndImageProcessing(proc, mask);
  DoFinishWork();
}

void TVevozAdProc::Merge(TBitmap* SrcBitmap, int32_t pcf) {
  if (!SrcBitmap) return;
  // Lives on the stack until the merge below has returned, so the engine can read from it
  // throughout.
  TIEBitmap wrapped(SrcBitmap);
  Merge(&wrapped, pcf);
  DoFinishWork();
}

void TVevozAdProc::Merge(TIEBitmap* SrcBitmap, TIEBitmap* Mask) {
  RunFramed(kRGB24, IEMsg_MergeWithMask, 65, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // Mask is the caller's bitmap and steers the merge. It is not the frame's own mask, which is
    // the unnamed TIEMask parameter of the callback.
    _IEMergeWithMask(proc, SrcBitmap, Mask, r.Left, r.Top, r.Right, r.Bottom);
  });
}

void TVevozAdProc::PaintMark(int32_t Frequency, TRGB Color) {
  RunFramed(kRGB24, IEMsg_PaintMark, 70, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEPaintMark(proc, r.Left, r.Top, r.Right, r.Bottom, Color, Frequency, OnProgress, this);
  });
}

// Called for every position of the view's pen: no undo entry, no end-of-work report.
void TVevozAdProc::PaintPenMarker(int32_t x, int32_t y, int32_t Width, TColor Color, TColor BackgroundColor,
                                  int32_t Tolerance) {
  if (!PrepareIEBitmap(kRGB24, true)) return;
  // Valid positions run from 0 to one less than the side: with a width of 200, x = 199 paints and
  // x = 200 does not. A pen dragged past the edge is thus ignored without an error.
  if (x < 0 || y < 0 || x >= fIEBitmap->Width() || y >= fIEBitmap->Height()) return;
  _IEPaintPenSpot(fIEBitmap, x, y, Width, Color, BackgroundColor, Tolerance);
  // Called on the bitmap directly, because this method does not go through the component's Update.
  // It comes before the view is refreshed, so the view draws from a bitmap already marked as
  // changed.
  fIEBitmap->Changed();
  // The view interface offers no repaint of a part: the view repaints whole.
  if (fVevozAdView && fVevozAdView->HasParentWindow()) fVevozAdView->Update();
}
