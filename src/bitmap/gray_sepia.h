#pragma once
// Grey and sepia toning of 24-bit images in place, and the widening of 1-bit images to 24 bits.
// These routines stand behind the processing commands ConvertToGray, ConvertToSepia and
// ConvertTo24Bit, TIEBitmap's grey conversion, and the effects and retouch tools.
//
// Grey is (r * RedToGrayCoef + g * GreenToGrayCoef + b * BlueToGrayCoef) div 100 with the global
// settings' percentages, read once per call. All routines run on the caller's thread; allocation
// failures raise EIEException.
#include <cstdint>

#include "core/progress.h"

class TBitmap;
class TIEBitmap;
class TObject;

// Each pixel of the columns x1 .. min(x2, Width) - 1 of the rows y1 .. min(y2, Height) - 1
// becomes (grey, grey, grey); x2 and y2 are one past the region. Negative x1 / y1 count from 0.
// Only ie24RGB bitmaps are changed (others, and an empty region, are left alone). After each
// row the percentage of rows done goes to OnProgress with Sender, only when it changes.
void _IEConvertToGray24(TIEBitmap* Bitmap, int32_t x1, int32_t y1, TObject* Sender,
                        const TIEProgressEvent& OnProgress, int32_t y2, int32_t x2);

// Sepia over the same region: with d = the low byte of Depth (Depth mod 256) and a = (b + g + r) div 3, each
// pixel becomes blue a, green min(a + d, 255), red min(a + 2d, 255). Same rules as _IEConvertToGray24.
void _IEConvertToSepia24(TIEBitmap* Bitmap, int32_t x1, int32_t y1, TObject* Sender,
                         const TIEProgressEvent& OnProgress, int32_t Depth, int32_t y2, int32_t x2);

// Allocates Dest as ie24RGB of Source's size and fills it from the ie1g Source (0 bits black,
// 1 bits white). After each row IEDoProgress with Trunc((row + 1) * 100 / (Height + 0.5)); stops
// when that answers false (rows not reached keep what allocation left). Source and Dest may be
// the same bitmap. A Source that is not ie1g raises EIEException and leaves Dest untouched; a
// failed allocation raises EIEException.
void _IEBitmap1To24(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress);

// The same for platform bitmaps: Dest becomes pf24bit of Source's size, Source must be pf1bit
// (EIEException otherwise, Dest untouched). Source and Dest may be the same bitmap.
void _IETBitmap1To24(TBitmap* Source, TBitmap* Dest, TProgressRec& Progress);
