#pragma once
// JPEG 2000 (file-type ids 13, JP2 boxes, and 14, bare code stream) on OpenJPEG, fed through
// stream callbacks over our TStream.
//
// Reading: grey, sRGB and sYCC as the file names them (after OpenJPEG applied a palette); an
// unspecified colour space is grey below three components, else RGB, or YCbCr when components 2
// and 3 are subsampled; a colour space with fewer than three colour components reads as grey.
// YCbCr converts to RGB at the components' precision as opj_decompress does, at any subsampling.
// The component order comes from the cdef box, and its first opacity component (type 1, or type
// 2 premultiplied, divided back out) becomes the alpha channel. Signed samples are moved up by
// half their range. Samples below 8 bits are scaled exactly to 8 (v x 255 / (2^prec - 1),
// rounded); wider ones keep their top 8 or 16 bits. Grey decodes to ie1g (1 bit), ie8g (8 bits),
// ie16g (9 to 32 bits), or ie24RGB (2 to 7 bits, or a bitmap held as a TBitmap); colour to
// ie24RGB. Other colour spaces, precisions of 0 or above 32, and streams OpenJPEG refuses end
// with Aborting. OpenJPEG decodes, and the bitmap is filled, with ProcessingThreadCount threads
// for the image's size.
//
// Writing: "rate" R >= 1 is lossless (reversible 5/3); below, irreversible at the ratio 1/R,
// unless that byte budget cannot hold the image: a stream far beyond it (a tiny image, all
// headers) or one leaving it unused (a bi-level page; any picture the budget could hold exactly)
// is written reversibly instead, in the second case only when the reversible stream fits the
// budget. ie1g, ie8g and ie16g are written grey; ie48RGB as 16-bit colour; other formats from an
// ie24RGB copy.
//
// The engine is TIEGlobalSettings::ActiveJPEG2000Engine: 2 (the external engine library) raises
// EIEJPEG2000Exception for it is not available; any other value runs OpenJPEG.
#include <cstdint>
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// The 12-byte JP2 signature box at the position; position restored.
bool TryJP2Stream(TStream* Stream);
// SOC followed by SIZ at the position; position restored.
bool TryJ2KStream(TStream* Stream);

// Reads one image from the stream position (Preview: the parameters only; Bitmap may be null).
// Failure sets *Progress.Aborting; ErrorMessage, when given, receives the reason.
void ReadJ2KStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool Preview, std::string* ErrorMessage = nullptr);
// Writes Bitmap at the stream position as JP2 (Format 0) or code stream (Format 1). Sets
// BitsPerSample and J2000_ColorSpace for grey bitmaps. An encoder failure sets Aborting.
void WriteJ2KStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    int32_t Format);

// Program end: nothing is held between calls with OpenJPEG.
void IEFinalize_iej2000();

// The registry procedures of file types 13 and 14 (installed by IERegisterCodecs).
void IERegisterJpeg2000Codec();
