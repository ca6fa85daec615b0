/*
 * Keeps the markers of a JPEG file as an ordered list of code and payload, edited by index and
 * stored through the parameter stream. New payloads come in through CopyPayload, which checks and
 * copies them, while LoadFromStream makes its own checks. Each entry is a separate heap object and
 * keeps its address while the list around it grows, shrinks or is sorted. The streams from
 * GetMarkerStream depend on that, because they look straight into an entry's bytes.
 */
#include "io/marker_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/lists.h"
#include "io/io_params_stream_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP2 = 0xE2;

// A read-only view of one payload, handed out by GetMarkerStream.
class TIEPayloadStream : public TCustomMemoryStream {
public:
  void Attach(std::vector<uint8_t>& Data) {
    // Borrows the vector's storage without a copy, so Attach has to be called again whenever Data
    // gets new storage.
    SetPointer(Data.empty() ? nullptr : Data.data(), int64_t(Data.size()));
    fPosition = 0;
  }
};

void CheckPayloadLength(size_t DataLen) {
  if (DataLen > IEMaxMarkerPayload)
    throw EIEException("A JPEG marker of " + std::to_string(DataLen) + " bytes is too long (at most " +
                       std::to_string(IEMaxMarkerPayload) + ")");
}

std::vector<uint8_t> CopyPayload(const void* Data, size_t DataLen) {
  // Comes before the copy, so a length over the limit costs no allocation: 65535 passes, 65536
  // raises.
  CheckPayloadLength(DataLen);
  if (DataLen > 0 && !Data) throw EIEException("A JPEG marker of " + std::to_string(DataLen) + " bytes has no data");
  const auto* p = static_cast<const uint8_t*>(Data);
  return DataLen ? std::vector<uint8_t>(p, p + DataLen) : std::vector<uint8_t>();
}

// "Exif" up to the first zero byte (or the end of a block of at least 4 bytes).
bool IsEXIFBlock(const std::vector<uint8_t>& D) {
  if (D.size() < 4) return false;
  // "Exif" followed by a zero gives 4 and matches; "Exifs" gives 5 and fails. A block of just the
  // four letters matches too, as find then returns end().
  const size_t textLen = size_t(std::find(D.begin(), D.end(), uint8_t(0)) - D.begin());
  return textLen == 4 && std::memcmp(D.data(), "Exif", 4) == 0;
}

// An ICC profile chunk: "ICC_PROFILE", a zero byte, sequence number, chunk count, profile bytes.
bool IsICCChunk(uint8_t Type, const std::vector<uint8_t>& D) {
  // More than 13 bytes means that index 12, the sequence number, exists, so Sort can read it
  // without a check of its own.
  return Type == kAPP2 && D.size() > 13 && std::memcmp(D.data(), "ICC_PROFILE", 11) == 0;
}

} // namespace

// View points into Data of the same object. It is declared after Data and so destroyed before the
// bytes it looks at.
struct TIEMarkerList::TItem {
  uint8_t Type = 0;
  std::vector<uint8_t> Data;
  std::unique_ptr<TIEPayloadStream> View; // made on demand
};

TIEMarkerList::TIEMarkerList() = default;
// Defined here because destroying the unique_ptr elements needs the complete TItem, which the
// header only declares.
TIEMarkerList::~TIEMarkerList() = default;

int32_t TIEMarkerList::AddMarker(uint8_t Marker, const void* Data, size_t DataLen) {
  auto item = std::make_unique<TItem>();
  item->Type = Marker;
  // May throw; the item is not in the list yet, so the list stays as it was.
  item->Data = CopyPayload(Data, DataLen);
  fItems.push_back(std::move(item));
  return Count() - 1;
}

// Takes Data before Marker, unlike AddMarker and SetMarker.
void TIEMarkerList::InsertMarker(int32_t Idx, const void* Data, uint8_t Marker, size_t DataLen) {
  auto item = std::make_unique<TItem>();
  item->Type = Marker;
  item->Data = CopyPayload(Data, DataLen);
  Idx = std::clamp(Idx, 0, Count());
  fItems.insert(fItems.begin() + Idx, std::move(item));
}

void TIEMarkerList::SetMarker(int32_t Idx, uint8_t Marker, const void* Data, size_t DataLen) {
  // Copied before the index test, so a bad payload raises even when the index is out of range. The
  // old bytes are still there at this point, so Data may point into this very entry.
  std::vector<uint8_t> payload = CopyPayload(Data, DataLen);
  if (Idx < 0 || Idx >= Count()) return;
  TItem& it = *fItems[size_t(Idx)];
  it.Type = Marker;
  it.Data = std::move(payload);
  // The move replaced the storage the view looked at. A stream handed out earlier now shows the
  // new payload from position 0.
  if (it.View) it.View->Attach(it.Data);
}

uint8_t TIEMarkerList::GetMarkerType(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? fItems[size_t(Idx)]->Type : 0;
}

uint16_t TIEMarkerList::GetMarkerLength(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? uint16_t(fItems[size_t(Idx)]->Data.size()) : 0;
}

const uint8_t* TIEMarkerList::GetMarkerData(int32_t Idx) const {
  if (Idx < 0 || Idx >= Count() || fItems[size_t(Idx)]->Data.empty()) return nullptr;
  return fItems[size_t(Idx)]->Data.data();
}

TStream* TIEMarkerList::GetMarkerStream(int32_t Idx) {
  if (Idx < 0 || Idx >= Count()) return nullptr;
  TItem& it = *fItems[size_t(Idx)];
  // There is one stream per entry: a second call returns the same object, rewound to 0, so two
  // readers of an entry would share its position.
  if (!it.View) it.View = std::make_unique<TIEPayloadStream>();
  it.View->Attach(it.Data);
  return it.View.get();
}

int32_t TIEMarkerList::IndexOf(uint8_t Marker) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[size_t(i)]->Type == Marker) return i;
  return -1;
}

void TIEMarkerList::DeleteMarker(int32_t Idx) {
  if (Idx >= 0 && Idx < Count()) fItems.erase(fItems.begin() + Idx);
}

void TIEMarkerList::DeleteMarkerInstances(uint8_t MarkerType) {
  std::erase_if(fItems, [&](const std::unique_ptr<TItem>& it) { return it->Type == MarkerType; });
}

void TIEMarkerList::ClearExcept(const std::vector<uint8_t>& Types) {
  std::erase_if(fItems, [&](const std::unique_ptr<TItem>& it) {
    // With an empty Types nothing is found, so every marker is deleted.
    return std::find(Types.begin(), Types.end(), it->Type) == Types.end();
  });
}

void TIEMarkerList::Clear() {
  fItems.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
  if (!Source || Source == this) return;
  std::vector<std::unique_ptr<TItem>> copy;
  copy.reserve(Source->fItems.size());
  for (const auto& src : Source->fItems) {
    auto item = std::make_unique<TItem>();
    item->Type = src->Type;
    item->Data = src->Data;
    // View is left unset in the copy, since the source's view looks at the source's bytes.
    copy.push_back(std::move(item));
  }
  // The old entries go only here, and the streams handed out for them go with them.
  fItems = std::move(copy);
}

void TIEMarkerList::SaveToStream(TStream* Stream) const {
  IEPWriteU8(Stream, 0);
  IEPWriteI32(Stream, Count());
  for (const auto& it : fItems) {
    IEPWriteU8(Stream, it->Type);
    IEPWriteI32(Stream, int32_t(it->Data.size()));
    IEPWriteBytes(Stream, it->Data.data(), int64_t(it->Data.size()));
  }
}

void TIEMarkerList::LoadFromStream(TStream* Stream) {
  Clear();
  (void)IEPReadU8(Stream);
  const int32_t count = IEPReadI32(Stream);
  // A marker takes at least 5 bytes, its code and an int32 length, so 10 markers need at least 50.
  IEPCheckCount(Stream, count, 5, "the JPEG marker list");
  std::vector<std::unique_ptr<TItem>> items;
  for (int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<TItem>();
    item->Type = IEPReadU8(Stream);
    const int32_t len = IEPReadI32(Stream);
    // Catches only lengths above the limit; a negative one passes this test and is left to
    // IEPReadBytes.
    if (len > int32_t(IEMaxMarkerPayload)) IEPRaiseCorrupt("a JPEG marker of " + std::to_string(len) + " bytes");
    item->Data = IEPReadBytes(Stream, len, "a JPEG marker");
    items.push_back(std::move(item));
  }
  fItems = std::move(items);
}

void TIEMarkerList::Sort() {
  // Exchanges the pointers only, so payloads and their views stay where they are.
  auto swap = [this](int32_t a, int32_t b) { std::swap(fItems[size_t(a)], fItems[size_t(b)]); };
  auto compare = [this](int32_t a, int32_t b) -> int {
    const TItem& x = *fItems[size_t(a)];
    const TItem& y = *fItems[size_t(b)];
    // Chunk 3 against chunk 1 gives 3 - 1 = 2, a positive result, so chunk 1 belongs first. The
    // type codes alone would call them equal and could leave the profile's parts out of order.
    if (IsICCChunk(x.Type, x.Data) && IsICCChunk(y.Type, y.Data)) return int(x.Data[12]) - int(y.Data[12]);
    return int(x.Type) - int(y.Type);
  };
  IEQuickSort(Count(), swap, compare);

  // After the sort the APP1 markers stand together and first is the front of their run. An XMP
  // block followed by an EXIF block is turned into EXIF, XMP; the displaced marker takes the EXIF
  // block's old place.
  const int32_t first = IndexOf(kAPP1);
  if (first < 0) return;
  for (int32_t j = first + 1; j < Count(); ++j) {
    const TItem& it = *fItems[size_t(j)];
    if (it.Type == kAPP1 && IsEXIFBlock(it.Data)) swap(first, j);
  }
}
