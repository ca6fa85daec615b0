#pragma once
// The built-in DICOM data dictionary: for each standard tag its value representation, whether it
// is standard (0), retired (1) or outside the standard (2: group lengths and (FFFF,FFFF)), and its
// name. Rows are sorted by group, then element. Repeating groups stand once, at their first group
// (60xx as 6000, 50xx as 5000). Private tags are not listed: a reader takes the value
// representation of an unknown tag from the file itself.
#include <cstdint>
#include <string>

#include "io/dicom_tags.h"

struct TDicomDictionaryRow {
  uint16_t Group;
  uint16_t Element;
  uint8_t VR;   // a TIEDicomTagType
  uint8_t Kind; // 0 standard, 1 retired, 2 outside the standard
  const char* Name;
};

extern const TDicomDictionaryRow DicomDictionaryRows[];
extern const int32_t DicomDictionaryRowCount;

// The row index of the tag (binary search), -1 when absent.
int32_t LookupDicomVR(uint16_t Group, uint16_t Element);
// The row of the tag, nullptr when absent.
const TDicomDictionaryRow* GetDicomVREntry(uint16_t Group, uint16_t Element);
// Name and kind of a tag; a tag without row gives an empty name and kind 2.
void GetDicomTagDescription(uint16_t Group, uint16_t Element, uint8_t& Kind, std::string& Name);
// The same for the Index-th top-level tag of Tags; Name is cleared first and Kind is left as it
// was when there is no such tag.
void GetDicomTagDescriptionByIndex(const TIEDicomTags* Tags, int32_t Index, uint8_t& Kind, std::string& Name);
