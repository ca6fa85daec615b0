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

// How an image layer's pixels are stored (the compression format of the container and of the
// records): a file-type id of the registry (TIOFileType), or one of the raw dumps below. Asked for
// when saving, IELayersByTransparency plus an id or a raw code means: that one when the image has
// transparent pixels, else JPEG.
constexpr int32_t IELayersRawPixels = -2;
constexpr int32_t IELayersZlibPixels = -1;
constexpr int32_t IELayersByTransparency = 10000;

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

// ---- Field helpers of the records and the kinds' own parts (little-endian) ----
void IELayerWriteU8(TStream* Stream, uint8_t v);
void IELayerWriteI32(TStream* Stream, int32_t v);
void IELayerWriteF64(TStream* Stream, double v);
// A double as the int32 a record stores: rounded (halves to even) or truncated, saturated.
int32_t IELayerRoundI32(double v);
int32_t IELayerTruncI32(double v);
// Short reads raise the stream's read error.
uint8_t IELayerReadU8(TStream* Stream);
int32_t IELayerReadI32(TStream* Stream);
double IELayerReadF64(TStream* Stream);
bool IELayerReadBool(TStream* Stream);
// An enumeration byte: a value of Count or above raises "File stream is corrupt: <What> ...".
int32_t IELayerReadEnum(TStream* Stream, int32_t Count, const char* What);
// Raises "File stream is corrupt: <What> ..." when Count is negative or Count items of ItemSize
// bytes need more than the stream has left.
void IELayerCheckCount(TStream* Stream, int64_t Count, int64_t ItemSize, const char* What);
[[noreturn]] void IELayerRaiseCorrupt(const std::string& What);
