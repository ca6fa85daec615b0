#pragma once
// The effect engine: applies one effect description (TIEImageEffect) to a whole bitmap without a
// user interface. Each effect kind maps to the processing operations that perform it. Pixel
// engines (the _IE routines) run directly on the bitmap over its whole rectangle, without mask,
// undo entry or format conversion; the other kinds call TVevozAdProc members on a processor
// attached to the bitmap. Everything runs on the calling thread; exceptions of the operations
// pass through.
//
// A picture of more than a byte a sample (ie16g, ie48RGB, ie32f) keeps its format: an effect whose
// engine reads such samples (geometry, gamma, smoothing methods 3 to 7, the negative, the processor
// members, which convert to a format they take) works at that depth; one whose engine takes bytes
// only works on the picture made 24-bit RGB (grey made 16-bit grey, for ie48RGB), and the result
// comes back to the picture's format.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIEColorCurve;
class TIEFtImage;
class TIEImageEffect;
class TIEMask;
class TStream;
class TVevozAdProc;

// Whether a picture of format Pf keeps its format through an effect: ie16g, ie48RGB and ie32f.
bool IEEffectKeepsDepth(TIEPixelFormat Pf);

// The view whose selection holds the frequency zone of peFFT. The image view (a floor above)
// stands behind it; the engine sees only these members, named as the view names them.
class TIEEffectWorkView {
public:
  virtual ~TIEEffectWorkView() = default;
  // The processor attached to the view's image.
  virtual TVevozAdProc* Proc() = 0;
  // The selection mask; null or an empty mask when nothing is selected.
  virtual TIEMask* SelectionMask() = 0;
  // Replaces the selection with the rectangle.
  virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  // A selection saved in Stream, moved to fit the view's image.
  virtual void LoadSelectionFromStream(TStream* Stream) = 0;
  virtual void SaveSelection() = 0;
  virtual void RestoreSelection() = 0;
  virtual void Fit() = 0;
};
// A new work view without owner, made by the view floor (a component service).
std::unique_ptr<TIEEffectWorkView> MakeEffectWorkView();

// The progress bar of the effects dialog, reset and hidden after peFFT.
class TIEEffectProgressBar {
public:
  virtual ~TIEEffectProgressBar() = default;
  virtual void SetPosition(int32_t Value) = 0;
  virtual void Hide() = 0;
};

// Applies Effect to the whole of Bitmap through a temporary processor (no view, no undo) with the
// helpers its kind needs, all freed also when an operation raises. The dispatcher's result. A
// missing bitmap or description raises EIEException "Bitmap is unavailable", as in the dispatcher.
bool ApplyEffectToBitmap(TIEBitmap* Bitmap, TIEImageEffect* Effect, TProgressRec& Progress);

// Performs Effect->Operation on Bitmap. Proc is attached to Bitmap. IsPreview selects faster
// settings (rotation ierFast, resizing with DefaultPreviewsZoomFilter, a lighter auto-enhance)
// and, for peFFT, edits the dialog's transform FTImage without changing it for good. MedR, MedG,
// MedB: the image's average colour, for peContrast. UseRect: peBumpMap and peLens take their
// place from Rect. True for peContrast .. peOtherEffects; peAll and values above do nothing and
// give False.
bool ApplyEffectDispatch(TIEBitmap* Bitmap, TVevozAdProc* Proc, TIEImageEffect* Effect, bool IsPreview,
                         TIEEffectWorkView* FFTView, TIEFtImage*& FTImage, int32_t& FFTProgressPos,
                         TIEEffectProgressBar* ProgressBar, TIEColorCurve* ColorCurve, int32_t MedR,
                         int32_t MedG, int32_t MedB, bool UseRect, TRect Rect, TProgressRec Progress);

// One of the 33 other effects (Method 0..32) with its parameters V1..V3 and Color, on Proc.
// Reserved is not read. Another Method raises std::runtime_error "Invalid Operation" (the
// runtime's general error, not EIEException). True when it returns.
bool ApplyOtherEffect(TIEBitmap* Bitmap, TVevozAdProc* Proc, int32_t Method, int32_t Reserved, int32_t V1,
                      int32_t V2, int32_t V3, TColor Color);
// The display name of other effect Index, through the program's translation (the component
// services' Translate; "Invalid Operation" as above for an index outside 0..32).
std::string OtherEffectNames(int32_t Index);

// Map becomes 256 colours, entry i for grey level i. Index 0, the rainbow map, is the only map;
// another index raises EIEException (index out of bounds).
void GetGrayToColorMap(int32_t Index, std::vector<TRGB>& Map);

// Sizes View's image to the transform side of a Width x Height source and selects the zone of
// Effect (its saved selection, else its rectangle when FFT_Left > -1, else nothing).
void PrepareFFTWorkView(TIEEffectWorkView* View, TIEImageEffect* Effect, int32_t Width, int32_t Height);

// Smoothing methods 3 to 7 on the bitmap (Method: 3 non-local-means denoising, filter strength
// Strength, template window 7, search window 21; 4 box blur of Strength x Strength; 5 Gaussian and 6
// median of MakeOddSize(Strength); 7 bilateral of diameter 5 with both sigmas 10 x Strength), the
// image's edges repeated outward. Works on ie24RGB and ie8g, and at their own depth on ie48RGB,
// ie16g and ie32f (the strengths that are levels count in levels of a byte); other formats through
// a 24-bit copy (the alpha channel is kept). False for another method; OpenCV's failures raise
// EIEException.
bool IEVisionSmoothing(TIEBitmap* Bitmap, int32_t Method, int32_t Strength);

// Value when odd, else Value + 1.
inline int32_t MakeOddSize(int32_t Value) {
  return (Value & 1) ? Value : Value + 1;
}
