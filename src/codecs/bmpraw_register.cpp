// The raw bitmap row of the format registry. The format has no content test and no parameters to
// read: a "preview" read does nothing.
#include "codecs/bmpraw.h"
#include "codecs/codecs_register.h"
#include "io/file_formats.h"

void IERegisterBmpRawCodec() {
  IESetFileFormatProcedures(
      iofBMPRAW,
      [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool ParamsOnly) {
        if (!ParamsOnly) ReadBMPRAWStream(S, B, P, R);
      },
      WriteBMPRAWStream);
}
