// Password scrambling over libsodium: Argon2id for passwords, keyed BLAKE2b for byte keys, and
// one XChaCha20 keystream per row. libsodium lives in the module pixmora-crypto.so
// (processing/crypto_module.h), loaded with the first key derived or image scrambled.
#include "processing/pixel_scramble.h"

#include "bitmap/bitmap.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "processing/crypto_module.h"
#include "processing/row_progress.h"

namespace {

// Sixteen bytes that tie keys to this program; fixed forever, like the limits below.
constexpr unsigned char kProgramSalt[16] = {'P', 'i', 'x', 'm', 'o', 'r', 'a', ' ',
                                            's', 'c', 'r', 'a', 'm', 'b', 'l', 'e'};
// libsodium's MODERATE limits, written out so that a later library cannot change them.
constexpr unsigned long long kArgonOps = 3;
constexpr size_t kArgonMemory = size_t(256) << 20;
static_assert(sizeof(kProgramSalt) == crypto_pwhash_SALTBYTES);
static_assert(crypto_generichash_KEYBYTES_MIN <= sizeof(kProgramSalt));

// libsodium's own set-up runs once, when the module is loaded.
TIEModuleBackEnd<TIECryptoModule>
    gCrypto("Crypto", "Password scrambling: the cryptography library is not available",
            [](const TIECryptoModule& m) {
              if (m.sodium_init() < 0)
                throw EIEException("Password scrambling: the cryptography library cannot start");
            });

const TIECryptoModule& Sodium() {
  return gCrypto.Table();
}

void PutLE32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

void ScramblePlane(const TIECryptoModule& Lib, TIEBitmap* Plane, int32_t PlaneIndex,
                   const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm, TIERowProgress& Progress,
                   int64_t& Done) {
  const int32_t w = Plane->Width(), h = Plane->Height();
  const int64_t bytes = IEUsedRowBytes(w, Plane->BitCount());
  const int32_t pf = int32_t(Plane->PixelFormat());
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Plane->GetScanLine(y));
    const auto nonce = IEScrambleNonce(Algorithm, PlaneIndex, pf, w, h, y);
    Lib.crypto_stream_xchacha20_xor(row, row, static_cast<unsigned long long>(bytes), nonce.data(),
                                    Key.data());
    Progress.Row(++Done);
  }
}

} // namespace

std::array<uint8_t, 24> IEScrambleNonce(TIEEncryptionAlgorithm Algorithm, int32_t Plane, int32_t PixelFormat,
                                        int32_t Width, int32_t Height, int32_t Row) {
  std::array<uint8_t, 24> n{};
  n[0] = uint8_t(Algorithm);
  n[1] = uint8_t(Plane);
  n[2] = uint8_t(PixelFormat);
  PutLE32(&n[4], Width);
  PutLE32(&n[8], Height);
  PutLE32(&n[12], Row);
  return n;
}

void IEPasswordToKey(const std::string& Password, TIEScrambleKey& Key) {
  if (Password.empty()) throw EIEException("Password scrambling needs a password");
  if (Sodium().crypto_pwhash(Key.data(), Key.size(), Password.data(), Password.size(), kProgramSalt,
                             kArgonOps, kArgonMemory, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw EIEException("Password scrambling: not enough memory to derive the key");
}

void IEPasskeyToKey(std::span<const uint8_t> Passkey, TIEScrambleKey& Key) {
  if (Passkey.size() < IEMinPasskeyBytes)
    throw EIEException("Password scrambling needs a key of at least 16 bytes");
  Sodium().crypto_generichash(Key.data(), Key.size(), Passkey.data(), Passkey.size(), kProgramSalt,
                              sizeof(kProgramSalt));
}

void _IEScrambleBitmap(TIEBitmap* Bitmap, const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm,
                       const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIECryptoModule& lib = Sodium();
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  if (alpha && alpha->IsEmpty()) alpha = nullptr;
  const int64_t rows = int64_t(Bitmap->Height()) + (alpha ? alpha->Height() : 0);
  TIERowProgress progress(Sender, OnProgress, rows);
  int64_t done = 0;
  ScramblePlane(lib, Bitmap, 0, Key, Algorithm, progress, done);
  if (alpha) {
    ScramblePlane(lib, alpha, 1, Key, Algorithm, progress, done);
    alpha->SyncFull(); // the opaque flag must follow the new bytes
  }
}
