/*
 * Recognises a layered stream and reads the head of its container. IEIsLayersStream only peeks and
 * puts the position back, while IEReadLayersStreamHeader consumes what it reads, also when it
 * answers false. Which optional fields are read depends on the version, so their order and version
 * limits are the format itself.
 */
#include "layers/layer_stream.h"

#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/stream_io.h"
#include "layers/layer_record.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

const char IELayersStreamMagic[14] = "VEVOZADLAYERS";

bool IEIsLayersStream(TStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t b[IELayersStreamHeaderSize] = {};
  const int64_t got = Stream->Read(b, IELayersStreamHeaderSize);
  Stream->SetPosition(pos);
  // 17 bytes are the 13 of the magic plus the 4 of the version, so a stream too short for the
  // whole 25-byte header is still recognised.
  return got >= 17 && std::memcmp(b, IELayersStreamMagic, 13) == 0 && int32_t(IEGetLE32(b + 13)) > 0;
}

bool IEReadLayersStreamHeader(TStream* Stream, bool ReadThumbnailFlag, TIEBitmap* Thumbnail,
                              TIELayersStreamHeader& H) {
  // Reset first, so that fields the version lacks hold their defaults: below 8002 HasBackground
  // stays true.
  H = TIELayersStreamHeader{};
  uint8_t b[IELayersStreamHeaderSize];
  if (Stream->Read(b, IELayersStreamHeaderSize) != IELayersStreamHeaderSize) return false;
  if (std::memcmp(b, IELayersStreamMagic, 13) != 0) return false;
  H.Version = int32_t(IEGetLE32(b + 13));
  H.CompressionFormat = int32_t(IEGetLE32(b + 17));
  H.LayerCount = int32_t(IEGetLE32(b + 21));
  if (H.Version <= 0) return false;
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
    // The block size counts its own four bytes, hence the minimum of 4. A negative stream size
    // switches the upper check off.
    if (blockSize < 4 || (size >= 0 && p + blockSize > size))
      IELayerRaiseCorrupt("thumbnail block size " + std::to_string(blockSize));
    if (Thumbnail && !Thumbnail->Read(Stream, H.Version >= 9030 ? 3 : 8))
      IELayerRaiseCorrupt("thumbnail image");
    // Goes to the block's end however many bytes the decoder took, or when it did not run.
    Stream->SetPosition(p + blockSize);
  } else if (H.HasThumbnail) {
    // Before 7003 the PNG follows the flag with nothing telling its length: decode it to pass it.
    TIEBitmap scratch;
    if (!(Thumbnail ? Thumbnail : &scratch)->Read(Stream, 8)) IELayerRaiseCorrupt("thumbnail image");
  } else if (Thumbnail) {
    Thumbnail->FreeImage(true);
  }
  return true;
}
