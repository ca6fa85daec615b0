#pragma once
// Morphology of ie24RGB (by grey level, whole colours kept) and ie1g images, removal of small
// specks, and the kFill noise filter of 1-bit and 8-bit grey images. No engine touches the alpha
// channel; other formats are left unchanged.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// Mode 0 maximum, 1 minimum, 2 opening (minimum then maximum), 3 closing (maximum then minimum)
// over a (2 WindowSize + 1)^2 window clamped to the rectangle (x1, y1 inclusive, x2, y2
// exclusive). A pixel takes the whole colour of the first window position (rows, then columns)
// whose grey is the largest (smallest) above 0 (below 255); when none is, it keeps its own.
// Each pass reads the rectangle as it was before that pass. WindowSize 0 changes nothing.
void _IEMorphFilter(TIEBitmap* Bitmap, int32_t WindowSize, int32_t Mode, TObject* Sender,
                    const TIEProgressEvent& OnProgress, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// ie1g: every connected group of NoiseColor pixels (true: set) that starts inside the rectangle
// and has at most PixelsCount pixels (4- or, with CheckDiagonals, 8-connected; groups may reach
// past the rectangle) takes the other colour.
void _IERemoveIsolatedPixels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool NoiseColor,
                             int32_t PixelsCount, bool CheckDiagonals, const TIEProgressEvent& OnProgress,
                             TObject* Sender);

// kFill over the whole ie1g or ie8g bitmap (ON: set or above 128), windows 3..MaxWindow (3..6),
// at most Iterations passes; InvertImage works on the other colour. The outermost rows and
// columns never change.
void _IERemoveNoise(TIEBitmap* Bitmap, bool RequireSingleGroup, bool StrictOffFill, bool InvertImage,
                    int32_t MaxWindow, int32_t Iterations);
