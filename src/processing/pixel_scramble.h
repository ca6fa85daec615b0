#pragma once
// Password scrambling of the pixels: every row of the colour plane and of the alpha channel is
// XORed with an XChaCha20 keystream. Scrambling and unscrambling are the same operation. It hides
// the picture and authenticates nothing: a wrong password gives noise, not an error. The image
// has no room for a salt or nonce of its own, so the nonce is made of what the image is (the
// algorithm value, the plane, the pixel format, width, height and row): images of the same size
// and format under one password share a keystream, and XORing two of them cancels it.
// The image keeps its size, format, row layout and palette.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// The two algorithm values keep their numbers; each gives its own keystream.
enum TIEEncryptionAlgorithm : int { ieeaTEA = 0, ieeaTEA2 = 1 };

using TIEScrambleKey = std::array<uint8_t, 32>;

// The fewest key bytes the byte form takes.
constexpr size_t IEMinPasskeyBytes = 16;

// The key of a password: Argon2id (MODERATE limits, about 256 MiB and half a second; fixed, or
// scrambled images could not be restored) with the program's fixed salt. An empty password raises
// EIEException; so does a derivation that cannot get its memory.
void IEPasswordToKey(const std::string& Password, TIEScrambleKey& Key);

// The key of a byte key of at least IEMinPasskeyBytes (a keyed BLAKE2b of all its bytes); a
// shorter one raises EIEException.
void IEPasskeyToKey(std::span<const uint8_t> Passkey, TIEScrambleKey& Key);

// XORs every row of Bitmap (ceil(width x bits per pixel / 8) bytes, its own format) and then of
// its alpha channel, when it has one, with the keystream of Key, Algorithm and that row. A null or
// empty bitmap changes nothing. Progress once per row on the calling thread, on change.
void _IEScrambleBitmap(TIEBitmap* Bitmap, const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm,
                       const TIEProgressEvent& OnProgress, TObject* Sender);

// The 24-byte nonce of one row: algorithm, plane (0 colour, 1 alpha), pixel format, a zero byte,
// then width, height and row as 32-bit little-endian values and eight zero bytes.
std::array<uint8_t, 24> IEScrambleNonce(TIEEncryptionAlgorithm Algorithm, int32_t Plane, int32_t PixelFormat,
                                        int32_t Width, int32_t Height, int32_t Row);
