#include "io/io_params_containers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/io_params_stream_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// ---------------------------------------------------------------- TIEVevozAdAnnot

namespace {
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
  if (maybeLayers) IENotAvailableYet("IEReadLayersStreamHeader");
  fIEVectObjects = true;
}

// ---------------------------------------------------------------- TIEDicomTags

namespace {

// Deeper nesting than any real data set has is taken as damage rather than recursed into.
constexpr int32_t kMaxDicomDepth = 64;

bool IsDicomStringType(TIEDicomTagType t) {
  switch (t) {
  case dvAE:
  case dvAS:
  case dvCS:
  case dvDA:
  case dvDS:
  case dvDT:
  case dvIS:
  case dvLO:
  case dvLT:
  case dvPN:
  case dvSH:
  case dvST:
  case dvTM:
  case dvUI:
  case dvUT:
    return true;
  default:
    return false;
  }
}

// The value representation of a tag from the DICOM dictionary. Only the entries the parameters
// write are known until the dictionary itself exists.
TIEDicomTagType DicomVR(uint16_t Group, uint16_t Element) {
  if (Group == 0x0002 && Element == 0x0010) return dvUI; // Transfer Syntax UID
  if (Group == 0x0008 && Element == 0x0005) return dvCS; // Specific Character Set
  IENotAvailableYet("GetDicomVREntry");
}

std::unique_ptr<TIEDicomTag> CopyTag(const TIEDicomTag& src) {
  auto t = std::make_unique<TIEDicomTag>();
  t->Group = src.Group;
  t->Element = src.Element;
  t->DataType = src.DataType;
  t->Data = src.Data;
  t->DataLen = src.DataLen;
  for (const auto& child : src.Children) {
    auto c = std::make_unique<TIEDicomTags>();
    c->Assign(child.get());
    t->Children.push_back(std::move(c));
  }
  return t;
}

} // namespace

const TIEDicomTag* TIEDicomTags::GetTag(int32_t Index) const {
  return Index >= 0 && Index < Count() ? fTags[size_t(Index)].get() : nullptr;
}

int32_t TIEDicomTags::IndexOf(uint16_t Group, uint16_t Element) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fTags[size_t(i)]->Group == Group && fTags[size_t(i)]->Element == Element) return i;
  return -1;
}

std::string TIEDicomTags::GetTagString(uint16_t Group, uint16_t Element) const {
  const TIEDicomTag* t = GetTag(IndexOf(Group, Element));
  if (!t || t->DataLen <= 0 || t->Data.empty()) return {};
  const auto end = std::find(t->Data.begin(), t->Data.begin() + t->DataLen, uint8_t(0));
  return std::string(t->Data.begin(), end);
}

int32_t TIEDicomTags::Insert(std::unique_ptr<TIEDicomTag> Tag, bool ReplaceIfExist) {
  const uint16_t g = Tag->Group, e = Tag->Element;
  int32_t at = Count();
  for (int32_t i = 0; i < Count(); ++i) {
    const TIEDicomTag& t = *fTags[size_t(i)];
    if ((t.Group == g && t.Element >= e) || t.Group > g) {
      at = i;
      break;
    }
  }
  int32_t index;
  if (at < Count() && fTags[size_t(at)]->Group == g && fTags[size_t(at)]->Element == e) {
    if (ReplaceIfExist) {
      fTags[size_t(at)] = std::move(Tag);
      index = at;
    } else {
      index = at + 1;
      fTags.insert(fTags.begin() + index, std::move(Tag));
    }
  } else {
    index = at;
    fTags.insert(fTags.begin() + index, std::move(Tag));
  }
  if (ReplaceIfExist) {
    for (int32_t i = Count() - 1; i >= 0; --i) {
      if (i != index && fTags[size_t(i)]->Group == g && fTags[size_t(i)]->Element == e) {
        fTags.erase(fTags.begin() + i);
        if (i < index) --index;
      }
    }
  }
  return index;
}

void TIEDicomTags::SetTagString(uint16_t Group, uint16_t Element, const std::string& Value,
                                bool ReplaceIfExist) {
  auto tag = std::make_unique<TIEDicomTag>();
  tag->Group = Group;
  tag->Element = Element;
  tag->DataType = DicomVR(Group, Element);
  std::string v = Value;
  while (v.size() % 2 == 1 || v.empty())
    v.push_back(tag->DataType == dvOB || tag->DataType == dvUI ? '\0' : ' ');
  if (!IsDicomStringType(tag->DataType)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Tag %04X,%04X cannot be a string", Group, Element);
    throw EIEException(buf);
  }
  tag->DataLen = int32_t(v.size());
  tag->Data.assign(v.begin(), v.end());
  tag->Data.push_back(0);
  Insert(std::move(tag), ReplaceIfExist);
}

void TIEDicomTags::DeleteTag(int32_t Index) {
  if (Index >= 0 && Index < Count()) fTags.erase(fTags.begin() + Index);
}

void TIEDicomTags::Assign(const TIEDicomTags* Source) {
  if (!Source || Source == this) return;
  std::vector<std::unique_ptr<TIEDicomTag>> copy;
  for (const auto& t : Source->fTags)
    copy.push_back(CopyTag(*t));
  fTags = std::move(copy);
}

void TIEDicomTags::SaveToStream(TStream* Stream) const {
  IEPWriteU8(Stream, 3);
  IEPWriteI32(Stream, Count());
  for (const auto& t : fTags) {
    // The in-memory record of 20 bytes; its pointer fields mean nothing in a stream.
    IEPWriteU16(Stream, t->Group);
    IEPWriteU16(Stream, t->Element);
    IEPWriteU8(Stream, uint8_t(t->DataType));
    const uint8_t zeros[7] = {};
    IEPWriteBytes(Stream, zeros, 3 + 4);
    IEPWriteI32(Stream, t->DataLen);
    IEPWriteBytes(Stream, zeros, 4);
    if (t->DataLen > 0) IEPWriteBytes(Stream, t->Data.data(), t->DataLen);
    IEPWriteI32(Stream, int32_t(t->Children.size()));
    for (const auto& c : t->Children)
      c->SaveToStream(Stream);
  }
}

void TIEDicomTags::LoadFromStream(TStream* Stream) {
  LoadLevel(Stream, 0);
}

void TIEDicomTags::LoadLevel(TStream* Stream, int32_t Depth) {
  if (Depth > kMaxDicomDepth) IEPRaiseCorrupt("DICOM sequences nested too deeply");
  const uint8_t version = IEPReadU8(Stream);
  if (version == 0) return;
  const int32_t count = IEPReadI32(Stream);
  IEPCheckCount(Stream, count, 20, "the DICOM tag set");
  for (int32_t i = 0; i < count; ++i) {
    auto t = std::make_unique<TIEDicomTag>();
    t->Group = IEPReadU16(Stream);
    t->Element = IEPReadU16(Stream);
    t->DataType = TIEDicomTagType(IEPReadU8(Stream));
    IEPSkip(Stream, 3 + 4, "a DICOM tag");
    t->DataLen = IEPReadI32(Stream);
    IEPSkip(Stream, 4, "a DICOM tag");
    if (t->DataLen > 0) {
      t->Data = IEPReadBytes(Stream, t->DataLen, "a DICOM value");
      t->Data.push_back(0);
    }
    int32_t children = 0;
    if (version == 2)
      children = IEPReadU8(Stream);
    else if (version >= 3)
      children = IEPReadI32(Stream);
    // Every nested set takes at least its version byte.
    IEPCheckCount(Stream, children, 1, "a DICOM sequence");
    for (int32_t c = 0; c < children; ++c) {
      auto set = std::make_unique<TIEDicomTags>();
      set->LoadLevel(Stream, Depth + 1);
      t->Children.push_back(std::move(set));
    }
    fTags.push_back(std::move(t));
  }
}
