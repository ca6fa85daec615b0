#pragma once
// JPEG readers for data the linked libjpeg cannot decode: 12-bit extended (and progressive) JPEG
// and the lossless process of 2 to 16 bits, as DICOM files and some scanners write them. Debian's
// libjpeg-turbo has no 12-bit decoder; these readers use the IJG decoders of 8, 12 and 16 bits
// that dcmtk ships (libijg8, libijg12, libijg16, through dcmjpeg's decoder classes), which live in
// the module pixmora-jpeg-ijg.so, loaded with the first datastream decoded. Arithmetic coding and
// the hierarchical process are not decoded by them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// What a datastream's markers say before its first scan.
struct TIEJpegFrameHeader {
  uint8_t Marker = 0; // the frame header's marker code (0xC0..0xCF)
  int32_t Precision = 0, Width = 0, Height = 0, Components = 0;
  // JFIF density (APP0): unit 0 (aspect only), 1 (dots per inch), 2 (dots per centimetre).
  uint8_t DensityUnit = 0;
  uint16_t XDensity = 0, YDensity = 0;
  bool Lossless() const { return (Marker & 3) == 3; }
  bool Progressive() const { return (Marker & 3) == 2; }
  bool Arithmetic() const { return Marker >= 0xC9; }
  bool Hierarchical() const { return (Marker >= 0xC5 && Marker <= 0xC7) || Marker >= 0xCD; }
};

// Reads the markers of the datastream in Data (from its start-of-image marker) up to its first
// frame header. False when there is none before a scan or the end, or a segment is corrupt.
bool IEParseJpegFrameHeader(const uint8_t* Data, size_t Size, TIEJpegFrameHeader& Header);

// Whether a datastream of this frame header is one for the decoders below rather than the linked
// libjpeg: Huffman-coded, not hierarchical, and of other than 8-bit samples or lossless.
bool IEIsHighPrecisionJpeg(const TIEJpegFrameHeader& Header);

// The samples of one decoded datastream: Width x Height x Components values of 0..2^Precision-1,
// interleaved, top row first.
struct TIEJpegSamples {
  TIEJpegFrameHeader Header;
  std::vector<uint16_t> Samples;
  // Three components turned from YCbCr to RGB by the decoder (lossy data whose markers, or their
  // absence, say YCbCr). Lossless data is never converted.
  bool ConvertedToRGB = false;
  int32_t Warnings = 0; // corrupt-data warnings of the decoder
};

// Decodes the whole datastream in Data with the IJG decoder of its precision. A datastream cut
// short decodes as far as its data go (the rest of the rows grey, with a warning). False, with
// Why, for data the decoders cannot read, or when their module cannot be loaded. Raises EIEException when the image is above the pixel
// limit (IECheckImageSizeLimit).
bool IEDecodeJpegSamples(const uint8_t* Data, size_t Size, TIEJpegSamples& Out, std::string& Why);

// The readers on a stream, from its JPEG start (FindJpegStart with Search) to its end, into Bitmap.
// The 12-bit reader gives ie16g grey and ie48RGB colour with NativePixelFormat, the samples as the
// decoder delivers them (Params' BitsPerSample tells their range), and ie24RGB otherwise; the
// 8-bit reader ie8g and ie24RGB. Both write the frame's size, density, BitsPerSample,
// SamplesPerPixel, JPEG_ColorSpace, JPEG_Progressive and the warning count to Params. Answer the
// rows decoded (0 when the read fails: the progress record's abort flag is set and its reason
// written).
// The JPEG file reader's path for such data: above 8 bits the 12-bit reader with 16-bit native
// samples scaled to the full 0..65535 range, else the 8-bit reader; only Params with ParamsOnly.
int32_t IEReadHighPrecisionJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                                bool NativePixelFormat, bool ParamsOnly);
int32_t VIZuzReadJPEG12Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec* Progress,
                              bool NativePixelFormat);
int32_t VIZuzReadJPEG8Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec* Progress,
                             bool NativePixelFormat);
