#pragma once
// JPEG reading and writing (file-type id 3) through the JPEG engine (codecs/jpeg_engine.h).
//
// Failure is reported the codec way: the reader sets *Progress.Aborting and returns (library
// errors, stream errors and corrupt data never leave it); the writer sets the flag and raises
// EIEJpegException for library errors, after cleaning up. Progress.Aborting may be null: the
// codec then keeps a flag of its own. Each call owns its engine and buffers, so calls on different
// streams may run on different threads.
#include <cstdint>
#include <memory>

#include "core/progress.h"

class TIEBitmap;
class TIEGenericJPEG;
class TIOParams;
class TStream;

// How ReadJpegFromStream reads; the defaults decode the whole image to ie24RGB with the pixels
// converted through the profile, without the metadata, through a new engine.
struct TIEJpegReadOptions {
  // A tables-only datastream read first by a new engine (TIFF JPEGTables); may be null.
  TStream* TableStream = nullptr;
  // Stop after the header (Bitmap may then be null).
  bool ParamsOnly = false;
  // Keep YCbCr samples as stored.
  bool RawColor = false;
  // Decode IPTC, XMP and annotations (when Params.GetMetaData too).
  bool ReadMetadata = false;
  // Invert CMYK samples before their conversion to RGB.
  bool InvertCMYK = false;
  // After a colour-managed read, free the profile's transform and drop the APP2 markers (the
  // pixels are converted now).
  bool ReleaseColorTransform = true;
  // Reassemble the ICC profile from the APP2 chunks first.
  bool ReadICCProfile = false;
  // Rows to decode, negative: all.
  int32_t MaxRows = -1;
  // ie8g for grey, ieCMYK for CMYK (raw library samples); else ie24RGB.
  bool NativePixelFormat = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
  // An engine to reuse (TIFF strips of one page), null: a new one. With KeepEngine the engine is
  // left in *Engine for the next call, else freed and *Engine reset.
  std::unique_ptr<TIEGenericJPEG>* Engine = nullptr;
  bool KeepEngine = false;
};

// Decodes the JPEG datastream found within 150 bytes of Stream's position into Bitmap and
// Params (size, scale, density, colour space, progression, warnings, the APPn/COM markers but the
// first APP0, IPTC, XMP, annotations, the ICC profile), as Options say. A profile the pixels were
// not converted through is also copied into Bitmap's ColorProfile.
// Returns the rows decoded (0 when the read ended before the rows). Scaling comes from
// Params.JPEG_Scale (1/2, 1/4, 1/8 or automatic for LoadToWidth x LoadToHeight). An image whose
// decoded size exceeds the global pixel limit raises EIEException (flag set, nothing allocated);
// so does an engine that cannot be had (EIEJpegException).
int32_t ReadJpegFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params,
                           const TIEJpegReadOptions& Options = {});

// The long forms of ReadJpegFromStream, argument for argument the fields of TIEJpegReadOptions;
// ReadJPEGStream reads through a new engine freed at the end.
int32_t ReadJpegFromStream(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParams* Params,
                           TProgressRec& Progress, bool ParamsOnly, bool RawColor, bool ReadMetadata,
                           bool InvertCMYK, bool ReleaseColorTransform, bool ReadICCProfile, int32_t MaxRows,
                           bool NativePixelFormat, std::unique_ptr<TIEGenericJPEG>& Engine, bool KeepEngine);
int32_t ReadJPEGStream(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParams* Params,
                       TProgressRec& Progress, bool ParamsOnly, bool RawColor, bool ReadMetadata, bool InvertCMYK,
                       bool ReleaseColorTransform, bool ReadICCProfile, int32_t MaxRows, bool NativePixelFormat);

// Reassembles the ICC profile from the "ICC_PROFILE" APP2 chunks before the first frame header
// into Params.InputICCProfile (chunks in sequence order; chunks shorter than their header or
// numbered 0 are skipped). The stream position is restored; stream errors pass after the chunks
// gathered so far were loaded.
void ReadJpegIccMarkers(TStream* Stream, TIOParams* Params);

// The libjpeg scale denominator (1, 2, 4 or 8): the largest reduction whose integer-divided size
// still covers width x height fitted into the wanted box. A wanted side of 0 or less gives 1.
int32_t JpegScaleForSize(int32_t width, int32_t height, int32_t wantedWidth, int32_t wantedHeight);

// Encodes Bitmap with the options of Params (colour space, quality, DCT method, subsampling,
// Huffman optimisation, smoothing, progression, density) and writes Params.JPEG_MarkerList back
// in sorted order (never APP14) with the input ICC profile as APP2 chunks. The bitmap is left as
// it was (an alpha channel is merged onto white for the encoding only). An empty bitmap, a short
// write or an abort through the progress event sets the abort flag. A marker that does not fit a
// segment or a profile of more than 255 chunks raises EIEJpegException before anything is
// written.
void WriteJpegToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress);

// Replaces the APP2 markers of Params.JPEG_MarkerList by the chunks of Params.InputICCProfile
// (32000 profile bytes each, numbered from 1). A profile of more than 255 chunks raises
// EIEJpegException and leaves the list unchanged.
void WriteJpegIccMarkers(TIOParams* Params);

// The registry's procedures of file type 3 (installed by IERegisterJpegCodec).
void IEJpegRegistryRead(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress, bool Preview);
void IEJpegRegistryWrite(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress);
// Whether a JPEG datastream starts within 150 bytes of the position; the position is restored.
bool IEJpegRegistryTry(TStream* Stream, int32_t FileType);
