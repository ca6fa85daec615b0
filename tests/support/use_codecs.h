#pragma once
// The file formats and their codecs in the registry, for tests that load, save or embed pictures
// by file type.
#include "library/init.h"

namespace pixtest {

// Registers the built-in formats and the codecs afresh, with what they need of the layers: the
// end of a library scope frees the formats, so a test registers them again rather than once per
// program.
inline void UseCodecs() { IERegisterLibraryFormats(); }

} // namespace pixtest
