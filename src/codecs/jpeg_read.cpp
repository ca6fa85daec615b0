// The JPEG reader: header, markers and metadata, scaling, colour handling and the row loop.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "codecs/exif.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_engine.h"
#include "codecs/jpeg_format.h"
#include "codecs/jpeg_high_precision.h"
#include "codecs/jpeg_tools.h"
#include "core/geometry.h"
#include "core/ie_streams.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/exif_resolution.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "io/iptc.h"
#include "io/marker_list.h"
#include "io/photoshop_resources.h"
#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "io/stream_position_guard.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Everything one read works with.
struct TJpegRead {
  TStream* Stream;
  TStream* TableStream;
  TIEBitmap* Bitmap;
  TIOParams* Params;
  TProgressRec& Progress;
  bool ParamsOnly, RawColor, ReadMetadata, InvertCMYK, ReleaseColorTransform, ReadICCProfile;
  int32_t MaxRows;
  bool NativePixelFormat;
  bool* Abort = nullptr; // the caller's flag, or Local
  bool Local = false;
  bool Native = true;
  TIEGenericJPEG* Eng = nullptr;
  bool Cms = false;
  bool AdjustOrientation = false;
  IEJ_COLOR_SPACE ImageCS = IEJCS_UNKNOWN;
  IEJ_COLOR_SPACE OutCS = IEJCS_UNKNOWN;

  bool Aborted() const { return *Abort; }
  void SetAbort() { *Abort = true; }
  void Fail(const std::string& Why) {
    *Abort = true;
    IEFailReason(Progress, Why);
  }
};

std::string JpegReason(const std::exception& E) {
  return IEFormatReason("JPEG", E.what());
}

// ---- Header results ----

void ReadDensity(TJpegRead& r) {
  const uint8_t unit = r.Eng->Decomp_GetDensityUnit();
  const int32_t x = r.Eng->Decomp_GetXDensity(), y = r.Eng->Decomp_GetYDensity();
  // The unit a save writes the density in again.
  r.Params->SetJPEG_DensityUnit(unit == 2 ? 2 : 1);
  if (unit == 0 || unit == 1) {
    r.Params->SetDpiX(x);
    r.Params->SetDpiY(y);
  } else if (unit == 2) {
    r.Params->SetDpiX(IEDotsPerCentimetreToDpi(x));
    r.Params->SetDpiY(IEDotsPerCentimetreToDpi(y));
  }
}

// Whether the EXIF APP1 payload D (n bytes, "Exif" and two zero bytes first) gives its first
// directory a resolution: a block without one reads as the default resolution, which is no
// resolution the file has.
bool EXIFHasResolution(const uint8_t* D, int32_t n) {
  if (n <= 6) return false;
  TIEMemStream block(const_cast<uint8_t*>(D + 6), n - 6);
  TIETIFFIFDReader ifd;
  int32_t pages = 0;
  try {
    if (!OpenTIFFIFD(&block, pages, 0, &ifd)) return false;
    return ifd.FindTAG(IETAG_XResolution) >= 0 && ifd.FindTAG(IETAG_YResolution) >= 0 &&
           ifd.ReadRational(IETAG_XResolution, 0, 0) > 0 && ifd.ReadRational(IETAG_YResolution, 0, 0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The saved markers in file order, the first APP0 (the JFIF header the writer makes anew) left out.
void ReadMarkers(TJpegRead& r) {
  TIEMarkerList* list = r.Params->JPEG_MarkerList();
  list->Clear();
  bool firstApp0 = true;
  for (r.Eng->Decomp_GetMarkerList(); r.Eng->HasMarkers(); r.Eng->GetMarkerNext()) {
    const uint8_t id = r.Eng->GetMarkerID();
    if (id == kJpegAPP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    list->AddMarker(id, r.Eng->GetMarkerData(), r.Eng->GetMarkerLength());
  }
}

// IPTC, EXIF, XMP and annotations from the markers, and the resolution where the JFIF header
// gives none.
void ReadMetadata(TJpegRead& r) {
  TIOParams* p = r.Params;
  TIEMarkerList* list = p->JPEG_MarkerList();
  bool iptc = false, exif = false, xmp = false, annot = false, exifResolution = false, photoshop = false;
  double photoshopX = 0, photoshopY = 0;
  const int32_t noteX = p->DpiX(), noteY = p->DpiY();
  for (int32_t i = 0; i < list->Count(); ++i) {
    const uint8_t id = list->GetMarkerType(i);
    const uint8_t* d = list->GetMarkerData(i);
    const int32_t n = list->GetMarkerLength(i);
    if (id == kJpegAPP13) {
      if (!iptc) iptc = p->IPTC_Info()->LoadFromStandardBuffer(d, n);
      if (!photoshop) photoshop = IEReadPhotoshopResolution(d, size_t(std::max(n, 0)), photoshopX, photoshopY);
    } else if (id == kJpegAPP1) {
      if (!exif) {
        exif = IELoadEXIFFromStandardBuffer(d, n, p, true);
        if (exif) exifResolution = EXIFHasResolution(d, n);
      }
      if (!xmp) xmp = IELoadXMPFromJpegSegment(d, n, p);
      bool vect = false;
      if (!annot && TIEVevozAdAnnot::BufferContainsVevozAdAnnot(d, n, vect)) {
        p->VevozAdAnnot()->LoadFromBuffer(d, n);
        annot = true;
      }
    }
  }
  // A density of 1 x 1 (the library's answer without a JFIF header) gives way to the EXIF
  // resolution, else to the Photoshop resolution resource; any other JFIF density wins. The
  // EXIF fields keep the resolution the block holds, per inch (the EXIF reader turned
  // centimetres into inches, EXIF_ResolutionUnit still telling what the block holds): they are
  // not multiplied again. A block without a resolution keeps none (0), which a save leaves out.
  const TIEGlobalSettings* s = GetGlobalSettings();
  const double exifX = exifResolution ? p->EXIF_XResolution() : 0, exifY = exifResolution ? p->EXIF_YResolution() : 0;
  if (noteX == 1 && noteY == 1 && exifResolution) {
    IESetDpiFromLoadedEXIF(p);
  } else if (noteX == 1 && noteY == 1 && photoshop) {
    p->SetDpiX(IEResolutionToDpi(photoshopX, s->DefaultDpiX()));
    p->SetDpiY(IEResolutionToDpi(photoshopY, s->DefaultDpiY()));
  } else if (exif) {
    // Loading the block set them.
    p->SetDpiX(noteX);
    p->SetDpiY(noteY);
  }
  if (!exif) return;
  p->SetEXIFResolutionKeepDpi(exifX, exifY);
  if (p->JPEG_EnableAdjustOrientation() && !r.ParamsOnly) r.AdjustOrientation = true;
}

bool HasUsableInputProfile(TIOParams* p) {
  return p->InputICCProfile_Assigned() && p->InputICCProfile()->IsValid();
}

void ChooseProfile(TJpegRead& r) {
  TIEGlobalSettings* s = GetGlobalSettings();
  const TIEEXIFInteroperabilityIndexUsage usage = s->EXIFInteroperabilityIndexUsage();
  if (r.Params->EXIF_InteropIndex() == "R03" && !HasUsableInputProfile(r.Params) &&
      (usage == ieiiApplyOnly || usage == ieiiApplyAndReset))
    r.Params->InputICCProfile()->Assign_AdobeRGB1998();
  r.Cms = HasUsableInputProfile(r.Params) && s->EnableCMS();
}

void ReadColorSpace(TJpegRead& r) {
  TIOParams* p = r.Params;
  p->SetImageCount(1);
  p->SetBitsPerSample(8);
  r.ImageCS = r.Eng->Decomp_GetJpegColorSpace();
  IEJ_COLOR_SPACE out = r.ImageCS;
  switch (r.ImageCS) {
  case IEJCS_GRAYSCALE:
    p->SetJPEG_ColorSpace(ioJPEG_GRAYLEV), p->SetSamplesPerPixel(1);
    break;
  case IEJCS_RGB:
    p->SetJPEG_ColorSpace(ioJPEG_RGB), p->SetSamplesPerPixel(3);
    break;
  case IEJCS_YCbCr:
    p->SetJPEG_ColorSpace(ioJPEG_YCbCr), p->SetSamplesPerPixel(3);
    out = r.RawColor ? IEJCS_YCbCr : IEJCS_RGB;
    break;
  case IEJCS_CMYK:
    p->SetJPEG_ColorSpace(ioJPEG_CMYK), p->SetSamplesPerPixel(4);
    out = IEJCS_CMYK;
    break;
  case IEJCS_YCCK:
    p->SetJPEG_ColorSpace(ioJPEG_YCbCrK), p->SetSamplesPerPixel(4);
    out = IEJCS_CMYK;
    break;
  default:
    break;
  }
  r.Eng->Decomp_SetOutColorSpace(out);
  r.OutCS = out;
}

IEJ_DCT_METHOD DctOf(TIOJPEGDctMethod m) {
  switch (m) {
  case ioJPEG_IFAST:
    return IEJDCT_IFAST;
  case ioJPEG_FLOAT:
    return IEJDCT_FLOAT;
  default:
    return IEJDCT_ISLOW;
  }
}

int32_t ScaleDenominator(TJpegRead& r, int32_t w, int32_t h) {
  switch (r.Params->JPEG_Scale()) {
  case ioJPEG_FULLSIZE:
    return 1;
  case ioJPEG_HALF:
    return 2;
  case ioJPEG_QUARTER:
    return 4;
  case ioJPEG_EIGHTH:
    return 8;
  case ioJPEG_AUTOCALC:
    return JpegScaleForSize(w, h, r.Params->LoadToWidth(), r.Params->LoadToHeight());
  default:
    return 1;
  }
}

// ---- Engine object ----

void PrepareEngine(TJpegRead& r, std::unique_ptr<TIEGenericJPEG>& Engine) {
  const bool isNew = !Engine;
  if (isNew) {
    if (r.Native)
      Engine = std::make_unique<TIENativeJPEG>();
    else
      Engine = std::make_unique<TIELibJPEG>();
  }
  r.Eng = Engine.get();
  if (!isNew) return;
  r.Eng->Decomp_AllocDecompStruct();
  r.Eng->CreateErrorManager(r.Abort);
  r.Eng->Decomp_SetErrorManager();
  r.Eng->Decomp_CreateDecompress();
  if (r.Aborted()) return;
  if (r.TableStream && r.TableStream != r.Stream && !r.ParamsOnly) {
    r.Eng->Decomp_SetupReadStream(r.TableStream, r.Abort);
    r.Eng->Decomp_ReadHeader(false);
  }
}

// ---- Rows ----

void ExpandGray(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
}

// One row into the bitmap's row Row; false ends the loop.
bool ReadRow(TJpegRead& r, uint8_t* dst, uint8_t* buf, int32_t width) {
  TIEGenericJPEG* e = r.Eng;
  const TIEConvertColorFunction convert = GetGlobalSettings()->ConvertColorFunction();
  switch (r.OutCS) {
  case IEJCS_GRAYSCALE:
    if (r.Bitmap->PixelFormat() == ie8g) return e->Decomp_ReadScanlines(&dst, 1) == 1;
    if (e->Decomp_ReadScanlines(&buf, 1) != 1) return false;
    ExpandGray(buf, dst, width);
    return true;
  case IEJCS_RGB:
    if (r.Cms) {
      if (e->Decomp_ReadScanlines(&buf, 1) != 1) return false;
      // The native engine hands every RGB image out as B, G, R.
      convert(buf, (r.ImageCS == IEJCS_RGB && !r.Native) ? iecmsRGB : iecmsBGR, dst, iecmsBGR, width, r.Params);
      return true;
    }
    if (e->Decomp_ReadScanlines(&dst, 1) != 1) return false;
    // Only an external engine hands stored RGB out in file order.
    if (r.ImageCS == IEJCS_RGB && r.RawColor && !r.Native)
      for (int32_t x = 0; x < width; ++x) std::swap(dst[x * 3], dst[x * 3 + 2]);
    return true;
  case IEJCS_YCbCr:
    return e->Decomp_ReadScanlines(&dst, 1) == 1;
  case IEJCS_CMYK:
    if (r.Bitmap->PixelFormat() == ieCMYK) return e->Decomp_ReadScanlines(&dst, 1) == 1 && !r.Aborted();
    if (e->Decomp_ReadScanlines(&buf, 1) != 1 || r.Aborted()) return false;
    if (r.InvertCMYK)
      for (int32_t i = 0; i < width * 4; ++i) buf[i] = uint8_t(255 - buf[i]);
    convert(buf, iecmsCMYK, dst, iecmsBGR, width, r.Params);
    return true;
  default:
    return false;
  }
}

TIEPixelFormat TargetFormat(const TJpegRead& r) {
  if (!r.NativePixelFormat) return ie24RGB;
  switch (r.OutCS) {
  case IEJCS_GRAYSCALE:
    return ie8g;
  case IEJCS_CMYK:
    return ieCMYK;
  default:
    return ie24RGB;
  }
}

// The components the library must deliver for our row layouts.
int32_t ExpectedComponents(IEJ_COLOR_SPACE cs) {
  switch (cs) {
  case IEJCS_GRAYSCALE:
    return 1;
  case IEJCS_RGB:
  case IEJCS_YCbCr:
    return 3;
  case IEJCS_CMYK:
    return 4;
  default:
    return 0;
  }
}

int32_t ReadRows(TJpegRead& r) {
  const int32_t w = r.Eng->Decomp_GetOutputWidth(), h = r.Eng->Decomp_GetOutputHeight();
  std::vector<uint8_t> buf(size_t(w) * 4);
  // Every row is written by the decoder or cleared below: the block needs no clearing first.
  if (!r.Bitmap || !r.Bitmap->AllocateToWrite(w, h, TargetFormat(r)) || r.Bitmap->IsEmpty()) {
    r.Fail("JPEG: no memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return 0;
  }
  const int32_t maxRows = r.MaxRows < 0 ? r.Bitmap->Height() : r.MaxRows;
  const double per1 = 100.0 / h;
  int32_t row = 0, last = -1;
  try {
    while (r.Eng->Decomp_GetOutputScanline() < h && row < maxRows) {
      auto* dst = static_cast<uint8_t*>(r.Bitmap->GetScanLine(row));
      if (!dst || !ReadRow(r, dst, buf.data(), w)) break;
      ++row;
      if (!IEDoProgressIfChanged(r.Progress, int32_t(IETrunc(row * per1)), last)) break;
    }
  } catch (const std::exception& e) {
    r.Fail(JpegReason(e));
  }
  // The rows not decoded (a stop, a failure, or fewer rows asked for) are black, never old memory.
  r.Bitmap->ClearRows(row);
  if (row < maxRows)
    r.Fail("JPEG: only " + std::to_string(row) + " of " + std::to_string(maxRows) + " rows could be decoded");
  return row;
}

// ---- The read ----

// Steps up to the rows; returns the rows decoded. A stop before the rows returns 0.
int32_t ReadBody(TJpegRead& r) {
  TIEGenericJPEG* e = r.Eng;
  e->Decomp_SetupReadStream(r.Stream, r.Abort);
  if (r.Aborted()) return 0;
  try {
    e->Decomp_SaveMarkers(kJpegCOM, kJpegSaveMarkerLimit);
    for (int32_t m = kJpegAPP0; m <= kJpegAPP15; ++m) e->Decomp_SaveMarkers(m, kJpegSaveMarkerLimit);
    e->Decomp_ReadHeader(true);
  } catch (const std::exception& x) {
    r.Fail(JpegReason(x));
    return 0;
  }
  TIOParams* p = r.Params;
  ReadDensity(r);
  ReadMarkers(r);
  if (r.ReadMetadata && p->GetMetaData()) ReadMetadata(r);
  // What the file holds is not a change of the user's: a later save keeps its APP13 as it is.
  p->IPTC_Info()->SetUserChanged(false);
  ChooseProfile(r);
  if (r.Aborted()) return 0;

  ReadColorSpace(r);
  e->Decomp_SetDCTMethod(DctOf(p->JPEG_DCTMethod()));
  p->FreeColorMap();
  p->SetJPEG_Progressive(e->Decomp_GetProgressiveMode());
  const int32_t fullW = int32_t(e->Decomp_GetImageWidth()), fullH = int32_t(e->Decomp_GetImageHeight());
  p->SetOriginalWidth(fullW);
  p->SetOriginalHeight(fullH);
  const int32_t d = ScaleDenominator(r, fullW, fullH);
  e->Decomp_SetScale(1, uint32_t(d));
  p->SetJPEG_Scale_Used(d);
  if (r.ParamsOnly) {
    p->SetWidth(fullW);
    p->SetHeight(fullH);
    return 0;
  }
  // A colour space our rows cannot hold (two components, say) is refused, not decoded.
  if (ExpectedComponents(r.OutCS) == 0) {
    r.Fail("JPEG: colour space " + std::to_string(int(r.OutCS)) + " is not read");
    return 0;
  }
  // Nothing is allocated for an image beyond the pixel limit.
  IECheckImageSizeLimit((int64_t(fullW) + d - 1) / d, (int64_t(fullH) + d - 1) / d, "JPEG");
  try {
    e->Decomp_StartDecompress();
  } catch (const std::exception& x) {
    r.Fail(JpegReason(x));
    return 0;
  }
  if (r.Aborted() || e->Decomp_GetOutputComponents() != ExpectedComponents(r.OutCS)) {
    r.Fail("JPEG: the decoder gives " + std::to_string(e->Decomp_GetOutputComponents()) +
           " components where the colour space has " + std::to_string(ExpectedComponents(r.OutCS)));
    return 0;
  }
  p->SetWidth(e->Decomp_GetOutputWidth());
  p->SetHeight(e->Decomp_GetOutputHeight());
  return ReadRows(r);
}

// Runs always once the engine exists, also after a stop or an exception.
void FinishRead(TJpegRead& r, std::unique_ptr<TIEGenericJPEG>& Engine, bool KeepEngine) {
  TIOParams* p = r.Params;
  TIEGenericJPEG* e = r.Eng;
  if (r.ReleaseColorTransform && r.Cms && p->InputICCProfile()->IsTransforming()) {
    p->InputICCProfile()->FreeTransform();
    p->JPEG_MarkerList()->DeleteMarkerInstances(kJpegAPP2);
    if (GetGlobalSettings()->EXIFInteroperabilityIndexUsage() == ieiiApplyAndReset) {
      p->SetEXIF_InteropIndex("");
      p->SetEXIF_InteropVersion("");
    }
  } else if (r.Bitmap && !r.ParamsOnly && p->InputICCProfile_Assigned() && p->InputICCProfile()->Raw()) {
    // Pixels still in the file's colours carry the file's profile.
    r.Bitmap->ColorProfile()->Assign(p->InputICCProfile());
  }
  if (!r.Aborted() && !r.ParamsOnly) {
    try {
      e->DisableAbortings();
      e->Decomp_FinishDecompress();
    } catch (const std::exception& x) {
      r.Fail(JpegReason(x));
    }
  }
  if (e->GetNumWarnings() > 0) {
    p->SetJPEG_WarningTot(e->GetNumWarnings());
    p->SetJPEG_WarningCode(e->GetErrMsgCode());
  }
  if (r.AdjustOrientation && r.Bitmap) {
    IEAdjustEXIFOrientation(r.Bitmap, p->EXIF_Orientation());
    p->SetEXIF_Orientation(1);
  }
  if (KeepEngine) return;
  e->Decomp_DestroyDecompress();
  e->Decomp_CleanupReadStream();
  e->FreeErrorManager();
  e->Decomp_FreeDecompStruct();
  Engine.reset();
}

// The EXIF thumbnail pass; true when it produced the result.
bool ReadThumbnail(TJpegRead& r) {
  TIOParams* p = r.Params;
  // Each pass starts where the caller's datastream starts.
  const int64_t origin = r.Stream->Position();
  if (p->EXIF_Bitmap()) p->EXIF_Bitmap()->FreeImage(true);
  p->SetJPEG_GetExifThumbnail(false);
  // The header read notes the file's size, and with it the size to load to: both are put back.
  const int32_t noteW = p->Width(), noteH = p->Height(), loadW = p->LoadToWidth(), loadH = p->LoadToHeight();
  TIEJpegReadOptions pass{.TableStream = r.TableStream,
                          .ParamsOnly = true,
                          .RawColor = r.RawColor,
                          .ReadMetadata = true,
                          .InvertCMYK = r.InvertCMYK,
                          .ReleaseColorTransform = r.ReleaseColorTransform,
                          .NativePixelFormat = p->NativePixelFormat(),
                          .Progress = &r.Progress};
  ReadJpegFromStream(r.Stream, r.Bitmap, p, pass);
  r.Stream->SetPosition(origin);
  p->SetJPEG_GetExifThumbnail(true);
  // A thumbnail too small for the size asked for counts as none: the picture itself is decoded.
  const TIEBitmap* exif = p->EXIF_Bitmap();
  if (exif && !exif->IsEmpty() && r.Bitmap && IEThumbnailCoversLoadSize(p, exif->Width(), exif->Height())) {
    r.Bitmap->AssignEx(p->EXIF_Bitmap(), false);
    return true;
  }
  if (p->JPEG_Scale() == ioJPEG_FULLSIZE) {
    // No thumbnail in the file: the image itself, reduced to cover 300 x 300.
    p->SetLoadToWidth(300);
    p->SetLoadToHeight(300);
    p->SetJPEG_Scale(ioJPEG_AUTOCALC);
    p->SetJPEG_GetExifThumbnail(false);
    pass.ParamsOnly = false;
    ReadJpegFromStream(r.Stream, r.Bitmap, p, pass);
    p->SetJPEG_Scale(ioJPEG_FULLSIZE);
    p->SetWidth(noteW);
    p->SetHeight(noteH);
    p->SetJPEG_GetExifThumbnail(true);
    return true;
  }
  r.Stream->SetPosition(origin);
  p->SetWidth(noteW);
  p->SetHeight(noteH);
  p->SetOriginalWidth(noteW);
  p->SetOriginalHeight(noteH);
  p->SetLoadToWidth(loadW);
  p->SetLoadToHeight(loadH);
  return false;
}

// The marker and sample precision of the first frame header; false without one. Reads In from
// where it stands.
bool FindFrameHeader(TStream* In, uint8_t& Marker, uint8_t& Precision) {
  uint8_t b = 0;
  while (In->Read(&b, 1) == 1) {
    if (b != 0xFF) continue;
    uint8_t m = 0xFF;
    while (m == 0xFF)
      if (In->Read(&m, 1) != 1) return false;
    if (m == kJpegEOI || m == kJpegSOS) return false;
    const bool frame = IsJpegFrameHeader(m);
    const bool segment = frame || m == kJpegDHT || m == kJpegJPG || m == kJpegDAC || m > kJpegSOS;
    if (!segment) continue;
    uint8_t len[3];
    const int32_t want = frame ? 3 : 2;
    if (In->Read(len, want) != want) return false;
    const int32_t L = IEGetBE16(len);
    if (L < 2) return false;
    if (frame) {
      Marker = m;
      Precision = len[2];
      return true;
    }
    In->Seek(L - 2, soCurrent);
  }
  return false;
}

// Why neither the linked libjpeg nor the high-precision decoders (jpeg_high_precision.h) can
// decode the datastream at Stream's position, named from its frame header: a hierarchical process,
// arithmetic coding of other than 8-bit samples, or a precision no process has ("12-bit
// arithmetic-coded extended JPEG"). Empty when one can, or when no frame header is found (the
// library then says what is wrong); HighPrecision tells which. The position is kept.
std::string UndecodableFrameReason(TStream* Stream, bool& HighPrecision) {
  HighPrecision = false;
  const int64_t at = Stream->Position();
  uint8_t m = 0, bits = 0;
  bool found = false;
  try {
    // The frame header comes after the tables and the application segments: small reads, so that a
    // header-only read stays short.
    TIEBufferedReadStream in(Stream, 4096, false);
    found = FindFrameHeader(&in, m, bits);
  } catch (const EIEException&) {
  }
  Stream->SetPosition(at);
  if (!found) return {};
  const int32_t process = m & 3; // 0 sequential, 1 extended, 2 progressive, 3 lossless
  const bool hierarchical = (m >= 0xC5 && m <= 0xC7) || m >= 0xCD;
  const bool arithmetic = m >= 0xC9;
  if (process != 3 && !hierarchical && bits == 8) return {};
  TIEJpegFrameHeader frame;
  frame.Marker = m;
  frame.Precision = bits;
  HighPrecision = IEIsHighPrecisionJpeg(frame);
  if (HighPrecision) return {};
  static const char* const kProcess[4] = {"baseline", "extended", "progressive", "lossless"};
  std::string kind = std::to_string(bits) + "-bit";
  if (arithmetic) kind += " arithmetic-coded";
  if (hierarchical) kind += " hierarchical";
  kind += ' ';
  kind += kProcess[m == kJpegSOF0 ? 0 : process == 0 ? 1 : process];
  return "JPEG: " + kind + " JPEG is not supported";
}

} // namespace

int32_t ReadJpegFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params,
                           const TIEJpegReadOptions& O) {
  if (!Stream || !Params) throw EIEJpegException("JPEG reader without stream or parameters");
  TProgressRec silent;
  TProgressRec& Progress = O.Progress ? *O.Progress : silent;
  std::unique_ptr<TIEGenericJPEG> ownEngine;
  std::unique_ptr<TIEGenericJPEG>& Engine = O.Engine ? *O.Engine : ownEngine;
  TJpegRead r{Stream,
              O.TableStream,
              Bitmap,
              Params,
              Progress,
              O.ParamsOnly,
              O.RawColor,
              O.ReadMetadata,
              O.InvertCMYK,
              O.ReleaseColorTransform,
              O.ReadICCProfile,
              O.MaxRows,
              O.NativePixelFormat};
  r.Abort = Progress.Aborting ? Progress.Aborting : &r.Local;
  const TIEImagingEngine active = GetGlobalSettings()->ActiveJPEGEngine(false);
  // The codec bridge's JPEG back end is this reader: its engine is the native one.
  r.Native = active == ieenNative || active == ieenWIC;
  if (!r.Native && !VIZuzAvailable(false)) IERaiseJpegLibraryMissing();

  if (Params->JPEG_GetExifThumbnail() && ReadThumbnail(r)) return 0;

  Params->SetJPEG_WarningTot(0);
  Params->SetJPEG_WarningCode(0);
  const int64_t start = FindJpegStart(Stream, true);
  if (start < 0) {
    r.Fail("JPEG: no start of image marker");
    return 0;
  }
  Stream->SetPosition(start);
  bool highPrecision = false;
  const std::string undecodable = UndecodableFrameReason(Stream, highPrecision);
  if (!undecodable.empty()) {
    r.Fail(undecodable);
    return 0;
  }
  if (highPrecision) return IEReadHighPrecisionJpeg(Stream, Bitmap, Params, Progress, O.NativePixelFormat, O.ParamsOnly);
  if (O.ReadICCProfile) ReadJpegIccMarkers(Stream, Params);

  int32_t rows = 0;
  std::exception_ptr escape;
  try {
    PrepareEngine(r, Engine);
    if (!r.Aborted()) rows = ReadBody(r);
    if (r.Aborted() && !r.ParamsOnly) r.Fail("JPEG: the image could not be decoded");
  } catch (const std::exception& x) {
    r.Fail(JpegReason(x));
    escape = std::current_exception();
  } catch (...) {
    r.SetAbort();
    escape = std::current_exception();
  }
  if (r.Eng) FinishRead(r, Engine, O.KeepEngine);
  // Library errors end the read quietly (the flag tells); anything else (the pixel limit, memory)
  // passes on.
  if (escape) {
    try {
      std::rethrow_exception(escape);
    } catch (const EIEJpegException&) {
    }
  }
  return rows;
}

int32_t ReadJpegFromStream(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParams* Params,
                           TProgressRec& Progress, bool ParamsOnly, bool RawColor, bool ReadMetadata,
                           bool InvertCMYK, bool ReleaseColorTransform, bool ReadICCProfile, int32_t MaxRows,
                           bool NativePixelFormat, std::unique_ptr<TIEGenericJPEG>& Engine, bool KeepEngine) {
  return ReadJpegFromStream(Stream, Bitmap, Params,
                            {.TableStream = TableStream,
                             .ParamsOnly = ParamsOnly,
                             .RawColor = RawColor,
                             .ReadMetadata = ReadMetadata,
                             .InvertCMYK = InvertCMYK,
                             .ReleaseColorTransform = ReleaseColorTransform,
                             .ReadICCProfile = ReadICCProfile,
                             .MaxRows = MaxRows,
                             .NativePixelFormat = NativePixelFormat,
                             .Progress = &Progress,
                             .Engine = &Engine,
                             .KeepEngine = KeepEngine});
}

int32_t ReadJPEGStream(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParams* Params,
                       TProgressRec& Progress, bool ParamsOnly, bool RawColor, bool ReadMetadata, bool InvertCMYK,
                       bool ReleaseColorTransform, bool ReadICCProfile, int32_t MaxRows, bool NativePixelFormat) {
  std::unique_ptr<TIEGenericJPEG> engine;
  return ReadJpegFromStream(Stream, TableStream, Bitmap, Params, Progress, ParamsOnly, RawColor, ReadMetadata,
                            InvertCMYK, ReleaseColorTransform, ReadICCProfile, MaxRows, NativePixelFormat, engine,
                            false);
}

int32_t JpegScaleForSize(int32_t width, int32_t height, int32_t wantedWidth, int32_t wantedHeight) {
  if (wantedWidth <= 0 || wantedHeight <= 0 || width <= 0 || height <= 0) return 1;
  int32_t fw = 0, fh = 0;
  IEFitSizeInBox(width, height, wantedWidth, wantedHeight, fw, fh);
  for (int32_t s = 3; s >= 0; --s)
    if ((width >> s) >= fw && (height >> s) >= fh) return 1 << s;
  return 1;
}

// ---- ICC chunks ----

namespace {

bool ReadByte(TStream* s, uint8_t& b) {
  return s->Read(&b, 1) == 1;
}

void LoadChunks(TIOParams* Params, const std::vector<std::vector<uint8_t>>& Slots) {
  size_t total = 0;
  for (const auto& s : Slots) total += s.size();
  if (total == 0) return;
  std::vector<uint8_t> all;
  all.reserve(total);
  for (const auto& s : Slots) all.insert(all.end(), s.begin(), s.end());
  Params->InputICCProfile()->LoadFromBuffer(all.data(), int32_t(std::min<size_t>(all.size(), INT32_MAX)));
}

// Scans to the first frame header, gathering the chunks into Slots by sequence number.
void ScanIccChunks(TStream* in, std::vector<std::vector<uint8_t>>& Slots) {
  int32_t seen = 0;
  std::vector<uint8_t> seg;
  uint8_t b = 0;
  while (ReadByte(in, b)) {
    if (b != 0xFF) continue;
    uint8_t m = 0xFF;
    while (m == 0xFF)
      if (!ReadByte(in, m)) return;
    if (IsJpegFrameHeader(m) || m == kJpegEOI) return;
    const bool segment = m == kJpegDHT || m == kJpegJPG || m == kJpegDAC || (m >= kJpegSOS && m <= kJpegCOM);
    if (!segment) continue;
    uint8_t len[2];
    if (in->Read(len, 2) != 2) return;
    const int32_t L = IEGetBE16(len);
    if (L < 2) return; // corrupt: nothing further can be trusted
    if (m != kJpegAPP2) {
      in->Seek(L - 2, soCurrent);
      continue;
    }
    seg.resize(size_t(L - 2));
    if (in->Read(seg.data(), L - 2) != L - 2) return;
    // A chunk too short for its own header, or numbered 0, carries nothing usable.
    if (L < 16 || std::memcmp(seg.data(), kJpegIccSignature, sizeof kJpegIccSignature) != 0 || seg[12] == 0)
      continue;
    const size_t slot = size_t(seg[12]) - 1;
    if (Slots.size() <= slot) Slots.resize(slot + 1);
    Slots[slot].assign(seg.begin() + kJpegIccHeaderSize, seg.end());
    if (++seen == seg[13]) return;
  }
}

} // namespace

void ReadJpegIccMarkers(TStream* Stream, TIOParams* Params) {
  const int64_t start = Stream->Position();
  std::vector<std::vector<uint8_t>> slots;
  try {
    TIEBufferedReadStream in(Stream, int32_t(kJpegStreamBufferSize), false);
    ScanIccChunks(&in, slots);
  } catch (...) {
    LoadChunks(Params, slots);
    Stream->SetPosition(start);
    throw;
  }
  LoadChunks(Params, slots);
  Stream->SetPosition(start);
}

// ---- Registry ----

void IEJpegRegistryRead(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress, bool Preview) {
  ReadJpegFromStream(Stream, Bitmap, Params,
                     {.ParamsOnly = Preview,
                      .ReadMetadata = true,
                      .ReadICCProfile = true,
                      .NativePixelFormat = Params ? Params->NativePixelFormat() : false,
                      .Progress = &Progress});
}

bool IEJpegRegistryTry(TStream* Stream, int32_t) {
  try {
    TIEStreamPositionGuard keep(Stream);
    return FindJpegStart(Stream, true) >= 0;
  } catch (...) {
    return false;
  }
}
