// The lossless-transform driver: runs the coefficient transform through a JPEG engine from one
// stream to another, and its stream, file and in-place wrappers.
#include "codecs/jpeg_tools_lossless.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "bitmap/bitmap.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_engine.h"
#include "codecs/jpeg_tools.h"
#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

std::unique_ptr<TIEGenericJPEG> TransformEngine() {
  switch (GetGlobalSettings()->ActiveJPEGEngine(false)) {
  case ieenDLL:
    return std::make_unique<TIELibJPEG>();
  default:
    return std::make_unique<TIENativeJPEG>();
  }
}

// Frees the engine's records in every case. The library's pools are released first, so a
// transform that stopped half-way leaks nothing.
void CleanupEngine(TIEGenericJPEG& E) {
  try {
    E.FreeTransformOption();
    E.Comp_DestroyCompress();
    E.Decomp_DestroyDecompress();
    E.Decomp_CleanupReadStream();
    E.Comp_CleanupWriteStream();
    E.FreeErrorManager();
    E.Decomp_FreeDecompStruct();
    E.Comp_FreeCompStruct();
  } catch (const std::exception&) {
    // Nothing of the cleanup raises for the engines here; the engine's destructor frees the rest.
  }
}

// Steps that may raise only for a missing library (that error passes on to the caller).
void Prepare(TIEGenericJPEG& E, TStream* Source, TStream* Out, bool* Aborting, int32_t Transform,
             bool ForceGrayscale, const TRect& Crop) {
  E.Decomp_AllocDecompStruct();
  E.Comp_AllocCompStruct();
  E.CreateErrorManager(Aborting);
  E.Decomp_SetErrorManager();
  E.Comp_SetErrorManager();
  E.Decomp_CreateDecompress();
  E.Decomp_SetupReadStream(Source, Aborting);
  E.Comp_CreateCompress();
  // Inclusive right and bottom edges; a reversed rectangle wraps to a huge size and fails the
  // crop check of the transform.
  E.CreateTransformOption(Transform, true, ForceGrayscale, uint32_t(Crop.Left), uint32_t(Crop.Top),
                          uint32_t(std::max<int64_t>(int64_t(Crop.Right) - Crop.Left + 1, 0)),
                          uint32_t(std::max<int64_t>(int64_t(Crop.Bottom) - Crop.Top + 1, 0)));
  E.Comp_SetupWriteStream(Out, Aborting);
}

void Run(TIEGenericJPEG& E, int32_t CopyMarkers) {
  E.JCopyMarkersSetup(CopyMarkers);
  E.Decomp_ReadHeader(true);
  E.JTransformRequestWorkspace();
  void* source = E.ReadCoefficients();
  E.CopyCritialParameters();
  void* dest = E.JTransformAdjustParameters(source);
  E.WriteCoefficients(dest);
  E.JCopyMarkersExecute(CopyMarkers);
  E.JTransformExecuteTransformation(source);
  E.Comp_FinishCompress();
  E.Comp_DestroyCompress();
  E.Decomp_FinishDecompress();
  E.Decomp_DestroyDecompress();
}

// The thumbnail pass: decodes the transformed datastream reduced, rebuilds the EXIF thumbnail
// from it and writes the datastream to Dest with the new EXIF block. Errors of the decoder and the
// EXIF writer pass on; a result that cannot be read back or given its block sets the flag, since
// Dest would otherwise hold a file with a stale thumbnail.
void RebuildExifThumbnail(TMemoryStream* Result, TStream* Dest, int32_t Transform, bool* Aborting) {
  TIEBitmap reduced;
  // The parameters take their thumbnail from the bitmap they are attached to.
  TIOParams params(&reduced);
  params.OptimizeLoadingParams(160, 160, false);
  // The stored orientation is the one the thumbnail keeps: the reduced image is taken as stored,
  // whatever the default for loading is.
  params.SetEnableAdjustOrientation(false);
  Result->SetPosition(0);
  bool failed = false;
  TProgressRec progress;
  progress.Aborting = &failed;
  try {
    IEJpegRegistryRead(Result, &reduced, &params, progress, false);
  } catch (const EIEException&) {
    failed = true;  // a result that does not decode gets no thumbnail
  }
  if (failed || reduced.IsEmpty()) {
    *Aborting = true;
    return;
  }
  // After a flip or rotation the pixels carry the geometry; a crop keeps the old orientation.
  if (Transform != 1) params.SetEXIF_Orientation(1);
  params.UpdateEXIFThumbnail(160, 160, rfTriangle, true);
  Result->SetPosition(0);
  if (!params.EXIF_HasEXIFData()) {
    // No EXIF block to carry the thumbnail: the datastream goes out as it is.
    Dest->CopyFrom(Result, Result->Size());
    return;
  }
  TProgressRec injecting;
  if (!InjectJpegExifMarker(Result, Dest, &params, injecting)) *Aborting = true;
}

} // namespace

void TransformJpegStreamLossless(TStream* Source, TStream* Dest, TProgressRec& Progress, int32_t Transform,
                                 bool ForceGrayscale, int32_t CopyMarkers, const TRect& CropRect,
                                 bool UpdateExifThumbnail) {
  IEInstallJpegTransformModule();
  bool ownFlag = false;
  bool* aborting = Progress.Aborting ? Progress.Aborting : &ownFlag;
  const int64_t start = FindJpegStart(Source, true);
  if (start < 0) {
    *aborting = true;
    return;
  }
  Source->SetPosition(start);

  std::unique_ptr<TIEGenericJPEG> engine = TransformEngine();
  std::unique_ptr<TMemoryStream> memory;
  if (UpdateExifThumbnail) memory = std::make_unique<TMemoryStream>();
  TStream* out = memory ? memory.get() : Dest;
  try {
    Prepare(*engine, Source, out, aborting, Transform, ForceGrayscale, CropRect);
  } catch (...) {
    CleanupEngine(*engine);
    throw;
  }
  if (!*aborting) {
    try {
      Run(*engine, CopyMarkers);
    } catch (const std::exception&) {
      // Library and stream errors end the transform; the flag tells the caller.
      *aborting = true;
    }
  }
  CleanupEngine(*engine);
  engine.reset();
  if (*aborting || !UpdateExifThumbnail) return;

  RebuildExifThumbnail(memory.get(), Dest, Transform, aborting);
}

bool JpegLosslessTransformStreams(TStream* Source, TStream* Dest, uint8_t Transform, bool ForceGrayscale,
                                  uint8_t CopyMarkers, const TRect& CropRect, bool UpdateExifThumbnail) {
  bool aborting = false;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&aborting, true, rec);
  TransformJpegStreamLossless(Source, Dest, rec, Transform, ForceGrayscale, CopyMarkers, CropRect,
                              UpdateExifThumbnail);
  return !aborting;
}

bool JpegLosslessTransformFiles(const std::string& SourceFileName, const std::string& DestFileName,
                                uint8_t Transform, bool ForceGrayscale, uint8_t CopyMarkers, const TRect& CropRect,
                                bool UpdateExifThumbnail) {
  std::unique_ptr<TIEWideFileStream> source;
  std::unique_ptr<TIESafeSaveFile> dest;
  try {
    source = std::make_unique<TIEWideFileStream>(SourceFileName, fmOpenRead | fmShareDenyWrite);
    dest = std::make_unique<TIESafeSaveFile>(DestFileName);
  } catch (const EIEException&) {
    return false;
  }
  // An exception leaves through the saver's destructor, which drops the partial result.
  const bool ok = JpegLosslessTransformStreams(source.get(), dest->Stream(), Transform, ForceGrayscale,
                                               CopyMarkers, CropRect, UpdateExifThumbnail);
  source.reset();
  if (!ok) return false;
  try {
    dest->Commit();
  } catch (const EIEException&) {
    return false;
  }
  return true;
}

bool JpegLosslessTransformFile(const std::string& FileName, uint8_t Transform, bool ForceGrayscale,
                               uint8_t CopyMarkers, const TRect& CropRect, bool UpdateExifThumbnail,
                               bool IgnoreReadOnly) {
  if (!IgnoreReadOnly && IEFileIsReadOnly(FileName)) return false;
  // Only a regular file is transformed in place (through a link, the file it points to: the saver
  // replaces that file, not the link, and keeps its permission bits).
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return JpegLosslessTransformFiles(FileName, FileName, Transform, ForceGrayscale, CopyMarkers, CropRect,
                                    UpdateExifThumbnail);
}

namespace {

// Each turn or flip as the 2 x 2 matrix it applies to coordinates about the centre (x to the
// right, y down), by transform code; a crop has none.
struct TTurnMatrix {
  int8_t A, B, C, D; // x' = A x + B y, y' = C x + D y
  bool operator==(const TTurnMatrix&) const = default;
};
constexpr TTurnMatrix kTurns[9] = {
    {1, 0, 0, 1},   // 0 none
    {0, 0, 0, 0},   // 1 crop
    {-1, 0, 0, 1},  // 2 flip horizontally
    {1, 0, 0, -1},  // 3 flip vertically
    {0, 1, 1, 0},   // 4 transpose
    {0, -1, -1, 0}, // 5 transverse
    {0, -1, 1, 0},  // 6 rotate 90 clockwise
    {-1, 0, 0, -1}, // 7 rotate 180
    {0, 1, -1, 0},  // 8 rotate 270 clockwise
};

} // namespace

int32_t IEComposeLosslessTransforms(int32_t First, int32_t Then) {
  auto turn = [](int32_t Code) { return Code >= 0 && Code <= 8 && Code != 1; };
  if (!turn(First) || !turn(Then)) return -1;
  const TTurnMatrix& f = kTurns[First];
  const TTurnMatrix& t = kTurns[Then];
  // Then after First: the product Then x First.
  const TTurnMatrix m{int8_t(t.A * f.A + t.B * f.C), int8_t(t.A * f.B + t.B * f.D), int8_t(t.C * f.A + t.D * f.C),
                      int8_t(t.C * f.B + t.D * f.D)};
  for (int32_t i = 0; i <= 8; ++i)
    if (i != 1 && kTurns[i] == m) return i;
  return -1;
}

int32_t IEExifOrientationTransform(int32_t Orientation) {
  // 1 upright, 2 mirrored, 3 upside down, 4 mirrored upside down, 5 transposed, 6 turned to the
  // left (a right turn brings it up), 7 transversed, 8 turned to the right.
  static constexpr int32_t kByOrientation[9] = {0, 0, 2, 7, 3, 4, 6, 5, 8};
  return Orientation >= 1 && Orientation <= 8 ? kByOrientation[Orientation] : 0;
}
