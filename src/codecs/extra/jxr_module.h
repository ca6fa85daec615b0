#pragma once
// The table of pixmora-jxr.so, the module that holds libjxr (jxrglue and jpegxr;
// platform/rtl/backend_once.h) for writing HD Photo: the encoder's entry point and the two pixel
// format GUIDs it names, taken from the module instead of being linked into the program. Reading
// goes through the helper process pixmora-hdp, which links the library itself. Only the library's
// declarations are included here (with __ANSI__ and DISABLE_PERF_MEASUREMENT defined, as its
// headers want); nothing of it is linked but the module. The decoders, encoders and streams it
// makes carry their own procedures, which are called through them.
// The library's headers define macros that break the standard headers included after them (min,
// max, ...): a file includes this header after all its others.
#include <cstdint>

extern "C" {
#include <JXRGlue.h>
}
#undef min
#undef max

#define IE_JXR_FUNCTIONS(X)                                                                                  \
  X(PKImageEncode_Create_WMP)                                                                                \
  X(GUID_PKPixelFormat24bppBGR)                                                                              \
  X(GUID_PKPixelFormat32bppBGRA)

struct TIEJXRModule {
  static constexpr const char* kFileName = "pixmora-jxr.so";
  static constexpr uint32_t kVersion = 2;
  // Functions and the GUIDs' addresses alike.
#define IE_JXR_MEMBER(Name) decltype(&::Name) Name;
  IE_JXR_FUNCTIONS(IE_JXR_MEMBER)
#undef IE_JXR_MEMBER
};
