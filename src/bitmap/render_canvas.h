#pragma once
// Drawing a bitmap onto a canvas without blending: the print path (a printer's canvas, a zoom
// filter, a gamma and a background colour) and its plain form at the bitmap's own size, used by
// the layers, the image view and owner-drawn lists.
//
// Large scaled images go to the canvas in horizontal strips, each at most 40 MiB of 24-bit rows
// and at most a quarter of the bitmap's MinFileSize, so that printers receive bounded bands.
// Progress of each step goes to the debug log ("TIEBitmap.RenderToCanvas: ...").
#include <array>
#include <cstdint>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TCanvas;
class TIEBitmap;

// Draws the whole of Bitmap scaled into (xDst, yDst, dxDst, dyDst) of DestCanvas.
// - MaintainAR: the bitmap is fitted inside that rectangle keeping its proportions, centred.
// - Filter rfNone, or a destination of the bitmap's own size: the device scales the image (nearest
//   pixels on a bitmap canvas, the printer's own scaling on a printer). Otherwise the image is
//   resampled with Filter first (ie1g through the 1-bit resampler, ie24RGB through the resampling
//   engine, other formats by nearest pixels) and drawn 1:1 in strips.
// - Gamma above 0 and other than 1 maps every colour channel through the gamma table.
// - An ie24RGB bitmap whose alpha channel is not full is drawn composed onto BackgroundColor; the
//   bitmap itself is not changed.
// Zero or negative sizes draw nothing. Raises EIEException for a null bitmap or canvas, and when
// the temporary images cannot be allocated; an exception of the canvas passes through. The
// bitmap is only read.
void RenderToCanvas(TIEBitmap* Bitmap, TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst,
                    int32_t dyDst, TResampleFilter Filter, double Gamma, TColor BackgroundColor,
                    bool MaintainAR);
// The same with xDst = Left, yDst = Top, dxDst = Right - Left, dyDst = Bottom - Top.
void RenderToCanvas(TIEBitmap* Bitmap, TCanvas* DestCanvas, const TRect& DestRect, TResampleFilter Filter,
                    double Gamma, TColor BackgroundColor, bool MaintainAR);
// RenderToCanvas at (xDst, yDst) at the bitmap's own size: rfNone, no gamma, white background.
void DrawToCanvas(TIEBitmap* Bitmap, TCanvas* DestCanvas, int32_t xDst, int32_t yDst);

// Entry i = Round((i / 255) ^ (1 / Gamma) x 255) clamped to 0..255 (Gamma above 0).
std::array<uint8_t, 256> IEGammaTable(double Gamma);
// Rows per printed strip for a destination of dxDst x dyDst: (MinFileSize div 4) div R rows, R the
// length of a 24-bit row of dxDst pixels at BitAlignment bits; at least 1, at most dyDst, and at
// most as many rows as fit in 40 MiB.
int32_t IERenderToCanvasStripHeight(int64_t MinFileSize, int32_t dxDst, int32_t dyDst, int32_t BitAlignment);
