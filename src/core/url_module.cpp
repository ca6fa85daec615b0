// pixmora-url.so: libcurl's entry points in the table of core/url_module.h. Built as a module of
// its own, loaded with the first download, so libcurl and its TLS, LDAP, SSH and IDN libraries
// are not loaded with the program.
#include "core/url_module.h"

namespace {

const TIECurlModule kTable = {
#define IE_CURL_ENTRY(Name) &::Name,
    IE_CURL_FUNCTIONS(IE_CURL_ENTRY)
#undef IE_CURL_ENTRY
};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* PixmoraBackEndTable(uint32_t Version,
                                                                                  uint32_t Size) {
  return Version == TIECurlModule::kVersion && Size == sizeof(TIECurlModule) ? &kTable : nullptr;
}
