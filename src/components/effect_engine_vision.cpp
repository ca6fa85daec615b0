// Smoothing methods 3 to 7 of the effect engine (non-local-means denoising, box, Gaussian, median,
// bilateral) through OpenCV's photo and imgproc modules, which live in the module pixmora-vision.so
// (components/vision.h): denoising and the bilateral filter in bands of rows on the processing
// workers, the others whole on this thread. 16-bit and float images are smoothed at their own
// depth (the module takes their samples as they are).
#include "components/effect_engine.h"

#include <algorithm>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vision.h"
#include "components/vision_module.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int32_t kMaxVisionWindow = 1023;

// Rows a result row of the method reads above and below it: denoising's search and template
// half-windows, the bilateral filter's radius; 0 for the methods that run whole. The bilateral
// filter of words and floats scales its colour table to the range of the samples it is given, so
// a band would not give the rows the whole image gives: it runs whole.
int32_t BandMargin(int32_t Method, int32_t SampleBytes) {
  return Method == 3 ? 21 / 2 + 7 / 2 : Method == 7 && SampleBytes == 1 ? 5 / 2 : 0;
}

} // namespace

bool IEVisionSmoothing(TIEBitmap* Bitmap, int32_t Method, int32_t Strength) {
  if (!Bitmap || Bitmap->IsEmpty() || Method < 3 || Method > 7) return false;
  if (Strength < 1) return true; // a zero-sized window changes nothing
  // The dialog offers 1 to 30; a stored effect may hold any number, whose window (and OpenCV's
  // border buffers with it) is bounded here.
  if (Method >= 4 && Method <= 6) Strength = std::min(Strength, kMaxVisionWindow);
  const TIEVisionModule& vision = IEVisionModule();
  const int32_t sampleBytes = IEVisionSampleBytes(Bitmap->PixelFormat(), true);
  IEVisionFilter(
      Bitmap, BandMargin(Method, sampleBytes),
      [&](const uint8_t* Src, uint8_t* Dst, size_t Step, int32_t Rows, int32_t Cols, int32_t Channels,
          int32_t SampleBytes) {
        std::string why;
        if (!vision.Smooth(Src, Step, Dst, Step, Rows, Cols, Channels, SampleBytes, Method, Strength, &why))
          throw EIEException("Smoothing: " + why);
      },
      true);
  return true;
}
