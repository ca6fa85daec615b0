// The WBMP row of the format registry (the format has no content test: it is known by its
// extension).
#include "codecs/codecs_register.h"
#include "codecs/wbmp.h"
#include "io/file_formats.h"

void IERegisterWbmpCodec() {
  IESetFileFormatProcedures(
      iofWBMP,
      [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool Preview) { ReadWBMPStream(S, B, P, R, Preview); },
      WriteWBMPStream);
}
