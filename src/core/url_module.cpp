// pixmora-url.so: libcurl's entry points in the table of core/url_module.h. Built as a module of
// its own, loaded with the first download, so libcurl and its TLS, LDAP, SSH and IDN libraries
// are not loaded with the program.
#include "core/url_module.h"
#include "platform/rtl/backend_once.h"

namespace {

const TIECurlModule kTable = {
#define IE_CURL_ENTRY(Name) &::Name,
    IE_CURL_FUNCTIONS(IE_CURL_ENTRY)
#undef IE_CURL_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
