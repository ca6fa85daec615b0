// pixmora-webp.so: libwebp's and its demuxer's entry points in the table of
// codecs/extra/webp_module.h. Built as a module of its own, loaded on the first WebP file opened,
// so libwebp and libwebpdemux are not loaded with the program.
#include "codecs/extra/webp_module.h"
#include "platform/rtl/backend_once.h"

namespace {

const TIEWebPModule kTable = {
#define IE_WEBP_ENTRY(Name) &::Name,
    IE_WEBP_FUNCTIONS(IE_WEBP_ENTRY)
#undef IE_WEBP_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
