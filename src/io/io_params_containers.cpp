/*
 * Keeps an annotation block as raw bytes with a flag that says whether they are vector objects or
 * layers, and converts it to and from its stored forms. In a buffer, a 12-byte magic ahead of the
 * data carries the kind. In the parameter stream just a size and the data are written, so loading
 * has to work the kind out from the data. The TIFF queries run the buffer's magic test on a tag's
 * raw bytes and fill no object.
 */
#include "io/io_params_containers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "io/io_params_stream_io.h"
#include "io/tiff_tags.h"
#include "io/layer_stream.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// ---------------------------------------------------------------- TIEVevozAdAnnot

namespace {
// The lengths, 12, 12 and 13 characters, are repeated as plain numbers in the compares and offsets
// below, so a changed magic needs those changed too.
constexpr char kVectMagic[] = "VEVOZADANNOT";
constexpr char kLayersMagic[] = "IENVIEWANNOT";
constexpr char kLayersStreamMagic[] = "VEVOZADLAYERS";
} // namespace

void TIEVevozAdAnnot::Clear() {
  fData.clear();
  fIEVectObjects = true;
}

void TIEVevozAdAnnot::Assign(const TIEVevozAdAnnot* Source) {
  if (!Source || Source == this) return;
  fData = Source->fData;
  fIEVectObjects = Source->fIEVectObjects;
}

// IsIEVectObjects is written only when a magic matches; otherwise the caller's value stays.
bool TIEVevozAdAnnot::BufferContainsVevozAdAnnot(const void* Buffer, int32_t BufLen, bool& IsIEVectObjects) {
  if (!Buffer || BufLen < 12) return false;
  if (std::memcmp(Buffer, kVectMagic, 12) == 0) {
    IsIEVectObjects = true;
    return true;
  }
  if (std::memcmp(Buffer, kLayersMagic, 12) == 0) {
    IsIEVectObjects = false;
    return true;
  }
  return false;
}

void TIEVevozAdAnnot::LoadFromBuffer(const void* Buffer, int32_t BufLen) {
  Clear();
  bool vect = true;
  if (!BufferContainsVevozAdAnnot(Buffer, BufLen, vect)) return;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  // A buffer of exactly 12 bytes is accepted and leaves the data empty, and SaveToBuffer then
  // returns nothing, not even the magic.
  fData.assign(p + 12, p + BufLen);
  fIEVectObjects = vect;
}

std::vector<uint8_t> TIEVevozAdAnnot::SaveToBuffer() const {
  if (fData.empty()) return {};
  std::vector<uint8_t> out(fIEVectObjects ? kVectMagic : kLayersMagic,
                           (fIEVectObjects ? kVectMagic : kLayersMagic) + 12);
  out.insert(out.end(), fData.begin(), fData.end());
  return out;
}

void TIEVevozAdAnnot::SaveToStream(TStream* Stream) const {
  IEPWriteI32(Stream, int32_t(fData.size()));
  IEPWriteBytes(Stream, fData.data(), int64_t(fData.size()));
}

void TIEVevozAdAnnot::LoadFromStream(TStream* Stream) {
  const int32_t size = IEPReadI32(Stream);
  fData = IEPReadBytes(Stream, size, "the annotation block");
  // Data that do not even start with the layers magic cannot be a layers stream.
  const bool maybeLayers = fData.size() >= 13 && std::memcmp(fData.data(), kLayersStreamMagic, 13) == 0;
  fIEVectObjects = true;
  if (maybeLayers) {
    // Layers only when the block reads as a layered stream with at least one layer.
    TMemoryStream m;
    // The header reader works on a stream, so the block is copied into one and rewound to its
    // start.
    m.WriteBuffer(fData.data(), int64_t(fData.size()));
    m.SetPosition(0);
    TIELayersStreamHeader h;
    try {
      if (IEReadLayersStreamHeader(&m, false, nullptr, h) && h.LayerCount >= 1) fIEVectObjects = false;
    } catch (const EIEException&) {
      // a damaged header is no layers stream
    }
  }
}

namespace {

bool TagsHoldVevozAdAnnot(TIETIFTagsReader* Tags) {
  const int32_t tag = GetGlobalSettings()->ObjectsTIFFTag();
  // The range test comes before the cast to 16 bits, which would otherwise turn 65536 into tag 0.
  // A setting outside the range means no block is found.
  if (!Tags || tag < 0 || tag > 65535 || !Tags->TagExists(uint16_t(tag))) return false;
  const std::vector<uint8_t> data = Tags->GetRawData(uint16_t(tag));
  bool vect = false;
  const int32_t n = int32_t(std::min<size_t>(data.size(), INT32_MAX));
  return TIEVevozAdAnnot::BufferContainsVevozAdAnnot(data.data(), n, vect);
}

} // namespace

bool TIEVevozAdAnnot::TIFFContainsVevozAdAnnot(TStream* Stream, int32_t ImageIndex) {
  const int64_t at = Stream->Position();
  bool found = false;
  try {
    found = TagsHoldVevozAdAnnot(TIETIFTagsReader::CreateFromStream(Stream, ImageIndex).get());
  } catch (...) {
    // The position is put back on failure too, before the exception goes on to the caller.
    Stream->SetPosition(at);
    throw;
  }
  Stream->SetPosition(at);
  return found;
}

bool TIEVevozAdAnnot::TIFFContainsVevozAdAnnot(const std::string& FileName, int32_t ImageIndex) {
  return TagsHoldVevozAdAnnot(TIETIFTagsReader::CreateFromFile(FileName, ImageIndex).get());
}
