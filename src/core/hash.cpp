/*
 * Computes MD5, SHA-1 and SHA-256 digests incrementally behind one interface. A shared base
 * gathers input into 64-byte blocks and hands each full block to the algorithm's compression step,
 * which folds it into running state words. Finishing sends padding and the message length through
 * that same path, then writes the state words out as bytes. Because padding alters both the buffer
 * and the state, an object gives one digest and cannot be continued. A factory selects the
 * algorithm, and a separate helper renders the resulting bytes as text.
 */
#include "core/hash.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/endian.h"

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The callers here pass 1 to 30.
inline uint32_t Rol(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}
inline uint32_t Ror(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// The 64-byte block framing shared by the three digests: buffering, padding and the bit length
// (little-endian for MD5, big-endian for the SHA family).
class TBlockDigest : public TIEDigest {
public:
  // How the input is split between calls does not affect the digest, because a partial block waits
  // in fBlock. A count of 0 leaves the loop unentered, so data is not read.
  void Update(const void* data, size_t count) override {
    const auto* p = static_cast<const uint8_t*>(data);
    fLength += count;
    while (count > 0) {
      // Takes only what completes the current block: with 60 bytes waiting and 10 arriving, 4 fill
      // the block and the other 6 start the next one.
      const size_t n = std::min(count, size_t(64) - fFill);
      std::memcpy(fBlock + fFill, p, n);
      fFill += n;
      p += n;
      count -= n;
      // A full block is compressed at once, so between calls fFill stays within 0 to 63. Pad
      // relies on that range.
      if (fFill == 64) {
        Compress(fBlock);
        fFill = 0;
      }
    }
  }

protected:
  void Pad(bool bigEndianLength) {
    // Taken before padding, since the Update calls below also increase fLength and the padding
    // must not count as message.
    const uint64_t bits = uint64_t(fLength) * 8;
    uint8_t pad[72] = {0x80};
    // Fills up to 8 bytes short of a block end, leaving room for the length. With 10 bytes waiting
    // it adds 46 (10 + 46 + 8 = 64); with 60 it adds 60 and spills into a second block (128). The
    // result is 1 to 64, so the 0x80 marker is always written.
    const size_t padLen = (fFill < 56 ? 56 : 120) - fFill;
    uint8_t len[8];
    if (bigEndianLength)
      IEPutBE64(len, bits);
    else
      IEPutLE64(len, bits);
    Update(pad, padLen);
    Update(len, 8);
  }
  virtual void Compress(const uint8_t* block) = 0;

private:
  uint8_t fBlock[64] = {};
  size_t fFill = 0;
  uint64_t fLength = 0;
};

std::string BigEndianWords(const uint32_t* h, int count) {
  std::string out(size_t(count) * 4, '\0');
  for (int i = 0; i < count; ++i)
    IEPutBE32(out.data() + 4 * i, h[i]);
  return out;
}

class TMD5 : public TBlockDigest {
public:
  // Pad must run first, as it compresses the last block into h. The words are then stored
  // little-endian, unlike the SHA classes.
  std::string Final() override {
    Pad(false);
    std::string out(16, '\0');
    for (int i = 0; i < 4; ++i)
      IEPutLE32(out.data() + 4 * i, h[i]);
    return out;
  }
  size_t DigestSize() const override { return 16; }

protected:
  void Compress(const uint8_t* block) override {
    static constexpr uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Four rotation amounts for each round of 16 steps, used cyclically: step 18 is in round 1 at
    // position 2, so it takes S[6] = 14.
    static constexpr int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = IEGetLE32(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Each round has its own mixing function f and its own order g of visiting the message words;
    // step 17, for instance, uses word (5 * 17 + 1) % 16 = 6.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      switch (i / 16) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
      }
      // The old d is saved because it becomes a only after the sum for b has used the old a.
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rol(a + f + K[i] + m[g], S[(i / 16) * 4 + i % 4]);
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }

private:
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

class TSHA1 : public TBlockDigest {
public:
  std::string Final() override {
    Pad(true);
    return BigEndianWords(h, 5);
  }
  size_t DigestSize() const override { return 20; }

protected:
  void Compress(const uint8_t* block) override {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = IEGetBE32(block + 4 * i);
    // Expands the 16 message words to 80, each from four earlier ones, so the order must be
    // ascending.
    for (int i = 16; i < 80; ++i)
      w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      // Computed from the old a to e before the shift below overwrites them.
      const uint32_t t = Rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }

private:
  uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
};

class TSHA256 : public TBlockDigest {
public:
  std::string Final() override {
    Pad(true);
    return BigEndianWords(h, 8);
  }
  size_t DigestSize() const override { return 32; }

protected:
  void Compress(const uint8_t* block) override {
    static constexpr uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = IEGetBE32(block + 4 * i);
    // Extends the 16 message words to 64. The last term of s0 and s1 is a plain shift, not a
    // rotation.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy, because the previous state in h is added back at the end.
    uint32_t v[8];
    std::memcpy(v, h, sizeof v);
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = Ror(v[4], 6) ^ Ror(v[4], 11) ^ Ror(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + ch + K[i] + w[i];
      const uint32_t s0 = Ror(v[0], 2) ^ Ror(v[0], 13) ^ Ror(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = s0 + maj;
      // Runs from the top down so that each word is moved before it is overwritten. Afterwards
      // v[4] holds the former v[3], to which t1 is added.
      for (int j = 7; j > 0; --j)
        v[j] = v[j - 1];
      v[4] += t1;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i)
      h[i] += v[i];
  }

private:
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

} // namespace

// The mask drops the high bits, so 0x18004 still selects SHA-1. Callers must check for nullptr.
std::unique_ptr<TIEDigest> IECreateDigest(uint32_t algorithm) {
  switch (algorithm & 0xFFFF) {
  case CALG_MD5:
    return std::make_unique<TMD5>();
  case CALG_SHA1:
    return std::make_unique<TSHA1>();
  case CALG_SHA_256:
    return std::make_unique<TSHA256>();
  default:
    return nullptr;
  }
}

std::string IEHexDigest(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading the bytes as unsigned keeps the table index within 0 to 15; the byte 0x0A becomes
  // "0a".
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}
