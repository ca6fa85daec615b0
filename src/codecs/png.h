#pragma once
// PNG reading and writing over libpng (file-type id 8).
//
// The reader decides which libpng transforms to ask for, which pixel format receives the rows,
// and how palette, transparency, text, background and resolution reach TIOParams:
//   grey 1 bit -> ie1g; palette 1 bit -> ie24RGB coloured by palette entries 0 and 1; either
//   with a tRNS chunk -> ie24RGB with the transparency in the alpha channel, as the other
//   depths; with IOParams.NativePixelFormat, grey 8 -> ie8g, grey 16 ->
//   ie16g (full 16-bit samples), palette 8 -> ie8p with its tRNS as the alpha channel;
//   everything else -> ie24RGB, 16-bit samples keeping their high byte, transparency (alpha or
//   tRNS) in the bitmap's alpha channel.
// The writer picks grey, palette, RGB or RGBA from BitsPerSample, SamplesPerPixel, the pixel
// format and the alpha mask, and writes pHYs, bKGD, tEXt/iTXt, the filter, compression level and
// Adam7 interlacing that TIOParams asks for. One sample that is still the form a load left
// (TIOParams::SampleFormFromLoad) widens to what the image holds: 1 bit to a palette for an
// image that is not black and white, to RGBA for one with transparency; a palette to RGBA for
// graded alpha.
//
// Errors never pass through libpng: its errors end the call and are reported as below.
// Threads: each call uses its own libpng state; different streams may be coded in parallel.
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TIOParams;
class TStream;

// Reads the PNG image at Stream's position into Bitmap and IOParams (Bitmap may be null with
// ParamsOnly, which fills IOParams only). The bitmap is reallocated; its alpha channel is
// written only for images with transparency. Failure (corrupt, truncated or unsupported data,
// an image above the global pixel limit) sets *Progress.Aborting and raises nothing; the bitmap
// keeps the rows read so far, and the stream stays where reading stopped. A stream that ends
// cleanly after the last row counts as success. ErrorMessage (when given) receives the reason of
// a failure, else is cleared. Only EIEPNGException (external engine chosen but missing) leaves.
void ReadPNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool ParamsOnly, std::string* ErrorMessage = nullptr);

// True when the first four bytes at Stream's position are those of the PNG signature
// (137 'P' 'N' 'G'). The position is restored; never raises.
bool TryPNGStream(TStream* Stream);

// Writes Bitmap as PNG at Stream's position. AlphaMask (not owned, may be null; a mask whose Full
// flag is set counts as none) carries the transparency. IOParams.BitsPerSample is adjusted in
// place (above 8 becomes 16; with one sample anything but 1, 8 and 16 becomes 8). A short write
// or an abort through the progress event sets *Progress.Aborting and stops the rows. A libpng
// error raises EIEException "Error on creating PNG"; the bitmap is never changed.
void WritePNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    TIEMask* AlphaMask);

// WritePNGStream with Bitmap's own alpha channel as the mask (none when it has no channel): the
// form the format registry and the I/O component use.
void WritePNGStreamWithAlpha(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
