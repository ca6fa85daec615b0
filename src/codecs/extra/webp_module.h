#pragma once
// The table of pixmora-webp.so, the module that holds libwebp and its demuxer
// (platform/rtl/backend_once.h): the library's own entry points, taken from the module instead of
// being linked into the program. Only libwebp's declarations are included here; nothing of it is
// linked but the module. The entries the headers define inline (WebPDemux, WebPGetFeatures,
// WebPInitDecBuffer, ...) are the module's copies, built against the same headers' ABI version.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>

#define IE_WEBP_FUNCTIONS(X)                                                                                 \
  X(WebPGetDecoderVersion)                                                                                   \
  X(WebPGetFeatures)                                                                                         \
  X(WebPDecodeBGRInto)                                                                                       \
  X(WebPDecodeBGRAInto)                                                                                      \
  X(WebPInitDecBuffer)                                                                                       \
  X(WebPINewDecoder)                                                                                         \
  X(WebPIUpdate)                                                                                             \
  X(WebPIDecGetRGB)                                                                                          \
  X(WebPIDelete)                                                                                             \
  X(WebPDemux)                                                                                               \
  X(WebPDemuxDelete)                                                                                         \
  X(WebPDemuxGetI)                                                                                           \
  X(WebPDemuxGetFrame)                                                                                       \
  X(WebPDemuxReleaseIterator)                                                                                \
  X(WebPDemuxGetChunk)                                                                                       \
  X(WebPDemuxReleaseChunkIterator)                                                                           \
  X(WebPAnimDecoderOptionsInit)                                                                              \
  X(WebPAnimDecoderNew)                                                                                      \
  X(WebPAnimDecoderGetNext)                                                                                  \
  X(WebPAnimDecoderDelete)

struct TIEWebPModule {
  static constexpr const char* kFileName = "pixmora-webp.so";
  static constexpr uint32_t kVersion = 1;
#define IE_WEBP_MEMBER(Name) decltype(&::Name) Name;
  IE_WEBP_FUNCTIONS(IE_WEBP_MEMBER)
#undef IE_WEBP_MEMBER
};
