// The effect engine: one effect description applied to a bitmap (see effect_engine.h).
#include "components/effect_engine.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "bitmap/bitmap.h"
#include "bitmap/gray_sepia.h"
#include "bitmap/mask.h"
#include "components/component_services.h"
#include "components/vevozad_proc.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/service_record.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "processing/average_color.h"
#include "processing/bump_motion_noise.h"
#include "processing/convolve.h"
#include "processing/fourier_image.h"
#include "processing/gaussian_blur.h"
#include "processing/hue.h"
#include "processing/image_effect.h"
#include "processing/levels.h"
#include "processing/morphology.h"
#include "processing/negative.h"
#include "processing/sharpen.h"
#include "processing/snn_pixelize.h"
#include "processing/tone.h"
#include "processing/tone_curve.h"
#include "processing/warps.h"
#include "processing/white_balance.h"

namespace {

// The direct engine calls share the whole bitmap as their rectangle and Progress's event.
struct TWhole {
  // Borrowed from the caller, like the progress record below; the struct lives only on the stack
  // of DispatchEffect for the length of one effect.
  TIEBitmap* b;
  // The size as it stood when DispatchEffect began. Nothing refreshes it, so a helper that lets
  // the processor change the picture's size must not take these for the new one.
  int32_t w, h;
  const TProgressRec& p;
};

// The three steps work on each other's output: the histogram equalisation sees the picture already
// thresholded, and the automatic pass, when it is on, runs last on the result of both. Another
// order gives another picture.
void Equalize(const TWhole& a, const TIEImageEffect& e) {
  _IEThreshold(a.b, e.Equalization_ThresholdDown, e.Equalization_ThresholdUp, TRGB{0, 0, 0},
               TRGB{255, 255, 255}, 0, 0, a.w, a.h, a.p.OnProgress, a.p.Sender);
  _IEHistEqualize(a.b, e.Equalization_EqDown, e.Equalization_EqUp, 0, 0, a.w, a.h, a.p.OnProgress,
                  a.p.Sender);
  if (e.Equalization_AutoEqualize) _IEHistAutoEqualize(a.b, 0, 0, a.w, a.h, a.p.OnProgress, a.p.Sender);
}

// Flips come before the rotation, and both may be asked for at once. An angle of 0 ends the work
// after the flips, so a pure flip is never resampled by a rotation.
void RotateKind(TVevozAdProc* Proc, const TIEImageEffect& e, bool IsPreview) {
  if (e.Flip_Horz) Proc->Flip(fdHorizontal);
  if (e.Flip_Vert) Proc->Flip(fdVertical);
  if (e.Rotate_Angle == 0) return;
  const TIEAntialiasMode aa = IsPreview ? ierFast : e.Rotate_Antialias;
  // The cropping variant takes no background colour; Rotate_BackgroundColor is read only by the
  // plain rotation.
  if (e.Rotate_AndCrop)
    Proc->RotateAndCrop(e.Rotate_Angle, aa, 1.3, e.Rotate_CropAlgorithm);
  else
    Proc->Rotate(e.Rotate_Angle, aa, e.Rotate_BackgroundColor);
}

// Collects the ticked channels into a set and corrects them in one call; with no channel ticked
// the processor receives an empty set.
void GammaKind(TVevozAdProc* Proc, const TIEImageEffect& e) {
  TIEChannels ch;
  if (e.GammaCorrection_Red) ch.Include(iecRed);
  if (e.GammaCorrection_Green) ch.Include(iecGreen);
  if (e.GammaCorrection_Blue) ch.Include(iecBlue);
  Proc->GammaCorrect(e.GammaCorrection_Value, ch);
}

void ResizeKind(const TWhole& a, TVevozAdProc* Proc, const TIEImageEffect& e, bool IsPreview) {
  int32_t nw = 0, nh = 0;
  // By percent the two sizes are shares of the present size: width 200 with Resize_Width 50 gives
  // 100. Otherwise they are pixels, possibly fractional, and are only rounded. The product is
  // taken in double and clamped after rounding, so a huge request cannot wrap round to a negative
  // size.
  if (e.Resize_ByPercent) {
    nw = ClampToInt32(IERound(double(a.w) * e.Resize_Width / 100));
    nh = ClampToInt32(IERound(double(a.h) * e.Resize_Height / 100));
  } else {
    nw = ClampToInt32(IERound(e.Resize_Width));
    nh = ClampToInt32(IERound(e.Resize_Height));
  }
  // The preview ignores the filter chosen in the effect and takes the one from the global
  // settings; the target size is the same in both cases.
  const TResampleFilter f =
      IsPreview ? IEGlobalSettings()->DefaultPreviewsZoomFilter() : e.Resize_QualityFilter;
  Proc->Resample(nw, nh, f, e.Resize_MaintainAR);
}

void AutoEnhanceKind(TVevozAdProc* Proc, const TIEImageEffect& e, bool IsPreview) {
  // Methods 1 to 4 finish here with their own processor call and make no difference between
  // preview and final run. Every other value, 0 included, falls through to the quality-driven
  // method below.
  switch (e.AutoEnhance_Method) {
  case 1:
    Proc->AutoVevozAdhance3(e.AutoEnhance3_Gamma, e.AutoEnhance3_Saturation);
    return;
  case 2:
    Proc->AdjustGainOffset();
    return;
  case 3:
    Proc->WallisFilter(2, 2, 50, 50, 50, 10, 50, false);
    return;
  case 4:
    Proc->WhiteBalance_AutoWhite();
    return;
  default:
    break;
  }
  // Quality below 1 counts as 1, and the arithmetic is in 64 bits so that the square cannot
  // overflow before the clamp. Quality 4 gives size 7 x 7 = 49 and neighbour 2; quality 1 gives 16
  // and 1, since 1 / 2 is 0 and is lifted to 1.
  const int64_t q = std::max(1, e.AutoEnhance1_Quality);
  int32_t size = ClampToInt32((q + 3) * (q + 3)), neighbour = int32_t(std::max<int64_t>(1, q / 2));
  // The preview halves both values: 49 and 2 become 24 and 1. The neighbour count stays at 1 or
  // more; size needs no such floor because it starts from at least 16.
  if (IsPreview) {
    size /= 2;
    neighbour = std::max(1, neighbour / 2);
  }
  Proc->AutoVevozAdhance1(size, e.AutoEnhance1_Slope, e.AutoEnhance1_Range, neighbour);
}

// Each margin works by its sign: a positive one cuts that side, a negative one adds to it. The cut
// uses only the positive parts and the enlargement only the negative ones, so a side is never both
// cut and widened. In a picture 100 wide, left 10 and right -5 crop to columns 10..99 and then add
// 5 on the right.
void CropKind(const TWhole& a, TVevozAdProc* Proc, const TIEImageEffect& e) {
  Proc->Crop(std::max(0, e.Crop_Left), std::max(0, e.Crop_Top), a.w - std::max(0, e.Crop_Right) - 1,
             a.h - std::max(0, e.Crop_Bottom) - 1, e.Crop_BackgroundColor);
  // Must follow the crop, whose coordinates refer to the picture before any border is added. With
  // no negative margin all four amounts are 0.
  Proc->ImageResize(-std::min(0, e.Crop_Left), -std::min(0, e.Crop_Top), -std::min(0, e.Crop_Right),
                    -std::min(0, e.Crop_Bottom), 255, e.Crop_BackgroundColor);
}

// The methods here must agree with EffectWorkFormat, which chooses by the same numbers the format
// the bitmap has on entry. A method outside 0..4 leaves the pixels alone.
void OtherColorKind(const TWhole& a, TVevozAdProc* Proc, const TIEImageEffect& e) {
  switch (e.OtherColor_Method) {
  case 0:
    // This call passes the height before the width, unlike the other engines called here; keep the
    // order when editing.
    _IEConvertToGray24(a.b, 0, 0, a.p.Sender, a.p.OnProgress, a.h, a.w);
    break;
  case 1:
    Proc->ConvertToSepia(20);
    break;
  case 2:
    Proc->Colorize(e.Colorize_Hue, e.Colorize_Saturation, e.Colorize_Luminosity);
    break;
  case 3:
    _IENegative(a.b, 0, 0, a.w, a.h, a.p.OnProgress, a.p.Sender, TIEChannels{iecRed, iecGreen, iecBlue});
    break;
  case 4:
    _IEWhiteBalanceGrayWorld(a.b, a.p.Sender, a.p.OnProgress);
    break;
  default:
    break;
  }
}

// Methods 0 to 2 call byte engines and 3 to 7 share IEVisionSmoothing. EffectWorkFormat tests the
// same 3..7 range to decide whether a deep picture may stay deep, so a method added here needs its
// place there too.
void SmoothingKind(const TWhole& a, const TIEImageEffect& e) {
  const int32_t s = e.Smooth_Strength;
  switch (e.Smooth_Method) {
  case 0:
    _IESymmetricNearestNeighbour(a.b, s, a.p.Sender, a.p.OnProgress);
    break;
  case 1:
    _IEUnsharpMask(a.b, 0, 0, a.w, a.h, s, 1.0, 0.05, a.p.OnProgress, a.p.Sender);
    break;
  case 2:
    _IEGaussianBlur(a.b, a.p.Sender, a.p.OnProgress, s);
    break;
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
    // The result can be ignored: it is False only for a method outside 3..7, and the cases above
    // admit no other.
    IEVisionSmoothing(a.b, e.Smooth_Method, s);
    break;
  default:
    break;
  }
}

// Accepts null, because ApplyEffectToBitmap runs without a progress bar.
void ResetProgress(TIEEffectProgressBar* ProgressBar) {
  if (!ProgressBar) return;
  ProgressBar->SetPosition(0);
  ProgressBar->Hide();
}

// The preview edits the dialog's transform through the view's selection and puts it back after.
void FFTPreview(TVevozAdProc* Proc, TIEEffectWorkView* View, TIEFtImage* FTImage, int32_t& FFTProgressPos,
                TIEEffectProgressBar* ProgressBar) {
  // The copy is taken before the zone is cleared and is declared before putBack. Locals are
  // destroyed in reverse order, so the copy still exists when putBack's destructor assigns it
  // back, also when one of the calls below raises.
  auto kept = std::make_unique<TIEFtImage>();
  kept->Assign(FTImage);
  struct TPutBack {
    TIEFtImage* ft;
    TIEFtImage* kept;
    ~TPutBack() { ft->Assign(kept); }
  } putBack{FTImage, kept.get()};
  // Saved before the view's image is redrawn from the transform and restored after Fit, so that
  // the user's zone is still selected for the next preview.
  View->SaveSelection();
  FTImage->ClearZone(View->SelectionMask(), 0, 0);
  View->Proc()->FTDisplayFrom(FTImage);
  View->Fit();
  View->RestoreSelection();
  FFTProgressPos = 0;
  // Turns the cleared transform back into the previewed picture. It has to run before this
  // function returns, since the put-back then undoes the clearing.
  Proc->FTConvertFrom(FTImage);
  ResetProgress(ProgressBar);
}

void FFTApply(TIEBitmap* Bitmap, TVevozAdProc* Proc, const TIEImageEffect& e, TIEEffectWorkView* View,
              TIEFtImage* FTImage, int32_t& FFTProgressPos, TIEEffectProgressBar* ProgressBar) {
  // The final run computes the transform afresh from the bitmap, in grey or RGB as the effect
  // says, and overwrites whatever FTImage held. Unlike the preview, nothing is put back.
  FTImage->BuildFT(Bitmap, e.FFT_GrayScale ? ieitGrayscale : ieitRGB);
  // The selection is made in the view's image, whose size may differ from the transform's, so the
  // mask is resampled to the transform before it clears anything. With no selection nothing is
  // cleared and the picture only passes through the transform and back.
  if (TIEMask* sel = View->SelectionMask(); sel && !sel->IsEmpty()) {
    auto zone = sel->CreateResampledMask(FTImage->ComplexWidth(), FTImage->ComplexHeight());
    FTImage->ClearZone(zone.get(), 0, 0);
  }
  FFTProgressPos = 0;
  Proc->FTConvertFrom(FTImage);
  ResetProgress(ProgressBar);
}

void FFTKind(TIEBitmap* Bitmap, TVevozAdProc* Proc, const TIEImageEffect& e, bool IsPreview,
             TIEEffectWorkView* View, TIEFtImage* FTImage, int32_t& FFTProgressPos,
             TIEEffectProgressBar* ProgressBar) {
  FFTProgressPos = 0;
  // Checked before the branch because both paths use the two objects without testing them again.
  // They may be null for every other kind of effect.
  if (!View || !FTImage) throw EIEException("The frequency zone needs a work view and a transform");
  if (IsPreview)
    FFTPreview(Proc, View, FTImage, FFTProgressPos, ProgressBar);
  else
    FFTApply(Bitmap, Proc, e, View, FTImage, FFTProgressPos, ProgressBar);
}

// The format Effect works in on a picture of deep format Pf: Pf where its engine reads Pf's own
// samples, and where a processor member does the work (it converts to a format it takes, and the
// result comes back to Pf); otherwise the engine takes bytes only and gets 24-bit RGB.
TIEPixelFormat EffectWorkFormat(const TIEImageEffect& e, TIEPixelFormat Pf) {
  switch (e.Operation) {
  case peRotate:
  case peGamma:
  case peResize:
  case peAutoEnhance:
  case peCrop:
  case pePixelize:
  case peOtherEffects:
    return Pf;
  case peSmoothing:
    return e.Smooth_Method >= 3 && e.Smooth_Method <= 7 ? Pf : ie24RGB;
  case peOtherColor:
    switch (e.OtherColor_Method) {
    case 0: // a grey picture is grey already; RGB words become grey words
      return Pf == ie48RGB ? ie16g : Pf;
    case 1: // sepia and colorize: processor members
    case 2:
    case 3: // the negative inverts words and floats
      return Pf;
    default:
      return ie24RGB;
    }
  default:
    return ie24RGB;
  }
}

// Runs Apply on Bitmap in the format Effect works in; a deep picture comes back to its own format
// after, also when Apply raises.
template <class F>
bool AtOwnDepth(TIEBitmap* Bitmap, const TIEImageEffect& e, F&& Apply) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (!IEEffectKeepsDepth(pf)) return Apply();
  const TIEPixelFormat work = EffectWorkFormat(e, pf);
  // Stands outside the try block: if this conversion raises, Apply has not run and the error goes
  // straight to the caller.
  if (work != pf) Bitmap->SetPixelFormat(work);
  bool result = false;
  try {
    result = Apply();
  } catch (...) {
    // The error goes up; the picture keeps its format all the same.
    try {
      // A second failure while restoring the format is swallowed, so that the caller receives the
      // error that came first.
      if (Bitmap->PixelFormat() != pf) Bitmap->SetPixelFormat(pf);
    } catch (...) {
    }
    throw;
  }
  // Compares with the format the bitmap has now and not with work, because a processor member may
  // have converted it again on its own.
  if (Bitmap->PixelFormat() != pf) Bitmap->SetPixelFormat(pf);
  return result;
}

// Declared ahead because ApplyEffectDispatch, which stands outside the unnamed namespace, calls it
// before its body appears.
bool DispatchEffect(TIEBitmap* Bitmap, TVevozAdProc* Proc, TIEImageEffect* Effect, bool IsPreview,
                    TIEEffectWorkView* FFTView, TIEFtImage*& FTImage, int32_t& FFTProgressPos,
                    TIEEffectProgressBar* ProgressBar, TIEColorCurve* ColorCurve, int32_t MedR, int32_t MedG,
                    int32_t MedB, bool UseRect, TRect Rect, TProgressRec Progress);

} // namespace

// The gate of AtOwnDepth: true means the format is restored after the effect, false means the
// effect runs with no conversion by the engine.
bool IEEffectKeepsDepth(TIEPixelFormat Pf) {
  return Pf == ie16g || Pf == ie48RGB || Pf == ie32f;
}

std::unique_ptr<TIEEffectWorkView> MakeEffectWorkView() {
  return IERequireService(IEComponentServices().MakeEffectWorkView, "MakeEffectWorkView")();
}

bool ApplyEffectDispatch(TIEBitmap* Bitmap, TVevozAdProc* Proc, TIEImageEffect* Effect, bool IsPreview,
                         TIEEffectWorkView* FFTView, TIEFtImage*& FTImage, int32_t& FFTProgressPos,
                         TIEEffectProgressBar* ProgressBar, TIEColorCurve* ColorCurve, int32_t MedR,
                         int32_t MedG, int32_t MedB, bool UseRect, TRect Rect, TProgressRec Progress) {
  // Has to come first, since AtOwnDepth reads the bitmap's format and the effect's kind without a
  // test.
  if (!Bitmap || !Proc || !Effect) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
  // MedR, MedG and MedB are passed on unchanged. For peContrast a deep picture is made 24-bit RGB
  // inside AtOwnDepth, so the caller must give the averages in byte levels.
  return AtOwnDepth(Bitmap, *Effect, [&] {
    return DispatchEffect(Bitmap, Proc, Effect, IsPreview, FFTView, FTImage, FFTProgressPos, ProgressBar,
                          ColorCurve, MedR, MedG, MedB, UseRect, Rect, Progress);
  });
}

namespace {

bool DispatchEffect(TIEBitmap* Bitmap, TVevozAdProc* Proc, TIEImageEffect* Effect, bool IsPreview,
                    TIEEffectWorkView* FFTView, TIEFtImage*& FTImage, int32_t& FFTProgressPos,
                    TIEEffectProgressBar* ProgressBar, TIEColorCurve* ColorCurve, int32_t MedR, int32_t MedG,
                    int32_t MedB, bool UseRect, TRect Rect, TProgressRec Progress) {
  const TIEImageEffect& e = *Effect;
  // Measured after AtOwnDepth has set the working format; Progress is this function's own
  // parameter and so outlives the reference kept in it.
  const TWhole a{Bitmap, Bitmap->Width(), Bitmap->Height(), Progress};
  const auto& ev = Progress.OnProgress;
  TObject* snd = Progress.Sender;
  switch (e.Operation) {
  case peContrast:
    // Contrast first, around the average colour, then one brightness value added alike to the
    // three channels. The averages describe the picture before the brightness step.
    _IEContrast(Bitmap, MedR, MedG, MedB, double(e.Contrast_Contrast), 0, 0, a.w, a.h, ev, snd);
    _IEIntensityRGBAll(Bitmap, e.Contrast_Brightness, e.Contrast_Brightness, e.Contrast_Brightness, 0, 0, a.w,
                       a.h, ev, snd);
    return true;
  case peHSV:
    _IEHSVvar(Bitmap, e.HSV_H, e.HSV_S, e.HSV_V, 0, 0, a.w, a.h, ev, snd);
    return true;
  case peHSL:
    _IEHSLvar(Bitmap, e.HSL_H, e.HSL_S, e.HSL_L, 0, 0, a.w, a.h, ev, snd);
    return true;
  case peRGB:
    _IEIntensityRGBAll(Bitmap, e.RGB_R, e.RGB_G, e.RGB_B, 0, 0, a.w, a.h, ev, snd);
    return true;
  case peUserFilt:
    _IEApplyFilter(Bitmap, e.UserFilter_Values, 0, 0, a.w, a.h, Progress);
    return true;
  case peEqualize:
    Equalize(a, e);
    return true;
  case peBumpMap:
    // Right and Bottom are exclusive: a Rect from 10 to 110 gives a width of 100. The effect's own
    // four place fields are then not read.
    if (UseRect)
      _IEBumpMap(Bitmap, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, e.BumpMap_Src,
                 e.BumpMap_Col, 0, 0, a.w, a.h, Progress);
    else
      _IEBumpMap(Bitmap, e.BumpMap_Left, e.BumpMap_Top, e.BumpMap_Width, e.BumpMap_Height, e.BumpMap_Src,
                 e.BumpMap_Col, 0, 0, a.w, a.h, Progress);
    return true;
  case peLens:
    if (UseRect)
      _IELens(Bitmap, Rect.Left, Rect.Top, Progress, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top,
              e.Lens_Ref);
    else
      _IELens(Bitmap, e.Lens_Left, e.Lens_Top, Progress, e.Lens_Width, e.Lens_Height, e.Lens_Ref);
    return true;
  case peMorph:
    _IEMorphFilter(Bitmap, e.Morph_WinSize, e.Morph_Filter, snd, ev, 0, 0, a.w, a.h);
    return true;
  case peRotate:
    RotateKind(Proc, e, IsPreview);
    return true;
  case peFFT:
    FFTKind(Bitmap, Proc, e, IsPreview, FFTView, FTImage, FFTProgressPos, ProgressBar);
    return true;
  case peGamma:
    GammaKind(Proc, e);
    return true;
  case peSharpen:
    if (e.Sharpen_AutoSharp)
      _IEAutoSharp(Bitmap, e.Sharpen_Sharpen, snd, ev, 0.035);
    else
      _IESharpen(Bitmap, 0, 0, a.w, a.h, e.Sharpen_Sharpen, e.Sharpen_Size, ev, snd);
    return true;
  case peResize:
    ResizeKind(a, Proc, e, IsPreview);
    return true;
  case peSoftShadow:
    Proc->AddSoftShadow(e.Shadow_Radius, e.Shadow_Offset, e.Shadow_Position, true, e.Shadow_Color, 100, 128);
    return true;
  case peAutoEnhance:
    AutoEnhanceKind(Proc, e, IsPreview);
    return true;
  case peCrop:
    CropKind(a, Proc, e);
    return true;
  case peColorCurve:
    // Only this kind needs a curve, so null is accepted up to this point.
    if (!ColorCurve) throw EIEException("The tone curve effect needs a curve");
    ColorCurve->ApplyCurve(Bitmap);
    return true;
  case peLevels:
    _IEAdjustLevels(Bitmap, e.Levels_Shadow, e.Levels_MidTone, e.Levels_Highlight, e.Levels_OutShadow,
                    e.Levels_OutHighlight, 0, 0, a.w, a.h, ev, snd);
    return true;
  case peSmoothing:
    SmoothingKind(a, e);
    return true;
  case pePixelize:
    Proc->Pixelize(e.Pixelize_BlockSize, true);
    return true;
  case peOtherColor:
    OtherColorKind(a, Proc, e);
    return true;
  case peOtherEffects:
    // A method outside the known range raises instead of returning False; the 0 fills the
    // parameter that is not read.
    return ApplyOtherEffect(Bitmap, Proc, e.OtherEffect_Method, 0, e.EfValue1, e.EfValue2, e.EfValue3,
                            e.EfColor);
  default:
    return false;
  }
}

} // namespace

void PrepareFFTWorkView(TIEEffectWorkView* View, TIEImageEffect* Effect, int32_t Width, int32_t Height) {
  int32_t w = 0, h = 0, n = 0;
  // The source size is first brought to one the transform accepts, and n, the side of the square
  // transform, follows from that. The view's image becomes n x n so that positions in the
  // selection match positions in the transform.
  TIEFtImage::CalcSuitableSourceSize(Width, Height, w, h);
  TIEFtImage::CalcFFTImageSize(w, h, n);
  View->Proc()->ImageResize(n, n, iehLeft, ievTop, 255, -1);
  TMemoryStream* saved = Effect->FFT_Selection();
  // A saved selection wins over the rectangle. The image must have its final size by now, because
  // loading fits the selection to it.
  if (saved->Size() > 0) {
    // Rewound because the stream may stand at its end after being written or read before; without
    // this a second run could load nothing.
    saved->SetPosition(0);
    View->LoadSelectionFromStream(saved);
  } else if (Effect->FFT_Left() > -1) {
    View->Select(Effect->FFT_Left(), Effect->FFT_Top(), Effect->FFT_Right(), Effect->FFT_Bottom());
  }
}

bool ApplyEffectToBitmap(TIEBitmap* Bitmap, TIEImageEffect* Effect, TProgressRec& Progress) {
  if (!Bitmap || !Effect) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
  auto proc = TVevozAdProc::CreateFromBitmap(Bitmap);
  proc->IPDialogParams()->Assign(Effect);
  // The helpers are owned here, outside the lambda, so they last for the whole dispatch and are
  // freed on every way out.
  std::unique_ptr<TIEEffectWorkView> view;
  std::unique_ptr<TIEFtImage> ft;
  std::unique_ptr<TIEColorCurve> curve;
  int32_t r = 0, g = 0, b = 0;
  if (Effect->Operation == peFFT) {
    view = MakeEffectWorkView();
    PrepareFFTWorkView(view.get(), Effect, Bitmap->Width(), Bitmap->Height());
    ft = std::make_unique<TIEFtImage>();
  } else if (Effect->Operation == peColorCurve) {
    curve = std::make_unique<TIEColorCurve>();
    // Done before reading, so an effect with an empty curve text applies the identity curve.
    curve->ResetAllCurves();
    try {
      if (!Effect->ColorCurve_CurvePoints.empty()) curve->ReadCurveFromStr(Effect->ColorCurve_CurvePoints);
    } catch (const std::exception&) {
      // A curve text that cannot be read applies the identity.
      curve->ResetAllCurves();
    }
  }
  int32_t progressPos = 0;
  TIEFtImage* ftp = ft.get();
  return AtOwnDepth(Bitmap, *Effect, [&] {
    // The contrast pivot in the levels the engine works in.
    if (Effect->Operation == peContrast) _IEAverageRGB(Bitmap, r, g, b);
    // A final run without a dialog: no preview, no progress bar, and UseRect false, so the empty
    // rectangle is never read.
    return DispatchEffect(Bitmap, proc.get(), Effect, false, view.get(), ftp, progressPos, nullptr, curve.get(), r,
                          g, b, false, TRect{}, Progress);
  });
}
