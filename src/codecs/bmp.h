#pragma once
// Windows and OS/2 bitmaps (BMP, DIB, RLE): reader and writer.
//
// Both report failure only through Progress.Aborting (which may be null: failures are then
// silent) and raise nothing for bad input. The stream is read or written from its current
// position; the writer needs a stream it can seek back in (it fills in the headers last).
#include <cstdint>
#include <memory>

#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TIOParams;
class TStream;

// How ReadBMPStream reads; the defaults read a whole file of unknown size, its alpha into a mask
// the reader then discards.
struct TIEBMPReadOptions {
  // Bytes the bitmap occupies from the start, or 0 or less when unknown (the file header's size
  // is then taken). Compressed data is never read past it nor past the stream end.
  int64_t BlockSize = 0;
  // Fill IOParams only (size, resolution, depth, palette, BMP_Version, BMP_Compression); Bitmap is
  // not touched and may be null. A width or height of 0 reads the parameters only as well.
  bool ParamsOnly = false;
  // The stream starts at the bitmap header (a DIB); IOParams->IsResource() does the same.
  bool NoFileHeader = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
  // Receives the alpha of 32-bit images and of 16-bit ones with an alpha mask (created when null;
  // 8 bits per pixel, the bitmap's size); it is freed and reset to null when the alpha is all 255
  // or all 0. The caller owns it and copies it into the bitmap's alpha channel. Null: the
  // reader's own, discarded.
  std::unique_ptr<TIEMask>* AlphaMask = nullptr;
  // Leave the alpha mask untouched.
  bool IgnoreAlpha = false;
};

// Reads one bitmap from Stream's position into Bitmap and IOParams, as Options say.
// Pixel formats: 1 bit ie1g (a two-colour palette other than black and white gives ie24RGB
// unless NativePixelFormat is set); 4 and 8 bits ie24RGB, or ie8p with the file palette when
// NativePixelFormat is set; 16 bits ie24RGB (ie16g for grey masks with NativePixelFormat); 24
// and 32 bits ie24RGB. Channels of bit fields scale exactly to 8 bits (5 bits of 31 give 255).
// Bit fields (compression 3, or 6 with an alpha mask) take any masks; the masks of a short
// header follow it. Alpha comes from 32-bit files and from 16-bit bit fields with an alpha mask
// (4444, 1555), not from plain bit fields after a short header (those have no alpha mask).
// Failures (Aborting set): no "BM" signature, a header size below 12 or beyond the stream, a
// negative width, a height of -2^31, a bit count that cannot be decoded, a compression the bit
// count does not take, a size beyond the global pixel limit or far beyond what the stream could
// hold, an allocation failure. A stream that ends inside the pixel data keeps the rows read,
// zeroes the rest and sets Aborting; so does a stop requested through the progress event.
void ReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEBMPReadOptions& Options = {});
// The long form, argument for argument the fields of TIEBMPReadOptions.
void ReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, int64_t BlockSize, TIOParams* IOParams,
                   TProgressRec& Progress, bool ParamsOnly, bool NoFileHeader,
                   std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes Bitmap as a complete BMP file at Stream's position.
// Bit count: BitsPerSample 1 or 4 gives that depth, else SamplesPerPixel 1 gives 8 bits, else 32
// bits for a bitmap with an alpha channel and 24 without. A palette depth that is still the form
// a load left (TIOParams::SampleFormFromLoad) is widened to what the image holds: 32 bits for
// transparent pixels with HandleTransparency, 24 for 1 bit and more than two colours.
// With HandleTransparency false a bitmap with alpha is written merged onto white (the bitmap
// itself keeps its alpha). Palettes of 1-, 4- and 8-bit files are built from the image and
// stored in IOParams->ColorMap.
// BMP_Version ioBMP_BMOS2V1 writes the 12-byte OS/2 header (a 40-byte header when a side exceeds
// 65535), ioBMP_BMOS2V2 a 64-byte header, anything else the 40-byte header. BMP_Compression
// ioBMP_RLE writes RLE4 / RLE8 for 4- and 8-bit files with an info header. DpiX / DpiY give the
// pixels per metre. A short write or a stop requested through the progress event sets Aborting;
// the headers then keep their placeholder values.
void WriteBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool HandleTransparency,
                    TProgressRec& Progress);

// Whether the stream starts with a file header that has the "BM" signature and a bitmap header
// of a size the reader accepts. The position is restored.
bool IETryBMPStream(TStream* Stream);
