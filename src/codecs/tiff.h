#pragma once
// TIFF reading (file-type id 1): classic and BigTIFF structures in either byte order, one page at
// a time, strips and tiles, the compressions none, modified Huffman, Group 3 and 4 fax, LZW,
// Deflate, PackBits, JPEG and old-style JPEG, every common photometric interpretation, and the
// page's metadata (descriptive tags, EXIF, GPS and interoperability directories, IPTC, XMP, ICC
// profile, Photoshop blocks, the maker note). Also the page count and the content tests of
// detection.
//
// Failure is reported through *Progress.Aborting (the reader raises nothing for bad data; the
// rows decoded before a failure stay in the bitmap). Sizes from the file are checked before
// anything is allocated: a page or tile above the global pixel limit (MaxImagePixels), more than
// 10 sample planes, counts larger than the stream could hold, are refused or cut. Each call owns
// its state, so different streams may be read on different threads.
#include <cstdint>
#include <memory>
#include <string>

#include "io/tiff_format.h"
#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TIOParams;
class TStream;

// How ReadTIFFStream reads; the defaults read the page with its alpha (into a mask the reader
// then discards), offsets from position 0.
struct TIETIFFReadOptions {
  // Parameters only (Bitmap may be null; no mask is made).
  bool Preview = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
  // Receives the number of pages in the chain (0 first); may be null.
  int32_t* PageCount = nullptr;
  // A mask to fill with the page's alpha, or empty: the reader then makes one when the page has
  // alpha (the caller owns it). Null: the reader's own, discarded.
  std::unique_ptr<TIEMask>* AlphaChannel = nullptr;
  // Offsets count from Stream's position at entry (else from position 0).
  bool TranslateBase = false;
  // Never collect alpha.
  bool IgnoreAlpha = false;
  // The page is an EXIF thumbnail: a zero size is tolerated, 1024 x 1024 at most.
  bool IsExifThumb = false;
  // The structure is an EXIF block: its EXIF directory counts from the same base and a structure
  // without an EXIF pointer is its own EXIF directory.
  bool IsEXIFData = false;
  // The header, already read by the caller (null: read from the stream).
  const TTIFFHeader* ProvidedHeader = nullptr;
};

// Reads page IOParams.TIFF_ImageIndex (sub-directory TIFF_SubIndex, tile TIFF_GetTile) of the TIFF
// structure in Stream into Bitmap and IOParams, as Options say.
// A page that is not in the chain leaves the parameters alone and Aborting clear; the page count
// is then still reported.
void ReadTIFFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                    const TIETIFFReadOptions& Options = {});
// The long form: numi receives the page count, the rest are the fields of TIETIFFReadOptions.
void ReadTIFFStream(TIEBitmap* Bitmap, TStream* Stream, int32_t& numi, TIOParams* IOParams,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaChannel,
                    bool TranslateBase, bool IgnoreAlpha, bool IsExifThumb, bool IsEXIFData,
                    const TTIFFHeader* ProvidedHeader = nullptr);

// The number of pages of the TIFF structure at Stream's position (0 when it is none); the
// position is restored.
int32_t GetTIFFImageCount(TStream* Stream);

// Content tests of detection; each restores the stream position and never raises.
// A TIFF or BigTIFF header whose first directory holds ImageWidth and ImageLength (21 bytes at
// least).
bool TryTIFFStream(TStream* Stream);
// Camera raw in TIFF form: DNGVersion, a colour-filter-array or linear-raw photometric, or a
// TIFF/EP file whose main image is a small preview with sub-directories.
bool TryTIFFRawStream(TStream* Stream);
// HD Photo: an "II" header whose first directory holds the five HD Photo tags.
bool TryHDPStream(TStream* Stream);

// The compression and photometric values of the parameters for the tags' values.
int32_t TIFFCompressionFromTag(int32_t Value); // a TIOTIFFCompression
int32_t TIFFPhotometricFromTag(int32_t Value); // a TIOTIFFPhotometInterpret

// GPSVersionID bytes as "2.2.0.0" text (an empty input stands for 2, 2, 0, 0), and back (each
// part one byte, 0 when it is not a number; padded and cut to 4 bytes).
std::string GPSVersionIDToStr(const std::string& Bytes);
std::string GPSVersionIDFromStr(const std::string& Text);

// The registry's reader of file type 1 (installed by IERegisterTiffCodec): the page into the
// bitmap, its alpha into the bitmap's alpha channel.
void IETiffRegistryRead(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                        bool Preview);
