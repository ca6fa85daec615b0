#pragma once
// Brightness, contrast and gamma engines: each builds per-channel tables from its parameters and
// maps the pixels through them. ie24RGB and ie32RGB pixels store blue, green, red; the fourth
// byte of ie32RGB is never touched. Rectangles: x1, y1 inclusive, x2, y2 exclusive, clipped to
// the bitmap. Engines without a rectangle work on the whole bitmap. Nearest rounds halves to even.
// Every engine returns without change for a format it does not handle, so direct callers (the
// effects, the retouch tool, the bitmap model) are safe.
#include <array>
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// The colour of a black body at 1000 + 100 x index kelvin (index 0 = 1000 K, 390 = 40000 K), sRGB
// with the largest channel 255.
extern const std::array<TRGB, 391> IEBlackBodyColors;
// The entry of a temperature: limited to 1000..40000 K, index min(Trunc(t / 100 - 10), 390).
TRGB IEBlackBodyColor(int32_t Kelvin);

// Stretches each channel around the given averages: T[i] = ClampToByte(Nearest(A + (i - A) f))
// with f = 1 + vv / 10 for vv >= 0 and 1 - sqrt(-vv) / 10 below (-100 flattens to the average,
// -400 inverts around it). ie24RGB, ie32RGB.
void _IEContrast(TIEBitmap* Bitmap, int32_t AvgR, int32_t AvgG, int32_t AvgB, double vv, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);

// Adds R, G, B to the channels, saturating. ie24RGB, ie32RGB.
void _IEIntensityRGBAll(TIEBitmap* Bitmap, int32_t R, int32_t G, int32_t B, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);

// Contrast around a pivot Midpoint + 100 (Midpoint limited to -100..100) with Change limited to
// -255..255: T[i] = ClampToByte(Trunc((i - m) f + m)), f = c / 50 + 1 above 0, 1 / (5 - (c + 100) /
// 25) below. Change 0 changes nothing. Only the channels whose flag is set.
void _IEContrast3(TIEBitmap* Bitmap, int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue,
                  const TIEProgressEvent& OnProgress, TObject* Sender);

// A tent of Change over the values LoLimit..HiLimit (both limited to 0..255 first): nothing
// changes when the range is narrower than 2 or Change is 0. Without UseAverageRGB each chosen
// channel goes through the tent table; with it each chosen channel gets the tent's offset at the
// pixel's (r + g + b) div 3.
void _IEIntensity(TIEBitmap* Bitmap, int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB,
                  bool DoRed, bool DoGreen, bool DoBlue, const TIEProgressEvent& OnProgress, TObject* Sender);

// T[i] = Nearest((i / max) ^ (1 / Gamma) x max) on the channels in Channel (red, green and blue
// as named). Gamma at or below 0 (or not a number) changes nothing: the curve is undefined.
// _IEGammaCorrect8: ie24RGB, ie32RGB; _IEGammaCorrect16: ie48RGB (red the first word).
void _IEGammaCorrect8(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TIEProgressEvent& OnProgress,
                      TObject* Sender);
void _IEGammaCorrect16(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TIEProgressEvent& OnProgress,
                       TObject* Sender);

// Brightness, contrast (pivot 170; 100 taken as 99) and saturation in percent, 0 each leaving the
// image as it is. ie24RGB, ie32RGB.
void _IEAdjustBrightnessContrastSaturation(TIEBitmap* Bitmap, int32_t Brightness, int32_t Contrast,
                                           int32_t Saturation, const TIEProgressEvent& OnProgress, TObject* Sender);

// Scales the channels down by the black-body colour of the temperature: T[i] = Trunc(i c / 255).
void _IEAdjustTemperature(TIEBitmap* Bitmap, int32_t Temperature, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const TIEProgressEvent& OnProgress, TObject* Sender);
