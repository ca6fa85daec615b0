// pixmora-jxr.so: libjxr's entry points in the table of codecs/extra/jxr_module.h. Built as a
// module of its own, loaded on the first HD Photo file read or written, so jxrglue and jpegxr are
// not loaded with the program.
#include "platform/rtl/backend_once.h"

// Last: see the header.
#include "codecs/extra/jxr_module.h"

namespace {

const TIEJXRModule kTable = {
#define IE_JXR_ENTRY(Name) &::Name,
    IE_JXR_FUNCTIONS(IE_JXR_ENTRY)
#undef IE_JXR_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
