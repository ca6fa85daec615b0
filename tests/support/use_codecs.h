#pragma once
// The file formats and their codecs in the registry, for tests that load, save or embed pictures
// by file type.
#include "codecs/codecs_register.h"
#include "io/file_formats.h"

namespace pixtest {

// Registers the built-in formats and the codecs afresh: the end of a library scope frees the
// formats, so a test registers them again rather than once per program.
inline void UseCodecs() {
  RegisterFileFormats();
  IERegisterCodecs();
}

} // namespace pixtest
