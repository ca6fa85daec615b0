// pixmora-archive.so: libarchive's entry points in the table of io/archive_module.h. Built as a
// module of its own, loaded with the first archive opened, so libarchive and what only it links
// (libxml2, nettle, libacl, libbz2, ...) are not loaded with the program.
#include "io/archive_module.h"
#include "platform/rtl/backend_once.h"

namespace {

const TIEArchiveModule kTable = {
#define IE_ARCHIVE_ENTRY(Name) &::Name,
    IE_ARCHIVE_FUNCTIONS(IE_ARCHIVE_ENTRY)
#undef IE_ARCHIVE_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
