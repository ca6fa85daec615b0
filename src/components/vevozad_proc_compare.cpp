// TVevozAdProc: comparisons of the image with a second one. Each runs the opening check, measures
// and finishes; nothing is changed and no undo entry is saved.
#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "processing/compare.h"
#include "components/vevozad_proc.h"

namespace {

// Measures how far the image and a second one agree, over whole bitmaps, over a pair of rectangles
// or by histogram. Each command first calls this check, which throws when there is no second
// image, and only then runs the opening check and the engine. DoFinishWork comes last, once the
// result is held in a local.
void NeedSecond(TIEBitmap* SecondImage) {
  if (!SecondImage) throw EIEException("No second image to compare with");
}

} // namespace

// A refused opening check also returns 0, the same value a measurement could give.
double TVevozAdProc::CompareWith(TIEBitmap* SecondImage, TIEBitmap* DiffBitmap, bool CheckAlpha, double Coverage) {
  NeedSecond(SecondImage);
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return 0;
  SetProgressTask(ietAnalysis);
  const double r = _IECompareWith(fIEBitmap, SecondImage, DiffBitmap, CheckAlpha, Coverage);
  DoFinishWork();
  return r;
}

double TVevozAdProc::CompareWith(const TRect& Rect, TIEBitmap* SecondImage, const TRect& SecondImageRect,
                                 TIEBitmap* DiffBitmap, double Coverage) {
  NeedSecond(SecondImage);
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return 0;
  SetProgressTask(ietAnalysis);
  const double r = _IECompareRectWith(fIEBitmap, Rect, SecondImage, SecondImageRect, DiffBitmap, Coverage);
  DoFinishWork();
  return r;
}

// When the opening check refuses, the result is false and the ten output values are left as the
// caller passed them.
bool TVevozAdProc::ComputeImageEquality(TIEBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                                        double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                                        double& pae_max, double& mae_min, double& mae_max) {
  NeedSecond(SecondImage);
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return false;
  SetProgressTask(ietAnalysis);
  const bool r = _IEComputeImageEquality(fIEBitmap, SecondImage, psnr_min, psnr_max, mse_min, mse_max, rmse_min,
                                         rmse_max, pae_min, pae_max, mae_min, mae_max);
  DoFinishWork();
  return r;
}

double TVevozAdProc::CompareHistogramWith(TIEBitmap* SecondImage, TIECmpMode Mode, bool GrayScale) {
  NeedSecond(SecondImage);
  // Owns the converted image if one is made, so it must live until the comparison is done. Only
  // the first image goes through this conversion; SecondImage is passed as it is.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* image = MeasuredImage(TIEPixelFormatSet{ie24RGB}, copy);
  if (!image) return 0;
  SetProgressTask(ietAnalysis);
  const double r = _IECompareHistograms(image, SecondImage, Mode, GrayScale);
  DoFinishWork();
  return r;
}
