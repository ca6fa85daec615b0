#pragma once
// The table of pixmora-crypto.so, the module that holds libsodium (platform/rtl/backend_once.h):
// the library's own entry points, taken from the module instead of being linked into the program.
// Only libsodium's declarations are included here (its constants are compiled in); nothing of it
// is linked but the module.
#include <sodium.h>

#include <cstdint>

#define IE_CRYPTO_FUNCTIONS(X)                                                                               \
  X(sodium_init)                                                                                             \
  X(crypto_pwhash)                                                                                           \
  X(crypto_generichash)                                                                                      \
  X(crypto_stream_xchacha20_xor)

struct TIECryptoModule {
  static constexpr const char* kFileName = "pixmora-crypto.so";
  static constexpr uint32_t kVersion = 1;
#define IE_CRYPTO_MEMBER(Name) decltype(&::Name) Name;
  IE_CRYPTO_FUNCTIONS(IE_CRYPTO_MEMBER)
#undef IE_CRYPTO_MEMBER
};
