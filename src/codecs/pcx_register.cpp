// The PCX and DCX rows of the format registry and their detection hooks.
#include "codecs/codecs_register.h"
#include "codecs/pcx.h"
#include "codecs/pcx_format.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/streams.h"

namespace {

// Brings ReadPCXStream into the argument order of the registry; Size keeps its default.
void readPCX(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  ReadPCXStream(Stream, Bitmap, IOParams, {.Preview = Preview, .Progress = &Progress});
}

// The header fields the reader insists on.
bool tryPCX(TStream* Stream) {
  if (!Stream) return false;
  uint8_t b[kPCXHeaderSize];
  bool ok = false;
  try {
    // Declared inside the try block, so the guard is destroyed before the handler runs.
    TIEStreamPositionGuard keep(Stream);
    // A stream with fewer bytes than the header leaves ok false.
    if (Stream->Read(b, kPCXHeaderSize) == kPCXHeaderSize) {
      TPCXHeader h;
      h.Read(b);
      // Planes and BytesPerLine are left to ValidateHeader, so a stream accepted here can still
      // fail to load.
      ok = h.Manufacturer == kPCXManufacturer && h.Version <= 5 && h.Encoding <= 1 && h.BitsPerPixel >= 1 &&
           h.BitsPerPixel <= 8 && h.XMax >= h.XMin && h.YMax >= h.YMin;
    }
  } catch (...) {
    ok = false;
  }
  return ok;
}

} // namespace

void IERegisterPcxCodec() {
  IESetFileFormatProcedures(iofPCX, readPCX, WritePCXStream, [](TStream* S, int32_t) { return tryPCX(S); });
  // The DCX reader needs a lambda because it takes Preview before the progress record. The
  // detection lambdas drop the second argument, which neither format uses.
  IESetFileFormatProcedures(iofDCX,
                            [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool Preview) {
                              ReadDCXStream(S, B, P, Preview, R);
                            },
                            WriteDCXStream,
                            [](TStream* S, int32_t) { return TryDCXStream(S); });
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryDCXStream = [](TStream* S) { return TryDCXStream(S); };
  h.GetDCXImageCount = [](TStream* S) { return GetDCXImageCount(S); };
}
