#include "io/photoshop_resources.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/endian.h"

namespace {

constexpr char kPhotoshopId[] = "Photoshop 3.0"; // and its zero byte

} // namespace

bool IEFindPhotoshopResource(const uint8_t* Data, size_t Size, uint16_t Id, size_t& At, size_t& Length) {
  if (!Data || Size < sizeof kPhotoshopId || std::memcmp(Data, kPhotoshopId, sizeof kPhotoshopId) != 0)
    return false;
  size_t pos = sizeof kPhotoshopId;
  while (Size - pos >= 7) {
    const bool ours = std::memcmp(Data + pos, "8BIM", 4) == 0;
    const uint16_t id = IEGetBE16(Data + pos + 4);
    size_t name = size_t(Data[pos + 6]) + 1;
    name += name & 1;
    pos += 6;
    if (Size - pos < name + 4) return false;
    pos += name;
    const size_t size = IEGetBE32(Data + pos);
    pos += 4;
    if (ours && id == Id) {
      At = pos;
      Length = std::min(size, Size - pos);
      return true;
    }
    // The last resource's padding byte may be missing.
    const size_t padded = size + (size & 1);
    if (padded > Size - pos) return false;
    pos += padded;
  }
  return false;
}

bool IEReadPhotoshopResolution(const uint8_t* Data, size_t Size, double& X, double& Y) {
  size_t at = 0, n = 0;
  if (!IEFindPhotoshopResource(Data, Size, kIEPhotoshopResolutionResource, at, n) ||
      n < kIEPhotoshopResolutionSize)
    return false;
  X = IEGetBE32(Data + at) / 65536.0;
  Y = IEGetBE32(Data + at + 8) / 65536.0;
  return X > 0 && Y > 0;
}
