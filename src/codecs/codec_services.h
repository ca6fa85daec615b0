#pragma once
// What the codecs ask of the floors above them (core/service_record.h tells how the record
// arrives): the layers floor provides it.
#include <cstdint>
#include <functional>

#include "codecs/psd.h"

class TIEBitmap;

struct TIECodecServices {
  // Photoshop layer records composed over a transparent Width x Height picture into Dest (the
  // registry read of a document without a merged image).
  std::function<void(const TPSDLayerList& Layers, int32_t Width, int32_t Height, TIEBitmap* Dest)> ComposePSDLayers;
};

// The part the library's start-up handed over (read-only).
const TIECodecServices& IECodecServices();
// For the library's start-up alone (library/init.cpp): Services stays its own and must outlive
// the next hand-over.
void IEHandOverCodecServices(const TIECodecServices* Services);
