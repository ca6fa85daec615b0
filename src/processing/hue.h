#pragma once
// Hue-based engines: shifts in HSL and HSV, saturation, tint rotation, colourising and the map
// from grey levels to colours. ie24RGB and ie32RGB pixels store blue, green, red; the fourth byte
// of ie32RGB is never touched. Rectangles: x1, y1 inclusive, x2, y2 exclusive, clipped to the
// bitmap; engines without one work on the whole bitmap. Grey weights are the global settings'.
#include <cstdint>
#include <span>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// Each pixel: (h, s, l) of IERGBToHSL shifted by Hue / 360, Sat / 100 and Lum / 100 and taken
// back by IEHSLToRGB; a grey pixel keeps saturation 0 while Hue is 0. ie24RGB, ie32RGB.
void _IEHSLvar(TIEBitmap* Bitmap, int32_t Hue, int32_t Sat, int32_t Lum, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);
// The same in IERGBToHSV's integer scale (hue 0..359, saturation and value 0..99).
void _IEHSVvar(TIEBitmap* Bitmap, int32_t Hue, int32_t Sat, int32_t Val, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender);

// Amount in percent of the present saturation (100 unchanged, 0 grey by 0.3 / 0.59 / 0.11).
// Progress after each row: Trunc(row / height x Progress.per1 x 100) + Progress.tot.
void _IEAdjustSaturation(TIEBitmap* Bitmap, int32_t Amount, TProgressRec& Progress);

// Rotates the hue by Amount degrees in YIQ; with UseFixed, pixels within FixedColorStart ..
// FixedColorEnd on every channel stay. ie24RGB, ie32RGB.
void _IEAdjustTint(TIEBitmap* Bitmap, int32_t Amount, bool UseFixed, TRGB FixedColorStart, TRGB FixedColorEnd,
                   const TIEProgressEvent& OnProgress, TObject* Sender);

// Gives every colour hue Hue and saturation Saturation (HSV, 0..99) with value Trunc(lum x
// Luminosity), lum the weighted grey shr 8. ie8p: only the 256 palette entries; ie24RGB: every
// pixel. Other formats unchanged.
void _IEColorize(TIEBitmap* Bitmap, int32_t Hue, int32_t Saturation, double Luminosity,
                 const TIEProgressEvent& OnProgress, TObject* Sender);

// Each pixel becomes Map[grey] (grey the weighted div 100). Map must hold 256 entries (an
// EIEException otherwise, before any pixel changes). ie24RGB, ie32RGB.
void _IEMapGrayToColor(TIEBitmap* Bitmap, std::span<const TRGB> Map, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
