// pixmora-jpeg2000.so: OpenJPEG's entry points in the table of codecs/extra/jpeg2000_module.h. Built
// as a module of its own, loaded with the first JPEG 2000 file read or written, so OpenJPEG is not
// loaded with the program.
#include "codecs/extra/jpeg2000_module.h"
#include "platform/rtl/backend_once.h"

namespace {

const TIEJPEG2000Module kTable = {
#define IE_OPENJPEG_ENTRY(Name) &::Name,
    IE_OPENJPEG_FUNCTIONS(IE_OPENJPEG_ENTRY)
#undef IE_OPENJPEG_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
