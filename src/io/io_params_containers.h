#pragma once
// The metadata containers a TIOParams owns: the two annotation kinds and the DICOM tag set; the
// JPEG markers (io/marker_list.h), IPTC records (io/iptc.h) and the EXIF maker note
// (codecs/tiff_tags.h) come in through their own headers.
//
// Each class here holds what the parameters themselves need of it (emptying, copying, the form
// inside the parameter stream, the few look-ups the parameters make). The codecs that fill them
// bring the rest of each class with them: the annotation buffers and drawing, the DICOM
// dictionary and tag editing, the TIFF maker-note tags.
//
// Stream readers here trust no count: a negative count or one that needs more bytes than the
// stream has left raises EIEException "File stream is corrupt" before anything is allocated.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff_tags.h" // TIETagsHandler, the EXIF maker note
#include "io/iptc.h"
#include "io/marker_list.h"
#include "platform/rtl/object.h"

class TStream;
class TIOParams;

// ---- Annotations of the standard TIFF annotation tag ----
// Objects come only from the tag's buffer, which the TIFF codec reads; until it does, the list
// stays empty. The parameter stream carries nothing of them.
class TIEImagingAnnot : public TObject {
public:
  explicit TIEImagingAnnot(TIOParams* Parent) : fParent(Parent) {}
  TIOParams* Parent() const { return fParent; }
  int32_t ObjectsCount() const { return 0; }
  void Clear() {}
  void Assign(const TIEImagingAnnot*) {}
  void SaveToStream(TStream*) const {}
  void LoadFromStream(TStream*) {}

private:
  TIOParams* fParent;
};

// ---- The program's own annotation block: a vector-object stream or a layers stream ----
class TIEVevozAdAnnot : public TObject {
public:
  explicit TIEVevozAdAnnot(TIOParams* Parent) : fParent(Parent) {}
  TIOParams* Parent() const { return fParent; }
  // True when the data are vector objects, false for layers; true after creation.
  bool HasVectorialObjects() const { return fIEVectObjects; }
  bool IsEmpty() const { return fData.empty(); }
  const std::vector<uint8_t>& Data() const { return fData; }
  void Clear();
  void Assign(const TIEVevozAdAnnot* Source);

  // Buffer form: "VEVOZADANNOT" (vector objects) or "IENVIEWANNOT" (layers), then the data.
  static bool BufferContainsVevozAdAnnot(const void* Buffer, int32_t BufLen, bool& IsIEVectObjects);
  // Clears; takes the data when the buffer starts with either magic.
  void LoadFromBuffer(const void* Buffer, int32_t BufLen);
  // Empty when there are no data.
  std::vector<uint8_t> SaveToBuffer() const;

  // Stream form: int32 size and the data. Loaded data are vector objects unless they read as a
  // layers stream holding a layer; telling that needs the layers subsystem's header reader.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

private:
  TIOParams* fParent;
  std::vector<uint8_t> fData;
  bool fIEVectObjects = true;
};

// ---- DICOM tags ----
// clang-format off
enum TIEDicomTagType : int {
  dvAE, dvAS, dvAT, dvCS, dvDA, dvDS, dvDT, dvFD, dvFL, dvIS, dvLO, dvLT, dvOB, dvOF, dvOW,
  dvPN, dvSH, dvSL, dvSQ, dvSS, dvST, dvTM, dvUI, dvUL, dvUN, dvUR, dvUS, dvUT, dvUSorSS, dvUnknown
};
// clang-format on

class TIEDicomTags;

struct TIEDicomTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  TIEDicomTagType DataType = dvUnknown;
  // The value plus a terminating 0 byte; empty when DataLen is 0.
  std::vector<uint8_t> Data;
  int32_t DataLen = 0;
  // Nested data sets of a sequence item; empty when none.
  std::vector<std::unique_ptr<TIEDicomTags>> Children;
};

// The tags in (group, element) order, each owned with its value and nested sets.
class TIEDicomTags : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(fTags.size()); }
  // Null out of range or when absent.
  const TIEDicomTag* GetTag(int32_t Index) const;
  int32_t IndexOf(uint16_t Group, uint16_t Element) const;
  // The value of a string tag up to its first 0 byte; empty for a missing tag or one without data.
  std::string GetTagString(uint16_t Group, uint16_t Element) const;
  // Stores the text (padded to an even length, with a 0 byte for UI and OB, else a blank) in
  // sorted place; ReplaceIfExist drops every other tag of that group and element. The value
  // representation comes from the DICOM dictionary, of which only the file meta and character
  // set entries the parameters write exist yet (others: EIEException "... is not available yet").
  void SetTagString(uint16_t Group, uint16_t Element, const std::string& Value, bool ReplaceIfExist);
  void DeleteTag(int32_t Index);
  void Clear() { fTags.clear(); }
  // Deep copy of Source.
  void Assign(const TIEDicomTags* Source);

  // Stream form, version 3: version byte, int32 count, per tag the 20-byte record, the value,
  // an int32 count of nested sets and the sets. Reading takes versions 0 to 3 and appends to the
  // tags present.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

private:
  int32_t Insert(std::unique_ptr<TIEDicomTag> Tag, bool ReplaceIfExist);
  void LoadLevel(TStream* Stream, int32_t Depth);
  std::vector<std::unique_ptr<TIEDicomTag>> fTags;
};

