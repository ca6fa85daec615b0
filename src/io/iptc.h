#pragma once
// IPTC IIM data sets of an image (caption, keywords, credits, ...) and their standard binary
// form, as JPEG (APP13 "Photoshop 3.0" resource 0x0404), TIFF (tag 33723) and PSD carry it.
// A TIOParams owns one.
//
// Items are (record number, data set number, bytes). Text items are stored as their bytes; this
// program's strings are UTF-8, which is also the system's default code page, so Strings() hands
// the bytes over unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

class TStream;

class TIEIPTCInfoList : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }

  // Append a copy; return the new index. A null buffer or a length <= 0 adds an item without data.
  int32_t AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  int32_t AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer, int32_t BufferLength);
  // Inserts at Idx (clamped to 0..Count).
  void InsertStringItem(int32_t Idx, int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  // First index with that record and data set, -1 when none.
  int32_t IndexOf(int32_t ARecordNumber, int32_t ADataSet) const;
  // Out of range: nothing.
  void DeleteItem(int32_t Idx);
  void Clear();
  // A copy of every item and of UserChanged; null (or the list itself) changes nothing.
  void Assign(const TIEIPTCInfoList* Source);

  // Readers: out of range give the empty text, 0, 0, nullptr and 0.
  std::string Strings(int32_t Idx) const;
  int32_t RecordNumber(int32_t Idx) const;
  int32_t DataSet(int32_t Idx) const;
  // Valid until the item changes; null also for an item without data.
  const uint8_t* GetItemData(int32_t Idx) const;
  int32_t GetItemLength(int32_t Idx) const;
  // Writers need an index within the list: otherwise EIEException "List index out of bounds (Idx)".
  void SetStrings(int32_t Idx, const std::string& Value);
  void SetRecordNumber(int32_t Idx, int32_t Value);
  void SetDataSet(int32_t Idx, int32_t Value);

  // Set by every change, also by loading from the parameter stream; cleared after loading a
  // standard buffer.
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool v) { fUserChanged = v; }

  // Parameter-stream form: int32 0 (ignored on reading), int32 count, per item three int32
  // (record, data set, length) and the data. A corrupt count or length raises EIEException
  // "File stream is corrupt ..." before allocating; the list is then empty.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  // The standard buffer: with WriteHeader, "Photoshop 3.0" + 8BIM resource 0x0404 around the
  // data sets; without, the record-version data set (2:00 = 2) first. Items of 2:00 and items
  // without data are skipped; data of 32768 bytes or more get the extended 4-byte length. Padded
  // to an even length. Empty for an empty list.
  std::vector<uint8_t> SaveToStandardBuffer(bool WriteHeader) const;
  // Clears, then reads the data sets of Buffer (with or without the Photoshop header); stops at
  // the first data set that runs past the end. True when at least one data set was read.
  bool LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength);

private:
  struct TItem {
    int32_t RecordNumber = 0;
    int32_t DataSet = 0;
    std::vector<uint8_t> Data;
  };
  TItem& At(int32_t Idx);
  std::vector<TItem> fItems;
  bool fUserChanged = false;
};
