// TVevozAdProc: blurs, shadows, bump map, motion blur, noise, convolution, filter presets,
// sharpening, median and Wallis filters.
#include <cstdlib>

#include "bitmap/mask.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "processing/bump_motion_noise.h"
#include "processing/convolve.h"
#include "processing/filter_presets.h"
#include "processing/gaussian_blur.h"
#include "processing/median_wallis.h"
#include "processing/shadows.h"
#include "processing/sharpen.h"
#include "components/vevozad_proc.h"
#include "components/vevozad_proc_rect.h"

namespace {

// Applies blurs, shadows, noise, convolution, sharpening and window filters to the image. Filters
// whose engines accept a box get the frame's edges directly, while the others are wrapped in
// IERunOnRect and see only a bitmap. The two shadow commands use neither: they work on the whole
// image and do their own check, undo entry, update and finish. Parameters are mostly passed
// through unchanged, but often in a different order from the method's own.
const TIEPixelFormatSet k24{ie24RGB};

} // namespace

void TVevozAdProc::Blur(double Radius) {
  RunFramed(TIEPixelFormatSet{ie8g, ie24RGB}, IEMsg_Blur, 14, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEGaussianBlur(b, this, OnProgress, Radius); });
  });
}

// Runs on the whole image, not on a selection. The undo entry is saved before the engine is
// called, since that call changes fIEBitmap itself.
void TVevozAdProc::AddSoftShadow(double Radius, int32_t OffsetX, int32_t OffsetY, bool AdaptSize, TColor ShadowColor,
                                 int32_t Intensity, int32_t BGAlphaThreshold) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_AddSoftShadow), ieuImage, true, 2);
  _IEAddSoftShadow(fIEBitmap, OffsetX, OffsetY, this, OnProgress, BGAlphaThreshold, ColorToRGBRecord(ShadowColor),
                   AdaptSize, Intensity, Radius);
  Update();
  DoFinishWork();
}

// Turns a distance and a corner into signed offsets for the overload above. The sign of Offset is
// ignored because Position alone decides the direction.
void TVevozAdProc::AddSoftShadow(double Radius, int32_t Offset, TIEShadowPosition Position, bool AdaptSize,
                                 TColor ShadowColor, int32_t Intensity, int32_t BGAlphaThreshold) {
  // An inner shadow has its own command and undo entry. It is called with zero offsets, and
  // Offset, AdaptSize, Intensity and BGAlphaThreshold have no part in it.
  if (Position == iespInner) return AddInnerShadow(Radius, 0, 0, ShadowColor);
  // INT32_MIN has no positive counterpart in 32 bits and std::abs of it would overflow, so it is
  // mapped to the largest value instead.
  const int32_t a = Offset == INT32_MIN ? INT32_MAX : std::abs(Offset);
  int32_t ox = 0, oy = 0;
  // For iespAll both offsets stay 0, so the shadow is not shifted to one side and Offset has no
  // effect.
  if (Position != iespAll) {
    // Left means a negative x and top a negative y. With Offset 5, the bottom-left position gives
    // (-5, 5) and the top-left one (-5, -5).
    ox = (Position == iespTopLeft || Position == iespBottomLeft) ? -a : a;
    oy = (Position == iespTopLeft || Position == iespTopRight) ? -a : a;
  }
  // The caller's own choices go through (not fixed values).
  AddSoftShadow(Radius, ox, oy, AdaptSize, ShadowColor, Intensity, BGAlphaThreshold);
}

void TVevozAdProc::AddInnerShadow(double Radius, int32_t OffsetX, int32_t OffsetY, TColor ShadowColor) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  SetProgressTask(ietProcessing);
  if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_AddInnerShadow), ieuImage, true, 1);
  _IEAddInnerShadow(fIEBitmap, OffsetX, OffsetY, this, OnProgress, ColorToRGBRecord(ShadowColor), Radius);
  Update();
  DoFinishWork();
}

void TVevozAdProc::BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color) {
  RunFramed(k24, IEMsg_BumpMap, 15, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    // The progress record is set up inside the lambda, so this happens only when the frame really
    // runs the work.
    TProgressRec rec;
    IEInitProgressRecP(this, nullptr, rec, OnProgress);
    _IEBumpMap(proc, LightX, LightY, LampX, LampY, pcf, Color, r.Left, r.Top, r.Right, r.Bottom, rec);
  });
}

void TVevozAdProc::MotionBlur(double Angle, int32_t Radius, int32_t Sigma) {
  RunFramed(TIEPixelFormatSet{ie8g, ie24RGB}, IEMsg_MotionBlur, 67,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              IERunOnRect(proc, r, true,
                          [&](TIEBitmap* b) { _IEMotionBlur(b, Radius, Sigma, this, OnProgress, Angle); });
            });
}

void TVevozAdProc::Random(double mean, double stdDev) {
  RunFramed(TIEPixelFormatSet{ie1g, ie8g, ie24RGB}, IEMsg_Randomize, 76,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              // The engine takes the deviation before the mean. Both are doubles, so a swap would
              // compile without a warning.
              _IERandom(proc, r.Left, r.Top, r.Right, r.Bottom, this, OnProgress, stdDev, mean);
            });
}

void TVevozAdProc::Convolve(std::span<const double> Kernel, int32_t KernelWidth, int32_t KernelHeight, double Factor) {
  // A kernel that cannot be applied is refused before the frame records anything.
  IECheckConvolveKernel(int64_t(Kernel.size()), KernelWidth, KernelHeight);
  // The engine works on a vector, so the caller's span is copied once, after the kernel has passed
  // its check.
  const std::vector<double> kernel(Kernel.begin(), Kernel.end());
  RunFramed(k24, IEMsg_Convolve, 37, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEConvolve(proc, kernel, KernelWidth, KernelHeight, Factor, r.Left, r.Top, r.Right, r.Bottom, OnProgress,
                this);
  });
}

void TVevozAdProc::ApplyFilter(const TGraphFilter& filter) {
  // The work reads this copy, so a change to the caller's filter while the frame runs, for
  // instance from a progress handler, does not affect the result.
  const TGraphFilter f = filter;
  RunFramed(k24, IEMsg_Filter, 9, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    TProgressRec rec;
    IEInitProgressRecP(this, nullptr, rec, OnProgress);
    _IEApplyFilter(proc, f, r.Left, r.Top, r.Right, r.Bottom, rec);
  });
}

// Looks up the preset and leaves the rest to ApplyFilter, so a preset shares its undo caption and
// number with a custom filter.
void TVevozAdProc::ApplyFilterPreset(int32_t filter) {
  ApplyFilter(IEGetFilterPreset(filter));
}

void TVevozAdProc::Sharpen(int32_t Intensity, int32_t Neighbourhood) {
  // Accepts 32-bit images as they are, unlike UnsharpMask and AutoSharp, which list only the
  // 24-bit format.
  RunFramed(TIEPixelFormatSet{ie24RGB, ie32RGB}, IEMsg_Sharpen, 91,
            [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
              _IESharpen(proc, r.Left, r.Top, r.Right, r.Bottom, Intensity, Neighbourhood, OnProgress, this);
            });
}

void TVevozAdProc::UnsharpMask(double Radius, double Amount, double Threshold) {
  RunFramed(k24, IEMsg_Unsharpen, 100, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IEUnsharpMask(proc, r.Left, r.Top, r.Right, r.Bottom, Radius, Amount, Threshold, OnProgress, this);
  });
}

void TVevozAdProc::AutoSharp(int32_t Intensity, double Rate) {
  RunFramed(k24, IEMsg_AutoSharpen, 13, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) { _IEAutoSharp(b, Intensity, this, OnProgress, Rate); });
  });
}

void TVevozAdProc::MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                                int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp) {
  RunFramed(k24, IEMsg_MedianFilter, 63, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      // The last four values go to the engine in reverse order, from Threshold back to Brightness.
      // All are int32_t, so the compiler would not notice a mix-up.
      _IEMedianFilter(b, WindowX, WindowY, this, OnProgress, MedianOp, Threshold, Multiplier, Contrast,
                      Brightness);
    });
  });
}

void TVevozAdProc::WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain,
                                int32_t Edge, int32_t Limit, bool Thresholding) {
  RunFramed(k24, IEMsg_WallisFilter, 101, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    IERunOnRect(proc, r, false, [&](TIEBitmap* b) {
      // Here too the tail of the parameter list is reversed, from Thresholding back to Mean; keep
      // the two orders in step when a parameter is added.
      _IEWallisFilter(b, WinWidth, WinHeight, this, OnProgress, Thresholding, Limit, Edge, InGain, StDev,
                      Mean);
    });
  });
}
