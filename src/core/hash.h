#pragma once
// Message digests for the hash stream: MD5, SHA-1 and SHA-256, addressed by the algorithm ids the
// stored settings and callers use (the CryptoAPI ALG_ID values).
#include <cstdint>
#include <memory>
#include <string>

enum : uint32_t {
  CALG_MD5 = 0x8003,     // 32771
  CALG_SHA1 = 0x8004,    // 32772
  CALG_SHA_256 = 0x800C, // 32780
};

// An incremental digest. Update may be called any number of times before Final; after Final
// the digest is finished and must not be used again (the hash stream guards this).
class TIEDigest {
public:
  virtual ~TIEDigest() = default;
  virtual void Update(const void* data, size_t count) = 0;
  // The digest bytes; finishes the computation.
  virtual std::string Final() = 0;
  virtual size_t DigestSize() const = 0;
};

// A new digest for an algorithm id (only the low 16 bits count); nullptr for an unknown id.
std::unique_ptr<TIEDigest> IECreateDigest(uint32_t algorithm);

// Lower-case hex digits of the bytes, two per byte.
std::string IEHexDigest(const std::string& bytes);
