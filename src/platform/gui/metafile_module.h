#pragma once
// The table of pixmora-metafile.so, the module that holds the metafile players, libwmf (WMF) and
// libemf2svg (EMF, EMF+) (platform/rtl/backend_once.h). Plain C types across; the SVG a player
// writes goes to the caller's sink while the call runs. The players read the bytes only, but their
// interfaces take a non-const pointer. Neither is known to be safe on several threads at once: the
// caller plays one metafile at a time.
#include <cstddef>
#include <cstdint>

struct TIEMetafileModule {
  static constexpr const char* kFileName = "pixmora-metafile.so";
  static constexpr uint32_t kVersion = 1;
  using TTextSink = void (*)(void* Context, const char* Text, size_t Length);

  // Plays the WMF in Bytes as an SVG document of its size at 96 DPI. Frame (left, top, right,
  // bottom in the player's units: points for a placeable file, else the logical units of the
  // window it sets) is the picture's frame; an empty one leaves the box of what it draws. 1 when
  // it played and wrote a document, 0 else.
  int32_t (*WmfToSvg)(uint8_t* Bytes, size_t Size, const double Frame[4], TTextSink Sink, void* Context);
  // Plays the EMF (with or without EMF+ records) in Bytes, which end with an end record, as an SVG
  // document without a namespace prefix. 1 when it played and wrote a document, 0 else.
  int32_t (*EmfToSvg)(uint8_t* Bytes, size_t Size, TTextSink Sink, void* Context);
};
