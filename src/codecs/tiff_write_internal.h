#pragma once
// What the TIFF writer's files share: the per-call context and the strip writers.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/tiff_format.h"

#include "bitmap/quantizer.h"
#include "core/defs.h"
#include "core/progress.h"
#include "io/io_params.h"

class TIEBitmap;
class TIETIFFIFDWriter;
class TStream;

struct TTIFFWriterContext {
  int32_t Compression = 1; // the Compression tag's value
  int32_t T4Options = 0;
  int32_t FillOrder = 1;
  TIOTIFFPhotometInterpret Photomet = ioTIFF_RGB;
  int32_t Predictor = 1;
  std::unique_ptr<TIEQuantizer> qt;
  std::array<TRGB, 256> Palette{};
  int32_t NCol = 0;
  int32_t BitsPerSample = 8;
  int32_t jpegquality = 80;
  TIOJPEGColorspace jpegcolorspace = ioJPEG_YCbCr;
  TIOParams* RefParams = nullptr;
  bool hasalpha = false;
  // Bilevel rows are stored inverted (fax pages: 0 is white in the file).
  bool InvertRows = false;
  // The EXIF thumbnail directory: the one place old-style JPEG is written.
  bool ExifThumbnail = false;
};

// Whether Bitmap has an alpha channel with a pixel that is not fully opaque.
bool IETIFFAlphaInUse(TIEBitmap* Bitmap);
// Whether a page of this form stores an alpha sample.
bool IETIFFStoresAlpha(TIEBitmap* Bitmap, const TTIFFWriterContext& Context);

// The rows of Bitmap as strips (tags 278, 273, 279 into IFD).
void WriteTIFFStrips(TStream* Stream, TIEBitmap* Bitmap, TIETIFFIFDWriter* IFD, TTIFFWriterContext& Context,
                     TProgressRec& Progress);
// The old-style JPEG page (compression 6).
void WriteTIFFOldJPEG(TStream* Stream, TIEBitmap* Bitmap, TIETIFFIFDWriter* IFD, TTIFFWriterContext& Context,
                      TProgressRec& Progress);

// Adds Delta to the offsets of entries whose values lie in DataStream (EXIF, GPS and
// interoperability directories and the maker note there are relocated first; little-endian).
void IETIFFRelocateEntries(std::vector<TTIFFTAG>& Items, TStream* DataStream, int64_t Delta);
