#pragma once
// Byte buffers of the metadata block tests.
#include <string>

#include "support/temp_files.h"

namespace iotest {

using pixtest::TBytes;

// The bytes of S, without a terminating zero.
inline TBytes TextBytes(const std::string& S) {
  return TBytes(S.begin(), S.end());
}

} // namespace iotest
