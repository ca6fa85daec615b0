// pixmora-heif.so: libheif's entry points in the table of codecs/extra/heif_module.h. Built as a
// module of its own, loaded on the first HEIF or AVIF file opened, so libheif and its codecs (x265,
// libde265, dav1d, aom) are not loaded with the program.
#include "codecs/extra/heif_module.h"

namespace {

const TIEHEIFModule kTable = {
#define IE_HEIF_ENTRY(Name) &::Name,
    IE_HEIF_FUNCTIONS(IE_HEIF_ENTRY)
#undef IE_HEIF_ENTRY
};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* PixmoraBackEndTable(uint32_t Version,
                                                                                  uint32_t Size) {
  return Version == TIEHEIFModule::kVersion && Size == sizeof(TIEHEIFModule) ? &kTable : nullptr;
}
