// pixmora-heif.so: libheif's entry points in the table of codecs/extra/heif_module.h. Built as a
// module of its own, loaded on the first HEIF or AVIF file opened, so libheif and its codecs (x265,
// libde265, dav1d, aom) are not loaded with the program.
#include "codecs/extra/heif_module.h"
#include "platform/rtl/backend_once.h"

namespace {

const TIEHEIFModule kTable = {
#define IE_HEIF_ENTRY(Name) &::Name,
    IE_HEIF_FUNCTIONS(IE_HEIF_ENTRY)
#undef IE_HEIF_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
