#pragma once
// The file formats and their codecs in the registry, for tests that load, save or embed pictures
// by file type.
#include "codecs/codecs_register.h"
#include "io/file_formats.h"

namespace pixtest {

// Registers the formats and codecs the first time it is called in the test program.
inline void UseCodecs() {
  static const bool once = [] {
    RegisterFileFormats();
    IERegisterCodecs();
    return true;
  }();
  (void)once;
}

} // namespace pixtest
