// The JPEG writer: options, the marker write-back with the ICC chunks, and the row loop.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_engine.h"
#include "codecs/jpeg_format.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/marker_list.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"

namespace {

std::string Hex2(uint8_t v) {
  static const char d[] = "0123456789ABCDEF";
  return std::string{d[v >> 4], d[v & 15]};
}

// The markers Params asks to write, checked before any byte is written: libjpeg would stop in
// the middle of the file on a segment it cannot hold.
void CheckMarkers(const TIEMarkerList* List) {
  for (int32_t i = 0; i < List->Count(); ++i) {
    const uint8_t id = List->GetMarkerType(i);
    const size_t n = List->GetMarkerLength(i);
    if (id != kJpegAPP14 && n > kJpegMaxSegmentPayload)
      throw EIEJpegException("JPEG marker 0x" + Hex2(id) + " of " + std::to_string(n) +
                             " bytes does not fit a segment (at most " + std::to_string(kJpegMaxSegmentPayload) +
                             ")");
  }
}

bool ProfileToWrite(TIOParams* p) {
  return p->InputICCProfile_Assigned() && p->InputICCProfile()->IsValid() && !p->InputICCProfile()->IsApplied();
}

// The JFIF density fields are 16 bits and must not be 0: a resolution outside them is clamped,
// not wrapped (70000 dpi would come out as 4464, -1 as 65535).
uint16_t JfifDensity(int32_t Dpi) {
  return uint16_t(std::clamp<int32_t>(Dpi, 1, 65535));
}

// Dots per inch as whole dots per centimetre, rounded to nearest (0 for none).
int32_t DotsPerCentimetre(int32_t Dpi) {
  return Dpi > 0 ? int32_t((int64_t(Dpi) * 100 + 127) / 254) : 0;
}

struct TColorSetup {
  int32_t Components;
  IEJ_COLOR_SPACE In, Jpeg;
};

TColorSetup ColorSetupOf(TIOJPEGColorspace cs) {
  switch (cs) {
  case ioJPEG_GRAYLEV:
    return {3, IEJCS_RGB, IEJCS_GRAYSCALE};
  case ioJPEG_YCbCr:
    return {3, IEJCS_RGB, IEJCS_YCbCr};
  case ioJPEG_CMYK:
    return {4, IEJCS_CMYK, IEJCS_CMYK};
  case ioJPEG_YCbCrK:
    return {4, IEJCS_CMYK, IEJCS_YCCK};
  default:
    return {3, IEJCS_RGB, IEJCS_RGB};
  }
}

void SetOptions(TIEGenericJPEG* e, TIOParams* p, const TColorSetup& c, bool& swapRB) {
  e->Comp_SetInColorSpace(c.In);
  e->Comp_SetInputComponents(c.Components);
  e->Comp_SetDefaults();
  e->Comp_SetColorSpace(c.Jpeg);
  TIEGlobalSettings* s = GetGlobalSettings();
  if (p->DpiIsDefault()) {
    // A picture that never had a resolution gets none: JFIF's unit 0 with a 1:1 aspect ratio.
    e->Comp_SetDensityUnit(0);
    e->Comp_SetXDensity(1);
    e->Comp_SetYDensity(1);
  } else {
    const int32_t x = p->DpiX() != 0 ? p->DpiX() : s->DefaultDpiX(), y = p->DpiY() != 0 ? p->DpiY() : s->DefaultDpiY();
    // A density read in dots per centimetre is written in them again, when the resolution read
    // back from them is the one written.
    const int32_t cmX = DotsPerCentimetre(x), cmY = DotsPerCentimetre(y);
    const bool cm = p->JPEG_DensityUnit() == 2 && cmX > 0 && cmY > 0 && cmX <= 65535 && cmY <= 65535 &&
                    IEDotsPerCentimetreToDpi(cmX) == x && IEDotsPerCentimetreToDpi(cmY) == y;
    e->Comp_SetDensityUnit(cm ? 2 : 1);
    e->Comp_SetXDensity(JfifDensity(cm ? cmX : x));
    e->Comp_SetYDensity(JfifDensity(cm ? cmY : y));
  }
  switch (p->JPEG_DCTMethod()) {
  case ioJPEG_ISLOW:
    e->Comp_SetDCTMethod(IEJDCT_ISLOW);
    break;
  case ioJPEG_IFAST:
    e->Comp_SetDCTMethod(IEJDCT_IFAST);
    break;
  case ioJPEG_FLOAT:
    e->Comp_SetDCTMethod(IEJDCT_FLOAT);
    break;
  }
  e->Comp_SetOptimizeCoding(p->JPEG_OptimalHuffman());
  e->Comp_SetSmoothingFactor(p->JPEG_Smooth());
  e->Comp_SetQuality(p->JPEG_Quality(), true);
  if (p->JPEG_ColorSpace() == ioJPEG_YCbCr) {
    switch (p->JPEG_CromaSubsampling()) {
    case ioJPEG_MEDIUM:
      e->Comp_SetSampleFactor(0, 2, 1);
      break;
    case ioJPEG_HIGH:
      e->Comp_SetSampleFactor(0, 2, 2);
      break;
    case ioJPEG_NONE:
      e->Comp_SetSampleFactor(0, 1, 1);
      break;
    }
    e->Comp_SetSampleFactor(1, 1, 1);
    e->Comp_SetSampleFactor(2, 1, 1);
  }
  if (p->JPEG_ColorSpace() == ioJPEG_CMYK) e->Comp_SetWriteJFIFHeader(true);
  if (p->JPEG_Progressive()) e->Comp_SimpleProgression();
  // The native engine takes RGB rows as B, G, R for every output; an external engine wants file
  // order where it does not convert.
  swapRB = dynamic_cast<TIENativeJPEG*>(e) == nullptr && c.In == IEJCS_RGB && c.Jpeg != IEJCS_GRAYSCALE;
}

// An Adobe marker: "Adobe", version, two flag words and the colour transform (0 none, 1 YCbCr,
// 2 YCCK).
constexpr size_t kAdobeMarkerSize = 12;
constexpr size_t kAdobeTransformAt = 11;

void WriteMarkers(TIEGenericJPEG* e, const TIEMarkerList* List, IEJ_COLOR_SPACE Jpeg) {
  // The library writes its own Adobe marker where the colour space needs one (RGB, CMYK, YCCK).
  // Where it writes none (YCbCr, grey) the file's first one is kept, its version and flags as read
  // and its transform what the data now hold.
  bool adobe = Jpeg == IEJCS_YCbCr || Jpeg == IEJCS_GRAYSCALE;
  for (int32_t i = 0; i < List->Count(); ++i) {
    const uint8_t id = List->GetMarkerType(i);
    const uint8_t* d = List->GetMarkerData(i);
    const size_t n = List->GetMarkerLength(i);
    if (id == kJpegAPP14) {
      if (!adobe || n < kAdobeMarkerSize || !d || std::memcmp(d, "Adobe", 5) != 0) continue;
      adobe = false;
      std::vector<uint8_t> marker(d, d + n);
      marker[kAdobeTransformAt] = Jpeg == IEJCS_YCbCr ? 1 : 0;
      e->Comp_WriteMarker(id, marker.data(), uint32_t(marker.size()));
      continue;
    }
    e->Comp_WriteMarker(id, d, uint32_t(n));
  }
}

// Bitmaps are usually stored bottom-up, so the rows the library asks for one after the other lie
// backwards in memory, where the processor's own prefetching does not follow. Asking for the
// next row while the library works on this one keeps the encoder as fast as on top-down rows.
// Only rows in memory stay put: a file-stored or virtual bitmap may reuse one row buffer.
void PrefetchRow(const uint8_t* Row, size_t Bytes) {
  for (size_t i = 0; i < Bytes; i += 64) __builtin_prefetch(Row + i, 0, 3);
}

void WriteRows(TIEGenericJPEG* e, TIEBitmap* src, const TColorSetup& c, bool swapRB, TProgressRec& Progress) {
  const int32_t w = src->Width(), h = src->Height();
  std::vector<uint8_t> buf(c.Components == 4 || swapRB ? size_t(w) * size_t(c.Components) : 0);
  const TIEConvertColorFunction convert = GetGlobalSettings()->ConvertColorFunction();
  const double per1 = 100.0 / h;
  const bool prefetch = src->Location() == ieMemory && !src->IsVirtual();
  int32_t row = 0, last = -1;
  while (int64_t(e->Comp_GetNextScanlineIndex()) < h) {
    uint8_t* line = static_cast<uint8_t*>(src->GetScanLine(row));
    if (c.Components == 4) {
      convert(line, iecmsBGR, buf.data(), iecmsCMYK, w, nullptr);
      line = buf.data();
    } else if (swapRB) {
      for (int32_t x = 0; x < w; ++x) {
        buf[size_t(x) * 3] = line[x * 3 + 2];
        buf[size_t(x) * 3 + 1] = line[x * 3 + 1];
        buf[size_t(x) * 3 + 2] = line[x * 3];
      }
      line = buf.data();
    }
    if (prefetch && row + 1 < h) PrefetchRow(static_cast<const uint8_t*>(src->GetScanLine(row + 1)), size_t(w) * 3);
    row += int32_t(e->Comp_WriteScanlines(&line, 1));
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(row * per1)), last)) break;
  }
}

} // namespace

void WriteJpegIccMarkers(TIOParams* Params) {
  TIEICC* icc = Params->InputICCProfile();
  const size_t len = size_t(std::max(icc->RawLength(), 0));
  const size_t n = (len + kJpegIccChunkData - 1) / kJpegIccChunkData;
  // The sequence number and count are single bytes: a larger profile cannot be written validly.
  if (n > kJpegIccMaxChunks)
    throw EIEJpegException("ICC profile of " + std::to_string(len) + " bytes needs " + std::to_string(n) +
                           " JPEG segments (at most " + std::to_string(kJpegIccMaxChunks) + ")");
  TIEMarkerList* list = Params->JPEG_MarkerList();
  list->DeleteMarkerInstances(kJpegAPP2);
  std::vector<uint8_t> chunk;
  for (size_t i = 0; i < n; ++i) {
    const size_t off = i * kJpegIccChunkData, size = std::min(kJpegIccChunkData, len - off);
    chunk.assign(kJpegIccSignature, kJpegIccSignature + sizeof kJpegIccSignature);
    chunk.push_back(uint8_t(i + 1));
    chunk.push_back(uint8_t(n));
    chunk.insert(chunk.end(), icc->Raw() + off, icc->Raw() + off + size);
    list->AddMarker(kJpegAPP2, chunk.data(), chunk.size());
  }
}

void WriteJpegToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
  bool local = false;
  bool* abort = Progress.Aborting ? Progress.Aborting : &local;
  if (!Stream || !Params) throw EIEJpegException("JPEG writer without stream or parameters");
  if (!Bitmap || Bitmap->Width() == 0 || Bitmap->Height() == 0) {
    *abort = true;
    IEFailReason(Progress, "JPEG: there is no image to write");
    return;
  }
  std::unique_ptr<TIEGenericJPEG> engine;
  TIEMarkerList* list = Params->JPEG_MarkerList();
  try {
    engine = IECreateJpegEngine();
    // Everything that could make the file invalid is settled before the first byte.
    if (ProfileToWrite(Params)) WriteJpegIccMarkers(Params);
    list->Sort();
    CheckMarkers(list);
  } catch (...) {
    *abort = true;
    throw;
  }

  TIEGenericJPEG* e = engine.get();
  e->Comp_AllocCompStruct();
  e->CreateErrorManager(abort);
  e->Comp_SetErrorManager();
  std::exception_ptr escape;
  // The caller's bitmap is not touched: transparency is merged onto white in a copy.
  std::unique_ptr<TIEBitmap> copy;
  try {
    e->Comp_CreateCompress();
    e->Comp_SetupWriteStream(Stream, abort);
    TIEBitmap* src = Bitmap;
    if (Bitmap->PixelFormat() != ie24RGB || Bitmap->HasAlphaChannel()) {
      copy = std::make_unique<TIEBitmap>();
      copy->AssignEx(Bitmap, false);
      if (copy->PixelFormat() != ie24RGB) copy->SetPixelFormat(ie24RGB);
      copy->RemoveAlphaChannel(true, clWhite);
      if (copy->IsEmpty() || copy->PixelFormat() != ie24RGB) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
      src = copy.get();
    }
    if (!*abort) {
      e->Comp_SetImageWidth(src->Width());
      e->Comp_SetImageHeight(src->Height());
      const TColorSetup c = ColorSetupOf(Params->JPEG_ColorSpace());
      bool swapRB = false;
      SetOptions(e, Params, c, swapRB);
      e->Comp_StartCompress(true);
      WriteMarkers(e, list, c.Jpeg);
      WriteRows(e, src, c, swapRB, Progress);
    }
    if (!*abort) e->Comp_FinishCompress();
  } catch (...) {
    *abort = true;
    escape = std::current_exception();
  }
  e->Comp_DestroyCompress();
  copy.reset();
  e->Comp_CleanupWriteStream();
  e->FreeErrorManager();
  e->Comp_FreeCompStruct();
  if (escape) std::rethrow_exception(escape);
  if (*abort) IEFailReason(Progress, "JPEG: writing stopped (the stream did not take all the data written)");
}

void IEJpegRegistryWrite(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
  WriteJpegToStream(Stream, Bitmap, Params, Progress);
}
