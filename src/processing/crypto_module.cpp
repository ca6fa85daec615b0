// pixmora-crypto.so: libsodium's entry points in the table of processing/crypto_module.h. Built as
// a module of its own, loaded with the first key derived or image scrambled, so libsodium is not
// loaded with the program.
#include "processing/crypto_module.h"
#include "platform/rtl/backend_once.h"

namespace {

const TIECryptoModule kTable = {
#define IE_CRYPTO_ENTRY(Name) &::Name,
    IE_CRYPTO_FUNCTIONS(IE_CRYPTO_ENTRY)
#undef IE_CRYPTO_ENTRY
};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
