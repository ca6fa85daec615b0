// Camera RAW reading: the engine choice, the Exif-thumbnail modes, the processor route the codec
// bridge serves and the argument-driven decoder.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "codecs/exif.h"
#include "codecs/extra/crw_heap.h"
#include "codecs/extra/raw.h"
#include "codecs/extra/raw_internal.h"
#include "codecs/extra/wic.h"
#include "codecs/extra/wic_source.h"
#include "codecs/png_format.h"
#include "codecs/tiff.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/exif_resolution.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "io/io_routines.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/errors.h"
#include "processing/crop.h"

namespace {

constexpr int64_t kMaxFile = int64_t(1) << 31;

// The engine in force. The external engine library does not exist: an automatic choice (which
// lands on it when it is missing) and a native or WIC choice go to the codec bridge, whose RAW
// back end is libraw; only an explicit DLL choice asks for the library.
TIEImagingEngine rawEngine() {
  TIEGlobalSettings* g = GetGlobalSettings();
  const TIEImagingEngine active = g->ActiveCameraRawEngine();
  if (active != ieenDLL || VIZuzAvailable(false)) return active;
  const TIEImagingEngine configured = g->CameraRawEngine();
  if (configured == ieenLegacy) return ieenLegacy;
  return configured == ieenDLL ? ieenDLL : ieenWIC;
}

[[noreturn]] void raiseLibraryMissing() {
  throw EIERAWException(IEPngMissingLibraryMessage());
}

// Puts the parameters the Exif-thumbnail modes change back on every way out of the scope.
class TRAWModeGuard {
public:
  explicit TRAWModeGuard(TIOParams* P) : fP(P), fExif(P->RAW_GetExifThumbnail()), fExtra(P->RAW_ExtraParams()) {}
  ~TRAWModeGuard() {
    fP->SetRAW_GetExifThumbnail(fExif);
    fP->SetRAW_ExtraParams(fExtra);
  }
  TRAWModeGuard(const TRAWModeGuard&) = delete;
  TRAWModeGuard& operator=(const TRAWModeGuard&) = delete;

private:
  TIOParams* fP;
  bool fExif;
  std::string fExtra;
};

// The first attempt of the Exif-thumbnail mode: the metadata alone, then the Exif thumbnail as
// the image. True when it gave one.
bool exifThumbnailFirst(TStream* S, int64_t Base, TIEBitmap* B, TIOParams* P, TProgressRec& Progress,
                        bool Orient) {
  if (P->EXIF_Bitmap()) P->EXIF_Bitmap()->FreeImage(true);
  {
    TRAWModeGuard guard(P);
    P->SetRAW_GetExifThumbnail(false);
    S->SetPosition(Base);
    // Only the metadata is wanted here; the read that follows gives the reason of a failure.
    TProgressRec metadata = Progress;
    metadata.Reason = nullptr;
    ReadRAWStream(S, B, P, metadata, true);
  }
  TIEBitmap* thumb = P->EXIF_Bitmap();
  if (!B || !thumb || thumb->IsEmpty()) return false;
  // Too small for the size asked for: the preview or the development gives the picture.
  if (!IEThumbnailCoversLoadSize(P, thumb->Width(), thumb->Height())) return false;
  B->AssignEx(thumb, false);
  if (Orient && P->EnableAdjustOrientation()) IEAdjustEXIFOrientation(B, P->EXIF_Orientation());
  P->SetWidth(B->Width());
  P->SetHeight(B->Height());
  return true;
}

// The size, depth and name fields every route fills once the processor has opened the data.
void fillInfo(const TIERAWProcessor& Proc, TIOParams* P, int32_t Bits, int32_t Count) {
  P->SetWidth(Proc.Width());
  P->SetHeight(Proc.Height());
  P->SetOriginalWidth(Proc.OriginalWidth());
  P->SetOriginalHeight(Proc.OriginalHeight());
  P->SetImageCount(Count);
  P->SetBitsPerSample(Bits);
  P->SetSamplesPerPixel(3);
  P->SetRAW_Camera(Proc.Camera());
  P->FreeColorMap();
}

void finishImage(const TIEBitmap* B, TIOParams* P) {
  P->SetWidth(B->Width());
  P->SetHeight(B->Height());
  P->SetFileType(iofRAW);
}

// The processor's settings from the RAW parameters.
void applyProcessorSettings(libraw_output_params_t& O, const TIOParams* P) {
  O.output_bps = P->NativePixelFormat() ? 16 : 8;
  O.half_size = P->RAW_HalfSize() ? 1 : 0;
  if (P->RAW_QuickInterpolate() && P->RAW_Interpolation() == ieRAWInterpolationLinear)
    O.user_qual = 0;
  else if (P->RAW_Interpolation() != ieRAWInterpolationLinear)
    O.user_qual = static_cast<int>(P->RAW_Interpolation());
  O.use_auto_wb = P->RAW_UseAutoWB() ? 1 : 0;
  O.use_camera_wb = P->RAW_UseCameraWB() ? 1 : 0;
  O.bright = static_cast<float>(P->RAW_Bright());
  O.no_auto_bright = P->RAW_AutoBright() ? 0 : 1;
  O.gamm[0] = P->RAW_Gamma() != 0 ? 1 / P->RAW_Gamma() : 0;
  O.gamm[1] = P->RAW_GammaToeSlope();
  if (P->RAW_RedScale() != 0) O.aber[0] = 1 / P->RAW_RedScale();
  if (P->RAW_BlueScale() != 0) O.aber[2] = 1 / P->RAW_BlueScale();
  O.four_color_rgb = P->RAW_FourColorRGB() ? 1 : 0;
  O.output_color = static_cast<int>(P->RAW_OutputColorSpace());
  if (!P->EnableAdjustOrientation()) O.user_flip = 0;
  O.highlight = static_cast<int>(P->RAW_Highlight());
  bool anyWB = false;
  for (int32_t i = 0; i < 4; ++i)
    anyWB = anyWB || P->RAW_UserWhiteBalance(i) != 0;
  if (anyWB)
    for (int32_t i = 0; i < 4; ++i)
      O.user_mul[i] = static_cast<float>(P->RAW_UserWhiteBalance(i));
}

// A thumbnail, or a load reduced to the size a display asks for with the preview allowed: when
// the image does not develop (sensor data cut off or damaged), its preview of any size stands in.
bool previewStandsIn(const TIOParams* P) {
  return P->GetThumbnail() || (P->RAW_GetEmbeddedJpeg() && P->LoadToWidth() > 0 && P->LoadToHeight() > 0);
}

// The embedded preview when it is wanted and there; false when the image must be developed.
// AnySize: the development failed and the preview stands in, however small.
bool readPreview(TIERAWProcessor& Proc, TIEBitmap* B, TIOParams* P, bool AnySize = false) {
  // A thumbnail asked for is taken when it is large enough for the size asked for (any size when
  // none is).
  const bool thumbnail = P->GetThumbnail() && IEThumbnailCoversLoadSize(P, Proc.ThumbWidth(), Proc.ThumbHeight());
  const bool wanted = AnySize || thumbnail ||
                      (P->RAW_GetEmbeddedJpeg() && Proc.ThumbWidth() >= P->RAW_EmbeddedJpegMinWidth() &&
                       Proc.ThumbHeight() >= P->RAW_EmbeddedJpegMinHeight());
  if (!wanted) return false;
  TIOParams jpeg;
  const bool scaled = P->RAW_EmbeddedJpegLoading() == ierlScaled;
  if (scaled) {
    if (P->RAW_GetExifThumbnail())
      jpeg.OptimizeLoadingParams(200, 150, false);
    else
      jpeg.OptimizeLoadingParams(P->RAW_EmbeddedJpegMinWidth(), P->RAW_EmbeddedJpegMinHeight(), false);
  }
  if (!Proc.LoadThumbnail(B, &jpeg)) return false;
  if (scaled) P->SetJPEG_Scale_Used(jpeg.JPEG_Scale_Used());
  if (P->EnableAdjustOrientation()) IERAWApplyFlip(B, Proc.Flip());
  return true;
}

// When the development failed: the embedded preview of any size that stands in, else the Exif
// thumbnail the metadata brought.
bool readStandIn(TIERAWProcessor& Proc, TIEBitmap* B, TIOParams* P) {
  if (!previewStandsIn(P)) return false;
  if (readPreview(Proc, B, P, true)) return true;
  TIEBitmap* thumb = P->EXIF_Bitmap();
  if (!thumb || thumb->IsEmpty()) return false;
  B->AssignEx(thumb, false);
  if (P->EnableAdjustOrientation()) IEAdjustEXIFOrientation(B, P->EXIF_Orientation());
  return true;
}

// Colour matching of an 8-bit development against the Exif thumbnail or the embedded preview.
void matchColors(TIERAWProcessor& Proc, TIEBitmap* B, TIOParams* P) {
  if (!P->RAW_AutoAdjustColors() || B->PixelFormat() != ie24RGB) return;
  if (P->EXIF_Bitmap() && !P->EXIF_Bitmap()->IsEmpty()) {
    _IEMatchColorsToReference(P->EXIF_Bitmap(), B);
    return;
  }
  if (P->GetThumbnail() || P->RAW_GetEmbeddedJpeg()) return;
  TIEBitmap reference;
  if (Proc.LoadThumbnail(&reference, nullptr)) {
    reference.SetPixelFormat(ie24RGB);
    _IEMatchColorsToReference(&reference, B);
  }
}

bool failed(TProgressRec& Progress, int32_t Code) {
  IEFail(Progress, IERAWErrorText(Code));
  return false;
}

// The stream's bytes from its position, with the metadata gathered on them.
TIERAWBytes bytesWithMetadata(TStream* S, TIOParams* P) {
  TIERAWBytes bytes = TIERAWBytes::From(S, kMaxFile);
  if (!bytes.Empty()) {
    // A read-only view: the metadata readers do not write.
    TIEMemStream m(const_cast<uint8_t*>(bytes.Data()), int64_t(bytes.Size()));
    IEGatherRAWMetadata(&m, P);
  }
  return bytes;
}

// The argument-driven decoder.
bool readLegacy(TStream* S, int64_t Base, TIEBitmap* B, TIOParams* P, TProgressRec& Progress, bool Preview) {
  if (P->RAW_GetExifThumbnail()) {
    if (exifThumbnailFirst(S, Base, B, P, Progress, false)) return true;
    {
      TRAWModeGuard guard(P);
      P->SetRAW_ExtraParams("-e");
      P->SetRAW_GetExifThumbnail(false);
      S->SetPosition(Base);
      // A file without a preview goes on to the development: its reason is not the caller's.
      TProgressRec attempt = Progress;
      attempt.Reason = nullptr;
      ReadRAWStream(S, B, P, attempt, false);
    }
    if (!*Progress.Aborting) return true;
    S->SetPosition(Base);
  }
  *Progress.Aborting = false;
  TIERAWBytes bytes = bytesWithMetadata(S, P);
  TIERAWProcessor proc;
  TIERAWRequest request;
  IERAWApplyArguments(IERAWLegacyArguments(P, Preview), proc.Params(), request);
  TIERAWProgress progress{&Progress, 0, true};
  proc.SetProgress(&progress);
  if (const int32_t e = proc.Open(std::move(bytes))) return failed(Progress, e);
  fillInfo(proc, P, proc.Params().output_bps == 16 ? 16 : 8, 1);
  if (Preview || request.IdentifyOnly) return true;
  if (!B) return failed(Progress, LIBRAW_UNSPECIFIED_ERROR);
  if (request.Thumbnail) {
    if (!proc.LoadThumbnail(B, nullptr)) {
      IEFail(Progress, "Camera RAW: the file holds no embedded preview");
      return false;
    }
  } else {
    if (const int32_t e = proc.Develop(B)) {
      // As the processor route does: a file that does not develop gives its preview instead.
      if (!readStandIn(proc, B, P)) return failed(Progress, e);
    } else if (P->RAW_AutoAdjustColors() && P->EXIF_Bitmap() && !P->EXIF_Bitmap()->IsEmpty() &&
               B->PixelFormat() == ie24RGB) {
      _IEMatchColorsToReference(P->EXIF_Bitmap(), B);
    }
  }
  finishImage(B, P);
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, 100);
  return true;
}

// The codec bridge's route, with the parameters-only read done here (the bridge always decodes).
bool readBridge(TStream* S, int64_t Base, TIEBitmap* B, TIOParams* P, TProgressRec& Progress, bool Preview) {
  if (P->RAW_GetExifThumbnail() && exifThumbnailFirst(S, Base, B, P, Progress, true)) return true;
  S->SetPosition(Base);
  if (Preview) return IEReadRAWProcessed(S, B, P, {.Preview = true, .Progress = &Progress});
  TIEBitmap scratch;
  if (ReadWICStream(S, iofRAW, B ? B : &scratch, P, Progress, false)) return true;
  // A file libraw does not open still gives its metadata.
  S->SetPosition(Base);
  bytesWithMetadata(S, P);
  return false;
}

void addNumber(std::vector<std::string>& A, double V) {
  A.push_back(IEFloatToStrA(V));
}

} // namespace

bool IEReadRAWProcessed(TStream* S, TIEBitmap* B, TIOParams* P, const TIERAWReadOptions& O) {
  TProgressRec silent;
  TProgressRec& Progress = O.Progress ? *O.Progress : silent;
  const bool Preview = O.Preview;
  TAbortFlagScope scope(Progress);
  *Progress.Aborting = false;
  TIERAWBytes bytes = bytesWithMetadata(S, P);
  TIERAWProcessor proc;
  if (Preview)
    proc.Params().output_bps = 8;
  else
    applyProcessorSettings(proc.Params(), P);
  proc.Params().shot_select = static_cast<unsigned>(std::max(0, P->ImageIndex()));
  TIERAWProgress progress{&Progress, 0, false};
  proc.SetProgress(&progress);
  if (const int32_t e = proc.Open(std::move(bytes))) return failed(Progress, e);
  fillInfo(proc, P, proc.Params().output_bps, proc.ImageCount());
  IECopyRAWRecords(proc.Data(), P);
  if (Preview) return true;
  if (!B) return failed(Progress, LIBRAW_UNSPECIFIED_ERROR);
  if (readPreview(proc, B, P)) {
    finishImage(B, P);
    return true;
  }
  if (O.ThumbnailOnly) return false;
  if (const int32_t e = proc.Develop(B)) {
    // A full load leaves the choice to the caller (RAW_FallbackToEmbeddedJpeg).
    if (readStandIn(proc, B, P)) {
      finishImage(B, P);
      return true;
    }
    return failed(Progress, e);
  }
  matchColors(proc, B, P);
  finishImage(B, P);
  return true;
}

bool IETryRAWProcessor(TStream* S) {
  return IEOpenRAWDecoder(S) != nullptr;
}

std::vector<std::string> IERAWLegacyArguments(const TIOParams* P, bool Preview) {
  std::vector<std::string> a{"par.000"};
  if (Preview) {
    a.push_back("-i");
    a.push_back("par.111");
    return a;
  }
  if (P->NativePixelFormat()) a.push_back("-6");
  if (P->RAW_HalfSize()) a.push_back("-h");
  if (P->RAW_QuickInterpolate()) a.insert(a.end(), {"-q", "0"});
  if (P->RAW_UseAutoWB()) a.push_back("-a");
  if (P->RAW_UseCameraWB()) a.push_back("-w");
  if (P->RAW_Bright() != 1) {
    a.push_back("-b");
    addNumber(a, P->RAW_Bright());
  }
  if (P->RAW_Gamma() != 2.222) {
    a.push_back("-g");
    addNumber(a, P->RAW_Gamma());
    a.push_back("4.5");
  }
  if (P->RAW_RedScale() != 1 || P->RAW_BlueScale() != 1) {
    a.push_back("-C");
    addNumber(a, P->RAW_RedScale());
    addNumber(a, P->RAW_BlueScale());
  }
  if (P->RAW_FourColorRGB()) a.push_back("-f");
  if (P->RAW_OutputColorSpace() != iercsSRGB)
    a.insert(a.end(), {"-o", IEIntToStrA(static_cast<int64_t>(P->RAW_OutputColorSpace()))});
  bool anyWB = false;
  for (int32_t i = 0; i < 4; ++i)
    anyWB = anyWB || P->RAW_UserWhiteBalance(i) != 0;
  if (anyWB) {
    a.push_back("-r");
    for (int32_t i = 0; i < 4; ++i)
      addNumber(a, P->RAW_UserWhiteBalance(i));
  }
  if (!P->EnableAdjustOrientation()) a.insert(a.end(), {"-t", "0"});
  const std::string& extra = P->RAW_ExtraParams();
  if (!extra.empty()) {
    // Every piece between spaces is one argument: two spaces in a row give an empty one.
    size_t start = 0;
    for (size_t sp = extra.find(' '); sp != std::string::npos; sp = extra.find(' ', start)) {
      a.push_back(extra.substr(start, sp - start));
      start = sp + 1;
    }
    a.push_back(extra.substr(start));
  }
  a.push_back("par.111");
  return a;
}

bool ReadRAWStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  if (!Stream || !IOParams) throw EIEException("Camera RAW: no stream or parameters");
  TAbortFlagScope scope(Progress);
  const int64_t base = Stream->Position();
  switch (rawEngine()) {
  case ieenNative:
    IERaise(11, 11004);
  case ieenDLL:
    raiseLibraryMissing();
  case ieenLegacy:
    return readLegacy(Stream, base, Bitmap, IOParams, Progress, Preview);
  default:
    return readBridge(Stream, base, Bitmap, IOParams, Progress, Preview);
  }
}

bool TryRAWStream(TStream* Stream) {
  if (!Stream) return false;
  TIEStreamPositionGuard keep(Stream);
  bool result = false;
  switch (rawEngine()) {
  case ieenNative:
    IERaise(11, 11005);
  case ieenDLL:
    return false;
  case ieenLegacy:
    try {
      result = IETryRAWProcessor(Stream);
    } catch (const std::exception&) {
      result = false;
    }
    break;
  default:
    result = TryWICStream(Stream, iofRAW);
    break;
  }
  return result;
}

// ---- Metadata ----

void IEGatherRAWMetadata(TStream* S, TIOParams* P) {
  const int64_t pos = P->GetMetaData() ? IEFindEXIFBlock(S) : -1;
  if (pos >= 0) {
    S->SetPosition(pos);
    if (IELoadEXIFFromTIFFStream(S, P, true)) IESetDpiFromLoadedEXIF(P);
  } else {
    S->SetPosition(0);
    ReadCRWMetadata(S, P);
  }
  S->SetPosition(0);
  if (!TryTIFFStream(S)) return;
  TIOParams tiff;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  try {
    S->SetPosition(0);
    IETiffRegistryRead(S, nullptr, &tiff, rec, true);
  } catch (const std::exception&) {
    return;
  }
  S->SetPosition(0);
  if (tiff.IPTC_Info() && P->IPTC_Info()) P->IPTC_Info()->Assign(tiff.IPTC_Info());
  if (!P->EXIF_HasEXIFData() && tiff.EXIF_HasEXIFData()) IECopyEXIF(&tiff, P, true);
}
