#include "io/photoshop_resources.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/endian.h"

namespace {

constexpr char kPhotoshopId[] = "Photoshop 3.0"; // and its zero byte
static_assert(sizeof kPhotoshopId == kIEPhotoshopHeaderSize);

// A resource's signature, id, shortest name (its length byte and the padding) and size.
constexpr size_t kSmallestHead = 4 + 2 + 2 + 4;

} // namespace

TIEPhotoshopResourceWalker::TIEPhotoshopResourceWalker(const uint8_t* Data, size_t Size)
    : fData(Data), fSize(Data ? Size : 0), fPos(kIEPhotoshopHeaderSize), fWholeEnd(kIEPhotoshopHeaderSize),
      fValid(Data && Size >= kIEPhotoshopHeaderSize &&
             std::memcmp(Data, kPhotoshopId, kIEPhotoshopHeaderSize) == 0),
      fDone(!fValid) {
  if (!fValid) fWholeEnd = 0;
}

bool TIEPhotoshopResourceWalker::Next(TIEPhotoshopResource& R) {
  if (fDone || fPos >= fSize) {
    fDone = true;
    return false;
  }
  // fPos <= fSize from here on, and every step below is checked against what is left.
  const uint8_t* d = fData;
  const size_t start = fPos;
  if (fSize - start < kSmallestHead) {
    fDone = true;
    return false;
  }
  // The name: its length byte and text, padded to an even length.
  size_t name = size_t(d[start + 6]) + 1;
  name += name & 1;
  if (fSize - start - 6 < name + 4) {
    fDone = true;
    return false;
  }
  const size_t at = start + 6 + name + 4;
  const size_t size = IEGetBE32(d + at - 4);
  R.Ours = std::memcmp(d + start, "8BIM", 4) == 0;
  R.Id = IEGetBE16(d + start + 4);
  R.Start = start;
  R.At = at;
  const size_t left = fSize - at;
  if (size > left) {
    // The data run past the end: what there is, and the walk ends here.
    R.Length = left;
    R.End = fSize;
    R.Whole = false;
    fDone = true;
    return true;
  }
  R.Length = size;
  // The last resource's padding byte may be missing.
  R.End = at + std::min(size + (size & 1), left);
  R.Whole = true;
  fPos = fWholeEnd = R.End;
  return true;
}

bool IEFindPhotoshopResource(const uint8_t* Data, size_t Size, uint16_t Id, size_t& At, size_t& Length) {
  TIEPhotoshopResourceWalker walk(Data, Size);
  TIEPhotoshopResource r;
  while (walk.Next(r))
    if (r.Ours && r.Id == Id) {
      At = r.At;
      Length = r.Length;
      return true;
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

bool IEReplacePhotoshopResource(const uint8_t* Data, size_t Size, uint16_t Id, const std::vector<uint8_t>& Resource,
                                std::vector<uint8_t>& Out) {
  TIEPhotoshopResourceWalker walk(Data, Size);
  if (!walk.Valid()) return false;
  std::vector<uint8_t> kept(Data, Data + kIEPhotoshopHeaderSize);
  bool placed = false;
  TIEPhotoshopResource r;
  while (walk.Next(r)) {
    if (!r.Whole) break;
    if (r.Ours && r.Id == Id) {
      if (!placed) kept.insert(kept.end(), Resource.begin(), Resource.end());
      placed = true;
      continue;
    }
    kept.insert(kept.end(), Data + r.Start, Data + r.End);
    // The last resource's missing padding byte: what follows it starts on an even offset.
    if ((r.End - r.At) & 1) kept.push_back(0);
  }
  if (!placed) kept.insert(kept.end(), Resource.begin(), Resource.end());
  // The damaged rest, as it was.
  kept.insert(kept.end(), Data + walk.WholeEnd(), Data + Size);
  if (kept.size() == kIEPhotoshopHeaderSize) kept.clear();
  Out = std::move(kept);
  return true;
}
