// TVevozAdProc: morphology and noise removal, edges, pencil sketch, smoothing, pixelize, skew
// and orientation.
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/mask.h"
#include "core/message_words.h"
#include "processing/edges.h"
#include "processing/histogram.h"
#include "processing/morphology.h"
#include "processing/pencil_sketch.h"
#include "processing/skew.h"
#include "processing/snn_pixelize.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_proc_rect.h"

namespace {

// The four morphology operations differ only in their message, code and mode.
void RunMorph(TVevozAdProc& Proc, TMsgLanguageWords Word, int32_t Code, int32_t Mode, int32_t WindowSize) {
  // The frame's mask goes unused; the filter is held to the rectangle r by its four edges. The
  // lambda captures Proc, WindowSize and Mode by reference, so it is valid only while this call
  // runs and must not be stored.
  Proc.RunFramed(
      TIEPixelFormatSet{ie1g, ie24RGB}, Word, Code, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
        _IEMorphFilter(proc, WindowSize, Mode, &Proc, Proc.OnProgress, r.Left, r.Top, r.Right, r.Bottom);
      });
}

} // namespace

// Mode is what selects the operation inside _IEMorphFilter: 0 here, then 1 for Minimum, 2 for
// Opening and 3 for Closing. The other number goes to the frame along with the message and has no
// effect on the filter, so the two must not be swapped.
void TVevozAdProc::Maximum(int32_t WindowSize) {
  RunMorph(*this, IEMsg_Maximum, 62, 0, WindowSize);
}
void TVevozAdProc::Minimum(int32_t WindowSize) {
  RunMorph(*this, IEMsg_Minimum, 66, 1, WindowSize);
}
void TVevozAdProc::Opening(int32_t WindowSize) {
  RunMorph(*this, IEMsg_Opening, 69, 2, WindowSize);
}
void TVevozAdProc::Closing(int32_t WindowSize) {
  RunMorph(*this, IEMsg_Closing, 21, 3, WindowSize);
}

void TVevozAdProc::RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount, bool CheckDiagonals) {
  RunFramed(TIEPixelFormatSet{ie1g}, IEMsg_RemoveIsolatedPixels, 79,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              // Any nonzero NoiseColor becomes true, so 1 and 255 ask for the same thing; in a
              // 1-bit image there are just two colours to choose from.
              _IERemoveIsolatedPixels(proc, r.Left, r.Top, r.Right, r.Bottom, NoiseColor != 0, PixelsCount,
                                      CheckDiagonals, OnProgress, this);
            });
}

void TVevozAdProc::RemoveNoise(int32_t Iterations, bool InvertImage) {
  if (Iterations == 0) return;
  CheckBitmapAvailable();
  // The undo entry comes before PrepareIEBitmap, which may convert to 1 bit, so that undoing
  // brings back the picture as it was before the conversion.
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_RemoveNoise), ieuImage, true, 80);
  if (!PrepareIEBitmap(TIEPixelFormatSet{ie1g}, true)) return;
  int32_t x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, mask);
  if (mask && !mask->IsEmpty()) {
    // The mask's bounds are inclusive, hence the + 1: X1 = 10 and X2 = 19 give a box 10 pixels
    // wide.
    TIEBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, fIEBitmap->PixelFormat());
    fIEBitmap->CopyRectTo(&box, mask->X1(), mask->Y1(), 0, 0, box.Width(), box.Height(), false);
    _IERemoveNoise(&box, true, true, InvertImage, 3, Iterations);
    // The filter has changed the whole box, but writing back through the mask leaves the
    // unselected pixels inside the box as they were.
    mask->CopyIEBitmap(fIEBitmap, &box, false, true, false);
  } else {
    _IERemoveNoise(fIEBitmap, true, true, InvertImage, 3, Iterations);
  }
  Update();
  DoFinishWork();
}

void TVevozAdProc::EdgeDetect_Sobel() {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_EdgeDetect), ieuImage, true, 44);
  _IESobel(fIEBitmap, this, OnProgress);
  Update();
  DoFinishWork();
}

// The detector reads from and writes to the same bitmap, and PrepareForEdit takes care of both the
// conversion to 24 bit and the undo entry.
void TVevozAdProc::EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                                         bool DoHysteresis) {
  if (!PrepareForEdit(TIEPixelFormatSet{ie24RGB}, LookupMessageWord(IEMsg_EdgeDetect), 43)) return;
  TProgressRec rec;
  IEInitProgressRecP(this, nullptr, rec, OnProgress);
  // The engine wants WindowSize before Ratio and Smooth, unlike this method. Numbers convert
  // silently between int and double, so a mix-up here would still compile.
  _IEShenCastan(fIEBitmap, fIEBitmap, WindowSize, Ratio, Smooth, ThinFactor, DoHysteresis, rec);
  Update();
  DoFinishWork();
}

void TVevozAdProc::PencilSketch(bool GrayScale, int32_t LevelSteps, int32_t MaxTextures, int32_t EdgeBlurAmount,
                                double EdgeAmount, double LineThickness, double DarkeningFactor, double LineAlpha,
                                double LineDensity, double Lightness, bool AntialiasedLines) {
  RunFramed(TIEPixelFormatSet{ie24RGB}, IEMsg_PencilSketch, 110,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              // The sketch engine has no rectangle parameters, so IERunOnRect supplies a bitmap b
              // that stands for r.
              IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
                _IEPencilSketch(b, GrayScale, LevelSteps, this, OnProgress, MaxTextures, EdgeBlurAmount,
                                EdgeAmount, LineThickness, DarkeningFactor, LineAlpha, LineDensity, Lightness,
                                AntialiasedLines);
              });
            });
}

void TVevozAdProc::SymmetricNearestNeighbour(int32_t Radius) {
  RunFramed(TIEPixelFormatSet{ie24RGB}, IEMsg_Smoothing, 108, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false,
                [&](TIEBitmap* b) { _IESymmetricNearestNeighbour(b, Radius, this, OnProgress); });
  });
}

void TVevozAdProc::Pixelize(double Amount, bool AmountIsPercentage) {
  // Written as a negation so that NaN is turned away together with zero and negative amounts.
  if (!(Amount > 0)) return;
  // The engine takes the mask itself: no box (ExtractROI false).
  RunFramed(
      TIEPixelFormatSet{ie24RGB}, IEMsg_Pixelize, 109,
      [&](TIEBitmap* proc, TIEMask* mask, const TRect& r) {
        // A percentage is a fraction of the mean of width and height, not a number up to 100: on a
        // 400 x 200 bitmap 0.25 gives 300 * 0.25 = 75 pixels. Rounding up turns any smaller
        // positive size into at least 1.
        const double size = AmountIsPercentage
                                ? std::ceil((double(proc->Width()) + proc->Height()) / 2 * Amount)
                                : std::ceil(Amount);
        // Converting a double beyond the int32_t range is undefined, so huge or infinite sizes are
        // capped first.
        const int32_t bs = size >= 2147483647.0 ? INT32_MAX : int32_t(size);
        // A block of one pixel would change nothing, so the engine is not called for it.
        if (bs >= 2) _IEPixelize(proc, mask, bs, this, OnProgress, r.Left, r.Top, r.Right, r.Bottom);
      },
      false);
}

// Estimates the skew of the selection's bounding box; the mask's shape is ignored. A result of 0
// can also mean that the analysis could not begin.
double TVevozAdProc::SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect) {
  int32_t x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(TIEPixelFormatSet{ie1g, ie24RGB}, x1, y1, x2, y2, proc, mask)) return 0;
  double result = 0;
  // Here x2 and y2 lie one past the last pixel, so they equal the width and height when the whole
  // image is meant. In that case the copy is spared.
  if (x1 > 0 || y1 > 0 || x2 < proc->Width() || y2 < proc->Height()) {
    // An empty selection, such as x1 = x2 = 40, still gives a box one pixel wide instead of a
    // bitmap without size.
    TIEBitmap box(std::max(x2 - x1, 1), std::max(y2 - y1, 1), proc->PixelFormat());
    proc->CopyRectTo(&box, x1, y1, 0, 0, box.Width(), box.Height(), false);
    result = _IESkewDetection(&box, ResampleWidth, AngleRange, this, OnProgress, EdgeDetect, Precision);
  } else {
    result = _IESkewDetection(proc, ResampleWidth, AngleRange, this, OnProgress, EdgeDetect, Precision);
  }
  // Closes what BeginImageAnalysis opened. Any new exit between the two calls has to do the same.
  EndImageAnalysis(proc);
  DoFinishWork();
  return result;
}

// Takes the same path as SkewDetection but searches from a given starting angle. The engine
// expects resolution before StartingAngle, the reverse of this signature, and as both are doubles
// the compiler would not notice a swap.
double TVevozAdProc::SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality) {
  int32_t x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(TIEPixelFormatSet{ie1g, ie24RGB}, x1, y1, x2, y2, proc, mask)) return 0;
  SetProgressTask(ietAnalysis);
  double result = 0;
  if (x1 > 0 || y1 > 0 || x2 < proc->Width() || y2 < proc->Height()) {
    TIEBitmap box(std::max(x2 - x1, 1), std::max(y2 - y1, 1), proc->PixelFormat());
    proc->CopyRectTo(&box, x1, y1, 0, 0, box.Width(), box.Height(), false);
    result = _IESkewDetectionFine(&box, range, maxQuality, this, OnProgress, resolution, StartingAngle);
  } else {
    result = _IESkewDetectionFine(proc, range, maxQuality, this, OnProgress, resolution, StartingAngle);
  }
  EndImageAnalysis(proc);
  DoFinishWork();
  return result;
}

// Tells upright (0) from sideways (90) by comparing how sharply the density changes from row to
// row and from column to column. Rows of text alternate with blank gaps, so the direction with the
// stronger changes runs across the lines.
int32_t TVevozAdProc::CalcOrientation() {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return 0;
  SetProgressTask(ietAnalysis);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  // v holds one entry per row and h one per column. Clamping at 0 keeps a negative size from
  // becoming a huge size_t.
  std::vector<int32_t> v(size_t(std::max(H, 0)), 0), h(size_t(std::max(W, 0)), 0);
  if (W > 0 && H > 0) _IEDensityHistogram(fIEBitmap, 0, 0, W, H, OnProgress, this, v.data(), h.data(), 1000, 1000);
  int64_t sumH = 0, sumV = 0;
  // Sums the squared steps between neighbours: {0, 300, 0} gives 90000 + 90000 = 180000, while
  // {100, 100, 100} gives 0. The 64-bit arithmetic matters, since a step of 50000 squared already
  // exceeds int32_t. Writing i + 1 < size() also copes with an empty vector, where size() - 1
  // would wrap around.
  for (size_t i = 0; i + 1 < h.size(); ++i)
    sumH += (int64_t(h[i + 1]) - h[i]) * (int64_t(h[i + 1]) - h[i]);
  for (size_t j = 0; j + 1 < v.size(); ++j)
    sumV += (int64_t(v[j + 1]) - v[j]) * (int64_t(v[j + 1]) - v[j]);
  DoFinishWork();
  // A tie, as on a blank page, counts as upright.
  return sumV >= sumH ? 0 : 90;
}
