// The retouch tool: the modes' effects on the stroke overlay, the smudge dab and the warp.
#include "view/tool_retouch.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/gray_sepia.h"
#include "bitmap/mesh_warp.h"
#include "components/vision.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/bump_motion_noise.h"
#include "processing/gaussian_blur.h"
#include "processing/hue.h"
#include "processing/pencil_sketch.h"
#include "processing/sharpen.h"
#include "processing/snn_pixelize.h"
#include "processing/tone.h"
#include "processing/warps.h"
#include "view/tool_brush.h"
#include "view/vevozad_view.h"

TIERetouchToolInteraction::TIERetouchToolInteraction(TVevozAdView* Parent) : TIECursorToolInteraction(Parent) {
  fBrushShape = iecsCircle;
  fBrushSize = TPoint{50, 50};
  fFeathering = 2;
}

void TIERetouchToolInteraction::SetRetouchMode(TIERetouchMode Value) {
  if (Value == fRetouchMode) return;
  fRetouchMode = Value;
  // The answer is stored when one of these two modes is chosen, and ApplyRetouch reads the stored
  // flag; choosing another mode leaves it as it was.
  if (Value == iermZURidezoInpaint || Value == iermZURidezoSmooth) fVisionEngine = visionEngineCheck();
  // Entering the warp turns a rectangular brush round.
  const TIECursorShape shape = fBrushShape;
  // The field is parked at iecsDefault so that handing the earlier circle or rectangle back to
  // SetBrushShape is a change of value and not a repeat.
  fBrushShape = iecsDefault;
  SetBrushShape(shape);
  Cancel();
}

bool TIERetouchToolInteraction::VisionEngineAvailable() { return IEVisionAvailable(); }

// Works in place on the whole of B; the alpha decides later which pixels show. EndPaint hands over
// the overlay itself for the commit, PaintBackBuffer a fresh copy at each repaint, so the live
// view does not stack the effect on its own result.
void TIERetouchToolInteraction::ApplyRetouch(TIEBitmap* B) {
  const TIEProgressEvent none;
  const int32_t w = B->Width(), h = B->Height();
  TProgressRec progress;
  switch (fRetouchMode) {
  case iermSmudge:
    // A one-dab stroke keeps the picked-up pixels sharp.
    if (w == CurrentBrushSizeX() && h == CurrentBrushSizeY()) return;
    _IEGaussianBlur(B, nullptr, none, fSmudgeBlur);
    return;
  case iermBlur: _IEGaussianBlur(B, nullptr, none, BlurRadius); return;
  case iermMotionBlur: {
    double a = MotionBlurAngle;
    // A negative angle, the default, means that the blur follows the stroke: the direction is
    // taken from the latest point to the point where the stroke began.
    if (a < 0) a = IERadToDeg(IELineAngle(fLastPaintPt.X, fLastPaintPt.Y, fStartPaintPt.X, fStartPaintPt.Y));
    _IEMotionBlur(B, fMotionBlurRadius, MotionBlurSigma, nullptr, none, IEWrapAngle360(a));
    return;
  }
  case iermAutoSharpen: _IEAutoSharp(B, AutoSharpenIntensity, nullptr, none, AutoSharpenRate); return;
  case iermSharpen: _IESharpen(B, 0, 0, w, h, SharpenIntensity, SharpenNeighbourhood, none, nullptr); return;
  case iermUnsharpen:
    _IEUnsharpMask(B, 0, 0, w, h, UnsharpenRadius, UnsharpenAmount, UnsharpenThreshold, none, nullptr);
    return;
  case iermZURidezoSmooth:
    if (fVisionEngine) {
      IEVisionDenoise(B, float(DenoiseFilterStrength));
      return;
    }
    [[fallthrough]];  // without the vision module: smoothing
  case iermSmooth:
    _IESymmetricNearestNeighbour(B, SmoothRadius, nullptr, none);
    return;
  case iermPixelize: _IEPixelize(B, nullptr, fPixelizeBlockSize, nullptr, none, 0, 0, w, h); return;
  case iermBrightness:
    _IEIntensityRGBAll(B, BrightnessAdjustment, BrightnessAdjustment, BrightnessAdjustment, 0, 0, w, h, none,
                       nullptr);
    return;
  // The field is an offset from 100: the default 30 passes 130.
  case iermSaturation: _IEAdjustSaturation(B, SaturationAmount + 100, progress); return;
  case iermWave: _IEWave(B, WaveAmplitude, WaveLength, progress, false, WavePhase); return;
  case iermPencilSketch:
    _IEPencilSketch(B, PencilSketchGray, PencilSketchLevels, nullptr, none, 2147483647, 4, 0.5,
                    PencilSketchThickness, 0.1, PencilSketchAlpha, PencilSketchDensity, 4.0, false);
    return;
  case iermZURidezoInpaint:
  // No pass over the overlay here: warp and inpainting with the module have changed the image
  // during the dabs, and smudged dabs standing in for inpainting stay unblurred.
  case iermWarp: return;
  case iermCustom:
    if (fParent && fParent->OnCustomRetouch)
      fParent->OnCustomRetouch(fParent, B);
    else
      _IEConvertToGray24(B, 0, 0, nullptr, none, h, w);
    return;
  }
}

// The smudge buffer carries the colour picked up at the previous dab and takes a little of each
// new place.
void TIECursorToolInteraction::smudgeDab(int32_t X, int32_t Y, int32_t W, int32_t H) {
  TIEBitmap* bmp = fParent->IEBitmap();
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y;
  // How much of the new place enters the buffer, out of 255: a product of pressure and opacity of
  // 10 gives 40 - 20 = 20, and from 20 up it is 0, so the first colour is dragged along unchanged.
  int32_t a = std::max<int32_t>(0, 40 - int32_t(IERound(2 * fSmudgePressure * CurrentOpacity())));
  // BeginPaint's (-999, -999) marks a stroke without a dab yet. The first dab samples under itself
  // at full strength, which loads the buffer.
  if (fSmudgePreviousPt.X == -999 && fSmudgePreviousPt.Y == -999) {
    fSmudgePreviousPt = TPoint{px + X, py + Y};
    a = 255;
  }
  if (!fBrushTempSrc) {
    fBrushTempSrc = std::make_unique<TIEBitmap>(W, H, ie24RGB);
    fBrushTempSrc->AlphaChannel();
  }
  TIEBitmap* buf = fBrushTempSrc.get();
  const TPoint prev = fSmudgePreviousPt;
  // Both calls read at the previous dab's place while the result is stamped at the current one;
  // this offset makes the colour trail behind the brush.
  bmp->MergeAlphaRectTo(buf, prev.X, prev.Y, 0, 0, W, H, iemmMax, 0.5);
  bmp->RenderToTIEBitmapEx(buf, 0, 0, W, H, prev.X, prev.Y, W, H, true, a, rfNone, ielNormal);
  if (CurrentBrushShape() == iecsCircle) _IERoundImage(buf, W / 2, H / 2, nullptr, TIEProgressEvent());
  AddDabToOverlay(buf);
  fSmudgePreviousPt = TPoint{px + X, py + Y};
}

// The dab of inpainting with the vision module: the dab's shape, in a square reaching
// InpaintRangeSize beyond it on each side, is filled in from what surrounds it. The image changes
// in place; the overlay stays empty.
void TIECursorToolInteraction::inpaintDab(int32_t X, int32_t Y, int32_t W, int32_t H) {
  TIEBitmap* b = fParent->IEBitmap();
  const int32_t ax = fCurrentOverlayPos.X + X, ay = fCurrentOverlayPos.Y + Y;
  // The mean of the dab's sides plus the range twice: a 50 by 50 dab with range 5 gives 60, and
  // the square starts 5 pixels before the dab.
  const int32_t d = (W + H) / 2 + 2 * fInpaintRangeSize;
  const int32_t sx = ax + W / 2 - d / 2, sy = ay + H / 2 - d / 2;
  const int32_t x1 = std::max(sx, 0), y1 = std::max(sy, 0);
  const int32_t x2 = std::min(sx + d, b->Width()), y2 = std::min(sy + d, b->Height());
  if (x2 <= x1 || y2 <= y1) return;
  const int32_t w = x2 - x1, h = y2 - y1;
  std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
  const bool round = CurrentBrushShape() == iecsCircle;
  const double rx = W / 2.0, ry = H / 2.0;
  bool any = false;
  for (int32_t y = std::max(ay, y1); y < std::min(ay + H, y2); ++y)
    for (int32_t x = std::max(ax, x1); x < std::min(ax + W, x2); ++x) {
      // Pixel centres scaled so that the ellipse has radius 1. In a 50 by 50 dab the corner pixel
      // has u = v = -0.98, a sum of squares of 1.92, and stays out.
      const double u = (x - ax + 0.5 - rx) / rx, v = (y - ay + 0.5 - ry) / ry;
      if (round && u * u + v * v > 1) continue;
      mask[size_t(y - y1) * size_t(w) + size_t(x - x1)] = 255;
      any = true;
    }
  if (!any) return;
  TIEBitmap region(b, TRect{x1, y1, x2 - 1, y2 - 1});
  if (region.PixelFormat() != ie24RGB && region.PixelFormat() != ie8g) region.SetPixelFormat(ie24RGB);
  // Taken after the format change, so that the comparison in writeBackRegion finds what inpainting
  // changed and not what the conversion rounded.
  TIEBitmap before(&region);
  IEVisionInpaint(&region, mask, double(fInpaintRangeSize), fInpaintMethod);
  writeBackRegion(b, &region, &before, x1, y1);
}

void TIECursorToolInteraction::StartWarp(int32_t X, int32_t Y) {
  if (!fParent->IsIEBitmapValid(true)) throw EIEException(IEToolText("Please select image layer"));
  TIEBitmap* b = fParent->IEBitmap();
  // fWarper stays empty for a point outside, so PaintTo tries again with the next point and the
  // warp begins once the pointer is over the image.
  if (X < 0 || Y < 0 || X >= b->Width() || Y >= b->Height()) return;
  fWarper = std::make_unique<TIEWarper>(b);
  fWarper->BeginWarp(TPoint{X, Y}, fBrushSize);
  fActive = true;
}

void TIECursorToolInteraction::ContinueWarp(int32_t X, int32_t Y) {
  if (!fWarper || !fWarper->warpedImage()) return;
  fWarper->UpdateWarp(TPoint{X, Y});
  TIEBitmap* w = fWarper->warpedImage();
  const TPoint at = fWarper->warpedImagePosition();
  w->CopyRectTo(fParent->IEBitmap(), 0, 0, at.X, at.Y, w->Width(), w->Height(), false);
  Refresh();
}
