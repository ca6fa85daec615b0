#pragma once
// PaintBrush images (PCX, file type 4) and multi-page PCX documents (DCX, file type 19).
//
// Readers report failure only through Progress.Aborting (which may be null) and raise nothing for
// bad input; the bitmap then holds what was decoded (rows that the data did not reach are zero).
// A DCX is a table of absolute page offsets (at most 1024, ended by 0) followed by PCX pages.
#include <cstdint>
#include <limits>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// How ReadPCXStream reads; the defaults read the image that takes the rest of the stream.
struct TIEPCXReadOptions {
  // Fill the parameters only (Bitmap may be null).
  bool Preview = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
  // Bytes the image occupies from Stream's position (cut to what the stream holds).
  int64_t Size = std::numeric_limits<int64_t>::max();
};

// Reads the PCX image at Stream's position, as Options say. Sizes: width Xmax - Xmin + 1,
// height Ymax - Ymin + 1. Pixel formats: ie1g for one plane of 1 bit (a set bit is white, or
// black when the header palette's colour 0 is the lighter one), else ie24RGB. Decoded:
// indexes of 1, 2, 4 or 8 bits in one plane, bit planes of 1 bit (up to 4, EGA style, giving
// BitsPerSample 4 and SamplesPerPixel 1) and 3 or 4 planes of 8 bits (red, green, blue; a fourth
// plane is not read). Fails (Aborting set) on a header that is not PCX (manufacturer 10, encoding
// 0 or 1, 1 to 8 bits), a negative extent, bytes per line below what the width needs, a plane
// layout that cannot be decoded, an image above the pixel limit or beyond what the data could
// hold, and on data that end before the last row (the rest is zero).
void ReadPCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEPCXReadOptions& Options = {});
// The long form, argument for argument the fields of TIEPCXReadOptions.
void ReadPCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool Preview,
                   TProgressRec& Progress, int64_t Size);

// Writes Bitmap as one PCX image at Stream's position: 1 bit (BitsPerSample 1; colour 0 is the
// lighter of the two and set bits are the darker, as readers that ignore the palette expect), 4 or 8 bits with
// a palette built by the quantiser, or 24 bits in three planes (BitsPerSample 8, SamplesPerPixel
// 3; SamplesPerPixel above 3 becomes 3 in IOParams). PCX_Compression chooses run-length coding.
// Another depth, or a failed write, sets Aborting.
void WritePCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);

// Run-length codes Count values read from Source at Offset + i * Stride into Dest (which must
// hold 2 * Count + 1 bytes); an odd Count gets one 0 byte after. Returns the bytes written.
int64_t PCXRunLengthEncodeRow(uint8_t* Dest, const uint8_t* Source, int64_t Count, int64_t Stride, int64_t Offset);

// True when the stream at its position starts with the DCX magic, has a table and every page
// offset lies inside the stream. The position is restored; never raises.
bool TryDCXStream(TStream* Stream);
// The pages of the DCX at the stream's position (0 when it is none); the position is restored.
int32_t GetDCXImageCount(TStream* Stream);
// Reads page DCX_ImageIndex (clamped to the pages there are, the clamped value stored) and sets
// ImageCount. A stream that is not a DCX, or one without pages, sets Aborting.
void ReadDCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool Preview, TProgressRec& Progress);
// Inserts Bitmap as a page before page DCX_ImageIndex (appends at index = page count) and
// rewrites the whole stream, which must be empty or hold a DCX from position 0. An index below 0
// or above the page count, a 1025th page or a stream that is not a DCX sets Aborting and leaves
// the stream as it was.
void WriteDCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
