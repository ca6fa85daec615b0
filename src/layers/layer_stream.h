#pragma once
// The layered stream's container ("pxl" files, layer undo snapshots, the layer clipboard): the
// magic "VEVOZADLAYERS", version, compression format and record count, then by version the
// layers' box, a description, the background flag and a thumbnail, then one layer record per
// stored layer. The view writes and reads whole containers (LayersSaveToStream and
// LayersLoadFromStream); this header holds the parts the I/O component needs on its own.
#include <cstdint>
#include <string>

class TIEBitmap;
class TStream;

constexpr int32_t IELayersStreamVersion = 12200;
constexpr int32_t IELayersStreamHeaderSize = 25;
extern const char IELayersStreamMagic[14];

struct TIELayersStreamHeader {
  int32_t Version = 0;
  int32_t CompressionFormat = 0;
  int32_t LayerCount = 0;
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;
  std::string Description;
  bool HasBackground = true;
  bool HasThumbnail = false;
};

// Reads the header and the optional fields from the stream's position. With ReadThumbnailFlag the
// thumbnail flag is read and a thumbnail is decoded into Thumbnail (when given; else skipped, so
// the stream stands at the first record); without it the stream stops just before the flag.
// Without a thumbnail a given Thumbnail is cleared. False for a wrong magic or a version of 0 or
// less. Damaged fields (description count, thumbnail block size) raise EIEException
// "File stream is corrupt: ...".
bool IEReadLayersStreamHeader(TStream* Stream, bool ReadThumbnailFlag, TIEBitmap* Thumbnail,
                              TIELayersStreamHeader& Header);
// Whether a layered stream starts at the stream's position (magic and a version above 0); the
// position is restored.
bool IEIsLayersStream(TStream* Stream);
