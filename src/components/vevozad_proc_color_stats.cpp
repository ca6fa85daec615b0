// TVevozAdProc: histograms, colour counts, palette, transparency, average colour, deviation and
// the dominant colour. Measurements only: no undo entry, no refresh.
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "processing/average_color.h"
#include "processing/histogram.h"
#include "components/vevozad_proc.h"

// Runs each measurement in three stages: obtain readable pixels, hand them to a processing
// routine, return the figure. Pixels come either from MeasuredImage, which takes the accepted
// formats and a holder for a copy, or from BeginImageAnalysis, which also fills in the rectangle
// and mask and is paired with EndImageAnalysis once the result is in hand. The density histogram
// and the dominant colour read fIEBitmap itself after PrepareIEBitmap. When no pixels can be had,
// callers get an empty histogram, 0, black or -1, or their arrays stay untouched.
TIEHistogram TVevozAdProc::GetHistogram(THistogramKind Content) {
  TIEHistogram hist;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* image = MeasuredImage(TIEPixelFormatSet{ie8g, ie16g, ie24RGB}, copy);
  if (!image) return hist;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, mask);
  _IEComputeHistogram(image, x1, y1, x2, y2, mask, Content, hist);
  return hist;
}

// Hist needs room for 256 items. If the computed histogram has fewer bins, the remaining items
// keep their old contents.
void TVevozAdProc::GetHistogram(THistogramItem* Hist, THistogramKind Content) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* image = Hist ? MeasuredImage(TIEPixelFormatSet{ie24RGB}, copy) : nullptr;
  if (!image) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, mask);
  TIEHistogram hist;
  _IEComputeHistogram(image, x1, y1, x2, y2, mask, Content, hist);
  for (size_t i = 0; i < 256 && i < hist.size(); ++i)
    Hist[i] = hist[i];
}

void TVevozAdProc::CalcDensityHistogram(int32_t* VertHist, int32_t* HorzHist, int32_t VertMax, int32_t HorzMax) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  SetProgressTask(ietAnalysis);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, mask);
  if (mask && !mask->IsEmpty()) {
    // The whole box of the selection is measured, not its shape.
    TIEBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, fIEBitmap->PixelFormat());
    // Mask corners are inclusive: X1 = 10 and X2 = 19 give a box 10 pixels wide. The copy starts
    // at 0,0, so the histograms count from the corner of the box, not of the image.
    fIEBitmap->CopyRectTo(&box, mask->X1(), mask->Y1(), 0, 0, box.Width(), box.Height(), false);
    _IEDensityHistogram(&box, 0, 0, box.Width(), box.Height(), OnProgress, this, VertHist, HorzHist, VertMax,
                        HorzMax);
  } else {
    _IEDensityHistogram(fIEBitmap, x1, y1, x2, y2, OnProgress, this, VertHist, HorzHist, VertMax, HorzMax);
  }
  DoFinishWork();
}

int32_t TVevozAdProc::CalcImageNumColors() {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  // The count below receives the rectangle but not the mask.
  if (!BeginImageAnalysis(TIEPixelFormatSet{ie1g, ie24RGB}, x1, y1, x2, y2, proc, mask)) return 0;
  const int32_t n = _IECountColors(proc, x1, y1, x2, y2);
  EndImageAnalysis(proc);
  DoFinishWork();
  return n;
}

void TVevozAdProc::CalcImagePalette(TRGB* Palette, int32_t MaxCol) {
  // Declared before image and kept to the end of the method, because image may point into it.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* image = MeasuredImage(TIEPixelFormatSet{ie24RGB}, copy);
  if (image) _IECalcPalette(image, Palette, MaxCol);
}

// Returns a percentage: 76800 counted pixels in a 640 x 480 image give 25. An image without an
// alpha channel gives 0.
double TVevozAdProc::CalcImageTransparency(uint8_t MaxAlpha) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(TIEPixelFormatSet{ie1g, ie24RGB}, x1, y1, x2, y2, proc, mask)) return 0;
  // The whole image and its whole alpha channel, selection or not.
  const double pixels = double(fIEBitmap->Width()) * fIEBitmap->Height();
  const int64_t count = fIEBitmap->HasAlphaChannel(false) ? _IECountTransparentPixels(fIEBitmap, MaxAlpha) : 0;
  EndImageAnalysis(proc);
  DoFinishWork();
  return pixels > 0 ? double(count) / pixels * 100 : 0; // an image without pixels has no share
}

TRGB TVevozAdProc::CalcAverageRGB(int32_t SampleCount) {
  TRGB result{0, 0, 0};
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(TIEPixelFormatSet{ie24RGB}, x1, y1, x2, y2, proc, mask)) return result;
  // Below 1 means no sampling: the average is taken by the rectangle routine instead.
  if (SampleCount < 1) {
    _IEAverageRGBRect(proc, mask, x1, y1, x2, y2, result);
  } else {
    int32_t hueRange = 0;
    _IESampleAverageRGB(proc, mask, x1, y1, x2, y2, hueRange, SampleCount, false, result);
  }
  EndImageAnalysis(proc);
  DoFinishWork();
  return result;
}

// 0 is also the answer when the analysis cannot begin.
double TVevozAdProc::CalcStdDev() {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageAnalysis(TIEPixelFormatSet{ie24RGB}, x1, y1, x2, y2, proc, mask)) return 0;
  const double d = _IEStdDev(proc, mask, x1, y1, x2, y2);
  EndImageAnalysis(proc);
  DoFinishWork();
  return d;
}

// -1 means nothing was measured, and Color is then left as it was.
double TVevozAdProc::GetDominantColor(TColor& Color, const std::vector<TColor>& ExcludeColors) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return -1;
  if (fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) return -1;
  const double share = _IEGetDominantColor(fIEBitmap, Color, ExcludeColors);
  DoFinishWork();
  return share;
}

double TVevozAdProc::GetDominantColor(TRGB& Color) {
  // Starts at 0 so that a failed call, returning -1, yields black; test the share before using
  // Color.
  TColor c = 0;
  const double share = GetDominantColor(c);
  Color = ColorToRGBRecord(c);
  return share;
}
