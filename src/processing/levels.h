#pragma once
// Thresholds, levels and equalisation engines: channel values remapped by limits or by the
// image's own distribution. ie24RGB and ie32RGB pixels store blue, green, red; the fourth byte of
// ie32RGB is never touched; ie48RGB stores red, green, blue words. Rectangles: x1, y1 inclusive,
// x2, y2 exclusive, clipped to the bitmap; engines without one work on the whole bitmap. Every
// engine returns without change for a format it does not handle.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// Per channel: v <= DownLimit gives DownVal, then (on the possibly new value) v > UpLimit gives
// UpVal. Limits (0,0,0) and (255,255,255) change nothing. ie24RGB, ie32RGB.
void _IEThreshold(TIEBitmap* Bitmap, TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);
// The level form: t[i] = ClampToByte(Trunc(i + (255 - i) / a)), a = 255 / LoThreshold (255 for
// 0), then t[i] > LoThreshold becomes Trunc(t[i] / b), b = 255 / HiThreshold (255 for 0); on the
// channels whose flag is set. ie24RGB.
void _IEThreshold2(TIEBitmap* Bitmap, int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue,
                   int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                   TObject* Sender);

// Stretches each channel from LoThresh..HiThresh to 0..255 (HiThresh channels below 1 count as
// 1; equal thresholds change nothing). ie24RGB, ie32RGB.
void _IEHistEqualize(TIEBitmap* Bitmap, TRGB LoThresh, TRGB HiThresh, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, TObject* Sender);

// Grey-histogram equalisation of the whole bitmap's distribution in which the 3x3 mean colour
// decides inside each grey level's output range; neighbours are always read from the unchanged
// image. ie24RGB.
void _IEHistAutoEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender);

// Input levels Shadow..Highlight with a midtone curve (MidTone 128 none) to OutShadow ..
// OutHighlight. Highlight = Shadow changes nothing. ie24RGB, ie32RGB.
void _IEAdjustLevels(TIEBitmap* Bitmap, int32_t Shadow, int32_t MidTone, int32_t Highlight, int32_t OutShadow,
                     int32_t OutHighlight, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, TObject* Sender);

// Equalisation of the HSV value with the histogram raised to Amount (at least -0.999): 0 leaves
// the image as it is, 1 is plain equalisation. Pixels whose value stays are not rewritten (the way
// back from HSV would move their other channels by a level). ie24RGB.
void _IEContrast2(TIEBitmap* Bitmap, float Amount, const TIEProgressEvent& OnProgress, TObject* Sender);
// The same for saturation and value together. Exponents are limited to -0.999 and above as in
// _IEContrast2: a negative integer power of an empty bin would divide by zero.
void _IEAdjustLumSatHistogram(TIEBitmap* Bitmap, float Saturation, float Luminance,
                              const TIEProgressEvent& OnProgress, TObject* Sender);

// Stretches each channel's occupied range to the full range. A channel holding one value keeps
// it. ie24RGB, ie48RGB.
void _IEAdjustGainOffset(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, TObject* Sender);
