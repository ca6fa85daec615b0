#pragma once
// Windows icons (ICO) and cursors (CUR): reading one image, content tests, image counts, and
// the icon writers.
//
// Readers report failure only through Progress.Aborting (which may be null); they raise nothing
// for bad input, except EIEException "Unsupported pixel format" for an icon depth that has no
// native pixel format when NativePixelFormat is set. Content tests and counters never raise and
// restore the stream position.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/progress.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIEMask;
class TIOParams;
class TStream;

// Large-icon check of ReadICOStream (32-bit 256 x 256 images whose visible pixels all lie in
// the top 66 rows).
enum : int32_t { ieLargeIconNone = 0, ieLargeIconFail = 1, ieLargeIconCrop = 2 };

// How ReadICOStream and ReadCURStream read; the defaults read the image with its transparency
// into a mask the reader then discards.
struct TIEIconReadOptions {
  // Fill the parameters only (with the cursor's hot spot); Bitmap may be null.
  bool ParamsOnly = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
  // Receives the transparency (see ReadICOStream); null: the reader's own, discarded.
  std::unique_ptr<TIEMask>* AlphaMask = nullptr;
  // Leave the alpha mask untouched.
  bool IgnoreAlpha = false;
  // Icons only (ReadCURStream makes no such check): ieLargeIconFail sets Aborting for a large
  // icon; ieLargeIconCrop crops the bitmap and the mask alike to the visible pixels (the alpha is
  // then also in the bitmap).
  int32_t LargeIconCheck = ieLargeIconNone;
};

// Reads image ICO_ImageIndex of the icon at Stream's position. Entries stored as bitmaps are
// decoded with their AND mask, PNG entries by the PNG reader (their transparency then goes
// straight into the bitmap's alpha channel; ICO_Format becomes ieifPNG); a stream that starts
// with "BM" is read as a BMP. Fills ImageCount, ICO_Sizes and ICO_BitCount (one entry per
// directory entry, at most 32), Width, Height, resolution, depth and ColorMap.
// AlphaMask receives the transparency (AND mask or 32-bit alpha): created when null, freed and
// reset to null when fully opaque; the caller owns it. Untouched with IgnoreAlpha. Transparent
// pixels of palette images take ICO_Background. With IOParams->IsResource() the stream holds
// one image without file header and directory (resource data). The size is the directory's
// when it agrees with the header; a directory size whose rows the entry's data cannot hold,
// where half the header's height fits (a directory repeating the header's doubled 16 x 32),
// gives way to the header's size.
// Failures (Aborting set): an index out of range, a directory or image beyond the stream, a
// header that is not a bitmap header, no bit count, a depth that cannot be decoded, a size
// beyond the pixel limit or far beyond the data. Colour data that ends early is zero-filled and
// sets Aborting; a missing AND mask leaves the pixels opaque.
void ReadICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEIconReadOptions& Options = {});
// The long form, argument for argument the fields of TIEIconReadOptions.
void ReadICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool ParamsOnly,
                   TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha,
                   int32_t LargeIconCheck = ieLargeIconNone);

// Reads image CUR_ImageIndex of the cursor at Stream's position: as ReadICOStream, but the
// hot spot goes to CUR_XHotSpot / CUR_YHotSpot (also with ParamsOnly), transparent pixels of
// palette images take CUR_Background, ICO_* fields are not touched, PNG entries are not
// recognised (Aborting), and a fully opaque AlphaMask is returned as it is.
void ReadCURStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEIconReadOptions& Options = {});
// The long form, argument for argument the fields of TIEIconReadOptions.
void ReadCURStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool IgnoreAlpha,
                   std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress, bool ParamsOnly);

// Icon / cursor content tests: at least 23 bytes, header reserved 0, type 1 (icon) or 2
// (cursor), at least one entry, and every entry with reserved byte 0, a non-zero data size and
// a data offset not inside the directory.
bool TryICOStream(TStream* Stream);
bool TryCURStream(TStream* Stream);
// The header's image count, unchecked (0 when the stream is shorter than a header).
int32_t GetICOImageCount(TStream* Stream);
// The number of cursor images, or -1 when the stream is not a cursor file.
int32_t GetCURImageCount(TStream* Stream);

// Writes Bitmap as an icon with one image per entry of Sizes, each resampled from Bitmap to
// that size (1 to 256 on each side; any other size raises EIEException before anything is
// written, as does an empty Sizes or a BitCounts of another length). BitCounts[i] 0 takes
// IOParams' BitsPerSample x SamplesPerPixel (a one-sample form a load left becomes 32 bits for
// an ie24RGB image with graded alpha); 1, 4, 8, 24 and 32 name the depth, 15 and other values
// mean 24. ICO_Format ieifPNG stores each image as a PNG file. 1-, 4- and 8-bit images
// get a palette (4 and 8 bits from ie24RGB: entry 0 black for transparent pixels, the rest
// quantised) and an AND mask with 1 where the alpha is below 255. A short write or a stop
// through the progress event sets Aborting (the directory is then left empty).
// When the bitmap is not ie24RGB, IOParams' BitsPerSample and SamplesPerPixel become 1;
// IOParams->ColorMap keeps the last palette built.
void WriteICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    const std::vector<TSize>& Sizes, const std::vector<int32_t>& BitCounts);

// One prepared image of WriteMultiICOStream: its pixels and its parameters (depth, DPI).
struct TIEICOImage {
  TIEBitmap* Bitmap = nullptr;
  TIOParams* Params = nullptr;
};
// Writes each image at its own size (1 to 65535 on each side, else EIEException before anything
// is written). An ie24RGB image with alpha strictly between 0 and 255 somewhere is written at 32
// bits, an ie8p image at its parameters' depth, images of other formats at 1 bit. Directory
// width and height bytes are the image's size when both sides are below 256, else 0. Each
// image's ColorMap is replaced by the palette written.
void WriteMultiICOStream(TStream* Stream, const std::vector<TIEICOImage>& Images, TProgressRec& Progress);
