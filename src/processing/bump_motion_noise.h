#pragma once
// Bump mapping, motion blur and random noise.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// Lights an ie24RGB rectangle (x1, y1 inclusive, x2, y2 exclusive) as a relief of its grey
// levels under a spot at (LightX, LightY) of radius (LampX, LampY) in Color, mixed with the
// picture: pcf percent picture, 100 - pcf percent light. LampX or LampY 0, or another format:
// no change. Progress rows done through the record (never stops early).
void _IEBumpMap(TIEBitmap* Bitmap, int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf,
                TRGB Color, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TProgressRec& Progress);

// Smears an ie8g or ie24RGB bitmap (and its alpha channel) along Angle degrees (0 to the right,
// 90 downward): each pixel becomes the mean of max(2 Radius + 1, 3) taps from itself forward,
// weighted by a one-sided Gaussian of Sigma pixels; taps past the edges repeat the edge. Sigma
// below 1 or another format: no change.
void _IEMotionBlur(TIEBitmap* Bitmap, int32_t Radius, int32_t Sigma, TObject* Sender,
                   const TIEProgressEvent& OnProgress, double Angle);

// Replaces the rectangle (x1, y1 inclusive, x2, y2 exclusive) of an ie1g, ie8g or ie24RGB bitmap
// with Gaussian noise (fractions of full scale: 0.5 and 0.1 give mid grey spread by about 25
// levels); ie1g sets a bit for a value above 0.5. Other formats: no change. No progress.
void _IERandom(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TObject* Sender,
               const TIEProgressEvent& OnProgress, double stdDev, double mean);

// A normally distributed value (polar method) from the process-wide generator.
double _IEGaussRandom(double stdDev, double mean);
