#pragma once
// The portable bitmap family, PBM/PGM/PPM (file-type id 12, "PXM"): "P1" to "P6" read, with
// maximum values up to 65535; "P4", "P5" and "P6" written. Comment lines travel in
// TIOParams.PXM_Comments both ways.
//
// Header tokens: any byte that is not an ASCII letter or digit separates tokens (so commas work
// as well as blanks); "#" starts a comment up to the end of its line; the byte that ends a token
// is consumed with it, so a "#" right after a header number is only that number's separator and
// binary raster data starts right after the one byte that follows the last header token.
//
// Reading: "P1"/"P4" give ie1g; "P2", "P3" and 8-bit "P5"/"P6" give ie24RGB; 16-bit "P5"/"P6" give
// ie16g / ie48RGB with IOParams.NativePixelFormat, else ie24RGB. Samples are scaled to the target
// range by v / maxval, truncated; a sample above maxval counts as maxval. Raster data that is
// missing at the end of the stream reads as zero samples ("0" pixels for "P1").
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// True when the stream holds a PXM header ("P1".."P6", then width and height of at least 1, and
// a maximum value for the grey and colour variants). With CheckMagic a stream of three bytes or
// more must start with the magic. The position is restored; never raises.
bool TryPXMStream(TStream* Stream, bool CheckMagic);

// Reads the image at Stream's position into Bitmap and IOParams (Bitmap may be null with
// ParamsOnly). Failure (no usable width or height, an unknown magic, a maximum value of 0 or
// above 65535 for the binary variants, a number that overflows, an image above the global pixel
// limit or far larger than the stream could hold) sets *Progress.Aborting and raises nothing;
// ErrorMessage (when given) then receives the reason. An abort asked for through the progress
// event stops reading at the next row. The stream is left after the data read.
void ReadPXMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool ParamsOnly, std::string* ErrorMessage = nullptr);

// Writes Bitmap at Stream's position, the variant chosen by the first rule that matches:
//   BitsPerSample 1 with one sample, or an ie1g bitmap     -> "P4";
//   BitsPerSample 8 with one sample                        -> "P5", maximum 255;
//   BitsPerSample 16, three samples and an ie24RGB bitmap  -> "P6", maximum 65535 (x 257);
//   an ie48RGB bitmap                                      -> "P6", maximum 65535;
//   BitsPerSample 8 with three samples, or ie24RGB         -> "P6", maximum 255.
// One sample at 1 or 8 bits that is still the form a load left (TIOParams::SampleFormFromLoad)
// first widens to what the image holds: 8 bits x 3 for a colour image, 8 bits for a grey one
// that is not black and white (an ie1g bitmap stays "P4").
// A bitmap of another format than the rule reads is written from a converted copy (the bitmap
// itself is never changed). A short write sets *Progress.Aborting and writing goes on. When no
// rule matches, nothing is written, *Progress.Aborting is set and EIEException is raised.
void WritePXMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
