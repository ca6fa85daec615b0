#pragma once
// Edge detectors that replace a whole image by its edge map.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// Sobel magnitude of the bitmap's grey copy: min(Trunc(Sqrt(Gx^2 + Gy^2) / 4), 255), the
// outermost rows and columns black. The bitmap becomes ie8g (ie24RGB, three equal channels, when
// it is kept in a TBitmap); a format change drops the alpha channel. Any format is read.
// Progress Trunc(y / height x 100) after each row.
void _IESobel(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);

// Shen-Castan edges of Source (read as ie24RGB; another format is read through a converted copy)
// into Dest (may be Source), which becomes an ie1g bitmap of Source's size without alpha: edges
// black, the rest, the leftmost column and the bottom row white. WindowSize (at most 50) sizes the
// adaptive gradient, Ratio the share of pixels under the high threshold, Smooth (0 < b < 1) the
// exponential filter; ThinFactor > 0 thins followed chains; without DoHysteresis only pixels
// above the high threshold count. The image repeats periodically past its edges, so any size
// works. Progress 16, 33, 50, 66, 83, 100 through the record (never stops early).
void _IEShenCastan(TIEBitmap* Source, TIEBitmap* Dest, int32_t WindowSize, double Ratio, double Smooth,
                   int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress);
