#pragma once
// The application markers and comments of a JPEG file (APPn and COM segments), kept as read so
// that they can be shown, edited and written back in order. A TIOParams owns one; the JPEG
// reader fills it, the JPEG writer emits it after Sort().
//
// A payload is the bytes after the segment's two-byte length field. A JPEG segment cannot carry
// more than 65535 bytes, so every entry point that takes a payload refuses a longer one with
// EIEException instead of cutting it short (the writer has a stricter limit of its own: 65533).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/object.h"

class TStream;
class TCustomMemoryStream;

// The largest payload a marker may hold.
inline constexpr size_t IEMaxMarkerPayload = 0xFFFF;

class TIEMarkerList : public TObject {
public:
  TIEMarkerList();
  ~TIEMarkerList() override;
  TIEMarkerList(const TIEMarkerList&) = delete;
  TIEMarkerList& operator=(const TIEMarkerList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }

  // Appends a copy of DataLen bytes at Data (Data may be null only when DataLen is 0) under the
  // code Marker (0xE0..0xEF for APP0..APP15, 0xFE for COM); returns the new index.
  // DataLen above IEMaxMarkerPayload raises EIEException and changes nothing.
  int32_t AddMarker(uint8_t Marker, const void* Data, size_t DataLen);
  // Inserts a copy at Idx (clamped to 0..Count). Same payload rules as AddMarker.
  void InsertMarker(int32_t Idx, const void* Data, uint8_t Marker, size_t DataLen);
  // Replaces code and payload of entry Idx; an index out of range changes nothing. Same payload
  // rules as AddMarker.
  void SetMarker(int32_t Idx, uint8_t Marker, const void* Data, size_t DataLen);

  // Code, payload size and payload bytes of entry Idx. Out of range: 0, 0 and nullptr; an empty
  // payload also gives nullptr. The pointer is valid until the entry changes.
  uint8_t GetMarkerType(int32_t Idx) const;
  uint16_t GetMarkerLength(int32_t Idx) const;
  const uint8_t* GetMarkerData(int32_t Idx) const;
  // A read-only stream over the payload, positioned at 0; owned by the list and valid until the
  // entry changes. Null out of range.
  TStream* GetMarkerStream(int32_t Idx);

  // First index with that code, -1 when none.
  int32_t IndexOf(uint8_t Marker) const;

  // Out of range: nothing.
  void DeleteMarker(int32_t Idx);
  // Deletes every marker with that code.
  void DeleteMarkerInstances(uint8_t MarkerType);
  // Deletes every marker whose code is not in Types; the rest keep their order.
  void ClearExcept(const std::vector<uint8_t>& Types);
  void Clear();
  // A copy of every marker; null (or the list itself) changes nothing.
  void Assign(const TIEMarkerList* Source);

  // Stream form (inside the parameter stream): byte 0, int32 count, per marker: code byte, int32
  // length, payload. Loading clears first and ignores the leading byte; a negative count or
  // length, one the stream cannot hold, or a payload over IEMaxMarkerPayload raises EIEException
  // "File stream is corrupt ..." before anything is allocated.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  // The order the JPEG writer emits: by code ascending (not stable); ICC profile chunks ("ICC_PROFILE"
  // APP2 payloads over 13 bytes) by their sequence number; then an EXIF APP1 block moved before
  // the other APP1 markers (XMP and the like).
  void Sort();

private:
  struct TItem;
  std::vector<std::unique_ptr<TItem>> fItems;
};
