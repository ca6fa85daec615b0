#pragma once
// Private to the DICOM codec: tags, transfer syntaxes and byte-order helpers.
#include <cstdint>
#include <cstring>
#include <string>

#include "io/dicom_tags.h"

namespace dicomfmt {

constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItem = 0xE000;
constexpr uint16_t kItemDelimitation = 0xE00D;
constexpr uint16_t kSequenceDelimitation = 0xE0DD;
constexpr uint16_t kPixelGroup = 0x7FE0;
constexpr uint16_t kPixelData = 0x0010;
constexpr uint16_t kFloatPixelData = 0x0008;

// Sequences nested deeper than this are kept as raw bytes.
constexpr int32_t kMaxSequenceDepth = 64;
// Palette tables never hold more entries than a 16-bit index reaches.
constexpr int32_t kMaxPaletteEntries = 65536;
// Huffman-coded RLE frames have at most 15 segments.
constexpr int32_t kMaxRleSegments = 15;
// The most bytes one byte of a PackBits segment can give: a run of 128 from a header and a value.
constexpr int64_t kPackBitsMostPerByte = 64;

inline const char* const kImplicitLE = "1.2.840.10008.1.2";
inline const char* const kExplicitLE = "1.2.840.10008.1.2.1";
inline const char* const kExplicitBE = "1.2.840.10008.1.2.2";
inline const char* const kJpegBaseline = "1.2.840.10008.1.2.4.50";
inline const char* const kJpegExtended = "1.2.840.10008.1.2.4.51";
inline const char* const kJpegLossless = "1.2.840.10008.1.2.4.57";
inline const char* const kJpegLosslessSV1 = "1.2.840.10008.1.2.4.70";
inline const char* const kJ2KLossless = "1.2.840.10008.1.2.4.90";
inline const char* const kJ2K = "1.2.840.10008.1.2.4.91";
inline const char* const kRle = "1.2.840.10008.1.2.5";

// The byte width of the numbers a value of this type holds, for byte-order swapping; 0 for
// texts and bytes.
inline int32_t SwapWidth(TIEDicomTagType t) {
  switch (t) {
  case dvSS:
  case dvUS:
  case dvUSorSS:
  case dvAT:
    return 2;
  case dvSL:
  case dvUL:
  case dvFL:
  case dvOF:
    return 4;
  case dvFD:
    return 8;
  default:
    return 0;
  }
}

// Element size of one value, to take a single integer from an element.
inline int32_t ElementSize(TIEDicomTagType t) {
  switch (t) {
  case dvSS:
  case dvUS:
  case dvUSorSS:
    return 2;
  case dvFL:
  case dvSL:
  case dvUL:
    return 4;
  case dvFD:
    return 8;
  default:
    return 1;
  }
}

// Explicit-VR elements of these types have two reserved bytes and a 32-bit length.
inline bool HasLongLength(TIEDicomTagType t) {
  return t == dvOB || t == dvOF || t == dvOW || t == dvSQ || t == dvUN || t == dvUT || t == dvUnknown;
}

} // namespace dicomfmt
