#pragma once
// Lossless JPEG transforms: flip, rotate, transpose or crop a JPEG datastream by rearranging its
// DCT coefficients (no decoding to pixels, so no generation loss).
//
// Transform codes: 0 none (copy), 1 crop to CropRect, 2 flip horizontally, 3 flip vertically,
// 4 transpose, 5 transverse, 6 rotate 90 (clockwise), 7 rotate 180, 8 rotate 270.
// Edges are always trimmed: a flip or rotation that would move a partial MCU (an image size not a
// multiple of the MCU size) to the leading edge drops it, so such images get slightly smaller.
// CropRect (transform 1 only) has inclusive right and bottom edges; the result is whole iMCUs: from
// the iMCU corner at or above-left of the rectangle, as many as cover it (clamped to the image),
// never more than the image's whole iMCUs. An offset at or past the edge or an empty rectangle
// fails.
// CopyMarkers: 0 none, 1 comments only, 2 all COM and APPn markers (the output's own JFIF/Adobe
// markers are not duplicated).
// ForceGrayscale keeps only the luminance of a YCbCr image.
// UpdateExifThumbnail rebuilds the EXIF thumbnail of the result (at most 160 x 160, aspect kept)
// from the transformed image loaded reduced; after any transform but a crop the EXIF orientation
// becomes 1, since the pixels now carry it. A result without EXIF data goes out as it is.
#include <cstdint>
#include <string>

#include "core/progress.h"
#include "platform/rtl/types.h"

class TStream;

// The transform codes by name.
inline constexpr int32_t kLosslessNone = 0, kLosslessCrop = 1, kLosslessFlipHorizontal = 2,
                         kLosslessFlipVertical = 3, kLosslessTranspose = 4, kLosslessTransverse = 5,
                         kLosslessRotate90 = 6, kLosslessRotate180 = 7, kLosslessRotate270 = 8;

// Installs the coefficient rearrangement into the JPEG engine's transform slots (idempotent,
// thread-safe). The transform functions below call it themselves.
void IEInstallJpegTransformModule();

// Transforms the JPEG datastream that starts within 150 bytes of Source's position into Dest.
// Failure (no datastream, a library error, a bad crop rectangle, a short write, a result the
// thumbnail pass cannot read back) sets *Progress.Aborting (when given) and returns; Dest may then
// hold partial data. Only the missing-library error of an external engine and errors of the
// thumbnail pass (the EXIF writer, writes to Dest) raise.
void TransformJpegStreamLossless(TStream* Source, TStream* Dest, TProgressRec& Progress, int32_t Transform,
                                 bool ForceGrayscale, int32_t CopyMarkers, const TRect& CropRect,
                                 bool UpdateExifThumbnail);

// The same with a progress record of its own; true on success.
bool JpegLosslessTransformStreams(TStream* Source, TStream* Dest, uint8_t Transform, bool ForceGrayscale,
                                  uint8_t CopyMarkers, const TRect& CropRect, bool UpdateExifThumbnail);

// From one file to another (UTF-8 names; they may be the same file). The result is saved through
// a temporary beside the destination and renamed into place only when the transform succeeded, so
// a failure leaves the destination as it was. False when the source cannot be opened, the
// destination cannot be created or written, or the transform fails.
bool JpegLosslessTransformFiles(const std::string& SourceFileName, const std::string& DestFileName,
                                uint8_t Transform, bool ForceGrayscale, uint8_t CopyMarkers, const TRect& CropRect,
                                bool UpdateExifThumbnail);

// Transforms one regular file in place: the result is written to a temporary beside the file
// (TIESafeSaveFile) and renamed over it, so either the transformed or the untouched file stands
// under its name, with its permissions, and no temporary stays. A read-only file (no write
// permission) gives false unless IgnoreReadOnly.
bool JpegLosslessTransformFile(const std::string& FileName, uint8_t Transform, bool ForceGrayscale,
                               uint8_t CopyMarkers, const TRect& CropRect, bool UpdateExifThumbnail,
                               bool IgnoreReadOnly);

// Turns and flips as one transform: the code that does First and then Then (codes 0 and 2 to 8);
// -1 when either is a crop or no code.
int32_t IEComposeLosslessTransforms(int32_t First, int32_t Then);
// The transform that brings pixels stored with EXIF orientation Orientation (1 to 8) upright, as a
// load that adjusts the orientation shows them; 0 for any other value.
int32_t IEExifOrientationTransform(int32_t Orientation);
