/*
 * Reads and checks the start of a layered stream and supplies the little-endian field readers and
 * writers for its other parts. IEIsLayersStream only peeks, while IEReadLayersStreamHeader
 * consumes the fields in stored order, with the version deciding which optional ones exist. A
 * wrong magic or version comes back as false; damage found after that goes through
 * IELayerRaiseCorrupt and throws.
 */
#include "io/layer_stream.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/file_types.h"
#include "core/stream_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"

const char IELayersStreamMagic[14] = "VEVOZADLAYERS";

// ---- Field helpers ----

void IELayerWriteU8(TStream* Stream, uint8_t v) { Stream->WriteBuffer(&v, 1); }

void IELayerWriteI32(TStream* Stream, int32_t v) {
  uint8_t b[4];
  IEPutLE32(b, uint32_t(v));
  Stream->WriteBuffer(b, 4);
}

void IELayerWriteF64(TStream* Stream, double v) {
  uint8_t b[8];
  // The bit pattern is stored, not a converted number, so IELayerReadF64 gets back exactly the
  // same value.
  IEPutLE64(b, std::bit_cast<uint64_t>(v));
  Stream->WriteBuffer(b, 8);
}

namespace {
// A plain cast would wrap 3000000000 to -1294967296; here it becomes 2147483647.
int32_t SaturateI32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}
} // namespace

int32_t IELayerRoundI32(double v) { return SaturateI32(IERound(v)); }
int32_t IELayerTruncI32(double v) { return SaturateI32(IETrunc(v)); }

uint8_t IELayerReadU8(TStream* Stream) {
  uint8_t v = 0;
  Stream->ReadBuffer(&v, 1);
  return v;
}

int32_t IELayerReadI32(TStream* Stream) {
  uint8_t b[4];
  Stream->ReadBuffer(b, 4);
  return int32_t(IEGetLE32(b));
}

double IELayerReadF64(TStream* Stream) {
  uint8_t b[8];
  Stream->ReadBuffer(b, 8);
  return std::bit_cast<double>(IEGetLE64(b));
}

bool IELayerReadBool(TStream* Stream) { return IELayerReadU8(Stream) != 0; }

void IELayerRaiseCorrupt(const std::string& What) {
  throw EIEException(ImagingErrorMessage(IEERR_STREAM_CORRUPT, 0) + ": " + What);
}

int32_t IELayerReadEnum(TStream* Stream, int32_t Count, const char* What) {
  const int32_t v = IELayerReadU8(Stream);
  // The value comes from an unsigned byte, so only the upper bound needs a test: with a Count of
  // 3, 0 to 2 pass.
  if (v >= Count) IELayerRaiseCorrupt(std::string(What) + " " + std::to_string(v) + " out of range");
  return v;
}

void IELayerCheckCount(TStream* Stream, int64_t Count, int64_t ItemSize, const char* What) {
  if (Count < 0) IELayerRaiseCorrupt(std::string(What) + " count " + std::to_string(Count));
  const int64_t left = IEStreamBytesLeft(Stream);
  if (left < 0 || Count == 0) return;
  // Dividing avoids the overflow that Count * ItemSize could run into. With 100 bytes left and
  // items of 12, 100 / 12 is 8, so 8 items pass and 9 raise.
  if (ItemSize > 0 && Count > left / ItemSize)
    IELayerRaiseCorrupt(std::string(What) + " needs " + std::to_string(Count) + " x " + std::to_string(ItemSize) +
                        " bytes, only " + std::to_string(left) + " left");
}

bool IEIsLayersStream(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t b[IELayersStreamHeaderSize] = {};
  const int64_t got = Stream->Read(b, IELayersStreamHeaderSize);
  Stream->SetPosition(pos);
  // Magic and version take 13 + 4 = 17 bytes, which is all this test needs, so a stream too short
  // for the whole 25-byte header can still pass.
  return got >= 17 && std::memcmp(b, IELayersStreamMagic, 13) == 0 && int32_t(IEGetLE32(b + 13)) > 0;
}

bool IEReadLayersStreamHeader(TStream* Stream, bool ReadThumbnailFlag, TIEBitmap* Thumbnail,
                              TIELayersStreamHeader& H) {
  H = TIELayersStreamHeader{};
  uint8_t b[IELayersStreamHeaderSize];
  if (Stream->Read(b, IELayersStreamHeaderSize) != IELayersStreamHeaderSize) return false;
  if (std::memcmp(b, IELayersStreamMagic, 13) != 0) return false;
  H.Version = int32_t(IEGetLE32(b + 13));
  H.CompressionFormat = int32_t(IEGetLE32(b + 17));
  H.LayerCount = int32_t(IEGetLE32(b + 21));
  if (H.Version <= 0) return false;
  // A field that the version lacks is not read and keeps its default, so HasBackground stays true
  // below 8002.
  if (H.Version >= 7000) {
    H.MaxWidth = IELayerReadI32(Stream);
    H.MaxHeight = IELayerReadI32(Stream);
    IELoadUnicodeStringFromStream(Stream, H.Description);
    if (H.Version >= 8002) H.HasBackground = IELayerReadBool(Stream);
    if (ReadThumbnailFlag) H.HasThumbnail = IELayerReadBool(Stream);
  }
  if (H.HasThumbnail && H.Version >= 7003) {
    const int64_t p = Stream->Position();
    const int32_t blockSize = IELayerReadI32(Stream);
    const int64_t size = Stream->Size();
    // The block size includes its own four bytes, since p was taken before reading it: with p =
    // 100 and a size of 50, 46 bytes follow and the block ends at 150. A negative stream size
    // turns off the upper test.
    if (blockSize < 4 || (size >= 0 && p + blockSize > size))
      IELayerRaiseCorrupt("thumbnail block size " + std::to_string(blockSize));
    if (Thumbnail && !Thumbnail->Read(Stream, H.Version >= 9030 ? iofJPEG : iofPNG))
      IELayerRaiseCorrupt("thumbnail image");
    // Goes by the stored size and not by where the decoder stopped, so the position is right even
    // when no image was decoded.
    Stream->SetPosition(p + blockSize);
  } else if (H.HasThumbnail) {
    // Before 7003 the PNG follows the flag with nothing telling its length: decode it to pass it.
    TIEBitmap scratch;
    if (!(Thumbnail ? Thumbnail : &scratch)->Read(Stream, iofPNG)) IELayerRaiseCorrupt("thumbnail image");
  } else if (Thumbnail) {
    Thumbnail->FreeImage(true);
  }
  return true;
}
