#pragma once
// Channel engines: grey images of one RGB, HSV or CMYK component of an ie24RGB bitmap, an
// ie24RGB image built from three grey images, and one colour channel moved against the others.
// A grey channel image is ie24RGB with its three bytes equal. Progress once per row: the integer
// part of row x 100 / height, on change.
#include <cstdint>
#include <memory>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// The byte at Offset (0 blue, 1 green, 2 red; above 2 counts as 2, below 0 as 0) as a new grey
// image; null for a source that is not ie24RGB.
std::unique_ptr<TIEBitmap> _IEGetRGBChannel(TIEBitmap* Bitmap, int32_t Offset, const TIEProgressEvent& OnProgress,
                                             TObject* Sender);
// Red, green and blue into the three targets, each reallocated to the source's size in ie24RGB.
// A source that is not ie24RGB (or a null target) leaves the targets untouched.
void _IEGetRGBChannelAll(TIEBitmap* Bitmap, TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB,
                         const TIEProgressEvent& OnProgress, TObject* Sender);
// IERGBToHSV's hue (Channel 0, and any value other than 1 or 2), saturation (1) or value (2),
// each stretched to 0..255 and truncated.
std::unique_ptr<TIEBitmap> _IEGetHSVChannel(TIEBitmap* Bitmap, int32_t Channel, const TIEProgressEvent& OnProgress,
                                            TObject* Sender);
void _IEGetHSVChannelAll(TIEBitmap* Bitmap, TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV,
                         const TIEProgressEvent& OnProgress, TObject* Sender);
// A byte of IERGBToCMYK (255 means no ink): 0 cyan, 1 magenta, 2 yellow, any other value key.
std::unique_ptr<TIEBitmap> _IEGetCMYKChannel(TIEBitmap* Bitmap, int32_t Channel, const TIEProgressEvent& OnProgress,
                                             TObject* Sender);
void _IEGetCMYKChannelAll(TIEBitmap* Bitmap, TIEBitmap* BitmapC, TIEBitmap* BitmapM, TIEBitmap* BitmapY,
                          TIEBitmap* BitmapK, const TIEProgressEvent& OnProgress, TObject* Sender);
// Bitmap becomes ie24RGB at the sources' size; each channel is the mean (div 3) of the three
// bytes of its source's pixel. Raises EIEException "Bitmaps are not 24bit" when a source is null
// or not ie24RGB and "Bitmaps are not same size" when their sizes differ; Bitmap is then
// untouched. A source may be Bitmap itself.
void _IESetFromRGBChannels(TIEBitmap* Bitmap, TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB,
                           const TIEProgressEvent& OnProgress, TObject* Sender);
// Moves channel by (OffsetX, OffsetY) against the other two in ie24RGB or ie48RGB: the pixel at
// (x, y) takes that channel from (x - OffsetX, y - OffsetY). Points outside get fillValue (its
// low byte or low 16 bits); a negative fillValue repeats the edge. Other formats change nothing.
void _IEShiftChannel(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, TIEChannel channel, int32_t fillValue,
                     const TIEProgressEvent& OnProgress, TObject* Sender);
