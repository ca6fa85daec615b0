#pragma once
// Black-and-white conversion: ways to turn an image into ie1g (bit 1 white, bit 0 black, most
// significant bit first): a global grey threshold (fixed, the grey of the average colour, or the
// maximum-entropy threshold), ordered dithering with the 8 x 8 matrix, serpentine Floyd-Steinberg
// error diffusion, and a threshold computed from a window around each pixel.
//
// Grey of a colour is (r * RedToGrayCoef + g * GreenToGrayCoef + b * BlueToGrayCoef) div 100 with
// the global settings' percentages, read once at the start of each routine.
// Every routine runs on the caller's thread (local threshold may split its rows over the thread
// pool and reports progress between bands). Allocation failures raise EIEException.
#include <array>
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

enum TIEThreshMode : int { ietMean = 0, ietMedian = 1, ietMeanMinMax = 2 };

// The ordered-dither matrix, indexed [x mod 8][y mod 8], values 0..63.
extern const uint8_t IEOrderedDitherMatrix[8][8];

// Threshold codes of _IEConvertToBWThreshold besides the threshold itself.
constexpr int32_t IEThresholdAverage = -1;    // the grey of the image's average colour
constexpr int32_t IEThresholdMaxEntropy = -2; // the maximum-entropy threshold

// Writes Source (any pixel format) into Dest, which must already be ie1g of Source's size
// (EIEException otherwise): a pixel is white when its grey is at least the threshold. An ie1g
// Source is copied unchanged. Reports Trunc((row + 1) * 100 / (Height + 0.5)) after each row
// through Progress and stops when that answers false (Dest then holds the rows done).
// Threshold -2 on an image of a single grey level stays -2: all white.
void _IEConvertToBWThreshold(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TProgressRec& Progress);
// The image becomes ie1g by _IEConvertToBWThreshold; its alpha channel stays.
void _IEBitmapToBWThreshold(TIEBitmap* Bitmap, int32_t Threshold, TProgressRec& Progress);

// Counts of each grey level 0..255 of every pixel of any format. For ie1g, [1] counts the 1 bits
// and [0] the other pixels. Counts are 64-bit: images may hold more than 2^31 pixels.
using TIEGrayHistogram = std::array<int64_t, 256>;
void _IEGrayHistogram(TIEBitmap* Bitmap, TIEGrayHistogram& Histogram);

// The maximum-entropy threshold of a grey histogram: the t (1..255) that splits the levels below
// it from the rest with the greatest summed entropy of the two classes, the lowest of equals;
// -2 when no t leaves pixels on both sides (a single grey level).
int32_t IEMaxEntropyThreshold(const TIEGrayHistogram& Histogram);

// An ie24RGB image becomes ie1g by ordered dithering (level 64 for pixels whose channels all
// exceed 250, else grey div 4; white when level > matrix). Other formats are left alone.
// The alpha channel stays.
void _IEBitmapToBWOrdered(TIEBitmap* Bitmap, TProgressRec& Progress);

// One row of serpentine Floyd-Steinberg: Grey holds the row's grey values (Width of them), E the
// error carried into this row and N the error for the next row (cleared here); both hold Width
// doubles. Direction +1 runs left to right, -1 right to left. Writes the row's bits into Dest
// (bits past Width untouched).
void _IEFloydSteinbergRow(const int32_t* Grey, uint8_t* Dest, int32_t Width, double* E, double* N,
                          int32_t Direction);
// Writes Source (any pixel format; the grey as for the threshold) into Dest, ie1g of Source's
// size (EIEException otherwise), by serpentine Floyd-Steinberg: row 0 runs left to right, odd
// rows right to left. Progress as _IEConvertToBWThreshold. This is also the ie1g conversion of
// bitmaps whose DefaultDitherMethod is ieDithering.
void _IEConvertToBWFloydSteinberg(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress);
// The image becomes ie1g by Floyd-Steinberg; progress Trunc(y * 100 / Height) through OnProgress
// with Sender, only when it changes. The image takes the result with AssignEx, so its alpha
// channel and display attributes are those of a new 1-bit bitmap. An ie1g image is left as is.
void _IEBitmapToBWFloydSteinberg(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);

// Local threshold: each pixel is compared with a threshold from the window of rows
// y - r + 1 .. y + r and columns x - r + 1 .. x + r (r = WinSize div 2, clipped to the image) of
// a grey copy of Source: the integer mean (ietMean), the value at index count div 2 of the sorted
// window (ietMedian, the upper middle for even counts) or (max + min) div 2 (ietMeanMinMax), each
// minus Offset. White when the grey is at least the threshold. WinSize below 2 is taken as 2.
// Dest (may be Source) becomes ie1g of Source's size. Progress Trunc(y * 100 / H) through
// OnProgress with Sender, only when it changes. Runs in time independent of WinSize for
// ietMean (running sums) and near it for the others (sliding histograms and extrema).
void _IELocalThreshold(TIEBitmap* Source, TIEBitmap* Dest, int32_t WinSize, TObject* Sender,
                       const TIEProgressEvent& OnProgress, int32_t Offset, TIEThreshMode Mode);
// The same result computed window by window (O(WinSize^2) per pixel): the reference the fast
// form is checked against.
void _IELocalThresholdDirect(TIEBitmap* Source, TIEBitmap* Dest, int32_t WinSize, TObject* Sender,
                             const TIEProgressEvent& OnProgress, int32_t Offset, TIEThreshMode Mode);
